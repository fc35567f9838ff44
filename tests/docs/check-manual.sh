#!/bin/sh
# Checks a built manual page as the tools that read it see it: mandoc's
# linter finds nothing (style included), lexgrog (which makes the whatis
# database) reads its NAME line, man renders it at 80 columns without a
# warning, and it has each section named after it.
# usage: check-manual.sh PAGE SECTION...
page=$1
name=$(basename "$page" .1)
shift
fail=0
for tool in mandoc lexgrog man; do
  command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: $tool is not installed (scripts/install-deps test)"; exit 1; }
done
lint=$(mandoc -T lint -W style "$page" 2>&1) || true
[ -z "$lint" ] || { printf 'FAIL: mandoc -T lint:\n%s\n' "$lint"; fail=1; }
whatis=$(lexgrog "$page" 2>&1)
printf '%s\n' "$whatis" | grep -q ": \"$name - " || { printf 'FAIL: lexgrog reads no NAME line:\n%s\n' "$whatis"; fail=1; }
warnings=$(MANWIDTH=80 man -l --warnings "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || { printf 'FAIL: man -l --warnings:\n%s\n' "$warnings"; fail=1; }
for section in "$@"; do
  grep -qx "\.SH $section" "$page" || { echo "FAIL: no section $section"; fail=1; }
done
[ "$fail" -eq 0 ] && echo "$page: clean, with $*"
exit "$fail"
