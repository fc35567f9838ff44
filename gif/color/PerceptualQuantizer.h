#pragma once

#include "gifkit/Export.h"

// The perceptual quantiser (rdPerceptual): a palette for true-colour frames
// made by a variance-minimising split of a colour histogram (Wu's method),
// refined by k-means passes, both in a weighted RGB space; pixels are mapped
// with a damped Floyd-Steinberg diffusion. A frame of no more distinct
// colours than the palette holds gets exactly its colours, undithered.
//
// Sequences are quantised in two steps so that the costly one can run on
// any thread: TFrameColorAnalysis (histogram and the frame's own palette)
// needs no shared state; TSequenceQuantizer then takes the frames in order,
// keeps the previous frame's palette while it serves the frame as well as the
// frame's own would, and keeps the previous frame's index where a pixel has
// not changed, so that still areas stay still. The result depends only on
// the frames and their order.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "gifkit/gif/base/PlatformGraphics.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

inline constexpr std::int32_t kMinPaletteColors = 2;
inline constexpr std::int32_t kMaxPaletteColors = 256;

// A frame's pixels as 24-bit rows: blue, green, red, top row first, rows
// packed without padding.
struct TTrueColorFrame {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::vector<std::uint8_t> Pixels;
    // Pixels of this colour (a TColor: red in the low byte) are transparent:
    // they take no part in the palette and no error spreads from them.
    std::optional<TColor> TransparentColor;
};

// Reads Bitmap, converting it to 24 bits per pixel as the other methods do.
// A transparent bitmap gives its transparent colour. A bitmap of zero width
// or height raises "Invalid image dimensions".
TTrueColorFrame ReadTrueColorFrame(TBitmap& Bitmap);

// One frame's colour statistics and its own palette of at most MaxColors
// (2 to 256) colours.
class TFrameColorAnalysis {
public:
    TFrameColorAnalysis(const TTrueColorFrame& Frame, std::int32_t MaxColors);

    // A histogram cell: the mean colour of the frame's pixels in it, how
    // many there are, and their weighted squared distances from the mean.
    struct TCell {
        float Red;
        float Green;
        float Blue;
        std::uint32_t Count;
        float Spread;
    };

    // True when Palette holds every colour of the frame exactly.
    bool Exact() const { return FExact; }
    const std::vector<TPaletteEntry>& Palette() const { return FPalette; }
    const std::vector<TCell>& Cells() const { return FCells; }
    // The weighted squared error of the pixels mapped to the nearest colour
    // of Palette, a whole cell at a time.
    double OwnCost() const { return FOwnCost; }

private:
    std::vector<TPaletteEntry> FPalette;
    std::vector<TCell> FCells;
    double FOwnCost = 0;
    bool FExact = false;
};

struct TSequenceQuantizerOptions {
    // Colours per palette, 2 to 256.
    std::int32_t MaxColors = kMaxPaletteColors;
    // A palette index no pixel gets (an animation's transparent index); the
    // palette then holds at most MaxColors - 1 colours around it.
    std::optional<std::uint8_t> ReservedIndex;
    // Where a pixel's colour is exactly the one the previous frame left on
    // screen (under this palette or the one before), write the reserved
    // index instead. For an animation whose reserved index is transparent
    // and whose frames cover the one before and leave it in place, the
    // pictures shown stay the same and still areas become runs that cost
    // almost nothing. A palette of fewer colours than the reserved index
    // is padded up to it while the GIF's table keeps its size; a smaller
    // one writes the entry after its colours instead (LastReservedIndex).
    bool StillAsReserved = false;
};

class TSequenceQuantizer {
public:
    explicit TSequenceQuantizer(const TSequenceQuantizerOptions& Options = {});
    ~TSequenceQuantizer();
    TSequenceQuantizer(const TSequenceQuantizer&) = delete;
    TSequenceQuantizer& operator=(const TSequenceQuantizer&) = delete;

    // The colours an analysis for this quantiser is made with.
    std::int32_t AnalysisColors() const;

    // The next frame, in order: a new 8-bit bitmap of the frame's size.
    // Analysis must have been made of Frame with AnalysisColors colours.
    std::unique_ptr<TBitmap> QuantizeFrame(const TTrueColorFrame& Frame, const TFrameColorAnalysis& Analysis);
    // Reads, analyses and quantises the next frame on this thread.
    std::unique_ptr<TBitmap> QuantizeBitmap(TBitmap& Bitmap);

    // A frame made otherwise went by: the next frame cannot take over the
    // indices before it.
    void SkipFrame();

    // Frames so far that could not keep the palette before them.
    std::int32_t PaletteChanges() const;
    // The index the last frame holds for the reserved one: the reserved
    // index itself, or with StillAsReserved the entry that stands in for it;
    // none without a reserved index.
    std::optional<std::uint8_t> LastReservedIndex() const;

private:
    struct TState;
    std::unique_ptr<TState> FState;
};

// One bitmap alone, as ReduceBitmapColors does for rdPerceptual: a new 8-bit
// bitmap of at most MaxColors (2 to 256) colours. Bitmap is converted to 24
// bits per pixel; a transparent one gets at most 255 colours, so that its
// transparent pixels can have an entry of their own.
std::unique_ptr<TBitmap> QuantizePerceptual(TBitmap& Bitmap, std::int32_t MaxColors = kMaxPaletteColors);

}  // namespace gif

GIFKIT_PUBLIC_END
