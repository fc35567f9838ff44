/*
 * Checks TDIBWriter, which builds a device-independent bitmap in memory and hands it to a TBitmap,
 * and TDIBReader, which gives access to a bitmap's rows in a chosen format. A writer checks format
 * and size when constructed, makes its header and pixel blocks when a row is asked for, and
 * commits them in Close or on destruction. Tests that look at the blocks therefore call RowAddress
 * first, and tests that look at the bitmap let the writer go out of scope or close it. Header
 * tests compare raw bytes, in little-endian order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "ColorTestSupport.h"
#include "gifkit/gif/base/GIFErrors.h"
#include "gifkit/gif/base/GIFException.h"
#include "gifkit/gif/color/DIB.h"
#include "gifkit/gif/base/PlatformGraphics.h"
#include "gifkit/gif/color/Palettes.h"
#include "support/ErrorOf.h"

namespace {

using namespace gif;
using colortest::Rgb;
using test_support::ErrorOf;

// The two pointers select the vector's range constructor, so this copies the block and not two
// values. It needs a block to read: call it after RowAddress and before Close.
std::vector<std::uint8_t> InfoBytes(const TDIBWriter& Writer) {
    return {Writer.InfoBlock(), Writer.InfoBlock() + Writer.InfoSize()};
}

// A row takes ((bits x width + 31) div 32) x 4 bytes: 24 bits x 5 pixels = 120, (120 + 31) div 32
// = 4, and 4 x 4 = 16.
TEST(TDIBWriter, RowStrideIsRoundedUpTo32Bits) {
    struct Case {
        TPixelFormat Format;
        std::int32_t Width;
        std::int64_t Stride;
    };
    const Case cases[] = {
        {pf8bit, 5, 8},    // 5 bytes padded to 8
        {pf8bit, 4, 4},    // already a multiple of 4
        {pf24bit, 5, 16},  // 15 bytes padded to 16
        {pf24bit, 4, 12},  // 12 bytes, no padding
        {pf8bit, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << int{c.Format} << " width " << c.Width);
        TBitmap bitmap;
        TDIBWriter writer(bitmap, c.Format, c.Width, 3, nullptr);
        EXPECT_EQ(writer.Stride(), c.Stride);
        // Stride is known from construction, but the pixel block has to be asked for before its
        // size is read.
        writer.RowAddress(0);
        EXPECT_EQ(writer.PixelBlockSize(), c.Stride * 3);
    }
}

TEST(TDIBWriter, EightBitHeaderAndColorTableFromA216EntryPalette) {
    TBitmap bitmap;
    const TPaletteHolder cube(MakeNetscapePalette());
    TDIBWriter writer(bitmap, pf8bit, 5, 3, cube.Get());
    writer.RowAddress(0);
    // 40 bytes of header and 256 entries of 4 bytes: 40 + 1024 = 1064. The table has its full
    // length although the palette holds only 216 colours, whose number goes into the last header
    // field instead.
    ASSERT_EQ(writer.InfoSize(), 1064);
    const std::vector<std::uint8_t> info = InfoBytes(writer);
    const std::vector<std::uint8_t> header = {
        0x28, 0x00, 0x00, 0x00,  // header size 40
        0x05, 0x00, 0x00, 0x00,  // width 5
        0x03, 0x00, 0x00, 0x00,  // height 3, positive: bottom-up
        0x01, 0x00,              // planes 1
        0x08, 0x00,              // 8 bits per pixel
        0x00, 0x00, 0x00, 0x00,  // BI_RGB
        0x00, 0x00, 0x00, 0x00,  // image size 0
        0x00, 0x00, 0x00, 0x00,  // horizontal resolution 0
        0x00, 0x00, 0x00, 0x00,  // vertical resolution 0
        0x00, 0x01, 0x00, 0x00,  // colours used 256
        0xD8, 0x00, 0x00, 0x00,  // important colours 216
    };
    EXPECT_EQ(std::vector<std::uint8_t>(info.begin(), info.begin() + 40), header);
    // Entry i starts at byte 40 + 4 x i, so entry 215 is bytes 900 to 903.
    auto entry = [&](int i) { return std::vector<std::uint8_t>(info.begin() + 40 + 4 * i, info.begin() + 44 + 4 * i); };
    EXPECT_EQ(entry(0), (std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0x00}));    // (0, 0, 0)
    EXPECT_EQ(entry(1), (std::vector<std::uint8_t>{0x33, 0x00, 0x00, 0x00}));    // (0, 0, 51): blue first
    EXPECT_EQ(entry(36), (std::vector<std::uint8_t>{0x00, 0x00, 0x33, 0x00}));   // (51, 0, 0): red third
    EXPECT_EQ(entry(215), (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0x00}));  // white
    for (int i = 216; i < 256; ++i)
        EXPECT_EQ(entry(i), (std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0x00})) << "entry " << i;
}

TEST(TDIBWriter, ColorTableEntriesDropThePaletteFlags) {
    TBitmap bitmap;
    // The flags are set on purpose: copied along with the colour they would land in the fourth
    // byte of an entry, which has to be zero.
    const std::vector<TPaletteEntry> entries = {{0x11, 0x22, 0x33, PC_NOCOLLAPSE}, {0xA0, 0xB0, 0xC0, PC_NOCOLLAPSE}};
    const TPaletteHolder palette(CreatePalette(entries));
    TDIBWriter writer(bitmap, pf8bit, 2, 2, palette.Get());
    writer.RowAddress(0);
    const std::vector<std::uint8_t> info = InfoBytes(writer);
    EXPECT_EQ(std::vector<std::uint8_t>(info.begin() + 36, info.begin() + 40),
              (std::vector<std::uint8_t>{0x02, 0x00, 0x00, 0x00}));  // important colours 2
    EXPECT_EQ(std::vector<std::uint8_t>(info.begin() + 40, info.begin() + 48),
              (std::vector<std::uint8_t>{0x33, 0x22, 0x11, 0x00,     // entry 0: blue, green, red, 0
                                         0xC0, 0xB0, 0xA0, 0x00}));  // entry 1
}

TEST(TDIBWriter, EightBitWithoutPaletteHasAZeroColorTable) {
    TBitmap bitmap;
    TDIBWriter writer(bitmap, pf8bit, 4, 4, nullptr);
    writer.RowAddress(0);
    const std::vector<std::uint8_t> info = InfoBytes(writer);
    EXPECT_EQ(std::vector<std::uint8_t>(info.begin() + 32, info.begin() + 40),
              (std::vector<std::uint8_t>{0x00, 0x01, 0x00, 0x00,     // colours used 256
                                         0x00, 0x00, 0x00, 0x00}));  // important colours 0
    // 256 entries x 4 bytes = 1024, all zero, as there is no palette to take colours from.
    EXPECT_EQ(std::vector<std::uint8_t>(info.begin() + 40, info.end()), std::vector<std::uint8_t>(1024, 0));
}

TEST(TDIBWriter, TwentyFourBitHeaderHasNoColorTable) {
    TBitmap bitmap;
    // A palette is passed although the format has no use for one, to show that neither the table
    // nor the two colour counts pick it up.
    const TPaletteHolder cube(MakeNetscapePalette());
    TDIBWriter writer(bitmap, pf24bit, 5, 2, cube.Get());
    writer.RowAddress(0);
    ASSERT_EQ(writer.InfoSize(), 40);
    const std::vector<std::uint8_t> header = {
        0x28, 0x00, 0x00, 0x00,  // header size 40
        0x05, 0x00, 0x00, 0x00,  // width 5
        0x02, 0x00, 0x00, 0x00,  // height 2
        0x01, 0x00,              // planes 1
        0x18, 0x00,              // 24 bits per pixel
        0x00, 0x00, 0x00, 0x00,  // BI_RGB
        0x00, 0x00, 0x00, 0x00,  // image size 0
        0x00, 0x00, 0x00, 0x00,  // resolutions 0
        0x00, 0x00, 0x00, 0x00,  //
        0x00, 0x00, 0x00, 0x00,  // colours used 0
        0x00, 0x00, 0x00, 0x00,  // important colours 0
    };
    EXPECT_EQ(InfoBytes(writer), header);
}

TEST(TDIBWriter, RowZeroIsStoredLastAndRowsOutsideRaise) {
    TBitmap bitmap;
    TDIBWriter writer(bitmap, pf8bit, 5, 10, nullptr);
    std::uint8_t* top = writer.RowAddress(0);
    // Width 5 is padded to a stride of 8, so row 0 of 10 starts at byte 72. A DIB with positive
    // height stores its rows from the bottom up.
    EXPECT_EQ(top - writer.PixelBlock(), 9 * 8) << "row 0 at offset 9 x stride";
    EXPECT_EQ(writer.RowAddress(9), writer.PixelBlock()) << "the bottom row is stored first";
    // 10 is the first row past the end, so an off-by-one in the upper limit shows, and -1 tests
    // the lower one.
    for (const std::int32_t row : {10, -1, 1000}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(ErrorOf<EInvalidGraphicOperation>([&] { writer.RowAddress(row); }), errors::SScanLineOutOfRange);
    }
}

TEST(TDIBWriter, RefusesOtherFormatsAndEmptySizes) {
    TBitmap bitmap;
    for (const TPixelFormat format : {pf1bit, pf4bit, platform::pf15bit, platform::pf32bit, pfDevice}) {
        SCOPED_TRACE(int{format});
        // No row is asked for in these lambdas: the constructor itself has to refuse.
        EXPECT_EQ(ErrorOf<GIFException>([&] { TDIBWriter writer(bitmap, format, 4, 4, nullptr); }),
                  errors::SUnsupportedPixelFormat);
    }
    // Each dimension is zero on its own and then both together, so a check of only one of them
    // would fail.
    for (const auto& [width, height] : {std::pair{0, 4}, std::pair{4, 0}, std::pair{0, 0}}) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        // Structured bindings are copied in: not every compiler captures them.
        EXPECT_EQ(ErrorOf<GIFException>([&, width = width, height = height] {
                      TDIBWriter writer(bitmap, pf8bit, width, height, nullptr);
                  }),
                  errors::SInvalidImageDimensions);
    }
}

TEST(TDIBWriter, RowsThatCannotBeHadRaiseOutOfMemoryAndLeaveNoBlocks) {
    // The bitmap starts with a known pixel, so that a partial commit after the failure would be
    // visible.
    auto bitmap = colortest::MakeBitmap24(1, {{1, 2, 3}});
    {
        // 300000 bytes a row x 100000 rows: beyond any BMP's 32-bit sizes.
        TDIBWriter writer(*bitmap, pf24bit, 100000, 100000, nullptr);
        // 300000 x 100000 is 30,000,000,000 bytes, while 32 bits reach only 4,294,967,295. The
        // constructor accepts the size, and the error comes when the memory is needed.
        EXPECT_EQ(ErrorOf<EOutOfMemory>([&] { writer.RowAddress(0); }), errors::SDIBAllocationFailed);
        // The header block must go as well as the pixel block: a header without pixels would leave
        // the destructor something to commit.
        EXPECT_EQ(writer.InfoBlock(), nullptr);
        EXPECT_EQ(writer.PixelBlock(), nullptr);
    }
    EXPECT_EQ(colortest::Pixels24(*bitmap), (std::vector<Rgb>{{1, 2, 3}})) << "nothing was committed";
}

TEST(TDIBWriter, DestructionCommitsTheRowsTopRowFirst) {
    TBitmap bitmap;
    const std::vector<TPaletteEntry> entries = {{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}};
    const TPaletteHolder palette(CreatePalette(entries));
    {
        TDIBWriter writer(bitmap, pf8bit, 3, 2, palette.Get());
        // The rows differ, so a result stored upside down could not pass.
        const std::uint8_t top[] = {0, 1, 2}, bottom[] = {2, 2, 1};
        // Only the three pixels are copied; the fourth byte of the row is padding up to the
        // stride.
        std::memcpy(writer.RowAddress(0), top, 3);
        std::memcpy(writer.RowAddress(1), bottom, 3);
        // Reading the bitmap while its writer is alive shows the old contents, so the checks below
        // stand outside the block.
        EXPECT_TRUE(bitmap.Empty()) << "nothing reaches the bitmap before the writer goes";
    }
    ASSERT_EQ(bitmap.PixelFormat(), pf8bit);
    ASSERT_EQ(bitmap.Width(), 3);
    ASSERT_EQ(bitmap.Height(), 2);
    EXPECT_EQ(colortest::Indices8(bitmap), (std::vector<std::uint8_t>{0, 1, 2, 2, 2, 1}));
    const auto table = colortest::ColorTable(bitmap);
    ASSERT_EQ(table.size(), 256u) << "colours used 256";
    // The palette gives red 10, green 20, blue 30, and the table holds the same colour with blue
    // first.
    EXPECT_EQ(table[0], (TRGBQuad{30, 20, 10, 0}));
    EXPECT_EQ(table[2], (TRGBQuad{90, 80, 70, 0}));
    EXPECT_EQ(table[3], (TRGBQuad{0, 0, 0, 0}));
}

TEST(TDIBWriter, TwentyFourBitRowsAreBlueGreenRed) {
    TBitmap bitmap;
    {
        TDIBWriter writer(bitmap, pf24bit, 2, 1, nullptr);
        // The first pixel's bytes 1, 2, 3 are blue, green and red, which Pixels24 answers as red
        // 3, green 2, blue 1.
        const std::uint8_t row[] = {0x01, 0x02, 0x03, 0xFD, 0xFE, 0xFF};
        std::memcpy(writer.RowAddress(0), row, sizeof row);
    }
    ASSERT_EQ(bitmap.PixelFormat(), platform::pf24bit);
    EXPECT_EQ(colortest::Pixels24(bitmap), (std::vector<Rgb>{{3, 2, 1}, {255, 254, 253}}));
}

TEST(TDIBWriter, NeverAskedForARowLeavesTheBitmapUntouched) {
    auto bitmap = colortest::MakeBitmap24(2, {{1, 2, 3}, {4, 5, 6}});
    { TDIBWriter writer(*bitmap, pf8bit, 7, 7, nullptr); }
    // A writer of another format and size came and went above without a call to RowAddress, so
    // there was nothing to commit.
    EXPECT_EQ(bitmap->PixelFormat(), platform::pf24bit);
    EXPECT_EQ(colortest::Pixels24(*bitmap), (std::vector<Rgb>{{1, 2, 3}, {4, 5, 6}}));
}

// The commit happens in the destructor while the stack unwinds. An exception that escaped from it
// at that moment would end the program.
TEST(TDIBWriter, CommitsWhileAnErrorPassesThrough) {
    TBitmap bitmap;
    try {
        TDIBWriter writer(bitmap, pf8bit, 2, 1, nullptr);
        // Only the second pixel is written; the first reads as 0 because the rows start cleared.
        writer.RowAddress(0)[1] = 7;
        throw std::runtime_error("on its way out");
    } catch (const std::runtime_error&) {
    }
    ASSERT_EQ(bitmap.PixelFormat(), pf8bit);
    EXPECT_EQ(colortest::Indices8(bitmap), (std::vector<std::uint8_t>{0, 7}));
}

TEST(TDIBWriter, RowsNeverWrittenAreZero) {
    // Twice the same size: the second writer may get the first one's memory.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        TBitmap bitmap;
        {
            TDIBWriter writer(bitmap, pf8bit, 4, 3, nullptr);
            // Round 0 fills all three rows with 0xAB. Round 1 writes only the middle one, so
            // leftovers in reused memory would show up as 0xAB in the outer rows.
            std::memset(writer.RowAddress(1), round == 0 ? 0xAB : 0x01, 4);
            if (round == 0) {
                std::memset(writer.RowAddress(0), 0xAB, 4);
                std::memset(writer.RowAddress(2), 0xAB, 4);
            }
        }
        // b is the value expected in the outer rows and m the one in the middle row.
        const std::uint8_t b = round == 0 ? 0xAB : 0x00, m = round == 0 ? 0xAB : 0x01;
        EXPECT_EQ(colortest::Indices8(bitmap), (std::vector<std::uint8_t>{b, b, b, b, m, m, m, m, b, b, b, b}));
    }
}

TEST(TDIBWriter, CloseCommitsAndFreesTheBlocks) {
    TBitmap bitmap;
    TDIBWriter writer(bitmap, pf8bit, 1, 1, nullptr);
    writer.RowAddress(0)[0] = 9;
    writer.Close();
    EXPECT_EQ(writer.PixelBlock(), nullptr);
    EXPECT_EQ(writer.InfoBlock(), nullptr);
    // The writer is still in scope here, so the pixel can only have arrived through Close.
    EXPECT_EQ(colortest::Indices8(bitmap), (std::vector<std::uint8_t>{9}));
}

TEST(TDIBReader, ConvertsTheBitmapInPlace) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    const std::vector<TPaletteEntry> entries = {{200, 100, 50, 0}, {1, 2, 3, 0}};
    bitmap.SetPalette(CreatePalette(entries));
    bitmap.SetSize(2, 1);
    // The two pixels use different entries, so the row read below also shows that pixels keep
    // their order.
    static_cast<std::uint8_t*>(bitmap.ScanLine(0))[0] = 0;
    static_cast<std::uint8_t*>(bitmap.ScanLine(0))[1] = 1;
    {
        TDIBReader reader(bitmap, platform::pf24bit);
        // The format is in force as soon as the reader exists, and the rows are already converted.
        EXPECT_EQ(reader.RowFormat(), platform::pf24bit);
        const std::uint8_t* row = reader.RowAddress(0);
        EXPECT_EQ(std::vector<std::uint8_t>(row, row + 6),
                  (std::vector<std::uint8_t>{50, 100, 200, 3, 2, 1}));  // blue, green, red per pixel
        // The bitmap has a single row, so row 1 is the first one outside.
        EXPECT_THROW(reader.RowAddress(1), EInvalidGraphicOperation);
    }
    // The reader does not restore the 8-bit format when it goes, so a caller that needs the old
    // pixels has to copy them first.
    EXPECT_EQ(bitmap.PixelFormat(), platform::pf24bit) << "the bitmap keeps the reader's format";
}

}  // namespace
