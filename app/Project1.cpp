// The program: the platform's threads, the GIF unit (which registers the GIF
// document with the picture framework), the application and its main form,
// the message loop; then everything ends in reverse order.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/Unit1.h"
#include "gifkit/gif/GIFImage.h"
#include "gifkit/Version.h"
#include "gifkit/platform/SysUtils.h"
#include "gifkit/platform/Threads.h"
#include "gifkit/platform/forms/Application.h"
#include "gifkit/platform/forms/Display.h"

namespace {

void PrintHelp() {
    std::fputs(
        "usage: gifkit-window [--help] [--version] [FOLDER]\n"
        "\n"
        "Opens the gifkit window. Generate reads 200 numbered bitmaps, 000000.bmp to\n"
        "000199.bmp, from FOLDER (without it, the bundled sample frames), shows each while\n"
        "it becomes a frame of an animated GIF, then plays the animation; Save writes it\n"
        "to the file you choose.\n"
        "\n"
        "Options:\n"
        "  --help     print this help and exit\n"
        "  --version  print the version and exit\n"
        "\n"
        "Without a display the program says so and exits with status 1; run it on a\n"
        "virtual one with xvfb-run -a gifkit-window.\n",
        stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string name = platform::ExtractFileName(argc > 0 ? argv[0] : "gifkit-window");
    // Answered before the display is looked for: no window is needed.
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        PrintHelp();
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("gifkit-window " GIFKIT_VERSION_STRING);
        return 0;
    }
    // A folder of frames comes first, before any of Qt's own options; it is
    // checked before the display is, and Qt never sees it.
    std::string frameFolder;
    if (argc > 1 && argv[1][0] != '-') {
        frameFolder = argv[1];
        std::error_code error;
        if (!std::filesystem::is_directory(frameFolder, error)) {
            std::fprintf(stderr, "%s: %s: no such folder\n", name.c_str(), frameFolder.c_str());
            return 1;
        }
        std::copy(argv + 2, argv + argc + 1, argv + 1);
        --argc;
    }
    if (const std::string problem = platform::DisplayProblem(); !problem.empty()) {
        std::fprintf(stderr, "%s: %s; to run it without a screen: xvfb-run -a %s\n", name.c_str(), problem.c_str(),
                     argc > 0 ? argv[0] : name.c_str());
        return 1;
    }
    try {
        platform::InitPlatformThreads();
        gif::TGIFImageUnit gifUnit;
        platform::TApplication application(argc, argv);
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
