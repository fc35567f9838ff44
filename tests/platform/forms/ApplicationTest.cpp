#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <chrono>

#include "FormsTestSupport.h"
#include "gifkit/platform/Exceptions.h"
#include "gifkit/platform/forms/Button.h"
#include "gifkit/platform/forms/Form.h"

namespace {

using namespace platform;
using formstest::FormsTest;

class TApplicationLoop : public FormsTest {
protected:
    // Runs the application's loop, ended by the test's own steps; a loop
    // that fails to end is ended after a bound and reported.
    bool RunBounded() {
        bool forced = false;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            forced = true;
            QCoreApplication::exit(1);
        });
        guard.start(formstest::kWaitMs);
        Application->Run();
        return !forced;
    }
};

class TMainForm : public TForm {
public:
    TMainForm() {
        SetCaption("Form1");
        SetBounds(50, 50, 300, 120);
        Button1 = CreateComponent<TButton>();
        Button1->SetCaption("Generate");
        Button2 = CreateComponent<TButton>();
        Button2->SetLeft(100);
        Button2->SetCaption("Save");
    }
    TButton* Button1;
    TButton* Button2;
};

TEST_F(TApplicationLoop, RunShowsTheMainFormAndEndsWhenItCloses) {
    TMainForm* main = nullptr;
    Application->CreateForm(main);
    ASSERT_EQ(Application->MainForm(), main);
    bool shownWhileRunning = false;
    QTimer::singleShot(0, [&] {
        shownWhileRunning = main->Visible();
        main->Close();
    });
    ASSERT_TRUE(RunBounded());
    EXPECT_TRUE(shownWhileRunning);
    EXPECT_FALSE(main->Visible());
    EXPECT_FALSE(Application->Terminated()) << "returning clears it";
    TMsg msg;
    EXPECT_FALSE(PeekMessage(msg, PM_REMOVE)) << "the loop consumed its quit";
}

TEST_F(TApplicationLoop, AnErrorInAClickIsShownAndTheLoopGoesOn) {
    auto& boxes = RecordBoxes();
    TMainForm* main = nullptr;
    Application->CreateForm(main);
    int saves = 0;
    main->Button1->OnClick = [](TObject*) { throw EInvalidGraphic("Bitmap image is not valid"); };
    main->Button2->OnClick = [&](TObject*) { ++saves; };
    QTimer::singleShot(0, [&] { QTest::mouseClick(WidgetOf(*main->Button1), Qt::LeftButton); });
    QTimer::singleShot(0, [&] { QTest::mouseClick(WidgetOf(*main->Button2), Qt::LeftButton); });
    QTimer::singleShot(0, [&] { main->Close(); });
    ASSERT_TRUE(RunBounded());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, "Bitmap image is not valid");
    EXPECT_EQ(saves, 1) << "the loop went on after the error";
}

// A synchronous painter waits by peeking at the queue; the user closes the
// window meanwhile. Its peeking must keep the window alive (the close is a
// window event) and must yield the quit, which it posts again for the loop.
TEST_F(TApplicationLoop, ClosingTheMainFormWhilePumpingMakesPeekMessageYieldQuit) {
    TMainForm* main = nullptr;
    Application->CreateForm(main);
    bool sawQuit = false;
    bool closedDuringPumping = false;
    main->Button1->OnClick = [&](TObject*) {
        QTimer::singleShot(0, [&] {
            closedDuringPumping = true;
            main->Close();
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(formstest::kWaitMs);
        TMsg msg;
        while (!sawQuit && std::chrono::steady_clock::now() < deadline) {
            while (PeekMessage(msg, PM_REMOVE)) {
                if (msg.message == WM_QUIT) {
                    PostQuitMessage(static_cast<int>(msg.wParam));
                    sawQuit = true;
                    break;
                }
                TranslateMessage(msg);
                DispatchMessage(msg);
            }
            Sleep(1);
        }
    };
    QTimer::singleShot(0, [&] { main->Button1->Click(); });
    ASSERT_TRUE(RunBounded());
    EXPECT_TRUE(closedDuringPumping);
    EXPECT_TRUE(sawQuit);
    EXPECT_FALSE(main->Visible());
}

// The real message box, closed by a second thread's synchronised step: the
// default exception handler shows the error's text, and Synchronize is
// serviced while the box runs its own loop.
TEST_F(TApplicationLoop, TheDefaultHandlerShowsAMessageBoxThatSynchronizeCanReach) {
    TMainForm* main = nullptr;
    Application->CreateForm(main);
    main->Show();
    main->Button1->OnClick = [](TObject*) { throw EInvalidGraphic("Unsupported bitmap format"); };
    std::string shownText;  // main thread only
    std::atomic<bool> done{false};
    std::thread reader = formstest::ActOnModalWindow(
        [&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (box == nullptr)
                return false;
            shownText = box->text().toStdString();
            box->accept();
            return true;
        },
        done);
    main->Button1->Click();
    formstest::JoinServicing(reader, done);
    EXPECT_EQ(shownText, "Unsupported bitmap format");
}

}  // namespace
