#pragma once

#include "gifkit/Export.h"

// The top of a GIF stream: signature and version, the Logical Screen
// Descriptor with the global colour table (TGIFHeader), and the trailer.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "gifkit/gif/GIFItem.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

// Version v is the three characters at (v - 1) * 3.
inline constexpr char GIFVersionTexts[] = "87a89a";
inline constexpr char GIFSignature[] = "GIF";
// The signature and version, then the logical screen descriptor.
inline constexpr std::int32_t kScreenBytesSize = 13;

class TGIFHeader final : public TGIFItem {
public:
    PLATFORM_CLASS_NAME(TGIFHeader)
    explicit TGIFHeader(TGIFImage* Owner);
    ~TGIFHeader() override;

    // From a header: its table and the seven descriptor bytes. From a colour
    // table: an empty screen with that table.
    void Assign(TPersistent* Source) override;
    // 89a when the global table is sorted by usage or an aspect ratio is set.
    TGIFVersionKind RequiredVersion() const override;
    void SaveToStream(TStream& Stream) override;
    void LoadFromStream(TStream& Stream) override;

    // Empties the global table and zeroes the descriptor.
    void ResetScreen();
    // Recomputes PackedFields for writing.
    void PrepareScreenDescriptor();
    // The packed fields written for frames of at most Resolution colour
    // resolution and Depth bits (what the document answers for its frames;
    // Depth counts only without a global table).
    std::uint8_t ScreenPackedFields(std::int32_t Resolution, std::int32_t Depth) const;
    // The header and screen descriptor as written with Version and
    // PackedFields; an unknown version raises.
    using TScreenBytes = std::array<std::uint8_t, kScreenBytesSize>;
    TScreenBytes ScreenBytes(TGIFVersionKind Version, std::uint8_t PackedFields) const;

    std::uint16_t LogicalScreenWidth() const { return FLogicalScreenWidth; }
    std::uint16_t LogicalScreenHeight() const { return FLogicalScreenHeight; }
    std::uint8_t PackedFields() const { return FPackedFields; }
    std::uint8_t BackgroundColorIndex() const { return FBackgroundColorIndex; }
    std::uint8_t PixelAspectRatio() const { return FPixelAspectRatio; }
    // The three version characters of the last header read, as the stream
    // had them (a reader keeps going on a version it does not know); empty
    // before any.
    const std::string& VersionText() const { return FVersionText; }
    void SetLogicalScreenWidth(std::uint16_t Value) { FLogicalScreenWidth = Value; }
    void SetLogicalScreenHeight(std::uint16_t Value) { FLogicalScreenHeight = Value; }
    void SetBackgroundColorIndex(std::uint8_t Value) { FBackgroundColorIndex = Value; }
    void SetPixelAspectRatio(std::uint8_t Value) { FPixelAspectRatio = Value; }

    TGIFGlobalColorMap& GlobalColorTable() { return *FGlobalColorTable; }
    const TGIFGlobalColorMap& GlobalColorTable() const { return *FGlobalColorTable; }
    std::int32_t ColorDepth() const;
    std::int32_t ColorResolution() const { return ColorDepth() - 1; }
    TColor ScreenBackgroundColor() const;

private:
    std::uint16_t FLogicalScreenWidth = 0;
    std::uint16_t FLogicalScreenHeight = 0;
    std::uint8_t FPackedFields = 0;
    std::uint8_t FBackgroundColorIndex = 0;
    std::uint8_t FPixelAspectRatio = 0;
    std::string FVersionText;
    std::unique_ptr<TGIFGlobalColorMap> FGlobalColorTable;
};

class TGIFTrailer final : public TGIFItem {
public:
    PLATFORM_CLASS_NAME(TGIFTrailer)
    using TGIFItem::TGIFItem;

    void SaveToStream(TStream& Stream) override;
    // A missing trailer is fine; a wrong byte is a warning.
    void LoadFromStream(TStream& Stream) override;
};

}  // namespace gif

GIFKIT_PUBLIC_END
