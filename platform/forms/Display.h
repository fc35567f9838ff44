#pragma once

// Whether the window system can be reached before anything tries to: Qt's
// own failure to find a display ends the program with an abort and a page of
// text, where a person needs one line that says what to do.

#include <string>

namespace platform {

// Why no window can be shown here, or "" when one can: a display server to
// connect to (X11 by DISPLAY, Wayland by WAYLAND_DISPLAY), or a Qt platform
// that needs none (QT_QPA_PLATFORM=offscreen, say). A local X display that
// nothing listens on counts as missing; a remote one is trusted.
std::string DisplayProblem();

}  // namespace platform
