// The painter's run on a recording clock: which frames it shows, when, in
// which order with which events, how it composes disposals, and how it
// stops.

#include <gtest/gtest.h>

#include <atomic>

#include "AnimationSupport.h"
#include "RenderSupport.h"

namespace {

using namespace render_test;
using gif::TGIFDrawFlags;
using gif::TGIFImage;
using gif::TGIFPainter;
using platform::TRect;

// Bits for TGIFDrawFlags, or-ed together. Without kThreaded the run takes place inside
// StartPainter and is over when that returns; with it the caller must start the painter and
// service the main-thread queue.
constexpr std::uint16_t kThreaded = 0x0001;
constexpr std::uint16_t kTransparent = 0x0002;
constexpr std::uint16_t kAnimate = 0x0004;
constexpr std::uint16_t kRepeat = 0x0008;
// Matters to a synchronous run, which makes a single pass for a loop count of 0 unless this bit is
// set.
constexpr std::uint16_t kLoopForever = 0x0010;
// Makes the painter check, before it draws a frame, that the canvas still has a live device
// context; if not, the run stops without an end event.
constexpr std::uint16_t kCheckCanvas = 0x0020;
constexpr std::uint16_t kResetEachPass = 0x0080;

// A target of the test screen's size, filled with magenta: what lay under
// the image.
struct Target {
    platform::TBitmap Bitmap;
    Target() {
        Bitmap.SetPixelFormat(platform::pf24bit);
        Bitmap.SetWidth(4);
        Bitmap.SetHeight(4);
        // Magenta is not among the TestColors, so it cannot be mistaken for a pixel painted by a
        // frame.
        Bitmap.Canvas().Brush().SetColor(static_cast<platform::TColor>(platform::RGB(255, 0, 255)));
        Bitmap.Canvas().FillRect(TRect{0, 0, 4, 4});
    }
    platform::COLORREF At(int X, int Y) { return Bitmap.Canvas().Pixels(X, Y); }
};

// Plays Document with Flags onto a fresh target; a threaded painter is
// started and its steps serviced until it is gone.
void Play(TGIFImage& Document, std::uint16_t Flags, Target& Into) {
    // A threaded painter does nothing until BeginPainting, which leaves time to look at it first.
    // For a synchronous run there is no painter left to start, hence the test for null. Once the
    // servicing has succeeded the painter is gone and the pointer must not be used.
    TGIFPainter* painter =
        Document.StartPainter(nullptr, Into.Bitmap.Canvas(), TGIFDrawFlags(Flags), TRect{0, 0, 4, 4});
    if (painter) {
        painter->BeginPainting();
        ASSERT_TRUE(ServiceUntilNoPainters(Document)) << "the painter did not finish";
    }
}

// Stops the painter from OnFramePainted once Count frames were shown.
void StopAfter(TGIFImage& Document, int Count) {
    auto shown = std::make_shared<int>(0);
    // The capture copies the handler set so far before the assignment replaces it, and calls it
    // first, so a log keeps its entries. StopAfter must therefore follow EventLog::Attach; the
    // other way round, Attach would overwrite it. The count is shared because the handler outlives
    // this function.
    Document.OnFramePainted = [shown, Count, logged = Document.OnFramePainted](platform::TObject* Sender) {
        if (logged)
            logged(Sender);
        if (++*shown == Count)
            static_cast<TGIFPainter*>(Sender)->RequestStop();
    };
}

// Frames that differ in their delay alone, for tests in which timing and order matter and the
// picture does not.
std::vector<FrameSpec> Delays(std::initializer_list<std::uint16_t> Values) {
    std::vector<FrameSpec> frames;
    for (std::uint16_t delay : Values)
        frames.push_back(FrameSpec{.Delay = delay});
    return frames;
}

// One animation, the way to play it, and the paint events it must give.
struct TimelineCase {
    // Becomes part of the test's name, so it has to be unique and free of spaces.
    const char* Name;
    std::vector<FrameSpec> Frames;
    // No value means no loop block at all, which plays one pass; a value of 0 is a block that asks
    // for endless repetition.
    std::optional<std::uint16_t> LoopCount;
    // The frame that carries the loop block; passes after the first begin there.
    std::int32_t LoopFrame;
    std::uint16_t Flags;
    // In percent: 200 halves the waits and 50 doubles them. A negative speed does not wait at all.
    std::int32_t Speed;
    int StopAfterFrames;  // 0: let the run end
    std::vector<std::int32_t> ExpectedFrames;
    // Clock times in milliseconds, one for each entry of ExpectedFrames.
    std::vector<std::uint32_t> ExpectedTimes;
    // False for runs that are stopped, since a stopped painter delivers no end event.
    bool ExpectEnd;
};

class PainterTimeline : public NoLeakedObjects, public testing::WithParamInterface<TimelineCase> {};

TEST_P(PainterTimeline, ShowsFramesAtTheirTimes) {
    const TimelineCase& c = GetParam();
    RecordingClock clock;
    platform::TClockOverride useClock(clock);
    TGIFImage document;
    BuildAnimation(document, c.Frames, c.LoopCount, c.LoopFrame);
    document.SetAnimationSpeed(c.Speed);
    EventLog log;
    log.Attach(document);
    // Comes after Attach, because StopAfter wraps the handler that Attach has set.
    if (c.StopAfterFrames > 0)
        StopAfter(document, c.StopAfterFrames);
    {
        Target target;
        Play(document, c.Flags, target);
    }
    EXPECT_EQ(log.Frames(), c.ExpectedFrames);
    EXPECT_EQ(log.PaintTimes(), c.ExpectedTimes);
    EXPECT_EQ(log.Count("start"), 1);
    EXPECT_EQ(log.Count("end"), c.ExpectEnd ? 1 : 0);
    if (c.ExpectEnd) {
        ASSERT_FALSE(log.Entries.empty());
        EXPECT_EQ(log.Entries.back().Frame, -1) << "the end is delivered with no active frame";
    }
    EXPECT_EQ(log.Entries.front().Frame, 0) << "the start is delivered at frame 0";
}

// The two sets differ in kThreaded alone, so equal delays can be compared: 30 then 0 paints at 0
// and 360 when threaded, and at 12 and 372 when synchronous.
const std::uint16_t kThreadedLoop = kThreaded | kAnimate | kRepeat;
const std::uint16_t kSyncLoop = kAnimate | kRepeat;

// Each expected time adds up the waits before it. A wait is the previous frame's delay times 12
// ms, scaled by 100 / speed, where a delay of 0 counts as 10 and 1 or 2 as 3. For 30 and 0 over
// several passes that gives 0, 360, 360 + 120 = 480, 480 + 360 = 840. At speed 200 a delay of 30
// takes 180 ms. A synchronous run adds 12 ms in front and cuts a single wait to 12000, hence
// 12012. An empty frame is neither painted nor passed: the pass ends there, so frame 3 is not
// reached.
INSTANTIATE_TEST_SUITE_P(
    Runs, PainterTimeline,
    testing::Values(
        // Frame 1 waits its predecessor's 30 hundredths at 12 ms each.
        TimelineCase{
            "ThreadedOnePassWithoutLoopBlock", Delays({30, 0}), {}, 0, kThreadedLoop, 100, 0, {0, 1}, {0, 360}, true},
        // A delay of 0 becomes the default 10 (120 ms) before frame 0 again.
        TimelineCase{"LoopCountZeroRepeatsUntilStopped",
                     Delays({30, 0}),
                     0,
                     0,
                     kThreadedLoop,
                     100,
                     6,
                     {0, 1, 0, 1, 0, 1},
                     {0, 360, 480, 840, 960, 1320},
                     false},
        TimelineCase{"LoopCountThreeIsThreePasses",
                     Delays({30, 0}),
                     3,
                     0,
                     kThreadedLoop,
                     100,
                     0,
                     {0, 1, 0, 1, 0, 1},
                     {0, 360, 480, 840, 960, 1320},
                     true},
        // A synchronous painter waits before its first frame too.
        TimelineCase{
            "SynchronousLoopCountZeroIsOnePass", Delays({30, 0}), 0, 0, kSyncLoop, 100, 0, {0, 1}, {12, 372}, true},
        TimelineCase{"SynchronousLoopForeverRepeats",
                     Delays({30, 0}),
                     0,
                     0,
                     kSyncLoop | kLoopForever,
                     100,
                     5,
                     {0, 1, 0, 1, 0},
                     {12, 372, 492, 852, 972},
                     false},
        TimelineCase{"LoopBlockOnFrameTwoStartsLaterPassesThere",
                     Delays({10, 10, 10, 10}),
                     0,
                     2,
                     kThreadedLoop,
                     100,
                     8,
                     {0, 1, 2, 3, 2, 3, 2, 3},
                     {0, 120, 240, 360, 480, 600, 720, 840},
                     false},
        TimelineCase{"AnimateWithoutRepeatIsOnePass",
                     Delays({30, 0}),
                     0,
                     0,
                     kThreaded | kAnimate,
                     100,
                     0,
                     {0, 1},
                     {0, 360},
                     true},
        TimelineCase{"WithoutAnimateOnlyFrameZero", Delays({30, 0}), 0, 0, kThreaded | kRepeat, 100, 0, {0}, {0}, true},
        TimelineCase{
            "DelaysBelowThreeLastThree", Delays({1, 2, 1}), {}, 0, kThreadedLoop, 100, 0, {0, 1, 2}, {0, 36, 72}, true},
        TimelineCase{
            "LongDelayKeptWhenThreaded", Delays({5000, 0}), {}, 0, kThreadedLoop, 100, 0, {0, 1}, {0, 60000}, true},
        TimelineCase{"LongDelayCutToTwelveSecondsWhenSynchronous",
                     Delays({5000, 0}),
                     {},
                     0,
                     kSyncLoop,
                     100,
                     0,
                     {0, 1},
                     {12, 12012},
                     true},
        TimelineCase{
            "Speed200HalvesWaits", Delays({30, 30, 30}), {}, 0, kThreadedLoop, 200, 0, {0, 1, 2}, {0, 180, 360}, true},
        TimelineCase{
            "Speed50DoublesWaits", Delays({30, 30, 30}), {}, 0, kThreadedLoop, 50, 0, {0, 1, 2}, {0, 720, 1440}, true},
        TimelineCase{
            "NegativeSpeedDoesNotWait", Delays({30, 30, 30}), {}, 0, kThreadedLoop, -1, 0, {0, 1, 2}, {0, 0, 0}, true},
        TimelineCase{"EmptyFrameEndsEachPass",
                     {FrameSpec{.Delay = 10}, FrameSpec{.Delay = 10}, FrameSpec{.Delay = 10, .Empty = true},
                      FrameSpec{.Delay = 10}},
                     3,
                     0,
                     kThreadedLoop,
                     100,
                     0,
                     {0, 1, 0, 1, 0, 1},
                     {0, 120, 240, 360, 480, 600},
                     true}),
    [](const testing::TestParamInfo<TimelineCase>& Case) { return std::string(Case.param.Name); });

// Holds no clock; each test makes its own, since some must set it up before the painter starts.
class Painter : public NoLeakedObjects {};

TEST_F(Painter, EventsComeInOrder) {
    RecordingClock clock;
    platform::TClockOverride useClock(clock);
    TGIFImage document;
    // The loop count of 2 gives two passes, which is the least that shows a restart event. It
    // comes between the passes with frame 0 already active, not before the first pass or after the
    // last.
    BuildAnimation(document, Delays({10, 10}), 2);
    EventLog log;
    log.Attach(document);
    Target target;
    Play(document, kThreadedLoop, target);
    EXPECT_EQ(log.Sequence(),
              (std::vector<std::string>{"start 0", "paint 0", "painted 0", "paint 1", "painted 1", "restart 0",
                                        "paint 0", "painted 0", "paint 1", "painted 1", "end -1"}));
}

TEST_F(Painter, HandlerSettingActiveFrameChoosesTheNextFrame) {
    RecordingClock clock;
    platform::TClockOverride useClock(clock);
    TGIFImage document;
    BuildAnimation(document, Delays({10, 10, 10, 10, 10, 10, 10, 10}));
    EventLog log;
    log.Attach(document);
    // Replaces the log's handler for painted events, which is harmless here because Frames() reads
    // the paint events.
    document.OnFramePainted = [](platform::TObject* Sender) {
        auto* painter = static_cast<TGIFPainter*>(Sender);
        if (painter->ActiveFrame() == 0)
            painter->SetActiveFrame(5);
    };
    Target target;
    Play(document, kThreadedLoop, target);
    EXPECT_EQ(log.Frames(), (std::vector<std::int32_t>{0, 5, 6, 7}));
}

// At speed 0 no wait would ever be long enough, so the painter waits without a time limit. Play
// cannot be used, as the run would not end by itself; the test starts the painter, stops it and
// then services the queue until it is gone.
TEST_F(Painter, SpeedZeroShowsTheFirstFrameThenWaitsUntilStopped) {
    RecordingClock clock;
    platform::TClockOverride useClock(clock);
    TGIFImage document;
    BuildAnimation(document, Delays({30, 30}));
    document.SetAnimationSpeed(0);
    EventLog log;
    log.Attach(document);
    Target target;
    TGIFPainter* painter =
        document.StartPainter(nullptr, target.Bitmap.Canvas(), TGIFDrawFlags(kThreadedLoop), TRect{0, 0, 4, 4});
    ASSERT_NE(painter, nullptr);
    painter->BeginPainting();
    // The clock records a wait before carrying it out, so the first entry means that frame 0 has
    // been shown and the painter has come to its wait.
    ASSERT_TRUE(ServiceUntil([&] { return !clock.Waits().empty(); }));
    EXPECT_EQ(clock.Waits(), std::vector<std::uint32_t>{platform::INFINITE});
    // The stop is the one thing that ends an unlimited wait.
    painter->RequestStop();
    ASSERT_TRUE(ServiceUntilNoPainters(document));
    EXPECT_EQ(log.Frames(), std::vector<std::int32_t>{0});
    EXPECT_EQ(log.Count("end"), 0);
}

// Shows that a stop wakes a waiting painter instead of being noticed when the wait is over. The
// delay of 1000 would last 1000 x 12 = 12000 ms.
TEST_F(Painter, StopDuringALongWaitEndsTheRunAtOnce) {
    RecordingClock clock;
    // Set before the painter starts, so that its first timed wait blocks for real instead of
    // moving the clock on at once.
    clock.Hold = true;
    platform::TClockOverride useClock(clock);
    TGIFImage document;
    BuildAnimation(document, Delays({1000, 10}));
    EventLog log;
    log.Attach(document);
    Target target;
    TGIFPainter* painter =
        document.StartPainter(nullptr, target.Bitmap.Canvas(), TGIFDrawFlags(kThreadedLoop), TRect{0, 0, 4, 4});
    painter->BeginPainting();
    // Waits for Holding and not just for a recorded wait, since recording comes first; by now the
    // clock has found the event unsignalled and turned to the blocking wait.
    ASSERT_TRUE(ServiceUntil([&] { return clock.Holding.load(); }));
    EXPECT_EQ(clock.Waits(), std::vector<std::uint32_t>{12000});
    painter->RequestStop();
    ASSERT_TRUE(ServiceUntilNoPainters(document));
    EXPECT_EQ(log.Frames(), std::vector<std::int32_t>{0});
    EXPECT_EQ(log.Count("end"), 0);
    // A held wait returns as signalled without advancing the clock, so the time still stands at
    // its start.
    EXPECT_EQ(clock.Now(), 0u) << "the twelve seconds never passed";
}

// A synchronous painter blocks the main thread, so it sleeps in short slices and looks for a quit
// request in between. The first frame's delay of 25 makes 300 ms, or three slices of 100; the last
// frame's delay is not waited for, as the run ends after it.
TEST_F(Painter, SynchronousWaitSleepsInSlicesAndHonoursQuit) {
    RecordingClock clock;
    platform::TClockOverride useClock(clock);
    TGIFImage document;
    BuildAnimation(document, Delays({25, 10}));
    EventLog log;
    log.Attach(document);
    Target target;
    Play(document, kSyncLoop, target);
    // 12 ms before frame 0, then 300 ms in slices of at most 100.
    EXPECT_EQ(clock.Waits(), (std::vector<std::uint32_t>{12, 100, 100, 100}));

    log.Entries.clear();
    // Posted before the run, so the request is already pending when the painter makes its first
    // wait of 12 ms.
    platform::PostQuitMessage(7);
    Play(document, kSyncLoop, target);
    EXPECT_TRUE(log.Frames().empty()) << "the quit request stopped the painter in its first wait";
    EXPECT_EQ(log.Count("end"), 0);
    platform::TMsg message;
    // The painter had to take the request out of the queue to see it, so it posts it again for the
    // program's own message loop, with the exit code kept. Removing it here keeps it from reaching
    // later tests.
    ASSERT_TRUE(platform::PeekMessage(message, platform::PM_REMOVE));
    EXPECT_EQ(message.message, platform::WM_QUIT) << "the quit request is posted again";
    EXPECT_EQ(message.wParam, 7u);
}

TEST_F(Painter, ThreadedErrorReachesTheMainThreadWhenThePainterIsGone) {
    RecordingClock clock;
    platform::TClockOverride useClock(clock);
    TGIFImage document;
    BuildAnimation(document, Delays({10, 10, 10}));
    EventLog log;
    log.Attach(document);
    // Throws while the painter is being serviced. The paint event of frame 1 is already logged by
    // then, so the log ends with frame 1 and frame 2 never appears.
    document.OnFramePainted = [](platform::TObject* Sender) {
        if (static_cast<TGIFPainter*>(Sender)->ActiveFrame() == 1)
            throw platform::EInvalidGraphic("painting failed");
    };
    Target target;
    TGIFPainter* painter =
        document.StartPainter(nullptr, target.Bitmap.Canvas(), TGIFDrawFlags(kThreadedLoop), TRect{0, 0, 4, 4});
    painter->BeginPainting();
    std::string reported;
    // Written out instead of using ServiceUntil because the error comes out of CheckSynchronize
    // itself and must be caught there. The loop goes on until the painter is gone and the error
    // has arrived, in whichever order, and gives up after 2000 steps.
    for (int i = 0; i < 2000 && (document.ActivePainters().Count() > 0 || reported.empty()); ++i) {
        try {
            platform::CheckSynchronize(5);
        } catch (const platform::EInvalidGraphic& e) {
            // Copied into a string, because the exception's own text does not outlive the handler.
            reported = e.what();
        }
    }
    EXPECT_EQ(reported, "painting failed");
    EXPECT_EQ(log.Frames(), (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(log.Count("end"), 0);

    // A synchronous painter drops its error: the caller goes on.
    log.Entries.clear();
    // The same handler throws again at frame 1. The run ends there as before, but nothing reaches
    // the caller.
    EXPECT_NO_THROW(Play(document, kSyncLoop, target));
    EXPECT_EQ(log.Frames(), (std::vector<std::int32_t>{0, 1}));
}

// Frames rendered on a painter thread tell the document nothing: its
// progress and change handlers belong to the main thread.
TEST_F(Painter, RenderingOnThePainterThreadReportsToNoHandler) {
    RecordingClock clock;
    platform::TClockOverride useClock(clock);
    TGIFImage document;
    BuildAnimation(document, Delays({10, 10, 10}));
    // Atomic because a wrong call would come from the painter thread; rendered is a plain int, as
    // it is counted on the main thread alone.
    std::atomic<int> offMainThread{0};
    int rendered = 0;
    document.OnProgress = [&](platform::TObject*, platform::TProgressStage Stage, std::uint8_t, bool,
                              const platform::TRect&, const std::string&) {
        if (!platform::IsMainThread())
            ++offMainThread;
        else if (Stage == platform::psEnding)
            ++rendered;
    };
    document.OnChange = [&](platform::TObject*) {
        if (!platform::IsMainThread())
            ++offMainThread;
    };
    Target target;
    Play(document, kThreadedLoop, target);
    EXPECT_EQ(offMainThread, 0);
    EXPECT_EQ(rendered, 1) << "frame 0 is rendered in the first paint step, on the main thread, and reported";
    for (std::int32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(document.Frames().FrameAt(i)->HasFrameBitmap());
}

TEST_F(Painter, CheckCanvasStopsQuietlyOnceTheWindowIsGone) {
    RecordingClock clock;
    platform::TClockOverride useClock(clock);
    TGIFImage document;
    BuildAnimation(document, Delays({10, 10, 10}));
    EventLog log;
    log.Attach(document);
    const platform::HDC window = platform::CreateWindowSurfaceDC(4, 4, nullptr);
    platform::TCanvas canvas;
    // The canvas only borrows the context, which the handler below deletes to imitate a window
    // that closes during the animation.
    canvas.SetHandle(window);
    int painted = 0;
    document.OnFramePainted = [&](platform::TObject*) {
        if (++painted == 1)
            platform::DeleteDC(window);
    };
    // Synchronous, so the whole run, including the deletion after frame 0, is over when this
    // returns.
    document.StartPainter(nullptr, canvas, TGIFDrawFlags(kSyncLoop | kCheckCanvas | kResetEachPass), TRect{0, 0, 4, 4});
    // Takes the deleted context away from the canvas before the canvas itself is destroyed.
    canvas.SetHandle(nullptr);
    EXPECT_EQ(painted, 1) << "nothing was drawn after the window went away";
    // Frame 1 still has its paint event: the canvas is checked after that event and before
    // drawing, so no painted event follows.
    EXPECT_EQ(log.Frames(), (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(log.Count("end"), 0);

    // A bitmap's canvas is a live device context too.
    log.Entries.clear();
    document.OnFramePainted = nullptr;
    Target bitmap;
    // The same flags on a context that stays alive must not cut the run short: all three frames
    // and the end event arrive.
    Play(document, kSyncLoop | kCheckCanvas | kResetEachPass, bitmap);
    EXPECT_EQ(log.Frames(), (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(log.Count("end"), 1);
}

// ---------------------------------------------------------------- disposal

const platform::COLORREF kMagenta = platform::RGB(255, 0, 255);
// With the colours below, entries 0 to 3 of TestColors; a frame's Index thus names its expected
// colour.
const platform::COLORREF kBlack = platform::RGB(0, 0, 0);
const platform::COLORREF kRed = platform::RGB(255, 0, 0);
const platform::COLORREF kGreen = platform::RGB(0, 255, 0);
const platform::COLORREF kBlue = platform::RGB(0, 0, 255);

// The pictures after each frame, as the colours of the four corners
// (0,0), (3,0), (0,3), (3,3) and the pixel (1,1).
using Picture = std::vector<platform::COLORREF>;

// Reads the target in each painted event, that is after the frame is drawn and before its disposal
// is applied. The flags passed here leave out kThreaded, so each picture is taken inside the run,
// before the next frame can change it.
std::vector<Picture> PicturesOf(TGIFImage& Document, std::uint16_t Flags) {
    std::vector<Picture> pictures;
    Target target;
    Document.OnFramePainted = [&](platform::TObject*) {
        pictures.push_back({target.At(0, 0), target.At(3, 0), target.At(0, 3), target.At(3, 3), target.At(1, 1)});
    };
    Play(Document, Flags, target);
    return pictures;
}

// A list of frames and the picture expected after each one that is shown.
struct DisposalCase {
    const char* Name;
    std::vector<FrameSpec> Frames;
    std::uint16_t Flags;
    // One picture for each painted event, in order, so a missing or additional frame fails the
    // comparison as well.
    std::vector<Picture> Expected;
};

class PainterDisposal : public NoLeakedObjects, public testing::WithParamInterface<DisposalCase> {};

TEST_P(PainterDisposal, ComposesEachFrameOnTheRightPicture) {
    RecordingClock clock;
    platform::TClockOverride useClock(clock);
    TGIFImage document;
    BuildAnimation(document, GetParam().Frames);
    // No loop block is added, so each case plays exactly one pass.
    EXPECT_EQ(PicturesOf(document, GetParam().Flags), GetParam().Expected);
}

// Frame 0 covers the screen in red; frame 1 puts green on the top left 2 x 2
// with the disposal under test; frame 2 puts blue on the bottom right pixel.
std::vector<FrameSpec> GreenThenBlue(gif::TFrameDisposal GreenDisposal) {
    // The sampled points are chosen to fit: (0,0) and (1,1) lie in the green square, (3,3) is the
    // blue pixel, and (3,0) and (0,3) stay red unless something beyond the green square is
    // cleared.
    return {FrameSpec{.Delay = 10, .Index = 1},
            FrameSpec{.Delay = 10, .Disposal = GreenDisposal, .Index = 2, .Width = 2, .Height = 2},
            FrameSpec{.Delay = 10, .Index = 3, .Left = 3, .Top = 3, .Width = 1, .Height = 1}};
}

// A disposal acts when the next frame is composed, so it shows in the picture after the one it
// belongs to. With GreenThenBlue the third picture therefore decides: where green was, Keep leaves
// green, restoring the background gives magenta when transparent and black when opaque, and
// restoring the previous picture gives red. When frame 0 itself restores the background, its red
// is gone before green is drawn, so the picture to go back to is magenta. With the value 4 the
// green frame is not drawn at all, so its own picture is already all red.
INSTANTIATE_TEST_SUITE_P(
    Methods, PainterDisposal,
    testing::Values(
        DisposalCase{
            "KeepStays",
            GreenThenBlue(gif::fdKeep),
            kAnimate | kTransparent | kResetEachPass,
            {{kRed, kRed, kRed, kRed, kRed}, {kGreen, kRed, kRed, kRed, kGreen}, {kGreen, kRed, kRed, kBlue, kGreen}}},
        // Transparent: what lay under the target (magenta) comes back.
        DisposalCase{"RestoreBackgroundShowsWhatLayUnder",
                     GreenThenBlue(gif::fdRestoreBackground),
                     kAnimate | kTransparent,
                     {{kRed, kRed, kRed, kRed, kRed},
                      {kGreen, kRed, kRed, kRed, kGreen},
                      {kMagenta, kRed, kRed, kBlue, kMagenta}}},
        // Opaque: the background colour (global entry 0, black) fills.
        DisposalCase{
            "RestoreBackgroundFillsTheBackgroundColour",
            GreenThenBlue(gif::fdRestoreBackground),
            kAnimate,
            {{kRed, kRed, kRed, kRed, kRed}, {kGreen, kRed, kRed, kRed, kGreen}, {kBlack, kRed, kRed, kBlue, kBlack}}},
        DisposalCase{
            "RestorePreviousDrawsOverThePictureBefore",
            GreenThenBlue(gif::fdRestorePrevious),
            kAnimate | kTransparent,
            {{kRed, kRed, kRed, kRed, kRed}, {kGreen, kRed, kRed, kRed, kGreen}, {kRed, kRed, kRed, kBlue, kRed}}},
        // After a frame that restored to background, one that restores to
        // previous is composed on a copy.
        DisposalCase{"RestorePreviousAfterRestoreBackground",
                     {FrameSpec{.Delay = 10, .Disposal = gif::fdRestoreBackground, .Index = 1},
                      FrameSpec{.Delay = 10, .Disposal = gif::fdRestorePrevious, .Index = 2, .Width = 2, .Height = 2},
                      FrameSpec{.Delay = 10, .Index = 3, .Left = 3, .Top = 3, .Width = 1, .Height = 1}},
                     kAnimate | kTransparent,
                     {{kRed, kRed, kRed, kRed, kRed},
                      {kGreen, kMagenta, kMagenta, kMagenta, kGreen},
                      {kMagenta, kMagenta, kMagenta, kBlue, kMagenta}}},
        // Unspecified leaves the frame as shown, as Keep does.
        DisposalCase{
            "UnspecifiedStays",
            GreenThenBlue(gif::fdUnspecified),
            kAnimate | kTransparent | kResetEachPass,
            {{kRed, kRed, kRed, kRed, kRed}, {kGreen, kRed, kRed, kRed, kGreen}, {kGreen, kRed, kRed, kBlue, kGreen}}},
        // After an unspecified disposal the screen shows the backup, and one
        // that restores to previous draws there directly.
        DisposalCase{
            "RestorePreviousAfterUnspecified",
            {FrameSpec{.Delay = 10, .Disposal = gif::fdUnspecified, .Index = 1},
             FrameSpec{.Delay = 10, .Disposal = gif::fdRestorePrevious, .Index = 2, .Width = 2, .Height = 2},
             FrameSpec{.Delay = 10, .Index = 3, .Left = 3, .Top = 3, .Width = 1, .Height = 1}},
            kAnimate | kTransparent,
            {{kRed, kRed, kRed, kRed, kRed}, {kGreen, kRed, kRed, kRed, kGreen}, {kRed, kRed, kRed, kBlue, kRed}}},
        DisposalCase{"ValuesFourToSevenAreNotDrawn",
                     GreenThenBlue(static_cast<gif::TFrameDisposal>(4)),
                     kAnimate | kTransparent | kResetEachPass,
                     {{kRed, kRed, kRed, kRed, kRed}, {kRed, kRed, kRed, kRed, kRed}, {kRed, kRed, kRed, kBlue, kRed}}},
        // Transparent pixels (index 0 here) let the picture below show.
        DisposalCase{"TransparentPixelsKeepThePictureBelow",
                     {FrameSpec{.Delay = 10, .Index = 1},
                      FrameSpec{.Delay = 10, .Disposal = gif::fdRestoreBackground, .Index = 0, .Transparent = 0}},
                     kAnimate | kTransparent,
                     {{kRed, kRed, kRed, kRed, kRed}, {kRed, kRed, kRed, kRed, kRed}}}),
    [](const testing::TestParamInfo<DisposalCase>& Case) { return std::string(Case.param.Name); });

// Frame 0 is transparent on purpose: an opaque pixel would cover (0,0) and hide whether the area
// had been cleared before it was drawn.
TEST_F(Painter, ResetEachPassClearsBeforeFrameZeroOfEveryPass) {
    RecordingClock clock;
    platform::TClockOverride useClock(clock);
    TGIFImage document;
    // Frame 0 is one transparent pixel at (0,0); frame 1 paints the whole
    // screen green.
    BuildAnimation(document,
                   {FrameSpec{.Delay = 10, .Index = 0, .Transparent = 0, .Width = 1, .Height = 1},
                    FrameSpec{.Delay = 10, .Index = 2}},
                   2);
    const std::vector<Picture> pictures = PicturesOf(document, kAnimate | kRepeat | kTransparent | kResetEachPass);
    // Two frames in two passes make four pictures. This must hold before index 2, the first
    // picture of the second pass, is read.
    ASSERT_EQ(pictures.size(), 4u);
    // Frame 0 of the second pass: its own area is restored to what lay under
    // the target before it is drawn; the rest still shows frame 1's green.
    EXPECT_EQ(pictures[2], (Picture{kMagenta, kGreen, kGreen, kGreen, kGreen}));
}

}  // namespace
