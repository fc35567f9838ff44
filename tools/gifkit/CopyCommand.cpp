// gifkit copy: a GIF file read into a document and written out again, with
// the LZW or the run-length encoder.

#include <cstdio>
#include <string>
#include <vector>

#include "tools/gifkit/Commands.h"
#include "tools/gifkit/GIFFiles.h"
#include "tools/gifkit/LossyOption.h"

namespace gifkit {

namespace {

int RunCopy(const std::vector<std::string>& Arguments) {
    std::vector<std::string> arguments = Arguments;
    const bool rle = TakeFlag(arguments, "--rle");
    const std::int32_t lossiness = TakeLossiness(arguments);
    const ParsedArguments parsed = ParseArguments(arguments, {});
    if (parsed.Positional.size() != 2)
        UsageError("copy takes an input and an output file");
    const LoadedGIF loaded = LoadGIFFile(parsed.Positional[0]);
    loaded.Document->SetCompressionKind(rle ? gif::ckRLE : gif::ckLZW);
    loaded.Document->SetLossiness(lossiness);
    SaveGIFFile(*loaded.Document, parsed.Positional[1]);
    for (const std::string& warning : loaded.Warnings)
        std::fprintf(stderr, "gifkit: %s: warning: %s\n", InputName(parsed.Positional[0]).c_str(), warning.c_str());
    return kExitSuccess;
}

}  // namespace

const Command kCopyCommand = {"copy", "gifkit copy IN.gif OUT.gif [--rle] [--lossy N]",
                              "  Reads a GIF file and writes it again (with --rle, through the run-length encoder;\n"
                              "  with --lossy N, see generate).",
                              RunCopy};

}  // namespace gifkit
