#pragma once

#include "gifkit/Export.h"

// TJpegImage: a JPEG graphic on libjpeg-turbo.
//
// Reading takes baseline and progressive files, greyscale and YCbCr, and
// gives RGB (a pf24bit bitmap through AssignTo). CMYK and YCCK files are
// refused. Writing compresses the held pixels as YCbCr at
// CompressionQuality. A truncated file is an error, not a grey lower half.

#include <cstdint>
#include <memory>

#include "gifkit/platform/Graphics.h"
#include "gifkit/platform/RasterImage.h"

GIFKIT_PUBLIC_BEGIN

namespace platform {

namespace messages {
inline constexpr const char* SJpegBadSignature = "Not a JPEG file: bad signature";
inline constexpr const char* SJpegTooLarge = "JPEG image is too large";
inline constexpr const char* SJpegTooLargeForData = "JPEG image is too large for its data";
inline constexpr const char* SJpegTruncated = "JPEG data is truncated";
inline constexpr const char* SJpegCmyk = "CMYK JPEG is not supported";
inline constexpr const char* SJpegTooManyScans = "JPEG file has too many scans";
inline constexpr const char* SJpegInvalid = "Invalid JPEG file: %s";
inline constexpr const char* SJpegWriteFailed = "Cannot write JPEG: %s";
inline constexpr const char* SJpegEmpty = "JPEG image is empty";
inline constexpr const char* SJpegResize = "Cannot change the size of a JPEG image";
inline constexpr const char* SJpegBadQuality = "JPEG quality must be between 1 and 100";
}  // namespace messages

inline constexpr std::int32_t kJpegDefaultQuality = 90;
// A file may declare at most this many pixels per byte it holds. Ordinary
// files stay far below (a flat picture needs a few bits per 8 x 8 block);
// without the bound a few hundred bytes could ask for a full-size decode.
inline constexpr std::int64_t kMaxJpegPixelsPerByte = 4096;
// A progressive file may split its data into this many scans at most; each
// scan costs a pass over the whole image, so a file of tiny scans would
// otherwise take very long.
inline constexpr std::int32_t kMaxJpegScans = 1000;

class TJpegImage : public TGraphic {
public:
    PLATFORM_GRAPHIC_CLASS(TJpegImage)
    TJpegImage();
    ~TJpegImage() override;

    // From a JPEG: a copy. From a bitmap: its colours (alpha is dropped).
    // From null: empty. Otherwise the source decides.
    void Assign(TPersistent* Source) override;

    void Draw(TCanvas& ACanvas, const TRect& Rect) override;
    bool GetEmpty() const override { return FImage.Empty(); }
    std::int32_t GetHeight() const override { return FImage.Height; }
    std::int32_t GetWidth() const override { return FImage.Width; }
    // The size comes from the pixels: raises EInvalidGraphicOperation.
    void SetHeight(std::int32_t Value) override;
    void SetWidth(std::int32_t Value) override;
    // Reads one JPEG from the stream's position and leaves the position after
    // its EOI marker. Raises EInvalidGraphic naming what is wrong.
    void LoadFromStream(TStream& Stream) override;
    // Raises EInvalidGraphicOperation for an empty image.
    void SaveToStream(TStream& Stream) override;
    // No clipboard form: both raise EInvalidGraphic.
    void LoadFromClipboardFormat(std::uint16_t AFormat, THandle AData, HPALETTE APalette) override;
    void SaveToClipboardFormat(std::uint16_t& AFormat, THandle& AData, HPALETTE& APalette) override;

    // 1..100; others raise EInvalidGraphicOperation.
    std::int32_t CompressionQuality() const { return FQuality; }
    void SetCompressionQuality(std::int32_t Value);

    // The decoded pixels, always RGB.
    const TRasterImage& Image() const { return FImage; }

protected:
    // To a bitmap: pf24bit.
    void AssignTo(TPersistent* Dest) override;

private:
    void SetImage(TRasterImage Value);
    TRasterImage FImage;
    std::int32_t FQuality = kJpegDefaultQuality;
    std::unique_ptr<TBitmap> FBitmap;
};

}  // namespace platform

GIFKIT_PUBLIC_END
