#pragma once

#include "gifkit/Export.h"

// Row access to bitmaps in a known pixel format: TDIBReader reads any bitmap
// (converting it in place), TDIBWriter builds an 8- or 24-bit DIB in memory
// and hands it to a bitmap as one BMP stream load.

#include <cstdint>
#include <memory>

#include "gifkit/gif/base/PlatformGraphics.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

class TDIB : public TObject {
public:
    PLATFORM_CLASS_NAME(TDIB)

    // The first byte of a row; row 0 is the top row of the picture.
    virtual std::uint8_t* RowAddress(std::int32_t Row) = 0;

    TBitmap& TargetBitmap() const { return FTargetBitmap; }
    TPixelFormat RowFormat() const { return FRowFormat; }

protected:
    TDIB(TBitmap& Bitmap, TPixelFormat Format) : FTargetBitmap(Bitmap), FRowFormat(Format) {}

private:
    TBitmap& FTargetBitmap;
    TPixelFormat FRowFormat;
};

class TDIBReader : public TDIB {
public:
    PLATFORM_CLASS_NAME(TDIBReader)

    // Converts Bitmap to Format; the bitmap keeps that format afterwards.
    TDIBReader(TBitmap& Bitmap, TPixelFormat Format);

    // The bitmap's ScanLine.
    std::uint8_t* RowAddress(std::int32_t Row) override;
};

class TDIBWriter : public TDIB {
public:
    PLATFORM_CLASS_NAME(TDIBWriter)

    // Size of the header and colour table of an 8-bit DIB (40 + 256 x 4) and
    // of a 24-bit one.
    static constexpr std::int32_t kInfoSize8 = 1064;
    static constexpr std::int32_t kInfoSize24 = 40;

    // Format pf8bit or pf24bit, else "Unsupported PixelFormat"; Width and
    // Height non-zero, else "Invalid image dimensions". Palette (not owned)
    // gives the 8-bit colour table. No memory is taken yet.
    TDIBWriter(TBitmap& Bitmap, TPixelFormat Format, std::int32_t Width, std::int32_t Height, HPALETTE Palette);
    // Commits what the writer holds to the bitmap, then frees it. A
    // destructor cannot raise, so a failure of that commit is lost here: an
    // owner that must know the pixels arrived calls Close first.
    ~TDIBWriter() override;

    // Builds the DIB on first use. Row 0 is the top row, stored last; a row
    // outside 0 to Height - 1 raises "Scan line index out of range".
    std::uint8_t* RowAddress(std::int32_t Row) override;

    // CommitToBitmap then DiscardDIB, raising what the commit raises: what
    // destruction does, for owners that must see its errors.
    void Close();

    void EnsureDIB();
    // Allocates and fills the header and colour table and the zeroed pixel
    // rows; "Failed to allocate memory for GIF DIB" when the rows cannot be
    // had. On failure the writer is left without blocks.
    void BuildDIB();
    void DiscardDIB();
    // Replaces the bitmap's image with the DIB, as one BMP stream load.
    // Does nothing before the DIB is built.
    void CommitToBitmap();

    std::int32_t InfoSize() const { return FInfoSize; }
    std::int32_t PixelBlockSize() const { return FPixelBlockSize; }
    const std::uint8_t* InfoBlock() const { return FInfoBlock.get(); }
    const std::uint8_t* PixelBlock() const { return FPixelBlock.Memory; }
    std::int32_t DIBWidth() const { return FDIBWidth; }
    std::int32_t DIBHeight() const { return FDIBHeight; }
    // Bytes per stored row: the row's bits rounded up to 32.
    std::int64_t Stride() const;

private:
    // A movable global memory block, locked while it is held. The pixel
    // rows start Offset bytes in: the room before them takes the BMP file
    // header and the info block at the commit, so that the file is built in
    // place.
    struct TLockedBlock {
        TLockedBlock() = default;
        ~TLockedBlock();
        TLockedBlock(TLockedBlock&& Other) noexcept;
        TLockedBlock& operator=(TLockedBlock&& Other) noexcept;
        TLockedBlock(const TLockedBlock&) = delete;
        TLockedBlock& operator=(const TLockedBlock&) = delete;
        void Free();

        HGLOBAL Handle = nullptr;
        std::uint8_t* Base = nullptr;
        std::uint8_t* Memory = nullptr;
    };

    std::unique_ptr<std::uint8_t[]> FInfoBlock;
    TLockedBlock FPixelBlock;
    std::int32_t FInfoSize = 0;
    std::int32_t FPixelBlockSize = 0;
    HPALETTE FSourcePalette;
    std::int32_t FDIBHeight;
    std::int32_t FDIBWidth;
};

}  // namespace gif

GIFKIT_PUBLIC_END
