// The in-process half of compare_imagemagick.py: times ReduceBitmapColors
// with rdQuantize (256 colours) on each given BMP, already in memory, and
// writes each result so that the script can measure its PSNR.
//
// usage: color_compare [--dither nearest|floydsteinberg] [--repeat N] OUTDIR IN.bmp...
// prints one line per input: "<input> <median milliseconds> <pixels>"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gif/color/ColorReduction.h"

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
            std::vector<double> times;
            std::unique_ptr<platform::TBitmap> result;
            for (int r = 0; r < repeat; ++r) {
                const auto start = std::chrono::steady_clock::now();
                result = gif::ReduceBitmapColors(source, gif::rdQuantize, dither, 8, nullptr);
                times.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            }
            std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2), times.end());
            result->SaveToFile((out / std::filesystem::path(files[f]).filename()).string());
            std::printf("%s %.4f %lld\n", files[f].c_str(), times[times.size() / 2],
                        static_cast<long long>(source.Width()) * source.Height());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "color_compare: %s\n", e.what());
        return 1;
    }
    return 0;
}
