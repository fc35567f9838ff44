#pragma once

#include "gifkit/Export.h"

// One frame of a GIF document: its image descriptor, local colour table,
// pixels (one colour index per byte, top row first, whatever the interlace
// flag), the extensions that precede it in the stream, and the caches of its
// rendering (bitmap, mask, palette).

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "gifkit/gif/GIFColorMap.h"
#include "gifkit/gif/GIFExtensions.h"
#include "gifkit/gif/GIFItem.h"
#include "gifkit/gif/base/LittleEndian.h"
#include "gifkit/gif/codec/GIFEncoder.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

class TDIB;
class TProgressScope;

inline constexpr std::int32_t kImageDescriptorSize = 10;

// Packed fields of the image descriptor.
inline constexpr std::uint8_t idLocalColorTable = 0x80;
inline constexpr std::uint8_t idInterlaced = 0x40;
inline constexpr std::uint8_t idSort = 0x20;
inline constexpr std::uint8_t idReserved = 0x18;
inline constexpr std::uint8_t idColorTableSize = 0x07;

class TGIFSubImage final : public TGIFItem {
public:
    PLATFORM_CLASS_NAME(TGIFSubImage)
    explicit TGIFSubImage(TGIFImage* Owner);
    ~TGIFSubImage() override;

    // From another frame (a deep copy), from none (clears the frame), from a
    // graphic or a picture (its image imported: gif/SubImageImport.cpp).
    // Anything else raises the platform's conversion error.
    void Assign(TPersistent* Source) override;
    // 89a when the local table is sorted by usage or any extension is present.
    TGIFVersionKind RequiredVersion() const override;
    // Extensions, then (unless empty) descriptor, local table, image data.
    void SaveToStream(TStream& Stream) override;
    // SaveToStream with the image data already coded (by ImageDataCoding).
    void SaveWithImageData(TStream& Stream, TMemoryStream* CodedImageData);
    // SaveToStream with the image data coded from Coding (ImageDataCoding's).
    void SaveWithCoding(TStream& Stream, const TImageDataCoding& Coding);
    void LoadFromStream(TStream& Stream) override;

    // Frees the extensions, the local table, the pixels and the caches but
    // the palette; the size becomes 0 x 0.
    void ClearFrame();
    bool IsEmpty() const;

    // ---- bounds; setting one keeps the other three (SetFrameBounds)
    std::uint16_t ImageLeft() const { return ReadWord(1); }
    std::uint16_t ImageTop() const { return ReadWord(3); }
    std::uint16_t ImageWidth() const { return ReadWord(5); }
    std::uint16_t ImageHeight() const { return ReadWord(7); }
    void SetImageLeft(std::uint16_t Value);
    void SetImageTop(std::uint16_t Value);
    void SetImageWidth(std::uint16_t Value);
    void SetImageHeight(std::uint16_t Value);
    // A new size discards the pixels (a zero-filled buffer of the new size
    // replaces them); the logical screen grows to enclose the frame.
    void SetFrameBounds(std::uint16_t Left, std::uint16_t Top, std::uint16_t Width, std::uint16_t Height);
    TRect FrameArea() const;

    // ---- pixels
    std::uint8_t* PixelData() { return FPixelData.get(); }
    const std::uint8_t* PixelData() const { return FPixelData.get(); }
    std::int32_t PixelDataSize() const { return FPixelDataSize; }
    // A zero-filled buffer of ImageWidth x ImageHeight bytes (none for 0).
    void AllocatePixels();
    void ReleasePixels();
    // Raises "Image is empty" when the frame has no area. A frame that has
    // an area but no buffer yet reads as zeros, so the buffer is made here
    // even for a const frame.
    void RequirePixels() const;
    std::uint8_t* RowAt(std::int32_t Y);
    const std::uint8_t* RowAt(std::int32_t Y) const;
    std::uint8_t PixelAt(std::int32_t X, std::int32_t Y) const;

    // ---- caches
    // The frame's rendering: made first (gif/render) when there is none and
    // the frame is not empty. None for an empty frame, and after a rendering
    // that a progress handler aborted (the next read tries again).
    TBitmap* FrameBitmap();
    bool HasFrameBitmap() const { return FFrameBitmap != nullptr; }
    TBitmap& NewFrameBitmap();
    void ReleaseFrameBitmap();
    HBITMAP FrameMask() const { return FFrameMask.Get(); }
    bool MaskPending() const { return FMaskPending; }
    void ReleaseMask();
    // Renders again when the mask is still to be made for a transparent
    // frame; answers whether the frame has a mask.
    bool HasFrameMask();
    // The frame's palette: the bitmap's, the cached one, the 216-colour cube
    // when dithering, one made from the local table, else the document's.
    HPALETTE FramePalette();
    // The frame owns Value from now on.
    void SetFramePalette(HPALETTE Value);

    // ---- colour table and format
    TGIFLocalColorMap& LocalColorTable() { return *FLocalColorTable; }
    const TGIFLocalColorMap& LocalColorTable() const { return *FLocalColorTable; }
    // The local table when it has entries, else the global one when it has,
    // else the (empty) local table.
    TGIFColorMap& EffectiveColorTable() const;
    bool IsInterlaced() const { return (PackedFields() & idInterlaced) != 0; }
    void SetInterlaced(bool Value);
    std::int32_t ColorDepth() const;
    std::int32_t TableSizeCode() const { return ColorDepth() - 1; }
    std::uint8_t PackedFields() const { return FDescriptor[9]; }
    const std::array<std::uint8_t, kImageDescriptorSize>& Descriptor() const { return FDescriptor; }

    // ---- extensions
    TGIFExtensionList& FrameExtensions() { return *FFrameExtensions; }
    const TGIFExtensionList& FrameExtensions() const { return *FFrameExtensions; }
    bool IsTransparent() const { return FIsTransparent; }
    void SetIsTransparent(bool Value) { FIsTransparent = Value; }
    TGIFGraphicControlExtension* ControlExtension() const { return FControlExtension; }
    void SetControlExtension(TGIFGraphicControlExtension* Value) { FControlExtension = Value; }

    // ---- rendering (gif/render/FrameRendering.cpp)
    // Each answers a new bitmap of the frame: its indices under FramePalette
    // (plain), or its colours dithered onto the 216-colour cube. A rendering
    // that finds the mask pending for a transparent frame also builds
    // FrameMask (none when no pixel is transparent).
    std::unique_ptr<TBitmap> RenderPlain();
    std::unique_ptr<TBitmap> RenderDithered();
    // The frame's rectangle, mapped from the logical screen into Rect.
    TRect ScaleToRect(const TRect& Rect) const;
    // Draws the frame where it belongs in Rect, which stands for the whole
    // logical screen; tiled, the frame repeats at its natural size.
    void PaintTo(TCanvas& Canvas, const TRect& Rect, bool Tile, bool Transparent);
    // Draws FrameBitmap into exactly Rect, or tiles it over Rect; through the
    // mask when Transparent and the frame has one.
    void PaintInto(TCanvas& Canvas, const TRect& Rect, bool Tile, bool Transparent);

    // ---- optimisation (gif/FrameOptimization.cpp)
    // A lenient read keeps whatever byte stood where the image separator
    // belongs; written back, the blocks before it decide how it reads.
    void RestoreImageSeparator() { FDescriptor[0] = bsImageSeparator; }
    // A non-empty transparent frame loses its borders that hold only the
    // transparent index; a frame that holds nothing else is cleared
    // (ClearFrame), or with KeepOnePixel keeps its top-left pixel and its
    // extensions. The logical screen is left as it is.
    void CropTransparentBorders(bool KeepOnePixel = false);
    // Turns into the transparent index every pixel that shows the colour
    // Previous shows at the same place of the logical screen (Previous
    // being the frame that stays visible beneath this one); an opaque frame
    // gets a transparent index only when a pixel is turned.
    // SharedTransparent, when given, lists what AllocateTransparentIndex
    // would find by walking the frames (see there).
    void MergeWithPrevious(TGIFSubImage* Previous, const std::vector<std::uint8_t>* SharedTransparent = nullptr);
    // Whether the table the frame uses can take one more entry.
    bool HasRoomForTransparent() const;
    // A colour index for transparent pixels of this opaque frame: a new
    // black entry of its table, or the transparent index of another frame
    // on the global table when this frame's pixels do not use it.
    // SharedTransparent, when given, stands for the walk over the frames:
    // the global entries that other frames use as transparent, each once,
    // in the order of the first frame using it (see SharedTransparentIndex).
    std::uint8_t AllocateTransparentIndex(const std::vector<std::uint8_t>* SharedTransparent = nullptr);
    // The global table entry this frame makes transparent, or -1 when it
    // makes none or uses a local table.
    std::int32_t SharedTransparentIndex() const;

    // ---- stream
    // Sets PackedFields for writing: a frame with a local table is written
    // non-interlaced.
    void PrepareDescriptor();
    // The image data: the code size byte, data sub-blocks and terminator.
    void WriteImageData(TStream& Stream);
    // WriteImageData's inputs, taken now from the frame and its document. A
    // lossy coding of a transparent frame gets the picture beneath it from
    // the document's own save, when one is under way, or from Beneath, a
    // save's composer of the frames written before this one.
    TImageDataCoding ImageDataCoding() const;
    TImageDataCoding ImageDataCoding(const TBeneathComposer* Beneath) const;
    void ReadImageData(TStream& Stream);

protected:
    // To a bitmap: the frame's rendering.
    void AssignTo(TPersistent* Dest) override;

private:
    // Extensions, then (unless empty, when it answers false) descriptor and
    // local table: what goes before the image data.
    bool WriteBlocksBeforeImageData(TStream& Stream);
    // ---- import (gif/SubImageImport.cpp)
    void ImportBitmap(TBitmap& Source);
    void ImportGraphic(TGraphic& Source);
    // Fill PixelData (and the local table) from Reader's rows of Bitmap.
    void UnpackRows8(TDIB& Reader, TBitmap& Bitmap, TProgressScope& Progress);
    void UnpackRows4(TDIB& Reader, TBitmap& Bitmap, TProgressScope& Progress);
    void UnpackRows1(TDIB& Reader, TBitmap& Bitmap, TProgressScope& Progress);
    template <int Bits>
    void UnpackPackedRows(TDIB& Reader, TProgressScope& Progress);
    void IndexRows24(TDIB& Reader, TProgressScope& Progress);
    // Every pixel under a set mask bit becomes one new transparent index.
    void ApplyMask(TBitmap& Mask);
    void ApplyMaskHandle(HBITMAP Mask);
    void ApplyIconMask(TIcon& Icon);
    void ApplyMetafileMask(TMetafile& Metafile);
#if GIFKIT_WITH_PNG
    // The pixels whose alpha is 0 become one transparent index; every other
    // alpha counts as opaque, with the pixel's own colour. A full table
    // gives up its least used entry (its pixels take the nearest remaining
    // colour) so that the transparency is never lost.
    void ApplyAlphaMask(const TRasterImage& Image);
#endif
    static void DrawOntoBitmap(TBitmap& Bitmap, TGraphic& Graphic);
    static void PaintMetafileOn(TMetafile& Metafile, TBitmap& Bitmap, TColor Color);

    // ---- rendering
    // Every rendering clears MaskPending; answers whether the mask of a
    // transparent frame was pending, and the transparent index.
    bool TakeMaskPending(std::uint8_t& Transparent);

    std::uint16_t ReadWord(std::size_t Offset) const { return GetLE16(FDescriptor.data() + Offset); }
    void WriteWord(std::size_t Offset, std::uint16_t Value) { PutLE16(FDescriptor.data() + Offset, Value); }
    void CopyFrom(TGIFSubImage& Source);

    std::unique_ptr<TBitmap> FFrameBitmap;
    TBitmapHolder FFrameMask;
    bool FMaskPending = true;
    TPaletteHolder FPaletteHandle;
    struct TFreePixels {
        void operator()(std::uint8_t* Pixels) const;
    };
    // A buffer of the frame's size into the pixel members: zeroed, or with
    // Zeroed false left as it comes, for a caller that writes every pixel.
    void NewPixels(bool Zeroed = true) const;

    mutable std::unique_ptr<std::uint8_t[], TFreePixels> FPixelData;
    mutable std::int32_t FPixelDataSize = 0;
    std::unique_ptr<TGIFLocalColorMap> FLocalColorTable;
    std::array<std::uint8_t, kImageDescriptorSize> FDescriptor{bsImageSeparator};
    std::unique_ptr<TGIFExtensionList> FFrameExtensions;
    bool FIsTransparent = false;
    TGIFGraphicControlExtension* FControlExtension = nullptr;
};

}  // namespace gif

GIFKIT_PUBLIC_END
