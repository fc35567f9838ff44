/*
 * Checks the resampling of RGBA pixel buffers and of bitmaps, by properties that hold for an
 * averaging, alpha-weighted filter rather than by stored pictures. Small helpers build sources
 * whose result can be reasoned out: one colour, a checkerboard, a symmetric row, a transparent
 * pixel beside an opaque one. The buffer tests cover the filtering and the refusal of bad sizes;
 * the bitmap tests then check that pixel format, channel order and alpha survive the way through a
 * bitmap. The pixel limit is global state, which one test changes and puts back.
 */
#include "gifkit/gif/color/Resample.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ColorTestSupport.h"
#include "gifkit/gif/base/GIFErrors.h"
#include "gifkit/gif/base/GIFException.h"
#include "gifkit/platform/PixelLimit.h"
#include "support/ErrorOf.h"

using namespace gif;
using test_support::ErrorOf;

namespace {

// Pixels holds four bytes a pixel, red, green, blue, alpha, row after row with no padding. The
// length is not checked against the size, so a caller must pass Width * Height * 4 values.
TRGBAPixels Image(std::int32_t Width, std::int32_t Height, std::vector<std::uint8_t> Pixels) {
    return TRGBAPixels{Width, Height, std::move(Pixels)};
}

// Rgba must hold exactly four values, since it is appended whole for each pixel. The tests use
// this for the expected image as well as for the source.
TRGBAPixels Constant(std::int32_t Width, std::int32_t Height, const std::vector<std::uint8_t>& Rgba) {
    TRGBAPixels image{Width, Height, {}};
    for (std::int32_t i = 0; i < Width * Height; ++i)
        image.Pixels.insert(image.Pixels.end(), Rgba.begin(), Rgba.end());
    return image;
}

// Black and white squares of Cell pixels, opaque.
TRGBAPixels Checkerboard(std::int32_t Width, std::int32_t Height, std::int32_t Cell) {
    TRGBAPixels image{Width, Height, {}};
    for (std::int32_t y = 0; y < Height; ++y)
        for (std::int32_t x = 0; x < Width; ++x) {
            // With Cell 1 the pixel at 0,0 is black, the ones at 1,0 and 0,1 are white, and 1,1 is
            // black again.
            const std::uint8_t v = ((x / Cell + y / Cell) % 2 == 0) ? 0 : 255;
            image.Pixels.insert(image.Pixels.end(), {v, v, v, 255});
        }
    return image;
}

struct SizeCase {
    std::int32_t SourceWidth, SourceHeight, Width, Height;
};

std::string Describe(const SizeCase& c) {
    return std::to_string(c.SourceWidth) + "x" + std::to_string(c.SourceHeight) + " to " + std::to_string(c.Width) +
           "x" + std::to_string(c.Height);
}

}  // namespace

TEST(ResamplePixels, IdentitySizeAnswersTheSourceBytes) {
    // Semi-transparent and fully transparent pixels with colour too: nothing
    // is premultiplied and divided back.
    const TRGBAPixels source = Image(3, 2,
                                     {
                                         0x10, 0x20, 0x30, 0xFF, 0xFE, 0x01, 0x7F, 0x80, 0x33, 0x44, 0x55, 0x00,  //
                                         0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x09, 0x08, 0x07, 0x03,  //
                                     });
    const TRGBAPixels result = ResamplePixels(source, 3, 2);
    EXPECT_EQ(result.Width, 3);
    EXPECT_EQ(result.Height, 2);
    // The third pixel has colour 0x33, 0x44, 0x55 under alpha 0. A filtered result answers colour
    // 0 there, as TransparentColourDoesNotBleed expects, so this comparison fails if an equal size
    // goes through the filter.
    EXPECT_EQ(result.Pixels, source.Pixels);
}

TEST(ResamplePixels, ConstantImageStaysConstant) {
    // The sizes mix enlarging and shrinking, sides of one pixel, and cases where one side stays as
    // it is. The kernel's weights must add up to one even where it hangs over an edge, or the
    // border pixels would change.
    const SizeCase cases[] = {{7, 5, 3, 2},  {3, 2, 11, 9}, {1, 1, 4, 3},  {9, 1, 2, 1},
                              {1, 9, 1, 20}, {6, 6, 6, 2},  {6, 6, 17, 6}, {200, 3, 7, 3}};
    // Low alpha shows up rounding between the steps. For 128 under alpha 128 the premultiplied
    // value is 64.25; cut to a whole 64 it divides back to 127.5, which may no longer give 128.
    const std::vector<std::vector<std::uint8_t>> colours = {{200, 17, 90, 255}, {0, 255, 128, 128}, {255, 255, 255, 1}};
    for (const SizeCase& c : cases)
        for (const auto& colour : colours) {
            SCOPED_TRACE(Describe(c) + " of " + std::to_string(colour[0]) + "," + std::to_string(colour[1]) + "," +
                         std::to_string(colour[2]) + "," + std::to_string(colour[3]));
            const TRGBAPixels result =
                ResamplePixels(Constant(c.SourceWidth, c.SourceHeight, colour), c.Width, c.Height);
            EXPECT_EQ(result.Pixels, Constant(c.Width, c.Height, colour).Pixels);
        }
}

TEST(ResamplePixels, ShrunkCheckerboardAveragesToGrey) {
    // A point-sampling or narrow kernel keeps whole black and white squares
    // at factors 3 and 5; an averaging one gives mid-grey throughout.
    const SizeCase cases[] = {{16, 16, 8, 8}, {15, 15, 5, 5}, {30, 20, 6, 4}, {32, 32, 5, 7}, {99, 3, 33, 1}};
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(Describe(c));
        const TRGBAPixels result = ResamplePixels(Checkerboard(c.SourceWidth, c.SourceHeight, 1), c.Width, c.Height);
        ASSERT_EQ(result.Pixels.size(), static_cast<std::size_t>(c.Width * c.Height * 4));
        for (std::size_t p = 0; p < result.Pixels.size(); p += 4) {
            SCOPED_TRACE("pixel " + std::to_string(p / 4));
            // The tolerance admits 116 to 139. A plain mean over 3 x 3 squares would miss it: five
            // black and four white give 113.3.
            EXPECT_NEAR(result.Pixels[p], 127.5, 12.0);
            EXPECT_EQ(result.Pixels[p + 3], 255);
        }
    }
}

TEST(ResamplePixels, OnePixelSides) {
    // One pixel to many is that pixel everywhere; a row to one pixel is its
    // weighted mean, here symmetric about the centre.
    EXPECT_EQ(ResamplePixels(Image(1, 1, {9, 8, 7, 255}), 1, 1).Pixels, (std::vector<std::uint8_t>{9, 8, 7, 255}));
    EXPECT_EQ(ResamplePixels(Image(1, 1, {9, 8, 7, 255}), 2, 3).Pixels, Constant(2, 3, {9, 8, 7, 255}).Pixels);
    // The weights are symmetric, w, v, v, w, with 2w + 2v = 1, so the mean is 200v + 200w = 100
    // whatever the kernel's shape.
    const TRGBAPixels row = Image(4, 1, {0, 0, 0, 255, 100, 100, 100, 255, 100, 100, 100, 255, 200, 200, 200, 255});
    EXPECT_EQ(ResamplePixels(row, 1, 1).Pixels, (std::vector<std::uint8_t>{100, 100, 100, 255}));
    // The same bytes stood upright, so that the vertical direction has to give the same answer as
    // the horizontal one.
    const TRGBAPixels column = Image(1, 4, row.Pixels);
    EXPECT_EQ(ResamplePixels(column, 1, 1).Pixels, (std::vector<std::uint8_t>{100, 100, 100, 255}));
}

TEST(ResamplePixels, TransparentColourDoesNotBleed) {
    // A red pixel of alpha 0 beside an opaque blue one: enlarged, every pixel
    // that is not fully transparent is pure blue, only its alpha ramps.
    const TRGBAPixels source = Image(2, 1, {255, 0, 0, 0, 0, 0, 255, 255});
    const TRGBAPixels result = ResamplePixels(source, 8, 1);
    bool ramp = false;
    for (std::size_t p = 0; p < result.Pixels.size(); p += 4) {
        SCOPED_TRACE("pixel " + std::to_string(p / 4));
        const std::uint8_t alpha = result.Pixels[p + 3];
        if (alpha == 0) {
            EXPECT_EQ(result.Pixels[p] + result.Pixels[p + 1] + result.Pixels[p + 2], 0) << "alpha 0 answers colour 0";
            continue;
        }
        ramp = ramp || (alpha > 0 && alpha < 255);
        // Colour is weighted by alpha, so the red pixel adds nothing. Mixed without that weight, a
        // point halfway between the two would be purple, about 127, 0, 127.
        EXPECT_EQ(result.Pixels[p], 0);
        EXPECT_EQ(result.Pixels[p + 1], 0);
        EXPECT_EQ(result.Pixels[p + 2], 255);
    }
    EXPECT_TRUE(ramp) << "the edge between them is filtered";
    // Bytes 3 and 31 are the alphas of the first and the last of the eight pixels; the ends keep
    // the source's values.
    EXPECT_EQ(result.Pixels[3], 0);
    EXPECT_EQ(result.Pixels[31], 255);
}

TEST(ResamplePixels, RefusesEmptyAndOversizedTargets) {
    const TRGBAPixels one = Image(1, 1, {1, 2, 3, 255});
    for (const auto& size : std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 1}, {1, 0}, {-2, 5}}) {
        SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
        EXPECT_EQ(ErrorOf<GIFException>([&] { ResamplePixels(one, size.first, size.second); }),
                  errors::SInvalidImageDimensions);
    }
    // Here the target is valid and the source is empty, and the error is the same.
    EXPECT_EQ(ErrorOf<GIFException>([&] { ResamplePixels(TRGBAPixels{}, 2, 2); }), errors::SInvalidImageDimensions);
}

// The target size meets the readers' pixel limit, as it is set, before any
// memory is taken for it; with no limit, what a bitmap can hold.
TEST(ResamplePixels, RefusesTargetsBeyondThePixelLimit) {
    const TRGBAPixels one = Image(1, 1, {1, 2, 3, 255});
    struct TCase {
        std::int64_t Limit;
        std::int32_t Width, Height;
        const char* Error;
    };
    // An empty Error means the size is accepted. The limit itself is allowed: 40 x 25 is exactly
    // 1000 and passes, 40 x 26 is 1040 and does not. Limit 0 switches the set limit off, and the
    // bound of 268435456, which is 2 to the 28th, remains; 32768 x 16384 is 2 to the 29th.
    const TCase cases[] = {
        {platform::kDefaultMaxPixels, 20000, 20000,
         "Image of 20000 x 20000 pixels (400000000) exceeds the pixel limit of 134217728"},
        {1000, 40, 26, "Image of 40 x 26 pixels (1040) exceeds the pixel limit of 1000"},
        {1000, 40, 25, ""},
        {1000, 20000, 20000, "Image of 20000 x 20000 pixels (400000000) exceeds the pixel limit of 1000"},
        {0, 1 << 15, 1 << 14, "Image of 32768 x 16384 pixels (536870912) exceeds the pixel limit of 268435456"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Limit) + ": " + std::to_string(c.Width) + "x" + std::to_string(c.Height));
        platform::DefaultMaxPixels = c.Limit;
        if (*c.Error == '\0')
            EXPECT_EQ(ResamplePixels(one, c.Width, c.Height).Width, c.Width);
        else
            EXPECT_EQ(ErrorOf<GIFException>([&] { ResamplePixels(one, c.Width, c.Height); }), c.Error);
    }
    // Later tests in the same process read this global too. The checks in the loop are EXPECTs
    // because a failing ASSERT would return before this line.
    platform::DefaultMaxPixels = platform::kDefaultMaxPixels;
}

TEST(ResampleBitmap, ScalesTwentyFourBitBitmaps) {
    using colortest::Rgb;
    const auto source = colortest::MakeBitmap24(2, {{10, 20, 30}, {10, 20, 30}, {10, 20, 30}, {10, 20, 30}});
    const auto same = ResampleBitmap(*source, 2, 2);
    const auto larger = ResampleBitmap(*source, 5, 3);
    ASSERT_EQ(larger->Width(), 5);
    ASSERT_EQ(larger->Height(), 3);
    EXPECT_EQ(larger->PixelFormat(), platform::pf24bit);
    for (std::int32_t y = 0; y < 3; ++y) {
        // Rows are fetched one at a time because 24-bit rows are padded to four bytes: five pixels
        // take 15 bytes but the row takes 16.
        const auto* row = static_cast<const std::uint8_t*>(larger->ScanLine(y));
        for (std::int32_t x = 0; x < 5; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            EXPECT_EQ((Rgb{row[3 * x + 2], row[3 * x + 1], row[3 * x]}), (Rgb{10, 20, 30}));
        }
    }
    EXPECT_EQ(same->Width(), 2);
    const auto* row = static_cast<const std::uint8_t*>(same->ScanLine(1));
    // Bytes 3 to 5 are the second pixel of the bottom row, stored blue, green, red.
    EXPECT_EQ((Rgb{row[5], row[4], row[3]}), (Rgb{10, 20, 30}));
}

TEST(ResampleBitmap, KeepsAlphaOfThirtyTwoBitBitmaps) {
    platform::TBitmap source;
    source.SetPixelFormat(platform::pf32bit);
    source.SetSize(2, 1);
    auto* row = static_cast<std::uint8_t*>(source.ScanLine(0));
    const std::uint8_t pixels[] = {0x00, 0x00, 0xFF, 0x00,   // red, alpha 0 (blue, green, red, alpha)
                                   0xFF, 0x00, 0x00, 0xFF};  // blue, opaque
    std::copy(std::begin(pixels), std::end(pixels), row);
    const auto result = ResampleBitmap(source, 4, 1);
    ASSERT_EQ(result->PixelFormat(), platform::pf32bit);
    const auto* out = static_cast<const std::uint8_t*>(result->ScanLine(0));
    EXPECT_EQ(out[3], 0) << "the left edge stays transparent";
    EXPECT_EQ(out[15], 255) << "the right edge stays opaque";
    for (std::int32_t x = 0; x < 4; ++x) {
        SCOPED_TRACE(x);
        // The colour of a fully transparent pixel is not visible, so it is left unchecked here.
        if (out[4 * x + 3] != 0) {
            EXPECT_EQ(out[4 * x + 2], 0) << "no red";
            EXPECT_EQ(out[4 * x], 255) << "blue";
        }
    }
}
