/*
 * Paints single frames and a masked bitmap onto small canvases and compares the result, pixel by
 * pixel, with a picture worked out in the test. For frames, OneFrameDocument turns a list of
 * colour indices into a document, PaintTo draws its frame into a rectangle, tiled or transparent
 * as asked, and Pixels24 reads the canvas back row by row. The masked blit is called directly,
 * once for each system family, because the global Win32Platform decides which way it paints.
 * PlatformFamily changes that global for a scope and puts it back.
 */
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "color/ColorTestSupport.h"
#include "gifkit/gif/render/MaskedBlt.h"
#include "render/RenderSupport.h"

namespace {

using namespace gif;
using colortest::Pixels24;
using render_test::OneFrameDocument;

class FramePainting : public render_test::NoLeakedObjects {};

constexpr colortest::Rgb kRed{255, 0, 0};
constexpr colortest::Rgb kBlue{0, 0, 255};

// A 24-bit canvas of Width x Height filled with Fill.
std::unique_ptr<TBitmap> Canvas24(std::int32_t Width, std::int32_t Height, colortest::Rgb Fill) {
    // Only the width is passed on; the height follows from the number of pixels, so 9 x 7 needs a
    // list of 63.
    return colortest::MakeBitmap24(Width, std::vector<colortest::Rgb>(static_cast<std::size_t>(Width * Height), Fill));
}

// Sets the system family for a scope.
class PlatformFamily {
public:
    // The old value is taken and the new one set in one step; the destructor restores it even when
    // a failed assertion leaves the scope early.
    explicit PlatformFamily(std::uint32_t Family) : FSaved(std::exchange(platform::Win32Platform, Family)) {}
    ~PlatformFamily() { platform::Win32Platform = FSaved; }

private:
    std::uint32_t FSaved;
};

// The frame is 30 x 40 at (10,20) on a 100 x 100 screen. Mapping the screen onto 200 x 50 doubles
// x and halves y, so 10 to 40 becomes 20 to 80, and 20 to 60 becomes 10 to 30.
TEST(TGIFSubImage, ScaleToRectMapsTheLogicalScreenOntoTheRectangle) {
    OneFrameDocument doc(30, std::vector<std::uint8_t>(30 * 40, 0), {{0, 0, 0}}, -1, 10, 20);
    doc.Document.SetWidth(100);
    doc.Document.SetHeight(100);
    const TRect r = doc.Frame->ScaleToRect(TRect{0, 0, 200, 50});
    EXPECT_EQ((std::vector<int>{r.Left, r.Top, r.Right, r.Bottom}), (std::vector<int>{20, 10, 80, 30}));
}

TEST_F(FramePainting, TilesRepeatAtTheScreenSizeFromTheFramesPosition) {
    OneFrameDocument doc(10, std::vector<std::uint8_t>(100, 0), {{255, 0, 0}}, -1, 5, 5);
    doc.Document.SetWidth(40);
    doc.Document.SetHeight(30);
    auto canvas = Canvas24(100, 50, {255, 255, 255});
    doc.Frame->PaintTo(canvas->Canvas(), TRect{0, 0, 100, 50}, true, false);

    // The step is the 40 x 30 screen, not the 10 x 10 frame, and the first tile sits at the
    // frame's own position: x is 5, 45, 85 and y is 5, 35. The next row would start at 65, below
    // the canvas.
    const std::pair<int, int> tiles[] = {{5, 5}, {5, 35}, {45, 5}, {45, 35}, {85, 5}, {85, 35}};
    std::set<std::pair<int, int>> red;
    for (const auto& [left, top] : tiles)
        for (int y = top; y < top + 10 && y < 50; ++y)
            for (int x = left; x < left + 10 && x < 100; ++x)
                red.insert({x, y});
    const auto pixels = Pixels24(*canvas);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(pixels[static_cast<std::size_t>(y * 100 + x)] == kRed, red.count({x, y}) == 1)
                << "pixel " << x << ", " << y;
}

TEST_F(FramePainting, MaskedPaintingShowsTheCanvasExactlyUnderTheMask) {
    // Index 1 is transparent.
    const std::vector<std::uint8_t> indices{0, 1, 1, 0, 1, 0, 0, 1};
    struct Case {
        const char* Name;
        TRect Rect;
        bool Tile;
        bool Transparent;
        std::int32_t Scale;
    };
    const Case cases[] = {
        {"same size", {0, 0, 4, 2}, false, true, 1},
        {"stretched", {0, 0, 8, 4}, false, true, 2},
        {"tiled", {0, 0, 4, 2}, true, true, 1},
        {"opaque", {0, 0, 4, 2}, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Index 1 is green in the palette, so a transparent pixel painted by mistake shows green,
        // while one left alone keeps the blue canvas.
        OneFrameDocument doc(4, indices, {{255, 0, 0}, {0, 255, 0}}, 1);
        auto canvas = Canvas24(8, 4, kBlue);
        doc.Frame->PaintTo(canvas->Canvas(), c.Rect, c.Tile, c.Transparent);
        const auto pixels = Pixels24(*canvas);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) {
                // Goes back from the canvas to the frame pixel. In the stretched case (3,1)
                // divided by 2 is (1,0), whose index is 1, so blue is expected. Beyond 4 x 2 the
                // canvas must be untouched.
                const int fx = x / c.Scale, fy = y / c.Scale;
                colortest::Rgb expected = kBlue;
                if (fx < 4 && fy < 2) {
                    const bool transparent = indices[static_cast<std::size_t>(fy * 4 + fx)] == 1;
                    expected = transparent ? (c.Transparent ? kBlue : colortest::Rgb{0, 255, 0}) : kRed;
                }
                EXPECT_EQ(pixels[static_cast<std::size_t>(y * 8 + x)], expected) << "pixel " << x << ", " << y;
            }
    }
}

// Both ways of the masked blit paint the same pixels, on device and on
// device-independent destinations, and neither leaves its colours changed
// in the destination's context.
TEST_F(FramePainting, BothMaskedBlitPathsPaintTheSamePixels) {
    std::vector<colortest::Rgb> sourcePixels;
    for (int i = 0; i < 7 * 5; ++i)
        sourcePixels.push_back({static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i), 99});
    auto source = colortest::MakeBitmap24(7, sourcePixels);
    // Reducing to 8 bits may change colours, so the expected values below are read from the source
    // canvas and not from sourcePixels.
    source->SetPixelFormat(pf8bit);
    // Rows padded to 16 bits; a 1 bit keeps the destination.
    const std::uint8_t maskBits[] = {0xA0, 0, 0x54, 0, 0xFE, 0, 0x00, 0, 0x82, 0};
    const TBitmapHolder mask(CreateBitmap(7, 5, 1, 1, maskBits));

    for (const TPixelFormat format : {pf24bit, pfDevice}) {
        std::vector<std::vector<int>> painted[2];
        for (const std::uint32_t family : {platform::VER_PLATFORM_WIN32_NT, platform::VER_PLATFORM_WIN32_WINDOWS}) {
            SCOPED_TRACE(testing::Message() << "format " << int{format} << " family " << family);
            const PlatformFamily use(family);
            auto destination = Canvas24(9, 7, {10, 20, 30});
            destination->SetPixelFormat(format);
            const HDC dst = destination->Canvas().Handle();
            // Blits between monochrome and colour bitmaps use the context's text and background
            // colours. These two odd values make it visible if the blit changes them and does not
            // put them back.
            SetTextColor(dst, 0x123456);
            SetBkColor(dst, 0x654321);
            {
                // The guard is destroyed before the context it refers to, so the mask is
                // deselected first and is free to be selected again in the next round.
                const TDCHolder maskDC(CreateCompatibleDC(nullptr));
                const TSelectionGuard selection(maskDC.Get(), mask.Get());
                EXPECT_TRUE(
                    MaskedStretchBlt(dst, 1, 2, 7, 5, source->Canvas().Handle(), 0, 0, 7, 5, maskDC.Get(), 0, 0));
            }
            EXPECT_EQ(GetTextColor(dst), 0x123456u);
            EXPECT_EQ(GetBkColor(dst), 0x654321u);
            // Under a set bit and outside the rectangle the destination stays;
            // elsewhere it shows the source's colour.
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 9; ++x) {
                    const int sx = x - 1, sy = y - 2;
                    const bool inside = sx >= 0 && sx < 7 && sy >= 0 && sy < 5;
                    // Each mask row takes two bytes, of which the first holds the 7 pixels,
                    // leftmost in the top bit: for sx 2 the test is against 0x20.
                    const bool kept = !inside || (maskBits[2 * sy] & (0x80 >> sx)) != 0;
                    EXPECT_EQ(destination->Canvas().Pixels(x, y),
                              kept ? platform::RGB(10, 20, 30) : source->Canvas().Pixels(sx, sy))
                        << "pixel " << x << ", " << y;
                }
            // Slot 0 holds the result for the NT family and slot 1 the other, for the raw
            // comparison after both have run.
            painted[family == platform::VER_PLATFORM_WIN32_NT ? 0 : 1] = render_test::RawPixels(destination->Handle());
        }
        EXPECT_EQ(painted[0], painted[1]);
    }
}

}  // namespace
