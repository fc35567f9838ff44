#pragma once

#include "gifkit/Export.h"

// Byte-level helpers shared by every reader and writer of the GIF stream.

#include <cstdint>
#include <vector>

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

// What a buffered writer gathers before it passes the bytes on.
inline constexpr std::int32_t kWriteBufferSize = 64 * 1024;

// A write-only stream that gathers small writes (a sub-block, a byte) and
// passes them on to Target kWriteBufferSize at a time, so that a file is not
// written one system call per sub-block. Flush passes on what is gathered;
// the destructor does not, so a save that fails writes nothing more.
// Seeking flushes first and then moves Target.
class TBufferedWriter final : public TStream {
public:
    explicit TBufferedWriter(TStream& Target);
    // Reads nothing: the stream is for writing.
    std::int32_t Read(void* Buffer, std::int32_t Count) override;
    std::int32_t Write(const void* Buffer, std::int32_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    void Flush();
    // The writes passed on to Target so far.
    std::int64_t TargetWrites() const { return FTargetWrites; }

private:
    TStream& FTarget;
    std::vector<std::uint8_t> FBuffer;
    std::int64_t FTargetWrites = 0;
};

}  // namespace gif

GIFKIT_PUBLIC_END
