/*
 * Imports bitmaps, icons, metafiles, pictures, PNGs and other frames into a GIF frame and checks
 * the indices, colour table, transparency and progress reports that come out. A typical test
 * builds a source graphic with a helper, makes a Target with one empty frame, calls Assign on that
 * frame and reads the result back through FramePixels and TableColors. The document takes part as
 * well: it supplies the reduction method, grows its screen to the frame and passes on progress.
 * The PNG tests are compiled only if GIFKIT_WITH_PNG is set.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "gifkit/Features.h"
#if GIFKIT_WITH_PNG
#include "gifkit/platform/PngImage.h"
#endif

#include "DocumentTestSupport.h"
#include "color/ColorTestSupport.h"
#include "render/RenderSupport.h"

namespace {

using namespace gif;
using colortest::Rgb;
using gif_test::GIFErrorOf;

class FrameImport : public render_test::NoLeakedObjects {};

std::vector<TPaletteEntry> Entries(const std::vector<Rgb>& Colors) {
    std::vector<TPaletteEntry> entries;
    for (const Rgb& c : Colors)
        entries.push_back({c.R, c.G, c.B, 0});
    return entries;
}

// A bitmap of Format (1, 4 or 8 bits) with the palette Colors and the raw
// row bytes Rows (each at least as long as the row's bits).
std::unique_ptr<TBitmap> IndexedBitmap(TPixelFormat Format, std::int32_t Width, const std::vector<Rgb>& Colors,
                                       const std::vector<std::vector<std::uint8_t>>& Rows) {
    // Format and size come first, since they decide where ScanLine points and how long a row is.
    // Only the bytes given are copied, so a row in Rows must not be longer than the bitmap's own
    // row.
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(Format);
    bitmap->SetSize(Width, static_cast<std::int32_t>(Rows.size()));
    bitmap->SetPalette(CreatePalette(Entries(Colors)));
    for (std::size_t y = 0; y < Rows.size(); ++y)
        std::copy(Rows[y].begin(), Rows[y].end(), static_cast<std::uint8_t*>(bitmap->ScanLine(static_cast<int>(y))));
    return bitmap;
}

// The frame stores one byte a pixel with no padding between rows, so pixel x, y is found at y *
// width + x in the copy.
std::vector<std::uint8_t> FramePixels(const TGIFSubImage& Frame) {
    return {Frame.PixelData(), Frame.PixelData() + Frame.PixelDataSize()};
}

// The colours come in table order and include unused and repeated entries, so a comparison also
// checks the entry count.
std::vector<Rgb> TableColors(const TGIFColorMap& Table) {
    std::vector<Rgb> colors;
    for (std::int32_t i = 0; i < Table.EntryCount(); ++i)
        colors.push_back({Table.Entry(i).Red, Table.Entry(i).Green, Table.Entry(i).Blue});
    return colors;
}

// A document with one empty frame to import into.
struct Target {
    // Document has to stay in front of Frame: members are initialised in the order of their
    // declaration, and Frame's initialiser already adds a frame to Document.
    TGIFImage Document;
    TGIFSubImage& Frame = gif_test::AddFrame(Document);
};

TEST_F(FrameImport, IndexedBitmapsUnpackWithTheirOwnPalettes) {
    struct Case {
        const char* Name;
        TPixelFormat Format;
        std::int32_t Width;
        std::vector<Rgb> Colors;
        std::vector<std::vector<std::uint8_t>> Rows;
        std::vector<std::uint8_t> Pixels;
    };
    // For 1 bit, 0xA0 is 1010 0000 and gives pixels 0 to 7, and the top bit of 0x80 gives pixel 8.
    // For 4 bits the high half comes first: 0x3A gives 3 and 10, 0x50 gives 5, and its low half
    // lies beyond the width. The sixteen equal colours there must all survive, so the import
    // neither merges equal entries nor drops unused ones.
    const Case cases[] = {
        // Width 10: two bytes a row, pixel 8 in the top bit of the second.
        {"1 bit", pf1bit, 10, {{0, 0, 0}, {255, 255, 255}}, {{0xA0, 0x80}}, {1, 0, 1, 0, 0, 0, 0, 0, 1, 0}},
        {"4 bits", pf4bit, 3, std::vector<Rgb>(16, {1, 2, 3}), {{0x3A, 0x50}}, {3, 10, 5}},
        {"8 bits", pf8bit, 2, {{9, 8, 7}, {6, 5, 4}, {3, 2, 1}}, {{2, 0}, {1, 1}}, {2, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Target target;
        auto bitmap = IndexedBitmap(c.Format, c.Width, c.Colors, c.Rows);
        target.Frame.Assign(bitmap.get());
        EXPECT_EQ(target.Frame.ImageWidth(), c.Width);
        EXPECT_EQ(FramePixels(target.Frame), c.Pixels);
        EXPECT_EQ(TableColors(target.Frame.LocalColorTable()), c.Colors);
        // Stops the test here if there is no bitmap, as the next check dereferences it.
        ASSERT_TRUE(target.Frame.HasFrameBitmap()) << "the source's picture is kept as the rendering";
        EXPECT_EQ(target.Frame.FrameBitmap()->PixelFormat(), c.Format);
        EXPECT_EQ(target.Document.Width(), c.Width) << "the screen grows to the frame";
    }
}

TEST_F(FrameImport, A256ColourBitmapIsTakenByteForByte) {
    std::vector<Rgb> colors;
    for (int i = 0; i < 256; ++i)
        colors.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 7});
    std::vector<std::uint8_t> row(256);
    // 37 is odd, so i * 37 modulo 256 takes each value from 0 to 255 exactly once; i = 7 gives
    // 259, stored as 3. Each of the 256 entries is used, and an index that was renumbered would
    // show.
    for (int i = 0; i < 256; ++i)
        row[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 37);
    auto bitmap = IndexedBitmap(pf8bit, 256, colors, {row});
    Target target;
    target.Frame.Assign(bitmap.get());
    EXPECT_EQ(FramePixels(target.Frame), row);
    EXPECT_EQ(TableColors(target.Frame.LocalColorTable()), colors);
    EXPECT_EQ(colortest::Indices8(*target.Frame.FrameBitmap()), row);
}

TEST_F(FrameImport, TrueColourWithoutReductionIndexesColoursInOrderOfFirstAppearance) {
    Target target;
    target.Document.SetReductionMethod(rdNone);
    // Four pixels a row, two rows. A colour gets the next free index when it first appears and is
    // looked up after that: pixel 2 repeats pixel 0 and gets 0 again, and the last pixel goes back
    // to index 1 from the first row.
    const std::vector<Rgb> five{{10, 20, 30}, {40, 50, 60}, {10, 20, 30}, {70, 80, 90},
                                {1, 2, 3},    {4, 5, 6},    {1, 2, 3},    {40, 50, 60}};
    auto bitmap = colortest::MakeBitmap24(4, five);
    target.Frame.Assign(bitmap.get());
    EXPECT_EQ(TableColors(target.Frame.LocalColorTable()),
              (std::vector<Rgb>{{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {1, 2, 3}, {4, 5, 6}}));
    EXPECT_EQ(FramePixels(target.Frame), (std::vector<std::uint8_t>{0, 1, 0, 2, 3, 4, 3, 1}));

    std::vector<Rgb> many;
    // 300 different colours: red repeats after 256 steps, and green changes from 0 to 1 at i = 256
    // to keep the later ones apart.
    for (int i = 0; i < 300; ++i)
        many.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i / 256), 0});
    auto tooMany = colortest::MakeBitmap24(30, many);
    // The log is attached after the first import, so its entries belong to the one that fails.
    gif_test::ProgressLog log;
    log.Attach(target.Document);
    EXPECT_EQ(GIFErrorOf([&] { target.Document.AppendFrame(tooMany.get()); }), errors::STooManyColors);
    EXPECT_EQ(target.Document.Frames().ItemCount(), 1) << "the failed frame is not added";
    ASSERT_FALSE(log.Entries.empty());
    // The closing report is sent even when the import raises, so a progress display can be taken
    // down. Its 0 percent tells it from a finished import, which closes with 100.
    EXPECT_EQ(log.Entries.back().Stage, psEnding);
    EXPECT_EQ(log.Entries.back().Percent, 0);
    EXPECT_EQ(log.Entries.back().Message, "Converting...");
}

TEST_F(FrameImport, TrueColourIsReducedWithTheDocumentsOwnMethod) {
    std::vector<Rgb> pixels;
    for (int i = 0; i < 64; ++i)
        pixels.push_back({static_cast<std::uint8_t>(i * 4), static_cast<std::uint8_t>(255 - i * 3), 128});
    // The default is a global that other tests rely on, so it is put back after the import.
    const TReductionMethod saved = DefaultReductionMethod;
    Target target;  // rdNetscape, copied now
    // Changed after the document was made, this must have no effect on it. If the import asked the
    // global instead of the document, the colours would miss the cube levels checked below.
    DefaultReductionMethod = rdQuantizeWindows;
    auto bitmap = colortest::MakeBitmap24(8, pixels);
    target.Frame.Assign(bitmap.get());
    DefaultReductionMethod = saved;
    const TGIFColorMap& table = target.Frame.LocalColorTable();
    // The expected levels are multiples of 51, found by integer division. A value of 47 gives 50 /
    // 51 = 0, 48 gives 51 / 51 = 1 and so 51, 128 gives 131 / 51 = 2 and so 102, and 252 reaches
    // 255.
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const TGIFColorTriple& c = table.Entry(target.Frame.PixelData()[i]);
        // The 6 x 6 x 6 cube: each channel to level (v + 3) / 51.
        const auto level = [](std::uint8_t v) { return static_cast<std::uint8_t>((v + 3) / 51 * 51); };
        EXPECT_EQ((Rgb{c.Red, c.Green, c.Blue}), (Rgb{level(pixels[i].R), level(pixels[i].G), level(pixels[i].B)}))
            << "pixel " << i;
    }
}

TEST_F(FrameImport, ATransparentBitmapGetsOneNewTransparentIndex) {
    // Red (0) is the transparent colour; green (1) is unused and dropped.
    const std::vector<Rgb> colors{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
    // Index 2 occurs four times, index 0 three times and index 3 once. That ranking gives the new
    // order of the table, and index 1, never used, drops out.
    auto bitmap = IndexedBitmap(pf8bit, 4, colors, {{0, 2, 2, 3}, {2, 0, 0, 2}});
    bitmap->SetTransparentMode(platform::tmFixed);
    bitmap->SetTransparentColor(platform::RGB(255, 0, 0));
    bitmap->SetTransparent(true);
    Target target;
    target.Frame.Assign(bitmap.get());
    // By use: blue (5 pixels), red (3), grey (1); then black, the transparent entry.
    EXPECT_EQ(TableColors(target.Frame.LocalColorTable()),
              (std::vector<Rgb>{{0, 0, 255}, {255, 0, 0}, {9, 9, 9}, {0, 0, 0}}));
    // The red pixels move to the new entry 3, and none refers to red's own entry 1 any more,
    // though that entry stays in the table. Blue is now 0 and grey 2.
    EXPECT_EQ(FramePixels(target.Frame), (std::vector<std::uint8_t>{3, 0, 0, 2, 0, 3, 3, 0}));
    ASSERT_NE(target.Frame.ControlExtension(), nullptr);
    EXPECT_TRUE(target.Frame.IsTransparent());
    EXPECT_EQ(target.Frame.ControlExtension()->TransparentColorIndex(), 3);
    // The import adds a single control extension and nothing besides it.
    EXPECT_EQ(target.Frame.FrameExtensions().ItemCount(), 1);
}

// A true-colour bitmap of more than 256 colours through rdPerceptual: its
// palette leaves the import room for the transparent entry, so exactly the
// pixels of the transparent colour become transparent.
TEST_F(FrameImport, APerceptualReductionKeepsTransparencyExact) {
    constexpr std::int32_t kWidth = 40, kHeight = 30;
    const Rgb key{255, 0, 255};
    std::vector<Rgb> pixels;
    // No other pixel can have the key colour by chance, as red goes no higher than 6 * 39 = 234.
    // The pixels outside the key all differ in red or green, which gives far more than 256 colours
    // and forces a reduction.
    for (std::int32_t y = 0; y < kHeight; ++y)
        for (std::int32_t x = 0; x < kWidth; ++x)
            pixels.push_back((x + 2 * y) % 7 == 0
                                 ? key
                                 : Rgb{static_cast<std::uint8_t>(6 * x), static_cast<std::uint8_t>(8 * y),
                                       static_cast<std::uint8_t>((x * y) % 256)});
    auto bitmap = colortest::MakeBitmap24(kWidth, pixels);
    bitmap->SetTransparentMode(platform::tmFixed);
    bitmap->SetTransparentColor(platform::RGB(key.R, key.G, key.B));
    bitmap->SetTransparent(true);
    Target target;
    target.Document.SetReductionMethod(rdPerceptual);
    target.Frame.Assign(bitmap.get());
    ASSERT_TRUE(target.Frame.IsTransparent());
    const std::uint8_t transparent = target.Frame.ControlExtension()->TransparentColorIndex();
    for (std::int32_t y = 0; y < kHeight; ++y)
        for (std::int32_t x = 0; x < kWidth; ++x) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
            // The equality works in both directions: it fails for a key pixel that stayed opaque
            // and for an ordinary pixel that was reduced to the transparent index.
            EXPECT_EQ(target.Frame.PixelAt(x, y) == transparent,
                      pixels[static_cast<std::size_t>(y * kWidth + x)] == key);
        }
}

TEST_F(FrameImport, NoTransparencyWhenTheTableIsFullOrTheMaskMarksNothing) {
    struct Case {
        const char* Name;
        std::int32_t Colors;
        platform::TColor TransparentColor;
        std::int32_t TableAfter;
    };
    // In the first case the transparent colour, black, is present and used, but 256 entries leave
    // no index free for transparency. In the second the table has room, but no pixel has the
    // colour 1,1,1.
    const Case cases[] = {
        {"256 colours in use", 256, platform::RGB(0, 0, 0), 256},
        {"colour not present", 4, platform::RGB(1, 1, 1), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<Rgb> colors;
        std::vector<std::uint8_t> row;
        for (int i = 0; i < c.Colors; ++i) {
            // Blue is 200 in the four-colour case, which keeps its colours well away from the
            // transparent colour.
            colors.push_back({static_cast<std::uint8_t>(i), 0, static_cast<std::uint8_t>(c.Colors == 4 ? 200 : 0)});
            row.push_back(static_cast<std::uint8_t>(i));
        }
        auto bitmap = IndexedBitmap(pf8bit, c.Colors, colors, {row});
        bitmap->SetTransparentMode(platform::tmFixed);
        bitmap->SetTransparentColor(c.TransparentColor);
        bitmap->SetTransparent(true);
        Target target;
        target.Frame.Assign(bitmap.get());
        // Not even an unused control extension may be left behind.
        EXPECT_EQ(target.Frame.ControlExtension(), nullptr);
        EXPECT_FALSE(target.Frame.IsTransparent());
        EXPECT_EQ(target.Frame.LocalColorTable().EntryCount(), c.TableAfter);
    }
}

// An icon whose mask marks the left column and the bottom-right pixel.
struct MaskedIcon {
    platform::TIcon Icon;
    std::vector<std::vector<int>> Mask{{1, 0, 0}, {1, 0, 0}, {1, 0, 1}};

    MaskedIcon() {
        auto color = colortest::MakeBitmap24(3, std::vector<Rgb>(9, {0, 200, 0}));
        // Each mask row takes two bytes, since CreateBitmap expects rows padded to 16 bits. 0x80
        // is the pattern 1 0 0 and 0xA0 is 1 0 1, as in Mask; a set bit marks a pixel that the
        // icon leaves unpainted.
        const std::uint8_t maskBits[] = {0x80, 0, 0x80, 0, 0xA0, 0};
        const TBitmapHolder mask(CreateBitmap(3, 3, 1, 1, maskBits));
        platform::ICONINFO info;
        info.hbmColor = color->Handle();
        info.hbmMask = mask.Get();
        // CreateIconIndirect copies both bitmaps, so color and mask may be released when the
        // constructor ends and the icon stays valid.
        Icon.SetHandle(platform::CreateIconIndirect(info));
    }
};

TEST_F(FrameImport, IconsAndMetafilesBecomeTransparentWhereNothingIsPainted) {
    MaskedIcon icon;
    platform::TMetafile metafile;
    metafile.SetWidth(4);
    metafile.SetHeight(3);
    // The right and bottom edges are exclusive: the rectangle 1,0 to 3,2 paints columns 1 and 2 of
    // rows 0 and 1. The rest of the 4 x 3 picture is untouched and is expected to be transparent.
    metafile.AddFillRect(TRect{1, 0, 3, 2}, platform::RGB(200, 0, 0));
    struct Case {
        const char* Name;
        TGraphic* Graphic;
        std::vector<std::vector<int>> Transparent;
    };
    const Case cases[] = {
        {"icon", &icon.Icon, icon.Mask},
        {"metafile", &metafile, {{1, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Target target;
        target.Frame.Assign(c.Graphic);
        ASSERT_TRUE(target.Frame.IsTransparent());
        const std::uint8_t t = target.Frame.ControlExtension()->TransparentColorIndex();
        for (std::size_t y = 0; y < c.Transparent.size(); ++y)
            for (std::size_t x = 0; x < c.Transparent[y].size(); ++x)
                EXPECT_EQ(target.Frame.PixelAt(static_cast<int>(x), static_cast<int>(y)) == t, c.Transparent[y][x] == 1)
                    << "pixel " << x << ", " << y;

        // Drawn through its mask, the frame shows the canvas exactly there.
        const std::int32_t width = target.Frame.ImageWidth(), height = target.Frame.ImageHeight();
        // The canvas colour 1,2,250 occurs in neither graphic, so a pixel that still has it after
        // painting was not drawn over.
        auto canvas =
            colortest::MakeBitmap24(width, std::vector<Rgb>(static_cast<std::size_t>(width * height), {1, 2, 250}));
        target.Frame.PaintTo(canvas->Canvas(), TRect{0, 0, width, height}, false, true);
        const auto shown = colortest::Pixels24(*canvas);
        for (std::int32_t y = 0; y < height; ++y)
            for (std::int32_t x = 0; x < width; ++x)
                EXPECT_EQ(shown[static_cast<std::size_t>(y * width + x)] == (Rgb{1, 2, 250}),
                          c.Transparent[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == 1)
                    << "shown pixel " << x << ", " << y;
    }
}

TEST_F(FrameImport, TheDispatchCoversFramesPicturesNoneAndStrangers) {
    auto bitmap = IndexedBitmap(pf8bit, 2, {{1, 1, 1}, {2, 2, 2}}, {{0, 1}});
    Target source;
    source.Frame.Assign(bitmap.get());
    // The delay time gives the copy's extension a value to be recognised by, since the pointer
    // itself must differ.
    auto control = std::make_unique<TGIFGraphicControlExtension>(&source.Frame);
    control->SetDelayTime(7);
    source.Frame.FrameExtensions().Append(std::move(control));

    Target copy;
    copy.Frame.Assign(&source.Frame);
    EXPECT_EQ(FramePixels(copy.Frame), (std::vector<std::uint8_t>{0, 1}));
    ASSERT_NE(copy.Frame.ControlExtension(), nullptr);
    EXPECT_NE(copy.Frame.ControlExtension(), source.Frame.ControlExtension()) << "extensions are deep copies";
    EXPECT_EQ(copy.Frame.ControlExtension()->DelayTime(), 7);
    EXPECT_TRUE(copy.Frame.HasFrameBitmap());

    copy.Frame.Assign(&copy.Frame);
    EXPECT_EQ(FramePixels(copy.Frame), (std::vector<std::uint8_t>{0, 1})) << "itself: nothing happens";

    Target empty;
    // Assigning an empty frame is not a no-op: the pixels and the extensions copied before must
    // both go.
    copy.Frame.Assign(&empty.Frame);
    EXPECT_TRUE(copy.Frame.IsEmpty());
    EXPECT_EQ(copy.Frame.FrameExtensions().ItemCount(), 0);

    platform::TPicture picture;
    // The bitmap is assigned again further down and is still freed by its own pointer, so the
    // picture must not take it over.
    picture.SetGraphic(bitmap.get());
    copy.Frame.Assign(&picture);
    EXPECT_EQ(FramePixels(copy.Frame), (std::vector<std::uint8_t>{0, 1}));
    platform::TPicture none;
    copy.Frame.Assign(&none);
    EXPECT_TRUE(copy.Frame.IsEmpty());

    // The frame is filled again first, otherwise clearing it with a null pointer could not be
    // observed.
    copy.Frame.Assign(bitmap.get());
    copy.Frame.Assign(nullptr);
    EXPECT_TRUE(copy.Frame.IsEmpty());

    // A colour table is an object but no picture, so the request ends in the general conversion
    // error, which names both classes.
    EXPECT_EQ(
        test_support::ErrorOf<platform::EConvertError>([&] { copy.Frame.Assign(&source.Frame.LocalColorTable()); }),
        "Cannot assign a TGIFLocalColorMap to a TGIFSubImage");
}

TEST_F(FrameImport, ProgressReportsConvertingEvery32RowsAndTheEnd) {
    auto bitmap = IndexedBitmap(pf8bit, 1, {{0, 0, 0}}, std::vector<std::vector<std::uint8_t>>(70, {0}));
    Target target;
    gif_test::ProgressLog log;
    log.Attach(target.Document);
    target.Frame.Assign(bitmap.get());
    std::vector<std::pair<int, int>> seen;
    for (const auto& e : log.Entries) {
        EXPECT_EQ(e.Sender, &target.Frame);
        EXPECT_EQ(e.Message, "Converting...");
        seen.emplace_back(e.Stage, e.Percent);
    }
    // With 70 rows, reports come at rows 0, 32 and 64. Their percentages are rounded to the
    // nearest whole number: 3200 / 70 = 45.7 gives 46 and 6400 / 70 = 91.4 gives 91.
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{
                        {psStarting, 0}, {psRunning, 0}, {psRunning, 46}, {psRunning, 91}, {psEnding, 100}}));
}

TEST_F(FrameImport, AFrameWithACachedPaletteCanBeImportedAgain) {
    auto first = IndexedBitmap(pf8bit, 2, {{1, 1, 1}, {2, 2, 2}}, {{0, 1}});
    auto second = IndexedBitmap(pf8bit, 3, {{3, 3, 3}, {4, 4, 4}}, {{1, 1, 0}});
    Target target;
    target.Frame.Assign(first.get());
    ASSERT_NE(target.Frame.FrameBitmap(), nullptr);
    // The frame is handed a copy, so it doesn't receive the very handle it already holds.
    target.Frame.SetFramePalette(CopyPalette(target.Frame.FramePalette()));
    target.Frame.Assign(second.get());
    EXPECT_EQ(FramePixels(target.Frame), (std::vector<std::uint8_t>{1, 1, 0}));
    ASSERT_NE(target.Frame.FrameBitmap(), nullptr);
    // The rendering has to follow the second import too. A bitmap left over from the first would
    // still be two pixels wide and show 0, 1.
    EXPECT_EQ(colortest::Indices8(*target.Frame.FrameBitmap()), (std::vector<std::uint8_t>{1, 1, 0}));
}

TEST_F(FrameImport, TheDocumentAppendsAndAssignsGraphics) {
    auto bitmap = IndexedBitmap(pf8bit, 2, {{1, 1, 1}, {2, 2, 2}}, {{0, 1}});
    TGIFImage document;
    // AppendFrame returns the index of the new frame, hence 0 and then 1.
    EXPECT_EQ(document.AppendFrame(bitmap.get()), 0);
    EXPECT_EQ(document.AppendFrame(bitmap.get()), 1);
    // Assign replaces the contents where AppendFrame adds to them: the two frames give way to one.
    document.Assign(bitmap.get());
    EXPECT_EQ(document.Frames().ItemCount(), 1);
    EXPECT_EQ(FramePixels(*document.Frames().FrameAt(0)), (std::vector<std::uint8_t>{0, 1}));

    platform::TBitmap wide;
    wide.SetPixelFormat(pf8bit);
    // A GIF stores widths in 16 bits, so 65535 is the limit and 70000 must be refused. The frame
    // begun for it must not remain in the list.
    wide.SetSize(70000, 1);
    EXPECT_EQ(GIFErrorOf([&] { document.AppendFrame(&wide); }), errors::SInvalidImageDimensions);
    EXPECT_EQ(document.Frames().ItemCount(), 1);

    platform::TBitmap nothing;
    // A bitmap without a size is no error: it takes the next index, 1, as a frame without pixels.
    EXPECT_EQ(document.AppendFrame(&nothing), 1);
    EXPECT_TRUE(document.Frames().FrameAt(1)->IsEmpty());

    // Neither a frame nor the stranger itself can take it: the document's
    // own conversion error, and nothing is left.
    TGIFLocalColorMap stranger(nullptr);
    EXPECT_EQ(test_support::ErrorOf<platform::EConvertError>([&] { document.Assign(&stranger); }),
              "Cannot assign a TGIFLocalColorMap to a TGIFImage");
    EXPECT_EQ(document.Frames().ItemCount(), 0);
}

#if GIFKIT_WITH_PNG
// A PNG of the given RGBA pixels, Width pixels a row.
std::unique_ptr<platform::TPngImage> RgbaPng(std::int32_t Width,
                                             const std::vector<std::array<std::uint8_t, 4>>& Pixels) {
    // The height follows from the number of pixels, so that number must be a multiple of Width;
    // six pixels at width 3 make two rows.
    platform::TRasterImage image;
    image.Width = Width;
    image.Height = static_cast<std::int32_t>(Pixels.size()) / Width;
    image.Channels = platform::kRasterRGBA;
    for (const auto& p : Pixels)
        image.Pixels.insert(image.Pixels.end(), p.begin(), p.end());
    auto png = std::make_unique<platform::TPngImage>();
    png->SetImage(std::move(image));
    return png;
}

TEST_F(FrameImport, AnAlphaPngIsTransparentExactlyWhereAlphaIsZero) {
    struct Case {
        const char* Name;
        std::int32_t Width;
        std::vector<std::array<std::uint8_t, 4>> Pixels;
        // Every opaque pixel keeps its exact colour.
        bool Exact;
    };
    // Pixels 0 and 3 are the same red and differ only in alpha, 0 against 1. Looking up the index
    // by colour alone would make both transparent or both opaque, so the transparent pixel needs
    // an index of its own.
    std::vector<Case> cases{
        // Partial alpha (1, 128, 254) stays opaque with its own colour.
        {"few colours",
         3,
         {{255, 0, 0, 0}, {0, 255, 0, 255}, {0, 0, 255, 128}, {255, 0, 0, 1}, {9, 9, 9, 0}, {0, 255, 0, 254}},
         true},
    };
    // 256 colours fill the table: its least used entry must make room.
    Case full{"full table", 16, {}, false};
    // The 256 colours all differ, and alpha is 0 for i = 4, 13, 22 and so on up to 247, which
    // makes 28 transparent pixels. One entry has to be given up for transparency, so exact colours
    // are not demanded in this case.
    for (int i = 0; i < 256; ++i)
        full.Pixels.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 7,
                               static_cast<std::uint8_t>(i % 9 == 4 ? 0 : 255)});
    cases.push_back(full);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto png = RgbaPng(c.Width, c.Pixels);
        Target target;
        // Without reduction a changed colour can't be put down to the quantiser, which the exact
        // comparison below depends on.
        target.Document.SetReductionMethod(rdNone);
        target.Frame.Assign(png.get());
        ASSERT_TRUE(target.Frame.IsTransparent());
        ASSERT_NE(target.Frame.ControlExtension(), nullptr);
        const std::uint8_t transparent = target.Frame.ControlExtension()->TransparentColorIndex();
        // The transparent entry must replace another in the full table; a 257th could not be
        // reached by a one-byte index.
        EXPECT_LE(target.Frame.LocalColorTable().EntryCount(), 256);
        const std::vector<std::uint8_t> pixels = FramePixels(target.Frame);
        ASSERT_EQ(pixels.size(), c.Pixels.size());
        const std::vector<Rgb> table = TableColors(target.Frame.LocalColorTable());
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            EXPECT_EQ(pixels[i] == transparent, c.Pixels[i][3] == 0) << "pixel " << i;
            if (c.Exact && c.Pixels[i][3] != 0) {
                EXPECT_EQ(table[pixels[i]], (Rgb{c.Pixels[i][0], c.Pixels[i][1], c.Pixels[i][2]})) << "pixel " << i;
            }
        }
    }
}

// Alpha 1 is nearly invisible but still counts as opaque, so it must give the same outcome as 255:
// no control extension, and the pixels and table that the bitmap route gives. Both targets use the
// default reduction method, so the two results can be compared directly even if colours are
// changed on the way.
TEST_F(FrameImport, APngWithoutZeroAlphaImportsLikeItsBitmap) {
    for (std::uint8_t alpha : {std::uint8_t{255}, std::uint8_t{1}}) {
        SCOPED_TRACE(static_cast<int>(alpha));
        auto png = RgbaPng(2, {{10, 20, 30, alpha}, {40, 50, 60, 255}, {10, 20, 30, 255}, {1, 2, 3, alpha}});
        Target viaPng;
        viaPng.Frame.Assign(png.get());
        TBitmap bitmap;
        bitmap.Assign(png.get());
        Target viaBitmap;
        viaBitmap.Frame.Assign(&bitmap);
        EXPECT_FALSE(viaPng.Frame.IsTransparent());
        EXPECT_EQ(viaPng.Frame.ControlExtension(), nullptr);
        EXPECT_EQ(FramePixels(viaPng.Frame), FramePixels(viaBitmap.Frame));
        EXPECT_EQ(TableColors(viaPng.Frame.LocalColorTable()), TableColors(viaBitmap.Frame.LocalColorTable()));
    }
}
#endif

}  // namespace
