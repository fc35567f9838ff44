/*
 * Exercises a frame inside its document: bounds and pixels, the packed descriptor, extensions,
 * palettes, reading, writing and copying. Each test builds its own TGIFImage and gets frames from
 * AddFrame, so no document is shared between tests. Errors are compared as the messages GIFErrorOf
 * returns, while problems that let the work go on are collected in a WarningLog, attached before
 * bounds are set or data is read. Reading tests put hand-built bytes into a stream with Fill and
 * then call LoadFromStream; results for writing come from PrepareDescriptor or SaveToStream.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "DocumentTestSupport.h"
#include "gifkit/gif/GIFImage.h"

namespace {

using namespace gif;
using gif_test::AddFrame;
using gif_test::Bytes;
using gif_test::BytesOf;
using gif_test::Fill;
using gif_test::GIFErrorOf;
using gif_test::WarningLog;
using platform::clBlue;
using platform::clGreen;
using platform::clRed;

TEST(TGIFSubImage, NewFrameIsEmptyWithASeparatorAndNineZeroBytes) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    EXPECT_TRUE(frame.IsEmpty());
    // The descriptor is compared as its ten file bytes: the separator, then left, top, width and
    // height at two bytes each, then the packed fields.
    const std::array<std::uint8_t, 10> expected{0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(frame.Descriptor(), expected);
    EXPECT_TRUE(frame.MaskPending());
    EXPECT_FALSE(frame.IsTransparent());
    EXPECT_EQ(frame.ControlExtension(), nullptr);
}

TEST(TGIFSubImage, PixelAccessChecksCoordinatesThenArea) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    // The row is checked before the area. With height 0 there is no row 0, so the coordinates are
    // at fault; at 0 x 5 row 0 exists, and only then is the missing area reported.
    EXPECT_EQ(GIFErrorOf([&] { frame.RowAt(0); }), errors::SBadPixelCoordinates);  // height 0
    frame.SetFrameBounds(0, 0, 0, 5);
    EXPECT_EQ(GIFErrorOf([&] { frame.RowAt(0); }), errors::SEmptyImage);  // width 0
    frame.SetFrameBounds(0, 0, 3, 2);
    // This is the last pixel of a 3 x 2 frame. PixelAt takes the column first, so it is (2, 1)
    // there; (1, 2) would lie below the last row.
    frame.RowAt(1)[2] = 7;
    EXPECT_EQ(frame.PixelAt(2, 1), 7);
    // The refused values lie just outside the range: column 3 and row 2 are one past the end, and
    // -1 is one before the start.
    EXPECT_EQ(GIFErrorOf([&] { frame.PixelAt(3, 0); }), errors::SBadPixelCoordinates);
    EXPECT_EQ(GIFErrorOf([&] { frame.PixelAt(-1, 0); }), errors::SBadPixelCoordinates);
    EXPECT_EQ(GIFErrorOf([&] { frame.RowAt(2); }), errors::SBadPixelCoordinates);
    EXPECT_EQ(GIFErrorOf([&] { frame.RowAt(-1); }), errors::SBadPixelCoordinates);
}

TEST(TGIFSubImage, NewSizeReplacesPixelsWithZerosButMovingKeepsThem) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    frame.SetFrameBounds(0, 0, 4, 4);
    frame.RowAt(0)[0] = 9;
    // A move changes neither width nor height, so the pixel buffer must stay as it is.
    frame.SetImageLeft(2);
    frame.SetImageTop(1);
    EXPECT_EQ(frame.PixelAt(0, 0), 9);
    frame.SetImageWidth(5);
    // One byte per pixel: 5 x 4 gives 20, and 5 x 3 below gives 15.
    EXPECT_EQ(frame.PixelDataSize(), 20);
    EXPECT_EQ(frame.PixelAt(0, 0), 0);
    // The pixel is set again because the new width has zeroed it; without this the check after the
    // height change would pass on the old zero.
    frame.RowAt(0)[0] = 9;
    frame.SetImageHeight(3);
    EXPECT_EQ(frame.PixelDataSize(), 15);
    EXPECT_EQ(frame.PixelAt(0, 0), 0);
}

TEST(TGIFSubImage, LogicalScreenGrowsSilentlyForTheFirstFrameAndWithWarningsLater) {
    TGIFImage document;
    WarningLog log;
    // The log is attached before the first frame gets its bounds, so its being empty afterwards
    // shows that the growth from nothing to 100 x 100 raised no warning.
    log.Attach(document);
    AddFrame(document).SetFrameBounds(0, 0, 100, 100);
    EXPECT_TRUE(log.Entries.empty());
    EXPECT_EQ(document.Width(), 100);
    EXPECT_EQ(document.Height(), 100);

    TGIFSubImage& second = AddFrame(document);
    // The right edge is 60 + 50 = 110, past the screen width of 100, while the bottom edge of 100
    // just fits. So the width alone grows, and one overrun gives two warnings, in this order.
    second.SetFrameBounds(60, 0, 50, 100);
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{errors::SImageWidthTooSmall, errors::SImageExceedsScreen}));
    EXPECT_EQ(log.Entries[0].Sender, &second);
    EXPECT_EQ(document.Width(), 110);
    EXPECT_EQ(document.Height(), 100);

    // Emptied so that the next comparison sees the third frame's warnings alone.
    log.Entries.clear();
    // Now the height is the side that overruns: 90 + 20 = 110, while the right edge at 10 is well
    // inside.
    AddFrame(document).SetFrameBounds(0, 90, 10, 20);
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{errors::SImageHeightTooSmall, errors::SImageExceedsScreen}));
    EXPECT_EQ(document.Height(), 110);
}

TEST(TGIFSubImage, ScreenStopsGrowingAtTheLargestSizeTheDescriptorHolds) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    // The right edge would be 65000 + 1000 = 66000, but the screen size is stored in 16 bits, so
    // the width stops at 65535.
    frame.SetFrameBounds(65000, 0, 1000, 1);
    EXPECT_EQ(document.Width(), 65535);
    // Even the largest width the field can hold is short of the frame's edge at 66000, so setting
    // it by hand is refused.
    EXPECT_EQ(GIFErrorOf([&] { document.SetWidth(65535); }), errors::SImageWidthTooSmall);
    // The frame shrinks to one pixel so that it no longer stands in the way; 70000 is then refused
    // for not fitting the field.
    frame.SetFrameBounds(0, 0, 1, 1);
    EXPECT_EQ(GIFErrorOf([&] { document.SetWidth(70000); }), errors::SInvalidImageDimensions);
}

TEST(TGIFSubImage, LargestFrameIsRefusedNotGivenAWrongSize) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    // The product needs more than 31 bits: taken as a signed 32-bit number, 4294836225 would
    // become -131071 and pass under the limit of 134217728.
    EXPECT_EQ(GIFErrorOf([&] { frame.SetFrameBounds(0, 0, 65535, 65535); }),
              "Image of 65535 x 65535 pixels (4294836225) exceeds the pixel limit of 134217728");
    // The refusal must come before a buffer is made, so the frame still holds no pixels.
    EXPECT_EQ(frame.PixelData(), nullptr);
    EXPECT_EQ(frame.PixelDataSize(), 0);
}

TEST(TGIFSubImage, PrepareDescriptorWritesTableFieldsAndKeepsInterlaceOnlyWithoutALocalTable) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    // Five colours need three bits, so the table counts as 8 entries and the size field holds 3 -
    // 1 = 2. With the table bit 0x80 that makes 0x82.
    for (int i = 0; i < 5; ++i)
        frame.LocalColorTable().AppendColor(RGB(i, 0, 0));
    frame.SetInterlaced(true);
    frame.PrepareDescriptor();
    EXPECT_EQ(frame.PackedFields(), 0x82);  // table, unsorted, 8 entries; interlace dropped

    TGIFSubImage& plain = AddFrame(document);
    plain.SetInterlaced(true);
    plain.PrepareDescriptor();
    // Without a local table the interlace bit, 0x40, is the one bit set.
    EXPECT_EQ(plain.PackedFields(), 0x40);
}

TEST(TGIFSubImage, SortedLocalTableSetsTheSortFlagAndNeeds89a) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    frame.SetFrameBounds(0, 0, 2, 1);
    for (int i = 0; i < 5; ++i)
        frame.LocalColorTable().AppendColor(RGB(i, 0, 0));
    // Both pixels use entry 4, so optimizing can drop the four unused entries and leave one.
    frame.RowAt(0)[0] = 4;
    frame.RowAt(0)[1] = 4;
    // An unsorted local table alone is still plain 87a; the version rises below once the table has
    // been sorted.
    EXPECT_EQ(frame.RequiredVersion(), gv87a);
    ASSERT_TRUE(frame.LocalColorTable().OptimizeEntries());
    frame.PrepareDescriptor();
    // 0xA0 is the table bit 0x80 plus the sort bit 0x20.
    EXPECT_EQ(frame.PackedFields(), 0xA0);  // one entry left: size code 0
    EXPECT_EQ(frame.RequiredVersion(), gv89a);
}

TEST(TGIFSubImage, AnyExtensionMakesTheFrameNeed89a) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    EXPECT_EQ(frame.RequiredVersion(), gv87a);
    // Append takes over the extension. It holds no text, yet its presence is enough to raise the
    // version.
    frame.FrameExtensions().Append(std::make_unique<TGIFCommentExtension>(&frame));
    EXPECT_EQ(frame.RequiredVersion(), gv89a);
}

TEST(TGIFSubImage, EmptyFrameWritesOnlyItsExtensions) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    frame.SetFrameBounds(0, 0, 0, 5);
    frame.FrameExtensions().Append(std::make_unique<TGIFCommentExtension>(&frame));
    TMemoryStream stream;
    frame.SaveToStream(stream);
    // Introducer, comment label and the terminator of an empty text. Width 0 makes the frame empty
    // despite its height of 5, so neither a descriptor nor image data follows.
    EXPECT_EQ(BytesOf(stream), (Bytes{0x21, 0xFE, 0x00}));
}

TEST(TGIFSubImage, ReadingStopsAfterTheExtensionsAtATrailerOrAZero) {
    for (std::uint8_t next : {std::uint8_t{0x3B}, std::uint8_t{0x00}}) {
        SCOPED_TRACE(static_cast<int>(next));
        TGIFImage document;
        TGIFSubImage& frame = AddFrame(document);
        TMemoryStream stream;
        Fill(stream, {0x21, 0xFE, 0x01, 'a', 0x00, next});
        frame.LoadFromStream(stream);
        EXPECT_EQ(frame.FrameExtensions().ItemCount(), 1);
        EXPECT_TRUE(frame.IsEmpty());
        // The extension takes five bytes. The sixth, which ends the reading, is left in the stream
        // for the caller to read.
        EXPECT_EQ(stream.Position(), 5);
    }
}

TEST(TGIFSubImage, ShortDescriptorIsPrematureEndOfData) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    TMemoryStream stream;
    // Six bytes stand where a whole descriptor, separator included, needs ten.
    Fill(stream, {0x2C, 0, 0, 0, 0, 1});
    EXPECT_EQ(GIFErrorOf([&] { frame.LoadFromStream(stream); }), errors::SPrematureEOF);
}

// Image data that stops before the frame is full leaves the rest at the
// fill, and says so, however it stops: with an early end code, at a
// terminator with no end code, or where the stream itself ends.
TEST(TGIFSubImage, ImageDataEndingBeforeTheFrameIsFullWarns) {
    struct Case {
        const char* Name;
        Bytes Data;
        std::vector<std::string> Expected;
    };
    // An empty Expected marks the case that fills the frame. Its codes 1 6 7 8 9 1 stand for runs
    // of 1, 2, 3, 4, 5 and 1 pixels, together 16.
    const Case cases[] = {
        {"end code after one pixel",
         {0x02, 0x02, 0x4C, 0x01, 0x00},  // code size 2; 4 (clear) 1 5 (end), 3 bits each; terminator
         {"Image data ends after 1 of 16 pixels"}},
        {"end of stream after one pixel",
         {0x02, 0x01, 0x0C},  // code size 2; 4 (clear) 1; no end code, no terminator
         {"Image data ends after 1 of 16 pixels"}},
        {"no image data", {}, {"Image data ends after 0 of 16 pixels"}},
        {"a full frame",
         {0x02, 0x04, 0x8C, 0x8F, 0x19, 0x05, 0x00},  // 4 (clear) 1 6 7 at 3 bits, 8 9 1 5 (end) at 4: sixteen 1s
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage document;
        WarningLog log;
        log.Attach(document);
        TGIFSubImage& frame = AddFrame(document);
        TMemoryStream stream;
        Bytes file = {0x2C, 0, 0, 0, 0, 4, 0, 4, 0, 0};  // a 4 x 4 frame at (0, 0), no local table
        file.insert(file.end(), c.Data.begin(), c.Data.end());
        Fill(stream, file);
        frame.LoadFromStream(stream);
        EXPECT_EQ(log.Messages(), c.Expected);
        // The comparison above does not stop the test when it fails, so the log is checked for an
        // entry before the first one is read.
        if (!c.Expected.empty() && !log.Entries.empty()) {
            EXPECT_EQ(log.Entries[0].Sender, &frame);
        }
        // (1, 0) is the second pixel, the first one that the one-pixel cases do not reach.
        EXPECT_EQ(frame.PixelAt(1, 0), c.Expected.empty() ? 1 : 0);  // decoded, or the fill
    }
}

// A frame read again gets a new buffer, which may well be the one its old
// pixels were freed from: the pixels its data does not reach show the fill,
// never what was there before.
TEST(TGIFSubImage, ShortDataOverAFreedFrameLeavesTheFill) {
    struct Case {
        const char* Name;
        Bytes Control;
        std::uint8_t Fill;
    };
    // The expected fill is the transparent index when the control extension sets its flag, and 0
    // when there is no such extension.
    const Case cases[] = {
        {"no transparent colour", {}, 0},
        {"transparent index 3",
         {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x03, 0x00},  // control: transparent flag, delay 0, index 3
         3},
    };
    constexpr std::int32_t kSide = 24;
    constexpr std::int32_t kPixels = kSide * kSide;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage document;
        TGIFSubImage& frame = AddFrame(document);
        Bytes file = c.Control;
        const Bytes image = {
            0x2C, 0,    0,    0,    0,   kSide, 0, kSide, 0, 0,  // a 24 x 24 frame at (0, 0), no local table
            0x02, 0x02, 0x4C, 0x01, 0x00};  // code size 2; 4 (clear) 1 5 (end), 3 bits each; terminator
        file.insert(file.end(), image.begin(), image.end());
        // Read once, its pixels then overwritten, and read again.
        for (const bool again : {false, true}) {
            TMemoryStream stream;
            Fill(stream, file);
            frame.LoadFromStream(stream);
            // An assertion that stops the test, because the lines below reach kPixels = 576 bytes
            // through the raw pointer.
            ASSERT_EQ(frame.PixelDataSize(), kPixels);
            // 7 is neither the decoded value 1 nor an expected fill of 0 or 3, so old pixels that
            // survived the second read would show in the count.
            if (!again)
                std::fill(frame.PixelData(), frame.PixelData() + kPixels, std::uint8_t{7});
        }
        EXPECT_EQ(frame.PixelData()[0], 1);
        EXPECT_EQ(std::count(frame.PixelData() + 1, frame.PixelData() + kPixels, c.Fill), kPixels - 1);
    }
}

TEST(TGIFSubImage, ClearFrameKeepsTheCachedPalette) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    frame.LocalColorTable().AppendColor(clWhite);
    frame.SetFrameBounds(0, 0, 2, 2);
    HPALETTE palette = frame.FramePalette();
    ASSERT_NE(palette, nullptr);
    frame.ClearFrame();
    // The table is emptied, yet the same handle comes back, unlike after an append to the table,
    // which drops the cached palette.
    EXPECT_EQ(frame.FramePalette(), palette);
    EXPECT_EQ(frame.LocalColorTable().EntryCount(), 0);
    EXPECT_EQ(frame.ImageWidth(), 0);
}

TEST(TGIFSubImage, SettingTheHeldPaletteKeepsItAndANewOneReplacesIt) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    frame.LocalColorTable().AppendColor(clWhite);
    HPALETTE palette = frame.FramePalette();
    // Setting the handle the frame already holds must not delete it first; the object type would
    // then be 0 instead of OBJ_PAL.
    frame.SetFramePalette(palette);
    EXPECT_EQ(platform::GetObjectType(platform::AsObject(palette)), platform::OBJ_PAL);
    frame.LocalColorTable().AppendColor(clBlack);  // the table changed: the cached palette goes
    EXPECT_EQ(platform::GetObjectType(platform::AsObject(palette)), 0u);
    EXPECT_NE(frame.FramePalette(), nullptr);
}

TEST(TGIFSubImage, EffectiveColorTablePrefersANonEmptyLocalThenANonEmptyGlobalTable) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    // With both tables empty the local one is the answer. Addresses are compared, so the result
    // must be the table itself and not a copy.
    EXPECT_EQ(&frame.EffectiveColorTable(), &frame.LocalColorTable());
    document.GlobalColorTable().AppendColor(clWhite);
    EXPECT_EQ(&frame.EffectiveColorTable(), &document.GlobalColorTable());
    frame.LocalColorTable().AppendColor(clBlack);
    EXPECT_EQ(&frame.EffectiveColorTable(), &frame.LocalColorTable());
}

TEST(TGIFSubImage, CopyIsDeepAndTakesTheDescriptorAsItStands) {
    TGIFImage document;
    TGIFSubImage& source = AddFrame(document);
    source.SetFrameBounds(3, 4, 2, 2);
    source.SetInterlaced(true);
    source.RowAt(1)[1] = 5;
    source.LocalColorTable().AppendColor(clRed);
    auto control = std::make_unique<TGIFGraphicControlExtension>(&source);
    control->SetTransparentColorFlag(true);
    source.FrameExtensions().Append(std::move(control));

    TGIFImage other;
    // The copy belongs to another document, so anything still tied to the source or its document
    // would show.
    auto copy = std::make_unique<TGIFSubImage>(&other);
    copy->Assign(&source);
    EXPECT_EQ(copy->Descriptor(), source.Descriptor());
    EXPECT_EQ(copy->PixelAt(1, 1), 5);
    EXPECT_NE(copy->PixelData(), source.PixelData());
    EXPECT_EQ(copy->LocalColorTable().EntryCount(), 1);
    ASSERT_EQ(copy->FrameExtensions().ItemCount(), 1);
    EXPECT_NE(copy->FrameExtensions().ExtensionAt(0), source.FrameExtensions().ExtensionAt(0));
    // The control extension must be the copy's own object; a pointer to the source's would dangle
    // once the source is gone.
    EXPECT_EQ(copy->ControlExtension(), copy->FrameExtensions().ExtensionAt(0));
    EXPECT_TRUE(copy->IsTransparent());
    EXPECT_EQ(other.Width(), 0);  // the descriptor is copied, not set through the bounds

    // Assign clears its target, so without a check for itself the frame would wipe the very data
    // it is to copy.
    copy->Assign(copy.get());  // itself: nothing
    EXPECT_EQ(copy->PixelAt(1, 1), 5);
    TGIFSubImage empty(&other);
    copy->Assign(&empty);  // an empty frame: cleared, no extensions copied
    EXPECT_TRUE(copy->IsEmpty());
    EXPECT_EQ(copy->FrameExtensions().ItemCount(), 0);
    // Filled again first, so that assigning null has something to clear.
    copy->Assign(&source);
    copy->Assign(nullptr);
    EXPECT_TRUE(copy->IsEmpty());
}

}  // namespace
