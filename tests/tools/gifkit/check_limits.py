#!/usr/bin/env python3
"""gifkit and the pixel limits: small files that declare huge frames, a huge
screen or many large frames are refused with status 65 and a message naming
the file, the size and the limit, before anything large is allocated and
without leaving output behind.

Every run is bounded (address space and time): a gifkit that allocated what
the file declares fails the check by running out of either.

usage: check_limits.py GIFKIT WORKDIR [--sanitized]

With --sanitized (a gifkit built with a sanitizer, which reserves terabytes
of address space for its shadow memory) the runs are bounded in time only,
and the case that needs a failing allocation is left out.
"""

import os
import re
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

# Enough for gifkit and a document's lazily zeroed buffers up to the default
# document limit; far less than any of these files asks for.
ADDRESS_SPACE = 1536 << 20
SECONDS = 60
# Zeros after a header on standard input: more than any bound of the memory
# a run may take below.
STREAM_BYTES = 300 << 20


def declared_frames(screen, frame, count, colours=False):
    """A GIF of count frames of frame=(w, h) on screen=(w, h), each with one
    pixel of data: clear, 0, end at code size 2."""
    out = b"GIF89a" + struct.pack("<HH", *screen)
    out += b"\x80\x00\x00" + bytes([0, 0, 0, 255, 255, 255]) if colours else b"\x00\x00\x00"
    for _ in range(count):
        out += b"\x2c" + struct.pack("<HHHH", 0, 0, *frame) + b"\x00"
        out += bytes([0x02, 0x02, 0x44, 0x01, 0x00])
    return out + b"\x3b"


def transparent_frames(screen, places):
    """A GIF on screen=(w, h) with a 1x1 frame at each (left, top) of places,
    each transparent (index 0) and holding index 1."""
    out = b"GIF89a" + struct.pack("<HH", *screen) + b"\x80\x00\x00" + bytes([0, 0, 0, 255, 255, 255])
    for left, top in places:
        out += b"\x21\xf9\x04\x01\x00\x00\x00\x00"
        out += b"\x2c" + struct.pack("<HHHH", left, top, 1, 1) + b"\x00"
        out += bytes([0x02, 0x02, 0x4c, 0x01, 0x00])
    return out + b"\x3b"


def huge_images():
    """A BMP, a PNG and a progressive JPEG whose headers declare 16384 x 16384
    pixels; the JPEG carries 80 KB of comments, enough bytes for the reader's
    own data check to let it through to decoding."""
    bmp = b"BM" + struct.pack("<IIIIiiHHIIiiII", 54, 0, 54, 40, 16384, 16384, 1, 24, 0, 0, 0, 0, 0, 0)
    ihdr = b"IHDR" + struct.pack(">IIBBBBB", 16384, 16384, 8, 2, 0, 0, 0)
    png = (b"\x89PNG\r\n\x1a\n" + struct.pack(">I", 13) + ihdr + struct.pack(">I", zlib.crc32(ihdr)) +
           struct.pack(">I", 0) + b"IDAT" + struct.pack(">I", zlib.crc32(b"IDAT")) + b"\x00\x00\x00\x00IEND\xaeB`\x82")
    comment = b"\xff\xfe" + struct.pack(">H", 40002) + bytes(40000)
    jpeg = (b"\xff\xd8" + comment + comment + b"\xff\xc2\x00\x0b\x08\x40\x00\x40\x00\x01\x01\x11\x00" +
            b"\xff\xda\x00\x08\x01\x01\x00\x00\x00\x00" + bytes(16) + b"\xff\xd9")
    return bmp, png, jpeg


def declared_but_absent(stream_bytes):
    """Inputs that declare far more bytes than they hold, or hold nothing but
    zeros after a header: a PNG whose zTXt chunk declares 1,703,936,000
    bytes (170 bytes in all); on standard input, a PNG of 1 x 1 pixels whose
    second chunk declares 10^9 bytes, and a JPEG's start of scan with no
    frame header before it, each followed by stream_bytes of zeros (a sparse
    file)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    signature = b"\x89PNG\r\n\x1a\n"
    ihdr = chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0))
    ztxt = signature + ihdr + struct.pack(">I", 1703936000) + b"zTXt" + b"Comment\x00\x00" + zlib.compress(
        b"x" * 100000)
    png_stream = signature + ihdr + struct.pack(">I", 10**9) + b"tEXt"
    jpeg_stream = b"\xff\xd8\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00"
    return ztxt, png_stream, jpeg_stream


def measured(gifkit, arguments, environment, stdin_file):
    """Runs gifkit unbounded; answers its exit status, standard error and
    largest resident set in bytes (the child's own, from wait4)."""
    with open(stdin_file or os.devnull, "rb") as stdin, tempfile.TemporaryFile() as err:
        child = subprocess.Popen([gifkit] + arguments, env=environment, stdin=stdin, stdout=subprocess.DEVNULL,
                                 stderr=err)
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        return child.returncode, err.read().decode(errors="replace"), usage.ru_maxrss << 10


def main():
    gifkit, work = sys.argv[1], sys.argv[2]
    sanitized = sys.argv[3:] == ["--sanitized"]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)

    def fixture(name, data):
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    big_frame = fixture("big-frame.gif", declared_frames((1, 1), (16000, 16000), 1, colours=True))
    big_screen = fixture("big-screen.gif", declared_frames((65535, 65535), (1, 1), 1, colours=True))
    many = fixture("many-frames.gif", declared_frames((8192, 8192), (8192, 8192), 200))
    # 20 frames of 2^26: past the default document limit by a quarter.
    twenty = fixture("twenty-frames.gif", declared_frames((8192, 8192), (8192, 8192), 20))
    small = fixture("small.gif", declared_frames((40, 30), (40, 30), 3, colours=True))
    far_apart = fixture("far-apart.gif", transparent_frames((20000, 20000), [(0, 0), (19999, 19999), (5, 5)]))
    huge_bmp, huge_png, huge_jpeg = (fixture("huge." + kind, data)
                                     for kind, data in zip(("bmp", "png", "jpg"), huge_images()))
    tiny_bmp = fixture("tiny.bmp", b"BM" + struct.pack("<IIIIiiHHIIiiII", 58, 0, 54, 40, 1, 1, 1, 24, 0, 4, 0, 0, 0, 0) +
                       bytes(4))
    def sparse(name, head, size):
        path = fixture(name, head)
        os.truncate(path, size)
        return path

    ztxt_data, png_stream_head, jpeg_stream_head = declared_but_absent(STREAM_BYTES)
    ztxt_png = fixture("ztxt.png", ztxt_data)
    png_stream = sparse("png-stream", png_stream_head, STREAM_BYTES)
    jpeg_stream = sparse("jpeg-stream", jpeg_stream_head, STREAM_BYTES)
    existing = os.path.join(work, "existing")
    os.makedirs(existing)
    with open(os.path.join(existing, "keep.txt"), "w") as f:
        f.write("left alone\n")

    frame_limit = "Image of 16000 x 16000 pixels \\(256000000\\) exceeds the pixel limit of 134217728$"
    screen_limit = "Image of 65535 x 65535 pixels \\(4294836225\\) exceeds the pixel limit of 134217728$"
    huge_limit = "Image of 16384 x 16384 pixels \\(268435456\\) exceeds the pixel limit of 1000$"
    resize_limit = "Image of 20000 x 20000 pixels \\(400000000\\) exceeds the pixel limit of %d$"
    document_limit = "Frames of 1140850688 pixels in all exceed the document's pixel limit of 1073741824$"

    def out(name):
        return os.path.join(work, name)

    # name, arguments, environment, status, stderr (regex after "gifkit: FILE: "
    # when FILE is given), outputs that must not exist afterwards.
    cases = [
        ("info_frame_beyond_limit", ["info", big_frame], {}, 65, (big_frame, frame_limit), []),
        ("decode_frame_beyond_limit", ["decode", big_frame, out("d1")], {}, 65, (big_frame, frame_limit), [out("d1")]),
        ("coalesce_frame_beyond_limit", ["coalesce", big_frame, out("c1")], {}, 65, (big_frame, frame_limit),
         [out("c1")]),
        ("optimize_frame_beyond_limit", ["optimize", big_frame, out("o1.gif")], {}, 65, (big_frame, frame_limit),
         [out("o1.gif")]),
        # Only a picture of the screen needs the screen's pixels.
        ("info_huge_screen", ["info", big_screen], {}, 0, None, []),
        ("coalesce_screen_beyond_limit", ["coalesce", big_screen, out("c2")], {}, 65, (big_screen, screen_limit),
         [out("c2")]),
        ("coalesce_into_existing_folder", ["coalesce", big_screen, existing], {}, 65, (big_screen, screen_limit),
         [os.path.join(existing, "frame-000.png"), os.path.join(existing, "frame-000.bmp")]),
        ("coalesce_size_beyond_limit", ["coalesce", small, out("c3"), "--size", "20000x20000"], {}, 64,
         (None, "^gifkit: --size 20000x20000: Image of 20000 x 20000 pixels"), [out("c3")]),
        ("info_document_beyond_limit", ["info", many], {}, 65, (many, document_limit), []),
        ("decode_document_beyond_limit", ["decode", many, out("d2")], {}, 65, (many, document_limit), [out("d2")]),
        ("copy_document_beyond_limit", ["copy", many, out("copy.gif")], {}, 65, (many, document_limit),
         [out("copy.gif")]),
        # The environment sets the limits; 0 lifts them.
        ("env_frame_limit", ["info", small], {"GIFKIT_MAX_PIXELS": "1199"}, 65,
         (small, "Image of 40 x 30 pixels \\(1200\\) exceeds the pixel limit of 1199$"), []),
        ("env_frame_limit_met", ["info", small], {"GIFKIT_MAX_PIXELS": "1200"}, 0, None, []),
        ("env_document_limit", ["decode", small, out("d3")], {"GIFKIT_MAX_DOCUMENT_PIXELS": "2400"}, 65,
         (small, "Frames of 3600 pixels in all exceed the document's pixel limit of 2400$"), [out("d3")]),
        ("twenty_frames_beyond_limit", ["info", twenty], {}, 65,
         (twenty, "Frames of 1140850688 pixels in all exceed the document's pixel limit of 1073741824$"), []),
        ("env_no_document_limit", ["info", twenty],
         {"GIFKIT_MAX_DOCUMENT_PIXELS": "0", "GIFKIT_MAX_PIXELS": "67108864", "LIMIT_AS": str(4 << 30)}, 0, None, []),
        ("env_no_frame_limit", ["info", big_frame], {"GIFKIT_MAX_PIXELS": "0"}, 0, None, []),
        ("env_not_a_number", ["info", small], {"GIFKIT_MAX_PIXELS": "lots"}, 64,
         (None, "^gifkit: GIFKIT_MAX_PIXELS must be a whole number of pixels \\(0 for no limit\\), not 'lots'$"), []),
        # A lossy save composes only the box its frames cover, within the
        # pixel limit: a huge empty screen costs nothing. A refusal while
        # saving names the output being written.
        ("copy_lossy_huge_screen", ["copy", "--lossy", "3", big_screen, out("lossy1.gif")], {}, 0, None, []),
        ("copy_lossy_frames_far_apart", ["copy", "--lossy", "3", far_apart, out("lossy2.gif")], {}, 65,
         (out("lossy2.gif"), "Image of 20000 x 20000 pixels \\(400000000\\) exceeds the pixel limit of 134217728$"),
         [out("lossy2.gif")]),
        # Every image reader meets the limit before it decodes.
        ("generate_bmp_beyond_limit", ["generate", huge_bmp, out("g1.gif")], {"GIFKIT_MAX_PIXELS": "1000"}, 65,
         (huge_bmp, huge_limit), [out("g1.gif")]),
        ("generate_png_beyond_limit", ["generate", huge_png, out("g2.gif")], {"GIFKIT_MAX_PIXELS": "1000"}, 65,
         (huge_png, huge_limit), [out("g2.gif")]),
        ("generate_jpeg_beyond_limit", ["generate", huge_jpeg, out("g3.gif")], {"GIFKIT_MAX_PIXELS": "1000"}, 65,
         (huge_jpeg, huge_limit), [out("g3.gif")]),
        ("generate_stdin_beyond_limit", ["generate", "-", out("g4.gif")],
         {"GIFKIT_MAX_PIXELS": "1000", "STDIN": huge_jpeg}, 65, ("standard input", "image 1: " + huge_limit),
         [out("g4.gif")]),
        # --resize meets the same limit, with the same message, before any
        # frame is read.
        ("generate_resize_beyond_limit", ["generate", tiny_bmp, out("g5.gif"), "--resize", "20000x20000"], {}, 64,
         (None, "^gifkit: --resize 20000x20000: " + resize_limit % 134217728), [out("g5.gif")]),
        ("generate_resize_beyond_env_limit", ["generate", tiny_bmp, out("g6.gif"), "--resize", "20000x20000"],
         {"GIFKIT_MAX_PIXELS": "1000"}, 64, (None, "^gifkit: --resize 20000x20000: " + resize_limit % 1000),
         [out("g6.gif")]),
        # What a file declares beyond what it holds costs nothing: the PNG
        # reader checks each chunk's length against the bytes left, and the
        # splitter of standard input bounds an image by the pixel limit's
        # worth of bytes, refusing a chunk when its length is read. Measured
        # as the largest resident set, without an address space bound (under
        # which the allocation failing would hide the cost).
        ("generate_png_text_chunk_beyond_data", ["generate", ztxt_png, out("g7.gif")], {"MAX_RSS_MB": "256"}, 65,
         (ztxt_png, "PNG data is truncated$"), [out("g7.gif")]),
        ("generate_stdin_png_chunk_beyond_bound", ["generate", "-", out("g8.gif")],
         {"STDIN": png_stream, "MAX_RSS_MB": "256"}, 65,
         ("standard input", "image 1 is larger than 16777219 bytes, the most a PNG of 1 x 1 pixels takes$"),
         [out("g8.gif")]),
        ("generate_stdin_jpeg_scan_without_frame", ["generate", "-", out("g9.gif")],
         {"STDIN": jpeg_stream, "MAX_RSS_MB": "256"}, 65,
         ("standard input", "image 1 is larger than 16777216 bytes, the most a JPEG's segments before its frame "
          "header take$"), [out("g9.gif")]),
        # Without a limit, an allocation that fails is still a bad input that
        # names the file and the size.
        ("unlimited_out_of_memory", ["info", big_frame], {"GIFKIT_MAX_PIXELS": "0", "LIMIT_AS": str(200 << 20)}, 65,
         (big_frame, "Out of memory for a frame of 16000 x 16000 pixels$"), []),
    ]

    if sanitized:
        cases = [case for case in cases if "LIMIT_AS" not in case[2] or case[3] == 0]

    failures = 0
    for name, arguments, env, status, stderr, absent in cases:
        environment = dict(os.environ)
        for key in ("GIFKIT_MAX_PIXELS", "GIFKIT_MAX_DOCUMENT_PIXELS"):
            environment.pop(key, None)
        address_space = int(env.pop("LIMIT_AS", ADDRESS_SPACE))
        max_rss = env.pop("MAX_RSS_MB", None)
        stdin_file = env.pop("STDIN", None)
        environment.update(env)

        def bounded(limit=address_space):
            if not sanitized:
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        problems = []
        if max_rss is not None:
            got, err, rss = measured(gifkit, arguments, environment, stdin_file)
            if rss > int(max_rss) << 20:
                problems.append(f"{rss >> 20} MB resident, more than {max_rss} MB")
        else:
            try:
                with open(stdin_file or os.devnull, "rb") as stdin:
                    result = subprocess.run([gifkit] + arguments, env=environment, preexec_fn=bounded, stdin=stdin,
                                            capture_output=True, text=True, timeout=SECONDS)
                got, err = result.returncode, result.stderr
            except subprocess.TimeoutExpired:
                got, err = "timeout", ""
        if got != status:
            problems.append(f"exit status {got}, expected {status}")
        if stderr is not None:
            file, pattern = stderr
            if file is not None:
                pattern = "^gifkit: " + re.escape(file) + ": " + pattern
            if not re.search(pattern, err.strip().splitlines()[0] if err.strip() else "", re.M):
                problems.append(f"standard error does not match {pattern!r}")
        for path in absent:
            if os.path.exists(path):
                problems.append(f"{path} was left behind")
        if name == "coalesce_into_existing_folder" and sorted(os.listdir(existing)) != ["keep.txt"]:
            problems.append(f"the existing folder changed: {sorted(os.listdir(existing))}")
        if problems:
            failures += 1
            print(f"FAIL {name}: " + "; ".join(problems))
            print("  standard error: " + err.strip()[:400])
        else:
            print(f"ok   {name}")
    print(f"{len(cases) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
