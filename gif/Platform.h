#pragma once

// Everything the library takes from the platform layer, by name. A reader
// sees the whole contract here; library code includes this header rather
// than the platform's own.

#include "platform/Bitmap.h"
#include "platform/Classes.h"
#include "platform/Clipboard.h"
#include "platform/Colors.h"
#include "platform/Exceptions.h"
#include "platform/Gdi.h"
#include "platform/Graphics.h"
#include "platform/Icon.h"
#include "platform/Metafile.h"
#include "platform/Picture.h"
#include "platform/Streams.h"
#include "platform/SyncObjs.h"
#include "platform/SysUtils.h"
#include "platform/Threads.h"
#include "platform/Types.h"

namespace gif {

// Object model, errors and lists.
using platform::EAbort;
using platform::EConvertError;
using platform::EInvalidCast;
using platform::EInvalidGraphic;
using platform::EInvalidGraphicOperation;
using platform::EListError;
using platform::EOutOfMemory;
using platform::EOutOfResources;
using platform::EReadError;
using platform::EWriteError;
using platform::Exception;
using platform::TList;
using platform::TObject;
using platform::TPersistent;
using platform::TStringList;

// Streams.
using platform::fmCreate;
using platform::fmOpenRead;
using platform::fmShareDenyWrite;
using platform::soBeginning;
using platform::soCurrent;
using platform::soEnd;
using platform::TFileStream;
using platform::TMemoryStream;
using platform::TReadOnlyMemoryStream;
using platform::TSeekOrigin;
using platform::TStream;

// System services.
using platform::Format;
using platform::FormatMessage;
using platform::GetLastError;
using platform::MulDiv;

// Threads, events and time.
using platform::CheckSynchronize;
using platform::CloseHandle;
using platform::CreateEvent;
using platform::GetCurrentThreadId;
using platform::HANDLE;
using platform::INFINITE;
using platform::MainThreadID;
using platform::SetEvent;
using platform::Sleep;
using platform::timeGetTime;
using platform::TThread;
using platform::TThreadList;
using platform::TThreadPriority;
using platform::WAIT_OBJECT_0;
using platform::WAIT_TIMEOUT;
using platform::WaitForSingleObject;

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
using platform::GdiFlush;
using platform::GetDC;
using platform::GetDeviceCaps;
using platform::GetDIBColorTable;
using platform::GetIconInfo;
using platform::GetNearestPaletteIndex;
using platform::GetObject;
using platform::GetObjectType;
using platform::GetPaletteEntries;
using platform::GetStockObject;
using platform::HBITMAP;
using platform::HDC;
using platform::HGDIOBJ;
using platform::HPALETTE;
using platform::ICONINFO;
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

// The picture framework.
using platform::GraphicExtension;
using platform::GraphicFilter;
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
using platform::TIcon;
using platform::TMetafile;
using platform::TNotifyEvent;
using platform::TPicture;
using platform::TPixelFormat;
using platform::TProgressEvent;
using platform::TProgressStage;

// The clipboard and global memory.
using platform::CF_BITMAP;
using platform::GetClipboardData;
using platform::GlobalAlloc;
using platform::GlobalFree;
using platform::GlobalLock;
using platform::GlobalSize;
using platform::GlobalUnlock;
using platform::GMEM_MOVEABLE;
using platform::HGLOBAL;
using platform::RegisterClipboardFormat;
using platform::SetClipboardData;
using platform::THandle;

}  // namespace gif
