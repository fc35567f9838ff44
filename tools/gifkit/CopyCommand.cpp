// gifkit copy: a GIF file read into a document and written out again, with
// the LZW or the run-length encoder.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "gifkit/gif/FrameEncodePool.h"
#include "tools/gifkit/Commands.h"
#include "tools/gifkit/Manual.h"
#include "tools/gifkit/GIFFiles.h"
#include "tools/gifkit/LossyOption.h"

namespace gifkit {

namespace {

int RunCopy(const std::vector<std::string>& Arguments) {
    std::vector<std::string> arguments = Arguments;
    const bool rle = TakeFlag(arguments, "--rle");
    const std::int32_t lossiness = TakeLossiness(arguments);
    const std::optional<std::string> outputOption = TakeOutputOption(arguments);
    ParsedArguments parsed = ParseArguments(arguments, {});
    if (parsed.Positional.size() != (outputOption ? 1U : 2U))
        UsageError("copy takes an input and an output file");
    const std::string output = TakeGIFOutput(parsed.Positional, outputOption);
    RefuseWritingOverInputs(output, parsed.Positional);
    const LoadedGIF loaded = LoadGIFFile(parsed.Positional[0]);
    RefuseNoFrames(*loaded.Document, parsed.Positional[0]);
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

// Its usage, options and manual section: CopyCommand.md beside this file.
const Command kCopyCommand = {manual::kCopy, RunCopy};

}  // namespace gifkit
