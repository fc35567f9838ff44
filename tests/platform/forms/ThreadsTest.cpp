// The main thread's services with real second threads: Synchronize woken
// into the event loop, and synchronised drawing on an image. These are the
// tests the thread sanitizer runs.

#include "FormsTestSupport.h"
#include "gifkit/platform/Bitmap.h"
#include "gifkit/platform/forms/Form.h"
#include "gifkit/platform/forms/Image.h"

namespace {

using namespace platform;
using formstest::FormsTest;
using formstest::WaitUntil;

class FormsThreads : public FormsTest {};

TEST_F(FormsThreads, SynchronizeFromThreadsIsServicedByTheIdleLoopInOrder) {
    // Smaller than the distance between the two bases, so the values 0 to 24 and 1000 to 1024 can
    // be told apart in the shared list.
    constexpr int kSteps = 25;
    std::vector<int> ran;  // main thread only
    bool allOnMain = true;
    std::atomic<int> finished{0};
    std::atomic<bool> done{false};
    auto worker = [&](int base) {
        for (int i = 0; i < kSteps; ++i)
            TThread::Synchronize(nullptr, [&, base, i] {
                allOnMain = allOnMain && IsMainThread();
                ran.push_back(base + i);
            });
        // The atomic increment gives 2 to exactly one worker, the later one, so done means that
        // both have finished their steps.
        if (++finished == 2)
            done = true;
    };
    std::thread first(worker, 0);
    std::thread second(worker, 1000);
    // Only the event loop runs here: nothing calls CheckSynchronize.
    const bool serviced = WaitUntil([&] { return done.load(); });
    formstest::JoinServicing(first, done);
    // A plain join is enough once done is set, because neither worker has a step left that needs
    // the main thread.
    second.join();
    // Asserted only after both joins: a fatal assertion returns at once, and destroying a joinable
    // std::thread ends the program.
    ASSERT_TRUE(serviced) << "the wake-up never reached the event loop";
    EXPECT_TRUE(allOnMain);
    ASSERT_EQ(ran.size(), 2u * kSteps);
    // How the two threads interleave is left open. If ran starts 0, 1000, 1, 1001, each base still
    // filters out to 0, 1.
    for (int base : {0, 1000}) {
        std::vector<int> mine;
        for (int v : ran)
            if (v >= base && v < base + kSteps)
                mine.push_back(v - base);
        std::vector<int> expected(kSteps);
        for (int i = 0; i < kSteps; ++i)
            expected[static_cast<std::size_t>(i)] = i;
        EXPECT_EQ(mine, expected) << "the steps of one thread keep their order";
    }
}

TEST_F(FormsThreads, DrawingFromASynchronisedStepIsVisibleInTheWidget) {
    auto form = TForm::Create<TForm>();
    form->SetBounds(30, 30, 200, 150);
    TImage* image = form->CreateComponent<TImage>();
    image->SetBounds(10, 10, 64, 48);
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(*form)));
    image->Update();

    TBitmap frame;
    frame.SetSize(6, 4);
    frame.Canvas().Brush().SetColor(clBlue);
    frame.Canvas().FillRect(Rect(0, 0, 6, 4));
    // Fetched on the main thread, so the painter works with the handle value and does not touch
    // the canvas outside a synchronised step.
    const HDC target = image->Canvas().Handle();

    // A painter thread: checks its target on its own thread, then hands each
    // paint step to the main thread.
    std::atomic<bool> done{false};
    // Needs no atomic: the painter writes it and the main thread reads it after the join.
    std::uint32_t seenType = 0;
    std::thread painter([&] {
        seenType = GetObjectType(AsObject(target));
        TThread::Synchronize(nullptr, [&] {
            image->Canvas().Brush().SetColor(clRed);
            // The right and bottom edges are exclusive: this fills x 2 to 11 and y 3 to 8.
            image->Canvas().FillRect(Rect(2, 3, 12, 9));
        });
        TThread::Synchronize(nullptr,
                             [&] { image->Canvas().CopyRect(Rect(40, 30, 46, 34), frame.Canvas(), Rect(0, 0, 6, 4)); });
        done = true;
    });
    const bool serviced = WaitUntil([&] { return done.load(); });
    formstest::JoinServicing(painter, done);
    ASSERT_TRUE(serviced);
    EXPECT_EQ(seenType, OBJ_DC);

    QWidget* widget = WidgetOf(*image);
    // Polls a pixel inside the copied block, x 40 to 45 and y 30 to 33. That copy is the later of
    // the two steps, so the red rectangle has been drawn by then too.
    EXPECT_TRUE(WaitUntil([&] { return formstest::ScreenPixel(widget, 43, 32) == 0x0000FFu; }))
        << "the last drawing reached the screen";
    struct Probe {
        int x, y;
        QRgb expected;
    };
    // Pairs pixels just inside a drawn area with pixels just outside it: (11, 8) is the last red
    // one and (12, 8) already shows the background.
    const Probe probes[] = {{2, 3, 0xFF0000},   {11, 8, 0xFF0000},  {12, 8, 0xF0F0F0}, {1, 3, 0xF0F0F0},
                            {40, 30, 0x0000FF}, {45, 33, 0x0000FF}, {46, 33, 0xF0F0F0}};
    for (const Probe& p : probes) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        EXPECT_EQ(formstest::GrabbedPixel(widget, p.x, p.y), p.expected);
        EXPECT_EQ(formstest::ScreenPixel(widget, p.x, p.y), p.expected);
    }
}

TEST_F(FormsThreads, APainterCheckingItsContextStopsOnceTheImageIsGone) {
    auto form = TForm::Create<TForm>();
    TImage* image = form->CreateComponent<TImage>();
    image->SetBounds(0, 0, 16, 16);
    const HDC target = image->Canvas().Handle();
    // Dangles once the form is destroyed, so it may be used only after the context check inside a
    // synchronised step.
    TCanvas* canvas = &image->Canvas();

    // Paints a frame per round while the context is a window context, as a
    // painter with dfCheckCanvas does; the main thread destroys the form
    // after a few frames.
    std::atomic<int> frames{0};
    std::atomic<bool> stopped{false};
    std::atomic<bool> done{false};
    std::thread painter([&] {
        while (!stopped.load()) {
            // This check ends the loop but cannot protect the drawing, since the form may go away
            // between here and the step.
            if (GetObjectType(AsObject(target)) != OBJ_DC) {
                stopped = true;
                break;
            }
            TThread::Synchronize(nullptr, [&] {
                // Checked again on the main thread, which is also the one that destroys the form,
                // so the answer holds until SetPixels returns. The remainder keeps x within the 16
                // pixel width: frame 17 paints at x 1.
                if (GetObjectType(AsObject(target)) == OBJ_DC)
                    canvas->SetPixels(frames % 16, 0, clRed);
            });
            ++frames;
        }
        done = true;
    });
    // Makes sure the painter has completed rounds against a live image before the form goes.
    ASSERT_TRUE(WaitUntil([&] { return frames.load() >= 3; }));
    form.reset();
    // The painter may be waiting in Synchronize at this moment, so the main thread has to keep
    // running its event loop for the painter to reach its next check.
    const bool ended = WaitUntil([&] { return done.load(); });
    formstest::JoinServicing(painter, done);
    EXPECT_TRUE(ended);
    // Set only where the painter finds its context gone, so this shows why the loop ended.
    EXPECT_TRUE(stopped.load());
}

}  // namespace
