/*
 * Gives imported frames the blocks an animation needs, and helps a caller handle clear pixels.
 * Appending a frame imports the source first and then adds its blocks, so the looping block goes
 * only to the frame at index 0. The other two parts are independent of that path: one finds a
 * palette index that can stand for transparency, changing the frame's table or pixels only if no
 * entry is free. The other keeps a map of shown pixels across calls, so its pictures must be
 * passed in playing order.
 */
#include "gifkit/gif/AnimationFrames.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <memory>
#include <utility>

#include "gifkit/gif/GIFExtensions.h"
#include "gifkit/gif/GIFSubImage.h"

namespace gif {

std::int32_t AppendAnimationFrame(TGIFImage& Document, TGraphic* Source, const TAnimationFrameSettings& Settings) {
    const std::int32_t index = Document.AppendFrame(Source);
    AddAnimationBlocks(*Document.Frames().FrameAt(index), index == 0, Settings);
    return index;
}

void AddAnimationBlocks(TGIFSubImage& Frame, bool First, const TAnimationFrameSettings& Settings) {
    if (First && Settings.LoopCount) {
        auto loop = std::make_unique<TGIFAppExtNSLoop>(&Frame);
        loop->SetLoopCount(*Settings.LoopCount);
        Frame.FrameExtensions().Append(std::move(loop));
    }
    // The reference is taken while the pointer still owns the block, because the pointer is null
    // after the move. The block itself stays where it is on the heap, so the reference remains
    // good for the setters below.
    auto owned = std::make_unique<TGIFGraphicControlExtension>(&Frame);
    TGIFGraphicControlExtension& control = *owned;
    // The extension joins the frame before its fields are set: the index
    // is checked against the frame's own table.
    Frame.FrameExtensions().Append(std::move(owned));
    control.SetDelayTime(Settings.DelayTime);
    if (Settings.TransparentIndex) {
        control.SetTransparentColorFlag(true);
        control.SetTransparentColorIndex(*Settings.TransparentIndex);
    }
}

std::uint8_t UnshownColorIndex(TGIFSubImage& Frame, std::uint8_t Wanted, const std::vector<std::uint8_t>& Clear) {
    // Counts how many shown pixels use each index, then tries the cheapest answer first. A frame
    // without pixels or table has nothing to clash with, so Wanted comes back unchanged.
    const TGIFColorMap& table = Frame.EffectiveColorTable();
    const std::int32_t count = table.EntryCount();
    if (count == 0 || Frame.IsEmpty())
        return Wanted;
    const auto pixels = static_cast<std::size_t>(Frame.ImageWidth()) * static_cast<std::size_t>(Frame.ImageHeight());
    const bool masked = Clear.size() == pixels;
    std::array<std::size_t, kMaxColors> uses{};
    const std::uint8_t* data = Frame.PixelData();
    for (std::size_t i = 0; i < pixels; ++i)
        if (!masked || Clear[i] == 0)
            ++uses[data[i]];
    if (Wanted < count && uses[Wanted] == 0)
        return Wanted;
    for (std::int32_t i = count - 1; i >= 0; --i)
        if (uses[static_cast<std::size_t>(i)] == 0)
            return static_cast<std::uint8_t>(i);
    if (Frame.HasRoomForTransparent())
        return Frame.AllocateTransparentIndex();
    // Ties go to the lowest index: with uses of 5, 2 and 2, entry 1 is given up.
    std::size_t freed = 0;
    for (std::size_t i = 1; i < static_cast<std::size_t>(count); ++i)
        if (uses[i] < uses[freed])
            freed = i;
    const TGIFColorTriple lost = table.Entry(static_cast<std::int32_t>(freed));
    std::int32_t nearest = 0;
    std::int32_t best = std::numeric_limits<std::int32_t>::max();
    for (std::int32_t i = 0; i < count; ++i) {
        const TGIFColorTriple& c = table.Entry(i);
        const std::int32_t red = c.Red - lost.Red, green = c.Green - lost.Green, blue = c.Blue - lost.Blue;
        // Squared distance in RGB, at most 3 * 255 * 255 = 195075, so 32 bits are enough.
        const std::int32_t distance = red * red + green * green + blue * blue;
        if (static_cast<std::size_t>(i) != freed && distance < best) {
            best = distance;
            nearest = i;
        }
    }
    std::uint8_t* writable = Frame.PixelData();
    // Clear pixels holding the freed index are moved too, so a caller must write the returned
    // index into its clear pixels after this call, not before.
    for (std::size_t i = 0; i < pixels; ++i)
        if (writable[i] == freed)
            writable[i] = static_cast<std::uint8_t>(nearest);
    return static_cast<std::uint8_t>(freed);
}

namespace {

// Row-major position, widened before multiplying. With X 0 and Y the height it gives the pixel
// count, as used for the mask test and for allocation.
std::size_t Offset(std::int32_t X, std::int32_t Y, std::int32_t Width) {
    return static_cast<std::size_t>(Y) * static_cast<std::size_t>(Width) + static_cast<std::size_t>(X);
}

}  // namespace

// After an opaque 2 x 1 picture, a second one with Clear {0, 1} uncovers pixel 1: the answer is
// true, both old pixels are wiped and only pixel 0 is marked again. The first call answers false,
// as there is no earlier area.
bool TShownPixels::Next(std::int32_t Width, std::int32_t Height, const std::vector<std::uint8_t>& Clear) {
    const bool masked = Clear.size() == Offset(0, Height, Width);
    bool restore = false;
    // Only the overlap with the frame before is tested, which also keeps the reads inside the map,
    // not yet grown here.
    if (masked)
        for (std::int32_t y = 0; y < std::min(Height, FLastHeight) && !restore; ++y)
            for (std::int32_t x = 0; x < std::min(Width, FLastWidth) && !restore; ++x)
                restore = Clear[Offset(x, y, Width)] != 0 && FShown[Offset(x, y, FWidth)] != 0;
    // Restoring wipes the whole area of the frame before, not just the pixels that are now clear.
    if (restore)
        for (std::int32_t y = 0; y < FLastHeight; ++y)
            std::fill_n(FShown.begin() + static_cast<std::ptrdiff_t>(Offset(0, y, FWidth)), FLastWidth, 0);
    Grow(Width, Height);
    for (std::int32_t y = 0; y < Height; ++y)
        for (std::int32_t x = 0; x < Width; ++x)
            if (!masked || Clear[Offset(x, y, Width)] == 0)
                FShown[Offset(x, y, FWidth)] = 1;
    FLastWidth = Width;
    FLastHeight = Height;
    return restore;
}

// The map never shrinks: a 4 x 2 map asked for 3 x 5 becomes 4 x 5. Rows are copied one by one
// because a new width moves every row's start, and added cells begin as not shown.
void TShownPixels::Grow(std::int32_t Width, std::int32_t Height) {
    if (Width <= FWidth && Height <= FHeight)
        return;
    const std::int32_t width = std::max(Width, FWidth);
    const std::int32_t height = std::max(Height, FHeight);
    std::vector<std::uint8_t> grown(Offset(0, height, width));
    for (std::int32_t y = 0; y < FHeight; ++y)
        std::copy_n(FShown.begin() + static_cast<std::ptrdiff_t>(Offset(0, y, FWidth)), FWidth,
                    grown.begin() + static_cast<std::ptrdiff_t>(Offset(0, y, width)));
    FShown = std::move(grown);
    FWidth = width;
    FHeight = height;
}

}  // namespace gif
