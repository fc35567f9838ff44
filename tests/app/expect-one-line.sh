#!/bin/sh
# Runs a command that should fail with one line of explanation: checks its
# exit status, that it wrote exactly one line (standard error and output
# together) and that the line matches an extended regular expression.
# usage: expect-one-line.sh STATUS REGEX COMMAND [ARGUMENT...]
status=$1
regex=$2
shift 2
output=$("$@" 2>&1)
got=$?
lines=$(printf '%s\n' "$output" | wc -l)
fail=0
[ "$got" -eq "$status" ] || { echo "exit status $got, expected $status"; fail=1; }
[ "$lines" -eq 1 ] || { echo "$lines lines written, expected 1"; fail=1; }
printf '%s\n' "$output" | grep -Eq -- "$regex" || { echo "the line does not match: $regex"; fail=1; }
[ "$fail" -eq 0 ] || printf -- '--- output\n%s\n' "$output"
exit "$fail"
