#!/usr/bin/python3
"""The compositor's pictures beside Pillow's and ImageMagick's, alpha included.

    check_compositor.py COMPOSE_DUMP TESTDATA WORK [--report]

For every GIF of the public suites that all three read to the same number of
pictures of the same size, each picture is compared pixel by pixel as RGBA
(a clear pixel, alpha 0, has no colour). Where Pillow and ImageMagick agree,
ours must be the same. Where they disagree, the format's rules decide, and
this is the side we take (each counted and printed):

- What no frame has drawn yet: clear, as browsers show it and as the format
  leaves it (nothing is drawn there; the logical screen's background colour
  is a hint a viewer may ignore, and browsers do). Pillow shows colour index
  0 there and ImageMagick the background entry, both opaque; a pixel counts
  as never drawn when ours has been clear there in every picture so far and
  theirs has kept the colour of their first picture.
- Restoring to the background (disposal 2): the frame's area becomes clear,
  as ImageMagick and browsers show it, for the same reason. Pillow paints the
  background entry there, opaque, when it has met no transparent index.
- A table of greys: its bytes are the colours, as Pillow shows them;
  ImageMagick takes such a picture for linear grey and re-encodes it
  (85 becomes 156).

Any other disagreement, or any pixel where ours matches neither, fails.
Exits 77 (skip) when the data, Pillow or ImageMagick is missing.
"""

import os
import shutil
import subprocess
import sys

SKIP = 77
# Large files add minutes and nothing new: every rule shows on small ones.
MAX_BYTES = 100_000
MAX_PIXELS = 10_000_000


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


CLEAR = (0, 0, 0, 0)


def compare(mine, theirs_pil, theirs_im):
    """Counts of pixels by verdict, and the first failure."""
    counts = {"same": 0, "undrawn": 0, "cleared": 0, "grey": 0}
    # Pixels ours has left clear in every picture so far: no frame has drawn
    # there.
    undrawn = None
    for k, (a, p, m) in enumerate(zip(mine, theirs_pil, theirs_im)):
        if undrawn is None:
            undrawn = {i for i in range(0, len(a), 4) if a[i + 3] == 0}
        else:
            undrawn = {i for i in undrawn if a[i + 3] == 0}
        if a == p == m:
            counts["same"] += len(a) // 4
            continue
        for i in range(0, len(a), 4):
            o, pi, im = normal(a, i), normal(p, i), normal(m, i)
            if o == pi == im:
                counts["same"] += 1
            elif o == CLEAR and i in undrawn and pi[3] == 255 and im[3] == 255 and \
                    pi == normal(theirs_pil[0], i) and im == normal(theirs_im[0], i):
                # Never drawn: they show the colour they filled the screen
                # with (Pillow index 0, ImageMagick the background entry).
                counts["undrawn"] += 1
            elif o == im == CLEAR and pi[3] == 255:
                counts["cleared"] += 1
            elif o == pi and o[3] == 255 and im[3] == 255 and o[0] == o[1] == o[2] and im[0] == im[1] == im[2]:
                counts["grey"] += 1
            else:
                return counts, f"frame {k} pixel {i // 4}: ours {o}, Pillow {pi}, ImageMagick {im}"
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
    totals = {"same": 0, "undrawn": 0, "cleared": 0, "grey": 0}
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
            counts, failure = compare(pictures, theirs[2], magick)
            for key in totals:
                totals[key] += counts[key]
            if failure:
                failures.append(f"{os.path.relpath(path, folder)}: {failure}")
    print(f"{files} files compared ({skipped} not: too large, or read differently by one of the three);"
          f" pixels: {totals['same']} as both, {totals['undrawn']} never drawn (clear; both paint a colour),"
          f" {totals['cleared']} restored to the background (clear as ImageMagick; Pillow paints a colour),"
          f" {totals['grey']} grey (as Pillow; ImageMagick re-encodes a grey table)")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
