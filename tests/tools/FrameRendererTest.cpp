/*
 * Pins down what tools::RenderFrame yields for given settings and frame numbers: the bitmap's size
 * and pixel format, its palette, and pixels that repeat for the same frame and change for the
 * next. The tests look at the pixels through one helper that flattens a bitmap into plain bytes,
 * so that whole frames compare as vectors and palette indices can be counted or range-checked.
 */
#include <gtest/gtest.h>

#include <set>

#include "tools/make-frames/FrameRenderer.h"

namespace {

using platform::TBitmap;

std::vector<std::uint8_t> Pixels(TBitmap& bitmap) {
    std::vector<std::uint8_t> out;
    // Three bytes per pixel for pf24bit and one for anything else. Only these are copied, so
    // whatever a row holds beyond its pixels cannot make two equal pictures differ.
    const auto bytes = static_cast<std::size_t>(bitmap.Width()) * (bitmap.PixelFormat() == platform::pf24bit ? 3 : 1);
    for (std::int32_t y = 0; y < bitmap.Height(); ++y) {
        const auto* row = static_cast<const std::uint8_t*>(bitmap.ScanLine(y));
        out.insert(out.end(), row, row + bytes);
    }
    return out;
}

TEST(FrameRenderer, DefaultFramesAre8BitWith256ColoursAndTheKeyColourLast) {
    const tools::FrameSettings settings;
    auto frame = tools::RenderFrame(settings, 0);
    EXPECT_EQ(frame->Width(), 400);
    EXPECT_EQ(frame->Height(), 300);
    EXPECT_EQ(frame->PixelFormat(), platform::pf8bit);
    // Asking for no entries with a null buffer answers the palette's size. A wrong size ends the
    // test here, since the next call reads entry 255.
    ASSERT_EQ(platform::GetPaletteEntries(frame->GetPalette(), 0, 0, nullptr), 256u);
    platform::TPaletteEntry last;
    platform::GetPaletteEntries(frame->GetPalette(), 255, 1, &last);
    EXPECT_EQ(last, (platform::TPaletteEntry{255, 0, 255, 0}));
    const auto pixels = Pixels(*frame);
    const std::set<std::uint8_t> used(pixels.begin(), pixels.end());
    EXPECT_TRUE(used.count(255)) << "the bouncing square uses the key colour";
    EXPECT_GT(used.size(), 100u) << "gradients use much of the palette";
}

TEST(FrameRenderer, IsDeterministicAndMoves) {
    const tools::FrameSettings settings;
    auto a = tools::RenderFrame(settings, 17);
    auto b = tools::RenderFrame(settings, 17);
    auto c = tools::RenderFrame(settings, 18);
    EXPECT_EQ(Pixels(*a), Pixels(*b));
    EXPECT_NE(Pixels(*a), Pixels(*c));
}

TEST(FrameRenderer, HonoursSizeDepthAndColourCount) {
    tools::FrameSettings settings;
    settings.Width = 33;
    settings.Height = 7;
    settings.Colors = 16;
    auto small = tools::RenderFrame(settings, 3);
    EXPECT_EQ(small->Width(), 33);
    EXPECT_EQ(platform::GetPaletteEntries(small->GetPalette(), 0, 0, nullptr), 16u);
    for (const std::uint8_t index : Pixels(*small))
        ASSERT_LT(index, 16);

    settings.Bits = 24;
    auto trueColour = tools::RenderFrame(settings, 3);
    EXPECT_EQ(trueColour->PixelFormat(), platform::pf24bit);
}

}  // namespace
