#pragma once

#include "gifkit/Export.h"

// The decoded form that the PNG and JPEG graphics hold: 8-bit palette
// indices, RGB or RGBA rows, and its conversions to and from TBitmap.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gifkit/platform/Dib.h"
#include "gifkit/platform/Graphics.h"
#include "gifkit/platform/Streams.h"

GIFKIT_PUBLIC_BEGIN

namespace platform {

class TBitmap;

inline constexpr std::uint8_t kRasterIndexed = 1;
inline constexpr std::uint8_t kRasterRGB = 3;
inline constexpr std::uint8_t kRasterRGBA = 4;

struct TRasterImage {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    // Bytes a pixel: kRasterIndexed, kRasterRGB or kRasterRGBA; 0 when empty.
    std::uint8_t Channels = 0;
    // kRasterIndexed only; every index in Pixels has an entry.
    std::vector<TRGBQuad> Palette;
    // Height rows, the top row first, Width * Channels bytes each, unpadded;
    // colour bytes in the order R, G, B, A.
    std::vector<std::uint8_t> Pixels;

    std::size_t RowBytes() const { return static_cast<std::size_t>(Width) * Channels; }
    bool Empty() const { return Width == 0 || Height == 0; }
};

// True when an image of this size stays within the bitmap limits
// (kMaxDibDimension a side, kMaxDibPixels in all); readers check it before
// they allocate anything for the pixels.
bool RasterSizeAllowed(std::uint64_t Width, std::uint64_t Height);

// Reads up to Count bytes, going on after short reads (a pipe answers in
// pieces) until the stream has no more; answers how many were read.
std::int32_t ReadStreamUpTo(TStream& Stream, void* Buffer, std::int32_t Count);

// Replaces the bitmap's image: indexed images give pf8bit with the palette
// as colour table and palette (colours stay exact), RGB gives pf24bit and
// RGBA gives pf32bit with the straight alpha in each pixel's fourth byte.
void RasterToBitmap(const TRasterImage& Image, TBitmap& Bitmap);

// The bitmap's pixels: a 1, 4 or 8-bit bitmap gives palette indices with its
// colour table; a 32-bit DIB whose fourth bytes are not all zero gives RGBA
// (all zero is how an opaque 32-bit bitmap is stored); every other bitmap
// gives RGB. An empty bitmap gives an empty image.
TRasterImage BitmapToRaster(TBitmap& Bitmap);

// Draws Image stretched into Rect through a bitmap of it made on the first
// draw and kept in Cache (which the owner resets when the image changes).
void DrawRasterImage(const TRasterImage& Image, std::unique_ptr<TBitmap>& Cache, TCanvas& Canvas, const TRect& Rect);

}  // namespace platform

GIFKIT_PUBLIC_END
