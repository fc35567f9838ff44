/*
 * Turns a declared image size into a pass or an exception: the size is multiplied out and compared
 * with the current setting, and the resulting text, empty for a pass, decides whether to throw.
 */
#include "gifkit/platform/PixelLimit.h"

#include <algorithm>
#include <limits>
#include <string>

#include "gifkit/platform/Dib.h"
#include "gifkit/platform/Exceptions.h"
#include "gifkit/platform/SysUtils.h"

namespace platform {

std::int64_t DefaultMaxPixels = kDefaultMaxPixels;

std::string PixelLimitMessage(std::int64_t Width, std::int64_t Height, std::int64_t Limit) {
    // Sides come from headers of up to 32 bits each, so their product is
    // taken unsigned; a side of 0 or less declares no pixels.
    if (Limit <= 0 || Width <= 0 || Height <= 0)
        return {};
    unsigned long long pixels = 0;
    // Two 32-bit sides still fit (at most 2^64 - 2^33 + 1); only wider arguments set the flag.
    const bool beyondCount = __builtin_mul_overflow(static_cast<unsigned long long>(Width),
                                                    static_cast<unsigned long long>(Height), &pixels);
    // A count equal to the limit passes: 16384 x 8192 is exactly 2^27.
    if (!beyondCount && pixels <= static_cast<unsigned long long>(Limit))
        return {};
    const std::string count = beyondCount
                                  ? "more than " + std::to_string(std::numeric_limits<unsigned long long>::max())
                                  : std::to_string(pixels);
    return Format(messages::SImageTooLarge, static_cast<long long>(Width), static_cast<long long>(Height),
                  count.c_str(), static_cast<long long>(Limit));
}

std::int64_t BitmapPixelLimit() {
    // Zero or less must not reach std::min, since PixelLimitMessage would take the result as no
    // limit.
    return DefaultMaxPixels > 0 ? std::min(DefaultMaxPixels, kMaxDibPixels) : kMaxDibPixels;
}

void RequireDeclaredSize(std::int64_t Width, std::int64_t Height) {
    // Sides of 0 or less pass here too.
    const std::string message = PixelLimitMessage(Width, Height, BitmapPixelLimit());
    if (!message.empty())
        throw EInvalidGraphic(message, ekPixelLimit);
}

}  // namespace platform
