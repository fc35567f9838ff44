/*
 * Converts between decoded rasters, whose rows are unpadded with red first, and platform bitmaps,
 * whose direct-colour pixels put blue first. Palette indices pass through both conversions
 * unchanged, while direct colour is reordered. Drawing runs the raster-to-bitmap conversion only
 * when the caller's cache is empty, then stretches the cached bitmap. The size check and the
 * stream reader stand alone and share no state with the conversions.
 */
#include "gifkit/platform/RasterImage.h"

#include <algorithm>

#include "gifkit/platform/Bitmap.h"
#include "gifkit/platform/DibPixels.h"

namespace platform {

bool RasterSizeAllowed(std::uint64_t Width, std::uint64_t Height) {
    const auto side = static_cast<std::uint64_t>(kMaxDibDimension);
    // The sides are bounded before they are multiplied: 2^32 by 2^32 would wrap to 0 in 64 bits
    // and pass the pixel limit.
    return Width > 0 && Height > 0 && Width <= side && Height <= side &&
           Width * Height <= static_cast<std::uint64_t>(kMaxDibPixels);
}

std::int32_t ReadStreamUpTo(TStream& Stream, void* Buffer, std::int32_t Count) {
    auto* bytes = static_cast<std::uint8_t*>(Buffer);
    std::int32_t done = 0;
    while (done < Count) {
        const std::int32_t read = Stream.Read(bytes + done, Count - done);
        // An error ends the loop just as the end of the stream does, so a caller learns of either
        // only by comparing the result with Count.
        if (read <= 0)
            break;
        done += read;
    }
    return done;
}

void RasterToBitmap(const TRasterImage& Image, TBitmap& Bitmap) {
    // A default raster has Channels 0, which the bit count choice below would take for 32 bits.
    if (Image.Empty()) {
        Bitmap.Assign(nullptr);
        return;
    }
    const std::uint16_t bitCount = Image.Channels == kRasterIndexed ? 8 : Image.Channels == kRasterRGB ? 24 : 32;
    TDibImage dib = TDibImage::Blank(Image.Width, Image.Height, bitCount);
    for (std::int32_t y = 0; y < Image.Height; ++y) {
        const std::uint8_t* from = Image.Pixels.data() + static_cast<std::size_t>(y) * Image.RowBytes();
        std::uint8_t* to = dib.Row(y);
        if (Image.Channels == kRasterIndexed) {
            std::copy_n(from, Image.Width, to);
            continue;
        }
        for (std::int32_t x = 0; x < Image.Width; ++x, from += Image.Channels, to += Image.Channels) {
            // Raster bytes 10, 20, 30 (R, G, B) are stored as 30, 20, 10.
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            if (Image.Channels == kRasterRGBA)
                to[3] = from[3];
        }
    }
    std::vector<TPaletteEntry> entries;
    if (Image.Channels == kRasterIndexed) {
        dib.ColorTable = Image.Palette;
        for (const TRGBQuad& q : Image.Palette)
            entries.push_back({q.rgbRed, q.rgbGreen, q.rgbBlue, 0});
    }
    const HBITMAP handle = CreateDIBitmapFrom(std::move(dib));
    // Nothing has touched Bitmap yet, so it keeps its former image when this throws.
    if (handle == nullptr)
        throw EOutOfResources(messages::SOutOfResources);
    Bitmap.SetHandle(handle);
    Bitmap.SetPalette(entries.empty() ? nullptr : CreatePalette(entries));
}

TRasterImage BitmapToRaster(TBitmap& Bitmap) {
    TRasterImage image;
    if (Bitmap.Empty() || Bitmap.Handle() == nullptr)
        return image;
    const TDibImage& dib = *BitmapImage(Bitmap.Handle());
    image.Width = dib.Width;
    image.Height = dib.Height;
    const std::size_t pixels = static_cast<std::size_t>(dib.Width) * static_cast<std::size_t>(dib.Height);
    if (dib.BitCount <= 8) {
        image.Channels = kRasterIndexed;
        image.Palette = dib.ColorTable;
        if (image.Palette.empty())
            image.Palette = {{0, 0, 0, 0}, {255, 255, 255, 0}};
        image.Pixels.resize(pixels);
        std::uint8_t highest = 0;
        for (std::int32_t y = 0; y < dib.Height; ++y)
            for (std::int32_t x = 0; x < dib.Width; ++x) {
                const auto index = static_cast<std::uint8_t>(DibReadRaw(dib, x, y));
                // With two palette entries and a highest index of 5, the palette grows to six
                // below.
                highest = std::max(highest, index);
                image.Pixels[static_cast<std::size_t>(y) * image.RowBytes() + static_cast<std::size_t>(x)] = index;
            }
        // A file's palette must cover every index its pixels use.
        if (image.Palette.size() <= highest)
            image.Palette.resize(std::size_t{highest} + 1);
        return image;
    }
    bool alpha = false;
    // Both loops stop at the first nonzero fourth byte. An RGBA raster whose alpha is zero
    // throughout therefore comes back from a bitmap as RGB.
    if (dib.BitCount == 32 && IsDIBitmap(Bitmap.Handle()))
        for (std::int32_t y = 0; y < dib.Height && !alpha; ++y)
            for (std::int32_t x = 0; x < dib.Width && !alpha; ++x)
                alpha = dib.Row(y)[x * 4 + 3] != 0;
    image.Channels = alpha ? kRasterRGBA : kRasterRGB;
    // Channels must be set by now: the writes through the running pointer below fill exactly this
    // size, 18 bytes for a 3 by 2 RGB image.
    image.Pixels.resize(pixels * image.Channels);
    const TDibFormat format(dib);
    std::uint8_t* to = image.Pixels.data();
    for (std::int32_t y = 0; y < dib.Height; ++y)
        for (std::int32_t x = 0; x < dib.Width; ++x) {
            const COLORREF color = format.ToColor(DibReadRaw(dib, x, y));
            *to++ = GetRValue(color);
            *to++ = GetGValue(color);
            *to++ = GetBValue(color);
            // The COLORREF supplies only the three colours, so alpha is read from the row itself.
            if (alpha)
                *to++ = dib.Row(y)[x * 4 + 3];
        }
    return image;
}

void DrawRasterImage(const TRasterImage& Image, std::unique_ptr<TBitmap>& Cache, TCanvas& Canvas, const TRect& Rect) {
    if (Image.Empty())
        return;
    if (!Cache) {
        // Built in a local first: if the conversion throws, Cache stays null and the next draw
        // tries again.
        auto bitmap = std::make_unique<TBitmap>();
        RasterToBitmap(Image, *bitmap);
        Cache = std::move(bitmap);
    }
    Canvas.StretchDraw(Rect, Cache.get());
}

}  // namespace platform
