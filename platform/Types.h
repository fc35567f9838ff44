#pragma once

#include "gifkit/Export.h"

// Small value types shared by the whole platform layer.

#include <algorithm>
#include <climits>
#include <cstdint>

GIFKIT_PUBLIC_BEGIN

namespace platform {

// An untyped handle, as clipboard data travels (a bitmap, a palette or a
// global memory block, by format).
using THandle = std::uintptr_t;

struct TPoint {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;

    // Saturated, so that no pair of coordinates overflows.
    std::int32_t Width() const { return Saturate(std::int64_t{Right} - Left); }
    std::int32_t Height() const { return Saturate(std::int64_t{Bottom} - Top); }
    friend bool operator==(const TRect&, const TRect&) = default;

private:
    static std::int32_t Saturate(std::int64_t v) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    }
};

inline TRect Rect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    return TRect{left, top, right, bottom};
}

inline TRect Bounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
    return TRect{left, top, left + width, top + height};
}

inline bool EqualRect(const TRect& a, const TRect& b) { return a == b; }

inline bool IsRectEmpty(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }

}  // namespace platform

GIFKIT_PUBLIC_END
