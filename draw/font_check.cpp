// The font check: a bounds-checked replay of what stb_truetype reads for the codes 32..127,
// glyph 0 and the kerning pairs among them. Each step follows the stb_truetype routine named in
// its comment, reading the same bytes in the same order, so that a font that passes can be read
// by stb_truetype without a read past the data, an assertion, an overflow or a runaway cost.
// What it reads is kept as the answers the program draws with: glyph indices, advances, boxes,
// outlines and kerning; stb_truetype itself is left stbtt_InitFont and its rasterizer.
// Written against stb_truetype v1.26, the header of Debian's libstb-dev
// 0.0~git20220908.8b5f1f3+ds-1 (SHA-256 in cmake/stb_pin.cmake, which the build checks).
#include "draw/font_check.h"

#include <math.h>
#include <string.h>

namespace {

//~ Reading inside the data

// A range of the data [start, end), end <= the data's length.
struct Span {
    // Both are offsets from the start of the data, not from a table, so an offset read inside a
    // table needs that table's start added before it is used.
    u64 start, end;
};

// The state of one font's check, passed through its routines. error is also the stop signal: after
// a failure the readers go on and return values, so what is derived from them counts only while
// error is null.
struct Check {
    const u8* data;
    u64 length;
    const char* error;   // the first reason found, or null
    s32 units;           // hhea ascender - descender: the line box in font units
    s32 glyph_count;     // what stb_truetype takes for numGlyphs
    // Counted over the whole font, not per pair: gpos16 adds one for each read and nothing resets
    // it.
    u64 kerning_steps;
};

// Keeps the first reason, since later failures can be consequences of the 0 a failed read gave.
// Returning false lets a check end in return fail(...); functions that give a number use the comma
// form to return 0 instead.
bool fail(Check* c, const char* why) {
    if (!c->error) c->error = why;
    return false;
}

// The order of the tests matters: at <= end is known before end - at is taken, so the unsigned
// subtraction cannot wrap, and at + size is not formed at all. A size of 0 at the very end counts
// as inside.
bool inside(Span s, u64 at, u64 size) {
    return at >= s.start && at <= s.end && size <= s.end - at;
}

// Each reader gives 0 and records why when the bytes are not inside s; callers test c->error.
u32 read8(Check* c, Span s, u64 at, const char* why) {
    if (!inside(s, at, 1)) return fail(c, why), 0;
    return c->data[at];
}

// The high byte comes first: 01 F4 reads as 500. Both bytes have to lie in s; a value cut in half
// by the end of the span is refused, not read in part.
u32 read16(Check* c, Span s, u64 at, const char* why) {
    if (!inside(s, at, 2)) return fail(c, why), 0;
    return ((u32)c->data[at] << 8) | c->data[at + 1];
}

u32 read32(Check* c, Span s, u64 at, const char* why) {
    if (!inside(s, at, 4)) return fail(c, why), 0;
    const u8* p = c->data + at;
    return ((u32)p[0] << 24) | ((u32)p[1] << 16) | ((u32)p[2] << 8) | (u32)p[3];
}

// Reinterprets the 16 bits as signed: FF 38 is 65336 and becomes -200.
s32 read_s16(Check* c, Span s, u64 at, const char* why) {
    return (s16)(u16)read16(c, s, at, why);
}

//~ Table directory (stbtt__find_table: the first record with the tag; offset 0 means none)

struct Table {
    // False also for a record whose offset is 0; span is then empty.
    bool present;
    Span span;
};

// Relies on check_directory having passed: the table count and the records are taken from the data
// without a test here, and the span returned is already known to end inside the data.
Table find_table(Check* c, u64 directory, const char* tag) {
    u64 count = ((u64)c->data[directory + 4] << 8) | c->data[directory + 5];
    for (u64 i = 0; i < count; i++) {
        const u8* record = c->data + directory + 12 + 16 * i;
        if (memcmp(record, tag, 4) != 0) continue;
        Span whole = {0, c->length};
        u64 offset = read32(c, whole, directory + 12 + 16 * i + 8, "");
        u64 length = read32(c, whole, directory + 12 + 16 * i + 12, "");
        // The search ends at the first record with the tag even when its offset is 0; a later
        // record with the same tag is not tried.
        if (offset == 0) return Table{false, {0, 0}};
        return Table{true, {offset, offset + length}};
    }
    return Table{false, {0, 0}};
}

bool check_directory(Check* c, u64 offset) {
    if (offset > c->length || c->length - offset < 12) return fail(c, "table directory past the end of the data");
    u64 count = ((u64)c->data[offset + 4] << 8) | c->data[offset + 5];
    // Divides the room that is left instead of multiplying the count: with 100 bytes after the
    // 12-byte header 6 records of 16 fit, and a count of 7 is refused.
    if ((c->length - offset - 12) / 16 < count) return fail(c, "table directory past the end of the data");
    for (u64 i = 0; i < count; i++) {
        const u8* record = c->data + offset + 12 + 16 * i;
        u64 table_offset = ((u64)record[8] << 24) | ((u64)record[9] << 16) | ((u64)record[10] << 8) | record[11];
        u64 table_length = ((u64)record[12] << 24) | ((u64)record[13] << 16) | ((u64)record[14] << 8) | record[15];
        // Tested for each record, including those of tables that are not used here, so find_table
        // can add offset and length without looking at the data's end again.
        if (table_offset > c->length || table_length > c->length - table_offset) {
            return fail(c, "a table runs past the end of the data");
        }
    }
    return true;
}

//~ Metrics: head, hhea, maxp, hmtx (stbtt_InitFont, stbtt_GetGlyphHMetrics)

bool check_metrics(Check* c, Table head, Table hhea, Table hmtx, Table maxp) {
    // The two bytes at 50 are the loca format, which check_font reads once this has passed.
    if (!inside(head.span, head.span.start + 50, 2)) return fail(c, "head table too short");
    if (!inside(hhea.span, hhea.span.start, 36)) return fail(c, "hhea table too short");
    s32 ascender = read_s16(c, hhea.span, hhea.span.start + 4, "");
    s32 descender = read_s16(c, hhea.span, hhea.span.start + 6, "");
    c->units = ascender - descender;
    // units later divides the pixel height to give the glyph scale and sets the size limit in
    // check_box, so it has to be positive. Ascender 800 and descender -200 give 1000.
    if (c->units <= 0) return fail(c, "hhea ascender not above its descender");
    if (maxp.present) {
        c->glyph_count = (s32)read16(c, maxp.span, maxp.span.start + 4, "maxp table too short");
        if (c->error) return false;
    } else {
        // Without maxp the largest count is assumed, and hmtx then has to be long enough for 65535
        // glyphs.
        c->glyph_count = 0xffff;
    }
    if (c->glyph_count < 1) return fail(c, "the font has no glyphs");
    u64 long_metrics = read16(c, hhea.span, hhea.span.start + 34, "");
    if (long_metrics == 0) return fail(c, "hhea holds no horizontal metrics");
    u64 glyphs = (u64)c->glyph_count;
    // Glyphs with a long entry take four bytes, the rest two: 10 glyphs with 3 long entries need
    // 12 + 14 = 26 bytes.
    u64 needed = 4 * long_metrics + (glyphs > long_metrics ? 2 * (glyphs - long_metrics) : 0);
    if (hmtx.span.end - hmtx.span.start < needed) return fail(c, "hmtx shorter than the glyphs need");
    return true;
}

//~ Character map (stbtt_InitFont's choice of subtable, stbtt_FindGlyphIndex)

struct CharMap {
    u32 format;
    Span span;   // from the chosen subtable to the end of the cmap table
};

// Accepts records of platform 0, and of platform 3 with encoding 1 or 10. The span it hands on
// starts at the chosen subtable, and map_code measures all its positions from there.
bool choose_char_map(Check* c, Table cmap, CharMap* out) {
    const char* short_cmap = "cmap encoding records past the end of the table";
    u32 count = read16(c, cmap.span, cmap.span.start + 2, short_cmap);
    if (c->error) return false;
    bool found = false;
    u64 chosen = 0;
    // Like stb_truetype, the last record that matches wins.
    for (u32 i = 0; i < count; i++) {
        u64 record = cmap.span.start + 4 + 8 * (u64)i;
        u32 platform = read16(c, cmap.span, record, short_cmap);
        if (platform == 3) {
            u32 encoding = read16(c, cmap.span, record + 2, short_cmap);
            if (encoding == 1 || encoding == 10) {
                chosen = read32(c, cmap.span, record + 4, short_cmap);
                found = true;
            }
        } else if (platform == 0) {
            chosen = read32(c, cmap.span, record + 4, short_cmap);
            found = true;
        }
        if (c->error) return false;
    }
    if (!found) return fail(c, "no Unicode character map");
    u64 at = cmap.span.start + chosen;
    if (chosen >= cmap.span.end - cmap.span.start) return fail(c, "cmap subtable past the end of the table");
    out->span = Span{at, cmap.span.end};
    out->format = read16(c, out->span, at, "cmap subtable past the end of the table");
    if (c->error) return false;
    // Another format refuses the whole font, even when an earlier record pointed to a subtable in
    // one of these five.
    switch (out->format) {
    case 0: case 4: case 6: case 12: case 13: return true;
    default: return fail(c, "character map format not read by the font parser");
    }
}

const char* const cmap_short = "cmap subtable runs past its table";

// The glyph index stb_truetype gives code (32..127), read as it reads it.
s32 map_code(Check* c, const CharMap* map, u32 code) {
    Span s = map->span;
    u64 m = s.start;
    switch (map->format) {
    case 0: {
        s32 bytes = (s32)read16(c, s, m + 2, cmap_short);
        // The length includes a 6-byte header, so 262 covers the codes 0 to 255, and a code past
        // the end is glyph 0. The comparison is signed so that a length below 6 does not turn into
        // a huge count.
        if ((s32)code < bytes - 6) return (s32)read8(c, s, m + 6 + code, cmap_short);
        return 0;
    }
    case 6: {
        u32 first = read16(c, s, m + 6, cmap_short);
        u32 count = read16(c, s, m + 8, cmap_short);
        // Tests the whole glyph array and not just the entry wanted, so a count that overstates
        // the array refuses the font whatever code is asked for.
        if (!inside(s, m + 10, 2 * (u64)count)) return fail(c, cmap_short), 0;
        if (code >= first && code < first + count) return (s32)read16(c, s, m + 10 + (code - first) * 2, cmap_short);
        return 0;
    }
    case 4: {
        // segments, search_range and range_shift are stored as twice the number of entries.
        // Halving them gives entries, and the positions below double them again for the two bytes
        // of each.
        u64 segments = read16(c, s, m + 6, cmap_short) >> 1;
        u32 search_range = read16(c, s, m + 8, cmap_short) >> 1;
        u32 entry_selector = read16(c, s, m + 10, cmap_short);
        u32 range_shift = read16(c, s, m + 12, cmap_short) >> 1;
        if (c->error) return 0;
        // Four arrays with two bytes per segment (end codes, start codes, deltas, range offsets)
        // and two bytes of padding after the first. With 3 segments that is 26 bytes.
        if (!inside(s, m + 14, 8 * segments + 2)) return fail(c, cmap_short), 0;
        // A real table's binary search takes at most 16 halvings.
        if (entry_selector > 16) return fail(c, "cmap format 4 search header out of range"), 0;
        u64 end_count = m + 14;
        u64 search = end_count;
        if (code >= read16(c, s, search + range_shift * 2, cmap_short)) search += range_shift * 2;
        // search is held one entry low during the halvings, so each step compares the entry
        // search_range places further on; the + 2 after the loop undoes this.
        search -= 2;
        while (entry_selector) {
            search_range >>= 1;
            u32 end = read16(c, s, search + search_range * 2, cmap_short);
            if (code > end) search += search_range * 2;
            --entry_selector;
        }
        search += 2;
        if (c->error) return 0;
        // Turns the byte distance back into a segment number. The header's values steer the search
        // and can lead past the last segment, so the reads below still go through read16's test.
        u64 item = (u16)((search - end_count) >> 1);
        u32 start = read16(c, s, m + 14 + segments * 2 + 2 + 2 * item, cmap_short);
        u32 last = read16(c, s, end_count + 2 * item, cmap_short);
        if (c->error || code < start || code > last) return 0;
        u64 range_at = m + 14 + segments * 6 + 2 + 2 * item;
        u32 offset = read16(c, s, range_at, cmap_short);
        // A range offset of 0 means the glyph is the code plus the segment's delta, modulo 65536:
        // code 65 with delta -29 is glyph 36.
        if (offset == 0) {
            return (u16)(code + (u32)read_s16(c, s, m + 14 + segments * 4 + 2 + 2 * item, cmap_short));
        }
        // The range offset counts bytes from its own place in the array, which is why range_at is
        // added. Code 67 in a segment that starts at 65 reads the word 4 bytes beyond that target.
        return (s32)read16(c, s, offset + (code - start) * 2 + range_at, cmap_short);
    }
    default: {   // 12 and 13
        u64 groups = read32(c, s, m + 12, cmap_short);
        if (c->error) return 0;
        // A group is 12 bytes: first code, last code, first glyph. Since check_font limits the
        // data to less than 1 GiB, a count that passes here also survives the cast to s32.
        if (!inside(s, m + 16, 12 * groups)) return fail(c, cmap_short), 0;
        s64 low = 0, high = (s32)groups;
        while (low < high) {
            s64 mid = low + ((high - low) >> 1);
            u32 start_char = read32(c, s, m + 16 + (u64)mid * 12, cmap_short);
            u32 end_char = read32(c, s, m + 16 + (u64)mid * 12 + 4, cmap_short);
            if (code < start_char) {
                high = mid;
            } else if (code > end_char) {
                low = mid + 1;
            } else {
                u32 start_glyph = read32(c, s, m + 16 + (u64)mid * 12 + 8, cmap_short);
                // Format 12 counts the glyphs up with the code, format 13 gives the whole group
                // one glyph. In a group from 65 to 90 with start glyph 36, code 67 is glyph 38 in
                // the first and 36 in the second.
                return map->format == 12 ? (s32)(start_glyph + code - start_char) : (s32)start_glyph;
            }
        }
        return 0;
    }
    }
}

//~ TrueType outlines (stbtt__GetGlyfOffset, stbtt__GetGlyphShapeTT, stbtt_GetGlyphBox)

// stb_truetype's own vertex, so that every truncation happens here as it happens there and the
// outlines can go to its rasterizer as they are.
using Vertex = stbtt_vertex;

// The values stbtt_vertex's type takes for the rasterizer. While simple_outline is at work the
// same field holds a point's raw flag byte instead.
enum : u8 { VERTEX_MOVE = 1, VERTEX_LINE = 2, VERTEX_CURVE = 3, VERTEX_CUBIC = 4 };

struct TrueType {
    Table loca, glyf;
    // 0: two-byte loca entries holding half the offset; 1: four-byte entries holding all of it.
    u32 loca_format;
};

// Collects one glyph with its components in a single array: each part is appended at count, and a
// composite then transforms the part it has just added. components counts over all nesting levels,
// so it bounds the total work and not just one level's.
struct Outline {
    Vertex* vertices;   // FONT_CHECK_VERTICES of them
    s32 count;
    s32 components;
    s32 chain[FONT_CHECK_COMPOSITE_DEPTH + 1];   // the glyphs being composed, outermost first
};

// The glyph's bytes inside 'glyf'; false with an empty span when it has no outline.
bool glyph_span(Check* c, const TrueType* tt, s32 glyph, Span* out) {
    *out = Span{0, 0};
    // A component can name a glyph number the font does not have; that counts as a glyph without
    // an outline, not as an error.
    if (glyph >= c->glyph_count) return false;
    const char* why = "loca shorter than the glyphs need";
    u64 a, b;
    if (tt->loca_format == 0) {
        // A glyph's bytes end where the next entry begins. In the short format glyph 5 reads the
        // words at 10 and 12, and the values 100 and 130 mean bytes 200 to 260.
        a = 2 * (u64)read16(c, tt->loca.span, tt->loca.span.start + 2 * (u64)glyph, why);
        b = 2 * (u64)read16(c, tt->loca.span, tt->loca.span.start + 2 * (u64)glyph + 2, why);
    } else {
        a = read32(c, tt->loca.span, tt->loca.span.start + 4 * (u64)glyph, why);
        b = read32(c, tt->loca.span, tt->loca.span.start + 4 * (u64)glyph + 4, why);
    }
    // Equal offsets are a glyph without an outline, such as a space. Callers tell this from a
    // failure by looking at error.
    if (c->error || a == b) return false;
    u64 glyf_length = tt->glyf.span.end - tt->glyf.span.start;
    if (a > b) return fail(c, "loca entries out of order");
    if (b > glyf_length) return fail(c, "a glyph runs past the glyf table");
    // The header is the contour count and the four box values, two bytes each; the outline
    // routines start reading right after it.
    if (b - a < 10) return fail(c, "a glyph header is cut short");
    *out = Span{tt->glyf.span.start + a, tt->glyf.span.start + b};
    return true;
}

// Makes two passes over one stretch of out->vertices: the n raw points are read into its tail,
// then converted to moves, lines and curves written from its front. The contour ends rise, so the
// last one gives the number of points. out->count advances only on success.
bool simple_outline(Check* c, Span g, s32 contours, Outline* out) {
    const char* cut = "glyph outline data past the end of the glyph";
    u64 ends = g.start + 10;
    if (!inside(g, ends, 2 * (u64)contours)) return fail(c, cut);
    s32 previous = -1;
    for (s32 j = 0; j < contours; j++) {
        s32 end = (s32)read16(c, g, ends + 2 * (u64)j, cut);
        // NOTE: stb_truetype starts a contour when the point index reaches the previous end + 1;
        // ends that do not rise would make it read contour ends past the list.
        if (end <= previous) return fail(c, "glyph contour ends out of order");
        previous = end;
    }
    u64 instructions = read16(c, g, ends + 2 * (u64)contours, cut);
    // The instructions are skipped unread. With 2 contours and 20 instruction bytes the flags
    // start 10 + 4 + 2 + 20 = 36 bytes into the glyph.
    u64 at = ends + 2 * (u64)contours + 2 + instructions;
    if (c->error) return false;
    if (!inside(g, at, 0)) return fail(c, cut);
    s32 n = previous + 1;
    // Two vertices more per contour than it has points, for the move and the closing segment. The
    // raw points sit behind that extra room, so the vertices written from the front do not
    // overtake the points still to be read.
    s32 m = n + 2 * contours;
    if (m > FONT_CHECK_VERTICES - out->count) return fail(c, "a glyph has too many outline points");
    Vertex* v = out->vertices + out->count;
    s32 off = m - n;

    u8 flags = 0, repeat = 0;
    for (s32 i = 0; i < n; ++i) {
        // A flag byte with the value 8 set is followed by a count of further points that share it:
        // a count of 3 makes the flag cover 4 points.
        if (repeat == 0) {
            flags = (u8)read8(c, g, at++, cut);
            if (flags & 8) repeat = (u8)read8(c, g, at++, cut);
        } else {
            --repeat;
        }
        v[off + i].type = flags;
    }
    // The x coordinates, then the y ones: a byte when the short bit is set (the same bit
    // giving its sign), else a word unless the same bit says it repeats the last value.
    for (int axis = 0; axis < 2; axis++) {
        u8 short_bit = axis ? 4 : 2, same_bit = axis ? 32 : 16;
        s32 value = 0;
        for (s32 i = 0; i < n; ++i) {
            u8 f = v[off + i].type;
            if (f & short_bit) {
                // The short form stores a size without a sign: byte 20 adds 20 when the same bit
                // is set and subtracts 20 when it is not.
                s16 delta = (s16)read8(c, g, at++, cut);
                value += (f & same_bit) ? delta : -delta;
            } else if (!(f & same_bit)) {
                value = value + read_s16(c, g, at, cut);
                at += 2;
            }
            (axis ? v[off + i].y : v[off + i].x) = (s16)value;
        }
    }
    if (c->error) return false;

    // The conversion to moves, lines and curves, in place as stb_truetype does it.
    auto set = [&](s32 k, u8 type, s32 vx, s32 vy, s32 vcx, s32 vcy) {
        v[k].type = type;
        v[k].x = (s16)vx;
        v[k].y = (s16)vy;
        v[k].cx = (s16)vcx;
        v[k].cy = (s16)vcy;
        v[k].cx1 = 0;
        v[k].cy1 = 0;
    };
    // next_move is the point that starts the next contour, and j the contour whose end is read
    // next. sx, sy is the start of the shape; cx, cy is a control point waiting for its end point
    // while was_off is set; scx, scy is a control point the contour began with.
    s32 count = 0, next_move = 0, j = 0, was_off = 0, start_off = 0;
    s32 sx = 0, sy = 0, cx = 0, cy = 0, scx = 0, scy = 0;
    // Draws back to the start point. When the contour began off the curve, that first control
    // point shapes the last curve, and a control point still waiting first gets a curve to the
    // midpoint between the two.
    auto close_shape = [&]() {
        if (start_off) {
            if (was_off) set(count++, VERTEX_CURVE, (cx + scx) >> 1, (cy + scy) >> 1, cx, cy);
            set(count++, VERTEX_CURVE, sx, sy, scx, scy);
        } else {
            if (was_off) set(count++, VERTEX_CURVE, sx, sy, cx, cy);
            else set(count++, VERTEX_LINE, sx, sy, 0, 0);
        }
    };
    for (s32 i = 0; i < n; ++i) {
        u8 f = v[off + i].type;
        s32 px = v[off + i].x, py = v[off + i].y;
        if (next_move == i) {
            if (i != 0) close_shape();
            start_off = !(f & 1);
            if (start_off) {
                // NOTE: stb_truetype looks at the point after an off-curve start; after the
                // last point that is past its block.
                if (i + 1 >= n) return fail(c, "glyph ends with a lone off-curve point");
                scx = px;
                scy = py;
                // A contour that begins off the curve needs a start point: the midpoint to a
                // second off-curve point (10 and 21 give 15), or else the following on-curve
                // point, which the ++i then uses up.
                if (!(v[off + i + 1].type & 1)) {
                    sx = (px + (s32)v[off + i + 1].x) >> 1;
                    sy = (py + (s32)v[off + i + 1].y) >> 1;
                } else {
                    sx = v[off + i + 1].x;
                    sy = v[off + i + 1].y;
                    ++i;
                }
            } else {
                sx = px;
                sy = py;
            }
            set(count++, VERTEX_MOVE, sx, sy, 0, 0);
            was_off = 0;
            // Contour ends are inclusive: after an end of 7 the next contour starts at point 8.
            next_move = 1 + (s32)read16(c, g, ends + 2 * (u64)j, cut);
            if (c->error) return false;
            ++j;
        } else if (!(f & 1)) {
            // Two control points in a row imply an on-curve point halfway between them. The curve
            // so far ends there, and the new control point waits in its turn.
            if (was_off) set(count++, VERTEX_CURVE, (cx + px) >> 1, (cy + py) >> 1, cx, cy);
            cx = px;
            cy = py;
            was_off = 1;
        } else {
            if (was_off) set(count++, VERTEX_CURVE, px, py, cx, cy);
            else set(count++, VERTEX_LINE, px, py, 0, 0);
            was_off = 0;
        }
        if (count > m) return fail(c, "a glyph has too many outline points");
    }
    close_shape();
    if (count > m) return fail(c, "a glyph has too many outline points");
    out->count += count;
    return true;
}

// Declared ahead because tt_outline and composite_outline call each other, one level deeper for
// each nested component.
bool tt_outline(Check* c, const TrueType* tt, s32 glyph, s32 depth, Outline* out);

// One transformed coordinate as stb_truetype computes it; it must fit its 16-bit field.
bool transform(Check* c, float scale, float a, float b, float shift, s16 x, s16 y, s16* result) {
    float value = scale * (a * x + b * y + shift);
    // The limits apply before the cast, which truncates toward zero: 32767.9 still fits as 32767.
    // The test is negated so that a NaN fails it too.
    if (!(value > -32769.0f && value < 32768.0f)) return fail(c, "a composite glyph's scale overflows its coordinates");
    *result = (s16)value;
    return true;
}

// Reads component records until one lacks the flag for another. tt_outline appends each component,
// which may be composite itself, and the transform then runs from first on, so parts placed
// earlier keep their position.
bool composite_outline(Check* c, const TrueType* tt, Span g, s32 depth, Outline* out) {
    const char* cut = "composite glyph data past the end of the glyph";
    u64 at = g.start + 10;
    bool more = true;
    while (more) {
        u32 flags = read16(c, g, at, cut);
        s32 component = (s32)read16(c, g, at + 2, cut);
        at += 4;
        float mtx[6] = {1, 0, 0, 1, 0, 0};
        if (!(flags & 2)) {
            if (c->error) return false;
            return fail(c, "composite glyph placed by point numbers");
        }
        // The offset is two signed words or two signed bytes. at has to advance by the form in
        // use, because the scale values follow directly.
        if (flags & 1) {
            mtx[4] = (float)read_s16(c, g, at, cut);
            mtx[5] = (float)read_s16(c, g, at + 2, cut);
            at += 4;
        } else {
            mtx[4] = (float)(s8)read8(c, g, at, cut);
            mtx[5] = (float)(s8)read8(c, g, at + 1, cut);
            at += 2;
        }
        // The scale is one value, two, or a full 2 x 2 matrix, in units of 1/16384, so 8192 is
        // 0.5. With none of these flags the identity set above stays.
        if (flags & (1 << 3)) {
            mtx[0] = mtx[3] = (float)read_s16(c, g, at, cut) / 16384.0f;
            mtx[1] = mtx[2] = 0;
            at += 2;
        } else if (flags & (1 << 6)) {
            mtx[0] = (float)read_s16(c, g, at, cut) / 16384.0f;
            mtx[1] = mtx[2] = 0;
            mtx[3] = (float)read_s16(c, g, at + 2, cut) / 16384.0f;
            at += 4;
        } else if (flags & (1 << 7)) {
            for (int k = 0; k < 4; k++) mtx[k] = (float)read_s16(c, g, at + 2 * (u64)k, cut) / 16384.0f;
            at += 8;
        }
        if (c->error) return false;
        // transform multiplies by these lengths after adding the shift, as stb_truetype does. At a
        // scale of 0.5, x 100 with shift 40 becomes 0.5 * (50 + 40) = 45.
        float m = (float)sqrt(mtx[0] * mtx[0] + mtx[1] * mtx[1]);
        float n = (float)sqrt(mtx[2] * mtx[2] + mtx[3] * mtx[3]);

        // Three limits work together: the component count bounds glyphs that are reused over and
        // over, the depth bounds the recursion and keeps chain within its array, and the search of
        // chain finds a glyph that leads back to itself.
        if (++out->components > FONT_CHECK_COMPONENTS) return fail(c, "a composite glyph has too many components");
        if (depth + 1 > FONT_CHECK_COMPOSITE_DEPTH) return fail(c, "composite glyphs nested too deep");
        for (s32 k = 0; k <= depth; k++) {
            if (out->chain[k] == component) return fail(c, "a composite glyph contains itself");
        }
        s32 first = out->count;
        if (!tt_outline(c, tt, component, depth + 1, out)) return false;
        for (s32 k = first; k < out->count; k++) {
            Vertex* v = &out->vertices[k];
            // Copied first because the new y depends on the old x, which the first call
            // overwrites.
            s16 x = v->x, y = v->y;
            if (!transform(c, m, mtx[0], mtx[2], mtx[4], x, y, &v->x)) return false;
            if (!transform(c, n, mtx[1], mtx[3], mtx[5], x, y, &v->y)) return false;
            x = v->cx;
            y = v->cy;
            if (!transform(c, m, mtx[0], mtx[2], mtx[4], x, y, &v->cx)) return false;
            if (!transform(c, n, mtx[1], mtx[3], mtx[5], x, y, &v->cy)) return false;
        }
        more = (flags & (1 << 5)) != 0;
    }
    return true;
}

// Appends one glyph to out, as simple or composite by the sign of its contour count. No bytes, or
// a count of 0, is success with nothing added. The glyph enters chain before its components are
// read, so they can be compared with it.
bool tt_outline(Check* c, const TrueType* tt, s32 glyph, s32 depth, Outline* out) {
    out->chain[depth] = glyph;
    Span g;
    if (!glyph_span(c, tt, glyph, &g)) return !c->error;
    s32 contours = read_s16(c, g, g.start, "");
    if (contours > 0) return simple_outline(c, g, contours, out);
    if (contours < 0) return composite_outline(c, tt, g, depth, out);
    return true;
}

// The box stb_truetype makes the bitmap from, and the points it rasterises, within limits.
bool check_box(Check* c, s32 x0, s32 y0, s32 x1, s32 y1, const Vertex* v, s32 count) {
    // The limit follows the font's own scale: with units at 1000, a box may be 1000 *
    // FONT_CHECK_BOX_LINES units wide or tall.
    s64 limit = (s64)FONT_CHECK_BOX_LINES * c->units;
    if (x1 < x0 || y1 < y0) return fail(c, "a glyph box is upside down");
    if ((s64)x1 - x0 > limit || (s64)y1 - y0 > limit) return fail(c, "a glyph box is too large");
    // NOTE: stb_truetype makes the bitmap from the box but rasterises the points; its
    // rasterizer asserts on an edge above a bitmap whose top is row 0, so every point the
    // rasterizer sees must lie inside the box (as in every real font tried).
    auto outside = [&](s64 x, s64 y) { return x < x0 || x > x1 || y < y0 || y > y1; };
    // Control points are tested as well as end points. A curve lies within the hull of both, so
    // once they are inside the box the flattened curve is too.
    for (s32 i = 0; i < count; i++) {
        bool bad = outside(v[i].x, v[i].y);
        if (v[i].type == VERTEX_CURVE || v[i].type == VERTEX_CUBIC) bad = bad || outside(v[i].cx, v[i].cy);
        if (v[i].type == VERTEX_CUBIC) bad = bad || outside(v[i].cx1, v[i].cy1);
        if (bad) return fail(c, "a glyph outline runs outside its box");
    }
    return true;
}

// The glyph's outline into scratch (*count vertices) and its box (stbtt_GetGlyphBox).
bool check_tt_glyph(Check* c, const TrueType* tt, s32 glyph, Vertex* scratch, s32* count, FontGlyphAnswer* answer) {
    Outline out = {};
    out.vertices = scratch;
    *count = 0;
    if (!tt_outline(c, tt, glyph, 0, &out)) return false;
    *count = out.count;
    Span g;
    // A glyph without an outline leaves here as a success, with no vertices and has_box still
    // false.
    if (!glyph_span(c, tt, glyph, &g)) return !c->error;
    s32 x0 = read_s16(c, g, g.start + 2, ""), y0 = read_s16(c, g, g.start + 4, "");
    s32 x1 = read_s16(c, g, g.start + 6, ""), y1 = read_s16(c, g, g.start + 8, "");
    answer->has_box = true;
    answer->box[0] = x0, answer->box[1] = y0, answer->box[2] = x1, answer->box[3] = y1;
    return check_box(c, x0, y0, x1, y1, out.vertices, out.count);
}

//~ CFF outlines (stbtt_InitFont's CFF part, stbtt__run_charstring)

// stb_truetype's stbtt__buf over a checked span: reads past its end give 0, as there.
struct Buf {
    // start is an offset into the data; size and cursor count from start, and buf_get8 moves
    // cursor no further than size.
    u64 start, size, cursor;
};

Buf buf_of(Span s) { return Buf{s.start, s.end - s.start, 0}; }

u32 buf_get8(const Check* c, Buf* b) {
    if (b->cursor >= b->size) return 0;
    return c->data[b->start + b->cursor++];
}

// Bytes past the end come in as 0 at the low side: two bytes asked for with a single 12 left give
// 0x1200.
u32 buf_get(const Check* c, Buf* b, int n) {
    u32 v = 0;
    for (int i = 0; i < n; i++) v = (v << 8) | buf_get8(c, b);
    return v;
}

// A checked CFF INDEX: count objects, object i at [data + offset[i], data + offset[i + 1]).
struct Index {
    u32 count;
    u32 offset_size;
    u64 offsets;   // where the offset array starts
    u64 data;      // the byte before the first object (offsets are 1-based)
    u64 end;
};

const char* const index_bad = "CFF INDEX damaged or past the end of the table";

// Reads without a range test, so the offset array must already have been tested, as read_index
// does before its first call. i may be equal to count: that entry is the end of the last object.
u32 index_offset(const Check* c, const Index* index, u32 i) {
    const u8* p = c->data + index->offsets + (u64)i * index->offset_size;
    u32 v = 0;
    for (u32 k = 0; k < index->offset_size; k++) v = (v << 8) | p[k];
    return v;
}

// Reads the INDEX at 'at' (stbtt__cff_get_index), every offset inside it and the table.
bool read_index(Check* c, Span cff, u64 at, Index* out) {
    *out = Index{};
    out->count = read16(c, cff, at, index_bad);
    if (c->error) return false;
    // An empty INDEX is its two count bytes alone, with no offset size and no offsets after them.
    if (out->count == 0) {
        out->end = at + 2;
        return true;
    }
    out->offset_size = read8(c, cff, at + 2, index_bad);
    if (c->error) return false;
    if (out->offset_size < 1 || out->offset_size > 4) return fail(c, index_bad);
    out->offsets = at + 3;
    if (!inside(cff, out->offsets, ((u64)out->count + 1) * out->offset_size)) return fail(c, index_bad);
    // With the INDEX at 100, two objects and one-byte offsets, the offsets are at 103 to 105 and
    // data is 105. Offsets 1, 4 and 6 then put the objects at 106 to 108 and 109 to 110, and end
    // is 111.
    out->data = out->offsets + ((u64)out->count + 1) * out->offset_size - 1;
    u32 previous = 1;
    if (index_offset(c, out, 0) != 1) return fail(c, index_bad);
    for (u32 i = 1; i <= out->count; i++) {
        u32 offset = index_offset(c, out, i);
        // Offsets may repeat, for an empty object, but not fall. The last is therefore the
        // largest, and the one range test after the loop covers all the objects.
        if (offset < previous) return fail(c, index_bad);
        previous = offset;
    }
    out->end = out->data + previous;
    if (!inside(cff, out->data + 1, previous - 1)) return fail(c, index_bad);
    return true;
}

// Needs i < count: an empty INDEX has no offset array to read from.
Span index_object(const Check* c, const Index* index, u32 i) {
    return Span{index->data + index_offset(c, index, i), index->data + index_offset(c, index, i + 1)};
}

// stbtt__cff_int on a dictionary operand.
u32 cff_int(const Check* c, Buf* b) {
    // One byte holds -107 to 107, with 139 as 0. Two bytes go on to 1131 either way: 247 then 0 is
    // 108, 251 then 0 is -108. Negative values come back as their u32 pattern, and the two bytes
    // after 28 are not sign-extended here.
    u32 b0 = buf_get8(c, b);
    if (b0 >= 32 && b0 <= 246) return b0 - 139;
    if (b0 >= 247 && b0 <= 250) return (b0 - 247) * 256 + buf_get8(c, b) + 108;
    if (b0 >= 251 && b0 <= 254) return (u32)(-(s32)(b0 - 251) * 256 - (s32)buf_get8(c, b) - 108);
    if (b0 == 28) return buf_get(c, b, 2);
    if (b0 == 29) return buf_get(c, b, 4);
    return 0;
}

// Walks a whole dictionary as stbtt__dict_get does; operands stb_truetype cannot skip are
// refused (its reader stops on them with an assertion).
bool check_dict(Check* c, Span dict) {
    // Operands, whose first byte is 28 or more, stand before their operator. Each pass skips a run
    // of operands and then takes one operator, which has a second byte when the first is 12.
    Buf b = buf_of(dict);
    while (b.cursor < b.size) {
        while (b.cursor < b.size && c->data[b.start + b.cursor] >= 28) {
            u32 b0 = c->data[b.start + b.cursor];
            // A real number carries no length: it ends with the first byte that has an F in either
            // half, so it is walked byte by byte.
            if (b0 == 30) {
                b.cursor++;
                while (b.cursor < b.size) {
                    u32 v = buf_get8(c, &b);
                    if ((v & 0xF) == 0xF || (v >> 4) == 0xF) break;
                }
            } else if (b0 == 31 || b0 == 255) {
                return fail(c, "CFF dictionary operand not understood");
            } else {
                cff_int(c, &b);
            }
        }
        u32 op = buf_get8(c, &b);
        if (op == 12) buf_get8(c, &b);
    }
    return true;
}

// stbtt__dict_get_ints for a dictionary check_dict passed; false (refused) when the value is
// not an integer.
bool dict_ints(Check* c, Span dict, u32 key, int count, u32* out) {
    // Notes where each run of operands starts and rereads that run once its operator turns out to
    // be key. A key that does not occur leaves out untouched, so the caller's initial values are
    // the defaults.
    Buf b = buf_of(dict);
    while (b.cursor < b.size) {
        u64 start = b.cursor;
        bool real = false;
        while (b.cursor < b.size && c->data[b.start + b.cursor] >= 28) {
            if (c->data[b.start + b.cursor] == 30) {
                real = true;
                b.cursor++;
                while (b.cursor < b.size) {
                    u32 v = buf_get8(c, &b);
                    if ((v & 0xF) == 0xF || (v >> 4) == 0xF) break;
                }
            } else {
                cff_int(c, &b);
            }
        }
        u64 end = b.cursor;
        u32 op = buf_get8(c, &b);
        // A two-byte operator is keyed as 0x100 plus its second byte, which keeps it apart from
        // the one-byte operators.
        if (op == 12) op = buf_get8(c, &b) | 0x100;
        if (op != key) continue;
        if (real) return fail(c, "CFF dictionary value not an integer");
        Buf operands = Buf{b.start + start, end - start, 0};
        // With fewer operands than count the rest of out keeps its values; surplus operands are
        // ignored.
        for (int i = 0; i < count && operands.cursor < operands.size; i++) out[i] = cff_int(c, &operands);
        return true;
    }
    return true;
}

// What running charstrings needs from the table, filled once by check_cff_header. In a cid font
// the local subroutines depend on the glyph, so run_charstring works on its own copy of subrs and
// lets cid_subrs replace it.
struct Cff {
    Span table;
    Index gsubrs, subrs, charstrings, font_dicts;
    bool has_subrs;     // subrs holds an INDEX
    bool cid;
    Span fd_select;     // from the FDSelect to the end of the table
};

// stbtt__get_subrs: the local subroutines named by a font dictionary's private dictionary.
bool get_subrs(Check* c, Span cff, Span font_dict, Index* out, bool* present) {
    *present = false;
    if (!check_dict(c, font_dict)) return false;
    // Operator 18 gives the private dictionary's size first, then its offset from the start of the
    // table. With either at 0 the font has no local subroutines, which is not an error.
    u32 private_loc[2] = {0, 0};
    if (!dict_ints(c, font_dict, 18, 2, private_loc)) return false;
    if (!private_loc[1] || !private_loc[0]) return true;
    // stb_truetype drops a private dictionary whose place reads as negative.
    if ((s32)private_loc[0] < 0 || (s32)private_loc[1] < 0) return true;
    u64 length = cff.end - cff.start;
    if ((u64)private_loc[1] + private_loc[0] > length) return fail(c, "CFF private dictionary past the end of the table");
    Span private_dict = {cff.start + private_loc[1], cff.start + private_loc[1] + private_loc[0]};
    if (!check_dict(c, private_dict)) return false;
    u32 subrs_offset = 0;
    if (!dict_ints(c, private_dict, 19, 1, &subrs_offset)) return false;
    if (!subrs_offset) return true;
    // This offset counts from the private dictionary and not from the table: a dictionary at 2000
    // and an offset of 50 put the INDEX at 2050.
    u64 at = (u64)(u32)(private_loc[1] + subrs_offset);
    if ((s32)(private_loc[1] + subrs_offset) < 0 || at > length) return fail(c, "CFF subroutines past the end of the table");
    if (!read_index(c, cff, cff.start + at, out)) return false;
    *present = true;
    return true;
}

// Walks the INDEXes that follow the header in their fixed order. Each one's place is known from
// the end of the one before, so names and strings have to be read although nothing else of them is
// used.
bool check_cff_header(Check* c, Table table, Cff* cff) {
    *cff = Cff{};
    cff->table = table.span;
    Span s = table.span;
    u64 header_size = read8(c, s, s.start + 2, "CFF header cut short");
    if (c->error) return false;
    if (header_size > s.end - s.start) return fail(c, "CFF header cut short");
    Index names, top_dicts, strings;
    if (!read_index(c, s, s.start + header_size, &names)) return false;
    if (!read_index(c, s, names.end, &top_dicts)) return false;
    if (top_dicts.count == 0) return fail(c, "CFF has no top dictionary");
    if (!read_index(c, s, top_dicts.end, &strings)) return false;
    if (!read_index(c, s, strings.end, &cff->gsubrs)) return false;

    Span top = index_object(c, &top_dicts, 0);
    if (!check_dict(c, top)) return false;
    // These values stand when the top dictionary leaves the operator out: charstrings of type 2,
    // and no offset for the other three.
    u32 charstrings = 0, type = 2, fd_array = 0, fd_select = 0;
    if (!dict_ints(c, top, 17, 1, &charstrings)) return false;
    if (!dict_ints(c, top, 0x100 | 6, 1, &type)) return false;
    if (!dict_ints(c, top, 0x100 | 36, 1, &fd_array)) return false;
    if (!dict_ints(c, top, 0x100 | 37, 1, &fd_select)) return false;
    if (!get_subrs(c, s, top, &cff->subrs, &cff->has_subrs)) return false;
    if (type != 2) return fail(c, "CFF charstrings not of type 2");
    if (charstrings == 0) return fail(c, "CFF has no charstrings");
    u64 length = s.end - s.start;
    // An FDArray makes this a cid font: it has several font dictionaries, and the FDSelect names
    // the one that belongs to a glyph.
    if (fd_array) {
        if (!fd_select) return fail(c, "CFF FDArray without an FDSelect");
        if (fd_array > length || fd_select > length) return fail(c, "CFF FDArray or FDSelect past the end of the table");
        if (!read_index(c, s, s.start + fd_array, &cff->font_dicts)) return false;
        cff->cid = true;
        cff->fd_select = Span{s.start + fd_select, s.end};
    }
    if (charstrings > length) return fail(c, "CFF charstrings past the end of the table");
    return read_index(c, s, s.start + charstrings, &cff->charstrings);
}

// stbtt__cid_get_glyph_subrs.
bool cid_subrs(Check* c, const Cff* cff, s32 glyph, Index* out, bool* present) {
    const char* cut = "CFF FDSelect past the end of the table";
    Span s = cff->fd_select;
    // Format 0 has a byte for each glyph. Format 3 has ranges, each ending where the next begins:
    // starts 0 and 40 with a final end of 90, for dictionaries 0 and 1, put glyph 55 in dictionary
    // 1.
    u32 format = read8(c, s, s.start, cut);
    s64 selector = -1;
    if (format == 0) {
        selector = read8(c, s, s.start + 1 + (u64)glyph, cut);
    } else if (format == 3) {
        u32 ranges = read16(c, s, s.start + 1, cut);
        u32 start = read16(c, s, s.start + 3, cut);
        u64 at = s.start + 5;
        for (u32 i = 0; i < ranges && !c->error; i++) {
            u32 v = read8(c, s, at, cut);
            u32 end = read16(c, s, at + 1, cut);
            at += 3;
            if ((u32)glyph >= start && (u32)glyph < end) {
                selector = v;
                break;
            }
            start = end;
        }
    }
    if (c->error) return false;
    if (selector < 0) return fail(c, "CFF FDSelect does not cover a glyph");
    if (selector >= cff->font_dicts.count) return fail(c, "CFF FDSelect names a missing font dictionary");
    return get_subrs(c, cff->table, index_object(c, &cff->font_dicts, (u32)selector), out, present);
}

// stbtt__csctx: the box, the number of vertices, and the vertices themselves.
struct CharstringBox {
    bool started;
    // first_x, first_y is where the current shape began and x, y is the pen. They are floats so
    // that fractions add up from point to point; the whole numbers are taken in emit.
    float first_x, first_y, x, y;
    s32 min_x, max_x, min_y, max_y;
    s32 vertices;
    Vertex* out;   // room for FONT_CHECK_VERTICES
};

// (int) of a coordinate as stb_truetype takes it; it must also fit stbtt_vertex's 16 bits.
bool coordinate(Check* c, float f, s32* out) {
    if (!(f > -32769.0f && f < 32768.0f)) return fail(c, "a CFF outline point is out of range");
    *out = (s32)f;
    return true;
}

// Until started is set, the point is taken for all four limits, so the zeroes the box begins with
// do not stretch it to the origin.
bool track(CharstringBox* box, s32 x, s32 y) {
    if (x > box->max_x || !box->started) box->max_x = x;
    if (y > box->max_y || !box->started) box->max_y = y;
    if (x < box->min_x || !box->started) box->min_x = x;
    if (y < box->min_y || !box->started) box->min_y = y;
    box->started = true;
    return true;
}

// Charstring points become vertices here: they are converted, widen the box and are appended. The
// control points of a cubic widen the box too, so every vertex lies inside it by construction.
bool emit(Check* c, CharstringBox* box, u8 type, float x, float y, float cx, float cy, float cx1, float cy1) {
    s32 ix, iy, a = 0, b = 0, d = 0, e = 0;
    if (!coordinate(c, x, &ix) || !coordinate(c, y, &iy)) return false;
    track(box, ix, iy);
    if (type == VERTEX_CUBIC) {
        if (!coordinate(c, cx, &a) || !coordinate(c, cy, &b)) return false;
        if (!coordinate(c, cx1, &d) || !coordinate(c, cy1, &e)) return false;
        track(box, a, b);
        track(box, d, e);
    }
    if (box->vertices >= FONT_CHECK_VERTICES) return fail(c, "a glyph has too many outline points");
    Vertex* v = &box->out[box->vertices++];
    *v = Vertex{};
    v->type = type;
    v->x = (s16)ix, v->y = (s16)iy, v->cx = (s16)a, v->cy = (s16)b, v->cx1 = (s16)d, v->cy1 = (s16)e;
    return true;
}

// Adds a closing line when the pen is not back at the start. At the very beginning both are at 0,
// so a charstring that opens with a move gets no line before it.
bool close_shape(Check* c, CharstringBox* box) {
    if (box->first_x != box->x || box->first_y != box->y) {
        return emit(c, box, VERTEX_LINE, box->first_x, box->first_y, 0, 0, 0, 0);
    }
    return true;
}

bool move_to(Check* c, CharstringBox* box, float dx, float dy) {
    if (!close_shape(c, box)) return false;
    // The move is relative to the pen's last position: close_shape may have added a line back to
    // the start, but it leaves x and y alone.
    box->first_x = box->x = box->x + dx;
    box->first_y = box->y = box->y + dy;
    return emit(c, box, VERTEX_MOVE, box->x, box->y, 0, 0, 0, 0);
}

bool line_to(Check* c, CharstringBox* box, float dx, float dy) {
    box->x += dx;
    box->y += dy;
    return emit(c, box, VERTEX_LINE, box->x, box->y, 0, 0, 0, 0);
}

bool curve_to(Check* c, CharstringBox* box, float dx1, float dy1, float dx2, float dy2, float dx3, float dy3) {
    // The steps chain: the first control point counts from the pen, the second from the first, and
    // the end point from the second.
    float cx1 = box->x + dx1;
    float cy1 = box->y + dy1;
    float cx2 = cx1 + dx2;
    float cy2 = cy1 + dy2;
    box->x = cx2 + dx3;
    box->y = cy2 + dy3;
    return emit(c, box, VERTEX_CUBIC, box->x, box->y, cx1, cy1, cx2, cy2);
}

// stbtt__get_subr: subroutine n of an INDEX, with the usual bias; false when there is none.
bool get_subr(const Check* c, const Index* index, bool present, s32 n, Buf* out) {
    s32 count = present ? (s32)index->count : 0;
    // Subroutine numbers are stored less a bias that depends on the count. With 200 subroutines
    // the bias is 107, so the operand -107 calls number 0 and 92 calls number 199.
    s32 bias = count >= 33900 ? 32768 : count >= 1240 ? 1131 : 107;
    n += bias;
    if (n < 0 || n >= count) return false;
    *out = buf_of(index_object(c, index, (u32)n));
    return true;
}

// Runs the glyph's charstring as stbtt__run_charstring does. Returns false only when the font
// must be refused; *drawn tells whether stb_truetype's run would succeed.
bool run_charstring(Check* c, const Cff* cff, s32 glyph, CharstringBox* box, bool* drawn) {
    *drawn = false;
    // sp is the number of operands on s. maskbits counts the stem hints, one for each two
    // operands, because a hint mask has one bit per hint and no length of its own.
    int in_header = 1, maskbits = 0, subr_stack_height = 0, sp = 0, i;
    bool has_subrs = false;
    float s[48];
    Buf subr_stack[10];
    Index subrs = cff->subrs;
    bool subrs_present = cff->has_subrs;
    Buf b = buf_of(index_object(c, &cff->charstrings, (u32)glyph));
    s32 steps = 0;
// A failed charstring does not refuse the font: the function returns true with drawn still false,
// and check_cff_glyph then keeps the glyph without an outline.
#define CHARSTRING_FAILS() return true
    while (b.cursor < b.size) {
        // Operands count as steps as well as operators, inside subroutines too, so subroutines
        // that call one another many times over still come to an end.
        if (++steps > FONT_CHECK_CHARSTRING_STEPS) return fail(c, "a CFF charstring runs too long");
        i = 0;
        bool clear_stack = true;
        u32 b0 = buf_get8(c, &b);
        switch (b0) {
        case 0x13:
        case 0x14: {
            // Operands still on the stack at the first mask are stem hints given without an
            // operator. With 11 hints the mask takes (11 + 7) / 8 = 2 bytes; left unskipped, they
            // would be run as operators.
            if (in_header) maskbits += sp / 2;
            in_header = 0;
            u64 skip = (u64)((maskbits + 7) / 8);
            // NOTE: stb_truetype asserts when a hint mask runs past its charstring.
            if (b.cursor + skip > b.size) return fail(c, "a CFF hint mask runs past its charstring");
            b.cursor += skip;
            break;
        }
        case 0x01: case 0x03: case 0x12: case 0x17:
            maskbits += sp / 2;
            break;
        case 0x15:
            in_header = 0;
            // Moves take their operands from the top of the stack, so a glyph width standing in
            // front of them is passed over.
            if (sp < 2) CHARSTRING_FAILS();
            if (!move_to(c, box, s[sp - 2], s[sp - 1])) return false;
            break;
        case 0x04:
            in_header = 0;
            if (sp < 1) CHARSTRING_FAILS();
            if (!move_to(c, box, 0, s[sp - 1])) return false;
            break;
        case 0x16:
            in_header = 0;
            if (sp < 1) CHARSTRING_FAILS();
            if (!move_to(c, box, s[sp - 1], 0)) return false;
            break;
        case 0x05:
            if (sp < 2) CHARSTRING_FAILS();
            for (; i + 1 < sp; i += 2) {
                if (!line_to(c, box, s[i], s[i + 1])) return false;
            }
            break;
        case 0x07:
        case 0x06: {
            if (sp < 1) CHARSTRING_FAILS();
            bool horizontal = b0 == 0x06;
            // The direction changes with each operand: 10, 20, 30 under 0x06 draws 10 along x, 20
            // along y and 30 along x.
            for (; i < sp; i++, horizontal = !horizontal) {
                if (!line_to(c, box, horizontal ? s[i] : 0, horizontal ? 0 : s[i])) return false;
            }
            break;
        }
        case 0x1F:
        case 0x1E: {
            if (sp < 4) CHARSTRING_FAILS();
            bool vertical_first = b0 == 0x1E;
            for (; i + 3 < sp; i += 4, vertical_first = !vertical_first) {
                // A single operand left over gives the last curve's end the coordinate that is
                // otherwise 0. 5 operands make one curve and 9 make two, with the ninth going to
                // the second.
                float last = (sp - i == 5) ? s[i + 4] : 0.0f;
                bool ok = vertical_first
                    ? curve_to(c, box, 0, s[i], s[i + 1], s[i + 2], s[i + 3], last)
                    : curve_to(c, box, s[i], 0, s[i + 1], s[i + 2], last, s[i + 3]);
                if (!ok) return false;
            }
            break;
        }
        case 0x08:
            if (sp < 6) CHARSTRING_FAILS();
            for (; i + 5 < sp; i += 6) {
                if (!curve_to(c, box, s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5])) return false;
            }
            break;
        case 0x18:
            if (sp < 8) CHARSTRING_FAILS();
            // Stops short of the last two operands, which are the line: 8 operands make one curve
            // and then one line.
            for (; i + 5 < sp - 2; i += 6) {
                if (!curve_to(c, box, s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5])) return false;
            }
            if (i + 1 >= sp) CHARSTRING_FAILS();
            if (!line_to(c, box, s[i], s[i + 1])) return false;
            break;
        case 0x19:
            if (sp < 8) CHARSTRING_FAILS();
            // The reverse arrangement: everything before the last six operands is lines, and those
            // six are the curve.
            for (; i + 1 < sp - 6; i += 2) {
                if (!line_to(c, box, s[i], s[i + 1])) return false;
            }
            if (i + 5 >= sp) CHARSTRING_FAILS();
            if (!curve_to(c, box, s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5])) return false;
            break;
        case 0x1A:
        case 0x1B: {
            if (sp < 4) CHARSTRING_FAILS();
            float f = 0.0f;
            // An odd count means one more operand in front: the first curve's starting step on the
            // other axis, which is 0 again for the curves after it.
            if (sp & 1) {
                f = s[i];
                i++;
            }
            for (; i + 3 < sp; i += 4) {
                bool ok = b0 == 0x1B ? curve_to(c, box, s[i], f, s[i + 1], s[i + 2], s[i + 3], 0.0f)
                                     : curve_to(c, box, f, s[i], s[i + 1], s[i + 2], 0.0f, s[i + 3]);
                if (!ok) return false;
                f = 0.0f;
            }
            break;
        }
        case 0x0A:
        case 0x1D: {
            // Looked up at the first local call and not before, so a glyph that makes none does
            // not depend on its FDSelect entry.
            if (b0 == 0x0A && !has_subrs) {
                if (cff->cid && !cid_subrs(c, cff, glyph, &subrs, &subrs_present)) return false;
                has_subrs = true;
            }
            if (sp < 1) CHARSTRING_FAILS();
            // Just the subroutine number is taken off. The operands beneath it stay for the
            // subroutine, which is why clear_stack is turned off for calls and returns.
            s32 v = (s32)s[--sp];
            if (subr_stack_height >= 10) CHARSTRING_FAILS();
            // Saved with its cursor just past the call, where 0x0B picks it up again.
            subr_stack[subr_stack_height++] = b;
            bool found = b0 == 0x0A ? get_subr(c, &subrs, subrs_present, v, &b)
                                    : get_subr(c, &cff->gsubrs, cff->gsubrs.count > 0, v, &b);
            if (!found || b.size == 0) CHARSTRING_FAILS();
            b.cursor = 0;
            clear_stack = false;
            break;
        }
        case 0x0B:
            if (subr_stack_height <= 0) CHARSTRING_FAILS();
            b = subr_stack[--subr_stack_height];
            clear_stack = false;
            break;
        // The one place that sets drawn: a charstring whose bytes run out before 0x0E counts as
        // failed.
        case 0x0E:
            if (!close_shape(c, box)) return false;
            *drawn = true;
            return true;
        case 0x0C: {
            u32 b1 = buf_get8(c, &b);
            switch (b1) {
            case 0x22:
                // Two curves that end at the height they began: the second one's -s[2] takes back
                // the first one's s[2].
                if (sp < 7) CHARSTRING_FAILS();
                if (!curve_to(c, box, s[0], 0, s[1], s[2], s[3], 0)) return false;
                if (!curve_to(c, box, s[4], 0, s[5], -s[2], s[6], 0)) return false;
                break;
            case 0x23:
                if (sp < 13) CHARSTRING_FAILS();
                if (!curve_to(c, box, s[0], s[1], s[2], s[3], s[4], s[5])) return false;
                if (!curve_to(c, box, s[6], s[7], s[8], s[9], s[10], s[11])) return false;
                break;
            case 0x24:
                if (sp < 9) CHARSTRING_FAILS();
                if (!curve_to(c, box, s[0], s[1], s[2], s[3], s[4], 0)) return false;
                // The last vertical step is the negated sum of the others, which brings the end
                // back to the starting height.
                if (!curve_to(c, box, s[5], 0, s[6], s[7], s[8], -(s[1] + s[3] + s[7]))) return false;
                break;
            case 0x25: {
                if (sp < 11) CHARSTRING_FAILS();
                float dx = s[0] + s[2] + s[4] + s[6] + s[8];
                float dy = s[1] + s[3] + s[5] + s[7] + s[9];
                // The eleventh operand is the final step along the longer direction, and on the
                // other axis the curve returns to where it began. With dx 100 and dy 5, dx6 is
                // s[10] and dy6 is -5.
                float dx6 = s[10], dy6 = s[10];
                if (fabsf(dx) > fabsf(dy)) dy6 = -dy;
                else dx6 = -dx;
                if (!curve_to(c, box, s[0], s[1], s[2], s[3], s[4], s[5])) return false;
                if (!curve_to(c, box, s[6], s[7], s[8], s[9], dx6, dy6)) return false;
                break;
            }
            default:
                CHARSTRING_FAILS();
            }
            break;
        }
        default: {
            if (b0 != 255 && b0 != 28 && b0 < 32) CHARSTRING_FAILS();
            float f;
            if (b0 == 255) {
                // Fixed point with 16 fraction bits: 00 01 80 00 is 98304 / 65536 = 1.5.
                f = (float)(s32)buf_get(c, &b, 4) / 0x10000;
            } else {
                // Steps back so that cff_int sees the leading byte again. The s16 cast gives the
                // two-byte form after 28 its sign.
                b.cursor -= 1;
                f = (float)(s16)cff_int(c, &b);
            }
            if (sp >= 48) CHARSTRING_FAILS();
            s[sp++] = f;
            clear_stack = false;
            break;
        }
        }
        // Drawing and hint operators use up the whole stack; operands, calls and returns leave it
        // for what follows.
        if (clear_stack) sp = 0;
    }
#undef CHARSTRING_FAILS
    return true;
}

// The glyph's outline into scratch (*count vertices) and its box (stbtt__GetGlyphInfoT2,
// stbtt__GetGlyphShapeT2: nothing of a charstring that fails).
bool check_cff_glyph(Check* c, const Cff* cff, s32 glyph, Vertex* scratch, s32* count, FontGlyphAnswer* answer) {
    *count = 0;
    // stb_truetype asserts on a glyph its charstrings do not have.
    if (glyph < 0 || (u32)glyph >= cff->charstrings.count) return fail(c, "CFF has fewer charstrings than mapped glyphs");
    CharstringBox box = {};
    box.out = scratch;
    bool drawn = false;
    if (!run_charstring(c, cff, glyph, &box, &drawn)) return false;
    // stb_truetype's box of a failed charstring is all zero, but its bitmap box is still made.
    answer->has_box = true;
    // Vertices written to scratch before the failure are dropped, since count stays 0.
    if (!drawn) return true;
    *count = box.vertices;
    answer->box[0] = box.min_x, answer->box[1] = box.min_y, answer->box[2] = box.max_x, answer->box[3] = box.max_y;
    // The points are what the box is made of, so only its size is left to bound.
    return check_box(c, box.min_x, box.min_y, box.max_x, box.max_y, nullptr, 0);
}

//~ Kerning (stbtt__GetGlyphGPOSInfoAdvance, stbtt__GetGlyphKernInfoAdvance)

const char* const gpos_cut = "GPOS data past the end of the table";

// Every read counts toward the cost of the kerning of all pairs.
u32 gpos16(Check* c, Span s, u64 at) {
    // Beyond the limit a read gives 0 and sets error; the loops of the kerning code test error so
    // that they stop there.
    if (++c->kerning_steps > FONT_CHECK_KERNING_STEPS) return fail(c, "GPOS kerning costs too much"), 0;
    return read16(c, s, at, gpos_cut);
}

// Format 2 of coverage and class tables: the range record (start, end, value) that holds
// glyph, found by binary search as stb_truetype does, with its start in *first; 0 when none
// does.
u64 range_record_find(Check* c, Span s, u64 table, s32 glyph, s32* first) {
    // An empty table makes r -1 and skips the loop. error is tested on each pass because the 0 of
    // a failed read would otherwise go on steering the search.
    s32 l = 0, r = (s32)gpos16(c, s, table + 2) - 1;
    while (l <= r && !c->error) {
        s32 m = (l + r) >> 1;
        u64 record = table + 4 + 6 * (u64)m;
        s32 start = (s32)gpos16(c, s, record), end = (s32)gpos16(c, s, record + 2);
        if (glyph < start) r = m - 1;
        else if (glyph > end) l = m + 1;
        else return *first = start, record;
    }
    return 0;
}

// Gives the glyph's place in the coverage, by which gpos_pair picks a pair set, or -1 when it is
// not covered. In format 2 a range from 40 to 49 with value 7 puts glyph 43 at 7 + 43 - 40 = 10.
s32 coverage_index(Check* c, Span s, u64 table, s32 glyph) {
    u32 format = gpos16(c, s, table);
    if (format == 1) {
        s32 l = 0, r = (s32)gpos16(c, s, table + 2) - 1;
        while (l <= r && !c->error) {
            s32 m = (l + r) >> 1;
            s32 straw = (s32)gpos16(c, s, table + 4 + 2 * (u64)m);
            if (glyph < straw) r = m - 1;
            else if (glyph > straw) l = m + 1;
            else return m;
        }
        return -1;
    }
    if (format == 2) {
        s32 start = 0;
        u64 record = range_record_find(c, s, table, glyph, &start);
        return record ? (s32)gpos16(c, s, record + 4) + glyph - start : -1;
    }
    return -1;
}

// A glyph the table does not list has class 0, which is a class like the others. -1 is kept for an
// unknown format, and gpos_pair then answers 0.
s32 glyph_class(Check* c, Span s, u64 table, s32 glyph) {
    u32 format = gpos16(c, s, table);
    if (format == 1) {
        s32 start = (s32)gpos16(c, s, table + 2), count = (s32)gpos16(c, s, table + 4);
        if (glyph >= start && glyph < start + count) return (s32)gpos16(c, s, table + 6 + 2 * (u64)(glyph - start));
        return 0;
    }
    if (format == 2) {
        s32 start = 0;
        u64 record = range_record_find(c, s, table, glyph, &start);
        return record ? (s32)gpos16(c, s, record + 4) : 0;
    }
    return -1;
}

// One pair's kerning from GPOS (stbtt__GetGlyphGPOSInfoAdvance): the first pair adjustment
// that has the pair answers; 0 on a lookup stb_truetype gives up on.
s32 gpos_pair(Check* c, Span s, s32 glyph1, s32 glyph2) {
    u64 base = s.start;
    // Another version means no kerning; it does not refuse the font.
    if (gpos16(c, s, base) != 1 || gpos16(c, s, base + 2) != 0) return 0;
    u64 list = base + gpos16(c, s, base + 8);
    u32 lookups = gpos16(c, s, list);
    if (lookups > FONT_CHECK_GPOS_LOOKUPS) {
        fail(c, "GPOS has too many lookups");
        return 0;
    }
    for (u32 i = 0; i < lookups && !c->error; i++) {
        // Offsets count from the structure that holds them: lookups from the list, subtables from
        // their lookup, and coverage, pair sets and class tables from their subtable.
        u64 lookup = list + gpos16(c, s, list + 2 + 2 * (u64)i);
        u32 type = gpos16(c, s, lookup);
        u32 subtables = gpos16(c, s, lookup + 4);
        if (type != 2) continue;
        for (u32 k = 0; k < subtables && !c->error; k++) {
            u64 table = lookup + gpos16(c, s, lookup + 6 + 2 * (u64)k);
            u32 format = gpos16(c, s, table);
            u64 coverage = table + gpos16(c, s, table + 2);
            if (c->error) return 0;
            s32 index = coverage_index(c, s, coverage, glyph1);
            if (index == -1) continue;
            if (format == 1) {
                // The first glyph has to carry its advance alone and the second nothing. That
                // makes a pair record 4 bytes, the stride the search below uses.
                if (gpos16(c, s, table + 4) != 4 || gpos16(c, s, table + 6) != 0) return 0;
                u32 pair_sets = gpos16(c, s, table + 8);
                // Read before index is compared with pair_sets, since the reads keep
                // stb_truetype's order; gpos16 tests their range in any case.
                u64 pair_set = table + gpos16(c, s, table + 10 + 2 * (u64)(u32)index);
                s32 pairs = (s32)gpos16(c, s, pair_set);
                if (c->error || index >= (s32)pair_sets) return 0;
                s32 l = 0, r = pairs - 1;
                while (l <= r && !c->error) {
                    s32 m = (l + r) >> 1;
                    u64 record = pair_set + 2 + 4 * (u64)m;
                    s32 straw = (s32)gpos16(c, s, record);
                    if (glyph2 < straw) r = m - 1;
                    else if (glyph2 > straw) l = m + 1;
                    else return (s16)(u16)gpos16(c, s, record + 2);
                }
                // NOTE: a pair set without the second glyph does not end the search: stb_truetype
                // goes on to the next subtable and the next lookup.
                continue;
            }
            if (format == 2) {
                if (gpos16(c, s, table + 4) != 4 || gpos16(c, s, table + 6) != 0) return 0;
                u64 class_def1 = table + gpos16(c, s, table + 8);
                u64 class_def2 = table + gpos16(c, s, table + 10);
                if (c->error) return 0;
                s32 class1 = glyph_class(c, s, class_def1, glyph1);
                s32 class2 = glyph_class(c, s, class_def2, glyph2);
                s32 class1_count = (s32)gpos16(c, s, table + 12);
                s32 class2_count = (s32)gpos16(c, s, table + 14);
                if (class1 < 0 || class1 >= class1_count || class2 < 0 || class2 >= class2_count) return 0;
                // The values lie in rows by the first glyph's class. With 5 second classes, the
                // classes 2 and 3 read value 2 * 5 + 3 = 13, at byte 16 + 26. Even a value of 0
                // ends the search for this pair.
                return (s16)(u16)gpos16(c, s, table + 16 + 2 * ((u64)class1 * (u64)class2_count) + 2 * (u64)class2);
            }
            return 0;
        }
    }
    return 0;
}

// The kerning of every pair of the glyphs text can reach, by entry of answers->glyphs.
bool check_gpos(Check* c, Span s, FontAnswers* answers) {
    // Kerning is stored by slot and not by code, so codes that share a glyph share its values.
    // Order matters: a before b is looked up apart from b before a.
    for (s32 a = 0; a < answers->glyph_count; a++) {
        for (s32 b = 0; b < answers->glyph_count; b++) {
            s32 kern = gpos_pair(c, s, answers->glyphs[a].index, answers->glyphs[b].index);
            if (c->error) return false;
            answers->kerning[a][b] = (s16)kern;
        }
    }
    return true;
}

// The same from the first table of 'kern' (stbtt__GetGlyphKernInfoAdvance).
bool check_kern(Check* c, Span s, FontAnswers* answers) {
    const char* cut = "kern table cut short";
    // With no subtable, or a first one that is not plain horizontal kerning of format 0, the table
    // of zeroes stays as font_check made it, and that is a pass unless the read itself failed.
    if (read16(c, s, s.start + 2, cut) < 1) return !c->error;
    if (read16(c, s, s.start + 8, cut) != 1) return !c->error;
    u64 pairs = read16(c, s, s.start + 10, cut);
    if (c->error) return false;
    if (!inside(s, s.start + 18, 6 * pairs)) return fail(c, "kern pairs past the end of the table");
    for (s32 a = 0; a < answers->glyph_count; a++) {
        for (s32 b = 0; b < answers->glyph_count; b++) {
            // Both glyph numbers form one key with the left glyph high, the order the pairs are
            // sorted in: glyphs 36 and 57 give 36 * 65536 + 57 = 2359353.
            u32 needle = (u32)answers->glyphs[a].index << 16 | (u32)answers->glyphs[b].index;
            s32 l = 0, r = (s32)pairs - 1;
            while (l <= r) {
                s32 m = (l + r) >> 1;
                u32 straw = read32(c, s, s.start + 18 + 6 * (u64)m, cut);
                if (needle < straw) r = m - 1;
                else if (needle > straw) l = m + 1;
                else {
                    answers->kerning[a][b] = (s16)read_s16(c, s, s.start + 22 + 6 * (u64)m, cut);
                    break;
                }
            }
        }
    }
    return !c->error;
}

//~ The whole check

// Appends count vertices to the answers' block, which grows by doubling.
bool keep_vertices(FontAnswers* answers, u64* capacity, const Vertex* v, s32 count, FontGlyphAnswer* glyph) {
    // An index and not a pointer, because the block can move when it grows. A first need of 3000
    // vertices takes the capacity from 1024 through 2048 to 4096.
    glyph->first_vertex = answers->vertex_count;
    glyph->vertex_count = (u32)count;
    u64 needed = (u64)answers->vertex_count + (u64)count;
    if (needed > *capacity) {
        u64 grown = *capacity ? *capacity : 1024;
        while (grown < needed) grown *= 2;
        Vertex* block = (Vertex*)heap_realloc(answers->vertices, grown * sizeof(Vertex));
        if (!block) return false;
        answers->vertices = block;
        *capacity = grown;
    }
    if (count > 0) memcpy(answers->vertices + answers->vertex_count, v, (u64)count * sizeof(Vertex));
    answers->vertex_count = (u32)needed;
    return true;
}

// stbtt_GetGlyphHMetrics's advance; check_metrics has bounded hmtx.
s32 advance_of(Check* c, Table hhea, Table hmtx, s32 glyph) {
    s32 long_metrics = (s32)read16(c, hhea.span, hhea.span.start + 34, "");
    // Glyphs beyond the long entries share the last one's advance: with 3 long entries, glyph 7
    // reads entry 2.
    u64 at = hmtx.span.start + 4 * (u64)(glyph < long_metrics ? glyph : long_metrics - 1);
    return read_s16(c, hmtx.span, at, "hmtx shorter than the glyphs need");
}

// Runs the steps in the order they depend on each other: directory, metrics, outline tables,
// character map, outlines, and last the kerning, which needs the glyph list. Gives the first
// reason or null. On a refusal answers may be partly filled; font_check clears it.
const char* check_font(Check* c, u64 offset, FontAnswers* answers) {
    u64 length = c->length;
    // NOTE: stb_truetype keeps offsets in int and gives a CFF block 512 MiB of room.
    if (length >= ((u64)1 << 30)) return "font larger than 1 GiB";
    if (!check_directory(c, offset)) return c->error;

    Table cmap = find_table(c, offset, "cmap"), head = find_table(c, offset, "head");
    Table hhea = find_table(c, offset, "hhea"), hmtx = find_table(c, offset, "hmtx");
    Table maxp = find_table(c, offset, "maxp");
    TrueType tt = {find_table(c, offset, "loca"), find_table(c, offset, "glyf"), 0};
    Table cff_table = find_table(c, offset, "CFF ");
    Table kern = find_table(c, offset, "kern"), gpos = find_table(c, offset, "GPOS");
    if (!cmap.present || !head.present || !hhea.present || !hmtx.present) {
        return "a required table (cmap, head, hhea, hmtx) is missing";
    }
    if (tt.glyf.present && !tt.loca.present) return "glyf without loca";
    if (!tt.glyf.present && !cff_table.present) return "no outlines (neither glyf nor CFF)";
    if (!check_metrics(c, head, hhea, hmtx, maxp)) return c->error;

    Cff cff;
    // A font that has glyf is read as TrueType even when it holds a CFF table as well.
    if (tt.glyf.present) {
        tt.loca_format = read16(c, head.span, head.span.start + 50, "");
        if (tt.loca_format >= 2) return "unknown loca format";
    } else if (!check_cff_header(c, cff_table, &cff)) {
        return c->error;
    }

    // The glyphs text can reach: glyph 0 and those of the codes 32..127, drawn as glyph 0
    // when the map names a glyph the font lacks.
    CharMap map;
    if (!choose_char_map(c, cmap, &map)) return c->error;
    answers->units = c->units;
    // Entry 0 is glyph 0, its index already zeroed by font_check, and the zeroed slot_of_code
    // sends the codes below 32 to it.
    answers->glyph_count = 1;
    for (u32 code = 32; code <= 127; code++) {
        s32 g = map_code(c, &map, code);
        if (c->error) return c->error;
        // Formats 12 and 13 hold 32-bit glyph numbers, which can come out negative as s32, hence
        // the test below 0.
        if (g < 0 || g >= c->glyph_count) g = 0;
        s32 slot = 0;
        while (slot < answers->glyph_count && answers->glyphs[slot].index != g) slot++;
        // Codes with the same glyph share a slot, so its outline and kerning are worked out once.
        // At most 97 slots are filled: glyph 0 and one for each of the 96 codes.
        if (slot == answers->glyph_count) answers->glyphs[answers->glyph_count++].index = g;
        answers->slot_of_code[code] = (u8)slot;
    }

    // Working room for one glyph at a time; keep_vertices copies out the part that was used.
    Vertex* scratch = (Vertex*)heap_alloc(sizeof(Vertex) * FONT_CHECK_VERTICES);
    if (!scratch) return "no memory to check the outlines";
    u64 capacity = 0;
    for (s32 k = 0; k < answers->glyph_count && !c->error; k++) {
        FontGlyphAnswer* glyph = &answers->glyphs[k];
        s32 vertices = 0;
        bool ok = tt.glyf.present ? check_tt_glyph(c, &tt, glyph->index, scratch, &vertices, glyph)
                                  : check_cff_glyph(c, &cff, glyph->index, scratch, &vertices, glyph);
        glyph->advance = advance_of(c, hhea, hmtx, glyph->index);
        if (ok && !c->error && !keep_vertices(answers, &capacity, scratch, vertices, glyph)) {
            fail(c, "no memory to keep the outlines");
        }
    }
    // Freed before error is looked at, so a refusal from the loop releases it too.
    heap_free(scratch);
    if (c->error) return c->error;

    // stb_truetype reads 'kern' only when the font has no 'GPOS'.
    if (gpos.present) {
        if (!check_gpos(c, gpos.span, answers)) return c->error;
    } else if (kern.present) {
        if (!check_kern(c, kern.span, answers)) return c->error;
    }
    return nullptr;
}

}  // namespace

// On success answers->vertices is a heap block left to the caller; on a refusal it is freed and
// answers is all zero again.
const char* font_check(const u8* data, u64 length, u64 offset, FontAnswers* answers) {
    // The steps rely on these zeroes: slot 0 for codes that are not looked up, no box, no kerning,
    // and a null vertices block that keep_vertices grows from.
    memset(answers, 0, sizeof(*answers));
    Check check = {};
    check.data = data;
    check.length = length;
    const char* refused = check_font(&check, offset, answers);
    if (refused) {
        heap_free(answers->vertices);
        memset(answers, 0, sizeof(*answers));
    }
    return refused;
}
