#pragma once

#include "gifkit/Export.h"

// The palettes colour reduction maps pixels onto. Every builder answers a
// new palette handle that the caller deletes, and raises the platform's
// out-of-resources error when the palette cannot be made.

#include <cstdint>

#include "gifkit/gif/base/PlatformGraphics.h"
#include "gifkit/gif/color/DIB.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

// 216 entries: entry 36 r + 6 g + b is (51 r, 51 g, 51 b), flags 0.
HPALETTE MakeNetscapePalette();
// 256 entries: entry i is (i, i, i), flags PC_NOCOLLAPSE.
HPALETTE MakeGrayPalette();
// Black and white, flags PC_NOCOLLAPSE.
HPALETTE MakeMonochromePalette();
// Black, 128 grey, 192 grey and white, flags PC_NOCOLLAPSE.
HPALETTE MakeWindowsGrayPalette();
// The platform's halftone palette for the screen.
HPALETTE MakeHalftonePalette();

// The octree palette of the reader's pixels (24-bit rows). Without system
// colours: ColorCount entries (1 to 256), the image's colours first, black
// after them. With system colours: 256 entries, the first and last ten of
// the stock default palette around 236 colours of the image.
HPALETTE MakeQuantizedPalette(TDIBReader& Reader, std::int32_t ColorCount, std::int32_t BitsPerChannel,
                              bool SystemColors);
// The same for a bitmap, through a 24-bit reader of its own (which converts
// the bitmap to 24 bits per pixel).
HPALETTE MakeQuantizedBitmapPalette(TBitmap& Bitmap, std::int32_t ColorCount, std::int32_t BitsPerChannel,
                                    bool SystemColors);

}  // namespace gif

GIFKIT_PUBLIC_END
