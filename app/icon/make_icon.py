#!/usr/bin/env python3
"""Draws the program's icon: cyan + * - / and a row of dots on black, 64 x 64.

Writes tallywick.png and tallywick.ico (one 64 x 64 PNG image inside the .ico) next to this
script. Python's standard library only; run it again after changing the drawing, then commit
both files.
"""
import math
import os
import struct
import zlib

SIZE = 64
SAMPLES = 4  # per axis, for smooth edges
CYAN = (0, 229, 255)


def segment(ax, ay, bx, by, radius):
    """A stroke: every point within radius of the segment from (ax, ay) to (bx, by)."""
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy

    def inside(x, y):
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        px, py = ax + t * dx - x, ay + t * dy - y
        return px * px + py * py <= radius * radius

    return inside


def shapes():
    strokes = []
    r = 2.2  # half the stroke width
    # Plus, top left.
    cx, cy = 16, 15
    strokes += [segment(cx - 8, cy, cx + 8, cy, r), segment(cx, cy - 8, cx, cy + 8, r)]
    # Asterisk, top right: three strokes through the centre.
    cx, cy = 48, 15
    for angle in (90, 30, 150):
        a = math.radians(angle)
        ex, ey = 8 * math.cos(a), 8 * math.sin(a)
        strokes.append(segment(cx - ex, cy - ey, cx + ex, cy + ey, r))
    # Minus, bottom left.
    cx, cy = 16, 37
    strokes.append(segment(cx - 8, cy, cx + 8, cy, r))
    # Slash, bottom right.
    cx, cy = 48, 37
    strokes.append(segment(cx - 6, cy + 8, cx + 6, cy - 8, r))
    # A row of dots along the bottom.
    for i in range(5):
        x = 8 + i * 12
        strokes.append(segment(x, 55, x, 55, 2.6))
    return strokes


def render():
    strokes = shapes()
    rows = []
    for y in range(SIZE):
        row = bytearray()
        for x in range(SIZE):
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    px = x + (sx + 0.5) / SAMPLES
                    py = y + (sy + 0.5) / SAMPLES
                    if any(inside(px, py) for inside in strokes):
                        hits += 1
            k = hits / (SAMPLES * SAMPLES)
            row += bytes(round(c * k) for c in CYAN) + b"\xff"
        rows.append(bytes(row))
    return rows


def png(rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)  # filter type 0 on every row
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(image):
    # ICONDIR (reserved, type 1 = icon, one image) and one ICONDIRENTRY pointing at the PNG.
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    return directory + entry + image


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    image = png(render())
    with open(os.path.join(here, "tallywick.png"), "wb") as f:
        f.write(image)
    with open(os.path.join(here, "tallywick.ico"), "wb") as f:
        f.write(ico(image))


if __name__ == "__main__":
    main()
