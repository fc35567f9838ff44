// A frame turned into a device bitmap (its cached rendering) and a
// monochrome mask of its transparent pixels, and drawn from there onto a
// canvas: scaled from the logical screen into a rectangle, or tiled.

#include <array>
#include <cstring>
#include <exception>
#include <optional>

#include "gifkit/gif/GIFImage.h"
#include "gifkit/gif/ProgressScope.h"
#include "gifkit/gif/color/ColorLookups.h"
#include "gifkit/gif/color/DIB.h"
#include "gifkit/gif/color/Ditherers.h"
#include "gifkit/gif/render/FrameMask.h"
#include "gifkit/gif/render/MaskedBlt.h"

namespace gif {

namespace {

// Frames larger than this start as 1-bit bitmaps, so that nothing large is
// made before the DIB writer hands over the real image.
constexpr std::int64_t kLargeFramePixels = 500000;

// A new bitmap for Frame's rendering. An empty frame's is complete already:
// a bitmap of the frame's size with its palette.
std::unique_ptr<TBitmap> NewRenderTarget(TGIFSubImage& Frame) {
    const TGIFImage* document = Frame.OwnerImage();
    RequirePixelLimit(Frame.ImageWidth(), Frame.ImageHeight(), document ? document->MaxPixels() : DefaultMaxPixels);
    auto bitmap = std::make_unique<TBitmap>();
    if (std::int64_t{Frame.ImageWidth()} * Frame.ImageHeight() > kLargeFramePixels)
        bitmap->SetPixelFormat(pf1bit);
    if (Frame.IsEmpty()) {
        bitmap->SetWidth(Frame.ImageWidth());
        bitmap->SetHeight(Frame.ImageHeight());
        bitmap->SetPalette(CopyPalette(Frame.FramePalette()));
    }
    return bitmap;
}

// A writer's DIB is handed to its bitmap only on success: after an error the
// bitmap is freed anyway, and committing would copy the whole image for nothing.
class TDiscardOnError {
public:
    explicit TDiscardOnError(TDIBWriter& Writer) : FWriter(Writer), FExceptions(std::uncaught_exceptions()) {}
    ~TDiscardOnError() {
        if (std::uncaught_exceptions() > FExceptions)
            FWriter.DiscardDIB();
    }
    TDiscardOnError(const TDiscardOnError&) = delete;
    TDiscardOnError& operator=(const TDiscardOnError&) = delete;

private:
    TDIBWriter& FWriter;
    int FExceptions;
};

// Every index's colour: the table's entries, black beyond them, so that a
// pixel outside a short table reads no memory it does not own.
std::array<TGIFColorTriple, kMaxColors> ColorsOf(const TGIFColorMap& Table) {
    std::array<TGIFColorTriple, kMaxColors> colors{};
    for (std::int32_t i = 0; i < Table.EntryCount(); ++i)
        colors[static_cast<std::size_t>(i)] = Table.Entry(i);
    return colors;
}

// The document that hears of a rendering's progress and its palette change:
// none when a painter thread renders, since the handlers behind both belong
// to the main thread (they redraw controls).
TGIFImage* ReportingDocument(TGIFImage* Document) { return IsMainThread() ? Document : nullptr; }

}  // namespace

// ---------------------------------------------------------------- the cached rendering

TBitmap* TGIFSubImage::FrameBitmap() {
    if (FFrameBitmap || IsEmpty())
        return FFrameBitmap.get();
    TGIFImage* document = OwnerImage();
    TGIFImage* reporting = ReportingDocument(document);
    try {
        {
            TProgressScope progress(reporting, this, errors::SProgressRendering, TEndRedraw::WhenPaletteModified);
            FFrameBitmap = document && document->DitherNeeded() ? RenderDithered() : RenderPlain();
        }
        if (reporting && reporting->PaletteModified())
            reporting->Changed(this);
    } catch (const platform::EAbort&) {
        // A handler asked to stop: no rendering now, the next read tries again.
        return nullptr;
    }
    return FFrameBitmap.get();
}

bool TGIFSubImage::HasFrameMask() {
    if (FMaskPending && FIsTransparent) {
        ReleaseFrameBitmap();
        FrameBitmap();
    }
    return static_cast<bool>(FFrameMask);
}

bool TGIFSubImage::TakeMaskPending(std::uint8_t& Transparent) {
    const bool pending = FMaskPending && FIsTransparent;
    FMaskPending = false;
    Transparent = FControlExtension ? FControlExtension->TransparentColorIndex() : 0;
    return pending;
}

std::unique_ptr<TBitmap> TGIFSubImage::RenderPlain() {
    const std::int32_t width = ImageWidth();
    const std::int32_t height = ImageHeight();
    std::unique_ptr<TBitmap> bitmap = NewRenderTarget(*this);
    if (IsEmpty())
        return bitmap;
    TDIBWriter writer(*bitmap, pf8bit, width, height, FramePalette());
    {
        const TDiscardOnError discard(writer);
        std::uint8_t transparent = 0;
        std::optional<TFrameMaskBits> mask;
        if (TakeMaskPending(transparent))
            mask.emplace(width, height);
        TGIFImage* document = ReportingDocument(OwnerImage());
        bool anyTransparent = false;
        for (std::int32_t y = 0; y < height; ++y) {
            ReportRowProgress(document, this, errors::SProgressRendering, y, height);
            const std::uint8_t* pixels = FPixelData.get() + static_cast<std::size_t>(y) * width;
            std::memcpy(writer.RowAddress(y), pixels, static_cast<std::size_t>(width));
            if (mask)
                anyTransparent |= mask->MarkRow(y, pixels, transparent);
        }
        if (mask && anyTransparent)
            FFrameMask.Reset(mask->CreateMaskBitmap());
    }
    writer.Close();
    return bitmap;
}

std::unique_ptr<TBitmap> TGIFSubImage::RenderDithered() {
    const std::int32_t width = ImageWidth();
    const std::int32_t height = ImageHeight();
    std::unique_ptr<TBitmap> bitmap = NewRenderTarget(*this);
    if (IsEmpty())
        return bitmap;
    const HPALETTE palette = FramePalette();
    TNetscapeColorLookup lookup(palette);
    TFloydSteinbergDitherer ditherer(width, lookup);
    TDIBWriter writer(*bitmap, pf8bit, width, height, palette);
    {
        const TDiscardOnError discard(writer);
        const auto colors = ColorsOf(EffectiveColorTable());
        std::uint8_t transparent = 0;
        std::optional<TFrameMaskBits> mask;
        std::uint8_t webFillIndex = 0;
        if (TakeMaskPending(transparent)) {
            const TGIFColorTriple& color = colors[transparent];
            std::uint8_t r = 0, g = 0, b = 0;
            webFillIndex = lookup.MatchColor(color.Red, color.Green, color.Blue, r, g, b);
            mask.emplace(width, height);
        }
        TGIFImage* document = ReportingDocument(OwnerImage());
        std::vector<std::uint8_t> rowColors(mask ? 0 : 3 * static_cast<std::size_t>(width));
        bool anyTransparent = false;
        for (std::int32_t y = 0; y < height; ++y) {
            ReportRowProgress(document, this, errors::SProgressRendering, y, height);
            const std::uint8_t* pixels = FPixelData.get() + static_cast<std::size_t>(y) * width;
            std::uint8_t* row = writer.RowAddress(y);
            if (!mask) {
                // Without transparency the ditherer takes the whole row at once.
                for (std::int32_t x = 0; x < width; ++x) {
                    const TGIFColorTriple& color = colors[pixels[x]];
                    rowColors[3 * static_cast<std::size_t>(x)] = color.Blue;
                    rowColors[3 * static_cast<std::size_t>(x) + 1] = color.Green;
                    rowColors[3 * static_cast<std::size_t>(x) + 2] = color.Red;
                }
                ditherer.DitherRow(rowColors.data(), row);
                ditherer.NextRow();
                continue;
            }
            std::memset(row, webFillIndex, static_cast<std::size_t>(width));
            TMaskCursor cursor(mask->Row(y), width, ditherer.ColumnStep());
            std::uint8_t r = 0, g = 0, b = 0;
            for (std::int32_t x = ditherer.CurrentColumn(); x >= 0 && x < width; x = ditherer.CurrentColumn()) {
                const std::uint8_t index = pixels[x];
                if (index == transparent) {
                    cursor.Set();
                    anyTransparent = true;
                    // No error spreads from a pixel that is never shown.
                    ditherer.SkipPixel();
                } else {
                    const TGIFColorTriple& color = colors[index];
                    row[x] = ditherer.DitherPixel(color.Red, color.Green, color.Blue, r, g, b);
                }
                cursor.Advance();
            }
            ditherer.NextRow();
        }
        if (mask && anyTransparent)
            FFrameMask.Reset(mask->CreateMaskBitmap());
    }
    writer.Close();
    return bitmap;
}

// ---------------------------------------------------------------- drawing

TRect TGIFSubImage::ScaleToRect(const TRect& Rect) const {
    const TGIFImage* document = OwnerImage();
    const std::int32_t width = document ? document->Width() : ImageLeft() + ImageWidth();
    const std::int32_t height = document ? document->Height() : ImageTop() + ImageHeight();
    const std::int32_t rectWidth = Rect.Right - Rect.Left;
    const std::int32_t rectHeight = Rect.Bottom - Rect.Top;
    return TRect{Rect.Left + MulDiv(ImageLeft(), rectWidth, width), Rect.Top + MulDiv(ImageTop(), rectHeight, height),
                 Rect.Left + MulDiv(ImageLeft() + ImageWidth(), rectWidth, width),
                 Rect.Top + MulDiv(ImageTop() + ImageHeight(), rectHeight, height)};
}

void TGIFSubImage::PaintTo(TCanvas& Canvas, const TRect& Rect, bool Tile, bool Transparent) {
    if (Tile)
        PaintInto(Canvas, Rect, true, Transparent);
    else
        PaintInto(Canvas, ScaleToRect(Rect), false, Transparent);
}

void TGIFSubImage::PaintInto(TCanvas& Canvas, const TRect& Rect, bool Tile, bool Transparent) {
    const TGIFImage* document = OwnerImage();
    const std::int32_t width = ImageWidth();
    const std::int32_t height = ImageHeight();
    // The tiles repeat at the logical screen's size; a frame outside a
    // document repeats at its own extent.
    const std::int32_t stepX = std::max(document ? document->Width() : ImageLeft() + width, 1);
    const std::int32_t stepY = std::max(document ? document->Height() : ImageTop() + height, 1);
    auto forEachTile = [&](auto&& Paint) {
        for (std::int64_t x = std::int64_t{Rect.Left} + ImageLeft(); x < Rect.Right; x += stepX)
            for (std::int64_t y = std::int64_t{Rect.Top} + ImageTop(); y < Rect.Bottom; y += stepY)
                Paint(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
    };

    if (Transparent && FIsTransparent && HasFrameMask()) {
        TBitmap* bitmap = FrameBitmap();
        if (!bitmap)
            return;
        const TDCHolder maskDC(RequireGDIResult(CreateCompatibleDC(nullptr)));
        const TSelectionGuard maskSelection(maskDC.Get(), FFrameMask.Get());
        const HDC target = Canvas.Handle();
        const HDC source = bitmap->Canvas().Handle();
        if (Tile)
            forEachTile([&](std::int32_t X, std::int32_t Y) {
                MaskedStretchBlt(target, X, Y, width, height, source, 0, 0, width, height, maskDC.Get(), 0, 0);
            });
        else
            MaskedStretchBlt(target, Rect.Left, Rect.Top, Rect.Right - Rect.Left, Rect.Bottom - Rect.Top, source, 0, 0,
                             width, height, maskDC.Get(), 0, 0);
        // The blits went past the canvas, which must still tell its owner.
        Canvas.Changed();
        return;
    }
    TBitmap* bitmap = FrameBitmap();
    if (!bitmap)
        return;
    if (Tile)
        forEachTile([&](std::int32_t X, std::int32_t Y) {
            Canvas.StretchDraw(TRect{X, Y, X + width, Y + height}, bitmap);
        });
    else
        Canvas.StretchDraw(Rect, bitmap);
}

}  // namespace gif
