#!/usr/bin/env python3
"""Makes the game's desktop icons from the game's own picture: the garage as the game draws it.

Runs the built game off-screen in a tall window, crops the frame to the first vehicle on its
turntable, rounds the corners and writes
  packaging/icons/NxN/korvela.png   for N in 16 ... 512 (the hicolor theme's sizes), and
  assets/icons/korvela.png          the 256 px one, which the window shows as its icon.
Run it again after the garage or the first vehicle changes:
  scripts/make_icons.py [path/to/korvela]   (default: build/korvela)
Only the standard library: the PNG is read and written here, the scaling is a box filter.
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIZES = [16, 22, 24, 32, 48, 64, 128, 256, 512]
WINDOW = (1440, 2560)
# The vehicle on the turntable in that window (left, top, side), found by looking at the frame.
CROP = (337, 1060, 660)


def read_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat = 8, b""
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour == 6 and interlace == 0, "the game writes 8-bit RGBA"
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return width, height, rows


def write_png(path, size, pixels):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + bytes(pixels[y * size * 4:(y + 1) * size * 4]) for y in range(size))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def box_scale(rows, left, top, side, size):
    """The square (left, top, side) averaged down to size x size, each output pixel the mean of the
    source area it covers (fractions of pixels counted by their share)."""
    scale = side / size
    spans = []
    for i in range(size):
        lo, hi = i * scale, (i + 1) * scale
        span, p = [], int(lo)
        while p < hi:
            span.append((p, min(hi, p + 1) - max(lo, p)))
            p += 1
        spans.append(span)
    out = bytearray(size * size * 4)
    for y in range(size):
        for x in range(size):
            acc = [0.0, 0.0, 0.0]
            for sy, wy in spans[y]:
                row = rows[top + sy]
                for sx, wx in spans[x]:
                    w = wx * wy
                    o = (left + sx) * 4
                    acc[0] += row[o] * w
                    acc[1] += row[o + 1] * w
                    acc[2] += row[o + 2] * w
            o = (y * size + x) * 4
            out[o:o + 3] = bytes(min(255, int(v / (scale * scale) + 0.5)) for v in acc)
            out[o + 3] = round_corner_alpha(x, y, size)
    return out


def round_corner_alpha(x, y, size):
    """Opaque inside a square with corners rounded by a sixth of its side, antialiased at the edge."""
    radius = size / 6
    cx = min(max(x + 0.5, radius), size - radius)
    cy = min(max(y + 0.5, radius), size - radius)
    distance = ((x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2) ** 0.5
    return int(255 * min(1.0, max(0.0, radius - distance + 0.5)))


def main():
    game = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "korvela")
    with tempfile.TemporaryDirectory() as tmp:
        shot = os.path.join(tmp, "garage.png")
        env = dict(os.environ, SDL_VIDEODRIVER="offscreen")
        subprocess.run([game, "--frames", "90", "--seed", "1", "--clock", "2026-12-24T08:00:00Z",
                        "--window", "%dx%d" % WINDOW, "--server", "http://127.0.0.1:1",
                        "--data-dir", os.path.join(tmp, "data"), "--screenshot", shot],
                       env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        width, height, rows = read_png(shot)
    assert (width, height) == WINDOW, (width, height)
    left, top, side = CROP
    for size in SIZES:
        pixels = box_scale(rows, left, top, side, size)
        write_png(os.path.join(ROOT, "packaging", "icons", "%dx%d" % (size, size), "korvela.png"), size, pixels)
        if size == 256:
            write_png(os.path.join(ROOT, "assets", "icons", "korvela.png"), size, pixels)
        print("icon %dx%d" % (size, size))


if __name__ == "__main__":
    main()
