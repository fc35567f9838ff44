/*
 * Converts between 24-bit bitmaps and buffers of four bytes a pixel, and resizes such buffers.
 * Both conversions go row by row and place red and blue by the buffer's order. Alpha does not
 * survive a round trip: it is written as opaque on the way out of a bitmap and ignored on the way
 * in. Buffers made here are packed without gaps, while views passed in may have longer rows, so
 * input is stepped by its stride.
 */
#include "gifkit/gif/AnimationPixels.h"

#include <cstddef>
#include <cstring>

#include "gifkit/gif/base/GIFErrors.h"
#include "gifkit/gif/base/GIFException.h"

namespace gif {

namespace {

// The largest side a frame can have: the image descriptor holds 16 bits.
constexpr std::int32_t kMaxSide = 0xFFFF;
// Bytes of a pixel in a 24-bit bitmap's row: blue, green, red.
constexpr std::int32_t kBitmapBytesPerPixel = 3;

// Where red and blue sit among a buffer pixel's four bytes.
constexpr std::size_t RedOffset(TPixelOrder Order) { return Order == TPixelOrder::RGBA ? 0 : 2; }
// Red and blue trade places between the two orders, while green and alpha stay put, which is why
// those two are plain constants.
constexpr std::size_t BlueOffset(TPixelOrder Order) { return Order == TPixelOrder::RGBA ? 2 : 0; }
constexpr std::size_t kGreenOffset = 1;
constexpr std::size_t kAlphaOffset = 3;
constexpr std::uint8_t kOpaque = 0xFF;

}  // namespace

TPixelBuffer PixelsOfBitmap(TBitmap& Bitmap, TPixelOrder Order) {
    // Another depth is converted on a copy: the caller's bitmap stays as it is.
    TBitmap converted;
    // Points at the caller's bitmap or at the local copy, which is declared outside the branch so
    // that it lives until the last row is read.
    TBitmap* source = &Bitmap;
    if (Bitmap.PixelFormat() != platform::pf24bit) {
        converted.Assign(&Bitmap);
        converted.SetPixelFormat(platform::pf24bit);
        source = &converted;
    }
    TPixelBuffer buffer;
    buffer.Width = source->Width();
    buffer.Height = source->Height();
    buffer.Order = Order;
    buffer.Pixels.resize(static_cast<std::size_t>(buffer.Width) * static_cast<std::size_t>(buffer.Height) *
                         kBytesPerPixel);
    const std::size_t red = RedOffset(Order);
    const std::size_t blue = BlueOffset(Order);
    std::uint8_t* out = buffer.Pixels.data();
    for (std::int32_t y = 0; y < buffer.Height; ++y) {
        // Each row is asked for by number, so nothing is assumed about padding or the direction of
        // rows in memory; the output pointer simply runs on.
        const auto* row = static_cast<const std::uint8_t*>(source->ScanLine(y));
        for (std::int32_t x = 0; x < buffer.Width; ++x, row += kBitmapBytesPerPixel, out += kBytesPerPixel) {
            out[blue] = row[0];
            out[kGreenOffset] = row[1];
            out[red] = row[2];
            out[kAlphaOffset] = kOpaque;
        }
    }
    return buffer;
}

TPixelBuffer ResizePixels(const TPixelView& Pixels, std::int32_t Width, std::int32_t Height, bool Tiled) {
    // Sizes below 1 are refused first, since the source sides serve as divisors when tiling and
    // the target sides when scaling.
    if (Width < 1 || Height < 1 || Pixels.Width < 1 || Pixels.Height < 1)
        RaiseGIFError(errors::SInvalidImageDimensions);
    TPixelBuffer buffer;
    buffer.Width = Width;
    buffer.Height = Height;
    buffer.Order = Pixels.Order;
    buffer.Pixels.resize(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height) * kBytesPerPixel);
    // Which source column each picture column takes, worked out once.
    std::vector<std::int32_t> columns(static_cast<std::size_t>(Width));
    // Scaling takes the source pixel under the centre of each target pixel, without blending: 4
    // columns to 2 picks 1 and 3, and 2 columns to 4 picks 0, 0, 1, 1. The result stays below the
    // source width, and the 64-bit product cannot overflow. Tiling repeats from the left instead:
    // 3 columns to 5 picks 0, 1, 2, 0, 1.
    for (std::int32_t x = 0; x < Width; ++x)
        columns[static_cast<std::size_t>(x)] =
            Tiled ? x % Pixels.Width
                  : static_cast<std::int32_t>((std::int64_t{2} * x + 1) * Pixels.Width / (std::int64_t{2} * Width));
    std::uint8_t* out = buffer.Pixels.data();
    for (std::int32_t y = 0; y < Height; ++y) {
        // Rows follow the same rule as columns.
        const std::int32_t sourceY =
            Tiled ? y % Pixels.Height
                  : static_cast<std::int32_t>((std::int64_t{2} * y + 1) * Pixels.Height / (std::int64_t{2} * Height));
        const std::uint8_t* row = Pixels.Data + static_cast<std::ptrdiff_t>(sourceY) * Pixels.Stride;
        for (std::int32_t x = 0; x < Width; ++x, out += kBytesPerPixel)
            std::memcpy(out, row + static_cast<std::ptrdiff_t>(columns[static_cast<std::size_t>(x)]) * kBytesPerPixel,
                        kBytesPerPixel);
    }
    return buffer;
}

std::unique_ptr<TBitmap> BitmapOfPixels(const TPixelView& Pixels) {
    if (Pixels.Width < 1 || Pixels.Height < 1 || Pixels.Width > kMaxSide || Pixels.Height > kMaxSide)
        RaiseGIFError(errors::SInvalidImageDimensions);
    // A row must hold all its pixels, so a width of 10 needs a stride of at least 40, and negative
    // strides are refused. The side limit checked before keeps this product within 32 bits.
    if (Pixels.Data == nullptr || Pixels.Stride < Pixels.Width * kBytesPerPixel)
        RaiseGIFError(errors::SBadRowStride);
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(platform::pf24bit);
    bitmap->SetSize(Pixels.Width, Pixels.Height);
    const std::size_t red = RedOffset(Pixels.Order);
    const std::size_t blue = BlueOffset(Pixels.Order);
    for (std::int32_t y = 0; y < Pixels.Height; ++y) {
        const std::uint8_t* in = Pixels.Data + static_cast<std::ptrdiff_t>(y) * Pixels.Stride;
        auto* row = static_cast<std::uint8_t*>(bitmap->ScanLine(y));
        // The fourth byte of each pixel is skipped, so a transparent pixel keeps whatever colour
        // it carries.
        for (std::int32_t x = 0; x < Pixels.Width; ++x, in += kBytesPerPixel, row += kBitmapBytesPerPixel) {
            row[0] = in[blue];
            row[1] = in[kGreenOffset];
            row[2] = in[red];
        }
    }
    return bitmap;
}

}  // namespace gif
