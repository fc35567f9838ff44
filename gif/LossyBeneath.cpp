/*
 * Keeps, for a box of the screen, the colour each pixel shows after the frames composed so far,
 * and copies out the part under a transparent frame. BeneathOf walks a frame list from a running
 * position and takes each picture with Beneath before Compose draws that frame; a caller without a
 * list makes the same two calls in the same order. Compose has Cover enlarge the box first, then
 * writes colours and applies the frame's disposal. Once Cover meets the pixel limit its message
 * stays set, so later Compose calls change nothing.
 */
#include "gifkit/gif/LossyBeneath.h"

#include <algorithm>

#include "gifkit/gif/GIFExtensions.h"
#include "gifkit/gif/GIFImage.h"
#include "gifkit/gif/GIFSubImage.h"

namespace gif {

namespace {

// A frame's transparent index when both its flags say so; -1 when neither
// does; -2 when they disagree, so that players may differ.
std::int32_t AgreedTransparentIndex(const TGIFSubImage& Frame) {
    const TGIFGraphicControlExtension* control = Frame.ControlExtension();
    const bool flag = control && control->TransparentColorFlag();
    // A frame marked transparent without a control extension has no index to skip, so it counts as
    // opaque. With an extension, a mismatch in either direction gives -2.
    if (flag != Frame.IsTransparent())
        return control ? -2 : -1;
    return flag ? control->TransparentColorIndex() : -1;
}

}  // namespace

TBeneathComposer::TBeneathComposer(std::int32_t Width, std::int32_t Height, std::int64_t MaxPixels)
    : FWidth(std::max(Width, 0)), FHeight(std::max(Height, 0)), FMaxPixels(std::max<std::int64_t>(MaxPixels, 0)) {}

std::shared_ptr<const std::vector<std::uint32_t>> TBeneathComposer::BeneathOf(const TGIFImageList& Frames,
                                                                              const TGIFSubImage& Frame) {
    std::int32_t index = FNext;
    // The search starts at the next frame to compose, so a frame already passed, or one not in the
    // list, runs to the end and leaves the state untouched.
    while (index < Frames.ItemCount() && Frames.FrameAt(index) != &Frame)
        ++index;
    if (index == Frames.ItemCount())
        return nullptr;
    for (; FNext < index; ++FNext)
        Compose(*Frames.FrameAt(FNext));
    // Taken before Compose, or the frame would find its own pixels beneath it. When Beneath
    // raises, FNext still stands at this frame.
    std::shared_ptr<const std::vector<std::uint32_t>> beneath = Beneath(Frame);
    Compose(Frame);
    ++FNext;
    return beneath;
}

std::shared_ptr<const std::vector<std::uint32_t>> TBeneathComposer::Beneath(const TGIFSubImage& Frame) const {
    if (AgreedTransparentIndex(Frame) < 0 || Frame.IsEmpty())
        return nullptr;
    // Tested after the transparency check, so opaque and empty frames still get their plain null
    // once the limit has been passed.
    if (!FRefusal.empty())
        RaiseGIFError(FRefusal.c_str(), platform::ekPixelLimit);
    const std::int32_t width = Frame.ImageWidth();
    const std::int32_t height = Frame.ImageHeight();
    auto beneath = std::make_shared<std::vector<std::uint32_t>>(static_cast<std::size_t>(width) * height, 0);
    // Outside the held box nothing was composed: it stays unknown.
    const std::int32_t frameLeft = Frame.ImageLeft();
    const std::int32_t frameTop = Frame.ImageTop();
    // The copy covers only the overlap of frame, held box and screen. Before the first composed
    // frame the box runs from 0 to 0, so the loops do nothing and the result stays all unknown.
    const std::int32_t top = std::max(frameTop, FTop);
    const std::int32_t bottom = std::min({frameTop + height, FBottom, FHeight});
    const std::int32_t left = std::max(frameLeft, FLeft);
    const std::int32_t right = std::min({frameLeft + width, FRight, FWidth});
    for (std::int32_t y = top; y < bottom; ++y)
        for (std::int32_t x = left; x < right; ++x)
            (*beneath)[static_cast<std::size_t>(y - frameTop) * width + static_cast<std::size_t>(x - frameLeft)] =
                FPicture[static_cast<std::size_t>(y - FTop) * static_cast<std::size_t>(FRight - FLeft) +
                         static_cast<std::size_t>(x - FLeft)];
    return beneath;
}

void TBeneathComposer::GrowScreen(std::int32_t Width, std::int32_t Height) {
    // The held box lies on the old screen, so it stays as it is.
    FWidth = std::max(Width, FWidth);
    FHeight = std::max(Height, FHeight);
}

bool TBeneathComposer::Cover(std::int32_t Left, std::int32_t Top, std::int32_t Right, std::int32_t Bottom) {
    if (!FPicture.empty() && Left >= FLeft && Top >= FTop && Right <= FRight && Bottom <= FBottom)
        return true;
    if (!FPicture.empty()) {
        Left = std::min(Left, FLeft);
        Top = std::min(Top, FTop);
        Right = std::max(Right, FRight);
        Bottom = std::max(Bottom, FBottom);
    }
    // The limit is tested on the box that is needed, before any slack, so slack alone never causes
    // a refusal.
    FRefusal = platform::PixelLimitMessage(Right - Left, Bottom - Top, FMaxPixels);
    if (!FRefusal.empty()) {
        FPicture = {};
        FSaved = {};
        return false;
    }
    // Frames that creep across the screen would copy the box once each: a
    // side that grows takes half the box's length more, within the screen
    // and the limit, so that the copies add up to a few boxes.
    std::int32_t left = Left, top = Top, right = Right, bottom = Bottom;
    if (!FPicture.empty()) {
        const std::int32_t width = Right - Left;
        const std::int32_t height = Bottom - Top;
        // Only a side that moved gets slack. A box 0 to 100 that must reach 110 becomes 0 to 165
        // on a wide enough screen, and frames ending by 165 then need no copy in that direction.
        if (Left < FLeft)
            left = std::max(0, Left - width / 2);
        if (Right > FRight)
            right = std::min(FWidth, Right + width / 2);
        if (Top < FTop)
            top = std::max(0, Top - height / 2);
        if (Bottom > FBottom)
            bottom = std::min(FHeight, Bottom + height / 2);
        if (FMaxPixels > 0 && std::int64_t{right - left} * (bottom - top) > FMaxPixels) {
            left = Left;
            top = Top;
            right = Right;
            bottom = Bottom;
        }
    }
    std::vector<std::uint32_t> grown(static_cast<std::size_t>(right - left) * static_cast<std::size_t>(bottom - top),
                                     0);
    // Each old row lands at its offset in the new box, so the members must keep the old bounds
    // until the copy is done. On the first call they are all 0 and nothing is copied.
    for (std::int32_t y = FTop; y < FBottom; ++y)
        std::copy_n(FPicture.begin() + static_cast<std::ptrdiff_t>(y - FTop) * (FRight - FLeft), FRight - FLeft,
                    grown.begin() + static_cast<std::ptrdiff_t>(y - top) * (right - left) + (FLeft - left));
    FPicture = std::move(grown);
    FLeft = left;
    FTop = top;
    FRight = right;
    FBottom = bottom;
    return true;
}

void TBeneathComposer::Compose(const TGIFSubImage& Frame) {
    const TGIFGraphicControlExtension* control = Frame.ControlExtension();
    const TFrameDisposal disposal = control ? control->DisposalMethod() : fdUnspecified;
    const std::int32_t left = Frame.ImageLeft();
    const std::int32_t top = Frame.ImageTop();
    const std::int32_t right = std::min<std::int32_t>(left + Frame.ImageWidth(), FWidth);
    const std::int32_t bottom = std::min<std::int32_t>(top + Frame.ImageHeight(), FHeight);
    // Cover comes last because it may allocate: a frame off the screen or without pixels must not
    // enlarge the box.
    if (!FRefusal.empty() || left >= right || top >= bottom || Frame.PixelData() == nullptr ||
        !Cover(left, top, right, bottom))
        return;
    // The clipped rectangle is saved before drawing, packed in rows of right - left, the layout
    // the restore at the end indexes.
    if (disposal == fdRestorePrevious) {
        FSaved.clear();
        for (std::int32_t y = top; y < bottom; ++y)
            FSaved.insert(FSaved.end(), &At(left, y), &At(left, y) + (right - left));
    }
    const std::int32_t transparent = AgreedTransparentIndex(Frame);
    // When the flags disagree, pixels of the control extension's index may or may not show, so
    // they become unknown instead of being skipped.
    const std::int32_t ambiguous = transparent == -2 ? control->TransparentColorIndex() : -1;
    const TGIFColorMap& table = Frame.EffectiveColorTable();
    for (std::int32_t y = top; y < bottom; ++y) {
        // Rows are stepped by the full frame width, even when the screen cuts off the right part.
        const std::uint8_t* row = Frame.PixelData() + static_cast<std::int64_t>(y - top) * Frame.ImageWidth();
        for (std::int32_t x = left; x < right; ++x) {
            const std::int32_t index = row[x - left];
            if (index == transparent)
                continue;
            if (index == ambiguous || index >= table.EntryCount()) {
                At(x, y) = 0;
                continue;
            }
            const TGIFColorTriple& entry = table.Entry(index);
            // Red 255, green 128, blue 0 gives 0x01FF8000. The known bit keeps real black,
            // 0x01000000, apart from unknown, 0.
            At(x, y) = kBeneathKnown | std::uint32_t{entry.Red} << 16 | std::uint32_t{entry.Green} << 8 | entry.Blue;
        }
    }
    if (disposal == fdUnspecified || disposal == fdKeep)
        return;
    // Restoring the background is the player's choice of colour; any other
    // value is not one players agree on.
    for (std::int32_t y = top; y < bottom; ++y)
        for (std::int32_t x = left; x < right; ++x)
            At(x, y) = disposal == fdRestorePrevious
                           ? FSaved[static_cast<std::size_t>(y - top) * (right - left) + (x - left)]
                           : 0;
}

}  // namespace gif
