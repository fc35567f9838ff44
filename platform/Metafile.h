#pragma once

#include "gifkit/Export.h"

// TMetafile: a recorded drawing with a size. It plays back onto a canvas,
// scaled into the target rectangle, and paints only what was recorded: every
// other pixel keeps the canvas's colour.

#include <cstdint>
#include <vector>

#include "gifkit/platform/Graphics.h"

GIFKIT_PUBLIC_BEGIN

namespace platform {

class TMetafile : public TGraphic {
public:
    PLATFORM_GRAPHIC_CLASS(TMetafile)

    void Assign(TPersistent* Source) override;
    void Draw(TCanvas& ACanvas, const TRect& Rect) override;
    bool GetEmpty() const override { return FWidth == 0 || FHeight == 0; }
    std::int32_t GetHeight() const override { return FHeight; }
    std::int32_t GetWidth() const override { return FWidth; }
    void SetHeight(std::int32_t Value) override;
    void SetWidth(std::int32_t Value) override;
    // Our own record format ("GKMF", size, records); bad input raises
    // EInvalidGraphic.
    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) override;
    // Metafiles have no clipboard form here: both raise EInvalidGraphic.
    void LoadFromClipboardFormat(std::uint16_t AFormat, THandle AData, HPALETTE APalette) override;
    void SaveToClipboardFormat(std::uint16_t& AFormat, THandle& AData, HPALETTE& APalette) override;

    // Recording: a filled rectangle, in the metafile's own coordinates.
    void AddFillRect(const TRect& Rect, TColor Color);
    void Clear();
    std::int32_t RecordCount() const { return static_cast<std::int32_t>(FRecords.size()); }

private:
    struct Record {
        TRect Rect;
        TColor Color;
    };
    std::int32_t FWidth = 0;
    std::int32_t FHeight = 0;
    std::vector<Record> FRecords;
};

}  // namespace platform

GIFKIT_PUBLIC_END
