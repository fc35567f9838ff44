// gifkit reduce: any picture (BMP, PNG, JPEG) to a picture of 8 bits per pixel and at most 256
// colours, through the library's colour reduction, written as BMP, PNG or
// a one-frame GIF as its name says.

#include <algorithm>
#include <string>
#include <vector>

#include "gifkit/gif/color/ColorReduction.h"
#include "gifkit/gif/color/PerceptualQuantizer.h"
#include "gifkit/platform/Exceptions.h"
#include "tools/gifkit/Commands.h"
#include "tools/gifkit/Manual.h"
#include "tools/gifkit/GIFFiles.h"

namespace gifkit {

namespace {

// Cuts an 8-bit result's colour table after the highest index its pixels
// use; the entries after it stand for nothing.
void TrimColorTable(platform::TBitmap& Bitmap) {
    // The scan below reads one index byte per pixel, which holds for pf8bit alone; the 24-bit
    // result of --method none is left as it is.
    if (Bitmap.PixelFormat() != platform::pf8bit)
        return;
    std::uint8_t highest = 0;
    for (std::int32_t y = 0; y < Bitmap.Height(); ++y) {
        const auto* row = static_cast<const std::uint8_t*>(Bitmap.ScanLine(y));
        // The range stops at Width, so padding at the end of a row is not taken for pixels. The
        // row needs at least one pixel: on an empty range max_element answers the end, which must
        // not be read.
        highest = std::max(highest, *std::max_element(row, row + Bitmap.Width()));
    }
    // Indexes count from 0: a highest index of 9 keeps 10 entries, 255 keeps 256. Unused entries
    // below the highest stay, so no pixel has to be renumbered.
    std::vector<platform::TPaletteEntry> entries(std::size_t{highest} + 1);
    const auto count = static_cast<std::uint32_t>(entries.size());
    // Unless the whole count could be read, the bitmap keeps the table it had.
    if (platform::GetPaletteEntries(Bitmap.GetPalette(), 0, count, entries.data()) == count)
        Bitmap.SetPalette(platform::CreatePalette(entries));
}

// The entries of the colour table, or 0 for a bitmap without one.
std::int32_t ColorCount(platform::TBitmap& Bitmap) {
    const platform::TPixelFormat format = Bitmap.PixelFormat();
    if (format != platform::pf1bit && format != platform::pf4bit && format != platform::pf8bit)
        return 0;
    // With a null buffer the call copies nothing and answers how many entries the palette has.
    return static_cast<std::int32_t>(platform::GetPaletteEntries(Bitmap.GetPalette(), 0, 256, nullptr));
}

// Checks the options, and how they combine, before a picture is read, so a usage error costs no
// decoding and leaves the output alone. Then it loads, reduces, trims and saves, in that order.
int RunReduce(const std::vector<std::string>& Arguments) {
    const ParsedArguments arguments =
        ParseArguments(Arguments, {"--method", "--dither", "--bits", "--palette", "--format", "--colors"});
    if (arguments.Positional.size() != 2)
        UsageError("reduce takes an input and an output file (" + std::to_string(arguments.Positional.size()) +
                   (arguments.Positional.size() == 1 ? " file name given)" : " file names given)"));
    const std::string& input = arguments.Positional[0];
    const std::string& output = arguments.Positional[1];

    // What a run without options uses; each value changes only when its option is given.
    gif::TReductionMethod method = gif::rdPerceptual;
    gif::TDitherKind dither = gif::dkNearest;
    std::int32_t bits = 8;
    if (const std::string* name = arguments.Option("--method"))
        method = ParseReductionMethod("--method", *name);
    if (const std::string* name = arguments.Option("--dither"))
        dither = ParseDitherKind("--dither", *name);
    if (const std::string* text = arguments.Option("--bits"))
        bits = ParseInteger("--bits", *text, 1, 8);
    // Both checks get the arguments and not the parsed values: a bits of 8 does not tell whether
    // --bits was given.
    CheckBitsApply(arguments, method);
    CheckColorsApply(arguments, method);
    const std::int32_t colors = ParseColors(arguments, gif::kMaxPaletteColors);
    const std::string* paletteFile = arguments.Option("--palette");
    // After this check and the next, a palette file is present exactly when the method is
    // rdPalette, so the code below tests paletteFile alone.
    if (method == gif::rdPalette && paletteFile == nullptr)
        UsageError("--method palette needs --palette FILE.bmp");
    if (method != gif::rdPalette && paletteFile != nullptr)
        UsageError("--palette is only for --method palette");
    if (paletteFile != nullptr && IsStandardStream(*paletteFile) && IsStandardStream(input))
        UsageError("standard input can be read only once: the input and --palette cannot both be -");
    // --format, else the output's extension; standard output gets BMP, as
    // it always has.
    TPictureFormat format = TPictureFormat::Bmp;
    // --format wins over the extension: out.png with the BMP format named there is written as BMP.
    // Standard output without --format falls through all three branches and keeps the default.
    if (const std::string* name = arguments.Option("--format"))
        format = ParsePictureFormat("--format", *name, true);
    else if (const auto named = PictureFormatOf(output, true))
        format = *named;
    else if (!IsStandardStream(output))
        UsageError("reduce writes " + KnownExtensions(true) + " files, not '" + output + "' (or give --format)");
    if (format == TPictureFormat::Gif && method == gif::rdNone)
        UsageError("--method none keeps 24 bits per pixel, which a GIF cannot hold");
    // The palette file counts as an input too, so the output may not overwrite it either.
    std::vector<std::string> inputs{input};
    if (paletteFile != nullptr)
        inputs.push_back(*paletteFile);
    RefuseWritingOverInputs(output, inputs);
    Detail("%s%s%s, written as %s", ReductionSettingsText(method, dither, bits, colors).c_str(),
           paletteFile ? ", palette of " : "", paletteFile ? InputName(*paletteFile).c_str() : "",
           PictureFormatName(format));

    // Started after the checks, so the time in the last message covers reading, reducing and
    // writing.
    const TStopwatch stopwatch;
    Progress().Show("reading " + InputName(input));
    const auto source = LoadPictureFile(input);
    // The palette stays the palette bitmap's; the reduction copies it.
    std::unique_ptr<platform::TBitmap> paletteBitmap;
    // Borrowed from paletteBitmap, which is declared outside the block below so that it outlives
    // the reduction. Stays null without --palette.
    platform::HPALETTE palette = nullptr;
    if (paletteFile != nullptr) {
        paletteBitmap = LoadPictureFile(*paletteFile);
        const platform::TPixelFormat pixels = paletteBitmap->PixelFormat();
        if (pixels == platform::pf1bit || pixels == platform::pf4bit || pixels == platform::pf8bit)
            palette = paletteBitmap->GetPalette();
        // Catches both a pixel format without a colour table and an indexed bitmap that has no
        // palette to give.
        if (palette == nullptr)
            throw CommandError(kExitBadInput, InputName(*paletteFile),
                               "has no colour table to take a palette from (it needs 1, 4 or 8 bits per pixel)");
    }

    Progress().Show("reducing " + InputName(input));
    std::unique_ptr<platform::TBitmap> result;
    try {
        // The perceptual quantizer goes by a number of colours; the other methods share one call
        // that goes by bits, with a palette for rdPalette alone.
        result = method == gif::rdPerceptual ? gif::QuantizePerceptual(*source, colors)
                                             : gif::ReduceBitmapColors(*source, method, dither, bits, palette);
    } catch (const platform::Exception& e) {
        // Rethrown as a CommandError, so that main names the input and ends with the bad-input
        // status.
        throw CommandError(kExitBadInput, InputName(input), e.what());
    }
    // An empty result without an exception is laid to the program and not to the picture, hence
    // the other status.
    if (result->Empty())
        throw CommandError(kExitSoftware, InputName(input), "the reduction gave no image");
    // Done before the formats part ways, so that the saved file and the colour count in the last
    // message both come from the cut table.
    TrimColorTable(*result);
    Progress().Show("writing " + OutputName(output));
    if (format == TPictureFormat::Gif) {
        gif::TGIFImage document;
        try {
            document.Assign(result.get());
        } catch (const platform::Exception& e) {
            // The reduced picture is the program's own work, so a failure to take it in is not
            // reported as bad input.
            throw CommandError(kExitSoftware, OutputName(output), e.what());
        }
        // Stands outside the try, so an error from saving keeps its own status and text.
        SaveGIFFile(document, output);
    } else {
        SaveBitmapFile(*result, output, format);
    }
    // Comes after the save, as it tells the written size; result still owns the bitmap whose
    // dimensions and colours are read here.
    Detail("%s: %dx%d, %d colours%s, in %.2f s", OutputName(output).c_str(), result->Width(), result->Height(),
           ColorCount(*result), WrittenSizeText(output).c_str(), stopwatch.Seconds());
    return kExitSuccess;
}

}  // namespace

// Its usage, options and manual section: ReduceCommand.md beside this file.
const Command kReduceCommand = {manual::kReduce, RunReduce};

}  // namespace gifkit
