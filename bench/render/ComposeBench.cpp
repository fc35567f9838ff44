// TFrameCompositor: a file of many 1 x 1 frames loaded and composed frame by
// frame (what `gifkit coalesce` does before writing each picture), plain and
// with every frame restoring to the previous picture, and on a large
// screen.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "gifkit/gif/Animation.h"

namespace {

// A GIF of Count frames of 1 x 1, each with a control block of Disposal.
std::vector<std::uint8_t> TinyFrames(std::int32_t Count, std::uint8_t Disposal, std::uint16_t Side = 1) {
    std::vector<std::uint8_t> file = {'G',
                                      'I',
                                      'F',
                                      '8',
                                      '9',
                                      'a',
                                      static_cast<std::uint8_t>(Side),
                                      static_cast<std::uint8_t>(Side >> 8),
                                      static_cast<std::uint8_t>(Side),
                                      static_cast<std::uint8_t>(Side >> 8),
                                      0x80,
                                      0x00,
                                      0x00,  // a global table of two colours
                                      0x00,
                                      0x00,
                                      0x00,
                                      0xFF,
                                      0xFF,
                                      0xFF};
    for (std::int32_t i = 0; i < Count; ++i) {
        const std::uint8_t frame[] = {0x21, 0xF9, 0x04, static_cast<std::uint8_t>(Disposal << 2),
                                      0x0A, 0x00, 0x00, 0x00,  // control block
                                      0x2C, 0x00, 0x00, 0x00,
                                      0x00, 0x01, 0x00, 0x01,
                                      0x00, 0x00,  // 1 x 1 at 0,0
                                      0x02, 0x02, 0x44, 0x01,
                                      0x00};  // code size 2: clear, index 0, end
        file.insert(file.end(), std::begin(frame), std::end(frame));
    }
    file.push_back(0x3B);
    return file;
}

void ComposeAll(benchmark::State& State, const std::vector<std::uint8_t>& File) {
    std::int64_t frames = 0;
    for (auto _ : State) {
        const gif::TAnimationReader reader = gif::TAnimationReader::LoadFromMemory(File.data(), File.size());
        gif::TFrameCompositor compositor = reader.Compositor();
        for (std::int32_t i = 0; i < compositor.FrameCount(); ++i)
            benchmark::DoNotOptimize(compositor.Compose(i).Pixels.data());
        frames += compositor.FrameCount();
    }
    State.SetItemsProcessed(frames);
}

void BM_LoadAndComposeTinyFrames(benchmark::State& State) {
    ComposeAll(State, TinyFrames(static_cast<std::int32_t>(State.range(0)), 1));
}
BENCHMARK(BM_LoadAndComposeTinyFrames)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_LoadAndComposeTinyFramesRestoringToPrevious(benchmark::State& State) {
    ComposeAll(State, TinyFrames(static_cast<std::int32_t>(State.range(0)), 3));
}
BENCHMARK(BM_LoadAndComposeTinyFramesRestoringToPrevious)->Arg(100000)->Unit(benchmark::kMillisecond);

// A 400 x 400 screen with a 1 x 1 frame each: the cost of the whole
// picture is what the compositor must not pay again per frame.
void BM_LoadAndComposeOnALargeScreen(benchmark::State& State) {
    ComposeAll(State, TinyFrames(static_cast<std::int32_t>(State.range(0)), 1, 400));
}
BENCHMARK(BM_LoadAndComposeOnALargeScreen)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
