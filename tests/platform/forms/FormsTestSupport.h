#pragma once

// What the forms tests share: the fixture that leaves the application as it
// found it, bounded waits that run the event loop, and pixel probes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gifkit/platform/Colors.h"
#include "gifkit/platform/SyncObjs.h"
#include "gifkit/platform/Threads.h"
#include "gifkit/platform/forms/Application.h"
#include "gifkit/platform/forms/SaveDialog.h"
#include "gifkit/platform/forms/Screen.h"
#include "gifkit/platform/forms/Widgets.h"

namespace formstest {

inline constexpr int kWaitMs = 10000;

// Runs the event loop until Condition holds or the time is up. A real loop
// that sleeps in the window system's wait, so that a wake-up is seen when it
// comes, not at the next poll.
inline bool WaitUntil(const std::function<bool()>& Condition, int TimeoutMs = kWaitMs) {
    if (Condition())
        return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (Condition())
            loop.quit();
    });
    check.start(1);
    QTimer::singleShot(TimeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return Condition();
}

// The colour the user sees at (x, y) of a widget: what the window's backing
// store holds, which is only what was painted and flushed.
inline QRgb ScreenPixel(const QWidget* Widget, int x, int y) {
    const QWidget* window = Widget->window();
    const QPoint at = Widget->mapTo(window, QPoint(x, y));
    const QImage shot = window->screen()->grabWindow(window->winId(), at.x(), at.y(), 1, 1).toImage();
    return shot.isNull() ? 0 : shot.pixel(0, 0) & 0xFFFFFF;
}

// The colour at (x, y) when the widget renders itself now.
inline QRgb GrabbedPixel(QWidget* Widget, int x, int y) { return Widget->grab().toImage().pixel(x, y) & 0xFFFFFF; }

// A platform colour as Qt's 0xRRGGBB.
inline QRgb Rgb(platform::TColor Color) {
    const platform::COLORREF c = platform::ColorToRGB(Color);
    return (QRgb{platform::GetRValue(c)} << 16) | (QRgb{platform::GetGValue(c)} << 8) | platform::GetBValue(c);
}

// Joins a thread that may be blocked in Synchronize, servicing the queue
// from here if the event loop did not, so that a failing test cannot hang.
inline void JoinServicing(std::thread& Thread, const std::atomic<bool>& Done) {
    while (!Done.load())
        platform::CheckSynchronize(10);
    Thread.join();
}

// Plays a person at a modal window from a second thread: until Act answers
// true (or the time is up) the thread asks the main thread, through
// Synchronize, to hand Act the active modal widget (null while none is open).
// Run the modal window, then join the thread with JoinServicing(Thread,
// Done). Should the wake-up never reach the modal loop, the window is closed
// after the bound, so that a failing test ends.
inline std::thread ActOnModalWindow(const std::function<bool(QWidget* Modal)>& Act, std::atomic<bool>& Done) {
    QTimer::singleShot(kWaitMs, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    return std::thread([Act, &Done] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        bool acted = false;
        while (!acted && std::chrono::steady_clock::now() < deadline) {
            platform::TThread::Synchronize(nullptr, [&] { acted = Act(QApplication::activeModalWidget()); });
            if (!acted)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        Done = true;
    });
}

struct TBoxCall {
    std::string Text;
    std::string Caption;
    std::uint32_t Flags;
};

// Every test starts and ends with no hooks, no forms, the default cursor and
// an empty platform queue.
class FormsTest : public ::testing::Test {
protected:
    void TearDown() override {
        platform::Application->DestroyForms();
        platform::Application->OnException = nullptr;
        platform::TApplication::SetMessageBoxHook({});
        platform::TSaveDialog::SetAnswerHook({});
        platform::Screen->SetCursor(platform::crDefault);
        platform::TMsg msg;
        while (platform::PeekMessage(msg, platform::PM_REMOVE)) {
        }
    }

    // Records message boxes instead of showing them.
    std::vector<TBoxCall>& RecordBoxes() {
        platform::TApplication::SetMessageBoxHook(
            [this](const std::string& text, const std::string& caption, std::uint32_t flags) {
                FBoxes.push_back({text, caption, flags});
                return platform::IDOK;
            });
        return FBoxes;
    }

private:
    std::vector<TBoxCall> FBoxes;
};

}  // namespace formstest
