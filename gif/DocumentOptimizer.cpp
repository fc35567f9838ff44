// The document's optimisation before it is stored: colour tables sorted by
// use, unused transparency and needless blocks dropped, pixels that repeat
// the frame beneath made transparent, transparent borders cropped. Every
// step keeps what the animation shows, frame by frame and for as long.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "gifkit/gif/FrameTiming.h"
#include "gifkit/gif/GIFImage.h"
#include "gifkit/gif/Optimize.h"
#include "gifkit/gif/ProgressScope.h"
#include "gifkit/gif/base/BitCounts.h"
#include "gifkit/gif/base/WorkCount.h"
#include "gifkit/gif/codec/GIFEncoder.h"

namespace gif {

namespace {

TFrameDisposal DisposalOf(const TGIFSubImage& Frame) {
    const TGIFGraphicControlExtension* control = Frame.ControlExtension();
    return control ? control->DisposalMethod() : fdUnspecified;
}

bool LeavesPictureAsShown(TFrameDisposal Disposal) { return Disposal == fdUnspecified || Disposal == fdKeep; }

bool HasLoopExtension(const TGIFSubImage& Frame) {
    const TGIFExtensionList& extensions = Frame.FrameExtensions();
    for (std::int32_t i = 0; i < extensions.ItemCount(); ++i)
        if (&extensions.ExtensionAt(i)->ExtensionClass() == &TGIFAppExtNSLoop::ClassInfo)
            return true;
    return false;
}

// The first looping block a player meets: the one that decides how it loops.
const TGIFExtension* FirstLoopExtension(const TGIFImageList& Frames) {
    for (std::int32_t f = 0; f < Frames.ItemCount(); ++f) {
        const TGIFExtensionList& extensions = Frames.FrameAt(f)->FrameExtensions();
        for (std::int32_t i = 0; i < extensions.ItemCount(); ++i)
            if (&extensions.ExtensionAt(i)->ExtensionClass() == &TGIFAppExtNSLoop::ClassInfo)
                return extensions.ExtensionAt(i);
    }
    return nullptr;
}

// Comments, plain text, application blocks other than the looping one
// (colour profiles, XMP, kinds we do not know) and blocks of unknown label:
// what only osStripMetadata drops.
bool IsDataBlock(const TGIFExtension& Extension) {
    const TGIFExtensionClass* kind = &Extension.ExtensionClass();
    return kind == &TGIFCommentExtension::ClassInfo || kind == &TGIFTextExtension::ClassInfo ||
           kind == &TGIFUnknownAppExtension::ClassInfo || kind == &TGIFUnknownExtension::ClassInfo;
}

bool CarriesDataBlock(const TGIFSubImage& Frame) {
    const TGIFExtensionList& extensions = Frame.FrameExtensions();
    for (std::int32_t i = 0; i < extensions.ItemCount(); ++i)
        if (IsDataBlock(*extensions.ExtensionAt(i)))
            return true;
    return false;
}

TGIFGraphicControlExtension& RequireControlExtension(TGIFSubImage& Frame) {
    if (!Frame.ControlExtension())
        Frame.FrameExtensions().Append(std::make_unique<TGIFGraphicControlExtension>(&Frame));
    return *Frame.ControlExtension();
}

// The bytes Pixels (Width x Height) code to with the document's coder. The
// indices are numbered afresh from 0 in order of appearance: the coded size
// depends on how many there are, not on their values, and a table sorted at
// the end holds only those in use.
std::int64_t CodedSize(const TGIFImage& Document, const std::vector<std::uint8_t>& Pixels, std::int32_t Width,
                       std::int32_t Height) {
    std::array<std::int32_t, kMaxColors> number;
    number.fill(-1);
    std::int32_t used = 0;
    std::vector<std::uint8_t> dense(Pixels.size());
    for (std::size_t i = 0; i < Pixels.size(); ++i) {
        std::int32_t& n = number[Pixels[i]];
        if (n < 0)
            n = used++;
        dense[i] = static_cast<std::uint8_t>(n);
    }
    const std::int32_t bits = std::max(BitsForColors(used), 1);
    TMemoryStream coded;
    TImageDataCoding{Document.CompressionKind(), static_cast<std::uint8_t>(bits), Width, Height, false, dense.data(),
                     std::int32_t{1} << bits}
        .EncodeTo(coded);
    return coded.Size();
}

// Rows of a large area are sampled, a band of kSampleBand in every
// kSampleStride: comparing two ways of coding an area needs its texture, not
// every row of it.
constexpr std::int32_t kSampleBand = 16;
constexpr std::int32_t kSampleStride = 64;
constexpr std::int64_t kSampledArea = 65536;

bool SampledRow(const TRect& Area, std::int32_t Y) {
    const std::int64_t size = std::int64_t{Area.Right - Area.Left} * (Area.Bottom - Area.Top);
    return size <= kSampledArea || (Y - Area.Top) % kSampleStride < kSampleBand;
}

// The pixels in Area (frame coordinates) of rows Width wide, only the
// sampled rows of a large area; Rows counts them.
std::vector<std::uint8_t> PixelsIn(const std::uint8_t* Pixels, std::int32_t Width, const TRect& Area,
                                   std::int32_t& Rows) {
    std::vector<std::uint8_t> out;
    Rows = 0;
    for (std::int32_t y = Area.Top; y < Area.Bottom; ++y)
        if (SampledRow(Area, y)) {
            out.insert(out.end(), Pixels + static_cast<std::int64_t>(y) * Width + Area.Left,
                       Pixels + static_cast<std::int64_t>(y) * Width + Area.Right);
            ++Rows;
        }
    return out;
}

// The smallest rectangle (in frame coordinates) outside which every pixel
// is Transparent; empty when all are.
TRect ChangedArea(const TGIFSubImage& Frame, std::uint8_t Transparent) {
    const std::int32_t width = Frame.ImageWidth();
    const std::int32_t height = Frame.ImageHeight();
    const std::uint8_t* pixels = Frame.PixelData();
    TRect area{width, height, 0, 0};
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels + static_cast<std::int64_t>(y) * width;
        for (std::int32_t x = 0; x < width; ++x)
            if (row[x] != Transparent) {
                area.Left = std::min(area.Left, x);
                area.Right = std::max(area.Right, x + 1);
                area.Top = std::min(area.Top, y);
                area.Bottom = std::max(area.Bottom, y + 1);
            }
    }
    return area.Left < area.Right ? area : TRect{};
}

// After a merge, the pixels between the changes of a frame may show either
// the transparent index or their own colour, which is the colour beneath:
// the picture is the same. Transparency scattered among the changes can
// code larger than the colours it replaces; then the frame takes back its
// own pixels inside the area that changed (the area cropping keeps).
void KeepSmallerInsideChanges(const TGIFImage& Document, TGIFSubImage& Frame,
                              const std::vector<std::uint8_t>& Original) {
    const std::uint8_t transparent = Frame.ControlExtension()->TransparentColorIndex();
    const TRect area = ChangedArea(Frame, transparent);
    if (area.Left >= area.Right)
        return;
    const std::int32_t width = Frame.ImageWidth();
    std::int32_t rows = 0;
    const std::vector<std::uint8_t> merged = PixelsIn(Frame.PixelData(), width, area, rows);
    const std::vector<std::uint8_t> own = PixelsIn(Original.data(), width, area, rows);
    if (merged == own)
        return;
    const std::int32_t areaWidth = area.Right - area.Left;
    if (CodedSize(Document, own, areaWidth, rows) > CodedSize(Document, merged, areaWidth, rows))
        return;
    for (std::int32_t y = area.Top; y < area.Bottom; ++y)
        std::copy_n(Original.data() + static_cast<std::int64_t>(y) * width + area.Left, areaWidth,
                    Frame.PixelData() + static_cast<std::int64_t>(y) * width + area.Left);
    Frame.ReleaseFrameBitmap();
    Frame.ReleaseMask();
}

// Sorting leaves the entries that no pixel uses where they are when the
// order does not change; merging and cropping leave some (a transparent
// entry no pixel needs any more). Those at the end go, but for Keep and the
// first entry: a local table must not empty, or its frame would take the
// global one. Users are the frames whose pixels the table colours: every
// frame for the global table, its own frame for a local one, so that the
// tables of all frames together cost one walk over the frames.
template <typename Frames>
void TrimUnusedTail(TGIFColorMap& Table, const Frames& Users, std::int32_t Keep) {
    std::array<bool, kMaxColors> used{};
    if (Keep >= 0)
        used[static_cast<std::size_t>(Keep)] = true;
    for (const TGIFSubImage* frame : Users) {
        CountListWork(1);
        if (&frame->EffectiveColorTable() != &Table)
            continue;
        for (std::int32_t i = 0; i < frame->PixelDataSize(); ++i)
            used[frame->PixelData()[i]] = true;
    }
    while (Table.EntryCount() > 1 && !used[static_cast<std::size_t>(Table.EntryCount() - 1)])
        Table.RemoveEntry(Table.EntryCount() - 1);
}

// Puts Entry back at Index after a sort moved or dropped it.
void KeepEntry(TGIFColorMap& Table, std::int32_t Index, const TGIFColorTriple& Entry) {
    if (Index >= Table.EntryCount() || Table.Entry(Index) == Entry)
        return;
    const TColor color = TGIFColorMap::JoinColor(Entry);
    std::int32_t found = Table.FindColor(color);
    if (found < 0)
        found = Table.AppendColor(color);
    Table.SwapEntries(Index, found);
}

std::vector<const TGIFSubImage*> AllFrames(const TGIFImageList& Frames) {
    std::vector<const TGIFSubImage*> all;
    all.reserve(static_cast<std::size_t>(Frames.ItemCount()));
    for (std::int32_t f = 0; f < Frames.ItemCount(); ++f)
        all.push_back(Frames.FrameAt(f));
    return all;
}

// One run of the optimisation: the document, the steps, and the progress
// count (frames visited, out of six visits of every frame).
class TDocumentOptimizer {
public:
    TDocumentOptimizer(TGIFImage& Document, TProgressScope& Progress, bool KeepData)
        : FDocument(Document),
          FFrames(Document.Frames()),
          FProgress(Progress),
          FFrameCount(Document.Frames().ItemCount()),
          FTotal(6 * std::int64_t{FFrameCount}),
          FKeepData(KeepData) {}

    // Counted passes report progress; the second runs of these do not, and
    // the second sort also drops entries left unused at the end.
    void SortColorTables(bool Counted = true);
    void DropUnusedTransparency(bool Counted = true);
    void DropDisposalBeforeOpaqueFrames();
    void MergeFrames();
    void CropTransparentFrames();
    // Without Redundant, only the data blocks go (osStripMetadata alone).
    void RemoveRedundantBlocks(bool Redundant);

    // A pass that is not run counts its frames at once.
    void SkipPass() { FDone += FFrameCount; }

private:
    // Frees the frames whose entry in Which is set, in one pass.
    void FreeFrames(const std::vector<bool>& Which);
    void Visited() { ++FDone; }
    void Report() { FProgress.Running(Percent(FDone, FTotal)); }
    void KeepBackgroundColor(const TGIFColorTriple& Background);
    bool FirstFrameCoversScreen() const;
    std::int32_t FirstControlFrame() const;
    bool KeepsTransparentIndex(std::int32_t Index) const;
    bool CanRemoveWhenBlank(std::int32_t Index) const;

    TGIFImage& FDocument;
    TGIFImageList& FFrames;
    TProgressScope& FProgress;
    const std::int32_t FFrameCount;
    const std::int64_t FTotal;
    const bool FKeepData;
    std::int64_t FDone = 0;
};

void TDocumentOptimizer::SortColorTables(bool Counted) {
    TGIFGlobalColorMap& global = FDocument.GlobalColorTable();
    // Pillow paints what the first frame leaves uncovered with entry 0 of
    // its table: that entry keeps its place.
    TGIFColorMap* first = &FFrames.FrameAt(0)->EffectiveColorTable();
    if (FirstFrameCoversScreen() || first->EntryCount() == 0)
        first = nullptr;
    const TGIFColorTriple firstEntry = first ? first->Entry(0) : TGIFColorTriple{};
    const std::uint8_t oldBackground = FDocument.ScreenHeader().BackgroundColorIndex();
    // A background index beyond the table names no colour: ImageMagick
    // then fills with an entry that depends on the table's size and order,
    // so such a table stays as it is.
    if (global.EntryCount() > 0 && oldBackground < global.EntryCount()) {
        // The background entry is what a player fills and restores with; no
        // pixel need use it, and sorting must neither drop nor move it.
        const TGIFColorTriple background = global.Entry(oldBackground);
        global.OptimizeEntries();
        if (first == &global)
            KeepEntry(global, 0, firstEntry);
        KeepBackgroundColor(background);
        if (!Counted)
            TrimUnusedTail(global, AllFrames(FFrames), FDocument.ScreenHeader().BackgroundColorIndex());
    }
    // Pillow fills an opaque frame's restore to background with the
    // background entry of the frame's own table, a local one included.
    const std::int32_t newBackground = FDocument.ScreenHeader().BackgroundColorIndex();
    for (std::int32_t i = 0; i < FFrames.ItemCount(); ++i) {
        TGIFSubImage* frame = FFrames.FrameAt(i);
        if (Counted)
            Visited();
        if (TGIFColorMap& local = frame->LocalColorTable(); local.EntryCount() > 0) {
            const bool fills = DisposalOf(*frame) == fdRestoreBackground && !frame->IsTransparent() &&
                               oldBackground < local.EntryCount();
            const TGIFColorTriple fill = fills ? local.Entry(oldBackground) : TGIFColorTriple{};
            local.OptimizeEntries();
            if (first == &local)
                KeepEntry(local, 0, firstEntry);
            if (fills)
                KeepEntry(local, newBackground, fill);
            if (Counted)
                Report();
            else
                TrimUnusedTail(frame->LocalColorTable(), std::array<const TGIFSubImage*, 1>{frame},
                               fills ? newBackground : -1);
        }
    }
}

void TDocumentOptimizer::KeepBackgroundColor(const TGIFColorTriple& Background) {
    TGIFGlobalColorMap& global = FDocument.GlobalColorTable();
    const TColor color = TGIFColorMap::JoinColor(Background);
    std::int32_t index = global.FindColor(color);
    if (index < 0)
        index = global.AppendColor(color);
    FDocument.ScreenHeader().SetBackgroundColorIndex(static_cast<std::uint8_t>(index));
}

// The index of the first frame with a control block, or the frame count.
std::int32_t TDocumentOptimizer::FirstControlFrame() const {
    std::int32_t index = 0;
    while (index < FFrames.ItemCount() && !FFrames.FrameAt(index)->ControlExtension())
        ++index;
    return index;
}

bool TDocumentOptimizer::FirstFrameCoversScreen() const {
    const TRect area = FFrames.FrameAt(0)->FrameArea();
    return area.Left <= 0 && area.Top <= 0 && area.Right >= FDocument.ScreenHeader().LogicalScreenWidth() &&
           area.Bottom >= FDocument.ScreenHeader().LogicalScreenHeight();
}

// Pillow fills a restore to background with the frame's transparent index
// when it has one, and what the first frame leaves uncovered with the first
// frame's: there an index no pixel uses still says something.
bool TDocumentOptimizer::KeepsTransparentIndex(std::int32_t Index) const {
    return DisposalOf(*FFrames.FrameAt(Index)) == fdRestoreBackground || (Index == 0 && !FirstFrameCoversScreen());
}

void TDocumentOptimizer::DropUnusedTransparency(bool Counted) {
    for (std::int32_t i = 0; i < FFrames.ItemCount(); ++i) {
        TGIFSubImage* frame = FFrames.FrameAt(i);
        if (Counted)
            Visited();
        TGIFGraphicControlExtension* control = frame->ControlExtension();
        if (!frame->IsTransparent() || !control || KeepsTransparentIndex(i))
            continue;
        if (!ContainsIndex(frame->PixelData(), control->TransparentColorIndex(), frame->PixelDataSize()))
            control->SetTransparentColorFlag(false);
        if (Counted)
            Report();
    }
}

// A frame that restores its area after it is shown, followed by an opaque
// frame that covers all of that area, may as well keep it: whatever the
// restore brings back is painted over at once. The follower must not
// restore to previous itself, as that would bring back the picture from
// before it, and so this frame's leftovers.
void TDocumentOptimizer::DropDisposalBeforeOpaqueFrames() {
    for (std::int32_t i = 0; i + 1 < FFrames.ItemCount(); ++i) {
        TGIFSubImage* frame = FFrames.FrameAt(i);
        const TGIFSubImage* next = FFrames.FrameAt(i + 1);
        Visited();
        TGIFGraphicControlExtension* control = frame->ControlExtension();
        if (!control || LeavesPictureAsShown(control->DisposalMethod()) || next->IsTransparent())
            continue;
        const TRect own = frame->FrameArea();
        const TRect covering = next->FrameArea();
        TRect common{std::max(own.Left, covering.Left), std::max(own.Top, covering.Top),
                     std::min(own.Right, covering.Right), std::min(own.Bottom, covering.Bottom)};
        if (common.Left >= common.Right || common.Top >= common.Bottom)
            continue;
        if (EqualRect(common, own) && DisposalOf(*next) != fdRestorePrevious)
            control->SetDisposalMethod(fdUnspecified);
        Report();
    }
}

// A frame whose looping block starts each later pass follows the last frame
// there, not the one before it: nothing is merged into it.
void TDocumentOptimizer::MergeFrames() {
    const TGIFExtension* loop = FirstLoopExtension(FFrames);
    const std::int32_t count = FFrames.ItemCount();
    // The shared transparent entries, kept as the frames change rather than
    // found by walking every frame for each merge. The frames before b are
    // as they were: each entry with the first of them that uses it. The
    // frames after b are merged already: their entries in frame order.
    std::vector<std::pair<std::int32_t, std::uint8_t>> before;
    std::array<bool, 256> seen{};
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t index = FFrames.FrameAt(i)->SharedTransparentIndex();
        if (index >= 0 && !seen[static_cast<std::size_t>(index)]) {
            seen[static_cast<std::size_t>(index)] = true;
            before.emplace_back(i, static_cast<std::uint8_t>(index));
        }
    }
    // The frame each merges with, in one forward walk: the nearest earlier
    // one that does not restore to previous (that one is not what stays
    // beneath), or frame 0. Merging changes no disposal.
    std::vector<std::int32_t> beneath(static_cast<std::size_t>(count));
    for (std::int32_t b = 1, below = 0; b < count; ++b) {
        CountListWork(1);
        if (DisposalOf(*FFrames.FrameAt(b - 1)) != fdRestorePrevious)
            below = b - 1;
        beneath[static_cast<std::size_t>(b)] = below;
    }
    std::vector<std::uint8_t> after;
    std::vector<std::uint8_t> shared;
    // ImageMagick lends a frame without a control block the delay of the
    // last block before it: such a frame gains no block of its own.
    const std::int32_t firstControl = FirstControlFrame();
    // Pillow takes an unspecified disposal for the last one specified: where
    // that restores, a frame neither merges with it nor gains transparency.
    std::vector<bool> restoresInPillow(static_cast<std::size_t>(count));
    TFrameDisposal last = fdUnspecified;
    for (std::int32_t f = 0; f < count; ++f) {
        const TFrameDisposal own = DisposalOf(*FFrames.FrameAt(f));
        if (own != fdUnspecified)
            last = own;
        restoresInPillow[static_cast<std::size_t>(f)] = own == fdUnspecified && !LeavesPictureAsShown(last);
    }
    for (std::int32_t b = count - 1; b >= 1; --b) {
        const std::int32_t i = beneath[static_cast<std::size_t>(b)];
        TGIFSubImage* frame = FFrames.FrameAt(b);
        if ((!loop || frame->FrameExtensions().IndexOf(loop) < 0) && (frame->ControlExtension() || b < firstControl) &&
            !restoresInPillow[static_cast<std::size_t>(b)] && !restoresInPillow[static_cast<std::size_t>(i)]) {
            shared.clear();
            seen.fill(false);
            for (const auto& [first, index] : before) {
                if (first >= b)
                    break;
                seen[index] = true;
                shared.push_back(index);
            }
            for (const std::uint8_t index : after)
                if (!seen[index])
                    shared.push_back(index);
            CountListWork(static_cast<std::int64_t>(before.size() + after.size()));
            const std::vector<std::uint8_t> original(frame->PixelData(), frame->PixelData() + frame->PixelDataSize());
            frame->MergeWithPrevious(FFrames.FrameAt(i), &shared);
            if (frame->IsTransparent() && !frame->IsEmpty())
                KeepSmallerInsideChanges(FDocument, *frame, original);
        }
        if (const std::int32_t index = frame->SharedTransparentIndex(); index >= 0) {
            after.erase(std::remove(after.begin(), after.end(), static_cast<std::uint8_t>(index)), after.end());
            after.insert(after.begin(), static_cast<std::uint8_t>(index));
        }
        Visited();
        Report();
    }
}

std::int32_t WrittenDelay(const TGIFSubImage& Frame) {
    const TGIFGraphicControlExtension* control = Frame.ControlExtension();
    return control ? control->DelayTime() : 0;
}

// A blank frame may go when the picture before it stays as it is while the
// blank frame would show, its time can be added to the frame before it, and
// it carries no looping block, nor a data block that is to be kept. Pillow
// and ImageMagick show a delay as written, where a player lengthens a short
// or missing one: the sum means the same to both only when neither delay is
// short or missing.
bool TDocumentOptimizer::CanRemoveWhenBlank(std::int32_t Index) const {
    if (Index == 0)
        return false;
    const TGIFSubImage& frame = *FFrames.FrameAt(Index);
    const TGIFSubImage& before = *FFrames.FrameAt(Index - 1);
    return LeavesPictureAsShown(DisposalOf(before)) && !HasLoopExtension(frame) &&
           !(FKeepData && CarriesDataBlock(frame)) && WrittenDelay(before) >= MinimumFrameDelay &&
           WrittenDelay(frame) >= MinimumFrameDelay &&
           FrameShowTime(before, false) + FrameShowTime(frame, false) <= MaximumFrameDelay;
}

// A frame that restores to background restores its whole area, borders
// included, so it keeps them; frame 0 too, as each new pass of the
// animation restores its area before showing it.
void TDocumentOptimizer::FreeFrames(const std::vector<bool>& Which) {
    std::size_t index = 0;
    FFrames.FreeIf([&Which, &index](const TGIFItem&) { return Which[index++]; });
}

void TDocumentOptimizer::CropTransparentFrames() {
    // Emptied frames go together at the end, so that each does not move
    // the frames after it; the loop only looks at frames before b.
    std::vector<bool> emptied(static_cast<std::size_t>(FFrames.ItemCount()));
    for (std::int32_t b = FFrames.ItemCount() - 1; b >= 0; --b) {
        TGIFSubImage* frame = FFrames.FrameAt(b);
        Visited();
        if (frame->IsEmpty() || !frame->IsTransparent())
            continue;
        if (b > 0 && DisposalOf(*frame) != fdRestoreBackground) {
            const bool removable = CanRemoveWhenBlank(b);
            const std::int32_t delay =
                removable ? FrameShowTime(*FFrames.FrameAt(b - 1), false) + FrameShowTime(*frame, false) : 0;
            frame->CropTransparentBorders(!removable);
            if (frame->IsEmpty()) {
                RequireControlExtension(*FFrames.FrameAt(b - 1)).SetDelayTime(static_cast<std::uint16_t>(delay));
                emptied[static_cast<std::size_t>(b)] = true;
            }
        }
        Report();
    }
    FreeFrames(emptied);
}

void TDocumentOptimizer::RemoveRedundantBlocks(bool Redundant) {
    const TGIFExtension* loopKept = FirstLoopExtension(FFrames);
    // Frames that go are freed together at the end (see CropTransparentFrames).
    std::vector<bool> dropped(static_cast<std::size_t>(FFrames.ItemCount()));
    std::int32_t kept = FFrames.ItemCount();
    // ImageMagick gives a frame without a control block the delay and
    // disposal of the last block before it: only the first block may go.
    const std::int32_t firstControl = FirstControlFrame();
    for (std::int32_t b = FFrames.ItemCount() - 1; b >= 0; --b) {
        TGIFSubImage* frame = FFrames.FrameAt(b);
        TGIFExtensionList& extensions = frame->FrameExtensions();
        // In one pass: freeing them one by one would move those after each.
        const bool alone = kept <= 1;
        const bool strip = !FKeepData;
        extensions.FreeIf([loopKept, alone, strip, Redundant](const TGIFItem& Item) {
            const auto& extension = static_cast<const TGIFExtension&>(Item);
            const bool loop = &extension.ExtensionClass() == &TGIFAppExtNSLoop::ClassInfo;
            return (strip && IsDataBlock(extension)) || (Redundant && loop && (&extension != loopKept || alone));
        });
        if (!Redundant)
            continue;
        const bool single = kept == 1;
        if (const TGIFGraphicControlExtension* control = frame->ControlExtension();
            control && b == firstControl && (control->DelayTime() == 0 || single) && !control->TransparentColorFlag() &&
            !control->UserInputFlag() && (LeavesPictureAsShown(control->DisposalMethod()) || single))
            extensions.FreeAt(extensions.IndexOf(control));
        if (frame->IsEmpty() && extensions.ItemCount() == 0) {
            dropped[static_cast<std::size_t>(b)] = true;
            --kept;
        }
    }
    FreeFrames(dropped);
    FDone += FFrameCount;
    Report();
}

}  // namespace

void TGIFImage::OptimizeDocument(TGIFOptimizeSteps Steps, TReductionMethod Method, [[maybe_unused]] std::int32_t Bits,
                                 [[maybe_unused]] TDitherKind Dither) {
    if (FFrames->ItemCount() == 0)
        return;
    StopAllPainters();
    // No painter may start while the frames change under it.
    const TThreadList<TGIFPainter*>::Locked painters(FActivePainters);
    TProgressScope progress(this, this, errors::SProgressOptimizing, TEndRedraw::No);
    TDocumentOptimizer optimizer(*this, progress, !Steps.Contains(osStripMetadata));
    // Blocks dropped or added before a frame must not change how it reads back.
    for (std::int32_t i = 0; i < FFrames->ItemCount(); ++i)
        FFrames->FrameAt(i)->RestoreImageSeparator();
    if (Steps.Contains(osSortColorTables))
        optimizer.SortColorTables();
    if (Steps.Contains(osRemoveRedundant)) {
        optimizer.DropUnusedTransparency();
        optimizer.DropDisposalBeforeOpaqueFrames();
    } else {
        optimizer.SkipPass();
    }
    if (Steps.Contains(osMergeFrames))
        optimizer.MergeFrames();
    else
        optimizer.SkipPass();
    if (Steps.Contains(osCropTransparent))
        optimizer.CropTransparentFrames();
    else
        optimizer.SkipPass();
    if (Steps.Contains(osRemoveRedundant) || Steps.Contains(osStripMetadata)) {
        if (Steps.Contains(osRemoveRedundant))
            optimizer.DropUnusedTransparency(false);
        optimizer.RemoveRedundantBlocks(Steps.Contains(osRemoveRedundant));
    }
    // Merging and cropping leave entries that no pixel uses any more.
    if (Steps.Contains(osSortColorTables) && (Steps.Contains(osMergeFrames) || Steps.Contains(osCropTransparent)))
        optimizer.SortColorTables(false);
    if (!Steps.Contains(osRemoveRedundant) && Steps.Contains(osReduceColors) && Method == rdPalette)
        RaiseGIFError(errors::SInvalidReductionMethod);
    Changed(this);
}

}  // namespace gif
