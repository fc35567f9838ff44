#pragma once

#include "gifkit/Export.h"

// The bits of a frame's transparency mask, as a monochrome bitmap takes
// them: one row per frame row, top row first, each padded to 16 bits; pixel
// x of a row is bit 0x80 >> (x mod 8) of byte x / 8, and a set bit marks a
// transparent pixel.

#include <cstdint>
#include <vector>

#include "gifkit/gif/base/PlatformGraphics.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

class TFrameMaskBits {
public:
    // A zeroed mask of Width x Height pixels.
    TFrameMaskBits(std::int32_t Width, std::int32_t Height);

    static std::int32_t RowStride(std::int32_t Width) { return ((Width + 15) / 16) * 2; }
    // The bytes of a row that hold pixel bits (the rest is padding).
    static std::int32_t RowBitBytes(std::int32_t Width) { return (Width + 7) / 8; }

    std::int32_t Stride() const { return FStride; }
    std::uint8_t* Row(std::int32_t Y) { return FBits.data() + static_cast<std::size_t>(Y) * FStride; }
    const std::vector<std::uint8_t>& Bits() const { return FBits; }

    // Marks every pixel of row Y whose index is Transparent; answers whether
    // any was.
    bool MarkRow(std::int32_t Y, const std::uint8_t* Pixels, std::uint8_t Transparent);

    // A new monochrome bitmap of the bits; the caller owns it. A GDI failure raises.
    HBITMAP CreateMaskBitmap() const;

private:
    std::int32_t FWidth;
    std::int32_t FHeight;
    std::int32_t FStride;
    std::vector<std::uint8_t> FBits;
};

// A bit position in a mask row that walks one pixel at a time, left to
// right or right to left, as a serpentine row walk visits the pixels.
class TMaskCursor {
public:
    // At pixel 0 when Step is 1, at pixel Width - 1 when Step is -1.
    TMaskCursor(std::uint8_t* Row, std::int32_t Width, std::int32_t Step);

    void Set() { *FByte |= FBit; }
    void Advance() {
        if (FStep > 0) {
            FBit = static_cast<std::uint8_t>(FBit >> 1);
            if (FBit == 0) {
                FBit = 0x80;
                ++FByte;
            }
        } else {
            FBit = static_cast<std::uint8_t>(FBit << 1);
            if (FBit == 0) {
                FBit = 0x01;
                --FByte;
            }
        }
    }

private:
    std::uint8_t* FByte;
    std::uint8_t FBit;
    std::int32_t FStep;
};

}  // namespace gif

GIFKIT_PUBLIC_END
