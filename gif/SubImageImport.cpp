// A frame filled from another object: a deep copy of another frame, or the
// picture of a graphic. A bitmap of 1, 4 or 8 bits per pixel is taken with
// its own colours; any other is reduced first with the document's settings.
// A transparency mask (of a transparent bitmap, an icon or a metafile)
// becomes one new transparent colour index; so do the pixels of a PNG whose
// alpha is 0 (partial alpha counts as opaque).

#include <algorithm>
#include <array>
#include <cstring>

#include "gifkit/gif/GIFImage.h"
#include "gifkit/gif/ProgressScope.h"
#include "gifkit/gif/color/ColorReduction.h"
#include "gifkit/gif/color/DIB.h"

namespace gif {

namespace {

// The largest side a frame can have: the image descriptor holds 16 bits.
constexpr std::int32_t kMaxFrameSide = 0xFFFF;

bool IsIndexedFormat(TPixelFormat Format) { return Format == pf1bit || Format == pf4bit || Format == pf8bit; }

// The last colours that pixels had, with their indices: runs and small
// repeats of colours skip the table search.
class TRecentColors {
public:
    // The index of Color, from the ring or else from Lookup(Color).
    template <class F>
    std::uint8_t IndexOf(std::uint32_t Color, F&& Lookup) {
        std::int32_t at = FPosition;
        for (std::int32_t i = 0; i < kSize && FEntries[static_cast<std::size_t>(at)].Used; ++i) {
            const TEntry& entry = FEntries[static_cast<std::size_t>(at)];
            if (entry.Color == Color) {
                FPosition = at;
                return entry.Index;
            }
            at = (at + kSize - 1) % kSize;
        }
        const std::uint8_t index = Lookup(Color);
        FPosition = (FPosition + 1) % kSize;
        FEntries[static_cast<std::size_t>(FPosition)] = {Color, index, true};
        return index;
    }

private:
    static constexpr std::int32_t kSize = 8;
    struct TEntry {
        std::uint32_t Color = 0;
        std::uint8_t Index = 0;
        bool Used = false;
    };
    std::array<TEntry, kSize> FEntries{};
    std::int32_t FPosition = 0;
};

}  // namespace

// ---------------------------------------------------------------- dispatch

void TGIFSubImage::Assign(TPersistent* Source) {
    if (Source == this)
        return;
    if (!Source) {
        ClearFrame();
        return;
    }
    if (auto* frame = dynamic_cast<TGIFSubImage*>(Source)) {
        CopyFrom(*frame);
        return;
    }
    if (auto* bitmap = dynamic_cast<TBitmap*>(Source)) {
        ImportBitmap(*bitmap);
        return;
    }
    if (auto* graphic = dynamic_cast<TGraphic*>(Source)) {
        ImportGraphic(*graphic);
        return;
    }
    if (auto* picture = dynamic_cast<TPicture*>(Source)) {
        Assign(picture->Graphic());
        return;
    }
    TGIFItem::Assign(Source);
}

void TGIFSubImage::CopyFrom(TGIFSubImage& Source) {
    ClearFrame();
    if (Source.IsEmpty())
        return;
    FDescriptor = Source.FDescriptor;
    FIsTransparent = Source.FIsTransparent;
    AllocatePixels();
    std::memcpy(FPixelData.get(), Source.FPixelData.get(), static_cast<std::size_t>(FPixelDataSize));
    FLocalColorTable->Assign(Source.FLocalColorTable.get());
    if (Source.FFrameExtensions->ItemCount() > 0) {
        // Through the stream form, so that the copies are deep and a copied
        // graphic control extension becomes this frame's.
        TMemoryStream stream;
        Source.FFrameExtensions->SaveToStream(stream);
        stream.SetPosition(0);
        FFrameExtensions->LoadFromStream(stream, this);
    }
    if (Source.HasFrameBitmap())
        NewFrameBitmap().Assign(Source.FrameBitmap());
}

// ---------------------------------------------------------------- bitmaps

void TGIFSubImage::ImportBitmap(TBitmap& Source) {
    ClearFrame();
    if (Source.Empty())
        return;
    // A side the descriptor cannot hold would be cut short silently.
    if (Source.Width() > kMaxFrameSide || Source.Height() > kMaxFrameSide)
        RaiseGIFError(errors::SInvalidImageDimensions);
    SetImageWidth(static_cast<std::uint16_t>(Source.Width()));
    SetImageHeight(static_cast<std::uint16_t>(Source.Height()));

    // The import reads from its own bitmap and hands it to the frame only at
    // the end: a palette change on the way, which releases FrameBitmap,
    // cannot free it under the reader.
    std::unique_ptr<TBitmap> image;
    if (IsIndexedFormat(Source.PixelFormat())) {
        image = std::make_unique<TBitmap>();
        image->Assign(&Source);
    } else {
        const TGIFImage* document = OwnerImage();
        image = ReduceBitmapColors(Source, document ? document->ReductionMethod() : DefaultReductionMethod,
                                   document ? document->DitherKind() : DefaultDitherKind,
                                   document ? document->ReductionBits() : DefaultReductionBits, nullptr);
    }
    const TPixelFormat format = IsIndexedFormat(image->PixelFormat()) ? image->PixelFormat() : pf24bit;
    AllocatePixels();

    TProgressScope progress(OwnerImage(), this, errors::SProgressConverting, TEndRedraw::WhenPaletteModified);
    {
        TDIBReader reader(*image, format);
        switch (format) {
        case pf1bit: UnpackRows1(reader, *image, progress); break;
        case pf4bit: UnpackRows4(reader, *image, progress); break;
        case pf8bit: UnpackRows8(reader, *image, progress); break;
        default: IndexRows24(reader, progress); break;
        }
    }
    FFrameBitmap = std::move(image);
    if (Source.Transparent())
        ApplyMaskHandle(Source.MaskHandle());
}

void TGIFSubImage::UnpackRows8(TDIB& Reader, TBitmap& Bitmap, TProgressScope& Progress) {
    if (Bitmap.HandleType() == platform::bmDIB)
        FLocalColorTable->LoadFromDIBSection(Bitmap.Canvas().Handle());
    else
        FLocalColorTable->LoadFromPalette(Bitmap.GetPalette());
    const std::int32_t width = ImageWidth();
    const std::int32_t height = ImageHeight();
    for (std::int32_t y = 0; y < height; ++y) {
        Progress.Row(y, height);
        std::memcpy(RowAt(y), Reader.RowAddress(y), static_cast<std::size_t>(width));
    }
}

void TGIFSubImage::UnpackRows4(TDIB& Reader, TBitmap& Bitmap, TProgressScope& Progress) {
    FLocalColorTable->LoadFromPalette(Bitmap.GetPalette());
    UnpackPackedRows<4>(Reader, Progress);
}

void TGIFSubImage::UnpackRows1(TDIB& Reader, TBitmap& Bitmap, TProgressScope& Progress) {
    FLocalColorTable->LoadFromPalette(Bitmap.GetPalette());
    UnpackPackedRows<1>(Reader, Progress);
}

// Pixels of Bits bits, the leftmost in the highest bits of each byte.
template <int Bits>
void TGIFSubImage::UnpackPackedRows(TDIB& Reader, TProgressScope& Progress) {
    constexpr int kPerByte = 8 / Bits;
    constexpr unsigned kMask = (1u << Bits) - 1;
    const std::int32_t width = ImageWidth();
    const std::int32_t height = ImageHeight();
    for (std::int32_t y = 0; y < height; ++y) {
        Progress.Row(y, height);
        const std::uint8_t* source = Reader.RowAddress(y);
        std::uint8_t* target = RowAt(y);
        for (std::int32_t x = 0; x < width; ++x) {
            const int shift = 8 - Bits * (x % kPerByte + 1);
            target[x] = static_cast<std::uint8_t>((source[x / kPerByte] >> shift) & kMask);
        }
    }
}

void TGIFSubImage::IndexRows24(TDIB& Reader, TProgressScope& Progress) {
    const std::int32_t width = ImageWidth();
    const std::int32_t height = ImageHeight();
    TRecentColors recent;
    auto lookup = [this](std::uint32_t Color) {
        return static_cast<std::uint8_t>(FLocalColorTable->FindOrAppendColor(static_cast<TColor>(Color)));
    };
    for (std::int32_t y = 0; y < height; ++y) {
        Progress.Row(y, height);
        const std::uint8_t* source = Reader.RowAddress(y);
        std::uint8_t* target = RowAt(y);
        for (std::int32_t x = 0; x < width; ++x, source += 3) {
            // Blue, green, red as they lie in the row: the table is built in
            // that order and turned round once at the end.
            const std::uint32_t color = source[0] | (std::uint32_t{source[1]} << 8) | (std::uint32_t{source[2]} << 16);
            target[x] = recent.IndexOf(color, lookup);
        }
    }
    FLocalColorTable->SwapRedBlue();
}

// ---------------------------------------------------------------- transparency

void TGIFSubImage::ApplyMask(TBitmap& Mask) {
    FLocalColorTable->OptimizeEntries();
    const std::int32_t count = FLocalColorTable->EntryCount();
    if (count == 0 || count == kMaxColors)
        return;
    const auto transparent = static_cast<std::uint8_t>(FLocalColorTable->AppendColor(clBlack));

    TDIBReader reader(Mask, pf8bit);
    // A mask smaller than the frame leaves the rest opaque.
    const std::int32_t width = std::min<std::int32_t>(ImageWidth(), Mask.Width());
    const std::int32_t height = std::min<std::int32_t>(ImageHeight(), Mask.Height());
    bool anySet = false;
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* bits = reader.RowAddress(y);
        std::uint8_t* pixels = RowAt(y);
        for (std::int32_t x = 0; x < width; ++x)
            if (bits[x] != 0) {
                pixels[x] = transparent;
                anySet = true;
            }
    }
    if (!anySet) {
        FLocalColorTable->RemoveEntry(transparent);
        return;
    }
    auto control = std::make_unique<TGIFGraphicControlExtension>(this);
    control->SetTransparentColorFlag(true);
    control->SetTransparentColorIndex(transparent);
    FFrameExtensions->Append(std::move(control));
}

void TGIFSubImage::ApplyMaskHandle(HBITMAP Mask) {
    if (!Mask)
        return;
    TBitmap copy;
    copy.SetHandle(RequireGDIResult(CopyImage(Mask, platform::IMAGE_BITMAP, 0, 0, platform::LR_COPYRETURNORG)));
    ApplyMask(copy);
}

void TGIFSubImage::ApplyIconMask(TIcon& Icon) {
    // The icon is not empty here: without its information its transparency
    // would be lost without a word.
    ICONINFO info;
    RequireGDIResult(GetIconInfo(Icon.Handle(), &info));
    // Both bitmaps are ours to free; only the mask is read.
    const TBitmapHolder color(info.hbmColor);
    const TBitmapHolder mask(info.hbmMask);
    ApplyMaskHandle(mask.Get());
}

// ---------------------------------------------------------------- other graphics

void TGIFSubImage::ImportGraphic(TGraphic& Source) {
    ClearFrame();
    if (Source.Empty())
        return;
    auto* icon = dynamic_cast<TIcon*>(&Source);
    auto* metafile = dynamic_cast<TMetafile*>(&Source);
    TBitmap bitmap;
    // One way, and the other once when the first fails.
    if (icon || metafile) {
        try {
            DrawOntoBitmap(bitmap, Source);
        } catch (const platform::Exception&) {
            bitmap.Assign(&Source);
        }
    } else {
        try {
            bitmap.Assign(&Source);
        } catch (const platform::Exception&) {
            DrawOntoBitmap(bitmap, Source);
        }
    }
    ImportBitmap(bitmap);
    if (icon)
        ApplyIconMask(*icon);
    else if (metafile)
        ApplyMetafileMask(*metafile);
#if GIFKIT_WITH_PNG
    else if (auto* png = dynamic_cast<TPngImage*>(&Source); png != nullptr && png->HasAlpha())
        ApplyAlphaMask(png->Image());
#endif
}

#if GIFKIT_WITH_PNG
void TGIFSubImage::ApplyAlphaMask(const TRasterImage& Image) {
    const std::int32_t width = std::min<std::int32_t>(ImageWidth(), Image.Width);
    const std::int32_t height = std::min<std::int32_t>(ImageHeight(), Image.Height);
    auto clear = [&](std::int32_t x, std::int32_t y) {
        return Image.Pixels[static_cast<std::size_t>(y) * Image.RowBytes() + static_cast<std::size_t>(x) * 4 + 3] == 0;
    };
    bool any = false;
    for (std::int32_t y = 0; y < height && !any; ++y)
        for (std::int32_t x = 0; x < width && !any; ++x)
            any = clear(x, y);
    if (!any)
        return;
    FLocalColorTable->OptimizeEntries();
    if (FLocalColorTable->EntryCount() == kMaxColors) {
        // Sorted by use: the last entry is the least used. Its opaque pixels
        // move to the nearest other colour and the entry is dropped.
        const std::int32_t freed = kMaxColors - 1;
        const TGIFColorTriple lost = FLocalColorTable->Entry(freed);
        std::uint8_t replacement = 0;
        std::int32_t best = -1;
        for (std::int32_t i = 0; i < freed; ++i) {
            const TGIFColorTriple& c = FLocalColorTable->Entry(i);
            const std::int32_t dr = c.Red - lost.Red, dg = c.Green - lost.Green, db = c.Blue - lost.Blue;
            const std::int32_t distance = dr * dr + dg * dg + db * db;
            if (best < 0 || distance < best) {
                best = distance;
                replacement = static_cast<std::uint8_t>(i);
            }
        }
        for (std::int32_t y = 0; y < ImageHeight(); ++y) {
            std::uint8_t* pixels = RowAt(y);
            for (std::int32_t x = 0; x < ImageWidth(); ++x)
                if (pixels[x] == freed)
                    pixels[x] = replacement;
        }
        FLocalColorTable->RemoveEntry(freed);
    }
    const auto transparent = static_cast<std::uint8_t>(FLocalColorTable->AppendColor(clBlack));
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* pixels = RowAt(y);
        for (std::int32_t x = 0; x < width; ++x)
            if (clear(x, y))
                pixels[x] = transparent;
    }
    auto control = std::make_unique<TGIFGraphicControlExtension>(this);
    control->SetTransparentColorFlag(true);
    control->SetTransparentColorIndex(transparent);
    FFrameExtensions->Append(std::move(control));
}
#endif

void TGIFSubImage::DrawOntoBitmap(TBitmap& Bitmap, TGraphic& Graphic) {
    Bitmap.SetHeight(Graphic.Height());
    Bitmap.SetWidth(Graphic.Width());
    Bitmap.SetPixelFormat(pf24bit);
    Bitmap.Canvas().Draw(0, 0, &Graphic);
}

void TGIFSubImage::PaintMetafileOn(TMetafile& Metafile, TBitmap& Bitmap, TColor Color) {
    Bitmap.SetWidth(Metafile.Width());
    Bitmap.SetHeight(Metafile.Height());
    Bitmap.SetPixelFormat(pf24bit);
    TCanvas& canvas = Bitmap.Canvas();
    canvas.Brush().SetColor(Color);
    canvas.Brush().SetStyle(platform::bsSolid);
    canvas.FillRect(canvas.ClipRect());
    canvas.Draw(0, 0, &Metafile);
}

void TGIFSubImage::ApplyMetafileMask(TMetafile& Metafile) {
    // What the metafile paints comes out the same over white and over black,
    // so their exclusive or is 0 there and white where the background shows.
    TBitmap overWhite;
    TBitmap overBlack;
    PaintMetafileOn(Metafile, overWhite, clWhite);
    PaintMetafileOn(Metafile, overBlack, clBlack);
    TCanvas& canvas = overWhite.Canvas();
    canvas.SetCopyMode(SRCINVERT);
    canvas.Draw(0, 0, &overBlack);
    ApplyMask(overWhite);
}

}  // namespace gif
