#include "gifkit/platform/PixelLimit.h"

#include <algorithm>

#include "gifkit/platform/Dib.h"
#include "gifkit/platform/Exceptions.h"
#include "gifkit/platform/SysUtils.h"

namespace platform {

std::int64_t DefaultMaxPixels = kDefaultMaxPixels;

std::string PixelLimitMessage(std::int64_t Width, std::int64_t Height, std::int64_t Limit) {
    const std::int64_t pixels = Width * Height;
    if (Limit <= 0 || pixels <= Limit)
        return {};
    return Format(messages::SImageTooLarge, static_cast<long long>(Width), static_cast<long long>(Height),
                  static_cast<long long>(pixels), static_cast<long long>(Limit));
}

std::int64_t BitmapPixelLimit() {
    return DefaultMaxPixels > 0 ? std::min(DefaultMaxPixels, kMaxDibPixels) : kMaxDibPixels;
}

void RequireDeclaredSize(std::int64_t Width, std::int64_t Height) {
    const std::string message = PixelLimitMessage(Width, Height, BitmapPixelLimit());
    if (!message.empty())
        throw EInvalidGraphic(message, ekPixelLimit);
}

}  // namespace platform
