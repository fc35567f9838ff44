#include "gifkit/platform/forms/Application.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>

#include "gifkit/platform/Exceptions.h"
#include "gifkit/platform/SyncObjs.h"
#include "gifkit/platform/Threads.h"
#include "gifkit/platform/forms/Screen.h"
#include "gifkit/platform/forms/Widgets.h"

namespace platform {

TApplication* Application = nullptr;

namespace {

TMessageBoxHook& BoxHook() {
    static TMessageBoxHook hook;
    return hook;
}

}  // namespace

// The wake-up of Synchronize is a byte written to a pipe that a socket
// notifier of the event loop watches: writing it is all the waking thread
// does (it may not do more, and allocates nothing), every event loop
// (modal ones included) reacts to it, and the hand-over is one the thread
// sanitizer understands.
struct TApplication::TImpl {
    int argc;
    QApplication app;
    int wakeRead = -1;
    int wakeWrite = -1;
    std::unique_ptr<QSocketNotifier> wakeNotifier;

    TImpl(int& c, char** argv) : argc(c), app(argc, argv) {}
};

TApplication::TApplication(int& argc, char** argv) {
    if (Application != nullptr)
        throw Exception("An application exists already");
    FImpl = std::make_unique<TImpl>(argc, argv);
    // The main form decides when the program ends, not the last window.
    QApplication::setQuitOnLastWindowClosed(false);
    Application = this;
    // As on the original desktop, the title starts as the program's name.
    FTitle = QCoreApplication::applicationName().toStdString();
    Screen->ApplyCursor();
}

TApplication::~TApplication() {
    DestroyForms();
    SetMessagePump({});
    // After this no wake-up runs or starts: the hook runs with the
    // synchronisation queue locked, and this takes that lock.
    SetWakeMainThread({});
    FImpl->wakeNotifier.reset();
    if (FImpl->wakeRead >= 0) {
        ::close(FImpl->wakeRead);
        ::close(FImpl->wakeWrite);
    }
    FImpl.reset();
    Application = nullptr;
    Screen->ApplyCursor();
}

void TApplication::Initialize() {
    if (FInitialized)
        return;
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        throw EOutOfResources(messages::SOutOfResources);
    FImpl->wakeRead = fds[0];
    FImpl->wakeWrite = fds[1];
    FImpl->wakeNotifier = std::make_unique<QSocketNotifier>(fds[0], QSocketNotifier::Read);
    QObject::connect(FImpl->wakeNotifier.get(), &QSocketNotifier::activated, FImpl->wakeNotifier.get(), [this] {
        char drain[64];
        while (::read(FImpl->wakeRead, drain, sizeof drain) > 0) {
        }
        CallHandler(nullptr, [] { CheckSynchronize(0); });
    });
    const int wakeWrite = fds[1];
    SetWakeMainThread([wakeWrite] {
        // A full pipe means a wake-up is pending already.
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(wakeWrite, &byte, 1);
    });
    SetMessagePump([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
    FInitialized = true;
}

void TApplication::AddForm(TFormPtr<TForm> Form) {
    if (FMainForm == nullptr)
        FMainForm = Form.get();
    FForms.push_back(std::move(Form));
}

void TApplication::DestroyForms() {
    while (!FForms.empty()) {
        TFormPtr<TForm> form = std::move(FForms.back());
        FForms.pop_back();
        if (form.get() == FMainForm)
            FMainForm = nullptr;
        form.reset();
    }
}

void TApplication::Run() {
    Initialize();
    if (FMainForm != nullptr && !FTerminated) {
        FMainForm->Show();
        FRunning = true;
        QApplication::exec();
        FRunning = false;
    }
    // The loop consumes the quit that ended it; anything else posted meanwhile
    // is still dispatched.
    TMsg msg;
    while (PeekMessage(msg, PM_REMOVE))
        if (msg.message != WM_QUIT)
            DispatchMessage(msg);
    FTerminated = false;
}

void TApplication::Terminate() {
    FTerminated = true;
    PostQuitMessage(0);
    // Only a running loop may be told: outside one, Qt would keep the request
    // and end the next modal dialog at once.
    if (FRunning)
        QCoreApplication::exit(0);
}

void TApplication::ProcessMessages() { platform::ProcessMessages(); }

void TApplication::HandleException(TObject* Sender) {
    const std::exception_ptr error = std::current_exception();
    if (!error)
        return;
    try {
        std::rethrow_exception(error);
    } catch (const EAbort&) {
        // The silent exception: the user already knows.
    } catch (const std::exception& e) {
        if (OnException)
            OnException(Sender, e);
        else
            ShowException(e);
    } catch (...) {
        const Exception unknown("Unknown exception");
        if (OnException)
            OnException(Sender, unknown);
        else
            ShowException(unknown);
    }
}

void TApplication::ShowException(const std::exception& E) { MessageBox(E.what(), FTitle, MB_OK | MB_ICONSTOP); }

std::int32_t TApplication::MessageBox(const std::string& Text, const std::string& Caption, std::uint32_t Flags) {
    if (const TMessageBoxHook hook = BoxHook())
        return hook(Text, Caption, Flags);
    QMessageBox box((Flags & MB_ICONSTOP) != 0 ? QMessageBox::Critical : QMessageBox::NoIcon,
                    QString::fromStdString(Caption), QString::fromStdString(Text), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
    return IDOK;
}

void TApplication::SetMessageBoxHook(TMessageBoxHook Hook) { BoxHook() = std::move(Hook); }

}  // namespace platform
