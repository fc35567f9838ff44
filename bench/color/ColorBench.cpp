// ReduceBitmapColors on 24-bit sample frames, in megapixels per second: each
// method with nearest colours, each dither kind onto the colour cube, and the
// pairs that matter most (the octree palette with and without diffusion).
//
// Medians over repetitions:
//   color_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "gifkit/gif/color/ColorReduction.h"
#include "gifkit/gif/base/PlatformGraphics.h"
#include "tools/make-frames/FrameRenderer.h"

namespace {

using namespace gif;

constexpr std::int32_t kFrameIndex = 42;

// One 24-bit frame per size, made once; a 24-bit source is left as it is by
// every reduction, so the runs can share it.
TBitmap& Frame(std::int32_t Width, std::int32_t Height) {
    static std::map<std::pair<std::int32_t, std::int32_t>, std::unique_ptr<TBitmap>> frames;
    auto& frame = frames[{Width, Height}];
    if (!frame) {
        tools::FrameSettings settings;
        settings.Width = Width;
        settings.Height = Height;
        settings.Bits = 24;
        frame = tools::RenderFrame(settings, kFrameIndex);
    }
    return *frame;
}

// rdPalette's palette: the frame's own 256-colour palette from the renderer.
HPALETTE FramePalette() {
    static const auto paletted = [] {
        tools::FrameSettings settings;
        settings.Width = 64;
        settings.Height = 48;
        return tools::RenderFrame(settings, kFrameIndex);
    }();
    return paletted->GetPalette();
}

void BM_Reduce(benchmark::State& State, TReductionMethod Method, TDitherKind Kind, std::int32_t Width,
               std::int32_t Height) {
    TBitmap& frame = Frame(Width, Height);
    const HPALETTE palette = FramePalette();
    for (auto _ : State) {
        const auto result = ReduceBitmapColors(frame, Method, Kind, 8, palette);
        benchmark::DoNotOptimize(result.get());
    }
    const double pixels = static_cast<double>(Width) * Height;
    State.counters["Mpx/s"] =
        benchmark::Counter(pixels * static_cast<double>(State.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

const char* const kMethodNames[] = {"None",      "Windows20", "Windows256", "WindowsGray",     "Monochrome",
                                    "GrayScale", "Netscape",  "Quantize",   "QuantizeWindows", "Palette"};
const char* const kKindNames[] = {"Nearest", "FloydSteinberg", "Stucki", "Sierra", "JaJuNi", "SteveArche", "Burkes"};

void Register(TReductionMethod Method, TDitherKind Kind) {
    for (const auto& [width, height] : {std::pair{450, 450}, std::pair{1280, 720}}) {
        const std::string name = std::string("Reduce/") + kMethodNames[Method] + "/" + kKindNames[Kind] + "/" +
                                 std::to_string(width) + "x" + std::to_string(height);
        benchmark::RegisterBenchmark(name.c_str(), BM_Reduce, Method, Kind, width, height)
            ->Unit(benchmark::kMillisecond);
    }
}

const bool kRegistered = [] {
    for (int method = rdWindows20; method <= rdPalette; ++method)
        Register(static_cast<TReductionMethod>(method), dkNearest);
    for (int kind = dkFloydSteinberg; kind <= dkBurkes; ++kind)
        Register(rdNetscape, static_cast<TDitherKind>(kind));
    Register(rdQuantize, dkFloydSteinberg);
    Register(rdQuantizeWindows, dkFloydSteinberg);
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
