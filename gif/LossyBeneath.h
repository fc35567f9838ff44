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
// transparency flags of a frame disagree.
class TBeneathComposer {
public:
    static constexpr std::uint32_t kBeneathKnown = 0x01000000;

    TBeneathComposer(std::int32_t Width, std::int32_t Height);

    // The picture beneath Frame, one of Frames (frame-sized rows, 0 outside
    // the screen) when it is transparent, else none; the frames from the
    // last one asked for up to Frame are composed first. A save asks in
    // frame order; a frame before the last one asked for answers none.
    std::shared_ptr<const std::vector<std::uint32_t>> BeneathOf(const TGIFImageList& Frames, const TGIFSubImage& Frame);

private:
    void Add(const TGIFSubImage& Frame);

    std::int32_t FWidth;
    std::int32_t FHeight;
    std::vector<std::uint32_t> FPicture;
    std::vector<std::uint32_t> FSaved;
    std::int32_t FNext = 0;
};

}  // namespace gif

GIFKIT_PUBLIC_END
