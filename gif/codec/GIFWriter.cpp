#include "gif/codec/GIFWriter.h"

#include <algorithm>
#include <cstring>

#include "gif/GIFErrors.h"

namespace gif {

std::int32_t TGIFStream::Read(void*, std::int32_t) { throw Exception(errors::SInvalidStreamOperation); }

std::int32_t TGIFStream::Write(const void*, std::int32_t) { throw Exception(errors::SInvalidStreamOperation); }

std::int64_t TGIFStream::Seek(std::int64_t, TSeekOrigin) { throw Exception(errors::SInvalidStreamOperation); }

TGIFWriter::~TGIFWriter() {
    try {
        FlushPending();
    } catch (...) {
        // The error already passing is the one the caller sees.
    }
}

std::int32_t TGIFWriter::Write(const void* Buffer, std::int32_t Count) {
    const auto* from = static_cast<const std::uint8_t*>(Buffer);
    std::int32_t left = Count;
    while (left > 0) {
        const std::int32_t room = kSubBlockSize + 1 - FBlockFill;
        const std::int32_t chunk = std::min(left, room);
        std::memcpy(FBlock.data() + FBlockFill, from, static_cast<std::size_t>(chunk));
        // Set per chunk, not once per call: a flush inside the loop clears it
        // while the bytes after it are still staged.
        FPending = true;
        FBlockFill += chunk;
        from += chunk;
        left -= chunk;
        if (FBlockFill == kSubBlockSize + 1)
            FlushBlock();
    }
    return Count;
}

void TGIFWriter::FlushFullBlock() {
    std::array<std::uint8_t, 8> rest;
    const std::int32_t restCount = FBlockFill - (kSubBlockSize + 1);
    std::memcpy(rest.data(), FBlock.data() + kSubBlockSize + 1, rest.size());
    // A failed write leaves the full block pending, as after PutByte.
    FBlockFill = kSubBlockSize + 1;
    FlushBlock();
    std::memcpy(FBlock.data() + 1, rest.data(), rest.size());
    FBlockFill = 1 + restCount;
    FPending = restCount > 0;
}

void TGIFWriter::FlushBlock() {
    FBlock[0] = static_cast<std::uint8_t>(FBlockFill - 1);
    FDestination.WriteBuffer(FBlock.data(), FBlockFill);
    FBlockFill = 1;
    FPending = false;
}

}  // namespace gif
