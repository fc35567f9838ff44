#!/usr/bin/python3
"""Checks `--lossy N` of gifkit generate, copy and optimize.

    check_lossy.py GIFKIT CHECK_GIF_FRAMES WORK

- `--lossy 0` (and `--lossy=0`) writes the very bytes of no option, for
  generate, copy and optimize.
- With N > 0, giflib decodes the file to the pixels gifkit decodes
  (check_gif_frames), and Pillow, a decoder we did not write, composes
  pictures whose every pixel lies within the budget of the exact file's
  picture: 2 dR^2 + 4 dG^2 + 3 dB^2 <= 9 N^2. The files get smaller.
- GIFKIT_THREADS=1 and 3 write the same lossy bytes.
- generate streamed to a file and generate saving the whole document to
  standard output write the same lossy bytes, on 1 thread and on 3, with
  the transparent index in use (the coder trades against the picture
  beneath each frame) and with the other options that reach the coder.
Inputs: photograph-like frames (smooth colour with noise, 256 colours of
their own each), opaque and with the transparent index 255 in use.
Exits 1 listing every failure, 77 (skip) when Pillow is missing.
"""

import os
import random
import shutil
import subprocess
import sys

try:
    from PIL import Image
except ImportError:
    print("check_lossy: Pillow is not installed", file=sys.stderr)
    sys.exit(77)

COUNT, WIDTH, HEIGHT = 8, 80, 60
failures = []


def run(*command, threads=None, stdout=subprocess.PIPE):
    env = None if threads is None else dict(os.environ, GIFKIT_THREADS=threads)
    result = subprocess.run(command, stdout=stdout, stderr=subprocess.PIPE, text=True, env=env)
    if result.returncode != 0:
        failures.append(f"{' '.join(command)}: exit {result.returncode}: {result.stderr.strip()}")
    return result.returncode == 0


def make_frames(folder):
    os.makedirs(folder)
    rng = random.Random(7)
    for i in range(COUNT):
        image = Image.new("RGB", (WIDTH, HEIGHT))
        pixels = []
        for y in range(HEIGHT):
            for x in range(WIDTH):
                noise = rng.randrange(-12, 13)
                pixels.append((min(255, max(0, 3 * x + 2 * i + noise)),
                               min(255, max(0, 4 * y + noise)),
                               min(255, max(0, 255 - 2 * x - y + 5 * i + noise))))
        image.putdata(pixels)
        image.quantize(256).save(os.path.join(folder, f"{i:06d}.bmp"))


def composed(path):
    with Image.open(path) as animation:
        frames = []
        for index in range(animation.n_frames):
            animation.seek(index)
            frames.append(list(animation.convert("RGB").getdata()))
        return frames


def check_within(name, exact, lossy, budget):
    want, got = composed(exact), composed(lossy)
    if len(want) != len(got):
        failures.append(f"{name}: {len(got)} pictures, {len(want)} expected")
        return
    bound, changed = 9 * budget * budget, 0
    for f, (a, b) in enumerate(zip(want, got)):
        for p, (x, y) in enumerate(zip(a, b)):
            error = 2 * (x[0] - y[0]) ** 2 + 4 * (x[1] - y[1]) ** 2 + 3 * (x[2] - y[2]) ** 2
            if error > bound:
                failures.append(f"{name}: picture {f} pixel {p}: {x} became {y}, error {error} > {bound}")
                return
            changed += x != y
    if changed == 0:
        failures.append(f"{name}: no pixel changed")
    if os.path.getsize(lossy) >= os.path.getsize(exact):
        failures.append(f"{name}: {os.path.getsize(lossy)} bytes, not fewer than {os.path.getsize(exact)}")


def same_bytes(name, a, b):
    with open(a, "rb") as x, open(b, "rb") as y:
        if x.read() != y.read():
            failures.append(f"{name}: {b} differs from {a}")


def main():
    gifkit, check_frames, work = sys.argv[1:4]
    shutil.rmtree(work, ignore_errors=True)
    frames = os.path.join(work, "frames")
    make_frames(frames)
    out = lambda name: os.path.join(work, name + ".gif")
    generate = [gifkit, "generate", frames, "--count", str(COUNT), "--quiet"]
    inputs = {"opaque": ["--transparent", "none"], "transparent": []}

    for kind, options in inputs.items():
        # No option, 0 apart and 0 attached: the same bytes.
        run(*generate[:3], out(f"{kind}"), *generate[3:], *options)
        for spelling in (["--lossy", "0"], ["--lossy=0"]):
            tag = spelling[-1].replace("=", "")
            run(*generate[:3], out(f"{kind}-gen-{tag}"), *generate[3:], *options, *spelling)
            same_bytes(f"generate {kind} {spelling}", out(kind), out(f"{kind}-gen-{tag}"))
        run(gifkit, "copy", out(kind), out(f"{kind}-copy"))
        run(gifkit, "copy", out(kind), out(f"{kind}-copy-0"), "--lossy", "0")
        same_bytes(f"copy {kind} --lossy 0", out(f"{kind}-copy"), out(f"{kind}-copy-0"))
        run(gifkit, "optimize", out(kind), out(f"{kind}-opt"), "--force")
        run(gifkit, "optimize", out(kind), out(f"{kind}-opt-0"), "--force", "--lossy", "0")
        same_bytes(f"optimize {kind} --lossy 0", out(f"{kind}-opt"), out(f"{kind}-opt-0"))

        for budget in (6, 30, 100):
            name = f"{kind}-{budget}"
            if run(gifkit, "copy", out(kind), out(f"{name}-copy"), f"--lossy={budget}"):
                decoded = os.path.join(work, f"{name}-decoded")
                if run(gifkit, "decode", out(f"{name}-copy"), decoded):
                    run(check_frames, "decoded", out(f"{name}-copy"), decoded)
                check_within(f"copy {name}", out(kind), out(f"{name}-copy"), budget)
            if run(*generate[:3], out(f"{name}-gen"), *generate[3:], *options, "--lossy", str(budget)):
                check_within(f"generate {name}", out(kind), out(f"{name}-gen"), budget)
            if run(gifkit, "optimize", out(kind), out(f"{name}-opt"), "--force", "--lossy", str(budget)):
                check_within(f"optimize {name}", out(kind), out(f"{name}-opt"), budget)
                if os.path.getsize(out(f"{name}-opt")) >= os.path.getsize(out(f"{kind}-opt")):
                    failures.append(f"optimize {name}: not smaller than optimize alone")

    # Streamed to a file as each frame is coded, or held whole and saved to
    # standard output: the same bytes, on one worker thread and on several.
    for case, options in enumerate((["--lossy", "6"], ["--lossy", "30"], ["--lossy", "100"],
                                    ["--lossy", "30", "--colors", "64", "--transparent", "63"])):
        for threads in ("1", "3"):
            name = f"paths-{case}-{threads}"
            streamed = run(*generate[:3], out(f"{name}-file"), *generate[3:], *options, threads=threads)
            with open(out(f"{name}-stdout"), "wb") as whole:
                saved = run(*generate[:3], "-", *generate[3:], *options, threads=threads, stdout=whole)
            if streamed and saved:
                same_bytes(f"generate {' '.join(options)} with GIFKIT_THREADS={threads}, to a file and to standard "
                           "output", out(f"{name}-stdout"), out(f"{name}-file"))

    # The same bytes on one worker thread and on several.
    for threads in ("1", "3"):
        result = subprocess.run([gifkit, "optimize", out("transparent"), out(f"threads-{threads}"), "--force",
                                 "--lossy", "40"], env=dict(os.environ, GIFKIT_THREADS=threads),
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if result.returncode != 0:
            failures.append(f"optimize on {threads} threads: {result.stderr.strip()}")
    same_bytes("optimize --lossy 40 on 1 and 3 threads", out("threads-1"), out("threads-3"))

    for failure in failures:
        print("check_lossy: " + failure, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
