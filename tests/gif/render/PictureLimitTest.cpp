// Pictures of a frame's, the logical screen's or a painter's size are made
// only within the document's pixel limit: a small frame on a huge screen
// is refused before the screen-sized bitmap exists.

#include <gtest/gtest.h>

#include <functional>

#include "RenderSupport.h"
#include "gifkit/gif/render/GIFPainter.h"
#include "support/ErrorOf.h"

namespace {

using render_test::OneFrameDocument;

constexpr std::uint16_t kAnimate = 0x0004;
constexpr std::uint16_t kResetEachPass = 0x0080;

std::string GIFErrorOf(const std::function<void()>& Action) { return test_support::ErrorOf<gif::GIFException>(Action); }

// One 1 x 1 frame on a 100 x 100 screen, with a limit one pixel short of
// the screen.
struct SmallFrameLargeScreen : OneFrameDocument {
    SmallFrameLargeScreen() : OneFrameDocument(1, {0}, {{255, 0, 0}}) {
        Document.ExtendScreen(100, 100);
        Document.SetMaxPixels(9999);
    }
};

TEST(PictureLimits, TheCachedPictureOfTheScreenIsRefused) {
    SmallFrameLargeScreen doc;
    EXPECT_EQ(GIFErrorOf([&] { doc.Document.CachedBitmap(); }),
              "Image of 100 x 100 pixels (10000) exceeds the pixel limit of 9999");
    EXPECT_FALSE(doc.Document.HasCachedBitmap());
    doc.Document.SetMaxPixels(10000);
    ASSERT_NE(doc.Document.CachedBitmap(), nullptr);
    EXPECT_EQ(doc.Document.CachedBitmap()->Width(), 100);
}

TEST(PictureLimits, APainterRefusesToComposeBeyondTheLimit) {
    SmallFrameLargeScreen doc;
    platform::TBitmap target;
    target.SetWidth(100);
    target.SetHeight(100);
    // Restoring to background makes the painter's backup and compose bitmaps.
    EXPECT_EQ(GIFErrorOf([&] {
                  doc.Document.StartPainter(nullptr, target.Canvas(), gif::TGIFDrawFlags(kAnimate | kResetEachPass),
                                            platform::TRect{0, 0, 100, 100});
              }),
              "Image of 100 x 100 pixels (10000) exceeds the pixel limit of 9999");
    EXPECT_EQ(gif::TThreadList<gif::TGIFPainter*>::Locked(doc.Document.ActivePainters())->Count(), 0);
    doc.Document.StartPainter(nullptr, target.Canvas(), gif::TGIFDrawFlags(kAnimate | kResetEachPass),
                              platform::TRect{0, 0, 99, 100});
}

TEST(PictureLimits, AFrameRendersOnlyWithinTheLimit) {
    OneFrameDocument doc(40, std::vector<std::uint8_t>(1200, 0), {{0, 0, 255}});
    doc.Document.SetMaxPixels(1199);
    EXPECT_EQ(GIFErrorOf([&] { doc.Frame->FrameBitmap(); }),
              "Image of 40 x 30 pixels (1200) exceeds the pixel limit of 1199");
    EXPECT_FALSE(doc.Frame->HasFrameBitmap());
}

}  // namespace
