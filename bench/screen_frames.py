#!/usr/bin/python3
"""Writes a screen-recording-like frame sequence as 8-bit BMP files: a
desktop with a window full of text, where between frames only a cursor
moves, a character is typed now and then and a clock ticks; many frames
repeat the one before exactly.

usage: bench/screen_frames.py FOLDER [--count N] [--width W] [--height H]
"""

import argparse
import os

from PIL import Image, ImageDraw

TEXT = ("The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs. "
        "How vexingly quick daft zebras jump! Sphinx of black quartz, judge my vow. ")


def palette():
    colours = [(58, 110, 165), (236, 236, 236), (255, 255, 255), (20, 20, 20), (0, 84, 166), (200, 200, 200),
               (120, 120, 120), (250, 250, 210), (180, 40, 40), (40, 140, 60)]
    # Greys for anti-aliased text edges.
    colours += [(g, g, g) for g in range(40, 240, 12)]
    flat = [c for rgb in colours for c in rgb]
    return flat + [0] * (768 - len(flat))


def frame(index, width, height):
    image = Image.new("P", (width, height), 0)
    image.putpalette(palette())
    draw = ImageDraw.Draw(image)
    # Window with a title bar and a text area.
    left, top, right, bottom = 20, 20, width - 20, height - 50
    draw.rectangle([left, top, right, bottom], fill=2, outline=3)
    draw.rectangle([left, top, right, top + 18], fill=4)
    draw.text((left + 6, top + 4), "notes.txt - Editor", fill=2)
    typed = 120 + index // 3  # a character every third frame
    lines, line = [], ""
    for ch in (TEXT * 8)[:typed]:
        line += ch
        if len(line) * 6 > right - left - 20:
            lines.append(line)
            line = ""
    lines.append(line)
    for n, text in enumerate(lines):
        draw.text((left + 8, top + 26 + 12 * n), text, fill=3)
    # Caret after the last character, blinking every eight frames.
    if (index // 8) % 2 == 0:
        cx = left + 8 + 6 * len(lines[-1])
        cy = top + 26 + 12 * (len(lines) - 1)
        draw.line([cx, cy, cx, cy + 10], fill=3)
    # Task bar with a clock that ticks every 25 frames.
    draw.rectangle([0, height - 30, width, height], fill=5)
    draw.text((width - 60, height - 22), f"10:{index // 25:02d}", fill=3)
    # A mouse pointer drifting across the window, still half the time.
    step = index if (index // 10) % 2 == 0 else (index // 10) * 10
    x, y = 60 + (step * 3) % (width - 120), 80 + (step * 2) % (height - 200)
    draw.polygon([(x, y), (x, y + 16), (x + 4, y + 12), (x + 11, y + 12)], fill=2, outline=3)
    return image


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder")
    parser.add_argument("--count", type=int, default=200)
    parser.add_argument("--width", type=int, default=450)
    parser.add_argument("--height", type=int, default=450)
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    for i in range(args.count):
        frame(i, args.width, args.height).save(os.path.join(args.folder, f"{i:06d}.bmp"))


if __name__ == "__main__":
    main()
