// TPngImage and TJpegImage: conversions to and from TBitmap, refusal of bad
// files, and how TPicture picks and saves them. Pixel accuracy against Pillow
// over PngSuite and files of other writers is checked by raster_oracle.py.

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gifkit/platform/Bitmap.h"
#include "gifkit/platform/DibPixels.h"
#include "gifkit/platform/JpegImage.h"
#include "gifkit/platform/Picture.h"
#include "gifkit/platform/PngImage.h"
#include "support/ByteStreams.h"
#include "support/ErrorOf.h"

namespace {

using namespace platform;
using gif_test::Bytes;
using gif_test::Concat;
using test_support::ErrorOf;

// ---------------------------------------------------------------- PNG files made here

void PutBE32(Bytes& out, std::uint32_t v) {
    // Counting shift down from 24 puts the most significant byte first, the order PNG uses for its
    // numbers. A width of 100000 is 0x000186A0 and goes out as 00 01 86 A0.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A chunk with its length and a CRC computed by zlib.
Bytes Chunk(const std::string& type, const Bytes& data) {
    Bytes out;
    // The length counts the data alone, while the CRC below covers the type and the data. That is
    // why those two are joined in body first and the length is written outside it.
    PutBE32(out, static_cast<std::uint32_t>(data.size()));
    Bytes body(type.begin(), type.end());
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    PutBE32(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    return out;
}

// These eight bytes push the chunks to fixed offsets in a file: the length of the first chunk
// starts at byte 8 and its data at byte 16. The tests that index into saved files count on this.
const Bytes kSignature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Makes the 25 bytes of an IHDR chunk: 4 of length, 4 of type, 13 of data, 4 of CRC. Behind the
// signature, width and height take bytes 16 to 23, the depth is byte 24, the colour type byte 25
// and the CRC bytes 29 to 32. Nothing is checked here, so a test can ask for width 0 or depth 3
// and still get a chunk with a correct CRC.
Bytes Ihdr(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colorType) {
    Bytes data;
    PutBE32(data, width);
    PutBE32(data, height);
    data.insert(data.end(), {depth, colorType, 0, 0, 0});  // deflate, adaptive filters, not interlaced
    return Chunk("IHDR", data);
}

// IDAT of rows already prefixed with their filter byte, compressed by zlib.
Bytes Idat(const Bytes& filteredRows) {
    // compressBound gives the worst case, so packed has room whatever the rows hold. compress then
    // overwrites size with the length it really used, and the resize drops the unused tail, which
    // would otherwise land inside the chunk.
    uLongf size = compressBound(static_cast<uLong>(filteredRows.size()));
    Bytes packed(size);
    compress(packed.data(), &size, filteredRows.data(), static_cast<uLong>(filteredRows.size()));
    packed.resize(size);
    return Chunk("IDAT", packed);
}

// An empty chunk of 12 bytes: length 0, the type and a CRC over the type alone. It is built during
// static initialisation, after kSignature in the same order as they stand here.
const Bytes kIend = Chunk("IEND", {});

// A 2 x 2 RGBA image: red opaque, green alpha 0 / blue alpha 128, white opaque.
Bytes SmallRgba() {
    // Each of the two rows is a filter byte 0, meaning unfiltered, and then 2 pixels of 4 bytes,
    // so 9 bytes a row and 18 in all. Colour type 6 at depth 8 is what makes a pixel 4 bytes.
    return Concat({kSignature, Ihdr(2, 2, 8, 6),
                   Idat({0, 255, 0, 0, 255, 0, 255, 0, 0,  //
                         0, 0, 0, 255, 128, 255, 255, 255, 255}),
                   kIend});
}

std::string TempFolder() {
    // The process id keeps test programs running at the same moment out of each other's folder.
    // Within one process every call answers the same folder, so what is in it has to be removed
    // between tests.
    const auto folder = std::filesystem::temp_directory_path() / ("raster-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder.string();
}

void WriteFile(const std::string& path, const Bytes& data) {
    // The stream is a temporary that is flushed and closed at the end of this statement, so a
    // caller can read the file back straight away.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

Bytes ReadFile(const std::string& path) {
    // A file that cannot be opened gives an empty result and no error. Callers that would pass
    // with no bytes at all must check for that themselves.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Fixture(const std::string& name) { return std::string(GIF_TEST_DATA) + "/jpeg/" + name; }

// Every pixel of a bitmap as 0x00BBGGRR, with the fourth byte of 32-bit
// pixels in the top byte.
std::vector<std::uint32_t> PixelsOf(TBitmap& bitmap) {
    // The handle is dereferenced unchecked, so the bitmap must already have an image. Pixels come
    // out row by row from the top, which puts pixel (x, y) at index y * Width + x.
    const TDibImage& dib = *BitmapImage(bitmap.Handle());
    const TDibFormat format(dib);
    std::vector<std::uint32_t> pixels;
    for (std::int32_t y = 0; y < dib.Height; ++y)
        for (std::int32_t x = 0; x < dib.Width; ++x) {
            std::uint32_t value = format.ToColor(DibReadRaw(dib, x, y));
            // ToColor gives the three colour bytes, so the fourth byte is read from the row
            // itself. At x = 1 that is byte 7 of the row; an opaque red pixel ends up as
            // 0xFF0000FF. Without this a lost alpha would go unseen in the comparisons.
            if (dib.BitCount == 32)
                value |= std::uint32_t{dib.Row(y)[x * 4 + 3]} << 24;
            pixels.push_back(value);
        }
    return pixels;
}

Bytes Save(TGraphic& graphic) {
    TMemoryStream stream;
    graphic.SaveToStream(stream);
    return gif_test::BytesOf(stream);
}

// A stream whose reads fail, as a broken file or pipe does.
class FailingStream : public TMemoryStream {
public:
    // With only Read replaced, the stream can still be filled with a valid file, so the failure
    // comes from reading and not from the contents.
    std::int32_t Read(void*, std::int32_t) override { throw EReadError(messages::SReadError); }
};

// ---------------------------------------------------------------- PNG

TEST(TPngImage, BitmapsRoundTripExactlyThroughTheirPngKind) {
    struct Case {
        const char* Name;
        TPixelFormat Format;
        std::uint8_t ColorType;  // IHDR byte 25: 2 RGB, 3 palette, 6 RGBA
    };
    const Case cases[] = {{"24-bit", pf24bit, 2}, {"32-bit with alpha", pf32bit, 6}, {"8-bit", pf8bit, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TBitmap bitmap;
        bitmap.SetPixelFormat(c.Format);
        bitmap.SetSize(5, 3);
        // Five palette entries match the pixel values written below, which are (i + y) % 5 and so
        // stay within 0 to 4. No index points past the palette.
        if (c.Format == pf8bit)
            bitmap.SetPalette(CreatePalette(std::vector<TPaletteEntry>{
                {10, 20, 30, 0}, {200, 100, 0, 0}, {1, 2, 3, 0}, {250, 251, 252, 0}, {7, 77, 177, 0}}));
        for (std::int32_t y = 0; y < 3; ++y) {
            auto* row = static_cast<std::uint8_t*>(bitmap.ScanLine(y));
            // Bytes of 5 pixels at 1, 3 or 4 bytes each, leaving out any padding at the end of the
            // row. The values wrap at 256; in the 32-bit case the first fourth byte is 37 * 3 + 1
            // = 112, so the bitmap does hold alpha and has to come out as colour type 6.
            const int bytes = c.Format == pf8bit ? 5 : c.Format == pf24bit ? 15 : 20;
            for (int i = 0; i < bytes; ++i)
                row[i] = static_cast<std::uint8_t>(c.Format == pf8bit ? (i + y) % 5 : 37 * i + 11 * y + 1);
        }
        // Taken before Assign, so the comparison at the end is with the pixels as they were drawn.
        const std::vector<std::uint32_t> before = PixelsOf(bitmap);

        TPngImage png;
        png.Assign(&bitmap);
        const Bytes file = Save(png);
        // Bytes 24 and 25 are read next, so the test must stop here if the file is too short to
        // have them.
        ASSERT_GT(file.size(), 26u);
        EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), kSignature);
        EXPECT_EQ(file[24], 8) << "IHDR bit depth";
        EXPECT_EQ(file[25], c.ColorType) << "IHDR colour type";

        TMemoryStream stream;
        gif_test::Fill(stream, file);
        // A second image reads the saved bytes, so nothing the first one still holds in memory can
        // make the round trip look right.
        TPngImage loaded;
        loaded.LoadFromStream(stream);
        TBitmap after;
        after.Assign(&loaded);
        EXPECT_EQ(after.PixelFormat(), c.Format);
        EXPECT_EQ(PixelsOf(after), before);
        // Equal colours would also result from a palette that was reordered or cut to the entries
        // in use. Comparing the tables shows that the palette itself came through.
        if (c.Format == pf8bit) {
            EXPECT_EQ(BitmapImage(after.Handle())->ColorTable, BitmapImage(bitmap.Handle())->ColorTable);
        }
    }
}

TEST(TPngImage, AnOpaque32BitBitmapIsWrittenAsRgb) {
    // A 32-bit bitmap whose fourth bytes are all 0 holds no alpha.
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(2, 1);
    auto* row = static_cast<std::uint8_t*>(bitmap.ScanLine(0));
    std::fill_n(row, 8, std::uint8_t{0});
    // One blue byte is set so that the bitmap is not all zero: the two fourth bytes alone decide
    // that there is no alpha. Were they taken as alpha, both pixels would be wholly transparent.
    row[0] = 9;
    TPngImage png;
    png.Assign(&bitmap);
    EXPECT_FALSE(png.HasAlpha());
    EXPECT_EQ(Save(png)[25], 2) << "IHDR colour type RGB";
}

TEST(TPngImage, AlphaIsKeptInThe32BitBitmap) {
    TMemoryStream stream;
    gif_test::Fill(stream, SmallRgba());
    TPngImage png;
    png.LoadFromStream(stream);
    EXPECT_TRUE(png.HasAlpha());
    TBitmap bitmap;
    bitmap.Assign(&png);
    // The second pixel is the telling one: its alpha is 0, yet its green must survive as
    // 0x0000FF00. The third, blue with alpha 128, must be 0x80FF0000, with the colour not scaled
    // by the alpha.
    EXPECT_EQ(bitmap.PixelFormat(), pf32bit);
    // 0xAABBGGRR
    EXPECT_EQ(PixelsOf(bitmap), (std::vector<std::uint32_t>{0xFF0000FF, 0x0000FF00, 0x80FF0000, 0xFFFFFFFF}));
}

TEST(TPngImage, BadFilesAreRefusedWithWhatIsWrong) {
    Bytes badCrc = Concat({kSignature, Ihdr(2, 2, 8, 6)});
    badCrc[29] ^= 0xFF;  // last byte of the IHDR CRC
    const Bytes good = SmallRgba();
    // Message is compared in full, so a file refused for another reason than the one meant here
    // fails the test.
    struct Case {
        const char* Name;
        Bytes File;
        std::string Message;
    };
    // The two size cases meet different checks. 100000 x 100000 is 10000000000 pixels, past the
    // limit; 8192 x 8192 is 67108864, within it, but would need about 201 million bytes of rows.
    // Among the rest, the image with too little data supplies 3 of 18 row bytes, and the last file
    // keeps 6 of the 12 bytes of its IEND chunk.
    const Case cases[] = {
        {"not a PNG", gif_test::Text("GIF89a........"), messages::SPngBadSignature},
        {"signature only", kSignature, messages::SPngTruncated},
        {"IHDR CRC", Concat({badCrc, kIend}), "Invalid PNG file: IHDR: CRC error"},
        {"100000 x 100000", Concat({kSignature, Ihdr(100000, 100000, 8, 2), Idat({0, 0, 0, 0}), kIend}),
         "Image of 100000 x 100000 pixels (10000000000) exceeds the pixel limit of 134217728"},
        // 8192 x 8192 RGB (within the pixel limit) in 300 bytes: deflate
        // cannot pack that much.
        {"8192 x 8192 in a few bytes", Concat({kSignature, Ihdr(8192, 8192, 8, 2), Idat({0, 0, 0, 0}), kIend}),
         messages::SPngTooLargeForData},
        {"width 0", Concat({kSignature, Ihdr(0, 1, 8, 2), kIend}), "Invalid PNG file: Invalid IHDR data"},
        {"bit depth 3", Concat({kSignature, Ihdr(1, 1, 3, 0), kIend}), "Invalid PNG file: Invalid IHDR data"},
        {"no IDAT", Concat({kSignature, Ihdr(2, 2, 8, 6), kIend}), "Invalid PNG file: IEND: out of place"},
        {"too little pixel data", Concat({kSignature, Ihdr(2, 2, 8, 6), Idat({0, 1, 2}), kIend}),
         "Invalid PNG file: Not enough image data"},
        {"palette image without PLTE", Concat({kSignature, Ihdr(1, 1, 8, 3), Idat({0, 0}), kIend}),
         "Invalid PNG file: IDAT: Missing PLTE before IDAT"},
        {"cut before IEND", Bytes(good.begin(), good.end() - 6), messages::SPngTruncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TMemoryStream stream;
        gif_test::Fill(stream, c.File);
        TPngImage png;
        EXPECT_EQ(ErrorOf<EInvalidGraphic>([&] { png.LoadFromStream(stream); }), c.Message);
        // A refused file must leave no half-read image behind.
        EXPECT_TRUE(png.Empty());
    }
}

TEST(TPngImage, EveryPrefixOfAFileIsRefusedCleanly) {
    const Bytes file = SmallRgba();
    // Starts with an empty stream and ends one byte short of the whole file, so even a missing
    // last CRC byte counts as an error. Another exception type, or none, fails the test.
    for (std::size_t cut = 0; cut < file.size(); ++cut) {
        SCOPED_TRACE(cut);
        TMemoryStream stream;
        gif_test::Fill(stream, Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)));
        TPngImage png;
        EXPECT_THROW(png.LoadFromStream(stream), EInvalidGraphic);
    }
}

TEST(TPngImage, ShortReadsAndFailingStreams) {
    gif_test::TrickleStream trickle;
    gif_test::Fill(trickle, SmallRgba());
    TPngImage png;
    png.LoadFromStream(trickle);
    EXPECT_EQ(png.Width(), 2);
    EXPECT_EQ(trickle.Position(), trickle.Size()) << "the position is left after IEND";

    FailingStream failing;
    gif_test::Fill(failing, SmallRgba());
    failing.SetPosition(0);
    // A failing stream says nothing about the file, so its own EReadError must come through and
    // not be turned into EInvalidGraphic.
    EXPECT_EQ(ErrorOf<EReadError>([&] { png.LoadFromStream(failing); }), messages::SReadError);
}

// ---------------------------------------------------------------- JPEG

TEST(TJpegImage, ReadsBaselineProgressiveAndGreyAndRefusesCmyk) {
    for (const char* name : {"baseline.jpg", "progressive.jpg", "grey.jpg"}) {
        SCOPED_TRACE(name);
        TJpegImage jpeg;
        jpeg.LoadFromFile(Fixture(name));
        EXPECT_EQ(jpeg.Width(), 8);
        EXPECT_EQ(jpeg.Height(), 8);
        TBitmap bitmap;
        bitmap.Assign(&jpeg);
        // The grey file is expected as 24-bit too: a bitmap made from a JPEG has one format
        // whatever the file's colour space.
        EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
    }
    TJpegImage jpeg;
    EXPECT_EQ(ErrorOf<EInvalidGraphic>([&] { jpeg.LoadFromFile(Fixture("cmyk.jpg")); }), messages::SJpegCmyk);
    EXPECT_EQ(ErrorOf<EInvalidGraphic>(
                  [&] { jpeg.LoadFromFile(std::string(GIF_TEST_DATA) + "/regress/jpeg-tiny-data-huge-size.jpg"); }),
              messages::SJpegTooLargeForData);
}

TEST(TJpegImage, EveryPrefixOfAFileIsRefusedCleanly) {
    const Bytes file = ReadFile(Fixture("progressive.jpg"));
    // A fixture that could not be read would be empty, the loop below would not run once, and the
    // test would pass without testing anything.
    ASSERT_FALSE(file.empty());
    for (std::size_t cut = 0; cut < file.size(); ++cut) {
        SCOPED_TRACE(cut);
        TMemoryStream stream;
        gif_test::Fill(stream, Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)));
        TJpegImage jpeg;
        EXPECT_THROW(jpeg.LoadFromStream(stream), EInvalidGraphic);
    }
    TMemoryStream stream;
    // A start marker followed at once by an end marker: both are valid, yet there is no image
    // between them. The prefixes above do not cover this, as they lack their end.
    gif_test::Fill(stream, {0xFF, 0xD8, 0xFF, 0xD9});
    TJpegImage jpeg;
    EXPECT_EQ(ErrorOf<EInvalidGraphic>([&] { jpeg.LoadFromStream(stream); }),
              "Invalid JPEG file: JPEG datastream contains no image");
    FailingStream failing;
    gif_test::Fill(failing, file);
    failing.SetPosition(0);
    EXPECT_THROW(jpeg.LoadFromStream(failing), EReadError);
}

TEST(TJpegImage, WritesAtItsCompressionQuality) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(16, 16);
    for (std::int32_t y = 0; y < 16; ++y) {
        auto* row = static_cast<std::uint8_t*>(bitmap.ScanLine(y));
        // 48 bytes are 16 pixels of 3. Neighbouring bytes differ by 53 and wrap, so the first row
        // runs 0, 53, 106, 159, 212, 9. Such detail costs many bytes at high quality and makes the
        // two saved sizes differ clearly.
        for (int i = 0; i < 48; ++i)
            row[i] = static_cast<std::uint8_t>((i * 53 + y * 31) & 0xFF);
    }
    TJpegImage jpeg;
    jpeg.Assign(&bitmap);
    EXPECT_EQ(jpeg.CompressionQuality(), 90);
    // The bitmap was assigned before the quality changes, and is not assigned again, so each save
    // has to encode at the quality in force at that moment.
    jpeg.SetCompressionQuality(100);
    const Bytes best = Save(jpeg);
    jpeg.SetCompressionQuality(5);
    const Bytes worst = Save(jpeg);
    ASSERT_GT(best.size(), 3u);
    EXPECT_EQ(Bytes(best.begin(), best.begin() + 3), (Bytes{0xFF, 0xD8, 0xFF}));
    EXPECT_LT(worst.size(), best.size());
    // Quality 100 makes every luminance quantiser 1: the first DQT's table
    // (after FF DB, length, table id) starts with 01.
    const Bytes marker{0xFF, 0xDB};
    const auto dqt = std::search(best.begin(), best.end(), marker.begin(), marker.end());
    // The iterator is used at offset 5 next: two marker bytes, two of length and one table id come
    // first. Not finding the marker must therefore end the test.
    ASSERT_NE(dqt, best.end());
    EXPECT_EQ(dqt[5], 1);
    // 0 and 101 lie just outside the accepted range; 100 and 5 were taken above.
    EXPECT_THROW(jpeg.SetCompressionQuality(0), EInvalidGraphicOperation);
    EXPECT_THROW(jpeg.SetCompressionQuality(101), EInvalidGraphicOperation);

    TMemoryStream stream;
    gif_test::Fill(stream, best);
    TJpegImage loaded;
    loaded.LoadFromStream(stream);
    EXPECT_EQ(loaded.Width(), 16);
}

// ---------------------------------------------------------------- the picture framework

class RasterPictures : public testing::Test {
protected:
    // The folder is made anew before each test and removed with its contents afterwards, so files
    // such as x.png cannot leak from one test into the next.
    void SetUp() override { folder = TempFolder(); }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string Path(const std::string& name) { return folder + "/" + name; }
    std::string folder;
};

TEST_F(RasterPictures, AreRegisteredWithTheirExtensions) {
    // Lookups take the extension with or without its dot and in either case. A class is known by
    // the address of its ClassInfo, so pointers are compared here.
    EXPECT_EQ(TPicture::FileFormatClass("png"), &TPngImage::ClassInfo);
    EXPECT_EQ(TPicture::FileFormatClass("JPG"), &TJpegImage::ClassInfo);
    EXPECT_EQ(TPicture::FileFormatClass(".jpeg"), &TJpegImage::ClassInfo);
    EXPECT_EQ(GraphicFilter(&TPngImage::ClassInfo), "Portable Network Graphics (*.png)|*.png");
}

TEST_F(RasterPictures, LoadFromFileGoesByTheSignatureBeforeTheExtension) {
    TBitmap small;
    small.SetSize(3, 2);
    small.SaveToFile(Path("real.bmp"));
    struct Case {
        const char* Name;
        Bytes File;
        const TGraphicClass* Class;
    };
    const Case cases[] = {
        {"PNG named .bmp", SmallRgba(), &TPngImage::ClassInfo},
        {"JPEG named .png", ReadFile(Fixture("baseline.jpg")), &TJpegImage::ClassInfo},
        {"BMP named .jpg", ReadFile(Path("real.bmp")), &TBitmap::ClassInfo},
    };
    // Runs parallel to cases: names[i] is the misleading name under which the contents of cases[i]
    // are written.
    const char* names[] = {"a.bmp", "b.png", "c.jpg"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].Name);
        WriteFile(Path(names[i]), cases[i].File);
        TPicture picture;
        picture.LoadFromFile(Path(names[i]));
        ASSERT_NE(picture.Graphic(), nullptr);
        EXPECT_EQ(&picture.Graphic()->GraphicClass(), cases[i].Class);
    }
    // No signature: the extension decides, and its reader names the fault.
    WriteFile(Path("d.png"), gif_test::Text("hello"));
    TPicture picture;
    EXPECT_EQ(ErrorOf<EInvalidGraphic>([&] { picture.LoadFromFile(Path("d.png")); }), messages::SPngBadSignature);
}

TEST_F(RasterPictures, LoadFromStreamReadsOneImageAndLeavesThePositionAfterIt) {
    const Bytes png = SmallRgba();
    const Bytes jpeg = ReadFile(Fixture("baseline.jpg"));
    TMemoryStream stream;
    // Four pieces lie end to end, so a reader that takes more than its own image would start the
    // next one in the wrong place. After the third load the position is two PNGs and one JPEG in,
    // where the junk begins.
    gif_test::Fill(stream, Concat({png, jpeg, png, gif_test::Text("junk")}));
    TPicture picture;
    picture.LoadFromStream(stream);
    EXPECT_NE(dynamic_cast<TPngImage*>(picture.Graphic()), nullptr);
    EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(png.size()));
    picture.LoadFromStream(stream);
    EXPECT_NE(dynamic_cast<TJpegImage*>(picture.Graphic()), nullptr);
    EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(png.size() + jpeg.size()));
    picture.LoadFromStream(stream);
    EXPECT_NE(dynamic_cast<TPngImage*>(picture.Graphic()), nullptr);
    const std::int64_t before = stream.Position();
    EXPECT_EQ(ErrorOf<EInvalidGraphic>([&] { picture.LoadFromStream(stream); }), messages::SUnknownPictureFormat);
    EXPECT_EQ(stream.Position(), before) << "an unknown format is not consumed";
}

TEST_F(RasterPictures, SaveGraphicAsWritesTheFormatOfTheExtension) {
    TPicture picture;
    TBitmap& bitmap = picture.Bitmap();
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(4, 4);
    // RGB(200, 10, 20) is 0x00140AC8. It lands at index 2 * 4 + 1 = 9 of the pixels taken below,
    // so swapped channels or flipped rows would show in the comparison.
    bitmap.Canvas().SetPixels(1, 2, RGB(200, 10, 20));
    const std::vector<std::uint32_t> pixels = PixelsOf(bitmap);
    struct Case {
        const char* Name;
        Bytes Start;
    };
    const Case cases[] = {
        {"x.png", kSignature},
        {"x.jpg", {0xFF, 0xD8, 0xFF}},
        {"x.bmp", {'B', 'M'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SaveGraphicAs(*picture.Graphic(), Path(c.Name));
        const Bytes file = ReadFile(Path(c.Name));
        ASSERT_GE(file.size(), c.Start.size());
        EXPECT_EQ(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(c.Start.size())), c.Start);
    }
    EXPECT_NE(dynamic_cast<TBitmap*>(picture.Graphic()), nullptr) << "the picture keeps its own graphic";
    // The picture itself saves in its graphic's own format, whatever the name.
    picture.SaveToFile(Path("own.png"));
    const Bytes own = ReadFile(Path("own.png"));
    ASSERT_GE(own.size(), 2U);
    EXPECT_EQ(Bytes(own.begin(), own.begin() + 2), Bytes({'B', 'M'}));
    // Only the PNG is compared pixel by pixel with the original, since it is lossless; the JPEG is
    // checked by its first bytes alone.
    TPicture loaded;
    loaded.LoadFromFile(Path("x.png"));
    TBitmap back;
    back.Assign(loaded.Graphic());
    EXPECT_EQ(PixelsOf(back), pixels);
}

}  // namespace
