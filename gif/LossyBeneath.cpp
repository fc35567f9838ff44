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
    if (flag != Frame.IsTransparent())
        return control ? -2 : -1;
    return flag ? control->TransparentColorIndex() : -1;
}

}  // namespace

TBeneathComposer::TBeneathComposer(std::int32_t Width, std::int32_t Height)
    : FWidth(std::max(Width, 0)),
      FHeight(std::max(Height, 0)),
      FPicture(static_cast<std::size_t>(FWidth) * static_cast<std::size_t>(FHeight), 0) {}

std::shared_ptr<const std::vector<std::uint32_t>> TBeneathComposer::BeneathOf(const TGIFImageList& Frames,
                                                                              const TGIFSubImage& Frame) {
    std::int32_t index = FNext;
    while (index < Frames.ItemCount() && Frames.FrameAt(index) != &Frame)
        ++index;
    if (index == Frames.ItemCount())
        return nullptr;
    for (; FNext < index; ++FNext)
        Compose(*Frames.FrameAt(FNext));
    std::shared_ptr<const std::vector<std::uint32_t>> beneath = Beneath(Frame);
    Compose(Frame);
    ++FNext;
    return beneath;
}

std::shared_ptr<const std::vector<std::uint32_t>> TBeneathComposer::Beneath(const TGIFSubImage& Frame) const {
    if (AgreedTransparentIndex(Frame) < 0 || Frame.IsEmpty())
        return nullptr;
    const std::int32_t width = Frame.ImageWidth();
    const std::int32_t height = Frame.ImageHeight();
    auto beneath = std::make_shared<std::vector<std::uint32_t>>(static_cast<std::size_t>(width) * height, 0);
    for (std::int32_t y = 0; y < height; ++y) {
        const std::int32_t screenY = Frame.ImageTop() + y;
        if (screenY >= FHeight)
            break;
        for (std::int32_t x = 0; x < width && Frame.ImageLeft() + x < FWidth; ++x)
            (*beneath)[static_cast<std::size_t>(y) * width + x] =
                FPicture[static_cast<std::size_t>(screenY) * FWidth + Frame.ImageLeft() + x];
    }
    return beneath;
}

void TBeneathComposer::GrowScreen(std::int32_t Width, std::int32_t Height) {
    Width = std::max(Width, FWidth);
    Height = std::max(Height, FHeight);
    if (Width == FWidth && Height == FHeight)
        return;
    std::vector<std::uint32_t> grown(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height), 0);
    for (std::int32_t y = 0; y < FHeight; ++y)
        std::copy_n(FPicture.begin() + static_cast<std::ptrdiff_t>(y) * FWidth, FWidth,
                    grown.begin() + static_cast<std::ptrdiff_t>(y) * Width);
    FPicture = std::move(grown);
    FWidth = Width;
    FHeight = Height;
}

void TBeneathComposer::Compose(const TGIFSubImage& Frame) {
    const TGIFGraphicControlExtension* control = Frame.ControlExtension();
    const TFrameDisposal disposal = control ? control->DisposalMethod() : fdUnspecified;
    const std::int32_t left = Frame.ImageLeft();
    const std::int32_t top = Frame.ImageTop();
    const std::int32_t right = std::min<std::int32_t>(left + Frame.ImageWidth(), FWidth);
    const std::int32_t bottom = std::min<std::int32_t>(top + Frame.ImageHeight(), FHeight);
    if (left >= right || top >= bottom || Frame.PixelData() == nullptr)
        return;
    const auto at = [this](std::int32_t X, std::int32_t Y) -> std::uint32_t& {
        return FPicture[static_cast<std::size_t>(Y) * FWidth + X];
    };
    if (disposal == fdRestorePrevious) {
        FSaved.clear();
        for (std::int32_t y = top; y < bottom; ++y)
            FSaved.insert(FSaved.end(), &at(left, y), &at(left, y) + (right - left));
    }
    const std::int32_t transparent = AgreedTransparentIndex(Frame);
    const std::int32_t ambiguous = transparent == -2 ? control->TransparentColorIndex() : -1;
    const TGIFColorMap& table = Frame.EffectiveColorTable();
    for (std::int32_t y = top; y < bottom; ++y) {
        const std::uint8_t* row = Frame.PixelData() + static_cast<std::int64_t>(y - top) * Frame.ImageWidth();
        for (std::int32_t x = left; x < right; ++x) {
            const std::int32_t index = row[x - left];
            if (index == transparent)
                continue;
            if (index == ambiguous || index >= table.EntryCount()) {
                at(x, y) = 0;
                continue;
            }
            const TGIFColorTriple& entry = table.Entry(index);
            at(x, y) = kBeneathKnown | std::uint32_t{entry.Red} << 16 | std::uint32_t{entry.Green} << 8 | entry.Blue;
        }
    }
    if (disposal == fdUnspecified || disposal == fdKeep)
        return;
    // Restoring the background is the player's choice of colour; any other
    // value is not one players agree on.
    for (std::int32_t y = top; y < bottom; ++y)
        for (std::int32_t x = left; x < right; ++x)
            at(x, y) = disposal == fdRestorePrevious
                           ? FSaved[static_cast<std::size_t>(y - top) * (right - left) + (x - left)]
                           : 0;
}

}  // namespace gif
