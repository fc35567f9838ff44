#pragma once

#include "gifkit/Export.h"

// A frame sequence turned into an animation: each source appended as a new
// frame with the extension blocks a player needs, the looping block on the
// first frame and a graphic control extension on every frame.

#include <cstdint>
#include <optional>

#include "gifkit/gif/GIFImage.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

// The frames Generate reads (the main window's, and gifkit generate's by
// default); each gets the settings below as they stand.
inline constexpr std::int32_t kGenerateFrameCount = 200;

struct TAnimationFrameSettings {
    // The looping application extension's count on the first frame (0 loops
    // forever); none writes no looping block.
    std::optional<std::uint16_t> LoopCount = 0;
    // Hundredths of a second.
    std::uint16_t DelayTime = 30;
    // The transparent colour index asked for; none leaves the frame opaque.
    // An index beyond the frame's table becomes 0 with a warning.
    std::optional<std::uint8_t> TransparentIndex = 255;
};

// Appends Source (a graphic, imported as AppendFrame does) and
// answers the new frame's index. The first frame gets the looping block
// first; every frame then gets its graphic control extension.
std::int32_t AppendAnimationFrame(TGIFImage& Document, TGraphic* Source, const TAnimationFrameSettings& Settings);
// Gives Frame (imported already, in a list or not) the blocks that
// AppendAnimationFrame adds: the looping block when First, then the graphic
// control extension.
void AddAnimationBlocks(TGIFSubImage& Frame, bool First, const TAnimationFrameSettings& Settings);

}  // namespace gif

GIFKIT_PUBLIC_END
