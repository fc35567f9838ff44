/*
 * Checks how a GIF colour table stores, searches, converts, streams and usage-sorts its colours,
 * and what an edit does to its owner. Tests of plain storage build a local table with a null
 * owner, while tests of warnings, pixel remapping or palettes take the table from a frame or a
 * document, since those effects travel through the owner. In the sorting tests, colours are
 * appended first, pixels are set next and OptimizeEntries runs last, because the sort counts the
 * pixels that are present at that moment. The palette tests attach a palette only after the setup
 * appends, as an append would already delete it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "DocumentTestSupport.h"
#include "gifkit/gif/GIFImage.h"
#include "support/ErrorOf.h"

namespace {

using gif::TColor;
using gif::TGIFColorMap;
using gif::TGIFColorTriple;
using gif::TGIFImage;
using gif::TGIFLocalColorMap;
using gif::TGIFSubImage;
using gif::TMemoryStream;
using gif_test::AddFrame;
using gif_test::CollectWarnings;
using gif_test::Fill;
using gif_test::GIFErrorOf;
using gif_test::Warning;
using test_support::ErrorOf;

// Gives the frame Width x Height pixels, row by row from Pixels.
void SetPixels(TGIFSubImage& Frame, std::uint16_t Width, std::uint16_t Height,
               std::initializer_list<std::uint8_t> Pixels) {
    // The copy below reads Width bytes for each row, so a list that is too short would be read
    // past its end. ASSERT_EQ leaves only this helper when it fails; the calling test carries on
    // with a frame whose pixels were not set.
    ASSERT_EQ(Pixels.size(), std::size_t{Width} * Height);
    Frame.SetFrameBounds(0, 0, Width, Height);
    for (std::int32_t y = 0; y < Height; ++y)
        std::memcpy(Frame.RowAt(y), Pixels.begin() + y * Width, Width);
}

// Returns a copy of the whole pixel buffer, so a test can compare it by value with a literal list,
// read row after row.
std::vector<std::uint8_t> Pixels(const TGIFSubImage& Frame) {
    return {Frame.PixelData(), Frame.PixelData() + Frame.PixelDataSize()};
}

// Copies only the entries that count. Spare slots between EntryCount and EntryCapacity are left
// out, so a comparison also checks the count.
std::vector<TGIFColorTriple> Entries(const TGIFColorMap& Table) {
    return {Table.Entries(), Table.Entries() + Table.EntryCount()};
}

// Goes through AppendColor for each colour, so duplicates are kept and an owned table notifies its
// owner every time.
void AppendColors(TGIFColorMap& Table, std::initializer_list<TColor> Colors) {
    for (TColor color : Colors)
        Table.AppendColor(color);
}

// Asks the system what kind of object the handle refers to. A deleted palette no longer answers
// OBJ_PAL, which lets the tests see whether an owner has deleted its handle.
bool PaletteAlive(gif::HPALETTE Palette) { return gif::GetObjectType(gif::AsObject(Palette)) == platform::OBJ_PAL; }

// The caller owns the new handle. Once it is given to SetFramePalette or SetPalette, the frame or
// document deletes it when its table changes, so those tests do not delete it. A palette that is
// only read by LoadFromPalette stays with the test.
gif::HPALETTE NewPalette() {
    const gif::TPaletteEntry entries[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    return gif::CreatePalette(std::span<const gif::TPaletteEntry>(entries));
}

// ---------------------------------------------------------------- storage

TEST(TGIFColorMap, ReserveGrowsTo16ThenMultiplesOf32CappedAt256) {
    struct Case {
        std::int32_t N, Capacity;
    };
    // The pairs sit on both sides of each step: 16 still fits the first block, 17 goes to 32, 33
    // goes to 64, and 300 is cut to 256 without an error.
    for (const Case c : {Case{1, 16}, Case{16, 16}, Case{17, 32}, Case{33, 64}, Case{256, 256}, Case{300, 256}}) {
        SCOPED_TRACE(c.N);
        TGIFLocalColorMap table(nullptr);
        table.Reserve(c.N);
        EXPECT_EQ(table.EntryCapacity(), c.Capacity);
        EXPECT_EQ(table.EntryCount(), 0);
    }
}

TEST(TGIFColorMap, ReserveBelowCapacityKeepsItAndGrowingKeepsEntries) {
    TGIFLocalColorMap table(nullptr);
    // Red runs from 1 to 16, so no entry is black and a slot lost while the storage grows would
    // show up in the comparison below.
    for (std::int32_t i = 0; i < 16; ++i)
        table.AppendColor(i + 1);  // red = i + 1
    EXPECT_EQ(table.EntryCapacity(), 16);
    table.AppendColor(0x030201);  // the 17th entry needs room
    EXPECT_EQ(table.EntryCapacity(), 32);
    // A request below the present capacity changes nothing: 5 would fit in 16 slots, but the 32
    // already held stay, and so do the 17 entries.
    table.Reserve(5);
    EXPECT_EQ(table.EntryCapacity(), 32);
    ASSERT_EQ(table.EntryCount(), 17);
    for (std::int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(table.Entry(i), (TGIFColorTriple{static_cast<std::uint8_t>(i + 1), 0, 0})) << i;
    EXPECT_EQ(table.Entry(16), (TGIFColorTriple{0x01, 0x02, 0x03}));
}

// ---------------------------------------------------------------- colours

TEST(TGIFColorMap, SplitAndJoinUseRedInTheLowByteAndIgnoreTheTopByte) {
    // The bytes from low to high are 12, 34, 56, FF. The first three become red, green and blue
    // and FF is dropped, so joining them again gives 0x563412 and not the original value.
    const TGIFColorTriple triple = TGIFColorMap::SplitColor(static_cast<TColor>(0xFF563412));
    EXPECT_EQ(triple, (TGIFColorTriple{0x12, 0x34, 0x56}));
    EXPECT_EQ(TGIFColorMap::JoinColor(triple), 0x563412);
}

TEST(TGIFColorMap, FindColorAnswersTheLastMatchUnlessSortedThenTheFirst) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    TGIFLocalColorMap& table = frame.LocalColorTable();
    // The same colour at 2 and 7; the pixels use entries 0..7 in falling
    // order (8 times, 7 times, ... once), so the usage sort keeps the order.
    AppendColors(table, {0x000010, 0x000011, 0x0000AA, 0x000013, 0x000014, 0x000015, 0x000016, 0x0000AA});
    // The counts are 8, 7, 6, 5, 4, 3, 2 and 1, which add up to the 36 pixels of a 6 x 6 frame.
    SetPixels(frame, 6, 6, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2,
                            2, 2, 2, 3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 6, 6, 7});
    EXPECT_EQ(table.FindColor(0x0000AA), 7);
    EXPECT_EQ(table.FindColor(0x0000AB), -1);

    ASSERT_TRUE(table.OptimizeEntries());
    ASSERT_TRUE(table.UsageSorted());
    // All eight entries must survive the sort unmoved. Only then does the change of answer from 7
    // to 2 come from the search direction and not from a moved or dropped duplicate.
    ASSERT_EQ(table.EntryCount(), 8);
    EXPECT_EQ(table.FindColor(0x0000AA), 2);
}

TEST(TGIFColorMap, AppendColorAnswersNewIndicesEvenForDuplicates) {
    TGIFLocalColorMap table(nullptr);
    EXPECT_EQ(table.AppendColor(0x112233), 0);
    EXPECT_EQ(table.AppendColor(0x112233), 1);
    // The table is unsorted, so the search answers the last of the two equal entries, which is 1
    // and not 0.
    EXPECT_EQ(table.FindOrAppendColor(0x112233), 1);  // found: nothing added
    EXPECT_EQ(table.FindOrAppendColor(0x445566), 2);  // not found: appended
    EXPECT_EQ(table.EntryCount(), 3);
    EXPECT_EQ(table.Entry(2), (TGIFColorTriple{0x66, 0x55, 0x44}));
}

TEST(TGIFColorMap, AppendColorBeyond256RaisesAndLeavesTheTableAlone) {
    TGIFLocalColorMap table(nullptr);
    // Fills the table to its limit with 256 different greens, so the first and last entries can be
    // recognised after the failed append.
    for (std::int32_t i = 0; i < 256; ++i)
        ASSERT_EQ(table.AppendColor(i << 8), i);  // green = i
    EXPECT_EQ(GIFErrorOf([&] { table.AppendColor(0xFFFFFF); }), gif::errors::STooManyColors);
    EXPECT_EQ(table.EntryCount(), 256);
    EXPECT_EQ(table.EntryCapacity(), 256);
    EXPECT_EQ(table.Entry(0), (TGIFColorTriple{0, 0, 0}));
    EXPECT_EQ(table.Entry(255), (TGIFColorTriple{0, 255, 0}));
}

TEST(TGIFColorMap, RemoveEntryMovesTheLaterEntriesDown) {
    TGIFLocalColorMap table(nullptr);
    AppendColors(table, {0x000001, 0x000002, 0x000003, 0x000004});
    table.RemoveEntry(1);
    EXPECT_EQ(Entries(table), (std::vector<TGIFColorTriple>{{1, 0, 0}, {3, 0, 0}, {4, 0, 0}}));
    // Index 2 is now the last entry, so this covers a removal with nothing behind it to move.
    table.RemoveEntry(2);
    EXPECT_EQ(Entries(table), (std::vector<TGIFColorTriple>{{1, 0, 0}, {3, 0, 0}}));
}

TEST(TGIFColorMap, RemoveEntryOutsideTheTableRaises) {
    TGIFLocalColorMap table(nullptr);
    AppendColors(table, {0x000001, 0x000002, 0x000003});
    // Valid indices are 0 to 2. The value 3 is the first one past the end, and the entries are
    // compared after each attempt to show that a refused removal moves nothing.
    for (const std::int32_t index : {-1, 3, 256}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(GIFErrorOf([&] { table.RemoveEntry(index); }), gif::errors::SBadColorIndex);
        EXPECT_EQ(Entries(table), (std::vector<TGIFColorTriple>{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
    }
    TGIFLocalColorMap empty(nullptr);
    EXPECT_EQ(GIFErrorOf([&] { empty.RemoveEntry(0); }), gif::errors::SBadColorIndex);
}

TEST(TGIFColorMap, EntryColorOutsideTheTableWarnsAndAnswersEntryZero) {
    TGIFImage document;
    std::vector<Warning> warnings;
    // The collector listens on the document. The table's warning reaches it only because the frame
    // that owns the table belongs to that document.
    CollectWarnings(document, warnings);
    TGIFSubImage& frame = AddFrame(document);
    TGIFLocalColorMap& table = frame.LocalColorTable();
    AppendColors(table, {0x563412, 0xABCDEF});

    EXPECT_EQ(table.EntryColor(1), 0xABCDEF);
    EXPECT_TRUE(warnings.empty());
    for (const std::int32_t index : {2, -1}) {
        SCOPED_TRACE(index);
        // Each index must produce exactly one warning, so the one from the previous round has to
        // go first.
        warnings.clear();
        EXPECT_EQ(table.EntryColor(index), 0x563412);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].Sender, &table);
        EXPECT_EQ(warnings[0].Severity, 1);
        EXPECT_EQ(warnings[0].Message, gif::errors::SBadColorIndex);
    }
}

TEST(TGIFColorMap, EntryColorOnAnEmptyTableWarnsThenRaises) {
    TGIFImage document;
    std::vector<Warning> warnings;
    CollectWarnings(document, warnings);
    // The global table reports through the header's document.
    gif::TGIFGlobalColorMap& table = document.GlobalColorTable();
    // With no entries there is no entry zero to fall back on. The warning is still sent first, and
    // the exception follows, so a caller of EntryColor on an empty table has to expect both.
    EXPECT_EQ(GIFErrorOf([&] { table.EntryColor(0); }), gif::errors::SColorTableEmpty);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].Sender, &table);
    EXPECT_EQ(warnings[0].Severity, 1);
    EXPECT_EQ(warnings[0].Message, gif::errors::SBadColorIndex);
}

// ---------------------------------------------------------------- conversions

TEST(TGIFColorMap, LoadFromPaletteDropsFlagsAndCreateLogicalPaletteSetsNoCollapse) {
    const gif::TPaletteEntry source[3] = {
        {0x10, 0x20, 0x30, platform::PC_RESERVED},
        {0x40, 0x50, 0x60, 0},
        {0x70, 0x80, 0x90, platform::PC_EXPLICIT},
    };
    const gif::HPALETTE palette = gif::CreatePalette(std::span<const gif::TPaletteEntry>(source));
    TGIFLocalColorMap table(nullptr);
    table.LoadFromPalette(palette);
    // Deleting the palette before the entries are compared shows that the table took copies and
    // does not depend on the handle.
    gif::DeleteObject(gif::AsObject(palette));
    EXPECT_EQ(Entries(table),
              (std::vector<TGIFColorTriple>{{0x10, 0x20, 0x30}, {0x40, 0x50, 0x60}, {0x70, 0x80, 0x90}}));
    EXPECT_EQ(table.EntryCapacity(), 16);

    // Each call hands out a palette that the caller must delete. The buffer below has room for 256
    // entries, so the answer 3 is the size of the palette and not a limit set by the buffer.
    const gif::HPALETTE copy = table.CreateLogicalPalette();
    ASSERT_TRUE(PaletteAlive(copy));
    gif::TPaletteEntry back[256] = {};
    ASSERT_EQ(gif::GetPaletteEntries(copy, 0, 256, back), 3u);
    gif::DeleteObject(gif::AsObject(copy));
    EXPECT_EQ(back[0], (gif::TPaletteEntry{0x10, 0x20, 0x30, gif::PC_NOCOLLAPSE}));
    EXPECT_EQ(back[1], (gif::TPaletteEntry{0x40, 0x50, 0x60, gif::PC_NOCOLLAPSE}));
    EXPECT_EQ(back[2], (gif::TPaletteEntry{0x70, 0x80, 0x90, gif::PC_NOCOLLAPSE}));
}

TEST(TGIFColorMap, LoadFromRGBQuadsSwapsBlueFirstIntoRedFirst) {
    // The fourth byte of a quad is not a colour, so 0xEE must not turn up in the table. The second
    // quad, FF 80 00, is read as red 00, green 80, blue FF.
    const gif::TRGBQuad quads[2] = {{/*blue*/ 0x03, /*green*/ 0x02, /*red*/ 0x01, 0xEE}, {0xFF, 0x80, 0x00, 0}};
    TGIFLocalColorMap table(nullptr);
    table.LoadFromRGBQuads(quads, 2);
    EXPECT_EQ(Entries(table), (std::vector<TGIFColorTriple>{{0x01, 0x02, 0x03}, {0x00, 0x80, 0xFF}}));
    // A count of zero empties the table, even though the pointer still leads to valid quads.
    table.LoadFromRGBQuads(quads, 0);
    EXPECT_EQ(table.EntryCount(), 0);
}

TEST(TGIFColorMap, EmptyTableMakesNoPaletteAndAnEmptyPaletteGivesNoEntries) {
    TGIFLocalColorMap table(nullptr);
    EXPECT_EQ(table.CreateLogicalPalette(), nullptr);
    AppendColors(table, {0x010203});
    // A null palette replaces the contents with nothing; the entry appended just before does not
    // survive.
    table.LoadFromPalette(nullptr);  // the system gives no entries
    EXPECT_EQ(table.EntryCount(), 0);
}

TEST(TGIFColorMap, AssignCopiesEntriesCapacityAndSortedFlag) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    TGIFLocalColorMap& source = frame.LocalColorTable();
    // Seventeen appends are the fewest that push the capacity from 16 to 32. Removing entries does
    // not shrink it, which leaves a table whose capacity is larger than its count would need.
    for (std::int32_t i = 0; i < 17; ++i)
        source.AppendColor(0x0A0000 + i);  // red i, blue 0x0A
    while (source.EntryCount() > 3)
        source.RemoveEntry(3);          // capacity 32 holds 3 entries, slots 3..16 stale
    SetPixels(frame, 3, 1, {0, 1, 0});  // counts 2, 1, 0: already in order
    ASSERT_TRUE(source.OptimizeEntries());
    ASSERT_TRUE(source.UsageSorted());
    ASSERT_EQ(source.EntryCount(), 3);
    ASSERT_EQ(source.EntryCapacity(), 32);

    // The target is a global table and the source a local one, so this also shows that the two
    // kinds can be assigned to each other.
    gif::TGIFGlobalColorMap& copy = document.GlobalColorTable();
    copy.Assign(&source);
    EXPECT_EQ(copy.EntryCapacity(), 32);
    EXPECT_TRUE(copy.UsageSorted());
    EXPECT_EQ(Entries(copy), (std::vector<TGIFColorTriple>{{0, 0, 0x0A}, {1, 0, 0x0A}, {2, 0, 0x0A}}));
    // Slots past the count start out black, not as copies of the source's.
    for (std::int32_t i = 3; i < 32; ++i)
        EXPECT_EQ(copy.Entries()[i], (TGIFColorTriple{})) << i;

    gif::TStringList notATable;
    // The message names the class of both objects, the target being the global table.
    EXPECT_EQ(ErrorOf<gif::EConvertError>([&] { copy.Assign(&notATable); }),
              "Cannot assign a TStringList to a TGIFGlobalColorMap");
}

// ---------------------------------------------------------------- stream

TEST(TGIFColorMap, WriteTableWritesTheEntriesThenBlackUpToAPowerOfTwo) {
    TGIFLocalColorMap table(nullptr);
    AppendColors(table, {0x332211, 0x665544, 0x998877});
    TMemoryStream stream;
    table.WriteTable(stream);
    EXPECT_EQ(gif_test::BytesOf(stream), (std::vector<std::uint8_t>{
                                             0x11, 0x22, 0x33,  // entry 0: red, green, blue
                                             0x44, 0x55, 0x66,  // entry 1
                                             0x77, 0x88, 0x99,  // entry 2
                                             0x00, 0x00, 0x00,  // filler up to 2^2 entries
                                         }));
}

TEST(TGIFColorMap, WriteTablePadsEveryCountToItsColorDepth) {
    struct Case {
        std::int32_t Count, Written;
    };
    // The number of entries written is the next power of two, with two special cases: an empty
    // table writes nothing, and a single entry is padded to two. So 5 entries give 8 triples, or
    // 24 bytes, and 200 give 256 triples, or 768 bytes.
    for (const Case c : {Case{0, 0}, Case{1, 2}, Case{2, 2}, Case{5, 8}, Case{200, 256}, Case{256, 256}}) {
        SCOPED_TRACE(c.Count);
        TGIFLocalColorMap table(nullptr);
        // Entry i is ((i + 1) mod 256, 0x80, 255 - i): never black, so filler shows.
        for (std::int32_t i = 0; i < c.Count; ++i)
            table.AppendColor(((i + 1) & 0xFF) | 0x8000 | ((255 - i) << 16));
        TMemoryStream stream;
        table.WriteTable(stream);
        const std::vector<std::uint8_t> bytes = gif_test::BytesOf(stream);
        ASSERT_EQ(bytes.size(), std::size_t(c.Written) * 3);
        for (std::int32_t i = 0; i < c.Written; ++i) {
            const std::uint8_t* triple = bytes.data() + i * 3;
            if (i < c.Count) {
                EXPECT_EQ(triple[0], (i + 1) & 0xFF) << i;
                EXPECT_EQ(triple[1], 0x80) << i;
                EXPECT_EQ(triple[2], 255 - i) << i;
            } else {
                // The three bytes joined by OR are zero only if each one is zero, so one check
                // covers a whole filler triple.
                EXPECT_EQ(triple[0] | triple[1] | triple[2], 0) << i;
            }
        }
    }
}

TEST(TGIFColorMap, ReadTableTakesEveryEntryAndLeavesTheFlagAndOwnerAlone) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    TGIFLocalColorMap& table = frame.LocalColorTable();
    AppendColors(table, {0x000001, 0x000002});
    SetPixels(frame, 2, 1, {1, 1});
    ASSERT_TRUE(table.OptimizeEntries());
    // The palette is attached after the sort because that sort drops the unused entry 0 and moves
    // entry 1, which would delete a palette attached earlier.
    const gif::HPALETTE palette = NewPalette();
    frame.SetFramePalette(palette);

    TMemoryStream stream;
    // Four entries take 12 bytes; the thirteenth, 0x7F, must stay unread, which the position of 12
    // confirms. The two black triples look like filler but are kept as entries, since the reader
    // goes by the count it is given.
    Fill(stream, {0x01, 0x02, 0x03, 0xFF, 0xFE, 0xFD, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7F});
    table.ReadTable(stream, 4);
    EXPECT_EQ(Entries(table),
              (std::vector<TGIFColorTriple>{{0x01, 0x02, 0x03}, {0xFF, 0xFE, 0xFD}, {0, 0, 0}, {0, 0, 0}}));
    EXPECT_EQ(stream.Position(), 12);
    EXPECT_FALSE(table.UsageSorted());
    EXPECT_TRUE(PaletteAlive(palette));  // reading does not notify the frame
    EXPECT_EQ(frame.FramePalette(), palette);
}

TEST(TGIFColorMap, ReadTableFromAShortStreamRaisesWithCountZeroButCapacityKept) {
    TGIFLocalColorMap table(nullptr);
    // Forty entries take a capacity of 64. The 16 expected after the failure is the room for the 4
    // requested entries, so the old storage is already gone when the stream runs out and the
    // earlier colours cannot be recovered.
    for (std::int32_t i = 0; i < 40; ++i)
        table.AppendColor(i);
    TMemoryStream stream;
    Fill(stream, {0x01, 0x02, 0x03, 0x04, 0x05});  // 4 entries need 12 bytes
    EXPECT_EQ(GIFErrorOf([&] { table.ReadTable(stream, 4); }), gif::errors::SPrematureEOF);
    EXPECT_EQ(table.EntryCount(), 0);
    EXPECT_EQ(table.EntryCapacity(), 16);
}

// ---------------------------------------------------------------- usage sort

TEST(TGIFColorMap, UsageSortOrdersByUseDropsUnusedAndRemapsPixelsAndTransparency) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    TGIFLocalColorMap& table = frame.LocalColorTable();
    AppendColors(table, {0x0000A0, 0x0000A1, 0x0000A2, 0x0000A3});
    // Entry 3 ten times, entry 1 five times, entries 0 and 2 never.
    SetPixels(frame, 5, 3,
              {3, 3, 3, 3, 3,  //
               1, 3, 1, 3, 1,  //
               3, 1, 3, 1, 3});
    auto owned = std::make_unique<gif::TGIFGraphicControlExtension>(&frame);
    // The reference is taken before the pointer is moved into the frame's extension list. The list
    // owns the extension from then on, and the test still needs to reach it.
    gif::TGIFGraphicControlExtension& control = *owned;
    frame.FrameExtensions().Append(std::move(owned));
    control.SetTransparentColorIndex(3);
    control.SetTransparentColorFlag(true);

    ASSERT_TRUE(table.OptimizeEntries());
    EXPECT_TRUE(table.UsageSorted());
    EXPECT_EQ(Entries(table), (std::vector<TGIFColorTriple>{{0xA3, 0, 0}, {0xA1, 0, 0}}));  // old 3, old 1
    EXPECT_EQ(Pixels(frame), (std::vector<std::uint8_t>{0, 0, 0, 0, 0,                      //
                                                        1, 0, 1, 0, 1,                      //
                                                        0, 1, 0, 1, 0}));
    // The transparent index has to follow its colour from 3 to 0. Left at 3, it would point past
    // the two entries that remain.
    EXPECT_EQ(control.TransparentColorIndex(), 0);
    EXPECT_EQ(table.EntryCapacity(), 16);  // the allocation stays
}

TEST(TGIFColorMap, UsageSortBreaksTiesAsItsQuicksortDoes) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    TGIFLocalColorMap& table = frame.LocalColorTable();
    AppendColors(table, {0x0000B0, 0x0000B1, 0x0000B2, 0x0000B3, 0x0000B4, 0x0000B5});
    // Counts 1, 1, 2, 1, 2, 1. By hand, as old indices: sort(0,5) with pivot
    // count 2 swaps places 0<->4 and 1<->2 (4 2 1 3 0 5); sort(0,1) swaps its
    // pair (2 4 ...); the pass over 2..5 with pivot count 1 swaps 2<->5 and
    // 3<->4 (2 4 5 0 3 1); sort(2,3) swaps (2 4 0 5 3 1); the last pass over
    // 4..5 swaps again: 2 4 0 5 1 3.
    SetPixels(frame, 8, 1, {0, 1, 2, 3, 4, 5, 2, 4});
    // The sort is not stable, so entries with equal counts do not keep their order. The exact
    // result is pinned here, and a different sorting method would change both the table and the
    // pixel values even though the picture looked the same.
    ASSERT_TRUE(table.OptimizeEntries());
    EXPECT_EQ(Entries(table), (std::vector<TGIFColorTriple>{
                                  {0xB2, 0, 0}, {0xB4, 0, 0}, {0xB0, 0, 0}, {0xB5, 0, 0}, {0xB1, 0, 0}, {0xB3, 0, 0}}));
    // Old index to new: 0->2, 1->4, 2->0, 3->5, 4->1, 5->3.
    EXPECT_EQ(Pixels(frame), (std::vector<std::uint8_t>{2, 4, 0, 5, 1, 3, 0, 1}));
}

TEST(TGIFColorMap, UsageSortKeepsAnAlreadySortedTableWhole) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    TGIFLocalColorMap& table = frame.LocalColorTable();
    AppendColors(table, {0x0000C0, 0x0000C1, 0x0000C2, 0x0000C3});
    SetPixels(frame, 6, 1, {0, 1, 0, 2, 1, 0});  // counts 3, 2, 1, 0
    const gif::HPALETTE palette = NewPalette();
    frame.SetFramePalette(palette);

    // The answer true means that the table is now sorted, not that anything moved. Unused entries
    // are dropped only when the order changes, and here the order 0, 1, 2, 3 already fits the
    // counts.
    ASSERT_TRUE(table.OptimizeEntries());
    EXPECT_TRUE(table.UsageSorted());
    EXPECT_EQ(table.EntryCount(), 4);  // the unused last entry stays
    EXPECT_EQ(Entries(table), (std::vector<TGIFColorTriple>{{0xC0, 0, 0}, {0xC1, 0, 0}, {0xC2, 0, 0}, {0xC3, 0, 0}}));
    EXPECT_EQ(Pixels(frame), (std::vector<std::uint8_t>{0, 1, 0, 2, 1, 0}));
    EXPECT_TRUE(PaletteAlive(palette));  // nothing changed, nothing to tell
}

TEST(TGIFColorMap, UsageSortSwapsTwoUnusedEntriesAndSoDropsThem) {
    // Counts 2, 1, 0, 0: the pass over the two zero counts swaps them, so
    // the order is no longer the identity and the unused entries go.
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    TGIFLocalColorMap& table = frame.LocalColorTable();
    AppendColors(table, {0x0000D0, 0x0000D1, 0x0000D2, 0x0000D3});
    SetPixels(frame, 3, 1, {0, 1, 0});
    ASSERT_TRUE(table.OptimizeEntries());
    EXPECT_EQ(Entries(table), (std::vector<TGIFColorTriple>{{0xD0, 0, 0}, {0xD1, 0, 0}}));
    EXPECT_EQ(Pixels(frame), (std::vector<std::uint8_t>{0, 1, 0}));
}

TEST(TGIFColorMap, UsageSortOfOneEntryAnswersFalseAndStaysUnsorted) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    frame.LocalColorTable().AppendColor(0x010203);
    SetPixels(frame, 1, 1, {0});
    // One entry leaves nothing to sort, so the call answers false and the flag stays down, even
    // though the pixel does use the entry.
    EXPECT_FALSE(frame.LocalColorTable().OptimizeEntries());
    EXPECT_FALSE(frame.LocalColorTable().UsageSorted());
}

TEST(TGIFColorMap, GlobalUsageSortCountsAndRemapsOnlyFramesThatUseTheGlobalTable) {
    TGIFImage document;
    gif::TGIFGlobalColorMap& global = document.GlobalColorTable();
    EXPECT_FALSE(global.OptimizeEntries());  // no frames yet
    AppendColors(global, {0x0000E0, 0x0000E1, 0x0000E2});
    TGIFSubImage& first = AddFrame(document);
    SetPixels(first, 3, 1, {2, 2, 1});
    TGIFSubImage& own = AddFrame(document);  // has a local table: not counted, not remapped
    own.LocalColorTable().AppendColor(0x000001);
    own.LocalColorTable().AppendColor(0x000002);
    // Four pixels of value 0 would put global entry 0 in first place if this frame were counted.
    // It has entries of its own, so global entry 0 stays at zero and is dropped.
    SetPixels(own, 4, 1, {0, 0, 0, 0});
    TGIFSubImage& last = AddFrame(document);
    SetPixels(last, 2, 1, {1, 2});

    // Entry 1 is used once in each of the two counted frames; entry 2 is used twice in the first
    // and once in the last. Old 2 becomes 0 and old 1 stays 1, in both frames.
    ASSERT_TRUE(global.OptimizeEntries());  // counts 0, 2, 3
    EXPECT_EQ(Entries(global), (std::vector<TGIFColorTriple>{{0xE2, 0, 0}, {0xE1, 0, 0}}));
    EXPECT_EQ(Pixels(first), (std::vector<std::uint8_t>{0, 0, 1}));
    EXPECT_EQ(Pixels(own), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(Pixels(last), (std::vector<std::uint8_t>{1, 0}));
}

TEST(TGIFColorMap, PixelsBeyondTheTableAreNeitherCountedNorRemapped) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    TGIFLocalColorMap& table = frame.LocalColorTable();
    AppendColors(table, {0x0000F0, 0x0000F1});
    SetPixels(frame, 5, 1, {9, 9, 9, 1, 0xFF});  // only entry 1 counts
    // The counts are 0 and 1, so entry 1 moves to place 0 and entry 0 goes. Values 9 and 0xFF have
    // no entry behind them and therefore no new index, so they pass through unchanged.
    ASSERT_TRUE(table.OptimizeEntries());
    EXPECT_EQ(Entries(table), (std::vector<TGIFColorTriple>{{0xF1, 0, 0}}));
    EXPECT_EQ(Pixels(frame), (std::vector<std::uint8_t>{9, 9, 9, 0, 0xFF}));
}

// ---------------------------------------------------------------- change notification

TEST(TGIFColorMap, EditsClearTheSortedFlagAndDropTheFramePalette) {
    const gif::TRGBQuad quads[1] = {{1, 2, 3, 0}};
    struct Case {
        const char* Name;
        std::function<void(TGIFLocalColorMap&)> Edit;
    };
    const Case cases[] = {
        {"AppendColor", [](TGIFLocalColorMap& t) { t.AppendColor(0x123456); }},
        {"RemoveEntry", [](TGIFLocalColorMap& t) { t.RemoveEntry(0); }},
        {"LoadFromRGBQuads", [&](TGIFLocalColorMap& t) { t.LoadFromRGBQuads(quads, 1); }},
        {"LoadFromPalette",
         [](TGIFLocalColorMap& t) {
             const gif::HPALETTE source = NewPalette();
             t.LoadFromPalette(source);
             gif::DeleteObject(gif::AsObject(source));
         }},
        {"Assign",
         [](TGIFLocalColorMap& t) {
             // Assign takes over the flag of its source. This source was never sorted, so the
             // target ends up unsorted; a sorted source would pass its raised flag on.
             TGIFLocalColorMap other(nullptr);
             other.AppendColor(0x010101);
             t.Assign(&other);
         }},
    };
    // Every edit gets its own document, because the one before has cleared the flag and deleted
    // the palette that the checks depend on.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage document;
        TGIFSubImage& frame = AddFrame(document);
        TGIFLocalColorMap& table = frame.LocalColorTable();
        AppendColors(table, {0x000001, 0x000002});
        SetPixels(frame, 1, 1, {0});
        // The counts are 1 and 0, already in order, so the sort raises the flag and keeps both
        // entries. RemoveEntry therefore has an entry to remove.
        ASSERT_TRUE(table.OptimizeEntries());
        ASSERT_TRUE(table.UsageSorted());
        const gif::HPALETTE palette = NewPalette();
        frame.SetFramePalette(palette);

        c.Edit(table);
        EXPECT_FALSE(table.UsageSorted());
        EXPECT_FALSE(PaletteAlive(palette));
        EXPECT_NE(frame.FramePalette(), palette);
    }
}

TEST(TGIFColorMap, SortingThatMovesEntriesDropsTheFramePalette) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    AppendColors(frame.LocalColorTable(), {0x000001, 0x000002});
    // Only entry 1 is used, so it moves to place 0. The frame's palette was made for the old order
    // and is deleted, unlike after a sort that moves nothing.
    SetPixels(frame, 1, 1, {1});
    const gif::HPALETTE palette = NewPalette();
    frame.SetFramePalette(palette);
    ASSERT_TRUE(frame.LocalColorTable().OptimizeEntries());
    EXPECT_FALSE(PaletteAlive(palette));
}

TEST(TGIFColorMap, ResetEntriesDoesNotNotifyTheOwner) {
    TGIFImage document;
    TGIFSubImage& frame = AddFrame(document);
    frame.LocalColorTable().AppendColor(0x000001);
    const gif::HPALETTE palette = NewPalette();
    frame.SetFramePalette(palette);
    // This gives the storage back as well, so the capacity falls to 0, where RemoveEntry would
    // keep it. The frame is not told and goes on holding its palette.
    frame.LocalColorTable().ResetEntries();
    EXPECT_EQ(frame.LocalColorTable().EntryCount(), 0);
    EXPECT_EQ(frame.LocalColorTable().EntryCapacity(), 0);
    EXPECT_TRUE(PaletteAlive(palette));
}

TEST(TGIFColorMap, GlobalTableEditsDropTheDocumentPalette) {
    TGIFImage document;
    const gif::HPALETTE palette = NewPalette();
    document.SetPalette(palette);
    // The global table notifies the document in the way a local table notifies its frame, so one
    // append is enough to delete the document's palette.
    document.GlobalColorTable().AppendColor(0x000001);
    EXPECT_FALSE(PaletteAlive(palette));
}

}  // namespace
