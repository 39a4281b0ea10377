#!/usr/bin/env python3
"""Draws the game's notification pictures: assets/pictures/icon.png and logo.png.

Both are drawn here from shapes (no art is downloaded): the reward wheel's eight coloured sections
around a hub, the logo on a dark rounded tile with an orange rim. Run it again after changing a colour.
"""
import math
import os
import struct
import zlib

SECTIONS = [(0.98, 0.36, 0.22), (0.13, 0.55, 0.95), (0.99, 0.78, 0.18), (0.32, 0.80, 0.45),
            (0.93, 0.30, 0.55), (0.20, 0.80, 0.85), (0.98, 0.55, 0.15), (0.55, 0.40, 0.95)]


def png(path, size, pixel):
    rows = bytearray()
    for y in range(size):
        rows.append(0)
        for x in range(size):
            r, g, b, a = pixel((x + 0.5) / size, (y + 0.5) / size)
            rows += bytes(max(0, min(255, int(round(v * 255)))) for v in (r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xffffffff)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(rows), 9)))
        f.write(chunk(b"IEND", b""))


def cover(d, edge):
    """Anti-aliased coverage of a shape whose signed distance is d (in picture fractions)."""
    return max(0.0, min(1.0, 0.5 - d / edge))


def wheel(u, v, radius, edge):
    dx, dy = u - 0.5, 0.5 - v
    r = math.hypot(dx, dy)
    turn = (math.atan2(dx, dy) / (2 * math.pi)) % 1.0
    colour = SECTIONS[int(turn * 8) % 8]
    # A thin light line between sections, a white hub, a dark outer rim.
    border = abs(((turn * 8) % 1.0) - 0.5) * 2  # 1 at a boundary
    line = max(0.0, (border - 0.93) / 0.07) * (r > radius * 0.3)
    rgb = tuple(c * (1 - line) + 1.0 * line for c in colour)
    if r < radius * 0.22:
        rgb = (1.0, 0.97, 0.9)
    if r > radius * 0.9:
        rgb = (0.12, 0.1, 0.16)
    return rgb, cover(r - radius, edge)


def icon(u, v):
    rgb, a = wheel(u, v, 0.47, 1 / 64)
    return (*rgb, a)


def logo(u, v):
    # A rounded tile with an orange rim; the wheel on it.
    qx, qy = abs(u - 0.5) - 0.5 + 0.14, abs(v - 0.5) - 0.5 + 0.14
    tile = math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - 0.14
    a = cover(tile, 1 / 256)
    rgb = (0.98, 0.5, 0.12) if tile > -0.03 else (0.08, 0.1, 0.2)
    w, wa = wheel(u, v, 0.36, 1 / 256)
    rgb = tuple(c * (1 - wa) + d * wa for c, d in zip(rgb, w))
    return (*rgb, a)


if __name__ == "__main__":
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "pictures")
    os.makedirs(out, exist_ok=True)
    png(os.path.join(out, "icon.png"), 64, icon)
    png(os.path.join(out, "logo.png"), 256, logo)
