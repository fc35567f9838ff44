// The document's Draw: one frame, or a painter started, reused or restarted
// for the canvas and rectangle; the cached rendering; stopping painters.

#include <gtest/gtest.h>

#include "AnimationSupport.h"
#include "RenderSupport.h"

namespace {

using namespace render_test;
using gif::TGIFImage;
using platform::TRect;

// Each of these is a single bit outside kAnimated, so tests can or them in. Bits 0x0004
// (animating) and 0x0001 (threaded) lie inside it and are masked out where a test wants a still
// picture or a synchronous run.
constexpr std::uint16_t kDirect = 0x0040;
constexpr std::uint16_t kTiled = 0x0100;
// Threaded, transparent, animating, repeating, resetting each pass.
constexpr std::uint16_t kAnimated = 0x008F;

const platform::COLORREF kWhite = platform::RGB(255, 255, 255);
// Red, green and blue are entries 1, 2 and 3 of TestColors, so a frame built with Index 2 reads
// back as kGreen.
const platform::COLORREF kRed = platform::RGB(255, 0, 0);
const platform::COLORREF kGreen = platform::RGB(0, 255, 0);
const platform::COLORREF kBlue = platform::RGB(0, 0, 255);

// A control's canvas: a white 24-bit bitmap.
struct Control {
    platform::TBitmap Bitmap;
    Control(int Width, int Height) {
        Bitmap.SetPixelFormat(platform::pf24bit);
        Bitmap.SetWidth(Width);
        Bitmap.SetHeight(Height);
        // White is used by no frame in these tests, so a pixel that still reads kWhite was never
        // drawn on.
        Bitmap.Canvas().Brush().SetColor(platform::clWhite);
        Bitmap.Canvas().FillRect(TRect{0, 0, Width, Height});
    }
    platform::TCanvas& Canvas() { return Bitmap.Canvas(); }
    platform::COLORREF At(int X, int Y) { return Bitmap.Canvas().Pixels(X, Y); }
};

// Red, green, blue frames of 4 x 4, 30 hundredths each, looping forever.
void RedGreenBlue(TGIFImage& Document, std::uint16_t Flags) {
    // The closing 0 is a loop count, not a missing one: frame 0 gets a loop block that repeats
    // until stopped. A test on this document therefore has to stop the painter itself; it does not
    // run out.
    BuildAnimation(
        Document,
        {FrameSpec{.Delay = 30, .Index = 1}, FrameSpec{.Delay = 30, .Index = 2}, FrameSpec{.Delay = 30, .Index = 3}},
        0);
    Document.SetDrawFlags(gif::TGIFDrawFlags(Flags));
}

class Draw : public NoLeakedObjects {
protected:
    RecordingClock FClock;
    // Declared after FClock because it is built from it; being destroyed first, it ends its use of
    // the clock while the clock still exists.
    platform::TClockOverride FUseClock{FClock};
};

// Masking out 0x0004 leaves 0x008B, so Draw paints one still frame. Forced frames 1 and 2 exist
// and are shown; -1 and 3 lie outside 0 to 2 and fall back to frame 0, which is red.
TEST_F(Draw, WithoutAnimationDrawsTheForcedFrameAndStartsNoPainter) {
    TGIFImage document;
    RedGreenBlue(document, kAnimated & ~0x0004);
    struct Case {
        std::int32_t Forced;
        platform::COLORREF Expected;
    };
    for (const Case& c : {Case{1, kGreen}, Case{2, kBlue}, Case{-1, kRed}, Case{3, kRed}}) {
        document.SetForcedFrame(c.Forced);
        // A new white canvas for each case, so that the colour of the previous case cannot pass
        // for this one's.
        Control control(4, 4);
        document.Draw(control.Canvas(), TRect{0, 0, 4, 4});
        EXPECT_EQ(control.At(2, 2), c.Expected) << "forced frame " << c.Forced;
        EXPECT_EQ(document.ActivePainters().Count(), 0);
    }
}

// Without the direct flag the painter draws into the document's cached bitmap and Draw copies that
// to the canvas. Draw has to deliver the first frame itself, since the test services no
// main-thread step before it checks the pixel. The pixel (5,5) lies outside the 4 x 4 document, so
// red there also shows the stretching to 8 x 8.
TEST_F(Draw, FirstDrawReturnsWithTheFirstFrameShownAndLaterDrawsShowTheCache) {
    TGIFImage document;
    RedGreenBlue(document, kAnimated);
    EventLog log;
    log.Attach(document);
    Control control(8, 8);
    document.Draw(control.Canvas(), TRect{0, 0, 8, 8});
    ASSERT_NE(document.DrawPainter(), nullptr);
    EXPECT_TRUE(document.DrawPainter()->HasPainted());
    EXPECT_TRUE(document.HasCachedBitmap());
    EXPECT_EQ(control.At(5, 5), kRed) << "frame 0, stretched from the cache";

    // Frame 2's event comes after frame 1 was painted and before frame 2
    // is; the painter then waits for the main thread.
    ASSERT_TRUE(ServiceUntil([&] { return log.Frames().size() >= 3; }));
    // This Draw finds a running painter and only shows the cache again; the canvas does not follow
    // the animation between calls.
    document.Draw(control.Canvas(), TRect{0, 0, 8, 8});
    EXPECT_EQ(control.At(5, 5), kGreen) << "the cache as the painter left it";
    EXPECT_EQ(log.Count("start"), 1) << "no second painter";

    // Takes effect before it returns: the painter is gone and the cache released without any
    // servicing by the test.
    document.StopAllPainters();
    EXPECT_EQ(document.ActivePainters().Count(), 0);
    EXPECT_EQ(document.DrawPainter(), nullptr);
    EXPECT_FALSE(document.HasCachedBitmap());
}

// A direct painter is tied to its canvas and rectangle. Drawing again to the same place keeps it;
// another rectangle stops it and starts a new one from frame 0.
TEST_F(Draw, DirectKeepsOnePainterPerPlaceAndRestartsForAnother) {
    TGIFImage document;
    RedGreenBlue(document, kAnimated | kDirect);
    EventLog log;
    log.Attach(document);
    Control control(8, 8);
    document.Draw(control.Canvas(), TRect{0, 0, 4, 4});
    document.Draw(control.Canvas(), TRect{0, 0, 4, 4});
    EXPECT_EQ(document.ActivePainters().Count(), 1);
    EXPECT_FALSE(document.HasCachedBitmap()) << "direct drawing needs no cache";
    ASSERT_TRUE(ServiceUntil([&] { return log.Frames().size() >= 2; }));
    EXPECT_EQ(log.Count("start"), 1);

    document.Draw(control.Canvas(), TRect{4, 4, 8, 8});
    EXPECT_EQ(log.Count("start"), 1) << "the new painter has not run yet";
    EXPECT_EQ(document.ActivePainters().Count(), 1) << "the old painter was waited for";
    // The start event comes before frame 0 is drawn, so the pixel is awaited as well. (6,6) lies
    // outside the first rectangle, hence only the second painter can colour it.
    ASSERT_TRUE(ServiceUntil([&] { return log.Count("start") == 2 && control.At(6, 6) != kWhite; }));
    EXPECT_EQ(control.At(6, 6), kRed);
    document.StopAllPainters();
}

// OnChange fires while Draw is still painting the cache, and the handler calls Draw again. The
// inner call must return without effect, or the two would recurse and start a second painter.
TEST_F(Draw, NestedDrawFromAChangeNotificationDoesNothing) {
    TGIFImage document;
    RedGreenBlue(document, kAnimated);
    Control control(4, 4);
    Control other(4, 4);
    int nested = 0;
    document.OnChange = [&](platform::TObject*) {
        ++nested;
        document.Draw(other.Canvas(), TRect{0, 0, 4, 4});
    };
    document.Draw(control.Canvas(), TRect{0, 0, 4, 4});
    EXPECT_GT(nested, 0) << "painting the cache notifies changes";
    EXPECT_EQ(other.At(1, 1), kWhite) << "the nested Draw drew nothing";
    EXPECT_EQ(document.ActivePainters().Count(), 1);
    // Cleared before the stop, so that no change from here on draws again. The handler also refers
    // to locals that are destroyed before the document, which was declared first.
    document.OnChange = nullptr;
    document.StopAllPainters();
}

TEST_F(Draw, EmptyRectangleStartsNoPainter) {
    TGIFImage document;
    RedGreenBlue(document, kAnimated | kDirect);
    Control control(4, 4);
    // Left equals Right, so the width is 0 although the height is 2; one empty side is enough for
    // Draw to do nothing.
    document.Draw(control.Canvas(), TRect{2, 2, 2, 4});
    EXPECT_EQ(document.ActivePainters().Count(), 0);
    EXPECT_EQ(document.DrawPainter(), nullptr);
    EXPECT_EQ(control.At(2, 2), kWhite);
}

TEST_F(Draw, TiledCacheRepeatsAtTheDocumentSize) {
    TGIFImage document;
    // 40 x 30 frames, each with a blue pixel at its top left.
    BuildAnimation(document,
                   {FrameSpec{.Delay = 30, .Index = 1, .Width = 40, .Height = 30},
                    FrameSpec{.Delay = 30, .Index = 2, .Width = 40, .Height = 30}},
                   0, 0, 40, 30);
    // Index 3 in the first pixel marks where each tile begins. It is set before the first Draw, so
    // the picture rendered there contains it.
    for (std::int32_t i = 0; i < 2; ++i)
        document.Frames().FrameAt(i)->PixelData()[0] = 3;
    document.SetDrawFlags(gif::TGIFDrawFlags(kAnimated | kTiled));
    Control control(100, 50);
    document.Draw(control.Canvas(), TRect{0, 0, 100, 50});
    // Tiles step by 40 and 30 inside 100 x 50: columns at 0, 40 and 80, rows at 0 and 30. The last
    // one starts at (80,30), so (99,49) is its pixel (19,19), which is red.
    for (auto [x, y] : {std::pair{0, 0}, {0, 30}, {40, 0}, {40, 30}, {80, 0}, {80, 30}})
        EXPECT_EQ(control.At(x, y), kBlue) << "a tile at " << x << ", " << y;
    EXPECT_EQ(control.At(39, 29), kRed);
    EXPECT_EQ(control.At(99, 49), kRed) << "tiles reaching past the rectangle are drawn whole";
    document.StopAllPainters();
}

TEST_F(Draw, ChangingTheSizeWhileAnimatingReleasesTheCacheAndStopsThePainter) {
    TGIFImage document;
    RedGreenBlue(document, kAnimated);
    EventLog log;
    log.Attach(document);
    Control control(4, 4);
    document.Draw(control.Canvas(), TRect{0, 0, 4, 4});
    ASSERT_NE(document.DrawPainter(), nullptr);
    document.SetWidth(6);
    EXPECT_FALSE(document.HasCachedBitmap());
    // SetWidth releases the cache at once but only asks the painter to stop; its removal needs
    // main-thread steps.
    ASSERT_TRUE(ServiceUntilNoPainters(document));
    EXPECT_EQ(document.DrawPainter(), nullptr);
    EXPECT_EQ(log.Count("end"), 0) << "stopped, not finished";

    document.Draw(control.Canvas(), TRect{0, 0, 4, 4});
    // Counted without any servicing: a cached Draw returns after the first frame, so the start
    // event has already been delivered.
    EXPECT_EQ(log.Count("start"), 2) << "the next Draw starts afresh";
    document.StopAllPainters();
}

TEST_F(Draw, AppendingAFrameWhileAnimatingWaitsUntilThePainterIsGone) {
    TGIFImage document;
    RedGreenBlue(document, kAnimated | kDirect);
    Control control(4, 4);
    document.Draw(control.Canvas(), TRect{0, 0, 4, 4});
    ASSERT_EQ(document.ActivePainters().Count(), 1);
    auto frame = std::make_unique<gif::TGIFSubImage>(&document);
    frame->SetFrameBounds(0, 0, 4, 4);
    document.AppendFrame(std::move(frame));
    // Checked without servicing the queue, so AppendFrame itself did the waiting, unlike SetWidth,
    // after which the painter may linger.
    EXPECT_EQ(document.ActivePainters().Count(), 0) << "no painter reads the list while it changes";
    EXPECT_EQ(document.DrawPainter(), nullptr);
}

// Without 0x0001 the animation runs inside Draw. The loop count of 2 gives two passes over two
// frames, hence 0, 1, 0, 1, and no painter is left when Draw returns.
TEST_F(Draw, SynchronousAnimatedDrawReturnsAfterTheWholeAnimation) {
    TGIFImage document;
    BuildAnimation(document, {FrameSpec{.Delay = 30, .Index = 1}, FrameSpec{.Delay = 30, .Index = 2}}, 2);
    document.SetDrawFlags(gif::TGIFDrawFlags(kAnimated & ~0x0001));
    EventLog log;
    log.Attach(document);
    Control control(4, 4);
    document.Draw(control.Canvas(), TRect{0, 0, 4, 4});
    EXPECT_EQ(log.Frames(), (std::vector<std::int32_t>{0, 1, 0, 1}));
    EXPECT_EQ(log.Count("end"), 1);
    EXPECT_EQ(document.ActivePainters().Count(), 0);
    EXPECT_EQ(document.DrawPainter(), nullptr);
}

TEST_F(Draw, ACacheReadBeforeTheFirstDrawIsShownWithoutAPainter) {
    TGIFImage document;
    RedGreenBlue(document, kAnimated);
    // Reading CachedBitmap renders the cache. The Draw that follows finds a picture ready and
    // shows it, so no painter starts although the flags ask for animation.
    ASSERT_NE(document.CachedBitmap(), nullptr);
    Control control(4, 4);
    document.Draw(control.Canvas(), TRect{0, 0, 4, 4});
    EXPECT_EQ(control.At(1, 1), kRed);
    EXPECT_EQ(document.ActivePainters().Count(), 0);
}

TEST_F(Draw, AssignToABitmapCopiesFrameZeroOnTheScreen) {
    TGIFImage document;
    // Frame 0 covers only the middle of a 4 x 4 screen whose background is
    // global entry 0.
    BuildAnimation(document, {FrameSpec{.Delay = 30, .Index = 2, .Left = 1, .Top = 1, .Width = 2, .Height = 2},
                              FrameSpec{.Delay = 30, .Index = 3}});
    platform::TBitmap bitmap;
    bitmap.Assign(&document);
    // The bitmap takes the size of the screen, 4 x 4, not the 2 x 2 of frame 0. Frame 1 would
    // cover everything in blue, so green shows that frame 0 was copied.
    ASSERT_EQ(bitmap.Width(), 4);
    ASSERT_EQ(bitmap.Height(), 4);
    EXPECT_EQ(bitmap.Canvas().Pixels(1, 1), kGreen);
    EXPECT_EQ(bitmap.Canvas().Pixels(2, 2), kGreen);

    TGIFImage empty;
    platform::TBitmap none;
    none.Assign(&empty);
    EXPECT_EQ(none.Width(), 0) << "an empty document copies as no picture";
}

}  // namespace
