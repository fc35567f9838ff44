/*
 * Decodes BMP files from the shared test data and checks depth, size and pixels against PNG
 * references, or checks the exception message when a file must be rejected. Files are loaded whole
 * into memory, decoded from a memory stream and read back through PixelAt, which turns every
 * supported depth into 8-bit RGBA so that one comparison serves them all. The suite tests are
 * tables of expectations, run row by row with the file name in the trace. Each test first skips
 * itself when its data folder is absent. Many checks use 127, 64 or 128 as literal sizes and so
 * depend on those particular files.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gifkit/platform/BmpCodec.h"
#include "gifkit/platform/Streams.h"
#include "gifkit/platform/SysUtils.h"
#include "support/ErrorOf.h"
#include "support/PngReader.h"

namespace {

using platform::EInvalidGraphic;
using platform::TDibImage;
namespace fs = std::filesystem;
namespace messages = platform::messages;

const std::string kBmpRoot = std::string(GIF_SHARED_TESTDATA) + "/bmp";
const std::string kSuite = kBmpRoot + "/bmpsuite";
const std::string kReference = kSuite + "/reference/";

// A file that cannot be opened is reported as a non-fatal failure and yields an empty vector, so
// the caller goes on to decode zero bytes. The stream buffer iterators copy raw bytes; formatted
// input would drop whitespace values such as 0x20 and 0x0A.
std::vector<std::uint8_t> LoadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream gets a raw pointer into the vector, so bytes must stay alive and unresized until
// ReadBmp returns; the reference parameter ensures that here, even for the temporary that Decode
// passes.
TDibImage DecodeBytes(const std::vector<std::uint8_t>& bytes) {
    platform::TReadOnlyMemoryStream stream(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return platform::ReadBmp(stream);
}

TDibImage Decode(const std::string& path) { return DecodeBytes(LoadFile(path)); }

struct TRgba {
    std::uint8_t R = 0, G = 0, B = 0, A = 0;
    // Leaves A out, so callers may build the wanted colour from three values and let A default to
    // 0.
    bool SameRgb(const TRgba& o) const { return R == o.R && G == o.G && B == o.B; }
};

// The pixel as the image holds it, widening narrow channels by replicating
// their high bits; A is the fourth byte of a 32-bit pixel, 255 otherwise.
TRgba PixelAt(const TDibImage& image, std::int32_t x, std::int32_t y) {
    const std::uint8_t* row = image.Row(y);
    // Uses at() so that an index beyond the colour table throws instead of reading past it; the
    // damaged-file test relies on this to check every stored index.
    auto fromTable = [&](unsigned index) {
        const platform::TRGBQuad q = image.ColorTable.at(index);
        return TRgba{q.rgbRed, q.rgbGreen, q.rgbBlue, 255};
    };
    switch (image.BitCount) {
    // The leftmost pixel sits in the highest bit: x = 10 reads byte 1 and shifts it right by 5.
    case 1: return fromTable((row[x / 8] >> (7 - x % 8)) & 1);
    // Two pixels share a byte, the even x in the high four bits: x = 6 takes the high half of byte
    // 3, x = 7 the low half.
    case 4: return fromTable((row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0F);
    case 8: return fromTable(row[x]);
    case 16: {
        // The two bytes are joined low byte first, whatever the byte order of the machine.
        const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
        // The green mask alone decides the layout: a match means 5-6-5, anything else is read as
        // 5-5-5 with the top bit ignored. An image with other 16-bit masks would be misread here.
        const bool is565 = image.GreenMask == platform::kMask565Green;
        const unsigned r = is565 ? (v >> 11) & 31 : (v >> 10) & 31;
        const unsigned g = is565 ? (v >> 5) & 63 : (v >> 5) & 31;
        const unsigned b = v & 31;
        const unsigned gMax = is565 ? 63 : 31;
        // Scales with rounding to the nearest value by adding half the divisor first. A 5-bit 3
        // gives (765 + 15) / 31 = 25, and a 6-bit 32 gives (8160 + 31) / 63 = 130; the full values
        // 31 and 63 both give 255.
        return TRgba{static_cast<std::uint8_t>((r * 255 + 15) / 31),
                     static_cast<std::uint8_t>((g * 255 + gMax / 2) / gMax),
                     static_cast<std::uint8_t>((b * 255 + 15) / 31), 255};
    }
    // Blue is stored first, so red is found at offset 2 of the pixel.
    case 24: return TRgba{row[3 * x + 2], row[3 * x + 1], row[3 * x], 255};
    case 32: return TRgba{row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]};
    // The failure is non-fatal, so the caller carries on with an all-zero pixel.
    default: ADD_FAILURE() << "bad bit count " << image.BitCount; return {};
    }
}

// Tells CompareWithPng how strictly to judge a pixel and what to do with transparent reference
// pixels.
enum TCompare : std::uint8_t {
    // RGB where the reference is opaque; a transparent reference pixel may
    // come out black or as colour table entry 0.
    cmpRgb,
    // RGB where the reference is not fully transparent, and the fourth byte
    // against the reference alpha everywhere.
    cmpRgba,
    // RGB with red and green exchanged: the pixels as stored, without the
    // embedded colour profile that swaps them back.
    cmpSwapRedGreen,
    // Like cmpRgb, with each channel allowed 1 off: the file's 10- and
    // 11-bit channels were made from the 8-bit picture, and scaling them
    // back with rounding can land on the neighbouring value.
    cmpRgbWithin1,
};

// Answers an empty string when Image shows the reference, else the first
// difference.
std::string CompareWithPng(const TDibImage& image, const std::string& pngName, TCompare mode) {
    const testsupport::TPngImage png = testsupport::ReadPng(kReference + pngName);
    // Sizes must agree before the loop, which uses the same coordinates for both pictures.
    if (png.Width != image.Width || png.Height != image.Height)
        return platform::Format("size %dx%d, reference %dx%d", image.Width, image.Height, png.Width, png.Height);
    for (std::int32_t y = 0; y < image.Height; ++y) {
        for (std::int32_t x = 0; x < image.Width; ++x) {
            const std::uint8_t* p = png.Pixel(x, y);
            // The reference pixel is copied because the swap mode changes it before comparing.
            TRgba want{p[0], p[1], p[2], p[3]};
            if (mode == cmpSwapRedGreen)
                std::swap(want.R, want.G);
            const TRgba got = PixelAt(image, x, y);
            bool ok = false;
            // In this mode alpha must match exactly, and colour is ignored where the reference
            // alpha is 0. The other modes take a transparent reference pixel as black or as table
            // entry 0, and demand a reference alpha of exactly 255 elsewhere, so a
            // half-transparent reference pixel fails. Reading entry 0 without a check works
            // because PixelAt has already fetched an entry through at(), so the table is not
            // empty.
            if (mode == cmpRgba)
                ok = got.A == want.A && (want.A == 0 || got.SameRgb(want));
            else if (want.A == 0)
                ok = got.SameRgb(TRgba{}) ||
                     (image.BitCount <= 8 && got.SameRgb(TRgba{image.ColorTable[0].rgbRed, image.ColorTable[0].rgbGreen,
                                                               image.ColorTable[0].rgbBlue, 255}));
            else if (mode == cmpRgbWithin1)
                ok = want.A == 255 && std::abs(got.R - want.R) <= 1 && std::abs(got.G - want.G) <= 1 &&
                     std::abs(got.B - want.B) <= 1;
            else
                ok = want.A == 255 && got.SameRgb(want);
            // Stops at the first bad pixel in row order. In the swap mode the reference values
            // printed are the exchanged ones.
            if (!ok)
                return platform::Format("pixel (%d,%d) is %d,%d,%d,%d, reference %d,%d,%d,%d", x, y, got.R, got.G,
                                        got.B, got.A, want.R, want.G, want.B, want.A);
        }
    }
    return {};
}

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body;
// inside a helper it would leave just the helper and the test would run on.
#define SKIP_WITHOUT(folder)       \
    if (!fs::is_directory(folder)) \
    GTEST_SKIP() << "test data folder " << (folder) << " is absent"

// One table row. When several references are listed, a match with one of them is enough, for files
// that leave pixels unset and may be shown in more than one way. BitCount and Mode have no effect
// on a row whose file must be rejected.
struct TExpectation {
    const char* File;               // under bmpsuite/
    std::vector<const char*> Refs;  // empty: must be rejected
    std::uint16_t BitCount = 0;     // depth we decode to
    TCompare Mode = cmpRgb;
    // A borrowed pointer, so the text must outlive the row. Null in a row without references
    // leaves the wording unchecked.
    const char* Message = nullptr;  // when rejected: the exact message
};

// Runs one row with non-fatal checks, so a failing file does not keep the rest of the table from
// being tried.
void CheckExpectation(const TExpectation& e) {
    SCOPED_TRACE(e.File);
    const std::string path = kSuite + "/" + e.File;
    if (e.Refs.empty()) {
        // ErrorOf runs the decode and hands back the message of the EInvalidGraphic it raised.
        const std::string message = test_support::ErrorOf<EInvalidGraphic>([&] { (void)Decode(path); });
        if (e.Message) {
            EXPECT_EQ(message, e.Message);
        }
        return;
    }
    TDibImage image;
    // An unexpected platform error becomes a failure of this row. Other exception types pass
    // through and end the whole test.
    try {
        image = Decode(path);
    } catch (const platform::Exception& error) {
        ADD_FAILURE() << "rejected: " << error.Message();
        return;
    }
    EXPECT_EQ(image.BitCount, e.BitCount);
    // Collects why each reference failed, and is reported once none has matched; an early return
    // drops it.
    std::string differences;
    for (const char* ref : e.Refs) {
        const std::string diff = CompareWithPng(image, ref, e.Mode);
        if (diff.empty())
            return;
        differences += std::string(ref) + ": " + diff + "\n";
    }
    ADD_FAILURE() << "matches no reference:\n" << differences;
}

// Filled in from the message templates, so a change of template carries over to the expected text.
// These are named objects because the table below keeps c_str() pointers into them, which would
// dangle if taken from temporaries.
const std::string kUnsupportedHuffman = platform::Format(messages::SBmpUnsupportedCompression, "OS/2 Huffman 1D");
const std::string kUnsupportedRle24 = platform::Format(messages::SBmpUnsupportedCompression, "OS/2 RLE24");
const std::string kUnsupportedJpeg = platform::Format(messages::SBmpUnsupportedCompression, "JPEG");
const std::string kUnsupportedPng = platform::Format(messages::SBmpUnsupportedCompression, "PNG");
const std::string kUnsupported64 = platform::Format(messages::SBmpUnsupportedBitCount, 64);

}  // namespace

// Every row must decode: none has an empty reference list, and all compare in the default mode.
// Several files share one reference because they hold the same picture in different encodings.
TEST(TBmpSuite, GoodFilesMatchTheirReferences) {
    SKIP_WITHOUT(kSuite);
    const std::vector<TExpectation> table = {
        {"g/pal1.bmp", {"pal1.png"}, 1},
        {"g/pal1bg.bmp", {"pal1bg.png"}, 1},
        {"g/pal1wb.bmp", {"pal1.png"}, 1},
        {"g/pal4.bmp", {"pal4.png"}, 4},
        {"g/pal4gs.bmp", {"pal4gs.png"}, 4},
        {"g/pal4rle.bmp", {"pal4.png"}, 4},
        {"g/pal8-0.bmp", {"pal8.png"}, 8},
        {"g/pal8.bmp", {"pal8.png"}, 8},
        {"g/pal8gs.bmp", {"pal8gs.png"}, 8},
        {"g/pal8nonsquare.bmp", {"pal8nonsquare-e.png"}, 8},
        {"g/pal8os2.bmp", {"pal8.png"}, 8},
        {"g/pal8rle.bmp", {"pal8.png"}, 8},
        {"g/pal8topdown.bmp", {"pal8.png"}, 8},
        {"g/pal8v4.bmp", {"pal8.png"}, 8},
        {"g/pal8v5.bmp", {"pal8.png"}, 8},
        {"g/pal8w124.bmp", {"pal8w124.png"}, 8},
        {"g/pal8w125.bmp", {"pal8w125.png"}, 8},
        {"g/pal8w126.bmp", {"pal8w126.png"}, 8},
        {"g/rgb16-565.bmp", {"rgb16-565.png"}, 16},
        {"g/rgb16-565pal.bmp", {"rgb16-565.png"}, 16},
        {"g/rgb16.bmp", {"rgb16.png"}, 16},
        {"g/rgb16bfdef.bmp", {"rgb16.png"}, 16},
        {"g/rgb24.bmp", {"rgb24.png"}, 24},
        {"g/rgb24pal.bmp", {"rgb24.png"}, 24},
        {"g/rgb32.bmp", {"rgb24.png"}, 32},
        {"g/rgb32bf.bmp", {"rgb24.png"}, 32},
        {"g/rgb32bfdef.bmp", {"rgb24.png"}, 32},
    };
    for (const TExpectation& e : table)
        CheckExpectation(e);
}

TEST(TBmpSuite, GoodFilesAreAllListed) {
    SKIP_WITHOUT(kSuite);
    // A file added to the suite must get an expectation above.
    std::size_t count = 0;
    // Adds 1 for each entry whose extension is exactly .bmp; other files in the folder are
    // ignored.
    for (const auto& entry : fs::directory_iterator(kSuite + "/g"))
        count += entry.path().extension() == ".bmp";
    // Equals the number of rows in the table above and is kept by hand, so a new file needs both a
    // row there and a new number here.
    EXPECT_EQ(count, 27u);
}

TEST(TBmpSuite, QuestionableFilesDecodeOrAreRejectedAsChosen) {
    SKIP_WITHOUT(kSuite);
    // BitCount is the depth of the decoded image, which can be larger than the file name suggests:
    // pal2.bmp is expected at 4 and rgb16-231.bmp at 32. Rows with alpha use cmpRgba and are
    // expected at 32. In rejected rows the 0 and cmpRgb are there just to reach the Message field
    // by position.
    const std::vector<TExpectation> table = {
        {"q/pal1huffmsb.bmp", {}, 0, cmpRgb, kUnsupportedHuffman.c_str()},
        {"q/pal1p1.bmp", {"pal1p1.png"}, 1},
        {"q/pal2.bmp", {"pal2.png"}, 4},
        {"q/pal2color.bmp", {"pal2color.png"}, 4},
        {"q/pal4rlecut.bmp", {"pal4rlecut-0.png", "pal4rlecut.png"}, 4},
        {"q/pal4rletrns.bmp", {"pal4rletrns-0.png", "pal4rletrns.png"}, 4},
        {"q/pal8offs.bmp", {"pal8.png"}, 8},
        {"q/pal8os2-hs.bmp", {"pal8.png"}, 8},
        {"q/pal8os2-sz.bmp", {"pal8.png"}, 8},
        {"q/pal8os2sp.bmp", {"pal8.png"}, 8},
        {"q/pal8os2v2-16.bmp", {"pal8.png"}, 8},
        {"q/pal8os2v2-40sz.bmp", {"pal8.png"}, 8},
        {"q/pal8os2v2-sz.bmp", {"pal8.png"}, 8},
        {"q/pal8os2v2.bmp", {"pal8.png"}, 8},
        {"q/pal8oversizepal.bmp", {"pal8.png"}, 8},
        {"q/pal8rlecut.bmp", {"pal8rlecut-0.png", "pal8rlecut.png"}, 8},
        {"q/pal8rletrns.bmp", {"pal8rletrns-0.png", "pal8rletrns.png"}, 8},
        {"q/rgb16-231.bmp", {"rgb16-231.png"}, 32},
        {"q/rgb16-3103.bmp", {"rgb16-3103.png"}, 32},
        {"q/rgb16faketrns.bmp", {"rgb16.png"}, 16},
        {"q/rgb24jpeg.bmp", {}, 0, cmpRgb, kUnsupportedJpeg.c_str()},
        {"q/rgb24largepal.bmp", {"rgb24.png"}, 24},
        {"q/rgb24lprof.bmp", {"rgb24.png"}, 24},
        {"q/rgb24png.bmp", {}, 0, cmpRgb, kUnsupportedPng.c_str()},
        {"q/rgb24prof.bmp", {"rgb24.png"}, 24},
        {"q/rgb24prof2.bmp", {"rgb24.png"}, 24, cmpSwapRedGreen},
        {"q/rgb24rle24.bmp", {}, 0, cmpRgb, kUnsupportedRle24.c_str()},
        {"q/rgb32-111110.bmp", {"rgb24.png"}, 32, cmpRgbWithin1},
        {"q/rgb32-7187.bmp", {"rgb32-7187.png"}, 32},
        {"q/rgb32-xbgr.bmp", {"rgb24.png"}, 32},
        {"q/rgb32fakealpha.bmp", {"rgb24.png"}, 32},
        {"q/rgb32h52.bmp", {"rgb24.png"}, 32},
        {"q/rgba16-1924.bmp", {"rgba16-1924.png"}, 32, cmpRgba},
        {"q/rgba16-4444.bmp", {"rgba16-4444.png"}, 32, cmpRgba},
        {"q/rgba16-5551.bmp", {"rgba16-5551.png"}, 32, cmpRgba},
        {"q/rgba32-1.bmp", {"rgba32.png"}, 32, cmpRgba},
        {"q/rgba32-1010102.bmp", {"rgba32-1010102.png"}, 32, cmpRgba},
        {"q/rgba32-2.bmp", {"rgba32.png"}, 32, cmpRgba},
        {"q/rgba32-61754.bmp", {"rgba32-61754.png"}, 32, cmpRgba},
        {"q/rgba32-81284.bmp", {"rgba32-81284.png"}, 32, cmpRgba},
        {"q/rgba32abf.bmp", {"rgba32.png"}, 32, cmpRgba},
        {"q/rgba32h56.bmp", {"rgba32.png"}, 32, cmpRgba},
        {"q/rgba64.bmp", {}, 0, cmpRgb, kUnsupported64.c_str()},
        {"x/ba-bm.bmp", {"pal8.png"}, 8},
    };
    for (const TExpectation& e : table)
        CheckExpectation(e);
}

TEST(TBmpSuite, BadFilesAreRejectedOrDecodedWithinTheirSize) {
    SKIP_WITHOUT(kSuite);
    // What we do with each: the message we reject it with, or nothing when
    // we decode it (the damage does not touch anything we rely on).
    const std::vector<std::pair<const char*, const char*>> table = {
        {"badbitcount.bmp", messages::SBmpBadBitCount},
        {"badbitssize.bmp", nullptr},
        {"baddens1.bmp", nullptr},
        {"baddens2.bmp", nullptr},
        {"badfilesize.bmp", nullptr},
        {"badheadersize.bmp", messages::SBmpBadHeaderSize},
        {"badpalettesize.bmp", messages::SBmpBadColorTable},
        {"badplanes.bmp", messages::SBmpBadPlanes},
        {"badrle.bmp", messages::SBmpRlePastImage},
        {"badrle4.bmp", messages::SBmpRlePastImage},
        {"badrle4bis.bmp", nullptr},
        {"badrle4ter.bmp", messages::SBmpRlePastImage},
        {"badrlebis.bmp", nullptr},
        {"badrleter.bmp", messages::SBmpRlePastImage},
        {"badwidth.bmp", messages::SBmpBadDimensions},
        {"pal8badindex.bmp", nullptr},
        {"reallybig.bmp", "Image of 3000000 x 2000000 pixels (6000000000000) exceeds the pixel limit of 134217728"},
        {"rgb16-880.bmp", messages::SBmpEmptyChannel},
        {"rletopdown.bmp", messages::SBmpRleTopDown},
        {"shortfile.bmp", messages::SBmpTruncated},
    };
    // Compares the number of files with the number of rows, so an added file fails here; a renamed
    // one fails later, when its old name cannot be opened.
    std::size_t seen = 0;
    for (const auto& entry : fs::directory_iterator(kSuite + "/b"))
        seen += entry.path().extension() == ".bmp";
    EXPECT_EQ(seen, table.size()) << "a b/ file has no expectation";
    for (const auto& [file, message] : table) {
        SCOPED_TRACE(file);
        const std::vector<std::uint8_t> bytes = LoadFile(kSuite + "/b/" + file);
        try {
            const TDibImage image = DecodeBytes(bytes);
            // The streamed text is evaluated just when the check fails, and then message is not
            // null, so a null pointer is not printed.
            EXPECT_EQ(message, nullptr) << "decoded, expected: " << message;
            // Within the size the file declares: 127 x 64 for every file we decode.
            EXPECT_EQ(image.Width, 127);
            EXPECT_EQ(image.Height, 64);
            // The pixel buffer must hold exactly 64 full rows, neither cut short nor oversized by
            // the damaged header fields.
            EXPECT_EQ(image.Bits.size(), static_cast<std::size_t>(image.Stride()) * 64u);
            // An indexed image may have at most 2 to the power of BitCount entries, 256 at 8 bits.
            // The walk over all pixels fails the test if one index lies outside the table, since
            // the exception from at() is not caught below.
            if (image.BitCount <= 8) {
                EXPECT_LE(image.ColorTable.size(), std::size_t{1} << image.BitCount);
                for (std::int32_t y = 0; y < image.Height; ++y)
                    for (std::int32_t x = 0; x < image.Width; ++x)
                        (void)PixelAt(image, x, y);  // every index lies inside the table (at() checks)
            }
        } catch (const EInvalidGraphic& error) {
            // Has to be fatal: a null message must not reach the text comparison that follows. An
            // unexpected rejection therefore also ends the test for the remaining rows.
            ASSERT_NE(message, nullptr) << "rejected: " << error.Message();
            EXPECT_EQ(error.Message(), message);
        }
    }
}

TEST(TBmpSuite, IndexBeyondTheColorTableGetsBlackEntries) {
    SKIP_WITHOUT(kSuite);
    const TDibImage image = Decode(kSuite + "/b/pal8badindex.bmp");
    // Supplies the table size before growth, on the premise that both files declare equally many
    // entries.
    const TDibImage good = Decode(kSuite + "/g/pal8.bmp");
    ASSERT_EQ(image.BitCount, 8);
    // The table grows to the highest index used, never past 256, and the
    // added entries are black.
    ASSERT_GT(image.ColorTable.size(), good.ColorTable.size());
    // Visits the added entries alone; the check above guarantees there is at least one.
    for (std::size_t i = good.ColorTable.size(); i < image.ColorTable.size(); ++i)
        EXPECT_EQ(image.ColorTable[i], platform::TRGBQuad{}) << "entry " << i;
}

TEST(TBmpSuite, PillowFilesBehaveAsPillowExpects) {
    const std::string dir = kBmpRoot + "/pillow/";
    SKIP_WITHOUT(dir);
    // The suite is needed too, because some files here are compared with its references and with
    // rgb32-xbgr.bmp.
    SKIP_WITHOUT(kSuite);
    const TDibImage hopper = Decode(dir + "hopper.bmp");
    // These checks are fatal because meanDifference loops over a literal 128 x 128 and reads
    // hopper at every position.
    ASSERT_EQ(hopper.Width, 128);
    ASSERT_EQ(hopper.Height, 128);
    ASSERT_EQ(hopper.BitCount, 24);

    // Average absolute difference per channel, from 0 for equal pictures up to 255. The divisor is
    // 128 * 128 * 3 = 49152 samples.
    auto meanDifference = [&](const TDibImage& image) {
        double sum = 0;
        for (std::int32_t y = 0; y < 128; ++y)
            for (std::int32_t x = 0; x < 128; ++x) {
                const TRgba a = PixelAt(image, x, y), b = PixelAt(hopper, x, y);
                sum += std::abs(a.R - b.R) + std::abs(a.G - b.G) + std::abs(a.B - b.B);
            }
        return sum / (128.0 * 128.0 * 3.0);
    };
    // These 8-bit versions can only approximate the 24-bit picture, so they are judged by average:
    // the limit of 12.0 allows a summed difference of 589824. The size checks must come before the
    // call, which assumes 128 x 128.
    for (const char* file : {"hopper_rle8.bmp", "hopper_rle8_row_overflow.bmp"}) {
        SCOPED_TRACE(file);
        const TDibImage image = Decode(dir + file);
        ASSERT_EQ(image.Width, 128);
        ASSERT_EQ(image.Height, 128);
        EXPECT_EQ(image.BitCount, 8);
        EXPECT_LE(meanDifference(image), 12.0);
    }

    {
        const TDibImage gray = Decode(dir + "hopper_rle8_grayscale.bmp");
        const testsupport::TPngImage png = testsupport::ReadPng(dir + "bw_gradient.png");
        // Equal sizes are required first, since the loop takes its bounds from the BMP and uses
        // them on the PNG.
        ASSERT_EQ(gray.Width, png.Width);
        ASSERT_EQ(gray.Height, png.Height);
        for (std::int32_t y = 0; y < gray.Height; ++y)
            for (std::int32_t x = 0; x < gray.Width; ++x)
                ASSERT_TRUE(
                    PixelAt(gray, x, y).SameRgb(TRgba{png.Pixel(x, y)[0], png.Pixel(x, y)[1], png.Pixel(x, y)[2]}))
                    << x << "," << y;
    }

    EXPECT_THROW(Decode(dir + "l2rgb_read.bmp"), EInvalidGraphic);
    EXPECT_EQ(CompareWithPng(Decode(dir + "mmap_error.bmp"), "pal8.png", cmpRgb), "");

    // Masks are followed literally: red comes from the unused byte, green and
    // blue hold what were blue and green, alpha what was red.
    const TDibImage xbgr = Decode(kSuite + "/q/rgb32-xbgr.bmp");
    const TDibImage rgba = Decode(dir + "rgb32bf-rgba.bmp");
    ASSERT_EQ(rgba.BitCount, 32);
    // A pixel read from xbgr as red 10, green 20, blue 30 must appear here as red 0, green 30,
    // blue 20, alpha 10.
    for (std::int32_t y = 0; y < 64; ++y)
        for (std::int32_t x = 0; x < 127; ++x) {
            const TRgba want = PixelAt(xbgr, x, y), got = PixelAt(rgba, x, y);
            ASSERT_EQ(got.R, 0);
            ASSERT_EQ(got.G, want.B);
            ASSERT_EQ(got.B, want.G);
            ASSERT_EQ(got.A, want.R);
        }

    // An alpha mask whose bytes are all 0 gives alpha 0: we never guess that
    // the alpha was meant as opaque.
    const TDibImage abgr = Decode(dir + "rgb32bf-abgr.bmp");
    EXPECT_EQ(CompareWithPng(abgr, "rgb24.png", cmpRgb), "");
    // Needs its own pass because cmpRgb looks at the alpha of the reference and not at that of the
    // decoded image.
    for (std::int32_t y = 0; y < 64; ++y)
        for (std::int32_t x = 0; x < 127; ++x)
            ASSERT_EQ(PixelAt(abgr, x, y).A, 0);
}

TEST(TBmpSuite, PillowEditedSuiteFilesBehaveAsPillowExpects) {
    SKIP_WITHOUT(kSuite);
    SKIP_WITHOUT(kBmpRoot + "/pillow");
    // Takes the bytes by value and returns the edited copy. Bytes 10 to 13 of a BMP hold the
    // offset of the pixels, low byte first, so clearing the upper three makes the new offset the
    // one-byte argument.
    auto patchOffset = [](std::vector<std::uint8_t> bytes, std::uint8_t offset) {
        bytes[10] = offset;
        bytes[11] = bytes[12] = bytes[13] = 0;
        return bytes;
    };
    // Keeps the first size bytes. A size beyond the end would pad with zeros instead, so the sizes
    // used below must be smaller than their files.
    auto cut = [](std::vector<std::uint8_t> bytes, std::size_t size) {
        bytes.resize(size);
        return bytes;
    };
    // Offsets that leave out the colour table: the pixels follow the table.
    EXPECT_EQ(CompareWithPng(DecodeBytes(patchOffset(LoadFile(kSuite + "/g/pal8os2.bmp"), 26)), "pal8.png", cmpRgb),
              "");
    // 54 is the 14-byte file header plus a 40-byte info header, which is where the colour table
    // starts; the 26 above is 14 plus the 12-byte OS/2 header.
    EXPECT_EQ(CompareWithPng(DecodeBytes(patchOffset(LoadFile(kSuite + "/g/pal8.bmp"), 54)), "pal8.png", cmpRgb), "");

    // Size is the number of bytes kept. The 1078 of the first row is 14 + 40 + 256 * 4, so not one
    // byte of pixel data remains.
    const struct {
        const char* File;
        std::size_t Size;
    } cuts[] = {
        {"/pillow/hopper_rle8.bmp", 1078},      // right after the colour table
        {"/bmpsuite/q/pal8rletrns.bmp", 3670},  // inside a delta
        {"/bmpsuite/g/pal8rle.bmp", 1064},      // inside an absolute run
    };
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.File);
        EXPECT_EQ(test_support::ErrorOf<EInvalidGraphic>(
                      [&] { (void)DecodeBytes(cut(LoadFile(kBmpRoot + c.File), c.Size)); }),
                  messages::SBmpTruncated);
    }

    // An end of bitmap where the cut falls: we keep what came before it, the
    // rest stays index 0, like the suite's pal8rlecut.
    std::vector<std::uint8_t> early = cut(LoadFile(kSuite + "/g/pal8rle.bmp"), 1063);
    // Brings the length to 1064 again, with 0x01 in place of the byte at position 1063. In
    // run-length data a 1 after a 0 marks the end of the bitmap.
    early.push_back(0x01);
    // Both outcomes are accepted: an image of the declared size, or a rejection with the
    // truncation message. A rejection with another message fails.
    try {
        const TDibImage image = DecodeBytes(early);
        EXPECT_EQ(image.Width, 127);
        EXPECT_EQ(image.Height, 64);
    } catch (const EInvalidGraphic& error) {
        EXPECT_EQ(error.Message(), messages::SBmpTruncated);
    }
}

TEST(TBmpSuite, WuffsFilesMatchTheirReferences) {
    const std::string dir = kBmpRoot + "/wuffs/";
    SKIP_WITHOUT(dir);
    // These references lie beside their BMP files, so the test compares pixels itself;
    // CompareWithPng looks in the suite's reference folder.
    const struct {
        const char* Bmp;
        const char* Png;
        std::uint16_t BitCount;
    } table[] = {
        {"bricks-color.bmp", "bricks-color.png", 24},
        {"bricks-dither.bmp", "bricks-dither.png", 8},
        {"bricks-nodither.bmp", "bricks-nodither.png", 8},
        {"bricks-gray.bmp", "bricks-gray.png", 8},
        {"hat.bmp", "hat.png", 24},
        {"hippopotamus.bmp", "hippopotamus.regular.png", 24},
        {"pjw-thumbnail.bmp", "pjw-thumbnail.png", 1},
        {"hibiscus.regular.bmp", "hibiscus.regular.png", 24},
        {"hibiscus.primitive.bmp", "hibiscus.primitive.png", 32},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.Bmp);
        const TDibImage image = Decode(dir + row.Bmp);
        EXPECT_EQ(image.BitCount, row.BitCount);
        const testsupport::TPngImage png = testsupport::ReadPng(dir + row.Png);
        ASSERT_EQ(image.Width, png.Width);
        ASSERT_EQ(image.Height, png.Height);
        // Counts mismatches over the whole picture instead of stopping at the first, so a failure
        // shows how widespread the damage is. Alpha is not compared, not even for the 32-bit file.
        std::int64_t differences = 0;
        for (std::int32_t y = 0; y < image.Height; ++y)
            for (std::int32_t x = 0; x < image.Width; ++x)
                differences +=
                    !PixelAt(image, x, y).SameRgb(TRgba{png.Pixel(x, y)[0], png.Pixel(x, y)[1], png.Pixel(x, y)[2]});
        EXPECT_EQ(differences, 0);
    }
}

TEST(TBmpSuite, EveryFileLeavesTheStreamAfterWhatItRead) {
    SKIP_WITHOUT(kSuite);
    // Two copies of a file back to back read as two images.
    for (const char* file : {"g/pal8.bmp", "g/pal4rle.bmp", "g/rgb16-565.bmp", "g/pal8os2.bmp", "q/pal8offs.bmp"}) {
        SCOPED_TRACE(file);
        std::vector<std::uint8_t> bytes = LoadFile(kSuite + "/" + file);
        const std::size_t single = bytes.size();
        bytes.insert(bytes.end(), bytes.begin(), bytes.end());
        // Created after the second copy is appended, because growing the vector may move its
        // storage and would leave an earlier pointer dangling.
        platform::TReadOnlyMemoryStream stream(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        const TDibImage first = platform::ReadBmp(stream);
        // Reading must stop exactly at the end of the first copy, or the second read would not
        // start on a file header. The pixel offset stored in the second copy also has to be
        // counted from the start of that copy, not of the stream.
        EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(single));
        const TDibImage second = platform::ReadBmp(stream);
        EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(2 * single));
        EXPECT_EQ(first.Bits, second.Bits);
    }
}
