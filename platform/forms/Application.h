#pragma once

// TApplication and Application: the program's window-system session, its
// forms, its message loop and its exception handler.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gifkit/platform/Classes.h"
#include "gifkit/platform/forms/Form.h"

namespace platform {

// MessageBox flags and answers.
inline constexpr std::uint32_t MB_OK = 0x00;
inline constexpr std::uint32_t MB_ICONSTOP = 0x10;
inline constexpr std::int32_t IDOK = 1;

// Shows a message box in place of the window system's (for tests).
using TMessageBoxHook =
    std::function<std::int32_t(const std::string& Text, const std::string& Caption, std::uint32_t Flags)>;

using TExceptionEvent = std::function<void(TObject* Sender, const std::exception& E)>;

// One per program, made on the main thread after InitPlatformThreads; it
// starts the window system and lives as long as any form. While it lives, a
// thread's Synchronize wakes the event loop at once, in every loop (modal
// dialogs and message boxes included), and PeekMessage on the main thread
// handles the window system's pending events first.
class TApplication : public TObject {
public:
    PLATFORM_CLASS_NAME(TApplication)
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    // Connects the platform's main-thread services to the event loop: the
    // wake-up of Synchronize and the message pump. Run calls it if nobody did.
    void Initialize();

    // Creates a form owned by the application; the first one becomes the
    // main form.
    template <class T>
    void CreateForm(T*& Reference) {
        TFormPtr<T> form = TForm::Create<T>();
        Reference = form.get();
        AddForm(TFormPtr<TForm>(form.release()));
    }
    TForm* MainForm() const { return FMainForm; }

    // Shows the main form and runs the message loop until Terminate (which
    // closing the main form calls). Returns at once without a main form.
    // Returning clears Terminated, so that a new main form can run again.
    void Run();
    // Ends the message loop and posts WM_QUIT to the platform's queue, so
    // that a loop pumping with PeekMessage learns it too.
    void Terminate();
    bool Terminated() const { return FTerminated; }
    // Handles the pending events and the platform's messages and
    // synchronisation requests.
    void ProcessMessages();

    // Destroys the application's forms, newest first (OnDestroy first).
    void DestroyForms();

    // Called inside a catch block: EAbort is dropped silently; any other
    // error goes to OnException if it is set, else to ShowException.
    void HandleException(TObject* Sender);
    // Shows the error's message in a message box.
    void ShowException(const std::exception& E);
    std::int32_t MessageBox(const std::string& Text, const std::string& Caption, std::uint32_t Flags = MB_OK);
    static void SetMessageBoxHook(TMessageBoxHook Hook);

    const std::string& Title() const { return FTitle; }
    void SetTitle(const std::string& Value) { FTitle = Value; }

    TExceptionEvent OnException;

private:
    struct TImpl;

    void AddForm(TFormPtr<TForm> Form);

    std::unique_ptr<TImpl> FImpl;
    std::vector<TFormPtr<TForm>> FForms;
    TForm* FMainForm = nullptr;
    std::string FTitle;
    bool FInitialized = false;
    bool FRunning = false;
    bool FTerminated = false;
};

// The live application, or null.
extern TApplication* Application;

}  // namespace platform
