#pragma once

#include "gifkit/Export.h"

// Byte-level helpers shared by every reader and writer of the GIF stream.

#include <cstdint>

#include "gifkit/gif/base/PlatformStreams.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

// Reads exactly Count bytes; raises GIFException "Premature end of data"
// when fewer arrive.
void ReadExact(TStream& Stream, void* Buffer, std::int32_t Count);
// Reads up to Count bytes, collecting short reads; answers how many arrived
// (fewer only at the end of the stream).
std::int32_t ReadUpTo(TStream& Stream, void* Buffer, std::int32_t Count);
// The next byte, or -1 at the end of the stream: the callers decide what the
// end means.
std::int32_t GetStreamByte(TStream& Stream);
void PutStreamByte(TStream& Stream, std::uint8_t Value);

// Writes the lines as data sub-blocks of at most 255 bytes (an empty line
// writes nothing), then the block terminator 0.
void WriteSubBlockText(TStream& Stream, const TStringList& Lines);
// Reads data sub-blocks up to a 0 size byte or the end of the stream, each
// one a line of all its bytes (zero bytes included).
void ReadSubBlockText(TStream& Stream, TStringList& Lines);

}  // namespace gif

GIFKIT_PUBLIC_END
