#pragma once

#include "gifkit/Export.h"

// What a lossy save needs beyond a frame's own pixels: the exact picture the
// frames before it leave beneath it, so that the LZW coder may trade a
// transparent pixel for a colour near what shows through, and back.

#include <cstdint>
#include <memory>
#include <string>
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
//
// Only the box around the frames composed so far is held (everywhere else
// nothing is known yet), so a small frame on a huge screen costs little.
// That box must stay within MaxPixels (0 is no limit): one that would not
// is never allocated, and the next picture asked for raises the pixel
// limit's message. Both paths ask for the same frames' pictures, so they
// refuse at the same frame.
class TBeneathComposer {
public:
    static constexpr std::uint32_t kBeneathKnown = 0x01000000;

    TBeneathComposer(std::int32_t Width, std::int32_t Height, std::int64_t MaxPixels);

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

    // The pixels held now: at least the box around the frames composed.
    std::int64_t HeldPixels() const { return static_cast<std::int64_t>(FPicture.size()); }

private:
    // Makes the held box cover Left..Right x Top..Bottom (screen
    // coordinates, already on the screen), keeping what it holds; false,
    // with FRefusal set and nothing held, when that passes the limit.
    bool Cover(std::int32_t Left, std::int32_t Top, std::int32_t Right, std::int32_t Bottom);
    std::uint32_t& At(std::int32_t X, std::int32_t Y) {
        return FPicture[static_cast<std::size_t>(Y - FTop) * static_cast<std::size_t>(FRight - FLeft) +
                        static_cast<std::size_t>(X - FLeft)];
    }

    std::int32_t FWidth;
    std::int32_t FHeight;
    std::int64_t FMaxPixels;
    // The held box, in screen coordinates; empty until a frame is composed.
    std::int32_t FLeft = 0;
    std::int32_t FTop = 0;
    std::int32_t FRight = 0;
    std::int32_t FBottom = 0;
    std::vector<std::uint32_t> FPicture;
    std::vector<std::uint32_t> FSaved;
    std::int32_t FNext = 0;
    // The pixel limit's message once the box has passed it.
    std::string FRefusal;
};

}  // namespace gif

GIFKIT_PUBLIC_END
