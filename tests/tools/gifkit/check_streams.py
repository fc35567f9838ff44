#!/usr/bin/env python3
"""gifkit with - for standard input and output, and saves over what a name
stands for.

usage: check_streams.py CASE GIFKIT WORK ANIMATED FRAME FRAMES

Each case runs real gifkit commands and compares what comes out of a pipe
with what the same command writes to a file, so a difference between the
two paths shows; the file path itself is checked against giflib elsewhere.
Exits 0 when the case holds, 1 with the reasons otherwise.
"""

import os
import re
import stat
import subprocess
import sys
from pathlib import Path

CASE, GIFKIT, WORK, ANIMATED, FRAME, FRAMES = sys.argv[1:7]
WORK = Path(WORK) / f"streams-{CASE}"
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def run(*arguments, stdin=b"", stdout=subprocess.PIPE, cwd=None):
    """gifkit with the given arguments; stdin is bytes or an open file."""
    given = {"input": stdin} if isinstance(stdin, bytes) else {"stdin": stdin}
    done = subprocess.run([GIFKIT, *arguments], stdout=stdout, stderr=subprocess.PIPE, timeout=120, cwd=cwd, **given)
    return done.returncode, done.stdout or b"", done.stderr.decode(errors="replace")


def succeeds(*arguments, stdin=b""):
    status, out, err = run(*arguments, stdin=stdin)
    check(status == 0, f"gifkit {' '.join(arguments)}: exit {status}: {err}")
    return out, err


def same_folders(piped, named):
    if not piped.is_dir() or not named.is_dir():
        check(False, f"{piped} or {named} was not made")
        return
    left = sorted(p.name for p in piped.iterdir())
    right = sorted(p.name for p in named.iterdir())
    check(left == right and len(left) > 0, f"{piped} holds {left}, {named} holds {right}")
    for name in left:
        if name in right:
            check((piped / name).read_bytes() == (named / name).read_bytes(), f"{name} differs")


def gif_bytes():
    return Path(ANIMATED).read_bytes()


def case_copy_pipe():
    # Through pipes both ways, then with standard output a regular file.
    out, err = succeeds("copy", "-", "-", stdin=gif_bytes())
    succeeds("copy", ANIMATED, str(WORK / "named.gif"))
    named = (WORK / "named.gif").read_bytes()
    check(out == named, f"standard output has {len(out)} bytes, the named file {len(named)}")
    check(err == "", f"standard error: {err}")
    with open(ANIMATED, "rb") as source, open(WORK / "redirected.gif", "wb") as target:
        status, _, err = run("copy", "-", "-", stdin=source, stdout=target)
    check(status == 0, f"copy - - > file: exit {status}: {err}")
    check((WORK / "redirected.gif").read_bytes() == named, "the redirected output differs")


def case_info_stdin():
    out, _ = succeeds("info", "-", stdin=gif_bytes())
    check(re.search(rb"^-: GIF89a, screen 23x17, .* frames 3$", out, re.M), f"info -: {out!r}")
    out, _ = succeeds("info", "-", "--json", stdin=gif_bytes())
    check(b'"text": "made by Pillow"' in out, f"info - --json: {out!r}")
    status, out, err = run("info", "-", stdin=b"")
    check(status == 65 and err.startswith("gifkit: standard input: "), f"empty input: exit {status}: {err}")


def case_reduce_pipe():
    out, _ = succeeds("reduce", "-", "-", "--method", "quantize", stdin=Path(FRAME).read_bytes())
    succeeds("reduce", FRAME, str(WORK / "named.bmp"), "--method", "quantize")
    check(out == (WORK / "named.bmp").read_bytes(), "reduce - - differs from reduce to a file")
    check(out[:2] == b"BM", f"no BMP on standard output: {out[:8]!r}")
    status, _, err = run("reduce", "-", str(WORK / "x.bmp"), "--method", "palette", "--palette", "-")
    check(status == 64 and "standard input can be read only once" in err, f"two inputs on -: exit {status}: {err}")


def case_decode_and_coalesce_stdin():
    for command in ("decode", "coalesce"):
        succeeds(command, "-", str(WORK / f"{command}-piped"), stdin=gif_bytes())
        succeeds(command, ANIMATED, str(WORK / f"{command}-named"))
        same_folders(WORK / f"{command}-piped", WORK / f"{command}-named")


def case_generate_stdout():
    for extra in ([], ["--optimize"]):
        out, err = succeeds("generate", FRAMES, "-", "--count", "3", "--quiet", *extra)
        named = WORK / f"named{len(extra)}.gif"
        succeeds("generate", FRAMES, str(named), "--count", "3", "--quiet", *extra)
        check(out == named.read_bytes(), f"generate {' '.join(extra)} to - differs from the named file")
        if extra:
            check(re.fullmatch(r"standard output: \d+ bytes, \d+ before optimising.*\n", err),
                  f"the sizes belong on standard error: {err!r}")


def case_optimize_pipe():
    out, err = succeeds("optimize", "-", "-", stdin=gif_bytes())
    succeeds("optimize", ANIMATED, str(WORK / "named.gif"))
    check(out == (WORK / "named.gif").read_bytes(), "optimize - - differs from optimize to a file")
    check(re.fullmatch(r"standard input: \d+ bytes\nstandard output: \d+ bytes \(.*\n", err),
          f"the sizes belong on standard error: {err!r}")


def case_full_device():
    for arguments in (["copy", ANIMATED, "-"], ["reduce", FRAME, "-"], ["info", ANIMATED], ["-q", "info", ANIMATED],
                      ["--version"], ["info", "--version"], ["--help"]):
        with open("/dev/full", "wb") as full:
            status, _, err = run(*arguments, stdout=full)
        check(status == 73 and "gifkit: standard output: No space left on device" in err,
              f"{' '.join(arguments[:2])} > /dev/full: exit {status}: {err}")


def case_full_device_named():
    # A file that cannot take the bytes says why, as standard output does:
    # /dev/full by its name and through a link.
    (WORK / "full.gif").symlink_to("/dev/full")
    for target in ("/dev/full", str(WORK / "full.gif")):
        status, _, err = run("copy", ANIMATED, target)
        check(status == 73 and err == f"gifkit: {target}: Stream write error: No space left on device\n",
              f"copy to {target}: exit {status}: {err}")


def case_descriptor_names():
    # /dev/fd/1 is standard output as /dev/stdout is.
    succeeds("copy", ANIMATED, str(WORK / "named.gif"))
    for name in ("/dev/stdout", "/dev/fd/1"):
        out, _ = succeeds("copy", ANIMATED, name)
        check(out == (WORK / "named.gif").read_bytes(), f"copy to {name} | wc -c: {len(out)} bytes")


def case_long_name():
    # As long as a folder entry may be, less a few: the save's temporary
    # name must fit beside it.
    name = WORK / ("n" * 246 + ".gif")
    succeeds("copy", ANIMATED, str(name))
    succeeds("copy", ANIMATED, str(name))
    check(name.read_bytes()[:6] == b"GIF89a", "no GIF under the long name")
    check([p.name for p in WORK.iterdir()] == [name.name], f"left behind: {[p.name for p in WORK.iterdir()]}")


def case_no_frames():
    # Header, screen, a global table of two colours and the trailer, as
    # giflib writes a GIF without images: it loads, and cannot be saved.
    empty = WORK / "empty.gif"
    empty.write_bytes(bytes.fromhex("474946383961" "0100" "0100" "80" "00" "00" "000000" "ffffff" "3b"))
    for command in ("copy", "optimize"):
        status, _, err = run(command, str(empty), str(WORK / "out.gif"))
        check(status == 65 and err == f"gifkit: {empty}: The animation has no frames: a GIF file needs at least one\n",
              f"{command} of a GIF without frames: exit {status}: {err!r}")
        check(not (WORK / "out.gif").exists(), f"{command} wrote a file")


def case_generate_into_fifo():
    # A later frame larger than the first: the screen is sized from the
    # frame files' headers before the first byte goes into the FIFO.
    from PIL import Image
    frames = WORK / "frames"
    frames.mkdir()
    # Two of one colour, the third larger and of many: its table is deeper
    # too, and the header's colour resolution with it. (Each frame is
    # written once the next is read: a second frame would be measured in
    # time.)
    Image.new("RGB", (3, 2), (0, 90, 200)).save(frames / "f0.png")
    Image.new("RGB", (3, 2), (0, 90, 201)).save(frames / "f1.png")
    Image.frombytes("RGB", (7, 5), bytes(range(105))).save(frames / "f2.png")
    fifo = WORK / "out.fifo"
    os.mkfifo(fifo)

    def into_fifo(*arguments, stdin=b""):
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        status, _, err = run(*arguments, str(fifo), stdin=stdin)
        got = b""
        while True:
            try:
                piece = os.read(reader, 65536)
            except BlockingIOError:
                break
            if not piece:
                break
            got += piece
        os.close(reader)
        return status, got, err

    status, got, err = into_fifo("generate", str(frames))
    check(status == 0, f"generate into a FIFO: exit {status}: {err}")
    check(got[:6] == b"GIF89a" and got[6:10] == bytes.fromhex("07000500") and got[-1:] == b";",
          f"generate into a FIFO: {len(got)} bytes, screen {got[6:10].hex()}")
    # Standard input cannot be measured before its frames come: nothing is
    # written, and the message says what to do.
    pngs = b"".join((frames / f"f{index}.png").read_bytes() for index in range(3))
    status, got, err = into_fifo("generate", "-", stdin=pngs)
    check(status == 73 and got == b"" and "name a file" in err,
          f"generate - into a FIFO: exit {status}, {len(got)} bytes: {err}")
    status, got, err = into_fifo("generate", "-", "--resize", "7x5", stdin=pngs)
    check(status == 0 and got[6:10] == bytes.fromhex("07000500") and got[-1:] == b";",
          f"generate - --resize 7x5 into a FIFO: exit {status}, {len(got)} bytes: {err}")


def case_broken_pipe():
    # A reader that has gone is no error to report: gifkit ends quietly, dying
    # of SIGPIPE as cat does (-13 here, 141 in a shell), whether the reader
    # went before the first byte or after the first line, quiet or not.
    for arguments in (["copy", ANIMATED, "-"], ["info", ANIMATED], ["info", "-q", ANIMATED], ["-q", "info", ANIMATED],
                      ["reduce", FRAME, "-"]):
        reader, writer = os.pipe()
        os.close(reader)
        with os.fdopen(writer, "wb") as closed:
            status, _, err = run(*arguments, stdout=closed)
        check(status == -13 and err == "", f"{' '.join(arguments[:2])} into a closed pipe: exit {status}: {err!r}")
    # More than a pipe holds, its reader gone after one line (head -1).
    many = ["info"] + [ANIMATED] * 400
    child = subprocess.Popen([GIFKIT, *many], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    first = child.stdout.readline()
    child.stdout.close()
    err = child.stderr.read().decode(errors="replace")
    status = child.wait(timeout=120)
    check(first.endswith(b"frames 3\n") and status == -13 and err == "",
          f"info of 400 files | head -1: exit {status}, first line {first!r}: {err!r}")


def case_save_through_link_and_refuse_read_only():
    target = WORK / "real.gif"
    target.write_bytes(b"old")
    os.chmod(target, 0o640)
    (WORK / "link.gif").symlink_to("real.gif")
    succeeds("copy", ANIMATED, str(WORK / "link.gif"))
    succeeds("copy", ANIMATED, str(WORK / "named.gif"))
    check((WORK / "link.gif").is_symlink(), "the link was replaced")
    check(target.read_bytes() == (WORK / "named.gif").read_bytes(), "the link's target did not get the GIF")
    check(stat.S_IMODE(target.stat().st_mode) == 0o640, "the target's mode changed")

    locked = WORK / "locked.gif"
    locked.write_bytes(b"old")
    os.chmod(locked, 0o444)
    status, _, err = run("copy", ANIMATED, str(locked))
    check(status == 73 and err.endswith("Permission denied\n"), f"copy over a read-only file: exit {status}: {err}")
    check(locked.read_bytes() == b"old", "the read-only file changed")
    check(sorted(p.name for p in WORK.iterdir()) == ["link.gif", "locked.gif", "named.gif", "real.gif"],
          f"left behind: {sorted(p.name for p in WORK.iterdir())}")


def case_never_over_an_input():
    """No command writes over one of its own inputs, however the output is
    spelled; a GIF output named as another image is a forgotten output name
    unless -o gives it. Each row runs on fresh files in WORK."""
    frame = Path(FRAME).read_bytes()
    animated = gif_bytes()

    def fresh():
        subprocess.run(["rm", "-rf", str(WORK / "t")], check=True)
        t = WORK / "t"
        for name in ("f1.bmp", "f2.bmp", "frames/f1.png", "frames/f2.png", "numbered/000000.bmp",
                     "numbered/000001.bmp", "p.bmp"):
            (t / name).parent.mkdir(parents=True, exist_ok=True)
            (t / name).write_bytes(frame)
        for name in ("a.gif", "out/frame-000.pal", "cout/frame-002.bmp", "beside/frame-009.raw"):
            (t / name).parent.mkdir(parents=True, exist_ok=True)
            (t / name).write_bytes(animated)
        os.link(t / "f2.bmp", t / "hard.bmp")
        (t / "link.gif").symlink_to("a.gif")
        return t

    refused = "a command never writes over its own input"
    named = r"give the output with -o OUT\.gif"
    # (arguments, standard input, status, standard error, files that keep their bytes)
    rows = [
        (["generate", "f1.bmp", "f2.bmp"], None, 64, rf"^gifkit: f2\.bmp: .*{named}", ["f2.bmp"]),
        (["generate", "--fps", "25", "frames/f1.png", "frames/f2.png"], None, 64, rf"^gifkit: frames/f2\.png: .*{named}",
         ["frames/f2.png"]),
        (["generate", "frames", "frames/f2.png"], None, 64, rf"^gifkit: frames/f2\.png: .*{named}", ["frames/f2.png"]),
        (["generate", "-o", "f2.bmp", "f1.bmp", "f2.bmp"], None, 64, rf"^gifkit: f2\.bmp: is an input: {refused}",
         ["f2.bmp"]),
        (["generate", "f1.bmp", "f2.bmp", "--output=./frames/../f2.bmp"], None, 64,
         rf"^gifkit: \./frames/\.\./f2\.bmp: is the input f2\.bmp: {refused}", ["f2.bmp"]),
        (["generate", "-o", "hard.bmp", "f1.bmp", "f2.bmp"], None, 64, r"^gifkit: hard\.bmp: is the input f2\.bmp",
         ["f2.bmp"]),
        (["generate", "-o", "frames/f2.png", "frames"], None, 64, r"^gifkit: frames/f2\.png: is an input",
         ["frames/f2.png"]),
        (["generate", "-o", "numbered/000001.bmp", "numbered", "--count", "2"], None, 64,
         r"^gifkit: numbered/000001\.bmp: is an input", ["numbered/000001.bmp"]),
        (["generate", "-o", "f1.bmp", "-"], "f1.bmp", 64, rf"^gifkit: f1\.bmp: is standard input: {refused}",
         ["f1.bmp"]),
        (["copy", "a.gif", "a.gif"], None, 64, rf"^gifkit: a\.gif: is an input: {refused}", ["a.gif"]),
        (["copy", "a.gif", "link.gif"], None, 64, r"^gifkit: link\.gif: is the input a\.gif", ["a.gif"]),
        (["copy", "-", "a.gif"], "a.gif", 64, r"^gifkit: a\.gif: is standard input", ["a.gif"]),
        (["copy", "a.gif", "a.png"], None, 64, rf"^gifkit: a\.png: .*{named}", []),
        (["optimize", "a.gif", "a.jpeg"], None, 64, rf"^gifkit: a\.jpeg: .*{named}", []),
        (["reduce", "f1.bmp", "./f1.bmp"], None, 64, r"^gifkit: \./f1\.bmp: is the input f1\.bmp", ["f1.bmp"]),
        (["reduce", "f1.bmp", "p.bmp", "--method", "palette", "--palette", "p.bmp"], None, 64,
         r"^gifkit: p\.bmp: is an input", ["p.bmp"]),
        (["decode", "out/frame-000.pal", "out"], None, 64, r"^gifkit: out/frame-000\.pal: is an input",
         ["out/frame-000.pal"]),
        (["decode", "a.gif", "a.gif"], None, 64, r"^gifkit: a\.gif: is an input", ["a.gif"]),
        (["coalesce", "cout/frame-002.bmp", "cout", "--format", "bmp"], None, 64,
         r"^gifkit: cout/frame-002\.bmp: is an input", ["cout/frame-002.bmp"]),
        # Allowed: -o takes any name; optimize in place (it reads the whole
        # input before it writes, and replaces the file only once the new
        # bytes are complete); a file beside what decode writes.
        (["generate", "-o", "new.png", "f1.bmp", "f2.bmp"], None, 0, "", ["f1.bmp", "f2.bmp"]),
        (["copy", "a.gif", "-o", "copied.png"], None, 0, "", ["a.gif"]),
        (["optimize", "a.gif", "a.gif"], None, 0, "", []),
        (["decode", "beside/frame-009.raw", "beside"], None, 0, "", ["beside/frame-009.raw"]),
    ]
    for arguments, stdin, status, pattern, kept in rows:
        t = fresh()
        before = {name: (t / name).read_bytes() for name in kept}
        if stdin:
            with open(t / stdin, "rb") as source:
                got, _, err = run(*arguments, stdin=source, cwd=t)
        else:
            got, _, err = run(*arguments, cwd=t)
        name = " ".join(arguments)
        check(got == status and re.search(pattern, err), f"{name}: exit {got}, expected {status}: {err!r}")
        for file, data in before.items():
            check((t / file).read_bytes() == data, f"{name}: {file} was written over")
        if status != 0:
            check(not any(p.name.startswith(("new", "copied", "frame-001")) for p in t.rglob("*")),
                  f"{name}: something was written")
    t = fresh()
    run("generate", "-o", "new.png", "f1.bmp", cwd=t)
    run("copy", "a.gif", "-o", "copied.png", cwd=t)
    run("optimize", "a.gif", "a.gif", cwd=t)
    for written in ("new.png", "copied.png", "a.gif"):
        out, _ = succeeds("info", str(t / written))
        check(b"GIF89a" in out, f"{written} is no GIF: {out!r}")


def case_options():
    """The command line's conventions: an unknown short option is a usage
    error, -- ends the options, and the options every command takes may come
    before the command too."""
    (WORK / "-r").write_bytes(gif_bytes())
    (WORK / "-q").write_bytes(gif_bytes())
    (WORK / "a.gif").write_bytes(gif_bytes())
    frames = os.path.relpath(FRAMES, WORK)
    # (arguments, status, standard error, standard output)
    rows = [
        (["generate", "-r", "25", frames, "x.gif"], 64, r"^gifkit: unknown option -r\nusage: gifkit generate", ""),
        (["info", "-x", "a.gif"], 64, r"^gifkit: unknown option -x\n", ""),
        (["copy", "a.gif", "-Z", "b.gif"], 64, r"^gifkit: unknown option -Z\n", ""),
        (["info", "--", "-r"], 0, r"^$", r"^-r: GIF89a, screen 23x17"),
        (["info", "--", "-q", "a.gif"], 0, r"^$", r"(?s)^-q: GIF89a.*\n\na\.gif: GIF89a"),
        (["copy", "--", "-r", "r.gif"], 0, r"^$", ""),
        (["info", "-v", "--", "-r"], 0, r"-r: read GIF89a of 3 frames", r"^-r: GIF89a"),
        (["-q", "decode", "a.gif", "decoded"], 0, r"^$", ""),
        (["--quiet", "copy", "a.gif", "q.gif"], 0, r"^$", ""),
        (["-v", "info", "a.gif"], 0, r"a\.gif: read GIF89a of 3 frames", r"^a\.gif: GIF89a"),
        (["--verbose", "copy", "a.gif", "v.gif"], 0, r"v\.gif: written with the LZW encoder", ""),
        (["-q", "info", "-v", "a.gif"], 64, r"--quiet and --verbose exclude each other", ""),
        (["--version", "info"], 0, r"^$", r"^gifkit \d+\.\d+\.\d+\n$"),
        (["-h", "copy"], 0, r"^$", r"^usage: gifkit copy"),
        (["--help", "decode"], 0, r"^$", r"^usage: gifkit decode"),
        (["-x", "info", "a.gif"], 64, r"^gifkit: unknown option -x\nusage: gifkit COMMAND", ""),
        (["-q"], 64, r"^gifkit: no command given", ""),
    ]
    for arguments, status, err_pattern, out_pattern in rows:
        got, out, err = run(*arguments, cwd=WORK)
        name = " ".join(arguments)
        check(got == status and re.search(err_pattern, err) and re.search(out_pattern.encode(), out),
              f"{name}: exit {got}, expected {status}: {out!r} {err!r}")
    copied = WORK / "r.gif"
    check(copied.exists() and copied.read_bytes()[:6] == b"GIF89a", "copy -- -r r.gif wrote no GIF")


def main():
    cases = {name[5:]: value for name, value in globals().items() if name.startswith("case_")}
    if CASE not in cases:
        print(f"unknown case {CASE}; known: {', '.join(sorted(cases))}")
        return 1
    subprocess.run(["rm", "-rf", str(WORK)], check=True)
    WORK.mkdir(parents=True)
    cases[CASE]()
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
