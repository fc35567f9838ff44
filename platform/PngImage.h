#pragma once

#include "gifkit/Export.h"

// TPngImage: a PNG graphic on libpng.
//
// Reading takes every colour type and depth: 1, 2 and 4-bit samples widen to
// 8 bits, 16-bit samples keep their high byte (as Pillow does), grey becomes
// RGB, and transparency (an alpha channel or a tRNS chunk) gives RGBA. A
// palette image without tRNS keeps its indices and palette. Gamma and colour
// space chunks are ignored. Writing gives 8-bit RGB, RGBA or palette PNG,
// whichever the held pixels are.
//
// Conversion to TBitmap: palette without transparency gives pf8bit with the
// palette, opaque colour pf24bit, anything with alpha pf32bit with the
// straight alpha in each pixel's fourth byte. From TBitmap: 1, 4 and 8-bit
// bitmaps give a palette PNG, 32-bit DIBs with any non-zero fourth byte give
// RGBA, every other bitmap RGB.

#include <cstdint>
#include <memory>

#include "gifkit/platform/Graphics.h"
#include "gifkit/platform/RasterImage.h"

GIFKIT_PUBLIC_BEGIN

namespace platform {

namespace messages {
inline constexpr const char* SPngBadSignature = "Not a PNG file: bad signature";
inline constexpr const char* SPngTooLarge = "PNG image is too large";
inline constexpr const char* SPngTooLargeForData = "PNG image is too large for its data";
inline constexpr const char* SPngTruncated = "PNG data is truncated";
inline constexpr const char* SPngInvalid = "Invalid PNG file: %s";
inline constexpr const char* SPngWriteFailed = "Cannot write PNG: %s";
inline constexpr const char* SPngEmpty = "PNG image is empty";
inline constexpr const char* SPngResize = "Cannot change the size of a PNG image";
}  // namespace messages

// Deflate packs at most this many bytes into one; a file whose declared rows
// could not fit in what the stream holds is refused before allocation.
inline constexpr std::int64_t kMaxDeflateRatio = 1032;

class TPngImage : public TGraphic {
public:
    PLATFORM_GRAPHIC_CLASS(TPngImage)
    TPngImage();
    ~TPngImage() override;

    // From a PNG: a copy. From a bitmap: its pixels (see above). From null:
    // empty. Otherwise the source decides.
    void Assign(TPersistent* Source) override;

    void Draw(TCanvas& ACanvas, const TRect& Rect) override;
    bool GetEmpty() const override { return FImage.Empty(); }
    std::int32_t GetHeight() const override { return FImage.Height; }
    std::int32_t GetWidth() const override { return FImage.Width; }
    // The size comes from the pixels: raises EInvalidGraphicOperation.
    void SetHeight(std::int32_t Value) override;
    void SetWidth(std::int32_t Value) override;
    // Reads one PNG from the stream's position and leaves the position after
    // its IEND chunk. Raises EInvalidGraphic naming what is wrong.
    void LoadFromStream(TStream& Stream) override;
    // Raises EInvalidGraphicOperation for an empty image.
    void SaveToStream(TStream& Stream) override;
    // No clipboard form: both raise EInvalidGraphic.
    void LoadFromClipboardFormat(std::uint16_t AFormat, THandle AData, HPALETTE APalette) override;
    void SaveToClipboardFormat(std::uint16_t& AFormat, THandle& AData, HPALETTE& APalette) override;

    // The decoded pixels.
    const TRasterImage& Image() const { return FImage; }
    void SetImage(TRasterImage Value);
    bool HasAlpha() const { return FImage.Channels == kRasterRGBA; }

protected:
    // To a bitmap: the pixels as described above.
    void AssignTo(TPersistent* Dest) override;

private:
    TRasterImage FImage;
    // What Draw paints, made on first use.
    std::unique_ptr<TBitmap> FBitmap;
};

}  // namespace platform

GIFKIT_PUBLIC_END
