// The pixel limits: what a file declares is refused before it is allocated,
// frame by frame and for the document as a whole, and the pixels a document
// holds are counted exactly.

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <vector>

#include "DocumentTestSupport.h"
#include "gifkit/gif/GIFExtensions.h"
#include "gifkit/gif/GIFImage.h"
#include "gifkit/gif/GIFStreamWriter.h"
#include "gifkit/gif/base/ScopeExit.h"
#include "gifkit/platform/Streams.h"

namespace {

using namespace gif;
using gif_test::AddFrame;
using gif_test::Bytes;
using gif_test::Fill;
using gif_test::GIFErrorOf;

void PutLE16(Bytes& Out, std::uint16_t Value) {
    Out.push_back(static_cast<std::uint8_t>(Value & 0xFF));
    Out.push_back(static_cast<std::uint8_t>(Value >> 8));
}

// A GIF of Count frames of Width x Height on a ScreenWidth x ScreenHeight
// screen, each frame with one pixel of data: only their sizes are large.
Bytes DeclaredFrames(std::uint16_t ScreenWidth, std::uint16_t ScreenHeight, std::uint16_t Width, std::uint16_t Height,
                     int Count) {
    Bytes file = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61};  // "GIF89a"
    PutLE16(file, ScreenWidth);
    PutLE16(file, ScreenHeight);
    file.insert(file.end(), {0x00, 0x00, 0x00});  // no global table, background 0, pixel ratio 0
    for (int i = 0; i < Count; ++i) {
        file.insert(file.end(), {0x2C, 0x00, 0x00, 0x00, 0x00});  // image separator, left 0, top 0
        PutLE16(file, Width);
        PutLE16(file, Height);
        file.push_back(0x00);  // no local table, not interlaced
        // Code size 2; codes clear (4), 0, end (5) in 3 bits each; terminator.
        file.insert(file.end(), {0x02, 0x02, 0x44, 0x01, 0x00});
    }
    file.push_back(0x3B);  // trailer
    return file;
}

struct TLimitCase {
    const char* Name;
    Bytes File;
    std::int64_t MaxPixels;
    std::int64_t MaxDocumentPixels;
    // Empty when the file loads.
    std::string Error;
    std::int32_t FramesHeld;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const TLimitCase& Case, std::ostream* Out) { *Out << Case.Name; }

class PixelLimits : public testing::TestWithParam<TLimitCase> {};

TEST_P(PixelLimits, RefuseWhatAFileDeclaresBeforeAllocatingIt) {
    const TLimitCase& c = GetParam();
    TGIFImage document;
    document.SetMaxPixels(c.MaxPixels);
    document.SetMaxDocumentPixels(c.MaxDocumentPixels);
    platform::TMemoryStream stream;
    Fill(stream, c.File);
    if (c.Error.empty())
        document.LoadFromStream(stream);
    else
        EXPECT_EQ(GIFErrorOf([&] { document.LoadFromStream(stream); }), c.Error);
    ASSERT_EQ(document.Frames().ItemCount(), c.FramesHeld);
    // What the document counts is what its frames hold, nothing of the
    // refused one.
    std::int64_t held = 0;
    for (std::int32_t i = 0; i < document.Frames().ItemCount(); ++i)
        held += document.Frames().FrameAt(i)->PixelDataSize();
    EXPECT_EQ(document.HeldPixels(), held);
}

INSTANTIATE_TEST_SUITE_P(
    Loads, PixelLimits,
    testing::Values(
        // 29 bytes declaring 256,000,000 pixels, past the default 2^27.
        TLimitCase{"FrameBeyondTheDefault", DeclaredFrames(1, 1, 16000, 16000, 1), kDefaultMaxPixels,
                   kDefaultMaxDocumentPixels,
                   "Image of 16000 x 16000 pixels (256000000) exceeds the pixel limit of 134217728", 0},
        // A frame of size 0 takes the screen's size, and meets the same limit.
        TLimitCase{"ZeroSizedFrameOnAHugeScreen", DeclaredFrames(65535, 65535, 0, 0, 1), kDefaultMaxPixels,
                   kDefaultMaxDocumentPixels,
                   "Image of 65535 x 65535 pixels (4294836225) exceeds the pixel limit of 134217728", 0},
        // 200 frames of 8192 x 8192 (2^26 each): the 17th passes 2^30.
        TLimitCase{"ManyFramesBeyondTheDefaultDocumentLimit", DeclaredFrames(8192, 8192, 8192, 8192, 200),
                   kDefaultMaxPixels, kDefaultMaxDocumentPixels,
                   "Frames of 1140850688 pixels in all exceed the document's pixel limit of 1073741824", 16},
        TLimitCase{"FrameOnePixelTooLarge", DeclaredFrames(40, 30, 40, 30, 1), 1199, 0,
                   "Image of 40 x 30 pixels (1200) exceeds the pixel limit of 1199", 0},
        TLimitCase{"FrameAtTheLimit", DeclaredFrames(40, 30, 40, 30, 1), 1200, 1200, "", 1},
        TLimitCase{"ThirdFrameOverTheDocumentLimit", DeclaredFrames(40, 30, 40, 30, 3), 0, 2400,
                   "Frames of 3600 pixels in all exceed the document's pixel limit of 2400", 2},
        TLimitCase{"ThreeFramesAtTheDocumentLimit", DeclaredFrames(40, 30, 40, 30, 3), 1200, 3600, "", 3},
        // 0 is no limit: 144,000,000 pixels, declared only, cost no memory.
        TLimitCase{"NoLimit", DeclaredFrames(12000, 12000, 12000, 12000, 2), 0, 0, "", 2}),
    [](const testing::TestParamInfo<TLimitCase>& Info) { return std::string(Info.param.Name); });

TEST(PixelLimits, DocumentsStartFromTheProcessWideDefaults) {
    EXPECT_EQ(DefaultMaxPixels, 134217728);
    EXPECT_EQ(DefaultMaxDocumentPixels, 1073741824);
    const TScopeExit restore([] {
        DefaultMaxPixels = kDefaultMaxPixels;
        DefaultMaxDocumentPixels = kDefaultMaxDocumentPixels;
    });
    DefaultMaxPixels = 1199;
    DefaultMaxDocumentPixels = 5000;
    TGIFImage document;
    EXPECT_EQ(document.MaxPixels(), 1199);
    EXPECT_EQ(document.MaxDocumentPixels(), 5000);
    platform::TMemoryStream stream;
    Fill(stream, DeclaredFrames(40, 30, 40, 30, 1));
    EXPECT_EQ(GIFErrorOf([&] { document.LoadFromStream(stream); }),
              "Image of 40 x 30 pixels (1200) exceeds the pixel limit of 1199");
    // A negative limit is no limit, as 0 is.
    document.SetMaxPixels(-5);
    EXPECT_EQ(document.MaxPixels(), 0);
}

TEST(PixelLimits, ACopyKeepsTheSourcesLimits) {
    TGIFImage source;
    source.SetMaxPixels(1300);
    source.SetMaxDocumentPixels(0);
    AddFrame(source).SetFrameBounds(0, 0, 40, 30);
    TGIFImage copy;
    copy.Assign(&source);
    EXPECT_EQ(copy.MaxPixels(), 1300);
    EXPECT_EQ(copy.MaxDocumentPixels(), 0);
    EXPECT_EQ(copy.HeldPixels(), 1200);
}

TEST(PixelLimits, ResizingAFrameMeetsTheLimitsAndLeavesNoPixels) {
    TGIFImage document;
    document.SetMaxPixels(100);
    document.SetMaxDocumentPixels(150);
    TGIFSubImage& first = AddFrame(document);
    first.SetFrameBounds(0, 0, 10, 10);
    TGIFSubImage& second = AddFrame(document);
    EXPECT_EQ(GIFErrorOf([&] { second.SetFrameBounds(0, 0, 11, 10); }),
              "Image of 11 x 10 pixels (110) exceeds the pixel limit of 100");
    EXPECT_EQ(second.PixelData(), nullptr);
    EXPECT_EQ(GIFErrorOf([&] { second.SetFrameBounds(0, 0, 10, 6); }),
              "Frames of 160 pixels in all exceed the document's pixel limit of 150");
    EXPECT_EQ(second.PixelData(), nullptr);
    EXPECT_EQ(document.HeldPixels(), 100);
    second.SetFrameBounds(0, 0, 10, 5);
    EXPECT_EQ(document.HeldPixels(), 150);
}

TEST(PixelLimits, HeldPixelsFollowEveryBufferMadeAndFreed) {
    TGIFImage document;
    EXPECT_EQ(document.HeldPixels(), 0);
    TGIFSubImage& first = AddFrame(document);
    first.SetFrameBounds(0, 0, 10, 10);
    AddFrame(document).SetFrameBounds(0, 0, 20, 5);
    EXPECT_EQ(document.HeldPixels(), 200);
    first.SetFrameBounds(0, 0, 4, 4);
    EXPECT_EQ(document.HeldPixels(), 116);
    document.Frames().FreeAt(1);
    EXPECT_EQ(document.HeldPixels(), 16);
    // A frame never listed counts while it lives.
    {
        TGIFSubImage loose(&document);
        loose.SetFrameBounds(0, 0, 3, 3);
        EXPECT_EQ(document.HeldPixels(), 25);
    }
    EXPECT_EQ(document.HeldPixels(), 16);
    document.EmptyDocument();
    EXPECT_EQ(document.HeldPixels(), 0);
}

TEST(PixelLimits, BeyondThePlatformsLargestBitmapWithoutALimitIsOutOfMemoryWithTheSize) {
    TGIFImage document;
    document.SetMaxPixels(0);
    TGIFSubImage& frame = AddFrame(document);
    EXPECT_EQ(test_support::ErrorOf<platform::EOutOfMemory>([&] { frame.SetFrameBounds(0, 0, 65535, 65535); }),
              "Out of memory for a frame of 65535 x 65535 pixels");
    EXPECT_EQ(document.HeldPixels(), 0);
}

TEST(PixelLimits, AFrameWithoutADocumentMeetsTheProcessWideLimit) {
    TGIFSubImage frame(nullptr);
    EXPECT_EQ(GIFErrorOf([&] { frame.SetFrameBounds(0, 0, 16000, 16000); }),
              "Image of 16000 x 16000 pixels (256000000) exceeds the pixel limit of 134217728");
}

// A lossy save composes the picture beneath its transparent frames: only
// over the box the frames cover, which must meet the document's limit
// before a picture is taken from it, so that a small frame on a huge screen
// costs little. Both save paths, the document's and the streaming
// writer's, agree.
struct TLossyCase {
    const char* Name;
    std::int64_t MaxPixels;
    // Left, top, width, height of each transparent frame, in order.
    std::vector<std::array<std::uint16_t, 4>> Frames;
    // Empty when the save succeeds.
    std::string Error;
};

void FillLossyFrame(TGIFSubImage& Frame, const std::array<std::uint16_t, 4>& Bounds) {
    Frame.SetFrameBounds(Bounds[0], Bounds[1], Bounds[2], Bounds[3]);
    for (std::int64_t i = 0; i < std::int64_t{Bounds[2]} * Bounds[3]; ++i)
        Frame.PixelData()[i] = static_cast<std::uint8_t>(i % 3);
    Frame.FrameExtensions().Append(std::make_unique<TGIFGraphicControlExtension>(&Frame));
    Frame.ControlExtension()->SetTransparentColorFlag(true);
    Frame.ControlExtension()->SetTransparentColorIndex(0);
}

void PrepareLossyDocument(TGIFImage& Document, const TLossyCase& Case) {
    Document.SetMaxPixels(Case.MaxPixels);
    Document.SetLossiness(3);
    for (const platform::TColor color : {0x000000, 0x102030, 0x112131})
        Document.GlobalColorTable().AppendColor(static_cast<platform::TColor>(color));
}

TEST(PixelLimits, ALossySaveComposesOnlyTheBoxTheFramesCover) {
    const TLossyCase cases[] = {
        {"two pixels at opposite corners span the screen",
         9999,
         {{0, 0, 1, 1}, {99, 99, 1, 1}, {50, 50, 1, 1}},
         "Image of 100 x 100 pixels (10000) exceeds the pixel limit of 9999"},
        {"a box growing to the left and up past the limit",
         200,
         {{50, 50, 10, 10}, {45, 40, 10, 10}, {50, 50, 1, 1}},
         "Image of 15 x 20 pixels (300) exceeds the pixel limit of 200"},
        {"overlapping frames on a screen far past the limit",
         99,
         {{40, 40, 5, 5}, {42, 42, 5, 5}, {5000, 9000, 1, 1}, {40, 40, 2, 2}},
         "Image of 4961 x 8961 pixels (44455521) exceeds the pixel limit of 99"},
        {"a box past the limit that no transparent frame follows", 9999, {{0, 0, 1, 1}, {99, 99, 1, 1}}, ""},
        {"small frames within the limit", 100, {{3000, 3000, 5, 5}, {3002, 3003, 6, 5}, {3000, 3000, 1, 1}}, ""},
    };
    for (const TLossyCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage whole;
        PrepareLossyDocument(whole, c);
        // A screen far larger than the limit: none of it is composed.
        whole.SetWidth(20000);
        whole.SetHeight(20000);
        for (const auto& bounds : c.Frames)
            FillLossyFrame(AddFrame(whole), bounds);
        platform::TMemoryStream wholeBytes;
        const auto saveWhole = [&] { whole.SaveToStream(wholeBytes); };
        if (c.Error.empty())
            EXPECT_NO_THROW(saveWhole());
        else
            EXPECT_EQ(GIFErrorOf(saveWhole), c.Error);

        TGIFImage streamed;
        PrepareLossyDocument(streamed, c);
        streamed.SetWidth(20000);
        streamed.SetHeight(20000);
        platform::TMemoryStream streamedBytes;
        const auto saveStreamed = [&] {
            TGIFStreamWriter writer(streamed, streamedBytes);
            for (const auto& bounds : c.Frames) {
                std::unique_ptr<TGIFSubImage> frame = writer.NewFrame();
                FillLossyFrame(*frame, bounds);
                writer.Append(std::move(frame));
            }
            writer.Finish();
        };
        if (c.Error.empty())
            EXPECT_NO_THROW(saveStreamed());
        else
            EXPECT_EQ(GIFErrorOf(saveStreamed), c.Error);
        if (c.Error.empty()) {
            EXPECT_GT(wholeBytes.Size(), 14);
            EXPECT_TRUE(gif_test::BytesOf(wholeBytes) == gif_test::BytesOf(streamedBytes));
        }
    }
}

TEST(PixelLimits, TheLossyComposerHoldsOnlyTheBoxOfItsFrames) {
    TGIFImage document;
    document.GlobalColorTable().AppendColor(0);
    TGIFSubImage& frame = AddFrame(document);
    FillLossyFrame(frame, {65000, 65000, 3, 2});
    TBeneathComposer composer(65535, 65535, 0);
    composer.Compose(frame);
    EXPECT_EQ(composer.HeldPixels(), 6);
}

}  // namespace
