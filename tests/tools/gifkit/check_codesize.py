#!/usr/bin/python3
"""Compares how gifkit and Pillow read image data with a minimum code size of 9 to 11.

    check_codesize.py GIFKIT TESTDATA WORK

The inputs: one small GIF per code size, made here with a literal above 255
in it (Pillow keeps its low 8 bits), and the two such files of the shared
test data (Pillow's issue_2811.gif and PyGIF's max-codes.gif, both code size
11). For each: the picture `gifkit coalesce` shows must be the one Pillow
shows, and `gifkit copy` must write a file that Pillow reads to the same
picture as the input, with code sizes of at most 8. Exits 1 listing every
difference, 77 (skip) when Pillow is missing.
"""

import os
import shutil
import struct
import subprocess
import sys

try:
    from PIL import Image
except ImportError:
    Image = None

SKIP = 77


def pack(code_size, codes):
    """Image data of the codes, all of the first width (the table never widens here)."""
    width, bits, count, out = code_size + 1, 0, 0, bytearray()
    for code in codes:
        bits |= code << count
        count += width
        while count >= 8:
            out.append(bits & 255)
            bits >>= 8
            count -= 8
    if count:
        out.append(bits & 255)
    return bytes([code_size, len(out)]) + bytes(out) + b"\0"


def made_cases(folder):
    """4 x 1 frames on a 256-entry grey table: clear, a literal, a literal
    above 255, the entry of the two, end."""
    grey = bytes(v for i in range(256) for v in (i, i, i))
    cases = []
    for code_size, first, high in ((9, 7, 300), (10, 5, 1000), (11, 1, 2047)):
        clear = 1 << code_size
        data = pack(code_size, [clear, first, high, clear + 2, clear + 1])
        gif = (b"GIF89a" + struct.pack("<HHBBB", 4, 1, 0xF7, 0, 0) + grey +
               b"\x2c" + struct.pack("<HHHHB", 0, 0, 4, 1, 0) + data + b";")
        path = os.path.join(folder, f"code-size-{code_size}.gif")
        with open(path, "wb") as out:
            out.write(gif)
        cases.append((f"code size {code_size}", path))
    return cases


def code_sizes(path):
    """The minimum code size byte of every image in a GIF."""
    data = open(path, "rb").read()
    pos = 13 + (3 * (2 << (data[10] & 7)) if data[10] & 0x80 else 0)
    sizes = []
    while pos < len(data) and data[pos] != 0x3B:
        if data[pos] == 0x21:
            pos += 2
        else:
            packed = data[pos + 9]
            pos += 10 + (3 * (2 << (packed & 7)) if packed & 0x80 else 0)
            sizes.append(data[pos])
            pos += 1
        while data[pos]:
            pos += data[pos] + 1
        pos += 1
    return sizes


def first_picture(path):
    with Image.open(path) as image:
        return image.convert("RGB").tobytes()


def check(gifkit, name, gif, folder):
    out = os.path.join(folder, "coalesced")
    shutil.rmtree(out, ignore_errors=True)
    result = subprocess.run([gifkit, "coalesce", gif, out], capture_output=True, text=True)
    if result.returncode != 0:
        return [f"{name}: coalesce failed: {result.stderr.strip()}"]
    with Image.open(os.path.join(out, sorted(os.listdir(out))[0])) as picture:
        ours = picture.convert("RGB").tobytes()
    failures = []
    if ours != first_picture(gif):
        failures.append(f"{name}: gifkit shows another picture than Pillow")
    copy = os.path.join(folder, "copy.gif")
    result = subprocess.run([gifkit, "copy", gif, copy], capture_output=True, text=True)
    if result.returncode != 0:
        return failures + [f"{name}: copy failed: {result.stderr.strip()}"]
    if first_picture(copy) != first_picture(gif):
        failures.append(f"{name}: Pillow reads the copy as another picture")
    if any(size > 8 for size in code_sizes(copy)):
        failures.append(f"{name}: the copy has code sizes {code_sizes(copy)}")
    return failures


def main():
    gifkit, testdata, work = sys.argv[1], sys.argv[2], sys.argv[3]
    if Image is None:
        print("code sizes: Pillow is missing, skipped")
        return SKIP
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    cases = made_cases(work)
    for shared in ("pillow/issue_2811.gif", "pygif/max-codes.gif"):
        path = os.path.join(testdata, "gif", shared)
        if os.path.exists(path):
            cases.append((shared, path))
        else:
            print(f"{shared}: not in the shared test data, not compared")
    failures = []
    for name, gif in cases:
        if max(code_sizes(gif)) <= 8:
            failures.append(f"{name}: no image with a code size above 8")
            continue
        failures += check(gifkit, name, gif, work)
    print(f"{len(cases)} files compared, {len(failures)} differences")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
