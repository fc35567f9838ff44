#pragma once

#include "gifkit/Export.h"

// GIF89a extension blocks, which precede a frame's image descriptor, the
// frame's list of them, and the two registries that map a block's label and
// an application block's identifier to the class that reads it.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "gifkit/gif/GIFItem.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

enum TFrameDisposal : std::uint8_t {
    fdUnspecified = 0,
    fdKeep = 1,
    fdRestoreBackground = 2,
    fdRestorePrevious = 3,
};

// Labels that follow the extension introducer 0x21.
inline constexpr std::uint8_t bsPlainTextExtension = 0x01;
inline constexpr std::uint8_t bsGraphicControlExtension = 0xF9;
inline constexpr std::uint8_t bsCommentExtension = 0xFE;
inline constexpr std::uint8_t bsApplicationExtension = 0xFF;

// The graphic control extension's packed byte: 3 reserved bits, the
// disposal method, the user input flag, the transparent colour flag.
inline constexpr std::uint8_t gcDisposalMask = 0x1C;
inline constexpr std::int32_t gcDisposalShift = 2;
inline constexpr std::uint8_t gcUserInput = 0x02;
inline constexpr std::uint8_t gcTransparent = 0x01;

inline constexpr std::int32_t kAppIdentifierSize = 11;
using TGIFIdentifierBlock = std::array<std::uint8_t, kAppIdentifierSize>;

// A class reference for extensions: the virtual constructor and the
// class-level ResolveClass, which may read further into the stream to pick a
// more specific class (the answer may be Self, another class, or none).
struct TGIFExtensionClass {
    const char* Name;
    std::unique_ptr<TGIFExtension> (*Create)(TGIFSubImage* Frame);
    const TGIFExtensionClass* (*ResolveClass)(const TGIFExtensionClass* Self, TStream& Stream);
};

class TGIFExtension : public TGIFItem {
public:
    PLATFORM_CLASS_NAME(TGIFExtension)
    explicit TGIFExtension(TGIFSubImage* Frame);

    TGIFSubImage* ParentFrame() const { return FParentFrame; }

    TGIFVersionKind RequiredVersion() const override { return gv89a; }
    // The introducer and the label; subclasses add their body.
    void SaveToStream(TStream& Stream) override;
    // Reads and checks the introducer and the label.
    void LoadFromStream(TStream& Stream) override;
    virtual std::uint8_t ExtensionLabel() const = 0;
    virtual const TGIFExtensionClass& ExtensionClass() const = 0;

    // With the stream just after an introducer: the class that reads the
    // block (TGIFUnknownExtension for a label no class is registered for),
    // or none when not even the block's start can be read; the stream is
    // left where it was.
    static const TGIFExtensionClass* FindExtensionClass(TStream& Stream);

protected:
    // Reads and checks the introducer; answers the label after it.
    static std::uint8_t ReadLabel(TStream& Stream);

private:
    TGIFSubImage* FParentFrame;
};

// Delay, disposal and transparency of its frame. The first one created for
// a frame becomes the frame's ControlExtension.
class TGIFGraphicControlExtension final : public TGIFExtension {
public:
    PLATFORM_CLASS_NAME(TGIFGraphicControlExtension)
    static const TGIFExtensionClass ClassInfo;
    explicit TGIFGraphicControlExtension(TGIFSubImage* Frame);
    ~TGIFGraphicControlExtension() override;

    std::uint8_t ExtensionLabel() const override { return bsGraphicControlExtension; }
    const TGIFExtensionClass& ExtensionClass() const override { return ClassInfo; }
    void SaveToStream(TStream& Stream) override;
    // A short block is a warning: the bytes that arrived are kept.
    void LoadFromStream(TStream& Stream) override;

    std::uint8_t BlockSize() const { return FBlockSize; }
    std::uint8_t PackedFields() const { return FPackedFields; }
    std::uint16_t DelayTime() const { return FDelayTime; }
    void SetDelayTime(std::uint16_t Value) { FDelayTime = Value; }
    TFrameDisposal DisposalMethod() const {
        return static_cast<TFrameDisposal>((FPackedFields & gcDisposalMask) >> gcDisposalShift);
    }
    void SetDisposalMethod(TFrameDisposal Value);
    bool UserInputFlag() const { return (FPackedFields & gcUserInput) != 0; }
    bool TransparentColorFlag() const { return (FPackedFields & gcTransparent) != 0; }
    // Also sets the frame's IsTransparent.
    void SetTransparentColorFlag(bool Value);
    std::uint8_t TransparentColorIndex() const { return FTransparentColorIndex; }
    // An index beyond a non-empty effective colour table warns and stores 0.
    void SetTransparentColorIndex(std::uint8_t Value);

private:
    std::uint8_t FBlockSize = 4;
    std::uint8_t FPackedFields = 0;
    std::uint16_t FDelayTime = 0;
    std::uint8_t FTransparentColorIndex = 0;
    std::uint8_t FTerminator = 0;
};

class TGIFTextExtension final : public TGIFExtension {
public:
    PLATFORM_CLASS_NAME(TGIFTextExtension)
    static const TGIFExtensionClass ClassInfo;
    explicit TGIFTextExtension(TGIFSubImage* Frame) : TGIFExtension(Frame) {}

    std::uint8_t ExtensionLabel() const override { return bsPlainTextExtension; }
    const TGIFExtensionClass& ExtensionClass() const override { return ClassInfo; }
    void SaveToStream(TStream& Stream) override;
    void LoadFromStream(TStream& Stream) override;

    TStringList& TextLines() { return FTextLines; }
    std::uint8_t BlockSize() const { return FBlockSize; }
    std::uint16_t TextGridLeft() const { return FTextGridLeft; }
    std::uint16_t TextGridTop() const { return FTextGridTop; }
    std::uint16_t TextGridWidth() const { return FTextGridWidth; }
    std::uint16_t TextGridHeight() const { return FTextGridHeight; }
    std::uint8_t CharacterCellWidth() const { return FCharacterCellWidth; }
    std::uint8_t CharacterCellHeight() const { return FCharacterCellHeight; }
    std::uint8_t TextForegroundColorIndex() const { return FTextForegroundColorIndex; }
    std::uint8_t TextBackgroundColorIndex() const { return FTextBackgroundColorIndex; }
    void SetTextGrid(std::uint16_t Left, std::uint16_t Top, std::uint16_t Width, std::uint16_t Height);
    void SetCharacterCell(std::uint8_t Width, std::uint8_t Height);
    void SetTextColorIndices(std::uint8_t Foreground, std::uint8_t Background);

private:
    TStringList FTextLines;
    std::uint8_t FBlockSize = 12;
    std::uint16_t FTextGridLeft = 0;
    std::uint16_t FTextGridTop = 0;
    std::uint16_t FTextGridWidth = 0;
    std::uint16_t FTextGridHeight = 0;
    std::uint8_t FCharacterCellWidth = 0;
    std::uint8_t FCharacterCellHeight = 0;
    std::uint8_t FTextForegroundColorIndex = 0;
    std::uint8_t FTextBackgroundColorIndex = 0;
};

class TGIFCommentExtension final : public TGIFExtension {
public:
    PLATFORM_CLASS_NAME(TGIFCommentExtension)
    static const TGIFExtensionClass ClassInfo;
    explicit TGIFCommentExtension(TGIFSubImage* Frame) : TGIFExtension(Frame) {}

    std::uint8_t ExtensionLabel() const override { return bsCommentExtension; }
    const TGIFExtensionClass& ExtensionClass() const override { return ClassInfo; }
    void SaveToStream(TStream& Stream) override;
    void LoadFromStream(TStream& Stream) override;

    TStringList& CommentLines() { return FCommentLines; }

private:
    TStringList FCommentLines;
};

// An application block: block size 11, an 8-byte identifier and a 3-byte
// authentication code, then application data sub-blocks. The bare class
// knows no data layout, so it can neither read nor write data; its
// subclasses can.
class TGIFApplicationExtension : public TGIFExtension {
public:
    PLATFORM_CLASS_NAME(TGIFApplicationExtension)
    static const TGIFExtensionClass ClassInfo;
    explicit TGIFApplicationExtension(TGIFSubImage* Frame) : TGIFExtension(Frame) {}

    std::uint8_t ExtensionLabel() const override { return bsApplicationExtension; }
    const TGIFExtensionClass& ExtensionClass() const override { return ClassInfo; }
    void SaveToStream(TStream& Stream) override;
    void LoadFromStream(TStream& Stream) override;
    // The application data sub-blocks with their terminator.
    virtual void SaveAppData(TStream& Stream);
    virtual void LoadAppData(TStream& Stream);

    const TGIFIdentifierBlock& IdentifierBlock() const { return FIdentifierBlock; }
    void SetIdentifierBlock(const TGIFIdentifierBlock& Value) { FIdentifierBlock = Value; }

    // Reads the block size and identifier to pick the class of an
    // application block (inherited by the subclasses).
    static const TGIFExtensionClass* ResolveClass(const TGIFExtensionClass* Self, TStream& Stream);

private:
    TGIFIdentifierBlock FIdentifierBlock{};
};

// One raw data sub-block.
class TGIFBlock : public TObject {
public:
    PLATFORM_CLASS_NAME(TGIFBlock)
    explicit TGIFBlock(std::uint8_t Size) : FDataLength(Size), FDataBytes(Size, 0) {}

    std::uint8_t DataLength() const { return FDataLength; }
    std::uint8_t* DataBytes() { return FDataBytes.data(); }
    // The size byte, then the bytes.
    void SaveToStream(TStream& Stream) const;
    // Only the bytes: the caller has read the size byte.
    void LoadFromStream(TStream& Stream);

private:
    std::uint8_t FDataLength;
    std::vector<std::uint8_t> FDataBytes;
};

// An application block of an unregistered kind, kept byte for byte.
class TGIFUnknownAppExtension final : public TGIFApplicationExtension {
public:
    PLATFORM_CLASS_NAME(TGIFUnknownAppExtension)
    static const TGIFExtensionClass ClassInfo;
    explicit TGIFUnknownAppExtension(TGIFSubImage* Frame) : TGIFApplicationExtension(Frame) {}

    const TGIFExtensionClass& ExtensionClass() const override { return ClassInfo; }
    void SaveAppData(TStream& Stream) override;
    void LoadAppData(TStream& Stream) override;

    std::vector<std::unique_ptr<TGIFBlock>>& DataBlocks() { return FDataBlocks; }

private:
    std::vector<std::unique_ptr<TGIFBlock>> FDataBlocks;
};

// An extension block whose label no registered class reads, kept byte for
// byte: its label and its data sub-blocks. Reading one is a warning, not an
// error, so that a file with a private block (a frame name, say) still loads
// and saves back unchanged.
class TGIFUnknownExtension final : public TGIFExtension {
public:
    PLATFORM_CLASS_NAME(TGIFUnknownExtension)
    static const TGIFExtensionClass ClassInfo;
    explicit TGIFUnknownExtension(TGIFSubImage* Frame, std::uint8_t Label = 0) : TGIFExtension(Frame), FLabel(Label) {}

    std::uint8_t ExtensionLabel() const override { return FLabel; }
    const TGIFExtensionClass& ExtensionClass() const override { return ClassInfo; }
    void SaveToStream(TStream& Stream) override;
    // Takes whatever label follows the introducer.
    void LoadFromStream(TStream& Stream) override;

    std::vector<std::unique_ptr<TGIFBlock>>& DataBlocks() { return FDataBlocks; }

private:
    std::uint8_t FLabel;
    std::vector<std::unique_ptr<TGIFBlock>> FDataBlocks;
};

// The looping block ("NETSCAPE2.0", also read as "ANIMEXTS1.0").
class TGIFAppExtNSLoop final : public TGIFApplicationExtension {
public:
    PLATFORM_CLASS_NAME(TGIFAppExtNSLoop)
    static const TGIFExtensionClass ClassInfo;
    explicit TGIFAppExtNSLoop(TGIFSubImage* Frame);

    const TGIFExtensionClass& ExtensionClass() const override { return ClassInfo; }
    void SaveAppData(TStream& Stream) override;
    void LoadAppData(TStream& Stream) override;

    // 0 loops forever.
    std::uint16_t LoopCount() const { return FLoopCount; }
    void SetLoopCount(std::uint16_t Value) { FLoopCount = Value; }
    // 0 means absent.
    std::uint32_t BufferSize() const { return FBufferSize; }
    void SetBufferSize(std::uint32_t Value) { FBufferSize = Value; }

private:
    std::uint16_t FLoopCount = 0;
    std::uint32_t FBufferSize = 0;
};

// A frame's extensions, in stream order. Writing is TGIFList's.
class TGIFExtensionList final : public TGIFList {
public:
    PLATFORM_CLASS_NAME(TGIFExtensionList)
    using TGIFList::TGIFList;

    TGIFExtension* ExtensionAt(std::int32_t Index) const;
    // Reads extensions up to the next image separator or trailer; Parent
    // must be the frame (else the platform's invalid-cast error).
    void LoadFromStream(TStream& Stream, TObject* Parent) override;
};

// The process-wide registries, searched from the last entry backwards.
class TExtensionList {
public:
    TExtensionList();
    void Add(const TGIFExtensionClass* ExtensionClass, std::uint8_t Label);
    const TGIFExtensionClass* FindClass(std::uint8_t Label) const;

private:
    struct TEntry {
        const TGIFExtensionClass* ExtensionClass;
        std::uint8_t Label;
    };
    TList<std::unique_ptr<TEntry>> FEntries;
};

class TAppExtensionList {
public:
    TAppExtensionList();
    void Add(const TGIFExtensionClass* ExtensionClass, const TGIFIdentifierBlock& Identifier);
    const TGIFExtensionClass* FindClass(const TGIFIdentifierBlock& Identifier) const;

private:
    struct TEntry {
        const TGIFExtensionClass* ExtensionClass;
        TGIFIdentifierBlock Identifier;
    };
    TList<std::unique_ptr<TEntry>> FEntries;
};

// Each created on first use, safely from any thread; freed by
// FreeExtensionRegistries at unit end. Adding entries, or freeing them, while
// another thread loads a GIF is not safe.
TExtensionList& ExtensionRegistry();
TAppExtensionList& AppExtensionRegistry();
void FreeExtensionRegistries();

// "NETSCAPE2.0" / "ANIMEXTS1.0" as identifier blocks.
TGIFIdentifierBlock MakeIdentifierBlock(const char* Text);

}  // namespace gif

GIFKIT_PUBLIC_END
