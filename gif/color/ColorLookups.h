#pragma once

#include "gifkit/Export.h"

// Colour lookups: the palette index that stands for a true-colour pixel, and
// the colour of that entry, for the ditherers to measure their error by. Two
// kinds search a real palette; three compute the index for a palette of
// known layout. A lookup is made through its class, chosen at run time.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "gifkit/gif/base/PlatformGraphics.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

class TColorLookup;

// A lookup class: its name and its constructor from a palette.
struct TColorLookupClass {
    const char* Name;
    std::unique_ptr<TColorLookup> (*Create)(HPALETTE Palette);
};

class TColorLookup : public TObject {
public:
    PLATFORM_CLASS_NAME(TColorLookup)

    virtual const TColorLookupClass& ClassType() const = 0;

    // The index standing for (Red, Green, Blue), below ColorCount; the Out
    // parameters receive the colour that index stands for.
    virtual std::uint8_t MatchColor(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& OutRed,
                                    std::uint8_t& OutGreen, std::uint8_t& OutBlue) = 0;

    // The colours the lookup can answer; 0 when the palette gave none.
    std::int32_t ColorCount() const { return FColorCount; }

protected:
    // The base has no use for the palette; each kind decides.
    explicit TColorLookup(HPALETTE) {}
    void SetColorCount(std::int32_t Value) { FColorCount = Value; }

private:
    std::int32_t FColorCount = 0;
};

// Searches a copy of up to 256 palette entries for the least city-block
// distance, through a cache of 32 x 32 x 32 cells (the top five bits of each
// channel). Each entry claims its own cell first; the first colour matched
// in any other cell decides the answer for the whole cell.
class TFastColorLookup final : public TColorLookup {
public:
    PLATFORM_CLASS_NAME(TFastColorLookup)
    static const TColorLookupClass ClassInfo;
    const TColorLookupClass& ClassType() const override { return ClassInfo; }

    explicit TFastColorLookup(HPALETTE Palette);

    std::uint8_t MatchColor(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& OutRed,
                            std::uint8_t& OutGreen, std::uint8_t& OutBlue) override {
        const std::size_t cell = CellOf(Red, Green, Blue);
        std::int32_t index = FNearestCache[cell];
        if (index < 0)
            index = SearchNearest(cell, Red, Green, Blue);
        const TPaletteEntry& entry = FPaletteCopy[static_cast<std::size_t>(index)];
        OutRed = entry.peRed;
        OutGreen = entry.peGreen;
        OutBlue = entry.peBlue;
        return static_cast<std::uint8_t>(index);
    }

    static constexpr std::size_t kCacheCells = 32768;
    static std::size_t CellOf(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue) {
        return (std::size_t{Blue} >> 3 << 10) | (std::size_t{Green} >> 3 << 5) | (std::size_t{Red} >> 3);
    }

private:
    // The entry of least city-block distance, the lowest index on a tie;
    // stored in Cell.
    std::int32_t SearchNearest(std::size_t Cell, std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue);

    static constexpr std::size_t kMaxEntries = 256;
    std::unique_ptr<TPaletteEntry[]> FPaletteCopy;
    std::unique_ptr<std::int16_t[]> FNearestCache;
    // The entries' channels as separate rows, for a search the compiler can
    // run several entries at a time.
    std::unique_ptr<std::int16_t[]> FChannels;
};

// Asks the platform's nearest-palette-index query for every pixel.
class TSlowColorLookup final : public TColorLookup {
public:
    PLATFORM_CLASS_NAME(TSlowColorLookup)
    static const TColorLookupClass ClassInfo;
    const TColorLookupClass& ClassType() const override { return ClassInfo; }

    explicit TSlowColorLookup(HPALETTE Palette);

    // The Out parameters are left as they are when the palette gave no
    // entries.
    std::uint8_t MatchColor(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& OutRed,
                            std::uint8_t& OutGreen, std::uint8_t& OutBlue) override {
        const auto index = static_cast<std::uint8_t>(GetNearestPaletteIndex(FMatchPalette, RGB(Red, Green, Blue)));
        if (index < FPaletteCopy.size()) {
            const TPaletteEntry& entry = FPaletteCopy[index];
            OutRed = entry.peRed;
            OutGreen = entry.peGreen;
            OutBlue = entry.peBlue;
        }
        return index;
    }

private:
    std::vector<TPaletteEntry> FPaletteCopy;
    HPALETTE FMatchPalette;
};

// The 6 x 6 x 6 colour cube: index 36 x red level + 6 x green level + blue
// level, each level (value + 3) div 51.
class TNetscapeColorLookup final : public TColorLookup {
public:
    PLATFORM_CLASS_NAME(TNetscapeColorLookup)
    static const TColorLookupClass ClassInfo;
    const TColorLookupClass& ClassType() const override { return ClassInfo; }

    static constexpr std::int32_t kLevelStep = 51;
    static constexpr std::int32_t kColors = 216;

    explicit TNetscapeColorLookup(HPALETTE Palette) : TColorLookup(Palette) { SetColorCount(kColors); }

    std::uint8_t MatchColor(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& OutRed,
                            std::uint8_t& OutGreen, std::uint8_t& OutBlue) override {
        OutRed = kLevelValues[Red];
        OutGreen = kLevelValues[Green];
        OutBlue = kLevelValues[Blue];
        return static_cast<std::uint8_t>(36 * kLevels[Red] + 6 * kLevels[Green] + kLevels[Blue]);
    }

private:
    // Each channel value's level and the value of that level, looked up
    // rather than divided: the error diffusion waits on this per pixel.
    using TTable = std::array<std::uint8_t, 256>;
    static constexpr TTable kLevels = [] {
        TTable levels{};
        for (std::size_t v = 0; v < levels.size(); ++v)
            levels[v] = static_cast<std::uint8_t>((v + 3) / kLevelStep);
        return levels;
    }();
    static constexpr TTable kLevelValues = [] {
        TTable values{};
        for (std::size_t v = 0; v < values.size(); ++v)
            values[v] = static_cast<std::uint8_t>(kLevels[v] * kLevelStep);
        return values;
    }();
};

// 256 greys, index = grey level (77 red + 150 green + 29 blue) shr 8.
class TGrayScaleLookup final : public TColorLookup {
public:
    PLATFORM_CLASS_NAME(TGrayScaleLookup)
    static const TColorLookupClass ClassInfo;
    const TColorLookupClass& ClassType() const override { return ClassInfo; }

    explicit TGrayScaleLookup(HPALETTE Palette) : TColorLookup(Palette) { SetColorCount(256); }

    std::uint8_t MatchColor(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& OutRed,
                            std::uint8_t& OutGreen, std::uint8_t& OutBlue) override {
        const auto grey = static_cast<std::uint8_t>((77 * Red + 150 * Green + 29 * Blue) >> 8);
        OutRed = OutGreen = OutBlue = grey;
        return grey;
    }
};

// Black at index 0, white at index 1: white when 77 red + 150 green + 29
// blue exceeds 0x7F00.
class TMonochromeLookup final : public TColorLookup {
public:
    PLATFORM_CLASS_NAME(TMonochromeLookup)
    static const TColorLookupClass ClassInfo;
    const TColorLookupClass& ClassType() const override { return ClassInfo; }

    static constexpr std::int32_t kWhiteAbove = 0x7F00;

    explicit TMonochromeLookup(HPALETTE Palette) : TColorLookup(Palette) { SetColorCount(2); }

    std::uint8_t MatchColor(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& OutRed,
                            std::uint8_t& OutGreen, std::uint8_t& OutBlue) override {
        const bool white = 77 * Red + 150 * Green + 29 * Blue > kWhiteAbove;
        OutRed = OutGreen = OutBlue = white ? 255 : 0;
        return white ? 1 : 0;
    }
};

// Calls Visit with the lookup as its own class when it is one of the five
// above, so that a per-pixel loop instantiated for it calls MatchColor
// directly; with the base class for any other.
template <class F>
void VisitColorLookup(TColorLookup& Lookup, F&& Visit) {
    const TColorLookupClass* kind = &Lookup.ClassType();
    if (kind == &TFastColorLookup::ClassInfo)
        Visit(static_cast<TFastColorLookup&>(Lookup));
    else if (kind == &TSlowColorLookup::ClassInfo)
        Visit(static_cast<TSlowColorLookup&>(Lookup));
    else if (kind == &TNetscapeColorLookup::ClassInfo)
        Visit(static_cast<TNetscapeColorLookup&>(Lookup));
    else if (kind == &TGrayScaleLookup::ClassInfo)
        Visit(static_cast<TGrayScaleLookup&>(Lookup));
    else if (kind == &TMonochromeLookup::ClassInfo)
        Visit(static_cast<TMonochromeLookup&>(Lookup));
    else
        Visit(Lookup);
}

}  // namespace gif

GIFKIT_PUBLIC_END
