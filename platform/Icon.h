#pragma once

#include "gifkit/Export.h"

// TIcon: an icon graphic read from .ico files, drawn through its mask.

#include "gifkit/platform/Graphics.h"

GIFKIT_PUBLIC_BEGIN

namespace platform {

class TIcon : public TGraphic {
public:
    PLATFORM_GRAPHIC_CLASS(TIcon)
    TIcon();
    ~TIcon() override;

    void Assign(TPersistent* Source) override;
    // Draws at the icon's natural size at the rectangle's top-left corner;
    // pixels under the mask keep the canvas's colour.
    void Draw(TCanvas& ACanvas, const TRect& Rect) override;
    bool GetEmpty() const override { return FHandle == nullptr; }
    std::int32_t GetHeight() const override { return FHeight; }
    std::int32_t GetWidth() const override { return FWidth; }
    // An icon's size comes from its image: raises EInvalidGraphicOperation.
    void SetHeight(std::int32_t Value) override;
    void SetWidth(std::int32_t Value) override;
    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) override;
    // Icons have no clipboard form: both raise EInvalidGraphic.
    void LoadFromClipboardFormat(std::uint16_t AFormat, THandle AData, HPALETTE APalette) override;
    void SaveToClipboardFormat(std::uint16_t& AFormat, THandle& AData, HPALETTE& APalette) override;

    HICON Handle() const { return FHandle; }
    // Takes ownership of Value.
    void SetHandle(HICON Value);

private:
    void Release();
    HICON FHandle = nullptr;
    std::int32_t FWidth = 0;
    std::int32_t FHeight = 0;
};

}  // namespace platform

GIFKIT_PUBLIC_END
