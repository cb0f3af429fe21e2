// Text drawing: the walk over the bytes (one layout rule, which drawing, measuring, spotting and
// hit-testing each loop over), the glyph blit, and the caret and selection painting.
#include "draw/text.h"

#include "draw/draw.h"
#include "draw/font.h"

//~ The font to draw with

Font* text_fallback_font;

static Font* text_font() {
    if (main_font.info.data) return &main_font;
    return text_fallback_font && text_fallback_font->info.data ? text_fallback_font : nullptr;
}

//~ Helpers

static s32 clamp_s32(s64 value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return (s32)value;
}

// A drawing coordinate: far outside any framebuffer is clamped to a value that stays far
// outside, with room left for the few pixels added to it.
static s32 coordinate(s64 value) {
    const s64 far = 0x40000000;
    return (s32)(value > far ? far : value < -far ? -far : value);
}

// Blends a coverage bitmap in colour with its top-left corner at (left, top).
static void blit_glyph(Framebuffer* framebuffer, const Glyph* glyph, s64 left, s64 top,
                       u32 colour) {
    u32 alpha = colour >> 24;
    if (alpha == 0) return;
    Rect box = {coordinate(left), coordinate(top), glyph->width, glyph->height};
    Rect c = clip_rect(box, framebuffer->width, framebuffer->height);
    if (c.w <= 0 || c.h <= 0) return;
    u8 red = (u8)(colour >> 16), green = (u8)(colour >> 8), blue = (u8)colour;
    float opacity = (float)alpha / 255.0f;
    const u8* source = glyph->pixels + (u64)(c.y - box.y) * (u64)glyph->width + (u64)(c.x - box.x);
    u32* row = framebuffer->pixels + (u64)c.y * (u64)framebuffer->width + (u64)c.x;
    for (s32 y = 0; y < c.h; y++) {
        for (s32 x = 0; x < c.w; x++) {
            u8 v = source[x];
            u8 a = alpha == 255 ? v : (u8)(s32)((float)v * opacity);
            // No ink over a visible pixel changes nothing; most of a glyph's box is such.
            if (a == 0 && (row[x] >> 24) != 0) continue;
            blend_pixel(row + x, red, green, blue, a);
        }
        source += glyph->width;
        row += framebuffer->width;
    }
}

//~ Carets and selections

// The ranges of an EditState as a walk passes them: each is painted once the pen reaches its
// upper end (an empty one, a caret, where it stands).
struct RangePainter {
    Framebuffer* framebuffer;   // null: nothing is painted
    const TextMetrics* metrics;
    const EditState* edit;      // null: no ranges
    s64 n;                      // the current range
    s64 lower, upper;           // of the current range; -1 without one
    s64 start_x;                // the pen where the current range began
};

static void load_range(RangePainter* painter, s64 n) {
    CursorRange range = DYNARRAY_AT(*painter->edit, CursorRange, n);
    painter->lower = range_low(range);
    painter->upper = range_high(range);
}

static RangePainter range_painter(Framebuffer* framebuffer, const TextMetrics* metrics,
                                  const EditState* edit_or_null) {
    RangePainter painter = {framebuffer, metrics, nullptr, 0, -1, -1, 0};
    // An empty list has no range to paint: it is drawn as without an edit state.
    if (edit_or_null && edit_or_null->count > 0) {
        painter.edit = edit_or_null;
        load_range(&painter, 0);
    }
    return painter;
}

// The caret or the selection of the current range, from where it began to the pen.
static void paint_range(const RangePainter* painter, s64 pen_x, s64 pen_y) {
    Framebuffer* framebuffer = painter->framebuffer;
    if (!framebuffer) return;
    const s32 line = painter->metrics->line_height, edge = painter->metrics->outline_width;
    Rect bounds = {0, 0, framebuffer->width, framebuffer->height};
    s32 x = coordinate(painter->start_x), y = coordinate(pen_y);
    if (painter->lower == painter->upper) {
        fill_rect(framebuffer, bounds, Rect{x, y, painter->metrics->caret_width, line}, caret_colour);
        return;
    }
    s32 w = coordinate(pen_x - painter->start_x);
    Rect whole = {x, y, w, line};
    blend_rect(framebuffer, bounds, whole, selection_fill_colour);
    if (line <= 2 * edge || w <= 2 * edge) blend_rect(framebuffer, bounds, whole, selection_outline_colour);
    s32 right = coordinate(pen_x - edge);
    blend_rect(framebuffer, bounds, Rect{x, y, w, edge}, selection_outline_colour);
    blend_rect(framebuffer, bounds, Rect{x, y + line - edge, w, edge}, selection_outline_colour);
    blend_rect(framebuffer, bounds, Rect{x, y + edge, edge, line - 2 * edge}, selection_outline_colour);
    blend_rect(framebuffer, bounds, Rect{right, y + edge, edge, line - 2 * edge}, selection_outline_colour);
}

// The pen stands before byte offset: a range may begin there, or end and be painted.
static void ranges_at(RangePainter* painter, s64 offset, s64 pen_x, s64 pen_y) {
    if (!painter->edit) return;
    if (offset == painter->lower) painter->start_x = pen_x;
    if (offset != painter->upper) return;
    paint_range(painter, pen_x, pen_y);
    painter->n += 1;
    if (painter->n < painter->edit->count) {
        s64 previous_upper = painter->upper;
        load_range(painter, painter->n);
        ASSERT(painter->lower >= previous_upper);   // ascending, not overlapping
        if (painter->lower == offset) painter->start_x = pen_x;
    }
}

// The walk has passed the text's last byte (length bytes): a range still open ends here.
static void ranges_end(RangePainter* painter, s64 length, s64 pen_x, s64 pen_y) {
    if (!painter->edit || painter->n >= painter->edit->count) return;
    if (painter->lower >= length) painter->start_x = pen_x;
    paint_range(painter, pen_x, pen_y);
}

//~ Scale

s32 dpi_scale(s32 pixels, s32 dpi) {
    if (dpi <= 0) dpi = 96;
    s64 scaled = (s64)pixels * dpi;
    scaled = scaled >= 0 ? (scaled + 48) / 96 : -((-scaled + 47) / 96);
    return clamp_s32(scaled);
}

TextMetrics text_metrics_for_dpi(s32 dpi) {
    if (dpi <= 0) dpi = 96;
    TextMetrics m;
    m.pixel_height = dpi_scale(text_pixel_height, dpi);
    m.line_height = dpi_scale(line_height, dpi);
    m.baseline_offset = dpi_scale(baseline_offset, dpi);
    m.caret_width = dpi_scale(2, dpi);
    m.outline_width = dpi / 96 > 1 ? dpi / 96 : 1;
    return m;
}

//~ The walk: one layout rule for drawing, measuring, spotting and hit-testing

// A walk over a text's bytes as they are laid out: the pen before each byte, and for each byte
// its glyph, its advance and the kerning with the next. Bytes are codes one by one: '\n' starts
// the next line, '\t' advances two pixel heights, a byte without a glyph (or without a font)
// advances a quarter pixel height and one.
struct TextWalk {
    Str text;
    const TextMetrics* metrics;
    GlyphCache* cache;   // null without a font
    s64 missing_advance, tab_advance;
    s64 left;            // the pen's x at the start of each line
    s64 offset;          // the next byte
    s64 pen_x, pen_y;    // the pen before it
    s64 line;            // its line, from 0
    s64 widest;          // the widest line ended so far, in pixels from left
};

// What stepping over one byte did (the pen before it is where the walk stood).
struct GlyphStep {
    Glyph glyph;     // the glyph drawn for it; pixels null for none (a line feed, a tab, a byte
                     // without a glyph)
    s64 advance;     // the pen's move over it (a line feed moves to the next line instead)
    s64 kerning;     // the pen's move for the pair of it and the next byte, before advance
};

static TextWalk text_walk_begin(const TextMetrics* metrics, Str text, s64 x, s64 y) {
    TextWalk walk = {};
    walk.text = text;
    walk.metrics = metrics;
    Font* font = text_font();
    walk.cache = font ? glyph_cache_get(font, metrics->pixel_height) : nullptr;
    walk.missing_advance = metrics->pixel_height / 4 + 1;
    walk.tab_advance = 2 * (walk.cache ? walk.cache->pixel_height : metrics->pixel_height);
    walk.left = x;
    walk.pen_x = x;
    walk.pen_y = y;
    return walk;
}

static bool text_walk_more(const TextWalk* walk) { return walk->offset < (s64)walk->text.length; }

static u32 code_of(u8 byte) { return (u32)(s32)(s8)byte; }

// Steps over the next byte (text_walk_more must be true) and, given step, says how.
// NOTE: inlined into each loop, so that the pen stays in a register there: it carries the
// float kerning from byte to byte, and a walk over a long line is that chain.
__attribute__((always_inline)) static inline void text_walk_step(TextWalk* walk, GlyphStep* step) {
    s64 k = walk->offset;
    walk->offset = k + 1;
    u32 c = code_of((u8)walk->text.data[k]);
    s64 advance = 0, kerning = 0;
    const Glyph* drawn = nullptr;
    GlyphCache* cache = walk->cache;
    Glyph* g = nullptr;
    if (c == 10) {
        if (walk->pen_x - walk->left > walk->widest) walk->widest = walk->pen_x - walk->left;
        walk->line += 1;
        walk->pen_x = walk->left;
        walk->pen_y += walk->metrics->line_height;
    } else if (c == 9) {
        advance = walk->tab_advance;
    } else if (!cache || !(g = glyph_cache_find(cache, c)) || !g->pixels) {
        advance = walk->missing_advance;
    } else {
        // Looking up the next glyph may add it and move the array: the step keeps a copy of g
        // (its bitmap stays in the cache's pool).
        if (step) step->glyph = *g;
        drawn = g;
        advance = g->advance;
        if (walk->offset < (s64)walk->text.length) {
            u32 next = code_of((u8)walk->text.data[walk->offset]);
            Glyph* h = glyph_cache_find(cache, next);
            if (h && h->pixels) {
                s32 kern = glyph_cache_kerning(cache, c, next);
                kerning = (s64)((float)walk->pen_x + (float)kern * cache->scale) - walk->pen_x;
            }
        }
    }
    walk->pen_x += kerning + advance;
    if (step) {
        if (!drawn) step->glyph = Glyph{};
        step->advance = advance;
        step->kerning = kerning;
    }
}

// The extent of what the walk has passed: its widest line and its lines.
static TextExtent text_walk_extent(const TextWalk* walk) {
    s64 widest = walk->pen_x - walk->left > walk->widest ? walk->pen_x - walk->left : walk->widest;
    return TextExtent{clamp_s32(widest), clamp_s32((walk->line + 1) * walk->metrics->line_height)};
}

//- Drawing (and measuring), with the spot of one offset on the way

// Draws text from (x, y) with the ranges of edit_or_null, or with a null framebuffer only
// measures it; with spot, also gives where byte spot_offset lies (the end when it lies beyond).
static TextExtent draw_walk(Framebuffer* framebuffer, const TextMetrics* metrics, s32 x, s32 y,
                            Str text, const EditState* edit_or_null, s64 spot_offset, TextSpot* spot) {
    TextWalk walk = text_walk_begin(metrics, text, x, y);
    RangePainter ranges = range_painter(framebuffer, metrics, edit_or_null);
    bool spotted = false;
    while (text_walk_more(&walk)) {
        if (spot && walk.offset == spot_offset) {
            *spot = TextSpot{clamp_s32(walk.pen_x - x), clamp_s32(walk.line), 0};
            spotted = true;
        }
        ranges_at(&ranges, walk.offset, walk.pen_x, walk.pen_y);
        if (!framebuffer) {
            text_walk_step(&walk, nullptr);
            continue;
        }
        s64 pen_x = walk.pen_x, pen_y = walk.pen_y;
        GlyphStep step;
        text_walk_step(&walk, &step);
        const Glyph& g = step.glyph;
        if (g.pixels && g.width != 0 && g.height != 0) {
            blit_glyph(framebuffer, &g, pen_x + g.x_offset, pen_y + metrics->baseline_offset + g.y_offset, text_colour);
        }
    }
    TextExtent extent = text_walk_extent(&walk);
    if (spot && !spotted) *spot = TextSpot{clamp_s32(walk.pen_x - x), clamp_s32(walk.line), 0};
    if (spot) spot->width = extent.width;
    ranges_end(&ranges, (s64)text.length, walk.pen_x, walk.pen_y);
    return extent;
}

//- Hit-testing

// Where the walk looks for the boundary nearest a point: every byte that starts a character,
// and the end of each line, is a candidate on its line.
struct Hit {
    s64 x, line;       // the point: pixels from the text's start, and its line (past the last: the last)
    s64 stop_after;    // pixels past x after which no later candidate of the line can be nearer
    bool have;         // best is a candidate of the current line
    s64 best, best_pen, best_previous;   // the nearest candidate so far, its pen, the candidate before it (-1: none)
    s64 previous;      // the last candidate of the current line, -1 at its start
};

static void hit_note(Hit* hit, s64 offset, s64 pen) {
    s64 distance = pen > hit->x ? pen - hit->x : hit->x - pen;
    if (!hit->have || distance < (hit->best_pen > hit->x ? hit->best_pen - hit->x : hit->x - hit->best_pen)) {
        hit->have = true;
        hit->best = offset;
        hit->best_pen = pen;
        hit->best_previous = hit->previous;
    }
    hit->previous = offset;
}

// The line's search is over; line_end is its last candidate (-1 when the walk stopped early).
// The character at x starts at the nearest boundary when x lies right of it, else at the one
// before; past the line's end it is the last character, before its start the first.
static TextHit hit_result(const Hit* hit, s64 line_end) {
    s64 character = hit->best;
    bool right_of_best = hit->x >= hit->best_pen;
    if (hit->best_previous >= 0 && (!right_of_best || hit->best == line_end)) character = hit->best_previous;
    return TextHit{hit->best, character};
}

// NOTE: not inlined into text_hit: with the hit's record behind a pointer the compiler keeps
// the walk's pen in a register rather than the record's fields (a third faster on a long line).
__attribute__((noinline)) static TextHit hit_walk(const TextMetrics* metrics, Str text, Hit* hit) {
    TextWalk walk = text_walk_begin(metrics, text, 0, 0);
    while (text_walk_more(&walk)) {
        s64 k = walk.offset;
        u8 byte = (u8)text.data[k];
        if (k == 0 || (byte & 0xC0) != 0x80) {
            if (hit->have && walk.line == hit->line && walk.pen_x - hit->x > hit->stop_after) return hit_result(hit, -1);
            hit_note(hit, k, walk.pen_x);
        }
        if (byte == '\n') {
            if (walk.line == hit->line) return hit_result(hit, k);
            // The line asked for is further down (or, past the last, the last one).
            hit->have = false;
            hit->previous = -1;
        }
        text_walk_step(&walk, nullptr);
    }
    hit_note(hit, (s64)text.length, walk.pen_x);
    return hit_result(hit, (s64)text.length);
}

//~ draw_text

TextExtent draw_text_scaled(Framebuffer* framebuffer, const TextMetrics* metrics, s32 x, s32 y,
                            Str text, const EditState* edit_or_null) {
    return draw_walk(framebuffer, metrics, x, y, text, edit_or_null, -1, nullptr);
}

TextExtent draw_text(Framebuffer* framebuffer, s32 x, s32 y, Str text,
                     const EditState* edit_or_null) {
    static const TextMetrics at_96 = text_metrics_for_dpi(96);
    return draw_walk(framebuffer, &at_96, x, y, text, edit_or_null, -1, nullptr);
}

TextExtent draw_text_spotted(Framebuffer* framebuffer, const TextMetrics* metrics, s32 x, s32 y,
                             Str text, const EditState* edit_or_null, s64 offset, TextSpot* spot) {
    return draw_walk(framebuffer, metrics, x, y, text, edit_or_null, offset < 0 ? 0 : offset, spot);
}

TextSpot text_spot(const TextMetrics* metrics, Str text, s64 offset) {
    TextSpot spot = {};
    draw_walk(nullptr, metrics, 0, 0, text, nullptr, offset < 0 ? 0 : offset, &spot);
    return spot;
}

TextHit text_hit(const TextMetrics* metrics, Str text, s64 x, s64 line) {
    Hit hit = {};
    hit.x = x;
    hit.line = line < 0 ? 0 : line;
    // No advance or tab reaches this far, so a candidate this far right of x is never nearer.
    hit.stop_after = 4 * (s64)metrics->pixel_height + 16;
    hit.best_previous = hit.previous = -1;
    return hit_walk(metrics, text, &hit);
}
