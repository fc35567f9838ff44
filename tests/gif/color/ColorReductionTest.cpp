/*
 * Checks ReduceBitmapColors through what a caller can see: pixel indices, colour table, pixel
 * format and the number of live GDI objects. The small tests feed literal pixels whose indices can
 * be worked out by hand. The large one runs methods and dither kinds over the pictures from
 * Pictures(), rebuilds the expected palette with MethodPalette and compares region averages
 * through Mean. A reduction other than rdNone turns its source into 24 bits, so the large test
 * hands a fresh Copy to each call. Tests that count GDI objects take their baseline once the
 * bitmaps and palettes that outlive the calls exist.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "ColorTestSupport.h"
#include "gifkit/gif/base/GIFErrors.h"
#include "gifkit/gif/base/GIFException.h"
#include "gifkit/gif/color/ColorReduction.h"
#include "gifkit/gif/color/DIB.h"
#include "gifkit/gif/base/PlatformGraphics.h"
#include "gifkit/gif/color/Palettes.h"
#include "tools/make-frames/FrameRenderer.h"
#include "support/ErrorOf.h"

namespace {

using namespace gif;
using colortest::Rgb;
using test_support::ErrorOf;

// Gives a run a source of its own, because ReduceBitmapColors may change the pixel format of the
// bitmap it is given.
std::unique_ptr<TBitmap> Copy(TBitmap& Source) {
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(&Source);
    return copy;
}

// A 2 x 2 paletted bitmap whose pixels all hold index 1, which is (100, 100, 100). Reading index 0
// or the raw index as a colour would give black or (1, 1, 1), so a wrong conversion shows.
std::unique_ptr<TBitmap> Grey8Bit() {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf8bit);
    bitmap->SetPalette(CreatePalette(std::vector<TPaletteEntry>{{0, 0, 0, 0}, {100, 100, 100, 0}}));
    bitmap->SetSize(2, 2);
    for (std::int32_t y = 0; y < 2; ++y)
        std::fill_n(static_cast<std::uint8_t*>(bitmap->ScanLine(y)), 2, std::uint8_t{1});
    return bitmap;
}

TEST(ReduceBitmapColors, NoneAnswersA24BitCopyAndLeavesTheSource) {
    for (int kind = 0; kind <= 7; ++kind) {
        SCOPED_TRACE(kind);
        auto source = Grey8Bit();
        // Kind 7 lies past the last dither kind and makes other methods answer an empty bitmap;
        // with rdNone it must not matter.
        const auto result = ReduceBitmapColors(*source, rdNone, static_cast<TDitherKind>(kind), 8, nullptr);
        EXPECT_EQ(result->PixelFormat(), platform::pf24bit);
        EXPECT_EQ(colortest::Pixels24(*result), std::vector<Rgb>(4, Rgb{100, 100, 100}));
        EXPECT_EQ(source->PixelFormat(), pf8bit);
    }
}

TEST(ReduceBitmapColors, OtherMethodsConvertTheSourceTo24Bits) {
    auto source = Grey8Bit();
    // The source starts with 8 bits, so the checks below can tell that the conversion was made in
    // the caller's bitmap and not in a private copy.
    const auto result = ReduceBitmapColors(*source, rdNetscape, dkNearest, 8, nullptr);
    EXPECT_EQ(source->PixelFormat(), platform::pf24bit);
    EXPECT_EQ(colortest::Pixels24(*source), std::vector<Rgb>(4, Rgb{100, 100, 100}));
    ASSERT_EQ(result->PixelFormat(), pf8bit);
    EXPECT_EQ(colortest::Indices8(*result), std::vector<std::uint8_t>(4, 86)) << "(102, 102, 102): 36 x 2 + 6 x 2 + 2";
}

TEST(ReduceBitmapColors, MonochromeNearestIsWhiteAboveTheWeightedSum32512) {
    // The pixels sit on both sides of the limit. With weights that add up to 256, grey 127 gives
    // 127 x 256 = 32512, which is not above it and stays black, and one more step of red makes it
    // white. The green pair does the same for the green weight: 217 passes, while 216 with one
    // step of blue does not.
    auto source = colortest::MakeBitmap24(4, {{127, 127, 127}, {128, 127, 127}, {0, 217, 0}, {0, 216, 1}});
    const auto result = ReduceBitmapColors(*source, rdMonochrome, dkNearest, 8, nullptr);
    EXPECT_EQ(colortest::Indices8(*result), (std::vector<std::uint8_t>{0, 1, 1, 0}));
    const auto table = colortest::ColorTable(*result);
    ASSERT_GE(table.size(), 2u);
    // TRGBQuad lists blue, green, red and a reserved byte. The table may be longer than the two
    // colours, hence only a lower bound on its size above.
    EXPECT_EQ(table[0], (TRGBQuad{0, 0, 0, 0}));
    EXPECT_EQ(table[1], (TRGBQuad{255, 255, 255, 0}));
}

TEST(ReduceBitmapColors, NetscapeNearestMapsWhiteAndBlackToTheCubesEnds) {
    // The third pixel pins the border between the first two cube levels: 47 still counts as level
    // 0, 48 is already level 1, and 255 is level 5. The index is 36 x 0 + 6 x 1 + 5 = 11.
    auto source = colortest::MakeBitmap24(3, {{255, 255, 255}, {0, 0, 0}, {47, 48, 255}});
    const auto result = ReduceBitmapColors(*source, rdNetscape, dkNearest, 8, nullptr);
    EXPECT_EQ(colortest::Indices8(*result), (std::vector<std::uint8_t>{215, 0, 11}));
    const auto table = colortest::ColorTable(*result);
    ASSERT_EQ(table.size(), 256u);
    EXPECT_EQ(table[11], (TRGBQuad{255, 51, 0, 0}));
    // The cube has 6 x 6 x 6 = 216 colours, so 215 is its last index and entry 216 is the first of
    // the zero padding.
    EXPECT_EQ(table[216], (TRGBQuad{0, 0, 0, 0}));
}

TEST(ReduceBitmapColors, ErrorDiffusionRunsTheSecondRowRightToLeft) {
    // Row 0: 100 turns black and leaves error 100; its neighbour becomes 100 + 708 div 16 = 144,
    // turns white and leaves -111. Row 1 starts at column 1, where 100 + (-455 + 8) div 16 = 73 is
    // black; column 0 then gets 142 and is white.
    auto source = colortest::MakeBitmap24(2, std::vector<Rgb>(4, Rgb{100, 100, 100}));
    const auto result = ReduceBitmapColors(*source, rdMonochrome, dkFloydSteinberg, 8, nullptr);
    // Left to right the second row would be 0, 1.
    EXPECT_EQ(colortest::Indices8(*result), (std::vector<std::uint8_t>{0, 1, 1, 0}));
}

TEST(ReduceBitmapColors, UnknownMethodsAndKindsAnswerAnEmptyBitmap) {
    struct Case {
        int Method, Kind;
    };
    // The first two cases fail on the method, the last two on the kind, so a check of only one of
    // the arguments would not pass.
    for (const Case c : {Case{11, 0}, Case{255, 1}, Case{6, 7}, Case{7, 200}}) {
        SCOPED_TRACE(testing::Message() << "method " << c.Method << ", kind " << c.Kind);
        auto source = colortest::MakeBitmap24(2, {{1, 2, 3}, {4, 5, 6}});
        const auto result = ReduceBitmapColors(*source, static_cast<TReductionMethod>(c.Method),
                                               static_cast<TDitherKind>(c.Kind), 8, nullptr);
        EXPECT_TRUE(result->Empty());
        EXPECT_EQ(result->PixelFormat(), pfDevice);
    }
}

TEST(ReduceBitmapColors, SourcesAbove500000PixelsStartFromA1BitResult) {
    struct Case {
        std::int32_t Width, Height;
        TPixelFormat EarlyFormat;
    };
    // 1000 x 500 is the limit itself; 3 x 166667 is one pixel more.
    for (const Case c : {Case{1000, 500, pfDevice}, Case{3, 166667, pf1bit}}) {
        SCOPED_TRACE(testing::Message() << c.Width << " x " << c.Height);
        TBitmap source;
        source.SetPixelFormat(platform::pf24bit);
        source.SetSize(c.Width, c.Height);
        // Method 11 is unknown, so the call returns before it fills the result and the format
        // chosen at the start is still there to read.
        EXPECT_EQ(ReduceBitmapColors(source, static_cast<TReductionMethod>(11), dkNearest, 8, nullptr)->PixelFormat(),
                  c.EarlyFormat)
            << "an early exit shows the state";
        const auto completed = ReduceBitmapColors(source, rdGrayScale, dkNearest, 8, nullptr);
        EXPECT_EQ(completed->PixelFormat(), pf8bit) << "a completed run replaces it";
        // The source pixels were never written. White is index 255 in the grey palette, the top of
        // its 256 levels.
        const auto indices = colortest::Indices8(*completed);
        EXPECT_TRUE(std::all_of(indices.begin(), indices.end(), [](std::uint8_t i) { return i == 255; }))
            << "a new bitmap is white";
    }
}

TEST(ReduceBitmapColors, EmptySourcesFailWhenTheWriterOpens) {
    // Taken before the loops: each source dies with its iteration, so whatever is still counted at
    // the end was left behind by a call that threw.
    const std::int32_t before = platform::GdiObjectCount();
    for (const auto& [width, height] : {std::pair{0, 5}, std::pair{5, 0}}) {
        for (const TReductionMethod method : {rdNetscape, rdQuantize, rdQuantizeWindows, rdWindows256}) {
            SCOPED_TRACE(testing::Message() << width << " x " << height << ", method " << int{method});
            TBitmap source;
            source.SetPixelFormat(platform::pf24bit);
            source.SetSize(width, height);
            // These methods prepare their palettes in different ways, so each one has its own
            // objects to release when the exception passes through.
            EXPECT_EQ(ErrorOf<GIFException>([&] { ReduceBitmapColors(source, method, dkFloydSteinberg, 8, nullptr); }),
                      errors::SInvalidImageDimensions);
            EXPECT_TRUE(ReduceBitmapColors(source, rdNone, dkNearest, 8, nullptr)->Empty()) << "rdNone has no check";
        }
    }
    EXPECT_EQ(platform::GdiObjectCount(), before) << "palettes and bitmaps are freed on the error path";
}

TEST(ReduceBitmapColors, PaletteMethodUsesACopyOfTheCallersPalette) {
    auto source = colortest::MakeBitmap24(3, {{250, 5, 5}, {5, 5, 250}, {128, 128, 128}});
    EXPECT_TRUE(ReduceBitmapColors(*source, rdPalette, dkNearest, 8, nullptr)->Empty()) << "no palette: empty";

    // Blue comes before red here, unlike in the pixels, so the expected indices 1, 0, 2 can only
    // come from a real search of this palette.
    const TPaletteHolder palette(
        CreatePalette(std::vector<TPaletteEntry>{{0, 0, 255, 0}, {255, 0, 0, 0}, {128, 128, 128, 0}}));
    // Counted while the source and the caller's palette are alive, so the difference below belongs
    // to the call alone.
    const std::int32_t before = platform::GdiObjectCount();
    const auto result = ReduceBitmapColors(*source, rdPalette, dkNearest, 8, palette.Get());
    EXPECT_EQ(colortest::Indices8(*result), (std::vector<std::uint8_t>{1, 0, 2}));
    const auto table = colortest::ColorTable(*result);
    ASSERT_GE(table.size(), 3u);
    EXPECT_EQ(table[1], (TRGBQuad{0, 0, 255, 0}));
    EXPECT_EQ(colortest::PaletteEntries(palette.Get()).size(), 3u) << "the caller's palette stays valid";
    EXPECT_EQ(platform::GdiObjectCount(), before + 2) << "the copy is deleted; only the result's bitmap and palette";
}

TEST(ReduceBitmapColors, RunsLeaveNoGdiObjectsBehind) {
    auto source = colortest::MakeBitmap24(3, {{250, 5, 5}, {5, 5, 250}, {128, 128, 128}});
    const std::int32_t before = platform::GdiObjectCount();
    // One source serves all the methods, as only object counts matter here and not pixels.
    for (int method = 0; method <= 10; ++method) {
        SCOPED_TRACE(method);
        {
            const auto result =
                ReduceBitmapColors(*source, static_cast<TReductionMethod>(method), dkBurkes, 4, nullptr);
            // An upper limit and not an equality, because some answers hold fewer objects:
            // rdPalette without a palette gives an empty bitmap.
            EXPECT_LE(platform::GdiObjectCount(), before + 2);
        }
        // The result went out of scope with the block above, so its own bitmap and palette must be
        // gone too.
        EXPECT_EQ(platform::GdiObjectCount(), before);
    }
}

// ------------------------------------------------------------ every method and kind on real pictures

struct Picture {
    // Appears in the failure messages, to tell which picture went wrong.
    const char* Name;
    std::unique_ptr<TBitmap> Bitmap;
    // When true, the test insists on finding at least one smooth window. Without this the check of
    // the means could pass by having nothing to compare.
    bool HasSmoothRegions;
};

std::vector<Picture> Pictures() {
    std::vector<Picture> pictures;
    tools::FrameSettings settings;
    settings.Width = 240;
    settings.Height = 180;
    settings.Bits = 24;
    pictures.push_back({"frame 17 of make-frames", tools::RenderFrame(settings, 17), true});
    // SharedFile answers an empty string when the file is absent, so the photo is an extra and the
    // rendered frame alone keeps the test meaningful.
    if (const std::string path = colortest::SharedFile("bmp/wuffs/bricks-color.bmp"); !path.empty()) {
        auto photo = std::make_unique<TBitmap>();
        photo->LoadFromFile(path);
        // No smooth window is demanded of the photo, but any that are found are still checked.
        pictures.push_back({"bricks-color.bmp", std::move(photo), false});
    }
    return pictures;
}

// The palette a method reduces onto, made afresh for the picture.
std::vector<TPaletteEntry> MethodPalette(TReductionMethod Method, TBitmap& Picture, HPALETTE Custom) {
    // The quantizer works on a copy, so the picture stays as it was for the runs that follow.
    auto source = Copy(Picture);
    TPaletteHolder palette;
    switch (Method) {
    // A stock object belongs to the system, so it does not go into the holder, which would delete
    // it.
    case rdWindows20: return colortest::PaletteEntries(AsHandle<HPALETTE>(GetStockObject(DEFAULT_PALETTE)));
    case rdWindows256: palette.Reset(MakeHalftonePalette()); break;
    case rdWindowsGray: palette.Reset(MakeWindowsGrayPalette()); break;
    case rdMonochrome: palette.Reset(MakeMonochromePalette()); break;
    case rdGrayScale: palette.Reset(MakeGrayPalette()); break;
    case rdNetscape: palette.Reset(MakeNetscapePalette()); break;
    // The 8 must agree with the value the test passes to ReduceBitmapColors, or the palette built
    // here would differ from the one in the result. The last argument is all that separates the
    // two quantizing methods.
    case rdQuantize: palette.Reset(MakeQuantizedBitmapPalette(*source, 256, 8, false)); break;
    case rdQuantizeWindows: palette.Reset(MakeQuantizedBitmapPalette(*source, 256, 8, true)); break;
    // rdPalette ends here: its palette is the caller's own.
    default: return colortest::PaletteEntries(Custom);
    }
    return colortest::PaletteEntries(palette.Get());
}

// Palettes whose colours enclose every colour, so that error diffusion can
// hold any region's mean; grey palettes hold only greys.
bool SpansTheCube(TReductionMethod Method) {
    return Method != rdWindowsGray && Method != rdMonochrome && Method != rdGrayScale;
}

// The mean of each channel over a Side x Side window.
std::array<double, 3> Mean(const std::vector<Rgb>& Pixels, std::int32_t Width, std::int32_t X, std::int32_t Y,
                           std::int32_t Side) {
    // Nothing is checked against the edges: the caller must pass a window that lies wholly inside
    // the picture.
    std::array<double, 3> sum = {0, 0, 0};
    for (std::int32_t y = Y; y < Y + Side; ++y)
        for (std::int32_t x = X; x < X + Side; ++x) {
            const Rgb& p = Pixels[static_cast<std::size_t>(y * Width + x)];
            sum[0] += p.R;
            sum[1] += p.G;
            sum[2] += p.B;
        }
    // The sums are doubles, so the division keeps the fraction that the tolerance is measured
    // against.
    for (double& s : sum)
        s /= Side * Side;
    return sum;
}

TEST(ReduceBitmapColors, EveryMethodAndKindOnRealPictures) {
    constexpr std::int32_t kWindow = 48;
    // A region is smooth when no channel steps by more than this between
    // neighbours.
    constexpr int kSmoothStep = 3;
    // How far error diffusion may let such a region's mean drift (nearest
    // colours miss it by up to 59 on this frame).
    constexpr double kMeanTolerance = 4.0;

    // rdPalette's palette: the 16 system colours, which span the colour cube.
    const TPaletteHolder custom(CopyPalette(SystemPalette16()));
    for (Picture& picture : Pictures()) {
        const std::int32_t width = picture.Bitmap->Width(), height = picture.Bitmap->Height();
        // Pixels24 reads three bytes a pixel, so a picture added to Pictures() must have 24 bits.
        const std::vector<Rgb> original = colortest::Pixels24(*picture.Bitmap);
        // The smooth windows of the picture: no pixel differs from its right
        // or lower neighbour by more than kSmoothStep in any channel.
        auto smoothAt = [&](std::int32_t x, std::int32_t y) {
            const Rgb& p = original[static_cast<std::size_t>(y * width + x)];
            for (const Rgb& q : {original[static_cast<std::size_t>(y * width + x + 1)],
                                 original[static_cast<std::size_t>((y + 1) * width + x)]})
                if (std::abs(p.R - q.R) > kSmoothStep || std::abs(p.G - q.G) > kSmoothStep ||
                    std::abs(p.B - q.B) > kSmoothStep)
                    return false;
            return true;
        };
        std::vector<std::pair<std::int32_t, std::int32_t>> smoothWindows;
        // Windows start every 24 pixels and so overlap by half. The comparison is strict because
        // smoothAt also reads the pixel to the right and the one below: at width 240 the last
        // start is 168, since 192 + 48 would make it read column 240.
        for (std::int32_t y = 0; y + kWindow < height; y += kWindow / 2)
            for (std::int32_t x = 0; x + kWindow < width; x += kWindow / 2) {
                bool smooth = true;
                for (std::int32_t v = y; v < y + kWindow && smooth; ++v)
                    for (std::int32_t u = x; u < x + kWindow && smooth; ++u)
                        smooth = smoothAt(u, v);
                if (smooth)
                    smoothWindows.emplace_back(x, y);
            }

        // Starts after rdNone, whose 24-bit answer has no indices or colour table to check.
        for (int m = rdWindows20; m <= rdPalette; ++m) {
            const auto method = static_cast<TReductionMethod>(m);
            // Built once for a method, as the dither kind has no influence on the palette.
            const std::vector<TPaletteEntry> palette = MethodPalette(method, *picture.Bitmap, custom.Get());
            for (int k = dkNearest; k <= dkBurkes; ++k) {
                const auto kind = static_cast<TDitherKind>(k);
                SCOPED_TRACE(testing::Message() << picture.Name << ", method " << m << ", kind " << k);
                auto source = Copy(*picture.Bitmap);
                const auto result = ReduceBitmapColors(*source, method, kind, 8, custom.Get());
                ASSERT_EQ(result->PixelFormat(), pf8bit);
                ASSERT_EQ(result->Width(), width);
                ASSERT_EQ(result->Height(), height);

                // The colour table is the palette, then zeros up to 256.
                const auto table = colortest::ColorTable(*result);
                ASSERT_EQ(table.size(), 256u);
                for (std::size_t i = 0; i < 256; ++i) {
                    const TRGBQuad expected = i < palette.size()
                                                  ? TRGBQuad{palette[i].peBlue, palette[i].peGreen, palette[i].peRed, 0}
                                                  : TRGBQuad{};
                    ASSERT_EQ(table[i], expected) << "entry " << i << " of " << palette.size();
                }
                const std::vector<std::uint8_t> indices = colortest::Indices8(*result);
                // No pixel may point into the zero padding. That would look like black and could
                // go unnoticed in the colours.
                ASSERT_LT(*std::max_element(indices.begin(), indices.end()), palette.size());

                auto again = Copy(*picture.Bitmap);
                EXPECT_EQ(colortest::Indices8(*ReduceBitmapColors(*again, method, kind, 8, custom.Get())), indices)
                    << "the same picture gives the same pixels";

                // Nearest matching carries no error onward, and a grey palette cannot reproduce a
                // coloured mean, so neither promises to keep the average.
                if (kind == dkNearest || !SpansTheCube(method))
                    continue;
                // The indices are turned back into colours through the result's own table, which
                // the loop above has already compared with the palette.
                std::vector<Rgb> reduced;
                for (const std::uint8_t i : indices)
                    reduced.push_back({table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue});
                for (const auto& [x, y] : smoothWindows) {
                    const auto want = Mean(original, width, x, y, kWindow);
                    const auto got = Mean(reduced, width, x, y, kWindow);
                    // Channels are compared one by one, so a drift in red cannot be hidden by an
                    // opposite one in blue.
                    for (int c = 0; c < 3; ++c)
                        EXPECT_NEAR(got[c], want[c], kMeanTolerance) << "window at " << x << ", " << y;
                }
            }
        }
        if (picture.HasSmoothRegions) {
            EXPECT_FALSE(smoothWindows.empty()) << picture.Name << " has smooth regions to check";
        }
    }
}

}  // namespace
