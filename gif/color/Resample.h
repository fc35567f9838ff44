#pragma once

#include "gifkit/Export.h"

// Resampling: an image scaled to another size with a separable Lanczos-3
// filter, rows first, then columns. When a side shrinks the kernel is
// widened by the shrink factor, so every source pixel counts and fine detail
// averages out instead of aliasing. Colours are filtered premultiplied by
// their alpha, so that the colour of a fully transparent pixel never bleeds
// into its neighbours.

#include <cstdint>
#include <memory>
#include <vector>

#include "gifkit/gif/base/PlatformGraphics.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

// Source pixels on each side of the centre that the kernel reaches at scale
// 1 (its lobes); shrinking by a factor f reaches f times as far.
inline constexpr double kResampleLobes = 3.0;

// Pixels in red, green, blue, alpha order, one byte each, alpha not
// premultiplied; rows top to bottom without padding.
struct TRGBAPixels {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::vector<std::uint8_t> Pixels;
};

// Answers Source scaled to Width x Height. A side that keeps its size is
// copied exactly (the identity size answers the source's bytes); a constant
// image stays constant; a pixel of alpha 0 answers colour 0. A size of zero
// or less, on either side, raises "Invalid image dimensions"; one of more
// pixels than the pixel limit (platform::DefaultMaxPixels, within the
// kMaxDibPixels a bitmap may hold) raises the pixel limit's error. Source must hold Width x Height x 4 bytes.
TRGBAPixels ResamplePixels(const TRGBAPixels& Source, std::int32_t Width, std::int32_t Height);

// Answers a new bitmap of Source scaled to Width x Height through
// ResamplePixels, leaving Source as it is. A 32-bit source whose fourth
// bytes are not all 0 has them as alpha and answers a 32-bit bitmap with
// alpha; every other source (its fourth bytes unused) answers 24 bits.
std::unique_ptr<TBitmap> ResampleBitmap(TBitmap& Source, std::int32_t Width, std::int32_t Height);

}  // namespace gif

GIFKIT_PUBLIC_END
