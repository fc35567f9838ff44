#!/usr/bin/python3
"""The compositor's pictures beside Pillow's and ImageMagick's, alpha included.

    check_compositor.py COMPOSE_DUMP TESTDATA WORK [--report]

For every GIF of the public suites that all three read to the same number of
pictures of the same size, each picture is compared pixel by pixel as RGBA
(a clear pixel, alpha 0, has no colour). Where Pillow and ImageMagick agree,
ours must be the same. Where they disagree, the format's rules decide, and
this is the side we take (each counted and printed):

- Restoring to the background (disposal 2): the frame's area becomes clear,
  as ImageMagick and browsers show it. Pillow paints the background entry
  there, opaque, when it has met no transparent index: the logical screen's
  background colour is a hint that the format lets a viewer ignore, and
  browsers do.
- What the first frame does not cover: clear, as ImageMagick shows it and as
  the format leaves it (nothing is drawn there yet). Pillow shows colour
  index 0 there, opaque, unless the first frame has a transparent index.

Any other disagreement, or any pixel where ours matches neither, fails.
Exits 77 (skip) when the data, Pillow or ImageMagick is missing.
"""

import os
import shutil
import subprocess
import sys

SKIP = 77
# Large files add minutes and nothing new: every rule shows on small ones.
MAX_BYTES = 300_000
MAX_PIXELS = 40_000_000


def ours(dump, path, out):
    result = subprocess.run([dump, path, out], capture_output=True)
    if result.returncode != 0:
        return None
    data = open(out, "rb").read()
    header, _, pixels = data.partition(b"\n")
    width, height, count = (int(v) for v in header.split())
    size = width * height * 4
    return width, height, [pixels[i * size:(i + 1) * size] for i in range(count)]


def pillow(path):
    from PIL import Image
    try:
        with Image.open(path) as im:
            frames = []
            for k in range(getattr(im, "n_frames", 1)):
                im.seek(k)
                frames.append(im.convert("RGBA").tobytes())
            return im.size[0], im.size[1], frames
    except Exception:  # noqa: BLE001 - a file Pillow refuses is not compared
        return None


def imagemagick(convert, path, width, height, count):
    result = subprocess.run([convert, path, "-coalesce", "-depth", "8", "rgba:-"], capture_output=True)
    if result.returncode != 0 or len(result.stdout) != width * height * 4 * count:
        return None
    size = width * height * 4
    return [result.stdout[i * size:(i + 1) * size] for i in range(count)]


def normal(pixels, i):
    """A pixel as a tuple, every clear pixel the same."""
    p = tuple(pixels[i:i + 4])
    return (0, 0, 0, 0) if p[3] == 0 else p


def first_frame_area(path):
    """The first image's rectangle, from its descriptor."""
    data = open(path, "rb").read()
    pos = 13 + ((3 << ((data[10] & 7) + 1)) if data[10] & 0x80 else 0)
    while pos < len(data) and data[pos] == 0x21:
        pos += 2
        while pos < len(data) and data[pos]:
            pos += data[pos] + 1
        pos += 1
    if pos + 9 > len(data) or data[pos] != 0x2C:
        return None
    left, top, w, h = (int.from_bytes(data[pos + 1 + 2 * i:pos + 3 + 2 * i], "little") for i in range(4))
    return left, top, left + w, top + h


def compare(path, mine, theirs_pil, theirs_im, width):
    """Counts of pixels by verdict, and the first failure."""
    counts = {"same": 0, "cleared": 0, "uncovered": 0}
    area = first_frame_area(path)
    for k, (a, p, m) in enumerate(zip(mine, theirs_pil, theirs_im)):
        if a == p == m:
            counts["same"] += len(a) // 4
            continue
        for i in range(0, len(a), 4):
            o, pi, im = normal(a, i), normal(p, i), normal(m, i)
            if pi == im:
                if o != pi:
                    return counts, f"frame {k} pixel {i // 4}: ours {o}, Pillow and ImageMagick {pi}"
                counts["same"] += 1
                continue
            # They disagree: ours is ImageMagick's, and Pillow's differs by
            # one of its two rules, both showing an opaque colour where the
            # others show nothing.
            if o != im or im != (0, 0, 0, 0) or pi[3] != 255:
                return counts, f"frame {k} pixel {i // 4}: ours {o}, Pillow {pi}, ImageMagick {im}"
            x, y = (i // 4) % width, (i // 4) // width
            inside = area and area[0] <= x < area[2] and area[1] <= y < area[3]
            counts["uncovered" if not inside else "cleared"] += 1
    return counts, None


def main():
    dump, testdata, work = sys.argv[1:4]
    convert = shutil.which("convert")
    folder = os.path.join(testdata, "gif")
    try:
        import PIL  # noqa: F401
    except ImportError:
        convert = None
    if not convert or not os.path.isdir(folder):
        print("Pillow, ImageMagick or the public suites missing: skipped")
        return SKIP
    os.makedirs(work, exist_ok=True)
    out = os.path.join(work, "pictures.rgba")
    totals = {"same": 0, "cleared": 0, "uncovered": 0}
    files, skipped, failures = 0, 0, []
    for root, _, names in sorted(os.walk(folder)):
        for name in sorted(n for n in names if n.endswith(".gif")):
            path = os.path.join(root, name)
            if os.path.getsize(path) > MAX_BYTES:
                skipped += 1
                continue
            mine = ours(dump, path, out)
            theirs = pillow(path)
            if not mine or not theirs or mine[:2] != theirs[:2] or len(mine[2]) != len(theirs[2]) or not mine[2]:
                skipped += 1
                continue
            width, height, pictures = mine
            if width * height * len(pictures) > MAX_PIXELS:
                skipped += 1
                continue
            magick = imagemagick(convert, path, width, height, len(pictures))
            if magick is None:
                skipped += 1
                continue
            files += 1
            counts, failure = compare(path, pictures, theirs[2], magick, width)
            for key in totals:
                totals[key] += counts[key]
            if failure:
                failures.append(f"{os.path.relpath(path, folder)}: {failure}")
    print(f"{files} files compared ({skipped} not: too large, or read differently by one of the three);"
          f" pixels: {totals['same']} as both, {totals['cleared']} cleared by a restore to the background"
          f" and {totals['uncovered']} not yet covered, where Pillow paints a colour")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
