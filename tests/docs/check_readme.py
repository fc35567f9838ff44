#!/usr/bin/env python3
"""Runs the commands of the README's first screen as they are written there.

The first screen is everything before the README's first "## " heading; its
commands are the lines of its ```sh blocks. Each runs through sh in a fresh
folder that holds what the commands expect of a user (frames/, a folder of
PNG frames, and clip.mp4, a short video, both made here with ffmpeg), with
the README's build folder (build/release) replaced by the build under test
and HOME by a folder of the test's own, so that "--prefix ~/.local"
installs there. `bash scripts/run` is the one command not run: it installs
packages and opens the window; it must be there, as written.

Then, as a user would find them: the GIFs open in Pillow with the frames
they should have, what `gifkit info` printed is about them, and the
installed gifkit runs. Last, the README's C++ example is compiled against
that installed prefix through pkg-config, as the README says a program
builds, and run: it adds a frame to a GIF.

usage: check_readme.py README BUILD_DIR WORK_DIR
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys

from PIL import Image

README_BUILD = "build/release"
SETUP = "bash scripts/run"
FRAMES = 12
FRAME_SIZE = (64, 48)
# The video is twice as wide as the README asks the GIF to be.
VIDEO_SIZE = (640, 480)
GIF_WIDTH = 320
# What a successful command prints is shown up to this many lines.
SHOWN_LINES = 8


def first_screen(readme):
    text = pathlib.Path(readme).read_text()
    return text.split("\n## ", 1)[0]


def blocks(text, language):
    return re.findall(rf"^```{language}\n(.*?)^```$", text, re.M | re.S)


def commands(text):
    lines = []
    for block in blocks(text, "sh"):
        for line in block.splitlines():
            if line.strip() and not line.lstrip().startswith("#"):
                lines.append(line.strip())
    return lines


def sh(command, cwd, env):
    print("$", command, flush=True)
    result = subprocess.run(["sh", "-c", command], cwd=cwd, env=env, capture_output=True, text=True, timeout=600)
    shown = (result.stdout + result.stderr).splitlines()
    if result.returncode != 0:
        print("\n".join(shown))
        raise SystemExit(f"FAIL: exit status {result.returncode}: {command}")
    print("\n".join(shown[:SHOWN_LINES] + (["..."] if len(shown) > SHOWN_LINES else [])))
    return result.stdout


def frame_count(path):
    with Image.open(path) as image:
        return image.n_frames


def main():
    readme, build, work = sys.argv[1], pathlib.Path(sys.argv[2]).resolve(), pathlib.Path(sys.argv[3]).resolve()
    shutil.rmtree(work, ignore_errors=True)
    home = work / "home"
    here = work / "here"
    (here / "frames").mkdir(parents=True)
    home.mkdir()
    env = dict(os.environ, HOME=str(home))
    env.pop("MAKEFLAGS", None)

    screen = first_screen(readme)
    lines = commands(screen)
    if SETUP not in lines:
        raise SystemExit(f"FAIL: the first screen does not set up with '{SETUP}'")
    lines.remove(SETUP)
    if not any("gifkit generate" in line for line in lines) or not any("ffmpeg" in line for line in lines):
        raise SystemExit("FAIL: the first screen shows no frames-to-GIF or video-to-GIF command")

    # What a user has: numbered PNG frames (not the window's 000000.bmp form)
    # and a video.
    size = f"{FRAME_SIZE[0]}x{FRAME_SIZE[1]}"
    sh(f"ffmpeg -v error -f lavfi -i testsrc=size={size}:rate=10 -frames:v {FRAMES} frames/frame%02d.png", here, env)
    video = f"{VIDEO_SIZE[0]}x{VIDEO_SIZE[1]}"
    sh(f"ffmpeg -v error -f lavfi -i testsrc=size={video}:rate=25 -t 2 -pix_fmt yuv420p clip.mp4", here, env)

    printed = {}
    for line in lines:
        printed[line] = sh(line.replace(README_BUILD, str(build)), here, env)

    failures = []
    gifs = sorted(p.name for p in here.glob("*.gif"))
    if not gifs:
        failures.append("the commands wrote no GIF")
    for name in gifs:
        count = frame_count(here / name)
        print(f"{name}: {count} frames, as Pillow reads it")
        # The folder's frames all, one frame each; the video's ten a second.
        if name == "out.gif" and count != FRAMES:
            failures.append(f"out.gif has {count} frames, not the {FRAMES} of frames/")
        if name == "clip.gif" and count != 20:
            failures.append(f"clip.gif has {count} frames, not the 20 of two seconds at ten a second")
        if name == "clip.gif":
            with Image.open(here / name) as image:
                if image.size != (GIF_WIDTH, GIF_WIDTH * VIDEO_SIZE[1] // VIDEO_SIZE[0]):
                    failures.append(f"clip.gif is {image.size}, not {GIF_WIDTH} wide with the video's aspect")
    for line in lines:
        if " optimize " in line:
            source, result = line.split()[-2:]
            if (here / result).stat().st_size > (here / source).stat().st_size:
                failures.append(f"'{line}' wrote a larger file")
    for line, output in printed.items():
        if " info " in line:
            shown = line.split()[-1]
            count = frame_count(here / shown)
            if f"frames {count}" not in output:
                failures.append(f"'{line}' does not print the {count} frames of {shown}")

    installed = home / ".local"
    if any("cmake --install" in line for line in lines):
        version = sh(f"'{installed}/bin/gifkit' --version", here, env)
        if not version.startswith("gifkit "):
            failures.append("the installed gifkit does not answer --version")
        if not (installed / "share/man/man1/gifkit.1").is_file():
            failures.append("the install holds no manual page")

        examples = blocks(pathlib.Path(readme).read_text(), "cpp")
        if examples:
            (here / "example.cpp").write_text(examples[0])
            pc = env.copy()
            pc["PKG_CONFIG_PATH"] = ":".join(str(p.parent) for p in installed.rglob("gifkit.pc"))
            sh("g++ -std=c++20 example.cpp -o example $(pkg-config --cflags --libs gifkit)", here, pc)
            shutil.copy(here / "clip.gif", here / "in.gif")
            sh(f"'{build}/bin/make-frames' --out next --count 1 --width 32 --height 24 --bits 24", here, env)
            shutil.copy(here / "next" / "000000.bmp", here / "next.bmp")
            sh("./example", here, env)
            if frame_count(here / "out.gif") != frame_count(here / "in.gif") + 1:
                failures.append("the C++ example does not add a frame")

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
