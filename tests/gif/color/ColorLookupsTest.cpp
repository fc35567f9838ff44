/*
 * Checks how the colour lookups turn an RGB colour into a palette index and the colour that index
 * stands for. Lookups are built from a made-up palette, the stock palette or a null handle, and
 * the matching tests feed tables of inputs through ExpectMatches, which reaches MatchColor by way
 * of MatchOf. The cases of one table share a lookup and run in the order listed. That order
 * matters for TFastColorLookup, which remembers one answer for each 5-5-5 cell.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ColorTestSupport.h"
#include "gifkit/gif/color/ColorLookups.h"
#include "gifkit/gif/base/PlatformGraphics.h"

namespace {

using namespace gif;

struct Match {
    std::uint8_t Index;
    colortest::Rgb Color;
};

// MatchColor returns the index and writes the colour through its last three arguments; both are
// gathered here so they can be checked together. A lookup that writes nothing shows up as black,
// since the result starts at zero.
Match MatchOf(TColorLookup& Lookup, std::uint8_t R, std::uint8_t G, std::uint8_t B) {
    Match m{};
    m.Index = Lookup.MatchColor(R, G, B, m.Color.R, m.Color.G, m.Color.B);
    return m;
}

struct LookupCase {
    colortest::Rgb In;
    std::uint8_t Index;
    colortest::Rgb Out;
};

void ExpectMatches(TColorLookup& Lookup, const std::vector<LookupCase>& Cases) {
    for (const LookupCase& c : Cases) {
        // The channels are bytes, which a stream prints as characters, so they are widened to int
        // to read as numbers.
        SCOPED_TRACE(testing::Message() << "(" << int{c.In.R} << ", " << int{c.In.G} << ", " << int{c.In.B} << ")");
        const Match m = MatchOf(Lookup, c.In.R, c.In.G, c.In.B);
        EXPECT_EQ(int{m.Index}, int{c.Index});
        EXPECT_EQ(m.Color, c.Out);
    }
}

// The tests keep the result in a local declared ahead of the lookup, so it is destroyed after the
// lookup.
TPaletteHolder PaletteOf(std::vector<TPaletteEntry> Entries) { return TPaletteHolder(CreatePalette(Entries)); }

TEST(TColorLookupClass, ConstructsTheKindItNames) {
    const TPaletteHolder palette = PaletteOf({{0, 0, 0, 0}, {255, 255, 255, 0}});
    const TColorLookupClass* classes[] = {&TFastColorLookup::ClassInfo, &TSlowColorLookup::ClassInfo,
                                          &TNetscapeColorLookup::ClassInfo, &TGrayScaleLookup::ClassInfo,
                                          &TMonochromeLookup::ClassInfo};
    // Parallel to classes, so both lists must keep the same order and length. The first two kinds
    // count the entries of the palette; the others have a fixed count whatever palette they get, 6
    // x 6 x 6 = 216 for the colour cube.
    const std::int32_t counts[] = {2, 2, 216, 256, 2};
    for (std::size_t i = 0; i < std::size(classes); ++i) {
        SCOPED_TRACE(classes[i]->Name);
        const std::unique_ptr<TColorLookup> lookup = classes[i]->Create(palette.Get());
        // Compares addresses: the lookup must report the very ClassInfo object that created it,
        // not an equal one.
        EXPECT_EQ(&lookup->ClassType(), classes[i]);
        EXPECT_STREQ(lookup->ClassName(), classes[i]->Name);
        EXPECT_EQ(lookup->ColorCount(), counts[i]);
    }
}

// The thresholds are not midpoints: 98 is only 4 away from 102 but still gives 51. Level n stands
// for 51 x n, so green 160 is level 3, with index 3 x 6 = 18 and value 153.
TEST(TNetscapeColorLookup, LevelsChangeAt48_99_150_201_252) {
    TNetscapeColorLookup lookup(nullptr);
    ExpectMatches(lookup, {
                              {{47, 48, 255}, 11, {0, 51, 255}},  // levels 0, 1, 5: 0 + 6 + 5
                              {{255, 255, 255}, 215, {255, 255, 255}},
                              {{0, 0, 0}, 0, {0, 0, 0}},
                              {{0, 0, 98}, 1, {0, 0, 51}},
                              {{0, 0, 99}, 2, {0, 0, 102}},
                              {{0, 0, 149}, 2, {0, 0, 102}},
                              {{0, 0, 150}, 3, {0, 0, 153}},
                              {{0, 0, 200}, 3, {0, 0, 153}},
                              {{0, 0, 201}, 4, {0, 0, 204}},
                              {{0, 0, 251}, 4, {0, 0, 204}},
                              {{0, 0, 252}, 5, {0, 0, 255}},
                              {{52, 0, 0}, 36, {51, 0, 0}},    // red counts 36
                              {{0, 160, 0}, 18, {0, 153, 0}},  // green counts 6
                          });
}

// The weights 77, 150 and 29 add up to 256, so white comes out as exactly 255 and the result fits
// a byte. The shift drops the fraction: 7395 / 256 is about 28.9 and gives 28.
TEST(TGrayScaleLookup, IndexIsTheWeightedGrey) {
    TGrayScaleLookup lookup(nullptr);
    ExpectMatches(lookup, {
                              {{255, 255, 255}, 255, {255, 255, 255}},  // 256 x 255 shr 8
                              {{255, 0, 0}, 76, {76, 76, 76}},          // 77 x 255 = 19635, shr 8 = 76
                              {{0, 0, 255}, 28, {28, 28, 28}},          // 29 x 255 = 7395, shr 8 = 28
                              {{0, 255, 0}, 149, {149, 149, 149}},      // 150 x 255 = 38250, shr 8 = 149
                              {{0, 0, 0}, 0, {0, 0, 0}},
                          });
}

// S is 77 x red + 150 x green + 29 x blue, and 32512 is 127 x 256, the sum for grey 127. Green 216
// with blue 1 gives 32400 + 29 = 32429, just too little for white.
TEST(TMonochromeLookup, WhiteAboveTheWeightedSum32512) {
    TMonochromeLookup lookup(nullptr);
    ExpectMatches(lookup, {
                              {{127, 127, 127}, 0, {0, 0, 0}},        // S = 32512: not above
                              {{128, 127, 127}, 1, {255, 255, 255}},  // S = 32589
                              {{0, 217, 0}, 1, {255, 255, 255}},      // S = 32550
                              {{0, 216, 1}, 0, {0, 0, 0}},            // S = 32429
                              {{255, 255, 255}, 1, {255, 255, 255}},
                          });
}

TEST(TFastColorLookup, EqualEntriesAnswerTheFirst) {
    std::vector<TPaletteEntry> entries(8, {0, 0, 0, 0});
    for (std::uint8_t i = 0; i < 8; ++i)
        entries[i] = {static_cast<std::uint8_t>(30 * i), 100, 100, 0};
    entries[3] = entries[7] = {200, 40, 90, 0};
    const TPaletteHolder palette = PaletteOf(entries);
    TFastColorLookup lookup(palette.Get());
    EXPECT_EQ(lookup.ColorCount(), 8);
    // The second colour is in no entry but shares the cell of the first: 200 and 201 shr 3 are 25,
    // 40 and 41 give 5, 90 and 91 give 11. The answer carries the entry's colour, not the one
    // asked for.
    ExpectMatches(lookup, {{{200, 40, 90}, 3, {200, 40, 90}}, {{201, 41, 91}, 3, {200, 40, 90}}});
}

// The claim beats even an exact match: (7, 7, 7) is entry 5 itself, but 7 shr 3 = 0 puts it in the
// cell that entry 0 took first.
TEST(TFastColorLookup, AnEntryClaimsItsCellBeforeAnyLaterEntry) {
    std::vector<TPaletteEntry> entries(6, {255, 255, 255, 0});
    entries[0] = {0, 0, 0, 0};
    entries[5] = {7, 7, 7, 0};  // the same 5-5-5 cell as black
    const TPaletteHolder palette = PaletteOf(entries);
    TFastColorLookup lookup(palette.Get());
    ExpectMatches(lookup, {{{7, 7, 7}, 0, {0, 0, 0}}});
}

TEST(TFastColorLookup, TheFirstColourMatchedInACellDecidesForTheCell) {
    // Neither entry lies in the cell of (0, 0, 0), as 12 shr 3 and 9 shr 3 are both 1. The cell is
    // still unclaimed, so the first query has to search.
    const TPaletteHolder palette = PaletteOf({{12, 12, 12, 0}, {0, 0, 9, 0}});
    TFastColorLookup lookup(palette.Get());
    // (0, 0, 0): distance 36 to entry 0, 9 to entry 1.
    ExpectMatches(lookup, {{{0, 0, 0}, 1, {0, 0, 9}},
                           // Same cell: answered from the cache, although entry 0 is nearer (15 against 16).
                           {{7, 7, 7}, 1, {0, 0, 9}}});

    // A fresh cache finds the nearer entry.
    TFastColorLookup fresh(palette.Get());
    ExpectMatches(fresh, {{{7, 7, 7}, 0, {12, 12, 12}}});
}

TEST(TFastColorLookup, SearchUsesCityBlockDistanceLowestIndexOnATie) {
    // From (100, 100, 100): entry 0 is 90 away in city blocks (2700
    // squared), entry 1 is 60 away (3600 squared).
    const TPaletteHolder unlike = PaletteOf({{130, 130, 130, 0}, {160, 100, 100, 0}});
    // Red 100 is in cell 12 and the entries are in cells 16 and 20, so no entry has claimed the
    // cell and the distance decides.
    TFastColorLookup lookup(unlike.Get());
    ExpectMatches(lookup, {{{100, 100, 100}, 1, {160, 100, 100}}});

    // Entries 1 and 2 are both 45 away: the lower index wins.
    const TPaletteHolder tied = PaletteOf({{200, 200, 200, 0}, {115, 115, 115, 0}, {85, 85, 85, 0}});
    TFastColorLookup tie(tied.Get());
    ExpectMatches(tie, {{{100, 100, 100}, 1, {115, 115, 115}}});
}

// The index is a byte, so 256 entries are as many as it can address; the last 44 are not counted.
TEST(TFastColorLookup, ReadsAtMost256Entries) {
    std::vector<TPaletteEntry> entries(300, {1, 2, 3, 0});
    const TPaletteHolder palette = PaletteOf(entries);
    TFastColorLookup lookup(palette.Get());
    EXPECT_EQ(lookup.ColorCount(), 256);
}

TEST(TSlowColorLookup, CountsTheStockPaletteAndAnswersItsColours) {
    // Stock objects need no deleting, so the handle is passed without a TPaletteHolder.
    TSlowColorLookup lookup(AsHandle<HPALETTE>(GetStockObject(DEFAULT_PALETTE)));
    EXPECT_EQ(lookup.ColorCount(), 20);
    ExpectMatches(lookup, {
                              {{250, 10, 10}, 13, {255, 0, 0}},        // the stock red
                              {{190, 218, 190}, 8, {192, 220, 192}},   // money green
                              {{255, 255, 255}, 19, {255, 255, 255}},  // white
                          });
}

TEST(TSlowColorLookup, WithoutEntriesCountsNothingAndLeavesTheColour) {
    TSlowColorLookup lookup(nullptr);
    EXPECT_EQ(lookup.ColorCount(), 0);
    // These start values differ from the colour asked for and from black, so finding them
    // unchanged shows that nothing was written.
    std::uint8_t r = 1, g = 2, b = 3;
    lookup.MatchColor(50, 60, 70, r, g, b);
    EXPECT_EQ((colortest::Rgb{r, g, b}), (colortest::Rgb{1, 2, 3}));
}

}  // namespace
