#pragma once

#include "gifkit/Export.h"

// The animation as a viewer sees it, one picture after each frame: the
// document played once by a synchronous painter onto a 24-bit bitmap, on a
// clock that never sleeps, so delays cost no time. `gifkit coalesce` and
// TAnimationReader both compose through this.

#include <cstdint>
#include <functional>

#include "gifkit/gif/Platform.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

class TGIFImage;

struct TComposeSettings {
    // The picture's size; 0 takes the logical screen's.
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    // Transparent pixels let the picture beneath show; off, they are painted
    // in their table's colour.
    bool Transparent = true;
    // Frames repeat at their natural size instead of being stretched.
    bool Tiled = false;
};

// Called after each frame is painted with the frame's index in the document
// and the picture so far (valid only during the call).
using TComposedFrameEvent = std::function<void(std::int32_t FrameIndex, TBitmap& Picture)>;

// Plays Document once onto a picture that starts as PainterBackgroundColor
// and answers how many frames were shown. The pass ends at the first empty
// frame, as every pass of the animation does, and at a frame that fails to
// render (a synchronous painter drops its error). The document's own
// OnFramePainted is left as it was.
std::int32_t ComposeFrames(TGIFImage& Document, const TComposeSettings& Settings, const TComposedFrameEvent& OnFrame);

}  // namespace gif

GIFKIT_PUBLIC_END
