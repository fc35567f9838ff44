/*
 * Turns a frame's stored delay into the time it is shown: 0 gives 10, 1 gives 3, and 2000 gives
 * 1000 if Capped.
 */
#include "gifkit/gif/FrameTiming.h"

#include <algorithm>

#include "gifkit/gif/GIFSubImage.h"

namespace gif {

std::int32_t FrameShowTime(const TGIFSubImage& Frame, bool Capped) {
    const TGIFGraphicControlExtension* control = Frame.ControlExtension();
    if (!control || control->DelayTime() == 0)
        return DefaultFrameDelay;
    const std::int32_t delay = std::max<std::int32_t>(control->DelayTime(), MinimumFrameDelay);
    return Capped ? std::min(delay, MaximumFrameDelay) : delay;
}

}  // namespace gif
