// The perceptual quantiser's contract: palettes of at most N colours, a
// frame's own colours when they fit, smooth gradients without bands, still
// areas that keep their indices from frame to frame, and one palette across
// frames while it serves them.

#include "gifkit/gif/color/PerceptualQuantizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ColorTestSupport.h"
#include "gifkit/gif/base/WorkCount.h"
#include "gifkit/gif/color/ColorReduction.h"

namespace {

using colortest::Rgb;

// A deterministic many-coloured picture: smooth fields with a little noise,
// as a photograph has. Seed moves the fields.
std::vector<Rgb> PhotoPixels(std::int32_t Width, std::int32_t Height, std::uint32_t Seed) {
    std::vector<Rgb> pixels;
    std::uint32_t state = 12345 + Seed;
    for (std::int32_t y = 0; y < Height; ++y)
        for (std::int32_t x = 0; x < Width; ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise = static_cast<int>(state >> 29) - 4;
            const auto channel = [&](double Value) {
                return static_cast<std::uint8_t>(std::clamp(static_cast<int>(Value) + noise, 0, 255));
            };
            const double fx = x + static_cast<double>(Seed), fy = y;
            pixels.push_back({channel(128 + 110 * std::sin(fx / 17.0) * std::cos(fy / 23.0)),
                              channel(128 + 100 * std::sin((fx + fy) / 29.0)), channel(255.0 * y / Height)});
        }
    return pixels;
}

// The colours an 8-bit result shows, top row first.
std::vector<Rgb> Shown(platform::TBitmap& Result) {
    const auto table = colortest::ColorTable(Result);
    std::vector<Rgb> shown;
    for (const std::uint8_t index : colortest::Indices8(Result)) {
        const platform::TRGBQuad& entry = table.at(index);
        shown.push_back({entry.rgbRed, entry.rgbGreen, entry.rgbBlue});
    }
    return shown;
}

double Psnr(const std::vector<Rgb>& Want, const std::vector<Rgb>& Got) {
    double sum = 0;
    for (std::size_t i = 0; i < Want.size(); ++i) {
        const double dr = Want[i].R - Got[i].R, dg = Want[i].G - Got[i].G, db = Want[i].B - Got[i].B;
        sum += dr * dr + dg * dg + db * db;
    }
    const double mse = sum / (3.0 * static_cast<double>(Want.size()));
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

std::unique_ptr<platform::TBitmap> Reduce(platform::TBitmap& Source, std::int32_t Colors) {
    return gif::QuantizePerceptual(Source, Colors);
}

TEST(TPerceptualQuantizer, UsesAtMostTheColoursAskedFor) {
    for (const std::int32_t colors : {2, 3, 16, 255, 256}) {
        SCOPED_TRACE(colors);
        const auto source = colortest::MakeBitmap24(96, PhotoPixels(96, 64, 0));
        const auto result = Reduce(*source, colors);
        ASSERT_EQ(result->PixelFormat(), platform::pf8bit);
        const auto indices = colortest::Indices8(*result);
        const std::set<std::uint8_t> used(indices.begin(), indices.end());
        EXPECT_LT(*used.rbegin(), colors);
        // Every colour asked for is worth having in so many-coloured a picture.
        EXPECT_EQ(static_cast<std::int32_t>(used.size()), colors);
    }
}

// A picture of N or fewer distinct colours comes back exactly, whatever
// pixel format holds it.
TEST(TPerceptualQuantizer, KeepsExactColoursWhenTheyFit) {
    struct Case {
        platform::TPixelFormat Format;
        std::int32_t DistinctColors;
        std::int32_t MaxColors;
    };
    const Case cases[] = {
        {platform::pf24bit, 256, 256}, {platform::pf24bit, 2, 2},    {platform::pf24bit, 40, 64},
        {platform::pf32bit, 200, 256}, {platform::pf8bit, 180, 256}, {platform::pf16bit, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.Format) + ", " + std::to_string(c.DistinctColors) + " colours");
        // Colours close together (steps of 3 in each channel) in a pattern
        // that repeats: a palette made by splitting would merge neighbours.
        std::vector<Rgb> pixels;
        for (std::int32_t i = 0; i < 64 * 48; ++i) {
            const std::int32_t k = (i * 7) % c.DistinctColors;
            pixels.push_back({static_cast<std::uint8_t>(3 * (k % 16)), static_cast<std::uint8_t>(100 + 3 * (k / 16)),
                              static_cast<std::uint8_t>(k)});
        }
        auto source = colortest::MakeBitmap24(64, pixels);
        source->SetPixelFormat(c.Format);
        // What the format kept of the colours.
        platform::TBitmap copy;
        copy.Assign(source.get());
        copy.SetPixelFormat(platform::pf24bit);
        const std::vector<Rgb> want = colortest::Pixels24(copy);

        const auto result = Reduce(*source, c.MaxColors);
        EXPECT_EQ(Shown(*result), want);
    }
}

// A smooth two-way gradient of 16384 colours: the fixed 216-colour cube
// shows steps of 51 levels; the perceptual palette, diffused, does not.
TEST(TPerceptualQuantizer, GradientHasNoBands) {
    constexpr std::int32_t kWidth = 256, kHeight = 64;
    std::vector<Rgb> pixels;
    for (std::int32_t y = 0; y < kHeight; ++y)
        for (std::int32_t x = 0; x < kWidth; ++x)
            pixels.push_back({static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y * 4),
                              static_cast<std::uint8_t>(255 - x / 2)});
    auto forNetscape = colortest::MakeBitmap24(kWidth, pixels);
    auto forPerceptual = colortest::MakeBitmap24(kWidth, pixels);
    const auto netscape = gif::ReduceBitmapColors(*forNetscape, gif::rdNetscape, gif::dkNearest, 8, nullptr);
    const auto perceptual = gif::ReduceBitmapColors(*forPerceptual, gif::rdPerceptual, gif::dkNearest, 8, nullptr);
    // Pictures for a person to look at.
    netscape->SaveToFile("/tmp/gifkit-gradient-netscape.bmp");
    perceptual->SaveToFile("/tmp/gifkit-gradient-perceptual.bmp");

    const double before = Psnr(pixels, Shown(*netscape));
    const double after = Psnr(pixels, Shown(*perceptual));
    RecordProperty("netscape_psnr", std::to_string(before));
    RecordProperty("perceptual_psnr", std::to_string(after));
    // Measured: 19.5 dB and 34.2 dB.
    constexpr double kBandingThreshold = 27.0;
    EXPECT_LT(before, kBandingThreshold);
    EXPECT_GT(after, kBandingThreshold);
}

// Frame 2 is frame 1 with a block near the top replaced by another part of
// the picture (a sprite that moved): every pixel outside the block keeps
// frame 1's index, though the error diffused from the block reaches the
// pixels after it.
TEST(TSequenceQuantizer, StillPixelsKeepTheirIndices) {
    constexpr std::int32_t kWidth = 80, kHeight = 60;
    const std::vector<Rgb> first = PhotoPixels(kWidth, kHeight, 0);
    std::vector<Rgb> second = first;
    const auto inBlock = [](std::int32_t X, std::int32_t Y) { return X >= 10 && X < 30 && Y >= 5 && Y < 15; };
    for (std::int32_t y = 0; y < kHeight; ++y)
        for (std::int32_t x = 0; x < kWidth; ++x)
            if (inBlock(x, y))
                second[static_cast<std::size_t>(y * kWidth + x)] =
                    first[static_cast<std::size_t>((y + 40) * kWidth + x + 45)];
    gif::TSequenceQuantizer quantizer;
    const auto one = quantizer.QuantizeBitmap(*colortest::MakeBitmap24(kWidth, first));
    const auto two = quantizer.QuantizeBitmap(*colortest::MakeBitmap24(kWidth, second));
    ASSERT_EQ(quantizer.PaletteChanges(), 0);
    const auto indicesOne = colortest::Indices8(*one), indicesTwo = colortest::Indices8(*two);
    std::int32_t moved = 0;
    for (std::int32_t y = 0; y < kHeight; ++y)
        for (std::int32_t x = 0; x < kWidth; ++x) {
            const auto at = static_cast<std::size_t>(y * kWidth + x);
            if (!inBlock(x, y) && indicesOne[at] != indicesTwo[at])
                ++moved;
        }
    EXPECT_EQ(moved, 0);
    EXPECT_GT(Psnr(second, Shown(*two)), 30.0);
}

// The palette before is kept while it serves the next frame as well as the
// frame's own would, and replaced when it does not.
TEST(TSequenceQuantizer, SharesAPaletteOnlyWhileItServes) {
    struct Case {
        const char* Name;
        std::uint32_t SecondSeed;
        bool Inverted;
        std::int32_t Changes;
    };
    const Case cases[] = {
        {"the same frame", 0, false, 0},
        {"the same fields moved by a pixel", 1, false, 0},
        {"other colours", 0, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<Rgb> second = PhotoPixels(160, 120, c.SecondSeed);
        if (c.Inverted)
            for (Rgb& p : second)
                p = {static_cast<std::uint8_t>(255 - p.G), static_cast<std::uint8_t>(p.B / 3), p.R};
        // Fewer colours than pixels by far, as in a real frame, so that a
        // palette fits the picture rather than its noise.
        gif::TSequenceQuantizerOptions options;
        options.MaxColors = 64;
        gif::TSequenceQuantizer quantizer(options);
        quantizer.QuantizeBitmap(*colortest::MakeBitmap24(160, PhotoPixels(160, 120, 0)));
        const auto result = quantizer.QuantizeBitmap(*colortest::MakeBitmap24(160, second));
        EXPECT_EQ(quantizer.PaletteChanges(), c.Changes);
        // Within a few tenths of a decibel of the frame quantised alone.
        const auto alone = Reduce(*colortest::MakeBitmap24(160, second), 64);
        EXPECT_GT(Psnr(second, Shown(*result)), Psnr(second, Shown(*alone)) - 0.3);
    }
}

// A reserved index (an animation's transparent one) is never a pixel's, and
// the colours still number at most N around it.
TEST(TSequenceQuantizer, LeavesTheReservedIndexUnused) {
    for (const int reserved : {0, 7, 255}) {
        SCOPED_TRACE(reserved);
        gif::TSequenceQuantizerOptions options;
        options.MaxColors = 256;
        options.ReservedIndex = static_cast<std::uint8_t>(reserved);
        gif::TSequenceQuantizer quantizer(options);
        const auto result = quantizer.QuantizeBitmap(*colortest::MakeBitmap24(96, PhotoPixels(96, 64, 0)));
        const auto indices = colortest::Indices8(*result);
        const std::set<std::uint8_t> used(indices.begin(), indices.end());
        EXPECT_EQ(used.count(static_cast<std::uint8_t>(reserved)), 0u);
        EXPECT_EQ(used.size(), 255u);
    }
}

// A frame costs the quantiser's tables what its pixels do, not what a
// histogram or a lookup cache holds: a run of small frames, each of colours
// of its own (a new palette every frame), takes a few table steps per pixel.
TEST(TSequenceQuantizer, SmallFramesCostTableWorkByTheirPixels) {
    constexpr std::int32_t kFrames = 64;
    constexpr std::uint64_t kStepsPerPixel = 16;
    struct Case {
        std::int32_t Width, Height;
    };
    for (const Case c : {Case{1, 1}, Case{3, 2}, Case{16, 16}}) {
        SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height));
        const auto pixels = static_cast<std::uint64_t>(c.Width * c.Height);
        gif::TSequenceQuantizer quantizer;
        // Pixel j of frame f: red j, green and blue the frame's number, so
        // that every colour of a frame differs and no two frames share one.
        const auto quantize = [&](std::int32_t First, std::int32_t Count) {
            const std::uint64_t before = gif::TableWorkSteps();
            for (std::int32_t f = First; f < First + Count; ++f) {
                std::vector<Rgb> frame;
                for (std::uint64_t j = 0; j < pixels; ++j)
                    frame.push_back({static_cast<std::uint8_t>(j), static_cast<std::uint8_t>(f),
                                     static_cast<std::uint8_t>(f >> 8)});
                quantizer.QuantizeBitmap(*colortest::MakeBitmap24(c.Width, frame));
            }
            return gif::TableWorkSteps() - before;
        };
        // The first frames may make the tables a thread keeps.
        quantize(0, 2);
        const std::uint64_t steps = quantize(2, kFrames);
        EXPECT_EQ(quantizer.PaletteChanges(), kFrames + 1);
        EXPECT_LE(steps, kFrames * kStepsPerPixel * (pixels + 1));
    }
}

}  // namespace
