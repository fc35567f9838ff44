#pragma once

// Helpers for the coder tests: bytes written as hex, a stream that takes only
// so many bytes, a reader of LZW code streams independent of the decoder
// under test, a minimal GIF around one frame's image data, and giflib as an
// independent oracle.

#include <cstdint>
#include <string>
#include <vector>

#include "gifkit/gif/base/PlatformStreams.h"
#include "gifkit/gif/codec/GIFEncoder.h"

namespace codectest {

using Bytes = std::vector<std::uint8_t>;

// "02 02 44 01 00" -> bytes; anything but hex digits separates.
Bytes Hex(const std::string& Text);
std::string ToHex(const Bytes& Data);
Bytes ContentsOf(gif::TMemoryStream& Stream);

// Accepts only the first Limit bytes written to it, as a full device would.
class TLimitedStream : public gif::TMemoryStream {
public:
    explicit TLimitedStream(std::int64_t Limit) : FLimit(Limit) {}
    std::int32_t Write(const void* Buffer, std::int32_t Count) override;

private:
    std::int64_t FLimit;
};

// One row of pixels for an encoder, and the bytes expected of it.
struct TRowCase {
    const char* Name;
    std::uint8_t Bits;
    Bytes Pixels;
    std::int32_t ColorLimit;
    Bytes Expected;
};

// Runs the encoder of Kind and answers everything it wrote.
Bytes EncodeFrame(gif::TGIFCompressionKind Kind, std::uint8_t BitsPerPixel, std::int32_t Width, std::int32_t Height,
                  bool Interlaced, const std::uint8_t* Pixels, std::int32_t ColorLimit);

// Packs codes least significant bit first, as the format does.
struct TCode {
    std::int32_t Code;
    std::int32_t Width;
    friend bool operator==(const TCode&, const TCode&) = default;
};
Bytes PackCodes(const std::vector<TCode>& Codes);
// Cuts a code stream into data sub-blocks and adds the terminator.
Bytes SubBlocks(const Bytes& CodeStream);

// Reads the codes of complete image data (code size byte, sub-blocks,
// terminator) with the widths a standard GIF decoder uses, up to and
// including the end-of-information code. Written apart from the decoder under
// test, for checking what the encoders emit.
std::vector<TCode> ReadCodeStream(const Bytes& ImageData);

// The rows of a frame of Height rows in GIF interlace order.
std::vector<std::int32_t> InterlacedRows(std::int32_t Height);

// A whole GIF89a file around one frame: a global colour table of
// 2^BitsPerPixel grey entries, an image descriptor at (0, 0) and the image
// data as given.
Bytes MakeGif(std::int32_t BitsPerPixel, std::int32_t Width, std::int32_t Height, bool Interlaced,
              const Bytes& ImageData);

struct TGiflibFrame {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    Bytes Pixels;  // rows top to bottom, whatever the interlace flag
};
struct TGiflibResult {
    bool Ok = false;
    std::string Error;
    std::vector<TGiflibFrame> Frames;
};
// Decodes a GIF held in memory with giflib's DGifSlurp.
TGiflibResult GiflibDecode(const Bytes& Gif);
// Encodes one frame with giflib (rows handed over in interlace order when
// Interlaced) and answers the whole file.
Bytes GiflibEncode(std::int32_t BitsPerPixel, std::int32_t Width, std::int32_t Height, bool Interlaced,
                   const Bytes& Pixels);

// Deterministic test images.
Bytes RandomPixels(std::size_t Count, std::int32_t Colors, std::uint32_t Seed);
// Runs of random colours and random lengths up to MaxRun.
Bytes RunPixels(std::size_t Count, std::int32_t Colors, std::int32_t MaxRun, std::uint32_t Seed);

}  // namespace codectest
