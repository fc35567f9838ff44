#pragma once

// Helpers for the painter and drawing tests: a clock that records every wait
// (and can hold a wait until the painter is woken), animated documents of
// solid-colour frames, an event log, and servicing the main-thread queue
// until a document's painters are gone.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gifkit/gif/GIFImage.h"
#include "gifkit/gif/render/GIFPainter.h"
#include "gifkit/platform/SyncObjs.h"

namespace render_test {

// Time moves only by waiting: every sleep and timed wait advances it at
// once by its full length and is recorded. With Hold set, a timed wait
// blocks for real until its event is signalled, as a long wait that a stop
// cuts short.
class RecordingClock : public platform::TManualClock {
public:
    void Sleep(std::uint32_t Milliseconds) override {
        if (Milliseconds > 0)
            Record(Milliseconds);
        TManualClock::Sleep(Milliseconds);
    }
    std::uint32_t Wait(platform::TEventObject& Event, std::uint32_t Milliseconds) override {
        Record(Milliseconds);
        if (Hold && Milliseconds != platform::INFINITE && !Event.TryWait()) {
            Holding = true;
            Event.Wait(platform::INFINITE);
            Holding = false;
            return platform::WAIT_OBJECT_0;
        }
        return TManualClock::Wait(Event, Milliseconds);
    }
    std::vector<std::uint32_t> Waits() const {
        std::lock_guard lock(FMutex);
        return FWaits;
    }

    std::atomic<bool> Hold{false};
    std::atomic<bool> Holding{false};

private:
    void Record(std::uint32_t Milliseconds) {
        std::lock_guard lock(FMutex);
        FWaits.push_back(Milliseconds);
    }
    mutable std::mutex FMutex;
    std::vector<std::uint32_t> FWaits;
};

// One frame of a test animation: a solid block of colour index Index over
// the frame's rectangle.
struct FrameSpec {
    std::uint16_t Delay = 0;
    gif::TFrameDisposal Disposal = gif::fdKeep;
    std::uint8_t Index = 1;
    int Transparent = -1;
    std::uint16_t Left = 0, Top = 0, Width = 4, Height = 4;
    bool WithControl = true;
    bool Empty = false;
};

// The colours of every test animation's global table: black, red, green,
// blue, white.
inline const std::vector<platform::COLORREF>& TestColors() {
    static const std::vector<platform::COLORREF> colors{platform::RGB(0, 0, 0), platform::RGB(255, 0, 0),
                                                        platform::RGB(0, 255, 0), platform::RGB(0, 0, 255),
                                                        platform::RGB(255, 255, 255)};
    return colors;
}

// Fills Document with Frames on a Width x Height screen; LoopCount adds a
// looping block to frame LoopFrame.
inline void BuildAnimation(gif::TGIFImage& Document, const std::vector<FrameSpec>& Frames,
                           std::optional<std::uint16_t> LoopCount = std::nullopt, std::int32_t LoopFrame = 0,
                           std::uint16_t Width = 4, std::uint16_t Height = 4) {
    Document.SetWidth(Width);
    Document.SetHeight(Height);
    for (platform::COLORREF color : TestColors())
        Document.GlobalColorTable().AppendColor(color);
    for (std::size_t i = 0; i < Frames.size(); ++i) {
        const FrameSpec& wanted = Frames[i];
        auto frame = std::make_unique<gif::TGIFSubImage>(&Document);
        if (LoopCount && static_cast<std::int32_t>(i) == LoopFrame) {
            auto loop = std::make_unique<gif::TGIFAppExtNSLoop>(frame.get());
            loop->SetLoopCount(*LoopCount);
            frame->FrameExtensions().Append(std::move(loop));
        }
        if (wanted.WithControl) {
            auto control = std::make_unique<gif::TGIFGraphicControlExtension>(frame.get());
            control->SetDelayTime(wanted.Delay);
            control->SetDisposalMethod(wanted.Disposal);
            if (wanted.Transparent >= 0) {
                control->SetTransparentColorFlag(true);
                control->SetTransparentColorIndex(static_cast<std::uint8_t>(wanted.Transparent));
            }
            frame->FrameExtensions().Append(std::move(control));
        }
        if (!wanted.Empty) {
            frame->SetFrameBounds(wanted.Left, wanted.Top, wanted.Width, wanted.Height);
            std::fill(frame->PixelData(), frame->PixelData() + frame->PixelDataSize(), wanted.Index);
        }
        Document.AppendFrame(std::move(frame));
    }
}

// The painter events of a document, each with the painter's frame and the
// clock's time when it was delivered.
struct EventLog {
    struct Entry {
        std::string Name;
        std::int32_t Frame;
        std::uint32_t Time;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    std::vector<Entry> Entries;

    void Attach(gif::TGIFImage& Document) {
        auto log = [this](const char* Name) {
            return [this, Name](platform::TObject* Sender) {
                auto* painter = dynamic_cast<gif::TGIFPainter*>(Sender);
                ASSERT_NE(painter, nullptr);
                Entries.push_back({Name, painter->ActiveFrame(), platform::timeGetTime()});
            };
        };
        Document.OnPaintStart = log("start");
        Document.OnFramePaint = log("paint");
        Document.OnFramePainted = log("painted");
        Document.OnLoopRestart = log("restart");
        Document.OnPaintEnd = log("end");
    }
    // "name frame" for every event, in order.
    std::vector<std::string> Sequence() const {
        std::vector<std::string> sequence;
        for (const Entry& e : Entries)
            sequence.push_back(e.Name + " " + std::to_string(e.Frame));
        return sequence;
    }
    // The frames painted, in order, and the time of each one's paint event.
    std::vector<std::int32_t> Frames() const { return OfPaintEvents(&Entry::Frame); }
    std::vector<std::uint32_t> PaintTimes() const { return OfPaintEvents(&Entry::Time); }
    std::int32_t Count(const std::string& Name) const {
        std::int32_t n = 0;
        for (const Entry& e : Entries)
            n += e.Name == Name;
        return n;
    }

private:
    template <class T>
    std::vector<T> OfPaintEvents(T Entry::*Field) const {
        std::vector<T> values;
        for (const Entry& e : Entries)
            if (e.Name == "paint")
                values.push_back(e.*Field);
        return values;
    }
};

// Runs the main-thread steps until Done() or ten seconds of real time pass
// (a test that hangs fails instead).
template <class F>
bool ServiceUntil(F Done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        platform::CheckSynchronize(5);
    }
    return true;
}

inline bool ServiceUntilNoPainters(gif::TGIFImage& Document) {
    return ServiceUntil([&] { return Document.ActivePainters().Count() == 0; });
}

}  // namespace render_test
