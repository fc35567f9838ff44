#!/usr/bin/python3
"""Octree quantisation to 256 colours: our rdQuantize beside ImageMagick's
convert -colors 256, on the same 24-bit sample frames, in one run.

For each tool: megapixels per second (medians over repeats) and the PSNR of
its result against the original frame. ImageMagick is timed as a whole
command (its usual use, start-up included) and through its own -bench option
(in one process: read, quantise, write). Ours is timed in process on a frame
already in memory (color_compare) and as a whole gifkit reduce command
(start-up, reading, writing the file safely). The ratio that matters is
printed last.

usage: compare_imagemagick.py BIN_DIR [--frames N] [--size WxH] [--repeat N]
  BIN_DIR holds make-frames, gifkit and color_compare (the build's bin/).
Needs ImageMagick's convert and python3 with PIL (Debian: imagemagick,
python3-pil).
"""

import argparse
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image

CONVERT = shutil.which("convert-im6.q16") or "/usr/bin/convert"


def psnr(original, reduced):
    """PSNR in dB of reduced against original, over the red, green and blue samples."""
    a = Image.open(original).convert("RGB").tobytes()
    b = Image.open(reduced).convert("RGB").tobytes()
    if len(a) != len(b):
        raise SystemExit(f"{reduced}: not the size of {original}")
    squared = sum((x - y) * (x - y) for x, y in zip(a, b))
    if squared == 0:
        return math.inf
    return 10 * math.log10(255 * 255 * len(a) / squared)


def median_seconds(command, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def imagemagick_bench_seconds(frame, options, out, repeat):
    """Seconds per frame by convert -bench (one process, one thread)."""
    result = subprocess.run([CONVERT, "-limit", "thread", "1", "-bench", str(repeat), frame, *options, out],
                            check=True, capture_output=True, text=True)
    rates = re.findall(r"Performance\[\d+\]: \d+i ([0-9.]+)ips", result.stdout + result.stderr)
    return 1 / float(rates[0]) if rates else math.nan


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("bin_dir")
    parser.add_argument("--frames", type=int, default=5)
    parser.add_argument("--size", default="450x450")
    parser.add_argument("--repeat", type=int, default=7)
    args = parser.parse_args()
    width, height = (int(v) for v in args.size.split("x"))
    tool = lambda name: os.path.join(args.bin_dir, name)

    work = tempfile.mkdtemp(prefix="color-compare-")
    try:
        frames_dir = os.path.join(work, "frames")
        subprocess.run([tool("make-frames"), "--out", frames_dir, "--count", str(args.frames), "--bits", "24",
                        "--width", str(width), "--height", str(height)], check=True)
        frames = sorted(os.path.join(frames_dir, f) for f in os.listdir(frames_dir) if f.endswith(".bmp"))
        pixels = width * height * len(frames)

        rows = []  # (name, seconds for all frames, mean PSNR, how it was timed)

        def measure(name, how, run_one):
            seconds, quality = 0.0, []
            for frame in frames:
                out = os.path.join(work, "out-" + os.path.basename(frame))
                seconds += run_one(frame, out)
                quality.append(psnr(frame, out))
            rows.append((name, seconds, statistics.mean(quality), how))

        for label, options in (("ImageMagick -colors 256 -dither None", ["-dither", "None", "-colors", "256"]),
                               ("ImageMagick -colors 256", ["-colors", "256"])):
            measure(label, "whole command",
                    lambda frame, out, o=options: median_seconds([CONVERT, frame, *o, out], args.repeat))
            measure(label, "convert -bench, 1 thread",
                    lambda frame, out, o=options: imagemagick_bench_seconds(frame, o, out, args.repeat))

        for label, dither in (("rdQuantize, dkNearest", "nearest"), ("rdQuantize, dkFloydSteinberg", "floydsteinberg")):
            def in_process(frame, out, d=dither):
                outdir = os.path.join(work, "ours")
                os.makedirs(outdir, exist_ok=True)
                line = subprocess.run([tool("color_compare"), "--dither", d, "--repeat", str(args.repeat), outdir,
                                       frame], check=True, capture_output=True, text=True).stdout.split()
                shutil.copyfile(os.path.join(outdir, os.path.basename(frame)), out)
                return float(line[1]) / 1000
            measure(label, "in process (color_compare)", in_process)
            measure(label, "whole command (gifkit reduce)",
                    lambda frame, out, d=dither: median_seconds(
                        [tool("gifkit"), "reduce", frame, out, "--method", "quantize", "--dither", d], args.repeat))

        print(f"{len(frames)} frames of {width} x {height}, medians of {args.repeat} runs each\n")
        print(f"{'tool':38} {'timed as':31} {'Mpx/s':>9} {'ms/frame':>9} {'PSNR dB':>8}")
        for name, seconds, quality, how in rows:
            print(f"{name:38} {how:31} {pixels / seconds / 1e6:9.2f} {1000 * seconds / len(frames):9.2f} "
                  f"{quality:8.2f}")

        def rate(name, how):
            return next(pixels / s for n, s, _, h in rows if n == name and h == how)

        ours = rate("rdQuantize, dkNearest", "in process (color_compare)")
        im_command = rate("ImageMagick -colors 256 -dither None", "whole command")
        im_bench = rate("ImageMagick -colors 256 -dither None", "convert -bench, 1 thread")
        print(f"\nrdQuantize dkNearest in process vs convert -dither None -colors 256 as a command: "
              f"{ours / im_command:.1f}x")
        print(f"rdQuantize dkNearest in process vs convert -dither None -colors 256 in one process: "
              f"{ours / im_bench:.1f}x")
        print(f"gifkit reduce --method quantize vs convert -dither None -colors 256, both as commands: "
              f"{rate('rdQuantize, dkNearest', 'whole command (gifkit reduce)') / im_command:.1f}x")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
