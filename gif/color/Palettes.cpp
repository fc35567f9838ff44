/*
 * Builds GDI palettes by filling a TMaxLogPalette on the stack and turning it into a handle the
 * caller owns. The fixed palettes compute their entries directly, while the halftone one comes
 * ready-made from the platform. The quantized ones run an octree quantizer over a reader's pixels
 * and place its colours in the table, between the system colours when those are asked for. Each
 * path passes its new handle through RequireGDIResult, so a failed creation raises.
 */
#include "gifkit/gif/color/Palettes.h"

#include <algorithm>

#include "gifkit/gif/base/GIFException.h"
#include "gifkit/gif/color/ColorQuantizer.h"
#include "gifkit/gif/base/PlatformGraphics.h"

namespace gif {

namespace {

constexpr std::int32_t kMaxPaletteEntries = 256;
// The stock palette's first ten entries open a palette with system colours,
// its last ten close it; the image gets the 236 between.
constexpr std::int32_t kSystemColors = 20;
constexpr std::int32_t kSystemColorsEachEnd = 10;
constexpr std::int32_t kImageColorsBetween = kMaxPaletteEntries - kSystemColors;

HPALETTE CreateChecked(const TMaxLogPalette& Palette) { return RequireGDIResult(CreatePalette(Palette)); }

HPALETTE MakeGrays(std::initializer_list<std::uint8_t> Levels) {
    TMaxLogPalette palette;
    // Appending through palNumEntries relies on a fresh TMaxLogPalette counting zero entries.
    for (const std::uint8_t level : Levels)
        palette.palPalEntry[palette.palNumEntries++] = {level, level, level, PC_NOCOLLAPSE};
    return CreateChecked(palette);
}

}  // namespace

HPALETTE MakeNetscapePalette() {
    TMaxLogPalette palette;
    // Blue runs fastest, which fixes the index order: r = 1, g = 2, b = 3 lands at 36 + 12 + 3 =
    // 51 as (51, 102, 153). The top step, 5 x 51, is exactly 255.
    for (std::uint8_t r = 0; r < 6; ++r)
        for (std::uint8_t g = 0; g < 6; ++g)
            for (std::uint8_t b = 0; b < 6; ++b)
                palette.palPalEntry[palette.palNumEntries++] = {static_cast<std::uint8_t>(51 * r),
                                                                static_cast<std::uint8_t>(51 * g),
                                                                static_cast<std::uint8_t>(51 * b), 0};
    return CreateChecked(palette);
}

HPALETTE MakeGrayPalette() {
    TMaxLogPalette palette;
    palette.palNumEntries = kMaxPaletteEntries;
    // The counter is wider than a byte because it must reach 256 to end the loop.
    for (std::int32_t i = 0; i < kMaxPaletteEntries; ++i) {
        const auto level = static_cast<std::uint8_t>(i);
        palette.palPalEntry[i] = {level, level, level, PC_NOCOLLAPSE};
    }
    return CreateChecked(palette);
}

HPALETTE MakeMonochromePalette() { return MakeGrays({0, 255}); }

HPALETTE MakeWindowsGrayPalette() { return MakeGrays({0, 128, 192, 255}); }

HPALETTE MakeHalftonePalette() {
    const TScreenDCHolder screen(GetDC(nullptr));
    RequireGDIResult(screen.Get());
    return RequireGDIResult(CreateHalftonePalette(screen.Get()));
}

HPALETTE MakeQuantizedPalette(TDIBReader& Reader, std::int32_t ColorCount, std::int32_t BitsPerChannel,
                              bool SystemColors) {
    TMaxLogPalette palette;
    // Entries the quantizer leaves unfilled stay black.
    for (TPaletteEntry& entry : palette.palPalEntry)
        entry = {0, 0, 0, PC_NOCOLLAPSE};
    // A count of 0 or less becomes 1, and 300 becomes 256.
    palette.palNumEntries = static_cast<std::uint16_t>(std::clamp(ColorCount, 1, kMaxPaletteEntries));
    std::int32_t imageColors = palette.palNumEntries;
    std::size_t first = 0;
    if (SystemColors) {
        TPaletteEntry system[kSystemColors] = {};
        GetPaletteEntries(AsHandle<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), 0, kSystemColors, system);
        std::copy_n(system, kSystemColorsEachEnd, palette.palPalEntry);
        std::copy_n(system + kSystemColorsEachEnd, kSystemColorsEachEnd,
                    palette.palPalEntry + kMaxPaletteEntries - kSystemColorsEachEnd);
        // ColorCount no longer matters here: the image gets entries 10 to 245, and the system
        // colours hold 0 to 9 and 246 to 255.
        imageColors = kImageColorsBetween;
        first = kSystemColorsEachEnd;
        palette.palNumEntries = kMaxPaletteEntries;
    }

    TRGBQuad table[kMaxPaletteEntries];
    std::int32_t written;
    {
        TColorQuantizer quantizer(imageColors, BitsPerChannel);
        quantizer.ScanImage(Reader);
        quantizer.WriteColorTable(table);
        // The table is not initialised, so this bounds the copy below to leaves that exist and to
        // the room reserved for the image.
        written = std::min(quantizer.Leaves(), imageColors);
    }
    for (std::int32_t i = 0; i < written; ++i)
        palette.palPalEntry[first + static_cast<std::size_t>(i)] = {table[i].rgbRed, table[i].rgbGreen,
                                                                    table[i].rgbBlue, 0};
    return CreateChecked(palette);
}

HPALETTE MakeQuantizedBitmapPalette(TBitmap& Bitmap, std::int32_t ColorCount, std::int32_t BitsPerChannel,
                                    bool SystemColors) {
    TDIBReader reader(Bitmap, pf24bit);
    return MakeQuantizedPalette(reader, ColorCount, BitsPerChannel, SystemColors);
}

}  // namespace gif
