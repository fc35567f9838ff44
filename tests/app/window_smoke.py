#!/usr/bin/python3
"""The real program on a real X server, used as a person would.

    window_smoke.py PROGRAM OUTDIR [FOLDER]

Run inside an X server (run-window-smoke.sh starts one). Starts PROGRAM,
clicks Generate, waits until the left pane shows the last frame file
pixel for pixel and the right pane animates; clicks Save, types a file name
into the dialog and checks the file with Pillow (200 frames, loop forever,
30 hundredths each); then closes the window the way a window manager asks
(WM_DELETE_WINDOW) while it still animates and expects a clean exit.
With FOLDER the program is started on that folder of frames, and the
checks compare with its frames instead of the bundled ones.
Screenshots go to OUTDIR. Exits 1 with the reasons when a check fails.
"""

import ctypes
import os
import subprocess
import sys
import time

from PIL import Image, ImageChops

FORM_CLIENT = {"generate": (56, 32), "save": (144, 32)}
LEFT_PANE = (16, 56)
RIGHT_PANE = (480, 56)
FRAMES = 200


def xdotool(*args):
    return subprocess.run(["xdotool", *args], check=True, stdout=subprocess.PIPE, text=True).stdout


def find_window(name, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True).stdout.split()
        if found:
            return found[0]
        time.sleep(0.1)
    return None


def window_origin(window):
    values = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", window).split())
    return int(values["X"]), int(values["Y"])


def screenshot(path):
    subprocess.run(["import", "-window", "root", "-depth", "8", path], check=True)
    return Image.open(path).convert("RGB")


def click(window, x, y):
    xdotool("mousemove", "--window", window, str(x), str(y))
    xdotool("click", "1")


def wait_for(what, condition, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(0.25)
    raise AssertionError(f"timed out after {timeout} s waiting for {what}")


def send_delete_window(window):
    """Asks the window to close, as a window manager's close button does."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]

    display = x11.XOpenDisplay(None)
    event = ClientMessage()
    event.type = 33  # ClientMessage
    event.window = int(window)
    event.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.format = 32
    event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.data[1] = 0  # CurrentTime
    x11.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def main():
    program, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    folder = sys.argv[3] if len(sys.argv) > 3 else None
    frames_dir = folder or os.path.join(os.path.dirname(os.path.realpath(program)), "vorn")
    last_frame = Image.open(os.path.join(frames_dir, f"{FRAMES - 1:06d}.bmp")).convert("RGB")
    width, height = last_frame.size
    saved = os.path.join(out, "animation")
    if os.path.exists(saved + ".gif"):
        os.remove(saved + ".gif")

    log = open(os.path.join(out, "program.log"), "w")
    env = dict(os.environ, QT_QPA_PLATFORM="xcb")
    process = subprocess.Popen([program] + ([folder] if folder else []), env=env, stdout=log, stderr=subprocess.STDOUT)
    try:
        window = find_window("^Form1$", 20)
        assert window, "the window Form1 never appeared"
        ox, oy = window_origin(window)

        def pane(shot, at):
            return shot.crop((ox + at[0], oy + at[1], ox + at[0] + width, oy + at[1] + height))

        click(window, *FORM_CLIENT["generate"])

        def left_shows_last_frame():
            shot = screenshot(os.path.join(out, "generated.png"))
            return shot if ImageChops.difference(pane(shot, LEFT_PANE), last_frame).getbbox() is None else None

        wait_for("the left pane to show frame 199", left_shows_last_frame, 120)

        # The animation starts once the last frame is in: small frames get
        # there before the right pane has painted.
        def right_shows_picture():
            shown = pane(screenshot(os.path.join(out, "playing.png")), RIGHT_PANE)
            return shown if len(shown.getcolors(1 << 16) or []) > 16 else None

        right = wait_for("the right pane to show a picture", right_shows_picture, 20)

        def right_changes():
            later = pane(screenshot(os.path.join(out, "animating.png")), RIGHT_PANE)
            return ImageChops.difference(right, later).getbbox() is not None

        wait_for("the right pane to animate", right_changes, 10)

        click(window, *FORM_CLIENT["save"])
        dialog = find_window("Save", 20)
        assert dialog, "the save dialog never appeared"
        xdotool("windowfocus", "--sync", dialog)
        time.sleep(0.5)
        xdotool("type", "--delay", "10", saved)
        xdotool("key", "Return")
        wait_for("the saved file", lambda: os.path.exists(saved + ".gif"), 20)
        # The rename is atomic: once the name exists, the file is whole.
        animation = Image.open(saved + ".gif")
        assert animation.n_frames == FRAMES, f"{animation.n_frames} frames saved"
        assert animation.info.get("loop") == 0, f"loop {animation.info.get('loop')}"
        assert animation.info.get("duration") == 300, f"duration {animation.info.get('duration')}"
        assert animation.size == (width, height), f"size {animation.size}"

        send_delete_window(window)
        code = process.wait(timeout=20)
        assert code == 0, f"the program exited with {code}"
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        log.close()
    output = open(os.path.join(out, "program.log")).read()
    print(output, end="")
    for word in ("Error", "error", "Sanitizer", "leak"):
        assert word not in output, f"the program wrote {word!r}: {output}"
    print("window smoke test passed")


if __name__ == "__main__":
    try:
        main()
    except AssertionError as e:
        print(f"FAIL: {e}")
        sys.exit(1)
