/*
 * Checks the graphic classes built on top of the drawing layer: canvas painting, metafiles, icons,
 * the clipboard, and the events and file handling of graphics. Most tests paint a small bitmap of
 * known colour, run one operation on it and read single pixels back, so the expected values can be
 * worked out by hand. Streams are rewound between saving and loading because both work from the
 * current position. The clipboard is shared by the whole process, so the tests that fill it also
 * empty it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "gifkit/platform/Bitmap.h"
#include "gifkit/platform/Clipboard.h"
#include "gifkit/platform/Icon.h"
#include "gifkit/platform/Metafile.h"
#include "gifkit/platform/SysUtils.h"

namespace {

using namespace platform;

// Gives a 24-bit bitmap painted in one colour, owned by the caller. The brush keeps that colour
// afterwards, so a later FillRect on the same canvas uses it again unless the test sets another.
std::unique_ptr<TBitmap> Filled(std::int32_t w, std::int32_t h, TColor colour) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(w, h);
    bitmap->Canvas().Brush().SetColor(colour);
    bitmap->Canvas().FillRect(Rect(0, 0, w, h));
    return bitmap;
}

TEST(TCanvas, CopyRectUsesTheCopyMode) {
    auto target = Filled(2, 1, static_cast<TColor>(RGB(0x0F, 0xF0, 0x00)));
    auto source = Filled(2, 1, static_cast<TColor>(RGB(0xFF, 0xFF, 0xFF)));
    // SRCINVERT combines source and target by exclusive or: 0F F0 00 with FF FF FF gives F0 0F FF.
    // Only the left pixel is copied, so the right one shows that the copy stays inside its
    // rectangle.
    target->Canvas().SetCopyMode(SRCINVERT);
    target->Canvas().CopyRect(Rect(0, 0, 1, 1), source->Canvas(), Rect(0, 0, 1, 1));
    EXPECT_EQ(target->Canvas().Pixels(0, 0), RGB(0xF0, 0x0F, 0xFF));
    EXPECT_EQ(target->Canvas().Pixels(1, 0), RGB(0x0F, 0xF0, 0x00));
}

TEST(TCanvas, ClearBrushPaintsNothingAndSystemColoursResolve) {
    auto bitmap = Filled(2, 2, clBlack);
    bitmap->Canvas().Brush().SetStyle(bsClear);
    bitmap->Canvas().FillRect(Rect(0, 0, 2, 2));
    EXPECT_EQ(bitmap->Canvas().Pixels(0, 0), 0u);
    // The solid style has to come back first, or the next fill would paint nothing.
    bitmap->Canvas().Brush().SetStyle(bsSolid);
    bitmap->Canvas().Brush().SetColor(clBtnFace);
    bitmap->Canvas().FillRect(Rect(0, 0, 2, 2));
    EXPECT_EQ(bitmap->Canvas().Pixels(1, 1), RGB(240, 240, 240));
    EXPECT_EQ(ColorToRGB(clWindow), 0xFFFFFFu);
    // A COLORREF keeps red in its lowest byte, so pure red is 0x0000FF and not 0xFF0000.
    EXPECT_EQ(ColorToRGB(clRed), 0x0000FFu);
    EXPECT_EQ(ColorToRGB(clNone), static_cast<COLORREF>(clNone));
}

TEST(TMetafile, PlaysBackScaledAndLeavesUnpaintedPixelsAlone) {
    TMetafile metafile;
    metafile.SetWidth(4);
    metafile.SetHeight(2);
    metafile.AddFillRect(Rect(0, 0, 2, 1), clRed);
    auto bitmap = Filled(8, 4, clWhite);
    // The 4 x 2 picture is drawn at 8 x 4, twice its size, so the 2 x 1 rectangle covers 4 x 2
    // pixels. The white around it must survive, as playback paints only what was recorded.
    bitmap->Canvas().StretchDraw(Rect(0, 0, 8, 4), &metafile);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(bitmap->Canvas().Pixels(x, y), (x < 4 && y < 2) ? 0x0000FFu : 0xFFFFFFu) << x << "," << y;

    TMemoryStream stream;
    metafile.SaveToStream(stream);
    stream.SetPosition(0);
    TMetafile loaded;
    loaded.LoadFromStream(stream);
    EXPECT_EQ(loaded.Width(), 4);
    EXPECT_EQ(loaded.RecordCount(), 1);
    EXPECT_TRUE(loaded.Equals(&metafile));

    // A record count the stream cannot hold fails cleanly.
    TMemoryStream lying;
    // The length is passed explicitly because the data contains zero bytes, which would end a C
    // string early. The last four bytes, read low byte first, are 0x7FFFFFFF, and the stream ends
    // right after them.
    lying.Write("GKMF\x04\0\0\0\x02\0\0\0\xFF\xFF\xFF\x7F", 16);
    lying.SetPosition(0);
    EXPECT_THROW(loaded.LoadFromStream(lying), EInvalidGraphic);
}

TEST(TIcon, DrawsThroughItsMaskAndRoundTripsThroughIcoFiles) {
    // A 2 x 2 icon: red pixels, the right column transparent.
    TDibImage colour = TDibImage::Blank(2, 2, 24);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            colour.Row(y)[3 * x + 2] = 0xFF;
    // Each mask row takes two bytes. In 0x40 the second bit from the top is set, which marks pixel
    // 1, the right column, as transparent.
    const std::uint8_t maskBits[] = {0x40, 0x00, 0x40, 0x00};
    ICONINFO info;
    info.hbmColor = CreateDIBitmapFrom(colour);
    info.hbmMask = CreateBitmap(2, 2, 1, 1, maskBits);
    // The colour of a transparent icon pixel is black, so that the xor leaves
    // the destination as the and made it.
    BitmapImage(info.hbmColor)->Row(0)[5] = 0;
    // Byte 5 is 3 * 1 + 2, the red byte of the right-hand pixel.
    BitmapImage(info.hbmColor)->Row(1)[5] = 0;
    TIcon icon;
    icon.SetHandle(CreateIconIndirect(info));
    DeleteObject(AsObject(info.hbmColor));
    DeleteObject(AsObject(info.hbmMask));
    ASSERT_FALSE(icon.Empty());
    EXPECT_EQ(icon.Width(), 2);
    // An icon's size comes from its handle and cannot be set.
    EXPECT_THROW(icon.SetWidth(3), EInvalidGraphicOperation);

    auto target = Filled(2, 2, static_cast<TColor>(RGB(0, 200, 0)));
    // Where the mask is 0 the and clears the green and the xor puts in red. Where it is 1 the and
    // keeps (0, 200, 0) and the xor with black changes nothing.
    target->Canvas().Draw(0, 0, &icon);
    EXPECT_EQ(target->Canvas().Pixels(0, 1), RGB(255, 0, 0));
    EXPECT_EQ(target->Canvas().Pixels(1, 1), RGB(0, 200, 0));

    TMemoryStream stream;
    icon.SaveToStream(stream);
    stream.SetPosition(0);
    TIcon loaded;
    loaded.LoadFromStream(stream);
    ASSERT_EQ(loaded.Width(), 2);
    ICONINFO out;
    ASSERT_TRUE(GetIconInfo(loaded.Handle(), &out));
    EXPECT_TRUE(IsMonochromeBitmap(out.hbmMask));
    // Only the top two bits belong to the two pixels; masking with 0xC0 leaves the row's padding
    // out of the comparison.
    EXPECT_EQ(BitmapImage(out.hbmMask)->Row(0)[0] & 0xC0, 0x40);
    DeleteObject(AsObject(out.hbmColor));
    DeleteObject(AsObject(out.hbmMask));

    TIcon copy;
    copy.Assign(&loaded);
    EXPECT_EQ(copy.Height(), 2);
    // The copy must have its own icon, so that the two objects do not share one handle.
    EXPECT_NE(copy.Handle(), loaded.Handle());
}

TEST(Clipboard, FormatsDataAndGlobalMemory) {
    const std::uint16_t id = RegisterClipboardFormat("GIF Image");
    // Registered formats are numbered from 0xC000 up. Registering a name again returns the same
    // number, which lets separate callers agree on a format by name alone.
    EXPECT_GE(id, 0xC000);
    EXPECT_EQ(RegisterClipboardFormat("GIF Image"), id);
    EXPECT_NE(RegisterClipboardFormat("Other"), id);

    const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, 5);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(GlobalSize(memory), 5u);
    std::memcpy(GlobalLock(memory), "hello", 5);
    GlobalUnlock(memory);

    // The refused call leaves the block with the test, so the same handle can be offered again
    // once the clipboard is open.
    EXPECT_EQ(SetClipboardData(id, reinterpret_cast<THandle>(memory)), 0u) << "the clipboard must be open";
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_FALSE(OpenClipboard(nullptr)) << "only one opener at a time";
    EXPECT_TRUE(EmptyClipboard());
    // From here on the clipboard owns the block, and the test must not free it.
    EXPECT_EQ(SetClipboardData(id, reinterpret_cast<THandle>(memory)), reinterpret_cast<THandle>(memory));
    EXPECT_TRUE(CloseClipboard());
    EXPECT_TRUE(IsClipboardFormatAvailable(id));
    const auto held = reinterpret_cast<HGLOBAL>(GetClipboardData(id));
    EXPECT_EQ(std::string(static_cast<char*>(GlobalLock(held)), 5), "hello");
    GlobalUnlock(held);

    // Emptying frees what the clipboard owns.
    Clipboard().Clear();
    EXPECT_FALSE(IsClipboardFormatAvailable(id));
    EXPECT_EQ(GlobalSize(memory), 0u);
    // GlobalFree returns null on success and the handle itself on failure, so getting the handle
    // back means that nothing was freed.
    EXPECT_EQ(GlobalFree(memory), memory) << "already freed";
}

TEST(Clipboard, BitmapsTravelAsCopies) {
    // Taken before any bitmap exists. The inner scope destroys both bitmap objects, so a
    // difference at the end points to something the clipboard kept.
    const std::int32_t before = GdiObjectCount();
    {
        auto bitmap = Filled(3, 2, clRed);
        Clipboard().Assign(*bitmap);
        EXPECT_TRUE(Clipboard().HasFormat(CF_BITMAP));
        TBitmap pasted;
        pasted.LoadFromClipboardFormat(CF_BITMAP, GetClipboardData(CF_BITMAP),
                                       reinterpret_cast<HPALETTE>(GetClipboardData(CF_PALETTE)));
        EXPECT_EQ(pasted.Width(), 3);
        EXPECT_EQ(pasted.Canvas().Pixels(2, 1), 0x0000FFu);
        // The format number is not one a bitmap can read, so it is rejected whatever the data
        // handle holds.
        EXPECT_THROW(pasted.LoadFromClipboardFormat(0xC123, 1, nullptr), EInvalidGraphic);
        Clipboard().Clear();
    }
    EXPECT_EQ(GdiObjectCount(), before) << "the clipboard released its bitmap";
}

TEST(TGraphic, ProgressAndChangeReachTheirEvents) {
    TBitmap bitmap;
    std::string seen;
    bitmap.OnProgress = [&](TObject* sender, TProgressStage stage, std::uint8_t percent, bool redraw, const TRect& r,
                            const std::string& msg) {
        seen = Format("%s %d %d %d %d,%d,%d,%d %s", sender->ClassName(), stage, percent, redraw, r.Left, r.Top, r.Right,
                      r.Bottom, msg.c_str());
    };
    bitmap.Progress(&bitmap, psRunning, 42, true, Rect(1, 2, 3, 4), "Loading...");
    // The stage and the flag are printed as numbers: psRunning is 1 and true is 1.
    EXPECT_EQ(seen, "TBitmap 1 42 1 1,2,3,4 Loading...");
    int changes = 0;
    // The handler is attached while the bitmap is still empty. Setting width and height together
    // must notify once, not once for each side.
    bitmap.OnChange = [&](TObject*) { ++changes; };
    bitmap.SetSize(2, 2);
    EXPECT_EQ(changes, 1);
}

TEST(TGraphic, SaveToFileAndLoadFromFile) {
    // The process id in the name keeps test processes running at the same time from using each
    // other's file.
    const auto path = std::filesystem::temp_directory_path() / ("graphic-" + std::to_string(::getpid()) + ".bmp");
    auto bitmap = Filled(2, 2, clLime);
    bitmap->SaveToFile(path.string());
    TBitmap loaded;
    loaded.LoadFromFile(path.string());
    EXPECT_EQ(loaded.Canvas().Pixels(1, 1), 0x00FF00u);
    // With the file gone the next load fails on opening, before there is any data that could
    // replace the 2 x 2 image.
    std::filesystem::remove(path);
    EXPECT_THROW(loaded.LoadFromFile(path.string()), EFOpenError);
    EXPECT_EQ(loaded.Width(), 2) << "a failed load keeps the image";
}

}  // namespace
