#!/bin/sh
# Runs a command and checks its exit status, and that its standard error and
# standard output match extended regular expressions (an empty one matches
# anything).
# usage: expect.sh STATUS STDERR_REGEX STDOUT_REGEX COMMAND [ARGUMENT...]
status=$1
err=$2
out=$3
shift 3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$@" >"$tmp/out" 2>"$tmp/err"
got=$?
fail=0
if [ "$got" -ne "$status" ]; then
  echo "exit status $got, expected $status"
  fail=1
fi
if [ -n "$err" ] && ! grep -Eq -- "$err" "$tmp/err"; then
  echo "standard error does not match: $err"
  fail=1
fi
if [ -n "$out" ] && ! grep -Eq -- "$out" "$tmp/out"; then
  echo "standard output does not match: $out"
  fail=1
fi
if [ "$fail" -ne 0 ]; then
  echo "--- standard output"
  cat "$tmp/out"
  echo "--- standard error"
  cat "$tmp/err"
fi
exit "$fail"
