#!/bin/sh
# gifkit as another project uses it: installs the build into a scratch
# prefix and checks what lands there, builds examples/consumer against the
# prefix through find_package and through pkg-config, and once with gifkit
# as a subdirectory beside the consumer's own "platform" and "gif" targets
# and Debian's giflib; each consumer adds a frame to a GIF, and giflib reads
# the result. Last, the library alone configures with none of the optional
# packages.
# usage: check-packaging.sh SOURCE_DIR BUILD_DIR WORK_DIR
set -eu
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
work=$3
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
prefix=$work/prefix
fail=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAIL: $1"; fail=1; fi; }
step() { printf '\n== %s\n' "$*"; }
# The consumer builds use the compiler of the build under test, quietly, and
# no optimisation.
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
configure() {
  cmake -G Ninja -DCMAKE_CXX_COMPILER="$cxx" "$@" >"$work/last.log" 2>&1 || { cat "$work/last.log"; return 1; }
}
compile() { cmake --build "$@" -j2 >"$work/last.log" 2>&1 || { cat "$work/last.log"; return 1; }; }

step "install"
cmake --install "$build" --prefix "$prefix" >/dev/null
version=$(sed -n 's/^#define GIFKIT_VERSION_STRING "\(.*\)"$/\1/p' "$prefix/include/gifkit/Version.h")
libdir=$(cd "$(dirname "$(find "$prefix" -name gifkit.pc | head -n 1)")/.." && pwd)
check "headers as a consumer includes them" '[ -f "$prefix/include/gifkit/gif/GIFImage.h" ] && [ -f "$prefix/include/gifkit/gif/codec/LZWDecoder.h" ] && [ -f "$prefix/include/gifkit/platform/Streams.h" ]'
check "Version.h, Features.h and Export.h" '[ -n "$version" ] && [ -f "$prefix/include/gifkit/Export.h" ] && [ -f "$prefix/include/gifkit/Features.h" ]'
with_png=$(sed -n 's/^#define GIFKIT_WITH_PNG \([01]\)$/\1/p' "$prefix/include/gifkit/Features.h")
with_jpeg=$(sed -n 's/^#define GIFKIT_WITH_JPEG \([01]\)$/\1/p' "$prefix/include/gifkit/Features.h")
if [ "$with_png" = 1 ] && [ "$with_jpeg" = 1 ]; then
  check "the PNG and JPEG graphics' headers" '[ -f "$prefix/include/gifkit/platform/PngImage.h" ] && [ -f "$prefix/include/gifkit/platform/JpegImage.h" ]'
  check "gifkit.pc names libpng for a static library" '[ -n "$(find "$libdir" -maxdepth 1 -name "libgifkit.so*")" ] || grep -q "^Requires:.*libpng" "$libdir/pkgconfig/gifkit.pc"'
fi
check "no Qt-side header" '[ -z "$(find "$prefix/include" -name Widgets.h)" ] && ! grep -rlq "<Q[A-Za-z]*>" "$prefix/include"'
check "no source files among the headers" '[ -z "$(find "$prefix/include" -name "*.cpp")" ]'
check "the CMake package" '[ -f "$libdir/cmake/gifkit/gifkitConfig.cmake" ] && [ -f "$libdir/cmake/gifkit/gifkitConfigVersion.cmake" ] && [ -f "$libdir/cmake/gifkit/gifkitTargets.cmake" ]'
check "gifkit.pc" '[ -f "$libdir/pkgconfig/gifkit.pc" ]'
check "the library" '[ -f "$libdir/libgifkit_gif.a" ] || [ -n "$(find "$libdir" -maxdepth 1 -name "libgifkit.so.*")" ]'
check "no library named like giflib or a common word" '[ -z "$(find "$libdir" -maxdepth 1 -name "libgif.*" -o -maxdepth 1 -name "libplatform.*")" ]'
check "bin/gifkit prints the version" '[ "$("$prefix/bin/gifkit" --version)" = "gifkit $version" ]'
check "bin/gifkit-window prints the version" '[ "$("$prefix/bin/gifkit-window" --version)" = "gifkit-window $version" ]'
man=$prefix/share/man/man1
check "both manual pages" '[ -s "$man/gifkit.1" ] && [ -s "$man/gifkit-window.1" ]'
# Every command that gifkit --help lists has its section in the manual page.
commands=$("$prefix/bin/gifkit" --help | sed -n 's/^  \([a-z][a-z]*\)  .*/\1/p')
check "gifkit --help lists commands" '[ -n "$commands" ]'
for command in $commands; do
  check "gifkit.1 documents $command" 'grep -qx "\.SS $command" "$man/gifkit.1"'
done
check "the desktop entry and icon" '[ -f "$prefix/share/applications/gifkit-window.desktop" ] && [ -f "$prefix/share/icons/hicolor/scalable/apps/gifkit-window.svg" ]'
check "the 200 sample frames under share/" '[ "$(ls "$prefix/share/gifkit-window/vorn" | grep -c "^000[01][0-9][0-9]\.bmp$")" -eq 200 ]'
check "the licence text" '[ -f "$src/LICENSE" ] && grep -q "MIT License" "$src/LICENSE"'

# Inputs: a three-frame GIF of the test data and a 24-bit bitmap.
in_gif=$src/tests/data/gifkit/animated.gif
"$build/bin/make-frames" --out "$work/frame" --count 1 --width 23 --height 17 --bits 24 >/dev/null
in_bmp=$work/frame/000000.bmp
in_frames=$(giftext "$in_gif" | grep -c "^Image #")
# run NAME PROGRAM: the consumer adds one frame; giflib counts the frames.
run() {
  name=$1
  program=$2
  out=$work/$name.gif
  check "$name runs" '"$program" "$in_gif" "$in_bmp" "$out" >"$work/$name.out"'
  check "$name prints the input's frame count" 'grep -q "animated.gif: $in_frames frames" "$work/$name.out"'
  check "$name writes one frame more, as giflib reads it" '[ "$(giftext "$out" | grep -c "^Image #")" -eq $((in_frames + 1)) ]'
}

step "find_package(gifkit) from the prefix"
configure -S "$src/examples/consumer" -B "$work/find" -DCMAKE_PREFIX_PATH="$prefix"
compile "$work/find"
run find_package "$work/find/consumer"
mkdir -p "$work/major"
# The next major version is never offered as compatible (SameMajorVersion).
next_major=$((${version%%.*} + 1))
printf 'cmake_minimum_required(VERSION 3.25)\nproject(major LANGUAGES CXX)\nfind_package(gifkit %s REQUIRED)\n' "$next_major" >"$work/major/CMakeLists.txt"
check "gifkit $next_major is not offered as compatible with $version" '! cmake -S "$work/major" -B "$work/major/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null 2>&1'

step "pkg-config"
pc_flags=$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs gifkit)
echo "pkg-config --cflags --libs gifkit: $pc_flags"
check "pkg-config builds the consumer" '"$cxx" -std=c++20 -o "$work/consumer-pc" "$src/examples/consumer/main.cpp" $pc_flags'
run pkg_config "$work/consumer-pc"

step "add_subdirectory, with no Qt, GoogleTest, Google Benchmark, libpng or libjpeg, beside targets named platform and gif and giflib"
configure -S "$src/examples/consumer" -B "$work/subdir" -DUSE_SUBDIRECTORY="$src" -DWITH_GIFLIB=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_JPEG=ON -DGIFKIT_WITH_PNG=OFF -DGIFKIT_WITH_JPEG=OFF
compile "$work/subdir" --target consumer
run add_subdirectory "$work/subdir/consumer"
check "giflib, linked beside gifkit, reads the output" 'grep -q "giflib reads $((in_frames + 1)) frames" "$work/add_subdirectory.out"'
check "the consumer's own platform and gif libraries are linked" 'grep -q "own libraries: platform 1, gif 2" "$work/add_subdirectory.out"'
check "the consumer's build type is left alone" 'grep -q "^CMAKE_BUILD_TYPE:STRING=$" "$work/subdir/CMakeCache.txt"'
check "no tests registered in the consumer's build" '[ ! -e "$work/subdir/gifkit/CTestTestfile.cmake" ]'

step "the library alone: no tools, tests, benchmarks, fuzzers, window, PNG or JPEG, and none of their packages"
# Configured only: its compilation is the subdirectory build's above (the
# same sources with the same options), so what it adds is the top-level
# configuration without any optional package.
configure -S "$src" -B "$work/library-only" -DCMAKE_BUILD_TYPE=None -DGIFKIT_BUILD_TESTS=OFF -DGIFKIT_BUILD_APP=OFF \
  -DGIFKIT_BUILD_BENCH=OFF -DGIFKIT_BUILD_TOOLS=OFF -DGIFKIT_BUILD_FUZZ=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_JPEG=ON -DGIFKIT_WITH_PNG=OFF -DGIFKIT_WITH_JPEG=OFF
targets=$(cmake --build "$work/library-only" --target help 2>/dev/null | sed -n 's/^\([a-z_]*\): .*/\1/p')
check "the library-only build makes the library and no program" 'echo "$targets" | grep -qx gifkit_gif && ! echo "$targets" | grep -qx -e gifkit_cli -e gifkit-window -e gif_tests -e gifkit_make_frames'
check "the library-only build says it has no PNG or JPEG" 'grep -q "^#define GIFKIT_WITH_PNG 0$" "$work/library-only/include/gifkit/Features.h" && grep -q "^#define GIFKIT_WITH_JPEG 0$" "$work/library-only/include/gifkit/Features.h"'

echo
[ "$fail" -eq 0 ] && echo "packaging ok: $prefix"
exit "$fail"
