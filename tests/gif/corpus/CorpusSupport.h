#pragma once

// Helpers shared by the corpus tests: where the public suites live, loading
// a document with everything it reports, comparing two documents, and
// giflib's reading of the same bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gifkit/gif/GIFImage.h"

namespace corpus {

using Bytes = std::vector<std::uint8_t>;
using TColors = std::vector<gif::TGIFColorTriple>;

// The folder of the public GIF suites, ending in a slash.
std::string GifFolder();
bool HaveSharedData();

// Every test that reads the suites starts with this.
#define CORPUS_REQUIRE_DATA()                                                               \
    do {                                                                                    \
        if (!corpus::HaveSharedData())                                                      \
            GTEST_SKIP() << "public GIF test data not found in " << corpus::GifFolder()     \
                         << " (the suites live in ../shared/testdata beside the checkout)"; \
    } while (false)

// The whole file; fails the test (and answers nothing) when it cannot be read.
Bytes ReadFile(const std::string& Path);
// A file of the suites, by its path below GifFolder().
Bytes ReadCorpusFile(const std::string& Name);
// Every *.gif below GifFolder(), as paths relative to it, sorted.
std::vector<std::string> CorpusFiles();

enum class TOutcome { Loaded, FailedCleanly, FailedOtherwise };

struct TLoadResult {
    TOutcome Outcome = TOutcome::FailedOtherwise;
    // For a failure: the exception's class (demangled) and message.
    std::string ErrorClass;
    std::string Error;
    std::vector<std::string> Warnings;
    // Kept on failure too: a failed load keeps the frames read before the error.
    std::unique_ptr<gif::TGIFImage> Document;
};

// Loads from Stream, catching everything: a platform::Exception (GIFException
// included) is a clean failure, anything else is not.
TLoadResult LoadDocument(platform::TStream& Stream);
TLoadResult LoadDocument(const Bytes& Data);

// The frames that carry an image, in order (extension-only frames skipped).
std::vector<gif::TGIFSubImage*> ImageFrames(gif::TGIFImage& Document);
std::vector<const gif::TGIFSubImage*> ImageFrames(const gif::TGIFImage& Document);
TColors ColorsOf(const gif::TGIFColorMap& Table);

// Empty when the two documents hold the same header, global table, frames,
// descriptors, local tables, pixels and extension blocks; else where they
// first differ.
std::string FirstDifference(gif::TGIFImage& A, gif::TGIFImage& B);

// Index and both values of the first differing byte, or "" when equal.
std::string FirstDifferentByte(const std::uint8_t* A, const std::uint8_t* B, std::size_t Count);

// A memory stream that hands out at most one byte per read, as a slow pipe might.
class TOneByteStream final : public platform::TCustomMemoryStream {
public:
    TOneByteStream(const std::uint8_t* Data, std::int64_t Size);
    std::int32_t Read(void* Buffer, std::int32_t Count) override;
    std::int32_t Write(const void* Buffer, std::int32_t Count) override;
};

// What giflib's DGifSlurp makes of a file.
struct TGiflibFrame {
    std::int32_t Left = 0, Top = 0, Width = 0, Height = 0;
    bool Interlaced = false;
    // The frame's own map, else the global one, else none.
    TColors Colors;
    // Rows top to bottom: giflib 5.2's DGifSlurp already puts interlaced rows in place.
    Bytes Pixels;
    // The frame's graphic control block, when it has one.
    bool HasControl = false;
    std::int32_t Delay = 0;
    std::int32_t Disposal = 0;
    std::int32_t Transparent = -1;  // giflib's NO_TRANSPARENT_COLOR

    // The colour giflib shows at (X, Y) of the frame.
    gif::TGIFColorTriple ColorAt(std::int32_t X, std::int32_t Y) const {
        return Colors.at(Pixels.at(static_cast<std::size_t>(Y * Width + X)));
    }
};

struct TGiflibDocument {
    bool Ok = false;
    std::int32_t Error = 0;
    std::int32_t Width = 0, Height = 0;
    // The NETSCAPE2.0 looping block's count, when the first frame has one.
    std::optional<std::int32_t> Loop;
    std::vector<TGiflibFrame> Frames;
};

TGiflibDocument GiflibRead(const Bytes& Data);

}  // namespace corpus
