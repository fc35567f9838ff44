/*
 * Checks a form from creation to destruction: how caption, bounds, colour and font reach the Qt
 * window and its child controls, when OnCreate and OnDestroy run, and what closing does. Most of
 * it uses one sample form whose constructor builds an image and a button and installs both
 * handlers. What OnDestroy finds is written to a structure owned by the test, since the form
 * itself is gone by the time it is examined.
 */
#include <QFontDatabase>
#include <QFontInfo>
#include <QPushButton>
#include <QWindow>

#include "FormsTestSupport.h"
#include "gifkit/platform/forms/Button.h"
#include "gifkit/platform/forms/Form.h"
#include "gifkit/platform/forms/Image.h"

namespace {

using namespace platform;
using formstest::FormsTest;

class TForms : public FormsTest {};

// A form laid out as the application's main form is.
class TMainLikeForm : public TForm {
public:
    TMainLikeForm() {
        SetCaption("Form1");
        SetBounds(118, 143, 944, 557);
        Image1 = CreateComponent<TImage>();
        Image1->SetBounds(16, 56, 450, 450);
        Button1 = CreateComponent<TButton>();
        Button1->SetBounds(16, 16, 81, 33);
        Button1->SetCaption("Generate");
        // Set inside the constructor and still in time, because TForm::Create runs OnCreate after
        // construction has finished.
        OnCreate = [this](TObject* sender) { CreatedBy = sender; };
        OnDestroy = [this](TObject*) {
            // The controls must still be there: the handler releases what
            // they hold.
            if (Report == nullptr)
                return;
            // Counted, so that a second run of the handler would show; tests that set no Report
            // skip all of this.
            ++Report->Calls;
            Report->ImageWidget = WidgetOf(*Image1) != nullptr;
            Report->ImageContext = GetObjectType(AsObject(Image1->Canvas().Handle()));
            Report->ButtonCaption = Button1->Caption();
        };
    }

    struct Findings {
        int Calls = 0;
        bool ImageWidget = false;
        std::uint32_t ImageContext = 0;
        std::string ButtonCaption;
    };

    TImage* Image1;
    TButton* Button1;
    TObject* CreatedBy = nullptr;
    // Points into the test, so the findings must be declared where they outlive the form.
    Findings* Report = nullptr;
};

TEST_F(TForms, CaptionGeometryAndColourReachTheWindow) {
    auto form = TForm::Create<TMainLikeForm>();
    QWidget* window = WidgetOf(*form);
    form->Show();
    // The frame's margins are read below, and they are settled only once the window is on the
    // screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    EXPECT_EQ(window->windowTitle(), "Form1");
    // The outer frame is where and as large as asked; the client area is
    // what the frame leaves (the offscreen platform draws a thin frame).
    EXPECT_EQ(form->Left(), 118);
    EXPECT_EQ(form->Top(), 143);
    EXPECT_EQ(form->Width(), 944);
    EXPECT_EQ(form->Height(), 557);
    EXPECT_EQ(window->frameGeometry(), QRect(118, 143, 944, 557));
    const QMargins frame = window->windowHandle()->frameMargins();
    // With a frame of 2 pixels on both sides, for example, 940 of the 944 would be left.
    EXPECT_EQ(form->ClientWidth(), 944 - frame.left() - frame.right());
    EXPECT_EQ(form->ClientHeight(), 557 - frame.top() - frame.bottom());

    EXPECT_EQ(WidgetOf(*form->Image1)->geometry(), QRect(16, 56, 450, 450));
    EXPECT_EQ(WidgetOf(*form->Button1)->geometry(), QRect(16, 16, 81, 33));
    EXPECT_EQ(static_cast<QPushButton*>(WidgetOf(*form->Button1))->text(), "Generate");

    // clBtnFace is the theme's button face, 0xF0F0F0, on the form's empty area.
    EXPECT_EQ(form->Color(), clBtnFace);
    // (600, 30) is clear of both controls: the button ends at x = 97 and the image at x = 466.
    EXPECT_EQ(formstest::GrabbedPixel(window, 600, 30), 0xF0F0F0u);
    EXPECT_EQ(formstest::ScreenPixel(window, 600, 30), 0xF0F0F0u);
}

TEST_F(TForms, DialogFaceMapsToTheDesktopSansSerifAtItsPixelHeight) {
    auto form = TForm::Create<TMainLikeForm>();
    form->Font().SetName("MS Sans Serif");
    form->Font().SetHeight(-11);
    // The resolved family, not the requested name, so that the comparison holds on any desktop.
    const QString desktopFamily = QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family();
    // The font is set on the form alone; the button must take it over.
    for (QWidget* widget : {WidgetOf(*form), WidgetOf(*form->Button1)}) {
        const QFontInfo info(widget->font());
        EXPECT_EQ(info.family(), desktopFamily);
        EXPECT_EQ(info.pixelSize(), 11) << "a negative height is the character height in pixels";
    }
    form->Font().SetName("DejaVu Serif");
    form->Font().SetHeight(-20);
    // Reads the name asked for instead of the font found, so it holds even where that font is not
    // installed.
    EXPECT_EQ(WidgetOf(*form->Button1)->font().family(), "DejaVu Serif") << "other names are used as given";
    EXPECT_EQ(QFontInfo(WidgetOf(*form)->font()).pixelSize(), 20);
}

TEST_F(TForms, OnCreateRunsOnceBuiltAndOnDestroyWhileControlsExist) {
    auto form = TForm::Create<TMainLikeForm>();
    EXPECT_EQ(form->CreatedBy, form.get());
    TMainLikeForm::Findings findings;
    form->Report = &findings;
    // Only the handle's value is kept, to ask after the form's end whether it still names a
    // context.
    const HDC dc = form->Image1->Canvas().Handle();
    form.reset();
    EXPECT_EQ(findings.Calls, 1);
    EXPECT_TRUE(findings.ImageWidget);
    // Still a live window context inside OnDestroy, and gone after the reset, which fixes the
    // order of the two.
    EXPECT_EQ(findings.ImageContext, OBJ_DC);
    EXPECT_EQ(findings.ButtonCaption, "Generate");
    EXPECT_EQ(GetObjectType(AsObject(dc)), 0u) << "the image's window context went with the form";
}

TEST_F(TForms, CloseHidesUnlessOnCloseRefusesAndOnlyTheMainFormEndsTheApplication) {
    // Made directly and not through Application->CreateForm, so it does not become the main form.
    auto form = TForm::Create<TForm>();
    form->Show();
    // Captured by reference, so one handler first refuses the close and later allows it.
    TCloseAction answer = caNone;
    int asked = 0;
    form->OnClose = [&](TObject*, TCloseAction& action) {
        ++asked;
        EXPECT_EQ(action, caHide) << "closing hides by default";
        // The action arrives holding the default and is read back after the handler, so
        // overwriting it is the answer.
        action = answer;
    };
    form->Close();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(form->Visible()) << "OnClose refused";
    answer = caHide;
    form->Close();
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(form->Visible());
    EXPECT_FALSE(Application->Terminated()) << "a form that is not the main form ends nothing";
    TMsg msg;
    EXPECT_FALSE(PeekMessage(msg, PM_REMOVE)) << "and posts no quit";
}

}  // namespace
