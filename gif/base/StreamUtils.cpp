/*
 * Moves raw bytes, exact byte counts and length-prefixed text blocks between platform streams and
 * memory. ReadExact builds on ReadUpTo, and the text reader takes each length through
 * GetStreamByte and its data through ReadExact. TBufferedWriter stages small writes in FBuffer, so
 * its owner must call Flush before relying on Target's contents or letting the writer go.
 */
#include "gifkit/gif/base/StreamUtils.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "gifkit/gif/base/GIFErrors.h"
#include "gifkit/gif/base/GIFException.h"

namespace gif {

namespace {
constexpr std::int32_t kMaxSubBlock = 255;
}

std::int32_t ReadUpTo(TStream& Stream, void* Buffer, std::int32_t Count) {
    auto* out = static_cast<std::uint8_t*>(Buffer);
    std::int32_t done = 0;
    // A stream may answer in short reads before its end.
    while (done < Count) {
        const std::int32_t n = Stream.Read(out + done, Count - done);
        // A negative answer ends the loop too and is not added, so the result still counts the
        // bytes that arrived.
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

void ReadExact(TStream& Stream, void* Buffer, std::int32_t Count) {
    if (ReadUpTo(Stream, Buffer, Count) < Count)
        RaiseGIFError(errors::SPrematureEOF);
}

std::int32_t GetStreamByte(TStream& Stream) {
    std::uint8_t value = 0;
    return Stream.Read(&value, 1) == 1 ? value : -1;
}

void PutStreamByte(TStream& Stream, std::uint8_t Value) { Stream.WriteBuffer(&Value, 1); }

void WriteSubBlockText(TStream& Stream, const TStringList& Lines) {
    for (const std::string& line : Lines) {
        std::size_t offset = 0;
        while (offset < line.size()) {
            // A line of 600 bytes goes out as blocks of 255, 255 and 90; ReadSubBlockText would
            // return those as three lines.
            const auto size = static_cast<std::uint8_t>(std::min<std::size_t>(kMaxSubBlock, line.size() - offset));
            PutStreamByte(Stream, size);
            Stream.WriteBuffer(line.data() + offset, size);
            offset += size;
        }
    }
    PutStreamByte(Stream, 0);
}

void ReadSubBlockText(TStream& Stream, TStringList& Lines) {
    Lines.Clear();
    std::array<char, kMaxSubBlock> block{};
    // Both 0 and -1 stop the loop, so a missing terminator is accepted, while a block cut short
    // raises in ReadExact.
    for (std::int32_t size = GetStreamByte(Stream); size > 0; size = GetStreamByte(Stream)) {
        ReadExact(Stream, block.data(), size);
        // Every byte is kept, zero bytes too, so that the block is written
        // back as it came, as unknown blocks are.
        Lines.Add(std::string(block.data(), static_cast<std::size_t>(size)));
    }
}

TBufferedWriter::TBufferedWriter(TStream& Target) : FTarget(Target) {
    FBuffer.reserve(static_cast<std::size_t>(kWriteBufferSize));
}

std::int32_t TBufferedWriter::Read(void*, std::int32_t) { return 0; }

std::int32_t TBufferedWriter::Write(const void* Buffer, std::int32_t Count) {
    if (Count <= 0)
        return 0;
    const auto* bytes = static_cast<const std::uint8_t*>(Buffer);
    // Staged bytes go out first to keep the order: with 65,530 staged in a capacity of 65,536, ten
    // more cause a flush.
    if (FBuffer.size() + static_cast<std::size_t>(Count) > FBuffer.capacity())
        Flush();
    // A write as large as the buffer gains nothing from a copy.
    if (Count >= kWriteBufferSize) {
        FTarget.WriteBuffer(bytes, Count);
        ++FTargetWrites;
        return Count;
    }
    FBuffer.insert(FBuffer.end(), bytes, bytes + Count);
    return Count;
}

std::int64_t TBufferedWriter::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    // Asking where the stream stands moves nothing: no need to flush.
    if (Origin == soCurrent && Offset == 0)
        return FTarget.Seek(0, soCurrent) + static_cast<std::int64_t>(FBuffer.size());
    // The staged bytes belong at the old position, and a seek from the end must count them.
    Flush();
    return FTarget.Seek(Offset, Origin);
}

void TBufferedWriter::Flush() {
    if (FBuffer.empty())
        return;
    FTarget.WriteBuffer(FBuffer.data(), static_cast<std::int32_t>(FBuffer.size()));
    ++FTargetWrites;
    // Cleared after the write, so an exception leaves the bytes staged.
    FBuffer.clear();
}

}  // namespace gif
