#!/usr/bin/env python3
"""Writes the font fuzzer's seed corpus into OUT: the compiled-in font, and the printable
ASCII cut of real fonts from the Debian packages scripts/bootstrap installs (TrueType and CFF
outlines, GPOS and legacy kern, composite glyphs, character maps of formats 4, 6 and 12, a
collection) and a hand-made CID-keyed CFF font, each a few kilobytes so that the fuzzer mutates structure rather than bulk.
Usage: font_seeds.py OUT EMBEDDED_FONT"""
import io
import logging
import os
import struct
import sys

from fontTools import subset
from fontTools.ttLib import TTCollection, TTFont
from fontTools.ttLib.tables import _c_m_a_p
from fontTools.ttLib.tables._g_l_y_f import Glyph, GlyphComponent

FONTS = "/usr/share/fonts"
ASCII = list(range(0x20, 0x7F))


def cut(path, keep_kern=False, font_number=0):
    options = subset.Options()
    options.layout_features = ["kern"]
    options.legacy_kern = keep_kern
    options.notdef_outline = True
    options.font_number = font_number
    font = subset.load_font(path, options)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=ASCII)
    subsetter.subset(font)
    return font


def data_of(font):
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


def only_cmap(font, format_number):
    mapping = font.getBestCmap()
    table = _c_m_a_p.CmapSubtable.newSubtable(format_number)
    table.platformID, table.platEncID, table.language = 3, 10 if format_number == 12 else 1, 0
    table.cmap = {code: name for code, name in mapping.items() if code <= 0x7F}
    if format_number == 6:
        table.cmap = {code: table.cmap.get(code, ".notdef") for code in range(0x20, 0x7F)}
    font["cmap"].tables = [table]
    return font


def with_composites(font):
    """'B' becomes 'A' and a scaled 'V', 'C' a composite of 'B' (two levels)."""
    glyf = font["glyf"]
    names = font.getBestCmap()
    a, v, b, c = names[ord("A")], names[ord("V")], names[ord("B")], names[ord("C")]
    parts = []
    for name, dx, scale in ((a, 0, None), (v, 300, 0.5)):
        part = GlyphComponent()
        part.glyphName, part.x, part.y, part.flags = name, dx, 0, 0
        if scale:
            part.transform = [[scale, 0], [0, scale]]
        parts.append(part)
    composite = Glyph()
    composite.numberOfContours = -1
    composite.components = parts
    glyf[b] = composite
    outer = GlyphComponent()
    outer.glyphName, outer.x, outer.y, outer.flags = b, 10, -20, 0
    second = Glyph()
    second.numberOfContours = -1
    second.components = [outer]
    glyf[c] = second
    for name in (b, c):
        glyf[name].recalcBounds(glyf)
    return font


def cid_font():
    """A small CID-keyed CFF font made by hand (no Debian font is one and small): glyph 1 + i
    for code 32 + i, each drawn through a local subroutine of the one font dictionary that the
    FDSelect (format 3) names; glyph 0 a box."""
    def u16(v):
        return struct.pack(">H", v & 0xFFFF)

    def index(objects):
        if not objects:
            return u16(0)
        out, offset, offsets = u16(len(objects)) + b"\x04", 1, [1]
        for o in objects:
            offset += len(o)
            offsets.append(offset)
        return out + b"".join(struct.pack(">I", v) for v in offsets) + b"".join(objects)

    def number(v):
        return bytes([v + 139]) if -107 <= v <= 107 else b"\x1c" + u16(v)

    def dict_int(v):
        return b"\x1d" + struct.pack(">I", v)

    glyphs = 96
    charstrings = [b"".join(map(number, (50, 0))) + b"\x15" + number(500) + number(0) + b"\x05"
                   + number(0) + number(700) + b"\x05\x0e"]
    for i in range(1, glyphs):
        charstrings.append(number(60 + i) + number(0) + b"\x15" + number(-107) + b"\x0a"
                           + number(0) + number(300 + 4 * i) + b"\x05\x0e")
    subrs = [number(400) + number(0) + b"\x05\x0b"]
    private = dict_int(6) + b"\x13"   # Subrs right after this 6-byte dictionary

    def layout(top_values):
        top = (dict_int(top_values[0]) + b"\x11" + dict_int(top_values[1]) + b"\x0c\x24"
               + dict_int(top_values[2]) + b"\x0c\x25")
        head = b"\x01\x00\x04\x04" + index([b"C"]) + index([top]) + index([]) + index([])
        at_charstrings = len(head)
        body = index(charstrings)
        at_private = at_charstrings + len(body)
        body += private + index(subrs)
        at_fd_array = at_charstrings + len(body)
        body += index([dict_int(len(private)) + dict_int(at_private) + b"\x12"])
        at_fd_select = at_charstrings + len(body)
        body += b"\x03" + u16(1) + u16(0) + b"\x00" + u16(glyphs)
        return head + body, (at_charstrings, at_fd_array, at_fd_select)

    cff, places = layout((0, 0, 0))
    cff, _ = layout(places)

    cmap_segments = [(32, 126, 1 - 32), (0xFFFF, 0xFFFF, 1)]
    n = len(cmap_segments)
    sub = u16(4) + u16(16 + 8 * n) + u16(0) + u16(2 * n) + u16(2) + u16(0) + u16(2 * n - 2)
    sub += b"".join(u16(e) for _, e, _ in cmap_segments) + u16(0)
    sub += b"".join(u16(b) for b, _, _ in cmap_segments)
    sub += b"".join(u16(d) for _, _, d in cmap_segments) + u16(0) * n
    tables = {
        b"CFF ": cff,
        b"cmap": u16(0) + u16(1) + u16(3) + u16(1) + struct.pack(">I", 12) + sub,
        b"head": struct.pack(">IIIIHH", 0x10000, 0x10000, 0, 0x5F0F3CF5, 0, 1000) + bytes(16)
                 + bytes(8) + u16(0) + u16(8) + u16(2) + u16(0) + u16(0),
        b"hhea": struct.pack(">I", 0x10000) + u16(800) + u16(-200) + u16(0) + u16(600) + bytes(22)
                 + u16(glyphs),
        b"hmtx": (u16(600) + u16(0)) * glyphs,
        b"maxp": struct.pack(">I", 0x5000) + u16(glyphs),
    }
    out = b"OTTO" + u16(len(tables)) + u16(0) * 3
    at = 12 + 16 * len(tables)
    data = b""
    for tag, table in tables.items():
        out += tag + struct.pack(">III", 0, at + len(data), len(table))
        data += table + bytes(-len(table) % 4)
    return out + data


def main():
    logging.getLogger("fontTools").setLevel(logging.ERROR)
    out, embedded = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    seeds = {"embedded.otf": open(embedded, "rb").read(), "cid.otf": cid_font()}
    candidates = {
        "dejavu-sans": f"{FONTS}/truetype/dejavu/DejaVuSans.ttf",
        "liberation-sans": f"{FONTS}/truetype/liberation/LiberationSans-Regular.ttf",
        "inconsolata": f"{FONTS}/truetype/inconsolata/Inconsolata.otf",
        "cantarell": f"{FONTS}/opentype/cantarell/Cantarell-Regular.otf",
        "go-mono": f"{FONTS}/fonts-go/Go-Mono.ttf",
        "wqy-microhei": f"{FONTS}/truetype/wqy/wqy-microhei.ttc",
    }
    present = {name: path for name, path in candidates.items() if os.path.exists(path)}
    for name, path in present.items():
        extension = "otf" if path.endswith(".otf") else "ttf"
        seeds[f"{name}.{extension}"] = data_of(cut(path))
    if "liberation-sans" in present:
        legacy = cut(present["liberation-sans"], keep_kern=True)
        del legacy["GPOS"]
        seeds["liberation-sans-kern.ttf"] = data_of(legacy)
    if "dejavu-sans" in present:
        path = present["dejavu-sans"]
        seeds["dejavu-sans-cmap12.ttf"] = data_of(only_cmap(cut(path), 12))
        seeds["dejavu-sans-cmap6.ttf"] = data_of(only_cmap(cut(path), 6))
        seeds["dejavu-sans-composite.ttf"] = data_of(with_composites(cut(path)))
    if "go-mono" in present and "dejavu-sans" in present:
        collection = TTCollection()
        collection.fonts = [cut(present["go-mono"]), cut(present["dejavu-sans"])]
        buffer = io.BytesIO()
        collection.save(buffer)
        seeds["collection.ttc"] = buffer.getvalue()
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    print(f"font_seeds.py: {len(seeds)} seeds in {out}")


if __name__ == "__main__":
    main()
