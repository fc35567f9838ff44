/*
 * Provides GDI-style palettes, bitmaps, brushes, icons and device contexts as objects in one
 * table, drawn in memory and named by handles. A call looks its handles up, checks kind and state,
 * then works on the object found. A context stores the handle of its bitmap, and a bitmap that is
 * not stock stores in selectedIn the context that holds it; selecting, deleting and window surface
 * creation keep the two in step. That link is what stops a bitmap from being deleted or selected
 * elsewhere while in use. Pixel access goes through the raw values and colour conversions of
 * DibPixels.
 */
#include "platform/Gdi.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/DibPixels.h"
#include "platform/GdiTable.h"

namespace platform {

using namespace gdi_detail;

namespace gdi_detail {

Table::Table() {
    auto stock = [this](std::shared_ptr<Object> object) {
        // The flag makes DeleteObject report success without removing the object, and makes
        // DeleteDC refuse the screen context.
        object->stock = true;
        return Add(std::move(object));
    };
    defaultPalette = AsHandle<HPALETTE>(stock(std::make_shared<PaletteObject>(
        std::vector<TPaletteEntry>(std::begin(kDefaultColors), std::end(kDefaultColors)))));
    std::vector<TPaletteEntry> sixteen;
    // Entries 0 to 7 and 12 to 19 are taken, which makes sixteen.
    for (int i = 0; i < 20; ++i)
        if (i < 8 || i > 11)
            sixteen.push_back(kDefaultColors[i]);
    systemPalette16 = AsHandle<HPALETTE>(stock(std::make_shared<PaletteObject>(std::move(sixteen))));
    defaultBitmap = AsHandle<HBITMAP>(stock(std::make_shared<BitmapObject>(TDibImage::Blank(1, 1, 1), false)));
    screenDc = AsHandle<HDC>(stock(std::make_shared<DcObject>(false)));
    // A grey's position here is the index GetStockObject looks it up by, so the order must match
    // the brush constants that start at WHITE_BRUSH.
    const COLORREF greys[5] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
    for (int i = 0; i < 5; ++i)
        stockBrushes[i] = AsHandle<HBRUSH>(stock(std::make_shared<BrushObject>(greys[i], false)));
    stockBrushes[NULL_BRUSH] = AsHandle<HBRUSH>(stock(std::make_shared<BrushObject>(0, true)));
    // The screen context was made before the brushes, so its defaults are filled in once they
    // exist.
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
    // The cast relies on kind naming the object's real class; the casts in the functions below
    // rest on the same rule.
    case Kind::Dc: return static_cast<DcObject&>(*found).memory ? OBJ_MEMDC : OBJ_DC;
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
    // Contexts and icons have their own ways out, DeleteDC and DestroyIcon, and are refused here.
    if (!found || found->kind == Kind::Dc || found->kind == Kind::Icon)
        return Fail();
    if (found->stock)
        return true;
    // A selected bitmap would leave its context with a dead handle, so it must first be replaced
    // there or its context deleted.
    if (found->kind == Kind::Bitmap && static_cast<BitmapObject&>(*found).selectedIn != nullptr)
        return Fail(EBUSY);
    return T().Remove(object);
}

std::int32_t GetObject(HGDIOBJ object, std::int32_t size, void* buffer) {
    auto found = T().Find(object);
    if (!found)
        return Fail(), 0;
    // A palette answers with its 16-bit entry count, not with the entries. For palettes and
    // bitmaps alike, a null buffer asks for the size needed.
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
        // Direct access to the bits is given for DIBs only. The pointer leads into the bitmap's
        // own storage, so it is good no longer than that storage.
        info.bmBits = bitmap.dib ? bitmap.image.Bits.data() : nullptr;
        std::memcpy(buffer, &info, sizeof info);
        return static_cast<std::int32_t>(sizeof info);
    }
    return Fail(), 0;
}

std::int32_t GdiObjectCount() { return T().LiveCount(); }

bool GdiFlush() { return true; }

// ---------------------------------------------------------------- bitmaps

HBITMAP CreateBitmap(std::int32_t width, std::int32_t height, std::uint32_t planes, std::uint32_t bitsPerPixel,
                     const void* bits) {
    if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 24 && bitsPerPixel != 32))
        return Fail(), nullptr;
    // As in GDI, an empty size gives a 1 by 1 monochrome bitmap instead of an error, whatever
    // valid depth was asked for.
    if (width == 0 || height == 0)
        return AsHandle<HBITMAP>(T().Add(std::make_shared<BitmapObject>(TDibImage::Blank(1, 1, 1), false)));
    if (!SaneSize(width, height))
        return Fail(ENOMEM), nullptr;
    TDibImage image = TDibImage::Blank(width, height, static_cast<std::uint16_t>(bitsPerPixel));
    if (bits != nullptr) {
        // Rows handed in are padded to 16 bits, as device bitmaps are.
        const auto inStride =
            static_cast<std::size_t>(((static_cast<std::int64_t>(width) * bitsPerPixel + 15) / 16) * 2);
        // Three pixels of 24 bits fill 9 bytes, but input rows start 10 bytes apart. Rows are
        // copied one by one because the image spaces its own rows separately; the first input row
        // becomes row 0.
        const auto rowBytes = static_cast<std::size_t>((static_cast<std::int64_t>(width) * bitsPerPixel + 7) / 8);
        const auto* in = static_cast<const std::uint8_t*>(bits);
        for (std::int32_t y = 0; y < height; ++y)
            std::memcpy(image.Row(y), in + static_cast<std::size_t>(y) * inStride, rowBytes);
    }
    return AsHandle<HBITMAP>(T().Add(std::make_shared<BitmapObject>(std::move(image), false)));
}

HBITMAP CreateCompatibleBitmap(HDC dc, std::int32_t width, std::int32_t height) {
    auto found = FindDc(dc);
    if (!found)
        return nullptr;
    if (width == 0 || height == 0)
        return CreateBitmap(0, 0, 1, 1, nullptr);
    if (!SaneSize(width, height))
        return Fail(ENOMEM), nullptr;
    // In a memory context the selected bitmap decides the format. A fresh one holds the 1-bit
    // stock bitmap, so the result follows that and not the screen until another bitmap is
    // selected.
    if (found->memory) {
        if (auto selected = FindBitmap(found->bitmap)) {
            if (selected->Monochrome())
                return CreateBitmap(width, height, 1, 1, nullptr);
            if (selected->dib) {
                TDibImage image = TDibImage::Blank(width, height, selected->image.BitCount);
                // Raw pixel values mean the same in both bitmaps only if the colour table and
                // masks come along with the depth.
                image.ColorTable = selected->image.ColorTable;
                image.RedMask = selected->image.RedMask;
                image.GreenMask = selected->image.GreenMask;
                image.BlueMask = selected->image.BlueMask;
                return CreateDIBitmapFrom(std::move(image));
            }
        }
    }
    // Screen and window contexts get 32 bits, whatever depth SetScreenBitsPerPixel has set.
    return CreateBitmap(width, height, 1, 32, nullptr);
}

HBITMAP CreateDIBitmapFrom(TDibImage image) {
    if (!SaneSize(image.Width, image.Height))
        return Fail(ENOMEM), nullptr;
    return AsHandle<HBITMAP>(T().Add(std::make_shared<BitmapObject>(std::move(image), true)));
}

HBITMAP CopyImage(HBITMAP bitmap, std::uint32_t type, std::int32_t width, std::int32_t height, std::uint32_t) {
    auto found = FindBitmap(bitmap);
    if (!found || type != IMAGE_BITMAP)
        return nullptr;
    const TDibImage& in = found->image;
    // A zero side means the source's own. When neither side changes, the image is duplicated whole
    // and no pixel is resampled.
    if ((width == 0 || width == in.Width) && (height == 0 || height == in.Height))
        return AsHandle<HBITMAP>(T().Add(std::make_shared<BitmapObject>(in, found->dib)));
    if (!SaneSize(width, height))
        return Fail(ENOMEM), nullptr;
    TDibImage out = TDibImage::Blank(width, height, in.BitCount);
    out.ColorTable = in.ColorTable;
    out.RedMask = in.RedMask;
    out.GreenMask = in.GreenMask;
    out.BlueMask = in.BlueMask;
    // Takes the nearest source pixel, rounding down: from width 4 to width 8, x = 5 reads 5 * 4 /
    // 8 = 2 and x = 7 reads 3, so the source index stays below its width. The product is formed in
    // 64 bits because two large sides could overflow 32. Raw values can be copied unconverted
    // since both images share one format.
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            DibWriteRaw(out, x, y,
                        DibReadRaw(in, static_cast<std::int32_t>(static_cast<std::int64_t>(x) * in.Width / width),
                                   static_cast<std::int32_t>(static_cast<std::int64_t>(y) * in.Height / height)));
    return AsHandle<HBITMAP>(T().Add(std::make_shared<BitmapObject>(std::move(out), found->dib)));
}

TDibImage* BitmapImage(HBITMAP bitmap) {
    // The caller gets a pointer into the bitmap, not a copy, and must not use it once the bitmap
    // is gone.
    auto found = FindBitmap(bitmap);
    return found ? &found->image : nullptr;
}

bool IsDIBitmap(HBITMAP bitmap) {
    auto found = FindBitmap(bitmap);
    return found && found->dib;
}

bool IsMonochromeBitmap(HBITMAP bitmap) {
    auto found = FindBitmap(bitmap);
    return found && found->Monochrome();
}

// ---------------------------------------------------------------- brushes

HBRUSH CreateSolidBrush(COLORREF color) {
    // The top byte, in which GDI marks palette-relative colours, is dropped, so such a value is
    // taken as plain RGB.
    return AsHandle<HBRUSH>(T().Add(std::make_shared<BrushObject>(color & 0xFFFFFF, false)));
}

// ---------------------------------------------------------------- icons

HICON CreateIconIndirect(const ICONINFO& info) {
    auto color = FindBitmap(info.hbmColor);
    auto mask = FindBitmap(info.hbmMask);
    // Both bitmaps are required and must be equally wide; the mask may be taller than the colour
    // image. The fIcon and hotspot fields of info are not consulted.
    if (!color || !mask || mask->image.Width != color->image.Width || mask->image.Height < color->image.Height)
        return Fail(), nullptr;
    return reinterpret_cast<HICON>(T().Add(std::make_shared<IconObject>(color->image, mask->image)));
}

bool DestroyIcon(HICON icon) {
    // The kind is checked first so that a handle to something other than an icon is not removed.
    if (!T().Find<IconObject>(reinterpret_cast<HGDIOBJ>(icon), Kind::Icon))
        return false;
    return T().Remove(reinterpret_cast<HGDIOBJ>(icon));
}

bool GetIconInfo(HICON icon, ICONINFO* info) {
    auto found = T().Find<IconObject>(reinterpret_cast<HGDIOBJ>(icon), Kind::Icon);
    if (!found || info == nullptr)
        return false;
    info->fIcon = true;
    // The hotspot is reported as the centre, so a 32 by 32 icon gives 16, 16.
    info->xHotspot = static_cast<std::uint32_t>(found->color.Width / 2);
    info->yHotspot = static_cast<std::uint32_t>(found->color.Height / 2);
    // Both bitmaps are new objects that the caller must delete, as DrawIcon does.
    info->hbmColor = AsHandle<HBITMAP>(T().Add(std::make_shared<BitmapObject>(found->color, true)));
    info->hbmMask = AsHandle<HBITMAP>(T().Add(std::make_shared<BitmapObject>(found->mask, false)));
    return true;
}

bool DrawIcon(HDC dc, std::int32_t x, std::int32_t y, HICON icon) {
    ICONINFO info;
    if (!GetIconInfo(icon, &info))
        return false;
    const HDC work = CreateCompatibleDC(dc);
    bool ok = work != nullptr;
    if (ok) {
        auto color = FindBitmap(info.hbmColor);
        const std::int32_t w = color->image.Width, h = color->image.Height;
        const HGDIOBJ old = SelectObject(work, AsObject(info.hbmMask));
        // With these colours GDI turns mask bit 0 into black and bit 1 into white. SRCAND then
        // clears the pixels under black and keeps those under white, and SRCINVERT puts the icon's
        // colour into the cleared ones. Over a green pixel with mask 0 and a red icon pixel, the
        // steps give black, then red. Where the mask is 1, a black colour pixel leaves the target
        // as it was.
        const COLORREF text = SetTextColor(dc, 0x000000);
        const COLORREF bk = SetBkColor(dc, 0xFFFFFF);
        ok = BitBlt(dc, x, y, w, h, work, 0, 0, SRCAND);
        // Selecting the colour image also releases the mask, since a context holds one bitmap at a
        // time.
        SelectObject(work, AsObject(info.hbmColor));
        ok = ok && BitBlt(dc, x, y, w, h, work, 0, 0, SRCINVERT);
        SetTextColor(dc, text);
        SetBkColor(dc, bk);
        // Putting the first bitmap back releases the colour image, which DeleteObject refuses
        // while it is selected.
        SelectObject(work, old);
        DeleteDC(work);
    }
    DeleteObject(AsObject(info.hbmColor));
    DeleteObject(AsObject(info.hbmMask));
    return ok;
}

// ---------------------------------------------------------------- device contexts

HDC GetDC(void*) { return T().screenDc; }

// GetDC hands out one shared screen context, so there is nothing to free and the answer just tells
// whether dc was that one.
std::int32_t ReleaseDC(void*, HDC dc) { return dc == T().screenDc ? 1 : 0; }

HDC CreateCompatibleDC(HDC dc) {
    // A null dc is accepted. A given one is checked for validity, but none of its settings are
    // carried over.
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
    // Releases the bitmap so that it can be deleted or selected again. The stock bitmap carries no
    // mark, which is why selectedIn is compared before it is cleared.
    if (auto bitmap = FindBitmap(found->bitmap))
        if (bitmap->selectedIn == dc)
            bitmap->selectedIn = nullptr;
    // The context goes first, so that no one reaches the surface through it
    // once the surface is on its way out.
    const bool removed = T().Remove(AsObject(dc));
    // A window surface belongs to its context and goes with it; a bitmap selected into a memory
    // context remains the caller's.
    if (found->window)
        T().Remove(AsObject(found->bitmap));
    return removed;
}

HDC CreateWindowSurfaceDC(std::int32_t Width, std::int32_t Height, TSurfaceDamageEvent OnDamage) {
    // A side of zero is allowed and gives an empty surface; the size check applies when both sides
    // are positive.
    if (Width < 0 || Height < 0 || (Width > 0 && Height > 0 && !SaneSize(Width, Height)))
        return Fail(), nullptr;
    auto surface = std::make_shared<BitmapObject>(TDibImage::Blank(Width, Height, 32), false);
    // The shared pointer is moved into the table below, yet selectedIn can be set only once the
    // context has a handle, so a plain pointer is kept for that last step.
    auto* surfaceObject = surface.get();
    auto object = std::make_shared<DcObject>(false);
    object->window = true;
    object->damage = std::move(OnDamage);
    object->bitmap = AsHandle<HBITMAP>(T().Add(std::move(surface)));
    object->palette = T().defaultPalette;
    object->brush = T().stockBrushes[WHITE_BRUSH];
    const HDC dc = AsHandle<HDC>(T().Add(std::move(object)));
    // The mark makes DeleteObject refuse the surface and keeps other contexts from selecting it.
    surfaceObject->selectedIn = dc;
    return dc;
}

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
    // The overlap at the top left survives. Going from 100 by 50 to 80 by 60 copies 50 rows of 320
    // bytes, and the remaining rows stay as Blank made them.
    const auto bytes = static_cast<std::size_t>(std::min(Width, surface->image.Width)) * 4;
    for (std::int32_t y = 0; y < rows && bytes > 0; ++y)
        std::memcpy(resized.Row(y), surface->image.Row(y), bytes);
    // The image is replaced inside the same bitmap object, so its handle and the context's link
    // stay valid, but row pointers taken earlier do not.
    surface->image = std::move(resized);
    return true;
}

const TDibImage* WindowSurface(HDC dc) {
    auto found = FindDc(dc);
    if (!found || !found->window)
        return nullptr;
    auto surface = FindBitmap(found->bitmap);
    return surface ? &surface->image : nullptr;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    auto found = FindDc(dc);
    auto target = T().Find(object);
    if (!found || !target)
        return Fail(), nullptr;
    // A brush may serve several contexts at once, so just the handle is exchanged and no owner is
    // recorded.
    if (target->kind == Kind::Brush) {
        const HBRUSH previous = found->brush;
        found->brush = AsHandle<HBRUSH>(object);
        return AsObject(previous);
    }
    if (target->kind == Kind::Bitmap) {
        auto& bitmap = static_cast<BitmapObject&>(*target);
        // Only memory contexts take a bitmap, so a window context cannot lose its surface this
        // way.
        if (!found->memory)
            return Fail(), nullptr;
        const HBITMAP handle = AsHandle<HBITMAP>(object);
        // A bitmap can be in one context at a time. Stock bitmaps are exempt, because new memory
        // contexts share the default one.
        if (!bitmap.stock && bitmap.selectedIn != nullptr && bitmap.selectedIn != dc)
            return Fail(EBUSY), nullptr;
        const HBITMAP previous = found->bitmap;
        // Selecting the bitmap that is already there changes nothing and returns its own handle.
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

COLORREF SetTextColor(HDC dc, COLORREF color) {
    auto found = FindDc(dc);
    if (!found)
        return CLR_INVALID;
    const COLORREF previous = found->textColor;
    // Stored colours keep 24 bits, so a previous colour returned here cannot be mistaken for
    // CLR_INVALID. Callers use that return value to put the old colour back, as DrawIcon does.
    found->textColor = color & 0xFFFFFF;
    return previous;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
    auto found = FindDc(dc);
    if (!found)
        return CLR_INVALID;
    const COLORREF previous = found->bkColor;
    found->bkColor = color & 0xFFFFFF;
    return previous;
}

COLORREF GetTextColor(HDC dc) {
    auto found = FindDc(dc);
    return found ? found->textColor : CLR_INVALID;
}

COLORREF GetBkColor(HDC dc) {
    auto found = FindDc(dc);
    return found ? found->bkColor : CLR_INVALID;
}

void SetScreenBitsPerPixel(std::int32_t bits) { T().screenBits.store(bits); }

std::int32_t GetDeviceCaps(HDC dc, std::int32_t index) {
    auto found = FindDc(dc);
    if (!found)
        return 0;
    // The depth is the screen's for any valid context, even a memory context whose bitmap has
    // another. It is loaded once so that a change from another thread cannot split one answer.
    const std::int32_t bits = T().screenBits.load();
    switch (index) {
    case BITSPIXEL: return bits;
    case PLANES: return 1;
    case HORZRES: return 1920;
    case VERTRES: return 1080;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case NUMCOLORS: return bits <= 8 ? 20 : -1;
    // At 8 bits this gives 256 palette entries, along with 20 colours and RC_PALETTE; at 32 bits
    // the three answers are 0, -1 and 0.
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
    // The count is cut to what the table has left: 16 entries from start 10 give at most 6. The
    // check on start above keeps the subtraction from wrapping.
    const auto n = std::min<std::size_t>(count, table.size() - start);
    std::copy_n(table.begin() + start, n, colors);
    return static_cast<std::uint32_t>(n);
}

COLORREF GetPixel(HDC dc, std::int32_t x, std::int32_t y) {
    auto found = FindDc(dc);
    auto bitmap = found ? FindBitmap(found->bitmap) : nullptr;
    if (!bitmap || x < 0 || y < 0 || x >= bitmap->image.Width || y >= bitmap->image.Height)
        return CLR_INVALID;
    // Making a TDibFormat copies the colour table of a paletted image, so code that reads many
    // pixels should keep one and reuse it.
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
    // Damage is reported after the write, so a handler that reads the surface finds the new pixel.
    // Right and bottom lie one past it.
    if (found->damage)
        found->damage(TRect{x, y, x + 1, y + 1});
    // Returns the colour actually stored, which may differ from the one asked for: in a 5-5-5
    // image, red 200 is kept as 25 and comes back as 206.
    return format.ToColor(raw);
}

}  // namespace platform
