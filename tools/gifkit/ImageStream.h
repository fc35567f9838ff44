#pragma once

// Splits a stream of images written one after the other (as ffmpeg's
// image2pipe writes them) into one image's bytes at a time, by each
// format's own framing: a BMP by the file size in its header, a PNG by its
// chunks up to IEND, a JPEG by its markers up to EOI (segments skipped by
// their lengths, entropy-coded data scanned for the next marker). Nothing
// is decoded here.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gifkit {

enum class ImageKind { Unknown, Bmp, Png, Jpeg };

// The kind that the first bytes of an image show; Unknown for too few.
ImageKind SniffImageKind(const std::uint8_t* Bytes, std::size_t Size);
// Bytes SniffImageKind needs to tell every kind.
inline constexpr std::size_t kSniffBytes = 8;
// "BMP", "PNG", "JPEG" for messages; the picture registry's extension.
const char* ImageKindName(ImageKind Kind);
const char* ImageKindExtension(ImageKind Kind);

// The width and height a BMP, PNG or JPEG file declares, read from its
// header alone (a JPEG's markers up to its frame header); none for a file
// that cannot be read or shows no such header.
std::optional<std::pair<std::int32_t, std::int32_t>> ImageFileDimensions(const std::string& File);

// One image in a stream may not declare more bytes than this (a bitmap of
// 2^28 pixels of 4 bytes).
inline constexpr std::uint64_t kMaxStreamImageBytes = std::uint64_t{1} << 30;

class ImageStreamReader {
public:
    // Reads file descriptor Descriptor (not closed here); Name is the
    // stream's name in messages.
    ImageStreamReader(int Descriptor, std::string Name);

    // The next image's bytes into Bytes; false when the stream ended
    // before it. A stream that ends inside an image, starts one of no known
    // kind or declares a size beyond the limit raises CommandError (bad
    // input) naming the image by its place: "image 12 is truncated".
    bool Next(std::vector<std::uint8_t>& Bytes, ImageKind& Kind);
    // Images begun so far (the number of the last one, counted from 1).
    std::int32_t Images() const { return FImages; }

private:
    // Appends Count bytes of the stream to Bytes, or raises "truncated".
    void Take(std::vector<std::uint8_t>& Bytes, std::uint64_t Count);
    // Appends at most Count bytes; answers how many there were.
    std::size_t TakeSome(std::vector<std::uint8_t>& Bytes, std::size_t Count);
    std::uint8_t TakeByte(std::vector<std::uint8_t>& Bytes);
    [[noreturn]] void Fail(const std::string& What) const;
    void TakePng(std::vector<std::uint8_t>& Bytes);
    void TakeJpeg(std::vector<std::uint8_t>& Bytes);

    int FDescriptor;
    std::string FName;
    std::vector<std::uint8_t> FBuffer;
    std::size_t FNext = 0;
    std::int32_t FImages = 0;
};

}  // namespace gifkit
