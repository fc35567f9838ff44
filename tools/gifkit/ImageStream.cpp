#include "tools/gifkit/ImageStream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>

#include "tools/gifkit/CommandSupport.h"

namespace gifkit {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

// BMP: "BM", then the file's size (32 bits, little-endian); a BMP holds at
// least its two headers.
constexpr std::size_t kBmpSizeEnd = 6;
constexpr std::uint64_t kMinBmpBytes = 14 + 12;
// PNG: the signature, then chunks of length (32 bits, big-endian), type,
// data and CRC.
constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint32_t kMaxPngChunk = 0x7FFFFFFF;
constexpr std::size_t kPngCrcBytes = 4;
// JPEG markers.
constexpr std::uint8_t kMarker = 0xFF;
constexpr std::uint8_t kSOI = 0xD8;
constexpr std::uint8_t kEOI = 0xD9;
constexpr std::uint8_t kSOS = 0xDA;
constexpr std::uint8_t kRST0 = 0xD0;
constexpr std::uint8_t kRST7 = 0xD7;
constexpr std::uint8_t kTEM = 0x01;

bool StandsAlone(std::uint8_t Marker) { return Marker == kTEM || (Marker >= kRST0 && Marker <= kRST7); }

}  // namespace

ImageKind SniffImageKind(const std::uint8_t* Bytes, std::size_t Size) {
    if (Size >= 2 && Bytes[0] == 'B' && Bytes[1] == 'M')
        return ImageKind::Bmp;
    if (Size >= sizeof(kPngSignature) && std::equal(std::begin(kPngSignature), std::end(kPngSignature), Bytes))
        return ImageKind::Png;
    if (Size >= 3 && Bytes[0] == kMarker && Bytes[1] == kSOI && Bytes[2] == kMarker)
        return ImageKind::Jpeg;
    return ImageKind::Unknown;
}

const char* ImageKindName(ImageKind Kind) {
    switch (Kind) {
    case ImageKind::Bmp: return "BMP";
    case ImageKind::Png: return "PNG";
    case ImageKind::Jpeg: return "JPEG";
    case ImageKind::Unknown: break;
    }
    return "unknown";
}

const char* ImageKindExtension(ImageKind Kind) {
    switch (Kind) {
    case ImageKind::Bmp: return "bmp";
    case ImageKind::Png: return "png";
    case ImageKind::Jpeg: return "jpg";
    case ImageKind::Unknown: break;
    }
    return "";
}

ImageStreamReader::ImageStreamReader(int Descriptor, std::string Name)
    : FDescriptor(Descriptor), FName(std::move(Name)) {}

void ImageStreamReader::Fail(const std::string& What) const {
    throw CommandError(kExitBadInput, FName, "image " + std::to_string(FImages) + " " + What);
}

std::size_t ImageStreamReader::TakeSome(std::vector<std::uint8_t>& Bytes, std::size_t Count) {
    std::size_t taken = 0;
    while (taken < Count) {
        if (FNext == FBuffer.size()) {
            FBuffer.resize(kReadChunk);
            FNext = 0;
            ssize_t n;
            do
                n = ::read(FDescriptor, FBuffer.data(), FBuffer.size());
            while (n < 0 && errno == EINTR);
            if (n < 0)
                throw CommandError(kExitNoInput, FName, std::strerror(errno));
            FBuffer.resize(static_cast<std::size_t>(n));
            if (n == 0)
                break;
        }
        const std::size_t n = std::min(Count - taken, FBuffer.size() - FNext);
        Bytes.insert(Bytes.end(), FBuffer.begin() + static_cast<std::ptrdiff_t>(FNext),
                     FBuffer.begin() + static_cast<std::ptrdiff_t>(FNext + n));
        FNext += n;
        taken += n;
    }
    return taken;
}

void ImageStreamReader::Take(std::vector<std::uint8_t>& Bytes, std::uint64_t Count) {
    if (Bytes.size() + Count > kMaxStreamImageBytes)
        Fail("is larger than " + std::to_string(kMaxStreamImageBytes) + " bytes");
    if (TakeSome(Bytes, static_cast<std::size_t>(Count)) != Count)
        Fail("is truncated");
}

std::uint8_t ImageStreamReader::TakeByte(std::vector<std::uint8_t>& Bytes) {
    Take(Bytes, 1);
    return Bytes.back();
}

bool ImageStreamReader::Next(std::vector<std::uint8_t>& Bytes, ImageKind& Kind) {
    Bytes.clear();
    if (TakeSome(Bytes, 1) == 0)
        return false;
    ++FImages;
    // Two bytes tell BMP and JPEG apart; a PNG's signature is checked whole.
    Take(Bytes, 1);
    if (Bytes[0] == kPngSignature[0])
        Take(Bytes, sizeof(kPngSignature) - Bytes.size());
    else if (Bytes[0] == kMarker)
        Take(Bytes, 1);
    Kind = SniffImageKind(Bytes.data(), Bytes.size());
    switch (Kind) {
    case ImageKind::Bmp: {
        Take(Bytes, kBmpSizeEnd - Bytes.size());
        const std::uint64_t size = static_cast<std::uint64_t>(Bytes[2]) | static_cast<std::uint64_t>(Bytes[3]) << 8 |
                                   static_cast<std::uint64_t>(Bytes[4]) << 16 |
                                   static_cast<std::uint64_t>(Bytes[5]) << 24;
        if (size < kMinBmpBytes)
            Fail("declares a BMP of " + std::to_string(size) + " bytes, too few for its headers");
        Take(Bytes, size - Bytes.size());
        break;
    }
    case ImageKind::Png: TakePng(Bytes); break;
    case ImageKind::Jpeg: TakeJpeg(Bytes); break;
    case ImageKind::Unknown: Fail("is not a BMP, PNG or JPEG image");
    }
    return true;
}

void ImageStreamReader::TakePng(std::vector<std::uint8_t>& Bytes) {
    for (;;) {
        const std::size_t start = Bytes.size();
        Take(Bytes, 8);
        const std::uint32_t length = static_cast<std::uint32_t>(Bytes[start]) << 24 |
                                     static_cast<std::uint32_t>(Bytes[start + 1]) << 16 |
                                     static_cast<std::uint32_t>(Bytes[start + 2]) << 8 | Bytes[start + 3];
        if (length > kMaxPngChunk)
            Fail("has a PNG chunk of more than 2^31 - 1 bytes");
        Take(Bytes, std::uint64_t{length} + kPngCrcBytes);
        if (std::memcmp(&Bytes[start + 4], "IEND", 4) == 0)
            return;
    }
}

void ImageStreamReader::TakeJpeg(std::vector<std::uint8_t>& Bytes) {
    // Bytes holds FF D8 FF: the next byte is the first segment's marker.
    std::uint8_t marker = TakeByte(Bytes);
    for (;;) {
        while (marker == kMarker)  // fill bytes
            marker = TakeByte(Bytes);
        if (marker == kEOI)
            return;
        if (!StandsAlone(marker)) {
            const std::size_t start = Bytes.size();
            Take(Bytes, 2);
            const std::uint32_t length = static_cast<std::uint32_t>(Bytes[start]) << 8 | Bytes[start + 1];
            if (length < 2)
                Fail("has a JPEG segment of length " + std::to_string(length));
            Take(Bytes, length - 2);
        }
        if (marker == kSOS) {
            // Entropy-coded data: FF 00 is a data byte, FF D0 to D7 a restart
            // marker inside it; any other FF xx ends it.
            for (;;) {
                if (TakeByte(Bytes) != kMarker)
                    continue;
                std::uint8_t next = TakeByte(Bytes);
                while (next == kMarker)
                    next = TakeByte(Bytes);
                if (next == 0x00 || (next >= kRST0 && next <= kRST7))
                    continue;
                marker = next;
                break;
            }
            continue;
        }
        if (TakeByte(Bytes) != kMarker)
            Fail("has no JPEG marker where one belongs");
        marker = TakeByte(Bytes);
    }
}

namespace {

// Header fields: a BMP's core header (12 bytes) has 16-bit sides, the
// others signed 32-bit ones (a negative height is top-down); a PNG's IHDR
// follows its signature; a JPEG's frame header follows a start-of-frame
// marker (C0 to CF but C4, C8 and CC, which are no frame headers).
constexpr std::size_t kBmpInfoSizeAt = 14;
constexpr std::size_t kBmpSidesAt = 18;
constexpr std::uint32_t kBmpCoreHeaderSize = 12;
constexpr std::size_t kPngSidesAt = 16;
constexpr std::size_t kHeadBytes = 26;
constexpr std::uint8_t kJpegMarker = 0xFF;

std::uint32_t Little(const std::uint8_t* Bytes, std::size_t Count) {
    std::uint32_t value = 0;
    for (std::size_t i = Count; i > 0; --i)
        value = (value << 8) | Bytes[i - 1];
    return value;
}

std::uint32_t Big(const std::uint8_t* Bytes, std::size_t Count) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < Count; ++i)
        value = (value << 8) | Bytes[i];
    return value;
}

bool IsJpegFrameHeader(std::uint8_t Marker) {
    return Marker >= 0xC0 && Marker <= 0xCF && Marker != 0xC4 && Marker != 0xC8 && Marker != 0xCC;
}

// Markers that stand alone, without a length: TEM, RST0 to RST7, SOI, EOI.
bool IsJpegStandAlone(std::uint8_t Marker) { return Marker == 0x01 || (Marker >= 0xD0 && Marker <= 0xD9); }

std::optional<std::pair<std::int32_t, std::int32_t>> JpegDimensions(std::ifstream& In) {
    In.seekg(2);
    std::uint8_t bytes[7];
    for (;;) {
        int byte = In.get();
        if (byte != kJpegMarker)
            return std::nullopt;
        while (byte == kJpegMarker)
            byte = In.get();
        if (byte == EOF)
            return std::nullopt;
        const auto marker = static_cast<std::uint8_t>(byte);
        if (IsJpegStandAlone(marker))
            continue;
        if (!In.read(reinterpret_cast<char*>(bytes), IsJpegFrameHeader(marker) ? 7 : 2))
            return std::nullopt;
        const std::uint32_t length = Big(bytes, 2);
        if (IsJpegFrameHeader(marker))
            return std::pair{static_cast<std::int32_t>(Big(bytes + 5, 2)),
                             static_cast<std::int32_t>(Big(bytes + 3, 2))};
        if (length < 2)
            return std::nullopt;
        In.seekg(static_cast<std::streamoff>(length - 2), std::ios::cur);
    }
}

}  // namespace

std::optional<std::pair<std::int32_t, std::int32_t>> ImageFileDimensions(const std::string& File) {
    std::ifstream in(File, std::ios::binary);
    std::uint8_t head[kHeadBytes] = {};
    if (!in.read(reinterpret_cast<char*>(head), kHeadBytes))
        return std::nullopt;
    switch (SniffImageKind(head, kHeadBytes)) {
    case ImageKind::Bmp: {
        if (Little(head + kBmpInfoSizeAt, 4) == kBmpCoreHeaderSize)
            return std::pair{static_cast<std::int32_t>(Little(head + kBmpSidesAt, 2)),
                             static_cast<std::int32_t>(Little(head + kBmpSidesAt + 2, 2))};
        const auto width = static_cast<std::int32_t>(Little(head + kBmpSidesAt, 4));
        const auto height = static_cast<std::int32_t>(Little(head + kBmpSidesAt + 4, 4));
        return std::pair{width, height == std::numeric_limits<std::int32_t>::min() ? height : std::abs(height)};
    }
    case ImageKind::Png:
        return std::pair{static_cast<std::int32_t>(Big(head + kPngSidesAt, 4)),
                         static_cast<std::int32_t>(Big(head + kPngSidesAt + 4, 4))};
    case ImageKind::Jpeg: return JpegDimensions(in);
    case ImageKind::Unknown: break;
    }
    return std::nullopt;
}

}  // namespace gifkit
