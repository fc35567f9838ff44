// gifkit optimize: a GIF file made smaller without changing what it shows,
// through the document's optimisation, with the sizes before and after.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tools/gifkit/Commands.h"
#include "tools/gifkit/Manual.h"
#include "tools/gifkit/GIFFiles.h"
#include "tools/gifkit/LossyOption.h"

namespace gifkit {

namespace {

struct StepName {
    const char* Name;
    gif::TGIFOptimizeStep Step;
};

constexpr StepName kStepNames[] = {
    {"crop", gif::osCropTransparent},
    {"merge", gif::osMergeFrames},
    {"redundant", gif::osRemoveRedundant},
    {"sort", gif::osSortColorTables},
};

// "crop,merge,redundant,sort", in any order and any selection.
gif::TGIFOptimizeSteps ParseSteps(const std::string& Text) {
    gif::TGIFOptimizeSteps steps;
    std::size_t start = 0;
    while (start <= Text.size()) {
        const std::size_t comma = Text.find(',', start);
        const std::string name = Text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        bool known = false;
        for (const StepName& entry : kStepNames)
            if (name == entry.Name) {
                steps.Include(entry.Step);
                known = true;
            }
        if (!known)
            UsageError("unknown --steps '" + name + "' (known: crop, merge, redundant, sort)");
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return steps;
}

gif::TGIFOptimizeSteps AllSteps() {
    gif::TGIFOptimizeSteps steps;
    for (const StepName& entry : kStepNames)
        steps.Include(entry.Step);
    return steps;
}

int RunOptimize(const std::vector<std::string>& Arguments) {
    std::vector<std::string> arguments = Arguments;
    const bool force = TakeFlag(arguments, "--force");
    const bool strip = TakeFlag(arguments, "--strip");
    const std::int32_t lossiness = TakeLossiness(arguments);
    const std::optional<std::string> outputOption = TakeOutputOption(arguments);
    ParsedArguments parsed = ParseArguments(arguments, {"--steps"});
    if (parsed.Positional.size() != (outputOption ? 1U : 2U))
        UsageError("optimize takes an input and an output file");
    const std::string output = TakeGIFOutput(parsed.Positional, outputOption);
    const std::string& input = parsed.Positional[0];
    // The one command that may write over its input (optimize IN.gif
    // IN.gif): the whole input is read before a byte is written, and the
    // file is replaced only once the new bytes are complete (SaveBytesFile).
    // So RefuseWritingOverInputs is not called here.
    const std::string* stepsText = parsed.Option("--steps");
    gif::TGIFOptimizeSteps steps = stepsText ? ParseSteps(*stepsText) : AllSteps();
    if (strip)
        steps.Include(gif::osStripMetadata);

    std::string stepNames;
    for (const StepName& entry : kStepNames)
        if (steps.Contains(entry.Step))
            stepNames += std::string(stepNames.empty() ? "" : ",") + entry.Name;
    Detail("steps %s%s%s", stepNames.c_str(), strip ? ", data blocks stripped" : "",
           force ? ", written even if larger" : "");

    // The input is read once: standard input cannot be read again.
    platform::TMemoryStream before;
    const LoadedGIF loaded = LoadGIFFile(input, &before);
    RefuseNoFrames(*loaded.Document, input);
    loaded.Document->SetLossiness(lossiness);
    const std::int32_t framesBefore = loaded.Document->Frames().ItemCount();
    const TStopwatch stopwatch;
    const auto beforeSize = static_cast<long long>(before.Size());
    const OptimizedSave saved = SaveOptimized(*loaded.Document, steps, force ? nullptr : &before, input, output);
    const auto afterSize = static_cast<long long>(saved.Size);
    Detail("frames %d, %d after optimising, in %.2f s", framesBefore, loaded.Document->Frames().ItemCount(),
           stopwatch.Seconds());
    // The sizes must not mix with the GIF's bytes on standard output.
    std::FILE* report = IsStandardStream(output) ? stderr : stdout;
    Result(report, "%s: %lld bytes\n%s: %lld bytes (%.1f%% of the input)%s", InputName(input).c_str(), beforeSize,
           OutputName(output).c_str(), afterSize,
           beforeSize > 0 ? 100.0 * static_cast<double>(afterSize) / static_cast<double>(beforeSize) : 0.0,
           saved.Optimized ? "" : ", the input as it was: optimised it would be larger");
    WarnAll(input, loaded.Warnings);
    return kExitSuccess;
}

}  // namespace

// Its usage, options and manual section: OptimizeCommand.md beside this file.
const Command kOptimizeCommand = {manual::kOptimize, RunOptimize};

}  // namespace gifkit
