// Threaded painters on the real clock, started, stopped and destroyed many
// times, and a document destroyed while its painter waits for the main
// thread. Run under ThreadSanitizer and AddressSanitizer by scripts/check.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "AnimationSupport.h"
#include "gifkit/gif/Animation.h"
#include "RenderSupport.h"

namespace {

using namespace render_test;
using gif::TGIFImage;
using platform::TRect;

constexpr std::uint16_t kAnimated = 0x008F;
constexpr std::uint16_t kDirect = 0x0040;

class PainterThreads : public NoLeakedObjects {};

TEST_F(PainterThreads, ThousandStartStopDestroyCycles) {
    platform::TBitmap target;
    target.SetPixelFormat(platform::pf24bit);
    target.SetWidth(16);
    target.SetHeight(16);
    int started = 0;
    for (int cycle = 0; cycle < 1000; ++cycle) {
        auto document = std::make_unique<TGIFImage>();
        BuildAnimation(*document,
                       {FrameSpec{.Delay = 3, .Index = 1},
                        FrameSpec{.Delay = 3, .Disposal = gif::fdRestoreBackground, .Index = 2, .Transparent = 0},
                        FrameSpec{.Delay = 3, .Disposal = gif::fdRestorePrevious, .Index = 3}},
                       0);
        document->OnPaintStart = [&started](platform::TObject*) { ++started; };
        // Alternate direct painting and the cache, and stopping the draw
        // painter, every painter, or none before the document goes.
        document->SetDrawFlags(gif::TGIFDrawFlags(cycle % 2 ? kAnimated | kDirect : kAnimated));
        document->Draw(target.Canvas(), TRect{0, 0, 16, 16});
        for (int step = 0; step < cycle % 4; ++step)
            platform::CheckSynchronize(1);
        if (cycle % 3 == 0)
            document->StopDrawPainter();
        else if (cycle % 3 == 1)
            document->StopAllPainters();
        document.reset();
    }
    // Every cached Draw waits for its painter's first step; a direct one may
    // be stopped before it ran.
    EXPECT_GE(started, 500);
    EXPECT_FALSE(platform::CheckSynchronize(0)) << "no step is left behind";
}

TEST_F(PainterThreads, DestroyingTheDocumentWhileItsPainterWaitsForTheMainThread) {
    platform::TBitmap target;
    target.SetPixelFormat(platform::pf24bit);
    target.SetWidth(4);
    target.SetHeight(4);
    std::atomic<int> queued{0};
    platform::SetWakeMainThread([&queued] { ++queued; });
    int painted = 0;
    {
        TGIFImage document;
        BuildAnimation(document, {FrameSpec{.Delay = 3, .Index = 1}, FrameSpec{.Delay = 3, .Index = 2}}, 0);
        document.SetDrawFlags(gif::TGIFDrawFlags(kAnimated | kDirect));
        document.OnFramePainted = [&painted](platform::TObject*) { ++painted; };
        document.Draw(target.Canvas(), TRect{0, 0, 4, 4});
        // The painter blocks in its first main-thread step, which nobody runs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (queued == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GT(queued, 0);
    }
    platform::SetWakeMainThread({});
    EXPECT_EQ(painted, 0) << "a step queued before the stop did not run after it";
    EXPECT_FALSE(platform::CheckSynchronize(0));
}

// Two threads compose pictures while a threaded painter animates: composing
// installs no clock, so the painter, its handlers and the main thread keep
// the system clock all along (a clock swapped in for a pass used to reach
// them all, and two passes at once put back each other's).
TEST_F(PainterThreads, ComposingOnTwoThreadsLeavesThePainterOnTheRealClock) {
    platform::TBitmap target;
    target.SetPixelFormat(platform::pf24bit);
    target.SetWidth(4);
    target.SetHeight(4);
    auto onSystemClock = [] { return dynamic_cast<platform::TSystemClock*>(&platform::CurrentClock()) != nullptr; };
    TGIFImage document;
    BuildAnimation(document, {FrameSpec{.Delay = 3, .Index = 1}, FrameSpec{.Delay = 3, .Index = 2}}, 0);
    int painted = 0;
    int paintedOffClock = 0;
    document.OnFramePainted = [&](platform::TObject*) {
        ++painted;
        paintedOffClock += !onSystemClock();
    };
    document.SetDrawFlags(gif::TGIFDrawFlags(kAnimated | kDirect));
    document.Draw(target.Canvas(), TRect{0, 0, 4, 4});

    std::atomic<bool> stop{false};
    std::atomic<int> passes{0};
    auto compose = [&stop, &passes] {
        auto owned = std::make_unique<TGIFImage>();
        BuildAnimation(
            *owned,
            {FrameSpec{.Delay = 3, .Index = 1},
             FrameSpec{.Delay = 3, .Disposal = gif::fdRestorePrevious, .Index = 2, .Left = 1, .Width = 2, .Height = 2},
             FrameSpec{.Delay = 3, .Index = 3, .Transparent = 3}},
            0);
        gif::TAnimationReader reader(std::move(owned));
        while (!stop)
            if (reader.ComposeFrames([](const gif::TComposedFrame&) {}) == 3)
                ++passes;
    };
    std::thread first(compose);
    std::thread second(compose);
    int samplesOffClock = 0;
    const bool done = ServiceUntil([&] {
        samplesOffClock += !onSystemClock();
        return painted >= 6 && passes >= 20;
    });
    stop = true;
    first.join();
    second.join();
    document.StopAllPainters();
    EXPECT_TRUE(ServiceUntilNoPainters(document));
    EXPECT_TRUE(done) << painted << " frames painted, " << passes << " passes composed";
    EXPECT_EQ(samplesOffClock, 0);
    EXPECT_EQ(paintedOffClock, 0);
}

}  // namespace
