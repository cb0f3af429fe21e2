// libFuzzer target that reaches the structure of fonts: the input is not a font but a recipe
// that the tests' font generator (tests/draw/font_maker.h) turns into one, so that mutated
// inputs keep valid tables and offsets while what they hold varies: glyph counts, character
// maps of each format, simple and composite TrueType glyphs, CFF charstrings with subroutines
// and CID font dictionaries, GPOS lookup lists with pair-adjustment subtables of both formats
// (coverage and class definitions of both formats, pair sets in and out of order), and legacy
// kern tables. A few recipe bytes may then damage the built font in place. The property is
// fuzz/font_property.h's: no read outside, no assertion, bounded cost, and the check's answers
// equal to stb_truetype's.
#include "fuzz/font_property.h"
#include "tests/draw/font_maker.h"

#include <algorithm>
#include <set>

using namespace font_maker;

namespace {

// The recipe: each choice takes the next bytes; past the end every choice is 0.
struct Recipe {
    const u8* data;
    size_t size, at;

    u32 byte() { return at < size ? data[at++] : 0; }
    // 0..count-1 (0 when count is 0).
    u32 below(u32 count) {
        if (count <= 1) return 0;
        u32 v = byte();
        if (count > 256) v = v << 8 | byte();
        return v % count;
    }
    s32 between(s32 low, s32 high) { return low + (s32)below((u32)(high - low + 1)); }
    bool one_in(u32 n) { return below(n) == 0; }
};

CodeMap code_map(Recipe& r, u32 glyphs) {
    CodeMap map;
    u32 mode = r.below(4);
    for (u32 code = 32; code <= 127; code++) {
        if (mode == 0) map[code] = 1 + code % (glyphs - 1);
        else if (mode == 1 && r.one_in(3)) map[code] = r.below(glyphs + 2);   // may name glyphs past the font
        else if (mode >= 2) map[code] = r.below(glyphs);
    }
    if (map.empty()) map[65] = 1;
    return map;
}

GlyphDesc simple_glyph(Recipe& r) {
    GlyphDesc g = {};
    u32 contours = 1 + r.below(3);
    for (u32 c = 0; c < contours; c++) {
        std::vector<Point> points;
        u32 n = 1 + r.below(8);
        for (u32 i = 0; i < n; i++) points.push_back({r.between(-300, 1300), r.between(-400, 1200), !r.one_in(3)});
        g.contours.push_back(points);
    }
    if (r.one_in(8)) {
        g.box_given = true;
        for (s32& v : g.box) v = r.between(-500, 1500);
    }
    return g;
}

GlyphDesc composite_glyph(Recipe& r, u32 glyphs) {
    std::vector<Component> parts;
    u32 count = 1 + r.below(3);
    static const s32 scales[] = {0x4000, 0x2000, -0x4000, 0x7fff, 0x3000, 0};
    for (u32 i = 0; i < count; i++) {
        Component c = {r.below(glyphs + 1), r.between(-300, 300), r.between(-300, 300), {}, 0};
        u32 form = r.below(4);
        u32 values = form == 3 ? 4 : form;
        for (u32 k = 0; k < values; k++) c.scale.push_back(scales[r.below(6)]);
        if (r.one_in(4)) c.extra_flags = BYTE_ARGUMENTS, c.dx = r.between(-128, 127), c.dy = r.between(-128, 127);
        if (r.one_in(16)) c.extra_flags |= 0x200u << r.below(4);   // flags stb_truetype ignores
        parts.push_back(c);
    }
    if (r.one_in(6)) return composite(parts, r.between(-2000, 0), r.between(-2000, 0), r.between(0, 2000), r.between(0, 2000));
    return composite(parts, -1900, -1900, 2000, 2000);
}

Sfnt truetype_font(Recipe& r) {
    TrueTypeDesc d;
    u32 glyphs = 2 + r.below(10);
    d.glyphs.clear();
    for (u32 i = 0; i < glyphs; i++) {
        u32 kind = r.below(8);
        if (kind == 0) d.glyphs.push_back(GlyphDesc{});                  // no outline
        else if (kind <= 2 && i > 0) d.glyphs.push_back(composite_glyph(r, glyphs));
        else d.glyphs.push_back(simple_glyph(r));
    }
    d.map = code_map(r, glyphs);
    return truetype(d);
}

// A charstring of operands and operators, subroutine calls among them.
Bytes charstring_of(Recipe& r, u32 subrs, u32 gsubrs, bool in_subroutine) {
    static const s32 ops[] = {
        OP + 0x15, OP + 0x04, OP + 0x16, OP + 0x05, OP + 0x06, OP + 0x07, OP + 0x08, OP + 0x18,
        OP + 0x19, OP + 0x1A, OP + 0x1B, OP + 0x1E, OP + 0x1F, OP + 0x01, OP + 0x03, OP + 0x12,
        OP + 0x17, OP + 0x13, OP + 0x14, OP + 0x0A, OP + 0x1D, OP + 0x0B, OP + 0x0E,
        OP + 0x100 + 0x22, OP + 0x100 + 0x23, OP + 0x100 + 0x24, OP + 0x100 + 0x25, OP + 0x100 + 3,
    };
    const u32 op_count = sizeof(ops) / sizeof(ops[0]);
    std::vector<s32> items;
    if (!in_subroutine) items.insert(items.end(), {r.between(-100, 500), r.between(-200, 700), OP + 0x15});
    u32 steps = 1 + r.below(12);
    for (u32 i = 0; i < steps; i++) {
        u32 operands = r.below(9);
        for (u32 k = 0; k < operands; k++) items.push_back(r.between(-400, 400));
        s32 op = ops[r.below(op_count)];
        if (op == OP + 0x0A || op == OP + 0x1D) {
            u32 count = op == OP + 0x0A ? subrs : gsubrs;
            items.push_back((s32)r.below(count + 1) - 107);
        }
        items.push_back(op);
    }
    items.push_back(in_subroutine ? OP + 0x0B : OP + 0x0E);
    return charstring(items);
}

Sfnt cff_font_of(Recipe& r) {
    CffDesc d;
    u32 glyphs = 2 + r.below(8);
    u32 subrs = r.below(4), gsubrs = r.below(4);
    d.charstrings.clear();
    for (u32 i = 0; i < subrs; i++) d.subrs.push_back(charstring_of(r, subrs, gsubrs, true));
    for (u32 i = 0; i < gsubrs; i++) d.gsubrs.push_back(charstring_of(r, subrs, gsubrs, true));
    for (u32 i = 0; i < glyphs; i++) d.charstrings.push_back(charstring_of(r, subrs, gsubrs, false));
    if (r.one_in(4)) {
        d.cid = true;
        if (r.one_in(2)) {
            d.fd_select = {0};
            for (u32 i = 0; i < glyphs; i++) d.fd_select.push_back((u8)(r.one_in(8) ? 1 : 0));
        } else {
            d.fd_select = {3, 0, 1, 0, 0, 0, 0, (u8)(r.one_in(8) ? glyphs - 1 : glyphs)};
        }
    }
    if (r.one_in(8)) d.glyph_count = glyphs + r.below(3);   // more glyphs than charstrings
    d.map = code_map(r, glyphs);
    return cff_font(d);
}

std::vector<u32> some_glyphs(Recipe& r, u32 glyphs, u32 most) {
    std::set<u32> chosen;
    u32 n = 1 + r.below(most);
    for (u32 i = 0; i < n; i++) chosen.insert(r.below(glyphs + 1));
    return std::vector<u32>(chosen.begin(), chosen.end());
}

PairSubtableDesc pair_subtable(Recipe& r, u32 glyphs) {
    PairSubtableDesc t;
    t.format = r.one_in(12) ? 3 : 1 + r.below(2);
    if (r.one_in(10)) t.value_format1 = r.below(8);
    if (r.one_in(12)) t.value_format2 = 1 + r.below(4);
    t.coverage.format = r.one_in(12) ? 3 : 1 + r.below(2);
    t.coverage.glyphs = some_glyphs(r, glyphs, 6);
    if (r.one_in(10)) std::reverse(t.coverage.glyphs.begin(), t.coverage.glyphs.end());   // out of order
    if (t.format != 2) {
        u32 sets = (u32)t.coverage.glyphs.size() + (r.one_in(6) ? (u32)r.below(3) : 0) - (r.one_in(6) ? 1 : 0);
        for (u32 i = 0; i < sets; i++) {
            std::vector<std::pair<u32, s32>> set;
            for (u32 g : some_glyphs(r, glyphs, 5)) set.push_back({g, r.between(-120, 120)});
            if (r.one_in(10)) std::reverse(set.begin(), set.end());
            t.pair_sets.push_back(set);
        }
        return t;
    }
    for (ClassDefDesc* c : {&t.class1, &t.class2}) {
        c->format = r.one_in(12) ? 0 : 1 + r.below(2);
        c->start = r.below(3);
        u32 n = r.below(glyphs + 1);
        for (u32 i = 0; i < n; i++) c->classes.push_back(r.below(4));
    }
    t.class1_count = r.below(5);
    t.class2_count = r.below(5);
    for (u32 i = 0; i < t.class1_count * t.class2_count; i++) t.values.push_back(r.between(-150, 150));
    return t;
}

Bytes gpos_of(Recipe& r, u32 glyphs) {
    std::vector<LookupDesc> lookups;
    u32 n = r.below(5);
    for (u32 i = 0; i < n; i++) {
        LookupDesc lookup;
        if (r.one_in(6)) lookup.type = 1 + r.below(8);
        u32 subtables = 1 + r.below(4);
        for (u32 k = 0; k < subtables; k++) lookup.subtables.push_back(pair_subtable(r, glyphs));
        lookups.push_back(lookup);
    }
    Bytes b = gpos_from(lookups);
    if (r.one_in(16)) set16(b, 0, 1 + r.below(2)), set16(b, 2, r.below(2));   // other versions
    return b;
}

Bytes kern_of(Recipe& r, u32 glyphs) {
    std::set<std::pair<u32, u32>> pairs;
    u32 n = r.below(12);
    for (u32 i = 0; i < n; i++) pairs.insert({r.below(glyphs + 1), r.below(glyphs + 1)});
    Bytes b;
    put16(b, 0), put16(b, r.one_in(10) ? 0 : 1);
    put16(b, 0), put16(b, 14 + 6 * (u32)pairs.size()), put16(b, r.one_in(10) ? 0 : 1), put16(b, (u32)pairs.size());
    put16(b, 0), put16(b, 0), put16(b, 0);
    for (auto& p : pairs) put16(b, p.first), put16(b, p.second), put16(b, (u32)r.between(-100, 100) & 0xffff);
    return b;
}

Bytes font_of(Recipe& r) {
    bool cff = r.one_in(3);
    Sfnt s = cff ? cff_font_of(r) : truetype_font(r);
    u32 glyphs = get16(s.table("maxp"), 4);
    u32 map = r.below(4);
    if (map == 1 || map == 2) {
        // The same map in format 6 or 12 (stb_truetype reads both).
        CodeMap codes;
        for (u32 c = 32; c <= 127; c++) codes[c] = r.below(glyphs);
        s.table("cmap") = map == 1 ? cmap_with(3, 1, cmap_format6(codes)) : cmap_with(3, 10, cmap_format12(codes));
    }
    u32 kerning = r.below(4);
    if (kerning == 1 || kerning == 3) s.table("GPOS") = gpos_of(r, glyphs);
    if (kerning >= 2) s.table("kern") = kern_of(r, glyphs);
    Bytes font = s.build();
    // A few bytes damaged in place, mostly inside one table.
    u32 damage = r.one_in(3) ? r.below(4) : 0;
    for (u32 i = 0; i < damage && !font.empty(); i++) {
        u32 table = r.below((u32)s.tables.size());
        u32 start = get32(font, 12 + 16 * (size_t)table + 8), length = get32(font, 12 + 16 * (size_t)table + 12);
        size_t at = length ? start + r.below(length) : r.below((u32)font.size());
        if (at < font.size()) font[at] = (u8)r.byte();
    }
    return font;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    Recipe r = {data, size, 0};
    Bytes font = font_of(r);
    fuzz_font_path(font.data(), font.size());
    return 0;
}
