#include "gifkit/gif/AnimationFrames.h"

#include <memory>
#include <utility>

#include "gifkit/gif/GIFExtensions.h"
#include "gifkit/gif/GIFSubImage.h"

namespace gif {

std::int32_t AppendAnimationFrame(TGIFImage& Document, TGraphic* Source, const TAnimationFrameSettings& Settings) {
    const std::int32_t index = Document.AppendFrame(Source);
    TGIFSubImage* frame = Document.Frames().FrameAt(index);
    if (index == 0 && Settings.LoopCount) {
        auto loop = std::make_unique<TGIFAppExtNSLoop>(frame);
        loop->SetLoopCount(*Settings.LoopCount);
        frame->FrameExtensions().Append(std::move(loop));
    }
    auto owned = std::make_unique<TGIFGraphicControlExtension>(frame);
    TGIFGraphicControlExtension& control = *owned;
    // The extension joins the frame before its fields are set: the index
    // is checked against the frame's own table.
    frame->FrameExtensions().Append(std::move(owned));
    control.SetDelayTime(Settings.DelayTime);
    if (Settings.TransparentIndex) {
        control.SetTransparentColorFlag(true);
        control.SetTransparentColorIndex(*Settings.TransparentIndex);
    }
    return index;
}

}  // namespace gif
