#!/usr/bin/env python3
"""gifkit generate on frames as people have them: folders of images with
their own names, lists of files, and images piped from ffmpeg.

usage: check_frame_inputs.py CASE GIFKIT WORK

ffmpeg writes the frames (its testsrc pattern, which changes every frame, so
that a frame out of place shows), both as files and as one stream; Pillow
reads the GIFs gifkit writes. Exits 0 when the case holds, 1 with the
reasons otherwise.
"""

import os
import random
import re
import shutil
import subprocess
import sys
from pathlib import Path

from PIL import Image

CASE, GIFKIT, WORK = sys.argv[1:4]
WORK = Path(WORK) / f"frames-{CASE}"
FRAMES = 12
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def ffmpeg(*arguments, size="64x48"):
    """testsrc frames of the given size through ffmpeg; answers its output."""
    done = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", f"testsrc=size={size}:rate=10",
                           "-frames:v", str(FRAMES), *arguments], stdout=subprocess.PIPE, check=True, timeout=120)
    return done.stdout


def frame_files(folder, codec, extension, size="64x48"):
    """FRAMES files 01.ext to 12.ext in folder, as ffmpeg writes them."""
    folder.mkdir(parents=True)
    ffmpeg("-c:v", codec, str(folder / f"%02d.{extension}"), size=size)
    return [folder / f"{i:02d}.{extension}" for i in range(1, FRAMES + 1)]


def run(*arguments, stdin=b"", threads=None):
    env = dict(os.environ, GIFKIT_THREADS=str(threads)) if threads else None
    done = subprocess.run([GIFKIT, "generate", *map(str, arguments)], input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120, env=env)
    return done.returncode, done.stderr.decode(errors="replace")


def generate(*arguments, stdin=b"", threads=None):
    status, err = run(*arguments, stdin=stdin, threads=threads)
    check(status == 0, f"generate {' '.join(map(str, arguments))}: exit {status}: {err}")
    return err


def same_bytes(a, b, what):
    check(a.exists() and b.exists() and a.read_bytes() == b.read_bytes(), f"{what}: {a.name} and {b.name} differ")


def frames_of(path):
    """The screen size, and each frame's place, size and delay (ms)."""
    frames = []
    with Image.open(path) as image:
        for i in range(image.n_frames):
            image.seek(i)
            x0, y0, x1, y1 = image.tile[0][1] if image.tile else image.dispose_extent
            frames.append(((x0, y0), (x1 - x0, y1 - y0), image.info.get("duration")))
        return image.size, frames


def pipe_matches_folder(codec, extension):
    # The stream is split into the same images ffmpeg writes as files: the
    # same GIF bytes, read from standard input and from the folder.
    files = frame_files(WORK / "folder", codec, extension)
    check(len(files) == FRAMES, f"ffmpeg wrote {len(files)} files")
    stream = ffmpeg("-f", "image2pipe", "-c:v", codec, "-")
    generate("-", WORK / "piped.gif", stdin=stream)
    generate(WORK / "folder", WORK / "folder.gif")
    same_bytes(WORK / "piped.gif", WORK / "folder.gif", f"{codec} pipe and folder")
    # Read, scaled and reduced on workers or all on one thread: the same file.
    generate(WORK / "folder", WORK / "scaled.gif", "--width", "40")
    generate(WORK / "folder", WORK / "scaled-one.gif", "--width", "40", threads=1)
    same_bytes(WORK / "scaled.gif", WORK / "scaled-one.gif", f"{codec} scaled on workers and on one thread")
    size, frames = frames_of(WORK / "piped.gif")
    check(size == (64, 48) and len(frames) == FRAMES, f"piped GIF: screen {size}, {len(frames)} frames")


def natural_order(codec, extension):
    # Names that sort wrongly byte by byte (f10 before f2, F11 before f1)
    # and a file that is no image; the frames, taken f1 to f12, must be the
    # stream's order, and a shuffled list of the same files the same.
    files = frame_files(WORK / "ffmpeg", codec, extension)
    mixed = WORK / "mixed"
    mixed.mkdir()
    names = [f"f{i}.{extension}" for i in range(1, 10)] + [f"f10.{extension}", f"F11.{extension}",
                                                              f"f012.{extension.upper()}"]
    for source, name in zip(files, names):
        shutil.copy(source, mixed / name)
    (mixed / "notes.txt").write_text("not a frame\n")
    err = generate(mixed, WORK / "folder.gif")
    check(re.search(r"mixed: skipped 1 file that is no BMP, PNG or JPEG image: notes.txt", err),
          f"no word of the skipped file: {err!r}")
    listed = [mixed / name for name in names]
    random.Random(7).shuffle(listed)
    generate("-o", WORK / "list.gif", *listed)
    generate("-", WORK / "piped.gif", stdin=ffmpeg("-f", "image2pipe", "-c:v", codec, "-"))
    same_bytes(WORK / "folder.gif", WORK / "list.gif", "folder and shuffled list")
    same_bytes(WORK / "folder.gif", WORK / "piped.gif", "folder and the stream in order")
    # --no-sort keeps the list's order: another GIF.
    generate("--no-sort", "-o", WORK / "unsorted.gif", *listed)
    check((WORK / "unsorted.gif").read_bytes() != (WORK / "list.gif").read_bytes(), "--no-sort sorted anyway")
    _, frames = frames_of(WORK / "folder.gif")
    check(len(frames) == FRAMES, f"{len(frames)} frames")
    generate(mixed, WORK / "five.gif", "--count", "5")
    _, frames = frames_of(WORK / "five.gif")
    check(len(frames) == 5, f"--count 5 gave {len(frames)} frames")


def case_bmp_pipe():
    pipe_matches_folder("bmp", "bmp")


def case_png_pipe():
    pipe_matches_folder("png", "png")


def case_jpeg_pipe():
    pipe_matches_folder("mjpeg", "jpg")


def case_bmp_natural_order():
    natural_order("bmp", "bmp")


def case_png_natural_order():
    natural_order("png", "png")


def case_two_sizes():
    # Each frame keeps its size at the top left; the screen is as wide and
    # as tall as the largest.
    wide = frame_files(WORK / "wide", "bmp", "bmp", size="64x20")
    tall = frame_files(WORK / "tall", "bmp", "bmp", size="30x48")
    generate(wide[0], tall[1], WORK / "two.gif", "--no-sort")
    size, frames = frames_of(WORK / "two.gif")
    check(size == (64, 48), f"screen {size}")
    check([(place, extent) for place, extent, _ in frames] == [((0, 0), (64, 20)), ((0, 0), (30, 48))],
          f"frames {frames}")


def case_resize():
    files = frame_files(WORK / "frames", "bmp", "bmp")
    for options, expected in [(["--resize", "20x10"], (20, 10)), (["--resize", "100X90"], (100, 90)),
                              (["--width", "32"], (32, 24)), (["--height", "12"], (16, 12)),
                              (["--width", "40", "--height", "20"], (27, 20))]:
        out = WORK / f"resized-{'-'.join(options)}.gif"
        generate(*options, "-o", out, *files[:3])
        size, frames = frames_of(out)
        check(size == expected and all(extent == expected for _, extent, _ in frames),
              f"{options}: screen {size}, frames {frames}")


def case_fps():
    files = frame_files(WORK / "frames", "bmp", "bmp")
    for options, milliseconds in [(["--fps", "25"], 40), (["--fps", "30"], 30), (["--fps", "12.5"], 80),
                                  (["--fps", "60"], 20), (["--delay", "7"], 70), ([], 300)]:
        out = WORK / f"fps-{'-'.join(options)}.gif"
        generate(*options, "-o", out, *files[:2])
        _, frames = frames_of(out)
        check([delay for _, _, delay in frames] == [milliseconds] * 2, f"{options}: {frames}")


def case_alpha():
    # Pixels of alpha 0 are transparent in the GIF, whatever the reduction
    # and the thread count; partial alpha is opaque; with --transparent none
    # every pixel is.
    folder = WORK / "alpha"
    folder.mkdir(parents=True)
    clear = {(x, y) for x in range(16) for y in range(8) if x < 6 or (x + y) % 5 == 0}
    for i in range(3):
        image = Image.new("RGBA", (16, 8))
        for y in range(8):
            for x in range(16):
                alpha = 0 if (x, y) in clear else (128 if (x, y) == (10, 3) else 255)
                image.putpixel((x, y), (40 * i + 8 * x, 20 * y, 90, alpha))
        image.save(folder / f"a{i}.png")
    for options in ([], ["--method", "netscape"], ["--transparent", "none"], ["--optimize"]):
        for threads in (1, 2):
            out = WORK / f"alpha-{'-'.join(options)}-{threads}.gif"
            generate(folder, out, *options, threads=threads)
            with Image.open(out) as image:
                for i in range(image.n_frames):
                    image.seek(i)
                    rgba = image.convert("RGBA")
                    expected = set() if "none" in options else clear
                    wrong = [(x, y) for y in range(8) for x in range(16)
                             if (rgba.getpixel((x, y))[3] == 0) != ((x, y) in expected)]
                    check(not wrong, f"{options} on {threads} threads, frame {i}: alpha wrong at {wrong[:6]}")


def composed_frames(path):
    """Each frame of the GIF as Pillow composes it, in RGBA."""
    with Image.open(path) as image:
        frames = []
        for i in range(image.n_frames):
            image.seek(i)
            frames.append(image.convert("RGBA"))
        return frames


def magick_frames(path, size):
    """Each frame of the GIF as ImageMagick composes it, in RGBA; none
    without ImageMagick."""
    if shutil.which("convert") is None:
        return None
    done = subprocess.run(["convert", str(path), "-coalesce", "-depth", "8", "rgba:-"], stdout=subprocess.PIPE,
                          check=True, timeout=120)
    step = size[0] * size[1] * 4
    return [Image.frombytes("RGBA", size, done.stdout[i:i + step]) for i in range(0, len(done.stdout), step)]


def shows(expected, got):
    """The pixels where got (RGBA) does not show the picture expected: clear
    where it is clear, its colour where it is opaque."""
    wrong = []
    for y in range(expected.height):
        for x in range(expected.width):
            want = expected.getpixel((x, y))
            have = got.getpixel((x, y))
            if (want[3] == 0) != (have[3] == 0) or (want[3] != 0 and want[:3] != have[:3]):
                wrong.append((x, y, want, have))
    return wrong


def case_pictures():
    # Each frame shows its picture as it is, in Pillow, on every path: a
    # paletted frame keeps its colour 0 over the frame before, and a pixel
    # shown before turns clear where the next picture is clear.
    folder = WORK / "pictures"
    folder.mkdir(parents=True)

    def save(name, image, **options):
        image.save(folder / name, **options)
        return folder / name

    red = save("red.png", Image.new("RGB", (8, 8), (255, 0, 0)))
    p4 = Image.new("P", (8, 8))
    p4.putpalette([0, 0, 0] + [v for i in range(1, 16) for v in (16 * i, 255 - 16 * i, 8 * i)])
    p4.putdata([(x + y) % 16 for y in range(8) for x in range(8)])
    bw = Image.new("1", (8, 8))
    bw.putdata([255 * ((x * y) % 3 == 0) for y in range(8) for x in range(8)])

    def rgba(name, opaque):
        image = Image.new("RGBA", (4, 1), (0, 0, 0, 0))
        for x in opaque:
            image.putpixel((x, 0), (255, 0, 0, 255))
        return save(name, image)

    # The last: an opaque frame restores to the background; --optimize takes
    # its unused transparent index away, and Pillow then fills the area with
    # the background colour (the optimiser's to keep, not checked here).
    sequences = [
        ("4-bit png after red", [red, save("p4.png", p4)], True),
        ("1-bit png after red", [red, save("bw.png", bw)], True),
        ("1-bit bmp after red", [red, save("bw.bmp", bw)], True),
        ("clear after shown", [rgba("a1.png", [0]), rgba("a2.png", [3])], True),
        ("clear, shown, clear again", [rgba("b1.png", [0, 1]), rgba("b2.png", [1, 2]), rgba("b3.png", [0, 1, 2, 3]),
                                       rgba("b4.png", [3])], False),
    ]
    for name, files, optimised_too in sequences:
        pictures = []
        for file in files:
            with Image.open(file) as image:
                pictures.append(image.convert("RGBA"))
        for how, target, threads in (("streamed", "s1.gif", 1), ("streamed", "s2.gif", 2), ("document", "-", 1),
                                     ("optimised", "o1.gif", 1), ("optimised", "o2.gif", 2)):
            if how == "optimised" and not optimised_too:
                continue
            out = WORK / f"{name.replace(' ', '-').replace(',', '')}-{target}"
            options = ["--optimize"] if how == "optimised" else []
            if target == "-":
                done = subprocess.run([GIFKIT, "generate", "--no-sort", *map(str, files), "-"], stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, timeout=120)
                check(done.returncode == 0, f"{name} to standard output: exit {done.returncode}")
                out.write_bytes(done.stdout)
            else:
                generate("--no-sort", *files, out, *options, threads=threads)
            for viewer, frames in (("Pillow", composed_frames(out)), ("ImageMagick", magick_frames(out, pictures[0].size))):
                if frames is None:
                    continue
                check(len(frames) == len(pictures), f"{name}, {how}, {viewer}: {len(frames)} frames")
                for i, (expected, got) in enumerate(zip(pictures, frames)):
                    wrong = shows(expected, got)
                    check(not wrong, f"{name}, {how} on {threads} threads, {viewer}, frame {i}: wrong at {wrong[:3]}")


def case_still_colors():
    # Pixels that stay as they were are written transparent at every palette
    # size, so that the frames cost less than opaque ones; every frame still
    # shows its picture.
    folder = WORK / "still"
    folder.mkdir(parents=True)
    colours = [(20 * i, 255 - 20 * i, (70 * i) % 256) for i in range(12)]
    files = []
    for i in range(4):
        image = Image.new("RGB", (48, 32))
        image.putdata([colours[(x * 7 + y * 3 + (x * y) % 5) % 12] for y in range(32) for x in range(48)])
        for x in range(4):
            image.putpixel((8 * i + x, 5), colours[(i + x) % 12])
        files.append(folder / f"s{i}.png")
        image.save(files[-1])
    pictures = [Image.open(file).convert("RGBA") for file in files]
    for colors in (16, 64, 127, 128, 129, 255, 256):
        still = WORK / f"still-{colors}.gif"
        opaque = WORK / f"opaque-{colors}.gif"
        generate(folder, still, "--colors", colors)
        generate(folder, opaque, "--colors", colors, "--transparent", "none")
        check(still.stat().st_size * 10 < opaque.stat().st_size * 8,
              f"--colors {colors}: {still.stat().st_size} bytes, opaque {opaque.stat().st_size}")
        for i, (expected, got) in enumerate(zip(pictures, composed_frames(still))):
            wrong = shows(expected, got)
            check(not wrong, f"--colors {colors}, frame {i}: wrong at {wrong[:3]}")


def case_trailers():
    """Bytes after an image's end (a camera's trailer after EOI or IEND, junk
    after a BMP's declared size) are skipped on standard input with a
    warning, as a file read by name ignores them: the GIF is the one the
    same files make by name, trailers and all."""
    # Chance bytes of a trailer, "BM" among them without a BMP's header.
    trailer = b"\x00\x01SEFT trailer BM\x00\x00\xff\xd8 " + bytes(300)
    for codec, extension in (("bmp", "bmp"), ("png", "png"), ("mjpeg", "jpg")):
        files = frame_files(WORK / extension, codec, extension)[:3]
        for f in files:
            f.write_bytes(f.read_bytes() + trailer)
        by_name = WORK / f"{extension}-by-name.gif"
        piped = WORK / f"{extension}-piped.gif"
        generate(*files, by_name)
        err = generate("-", piped, stdin=b"".join(f.read_bytes() for f in files))
        skipped = [f"gifkit: standard input: warning: skipped {len(trailer)} bytes after image {i} that begin no "
                   "BMP, PNG or JPEG image" for i in (1, 2, 3)]
        check(err.splitlines() == skipped, f"{extension}: {err!r}")
        check(piped.exists() and by_name.exists() and piped.read_bytes() == by_name.read_bytes(),
              f"{extension}: the piped frames differ from the same files by name")
        if piped.exists():
            with Image.open(piped) as image:
                check(image.n_frames == 3, f"{extension}: {image.n_frames} frames, not 3")


def case_errors():
    files = frame_files(WORK / "frames", "bmp", "bmp")
    bmp = files[0].read_bytes()
    png = frame_files(WORK / "png", "png", "png")[0].read_bytes()
    jpeg = frame_files(WORK / "jpeg", "mjpeg", "jpg")[0].read_bytes()
    (WORK / "empty").mkdir()
    (WORK / "text.png").write_text("no image here\n")
    out = WORK / "out.gif"
    cases = [
        ("truncated stream", ["-", out], bmp + bmp[:100], 65, r"^gifkit: standard input: image 2 is truncated$"),
        ("truncated png", ["-", out], png + png[:-12], 65, r"^gifkit: standard input: image 2 is truncated$"),
        ("truncated jpeg", ["-", out], bmp + png + jpeg[:-2], 65, r"^gifkit: standard input: image 3 is truncated$"),
        ("truncated header", ["-", out], bmp[:4], 65, r"^gifkit: standard input: image 1 is truncated$"),
        ("unknown stream", ["-", out], b"hello\n", 65,
         r"^gifkit: standard input: image 1 is not a BMP, PNG or JPEG image$"),
        ("bmp too short", ["-", out], b"BM\x10\x00\x00\x00", 65,
         r"^gifkit: standard input: image 1 declares a BMP of 16 bytes, too few for its headers$"),
        ("empty stream", ["-", out], b"", 66, r"^gifkit: standard input: holds no image$"),
        ("no image in a list", [files[0], WORK / "text.png", out], b"", 65,
         r"^gifkit: [^:]*/text.png: not a BMP, PNG or JPEG image$"),
        ("missing file in a list", [files[0], WORK / "absent.bmp", out], b"", 66,
         r"^gifkit: [^:]*/absent.bmp: Cannot open file .*absent.bmp.\. No such file or directory$"),
        ("empty folder", [WORK / "empty", out], b"", 66, r"^gifkit: [^:]*/empty: holds no BMP, PNG or JPEG image$"),
        ("standard input among others", ["-", files[0], out], b"", 64,
         r"^gifkit: - \(standard input\) must be the only input$"),
        ("delay and fps", [files[0], out, "--fps", "10", "--delay", "3"], b"", 64,
         r"^gifkit: --delay and --fps exclude each other$"),
        ("fps out of range", [files[0], out, "--fps", "0"], b"", 64,
         r"^gifkit: --fps must be a number from 0.01 to 100, not '0'$"),
        ("fps not a number", [files[0], out, "--fps", "fast"], b"", 64, r"^gifkit: --fps must be a number"),
        ("resize without x", [files[0], out, "--resize", "20"], b"", 64,
         r"^gifkit: --resize must be WIDTHxHEIGHT, not '20'$"),
        ("resize of zero", [files[0], out, "--resize", "0x5"], b"", 64,
         r"^gifkit: --resize must be a whole number from 1 to 65535, not '0'$"),
        ("resize and width", [files[0], out, "--resize", "2x2", "--width", "3"], b"", 64,
         r"^gifkit: --resize excludes --width and --height$"),
        ("output twice", ["-o", out, "-o", out, files[0]], b"", 64, r"^gifkit: option -o given twice$"),
        ("output alone", ["-o", out], b"", 64, r"^gifkit: generate takes a folder of frames and an output file"),
    ]
    for name, arguments, stdin, status, pattern in cases:
        out.write_bytes(b"kept")
        got, err = run(*arguments, stdin=stdin)
        first = err.splitlines()[0] if err else ""
        check(got == status and re.search(pattern, first), f"{name}: exit {got}, expected {status}: {err!r}")
        check(out.read_bytes() == b"kept", f"{name}: the output was replaced")


if __name__ == "__main__":
    shutil.rmtree(WORK, ignore_errors=True)
    WORK.mkdir(parents=True)
    globals()[f"case_{CASE}"]()
    for failure in failures:
        print(failure)
    sys.exit(1 if failures else 0)
