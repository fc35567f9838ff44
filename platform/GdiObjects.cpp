// The object table's stock objects, the calls that apply to an object of
// any kind, and solid brushes, which are no more than their colour.

#include "gifkit/platform/Gdi.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "gifkit/platform/GdiTable.h"

namespace platform {

using namespace gdi_detail;

namespace gdi_detail {

Table::Table() {
    auto stock = [this](std::shared_ptr<Object> object) {
        // The mark is set before the object enters the table; DeleteObject and DeleteDC read it to
        // leave such objects alone.
        object->stock = true;
        return Add(std::move(object));
    };
    defaultPalette = AsHandle<HPALETTE>(stock(std::make_shared<PaletteObject>(
        std::vector<TPaletteEntry>(std::begin(kDefaultColors), std::end(kDefaultColors)))));
    std::vector<TPaletteEntry> sixteen;
    // Leaves out entries 8 to 11, so 0 to 7 and 12 to 19 make up the sixteen.
    for (int i = 0; i < 20; ++i)
        if (i < 8 || i > 11)
            sixteen.push_back(kDefaultColors[i]);
    systemPalette16 = AsHandle<HPALETTE>(stock(std::make_shared<PaletteObject>(std::move(sixteen))));
    defaultBitmap = AsHandle<HBITMAP>(stock(std::make_shared<BitmapObject>(TDibImage::Blank(1, 1, 1), false)));
    screenDc = AsHandle<HDC>(stock(std::make_shared<DcObject>(false)));
    // The order matters: each grey's position is its stock brush index, from WHITE_BRUSH on, and
    // GetStockObject indexes the array directly.
    const COLORREF greys[5] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
    for (int i = 0; i < 5; ++i)
        stockBrushes[i] = AsHandle<HBRUSH>(stock(std::make_shared<BrushObject>(greys[i], false)));
    // The colour of this brush is never painted, since PatBlt returns success before drawing when
    // the null flag is set.
    stockBrushes[NULL_BRUSH] = AsHandle<HBRUSH>(stock(std::make_shared<BrushObject>(0, true)));
    // The screen context was added before the brushes existed, so its palette and brush are filled
    // in here through its handle.
    auto* screen = static_cast<DcObject*>(Find(AsObject(screenDc)).get());
    screen->palette = defaultPalette;
    screen->brush = stockBrushes[WHITE_BRUSH];
}

}  // namespace gdi_detail

// ---------------------------------------------------------------- objects

std::uint32_t GetObjectType(HGDIOBJ object) {
    auto found = T().Find(object);
    if (!found)
        return 0;
    switch (found->kind) {
    case Kind::Palette: return OBJ_PAL;
    case Kind::Bitmap: return OBJ_BITMAP;
    case Kind::Brush: return OBJ_BRUSH;
    case Kind::Dc: return static_cast<DcObject&>(*found).memory ? OBJ_MEMDC : OBJ_DC;
    // An icon answers 0, just as a dead handle does.
    case Kind::Icon: return 0;
    }
    return 0;
}

HGDIOBJ GetStockObject(std::int32_t index) {
    if (index >= WHITE_BRUSH && index <= NULL_BRUSH)
        return AsObject(T().stockBrushes[index]);
    if (index == DEFAULT_PALETTE)
        return AsObject(T().defaultPalette);
    return nullptr;
}

bool DeleteObject(HGDIOBJ object) {
    auto found = T().Find(object);
    // Contexts have to go through DeleteDC, which also releases the selected bitmap and removes a
    // window's surface.
    if (!found || found->kind == Kind::Dc || found->kind == Kind::Icon)
        return Fail();
    // Reports success but keeps the object, so callers may delete whatever SelectObject handed
    // back without checking for stock objects.
    if (found->stock)
        return true;
    // A selected bitmap must first be replaced in its context, or the context deleted; both clear
    // selectedIn.
    if (found->kind == Kind::Bitmap && static_cast<BitmapObject&>(*found).selectedIn != nullptr)
        return Fail(EBUSY);
    return T().Remove(object);
}

// With a null buffer the answer is the size needed, otherwise the number of bytes written. A
// palette is described by its 16-bit entry count alone, a bitmap by a BITMAP; other kinds fail.
std::int32_t GetObject(HGDIOBJ object, std::int32_t size, void* buffer) {
    auto found = T().Find(object);
    if (!found)
        return Fail(), 0;
    if (found->kind == Kind::Palette) {
        if (buffer == nullptr)
            return static_cast<std::int32_t>(sizeof(std::uint16_t));
        if (size < static_cast<std::int32_t>(sizeof(std::uint16_t)))
            return Fail(), 0;
        const auto count = static_cast<std::uint16_t>(static_cast<PaletteObject&>(*found).search.Entries().size());
        std::memcpy(buffer, &count, sizeof count);
        return static_cast<std::int32_t>(sizeof count);
    }
    if (found->kind == Kind::Bitmap) {
        if (buffer == nullptr)
            return static_cast<std::int32_t>(sizeof(BITMAP));
        if (size < static_cast<std::int32_t>(sizeof(BITMAP)))
            return Fail(), 0;
        auto& bitmap = static_cast<BitmapObject&>(*found);
        BITMAP info;
        info.bmWidth = bitmap.image.Width;
        info.bmHeight = bitmap.image.Height;
        info.bmWidthBytes = bitmap.image.Stride();
        info.bmPlanes = 1;
        info.bmBitsPixel = bitmap.image.BitCount;
        // Only a bitmap marked dib exposes its pixels. The address points into the live image, so
        // it is good only as long as the bitmap exists.
        info.bmBits = bitmap.dib ? bitmap.image.Bits.data() : nullptr;
        // Copying bytes works whatever the alignment of the caller's buffer.
        std::memcpy(buffer, &info, sizeof info);
        return static_cast<std::int32_t>(sizeof info);
    }
    return Fail(), 0;
}

std::int32_t GdiObjectCount() { return T().LiveCount(); }

std::int32_t SetGdiObjectQuota(std::int32_t Quota) { return T().SetQuota(Quota); }

// Blit writes pixels before it returns, so there is no queue of drawing to wait for.
bool GdiFlush() { return true; }

// ---------------------------------------------------------------- brushes

HBRUSH CreateSolidBrush(COLORREF color) {
    return AsHandle<HBRUSH>(T().Add(std::make_shared<BrushObject>(color & 0xFFFFFF, false)));
}

}  // namespace platform
