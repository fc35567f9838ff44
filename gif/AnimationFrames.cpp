#include "gifkit/gif/AnimationFrames.h"

#include <memory>
#include <utility>

#include "gifkit/gif/GIFExtensions.h"
#include "gifkit/gif/GIFSubImage.h"

namespace gif {

std::int32_t AppendAnimationFrame(TGIFImage& Document, TGraphic* Source, const TAnimationFrameSettings& Settings) {
    const std::int32_t index = Document.AppendFrame(Source);
    AddAnimationBlocks(*Document.Frames().FrameAt(index), index == 0, Settings);
    return index;
}

void AddAnimationBlocks(TGIFSubImage& Frame, bool First, const TAnimationFrameSettings& Settings) {
    if (First && Settings.LoopCount) {
        auto loop = std::make_unique<TGIFAppExtNSLoop>(&Frame);
        loop->SetLoopCount(*Settings.LoopCount);
        Frame.FrameExtensions().Append(std::move(loop));
    }
    auto owned = std::make_unique<TGIFGraphicControlExtension>(&Frame);
    TGIFGraphicControlExtension& control = *owned;
    // The extension joins the frame before its fields are set: the index
    // is checked against the frame's own table.
    Frame.FrameExtensions().Append(std::move(owned));
    control.SetDelayTime(Settings.DelayTime);
    if (Settings.TransparentIndex) {
        control.SetTransparentColorFlag(true);
        control.SetTransparentColorIndex(*Settings.TransparentIndex);
    }
}

}  // namespace gif
