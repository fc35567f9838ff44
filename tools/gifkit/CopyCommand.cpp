// gifkit copy: a GIF file read into a document and written out again, with
// the LZW or the run-length encoder.

#include <cstdio>
#include <string>
#include <vector>

#include "gifkit/gif/FrameEncodePool.h"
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
    const std::string& output = parsed.Positional[1];
    const LoadedGIF loaded = LoadGIFFile(parsed.Positional[0]);
    loaded.Document->SetCompressionKind(rle ? gif::ckRLE : gif::ckLZW);
    loaded.Document->SetLossiness(lossiness);
    const TStopwatch stopwatch;
    SaveGIFFile(*loaded.Document, output);
    Detail("%s: written with the %s encoder on %d threads%s, in %.2f s", OutputName(output).c_str(),
           rle ? "run-length" : "LZW", gif::FrameEncodeThreads(), WrittenSizeText(output).c_str(), stopwatch.Seconds());
    WarnAll(parsed.Positional[0], loaded.Warnings);
    return kExitSuccess;
}

}  // namespace

const Command kCopyCommand = {"copy", "gifkit copy IN.gif OUT.gif [--rle] [--lossy N]",
                              "  Reads a GIF file and writes it again (with --rle, through the run-length encoder;\n"
                              "  with --lossy N, see generate).",
                              RunCopy};

}  // namespace gifkit
