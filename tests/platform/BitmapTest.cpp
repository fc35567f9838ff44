/*
 * Pins down how TBitmap stores, converts, draws, copies, resizes and streams its pixels. Several
 * tests start from Strip, which makes a one-row 24-bit bitmap, then change it and read it back
 * either as colours through Canvas().Pixels or as stored bytes through ScanLine and BitmapImage.
 * Asking for a scan line can itself change the bitmap, since a device bitmap becomes a DIB. The
 * tests share no state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gifkit/platform/Bitmap.h"
#include "gifkit/platform/Icon.h"
#include "support/ErrorOf.h"

namespace {

using namespace platform;
using test_support::ErrorOf;

// A 24-bit bitmap whose pixels are the given colours, left to right.
std::unique_ptr<TBitmap> Strip(const std::vector<COLORREF>& colours) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(static_cast<std::int32_t>(colours.size()), 1);
    auto* row = static_cast<std::uint8_t*>(bitmap->ScanLine(0));
    for (std::size_t i = 0; i < colours.size(); ++i) {
        // Bytes are stored blue, green, red, so RGB(1, 2, 3) becomes 3, 2, 1. With a single row no
        // padding has to be stepped over.
        row[3 * i] = GetBValue(colours[i]);
        row[3 * i + 1] = GetGValue(colours[i]);
        row[3 * i + 2] = GetRValue(colours[i]);
    }
    return bitmap;
}

TEST(TBitmap, NewBitmapIsADeviceBitmapFilledWhite) {
    TBitmap bitmap;
    EXPECT_TRUE(bitmap.Empty());
    bitmap.SetWidth(3);
    EXPECT_TRUE(bitmap.Empty()) << "no height yet";
    bitmap.SetHeight(2);
    EXPECT_FALSE(bitmap.Empty());
    // No format was ever asked for, so sizing alone yields a device-dependent bitmap.
    EXPECT_EQ(bitmap.PixelFormat(), pfDevice);
    EXPECT_EQ(bitmap.HandleType(), bmDDB);
    EXPECT_EQ(bitmap.Canvas().Pixels(2, 1), 0xFFFFFFu);
    EXPECT_EQ(bitmap.Canvas().ClipRect(), Rect(0, 0, 3, 2));
}

TEST(TBitmap, FormatSetBeforeSizingShapesTheImage) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf1bit);
    bitmap.SetSize(1000, 1000);
    EXPECT_EQ(bitmap.PixelFormat(), pf1bit);
    EXPECT_EQ(bitmap.HandleType(), bmDIB);
    // 1000 pixels need 125 bytes, which is rounded up to a multiple of four: 128 bytes for each of
    // the 1000 rows.
    EXPECT_EQ(BitmapImage(bitmap.Handle())->Bits.size(), 128u * 1000) << "one bit a pixel";
}

TEST(TBitmap, PixelFormatConvertsInPlace) {
    // 47 and 48 straddle a five-bit step: 47 >> 3 = 5 widens to 40 + 1 = 41, and 48 >> 3 = 6
    // widens to 48 + 1 = 49. Green in the 16-bit format keeps six bits, so there 48 stays 48 and
    // 128 becomes 130 instead of 132.
    const COLORREF colours[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(47, 48, 255), RGB(255, 128, 7), RGB(128, 128, 128)};
    struct Case {
        TPixelFormat format;
        COLORREF expected[5];
    };
    // Worked distances: in the halftone row 128 is 25 from 153 but 26 from 102, hence 153. In the
    // black and white row (255, 128, 7) has squared distance 81458 to black and 77633 to white,
    // hence white.
    const Case cases[] = {
        {pf32bit, {RGB(255, 0, 0), RGB(0, 255, 0), RGB(47, 48, 255), RGB(255, 128, 7), RGB(128, 128, 128)}},
        // Five bits a channel, widened again by replicating the high bits.
        {pf15bit, {RGB(255, 0, 0), RGB(0, 255, 0), RGB(41, 49, 255), RGB(255, 132, 0), RGB(132, 132, 132)}},
        {pf16bit, {RGB(255, 0, 0), RGB(0, 255, 0), RGB(41, 48, 255), RGB(255, 130, 0), RGB(132, 130, 132)}},
        // No own palette: the halftone palette's nearest entries.
        {pf8bit, {RGB(255, 0, 0), RGB(0, 255, 0), RGB(51, 51, 255), RGB(255, 153, 0), RGB(128, 128, 128)}},
        // The 16-colour system palette; (255, 128, 7) is as far from olive as
        // from yellow, and olive comes first.
        {pf4bit, {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(128, 128, 0), RGB(128, 128, 128)}},
        // Black and white, by least squared distance.
        {pf1bit, {RGB(0, 0, 0), RGB(0, 0, 0), RGB(0, 0, 0), RGB(255, 255, 255), RGB(255, 255, 255)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << int(c.format));
        // Rebuilt for each case, so the loss of one format does not carry over into the next.
        auto bitmap = Strip({std::begin(colours), std::end(colours)});
        bitmap->SetPixelFormat(c.format);
        EXPECT_EQ(bitmap->PixelFormat(), c.format);
        EXPECT_EQ(bitmap->HandleType(), bmDIB);
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(bitmap->Canvas().Pixels(x, 0), c.expected[x]) << "pixel " << x;
        // The loss happens when reducing; going back to 24 bits must neither restore nor alter
        // what was kept.
        bitmap->SetPixelFormat(pf24bit);
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(bitmap->Canvas().Pixels(x, 0), c.expected[x]) << "pixel " << x << " after widening again";
    }
    auto bitmap = Strip({RGB(1, 2, 3)});
    EXPECT_THROW(bitmap->SetPixelFormat(pfCustom), EInvalidGraphic);
}

TEST(TBitmap, ReducingUsesTheBitmapsOwnPalette) {
    auto bitmap = Strip({RGB(250, 0, 0), RGB(0, 0, 250), RGB(10, 10, 10)});
    // The palette has to be in place before the format changes, because the conversion matches
    // colours against it. (250, 0, 0) is nearest to entry 1, (0, 0, 250) to entry 2 and (10, 10,
    // 10) to entry 0.
    bitmap->SetPalette(CreatePalette(std::vector<TPaletteEntry>{{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 0, 255, 0}}));
    bitmap->SetPixelFormat(pf8bit);
    const std::uint8_t* row = static_cast<std::uint8_t*>(bitmap->ScanLine(0));
    EXPECT_EQ(row[0], 1);
    EXPECT_EQ(row[1], 2);
    EXPECT_EQ(row[2], 0);
    // With no buffer the call answers the number of entries. Three shows that the own palette was
    // not replaced by the 256-entry halftone one.
    EXPECT_EQ(GetPaletteEntries(bitmap->GetPalette(), 0, 0, nullptr), 3u);
}

TEST(TBitmap, ScanLineCountsRowsFromTheTop) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(2, 3);
    auto* top = static_cast<std::uint8_t*>(bitmap.ScanLine(0));
    const std::uint8_t blue[3] = {0x11, 0, 0}, red[3] = {0, 0, 0x22};
    std::memcpy(top, blue, 3);  // pixel (0, 0)
    auto* bottom = static_cast<std::uint8_t*>(bitmap.ScanLine(2));
    // Three bytes on is the second pixel of the row.
    std::memcpy(bottom + 3, red, 3);  // pixel (1, 2)
    EXPECT_EQ(bitmap.Canvas().Pixels(0, 0), RGB(0, 0, 0x11));
    EXPECT_EQ(bitmap.Canvas().Pixels(1, 2), RGB(0x22, 0, 0));
    // Two pixels take 6 bytes, padded to 8. The positive difference also shows that rows follow
    // each other downwards in memory, and it relies on the image not having moved since top was
    // fetched.
    EXPECT_EQ(static_cast<std::uint8_t*>(bitmap.ScanLine(1)) - top, 8) << "rows padded to 32 bits";
    // Valid rows are 0 to 2, so these are the nearest misses on either side.
    for (const int bad : {-1, 3}) {
        SCOPED_TRACE(testing::Message() << "row " << bad);
        EXPECT_EQ(ErrorOf<EInvalidGraphicOperation>([&] { bitmap.ScanLine(bad); }), "Scan line index out of range");
    }
}

TEST(TBitmap, ScanLineOfADeviceBitmapMakesItADIB) {
    TBitmap bitmap;
    bitmap.SetSize(2, 2);
    ASSERT_EQ(bitmap.HandleType(), bmDDB);
    // Byte 4 is the start of the second pixel at 32 bits a pixel. The call for the pointer makes
    // the switch; the write through it cannot.
    static_cast<std::uint8_t*>(bitmap.ScanLine(1))[4] = 0;
    EXPECT_EQ(bitmap.HandleType(), bmDIB);
    EXPECT_EQ(bitmap.PixelFormat(), pf32bit);
}

TEST(TBitmap, EveryCanvasDrawingFiresTheChangeEvent) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(4, 4);
    TBitmap other;
    other.SetSize(2, 2);
    int changes = 0;
    // Attached after the format and size are set, so only the drawing calls below are counted.
    bitmap.OnChange = [&](TObject*) { ++changes; };
    TCanvas& canvas = bitmap.Canvas();
    canvas.FillRect(Rect(0, 0, 2, 2));
    canvas.SetPixels(3, 3, clRed);
    canvas.Draw(1, 1, &other);
    canvas.StretchDraw(Rect(0, 0, 4, 4), &other);
    canvas.CopyRect(Rect(0, 0, 1, 1), other.Canvas(), Rect(0, 0, 1, 1));
    // One event for each of the five calls; reading from the other bitmap's canvas in CopyRect
    // adds none here.
    EXPECT_EQ(changes, 5);
    EXPECT_TRUE(bitmap.Modified());
}

TEST(TBitmap, TransparentColourIsBottomLeftAndMaskMarksIt) {
    auto bitmap = Strip({RGB(1, 1, 1), RGB(9, 9, 9), RGB(1, 1, 1)});
    bitmap->SetTransparent(true);
    EXPECT_EQ(bitmap->TransparentColor(), static_cast<TColor>(RGB(1, 1, 1)));
    const HBITMAP mask = bitmap->MaskHandle();
    ASSERT_NE(mask, nullptr);
    ASSERT_TRUE(IsMonochromeBitmap(mask));
    const TDibImage& bits = *BitmapImage(mask);
    // The leftmost pixel is the highest bit. 0xE0 picks out the three real pixels and drops the
    // padding; 0xA0 is 101 in binary.
    EXPECT_EQ(bits.Row(0)[0] & 0xE0, 0xA0) << "pixels 0 and 2 set";

    bitmap->SetTransparentColor(static_cast<TColor>(RGB(9, 9, 9)));
    EXPECT_EQ(bitmap->TransparentMode(), tmFixed);
    // The handle is fetched again because the mask must follow the new colour: now only the middle
    // pixel is marked, 010 in binary.
    EXPECT_EQ(BitmapImage(bitmap->MaskHandle())->Row(0)[0] & 0xE0, 0x40);

    // Drawn transparently, masked pixels keep the canvas colour.
    TBitmap target;
    target.SetPixelFormat(pf24bit);
    target.SetSize(3, 1);
    target.Canvas().Brush().SetColor(static_cast<TColor>(RGB(50, 60, 70)));
    target.Canvas().FillRect(Rect(0, 0, 3, 1));
    target.Canvas().Draw(0, 0, bitmap.get());
    EXPECT_EQ(target.Canvas().Pixels(0, 0), RGB(1, 1, 1));
    EXPECT_EQ(target.Canvas().Pixels(1, 0), RGB(50, 60, 70));
}

TEST(TBitmap, AssignCopiesTheImage) {
    auto source = Strip({RGB(1, 2, 3), RGB(4, 5, 6)});
    source->SetPixelFormat(pf8bit);
    TBitmap copy;
    copy.Assign(source.get());
    EXPECT_EQ(copy.PixelFormat(), pf8bit);
    EXPECT_EQ(copy.Width(), 2);
    // Writes to the source after the copy was made. If both still shared one image, the new index
    // would show up in the copy.
    static_cast<std::uint8_t*>(source->ScanLine(0))[0] = 255;
    EXPECT_NE(static_cast<std::uint8_t*>(copy.ScanLine(0))[0], 255) << "the copy is independent";
    // The source had no palette of its own, so reducing it gave it the full halftone palette,
    // which the copy has too.
    EXPECT_EQ(GetPaletteEntries(copy.GetPalette(), 0, 0, nullptr), 256u);

    copy.Assign(nullptr);
    EXPECT_TRUE(copy.Empty());

    TIcon icon;
    EXPECT_EQ(ErrorOf<EConvertError>([&] { copy.Assign(&icon); }), "Cannot assign a TIcon to a TBitmap");
}

TEST(TBitmap, ResizeKeepsPixelsAndFillsNewAreaWhite) {
    auto bitmap = Strip({RGB(1, 2, 3), RGB(4, 5, 6)});
    bitmap->SetSize(3, 2);
    EXPECT_EQ(bitmap->PixelFormat(), pf24bit);
    EXPECT_EQ(bitmap->Canvas().Pixels(1, 0), RGB(4, 5, 6));
    EXPECT_EQ(bitmap->Canvas().Pixels(2, 1), RGB(255, 255, 255));
    // 196608 bytes a row times 65535 rows is about 12.9 GB. The refusal must come before the old
    // image is given up, as the width check below shows.
    EXPECT_THROW(bitmap->SetSize(65535, 65535), EOutOfMemory);
    EXPECT_EQ(bitmap->Width(), 3) << "a failed resize keeps the image";
}

TEST(TBitmap, StreamRoundTripIsBottomUpBmp) {
    auto bitmap = Strip({RGB(10, 20, 30), RGB(40, 50, 60)});
    bitmap->SetSize(2, 2);
    TMemoryStream stream;
    bitmap->SaveToStream(stream);
    // 54 is the 14-byte file header plus the 40-byte info header; 16 is two rows of 6 bytes, each
    // padded to 8. Byte 54 is thus the first pixel byte, and would be 30, the blue of (10, 20,
    // 30), if the top row came first.
    ASSERT_GE(stream.Size(), 54 + 16);
    EXPECT_EQ(stream.Memory()[0], 'B');
    EXPECT_EQ(stream.Memory()[1], 'M');
    // The first stored row is the bottom one (white after the resize).
    EXPECT_EQ(stream.Memory()[54], 0xFF);

    // Saving leaves the position at the end, so loading needs it put back to the start.
    stream.SetPosition(0);
    TBitmap loaded;
    loaded.LoadFromStream(stream);
    EXPECT_EQ(loaded.PixelFormat(), pf24bit);
    EXPECT_EQ(loaded.Canvas().Pixels(1, 0), RGB(40, 50, 60));
    EXPECT_TRUE(loaded.Equals(bitmap.get()));
    EXPECT_FALSE(loaded.Equals(nullptr));
}

}  // namespace
