#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <set>

#include "CodecTestSupport.h"
#include "gifkit/gif/base/GIFException.h"
#include "gifkit/gif/codec/LZWEncoder.h"
#include "support/ErrorOf.h"

namespace {

using codectest::Bytes;
using codectest::EncodeFrame;
using codectest::Hex;
using gif::ckLZW;
using test_support::ErrorOf;

Bytes EncodeLZW(std::uint8_t BitsPerPixel, std::int32_t Width, std::int32_t Height, const Bytes& Pixels,
                std::int32_t ColorLimit, bool Interlaced = false) {
    return EncodeFrame(ckLZW, BitsPerPixel, Width, Height, Interlaced, Pixels.data(), ColorLimit);
}

// The code after entry 7 (= 2^3 - 1) is assigned still has 3 bits; the one
// after it has 4.
TEST(TLZWEncoder, WidthGrowsOneCodeAfterTheLastCodeOfAWidthIsAssigned) {
    EXPECT_EQ(EncodeLZW(2, 4, 1, {0, 0, 0, 0}, 4),
              Hex("02"        // minimum code size 2
                  "02 84 51"  // 4 (clear) 0 6 0 at 3 bits, after which entry 7 exists; 5 (end) at 4 bits
                  "00"));
}

// Literals 0, 1, 2... never repeat a pair, so each pixel is one 9-bit code:
// clear + n + end = 9 (n + 2) bits, which is 255 bytes for n = 224 and 256 for
// n = 225.
TEST(TLZWEncoder, CodeStreamIsCutIntoBlocksOf255) {
    Bytes pixels(225);
    std::iota(pixels.begin(), pixels.end(), std::uint8_t{0});

    const Bytes exact = EncodeLZW(8, 224, 1, pixels, 256);
    ASSERT_EQ(exact.size(), 1u + 1u + 255u + 1u);
    EXPECT_EQ(exact[0], 0x08);  // minimum code size
    EXPECT_EQ(exact[1], 0xFF);  // one block of 255 bytes
    // 256 (clear) 0 1 2 3 at 9 bits...
    EXPECT_EQ(Bytes(exact.begin() + 2, exact.begin() + 8), Hex("00 01 04 10 30 80"));
    // ... 222 223 257 (end) and the zero padding; then the terminator.
    EXPECT_EQ(Bytes(exact.end() - 4, exact.end()), Hex("DF 02 02 00"));

    const Bytes oneMore = EncodeLZW(8, 225, 1, pixels, 256);
    ASSERT_EQ(oneMore.size(), 1u + 1u + 255u + 1u + 1u + 1u);
    EXPECT_EQ(oneMore[1], 0xFF);
    EXPECT_EQ(Bytes(oneMore.end() - 3, oneMore.end()),
              Hex("01 04 00"));  // a block of 1 byte: end of code 257; terminator
}

TEST(TLZWEncoder, InterlacedRowsAreCodedInPassOrder) {
    // One pixel per row, each row its own colour: the literals show the order.
    EXPECT_EQ(EncodeLZW(2, 1, 3, {1, 2, 3}, 4, true),
              Hex("02"
                  "02 CC 54"  // 4 (clear) 1 3 2 at 3 bits (rows 0, 2, 1), 5 (end) at 4 bits
                  "00"));
    EXPECT_EQ(EncodeLZW(4, 1, 5, {1, 2, 3, 4, 5}, 16, true),
              Hex("04"
                  "05 30 94 21 48 04"  // 16 (clear) 1 5 3 2 4 (rows 0, 4, 2, 1, 3), 17 (end), 5 bits each
                  "00"));
}

TEST(TLZWEncoder, InterlacedFrameCodesEveryRowOnce) {
    for (std::int32_t height = 1; height <= 20; ++height) {
        SCOPED_TRACE(height);
        // Row r holds the pixel value r, 8 bits per pixel, one pixel per row.
        Bytes pixels(static_cast<std::size_t>(height));
        std::iota(pixels.begin(), pixels.end(), std::uint8_t{0});
        const auto codes = codectest::ReadCodeStream(EncodeLZW(8, 1, height, pixels, 256, true));
        std::vector<std::int32_t> literals;
        for (const auto& code : codes)
            if (code.Code < 256)
                literals.push_back(code.Code);
        EXPECT_EQ(literals, codectest::InterlacedRows(height));
    }
}

TEST(TLZWEncoder, EightBitFrameAcceptsAll256Values) {
    Bytes pixels(256);
    std::iota(pixels.begin(), pixels.end(), std::uint8_t{0});
    const Bytes data = EncodeLZW(8, 16, 16, pixels, 256);
    const auto decoded = codectest::GiflibDecode(codectest::MakeGif(8, 16, 16, false, data));
    ASSERT_TRUE(decoded.Ok) << decoded.Error;
    EXPECT_EQ(decoded.Frames.at(0).Pixels, pixels);
}

// 8 bits per pixel: entries 258 to 4094 are assigned, so 3837 codes follow a
// clear code, then one more code, then the next clear code (at 12 bits).
TEST(TLZWEncoder, ClearsWhenNextCodeReaches4095) {
    const Bytes pixels = codectest::RandomPixels(256 * 128, 256, 7);
    const auto codes = codectest::ReadCodeStream(EncodeLZW(8, 256, 128, pixels, 256));
    std::vector<std::size_t> clearAt;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        EXPECT_LT(codes[i].Code, 4095) << "code " << i;
        if (codes[i].Code == 256)
            clearAt.push_back(i);
    }
    ASSERT_GE(clearAt.size(), 3u);
    EXPECT_EQ(clearAt[0], 0u);
    for (std::size_t c = 1; c < clearAt.size(); ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(clearAt[c] - clearAt[c - 1], 1u + 3838u);
        EXPECT_EQ(codes[clearAt[c]].Width, 12);
        EXPECT_EQ(codes[clearAt[c] + 1].Width, 9);
    }
}

TEST(TLZWEncoder, StreamWriteFailureRaisesTheCheckedWriteError) {
    const Bytes pixels = codectest::RandomPixels(4000, 256, 3);
    codectest::TLimitedStream stream(100);
    EXPECT_EQ(ErrorOf<gif::EWriteError>(
                  [&] { gif::CreateEncoder(ckLZW)->Encode(stream, 8, 4000, 1, false, pixels.data(), 256); }),
              platform::messages::SWriteError);
}

TEST(TLZWEncoder, CodeMaskForSize) {
    EXPECT_EQ(gif::TGIFEncoder::CodeMaskForSize(3), 0x0007);
    EXPECT_EQ(gif::TGIFEncoder::CodeMaskForSize(9), 0x01FF);
    EXPECT_EQ(gif::TGIFEncoder::CodeMaskForSize(12), 0x0FFF);
    EXPECT_EQ(gif::TGIFEncoder::CodeMaskForSize(16), -1);  // 0xFFFF in 16 bits
}

TEST(THashTable, HashOfFoldsTheKeyModulo8009) {
    EXPECT_EQ(gif::HashOf(0), 0);
    EXPECT_EQ(gif::HashOf(0x12345), 6112);  // (0x12345 xor 0x1234) mod 8009
    EXPECT_EQ(gif::HashOf(0xFFEFF), 6214);  // the largest key: (0xFFEFF xor 0xFFEF) mod 8009
    EXPECT_EQ(gif::HashOf(300 << 8 | 7), 1517);
}

TEST(THashTable, FastHashAgreesWithHashOfOnEveryKey) {
    for (std::uint32_t key = 0; key < (1u << 20); ++key)
        ASSERT_EQ(gif::HashOfKey(key), static_cast<std::uint32_t>(gif::HashOf(static_cast<std::int32_t>(key)))) << key;
}

TEST(THashTable, NextProbeDoublesModulo8009) {
    EXPECT_EQ(gif::NextProbe(0), 8008);
    EXPECT_EQ(gif::NextProbe(1), 2);
    EXPECT_EQ(gif::NextProbe(4004), 8008);
    EXPECT_EQ(gif::NextProbe(4005), 1);
    EXPECT_EQ(gif::NextProbe(8008), 8007);
}

// 2 has order 4004 modulo 8009: the probes from any slot but 0 run through
// one of two disjoint cycles of 4004 slots; slot 0 leads into the cycle of 1.
TEST(THashTable, ProbeSequencesAreCyclesOf4004Slots) {
    const auto cycleFrom = [](std::int16_t start) {
        std::set<std::int16_t> seen;
        std::int16_t at = start;
        do {
            seen.insert(at);
            at = gif::NextProbe(at);
        } while (at != start && seen.size() <= 8009);
        return seen;
    };
    const auto residues = cycleFrom(1);
    const auto others = cycleFrom(3);
    EXPECT_EQ(residues.size(), 4004u);
    EXPECT_EQ(others.size(), 4004u);
    for (const std::int16_t slot : others)
        EXPECT_EQ(residues.count(slot), 0u);
    EXPECT_EQ(residues.count(8008), 1u);  // where slot 0 leads
}

TEST(THashTable, AddFindAndReset) {
    gif::THashTable table;
    EXPECT_EQ(table.FindCode(0x00100), -1);
    EXPECT_TRUE(table.AddCode(0x00100, 258));
    EXPECT_TRUE(table.AddCode(0x10203, 4094));
    EXPECT_EQ(table.FindCode(0x00100), 258);
    EXPECT_EQ(table.FindCode(0x10203), 4094);
    EXPECT_EQ(table.FindCode(0x00101), -1);
    table.Reset();
    EXPECT_EQ(table.FindCode(0x00100), -1);
    EXPECT_EQ(table.FindCode(0x10203), -1);
}

// Keys whose hash is a quadratic residue modulo 8009 all probe within the
// cycle of slot 1. Once 4004 of them fill it, a search for another one still
// ends (not found), and so does an insertion (which then reports failure).
TEST(THashTable, SearchAndInsertionEndWhenAProbeCycleIsFull) {
    const auto isResidue = [](std::uint32_t h) {
        // Euler's criterion: h^((p-1)/2) = 1 mod p.
        std::uint64_t result = 1, base = h, exponent = 4004;
        for (; exponent > 0; exponent >>= 1, base = base * base % 8009)
            if (exponent & 1)
                result = result * base % 8009;
        return result == 1;
    };
    const auto hashOf = [](std::uint32_t key) { return (key ^ (key >> 4)) % 8009; };
    gif::THashTable table;
    std::int32_t key = 0;
    std::int32_t added = 0;
    for (; added < 4004; ++key) {
        const std::uint32_t h = hashOf(static_cast<std::uint32_t>(key));
        if (h != 0 && isResidue(h)) {
            ASSERT_TRUE(table.AddCode(key, static_cast<std::int16_t>(added % 4095))) << added;
            ++added;
        }
    }
    std::int32_t extra = key;
    while (!(hashOf(static_cast<std::uint32_t>(extra)) != 0 && isResidue(hashOf(static_cast<std::uint32_t>(extra)))))
        ++extra;
    EXPECT_EQ(table.FindCode(extra), -1);
    EXPECT_FALSE(table.AddCode(extra, 1));
    EXPECT_EQ(table.FindCode(key - 1), static_cast<std::int16_t>(4003));  // the last one added is still found
    // The other cycle is untouched.
    std::int32_t other = 0;
    while (hashOf(static_cast<std::uint32_t>(other)) == 0 || isResidue(hashOf(static_cast<std::uint32_t>(other))))
        ++other;
    EXPECT_TRUE(table.AddCode(other, 7));
    EXPECT_EQ(table.FindCode(other), 7);
}

// The encoder as its rules state it, over THashTable alone: every string
// looked up and entered there, a clear code when the codes run out or an
// entry finds its probe cycle full. The encoder under test skips the table
// where it cannot change a byte; this is what it must still write.
Bytes ReferenceLZW(std::uint8_t BitsPerPixel, std::int32_t Width, std::int32_t Height, bool Interlaced,
                   const Bytes& Pixels) {
    const std::int32_t pixelBits = std::max<std::int32_t>(BitsPerPixel, 2);
    const std::int32_t startSize = pixelBits + 1;
    const std::int32_t clearCode = 1 << pixelBits;
    std::vector<codectest::TCode> codes;
    std::int32_t codeSize = startSize;
    std::int32_t ceiling = (1 << codeSize) - 1;
    std::int32_t nextCode = 0;
    bool clearPending = false;
    const auto emit = [&](std::int32_t Code) {
        codes.push_back({Code, codeSize});
        if (nextCode <= ceiling && !clearPending)
            return;
        codeSize = clearPending ? startSize : codeSize + 1;
        clearPending = false;
        ceiling = codeSize == 12 ? 4096 : (1 << codeSize) - 1;
    };
    gif::THashTable table;
    const auto emitClear = [&] {
        clearPending = true;
        emit(clearCode);
        table.Reset();
        nextCode = clearCode + 2;
    };
    Bytes walk;
    if (Interlaced) {
        for (const std::int32_t row : codectest::InterlacedRows(Height))
            walk.insert(walk.end(), Pixels.begin() + row * Width, Pixels.begin() + (row + 1) * Width);
    } else {
        walk = Pixels;
    }
    emitClear();
    std::int32_t prefix = walk[0];
    for (std::size_t i = 1; i < walk.size(); ++i) {
        const std::int32_t key = prefix << 8 | walk[i];
        const std::int16_t found = table.FindCode(key);
        if (found >= 0) {
            prefix = found;
            continue;
        }
        emit(prefix);
        prefix = walk[i];
        if (nextCode == gif::kCodeLimit || !table.AddCode(key, static_cast<std::int16_t>(nextCode)))
            emitClear();
        else
            ++nextCode;
    }
    emit(prefix);
    emit(clearCode + 1);
    Bytes data{static_cast<std::uint8_t>(pixelBits)};
    const Bytes blocks = codectest::SubBlocks(codectest::PackCodes(codes));
    data.insert(data.end(), blocks.begin(), blocks.end());
    return data;
}

// A photograph's statistics in Colors levels: smooth shading with a little
// noise, so that strings stay short and neighbours differ by a step or two.
Bytes PhotographicPixels(std::int32_t Width, std::int32_t Height, std::int32_t Colors, std::uint32_t Seed) {
    std::mt19937 random(Seed);
    std::normal_distribution<double> noise(0.0, 0.04);
    Bytes pixels;
    for (std::int32_t y = 0; y < Height; ++y)
        for (std::int32_t x = 0; x < Width; ++x) {
            const double shade = 0.5 + 0.25 * std::sin(x * 0.031 + y * 0.017) + 0.2 * std::cos(y * 0.043 - x * 0.011);
            const double level = std::clamp(shade + noise(random), 0.0, 0.999) * Colors;
            pixels.push_back(static_cast<std::uint8_t>(level));
        }
    return pixels;
}

// Random, flat and photographic frames at every bit depth, in storage and
// interlaced order, each large enough for several clear codes at 8 bits.
TEST(TLZWEncoder, WritesWhatTheDictionaryAloneWrites) {
    constexpr std::int32_t kWidth = 301;
    constexpr std::int32_t kHeight = 157;
    const std::size_t count = static_cast<std::size_t>(kWidth) * kHeight;
    for (std::uint8_t bits = 1; bits <= 8; ++bits) {
        const std::int32_t colors = 1 << bits;
        const struct {
            const char* Name;
            Bytes Pixels;
        } cases[] = {
            {"random", codectest::RandomPixels(count, colors, bits)},
            {"flat", codectest::RunPixels(count, colors, 400, bits)},
            {"photographic", PhotographicPixels(kWidth, kHeight, colors, bits)},
        };
        for (const auto& c : cases)
            for (const bool interlaced : {false, true}) {
                SCOPED_TRACE(std::string(c.Name) + " at " + std::to_string(bits) + " bits" +
                             (interlaced ? ", interlaced" : ""));
                const Bytes expected = ReferenceLZW(bits, kWidth, kHeight, interlaced, c.Pixels);
                const Bytes written = EncodeLZW(bits, kWidth, kHeight, c.Pixels, colors, interlaced);
                ASSERT_EQ(written.size(), expected.size());
                EXPECT_TRUE(written == expected) << "same size, different bytes";
            }
    }
}

}  // namespace
