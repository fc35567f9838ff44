#!/bin/sh
# Installs the build into a scratch prefix and checks what a user gets: the
# command on the PATH, linked to the program, its 200 frames with the
# architecture-independent data, the desktop entry naming that command and
# its icon, and the icon itself.
# usage: check-install.sh BUILD_DIR PREFIX
set -eu
build=$1
prefix=$2
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
fail=0
check() { if ! eval "$2"; then echo "FAIL: $1"; fail=1; fi; }
program=$(readlink -f "$prefix/bin/gifkit-window" || true)
check "bin/gifkit-window links to the program" '[ -x "$program" ] && [ "$program" != "$prefix/bin/gifkit-window" ]'
frames=$prefix/share/gifkit-window/vorn
check "no frames lie beside the program" '[ ! -e "$(dirname "$program")/vorn" ]'
check "the 200 frames lie under share/" '[ "$(ls "$frames" | grep -c "^0001[0-9][0-9]\.bmp$\|^0000[0-9][0-9]\.bmp$")" -eq 200 ] && [ ! -e "$frames/000200.bmp" ]'
check "no build stamp is installed" '[ ! -e "$frames/.complete" ]'
desktop=$prefix/share/applications/gifkit-window.desktop
check "the desktop entry runs the command" 'grep -qx "Exec=gifkit-window" "$desktop" && grep -qx "Icon=gifkit-window" "$desktop"'
check "the icon is an SVG picture" 'grep -q "<svg" "$prefix/share/icons/hicolor/scalable/apps/gifkit-window.svg"'
if command -v desktop-file-validate >/dev/null 2>&1; then
  check "the desktop entry is valid" 'desktop-file-validate "$desktop"'
fi
# The installed command runs through the link: without a display it gets as
# far as saying so.
check "the installed command starts" 'env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/gifkit-window" 2>&1 | grep -q "xvfb-run"'
[ "$fail" -eq 0 ] && echo "install ok: $prefix"
exit "$fail"
