#!/usr/bin/python3
"""Octree quantisation to 256 colours: our rdQuantize beside ImageMagick's
convert -colors 256 (with and without -dither None), on the same 24-bit
sample frames, in one run.

For each way of running each tool: megapixels per second and the PSNR of its
result against the original frame. ImageMagick is timed as a whole command
(its usual use, start-up included) and through its own -bench option (one
process, one thread: read, quantise, write). Ours is timed in process on a
frame already in memory (color_compare) and as a whole gifkit reduce command
(start-up, reading, writing the file safely, which syncs it to disk).

The tools take turns frame by frame and round by round, so that the shared
machine's load falls on all of them alike. Rates are given by wall time and
by processor time (user + system, which other work on the machine does not
inflate); each is the median over the rounds, summed over the frames.

usage: compare_imagemagick.py BIN_DIR [--frames N] [--size WxH] [--rounds N]
  BIN_DIR holds make-frames, gifkit and color_compare (the build's bin/).
Needs ImageMagick's convert and python3 with PIL (Debian: imagemagick,
python3-pil).
"""

import argparse
import math
import os
import re
import resource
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
    return math.inf if squared == 0 else 10 * math.log10(255 * 255 * len(a) / squared)


def run_command(command):
    """Runs a command; answers its wall and processor seconds."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if result.returncode != 0:
        raise SystemExit(f"{' '.join(command)} failed:\n{result.stderr}")
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu, result.stdout + result.stderr


class Way:
    """One tool run one way: how to time a frame, and what it took."""

    def __init__(self, tool, timed_as, timer):
        self.tool, self.timed_as, self.timer = tool, timed_as, timer
        self.times = {}  # frame -> list of (wall, cpu) seconds
        self.quality = []


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("bin_dir")
    parser.add_argument("--frames", type=int, default=5)
    parser.add_argument("--size", default="450x450")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    width, height = (int(v) for v in args.size.split("x"))
    tool = lambda name: os.path.join(args.bin_dir, name)
    repeat = 9  # runs inside one process, for the in-process ways

    work = tempfile.mkdtemp(prefix="color-compare-")
    try:
        frames_dir = os.path.join(work, "frames")
        subprocess.run([tool("make-frames"), "--out", frames_dir, "--count", str(args.frames), "--bits", "24",
                        "--width", str(width), "--height", str(height)], check=True)
        frames = sorted(os.path.join(frames_dir, f) for f in os.listdir(frames_dir) if f.endswith(".bmp"))
        pixels = width * height * len(frames)

        def convert_command(options):
            def timer(frame, out):
                wall, cpu, _ = run_command([CONVERT, frame, *options, out])
                return wall, cpu
            return timer

        def convert_bench(options):
            def timer(frame, out):
                _, _, text = run_command([CONVERT, "-limit", "thread", "1", "-bench", str(repeat), frame, *options,
                                          out])
                found = re.search(r"Performance\[\d+\]: (\d+)i ([0-9.]+)ips [0-9.e+-]+ ([0-9.]+)u", text)
                if not found:
                    raise SystemExit("convert -bench printed no performance line:\n" + text)
                iterations = int(found.group(1))
                return 1 / float(found.group(2)), float(found.group(3)) / iterations
            return timer

        def gifkit_command(dither):
            def timer(frame, out):
                wall, cpu, _ = run_command(
                    [tool("gifkit"), "reduce", frame, out, "--method", "quantize", "--dither", dither])
                return wall, cpu
            return timer

        def in_process(dither):
            def timer(frame, out):
                outdir = os.path.join(work, "ours")
                os.makedirs(outdir, exist_ok=True)
                _, _, text = run_command(
                    [tool("color_compare"), "--dither", dither, "--repeat", str(repeat), outdir, frame])
                fields = text.split()
                shutil.copyfile(os.path.join(outdir, os.path.basename(frame)), out)
                return float(fields[1]) / 1000, float(fields[2]) / 1000
            return timer

        no_dither, dither = ["-dither", "None", "-colors", "256"], ["-colors", "256"]
        ways = [
            Way("ImageMagick -colors 256 -dither None", "whole command", convert_command(no_dither)),
            Way("ImageMagick -colors 256 -dither None", "convert -bench, 1 thread", convert_bench(no_dither)),
            Way("ImageMagick -colors 256", "whole command", convert_command(dither)),
            Way("ImageMagick -colors 256", "convert -bench, 1 thread", convert_bench(dither)),
            Way("rdQuantize, dkNearest", "in process (color_compare)", in_process("nearest")),
            Way("rdQuantize, dkNearest", "whole command (gifkit reduce)", gifkit_command("nearest")),
            Way("rdQuantize, dkFloydSteinberg", "in process (color_compare)", in_process("floydsteinberg")),
            Way("rdQuantize, dkFloydSteinberg", "whole command (gifkit reduce)", gifkit_command("floydsteinberg")),
        ]
        for round_number in range(args.rounds):
            for frame in frames:
                for number, way in enumerate(ways):
                    out = os.path.join(work, f"out-{number}-{os.path.basename(frame)}")
                    way.times.setdefault(frame, []).append(way.timer(frame, out))
                    if round_number == 0:
                        way.quality.append(psnr(frame, out))

        def rates(way):
            wall = sum(statistics.median(t[0] for t in way.times[f]) for f in frames)
            cpu = sum(statistics.median(t[1] for t in way.times[f]) for f in frames)
            return pixels / wall / 1e6, pixels / cpu / 1e6, 1000 * wall / len(frames)

        print(f"{len(frames)} frames of {width} x {height}; medians of {args.rounds} rounds"
              f" (in-process ways: each round the median of {repeat} runs)\n")
        print(f"{'tool':37} {'timed as':30} {'Mpx/s wall':>10} {'Mpx/s cpu':>10} {'ms/frame':>9} {'PSNR dB':>8}")
        for way in ways:
            wall_rate, cpu_rate, ms = rates(way)
            print(f"{way.tool:37} {way.timed_as:30} {wall_rate:10.2f} {cpu_rate:10.2f} {ms:9.2f} "
                  f"{statistics.mean(way.quality):8.2f}")

        ours, ours_command = rates(ways[4]), rates(ways[5])
        im_command, im_bench = rates(ways[0]), rates(ways[1])
        print("\nRatios (wall / processor time):")
        print(f"  rdQuantize dkNearest in process vs convert -dither None -colors 256 as a command:  "
              f"{ours[0] / im_command[0]:5.1f}x / {ours[1] / im_command[1]:5.1f}x")
        print(f"  rdQuantize dkNearest in process vs convert -dither None -colors 256 in one process: "
              f"{ours[0] / im_bench[0]:5.1f}x / {ours[1] / im_bench[1]:5.1f}x")
        print(f"  gifkit reduce --method quantize vs convert -dither None -colors 256, as commands:    "
              f"{ours_command[0] / im_command[0]:5.1f}x / {ours_command[1] / im_command[1]:5.1f}x")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
