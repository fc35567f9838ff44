// The frame's part of optimising a document: cropping transparent borders,
// turning pixels that repeat the frame beneath into transparent ones, and
// finding an index for them.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gifkit/gif/GIFImage.h"
#include "gifkit/gif/Optimize.h"
#include "gifkit/gif/base/WorkCount.h"

namespace gif {

// The count is tested first, so an empty buffer, even a null one, never reaches memchr.
bool ContainsIndex(const std::uint8_t* Buffer, std::uint8_t Value, std::int32_t Count) {
    return Count > 0 && std::memchr(Buffer, Value, static_cast<std::size_t>(Count)) != nullptr;
}

// ---------------------------------------------------------------- cropping

void TGIFSubImage::CropTransparentBorders(bool KeepOnePixel) {
    // The index that counts as transparent is stored in the control extension, so without one
    // there is nothing to crop by.
    if (IsEmpty() || !FIsTransparent || !FControlExtension)
        return;
    const std::uint8_t transparent = FControlExtension->TransparentColorIndex();
    const std::int32_t width = ImageWidth();
    const std::int32_t height = ImageHeight();
    const std::uint8_t* pixels = FPixelData.get();
    auto at = [&](std::int32_t X, std::int32_t Y) { return pixels[static_cast<std::int64_t>(Y) * width + X]; };
    // Both bounds are inclusive, and the scan stops at the first visible pixel.
    auto columnClear = [&](std::int32_t X, std::int32_t Top, std::int32_t Bottom) {
        for (std::int32_t y = Top; y <= Bottom; ++y)
            if (at(X, y) != transparent)
                return false;
        return true;
    };
    auto rowClear = [&](std::int32_t Y, std::int32_t Left, std::int32_t Right) {
        const std::uint8_t* row = pixels + static_cast<std::int64_t>(Y) * width;
        for (std::int32_t x = Left; x <= Right; ++x)
            if (row[x] != transparent)
                return false;
        return true;
    };

    std::int32_t left = 0;
    std::int32_t right = width - 1;
    std::int32_t top = 0;
    std::int32_t bottom = height - 1;
    // In a frame 10 wide with visible pixels in columns 3 to 6, left stops at 3 and right at 6. If
    // no column has a visible pixel, left runs past right and the second loop does not start.
    while (left <= right && columnClear(left, top, bottom))
        ++left;
    while (left <= right && columnClear(right, top, bottom))
        --right;
    // Rows are tested only between the columns that remain, since the cropped ones are known to be
    // clear. With no columns left, an empty range would pass as clear, so the rows are skipped.
    if (left <= right) {
        while (top <= bottom && rowClear(top, left, right))
            ++top;
        while (top <= bottom && rowClear(bottom, left, right))
            --bottom;
    }
    // A wholly transparent frame shows as left > right. When columns remain, the leftmost holds a
    // visible pixel, so the row scans stop before they cross.
    if (left > right || top > bottom) {
        if (!KeepOnePixel) {
            ClearFrame();
            return;
        }
        // One transparent pixel keeps the frame's place in the animation
        // (its delay and disposal) at the least cost.
        left = right = top = bottom = 0;
    }
    // Also the way out for a transparent frame that is already one pixel in size.
    if (left == 0 && top == 0 && right == width - 1 && bottom == height - 1)
        return;

    const std::int32_t newWidth = right - left + 1;
    const std::int32_t newHeight = bottom - top + 1;
    const auto size = static_cast<std::size_t>(newWidth) * static_cast<std::size_t>(newHeight);
    // Allocated before anything in the frame is changed, so a failure leaves the frame as it was.
    auto* cropped = static_cast<std::uint8_t*>(std::malloc(size));
    if (!cropped)
        throw EOutOfMemory(platform::messages::SOutOfMemory);
    // Reads from the old buffer, so the copy has to finish before FPixelData lets go of it.
    for (std::int32_t y = 0; y < newHeight; ++y)
        std::memcpy(cropped + static_cast<std::size_t>(y) * static_cast<std::size_t>(newWidth),
                    pixels + static_cast<std::int64_t>(top + y) * width + left, static_cast<std::size_t>(newWidth));
    FPixelData.reset(cropped);
    // The document is told how many pixels went, which needs the old FPixelDataSize: cropping 100
    // by 50 to 40 by 30 reports 5000 - 1200 = 3800. The size is updated only afterwards.
    if (TGIFImage* document = OwnerImage())
        document->ReleaseFramePixels(FPixelDataSize - newWidth * newHeight);
    FPixelDataSize = newWidth * newHeight;
    // Left and top move by what was cut off, so the remaining pixels stay where they were on the
    // screen: a frame at 5 that loses 3 columns now starts at 8.
    WriteWord(1, static_cast<std::uint16_t>(ImageLeft() + left));
    WriteWord(3, static_cast<std::uint16_t>(ImageTop() + top));
    WriteWord(5, static_cast<std::uint16_t>(newWidth));
    WriteWord(7, static_cast<std::uint16_t>(newHeight));
    ReleaseFrameBitmap();
    ReleaseMask();
}

// ---------------------------------------------------------------- merging

bool TGIFSubImage::HasRoomForTransparent() const {
    // A local table with entries decides alone, even when it is full and the global table is not.
    // An empty global table counts as having no room.
    if (FLocalColorTable->EntryCount() > 0)
        return FLocalColorTable->EntryCount() < kMaxColors;
    const TGIFImage* document = OwnerImage();
    if (!document)
        return false;
    const std::int32_t count = document->GlobalColorTable().EntryCount();
    return count > 0 && count < kMaxColors;
}

// Answers -1 for a frame with a local table, because its index would name a different entry in the
// global one.
std::int32_t TGIFSubImage::SharedTransparentIndex() const {
    if (!IsTransparent() || !ControlExtension() || LocalColorTable().EntryCount() > 0)
        return -1;
    return ControlExtension()->TransparentColorIndex();
}

// Call this only after HasRoomForTransparent has answered true: a frame without local colours then
// has a document, and the table can take one more entry. The new entry's index is the old count,
// so a table of 17 entries gives 17.
std::uint8_t TGIFSubImage::AllocateTransparentIndex(const std::vector<std::uint8_t>* SharedTransparent) {
    if (FLocalColorTable->EntryCount() > 0)
        return static_cast<std::uint8_t>(FLocalColorTable->AppendColor(0));
    TGIFImage& document = *OwnerImage();
    TGIFGlobalColorMap& global = document.GlobalColorTable();
    // The range test also turns away the -1 of SharedTransparentIndex. The pixel scan keeps
    // colours that this frame shows from vanishing.
    const auto usable = [&](std::int32_t index) {
        return index >= 0 && index < global.EntryCount() &&
               !ContainsIndex(PixelData(), static_cast<std::uint8_t>(index), PixelDataSize());
    };
    // Another frame's transparent entry of the global table serves, unless
    // this frame shows that entry as a colour.
    if (SharedTransparent) {
        // A caller that has gathered the shared indices saves the walk over the document's frames
        // below.
        for (const std::uint8_t index : *SharedTransparent) {
            CountListWork(1);
            if (usable(index))
                return index;
        }
    } else {
        for (std::int32_t i = 0; i < document.Frames().ItemCount(); ++i) {
            CountListWork(1);
            const TGIFSubImage* other = document.Frames().FrameAt(i);
            if (other != this && usable(other->SharedTransparentIndex()))
                return static_cast<std::uint8_t>(other->SharedTransparentIndex());
        }
    }
    return static_cast<std::uint8_t>(global.AppendColor(0));
}

// Compares the two frames where they overlap and makes this frame's pixel transparent when
// Previous already shows the same colour there. Previous has to be the frame whose pixels lie
// directly beneath, since no earlier frame is looked at.
void TGIFSubImage::MergeWithPrevious(TGIFSubImage* Previous, const std::vector<std::uint8_t>* SharedTransparent) {
    if (IsEmpty() || !Previous || Previous->IsEmpty())
        return;
    // After either disposal, Previous's pixels are gone when this frame is drawn, and a
    // transparent pixel would uncover something else.
    if (const TGIFGraphicControlExtension* control = Previous->ControlExtension())
        if (control->DisposalMethod() == fdRestoreBackground || control->DisposalMethod() == fdRestorePrevious)
            return;
    const TRect own = FrameArea();
    const TRect previous = Previous->FrameArea();
    // The overlap in screen coordinates, right and bottom exclusive: columns 10 to 50 against 30
    // to 80 leave 30 to 50.
    const std::int32_t left = std::max(own.Left, previous.Left);
    const std::int32_t top = std::max(own.Top, previous.Top);
    const std::int32_t right = std::min(own.Right, previous.Right);
    const std::int32_t bottom = std::min(own.Bottom, previous.Bottom);
    if (left >= right || top >= bottom)
        return;

    const bool wasTransparent = FIsTransparent && FControlExtension;
    // The index is allocated only at the first pixel that matches, so a frame with nothing to
    // merge adds no table entry.
    bool needIndex = !wasTransparent;
    std::uint8_t target = wasTransparent ? FControlExtension->TransparentColorIndex() : 0;
    const TGIFColorMap* ownTable = &EffectiveColorTable();
    if (needIndex) {
        // Viewers disagree on what a restore to background fills when the
        // frame has a transparent index (Pillow fills with that index,
        // others with the background): an opaque frame that restores to
        // background does not gain one.
        if (!HasRoomForTransparent() ||
            (FControlExtension && FControlExtension->DisposalMethod() == fdRestoreBackground))
            return;
        // A pixel beyond the table would take the new entry's index, and
        // turn transparent with the pixels that are meant to.
        const std::int32_t count = ownTable->EntryCount();
        for (std::int32_t i = 0; i < FPixelDataSize; ++i)
            if (FPixelData[static_cast<std::size_t>(i)] >= count)
                return;
    }
    const bool previousTransparent = Previous->IsTransparent() && Previous->ControlExtension();
    const std::uint8_t previousIndex = previousTransparent ? Previous->ControlExtension()->TransparentColorIndex() : 0;
    const TGIFColorMap& previousTable = Previous->EffectiveColorTable();
    const bool sameTable = ownTable == &previousTable;
    std::int32_t ownCount = ownTable->EntryCount();
    const std::int32_t previousCount = previousTable.EntryCount();
    // With one shared table, equal indices match even beyond its end. Otherwise both must name an
    // entry and the colours are compared, so different indices can match too.
    auto sameColor = [&](std::uint8_t P, std::uint8_t Q) {
        if (sameTable && P == Q)
            return true;
        return P < ownCount && Q < previousCount && ownTable->Entry(P) == previousTable.Entry(Q);
    };

    const std::int32_t ownWidth = ImageWidth();
    const std::int32_t previousWidth = Previous->ImageWidth();
    const std::uint8_t* previousPixels = Previous->PixelData();
    const std::int32_t span = right - left;
    for (std::int32_t y = top; y < bottom; ++y) {
        // Turns screen coordinates into an offset within the frame: with y 12, top 10, a width of
        // 20 and the overlap 3 columns in, the row starts at 2 * 20 + 3 = 43.
        std::uint8_t* row = FPixelData.get() + static_cast<std::int64_t>(y - own.Top) * ownWidth + (left - own.Left);
        const std::uint8_t* previousRow =
            previousPixels + static_cast<std::int64_t>(y - previous.Top) * previousWidth + (left - previous.Left);
        for (std::int32_t x = 0; x < span; ++x) {
            const std::uint8_t p = row[x];
            const std::uint8_t q = previousRow[x];
            // Left alone are pixels already transparent, pixels over a transparent one of
            // Previous, whose visible colour comes from further down, and pixels of another
            // colour.
            if ((!needIndex && p == target) || (previousTransparent && q == previousIndex) || !sameColor(p, q))
                continue;
            if (needIndex) {
                target = AllocateTransparentIndex(SharedTransparent);
                needIndex = false;
                // The table may just have grown by the new entry, so its count is read again.
                ownTable = &EffectiveColorTable();
                ownCount = ownTable->EntryCount();
            }
            row[x] = target;
        }
    }

    // needIndex is false here only if a pixel was merged; otherwise the frame stays opaque and
    // gains no extension.
    if (!wasTransparent && !needIndex) {
        if (!FControlExtension) {
            // The extension joins the frame before its index is set: the
            // index is checked against the frame's table.
            FFrameExtensions->Append(std::make_unique<TGIFGraphicControlExtension>(this));
        }
        FControlExtension->SetTransparentColorFlag(true);
        FControlExtension->SetTransparentColorIndex(target);
    }
    // Both were made from the pixels as they stood before the merge.
    ReleaseFrameBitmap();
    ReleaseMask();
}

}  // namespace gif
