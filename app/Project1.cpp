// The program: the platform's threads, the GIF unit (which registers the GIF
// document with the picture framework), the application and its main form,
// the message loop; then everything ends in reverse order.

#include <cstdio>
#include <exception>
#include <string>

#include "app/Unit1.h"
#include "gif/GIFImage.h"
#include "platform/SysUtils.h"
#include "platform/Threads.h"
#include "platform/forms/Application.h"
#include "platform/forms/Display.h"

int main(int argc, char** argv) {
    const std::string name = platform::ExtractFileName(argc > 0 ? argv[0] : "gifkit-window");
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
