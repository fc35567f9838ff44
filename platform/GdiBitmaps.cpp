// Bitmaps, device-dependent and device-independent, and icons, which are a
// colour bitmap and a mask bitmap kept together.

#include "gifkit/platform/Gdi.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "gifkit/platform/DibPixels.h"
#include "gifkit/platform/GdiTable.h"

namespace platform {

using namespace gdi_detail;

// ---------------------------------------------------------------- bitmaps

HBITMAP CreateBitmap(std::int32_t width, std::int32_t height, std::uint32_t planes, std::uint32_t bitsPerPixel,
                     const void* bits) {
    // Only depths 1, 24 and 32 pass, and this test runs first, so a bad depth fails even for an
    // empty size.
    if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 24 && bitsPerPixel != 32))
        return Fail(), nullptr;
    // A zero width or height gives a 1 x 1 monochrome bitmap whatever depth was asked for, and
    // bits is not read.
    if (width == 0 || height == 0)
        return AsHandle<HBITMAP>(T().Add(std::make_shared<BitmapObject>(TDibImage::Blank(1, 1, 1), false)));
    if (!SaneSize(width, height))
        return Fail(ENOMEM), nullptr;
    TDibImage image = TDibImage::Blank(width, height, static_cast<std::uint16_t>(bitsPerPixel));
    if (bits != nullptr) {
        // Rows handed in are padded to 16 bits, as device bitmaps are.
        const auto inStride =
            static_cast<std::size_t>(((static_cast<std::int64_t>(width) * bitsPerPixel + 15) / 16) * 2);
        // Only the bytes that hold pixels are copied, since the padding of the two layouts may
        // differ. Three pixels at 24 bits are 72 bits: rowBytes is 9, while inStride is 10.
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
    // A fresh memory context holds a 1 x 1 monochrome bitmap, so until a colour bitmap is selected
    // into it the result here is monochrome. Contexts that are not memory contexts go straight to
    // the 32-bit case.
    if (found->memory) {
        if (auto selected = FindBitmap(found->bitmap)) {
            if (selected->Monochrome())
                return CreateBitmap(width, height, 1, 1, nullptr);
            if (selected->dib) {
                // The colour table and masks go along with the depth, because raw pixel values
                // mean the same colours only under the same table and masks. The pixels themselves
                // are not copied.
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
    // An unchanged size copies the whole image, and found->dib keeps the copy device-dependent or
    // device-independent like its source.
    if ((width == 0 || width == in.Width) && (height == 0 || height == in.Height))
        return AsHandle<HBITMAP>(T().Add(std::make_shared<BitmapObject>(in, found->dib)));
    if (!SaneSize(width, height))
        return Fail(ENOMEM), nullptr;
    TDibImage out = TDibImage::Blank(width, height, in.BitCount);
    out.ColorTable = in.ColorTable;
    out.RedMask = in.RedMask;
    out.GreenMask = in.GreenMask;
    out.BlueMask = in.BlueMask;
    // Rounding down picks the source pixel: widening 3 columns to 6 reads columns 0, 0, 1, 1, 2,
    // 2. The product is taken in 64 bits so that large sizes cannot overflow it.
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            DibWriteRaw(out, x, y,
                        DibReadRaw(in, static_cast<std::int32_t>(static_cast<std::int64_t>(x) * in.Width / width),
                                   static_cast<std::int32_t>(static_cast<std::int64_t>(y) * in.Height / height)));
    return AsHandle<HBITMAP>(T().Add(std::make_shared<BitmapObject>(std::move(out), found->dib)));
}

// The pointer reaches into the table's object and does not keep it alive, so it must not be used
// after the bitmap is deleted.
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

// ---------------------------------------------------------------- icons

HICON CreateIconIndirect(const ICONINFO& info) {
    auto color = FindBitmap(info.hbmColor);
    auto mask = FindBitmap(info.hbmMask);
    // The mask must be as wide as the colour bitmap but may be taller; DrawIcon takes its height
    // from the colour bitmap and leaves the extra rows unread.
    if (!color || !mask || mask->image.Width != color->image.Width || mask->image.Height < color->image.Height)
        return Fail(), nullptr;
    return reinterpret_cast<HICON>(T().Add(std::make_shared<IconObject>(color->image, mask->image)));
}

bool DestroyIcon(HICON icon) {
    // Remove takes handles of other kinds too, so the kind is checked first; otherwise a bitmap's
    // handle passed here would delete the bitmap.
    if (!T().Find<IconObject>(reinterpret_cast<HGDIOBJ>(icon), Kind::Icon))
        return false;
    return T().Remove(reinterpret_cast<HGDIOBJ>(icon));
}

bool GetIconInfo(HICON icon, ICONINFO* info) {
    auto found = T().Find<IconObject>(reinterpret_cast<HGDIOBJ>(icon), Kind::Icon);
    if (!found || info == nullptr)
        return false;
    info->fIcon = true;
    // The hotspot answered is the centre, worked out from the colour bitmap: 16, 16 for a 32 x 32
    // icon.
    info->xHotspot = static_cast<std::uint32_t>(found->color.Width / 2);
    info->yHotspot = static_cast<std::uint32_t>(found->color.Height / 2);
    info->hbmColor = AsHandle<HBITMAP>(T().Add(std::make_shared<BitmapObject>(found->color, true)));
    info->hbmMask = AsHandle<HBITMAP>(T().Add(std::make_shared<BitmapObject>(found->mask, false)));
    // With room for just one more object under the quota, the colour copy succeeds and the mask
    // copy fails, so the survivor has to be removed.
    if (info->hbmColor == nullptr || info->hbmMask == nullptr) {
        // Both or neither: the caller frees what it is handed.
        T().Remove(AsObject(info->hbmColor));
        T().Remove(AsObject(info->hbmMask));
        info->hbmColor = info->hbmMask = nullptr;
        return false;
    }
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
        // With these colours a mask bit of 0 becomes black and 1 becomes white on a colour
        // destination. SRCAND then clears the opaque pixels and keeps the masked ones.
        const COLORREF text = SetTextColor(dc, 0x000000);
        const COLORREF bk = SetBkColor(dc, 0xFFFFFF);
        ok = BitBlt(dc, x, y, w, h, work, 0, 0, SRCAND);
        // Selecting the colour bitmap also releases the mask from the context, which its deletion
        // below needs.
        SelectObject(work, AsObject(info.hbmColor));
        // On a destination byte of 0x80 and a colour byte of 0x40, an opaque pixel goes 0x80,
        // 0x00, 0x40. A masked pixel stays 0x80 only if its colour value is 0.
        ok = ok && BitBlt(dc, x, y, w, h, work, 0, 0, SRCINVERT);
        // The caller's colours are put back even when a blit failed.
        SetTextColor(dc, text);
        SetBkColor(dc, bk);
        // A bitmap still selected cannot be deleted, so the colour copy leaves the context first.
        SelectObject(work, old);
        DeleteDC(work);
    }
    // The copies from GetIconInfo belong to this function and are freed even when no work context
    // could be made.
    DeleteObject(AsObject(info.hbmColor));
    DeleteObject(AsObject(info.hbmMask));
    return ok;
}

}  // namespace platform
