/*
 * Implements a bitmap whose pixels sit in a TDibImage behind an HBITMAP, with a canvas, a palette
 * and a transparency mask made on demand around it. Operations that change size, depth or content
 * build a complete new image first and then hand it to NewImage, which swaps the handle and drops
 * what depended on the old one. The canvas context keeps the handle and palette selected, so it is
 * freed before either is deleted. Changed is the common end of most edits: it discards the cached
 * mask and passes the notification on.
 */
#include "gifkit/platform/Bitmap.h"

#include <algorithm>
#include <vector>

#include "gifkit/platform/BmpCodec.h"
#include "gifkit/platform/Clipboard.h"
#include "gifkit/platform/DibPixels.h"
#include "gifkit/platform/SysUtils.h"

namespace platform {

PLATFORM_DEFINE_GRAPHIC_CLASS(TBitmap, nullptr);

namespace {

// The green mask is nonzero only for the two 16-bit layouts, where it is what tells 555 from 565.
struct FormatShape {
    std::uint16_t bitCount;
    std::uint32_t greenMask;
};

// A pf15bit pixel still takes 16 bits of storage. The default case takes in pfDevice and pfCustom
// as well as pf32bit, so they get 32 bits.
FormatShape ShapeOf(TPixelFormat format) {
    switch (format) {
    case pf1bit: return {1, 0};
    case pf4bit: return {4, 0};
    case pf8bit: return {8, 0};
    case pf15bit: return {16, kMask555Green};
    case pf16bit: return {16, kMask565Green};
    case pf24bit: return {24, 0};
    default: return {32, 0};
    }
}

// Sets the size, depth and 16-bit masks only; for depths up to 8 bits the caller has to supply the
// colour table.
TDibImage BlankImage(std::int32_t width, std::int32_t height, TPixelFormat format) {
    const FormatShape shape = ShapeOf(format);
    TDibImage image = TDibImage::Blank(width, height, shape.bitCount);
    if (shape.bitCount == 16) {
        const bool is565 = shape.greenMask == kMask565Green;
        image.RedMask = is565 ? kMask565Red : kMask555Red;
        image.GreenMask = shape.greenMask;
        // Blue is the low five bits in both 16-bit layouts, so one mask serves 555 and 565.
        image.BlueMask = kMask565Blue;
    }
    return image;
}

// The first GetPaletteEntries call only asks for the number of entries. At most the first limit
// entries are returned, so a 256-colour palette with limit 16 gives entries 0 to 15; a null or
// empty palette gives an empty vector.
std::vector<TRGBQuad> QuadsOf(HPALETTE palette, std::size_t limit) {
    std::vector<TRGBQuad> quads;
    const std::uint32_t count = palette != nullptr ? GetPaletteEntries(palette, 0, 0, nullptr) : 0;
    if (count == 0)
        return quads;
    std::vector<TPaletteEntry> entries(count);
    GetPaletteEntries(palette, 0, count, entries.data());
    for (std::size_t i = 0; i < std::min<std::size_t>(count, limit); ++i)
        quads.push_back({entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0});
    return quads;
}

// The caller owns the palette returned; an empty table gives null rather than a palette without
// entries.
HPALETTE PaletteOf(const std::vector<TRGBQuad>& quads) {
    std::vector<TPaletteEntry> entries;
    for (const TRGBQuad& q : quads)
        entries.push_back({q.rgbRed, q.rgbGreen, q.rgbBlue, 0});
    return entries.empty() ? nullptr : CreatePalette(entries);
}

// The colour table a conversion down to a paletted depth uses when the
// bitmap brings none of its own.
std::vector<TRGBQuad> DefaultTable(std::uint16_t bitCount) {
    if (bitCount == 1)
        return {{0, 0, 0, 0}, {255, 255, 255, 0}};
    if (bitCount == 4)
        return QuadsOf(SystemPalette16(), 16);
    // The halftone palette is made just to be read, so it is deleted once its colours are copied;
    // the shared 16-colour palette above is not.
    const HPALETTE halftone = CreateHalftonePalette(nullptr);
    std::vector<TRGBQuad> quads = QuadsOf(halftone, 256);
    DeleteObject(AsObject(halftone));
    return quads;
}

// A bitmap of the image's pixels: a DIB, or a 32-bit device bitmap (which
// holds its pixels the same way; only its kind differs).
HBITMAP NewBitmap(TDibImage image, bool device) {
    // Answers null on failure, which callers turn into an exception. For a device bitmap the image
    // must already be 32 bits deep, because it replaces the pixels behind a 32-bit handle whole.
    if (!device)
        return CreateDIBitmapFrom(std::move(image));
    const HBITMAP bitmap = CreateBitmap(image.Width, image.Height, 1, 32, nullptr);
    if (bitmap != nullptr)
        *BitmapImage(bitmap) = std::move(image);
    return bitmap;
}

// Takes each pixel through a plain colour value, from the source's format to the target's. The
// table matters only for targets of 8 bits or less, and is put in place before the target's format
// is read.
TDibImage Convert(const TDibImage& source, TPixelFormat format, const std::vector<TRGBQuad>& table) {
    TDibImage target = BlankImage(source.Width, source.Height, format);
    if (target.BitCount <= 8)
        target.ColorTable = table;
    const TDibFormat from(source);
    const TDibFormat to(target);
    for (std::int32_t y = 0; y < source.Height; ++y)
        for (std::int32_t x = 0; x < source.Width; ++x)
            DibWriteRaw(target, x, y, to.FromColor(from.ToColor(DibReadRaw(source, x, y))));
    return target;
}

// Destination and not source: blackens the destination where the source is set.
constexpr DWORD kDestAndNotSource = 0x00220326;

[[noreturn]] void RaiseScanLine() { throw EInvalidGraphicOperation(messages::SScanLine, ekOutOfRange); }

}  // namespace

// ---------------------------------------------------------------- TBitmapCanvas

TBitmapCanvas::~TBitmapCanvas() { FreeContext(); }

// Makes a memory context with the bitmap and palette selected, remembering the objects they
// displaced for FreeContext. FHandle is set last, after the selections are complete.
void TBitmapCanvas::CreateHandle() {
    const HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr)
        throw EOutOfResources(messages::SOutOfResources);
    // An empty bitmap has nothing to select, and the context then keeps the stock bitmap it was
    // created with.
    if (const HBITMAP bitmap = FBitmap.Handle(); bitmap != nullptr)
        FOldBitmap = SelectObject(dc, AsObject(bitmap));
    // GetPalette may build the palette from the colour table at this moment, so a paletted image
    // gets its colours selected even if no palette was ever set.
    if (const HPALETTE palette = FBitmap.GetPalette(); palette != nullptr)
        FOldPalette = SelectPalette(dc, palette, true);
    FHandle = dc;
}

// Puts the displaced objects back before deleting the context, since GDI does not delete a bitmap
// that is still selected. Calling it again, or with no context, does nothing.
void TBitmapCanvas::FreeContext() {
    if (FHandle == nullptr)
        return;
    if (FOldBitmap != nullptr)
        SelectObject(FHandle, FOldBitmap);
    if (FOldPalette != nullptr)
        SelectPalette(FHandle, FOldPalette, true);
    DeleteDC(FHandle);
    FHandle = nullptr;
    FOldBitmap = nullptr;
    FOldPalette = nullptr;
}

TRect TBitmapCanvas::ClipRect() { return Rect(0, 0, FBitmap.Width(), FBitmap.Height()); }

// ---------------------------------------------------------------- TBitmap

TBitmap::TBitmap() = default;

// The context goes first because it holds the handle and palette. The canvas object itself is
// destroyed after this body and calls FreeContext once more, which then returns at once.
TBitmap::~TBitmap() {
    if (FCanvas)
        FCanvas->FreeContext();
    ReleaseMask();
    ReleasePalette();
    if (FHandle != nullptr)
        DeleteObject(AsObject(FHandle));
}

// The mask is only a cache; MaskHandle builds it again when it is next asked for.
void TBitmap::ReleaseMask() {
    if (FMask != nullptr) {
        DeleteObject(AsObject(FMask));
        FMask = nullptr;
    }
}

// The canvas context may have this palette selected, so it is freed before the palette is deleted.
void TBitmap::ReleasePalette() {
    if (FPalette != nullptr) {
        if (FCanvas)
            FCanvas->FreeContext();
        DeleteObject(AsObject(FPalette));
        FPalette = nullptr;
    }
}

// Takes ownership of the new handle and deletes the old one; null makes the bitmap empty. The
// palette, the remembered empty size and the change event are left to the caller. Pointers into
// the old image are invalid afterwards.
void TBitmap::NewImage(HBITMAP Bitmap) {
    if (FCanvas)
        FCanvas->FreeContext();
    ReleaseMask();
    if (FHandle != nullptr)
        DeleteObject(AsObject(FHandle));
    FHandle = Bitmap;
}

TCanvas& TBitmap::Canvas() {
    if (!FCanvas) {
        FCanvas = std::make_unique<TBitmapCanvas>(*this);
        // Drawing on the canvas is reported as a change of the bitmap, which also drops a mask
        // made from the earlier pixels.
        FCanvas->OnChange = [this](TObject*) { Changed(this); };
    }
    return *FCanvas;
}

// Null resets to an empty 0 x 0 device-format bitmap but keeps the transparency settings; another
// bitmap is duplicated; other sources are left to the base class.
void TBitmap::Assign(TPersistent* Source) {
    // Without this exit, self-assignment would release the palette before copying it.
    if (Source == this)
        return;
    if (Source == nullptr) {
        NewImage(nullptr);
        ReleasePalette();
        FEmptyFormat = pfDevice;
        FEmptyWidth = FEmptyHeight = 0;
        Changed(this);
        return;
    }
    if (auto* other = dynamic_cast<TBitmap*>(Source)) {
        // The pixels are copied before this bitmap is touched, so a failed copy leaves the old
        // picture in place.
        HBITMAP copy = nullptr;
        if (other->FHandle != nullptr) {
            copy = CopyImage(other->FHandle, IMAGE_BITMAP, 0, 0, 0);
            if (copy == nullptr)
                throw EOutOfResources(messages::SOutOfResources);
        }
        NewImage(copy);
        ReleasePalette();
        // Copies the stored palette, not GetPalette's answer, so a source that has not yet derived
        // one from its colour table is not made to do so here.
        FPalette = CopyPalette(other->FPalette);
        FEmptyFormat = other->FEmptyFormat;
        FEmptyWidth = other->FEmptyWidth;
        FEmptyHeight = other->FEmptyHeight;
        FTransparentMode = other->FTransparentMode;
        FTransparentColor = other->FTransparentColor;
        TGraphic::SetTransparent(other->GetTransparent());
        SetPaletteModified(FPalette != nullptr);
        Changed(this);
        return;
    }
    TGraphic::Assign(Source);
}

// Emptiness depends on the handle alone: a bitmap with width 10 and height 0 is empty yet still
// reports its width.
bool TBitmap::GetEmpty() const { return FHandle == nullptr; }

// Without an image the remembered size answers, which lets width and height be set one after the
// other.
std::int32_t TBitmap::GetWidth() const {
    const TDibImage* image = FHandle != nullptr ? BitmapImage(FHandle) : nullptr;
    return image != nullptr ? image->Width : FEmptyWidth;
}

std::int32_t TBitmap::GetHeight() const {
    const TDibImage* image = FHandle != nullptr ? BitmapImage(FHandle) : nullptr;
    return image != nullptr ? image->Height : FEmptyHeight;
}

void TBitmap::SetWidth(std::int32_t Value) { SetSize(Value, Height()); }

void TBitmap::SetHeight(std::int32_t Value) { SetSize(Width(), Value); }

// Setting the size it already has does nothing and raises no change event; negative sizes are
// refused.
void TBitmap::SetSize(std::int32_t NewWidth, std::int32_t NewHeight) {
    if (NewWidth < 0 || NewHeight < 0)
        throw EInvalidGraphic(messages::SInvalidBitmap);
    if (NewWidth == Width() && NewHeight == Height())
        return;
    Resize(NewWidth, NewHeight);
    Changed(this);
}

// Raises no change event itself; SetSize does that.
void TBitmap::Resize(std::int32_t NewWidth, std::int32_t NewHeight) {
    // Read before the handle goes, because an empty bitmap can only answer with its remembered
    // format.
    const TPixelFormat format = PixelFormat();
    // A zero side drops the pixels but remembers depth and size. On a new 0 x 0 bitmap,
    // SetWidth(10) stores 10 x 0 here, and SetHeight(5) then asks for 10 x 5 and allocates it.
    if (NewWidth == 0 || NewHeight == 0) {
        FEmptyFormat = format;
        NewImage(nullptr);
        FEmptyWidth = NewWidth;
        FEmptyHeight = NewHeight;
        return;
    }
    // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass the
    // limit.
    if (static_cast<std::int64_t>(NewWidth) * NewHeight > kMaxDibPixels || NewWidth > kMaxDibDimension ||
        NewHeight > kMaxDibDimension)
        throw EOutOfMemory(messages::SOutOfMemory);
    TDibImage image = BlankImage(NewWidth, NewHeight, format == pfCustom ? pf32bit : format);
    const TDibImage* old = FHandle != nullptr ? BitmapImage(FHandle) : nullptr;
    // The old colour table comes first, so existing indices keep their meaning; then the palette,
    // cut to what the depth can index (16 entries at 4 bits); then the default table.
    if (image.BitCount <= 8)
        image.ColorTable = old != nullptr && !old->ColorTable.empty()
                               ? old->ColorTable
                               : (FPalette != nullptr ? QuadsOf(FPalette, std::size_t{1} << image.BitCount)
                                                      : DefaultTable(image.BitCount));
    const TDibFormat target(image);
    // The new image starts out white, so growing from 10 to 12 columns leaves columns 10 and 11
    // white.
    const std::uint32_t white = target.FromColor(0xFFFFFF);
    for (std::int32_t y = 0; y < NewHeight; ++y)
        for (std::int32_t x = 0; x < NewWidth; ++x)
            DibWriteRaw(image, x, y, white);
    if (old != nullptr) {
        const TDibFormat source(*old);
        // With equal depth and table the raw values are copied, which keeps the exact index even
        // where two table entries share a colour; otherwise each pixel is converted by colour.
        const bool sameTable = old->BitCount == image.BitCount && old->ColorTable == image.ColorTable;
        const std::int32_t w = std::min(NewWidth, old->Width), h = std::min(NewHeight, old->Height);
        for (std::int32_t y = 0; y < h; ++y)
            for (std::int32_t x = 0; x < w; ++x) {
                const std::uint32_t raw = DibReadRaw(*old, x, y);
                DibWriteRaw(image, x, y, sameTable ? raw : target.FromColor(source.ToColor(raw)));
            }
    }
    const HBITMAP bitmap = NewBitmap(std::move(image), format == pfDevice);
    if (bitmap == nullptr)
        throw EOutOfResources(messages::SOutOfResources);
    // Deletes the image that old points into, so the copying has to be finished by now.
    NewImage(bitmap);
}

// A device bitmap answers pfDevice whatever its depth. At 16 bits, any green mask other than the
// 565 one counts as pf15bit.
TPixelFormat TBitmap::PixelFormat() const {
    if (FHandle == nullptr)
        return FEmptyFormat;
    if (!IsDIBitmap(FHandle))
        return pfDevice;
    const TDibImage* image = BitmapImage(FHandle);
    switch (image->BitCount) {
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    case 16: return image->GreenMask == kMask565Green ? pf16bit : pf15bit;
    case 24: return pf24bit;
    default: return pf32bit;
    }
}

void TBitmap::SetPixelFormat(TPixelFormat Value) {
    if (Value == pfCustom)
        throw EInvalidGraphic(messages::SInvalidPixelFormat);
    if (Value == PixelFormat())
        return;
    // With no pixels to convert, the format is only remembered for the next allocation, and no
    // change event is raised.
    if (FHandle == nullptr) {
        FEmptyFormat = Value;
        return;
    }
    const TDibImage& source = *BitmapImage(FHandle);
    const FormatShape shape = ShapeOf(Value);
    std::vector<TRGBQuad> table;
    // A paletted source passes on its first entries, not a best selection: going from 256 colours
    // to 4 bits keeps entries 0 to 15, and pixels of other colours are mapped onto those. The
    // default table is the fallback even when a palette exists but yields no entries.
    if (shape.bitCount <= 8) {
        const std::size_t limit = std::size_t{1} << shape.bitCount;
        if (source.BitCount <= 8 && !source.ColorTable.empty())
            table.assign(source.ColorTable.begin(), source.ColorTable.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                                    limit, source.ColorTable.size())));
        else if (FPalette != nullptr)
            table = QuadsOf(FPalette, limit);
        if (table.empty())
            table = DefaultTable(shape.bitCount);
    }
    TDibImage converted = Convert(source, Value == pfDevice ? pf32bit : Value, table);
    const HBITMAP bitmap = NewBitmap(std::move(converted), Value == pfDevice);
    if (bitmap == nullptr)
        throw EOutOfResources(messages::SOutOfResources);
    // The source reference above points into the handle deleted here, so conversion must come
    // first.
    NewImage(bitmap);
    // A palette is derived only when there is none; an existing one is kept.
    if (shape.bitCount <= 8 && FPalette == nullptr)
        FPalette = PaletteOf(BitmapImage(FHandle)->ColorTable);
    Changed(this);
}

// Turns a device bitmap into a DIB first, which replaces the handle, so the image is looked up
// only afterwards. Valid rows run from 0 to Height - 1; others, and an empty bitmap, raise an
// exception.
void* TBitmap::ScanLine(std::int32_t Row) {
    if (FHandle != nullptr && !IsDIBitmap(FHandle))
        SetHandleType(bmDIB);
    TDibImage* image = FHandle != nullptr ? BitmapImage(FHandle) : nullptr;
    if (image == nullptr || Row < 0 || Row >= image->Height)
        RaiseScanLine();
    // Writes made through the returned pointer raise no change event, so the mask is dropped in
    // advance.
    ReleaseMask();
    return image->Row(Row);
}

HBITMAP TBitmap::Handle() { return FHandle; }

// Takes ownership of the handle and leaves the palette alone. The equality test matters: NewImage
// would delete the very handle it was about to keep.
void TBitmap::SetHandle(HBITMAP Value) {
    if (Value == FHandle)
        return;
    NewImage(Value);
    Changed(this);
}

// Passes ownership to the caller, with the handle first deselected from the canvas context. The
// palette stays here, and no change event is raised.
HBITMAP TBitmap::ReleaseHandle() {
    if (FCanvas)
        FCanvas->FreeContext();
    ReleaseMask();
    const HBITMAP handle = FHandle;
    FHandle = nullptr;
    return handle;
}

// An empty bitmap counts as a DIB.
TBitmapHandleType TBitmap::HandleType() const { return FHandle != nullptr && !IsDIBitmap(FHandle) ? bmDDB : bmDIB; }

void TBitmap::SetHandleType(TBitmapHandleType Value) {
    if (FHandle == nullptr || Value == HandleType())
        return;
    if (Value == bmDDB) {
        SetPixelFormat(pfDevice);
        return;
    }
    // A device bitmap becomes a 32-bit DIB with the same pixels.
    TDibImage image = *BitmapImage(FHandle);
    // Works from a copy of the image, so the device bitmap is still intact if creation fails.
    const HBITMAP bitmap = CreateDIBitmapFrom(std::move(image));
    if (bitmap == nullptr)
        throw EOutOfResources(messages::SOutOfResources);
    NewImage(bitmap);
}

// Derives the palette from the colour table on first request and keeps it. The bitmap still owns
// the result; deeper images without a palette give null.
HPALETTE TBitmap::GetPalette() {
    if (FPalette == nullptr && FHandle != nullptr) {
        const TDibImage* image = BitmapImage(FHandle);
        if (image->BitCount <= 8 && !image->ColorTable.empty())
            FPalette = PaletteOf(image->ColorTable);
    }
    return FPalette;
}

// Takes ownership of the palette. On a paletted DIB the colour table is replaced while the pixel
// indices stay, so the picture takes on the new colours; a palette without entries leaves the
// table as it was.
void TBitmap::SetPalette(HPALETTE Value) {
    // Releasing first would delete the palette that is being set.
    if (Value == FPalette)
        return;
    ReleasePalette();
    FPalette = Value;
    if (FHandle != nullptr && Value != nullptr) {
        TDibImage* image = BitmapImage(FHandle);
        if (image->BitCount <= 8 && IsDIBitmap(FHandle)) {
            std::vector<TRGBQuad> table = QuadsOf(Value, std::size_t{1} << image->BitCount);
            if (!table.empty()) {
                // ReleasePalette frees the context only if there was an old palette, so the other
                // case is handled here.
                if (FCanvas)
                    FCanvas->FreeContext();
                image->ColorTable = std::move(table);
            }
        }
    }
    SetPaletteModified(true);
    Changed(this);
}

// Answers a 1-bit bitmap, still owned here, with 1 wherever a pixel has the transparent colour. If
// that colour comes from a white corner pixel, all white pixels are masked, not just the border.
// An empty bitmap gives null.
HBITMAP TBitmap::MaskHandle() {
    if (FMask != nullptr || FHandle == nullptr)
        return FMask;
    const TDibImage& image = *BitmapImage(FHandle);
    const TColor wanted = TransparentColor();
    const TDibFormat format(image);
    const COLORREF key = ColorToRGB(wanted) & 0xFFFFFF;
    const HBITMAP mask = CreateBitmap(image.Width, image.Height, 1, 1, nullptr);
    if (mask == nullptr)
        throw EOutOfResources(messages::SOutOfResources);
    TDibImage& bits = *BitmapImage(mask);
    for (std::int32_t y = 0; y < image.Height; ++y)
        for (std::int32_t x = 0; x < image.Width; ++x)
            if (format.ToColor(DibReadRaw(image, x, y)) == key)
                DibWriteRaw(bits, x, y, 1);
    FMask = mask;
    return FMask;
}

// Automatic mode forgets the fixed colour. Switching to fixed mode alone does not choose one:
// while the colour is clDefault, TransparentColor still reads the pixel.
void TBitmap::SetTransparentMode(TTransparentMode Value) {
    if (Value == FTransparentMode)
        return;
    FTransparentMode = Value;
    if (Value == tmAuto)
        FTransparentColor = clDefault;
    ReleaseMask();
    Changed(this);
}

// Unless a fixed colour is set, the first pixel of the last row decides: column 0 of row 9 in a
// bitmap 10 high. An empty bitmap has no such pixel and gives clDefault.
TColor TBitmap::TransparentColor() {
    if (FTransparentMode == tmFixed && FTransparentColor != clDefault)
        return FTransparentColor;
    if (FHandle == nullptr)
        return clDefault;
    const TDibImage& image = *BitmapImage(FHandle);
    return static_cast<TColor>(TDibFormat(image).ToColor(DibReadRaw(image, 0, image.Height - 1)));
}

// The colour also selects the mode: clDefault means automatic, anything else fixed.
void TBitmap::SetTransparentColor(TColor Value) {
    FTransparentColor = Value;
    FTransparentMode = Value == clDefault ? tmAuto : tmFixed;
    ReleaseMask();
    Changed(this);
}

void TBitmap::Changed(TObject* Sender) {
    ReleaseMask();
    TGraphic::Changed(Sender);
}

void TBitmap::Draw(TCanvas& ACanvas, const TRect& Rect) {
    if (FHandle == nullptr)
        return;
    const std::int32_t w = Width(), h = Height();
    TCanvas& source = Canvas();
    const HDC dst = ACanvas.Handle();
    // The opaque case is a single stretch that honours the target canvas's copy mode; the
    // transparent path below uses its own raster operations instead.
    if (!GetTransparent()) {
        StretchBlt(dst, Rect.Left, Rect.Top, Rect.Width(), Rect.Height(), source.Handle(), 0, 0, w, h,
                   ACanvas.CopyMode());
        return;
    }
    // Transparent: the destination keeps its pixels under the mask; the
    // rest takes the bitmap's. Done as "and" with the mask, then "or" with
    // the bitmap blacked out under the mask.
    const HBITMAP mask = MaskHandle();
    const HDC maskDc = CreateCompatibleDC(nullptr);
    const HDC workDc = CreateCompatibleDC(nullptr);
    const HBITMAP work = CreateBitmap(w, h, 1, 32, nullptr);
    if (maskDc == nullptr || workDc == nullptr || work == nullptr) {
        DeleteDC(maskDc);
        DeleteDC(workDc);
        DeleteObject(AsObject(work));
        throw EOutOfResources(messages::SOutOfResources);
    }
    const HGDIOBJ oldMask = SelectObject(maskDc, AsObject(mask));
    const HGDIOBJ oldWork = SelectObject(workDc, AsObject(work));
    // The blacking out is done on a copy so the bitmap keeps its pixels. The fresh context's
    // default colours, black text on white, expand mask 1 bits to white for the next step.
    BitBlt(workDc, 0, 0, w, h, source.Handle(), 0, 0, SRCCOPY);
    // Mask 1 (transparent) becomes black in the work copy.
    BitBlt(workDc, 0, 0, w, h, maskDc, 0, 0, kDestAndNotSource);
    // A monochrome source paints 0 bits in the text colour and 1 bits in the background colour, so
    // opaque parts must become black and transparent parts white whatever the target had set.
    const COLORREF text = SetTextColor(dst, 0x000000);
    const COLORREF bk = SetBkColor(dst, 0xFFFFFF);
    // For destination D and source S, an opaque pixel becomes D and 0 = 0, then 0 or S = S; a
    // transparent one stays D and white = D, then D or 0 = D. The order cannot be swapped.
    StretchBlt(dst, Rect.Left, Rect.Top, Rect.Width(), Rect.Height(), maskDc, 0, 0, w, h, SRCAND);
    StretchBlt(dst, Rect.Left, Rect.Top, Rect.Width(), Rect.Height(), workDc, 0, 0, w, h, SRCPAINT);
    SetTextColor(dst, text);
    SetBkColor(dst, bk);
    // The mask is deselected but not deleted, since it remains the bitmap's cache; only the work
    // bitmap is temporary.
    SelectObject(maskDc, oldMask);
    SelectObject(workDc, oldWork);
    DeleteDC(maskDc);
    DeleteDC(workDc);
    DeleteObject(AsObject(work));
}

// Reading and creating come before the swap, so a bad stream leaves the old picture. Only images
// of 8 bits or less bring a palette; otherwise the bitmap ends up with none.
void TBitmap::LoadFromStream(TStream& Stream) {
    TDibImage image = ReadBmp(Stream);
    const HBITMAP bitmap = CreateDIBitmapFrom(std::move(image));
    if (bitmap == nullptr)
        throw EOutOfResources(messages::SOutOfResources);
    NewImage(bitmap);
    ReleasePalette();
    const TDibImage* loaded = BitmapImage(FHandle);
    if (loaded->BitCount <= 8)
        FPalette = PaletteOf(loaded->ColorTable);
    SetPaletteModified(FPalette != nullptr);
    Changed(this);
}

// An empty bitmap has no image to write and raises an exception.
void TBitmap::SaveToStream(TStream& Stream) {
    if (FHandle == nullptr)
        throw EInvalidGraphicOperation(messages::SInvalidBitmap);
    WriteBmp(*BitmapImage(FHandle), Stream);
}

// Accepts only CF_BITMAP. The bitmap and palette are both copied, so the handles passed in stay
// with their owner.
void TBitmap::LoadFromClipboardFormat(std::uint16_t AFormat, THandle AData, HPALETTE APalette) {
    const auto source = reinterpret_cast<HBITMAP>(AData);
    if (AFormat != CF_BITMAP || source == nullptr || BitmapImage(source) == nullptr)
        throw EInvalidGraphic(messages::SUnknownClipboardFormat);
    const HBITMAP copy = CopyImage(source, IMAGE_BITMAP, 0, 0, 0);
    if (copy == nullptr)
        throw EOutOfResources(messages::SOutOfResources);
    NewImage(copy);
    ReleasePalette();
    FPalette = CopyPalette(APalette);
    Changed(this);
}

// Hands out new copies, not the bitmap's own handles. The outputs are set before the empty test,
// so an empty bitmap answers CF_BITMAP with zero data and no palette.
void TBitmap::SaveToClipboardFormat(std::uint16_t& AFormat, THandle& AData, HPALETTE& APalette) {
    AFormat = CF_BITMAP;
    AData = 0;
    APalette = nullptr;
    if (FHandle == nullptr)
        return;
    const HBITMAP copy = CopyImage(FHandle, IMAGE_BITMAP, 0, 0, 0);
    if (copy == nullptr)
        throw EOutOfResources(messages::SOutOfResources);
    AData = reinterpret_cast<THandle>(copy);
    // GetPalette is used so that a paletted image whose palette was not yet derived still supplies
    // one.
    APalette = CopyPalette(GetPalette());
}

}  // namespace platform
