#include "gifkit/gif/color/PerceptualQuantizer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "gifkit/gif/base/GIFErrors.h"
#include "gifkit/gif/base/GIFException.h"
#include "gifkit/gif/base/WorkCount.h"
#include "gifkit/gif/color/DIB.h"

namespace gif {

namespace {

// Squared differences are weighted 3 : 4 : 2 for red, green and blue (the
// eye tells greens apart best and blues least), scaled so that red counts 1.
constexpr float kWeightRed = 1.0f;
constexpr float kWeightGreen = 4.0f / 3.0f;
constexpr float kWeightBlue = 2.0f / 3.0f;

// The histogram splits each channel by its top five bits; Wu's moments take
// one more slot per axis for the zero row.
constexpr int kHistogramBits = 5;
constexpr int kHistogramSide = 1 << kHistogramBits;
constexpr int kMomentSide = kHistogramSide + 1;
constexpr std::size_t kMomentCells = std::size_t{kMomentSide} * kMomentSide * kMomentSide;

// Lloyd passes over the histogram cells after the split.
constexpr int kKMeansPasses = 3;

// Distinct colours a frame is searched for before it counts as many-coloured.
constexpr std::size_t kExactTableSize = 1024;

// The error diffusion spreads this share of each pixel's error, and never
// more than kMaxDiffusedError per channel: a full, unbounded error grows
// worms and stray dots in smooth areas and over the palette's edge.
constexpr float kDitherStrength = 0.85f;
constexpr float kMaxDiffusedError = 28.0f;

// The lookup caches the nearest entry per cell of the top six bits of each
// channel.
constexpr int kLookupBits = 6;
constexpr std::size_t kLookupCells = std::size_t{1} << (3 * kLookupBits);

// A pixel whose colour is within this weighted squared distance of the one
// its index was chosen for keeps that index in the next frame.
constexpr float kStillDistance = 12.0f;

// The previous palette is kept while its error over a frame is at most this
// share above the frame's own palette's, plus a little per pixel.
constexpr double kShareTolerance = 0.03;
constexpr double kShareSlackPerPixel = 0.25;

// A pixel takes the previous pixel's colour while that is at most this
// weighted squared distance worse than the nearest: longer runs code
// shorter, and the diffusion makes up for the difference.
constexpr float kRunBias = 16.0f;

// Neighbours differing by up to kFlatContrast levels (in any channel) make
// a smooth area; from kBusyContrast on, a busy one, where only kBusyShare of
// the error spreads.
constexpr float kFlatContrast = 4.0f;
constexpr float kBusyContrast = 10.0f;
constexpr float kBusyShare = 0.15f;

// The share of a pixel's error to spread: the whole in smooth areas, where
// a band would show, less where the picture is busy and hides the steps
// but not the diffusion's noise (which also costs the LZW coder dearly).
// Busy is the largest channel difference from the pixels left and above.
float DitherStrength(const TTrueColorFrame& Frame, std::int32_t X, std::int32_t Y) {
    const std::size_t row = static_cast<std::size_t>(Frame.Width) * 3;
    const std::uint8_t* pixel = &Frame.Pixels[static_cast<std::size_t>(Y) * row + static_cast<std::size_t>(X) * 3];
    int contrast = 0;
    for (int c = 0; c < 3; ++c) {
        if (X > 0)
            contrast = std::max(contrast, std::abs(pixel[c] - pixel[c - 3]));
        if (Y > 0)
            contrast =
                std::max(contrast,
                         std::abs(pixel[c] - pixel[static_cast<std::ptrdiff_t>(c) - static_cast<std::ptrdiff_t>(row)]));
    }
    const float busy =
        std::clamp((static_cast<float>(contrast) - kFlatContrast) / (kBusyContrast - kFlatContrast), 0.0f, 1.0f);
    return kDitherStrength * (1.0f - busy * (1.0f - kBusyShare));
}

float Weighted(float Red, float Green, float Blue) {
    return kWeightRed * Red * Red + kWeightGreen * Green * Green + kWeightBlue * Blue * Blue;
}

std::uint8_t ToChannel(float Value) { return static_cast<std::uint8_t>(std::clamp(std::lround(Value), 0L, 255L)); }

std::uint32_t PackBGR(const std::uint8_t* Pixel) {
    return Pixel[0] | (std::uint32_t{Pixel[1]} << 8) | (std::uint32_t{Pixel[2]} << 16);
}

// TColor keeps red in the low byte; the rows keep blue first.
std::uint32_t ColorToBGR(TColor Color) {
    const auto value = static_cast<std::uint32_t>(Color);
    return ((value & 0xFF) << 16) | (value & 0xFF00) | ((value >> 16) & 0xFF);
}

// A palette in the weighted space, searched for the nearest entry: entries
// sorted by weighted green, searched outward from the nearest green until
// the green difference alone exceeds the best distance.
class TNearestSearch {
public:
    explicit TNearestSearch(const std::vector<TPaletteEntry>& Palette) {
        const std::size_t count = Palette.size();
        FOrder.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            FOrder[i] = static_cast<std::uint16_t>(i);
        std::stable_sort(FOrder.begin(), FOrder.end(),
                         [&](std::uint16_t A, std::uint16_t B) { return Palette[A].peGreen < Palette[B].peGreen; });
        FRed.resize(count);
        FGreen.resize(count);
        FBlue.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const TPaletteEntry& entry = Palette[FOrder[i]];
            FRed[i] = static_cast<float>(entry.peRed);
            FGreen[i] = static_cast<float>(entry.peGreen);
            FBlue[i] = static_cast<float>(entry.peBlue);
        }
    }

    // The palette index nearest to the colour; Distance receives its
    // weighted squared distance. The lowest index wins a tie.
    std::uint16_t Nearest(float Red, float Green, float Blue, float& Distance) const {
        const std::size_t count = FGreen.size();
        const std::size_t start =
            static_cast<std::size_t>(std::lower_bound(FGreen.begin(), FGreen.end(), Green) - FGreen.begin());
        float best = std::numeric_limits<float>::max();
        std::size_t bestAt = 0;
        const auto consider = [&](std::size_t At) {
            const float d = Weighted(FRed[At] - Red, FGreen[At] - Green, FBlue[At] - Blue);
            if (d < best || (d == best && FOrder[At] < FOrder[bestAt])) {
                best = d;
                bestAt = At;
            }
        };
        std::size_t up = start, down = start;
        bool upOpen = up<count, downOpen = down> 0;
        while (upOpen || downOpen) {
            if (upOpen) {
                const float dg = FGreen[up] - Green;
                if (kWeightGreen * dg * dg > best)
                    upOpen = false;
                else {
                    consider(up);
                    upOpen = ++up < count;
                }
            }
            if (downOpen) {
                const float dg = Green - FGreen[down - 1];
                if (kWeightGreen * dg * dg > best)
                    downOpen = false;
                else {
                    consider(down - 1);
                    downOpen = --down > 0;
                }
            }
        }
        Distance = best;
        return FOrder[bestAt];
    }

private:
    std::vector<std::uint16_t> FOrder;
    std::vector<float> FRed, FGreen, FBlue;
};

// The distinct colours of a frame, while there are at most Limit of them.
class TExactColors {
public:
    // Pixels bounds the colours as well: a small frame gets a small table.
    TExactColors(std::size_t Limit, std::size_t Pixels)
        : FLimit(Limit),
          FMask(std::min(kExactTableSize, std::bit_ceil(4 * std::max<std::size_t>(std::min(Pixels, Limit), 1))) - 1),
          FSlots(FMask + 1, kEmpty) {
        CountTableWork(static_cast<std::int64_t>(FSlots.size()));
    }

    // False once the frame has more than Limit colours.
    bool Add(std::uint32_t Color) {
        if (Color == FLast)
            return true;
        FLast = Color;
        std::size_t slot = (Color * 2654435761u) >> 22 & FMask;
        while (FSlots[slot] != kEmpty) {
            if (FSlots[slot] == Color)
                return true;
            slot = (slot + 1) & FMask;
        }
        if (FColors.size() == FLimit)
            return false;
        FSlots[slot] = Color;
        FColors.push_back(Color);
        return true;
    }

    std::vector<std::uint32_t>& Colors() { return FColors; }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
    std::size_t FLimit;
    std::size_t FMask;
    std::vector<std::uint32_t> FSlots;
    std::vector<std::uint32_t> FColors;
    std::uint32_t FLast = kEmpty;
};

// Wu's cumulative moments over the histogram, and the split into boxes.
class TWuSplit {
public:
    struct TBox {
        int R0, R1, G0, G1, B0, B1;
    };

    TWuSplit()
        : FWeight(kMomentCells), FRed(kMomentCells), FGreen(kMomentCells), FBlue(kMomentCells), FSquares(kMomentCells) {
        CountTableWork(static_cast<std::int64_t>(kMomentCells));
    }

    static std::size_t At(int R, int G, int B) {
        return (static_cast<std::size_t>(R) * kMomentSide + static_cast<std::size_t>(G)) * kMomentSide +
               static_cast<std::size_t>(B);
    }

    void Add(const std::uint8_t* Pixel) {
        const int b = Pixel[0], g = Pixel[1], r = Pixel[2];
        const std::size_t at =
            At((r >> (8 - kHistogramBits)) + 1, (g >> (8 - kHistogramBits)) + 1, (b >> (8 - kHistogramBits)) + 1);
        if (FWeight[at] == 0)
            FOccupied.push_back(static_cast<std::uint32_t>(at));
        FWeight[at] += 1;
        FRed[at] += r;
        FGreen[at] += g;
        FBlue[at] += b;
        FSquares[at] += static_cast<double>(Weighted(float(r), float(g), float(b)));
    }

    // Empty again for the next frame: only the occupied cells are cleared
    // unless the moments were made cumulative, so that a small frame costs
    // what its pixels do rather than the histogram's size.
    void Clear() {
        const auto zero = [this](std::size_t At) {
            FWeight[At] = FRed[At] = FGreen[At] = FBlue[At] = 0;
            FSquares[At] = 0;
        };
        if (FAccumulated) {
            CountTableWork(static_cast<std::int64_t>(kMomentCells));
            for (std::size_t at = 0; at < kMomentCells; ++at)
                zero(at);
        } else {
            CountTableWork(static_cast<std::int64_t>(FOccupied.size()));
            for (const std::uint32_t at : FOccupied)
                zero(at);
        }
        FOccupied.clear();
        FAccumulated = false;
    }

    // The occupied cells, before the moments are made cumulative, in the
    // histogram's order.
    std::vector<TFrameColorAnalysis::TCell> Cells() {
        CountTableWork(static_cast<std::int64_t>(FOccupied.size()));
        std::sort(FOccupied.begin(), FOccupied.end());
        std::vector<TFrameColorAnalysis::TCell> cells;
        cells.reserve(FOccupied.size());
        for (const std::size_t at : FOccupied) {
            const auto n = static_cast<double>(FWeight[at]);
            const double red = static_cast<double>(FRed[at]) / n, green = static_cast<double>(FGreen[at]) / n,
                         blue = static_cast<double>(FBlue[at]) / n;
            const double spread =
                FSquares[at] - n * (kWeightRed * red * red + kWeightGreen * green * green + kWeightBlue * blue * blue);
            cells.push_back({static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue),
                             static_cast<std::uint32_t>(FWeight[at]), static_cast<float>(std::max(spread, 0.0))});
        }
        return cells;
    }

    void Accumulate() {
        FAccumulated = true;
        CountTableWork(static_cast<std::int64_t>(kMomentCells));
        for (int r = 1; r < kMomentSide; ++r)
            for (int g = 1; g < kMomentSide; ++g)
                for (int b = 1; b < kMomentSide; ++b) {
                    const std::size_t at = At(r, g, b);
                    const auto sum = [&](auto& M) {
                        M[at] += M[At(r - 1, g, b)] + M[At(r, g - 1, b)] + M[At(r, g, b - 1)] - M[At(r - 1, g - 1, b)] -
                                 M[At(r - 1, g, b - 1)] - M[At(r, g - 1, b - 1)] + M[At(r - 1, g - 1, b - 1)];
                    };
                    sum(FWeight);
                    sum(FRed);
                    sum(FGreen);
                    sum(FBlue);
                    sum(FSquares);
                }
    }

    // Up to Count boxes of the largest weighted variance first.
    std::vector<TBox> Split(std::int32_t Count) const {
        std::vector<TBox> boxes{{0, kHistogramSide, 0, kHistogramSide, 0, kHistogramSide}};
        std::vector<double> variance{Variance(boxes[0])};
        boxes.reserve(static_cast<std::size_t>(Count));
        while (static_cast<std::int32_t>(boxes.size()) < Count) {
            const auto next =
                static_cast<std::size_t>(std::max_element(variance.begin(), variance.end()) - variance.begin());
            if (variance[next] <= 0)
                break;
            TBox second{};
            if (!Cut(boxes[next], second)) {
                variance[next] = 0;
                continue;
            }
            boxes.push_back(second);
            variance[next] = Variance(boxes[next]);
            variance.push_back(Variance(second));
        }
        return boxes;
    }

    TPaletteEntry Mean(const TBox& Box) const {
        const auto weight = static_cast<double>(Volume(Box, FWeight));
        const auto channel = [&](const std::vector<std::int64_t>& M) {
            return ToChannel(static_cast<float>(static_cast<double>(Volume(Box, M)) / weight));
        };
        return {channel(FRed), channel(FGreen), channel(FBlue), 0};
    }

    bool Empty(const TBox& Box) const { return Volume(Box, FWeight) == 0; }

private:
    template <class T>
    static T Volume(const TBox& Box, const std::vector<T>& M) {
        return M[At(Box.R1, Box.G1, Box.B1)] - M[At(Box.R1, Box.G1, Box.B0)] - M[At(Box.R1, Box.G0, Box.B1)] +
               M[At(Box.R1, Box.G0, Box.B0)] - M[At(Box.R0, Box.G1, Box.B1)] + M[At(Box.R0, Box.G1, Box.B0)] +
               M[At(Box.R0, Box.G0, Box.B1)] - M[At(Box.R0, Box.G0, Box.B0)];
    }

    // The box's sum with the cut axis at Position: Volume is Top(hi) minus
    // Top(lo) along that axis.
    template <class T>
    static T Top(const TBox& Box, int Axis, int Position, const std::vector<T>& M) {
        switch (Axis) {
        case 0:
            return M[At(Position, Box.G1, Box.B1)] - M[At(Position, Box.G1, Box.B0)] - M[At(Position, Box.G0, Box.B1)] +
                   M[At(Position, Box.G0, Box.B0)];
        case 1:
            return M[At(Box.R1, Position, Box.B1)] - M[At(Box.R1, Position, Box.B0)] - M[At(Box.R0, Position, Box.B1)] +
                   M[At(Box.R0, Position, Box.B0)];
        default:
            return M[At(Box.R1, Box.G1, Position)] - M[At(Box.R1, Box.G0, Position)] - M[At(Box.R0, Box.G1, Position)] +
                   M[At(Box.R0, Box.G0, Position)];
        }
    }

    static double Spread(double Red, double Green, double Blue, double Weight) {
        return (kWeightRed * Red * Red + kWeightGreen * Green * Green + kWeightBlue * Blue * Blue) / Weight;
    }

    double Variance(const TBox& Box) const {
        const auto weight = static_cast<double>(Volume(Box, FWeight));
        if (weight <= 1)
            return 0;
        return Volume(Box, FSquares) - Spread(static_cast<double>(Volume(Box, FRed)),
                                              static_cast<double>(Volume(Box, FGreen)),
                                              static_cast<double>(Volume(Box, FBlue)), weight);
    }

    bool Cut(TBox& First, TBox& Second) const {
        const double wholeR = static_cast<double>(Volume(First, FRed));
        const double wholeG = static_cast<double>(Volume(First, FGreen));
        const double wholeB = static_cast<double>(Volume(First, FBlue));
        const double wholeW = static_cast<double>(Volume(First, FWeight));
        double best = 0;
        int bestAxis = -1, bestCut = 0;
        const int lows[3] = {First.R0, First.G0, First.B0};
        const int highs[3] = {First.R1, First.G1, First.B1};
        for (int axis = 0; axis < 3; ++axis) {
            const double baseR = -static_cast<double>(Top(First, axis, lows[axis], FRed));
            const double baseG = -static_cast<double>(Top(First, axis, lows[axis], FGreen));
            const double baseB = -static_cast<double>(Top(First, axis, lows[axis], FBlue));
            const double baseW = -static_cast<double>(Top(First, axis, lows[axis], FWeight));
            for (int cut = lows[axis] + 1; cut < highs[axis]; ++cut) {
                const double halfR = baseR + static_cast<double>(Top(First, axis, cut, FRed));
                const double halfG = baseG + static_cast<double>(Top(First, axis, cut, FGreen));
                const double halfB = baseB + static_cast<double>(Top(First, axis, cut, FBlue));
                const double halfW = baseW + static_cast<double>(Top(First, axis, cut, FWeight));
                if (halfW == 0 || halfW == wholeW)
                    continue;
                const double value = Spread(halfR, halfG, halfB, halfW) +
                                     Spread(wholeR - halfR, wholeG - halfG, wholeB - halfB, wholeW - halfW);
                if (value > best) {
                    best = value;
                    bestAxis = axis;
                    bestCut = cut;
                }
            }
        }
        if (bestAxis < 0)
            return false;
        Second = First;
        switch (bestAxis) {
        case 0: First.R1 = Second.R0 = bestCut; break;
        case 1: First.G1 = Second.G0 = bestCut; break;
        default: First.B1 = Second.B0 = bestCut; break;
        }
        return true;
    }

    std::vector<std::int64_t> FWeight, FRed, FGreen, FBlue;
    std::vector<double> FSquares;
    // The cells Add made non-zero, in the order it met them.
    std::vector<std::uint32_t> FOccupied;
    bool FAccumulated = false;
};

// Lloyd passes: each cell goes to its nearest colour, each colour moves to
// the mean of its cells; a colour that wins no cell stays where it is.
void RefineByKMeans(std::vector<TPaletteEntry>& Palette, const std::vector<TFrameColorAnalysis::TCell>& Cells) {
    const std::size_t count = Palette.size();
    std::vector<double> sums(4 * count);
    for (int pass = 0; pass < kKMeansPasses; ++pass) {
        const TNearestSearch search(Palette);
        std::fill(sums.begin(), sums.end(), 0.0);
        for (const auto& cell : Cells) {
            float distance = 0;
            const std::size_t index = search.Nearest(cell.Red, cell.Green, cell.Blue, distance);
            const double n = cell.Count;
            sums[4 * index] += n * static_cast<double>(cell.Red);
            sums[4 * index + 1] += n * static_cast<double>(cell.Green);
            sums[4 * index + 2] += n * static_cast<double>(cell.Blue);
            sums[4 * index + 3] += n;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const double n = sums[4 * i + 3];
            if (n == 0)
                continue;
            Palette[i] = {ToChannel(static_cast<float>(sums[4 * i] / n)),
                          ToChannel(static_cast<float>(sums[4 * i + 1] / n)),
                          ToChannel(static_cast<float>(sums[4 * i + 2] / n)), 0};
        }
    }
}

double CostOf(const TNearestSearch& Search, const std::vector<TFrameColorAnalysis::TCell>& Cells) {
    double cost = 0;
    for (const auto& cell : Cells) {
        float distance = 0;
        Search.Nearest(cell.Red, cell.Green, cell.Blue, distance);
        cost += static_cast<double>(distance) * cell.Count + static_cast<double>(cell.Spread);
    }
    return cost;
}

std::uint64_t PixelCount(const std::vector<TFrameColorAnalysis::TCell>& Cells) {
    std::uint64_t total = 0;
    for (const auto& cell : Cells)
        total += cell.Count;
    return total;
}

}  // namespace

TTrueColorFrame ReadTrueColorFrame(TBitmap& Bitmap) {
    TTrueColorFrame frame;
    frame.Width = Bitmap.Width();
    frame.Height = Bitmap.Height();
    if (frame.Width <= 0 || frame.Height <= 0)
        RaiseGIFError(errors::SInvalidImageDimensions);
    if (Bitmap.Transparent())
        frame.TransparentColor = Bitmap.TransparentColor();
    TDIBReader reader(Bitmap, pf24bit);
    const auto rowBytes = static_cast<std::size_t>(frame.Width) * 3;
    frame.Pixels.resize(rowBytes * static_cast<std::size_t>(frame.Height));
    for (std::int32_t y = 0; y < frame.Height; ++y)
        std::memcpy(frame.Pixels.data() + rowBytes * static_cast<std::size_t>(y), reader.RowAddress(y), rowBytes);
    return frame;
}

TFrameColorAnalysis::TFrameColorAnalysis(const TTrueColorFrame& Frame, std::int32_t MaxColors) {
    const auto limit = static_cast<std::size_t>(std::clamp(MaxColors, 1, kMaxPaletteColors));
    const bool hasSkip = Frame.TransparentColor.has_value();
    const std::uint32_t skip = hasSkip ? ColorToBGR(*Frame.TransparentColor) : 0;
    const std::size_t pixels = Frame.Pixels.size() / 3;

    TExactColors exact(limit, pixels);
    bool few = true;
    // The histogram's moments take more than a megabyte, far more than
    // analysing a small frame; so each thread keeps its histogram and clears
    // what the frame used, errors included.
    thread_local std::unique_ptr<TWuSplit> spare;
    struct TLease {
        std::unique_ptr<TWuSplit> Split;
        ~TLease() {
            Split->Clear();
            spare = std::move(Split);
        }
    } lease{spare ? std::move(spare) : std::make_unique<TWuSplit>()};
    TWuSplit* split = lease.Split.get();
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* pixel = &Frame.Pixels[3 * i];
        if (hasSkip && PackBGR(pixel) == skip)
            continue;
        if (few)
            few = exact.Add(PackBGR(pixel));
        split->Add(pixel);
    }
    FCells = split->Cells();
    if (few) {
        // Sorted, so that frames of the same colours get the same palette.
        std::vector<std::uint32_t>& colors = exact.Colors();
        std::sort(colors.begin(), colors.end());
        for (const std::uint32_t color : colors)
            FPalette.push_back({static_cast<std::uint8_t>(color >> 16), static_cast<std::uint8_t>(color >> 8),
                                static_cast<std::uint8_t>(color), 0});
        if (FPalette.empty())
            FPalette.push_back({0, 0, 0, 0});
        FExact = true;
        return;
    }
    split->Accumulate();
    for (const TWuSplit::TBox& box : split->Split(static_cast<std::int32_t>(limit)))
        if (!split->Empty(box))
            FPalette.push_back(split->Mean(box));
    RefineByKMeans(FPalette, FCells);
    FOwnCost = CostOf(TNearestSearch(FPalette), FCells);
}

// ---------------------------------------------------------------- sequence

struct TSequenceQuantizer::TState {
    TSequenceQuantizerOptions Options;
    std::int32_t Frames = 0;
    std::int32_t PaletteChanges = 0;

    // The palette in use, its search and its per-cell cache of nearest
    // entries (-1: not yet searched).
    std::vector<TPaletteEntry> Palette;
    bool PaletteExact = false;
    std::unique_ptr<TNearestSearch> Search;
    std::vector<std::int16_t> Cache;
    // The cells of Cache searched since the palette was adopted: a new
    // palette clears only those, not the whole cache for every change.
    std::vector<std::uint32_t> Searched;
    // An exact palette's colours (blue, green, red packed), in its order.
    std::vector<std::uint32_t> ExactKeys;

    // The previous frame's indices and, per pixel, the colour its index was
    // chosen for; empty when the next frame cannot take them over.
    std::int32_t Width = 0, Height = 0;
    std::vector<std::uint8_t> Indices;
    std::vector<std::uint8_t> Chosen;
    // With StillAsReserved, the colour each pixel shows after the previous
    // frame (red, green, blue packed); empty when unknown.
    std::vector<std::uint32_t> Shown;
    // The index the last frame wrote for the reserved one.
    std::optional<std::uint8_t> LastReserved;

    void Adopt(const std::vector<TPaletteEntry>& Value, bool Exact) {
        Palette = Value;
        PaletteExact = Exact;
        Search = std::make_unique<TNearestSearch>(Palette);
        CountTableWork(static_cast<std::int64_t>(Searched.size()));
        for (const std::uint32_t cell : Searched)
            Cache[cell] = -1;
        Searched.clear();
        // Only a palette that dithers looks colours up.
        if (!Exact && Cache.empty()) {
            CountTableWork(static_cast<std::int64_t>(kLookupCells));
            Cache.assign(kLookupCells, -1);
        }
        ExactKeys.clear();
        if (Exact)
            for (const TPaletteEntry& entry : Palette)
                ExactKeys.push_back(entry.peBlue | (std::uint32_t{entry.peGreen} << 8) |
                                    (std::uint32_t{entry.peRed} << 16));
        Indices.clear();
        Chosen.clear();
    }

    // An exact palette's entry of the colour; its colours are sorted.
    std::uint8_t ExactIndex(std::uint32_t Color) const {
        const auto found = std::lower_bound(ExactKeys.begin(), ExactKeys.end(), Color);
        return static_cast<std::uint8_t>(found == ExactKeys.end() ? 0 : found - ExactKeys.begin());
    }

    // The nearest entry to the colour of the cell the pixel falls in.
    std::uint8_t Lookup(float Red, float Green, float Blue) {
        constexpr int shift = 8 - kLookupBits;
        const int r = std::clamp(static_cast<int>(Red + 0.5f), 0, 255) >> shift;
        const int g = std::clamp(static_cast<int>(Green + 0.5f), 0, 255) >> shift;
        const int b = std::clamp(static_cast<int>(Blue + 0.5f), 0, 255) >> shift;
        const auto cell = static_cast<std::size_t>((r << (2 * kLookupBits)) | (g << kLookupBits) | b);
        std::int16_t& cached = Cache[cell];
        if (cached < 0) {
            Searched.push_back(static_cast<std::uint32_t>(cell));
            constexpr float half = static_cast<float>(1 << shift) / 2 - 0.5f;
            float distance = 0;
            cached = static_cast<std::int16_t>(Search->Nearest(static_cast<float>(r << shift) + half,
                                                               static_cast<float>(g << shift) + half,
                                                               static_cast<float>(b << shift) + half, distance));
        }
        return static_cast<std::uint8_t>(cached);
    }

    // Whether the frame keeps the palette in use: when it holds the frame's
    // exact colours, or serves it nearly as well as the frame's own.
    bool Keeps(const TFrameColorAnalysis& Analysis) const {
        if (!Search)
            return false;
        if (Analysis.Exact() != PaletteExact)
            return false;
        const double cost = CostOf(*Search, Analysis.Cells());
        if (Analysis.Exact())
            return cost == 0;
        const double slack = kShareSlackPerPixel * static_cast<double>(PixelCount(Analysis.Cells()));
        return cost <= Analysis.OwnCost() * (1 + kShareTolerance) + slack;
    }
};

TSequenceQuantizer::TSequenceQuantizer(const TSequenceQuantizerOptions& Options) : FState(std::make_unique<TState>()) {
    FState->Options = Options;
    FState->Options.MaxColors = std::clamp(Options.MaxColors, kMinPaletteColors, kMaxPaletteColors);
}

TSequenceQuantizer::~TSequenceQuantizer() = default;

std::int32_t TSequenceQuantizer::AnalysisColors() const {
    const TSequenceQuantizerOptions& options = FState->Options;
    if (options.ReservedIndex && *options.ReservedIndex < options.MaxColors)
        return options.MaxColors - 1;
    return options.MaxColors;
}

void TSequenceQuantizer::SkipFrame() {
    FState->Indices.clear();
    FState->Chosen.clear();
    FState->Shown.clear();
}

std::int32_t TSequenceQuantizer::PaletteChanges() const { return FState->PaletteChanges; }

std::optional<std::uint8_t> TSequenceQuantizer::LastReservedIndex() const { return FState->LastReserved; }

std::unique_ptr<TBitmap> TSequenceQuantizer::QuantizeBitmap(TBitmap& Bitmap) {
    const TTrueColorFrame frame = ReadTrueColorFrame(Bitmap);
    const TFrameColorAnalysis analysis(frame, AnalysisColors());
    return QuantizeFrame(frame, analysis);
}

std::unique_ptr<TBitmap> TSequenceQuantizer::QuantizeFrame(const TTrueColorFrame& Frame,
                                                           const TFrameColorAnalysis& Analysis) {
    TState& state = *FState;
    const std::int32_t width = Frame.Width, height = Frame.Height;
    if (width <= 0 || height <= 0)
        RaiseGIFError(errors::SInvalidImageDimensions);
    if (!state.Keeps(Analysis)) {
        if (state.Frames > 0)
            ++state.PaletteChanges;
        state.Adopt(Analysis.Palette(), Analysis.Exact());
    }
    ++state.Frames;
    const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const bool sameSize = state.Width == width && state.Height == height;
    const bool still = sameSize && state.Indices.size() == pixels;
    if (!still) {
        state.Indices.assign(pixels, 0);
        state.Chosen.assign(3 * pixels, 0);
        state.Width = width;
        state.Height = height;
    }

    // The palette index each colour index maps to, around the reserved one.
    std::optional<std::uint8_t> reserved = state.Options.ReservedIndex;
    std::array<std::uint8_t, kMaxPaletteColors> slot{};
    std::vector<TPaletteEntry> table;
    for (std::size_t i = 0; i < state.Palette.size(); ++i) {
        if (reserved && table.size() == *reserved)
            table.push_back({0, 0, 0, 0});
        slot[i] = static_cast<std::uint8_t>(table.size());
        table.push_back(state.Palette[i]);
    }
    // A GIF's table holds a power of two entries: filling it up to the
    // reserved index costs nothing and gives that index an entry. Where that
    // would double the table, the entry after the palette stands in for it.
    if (state.Options.StillAsReserved && reserved && *reserved >= table.size()) {
        if (*reserved >= std::bit_ceil(table.size() + 1))
            reserved = static_cast<std::uint8_t>(table.size());
        table.resize(std::size_t{*reserved} + 1, {0, 0, 0, 0});
    }
    state.LastReserved = reserved;
    const bool hasSkip = Frame.TransparentColor.has_value();
    const std::uint32_t skip = hasSkip ? ColorToBGR(*Frame.TransparentColor) : 0;
    // The previous frame's pixel shows Palette[Indices[at]]: the same index
    // again may be written as the reserved one.
    // A pixel whose new colour is exactly the one on screen, under this
    // palette or the one before, may be written as the reserved index.
    const bool keepShown = state.Options.StillAsReserved && reserved && *reserved < table.size();
    const bool showThrough = keepShown && sameSize && state.Shown.size() == pixels;
    if (!keepShown)
        state.Shown.clear();
    else if (!showThrough)
        state.Shown.assign(pixels, 0);
    const auto packed = [&](std::uint8_t Index) {
        const TPaletteEntry& entry = state.Palette[Index];
        return (std::uint32_t{entry.peRed} << 16) | (std::uint32_t{entry.peGreen} << 8) | entry.peBlue;
    };

    TPaletteHolder palette(CreatePalette(table));
    auto result = std::make_unique<TBitmap>();
    TDIBWriter writer(*result, pf8bit, width, height, palette.Get());
    const bool dither = !state.PaletteExact;

    // The errors carried to the next row, per channel, one entry per column
    // plus one at either end; the current row's in the same layout.
    const auto columns = static_cast<std::size_t>(width) + 2;
    std::vector<float> below(3 * columns), current(3 * columns);
    for (std::int32_t y = 0; y < height; ++y) {
        std::swap(current, below);
        std::fill(below.begin(), below.end(), 0.0f);
        std::uint8_t* target = writer.RowAddress(y);
        const bool forward = (y & 1) == 0;
        const std::int32_t step = forward ? 1 : -1;
        for (std::int32_t i = 0; i < width; ++i) {
            const std::int32_t x = forward ? i : width - 1 - i;
            const std::size_t at =
                static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
            const std::uint8_t* pixel = &Frame.Pixels[3 * at];
            const std::size_t e = 3 * (static_cast<std::size_t>(x) + 1);
            if (hasSkip && PackBGR(pixel) == skip) {
                target[x] = slot[0];
                state.Indices[at] = 0;
                if (keepShown)
                    state.Shown[at] = packed(0);
                continue;
            }
            const float red = pixel[2], green = pixel[1], blue = pixel[0];
            std::uint8_t* chosen = &state.Chosen[3 * at];
            std::uint8_t index = 0;
            float wantRed = red, wantGreen = green, wantBlue = blue;
            if (dither) {
                wantRed += current[e];
                wantGreen += current[e + 1];
                wantBlue += current[e + 2];
            }
            if (still && Weighted(red - chosen[2], green - chosen[1], blue - chosen[0]) <= kStillDistance) {
                index = state.Indices[at];
            } else {
                index = dither ? state.Lookup(wantRed, wantGreen, wantBlue) : state.ExactIndex(PackBGR(pixel));
                if (dither && i > 0) {
                    const std::uint8_t before = state.Indices[at - static_cast<std::size_t>(step)];
                    const TPaletteEntry& a = state.Palette[before];
                    const TPaletteEntry& b = state.Palette[index];
                    if (Weighted(wantRed - a.peRed, wantGreen - a.peGreen, wantBlue - a.peBlue) <=
                        Weighted(wantRed - b.peRed, wantGreen - b.peGreen, wantBlue - b.peBlue) + kRunBias)
                        index = before;
                }
                state.Indices[at] = index;
                chosen[0] = pixel[0];
                chosen[1] = pixel[1];
                chosen[2] = pixel[2];
            }
            if (!keepShown) {
                target[x] = slot[index];
            } else if (const std::uint32_t colour = packed(index); showThrough && state.Shown[at] == colour) {
                target[x] = *reserved;
            } else {
                target[x] = slot[index];
                state.Shown[at] = colour;
            }
            if (!dither)
                continue;
            const TPaletteEntry& got = state.Palette[index];
            const float strength = DitherStrength(Frame, x, y);
            const float errors[3] = {
                std::clamp((wantRed - static_cast<float>(got.peRed)) * strength, -kMaxDiffusedError, kMaxDiffusedError),
                std::clamp((wantGreen - static_cast<float>(got.peGreen)) * strength, -kMaxDiffusedError,
                           kMaxDiffusedError),
                std::clamp((wantBlue - static_cast<float>(got.peBlue)) * strength, -kMaxDiffusedError,
                           kMaxDiffusedError)};
            const auto ahead = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(e) + 3 * step);
            const auto behind = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(e) - 3 * step);
            for (std::size_t c = 0; c < 3; ++c) {
                const float error = errors[c];
                current[ahead + c] += error * (7.0f / 16);
                below[behind + c] += error * (3.0f / 16);
                below[e + c] += error * (5.0f / 16);
                below[ahead + c] += error * (1.0f / 16);
            }
        }
    }
    writer.Close();
    return result;
}

std::unique_ptr<TBitmap> QuantizePerceptual(TBitmap& Bitmap, std::int32_t MaxColors) {
    TSequenceQuantizerOptions options;
    options.MaxColors = MaxColors;
    // The import makes the transparent pixels an entry of their own after
    // the reduction, so the palette leaves one free.
    if (Bitmap.Transparent())
        options.MaxColors = std::min(options.MaxColors, kMaxPaletteColors - 1);
    TSequenceQuantizer quantizer(options);
    return quantizer.QuantizeBitmap(Bitmap);
}

}  // namespace gif
