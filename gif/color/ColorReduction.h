#pragma once

#include "gifkit/Export.h"

// The colour reduction driver: any bitmap to a new 8-bit bitmap of at most
// 256 colours, through a palette chosen by method (TReductionMethod), a
// colour lookup and a ditherer chosen by kind (TDitherKind); both
// enumerations live in gif/base/GIFTypes.h with the document's other settings.

#include <cstdint>
#include <memory>

#include "gifkit/gif/base/GIFTypes.h"
#include "gifkit/gif/base/PlatformGraphics.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

// Sources of more pixels than this get a result made 1 bit per pixel before
// the run; a completed run replaces it, so only the early exits show it.
inline constexpr std::int64_t kLargeBitmapPixels = 500000;

// Answers a new 8-bit bitmap of Bitmap's size whose colour table is the
// method's palette and whose pixels are the indices the lookup chose through
// the ditherer. rdNone answers a 24-bit copy and leaves Bitmap as it is;
// every other method converts Bitmap itself to 24 bits per pixel.
// ReductionBits (1 to 8) sets rdQuantize's colours to 2^bits; Palette (the
// caller's; it is copied) serves rdPalette. rdPerceptual makes its own
// palette of up to 256 colours and diffuses its own error, whatever the
// kind. A method above rdPerceptual, a
// palette of no colours or a kind above dkBurkes answers the empty result
// without an error. A source of zero width or height raises "Invalid image
// dimensions".
std::unique_ptr<TBitmap> ReduceBitmapColors(TBitmap& Bitmap, TReductionMethod ReductionMethod, TDitherKind DitherKind,
                                            std::int32_t ReductionBits, HPALETTE Palette);

}  // namespace gif

GIFKIT_PUBLIC_END
