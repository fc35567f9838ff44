#include "gifkit/gif/codec/GIFWriter.h"

#include <algorithm>
#include <cstring>

#include "gifkit/gif/base/GIFErrors.h"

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

void TGIFWriter::FlushBlock() {
    FBlock[0] = static_cast<std::uint8_t>(FBlockFill - 1);
    FDestination.WriteBuffer(FBlock.data(), FBlockFill);
    FBlockFill = 1;
    FPending = false;
}

}  // namespace gif
