/*
 * Checks the GDI raster operations pixel by pixel: BitBlt, StretchBlt, MaskBlt, PatBlt and
 * FillRect across pixel depths. Each test fills one or more Surface objects, transfers between
 * their contexts and reads the destination back. Set and Get work in colours through the context,
 * while Raw and SetRaw touch stored palette indices directly. Most expectations are written out by
 * hand; the last test instead computes them from its own copy of the picture, over many
 * combinations of source, depth and rectangle.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "gifkit/platform/Gdi.h"

namespace {

using namespace platform;

// A memory context with its own bitmap; the pixels are set and read through
// the context.
class Surface {
public:
    // One bit without a table gives a plain monochrome bitmap, whose two values get their colours
    // from the contexts during a blit. Any other request gives a DIB with the given colour table.
    Surface(std::int32_t w, std::int32_t h, std::uint16_t bits, std::vector<TRGBQuad> table = {}) {
        if (bits == 1 && table.empty()) {
            FBitmap = CreateBitmap(w, h, 1, 1, nullptr);
        } else {
            TDibImage image = TDibImage::Blank(w, h, bits);
            image.ColorTable = std::move(table);
            FBitmap = CreateDIBitmapFrom(std::move(image));
        }
        FDc = CreateCompatibleDC(nullptr);
        // Keeps the bitmap the context came with, which the destructor has to put back.
        FOld = SelectObject(FDc, AsObject(FBitmap));
    }
    ~Surface() {
        // The order matters: GDI does not delete a bitmap that is still selected into a context,
        // so the old one goes back in first.
        SelectObject(FDc, FOld);
        DeleteDC(FDc);
        DeleteObject(AsObject(FBitmap));
    }
    // The destructor releases raw handles, so a copy would release the same ones twice.
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    HDC Dc() const { return FDc; }
    HBITMAP Bitmap() const { return FBitmap; }
    void Set(std::int32_t x, std::int32_t y, COLORREF c) const { SetPixel(FDc, x, y, c); }
    COLORREF Get(std::int32_t x, std::int32_t y) const { return GetPixel(FDc, x, y); }
    // Indexes the row by bytes, so x is a pixel position only on 8-bit surfaces, the kind it is
    // used with here.
    std::uint32_t Raw(std::int32_t x, std::int32_t y) const { return BitmapImage(FBitmap)->Row(y)[x]; }
    void SetRaw(std::int32_t x, std::int32_t y, std::uint8_t v) const { BitmapImage(FBitmap)->Row(y)[x] = v; }

private:
    HBITMAP FBitmap = nullptr;
    HDC FDc = nullptr;
    HGDIOBJ FOld = nullptr;
};

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kBlack = 0x000000;

TEST(RasterOperations, ColourToColourTable) {
    struct Case {
        const char* name;
        DWORD rop;
        COLORREF source, dest, expected;
    };
    // The operations act on each bit separately, so every expected value can be worked out digit
    // by digit. SRCAND: F0F00F and 3C3C3C give 30300C. SRCERASE: FFFF00 and the inverse of 0F0F0F,
    // which is F0F0F0, give F0F000.
    const Case cases[] = {
        {"SRCCOPY", SRCCOPY, 0x123456, 0xABCDEF, 0x123456},
        {"SRCAND", SRCAND, 0xF0F00F, 0x3C3C3C, 0x30300C},
        {"SRCPAINT", SRCPAINT, 0xF0F00F, 0x0C0C0C, 0xFCFC0F},
        {"SRCINVERT", SRCINVERT, 0xFF00FF, 0x0F0F0F, 0xF00FF0},
        {"NOTSRCCOPY", NOTSRCCOPY, 0x00FF0F, 0x123456, 0xFF00F0},
        {"destination unchanged", DSTCOPY, 0x00FF0F, 0x123456, 0x123456},
        {"BLACKNESS", BLACKNESS, 0x00FF0F, 0x123456, kBlack},
        {"WHITENESS", WHITENESS, 0x00FF0F, 0x123456, kWhite},
        {"SRCERASE (S and not D)", SRCERASE, 0xFFFF00, 0x0F0F0F, 0xF0F000},
        {"DSTINVERT", DSTINVERT, 0x000000, 0x0F0F0F, 0xF0F0F0},
    };
    // Both depths must agree, although one stores three bytes a pixel and the other four.
    for (const std::uint16_t depth : {24, 32}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << depth << " bits");
            Surface src(1, 1, depth), dst(1, 1, depth);
            src.Set(0, 0, c.source);
            dst.Set(0, 0, c.dest);
            ASSERT_TRUE(BitBlt(dst.Dc(), 0, 0, 1, 1, src.Dc(), 0, 0, c.rop));
            EXPECT_EQ(dst.Get(0, 0), c.expected);
        }
    }
}

TEST(RasterOperations, MonochromeSourceTakesDestinationTextAndBackgroundColours) {
    Surface mono(2, 1, 1), colour(2, 1, 24);
    mono.Set(0, 0, kBlack);  // bit 0
    mono.Set(1, 0, kWhite);  // bit 1
    // Neither colour is black or white, so a result taken from the bare bits, or from a context's
    // default colours, cannot pass.
    SetTextColor(colour.Dc(), RGB(200, 10, 10));
    SetBkColor(colour.Dc(), RGB(10, 10, 200));
    // The source context's own colours play no part.
    SetTextColor(mono.Dc(), RGB(1, 1, 1));
    SetBkColor(mono.Dc(), RGB(2, 2, 2));
    ASSERT_TRUE(BitBlt(colour.Dc(), 0, 0, 2, 1, mono.Dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(colour.Get(0, 0), RGB(200, 10, 10));
    EXPECT_EQ(colour.Get(1, 0), RGB(10, 10, 200));
}

TEST(RasterOperations, ColourSourceOntoMonochromeComparesWithSourceBackground) {
    Surface colour(3, 1, 24), mono(3, 1, 1);
    colour.Set(0, 0, RGB(9, 8, 7));
    colour.Set(1, 0, RGB(255, 255, 255));
    colour.Set(2, 0, RGB(9, 8, 7));
    // Replaces the default white background, so that white itself must become 0. A conversion that
    // simply turned white into 1 would give the opposite of all three results.
    SetBkColor(colour.Dc(), RGB(9, 8, 7));
    ASSERT_TRUE(BitBlt(mono.Dc(), 0, 0, 3, 1, colour.Dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(mono.Get(0, 0), kWhite) << "equal to the source background: 1";
    EXPECT_EQ(mono.Get(1, 0), kBlack) << "white is not the background here: 0";
    EXPECT_EQ(mono.Get(2, 0), kWhite);
}

TEST(RasterOperations, MonochromeToMonochromeKeepsBits) {
    Surface a(2, 1, 1), b(2, 1, 1);
    a.Set(1, 0, kWhite);
    // Source bits 0, 1 become 1, 0; no text or background colour enters between two monochrome
    // bitmaps.
    ASSERT_TRUE(BitBlt(b.Dc(), 0, 0, 2, 1, a.Dc(), 0, 0, NOTSRCCOPY));
    EXPECT_EQ(b.Get(0, 0), kWhite);
    EXPECT_EQ(b.Get(1, 0), kBlack);
}

TEST(RasterOperations, PalettedDestinationCombinesIndices) {
    // Entries are written blue, green, red: index 1 is red, 2 is green and 3 is blue.
    const std::vector<TRGBQuad> table = {{0, 0, 0, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}};
    Surface src(1, 1, 8, table), dst(1, 1, 8, table);
    src.SetRaw(0, 0, 1);
    dst.SetRaw(0, 0, 2);
    ASSERT_TRUE(BitBlt(dst.Dc(), 0, 0, 1, 1, src.Dc(), 0, 0, SRCINVERT));
    // 1 xor 2 is 3, which is blue. Combining the colours instead would give red xor green, a
    // yellow that the table does not hold.
    EXPECT_EQ(dst.Raw(0, 0), 3u);
    EXPECT_EQ(dst.Get(0, 0), RGB(0, 0, 255));

    // A source with another table is converted by colour first.
    Surface other(1, 1, 8, {{0, 255, 0, 0}});
    // The source pixel is index 0, green in its own table but black in the destination's. Copying
    // the index would store 0; matching the colour finds green at 2.
    ASSERT_TRUE(BitBlt(dst.Dc(), 0, 0, 1, 1, other.Dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(dst.Raw(0, 0), 2u);
}

TEST(RasterOperations, MaskBltChoosesOperationByMaskBit) {
    struct Case {
        const char* name;
        bool maskBit;
        DWORD rop4;
        COLORREF expected;
    };
    const COLORREF source = RGB(10, 20, 30), dest = RGB(200, 100, 50);
    // The first argument of MAKEROP4 applies where the mask bit is 1, the second where it is 0.
    // The cases use both orders, so swapping the two cannot go unnoticed.
    const Case cases[] = {
        {"mask 1: foreground, destination kept", true, MAKEROP4(DSTCOPY, SRCCOPY), dest},
        {"mask 0: background, source copied", false, MAKEROP4(DSTCOPY, SRCCOPY), source},
        {"mask 1: foreground source copy", true, MAKEROP4(SRCCOPY, DSTCOPY), source},
        {"mask 0: background blackness", false, MAKEROP4(SRCCOPY, BLACKNESS), kBlack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface src(1, 1, 24), dst(1, 1, 24);
        src.Set(0, 0, source);
        dst.Set(0, 0, dest);
        // The single pixel is the highest bit of the first byte; the second byte pads the row to
        // 16 bits.
        const std::uint8_t bits[2] = {static_cast<std::uint8_t>(c.maskBit ? 0x80 : 0x00), 0};
        const HBITMAP mask = CreateBitmap(1, 1, 1, 1, bits);
        ASSERT_TRUE(MaskBlt(dst.Dc(), 0, 0, 1, 1, src.Dc(), 0, 0, mask, 0, 0, c.rop4));
        EXPECT_EQ(dst.Get(0, 0), c.expected);
        DeleteObject(AsObject(mask));
    }
    Surface src(1, 1, 24), dst(1, 1, 24);
    const HBITMAP colourMask = CreateBitmap(1, 1, 1, 32, nullptr);
    EXPECT_FALSE(MaskBlt(dst.Dc(), 0, 0, 1, 1, src.Dc(), 0, 0, colourMask, 0, 0, MAKEROP4(DSTCOPY, SRCCOPY)))
        << "the mask must be monochrome";
    DeleteObject(AsObject(colourMask));
}

// The transparent blit through and/or masks that frame rendering uses when
// it cannot use MaskBlt: built from BitBlt, StretchBlt and the colour
// conversions, it must leave masked pixels alone and copy the rest.
TEST(RasterOperations, AndOrMaskCompositionKeepsDestinationUnderMask) {
    const std::int32_t w = 4, h = 2;
    Surface source(w, h, 24), dest(2 * w, 2 * h, 24), mask(w, h, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Red depends on the column and blue on the row, so all eight source pixels differ and
            // a misplaced one shows.
            source.Set(x, y, RGB(static_cast<std::uint8_t>(40 * x + 1), 100, static_cast<std::uint8_t>(50 * y + 1)));
            mask.Set(x, y, (x + y) % 2 == 0 ? kWhite : kBlack);  // 1: transparent
        }
    for (int y = 0; y < 2 * h; ++y)
        for (int x = 0; x < 2 * w; ++x)
            dest.Set(x, y, RGB(7, 7, 7));
    // Recognisable colours, set only so that the end of the test can tell whether they were put
    // back.
    SetTextColor(dest.Dc(), RGB(1, 2, 3));
    SetBkColor(dest.Dc(), RGB(4, 5, 6));

    Surface work(w, h, 24), inverted(w, h, 1);
    // Set where the pixel is opaque.
    ASSERT_TRUE(BitBlt(inverted.Dc(), 0, 0, w, h, mask.Dc(), 0, 0, NOTSRCCOPY));
    // The work context still has its default black text and white background, so opaque pixels
    // become white and transparent ones black.
    ASSERT_TRUE(BitBlt(work.Dc(), 0, 0, w, h, inverted.Dc(), 0, 0, SRCCOPY));
    // White keeps the source colour and black wipes it out: work now holds the opaque pixels on
    // black.
    ASSERT_TRUE(BitBlt(work.Dc(), 0, 0, w, h, source.Dc(), 0, 0, SRCAND));
    // The mask is about to be expanded with these colours. Bit 0 must become all zeros and bit 1
    // all ones, or the AND would tint the destination.
    const COLORREF oldText = SetTextColor(dest.Dc(), 0);
    const COLORREF oldBk = SetBkColor(dest.Dc(), 0xFFFFFF);
    // Cuts a black hole where the picture is opaque and leaves the rest as it was.
    ASSERT_TRUE(StretchBlt(dest.Dc(), 0, 0, 2 * w, 2 * h, mask.Dc(), 0, 0, w, h, SRCAND));
    // Fills the holes. Source pixel (1, 0) is opaque: its destination goes from (7, 7, 7) to black
    // and then to (41, 100, 1). Pixel (0, 0) is masked: (7, 7, 7) survives the AND, and black is
    // ORed onto it.
    ASSERT_TRUE(StretchBlt(dest.Dc(), 0, 0, 2 * w, 2 * h, work.Dc(), 0, 0, w, h, SRCPAINT));
    SetTextColor(dest.Dc(), oldText);
    SetBkColor(dest.Dc(), oldBk);

    for (int y = 0; y < 2 * h; ++y)
        for (int x = 0; x < 2 * w; ++x) {
            // Everything is doubled, so each source pixel covers a block of 2 x 2.
            const int sx = x / 2, sy = y / 2;
            const COLORREF expected = (sx + sy) % 2 == 0 ? RGB(7, 7, 7) : source.Get(sx, sy);
            EXPECT_EQ(dest.Get(x, y), expected) << x << "," << y;
        }
    EXPECT_EQ(GetTextColor(dest.Dc()), RGB(1, 2, 3));
    EXPECT_EQ(GetBkColor(dest.Dc()), RGB(4, 5, 6));
}

TEST(RasterOperations, StretchBltSamplesNearestPixelAndClips) {
    Surface src(2, 2, 24), dst(4, 4, 24);
    src.Set(0, 0, 0x0000FF);
    src.Set(1, 0, 0x00FF00);
    src.Set(0, 1, 0xFF0000);
    src.Set(1, 1, 0xFFFFFF);
    // Each source pixel fills a 2 x 2 block, and the four reads below take one pixel from each
    // block.
    ASSERT_TRUE(StretchBlt(dst.Dc(), 0, 0, 4, 4, src.Dc(), 0, 0, 2, 2, SRCCOPY));
    EXPECT_EQ(dst.Get(1, 1), 0x0000FFu);
    EXPECT_EQ(dst.Get(2, 1), 0x00FF00u);
    EXPECT_EQ(dst.Get(1, 2), 0xFF0000u);
    EXPECT_EQ(dst.Get(3, 3), 0xFFFFFFu);

    // Mirrored, and partly outside the destination.
    ASSERT_TRUE(StretchBlt(dst.Dc(), 3, -1, -2, 2, src.Dc(), 0, 0, 2, 2, SRCCOPY));
    // Width -2 from x 3 covers columns 1 and 2, and height 2 from y -1 covers rows -1 and 0. Only
    // row 0 is on the bitmap, and it shows the lower source row.
    EXPECT_EQ(dst.Get(2, 0), 0xFF0000u) << "mirrored: the source's left column lands on the right";
    EXPECT_EQ(dst.Get(1, 0), 0xFFFFFFu);
}

// Rectangles far beyond the bitmap, even at the ends of the coordinate
// range, touch only the pixels inside it (a walk over the whole rectangle
// would never end).
TEST(RasterOperations, HugeRectanglesAreClippedToTheBitmap) {
    Surface dst(3, 3, 24), src(2, 2, 24);
    src.Set(1, 1, RGB(1, 2, 3));
    const HBRUSH brush = CreateSolidBrush(RGB(9, 9, 9));
    // This rectangle is 4294967294 wide, more than a 32-bit signed number holds, so its size
    // cannot be computed in that type.
    EXPECT_EQ(FillRect(dst.Dc(), Rect(INT32_MIN + 1, INT32_MIN + 1, INT32_MAX, INT32_MAX), brush), 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(dst.Get(x, y), RGB(9, 9, 9));
    DeleteObject(AsObject(brush));

    // Column 0 lies 1000000000 into a width of 2000000000. The centre of that pixel is just past
    // the middle, so it maps to source column 1; rows work the same way.
    ASSERT_TRUE(StretchBlt(dst.Dc(), -1000000000, -1000000000, 2000000000, 2000000000, src.Dc(), 0, 0, 2, 2, SRCCOPY));
    EXPECT_EQ(dst.Get(0, 0), RGB(1, 2, 3)) << "the bitmap sits at the centre: the source's bottom-right pixel";
    // The right edge would pass the end of the 32-bit range. A rectangle without a visible pixel
    // is still a success, not an error.
    EXPECT_TRUE(BitBlt(dst.Dc(), INT32_MAX - 1, INT32_MAX - 1, 10, 10, src.Dc(), 0, 0, SRCCOPY));
    // Ends at INT32_MIN + INT32_MAX = -1, just left of the bitmap.
    EXPECT_TRUE(BitBlt(dst.Dc(), INT32_MIN, 0, INT32_MAX, 3, src.Dc(), INT32_MIN, 0, SRCCOPY));
}

TEST(RasterOperations, FillRectAndPatBltUseTheBrush) {
    Surface dst(3, 3, 24);
    const HBRUSH brush = CreateSolidBrush(RGB(9, 9, 9));
    // The right and bottom edges are excluded, so this covers columns and rows 1 and 2 and leaves
    // (0, 0) black.
    EXPECT_EQ(FillRect(dst.Dc(), Rect(1, 1, 3, 3), brush), 1);
    EXPECT_EQ(dst.Get(0, 0), kBlack);
    EXPECT_EQ(dst.Get(2, 2), RGB(9, 9, 9));
    SelectObject(dst.Dc(), AsObject(brush));
    // The pixel was black, and black xor the brush colour is the brush colour itself.
    EXPECT_TRUE(PatBlt(dst.Dc(), 0, 0, 1, 1, PATINVERT));
    EXPECT_EQ(dst.Get(0, 0), RGB(9, 9, 9));
    EXPECT_FALSE(PatBlt(dst.Dc(), 0, 0, 1, 1, SRCCOPY)) << "PatBlt takes no source";
    // Takes the brush out of the context before it is deleted.
    SelectObject(dst.Dc(), GetStockObject(WHITE_BRUSH));
    DeleteObject(AsObject(brush));
}

// Fills that read no pixel (brush, black, white) cover exactly the clipped
// rectangle, in every format, with the colour each format keeps of it.
TEST(RasterOperations, ConstantFillsCoverTheRectangleInEveryFormat) {
    // Written blue, green, red, so the second entry is the brush colour (0, 255, 255) used below.
    const std::vector<TRGBQuad> table = {{0, 0, 0, 0}, {255, 255, 0, 0}, {255, 255, 255, 0}};
    struct Case {
        std::uint16_t bits;
        DWORD rop;
        COLORREF expected;
    };
    // Exact in every format: full and empty channels, and an entry of the table.
    const COLORREF brushColour = RGB(0, 255, 255);
    for (const Case& c : {Case{32, PATCOPY, brushColour}, Case{24, PATCOPY, brushColour},
                          Case{16, PATCOPY, brushColour}, Case{8, PATCOPY, brushColour}, Case{4, PATCOPY, brushColour},
                          Case{32, WHITENESS, kWhite}, Case{24, BLACKNESS, kBlack}, Case{8, BLACKNESS, kBlack}}) {
        SCOPED_TRACE("bits " + std::to_string(c.bits) + " rop " + std::to_string(c.rop));
        // Seven columns are deliberately awkward at 4 bits, where two pixels share a byte: the
        // fill starts at column 1 and ends at column 4, each in the middle of a byte, and the
        // neighbours in columns 0 and 5 must survive.
        Surface dst(7, 5, c.bits, c.bits <= 8 ? table : std::vector<TRGBQuad>{});
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                dst.Set(x, y, kBlack);
        const HBRUSH brush = CreateSolidBrush(brushColour);
        const HGDIOBJ old = SelectObject(dst.Dc(), AsObject(brush));
        // Width -4 from x 5 runs from 1 up to but not including 5; height 5 from y -2 ends before
        // row 3, and the two rows above the bitmap are cut off.
        ASSERT_TRUE(PatBlt(dst.Dc(), 5, -2, -4, 5, c.rop));  // columns 1 to 4, rows 0 to 2
        SelectObject(dst.Dc(), old);
        DeleteObject(AsObject(brush));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                EXPECT_EQ(dst.Get(x, y), x >= 1 && x <= 4 && y <= 2 ? c.expected : kBlack) << x << ", " << y;
    }
}

}  // namespace

// Copies of paletted 8-bit and true-colour pixels onto 24- and 32-bit
// bitmaps take their own road: each destination pixel must be the nearest
// source pixel's colour where the operation its mask bit selects copies, and
// stay where it keeps; offset, clipped and stretched alike.
TEST(RasterOperations, ColourCopiesOntoTrueColourTakeTheNearestSourceColour) {
    // A fixed seed gives the same picture and mask on each run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        // Unsigned arithmetic wraps around by definition. The shift then drops the low bits, which
        // repeat quickly in this kind of generator.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFFu;
    };
    std::vector<TRGBQuad> table(256);
    for (TRGBQuad& entry : table)
        entry = {static_cast<std::uint8_t>(next()), static_cast<std::uint8_t>(next()),
                 static_cast<std::uint8_t>(next()), 0};
    const std::int32_t w = 13, h = 7;
    // The three sources hold the same picture, once as indices and twice as colours, so one list
    // of expected colours serves them all.
    Surface paletted(w, h, 8, table), rgb24(w, h, 24), rgb32(w, h, 32), mask(w, h, 1);
    std::vector<COLORREF> colours;
    std::vector<bool> maskBits;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto index = static_cast<std::uint8_t>(next() % 256);
            const TRGBQuad& e = table[index];
            colours.push_back(RGB(e.rgbRed, e.rgbGreen, e.rgbBlue));
            paletted.SetRaw(x, y, index);
            rgb24.Set(x, y, colours.back());
            rgb32.Set(x, y, colours.back());
            // Sets roughly one bit in three, mixing kept and copied pixels within a row.
            maskBits.push_back(next() % 3 == 0);
            mask.Set(x, y, maskBits.back() ? kWhite : kBlack);
        }
    struct Case {
        const char* name;
        DWORD rop4;
        bool masked;
        std::int32_t x, y, width, height;
    };
    // The masked cases keep the size w x h, since MaskBlt does not stretch. The clipped ones run
    // over different edges of the 20 x 12 destination: left and bottom, left and top, or right and
    // bottom.
    const Case cases[] = {
        {"plain copy", SRCCOPY, false, 0, 0, w, h},
        {"plain copy, clipped", SRCCOPY, false, -4, 8, w, h},
        {"keep where the mask is set", MAKEROP4(DSTCOPY, SRCCOPY), true, 2, 1, w, h},
        {"copy where the mask is set", MAKEROP4(SRCCOPY, DSTCOPY), true, -3, -2, w, h},
        {"stretched and clipped", SRCCOPY, false, 5, 3, 2 * w, 3 * h},
    };
    // Varies with both coordinates, so a kept pixel that was moved or overwritten is noticed.
    auto background = [](int x, int y) {
        return RGB(static_cast<std::uint8_t>(x * 9), 77, static_cast<std::uint8_t>(y * 13));
    };
    for (const Surface* source : {&paletted, &rgb24, &rgb32})
        for (std::uint16_t bits : {24, 32})
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + ", onto " + std::to_string(bits) + " bits");
                Surface dest(20, 12, bits);
                for (int y = 0; y < 12; ++y)
                    for (int x = 0; x < 20; ++x)
                        dest.Set(x, y, background(x, y));
                if (c.masked)
                    ASSERT_TRUE(MaskBlt(dest.Dc(), c.x, c.y, w, h, source->Dc(), 0, 0, mask.Bitmap(), 0, 0, c.rop4));
                else
                    ASSERT_TRUE(StretchBlt(dest.Dc(), c.x, c.y, c.width, c.height, source->Dc(), 0, 0, w, h, c.rop4));
                int differing = 0;
                for (int y = 0; y < 12; ++y)
                    for (int x = 0; x < 20; ++x) {
                        const int col = x - c.x, row = y - c.y;
                        COLORREF expected = background(x, y);
                        if (col >= 0 && row >= 0 && col < c.width && row < c.height) {
                            // Maps the centre of the destination pixel back to the source in whole
                            // numbers. Stretched from 13 to 26 columns, column 3 gives 7 * 13 / 52
                            // = 1; unstretched, the result is the column itself.
                            const int sx = (2 * col + 1) * w / (2 * c.width), sy = (2 * row + 1) * h / (2 * c.height);
                            const bool bit = maskBits[static_cast<std::size_t>(row * w + col)];
                            // MAKEROP4(fore, back): the set bit selects fore.
                            const bool copies = !c.masked || (bit == (c.rop4 == MAKEROP4(SRCCOPY, DSTCOPY)));
                            // Without a mask every pixel inside the rectangle is copied. With one,
                            // the inner comparison is true for the operation that copies on set
                            // bits, so there a set bit copies, and for the other operation a clear
                            // bit does.
                            if (copies)
                                expected = colours[static_cast<std::size_t>(sy * w + sx)];
                        }
                        // Counted rather than checked singly, so a broken path gives one message
                        // instead of up to 240.
                        differing += dest.Get(x, y) != expected;
                    }
                EXPECT_EQ(differing, 0);
            }
}
