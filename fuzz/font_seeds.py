#!/usr/bin/env python3
"""Writes the font fuzzer's seed corpus into OUT: the compiled-in font, and the printable
ASCII cut of real fonts from the Debian packages scripts/bootstrap installs (TrueType and CFF
outlines, GPOS and legacy kern, composite glyphs, character maps of formats 4, 6 and 12, a
collection), each a few kilobytes so that the fuzzer mutates structure rather than bulk.
Usage: font_seeds.py OUT EMBEDDED_FONT"""
import io
import logging
import os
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


def main():
    logging.getLogger("fontTools").setLevel(logging.ERROR)
    out, embedded = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    seeds = {"embedded.otf": open(embedded, "rb").read()}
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
