#!/bin/sh
# usage: run-window-smoke.sh PROGRAM OUTDIR [FOLDER]
# Runs window_smoke.py under a private X server large enough for the window.
# Exit 77 (a skip for ctest) when the tools are not installed.
set -eu
program=$1
out=$2
shift 2
. "$(dirname "$0")/../support/require-x-tools.sh"
if ! /usr/bin/python3 -c 'import PIL' 2>/dev/null; then
  echo "SKIP: Pillow is not installed (Debian package python3-pil)"
  exit 77
fi
mkdir -p "$out"
exec xvfb-run -a -s "-screen 0 1280x1024x24" /usr/bin/python3 "$(dirname "$0")/window_smoke.py" "$program" "$out" "$@"
