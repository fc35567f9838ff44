// gifkit: the command-line front end of the GIF library. The first argument
// names the command; each command lives in a file of its own.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "gif/FrameEncodePool.h"
#include "gifkit/Version.h"
#include "tools/gifkit/Commands.h"

namespace {

using gifkit::Command;

const Command* const kCommands[] = {
    &gifkit::kInfoCommand,     &gifkit::kDecodeCommand,   &gifkit::kCopyCommand,     &gifkit::kReduceCommand,
    &gifkit::kCoalesceCommand, &gifkit::kGenerateCommand, &gifkit::kOptimizeCommand,
};

void PrintHelp(std::FILE* Out) {
    std::fputs("usage: gifkit COMMAND [ARGUMENTS]\n       gifkit --help\n       gifkit --version\n\nCommands:\n", Out);
    for (const Command* command : kCommands)
        std::fprintf(Out, "\n%s\n%s\n", command->Usage, command->Summary);
    std::fputs(
        "\nExit status: 0 success, 64 bad usage, 65 an input that does not decode, 66 an input\n"
        "that cannot be opened, 70 an internal failure, 73 an output that cannot be written.\n"
        "\nEnvironment: GIFKIT_THREADS=N codes the frames of a save on N threads (default one per\n"
        "core; 1 codes them one after the other). The file is the same either way.\n",
        Out);
}

const Command* FindCommand(const std::string& Name) {
    for (const Command* command : kCommands)
        if (Name == command->Name)
            return command;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) {
        std::fputs("gifkit: no command given\nusage: gifkit COMMAND [ARGUMENTS] (gifkit --help lists them)\n", stderr);
        return gifkit::kExitUsage;
    }
    if (arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "help") {
        PrintHelp(stdout);
        return gifkit::kExitSuccess;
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
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    for (const std::string& argument : rest)
        if (argument == "--help" || argument == "-h") {
            std::printf("usage: %s\n%s\n", command->Usage, command->Summary);
            return gifkit::kExitSuccess;
        }
    try {
        return command->Run(rest);
    } catch (const gifkit::CommandError& e) {
        if (e.File().empty())
            std::fprintf(stderr, "gifkit: %s\n", e.what());
        else
            std::fprintf(stderr, "gifkit: %s: %s\n", e.File().c_str(), e.what());
        if (e.Status() == gifkit::kExitUsage)
            std::fprintf(stderr, "usage: %s\n", command->Usage);
        return e.Status();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gifkit: %s\n", e.what());
        return gifkit::kExitSoftware;
    }
}
