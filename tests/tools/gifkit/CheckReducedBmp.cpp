// Checks a BMP that gifkit reduce wrote: 8 bits per pixel, at most MAXENTRIES
// colour table entries, every pixel an index into the table. Given the input
// and the reduction's settings, also that its pixels and colours are those
// the library itself answers for them.
//
// usage: check_reduced_bmp OUT.bmp MAXENTRIES [IN.bmp METHOD DITHER BITS]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gifkit/gif/color/ColorReduction.h"
#include "gifkit/platform/Bitmap.h"
#include "gifkit/platform/Gdi.h"

namespace {

int Fail(const std::string& Message) {
    std::fprintf(stderr, "check_reduced_bmp: %s\n", Message.c_str());
    return 1;
}

std::vector<std::uint8_t> Indices(platform::TBitmap& Bitmap) {
    std::vector<std::uint8_t> indices;
    for (std::int32_t y = 0; y < Bitmap.Height(); ++y) {
        const auto* row = static_cast<const std::uint8_t*>(Bitmap.ScanLine(y));
        indices.insert(indices.end(), row, row + Bitmap.Width());
    }
    return indices;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 7)
        return Fail("usage: check_reduced_bmp OUT.bmp MAXENTRIES [IN.bmp METHOD DITHER BITS]");
    try {
        platform::TBitmap output;
        output.LoadFromFile(argv[1]);
        if (output.PixelFormat() != platform::pf8bit)
            return Fail("not 8 bits per pixel");
        const std::vector<platform::TRGBQuad>& table = platform::BitmapImage(output.Handle())->ColorTable;
        if (table.empty() || table.size() > std::strtoul(argv[2], nullptr, 10))
            return Fail(std::to_string(table.size()) + " colour table entries, more than " + argv[2]);
        for (const std::uint8_t index : Indices(output))
            if (index >= table.size())
                return Fail("index " + std::to_string(index) + " outside the colour table");
        if (argc == 3)
            return 0;

        platform::TBitmap input;
        input.LoadFromFile(argv[3]);
        const auto expected =
            gif::ReduceBitmapColors(input, static_cast<gif::TReductionMethod>(std::atoi(argv[4])),
                                    static_cast<gif::TDitherKind>(std::atoi(argv[5])), std::atoi(argv[6]), nullptr);
        if (expected->Width() != output.Width() || expected->Height() != output.Height())
            return Fail("not the input's size");
        if (Indices(*expected) != Indices(output))
            return Fail("pixels differ from the library's reduction");
        const std::vector<platform::TRGBQuad>& full = platform::BitmapImage(expected->Handle())->ColorTable;
        if (table.size() > full.size() || !std::equal(table.begin(), table.end(), full.begin()))
            return Fail("colours differ from the library's reduction");
        return 0;
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}
