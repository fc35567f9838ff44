// The document the main window's Generate builds, made without the window:
// every sample frame imported in turn, the first one looping the animation
// forever, every one shown for 30 hundredths with index 255 transparent.
// The written stream is walked here block by block and decoded by giflib,
// so neither check goes through our own reader.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DocumentTestSupport.h"
#include "gifkit/gif/AnimationFrames.h"
#include "gifkit/gif/GIFImage.h"
#include "gif/color/ColorTestSupport.h"
#include "gif/corpus/CorpusSupport.h"
#include "gifkit/platform/SysUtils.h"
#include "tools/make-frames/FrameRenderer.h"

namespace {

using gif::TGIFImage;
using gif_test::Bytes;
using gif_test::Concat;
using gif_test::Text;
using gif_test::WarningLog;

const std::string kSampleFrames = GIF_SAMPLE_FRAMES;
constexpr int kSampleFrameCount = 200;

Bytes LE16(std::int32_t Value) {
    return {static_cast<std::uint8_t>(Value & 0xFF), static_cast<std::uint8_t>((Value >> 8) & 0xFF)};
}

// What a source bitmap should become in the GIF: its size, its indices (top
// row first) and its palette.
struct TSourceFrame {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    Bytes Indices;
    corpus::TColors Colors;
};

TSourceFrame SourceFrame(platform::TBitmap& Bitmap) {
    TSourceFrame source{Bitmap.Width(), Bitmap.Height(), colortest::Indices8(Bitmap), {}};
    for (const platform::TPaletteEntry& e : colortest::PaletteEntries(Bitmap.GetPalette()))
        source.Colors.push_back({e.peRed, e.peGreen, e.peBlue});
    return source;
}

// Appends Bitmap as Generate does: the loop block (forever) on the first
// frame, then on every frame a delay of 30 and index 255 transparent.
void AppendAsGenerateDoes(TGIFImage& Document, platform::TBitmap& Bitmap) {
    gif::AppendAnimationFrame(Document, &Bitmap, {});
}

// Reads the stream front to back. A read past the end comes back short, so
// the comparison that follows it fails.
class TStreamWalker {
public:
    explicit TStreamWalker(const Bytes& Data) : FData(Data) {}

    std::size_t Position() const { return FPosition; }
    bool AtEnd() const { return FPosition == FData.size(); }

    Bytes Take(std::size_t Count) {
        const std::size_t n = std::min(Count, FData.size() - FPosition);
        const auto from = FData.begin() + static_cast<std::ptrdiff_t>(FPosition);
        FPosition += n;
        return {from, from + static_cast<std::ptrdiff_t>(n)};
    }

    // The LZW code size, then sub-blocks up to the empty one; false when the
    // data ends first.
    bool SkipImageData() {
        if (Take(1).size() != 1)
            return false;
        for (;;) {
            const Bytes size = Take(1);
            if (size.empty())
                return false;
            if (size[0] == 0)
                return true;
            if (Take(size[0]).size() != size[0])
                return false;
        }
    }

private:
    const Bytes& FData;
    std::size_t FPosition = 0;
};

// The logical screen of Width x Height without a global table; ScreenPacked
// is compared when given, else only its global table flag (which must be clear).
struct TExpectedScreen {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::optional<std::uint8_t> ScreenPacked;
};

// Per frame: its extension blocks and its image descriptor, whose packed
// field announces the local table that follows.
std::vector<Bytes> GenerateFrameBlocks(std::size_t FrameCount, std::int32_t Width, std::int32_t Height,
                                       std::uint8_t TransparentIndex, std::uint8_t DescriptorPacked) {
    const Bytes loop = Concat({
        {0x21, 0xFF, 0x0B},  // extension introducer, application extension label, block size 11
        Text("NETSCAPE2.0"),
        {0x03, 0x01,  // sub-block of 3 bytes: sub-block id 1
         0x00, 0x00,  // loop count 0: forever
         0x00},       // block terminator
    });
    const Bytes control = Concat({
        {0x21, 0xF9, 0x04},  // extension introducer, graphic control label, block size 4
        {0x01},              // packed: no disposal, no user input, transparent colour flag
        {0x1E, 0x00},        // delay 30 hundredths
        {TransparentIndex},  // transparent colour index
        {0x00},              // block terminator
    });
    const Bytes descriptor = Concat({
        {0x2C,         // image separator
         0x00, 0x00,   // left 0
         0x00, 0x00},  // top 0
        LE16(Width),
        LE16(Height),
        {DescriptorPacked},
    });
    std::vector<Bytes> frames(FrameCount, Concat({control, descriptor}));
    if (FrameCount > 0)
        frames[0] = Concat({loop, control, descriptor});
    return frames;
}

// Walks Data: the signature and screen, then for every frame the blocks up
// to its image descriptor as Frames gives them, the local table announced
// there and the image data; then the trailer and nothing after it.
void ExpectStreamLayout(const Bytes& Data, const TExpectedScreen& Screen, const std::vector<Bytes>& Frames) {
    TStreamWalker walker(Data);
    ASSERT_EQ(walker.Take(10), Concat({Text("GIF89a"), LE16(Screen.Width), LE16(Screen.Height)}));
    const Bytes rest = walker.Take(3);
    ASSERT_EQ(rest.size(), 3u);
    if (Screen.ScreenPacked) {
        EXPECT_EQ(rest[0], *Screen.ScreenPacked);
    }
    ASSERT_EQ(rest[0] & 0x80, 0) << "a global colour table is announced";
    EXPECT_EQ(rest[1], 0x00) << "background colour index";
    EXPECT_EQ(rest[2], 0x00) << "pixel aspect ratio";
    for (std::size_t i = 0; i < Frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i) + " at byte " + std::to_string(walker.Position()));
        ASSERT_EQ(walker.Take(Frames[i].size()), Frames[i]);
        const std::uint8_t packed = Frames[i].back();
        const std::size_t table = (packed & 0x80) != 0 ? 3u * (2u << (packed & 0x07)) : 0u;
        ASSERT_EQ(walker.Take(table).size(), table) << "local colour table cut short";
        ASSERT_TRUE(walker.SkipImageData()) << "image data cut short";
    }
    EXPECT_EQ(walker.Take(1), Bytes{0x3B}) << "trailer at byte " << walker.Position();
    EXPECT_TRUE(walker.AtEnd()) << Data.size() - walker.Position() << " bytes after the trailer";
}

// giflib reads one frame per source, each with the source's indices and
// exactly its palette as the frame's own colour map.
void ExpectGiflibReadsTheSources(const Bytes& Data, const std::vector<TSourceFrame>& Sources) {
    const corpus::TGiflibDocument read = corpus::GiflibRead(Data);
    ASSERT_TRUE(read.Ok) << "giflib error " << read.Error;
    ASSERT_EQ(read.Frames.size(), Sources.size());
    for (std::size_t i = 0; i < Sources.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const corpus::TGiflibFrame& frame = read.Frames[i];
        const TSourceFrame& source = Sources[i];
        EXPECT_EQ(frame.Width, source.Width);
        EXPECT_EQ(frame.Height, source.Height);
        ASSERT_EQ(frame.Pixels.size(), source.Indices.size());
        EXPECT_EQ(corpus::FirstDifferentByte(frame.Pixels.data(), source.Indices.data(), source.Indices.size()), "");
        EXPECT_TRUE(frame.Colors == source.Colors)
            << "colour map of " << frame.Colors.size() << " entries, palette of " << source.Colors.size();
    }
}

TEST(Generate, SampleFramesBecomeALoopingAnimationThatGiflibDecodes) {
    if (!std::filesystem::is_directory(kSampleFrames))
        GTEST_SKIP() << "the sample frames are not in " << kSampleFrames
                     << ": build the sample-frames target, which renders them there";
    TGIFImage document;
    WarningLog warnings;
    warnings.Attach(document);
    std::vector<TSourceFrame> sources;
    for (int i = 0; i < kSampleFrameCount; ++i) {
        const std::string path = kSampleFrames + "/" + platform::Format("%.6d", i) + ".bmp";
        platform::TBitmap bitmap;
        bitmap.LoadFromFile(path);
        ASSERT_EQ(bitmap.PixelFormat(), platform::pf8bit) << path;
        sources.push_back(SourceFrame(bitmap));
        AppendAsGenerateDoes(document, bitmap);
    }
    EXPECT_EQ(warnings.Messages(), std::vector<std::string>{});
    platform::TMemoryStream stream;
    document.SaveToStream(stream);
    const Bytes data = gif_test::BytesOf(stream);

    const std::int32_t width = sources[0].Width;
    const std::int32_t height = sources[0].Height;
    // Screen packed 0x77: no global table, colour resolution 8 bits, unsorted, size field 7.
    ExpectStreamLayout(data, {width, height, 0x77},
                       GenerateFrameBlocks(sources.size(), width, height,
                                           0xFF,    // transparent index as set
                                           0x87));  // local table of 256, not interlaced, unsorted
    ExpectGiflibReadsTheSources(data, sources);
}

// Index 255 lies outside a palette of 16: the extension keeps 0 instead and
// the document says so once for each frame.
TEST(Generate, ShortPalettesMakeIndexZeroTransparentWithAWarning) {
    tools::FrameSettings settings;
    settings.Width = 40;
    settings.Height = 30;
    settings.FrameCount = 4;
    settings.Colors = 16;
    TGIFImage document;
    WarningLog warnings;
    warnings.Attach(document);
    std::vector<TSourceFrame> sources;
    for (int i = 0; i < settings.FrameCount; ++i) {
        const auto bitmap = tools::RenderFrame(settings, i);
        ASSERT_EQ(bitmap->PixelFormat(), platform::pf8bit);
        sources.push_back(SourceFrame(*bitmap));
        ASSERT_EQ(sources.back().Colors.size(), 16u);
        AppendAsGenerateDoes(document, *bitmap);
    }
    EXPECT_EQ(warnings.Messages(), std::vector<std::string>(4, "Invalid color index"));
    platform::TMemoryStream stream;
    document.SaveToStream(stream);
    const Bytes data = gif_test::BytesOf(stream);

    ExpectStreamLayout(data, {settings.Width, settings.Height, std::nullopt},
                       GenerateFrameBlocks(sources.size(), settings.Width, settings.Height,
                                           0x00,    // transparent index: 0 in place of 255
                                           0x83));  // local table of 16, not interlaced, unsorted
    ExpectGiflibReadsTheSources(data, sources);
}

}  // namespace
