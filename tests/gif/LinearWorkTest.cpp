// Loading, saving, playing, optimising and freeing a document take a number of
// list steps (gif/base/WorkCount.h) that grows linearly with the number of
// blocks and frames: four times the blocks may cost at most four times the
// steps, and a little more for what does not grow with them (a quadratic cost
// takes about sixteen times). The files are those of
// tests/support/make_pathological.py.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DocumentTestSupport.h"
#include "gifkit/gif/GIFImage.h"
#include "gifkit/gif/base/WorkCount.h"
#include "gifkit/platform/SyncObjs.h"

namespace {

using namespace gif;

const std::vector<std::uint8_t> kHeader = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61,  // GIF89a
    0x01, 0x00, 0x01, 0x00,              // logical screen 1 x 1
    0x80, 0x00, 0x00,                    // global table of 2 entries, background 0, no aspect
    0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,  // black, white
};
const std::vector<std::uint8_t> kFrame = {
    0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,  // 1 x 1 at 0,0, no local table
    0x02, 0x02, 0x44, 0x01, 0x00,  // code size 2; clear, 0, end in 3 bits each; terminator
};

struct Kind {
    const char* Name;
    std::vector<std::uint8_t> Block;  // repeated before one frame; none: frames repeated
    bool WarnsEach;
    std::vector<std::uint8_t> Frame = kFrame;  // what is repeated when Block is empty
};

// A frame of 1 x 1 that restores to previous; two with local tables of
// the same colours in turn, so that no frame repeats the one before it.
const std::vector<std::uint8_t> kPreviousFrame = {
    0x21, 0xF9, 0x04, 0x0C, 0x00, 0x00, 0x00, 0x00,              // restore to previous, delay 0, opaque
    0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,  // 1 x 1 at 0,0, no local table
    0x02, 0x02, 0x44, 0x01, 0x00,                                // code size 2; clear, 0, end
};
const std::vector<std::uint8_t> kLocalTableFrames = {
    0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x80,  // 1 x 1 at 0,0, local table of 2
    0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF,                          // red, blue
    0x02, 0x02, 0x44, 0x01, 0x00,                                // code size 2; clear, 0, end
    0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x80,  // the same frame
    0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00,                          // blue, red
    0x02, 0x02, 0x44, 0x01, 0x00,                                // code size 2; clear, 0, end
};

const Kind kKinds[] = {
    {"control", {0x21, 0xF9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}, false},  // delay 0, no disposal
    {"comment", {0x21, 0xFE, 0x01, 'x', 0x00}, false},
    {"netscape",
     {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01, 0x00, 0x00, 0x00},
     false},  // loop count 0
    {"application",
     {0x21, 0xFF, 0x0B, 'G', 'I', 'F', 'K', 'I', 'T', 'B', 'N', '1', '.', '0', 0x01, 'x', 0x00},
     false},                                // an identifier no one registered, one data sub-block
    {"unknown", {0x21, 0x99, 0x00}, true},  // an unassigned label, no data
    {"frames", {}, false},
    {"previous", {}, false, kPreviousFrame},
    {"local", {}, false, kLocalTableFrames},
};

std::vector<std::uint8_t> MakeFile(const Kind& Of, std::int32_t Count) {
    std::vector<std::uint8_t> bytes = kHeader;
    const std::vector<std::uint8_t>& repeated = Of.Block.empty() ? Of.Frame : Of.Block;
    for (std::int32_t i = 0; i < Count; ++i)
        bytes.insert(bytes.end(), repeated.begin(), repeated.end());
    if (!Of.Block.empty())
        bytes.insert(bytes.end(), kFrame.begin(), kFrame.end());
    bytes.push_back(0x3B);
    return bytes;
}

struct Work {
    std::uint64_t Steps = 0;
    std::size_t Warnings = 0;
};

// Loads, saves, plays once, saves a copy made by Assign, optimises and frees;
// answers the steps and the warnings of the load.
Work WorkFor(const Kind& Of, std::int32_t Count) {
    const std::vector<std::uint8_t> bytes = MakeFile(Of, Count);
    const std::uint64_t before = ListWorkSteps();
    gif_test::WarningLog warnings;
    std::size_t loadWarnings = 0;
    {
        TGIFImage document;
        warnings.Attach(document);
        platform::TMemoryStream in;
        in.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        in.SetPosition(0);
        document.LoadFromStream(in);
        loadWarnings = warnings.Entries.size();
        platform::TMemoryStream out;
        document.SaveToStream(out);

        platform::TBitmap screen;
        screen.SetPixelFormat(platform::pf24bit);
        screen.SetWidth(1);
        screen.SetHeight(1);
        TGIFDrawFlags flags;
        flags.Include(dfAnimate);
        flags.Include(dfTransparent);
        {
            platform::TManualClock clock;
            const platform::TClockOverride useClock(clock);
            document.StartPainter(nullptr, screen.Canvas(), flags, platform::TRect{0, 0, 1, 1});
        }

        TGIFImage copy;
        copy.Assign(&document);
        platform::TMemoryStream copied;
        copy.SaveToStream(copied);
        document.OptimizeDocument(kAllOptimizeSteps, rdNone, 8, dkNearest);
        document.SaveToStream(out);
    }
    return {ListWorkSteps() - before, loadWarnings};
}

class LinearWork : public ::testing::TestWithParam<Kind> {};

TEST_P(LinearWork, FourTimesTheBlocksTakeAboutFourTimesTheSteps) {
    constexpr std::int32_t kSmall = 500;
    const Work small = WorkFor(GetParam(), kSmall);
    const Work large = WorkFor(GetParam(), 4 * kSmall);
    EXPECT_GT(large.Steps, small.Steps);
    EXPECT_LE(2 * large.Steps, 9 * small.Steps) << "steps for " << kSmall << ": " << small.Steps;
    // The load still reports every warning; only gifkit counts repeats.
    EXPECT_EQ(large.Warnings, GetParam().WarnsEach ? std::size_t{4 * kSmall} : std::size_t{0});
}

INSTANTIATE_TEST_SUITE_P(Blocks, LinearWork, ::testing::ValuesIn(kKinds),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
