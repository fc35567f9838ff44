// TFrameCompositor: disposals, transparency and the background on
// the smallest screens that show each, pictures composed in any order at
// the cost of the frames between, and threads composing one document at
// once. Beside Pillow and ImageMagick on the public suites:
// tests/gif/check_compositor.py.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gifkit/gif/Animation.h"
#include "gifkit/gif/FrameCompositor.h"
#include "render/AnimationSupport.h"

namespace {

using gif::TFrameCompositor;
using gif::TGIFImage;
using gif::TPixelOrder;
using render_test::BuildAnimation;
using render_test::FrameSpec;

// A picture as one letter a pixel: '.' clear, K black, R red, G green,
// B blue, W white (the test table's colours), ? anything else.
std::string Letters(const gif::TPixelBuffer& Picture) {
    // Only red and blue change places between the two orders; green and alpha are at bytes 1 and 3
    // in both, so one reading serves RGBA and BGRA pictures.
    const bool rgba = Picture.Order == TPixelOrder::RGBA;
    std::string letters;
    // Rows run together without a separator: a 4 x 4 picture gives 16 letters, each four of them
    // one row, top row first.
    for (std::size_t p = 0; p < Picture.Pixels.size(); p += gif::kBytesPerPixel) {
        const std::uint8_t* pixel = Picture.Pixels.data() + p;
        const int red = rgba ? pixel[0] : pixel[2];
        const int green = pixel[1];
        const int blue = rgba ? pixel[2] : pixel[0];
        const int alpha = pixel[3];
        char letter = '?';
        // Clear means all four bytes are zero. A pixel with alpha 0 that keeps some colour comes
        // out as '?' and so fails the comparison instead of passing for clear.
        if (alpha == 0 && red == 0 && green == 0 && blue == 0)
            letter = '.';
        else if (alpha == 255 && red == 0 && green == 0 && blue == 0)
            letter = 'K';
        else if (alpha == 255 && red == 255 && green == 0 && blue == 0)
            letter = 'R';
        else if (alpha == 255 && red == 0 && green == 255 && blue == 0)
            letter = 'G';
        else if (alpha == 255 && red == 0 && green == 0 && blue == 255)
            letter = 'B';
        else if (alpha == 255 && red == 255 && green == 255 && blue == 255)
            letter = 'W';
        letters += letter;
    }
    return letters;
}

// Colour indices of the test table: 0 black, 1 red, 2 green, 3 blue, 4 white.
constexpr std::uint8_t kRed = 1, kGreen = 2, kBlue = 3;

// A frame's disposal doesn't show in its own picture, only in the one after it, so a case about a
// disposal needs a further frame behind the disposed one.
TEST(TFrameCompositor, DisposalsAndTransparencyOnAFourPixelScreen) {
    struct TCase {
        const char* Name;
        std::vector<FrameSpec> Frames;
        bool Background;    // the document's background colour (entry 0, black) instead of clear
        bool Transparency;  // transparent indices honoured
        // Pictures are separated by one space, so "RR.. RGG." is two frames on the screen of four
        // pixels.
        const char* After;  // the picture after each frame, one letter a pixel
    };
    // In "restore to previous", for example, red gives RR.., green over pixels 1 to 3 gives RGGG,
    // then those three pixels go back to R.. before blue lands on pixel 3: RR.B. Restoring to
    // background there would have cleared pixel 1 as well. Frames overlap in part so that the
    // restored area can be told from the rest.
    const TCase cases[] = {
        {"keep: what no frame covered stays clear",
         {FrameSpec{.Index = kRed, .Left = 0, .Width = 2, .Height = 1},
          FrameSpec{.Index = kGreen, .Left = 1, .Width = 2, .Height = 1}},
         false,
         true,
         "RR.. RGG."},
        {"keep, on the background colour",
         {FrameSpec{.Index = kRed, .Left = 0, .Width = 2, .Height = 1},
          FrameSpec{.Index = kGreen, .Left = 1, .Width = 2, .Height = 1}},
         true,
         true,
         "RRKK RGGK"},
        {"no control block: kept",
         {FrameSpec{.Index = kRed, .Width = 4, .Height = 1, .WithControl = false},
          FrameSpec{.Index = kGreen, .Left = 3, .Width = 1, .Height = 1}},
         false,
         true,
         "RRRR RRRG"},
        {"restore to background clears the frame's area only",
         {FrameSpec{.Index = kRed, .Width = 4, .Height = 1},
          FrameSpec{.Disposal = gif::fdRestoreBackground, .Index = kGreen, .Left = 1, .Width = 2, .Height = 1},
          FrameSpec{.Index = kBlue, .Left = 3, .Width = 1, .Height = 1}},
         false,
         true,
         "RRRR RGGR R..B"},
        {"restore to background, on the background colour",
         {FrameSpec{.Index = kRed, .Width = 4, .Height = 1},
          FrameSpec{.Disposal = gif::fdRestoreBackground, .Index = kGreen, .Left = 1, .Width = 2, .Height = 1},
          FrameSpec{.Index = kBlue, .Left = 3, .Width = 1, .Height = 1}},
         true,
         true,
         "RRRR RGGR RKKB"},
        {"restore to previous",
         {FrameSpec{.Index = kRed, .Left = 0, .Width = 2, .Height = 1},
          FrameSpec{.Disposal = gif::fdRestorePrevious, .Index = kGreen, .Left = 1, .Width = 3, .Height = 1},
          FrameSpec{.Index = kBlue, .Left = 3, .Width = 1, .Height = 1}},
         false,
         true,
         "RR.. RGGG RR.B"},
        {"a first frame restoring to previous leaves the empty screen",
         {FrameSpec{.Disposal = gif::fdRestorePrevious, .Index = kRed, .Width = 4, .Height = 1},
          FrameSpec{.Index = kGreen, .Left = 0, .Width = 1, .Height = 1}},
         false,
         true,
         "RRRR G..."},
        {"a transparent index shows what is beneath",
         {FrameSpec{.Index = kRed, .Width = 2, .Height = 1},
          FrameSpec{.Index = kGreen, .Transparent = kGreen, .Width = 4, .Height = 1}},
         false,
         true,
         "RR.. RR.."},
        {"transparency off paints the index in its colour",
         {FrameSpec{.Index = kRed, .Width = 2, .Height = 1},
          FrameSpec{.Index = kGreen, .Transparent = kGreen, .Width = 4, .Height = 1}},
         false,
         false,
         "RR.. GGGG"},
        {"an index past the table's end shows black",
         {FrameSpec{.Index = 200, .Width = 1, .Height = 1}},
         false,
         true,
         "K..."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage document;
        BuildAnimation(document, c.Frames, std::nullopt, 0, 4, 1);
        // The same letters are expected in both orders, so a compositor that swapped red and blue
        // in one of them would fail here.
        for (const TPixelOrder order : {TPixelOrder::RGBA, TPixelOrder::BGRA}) {
            // A new compositor for each order starts from the empty screen, with nothing left of
            // the previous pass.
            TFrameCompositor compositor(document, order);
            // Background and transparency are set before the first Compose, so they hold for every
            // picture of the pass.
            if (c.Background)
                compositor.SetBackground(TFrameCompositor::DocumentBackground(document));
            compositor.SetTransparency(c.Transparency);
            ASSERT_EQ(compositor.FrameCount(), static_cast<std::int32_t>(c.Frames.size()));
            std::string after;
            for (std::int32_t i = 0; i < compositor.FrameCount(); ++i)
                after += (i > 0 ? " " : "") + Letters(compositor.Compose(i));
            EXPECT_EQ(after, c.After);
        }
    }
}

// Six frames with every disposal, on a 4 x 4 screen.
void BuildMixedAnimation(TGIFImage& Document) {
    // The first frame gives no bounds and covers the whole screen in red. The fourth is wholly
    // transparent, so its picture shows just what the third frame's disposal left behind.
    BuildAnimation(
        Document,
        {FrameSpec{.Index = kRed},
         FrameSpec{.Disposal = gif::fdRestorePrevious, .Index = kGreen, .Left = 1, .Top = 1, .Width = 2, .Height = 2},
         FrameSpec{.Disposal = gif::fdRestoreBackground, .Index = kBlue, .Left = 2, .Top = 0, .Width = 2, .Height = 3},
         FrameSpec{.Index = kGreen, .Transparent = kGreen, .Width = 4, .Height = 4},
         FrameSpec{.Disposal = gif::fdRestorePrevious, .Index = 4, .Left = 0, .Top = 3, .Width = 4, .Height = 1},
         FrameSpec{.Index = kBlue, .Left = 0, .Top = 0, .Width = 1, .Height = 1}});
}

TEST(TFrameCompositor, AnyFrameInAnyOrderComposingOnlyTheFramesBetween) {
    TGIFImage document;
    BuildMixedAnimation(document);
    // Each picture composed from the start on a fresh compositor.
    std::vector<std::string> fresh;
    // The letters are taken within the one expression, while the temporary compositor still
    // exists.
    for (std::int32_t i = 0; i < 6; ++i)
        fresh.push_back(Letters(TFrameCompositor(document).Compose(i)));
    // The green square of frame 1 is gone again, and blue covers the right half of the top three
    // rows.
    EXPECT_EQ(fresh[2], "RRBBRRBBRRBBRRRR");
    // Frame 2's area has been cleared, not put back to red, and frame 3 adds nothing visible over
    // it.
    EXPECT_EQ(fresh[3], "RR..RR..RR..RRRR");

    TFrameCompositor compositor(document);
    struct TStep {
        std::int32_t Frame;
        std::int64_t Drawn;  // frames drawn since construction
    };
    // Forward from the last picture; the same frame again draws nothing;
    // only going back starts over.
    for (const TStep step : {TStep{3, 4}, TStep{4, 5}, TStep{4, 5}, TStep{5, 6}, TStep{1, 8}, TStep{5, 12}}) {
        SCOPED_TRACE("frame " + std::to_string(step.Frame));
        EXPECT_EQ(Letters(compositor.Compose(step.Frame)), fresh[static_cast<std::size_t>(step.Frame)]);
        EXPECT_EQ(compositor.FramesDrawn(), step.Drawn);
    }
    // With six frames, 6 is the first index past the end.
    EXPECT_THROW(compositor.Compose(6), gif::GIFException);
    EXPECT_THROW(compositor.Compose(-1), gif::GIFException);
}

TEST(TFrameCompositor, EmptyFramesAreSkippedAndTheFirstEndsThePass) {
    auto document = std::make_unique<TGIFImage>();
    BuildAnimation(*document,
                   {FrameSpec{.Index = kRed, .Width = 1, .Height = 1}, FrameSpec{.Empty = true},
                    FrameSpec{.Index = kGreen, .Left = 1, .Width = 1, .Height = 1}},
                   std::nullopt, 0, 2, 1);
    TFrameCompositor compositor(*document);
    // The empty frame isn't counted, so index 1 is the green frame, the third in the list.
    EXPECT_EQ(compositor.FrameCount(), 2);
    // The pass stops at the empty frame, after one picture, yet Compose still reaches the frame
    // behind it.
    EXPECT_EQ(compositor.PassLength(), 1);
    EXPECT_EQ(Letters(compositor.Compose(1)), "RG");
    // The reader takes the document over and leaves the pointer null, so the compositor's checks
    // come first.
    gif::TAnimationReader reader(std::move(document));
    EXPECT_EQ(reader.FrameCount(), 2);
    // Composing all frames follows the pass length, not the frame count: one picture out of two
    // frames.
    EXPECT_EQ(reader.ComposeAllFrames().size(), 1U);
}

// Threads composing one loaded document at once, each with its own
// compositor, make the pictures one thread makes alone.
TEST(TFrameCompositor, ThreadsComposeOneDocumentAtOnce) {
    TGIFImage document;
    BuildMixedAnimation(document);
    std::vector<std::string> alone;
    // The expected pictures are finished before any thread starts; from then on the threads only
    // read them.
    TFrameCompositor reference(document);
    for (std::int32_t i = 0; i < reference.FrameCount(); ++i)
        alone.push_back(Letters(reference.Compose(i)));
    constexpr int kThreads = 4;
    std::atomic<int> agreeing{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&document, &alone, &agreeing, t] {
            TFrameCompositor compositor(document);
            bool same = true;
            // Different orders, going back now and then.
            for (int step = 0; step < 200; ++step) {
                // With six frames, thread 0 goes 0, 1, 2 and so on, thread 1 goes 1, 3, 5, thread
                // 2 goes 2, 5 and thread 3 goes 3, 1, 5, each over and over, so all of them go
                // back regularly.
                const std::int32_t frame = (step * (t + 1) + t) % compositor.FrameCount();
                // After a first mismatch the thread composes no more, and its result stays false.
                same = same && Letters(compositor.Compose(frame)) == alone[static_cast<std::size_t>(frame)];
            }
            // Adds 1 for a thread whose pictures all matched, else 0.
            agreeing += same;
        });
    // Joining comes before the count is read and before the locals the threads hold by reference
    // go away.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(agreeing, kThreads);
}

}  // namespace
