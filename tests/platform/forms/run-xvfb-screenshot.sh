#!/bin/sh
# Runs the screenshot program under a private X server. Exit 77 (a skip for
# ctest) when the tools are not installed.
set -eu
program=$1
out=$2
for tool in xvfb-run xauth import xdotool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (Debian packages xvfb, xauth, imagemagick, xdotool)"
    exit 77
  fi
done
mkdir -p "$out"
QT_QPA_PLATFORM=xcb exec xvfb-run -a -s "-screen 0 800x600x24" "$program" "$out"
