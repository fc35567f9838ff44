#pragma once

#include "gifkit/Export.h"

// What colour reduction and the document take from the platform's graphics,
// by name: colours and geometry, the GDI-like objects (palettes, bitmaps,
// device contexts, blits), the bitmap class with its pixel formats, and the
// global memory blocks that device-independent bitmaps live in.

#include "gifkit/gif/base/PlatformStreams.h"
#include "gifkit/platform/Bitmap.h"
#include "gifkit/platform/Clipboard.h"
#include "gifkit/platform/Colors.h"
#include "gifkit/platform/Gdi.h"
#include "gifkit/platform/Graphics.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

// Colours and geometry.
using platform::clBlack;
using platform::clNone;
using platform::clWhite;
using platform::COLORREF;
using platform::ColorToRGB;
using platform::PC_NOCOLLAPSE;
using platform::RGB;
using platform::TColor;
using platform::TPaletteEntry;
using platform::TPoint;
using platform::TRect;
using platform::TRGBQuad;

// GDI objects, palettes and blits.
using platform::AsHandle;
using platform::AsObject;
using platform::BitBlt;
using platform::BITMAP;
using platform::BITSPIXEL;
using platform::CopyImage;
using platform::CopyPalette;
using platform::CreateBitmap;
using platform::CreateCompatibleBitmap;
using platform::CreateCompatibleDC;
using platform::CreateHalftonePalette;
using platform::CreatePalette;
using platform::DEFAULT_PALETTE;
using platform::DeleteDC;
using platform::DeleteObject;
using platform::DWORD;
using platform::GdiFlush;
using platform::GetBkColor;
using platform::GetDC;
using platform::GetDeviceCaps;
using platform::GetDIBColorTable;
using platform::GetNearestPaletteIndex;
using platform::GetObject;
using platform::GetObjectType;
using platform::GetPaletteEntries;
using platform::GetStockObject;
using platform::GetTextColor;
using platform::HBITMAP;
using platform::HDC;
using platform::HGDIOBJ;
using platform::HPALETTE;
using platform::kMaxDibDimension;
using platform::kMaxDibPixels;
using platform::MAKEROP4;
using platform::MaskBlt;
using platform::NOTSRCCOPY;
using platform::PLANES;
using platform::RealizePalette;
using platform::ReleaseDC;
using platform::SelectObject;
using platform::SelectPalette;
using platform::SetBkColor;
using platform::SetTextColor;
using platform::SRCAND;
using platform::SRCCOPY;
using platform::SRCINVERT;
using platform::SRCPAINT;
using platform::StretchBlt;
using platform::SystemPalette16;
using platform::TMaxLogPalette;
using platform::VER_PLATFORM_WIN32_NT;
using platform::Win32Platform;

// Owned GDI handles.
using platform::TBitmapHolder;
using platform::TDCHolder;
using platform::TGDIObjectHolder;
using platform::TPaletteHolder;
using platform::TPaletteSelectionGuard;
using platform::TScreenDCHolder;
using platform::TSelectionGuard;

// Bitmaps, canvases and the graphic base class.
using platform::pf1bit;
using platform::pf24bit;
using platform::pf4bit;
using platform::pf8bit;
using platform::pfDevice;
using platform::psEnding;
using platform::psRunning;
using platform::psStarting;
using platform::TBitmap;
using platform::TCanvas;
using platform::TGraphic;
using platform::TGraphicClass;
using platform::TNotifyEvent;
using platform::TPixelFormat;
using platform::TProgressEvent;
using platform::TProgressStage;

// Global memory blocks.
using platform::GlobalAlloc;
using platform::GlobalFree;
using platform::GlobalLock;
using platform::GlobalSize;
using platform::GlobalUnlock;
using platform::GMEM_MOVEABLE;
using platform::HGLOBAL;

}  // namespace gif

GIFKIT_PUBLIC_END
