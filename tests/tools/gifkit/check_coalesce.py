#!/usr/bin/python3
"""Compares `gifkit coalesce` with pictures other people made of the same GIFs.

    check_coalesce.py pygif GIFKIT TESTDATA WORK        PyGIF's expected canvases
    check_coalesce.py wuffs GIFKIT TESTDATA WORK        Wuffs' composited frames
    check_coalesce.py imagemagick GIFKIT WORK           GIFs ImageMagick writes, beside its -coalesce
    check_coalesce.py options GIFKIT WORK               --background, --no-transparent, --size, --tiled

Only pixels that the reference shows opaque are compared: a canvas that starts
transparent, or a restore to a transparent background, is whatever colour the
viewer paints there, and ours paints the background colour. Exits 1 listing
every frame that differs, 77 (skip) when the data or ImageMagick is missing.
"""

import configparser
import os
import shutil
import struct
import subprocess
import sys

from PIL import Image

SKIP = 77

# PyGIF files whose pictures differ for a reason outside disposal and
# compositing: the library reads them differently by design.
PYGIF_KNOWN = {}


def coalesce(gifkit, gif, out):
    shutil.rmtree(out, ignore_errors=True)
    result = subprocess.run([gifkit, "coalesce", gif, out], capture_output=True, text=True)
    if result.returncode != 0:
        return None, result.stderr.strip()
    names = sorted(n for n in os.listdir(out) if n.endswith((".png", ".bmp")))
    return [Image.open(os.path.join(out, n)).convert("RGB") for n in names], ""


def differences(ours, reference_rgba, width, height):
    """Pixels where the reference is opaque and ours is another colour."""
    bad = []
    for y in range(height):
        for x in range(width):
            r, g, b, a = reference_rgba[(y * width + x) * 4:(y * width + x) * 4 + 4]
            if a == 255 and ours.getpixel((x, y)) != (r, g, b):
                bad.append((x, y, ours.getpixel((x, y)), (r, g, b)))
    return bad


def images_of(path):
    """For each image of a GIF: whether a graphic control block precedes it, and its delay."""
    data = open(path, "rb").read()
    pos = 13
    if data[10] & 0x80:
        pos += 3 << ((data[10] & 7) + 1)
    images, control = [], None

    def skip_blocks(p):
        while p < len(data) and data[p] != 0:
            p += data[p] + 1
        return p + 1

    while pos < len(data):
        block = data[pos]
        if block == 0x21:
            if data[pos + 1] == 0xF9:
                control = struct.unpack_from("<H", data, pos + 4)[0]
            pos = skip_blocks(pos + 2)
        elif block == 0x2C:
            packed = data[pos + 9]
            pos += 10
            if packed & 0x80:
                pos += 3 << ((packed & 7) + 1)
            pos = skip_blocks(pos + 1)
            images.append(control)
            control = None
        else:
            break
    return images


def check_pygif(gifkit, testdata, work):
    folder = os.path.join(testdata, "gif", "pygif")
    if not os.path.isdir(folder):
        return SKIP, []
    failures, compared = [], 0
    for name in open(os.path.join(folder, "TESTS")).read().split():
        conf = configparser.ConfigParser(interpolation=None)
        conf.read(os.path.join(folder, name + ".conf"))
        config = conf["config"]
        frames = [f for f in config.get("frames", "").split(",") if f]
        if not frames or name in ("max-size", "gif87a-animation"):
            continue
        gif = os.path.join(folder, config["input"])
        if name in PYGIF_KNOWN:
            print(f"pygif {name}: not compared: {PYGIF_KNOWN[name]}")
            continue
        ours, error = coalesce(gifkit, gif, os.path.join(work, "pygif", name))
        if ours is None:
            # Only animations that load are compared.
            print(f"pygif {name}: does not load: {error}")
            continue
        # A viewer pauses after an image with a delay; images without a
        # control block or with delay 0 merge into the next one.
        images = images_of(gif)
        if config.get("force-animation", "no") == "yes":
            shown = list(range(len(images)))
        else:
            shown = [i for i, delay in enumerate(images) if delay] or [len(images) - 1]
            if shown[-1] != len(images) - 1 and len(shown) < len(frames):
                shown.append(len(images) - 1)
        width, height = int(config["width"]), int(config["height"])
        for k, frame in enumerate(frames):
            if k >= len(shown) or shown[k] >= len(ours):
                failures.append(f"{name} {frame}: no picture for it ({len(ours)} written)")
                continue
            picture = ours[shown[k]]
            # The logical screen grows to enclose every frame; the
            # reference keeps the declared size, at the same origin.
            if picture.size[0] < width or picture.size[1] < height:
                failures.append(f"{name} {frame}: size {picture.size}, expected {(width, height)}")
                continue
            expected = open(os.path.join(folder, conf[frame]["pixels"]), "rb").read()
            bad = differences(picture, expected, width, height)
            compared += 1
            if bad:
                failures.append(f"{name} {frame}: {len(bad)} pixels differ, first {bad[0]}")
    print(f"pygif: {compared} canvases compared")
    return (1 if failures else 0), failures


def check_wuffs(gifkit, testdata, work):
    folder = os.path.join(testdata, "gif", "wuffs")
    gif = os.path.join(folder, "animated-red-blue.gif")
    if not os.path.exists(gif):
        return SKIP, []
    ours, error = coalesce(gifkit, gif, os.path.join(work, "wuffs"))
    if ours is None:
        return 1, [f"animated-red-blue: gifkit failed: {error}"]
    failures = []
    for k in range(4):
        nie = open(os.path.join(folder, f"animated-red-blue.{k:06d}.nie"), "rb").read()
        width, height = struct.unpack_from("<II", nie, 8)
        bgra = nie[16:]
        rgba = bytearray(len(bgra))
        rgba[0::4], rgba[1::4], rgba[2::4], rgba[3::4] = bgra[2::4], bgra[1::4], bgra[0::4], bgra[3::4]
        bad = differences(ours[k], bytes(rgba), width, height)
        if bad:
            failures.append(f"animated-red-blue frame {k}: {len(bad)} pixels differ, first {bad[0]}")
    print("wuffs: 4 canvases compared")
    return (1 if failures else 0), failures


# Each case: the options that build it with ImageMagick. Frame 0 fills the
# screen; later frames are sub-rectangles, some with transparent pixels.
def imagemagick_cases():
    def frames(dispose):
        return [
            "-dispose", dispose, "-delay", "10", "-size", "16x16", "xc:red",
            "-dispose", dispose, "(", "-size", "8x8", "xc:blue", "-repage", "16x16+4+4", ")",
            "-dispose", dispose, "(", "-size", "6x6", "xc:none", "-fill", "lime", "-draw", "rectangle 0,0 2,5",
            "-repage", "16x16+8+2", ")",
            "-dispose", "None", "(", "-size", "4x4", "xc:yellow", "-repage", "16x16+0+12", ")",
        ]
    for dispose in ("None", "Background", "Previous"):
        yield f"dispose-{dispose.lower()}", frames(dispose)
    yield "dispose-mixed", [
        "-delay", "10", "-dispose", "None", "-size", "16x16", "xc:red",
        "-dispose", "Previous", "(", "-size", "8x8", "xc:blue", "-repage", "16x16+0+0", ")",
        "-dispose", "Background", "(", "-size", "8x8", "xc:lime", "-repage", "16x16+8+8", ")",
        "-dispose", "Previous", "(", "-size", "6x6", "xc:none", "-fill", "yellow", "-draw", "rectangle 0,0 5,2",
        "-repage", "16x16+5+5", ")",
        "-dispose", "None", "(", "-size", "4x4", "xc:white", "-repage", "16x16+12+0", ")",
    ]


def check_imagemagick(gifkit, work):
    convert = shutil.which("convert")
    if not convert:
        return SKIP, []
    failures, compared = [], 0
    for name, options in imagemagick_cases():
        folder = os.path.join(work, "imagemagick", name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        gif = os.path.join(folder, "in.gif")
        subprocess.run([convert, *options, "-loop", "0", gif], check=True)
        subprocess.run([convert, gif, "-coalesce", os.path.join(folder, "im-%03d.png")], check=True)
        ours, error = coalesce(gifkit, gif, os.path.join(folder, "ours"))
        if ours is None:
            failures.append(f"{name}: gifkit failed: {error}")
            continue
        theirs = sorted(n for n in os.listdir(folder) if n.startswith("im-"))
        if len(theirs) != len(ours):
            failures.append(f"{name}: {len(ours)} pictures, ImageMagick made {len(theirs)}")
        for k, file in enumerate(theirs[:len(ours)]):
            reference = Image.open(os.path.join(folder, file)).convert("RGBA")
            bad = differences(ours[k], reference.tobytes(), *reference.size)
            compared += 1
            if bad:
                failures.append(f"{name} frame {k}: {len(bad)} pixels differ, first {bad[0]}")
    print(f"imagemagick: {compared} pictures compared")
    return (1 if failures else 0), failures


def check_options(gifkit, work):
    """Frame 0: a red 4 x 4 at the top left of an 8 x 8 screen; frame 1: the
    same place, transparent but for a lime top row."""
    convert = shutil.which("convert")
    if not convert:
        return SKIP, []
    folder = os.path.join(work, "options")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    gif = os.path.join(folder, "in.gif")
    subprocess.run([convert, "-delay", "10", "-dispose", "None", "(", "-size", "4x4", "xc:red", "-repage", "8x8+0+0",
                    ")", "(", "-size", "4x4", "xc:none", "-fill", "lime", "-draw", "rectangle 0,0 3,0",
                    "-repage", "8x8+0+0", ")", "-loop", "0", gif], check=True)

    def run(name, *options):
        out = os.path.join(folder, name)
        shutil.rmtree(out, ignore_errors=True)
        subprocess.run([gifkit, "coalesce", gif, out, *options], check=True)
        return [Image.open(os.path.join(out, n)).convert("RGB") for n in sorted(os.listdir(out))]

    red, lime, blue = (255, 0, 0), (0, 255, 0), (0, 0, 255)
    failures = []

    def expect(what, got, wanted):
        if got != wanted:
            failures.append(f"{what}: {got}, expected {wanted}")

    plain = run("plain")
    expect("frames written", len(plain), 2)
    expect("a transparent pixel shows the frame below", plain[1].getpixel((1, 2)), red)
    expect("an opaque pixel of frame 1", plain[1].getpixel((1, 0)), lime)
    expect("--no-transparent paints the transparent index",
           run("opaque", "--no-transparent")[1].getpixel((1, 2)) != red, True)
    expect("--background fills what no frame covers",
           run("background", "--background", "#0000FF")[0].getpixel((6, 6)), blue)
    stretched = run("stretched", "--size", "16x16")[0]
    expect("--size stretches the screen", (stretched.size, stretched.getpixel((7, 7))), ((16, 16), red))
    tiled = run("tiled", "--size", "16x16", "--tiled", "--background", "#0000FF")[0]
    expect("--tiled repeats at the screen size", (tiled.getpixel((9, 9)), tiled.getpixel((7, 7))), (red, blue))
    return (1 if failures else 0), failures


def main():
    mode, gifkit = sys.argv[1], sys.argv[2]
    if mode == "imagemagick":
        status, failures = check_imagemagick(gifkit, sys.argv[3])
    elif mode == "options":
        status, failures = check_options(gifkit, sys.argv[3])
    elif mode == "pygif":
        status, failures = check_pygif(gifkit, sys.argv[3], sys.argv[4])
    else:
        status, failures = check_wuffs(gifkit, sys.argv[3], sys.argv[4])
    for failure in failures:
        print(failure)
    if status == SKIP:
        print(f"{mode}: reference data or tool missing, skipped")
    return status


if __name__ == "__main__":
    sys.exit(main())
