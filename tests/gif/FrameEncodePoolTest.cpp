// Saving with the frames' image data coded on worker threads writes the
// bytes of the save that codes one frame after the other: on the sample
// frames and on random documents, with either coder, with progress on the
// caller's thread in frame order, and with an error in one frame's coding
// cutting the stream where the one-thread save cuts it.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DocumentTestSupport.h"
#include "gifkit/gif/AnimationFrames.h"
#include "gifkit/gif/FrameEncodePool.h"
#include "gifkit/gif/GIFImage.h"
#include "gifkit/gif/GIFStreamWriter.h"
#include "gifkit/gif/GIFSubImage.h"
#include "gifkit/gif/base/GIFErrors.h"
#include "gifkit/platform/SysUtils.h"

namespace {

using gif::TGIFImage;
using gif_test::Bytes;
using gif_test::FillRandomDocument;
using gif_test::TThreadCount;

const std::string kSampleFrames = GIF_SAMPLE_FRAMES;

// The document's stream as saved on Threads threads; Error gets the message
// of a GIFException that stopped it (the bytes written until then stay).
Bytes SavedOn(std::int32_t Threads, TGIFImage& Document, std::string* Error = nullptr) {
    const TThreadCount threads(Threads);
    platform::TMemoryStream stream;
    try {
        Document.SaveToStream(stream);
    } catch (const gif::GIFException& e) {
        if (!Error)
            throw;
        *Error = e.what();
    }
    return gif_test::BytesOf(stream);
}

constexpr std::int32_t kThreadCounts[] = {2, 3, 8};

void ExpectSameBytesOnEveryThreadCount(TGIFImage& Document) {
    const Bytes one = SavedOn(1, Document);
    ASSERT_GT(one.size(), 14u);
    for (const std::int32_t threads : kThreadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const Bytes many = SavedOn(threads, Document);
        ASSERT_EQ(many.size(), one.size());
        EXPECT_TRUE(many == one) << "the streams differ";
    }
}

TEST(FrameEncodePool, SampleFramesSaveToTheSameBytesOnAnyThreadCount) {
    if (!std::filesystem::is_directory(kSampleFrames))
        GTEST_SKIP() << "the sample frames are not in " << kSampleFrames
                     << ": build the sample-frames target, which renders them there";
    TGIFImage document;
    for (int i = 0; i < 40; ++i) {
        platform::TBitmap bitmap;
        bitmap.LoadFromFile(kSampleFrames + "/" + platform::Format("%.6d", i) + ".bmp");
        gif::AppendAnimationFrame(document, &bitmap, {});
    }
    for (const gif::TGIFCompressionKind kind : {gif::ckLZW, gif::ckRLE}) {
        SCOPED_TRACE(kind == gif::ckRLE ? "RLE" : "LZW");
        document.SetCompressionKind(kind);
        ExpectSameBytesOnEveryThreadCount(document);
    }
    // The lossy coder's colour tables are per thread: the bytes must not
    // depend on which frames a thread coded before.
    document.SetCompressionKind(gif::ckLZW);
    document.SetLossiness(40);
    ExpectSameBytesOnEveryThreadCount(document);
}

TEST(FrameEncodePool, RandomDocumentsSaveToTheSameBytesOnAnyThreadCount) {
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TGIFImage document;
        FillRandomDocument(document, seed, 25);
        for (const gif::TGIFCompressionKind kind : {gif::ckLZW, gif::ckRLE}) {
            SCOPED_TRACE(kind == gif::ckRLE ? "RLE" : "LZW");
            document.SetCompressionKind(kind);
            ExpectSameBytesOnEveryThreadCount(document);
        }
        for (const std::int32_t lossiness : {25, 80}) {
            SCOPED_TRACE("lossy " + std::to_string(lossiness));
            document.SetCompressionKind(gif::ckLZW);
            document.SetLossiness(lossiness);
            ExpectSameBytesOnEveryThreadCount(document);
        }
    }
}

TEST(FrameEncodePool, ProgressReachesTheCallersThreadInFrameOrder) {
    TGIFImage document;
    FillRandomDocument(document, 7, 12);
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<int> percents;
    bool elsewhere = false;
    document.OnProgress = [&](platform::TObject*, platform::TProgressStage Stage, std::uint8_t Percent, bool,
                              const platform::TRect&, const std::string&) {
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
        if (Stage == platform::psRunning)
            percents.push_back(Percent);
    };
    SavedOn(4, document);
    EXPECT_FALSE(elsewhere);
    std::vector<int> expected;
    for (int i = 1; i <= 12; ++i)
        expected.push_back((i * 100 + 6) / 12);
    EXPECT_EQ(percents, expected);
}

TEST(FrameEncodePool, AnErrorInOneFrameCutsTheStreamWhereTheOneThreadSaveDoes) {
    TGIFImage document;
    FillRandomDocument(document, 11, 16);
    // Frame 9 gets a pixel beyond its table, halfway through.
    gif::TGIFSubImage& bad = *document.Frames().FrameAt(9);
    ASSERT_GT(bad.LocalColorTable().EntryCount(), 0);
    ASSERT_LT(bad.LocalColorTable().EntryCount(), 256);
    bad.PixelData()[bad.PixelDataSize() / 2] = static_cast<std::uint8_t>(bad.LocalColorTable().EntryCount());
    std::string oneError;
    const Bytes one = SavedOn(1, document, &oneError);
    EXPECT_EQ(oneError, gif::errors::SColorNotInTable);
    for (const std::int32_t threads : kThreadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::string error;
        const Bytes many = SavedOn(threads, document, &error);
        EXPECT_EQ(error, gif::errors::SColorNotInTable);
        EXPECT_TRUE(many == one) << many.size() << " bytes written, " << one.size() << " on one thread";
    }
}

// Gives Frame (of a document with a global table of two entries) one pixel
// of colour Index % 2, with a graphic control block.
void FillOnePixel(gif::TGIFSubImage& Frame, std::int32_t Index) {
    Frame.SetFrameBounds(0, 0, 1, 1);
    Frame.AllocatePixels();
    Frame.PixelData()[0] = static_cast<std::uint8_t>(Index % 2);
    gif::AddAnimationBlocks(Frame, Index == 0, {});
}

// Handing a frame to a worker and back costs more than coding a small one:
// a thousand frames of 1 x 1 go to the workers a few dozen kilopixels at a
// time when the document is saved, and not at all through the streaming
// writer, in the bytes of the one-thread save.
TEST(FrameEncodePool, SmallFramesGoToTheWorkersTogetherOrNotAtAll) {
    constexpr std::int32_t kFrames = 1000;
    TGIFImage document;
    document.GlobalColorTable().AppendColor(0x000000);
    document.GlobalColorTable().AppendColor(0xFFFFFF);
    for (std::int32_t i = 0; i < kFrames; ++i)
        FillOnePixel(gif_test::AddFrame(document), i);
    const Bytes one = SavedOn(1, document);
    struct Case {
        const char* Name;
        std::function<Bytes()> Save;
    };
    const Case cases[] = {
        {"the document's save", [&document] { return SavedOn(2, document); }},
        {"the streaming writer",
         [] {
             const TThreadCount threads(2);
             TGIFImage streamed;
             streamed.GlobalColorTable().AppendColor(0x000000);
             streamed.GlobalColorTable().AppendColor(0xFFFFFF);
             platform::TMemoryStream stream;
             gif::TGIFStreamWriter writer(streamed, stream);
             for (std::int32_t i = 0; i < kFrames; ++i) {
                 std::unique_ptr<gif::TGIFSubImage> frame = writer.NewFrame();
                 FillOnePixel(*frame, i);
                 writer.Append(std::move(frame));
             }
             writer.Finish();
             return gif_test::BytesOf(stream);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::uint64_t before = gif::WorkerJobCount();
        const Bytes many = c.Save();
        EXPECT_LE(gif::WorkerJobCount() - before, std::uint64_t{4});
        EXPECT_TRUE(many == one) << many.size() << " bytes written, " << one.size() << " on one thread";
    }
}

}  // namespace
