#include <gtest/gtest.h>

#include "CodecTestSupport.h"
#include "gifkit/gif/base/GIFErrors.h"
#include "gifkit/gif/base/GIFException.h"
#include "gifkit/gif/codec/GIFEncoder.h"
#include "support/ErrorOf.h"

// What the LZW and RLE coders do alike: each case names its coder, so a
// failure says which one broke.

namespace {

using codectest::Bytes;
using codectest::EncodeFrame;
using codectest::Hex;
using codectest::TRowCase;
using gif::ckLZW;
using gif::ckRLE;
using gif::TGIFCompressionKind;
using test_support::ErrorOf;

const char* NameOf(TGIFCompressionKind Kind) { return Kind == ckLZW ? "LZW" : "RLE"; }

TEST(TGIFEncoder, SinglePixelFrameRaisesTheCodeSizeToTwo) {
    const Bytes pixels = {0};
    for (const TGIFCompressionKind kind : {ckLZW, ckRLE}) {
        SCOPED_TRACE(NameOf(kind));
        EXPECT_EQ(EncodeFrame(kind, 1, 1, 1, false, pixels.data(), 2),
                  Hex("02"        // minimum code size 2 (1 bit per pixel raised)
                      "02 44 01"  // codes 4 (clear), 0, 5 (end), 3 bits each
                      "00"));     // terminator
    }
}

TEST(TGIFEncoder, EmptyFrameIsTheEndCodeAlone) {
    const Bytes pixels = {0, 1, 2, 3};
    struct TCase {
        TGIFCompressionKind Kind;
        const char* Name;
        const std::uint8_t* Pixels;
        std::int32_t Width, Height;
    };
    const TCase cases[] = {
        {ckLZW, "no buffer", nullptr, 2, 2},
        {ckLZW, "zero width", pixels.data(), 0, 4},
        {ckLZW, "zero height", pixels.data(), 4, 0},
        {ckRLE, "no buffer, zero width", nullptr, 0, 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << NameOf(c.Kind) << ", " << c.Name);
        EXPECT_EQ(EncodeFrame(c.Kind, 2, c.Width, c.Height, false, c.Pixels, 4),
                  Hex("02"     // minimum code size 2
                      "01 05"  // one byte: code 5 (end) at 3 bits, no clear code
                      "00"));
    }
}

TEST(TGIFEncoder, ColorNotInTableKeepsTheWholeBytesCodedBefore) {
    struct TCase {
        TGIFCompressionKind Kind;
        TRowCase Row;
    };
    const TCase cases[] = {
        // Only the 3-bit clear code was packed: no whole byte, no sub-block.
        {ckLZW, {"first pixel, 2 colours", 1, {2}, 2, Hex("02")}},
        // The 9-bit clear code filled one byte, flushed as a block of 1.
        {ckLZW, {"first pixel, 8 bits", 8, {200}, 200, Hex("08 01 00")}},
        // 4 0 1 2 at 3 bits, 6 8 at 4 bits: 20 bits, of which 2 whole bytes.
        {ckLZW, {"tenth pixel", 2, {0, 1, 2, 0, 1, 2, 0, 1, 2, 3}, 3, Hex("02 02 44 64")}},
        // 4 (clear) 0 1 2 at 3 bits, 0 1 2 0 1 at 4 bits: 32 bits; the pending
        // literal 2 is not written.
        {ckRLE, {"tenth pixel", 2, {0, 1, 2, 0, 1, 2, 0, 1, 2, 3}, 3, Hex("02 04 44 04 21 10")}},
    };
    for (const TCase& c : cases) {
        const TRowCase& row = c.Row;
        SCOPED_TRACE(testing::Message() << NameOf(c.Kind) << ", " << row.Name);
        gif::TMemoryStream stream;
        auto encoder = gif::CreateEncoder(c.Kind);
        EXPECT_EQ(ErrorOf<gif::GIFException>([&] {
                      encoder->Encode(stream, row.Bits, static_cast<std::int32_t>(row.Pixels.size()), 1, false,
                                      row.Pixels.data(), row.ColorLimit);
                  }),
                  gif::errors::SColorNotInTable);
        EXPECT_EQ(codectest::ContentsOf(stream), row.Expected);  // and no terminator
    }
}

}  // namespace
