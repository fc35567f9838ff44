// Device contexts: memory and window contexts (with the surface a window
// context owns), selecting objects into them, their colours, the device's
// capabilities, and reading and writing single pixels.

#include "gifkit/platform/Gdi.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "gifkit/platform/DibPixels.h"
#include "gifkit/platform/GdiTable.h"

namespace platform {

using namespace gdi_detail;

// ---------------------------------------------------------------- device contexts

HDC GetDC(void*) { return T().screenDc; }

// The screen context is shared and stays alive, so releasing it frees nothing and only reports
// whether the handle was that one.
std::int32_t ReleaseDC(void*, HDC dc) { return dc == T().screenDc ? 1 : 0; }

HDC CreateCompatibleDC(HDC dc) {
    // Null is accepted as "no reference context". A given handle only has to be live: nothing is
    // copied from it, and every new context starts with the same default bitmap, palette and white
    // brush.
    if (dc != nullptr && !FindDc(dc))
        return nullptr;
    auto object = std::make_shared<DcObject>(true);
    object->bitmap = T().defaultBitmap;
    object->palette = T().defaultPalette;
    object->brush = T().stockBrushes[WHITE_BRUSH];
    return AsHandle<HDC>(T().Add(std::move(object)));
}

bool DeleteDC(HDC dc) {
    auto found = FindDc(dc);
    if (!found || found->stock)
        return Fail();
    // The bitmap records which context holds it. Clearing that mark lets DeleteObject accept it
    // and SelectObject put it into another context later.
    if (auto bitmap = FindBitmap(found->bitmap))
        if (bitmap->selectedIn == dc)
            bitmap->selectedIn = nullptr;
    // The context goes first, so that no one reaches the surface through it
    // once the surface is on its way out.
    const bool removed = T().Remove(AsObject(dc));
    // A window context owns its surface, so both go together; a memory context's bitmap stays in
    // the table for its creator. The shared pointer in found keeps these fields readable after the
    // removal.
    if (found->window)
        T().Remove(AsObject(found->bitmap));
    return removed;
}

HDC CreateWindowSurfaceDC(std::int32_t Width, std::int32_t Height, TSurfaceDamageEvent OnDamage) {
    // A zero width or height is allowed, as for a window with no area, and SaneSize is asked only
    // when both sides are positive.
    if (Width < 0 || Height < 0 || (Width > 0 && Height > 0 && !SaneSize(Width, Height)))
        return Fail(), nullptr;
    auto surface = std::make_shared<BitmapObject>(TDibImage::Blank(Width, Height, 32), false);
    // The shared pointer is moved into the table below, so this plain pointer is kept to reach the
    // surface once the context's handle is known.
    auto* surfaceObject = surface.get();
    auto object = std::make_shared<DcObject>(false);
    object->window = true;
    object->damage = std::move(OnDamage);
    object->bitmap = AsHandle<HBITMAP>(T().Add(std::move(surface)));
    if (object->bitmap == nullptr)
        return nullptr;
    object->palette = T().defaultPalette;
    object->brush = T().stockBrushes[WHITE_BRUSH];
    const HBITMAP surfaceHandle = object->bitmap;
    const HDC dc = AsHandle<HDC>(T().Add(std::move(object)));
    // The surface is already in the table here. Without this removal it would stay there with no
    // context to delete it.
    if (dc == nullptr) {
        T().Remove(AsObject(surfaceHandle));
        return nullptr;
    }
    // From here on DeleteObject refuses the surface with EBUSY, and so does SelectObject for any
    // other context.
    surfaceObject->selectedIn = dc;
    return dc;
}

// The image is replaced inside the same bitmap object, so the handle and the selection stay valid
// while row addresses taken earlier do not. The area common to both sizes is kept: going from
// 100x50 to 80x60 copies 50 rows of 320 bytes, and the last 10 rows stay as Blank made them.
bool ResizeWindowSurface(HDC dc, std::int32_t Width, std::int32_t Height) {
    auto found = FindDc(dc);
    if (!found || !found->window)
        return Fail();
    if (Width < 0 || Height < 0 || (Width > 0 && Height > 0 && !SaneSize(Width, Height)))
        return Fail();
    auto surface = FindBitmap(found->bitmap);
    if (!surface)
        return Fail();
    TDibImage resized = TDibImage::Blank(Width, Height, 32);
    const std::int32_t rows = std::min(Height, surface->image.Height);
    const auto bytes = static_cast<std::size_t>(std::min(Width, surface->image.Width)) * 4;
    for (std::int32_t y = 0; y < rows && bytes > 0; ++y)
        std::memcpy(resized.Row(y), surface->image.Row(y), bytes);
    surface->image = std::move(resized);
    return true;
}

// The pointer leads into the bitmap object held by the table. It follows a ResizeWindowSurface,
// because the image is assigned in place, but must not be used after DeleteDC.
const TDibImage* WindowSurface(HDC dc) {
    auto found = FindDc(dc);
    if (!found || !found->window)
        return nullptr;
    auto surface = FindBitmap(found->bitmap);
    return surface ? &surface->image : nullptr;
}

// Answers the handle that was replaced, so that the caller can select it again when done.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    auto found = FindDc(dc);
    auto target = T().Find(object);
    if (!found || !target)
        return Fail(), nullptr;
    if (target->kind == Kind::Brush) {
        const HBRUSH previous = found->brush;
        found->brush = AsHandle<HBRUSH>(object);
        return AsObject(previous);
    }
    if (target->kind == Kind::Bitmap) {
        auto& bitmap = static_cast<BitmapObject&>(*target);
        // Only memory contexts take bitmaps. This also keeps a window context tied to the surface
        // it owns, which DeleteDC relies on when it removes found->bitmap.
        if (!found->memory)
            return Fail(), nullptr;
        const HBITMAP handle = AsHandle<HBITMAP>(object);
        // An ordinary bitmap belongs to one context at a time. The stock bitmap sits in every new
        // memory context at once, so no holder is recorded for it.
        if (!bitmap.stock && bitmap.selectedIn != nullptr && bitmap.selectedIn != dc)
            return Fail(EBUSY), nullptr;
        const HBITMAP previous = found->bitmap;
        // Selecting the bitmap already held changes nothing and answers its own handle; running
        // the steps below would be pointless work on the same mark.
        if (previous != handle) {
            if (auto old = FindBitmap(previous))
                if (old->selectedIn == dc)
                    old->selectedIn = nullptr;
            if (!bitmap.stock)
                bitmap.selectedIn = dc;
            found->bitmap = handle;
        }
        return AsObject(previous);
    }
    if (target->kind == Kind::Palette)
        return AsObject(SelectPalette(dc, AsHandle<HPALETTE>(object), false));
    return Fail(), nullptr;
}

HGDIOBJ GetCurrentObject(HDC dc, std::uint32_t type) {
    auto found = FindDc(dc);
    if (!found)
        return nullptr;
    switch (type) {
    case OBJ_BITMAP: return AsObject(found->bitmap);
    case OBJ_PAL: return AsObject(found->palette);
    case OBJ_BRUSH: return AsObject(found->brush);
    default: return nullptr;
    }
}

namespace {
// Sets one of the context's two colours and answers the one it replaces.
COLORREF ReplaceColor(HDC dc, COLORREF DcObject::*field, COLORREF color) {
    auto found = FindDc(dc);
    if (!found)
        return CLR_INVALID;
    const COLORREF previous = found.get()->*field;
    // The top byte is dropped, so 0x02FF8000 is kept as 0xFF8000, and a colour stored here can't
    // be mistaken for CLR_INVALID when it is answered later.
    found.get()->*field = color & 0xFFFFFF;
    return previous;
}
}  // namespace

COLORREF SetTextColor(HDC dc, COLORREF color) { return ReplaceColor(dc, &DcObject::textColor, color); }

// Blit reads this colour in two roles: in the destination context it paints the 1 bits of a
// monochrome source, and in the source context it is the colour whose pixels become 1 on a
// monochrome destination.
COLORREF SetBkColor(HDC dc, COLORREF color) { return ReplaceColor(dc, &DcObject::bkColor, color); }

COLORREF GetTextColor(HDC dc) {
    auto found = FindDc(dc);
    return found ? found->textColor : CLR_INVALID;
}

COLORREF GetBkColor(HDC dc) {
    auto found = FindDc(dc);
    return found ? found->bkColor : CLR_INVALID;
}

// Changes only what GetDeviceCaps reports for every context; window surfaces are 32-bit whatever
// the value.
void SetScreenBitsPerPixel(std::int32_t bits) { T().screenBits.store(bits); }

std::int32_t GetDeviceCaps(HDC dc, std::int32_t index) {
    auto found = FindDc(dc);
    if (!found)
        return 0;
    const std::int32_t bits = T().screenBits.load();
    switch (index) {
    case BITSPIXEL: return bits;
    case PLANES: return 1;
    case HORZRES: return 1920;
    case VERTRES: return 1080;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    // Up to 8 bits the device presents itself as paletted: 8 gives 20 colours, 256 palette entries
    // and RC_PALETTE, while 24 gives -1, 0 and 0.
    case NUMCOLORS: return bits <= 8 ? 20 : -1;
    case SIZEPALETTE: return bits <= 8 ? 1 << bits : 0;
    case RASTERCAPS: return bits <= 8 ? RC_PALETTE : 0;
    default: return 0;
    }
}

std::uint32_t GetDIBColorTable(HDC dc, std::uint32_t start, std::uint32_t count, TRGBQuad* colors) {
    auto found = FindDc(dc);
    if (!found)
        return 0;
    auto bitmap = FindBitmap(found->bitmap);
    if (!bitmap || !bitmap->dib || bitmap->image.BitCount > 8 || colors == nullptr)
        return 0;
    const auto& table = bitmap->image.ColorTable;
    if (start >= table.size())
        return 0;
    // start is below the table size here, so the subtraction can't wrap. With 16 entries, start 10
    // and count 256, 6 are copied.
    const auto n = std::min<std::size_t>(count, table.size() - start);
    std::copy_n(table.begin() + start, n, colors);
    return static_cast<std::uint32_t>(n);
}

// ---------------------------------------------------------------- pixels

COLORREF GetPixel(HDC dc, std::int32_t x, std::int32_t y) {
    auto found = FindDc(dc);
    auto bitmap = found ? FindBitmap(found->bitmap) : nullptr;
    if (!bitmap || x < 0 || y < 0 || x >= bitmap->image.Width || y >= bitmap->image.Height)
        return CLR_INVALID;
    return TDibFormat(bitmap->image).ToColor(DibReadRaw(bitmap->image, x, y));
}

COLORREF SetPixel(HDC dc, std::int32_t x, std::int32_t y, COLORREF color) {
    auto found = FindDc(dc);
    auto bitmap = found ? FindBitmap(found->bitmap) : nullptr;
    if (!bitmap || x < 0 || y < 0 || x >= bitmap->image.Width || y >= bitmap->image.Height)
        return CLR_INVALID;
    const TDibFormat format(bitmap->image);
    const std::uint32_t raw = format.FromColor(color);
    DibWriteRaw(bitmap->image, x, y, raw);
    // Right and bottom are exclusive, so pixel (5, 7) is reported as 5, 7, 6, 8. The call follows
    // the write, so the handler finds the new pixel in place.
    if (found->damage)
        found->damage(TRect{x, y, x + 1, y + 1});
    // Answers the colour the bitmap really holds, which can differ from the one asked for when the
    // format can't represent it exactly.
    return format.ToColor(raw);
}

}  // namespace platform
