#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CodecTestSupport.h"
#include "gifkit/gif/base/GIFErrors.h"
#include "gifkit/gif/base/GIFException.h"
#include "gifkit/gif/codec/LZWDecoder.h"

namespace {

using codectest::Bytes;
using codectest::Hex;
using codectest::TCode;

constexpr std::uint8_t kFill = 0xEE;

struct TDecoded {
    Bytes Pixels;
    std::vector<std::string> Warnings;
    std::int64_t Position = 0;
    std::int64_t Decoded = 0;  // the pixels the decoder says it decoded
};

TDecoded Decode(const Bytes& Data, std::int32_t Width, std::int32_t Height, bool Interlaced = false,
                std::uint8_t Fill = kFill) {
    TDecoded result;
    result.Pixels.assign(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height), Fill);
    platform::TReadOnlyMemoryStream stream(Data.data(), static_cast<std::int64_t>(Data.size()));
    result.Decoded = gif::DecodeImageData(stream, result.Pixels.data(), Width, Height, Interlaced,
                                          [&](const char* Message) { result.Warnings.emplace_back(Message); });
    result.Position = stream.Position();
    return result;
}

// Runs the decoder and answers the text of the GIFException it raises.
std::string DecodeError(gif::TStream& Stream, std::int32_t Width, std::int32_t Height) {
    Bytes pixels(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height), kFill);
    try {
        gif::DecodeImageData(Stream, pixels.data(), Width, Height, false, nullptr);
    } catch (const gif::GIFException& e) {
        return e.what();
    }
    return "no error";
}

TEST(DecodeImageData, SinglePixelAndStreamLeftAfterTheTerminator) {
    const TDecoded d = Decode(Hex("02"        // minimum code size 2
                                  "02 44 01"  // 4 (clear) 0 5 (end), 3 bits each
                                  "00"        // terminator
                                  "3B"),      // what follows the image data
                              1, 1);
    EXPECT_EQ(d.Pixels, Hex("00"));
    EXPECT_TRUE(d.Warnings.empty());
    EXPECT_EQ(d.Position, 5);
}

TEST(DecodeImageData, UndefinedCodeIsThePreviousStringAndItsFirstPixel) {
    const TDecoded d = Decode(Hex("02"
                                  "02 84 51"  // 4 (clear) 0 6 0 at 3 bits, 5 (end) at 4 bits
                                  "00"),
                              4, 1);
    EXPECT_EQ(d.Pixels, Hex("00 00 00 00"));  // 0, then 6 = 0 0 (not defined when read), then 0
    EXPECT_TRUE(d.Warnings.empty());
    EXPECT_EQ(d.Position, 5);
}

// Codes beyond the next free one, and entries built on them, are decoded by
// walking their chains; the entries defined there are used later and widen
// the codes like any other.
TEST(DecodeImageData, ChainedEntriesDefineLengthsAndWidenTheCodes) {
    const TDecoded d = Decode(Hex("02"
                                  "03 CC 6F 53"  // the codes below, 24 bits
                                  "00"),
                              9, 1);
    // 4 (clear), 3 bits
    // 1         1; previous 1
    // 7         beyond 6: previous string and its first pixel, 1 1;
    //           defines 6 = 1 1 (length 2)
    // 7         the previous code is not a whole string: walked, 0 0 1;
    //           defines 7, and the table reaches 8: 4 bits from here
    // 6         1 1 (the entry of length 2), 4 bits
    // 3         3 (read with 3 bits, this would be 6 again)
    // 5 (end)   4 bits
    EXPECT_EQ(d.Pixels, Hex("01 01 01 00 00 01 01 01 03"));
    EXPECT_TRUE(d.Warnings.empty());
    EXPECT_EQ(d.Position, 6);
}

// Minimum code sizes 9 to 11 are decoded as written, as other readers do: a
// literal above 255 is stored as its low 8 bits.
TEST(DecodeImageData, CodeSizes9To11AreDecodedAsWritten) {
    struct Case {
        std::int32_t CodeSize;
        Bytes Data;
        Bytes Pixels;
    };
    const Case cases[] = {
        // 512 (clear) 7 300 514 (= 7 300) 513 (end), 10 bits each.
        {9, Hex("09 07 00 1E C0 92 80 01 02 00"), Hex("07 2C 07 2C")},
        // 1024 (clear) 1000 5 1026 (= 1000 5) 1025 (end), 11 bits each.
        {10, Hex("0A 07 00 44 5F 01 04 18 40 00"), Hex("E8 05 E8 05")},
        // 2048 (clear) 2047 1 2050 (= 2047 1) 2049 (end), 12 bits each.
        {11, Hex("0B 08 00 F8 7F 01 20 80 01 08 00"), Hex("FF 01 FF 01")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.CodeSize);
        const TDecoded d = Decode(c.Data, 4, 1);
        EXPECT_EQ(d.Pixels, c.Pixels);
        EXPECT_EQ(d.Decoded, 4);
        EXPECT_TRUE(d.Warnings.empty());
        EXPECT_EQ(d.Position, static_cast<std::int64_t>(c.Data.size()));
    }
}

// From 12 on, even the first codes would be wider than 12 bits.
TEST(DecodeImageData, CodeSize12AndAboveIsRefused) {
    for (const std::uint8_t codeSize : {12, 13, 255}) {
        SCOPED_TRACE(static_cast<int>(codeSize));
        Bytes data = {codeSize};
        const Bytes rest = Hex("04 00 0F 04 04 00");
        data.insert(data.end(), rest.begin(), rest.end());
        platform::TReadOnlyMemoryStream stream(data.data(), static_cast<std::int64_t>(data.size()));
        EXPECT_EQ(DecodeError(stream, 1, 1), gif::errors::SInvalidCodeSize);
    }
}

TEST(DecodeImageData, TwoClearCodesInARowReadAsOne) {
    EXPECT_EQ(Decode(Hex("02"
                         "02 24 0A"  // 4 (clear) 4 (clear) 0 5 (end), 3 bits each
                         "00"),
                     1, 1)
                  .Pixels,
              Hex("00"));
}

TEST(DecodeImageData, InterlacedRowsAreStoredInTheirPlaces) {
    // 4 (clear) 1 2 3 at 3 bits, 5 (end) at 4: the coded rows are 0, 2, 1.
    EXPECT_EQ(Decode(Hex("02 02 8C 56 00"), 1, 3, true).Pixels, Hex("01 03 02"));
    // 16 (clear) 1 2 3 4 5 17 (end) at 5 bits: the coded rows are 0, 4, 2, 1, 3.
    EXPECT_EQ(Decode(Hex("04 05 30 88 41 4A 04 00"), 1, 5, true).Pixels, Hex("01 04 03 05 02"));
}

TEST(DecodeImageData, EarlyEndCodeLeavesTheFillAndTheStreamAfterTheTerminator) {
    const TDecoded d = Decode(Hex("02"
                                  "02 4C 01"  // 4 (clear) 1 5 (end), 3 bits each
                                  "00"
                                  "3B"),
                              4, 1);
    EXPECT_EQ(d.Pixels, Hex("01 EE EE EE"));
    EXPECT_TRUE(d.Warnings.empty());
    EXPECT_EQ(d.Position, 5);
}

// A string known from earlier in the frame is copied from there in moves of
// 16 bytes, which may run past its end; when the data ends right after, the
// pixels beyond still show the fill.
TEST(DecodeImageData, EarlyEndAfterACopiedStringLeavesTheFill) {
    const TDecoded d = Decode(Hex("02"
                                  "03 8C 7F 05"  // 4 (clear) 1 6 7 at 3 bits (1, 1 1, 1 1 1); 7 5 (end) at 4 bits
                                  "00"),
                              40, 1);
    Bytes expected(40, kFill);
    std::fill(expected.begin(), expected.begin() + 9, 0x01);
    EXPECT_EQ(d.Pixels, expected);
    EXPECT_TRUE(d.Warnings.empty());
    EXPECT_EQ(d.Position, 6);
}

// The end code leaves 1 bit in its block: the closing read would otherwise
// take the byte after the terminator for the next sub-block.
TEST(DecodeImageData, NothingIsReadPastTheTerminatorAfterAnEarlyEndCode) {
    const TDecoded d = Decode(Hex("02"
                                  "02 0C 53"  // 4 (clear) 1 4 (clear) 1 5 (end), 3 bits each: 15 of 16 bits
                                  "01 FF"     // a sub-block after the end code, skipped
                                  "00"
                                  "3B"),
                              4, 1);
    EXPECT_EQ(d.Pixels, Hex("01 01 EE EE"));
    EXPECT_TRUE(d.Warnings.empty());
    EXPECT_EQ(d.Position, 7);
}

// Our run-length encoder ends so whenever its last code reached the clear
// limit.
TEST(DecodeImageData, EndCodeRightAfterAClearCodeEndsTheData) {
    for (const std::int32_t width : {1, 3}) {
        SCOPED_TRACE(width);
        const TDecoded d = Decode(Hex("02"
                                      "02 0C 0B"  // 4 (clear) 1 4 (clear) 5 (end), 3 bits each
                                      "00"
                                      "3B"),
                                  width, 1);
        EXPECT_EQ(d.Pixels, width == 1 ? Hex("01") : Hex("01 EE EE"));
        EXPECT_TRUE(d.Warnings.empty());
        EXPECT_EQ(d.Position, 5);
    }
}

TEST(DecodeImageData, SubBlocksAfterTheEndCodeAreSkipped) {
    const TDecoded d = Decode(Hex("02"
                                  "02 44 01"     // 4 (clear) 0 5 (end)
                                  "03 AA BB CC"  // extra sub-blocks
                                  "01 DD"
                                  "00"
                                  "3B"),
                              1, 1);
    EXPECT_EQ(d.Pixels, Hex("00"));
    EXPECT_TRUE(d.Warnings.empty());
    EXPECT_EQ(d.Position, 11);
}

TEST(DecodeImageData, StreamEndingEarlyLeavesTheFillWithoutWarning) {
    const TDecoded d = Decode(Hex("02"
                                  "01 0C"),  // 4 (clear) 1; no end code, no terminator
                              1, 4);
    EXPECT_EQ(d.Pixels, Hex("01 EE EE EE"));
    EXPECT_TRUE(d.Warnings.empty());
    EXPECT_EQ(d.Position, 3);
}

// When the data ends before the frame is full, the bits left in the last
// byte are padding: no pixel comes of them, whether a terminator closes the
// data or the stream simply ends.
TEST(DecodeImageData, DataEndingEarlyInventsNoPixels) {
    struct Case {
        const char* Name;
        Bytes Data;
        std::int64_t Position;
    };
    // 47 41 at 9 bits (the leading clear code implied): 18 bits, 6 of padding.
    const Case cases[] = {
        {"terminator", Hex("08 03 2F 52 00 00"), 6},
        {"end of stream", Hex("08 03 2F 52 00"), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TDecoded d = Decode(c.Data, 4, 1, false, 200);
        EXPECT_EQ(d.Pixels, Hex("2F 29 C8 C8"));
        EXPECT_TRUE(d.Warnings.empty());
        EXPECT_EQ(d.Position, c.Position);
    }
}

// The last code of data that stops without a terminator ends exactly on the
// stream's last bit: all of it arrived, so it is a pixel.
TEST(DecodeImageData, CodeEndingOnTheStreamsLastBitIsDecoded) {
    std::vector<TCode> codes;
    for (const std::int32_t literal : {10, 11, 12, 13, 14, 15, 16, 17})
        codes.push_back({literal, 9});  // 72 bits: exactly 9 bytes
    const Bytes body = codectest::PackCodes(codes);
    ASSERT_EQ(body.size(), 9u);
    Bytes data = {0x08, 0x09};
    data.insert(data.end(), body.begin(), body.end());
    const TDecoded d = Decode(data, 10, 1);
    EXPECT_EQ(d.Pixels, Hex("0A 0B 0C 0D 0E 0F 10 11 EE EE"));
    EXPECT_TRUE(d.Warnings.empty());
}

// The codes of a plain LZW coder for Pixels, with the widths a reader uses:
// a clear code first, another whenever the table is full, the end code last.
std::vector<TCode> ReferenceCodes(const Bytes& Pixels, std::int32_t MinCodeSize) {
    const std::int32_t clear = 1 << MinCodeSize;
    std::map<std::pair<std::int32_t, std::uint8_t>, std::int32_t> table;
    std::int32_t width = MinCodeSize + 1;
    std::int32_t next = clear + 2;        // the coder's next entry
    std::int32_t readerNext = clear + 2;  // the reader's, one code behind
    bool first = true;
    std::vector<TCode> codes = {{clear, width}};
    const auto emit = [&](std::int32_t Code) {
        codes.push_back({Code, width});
        // The reader defines an entry for every code but the first after a
        // clear, and widens once the last code of a width is defined.
        if (!first && ++readerNext >= 1 << width && width < 12)
            ++width;
        first = false;
    };
    std::int32_t prefix = Pixels.at(0);
    for (std::size_t i = 1; i < Pixels.size(); ++i) {
        const auto found = table.find({prefix, Pixels[i]});
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        emit(prefix);
        if (next == 4095) {
            codes.push_back({clear, width});
            table.clear();
            width = MinCodeSize + 1;
            next = readerNext = clear + 2;
            first = true;
        } else {
            table[{prefix, Pixels[i]}] = next++;
        }
        prefix = Pixels[i];
    }
    emit(prefix);
    codes.push_back({clear + 1, width});
    return codes;
}

// Image data with the code stream cut into sub-blocks whose sizes cycle
// through Sizes.
Bytes Framed(std::int32_t MinCodeSize, const Bytes& CodeStream, const std::vector<std::size_t>& Sizes) {
    Bytes data = {static_cast<std::uint8_t>(MinCodeSize)};
    for (std::size_t at = 0, k = 0; at < CodeStream.size(); ++k) {
        const std::size_t size = std::min(Sizes[k % Sizes.size()], CodeStream.size() - at);
        data.push_back(static_cast<std::uint8_t>(size));
        data.insert(data.end(), CodeStream.begin() + static_cast<std::ptrdiff_t>(at),
                    CodeStream.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
    }
    data.push_back(0);
    return data;
}

// Sub-blocks may hold 1 to 255 bytes: how the same codes are cut into them
// changes nothing, also when one code spans three or more sub-blocks.
TEST(DecodeImageData, EveryFramingOfTheSameCodesGivesTheSamePixels) {
    const std::vector<std::vector<std::size_t>> framings = {{1}, {2}, {3}, {254}, {255}, {1, 255, 2, 7, 3, 254, 1, 1}};
    constexpr std::int32_t kWidth = 200;
    constexpr std::int32_t kHeight = 150;
    for (std::int32_t minCodeSize = 1; minCodeSize <= 11; ++minCodeSize) {
        const Bytes pixels =
            codectest::RandomPixels(kWidth * kHeight, std::min(1 << minCodeSize, 256), 7 + minCodeSize);
        const std::vector<TCode> codes = ReferenceCodes(pixels, minCodeSize);
        // Every width from the first up to 12 bits occurs, and the table fills.
        std::set<std::int32_t> widths;
        for (const TCode& code : codes)
            widths.insert(code.Width);
        ASSERT_EQ(*widths.begin(), minCodeSize + 1);
        ASSERT_EQ(*widths.rbegin(), 12);
        ASSERT_EQ(static_cast<std::int32_t>(widths.size()), 12 - minCodeSize);
        const Bytes stream = codectest::PackCodes(codes);
        for (const std::vector<std::size_t>& sizes : framings) {
            SCOPED_TRACE(testing::Message()
                         << "minimum code size " << minCodeSize << ", sub-blocks " << testing::PrintToString(sizes));
            const Bytes data = Framed(minCodeSize, stream, sizes);
            const TDecoded d = Decode(data, kWidth, kHeight);
            EXPECT_TRUE(d.Pixels == pixels);
            EXPECT_TRUE(d.Warnings.empty());
            EXPECT_EQ(d.Position, static_cast<std::int64_t>(data.size()));
            EXPECT_EQ(d.Decoded, kWidth * kHeight);
            if (minCodeSize >= 2 && minCodeSize <= 8) {
                // giflib, reading the same file, agrees (it refuses sizes
                // above 8).
                const auto giflib =
                    codectest::GiflibDecode(codectest::MakeGif(minCodeSize, kWidth, kHeight, false, data));
                ASSERT_TRUE(giflib.Ok) << giflib.Error;
                EXPECT_TRUE(giflib.Frames.at(0).Pixels == pixels);
            }
        }
    }
}

TEST(DecodeImageData, NoCodeSizeByteDecodesNothing) {
    const TDecoded d = Decode({}, 2, 1);
    EXPECT_EQ(d.Pixels, Hex("EE EE"));
    EXPECT_TRUE(d.Warnings.empty());
}

// Once the terminator has been read and every bit used, a further code is an
// under-run: once when the frame still wants a pixel, and once more from the
// closing read that follows every decoding.
TEST(DecodeImageData, UnderRunAfterTheTerminatorWarns) {
    const TDecoded d = Decode(Hex("02"
                                  "03 4C 12 11"  // 4 (clear) 1 1 1 at 3 bits, 1 1 1 at 4 bits: 24 bits
                                  "00"),
                              1, 8);
    EXPECT_EQ(d.Pixels, Hex("01 01 01 01 01 01 EE EE"));
    EXPECT_EQ(d.Warnings, (std::vector<std::string>{gif::errors::SDecoderUnderrun, gif::errors::SDecoderUnderrun}));
    EXPECT_EQ(d.Position, 6);
}

TEST(DecodeImageData, LengthBeyondTheStreamWarnsAndDecodesWhatIsThere) {
    // 256 (clear) and the literals 0 to 42 at 9 bits: 396 bits in 50 bytes.
    std::vector<TCode> codes = {{256, 9}};
    for (std::int32_t i = 0; i <= 42; ++i)
        codes.push_back({i, 9});
    const Bytes body = codectest::PackCodes(codes);
    ASSERT_EQ(body.size(), 50u);
    Bytes data = {0x08, 200};  // code size 8; a sub-block announced with 200 bytes
    data.insert(data.end(), body.begin(), body.end());

    const TDecoded d = Decode(data, 60, 1);
    EXPECT_EQ(d.Warnings, (std::vector<std::string>{gif::errors::SPrematureEOF}));
    for (std::size_t i = 0; i < 60; ++i)
        EXPECT_EQ(d.Pixels[i], i <= 42 ? i : kFill) << i;
    EXPECT_EQ(d.Position, 52);
}

// Once written, promises more bytes than it delivers.
class TShortStream : public gif::TMemoryStream {
public:
    explicit TShortStream(const Bytes& Data) {
        Write(Data.data(), static_cast<std::int32_t>(Data.size()));
        SetPosition(0);
        FPromised = 100;
    }
    std::int64_t Size() override { return gif::TMemoryStream::Size() + FPromised; }

private:
    std::int64_t FPromised = 0;
};

TEST(DecodeImageData, SubBlockShorterThanTheStreamPromisedIsAnError) {
    TShortStream stream(Hex("02 05 0C"));  // a sub-block of 5 bytes of which 1 arrives
    EXPECT_EQ(DecodeError(stream, 4, 1), gif::errors::SPrematureEOF);
}

TEST(DecodeImageData, SelfReferencingEntryIsAnError) {
    // 4 (clear) 0; 7 (beyond the next code 6) defines 6, and makes the next
    // entry, 7, its own prefix; reading 7 again walks into it.
    const Bytes data =
        Hex("02"
            "02 C4 7F"  // 4 0 7 7 at 3 bits, 7 at 4 bits
            "00");
    platform::TReadOnlyMemoryStream stream(data.data(), static_cast<std::int64_t>(data.size()));
    EXPECT_EQ(DecodeError(stream, 10, 1), gif::errors::SCircularTableEntry);
}

TEST(DecodeImageData, LoopThroughSeveralEntriesIsAnError) {
    // 4 (clear); 7 taken as a pixel; 6 (the next code) defines 6 = (7, 0);
    // 0 defines 7 = (6, 0); reading 6 then loops 6 -> 7 -> 6 ...
    const Bytes data =
        Hex("02"
            "02 BC 61"  // 4 7 6 0 at 3 bits, 6 at 4 bits
            "00");
    platform::TReadOnlyMemoryStream stream(data.data(), static_cast<std::int64_t>(data.size()));
    EXPECT_EQ(DecodeError(stream, 10, 1), gif::errors::SCircularTableEntry);
}

// DecodeImageDataFilled writes every pixel of a buffer that holds anything
// before: the ones the data does not reach get the fill, however the
// decoding stops, also past a 16-byte move and in the rows of an interlaced
// frame that the data never reached.
TEST(DecodeImageDataFilled, PixelsTheDataDoesNotReachGetTheFill) {
    struct Case {
        const char* Name;
        Bytes Data;
        std::int32_t Width;
        std::int32_t Height;
        bool Interlaced;
        Bytes Expected;
    };
    Bytes copied(40, kFill);
    std::fill(copied.begin(), copied.begin() + 9, 0x01);
    const Case cases[] = {
        {"early end code", Hex("02 02 4C 01 00"), 4, 1, false, Hex("01 EE EE EE")},  // 4 (clear) 1 5 (end)
        // 4 (clear) 1 6 7 at 3 bits (1, 1 1, 1 1 1); 7 5 (end) at 4 bits.
        {"end after a copied string", Hex("02 03 8C 7F 05 00"), 40, 1, false, copied},
        {"stream ends", Hex("02 01 0C"), 1, 4, false, Hex("01 EE EE EE")},  // 4 (clear) 1, nothing more
        {"no image data", Bytes{}, 2, 2, false, Hex("EE EE EE EE")},
        // 4 (clear) 1 2 3 at 3 bits, 5 (end) at 4: rows 0 and 2 of 3 (their
        // order 0, 2, 1), row 2 cut short, row 1 never reached.
        {"interlaced, stops inside a row", Hex("02 02 8C 56 00"), 2, 3, true, Hex("01 02 EE EE 03 EE")},
        // 16 (clear) 1 2 17 (end) at 5 bits: rows 0 and 4 of 5 (order 0, 4, 2, 1, 3).
        {"interlaced, stops between rows", Hex("04 03 30 88 08 00"), 1, 5, true, Hex("01 EE EE EE 02")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // What a reused buffer may hold: anything but the fill.
        Bytes pixels(static_cast<std::size_t>(c.Width) * static_cast<std::size_t>(c.Height), 0x5A);
        platform::TReadOnlyMemoryStream stream(c.Data.data(), static_cast<std::int64_t>(c.Data.size()));
        gif::DecodeImageDataFilled(stream, pixels.data(), c.Width, c.Height, c.Interlaced, kFill, nullptr);
        EXPECT_EQ(pixels, c.Expected);
    }
}

// An error ends the decoding too: the pixels after the decoded ones get the
// fill before it passes on.
TEST(DecodeImageDataFilled, PixelsAfterAnErrorGetTheFill) {
    const Bytes data = Hex("02 02 C4 7F 00");  // the self-referencing entry: 4 (clear) 0 7 7 at 3 bits, 7 at 4
    Bytes pixels(10, 0x5A);
    platform::TReadOnlyMemoryStream stream(data.data(), static_cast<std::int64_t>(data.size()));
    EXPECT_THROW(gif::DecodeImageDataFilled(stream, pixels.data(), 10, 1, false, kFill, nullptr), gif::GIFException);
    // Only zeros were decoded before the loop was found.
    EXPECT_EQ(pixels.front(), 0x00);
    EXPECT_EQ(pixels.back(), kFill);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), std::uint8_t{0x5A}), 0);
}

// A frame smaller than its data: the last string's pixels that do not fit are
// dropped, and the rest of the data is skipped up to the terminator, so that
// the stream is left where the next block begins.
TEST(DecodeImageData, DataBeyondTheFrameIsSkippedToTheTerminator) {
    const TDecoded d = Decode(Hex("02 02 84 51 00"), 2, 1);  // 4 (clear) 0 6 0 5 (end)
    EXPECT_EQ(d.Pixels, Hex("00 00"));
    EXPECT_TRUE(d.Warnings.empty());
    EXPECT_EQ(d.Position, 5);
    const TDecoded more = Decode(Hex("02 02 84 51 01 00 00"), 2, 1);  // a second sub-block after the first
    EXPECT_EQ(more.Position, 7);
}

// 2 bits per pixel, no clear code after the first: literal 0 repeated
// defines entries 6 to 4095, the width growing to 12 bits; then the table is
// full and codes go on without defining anything.
TEST(DecodeImageData, KeepsGoingWhenTheTableFillsWithoutAClearCode) {
    std::vector<TCode> codes = {{4, 3}};
    std::int32_t width = 3;
    std::int32_t next = 6;
    Bytes expected;
    for (std::int32_t i = 0; i < 4091; ++i) {
        codes.push_back({0, width});
        expected.push_back(0);
        if (i > 0 && next < 4096 && ++next == 1 << width && width < 12)
            ++width;
    }
    ASSERT_EQ(next, 4096);
    ASSERT_EQ(width, 12);
    for (const std::int32_t code : {1, 4095, 2})
        codes.push_back({code, 12});
    expected.insert(expected.end(), {1, 0, 0, 2});  // 4095 is the pair 0 0
    codes.push_back({5, 12});
    Bytes data = {0x02};
    const Bytes blocks = codectest::SubBlocks(codectest::PackCodes(codes));
    data.insert(data.end(), blocks.begin(), blocks.end());

    const auto width32 = static_cast<std::int32_t>(expected.size());
    const TDecoded d = Decode(data, width32, 1);
    EXPECT_EQ(d.Pixels, expected);
    EXPECT_TRUE(d.Warnings.empty());
    EXPECT_EQ(d.Position, static_cast<std::int64_t>(data.size()));
    const auto giflib = codectest::GiflibDecode(codectest::MakeGif(2, width32, 1, false, data));
    ASSERT_TRUE(giflib.Ok) << giflib.Error;
    EXPECT_EQ(giflib.Frames.at(0).Pixels, expected);
}

Bytes ReadFile(const std::string& Path) {
    std::ifstream file(Path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Raw LZW streams from the Wuffs test data, each with its decoded bytes; the
// one of pi.txt has no leading clear code and runs through full tables.
TEST(DecodeImageData, DecodesPublicRawLZWStreams) {
    const std::string folder = std::string(GIF_SHARED_TESTDATA) + "/gif/wuffs/";
    for (const std::string name : {"pi.txt", "bricks-dither.indexes", "bricks-nodither.indexes"}) {
        SCOPED_TRACE(name);
        const Bytes raw = ReadFile(folder + name + ".giflzw");
        const Bytes expected = ReadFile(folder + name);
        if (raw.empty() || expected.empty())
            GTEST_SKIP() << "shared test data not found in " << folder;
        Bytes data = {raw[0]};
        const Bytes blocks = codectest::SubBlocks(Bytes(raw.begin() + 1, raw.end()));
        data.insert(data.end(), blocks.begin(), blocks.end());
        const TDecoded d = Decode(data, static_cast<std::int32_t>(expected.size()), 1);
        EXPECT_TRUE(d.Pixels == expected);
        EXPECT_TRUE(d.Warnings.empty());
    }
}

}  // namespace
