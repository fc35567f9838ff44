// The animation painter: waits, disposals, loops and events of one run.

#include "gifkit/gif/render/GIFPainter.h"

#include <optional>

#include "gifkit/gif/GIFImage.h"

namespace gif {

namespace {

// The set of disposal values some frame asks for.
class TDisposalSet {
public:
    // The mask keeps the shift within 0 to 7, so whatever value a file carries lands in the low
    // eight bits; a value of 2 sets bit 4.
    void Include(TFrameDisposal Value) { FBits |= 1u << (Value & 7); }
    bool Contains(TFrameDisposal Value) const { return (FBits & (1u << (Value & 7))) != 0; }

private:
    std::uint32_t FBits = 0;
};

// dfResetEachPass counts as a restore to background even when no frame asks for one, because the
// clearing before frame 0 needs the backup bitmap that this value makes the constructor create.
// Frames without a control extension add nothing.
TDisposalSet DisposalsOf(TGIFImage& Document, TGIFDrawFlags Flags) {
    TDisposalSet set;
    if (Flags.Contains(dfResetEachPass))
        set.Include(fdRestoreBackground);
    for (std::int32_t i = 0; i < Document.Frames().ItemCount(); ++i)
        if (const TGIFGraphicControlExtension* control = Document.Frames().FrameAt(i)->ControlExtension())
            set.Include(control->DisposalMethod());
    return set;
}

// A bitmap of Rect's size holding what Canvas shows there.
std::unique_ptr<TBitmap> CopyOfArea(TCanvas& Canvas, const TRect& Rect) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetHeight(Rect.Bottom - Rect.Top);
    bitmap->SetWidth(Rect.Right - Rect.Left);
    // The copy mode belongs to the receiving canvas, so it is set here to replace the pixels and
    // not combine them with what the new bitmap holds.
    bitmap->Canvas().SetCopyMode(SRCCOPY);
    bitmap->Canvas().CopyRect(bitmap->Canvas().ClipRect(), Canvas, Rect);
    return bitmap;
}

TRect WholeArea(TBitmap& Bitmap) { return TRect{0, 0, Bitmap.Width(), Bitmap.Height()}; }

}  // namespace

// The document's override comes first, then the global table's background, then the window colour
// of the system. ColorToRGB turns a system colour into plain RGB, so the result can be compared
// and stored as it is.
TColor PainterBackgroundColor(const TGIFImage& Document) {
    if (Document.BackgroundOverride() != kNoBackgroundOverride)
        return static_cast<TColor>(ColorToRGB(Document.BackgroundOverride()));
    if (Document.GlobalColorTable().EntryCount() > 0)
        return Document.ScreenBackgroundColor();
    return static_cast<TColor>(ColorToRGB(clWindow));
}

// ---------------------------------------------------------------- life

TGIFPainter::TGIFPainter(TGIFPainter** OwnerSlot, TGIFImage* Document, TCanvas& Canvas, const TRect& Rect,
                         TGIFDrawFlags Flags)
    : TThread(true),
      FDocument(Document),
      FTargetCanvas(Canvas),
      FTargetRect(Rect),
      FDrawFlags(Flags),
      FAnimationSpeed(Document->AnimationSpeed()),
      FBackgroundColor(PainterBackgroundColor(*Document)),
      FOwnerSlot(OwnerSlot) {
    // A threaded painter deletes itself when its run ends; a synchronous one is left for its
    // creator to delete.
    SetFreeOnTerminate(IsThreaded());
    OnTerminate = [this](TObject* Sender) { HandleTerminate(Sender); };
    // Without this event WaitThreaded returns at once, so a negative speed plays with no delay.
    // Speed 0 does get one, since there the thread waits on it without a time limit between
    // frames.
    if (Flags.Contains(dfThreaded) && Flags.Contains(dfAnimate) && Document->Frames().ItemCount() > 1 &&
        FAnimationSpeed >= 0)
        FWakeEvent = CreateEventHandle(false, false);

    const TDisposalSet disposals = DisposalsOf(*Document, Flags);
    // The pictures below are the target's size, whatever the screen's.
    if (disposals.Contains(fdRestoreBackground) || disposals.Contains(fdRestorePrevious))
        Document->RequirePictureSize(Rect.Right - Rect.Left, Rect.Bottom - Rect.Top);
    // The snapshot is needed only in transparent mode, where restoring brings back what lay
    // beneath the animation; otherwise RestoreBackground fills with the brush colour.
    if (disposals.Contains(fdRestoreBackground) && Flags.Contains(dfTransparent))
        FBackgroundSnapshot = CopyOfArea(Canvas, Rect);
    // The backup holds the picture the next frame builds on and starts as what the target shows
    // now. Its mere existence makes PlayAll choose PaintComposited over PaintDirect.
    if (disposals.Contains(fdRestoreBackground) || disposals.Contains(fdRestorePrevious)) {
        FBackupBitmap = CopyOfArea(Canvas, Rect);
        FBackupBitmap->Canvas().Brush().SetColor(FBackgroundColor);
        FBackupBitmap->Canvas().Brush().SetStyle(bsSolid);
        // This one stays blank for now: PaintComposited copies the whole backup into it before
        // each use.
        FComposeBitmap = std::make_unique<TBitmap>();
        FComposeBitmap->SetHeight(Rect.Bottom - Rect.Top);
        FComposeBitmap->SetWidth(Rect.Right - Rect.Left);
        FComposeBitmap->Canvas().SetCopyMode(SRCCOPY);
        FComposeBitmap->Canvas().Brush().SetColor(FBackgroundColor);
        FComposeBitmap->Canvas().Brush().SetStyle(bsSolid);
    }
    // Filled last, so a constructor that raises never leaves the owner pointing at a painter that
    // does not exist.
    if (OwnerSlot)
        *OwnerSlot = this;
}

TGIFPainter::~TGIFPainter() {
    // A threaded painter was cleaned up by its terminate step; a synchronous
    // one, never started, is cleaned up here. Its error is dropped.
    HandleTerminate(this);
}

// Reached from both OnTerminate and the destructor; the flag lets only the first call do the work.
void TGIFPainter::HandleTerminate(TObject*) {
    if (FTerminateHandled)
        return;
    FTerminateHandled = true;
    if (TGIFImage* document = FDocument.load()) {
        {
            // The slot is cleared under the list's lock, and only while it still names this
            // painter, so that a successor already stored there is kept.
            TThreadList<TGIFPainter*>::Locked painters(document->ActivePainters());
            if (FOwnerSlot && *FOwnerSlot == this)
                *FOwnerSlot = nullptr;
        }
        document->ActivePainters().Remove(this);
        FDocument = nullptr;
    }
    FBackupBitmap.reset();
    FComposeBitmap.reset();
    FBackgroundSnapshot.reset();
    FWakeEvent.Reset();
}

// Execute stores its error instead of letting it escape. It surfaces only through this call, which
// must therefore come before the painter is destroyed.
void TGIFPainter::BeforeRelease() {
    if (FPendingError)
        std::rethrow_exception(FPendingError);
}

void TGIFPainter::BeginPainting() {
    if (IsThreaded())
        Resume();
}

// The stop flag is set before the thread is woken; in the other order it could wake, see no stop
// and go on to another frame. A suspended thread is resumed because it must run to reach its end.
// A synchronous painter needs only the flag, which its loops test.
void TGIFPainter::RequestStop() {
    Terminate();
    if (!IsThreaded())
        return;
    if (FWakeEvent)
        SetEvent(FWakeEvent.Get());
    SetPriority(platform::tpNormal);
    if (Suspended())
        Resume();
}

// ---------------------------------------------------------------- the run

void TGIFPainter::Execute() {
    try {
        // The handle is taken once, at the start, so that PaintComposited can later ask whether it
        // still names a device context.
        if (FDrawFlags.Contains(dfCheckCanvas))
            RunSynchronized([this] { FTargetDC = FTargetCanvas.Handle(); });
        FActiveFrame = 0;
        DeliverEvent(OnPaintStart);
        FHasPainted = false;
        PlayAll();
        FActiveFrame = -1;
        DeliverEvent(OnPaintEnd);
    } catch (const platform::Exception&) {
        // OnPaintEnd is not delivered after an error, and once the painter is stopped
        // RunSynchronized lets no further step through.
        Terminate();
        FPendingError = std::current_exception();
    }
}

// Each pass of the outer loop plays the frames from loopStartFrame on. playCount is the number of
// passes left, counting the current one: a loop extension with 3 found in the first pass sets it
// to 3, the pass ends with 2, and two more follow, given dfRepeat. A count of -1 is never
// decremented and so runs until a stop.
void TGIFPainter::PlayAll() {
    const bool threaded = IsThreaded();
    const bool animate = FDrawFlags.Contains(dfAnimate);
    const bool loopForever = FDrawFlags.Contains(dfLoopForever);
    std::int32_t playCount = 1;
    std::int32_t loopStartFrame = 0;
    bool loopSeen = false;
    // A threaded painter shows its first frame at once; a synchronous one starts with a short
    // wait, which also lets it handle pending messages.
    FDelay = threaded ? 0 : 1;
    // At the start the target and the backup hold the same picture, just as after a kept frame.
    FPreviousDisposal = fdKeep;
    FLastTick = timeGetTime();
    FLastWait = 0;

    // The frame at ActiveFrame, or none where a pass ends (past the last
    // frame, before the first, or an empty frame).
    auto activeFrame = [this]() -> TGIFSubImage* {
        TGIFImage* document = FDocument.load();
        if (!document || FActiveFrame < 0 || FActiveFrame >= document->Frames().ItemCount())
            return nullptr;
        TGIFSubImage* frame = document->Frames().FrameAt(FActiveFrame);
        return frame->IsEmpty() ? nullptr : frame;
    };

    while ((playCount != 0 || loopForever) && !Stopped()) {
        FActiveFrame = loopStartFrame;
        if (FHasPainted)
            DeliverEvent(OnLoopRestart);
        do {
            TGIFSubImage* frame = activeFrame();
            if (!frame || Stopped())
                break;
            // The wait comes before the frame because FDelay is still the show time of the one
            // before it. A stop can arrive during the wait, hence the test that follows.
            WaitBeforeFrame(*frame);
            if (Stopped())
                break;
            DeliverEvent(OnFramePaint);
            // The handler may have chosen another frame.
            if (Stopped() || !(frame = activeFrame()))
                break;

            FCurrentDisposal = fdKeep;
            const TGIFExtensionList& extensions = frame->FrameExtensions();
            for (std::int32_t i = 0; i < extensions.ItemCount(); ++i) {
                TGIFExtension* extension = extensions.ExtensionAt(i);
                // Only the first loop extension counts. Read again on every pass, it would reload
                // playCount, and a count above 1 would never run out.
                if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(extension); loop && !loopSeen) {
                    loopSeen = true;
                    playCount = loop->LoopCount();
                    if (threaded && (playCount == 0 || loopForever))
                        playCount = -1;
                    // Later passes begin at the frame that carries the extension, so frames before
                    // it are shown once only.
                    loopStartFrame = FActiveFrame;
                } else if (auto* control = dynamic_cast<TGIFGraphicControlExtension*>(extension)) {
                    FCurrentDisposal = control->DisposalMethod();
                }
            }
            if (FBackupBitmap)
                RunSynchronized([this] { PaintComposited(); });
            else
                RunSynchronized([this] { PaintDirect(); });
            FPreviousDisposal = FCurrentDisposal;
            if (Stopped())
                break;

            FDelay = FrameShowTime(*frame, !threaded);

            const std::int32_t shown = FActiveFrame;
            DeliverEvent(OnFramePainted);
            if (Stopped())
                break;
            // An index changed by the handler is kept as its choice of the next frame; otherwise
            // play moves on by one. Past the last frame activeFrame answers none, which ends the
            // pass.
            if (FActiveFrame == shown)
                FActiveFrame = shown + 1;
        } while (animate);
        if (playCount > 0)
            --playCount;
        if (!animate || !FDrawFlags.Contains(dfRepeat))
            break;
    }
}

// ---------------------------------------------------------------- waiting

void TGIFPainter::WaitBeforeFrame(TGIFSubImage& Frame) {
    if (FDelay <= 0) {
        Sleep(0);
        return;
    }
    // Rendering now lets its time count against the delay.
    Frame.FrameBitmap();
    const std::uint32_t now = timeGetTime();
    std::int32_t waitMs;
    if (FAnimationSpeed > 0) {
        // Time spent beyond the previous wait (painting, events, rendering):
        // half of it comes off this wait.
        const auto overrun = static_cast<std::int32_t>(now - FLastTick - static_cast<std::uint32_t>(FLastWait));
        // With a delay of 100 ms, an overrun of 20 and speed 200 this gives (100 - 10) * 100 / 200
        // = 45 ms; speed 100 gives 90.
        waitMs = MulDiv(FDelay * DelayMultiplier - overrun / 2, 100, FAnimationSpeed);
        FLastWait = waitMs;
    } else if (IsThreaded()) {
        // A negative wait is what WaitThreaded turns into INFINITE.
        waitMs = -1;
    } else {
        // No event can wake a synchronous painter, so its wait has an upper bound.
        waitMs = MaximumFrameDelay * DelayMultiplier;
    }
    // Taken before the wait, so that the next overrun is the time since here less the wait that
    // was planned.
    FLastTick = now;
    if (IsThreaded())
        WaitThreaded(waitMs);
    else
        WaitPumpingMessages(waitMs);
}

void TGIFPainter::WaitThreaded(std::int32_t WaitMs) {
    if ((WaitMs <= 0 && FAnimationSpeed != 0) || !FWakeEvent)
        return;
    const std::uint32_t result =
        WaitForSingleObject(FWakeEvent.Get(), WaitMs < 0 ? INFINITE : static_cast<std::uint32_t>(WaitMs));
    if (result != WAIT_TIMEOUT) {
        // Woken early: the next wait is planned afresh.
        FLastWait = 0;
        // Otherwise a 500 ms wait cut short after 100 would count as an overrun of -400 and
        // lengthen the next wait by 200.
        FLastTick = timeGetTime();
    }
}

void TGIFPainter::WaitPumpingMessages(std::int32_t WaitMs) {
    // At least one turn of the loop is made, so messages are handled even when there is no delay
    // to wait out.
    if (WaitMs <= 0)
        WaitMs = 1;
    std::uint32_t tick = timeGetTime();
    while (WaitMs > 0 && !Stopped()) {
        // Slices of at most 100 ms keep the application responsive and let a stop be noticed soon;
        // 250 ms becomes about 100, 100 and 50.
        Sleep(static_cast<std::uint32_t>(WaitMs >= 100 ? 100 : WaitMs));
        const std::uint32_t now = timeGetTime();
        // The measured time is subtracted, not the slice, so that time spent dispatching messages
        // counts towards the wait as well.
        WaitMs -= static_cast<std::int32_t>(now - tick);
        tick = now;
        TMsg message;
        while (!Stopped() && PeekMessage(message, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // The application's loop must still see the quit request.
                PostQuitMessage(static_cast<int>(message.wParam));
                Terminate();
            } else {
                TranslateMessage(message);
                // Dispatching can run application code that stops this painter, which is why both
                // loops test Stopped on each turn.
                DispatchMessage(message);
            }
        }
    }
}

// ---------------------------------------------------------------- main-thread steps

void TGIFPainter::RunSynchronized(const std::function<void()>& Step) {
    if (Stopped())
        return;
    if (!IsThreaded()) {
        Step();
        return;
    }
    // A step queued just before a stop must not run after it: the stopping
    // thread may already have freed the target.
    Synchronize([this, &Step] {
        if (!Stopped())
            Step();
    });
}

void TGIFPainter::DeliverEvent(const TNotifyEvent& Handler) {
    if (!Handler)
        return;
    RunSynchronized([this, &Handler] { Handler(this); });
}

// The document must be attached and FActiveFrame in range; PlayAll checks both through activeFrame
// before it paints.
TGIFSubImage& TGIFPainter::ActiveFrameObject() const { return *FDocument.load()->Frames().FrameAt(FActiveFrame); }

void TGIFPainter::PaintDirect() {
    ActiveFrameObject().PaintTo(FTargetCanvas, FTargetRect, FDrawFlags.Contains(dfTiled),
                                FDrawFlags.Contains(dfTransparent));
    FHasPainted = true;
}

// The backup carries the picture from frame to frame, and the disposal decides whether the new
// frame may enter it. Kept frames are drawn into it and stay, background frames are drawn into it
// and erased once shown, and frames that restore the previous picture never touch it.
void TGIFPainter::PaintComposited() {
    if (FDrawFlags.Contains(dfCheckCanvas)) {
        // A window that went away leaves a handle that is no device context.
        const std::uint32_t kind = GetObjectType(AsObject(FTargetDC));
        if (kind != OBJ_DC && kind != OBJ_MEMDC) {
            Terminate();
            return;
        }
    }
    TGIFSubImage& frame = ActiveFrameObject();
    const bool clearFirst = FDrawFlags.Contains(dfResetEachPass) && FActiveFrame == 0;

    // Where the frame is drawn, and what follows.
    TCanvas* canvas = nullptr;
    TRect rect{};
    bool toScreen = false;
    bool compose = false;
    bool restoreAfter = false;
    const TRect whole = WholeArea(*FBackupBitmap);
    switch (FCurrentDisposal) {
    case fdUnspecified:
    case fdKeep:
        canvas = &FBackupBitmap->Canvas();
        rect = whole;
        toScreen = true;
        break;
    case fdRestoreBackground:
        canvas = &FBackupBitmap->Canvas();
        rect = whole;
        toScreen = true;
        // The erasing happens in the backup after the copy to the screen, so the frame stays
        // visible until the next one is shown.
        restoreAfter = true;
        break;
    case fdRestorePrevious:
        if (FPreviousDisposal == fdUnspecified || FPreviousDisposal == fdKeep) {
            // The screen shows exactly the backup here: draw on it directly.
            canvas = &FTargetCanvas;
            rect = FTargetRect;
        } else if (FPreviousDisposal == fdRestoreBackground || FPreviousDisposal == fdRestorePrevious) {
            // The screen still shows the last frame, which the backup does not hold, so the new
            // one is put together off screen. After a kept frame A, two such frames B and C show
            // as A with B, then A with C, without a moment of bare A between them.
            canvas = &FComposeBitmap->Canvas();
            rect = whole;
            toScreen = true;
            compose = true;
        }
        break;
    default: break;
    }

    {
        std::optional<TPaletteSelectionGuard> palette;
        if (canvas) {
            HPALETTE framePalette = frame.FramePalette();
            palette.emplace(canvas->Handle(), framePalette ? framePalette : SystemPalette16(), false);
            RealizePalette(canvas->Handle());
        }
        // Clearing comes before the copy into the compose bitmap, which would otherwise take over
        // the picture of the last pass.
        if (clearFirst)
            RestoreBackground();
        if (compose)
            FComposeBitmap->Canvas().CopyRect(whole, FBackupBitmap->Canvas(), whole);
        if (canvas)
            frame.PaintTo(*canvas, rect, FDrawFlags.Contains(dfTiled), FDrawFlags.Contains(dfTransparent));
        // toScreen is set only where canvas is set too, so the canvas is there to copy from. Both
        // rectangles have the target's size, so nothing is scaled.
        if (toScreen) {
            FTargetCanvas.SetCopyMode(SRCCOPY);
            FTargetCanvas.CopyRect(FTargetRect, *canvas, rect);
        }
    }
    if (restoreAfter)
        RestoreBackground();
    FHasPainted = true;
}

// Changes the backup alone, in the area the active frame covers; the target sees it with the next
// copy.
void TGIFPainter::RestoreBackground() {
    const TGIFSubImage& frame = ActiveFrameObject();
    TCanvas& backup = FBackupBitmap->Canvas();
    const bool fromSnapshot = FDrawFlags.Contains(dfTransparent) && FBackgroundSnapshot;
    auto restore = [&](const TRect& Area) {
        if (fromSnapshot)
            backup.CopyRect(Area, FBackgroundSnapshot->Canvas(), Area);
        else
            backup.FillRect(Area);
    };
    // The same tiling as in TGIFSubImage::PaintInto, so that exactly the drawn tiles are restored.
    // With a screen 100 wide, a frame at 10 and a backup 250 wide, they start at 10, 110 and 210.
    if (FDrawFlags.Contains(dfTiled)) {
        const TGIFImage& document = *FDocument.load();
        const std::int32_t stepX = std::max(document.Width(), 1);
        const std::int32_t stepY = std::max(document.Height(), 1);
        for (std::int32_t x = frame.ImageLeft(); x < FBackupBitmap->Width(); x += stepX)
            for (std::int32_t y = frame.ImageTop(); y < FBackupBitmap->Height(); y += stepY)
                restore(TRect{x, y, x + frame.ImageWidth(), y + frame.ImageHeight()});
    } else {
        // PaintTo places an untiled frame with the same ScaleToRect, so both round alike and no
        // edge of the frame is left behind.
        restore(frame.ScaleToRect(WholeArea(*FBackupBitmap)));
    }
}

}  // namespace gif
