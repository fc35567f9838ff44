/*
 * Checks how an image control paints its picture, follows the picture's size and shows drawing
 * made directly on its canvas. A change of the picture only marks the control; the paint comes
 * later from the event loop, or at once through Update or Repaint. A probe graphic records each
 * Draw in a static list, as the picture draws its own copy and not the test's object. Other tests
 * use a bitmap of four coloured quarters and compare single pixels in the control's surface, in a
 * fresh rendering or on the screen.
 */
#include <chrono>
#include <thread>
#include <utility>

#include "FormsTestSupport.h"
#include "gifkit/platform/Bitmap.h"
#include "gifkit/platform/forms/Form.h"
#include "gifkit/platform/forms/Image.h"

namespace {

using namespace platform;
using formstest::FormsTest;
using formstest::GrabbedPixel;
using formstest::Rgb;
using formstest::ScreenPixel;
using formstest::WaitUntil;

// A graphic that records how it is asked to draw, and fills the rectangle.
class TProbeGraphic : public TGraphic {
public:
    PLATFORM_GRAPHIC_CLASS(TProbeGraphic)

    struct Call {
        // Kept to compare addresses; the canvas belongs to whoever asked for the drawing.
        TCanvas* Canvas;
        TRect Rect;
        std::uint32_t ContextType;
    };
    // Shared by all probes, since the copy held by the picture does the drawing. It outlasts a
    // test, so SetUp empties it.
    static std::vector<Call>& Calls() {
        static std::vector<Call> calls;
        return calls;
    }

    void Draw(TCanvas& ACanvas, const TRect& Rect) override {
        // Recorded before the hook below runs, so a draw that is still pumping already counts as
        // one call.
        Calls().push_back({&ACanvas, Rect, GetObjectType(AsObject(ACanvas.Handle()))});
        ACanvas.Brush().SetColor(FColor);
        ACanvas.FillRect(Rect);
        // The hook is taken out before it is called, so a Draw that comes while it runs, or later,
        // cannot start it again.
        if (auto during = std::exchange(DuringDraw(), nullptr))
            during();
    }
    // Runs once, inside the next Draw, after it drew.
    static std::function<void()>& DuringDraw() {
        static std::function<void()> during;
        return during;
    }
    // One zero side is enough: 30 by 0 is empty.
    bool GetEmpty() const override { return FWidth == 0 || FHeight == 0; }
    std::int32_t GetWidth() const override { return FWidth; }
    std::int32_t GetHeight() const override { return FHeight; }
    // Unlike SetColor, the size setters announce nothing, so the tests size a probe before handing
    // it to the picture.
    void SetWidth(std::int32_t Value) override { FWidth = Value; }
    void SetHeight(std::int32_t Value) override { FHeight = Value; }
    void SetColor(TColor Value) {
        FColor = Value;
        // Tells the holder of the graphic that it must be painted again; without this the new
        // colour would stay unseen until another paint.
        Changed(this);
    }
    // Copies size and colour only; a source of another type, or null, is left to the base class.
    void Assign(TPersistent* Source) override {
        auto* other = dynamic_cast<TProbeGraphic*>(Source);
        if (other == nullptr)
            return TGraphic::Assign(Source);
        FWidth = other->FWidth;
        FHeight = other->FHeight;
        FColor = other->FColor;
    }
    // The tests neither load nor save a probe, so the stream and clipboard overrides do nothing.
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream&) override {}
    void LoadFromClipboardFormat(std::uint16_t, THandle, HPALETTE) override {}
    void SaveToClipboardFormat(std::uint16_t&, THandle&, HPALETTE&) override {}

private:
    std::int32_t FWidth = 0;
    std::int32_t FHeight = 0;
    TColor FColor = clRed;
};
PLATFORM_DEFINE_GRAPHIC_CLASS(TProbeGraphic, nullptr);

// Four coloured quarters, exact in any 24- or 32-bit surface.
std::unique_ptr<TBitmap> Quarters(std::int32_t w, std::int32_t h) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetSize(w, h);
    TCanvas& canvas = bitmap->Canvas();
    const TColor colors[4] = {clRed, clLime, clBlue, clYellow};
    for (int q = 0; q < 4; ++q) {
        canvas.Brush().SetColor(colors[q]);
        // Bit 0 of q picks the right half and bit 1 the lower one, so q = 2 is bottom left. Odd
        // sizes give the spare pixel to the right and the bottom: 37 splits into 18 and 19.
        canvas.FillRect(Rect(q % 2 == 0 ? 0 : w / 2, q < 2 ? 0 : h / 2, q % 2 == 0 ? w / 2 : w, q < 2 ? h / 2 : h));
    }
    return bitmap;
}

class TImages : public FormsTest {
protected:
    void SetUp() override {
        TProbeGraphic::Calls().clear();
        TProbeGraphic::DuringDraw() = nullptr;
        // Left hidden; tests that read the screen call ShowForm, the others paint without it.
        FForm = TForm::Create<TForm>();
        FForm->SetBounds(20, 20, 400, 300);
        FImage = FForm->CreateComponent<TImage>();
        FImage->SetBounds(16, 56, 120, 90);
    }
    void ShowForm() {
        FForm->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(*FForm)));
    }
    QWidget* ImageWidget() const { return WidgetOf(*FImage); }

    TFormPtr<TForm> FForm;
    TImage* FImage = nullptr;
};

TEST_F(TImages, PaintsByCallingTheGraphicsDrawWithItsOwnWindowCanvas) {
    TProbeGraphic probe;
    probe.SetWidth(30);
    probe.SetHeight(20);
    FImage->Picture().SetGraphic(&probe);
    ASSERT_NE(FImage->Picture().Graphic(), &probe) << "the picture holds a copy";
    // Setting the graphic has only asked for a paint, so the event loop must run before Draw is
    // called.
    ASSERT_TRUE(WaitUntil([] { return !TProbeGraphic::Calls().empty(); }));
    // A copy, because a later Draw may move the list's elements.
    const auto call = TProbeGraphic::Calls().front();
    EXPECT_EQ(call.Canvas, &FImage->Canvas());
    EXPECT_EQ(call.Rect, Rect(0, 0, 30, 20)) << "at the graphic's size, from the top-left corner";
    EXPECT_EQ(call.ContextType, OBJ_DC);
}

TEST_F(TImages, ChangesPaintOnceLaterUpdatePaintsWhatIsPendingRepaintPaintsNow) {
    TProbeGraphic probe;
    probe.SetWidth(10);
    probe.SetHeight(10);
    FImage->Picture().SetGraphic(&probe);
    // Changes must go to the picture's copy; the local probe is no longer connected to the image.
    auto* held = static_cast<TProbeGraphic*>(FImage->Picture().Graphic());
    held->SetColor(clBlue);
    held->SetColor(clLime);
    EXPECT_TRUE(TProbeGraphic::Calls().empty()) << "changes only mark the image for painting";
    FImage->Update();
    // The three are SetGraphic and the two colours.
    EXPECT_EQ(TProbeGraphic::Calls().size(), 1u) << "three changes, one paint";
    FImage->Update();
    EXPECT_EQ(TProbeGraphic::Calls().size(), 1u) << "nothing pending, nothing painted";
    FImage->Repaint();
    EXPECT_EQ(TProbeGraphic::Calls().size(), 2u);
    // Runs the event loop, so that a paint posted by the earlier changes gets its chance.
    QTest::qWait(20);
    EXPECT_EQ(TProbeGraphic::Calls().size(), 2u) << "the posted paint found nothing pending";
    EXPECT_EQ(FImage->Canvas().Pixels(5, 5), static_cast<COLORREF>(clLime));
}

TEST_F(TImages, AChangeWhileTheGraphicDrawsAndPumpsIsPaintedAfterwards) {
    TProbeGraphic probe;
    probe.SetWidth(10);
    probe.SetHeight(10);
    FImage->Picture().SetGraphic(&probe);
    auto* held = static_cast<TProbeGraphic*>(FImage->Picture().Graphic());
    // As a synchronous painter does: it pumps while it draws, and the loop
    // delivers a change of the picture meanwhile.
    TProbeGraphic::DuringDraw() = [held] {
        bool changed = false;
        // Fires only when the peeking below runs the event loop, which puts the change in the
        // middle of Draw.
        QTimer::singleShot(0, [held, &changed] {
            held->SetColor(clBlue);
            changed = true;
        });
        // It keeps pumping after the change, so that the paint the change
        // asks for comes while this one is still drawing.
        TMsg msg;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Five rounds are counted from the one that first sees the change; the deadline ends the
        // loop if the change never comes.
        for (int after = 0; after < 5 && std::chrono::steady_clock::now() < deadline;) {
            // Called for its side effect of delivering pending events; no message is taken from
            // the queue.
            PeekMessage(msg, PM_NOREMOVE);
            if (changed)
                ++after;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    FImage->Update();
    // The paint asked for during the drawing was not nested into it, yet must not be lost: the
    // wait below expects it as the second call.
    ASSERT_EQ(TProbeGraphic::Calls().size(), 1u);
    EXPECT_TRUE(WaitUntil([] { return TProbeGraphic::Calls().size() == 2; }));
    EXPECT_EQ(FImage->Canvas().Pixels(5, 5), static_cast<COLORREF>(clBlue));
}

TEST_F(TImages, AutoSizeTakesThePicturesSize) {
    FImage->SetAutoSize(true);
    auto bitmap = Quarters(37, 21);
    FImage->Picture().SetGraphic(bitmap.get());
    EXPECT_EQ(FImage->Width(), 37);
    EXPECT_EQ(FImage->Height(), 21);
    EXPECT_EQ(ImageWidget()->size(), QSize(37, 21));
    // Control, widget and surface must agree, or drawing would be cut at the old 120 by 90 or run
    // past the new edge.
    EXPECT_EQ(FImage->Canvas().ClipRect(), Rect(0, 0, 37, 21)) << "the surface follows the control";
    FImage->Picture().SetGraphic(nullptr);
    EXPECT_EQ(FImage->Width(), 37) << "an empty picture leaves the size alone";

    FImage->SetAutoSize(false);
    auto larger = Quarters(50, 60);
    FImage->Picture().SetGraphic(larger.get());
    EXPECT_EQ(FImage->Width(), 37);
}

TEST_F(TImages, ShowsTheBitmapsExactPixelsOnTheFormsColour) {
    ShowForm();
    auto bitmap = Quarters(40, 30);
    FImage->Picture().SetGraphic(bitmap.get());
    FImage->Update();
    struct Probe {
        int x, y;
        QRgb expected;
    };
    // The 40 by 30 bitmap splits at x = 20 and y = 15, so these sit on both sides of the splits
    // and just past the right and bottom edges; (119, 89) is the control's last pixel.
    const Probe probes[] = {
        {0, 0, 0xFF0000},   {19, 14, 0xFF0000}, {20, 0, 0x00FF00}, {39, 14, 0x00FF00},  {0, 15, 0x0000FF},
        {39, 29, 0xFFFF00}, {40, 0, 0xF0F0F0},  {0, 30, 0xF0F0F0}, {119, 89, 0xF0F0F0},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        EXPECT_EQ(GrabbedPixel(ImageWidget(), p.x, p.y), p.expected);
        // The rendering can be right while the window was never flushed, so both are compared.
        EXPECT_EQ(ScreenPixel(ImageWidget(), p.x, p.y), p.expected);
    }

    // A smaller picture in its place: what the old one covered is the form's
    // colour again.
    auto small = Quarters(10, 10);
    FImage->Picture().SetGraphic(small.get());
    FImage->Update();
    // (30, 20) was in the old yellow quarter and lies outside the new 10 by 10 picture.
    EXPECT_EQ(ScreenPixel(ImageWidget(), 30, 20), 0xF0F0F0u);
    EXPECT_EQ(ScreenPixel(ImageWidget(), 2, 2), 0xFF0000u);
}

TEST_F(TImages, DrawingOnTheCanvasOutsidePaintingReachesTheScreen) {
    ShowForm();
    // Settles any paint still pending, so that it cannot be what brings the later drawing to the
    // screen.
    FImage->Update();
    // A painter with dfDirect draws between paints, with no change of the
    // picture: only the surface's damage report makes it visible.
    TBitmap frame;
    frame.SetSize(8, 8);
    frame.Canvas().Brush().SetColor(clBlue);
    frame.Canvas().FillRect(Rect(0, 0, 8, 8));
    // Covers x from 50 to 57 and y from 40 to 47: (53, 44) is inside, (49, 44) just left of it.
    FImage->Canvas().CopyRect(Rect(50, 40, 58, 48), frame.Canvas(), Rect(0, 0, 8, 8));
    EXPECT_TRUE(WaitUntil([&] { return ScreenPixel(ImageWidget(), 53, 44) == 0x0000FFu; }));
    EXPECT_EQ(ScreenPixel(ImageWidget(), 49, 44), 0xF0F0F0u);
}

TEST_F(TImages, ContextIsAWindowContextUntilTheImageIsDestroyed) {
    const HDC dc = FImage->Canvas().Handle();
    EXPECT_EQ(GetObjectType(AsObject(dc)), OBJ_DC);
    auto another = FForm->CreateComponent<TImage>();
    EXPECT_NE(another->Canvas().Handle(), dc) << "each image has its own";
    // Destroys the images too, so FImage must not be used below; only the saved handle is looked
    // at.
    FForm.reset();
    EXPECT_EQ(GetObjectType(AsObject(dc)), 0u);
}

}  // namespace
