#pragma once

#include "gifkit/Export.h"

// The GIF document, TGIFImage: a graphic class of the picture framework that
// owns a logical screen header (with the global colour table) and a list of
// frames. This is the library's chief header: it brings in every part of the
// document model.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gifkit/gif/GIFColorMap.h"
#include "gifkit/gif/base/GIFErrors.h"
#include "gifkit/gif/base/GIFException.h"
#include "gifkit/gif/GIFExtensions.h"
#include "gifkit/gif/GIFHeader.h"
#include "gifkit/gif/GIFItem.h"
#include "gifkit/gif/GIFSubImage.h"
#include "gifkit/gif/LossyBeneath.h"
#include "gifkit/gif/Optimize.h"
#include "gifkit/gif/base/GIFTypes.h"
#include "gifkit/gif/Platform.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

class TGIFPainter;

// ---- process-wide settings. A document copies the seven defaults once, in
// its constructor; the options are read where they apply. Main thread only.
extern TGIFDrawFlags DefaultDrawFlags;
extern TReductionMethod DefaultReductionMethod;
extern std::int32_t DefaultReductionBits;
extern TDitherKind DefaultDitherKind;
extern TGIFCompressionKind DefaultCompressionKind;
extern TThreadPriority DefaultPainterPriority;
extern std::int32_t DefaultAnimationSpeed;
extern bool AutoDitherNeeded;
extern bool RenderWhileLoading;
extern bool OptimizeOnWriteData;
extern std::uint16_t GIFClipboardFormat;

// ---- pixel limits. Every size a file declares is checked against them
// before anything is allocated: a frame's pixels, and every picture of a
// frame's, the logical screen's or a painter's size, against the pixel
// limit; the pixels of all frames a document holds at once against the
// document limit. 0 means no limit (the platform's largest bitmap, 2^28
// pixels, still bounds a frame). A document copies the defaults in its
// constructor.
// 2^27 pixels: above the largest GIFs in real use, below the 2^28 the
// platform can render, and rendered at 32 bits still only 512 MiB a picture.
inline constexpr std::int64_t kDefaultMaxPixels = platform::kDefaultMaxPixels;
// 2^30 pixels, one byte each: eight pictures at the pixel limit, or a
// thousand frames of 1024 x 1024.
inline constexpr std::int64_t kDefaultMaxDocumentPixels = std::int64_t{1} << 30;
// The pixel limit is one setting with the platform's image readers
// (platform::DefaultMaxPixels): a BMP, ICO, PNG or JPEG that declares more
// is refused with the same message before it is decoded.
extern std::int64_t& DefaultMaxPixels;
extern std::int64_t DefaultMaxDocumentPixels;

// Raises "Image of W x H pixels (N) exceeds the pixel limit of L" when
// Width x Height is more than Limit (none when Limit is 0).
void RequirePixelLimit(std::int64_t Width, std::int64_t Height, std::int64_t Limit);

inline constexpr TGIFDrawFlags kInitialDrawFlags{0x068F};
inline constexpr TColor kNoBackgroundOverride = static_cast<TColor>(0x1FFFFFFF);
inline constexpr const char* GIFExtension = "GIF";
inline constexpr const char* GIFDescription = "GIF Image";
inline constexpr const char* GIFClipboardFormatName = "GIF Image";

using TGIFWarning = std::function<void(TObject* Sender, std::uint8_t Severity, const std::string& Message)>;

// The document's frames; reading and writing walk the block sequence.
class TGIFImageList final : public TGIFList {
public:
    PLATFORM_CLASS_NAME(TGIFImageList)
    using TGIFList::TGIFList;

    TGIFSubImage* FrameAt(std::int32_t Index);
    const TGIFSubImage* FrameAt(std::int32_t Index) const;
    void SaveToStream(TStream& Stream) override;
    // Reads frames (each with its extensions) up to the trailer, an unknown
    // block or the end of the stream. Parent is the document.
    void LoadFromStream(TStream& Stream, TObject* Parent) override;
};

class TGIFImage final : public TGraphic {
public:
    PLATFORM_GRAPHIC_CLASS(TGIFImage)
    TGIFImage();
    ~TGIFImage() override;

    // ---- TGraphic
    void Assign(TPersistent* Source) override;
    void Draw(TCanvas& ACanvas, const TRect& Rect) override;
    // True only for this very object.
    bool Equals(TGraphic* Graphic) override { return Graphic == this; }
    bool GetEmpty() const override { return FFrames->ItemCount() == 0; }
    std::int32_t GetHeight() const override { return FScreenHeader->LogicalScreenHeight(); }
    std::int32_t GetWidth() const override { return FScreenHeader->LogicalScreenWidth(); }
    // Refuse a size that would cut a frame off.
    void SetHeight(std::int32_t Value) override;
    void SetWidth(std::int32_t Value) override;
    HPALETTE GetPalette() override;
    // The document owns Value from now on.
    void SetPalette(HPALETTE Value) override;
    // Optimises with every step first when OptimizeOnWriteData is set.
    void WriteData(TStream& Stream) override;
    // On failure the stream goes back to where loading began.
    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) override;
    void LoadFromClipboardFormat(std::uint16_t AFormat, THandle AData, HPALETTE APalette) override;
    void SaveToClipboardFormat(std::uint16_t& AFormat, THandle& AData, HPALETTE& APalette) override;

    // Every warning of the document and its parts ends here.
    virtual void ReportWarning(TObject* Sender, std::uint8_t Severity, const std::string& Message);

    // ---- document
    void EmptyDocument();
    // A graphic is imported into a new frame; a frame is taken over as it
    // is (the document owns it from now on); answers the new index.
    std::int32_t AppendFrame(TPersistent* Source);
    std::int32_t AppendFrame(std::unique_ptr<TGIFSubImage> Frame);
    TGIFImageList& Frames() { return *FFrames; }
    const TGIFImageList& Frames() const { return *FFrames; }
    TGIFHeader& ScreenHeader() { return *FScreenHeader; }
    const TGIFHeader& ScreenHeader() const { return *FScreenHeader; }
    TGIFGlobalColorMap& GlobalColorTable() { return FScreenHeader->GlobalColorTable(); }
    const TGIFGlobalColorMap& GlobalColorTable() const { return FScreenHeader->GlobalColorTable(); }
    // 89a when a frame or the header needs it; gvUnknown without frames.
    TGIFVersionKind RequiredVersion() const;
    std::int32_t ColorResolution() const;
    std::int32_t ColorDepth() const;
    TColor ScreenBackgroundColor() const { return FScreenHeader->ScreenBackgroundColor(); }
    bool DitherNeeded() const;
    // Enlarges the logical screen to enclose every frame.
    void GrowScreenToFrames();
    // Makes the document smaller without changing what it shows, frame by
    // frame (gif/DocumentOptimizer.cpp): the chosen steps, with every
    // painter stopped and none started meanwhile. Bits and Dither are not
    // used: no step reduces colours, and osReduceColors with rdPalette is
    // refused unless osRemoveRedundant is chosen too.
    void OptimizeDocument(TGIFOptimizeSteps Steps, TReductionMethod Method, std::int32_t Bits, TDitherKind Dither);
    // Enlarges the logical screen to at least Width x Height (never beyond
    // 65535, what the descriptor holds); a change drops the cached
    // rendering and is notified.
    void ExtendScreen(std::int32_t Width, std::int32_t Height);

    // ---- settings copied from the defaults
    TGIFDrawFlags DrawFlags() const { return FDrawFlags; }
    void SetDrawFlags(TGIFDrawFlags Value) { FDrawFlags = Value; }
    TReductionMethod ReductionMethod() const { return FReductionMethod; }
    void SetReductionMethod(TReductionMethod Value) { FReductionMethod = Value; }
    std::int32_t ReductionBits() const { return FReductionBits; }
    void SetReductionBits(std::int32_t Value) { FReductionBits = Value; }
    TDitherKind DitherKind() const { return FDitherKind; }
    void SetDitherKind(TDitherKind Value) { FDitherKind = Value; }
    TGIFCompressionKind CompressionKind() const { return FCompressionKind; }
    void SetCompressionKind(TGIFCompressionKind Value) { FCompressionKind = Value; }
    // The LZW coder's colour budget: 0 (the default) codes every pixel
    // exactly; above 0 a pixel may take another entry of its frame's colours
    // within that weighted RGB distance (gif/codec/LossyLZWEncoder.h), for
    // smaller files. Negative values are 0; values above kMaxLossiness are
    // that.
    std::int32_t Lossiness() const { return FLossiness; }
    void SetLossiness(std::int32_t Value);
    // While a lossy save runs: the exact picture the frames before Frame
    // leave beneath it (gif/LossyBeneath.h), for its coder; else none.
    std::shared_ptr<const std::vector<std::uint32_t>> SavingBeneathOf(const TGIFSubImage& Frame) const;
    TThreadPriority PainterPriority() const { return FPainterPriority; }
    void SetPainterPriority(TThreadPriority Value) { FPainterPriority = Value; }
    std::int32_t AnimationSpeed() const { return FAnimationSpeed; }
    void SetAnimationSpeed(std::int32_t Value) { FAnimationSpeed = Value; }
    std::int32_t ForcedFrame() const { return FForcedFrame; }
    void SetForcedFrame(std::int32_t Value) { FForcedFrame = Value; }
    TColor BackgroundOverride() const { return FBackgroundOverride; }
    void SetBackgroundOverride(TColor Value) { FBackgroundOverride = Value; }
    // The pixel limits (0, or a negative value, is none); a lower one
    // applies to what is allocated from now on, frames held already stay.
    std::int64_t MaxPixels() const { return FMaxPixels; }
    void SetMaxPixels(std::int64_t Value);
    std::int64_t MaxDocumentPixels() const { return FMaxDocumentPixels; }
    void SetMaxDocumentPixels(std::int64_t Value);

    // ---- pixel accounting
    // Raises unless a picture of Width x Height is within MaxPixels; called
    // before every picture of a frame's, the screen's or a painter's size
    // is made, and by callers that make such pictures themselves.
    void RequirePictureSize(std::int64_t Width, std::int64_t Height) const;
    // The pixel buffers of this document's frames, in pixels (bytes).
    std::int64_t HeldPixels() const { return FHeldPixels.load(); }
    // A frame's buffer of Count pixels: the first raises "Frames of ...
    // exceed the document's pixel limit" when the sum would pass
    // MaxDocumentPixels, and counts nothing then.
    void AcquireFramePixels(std::int64_t Count);
    void ReleaseFramePixels(std::int64_t Count);

    // ---- drawing and painters (gif/render/ImageDrawing.cpp)
    // The document as one bitmap: the draw painter's picture while it
    // animates into it, else made from frame 0. None without frames.
    TBitmap* CachedBitmap();
    bool HasCachedBitmap() const { return FCachedBitmap != nullptr; }
    // An empty cached bitmap of the document's size and palette, made when
    // there is none; every change of it is a change of the document.
    TBitmap& PrepareCachedBitmap();
    // Asks the draw painter to stop (without waiting) and frees the cached
    // bitmap; whatever changes the frames, size or palette calls this.
    void ReleaseCachedBitmap();
    // Stop the draw painter, or every painter, and wait until the threaded
    // ones are gone (servicing their main-thread steps); then release the
    // cached bitmap. Main thread.
    void StopDrawPainter();
    void StopAllPainters();
    // Creates and lists a painter for Rect of Canvas, written into Slot.
    // Threaded, it is answered still suspended; otherwise it plays the
    // whole animation here, is freed, and none is answered. None also for
    // an empty document or rectangle.
    TGIFPainter* StartPainter(TGIFPainter** Slot, TCanvas& Canvas, TGIFDrawFlags Flags, const TRect& Rect);
    // Puts a whole-document bitmap on Canvas: stretched into Rect, or tiled
    // at the document's size with dfTiled.
    void TileBitmap(TCanvas& Canvas, const TRect& Rect, TBitmap& Bitmap);
    // Every painter that has not finished; the list's lock guards painter
    // creation and ending.
    TThreadList<TGIFPainter*>& ActivePainters() { return FActivePainters; }
    // The painter the last animated Draw started; it clears this itself.
    TGIFPainter* DrawPainter() const { return FDrawPainter; }

    TGIFWarning OnFormatWarning;
    TNotifyEvent OnPaintStart;
    TNotifyEvent OnFramePaint;
    TNotifyEvent OnFramePainted;
    TNotifyEvent OnLoopRestart;
    TNotifyEvent OnPaintEnd;

protected:
    // To a bitmap: the cached rendering; otherwise the platform's refusal.
    void AssignTo(TPersistent* Dest) override;

private:
    void AssignDocument(TGIFImage& Source);
    void AssignGraphic(TPersistent* Source);
    TBitmap& NewCachedBitmap();

    // Before the frames: their buffers are given back as they go.
    std::atomic<std::int64_t> FHeldPixels{0};
    std::int64_t FMaxPixels;
    std::int64_t FMaxDocumentPixels;
    bool FPaletteBusy = false;
    bool FDrawBusy = false;
    TThreadList<TGIFPainter*> FActivePainters;
    TGIFPainter* FDrawPainter = nullptr;
    std::unique_ptr<TGIFImageList> FFrames;
    std::unique_ptr<TGIFHeader> FScreenHeader;
    TPaletteHolder FPaletteHandle;
    TGIFDrawFlags FDrawFlags;
    TReductionMethod FReductionMethod;
    std::int32_t FReductionBits;
    TDitherKind FDitherKind;
    TGIFCompressionKind FCompressionKind;
    std::int32_t FLossiness = 0;
    std::unique_ptr<TBitmap> FCachedBitmap;
    TThreadPriority FPainterPriority;
    std::int32_t FAnimationSpeed;
    std::int32_t FForcedFrame = -1;
    TColor FBackgroundOverride = kNoBackgroundOverride;
    // The depth while a save runs (0 otherwise): every frame without a
    // local table asks for it, and the frames do not change meanwhile.
    std::int32_t FSavingColorDepth = 0;
    // The pictures beneath the frames while a lossy save runs.
    std::unique_ptr<TBeneathComposer> FSavingBeneath;
};

// Unit start and end. Start registers the class with the picture framework
// (extension and clipboard format) and reads the display's depth; end frees
// the extension registries and unregisters the class. Call them explicitly,
// in this order, after the platform's own start (no static initialisers do
// it behind the program's back); TGIFImageUnit does both for a scope.
void InitializeGIFImageUnit();
void FinalizeGIFImageUnit();

class TGIFImageUnit {
public:
    TGIFImageUnit() { InitializeGIFImageUnit(); }
    ~TGIFImageUnit() { FinalizeGIFImageUnit(); }
    TGIFImageUnit(const TGIFImageUnit&) = delete;
    TGIFImageUnit& operator=(const TGIFImageUnit&) = delete;
};

}  // namespace gif

GIFKIT_PUBLIC_END
