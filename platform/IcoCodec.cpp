// ICO files: the icon directory, the choice among its images, and the AND
// mask after the DIB that DibCodec reads and writes.

#include "gifkit/platform/BmpCodec.h"

#include <array>
#include <optional>
#include <vector>

#include "gifkit/platform/DibCodec.h"
#include "gifkit/platform/SysUtils.h"

namespace platform {

using namespace dib_detail;

namespace {

constexpr std::int32_t kIconDirSize = 6;
constexpr std::int32_t kIconEntrySize = 16;
constexpr std::int32_t kMaxIconDimension = 256;
constexpr std::uint16_t kIconType = 1;

// An image a directory entry points at, as its own header describes it: the
// entry's size and depth fields are often wrong.
struct TIconCandidate {
    std::int64_t Offset = 0;
    std::int64_t Area = 0;
    std::uint16_t BitCount = 0;
};

std::optional<TIconCandidate> ProbeIconImage(TStream& stream, std::int64_t offset, std::int64_t size) {
    std::array<std::uint8_t, 16> probe{};
    // size is the end of the whole stream, not the entry's length. At size 100, offset 90 leaves
    // 10 bytes, fewer than the 16 needed.
    if (offset < 0 || size - offset < static_cast<std::int64_t>(probe.size()))
        return std::nullopt;
    stream.Seek(offset, soBeginning);
    std::int64_t got = 0;
    while (got < static_cast<std::int64_t>(probe.size())) {
        const std::int32_t n =
            stream.Read(probe.data() + got, static_cast<std::int32_t>(probe.size() - static_cast<std::size_t>(got)));
        if (n <= 0)
            return std::nullopt;
        got += n;
    }
    // PNG-compressed icon images start with the PNG signature, not a header
    // size; we cannot decode them and pass them over.
    if (GetU32(&probe[0]) < kInfoHeaderSize || GetU32(&probe[0]) > kV5HeaderSize)
        return std::nullopt;
    const std::int64_t width = GetI32(&probe[4]);
    // The stored height covers the colour rows and the mask rows together: 64 means an icon 32
    // pixels high.
    const std::int64_t height = GetI32(&probe[8]) / 2;
    if (width <= 0 || height <= 0)
        return std::nullopt;
    return TIconCandidate{offset, width * height, GetU16(&probe[14])};
}

}  // namespace

TIconImage ReadIco(TStream& Stream) {
    // Offsets in the directory count from the icon's first byte, which need not be the start of
    // the stream.
    const std::int64_t origin = Stream.Position();
    const std::int64_t size = Stream.Size();
    std::array<std::uint8_t, kIconDirSize> dir{};
    ReadExact(Stream, dir.data(), kIconDirSize);
    if (GetU16(&dir[0]) != 0 || GetU16(&dir[2]) != kIconType)
        Fail(messages::SIcoBadHeader);
    const std::int64_t count = GetU16(&dir[4]);
    // count is a 16-bit value, so this allocates at most 65535 x 16 = 1048560 bytes. The whole
    // directory is read before probing, which moves the stream position.
    std::vector<std::uint8_t> entries(static_cast<std::size_t>(count * kIconEntrySize));
    ReadExact(Stream, entries.data(), count * kIconEntrySize);

    std::optional<TIconCandidate> best;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = &entries[static_cast<std::size_t>(i * kIconEntrySize)];
        const auto candidate = ProbeIconImage(Stream, origin + GetU32(entry + 12), size);
        // Larger area wins, then greater depth, and the earlier entry keeps a full tie. Among 16 x
        // 16 at 32 bits, 32 x 32 at 4 bits and 32 x 32 at 8 bits, the third is chosen.
        if (candidate && (!best || candidate->Area > best->Area ||
                          (candidate->Area == best->Area && candidate->BitCount > best->BitCount)))
            best = candidate;
    }
    if (!best)
        Fail(messages::SIcoNoImage);

    Stream.Seek(best->Offset, soBeginning);
    const TDibHeader header = ReadDibHeader(Stream, true);
    TIconImage icon;
    icon.Color = ReadDibBody(Stream, header, std::nullopt, true);

    TDibImage& mask = icon.Mask;
    mask.Width = header.Width;
    mask.Height = header.Height;
    mask.BitCount = 1;
    mask.ColorTable = {TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}};
    const std::int64_t stride = mask.Stride();
    // The mask follows the colour rows directly, so the position after ReadDibBody is its start.
    // The length is checked before Bits is allocated, so a cut-off file fails first.
    if (stride * mask.Height > size - Stream.Position())
        Fail(messages::SBmpTruncated);
    mask.Bits.assign(static_cast<std::size_t>(stride * mask.Height), 0);
    // Rows are stored bottom-up unless TopDown is set: with 32 rows, the first one read goes to
    // row 31.
    for (std::int32_t i = 0; i < mask.Height; ++i)
        ReadExact(Stream, mask.Row(header.TopDown ? i : mask.Height - 1 - i), stride);
    return icon;
}

void WriteIco(const TIconImage& Icon, TStream& Stream) {
    const TDibImage& color = Icon.Color;
    TDibImage opaque;
    const TDibImage* mask = &Icon.Mask;
    // An icon without a mask gets a blank one of its own size. IsWritable is tested here too
    // because the dimensions are used at once; opaque lives outside the block as mask points to it
    // until the end.
    if (Icon.Mask.Width == 0 && IsWritable(color)) {
        opaque = TDibImage::Blank(color.Width, color.Height, 1);
        mask = &opaque;
    }
    // These checks come before the first write, so a refused icon leaves the stream as it was.
    if (!IsWritable(color) || !IsWritable(*mask) || mask->BitCount != 1 || mask->Width != color.Width ||
        mask->Height != color.Height || color.Width > kMaxIconDimension || color.Height > kMaxIconDimension)
        throw EInvalidGraphic(messages::SInvalidIcon);

    const std::uint32_t imageBytes = PixelBytes(color) + PixelBytes(*mask);
    // The header states twice the height, as it covers both pictures, and imageBytes sums both;
    // the mask has no header of its own.
    const std::vector<std::uint8_t> info = InfoHeaderAndTable(color, color.Height * 2, imageBytes);
    std::vector<std::uint8_t> out;
    PutU16(out, 0);
    PutU16(out, kIconType);
    PutU16(out, 1);
    // 256 is stored as 0 in the one-byte size fields.
    out.push_back(static_cast<std::uint8_t>(color.Width & 0xFF));
    out.push_back(static_cast<std::uint8_t>(color.Height & 0xFF));
    out.push_back(static_cast<std::uint8_t>(color.BitCount < 8 ? color.ColorTable.size() : 0));
    out.push_back(0);
    PutU16(out, 1);
    PutU16(out, color.BitCount);
    // For 32 x 32 at 32 bits with a 40-byte header: 40 + 4096 colour + 128 mask = 4264.
    PutU32(out, static_cast<std::uint32_t>(info.size()) + imageBytes);
    // With one entry the image starts at 6 + 16 = 22, counted from the icon's start as ReadIco
    // expects.
    PutU32(out, kIconDirSize + kIconEntrySize);
    out.insert(out.end(), info.begin(), info.end());
    Stream.WriteBuffer(out.data(), static_cast<std::int32_t>(out.size()));
    WriteRowsBottomUp(color, Stream);
    WriteRowsBottomUp(*mask, Stream);
}

}  // namespace platform
