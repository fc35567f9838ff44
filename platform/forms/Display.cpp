/*
 * Judges from the environment whether a window can be shown, and words the reason if not. The Qt
 * platform and Wayland are settled by their variables alone. Only a local X display is probed, by
 * connecting to its server's socket and closing the connection at once.
 */
#include "gifkit/platform/forms/Display.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace platform {

namespace {

// An unset variable reads the same as an empty one.
std::string_view Env(const char* Name) {
    const char* value = std::getenv(Name);
    return value == nullptr ? std::string_view() : std::string_view(value);
}

bool ConnectsTo(const std::string& SocketPath, bool Abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name starts with a zero byte and is not terminated.
    const std::size_t offset = Abstract ? 1 : 0;
    if (SocketPath.size() + offset >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path + offset, SocketPath.data(), SocketPath.size());
    // The length is what ends an abstract name, so it must be exact. For /tmp/.X11-unix/X0 both
    // forms count 18 bytes of path: 17 characters plus the leading zero or the terminating one.
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + SocketPath.size() + (Abstract ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    return connected;
}

// ":N", ":N.S" and "unix:N" name a server on this machine; its socket is
// /tmp/.X11-unix/XN, on the file system or in the abstract namespace.
bool LocalXServerListens(std::string_view Display) {
    // Removes only "unix" and keeps the colon, so "unix:0" goes on as ":0".
    if (Display.starts_with("unix:"))
        Display.remove_prefix(4);
    if (!Display.starts_with(":"))
        return true;
    Display.remove_prefix(1);
    const std::string_view number = Display.substr(0, Display.find('.'));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const std::string path = "/tmp/.X11-unix/X" + std::string(number);
    return ConnectsTo(path, true) || ConnectsTo(path, false);
}

}  // namespace

std::string DisplayProblem() {
    const std::string_view platform = Env("QT_QPA_PLATFORM");
    if (!platform.empty() && !platform.starts_with("xcb") && !platform.starts_with("wayland"))
        return "";
    // A platform starting with xcb insists on X11, so a Wayland display does not help it; DISPLAY
    // must still be checked.
    if (!Env("WAYLAND_DISPLAY").empty() && !platform.starts_with("xcb"))
        return "";
    const std::string_view display = Env("DISPLAY");
    if (display.empty())
        return "no display to show the window on (DISPLAY is not set)";
    if (!LocalXServerListens(display))
        return "no X server answers on display " + std::string(display);
    return "";
}

}  // namespace platform
