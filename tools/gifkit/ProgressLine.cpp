#include "tools/gifkit/ProgressLine.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace gifkit {

namespace {

// When the terminal does not say how wide it is.
constexpr std::size_t kDefaultColumns = 80;

std::size_t TerminalColumns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
        return size.ws_col;
    return kDefaultColumns;
}

}  // namespace

TProgressLine::TProgressLine(bool Enabled)
    : FShown(Enabled && ::isatty(STDERR_FILENO) == 1), FColumns(FShown ? TerminalColumns() : kDefaultColumns) {}

TProgressLine::~TProgressLine() { Clear(); }

void TProgressLine::Show(const std::string& Text) {
    if (!FShown || Text == FText)
        return;
    FText = Text;
    // The last column stays free: a line that fills it wraps on some
    // terminals, and a carriage return would not reach its start.
    const std::string shown = Text.substr(0, FColumns - 1);
    const std::size_t blank = FWidth > shown.size() ? FWidth - shown.size() : 0;
    std::fprintf(stderr, "\r%s%*s", shown.c_str(), static_cast<int>(blank), "");
    std::fflush(stderr);
    FWidth = shown.size() + blank;
}

void TProgressLine::Clear() {
    if (!FShown || FWidth == 0)
        return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(FWidth), "");
    std::fflush(stderr);
    FWidth = 0;
    FText.clear();
}

}  // namespace gifkit
