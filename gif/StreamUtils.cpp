/*
 * Reads and writes bytes, blocks and text on a TStream, and adds bit arithmetic and helpers that
 * raise errors. ReadExact turns a short count from ReadUpTo into an exception; ReadSubBlockText
 * takes each length from GetStreamByte and the content through ReadExact. Text travels as
 * length-prefixed blocks closed by a zero length.
 */
#include "gif/StreamUtils.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "gif/GIFErrors.h"
#include "gif/GIFException.h"

namespace gif {

namespace {
constexpr std::int32_t kMaxSubBlock = 255;
}

void RaiseGIFError(const char* Message) { throw GIFException(Message); }

std::int32_t ReadUpTo(TStream& Stream, void* Buffer, std::int32_t Count) {
    auto* out = static_cast<std::uint8_t*>(Buffer);
    std::int32_t done = 0;
    // A stream may answer in short reads before its end.
    while (done < Count) {
        const std::int32_t n = Stream.Read(out + done, Count - done);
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
        // A line of 600 bytes goes out as blocks of 255, 255 and 90 and comes back as three lines.
        // An empty line writes nothing, as a zero length would end the sequence.
        while (offset < line.size()) {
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
    // Both the closing 0 and the -1 of an ended stream stop the loop; a block cut short raises.
    for (std::int32_t size = GetStreamByte(Stream); size > 0; size = GetStreamByte(Stream)) {
        ReadExact(Stream, block.data(), size);
        // Text ends at the first NUL; the search stops at size because bytes past it may be left
        // from an earlier block.
        const auto length =
            static_cast<std::size_t>(std::find(block.begin(), block.begin() + size, '\0') - block.begin());
        Lines.Add(std::string(block.data(), length));
    }
}

std::int32_t BitsForColors(std::int32_t Count) {
    if (Count <= 0)
        return 0;
    std::int32_t bits = 1;
    // 5 colours give 3 bits; the bound of 31 keeps the shifted value positive.
    while (bits < 31 && (std::int32_t{1} << bits) < Count)
        ++bits;
    return bits;
}

std::int32_t RowBytes(std::int32_t PixelCount, std::int32_t BitsPerPixel, std::int32_t Alignment) {
    const std::int64_t bits = static_cast<std::int64_t>(PixelCount) * BitsPerPixel;
    return static_cast<std::int32_t>(((bits + Alignment - 1) & ~static_cast<std::int64_t>(Alignment - 1)) >> 3);
}

void RaiseLastGDIError() {
    // Taken first, before another call can replace the thread's error.
    const std::uint32_t code = GetLastError();
    if (code != 0)
        if (auto text = FormatMessage(code))
            throw EOutOfResources(*text);
    throw EOutOfResources(platform::messages::SOutOfResources);
}

}  // namespace gif
