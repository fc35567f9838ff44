#pragma once

#include "gifkit/Export.h"

// The picture a viewer shows after each frame, made straight from the
// document: each frame's indices through its colour table into four bytes
// per pixel, its transparent index left out, its disposal applied before the
// next frame. No painter, no clock, no bitmap.
//
//     gif::TFrameCompositor compositor(reader.Document());
//     const gif::TPixelBuffer& picture = compositor.Compose(7);
//
// Thread safety: a compositor holds only its own picture and touches no
// process-wide state, so each thread may compose with its own compositor.
// One compositor is not to be shared between threads without a lock, and the
// document must not change while a compositor reads it. Two compositors may
// read one loaded document at once: they only read its frames.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "gifkit/gif/AnimationPixels.h"
#include "gifkit/gif/GIFColorMap.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

class TGIFImage;
class TGIFSubImage;

class TFrameCompositor {
public:
    // The frames are the document's frames that hold an image, as
    // TAnimationReader::Frame counts them. The picture is the logical
    // screen's size; one over the document's pixel limit raises
    // GIFException here, before anything is allocated.
    explicit TFrameCompositor(const TGIFImage& Document, TPixelOrder Order = TPixelOrder::RGBA);

    std::int32_t Width() const { return FPicture.Width; }
    std::int32_t Height() const { return FPicture.Height; }
    std::int32_t FrameCount() const { return static_cast<std::int32_t>(FFrames.size()); }
    // The frames one pass of the animation shows: those before the first
    // empty frame, which ends every pass of a painter.
    std::int32_t PassLength() const { return FPassLength; }

    // What no frame has covered yet, and what a frame that restores to the
    // background leaves: clear (0, 0, 0, 0) when none is given, as browsers
    // show it; else that colour, opaque. Changing it starts over.
    void SetBackground(std::optional<TGIFColorTriple> Color);
    // Off, transparent indices are painted in their table's colour, as if
    // the frames had no transparency. On by default; changing it starts over.
    void SetTransparency(bool Honour);

    // The picture after frame Index (0 .. FrameCount() - 1, else
    // GIFException), valid until the next call. Composes forward from the
    // frame composed last; only an earlier frame starts again from the first.
    const TPixelBuffer& Compose(std::int32_t Index);

    // How many frames have been drawn since construction: what random
    // access costs.
    std::int64_t FramesDrawn() const { return FFramesDrawn; }

    // The background a painter restores to: the document's override, else
    // the logical screen's background entry when there is a global table,
    // else white.
    static TGIFColorTriple DocumentBackground(const TGIFImage& Document);

private:
    // A frame's rectangle clipped to the picture.
    struct TArea {
        std::int32_t Left = 0;
        std::int32_t Top = 0;
        std::int32_t Right = 0;
        std::int32_t Bottom = 0;
        bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    };

    void StartOver();
    void Draw(std::int32_t Index);
    void Dispose(std::int32_t Index);
    TArea AreaOf(const TGIFSubImage& Frame) const;
    void FillArea(const TArea& Area, std::uint32_t Pixel);
    std::uint32_t PixelOf(TGIFColorTriple Color, std::uint8_t Alpha) const;

    std::vector<const TGIFSubImage*> FFrames;
    TPixelBuffer FPicture;
    std::optional<TGIFColorTriple> FBackground;
    bool FTransparency = true;
    // The frame the picture shows, -1 before the first.
    std::int32_t FComposed = -1;
    // What the shown frame covered, kept when it restores to previous.
    std::vector<std::uint8_t> FSaved;
    // Each index's pixel for the table and transparent index last used.
    std::array<std::uint32_t, static_cast<std::size_t>(kMaxColors)> FLookup{};
    std::uint8_t FLookupTransparent = 0;
    bool FLookupHasTransparent = false;
    const TGIFColorMap* FLookupTable = nullptr;
    std::int64_t FFramesDrawn = 0;
    std::int32_t FPassLength = -1;
};

}  // namespace gif

GIFKIT_PUBLIC_END
