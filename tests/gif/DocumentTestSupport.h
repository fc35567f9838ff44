#pragma once

// Small helpers shared by the document's tests: frames, error checks, and
// collectors of warnings and progress (byte streams: support/ByteStreams.h).

#include <gtest/gtest.h>

#include <cstdint>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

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
std::string GIFErrorOf(F&& Action, const std::source_location Where = std::source_location::current()) {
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

}  // namespace gif_test
