#pragma once

#include "gifkit/Export.h"

// The decoder of a frame's table-based image data.

#include <cstdint>
#include <functional>

#include "gifkit/gif/base/PlatformStreams.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

// Receives each warning of a decoding; the severity is always 1.
using TDecoderWarning = std::function<void(const char* Message)>;

// Reads the image data at Source's position (the code size byte, the data
// sub-blocks and the terminator) into Pixels, Width x Height bytes that the
// caller has allocated and filled with one value, rows top to bottom; an
// interlaced frame's rows come in interlace order. Sub-blocks of any size
// from 1 to 255 bytes give the same pixels. Minimum code sizes up to 11 are
// decoded as written; a literal above 255 is stored as its low 8 bits, as
// other readers store it. Lenient: data that ends early or runs short ends
// the decoding, with a warning where one is due, and the pixels not decoded
// keep the fill value (the decoder may write past the last decoded pixel and
// put the value of Pixels[0] back there); a code is decoded only when all its
// bits arrived. Answers how many pixels were decoded, in the order they
// came. Raises GIFException "Invalid code size" for a code size byte above
// 11, "Premature end of data" when a sub-block is shorter than the stream
// promised, and "Circular decoder table entry" when a string's chain of table
// entries loops. Normally leaves Source after the terminator.
std::int64_t DecodeImageData(TStream& Source, std::uint8_t* Pixels, std::int32_t Width, std::int32_t Height,
                             bool Interlaced, const TDecoderWarning& Warn);

// DecodeImageData into Pixels that need not hold anything yet: the pixels
// the data does not reach, on every path, errors included, are set to Fill
// after the decoding, so a frame that the data covers is written once.
std::int64_t DecodeImageDataFilled(TStream& Source, std::uint8_t* Pixels, std::int32_t Width, std::int32_t Height,
                                   bool Interlaced, std::uint8_t Fill, const TDecoderWarning& Warn);

}  // namespace gif

GIFKIT_PUBLIC_END
