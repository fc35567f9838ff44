#!/usr/bin/python3
"""Shows that `gifkit optimize` changes no picture and never grows a file.

    check_optimize.py corpus GIFKIT TESTDATA WORK [K/N]   every animated GIF of the shared test data that
                                                      loads (with K/N, the K-th of N shares of about equal size)
    check_optimize.py made GIFKIT WORK              GIFs that ImageMagick, gifsicle and Pillow write

For each GIF: `gifkit optimize --force` (the optimised file, whatever its
size) must play, through `gifkit coalesce`, the same pictures for the same
time as the input: the pictures after each frame, each shown for its
frame's delay as the painter counts it, a run of equal pictures taken as
one. Pillow (in RGBA, alpha included) and ImageMagick (`convert
-coalesce`), decoders we did not write, must each compose the same pictures
of both files too, for the same delays: where viewers disagree on a
construction, the optimiser must not introduce it. And
`gifkit optimize` (which keeps the input when the optimised file would be
larger) must never write a larger file. In made mode, blocks that carry data
(a colour profile, XMP, a comment) must all be kept, and --strip must drop
them all. Exits 1 listing every difference, 77 (skip) when the data or a
tool is missing.
"""

import os
import random
import shutil
import struct
import subprocess
import sys

from PIL import Image, ImageDraw, ImageSequence

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_coalesce import images_of  # noqa: E402

SKIP = 77
# The painter's delays, in hundredths: none or 0 shows the default, a
# shorter one the minimum, and a synchronous painter (coalesce's) waits at
# most the maximum.
DEFAULT_DELAY, MINIMUM_DELAY, MAXIMUM_DELAY = 10, 3, 1000


def shown(delay):
    if not delay:
        return DEFAULT_DELAY
    return min(max(delay, MINIMUM_DELAY), MAXIMUM_DELAY)


def timeline(gifkit, gif, out):
    """The pictures the animation shows, each with how long, or None."""
    shutil.rmtree(out, ignore_errors=True)
    result = subprocess.run([gifkit, "coalesce", gif, out], capture_output=True, text=True)
    if result.returncode != 0:
        return None
    names = sorted(n for n in os.listdir(out) if n.endswith((".png", ".bmp")))
    delays = images_of(gif)
    runs = []
    for k, name in enumerate(names):
        with Image.open(os.path.join(out, name)) as picture:
            pixels = picture.convert("RGB").tobytes()
        time = shown(delays[k] if k < len(delays) else None)
        if runs and runs[-1][0] == pixels:
            runs[-1][1] += time
        else:
            runs.append([pixels, time])
    shutil.rmtree(out, ignore_errors=True)
    return runs


def visible(picture):
    """An RGBA picture's bytes, every clear pixel the same clear black: what
    a clear pixel's colour is, no viewer shows."""
    shown = picture.getchannel("A").point(lambda v: 255 if v else 0)
    return Image.composite(picture, Image.new("RGBA", picture.size), shown).tobytes()


def runs(pictures):
    """Pictures with their delays, a run of equal ones taken as one picture
    shown for the run's time."""
    out = []
    for pixels, delay in pictures:
        if out and out[-1][0] == pixels:
            out[-1][1] += delay
        else:
            out.append([pixels, delay])
    return out


def pillow_pictures(gif):
    """The pictures Pillow composes, in RGBA (alpha included), with its
    delays in hundredths, or None when it cannot read the file."""
    pictures = []
    try:
        with Image.open(gif) as image:
            for frame in ImageSequence.Iterator(image):
                pictures.append((visible(frame.convert("RGBA")), frame.info.get("duration", 0) // 10))
    except (OSError, ValueError, EOFError, TypeError):
        # Pillow 9.4 raises TypeError filling a restore on some broken files.
        return None
    return runs(pictures)


def imagemagick_pictures(gif, folder):
    """The pictures ImageMagick composes (convert -coalesce) in RGBA, with
    its delays in hundredths (written into Folder); None when it cannot read
    the file."""
    delays = os.path.join(folder, "imagemagick-delays.txt")
    if os.path.exists(delays):
        os.remove(delays)
    result = subprocess.run(["convert", gif, "-coalesce", "-depth", "8", "-format", "%T\\n", "-write",
                             "info:" + delays, "rgba:-"], capture_output=True)
    data = open(gif, "rb").read(10)
    if result.returncode != 0 or len(data) < 10 or not os.path.exists(delays):
        return None
    times = [int(v) for v in open(delays).read().split()]
    os.remove(delays)
    width, height = struct.unpack("<HH", data[6:10])
    size = 4 * width * height
    if size == 0 or len(result.stdout) != size * len(times):
        return None
    return runs((visible(Image.frombytes("RGBA", (width, height), result.stdout[k * size:(k + 1) * size])), time)
                for k, time in enumerate(times))


def same_runs(viewer, name, was, now):
    """A failure when a viewer shows the optimised file otherwise: other
    pictures, or the same for other times (a still picture shows for good)."""
    if was is None:
        return None
    if now is None or len(now) != len(was):
        return f"{name}: {viewer} reads {len(now) if now else 0} distinct pictures, {len(was)} before"
    differ = [k for k, (a, b) in enumerate(zip(was, now)) if a[0] != b[0]]
    if differ:
        return f"{name}: {viewer} composes pictures {differ} differently"
    times = [k for k, (a, b) in enumerate(zip(was, now)) if a[1] != b[1]]
    if times and len(was) > 1:
        return f"{name}: {viewer} shows picture {times[0]} for {now[times[0]][1]}, {was[times[0]][1]} before"
    return None


def compare(gifkit, gif, work, name):
    """Answers (failure or None, note or None, input size, output size, forced output size)."""
    folder = os.path.join(work, name)
    os.makedirs(folder, exist_ok=True)
    forced, kept = os.path.join(folder, "forced.gif"), os.path.join(folder, "kept.gif")
    before = timeline(gifkit, gif, os.path.join(folder, "before"))
    if before is None:
        return None, "does not load", 0, 0, 0
    result = subprocess.run([gifkit, "optimize", gif, forced, "--force"], capture_output=True, text=True)
    if result.returncode != 0:
        copy = subprocess.run([gifkit, "copy", gif, os.path.join(folder, "copy.gif")], capture_output=True)
        if copy.returncode != 0:
            return None, "cannot be written back even unoptimised", 0, 0, 0
        return f"{name}: optimize failed: {result.stderr.strip()}", None, 0, 0, 0
    after = timeline(gifkit, forced, os.path.join(folder, "after"))
    failure = None
    if after is None:
        failure = f"{name}: the optimised file does not play"
    elif len(after) != len(before):
        failure = f"{name}: {len(after)} distinct pictures, {len(before)} before"
    else:
        for k, ((was, was_time), (now, now_time)) in enumerate(zip(before, after)):
            if was != now:
                failure = f"{name}: picture {k} differs"
                break
            # A still picture shows for good, however long its frames last.
            if was_time != now_time and len(before) > 1:
                failure = f"{name}: picture {k} shown for {now_time}, {was_time} before"
                break
    # Where viewers disagree on a construction, the optimiser must not
    # introduce it: Pillow and ImageMagick each show the same before and after.
    # A frame beyond the screen grows the screen as the file is read, with or
    # without optimising: there the file written back unoptimised is what
    # the optimised one must look like.
    reference = gif
    if not all(within for _, _, _, within in frames_of(gif)):
        reference = os.path.join(folder, "copy.gif")
        subprocess.run([gifkit, "copy", gif, reference], capture_output=True)
    if failure is None:
        failure = same_runs("Pillow", name, pillow_pictures(reference), pillow_pictures(forced))
    if failure is None:
        failure = same_runs("ImageMagick", name, imagemagick_pictures(reference, folder),
                            imagemagick_pictures(forced, folder))
    subprocess.run([gifkit, "optimize", gif, kept], check=True, capture_output=True)
    size_in, size_out, size_forced = os.path.getsize(gif), os.path.getsize(kept), os.path.getsize(forced)
    if size_out > size_in:
        failure = failure or f"{name}: {size_out} bytes, larger than the input's {size_in}"
    shutil.rmtree(folder, ignore_errors=True)
    return failure, None, size_in, size_out, size_forced


def run_all(gifkit, cases, work):
    failures, compared, notes, total_in, total_out, larger = [], 0, [], 0, 0, 0
    for name, gif in cases:
        failure, note, size_in, size_out, size_forced = compare(gifkit, gif, work, name)
        if note:
            notes.append(f"{name}: not compared: {note}")
            continue
        compared += 1
        total_in += size_in
        total_out += size_out
        larger += size_forced > size_in
        if failure:
            failures.append(failure)
    for note in notes:
        print(note)
    print(f"{compared} animations compared, {len(failures)} differ; {total_in} bytes in, {total_out} out; "
          f"{larger} kept as they were, as optimised they would be larger")
    return (1 if failures else 0), failures


def animated(path):
    try:
        return len(images_of(path)) > 1
    except (IndexError, OSError):
        return False


def corpus_cases(testdata):
    folder = os.path.join(testdata, "gif")
    for root, _, files in sorted(os.walk(folder)):
        for file in sorted(files):
            path = os.path.join(root, file)
            if file.endswith(".gif") and animated(path):
                yield os.path.relpath(path, folder).replace(os.sep, "_"), path


# ---- GIFs made here by other tools

def screen_frames(count=12, size=(64, 48)):
    """Mostly still frames with a small moving part: a window, a cursor and
    a counter, on a flat desktop."""
    frames = []
    for i in range(count):
        image = Image.new("RGB", size, (40, 80, 120))
        draw = ImageDraw.Draw(image)
        draw.rectangle([6, 6, 57, 41], fill=(230, 230, 230), outline=(0, 0, 0))
        draw.rectangle([6, 6, 57, 11], fill=(20, 60, 160))
        draw.text((10, 16), f"{i // 4}", fill=(0, 0, 0))
        x = 12 + (i * 3) % 36
        draw.polygon([(x, 28), (x, 36), (x + 5, 33)], fill=(255, 255, 255), outline=(0, 0, 0))
        frames.append(image)
    return frames


def pillow_cases(work):
    folder = os.path.join(work, "pillow")
    os.makedirs(folder, exist_ok=True)
    screen = screen_frames()
    paletted = [f.quantize(16) for f in screen]  # a palette of its own each
    cases = []

    def save(name, frames, **options):
        path = os.path.join(folder, name + ".gif")
        frames[0].save(path, save_all=True, append_images=frames[1:], loop=0, **options)
        cases.append(("pillow-" + name, path))

    save("screen", screen, duration=50, optimize=False)
    save("screen-local-tables", paletted, duration=[20, 0, 30, 10] * 3, optimize=False)
    for disposal in (0, 1, 2, 3):
        save(f"screen-disposal-{disposal}", paletted, duration=40, disposal=disposal, optimize=False)
    save("screen-mixed-disposal", paletted, duration=40, disposal=[1, 2, 3, 1, 3, 3, 2, 1, 0, 2, 3, 1],
         optimize=False)
    # The same frame over and over, some without delay.
    still = [paletted[0]] * 3 + [paletted[5]] * 3
    save("repeated", still, duration=[30, 30, 0, 10, 0, 0], optimize=False)
    save("transparent", paletted, duration=30, transparency=0, disposal=2, optimize=False)
    save("transparent-keep", paletted, duration=30, transparency=3, disposal=1, optimize=False)
    return cases


def imagemagick_cases(convert, work):
    folder = os.path.join(work, "imagemagick")
    os.makedirs(folder, exist_ok=True)
    from check_coalesce import imagemagick_cases as coalesce_cases
    made = list(coalesce_cases())
    made.append(("repeated", ["-delay", "20", "-size", "16x16", "xc:red", "xc:red", "xc:blue", "-delay", "0",
                              "xc:blue", "xc:blue", "-delay", "5", "xc:red"]))
    made.append(("gradients", ["-delay", "10", "-size", "24x16", "gradient:red-blue", "gradient:red-lime",
                               "(", "-size", "8x8", "gradient:white-black", "-repage", "24x16+4+4", ")",
                               "gradient:red-lime"]))
    cases = []
    for name, options in made:
        path = os.path.join(folder, name + ".gif")
        subprocess.run([convert, *options, "-loop", "0", path], check=True)
        cases.append(("imagemagick-" + name, path))
    return cases


def frames_of(path):
    """For each image of a GIF: its disposal, its transparent index (or None),
    the size of the table it uses and whether it lies within the screen; a
    cut file gives the images before the cut."""
    data = open(path, "rb").read() + bytes(1)
    if len(data) < 14:
        return []
    global_size = 2 << (data[10] & 7) if data[10] & 0x80 else 0
    screen = struct.unpack("<HH", data[6:10])
    pos, frames = 13 + 3 * global_size, []
    disposal, transparent = 0, None
    while pos + 10 < len(data) and data[pos] != 0x3B:
        if data[pos] == 0x21:
            if data[pos + 1] == 0xF9:
                disposal = (data[pos + 3] >> 2) & 7
                transparent = data[pos + 6] if data[pos + 3] & 1 else None
            pos += 2
        else:
            packed = data[pos + 9]
            size = 2 << (packed & 7) if packed & 0x80 else global_size
            left, top, width, height = struct.unpack("<HHHH", data[pos + 1:pos + 9])
            within = left + width <= screen[0] and top + height <= screen[1]
            pos += 10 + (3 * size if packed & 0x80 else 0) + 1
            frames.append((disposal, transparent, size, within))
            disposal, transparent = 0, None
        while pos < len(data) and data[pos]:
            pos += data[pos] + 1
        pos += 1
    return frames


def transparent_indices_beyond_table(path):
    """How many frames of a GIF have a transparent index beyond the table they use."""
    return sum(t is not None and t >= size for _, t, size, _ in frames_of(path))


# ---- GIFs written here byte by byte

def lzw(pixels, min_size=2):
    """Image data that codes each pixel after a clear code: no decoder's
    table ever grows, so any decoder reads it."""
    clear, end, width = 1 << min_size, (1 << min_size) + 1, min_size + 1
    value = bits = 0
    out = bytearray()
    for code in [c for p in pixels for c in (clear, p)] + [end]:
        value |= code << bits
        bits += width
        while bits >= 8:
            out.append(value & 255)
            value, bits = value >> 8, bits - 8
    if bits:
        out.append(value)
    return bytes([min_size, len(out)]) + bytes(out) + b"\0"


def control(disposal, delay):
    return b"\x21\xf9\x04" + bytes([disposal << 2]) + struct.pack("<H", delay) + b"\0\0"


def image(left, top, width, height, pixels):
    return b"\x2c" + struct.pack("<HHHH", left, top, width, height) + b"\0" + lzw(pixels)


def application(identifier, data):
    """An application block; Data is written as it is, sub-blocks and all."""
    return b"\x21\xff\x0b" + identifier + data


def sub_blocks(data):
    return b"".join(bytes([len(data[k:k + 255])]) + data[k:k + 255] for k in range(0, len(data), 255)) + b"\0"


# A colour profile's bytes stand for the real thing: no decoder reads them.
ICC = application(b"ICCRGBG1012", sub_blocks(bytes(range(256)) * 2))
# XMP is written raw, then its "magic trailer" (1, 255, 254, ..., 0) ends
# whatever sub-block a reader takes its bytes for.
XMP = application(b"XMP DataXMP", b"<x:xmpmeta xmlns:x='adobe:ns:meta/'/>" + bytes([1]) + bytes(range(255, -1, -1))
                  + b"\0")
COMMENT = b"\x21\xfe" + sub_blocks(b"made for check_optimize.py")
DATA_BLOCKS = [ICC, XMP, COMMENT]


def gif(width, height, colors, background, blocks):
    table = b"".join(bytes(c) for c in colors)
    return (b"GIF89a" + struct.pack("<HH", width, height) + bytes([0x80 | (len(colors).bit_length() - 2), background, 0])
            + table + b"".join(blocks) + b"\x3b")


RED, BLUE, GREEN, WHITE = (255, 0, 0), (0, 0, 255), (0, 255, 0), (255, 255, 255)


def written_cases(work):
    folder = os.path.join(work, "written")
    os.makedirs(folder, exist_ok=True)
    made = {
        # Frame 1 repeats frame 0 on its left half and restores to background;
        # frame 2 leaves that half alone. Given a transparent index, frame 1
        # would have Pillow fill the half with that entry's colour.
        "restore-to-background": gif(4, 1, [RED, BLUE, GREEN, WHITE], 3, [
            control(1, 20), image(0, 0, 4, 1, [0, 0, 0, 0]),
            control(2, 20), image(0, 0, 4, 1, [0, 0, 1, 1]),
            control(1, 20), image(2, 0, 2, 1, [2, 2])]),
        # A colour profile, XMP and a comment before two equal frames.
        "data-blocks": gif(2, 1, [RED, BLUE], 0, [
            *DATA_BLOCKS, control(1, 20), image(0, 0, 2, 1, [0, 1]), control(1, 20), image(0, 0, 2, 1, [0, 1])]),
    }
    cases = []
    for name, data in made.items():
        path = os.path.join(folder, name + ".gif")
        with open(path, "wb") as file:
            file.write(data)
        cases.append(("written-" + name, path))
    return cases


def data_blocks(path):
    """Every comment, plain text and application block of a GIF but the
    looping one, as bytes, in file order."""
    data, found = open(path, "rb").read(), []
    pos = 13 + (3 * (2 << (data[10] & 7)) if data[10] & 0x80 else 0)
    while pos < len(data) and data[pos] != 0x3B:
        start = pos
        if data[pos] == 0x21:
            label = data[pos + 1]
            pos += 2
        else:
            packed = data[pos + 9]
            pos += 10 + (3 * (2 << (packed & 7)) if packed & 0x80 else 0) + 1
            label = None
        while pos < len(data) and data[pos]:
            pos += data[pos] + 1
        pos += 1
        if label in (0x01, 0xFE) or (label == 0xFF and data[start + 3:start + 14] not in (b"NETSCAPE2.0",
                                                                                          b"ANIMEXTS1.0")):
            found.append(data[start:pos])
    return found


def check_data_blocks(gifkit, work):
    """optimize keeps the data blocks, byte for byte; --strip drops them all."""
    failures = []
    path = dict(written_cases(work))["written-data-blocks"]
    for options, expected in (([], DATA_BLOCKS), (["--strip"], [])):
        out = os.path.join(work, "data-blocks-out.gif")
        result = subprocess.run([gifkit, "optimize", path, out, "--force", *options], capture_output=True, text=True)
        if result.returncode != 0:
            failures.append(f"optimize {' '.join(options)} failed: {result.stderr.strip()}")
        elif data_blocks(out) != expected:
            failures.append(f"optimize {' '.join(options)}: {len(data_blocks(out))} data blocks written, "
                            f"{len(expected)} expected")
    return failures


def gifsicle_cases(gifsicle, work):
    folder = os.path.join(work, "gifsicle")
    os.makedirs(folder, exist_ok=True)
    singles = []
    for k, frame in enumerate(screen_frames(8)):
        path = os.path.join(folder, f"single-{k}.gif")
        frame.quantize(32 if k % 2 else 64).save(path)
        singles.append(path)
    cases = []
    # Every frame uses all 64 colours of one table, so gifsicle -O2 gives the
    # later frames the transparent index 64, just beyond the table.
    rng = random.Random(5)
    palette = [v for i in range(64) for v in ((i * 37) & 255, (i * 91) & 255, (i * 53 + 17) & 255)]
    full = []
    for k in range(5):
        frame = Image.new("P", (16, 16))
        frame.putpalette(palette)
        indices = [i % 64 for i in range(16 * 16)]
        if k:
            rng.shuffle(indices)
        frame.putdata(indices)
        full.append(os.path.join(folder, f"full-{k}.gif"))
        frame.save(full[-1])
    path = os.path.join(folder, "O2-index-beyond-table.gif")
    subprocess.run([gifsicle, "--loopcount=forever", "--delay", "7", "-O2", *full, "-o", path], check=True)
    beyond = transparent_indices_beyond_table(path)
    if beyond < 2:
        raise SystemExit(f"{path}: gifsicle wrote {beyond} frames with a transparent index beyond the table")
    cases.append(("gifsicle-O2-index-beyond-table", path))
    for name, options in (("plain", []), ("background", ["--disposal=background"]),
                          ("previous", ["--disposal=previous"]), ("O2", ["-O2"]), ("O3", ["-O3"]),
                          ("one-table", ["--colors", "256"]), ("careful", ["--careful", "-O1"]),
                          ("transparent", ["--transparent", "#285078", "--disposal=background"])):
        path = os.path.join(folder, name + ".gif")
        subprocess.run([gifsicle, "--loopcount=forever", "--delay", "7", *options, *singles, "-o", path],
                       check=True)
        cases.append(("gifsicle-" + name, path))
    return cases


def equal_share(cases, share, shares):
    """The share-th of shares parts of about equal cost, a file's size
    standing for its cost: the largest first, each to the lightest part."""
    loads = [0] * shares
    parts = [[] for _ in range(shares)]
    for case in sorted(cases, key=lambda c: (-os.path.getsize(c[1]), c[0])):
        lightest = loads.index(min(loads))
        loads[lightest] += os.path.getsize(case[1])
        parts[lightest].append(case)
    return sorted(parts[share - 1])


def main():
    mode, gifkit = sys.argv[1], sys.argv[2]
    if mode == "corpus":
        testdata, work = sys.argv[3], sys.argv[4]
        if not os.path.isdir(os.path.join(testdata, "gif")):
            print("corpus: the shared test data is missing, skipped")
            return SKIP
        cases = list(corpus_cases(testdata))
        if len(sys.argv) > 5:
            share, shares = (int(v) for v in sys.argv[5].split("/"))
            cases = equal_share(cases, share, shares)
    else:
        work = sys.argv[3]
        convert, gifsicle = shutil.which("convert"), shutil.which("gifsicle")
        if not convert or not gifsicle:
            print("made: ImageMagick or gifsicle is missing, skipped")
            return SKIP
        shutil.rmtree(work, ignore_errors=True)
        cases = (written_cases(work) + pillow_cases(work) + imagemagick_cases(convert, work)
                 + gifsicle_cases(gifsicle, work))
    status, failures = run_all(gifkit, cases, os.path.join(work, "runs"))
    if mode != "corpus":
        blocks = check_data_blocks(gifkit, work)
        failures += blocks
        status = 1 if blocks else status
    for failure in failures:
        print(failure)
    return status


if __name__ == "__main__":
    sys.exit(main())
