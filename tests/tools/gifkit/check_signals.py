#!/usr/bin/env python3
"""gifkit interrupted by a real signal in the middle of a save.

usage: check_signals.py CASE GIFKIT MAKE_FRAMES MAKE_PATHOLOGICAL WORK

Each case starts gifkit, waits until the temporary file of its output is
there beside the target (and, for a generate, holds some frames), then
sends SIGINT, SIGTERM or SIGHUP. gifkit must end by that signal (the shell
shows 130, 143 or 129), leave no temporary file, and leave what the target
named before as it was: an existing file with its bytes and mode, a new one
not there at all.

  generate_folder  a large generate from files, into a new and an existing
                   target, for each signal
  generate_stdin   the same with the images on standard input, stopped
                   while gifkit waits for the next image
  coalesce         coalesce of many frames into a folder: only whole
                   pictures under their names afterwards
  ignored_hangup   SIGHUP ignored when gifkit starts (nohup) stays ignored:
                   the generate goes on to its end

Exits 0 when the case holds, 1 with the reasons otherwise.
"""

import os
import re
import signal
import stat
import subprocess
import sys
import time
from pathlib import Path

CASE, GIFKIT, MAKE_FRAMES, MAKE_PATHOLOGICAL, WORK = sys.argv[1:6]
WORK = Path(WORK) / f"signals-{CASE}"
SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]
# How long a run may take to reach the point where it is interrupted.
START_SECONDS = 60
# Frames made for a generate, and how often each is listed: a run long
# enough (several seconds) to be stopped in its middle.
FRAMES, REPEATS = 10, 30
OLD_BYTES = b"the old file, which must stay as it was"
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def temporaries(folder, name):
    """The temporary files of a save to folder/name: name.XXXXXX."""
    pattern = re.compile(re.escape(name) + r"\.[A-Za-z0-9]{6}")
    return [p for p in folder.iterdir() if pattern.fullmatch(p.name)]


def wait_for(process, ready, what):
    """Polls until ready() holds; False (with the reason recorded) when the
    run ended first or took too long."""
    deadline = time.monotonic() + START_SECONDS
    while not ready():
        if process.poll() is not None:
            return check(False, f"{what}: gifkit ended (exit {process.returncode}) before it could be interrupted")
        if time.monotonic() > deadline:
            process.kill()
            process.wait()
            return check(False, f"{what}: no temporary file after {START_SECONDS} s")
        time.sleep(0.002)
    return True


def interrupt(process, number, what):
    process.send_signal(number)
    try:
        process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        check(False, f"{what}: still running 30 s after {number.name}")
        return
    # Python shows death by a signal as its negative number; a shell as 128 + it.
    check(process.returncode == -number,
          f"{what}: status {process.returncode}, not death by {number.name} (the shell's {128 + number})")


def prepare_target(folder, existing):
    folder.mkdir(parents=True)
    target = folder / "out.gif"
    if existing:
        target.write_bytes(OLD_BYTES)
        os.chmod(target, 0o640)
    return target


def check_target(folder, target, existing, what):
    left = sorted(p.name for p in folder.iterdir())
    if existing:
        check(left == ["out.gif"], f"{what}: the folder holds {left}")
        check(target.read_bytes() == OLD_BYTES, f"{what}: the existing target changed")
        check(stat.S_IMODE(target.stat().st_mode) == 0o640, f"{what}: the existing target's mode changed")
    else:
        check(left == [], f"{what}: the folder holds {left}")


def case_generate_folder():
    frames = WORK / "frames"
    subprocess.run([MAKE_FRAMES, "--out", str(frames), "--count", str(FRAMES), "--width", "640", "--height", "480",
                    "--bits", "24"], check=True, stdout=subprocess.DEVNULL)
    inputs = sorted(str(p) for p in frames.iterdir()) * REPEATS
    for number in SIGNALS:
        for existing in (False, True):
            what = f"generate into {'an existing' if existing else 'a new'} target, {number.name}"
            folder = WORK / f"{number.name}-{'existing' if existing else 'new'}"
            target = prepare_target(folder, existing)
            process = subprocess.Popen([GIFKIT, "generate", *inputs, str(target), "-q"], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)

            def midway():
                return any(p.stat().st_size > 0 for p in temporaries(folder, "out.gif"))

            if wait_for(process, midway, what):
                interrupt(process, number, what)
            check_target(folder, target, existing, what)


def case_generate_stdin():
    frames = WORK / "frames"
    subprocess.run([MAKE_FRAMES, "--out", str(frames), "--count", "2", "--width", "64", "--height", "48",
                    "--bits", "24"], check=True, stdout=subprocess.DEVNULL)
    images = b"".join(p.read_bytes() for p in sorted(frames.iterdir()))
    for number in SIGNALS:
        for existing in (False, True):
            what = f"generate from standard input into {'an existing' if existing else 'a new'} target, {number.name}"
            folder = WORK / f"{number.name}-{'existing' if existing else 'new'}"
            target = prepare_target(folder, existing)
            process = subprocess.Popen([GIFKIT, "generate", "-", str(target), "-q"], stdin=subprocess.PIPE,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # Two images, and the pipe left open: gifkit waits for a third.
            process.stdin.write(images)
            process.stdin.flush()
            if wait_for(process, lambda: temporaries(folder, "out.gif"), what):
                time.sleep(0.2)
                interrupt(process, number, what)
            process.stdin.close()
            check_target(folder, target, existing, what)


def case_ignored_hangup():
    frames = WORK / "frames"
    subprocess.run([MAKE_FRAMES, "--out", str(frames), "--count", "2", "--width", "64", "--height", "48",
                    "--bits", "24"], check=True, stdout=subprocess.DEVNULL)
    images = b"".join(p.read_bytes() for p in sorted(frames.iterdir()))
    folder = WORK / "out"
    target = prepare_target(folder, True)
    process = subprocess.Popen([GIFKIT, "generate", "-", str(target), "-q"], stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
    process.stdin.write(images)
    process.stdin.flush()
    if wait_for(process, lambda: temporaries(folder, "out.gif"), "SIGHUP ignored"):
        process.send_signal(signal.SIGHUP)
        time.sleep(0.2)
    process.stdin.close()
    err = process.stderr.read().decode(errors="replace")
    process.wait(timeout=60)
    check(process.returncode == 0, f"SIGHUP ignored: status {process.returncode}: {err}")
    check(target.read_bytes()[:6] == b"GIF89a", "SIGHUP ignored: the target is not the new GIF")
    check(sorted(p.name for p in folder.iterdir()) == ["out.gif"], f"SIGHUP ignored: {list(folder.iterdir())}")


PNG_END = b"\x00\x00\x00\x00IEND\xae\x42\x60\x82"


def whole_picture(path):
    """A PNG that ends in its IEND chunk, or a BMP as long as its header says."""
    data = path.read_bytes()
    if path.suffix == ".png":
        return data.endswith(PNG_END)
    return len(data) >= 6 and int.from_bytes(data[2:6], "little") == len(data)


def case_coalesce():
    source = WORK / "frames.gif"
    subprocess.run([sys.executable, MAKE_PATHOLOGICAL, "frames", "50000", str(source)], check=True)
    picture = re.compile(r"frame-\d+\.(png|bmp)")
    for number in SIGNALS:
        what = f"coalesce, {number.name}"
        folder = WORK / number.name
        process = subprocess.Popen([GIFKIT, "coalesce", str(source), str(folder), "-q"], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)

        def writing():
            return folder.is_dir() and any(re.fullmatch(picture.pattern + r"\.\w{6}", p.name)
                                           for p in folder.iterdir())

        if not wait_for(process, writing, what):
            continue
        interrupt(process, number, what)
        left = list(folder.iterdir())
        strays = [p.name for p in left if not picture.fullmatch(p.name)]
        check(strays == [], f"{what}: left behind {sorted(strays)[:3]} ({len(strays)} in all)")
        broken = [p.name for p in left if picture.fullmatch(p.name) and not whole_picture(p)]
        check(broken == [], f"{what}: pictures cut short: {broken[:3]}")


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
