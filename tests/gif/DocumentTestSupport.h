#pragma once

// Small helpers shared by the document's tests: frames, error checks, and
// collectors of warnings and progress (byte streams: support/ByteStreams.h).

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "gifkit/gif/FrameEncodePool.h"
#include "gifkit/gif/GIFImage.h"
#include "support/ByteStreams.h"
#include "support/ErrorOf.h"

namespace gif_test {

// Appends a new, empty frame to the document and answers it.
inline gif::TGIFSubImage& AddFrame(gif::TGIFImage& Document) {
    auto frame = std::make_unique<gif::TGIFSubImage>(&Document);
    gif::TGIFSubImage& result = *frame;
    Document.AppendFrame(std::move(frame));
    return result;
}

// The message of the GIFException Action raised (see ErrorOf).
template <class F>
std::string GIFErrorOf(F&& Action, const test_support::CallSite Where = {}) {
    return test_support::ErrorOf<gif::GIFException>(std::forward<F>(Action), Where);
}

struct Warning {
    platform::TObject* Sender;
    std::uint8_t Severity;
    std::string Message;
};

// Collects every warning the document passes to OnFormatWarning into Log.
inline void CollectWarnings(gif::TGIFImage& Document, std::vector<Warning>& Log) {
    Document.OnFormatWarning = [&Log](platform::TObject* Sender, std::uint8_t Severity, const std::string& Message) {
        Log.push_back({Sender, Severity, Message});
    };
}

// The same, with the messages at hand.
struct WarningLog {
    std::vector<Warning> Entries;

    void Attach(gif::TGIFImage& Document) { CollectWarnings(Document, Entries); }
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (const Warning& e : Entries)
            out.push_back(e.Message);
        return out;
    }
};

// Records progress reports.
struct ProgressLog {
    struct Entry {
        platform::TObject* Sender;
        platform::TProgressStage Stage;
        int Percent;
        bool RedrawNow;
        std::string Message;
    };
    std::vector<Entry> Entries;

    void Attach(gif::TGIFImage& Document) {
        Document.OnProgress = [this](platform::TObject* Sender, platform::TProgressStage Stage, std::uint8_t Percent,
                                     bool RedrawNow, const platform::TRect& R, const std::string& Message) {
            EXPECT_TRUE(R.Left == 0 && R.Top == 0 && R.Right == 0 && R.Bottom == 0);
            Entries.push_back({Sender, Stage, Percent, RedrawNow, Message});
        };
    }
};

// Sets the save's thread count for a scope.
class TThreadCount {
public:
    explicit TThreadCount(std::int32_t Count) : FBefore(gif::FrameEncodeThreads()) {
        gif::SetFrameEncodeThreads(Count);
    }
    ~TThreadCount() { gif::SetFrameEncodeThreads(FBefore); }
    TThreadCount(const TThreadCount&) = delete;
    TThreadCount& operator=(const TThreadCount&) = delete;

private:
    std::int32_t FBefore;
};

// Frames of random sizes, bit depths (a local table of 2 to 256 colours, or
// none, when the document's depth applies), interlacing and pixels: noise,
// flat areas and runs; one frame has no area at all.
inline void FillRandomDocument(gif::TGIFImage& Document, std::uint32_t Seed, std::int32_t FrameCount) {
    std::mt19937 random(Seed);
    const auto below = [&random](std::int32_t N) {
        return std::uniform_int_distribution<std::int32_t>(0, N - 1)(random);
    };
    for (std::int32_t i = 0; i < FrameCount; ++i) {
        gif::TGIFSubImage& frame = AddFrame(Document);
        if (i == FrameCount / 2)
            continue;
        const auto width = static_cast<std::uint16_t>(1 + below(300));
        const auto height = static_cast<std::uint16_t>(1 + below(200));
        frame.SetFrameBounds(static_cast<std::uint16_t>(below(20)), static_cast<std::uint16_t>(below(20)), width,
                             height);
        frame.AllocatePixels();
        const bool local = below(4) != 0;
        const std::int32_t colors = local ? 2 + below(255) : 256;
        if (local)
            for (std::int32_t c = 0; c < colors; ++c)
                frame.LocalColorTable().AppendColor(static_cast<platform::TColor>(random() & 0xFFFFFF));
        frame.SetInterlaced(below(3) == 0);
        std::uint8_t* pixels = frame.PixelData();
        const std::int32_t kind = below(3);
        for (std::int32_t p = 0; p < frame.PixelDataSize(); ++p) {
            if (kind == 0 || p == 0)
                pixels[p] = static_cast<std::uint8_t>(below(colors));
            else if (kind == 1)
                pixels[p] = below(50) == 0 ? static_cast<std::uint8_t>(below(colors)) : pixels[p - 1];
            else
                pixels[p] = static_cast<std::uint8_t>((p / 7 + p % width / 13) % colors);
        }
    }
}

}  // namespace gif_test
