/*
 * Reads and writes the extension blocks that precede a frame's image in a GIF stream. The frame's
 * list reads an introducer byte, has the class lookup peek at the label and, for application
 * blocks, at the identifier, then steps back, creates the chosen class and lets it read the block
 * from its introducer on. Saving mirrors this: the base writes introducer and label, then the
 * derived class writes its body. Blocks with an unregistered label or identifier are kept as raw
 * sub-blocks so that they can be written back. The lookup tables are process-wide, built on first
 * use and guarded by one mutex.
 */
#include "gifkit/gif/GIFExtensions.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "gifkit/gif/GIFHeader.h"
#include "gifkit/gif/GIFImage.h"
#include "gifkit/gif/base/LittleEndian.h"
#include "gifkit/gif/base/StreamUtils.h"

namespace gif {

namespace {

// Counts the bytes after the label: block size, packed flags, two of delay, transparent index and
// terminator.
constexpr std::int32_t kGraphicControlBodySize = 6;
// One size byte, four 16-bit grid values and four single bytes: 1 + 8 + 4 = 13.
constexpr std::int32_t kTextHeaderSize = 13;
// Some application blocks carry a ten-byte identifier block. It is accepted on reading, but such a
// block is not looked up in the registry.
constexpr std::int32_t kShortAppBlockSize = 10;
constexpr std::uint8_t kLoopSubBlockId = 1;
constexpr std::uint8_t kBufferSubBlockId = 2;
// The low three bits of a sub-block id select its meaning, so an id of 9 (9 & 7 = 1) counts as a
// loop sub-block.
constexpr std::uint8_t kSubBlockIdMask = 7;

// Gives each class descriptor a plain function pointer to make its object; T needs a constructor
// that takes the frame.
template <class T>
std::unique_ptr<TGIFExtension> CreateExtension(TGIFSubImage* Frame) {
    return std::make_unique<T>(Frame);
}

// For classes settled by the label alone: it reads nothing and answers its own class, which ends
// the loop in FindExtensionClass on that pass.
const TGIFExtensionClass* ResolveSelf(const TGIFExtensionClass* Self, TStream&) { return Self; }

// Reads and drops Count bytes; the end of the stream is premature here.
void SkipExact(TStream& Stream, std::int32_t Count) {
    std::array<std::uint8_t, 256> scratch{};
    // Works in pieces of at most 256 bytes: a Count of 600 goes as 256, 256 and 88. A Count of 0
    // reads nothing, which callers rely on when a sub-block was used up exactly.
    while (Count > 0) {
        const std::int32_t n = std::min<std::int32_t>(Count, static_cast<std::int32_t>(scratch.size()));
        ReadExact(Stream, scratch.data(), n);
        Count -= n;
    }
}

// For a byte that has to be there; where the end of the stream is an acceptable answer, the code
// calls GetStreamByte and tests for a negative value.
std::uint8_t ReadByteExact(TStream& Stream) {
    std::uint8_t value = 0;
    ReadExact(Stream, &value, 1);
    return value;
}

// Data sub-blocks up to the terminator, kept as they are. The end of the
// stream where a size byte belongs ends them too.
void LoadDataBlocks(TStream& Stream, std::vector<std::unique_ptr<TGIFBlock>>& Blocks) {
    Blocks.clear();
    // Size 0 is the terminator and a negative size the end of the stream, so one test stops at
    // both. The bytes 3 a b c 0 give one block of three bytes, and the 0 is consumed.
    for (std::int32_t size = GetStreamByte(Stream); size > 0; size = GetStreamByte(Stream)) {
        auto block = std::make_unique<TGIFBlock>(static_cast<std::uint8_t>(size));
        block->LoadFromStream(Stream);
        Blocks.push_back(std::move(block));
    }
}

// The blocks must not be empty: a zero length byte among them would read back as the terminator
// and cut off the rest. LoadDataBlocks never makes such a block.
void SaveDataBlocks(TStream& Stream, const std::vector<std::unique_ptr<TGIFBlock>>& Blocks) {
    for (const auto& block : Blocks)
        block->SaveToStream(Stream);
    PutStreamByte(Stream, 0);
}

// Threads that load their first GIF at once all reach for the registries:
// one makes them while the others wait.
std::mutex& RegistryMutex() {
    // A function-local static is initialised once even when several threads arrive together, so
    // the mutex itself needs no other guard.
    static std::mutex mutex;
    return mutex;
}

// Hold RegistryMutex while touching this slot or the one below; the pointer is empty until first
// use and again after FreeExtensionRegistries.
std::unique_ptr<TExtensionList>& ExtensionRegistrySlot() {
    static std::unique_ptr<TExtensionList> registry;
    return registry;
}

std::unique_ptr<TAppExtensionList>& AppExtensionRegistrySlot() {
    static std::unique_ptr<TAppExtensionList> registry;
    return registry;
}

}  // namespace

// The address of a ClassInfo is the identity of its class: lookups return it and callers compare
// pointers, so each class needs exactly one such object.
const TGIFExtensionClass TGIFGraphicControlExtension::ClassInfo = {
    "TGIFGraphicControlExtension", CreateExtension<TGIFGraphicControlExtension>, ResolveSelf};
const TGIFExtensionClass TGIFTextExtension::ClassInfo = {"TGIFTextExtension", CreateExtension<TGIFTextExtension>,
                                                         ResolveSelf};
const TGIFExtensionClass TGIFCommentExtension::ClassInfo = {"TGIFCommentExtension",
                                                            CreateExtension<TGIFCommentExtension>, ResolveSelf};
// Application classes share one resolver that goes on reading the stream, because the label does
// not tell which application wrote the block.
const TGIFExtensionClass TGIFApplicationExtension::ClassInfo = {
    "TGIFApplicationExtension", CreateExtension<TGIFApplicationExtension>, TGIFApplicationExtension::ResolveClass};
const TGIFExtensionClass TGIFUnknownAppExtension::ClassInfo = {
    "TGIFUnknownAppExtension", CreateExtension<TGIFUnknownAppExtension>, TGIFApplicationExtension::ResolveClass};
const TGIFExtensionClass TGIFUnknownExtension::ClassInfo = {"TGIFUnknownExtension",
                                                            CreateExtension<TGIFUnknownExtension>, ResolveSelf};
const TGIFExtensionClass TGIFAppExtNSLoop::ClassInfo = {"TGIFAppExtNSLoop", CreateExtension<TGIFAppExtNSLoop>,
                                                        TGIFApplicationExtension::ResolveClass};

// Shorter text is padded with zero bytes and longer text is cut. No string terminator is added, so
// the result must be handled as a fixed-size block.
TGIFIdentifierBlock MakeIdentifierBlock(const char* Text) {
    TGIFIdentifierBlock block{};
    std::memcpy(block.data(), Text, std::min<std::size_t>(std::strlen(Text), block.size()));
    return block;
}

// ---------------------------------------------------------------- base

TGIFExtension::TGIFExtension(TGIFSubImage* Frame)
    : TGIFItem(Frame ? Frame->OwnerImage() : nullptr), FParentFrame(Frame) {}

// Derived classes call this first, then write their body. The label comes from ExtensionLabel, the
// same value LoadFromStream checks against.
void TGIFExtension::SaveToStream(TStream& Stream) {
    const std::uint8_t bytes[2] = {bsExtensionIntroducer, ExtensionLabel()};
    Stream.WriteBuffer(bytes, 2);
}

// Consumes both introducer and label, so the stream must stand on the introducer and not on the
// label.
std::uint8_t TGIFExtension::ReadLabel(TStream& Stream) {
    std::uint8_t bytes[2] = {};
    ReadExact(Stream, bytes, 2);
    if (bytes[0] != bsExtensionIntroducer)
        RaiseGIFError(errors::SBadExtensionLabel);
    return bytes[1];
}

void TGIFExtension::LoadFromStream(TStream& Stream) {
    if (ReadLabel(Stream) != ExtensionLabel())
        RaiseGIFError(errors::SExtensionLabelMismatch);
}

// Expects the stream just after the introducer and restores that position before returning, so the
// lookup is a pure peek. Null means that the stream ended too early to choose a class; an
// unregistered label gives TGIFUnknownExtension instead.
const TGIFExtensionClass* TGIFExtension::FindExtensionClass(TStream& Stream) {
    const std::int64_t start = Stream.Position();
    const std::int32_t label = GetStreamByte(Stream);
    const TGIFExtensionClass* result = nullptr;
    if (label >= 0) {
        result = ExtensionRegistry().FindClass(static_cast<std::uint8_t>(label));
        if (!result)
            result = &TGIFUnknownExtension::ClassInfo;
    }
    // Each step reads on from where the previous one stopped; a step that
    // does not answer its own class has consumed bytes, so this ends.
    while (result) {
        // For a NETSCAPE2.0 loop block the first pass reads the identifier and answers
        // TGIFAppExtNSLoop. The second reads the sub-block size 3, which is no identifier size,
        // steps back and answers the same class, so the loop stops.
        const TGIFExtensionClass* next = result->ResolveClass(result, Stream);
        if (next == result)
            break;
        result = next;
    }
    Stream.SetPosition(start);
    return result;
}

// ---------------------------------------------------------------- graphic control

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage* Frame) : TGIFExtension(Frame) {
    // The first control extension of a frame stays the attached one; a later one does not displace
    // it.
    if (Frame && !Frame->ControlExtension())
        Frame->SetControlExtension(this);
}

TGIFGraphicControlExtension::~TGIFGraphicControlExtension() {
    // The frame holds a plain pointer to this object, so it must be cleared here or it would
    // dangle. The frame itself has to be alive still when its control extension is destroyed.
    if (TGIFSubImage* frame = ParentFrame()) {
        if (TransparentColorFlag())
            frame->SetIsTransparent(false);
        if (frame->ControlExtension() == this)
            frame->SetControlExtension(nullptr);
    }
}

void TGIFGraphicControlExtension::SetDisposalMethod(TFrameDisposal Value) {
    // Clears the disposal bits and puts in the new ones, leaving the other packed flags alone. The
    // second mask cuts off a value too large for the field, which would otherwise spill into its
    // neighbours.
    FPackedFields =
        static_cast<std::uint8_t>((FPackedFields & ~gcDisposalMask) | ((Value << gcDisposalShift) & gcDisposalMask));
}

// The flag lives in two places, the packed byte and the frame; changing FPackedFields directly
// would leave the frame's state behind.
void TGIFGraphicControlExtension::SetTransparentColorFlag(bool Value) {
    FPackedFields = static_cast<std::uint8_t>(Value ? FPackedFields | gcTransparent : FPackedFields & ~gcTransparent);
    if (ParentFrame())
        ParentFrame()->SetIsTransparent(Value);
}

void TGIFGraphicControlExtension::SetTransparentColorIndex(std::uint8_t Value) {
    // Without a frame, or with an empty colour table, there is nothing to check against and the
    // index is stored as given. With 16 entries, 15 is kept while 16 warns and becomes 0.
    const std::int32_t count = ParentFrame() ? ParentFrame()->EffectiveColorTable().EntryCount() : 0;
    if (count > 0 && Value >= count) {
        ReportWarning(1, errors::SBadColorIndex);
        Value = 0;
    }
    FTransparentColorIndex = Value;
}

void TGIFGraphicControlExtension::SaveToStream(TStream& Stream) {
    TGIFExtension::SaveToStream(Stream);
    std::uint8_t bytes[kGraphicControlBodySize] = {FBlockSize, FPackedFields,          0,
                                                   0,          FTransparentColorIndex, FTerminator};
    // Fills the two zero bytes left open above with the delay, low byte first: 300 is stored as
    // 44, 1.
    PutLE16(bytes + 2, FDelayTime);
    Stream.WriteBuffer(bytes, kGraphicControlBodySize);
}

void TGIFGraphicControlExtension::LoadFromStream(TStream& Stream) {
    TGIFExtension::LoadFromStream(Stream);
    // Starts from the current field values, so bytes that a short read does not reach write back
    // what the fields already held. If three bytes arrive, size, flags and the low delay byte are
    // new, and the rest is unchanged.
    std::uint8_t bytes[kGraphicControlBodySize] = {FBlockSize, FPackedFields,          0,
                                                   0,          FTransparentColorIndex, FTerminator};
    PutLE16(bytes + 2, FDelayTime);
    const std::int32_t done = ReadUpTo(Stream, bytes, kGraphicControlBodySize);
    // A short block keeps the bytes that did arrive.
    FBlockSize = bytes[0];
    FPackedFields = bytes[1];
    FDelayTime = GetLE16(bytes + 2);
    FTransparentColorIndex = bytes[4];
    FTerminator = bytes[5];
    if (done < kGraphicControlBodySize) {
        // A truncated block is a warning and not an error, but the frame is not told about
        // transparency in this case.
        ReportWarning(1, errors::SPrematureEOF);
        return;
    }
    // The flag came in through FPackedFields and not through its setter, so the frame has to be
    // told here.
    if (TransparentColorFlag() && ParentFrame())
        ParentFrame()->SetIsTransparent(true);
}

// ---------------------------------------------------------------- plain text

void TGIFTextExtension::SetTextGrid(std::uint16_t Left, std::uint16_t Top, std::uint16_t Width, std::uint16_t Height) {
    FTextGridLeft = Left;
    FTextGridTop = Top;
    FTextGridWidth = Width;
    FTextGridHeight = Height;
}

void TGIFTextExtension::SetCharacterCell(std::uint8_t Width, std::uint8_t Height) {
    FCharacterCellWidth = Width;
    FCharacterCellHeight = Height;
}

void TGIFTextExtension::SetTextColorIndices(std::uint8_t Foreground, std::uint8_t Background) {
    FTextForegroundColorIndex = Foreground;
    FTextBackgroundColorIndex = Background;
}

void TGIFTextExtension::SaveToStream(TStream& Stream) {
    TGIFExtension::SaveToStream(Stream);
    // The remaining bytes start as zero and are filled below at fixed offsets; LoadFromStream must
    // use the same ones.
    std::uint8_t bytes[kTextHeaderSize] = {FBlockSize};
    PutLE16(bytes + 1, FTextGridLeft);
    PutLE16(bytes + 3, FTextGridTop);
    PutLE16(bytes + 5, FTextGridWidth);
    PutLE16(bytes + 7, FTextGridHeight);
    bytes[9] = FCharacterCellWidth;
    bytes[10] = FCharacterCellHeight;
    bytes[11] = FTextForegroundColorIndex;
    bytes[12] = FTextBackgroundColorIndex;
    Stream.WriteBuffer(bytes, kTextHeaderSize);
    WriteSubBlockText(Stream, FTextLines);
}

void TGIFTextExtension::LoadFromStream(TStream& Stream) {
    TGIFExtension::LoadFromStream(Stream);
    std::uint8_t bytes[kTextHeaderSize] = {};
    // Unlike the graphic control block, a short header is not tolerated here, and the fields are
    // assigned after the whole header has been read.
    ReadExact(Stream, bytes, kTextHeaderSize);
    FBlockSize = bytes[0];
    FTextGridLeft = GetLE16(bytes + 1);
    FTextGridTop = GetLE16(bytes + 3);
    FTextGridWidth = GetLE16(bytes + 5);
    FTextGridHeight = GetLE16(bytes + 7);
    FCharacterCellWidth = bytes[9];
    FCharacterCellHeight = bytes[10];
    FTextForegroundColorIndex = bytes[11];
    FTextBackgroundColorIndex = bytes[12];
    ReadSubBlockText(Stream, FTextLines);
}

// ---------------------------------------------------------------- comment

void TGIFCommentExtension::SaveToStream(TStream& Stream) {
    TGIFExtension::SaveToStream(Stream);
    WriteSubBlockText(Stream, FCommentLines);
}

void TGIFCommentExtension::LoadFromStream(TStream& Stream) {
    TGIFExtension::LoadFromStream(Stream);
    ReadSubBlockText(Stream, FCommentLines);
}

// ---------------------------------------------------------------- application

const TGIFExtensionClass* TGIFApplicationExtension::ResolveClass(const TGIFExtensionClass* Self, TStream& Stream) {
    // The stream stands on the size byte of a block. Answering another class leaves the bytes
    // consumed, while answering Self restores the position; FindExtensionClass needs this to come
    // to an end.
    const std::int64_t start = Stream.Position();
    const std::int32_t size = GetStreamByte(Stream);
    if (size < 0)
        return nullptr;
    TGIFIdentifierBlock identifier{};
    if (size == kShortAppBlockSize) {
        // The ten bytes are read just to move past them and to detect a truncated block; the
        // identifier plays no part in the choice.
        if (ReadUpTo(Stream, identifier.data(), kShortAppBlockSize) < kShortAppBlockSize)
            return nullptr;
        return &TGIFUnknownAppExtension::ClassInfo;
    }
    if (size == kAppIdentifierSize) {
        if (ReadUpTo(Stream, identifier.data(), kAppIdentifierSize) < kAppIdentifierSize) {
            Stream.SetPosition(start);
            return Self;
        }
        const TGIFExtensionClass* registered = AppExtensionRegistry().FindClass(identifier);
        // An identifier nobody registered is no error: its data is kept as raw sub-blocks.
        return registered ? registered : &TGIFUnknownAppExtension::ClassInfo;
    }
    // Some other size is no identifier block. On the first pass this leaves the base class, whose
    // loading then raises; on a later pass it confirms the class already found.
    Stream.SetPosition(start);
    return Self;
}

void TGIFApplicationExtension::SaveToStream(TStream& Stream) {
    // Check before the first byte, so that nothing half-written is left.
    if (&ExtensionClass() == &ClassInfo)
        RaiseGIFError(errors::SUnsupportedAppData);
    // The order is the file format: introducer and label, identifier size, identifier, then the
    // sub-blocks with their terminator, which SaveAppData has to supply.
    TGIFExtension::SaveToStream(Stream);
    PutStreamByte(Stream, kAppIdentifierSize);
    Stream.WriteBuffer(FIdentifierBlock.data(), kAppIdentifierSize);
    SaveAppData(Stream);
}

void TGIFApplicationExtension::LoadFromStream(TStream& Stream) {
    TGIFExtension::LoadFromStream(Stream);
    const std::uint8_t size = ReadByteExact(Stream);
    // Sizes below ten cannot hold an identifier and raise. Ten leaves the last identifier byte
    // zero, and larger sizes fill the whole identifier.
    if (size < kShortAppBlockSize)
        RaiseGIFError(errors::SBadAppExtensionSize);
    if (size == kShortAppBlockSize) {
        ReadExact(Stream, FIdentifierBlock.data(), kShortAppBlockSize);
        FIdentifierBlock[kShortAppBlockSize] = 0;
    } else {
        ReadExact(Stream, FIdentifierBlock.data(), kAppIdentifierSize);
        // Drops what follows the identifier inside an oversized block, so that LoadAppData starts
        // on a sub-block size byte.
        SkipExact(Stream, size - kAppIdentifierSize);
    }
    LoadAppData(Stream);
}

// The base class has no data format of its own; a concrete application class must override both
// this and LoadAppData.
void TGIFApplicationExtension::SaveAppData(TStream&) { RaiseGIFError(errors::SUnsupportedAppData); }

void TGIFApplicationExtension::LoadAppData(TStream&) { RaiseGIFError(errors::SUnsupportedAppData); }

void TGIFBlock::SaveToStream(TStream& Stream) const {
    PutStreamByte(Stream, FDataLength);
    if (FDataLength > 0)
        Stream.WriteBuffer(FDataBytes.data(), FDataLength);
}

// Reads FDataLength bytes, so the length must be set beforehand; LoadDataBlocks passes it to the
// constructor after taking the size byte.
void TGIFBlock::LoadFromStream(TStream& Stream) { ReadExact(Stream, FDataBytes.data(), FDataLength); }

void TGIFUnknownAppExtension::SaveAppData(TStream& Stream) { SaveDataBlocks(Stream, FDataBlocks); }

void TGIFUnknownAppExtension::LoadAppData(TStream& Stream) { LoadDataBlocks(Stream, FDataBlocks); }

// ---------------------------------------------------------------- unknown label

void TGIFUnknownExtension::SaveToStream(TStream& Stream) {
    TGIFExtension::SaveToStream(Stream);
    SaveDataBlocks(Stream, FDataBlocks);
}

void TGIFUnknownExtension::LoadFromStream(TStream& Stream) {
    // Takes whatever label is there instead of comparing it as the base does, since this class
    // stands for labels not known in advance.
    FLabel = ReadLabel(Stream);
    LoadDataBlocks(Stream, FDataBlocks);
}

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage* Frame) : TGIFApplicationExtension(Frame) {
    // A default for newly made objects. Loading overwrites it with the identifier read, so an
    // ANIMEXTS1.0 block is saved under its own name again.
    SetIdentifierBlock(MakeIdentifierBlock("NETSCAPE2.0"));
}

void TGIFAppExtNSLoop::SaveAppData(TStream& Stream) {
    // Size 3 covers the id and the 16-bit count: a loop count of 5 is written as 3, 1, 5, 0.
    std::uint8_t loop[4] = {3, kLoopSubBlockId, 0, 0};
    PutLE16(loop + 2, FLoopCount);
    Stream.WriteBuffer(loop, 4);
    // A buffer size of 0 means that there is none, and the sub-block is left out.
    if (FBufferSize != 0) {
        const std::uint8_t buffer[6] = {5,
                                        kBufferSubBlockId,
                                        static_cast<std::uint8_t>(FBufferSize),
                                        static_cast<std::uint8_t>(FBufferSize >> 8),
                                        static_cast<std::uint8_t>(FBufferSize >> 16),
                                        static_cast<std::uint8_t>(FBufferSize >> 24)};
        Stream.WriteBuffer(buffer, 6);
    }
    PutStreamByte(Stream, 0);
}

void TGIFAppExtNSLoop::LoadAppData(TStream& Stream) {
    for (std::int32_t size = GetStreamByte(Stream); size > 0; size = GetStreamByte(Stream)) {
        const std::uint8_t id = ReadByteExact(Stream);
        // Tracks the bytes of this sub-block not yet read. The size byte counts the id, hence the
        // 1 taken off; the skip below uses up the remainder, so the next read lands on a size
        // byte.
        std::int32_t left = size - 1;
        std::uint8_t bytes[4] = {};
        if ((id & kSubBlockIdMask) == kLoopSubBlockId) {
            if (left < 2)
                RaiseGIFError(errors::SInvalidData);
            ReadExact(Stream, bytes, 2);
            FLoopCount = GetLE16(bytes);
            left -= 2;
        } else if ((id & kSubBlockIdMask) == kBufferSubBlockId) {
            if (left < 4)
                RaiseGIFError(errors::SInvalidData);
            ReadExact(Stream, bytes, 4);
            // The top byte is widened to unsigned before its shift, because 128 or more shifted by
            // 24 does not fit a signed int. The bytes 0, 0, 1, 0 give 65536.
            FBufferSize = static_cast<std::uint32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16)) |
                          (static_cast<std::uint32_t>(bytes[3]) << 24);
            left -= 4;
        }
        // Also passes over sub-blocks with other ids; their content is not kept, so saving does
        // not write it back.
        SkipExact(Stream, left);
    }
}

// ---------------------------------------------------------------- the frame's list

TGIFExtension* TGIFExtensionList::ExtensionAt(std::int32_t Index) const {
    // The cast is unchecked: the list must hold nothing but TGIFExtension objects.
    return static_cast<TGIFExtension*>(ItemAt(Index));
}

void TGIFExtensionList::LoadFromStream(TStream& Stream, TObject* Parent) {
    // A null Parent fails this cast as well and raises like an object of the wrong type.
    auto* frame = dynamic_cast<TGIFSubImage*>(Parent);
    if (!frame)
        throw platform::EInvalidCast(platform::messages::SInvalidCast);
    std::int32_t byte = GetStreamByte(Stream);
    if (byte < 0)
        return;
    // Runs until the byte that opens the image or ends the file. The byte is put back after the
    // loop for the caller to read, also when an unexpected one breaks off with a warning.
    while (byte != bsImageSeparator && byte != bsTrailer) {
        if (byte != bsExtensionIntroducer) {
            ReportWarning(1, errors::SBadExtensionLabel);
            break;
        }
        const TGIFExtensionClass* extensionClass = TGIFExtension::FindExtensionClass(Stream);
        if (!extensionClass)
            RaiseGIFError(errors::SUnknownExtension);
        if (extensionClass == &TGIFUnknownExtension::ClassInfo)
            ReportWarning(1, errors::SUnknownExtension);
        // The lookup left the stream just after the introducer, but ReadLabel wants to read that
        // byte itself.
        Stream.Seek(-1, soCurrent);
        std::unique_ptr<TGIFExtension> extension = extensionClass->Create(frame);
        // If this raises, the unique_ptr destroys the half-read extension, and a graphic control
        // detaches itself from the frame. Extensions appended earlier stay in the list.
        extension->LoadFromStream(Stream);
        Append(std::move(extension));
        byte = GetStreamByte(Stream);
        if (byte < 0)
            return;
    }
    Stream.Seek(-1, soCurrent);
}

// ---------------------------------------------------------------- registries

TExtensionList::TExtensionList() {
    Add(&TGIFTextExtension::ClassInfo, bsPlainTextExtension);
    Add(&TGIFGraphicControlExtension::ClassInfo, bsGraphicControlExtension);
    Add(&TGIFCommentExtension::ClassInfo, bsCommentExtension);
    Add(&TGIFApplicationExtension::ClassInfo, bsApplicationExtension);
}

void TExtensionList::Add(const TGIFExtensionClass* ExtensionClass, std::uint8_t Label) {
    FEntries.Add(std::make_unique<TEntry>(TEntry{ExtensionClass, Label}));
}

const TGIFExtensionClass* TExtensionList::FindClass(std::uint8_t Label) const {
    // Searches from the newest entry back, so a class added later for the same label takes
    // precedence over a built-in one.
    for (std::int32_t i = FEntries.Count() - 1; i >= 0; --i)
        if (FEntries[i]->Label == Label)
            return FEntries[i]->ExtensionClass;
    return nullptr;
}

TAppExtensionList::TAppExtensionList() {
    Add(&TGIFAppExtNSLoop::ClassInfo, MakeIdentifierBlock("NETSCAPE2.0"));
    // Two identifiers lead to the same class, since their blocks share one layout.
    Add(&TGIFAppExtNSLoop::ClassInfo, MakeIdentifierBlock("ANIMEXTS1.0"));
}

void TAppExtensionList::Add(const TGIFExtensionClass* ExtensionClass, const TGIFIdentifierBlock& Identifier) {
    FEntries.Add(std::make_unique<TEntry>(TEntry{ExtensionClass, Identifier}));
}

const TGIFExtensionClass* TAppExtensionList::FindClass(const TGIFIdentifierBlock& Identifier) const {
    // Compares whole identifier blocks, bytes of padding included, and again lets the latest
    // registration win.
    for (std::int32_t i = FEntries.Count() - 1; i >= 0; --i)
        if (FEntries[i]->Identifier == Identifier)
            return FEntries[i]->ExtensionClass;
    return nullptr;
}

TExtensionList& ExtensionRegistry() {
    // The mutex is not recursive, so the list constructor run below must not ask for either
    // registry. The lock ends with this call and does not cover later use of the returned
    // reference.
    const std::lock_guard lock(RegistryMutex());
    auto& slot = ExtensionRegistrySlot();
    if (!slot)
        slot = std::make_unique<TExtensionList>();
    return *slot;
}

TAppExtensionList& AppExtensionRegistry() {
    const std::lock_guard lock(RegistryMutex());
    auto& slot = AppExtensionRegistrySlot();
    if (!slot)
        slot = std::make_unique<TAppExtensionList>();
    return *slot;
}

// References obtained earlier become invalid, so no thread may still be using a registry. A later
// request builds a new one with just the built-in classes; added ones have to be added again.
void FreeExtensionRegistries() {
    const std::lock_guard lock(RegistryMutex());
    ExtensionRegistrySlot().reset();
    AppExtensionRegistrySlot().reset();
}

}  // namespace gif
