// Throughput of the image data coders beside giflib doing the same work in
// the same run, all in memory: our LZW encoder against EGifPutLine, our
// decoder against DGifSlurp, on the bundled sample frames, photographs
// reduced to a fixed 6 x 6 x 6 colour cube and flat synthetic images. After
// the runs a table gives each pair's speed ratio (from the medians) and, for
// the encoders, the ratio of the output sizes.

#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gifkit/gif/codec/GIFEncoder.h"
#include "gifkit/gif/codec/LZWDecoder.h"
#include "gifkit/platform/Bitmap.h"
#include "tools/make-frames/FrameRenderer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One picture in the two forms the benchmarks take as input: raw pixels for the encoders and a
// finished file for the decoders. The frame sets fill the size and pixels; Finish adds GiflibFile
// and ImageDataAt, which is the offset in that file where the image data starts.
struct TFrame {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    Bytes Pixels;      // 8 bits per pixel, rows top to bottom
    Bytes GiflibFile;  // the frame as giflib writes it, for both decoders
    std::size_t ImageDataAt = 0;
};

// Frames that are measured together as one iteration. PixelCount is the sum over the frames and,
// at one byte per pixel, also the number of raw bytes a pass handles.
struct TFrameSet {
    std::string Name;
    std::vector<TFrame> Frames;
    std::int64_t PixelCount = 0;
};

// Output callback for giflib, with the target vector in UserData. giflib compares the returned
// number with the one it asked for and takes a difference as a write error, so the full Count is
// returned.
int WriteToVector(GifFileType* File, const GifByteType* Buffer, int Count) {
    auto* out = static_cast<Bytes*>(File->UserData);
    out->insert(out->end(), Buffer, Buffer + Count);
    return Count;
}

// The read position in a file held in memory. It refers to the bytes without owning them, so the
// vector must outlive the decoding.
struct TReader {
    const Bytes* Data;
    std::size_t At;
};

int ReadFromVector(GifFileType* File, GifByteType* Buffer, int Count) {
    auto* reader = static_cast<TReader*>(File->UserData);
    // Clips the request to what is left. At the end n is 0, and giflib sees the short count as a
    // read error instead of reading past the vector.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(Count), reader->Data->size() - reader->At);
    std::memcpy(Buffer, reader->Data->data() + reader->At, n);
    reader->At += n;
    return static_cast<int>(n);
}

// A grey table with entry i at brightness i, as the frames are measured by their indexes and the
// colours don't matter. It has the full 256 entries, on which the offset in Finish depends. The
// caller owns the result and frees it with GifFreeMapObject.
ColorMapObject* GreyMap() {
    std::vector<GifColorType> colors(256);
    for (int i = 0; i < 256; ++i)
        colors[static_cast<std::size_t>(i)] = {static_cast<GifByteType>(i), static_cast<GifByteType>(i),
                                               static_cast<GifByteType>(i)};
    return GifMakeMapObject(256, colors.data());
}

// One 8-bit frame as a whole GIF file written by giflib, into Out (cleared
// first, so that a reserved vector is reused).
bool GiflibEncode(const TFrame& Frame, ColorMapObject* Map, Bytes& Out) {
    Out.clear();
    int error = 0;
    GifFileType* file = EGifOpen(&Out, WriteToVector, &error);
    if (file == nullptr)
        return false;
    // No local colour table is given, so the image data follows directly after the image
    // descriptor. The chain stops at the first failure, and ok then keeps the row loop from
    // starting.
    bool ok = EGifPutScreenDesc(file, Frame.Width, Frame.Height, 8, 0, Map) == GIF_OK &&
              EGifPutImageDesc(file, 0, 0, Frame.Width, Frame.Height, false, nullptr) == GIF_OK;
    for (std::int32_t y = 0; ok && y < Frame.Height; ++y) {
        // EGifPutLine takes a pointer to non-const pixels, hence the cast.
        auto* line = const_cast<GifPixelType*>(Frame.Pixels.data() + static_cast<std::size_t>(y) * Frame.Width);
        ok = EGifPutLine(file, line, Frame.Width) == GIF_OK;
    }
    // The file is closed after a failed row as well, because closing also frees giflib's state. It
    // stands first in the condition so that a false ok can't skip it.
    return EGifCloseFile(file, &error) == GIF_OK && ok;
}

// Completes a set once its frames are in place, so each builder calls it last. One colour map
// serves the whole set and is freed at the end.
void Finish(TFrameSet& Set) {
    ColorMapObject* map = GreyMap();
    for (TFrame& frame : Set.Frames) {
        GiflibEncode(frame, map, frame.GiflibFile);
        // Header, screen descriptor, 256-entry table, image descriptor.
        frame.ImageDataAt = 6 + 7 + 3 * 256 + 10;
        Set.PixelCount += static_cast<std::int64_t>(frame.Width) * frame.Height;
    }
    GifFreeMapObject(map);
}

TFrameSet SampleFrames() {
    TFrameSet set{"samples", {}, 0};
    tools::FrameSettings settings;
    // Takes one frame in ten, indexes 0, 10, 20 and so on, which keeps a pass short while still
    // covering the whole animation.
    for (std::int32_t index = 0; index < settings.FrameCount; index += 10) {
        const auto bitmap = tools::RenderFrame(settings, index);
        TFrame frame;
        frame.Width = bitmap->GetWidth();
        frame.Height = bitmap->GetHeight();
        // Rows are fetched one at a time, since a bitmap's rows may be padded or stored bottom up.
        // Copying Width bytes leaves the padding out and takes each byte as one pixel's index.
        for (std::int32_t y = 0; y < frame.Height; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(bitmap->ScanLine(y));
            frame.Pixels.insert(frame.Pixels.end(), row, row + frame.Width);
        }
        set.Frames.push_back(std::move(frame));
    }
    Finish(set);
    return set;
}

// Photographs reduced to 216 colours by a fixed cube: index = 36 r + 6 g + b
// with each channel scaled to 0..5.
TFrameSet Photos() {
    TFrameSet set{"photos", {}, 0};
    for (const char* name : {"hibiscus.regular.bmp", "bricks-color.bmp", "hat.bmp", "hippopotamus.bmp"}) {
        platform::TBitmap bitmap;
        try {
            bitmap.LoadFromFile(std::string(GIF_SHARED_TESTDATA) + "/bmp/wuffs/" + name);
        } catch (const platform::Exception&) {
            // A photograph that can't be loaded is left out. With none of them the set stays
            // empty, and main registers no benchmarks for it.
            continue;
        }
        bitmap.SetPixelFormat(platform::pf24bit);
        TFrame frame;
        frame.Width = bitmap.GetWidth();
        frame.Height = bitmap.GetHeight();
        for (std::int32_t y = 0; y < frame.Height; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(bitmap.ScanLine(y));
            for (std::int32_t x = 0; x < frame.Width; ++x) {
                // Bytes are stored blue, green, red. Multiplying before dividing maps 0..255 to
                // 0..5, as 255 * 6 / 256 is 5. A pixel with red 200, green 100, blue 50 gives 4,
                // 2, 1 and so index 144 + 12 + 1 = 157; the highest index is 215.
                const int b = row[3 * x] * 6 / 256, g = row[3 * x + 1] * 6 / 256, r = row[3 * x + 2] * 6 / 256;
                frame.Pixels.push_back(static_cast<std::uint8_t>(36 * r + 6 * g + b));
            }
        }
        set.Frames.push_back(std::move(frame));
    }
    Finish(set);
    return set;
}

// One colour, and wide vertical stripes of eight colours.
TFrameSet FlatFrames() {
    TFrameSet set{"flat", {}, 0};
    TFrame plain{1024, 768, Bytes(1024 * 768, 7), {}, 0};
    TFrame stripes{1024, 768, Bytes(1024 * 768), {}, 0};
    // i % 1024 is the column, so each row is the same. Stripes are 32 pixels wide and the eight
    // values repeat every 256 columns: column 300 lies in stripe 9, which has value 1.
    for (std::size_t i = 0; i < stripes.Pixels.size(); ++i)
        stripes.Pixels[i] = static_cast<std::uint8_t>((i % 1024) / 32 % 8);
    set.Frames.push_back(std::move(plain));
    set.Frames.push_back(std::move(stripes));
    Finish(set);
    return set;
}

// The sets are built once, on the first call, and live until the program ends. main depends on
// this, as the registered benchmarks keep pointers to the elements. Its first call comes before
// any benchmark runs, so rendering and loading are not timed.
const std::vector<TFrameSet>& FrameSets() {
    static const std::vector<TFrameSet> sets = [] {
        std::vector<TFrameSet> all;
        all.push_back(SampleFrames());
        all.push_back(Photos());
        all.push_back(FlatFrames());
        return all;
    }();
    return sets;
}

// Rates are counted in raw pixel bytes for encoders and decoders alike, so they don't depend on
// how well the data was compressed. A negative OutputBytes, as the decoders pass, leaves the
// counter out, and the final table then shows no size ratio.
void Throughput(benchmark::State& State, const TFrameSet& Set, std::int64_t OutputBytes) {
    State.SetBytesProcessed(State.iterations() * Set.PixelCount);
    if (OutputBytes >= 0)
        State.counters["out_bytes"] = static_cast<double>(OutputBytes);
}

void EncodeOurs(benchmark::State& State, const TFrameSet& Set, gif::TGIFCompressionKind Kind) {
    gif::TMemoryStream stream;
    std::int64_t size = 0;
    for (auto _ : State) {
        // Restarted on each iteration, so that the reported size is that of one pass over the set
        // and not of the whole run.
        size = 0;
        for (const TFrame& frame : Set.Frames) {
            // Rewinding lets each frame overwrite the one before it in the same stream; the
            // position after encoding is then that frame's output size. A new encoder is made per
            // frame, and its construction is part of the time.
            stream.SetPosition(0);
            gif::CreateEncoder(Kind)->Encode(stream, 8, frame.Width, frame.Height, false, frame.Pixels.data(), 256);
            size += stream.Position();
        }
        benchmark::DoNotOptimize(stream.Memory());
    }
    Throughput(State, Set, size);
}

void EncodeGiflib(benchmark::State& State, const TFrameSet& Set) {
    ColorMapObject* map = GreyMap();
    Bytes out;
    // Room for 4 MiB up front, which GiflibEncode's clear() keeps, so that growing the vector
    // weighs little on giflib's time.
    out.reserve(4 << 20);
    std::int64_t size = 0;
    for (auto _ : State) {
        size = 0;
        for (const TFrame& frame : Set.Frames) {
            if (!GiflibEncode(frame, map, out)) {
                State.SkipWithError("giflib failed");
                break;
            }
            // Only the image data counts: not the header, table, descriptor
            // and trailer around it.
            size += static_cast<std::int64_t>(out.size() - frame.ImageDataAt - 1);
        }
        benchmark::DoNotOptimize(out.data());
    }
    GifFreeMapObject(map);
    Throughput(State, Set, size);
}

void DecodeOurs(benchmark::State& State, const TFrameSet& Set) {
    Bytes pixels;
    for (auto _ : State) {
        for (const TFrame& frame : Set.Frames) {
            // The frame's own part: a buffer filled before decoding.
            pixels.assign(frame.Pixels.size(), 0);
            // Starts at the image data, past the header and colour table, and runs to the end of
            // the file. Both decoders thus work on the very same compressed bytes.
            platform::TReadOnlyMemoryStream stream(
                frame.GiflibFile.data() + frame.ImageDataAt,
                static_cast<std::int64_t>(frame.GiflibFile.size() - frame.ImageDataAt));
            gif::DecodeImageData(stream, pixels.data(), frame.Width, frame.Height, false, nullptr);
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    Throughput(State, Set, -1);
}

void DecodeGiflib(benchmark::State& State, const TFrameSet& Set) {
    for (auto _ : State) {
        for (const TFrame& frame : Set.Frames) {
            // A new reader at offset 0 for each frame, because giflib parses the file from its
            // header. Opening, the header and closing are therefore part of giflib's time.
            TReader reader{&frame.GiflibFile, 0};
            int error = 0;
            GifFileType* file = DGifOpen(&reader, ReadFromVector, &error);
            if (file == nullptr || DGifSlurp(file) != GIF_OK) {
                State.SkipWithError("giflib failed");
                break;
            }
            benchmark::DoNotOptimize(file->SavedImages[0].RasterBits);
            DGifCloseFile(file, &error);
        }
    }
    Throughput(State, Set, -1);
}

// Prints the usual console report, and keeps each run's median time per
// iteration (or its only time, without repetitions) and output size.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    // Tabular output puts counters such as out_bytes in columns. Colour is a separate option and
    // stays off.
    TRatioReporter() : ConsoleReporter(OO_Tabular) {}

    // Times are seconds per iteration, that is per pass over a set. OutBytes stays 0 for runs
    // without the counter, which PrintRatios reads as no size to compare.
    struct TResult {
        double Seconds = 0;
        double CpuSeconds = 0;
        double OutBytes = 0;
    };

    // Runs arrive in batches, single repetitions as well as aggregates. A median replaces whatever
    // was stored under its name, while a single run is stored only as long as no median is there.
    // Other aggregates, such as the mean, are passed over.
    void ReportRuns(const std::vector<Run>& Runs) override {
        ConsoleReporter::ReportRuns(Runs);
        for (const Run& run : Runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!median && run.run_type != Run::RT_Iteration)
                continue;
            // The registered name without the suffix that marks an aggregate, for example
            // "Decode/Ours/flat". PrintRatios puts together the same string to find the result.
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration && FResults.count(name) != 0 && !FFromIteration[name])
                continue;
            TResult& result = FResults[name];
            FFromIteration[name] = !median;
            // The time comes in the run's own unit and the multiplier is that unit's count per
            // second: 2000000 ns / 1e9 is 0.002 s.
            result.Seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            result.CpuSeconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            const auto out = run.counters.find("out_bytes");
            if (out != run.counters.end())
                result.OutBytes = out->second.value;
        }
    }

    // Speeds from the median real times, and (in brackets) from the median
    // CPU times, which other jobs on the machine disturb less.
    void PrintRatios() const {
        std::printf("\n%-20s %10s %11s %15s %8s\n", "pair (medians)", "ours MB/s", "giflib MB/s", "speed (cpu)",
                    "size");
        for (const TFrameSet& set : FrameSets()) {
            // These names must match those registered in main. RLEEncode is absent because it has
            // no giflib counterpart.
            for (const char* op : {"LZWEncode", "Decode"}) {
                const auto ours = FResults.find(std::string(op) + "/Ours/" + set.Name);
                const auto peer = FResults.find(std::string(op) + "/Giflib/" + set.Name);
                // A pair needs both halves, and a command line filter may have left one out. The
                // test for positive times keeps the divisions below from dividing by zero on our
                // side.
                if (ours == FResults.end() || peer == FResults.end() || ours->second.Seconds <= 0 ||
                    ours->second.CpuSeconds <= 0)
                    continue;
                const double megabytes = static_cast<double>(set.PixelCount) / 1e6;
                std::printf("%-20s %10.1f %11.1f %6.2fx (%5.2fx)", (std::string(op) + " " + set.Name).c_str(),
                            megabytes / ours->second.Seconds, megabytes / peer->second.Seconds,
                            peer->second.Seconds / ours->second.Seconds,
                            peer->second.CpuSeconds / ours->second.CpuSeconds);
                if (peer->second.OutBytes > 0)
                    std::printf(" %8.4f", ours->second.OutBytes / peer->second.OutBytes);
                std::printf("\n");
            }
        }
    }

private:
    std::map<std::string, TResult> FResults;
    // True while the stored result comes from a single run, and so may still be replaced by
    // another one.
    std::map<std::string, bool> FFromIteration;
};

}  // namespace

// The order of the steps matters: the library takes its flags first, then the frame sets are built
// and registered, and the ratios are printed after the run has filled the reporter.
int main(int argc, char** argv) {
    // Medians of five repetitions unless the command line says otherwise:
    // the machine is shared and noisy.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=5";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    bool hasRepetitions = false;
    // 23 is the length of "--benchmark_repetitions", so the flag is recognised with any value
    // after it.
    for (int i = 1; i < argc; ++i)
        hasRepetitions = hasRepetitions || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    if (!hasRepetitions) {
        // Both go in at position 1, just after the program's name, so the repetitions end up
        // before the aggregates flag and both before the user's own flags. Flags are read in
        // order, so a later one from the user overrides these. The vector holds bare pointers,
        // which is why the two strings are locals that live as long as main.
        args.insert(args.begin() + 1, aggregates.data());
        args.insert(args.begin() + 1, repetitions.data());
    }
    int count = static_cast<int>(args.size());
    // Removes the flags it recognises from args and lowers count to match.
    benchmark::Initialize(&count, args.data());

    for (const TFrameSet& set : FrameSets()) {
        if (set.Frames.empty())
            continue;
        // Points at the element in the static vector, so the lambdas, which copy the pointer, can
        // still use it when the benchmarks run after this loop.
        const TFrameSet* s = &set;
        benchmark::RegisterBenchmark(("LZWEncode/Ours/" + set.Name).c_str(),
                                     [s](benchmark::State& st) { EncodeOurs(st, *s, gif::ckLZW); });
        benchmark::RegisterBenchmark(("LZWEncode/Giflib/" + set.Name).c_str(),
                                     [s](benchmark::State& st) { EncodeGiflib(st, *s); });
        benchmark::RegisterBenchmark(("RLEEncode/Ours/" + set.Name).c_str(),
                                     [s](benchmark::State& st) { EncodeOurs(st, *s, gif::ckRLE); });
        benchmark::RegisterBenchmark(("Decode/Ours/" + set.Name).c_str(),
                                     [s](benchmark::State& st) { DecodeOurs(st, *s); });
        benchmark::RegisterBenchmark(("Decode/Giflib/" + set.Name).c_str(),
                                     [s](benchmark::State& st) { DecodeGiflib(st, *s); });
    }
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
