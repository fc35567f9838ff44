#include "gifkit/gif/color/ColorReduction.h"

#include <algorithm>
#include <array>

#include "gifkit/gif/color/ColorLookups.h"
#include "gifkit/gif/color/DIB.h"
#include "gifkit/gif/color/Ditherers.h"
#include "gifkit/gif/base/PlatformGraphics.h"
#include "gifkit/gif/color/Palettes.h"
#include "gifkit/gif/color/PerceptualQuantizer.h"

namespace gif {

namespace {

// rdQuantize's colours are 2^bits; the palette holds at most 256.
constexpr std::int32_t kMinReductionBits = 1;
constexpr std::int32_t kMaxReductionBits = 8;
constexpr std::int32_t kBitsPerChannel = 8;
constexpr std::int32_t kWindowsQuantizeColors = 256;

// The lookup each method maps with, by method value; none for rdNone.
constexpr std::array<const TColorLookupClass*, 10> kLookupClasses = {
    nullptr,                           // rdNone
    &TSlowColorLookup::ClassInfo,      // rdWindows20
    &TSlowColorLookup::ClassInfo,      // rdWindows256
    &TSlowColorLookup::ClassInfo,      // rdWindowsGray
    &TMonochromeLookup::ClassInfo,     // rdMonochrome
    &TGrayScaleLookup::ClassInfo,      // rdGrayScale
    &TNetscapeColorLookup::ClassInfo,  // rdNetscape
    &TFastColorLookup::ClassInfo,      // rdQuantize
    &TSlowColorLookup::ClassInfo,      // rdQuantizeWindows
    &TSlowColorLookup::ClassInfo,      // rdPalette
};

constexpr std::array<const TDitherEngineClass*, 7> kDitherClasses = {
    &TDitherEngine::ClassInfo,            // dkNearest
    &TFloydSteinbergDitherer::ClassInfo,  // dkFloydSteinberg
    &TStuckiDitherer::ClassInfo,          // dkStucki
    &TSierraDitherer::ClassInfo,          // dkSierra
    &TJaJuNiDitherer::ClassInfo,          // dkJaJuNi
    &TSteveArcheDitherer::ClassInfo,      // dkSteveArche
    &TBurkesDitherer::ClassInfo,          // dkBurkes
};

// The palette of a run; null for a method without one.
HPALETTE MakeMethodPalette(TReductionMethod Method, TDIBReader& Reader, TBitmap& Bitmap, std::int32_t ReductionBits,
                           HPALETTE Palette) {
    switch (Method) {
    case rdWindows20: return AsHandle<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
    case rdWindows256: return MakeHalftonePalette();
    case rdWindowsGray: return MakeWindowsGrayPalette();
    case rdMonochrome: return MakeMonochromePalette();
    case rdGrayScale: return MakeGrayPalette();
    case rdNetscape: return MakeNetscapePalette();
    case rdQuantize: {
        const std::int32_t bits = std::clamp(ReductionBits, kMinReductionBits, kMaxReductionBits);
        return MakeQuantizedPalette(Reader, std::int32_t{1} << bits, kBitsPerChannel, false);
    }
    case rdQuantizeWindows: return MakeQuantizedBitmapPalette(Bitmap, kWindowsQuantizeColors, kBitsPerChannel, true);
    case rdPalette: return CopyPalette(Palette);
    default: return nullptr;
    }
}

// The run itself, into Result: read, make the palette, map every row.
// Returning early leaves Result as it is. The holders are declared so that
// every path frees them in the same order: lookup, ditherer, writer (which
// commits), reader, palette.
void ReduceInto(TBitmap& Result, TBitmap& Bitmap, TReductionMethod Method, TDitherKind Kind, std::int32_t ReductionBits,
                HPALETTE Palette) {
    TPaletteHolder palette;
    TDIBReader reader(Bitmap, pf24bit);
    std::unique_ptr<TDIBWriter> writer;
    std::unique_ptr<TDitherEngine> ditherer;
    std::unique_ptr<TColorLookup> lookup;

    if (Method > rdPalette)
        return;
    palette.Reset(MakeMethodPalette(Method, reader, Bitmap, ReductionBits, Palette));
    lookup = kLookupClasses[Method]->Create(palette.Get());
    if (lookup->ColorCount() == 0)
        return;
    if (Kind > dkBurkes)
        return;
    const std::int32_t width = Bitmap.Width(), height = Bitmap.Height();
    ditherer = kDitherClasses[Kind]->Create(width, *lookup);
    writer = std::make_unique<TDIBWriter>(Result, pf8bit, width, height, palette.Get());

    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* source = reader.RowAddress(y);
        std::uint8_t* target = writer->RowAddress(y);
        ditherer->DitherRow(source, target);
        ditherer->NextRow();
    }

    lookup.reset();
    ditherer.reset();
    writer->Close();
}

}  // namespace

std::unique_ptr<TBitmap> ReduceBitmapColors(TBitmap& Bitmap, TReductionMethod ReductionMethod, TDitherKind DitherKind,
                                            std::int32_t ReductionBits, HPALETTE Palette) {
    auto result = std::make_unique<TBitmap>();
    if (ReductionMethod == rdNone) {
        result->Assign(&Bitmap);
        result->SetPixelFormat(pf24bit);
        return result;
    }
    if (ReductionMethod == rdPerceptual)
        return QuantizePerceptual(Bitmap, kMaxPaletteColors);
    if (std::int64_t{Bitmap.Width()} * Bitmap.Height() > kLargeBitmapPixels)
        result->SetPixelFormat(pf1bit);
    ReduceInto(*result, Bitmap, ReductionMethod, DitherKind, ReductionBits, Palette);
    return result;
}

}  // namespace gif
