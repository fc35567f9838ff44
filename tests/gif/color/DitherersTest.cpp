#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "ColorTestSupport.h"
#include "gifkit/gif/color/ColorLookups.h"
#include "gifkit/gif/color/Ditherers.h"
#include "gifkit/gif/base/PlatformGraphics.h"

namespace {

using namespace gif;
using Grid = std::vector<std::vector<int>>;

// Records the (corrected) colours it is asked to match and answers each
// channel lowered by Shift, so that the ditherer's error is Shift exactly.
class TProbeLookup final : public TColorLookup {
public:
    static const TColorLookupClass ClassInfo;
    const TColorLookupClass& ClassType() const override { return ClassInfo; }
    explicit TProbeLookup(HPALETTE Palette) : TColorLookup(Palette) { SetColorCount(256); }

    std::uint8_t MatchColor(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& OutRed,
                            std::uint8_t& OutGreen, std::uint8_t& OutBlue) override {
        LastRed = Red;
        OutRed = static_cast<std::uint8_t>(std::clamp(Red - Shift, 0, 255));
        OutGreen = static_cast<std::uint8_t>(std::clamp(Green - Shift, 0, 255));
        OutBlue = static_cast<std::uint8_t>(std::clamp(Blue - Shift, 0, 255));
        return static_cast<std::uint8_t>(Red ^ Green ^ Blue);
    }

    int Shift = 0;
    int LastRed = -1;
};

const TColorLookupClass TProbeLookup::ClassInfo = {
    "TProbeLookup",
    [](HPALETTE Palette) -> std::unique_ptr<TColorLookup> { return std::make_unique<TProbeLookup>(Palette); }};

// The base and the six error-diffusion classes.
const TDitherEngineClass* const kDitherClasses[] = {
    &TDitherEngine::ClassInfo,   &TFloydSteinbergDitherer::ClassInfo, &TStuckiDitherer::ClassInfo,
    &TSierraDitherer::ClassInfo, &TJaJuNiDitherer::ClassInfo,         &TSteveArcheDitherer::ClassInfo,
    &TBurkesDitherer::ClassInfo,
};

// Drives a ditherer over a grey image the way the reduction driver does,
// pixel by pixel, and answers the corrected value the lookup saw at each
// pixel. Shifts[y][x] is the error the pixel makes.
Grid CorrectedValues(const TDitherEngineClass& Class, const Grid& Image, const Grid& Shifts) {
    const auto height = static_cast<std::int32_t>(Image.size());
    const auto width = static_cast<std::int32_t>(Image[0].size());
    TProbeLookup probe(nullptr);
    const std::unique_ptr<TDitherEngine> ditherer = Class.Create(width, probe);
    Grid seen(Image.size(), std::vector<int>(Image[0].size(), -1));
    for (std::int32_t y = 0; y < height; ++y) {
        while (ditherer->CurrentColumn() >= 0 && ditherer->CurrentColumn() < width) {
            const auto x = static_cast<std::size_t>(ditherer->CurrentColumn());
            const auto v = static_cast<std::uint8_t>(Image[static_cast<std::size_t>(y)][x]);
            probe.Shift = Shifts[static_cast<std::size_t>(y)][x];
            std::uint8_t r, g, b;
            ditherer->DitherPixel(v, v, v, r, g, b);
            seen[static_cast<std::size_t>(y)][x] = probe.LastRed;
        }
        ditherer->NextRow();
    }
    return seen;
}

// A grid of zeros but Value at (X, Y): as an image, a black one with one
// pixel of Value; as the shifts, one pixel making an error of Value.
Grid Impulse(std::size_t Width, std::size_t Height, std::size_t X, std::size_t Y, int Value) {
    Grid grid(Height, std::vector<int>(Width, 0));
    grid[Y][X] = Value;
    return grid;
}

TEST(TFloydSteinbergDitherer, TwoByOneGreyGivesBlackThenWhite) {
    TMonochromeLookup lookup(nullptr);
    TFloydSteinbergDitherer ditherer(2, lookup);
    std::uint8_t r, g, b;
    // Black, error 100; then 100 + (700 + 8) div 16 = 144, white.
    EXPECT_EQ(ditherer.DitherPixel(100, 100, 100, r, g, b), 0);
    EXPECT_EQ(ditherer.DitherPixel(100, 100, 100, r, g, b), 1);
    EXPECT_EQ((colortest::Rgb{r, g, b}), (colortest::Rgb{255, 255, 255}));
}

TEST(TFloydSteinbergDitherer, TwoByTwoGreySecondRowRightToLeft) {
    TMonochromeLookup lookup(nullptr);
    TFloydSteinbergDitherer ditherer(2, lookup);
    std::uint8_t r, g, b, row0[2], row1[2];
    for (int x = 0; x < 2; ++x)
        row0[x] = ditherer.DitherPixel(100, 100, 100, r, g, b);
    ditherer.NextRow();
    ASSERT_EQ(ditherer.CurrentColumn(), 1);
    // Column 1: 100 + (-455 + 8) div 16 = 73, black; column 0:
    // 100 + (167 + 511 + 8) div 16 = 142, white.
    row1[1] = ditherer.DitherPixel(100, 100, 100, r, g, b);
    row1[0] = ditherer.DitherPixel(100, 100, 100, r, g, b);
    EXPECT_EQ(std::vector<int>(row0, row0 + 2), (std::vector<int>{0, 1}));
    EXPECT_EQ(std::vector<int>(row1, row1 + 2), (std::vector<int>{1, 0}));
}

TEST(TDitherEngine, NegativeSumsRoundTowardZero) {
    // The pixel at (1, 0) makes an error of -3: (0, 1) then gathers 3 x -3 =
    // -9, and (-9 + 8) div 16 is 0, not -1. (1, 1) gathers 5 x -3 = -15,
    // (-15 + 8) div 16 = 0 as well.
    const Grid seen = CorrectedValues(TFloydSteinbergDitherer::ClassInfo, {{100, 100}, {100, 100}}, {{0, -3}, {0, 0}});
    EXPECT_EQ(seen, (Grid{{100, 100}, {100, 100}}));
}

TEST(TDitherEngine, CorrectedValuesAreClampedAndTheErrorTakenFromTheClamp) {
    // (0, 0) makes an error of 200, so (1, 0) would be 250 + (1400 + 8) div 16
    // = 338: it is matched as 255, and its error of 55 is taken from 255, so
    // (2, 0) sees (385 + 8) div 16 = 24.
    const Grid seen = CorrectedValues(TFloydSteinbergDitherer::ClassInfo, {{250, 250, 0}}, {{200, 55, 0}});
    EXPECT_EQ(seen, (Grid{{250, 255, 24}}));
}

struct KernelCase {
    const TDitherEngineClass* Class;
    Grid Expected;
};

// The corrected values around an error of 200 made at (3, 0) of a 7 x 4
// black image: each weight w shows as (200 w + D div 2) div D.
const KernelCase kKernels[] = {
    {&TFloydSteinbergDitherer::ClassInfo,
     {{0, 0, 0, 200, 88, 0, 0},  // 7/16
      {0, 0, 38, 63, 13, 0, 0},  // 3, 5, 1
      {0, 0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0, 0}}},
    {&TStuckiDitherer::ClassInfo,
     {{0, 0, 0, 200, 38, 19, 0},   // 8, 4 of 42
      {0, 10, 19, 38, 19, 10, 0},  // 2, 4, 8, 4, 2
      {0, 5, 10, 19, 10, 5, 0},    // 1, 2, 4, 2, 1
      {0, 0, 0, 0, 0, 0, 0}}},
    {&TSierraDitherer::ClassInfo,
     {{0, 0, 0, 200, 31, 19, 0},   // 5, 3 of 32
      {0, 13, 25, 31, 25, 13, 0},  // 2, 4, 5, 4, 2
      {0, 0, 13, 19, 13, 0, 0},    // 2, 3, 2
      {0, 0, 0, 0, 0, 0, 0}}},
    {&TJaJuNiDitherer::ClassInfo,
     {{0, 0, 0, 200, 29, 21, 0},   // 7, 5 of 48
      {0, 13, 21, 29, 21, 13, 0},  // 3, 5, 7, 5, 3
      {0, 4, 13, 21, 13, 4, 0},    // 1, 3, 5, 3, 1
      {0, 0, 0, 0, 0, 0, 0}}},
    {&TSteveArcheDitherer::ClassInfo,
     {{0, 0, 0, 200, 0, 32, 0},   // +2: 32 of 200
      {12, 0, 26, 0, 30, 0, 16},  // -3: 12, -1: 26, +1: 30, +3: 16
      {0, 12, 0, 26, 0, 12, 0},   // -2: 12, 0: 26, +2: 12
      {5, 0, 12, 0, 12, 0, 5}}},  // -3: 5, -1: 12, +1: 12, +3: 5
    {&TBurkesDitherer::ClassInfo,
     {{0, 0, 0, 200, 50, 25, 0},   // 8, 4 of 32
      {0, 13, 25, 50, 25, 13, 0},  // 2, 4, 8, 4, 2
      {0, 0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0, 0}}},
};

TEST(TDitherEngine, KernelsSpreadTheirWeightsOnLeftToRightRows) {
    for (const KernelCase& k : kKernels) {
        SCOPED_TRACE(k.Class->Name);
        EXPECT_EQ(CorrectedValues(*k.Class, Impulse(7, 4, 3, 0, 200), Impulse(7, 4, 3, 0, 200)), k.Expected);
    }
}

TEST(TDitherEngine, KernelsAreMirroredOnRightToLeftRows) {
    for (const KernelCase& k : kKernels) {
        SCOPED_TRACE(k.Class->Name);
        // The same error made on row 1, which runs right to left: the
        // pattern one row lower, mirrored about column 3.
        Grid expected(5, std::vector<int>(7, 0));
        for (std::size_t y = 0; y < 4; ++y)
            for (std::size_t x = 0; x < 7; ++x)
                expected[y + 1][6 - x] = k.Expected[y][x];
        EXPECT_EQ(CorrectedValues(*k.Class, Impulse(7, 5, 3, 1, 200), Impulse(7, 5, 3, 1, 200)), expected);
    }
}

TEST(TDitherEngine, OnePixelWideImagesDropEverythingBesideTheColumn) {
    struct Case {
        const TDitherEngineClass* Class;
        Grid Expected;
    };
    // Only the weights straight below the pixel remain.
    const Case cases[] = {
        {&TFloydSteinbergDitherer::ClassInfo, {{200}, {63}, {0}, {0}}},
        {&TStuckiDitherer::ClassInfo, {{200}, {38}, {19}, {0}}},
        {&TSierraDitherer::ClassInfo, {{200}, {31}, {19}, {0}}},
        {&TJaJuNiDitherer::ClassInfo, {{200}, {29}, {21}, {0}}},
        {&TSteveArcheDitherer::ClassInfo, {{200}, {0}, {26}, {0}}},
        {&TBurkesDitherer::ClassInfo, {{200}, {50}, {0}, {0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Class->Name);
        EXPECT_EQ(CorrectedValues(*c.Class, Impulse(1, 4, 0, 0, 200), Impulse(1, 4, 0, 0, 200)), c.Expected);
    }
}

TEST(TDitherEngine, RowsStartAtColumnZeroThenAtTheLastColumn) {
    TNetscapeColorLookup lookup(nullptr);
    for (const TDitherEngineClass* c : kDitherClasses) {
        SCOPED_TRACE(c->Name);
        const std::unique_ptr<TDitherEngine> ditherer = c->Create(5, lookup);
        EXPECT_STREQ(ditherer->ClassName(), c->Name);
        EXPECT_EQ(&ditherer->ClassType(), c);
        EXPECT_EQ(ditherer->CurrentColumn(), 0);
        EXPECT_EQ(ditherer->ColumnStep(), 1);
        std::uint8_t r, g, b;
        ditherer->DitherPixel(1, 2, 3, r, g, b);
        EXPECT_EQ(ditherer->CurrentColumn(), 1);
        ditherer->NextRow();
        EXPECT_EQ(ditherer->CurrentColumn(), 4);
        EXPECT_EQ(ditherer->ColumnStep(), -1);
        ditherer->DitherPixel(1, 2, 3, r, g, b);
        EXPECT_EQ(ditherer->CurrentColumn(), 3);
        ditherer->NextRow();
        EXPECT_EQ(ditherer->CurrentColumn(), 0);
        EXPECT_EQ(ditherer->ColumnStep(), 1);
    }
}

TEST(TDitherEngine, NearestGivesTheLookupsIndexInEitherDirection) {
    TNetscapeColorLookup lookup(nullptr);
    TDitherEngine ditherer(3, lookup);
    const std::uint8_t pixels[2][3][3] = {{{47, 48, 255}, {0, 0, 0}, {255, 255, 255}},
                                          {{52, 0, 0}, {0, 0, 99}, {0, 160, 0}}};  // red, green, blue
    std::uint8_t r, g, b;
    std::vector<int> indices;
    for (int y = 0; y < 2; ++y) {
        while (ditherer.CurrentColumn() >= 0 && ditherer.CurrentColumn() < 3) {
            const std::uint8_t* p = pixels[y][ditherer.CurrentColumn()];
            indices.push_back(ditherer.DitherPixel(p[0], p[1], p[2], r, g, b));
        }
        ditherer.NextRow();
    }
    // Row 1 comes right to left.
    EXPECT_EQ(indices, (std::vector<int>{11, 0, 215, 18, 2, 36}));
}

// Every ditherer maps a row through DitherRow exactly as through DitherPixel
// one pixel at a time, with every kind of lookup.
TEST(TDitherEngine, DitherRowMatchesDitherPixel) {
    constexpr std::int32_t kWidth = 37, kHeight = 9;
    std::mt19937 random(12345);
    std::vector<std::uint8_t> image(3 * kWidth * kHeight);
    for (std::uint8_t& byte : image)
        byte = static_cast<std::uint8_t>(random());
    std::vector<TPaletteEntry> entries(40);
    for (TPaletteEntry& e : entries)
        e = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
             static_cast<std::uint8_t>(random()), 0};
    const TPaletteHolder palette(CreatePalette(entries));

    const TColorLookupClass* lookups[] = {&TFastColorLookup::ClassInfo,     &TSlowColorLookup::ClassInfo,
                                          &TNetscapeColorLookup::ClassInfo, &TGrayScaleLookup::ClassInfo,
                                          &TMonochromeLookup::ClassInfo,    &TProbeLookup::ClassInfo};
    for (const TColorLookupClass* lookupClass : lookups) {
        for (const TDitherEngineClass* ditherClass : kDitherClasses) {
            SCOPED_TRACE(testing::Message() << lookupClass->Name << " " << ditherClass->Name);
            const auto byPixelLookup = lookupClass->Create(palette.Get());
            const auto byRowLookup = lookupClass->Create(palette.Get());
            const auto byPixel = ditherClass->Create(kWidth, *byPixelLookup);
            const auto byRow = ditherClass->Create(kWidth, *byRowLookup);
            std::vector<std::uint8_t> pixelOut(kWidth * kHeight, 0xEE), rowOut(kWidth * kHeight, 0xEE);
            for (std::int32_t y = 0; y < kHeight; ++y) {
                const std::uint8_t* source = image.data() + 3 * kWidth * y;
                while (byPixel->CurrentColumn() >= 0 && byPixel->CurrentColumn() < kWidth) {
                    const std::int32_t x = byPixel->CurrentColumn();
                    std::uint8_t r, g, b;
                    pixelOut[static_cast<std::size_t>(kWidth * y + x)] =
                        byPixel->DitherPixel(source[3 * x + 2], source[3 * x + 1], source[3 * x], r, g, b);
                }
                byPixel->NextRow();
                byRow->DitherRow(source, rowOut.data() + kWidth * y);
                EXPECT_TRUE(byRow->CurrentColumn() < 0 || byRow->CurrentColumn() >= kWidth);
                byRow->NextRow();
            }
            EXPECT_EQ(rowOut, pixelOut);
        }
    }
}

// A skipped pixel is one that makes no error: every other pixel gathers the
// same errors as when the skipped one is dithered with an exact match, in
// both walking directions and with every kernel.
TEST(TDitherEngine, SkipPixelActsAsAPixelWithoutError) {
    constexpr std::size_t kWidth = 11, kHeight = 6;
    std::mt19937 random(777);
    Grid image(kHeight, std::vector<int>(kWidth)), shifts = image;
    std::vector<std::vector<bool>> skipped(kHeight, std::vector<bool>(kWidth));
    for (std::size_t y = 0; y < kHeight; ++y)
        for (std::size_t x = 0; x < kWidth; ++x) {
            image[y][x] = 60 + static_cast<int>(random() % 120);
            shifts[y][x] = static_cast<int>(random() % 41) - 20;
            skipped[y][x] = random() % 4 == 0;
        }
    for (const TDitherEngineClass* ditherClass : kDitherClasses) {
        SCOPED_TRACE(ditherClass->Name);
        Grid seen[2];
        for (int skip = 0; skip < 2; ++skip) {
            TProbeLookup probe(nullptr);
            const auto ditherer = ditherClass->Create(static_cast<std::int32_t>(kWidth), probe);
            seen[skip] = Grid(kHeight, std::vector<int>(kWidth, -1));
            for (std::size_t y = 0; y < kHeight; ++y) {
                while (ditherer->CurrentColumn() >= 0 && ditherer->CurrentColumn() < static_cast<int>(kWidth)) {
                    const auto x = static_cast<std::size_t>(ditherer->CurrentColumn());
                    if (skipped[y][x] && skip == 1) {
                        ditherer->SkipPixel();
                        continue;
                    }
                    probe.Shift = skipped[y][x] ? 0 : shifts[y][x];
                    const auto v = static_cast<std::uint8_t>(image[y][x]);
                    std::uint8_t r, g, b;
                    ditherer->DitherPixel(v, v, v, r, g, b);
                    if (!skipped[y][x])
                        seen[skip][y][x] = probe.LastRed;
                }
                ditherer->NextRow();
            }
        }
        EXPECT_EQ(seen[1], seen[0]);
    }
}

}  // namespace
