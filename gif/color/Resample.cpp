/*
 * Resizes RGBA pixels and bitmaps with a Lanczos filter applied first along the rows, then along
 * the columns. For each side that changes, a table of source pixels and weights is built once and
 * then applied to all lines of that pass. Colours are multiplied by alpha before filtering and
 * divided by it afterwards, so transparent pixels don't tint their neighbours. The bitmap entry
 * point unpacks its rows to RGBA bytes, goes through the pixel version, and packs the result in
 * the format it chose for reading.
 */
#include "gifkit/gif/color/Resample.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "gifkit/gif/base/GIFErrors.h"
#include "gifkit/gif/base/GIFException.h"
#include "gifkit/gif/color/DIB.h"
#include "gifkit/platform/Dib.h"
#include "gifkit/platform/PixelLimit.h"
#include "gifkit/platform/SysUtils.h"

namespace gif {

namespace {

constexpr std::int32_t kChannels = 4;
// Offset of alpha within a pixel, and so also the number of colour channels before it, which is
// how the loops over colours use it.
constexpr std::int32_t kAlpha = 3;
constexpr float kMaxChannel = 255.0F;

double Lanczos(double X) {
    // The formula below would divide zero by zero here; its limit is 1.
    if (X == 0.0)
        return 1.0;
    if (std::abs(X) >= kResampleLobes)
        return 0.0;
    const double pix = std::numbers::pi * X;
    return kResampleLobes * std::sin(pix) * std::sin(pix / kResampleLobes) / (pix * pix);
}

// The source pixels and weights behind each target pixel along one side.
// Taps beyond the edge count for the edge pixel, and the weights of a target
// pixel add up to 1, so a constant row stays constant.
struct TContributions {
    std::vector<std::int32_t> First;  // per target pixel: its first tap
    std::vector<std::int32_t> Count;  // and how many taps follow
    std::vector<std::int32_t> Index;  // per tap: the source pixel
    std::vector<float> Weight;        // and its weight
};

// Pixel centres lie at half coordinates in both images. Shrinking 4 pixels to 2 gives a scale of
// 0.5, so target pixel 0 is centred at 0.5 / 0.5 = 1.0, midway between the centres of source
// pixels 0 and 1. Both sizes must be positive.
TContributions Contributions(std::int32_t SourceSize, std::int32_t TargetSize) {
    TContributions c;
    const double scale = static_cast<double>(TargetSize) / SourceSize;
    // Shrinking widens the kernel so that it covers all the source pixels merged into one: 100 to
    // 25 gives a scale of 0.25 and a stretch of 4. Enlarging keeps the kernel at its own width.
    const double stretch = std::max(1.0, 1.0 / scale);
    const double support = kResampleLobes * stretch;
    c.First.resize(static_cast<std::size_t>(TargetSize));
    c.Count.resize(static_cast<std::size_t>(TargetSize));
    std::vector<double> weights;
    std::vector<std::int32_t> indices;
    for (std::int32_t i = 0; i < TargetSize; ++i) {
        const double centre = (i + 0.5) / scale;
        const auto low = static_cast<std::int32_t>(std::floor(centre - support));
        const auto high = static_cast<std::int32_t>(std::ceil(centre + support));
        weights.clear();
        indices.clear();
        double total = 0.0;
        for (std::int32_t j = low; j <= high; ++j) {
            const double w = Lanczos((j + 0.5 - centre) / stretch);
            if (w == 0.0)
                continue;
            // Source positions rise with j, so positions clamped to the same edge pixel follow one
            // another and comparing with the last tap is enough to merge them. At the left edge, j
            // = -2, -1 and 0 become a single tap on pixel 0 with their weights summed.
            const std::int32_t source = std::clamp(j, 0, SourceSize - 1);
            if (!indices.empty() && indices.back() == source)
                weights.back() += w;
            else {
                indices.push_back(source);
                weights.push_back(w);
            }
            total += w;
        }
        // Must be read before this pixel's taps are appended, as the current size of Index is
        // where they begin.
        c.First[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(c.Index.size());
        c.Count[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(indices.size());
        for (std::size_t k = 0; k < indices.size(); ++k) {
            c.Index.push_back(indices[k]);
            // The sampled kernel values rarely add up to exactly 1, so dividing by their total
            // keeps flat areas at their brightness.
            c.Weight.push_back(static_cast<float>(weights[k] / total));
        }
    }
    return c;
}

// Filters Lines lines of Size pixels each, Stride floats apart, with Step
// floats between the pixels of one line, from Source into Target (whose
// lines hold the target's pixels in the same layout).
struct TAxis {
    std::int32_t Lines;
    std::size_t SourceLineStride, SourceStep, TargetLineStride, TargetStep;
};

// Source and Target must be different buffers, since later target pixels still read source pixels
// that earlier ones have used. Strides count floats, not bytes or pixels.
void Filter(const TContributions& C, const TAxis& Axis, const std::vector<float>& Source, std::vector<float>& Target) {
    for (std::int32_t line = 0; line < Axis.Lines; ++line) {
        const float* in = Source.data() + static_cast<std::size_t>(line) * Axis.SourceLineStride;
        float* out = Target.data() + static_cast<std::size_t>(line) * Axis.TargetLineStride;
        for (std::size_t i = 0; i < C.First.size(); ++i) {
            float sum[kChannels] = {};
            const auto first = static_cast<std::size_t>(C.First[i]);
            const auto count = static_cast<std::size_t>(C.Count[i]);
            for (std::size_t k = first; k < first + count; ++k) {
                const float* pixel = in + static_cast<std::size_t>(C.Index[k]) * Axis.SourceStep;
                for (std::int32_t ch = 0; ch < kChannels; ++ch)
                    sum[ch] += pixel[ch] * C.Weight[k];
            }
            std::memcpy(out + i * Axis.TargetStep, sum, sizeof(sum));
        }
    }
}

// Negative kernel weights can push a sum outside the byte range near sharp edges, so rounding is
// followed by a clamp: -3.2 gives 0 and 260.7 gives 255.
std::uint8_t ToByte(float Value) { return static_cast<std::uint8_t>(std::clamp(std::lround(Value), 0L, 255L)); }

}  // namespace

TRGBAPixels ResamplePixels(const TRGBAPixels& Source, std::int32_t Width, std::int32_t Height) {
    if (Width <= 0 || Height <= 0 || Source.Width <= 0 || Source.Height <= 0)
        RaiseGIFError(errors::SInvalidImageDimensions);
    // The pixel limit that the readers apply, within what a bitmap can hold.
    const std::string refusal = platform::PixelLimitMessage(Width, Height, platform::BitmapPixelLimit());
    // Checked before the buffers for the new size are allocated.
    if (!refusal.empty())
        RaiseGIFError(refusal.c_str(), platform::ekPixelLimit);
    assert(Source.Pixels.size() == static_cast<std::size_t>(Source.Width) * Source.Height * kChannels);
    // An unchanged size skips the premultiplying round trip, so even the colours under zero alpha
    // come back as they were.
    if (Width == Source.Width && Height == Source.Height)
        return Source;

    // Premultiplied floats, one row after the other.
    std::vector<float> pixels(Source.Pixels.size());
    // Red 200 at alpha 51 is stored as 200 * 51 / 255 = 40; the last loop turns it back with 40 *
    // 255 / 51 = 200.
    for (std::size_t p = 0; p < Source.Pixels.size(); p += kChannels) {
        const float alpha = Source.Pixels[p + kAlpha];
        for (std::int32_t ch = 0; ch < kAlpha; ++ch)
            pixels[p + static_cast<std::size_t>(ch)] =
                static_cast<float>(Source.Pixels[p + static_cast<std::size_t>(ch)]) * alpha / kMaxChannel;
        pixels[p + kAlpha] = alpha;
    }

    // Follows the row width of the buffer as it stands. For 100 x 80 to 50 x 40, the first pass
    // leaves 50 x 80 and the second 50 x 40.
    std::int32_t width = Source.Width;
    const auto step = static_cast<std::size_t>(kChannels);
    if (Width != width) {
        std::vector<float> rows(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Source.Height) * step);
        Filter(
            Contributions(width, Width),
            {Source.Height, static_cast<std::size_t>(width) * step, step, static_cast<std::size_t>(Width) * step, step},
            pixels, rows);
        pixels.swap(rows);
        width = Width;
    }
    if (Height != Source.Height) {
        std::vector<float> columns(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height) * step);
        const std::size_t rowStride = static_cast<std::size_t>(Width) * step;
        // Here a line is a column: columns start one pixel apart, and the next pixel of a column
        // is a whole row further on. The row length is already the target's in both buffers.
        Filter(Contributions(Source.Height, Height), {Width, step, rowStride, step, rowStride}, pixels, columns);
        pixels.swap(columns);
    }

    TRGBAPixels target;
    target.Width = Width;
    target.Height = Height;
    target.Pixels.resize(pixels.size());
    for (std::size_t p = 0; p < pixels.size(); p += kChannels) {
        const std::uint8_t alpha = ToByte(pixels[p + kAlpha]);
        target.Pixels[p + kAlpha] = alpha;
        // The colours stay at the zeros that resize put there.
        if (alpha == 0)
            continue;
        // The filtered alpha, not its rounding, divides: the one that
        // weighted the colours.
        const float weight = std::max(pixels[p + kAlpha], 1.0F);
        // The divisor is held at 1 or more, because a filtered alpha between 0.5 and 1 still
        // rounds to 1 and gets here.
        for (std::int32_t ch = 0; ch < kAlpha; ++ch)
            target.Pixels[p + static_cast<std::size_t>(ch)] =
                ToByte(pixels[p + static_cast<std::size_t>(ch)] * kMaxChannel / weight);
    }
    return target;
}

std::unique_ptr<TBitmap> ResampleBitmap(TBitmap& Source, std::int32_t Width, std::int32_t Height) {
    TBitmap copy;
    // The readers below work on this copy, so Source is used only here.
    copy.Assign(&Source);
    // A 32-bit bitmap whose alpha bytes are all zero counts as opaque; taken literally,
    // premultiplying would turn it wholly black. One nonzero byte settles the matter, and the
    // reader is gone before the next one opens.
    const bool withAlpha = [&] {
        if (copy.PixelFormat() != platform::pf32bit)
            return false;
        TDIBReader reader(copy, platform::pf32bit);
        for (std::int32_t y = 0; y < copy.Height(); ++y) {
            const std::uint8_t* row = reader.RowAddress(y);
            for (std::int32_t x = 0; x < copy.Width(); ++x)
                if (row[x * kChannels + kAlpha] != 0)
                    return true;
        }
        return false;
    }();
    const platform::TPixelFormat format = withAlpha ? platform::pf32bit : platform::pf24bit;
    const std::int32_t sourceBytes = withAlpha ? 4 : 3;

    TRGBAPixels pixels;
    pixels.Width = copy.Width();
    pixels.Height = copy.Height();
    pixels.Pixels.resize(static_cast<std::size_t>(pixels.Width) * static_cast<std::size_t>(pixels.Height) * kChannels);
    // An empty bitmap is not read; ResamplePixels then raises the dimension error for it.
    if (pixels.Width > 0 && pixels.Height > 0) {
        TDIBReader reader(copy, format);
        for (std::int32_t y = 0; y < pixels.Height; ++y) {
            const std::uint8_t* row = reader.RowAddress(y);
            std::uint8_t* out = pixels.Pixels.data() + static_cast<std::size_t>(y) * pixels.Width * kChannels;
            for (std::int32_t x = 0; x < pixels.Width; ++x, row += sourceBytes, out += kChannels) {
                // Bitmap rows are blue, green, red (and alpha).
                out[0] = row[2];
                out[1] = row[1];
                out[2] = row[0];
                out[kAlpha] = withAlpha ? row[kAlpha] : std::uint8_t{255};
            }
        }
    }
    const TRGBAPixels scaled = ResamplePixels(pixels, Width, Height);

    auto target = std::make_unique<TBitmap>();
    target->SetPixelFormat(format);
    target->SetSize(Width, Height);
    // Each row's address is fetched anew, so nothing here relies on how rows are padded or ordered
    // in memory. sourceBytes fits the target too, as both use the same format.
    for (std::int32_t y = 0; y < Height; ++y) {
        auto* row = static_cast<std::uint8_t*>(target->ScanLine(y));
        const std::uint8_t* in = scaled.Pixels.data() + static_cast<std::size_t>(y) * Width * kChannels;
        for (std::int32_t x = 0; x < Width; ++x, row += sourceBytes, in += kChannels) {
            row[0] = in[2];
            row[1] = in[1];
            row[2] = in[0];
            if (withAlpha)
                row[kAlpha] = in[kAlpha];
        }
    }
    return target;
}

}  // namespace gif
