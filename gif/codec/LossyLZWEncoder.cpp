#include "gifkit/gif/codec/LossyLZWEncoder.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "gifkit/gif/base/WorkCount.h"

namespace gif {

namespace {

constexpr std::uint32_t kColorKnown = 0x01000000;

std::int32_t ErrorBetween(std::uint32_t A, std::uint32_t B) {
    const std::uint8_t a[3] = {static_cast<std::uint8_t>(A >> 16), static_cast<std::uint8_t>(A >> 8),
                               static_cast<std::uint8_t>(A)};
    const std::uint8_t b[3] = {static_cast<std::uint8_t>(B >> 16), static_cast<std::uint8_t>(B >> 8),
                               static_cast<std::uint8_t>(B)};
    return WeightedColorError(a, b);
}

}  // namespace

// The error of every pair of entries, and the dictionary as a tree: each
// code's first child, its next sibling and its last pixel. Walking a code's
// children finds the best extension within budget; literal codes have no
// pixel of their own beyond their value.
struct TLossyLZWEncoder::TTables {
    static constexpr std::uint32_t kNoMatch = std::numeric_limits<std::uint32_t>::max();

    std::array<std::uint32_t, 256 * 256> Cost{};
    std::array<std::int16_t, 4096> FirstChild{};
    std::array<std::int16_t, 4096> Sibling{};
    std::array<std::uint8_t, 4096> Suffix{};

    // What Cost was computed for: frames of one animation mostly share one
    // table, and recomputing 65536 errors costs more than a small frame.
    std::array<std::uint8_t, 3 * 256> Palette{};
    std::int32_t PaletteCount = -1;
    std::int32_t Transparent = -1;
    std::int32_t Lossiness = -1;

    void Prepare(const std::array<std::uint8_t, 3 * 256>& ForPalette, std::int32_t Count, std::int32_t ForTransparent,
                 std::int32_t ForLossiness) {
        if (Count == PaletteCount && ForTransparent == Transparent && ForLossiness == Lossiness &&
            std::equal(ForPalette.begin(), ForPalette.begin() + 3 * Count, Palette.begin()))
            return;
        // Outside the entries of both this palette and the last, every pair
        // is already no match, but a colour with itself: only the block of
        // the larger one changes, so that small tables cost little.
        const std::int32_t changed = PaletteCount < 0 ? 256 : std::max(Count, PaletteCount);
        Palette = ForPalette;
        PaletteCount = Count;
        Transparent = ForTransparent;
        Lossiness = ForLossiness;
        const std::int32_t limit = LossyErrorLimit(ForLossiness);
        CountTableWork(std::int64_t{changed} * changed);
        for (std::int32_t a = 0; a < changed; ++a)
            for (std::int32_t b = 0; b < changed; ++b) {
                std::uint32_t cost = kNoMatch;
                if (a == b) {
                    cost = 0;
                } else if (a < Count && b < Count && a != ForTransparent && b != ForTransparent) {
                    const std::int32_t error = WeightedColorError(&ForPalette[static_cast<std::size_t>(3 * a)],
                                                                  &ForPalette[static_cast<std::size_t>(3 * b)]);
                    if (error <= limit)
                        cost = static_cast<std::uint32_t>(error);
                }
                Cost[static_cast<std::size_t>(a * 256 + b)] = cost;
            }
    }
};

TLossyLZWEncoder::TLossyLZWEncoder(std::int32_t Lossiness, const std::uint8_t* Palette, std::int32_t PaletteCount,
                                   std::int32_t Transparent, const std::uint32_t* Beneath)
    : FLossiness(std::clamp(Lossiness, 0, kMaxLossiness)),
      FPaletteCount(Palette != nullptr ? std::clamp(PaletteCount, 0, 256) : 0),
      FTransparent(Transparent),
      FBeneath(Transparent >= 0 && Transparent < 256 ? Beneath : nullptr) {
    if (FPaletteCount > 0)
        std::memcpy(FPalette.data(), Palette, static_cast<std::size_t>(3 * FPaletteCount));
    for (std::int32_t i = 0; i < FPaletteCount; ++i)
        FColors[static_cast<std::size_t>(i)] = kColorKnown |
                                               std::uint32_t{FPalette[static_cast<std::size_t>(3 * i)]} << 16 |
                                               std::uint32_t{FPalette[static_cast<std::size_t>(3 * i + 1)]} << 8 |
                                               FPalette[static_cast<std::size_t>(3 * i + 2)];
}

TLossyLZWEncoder::~TLossyLZWEncoder() = default;

// The width schedule of the exact encoder: after a clear code the width goes
// back to the start; otherwise it grows by one once the next code has passed
// the largest code of the current width, up to 12 bits.
void TLossyLZWEncoder::EmitCode(std::int32_t Code) {
    TGIFEncoder::EmitCode(Code);
    if (FNextCode <= FCodeCeiling && !FClearPending)
        return;
    if (FClearPending) {
        FCodeSize = FStartCodeSize;
        FClearPending = false;
    } else {
        ++FCodeSize;
    }
    FCodeCeiling = FCodeSize == kMaxCodeBits ? std::int16_t{4096} : CodeMaskForSize(FCodeSize);
}

void TLossyLZWEncoder::EmitClear() {
    TGIFEncoder::EmitClear();
    std::fill_n(FTables->FirstChild.begin(), std::max<std::int32_t>(FNextCode, FClearMarker + 2), std::int16_t{0});
    FNextCode = static_cast<std::int16_t>(FClearMarker + 2);
}

void TLossyLZWEncoder::EncodePixels() {
    // Each thread keeps its tables, so the errors of a palette shared by the
    // frames of an animation are computed once.
    thread_local std::unique_ptr<TTables> spare;
    FTables = spare ? std::move(spare) : std::make_unique<TTables>();
    struct TScope {
        TLossyLZWEncoder& Encoder;
        ~TScope() { spare = std::move(Encoder.FTables); }
    } scope{*this};
    FTables->Prepare(FPalette, FPaletteCount, FTransparent, FLossiness);
    FNextCode = static_cast<std::int16_t>(kCodeLimit);

    EmitClear();
    if (FPixels[0] >= FColorLimit)
        RaiseColorNotInTable();
    FPrefixCode = FPixels[0];
    if (!FInterlaced) {
        EncodeRows(FPixels + 1, FPixels + static_cast<std::ptrdiff_t>(FFrameWidth) * FFrameHeight);
    } else {
        EncodeRows(FPixels + 1, FPixels + FFrameWidth);
        while (NextInterlacedRow())
            EncodeRows(FCursor, FCursor + FFrameWidth);
    }
    EmitCode(FPrefixCode);
}

void TLossyLZWEncoder::EncodeRows(const std::uint8_t* Begin, const std::uint8_t* End) {
    if (FBeneath != nullptr)
        EncodeRun<true>(Begin, End);
    else
        EncodeRun<false>(Begin, End);
}

template <bool WithBeneath>
void TLossyLZWEncoder::EncodeRun(const std::uint8_t* Begin, const std::uint8_t* End) {
    TTables& tables = *FTables;
    const auto colorLimit = static_cast<std::uint32_t>(std::max(FColorLimit, 0));
    const auto transparent = static_cast<std::uint32_t>(FTransparent);
    const std::uint32_t limit = static_cast<std::uint32_t>(LossyErrorLimit(FLossiness));
    for (const std::uint8_t* at = Begin; at != End; ++at) {
        const std::uint32_t pixel = *at;
        if (pixel >= colorLimit) [[unlikely]]
            RaiseColorNotInTable();
        const std::uint32_t* costs = &tables.Cost[static_cast<std::size_t>(pixel) * 256];
        // With the picture beneath known here, the transparent index and the
        // colours within budget of what shows through stand in for each other.
        std::uint32_t beneath = 0;
        if constexpr (WithBeneath)
            beneath = FBeneath[at - FPixels];
        const auto costOf = [&](std::uint32_t Candidate) {
            if constexpr (WithBeneath) {
                if (beneath != 0) {
                    if (pixel == transparent) {
                        if (Candidate == transparent)
                            return std::uint32_t{0};
                        const std::uint32_t color = FColors[Candidate];
                        if (color == 0)
                            return TTables::kNoMatch;
                        const auto error = static_cast<std::uint32_t>(ErrorBetween(color, beneath));
                        return error <= limit ? error : TTables::kNoMatch;
                    }
                    if (Candidate == transparent)
                        return FColors[pixel] == beneath ? std::uint32_t{0} : TTables::kNoMatch;
                }
            }
            return costs[Candidate];
        };
        // The child whose pixel is closest to the source pixel, within budget;
        // one that the next pixel can extend in turn comes first, as a longer
        // string saves a code; an exact one that can be extended ends the
        // search.
        const std::uint32_t* nextCosts =
            at + 1 != End ? &tables.Cost[static_cast<std::size_t>(at[1] < colorLimit ? at[1] : pixel) * 256] : nullptr;
        const auto extends = [&](std::int32_t Code) {
            if (nextCosts == nullptr)
                return false;
            for (std::int32_t child = tables.FirstChild[static_cast<std::size_t>(Code)]; child != 0;
                 child = tables.Sibling[static_cast<std::size_t>(child)])
                if (nextCosts[tables.Suffix[static_cast<std::size_t>(child)]] != TTables::kNoMatch)
                    return true;
            return false;
        };
        std::uint32_t bestCost = TTables::kNoMatch;
        bool bestExtends = false;
        std::int32_t best = 0;
        for (std::int32_t child = tables.FirstChild[static_cast<std::size_t>(FPrefixCode)]; child != 0;
             child = tables.Sibling[static_cast<std::size_t>(child)]) {
            const std::uint32_t cost = costOf(tables.Suffix[static_cast<std::size_t>(child)]);
            if (cost == TTables::kNoMatch || (bestExtends && cost >= bestCost))
                continue;
            const bool extending = extends(child);
            if ((extending && !bestExtends) || (extending == bestExtends && cost < bestCost)) {
                bestCost = cost;
                best = child;
                bestExtends = extending;
                if (cost == 0 && extending)
                    break;
            }
        }
        if (best != 0) {
            FPrefixCode = static_cast<std::int16_t>(best);
            continue;
        }
        EmitCode(FPrefixCode);
        if (FNextCode == kCodeLimit) {
            // A full table: start afresh, as the exact encoder does.
            FPrefixCode = static_cast<std::int16_t>(pixel);
            EmitClear();
            continue;
        }
        // The decoder enters the string just coded with the first pixel of
        // the next one, which is this source pixel as it is.
        const auto code = static_cast<std::size_t>(FNextCode);
        tables.Suffix[code] = static_cast<std::uint8_t>(pixel);
        tables.FirstChild[code] = 0;
        tables.Sibling[code] = tables.FirstChild[static_cast<std::size_t>(FPrefixCode)];
        tables.FirstChild[static_cast<std::size_t>(FPrefixCode)] = FNextCode;
        ++FNextCode;
        FPrefixCode = static_cast<std::int16_t>(pixel);
    }
}

}  // namespace gif
