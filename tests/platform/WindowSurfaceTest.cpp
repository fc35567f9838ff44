/*
 * Exercises drawing contexts that carry their own 32-bit pixel surface: how long they live, which
 * contexts have such a surface, what drawing leaves in it and how it resizes. Drawing goes in
 * through GDI-style calls or a canvas; the result is read back with GetPixel or straight from the
 * rows of the image that WindowSurface returns. Where a damage callback is passed at creation, the
 * rectangles it receives are collected in order and compared with what was drawn.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gifkit/platform/Gdi.h"
#include "gifkit/platform/Graphics.h"

namespace {

using namespace platform;

// The surface's raw bytes at (x, y): blue, green, red, unused.
std::vector<std::uint8_t> SurfaceBytes(HDC dc, std::int32_t x, std::int32_t y) {
    // The context must be a live window context with (x, y) inside its surface, as WindowSurface
    // answers null for other contexts.
    const TDibImage* surface = WindowSurface(dc);
    // Four bytes a pixel: x = 7 starts at byte 28 of its row.
    const std::uint8_t* p = surface->Row(y) + static_cast<std::ptrdiff_t>(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Records every damage report of a window context.
struct DamageLog {
    std::vector<TRect> Rects;
    // The callback keeps this object's address, so the log must stay in place and outlive the
    // context it is given to.
    TSurfaceDamageEvent Handler() {
        return [this](const TRect& r) { Rects.push_back(r); };
    }
};

TEST(WindowSurface, IsAWindowContextUntilDeletedAndFreesItsSurface) {
    // Taken before anything is created, so that the comparison at the end covers the context and
    // its surface together.
    const std::int32_t before = GdiObjectCount();
    const HDC dc = CreateWindowSurfaceDC(8, 5, nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetObjectType(AsObject(dc)), OBJ_DC) << "a window context, not a memory context";
    const HGDIOBJ surface = GetCurrentObject(dc, OBJ_BITMAP);
    EXPECT_EQ(GetObjectType(surface), OBJ_BITMAP);
    BITMAP info;
    ASSERT_NE(GetObject(surface, sizeof info, &info), 0);
    EXPECT_EQ(info.bmWidth, 8);
    EXPECT_EQ(info.bmHeight, 5);
    EXPECT_EQ(info.bmBitsPixel, 32);
    EXPECT_EQ(GetTextColor(dc), 0x000000u);
    EXPECT_EQ(GetBkColor(dc), 0xFFFFFFu);

    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(GetObjectType(AsObject(dc)), 0u) << "a deleted window context names nothing";
    EXPECT_EQ(GetObjectType(surface), 0u) << "the surface goes with its context";
    EXPECT_EQ(WindowSurface(dc), nullptr);
    EXPECT_EQ(GdiObjectCount(), before);
    // BLACKNESS needs no source, so the null source is not what makes this fail.
    EXPECT_FALSE(BitBlt(dc, 0, 0, 1, 1, nullptr, 0, 0, BLACKNESS)) << "drawing on a deleted context fails quietly";
}

TEST(WindowSurface, SurfaceStaysWithItsContext) {
    const HDC dc = CreateWindowSurfaceDC(4, 4, nullptr);
    const HGDIOBJ surface = GetCurrentObject(dc, OBJ_BITMAP);
    const HDC memory = CreateCompatibleDC(nullptr);
    // A bitmap can be selected into one context at a time, and this one is already in use by the
    // context that owns it.
    EXPECT_EQ(SelectObject(memory, surface), nullptr) << "the surface is selected in its window context";
    EXPECT_FALSE(DeleteObject(surface));
    const HBITMAP other = CreateBitmap(2, 2, 1, 32, nullptr);
    EXPECT_EQ(SelectObject(dc, AsObject(other)), nullptr) << "no bitmap can be selected into a window context";
    // The refused selection must leave the old surface in place.
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), surface);
    DeleteObject(AsObject(other));
    DeleteDC(memory);
    DeleteDC(dc);
}

TEST(WindowSurface, MemoryAndScreenContextsAreNoWindowSurfaces) {
    const HDC memory = CreateCompatibleDC(nullptr);
    EXPECT_EQ(WindowSurface(memory), nullptr);
    EXPECT_EQ(WindowSurface(GetDC(nullptr)), nullptr);
    EXPECT_FALSE(ResizeWindowSurface(memory, 3, 3));
    DeleteDC(memory);
    EXPECT_EQ(CreateWindowSurfaceDC(-1, 3, nullptr), nullptr);
}

TEST(WindowSurface, DrawingsLandAsBlueGreenRedAndReportTheirClippedRectangle) {
    DamageLog log;
    const HDC dc = CreateWindowSurfaceDC(10, 6, log.Handler());

    const HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    // Right and bottom are exclusive, so columns 2 to 4 and rows 1 to 2 are filled and (4, 2) is
    // the last red pixel.
    ASSERT_EQ(FillRect(dc, Rect(2, 1, 5, 3), red), 1);
    EXPECT_EQ(SurfaceBytes(dc, 2, 1), (std::vector<std::uint8_t>{0x00, 0x00, 0xFF, 0x00}));
    EXPECT_EQ(SurfaceBytes(dc, 4, 2), (std::vector<std::uint8_t>{0x00, 0x00, 0xFF, 0x00}));
    EXPECT_EQ(SurfaceBytes(dc, 5, 2), (std::vector<std::uint8_t>{0, 0, 0, 0})) << "right edge is exclusive";

    // A blit from a bitmap that reaches past the surface reports only the part
    // inside it.
    const HBITMAP source = CreateBitmap(6, 6, 1, 32, nullptr);
    const HDC memory = CreateCompatibleDC(nullptr);
    SelectObject(memory, AsObject(source));
    SetPixel(memory, 0, 0, RGB(0x12, 0x34, 0x56));
    // The target would span 7 to 13 across and 4 to 10 down; cut to the 10 by 6 surface it becomes
    // Rect(7, 4, 10, 6).
    ASSERT_TRUE(BitBlt(dc, 7, 4, 6, 6, memory, 0, 0, SRCCOPY));
    EXPECT_EQ(SurfaceBytes(dc, 7, 4), (std::vector<std::uint8_t>{0x56, 0x34, 0x12, 0x00}));

    SetPixel(dc, 9, 0, RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(dc, 9, 0), RGB(0, 255, 0));

    // Entirely outside: nothing drawn, nothing reported.
    ASSERT_TRUE(BitBlt(dc, 20, 20, 4, 4, memory, 0, 0, SRCCOPY));
    EXPECT_EQ(SetPixel(dc, -1, 0, RGB(1, 1, 1)), CLR_INVALID);

    // One entry for each drawing that touched the surface, in drawing order. The pixel set in the
    // memory context does not appear, nor do the two attempts outside.
    const std::vector<TRect> expected = {Rect(2, 1, 5, 3), Rect(7, 4, 10, 6), Rect(9, 0, 10, 1)};
    EXPECT_EQ(log.Rects, expected);

    // The memory context goes first, because a bitmap still selected into a context cannot be
    // deleted.
    DeleteDC(memory);
    DeleteObject(AsObject(source));
    DeleteObject(AsObject(red));
    DeleteDC(dc);
}

TEST(WindowSurface, CanvasOverAWindowContextDrawsThroughIt) {
    DamageLog log;
    const HDC dc = CreateWindowSurfaceDC(4, 4, log.Handler());
    TCanvas canvas;
    canvas.SetHandle(dc);
    canvas.Brush().SetColor(clBlue);
    canvas.FillRect(Rect(0, 0, 2, 2));
    EXPECT_EQ(canvas.Pixels(1, 1), static_cast<COLORREF>(clBlue));
    EXPECT_EQ(canvas.ClipRect(), Rect(0, 0, 4, 4));
    ASSERT_EQ(log.Rects.size(), 1u);
    EXPECT_EQ(log.Rects[0], Rect(0, 0, 2, 2));
    DeleteDC(dc);
}

TEST(WindowSurface, ResizeKeepsWhatFitsAndBlackensTheRest) {
    const HDC dc = CreateWindowSurfaceDC(3, 2, nullptr);
    SetPixel(dc, 0, 0, RGB(10, 20, 30));
    SetPixel(dc, 2, 1, RGB(40, 50, 60));
    // From 3 by 2 to 2 by 4: column 2 is lost and rows 2 and 3 are new, so (0, 0) survives and (1,
    // 3) is black.
    ASSERT_TRUE(ResizeWindowSurface(dc, 2, 4));
    const TDibImage* surface = WindowSurface(dc);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->Width, 2);
    EXPECT_EQ(surface->Height, 4);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(10, 20, 30));
    EXPECT_EQ(GetPixel(dc, 1, 3), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 2, 1), CLR_INVALID) << "cut off by the narrower surface";
    // Zero is a valid size and leaves an empty surface; a negative one is refused, as the last
    // check shows.
    ASSERT_TRUE(ResizeWindowSurface(dc, 0, 0));
    EXPECT_TRUE(BitBlt(dc, 0, 0, 1, 1, nullptr, 0, 0, WHITENESS)) << "an empty surface draws nothing";
    EXPECT_FALSE(ResizeWindowSurface(dc, -2, 1));
    DeleteDC(dc);
}

}  // namespace
