#pragma once

// Byte buffers and streams for tests that read or write the GIF stream.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "gifkit/platform/Streams.h"

namespace gif_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes BytesOf(platform::TMemoryStream& Stream) { return {Stream.Memory(), Stream.Memory() + Stream.Size()}; }

inline void Fill(platform::TMemoryStream& Stream, const Bytes& Data) {
    Stream.SetSize(0);
    if (!Data.empty())
        Stream.WriteBuffer(Data.data(), static_cast<std::int32_t>(Data.size()));
    Stream.SetPosition(0);
}

inline Bytes Concat(std::initializer_list<Bytes> Parts) {
    Bytes out;
    for (const Bytes& part : Parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

inline Bytes Text(const std::string& S) { return {S.begin(), S.end()}; }

// Hands out at most one byte per Read, as a pipe or socket may.
class TrickleStream : public platform::TMemoryStream {
public:
    std::int32_t Read(void* Buffer, std::int32_t Count) override {
        return platform::TMemoryStream::Read(Buffer, Count > 0 ? 1 : 0);
    }
};

}  // namespace gif_test
