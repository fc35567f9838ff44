/*
 * Starves GDI-heavy code of objects, one object less short each time, and checks that a shortfall
 * ends in an expected exception with nothing left allocated. FailuresUntilSuccess builds a fresh
 * document and canvas for each attempt, caps the quota, runs the caller's action and compares
 * object counts afterwards. The two tests supply the actions: painting a masked frame, and
 * assigning other graphics to a frame. Because an action is run again after each failure, it has
 * to set up everything it needs itself.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "color/ColorTestSupport.h"
#include "render/RenderSupport.h"

namespace {

using namespace gif;
using render_test::OneFrameDocument;

// Runs Action with the GDI object quota at the present count plus 0, 1, 2,
// ... until it succeeds: every shortfall must fail with the platform's
// out-of-resources error (or, where a graphic falls back to being copied
// after it could not be drawn, with the copy's conversion error), and
// whatever happened, once the objects of the attempt are gone no object is
// left behind. Answers how many attempts failed.
int FailuresUntilSuccess(const std::function<void(platform::TBitmap& Canvas, OneFrameDocument& Doc)>& Action) {
    int failures = 0;
    for (int extra = 0; extra < 64; ++extra) {
        // Taken before the document and canvas exist, so the later comparison covers their objects
        // as well as those made by Action.
        const std::int32_t before = platform::GdiObjectCount();
        bool succeeded = false;
        {
            // A transparent frame, 4 x 3, over a blue canvas.
            OneFrameDocument doc(4, {0, 1, 1, 0, 1, 0, 0, 1, 2, 2, 1, 1}, {{255, 0, 0}, {0, 255, 0}, {9, 9, 9}}, 1);
            auto canvas = colortest::MakeBitmap24(8, std::vector<colortest::Rgb>(48, {0, 0, 255}));
            // Asked for before the quota is set, so the objects behind the handle are part of the
            // present count and do not use up the allowance.
            canvas->Canvas().Handle();
            // Declared last and so destroyed first: the cap is gone before the canvas and the
            // document are torn down.
            const render_test::GdiQuota quota(extra);
            try {
                Action(*canvas, doc);
                // An ASSERT that fails inside Action merely returns from it, so such an attempt
                // also ends the loop here, with the failure already recorded.
                succeeded = true;
            } catch (const platform::EOutOfResources&) {
                ++failures;
            } catch (const platform::EConvertError&) {
                ++failures;
            }
        }
        EXPECT_EQ(platform::GdiObjectCount(), before) << "with " << extra << " objects to spare";
        // Failures and extra rise together, so the answer is also the allowance that sufficed:
        // failing with 0, 1 and 2 and succeeding with 3 gives 3.
        if (succeeded)
            return failures;
    }
    ADD_FAILURE() << "never succeeded";
    return failures;
}

TEST(ResourceShortage, RenderingAndMaskedPaintingFailCleanly) {
    struct Case {
        const char* Name;
        std::uint32_t Family;
        platform::TRect Rect;
        bool Dithered;
    };
    const Case cases[] = {
        {"masked blit, same size", platform::VER_PLATFORM_WIN32_NT, {0, 0, 4, 3}, false},
        {"masked blit, stretched", platform::VER_PLATFORM_WIN32_NT, {0, 0, 8, 6}, false},
        {"masked blit, general path", platform::VER_PLATFORM_WIN32_WINDOWS, {0, 0, 4, 3}, false},
        {"dithered rendering", platform::VER_PLATFORM_WIN32_NT, {0, 0, 4, 3}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The platform family is a global that steers which painting path is taken; the first and
        // third cases differ in nothing else.
        const std::uint32_t saved = std::exchange(platform::Win32Platform, c.Family);
        const int failures = FailuresUntilSuccess([&](platform::TBitmap& Canvas, OneFrameDocument& Doc) {
            if (c.Dithered) {
                TGIFDrawFlags flags = Doc.Document.DrawFlags();
                flags.Include(dfWebPalette);
                flags.Exclude(dfWebPaletteIfPaletted);
                Doc.Document.SetDrawFlags(flags);
            }
            Doc.Frame->PaintTo(Canvas.Canvas(), c.Rect, false, true);
            // Reached only when painting did not throw; a frame without a mask would mean the
            // masked paths were not exercised.
            ASSERT_NE(Doc.Frame->FrameMask(), nullptr);
        });
        platform::Win32Platform = saved;
        EXPECT_GT(failures, 0) << "the quota never bit";
    }
}

TEST(ResourceShortage, ImportingGraphicsFailsCleanly) {
    enum Kind { Icon, Metafile, TrueColor, TransparentBitmap };
    for (const Kind kind : {Icon, Metafile, TrueColor, TransparentBitmap}) {
        SCOPED_TRACE(kind);
        const int failures = FailuresUntilSuccess([&](platform::TBitmap&, OneFrameDocument& Doc) {
            // The sources live outside the switch because Assign uses one of them after it. They
            // are created under the quota too, so running short while building them also counts as
            // a failure.
            platform::TMetafile metafile;
            platform::TIcon icon;
            std::unique_ptr<platform::TBitmap> bitmap;
            TGraphic* source = nullptr;
            switch (kind) {
            case Icon: {
                auto color = colortest::MakeBitmap24(2, std::vector<colortest::Rgb>(4, {0, 200, 0}));
                // Each mask row takes two bytes, leftmost pixel in the high bit: 0x80 marks (0, 0)
                // and 0x40 marks (1, 1) as transparent.
                const std::uint8_t maskBits[] = {0x80, 0, 0x40, 0};
                const TBitmapHolder mask(CreateBitmap(2, 2, 1, 1, maskBits));
                platform::ICONINFO info;
                info.hbmColor = color->Handle();
                info.hbmMask = mask.Get();
                // Both bitmaps are released at the end of this case, before Assign reads the icon,
                // so the icon must not depend on them.
                icon.SetHandle(RequireGDIResult(platform::CreateIconIndirect(info)));
                source = &icon;
                break;
            }
            case Metafile:
                metafile.SetWidth(3);
                metafile.SetHeight(2);
                // Fills only column 1 of 3. The unpainted columns are what should make the
                // imported frame transparent.
                metafile.AddFillRect(TRect{1, 0, 2, 2}, platform::RGB(200, 0, 0));
                source = &metafile;
                break;
            case TrueColor:
            case TransparentBitmap:
                bitmap = colortest::MakeBitmap24(
                    3, {{1, 2, 3}, {200, 100, 0}, {1, 2, 3}, {0, 0, 0}, {9, 9, 9}, {200, 100, 0}});
                Doc.Document.SetReductionMethod(rdQuantizeWindows);
                Doc.Document.SetDitherKind(dkFloydSteinberg);
                if (kind == TransparentBitmap) {
                    bitmap->SetPixelFormat(pf8bit);
                    bitmap->SetTransparent(true);
                }
                source = bitmap.get();
                break;
            }
            Doc.Frame->Assign(source);
            ASSERT_EQ(Doc.Frame->IsTransparent(), kind != TrueColor);
        });
        EXPECT_GT(failures, 0) << "the quota never bit";
    }
}

}  // namespace
