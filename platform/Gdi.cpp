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

namespace {

// ---------------------------------------------------------------- pixels

// Evaluates a three-operand raster operation's truth table bit by bit.
std::uint32_t Rop3(std::uint8_t code, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
    switch (code) {
    case 0x00: return 0;
    case 0xFF: return ~0u;
    case 0xCC: return s;
    case 0xAA: return d;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x66: return s ^ d;
    case 0x33: return ~s;
    case 0xF0: return p;
    default: break;
    }
    std::uint32_t result = 0;
    for (int i = 0; i < 8; ++i)
        if ((code >> i) & 1)
            result |= ((i & 4) != 0 ? p : ~p) & ((i & 2) != 0 ? s : ~s) & ((i & 1) != 0 ? d : ~d);
    return result;
}

bool UsesSource(std::uint8_t code) { return (((code >> 2) ^ code) & 0x33) != 0; }

// A run of pixels along one axis, in 64 bits so that no coordinate a caller
// passes can overflow.
struct Span {
    std::int64_t start;
    std::int64_t length;
    bool mirrored;
};

Span Normalize(std::int32_t start, std::int32_t length) {
    return length < 0 ? Span{std::int64_t{start} + length, -std::int64_t{length}, true} : Span{start, length, false};
}

// Maps position i of a destination span onto its source span: the nearest
// pixel, mirrored when exactly one of the two runs backwards.
std::int64_t SourceAt(std::int64_t i, const Span& dst, const Span& src) {
    std::int64_t j = ((2 * i + 1) * src.length) / (2 * dst.length);
    if (dst.mirrored != src.mirrored)
        j = src.length - 1 - j;
    return src.start + j;
}

// The core of every blit: maps the destination rectangle onto the source
// rectangle (nearest pixel), converts each source pixel to the destination's
// format and combines the three operands with the raster operation that the
// mask selects.
bool Blit(HDC dstDc, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, HDC srcDc, std::int32_t sx,
          std::int32_t sy, std::int32_t sw, std::int32_t sh, HBITMAP maskHandle, std::int32_t mx, std::int32_t my,
          DWORD rop4, bool useMask) {
    auto dst = FindDc(dstDc);
    if (!dst)
        return false;
    auto dstBitmap = FindBitmap(dst->bitmap);
    if (!dstBitmap)
        return Fail();
    const auto fore = static_cast<std::uint8_t>((rop4 >> 16) & 0xFF);
    const auto back = useMask ? static_cast<std::uint8_t>((rop4 >> 24) & 0xFF) : fore;
    const bool needSource = UsesSource(fore) || UsesSource(back);

    std::shared_ptr<DcObject> src;
    std::shared_ptr<BitmapObject> srcBitmap;
    if (needSource) {
        src = FindDc(srcDc);
        if (!src)
            return false;
        srcBitmap = FindBitmap(src->bitmap);
        if (!srcBitmap)
            return Fail();
    }
    std::shared_ptr<BitmapObject> mask;
    if (useMask && maskHandle != nullptr) {
        mask = FindBitmap(maskHandle);
        if (!mask || !mask->Monochrome())
            return Fail();
    }

    TDibImage& out = dstBitmap->image;
    const TDibFormat dstFormat(out);
    const std::uint32_t outMask = DibRawMask(out);

    std::uint32_t pattern = 0;
    if (auto brush = T().Find<BrushObject>(AsObject(dst->brush), Kind::Brush))
        pattern = dstFormat.FromColor(brush->color);

    const Span dx = Normalize(x, w), dy = Normalize(y, h);
    const Span sxs = Normalize(sx, sw), sys = Normalize(sy, sh);
    // Only the part of the destination inside its bitmap is visited, however
    // large the rectangle asked for.
    const std::int64_t colFirst = std::max<std::int64_t>(0, -dx.start);
    const std::int64_t colLast = std::min<std::int64_t>(dx.length, out.Width - dx.start);
    const std::int64_t rowFirst = std::max<std::int64_t>(0, -dy.start);
    const std::int64_t rowLast = std::min<std::int64_t>(dy.length, out.Height - dy.start);
    if (colLast <= colFirst || rowLast <= rowFirst || (needSource && (sxs.length == 0 || sys.length == 0)))
        return true;

    std::unique_ptr<TDibFormat> srcFormat;
    std::vector<std::int64_t> srcColumn;  // source x for every visible destination column
    std::uint32_t srcBkRaw = 0, textRaw = 0, bkRaw = 0;
    bool identity = false;
    if (needSource) {
        const TDibImage& in = srcBitmap->image;
        srcFormat = std::make_unique<TDibFormat>(in);
        srcBkRaw = srcFormat->FromColor(src->bkColor);
        textRaw = dstFormat.FromColor(dst->textColor);
        bkRaw = dstFormat.FromColor(dst->bkColor);
        identity = (srcFormat->Monochrome() && dstFormat.Monochrome()) ||
                   (srcFormat->Paletted() && dstFormat.Paletted() && in.ColorTable == out.ColorTable) ||
                   (in.BitCount == out.BitCount && in.BitCount >= 24) ||
                   (in.BitCount == 16 && out.BitCount == 16 && in.GreenMask == out.GreenMask);
        for (std::int64_t col = colFirst; col < colLast; ++col)
            srcColumn.push_back(SourceAt(col, dx, sxs));
    }

    // The common case, a plain copy between bitmaps of one byte-aligned format.
    const bool plainCopy = needSource && !mask && fore == 0xCC && identity && out.BitCount >= 8 &&
                           sxs.length == dx.length && sys.length == dy.length && !dx.mirrored && !sxs.mirrored &&
                           !dy.mirrored && !sys.mirrored;

    auto convert = [&](std::uint32_t raw) -> std::uint32_t {
        if (srcFormat->Monochrome() && !dstFormat.Monochrome())
            return raw != 0 ? bkRaw : textRaw;
        if (!srcFormat->Monochrome() && dstFormat.Monochrome())
            return raw == srcBkRaw ? 1 : 0;
        if (identity)
            return raw;
        return dstFormat.FromColor(srcFormat->ToColor(raw));
    };

    for (std::int64_t row = rowFirst; row < rowLast; ++row) {
        const auto ty = static_cast<std::int32_t>(dy.start + row);
        std::int32_t syRow = 0;
        if (needSource) {
            const std::int64_t j = SourceAt(row, dy, sys);
            if (j < 0 || j >= srcBitmap->image.Height)
                continue;
            syRow = static_cast<std::int32_t>(j);
        }
        if (plainCopy) {
            const std::int64_t bytesPerPixel = out.BitCount / 8;
            const std::int64_t first = std::max(colFirst, -sxs.start);
            const std::int64_t last = std::min(colLast, srcBitmap->image.Width - sxs.start);
            if (last > first)
                std::memmove(out.Row(ty) + (dx.start + first) * bytesPerPixel,
                             srcBitmap->image.Row(syRow) + (sxs.start + first) * bytesPerPixel,
                             static_cast<std::size_t>((last - first) * bytesPerPixel));
            continue;
        }
        for (std::int64_t col = colFirst; col < colLast; ++col) {
            const auto tx = static_cast<std::int32_t>(dx.start + col);
            std::uint32_t s = 0;
            if (needSource) {
                const std::int64_t scol = srcColumn[static_cast<std::size_t>(col - colFirst)];
                if (scol < 0 || scol >= srcBitmap->image.Width)
                    continue;
                s = convert(DibReadRaw(srcBitmap->image, static_cast<std::int32_t>(scol), syRow));
            }
            std::uint8_t code = fore;
            if (mask) {
                const std::int64_t mxp = mx + col, myp = my + row;
                const bool bit =
                    mxp >= 0 && myp >= 0 && mxp < mask->image.Width && myp < mask->image.Height &&
                    DibReadRaw(mask->image, static_cast<std::int32_t>(mxp), static_cast<std::int32_t>(myp)) != 0;
                code = bit ? fore : back;
            }
            if (code == 0xAA)
                continue;
            const std::uint32_t d = DibReadRaw(out, tx, ty);
            DibWriteRaw(out, tx, ty, Rop3(code, pattern, s, d) & outMask);
        }
    }
    if (dst->damage)
        dst->damage(TRect{static_cast<std::int32_t>(dx.start + colFirst),
                          static_cast<std::int32_t>(dy.start + rowFirst), static_cast<std::int32_t>(dx.start + colLast),
                          static_cast<std::int32_t>(dy.start + rowLast)});
    return true;
}

}  // namespace

namespace gdi_detail {

Table::Table() {
    auto stock = [this](std::shared_ptr<Object> object) {
        object->stock = true;
        return Add(std::move(object));
    };
    defaultPalette = AsHandle<HPALETTE>(stock(std::make_shared<PaletteObject>(
        std::vector<TPaletteEntry>(std::begin(kDefaultColors), std::end(kDefaultColors)))));
    std::vector<TPaletteEntry> sixteen;
    for (int i = 0; i < 20; ++i)
        if (i < 8 || i > 11)
            sixteen.push_back(kDefaultColors[i]);
    systemPalette16 = AsHandle<HPALETTE>(stock(std::make_shared<PaletteObject>(std::move(sixteen))));
    defaultBitmap = AsHandle<HBITMAP>(stock(std::make_shared<BitmapObject>(TDibImage::Blank(1, 1, 1), false)));
    screenDc = AsHandle<HDC>(stock(std::make_shared<DcObject>(false)));
    const COLORREF greys[5] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
    for (int i = 0; i < 5; ++i)
        stockBrushes[i] = AsHandle<HBRUSH>(stock(std::make_shared<BrushObject>(greys[i], false)));
    stockBrushes[NULL_BRUSH] = AsHandle<HBRUSH>(stock(std::make_shared<BrushObject>(0, true)));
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
    if (!found || found->kind == Kind::Dc || found->kind == Kind::Icon)
        return Fail();
    if (found->stock)
        return true;
    if (found->kind == Kind::Bitmap && static_cast<BitmapObject&>(*found).selectedIn != nullptr)
        return Fail(EBUSY);
    return T().Remove(object);
}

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
    if (width == 0 || height == 0)
        return AsHandle<HBITMAP>(T().Add(std::make_shared<BitmapObject>(TDibImage::Blank(1, 1, 1), false)));
    if (!SaneSize(width, height))
        return Fail(ENOMEM), nullptr;
    TDibImage image = TDibImage::Blank(width, height, static_cast<std::uint16_t>(bitsPerPixel));
    if (bits != nullptr) {
        // Rows handed in are padded to 16 bits, as device bitmaps are.
        const auto inStride =
            static_cast<std::size_t>(((static_cast<std::int64_t>(width) * bitsPerPixel + 15) / 16) * 2);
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
    if (found->memory) {
        if (auto selected = FindBitmap(found->bitmap)) {
            if (selected->Monochrome())
                return CreateBitmap(width, height, 1, 1, nullptr);
            if (selected->dib) {
                TDibImage image = TDibImage::Blank(width, height, selected->image.BitCount);
                image.ColorTable = selected->image.ColorTable;
                image.RedMask = selected->image.RedMask;
                image.GreenMask = selected->image.GreenMask;
                image.BlueMask = selected->image.BlueMask;
                return CreateDIBitmapFrom(std::move(image));
            }
        }
    }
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
    if ((width == 0 || width == in.Width) && (height == 0 || height == in.Height))
        return AsHandle<HBITMAP>(T().Add(std::make_shared<BitmapObject>(in, found->dib)));
    if (!SaneSize(width, height))
        return Fail(ENOMEM), nullptr;
    TDibImage out = TDibImage::Blank(width, height, in.BitCount);
    out.ColorTable = in.ColorTable;
    out.RedMask = in.RedMask;
    out.GreenMask = in.GreenMask;
    out.BlueMask = in.BlueMask;
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            DibWriteRaw(out, x, y,
                        DibReadRaw(in, static_cast<std::int32_t>(static_cast<std::int64_t>(x) * in.Width / width),
                                   static_cast<std::int32_t>(static_cast<std::int64_t>(y) * in.Height / height)));
    return AsHandle<HBITMAP>(T().Add(std::make_shared<BitmapObject>(std::move(out), found->dib)));
}

TDibImage* BitmapImage(HBITMAP bitmap) {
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
    return AsHandle<HBRUSH>(T().Add(std::make_shared<BrushObject>(color & 0xFFFFFF, false)));
}

// ---------------------------------------------------------------- icons

HICON CreateIconIndirect(const ICONINFO& info) {
    auto color = FindBitmap(info.hbmColor);
    auto mask = FindBitmap(info.hbmMask);
    if (!color || !mask || mask->image.Width != color->image.Width || mask->image.Height < color->image.Height)
        return Fail(), nullptr;
    return reinterpret_cast<HICON>(T().Add(std::make_shared<IconObject>(color->image, mask->image)));
}

bool DestroyIcon(HICON icon) {
    if (!T().Find<IconObject>(reinterpret_cast<HGDIOBJ>(icon), Kind::Icon))
        return false;
    return T().Remove(reinterpret_cast<HGDIOBJ>(icon));
}

bool GetIconInfo(HICON icon, ICONINFO* info) {
    auto found = T().Find<IconObject>(reinterpret_cast<HGDIOBJ>(icon), Kind::Icon);
    if (!found || info == nullptr)
        return false;
    info->fIcon = true;
    info->xHotspot = static_cast<std::uint32_t>(found->color.Width / 2);
    info->yHotspot = static_cast<std::uint32_t>(found->color.Height / 2);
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
        const COLORREF text = SetTextColor(dc, 0x000000);
        const COLORREF bk = SetBkColor(dc, 0xFFFFFF);
        ok = BitBlt(dc, x, y, w, h, work, 0, 0, SRCAND);
        SelectObject(work, AsObject(info.hbmColor));
        ok = ok && BitBlt(dc, x, y, w, h, work, 0, 0, SRCINVERT);
        SetTextColor(dc, text);
        SetBkColor(dc, bk);
        SelectObject(work, old);
        DeleteDC(work);
    }
    DeleteObject(AsObject(info.hbmColor));
    DeleteObject(AsObject(info.hbmMask));
    return ok;
}

// ---------------------------------------------------------------- device contexts

HDC GetDC(void*) { return T().screenDc; }

std::int32_t ReleaseDC(void*, HDC dc) { return dc == T().screenDc ? 1 : 0; }

HDC CreateCompatibleDC(HDC dc) {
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
    if (auto bitmap = FindBitmap(found->bitmap))
        if (bitmap->selectedIn == dc)
            bitmap->selectedIn = nullptr;
    // The context goes first, so that no one reaches the surface through it
    // once the surface is on its way out.
    const bool removed = T().Remove(AsObject(dc));
    if (found->window)
        T().Remove(AsObject(found->bitmap));
    return removed;
}

HDC CreateWindowSurfaceDC(std::int32_t Width, std::int32_t Height, TSurfaceDamageEvent OnDamage) {
    if (Width < 0 || Height < 0 || (Width > 0 && Height > 0 && !SaneSize(Width, Height)))
        return Fail(), nullptr;
    auto surface = std::make_shared<BitmapObject>(TDibImage::Blank(Width, Height, 32), false);
    auto* surfaceObject = surface.get();
    auto object = std::make_shared<DcObject>(false);
    object->window = true;
    object->damage = std::move(OnDamage);
    object->bitmap = AsHandle<HBITMAP>(T().Add(std::move(surface)));
    object->palette = T().defaultPalette;
    object->brush = T().stockBrushes[WHITE_BRUSH];
    const HDC dc = AsHandle<HDC>(T().Add(std::move(object)));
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
    const auto bytes = static_cast<std::size_t>(std::min(Width, surface->image.Width)) * 4;
    for (std::int32_t y = 0; y < rows && bytes > 0; ++y)
        std::memcpy(resized.Row(y), surface->image.Row(y), bytes);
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
    if (target->kind == Kind::Brush) {
        const HBRUSH previous = found->brush;
        found->brush = AsHandle<HBRUSH>(object);
        return AsObject(previous);
    }
    if (target->kind == Kind::Bitmap) {
        auto& bitmap = static_cast<BitmapObject&>(*target);
        if (!found->memory)
            return Fail(), nullptr;
        const HBITMAP handle = AsHandle<HBITMAP>(object);
        if (!bitmap.stock && bitmap.selectedIn != nullptr && bitmap.selectedIn != dc)
            return Fail(EBUSY), nullptr;
        const HBITMAP previous = found->bitmap;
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
    const std::int32_t bits = T().screenBits.load();
    switch (index) {
    case BITSPIXEL: return bits;
    case PLANES: return 1;
    case HORZRES: return 1920;
    case VERTRES: return 1080;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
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
    const auto n = std::min<std::size_t>(count, table.size() - start);
    std::copy_n(table.begin() + start, n, colors);
    return static_cast<std::uint32_t>(n);
}

// ---------------------------------------------------------------- drawing

namespace {
// Far outside any bitmap (at most 2^20 pixels a side), and still small enough
// that a difference of two such coordinates fits in 32 bits.
constexpr std::int32_t kFarCoordinate = 1 << 30;
}  // namespace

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
    if (found->damage)
        found->damage(TRect{x, y, x + 1, y + 1});
    return format.ToColor(raw);
}

std::int32_t FillRect(HDC dc, const TRect& rect, HBRUSH brush) {
    auto found = FindDc(dc);
    if (!found || !T().Find<BrushObject>(AsObject(brush), Kind::Brush))
        return 0;
    const HBRUSH previous = found->brush;
    found->brush = brush;
    // Coordinates beyond any bitmap's reach are pulled in, so that the width
    // and height of even the largest rectangle fit in 32 bits.
    auto pull = [](std::int32_t v) { return std::clamp(v, -kFarCoordinate, kFarCoordinate); };
    const TRect r{pull(rect.Left), pull(rect.Top), pull(rect.Right), pull(rect.Bottom)};
    const bool ok = PatBlt(dc, r.Left, r.Top, r.Width(), r.Height(), PATCOPY);
    found->brush = previous;
    return ok ? 1 : 0;
}

bool PatBlt(HDC dc, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, DWORD rop) {
    if (UsesSource(static_cast<std::uint8_t>((rop >> 16) & 0xFF)))
        return Fail();
    auto found = FindDc(dc);
    if (found)
        if (auto brush = T().Find<BrushObject>(AsObject(found->brush), Kind::Brush); brush && brush->null)
            return true;
    return Blit(dc, x, y, width, height, nullptr, 0, 0, 0, 0, nullptr, 0, 0, rop, false);
}

bool BitBlt(HDC dst, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, HDC src,
            std::int32_t srcX, std::int32_t srcY, DWORD rop) {
    return Blit(dst, x, y, width, height, src, srcX, srcY, width, height, nullptr, 0, 0, rop, false);
}

bool StretchBlt(HDC dst, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, HDC src,
                std::int32_t srcX, std::int32_t srcY, std::int32_t srcWidth, std::int32_t srcHeight, DWORD rop) {
    return Blit(dst, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, nullptr, 0, 0, rop, false);
}

bool MaskBlt(HDC dst, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, HDC src,
             std::int32_t srcX, std::int32_t srcY, HBITMAP mask, std::int32_t maskX, std::int32_t maskY, DWORD rop4) {
    return Blit(dst, x, y, width, height, src, srcX, srcY, width, height, mask, maskX, maskY, rop4, mask != nullptr);
}

}  // namespace platform
