/*
 * Pins down the contents of the palettes, entry by entry. Each test makes a palette, reads it back
 * as a vector of red, green, blue and flags, and compares that with literal values or with a
 * palette the platform supplies. The quantised ones come from tiny bitmaps whose colours are
 * known, so the full result can be worked out by hand. Flags count in the comparison: colours
 * taken from an image have 0, while the black filler after them has PC_NOCOLLAPSE.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <utility>
#include <vector>

#include "ColorTestSupport.h"
#include "gifkit/gif/base/PlatformGraphics.h"
#include "gifkit/gif/color/Palettes.h"

namespace {

using namespace gif;
using colortest::PaletteEntries;

// The fixed palettes: each one's size and the entries that show its rule,
// every entry for the small ones.
TEST(FixedPalettes, HoldTheirEntries) {
    struct TCase {
        const char* Name;
        HPALETTE (*Make)();
        std::size_t Count;
        std::vector<std::pair<std::size_t, TPaletteEntry>> Entries;  // index, entry
    };
    // In the cube each channel takes six levels, 51 apart, and the index is 36 * red + 6 * green +
    // blue, counted in levels. Entry 11 is 6 * 1 + 5, so green level 1 and blue level 5: 0, 51,
    // 255. Entry 215 has level 5 in all three.
    const TCase cases[] = {
        {"Netscape: the cube with red slowest",
         MakeNetscapePalette,
         216,
         {{0, {0, 0, 0, 0}},
          {1, {0, 0, 51, 0}},
          {6, {0, 51, 0, 0}},
          {36, {51, 0, 0, 0}},
          {11, {0, 51, 255, 0}},
          {215, {255, 255, 255, 0}}}},
        {"grey: every grey level",
         MakeGrayPalette,
         256,
         {{0, {0, 0, 0, PC_NOCOLLAPSE}},
          {1, {1, 1, 1, PC_NOCOLLAPSE}},
          {127, {127, 127, 127, PC_NOCOLLAPSE}},
          {255, {255, 255, 255, PC_NOCOLLAPSE}}}},
        {"monochrome: black and white",
         MakeMonochromePalette,
         2,
         {{0, {0, 0, 0, PC_NOCOLLAPSE}}, {1, {255, 255, 255, PC_NOCOLLAPSE}}}},
        {"Windows grey: four greys",
         MakeWindowsGrayPalette,
         4,
         {{0, {0, 0, 0, PC_NOCOLLAPSE}},
          {1, {128, 128, 128, PC_NOCOLLAPSE}},
          {2, {192, 192, 192, PC_NOCOLLAPSE}},
          {3, {255, 255, 255, PC_NOCOLLAPSE}}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TPaletteHolder palette(c.Make());
        const auto entries = PaletteEntries(palette.Get());
        EXPECT_EQ(entries.size(), c.Count);
        // An ASSERT_EQ would return from the test and leave the palettes after this one unchecked.
        if (entries.size() != c.Count)
            continue;  // the indices below may not exist
        for (const auto& [index, entry] : c.Entries)
            EXPECT_EQ(entries[index], entry) << "entry " << index;
    }
}

TEST(MakeHalftonePalette, IsThePlatformsHalftonePalette) {
    const TPaletteHolder palette(MakeHalftonePalette());
    // The expected entries come from the platform at run time, so none are written down here.
    const TPaletteHolder platformOwn(CreateHalftonePalette(GetDC(nullptr)));
    EXPECT_EQ(PaletteEntries(palette.Get()).size(), 256u);
    EXPECT_EQ(PaletteEntries(palette.Get()), PaletteEntries(platformOwn.Get()));
}

TEST(MakeQuantizedPalette, OneColourFillsTheRestWithBlack) {
    auto bitmap = colortest::MakeBitmap24(3, {{10, 20, 30}, {10, 20, 30}, {10, 20, 30}});
    TDIBReader reader(*bitmap, pf24bit);
    const TPaletteHolder palette(MakeQuantizedPalette(reader, 256, 8, false));
    const auto entries = PaletteEntries(palette.Get());
    ASSERT_EQ(entries.size(), 256u);
    EXPECT_EQ(entries[0], (TPaletteEntry{10, 20, 30, 0})) << "the image's colour, flags 0";
    // ASSERT_EQ stops at the first wrong entry instead of reporting up to 255 of them.
    for (std::size_t i = 1; i < 256; ++i)
        ASSERT_EQ(entries[i], (TPaletteEntry{0, 0, 0, PC_NOCOLLAPSE})) << "entry " << i;
}

TEST(MakeQuantizedPalette, HasAsManyEntriesAsColoursAskedFor) {
    auto bitmap = colortest::MakeBitmap24(4, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}});
    TDIBReader reader(*bitmap, pf24bit);
    // The third colour folds all three into the root, which takes white too:
    // one colour, (255 + 255) div 4 in each channel, and black after it.
    const TPaletteHolder two(MakeQuantizedPalette(reader, 2, 8, false));
    EXPECT_EQ(PaletteEntries(two.Get()), (std::vector<TPaletteEntry>{{127, 127, 127, 0}, {0, 0, 0, PC_NOCOLLAPSE}}));
    const TPaletteHolder sixteen(MakeQuantizedPalette(reader, 16, 8, false));
    const auto entries = PaletteEntries(sixteen.Get());
    ASSERT_EQ(entries.size(), 16u);
    // The colours come out ordered by their bits with red the highest, not in pixel order: blue is
    // 001, green 010, red 100 and white 111, although red is the first pixel. The fifth entry
    // shows where the filler begins.
    EXPECT_EQ(std::vector<TPaletteEntry>(entries.begin(), entries.begin() + 5),
              (std::vector<TPaletteEntry>{
                  {0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}, {255, 255, 255, 0}, {0, 0, 0, PC_NOCOLLAPSE}}));
}

TEST(MakeQuantizedPalette, SystemColoursFrameTheImagesColours) {
    auto bitmap = colortest::MakeBitmap24(2, {{10, 20, 30}, {10, 20, 30}});
    TDIBReader reader(*bitmap, pf24bit);
    const TPaletteHolder palette(MakeQuantizedPalette(reader, 256, 8, true));
    const auto entries = PaletteEntries(palette.Get());
    // A stock object belongs to the system and must not be deleted, so this handle goes into no
    // holder.
    const auto stock = PaletteEntries(AsHandle<HPALETTE>(GetStockObject(DEFAULT_PALETTE)));
    ASSERT_EQ(entries.size(), 256u);
    ASSERT_EQ(stock.size(), 20u);
    // The first ten stock colours take entries 0 to 9 and the last ten take 246 to 255, which
    // leaves 236 entries, from 10 to 245, for the image.
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(entries[i], stock[i]) << "entry " << i;
        EXPECT_EQ(entries[246 + i], stock[10 + i]) << "entry " << 246 + i;
    }
    EXPECT_EQ(entries[10], (TPaletteEntry{10, 20, 30, 0}));
    for (std::size_t i = 11; i < 246; ++i)
        ASSERT_EQ(entries[i], (TPaletteEntry{0, 0, 0, PC_NOCOLLAPSE})) << "entry " << i;
}

TEST(MakeQuantizedBitmapPalette, ConvertsTheBitmapTo24Bits) {
    platform::TBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    bitmap.SetPalette(CreatePalette(std::vector<TPaletteEntry>{{1, 2, 3, 0}, {200, 100, 0, 0}}));
    bitmap.SetSize(2, 1);
    static_cast<std::uint8_t*>(bitmap.ScanLine(0))[0] = 0;
    static_cast<std::uint8_t*>(bitmap.ScanLine(0))[1] = 1;
    // The call changes the caller's bitmap, which is 24-bit afterwards. Its two pixels had indices
    // 0 and 1, so both palette colours are in use and two of the four entries are left for filler.
    const TPaletteHolder palette(MakeQuantizedBitmapPalette(bitmap, 4, 8, false));
    EXPECT_EQ(bitmap.PixelFormat(), platform::pf24bit);
    EXPECT_EQ(PaletteEntries(palette.Get()),
              (std::vector<TPaletteEntry>{
                  {1, 2, 3, 0}, {200, 100, 0, 0}, {0, 0, 0, PC_NOCOLLAPSE}, {0, 0, 0, PC_NOCOLLAPSE}}));
}

}  // namespace
