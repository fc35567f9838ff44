// The DIB part of BMP and ICO files: reading the info header and the colour
// table and pixels after it (uncompressed, bit fields or run-length), and
// writing them back, which the two codecs share.

#include "gifkit/platform/DibCodec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "gifkit/platform/BmpCodec.h"
#include "gifkit/platform/PixelLimit.h"
#include "gifkit/platform/SysUtils.h"

namespace platform::dib_detail {

namespace {

// Compression values of the info header. OS/2 2.x headers reuse 3 and 4.
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitFields = 3;
constexpr std::uint32_t kBiJpeg = 4;
constexpr std::uint32_t kBiPng = 5;
constexpr std::uint32_t kBiAlphaBitFields = 6;
constexpr std::uint32_t kOs2Huffman1D = 3;
constexpr std::uint32_t kOs2Rle24 = 4;

// A two-byte run describes at most 255 pixels; twice that per byte leaves room
// for the deltas and early ends of real files while keeping a few bytes of
// run-length data from claiming a huge image. Small images always pass.
constexpr std::int64_t kMaxRlePixelsPerByte = 256;
// 2^20 pixels, such as 1024 by 1024. The per-byte limit takes over once there are more than 4096
// bytes of data, as 4096 * 256 is the same number.
constexpr std::int64_t kMinRlePixelBudget = std::int64_t{1} << 20;

// Moves to an absolute position that must lie within the stream.
void SeekWithin(TStream& stream, std::int64_t position, std::int64_t size) {
    // A position equal to the size is accepted: it is the end of the stream, and the next read
    // reports the truncation.
    if (position > size)
        Fail(messages::SBmpTruncated);
    stream.Seek(position, soBeginning);
}

// The mask must not be zero, because the shift would then be by 32 bits. Moved down to bit 0, an
// unbroken run plus one shares no bit with itself: 0x07E0 becomes 0x3F, and 0x3F & 0x40 is 0. A
// mask of 0x0A becomes 5, and 5 & 6 is 4, so it is refused.
bool IsContiguous(std::uint32_t mask) {
    const std::uint32_t shifted = mask >> std::countr_zero(mask);
    return (shifted & (shifted + 1)) == 0;
}

// Red, green and blue are required, while alpha may be absent. Masks must fit the pixel, must not
// overlap and must each be one run of bits, which is what TChannel's shift and maximum rely on.
void CheckMasks(const TMasks& masks, std::uint16_t bitCount) {
    if (masks.Red == 0 || masks.Green == 0 || masks.Blue == 0)
        Fail(messages::SBmpEmptyChannel);
    const std::uint32_t limit = bitCount == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    const std::array<std::uint32_t, 4> all{masks.Red, masks.Green, masks.Blue, masks.Alpha};
    std::uint32_t seen = 0;
    for (const std::uint32_t mask : all) {
        if (mask == 0)
            continue;
        if ((mask & ~limit) != 0 || (mask & seen) != 0 || !IsContiguous(mask))
            Fail(messages::SBmpBadBitFields);
        seen |= mask;
    }
}

}  // namespace

[[noreturn]] void Fail(const std::string& message) { throw EInvalidGraphic(message); }

// One Read may deliver less than asked, so it loops until the count is met and treats a read of
// nothing as truncation. Pieces are capped at 2^30 bytes to fit Read's 32-bit count. A count of
// zero reads nothing.
void ReadExact(TStream& stream, std::uint8_t* buffer, std::int64_t count) {
    while (count > 0) {
        const auto chunk = static_cast<std::int32_t>(std::min<std::int64_t>(count, std::int64_t{1} << 30));
        const std::int32_t got = stream.Read(buffer, chunk);
        if (got <= 0)
            Fail(messages::SBmpTruncated);
        buffer += got;
        count -= got;
    }
}

// Reads the size field first, since it tells which header layout follows, then the rest, and
// checks every field before the pixels are touched. On return the stream stands at the colour
// table, past any masks stored after the header.
TDibHeader ReadDibHeader(TStream& stream, bool iconHeight) {
    std::array<std::uint8_t, kV5HeaderSize> raw{};
    ReadExact(stream, raw.data(), 4);
    const std::uint32_t size = GetU32(raw.data());
    const bool windows = size == kInfoHeaderSize || size == kV2HeaderSize || size == kV3HeaderSize ||
                         size == kV4HeaderSize || size == kV5HeaderSize;
    // Sizes that match a Windows header are taken as Windows ones first; the remaining even sizes
    // in the range count as OS/2.
    const bool os2 = !windows && size >= kOs2MinHeaderSize && size <= kOs2MaxHeaderSize && size % 2 == 0;
    if (size != kCoreHeaderSize && !windows && !os2)
        Fail(messages::SBmpBadHeaderSize);
    ReadExact(stream, raw.data() + 4, size - 4);

    TDibHeader header;
    // Held in 64 bits so that negating the lowest 32-bit height and multiplying the two sides
    // cannot overflow.
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint16_t planes = 0;
    std::uint32_t compression = kBiRgb;
    // The core header has unsigned 16-bit sizes and no compression field, so such an image is
    // bottom-up and uncompressed.
    if (size == kCoreHeaderSize) {
        width = GetU16(&raw[4]);
        height = GetU16(&raw[6]);
        planes = GetU16(&raw[8]);
        header.BitCount = GetU16(&raw[10]);
        header.Core = true;
    } else {
        // Fields past a cut OS/2 header read as zero.
        width = GetI32(&raw[4]);
        height = GetI32(&raw[8]);
        planes = GetU16(&raw[12]);
        header.BitCount = GetU16(&raw[14]);
        compression = GetU32(&raw[16]);
        header.SizeImage = GetU32(&raw[20]);
        header.ClrUsed = GetU32(&raw[32]);
    }

    // Values 3 and 4 mean different codings in the two header families, so the family is tested
    // along with the value.
    if (os2 && compression == kOs2Huffman1D)
        Fail(Format(messages::SBmpUnsupportedCompression, "OS/2 Huffman 1D"));
    if (os2 && compression == kOs2Rle24)
        Fail(Format(messages::SBmpUnsupportedCompression, "OS/2 RLE24"));
    if (!os2 && compression == kBiJpeg)
        Fail(Format(messages::SBmpUnsupportedCompression, "JPEG"));
    if (!os2 && compression == kBiPng)
        Fail(Format(messages::SBmpUnsupportedCompression, "PNG"));
    if (planes != 1)
        Fail(messages::SBmpBadPlanes);
    if (header.BitCount == 64)
        Fail(Format(messages::SBmpUnsupportedBitCount, 64));
    switch (header.BitCount) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    default: Fail(messages::SBmpBadBitCount);
    }

    if (width <= 0 || height == 0)
        Fail(messages::SBmpBadDimensions);
    // A negative height marks rows stored from the top down; its magnitude is the row count.
    header.TopDown = height < 0;
    height = height < 0 ? -height : height;
    // An icon's header counts the rows of the colour image and of the mask together, so 64 means
    // an image 32 high. A height of 1 halves to 0 and is refused.
    if (iconHeight) {
        height /= 2;
        if (height == 0)
            Fail(messages::SBmpBadDimensions);
    }
    RequireDeclaredSize(width, height);
    // Both limits are inclusive: 16384 by 16384 is exactly 2^28 pixels and passes.
    if (width > kMaxDibDimension || height > kMaxDibDimension || width * height > kMaxDibPixels)
        Fail(messages::SBmpTooLarge);
    header.Width = static_cast<std::int32_t>(width);
    header.Height = static_cast<std::int32_t>(height);

    const std::uint16_t bits = header.BitCount;
    // Each coding is tied to the depths it is defined for, so the decoders can rely on run-length
    // data being 8 or 4 bits and bit fields being 16 or 32.
    if (compression == kBiRgb) {
        header.Coding = TCoding::Rgb;
    } else if (compression == kBiRle8 && bits == 8) {
        header.Coding = TCoding::Rle8;
    } else if (compression == kBiRle4 && bits == 4) {
        header.Coding = TCoding::Rle4;
    } else if (!os2 && (compression == kBiBitFields || compression == kBiAlphaBitFields) &&
               (bits == 16 || bits == 32)) {
        header.Coding = TCoding::BitFields;
    } else {
        Fail(messages::SBmpBadCompression);
    }
    // The run-length decoder draws from the bottom row upwards and has no top-down form.
    if (header.TopDown && (header.Coding == TCoding::Rle8 || header.Coding == TCoding::Rle4))
        Fail(messages::SBmpRleTopDown);

    if (header.Coding == TCoding::BitFields) {
        // Larger headers hold the masks inside themselves, with alpha present from the V3 size on.
        if (size >= kV2HeaderSize) {
            header.Masks = {GetU32(&raw[40]), GetU32(&raw[44]), GetU32(&raw[48]),
                            size >= kV3HeaderSize ? GetU32(&raw[52]) : 0};
        } else {
            // A plain info header keeps its masks after it: three, or four
            // with BI_ALPHABITFIELDS.
            std::array<std::uint8_t, 16> extra{};
            // The array starts zeroed, so reading only 12 bytes leaves the alpha mask at 0.
            ReadExact(stream, extra.data(), compression == kBiAlphaBitFields ? 16 : 12);
            header.Masks = {GetU32(&extra[0]), GetU32(&extra[4]), GetU32(&extra[8]), GetU32(&extra[12])};
        }
        CheckMasks(header.Masks, bits);
    } else if (bits == 16) {
        // Uncompressed 16-bit pixels are 5-5-5 by definition; setting the masks here lets the
        // later steps treat them like explicit ones.
        header.Masks = {kMask555Red, kMask555Green, kMask555Blue, 0};
    } else if (bits == 32) {
        header.Masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
    }
    return header;
}

namespace {

// One channel of a bit-field pixel, scaled to 0..255 with rounding.
class TChannel {
public:
    // Mask 0x07E0 gives a shift of 5 and a maximum of 63. An absent channel keeps a maximum of 0,
    // which Scale must not divide by.
    explicit TChannel(std::uint32_t mask)
        : FMask(mask),
          FShift(mask == 0 ? 0 : std::countr_zero(mask)),
          FMax(mask == 0 ? 0 : (std::uint64_t{mask} >> FShift)) {}

    std::uint8_t Scale(std::uint32_t pixel) const {
        if (FMask == 0)
            return 0;
        const std::uint64_t value = (pixel & FMask) >> FShift;
        // Adding half the maximum rounds to nearest: a 5-bit value of 16 gives (16 * 255 + 15) /
        // 31 = 132. The product needs 64 bits, since a wide mask times 255 overflows 32.
        return static_cast<std::uint8_t>((value * 255 + FMax / 2) / FMax);
    }

private:
    std::uint32_t FMask;
    int FShift;
    std::uint64_t FMax;
};

// Turns a stored row into the output depth chosen by OutputBitCount. It keeps a reference to the
// header, which must outlive it.
struct TRowDecoder {
    const TDibHeader& Header;
    std::uint16_t OutBits;
    bool KeepAlpha;
    TChannel Red;
    TChannel Green;
    TChannel Blue;
    TChannel Alpha;

    TRowDecoder(const TDibHeader& header, std::uint16_t outBits, bool keepAlpha)
        : Header(header),
          OutBits(outBits),
          KeepAlpha(keepAlpha),
          Red(header.Masks.Red),
          Green(header.Masks.Green),
          Blue(header.Masks.Blue),
          Alpha(header.Masks.Alpha) {}

    // Converts one stored row; Src holds at least the row's pixel bytes.
    void Decode(const std::uint8_t* src, std::uint8_t* dst) const {
        // Three outcomes are possible: 2-bit pixels widen to 4, rows already in the output depth
        // are copied, and the rest become 32-bit blue, green, red, alpha. The destination must be
        // zeroed beforehand, because the 2-bit case merges nibbles with OR.
        const std::int32_t width = Header.Width;
        const std::uint16_t bits = Header.BitCount;
        if (bits == 2) {
            for (std::int32_t x = 0; x < width; ++x) {
                // The leftmost pixel sits in the top bits. A source byte 0x1B holds indices 0, 1,
                // 2, 3 and becomes the two bytes 0x01 and 0x23.
                const int index = (src[x / 4] >> (6 - 2 * (x % 4))) & 3;
                dst[x / 2] = static_cast<std::uint8_t>(dst[x / 2] | (x % 2 == 0 ? index << 4 : index));
            }
        } else if (bits == OutBits && bits != 32) {
            // Only the bytes that hold pixels are copied, so the padding of the output row stays
            // zero.
            std::memcpy(dst, src, static_cast<std::size_t>((std::int64_t{width} * bits + 7) / 8));
            // Only 5-5-5 and 5-6-5 stay at 16 bits, so the red mask alone tells them apart. In
            // 5-6-5 the top bit belongs to red and must be kept.
            if (bits == 16 && Header.Masks.Red == kMask555Red) {
                // The top bit of a 5-5-5 pixel is unused; it must not leak on.
                for (std::int32_t x = 0; x < width; ++x)
                    dst[2 * x + 1] &= 0x7F;
            }
        } else if (bits == 32 && Header.Coding == TCoding::Rgb) {
            for (std::int32_t x = 0; x < width; ++x) {
                std::memcpy(dst + 4 * x, src + 4 * x, 3);
                // The fourth byte of a plain 32-bit pixel counts as alpha only if the caller asks
                // for it; otherwise it is cleared.
                dst[4 * x + 3] = KeepAlpha ? src[4 * x + 3] : 0;
            }
        } else {
            // Reached by 32-bit bit fields and by 16-bit layouts other than the two standard ones.
            // A missing alpha mask scales to 0.
            for (std::int32_t x = 0; x < width; ++x) {
                const std::uint32_t pixel = bits == 16 ? GetU16(src + 2 * x) : GetU32(src + 4 * x);
                dst[4 * x + 0] = Blue.Scale(pixel);
                dst[4 * x + 1] = Green.Scale(pixel);
                dst[4 * x + 2] = Red.Scale(pixel);
                dst[4 * x + 3] = Alpha.Scale(pixel);
            }
        }
    }
};

// Picks a depth TDibImage can hold. There is no 2-bit form, so those pixels become 4-bit, and
// 16-bit pixels with unusual masks or an alpha channel become 32-bit.
std::uint16_t OutputBitCount(const TDibHeader& header) {
    switch (header.BitCount) {
    case 2: return 4;
    case 16: {
        const TMasks& m = header.Masks;
        const bool is555 = m.Red == kMask555Red && m.Green == kMask555Green && m.Blue == kMask555Blue;
        const bool is565 = m.Red == kMask565Red && m.Green == kMask565Green && m.Blue == kMask565Blue;
        return (is555 || is565) && m.Alpha == 0 ? 16 : 32;
    }
    default: return header.BitCount;
    }
}

void ReadUncompressed(TStream& stream, std::int64_t streamSize, const TDibHeader& header, TDibImage& image,
                      bool keepAlpha) {
    const std::int64_t srcStride = DibStride(header.Width, header.BitCount);
    // The bytes that hold pixels, without padding. Five 24-bit pixels take 15 bytes in a stride of
    // 16, so two such rows need at least 16 + 15 = 31 bytes.
    const std::int64_t rowBytes = (std::int64_t{header.Width} * header.BitCount + 7) / 8;
    // The last row's padding is often missing from real files; the pixels
    // themselves must all be there before anything is allocated.
    const std::int64_t needed = srcStride * (header.Height - 1) + rowBytes;
    const std::int64_t available = streamSize - stream.Position();
    if (needed > available)
        Fail(messages::SBmpTruncated);

    image.Bits.assign(static_cast<std::size_t>(image.Stride()) * static_cast<std::size_t>(image.Height), 0);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(srcStride));
    const TRowDecoder decoder(header, image.BitCount, keepAlpha);
    for (std::int32_t i = 0; i < header.Height; ++i) {
        const bool last = i == header.Height - 1;
        // The last row takes its padding if the stream has it and stops at the end otherwise. The
        // check above ensures that at least the pixel bytes are there.
        ReadExact(stream, row.data(), last ? std::min(srcStride, available - srcStride * i) : srcStride);
        // Rows in the image run from the top down, so bottom-up data is stored in reverse.
        decoder.Decode(row.data(), image.Row(header.TopDown ? i : header.Height - 1 - i));
    }
}

// Loads the run-length data whole, then replays its commands with a cursor whose y counts up from
// the bottom row. Pixels the commands skip keep index 0.
void ReadRle(TStream& stream, std::int64_t streamSize, const TDibHeader& header, TDibImage& image) {
    const std::int64_t start = stream.Position();
    const std::int64_t available = streamSize - start;
    // A size of 0 means unknown, so everything left is taken; a declared size larger than the rest
    // is cut to it.
    const std::int64_t dataSize =
        header.SizeImage != 0 ? std::min<std::int64_t>(header.SizeImage, available) : available;
    const std::int64_t width = header.Width;
    const std::int64_t height = header.Height;
    // Checked before the pixel buffer is allocated, so the allowed image size follows the amount
    // of data present.
    if (width * height > std::max(kMinRlePixelBudget, dataSize * kMaxRlePixelsPerByte))
        Fail(messages::SBmpTooLarge);

    std::vector<std::uint8_t> data(static_cast<std::size_t>(dataSize));
    ReadExact(stream, data.data(), dataSize);
    image.Bits.assign(static_cast<std::size_t>(image.Stride()) * static_cast<std::size_t>(image.Height), 0);

    const bool rle4 = header.Coding == TCoding::Rle4;
    std::int64_t x = 0;
    std::int64_t y = 0;
    // Pixels past the row end are dropped; the row itself is always valid
    // here because drawing below the image has been rejected before.
    auto put = [&](std::uint8_t index) {
        if (x < width) {
            // The cursor moves only rightwards within a row and upwards between rows, so no pixel
            // is drawn twice and merging nibbles with OR into the zeroed buffer is enough.
            std::uint8_t* row = image.Row(static_cast<std::int32_t>(height - 1 - y));
            if (rle4)
                row[x / 2] = static_cast<std::uint8_t>(row[x / 2] | (x % 2 == 0 ? index << 4 : index));
            else
                row[x] = index;
        }
        ++x;
    };
    // Even positions take the high nibble. A 4-bit run of 5 with value 0x12 draws 1, 2, 1, 2, 1.
    auto nibble = [](std::uint8_t value, std::int64_t i) {
        return static_cast<std::uint8_t>(i % 2 == 0 ? value >> 4 : value & 0x0F);
    };

    std::size_t pos = 0;
    const std::size_t size = data.size();
    for (;;) {
        // Every advance of pos is checked against size first, so this subtraction cannot wrap
        // below zero.
        if (size - pos < 2) {
            if (y >= height)
                break;  // every row is complete; the end marker is missing
            Fail(messages::SBmpTruncated);
        }
        const std::uint8_t count = data[pos];
        const std::uint8_t value = data[pos + 1];
        pos += 2;
        if (count > 0) {
            if (y >= height)
                Fail(messages::SBmpRlePastImage);
            // Stopping at the row end drops the excess: with width 3, a run of 5 draws three
            // pixels and leaves x at 3.
            for (std::int64_t i = 0; i < count && x < width; ++i)
                put(rle4 ? nibble(value, i) : value);
            continue;
        }
        // A count of 0 makes the second byte a command. Ending the last row moves y to the height
        // without an error; only an attempt to draw or a delta there is refused.
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            break;
        } else if (value == 2) {  // delta
            if (size - pos < 2)
                Fail(messages::SBmpTruncated);
            // Both offsets are unsigned, so a delta cannot go back. It may push x past the width,
            // and later runs then draw nothing until the line ends.
            x += data[pos];
            y += data[pos + 1];
            pos += 2;
            if (y >= height)
                Fail(messages::SBmpRlePastImage);
        } else {  // absolute run of Value pixels, padded to a 16-bit boundary
            // Five 4-bit pixels take 3 bytes and are padded to 4; three 8-bit pixels likewise take
            // 3 and are padded to 4.
            const std::size_t bytes = rle4 ? (value + 1u) / 2 : value;
            const std::size_t padded = (bytes + 1) & ~std::size_t{1};
            if (size - pos < padded)
                Fail(messages::SBmpTruncated);
            if (y >= height)
                Fail(messages::SBmpRlePastImage);
            for (std::int64_t i = 0; i < value && x < width; ++i)
                put(rle4 ? nibble(data[pos + static_cast<std::size_t>(i / 2)], i)
                         : data[pos + static_cast<std::size_t>(i)]);
            // The whole run is skipped even when the row end cut its drawing short, which keeps
            // pos on the next command.
            pos += padded;
        }
    }
    // The read above went to the end of the data, so the stream is moved back to just after the
    // last command used.
    stream.Seek(start + static_cast<std::int64_t>(pos), soBeginning);
}

// Pads the colour table with black up to the highest index a pixel uses.
void PadColorTable(TDibImage& image) {
    // A full table already covers every value a pixel can hold.
    if (image.BitCount > 8 || image.ColorTable.size() >= (std::size_t{1} << image.BitCount))
        return;
    // Only depths 1, 4 and 8 get here, giving 8, 2 or 1 pixels per byte.
    const int perByte = 8 / image.BitCount;
    const int valueMask = (1 << image.BitCount) - 1;
    int highest = 0;
    for (std::int32_t y = 0; y < image.Height; ++y) {
        const std::uint8_t* row = image.Row(y);
        for (std::int32_t x = 0; x < image.Width; ++x) {
            // Leftmost pixels sit in the high bits: at 4 bits, x = 0 shifts by 4 and x = 1 by 0.
            const int shift = (perByte - 1 - x % perByte) * image.BitCount;
            highest = std::max(highest, (row[x / perByte] >> shift) & valueMask);
        }
    }
    // With 3 entries and a highest index of 5 the table grows to 6. An empty table gets at least
    // one entry, as index 0 is the lowest a pixel can use.
    if (static_cast<std::size_t>(highest) >= image.ColorTable.size())
        image.ColorTable.resize(static_cast<std::size_t>(highest) + 1);
}

}  // namespace

// Expects the stream where ReadDibHeader left it. The colour table is read first, then the stream
// moves to the pixels, and the table is padded last because that needs the decoded indices.
// Without a pixel offset the pixels follow the table directly.
TDibImage ReadDibBody(TStream& stream, const TDibHeader& header, std::optional<std::int64_t> pixelOffset,
                      bool keepAlpha) {
    const std::int64_t streamSize = stream.Size();
    const std::int64_t entrySize = header.Core ? 3 : 4;
    // Depths above 8 bits have no use for a table, so any entries they declare are skipped over.
    const std::int64_t tableLimit = header.BitCount <= 8 ? std::int64_t{1} << header.BitCount : 0;
    if (header.ClrUsed > kMaxBmpColorTable)
        Fail(messages::SBmpBadColorTable);
    // A count of 0 stands for a full table at paletted depths and for none at the others.
    std::int64_t count = header.ClrUsed != 0 ? header.ClrUsed : tableLimit;
    const std::int64_t tableStart = stream.Position();
    std::int64_t pixelStart = tableStart + count * entrySize;
    // An offset at or before the table start is ignored. One that falls inside the table shortens
    // it: 40 bytes of 4-byte entries leave 10. One beyond the table skips the gap.
    if (pixelOffset && *pixelOffset > tableStart) {
        if (*pixelOffset < pixelStart)
            count = (*pixelOffset - tableStart) / entrySize;
        pixelStart = *pixelOffset;
    }

    TDibImage image;
    image.Width = header.Width;
    image.Height = header.Height;
    image.BitCount = OutputBitCount(header);
    if (image.BitCount == 16) {
        image.RedMask = header.Masks.Red;
        image.GreenMask = header.Masks.Green;
        image.BlueMask = header.Masks.Blue;
    }
    // Entries past what the stored depth can index are not kept; the seek to the pixels passes
    // over them.
    const std::int64_t kept = std::min(count, tableLimit);
    std::vector<std::uint8_t> table(static_cast<std::size_t>(kept * entrySize));
    ReadExact(stream, table.data(), kept * entrySize);
    for (std::int64_t i = 0; i < kept; ++i) {
        const std::uint8_t* entry = &table[static_cast<std::size_t>(i * entrySize)];
        // Entries are stored as blue, green, red. The fourth byte, where there is one, is replaced
        // by 0.
        image.ColorTable.push_back(TRGBQuad{entry[0], entry[1], entry[2], 0});
    }

    SeekWithin(stream, pixelStart, streamSize);
    if (header.Coding == TCoding::Rle8 || header.Coding == TCoding::Rle4)
        ReadRle(stream, streamSize, header, image);
    else
        ReadUncompressed(stream, streamSize, header, image, keepAlpha);
    PadColorTable(image);
    return image;
}

// Checks what the writing functions below rely on: a supported depth, sizes within the reader's
// limits, a pixel buffer of exactly the expected length and a table that fits the depth.
bool IsWritable(const TDibImage& image) {
    switch (image.BitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    default: return false;
    }
    if (image.Width <= 0 || image.Height <= 0 || image.Width > kMaxDibDimension || image.Height > kMaxDibDimension ||
        std::int64_t{image.Width} * image.Height > kMaxDibPixels)
        return false;
    if (image.Bits.size() != static_cast<std::size_t>(image.Stride()) * static_cast<std::size_t>(image.Height))
        return false;
    // Deeper images may carry a table too, of up to 256 entries.
    const std::size_t tableLimit = image.BitCount <= 8 ? std::size_t{1} << image.BitCount : 256;
    if (image.ColorTable.size() > tableLimit)
        return false;
    if (image.BitCount == 16) {
        const bool is555 =
            image.RedMask == kMask555Red && image.GreenMask == kMask555Green && image.BlueMask == kMask555Blue;
        const bool is565 =
            image.RedMask == kMask565Red && image.GreenMask == kMask565Green && image.BlueMask == kMask565Blue;
        // Masks left at zero are accepted and written as 5-5-5, since Is565 is then false.
        const bool unset = image.RedMask == 0 && image.GreenMask == 0 && image.BlueMask == 0;
        return is555 || is565 || unset;
    }
    return true;
}

namespace {

// The red mask is enough to decide for an image that passed IsWritable, because the two layouts
// differ there.
bool Is565(const TDibImage& image) { return image.BitCount == 16 && image.RedMask == kMask565Red; }

}  // namespace

// For an image within IsWritable's limits the product fits: 2^28 pixels of 4 bytes are 2^30.
std::uint32_t PixelBytes(const TDibImage& image) {
    return static_cast<std::uint32_t>(image.Stride()) * static_cast<std::uint32_t>(image.Height);
}

// Builds the header, the masks if needed and the colour table in the order ReadDibHeader and
// ReadDibBody take them. The height and image size are written as passed, so the height field may
// differ from image.Height, as in an icon that counts its mask rows.
std::vector<std::uint8_t> InfoHeaderAndTable(const TDibImage& image, std::int32_t heightField,
                                             std::uint32_t sizeImage) {
    std::vector<std::uint8_t> out;
    PutU32(out, kInfoHeaderSize);
    PutU32(out, static_cast<std::uint32_t>(image.Width));
    PutU32(out, static_cast<std::uint32_t>(heightField));
    // One plane; ReadDibHeader refuses any other number.
    PutU16(out, 1);
    PutU16(out, image.BitCount);
    // 5-5-5 is the default meaning of 16 bits and needs no masks, while 5-6-5 must be declared as
    // bit fields.
    PutU32(out, Is565(image) ? kBiBitFields : kBiRgb);
    PutU32(out, sizeImage);
    PutU32(out, 0);  // no resolution is known
    PutU32(out, 0);
    PutU32(out, static_cast<std::uint32_t>(image.ColorTable.size()));
    PutU32(out, 0);
    // A plain info header has no room for masks, so they go between it and the colour table.
    if (Is565(image)) {
        PutU32(out, kMask565Red);
        PutU32(out, kMask565Green);
        PutU32(out, kMask565Blue);
    }
    for (const TRGBQuad& entry : image.ColorTable) {
        out.push_back(entry.rgbBlue);
        out.push_back(entry.rgbGreen);
        out.push_back(entry.rgbRed);
        out.push_back(0);
    }
    return out;
}

// Emits the rows in the order a positive height field promises. The image holds its top row first,
// so it is walked backwards, and each row goes out with its padding.
void WriteRowsBottomUp(const TDibImage& image, TStream& stream) {
    for (std::int32_t y = image.Height - 1; y >= 0; --y)
        stream.WriteBuffer(image.Row(y), image.Stride());
}

}  // namespace platform::dib_detail
