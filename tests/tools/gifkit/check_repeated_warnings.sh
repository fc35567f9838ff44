#!/bin/sh
# A warning that a file raises again and again is printed once, with how many
# more there were: by info (text and JSON) and on standard error by copy.
# usage: check_repeated_warnings.sh GIFKIT MAKE_PATHOLOGICAL.py WORKDIR
gifkit=$1
make=$2
work=$3
mkdir -p "$work"
gif="$work/unknown-label-3.gif"
python3 "$make" unknown 3 "$gif" || exit 1
fail=0
text=$("$gifkit" info "$gif") || fail=1
if [ "$(printf '%s\n' "$text" | grep -c '^warning:')" -ne 1 ] ||
   ! printf '%s\n' "$text" | grep -qx 'warning: Unknown extension type (and 2 more)'; then
  echo "info: expected one warning line 'Unknown extension type (and 2 more)'"
  fail=1
fi
json=$("$gifkit" info "$gif" --json) || fail=1
if ! printf '%s\n' "$json" | grep -q '"warnings": \["Unknown extension type (and 2 more)"\]}$'; then
  echo "info --json: expected the warnings [\"Unknown extension type (and 2 more)\"]"
  fail=1
fi
err=$("$gifkit" copy "$gif" "$work/unknown-label-copy.gif" 2>&1 >/dev/null) || fail=1
if [ "$err" != "gifkit: $gif: warning: Unknown extension type (and 2 more)" ]; then
  echo "copy: expected one warning line on standard error"
  fail=1
fi
if [ "$fail" -ne 0 ]; then
  printf -- '--- info\n%s\n--- info --json\n%s\n--- copy (standard error)\n%s\n' "$text" "$json" "$err"
fi
exit "$fail"
