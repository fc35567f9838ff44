#pragma once

#include "gifkit/Export.h"

// The in-memory form of a device-independent bitmap, shared by the BMP codec
// and the object layer's bitmaps: a size, a bit depth, a colour table for
// paletted depths, channel masks for 16-bit pixels, and the pixel rows.

#include <cstdint>
#include <vector>

GIFKIT_PUBLIC_BEGIN

namespace platform {

struct TRGBQuad {
    std::uint8_t rgbBlue = 0;
    std::uint8_t rgbGreen = 0;
    std::uint8_t rgbRed = 0;
    std::uint8_t rgbReserved = 0;
    friend bool operator==(const TRGBQuad&, const TRGBQuad&) = default;
};

// The 16-bit layouts a bitmap can hold.
inline constexpr std::uint32_t kMask555Red = 0x7C00, kMask555Green = 0x03E0, kMask555Blue = 0x001F;
inline constexpr std::uint32_t kMask565Red = 0xF800, kMask565Green = 0x07E0, kMask565Blue = 0x001F;

// Limits that keep hostile headers from asking for absurd allocations.
inline constexpr std::int32_t kMaxDibDimension = 1 << 20;
inline constexpr std::int64_t kMaxDibPixels = std::int64_t{1} << 28;

// Bytes in a row of Width pixels of BitCount bits, padded to 32 bits.
constexpr std::int64_t DibStride(std::int64_t width, std::int32_t bitCount) {
    return ((width * bitCount + 31) & ~std::int64_t{31}) / 8;
}

struct TDibImage {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    // 1, 4, 8, 16, 24 or 32.
    std::uint16_t BitCount = 0;
    // For BitCount 16 only: 5-5-5 or 5-6-5 (the constants above).
    std::uint32_t RedMask = 0;
    std::uint32_t GreenMask = 0;
    std::uint32_t BlueMask = 0;
    // For BitCount <= 8: up to 2^BitCount entries.
    std::vector<TRGBQuad> ColorTable;
    // Height rows, the top row first, each Stride() bytes.
    std::vector<std::uint8_t> Bits;

    // An image of the given size and depth with every pixel 0 and no colour
    // table or masks.
    static TDibImage Blank(std::int32_t width, std::int32_t height, std::uint16_t bitCount) {
        TDibImage image;
        image.Width = width;
        image.Height = height;
        image.BitCount = bitCount;
        image.Bits.assign(static_cast<std::size_t>(image.Stride()) * static_cast<std::size_t>(height), 0);
        return image;
    }

    std::int32_t Stride() const { return static_cast<std::int32_t>(DibStride(Width, BitCount)); }
    std::uint8_t* Row(std::int32_t y) {
        return Bits.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(Stride());
    }
    const std::uint8_t* Row(std::int32_t y) const {
        return Bits.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(Stride());
    }
};

}  // namespace platform

GIFKIT_PUBLIC_END
