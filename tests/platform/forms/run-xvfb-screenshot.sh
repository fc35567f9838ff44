#!/bin/sh
# Runs the screenshot program under a private X server. Exit 77 (a skip for
# ctest) when the tools are not installed.
set -eu
program=$1
out=$2
. "$(dirname "$0")/../../support/require-x-tools.sh"
mkdir -p "$out"
QT_QPA_PLATFORM=xcb exec xvfb-run -a -s "-screen 0 800x600x24" "$program" "$out"
