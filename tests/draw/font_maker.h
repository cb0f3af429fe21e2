// Fonts made from descriptions, for the tests and the fuzzers: an sfnt as a list of tables,
// character maps, TrueType and CFF fonts built from glyph shapes and charstrings, and GPOS and
// kern tables. Every offset and length comes out right unless a caller breaks one on purpose.
#pragma once

#include "base/base.h"

#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace font_maker {

using Bytes = std::vector<u8>;

inline void put8(Bytes& b, u32 v) { b.push_back((u8)v); }
inline void put16(Bytes& b, u32 v) { b.push_back((u8)(v >> 8)), b.push_back((u8)v); }
inline void put32(Bytes& b, u32 v) { put16(b, v >> 16), put16(b, v & 0xffff); }
inline void set16(Bytes& b, size_t at, u32 v) { b.at(at) = (u8)(v >> 8), b.at(at + 1) = (u8)v; }
inline void set32(Bytes& b, size_t at, u32 v) { set16(b, at, v >> 16), set16(b, at + 2, v & 0xffff); }
inline u32 get16(const Bytes& b, size_t at) { return ((u32)b.at(at) << 8) | b.at(at + 1); }
inline u32 get32(const Bytes& b, size_t at) { return (get16(b, at) << 16) | get16(b, at + 2); }
inline void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

//~ An sfnt as a list of tables: parsed from a font, changed, written back

struct Sfnt {
    u32 version = 0x00010000;
    std::vector<std::pair<std::string, Bytes>> tables;

    Bytes& table(const std::string& tag) {
        for (auto& t : tables) {
            if (t.first == tag) return t.second;
        }
        tables.push_back({tag, {}});
        return tables.back().second;
    }
    void drop(const std::string& tag) {
        for (size_t i = 0; i < tables.size(); i++) {
            if (tables[i].first == tag) tables.erase(tables.begin() + (long)i);
        }
    }
    Bytes build() const {
        Bytes out;
        put32(out, version);
        put16(out, (u32)tables.size());
        put16(out, 0), put16(out, 0), put16(out, 0);
        u32 at = 12 + 16 * (u32)tables.size();
        Bytes data;
        for (const auto& t : tables) {
            out.insert(out.end(), t.first.begin(), t.first.end());
            put32(out, 0);
            put32(out, at + (u32)data.size());
            put32(out, (u32)t.second.size());
            append(data, t.second);
            while (data.size() % 4) data.push_back(0);
        }
        append(out, data);
        return out;
    }
};

inline Sfnt sfnt_parse(const Bytes& font, u32 offset = 0) {
    Sfnt s;
    s.version = get32(font, offset);
    u32 count = get16(font, offset + 4);
    for (u32 i = 0; i < count; i++) {
        size_t record = offset + 12 + 16 * (size_t)i;
        std::string tag(font.begin() + (long)record, font.begin() + (long)record + 4);
        u32 at = get32(font, record + 8), length = get32(font, record + 12);
        s.tables.push_back({tag, Bytes(font.begin() + at, font.begin() + at + length)});
    }
    return s;
}

//~ Character maps

using CodeMap = std::map<u32, u32>;   // code -> glyph

inline Bytes cmap_with(u32 platform, u32 encoding, const Bytes& subtable) {
    Bytes b;
    put16(b, 0), put16(b, 1);
    put16(b, platform), put16(b, encoding), put32(b, 12);
    append(b, subtable);
    return b;
}

inline Bytes cmap_format4(const CodeMap& map) {
    std::vector<std::pair<u32, u32>> segments(map.begin(), map.end());
    segments.push_back({0xffff, 0});
    u32 n = (u32)segments.size();
    u32 range = 1, selector = 0;
    while (range * 2 <= n) range *= 2, selector++;
    Bytes b;
    put16(b, 4), put16(b, 16 + 8 * n), put16(b, 0);
    put16(b, 2 * n), put16(b, 2 * range), put16(b, selector), put16(b, 2 * n - 2 * range);
    for (auto& s : segments) put16(b, s.first);
    put16(b, 0);
    for (auto& s : segments) put16(b, s.first);
    for (auto& s : segments) put16(b, s.first == 0xffff ? 1 : (s.second - s.first) & 0xffff);
    for (size_t i = 0; i < segments.size(); i++) put16(b, 0);
    return b;
}

inline Bytes cmap_format6(const CodeMap& map) {
    u32 first = map.begin()->first, last = map.rbegin()->first;
    Bytes b;
    put16(b, 6), put16(b, 10 + 2 * (last - first + 1)), put16(b, 0);
    put16(b, first), put16(b, last - first + 1);
    for (u32 c = first; c <= last; c++) put16(b, map.count(c) ? map.at(c) : 0);
    return b;
}

inline Bytes cmap_format12(const CodeMap& map) {
    Bytes b;
    put16(b, 12), put16(b, 0), put32(b, 16 + 12 * (u32)map.size()), put32(b, 0);
    put32(b, (u32)map.size());
    for (auto& m : map) put32(b, m.first), put32(b, m.first), put32(b, m.second);
    return b;
}

//~ A TrueType font made from a description

struct Point {
    s32 x, y;
    bool on;
};

struct Component {
    u32 glyph;
    s32 dx, dy;
    std::vector<s32> scale;   // 0, 1, 2 or 4 F2Dot14 values
    u32 extra_flags;          // more flag bits, or BYTE_ARGUMENTS for 8-bit offsets
};

enum : u32 { BYTE_ARGUMENTS = 0x10000 };

struct GlyphDesc {
    std::vector<std::vector<Point>> contours;
    std::vector<Component> components;
    bool box_given;
    s32 box[4];
};

inline GlyphDesc square(s32 x0, s32 y0, s32 x1, s32 y1) {
    return GlyphDesc{{{{x0, y0, true}, {x0, y1, true}, {x1, y1, true}, {x1, y0, true}}}, {}, false, {}};
}

inline GlyphDesc composite(std::vector<Component> parts, s32 x0, s32 y0, s32 x1, s32 y1) {
    return GlyphDesc{{}, parts, true, {x0, y0, x1, y1}};
}

inline Bytes encode_glyph(const GlyphDesc& g) {
    Bytes b;
    if (g.contours.empty() && g.components.empty()) return b;
    s32 box[4] = {32767, 32767, -32768, -32768};
    for (const auto& c : g.contours) {
        for (const Point& p : c) {
            box[0] = std::min(box[0], p.x), box[1] = std::min(box[1], p.y);
            box[2] = std::max(box[2], p.x), box[3] = std::max(box[3], p.y);
        }
    }
    if (g.box_given) memcpy(box, g.box, sizeof(box));
    put16(b, g.components.empty() ? (u32)g.contours.size() : 0xffff);
    for (s32 v : box) put16(b, (u32)v & 0xffff);
    if (g.components.empty()) {
        u32 end = 0;
        for (const auto& c : g.contours) put16(b, (end += (u32)c.size()) - 1);
        put16(b, 0);   // no instructions
        for (const auto& c : g.contours) {
            for (const Point& p : c) put8(b, p.on ? 1 : 0);
        }
        s32 last = 0;
        for (const auto& c : g.contours) {
            for (const Point& p : c) put16(b, (u32)(p.x - last) & 0xffff), last = p.x;
        }
        last = 0;
        for (const auto& c : g.contours) {
            for (const Point& p : c) put16(b, (u32)(p.y - last) & 0xffff), last = p.y;
        }
        return b;
    }
    for (size_t i = 0; i < g.components.size(); i++) {
        const Component& c = g.components[i];
        bool bytes = (c.extra_flags & BYTE_ARGUMENTS) != 0;
        u32 flags = (bytes ? 0 : 1) | 2 | (c.extra_flags & 0xffff);   // x and y offsets
        if (i + 1 < g.components.size()) flags |= 0x20;
        if (c.scale.size() == 1) flags |= 0x08;
        if (c.scale.size() == 2) flags |= 0x40;
        if (c.scale.size() == 4) flags |= 0x80;
        put16(b, flags), put16(b, c.glyph);
        if (bytes) {
            put8(b, (u32)c.dx & 0xff), put8(b, (u32)c.dy & 0xff);
        } else {
            put16(b, (u32)c.dx & 0xffff), put16(b, (u32)c.dy & 0xffff);
        }
        for (s32 s : c.scale) put16(b, (u32)s & 0xffff);
    }
    return b;
}

inline Bytes head_table(u32 loca_format) {
    Bytes b;
    put32(b, 0x00010000), put32(b, 0x00010000), put32(b, 0), put32(b, 0x5F0F3CF5);
    put16(b, 0), put16(b, 1000);
    for (int i = 0; i < 4; i++) put32(b, 0);      // created, modified
    for (int i = 0; i < 4; i++) put16(b, 0);      // box
    put16(b, 0), put16(b, 8), put16(b, 2);
    put16(b, loca_format), put16(b, 0);
    return b;
}

inline Bytes hhea_table(u32 metrics) {
    Bytes b;
    put32(b, 0x00010000);
    put16(b, 800), put16(b, (u32)-200 & 0xffff), put16(b, 0);   // ascender, descender, gap
    put16(b, 600);
    for (int i = 0; i < 11; i++) put16(b, 0);
    put16(b, metrics);
    return b;
}

inline Bytes maxp_table(u32 glyphs) {
    Bytes b;
    put32(b, 0x00005000), put16(b, glyphs);
    return b;
}

inline Bytes hmtx_table(u32 glyphs) {
    Bytes b;
    for (u32 i = 0; i < glyphs; i++) put16(b, 600), put16(b, 0);
    return b;
}

// Glyph 0 a box, glyph 1 the shape of every code 32..126 unless map says otherwise.
struct TrueTypeDesc {
    std::vector<GlyphDesc> glyphs = {square(50, 0, 550, 700), square(100, -100, 500, 600)};
    CodeMap map;
    TrueTypeDesc() {
        for (u32 c = 32; c <= 126; c++) map[c] = 1;
    }
};

inline Sfnt truetype(const TrueTypeDesc& d) {
    Sfnt s;
    u32 n = (u32)d.glyphs.size();
    Bytes glyf, loca;
    for (const GlyphDesc& g : d.glyphs) {
        put32(loca, (u32)glyf.size());
        append(glyf, encode_glyph(g));
        while (glyf.size() % 4) glyf.push_back(0);
    }
    put32(loca, (u32)glyf.size());
    s.table("cmap") = cmap_with(3, 1, cmap_format4(d.map));
    s.table("glyf") = glyf;
    s.table("head") = head_table(1);
    s.table("hhea") = hhea_table(n);
    s.table("hmtx") = hmtx_table(n);
    s.table("loca") = loca;
    s.table("maxp") = maxp_table(n);
    return s;
}

//~ A CFF font made from charstrings

enum : s32 { OP = 0x1000000 };   // OP + code marks an operator in a charstring description

inline Bytes charstring(const std::vector<s32>& items) {
    Bytes b;
    for (s32 v : items) {
        if (v >= OP && v < OP + 0x100) {
            put8(b, (u32)(v - OP));
        } else if (v >= OP + 0x100) {
            put8(b, 12), put8(b, (u32)(v - OP - 0x100));
        } else if (v >= -107 && v <= 107) {
            put8(b, (u32)(v + 139));
        } else {
            put8(b, 28), put16(b, (u32)v & 0xffff);
        }
    }
    return b;
}

const s32 RMOVETO = OP + 0x15, RLINETO = OP + 0x05, ENDCHAR = OP + 0x0E, HSTEM = OP + 0x01;
const s32 HINTMASK = OP + 0x13, CALLSUBR = OP + 0x0A, CALLGSUBR = OP + 0x1D, RETURN = OP + 0x0B;

inline Bytes cff_index(const std::vector<Bytes>& objects) {
    Bytes b;
    put16(b, (u32)objects.size());
    if (objects.empty()) return b;
    put8(b, 4);
    u32 offset = 1;
    put32(b, offset);
    for (const Bytes& o : objects) put32(b, offset += (u32)o.size());
    for (const Bytes& o : objects) append(b, o);
    return b;
}

inline Bytes dict_int(u32 v) {
    Bytes b;
    put8(b, 29), put32(b, v);
    return b;
}

struct CffDesc {
    std::vector<Bytes> charstrings = {
        charstring({50, 0, RMOVETO, 500, 0, RLINETO, 0, 700, RLINETO, ENDCHAR}),
        charstring({100, -100, RMOVETO, 400, 0, RLINETO, 0, 700, RLINETO, ENDCHAR}),
    };
    std::vector<Bytes> subrs, gsubrs;
    Bytes extra_top;      // more top dictionary entries
    u32 header_size = 4;
    CodeMap map = TrueTypeDesc().map;
    u32 glyph_count = 0;  // 0: one a charstring
    // A CID font: the subroutines come from the one font dictionary of the FDArray, which the
    // FDSelect names for each glyph; the top dictionary then has no private dictionary.
    bool cid = false;
    Bytes fd_select;
};

struct CffLayout {
    Bytes table;
    size_t top_dict;      // where the top dictionary's bytes begin
    size_t charstrings;   // where the charstrings INDEX begins
    size_t private_dict;
    size_t subrs;
};

inline CffLayout cff_table(const CffDesc& d) {
    CffLayout out = {};
    Bytes name = {'T'};
    auto private_entry = [](u32 size, u32 at) {
        Bytes b;
        append(b, dict_int(size)), append(b, dict_int(at)), put8(b, 18);
        return b;
    };
    auto top_for = [&](u32 charstrings, u32 private_size, u32 private_at, u32 fd_array, u32 fd_select) {
        Bytes top;
        append(top, dict_int(charstrings)), put8(top, 17);
        if (d.cid) {
            append(top, dict_int(fd_array)), put8(top, 12), put8(top, 36);
            append(top, dict_int(fd_select)), put8(top, 12), put8(top, 37);
        } else {
            append(top, private_entry(private_size, private_at));
        }
        append(top, d.extra_top);
        return top;
    };
    Bytes head = {1, 0, (u8)d.header_size, 4};
    while (head.size() < d.header_size) head.push_back(0);
    Bytes names = cff_index({name});
    Bytes probe = cff_index({top_for(0, 0, 0, 0, 0)});
    Bytes strings = cff_index({});
    Bytes gsubrs = cff_index(d.gsubrs);
    Bytes charstrings = cff_index(d.charstrings);
    Bytes private_dict = dict_int(6);   // subrs right after the 6-byte private dictionary
    put8(private_dict, 19);
    size_t charstrings_at = head.size() + names.size() + probe.size() + strings.size() + gsubrs.size();
    size_t private_at = charstrings_at + charstrings.size();
    Bytes subrs = cff_index(d.subrs);
    Bytes fd_array = cff_index({private_entry((u32)private_dict.size(), (u32)private_at)});
    size_t fd_array_at = private_at + private_dict.size() + subrs.size();
    size_t fd_select_at = fd_array_at + fd_array.size();
    Bytes top = cff_index({top_for((u32)charstrings_at, (u32)private_dict.size(), (u32)private_at,
                                   (u32)fd_array_at, (u32)fd_select_at)});
    append(out.table, head), append(out.table, names);
    out.top_dict = out.table.size() + 3 + 8;
    append(out.table, top), append(out.table, strings), append(out.table, gsubrs);
    out.charstrings = out.table.size();
    append(out.table, charstrings);
    out.private_dict = out.table.size();
    append(out.table, private_dict);
    out.subrs = out.table.size();
    append(out.table, subrs);
    if (d.cid) append(out.table, fd_array), append(out.table, d.fd_select);
    return out;
}

inline Sfnt cff_font(const CffDesc& d) {
    Sfnt s;
    s.version = 0x4F54544F;   // "OTTO"
    u32 n = d.glyph_count ? d.glyph_count : (u32)d.charstrings.size();
    s.table("CFF ") = cff_table(d).table;
    s.table("cmap") = cmap_with(3, 1, cmap_format4(d.map));
    s.table("head") = head_table(0);
    s.table("hhea") = hhea_table(n);
    s.table("hmtx") = hmtx_table(n);
    s.table("maxp") = maxp_table(n);
    return s;
}

//~ Kerning tables

// A GPOS with one pair-adjustment lookup (format 1) kerning glyph 1 before glyph 1 by -50.
inline Bytes gpos_table(u32 lookups = 1) {
    Bytes b;
    put32(b, 0x00010000), put16(b, 0), put16(b, 0), put16(b, 10);   // list at 10
    put16(b, lookups);
    u32 lookup_at = 2 + 2 * lookups;
    for (u32 i = 0; i < lookups; i++) put16(b, lookup_at);   // all share one lookup
    // The lookup (at list + lookup_at): type 2, flags 0, one subtable at 8.
    put16(b, 2), put16(b, 0), put16(b, 1), put16(b, 8);
    // The subtable: format 1, coverage at 12, value formats 4 and 0, one pair set at 18.
    put16(b, 1), put16(b, 12), put16(b, 4), put16(b, 0), put16(b, 1), put16(b, 18);
    put16(b, 1), put16(b, 1), put16(b, 1);           // coverage format 1: glyph 1
    put16(b, 1), put16(b, 1), put16(b, (u32)-50 & 0xffff);   // one pair: glyph 1, -50
    return b;
}

// A GPOS whose lookups each hold many pair-adjustment subtables, all the same one, covering
// only glyph 1: every pair starting with another glyph reads through all of them.
inline Bytes gpos_costly(u32 lookups, u32 subtables) {
    Bytes b;
    put32(b, 0x00010000), put16(b, 0), put16(b, 0), put16(b, 10);
    put16(b, lookups);
    for (u32 i = 0; i < lookups; i++) put16(b, 2 + 2 * lookups);
    put16(b, 2), put16(b, 0), put16(b, subtables);
    for (u32 i = 0; i < subtables; i++) put16(b, 6 + 2 * subtables);
    put16(b, 1), put16(b, 12), put16(b, 4), put16(b, 0), put16(b, 1), put16(b, 18);
    put16(b, 1), put16(b, 1), put16(b, 1);
    put16(b, 1), put16(b, 1), put16(b, (u32)-50 & 0xffff);
    return b;
}

// A GPOS with one lookup of two pair-adjustment subtables (format 1, both covering glyph 1):
// the first kerns glyph 1 before glyph 1 by -50 and has no record for glyph 0, so a lookup of
// glyph 1 before glyph 0 goes on to the second, second_offset bytes from the lookup; placed
// right after the first (GPOS_SECOND_SUBTABLE) it kerns glyph 1 before glyph 0 by -30.
inline Bytes gpos_walks_on(u32 second_offset) {
    Bytes b;
    put32(b, 0x00010000), put16(b, 0), put16(b, 0), put16(b, 10);
    put16(b, 1), put16(b, 4);                                   // one lookup, at list + 4
    put16(b, 2), put16(b, 0), put16(b, 2), put16(b, 10), put16(b, second_offset);
    for (u32 second : {1u, 0u}) {
        put16(b, 1), put16(b, 12), put16(b, 4), put16(b, 0), put16(b, 1), put16(b, 18);
        put16(b, 1), put16(b, 1), put16(b, 1);
        put16(b, 1), put16(b, second), put16(b, (u32)(second ? -50 : -30) & 0xffff);
    }
    return b;
}

enum : u32 { GPOS_SECOND_SUBTABLE = 10 + 24 };

// GPOS from a description: lookups of pair-adjustment subtables, each with its coverage (format
// 1, or format 2 with one range per run of consecutive glyphs) and either pair sets (format 1)
// or class definitions (format 1 or 2) and class records (format 2).
struct CoverageDesc {
    u32 format = 1;
    std::vector<u32> glyphs;   // ascending
};

struct ClassDefDesc {
    u32 format = 2;
    u32 start = 0;
    std::vector<u32> classes;   // of the glyphs start, start + 1, ...
};

struct PairSubtableDesc {
    u32 format = 1;
    u32 value_format1 = 4, value_format2 = 0;
    CoverageDesc coverage;
    std::vector<std::vector<std::pair<u32, s32>>> pair_sets;   // format 1: second glyph, value
    ClassDefDesc class1, class2;                               // format 2
    u32 class1_count = 1, class2_count = 1;
    std::vector<s32> values;                                   // class1_count x class2_count
};

struct LookupDesc {
    u32 type = 2;
    std::vector<PairSubtableDesc> subtables;
};

inline Bytes coverage_bytes(const CoverageDesc& c) {
    Bytes b;
    put16(b, c.format);
    if (c.format != 2) {
        put16(b, (u32)c.glyphs.size());
        for (u32 g : c.glyphs) put16(b, g);
        return b;
    }
    std::vector<std::pair<u32, u32>> ranges;   // first index, last index
    for (u32 i = 0; i < c.glyphs.size(); i++) {
        if (i > 0 && c.glyphs[i] == c.glyphs[i - 1] + 1) ranges.back().second = i;
        else ranges.push_back({i, i});
    }
    put16(b, (u32)ranges.size());
    for (auto& r : ranges) put16(b, c.glyphs[r.first]), put16(b, c.glyphs[r.second]), put16(b, r.first);
    return b;
}

inline Bytes class_def_bytes(const ClassDefDesc& c) {
    Bytes b;
    put16(b, c.format);
    if (c.format != 2) {
        put16(b, c.start), put16(b, (u32)c.classes.size());
        for (u32 v : c.classes) put16(b, v);
        return b;
    }
    std::vector<std::pair<u32, u32>> runs;   // first index, last index
    for (u32 i = 0; i < c.classes.size(); i++) {
        if (i > 0 && c.classes[i] == c.classes[i - 1]) runs.back().second = i;
        else runs.push_back({i, i});
    }
    put16(b, (u32)runs.size());
    for (auto& r : runs) put16(b, c.start + r.first), put16(b, c.start + r.second), put16(b, c.classes[r.first]);
    return b;
}

inline Bytes pair_subtable_bytes(const PairSubtableDesc& d) {
    Bytes b, tail;
    put16(b, d.format);
    if (d.format == 2) {
        u32 header = 16 + 2 * (u32)d.values.size();
        Bytes coverage = coverage_bytes(d.coverage), class1 = class_def_bytes(d.class1);
        put16(b, header), put16(b, d.value_format1), put16(b, d.value_format2);
        put16(b, header + (u32)coverage.size()), put16(b, header + (u32)coverage.size() + (u32)class1.size());
        put16(b, d.class1_count), put16(b, d.class2_count);
        for (s32 v : d.values) put16(b, (u32)v & 0xffff);
        append(b, coverage), append(b, class1), append(b, class_def_bytes(d.class2));
        return b;
    }
    u32 header = 10 + 2 * (u32)d.pair_sets.size();
    Bytes coverage = coverage_bytes(d.coverage);
    put16(b, header), put16(b, d.value_format1), put16(b, d.value_format2), put16(b, (u32)d.pair_sets.size());
    u32 at = header + (u32)coverage.size();
    for (const auto& set : d.pair_sets) {
        put16(b, at);
        put16(tail, (u32)set.size());
        for (auto& pair : set) put16(tail, pair.first), put16(tail, (u32)pair.second & 0xffff);
        at = header + (u32)coverage.size() + (u32)tail.size();
    }
    append(b, coverage), append(b, tail);
    return b;
}

inline Bytes gpos_from(const std::vector<LookupDesc>& lookups) {
    Bytes b, list, bodies;
    put32(b, 0x00010000), put16(b, 0), put16(b, 0), put16(b, 10);
    put16(list, (u32)lookups.size());
    u32 list_header = 2 + 2 * (u32)lookups.size();
    for (const LookupDesc& lookup : lookups) {
        put16(list, list_header + (u32)bodies.size());
        Bytes body, subtables;
        put16(body, lookup.type), put16(body, 0), put16(body, (u32)lookup.subtables.size());
        u32 header = 6 + 2 * (u32)lookup.subtables.size();
        for (const PairSubtableDesc& t : lookup.subtables) {
            put16(body, header + (u32)subtables.size());
            append(subtables, pair_subtable_bytes(t));
        }
        append(body, subtables);
        append(bodies, body);
    }
    append(b, list), append(b, bodies);
    return b;
}

// Where the parts of gpos_table(1) are.
enum : size_t {
    GPOS_LIST = 10,
    GPOS_LOOKUP = 14,
    GPOS_SUBTABLE = 22,
    GPOS_COVERAGE = 34,
    GPOS_PAIR_SET = 40,
};

inline Bytes kern_table(u32 pairs) {
    Bytes b;
    put16(b, 0), put16(b, 1);
    put16(b, 0), put16(b, 14 + 6 * pairs), put16(b, 1), put16(b, pairs);
    put16(b, 0), put16(b, 0), put16(b, 0);
    for (u32 i = 0; i < pairs; i++) put16(b, 1), put16(b, 1 + i), put16(b, (u32)-40 & 0xffff);
    return b;
}

}  // namespace font_maker
