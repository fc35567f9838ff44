#pragma once

#include "gifkit/Export.h"

// Reading a GIF without knowing the document model: load it, walk its
// frames (size, place, delay, disposal, palette-index pixels and colours)
// and get the picture a viewer shows after each frame as four bytes per
// pixel. The document underneath is TGIFImage, at hand for anything more.
//
//     gif::TAnimationReader gif = gif::TAnimationReader::LoadFromFile("in.gif");
//     for (std::int32_t i = 0; i < gif.FrameCount(); ++i)
//         std::printf("%d: %.2f s\n", i, gif.Frame(i).DelaySeconds());
//     gif.ComposeFrames([](const gif::TComposedFrame& Frame) { /* Frame.Picture */ });

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gifkit/gif/AnimationPixels.h"
#include "gifkit/gif/FrameCompositor.h"
#include "gifkit/gif/GIFImage.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

// One frame as the file stores it.
struct TAnimationFrame {
    // Where the frame lies on the logical screen.
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    // As stored, in hundredths of a second. 0 means none given: viewers
    // show such a frame for a moment of their own (this library's painter,
    // and most browsers, for 10 hundredths).
    std::uint16_t DelayTime = 0;
    TFrameDisposal Disposal = fdUnspecified;
    std::optional<std::uint8_t> TransparentIndex;
    bool Interlaced = false;
    // Width * Height colour indices, rows top down (interlaced rows already
    // in place), and the table they index (the frame's own, else the
    // global one). Both point into the reader's document.
    std::span<const std::uint8_t> Indices;
    std::span<const TGIFColorTriple> Colors;

    double DelaySeconds() const { return DelayTime / 100.0; }
};

// The picture after a frame: the whole logical screen. What no frame has
// covered, what a frame restoring to the background leaves and what shows
// through transparent pixels there is clear (alpha 0), as browsers show it;
// every other pixel is a table colour, alpha 255. TFrameCompositor makes
// them (and, asked, with the background colour instead of clear).
struct TComposedFrame {
    // The frame just shown, as Frame() counts.
    std::int32_t FrameIndex = 0;
    TPixelBuffer Picture;
};

class TAnimationReader {
public:
    // Missing or unreadable files raise the platform's EFOpenError or
    // EReadError; data that is no GIF raises GIFException.
    static TAnimationReader LoadFromFile(const std::string& FileName);
    static TAnimationReader LoadFromMemory(const void* Data, std::size_t Size);
    // Takes over a document already loaded or built.
    explicit TAnimationReader(std::unique_ptr<TGIFImage> Document);

    // The logical screen.
    std::int32_t Width() const { return FDocument->Width(); }
    std::int32_t Height() const { return FDocument->Height(); }
    // The frames that hold an image (blocks after the last image, such as a
    // trailing comment, are no frame).
    std::int32_t FrameCount() const { return static_cast<std::int32_t>(FFrames.size()); }
    // Raises GIFException for an index outside 0 .. FrameCount() - 1.
    TAnimationFrame Frame(std::int32_t Index) const;
    // The looping block's count (0 loops forever); none when the file has
    // no looping block and plays once.
    std::optional<std::uint16_t> LoopCount() const;
    // What the load reported without failing, in order.
    const std::vector<std::string>& Warnings() const { return FWarnings; }

    // Plays the animation once and calls OnFrame with the picture after each
    // frame. The pass ends early at a frame that cannot be shown, so there
    // may be fewer calls than frames; answers the number of calls.
    std::int32_t ComposeFrames(const std::function<void(const TComposedFrame&)>& OnFrame,
                               TPixelOrder Order = TPixelOrder::RGBA);
    // The same pictures, all kept: Width * Height * 4 bytes each.
    std::vector<TComposedFrame> ComposeAllFrames(TPixelOrder Order = TPixelOrder::RGBA);
    // The picture after any frame, in any order, one picture in memory:
    // compositor.Compose(Index) counts frames as Frame() does. Each thread
    // may hold its own.
    TFrameCompositor Compositor(TPixelOrder Order = TPixelOrder::RGBA) const;

    TGIFImage& Document() { return *FDocument; }
    const TGIFImage& Document() const { return *FDocument; }
    // Hands the document over (to a TAnimationWriter, to append frames);
    // the reader is left with an empty document.
    std::unique_ptr<TGIFImage> TakeDocument();

private:
    TAnimationReader() = default;
    void Load(TStream& Stream);
    void IndexFrames();

    std::unique_ptr<TGIFImage> FDocument;
    // The document's frames that hold an image.
    std::vector<TGIFSubImage*> FFrames;
    std::vector<std::string> FWarnings;
};

}  // namespace gif

GIFKIT_PUBLIC_END
