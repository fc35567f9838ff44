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

// The bytes one image in a stream may take are bounded by the pixel limit
// (platform::DefaultMaxPixels, or a bitmap's most when there is none): a
// BMP 4 bytes a pixel; a PNG what its IHDR's size takes unfiltered, with a
// quarter more; a JPEG 8 bytes a sample of its frame header's size; and
// kStreamImageSlack beside for headers and metadata. A PNG or JPEG that
// declares more pixels than the limit fails at its header.
inline constexpr std::uint64_t kStreamImageSlack = std::uint64_t{16} << 20;

class ImageStreamReader {
public:
    // Reads file descriptor Descriptor (not closed here); Name is the
    // stream's name in messages.
    ImageStreamReader(int Descriptor, std::string Name);

    // The next image's bytes into Bytes; false when the stream ended
    // before it. Bytes after an image that begin no BMP, PNG or JPEG (a
    // camera's trailer after EOI or IEND) are skipped up to the next image's
    // signature, and counted (TakeSkipped). A stream that ends inside an
    // image, starts with no known kind or declares a size beyond the bound
    // raises CommandError (bad input) naming the image by its place:
    // "image 12 is truncated".
    bool Next(std::vector<std::uint8_t>& Bytes, ImageKind& Kind);
    // Images begun so far (the number of the last one, counted from 1).
    std::int32_t Images() const { return FImages; }
    // The bytes skipped before the image that Next last answered (or before
    // the stream's end), and 0 from then on.
    std::uint64_t TakeSkipped() { return std::exchange(FSkipped, 0); }

private:
    // Makes at least Count bytes readable from FNext unless the stream ends
    // first; answers how many are.
    std::size_t Fill(std::size_t Count);
    // Skips to the next image's signature; false at the stream's end.
    bool SkipToImage();
    // The bound of the image being read, and what it stands for in the
    // message beyond it.
    void Bound(std::uint64_t Bytes, std::string Why);
    // Appends Count bytes of the stream to Bytes, or raises "truncated".
    void Take(std::vector<std::uint8_t>& Bytes, std::uint64_t Count);
    // Appends at most Count bytes; answers how many there were.
    std::size_t TakeSome(std::vector<std::uint8_t>& Bytes, std::size_t Count);
    std::uint8_t TakeByte(std::vector<std::uint8_t>& Bytes);
    [[noreturn]] void Fail(const std::string& What) const;
    // Fails with the pixel limit's message when Width x Height is beyond it.
    void RequirePixels(std::uint64_t Width, std::uint64_t Height) const;
    void TakePng(std::vector<std::uint8_t>& Bytes);
    void TakeJpeg(std::vector<std::uint8_t>& Bytes);

    int FDescriptor;
    std::string FName;
    std::vector<std::uint8_t> FBuffer;
    std::size_t FNext = 0;
    std::int32_t FImages = 0;
    std::uint64_t FSkipped = 0;
    std::uint64_t FBound = 0;
    std::string FBoundWhy;
};

}  // namespace gifkit
