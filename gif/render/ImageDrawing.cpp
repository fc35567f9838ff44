// The document drawing itself: one frame, or an animation by a painter that
// is started, reused or restarted for the canvas and rectangle; the cached
// rendering the draw painter keeps current; and stopping painters.

#include "gifkit/gif/GIFImage.h"
#include "gifkit/gif/base/ScopeExit.h"
#include "gifkit/gif/render/GIFPainter.h"

namespace gif {

namespace {

// Runs the painters' pending main-thread steps until none is left, when on
// the main thread; elsewhere only yields (the main thread runs them).
void ServiceMainThreadSteps() {
    if (GetCurrentThreadId() == MainThreadID())
        while (CheckSynchronize(0)) {
        }
    Sleep(0);
}

}  // namespace

void TGIFImage::Draw(TCanvas& ACanvas, const TRect& Rect) {
    if (FDrawBusy || GetEmpty())
        return;
    FDrawBusy = true;
    const TScopeExit clearBusy([this] { FDrawBusy = false; });

    const bool animating = FFrames->ItemCount() > 1 && FDrawFlags.Contains(dfAnimate);
    if (!animating) {
        const std::int32_t index = FForcedFrame >= 0 && FForcedFrame < FFrames->ItemCount() ? FForcedFrame : 0;
        FFrames->FrameAt(index)->PaintTo(ACanvas, Rect, FDrawFlags.Contains(dfTiled),
                                         FDrawFlags.Contains(dfTransparent));
        return;
    }
    const bool direct = FDrawFlags.Contains(dfDirect);
    if (!direct && FCachedBitmap) {
        // The draw painter keeps the bitmap current.
        TileBitmap(ACanvas, Rect, *FCachedBitmap);
        return;
    }

    const TThreadList<TGIFPainter*>::Locked painters(FActivePainters);
    if (FDrawPainter && !FDrawPainter->Terminated() && &FDrawPainter->TargetCanvas() == &ACanvas &&
        EqualRect(FDrawPainter->TargetRect(), Rect))
        return;
    StopDrawPainter();

    TCanvas* target = &ACanvas;
    TRect targetRect = Rect;
    if (!direct) {
        TBitmap& cached = PrepareCachedBitmap();
        target = &cached.Canvas();
        targetRect = target->ClipRect();
        // What lay under the image is the starting picture.
        target->CopyRect(targetRect, ACanvas, Rect);
    }
    StartPainter(&FDrawPainter, *target, FDrawFlags, targetRect);
    if (!FDrawPainter)
        return;  // a synchronous painter has played the whole animation
    FDrawPainter->BeginPainting();
    if (direct)
        return;
    // The first frame is awaited, so that the first Draw shows a picture.
    while (FDrawPainter && !FDrawPainter->Terminated() && !FDrawPainter->HasPainted())
        if (!CheckSynchronize(0))
            Sleep(0);
    if (FCachedBitmap)
        TileBitmap(ACanvas, Rect, *FCachedBitmap);
}

TGIFPainter* TGIFImage::StartPainter(TGIFPainter** Slot, TCanvas& Canvas, TGIFDrawFlags Flags, const TRect& Rect) {
    if (GetEmpty() || Rect.Left >= Rect.Right || Rect.Top >= Rect.Bottom) {
        if (Slot)
            *Slot = nullptr;
        return nullptr;
    }
    if (FFrames->ItemCount() == 1) {
        Flags.Exclude(dfThreaded);
        Flags.Exclude(dfAnimate);
    }
    auto painter = std::make_unique<TGIFPainter>(Slot, this, Canvas, Rect, Flags);
    FActivePainters.Add(painter.get());
    painter->OnPaintStart = OnPaintStart;
    painter->OnFramePaint = OnFramePaint;
    painter->OnFramePainted = OnFramePainted;
    painter->OnLoopRestart = OnLoopRestart;
    painter->OnPaintEnd = OnPaintEnd;
    if (Flags.Contains(dfThreaded)) {
        painter->SetPriority(FPainterPriority);
        // From here the painter frees itself once started.
        return painter.release();
    }
    painter->Run();
    painter.reset();
    if (Slot)
        *Slot = nullptr;
    return nullptr;
}

void TGIFImage::StopDrawPainter() {
    for (;;) {
        {
            const TThreadList<TGIFPainter*>::Locked painters(FActivePainters);
            if (!FDrawPainter)
                break;
            FDrawPainter->RequestStop();
            if (!FDrawPainter->IsThreaded())
                break;
        }
        // Its terminate step, run on the main thread, clears DrawPainter.
        ServiceMainThreadSteps();
    }
    ReleaseCachedBitmap();
}

void TGIFImage::StopAllPainters() {
    const TScopeExit releaseAtEnd([this] { ReleaseCachedBitmap(); });
    for (;;) {
        bool anyThreaded = false;
        {
            const TThreadList<TGIFPainter*>::Locked painters(FActivePainters);
            if (painters->Count() == 0)
                break;
            for (std::int32_t i = painters->Count() - 1; i >= 0; --i) {
                TGIFPainter* painter = painters.List()[i];
                painter->RequestStop();
                anyThreaded |= painter->IsThreaded();
            }
        }
        if (!anyThreaded)
            break;
        ServiceMainThreadSteps();
    }
}

void TGIFImage::ReleaseCachedBitmap() {
    if (FDrawPainter)
        FDrawPainter->RequestStop();
    FCachedBitmap.reset();
}

TBitmap& TGIFImage::NewCachedBitmap() {
    // In place before it is filled: a redraw that its change events cause
    // finds it there.
    FCachedBitmap = std::make_unique<TBitmap>();
    // Every drawing on it (by the draw painter too) is a change of the
    // document, so the control that shows the document redraws.
    FCachedBitmap->OnChange = [this](TObject*) { Changed(this); };
    return *FCachedBitmap;
}

TBitmap& TGIFImage::PrepareCachedBitmap() {
    if (FCachedBitmap)
        return *FCachedBitmap;
    RequirePictureSize(Width(), Height());
    TBitmap& bitmap = NewCachedBitmap();
    bitmap.SetPalette(CopyPalette(GetPalette()));
    bitmap.SetHeight(Height());
    bitmap.SetWidth(Width());
    return bitmap;
}

TBitmap* TGIFImage::CachedBitmap() {
    if (GetEmpty())
        return nullptr;
    if (FCachedBitmap)
        return FCachedBitmap.get();
    TGIFSubImage& first = *FFrames->FrameAt(0);
    try {
        if (first.ImageWidth() == Width() && first.ImageHeight() == Height()) {
            NewCachedBitmap().Assign(first.FrameBitmap());
        } else {
            TBitmap& bitmap = PrepareCachedBitmap();
            first.PaintTo(bitmap.Canvas(), bitmap.Canvas().ClipRect(), false, false);
        }
    } catch (...) {
        FCachedBitmap.reset();
        throw;
    }
    return FCachedBitmap.get();
}

void TGIFImage::TileBitmap(TCanvas& Canvas, const TRect& Rect, TBitmap& Bitmap) {
    if (!FDrawFlags.Contains(dfTiled)) {
        Canvas.StretchDraw(Rect, &Bitmap);
        return;
    }
    const std::int32_t width = std::max(Width(), 1);
    const std::int32_t height = std::max(Height(), 1);
    for (std::int64_t x = Rect.Left; x < Rect.Right; x += width)
        for (std::int64_t y = Rect.Top; y < Rect.Bottom; y += height) {
            const auto left = static_cast<std::int32_t>(x);
            const auto top = static_cast<std::int32_t>(y);
            Canvas.StretchDraw(TRect{left, top, left + width, top + height}, &Bitmap);
        }
}

}  // namespace gif
