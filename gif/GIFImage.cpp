/*
 * Holds a GIF document as a screen header plus an ordered list of frames, and moves it to and from
 * streams, other graphics and the clipboard. Loading empties the document, reads the header, then
 * frames until the trailer, and finally grows the screen to enclose them; saving writes header,
 * frames and trailer in that order. Painter threads read the same frame list, so painters are
 * stopped before it is emptied or a frame is added through AppendFrame. Resizing the screen or
 * replacing a palette the cached rendering was made with drops that rendering and calls Changed.
 * Two fields live just for the length of a save: the document's colour depth and, for lossy
 * output, the composer of what lies beneath each frame.
 */
#include "gifkit/gif/GIFImage.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "gifkit/gif/FrameEncodePool.h"
#include "gifkit/gif/ProgressScope.h"
#include "gifkit/gif/base/ScopeExit.h"
#include "gifkit/gif/base/StreamUtils.h"
#include "gifkit/gif/base/WorkCount.h"
#include "gifkit/gif/codec/LossyLZWEncoder.h"
#include "gifkit/gif/color/Palettes.h"
#include "gifkit/gif/render/GIFPainter.h"

namespace gif {

// The constructor copies the drawing, reduction, compression, painter, speed and limit defaults,
// so changing one affects documents created afterwards, not existing ones.
TGIFDrawFlags DefaultDrawFlags = kInitialDrawFlags;
TReductionMethod DefaultReductionMethod = rdNetscape;
std::int32_t DefaultReductionBits = 8;
TDitherKind DefaultDitherKind = dkNearest;
TGIFCompressionKind DefaultCompressionKind = ckLZW;
TThreadPriority DefaultPainterPriority = platform::tpNormal;
std::int32_t DefaultAnimationSpeed = 100;
// Unlike the defaults above, this flag and the two after it are read at the moment of use, so a
// change reaches existing documents too.
bool AutoDitherNeeded = false;
bool RenderWhileLoading = false;
bool OptimizeOnWriteData = false;
std::uint16_t GIFClipboardFormat = 0;
// A reference, not a copy: assigning to it changes the platform's own limit as well.
std::int64_t& DefaultMaxPixels = platform::DefaultMaxPixels;
std::int64_t DefaultMaxDocumentPixels = kDefaultMaxDocumentPixels;

namespace {

// The largest value the descriptor's 16-bit width and height can hold.
constexpr std::int32_t kMaxScreenSize = 0xFFFF;
const TRect kNoRect{};

}  // namespace

PLATFORM_DEFINE_GRAPHIC_CLASS(TGIFImage, nullptr);

// PixelLimitMessage makes the decision; an empty message means the size is allowed.
void RequirePixelLimit(std::int64_t Width, std::int64_t Height, std::int64_t Limit) {
    const std::string message = platform::PixelLimitMessage(Width, Height, Limit);
    if (!message.empty())
        RaiseGIFError(message.c_str(), platform::ekPixelLimit);
}

// ---------------------------------------------------------------- frame list

TGIFSubImage* TGIFImageList::FrameAt(std::int32_t Index) { return static_cast<TGIFSubImage*>(ItemAt(Index)); }

const TGIFSubImage* TGIFImageList::FrameAt(std::int32_t Index) const {
    return static_cast<const TGIFSubImage*>(ItemAt(Index));
}

void TGIFImageList::SaveToStream(TStream& Stream) {
    const std::int32_t count = ItemCount();
    SaveFramesInOrder(*this, Stream, [this, count](std::int32_t i) {
        if (TGIFImage* document = OwnerImage())
            document->Progress(this, platform::psRunning, Percent(i + 1, count), false, kNoRect,
                               errors::SProgressSaving);
    });
}

// Reads frames until the trailer, the end of the stream or a byte that starts no known block. A
// Parent that is not a TGIFImage leaves document null, and then no progress is reported.
void TGIFImageList::LoadFromStream(TStream& Stream, TObject* Parent) {
    auto* document = dynamic_cast<TGIFImage*>(Parent);
    for (;;) {
        std::int32_t byte = GetStreamByte(Stream);
        // Stray zero bytes (a block terminator too many) are skipped.
        while (byte == 0)
            byte = GetStreamByte(Stream);
        if (byte < 0)
            return;
        // Puts the byte back, because the frame, or the trailer read after this list, expects to
        // read its own first byte.
        Stream.Seek(-1, soCurrent);
        if (byte == bsTrailer)
            return;
        // An extension introducer starts a frame too, since extensions come before the image
        // descriptor they belong to. Any other byte ends the list with a warning instead of an
        // error, which keeps the frames read so far.
        if (byte != bsExtensionIntroducer && byte != bsImageSeparator) {
            ReportWarning(1, errors::SUnknownBlock);
            return;
        }
        auto frame = std::make_unique<TGIFSubImage>(document);
        frame->LoadFromStream(Stream);
        // Appended only once fully read, so a frame whose loading raises never enters the list.
        Append(std::move(frame));
        if (document)
            document->Progress(this, platform::psRunning, Percent(Stream.Position(), Stream.Size()), RenderWhileLoading,
                               kNoRect, errors::SProgressLoading);
    }
}

// ---------------------------------------------------------------- document

TGIFImage::TGIFImage()
    : FFrames(std::make_unique<TGIFImageList>(this)),
      FScreenHeader(std::make_unique<TGIFHeader>(this)),
      FDrawFlags(DefaultDrawFlags),
      FReductionMethod(DefaultReductionMethod),
      FReductionBits(DefaultReductionBits),
      FDitherKind(DefaultDitherKind),
      FCompressionKind(DefaultCompressionKind),
      FPainterPriority(DefaultPainterPriority),
      FAnimationSpeed(DefaultAnimationSpeed) {
    // Negative defaults become 0, which for the document limit means no limit at all (see
    // AcquireFramePixels).
    FMaxPixels = std::max<std::int64_t>(DefaultMaxPixels, 0);
    FMaxDocumentPixels = std::max<std::int64_t>(DefaultMaxDocumentPixels, 0);
    // Needs the frame list and the header, which the initialisers above have already created.
    EmptyDocument();
}

TGIFImage::~TGIFImage() {
    try {
        StopAllPainters();
    } catch (...) {
        // A painter's error met while waiting cannot leave a destructor; the
        // next servicing of the main-thread queue raises it instead.
        platform::RaiseAtNextCheckSynchronize(std::current_exception());
    }
    {
        // Painters still listed (a synchronous one whose handler freed the
        // document) must not touch it again.
        TThreadList<TGIFPainter*>::Locked painters(FActivePainters);
        // The list lock is held for this block alone and given up before EmptyDocument, which goes
        // through StopAllPainters again.
        for (std::int32_t i = painters->Count() - 1; i >= 0; --i)
            painters.List()[i]->DetachDocument();
    }
    EmptyDocument();
    FFrames.reset();
    FScreenHeader.reset();
}

// Clears frames, global table, screen size and palette, while options, limits and handlers stay.
// The packed fields are recomputed after the frames are gone, because PrepareScreenDescriptor asks
// the document, and so its frames, for the resolution.
void TGIFImage::EmptyDocument() {
    StopAllPainters();
    FFrames->FreeAll();
    FScreenHeader->GlobalColorTable().ResetEntries();
    FScreenHeader->SetLogicalScreenWidth(0);
    FScreenHeader->SetLogicalScreenHeight(0);
    FScreenHeader->PrepareScreenDescriptor();
    SetPalette(nullptr);
}

// Without a handler the warning is dropped and the work goes on.
void TGIFImage::ReportWarning(TObject* Sender, std::uint8_t Severity, const std::string& Message) {
    if (OnFormatWarning)
        OnFormatWarning(Sender, Severity, Message);
}

std::int32_t TGIFImage::AppendFrame(TPersistent* Source) {
    if (dynamic_cast<TGraphic*>(Source)) {
        auto frame = std::make_unique<TGIFSubImage>(this);
        // The list is not touched until this has succeeded, so a source the frame cannot take
        // leaves the document unchanged.
        frame->Assign(Source);
        return AppendFrame(std::move(frame));
    }
    // A frame changes hands only through the owning overload.
    RaiseGIFError(errors::SUnsupportedClass);
}

// Takes ownership of the frame and answers its index. A null frame is refused before any painter
// is stopped.
std::int32_t TGIFImage::AppendFrame(std::unique_ptr<TGIFSubImage> Frame) {
    if (!Frame)
        RaiseGIFError(errors::SUnsupportedClass);
    // A painter thread reads the frame list; it must be gone before the list
    // changes. This also releases the cached rendering.
    StopAllPainters();
    const std::int32_t index = FFrames->Append(std::move(Frame));
    Changed(this);
    return index;
}

void TGIFImage::SetMaxPixels(std::int64_t Value) { FMaxPixels = std::max<std::int64_t>(Value, 0); }

// Answers null except during a save with a lossiness above 0, since SaveToStream creates the
// composer and drops it at the end.
std::shared_ptr<const std::vector<std::uint32_t>> TGIFImage::SavingBeneathOf(const TGIFSubImage& Frame) const {
    return FSavingBeneath ? FSavingBeneath->BeneathOf(*FFrames, Frame) : nullptr;
}

void TGIFImage::SetLossiness(std::int32_t Value) { FLossiness = std::clamp(Value, 0, kMaxLossiness); }

void TGIFImage::SetMaxDocumentPixels(std::int64_t Value) { FMaxDocumentPixels = std::max<std::int64_t>(Value, 0); }

void TGIFImage::RequirePictureSize(std::int64_t Width, std::int64_t Height) const {
    RequirePixelLimit(Width, Height, FMaxPixels);
}

// Adds first and checks afterwards, so two threads cannot both claim the same remaining room. With
// a limit of 100, 80 held and Count 30, the sum 110 is too large: the 30 are taken back and the
// error names 110. A caller that got the error holds nothing and must not release.
void TGIFImage::AcquireFramePixels(std::int64_t Count) {
    const std::int64_t held = FHeldPixels.fetch_add(Count) + Count;
    if (FMaxDocumentPixels > 0 && held > FMaxDocumentPixels) {
        FHeldPixels.fetch_sub(Count);
        RaiseGIFError(
            Format(errors::SDocumentTooLarge, static_cast<long long>(held), static_cast<long long>(FMaxDocumentPixels))
                .c_str(),
            platform::ekPixelLimit);
    }
}

// Must match one successful AcquireFramePixels with the same Count, or the running total drifts.
void TGIFImage::ReleaseFramePixels(std::int64_t Count) { FHeldPixels.fetch_sub(Count); }

// Takes the highest version among the frames and stops at 89a, beyond which there is nothing
// higher. This relies on gvUnknown, gv87a and gv89a being in ascending order.
TGIFVersionKind TGIFImage::RequiredVersion() const {
    TGIFVersionKind version = gvUnknown;
    for (std::int32_t i = 0; i < FFrames->ItemCount() && version != gv89a; ++i)
        version = std::max(version, FFrames->FrameAt(i)->RequiredVersion());
    // A sorted global table or an aspect ratio is 89a too; a document
    // without frames stays unwritable.
    if (version != gvUnknown)
        version = std::max(version, FScreenHeader->RequiredVersion());
    return version;
}

// One less than the greatest depth found: a header of depth 4 and a frame of depth 8 give max(3,
// 7) = 7.
std::int32_t TGIFImage::ColorResolution() const {
    std::int32_t resolution = FScreenHeader->ColorResolution();
    for (std::int32_t i = 0; i < FFrames->ItemCount(); ++i)
        resolution = std::max(resolution, FFrames->FrameAt(i)->ColorDepth() - 1);
    return resolution;
}

std::int32_t TGIFImage::ColorDepth() const {
    // During a save the depth is already known, so repeated questions do not walk the frame list
    // each time.
    if (FSavingColorDepth > 0)
        return FSavingColorDepth;
    CountListWork(FFrames->ItemCount());
    std::int32_t depth = FScreenHeader->ColorDepth();
    for (std::int32_t i = 0; i < FFrames->ItemCount(); ++i)
        depth = std::max(depth, FFrames->FrameAt(i)->ColorDepth());
    return depth;
}

// The web palette flag is required in any case; dfWebPaletteIfPaletted narrows it to screens of at
// most 8 bits per pixel, as measured at unit start.
bool TGIFImage::DitherNeeded() const {
    return FDrawFlags.Contains(dfWebPalette) && (!FDrawFlags.Contains(dfWebPaletteIfPaletted) || AutoDitherNeeded);
}

// Only ever enlarges: a frame at left 10 with width 20 needs a screen 30 wide, and a wider screen
// stays. Unlike ExtendScreen it neither releases the cached rendering nor calls Changed.
void TGIFImage::GrowScreenToFrames() {
    for (std::int32_t i = 0; i < FFrames->ItemCount(); ++i) {
        const TGIFSubImage* frame = FFrames->FrameAt(i);
        // A frame reaching past 65535 cannot be enclosed; the screen stops there.
        const std::int32_t right = std::min(frame->ImageLeft() + frame->ImageWidth(), kMaxScreenSize);
        const std::int32_t bottom = std::min(frame->ImageTop() + frame->ImageHeight(), kMaxScreenSize);
        if (right > FScreenHeader->LogicalScreenWidth())
            FScreenHeader->SetLogicalScreenWidth(static_cast<std::uint16_t>(right));
        if (bottom > FScreenHeader->LogicalScreenHeight())
            FScreenHeader->SetLogicalScreenHeight(static_cast<std::uint16_t>(bottom));
    }
}

// Grows each side on its own, stopping at 65535, and notifies once even when both change. Smaller
// values are ignored.
void TGIFImage::ExtendScreen(std::int32_t Width, std::int32_t Height) {
    Width = std::min(Width, kMaxScreenSize);
    Height = std::min(Height, kMaxScreenSize);
    bool changed = false;
    if (Width > FScreenHeader->LogicalScreenWidth()) {
        FScreenHeader->SetLogicalScreenWidth(static_cast<std::uint16_t>(Width));
        changed = true;
    }
    if (Height > FScreenHeader->LogicalScreenHeight()) {
        FScreenHeader->SetLogicalScreenHeight(static_cast<std::uint16_t>(Height));
        changed = true;
    }
    if (changed) {
        ReleaseCachedBitmap();
        Changed(this);
    }
}

// Refuses a width that would cut off a frame: with one at left 10 and width 20, anything below 30
// raises. All checks run before the header is touched, so a refused value changes nothing.
void TGIFImage::SetWidth(std::int32_t Value) {
    for (std::int32_t i = 0; i < FFrames->ItemCount(); ++i) {
        const TGIFSubImage* frame = FFrames->FrameAt(i);
        if (frame->ImageLeft() + frame->ImageWidth() > Value)
            RaiseGIFError(errors::SImageWidthTooSmall);
    }
    // The descriptor holds 16 bits; a larger screen cannot be stored.
    if (Value < 0 || Value > kMaxScreenSize)
        RaiseGIFError(errors::SInvalidImageDimensions);
    // Setting the same value keeps the cached rendering and sends no notification.
    if (Value == FScreenHeader->LogicalScreenWidth())
        return;
    FScreenHeader->SetLogicalScreenWidth(static_cast<std::uint16_t>(Value));
    ReleaseCachedBitmap();
    Changed(this);
}

// Follows the same order as SetWidth, with each frame's bottom edge as the lower bound.
void TGIFImage::SetHeight(std::int32_t Value) {
    for (std::int32_t i = 0; i < FFrames->ItemCount(); ++i) {
        const TGIFSubImage* frame = FFrames->FrameAt(i);
        if (frame->ImageTop() + frame->ImageHeight() > Value)
            RaiseGIFError(errors::SImageHeightTooSmall);
    }
    if (Value < 0 || Value > kMaxScreenSize)
        RaiseGIFError(errors::SInvalidImageDimensions);
    if (Value == FScreenHeader->LogicalScreenHeight())
        return;
    FScreenHeader->SetLogicalScreenHeight(static_cast<std::uint16_t>(Value));
    ReleaseCachedBitmap();
    Changed(this);
}

HPALETTE TGIFImage::GetPalette() {
    // Frame 0 may ask the document back: that loop has no answer.
    if (FPaletteBusy)
        RaiseGIFError(errors::SNoColorTable);
    FPaletteBusy = true;
    // Set up after the busy check, so a nested call that raises there does not clear the flag of
    // the outer call still running.
    TScopeExit clearBusy([this] { FPaletteBusy = false; });
    if (FCachedBitmap && FCachedBitmap->GetPalette())
        return FCachedBitmap->GetPalette();
    // A stored handle comes before the dither palette and the global table. Palettes made below
    // are stored here, so later calls answer the same handle; frame 0's palette is passed on
    // without being stored.
    if (FPaletteHandle)
        return FPaletteHandle.Get();
    if (DitherNeeded()) {
        FPaletteHandle.Reset(MakeNetscapePalette());
        return FPaletteHandle.Get();
    }
    if (GlobalColorTable().EntryCount() > 0) {
        FPaletteHandle.Reset(GlobalColorTable().CreateLogicalPalette());
        return FPaletteHandle.Get();
    }
    if (FFrames->ItemCount() > 0)
        return FFrames->FrameAt(0)->FramePalette();
    return nullptr;
}

void TGIFImage::SetPalette(HPALETTE Value) {
    // Leaving early also keeps Reset from being given the handle it already holds.
    if (Value == FPaletteHandle.Get())
        return;
    FPaletteHandle.Reset(Value);
    // Only a cached rendering made with another palette is out of date. Without one the handle is
    // simply replaced and nobody is notified.
    const bool stale = FCachedBitmap && FCachedBitmap->GetPalette() != Value;
    if (stale) {
        ReleaseCachedBitmap();
        SetPaletteModified(true);
        Changed(this);
    }
}

// ---------------------------------------------------------------- copies

void TGIFImage::Assign(TPersistent* Source) {
    // Without this check AssignDocument would empty the source before copying it.
    if (Source == this)
        return;
    if (!Source) {
        EmptyDocument();
        return;
    }
    if (auto* document = dynamic_cast<TGIFImage*>(Source)) {
        AssignDocument(*document);
        return;
    }
    AssignGraphic(Source);
}

void TGIFImage::AssignDocument(TGIFImage& Source) {
    EmptyDocument();
    // The source's handlers serve the copy while it runs; a copy never keeps them.
    OnProgress = Source.OnProgress;
    OnFormatWarning = Source.OnFormatWarning;
    TScopeExit dropHandlers([this] {
        OnProgress = nullptr;
        OnFormatWarning = nullptr;
    });
    // Declared after dropHandlers and therefore destroyed before it, so the source's progress
    // handler is still in place when this scope ends.
    TProgressScope progress(this, this, errors::SProgressCopying, TEndRedraw::No);
    FScreenHeader->Assign(&Source.ScreenHeader());
    FPainterPriority = Source.FPainterPriority;
    FBackgroundOverride = Source.FBackgroundOverride;
    FDrawFlags = Source.FDrawFlags;
    FReductionMethod = Source.FReductionMethod;
    FDitherKind = Source.FDitherKind;
    FForcedFrame = Source.FForcedFrame;
    // The copy holds what the source was allowed to.
    FMaxPixels = Source.FMaxPixels;
    // Set before any frame is copied, so AcquireFramePixels calls made meanwhile are measured
    // against the source's limit.
    FMaxDocumentPixels = Source.FMaxDocumentPixels;
    OnFormatWarning = Source.OnFormatWarning;
    // The painting handlers, unlike the progress and warning ones, stay with the copy.
    OnPaintStart = Source.OnPaintStart;
    OnFramePaint = Source.OnFramePaint;
    OnFramePainted = Source.OnFramePainted;
    OnLoopRestart = Source.OnLoopRestart;
    OnPaintEnd = Source.OnPaintEnd;
    const std::int32_t count = Source.Frames().ItemCount();
    for (std::int32_t i = 0; i < count; ++i) {
        auto frame = std::make_unique<TGIFSubImage>(this);
        frame->Assign(Source.Frames().FrameAt(i));
        AppendFrame(std::move(frame));
        progress.Running(Percent(i + 1, count));
    }
    // The header copy already brought the source's screen size; this matters only when a frame
    // reaches beyond it.
    GrowScreenToFrames();
}

// Turns any other source into a document of one frame. When the frame's Assign raises
// EConvertError nothing has been appended yet, so the fallback starts from an empty document;
// other errors pass to the caller.
void TGIFImage::AssignGraphic(TPersistent* Source) {
    EmptyDocument();
    try {
        auto frame = std::make_unique<TGIFSubImage>(this);
        frame->Assign(Source);
        AppendFrame(std::move(frame));
    } catch (const platform::EConvertError&) {
        // The frame could not take it; perhaps the source can assign itself.
        TGraphic::Assign(Source);
    }
}

// A bitmap receives the cached rendering; other destinations are left to the base class.
void TGIFImage::AssignTo(TPersistent* Dest) {
    if (auto* bitmap = dynamic_cast<TBitmap*>(Dest)) {
        bitmap->Assign(CachedBitmap());
        return;
    }
    TGraphic::AssignTo(Dest);
}

// ---------------------------------------------------------------- streams

void TGIFImage::SaveToStream(TStream& Stream) {
    TProgressScope progress(this, this, errors::SProgressSaving, TEndRedraw::Yes);
    // Computed while the field is still 0, which makes ColorDepth walk the frames this once.
    FSavingColorDepth = ColorDepth();
    // Runs on an error too; a depth left behind would hide frames added or changed after the save.
    const TScopeExit forgetDepth([this] { FSavingColorDepth = 0; });
    // The composer exists only for lossy output; otherwise SavingBeneathOf answers null to the
    // frames.
    if (FLossiness > 0)
        FSavingBeneath = std::make_unique<TBeneathComposer>(Width(), Height(), FMaxPixels);
    const TScopeExit forgetBeneath([this] { FSavingBeneath.reset(); });
    // Goes first because it also raises for a document without frames, before a single byte is
    // written.
    FScreenHeader->SaveToStream(Stream);
    FFrames->SaveToStream(Stream);
    TGIFTrailer trailer(this);
    trailer.SaveToStream(Stream);
}

void TGIFImage::LoadFromStream(TStream& Stream) {
    TProgressScope progress(this, this, errors::SProgressLoading, TEndRedraw::Yes);
    EmptyDocument();
    const std::int64_t start = Stream.Position();
    try {
        FScreenHeader->LoadFromStream(Stream);
        FFrames->LoadFromStream(Stream, this);
        // A file may declare a screen smaller than its frames, so the declared size counts as a
        // minimum.
        GrowScreenToFrames();
        TGIFTrailer trailer(this);
        trailer.LoadFromStream(Stream);
    } catch (...) {
        // The caller gets the stream back where loading began and can try another reader. The
        // document is not emptied again: frames read before the error remain.
        Stream.SetPosition(start);
        throw;
    }
}

void TGIFImage::WriteData(TStream& Stream) {
    // When switched on, the optimisation is applied to this document itself, not to a temporary
    // copy.
    if (OptimizeOnWriteData)
        OptimizeDocument(kAllOptimizeSteps, rdNone, 8, dkNearest);
    TGraphic::WriteData(Stream);
}

// ---------------------------------------------------------------- clipboard

void TGIFImage::LoadFromClipboardFormat(std::uint16_t AFormat, THandle AData, HPALETTE APalette) {
    if (AData == 0)
        AData = platform::GetClipboardData(AFormat);
    // The format number is 0 until InitializeGIFImageUnit has registered it, so the middle test
    // stops an AFormat of 0 from matching.
    if (AData != 0 && GIFClipboardFormat != 0 && AFormat == GIFClipboardFormat) {
        auto memory = reinterpret_cast<platform::HGLOBAL>(AData);
        const void* bytes = platform::GlobalLock(memory);
        // Unlocks on every way out, including an error raised while loading.
        TScopeExit unlock([memory] { platform::GlobalUnlock(memory); });
        TMemoryStream stream;
        // GlobalSize may answer more than was asked for when the block was allocated. Such extra
        // bytes do no harm, as loading stops at the trailer.
        if (bytes)
            stream.WriteBuffer(bytes, static_cast<std::int32_t>(platform::GlobalSize(memory)));
        // Writing left the position at the end, and loading starts from the current position.
        stream.SetPosition(0);
        LoadFromStream(stream);
        return;
    }
    if (AData != 0 && AFormat == platform::CF_BITMAP) {
        TBitmap bitmap;
        bitmap.LoadFromClipboardFormat(AFormat, AData, APalette);
        // Goes through AssignGraphic, so the bitmap becomes the only frame.
        Assign(&bitmap);
        return;
    }
    RaiseGIFError(errors::SUnsupportedClipboardFormat);
}

// Offers up to two forms: the bitmap through the caller's three parameters, and the GIF stream
// placed on the clipboard directly under its own format. An empty document leaves the parameters
// untouched.
void TGIFImage::SaveToClipboardFormat(std::uint16_t& AFormat, THandle& AData, HPALETTE& APalette) {
    if (GetEmpty())
        return;
    // The bitmap form comes from the cached rendering, when there is one.
    if (TBitmap* cached = CachedBitmap())
        cached->SaveToClipboardFormat(AFormat, AData, APalette);
    TMemoryStream stream;
    SaveToStream(stream);
    // SetClipboardData needs movable global memory, so the stream is copied into such a block. If
    // none can be had, the bitmap form stands alone.
    platform::TGlobalHolder memory(GlobalAlloc(GMEM_MOVEABLE, static_cast<std::size_t>(stream.Size())));
    if (!memory)
        return;
    if (void* bytes = GlobalLock(memory.Get())) {
        std::memcpy(bytes, stream.Memory(), static_cast<std::size_t>(stream.Size()));
        GlobalUnlock(memory.Get());
    }
    // On failure the holder still owns the block and frees it as the error leaves; ownership is
    // given up only after success.
    if (platform::SetClipboardData(GIFClipboardFormat, reinterpret_cast<THandle>(memory.Get())) == 0)
        RaiseGIFError(errors::SClipboardFailed);
    // The clipboard owns the block from here.
    memory.Release();
}

// ---------------------------------------------------------------- unit start and end

void InitializeGIFImageUnit() {
    platform::TPicture::RegisterFileFormat(GIFExtension, GIFDescription, &TGIFImage::ClassInfo);
    // Must come before the registration below, which passes the number obtained here.
    GIFClipboardFormat = platform::RegisterClipboardFormat(GIFClipboardFormatName);
    platform::TPicture::RegisterClipboardFormat(GIFClipboardFormat, &TGIFImage::ClassInfo);
    const TScreenDCHolder screen(GetDC(nullptr));
    // Measured once for the whole process: 8 bits on 1 plane give 8 and turn dithering on, 32 bits
    // on 1 plane do not.
    AutoDitherNeeded = GetDeviceCaps(screen.Get(), BITSPIXEL) * GetDeviceCaps(screen.Get(), PLANES) <= 8;
}

// Belongs after the last load, since reading extension blocks looks classes up in the registries
// freed here.
void FinalizeGIFImageUnit() {
    FreeExtensionRegistries();
    platform::TPicture::UnregisterGraphicClass(&TGIFImage::ClassInfo);
}

}  // namespace gif
