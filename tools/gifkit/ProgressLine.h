#pragma once

// The progress line of a long command: one line on standard error, written
// only when standard error is a terminal, rewritten in place as the work
// goes on and blanked before anything else is printed, so that nothing of it
// stays on the screen once the command is done.

#include <cstddef>
#include <string>

namespace gifkit {

class TProgressLine {
public:
    // Shows nothing unless Enabled and standard error is a terminal.
    explicit TProgressLine(bool Enabled);
    ~TProgressLine();
    TProgressLine(const TProgressLine&) = delete;
    TProgressLine& operator=(const TProgressLine&) = delete;

    bool Shown() const { return FShown; }
    // Replaces the line with Text (cut to the terminal's width, so that it
    // never wraps); the same text again writes nothing.
    void Show(const std::string& Text);
    // Blanks the line and puts the cursor back at its start.
    void Clear();

private:
    bool FShown;
    std::size_t FColumns;
    // Columns the line takes now: what a shorter text must blank.
    std::size_t FWidth = 0;
    std::string FText;
};

}  // namespace gifkit
