// Frames into a document and back out, in megapixels per second: AppendFrame
// of the sample frames (400 x 300, 8 bits, 256-colour palettes) and of 24-bit
// frames (450 x 450) reduced by rdNetscape and by rdQuantizeWindows; then
// RenderPlain and RenderDithered of the frames so imported, opaque and with
// a transparent colour whose mask is built again on every rendering.
//
// Medians over repetitions:
//   render_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "gifkit/gif/GIFImage.h"
#include "tools/make-frames/FrameRenderer.h"

namespace {

using namespace gif;

enum TSourceKind { skSample8, skNetscape, skQuantizeWindows };

const char* const kSourceNames[] = {"Sample8/400x300", "Netscape/450x450", "QuantizeWindows/450x450"};

struct TSource {
    std::vector<std::unique_ptr<TBitmap>> Bitmaps;
    TReductionMethod Method = DefaultReductionMethod;
    double Pixels = 0;
};

// A kind's frames, made once and spread evenly over the animation: twenty
// 8-bit ones or ten 24-bit ones keep each run to a few seconds.
TSource& Source(TSourceKind Kind) {
    static std::map<TSourceKind, TSource> sources;
    TSource& source = sources[Kind];
    if (source.Bitmaps.empty()) {
        tools::FrameSettings settings;
        std::int32_t count = 20;
        if (Kind != skSample8) {
            settings.Width = settings.Height = 450;
            settings.Bits = 24;
            count = 10;
            source.Method = Kind == skNetscape ? rdNetscape : rdQuantizeWindows;
        }
        for (std::int32_t i = 0; i < count; ++i) {
            source.Bitmaps.push_back(tools::RenderFrame(settings, i * (settings.FrameCount / count)));
            source.Pixels += static_cast<double>(settings.Width) * settings.Height;
        }
    }
    return source;
}

// The import reads a 24-bit source as it stands (it already has the format
// the reduction asks for) and copies an 8-bit one, so every iteration shares
// the sources. Copying each 450 x 450 source with TBitmap::Assign would cost
// about 0.03 ms, under a tenth of its rdNetscape import.
std::unique_ptr<TGIFImage> Import(TSource& Source) {
    auto document = std::make_unique<TGIFImage>();
    document->SetReductionMethod(Source.Method);
    for (const auto& bitmap : Source.Bitmaps)
        document->AppendFrame(bitmap.get());
    return document;
}

void CountPixels(benchmark::State& State, double Pixels) {
    State.counters["Mpx/s"] =
        benchmark::Counter(Pixels * static_cast<double>(State.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_Import(benchmark::State& State, TSourceKind Kind) {
    TSource& source = Source(Kind);
    for (auto _ : State) {
        const auto document = Import(source);
        benchmark::DoNotOptimize(document.get());
    }
    CountPixels(State, source.Pixels);
}

// The frame's most used index becomes transparent: a background-like share
// of pixels, so that the mask has real work. Answers that share.
double MakeTransparent(TGIFSubImage& Frame) {
    std::array<std::int64_t, kMaxColors> counts{};
    for (std::int32_t i = 0; i < Frame.PixelDataSize(); ++i)
        ++counts[Frame.PixelData()[i]];
    const auto most = std::max_element(counts.begin(), counts.end());
    auto control = std::make_unique<TGIFGraphicControlExtension>(&Frame);
    control->SetTransparentColorFlag(true);
    control->SetTransparentColorIndex(static_cast<std::uint8_t>(most - counts.begin()));
    Frame.FrameExtensions().Append(std::move(control));
    return static_cast<double>(*most) / Frame.PixelDataSize();
}

struct TImported {
    std::unique_ptr<TGIFImage> Document;
    double TransparentShare = 0;
};

TImported& Imported(TSourceKind Kind, bool Transparent) {
    static std::map<std::pair<TSourceKind, bool>, TImported> documents;
    TImported& imported = documents[{Kind, Transparent}];
    if (!imported.Document) {
        imported.Document = Import(Source(Kind));
        TGIFImageList& frames = imported.Document->Frames();
        for (std::int32_t i = 0; Transparent && i < frames.ItemCount(); ++i)
            imported.TransparentShare += MakeTransparent(*frames.FrameAt(i)) / frames.ItemCount();
    }
    return imported;
}

using TRender = std::unique_ptr<TBitmap> (TGIFSubImage::*)();

void BM_Render(benchmark::State& State, TSourceKind Kind, TRender Render, bool Transparent) {
    TImported& imported = Imported(Kind, Transparent);
    TGIFImageList& frames = imported.Document->Frames();
    // The mask is released before every rendering, so that each one builds
    // it; an opaque frame has none to build and pays nothing for the call.
    const auto renderAll = [&] {
        for (std::int32_t i = 0; i < frames.ItemCount(); ++i) {
            TGIFSubImage& frame = *frames.FrameAt(i);
            frame.ReleaseMask();
            const auto bitmap = (frame.*Render)();
            benchmark::DoNotOptimize(bitmap.get());
        }
    };
    renderAll();
    if (Transparent && !frames.FrameAt(0)->FrameMask()) {
        State.SkipWithError("no mask was built");
        return;
    }
    for (auto _ : State)
        renderAll();
    CountPixels(State, Source(Kind).Pixels);
    if (Transparent)
        State.counters["transparent"] = imported.TransparentShare;
}

const bool kRegistered = [] {
    for (const TSourceKind kind : {skSample8, skNetscape, skQuantizeWindows})
        benchmark::RegisterBenchmark((std::string("Import/") + kSourceNames[kind]).c_str(), BM_Import, kind)
            ->Unit(benchmark::kMillisecond);
    const std::pair<const char*, TRender> renders[] = {{"RenderPlain", &TGIFSubImage::RenderPlain},
                                                       {"RenderDithered", &TGIFSubImage::RenderDithered}};
    for (const auto& [renderName, render] : renders)
        for (const TSourceKind kind : {skSample8, skNetscape, skQuantizeWindows})
            for (const bool transparent : {false, true}) {
                const std::string name =
                    std::string(renderName) + "/" + kSourceNames[kind] + (transparent ? "/Transparent" : "/Opaque");
                benchmark::RegisterBenchmark(name.c_str(), BM_Render, kind, render, transparent)
                    ->Unit(benchmark::kMillisecond);
            }
    return true;
}();

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // Whether glibc gives the freed top of the heap back to the system after
    // an iteration depends on what ran before; when it does, the next import
    // pays a page fault for every page of its buffers, and the same run is up
    // to thirty times slower. Keeping the memory measures the library's work.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
