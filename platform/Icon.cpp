/*
 * Wraps an icon handle as a graphic. The object owns FHandle, and SetHandle is where a new picture
 * comes in: it destroys the old icon, reads the size from the colour bitmap and notifies. Loading
 * and assigning from another icon build the new one completely before they call it, so a failure
 * leaves the present picture in place. Saving takes the icon apart into its two bitmaps and hands
 * copies of their images to WriteIco.
 */
#include "gifkit/platform/Icon.h"

#include <algorithm>

#include "gifkit/platform/BmpCodec.h"

namespace platform {

PLATFORM_DEFINE_GRAPHIC_CLASS(TIcon, nullptr);

namespace {

// Deletes the bitmaps that GetIconInfo hands out.
struct IconInfoHolder {
    ICONINFO info;
    ~IconInfoHolder() {
        DeleteObject(AsObject(info.hbmColor));
        DeleteObject(AsObject(info.hbmMask));
    }
};

}  // namespace

TIcon::TIcon() { TGraphic::SetTransparent(true); }

TIcon::~TIcon() { Release(); }

void TIcon::Release() {
    if (FHandle != nullptr) {
        DestroyIcon(FHandle);
        FHandle = nullptr;
    }
    FWidth = FHeight = 0;
}

void TIcon::SetHandle(HICON Value) {
    // Without this test, Release would destroy the very icon that is to be kept.
    if (Value == FHandle)
        return;
    Release();
    FHandle = Value;
    IconInfoHolder holder;
    // If the query fails, the size stays at the 0 x 0 that Release set.
    if (FHandle != nullptr && GetIconInfo(FHandle, &holder.info)) {
        const TDibImage* color = BitmapImage(holder.info.hbmColor);
        FWidth = color->Width;
        FHeight = color->Height;
    }
    Changed(this);
}

void TIcon::Assign(TPersistent* Source) {
    if (Source == this)
        return;
    if (Source == nullptr) {
        Release();
        Changed(this);
        return;
    }
    if (auto* other = dynamic_cast<TIcon*>(Source)) {
        // Stays null for an empty source, and SetHandle then clears this icon.
        HICON copy = nullptr;
        if (other->FHandle != nullptr) {
            IconInfoHolder holder;
            if (!GetIconInfo(other->FHandle, &holder.info) || (copy = CreateIconIndirect(holder.info)) == nullptr)
                throw EOutOfResources(messages::SOutOfResources);
        }
        SetHandle(copy);
        return;
    }
    TGraphic::Assign(Source);
}

void TIcon::Draw(TCanvas& ACanvas, const TRect& Rect) {
    // Just the top left corner of Rect is used; its width and height play no part, so StretchDraw
    // does not scale an icon.
    if (FHandle != nullptr)
        DrawIcon(ACanvas.Handle(), Rect.Left, Rect.Top, FHandle);
}

void TIcon::SetHeight(std::int32_t) { throw EInvalidGraphicOperation("Cannot change the size of an icon"); }

void TIcon::SetWidth(std::int32_t) { throw EInvalidGraphicOperation("Cannot change the size of an icon"); }

void TIcon::LoadFromStream(TStream& Stream) {
    TIconImage image = ReadIco(Stream);
    const HBITMAP color = CreateDIBitmapFrom(std::move(image.Color));
    const HBITMAP mask = CreateBitmap(image.Mask.Width, image.Mask.Height, 1, 1, nullptr);
    HICON icon = nullptr;
    if (color != nullptr && mask != nullptr) {
        // The mask is kept monochrome: set bits mark transparent pixels.
        TDibImage& bits = *BitmapImage(mask);
        const TDibImage& source = image.Mask;
        // The two images may pad their rows differently; copying the shorter stride overruns
        // neither.
        for (std::int32_t y = 0; y < source.Height; ++y)
            std::copy_n(source.Row(y), static_cast<std::size_t>(std::min(source.Stride(), bits.Stride())), bits.Row(y));
        ICONINFO info;
        info.hbmColor = color;
        info.hbmMask = mask;
        icon = CreateIconIndirect(info);
    }
    // Reached whether or not the icon was made: CreateIconIndirect copies the bitmaps, so they
    // stay this method's to delete.
    DeleteObject(AsObject(color));
    DeleteObject(AsObject(mask));
    if (icon == nullptr)
        throw EInvalidGraphic(messages::SInvalidIcon);
    SetHandle(icon);
}

void TIcon::SaveToStream(TStream& Stream) {
    if (FHandle == nullptr)
        throw EInvalidGraphicOperation(messages::SInvalidIcon);
    IconInfoHolder holder;
    if (!GetIconInfo(FHandle, &holder.info))
        throw EInvalidGraphic(messages::SInvalidIcon);
    TIconImage image;
    image.Color = *BitmapImage(holder.info.hbmColor);
    image.Mask = *BitmapImage(holder.info.hbmMask);
    // Works on a copy, so the table given to the mask here does not touch the icon's own bitmap.
    image.Mask.ColorTable = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    WriteIco(image, Stream);
}

void TIcon::LoadFromClipboardFormat(std::uint16_t, THandle, HPALETTE) {
    throw EInvalidGraphic(messages::SUnknownClipboardFormat);
}

void TIcon::SaveToClipboardFormat(std::uint16_t&, THandle&, HPALETTE&) {
    throw EInvalidGraphic(messages::SUnknownClipboardFormat);
}

}  // namespace platform
