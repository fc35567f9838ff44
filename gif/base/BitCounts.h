#pragma once

#include "gifkit/Export.h"

// Bit arithmetic of colour tables and pixel rows.

#include <cstdint>

GIFKIT_PUBLIC_BEGIN

namespace gif {

// 0 for 0, else the smallest n >= 1 with 2^n >= Count.
std::int32_t BitsForColors(std::int32_t Count);
// Bytes in a row of PixelCount pixels of BitsPerPixel bits, padded to a
// multiple of Alignment bits (a power of two).
std::int32_t RowBytes(std::int32_t PixelCount, std::int32_t BitsPerPixel, std::int32_t Alignment);

}  // namespace gif

GIFKIT_PUBLIC_END
