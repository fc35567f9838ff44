#pragma once

#include "gifkit/Export.h"

// TBitmap: a bitmap graphic over a GDI bitmap, with its pixel format, palette,
// rows, transparency mask and canvas.

#include <cstdint>
#include <memory>

#include "gifkit/platform/Graphics.h"

GIFKIT_PUBLIC_BEGIN

namespace platform {

enum TPixelFormat : std::uint8_t { pfDevice = 0, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum TBitmapHandleType : std::uint8_t { bmDIB = 0, bmDDB = 1 };
enum TTransparentMode : std::uint8_t { tmAuto = 0, tmFixed = 1 };

class TBitmap;

// The canvas of a bitmap: a memory context with the bitmap and its palette
// selected, made on first use and given up whenever the image is replaced.
class TBitmapCanvas : public TCanvas {
public:
    PLATFORM_CLASS_NAME(TBitmapCanvas)
    explicit TBitmapCanvas(TBitmap& Bitmap) : FBitmap(Bitmap) {}
    ~TBitmapCanvas() override;

    TRect ClipRect() override;
    void FreeContext();

protected:
    void CreateHandle() override;

private:
    TBitmap& FBitmap;
    HGDIOBJ FOldBitmap = nullptr;
    HPALETTE FOldPalette = nullptr;
};

class TBitmap : public TGraphic {
public:
    PLATFORM_GRAPHIC_CLASS(TBitmap)

    TBitmap();
    ~TBitmap() override;

    // From another bitmap: a copy of its image, palette and transparency
    // settings. From null: empties this bitmap. Otherwise the source decides.
    void Assign(TPersistent* Source) override;

    void Draw(TCanvas& ACanvas, const TRect& Rect) override;
    bool GetEmpty() const override;
    std::int32_t GetHeight() const override;
    std::int32_t GetWidth() const override;
    // Resizing keeps the pixel format and the pixels that still fit; new
    // pixels are white.
    void SetHeight(std::int32_t Value) override;
    void SetWidth(std::int32_t Value) override;
    void SetSize(std::int32_t NewWidth, std::int32_t NewHeight);
    // A paletted bitmap answers a palette of its colour table.
    HPALETTE GetPalette() override;
    // Takes ownership of Value. A paletted image takes its colour table from
    // it.
    void SetPalette(HPALETTE Value) override;
    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) override;
    // CF_BITMAP: a copy of the bitmap (and palette) is handed over or taken.
    void LoadFromClipboardFormat(std::uint16_t AFormat, THandle AData, HPALETTE APalette) override;
    void SaveToClipboardFormat(std::uint16_t& AFormat, THandle& AData, HPALETTE& APalette) override;
    void Changed(TObject* Sender) override;

    TPixelFormat PixelFormat() const;
    // Converts the image in place, keeping its colours as well as the new
    // depth allows. Reducing to 1, 4 or 8 bits maps every colour to the
    // nearest entry of the bitmap's own palette if it has one, else of black
    // and white, the 16-colour system palette or the halftone palette.
    // pfDevice makes a 32-bit device bitmap; pfCustom raises EInvalidGraphic.
    void SetPixelFormat(TPixelFormat Value);

    // Row Row of the image, counted from the top; a device bitmap becomes a
    // DIB first. Raises EInvalidGraphicOperation outside the image.
    void* ScanLine(std::int32_t Row);

    HBITMAP Handle();
    // Takes ownership of Value.
    void SetHandle(HBITMAP Value);
    // Hands the bitmap to the caller, leaving this bitmap empty.
    HBITMAP ReleaseHandle();
    TBitmapHandleType HandleType() const;
    void SetHandleType(TBitmapHandleType Value);

    // A monochrome bitmap with 1 where the pixel has TransparentColor;
    // owned by the bitmap and rebuilt after a change.
    HBITMAP MaskHandle();
    TTransparentMode TransparentMode() const { return FTransparentMode; }
    void SetTransparentMode(TTransparentMode Value);
    // tmAuto: the colour of the bottom-left pixel; tmFixed: the colour set.
    TColor TransparentColor();
    void SetTransparentColor(TColor Value);

    TCanvas& Canvas();

private:
    friend class TBitmapCanvas;

    // Replaces the image; the canvas lets go of the old one first.
    void NewImage(HBITMAP Bitmap);
    void ReleaseMask();
    void ReleasePalette();
    void Resize(std::int32_t NewWidth, std::int32_t NewHeight);

    HBITMAP FHandle = nullptr;
    HPALETTE FPalette = nullptr;
    HBITMAP FMask = nullptr;
    // What an empty bitmap will be once it has both sides.
    TPixelFormat FEmptyFormat = pfDevice;
    std::int32_t FEmptyWidth = 0;
    std::int32_t FEmptyHeight = 0;
    TTransparentMode FTransparentMode = tmAuto;
    TColor FTransparentColor = clDefault;
    std::unique_ptr<TBitmapCanvas> FCanvas;
};

}  // namespace platform

GIFKIT_PUBLIC_END
