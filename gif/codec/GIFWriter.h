#pragma once

#include "gifkit/Export.h"

// Streams that cut the image data's code stream into GIF data sub-blocks: a
// length byte (1 to 255) followed by that many bytes.

#include <array>
#include <cstdint>

#include "gifkit/gif/base/PlatformStreams.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

// Most data bytes one sub-block holds.
inline constexpr std::int32_t kSubBlockSize = 255;

// A stream that only stages bytes for Destination. Reading, seeking and (in
// this base) writing refuse with the platform's general Exception.
class TGIFStream : public TStream {
public:
    PLATFORM_CLASS_NAME(TGIFStream)

    explicit TGIFStream(TStream& Destination) : FDestination(Destination) {}

    std::int32_t Read(void* Buffer, std::int32_t Count) override;
    std::int32_t Write(const void* Buffer, std::int32_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;

protected:
    TStream& FDestination;
    // Byte 0 is the length byte of the sub-block being filled.
    std::array<std::uint8_t, kSubBlockSize + 1> FBlock{};
    // Index of the next free byte of FBlock; 1 when the block is empty.
    std::int32_t FBlockFill = 1;
};

// Writes everything given to it as data sub-blocks: every block but the last
// holds 255 bytes, and the destructor writes out the last one. The block
// terminator is the caller's.
class TGIFWriter final : public TGIFStream {
public:
    PLATFORM_CLASS_NAME(TGIFWriter)

    using TGIFStream::TGIFStream;
    // Writes out a partly filled block. Errors are swallowed here, since the
    // writer only dies with bytes pending when an error is already passing;
    // the normal path calls FlushPending first, where errors do pass.
    ~TGIFWriter() override;

    std::int32_t Write(const void* Buffer, std::int32_t Count) override;

    void PutByte(std::uint8_t Value) {
        FBlock[static_cast<std::size_t>(FBlockFill)] = Value;
        FPending = true;
        if (++FBlockFill == kSubBlockSize + 1)
            FlushBlock();
    }

    // Four bytes, lowest first: the encoders' bit packer hands over 32 bits at
    // a time.
    void PutWord(std::uint32_t Value) {
        if (FBlockFill <= kSubBlockSize - 3) {
            auto* at = FBlock.data() + FBlockFill;
            at[0] = static_cast<std::uint8_t>(Value);
            at[1] = static_cast<std::uint8_t>(Value >> 8);
            at[2] = static_cast<std::uint8_t>(Value >> 16);
            at[3] = static_cast<std::uint8_t>(Value >> 24);
            FPending = true;
            FBlockFill += 4;
            if (FBlockFill == kSubBlockSize + 1)
                FlushBlock();
            return;
        }
        for (int shift = 0; shift < 32; shift += 8)
            PutByte(static_cast<std::uint8_t>(Value >> shift));
    }

    // Writes the staged block with its length byte through the checked write
    // ("Stream write error" when the destination takes fewer bytes) and starts
    // an empty one. With nothing staged it writes a zero length byte, which
    // reads as a terminator, so callers normally use FlushPending.
    void FlushBlock();
    // Writes the staged block when it holds data.
    void FlushPending() {
        if (FPending)
            FlushBlock();
    }

private:
    // The block holds bytes not yet written to the destination.
    bool FPending = false;
};

}  // namespace gif

GIFKIT_PUBLIC_END
