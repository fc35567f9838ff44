// The streaming writer writes the bytes of the whole-document save of the
// same frames, on one thread and several, with either coder, exact or lossy
// (over the picture the frames before leave, through every disposal), with
// and without a global colour table, also when a later frame grows the
// screen or deepens the colour resolution (the header is rewritten in place). A
// frame that cannot be coded, or a write that fails, ends the save with its
// error and leaves the old file; the frames held at once stay bounded by the
// coding threads, never by the frame count.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "DocumentTestSupport.h"
#include "gifkit/gif/AnimationFrames.h"
#include "gifkit/gif/FrameEncodePool.h"
#include "gifkit/gif/GIFExtensions.h"
#include "gifkit/gif/GIFImage.h"
#include "gifkit/gif/GIFStreamWriter.h"
#include "gifkit/gif/base/GIFErrors.h"
#include "gifkit/gif/base/StreamUtils.h"
#include "gifkit/platform/Streams.h"
#include "tools/make-frames/FrameRenderer.h"

namespace {

using gif::TGIFImage;
using gif_test::Bytes;
using gif_test::TThreadCount;

constexpr std::int32_t kThreadCounts[] = {1, 3};

// What the document gives every frame's coder besides the frame itself.
struct TCoderSettings {
    gif::TGIFCompressionKind Kind = gif::ckLZW;
    std::int32_t Lossiness = 0;
};

void ApplyCoderSettings(TGIFImage& Document, const TCoderSettings& Settings) {
    Document.SetCompressionKind(Settings.Kind);
    Document.SetLossiness(Settings.Lossiness);
}

// The source of a document's frames, appended in order: either to a document
// (the whole-document path) or, as new frames of the writer, to a writer.
struct TFrameSource {
    const char* Name;
    // Sets up the screen of Document (its global table) before any frame.
    std::function<void(TGIFImage& Document)> Screen;
    std::int32_t Count;
    // Fills Frame (a new frame of its document) as frame Index.
    std::function<void(gif::TGIFSubImage& Frame, std::int32_t Index)> Fill;
};

Bytes WholeDocumentBytes(const TFrameSource& Source, const TCoderSettings& Coder) {
    TGIFImage document;
    ApplyCoderSettings(document, Coder);
    Source.Screen(document);
    for (std::int32_t i = 0; i < Source.Count; ++i) {
        auto frame = std::make_unique<gif::TGIFSubImage>(&document);
        Source.Fill(*frame, i);
        document.AppendFrame(std::move(frame));
    }
    platform::TMemoryStream stream;
    document.SaveToStream(stream);
    return gif_test::BytesOf(stream);
}

void StreamFrames(const TFrameSource& Source, TGIFImage& Document, platform::TStream& Stream) {
    gif::TGIFStreamWriter writer(Document, Stream);
    for (std::int32_t i = 0; i < Source.Count; ++i) {
        std::unique_ptr<gif::TGIFSubImage> frame = writer.NewFrame();
        Source.Fill(*frame, i);
        writer.Append(std::move(frame));
    }
    writer.Finish();
    EXPECT_EQ(writer.FramesAppended(), Source.Count);
}

Bytes StreamedBytes(const TFrameSource& Source, const TCoderSettings& Coder) {
    TGIFImage document;
    ApplyCoderSettings(document, Coder);
    Source.Screen(document);
    platform::TMemoryStream stream;
    StreamFrames(Source, document, stream);
    return gif_test::BytesOf(stream);
}

// Rendered 8-bit frames imported as Generate does: the first is small and
// of 16 colours, later ones larger and of 256, so that the screen and the
// colour resolution known at the first frame are not the final ones. The
// later ones are too large to be coded in place, so they go to the workers.
constexpr std::int32_t kGrowingWidth = 80;
constexpr std::int32_t kGrowingHeight = 60;
static_assert(kGrowingWidth * kGrowingHeight > gif::kPixelsCodedInPlace);

void FillGrowingFrame(gif::TGIFSubImage& Frame, std::int32_t Index) {
    tools::FrameSettings settings;
    settings.Width = Index == 0 ? 24 : kGrowingWidth + Index;
    settings.Height = Index == 0 ? 16 : kGrowingHeight;
    settings.Colors = Index == 0 ? 16 : 256;
    settings.FrameCount = 8;
    const std::unique_ptr<platform::TBitmap> bitmap = tools::RenderFrame(settings, Index);
    Frame.Assign(bitmap.get());
    gif::AddAnimationBlocks(Frame, Index == 0, {});
}

// Frames copied from a random document whose frames use a global table of
// 256 colours where they have no table of their own.
std::shared_ptr<TGIFImage> RandomSource() {
    auto source = std::make_shared<TGIFImage>();
    gif_test::FillRandomDocument(*source, 5, 12);
    for (std::int32_t c = 0; c < 256; ++c)
        source->GlobalColorTable().AppendColor(static_cast<platform::TColor>(c * 0x010203));
    return source;
}

// Each random frame given a transparent index it uses and, in turn, every
// disposal: the frames before show through, and the picture beneath a frame
// is kept, restored to the background or to what was there before.
void MakeTransparent(gif::TGIFSubImage& Frame, std::int32_t Index) {
    if (Frame.IsEmpty())
        return;
    constexpr gif::TFrameDisposal kDisposals[] = {gif::fdUnspecified, gif::fdKeep, gif::fdRestorePrevious,
                                                  gif::fdRestoreBackground};
    Frame.FrameExtensions().Append(std::make_unique<gif::TGIFGraphicControlExtension>(&Frame));
    gif::TGIFGraphicControlExtension& control = *Frame.ControlExtension();
    control.SetDisposalMethod(kDisposals[Index % 4]);
    control.SetTransparentColorFlag(true);
    control.SetTransparentColorIndex(Frame.PixelData()[0]);
}

const std::vector<TFrameSource>& FrameSources() {
    static const std::shared_ptr<TGIFImage> random = RandomSource();
    static const std::vector<TFrameSource> sources = {
        {"rendered frames growing the screen, no global table, transparent index 255", [](TGIFImage&) {}, 6,
         FillGrowingFrame},
        {"random frames on a global table",
         [](TGIFImage& Document) { Document.ScreenHeader().Assign(&random->ScreenHeader()); },
         random->Frames().ItemCount(),
         [](gif::TGIFSubImage& Frame, std::int32_t Index) { Frame.Assign(random->Frames().FrameAt(Index)); }},
        {"random transparent frames on a global table, every disposal",
         [](TGIFImage& Document) { Document.ScreenHeader().Assign(&random->ScreenHeader()); },
         random->Frames().ItemCount(),
         [](gif::TGIFSubImage& Frame, std::int32_t Index) {
             Frame.Assign(random->Frames().FrameAt(Index));
             MakeTransparent(Frame, Index);
         }},
    };
    return sources;
}

// The sources and the coder settings that reach the coder: either coder
// exact, and the lossy LZW coder over transparent frames, where it may use
// the picture beneath each frame.
struct TSaveCase {
    std::size_t Source;
    const char* Coder;
    TCoderSettings Settings;
};

const TSaveCase kSaveCases[] = {
    // Exact.
    {0, "LZW", {gif::ckLZW, 0}},
    {0, "RLE", {gif::ckRLE, 0}},
    {1, "LZW", {gif::ckLZW, 0}},
    {1, "RLE", {gif::ckRLE, 0}},
    // Lossy, where transparent frames let the coder use what shows through.
    {0, "lossy 30", {gif::ckLZW, 30}},
    {2, "lossy 30", {gif::ckLZW, 30}},
    {2, "lossy 255", {gif::ckLZW, 255}},
};

TEST(StreamWriter, WritesTheBytesOfTheWholeDocumentSave) {
    for (const TSaveCase& row : kSaveCases) {
        const TFrameSource& source = FrameSources()[row.Source];
        SCOPED_TRACE(source.Name);
        SCOPED_TRACE(row.Coder);
        const Bytes whole = WholeDocumentBytes(source, row.Settings);
        ASSERT_GT(whole.size(), 14u);
        // A lossy row codes something otherwise than the exact coder.
        if (row.Settings.Lossiness > 0) {
            EXPECT_FALSE(whole == WholeDocumentBytes(source, {row.Settings.Kind, 0})) << "nothing lossy";
        }
        for (const std::int32_t threads : kThreadCounts) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            const TThreadCount count(threads);
            const Bytes streamed = StreamedBytes(source, row.Settings);
            EXPECT_EQ(streamed.size(), whole.size());
            EXPECT_TRUE(streamed == whole) << "the streams differ";
        }
    }
}

TEST(StreamWriter, WithoutAFrameRaisesAsTheSaveOfAnEmptyDocument) {
    TGIFImage document;
    platform::TMemoryStream stream;
    gif::TGIFStreamWriter writer(document, stream);
    EXPECT_EQ(gif_test::GIFErrorOf([&] { writer.Finish(); }), gif::errors::SBadVersion);
    EXPECT_EQ(stream.Size(), 0);
}

// Passes writes on to Target until Limit bytes have gone, then refuses.
class TFailingStream final : public platform::TStream {
public:
    TFailingStream(platform::TStream& Target, std::int64_t Limit) : FTarget(Target), FLimit(Limit) {}
    std::int32_t Read(void*, std::int32_t) override { return 0; }
    std::int32_t Write(const void* Buffer, std::int32_t Count) override {
        if (FWritten + Count > FLimit)
            return 0;
        FWritten += Count;
        return FTarget.Write(Buffer, Count);
    }
    std::int64_t Seek(std::int64_t Offset, platform::TSeekOrigin Origin) override {
        return FTarget.Seek(Offset, Origin);
    }

private:
    platform::TStream& FTarget;
    std::int64_t FLimit;
    std::int64_t FWritten = 0;
};

class StreamWriterFile : public ::testing::Test {
protected:
    void SetUp() override {
        FFolder = std::filesystem::temp_directory_path() /
                  ("gifkit-stream-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(FFolder);
        std::filesystem::create_directories(FFolder);
        std::ofstream(Path()) << "kept";
    }
    void TearDown() override { std::filesystem::remove_all(FFolder); }

    std::string Path() const { return (FFolder / "out.gif").string(); }
    // The old file is there as it was, and nothing beside it.
    void ExpectOldFileAlone() const {
        std::ifstream in(Path());
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(text, "kept");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FFolder), {}), 1);
    }

private:
    std::filesystem::path FFolder;
};

TEST_F(StreamWriterFile, AFrameThatCannotBeCodedLeavesTheOldFile) {
    const std::shared_ptr<TGIFImage> random = RandomSource();
    // A frame past the first few, with a table of its own that is not
    // full, gets a pixel beyond that table.
    std::int32_t at = 4;
    while (at < random->Frames().ItemCount() && (random->Frames().FrameAt(at)->LocalColorTable().EntryCount() == 0 ||
                                                 random->Frames().FrameAt(at)->LocalColorTable().EntryCount() == 256))
        ++at;
    ASSERT_LT(at, random->Frames().ItemCount());
    gif::TGIFSubImage& bad = *random->Frames().FrameAt(at);
    bad.PixelData()[bad.PixelDataSize() / 2] = static_cast<std::uint8_t>(bad.LocalColorTable().EntryCount());
    const TFrameSource source{
        "a bad frame", [&](TGIFImage& Document) { Document.ScreenHeader().Assign(&random->ScreenHeader()); },
        random->Frames().ItemCount(),
        [&](gif::TGIFSubImage& Frame, std::int32_t Index) { Frame.Assign(random->Frames().FrameAt(Index)); }};
    for (const std::int32_t threads : kThreadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const TThreadCount count(threads);
        TGIFImage document;
        source.Screen(document);
        EXPECT_EQ(gif_test::GIFErrorOf([&] {
                      platform::WriteFileSafely(
                          Path(), [&](platform::TStream& Stream) { StreamFrames(source, document, Stream); });
                  }),
                  gif::errors::SColorNotInTable);
        ExpectOldFileAlone();
    }
}

TEST_F(StreamWriterFile, AWriteThatFailsLeavesTheOldFile) {
    // The random frames: more bytes than the writer's buffer, so that the
    // failing write comes while frames are still appended.
    const TFrameSource& source = FrameSources()[1];
    for (const std::int32_t threads : kThreadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const TThreadCount count(threads);
        TGIFImage document;
        source.Screen(document);
        bool raised = false;
        try {
            platform::WriteFileSafely(Path(), [&](platform::TStream& Stream) {
                // The first bytes go; a later write fails.
                TFailingStream failing(Stream, 1000);
                StreamFrames(source, document, failing);
            });
        } catch (const platform::EWriteError&) {
            raised = true;
        }
        EXPECT_TRUE(raised);
        ExpectOldFileAlone();
    }
}

// A stream that cannot seek, as a pipe: every Seek answers -1.
class TPipeStream final : public platform::TMemoryStream {
public:
    std::int64_t Seek(std::int64_t, platform::TSeekOrigin) override { return -1; }
};

// The header cannot be rewritten on a pipe: a screen fixed from the first
// frame streams as on a file, but for the header's version and packed
// fields, GIF89a and 8-bit colour from the start; a screen that grows later
// is refused.
TEST(StreamWriter, OnAPipeTakesAFixedScreenAndRefusesOneThatGrows) {
    const TFrameSource& random = FrameSources()[1];
    const TFrameSource& growing = FrameSources()[0];
    for (const std::int32_t threads : kThreadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const TThreadCount count(threads);
        {
            TGIFImage document;
            random.Screen(document);
            TPipeStream pipe;
            StreamFrames(random, document, pipe);
            platform::TMemoryStream file;
            TGIFImage again;
            random.Screen(again);
            StreamFrames(random, again, file);
            Bytes piped = gif_test::BytesOf(pipe);
            ASSERT_GT(piped.size(), 13u);
            EXPECT_EQ(std::string(piped.begin(), piped.begin() + 6), "GIF89a");
            EXPECT_EQ(piped[10] & 0x70, 0x70) << "packed fields: a colour resolution of 8 bits";
            // Otherwise the file's bytes.
            const Bytes filed = gif_test::BytesOf(file);
            ASSERT_EQ(piped.size(), filed.size());
            for (const std::size_t at : {3, 4, 5, 10})
                piped[at] = filed[at];
            EXPECT_TRUE(piped == filed);
        }
        TGIFImage document;
        TPipeStream pipe;
        EXPECT_EQ(gif_test::GIFErrorOf([&] { StreamFrames(growing, document, pipe); }),
                  gif::errors::SScreenChangedUnseekable);
    }
}

// On a pipe the header cannot be rewritten once the frames have gone: with
// the screen sized for every frame first, frames whose tables deepen after
// the first (16 colours, then 256) stream as on a file, the header saying
// 8-bit colour from the start.
TEST(StreamWriter, OnAPipeTakesFramesThatDeepenOnAScreenSizedFirst) {
    const TFrameSource& growing = FrameSources()[0];
    for (const std::int32_t threads : kThreadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const TThreadCount count(threads);
        const auto sized = [&growing](TGIFImage& Document) {
            growing.Screen(Document);
            Document.SetWidth(kGrowingWidth + growing.Count - 1);
            Document.SetHeight(kGrowingHeight);
        };
        TGIFImage document;
        sized(document);
        TPipeStream pipe;
        StreamFrames(growing, document, pipe);
        TGIFImage again;
        sized(again);
        platform::TMemoryStream file;
        StreamFrames(growing, again, file);
        EXPECT_TRUE(gif_test::BytesOf(pipe) == gif_test::BytesOf(file));
        ASSERT_GT(pipe.Size(), 10);
        EXPECT_EQ(gif_test::BytesOf(pipe)[10] & 0x77, 0x77)
            << "packed fields: resolution and size bits of 8-bit colour";
    }
}

// Counts the writes that reach it.
class TCountingStream final : public platform::TMemoryStream {
public:
    std::int32_t Write(const void* Buffer, std::int32_t Count) override {
        ++Writes;
        return platform::TMemoryStream::Write(Buffer, Count);
    }
    std::int32_t Writes = 0;
};

TEST(StreamWriter, HoldsOnlyTheFramesInFlightAndWritesInLargePieces) {
    constexpr std::int32_t kFrames = 1000;
    // Large enough that every frame goes to a worker rather than being coded in place.
    constexpr std::int32_t kSide = 72;
    static_assert(std::int64_t{kSide} * kSide > gif::kPixelsCodedInPlace);
    tools::FrameSettings settings;
    settings.Width = kSide;
    settings.Height = kSide;
    settings.FrameCount = kFrames;
    for (const std::int32_t threads : {1, 4}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const TThreadCount count(threads);
        const std::int32_t inFlight = threads == 1 ? 1 : threads * gif::kJobsAheadPerWorker;
        TGIFImage document;
        TCountingStream stream;
        gif::TGIFStreamWriter writer(document, stream);
        std::int64_t mostHeld = 0;
        for (std::int32_t i = 0; i < kFrames; ++i) {
            const std::unique_ptr<platform::TBitmap> bitmap = tools::RenderFrame(settings, i % 50);
            std::unique_ptr<gif::TGIFSubImage> frame = writer.NewFrame();
            frame->Assign(bitmap.get());
            gif::AddAnimationBlocks(*frame, i == 0, {});
            writer.Append(std::move(frame));
            mostHeld = std::max(mostHeld, document.HeldPixels());
        }
        writer.Finish();
        EXPECT_LE(writer.PeakFramesHeld(), inFlight);
        // The pixels of the frames in flight, never of the thousand.
        EXPECT_LE(mostHeld, std::int64_t{inFlight} * kSide * kSide);
        EXPECT_EQ(document.HeldPixels(), 0);
        EXPECT_EQ(document.Frames().ItemCount(), 0);
        // Sub-blocks of 255 bytes, gathered into the writer's buffer.
        EXPECT_LE(stream.Writes, stream.Size() / gif::kWriteBufferSize + 2) << stream.Size() << " bytes";
    }
}

}  // namespace
