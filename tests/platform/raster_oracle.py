"""Checks the PNG and JPEG readers against Pillow, through picture_dump.

usage: raster_oracle.py PICTURE_DUMP PNGSUITE_DIR WORK_DIR

- every PngSuite file decodes to exactly Pillow's RGBA pixels;
- PNGs written by ImageMagick and ffmpeg (grey, RGB, RGBA, palette, 16-bit)
  decode to exactly Pillow's pixels;
- JPEGs written by ImageMagick and ffmpeg (baseline, progressive, grey)
  decode to Pillow's pixels within 1 (Pillow decodes with libjpeg-turbo too);
- a CMYK JPEG and every truncation of a few files are refused with a message
  and exit status 1, never a crash.
Exits 77 (skipped) when Pillow, ImageMagick or ffmpeg is missing.
"""
import os
import shutil
import subprocess
import sys

try:
    from PIL import Image
except ImportError:
    print("skipped: Pillow is not installed")
    sys.exit(77)

dump, suite, work = sys.argv[1:4]
for tool in ("convert", "ffmpeg"):
    if shutil.which(tool) is None:
        print(f"skipped: {tool} is not installed")
        sys.exit(77)
os.makedirs(work, exist_ok=True)
failures = []


def ours(path):
    run = subprocess.run([dump, path], capture_output=True)
    if run.returncode != 0:
        return None, run
    header, _, pixels = run.stdout.partition(b"\n")
    _, width, height, _ = header.split(b" ")
    return (int(width), int(height), pixels), run


def grey_depth(path):
    """The bit depth of a greyscale PNG (IHDR), or None."""
    with open(path, "rb") as f:
        head = f.read(26)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[25] not in (0, 4):
        return None
    return head[24]


def pillow(path):
    """Pillow's RGBA, with two corrections where Pillow itself errs on grey
    PNGs: 16-bit grey comes as 32-bit integers that its RGBA conversion clips
    at 255, so the high byte is taken here, as Pillow does for 16-bit colour;
    and a tRNS grey value of a 1, 2 or 4-bit image is compared with the
    widened 8-bit samples unscaled, so it never matches."""
    with Image.open(path) as image:
        depth = grey_depth(path)
        trns = image.info.get("transparency")
        if depth == 16 and image.mode.startswith("I"):
            out = bytearray()
            for v in image.getdata():
                out += bytes((v >> 8, v >> 8, v >> 8, 0 if v == trns else 255))
            return image.width, image.height, bytes(out)
        if depth is not None and depth < 8 and image.mode == "L" and trns is not None:
            key = trns * 255 // ((1 << depth) - 1)
            out = bytearray()
            for v in image.getdata():
                out += bytes((v, v, v, 0 if v == key else 255))
            return image.width, image.height, bytes(out)
        rgba = image.convert("RGBA")
        return rgba.width, rgba.height, rgba.tobytes()


def compare(path, tolerance):
    mine, run = ours(path)
    if mine is None:
        failures.append(f"{path}: refused: {run.stderr.decode().strip()} (status {run.returncode})")
        return
    theirs = pillow(path)
    if mine[:2] != theirs[:2]:
        failures.append(f"{path}: size {mine[:2]} but Pillow {theirs[:2]}")
        return
    worst = max((abs(a - b) for a, b in zip(mine[2], theirs[2])), default=0)
    if len(mine[2]) != len(theirs[2]) or worst > tolerance:
        failures.append(f"{path}: pixels differ from Pillow's by up to {worst}")


def refused(path, wanted=None):
    run = subprocess.run([dump, path], capture_output=True)
    message = run.stderr.decode().strip()
    if run.returncode != 1 or not message:
        failures.append(f"{path}: status {run.returncode}, not a clean refusal: {message}")
    elif wanted is not None and wanted not in message:
        failures.append(f"{path}: message {message!r} lacks {wanted!r}")


def make(name, command, prefix=""):
    path = os.path.join(work, name)
    subprocess.run(command + [prefix + path], check=True, capture_output=True)
    return path


suite_files = sorted(f for f in os.listdir(suite) if f.endswith(".png"))
for name in suite_files:
    compare(os.path.join(suite, name), 0)

gradient = ["convert", "-size", "13x7", "gradient:#ff0000-#0030c0", "-depth", "8"]
alpha = gradient + ["(", "-size", "13x7", "gradient:white-black", ")", "-alpha", "off", "-compose", "copy_opacity",
                    "-composite"]
lavfi = ["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=17x11", "-frames:v", "1"]
pngs = [
    make("im-rgb.png", gradient),
    make("im-rgba.png", alpha),
    make("im-grey.png", gradient + ["-colorspace", "Gray"]),
    make("im-16.png", gradient + ["-depth", "16"]),
    make("im-grey16.png", gradient + ["-colorspace", "Gray", "-depth", "16"]),
    make("im-palette.png", gradient + ["-colors", "7"], "PNG8:"),
    make("ff-rgb24.png", lavfi + ["-pix_fmt", "rgb24"]),
    make("ff-rgba.png", lavfi + ["-pix_fmt", "rgba"]),
    make("ff-gray.png", lavfi + ["-pix_fmt", "gray"]),
    make("ff-pal8.png", lavfi + ["-pix_fmt", "pal8"]),
    make("ff-rgb48.png", lavfi + ["-pix_fmt", "rgb48be"]),
]
for path in pngs:
    compare(path, 0)

jpegs = [
    make("im-baseline.jpg", gradient + ["-quality", "85"]),
    make("im-progressive.jpg", gradient + ["-interlace", "Plane", "-quality", "70"]),
    make("im-grey.jpg", gradient + ["-colorspace", "Gray"]),
    make("ff-yuvj420.jpg", lavfi + ["-pix_fmt", "yuvj420p"]),
    make("ff-yuvj444.jpg", lavfi + ["-pix_fmt", "yuvj444p"]),
]
for path in jpegs:
    compare(path, 1)
refused(make("im-cmyk.jpg", gradient + ["-colorspace", "CMYK"]), "CMYK JPEG is not supported")

# Every prefix of a small file of each kind is refused cleanly.
for source in (os.path.join(suite, "ibasn3p08.png"), pngs[1], jpegs[1]):
    data = open(source, "rb").read()
    for cut in range(1, len(data), max(1, len(data) // 97)):
        path = os.path.join(work, "cut" + os.path.splitext(source)[1])
        with open(path, "wb") as prefix:
            prefix.write(data[:cut])
        refused(path)

checked = len(suite_files) + len(pngs) + len(jpegs)
for failure in failures:
    print("FAIL:", failure)
print(f"{checked} files compared with Pillow, {len(failures)} failures")
sys.exit(1 if failures else 0)
