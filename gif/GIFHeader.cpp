/*
 * Reads and writes the head of a GIF stream (six bytes of signature and version, seven of screen
 * descriptor, then the global colour table when the packed byte flags one) and its one-byte
 * trailer. Loading copies the bytes into the fields and lets the packed byte decide whether a
 * table follows. Saving first recomputes the packed byte from the table and the owning document,
 * then writes fields and table in that same order. Changing the table alone does not update the
 * stored packed byte; PrepareScreenDescriptor does.
 */
#include "gifkit/gif/GIFHeader.h"

#include <array>
#include <cctype>
#include <cstring>

#include "gifkit/gif/GIFImage.h"
#include "gifkit/gif/base/LittleEndian.h"
#include "gifkit/gif/base/StreamUtils.h"

namespace gif {

namespace {

constexpr std::int32_t kHeaderSize = 6;
constexpr std::int32_t kScreenDescriptorSize = kScreenBytesSize - kHeaderSize;
// Some streams carry a few bytes of their own before the signature.
constexpr std::int32_t kSignatureSkip = 4;

// Logical screen descriptor packed fields.
constexpr std::uint8_t sdGlobalColorTable = 0x80;
constexpr std::uint8_t sdColorResolution = 0x70;
constexpr std::uint8_t sdSort = 0x08;
constexpr std::uint8_t sdColorTableSize = 0x07;

// Compares the three letters without regard to case, so "gif89a" passes too; the version bytes are
// left to the caller.
bool HasSignature(const std::array<std::uint8_t, kHeaderSize>& Header) {
    // The text ends early at a 0 byte, as a C string would.
    for (std::size_t i = 0; i < 3; ++i) {
        if (Header[i] == 0)
            return false;
        if (std::toupper(Header[i]) != GIFSignature[i])
            return false;
    }
    return true;
}

}  // namespace

TGIFHeader::TGIFHeader(TGIFImage* Owner) : TGIFItem(Owner) {
    // The table must exist before ResetScreen, which empties it.
    FGlobalColorTable = std::make_unique<TGIFGlobalColorMap>(this);
    ResetScreen();
}

TGIFHeader::~TGIFHeader() { FGlobalColorTable.reset(); }

void TGIFHeader::ResetScreen() {
    FGlobalColorTable->ResetEntries();
    FLogicalScreenWidth = 0;
    FLogicalScreenHeight = 0;
    FPackedFields = 0;
    FBackgroundColorIndex = 0;
    FPixelAspectRatio = 0;
}

void TGIFHeader::Assign(TPersistent* Source) {
    if (auto* header = dynamic_cast<TGIFHeader*>(Source)) {
        if (header == this)
            return;
        FGlobalColorTable->Assign(&header->GlobalColorTable());
        FLogicalScreenWidth = header->FLogicalScreenWidth;
        FLogicalScreenHeight = header->FLogicalScreenHeight;
        FPackedFields = header->FPackedFields;
        FBackgroundColorIndex = header->FBackgroundColorIndex;
        FPixelAspectRatio = header->FPixelAspectRatio;
    } else if (auto* table = dynamic_cast<TGIFColorMap*>(Source)) {
        // A bare table brings no screen with it, so the old size, background index and aspect
        // ratio are cleared first.
        ResetScreen();
        FGlobalColorTable->Assign(table);
    } else {
        TGIFItem::Assign(Source);
    }
}

TGIFVersionKind TGIFHeader::RequiredVersion() const {
    return FGlobalColorTable->UsageSorted() || FPixelAspectRatio != 0 ? gv89a : gv87a;
}

std::int32_t TGIFHeader::ColorDepth() const { return FGlobalColorTable->ColorDepth(); }

TColor TGIFHeader::ScreenBackgroundColor() const { return FGlobalColorTable->EntryColor(FBackgroundColorIndex); }

void TGIFHeader::PrepareScreenDescriptor() {
    const TGIFImage* document = OwnerImage();
    // The document's answer covers its frames as well as this header, so a frame with more colours
    // than the global table raises the resolution.
    const std::int32_t resolution = document ? document->ColorResolution() : ColorResolution();
    const std::int32_t depth =
        FGlobalColorTable->EntryCount() > 0 ? ColorDepth() : (document ? document->ColorDepth() : ColorDepth());
    FPackedFields = ScreenPackedFields(resolution, depth);
}

// Packs the resolution into bits 4 to 6 and the depth less one into bits 0 to 2. A sorted table of
// depth 8 with Resolution 7 gives 0x70 + 0x80 + 0x08 + 0x07 = 0xFF.
std::uint8_t TGIFHeader::ScreenPackedFields(std::int32_t Resolution, std::int32_t Depth) const {
    std::uint8_t packed = static_cast<std::uint8_t>((Resolution << 4) & sdColorResolution);
    if (FGlobalColorTable->EntryCount() > 0) {
        packed |= sdGlobalColorTable;
        if (FGlobalColorTable->UsageSorted())
            packed |= sdSort;
        packed |= static_cast<std::uint8_t>((ColorDepth() - 1) & sdColorTableSize);
    } else {
        packed |= static_cast<std::uint8_t>((Depth - 1) & sdColorTableSize);
    }
    return packed;
}

TGIFHeader::TScreenBytes TGIFHeader::ScreenBytes(TGIFVersionKind Version, std::uint8_t PackedFields) const {
    if (Version == gvUnknown)
        RaiseGIFError(errors::SBadVersion);
    TScreenBytes bytes{};
    std::memcpy(bytes.data(), GIFSignature, 3);
    std::memcpy(bytes.data() + 3, GIFVersionTexts + (Version - 1) * 3, 3);
    PutLE16(bytes.data() + 6, FLogicalScreenWidth);
    PutLE16(bytes.data() + 8, FLogicalScreenHeight);
    bytes[10] = PackedFields;
    bytes[11] = FBackgroundColorIndex;
    bytes[12] = FPixelAspectRatio;
    return bytes;
}

void TGIFHeader::SaveToStream(TStream& Stream) {
    const TGIFVersionKind version = OwnerImage() ? OwnerImage()->RequiredVersion() : RequiredVersion();
    // Raised before anything is recomputed or written, so a document without frames leaves the
    // stream untouched.
    if (version == gvUnknown)
        RaiseGIFError(errors::SBadVersion);
    PrepareScreenDescriptor();
    const TScreenBytes bytes = ScreenBytes(version, FPackedFields);
    Stream.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    // Tests the very byte just written, so the table follows exactly when the flag announces it.
    if (FPackedFields & sdGlobalColorTable)
        FGlobalColorTable->WriteTable(Stream);
}

void TGIFHeader::LoadFromStream(TStream& Stream) {
    const std::int64_t start = Stream.Position();
    std::array<std::uint8_t, kHeaderSize> header{};
    ReadExact(Stream, header.data(), kHeaderSize);
    if (!HasSignature(header)) {
        // Seeks from the remembered start because the first try has already consumed six bytes.
        // Offsets 0 and 4 are the only places tried.
        Stream.SetPosition(start + kSignatureSkip);
        ReadExact(Stream, header.data(), kHeaderSize);
        if (!HasSignature(header))
            RaiseGIFError(errors::SBadSignature);
    }
    FVersionText.assign(reinterpret_cast<const char*>(header.data()) + 3, 3);
    std::array<std::uint8_t, kScreenDescriptorSize> descriptor{};
    ReadExact(Stream, descriptor.data(), kScreenDescriptorSize);
    FLogicalScreenWidth = GetLE16(descriptor.data());
    FLogicalScreenHeight = GetLE16(descriptor.data() + 2);
    FPackedFields = descriptor[4];
    FBackgroundColorIndex = descriptor[5];
    FPixelAspectRatio = descriptor[6];
    // Size bits 0 mean 2 entries and 7 mean 2 << 7 = 256. Without the flag the table is emptied,
    // so a reused header keeps no colours of an earlier stream.
    if (FPackedFields & sdGlobalColorTable)
        FGlobalColorTable->ReadTable(Stream, 2 << (FPackedFields & sdColorTableSize));
    else
        FGlobalColorTable->ResetEntries();
}

void TGIFTrailer::SaveToStream(TStream& Stream) { PutStreamByte(Stream, bsTrailer); }

void TGIFTrailer::LoadFromStream(TStream& Stream) {
    const std::int32_t byte = GetStreamByte(Stream);
    // A negative value means the stream has ended, which passes without a warning.
    if (byte >= 0 && byte != bsTrailer)
        ReportWarning(1, errors::SBadTrailer);
}

}  // namespace gif
