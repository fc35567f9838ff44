// The main window's Generate then Save, timed as a user meets them: the real
// form on Qt's offscreen platform, Generate clicked, the save dialog answered
// with OUT.gif. Prints the time of each phase; bench/compare times the whole
// command beside the headless `gifkit generate` and other tools.
// usage: window_generate FRAMES_DIR OUT.gif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "app/Unit1.h"
#include "gifkit/gif/GIFImage.h"
#include "gifkit/platform/SysUtils.h"
#include "gifkit/platform/Threads.h"
#include "gifkit/platform/forms/Application.h"

namespace {

double SecondsSince(std::chrono::steady_clock::time_point Start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: window_generate FRAMES_DIR OUT.gif\n");
        return 64;
    }
    const std::string folder = platform::ExcludeTrailingPathDelimiter(argv[1]) + platform::PathDelim;
    const std::string out = argv[2];
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    try {
        const auto start = std::chrono::steady_clock::now();
        platform::InitPlatformThreads();
        gif::TGIFImageUnit gifUnit;
        int qtArgc = 1;
        platform::TApplication application(qtArgc, argv);
        application.Initialize();
        application.CreateForm(Form1);
        Form1->Show();
        Form1->SetFrameFolder(folder);
        // A failure would only reach a message box: make it end the run.
        application.OnException = [](platform::TObject*, const std::exception& e) {
            std::fprintf(stderr, "window_generate: %s\n", e.what());
            std::exit(1);
        };
        const double started = SecondsSince(start);

        auto phase = std::chrono::steady_clock::now();
        Form1->Button1->Click();
        const double generated = SecondsSince(phase);

        platform::TSaveDialog::SetAnswerHook(
            [&](const platform::TFileDialogView&) { return std::optional<std::string>(out); });
        phase = std::chrono::steady_clock::now();
        Form1->Button2->Click();
        const double saved = SecondsSince(phase);
        std::printf("start %.3f s, Generate %.3f s, Save %.3f s\n", started, generated, saved);
        application.DestroyForms();
        Form1 = nullptr;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "window_generate: %s\n", e.what());
        return 1;
    }
    return 0;
}
