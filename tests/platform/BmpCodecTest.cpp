#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "gifkit/platform/BmpCodec.h"
#include "gifkit/platform/Streams.h"
#include "gifkit/platform/SysUtils.h"
#include "support/ErrorOf.h"

namespace {

using platform::EInvalidGraphic;
using platform::TDibImage;
using platform::TIconImage;
using platform::TRGBQuad;
using Bytes = std::vector<std::uint8_t>;
namespace messages = platform::messages;

Bytes Written(const TDibImage& image) {
    platform::TMemoryStream stream;
    platform::WriteBmp(image, stream);
    return Bytes(stream.Memory(), stream.Memory() + stream.Size());
}

Bytes WrittenIco(const TIconImage& icon) {
    platform::TMemoryStream stream;
    platform::WriteIco(icon, stream);
    return Bytes(stream.Memory(), stream.Memory() + stream.Size());
}

TDibImage Read(const Bytes& bytes) {
    platform::TReadOnlyMemoryStream stream(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return platform::ReadBmp(stream);
}

TIconImage ReadIcon(const Bytes& bytes) {
    platform::TReadOnlyMemoryStream stream(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return platform::ReadIco(stream);
}

// The message ReadBmp raises for Bytes, or "" when it reads them.
std::string ReadError(const Bytes& bytes) {
    try {
        (void)Read(bytes);
    } catch (const EInvalidGraphic& error) {
        return error.Message();
    }
    return "";
}

void PutU16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutU32(Bytes& out, std::uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

// A BMP file laid out field by field, independent of the codec's writer, for
// inputs the writer never produces.
struct TBmpLayout {
    std::uint32_t HeaderSize = 40;
    std::int32_t Width = 1;
    std::int32_t Height = 1;
    std::uint16_t Planes = 1;
    std::uint16_t BitCount = 24;
    std::uint32_t Compression = 0;
    std::uint32_t SizeImage = 0;
    std::uint32_t ClrUsed = 0;
    // After a 40-byte header, or inside a header of 52 bytes or more.
    std::vector<std::uint32_t> Masks;
    Bytes Table;
    Bytes Pixels;
    // Bytes between the table and the pixels.
    std::size_t Gap = 0;
    // bfOffBits; by default where the pixels are.
    std::optional<std::uint32_t> OffBits;
};

Bytes Build(const TBmpLayout& s) {
    Bytes info;
    PutU32(info, s.HeaderSize);
    if (s.HeaderSize == 12) {
        PutU16(info, static_cast<std::uint32_t>(s.Width));
        PutU16(info, static_cast<std::uint32_t>(s.Height));
        PutU16(info, s.Planes);
        PutU16(info, s.BitCount);
    } else {
        PutU32(info, static_cast<std::uint32_t>(s.Width));
        PutU32(info, static_cast<std::uint32_t>(s.Height));
        PutU16(info, s.Planes);
        PutU16(info, s.BitCount);
        PutU32(info, s.Compression);
        PutU32(info, s.SizeImage);
        PutU32(info, 2835);
        PutU32(info, 2835);
        PutU32(info, s.ClrUsed);
        PutU32(info, 0);
        if (s.HeaderSize >= 52)
            for (std::size_t i = 0; i < 4 && 40 + 4 * i < s.HeaderSize; ++i)
                PutU32(info, i < s.Masks.size() ? s.Masks[i] : 0);
        info.resize(s.HeaderSize, 0);
        if (s.HeaderSize == 40)
            for (const std::uint32_t mask : s.Masks)
                PutU32(info, mask);
    }
    const auto pixelsAt = static_cast<std::uint32_t>(14 + info.size() + s.Table.size() + s.Gap);
    Bytes out{'B', 'M'};
    PutU32(out, pixelsAt + static_cast<std::uint32_t>(s.Pixels.size()));
    PutU32(out, 0);
    PutU32(out, s.OffBits.value_or(pixelsAt));
    out.insert(out.end(), info.begin(), info.end());
    out.insert(out.end(), s.Table.begin(), s.Table.end());
    out.insert(out.end(), s.Gap, 0xEE);
    out.insert(out.end(), s.Pixels.begin(), s.Pixels.end());
    return out;
}

// A stream over bytes that answers every read with at most one byte.
class TTrickleStream : public platform::TStream {
public:
    explicit TTrickleStream(Bytes bytes) : FBytes(std::move(bytes)) {}
    std::int32_t Read(void* Buffer, std::int32_t Count) override {
        if (Count <= 0 || FPosition >= static_cast<std::int64_t>(FBytes.size()))
            return 0;
        *static_cast<std::uint8_t*>(Buffer) = FBytes[static_cast<std::size_t>(FPosition++)];
        return 1;
    }
    std::int32_t Write(const void*, std::int32_t) override { return 0; }
    std::int64_t Seek(std::int64_t Offset, platform::TSeekOrigin Origin) override {
        if (Origin == platform::soBeginning)
            FPosition = Offset;
        else if (Origin == platform::soCurrent)
            FPosition += Offset;
        else
            FPosition = static_cast<std::int64_t>(FBytes.size()) + Offset;
        return FPosition;
    }

private:
    Bytes FBytes;
    std::int64_t FPosition = 0;
};

void ExpectSameImage(const TDibImage& a, const TDibImage& b) {
    EXPECT_EQ(a.Width, b.Width);
    EXPECT_EQ(a.Height, b.Height);
    EXPECT_EQ(a.BitCount, b.BitCount);
    EXPECT_EQ(a.RedMask, b.RedMask);
    EXPECT_EQ(a.GreenMask, b.GreenMask);
    EXPECT_EQ(a.BlueMask, b.BlueMask);
    EXPECT_EQ(a.ColorTable, b.ColorTable);
    EXPECT_EQ(a.Bits, b.Bits);
}

// The 2x2 4-bit icon with a mask, byte by byte; WriteIco must give back
// exactly these bytes.
// clang-format off
const Bytes kIcon = {
    0x00, 0x00,              // reserved
    0x01, 0x00,              // type: icon
    0x01, 0x00,              // one image
    0x02,                    // width 2
    0x02,                    // height 2
    0x02,                    // two colours
    0x00,                    // reserved
    0x01, 0x00,              // planes
    0x04, 0x00,              // 4 bits per pixel
    0x40, 0x00, 0x00, 0x00,  // 64 bytes of image data
    0x16, 0x00, 0x00, 0x00,  // at offset 22
    0x28, 0x00, 0x00, 0x00,  // BITMAPINFOHEADER
    0x02, 0x00, 0x00, 0x00,  // width 2
    0x04, 0x00, 0x00, 0x00,  // height 2 x 2: colour image and mask
    0x01, 0x00,              // planes
    0x04, 0x00,              // 4 bits per pixel
    0x00, 0x00, 0x00, 0x00,  // BI_RGB
    0x10, 0x00, 0x00, 0x00,  // 16 bytes of pixels: 8 colour, 8 mask
    0x00, 0x00, 0x00, 0x00,  // no resolution
    0x00, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00,  // two colours used
    0x00, 0x00, 0x00, 0x00,  // all important
    0x00, 0x00, 0x00, 0x00,  // entry 0: black
    0x00, 0x00, 0xFF, 0x00,  // entry 1: red (blue, green, red, 0)
    0x10, 0x00, 0x00, 0x00,  // colour, bottom row: 1 0
    0x01, 0x00, 0x00, 0x00,  // colour, top row: 0 1
    0x40, 0x00, 0x00, 0x00,  // mask, bottom row: right pixel transparent
    0x80, 0x00, 0x00, 0x00,  // mask, top row: left pixel transparent
};
// clang-format on

}  // namespace

TEST(TBmpCodec, WritesA1x1TrueColourImageByteForByte) {
    TDibImage image = TDibImage::Blank(1, 1, 24);
    image.Bits = {0x30, 0x20, 0x10, 0x00};
    // clang-format off
    const Bytes expected = {
        'B', 'M',                // signature
        0x3A, 0x00, 0x00, 0x00,  // file size 58
        0x00, 0x00, 0x00, 0x00,  // reserved
        0x36, 0x00, 0x00, 0x00,  // pixels at 54
        0x28, 0x00, 0x00, 0x00,  // header size 40
        0x01, 0x00, 0x00, 0x00,  // width 1
        0x01, 0x00, 0x00, 0x00,  // height 1, bottom-up
        0x01, 0x00,              // planes
        0x18, 0x00,              // 24 bits
        0x00, 0x00, 0x00, 0x00,  // BI_RGB
        0x04, 0x00, 0x00, 0x00,  // 4 bytes of pixels
        0x00, 0x00, 0x00, 0x00,  // no resolution
        0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00,  // no colour table
        0x00, 0x00, 0x00, 0x00,  // all important
        0x30, 0x20, 0x10, 0x00,  // blue, green, red, row padding
    };
    // clang-format on
    EXPECT_EQ(Written(image), expected);
}

TEST(TBmpCodec, WritesAPalettedImageBottomUpWithItsTable) {
    TDibImage image = TDibImage::Blank(3, 2, 8);
    image.ColorTable = {TRGBQuad{0x00, 0x00, 0xFF, 0}, TRGBQuad{0xFF, 0x00, 0x00, 0}};
    image.Bits = {0, 1, 0, 0,   // top row
                  1, 1, 0, 0};  // bottom row
    // clang-format off
    const Bytes expected = {
        'B', 'M',                // signature
        0x46, 0x00, 0x00, 0x00,  // file size 70
        0x00, 0x00, 0x00, 0x00,  // reserved
        0x3E, 0x00, 0x00, 0x00,  // pixels at 62: 14 + 40 + 2 x 4
        0x28, 0x00, 0x00, 0x00,  // header size 40
        0x03, 0x00, 0x00, 0x00,  // width 3
        0x02, 0x00, 0x00, 0x00,  // height 2, bottom-up
        0x01, 0x00,              // planes
        0x08, 0x00,              // 8 bits
        0x00, 0x00, 0x00, 0x00,  // BI_RGB
        0x08, 0x00, 0x00, 0x00,  // 8 bytes of pixels
        0x00, 0x00, 0x00, 0x00,  // no resolution
        0x00, 0x00, 0x00, 0x00,
        0x02, 0x00, 0x00, 0x00,  // two colours used
        0x00, 0x00, 0x00, 0x00,  // all important
        0x00, 0x00, 0xFF, 0x00,  // entry 0: red
        0xFF, 0x00, 0x00, 0x00,  // entry 1: blue
        0x01, 0x01, 0x00, 0x00,  // bottom row, one byte of padding
        0x00, 0x01, 0x00, 0x00,  // top row
    };
    // clang-format on
    EXPECT_EQ(Written(image), expected);
}

TEST(TBmpCodec, Writes565ImagesWithBitFieldsAndTheirMasks) {
    TDibImage image = TDibImage::Blank(2, 1, 16);
    image.RedMask = platform::kMask565Red;
    image.GreenMask = platform::kMask565Green;
    image.BlueMask = platform::kMask565Blue;
    image.Bits = {0x00, 0xF8, 0x1F, 0x00};  // red, blue
    // clang-format off
    const Bytes expected = {
        'B', 'M',                // signature
        0x46, 0x00, 0x00, 0x00,  // file size 70
        0x00, 0x00, 0x00, 0x00,  // reserved
        0x42, 0x00, 0x00, 0x00,  // pixels at 66: 14 + 40 + 3 masks
        0x28, 0x00, 0x00, 0x00,  // header size 40
        0x02, 0x00, 0x00, 0x00,  // width 2
        0x01, 0x00, 0x00, 0x00,  // height 1
        0x01, 0x00,              // planes
        0x10, 0x00,              // 16 bits
        0x03, 0x00, 0x00, 0x00,  // BI_BITFIELDS
        0x04, 0x00, 0x00, 0x00,  // 4 bytes of pixels
        0x00, 0x00, 0x00, 0x00,  // no resolution
        0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00,  // no colour table
        0x00, 0x00, 0x00, 0x00,  // all important
        0x00, 0xF8, 0x00, 0x00,  // red mask
        0xE0, 0x07, 0x00, 0x00,  // green mask
        0x1F, 0x00, 0x00, 0x00,  // blue mask
        0x00, 0xF8, 0x1F, 0x00,  // the two pixels
    };
    // clang-format on
    EXPECT_EQ(Written(image), expected);
}

TEST(TBmpCodec, Writes555ImagesAsPlainRgb) {
    TDibImage image = TDibImage::Blank(1, 1, 16);
    image.RedMask = platform::kMask555Red;
    image.GreenMask = platform::kMask555Green;
    image.BlueMask = platform::kMask555Blue;
    const Bytes bytes = Written(image);
    ASSERT_EQ(bytes.size(), 14u + 40u + 4u);
    EXPECT_EQ(bytes[30], 0x00);  // BI_RGB, no masks follow
    EXPECT_EQ(bytes[10], 54);
}

TEST(TBmpCodec, RoundTripsEveryDepth) {
    struct TCase {
        std::uint16_t Bits;
        std::uint32_t Red, Green, Blue;
        std::size_t Colors;
    };
    // clang-format off
    const TCase cases[] = {
        {1, 0, 0, 0, 2},
        {4, 0, 0, 0, 16},
        {4, 0, 0, 0, 5},
        {8, 0, 0, 0, 256},
        {8, 0, 0, 0, 3},
        {16, platform::kMask555Red, platform::kMask555Green, platform::kMask555Blue, 0},
        {16, platform::kMask565Red, platform::kMask565Green, platform::kMask565Blue, 0},
        {24, 0, 0, 0, 0},
        {32, 0, 0, 0, 0},
    };
    // clang-format on
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Bits << " bits, " << c.Colors << " colours, red mask " << c.Red);
        TDibImage image = TDibImage::Blank(5, 3, c.Bits);
        image.RedMask = c.Red;
        image.GreenMask = c.Green;
        image.BlueMask = c.Blue;
        for (std::size_t i = 0; i < c.Colors; ++i)
            image.ColorTable.push_back(TRGBQuad{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                                static_cast<std::uint8_t>(i * 7), 0});
        // Every pixel different where the depth allows, padding left zero.
        const std::int32_t rowBytes = (image.Width * c.Bits + 7) / 8;
        for (std::int32_t y = 0; y < image.Height; ++y)
            for (std::int32_t x = 0; x < rowBytes; ++x)
                image.Row(y)[x] = static_cast<std::uint8_t>(37 * y + 11 * x + 1);
        if (c.Bits == 16 && c.Red == platform::kMask555Red)
            for (std::int32_t y = 0; y < image.Height; ++y)
                for (std::int32_t x = 0; x < image.Width; ++x)
                    image.Row(y)[2 * x + 1] &= 0x7F;  // the unused bit reads back as 0
        if (c.Bits == 32)
            for (std::int32_t y = 0; y < image.Height; ++y)
                for (std::int32_t x = 0; x < image.Width; ++x)
                    image.Row(y)[4 * x + 3] = 0;  // the unused byte reads back as 0
        if (c.Bits <= 8 && c.Colors < (std::size_t{1} << c.Bits))
            for (std::uint8_t& byte : image.Bits)
                byte = c.Bits == 8 ? static_cast<std::uint8_t>(byte % c.Colors) : byte & 0x11;  // indices 0 and 1 only
        // Bits past the last pixel of a row are padding and stay zero.
        for (std::int32_t y = 0; y < image.Height; ++y) {
            if (c.Bits == 4)
                image.Row(y)[2] &= 0xF0;
            if (c.Bits == 1)
                image.Row(y)[0] &= 0xF8;
        }
        ExpectSameImage(Read(Written(image)), image);
    }
}

TEST(TBmpCodec, ReadsTopDownAndBottomUpRowsAlike) {
    TBmpLayout layout;
    layout.Width = 2;
    layout.Height = 2;
    layout.BitCount = 8;
    layout.ClrUsed = 4;
    layout.Table = Bytes(16, 0);
    // clang-format off
    layout.Pixels = {3, 2, 0, 0,   // bottom row as stored bottom-up
                   1, 0, 0, 0};  // top row
    const TDibImage bottomUp = Read(Build(layout));
    layout.Height = -2;
    layout.Pixels = {1, 0, 0, 0,   // top row first
                   3, 2, 0, 0};
    const TDibImage topDown = Read(Build(layout));
    ExpectSameImage(topDown, bottomUp);
    EXPECT_EQ(topDown.Height, 2);
    EXPECT_EQ(topDown.Row(0)[0], 1);
    EXPECT_EQ(topDown.Row(1)[0], 3);
}

TEST(TBmpCodec, ReadsFromAStreamThatAnswersOneByteAtATime) {
    TDibImage image = TDibImage::Blank(3, 2, 8);
    image.ColorTable = {TRGBQuad{1, 2, 3, 0}, TRGBQuad{4, 5, 6, 0}, TRGBQuad{7, 8, 9, 0}};
    image.Bits = {0, 1, 2, 0, 2, 1, 0, 0};
    Bytes bytes = Written(image);
    const std::size_t single = bytes.size();
    bytes.push_back(0x99);  // something after the file
    TTrickleStream stream(bytes);
    ExpectSameImage(platform::ReadBmp(stream), image);
    EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(single));

    TTrickleStream iconStream(kIcon);
    const TIconImage icon = platform::ReadIco(iconStream);
    EXPECT_EQ(icon.Color.Bits, ReadIcon(kIcon).Color.Bits);
    EXPECT_EQ(icon.Mask.Bits, ReadIcon(kIcon).Mask.Bits);
}

TEST(TBmpCodec, EveryPrefixOfAFileLoadsOrFailsCleanly) {
    TDibImage paletted = TDibImage::Blank(5, 3, 8);
    paletted.ColorTable.assign(4, TRGBQuad{9, 9, 9, 0});
    for (std::size_t i = 0; i < paletted.Bits.size(); ++i)
        paletted.Bits[i] = static_cast<std::uint8_t>(i % 4);
    TBmpLayout rle;
    rle.Width = 4;
    rle.Height = 2;
    rle.BitCount = 8;
    rle.Compression = 1;
    rle.ClrUsed = 2;
    rle.Table = Bytes(8, 0x40);
    rle.Pixels = {0x04, 0x01, 0x00, 0x00, 0x00, 0x03, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01};
    TBmpLayout fields;
    fields.Width = 3;
    fields.Height = 2;
    fields.BitCount = 32;
    fields.Compression = 3;
    fields.Masks = {0xFF000000, 0x00FF0000, 0x0000FF00};
    fields.Pixels = Bytes(24, 0x7F);

    const struct {
        const char* Name;
        Bytes File;
        // Prefixes at least this long load; shorter ones fail.
        std::size_t Loads;
    } files[] = {
        // clang-format on
        {"8 bits", Written(paletted), Written(paletted).size() - 3},  // the last row's padding may be missing
        {"RLE8", Build(rle), Build(rle).size()},
        {"32-bit bit fields", Build(fields), Build(fields).size()},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.Name);
        for (std::size_t length = 0; length <= f.File.size(); ++length) {
            SCOPED_TRACE(length);
            const Bytes prefix(f.File.begin(), f.File.begin() + static_cast<std::ptrdiff_t>(length));
            try {
                (void)Read(prefix);
                EXPECT_GE(length, f.Loads) << "loaded";
            } catch (const EInvalidGraphic& error) {
                EXPECT_LT(length, f.Loads) << error.Message();
                EXPECT_EQ(error.Message(), messages::SBmpTruncated);
            }
        }
    }
}

TEST(TBmpCodec, WidensTwoBitPixelsToFourBits) {
    TBmpLayout layout;
    layout.Width = 5;
    layout.Height = 1;
    layout.BitCount = 2;
    layout.Table = {0, 0, 0, 0, 85, 85, 85, 0, 170, 170, 170, 0, 255, 255, 255, 0};
    // clang-format off
    layout.Pixels = {0b00011011, 0b10000000, 0, 0};  // 0 1 2 3 2
    const TDibImage image = Read(Build(layout));
    EXPECT_EQ(image.BitCount, 4);
    EXPECT_EQ(image.ColorTable.size(), 4u);
    EXPECT_EQ(image.ColorTable[2], (TRGBQuad{170, 170, 170, 0}));
    EXPECT_EQ(image.Bits, (Bytes{0x01, 0x23, 0x20, 0x00}));
}

TEST(TBmpCodec, PadsAShortColorTableWithBlackUpToTheHighestIndexUsed) {
    TBmpLayout layout;
    layout.Width = 4;
    layout.Height = 1;
    layout.BitCount = 8;
    layout.ClrUsed = 2;
    layout.Table = {10, 20, 30, 0, 40, 50, 60, 0};
    layout.Pixels = {0, 1, 5, 1};
    const TDibImage image = Read(Build(layout));
    ASSERT_EQ(image.ColorTable.size(), 6u);
    EXPECT_EQ(image.ColorTable[1], (TRGBQuad{40, 50, 60, 0}));
    for (std::size_t i = 2; i < 6; ++i)
        EXPECT_EQ(image.ColorTable[i], TRGBQuad{});
    // A table longer than the depth allows keeps 2^bits entries.
    layout.BitCount = 1;
    layout.ClrUsed = 3;
    layout.Table = Bytes(12, 7);
    layout.Pixels = {0x50, 0, 0, 0};
    EXPECT_EQ(Read(Build(layout)).ColorTable.size(), 2u);
}

TEST(TBmpCodec, HonoursThePixelOffset) {
    TBmpLayout layout;
    layout.BitCount = 8;
    layout.ClrUsed = 2;
    layout.Table = {1, 1, 1, 0, 2, 2, 2, 0};
    layout.Pixels = {1, 0, 0, 0};
    layout.Gap = 10;  // a gap between the table and the pixels
    EXPECT_EQ(Read(Build(layout)).Bits, (Bytes{1, 0, 0, 0}));

    // An offset into the headers is ignored: the pixels follow the table.
    layout.Gap = 0;
    layout.OffBits = 20;
    EXPECT_EQ(Read(Build(layout)).Bits, (Bytes{1, 0, 0, 0}));

    // An offset into the table cuts the table there.
    layout.ClrUsed = 3;
    layout.OffBits = 14 + 40 + 8;
    const TDibImage cut = Read(Build(layout));
    EXPECT_EQ(cut.Bits, (Bytes{1, 0, 0, 0}));
    EXPECT_EQ(cut.ColorTable.size(), 2u);

    // OS/2 1.x files have 3-byte entries, and the offset bounds the table.
    TBmpLayout core;
    core.HeaderSize = 12;
    core.BitCount = 8;
    core.Table = {1, 2, 3, 4, 5, 6};
    core.Pixels = {1, 0, 0, 0};
    const TDibImage os2 = Read(Build(core));
    ASSERT_EQ(os2.ColorTable.size(), 2u);
    EXPECT_EQ(os2.ColorTable[1], (TRGBQuad{4, 5, 6, 0}));
}

TEST(TBmpCodec, ScalesBitFieldChannelsToTheFullRange) {
    struct TCase {
        std::vector<std::uint32_t> Masks;  // red, green, blue, alpha
        std::uint32_t Pixel;
        TRGBQuad Expected;  // blue, green, red, alpha
    };
    // clang-format on
    // clang-format off
    const TCase cases[] = {
        // 5-bit 31 -> 255, 5-bit 1 -> 8 (8.2 rounded), 5-bit 16 -> 132 (131.6)
        {{0x7C00, 0x03E0, 0x001F, 0x8000}, 0x7C00 | (1 << 5) | 16, {132, 8, 255, 0}},
        // 1-bit alpha set -> 255
        {{0x7C00, 0x03E0, 0x001F, 0x8000}, 0x8000, {0, 0, 0, 255}},
        // 2-3-1 bits: 2 of 3 -> 170, 5 of 7 -> 182 (182.1), 1 of 1 -> 255
        {{0xC0, 0x38, 0x04, 0}, (2 << 6) | (5 << 3) | (1 << 2), {255, 182, 170, 0}},
        // a 10-bit channel scales down: 512 of 1023 -> 128 (127.6)
        {{0xE000, 0x1FF8, 0x0007, 0}, 512 << 3, {0, 128, 0, 0}},
    };
    // clang-format on
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Pixel);
        TBmpLayout layout;
        layout.HeaderSize = 56;
        layout.BitCount = 16;
        layout.Compression = 3;
        layout.Masks = c.Masks;
        layout.Pixels = {static_cast<std::uint8_t>(c.Pixel), static_cast<std::uint8_t>(c.Pixel >> 8), 0, 0};
        const TDibImage image = Read(Build(layout));
        ASSERT_EQ(image.BitCount, 32);
        EXPECT_EQ((TRGBQuad{image.Bits[0], image.Bits[1], image.Bits[2], image.Bits[3]}), c.Expected);
    }
}

TEST(TBmpCodec, KeepsOrClearsTheFourthByteAsTheFileSays) {
    TBmpLayout layout;
    layout.BitCount = 32;
    layout.Pixels = {1, 2, 3, 0xFF};
    // BI_RGB: the fourth byte is unused and must not turn into alpha.
    EXPECT_EQ(Read(Build(layout)).Bits, (Bytes{1, 2, 3, 0}));
    // Bit fields with an alpha mask keep it.
    layout.HeaderSize = 56;
    layout.Compression = 3;
    layout.Masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    EXPECT_EQ(Read(Build(layout)).Bits, (Bytes{1, 2, 3, 0xFF}));
    // BI_ALPHABITFIELDS after a 40-byte header.
    layout.HeaderSize = 40;
    layout.Compression = 6;
    EXPECT_EQ(Read(Build(layout)).Bits, (Bytes{1, 2, 3, 0xFF}));
    // 16 bits 5-5-5 stay 16 bits with the unused top bit cleared.
    TBmpLayout rgb16;
    rgb16.BitCount = 16;
    rgb16.Pixels = {0xFF, 0xFF, 0, 0};
    const TDibImage image = Read(Build(rgb16));
    EXPECT_EQ(image.BitCount, 16);
    EXPECT_EQ(image.RedMask, platform::kMask555Red);
    EXPECT_EQ(image.Bits, (Bytes{0xFF, 0x7F, 0, 0}));
}

namespace {

// A 4x3 RLE8 image: runs, an absolute run with padding, a delta, early end
// of line and end of bitmap.
TBmpLayout Rle8Spec(Bytes data) {
    TBmpLayout layout;
    layout.Width = 4;
    layout.Height = 3;
    layout.BitCount = 8;
    layout.Compression = 1;
    layout.ClrUsed = 8;
    layout.Table = Bytes(32, 0x10);
    layout.Pixels = std::move(data);
    return layout;
}

}  // namespace

TEST(TBmpCodec, DecodesRle8WithUndefinedPixelsAsIndexZero) {
    // clang-format off
    const Bytes data = {
        0x02, 0x05,              // bottom row: 5 5
        0x00, 0x00,              // end of line: the rest stays 0
        0x00, 0x03, 1, 2, 3, 0,  // middle row: absolute 1 2 3, padded to 16 bits
        0x00, 0x02, 0x00, 0x01,  // delta: down one row, to x 3
        0x01, 0x07,              // top row, x 3: 7
        0x00, 0x01,              // end of bitmap
    };
    // clang-format on
    const TDibImage image = Read(Build(Rle8Spec(data)));
    EXPECT_EQ(image.BitCount, 8);
    EXPECT_EQ(image.Bits, (Bytes{0, 0, 0, 7,     // top
                                 1, 2, 3, 0,     // middle
                                 5, 5, 0, 0}));  // bottom
}

TEST(TBmpCodec, DecodesRle4Nibbles) {
    TBmpLayout layout;
    layout.Width = 5;
    layout.Height = 2;
    layout.BitCount = 4;
    layout.Compression = 2;
    layout.ClrUsed = 16;
    layout.Table = Bytes(64, 0x20);
    // clang-format off
    layout.Pixels = {
        0x05, 0x12,              // bottom row: 1 2 1 2 1
        0x00, 0x00,              // end of line
        0x00, 0x03, 0xAB, 0xC0,  // top row: absolute A B C (two bytes, no padding needed)
        0x00, 0x01,              // end of bitmap
    };
    // clang-format on
    const TDibImage image = Read(Build(layout));
    EXPECT_EQ(image.BitCount, 4);
    EXPECT_EQ(image.Bits, (Bytes{0xAB, 0xC0, 0x00, 0x00,     // top
                                 0x12, 0x12, 0x10, 0x00}));  // bottom
}

TEST(TBmpCodec, DropsRunLengthPixelsPastTheRowEnd) {
    // clang-format off
    const Bytes data = {
        0x06, 0x04,                    // 6 pixels of 4 on a 4-pixel row: two dropped
        0x00, 0x00,                    // end of line
        0x00, 0x05, 1, 2, 3, 4, 5, 0,  // absolute run of 5: one dropped
        0x00, 0x00,                    // end of line
        0x00, 0x02, 0x09, 0x00,        // delta far right on the top row
        0x01, 0x06,                    // dropped
        0x00, 0x01,                    // end of bitmap
    };
    // clang-format on
    const TDibImage image = Read(Build(Rle8Spec(data)));
    EXPECT_EQ(image.Bits, (Bytes{0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4, 4}));
}

TEST(TBmpCodec, AcceptsRunLengthDataWithoutEndMarkerOnceEveryRowIsDone) {
    const Bytes data = {0x04, 0x01, 0x00, 0x00, 0x04, 0x02, 0x00, 0x00, 0x04, 0x03, 0x00, 0x00};
    const TDibImage image = Read(Build(Rle8Spec(data)));
    EXPECT_EQ(image.Bits, (Bytes{3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1}));
}

TEST(TBmpCodec, ReportsEachErrorWithItsMessage) {
    auto with = [](auto change) {
        TBmpLayout layout;
        layout.Pixels = {1, 2, 3, 0};
        change(layout);
        return Build(layout);
    };
    Bytes badSignature = with([](TBmpLayout&) {});
    badSignature[1] = 'X';
    Bytes cutHeader = with([](TBmpLayout&) {});
    cutHeader.resize(30);
    const std::string os2Huffman = platform::Format(messages::SBmpUnsupportedCompression, "OS/2 Huffman 1D");
    const std::string os2Rle24 = platform::Format(messages::SBmpUnsupportedCompression, "OS/2 RLE24");
    const std::string jpeg = platform::Format(messages::SBmpUnsupportedCompression, "JPEG");
    const std::string png = platform::Format(messages::SBmpUnsupportedCompression, "PNG");
    const std::string bits64 = platform::Format(messages::SBmpUnsupportedBitCount, 64);

    const struct {
        const char* Name;
        Bytes File;
        std::string Message;
        // clang-format off
    } cases[] = {
        {"signature", badSignature, messages::SBmpBadSignature},
        {"header size 41", with([](TBmpLayout& s) { s.HeaderSize = 41; }), messages::SBmpBadHeaderSize},
        {"header size 66", with([](TBmpLayout& s) { s.HeaderSize = 66; }), messages::SBmpBadHeaderSize},
        {"planes 2", with([](TBmpLayout& s) { s.Planes = 2; }), messages::SBmpBadPlanes},
        {"3 bits", with([](TBmpLayout& s) { s.BitCount = 3; }), messages::SBmpBadBitCount},
        {"0 bits", with([](TBmpLayout& s) { s.BitCount = 0; }), messages::SBmpBadBitCount},
        {"64 bits", with([](TBmpLayout& s) { s.BitCount = 64; }), bits64},
        {"width 0", with([](TBmpLayout& s) { s.Width = 0; }), messages::SBmpBadDimensions},
        {"width -1", with([](TBmpLayout& s) { s.Width = -1; }), messages::SBmpBadDimensions},
        {"height 0", with([](TBmpLayout& s) { s.Height = 0; }), messages::SBmpBadDimensions},
        {"width too large", with([](TBmpLayout& s) { s.Width = platform::kMaxDibDimension + 1; }), messages::SBmpTooLarge},
        {"height too large", with([](TBmpLayout& s) { s.Height = -platform::kMaxDibDimension - 1; }), messages::SBmpTooLarge},
        {"too many pixels", with([](TBmpLayout& s) { s.Width = s.Height = 1 << 15; }), "Image of 32768 x 32768 pixels (1073741824) exceeds the pixel limit of 134217728"},
        {"RLE too large for its data",
         with([](TBmpLayout& s) { s.Width = 4096; s.Height = 4096; s.BitCount = 8; s.Compression = 1; s.ClrUsed = 1; s.Table = Bytes(4, 0); }),
         messages::SBmpTooLarge},
        {"RLE8 at 4 bits", with([](TBmpLayout& s) { s.BitCount = 4; s.Compression = 1; }), messages::SBmpBadCompression},
        {"bit fields at 24 bits", with([](TBmpLayout& s) { s.Compression = 3; }), messages::SBmpBadCompression},
        {"compression 7", with([](TBmpLayout& s) { s.Compression = 7; }), messages::SBmpBadCompression},
        {"JPEG", with([](TBmpLayout& s) { s.BitCount = 0; s.Compression = 4; }), jpeg},
        {"PNG", with([](TBmpLayout& s) { s.BitCount = 0; s.Compression = 5; }), png},
        {"OS/2 Huffman", with([](TBmpLayout& s) { s.HeaderSize = 64; s.BitCount = 1; s.Compression = 3; }), os2Huffman},
        {"OS/2 RLE24", with([](TBmpLayout& s) { s.HeaderSize = 64; s.Compression = 4; }), os2Rle24},
        {"overlapping masks",
         with([](TBmpLayout& s) { s.BitCount = 16; s.Compression = 3; s.Masks = {0xF800, 0x0FE0, 0x001F}; }),
         messages::SBmpBadBitFields},
        {"mask with a hole",
         with([](TBmpLayout& s) { s.BitCount = 16; s.Compression = 3; s.Masks = {0xB800, 0x07E0, 0x001F}; }),
         messages::SBmpBadBitFields},
        {"mask beyond 16 bits",
         with([](TBmpLayout& s) { s.BitCount = 16; s.Compression = 3; s.Masks = {0x1F0000, 0x07E0, 0x001F}; }),
         messages::SBmpBadBitFields},
        {"empty blue channel",
         with([](TBmpLayout& s) { s.BitCount = 16; s.Compression = 3; s.Masks = {0xFF00, 0x00FF, 0}; }),
         messages::SBmpEmptyChannel},
        {"colour table too large", with([](TBmpLayout& s) { s.BitCount = 8; s.ClrUsed = platform::kMaxBmpColorTable + 1; }),
         messages::SBmpBadColorTable},
        {"header cut", cutHeader, messages::SBmpTruncated},
        {"pixels missing", with([](TBmpLayout& s) { s.Height = 2; }), messages::SBmpTruncated},
        {"offset past the end", with([](TBmpLayout& s) { s.OffBits = 1000; }), messages::SBmpTruncated},
        {"colour table cut", with([](TBmpLayout& s) { s.BitCount = 8; s.ClrUsed = 2; s.Table = {1, 2, 3}; s.Pixels = {}; s.OffBits = 62; }),
         messages::SBmpTruncated},
        {"RLE top-down", with([](TBmpLayout& s) { s.Height = -1; s.BitCount = 8; s.Compression = 1; s.ClrUsed = 1; s.Table = Bytes(4, 0); s.Pixels = {0, 1}; }),
         messages::SBmpRleTopDown},
        {"RLE delta below the image",
         with([](TBmpLayout& s) { s.BitCount = 8; s.Compression = 1; s.ClrUsed = 1; s.Table = Bytes(4, 0); s.Pixels = {0, 2, 0, 1, 0, 1}; }),
         messages::SBmpRlePastImage},
        {"RLE run below the image",
         with([](TBmpLayout& s) { s.BitCount = 8; s.Compression = 1; s.ClrUsed = 1; s.Table = Bytes(4, 0); s.Pixels = {0, 0, 1, 1, 0, 1}; }),
         messages::SBmpRlePastImage},
        {"RLE absolute run below the image",
         with([](TBmpLayout& s) { s.BitCount = 8; s.Compression = 1; s.ClrUsed = 1; s.Table = Bytes(4, 0); s.Pixels = {0, 0, 0, 3, 1, 1, 1, 0}; }),
         messages::SBmpRlePastImage},
        {"RLE cut in a run", with([](TBmpLayout& s) { s.BitCount = 8; s.Compression = 1; s.ClrUsed = 1; s.Table = Bytes(4, 0); s.Pixels = {1}; }),
         messages::SBmpTruncated},
        {"RLE cut in a delta", with([](TBmpLayout& s) { s.BitCount = 8; s.Compression = 1; s.ClrUsed = 1; s.Table = Bytes(4, 0); s.Pixels = {0, 2, 1}; }),
         messages::SBmpTruncated},
        {"RLE cut in an absolute run",
         with([](TBmpLayout& s) { s.BitCount = 8; s.Compression = 1; s.ClrUsed = 1; s.Table = Bytes(4, 0); s.Pixels = {0, 3, 1, 1}; }), messages::SBmpTruncated},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ReadError(c.File), c.Message);
    }
}

TEST(TBmpCodec, RefusesToWriteAnInconsistentImage) {
    const struct {
        const char* Name;
        TDibImage Image;
        // clang-format off
    } cases[] = {
        {"2 bits", TDibImage::Blank(1, 1, 2)},
        {"no pixels", [] { TDibImage i = TDibImage::Blank(2, 2, 8); i.Bits.pop_back(); return i; }()},
        {"width 0", TDibImage{}},
        {"table too long", [] { TDibImage i = TDibImage::Blank(1, 1, 1); i.ColorTable.resize(3); return i; }()},
        {"odd 16-bit masks", [] { TDibImage i = TDibImage::Blank(1, 1, 16); i.RedMask = 0xFF00; return i; }()},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        platform::TMemoryStream stream;
        EXPECT_EQ(test_support::ErrorOf<EInvalidGraphic>([&] { platform::WriteBmp(c.Image, stream); }),
                  messages::SInvalidBitmap);
        EXPECT_EQ(stream.Size(), 0);
    }
}

TEST(TIcoCodec, ReadsTheColourImageAndTheMask) {
    const TIconImage icon = ReadIcon(kIcon);
    EXPECT_EQ(icon.Color.Width, 2);
    EXPECT_EQ(icon.Color.Height, 2);
    EXPECT_EQ(icon.Color.BitCount, 4);
    EXPECT_EQ(icon.Color.ColorTable, (std::vector<TRGBQuad>{TRGBQuad{0, 0, 0, 0}, TRGBQuad{0, 0, 255, 0}}));
    EXPECT_EQ(icon.Color.Bits, (Bytes{0x01, 0, 0, 0,     // top: 0 1
                                      0x10, 0, 0, 0}));  // bottom: 1 0
    EXPECT_EQ(icon.Mask.BitCount, 1);
    EXPECT_EQ(icon.Mask.Width, 2);
    EXPECT_EQ(icon.Mask.Height, 2);
    EXPECT_EQ(icon.Mask.ColorTable, (std::vector<TRGBQuad>{TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}}));
    EXPECT_EQ(icon.Mask.Bits, (Bytes{0x80, 0, 0, 0,     // top: left transparent
                                     0x40, 0, 0, 0}));  // bottom: right transparent
}

TEST(TIcoCodec, WritesTheIconByteForByte) { EXPECT_EQ(WrittenIco(ReadIcon(kIcon)), kIcon); }

TEST(TIcoCodec, RoundTripsAnOpaqueTrueColourIconWithAlpha) {
    TIconImage icon;
    icon.Color = TDibImage::Blank(3, 2, 32);
    for (std::size_t i = 0; i < icon.Color.Bits.size(); ++i)
        icon.Color.Bits[i] = static_cast<std::uint8_t>(i * 9);
    const TIconImage back = ReadIcon(WrittenIco(icon));
    ExpectSameImage(back.Color, icon.Color);  // icons keep their alpha byte
    EXPECT_EQ(back.Mask.Bits, Bytes(8, 0));
}

TEST(TIcoCodec, PicksTheLargestThenDeepestImage) {
    // Several single-image icons merged into one directory.
    auto body = [](std::int32_t size, std::uint16_t bits, std::uint8_t fill) {
        TIconImage icon;
        icon.Color = TDibImage::Blank(size, size, bits);
        if (bits <= 8)
            icon.Color.ColorTable.assign(2, TRGBQuad{fill, fill, fill, 0});
        else
            std::fill(icon.Color.Bits.begin(), icon.Color.Bits.end(), fill);
        const Bytes file = WrittenIco(icon);
        return Bytes(file.begin() + 22, file.end());
    };
    const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R'};
    const std::vector<Bytes> images = {body(1, 32, 1), body(2, 1, 2), png, body(2, 8, 3), body(2, 4, 4)};
    Bytes file;
    PutU16(file, 0);
    PutU16(file, 1);
    PutU16(file, static_cast<std::uint32_t>(images.size()));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (const Bytes& image : images) {
        // Sizes and depths here are deliberately wrong: the image's own
        // header decides.
        const Bytes entry = {0, 0, 0, 0, 1, 0, 0, 0};
        file.insert(file.end(), entry.begin(), entry.end());
        PutU32(file, static_cast<std::uint32_t>(image.size()));
        PutU32(file, offset);
        offset += static_cast<std::uint32_t>(image.size());
    }
    for (const Bytes& image : images)
        file.insert(file.end(), image.begin(), image.end());
    const TIconImage icon = ReadIcon(file);
    EXPECT_EQ(icon.Color.Width, 2);
    EXPECT_EQ(icon.Color.BitCount, 8);
    EXPECT_EQ(icon.Color.ColorTable.at(0).rgbRed, 3);
}

TEST(TIcoCodec, ReportsEachErrorWithItsMessage) {
    auto error = [](const Bytes& bytes) -> std::string {
        try {
            (void)ReadIcon(bytes);
        } catch (const EInvalidGraphic& e) {
            return e.Message();
        }
        return "";
    };
    Bytes cursor = kIcon;
    cursor[2] = 2;
    EXPECT_EQ(error(cursor), messages::SIcoBadHeader);
    Bytes reserved = kIcon;
    reserved[0] = 1;
    EXPECT_EQ(error(reserved), messages::SIcoBadHeader);
    EXPECT_EQ(error(Bytes{0, 0, 1, 0, 0, 0}), messages::SIcoNoImage);
    Bytes outside = kIcon;
    outside[18] = 0xF0;  // the image lies past the end
    EXPECT_EQ(error(outside), messages::SIcoNoImage);
    EXPECT_EQ(error(Bytes(kIcon.begin(), kIcon.end() - 1)), messages::SBmpTruncated);
    EXPECT_EQ(error(Bytes(kIcon.begin(), kIcon.begin() + 10)), messages::SBmpTruncated);

    const auto writeError = [](const TIconImage& icon) -> std::string {
        platform::TMemoryStream stream;
        try {
            platform::WriteIco(icon, stream);
        } catch (const EInvalidGraphic& e) {
            return e.Message();
        }
        return "";
    };
    TIconImage mismatched = ReadIcon(kIcon);
    mismatched.Mask = TDibImage::Blank(3, 2, 1);
    EXPECT_EQ(writeError(mismatched), messages::SInvalidIcon);
    TIconImage huge;
    huge.Color = TDibImage::Blank(257, 1, 24);
    EXPECT_EQ(writeError(huge), messages::SInvalidIcon);
}

TEST(TIcoCodec, ReadsTheMultiImageFixture) {
    // Two images made independently of our writer; see the .txt beside it.
    std::ifstream in(std::string(GIF_TEST_DATA) + "/two-sizes.ico", std::ios::binary);
    ASSERT_TRUE(in) << "fixture missing";
    const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const TIconImage icon = ReadIcon(bytes);
    // The 16x16 32-bit image wins over the 8x8 4-bit one.
    ASSERT_EQ(icon.Color.Width, 16);
    ASSERT_EQ(icon.Color.Height, 16);
    ASSERT_EQ(icon.Color.BitCount, 32);
    // A red square with a transparent one-pixel border, alpha 0 there.
    for (std::int32_t y = 0; y < 16; ++y) {
        for (std::int32_t x = 0; x < 16; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const bool border = x == 0 || y == 0 || x == 15 || y == 15;
            const std::uint8_t* p = icon.Color.Row(y) + 4 * x;
            EXPECT_EQ(p[2], border ? 0 : 255);
            EXPECT_EQ(p[3], border ? 0 : 255);
            const bool transparent = (icon.Mask.Row(y)[x / 8] >> (7 - x % 8)) & 1;
            EXPECT_EQ(transparent, border);
        }
    }
}
