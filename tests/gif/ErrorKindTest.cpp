// The kind and file name an error carries beside its message, provoked
// through the public API: a program tells a missing file from a full disk
// or a damaged GIF without reading the message.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "gifkit/gif/Animation.h"
#include "gifkit/gif/GIFImage.h"
#include "gifkit/platform/Exceptions.h"

namespace {

using platform::TErrorKind;
using Bytes = std::vector<std::uint8_t>;

// A GIF of one frame Side pixels square on a screen of that size, with one
// pixel of image data: whole for Side 1.
Bytes SmallGIF(std::uint8_t Side) {
    // For Side 1 this makes 35 bytes: signature 6, screen 7, colours 6, image descriptor 10, image
    // data 5, trailer 1. A minimum code size of 2 means 3-bit codes, packed from the low bit up:
    // 4, 0 and 5 become 0x44 0x01. Tests cut or patch the result by offset, so changing the layout
    // moves those offsets.
    return {
        0x47, 0x49, 0x46, 0x38, 0x39, 0x61,                    // "GIF89a"
        Side, 0x00, Side, 0x00, 0x80, 0x00, 0x00,              // screen Side x Side, global table of 2
        0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,                    // black, white
        0x2C, 0x00, 0x00, 0x00, 0x00, Side, 0x00, Side, 0x00,  // Side x Side at (0, 0)
        0x00,                                                  // no local table, not interlaced
        0x02, 0x02, 0x44, 0x01, 0x00,                          // 4 (clear) 0 5 (end)
        0x3B,                                                  // trailer
    };
}

// Gives each test a folder of its own and puts the pixel limit back afterwards.
class ErrorKind : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's folder.
        FFolder = std::filesystem::temp_directory_path() / ("error-kind-" + std::to_string(::getpid()));
        std::filesystem::create_directories(FFolder);
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion, so a lowered limit cannot reach later
        // tests.
        gif::DefaultMaxPixels = FMaxPixels;
        std::filesystem::remove_all(FFolder);
    }
    std::string PathOf(const std::string& Name) const { return (FFolder / Name).string(); }
    std::string WriteFile(const std::string& Name, const Bytes& Content) const {
        const std::string path = PathOf(Name);
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before the path is handed out for reading.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(Content.data()), static_cast<std::streamsize>(Content.size()));
        return path;
    }

    std::filesystem::path FFolder;
    // Read when the fixture is constructed, before the test body can change the limit.
    const std::int64_t FMaxPixels = gif::DefaultMaxPixels;
};

// One way to fail, with the kind and file name its exception must carry. The name is empty where
// the failure involves no file, as with a load from memory.
struct TCase {
    const char* Name;
    std::function<void()> Action;
    TErrorKind Kind;
    std::string FileName;
};

TEST_F(ErrorKind, EachFailureCarriesItsKindAndFile) {
    const Bytes gifBytes = SmallGIF(1);
    const Bytes notGIF = {'n', 'o', 't', ' ', 'a', ' ', 'G', 'I', 'F', '\n'};
    const std::string missing = PathOf("missing.gif");
    const std::string folder = FFolder.string();
    const std::string notGIFFile = WriteFile("text.gif", notGIF);
    // Ten bytes hold the signature and 4 of the 7 bytes of the screen descriptor.
    const std::string cut = WriteFile("cut.gif", Bytes(gifBytes.begin(), gifBytes.begin() + 10));
    const std::string wide = WriteFile("wide.gif", SmallGIF(16));
    const std::string empty = PathOf("empty.gif");
    Bytes wideCodes = gifBytes;
    // Offset 29 comes right after the signature, screen, colours and image descriptor: 6 + 7 + 6 +
    // 10.
    wideCodes[29] = 0x0C;  // a minimum code size of 12 leaves no code to read
    const std::string badCodeSize = WriteFile("codes.gif", wideCodes);
    // On Linux this device opens normally but refuses every write for lack of space, which stands
    // in for a full disk.
    const std::string full = "/dev/full";
    // Builds a fresh writer on each call by taking the document out of a reader that lives just
    // for this expression.
    const auto oneFrame = [&gifBytes] {
        return gif::TAnimationWriter(
            gif::TAnimationReader::LoadFromMemory(gifBytes.data(), gifBytes.size()).TakeDocument());
    };
    const std::vector<TCase> cases = {
        {"missing file", [&] { gif::TAnimationReader::LoadFromFile(missing); }, platform::ekFileNotFound, missing},
        {"a folder read", [&] { gif::TAnimationReader::LoadFromFile(folder); }, platform::ekIsDirectory, folder},
        {"a folder written", [&] { oneFrame().SaveToFile(folder); }, platform::ekIsDirectory, folder},
        {"text file", [&] { gif::TAnimationReader::LoadFromFile(notGIFFile); }, platform::ekNotAGIF, notGIFFile},
        {"text in memory", [&] { gif::TAnimationReader::LoadFromMemory(notGIF.data(), notGIF.size()); },
         platform::ekNotAGIF, ""},
        {"cut in the screen descriptor", [&] { gif::TAnimationReader::LoadFromFile(cut); }, platform::ekTruncated, cut},
        {"frame beyond the pixel limit",
         [&] {
             // The 16 x 16 frame has 256 pixels, above the 100 allowed here. The limit is lowered
             // inside the action because the loop resets it before each case.
             gif::DefaultMaxPixels = 100;
             gif::TAnimationReader::LoadFromFile(wide);
         },
         platform::ekPixelLimit, wide},
        {"no frames", [&] { gif::TAnimationWriter().SaveToFile(empty); }, platform::ekNoFrames, empty},
        {"document without frames", [&] { gif::TGIFImage().SaveToFile(empty); }, platform::ekNoFrames, empty},
        {"code size", [&] { gif::TAnimationReader::LoadFromFile(badCodeSize); }, platform::ekCorrupt, badCodeSize},
        {"full device", [&] { oneFrame().SaveToFile(full); }, platform::ekNoSpace, full},
        {"frame index", [&] { gif::TAnimationReader::LoadFromMemory(gifBytes.data(), gifBytes.size()).Frame(1); },
         platform::ekOutOfRange, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        gif::DefaultMaxPixels = FMaxPixels;
        bool raised = false;
        try {
            c.Action();
        } catch (const platform::Exception& e) {
            raised = true;
            // The kinds are compared as integers so that a mismatch prints their numbers.
            EXPECT_EQ(static_cast<int>(e.Kind()), static_cast<int>(c.Kind)) << e.what();
            EXPECT_EQ(e.FileName(), c.FileName) << e.what();
        }
        // Without this check an action that raised nothing would pass, since the other
        // expectations stand in the handler.
        EXPECT_TRUE(raised);
    }
}

}  // namespace
