#!/usr/bin/env python3
"""Draws the program's icon: cyan + * - / and a row of dots on black, drawn on a 64 x 64 grid.

Writes tallywick.png (64 x 64, the Linux desktop entry's icon) and tallywick.ico next to this
script: the same drawing at the sizes Windows asks for at 100 % to 200 % (16, 20, 24, 32, 40,
48 and 64 pixels), each a 32-bit image (BGRA rows bottom-up and the AND mask, as Windows
reads icons). The .ico is the icon of Tallywick.exe (its resource) and, compiled in, of the
Linux program's window; its 64 x 64 image has the PNG's pixels. Python's standard library only;
run it again after changing the drawing, then commit both files.
"""
import math
import os
import struct
import zlib

SIZE = 64      # the drawing's grid, and the PNG's size
ICO_SIZES = (16, 20, 24, 32, 40, 48, 64)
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


def render(size=SIZE):
    """RGBA rows, top-down, of the drawing at size x size pixels."""
    strokes = shapes()
    scale = SIZE / size
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    px = (x + (sx + 0.5) / SAMPLES) * scale
                    py = (y + (sy + 0.5) / SAMPLES) * scale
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


def dib(rows):
    """One icon image: BITMAPINFOHEADER (the height counts the colour rows and the mask's),
    BGRA rows bottom-up, then the AND mask (1 bit a pixel, rows padded to 32 bits; all clear,
    the alpha channel decides)."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, size * size * 4, 0, 0, 0, 0)
    colour = b"".join(bytes(b for i in range(0, len(row), 4) for b in (row[i + 2], row[i + 1], row[i], row[i + 3]))
                      for row in reversed(rows))
    mask = bytes(((size + 31) // 32) * 4 * size)
    return header + colour + mask


def ico(images):
    """ICONDIR (reserved, type 1 = icon, the count), one ICONDIRENTRY an image, then the images."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "tallywick.png"), "wb") as f:
        f.write(png(render()))
    with open(os.path.join(here, "tallywick.ico"), "wb") as f:
        f.write(ico([(size, dib(render(size))) for size in ICO_SIZES]))


if __name__ == "__main__":
    main()
