#pragma once

#include "gifkit/Export.h"

// Copying a picture through a monochrome mask: where a mask bit is 1 the
// destination keeps its pixel, where it is 0 it takes the source's.

#include <cstdint>

#include "gifkit/gif/base/PlatformGraphics.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

// Copies SrcW x SrcH of SrcDC at (SrcX, SrcY) into DstW x DstH of DstDC at
// (DstX, DstY), through the monochrome bitmap selected into MaskDC, read from
// (MaskX, MaskY). With equal sizes on a system that has the platform's masked
// blit (Win32Platform) that one call does it; otherwise the transparent parts
// are cut out of a copy of the source and the result is painted in two
// raster operations, which also stretch. The destination's text and
// background colours are left as they were. A GDI object that cannot be made
// raises the platform's out-of-resources error. Answers true.
bool MaskedStretchBlt(HDC DstDC, std::int32_t DstX, std::int32_t DstY, std::int32_t DstW, std::int32_t DstH, HDC SrcDC,
                      std::int32_t SrcX, std::int32_t SrcY, std::int32_t SrcW, std::int32_t SrcH, HDC MaskDC,
                      std::int32_t MaskX, std::int32_t MaskY);

}  // namespace gif

GIFKIT_PUBLIC_END
