#!/bin/sh
# Runs every libFuzzer target of a GIFKIT_LIBFUZZER build for SECONDS each, seeded
# with a copy of the shared test data and of tests/data (the shared folder is
# read-only, and libFuzzer writes new inputs into its corpus folder). Exits non-zero when a
# target finds a crash; the crashing input is left in the scratch folder.
#
# With --total, SECONDS is the budget of the whole run, shared out evenly.
#
# usage: fuzz/run-fuzzers.sh [--total] SECONDS BUILD_DIR
set -eu

total=0
if [ "${1:-}" = "--total" ]; then
    total=1
    shift
fi
if [ $# -ne 2 ]; then
    echo "usage: $0 [--total] SECONDS BUILD_DIR" >&2
    exit 2
fi
seconds=$1
build=$(cd "$2" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
shared="$source_dir/../shared/testdata"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/gif-fuzz.XXXXXX")
echo "scratch folder: $scratch"

# target name, then the shared subfolder that seeds it
targets="bmp_fuzz:bmp gif_fuzz:gif gif_save_fuzz:gif gif_compose_fuzz:gif gif_optimize_fuzz:gif gif_lossy_fuzz:gif import_fuzz:bmp png_fuzz:png jpeg_fuzz:jpeg image_stream_fuzz:bmp"
if [ $total -eq 1 ]; then
    count=$(echo $targets | wc -w)
    seconds=$((seconds / count))
    [ "$seconds" -ge 1 ] || seconds=1
fi

status=0
for entry in $targets; do
    name=${entry%%:*}
    seeds=${entry#*:}
    binary="$build/bin/$name"
    if [ ! -x "$binary" ]; then
        echo "$name: not built (configure with -DGIFKIT_LIBFUZZER=ON)" >&2
        status=1
        continue
    fi
    corpus="$scratch/$name/corpus"
    artifacts="$scratch/$name/artifacts"
    mkdir -p "$corpus" "$artifacts"
    if [ -d "$shared/$seeds" ]; then
        find "$shared/$seeds" -type f -exec cp {} "$corpus/" \;
    fi
    # Our own fixtures and past findings seed every target too.
    if [ -d "$source_dir/tests/data" ]; then
        find "$source_dir/tests/data" -type f ! -name '*.txt' -exec cp {} "$corpus/" \;
    fi
    echo "== $name for $seconds s"
    # A GIF frame may rightly hold up to 2 GiB of pixels, so the limits sit
    # above that; beyond it the library refuses with an out-of-memory error.
    if ! "$binary" -max_total_time="$seconds" -rss_limit_mb=4096 -malloc_limit_mb=4096 -timeout=30 \
            -artifact_prefix="$artifacts/" "$corpus"; then
        echo "$name: FOUND A CRASH, inputs in $artifacts" >&2
        status=1
    fi
done
# Nothing found: the scratch folder holds nothing worth keeping.
if [ $status -eq 0 ]; then
    rm -rf "$scratch"
fi
exit $status
