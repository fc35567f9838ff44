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


def run(*arguments, stdin=b"", stdout=subprocess.PIPE):
    """gifkit with the given arguments; stdin is bytes or an open file."""
    given = {"input": stdin} if isinstance(stdin, bytes) else {"stdin": stdin}
    done = subprocess.run([GIFKIT, *arguments], stdout=stdout, stderr=subprocess.PIPE, timeout=120, **given)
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
    for arguments in (["copy", ANIMATED, "-"], ["reduce", FRAME, "-"], ["info", ANIMATED]):
        with open("/dev/full", "wb") as full:
            status, _, err = run(*arguments, stdout=full)
        check(status == 73 and "gifkit: standard output: No space left on device" in err,
              f"{' '.join(arguments[:1])} > /dev/full: exit {status}: {err}")


def case_broken_pipe():
    # A pipe whose reader is gone before the first byte: the write fails with
    # EPIPE (subprocess gives the child SIGPIPE's default action back).
    for arguments in (["copy", ANIMATED, "-"], ["info", ANIMATED]):
        reader, writer = os.pipe()
        os.close(reader)
        with os.fdopen(writer, "wb") as closed:
            status, _, err = run(*arguments, stdout=closed)
        check(status == 73 and "gifkit: standard output: Broken pipe" in err,
              f"{arguments[0]} into a closed pipe: exit {status} (-13 is death by SIGPIPE): {err}")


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
