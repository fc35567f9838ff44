#!/usr/bin/env python3
"""Writes GIF files made of many small legal blocks, for timing and tests.

Each file is a 1 x 1 GIF89a with a two-entry global colour table; its blocks:

  control      COUNT graphic control extensions, then one 1 x 1 frame
  comment      COUNT one-byte comment extensions, then one 1 x 1 frame
  netscape     COUNT NETSCAPE2.0 loop extensions, then one 1 x 1 frame
  application  COUNT application extensions of an unregistered identifier
               (one data sub-block each), then one 1 x 1 frame
  unknown      COUNT extensions with the unassigned label 0x99 (no data),
               then one 1 x 1 frame
  frames       COUNT frames of 1 x 1, no extension
  previous     COUNT frames of 1 x 1, each restoring to previous
  local        COUNT frames of 1 x 1, each with a local table of 2 entries
               (red, blue and blue, red in turn: no frame repeats the last)
  prevlocal    the local frames, each also restoring to previous

bitmaps(COUNT) is no GIF: COUNT 24-bit BMP files of 1 x 1 one after another,
each of its own colour, as `gifkit generate -` reads them from a pipe.

usage: make_pathological.py KIND COUNT OUT.gif
       make_pathological.py --all COUNT FOLDER   (one KIND.gif per kind)
"""

import os
import sys

HEADER = (
    b"GIF89a"
    + b"\x01\x00\x01\x00"  # logical screen 1 x 1
    + b"\x80\x00\x00"  # global table of 2 entries, background 0, no aspect
    + b"\x00\x00\x00\xff\xff\xff"  # black, white
)
# 1 x 1 at 0,0, no local table; LZW minimum code size 2; codes clear (4),
# 0, end (5) in 3 bits each: 100 000 101 -> 0x44 0x01.
FRAME = b"\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00" + b"\x02\x02\x44\x01\x00"
TRAILER = b"\x3b"

BLOCKS = {
    # delay 0, no disposal, no transparency
    "control": b"\x21\xf9\x04\x00\x00\x00\x00\x00",
    "comment": b"\x21\xfe\x01x\x00",
    # loop count 0
    "netscape": b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00",
    "application": b"\x21\xff\x0bGIFKITBN1.0\x01x\x00",
    "unknown": b"\x21\x99\x00",
}
# Graphic control: restore to previous (3 << 2), delay 0, opaque.
PREVIOUS = b"\x21\xf9\x04\x0c\x00\x00\x00\x00" + FRAME
# The frame with a local table of 2 entries, red and blue in turn.
LOCAL = [b"\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x80" + table + b"\x02\x02\x44\x01\x00"
         for table in (b"\xff\x00\x00\x00\x00\xff", b"\x00\x00\xff\xff\x00\x00")]
PREVIOUS_LOCAL = [b"\x21\xf9\x04\x0c\x00\x00\x00\x00" + frame for frame in LOCAL]
FRAME_KINDS = {"frames": [FRAME], "previous": [PREVIOUS], "local": LOCAL, "prevlocal": PREVIOUS_LOCAL}
KINDS = list(BLOCKS) + list(FRAME_KINDS)


def make(kind, count):
    if kind in FRAME_KINDS:
        frames = FRAME_KINDS[kind]
        return HEADER + b"".join(frames[k % len(frames)] for k in range(count)) + TRAILER
    return HEADER + BLOCKS[kind] * count + FRAME + TRAILER


def bitmaps(count):
    # File header: "BM", 58 bytes, pixels at 54; info header of 40 bytes:
    # 1 x 1, one plane, 24 bits, uncompressed, 4 bytes of pixels, 2835
    # pixels a metre; then blue, green, red and a byte padding the row.
    head = (b"BM" + (58).to_bytes(4, "little") + b"\0\0\0\0" + (54).to_bytes(4, "little")
            + (40).to_bytes(4, "little") + (1).to_bytes(4, "little") + (1).to_bytes(4, "little")
            + b"\x01\x00\x18\x00" + bytes(4) + (4).to_bytes(4, "little")
            + (2835).to_bytes(4, "little") * 2 + bytes(8))
    return b"".join(head + bytes((k * 53 % 256, k * 91 % 256, k * 37 % 256, 0)) for k in range(count))


def main(argv):
    if len(argv) != 4 or (argv[1] not in KINDS and argv[1] != "--all"):
        sys.stderr.write(__doc__)
        return 2
    count = int(argv[2])
    if argv[1] == "--all":
        os.makedirs(argv[3], exist_ok=True)
        for kind in KINDS:
            with open(os.path.join(argv[3], kind + ".gif"), "wb") as out:
                out.write(make(kind, count))
        return 0
    with open(argv[3], "wb") as out:
        out.write(make(argv[1], count))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
