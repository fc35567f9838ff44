/*
 * Checks how a frame's colour indices become a bitmap and a one-bit transparency mask. Two
 * lower-level groups drive the row marker and the bit cursor on raw bytes; the other tests build a
 * small document and read a frame's rendering back. A rendering is made at the first request and
 * then kept, so the tests set draw flags, pixel data and progress handlers before asking for it.
 * It is either plain, keeping the frame's indices and colours, or dithered onto the colour cube,
 * and progress handlers run inside it and can stop it by throwing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <vector>

#include "DocumentTestSupport.h"
#include "color/ColorTestSupport.h"
#include "gifkit/gif/render/FrameMask.h"
#include "render/RenderSupport.h"

namespace {

using namespace gif;
using render_test::OneFrameDocument;
using render_test::RawPixels;
using render_test::Rgb;

// Documents and bitmaps are locals of the test bodies, so they are destroyed before TearDown
// compares the GDI object counts. One kept in the fixture would still be alive then and count as a
// leak.
class FrameRendering : public render_test::NoLeakedObjects {};

// Frames render dithered onto the 216-colour cube, whatever the display.
void UseWebPalette(TGIFImage& Document) {
    // Changes a copy of the document's own flags, so those not named here keep their values.
    TGIFDrawFlags flags = Document.DrawFlags();
    flags.Include(dfWebPalette);
    flags.Exclude(dfWebPaletteIfPaletted);
    Document.SetDrawFlags(flags);
}

TEST(TFrameMaskBits, RowsArePaddedTo16BitsAndTheLeftPixelIsTheTopBit) {
    // Width 17: three bytes of bits, padded to four; pixel 16 is bit 0x80 of byte 2.
    TFrameMaskBits mask(17, 2);
    EXPECT_EQ(mask.Stride(), 4);
    std::vector<std::uint8_t> row0(17, 0), row1(17, 0);
    row0[16] = 9;
    row1[0] = row1[9] = 9;
    EXPECT_TRUE(mask.MarkRow(0, row0.data(), 9));
    EXPECT_TRUE(mask.MarkRow(1, row1.data(), 9));
    EXPECT_EQ(mask.Bits(), (std::vector<std::uint8_t>{
                               0x00, 0x00, 0x80, 0x00,  // row 0: pixel 16
                               0x80, 0x40, 0x00, 0x00,  // row 1: pixels 0 and 9
                           }));
    // Row 0 holds just 0 and 9, so looking for 3 finds nothing. The result tells whether this call
    // matched a pixel, not whether the row already has bits set.
    EXPECT_FALSE(mask.MarkRow(0, row0.data(), 3));
}

// Rows of every width up to 40, with the indices that sit next to bit
// boundaries (0x00, 0x7F, 0x80, 0xFF) around each transparent index.
TEST(TFrameMaskBits, MarkRowSetsExactlyTheBitsOfTheTransparentIndex) {
    // The fixed seed gives the same pixels on each run, so a failing width and index can be
    // reproduced.
    std::mt19937 random(99);
    const std::uint8_t candidates[] = {0x00, 0x01, 0x7F, 0x80, 0x81, 0xFE, 0xFF};
    for (const std::uint8_t transparent : candidates)
        for (std::int32_t width = 1; width <= 40; ++width) {
            std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width));
            for (std::uint8_t& p : pixels)
                p = candidates[random() % std::size(candidates)];
            TFrameMaskBits mask(width, 1);
            const bool any = mask.MarkRow(0, pixels.data(), transparent);
            // Sized by the stride rather than the width, so the comparison also requires the
            // padding to stay zero: at width 17 the unused 7 bits of byte 2 and the whole of byte
            // 3.
            std::vector<std::uint8_t> expected(static_cast<std::size_t>(mask.Stride()), 0);
            // A plain bit-by-bit reference: pixel 10 goes to byte 10 / 8 = 1 with bit 0x80 >> 2 =
            // 0x20.
            for (std::int32_t x = 0; x < width; ++x)
                if (pixels[static_cast<std::size_t>(x)] == transparent)
                    expected[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            ASSERT_EQ(mask.Bits(), expected) << "width " << width << ", index " << int{transparent};
            EXPECT_EQ(any, std::count(pixels.begin(), pixels.end(), transparent) > 0);
        }
}

TEST(TMaskCursor, WalksEitherWayAcrossBytes) {
    struct Case {
        std::int32_t Width;
        std::int32_t Step;
        std::vector<std::uint8_t> Expected;  // after setting the first pixel and the 9th visited
    };
    const Case cases[] = {
        {17, 1, {0x80, 0x80, 0x00}},   // pixels 0 and 8
        {17, -1, {0x00, 0x80, 0x80}},  // pixels 16 and 8
        {16, -1, {0x01, 0x01}},        // pixels 15 and 7
        {12, -1, {0x10, 0x10}},        // pixels 11 and 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Width << " step " << c.Step);
        // These rows have no padding to 16 bits: 17 pixels take three bytes here, where a mask row
        // of that width takes four.
        std::vector<std::uint8_t> row(c.Expected.size(), 0);
        TMaskCursor cursor(row.data(), c.Width, c.Step);
        // The two pixels set are eight steps apart, so they share a bit position in neighbouring
        // bytes. From pixel 11 going left, the first is byte 1, bit 0x80 >> 3 = 0x10, and the
        // ninth visited is pixel 3, the same bit of byte 0.
        for (int i = 0; i < 9; ++i) {
            if (i == 0 || i == 8)
                cursor.Set();
            cursor.Advance();
        }
        EXPECT_EQ(row, c.Expected);
    }
}

TEST_F(FrameRendering, PlainRenderingCopiesTheIndicesUnderTheFramesColours) {
    OneFrameDocument doc(3, {0, 1, 2, 2, 1, 0}, {{255, 0, 0}, {0, 255, 0}, {1, 2, 3}});
    TBitmap* bitmap = doc.Frame->FrameBitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->PixelFormat(), pf8bit);
    EXPECT_EQ(colortest::Indices8(*bitmap), (std::vector<std::uint8_t>{0, 1, 2, 2, 1, 0}));
    const auto table = colortest::ColorTable(*bitmap);
    // The bitmap's table may be longer than the frame's three colours, so just a lower bound is
    // checked.
    ASSERT_GE(table.size(), 3u);
    EXPECT_EQ((Rgb{table[2].rgbRed, table[2].rgbGreen, table[2].rgbBlue}), (Rgb{1, 2, 3}));
    EXPECT_EQ(doc.Frame->FrameMask(), nullptr);
    EXPECT_EQ(doc.Frame->FrameBitmap(), bitmap) << "the rendering is kept";
}

TEST_F(FrameRendering, AFrameAssignedToABitmapRendersFirst) {
    OneFrameDocument doc(2, {1, 0}, {{255, 0, 0}, {0, 255, 0}});
    TBitmap copy;
    copy.Assign(doc.Frame);
    EXPECT_TRUE(doc.Frame->HasFrameBitmap());
    EXPECT_EQ(colortest::Indices8(copy), (std::vector<std::uint8_t>{1, 0}));
}

TEST_F(FrameRendering, TransparentPixelsGetMaskBitsInBothRenderings) {
    for (const bool dithered : {false, true}) {
        SCOPED_TRACE(dithered ? "dithered" : "plain");
        // Width 10: odd rows are walked right to left when dithering.
        std::vector<std::uint8_t> pixels(30, 0);
        // Width 10 puts these at both ends of rows 0 and 1 and at column 4 of row 2, so a row
        // marked in the wrong direction would still match in rows 0 and 1 but not in row 2.
        pixels[0] = pixels[9] = pixels[10] = pixels[19] = pixels[24] = 1;
        OneFrameDocument doc(10, pixels, {{0, 0, 0}, {255, 255, 255}}, 1);
        if (dithered)
            UseWebPalette(doc.Document);
        // Confirms which of the two renderings runs; otherwise both passes could test the same
        // one.
        ASSERT_EQ(doc.Document.DitherNeeded(), dithered);
        ASSERT_TRUE(doc.Frame->HasFrameMask());
        std::vector<std::vector<int>> expected(3, std::vector<int>(10, 0));
        expected[0][0] = expected[0][9] = expected[1][0] = expected[1][9] = expected[2][4] = 1;
        EXPECT_EQ(RawPixels(doc.Frame->FrameMask()), expected);
        if (dithered) {
            // Black maps to index 0 without error; the hidden white pixels
            // keep the cube's white, 215.
            const auto indices = colortest::Indices8(*doc.Frame->FrameBitmap());
            for (std::size_t i = 0; i < pixels.size(); ++i)
                EXPECT_EQ(indices[i], pixels[i] == 1 ? 215 : 0) << "pixel " << i;
        }
    }
}

// Index 1 is declared transparent but no pixel uses it. The answer comes from looking at the
// pixels, and once rendered the frame no longer counts its mask as pending.
TEST_F(FrameRendering, NoPixelOfTheTransparentIndexMeansNoMask) {
    OneFrameDocument doc(2, {0, 0}, {{0, 0, 0}, {9, 9, 9}}, 1);
    EXPECT_FALSE(doc.Frame->HasFrameMask());
    EXPECT_NE(doc.Frame->FrameBitmap(), nullptr);
    EXPECT_FALSE(doc.Frame->MaskPending());
}

TEST_F(FrameRendering, DitheringMapsExactCubeColoursToTheirCubeIndex) {
    // (51, 102, 153) is the cube's level (1, 2, 3): index 36 + 12 + 3.
    OneFrameDocument doc(2, {0, 1, 1, 0}, {{51, 102, 153}, {255, 255, 255}});
    UseWebPalette(doc.Document);
    TBitmap* bitmap = doc.Frame->FrameBitmap();
    ASSERT_NE(bitmap, nullptr);
    // White is level (5, 5, 5), so 180 + 30 + 5 = 215. Both colours are matched exactly, leaving
    // no error to spread to their neighbours.
    EXPECT_EQ(colortest::Indices8(*bitmap), (std::vector<std::uint8_t>{51, 215, 215, 51}));
    EXPECT_EQ(colortest::ColorTable(*bitmap).size(), 256u);
}

TEST_F(FrameRendering, PixelsBeyondAShortTableRenderWithoutReadingPastIt) {
    OneFrameDocument doc(2, {0, 200}, {{255, 255, 255}});
    UseWebPalette(doc.Document);
    TBitmap* bitmap = doc.Frame->FrameBitmap();
    ASSERT_NE(bitmap, nullptr);
    // Index 200 has no entry in the one-colour table and comes out as cube index 0, black.
    EXPECT_EQ(colortest::Indices8(*bitmap), (std::vector<std::uint8_t>{215, 0}));
}

TEST_F(FrameRendering, AnEmptyFrameRendersItsSizeAndPaletteAndLargeOnesStartAtOneBit) {
    struct Case {
        std::uint16_t Width, Height;
        TPixelFormat Format;
    };
    for (const Case& c : {Case{10, 10, pfDevice}, Case{1000, 501, pf1bit}}) {
        SCOPED_TRACE(c.Width);
        OneFrameDocument doc(1, {0}, {{1, 2, 3}, {4, 5, 6}});
        doc.Frame->SetFrameBounds(0, 0, c.Width, c.Height);
        doc.Frame->ReleasePixels();
        ASSERT_TRUE(doc.Frame->IsEmpty());
        EXPECT_EQ(doc.Frame->FrameBitmap(), nullptr) << "an empty frame has no rendering";
        // FrameBitmap gives null for an empty frame, so the plain renderer is called directly; the
        // caller owns the bitmap it returns.
        const std::unique_ptr<TBitmap> bitmap = doc.Frame->RenderPlain();
        EXPECT_EQ(bitmap->Width(), c.Width);
        EXPECT_EQ(bitmap->Height(), c.Height);
        EXPECT_EQ(bitmap->PixelFormat(), c.Format);
        EXPECT_NE(bitmap->GetPalette(), nullptr);
        EXPECT_EQ(doc.Frame->FrameMask(), nullptr);
    }
}

TEST_F(FrameRendering, ProgressReportsRenderingEvery32RowsAndTheEnd) {
    OneFrameDocument doc(1, std::vector<std::uint8_t>(70, 0), {{0, 0, 0}});
    gif_test::ProgressLog log;
    log.Attach(doc.Document);
    ASSERT_NE(doc.Frame->FrameBitmap(), nullptr);
    std::vector<std::pair<int, int>> seen;
    for (const auto& e : log.Entries) {
        EXPECT_EQ(e.Sender, doc.Frame);
        EXPECT_EQ(e.Message, "Rendering...");
        seen.emplace_back(e.Stage, e.Percent);
    }
    // Reports come at rows 0, 32 and 64 of 70, rounded to the nearest percent: 3200 / 70 = 45.7
    // gives 46 and 6400 / 70 = 91.4 gives 91.
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{
                        {psStarting, 0}, {psRunning, 0}, {psRunning, 46}, {psRunning, 91}, {psEnding, 100}}));
}

TEST_F(FrameRendering, AnAbortLeavesNoRenderingAndTheNextReadTriesAgain) {
    OneFrameDocument doc(4, std::vector<std::uint8_t>(8, 1), {{0, 0, 0}, {1, 1, 1}}, 1);
    bool abort = true;
    std::vector<int> ends;
    doc.Document.OnProgress = [&](platform::TObject*, platform::TProgressStage Stage, std::uint8_t Percent, bool,
                                  const platform::TRect&, const std::string&) {
        if (Stage == psEnding)
            ends.push_back(Percent);
        if (Stage == psRunning && abort)
            throw platform::EAbort("Operation aborted");
    };
    // The handler throws at the first running report. FrameBitmap absorbs EAbort and returns null,
    // after reporting the end with 0 instead of 100.
    EXPECT_EQ(doc.Frame->FrameBitmap(), nullptr);
    EXPECT_FALSE(doc.Frame->HasFrameBitmap());
    abort = false;
    EXPECT_NE(doc.Frame->FrameBitmap(), nullptr);
    EXPECT_EQ(ends, (std::vector<int>{0, 100}));
}

TEST_F(FrameRendering, OtherErrorsPassAfterTheEndIsReportedWithZero) {
    OneFrameDocument doc(4, std::vector<std::uint8_t>(8, 0), {{0, 0, 0}});
    std::vector<int> ends;
    doc.Document.OnProgress = [&](platform::TObject*, platform::TProgressStage Stage, std::uint8_t Percent, bool,
                                  const platform::TRect&, const std::string&) {
        if (Stage == psEnding)
            ends.push_back(Percent);
        if (Stage == psRunning)
            throw platform::EOutOfResources("Out of system resources");
    };
    // Unlike EAbort, this exception reaches the caller.
    EXPECT_THROW(doc.Frame->FrameBitmap(), platform::EOutOfResources);
    EXPECT_FALSE(doc.Frame->HasFrameBitmap());
    EXPECT_EQ(ends, (std::vector<int>{0}));
}

TEST_F(FrameRendering, RenderWhileLoadingRendersEachFrameAsItIsRead) {
    OneFrameDocument source(2, {0, 1}, {{0, 0, 0}, {255, 255, 255}});
    TMemoryStream stream;
    source.Document.SaveToStream(stream);
    for (const bool render : {false, true}) {
        SCOPED_TRACE(render);
        RenderWhileLoading = render;
        TGIFImage loaded;
        // Saving, and then the first pass's load, move the stream position, so each pass rewinds
        // before reading.
        stream.SetPosition(0);
        loaded.LoadFromStream(stream);
        // The switch is shared beyond this document, so it is turned off right after the load to
        // keep later tests rendering on demand. HasFrameBitmap does not render by itself, so it
        // shows what the load did.
        RenderWhileLoading = false;
        EXPECT_EQ(loaded.Frames().FrameAt(0)->HasFrameBitmap(), render);
    }
}

}  // namespace
