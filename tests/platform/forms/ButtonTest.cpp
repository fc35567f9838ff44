/*
 * Drives the buttons of a form with simulated mouse and key events as well as direct Click calls,
 * and checks what reaches the Qt widget and what reaches the handlers. The fixture builds two
 * buttons whose handlers append their sender to one shared list, so both the number and the order
 * of clicks can be compared. Tests that depend on keyboard focus show and activate the window
 * first. Errors thrown by a handler pass to the global Application object, which outlives the
 * single test.
 */
#include <QApplication>
#include <QPushButton>

#include "FormsTestSupport.h"
#include "gifkit/platform/Exceptions.h"
#include "gifkit/platform/forms/Button.h"
#include "gifkit/platform/forms/Form.h"
#include "gifkit/platform/forms/Image.h"

namespace {

using namespace platform;
using formstest::FormsTest;

class TButtons : public FormsTest {
protected:
    void SetUp() override {
        FForm = TForm::Create<TForm>();
        FForm->SetBounds(10, 10, 300, 120);
        FFirst = FForm->CreateComponent<TButton>();
        FFirst->SetBounds(16, 16, 81, 33);
        FFirst->SetCaption("&Generate");
        FFirst->OnClick = [this](TObject* sender) { FClicks.push_back(sender); };
        // An image between the buttons takes no part in the tab order.
        FForm->CreateComponent<TImage>()->SetBounds(0, 60, 10, 10);
        FSecond = FForm->CreateComponent<TButton>();
        FSecond->SetBounds(104, 16, 81, 33);
        FSecond->SetCaption("Save");
        FSecond->OnClick = [this](TObject* sender) { FClicks.push_back(sender); };
    }

    // Focus and key tests need this first: Qt names no focus widget until one of the program's
    // windows is active.
    void ShowActive() {
        FForm->Show();
        QWidget* window = WidgetOf(*FForm);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }

    TFormPtr<TForm> FForm;
    // Borrowed from the form, which creates them; they are usable only while FForm holds it.
    TButton* FFirst = nullptr;
    TButton* FSecond = nullptr;
    std::vector<TObject*> FClicks;
};

TEST_F(TButtons, CaptionPositionAndSizeReachTheWidget) {
    // Fetched once and read again after the setters, so the changes must arrive at this same
    // widget.
    const auto* button = static_cast<QPushButton*>(WidgetOf(*FSecond));
    EXPECT_EQ(button->text(), "Save");
    EXPECT_EQ(button->geometry(), QRect(104, 16, 81, 33));
    FSecond->SetLeft(120);
    FSecond->SetWidth(90);
    EXPECT_EQ(button->geometry(), QRect(120, 16, 90, 33));
    EXPECT_EQ(FSecond->Left(), 120);
    EXPECT_EQ(FSecond->Width(), 90);
}

TEST_F(TButtons, MouseClickRunsOnClickWithTheButtonAsSender) {
    ShowActive();
    QTest::mouseClick(WidgetOf(*FSecond), Qt::LeftButton);
    QTest::mouseClick(WidgetOf(*FFirst), Qt::LeftButton);
    // Clicked against the order of creation, so the list shows that the sender is the button that
    // was hit.
    EXPECT_EQ(FClicks, (std::vector<TObject*>{FSecond, FFirst}));
}

TEST_F(TButtons, TabOrderFollowsCreationAndCanBeRearranged) {
    EXPECT_EQ(FFirst->TabOrder(), 0);
    // 1 and not 2, although the image was created between the buttons.
    EXPECT_EQ(FSecond->TabOrder(), 1);
    FSecond->SetTabOrder(0);
    EXPECT_EQ(FSecond->TabOrder(), 0);
    EXPECT_EQ(FFirst->TabOrder(), 1) << "the others move up";

    // The first in tab order starts with the focus; Tab moves to the next.
    ShowActive();
    EXPECT_EQ(QApplication::focusWidget(), WidgetOf(*FSecond));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), WidgetOf(*FFirst));
}

TEST_F(TButtons, SpaceOrEnterOnTheFocusedButtonClicksIt) {
    ShowActive();
    ASSERT_EQ(QApplication::focusWidget(), WidgetOf(*FFirst));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(FClicks, std::vector<TObject*>{FFirst});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // Qt's push button takes Space by itself but Return only when it is a default or auto-default
    // button, so both keys are tried.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(FClicks, (std::vector<TObject*>{FFirst, FSecond}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A);
    EXPECT_EQ(FClicks.size(), 2u) << "other keys click nothing";
}

TEST_F(TButtons, ADisabledButtonIgnoresClicksAndKeys) {
    ShowActive();
    FFirst->SetEnabled(false);
    EXPECT_FALSE(FFirst->Enabled());
    // A click from code, from the mouse and from the keyboard must each be dropped.
    FFirst->Click();
    QTest::mouseClick(WidgetOf(*FFirst), Qt::LeftButton);
    QTest::keyClick(WidgetOf(*FFirst), Qt::Key_Space);
    EXPECT_TRUE(FClicks.empty());
    FFirst->SetEnabled(true);
    FFirst->Click();
    // Exactly one entry: the clicks made while disabled were not kept for later.
    EXPECT_EQ(FClicks, std::vector<TObject*>{FFirst});
}

TEST_F(TButtons, AnErrorInOnClickGoesToTheHandlerAndTheNextClickStillWorks) {
    std::vector<std::pair<TObject*, std::string>> handled;
    // The handler refers to a local list, so it must not be called after this test; the base
    // fixture's TearDown resets it.
    Application->OnException = [&](TObject* sender, const std::exception& e) {
        handled.emplace_back(sender, e.what());
    };
    // Replaces the fixture's handler, so this button no longer adds itself to FClicks.
    FFirst->OnClick = [](TObject*) { throw EInvalidGraphic("Cannot open the frame"); };
    FFirst->Click();
    FSecond->Click();
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].first, FFirst);
    EXPECT_EQ(handled[0].second, "Cannot open the frame");
    EXPECT_EQ(FClicks, std::vector<TObject*>{FSecond});
}

TEST_F(TButtons, WithoutOnExceptionTheErrorIsShownInAMessageBoxAndAbortIsSilent) {
    // A reference to the fixture's list, which fills as the boxes are recorded. OnException is
    // unset here, which leads errors to the message box.
    auto& boxes = RecordBoxes();
    // Kept to be put back at the end: the application is shared by the whole run and TearDown does
    // not reset the title.
    const std::string title = Application->Title();
    EXPECT_EQ(title, "platform_forms_tests") << "the program's name, until set";
    Application->SetTitle("gifkit");
    FFirst->OnClick = [](TObject*) { throw EFOpenError("Cannot open file \"x.bmp\". No such file or directory"); };
    FSecond->OnClick = [](TObject*) { throw EAbort(); };
    FFirst->Click();
    FSecond->Click();
    ASSERT_EQ(boxes.size(), 1u) << "EAbort shows nothing";
    EXPECT_EQ(boxes[0].Text, "Cannot open file \"x.bmp\". No such file or directory");
    EXPECT_EQ(boxes[0].Caption, "gifkit");
    EXPECT_EQ(boxes[0].Flags, MB_OK | MB_ICONSTOP);
    Application->SetTitle(title);
}

}  // namespace
