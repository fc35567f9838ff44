#include "gifkit/gif/AnimationWriter.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <unordered_set>
#include <utility>

#include "gifkit/gif/AnimationFrames.h"
#include "gifkit/gif/base/ScopeExit.h"

namespace gif {

namespace {

constexpr std::int32_t kBitmapBytesPerPixel = 3;

// Squared distance between two table entries.
std::int32_t Distance(const TGIFColorTriple& A, const TGIFColorTriple& B) {
    const std::int32_t red = A.Red - B.Red;
    const std::int32_t green = A.Green - B.Green;
    const std::int32_t blue = A.Blue - B.Blue;
    return red * red + green * green + blue * blue;
}

// Transparent pixels take the colour of the first opaque one, so that they
// cost the palette no entry of their own.
void PaintOverMasked(TBitmap& Picture, const std::vector<bool>& Mask) {
    const auto found = std::find(Mask.begin(), Mask.end(), false);
    std::array<std::uint8_t, kBitmapBytesPerPixel> fill{};
    const std::int32_t width = Picture.Width();
    if (found != Mask.end()) {
        const auto at = static_cast<std::int32_t>(found - Mask.begin());
        const auto* row = static_cast<const std::uint8_t*>(Picture.ScanLine(at / width));
        std::copy_n(row + static_cast<std::ptrdiff_t>(at % width) * kBitmapBytesPerPixel, kBitmapBytesPerPixel,
                    fill.begin());
    }
    for (std::int32_t y = 0; y < Picture.Height(); ++y) {
        auto* row = static_cast<std::uint8_t*>(Picture.ScanLine(y));
        for (std::int32_t x = 0; x < width; ++x)
            if (Mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)])
                std::copy(fill.begin(), fill.end(), row + static_cast<std::ptrdiff_t>(x) * kBitmapBytesPerPixel);
    }
}

// An index for the frame's transparent pixels. A full table gives up its
// least used entry, whose pixels take the nearest remaining colour.
std::uint8_t TransparentIndexFor(TGIFSubImage& Frame, const std::vector<bool>& Mask) {
    if (Frame.HasRoomForTransparent())
        return Frame.AllocateTransparentIndex();
    const TGIFColorMap& table = Frame.EffectiveColorTable();
    std::array<std::int32_t, kMaxColors> uses{};
    const std::uint8_t* pixels = Frame.PixelData();
    for (std::size_t i = 0; i < Mask.size(); ++i)
        if (!Mask[i])
            ++uses[pixels[i]];
    const auto freed = static_cast<std::uint8_t>(std::min_element(uses.begin(), uses.end()) - uses.begin());
    std::int32_t nearest = 0;
    std::int32_t best = std::numeric_limits<std::int32_t>::max();
    for (std::int32_t i = 0; i < table.EntryCount(); ++i)
        if (i != freed && Distance(table.Entry(i), table.Entry(freed)) < best) {
            best = Distance(table.Entry(i), table.Entry(freed));
            nearest = i;
        }
    std::uint8_t* writable = Frame.PixelData();
    for (std::size_t i = 0; i < Mask.size(); ++i)
        if (writable[i] == freed)
            writable[i] = static_cast<std::uint8_t>(nearest);
    return freed;
}

// Frame's area is cleared before the next frame shows. Viewers clear it to
// transparency only where the frame has a transparent index (some fill it
// with the screen's background colour otherwise): an opaque frame gets one
// that none of its pixels shows.
void RestoreToBackground(TGIFSubImage& Frame) {
    TGIFGraphicControlExtension& control = *Frame.ControlExtension();
    control.SetDisposalMethod(fdRestoreBackground);
    if (control.TransparentColorFlag())
        return;
    const std::uint8_t index = UnshownColorIndex(Frame, 0, {});
    control.SetTransparentColorFlag(true);
    control.SetTransparentColorIndex(index);
    Frame.ReleaseFrameBitmap();
    Frame.ReleaseMask();
}

// Whether a 24-bit picture has at most Limit colours; the count stops as soon
// as it passes Limit.
bool HasAtMostColors(TBitmap& Picture, std::size_t Limit) {
    std::unordered_set<std::uint32_t> seen;
    for (std::int32_t y = 0; y < Picture.Height(); ++y) {
        const auto* row = static_cast<const std::uint8_t*>(Picture.ScanLine(y));
        for (std::int32_t x = 0; x < Picture.Width(); ++x, row += kBitmapBytesPerPixel) {
            seen.insert(row[0] | (std::uint32_t{row[1]} << 8) | (std::uint32_t{row[2]} << 16));
            if (seen.size() > Limit)
                return false;
        }
    }
    return true;
}

}  // namespace

TAnimationOptions TAnimationOptions::DocumentDefaults() {
    const TAnimationFrameSettings window;
    TAnimationOptions options;
    options.DelayTime = window.DelayTime;
    options.LoopCount = window.LoopCount;
    options.ReductionMethod = DefaultReductionMethod;
    options.ReductionBits = DefaultReductionBits;
    options.DitherKind = DefaultDitherKind;
    options.ExactColors = false;
    return options;
}

TAnimationWriter::TAnimationWriter(const TAnimationOptions& Options)
    : TAnimationWriter(std::make_unique<TGIFImage>(), Options) {}

TAnimationWriter::TAnimationWriter(std::unique_ptr<TGIFImage> Document, const TAnimationOptions& Options)
    : FOptions(Options), FDocument(std::move(Document)) {
    if (!FDocument)
        FDocument = std::make_unique<TGIFImage>();
}

std::int32_t TAnimationWriter::AddFrame(TBitmap& Bitmap, std::optional<std::uint16_t> DelayTime) {
    // A copy: the caller's bitmap keeps its pixels, and its own transparency
    // settings do not reach the frame.
    // An empty frame would end every pass of the animation where it stands.
    if (Bitmap.Empty())
        RaiseGIFError(errors::SEmptyImage);
    TBitmap picture;
    picture.Assign(&Bitmap);
    picture.SetTransparent(false);
    const platform::TPixelFormat format = picture.PixelFormat();
    if (format != platform::pf1bit && format != platform::pf4bit && format != platform::pf8bit)
        picture.SetPixelFormat(platform::pf24bit);
    std::vector<bool> mask;
    if (FOptions.TransparentColor) {
        picture.SetPixelFormat(platform::pf24bit);
        const TGIFColorTriple key = TGIFColorMap::SplitColor(ColorToRGB(*FOptions.TransparentColor));
        mask.reserve(static_cast<std::size_t>(picture.Width()) * static_cast<std::size_t>(picture.Height()));
        for (std::int32_t y = 0; y < picture.Height(); ++y) {
            const auto* row = static_cast<const std::uint8_t*>(picture.ScanLine(y));
            for (std::int32_t x = 0; x < picture.Width(); ++x, row += kBitmapBytesPerPixel)
                mask.push_back(row[0] == key.Blue && row[1] == key.Green && row[2] == key.Red);
        }
    }
    return Append(picture, mask, DelayTime);
}

std::int32_t TAnimationWriter::AddBitmapFile(const std::string& FileName, std::optional<std::uint16_t> DelayTime) {
    TBitmap bitmap;
    bitmap.LoadFromFile(FileName);
    return AddFrame(bitmap, DelayTime);
}

std::int32_t TAnimationWriter::AddPixels(const TPixelView& Pixels, std::optional<std::uint16_t> DelayTime) {
    std::unique_ptr<TBitmap> picture = BitmapOfPixels(Pixels);
    if (!FOptions.AlphaTransparency)
        return AddFrame(*picture, DelayTime);
    // The alpha is gone from the bitmap: the mask is read from the buffer,
    // and a key colour adds its own pixels to it.
    std::vector<bool> mask;
    mask.reserve(static_cast<std::size_t>(Pixels.Width) * static_cast<std::size_t>(Pixels.Height));
    const TGIFColorTriple key =
        TGIFColorMap::SplitColor(ColorToRGB(FOptions.TransparentColor.value_or(static_cast<TColor>(0))));
    for (std::int32_t y = 0; y < Pixels.Height; ++y) {
        const std::uint8_t* in = Pixels.Data + static_cast<std::ptrdiff_t>(y) * Pixels.Stride;
        const auto* row = static_cast<const std::uint8_t*>(picture->ScanLine(y));
        for (std::int32_t x = 0; x < Pixels.Width; ++x, in += kBytesPerPixel, row += kBitmapBytesPerPixel) {
            const bool keyed =
                FOptions.TransparentColor && row[0] == key.Blue && row[1] == key.Green && row[2] == key.Red;
            mask.push_back(in[3] < kOpaqueAlphaThreshold || keyed);
        }
    }
    return Append(*picture, mask, DelayTime);
}

std::int32_t TAnimationWriter::Append(TBitmap& Picture, const std::vector<bool>& Mask,
                                      std::optional<std::uint16_t> DelayTime) {
    const bool transparent = std::find(Mask.begin(), Mask.end(), true) != Mask.end();
    if (transparent)
        PaintOverMasked(Picture, Mask);

    // The options' reduction for this import only: a document handed over
    // keeps its own settings.
    TGIFImage& document = *FDocument;
    const TReductionMethod method = document.ReductionMethod();
    const std::int32_t bits = document.ReductionBits();
    const TDitherKind dither = document.DitherKind();
    const TScopeExit restore([&] {
        document.SetReductionMethod(method);
        document.SetReductionBits(bits);
        document.SetDitherKind(dither);
    });
    // A picture of few colours keeps them exactly: each is indexed as it is.
    const bool few = Picture.PixelFormat() == platform::pf24bit && FOptions.ExactColors &&
                     HasAtMostColors(Picture, static_cast<std::size_t>(kMaxColors));
    document.SetReductionMethod(few ? rdNone : FOptions.ReductionMethod);
    document.SetReductionBits(FOptions.ReductionBits);
    document.SetDitherKind(FOptions.DitherKind);

    TAnimationFrameSettings settings;
    settings.LoopCount = FOptions.LoopCount;
    settings.DelayTime = DelayTime.value_or(FOptions.DelayTime);
    settings.TransparentIndex = std::nullopt;
    const std::int32_t index = AppendAnimationFrame(document, &Picture, settings);
    TGIFSubImage& frame = *document.Frames().FrameAt(index);
    TGIFGraphicControlExtension& control = *frame.ControlExtension();
    control.SetDisposalMethod(FOptions.Disposal);
    const std::vector<std::uint8_t> clear(Mask.begin(), Mask.end());
    if (FOptions.Disposal == fdUnspecified && FShown.Next(Picture.Width(), Picture.Height(), clear) && index > 0)
        RestoreToBackground(*document.Frames().FrameAt(index - 1));
    document.ReleaseCachedBitmap();
    if (transparent) {
        const std::uint8_t chosen = TransparentIndexFor(frame, Mask);
        std::uint8_t* pixels = frame.PixelData();
        for (std::size_t i = 0; i < Mask.size(); ++i)
            if (Mask[i])
                pixels[i] = chosen;
        control.SetTransparentColorFlag(true);
        control.SetTransparentColorIndex(chosen);
        // The import rendered the frame before its pixels changed.
        frame.ReleaseFrameBitmap();
        frame.ReleaseMask();
        document.ReleaseCachedBitmap();
    }
    return index;
}

void TAnimationWriter::RefuseNoFrames() const {
    if (FrameCount() == 0)
        RaiseGIFError(errors::SNoFramesToSave);
}

void TAnimationWriter::SaveToFile(const std::string& FileName) {
    platform::NamingFile(FileName, [&] {
        RefuseNoFrames();
        FDocument->SaveToFile(FileName);
    });
}

void TAnimationWriter::SaveToStream(TStream& Stream) {
    RefuseNoFrames();
    FDocument->SaveToStream(Stream);
}

std::vector<std::uint8_t> TAnimationWriter::SaveToMemory() {
    RefuseNoFrames();
    TMemoryStream stream;
    FDocument->SaveToStream(stream);
    const auto* bytes = static_cast<const std::uint8_t*>(stream.Memory());
    return {bytes, bytes + stream.Size()};
}

}  // namespace gif
