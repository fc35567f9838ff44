// The pixel limit of the image readers: a BMP, PNG or JPEG whose header
// declares more pixels than platform::DefaultMaxPixels is refused with the
// GIF reader's message before its pixels are decoded or allocated, and a
// file within the limit still loads.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "gifkit/platform/Bitmap.h"
#include "gifkit/platform/JpegImage.h"
#include "gifkit/platform/PixelLimit.h"
#include "gifkit/platform/PngImage.h"
#include "gifkit/platform/Streams.h"
#include "support/ByteStreams.h"
#include "support/ErrorOf.h"

namespace {

using namespace platform;
using gif_test::Bytes;
using test_support::ErrorOf;

// Each header declares 16384 x 16384 (40 00 40 00) and brings a few bytes
// at most: nothing of it could be decoded.
const Bytes kHugeBmp = {
    0x42, 0x4D,                                      // "BM"
    0x36, 0x00, 0x00, 0x00,                          // file size: the headers only
    0x00, 0x00, 0x00, 0x00,                          // reserved
    0x36, 0x00, 0x00, 0x00,                          // pixels at 54
    0x28, 0x00, 0x00, 0x00,                          // BITMAPINFOHEADER, 40 bytes
    0x00, 0x40, 0x00, 0x00,                          // width 16384
    0x00, 0x40, 0x00, 0x00,                          // height 16384, bottom up
    0x01, 0x00,                                      // one plane
    0x18, 0x00,                                      // 24 bits a pixel
    0x00, 0x00, 0x00, 0x00,                          // BI_RGB
    0x00, 0x00, 0x00, 0x00,                          // image size: not given
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // resolution
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // colours used, important
};

const Bytes kHugePng = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A,  // signature
    0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,  // IHDR, 13 bytes
    0x00, 0x00, 0x40, 0x00,                          // width 16384
    0x00, 0x00, 0x40, 0x00,                          // height 16384
    0x08, 0x02, 0x00, 0x00, 0x00,                    // 8-bit RGB, deflate, no filter, not interlaced
    0x26, 0xAA, 0x87, 0xD3,                          // CRC
    0x00, 0x00, 0x00, 0x00, 0x49, 0x44, 0x41, 0x54,  // an IDAT chunk begins: the header ends here
};

const Bytes kHugeJpeg = {
    0xFF, 0xD8,              // SOI
    0xFF, 0xC2, 0x00, 0x0B,  // SOF2 (progressive), 11 bytes
    0x08,                    // 8-bit samples
    0x40, 0x00, 0x40, 0x00,  // height 16384, width 16384
    0x01, 0x01, 0x11, 0x00,  // one component: id 1, 1x1 sampling, table 0
    0xFF, 0xDA, 0x00, 0x08,  // SOS, 8 bytes
    0x01, 0x01, 0x00,        // one component: id 1, tables 0
    0x00, 0x00, 0x00,        // DC scan: Ss 0, Se 0, Ah Al 0
    0xFF, 0xD9,              // EOI
};

void LoadBmp(TMemoryStream& Stream) { TBitmap().LoadFromStream(Stream); }
void LoadPng(TMemoryStream& Stream) { TPngImage().LoadFromStream(Stream); }
void LoadJpeg(TMemoryStream& Stream) { TJpegImage().LoadFromStream(Stream); }

struct TReaderCase {
    const char* Name;
    const Bytes* File;
    void (*Load)(TMemoryStream&);
};

const TReaderCase kReaders[] = {
    {"BMP", &kHugeBmp, LoadBmp},
    {"PNG", &kHugePng, LoadPng},
    {"JPEG", &kHugeJpeg, LoadJpeg},
};

// Sets the process-wide limit for one test and puts the default back.
class PixelLimits : public testing::Test {
protected:
    void TearDown() override { DefaultMaxPixels = kDefaultMaxPixels; }
};

std::string LoadError(const TReaderCase& Reader) {
    TMemoryStream stream;
    stream.WriteBuffer(Reader.File->data(), static_cast<std::int32_t>(Reader.File->size()));
    stream.SetPosition(0);
    return ErrorOf<EInvalidGraphic>([&] { Reader.Load(stream); });
}

TEST_F(PixelLimits, EveryReaderRefusesADeclaredSizeBeyondTheLimitBeforeDecoding) {
    for (const TReaderCase& reader : kReaders) {
        SCOPED_TRACE(reader.Name);
        EXPECT_EQ(LoadError(reader), "Image of 16384 x 16384 pixels (268435456) exceeds the pixel limit of 134217728");
        DefaultMaxPixels = 1000;
        EXPECT_EQ(LoadError(reader), "Image of 16384 x 16384 pixels (268435456) exceeds the pixel limit of 1000");
        DefaultMaxPixels = kDefaultMaxPixels;
    }
}

// The same headers declaring 20000 x 20000 (beyond a bitmap's 2^28 too):
// the BMP's 20 4E 00 00 twice, the PNG's 00 00 4E 20 twice with its IHDR
// CRC 6C 12 D1 6E, the JPEG's 4E 20 twice.
Bytes Patched(const Bytes& File, std::initializer_list<std::pair<std::size_t, std::uint8_t>> Changes) {
    Bytes file = File;
    for (const auto& change : Changes)
        file[change.first] = change.second;
    return file;
}

// Beyond the bitmap's own ceiling, each reader still gives the pixel limit's
// message, quoting the limit in force, or the ceiling when there is none or
// it lies above it.
TEST_F(PixelLimits, EveryReaderQuotesOneLimitBeyondABitmapsCeiling) {
    const Bytes bmp = Patched(kHugeBmp, {{18, 0x20}, {19, 0x4E}, {22, 0x20}, {23, 0x4E}});
    const Bytes png = Patched(
        kHugePng, {{18, 0x4E}, {19, 0x20}, {22, 0x4E}, {23, 0x20}, {29, 0x6C}, {30, 0x12}, {31, 0xD1}, {32, 0x6E}});
    const Bytes jpeg = Patched(kHugeJpeg, {{7, 0x4E}, {8, 0x20}, {9, 0x4E}, {10, 0x20}});
    const TReaderCase readers[] = {{"BMP", &bmp, LoadBmp}, {"PNG", &png, LoadPng}, {"JPEG", &jpeg, LoadJpeg}};
    const std::pair<std::int64_t, const char*> limits[] = {
        {kDefaultMaxPixels, "Image of 20000 x 20000 pixels (400000000) exceeds the pixel limit of 134217728"},
        {0, "Image of 20000 x 20000 pixels (400000000) exceeds the pixel limit of 268435456"},
        {500000000, "Image of 20000 x 20000 pixels (400000000) exceeds the pixel limit of 268435456"},
    };
    for (const TReaderCase& reader : readers)
        for (const auto& limit : limits) {
            SCOPED_TRACE(std::string(reader.Name) + " at " + std::to_string(limit.first));
            DefaultMaxPixels = limit.first;
            EXPECT_EQ(LoadError(reader), limit.second);
        }
}

// A 4 x 3 picture saved by each writer loads at a limit of 12 pixels and is
// refused at 11.
TEST_F(PixelLimits, EveryReaderTakesAnImageAtTheLimit) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(4, 3);
    const std::function<void(TMemoryStream&)> savers[] = {
        [&](TMemoryStream& Stream) { bitmap.SaveToStream(Stream); },
        [&](TMemoryStream& Stream) {
            TPngImage png;
            png.Assign(&bitmap);
            png.SaveToStream(Stream);
        },
        [&](TMemoryStream& Stream) {
            TJpegImage jpeg;
            jpeg.Assign(&bitmap);
            jpeg.SaveToStream(Stream);
        },
    };
    for (std::size_t i = 0; i < std::size(kReaders); ++i) {
        SCOPED_TRACE(kReaders[i].Name);
        TMemoryStream saved;
        savers[i](saved);
        DefaultMaxPixels = 12;
        saved.SetPosition(0);
        EXPECT_NO_THROW(kReaders[i].Load(saved));
        DefaultMaxPixels = 11;
        saved.SetPosition(0);
        EXPECT_EQ(ErrorOf<EInvalidGraphic>([&] { kReaders[i].Load(saved); }),
                  "Image of 4 x 3 pixels (12) exceeds the pixel limit of 11");
        DefaultMaxPixels = 0;
        saved.SetPosition(0);
        EXPECT_NO_THROW(kReaders[i].Load(saved));
        DefaultMaxPixels = kDefaultMaxPixels;
    }
}

// Sides of up to 32 bits, as PNG and BMP headers declare them: the product
// passes 2^63 and must still be refused and quoted exactly.
TEST(PixelLimitMessage, QuotesProductsBeyondSignedSixtyFourBits) {
    const struct {
        std::int64_t Width, Height;
        const char* Expected;
    } cases[] = {
        {3137148594, 4229542652,
         "Image of 3137148594 x 4229542652 pixels (13268703783984831288) exceeds the pixel limit of 1000"},
        {INT64_MAX, INT64_MAX,
         "Image of 9223372036854775807 x 9223372036854775807 pixels (more than 18446744073709551615) exceeds the "
         "pixel limit of 1000"},
        {40, 25, ""},
        {-5, 1000000, ""},
    };
    for (const auto& row : cases)
        EXPECT_EQ(PixelLimitMessage(row.Width, row.Height, 1000), row.Expected) << row.Width << " x " << row.Height;
}

}  // namespace
