// The in-process half of compare_imagemagick.py: times ReduceBitmapColors
// with rdQuantize (256 colours) on each given BMP, already in memory, and
// writes each result so that the script can measure its PSNR.
//
// usage: color_compare [--dither nearest|floydsteinberg] [--repeat N] OUTDIR IN.bmp...
// prints one line per input: "<input> <median wall ms> <median processor ms> <pixels>"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gifkit/gif/color/ColorReduction.h"

namespace {

// The process's processor time: what the machine's other work does not add.
double CpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double Median(std::vector<double> Values) {
    std::nth_element(Values.begin(), Values.begin() + static_cast<std::ptrdiff_t>(Values.size() / 2), Values.end());
    return Values[Values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    gif::TDitherKind dither = gif::dkNearest;
    int repeat = 9;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--dither" && i + 1 < argc) {
            const std::string name = argv[++i];
            if (name == "nearest")
                dither = gif::dkNearest;
            else if (name == "floydsteinberg")
                dither = gif::dkFloydSteinberg;
            else
                return std::fprintf(stderr, "color_compare: unknown dither %s\n", name.c_str()), 64;
        } else if (argument == "--repeat" && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else {
            files.push_back(argument);
        }
    }
    if (files.size() < 2)
        return std::fputs("usage: color_compare [--dither KIND] [--repeat N] OUTDIR IN.bmp...\n", stderr), 64;

    try {
        const std::filesystem::path out = files[0];
        for (std::size_t f = 1; f < files.size(); ++f) {
            platform::TBitmap source;
            source.LoadFromFile(files[f]);
            std::vector<double> wall, cpu;
            std::unique_ptr<platform::TBitmap> result;
            for (int r = 0; r < repeat; ++r) {
                const auto start = std::chrono::steady_clock::now();
                const double cpuStart = CpuMilliseconds();
                result = gif::ReduceBitmapColors(source, gif::rdQuantize, dither, 8, nullptr);
                cpu.push_back(CpuMilliseconds() - cpuStart);
                wall.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            }
            result->SaveToFile((out / std::filesystem::path(files[f]).filename()).string());
            std::printf("%s %.4f %.4f %lld\n", files[f].c_str(), Median(wall), Median(cpu),
                        static_cast<long long>(source.Width()) * source.Height());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "color_compare: %s\n", e.what());
        return 1;
    }
    return 0;
}
