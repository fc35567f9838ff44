#include "tools/gifkit/ImageStream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>

#include "gifkit/platform/PixelLimit.h"
#include "tools/gifkit/CommandSupport.h"

namespace gifkit {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

// BMP: "BM", then the file's size (32 bits, little-endian); a BMP holds at
// least its two headers.
constexpr std::size_t kBmpSizeEnd = 6;
constexpr std::uint64_t kMinBmpBytes = 14 + 12;
// A BMP's largest pixels: 32 bits.
constexpr std::uint64_t kBmpBytesPerPixel = 4;
// Bytes that tell a BMP from chance bytes "BM" in a trailer: its reserved
// fields (0) and the size of its info header, one of the known versions.
constexpr std::size_t kBmpSniffBytes = 18;
constexpr std::uint32_t kBmpInfoSizes[] = {12, 16, 40, 52, 56, 64, 108, 124};
// PNG: the signature, then chunks of length (32 bits, big-endian), type,
// data and CRC.
constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint32_t kMaxPngChunk = 0x7FFFFFFF;
constexpr std::size_t kPngCrcBytes = 4;
constexpr std::uint32_t kPngIhdrLength = 13;
// JPEG markers.
constexpr std::uint8_t kMarker = 0xFF;
constexpr std::uint8_t kSOI = 0xD8;
constexpr std::uint8_t kEOI = 0xD9;
constexpr std::uint8_t kSOS = 0xDA;
constexpr std::uint8_t kRST0 = 0xD0;
constexpr std::uint8_t kRST7 = 0xD7;
constexpr std::uint8_t kTEM = 0x01;
constexpr std::uint8_t kSOF0 = 0xC0;
constexpr std::uint8_t kSOF15 = 0xCF;
constexpr std::uint8_t kDHT = 0xC4;
constexpr std::uint8_t kJPG = 0xC8;
constexpr std::uint8_t kDAC = 0xCC;
// A frame header's bytes after its length: precision, height, width and
// the number of components.
constexpr std::uint32_t kSofBytes = 6;
// The most entropy-coded data a sample can take, with every byte stuffed
// and a progressive image's scans, generously.
constexpr std::uint64_t kJpegBytesPerSample = 8;

bool StandsAlone(std::uint8_t Marker) { return Marker == kTEM || (Marker >= kRST0 && Marker <= kRST7); }

bool IsFrameHeader(std::uint8_t Marker) {
    return Marker >= kSOF0 && Marker <= kSOF15 && Marker != kDHT && Marker != kJPG && Marker != kDAC;
}

std::uint32_t LittleEndian32(const std::uint8_t* Bytes) {
    return static_cast<std::uint32_t>(Bytes[0]) | static_cast<std::uint32_t>(Bytes[1]) << 8 |
           static_cast<std::uint32_t>(Bytes[2]) << 16 | static_cast<std::uint32_t>(Bytes[3]) << 24;
}

std::uint32_t BigEndian32(const std::uint8_t* Bytes) {
    return static_cast<std::uint32_t>(Bytes[0]) << 24 | static_cast<std::uint32_t>(Bytes[1]) << 16 |
           static_cast<std::uint32_t>(Bytes[2]) << 8 | Bytes[3];
}

std::uint32_t BigEndian16(const std::uint8_t* Bytes) { return static_cast<std::uint32_t>(Bytes[0]) << 8 | Bytes[1]; }

std::uint32_t LittleEndian16(const std::uint8_t* Bytes) { return static_cast<std::uint32_t>(Bytes[1]) << 8 | Bytes[0]; }

// An image's signature where bytes were skipped: a PNG's or JPEG's own, or
// a BMP's "BM" with the header fields that chance bytes seldom hold.
bool StartsImage(const std::uint8_t* Bytes, std::size_t Size) {
    const ImageKind kind = SniffImageKind(Bytes, Size);
    if (kind != ImageKind::Bmp)
        return kind != ImageKind::Unknown;
    if (Size < kBmpSniffBytes || LittleEndian32(Bytes + 6) != 0)
        return false;
    const std::uint32_t info = LittleEndian32(Bytes + 14);
    return std::find(std::begin(kBmpInfoSizes), std::end(kBmpInfoSizes), info) != std::end(kBmpInfoSizes);
}

// The pixels the limit allows: the pixel limit, within what a bitmap holds.
std::uint64_t PixelsAllowed() { return static_cast<std::uint64_t>(platform::BitmapPixelLimit()); }

// What any image may take: 8 bytes a pixel (a 16-bit RGBA PNG stored
// unfiltered) of the pixels allowed, and the slack.
std::uint64_t ImageCeiling() { return PixelsAllowed() * 8 + kStreamImageSlack; }

// Samples a PNG pixel of the colour type holds.
std::uint64_t PngSamples(std::uint8_t ColorType) {
    switch (ColorType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
    }
}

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

void ImageStreamReader::RequirePixels(std::uint64_t Width, std::uint64_t Height) const {
    const std::string refusal = platform::PixelLimitMessage(
        static_cast<std::int64_t>(Width), static_cast<std::int64_t>(Height), platform::BitmapPixelLimit());
    if (!refusal.empty())
        throw CommandError(kExitBadInput, FName, "image " + std::to_string(FImages) + ": " + refusal);
}

void ImageStreamReader::Bound(std::uint64_t Bytes, std::string Why) {
    FBound = Bytes;
    FBoundWhy = std::move(Why);
}

std::size_t ImageStreamReader::Fill(std::size_t Count) {
    if (FBuffer.size() - FNext >= Count)
        return Count;
    FBuffer.erase(FBuffer.begin(), FBuffer.begin() + static_cast<std::ptrdiff_t>(FNext));
    FNext = 0;
    while (FBuffer.size() < Count) {
        const std::size_t held = FBuffer.size();
        FBuffer.resize(held + kReadChunk);
        ssize_t n;
        do
            n = ::read(FDescriptor, FBuffer.data() + held, kReadChunk);
        while (n < 0 && errno == EINTR);
        FBuffer.resize(held + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0)
            throw CommandError(kExitNoInput, FName, std::strerror(errno));
        if (n == 0)
            break;
    }
    return std::min(Count, FBuffer.size());
}

std::size_t ImageStreamReader::TakeSome(std::vector<std::uint8_t>& Bytes, std::size_t Count) {
    std::size_t taken = 0;
    while (taken < Count) {
        if (FNext == FBuffer.size() && Fill(1) == 0)
            break;
        const std::size_t n = std::min(Count - taken, FBuffer.size() - FNext);
        Bytes.insert(Bytes.end(), FBuffer.begin() + static_cast<std::ptrdiff_t>(FNext),
                     FBuffer.begin() + static_cast<std::ptrdiff_t>(FNext + n));
        FNext += n;
        taken += n;
    }
    return taken;
}

void ImageStreamReader::Take(std::vector<std::uint8_t>& Bytes, std::uint64_t Count) {
    // Checked before a byte is buffered, so that a declared size costs
    // nothing beyond the bound.
    if (Bytes.size() + Count > FBound)
        Fail("is larger than " + std::to_string(FBound) + " bytes, " + FBoundWhy);
    if (TakeSome(Bytes, static_cast<std::size_t>(Count)) != Count)
        Fail("is truncated");
}

std::uint8_t ImageStreamReader::TakeByte(std::vector<std::uint8_t>& Bytes) {
    Take(Bytes, 1);
    return Bytes.back();
}

bool ImageStreamReader::SkipToImage() {
    for (;;) {
        const std::size_t held = Fill(kBmpSniffBytes);
        if (held == 0)
            return false;
        if (StartsImage(FBuffer.data() + FNext, held))
            return true;
        ++FNext;
        ++FSkipped;
    }
}

bool ImageStreamReader::Next(std::vector<std::uint8_t>& Bytes, ImageKind& Kind) {
    Bytes.clear();
    if (Fill(kSniffBytes) == 0)
        return false;
    // The first image must start the stream; after an image, what begins no
    // image is skipped.
    if (FImages > 0 && SniffImageKind(FBuffer.data() + FNext, FBuffer.size() - FNext) == ImageKind::Unknown &&
        !SkipToImage())
        return false;
    ++FImages;
    Bound(ImageCeiling(), "the most a picture within the pixel limit of " + std::to_string(PixelsAllowed()) + " takes");
    // Two bytes tell BMP and JPEG apart; a PNG's signature is checked whole.
    Take(Bytes, 2);
    if (Bytes[0] == kPngSignature[0])
        Take(Bytes, sizeof(kPngSignature) - Bytes.size());
    else if (Bytes[0] == kMarker)
        Take(Bytes, 1);
    Kind = SniffImageKind(Bytes.data(), Bytes.size());
    switch (Kind) {
    case ImageKind::Bmp: {
        Bound(PixelsAllowed() * kBmpBytesPerPixel + kStreamImageSlack,
              "the most a BMP within the pixel limit of " + std::to_string(PixelsAllowed()) + " takes");
        Take(Bytes, kBmpSizeEnd - Bytes.size());
        const std::uint64_t size = LittleEndian32(Bytes.data() + 2);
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
    for (bool first = true;; first = false) {
        const std::size_t start = Bytes.size();
        Take(Bytes, 8);
        const std::uint32_t length = BigEndian32(&Bytes[start]);
        if (length > kMaxPngChunk)
            Fail("has a PNG chunk of more than 2^31 - 1 bytes");
        const bool header = std::memcmp(&Bytes[start + 4], "IHDR", 4) == 0;
        if (first != header || (header && length != kPngIhdrLength))
            Fail("is a PNG that does not start with its IHDR chunk");
        Take(Bytes, std::uint64_t{length} + kPngCrcBytes);
        if (header) {
            const std::uint8_t* ihdr = &Bytes[start + 8];
            const std::uint64_t width = BigEndian32(ihdr);
            const std::uint64_t height = BigEndian32(ihdr + 4);
            RequirePixels(width, height);
            // The filtered rows (a filter byte each) of the largest depth,
            // with a quarter more for deflate's and the chunks' framing.
            const std::uint64_t rows = ((width * PngSamples(ihdr[9]) * 16 + 7) / 8 + 1) * height;
            Bound(std::min(FBound, rows + rows / 4 + kStreamImageSlack),
                  "the most a PNG of " + std::to_string(width) + " x " + std::to_string(height) + " pixels takes");
        }
        if (std::memcmp(&Bytes[start + 4], "IEND", 4) == 0)
            return;
    }
}

void ImageStreamReader::TakeJpeg(std::vector<std::uint8_t>& Bytes) {
    // Until its frame header, a JPEG holds tables and metadata only.
    Bound(kStreamImageSlack, "the most a JPEG's segments before its frame header take");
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
            const std::uint32_t length = BigEndian16(&Bytes[start]);
            if (length < 2)
                Fail("has a JPEG segment of length " + std::to_string(length));
            Take(Bytes, length - 2);
            if (IsFrameHeader(marker) && length >= 2 + kSofBytes) {
                const std::uint64_t height = BigEndian16(&Bytes[start + 3]);
                const std::uint64_t width = BigEndian16(&Bytes[start + 5]);
                const std::uint64_t components = Bytes[start + 7];
                RequirePixels(width, height);
                // A height of 0 comes later (in a DNL segment): the limit's
                // pixels stand for the image's.
                const std::uint64_t pixels = height == 0 ? PixelsAllowed() : width * height;
                Bound(std::min(ImageCeiling(), pixels * components * kJpegBytesPerSample + kStreamImageSlack),
                      "the most a JPEG of " + std::to_string(width) + " x " + std::to_string(height) + " pixels takes");
            }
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
// marker (IsFrameHeader).
constexpr std::size_t kBmpInfoSizeAt = 14;
constexpr std::size_t kBmpSidesAt = 18;
constexpr std::uint32_t kBmpCoreHeaderSize = 12;
constexpr std::size_t kPngSidesAt = 16;
constexpr std::size_t kHeadBytes = 26;

std::optional<std::pair<std::int32_t, std::int32_t>> JpegDimensions(std::ifstream& In) {
    In.seekg(2);
    std::uint8_t bytes[7];
    for (;;) {
        int byte = In.get();
        if (byte != kMarker)
            return std::nullopt;
        while (byte == kMarker)
            byte = In.get();
        if (byte == EOF)
            return std::nullopt;
        const auto marker = static_cast<std::uint8_t>(byte);
        if (StandsAlone(marker) || marker == kSOI || marker == kEOI)
            continue;
        if (!In.read(reinterpret_cast<char*>(bytes), IsFrameHeader(marker) ? 7 : 2))
            return std::nullopt;
        const std::uint32_t length = BigEndian16(bytes);
        if (IsFrameHeader(marker))
            return std::pair{static_cast<std::int32_t>(BigEndian16(bytes + 5)),
                             static_cast<std::int32_t>(BigEndian16(bytes + 3))};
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
        if (LittleEndian32(head + kBmpInfoSizeAt) == kBmpCoreHeaderSize)
            return std::pair{static_cast<std::int32_t>(LittleEndian16(head + kBmpSidesAt)),
                             static_cast<std::int32_t>(LittleEndian16(head + kBmpSidesAt + 2))};
        const auto width = static_cast<std::int32_t>(LittleEndian32(head + kBmpSidesAt));
        const auto height = static_cast<std::int32_t>(LittleEndian32(head + kBmpSidesAt + 4));
        return std::pair{width, height == std::numeric_limits<std::int32_t>::min() ? height : std::abs(height)};
    }
    case ImageKind::Png:
        return std::pair{static_cast<std::int32_t>(BigEndian32(head + kPngSidesAt)),
                         static_cast<std::int32_t>(BigEndian32(head + kPngSidesAt + 4))};
    case ImageKind::Jpeg: return JpegDimensions(in);
    case ImageKind::Unknown: break;
    }
    return std::nullopt;
}

}  // namespace gifkit
