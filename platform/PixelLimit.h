#pragma once

#include "gifkit/Export.h"

// The pixel limit that every image reader applies to the size a file
// declares, before it decodes anything: the GIF reader, the BMP, ICO, PNG
// and JPEG readers alike, with one message. A bitmap holds kMaxDibPixels at
// most, so the BMP, ICO, PNG and JPEG readers quote that when the limit is
// higher or none; their side ceiling (kMaxDibDimension) keeps its own.

#include <cstdint>
#include <string>

GIFKIT_PUBLIC_BEGIN

namespace platform {

namespace messages {
inline constexpr const char* SImageTooLarge = "Image of %lld x %lld pixels (%s) exceeds the pixel limit of %lld";
}  // namespace messages

// 2^27 pixels: above the largest images in real use, below the 2^28 the
// platform can render, and rendered at 32 bits still only 512 MiB a picture.
inline constexpr std::int64_t kDefaultMaxPixels = std::int64_t{1} << 27;

// The limit the readers apply; 0 (or less) is none. gif::DefaultMaxPixels
// is this same setting, which a GIF document copies when it is made. Set it
// before reading, on the main thread.
extern std::int64_t DefaultMaxPixels;

// The limit that RequireDeclaredSize applies: DefaultMaxPixels within the
// kMaxDibPixels a bitmap holds (that alone when DefaultMaxPixels is 0).
std::int64_t BitmapPixelLimit();
// The pixel limit's message when Width x Height is more than Limit (0, or
// less, is none); empty when it is within.
std::string PixelLimitMessage(std::int64_t Width, std::int64_t Height, std::int64_t Limit);
// Raises EInvalidGraphic with the pixel limit's message when Width x Height
// is beyond BitmapPixelLimit(): each reader calls it with the declared size
// before any check of its own.
void RequireDeclaredSize(std::int64_t Width, std::int64_t Height);

}  // namespace platform

GIFKIT_PUBLIC_END
