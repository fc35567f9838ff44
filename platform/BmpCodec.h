#pragma once

#include "gifkit/Export.h"

// Reading and writing Windows bitmap (.bmp) and icon (.ico) files to and from
// TDibImage. Files are outside input: every malformed file raises
// EInvalidGraphic with one of the messages below, never more.
//
// Decisions a reader of these files has to make, and ours:
// - Output depths: 1, 4 and 8 bits stay paletted, 2 bits widens to 4 bits,
//   RLE8 gives 8 bits and RLE4 4 bits. 16 bits stay 16 when the layout is
//   5-5-5 or 5-6-5; other bit fields, and any alpha mask, decode to 32 bits.
//   32-bit BI_RGB files have their unused fourth byte cleared.
// - A colour table shorter than the highest pixel index used is padded with
//   black entries up to that index, so the table never grows without need.
// - bfOffBits pointing into the headers is ignored and the pixels are read
//   right after the colour table; pointing into the colour table, it cuts the
//   table short there.
// - Run-length data: pixels that run past the end of a row are dropped (real
//   files do this); data that draws or moves below the last row is rejected.
//   Pixels left undefined by deltas and early ends take index 0.
// - Run-length files may declare at most 256 pixels per byte of their data
//   (a run gives 255 for two), or 2^20 pixels whatever the data, which keeps
//   a few bytes from asking for a huge image. Uncompressed files must hold
//   all their pixel bytes (the last row's padding excepted) before anything
//   is allocated.
// - OS/2 Huffman 1D and RLE24, JPEG and PNG payloads, and 64-bit pixels are
//   rejected as unsupported.

#include <cstdint>

#include "gifkit/platform/Dib.h"
#include "gifkit/platform/Streams.h"

GIFKIT_PUBLIC_BEGIN

namespace platform {

namespace messages {
inline constexpr const char* SBmpBadSignature = "Not a BMP file: bad signature";
inline constexpr const char* SBmpBadHeaderSize = "BMP header size is invalid";
inline constexpr const char* SBmpBadPlanes = "BMP plane count is not 1";
inline constexpr const char* SBmpBadBitCount = "BMP bit count is invalid";
inline constexpr const char* SBmpUnsupportedBitCount = "Unsupported BMP bit count: %d";
inline constexpr const char* SBmpBadDimensions = "BMP width or height is invalid";
inline constexpr const char* SBmpTooLarge = "BMP image is too large";
inline constexpr const char* SBmpBadCompression = "BMP compression method is invalid for this image";
inline constexpr const char* SBmpUnsupportedCompression = "Unsupported BMP compression: %s";
inline constexpr const char* SBmpBadBitFields = "BMP bit fields are invalid";
inline constexpr const char* SBmpEmptyChannel = "Unsupported BMP bit fields: a colour channel has no bits";
inline constexpr const char* SBmpBadColorTable = "BMP colour table size is invalid";
inline constexpr const char* SBmpTruncated = "BMP data is truncated";
inline constexpr const char* SBmpRleTopDown = "BMP run-length data cannot be stored top-down";
inline constexpr const char* SBmpRlePastImage = "BMP run-length data runs past the image";
inline constexpr const char* SIcoBadHeader = "Not an icon file: bad header";
inline constexpr const char* SIcoNoImage = "Icon file holds no image that can be read";
}  // namespace messages

// Colour tables longer than this are rejected outright; a table is only ever
// kept up to 2^bits entries.
inline constexpr std::uint32_t kMaxBmpColorTable = 1 << 16;

// Reads one BMP file (or the first image of an OS/2 "BA" bitmap array)
// starting at the stream's current position; leaves the position after the
// last byte it used. Raises EInvalidGraphic on bad input.
TDibImage ReadBmp(TStream& Stream);

// Writes a BMP file: 14-byte file header, 40-byte BITMAPINFOHEADER, colour
// table of ColorTable.size() entries (biClrUsed set to that count), bottom-up
// rows. 16-bit 5-6-5 images carry BI_BITFIELDS and their three masks, 5-5-5
// images are BI_RGB. Raises EInvalidGraphic "Bitmap image is not valid" for an
// image that is not a consistent TDibImage.
void WriteBmp(const TDibImage& Image, TStream& Stream);

// An icon image: its colour pixels and its AND mask, a 1-bit image (colour
// table black, white) whose set bits mark transparent pixels.
struct TIconImage {
    TDibImage Color;
    TDibImage Mask;
};

// Reads an icon file: of the images it holds in DIB form, the largest, then
// the deepest. 32-bit icon images keep their alpha in the fourth byte.
// Raises EInvalidGraphic.
TIconImage ReadIco(TStream& Stream);

// Writes an icon file holding the one image. A Mask with zero width means an
// all-opaque mask. Raises EInvalidGraphic "Icon image is not valid" when the
// images do not fit together or the icon is larger than 256 x 256.
void WriteIco(const TIconImage& Icon, TStream& Stream);

}  // namespace platform

GIFKIT_PUBLIC_END
