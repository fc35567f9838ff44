#pragma once

#include "gifkit/Export.h"

// TGIFPainter shows a document on one rectangle of one canvas: one frame, or
// the whole animation with each frame's delay, disposal and transparency,
// repeated as the loop extension and the draw flags say.
//
// Threaded (dfThreaded) it runs on its own thread, frees itself when its run
// ends, and hands every paint step and event to the main thread, waiting for
// each. Otherwise the document calls Run on its own thread: the whole
// animation plays there, the message queue kept alive while it waits, and
// the document frees the painter afterwards.
//
// The document lists its painters in ActivePainters and stops them before it
// changes its frames (gif/render/ImageDrawing.cpp); a painter leaves the list,
// and clears the slot that names it, in HandleTerminate.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include "gifkit/gif/FrameTiming.h"
#include "gifkit/gif/GIFExtensions.h"
#include "gifkit/gif/Platform.h"
#include "gifkit/gif/base/GIFTypes.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

class TGIFImage;

// Milliseconds waited per hundredth of a second of delay.
inline constexpr std::int32_t DelayMultiplier = 12;

// The colour a painter restores to background with: the document's override,
// else the logical screen's background colour when there is a global table,
// else the window colour.
TColor PainterBackgroundColor(const TGIFImage& Document);

class TGIFPainter final : public TThread {
public:
    PLATFORM_CLASS_NAME(TGIFPainter)

    // A suspended painter; with a slot, it writes itself there.
    TGIFPainter(TGIFPainter** OwnerSlot, TGIFImage* Document, TCanvas& Canvas, const TRect& Rect, TGIFDrawFlags Flags);
    ~TGIFPainter() override;
    TGIFPainter(const TGIFPainter&) = delete;
    TGIFPainter& operator=(const TGIFPainter&) = delete;

    // Threaded: starts the thread (the painter frees itself when done).
    void BeginPainting();
    // Any thread: ends the run at its next step, cutting a wait short.
    void RequestStop();
    // The painting run, on the calling thread (for a synchronous painter).
    void Run() { Execute(); }

    TGIFImage* Document() const { return FDocument.load(); }
    // Only the document does this, when it goes away while the painter is listed.
    void DetachDocument() { FDocument = nullptr; }
    TCanvas& TargetCanvas() const { return FTargetCanvas; }
    const TRect& TargetRect() const { return FTargetRect; }
    TGIFDrawFlags DrawFlags() const { return FDrawFlags; }
    bool IsThreaded() const { return FDrawFlags.Contains(dfThreaded); }
    std::int32_t AnimationSpeed() const { return FAnimationSpeed; }
    bool HasPainted() const { return FHasPainted; }
    // The frame being shown; -1 when not painting. An event handler may set
    // it to choose the next frame.
    std::int32_t ActiveFrame() const { return FActiveFrame; }
    void SetActiveFrame(std::int32_t Value) { FActiveFrame = Value; }
    TFrameDisposal CurrentDisposal() const { return FCurrentDisposal; }
    TFrameDisposal PreviousDisposal() const { return FPreviousDisposal; }
    TColor BackgroundColor() const { return FBackgroundColor; }
    // The composed picture (only when some frame restores), and what lay
    // under the target when the painter was made (only for restoring
    // transparently to background).
    TBitmap* BackupBitmap() const { return FBackupBitmap.get(); }
    TBitmap* BackgroundSnapshot() const { return FBackgroundSnapshot.get(); }
    // The error that ended the run, if any.
    std::exception_ptr PendingError() const { return FPendingError; }

    TNotifyEvent OnPaintStart;
    TNotifyEvent OnFramePaint;
    TNotifyEvent OnFramePainted;
    TNotifyEvent OnLoopRestart;
    TNotifyEvent OnPaintEnd;

protected:
    void Execute() override;
    // A threaded painter's kept error, raised on the main thread once the
    // painter is gone: the application's event loop reports it to the user.
    void BeforeRelease() override;

private:
    void HandleTerminate(TObject* Sender);
    void PlayAll();
    // The wait before a frame; Delay in hundredths.
    void WaitBeforeFrame(TGIFSubImage& Frame);
    void WaitThreaded(std::int32_t WaitMs);
    void WaitPumpingMessages(std::int32_t WaitMs);
    // Runs Step on the main thread (directly when synchronous); nothing once
    // the painter was stopped or lost its document.
    void RunSynchronized(const std::function<void()>& Step);
    void DeliverEvent(const TNotifyEvent& Handler);
    bool Stopped() const { return Terminated() || FDocument == nullptr; }

    // Paint steps, on the main thread.
    void PaintDirect();
    void PaintComposited();
    void RestoreBackground();
    TGIFSubImage& ActiveFrameObject() const;

    // Cleared on the main thread when the run ends or the document goes away.
    std::atomic<TGIFImage*> FDocument;
    TCanvas& FTargetCanvas;
    const TRect FTargetRect;
    const TGIFDrawFlags FDrawFlags;
    const std::int32_t FAnimationSpeed;
    std::int32_t FActiveFrame = -1;
    TFrameDisposal FCurrentDisposal = fdKeep;
    TFrameDisposal FPreviousDisposal = fdKeep;
    TColor FBackgroundColor;
    std::unique_ptr<TBitmap> FBackupBitmap;
    std::unique_ptr<TBitmap> FComposeBitmap;
    std::unique_ptr<TBitmap> FBackgroundSnapshot;
    HDC FTargetDC = nullptr;
    // Read by a main thread that waits for the first frame.
    std::atomic<bool> FHasPainted{false};
    TGIFPainter** FOwnerSlot;
    platform::TEventHandle FWakeEvent;
    std::exception_ptr FPendingError;
    bool FTerminateHandled = false;

    // Timing of the run, in milliseconds of the platform's clock.
    std::int32_t FDelay = 0;
    std::uint32_t FLastTick = 0;
    std::int32_t FLastWait = 0;
};

}  // namespace gif

GIFKIT_PUBLIC_END
