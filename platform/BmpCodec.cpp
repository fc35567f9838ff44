// BMP files: the file header around the DIB that DibCodec reads and writes,
// and OS/2 bitmap arrays, of which the first bitmap is read.

#include "gifkit/platform/BmpCodec.h"

#include <array>
#include <vector>

#include "gifkit/platform/DibCodec.h"
#include "gifkit/platform/SysUtils.h"

namespace platform {

using namespace dib_detail;

namespace {

constexpr std::int32_t kFileHeaderSize = 14;

}  // namespace

TDibImage ReadBmp(TStream& Stream) {
    const std::int64_t origin = Stream.Position();
    std::array<std::uint8_t, kFileHeaderSize> fileHeader{};
    ReadExact(Stream, fileHeader.data(), kFileHeaderSize);
    // An OS/2 bitmap array wraps the file headers in one of its own; offsets
    // stay relative to the start of the whole file.
    if (fileHeader[0] == 'B' && fileHeader[1] == 'A')
        ReadExact(Stream, fileHeader.data(), kFileHeaderSize);
    if (fileHeader[0] != 'B' || fileHeader[1] != 'M')
        Fail(messages::SBmpBadSignature);
    const std::int64_t pixelOffset = origin + GetU32(&fileHeader[10]);
    const TDibHeader header = ReadDibHeader(Stream, false);
    return ReadDibBody(Stream, header, pixelOffset, false);
}

void WriteBmp(const TDibImage& Image, TStream& Stream) {
    if (!IsWritable(Image))
        throw EInvalidGraphic(messages::SInvalidBitmap);
    const std::vector<std::uint8_t> info = InfoHeaderAndTable(Image, Image.Height, PixelBytes(Image));
    const auto offBits = static_cast<std::uint32_t>(kFileHeaderSize + info.size());
    std::vector<std::uint8_t> out{'B', 'M'};
    PutU32(out, offBits + PixelBytes(Image));
    PutU32(out, 0);  // two reserved words
    PutU32(out, offBits);
    out.insert(out.end(), info.begin(), info.end());
    Stream.WriteBuffer(out.data(), static_cast<std::int32_t>(out.size()));
    WriteRowsBottomUp(Image, Stream);
}

}  // namespace platform
