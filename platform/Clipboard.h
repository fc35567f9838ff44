#pragma once

#include "gifkit/Export.h"

// The clipboard, kept inside the process, and movable global memory blocks,
// the form in which clipboard data other than bitmaps and palettes travels.

#include <cstdint>
#include <string>

#include "gifkit/platform/Handles.h"
#include "gifkit/platform/Types.h"

GIFKIT_PUBLIC_BEGIN

namespace platform {

class TGraphic;

// Standard formats; registered formats get ids from 0xC000 upwards.
inline constexpr std::uint16_t CF_BITMAP = 2;
inline constexpr std::uint16_t CF_PALETTE = 9;

struct HGLOBAL__;
using HGLOBAL = HGLOBAL__*;

inline constexpr std::uint32_t GMEM_FIXED = 0x0000;
inline constexpr std::uint32_t GMEM_MOVEABLE = 0x0002;
inline constexpr std::uint32_t GMEM_ZEROINIT = 0x0040;
inline constexpr std::uint32_t GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// Null (with the last error set) when the block cannot be had.
HGLOBAL GlobalAlloc(std::uint32_t Flags, std::size_t Bytes);
void* GlobalLock(HGLOBAL Memory);
bool GlobalUnlock(HGLOBAL Memory);
std::size_t GlobalSize(HGLOBAL Memory);
// Answers null on success, the block itself on failure.
HGLOBAL GlobalFree(HGLOBAL Memory);

// An owned memory block, freed on every path unless released.
struct TGlobalFree {
    static void Free(HGLOBAL Memory) { GlobalFree(Memory); }
};
using TGlobalHolder = THandleHolder<HGLOBAL, TGlobalFree>;

// The same name always answers the same id; 0 for an empty name.
std::uint16_t RegisterClipboardFormat(const std::string& Name);

bool OpenClipboard(void* Owner);
bool CloseClipboard();
// Frees everything on the clipboard (bitmaps, palettes, memory blocks).
bool EmptyClipboard();
// The clipboard takes ownership of Data (an HBITMAP for CF_BITMAP, an
// HPALETTE for CF_PALETTE, an HGLOBAL otherwise). Fails unless the clipboard
// is open.
THandle SetClipboardData(std::uint16_t Format, THandle Data);
// The data of a format, still owned by the clipboard; 0 when absent.
THandle GetClipboardData(std::uint16_t Format);
bool IsClipboardFormatAvailable(std::uint16_t Format);

// The framework's clipboard object: puts graphics on the clipboard through
// their clipboard form and tells what is there.
class TClipboard {
public:
    void Open();
    void Close();
    void Clear();
    bool HasFormat(std::uint16_t Format) const;
    // Empties the clipboard and stores the graphic in its own formats.
    void Assign(TGraphic& Graphic);
};

TClipboard& Clipboard();

}  // namespace platform

GIFKIT_PUBLIC_END
