#pragma once

#include "gifkit/Export.h"

// Internal to the BMP and ICO codecs, not part of their public contract (that
// is platform/BmpCodec.h): the DIB header and pixel data that both kinds of
// file hold, read and written here once for both, and the little-endian
// helpers around them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gifkit/platform/Dib.h"
#include "gifkit/platform/Streams.h"

GIFKIT_PUBLIC_BEGIN

namespace platform::dib_detail {

inline constexpr std::uint32_t kCoreHeaderSize = 12;
inline constexpr std::uint32_t kInfoHeaderSize = 40;
inline constexpr std::uint32_t kV2HeaderSize = 52;
inline constexpr std::uint32_t kV3HeaderSize = 56;
inline constexpr std::uint32_t kV4HeaderSize = 108;
inline constexpr std::uint32_t kV5HeaderSize = 124;
// OS/2 2.x headers are 64 bytes, but writers may cut them anywhere from 16.
inline constexpr std::uint32_t kOs2MinHeaderSize = 16;
inline constexpr std::uint32_t kOs2MaxHeaderSize = 64;

enum class TCoding : std::uint8_t { Rgb, Rle8, Rle4, BitFields };

struct TMasks {
    std::uint32_t Red = 0;
    std::uint32_t Green = 0;
    std::uint32_t Blue = 0;
    std::uint32_t Alpha = 0;
};

struct TDibHeader {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    bool TopDown = false;
    std::uint16_t BitCount = 0;
    TCoding Coding = TCoding::Rgb;
    std::uint32_t SizeImage = 0;
    std::uint32_t ClrUsed = 0;
    // OS/2 1.x colour tables have three bytes per entry.
    bool Core = false;
    TMasks Masks;
};

[[noreturn]] void Fail(const std::string& message);

inline std::uint16_t GetU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

inline std::uint32_t GetU32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

inline std::int32_t GetI32(const std::uint8_t* p) { return static_cast<std::int32_t>(GetU32(p)); }

inline void PutU16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

// Reads exactly Count bytes however the stream splits them.
void ReadExact(TStream& stream, std::uint8_t* buffer, std::int64_t count);

// Reads the info header (and the masks a 40-byte header keeps after it) and
// checks everything that can be checked before the pixels. Icons store twice
// the height, for the colour image and the mask.
TDibHeader ReadDibHeader(TStream& stream, bool iconHeight);

// Reads the colour table and the pixels that follow the header. PixelOffset
// is where bfOffBits says the pixels are, if the file says.
TDibImage ReadDibBody(TStream& stream, const TDibHeader& header, std::optional<std::int64_t> pixelOffset,
                      bool keepAlpha);

bool IsWritable(const TDibImage& image);

std::uint32_t PixelBytes(const TDibImage& image);

// The info header, the masks of a 5-6-5 image and the colour table.
std::vector<std::uint8_t> InfoHeaderAndTable(const TDibImage& image, std::int32_t heightField, std::uint32_t sizeImage);

void WriteRowsBottomUp(const TDibImage& image, TStream& stream);

}  // namespace platform::dib_detail

GIFKIT_PUBLIC_END
