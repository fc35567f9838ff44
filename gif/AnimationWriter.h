#pragma once

#include "gifkit/Export.h"

// Building an animation from pictures: each one appended as a frame with
// its delay, the looping block on the first frame, and transparency only
// when asked for. Unlike the main window's settings (gif/AnimationFrames.h)
// nothing here comes from the process-wide defaults unless the options say
// so (TAnimationOptions::DocumentDefaults).
//
//     gif::TAnimationWriter gif;                       // 10 hundredths a frame, loops forever
//     gif.AddPixels({rgba, width, height, width * 4}); // RGBA, rows top down
//     gif.AddBitmapFile("next.bmp", 50);               // this one shows for half a second
//     gif.SaveToFile("out.gif");

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gifkit/gif/AnimationFrames.h"
#include "gifkit/gif/AnimationPixels.h"
#include "gifkit/gif/GIFImage.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

struct TAnimationOptions {
    // Hundredths of a second each frame shows, unless AddFrame is given
    // another. 10 is what viewers show for a frame without a delay.
    std::uint16_t DelayTime = 10;
    // The looping block's count: 0 loops forever; none writes no looping
    // block, and the animation plays once.
    std::optional<std::uint16_t> LoopCount = 0;
    // Pixels of exactly this colour become transparent.
    std::optional<TColor> TransparentColor;
    // Pixels of a caller's buffer whose alpha is below 128 become
    // transparent (a bitmap has no alpha here).
    bool AlphaTransparency = false;
    // What a viewer does with the frame before showing the next: with
    // transparency, fdRestoreBackground shows each frame on its own and
    // fdKeep lets the frame before show through. fdUnspecified shows each
    // picture as it is: a frame restores to the background where the next
    // picture clears a pixel that shows, and otherwise stays.
    TFrameDisposal Disposal = fdUnspecified;
    // A picture of at most 256 colours keeps them exactly, each indexed as
    // it is; a paletted bitmap keeps its colours in any case.
    bool ExactColors = true;
    // How any other picture becomes a palette: an octree palette of its own
    // colours, nearest colour, no dithering.
    TReductionMethod ReductionMethod = rdQuantize;
    std::int32_t ReductionBits = 8;
    TDitherKind DitherKind = dkNearest;

    // The settings the main window appends with (gif/AnimationFrames.h,
    // gif/GIFImage.h): the process-wide reduction defaults for every
    // picture, 30 hundredths, loop forever; but opaque frames (the window's
    // transparent index 255 is not taken).
    static TAnimationOptions DocumentDefaults();
};

class TAnimationWriter {
public:
    // A new, empty animation.
    explicit TAnimationWriter(const TAnimationOptions& Options = {});
    // Appends to a document already loaded (TAnimationReader::TakeDocument);
    // its looping block, if any, stays as it is.
    TAnimationWriter(std::unique_ptr<TGIFImage> Document, const TAnimationOptions& Options = {});

    // Each appends one frame at the top-left corner, the logical screen
    // growing to hold it, and answers its index among the document's
    // frames. DelayTime overrides the options' for this frame. A picture
    // without pixels, a file that cannot be read or is no bitmap, raise the
    // platform's exceptions (EFOpenError, EInvalidGraphic); a bad buffer
    // raises GIFException.
    std::int32_t AddFrame(TBitmap& Bitmap, std::optional<std::uint16_t> DelayTime = std::nullopt);
    std::int32_t AddBitmapFile(const std::string& FileName, std::optional<std::uint16_t> DelayTime = std::nullopt);
    std::int32_t AddPixels(const TPixelView& Pixels, std::optional<std::uint16_t> DelayTime = std::nullopt);

    std::int32_t FrameCount() const { return FDocument->Frames().ItemCount(); }
    const TAnimationOptions& Options() const { return FOptions; }

    // Writes safely: a failure leaves what the path named as it was. An
    // animation without frames is refused (GIFException
    // errors::SNoFramesToSave) before anything is written: a GIF's
    // document is saved only with a frame.
    void SaveToFile(const std::string& FileName);
    void SaveToStream(TStream& Stream);
    std::vector<std::uint8_t> SaveToMemory();

    TGIFImage& Document() { return *FDocument; }

private:
    void RefuseNoFrames() const;
    // Mask marks the transparent pixels (row by row), empty when none.
    std::int32_t Append(TBitmap& Picture, const std::vector<bool>& Mask, std::optional<std::uint16_t> DelayTime);

    TAnimationOptions FOptions;
    std::unique_ptr<TGIFImage> FDocument;
    // What the frames added so far leave shown (fdUnspecified).
    TShownPixels FShown;
};

}  // namespace gif

GIFKIT_PUBLIC_END
