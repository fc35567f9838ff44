#include "gifkit/gif/GIFSubImage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "gifkit/gif/GIFImage.h"
#include "gifkit/gif/LossyBeneath.h"
#include "gifkit/gif/base/BitCounts.h"
#include "gifkit/gif/base/StreamUtils.h"
#include "gifkit/gif/codec/GIFEncoder.h"
#include "gifkit/gif/codec/LZWDecoder.h"
#include "gifkit/gif/color/Palettes.h"

namespace gif {

namespace {

// The largest bitmap the platform can make: a frame beyond it could never be
// rendered, so it is not held either.
constexpr std::int64_t kMaxPixelDataSize = kMaxDibPixels;

// A buffer at least this large comes fresh from the system, one page fault
// per page as it is first written.
constexpr std::size_t kPrefaultBytes = std::size_t{64} * 1024;

// Maps in the pages of a buffer about to be written whole, in one system
// call rather than a fault per page. Where the system cannot, the pages come
// as they are written, as they would anyway.
void PrefaultPages(std::uint8_t* Buffer, std::size_t Size) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    if (Size < kPrefaultBytes)
        return;
    constexpr std::uintptr_t kPage = 4096;
    const auto first = (reinterpret_cast<std::uintptr_t>(Buffer) + kPage - 1) & ~(kPage - 1);
    const auto last = (reinterpret_cast<std::uintptr_t>(Buffer) + Size) & ~(kPage - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    static_cast<void>(Buffer);
    static_cast<void>(Size);
#endif
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define GIFKIT_PIXEL_ARENA_OFF 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define GIFKIT_PIXEL_ARENA_OFF 1
#endif

// Frames read from a stream take their pixels from large blocks that the
// system may back with huge pages: decoding reaches back anywhere into the
// frame, and with small pages much of its time went on page faults and
// address translation. Blocks are handed out in order; a chunk goes back to
// the system once none of its blocks is in use, except the newest, which is
// kept for the frames of the next file. Under the sanitizers every frame has
// its own allocation, so that they see each one.
class TPixelArena {
public:
    static constexpr std::size_t kChunkSize = std::size_t{32} << 20;
    static constexpr std::size_t kLargestBlock = kChunkSize / 4;
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;
    static constexpr std::size_t kBlockAlign = 64;
    static constexpr std::int32_t kMaxChunks = 64;

    // A block of Size bytes, not cleared, or null when the arena does not
    // serve it (the caller then allocates it itself).
    std::uint8_t* Allocate(std::size_t Size) {
#if defined(GIFKIT_PIXEL_ARENA_OFF)
        static_cast<void>(Size);
        return nullptr;
#else
        const std::size_t size = (Size + kBlockAlign - 1) & ~(kBlockAlign - 1);
        if (size == 0 || size > kLargestBlock)
            return nullptr;
        const std::lock_guard lock(FLock);
        if (FCount == 0 || FChunks[FCount - 1].Used + size > kChunkSize) {
            if (FCount == kMaxChunks)
                return nullptr;
            auto* base = static_cast<std::uint8_t*>(std::aligned_alloc(kHugePage, kChunkSize));
            if (base == nullptr)
                return nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
            ::madvise(base, kChunkSize, MADV_HUGEPAGE);
#endif
            FChunks[FCount++] = {base, 0, 0};
        }
        TChunk& chunk = FChunks[FCount - 1];
        std::uint8_t* block = chunk.Base + chunk.Used;
        chunk.Used += size;
        ++chunk.Live;
        return block;
#endif
    }

    // Takes Block back; false when it is not one of the arena's.
    bool Release(std::uint8_t* Block) {
        const std::lock_guard lock(FLock);
        for (std::int32_t i = 0; i < FCount; ++i) {
            TChunk& chunk = FChunks[i];
            if (Block < chunk.Base || Block >= chunk.Base + kChunkSize)
                continue;
            if (--chunk.Live == 0) {
                if (i == FCount - 1) {
                    chunk.Used = 0;
                } else {
                    std::free(chunk.Base);
                    for (std::int32_t j = i; j + 1 < FCount; ++j)
                        FChunks[j] = FChunks[j + 1];
                    --FCount;
                }
            }
            return true;
        }
        return false;
    }

private:
    struct TChunk {
        std::uint8_t* Base;
        std::size_t Used;
        std::size_t Live;
    };
    // Plain members only: the arena is never destroyed, so that frames freed
    // late in the program's exit still find it.
    std::mutex FLock;
    TChunk FChunks[kMaxChunks] = {};
    std::int32_t FCount = 0;
};

static_assert(std::is_trivially_destructible_v<TPixelArena>);

TPixelArena& PixelArena() {
    static TPixelArena arena;
    return arena;
}

}  // namespace

void TGIFSubImage::TFreePixels::operator()(std::uint8_t* Pixels) const {
    if (!PixelArena().Release(Pixels))
        std::free(Pixels);
}

TGIFSubImage::TGIFSubImage(TGIFImage* Owner) : TGIFItem(Owner) {
    FFrameExtensions = std::make_unique<TGIFExtensionList>(Owner);
    FLocalColorTable = std::make_unique<TGIFLocalColorMap>(this);
}

TGIFSubImage::~TGIFSubImage() {
    ClearFrame();
    FFrameExtensions.reset();
    FLocalColorTable.reset();
}

void TGIFSubImage::ClearFrame() {
    FFrameExtensions->FreeAll();
    FLocalColorTable->ResetEntries();
    ReleasePixels();
    // Straight to 0 x 0: an emptied frame needs no screen, and a frame that
    // failed to load must not grow the screen of a document that drops it.
    WriteWord(5, 0);
    WriteWord(7, 0);
    FIsTransparent = false;
    FControlExtension = nullptr;
    ReleaseFrameBitmap();
    ReleaseMask();
}

bool TGIFSubImage::IsEmpty() const {
    return !FPixelData || FPixelDataSize == 0 || ImageHeight() == 0 || ImageWidth() == 0;
}

// ---------------------------------------------------------------- bounds

void TGIFSubImage::SetImageLeft(std::uint16_t Value) { SetFrameBounds(Value, ImageTop(), ImageWidth(), ImageHeight()); }
void TGIFSubImage::SetImageTop(std::uint16_t Value) { SetFrameBounds(ImageLeft(), Value, ImageWidth(), ImageHeight()); }
void TGIFSubImage::SetImageWidth(std::uint16_t Value) { SetFrameBounds(ImageLeft(), ImageTop(), Value, ImageHeight()); }
void TGIFSubImage::SetImageHeight(std::uint16_t Value) { SetFrameBounds(ImageLeft(), ImageTop(), ImageWidth(), Value); }

void TGIFSubImage::SetFrameBounds(std::uint16_t Left, std::uint16_t Top, std::uint16_t Width, std::uint16_t Height) {
    const bool resized = Width != ImageWidth() || Height != ImageHeight();
    WriteWord(1, Left);
    WriteWord(3, Top);
    WriteWord(5, Width);
    WriteWord(7, Height);
    if (resized) {
        ReleaseFrameBitmap();
        ReleaseMask();
        ReleasePixels();
        AllocatePixels();
    }
    TGIFImage* document = OwnerImage();
    if (!document)
        return;
    // The logical screen only grows; an empty one grows silently.
    const std::int32_t right = std::int32_t{Left} + Width;
    const std::int32_t bottom = std::int32_t{Top} + Height;
    bool warned = false;
    if (document->Width() < right && document->Width() > 0) {
        ReportWarning(1, errors::SImageWidthTooSmall);
        warned = true;
    }
    if (document->Height() < bottom && document->Height() > 0) {
        ReportWarning(1, errors::SImageHeightTooSmall);
        warned = true;
    }
    document->ExtendScreen(right, bottom);
    if (warned)
        ReportWarning(1, errors::SImageExceedsScreen);
}

TRect TGIFSubImage::FrameArea() const {
    return platform::Rect(ImageLeft(), ImageTop(), ImageLeft() + ImageWidth(), ImageTop() + ImageHeight());
}

// ---------------------------------------------------------------- pixels

void TGIFSubImage::AllocatePixels() {
    ReleasePixels();
    NewPixels();
}

void TGIFSubImage::NewPixels(bool Zeroed) const {
    const std::int64_t size = std::int64_t{ImageWidth()} * ImageHeight();
    if (size == 0)
        return;
    TGIFImage* document = OwnerImage();
    RequirePixelLimit(ImageWidth(), ImageHeight(), document ? document->MaxPixels() : DefaultMaxPixels);
    auto outOfMemory = [this] {
        return EOutOfMemory(Format(errors::SFrameAllocationFailed, static_cast<long long>(ImageWidth()),
                                   static_cast<long long>(ImageHeight())));
    };
    if (size > kMaxPixelDataSize)
        throw outOfMemory();
    if (document)
        document->AcquireFramePixels(size);
    // Zeroed pages come from the system untouched until written.
    std::uint8_t* pixels = Zeroed ? nullptr : PixelArena().Allocate(static_cast<std::size_t>(size));
    if (pixels == nullptr)
        pixels = static_cast<std::uint8_t*>(Zeroed ? std::calloc(static_cast<std::size_t>(size), 1)
                                                   : std::malloc(static_cast<std::size_t>(size)));
    if (!pixels) {
        if (document)
            document->ReleaseFramePixels(size);
        throw outOfMemory();
    }
    FPixelData.reset(pixels);
    FPixelDataSize = static_cast<std::int32_t>(size);
}

void TGIFSubImage::ReleasePixels() {
    if (FPixelData)
        if (TGIFImage* document = OwnerImage())
            document->ReleaseFramePixels(FPixelDataSize);
    FPixelData.reset();
    FPixelDataSize = 0;
}

void TGIFSubImage::RequirePixels() const {
    if (!FPixelData)
        NewPixels();
    if (FPixelDataSize == 0)
        RaiseGIFError(errors::SEmptyImage);
}

std::uint8_t* TGIFSubImage::RowAt(std::int32_t Y) { return const_cast<std::uint8_t*>(std::as_const(*this).RowAt(Y)); }

const std::uint8_t* TGIFSubImage::RowAt(std::int32_t Y) const {
    if (Y < 0 || Y > ImageHeight() - 1)
        RaiseGIFError(errors::SBadPixelCoordinates);
    RequirePixels();
    return FPixelData.get() + static_cast<std::int64_t>(Y) * ImageWidth();
}

std::uint8_t TGIFSubImage::PixelAt(std::int32_t X, std::int32_t Y) const {
    if (X < 0 || X > ImageWidth() - 1)
        RaiseGIFError(errors::SBadPixelCoordinates);
    return RowAt(Y)[X];
}

// ---------------------------------------------------------------- caches

TBitmap& TGIFSubImage::NewFrameBitmap() {
    ReleaseFrameBitmap();
    FFrameBitmap = std::make_unique<TBitmap>();
    return *FFrameBitmap;
}

void TGIFSubImage::ReleaseFrameBitmap() { FFrameBitmap.reset(); }

void TGIFSubImage::ReleaseMask() {
    FFrameMask.Reset();
    FMaskPending = true;
}

HPALETTE TGIFSubImage::FramePalette() {
    if (FFrameBitmap && FFrameBitmap->GetPalette())
        return FFrameBitmap->GetPalette();
    if (FPaletteHandle)
        return FPaletteHandle.Get();
    TGIFImage* document = OwnerImage();
    if (document && document->DitherNeeded()) {
        FPaletteHandle.Reset(MakeNetscapePalette());
        return FPaletteHandle.Get();
    }
    if (FLocalColorTable->EntryCount() > 0) {
        FPaletteHandle.Reset(FLocalColorTable->CreateLogicalPalette());
        return FPaletteHandle.Get();
    }
    return document ? document->GetPalette() : nullptr;
}

void TGIFSubImage::SetFramePalette(HPALETTE Value) {
    if (Value == FPaletteHandle.Get())
        return;
    FPaletteHandle.Reset(Value);
    const bool stale = FFrameBitmap && FFrameBitmap->GetPalette() != Value;
    if (stale) {
        ReleaseFrameBitmap();
        if (TGIFImage* document = OwnerImage()) {
            document->SetPaletteModified(true);
            document->Changed(this);
        }
    }
}

// ---------------------------------------------------------------- colour table and format

TGIFColorMap& TGIFSubImage::EffectiveColorTable() const {
    if (FLocalColorTable->EntryCount() > 0)
        return *FLocalColorTable;
    if (TGIFImage* document = OwnerImage())
        if (document->GlobalColorTable().EntryCount() != 0)
            return document->GlobalColorTable();
    return *FLocalColorTable;
}

void TGIFSubImage::SetInterlaced(bool Value) {
    FDescriptor[9] = static_cast<std::uint8_t>(Value ? FDescriptor[9] | idInterlaced : FDescriptor[9] & ~idInterlaced);
}

std::int32_t TGIFSubImage::ColorDepth() const { return FLocalColorTable->ColorDepth(); }

TGIFVersionKind TGIFSubImage::RequiredVersion() const {
    if (FLocalColorTable->UsageSorted())
        return gv89a;
    TGIFVersionKind version = gv87a;
    for (std::int32_t i = 0; i < FFrameExtensions->ItemCount() && version != gv89a; ++i)
        version = std::max(version, FFrameExtensions->ItemAt(i)->RequiredVersion());
    return version;
}

// ---------------------------------------------------------------- stream

void TGIFSubImage::PrepareDescriptor() {
    if (FLocalColorTable->EntryCount() > 0) {
        std::uint8_t packed = idLocalColorTable;
        if (FLocalColorTable->UsageSorted())
            packed |= idSort;
        packed |= static_cast<std::uint8_t>(TableSizeCode() & idColorTableSize);
        FDescriptor[9] = packed;
    } else {
        FDescriptor[9] &= idInterlaced | idReserved;
    }
}

void TGIFSubImage::SaveToStream(TStream& Stream) { SaveWithImageData(Stream, nullptr); }

bool TGIFSubImage::WriteBlocksBeforeImageData(TStream& Stream) {
    FFrameExtensions->SaveToStream(Stream);
    if (IsEmpty())
        return false;
    PrepareDescriptor();
    Stream.WriteBuffer(FDescriptor.data(), kImageDescriptorSize);
    FLocalColorTable->WriteTable(Stream);
    return true;
}

void TGIFSubImage::SaveWithImageData(TStream& Stream, TMemoryStream* CodedImageData) {
    if (!WriteBlocksBeforeImageData(Stream))
        return;
    if (CodedImageData)
        CodedImageData->SaveToStream(Stream);
    else
        WriteImageData(Stream);
}

void TGIFSubImage::SaveWithCoding(TStream& Stream, const TImageDataCoding& Coding) {
    if (WriteBlocksBeforeImageData(Stream))
        Coding.EncodeTo(Stream);
}

void TGIFSubImage::LoadFromStream(TStream& Stream) {
    ClearFrame();
    FFrameExtensions->LoadFromStream(Stream, this);
    const std::int32_t next = GetStreamByte(Stream);
    if (next < 0)
        return;
    Stream.Seek(-1, soCurrent);
    if (next == bsTrailer || next == 0)
        return;
    ReadExact(Stream, FDescriptor.data(), kImageDescriptorSize);
    if (ImageHeight() == 0 || ImageWidth() == 0) {
        const TGIFImage* document = OwnerImage();
        WriteWord(5, static_cast<std::uint16_t>(document ? document->Width() : 0));
        WriteWord(7, static_cast<std::uint16_t>(document ? document->Height() : 0));
        ReportWarning(1, errors::SImageExceedsScreen);
    }
    if (PackedFields() & idLocalColorTable)
        FLocalColorTable->ReadTable(Stream, 2 << (PackedFields() & idColorTableSize));
    ReadImageData(Stream);
    if (RenderWhileLoading)
        FrameBitmap();
}

void TGIFSubImage::WriteImageData(TStream& Stream) { ImageDataCoding().EncodeTo(Stream); }

// The coder's inputs come from the frame and its document: the bit depth
// and colour limit from the frame's own table or the document's, the coder
// from the document's setting.
TImageDataCoding TGIFSubImage::ImageDataCoding() const { return ImageDataCoding(nullptr); }

TImageDataCoding TGIFSubImage::ImageDataCoding(const TBeneathComposer* Beneath) const {
    std::int32_t bits = 0;
    std::int32_t limit = 0;
    const std::int32_t localCount = FLocalColorTable->EntryCount();
    if (localCount > 0) {
        bits = BitsForColors(localCount);
        limit = localCount;
    } else {
        bits = OwnerImage() ? OwnerImage()->ColorDepth() : 8;
        limit = std::int32_t{1} << bits;
    }
    const TGIFCompressionKind kind = OwnerImage() ? OwnerImage()->CompressionKind() : ckLZW;
    TImageDataCoding coding{
        kind, static_cast<std::uint8_t>(bits), ImageWidth(), ImageHeight(), IsInterlaced(), PixelData(), limit};
    // The run-length coder is always exact.
    coding.Lossiness = OwnerImage() && kind != ckRLE ? OwnerImage()->Lossiness() : 0;
    if (coding.Lossiness > 0) {
        // The lossy coder measures its error on the colours the decoder will
        // show, and keeps the transparent index whichever flag announces it.
        const TGIFColorMap& table = EffectiveColorTable();
        coding.PaletteCount = std::min(table.EntryCount(), kMaxColors);
        for (std::int32_t i = 0; i < coding.PaletteCount; ++i) {
            const TGIFColorTriple& entry = table.Entry(i);
            coding.Palette[static_cast<std::size_t>(3 * i)] = entry.Red;
            coding.Palette[static_cast<std::size_t>(3 * i + 1)] = entry.Green;
            coding.Palette[static_cast<std::size_t>(3 * i + 2)] = entry.Blue;
        }
        if (FControlExtension && (FIsTransparent || FControlExtension->TransparentColorFlag())) {
            coding.Transparent = FControlExtension->TransparentColorIndex();
            coding.Beneath = Beneath ? Beneath->Beneath(*this) : OwnerImage()->SavingBeneathOf(*this);
        }
    }
    return coding;
}

void TGIFSubImage::ReadImageData(TStream& Stream) {
    // The decoder writes every pixel, the ones the data does not reach with
    // the fill: the buffer needs no zeroing first.
    ReleasePixels();
    NewPixels(false);
    PrefaultPages(FPixelData.get(), static_cast<std::size_t>(FPixelDataSize));
    // Pixels that the data does not reach show as transparent, when the
    // frame has a transparent colour.
    const std::uint8_t fill =
        FIsTransparent && FControlExtension ? FControlExtension->TransparentColorIndex() : std::uint8_t{0};
    const std::int64_t decoded =
        DecodeImageDataFilled(Stream, FPixelData.get(), ImageWidth(), ImageHeight(), IsInterlaced(), fill,
                              [this](const char* Message) { ReportWarning(1, Message); });
    // The pixels the data did not reach keep the fill, which may be all a
    // damaged or cut file leaves of the frame: the reader is told.
    if (decoded < FPixelDataSize) {
        char message[96];
        std::snprintf(message, sizeof message, errors::SImageDataEnded, static_cast<long long>(decoded),
                      static_cast<long long>(FPixelDataSize));
        ReportWarning(1, message);
    }
}

// ---------------------------------------------------------------- copies

void TGIFSubImage::AssignTo(TPersistent* Dest) {
    if (auto* bitmap = dynamic_cast<TBitmap*>(Dest)) {
        bitmap->Assign(FrameBitmap());
        return;
    }
    TGIFItem::AssignTo(Dest);
}

}  // namespace gif
