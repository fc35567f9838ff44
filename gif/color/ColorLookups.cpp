#include "gifkit/gif/color/ColorLookups.h"

#include <algorithm>
#include <cstdlib>

namespace gif {

namespace {

template <class Lookup>
const TColorLookupClass MakeClass(const char* Name) {
    return {Name, [](HPALETTE Palette) -> std::unique_ptr<TColorLookup> { return std::make_unique<Lookup>(Palette); }};
}

// Greater than any city-block distance between two colours (3 x 255).
constexpr std::int32_t kFarthest = 196608;
// Bits of an entry's index in a search key.
constexpr int kIndexBits = 8;
// The channels of unused slots: farther from any colour than any entry.
constexpr std::int16_t kNowhere = 4096;

}  // namespace

const TColorLookupClass TFastColorLookup::ClassInfo = MakeClass<TFastColorLookup>("TFastColorLookup");
const TColorLookupClass TSlowColorLookup::ClassInfo = MakeClass<TSlowColorLookup>("TSlowColorLookup");
const TColorLookupClass TNetscapeColorLookup::ClassInfo = MakeClass<TNetscapeColorLookup>("TNetscapeColorLookup");
const TColorLookupClass TGrayScaleLookup::ClassInfo = MakeClass<TGrayScaleLookup>("TGrayScaleLookup");
const TColorLookupClass TMonochromeLookup::ClassInfo = MakeClass<TMonochromeLookup>("TMonochromeLookup");

// ---------------------------------------------------------------- TFastColorLookup

TFastColorLookup::TFastColorLookup(HPALETTE Palette)
    : TColorLookup(Palette),
      FPaletteCopy(std::make_unique<TPaletteEntry[]>(kMaxEntries)),
      FNearestCache(std::make_unique_for_overwrite<std::int16_t[]>(kCacheCells)),
      FChannels(std::make_unique<std::int16_t[]>(3 * kMaxEntries)) {
    const std::uint32_t count = GetPaletteEntries(Palette, 0, kMaxEntries, FPaletteCopy.get());
    SetColorCount(static_cast<std::int32_t>(count));
    std::fill_n(FNearestCache.get(), kCacheCells, std::int16_t{-1});
    std::fill_n(FChannels.get(), 3 * kMaxEntries, kNowhere);
    for (std::uint32_t i = 0; i < count; ++i) {
        const TPaletteEntry& entry = FPaletteCopy[i];
        std::int16_t& cell = FNearestCache[CellOf(entry.peRed, entry.peGreen, entry.peBlue)];
        if (cell < 0)
            cell = static_cast<std::int16_t>(i);
        FChannels[i] = entry.peRed;
        FChannels[kMaxEntries + i] = entry.peGreen;
        FChannels[2 * kMaxEntries + i] = entry.peBlue;
    }
}

std::int32_t TFastColorLookup::SearchNearest(std::size_t Cell, std::uint8_t Red, std::uint8_t Green,
                                             std::uint8_t Blue) {
    const std::int16_t* reds = FChannels.get();
    const std::int16_t* greens = reds + kMaxEntries;
    const std::int16_t* blues = greens + kMaxEntries;
    // Each entry's distance with its index below it: the least key is the
    // least distance, and of equal distances the lowest index, just as
    // keeping the first strictly smaller distance. Over all 256 slots (the
    // unused ones lie far outside the colour cube), so that the compiler
    // runs several entries at a time.
    std::int32_t best = kFarthest << kIndexBits;
    for (std::size_t i = 0; i < kMaxEntries; ++i) {
        const std::int32_t distance = std::abs(reds[i] - Red) + std::abs(greens[i] - Green) + std::abs(blues[i] - Blue);
        best = std::min(best, (distance << kIndexBits) | static_cast<std::int32_t>(i));
    }
    const auto index = static_cast<std::int16_t>(best & ((1 << kIndexBits) - 1));
    FNearestCache[Cell] = index;
    return index;
}

// ---------------------------------------------------------------- TSlowColorLookup

TSlowColorLookup::TSlowColorLookup(HPALETTE Palette) : TColorLookup(Palette), FMatchPalette(Palette) {
    const std::uint32_t count = GetPaletteEntries(Palette, 0, 0, nullptr);
    if (count > 0) {
        FPaletteCopy.resize(count);
        const std::uint32_t read =
            GetPaletteEntries(Palette, 0, std::min<std::uint32_t>(count, 256), FPaletteCopy.data());
        SetColorCount(static_cast<std::int32_t>(read));
    }
}

}  // namespace gif
