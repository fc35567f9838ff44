#include "gifkit/gif/render/FrameComposer.h"

#include <utility>

#include "gifkit/gif/GIFImage.h"
#include "gifkit/gif/base/ScopeExit.h"
#include "gifkit/gif/render/GIFPainter.h"
#include "gifkit/platform/SyncObjs.h"

namespace gif {

std::int32_t ComposeFrames(TGIFImage& Document, const TComposeSettings& Settings, const TComposedFrameEvent& OnFrame) {
    if (Document.GetEmpty())
        return 0;
    const std::int32_t width = Settings.Width > 0 ? Settings.Width : Document.Width();
    const std::int32_t height = Settings.Height > 0 ? Settings.Height : Document.Height();
    if (width <= 0 || height <= 0)
        return 0;

    // The picture starts as the background the painter restores to.
    TBitmap screen;
    screen.SetPixelFormat(platform::pf24bit);
    screen.SetWidth(width);
    screen.SetHeight(height);
    screen.Canvas().Brush().SetColor(PainterBackgroundColor(Document));
    screen.Canvas().FillRect(TRect{0, 0, width, height});

    TGIFDrawFlags flags;
    flags.Include(dfAnimate);
    flags.Include(dfResetEachPass);
    if (Settings.Transparent)
        flags.Include(dfTransparent);
    if (Settings.Tiled)
        flags.Include(dfTiled);

    std::int32_t shown = 0;
    TNotifyEvent previous = std::move(Document.OnFramePainted);
    const TScopeExit restore([&Document, &previous] { Document.OnFramePainted = std::move(previous); });
    Document.OnFramePainted = [&](TObject* Sender) {
        // The painter is the sender; it names the frame it has just shown.
        const auto* painter = dynamic_cast<TGIFPainter*>(Sender);
        ++shown;
        if (OnFrame)
            OnFrame(painter ? painter->ActiveFrame() : shown - 1, screen);
    };
    // One pass on a clock that never sleeps: the delays cost no time.
    platform::TManualClock clock;
    const platform::TClockOverride useClock(clock);
    Document.StartPainter(nullptr, screen.Canvas(), flags, TRect{0, 0, width, height});
    return shown;
}

}  // namespace gif
