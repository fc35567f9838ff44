// gifkit: the command-line front end of the GIF library. The first argument
// names the command; each command lives in a file of its own.

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "gifkit/gif/FrameEncodePool.h"
#include "gifkit/gif/GIFImage.h"
#include "gifkit/Version.h"
#include "tools/gifkit/Commands.h"
#include "tools/gifkit/SignalCleanup.h"

namespace {

using gifkit::Command;

const Command* const kCommands[] = {
    &gifkit::kInfoCommand,     &gifkit::kDecodeCommand,   &gifkit::kCopyCommand,     &gifkit::kReduceCommand,
    &gifkit::kCoalesceCommand, &gifkit::kGenerateCommand, &gifkit::kOptimizeCommand,
};

// What every command takes besides its own options.
constexpr const char* kCommonOptions =
    "Every command also takes:\n"
    "  -q, --quiet    no progress line and no warnings: only the result and errors\n"
    "  -v, --verbose  the options in effect, a line per frame and the time taken (on\n"
    "                 standard error; info prints the colour tables too)\n"
    "  -h, --help     the command's usage; --version, gifkit's version\n"
    "A progress line is shown on standard error while a long command runs, only when\n"
    "standard error is a terminal; it is blanked before anything else is printed.\n";

void PrintHelp(std::FILE* Out) {
    std::fputs("usage: gifkit COMMAND [ARGUMENTS]\n       gifkit --help\n       gifkit --version\n\nCommands:\n", Out);
    for (const Command* command : kCommands)
        std::fprintf(Out, "\n%s\n%s\n", command->Usage, command->Summary);
    std::fprintf(Out, "\n%s", kCommonOptions);
    std::fputs(
        "\nFiles: - as an input file (FILE.gif, IN.gif, IN.bmp, --palette FILE.bmp) reads standard input\n"
        "to its end, and as an output file (OUT.gif, OUT.bmp, OUT.png) writes standard output, which then\n"
        "carries nothing else (optimize and generate --optimize print their sizes on standard error):\n"
        "  gifkit copy - - < in.gif > out.gif\n"
        "A file is saved whole or not at all: a regular file is replaced only once its new bytes are\n"
        "complete, keeping its permissions; a symbolic link is followed and stays a link; a device,\n"
        "FIFO or socket is written into; a file you may not write (or with no write bit) is refused.\n"
        "Interrupted (SIGINT, SIGTERM, SIGHUP), gifkit removes the file it was writing, leaving the old one.\n"
        "\nExit status: 0 success, 64 bad usage, 65 an input that does not decode, 66 an input\n"
        "that cannot be opened, 70 an internal failure, 73 an output that cannot be written\n"
        "(standard output included: a full device, a pipe whose reader has gone).\n"
        "\nEnvironment: GIFKIT_THREADS=N codes the frames of a save on N threads (default one per\n"
        "core; 1 codes them one after the other). The file is the same either way.\n"
        "GIFKIT_MAX_PIXELS=N refuses (status 65, before anything is allocated) a frame, logical\n"
        "screen or picture of more than N pixels (default 134217728, 2^27); GIFKIT_MAX_DOCUMENT_PIXELS=N\n"
        "refuses a file whose frames hold more than N pixels in all (default 1073741824, 2^30).\n"
        "0 means no limit; a larger value lets a trusted file through.\n",
        Out);
}

// A pixel limit from the environment: a whole number, 0 for none.
bool ReadPixelLimit(const char* Name, std::int64_t& Limit) {
    const char* text = std::getenv(Name);
    if (text == nullptr)
        return true;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (*text == '\0' || *end != '\0' || errno != 0 || value < 0) {
        std::fprintf(stderr, "gifkit: %s must be a whole number of pixels (0 for no limit), not '%s'\n", Name, text);
        return false;
    }
    Limit = value;
    return true;
}

const Command* FindCommand(const std::string& Name) {
    for (const Command* command : kCommands)
        if (Name == command->Name)
            return command;
    return nullptr;
}

// Standard output that failed (a full device, a pipe whose reader has gone)
// is an output that could not be written, even after the command's work.
int CheckStandardOutput(int Status) {
    errno = 0;
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0)
        return Status;
    const int error = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "gifkit: standard output: %s\n", std::strerror(error));
    return Status == gifkit::kExitSuccess ? gifkit::kExitCannotCreate : Status;
}

}  // namespace

int main(int argc, char** argv) {
    gifkit::RemoveTemporaryFilesOnSignals();
    // A reader that goes away makes writes fail with EPIPE, reported as
    // any failed output, instead of ending the process without a word.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) {
        std::fputs("gifkit: no command given\nusage: gifkit COMMAND [ARGUMENTS] (gifkit --help lists them)\n", stderr);
        return gifkit::kExitUsage;
    }
    if (arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "help") {
        PrintHelp(stdout);
        return CheckStandardOutput(gifkit::kExitSuccess);
    }
    if (arguments[0] == "--version") {
        std::puts("gifkit " GIFKIT_VERSION_STRING);
        return gifkit::kExitSuccess;
    }
    const Command* command = FindCommand(arguments[0]);
    if (command == nullptr) {
        std::fprintf(stderr,
                     "gifkit: unknown command '%s'\nusage: gifkit COMMAND [ARGUMENTS] (gifkit --help lists them)\n",
                     arguments[0].c_str());
        return gifkit::kExitUsage;
    }
    if (const char* threads = std::getenv("GIFKIT_THREADS"))
        gif::SetFrameEncodeThreads(std::atoi(threads));
    if (!ReadPixelLimit("GIFKIT_MAX_PIXELS", gif::DefaultMaxPixels) ||
        !ReadPixelLimit("GIFKIT_MAX_DOCUMENT_PIXELS", gif::DefaultMaxDocumentPixels))
        return gifkit::kExitUsage;
    std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    for (const std::string& argument : rest) {
        if (argument == "--help" || argument == "-h") {
            std::printf("usage: %s\n%s\n%s", command->Usage, command->Summary, kCommonOptions);
            return CheckStandardOutput(gifkit::kExitSuccess);
        }
        if (argument == "--version") {
            std::puts("gifkit " GIFKIT_VERSION_STRING);
            return CheckStandardOutput(gifkit::kExitSuccess);
        }
    }
    try {
        gifkit::SetVerbosity(gifkit::TakeVerbosity(rest));
        return CheckStandardOutput(command->Run(rest));
    } catch (const gifkit::CommandError& e) {
        gifkit::Progress().Clear();
        if (e.File().empty())
            std::fprintf(stderr, "gifkit: %s\n", e.what());
        else
            std::fprintf(stderr, "gifkit: %s: %s\n", e.File().c_str(), e.what());
        if (e.Status() == gifkit::kExitUsage)
            std::fprintf(stderr, "usage: %s\n", command->Usage);
        return e.Status();
    } catch (const std::exception& e) {
        gifkit::Progress().Clear();
        std::fprintf(stderr, "gifkit: %s\n", e.what());
        return gifkit::kExitSoftware;
    }
}
