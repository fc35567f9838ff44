#pragma once

#include "gifkit/Export.h"

// How long a frame is shown: the one rule that the painters play by and that
// the optimiser keeps when it merges frames.

#include <cstdint>

GIFKIT_PUBLIC_BEGIN

namespace gif {

class TGIFSubImage;

// Delays, in hundredths: a frame without one, the shortest, and the longest a
// synchronous painter waits.
inline constexpr std::int32_t DefaultFrameDelay = 10;
inline constexpr std::int32_t MinimumFrameDelay = 3;
inline constexpr std::int32_t MaximumFrameDelay = 1000;

// In hundredths: DefaultFrameDelay for a frame without a delay (0, or no
// graphic control extension), else its delay but at least MinimumFrameDelay;
// Capped (a synchronous painter, which blocks its caller), at most
// MaximumFrameDelay.
std::int32_t FrameShowTime(const TGIFSubImage& Frame, bool Capped);

}  // namespace gif

GIFKIT_PUBLIC_END
