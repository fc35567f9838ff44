// gifkit: the command-line front end of the GIF library. The first argument
// names the command; each command lives in a file of its own.

#include <algorithm>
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
#include "tools/gifkit/Manual.h"
#include "tools/gifkit/SignalCleanup.h"

namespace {

using gifkit::Command;

const Command* const kCommands[] = {
    &gifkit::kInfoCommand,     &gifkit::kDecodeCommand,   &gifkit::kCopyCommand,     &gifkit::kReduceCommand,
    &gifkit::kCoalesceCommand, &gifkit::kGenerateCommand, &gifkit::kOptimizeCommand,
};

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
        if (Name == command->Help.Name)
            return command;
    return nullptr;
}

// Nothing to tell when the reader of standard output has gone: the process
// ends as cat and grep end there, killed by SIGPIPE (141 in a shell).
[[noreturn]] void EndForGoneReader() {
    gifkit::Progress().Clear();
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
    std::_Exit(128 + SIGPIPE);
}

// Standard output that failed (a full device) is an output that could not
// be written, even after the command's work; a reader that has gone ends
// the process quietly.
int CheckStandardOutput(int Status) {
    errno = 0;
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0)
        return Status;
    const int failure = errno;
    const int error = failure != 0 ? failure : EIO;
    if (gifkit::StandardOutputReaderGone(failure)) {
        if (Status != gifkit::kExitSuccess)
            return Status;
        EndForGoneReader();
    }
    std::fprintf(stderr, "gifkit: standard output: %s\n", std::strerror(error));
    return Status == gifkit::kExitSuccess ? gifkit::kExitCannotCreate : Status;
}

// The options every command takes, which may come before the command too.
bool IsCommonOption(const std::string& Argument) {
    for (const char* name : {"-q", "--quiet", "-v", "--verbose", "-h", "--help", "--version"})
        if (Argument == name)
            return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    gifkit::RemoveTemporaryFilesOnSignals();
    // A reader that goes away makes writes fail with EPIPE, so that the
    // command unwinds before the process ends quietly (EndForGoneReader).
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // gifkit -q decode ...: the common options before the command join those
    // after it.
    std::size_t named = 0;
    for (; named < arguments.size() && arguments[named].size() > 1 && arguments[named][0] == '-'; ++named)
        if (!IsCommonOption(arguments[named])) {
            std::fprintf(stderr,
                         "gifkit: unknown option %s\nusage: gifkit COMMAND [ARGUMENTS] (gifkit --help lists them)\n",
                         arguments[named].c_str());
            return gifkit::kExitUsage;
        }
    const std::vector<std::string> leading(arguments.begin(), arguments.begin() + static_cast<std::ptrdiff_t>(named));
    const auto leads = [&leading](const char* Name) {
        return std::find(leading.begin(), leading.end(), Name) != leading.end();
    };
    if ((named == arguments.size() && (leads("--help") || leads("-h"))) ||
        (named < arguments.size() && arguments[named] == "help")) {
        std::fputs(gifkit::manual::kHelp, stdout);
        return CheckStandardOutput(gifkit::kExitSuccess);
    }
    if (named == arguments.size() && leads("--version")) {
        std::puts("gifkit " GIFKIT_VERSION_STRING);
        return CheckStandardOutput(gifkit::kExitSuccess);
    }
    if (named == arguments.size()) {
        std::fputs("gifkit: no command given\nusage: gifkit COMMAND [ARGUMENTS] (gifkit --help lists them)\n", stderr);
        return gifkit::kExitUsage;
    }
    const Command* command = FindCommand(arguments[named]);
    if (command == nullptr) {
        std::fprintf(stderr,
                     "gifkit: unknown command '%s'\nusage: gifkit COMMAND [ARGUMENTS] (gifkit --help lists them)\n",
                     arguments[named].c_str());
        return gifkit::kExitUsage;
    }
    if (const char* threads = std::getenv("GIFKIT_THREADS"))
        gif::SetFrameEncodeThreads(std::atoi(threads));
    if (!ReadPixelLimit("GIFKIT_MAX_PIXELS", gif::DefaultMaxPixels) ||
        !ReadPixelLimit("GIFKIT_MAX_DOCUMENT_PIXELS", gif::DefaultMaxDocumentPixels))
        return gifkit::kExitUsage;
    std::vector<std::string> rest = leading;
    rest.insert(rest.end(), arguments.begin() + static_cast<std::ptrdiff_t>(named) + 1, arguments.end());
    for (std::size_t i = 0; i < gifkit::OptionsEnd(rest); ++i) {
        const std::string& argument = rest[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(command->Help.Help, stdout);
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
    } catch (const gifkit::ReaderGoneError&) {
        EndForGoneReader();
    } catch (const gifkit::CommandError& e) {
        gifkit::Progress().Clear();
        if (e.File().empty())
            std::fprintf(stderr, "gifkit: %s\n", e.what());
        else
            std::fprintf(stderr, "gifkit: %s: %s\n", e.File().c_str(), e.what());
        if (e.Status() == gifkit::kExitUsage)
            std::fprintf(stderr, "%s\n", command->Help.Usage);
        return e.Status();
    } catch (const std::exception& e) {
        gifkit::Progress().Clear();
        std::fprintf(stderr, "gifkit: %s\n", e.what());
        return gifkit::kExitSoftware;
    }
}
