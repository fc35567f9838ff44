#pragma once

#include "gifkit/Export.h"

// Pixels as other libraries hand them over: four bytes per pixel, rows top
// down, in red-green-blue-alpha or blue-green-red-alpha order. The animation
// reader answers its pictures in this form and the writer takes frames in it.

#include <cstdint>
#include <memory>
#include <vector>

#include "gifkit/gif/Platform.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

enum class TPixelOrder : std::uint8_t {
    RGBA = 0,
    BGRA = 1,
};

inline constexpr std::int32_t kBytesPerPixel = 4;
// A buffer pixel whose alpha lies below this is transparent, where the
// writer is asked to honour alpha.
inline constexpr std::uint8_t kOpaqueAlphaThreshold = 128;

// A caller's pixels, not owned: Stride bytes from one row to the next
// (at least Width * 4).
struct TPixelView {
    const std::uint8_t* Data = nullptr;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t Stride = 0;
    TPixelOrder Order = TPixelOrder::RGBA;
};

// Pixels the library made, rows packed (Stride is Width * 4).
struct TPixelBuffer {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    TPixelOrder Order = TPixelOrder::RGBA;
    std::vector<std::uint8_t> Pixels;

    TPixelView View() const { return {Pixels.data(), Width, Height, Width * kBytesPerPixel, Order}; }
};

// Pixels at another size: stretched (each picture pixel takes the source
// pixel its centre falls on) or, Tiled, the source repeated from the top
// left corner at its own size. A size below 1 on a side raises GIFException.
TPixelBuffer ResizePixels(const TPixelView& Pixels, std::int32_t Width, std::int32_t Height, bool Tiled);

// A 24-bit bitmap's pixels (any other bitmap is read as 24-bit), alpha 255.
TPixelBuffer PixelsOfBitmap(TBitmap& Bitmap, TPixelOrder Order);
// A 24-bit bitmap of the view's colours, alpha dropped. A size that is not
// 1 to 65535 on each side, or a stride shorter than a row, raises
// GIFException.
std::unique_ptr<TBitmap> BitmapOfPixels(const TPixelView& Pixels);

}  // namespace gif

GIFKIT_PUBLIC_END
