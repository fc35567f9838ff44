// make-frames: writes the sample animation as numbered bitmap files.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "gifkit/platform/SysUtils.h"
#include "tools/make-frames/FrameRenderer.h"

namespace {

constexpr const char* kUsage =
    "usage: make-frames [--out DIR] [--count N] [--width W] [--height H] [--bits 8|24] [--colors N]\n"
    "Writes DIR/000000.bmp, DIR/000001.bmp, ... (default: vorn/, 200 frames of 400 x 300,\n"
    "8 bits per pixel with 256-colour palettes).\n";

// Accepts text only if all of it is a decimal number from low to high; on failure out keeps its
// old value. Empty text leaves end at text, and "12x" leaves it at the x.
bool ParseNumber(const char* text, std::int32_t low, std::int32_t high, std::int32_t& out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The range is checked while the value is still a long, so the cast below cannot change it.
    // Numbers too large for strtol come back as the limits of long and fail here too.
    if (end == text || *end != '\0' || value < low || value > high)
        return false;
    out = static_cast<std::int32_t>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    tools::FrameSettings settings;
    std::string out = "vorn";
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // Help is handled above because each remaining option takes a value; the ++i below
        // consumes it.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "make-frames: %s needs a value\n%s", option.c_str(), kUsage);
            return 64;
        }
        const char* value = argv[++i];
        bool ok = true;
        if (option == "--out")
            out = value;
        else if (option == "--count")
            ok = ParseNumber(value, 1, 100000, settings.FrameCount);
        else if (option == "--width")
            ok = ParseNumber(value, 1, 16384, settings.Width);
        else if (option == "--height")
            ok = ParseNumber(value, 1, 16384, settings.Height);
        else if (option == "--bits")
            ok = ParseNumber(value, 8, 24, settings.Bits) && (settings.Bits == 8 || settings.Bits == 24);
        else if (option == "--colors")
            ok = ParseNumber(value, 2, 256, settings.Colors);
        else
            ok = false;
        // A bad command line ends with 64 before anything is written, while a failure during
        // rendering or saving ends with 1.
        if (!ok) {
            std::fprintf(stderr, "make-frames: bad option %s %s\n%s", option.c_str(), value, kUsage);
            return 64;
        }
    }
    try {
        // Creates missing parent directories too, and accepts a directory that already exists.
        std::filesystem::create_directories(out);
        for (std::int32_t index = 0; index < settings.FrameCount; ++index) {
            const auto bitmap = tools::RenderFrame(settings, index);
            // Six digits keep the names in frame order when sorted: index 7 becomes 000007.bmp,
            // and the count limit of 100000 makes 099999 the highest.
            bitmap->SaveToFile(out + "/" + platform::Format("%.6d", index) + ".bmp");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-frames: %s\n", e.what());
        return 1;
    }
    return 0;
}
