/*
 * Gives access to the pixel rows of a bitmap, for reading through the bitmap itself and for
 * writing through a DIB built in memory. A writer takes no pixel memory until it is needed,
 * usually when the first row is asked for; it then builds an info block and one global block with
 * room for the headers followed by the rows. Committing completes a BMP file inside that block and
 * lets the bitmap load it as a stream. A released block may wait in a per-thread slot for the next
 * writer. The target bitmap is held by reference, so it must outlive the reader or writer.
 */
#include "gifkit/gif/color/DIB.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "gifkit/gif/base/GIFErrors.h"
#include "gifkit/gif/base/GIFException.h"
#include "gifkit/gif/base/LittleEndian.h"

namespace gif {

namespace {

constexpr std::int32_t kFileHeaderSize = 14;
constexpr std::int32_t kInfoHeaderSize = 40;
constexpr std::uint16_t kBitmapSignature = 0x4D42;  // "BM"
constexpr std::int32_t kColorTableEntries = 256;

// Stores the least significant byte first whatever the host's byte order, and needs no alignment
// of At: 1078 (0x436) becomes 36 04 00 00.
void PutU32(std::uint8_t* At, std::uint32_t Value) {
    for (int i = 0; i < 4; ++i)
        At[i] = static_cast<std::uint8_t>(Value >> (8 * i));
}

// Anything but pf8bit counts as 24 bits, which holds for a writer because its constructor admits
// just pf8bit and pf24bit.
std::int32_t BitsPerPixel(TPixelFormat Format) { return Format == pf8bit ? 8 : 24; }

// The block of the last writer on this thread, kept for the next one: the
// frames of an animation share one size, and reusing the memory spares
// faulting in fresh pages for every frame. Larger blocks go back at once.
constexpr std::size_t kMaxKeptBlock = std::size_t{64} << 20;

// Owns at most one unlocked block and frees it when the thread ends. Copying is deleted because
// two owners would free the same handle twice.
struct TKeptBlock {
    HGLOBAL Handle = nullptr;
    TKeptBlock() = default;
    TKeptBlock(const TKeptBlock&) = delete;
    TKeptBlock& operator=(const TKeptBlock&) = delete;
    ~TKeptBlock() {
        if (Handle != nullptr)
            GlobalFree(Handle);
    }
};

thread_local TKeptBlock KeptBlock;

// A locked block of Size zeroed bytes, or null when it cannot be had.
std::uint8_t* TakeBlock(std::size_t Size, HGLOBAL& Handle) {
    bool reused = false;
    // The slot is emptied before the block is used, so a second writer alive on the same thread
    // finds null and allocates its own block instead of sharing these rows.
    if (const HGLOBAL kept = std::exchange(KeptBlock.Handle, nullptr); kept != nullptr) {
        if (GlobalSize(kept) == Size) {
            Handle = kept;
            reused = true;
        } else {
            GlobalFree(kept);
        }
    }
    if (!reused)
        Handle = GlobalAlloc(GMEM_MOVEABLE, Size);  // zeroed
    if (Handle == nullptr)
        return nullptr;
    auto* memory = static_cast<std::uint8_t*>(GlobalLock(Handle));
    // A reused block still holds the previous picture, which would show through in rows the caller
    // leaves unwritten.
    if (memory != nullptr && reused)
        std::memset(memory, 0, Size);
    return memory;
}

void GiveBackBlock(HGLOBAL Handle) {
    GlobalUnlock(Handle);
    if (GlobalSize(Handle) > kMaxKeptBlock) {
        GlobalFree(Handle);
        return;
    }
    // The block returned last wins the slot and an older one is freed, so a thread keeps no more
    // than one block.
    if (KeptBlock.Handle != nullptr)
        GlobalFree(KeptBlock.Handle);
    KeptBlock.Handle = Handle;
}

}  // namespace

// ---------------------------------------------------------------- TDIBReader

TDIBReader::TDIBReader(TBitmap& Bitmap, TPixelFormat Format) : TDIB(Bitmap, Format) { Bitmap.SetPixelFormat(Format); }

std::uint8_t* TDIBReader::RowAddress(std::int32_t Row) {
    return static_cast<std::uint8_t*>(TargetBitmap().ScanLine(Row));
}

// ---------------------------------------------------------------- TDIBWriter

TDIBWriter::TLockedBlock::~TLockedBlock() { Free(); }

// Other is left with a null Handle, so its destructor does nothing and the block is given back
// once.
TDIBWriter::TLockedBlock::TLockedBlock(TLockedBlock&& Other) noexcept
    : Handle(std::exchange(Other.Handle, nullptr)),
      Base(std::exchange(Other.Base, nullptr)),
      Memory(std::exchange(Other.Memory, nullptr)) {}

TDIBWriter::TLockedBlock& TDIBWriter::TLockedBlock::operator=(TLockedBlock&& Other) noexcept {
    if (this != &Other) {
        Free();
        Handle = std::exchange(Other.Handle, nullptr);
        Base = std::exchange(Other.Base, nullptr);
        Memory = std::exchange(Other.Memory, nullptr);
    }
    return *this;
}

void TDIBWriter::TLockedBlock::Free() {
    // Handle alone decides whether there is something to release, so a second call has no effect.
    if (Handle == nullptr)
        return;
    GiveBackBlock(Handle);
    Handle = nullptr;
    Base = nullptr;
    Memory = nullptr;
}

TDIBWriter::TDIBWriter(TBitmap& Bitmap, TPixelFormat Format, std::int32_t Width, std::int32_t Height, HPALETTE Palette)
    : TDIB(Bitmap, Format), FSourcePalette(Palette), FDIBHeight(Height), FDIBWidth(Width) {
    if (Format != pf8bit && Format != pf24bit)
        RaiseGIFError(errors::SUnsupportedPixelFormat);
    if (Width == 0 || Height == 0)
        RaiseGIFError(errors::SInvalidImageDimensions);
}

TDIBWriter::~TDIBWriter() {
    // The pixels reach the bitmap also while an error is on its way out of
    // the owner; a second error cannot travel with it.
    try {
        CommitToBitmap();
    } catch (...) {
    }
}

void TDIBWriter::Close() {
    // When the commit raises, the discard is not reached: the DIB stays and the destructor tries
    // the commit once more.
    CommitToBitmap();
    DiscardDIB();
}

std::int64_t TDIBWriter::Stride() const {
    // Adding 31 and clearing the low five bits rounds up to whole 32-bit units: 5 pixels at 24
    // bits are 120 bits, 151 after the addition, 128 after the mask, so 16 bytes.
    return ((std::int64_t{FDIBWidth} * BitsPerPixel(RowFormat()) + 31) & ~std::int64_t{31}) / 8;
}

void TDIBWriter::EnsureDIB() {
    if (FPixelBlock.Memory == nullptr)
        BuildDIB();
}

void TDIBWriter::BuildDIB() {
    // Giving the old block back first lets TakeBlock pick it up again when the size is unchanged.
    DiscardDIB();
    const bool paletted = RowFormat() == pf8bit;
    const std::int32_t infoSize = paletted ? kInfoSize8 : kInfoSize24;
    auto info = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(infoSize));

    std::uint32_t important = 0;
    if (paletted && FSourcePalette != nullptr) {
        // With a null buffer the call just reports how many entries the palette has.
        const std::uint32_t count = GetPaletteEntries(FSourcePalette, 0, 0, nullptr);
        if (count > 0) {
            TPaletteEntry entries[kColorTableEntries];
            important =
                GetPaletteEntries(FSourcePalette, 0, std::min<std::uint32_t>(count, kColorTableEntries), entries);
            std::uint8_t* table = info.get() + kInfoHeaderSize;
            // BMP colour entries are stored blue, green, red. The fourth byte and the entries past
            // the palette's end keep the zeros from make_unique, so unused indices are black.
            for (std::uint32_t i = 0; i < important; ++i) {
                table[4 * i] = entries[i].peBlue;
                table[4 * i + 1] = entries[i].peGreen;
                table[4 * i + 2] = entries[i].peRed;
            }
        }
    }
    std::uint8_t* header = info.get();
    PutU32(header, kInfoHeaderSize);
    PutU32(header + 4, static_cast<std::uint32_t>(FDIBWidth));
    PutU32(header + 8, static_cast<std::uint32_t>(FDIBHeight));
    PutLE16(header + 12, 1);
    PutLE16(header + 14, static_cast<std::uint16_t>(BitsPerPixel(RowFormat())));
    // Compression BI_RGB, image size and resolutions stay 0.
    PutU32(header + 32, paletted ? kColorTableEntries : 0);
    PutU32(header + 36, important);

    // The rows must fit the 32-bit sizes of a BMP file and the bitmaps the
    // platform can hold; beyond that they cannot be had.
    const std::int64_t rows = std::abs(std::int64_t{FDIBHeight});
    const std::int64_t stride = Stride();
    const std::int64_t pixelBytes = stride * rows;
    const std::int32_t headerRoom = kFileHeaderSize + infoSize;
    TLockedBlock pixels;
    // Negative widths end here, since the constructor refuses just zero: -1 at 8 bits gives a
    // stride of (23 & ~31) / 8 = 0.
    if (stride > 0 && pixelBytes <= INT32_MAX - headerRoom && FDIBWidth <= kMaxDibDimension &&
        rows <= kMaxDibDimension && std::int64_t{FDIBWidth} * rows <= kMaxDibPixels) {
        pixels.Base = TakeBlock(static_cast<std::size_t>(headerRoom + pixelBytes), pixels.Handle);
    }
    if (pixels.Base == nullptr)
        throw EOutOfMemory(errors::SDIBAllocationFailed);
    pixels.Memory = pixels.Base + headerRoom;

    // The members change after the last step that can raise, so a failed build leaves no
    // half-filled pair of blocks.
    FInfoBlock = std::move(info);
    FInfoSize = infoSize;
    FPixelBlock = std::move(pixels);
    FPixelBlockSize = static_cast<std::int32_t>(pixelBytes);
}

void TDIBWriter::DiscardDIB() {
    FInfoBlock.reset();
    FPixelBlock.Free();
}

std::uint8_t* TDIBWriter::RowAddress(std::int32_t Row) {
    EnsureDIB();
    if (Row < 0 || Row >= FDIBHeight)
        throw EInvalidGraphicOperation(errors::SScanLineOutOfRange, platform::ekOutOfRange);
    // Drawing calls that GDI has batched are carried out before the caller touches pixel memory
    // directly.
    GdiFlush();
    // Rows are stored bottom-up: with a height of 10, row 0 lies 9 strides in and row 9 at the
    // start. The pointer is good until the DIB is discarded or rebuilt.
    return FPixelBlock.Memory + (std::int64_t{FDIBHeight} - 1 - Row) * Stride();
}

void TDIBWriter::CommitToBitmap() {
    if (FPixelBlock.Memory == nullptr)
        return;
    // The file header and the info block go into the room before the rows.
    const std::int32_t offBits = kFileHeaderSize + FInfoSize;
    std::uint8_t* file = FPixelBlock.Base;
    PutLE16(file, kBitmapSignature);
    // The rows start at 14 + 1064 = 1078 for 8 bits and at 14 + 40 = 54 for 24 bits, the same
    // distance that BuildDIB left between Base and Memory.
    PutU32(file + 2, static_cast<std::uint32_t>(offBits + FPixelBlockSize));
    PutU32(file + 6, 0);  // two reserved 16-bit words
    PutU32(file + 10, static_cast<std::uint32_t>(offBits));
    std::memcpy(file + kFileHeaderSize, FInfoBlock.get(), static_cast<std::size_t>(FInfoSize));
    // The stream reads the locked block in place. The DIB is kept afterwards, so rows can be
    // changed and committed again.
    TReadOnlyMemoryStream stream(file, std::int64_t{offBits} + FPixelBlockSize);
    TargetBitmap().LoadFromStream(stream);
}

}  // namespace gif
