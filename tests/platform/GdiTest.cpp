/*
 * Exercises the handle-based drawing layer as a client would: objects are created, read back,
 * selected into device contexts and deleted, and the return values are compared with known
 * answers. The handles tie the tests together, since a bitmap selected into a context cannot be
 * deleted until another bitmap replaces it or the context itself is deleted. Stock objects, the
 * screen depth and the live object count belong to the whole process, so a test that changes such
 * state has to put it back for the tests that run after it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "gifkit/platform/Gdi.h"

namespace {

using namespace platform;

// The table replaces whatever colour table the blank image had, so leaving it out gives an image
// with no colours of its own, which suits 24 bits. An 8-bit image may carry a short table: two
// entries stay two and are not padded to 256. The caller has to delete the returned bitmap.
HBITMAP MakeDib(std::int32_t w, std::int32_t h, std::uint16_t bits, std::vector<TRGBQuad> table = {}) {
    TDibImage image = TDibImage::Blank(w, h, bits);
    image.ColorTable = std::move(table);
    return CreateDIBitmapFrom(std::move(image));
}

TEST(GdiObjects, TypesAndStockObjects) {
    const HPALETTE palette = CreatePalette(std::vector<TPaletteEntry>{{1, 2, 3, 0}});
    const HBITMAP bitmap = CreateBitmap(2, 2, 1, 1, nullptr);
    const HDC memory = CreateCompatibleDC(nullptr);
    const HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    EXPECT_EQ(GetObjectType(AsObject(palette)), OBJ_PAL);
    EXPECT_EQ(GetObjectType(AsObject(bitmap)), OBJ_BITMAP);
    EXPECT_EQ(GetObjectType(AsObject(memory)), OBJ_MEMDC);
    // The screen's context reports a different type from the memory context above, although both
    // are held as HDC.
    EXPECT_EQ(GetObjectType(AsObject(GetDC(nullptr))), OBJ_DC);
    EXPECT_EQ(GetObjectType(AsObject(brush)), OBJ_BRUSH);
    EXPECT_EQ(GetObjectType(GetStockObject(DEFAULT_PALETTE)), OBJ_PAL);

    EXPECT_TRUE(DeleteObject(AsObject(palette)));
    EXPECT_EQ(GetObjectType(AsObject(palette)), 0u) << "a deleted handle names nothing";
    // Deleting the same handle twice has to fail quietly, because the first call already ended its
    // life.
    EXPECT_FALSE(DeleteObject(AsObject(palette)));
    EXPECT_TRUE(DeleteObject(AsObject(bitmap)));
    EXPECT_TRUE(DeleteObject(AsObject(brush)));
    EXPECT_TRUE(DeleteDC(memory));
    EXPECT_EQ(GetObjectType(nullptr), 0u);

    // Deleting a stock object succeeds and leaves it usable.
    EXPECT_TRUE(DeleteObject(GetStockObject(DEFAULT_PALETTE)));
    // A zero count with a null buffer copies nothing and returns the palette's size, here 20.
    EXPECT_EQ(GetPaletteEntries(AsHandle<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), 0, 0, nullptr), 20u);
}

TEST(GdiPalettes, DefaultAndSystemPalettesHoldTheStaticColours) {
    // The samples sit at both ends and in the middle of the table, so a table that is shifted or
    // cut short fails on at least one of them.
    TPaletteEntry entries[20];
    ASSERT_EQ(GetPaletteEntries(AsHandle<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), 0, 20, entries), 20u);
    EXPECT_EQ(entries[0], (TPaletteEntry{0, 0, 0, 0}));
    EXPECT_EQ(entries[8], (TPaletteEntry{192, 220, 192, 0}));
    EXPECT_EQ(entries[10], (TPaletteEntry{255, 251, 240, 0}));
    EXPECT_EQ(entries[19], (TPaletteEntry{255, 255, 255, 0}));

    // Dropping entries 8 to 11 moves the later ones down by four: index 8 here is index 12 of the
    // 20-entry palette, and 20 - 4 gives the 16 that are counted.
    TPaletteEntry sixteen[16];
    ASSERT_EQ(GetPaletteEntries(SystemPalette16(), 0, 0, nullptr), 16u);
    ASSERT_EQ(GetPaletteEntries(SystemPalette16(), 0, 16, sixteen), 16u);
    EXPECT_EQ(sixteen[7], (TPaletteEntry{192, 192, 192, 0}));
    EXPECT_EQ(sixteen[8], (TPaletteEntry{128, 128, 128, 0})) << "entries 8 to 11 of the default palette are left out";
}

TEST(GdiPalettes, EntriesCountQueryAndPartialCopy) {
    std::vector<TPaletteEntry> colours;
    // Entry i is (i, 2i, 3i), so entry 4 is (4, 8, 12). No two entries are equal, and a copy that
    // starts at the wrong index shows up.
    for (std::uint8_t i = 0; i < 5; ++i)
        colours.push_back({i, static_cast<std::uint8_t>(i * 2), static_cast<std::uint8_t>(i * 3), 0});
    const HPALETTE palette = CreatePalette(colours);
    EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 5u);
    TPaletteEntry out[8] = {};
    // The request is clipped to what is left: starting at 3 of 5, eight entries are asked for and
    // two are copied. A start equal to the size, as in the call with 5 below, gives zero.
    EXPECT_EQ(GetPaletteEntries(palette, 3, 8, out), 2u);
    EXPECT_EQ(out[0], colours[3]);
    EXPECT_EQ(out[1], colours[4]);
    EXPECT_EQ(GetPaletteEntries(palette, 5, 1, out), 0u);

    std::uint16_t count = 0;
    // For a palette GetObject writes only the 16-bit entry count, and it returns the number of
    // bytes written, not the number of entries.
    EXPECT_EQ(GetObject(AsObject(palette), sizeof count, &count), 2);
    EXPECT_EQ(count, 5);

    const HPALETTE copy = CopyPalette(palette);
    EXPECT_NE(copy, palette);
    TPaletteEntry copied[5];
    EXPECT_EQ(GetPaletteEntries(copy, 0, 5, copied), 5u);
    EXPECT_EQ(copied[4], colours[4]);
    EXPECT_EQ(CopyPalette(nullptr), nullptr);
    DeleteObject(AsObject(copy));
    DeleteObject(AsObject(palette));

    // A palette needs at least one entry, so an empty list gives a null handle.
    EXPECT_EQ(CreatePalette(std::vector<TPaletteEntry>{}), nullptr);
}

TEST(GdiPalettes, NearestIndexIsLeastSquaredDistanceLowestIndexOnTie) {
    // Entries 1 and 3 are equal, and entries 0 and 4 lie equally far from blue 10, so both kinds
    // of tie are covered.
    const HPALETTE palette = CreatePalette(
        std::vector<TPaletteEntry>{{0, 0, 0, 0}, {10, 10, 10, 0}, {255, 0, 0, 0}, {10, 10, 10, 0}, {0, 0, 20, 0}});
    EXPECT_EQ(GetNearestPaletteIndex(palette, RGB(255, 0, 0)), 2u);
    EXPECT_EQ(GetNearestPaletteIndex(palette, RGB(10, 10, 10)), 1u) << "duplicate entry: the lower index";
    EXPECT_EQ(GetNearestPaletteIndex(palette, RGB(0, 0, 10)), 0u) << "tie between 0 (d=100) and 4 (d=100)";
    // No entry matches exactly. Entry 2 is at 55² + 30² + 30² = 4825, while entry 1 is at 190² +
    // 20² + 20² = 36900, so red wins.
    EXPECT_EQ(GetNearestPaletteIndex(palette, RGB(200, 30, 30)), 2u);
    EXPECT_EQ(GetNearestPaletteIndex(nullptr, 0), CLR_INVALID);
    DeleteObject(AsObject(palette));
}

TEST(GdiPalettes, NearestIndexMatchesExhaustiveSearch) {
    // The fixed seed makes a failure repeatable. Components take only the eight values 0, 32, ...
    // 224, which makes duplicate entries and equal distances frequent, and those are the cases
    // where the lowest-index rule matters.
    std::mt19937 random(1234);
    std::vector<TPaletteEntry> entries(256);
    for (auto& e : entries)
        e = {static_cast<std::uint8_t>(random() % 8 * 32), static_cast<std::uint8_t>(random() % 8 * 32),
             static_cast<std::uint8_t>(random() % 8 * 32), 0};
    const HPALETTE palette = CreatePalette(entries);
    for (int i = 0; i < 20000; ++i) {
        const COLORREF c = random() & 0xFFFFFF;
        std::uint32_t best = 0;
        // A negative distance means that no entry has been looked at yet; a real squared distance
        // is zero or more.
        long bestDistance = -1;
        for (std::uint32_t j = 0; j < entries.size(); ++j) {
            const long dr = entries[j].peRed - GetRValue(c), dg = entries[j].peGreen - GetGValue(c),
                       db = entries[j].peBlue - GetBValue(c);
            const long d = dr * dr + dg * dg + db * db;
            // The comparison is strict, so a later entry at the same distance does not replace an
            // earlier one. Using <= here would pick the highest index and disagree with the rule
            // under test.
            if (bestDistance < 0 || d < bestDistance) {
                bestDistance = d;
                best = j;
            }
        }
        ASSERT_EQ(GetNearestPaletteIndex(palette, c), best) << std::hex << c;
        // A second query is answered from the cache and must agree.
        ASSERT_EQ(GetNearestPaletteIndex(palette, c), best) << std::hex << c;
    }
    DeleteObject(AsObject(palette));
}

// Painter threads map colours while the main thread does too; the shared
// cache must never hand one thread another colour's answer.
TEST(GdiPalettes, NearestIndexIsSafeAcrossThreads) {
    // The answers are worked out on one thread first. After that the expected table is only read,
    // so the threads can share it without a lock.
    const HPALETTE palette = CreateHalftonePalette(nullptr);
    std::vector<std::uint32_t> expected(4096);
    for (std::uint32_t c = 0; c < expected.size(); ++c)
        expected[c] = GetNearestPaletteIndex(palette, c * 4099);
    // The workers count mismatches instead of asserting, and the total is checked once after both
    // have been joined. The counter is atomic because three threads may add to it at once.
    std::atomic<int> mismatches{0};
    auto work = [&](std::uint32_t seed) {
        std::mt19937 random(seed);
        for (int i = 0; i < 50000; ++i) {
            const std::uint32_t c = random() % expected.size();
            if (GetNearestPaletteIndex(palette, c * 4099) != expected[c])
                ++mismatches;
        }
    };
    // The lambda captures by reference, so both threads must be joined before the palette is
    // deleted and the locals go out of scope. The main thread runs the same work with its own
    // seed, so three streams of queries overlap.
    std::thread a(work, 1), b(work, 2);
    work(3);
    a.join();
    b.join();
    EXPECT_EQ(mismatches.load(), 0);
    DeleteObject(AsObject(palette));
}

TEST(GdiPalettes, HalftonePaletteHasStaticColoursAndCube) {
    const HPALETTE halftone = CreateHalftonePalette(GetDC(nullptr));
    ASSERT_NE(halftone, nullptr);
    ASSERT_EQ(GetPaletteEntries(halftone, 0, 0, nullptr), 256u);
    TPaletteEntry e[256];
    GetPaletteEntries(halftone, 0, 256, e);
    EXPECT_EQ(e[0], (TPaletteEntry{0, 0, 0, 0}));
    EXPECT_EQ(e[255], (TPaletteEntry{255, 255, 255, 0}));
    // The colour cube starts at index 10 with six levels per channel in steps of 51, red changing
    // slowest and blue fastest. Levels 1, 2, 3 give index 10 + 36 + 12 + 3 = 61 and the colour
    // (51, 102, 153).
    EXPECT_EQ(e[10 + 36 * 1 + 6 * 2 + 3], (TPaletteEntry{51, 102, 153, 0}));
    // The same formula run backwards: 204, 0, 255 are levels 4, 0, 5, hence index 10 + 144 + 0 + 5
    // = 159.
    EXPECT_EQ(GetNearestPaletteIndex(halftone, RGB(204, 0, 255)), static_cast<std::uint32_t>(10 + 36 * 4 + 5));
    DeleteObject(AsObject(halftone));
}

TEST(GdiContexts, DefaultsSelectionAndDeletion) {
    const HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetTextColor(dc), 0x000000u);
    EXPECT_EQ(GetBkColor(dc), 0xFFFFFFu);
    // The setter returns the colour it replaces, which is how a caller can restore it later.
    EXPECT_EQ(SetTextColor(dc, RGB(1, 2, 3)), 0x000000u);
    EXPECT_EQ(GetTextColor(dc), RGB(1, 2, 3));

    const HBITMAP first = MakeDib(4, 4, 24);
    const HBITMAP second = MakeDib(4, 4, 24);
    // The bitmap that comes back has to be kept, because selecting it again is how the test later
    // frees the context's hold on its own bitmap.
    const HGDIOBJ original = SelectObject(dc, AsObject(first));
    ASSERT_NE(original, nullptr);
    EXPECT_TRUE(IsMonochromeBitmap(AsHandle<HBITMAP>(original))) << "a new context holds a 1 x 1 monochrome bitmap";
    EXPECT_EQ(SelectObject(dc, AsObject(second)), AsObject(first));

    const HDC other = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(other, AsObject(second)), nullptr) << "a bitmap lives in one context at a time";
    EXPECT_FALSE(DeleteObject(AsObject(second))) << "a selected bitmap cannot be deleted";
    // Putting the original back releases the second bitmap, so the deletion that was refused a
    // line earlier now succeeds. The first bitmap was already released when the second took its
    // place.
    EXPECT_EQ(SelectObject(dc, original), AsObject(second));
    EXPECT_TRUE(DeleteObject(AsObject(second)));
    EXPECT_TRUE(DeleteObject(AsObject(first)));

    const HPALETTE palette = CreatePalette(std::vector<TPaletteEntry>{{1, 1, 1, 0}});
    const HPALETTE previous = SelectPalette(dc, palette, false);
    EXPECT_EQ(previous, AsHandle<HPALETTE>(GetStockObject(DEFAULT_PALETTE)));
    // The test palette is swapped out before it is deleted, so the context is not left holding a
    // dead handle.
    EXPECT_EQ(SelectPalette(dc, previous, false), palette);
    EXPECT_NE(RealizePalette(dc), GDI_ERROR);
    DeleteObject(AsObject(palette));

    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(DeleteDC(other));
    // A deleted context is refused by both calls, each with its own failure value: false here and
    // CLR_INVALID from the colour setter.
    EXPECT_FALSE(DeleteDC(dc));
    EXPECT_EQ(SetTextColor(dc, 0), CLR_INVALID);
}

TEST(GdiContexts, CompatibleBitmapsFollowTheSelectedBitmap) {
    const HDC screen = GetDC(nullptr);
    // The depth of 32 checked below relies on the screen setting, which is why the test that
    // changes it restores it.
    const HBITMAP device = CreateCompatibleBitmap(screen, 3, 2);
    BITMAP info;
    ASSERT_EQ(GetObject(AsObject(device), sizeof info, &info), static_cast<std::int32_t>(sizeof info));
    EXPECT_EQ(info.bmBitsPixel, 32);
    EXPECT_FALSE(IsDIBitmap(device));

    const HDC dc = CreateCompatibleDC(screen);
    const HBITMAP empty = CreateCompatibleBitmap(dc, 0, 0);
    EXPECT_TRUE(IsMonochromeBitmap(empty)) << "a zero size gives a 1 x 1 monochrome bitmap";
    const HBITMAP mono = CreateCompatibleBitmap(dc, 5, 5);
    EXPECT_TRUE(IsMonochromeBitmap(mono)) << "the new context holds a monochrome bitmap";

    // Once a DIB is selected, compatible bitmaps take on its kind and depth instead of the
    // monochrome default. The table has two of a possible 256 colours, so asking for four entries
    // returns two.
    const HBITMAP dib = MakeDib(4, 4, 8, {{1, 2, 3, 0}, {4, 5, 6, 0}});
    SelectObject(dc, AsObject(dib));
    const HBITMAP same = CreateCompatibleBitmap(dc, 2, 2);
    EXPECT_TRUE(IsDIBitmap(same));
    EXPECT_EQ(BitmapImage(same)->BitCount, 8);
    TRGBQuad table[4];
    EXPECT_EQ(GetDIBColorTable(dc, 0, 4, table), 2u);
    EXPECT_EQ(table[1], (TRGBQuad{4, 5, 6, 0}));

    // The context goes first because it still holds the DIB; deleting in the other order would
    // make the DIB's deletion fail.
    DeleteDC(dc);
    for (HBITMAP b : {device, empty, mono, dib, same})
        EXPECT_TRUE(DeleteObject(AsObject(b)));
}

TEST(GdiContexts, ScreenDepthIsASetting) {
    const HDC screen = GetDC(nullptr);
    SetScreenBitsPerPixel(8);
    // Depth is the product of bits per pixel and planes, so the check holds however the eight bits
    // are split between the two.
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES), 8);
    // The setting outlives the test, and other tests expect a 32-bit screen.
    SetScreenBitsPerPixel(32);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
}

TEST(GdiBitmaps, MonochromeBitmapTakesRowsPaddedTo16Bits) {
    // 17 pixels a row: 4 bytes a row. Row 0 sets pixel 0 and pixel 16 (bit
    // 0x80 of the third byte); row 1 sets pixel 9.
    const std::uint8_t bits[] = {0x80, 0x00, 0x80, 0x00, 0x00, 0x40, 0x00, 0x00};
    // Pixels run from the high bit down. Pixel 9 is the second bit of a row's second byte, so 0x40
    // stands at offset 4 + 1 = 5. A wrong row stride would move the second row's pixel.
    const HBITMAP mask = CreateBitmap(17, 2, 1, 1, bits);
    const HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, AsObject(mask));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 17; ++x) {
            const bool set = (y == 0 && (x == 0 || x == 16)) || (y == 1 && x == 9);
            EXPECT_EQ(GetPixel(dc, x, y), set ? 0xFFFFFFu : 0u) << x << "," << y;
        }
    DeleteDC(dc);
    DeleteObject(AsObject(mask));
    EXPECT_EQ(CreateBitmap(4, 4, 2, 1, nullptr), nullptr) << "planes must be 1";
}

TEST(GdiBitmaps, CopyImageAlwaysMakesANewBitmap) {
    const HBITMAP source = MakeDib(3, 2, 24);
    BitmapImage(source)->Row(1)[0] = 0x7F;
    // The flag would allow the source itself to be returned when nothing has to change, so the
    // test insists on a different handle. Zero width and height keep the source size.
    const HBITMAP copy = CopyImage(source, IMAGE_BITMAP, 0, 0, LR_COPYRETURNORG);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source);
    EXPECT_EQ(BitmapImage(copy)->Bits, BitmapImage(source)->Bits);
    const HBITMAP bigger = CopyImage(source, IMAGE_BITMAP, 6, 4, 0);
    // Going from 3 x 2 to 6 x 4 doubles each side, so rows 2 and 3 both come from source row 1.
    // Byte 3 of row 3 starts pixel 1, which maps back to source pixel 1 / 2 = 0, where the marker
    // was set.
    EXPECT_EQ(BitmapImage(bigger)->Row(2)[0], 0x7F);
    EXPECT_EQ(BitmapImage(bigger)->Row(3)[3], 0x7F) << "nearest pixel stretch";
    for (HBITMAP b : {source, copy, bigger})
        DeleteObject(AsObject(b));
}

TEST(GdiObjects, IconInfoHandsOutCopies) {
    const HBITMAP color = MakeDib(2, 2, 24);
    const HBITMAP mask = CreateBitmap(2, 2, 1, 1, nullptr);
    ICONINFO info;
    info.hbmColor = color;
    info.hbmMask = mask;
    const HICON icon = CreateIconIndirect(info);
    ASSERT_NE(icon, nullptr);
    // The icon must hold its own copies: the sources are deleted before it is queried, and the
    // query still has to succeed.
    DeleteObject(AsObject(color));
    DeleteObject(AsObject(mask));
    ICONINFO out;
    ASSERT_TRUE(GetIconInfo(icon, &out));
    EXPECT_TRUE(IsMonochromeBitmap(out.hbmMask));
    EXPECT_EQ(BitmapImage(out.hbmColor)->Width, 2);
    // The bitmaps handed out belong to the caller, who must delete them; destroying the icon is a
    // separate step.
    EXPECT_TRUE(DeleteObject(AsObject(out.hbmColor)));
    EXPECT_TRUE(DeleteObject(AsObject(out.hbmMask)));
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_FALSE(GetIconInfo(icon, &out));
}

TEST(GdiObjects, NothingLeaks) {
    // The count is compared with a starting value and not with zero, since objects made earlier in
    // the process may still be alive.
    const std::int32_t before = GdiObjectCount();
    {
        const HDC dc = CreateCompatibleDC(nullptr);
        const HBITMAP bitmap = CreateCompatibleBitmap(GetDC(nullptr), 8, 8);
        SelectObject(dc, AsObject(bitmap));
        const HPALETTE halftone = CreateHalftonePalette(dc);
        DeleteObject(AsObject(halftone));
        // The bitmap is still selected, so the context has to be deleted first or the bitmap would
        // stay alive and raise the count.
        DeleteDC(dc);
        DeleteObject(AsObject(bitmap));
    }
    EXPECT_EQ(GdiObjectCount(), before);
}

}  // namespace
