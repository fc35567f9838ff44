// The document's lossy LZW setting: exact by default, and when set, every
// save path codes each frame within the budget of its own colours (its local
// table, else the global one), keeping its transparent index.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "DocumentTestSupport.h"
#include "gifkit/gif/GIFExtensions.h"
#include "gifkit/gif/GIFImage.h"
#include "gifkit/gif/GIFSubImage.h"
#include "gifkit/gif/FrameCompositor.h"
#include "gifkit/gif/base/WorkCount.h"
#include "gifkit/platform/Bitmap.h"

namespace {

using gif::TGIFImage;
using gif_test::Bytes;

TEST(TGIFImageLossiness, DefaultsToExactAndStaysInRange) {
    TGIFImage document;
    EXPECT_EQ(document.Lossiness(), 0);
    for (const auto& [set, got] : std::vector<std::pair<std::int32_t, std::int32_t>>{
             {30, 30}, {-4, 0}, {255, 255}, {256, 255}, {100000, 255}, {0, 0}}) {
        document.SetLossiness(set);
        EXPECT_EQ(document.Lossiness(), got) << "set " << set;
    }
}

platform::TColor Rgb(std::int32_t R, std::int32_t G, std::int32_t B) {
    return static_cast<platform::TColor>(B << 16 | G << 8 | R);
}

// Frames on smooth tables with noise: a gradient global table, local tables
// running the other way (so that coding against the wrong table shows), one
// frame interlaced and one with a transparent index in use over a restored
// background.
void FillDocument(TGIFImage& Document) {
    for (std::int32_t i = 0; i < 256; ++i)
        Document.GlobalColorTable().AppendColor(Rgb(i, (i * 3) % 256, 255 - i));
    std::mt19937 random(5);
    for (std::int32_t f = 0; f < 5; ++f) {
        gif::TGIFSubImage& frame = gif_test::AddFrame(Document);
        frame.SetFrameBounds(0, 0, 120, 80);
        frame.AllocatePixels();
        const bool local = f % 2 == 1;
        if (local)
            for (std::int32_t i = 0; i < 200; ++i)
                frame.LocalColorTable().AppendColor(Rgb(255 - i, i / 2, (i * 5) % 256));
        const std::int32_t colors = local ? 200 : 256;
        frame.SetInterlaced(f == 2);
        for (std::int32_t p = 0; p < frame.PixelDataSize(); ++p) {
            const std::int32_t x = p % 120;
            const std::int32_t y = p / 120;
            const std::int32_t value = (x + y) * colors / 200 + static_cast<std::int32_t>(random() % 5);
            frame.PixelData()[p] = static_cast<std::uint8_t>(std::min(value, colors - 1));
        }
        // Frame 2 restores the background, so nothing is known beneath
        // frame 3: its transparent index must stay exact.
        if (f == 2) {
            frame.FrameExtensions().Append(std::make_unique<gif::TGIFGraphicControlExtension>(&frame));
            frame.ControlExtension()->SetDisposalMethod(gif::fdRestoreBackground);
        }
        if (f == 3) {
            frame.FrameExtensions().Append(std::make_unique<gif::TGIFGraphicControlExtension>(&frame));
            frame.ControlExtension()->SetTransparentColorFlag(true);
            frame.ControlExtension()->SetTransparentColorIndex(7);
            frame.SetIsTransparent(true);
            for (std::int32_t p = 0; p < frame.PixelDataSize(); p += 3)
                frame.PixelData()[p] = 7;
        }
    }
}

Bytes Saved(TGIFImage& Document) {
    platform::TMemoryStream stream;
    Document.SaveToStream(stream);
    return gif_test::BytesOf(stream);
}

std::int64_t Weighted(const gif::TGIFColorTriple& A, const gif::TGIFColorTriple& B) {
    const std::int64_t r = A.Red - B.Red;
    const std::int64_t g = A.Green - B.Green;
    const std::int64_t b = A.Blue - B.Blue;
    return 2 * r * r + 4 * g * g + 3 * b * b;
}

TEST(TGIFImageLossiness, SavedFramesStayWithinTheBudgetOfTheirOwnColors) {
    TGIFImage document;
    FillDocument(document);
    const Bytes exact = Saved(document);
    for (const std::int32_t lossiness : {12, 45}) {
        SCOPED_TRACE("lossy " + std::to_string(lossiness));
        document.SetLossiness(lossiness);
        const Bytes lossy = Saved(document);
        EXPECT_LT(lossy.size(), exact.size());
        TGIFImage loaded;
        platform::TReadOnlyMemoryStream stream(lossy.data(), static_cast<std::int64_t>(lossy.size()));
        loaded.LoadFromStream(stream);
        ASSERT_EQ(loaded.Frames().ItemCount(), document.Frames().ItemCount());
        std::int64_t changed = 0;
        for (std::int32_t f = 0; f < document.Frames().ItemCount(); ++f) {
            SCOPED_TRACE("frame " + std::to_string(f));
            const gif::TGIFSubImage& source = *document.Frames().FrameAt(f);
            const gif::TGIFSubImage& read = *loaded.Frames().FrameAt(f);
            ASSERT_EQ(read.PixelDataSize(), source.PixelDataSize());
            const gif::TGIFColorMap& table = source.EffectiveColorTable();
            for (std::int32_t p = 0; p < source.PixelDataSize(); ++p) {
                const std::uint8_t want = source.PixelData()[p];
                const std::uint8_t got = read.PixelData()[p];
                if (f == 3 && (want == 7 || got == 7)) {
                    ASSERT_EQ(got, want) << "pixel " << p;
                }
                ASSERT_LE(Weighted(table.Entry(want), table.Entry(got)), 9LL * lossiness * lossiness) << "pixel " << p;
                changed += want != got;
            }
        }
        EXPECT_GT(changed, 0);
    }
    document.SetLossiness(0);
    EXPECT_TRUE(Saved(document) == exact);
}

// Every picture a viewer shows, on the background colour, as 24-bit rows.
std::vector<Bytes> Pictures(TGIFImage& Document) {
    std::vector<Bytes> pictures;
    gif::TFrameCompositor compositor(Document, gif::TPixelOrder::BGRA);
    compositor.SetBackground(gif::TFrameCompositor::DocumentBackground(Document));
    for (std::int32_t i = 0; i < compositor.PassLength(); ++i) {
        const std::vector<std::uint8_t>& pixels = compositor.Compose(i).Pixels;
        Bytes picture;
        for (std::size_t p = 0; p < pixels.size(); p += gif::kBytesPerPixel)
            picture.insert(picture.end(), pixels.begin() + static_cast<std::ptrdiff_t>(p),
                           pixels.begin() + static_cast<std::ptrdiff_t>(p + 3));
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

// Frames over one another with every disposal, transparent pixels scattered
// among near colours: the coder may trade the transparent index for what
// shows through and back, yet every picture shown stays within budget of
// the exact file's, and the file gets smaller than trading nothing would.
TEST(TGIFImageLossiness, PicturesWithTransparencyStayWithinTheBudget) {
    TGIFImage document;
    document.ScreenHeader().SetLogicalScreenWidth(90);
    document.ScreenHeader().SetLogicalScreenHeight(60);
    for (std::int32_t i = 0; i < 256; ++i)
        document.GlobalColorTable().AppendColor(Rgb(i, 255 - i, (i * 7) % 256));
    const gif::TFrameDisposal disposals[] = {
        gif::fdKeep, gif::fdRestoreBackground, gif::fdKeep, gif::fdRestorePrevious, gif::fdUnspecified, gif::fdKeep};
    std::mt19937 random(9);
    for (std::int32_t f = 0; f < 6; ++f) {
        gif::TGIFSubImage& frame = gif_test::AddFrame(document);
        const std::uint16_t left = f == 1 ? 10 : 0;
        frame.SetFrameBounds(left, f == 3 ? 5 : 0, static_cast<std::uint16_t>(90 - left), 55);
        frame.AllocatePixels();
        frame.FrameExtensions().Append(std::make_unique<gif::TGIFGraphicControlExtension>(&frame));
        frame.ControlExtension()->SetDisposalMethod(disposals[f]);
        if (f > 0) {
            frame.ControlExtension()->SetTransparentColorFlag(true);
            frame.ControlExtension()->SetTransparentColorIndex(0);
        }
        for (std::int32_t p = 0; p < frame.PixelDataSize(); ++p) {
            const std::int32_t x = p % frame.ImageWidth();
            const std::int32_t value = 1 + (x * 2 + f * 9 + static_cast<std::int32_t>(random() % 4)) % 255;
            frame.PixelData()[p] = f > 0 && random() % 3 != 0 ? 0 : static_cast<std::uint8_t>(value);
        }
    }
    const std::vector<Bytes> exact = Pictures(document);
    ASSERT_EQ(exact.size(), 6u);
    const Bytes exactFile = Saved(document);
    const std::int32_t lossiness = 20;
    document.SetLossiness(lossiness);
    const Bytes lossyFile = Saved(document);
    EXPECT_LT(lossyFile.size(), exactFile.size());
    TGIFImage loaded;
    platform::TReadOnlyMemoryStream stream(lossyFile.data(), static_cast<std::int64_t>(lossyFile.size()));
    loaded.LoadFromStream(stream);
    const std::vector<Bytes> lossy = Pictures(loaded);
    ASSERT_EQ(lossy.size(), exact.size());
    std::int64_t traded = 0;
    for (std::size_t f = 0; f < exact.size(); ++f) {
        SCOPED_TRACE("picture " + std::to_string(f));
        ASSERT_EQ(lossy[f].size(), exact[f].size());
        for (std::size_t p = 0; p + 2 < exact[f].size(); p += 3) {
            // Rows hold blue, green, red.
            const gif::TGIFColorTriple a{exact[f][p + 2], exact[f][p + 1], exact[f][p]};
            const gif::TGIFColorTriple b{lossy[f][p + 2], lossy[f][p + 1], lossy[f][p]};
            ASSERT_LE(Weighted(a, b), 9LL * lossiness * lossiness) << "pixel " << p / 3;
        }
    }
    for (std::int32_t f = 1; f < 6; ++f) {
        const gif::TGIFSubImage& source = *document.Frames().FrameAt(f);
        const gif::TGIFSubImage& read = *loaded.Frames().FrameAt(f);
        for (std::int32_t p = 0; p < source.PixelDataSize(); ++p)
            traded += (source.PixelData()[p] == 0) != (read.PixelData()[p] == 0);
    }
    EXPECT_GT(traded, 0);
}

// The lossy coder's table of colour errors is worked out again when a frame
// brings other colours; that must cost what the frame's table holds, not
// all 256 x 256 pairs: frames of 1 x 1, each with a local table of two
// colours in turn, take a few table steps each.
TEST(TGIFImageLossiness, FramesOfSmallTablesCostTableWorkByTheirColours) {
    constexpr std::int32_t kFrames = 200;
    constexpr std::uint64_t kStepsPerFrame = 64;
    const gif_test::TThreadCount oneThread(1);
    gif::TGIFImage document;
    document.SetLossiness(40);
    for (std::int32_t i = 0; i < kFrames; ++i) {
        gif::TGIFSubImage& frame = gif_test::AddFrame(document);
        frame.SetFrameBounds(0, 0, 1, 1);
        frame.AllocatePixels();
        frame.LocalColorTable().AppendColor(i % 2 == 0 ? 0x0000FF : 0xFF0000);
        frame.LocalColorTable().AppendColor(i % 2 == 0 ? 0xFF0000 : 0x0000FF);
        frame.PixelData()[0] = 0;
    }
    platform::TMemoryStream stream;
    // The first frames may make the tables a thread keeps.
    document.SaveToStream(stream);
    const std::uint64_t before = gif::TableWorkSteps();
    document.SaveToStream(stream);
    EXPECT_LE(gif::TableWorkSteps() - before, kFrames * kStepsPerFrame);
}

}  // namespace
