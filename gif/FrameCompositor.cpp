/*
 * Builds the full picture an animation shows at a given frame by replaying the frames before it
 * onto one pixel buffer. Compose drives the work: it clears the buffer when it must, then
 * alternates between undoing the last frame as its disposal method asks and drawing the next one.
 * FComposed holds the index of the frame now in the buffer, or -1 for none, so forward steps reuse
 * earlier work. The setters put it back to -1, because pixels already drawn depend on the
 * background and transparency settings.
 */
#include "gifkit/gif/FrameCompositor.h"

#include <algorithm>
#include <cstring>

#include "gifkit/gif/GIFImage.h"
#include "gifkit/gif/base/GIFErrors.h"
#include "gifkit/gif/base/GIFException.h"
#include "gifkit/gif/render/GIFPainter.h"

namespace gif {

namespace {

constexpr std::uint8_t kOpaque = 0xFF;
// A lookup entry of all zero bytes is the transparent index: every colour of
// a table is opaque, so no colour is all zero.
constexpr std::uint32_t kSkip = 0;

// Widening before the multiplication keeps the row product from overflowing 32 bits on large
// pictures.
std::size_t PictureOffset(const TPixelBuffer& Picture, std::int32_t X, std::int32_t Y) {
    return (static_cast<std::size_t>(Y) * static_cast<std::size_t>(Picture.Width) + static_cast<std::size_t>(X)) *
           kBytesPerPixel;
}

}  // namespace

// Empty frames are left out, so an index here can differ from the one in the document. FPassLength
// is the number of frames kept before the first empty one: for A, B, empty, C it is 2, while three
// frames are kept. With no empty frame it equals the full count.
TFrameCompositor::TFrameCompositor(const TGIFImage& Document, TPixelOrder Order) {
    const TGIFImageList& frames = Document.Frames();
    for (std::int32_t i = 0; i < frames.ItemCount(); ++i) {
        if (const TGIFSubImage* frame = frames.FrameAt(i); !frame->IsEmpty())
            FFrames.push_back(frame);
        else if (FPassLength < 0)
            FPassLength = FrameCount();
    }
    if (FPassLength < 0)
        FPassLength = FrameCount();
    Document.RequirePictureSize(Document.Width(), Document.Height());
    FPicture.Width = Document.Width();
    FPicture.Height = Document.Height();
    FPicture.Order = Order;
    // The offset of the row just past the last is the buffer's total size: a 10 by 4 picture gives
    // (4 * 10 + 0) * 4 = 160 bytes.
    FPicture.Pixels.resize(PictureOffset(FPicture, 0, FPicture.Height));
}

TGIFColorTriple TFrameCompositor::DocumentBackground(const TGIFImage& Document) {
    const platform::COLORREF rgb = platform::ColorToRGB(PainterBackgroundColor(Document));
    return {platform::GetRValue(rgb), platform::GetGValue(rgb), platform::GetBValue(rgb)};
}

void TFrameCompositor::SetBackground(std::optional<TGIFColorTriple> Color) {
    FBackground = Color;
    FComposed = -1;
}

// Clearing FLookupTable forces the next Draw to rebuild the lookup, since no table has a null
// address.
void TFrameCompositor::SetTransparency(bool Honour) {
    FTransparency = Honour;
    FLookupTable = nullptr;
    FComposed = -1;
}

// The bytes are laid out in memory order and copied into the integer, so writing it back with
// memcpy gives the same channel order on any endianness.
std::uint32_t TFrameCompositor::PixelOf(TGIFColorTriple Color, std::uint8_t Alpha) const {
    const bool rgba = FPicture.Order == TPixelOrder::RGBA;
    const std::uint8_t bytes[kBytesPerPixel] = {rgba ? Color.Red : Color.Blue, Color.Green,
                                                rgba ? Color.Blue : Color.Red, Alpha};
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, bytes, sizeof pixel);
    return pixel;
}

// Clips the frame to the picture's right and bottom edges. On a picture 100 wide, a frame at left
// 95 with width 10 covers columns 95 to 99; one at left 120 gets 100 for both sides and so covers
// nothing.
TFrameCompositor::TArea TFrameCompositor::AreaOf(const TGIFSubImage& Frame) const {
    return {std::min<std::int32_t>(Frame.ImageLeft(), FPicture.Width),
            std::min<std::int32_t>(Frame.ImageTop(), FPicture.Height),
            std::min<std::int32_t>(Frame.ImageLeft() + Frame.ImageWidth(), FPicture.Width),
            std::min<std::int32_t>(Frame.ImageTop() + Frame.ImageHeight(), FPicture.Height)};
}

void TFrameCompositor::FillArea(const TArea& Area, std::uint32_t Pixel) {
    for (std::int32_t y = Area.Top; y < Area.Bottom; ++y) {
        std::uint8_t* out = FPicture.Pixels.data() + PictureOffset(FPicture, Area.Left, y);
        for (std::int32_t x = Area.Left; x < Area.Right; ++x, out += kBytesPerPixel)
            std::memcpy(out, &Pixel, sizeof Pixel);
    }
}

void TFrameCompositor::StartOver() {
    FillArea({0, 0, FPicture.Width, FPicture.Height}, FBackground ? PixelOf(*FBackground, kOpaque) : kSkip);
    FComposed = -1;
}

// Expects the buffer to hold the previous frame already disposed of.
void TFrameCompositor::Draw(std::int32_t Index) {
    const TGIFSubImage& frame = *FFrames[static_cast<std::size_t>(Index)];
    ++FFramesDrawn;
    const TArea area = AreaOf(frame);
    if (area.IsEmpty())
        return;
    const TGIFGraphicControlExtension* control = frame.ControlExtension();
    const std::size_t rowBytes = static_cast<std::size_t>(area.Right - area.Left) * kBytesPerPixel;
    // The covered pixels must be saved before painting, as Dispose copies them back. One buffer is
    // enough, because Compose disposes of a frame before it draws the next.
    if (control && control->DisposalMethod() == fdRestorePrevious) {
        FSaved.resize(rowBytes * static_cast<std::size_t>(area.Bottom - area.Top));
        for (std::int32_t y = area.Top; y < area.Bottom; ++y)
            std::memcpy(FSaved.data() + rowBytes * static_cast<std::size_t>(y - area.Top),
                        FPicture.Pixels.data() + PictureOffset(FPicture, area.Left, y), rowBytes);
    }

    // Frames of one animation mostly share a table: the lookup is rebuilt
    // only when the table or the transparent index changes.
    const TGIFColorMap& table = frame.EffectiveColorTable();
    const bool hasTransparent = FTransparency && control && control->TransparentColorFlag();
    const std::uint8_t transparent = hasTransparent ? control->TransparentColorIndex() : 0;
    if (FLookupTable != &table || FLookupHasTransparent != hasTransparent || FLookupTransparent != transparent) {
        // An index past the table's end shows black.
        const std::int32_t count = std::min(table.EntryCount(), kMaxColors);
        for (std::int32_t i = 0; i < kMaxColors; ++i)
            FLookup[static_cast<std::size_t>(i)] = PixelOf(i < count ? table.Entry(i) : TGIFColorTriple{}, kOpaque);
        // Must follow the fill, so that it overrides the colour the table gives this index.
        if (hasTransparent)
            FLookup[transparent] = kSkip;
        FLookupTable = &table;
        FLookupHasTransparent = hasTransparent;
        FLookupTransparent = transparent;
    }

    const std::uint8_t* pixels = frame.PixelData();
    const std::int32_t width = frame.ImageWidth();
    for (std::int32_t y = area.Top; y < area.Bottom; ++y) {
        // Rows advance by the frame's full width, not the clipped one, so pixels cut off at the
        // right edge are skipped.
        const std::uint8_t* in =
            pixels + static_cast<std::ptrdiff_t>(y - frame.ImageTop()) * width + (area.Left - frame.ImageLeft());
        std::uint8_t* out = FPicture.Pixels.data() + PictureOffset(FPicture, area.Left, y);
        for (std::int32_t x = area.Left; x < area.Right; ++x, ++in, out += kBytesPerPixel) {
            const std::uint32_t pixel = FLookup[*in];
            if (pixel != kSkip)
                std::memcpy(out, &pixel, sizeof pixel);
        }
    }
}

// Relies on FSaved still holding what Draw stored for this same frame, with the same clipped area
// and row size.
void TFrameCompositor::Dispose(std::int32_t Index) {
    const TGIFSubImage& frame = *FFrames[static_cast<std::size_t>(Index)];
    const TGIFGraphicControlExtension* control = frame.ControlExtension();
    if (!control)
        return;
    const TArea area = AreaOf(frame);
    if (area.IsEmpty())
        return;
    if (control->DisposalMethod() == fdRestoreBackground) {
        FillArea(area, FBackground ? PixelOf(*FBackground, kOpaque) : kSkip);
    } else if (control->DisposalMethod() == fdRestorePrevious) {
        const std::size_t rowBytes = static_cast<std::size_t>(area.Right - area.Left) * kBytesPerPixel;
        for (std::int32_t y = area.Top; y < area.Bottom; ++y)
            std::memcpy(FPicture.Pixels.data() + PictureOffset(FPicture, area.Left, y),
                        FSaved.data() + rowBytes * static_cast<std::size_t>(y - area.Top), rowBytes);
    }
}

// The result refers to the compositor's own buffer, which later calls overwrite. Going from frame
// 2 to 4 disposes 2, draws 3, disposes 3 and draws 4; asking for 4 again draws nothing.
const TPixelBuffer& TFrameCompositor::Compose(std::int32_t Index) {
    if (Index < 0 || Index >= FrameCount())
        RaiseGIFError(errors::SFrameIndexOutOfRange);
    // Disposal can't be run backwards, so an earlier index means replaying from frame 0.
    if (FComposed < 0 || Index < FComposed)
        StartOver();
    while (FComposed < Index) {
        if (FComposed >= 0)
            Dispose(FComposed);
        ++FComposed;
        Draw(FComposed);
    }
    return FPicture;
}

}  // namespace gif
