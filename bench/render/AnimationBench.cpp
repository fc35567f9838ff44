// How punctual a threaded painter is on the real clock, and what it costs
// the main thread: a 200-frame document of 400 x 300 animates into a 24-bit
// bitmap (as the main window's right pane does, painting directly), while
// the main thread only services the painter's steps.
//
// Counters: each frame's lateness against its schedule (frame k due k delays
// after frame 0, 12 ms per hundredth), median, 99th percentile and maximum
// in ms; the median of each interval between frames beyond the delay; and
// the main thread's CPU time as a percentage of the wall time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

#include "gifkit/gif/GIFImage.h"
#include "gifkit/gif/render/GIFPainter.h"

namespace {

constexpr std::uint16_t kWidth = 400;
constexpr std::uint16_t kHeight = 300;
constexpr int kFrames = 200;

double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// 200 frames, each a gradient with its own offset and some noise, under one
// 256-colour global table, with the main window's extensions.
std::unique_ptr<gif::TGIFImage> MakeDocument(std::uint16_t Delay) {
    auto document = std::make_unique<gif::TGIFImage>();
    document->SetWidth(kWidth);
    document->SetHeight(kHeight);
    for (int i = 0; i < 256; ++i)
        document->GlobalColorTable().AppendColor(platform::RGB(
            static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 7)));
    std::mt19937 random(7);
    for (int f = 0; f < kFrames; ++f) {
        auto frame = std::make_unique<gif::TGIFSubImage>(document.get());
        auto control = std::make_unique<gif::TGIFGraphicControlExtension>(frame.get());
        control->SetDelayTime(Delay);
        control->SetTransparentColorFlag(true);
        control->SetTransparentColorIndex(255);
        frame->FrameExtensions().Append(std::move(control));
        frame->SetFrameBounds(0, 0, kWidth, kHeight);
        std::uint8_t* pixels = frame->PixelData();
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                pixels[y * kWidth + x] = static_cast<std::uint8_t>((x + y + f * 3 + (random() & 7)) % 255);
        document->AppendFrame(std::move(frame));
    }
    return document;
}

void Animation(benchmark::State& State) {
    const auto delay = static_cast<std::uint16_t>(State.range(0));
    const auto shown = static_cast<std::size_t>(State.range(1));
    std::unique_ptr<gif::TGIFImage> document = MakeDocument(delay);
    document->SetDrawFlags(gif::TGIFDrawFlags(0x06CF));
    platform::TBitmap target;
    target.SetPixelFormat(platform::pf24bit);
    target.SetWidth(kWidth);
    target.SetHeight(kHeight);

    std::vector<double> lateness;
    std::vector<double> excess;
    double cpuPercent = 0;
    for (auto _ : State) {
        std::vector<std::chrono::steady_clock::time_point> painted;
        painted.reserve(shown);
        document->OnFramePaint = [&](platform::TObject*) { painted.push_back(std::chrono::steady_clock::now()); };
        const double cpuStart = ThreadCpuMs();
        const auto wallStart = std::chrono::steady_clock::now();
        document->Draw(target.Canvas(), platform::TRect{0, 0, kWidth, kHeight});
        while (painted.size() < shown)
            platform::CheckSynchronize(1000);
        const double wallMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count();
        cpuPercent = 100.0 * (ThreadCpuMs() - cpuStart) / wallMs;
        document->StopAllPainters();
        State.SetIterationTime(wallMs / 1e3);

        const double period = delay * gif::DelayMultiplier;
        lateness.clear();
        excess.clear();
        for (std::size_t k = 1; k < painted.size(); ++k) {
            const double due = period * static_cast<double>(k);
            lateness.push_back(std::chrono::duration<double, std::milli>(painted[k] - painted[0]).count() - due);
            excess.push_back(std::chrono::duration<double, std::milli>(painted[k] - painted[k - 1]).count() - period);
        }
    }
    std::sort(lateness.begin(), lateness.end());
    State.counters["late_median_ms"] = lateness[lateness.size() / 2];
    State.counters["late_p99_ms"] = lateness[std::min(lateness.size() - 1, lateness.size() * 99 / 100)];
    State.counters["late_max_ms"] = lateness.back();
    // Each interval beyond the delay: the part of a frame's cost that the
    // next wait does not absorb (half of it, by design).
    std::sort(excess.begin(), excess.end());
    State.counters["step_late_median_ms"] = excess[excess.size() / 2];
    State.counters["main_cpu_pct"] = cpuPercent;
}

// Delay 30 (360 ms a frame): 30 frames, about 11 s. Delay 3 (36 ms): 200
// frames, about 7 s.
BENCHMARK(Animation)->Args({30, 30})->Args({3, 200})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
