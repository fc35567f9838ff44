#pragma once

#include "gifkit/Export.h"

// A frame sequence turned into an animation: each source appended as a new
// frame with the extension blocks a player needs, the looping block on the
// first frame and a graphic control extension on every frame.

#include <cstdint>
#include <optional>
#include <vector>

#include "gifkit/gif/GIFImage.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

// The frames Generate reads (the main window's, and gifkit generate's by
// default); each gets the settings below as they stand.
inline constexpr std::int32_t kGenerateFrameCount = 200;

struct TAnimationFrameSettings {
    // The looping application extension's count on the first frame (0 loops
    // forever); none writes no looping block.
    std::optional<std::uint16_t> LoopCount = 0;
    // Hundredths of a second.
    std::uint16_t DelayTime = 30;
    // The transparent colour index asked for; none leaves the frame opaque.
    // An index beyond the frame's table becomes 0 with a warning.
    std::optional<std::uint8_t> TransparentIndex = 255;
};

// Appends Source (a graphic, imported as AppendFrame does) and
// answers the new frame's index. The first frame gets the looping block
// first; every frame then gets its graphic control extension.
std::int32_t AppendAnimationFrame(TGIFImage& Document, TGraphic* Source, const TAnimationFrameSettings& Settings);
// Gives Frame (imported already, in a list or not) the blocks that
// AppendAnimationFrame adds: the looping block when First, then the graphic
// control extension.
void AddAnimationBlocks(TGIFSubImage& Frame, bool First, const TAnimationFrameSettings& Settings);

// An index of Frame's table for its transparent pixels that shows no colour
// of the frame: Wanted when no shown pixel uses it, else the last entry no
// shown pixel uses, else a new entry. A full table that is all in use gives
// up its least used entry, whose pixels take the nearest remaining colour.
// Clear, empty or one byte per pixel, marks the pixels that are not shown.
std::uint8_t UnshownColorIndex(TGIFSubImage& Frame, std::uint8_t Wanted, const std::vector<std::uint8_t>& Clear);

// Which pixels of the screen show a colour once the frames so far are
// drawn, each placed at the top left and leaving the one before in place
// unless it restores to the background. A sequence of pictures with clear
// pixels asks it, frame by frame, whether the frame before must restore to
// the background so that the new picture's clear pixels are clear. Not safe
// to share across threads.
class TShownPixels {
public:
    // Whether the picture of Width x Height (Clear: empty, or one byte per
    // pixel, nonzero where clear) clears a pixel the frame before shows;
    // then, with that frame's area cleared when so, draws the picture.
    bool Next(std::int32_t Width, std::int32_t Height, const std::vector<std::uint8_t>& Clear);

private:
    void Grow(std::int32_t Width, std::int32_t Height);

    std::vector<std::uint8_t> FShown;
    std::int32_t FWidth = 0, FHeight = 0;
    std::int32_t FLastWidth = 0, FLastHeight = 0;
};

}  // namespace gif

GIFKIT_PUBLIC_END
