// Throughput of the platform operations that the library runs per pixel:
// the nearest-palette query (colour lookups ask it for every pixel), blits,
// format conversion and BMP decoding. Pixels come from a real photograph.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "gifkit/platform/Bitmap.h"
#include "gifkit/platform/BmpCodec.h"
#include "gifkit/platform/Gdi.h"

namespace {

using namespace platform;

// The path is joined from adjacent string literals, so GIF_SHARED_TESTDATA has to be defined as a
// quoted string when this is compiled.
const char* const kPhoto = GIF_SHARED_TESTDATA "/bmp/wuffs/hibiscus.regular.bmp";

// The photograph's pixels as colours, top row first; empty when the shared
// data is absent.
const std::vector<COLORREF>& PhotoColours() {
    // The photograph is decoded once, on the first call, and kept for the rest of the run. The
    // benchmarks make that first call before their timing loops, so the decoding stays out of the
    // measurements.
    static const std::vector<COLORREF> colours = [] {
        std::vector<COLORREF> out;
        try {
            TBitmap bitmap;
            bitmap.LoadFromFile(kPhoto);
            // The loop below relies on three bytes per pixel stored blue, green, red, whatever
            // format the file had. RGB takes red first, hence the offsets 2, 1, 0.
            bitmap.SetPixelFormat(pf24bit);
            for (std::int32_t y = 0; y < bitmap.Height(); ++y) {
                const auto* row = static_cast<const std::uint8_t*>(bitmap.ScanLine(y));
                for (std::int32_t x = 0; x < bitmap.Width(); ++x)
                    out.push_back(RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]));
            }
        } catch (const Exception&) {
            // Drops rows already gathered before the failure, so that callers can take an empty
            // vector as the sign of absent data and never measure half a picture.
            out.clear();
        }
        return out;
    }();
    return colours;
}

// 256 colours picked from the photograph, as a quantiser's palette would be.
HPALETTE PhotoPalette() {
    const auto& colours = PhotoColours();
    // A fixed seed gives the same 256 picks on each run, which keeps timings comparable. The same
    // colour may be drawn twice. The colours must not be empty, because the remainder below would
    // divide by zero; callers check that first.
    std::mt19937 random(7);
    std::vector<TPaletteEntry> entries(256);
    for (auto& e : entries) {
        const COLORREF c = colours[random() % colours.size()];
        e = {GetRValue(c), GetGValue(c), GetBValue(c), 0};
    }
    return CreatePalette(entries);
}

// One fresh palette per picture, as a colour reduction makes one per frame:
// the time includes everything the palette learns on its first queries.
template <class MakePalette>
void NearestIndex(benchmark::State& state, MakePalette makePalette) {
    // Each iteration is one whole picture queried against a new palette. A palette kept across
    // iterations would already have learned from the earlier ones and would hide that cost.
    const auto& colours = PhotoColours();
    if (colours.empty()) {
        state.SkipWithError("the shared test data is absent");
        return;
    }
    std::uint32_t sum = 0;
    for (auto _ : state) {
        // Making and deleting the palette happen with the clock stopped, so the measured span is
        // the queries alone.
        state.PauseTiming();
        const HPALETTE palette = makePalette();
        state.ResumeTiming();
        // Summing the answers and handing the sum to DoNotOptimize gives the queries a visible
        // use, so the compiler can't drop them. The sum may wrap, which is well defined for an
        // unsigned type and harmless as its value is not read.
        for (const COLORREF c : colours)
            sum += GetNearestPaletteIndex(palette, c);
        state.PauseTiming();
        DeleteObject(AsObject(palette));
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(colours.size()));
}

void BM_NearestPaletteIndex_Halftone(benchmark::State& state) {
    NearestIndex(state, [] { return CreateHalftonePalette(nullptr); });
}
BENCHMARK(BM_NearestPaletteIndex_Halftone)->Unit(benchmark::kMillisecond);

void BM_NearestPaletteIndex_PhotoPalette(benchmark::State& state) {
    if (PhotoColours().empty()) {
        state.SkipWithError("the shared test data is absent");
        return;
    }
    NearestIndex(state, PhotoPalette);
}
BENCHMARK(BM_NearestPaletteIndex_PhotoPalette)->Unit(benchmark::kMillisecond);

// The exhaustive search every query would cost without the ordering and the
// cache: the baseline the two above are measured against.
void BM_NearestPaletteIndex_Exhaustive(benchmark::State& state) {
    const auto& colours = PhotoColours();
    if (colours.empty()) {
        state.SkipWithError("the shared test data is absent");
        return;
    }
    const HPALETTE palette = PhotoPalette();
    // The entries are copied to a plain array and the palette is deleted before timing starts, so
    // the loop below measures bare arithmetic without calls into the palette code.
    TPaletteEntry entries[256];
    GetPaletteEntries(palette, 0, 256, entries);
    DeleteObject(AsObject(palette));
    std::uint32_t sum = 0;
    for (auto _ : state) {
        for (const COLORREF c : colours) {
            int best = INT32_MAX;
            std::uint32_t index = 0;
            for (std::uint32_t i = 0; i < 256; ++i) {
                const int dr = entries[i].peRed - GetRValue(c), dg = entries[i].peGreen - GetGValue(c),
                          db = entries[i].peBlue - GetBValue(c);
                const int d = dr * dr + dg * dg + db * db;
                // Squared distance orders colours as the true distance would, without a root. Its
                // largest value is 3 * 255 * 255 = 195075, well within int. The strict comparison
                // keeps the lowest index when two entries are equally near.
                if (d < best) {
                    best = d;
                    index = i;
                }
            }
            sum += index;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(colours.size()));
}
BENCHMARK(BM_NearestPaletteIndex_Exhaustive)->Unit(benchmark::kMillisecond);

// Makes a square test bitmap in the given format. The pattern is written as 24-bit bytes and
// converted last, so an 8-bit result gets its palette and indexes from the conversion. The byte at
// x = 100, y = 10 is 700 + 30 = 730, of which the low eight bits are 218. Here x counts bytes,
// three to a pixel.
std::unique_ptr<TBitmap> Frame(TPixelFormat format, std::int32_t side) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(side, side);
    for (std::int32_t y = 0; y < side; ++y) {
        auto* row = static_cast<std::uint8_t*>(bitmap->ScanLine(y));
        for (std::int32_t x = 0; x < 3 * side; ++x)
            row[x] = static_cast<std::uint8_t>((x * 7 + y * 3) & 0xFF);
    }
    bitmap->SetPixelFormat(format);
    return bitmap;
}

void BM_BitBlt_Copy8(benchmark::State& state) {
    auto source = Frame(pf8bit, 450);
    TBitmap target;
    // The target is made from the source, so the blit runs between bitmaps of the same size and
    // format.
    target.Assign(source.get());
    for (auto _ : state)
        BitBlt(target.Canvas().Handle(), 0, 0, 450, 450, source->Canvas().Handle(), 0, 0, SRCCOPY);
    state.SetItemsProcessed(state.iterations() * 450 * 450);
}
BENCHMARK(BM_BitBlt_Copy8)->Unit(benchmark::kMicrosecond);

void BM_StretchBlt_8To24Double(benchmark::State& state) {
    auto source = Frame(pf8bit, 450);
    auto target = Frame(pf24bit, 900);
    for (auto _ : state)
        StretchBlt(target->Canvas().Handle(), 0, 0, 900, 900, source->Canvas().Handle(), 0, 0, 450, 450, SRCCOPY);
    // Items are destination pixels: 450 x 450 source pixels become 900 x 900, or 810000 per
    // iteration.
    state.SetItemsProcessed(state.iterations() * 900 * 900);
}
BENCHMARK(BM_StretchBlt_8To24Double)->Unit(benchmark::kMillisecond);

void BM_MaskBlt_24(benchmark::State& state) {
    auto source = Frame(pf24bit, 450);
    auto target = Frame(pf24bit, 450);
    // Rows of a CreateBitmap mask are padded to 16 bits: (450 + 15) / 16 = 29 words, so 58 bytes a
    // row and 26100 in all. The byte 0x5A has four of its eight bits set, which splits the pixels
    // evenly between the two raster operations.
    std::vector<std::uint8_t> bits(static_cast<std::size_t>((450 + 15) / 16 * 2 * 450), 0x5A);
    const HBITMAP mask = CreateBitmap(450, 450, 1, 1, bits.data());
    for (auto _ : state)
        MaskBlt(target->Canvas().Handle(), 0, 0, 450, 450, source->Canvas().Handle(), 0, 0, mask, 0, 0,
                MAKEROP4(DSTCOPY, SRCCOPY));
    state.SetItemsProcessed(state.iterations() * 450 * 450);
    // The mask is a bare handle with no owner to release it, so it is deleted here, once the loop
    // no longer uses it.
    DeleteObject(AsObject(mask));
}
BENCHMARK(BM_MaskBlt_24)->Unit(benchmark::kMillisecond);

void BM_PixelFormat_24To8Halftone(benchmark::State& state) {
    auto source = Frame(pf24bit, 450);
    for (auto _ : state) {
        state.PauseTiming();
        // The conversion changes the bitmap, so each iteration needs a fresh 24-bit copy;
        // converting the same one again would find it already in 8 bits. The copying is done with
        // the clock stopped.
        TBitmap bitmap;
        bitmap.Assign(source.get());
        state.ResumeTiming();
        bitmap.SetPixelFormat(pf8bit);
    }
    state.SetItemsProcessed(state.iterations() * 450 * 450);
}
BENCHMARK(BM_PixelFormat_24To8Halftone)->Unit(benchmark::kMillisecond);

void BM_ReadBmp_Photo(benchmark::State& state) {
    TMemoryStream file;
    try {
        // The file is read into memory once, which keeps disk access out of the timing and leaves
        // the decoder alone to be measured.
        file.LoadFromFile(kPhoto);
    } catch (const Exception&) {
        state.SkipWithError("the shared test data is absent");
        return;
    }
    for (auto _ : state) {
        // Reading moves the stream's position, so each iteration has to start again from the first
        // byte.
        file.SetPosition(0);
        benchmark::DoNotOptimize(ReadBmp(file));
    }
    // The rate is in bytes of the BMP file, not in pixels as in the blits above.
    state.SetBytesProcessed(state.iterations() * file.Size());
}
BENCHMARK(BM_ReadBmp_Photo)->Unit(benchmark::kMicrosecond);

}  // namespace

// Expands to a main that runs the benchmarks which the BENCHMARK lines registered during static
// initialisation.
BENCHMARK_MAIN();
