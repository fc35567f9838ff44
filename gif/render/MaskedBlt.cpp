#include "gifkit/gif/render/MaskedBlt.h"

#include "gifkit/gif/base/GIFException.h"

namespace gif {

namespace {

// Keeps the destination where the mask bit is 1, copies the source where it is 0.
constexpr DWORD kKeepDestination = 0x00AA0029;
constexpr COLORREF kBlack = 0x000000;
constexpr COLORREF kWhite = 0xFFFFFF;

// A context's text and background colours, put back when the scope ends.
class TColorsGuard {
public:
    explicit TColorsGuard(HDC Dc) : FDc(Dc), FText(GetTextColor(Dc)), FBack(GetBkColor(Dc)) {}
    ~TColorsGuard() {
        SetTextColor(FDc, FText);
        SetBkColor(FDc, FBack);
    }
    TColorsGuard(const TColorsGuard&) = delete;
    TColorsGuard& operator=(const TColorsGuard&) = delete;

private:
    HDC FDc;
    COLORREF FText;
    COLORREF FBack;
};

bool MaskBltSameSize(HDC DstDC, std::int32_t DstX, std::int32_t DstY, std::int32_t DstW, std::int32_t DstH, HDC SrcDC,
                     std::int32_t SrcX, std::int32_t SrcY, HDC MaskDC, std::int32_t MaskX, std::int32_t MaskY) {
    // The mask leaves its context for the call, a 1 x 1 stand-in taking its place.
    const TBitmapHolder standIn(RequireGDIResult(CreateCompatibleBitmap(SrcDC, 1, 1)));
    const TSelectionGuard swap(MaskDC, standIn.Get());
    const auto mask = AsHandle<HBITMAP>(swap.Previous());
    MaskBlt(DstDC, DstX, DstY, DstW, DstH, SrcDC, SrcX, SrcY, mask, MaskX, MaskY, MAKEROP4(kKeepDestination, SRCCOPY));
    return true;
}

bool MaskBltStretched(HDC DstDC, std::int32_t DstX, std::int32_t DstY, std::int32_t DstW, std::int32_t DstH, HDC SrcDC,
                      std::int32_t SrcX, std::int32_t SrcY, std::int32_t SrcW, std::int32_t SrcH, HDC MaskDC,
                      std::int32_t MaskX, std::int32_t MaskY) {
    // The source with black wherever the mask is transparent.
    const TDCHolder colorDC(RequireGDIResult(CreateCompatibleDC(DstDC)));
    const TBitmapHolder colorBitmap(RequireGDIResult(CreateCompatibleBitmap(DstDC, SrcW, SrcH)));
    const TSelectionGuard colorSelection(colorDC.Get(), colorBitmap.Get());
    {
        const TDCHolder invertedDC(RequireGDIResult(CreateCompatibleDC(nullptr)));
        const TBitmapHolder inverted(RequireGDIResult(CreateBitmap(SrcW, SrcH, 1, 1, nullptr)));
        const TSelectionGuard invertedSelection(invertedDC.Get(), inverted.Get());
        BitBlt(invertedDC.Get(), 0, 0, SrcW, SrcH, MaskDC, MaskX, MaskY, NOTSRCCOPY);

        // The source's own palette (or the system's) maps the colours.
        HPALETTE sourcePalette = SelectPalette(SrcDC, SystemPalette16(), false);
        SelectPalette(SrcDC, sourcePalette, false);
        if (!sourcePalette)
            sourcePalette = SystemPalette16();
        const TPaletteSelectionGuard paletteSelection(colorDC.Get(), sourcePalette, true);
        RealizePalette(colorDC.Get());

        BitBlt(colorDC.Get(), 0, 0, SrcW, SrcH, invertedDC.Get(), 0, 0, SRCCOPY);
        BitBlt(colorDC.Get(), 0, 0, SrcW, SrcH, SrcDC, SrcX, SrcY, SRCAND);

        // A monochrome source paints 0 bits in the text colour, 1 bits in the
        // background colour: the transparent part of the mask must come out white.
        const TColorsGuard colors(DstDC);
        SetTextColor(DstDC, kBlack);
        SetBkColor(DstDC, kWhite);
        StretchBlt(DstDC, DstX, DstY, DstW, DstH, MaskDC, MaskX, MaskY, SrcW, SrcH, SRCAND);
        StretchBlt(DstDC, DstX, DstY, DstW, DstH, colorDC.Get(), 0, 0, SrcW, SrcH, SRCPAINT);
    }
    return true;
}

}  // namespace

bool MaskedStretchBlt(HDC DstDC, std::int32_t DstX, std::int32_t DstY, std::int32_t DstW, std::int32_t DstH, HDC SrcDC,
                      std::int32_t SrcX, std::int32_t SrcY, std::int32_t SrcW, std::int32_t SrcH, HDC MaskDC,
                      std::int32_t MaskX, std::int32_t MaskY) {
    if (Win32Platform == VER_PLATFORM_WIN32_NT && SrcW == DstW && SrcH == DstH)
        return MaskBltSameSize(DstDC, DstX, DstY, DstW, DstH, SrcDC, SrcX, SrcY, MaskDC, MaskX, MaskY);
    return MaskBltStretched(DstDC, DstX, DstY, DstW, DstH, SrcDC, SrcX, SrcY, SrcW, SrcH, MaskDC, MaskX, MaskY);
}

}  // namespace gif
