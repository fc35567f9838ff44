/*
 * Computes bit widths for colour counts and padded byte lengths for pixel rows.
 */
#include "gifkit/gif/base/BitCounts.h"

namespace gif {

std::int32_t BitsForColors(std::int32_t Count) {
    if (Count <= 0)
        return 0;
    std::int32_t bits = 1;
    while (bits < 31 && (std::int32_t{1} << bits) < Count)
        ++bits;
    return bits;
}

std::int32_t RowBytes(std::int32_t PixelCount, std::int32_t BitsPerPixel, std::int32_t Alignment) {
    // The product needs 64 bits to avoid overflow. 10 one-bit pixels aligned to 32 give 41, masked
    // to 32, so 4 bytes.
    const std::int64_t bits = static_cast<std::int64_t>(PixelCount) * BitsPerPixel;
    return static_cast<std::int32_t>(((bits + Alignment - 1) & ~static_cast<std::int64_t>(Alignment - 1)) >> 3);
}

}  // namespace gif
