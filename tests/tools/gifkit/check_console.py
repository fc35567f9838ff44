#!/usr/bin/python3
"""What gifkit tells a person beside its files: the progress line on a
terminal, -q and -v, info's units, loop counts and several files, and the
pictures it writes as PNG.

usage: check_console.py CASE GIFKIT WORK ANIMATED FRAME FRAMES

ANIMATED is a GIF with a transparent index in every frame, FRAME a 24-bit
BMP, FRAMES a folder of 24-bit frames 000000.bmp... Exits 0 when the case
holds, 1 with the reasons otherwise.
"""

import json
import os
import pty
import re
import subprocess
import sys
from pathlib import Path

from PIL import Image

CASE, GIFKIT, WORK, ANIMATED, FRAME, FRAMES = sys.argv[1:7]
WORK = Path(WORK) / f"console-{CASE}"
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def run(*arguments, stdin=b""):
    done = subprocess.run([GIFKIT, *arguments], input=stdin, capture_output=True, timeout=120)
    return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")


def on_terminal(arguments, stderr_file=None):
    """Runs gifkit with a pseudo-terminal as its standard input, output and
    error (or error into stderr_file); answers the status and every byte the
    terminal received."""
    pid, fd = pty.fork()
    if pid == 0:
        try:
            if stderr_file is not None:
                target = os.open(stderr_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
                os.dup2(target, 2)
            os.execv(GIFKIT, [GIFKIT, *arguments])
        finally:
            os._exit(127)
    received = b""
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:  # EIO once the child has closed the terminal
            break
        if not chunk:
            break
        received += chunk
    os.close(fd)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status), received


def screen(received):
    """The lines a terminal shows after received: a carriage return goes back
    to the start of the line, a line feed down a line, and every other
    character overwrites the one under the cursor."""
    lines, row, column = [[]], 0, 0
    for c in received.decode(errors="replace"):
        if c == "\r":
            column = 0
        elif c == "\n":
            row += 1
            if row == len(lines):
                lines.append([])
        else:
            line = lines[row]
            line.extend(" " * (column + 1 - len(line)))
            line[column] = c
            column += 1
    return ["".join(line).rstrip() for line in lines]


# Any text the progress line shows.
PROGRESS = re.compile(r"(loading|saving|optimizing|reading|reducing|writing)\b.*|frame \d+ of \d+")


def case_progress_on_a_terminal():
    out = WORK / "out"
    # Each command: its arguments, a progress text it must show on the
    # terminal, and a line it must leave on the screen whole.
    commands = [
        (["info", ANIMATED], r"\rloading 100%", r".*animated\.gif: GIF89a, screen 23x17, .*, frames 3"),
        (["decode", ANIMATED, str(out / "decoded")], r"\rwriting frame 3 of 3", None),
        (["copy", ANIMATED, str(out / "copy.gif")], r"\rsaving 100%", None),
        (["reduce", FRAME, str(out / "reduced.bmp")], r"\rreducing ", None),
        (["coalesce", ANIMATED, str(out / "coalesced")], r"\rframe 3 of 3", None),
        (["optimize", ANIMATED, str(out / "optimized.gif")], r"\roptimizing \d+%",
         r".*/optimized\.gif: \d+ bytes \(\d+\.\d% of the input\).*"),
        (["generate", FRAMES, str(out / "generated.gif"), "--count", "3"], r"\rframe 3 of 3", None),
        (["generate", FRAMES, str(out / "optimized-generated.gif"), "--count", "3", "--optimize"], r"\rsaving 100%",
         r".*/optimized-generated\.gif: \d+ bytes, \d+ before optimising.*"),
    ]
    for arguments, progress, result in commands:
        name = " ".join(arguments[:1] + arguments[3:])
        status, received = on_terminal(arguments)
        check(status == 0, f"{name}: exit {status}: {received!r}")
        check(re.search(progress.encode(), received), f"{name}: no progress {progress!r} on a terminal: {received!r}")
        shown = screen(received)
        left = [line for line in shown if PROGRESS.search(line)]
        check(not left, f"{name}: progress left on the screen: {left}")
        if result:
            check(any(re.fullmatch(result, line) for line in shown), f"{name}: no line {result!r} on {shown}")

        status, received = on_terminal(arguments, stderr_file=WORK / "stderr.txt")
        err = (WORK / "stderr.txt").read_bytes()
        check(status == 0 and err == b"", f"{name}: with standard error a file: exit {status}, it holds {err!r}")
        check(b"\r" not in received.replace(b"\r\n", b""), f"{name}: progress on standard output: {received!r}")

        for quiet in ("-q", "--quiet"):
            status, received = on_terminal(arguments + [quiet])
            check(status == 0 and b"\r" not in received.replace(b"\r\n", b""),
                  f"{name} {quiet}: exit {status}, progress shown: {received!r}")

    # An error after progress was shown starts at the start of a clean line.
    status, received = on_terminal(["copy", ANIMATED, str(out / "no-such-folder" / "x.gif")])
    shown = screen(received)
    check(status == 73 and any(line.startswith("gifkit: ") and "no-such-folder" in line for line in shown)
          and not any(PROGRESS.search(line) for line in shown), f"copy into no folder: exit {status}, {shown}")


def gif(loop, frames):
    """A 1 x 1 GIF89a: the looping block with count loop (None: no block),
    then per (delay, disposal) a graphic control block and a 1 x 1 image."""
    data = bytes.fromhex(
        "474946383961"  # GIF89a
        "0100 0100"     # logical screen 1 x 1
        "80 00 00"      # packed: global table of 2 entries; background 0; aspect 0
        "000000 ffffff"  # the table: black, white
    )
    if loop is not None:
        data += bytes.fromhex("21ff 0b") + b"NETSCAPE2.0"  # application block, 11 bytes of identifier
        data += bytes.fromhex("03 01") + loop.to_bytes(2, "little") + bytes.fromhex("00")  # sub-block 1: count
    for delay, disposal in frames:
        data += bytes.fromhex("21f9 04") + bytes([disposal << 2])  # control block; packed: disposal
        data += delay.to_bytes(2, "little") + bytes.fromhex("00 00")  # delay; transparent index; end
        data += bytes.fromhex("2c 0000 0000 0100 0100 00")  # image at 0,0 of 1 x 1; no local table
        data += bytes.fromhex("02 02 4401 00")  # code size 2; codes clear, 0, end; end of data
    return data + bytes.fromhex("3b")  # trailer


def case_info_units():
    # (loop count, frames as (delay, disposal), the duration and loop line,
    # each frame's delay and disposal as info prints them)
    cases = [
        (3, [(25, 0), (5, 1), (0, 2), (100, 3), (1, 5)], "duration 1.31 s, plays 3 times",
         [("0.25 s", "none"), ("0.05 s", "keep"), ("0.00 s", "background"), ("1.00 s", "previous"),
          ("0.01 s", "reserved 5")]),
        (0, [(7, 1)], "duration 0.07 s, loops forever", [("0.07 s", "keep")]),
        (1, [(250, 2), (250, 2)], "duration 5.00 s, plays once", [("2.50 s", "background")] * 2),
        (None, [(12345, 3)], "duration 123.45 s, no loop block", [("123.45 s", "previous")]),
    ]
    for k, (loop, frames, summary, shown) in enumerate(cases):
        path = WORK / f"units-{k}.gif"
        path.write_bytes(gif(loop, frames))
        status, out, err = run("info", str(path))
        lines = out.splitlines()
        check(status == 0, f"case {k}: exit {status}: {err}")
        check(len(lines) > 1 and lines[1] == summary, f"case {k}: expected {summary!r} second: {lines}")
        framed = [line.split("local colours 0, ")[-1] for line in lines if line.startswith("frame ")]
        expected = [f"delay {delay}, disposal {disposal}" for delay, disposal in shown]
        check(framed == expected, f"case {k}: frames {framed}, expected {expected}")
        status, out, err = run("info", str(path), "--json")
        document = json.loads(out) if status == 0 else {}
        # Seconds, as the text gives them, with the unit in the key.
        seconds = re.search(r'"durationSeconds": ([0-9.]+),', out)
        check(seconds and f"{seconds[1]} s" == summary.split(",")[0][len("duration "):] and "duration" not in document,
              f"case {k}: --json duration: {out}")
        check(document.get("loopCount") == loop
              and [f["disposalName"] for f in document.get("frames", [])] == [d for _, d in shown],
              f"case {k}: --json: {out}")


def case_info_several_files():
    bad = WORK / "bad.gif"
    bad.write_bytes(b"no GIF here")
    missing = str(WORK / "absent.gif")
    header = re.compile(r"^.*animated\.gif: GIF89a, screen 23x17, .* frames 3$", re.M)
    # (files, the exit status, the messages on standard error)
    cases = [
        ([ANIMATED, ANIMATED], 0, []),
        ([ANIMATED, missing, str(bad), ANIMATED], 66, ["absent.gif: Cannot open file", "bad.gif: Invalid GIF"]),
        ([str(bad), ANIMATED, missing], 65, ["bad.gif: Invalid GIF", "absent.gif: Cannot open file"]),
    ]
    for files, status, messages in cases:
        name = " ".join(Path(f).name for f in files)
        got, out, err = run("info", *files)
        good = sum(f == ANIMATED for f in files)
        check(got == status, f"info {name}: exit {got}, expected {status}")
        check(len(header.findall(out)) == good, f"info {name}: {good} files expected on standard output: {out}")
        check(good < 2 or "\n\n" in out, f"info {name}: no blank line between the files: {out}")
        errors = err.splitlines()
        check(len(errors) == len(messages) and all(line.startswith("gifkit: ") and m in line
                                                    for line, m in zip(errors, messages)),
              f"info {name}: standard error {errors}, expected {messages}")
        got, out, err = run("info", "--json", *files)
        try:
            documents = json.loads(out)
        except ValueError:
            documents = None
        check(isinstance(documents, list) and len(documents) == good and got == status,
              f"info --json {name}: exit {got}, not a list of {good}: {out}")
    got, _, err = run("info", "-", "-", stdin=Path(ANIMATED).read_bytes())
    check(got == 64 and "standard input can be read only once" in err, f"info - -: exit {got}: {err}")


def case_verbosity():
    out = WORK / "out"
    # Each command with a line that only -v prints on standard error.
    commands = [
        (["info", ANIMATED], r"animated\.gif: read GIF89a of 3 frames, screen 23x17, in [\d.]+ s"),
        (["decode", ANIMATED, str(out / "decoded")], r"frame 2: 23x13 at 0,2, 8 colours: .*frame-002\.raw"),
        (["copy", ANIMATED, str(out / "copy.gif")], r"copy\.gif: written with the LZW encoder on \d+ threads, "
                                                    r"\d+ bytes, in [\d.]+ s"),
        (["reduce", FRAME, str(out / "r.bmp")], r"method perceptual, colours 256, written as bmp"),
        (["coalesce", ANIMATED, str(out / "coalesced")], r"frame 2: .*frame-002\.(png|bmp)"),
        (["optimize", ANIMATED, str(out / "o.gif")], r"steps crop,merge,redundant,sort"),
        (["generate", FRAMES, str(out / "g.gif"), "--count", "2"], r"frame 1: .*000001\.bmp, 48x32"),
    ]
    for arguments, detail in commands:
        name = arguments[0]
        status, plain_out, plain_err = run(*arguments)
        check(status == 0 and not re.search(detail, plain_err), f"{name}: exit {status}, stderr {plain_err!r}")
        status, verbose_out, verbose_err = run(*arguments, "-v")
        check(status == 0 and re.search(detail, verbose_err), f"{name} -v: exit {status}, stderr {verbose_err!r}")
        for quiet in ("-q", "--quiet"):
            status, _, quiet_err = run(*arguments, quiet)
            check(status == 0 and quiet_err == "", f"{name} {quiet}: exit {status}, stderr {quiet_err!r}")
        status, _, err = run(*arguments, "-q", "--verbose")
        check(status == 64 and "--quiet and --verbose exclude each other" in err, f"{name} -q -v: {status} {err!r}")
        status, version, _ = run(arguments[0], "--version")
        check(status == 0 and re.fullmatch(r"gifkit \d+\.\d+\.\d+\n", version), f"{name} --version: {version!r}")
    # The settings line names only what applies: dither not for perceptual
    # (which has its own diffusion) or none, bits only for quantize, colours
    # only for perceptual.
    settings = [
        (["reduce", FRAME, str(out / "r.bmp"), "--dither", "stucki"], "method perceptual, colours 256, written as bmp"),
        (["reduce", FRAME, str(out / "r.bmp"), "--colors", "12"], "method perceptual, colours 12, written as bmp"),
        (["reduce", FRAME, str(out / "r.bmp"), "--method", "netscape", "--dither", "stucki"],
         "method netscape, dither stucki, written as bmp"),
        (["reduce", FRAME, str(out / "r.bmp"), "--method", "quantize", "--bits", "4"],
         "method quantize, dither nearest, bits 4, written as bmp"),
        (["reduce", FRAME, str(out / "r.bmp"), "--method", "none"], "method none, written as bmp"),
        (["generate", FRAMES, str(out / "g.gif"), "--count", "2", "--dither", "sierra"],
         ", method perceptual, colours 256, LZW encoder, "),
        (["generate", FRAMES, str(out / "g.gif"), "--count", "2", "--method", "quantize", "--dither", "burkes",
          "--bits", "5"], ", method quantize, dither burkes, bits 5, LZW encoder, "),
        (["generate", FRAMES, str(out / "g.gif"), "--count", "2", "--method", "windowsgray"],
         ", method windowsgray, dither nearest, LZW encoder, "),
    ]
    for arguments, line in settings:
        status, _, err = run(*arguments, "-v")
        check(status == 0 and line in err, f"{' '.join(arguments[3:])} -v: exit {status}, no {line!r} in {err!r}")
    # A warning is printed, unless quiet.
    warned = WORK / "unknown-label.gif"
    data = bytearray(gif(0, [(10, 1)]))
    data[-1:] = bytes.fromhex("2199 01 00 00 3b")  # an extension of the unknown label 0x99, then the trailer
    warned.write_bytes(bytes(data))
    status, _, err = run("copy", str(warned), str(out / "w.gif"))
    check(status == 0 and "warning: " in err, f"copy of a file with a warning: exit {status}, stderr {err!r}")
    status, _, err = run("copy", str(warned), str(out / "w.gif"), "-q")
    check(status == 0 and err == "", f"copy -q of a file with a warning: exit {status}, stderr {err!r}")
    # info -v adds the colour tables.
    status, text, _ = run("info", ANIMATED, "-v")
    check(status == 0 and re.search(r"^global colour table:\n +0: #00ff00 #20e146 ", text, re.M),
          f"info -v: no global colour table: {text}")


def pixels(path, mode):
    with Image.open(path) as image:
        return image.size, image.convert(mode).tobytes()


def case_png_pictures():
    out = WORK / "out"
    # coalesce: PNG by default, the same pixels as --format bmp.
    for name, options in (("png", []), ("bmp", ["--format", "bmp"])):
        status, _, err = run("coalesce", ANIMATED, str(out / f"coalesced-{name}"), *options)
        check(status == 0, f"coalesce {options}: exit {status}: {err}")
    png, bmp = (sorted(os.listdir(d)) if d.is_dir() else [] for d in (out / "coalesced-png", out / "coalesced-bmp"))
    check(png == ["frame-000.png", "frame-001.png", "frame-002.png"] and bmp == [n[:-3] + "bmp" for n in png],
          f"coalesce wrote {png} and with --format bmp {bmp}")
    for p, b in zip(png, bmp):
        check(pixels(out / "coalesced-png" / p, "RGB") == pixels(out / "coalesced-bmp" / b, "RGB"),
              f"coalesce: {p} differs from {b}")
    status, _, err = run("coalesce", ANIMATED, str(out / "c"), "--format", "gif")
    check(status == 64 and "unknown --format 'gif' (one of: bmp, png)" in err, f"coalesce --format gif: {err}")

    # decode --png: each frame's own pixels, the ones the raw indices and
    # colour table give; the transparent index clear.
    opaque = WORK / "opaque.gif"
    opaque.write_bytes(gif(0, [(10, 1)]))
    for source, mode in ((ANIMATED, "RGBA"), (str(opaque), "P")):
        folder = out / f"decoded-{Path(source).stem}"
        status, _, err = run("decode", source, str(folder), "--png")
        check(status == 0, f"decode --png {source}: exit {status}: {err}")
        frames = json.loads(run("info", source, "--json")[1])["frames"]
        for k, frame in enumerate(frames):
            base = folder / f"frame-{k:03d}"
            if not base.with_suffix(".png").exists():
                check(False, f"decode --png: {base}.png missing")
                continue
            palette = base.with_suffix(".pal").read_bytes()
            expected = b"".join(palette[3 * i:3 * i + 3] + (b"\0" if frame["transparent"] and
                                                             i == frame["transparentIndex"] else b"\xff")
                                for i in base.with_suffix(".raw").read_bytes())
            with Image.open(base.with_suffix(".png")) as image:
                check(image.mode == mode, f"decode --png: {base}.png is {image.mode}, expected {mode}")
            size, got = pixels(base.with_suffix(".png"), "RGBA")
            check(size == (frame["width"], frame["height"]) and got == expected,
                  f"decode --png: {base}.png differs from its .raw and .pal")

    # reduce writes what the name says; Pillow reads the same pixels.
    bmp_size, bmp_pixels = None, None
    for name in ("r.bmp", "r.png", "r.gif", "R.PNG"):
        status, _, err = run("reduce", FRAME, str(out / name), "--method", "quantize", "--bits", "4")
        check(status == 0, f"reduce to {name}: exit {status}: {err}")
        signature = {"bmp": b"BM", "png": b"\x89PNG", "gif": b"GIF8"}[name[2:].lower()]
        check((out / name).read_bytes().startswith(signature), f"reduce to {name}: no {signature!r} at the start")
        size, got = pixels(out / name, "RGB")
        if bmp_pixels is None:
            bmp_size, bmp_pixels = size, got
        check((size, got) == (bmp_size, bmp_pixels), f"reduce: {name} differs from r.bmp")
    done = subprocess.run([GIFKIT, "reduce", FRAME, "-", "--method", "quantize", "--bits", "4", "--format", "png"],
                          capture_output=True)
    check(done.returncode == 0 and done.stdout == (out / "r.png").read_bytes(), "reduce - --format png differs")
    for name, options, message in (
            ("r.jpg", [], "reduce writes .bmp, .png or .gif files, not '"),
            ("r", [], "reduce writes .bmp, .png or .gif files, not '"),
            ("r.gif", ["--method", "none"], "--method none keeps 24 bits per pixel, which a GIF cannot hold"),
            ("r.bmp", ["--format", "tiff"], "unknown --format 'tiff' (one of: bmp, png, gif)")):
        status, _, err = run("reduce", FRAME, str(out / "refused" / name), *options)
        check(status == 64 and message in err and not (out / "refused").exists(),
              f"reduce to {name} {options}: exit {status}: {err}")


def main():
    cases = {name[5:]: value for name, value in globals().items() if name.startswith("case_")}
    if CASE not in cases:
        print(f"unknown case {CASE}; known: {', '.join(sorted(cases))}")
        return 1
    subprocess.run(["rm", "-rf", str(WORK)], check=True)
    (WORK / "out").mkdir(parents=True)
    cases[CASE]()
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
