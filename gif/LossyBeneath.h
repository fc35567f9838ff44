#pragma once

#include "gifkit/Export.h"

// What a lossy save needs beyond a frame's own pixels: the exact picture the
// frames before it leave beneath it, so that the LZW coder may trade a
// transparent pixel for a colour near what shows through, and back.

#include <cstdint>
#include <memory>
#include <vector>

#include "gifkit/gif/Forward.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

// The picture as the frames compose it, in 0x00RRGGBB with kBeneathKnown
// set where the colour is certain: nothing before the first frame, nor where
// a frame restored the background (a player's choice), nor where the
// transparency flags of a frame disagree. Both save paths, the document's
// and the streaming writer's, compose through it, so that the same frames
// get the same pictures beneath them and the same bytes.
class TBeneathComposer {
public:
    static constexpr std::uint32_t kBeneathKnown = 0x01000000;

    TBeneathComposer(std::int32_t Width, std::int32_t Height);

    // The document's save: the picture beneath Frame, one of Frames, as
    // Beneath gives it; the frames from the last one asked for up to Frame,
    // and Frame itself, are composed. A save asks in frame order; a frame
    // before the last one asked for answers none.
    std::shared_ptr<const std::vector<std::uint32_t>> BeneathOf(const TGIFImageList& Frames, const TGIFSubImage& Frame);

    // A save that has no frame list composes each frame itself, in order:
    // the picture beneath Frame from the frames composed so far
    // (frame-sized rows, 0 outside the screen) when Frame is transparent,
    // else none; then Compose(Frame).
    std::shared_ptr<const std::vector<std::uint32_t>> Beneath(const TGIFSubImage& Frame) const;
    void Compose(const TGIFSubImage& Frame);
    // The screen grows, as a document's does while frames are made; what
    // was not on it is unknown.
    void GrowScreen(std::int32_t Width, std::int32_t Height);

private:
    std::int32_t FWidth;
    std::int32_t FHeight;
    std::vector<std::uint32_t> FPicture;
    std::vector<std::uint32_t> FSaved;
    std::int32_t FNext = 0;
};

}  // namespace gif

GIFKIT_PUBLIC_END
