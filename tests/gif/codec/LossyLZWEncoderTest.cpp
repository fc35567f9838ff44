#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "CodecTestSupport.h"
#include "gifkit/gif/base/GIFErrors.h"
#include "gifkit/gif/base/GIFException.h"
#include "gifkit/gif/codec/GIFEncoder.h"
#include "gifkit/gif/codec/LossyLZWEncoder.h"

// The lossy LZW encoder: with no colour within budget it writes what the
// exact encoder writes, byte for byte; with a budget giflib decodes its data
// to pixels whose colours stay within the budget of the source, the
// transparent index exactly where the source has it.

namespace {

using codectest::Bytes;

// A palette of 256 entries: an 8 x 8 x 4 RGB lattice, so neighbouring
// entries are near one another and far ones are not.
std::vector<std::uint8_t> LatticePalette() {
    std::vector<std::uint8_t> palette;
    for (std::int32_t i = 0; i < 256; ++i) {
        palette.push_back(static_cast<std::uint8_t>((i >> 5) * 36));
        palette.push_back(static_cast<std::uint8_t>(((i >> 2) & 7) * 36));
        palette.push_back(static_cast<std::uint8_t>((i & 3) * 85));
    }
    return palette;
}

// A smooth picture with noise, mapped to the lattice: what a photograph
// looks like to the coder.
Bytes PhotoPixels(std::int32_t Width, std::int32_t Height, std::uint32_t Seed) {
    Bytes pixels;
    std::uint32_t state = Seed;
    for (std::int32_t y = 0; y < Height; ++y)
        for (std::int32_t x = 0; x < Width; ++x) {
            state = state * 1664525u + 1013904223u;
            const std::int32_t noise = static_cast<std::int32_t>(state >> 30);
            const std::int32_t r = std::min(7, (x * 8 / Width + noise / 2) % 8);
            const std::int32_t g = std::min(7, (y * 8 / Height + (noise & 1)) % 8);
            const std::int32_t b = ((x + y) / 7 + noise) % 4;
            pixels.push_back(static_cast<std::uint8_t>(r << 5 | g << 2 | b));
        }
    return pixels;
}

Bytes EncodeLossy(std::int32_t Lossiness, const std::vector<std::uint8_t>& Palette, std::int32_t Transparent,
                  std::uint8_t Bits, std::int32_t Width, std::int32_t Height, bool Interlaced, const Bytes& Pixels,
                  std::int32_t ColorLimit) {
    gif::TMemoryStream stream;
    gif::TLossyLZWEncoder(Lossiness, Palette.data(), static_cast<std::int32_t>(Palette.size() / 3), Transparent)
        .Encode(stream, Bits, Width, Height, Interlaced, Pixels.data(), ColorLimit);
    return codectest::ContentsOf(stream);
}

// Written out here rather than taken from the encoder's header.
std::int64_t Weighted(const std::vector<std::uint8_t>& Palette, std::int32_t A, std::int32_t B) {
    const std::int64_t r = Palette[3 * A] - Palette[3 * B];
    const std::int64_t g = Palette[3 * A + 1] - Palette[3 * B + 1];
    const std::int64_t b = Palette[3 * A + 2] - Palette[3 * B + 2];
    return 2 * r * r + 4 * g * g + 3 * b * b;
}

struct TExactCase {
    const char* Name;
    std::uint8_t Bits;
    std::int32_t Width, Height;
    bool Interlaced;
    Bytes Pixels;
};

// Lossiness 0 allows no other colour; a palette of one colour repeated
// allows none either once it is the transparent entry alone that differs.
TEST(TLossyLZWEncoder, WithoutColorsInBudgetWritesTheExactEncodersBytes) {
    const std::vector<TExactCase> cases = {
        {"one pixel", 8, 1, 1, false, Bytes{7}},
        {"random 8 bits, several clear codes", 8, 300, 200, false, codectest::RandomPixels(60000, 256, 1)},
        {"runs 8 bits, long strings", 8, 512, 128, false, codectest::RunPixels(65536, 256, 40, 2)},
        {"photo-like 8 bits", 8, 256, 256, false, PhotoPixels(256, 256, 3)},
        {"interlaced, 13 rows", 8, 61, 13, true, codectest::RunPixels(61 * 13, 256, 9, 4)},
        {"7 bits", 7, 200, 100, false, codectest::RandomPixels(20000, 128, 5)},
        {"flat", 8, 1000, 100, false, Bytes(100000, 3)},
    };
    const std::vector<std::uint8_t> palette = LatticePalette();
    for (const TExactCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::int32_t limit = 1 << c.Bits;
        const Bytes exact =
            codectest::EncodeFrame(gif::ckLZW, c.Bits, c.Width, c.Height, c.Interlaced, c.Pixels.data(), limit);
        EXPECT_EQ(EncodeLossy(0, palette, -1, c.Bits, c.Width, c.Height, c.Interlaced, c.Pixels, limit), exact);
        // The coding record with no budget is the exact encoder too.
        gif::TMemoryStream stream;
        gif::TImageDataCoding coding{gif::ckLZW, c.Bits, c.Width, c.Height, c.Interlaced, c.Pixels.data(), limit};
        coding.EncodeTo(stream);
        EXPECT_EQ(codectest::ContentsOf(stream), exact);
    }
}

// The bound of the design: sqrt((2 dR^2 + 4 dG^2 + 3 dB^2) / 9) <= N for
// every pixel, whatever the interlacing, the budget and the picture.
TEST(TLossyLZWEncoder, GiflibDecodesEveryPixelWithinTheBudget) {
    const std::vector<std::uint8_t> palette = LatticePalette();
    struct TCase {
        std::int32_t Lossiness;
        std::int32_t Width, Height;
        bool Interlaced;
    };
    for (const TCase c : {TCase{20, 160, 120, false}, TCase{40, 160, 120, false}, TCase{40, 97, 41, true},
                          TCase{90, 320, 240, false}, TCase{255, 64, 64, false}}) {
        SCOPED_TRACE(testing::Message() << "N " << c.Lossiness << " " << c.Width << "x" << c.Height
                                        << (c.Interlaced ? " interlaced" : ""));
        const Bytes source = PhotoPixels(c.Width, c.Height, 11);
        const Bytes data = EncodeLossy(c.Lossiness, palette, -1, 8, c.Width, c.Height, c.Interlaced, source, 256);
        const codectest::TGiflibResult decoded =
            codectest::GiflibDecode(codectest::MakeGif(8, c.Width, c.Height, c.Interlaced, data));
        ASSERT_TRUE(decoded.Ok) << decoded.Error;
        ASSERT_EQ(decoded.Frames.size(), 1u);
        const Bytes& pixels = decoded.Frames[0].Pixels;
        ASSERT_EQ(pixels.size(), source.size());
        const std::int64_t bound = 9LL * c.Lossiness * c.Lossiness;
        std::int64_t changed = 0;
        for (std::size_t i = 0; i < source.size(); ++i) {
            ASSERT_LE(Weighted(palette, source[i], pixels[i]), bound) << "pixel " << i;
            changed += source[i] != pixels[i];
        }
        // A budget that lets neighbours of the lattice match must be used.
        EXPECT_GT(changed, 0);
        const Bytes exact = codectest::EncodeFrame(gif::ckLZW, 8, c.Width, c.Height, c.Interlaced, source.data(), 256);
        EXPECT_LT(data.size(), exact.size());
    }
}

// The transparent index shows the picture beneath, whatever colour its
// entry holds, so it never stands in for another index nor another for it;
// entries beyond the palette have no colour the decoder knows.
TEST(TLossyLZWEncoder, KeepsTransparentAndUnlistedIndicesExact) {
    // Entries 0 to 3 all grey 100; 5 to 7 are not listed.
    const std::vector<std::uint8_t> palette = {100, 100, 100, 100, 100, 100, 100, 100,
                                               100, 100, 100, 100, 101, 101, 101};
    Bytes source;
    for (std::int32_t i = 0; i < 4000; ++i)
        source.push_back(static_cast<std::uint8_t>((i * 7 + i / 13) % 8));
    const std::int32_t transparent = 2;
    const Bytes data = EncodeLossy(50, palette, transparent, 3, 80, 50, false, source, 8);
    const codectest::TGiflibResult decoded = codectest::GiflibDecode(codectest::MakeGif(3, 80, 50, false, data));
    ASSERT_TRUE(decoded.Ok) << decoded.Error;
    const Bytes& pixels = decoded.Frames[0].Pixels;
    std::int64_t merged = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (source[i] == transparent || pixels[i] == transparent || source[i] >= 5 || pixels[i] >= 5) {
            ASSERT_EQ(pixels[i], source[i]) << "pixel " << i;
        }
        merged += pixels[i] != source[i];
    }
    EXPECT_GT(merged, 0);
}

std::uint32_t Known(const std::vector<std::uint8_t>& Palette, std::int32_t Index) {
    return 0x01000000u | std::uint32_t{Palette[3 * Index]} << 16 | std::uint32_t{Palette[3 * Index + 1]} << 8 |
           Palette[3 * Index + 2];
}

// With the picture beneath given, a transparent pixel may show a colour
// within budget of what shows through, and a pixel whose colour shows
// through exactly may become transparent; where nothing is known beneath,
// transparency stays as it is. What a viewer sees stays within budget.
TEST(TLossyLZWEncoder, TradesTransparencyOnlyForWhatShowsThrough) {
    const std::vector<std::uint8_t> palette = LatticePalette();
    const std::int32_t width = 120, height = 90, transparent = 0, lossiness = 30;
    const Bytes photo = PhotoPixels(width, height, 21);
    Bytes source(photo.size());
    std::vector<std::uint32_t> beneath(photo.size());
    std::uint32_t state = 5;
    for (std::size_t i = 0; i < photo.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const std::uint32_t roll = state >> 29;
        const std::uint8_t own = photo[i] == transparent ? 1 : photo[i];
        // What the frames before left: the pixel's own colour (the optimiser
        // made many of those transparent), another colour, or nothing known.
        beneath[i] = roll < 5 ? Known(palette, own) : roll < 7 ? Known(palette, 255 - own) : 0;
        source[i] = roll < 3 ? transparent : own;
    }
    const auto viewed = [&](std::uint8_t Index, std::size_t At) {
        return Index == transparent ? beneath[At] : Known(palette, Index);
    };
    gif::TMemoryStream stream;
    gif::TLossyLZWEncoder(lossiness, palette.data(), 256, transparent, beneath.data())
        .Encode(stream, 8, width, height, false, source.data(), 256);
    const Bytes data = codectest::ContentsOf(stream);
    const codectest::TGiflibResult decoded = codectest::GiflibDecode(codectest::MakeGif(8, width, height, false, data));
    ASSERT_TRUE(decoded.Ok) << decoded.Error;
    const Bytes& pixels = decoded.Frames[0].Pixels;
    std::int64_t intoTransparent = 0, outOfTransparent = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const bool was = source[i] == transparent;
        const bool is = pixels[i] == transparent;
        if (beneath[i] == 0) {
            ASSERT_EQ(was, is) << "pixel " << i;
            continue;
        }
        intoTransparent += !was && is;
        outOfTransparent += was && !is;
        const std::uint32_t want = viewed(source[i], i);
        const std::uint32_t got = viewed(pixels[i], i);
        const std::uint8_t a[3] = {static_cast<std::uint8_t>(want >> 16), static_cast<std::uint8_t>(want >> 8),
                                   static_cast<std::uint8_t>(want)};
        const std::int64_t r = a[0] - static_cast<std::int64_t>((got >> 16) & 0xFF);
        const std::int64_t g = a[1] - static_cast<std::int64_t>((got >> 8) & 0xFF);
        const std::int64_t b = a[2] - static_cast<std::int64_t>(got & 0xFF);
        ASSERT_LE(2 * r * r + 4 * g * g + 3 * b * b, 9LL * lossiness * lossiness) << "pixel " << i;
    }
    EXPECT_GT(intoTransparent, 0);
    EXPECT_GT(outOfTransparent, 0);
    EXPECT_LT(data.size(), EncodeLossy(lossiness, palette, transparent, 8, width, height, false, source, 256).size());
}

TEST(TLossyLZWEncoder, RejectsAPixelBeyondTheColorLimit) {
    const std::vector<std::uint8_t> palette = LatticePalette();
    Bytes pixels = PhotoPixels(50, 10, 1);
    pixels[321] = 200;
    gif::TMemoryStream stream;
    gif::TLossyLZWEncoder encoder(30, palette.data(), 256, -1);
    try {
        encoder.Encode(stream, 7, 50, 10, false, pixels.data(), 128);
        FAIL() << "no error";
    } catch (const gif::GIFException& e) {
        EXPECT_STREQ(e.what(), gif::errors::SColorNotInTable);
    }
}

}  // namespace
