// The program: the platform's threads, the GIF unit (which registers the GIF
// document with the picture framework), the application and its main form,
// the message loop; then everything ends in reverse order.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/FrameFolder.h"
#include "app/Unit1.h"
#include "app/WindowManual.h"
#include "gifkit/gif/GIFImage.h"
#include "gifkit/Version.h"
#include "gifkit/platform/SysUtils.h"
#include "gifkit/platform/Threads.h"
#include "gifkit/platform/forms/Application.h"
#include "gifkit/platform/forms/Display.h"

namespace {

// Bad usage, as gifkit says it (sysexits' EX_USAGE).
constexpr int kExitUsage = 64;

}  // namespace

int main(int argc, char** argv) {
    const std::string name = platform::ExtractFileName(argc > 0 ? argv[0] : "gifkit-window");
    // The arguments are all ours: a folder and the options below, each
    // answered before the display is looked for, so that no window is needed.
    // Qt never sees them.
    std::vector<std::string> folders;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (optionsEnded || argument.empty() || argument[0] != '-') {
            folders.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            std::fputs(app::manual::kHelp, stdout);
            return 0;
        } else if (argument == "--version") {
            std::puts("gifkit-window " GIFKIT_VERSION_STRING);
            return 0;
        } else {
            std::fprintf(stderr, "%s: unknown option %s (%s --help lists them)\n", name.c_str(), argument.c_str(),
                         name.c_str());
            return kExitUsage;
        }
    }
    if (folders.size() > 1) {
        std::fprintf(stderr, "%s: one folder at most, not %zu\n", name.c_str(), folders.size());
        return kExitUsage;
    }
    std::string frameFolder;
    if (!folders.empty()) {
        frameFolder = folders.front();
        std::error_code error;
        if (!std::filesystem::is_directory(frameFolder, error)) {
            std::fprintf(stderr, "%s: %s: no such folder\n", name.c_str(), frameFolder.c_str());
            return 1;
        }
        // Generate would stop at the first missing bitmap, after the window
        // opened and showed the frames before it: a folder without all of
        // them is refused now, and one with all of them is named.
        const app::TFrameFolderReport report = app::LookAtFrameFolder(frameFolder);
        if (!report.Complete) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), report.Line.c_str());
            return 1;
        }
        std::printf("%s: %s\n", name.c_str(), report.Line.c_str());
        std::fflush(stdout);
    }
    // Qt gets the program's name alone.
    int qtArgc = argc > 0 ? 1 : 0;
    if (const std::string problem = platform::DisplayProblem(); !problem.empty()) {
        std::fprintf(stderr, "%s: %s; to run it without a screen: xvfb-run -a %s\n", name.c_str(), problem.c_str(),
                     argc > 0 ? argv[0] : name.c_str());
        return 1;
    }
    try {
        platform::InitPlatformThreads();
        gif::TGIFImageUnit gifUnit;
        platform::TApplication application(qtArgc, argv);
        application.Initialize();
        application.CreateForm(Form1);
        if (!frameFolder.empty())
            Form1->SetFrameFolder(platform::ExcludeTrailingPathDelimiter(frameFolder) + platform::PathDelim);
        application.Run();
        // The forms go while the GIF class is still registered; the
        // application ends before the unit does.
        application.DestroyForms();
        Form1 = nullptr;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
        return 1;
    }
    return 0;
}
