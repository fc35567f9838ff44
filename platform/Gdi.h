#pragma once

#include "gifkit/Export.h"

// The GDI-like object layer: palettes, bitmaps, brushes, icons and device
// contexts named by opaque handles in one thread-safe, process-wide table, and
// the blits between them.
//
// Behaviour the library depends on:
// - a call that fails answers 0 (or false) and sets the thread's last error;
// - a new device context has text colour black and background colour white,
//   the default palette and a 1 x 1 monochrome bitmap selected;
// - a monochrome bitmap (one bit per pixel, no colour table) blitted onto a
//   colour one turns 0 bits into the destination context's text colour and 1
//   bits into its background colour; a colour source blitted onto a
//   monochrome destination gives 1 where the pixel equals the source
//   context's background colour and 0 elsewhere;
// - raster operations combine the destination's own pixel values (palette
//   indices on paletted bitmaps) bit by bit after the source is converted to
//   the destination's format;
// - GetNearestPaletteIndex answers the entry with the least squared RGB
//   distance, the lowest index on a tie.

#include <cstdint>
#include <functional>
#include <span>

#include "gifkit/platform/Colors.h"
#include "gifkit/platform/Dib.h"
#include "gifkit/platform/Handles.h"
#include "gifkit/platform/Types.h"

GIFKIT_PUBLIC_BEGIN

namespace platform {

struct HGDIOBJ__;
using HGDIOBJ = HGDIOBJ__*;
struct HPALETTE__;
using HPALETTE = HPALETTE__*;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HDC__;
using HDC = HDC__*;
struct HICON__;
using HICON = HICON__*;

// Every handle converts to HGDIOBJ and back; the table checks the kind.
template <class H>
HGDIOBJ AsObject(H handle) {
    return reinterpret_cast<HGDIOBJ>(handle);
}
template <class H>
H AsHandle(HGDIOBJ object) {
    return reinterpret_cast<H>(object);
}

// Object kinds answered by GetObjectType.
enum : std::uint32_t {
    OBJ_PEN = 1,
    OBJ_BRUSH = 2,
    OBJ_DC = 3,
    OBJ_PAL = 5,
    OBJ_FONT = 6,
    OBJ_BITMAP = 7,
    OBJ_MEMDC = 10,
};

// Stock objects.
enum : std::int32_t {
    WHITE_BRUSH = 0,
    LTGRAY_BRUSH = 1,
    GRAY_BRUSH = 2,
    DKGRAY_BRUSH = 3,
    BLACK_BRUSH = 4,
    NULL_BRUSH = 5,
    DEFAULT_PALETTE = 15,
};

// Raster operations (three operands: pattern, source, destination).
using DWORD = std::uint32_t;
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD SRCPAINT = 0x00EE0086;
inline constexpr DWORD SRCAND = 0x008800C6;
inline constexpr DWORD SRCINVERT = 0x00660046;
inline constexpr DWORD SRCERASE = 0x00440328;
inline constexpr DWORD NOTSRCCOPY = 0x00330008;
inline constexpr DWORD NOTSRCERASE = 0x001100A6;
inline constexpr DWORD MERGEPAINT = 0x00BB0226;
inline constexpr DWORD PATCOPY = 0x00F00021;
inline constexpr DWORD PATINVERT = 0x005A0049;
inline constexpr DWORD DSTINVERT = 0x00550009;
inline constexpr DWORD BLACKNESS = 0x00000042;
inline constexpr DWORD WHITENESS = 0x00FF0062;
// Leaves the destination as it is.
inline constexpr DWORD DSTCOPY = 0x00AA0029;

// A four-operand raster operation: fore applies where the mask bit is 1,
// back where it is 0.
constexpr DWORD MAKEROP4(DWORD fore, DWORD back) { return ((back << 8) & 0xFF000000) | fore; }

// GetDeviceCaps indices.
enum : std::int32_t {
    HORZRES = 8,
    VERTRES = 10,
    BITSPIXEL = 12,
    PLANES = 14,
    NUMCOLORS = 24,
    RASTERCAPS = 38,
    LOGPIXELSX = 88,
    LOGPIXELSY = 90,
    SIZEPALETTE = 104,
};
inline constexpr std::int32_t RC_PALETTE = 0x0100;

inline constexpr std::uint32_t GDI_ERROR = 0xFFFFFFFF;

// CopyImage.
inline constexpr std::uint32_t IMAGE_BITMAP = 0;
inline constexpr std::uint32_t LR_COPYRETURNORG = 0x0004;
inline constexpr std::uint32_t LR_COPYDELETEORG = 0x0008;

struct TMaxLogPalette {
    std::uint16_t palVersion = 0x300;
    std::uint16_t palNumEntries = 0;
    TPaletteEntry palPalEntry[256] = {};
};

struct BITMAP {
    std::int32_t bmType = 0;
    std::int32_t bmWidth = 0;
    std::int32_t bmHeight = 0;
    std::int32_t bmWidthBytes = 0;
    std::uint16_t bmPlanes = 0;
    std::uint16_t bmBitsPixel = 0;
    void* bmBits = nullptr;
};

struct ICONINFO {
    bool fIcon = true;
    std::uint32_t xHotspot = 0;
    std::uint32_t yHotspot = 0;
    HBITMAP hbmMask = nullptr;
    HBITMAP hbmColor = nullptr;
};

// ---- objects in general

std::uint32_t GetObjectType(HGDIOBJ object);
HGDIOBJ GetStockObject(std::int32_t index);
// Deleting a stock object does nothing and succeeds; a bitmap still selected
// into a device context cannot be deleted.
bool DeleteObject(HGDIOBJ object);
// Copies a BITMAP (for a bitmap) or the entry count as std::uint16_t (for a
// palette) into buffer; answers the bytes copied, or the size needed when
// buffer is null, or 0 on failure.
std::int32_t GetObject(HGDIOBJ object, std::int32_t size, void* buffer);
// Answers the number of live non-stock objects (for leak checks in tests).
std::int32_t GdiObjectCount();
// The most non-stock objects the process may hold at once (no limit by
// default); creating one more fails with a null handle and the last error
// ENOMEM, as on a system whose object quota is spent. Answers the quota it
// replaces. Tests lower it to make a creation fail at a chosen step.
inline constexpr std::int32_t kNoGdiObjectQuota = 0x7FFFFFFF;
std::int32_t SetGdiObjectQuota(std::int32_t Quota);
bool GdiFlush();

// ---- palettes

HPALETTE CreatePalette(const TMaxLogPalette& palette);
HPALETTE CreatePalette(std::span<const TPaletteEntry> entries);
// With entries null: answers the palette's entry count. Otherwise copies up
// to count entries from start and answers how many it copied.
std::uint32_t GetPaletteEntries(HPALETTE palette, std::uint32_t start, std::uint32_t count, TPaletteEntry* entries);
std::uint32_t GetNearestPaletteIndex(HPALETTE palette, COLORREF color);
// 256 entries: the first ten static colours, a 6 x 6 x 6 colour cube (red
// slowest), twenty greys between the cube's and the last ten static colours.
HPALETTE CreateHalftonePalette(HDC dc);
// A new palette with the same entries; null for null.
HPALETTE CopyPalette(HPALETTE palette);
// The 16 colours of the default palette without its entries 8 to 11; a
// stock object.
HPALETTE SystemPalette16();
HPALETTE SelectPalette(HDC dc, HPALETTE palette, bool forceBackground);
std::uint32_t RealizePalette(HDC dc);

// ---- bitmaps

// planes must be 1; bitsPerPixel 1 makes a monochrome bitmap whose rows in
// bits are padded to 16 bits; 24 or 32 make a device bitmap whose rows are
// padded to 16 bits too. bits may be null (all zero).
HBITMAP CreateBitmap(std::int32_t width, std::int32_t height, std::uint32_t planes, std::uint32_t bitsPerPixel,
                     const void* bits);
// A bitmap in the format of dc's selected bitmap when that is monochrome or
// device-independent, else a 32-bit device bitmap; a 1 x 1 monochrome bitmap
// when width or height is 0.
HBITMAP CreateCompatibleBitmap(HDC dc, std::int32_t width, std::int32_t height);
// A device-independent bitmap that takes over image (its pixels, depth and
// colour table).
HBITMAP CreateDIBitmapFrom(TDibImage image);
// A new bitmap with the same pixels; width and height 0 mean the same size
// (other sizes are stretched, nearest pixel). Always answers a new object.
HBITMAP CopyImage(HBITMAP bitmap, std::uint32_t type, std::int32_t width, std::int32_t height, std::uint32_t flags);
// The bitmap's pixels, for the framework's own classes; null for a bad handle.
TDibImage* BitmapImage(HBITMAP bitmap);
// True for a device-independent bitmap, false for a device bitmap.
bool IsDIBitmap(HBITMAP bitmap);
// True for a bitmap of one bit per pixel without a colour table.
bool IsMonochromeBitmap(HBITMAP bitmap);

// ---- brushes

HBRUSH CreateSolidBrush(COLORREF color);

// ---- icons

// An icon whose colour and mask are copies of the two bitmaps; in the mask a
// set bit marks a transparent pixel.
HICON CreateIconIndirect(const ICONINFO& info);
bool DestroyIcon(HICON icon);
// Hands out copies of the icon's bitmaps, which the caller deletes.
bool GetIconInfo(HICON icon, ICONINFO* info);
// Draws the icon: the destination is combined with the mask (and) and then
// with the colour bitmap (xor), so masked pixels keep the destination.
bool DrawIcon(HDC dc, std::int32_t x, std::int32_t y, HICON icon);

// ---- device contexts

// The screen's context (0 answers it too); its compatible bitmaps are 32-bit.
HDC GetDC(void* window);
std::int32_t ReleaseDC(void* window, HDC dc);
// A memory context; dc may be null (compatible with the screen).
HDC CreateCompatibleDC(HDC dc);
// Deletes a memory context, or a window context together with its surface.
bool DeleteDC(HDC dc);
// Selects a bitmap or brush; answers the previously selected object of that
// kind, or null on failure. A bitmap can be selected into one context at a
// time; a monochrome bitmap only into a memory context.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, std::uint32_t type);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF GetBkColor(HDC dc);
// The screen's colour depth is a setting, so that tests can act as a
// palette display; it changes what BITSPIXEL answers and nothing else.
void SetScreenBitsPerPixel(std::int32_t bits);
std::int32_t GetDeviceCaps(HDC dc, std::int32_t index);
// Copies the colour table of the device-independent bitmap selected in dc.
std::uint32_t GetDIBColorTable(HDC dc, std::uint32_t start, std::uint32_t count, TRGBQuad* colors);

// ---- window surfaces

// Called, on the drawing thread, after a drawing changed pixels of a window
// surface, with the rectangle it touched (already clipped to the surface).
using TSurfaceDamageEvent = std::function<void(const TRect& Damaged)>;

// A window's device context (GetObjectType answers OBJ_DC) over a surface of
// Width x Height pixels that the context owns: a 32-bit device bitmap whose
// rows run top-down, blue, green, red, unused, which a GUI layer shows on
// screen. Every drawing that reaches the surface reports its rectangle to
// OnDamage, so that the GUI layer can bring the screen up to date. The surface
// cannot be selected elsewhere or deleted on its own; DeleteDC frees both, and
// from then on the handle names nothing. Answers null for a negative size.
HDC CreateWindowSurfaceDC(std::int32_t Width, std::int32_t Height, TSurfaceDamageEvent OnDamage);
// Gives the surface a new size, keeping the pixels that still fit; new ones
// are black. Answers false for a context that is no window context.
bool ResizeWindowSurface(HDC dc, std::int32_t Width, std::int32_t Height);
// The surface's pixels, or null for a context that is no window context.
// Valid until the surface is resized or the context deleted.
const TDibImage* WindowSurface(HDC dc);

// ---- drawing

COLORREF GetPixel(HDC dc, std::int32_t x, std::int32_t y);
COLORREF SetPixel(HDC dc, std::int32_t x, std::int32_t y, COLORREF color);
std::int32_t FillRect(HDC dc, const TRect& rect, HBRUSH brush);
bool PatBlt(HDC dc, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, DWORD rop);
bool BitBlt(HDC dst, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, HDC src,
            std::int32_t srcX, std::int32_t srcY, DWORD rop);
// Nearest-pixel scaling; negative sizes mirror.
bool StretchBlt(HDC dst, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, HDC src,
                std::int32_t srcX, std::int32_t srcY, std::int32_t srcWidth, std::int32_t srcHeight, DWORD rop);
// mask must be monochrome (or null: the foreground operation everywhere).
bool MaskBlt(HDC dst, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, HDC src,
             std::int32_t srcX, std::int32_t srcY, HBITMAP mask, std::int32_t maskX, std::int32_t maskY, DWORD rop4);

// ---- owned handles

// GDI objects go back through DeleteObject. Stock objects may be held too:
// deleting them does nothing.
struct TDeleteObject {
    template <class H>
    static void Free(H Handle) {
        DeleteObject(AsObject(Handle));
    }
};
struct TDeleteDC {
    static void Free(HDC Handle) { DeleteDC(Handle); }
};
// The screen's context, from GetDC(nullptr).
struct TReleaseScreenDC {
    static void Free(HDC Handle) { ReleaseDC(nullptr, Handle); }
};

template <class H>
using TGDIObjectHolder = THandleHolder<H, TDeleteObject>;
using TPaletteHolder = TGDIObjectHolder<HPALETTE>;
using TBitmapHolder = TGDIObjectHolder<HBITMAP>;
using TDCHolder = THandleHolder<HDC, TDeleteDC>;
using TScreenDCHolder = THandleHolder<HDC, TReleaseScreenDC>;

// Selects an object into a context for a scope, and the one it replaced back
// when the scope ends, errors included. Declare it after the holder of the
// object, so that the object leaves the context before it is deleted.
class TSelectionGuard {
public:
    template <class H>
    TSelectionGuard(HDC Dc, H Object) : FDc(Dc), FPrevious(SelectObject(Dc, AsObject(Object))) {}
    ~TSelectionGuard() {
        if (FPrevious)
            SelectObject(FDc, FPrevious);
    }
    TSelectionGuard(const TSelectionGuard&) = delete;
    TSelectionGuard& operator=(const TSelectionGuard&) = delete;

    // The object that was selected before; null when the selection failed.
    HGDIOBJ Previous() const { return FPrevious; }

private:
    HDC FDc;
    HGDIOBJ FPrevious;
};

// The same for a palette, selected back as a background palette.
class TPaletteSelectionGuard {
public:
    TPaletteSelectionGuard(HDC Dc, HPALETTE Palette, bool ForceBackground)
        : FDc(Dc), FPrevious(SelectPalette(Dc, Palette, ForceBackground)) {}
    ~TPaletteSelectionGuard() {
        if (FPrevious)
            SelectPalette(FDc, FPrevious, true);
    }
    TPaletteSelectionGuard(const TPaletteSelectionGuard&) = delete;
    TPaletteSelectionGuard& operator=(const TPaletteSelectionGuard&) = delete;

    HPALETTE Previous() const { return FPrevious; }

private:
    HDC FDc;
    HPALETTE FPrevious;
};

}  // namespace platform

GIFKIT_PUBLIC_END
