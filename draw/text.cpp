// Text drawing: the walk over the bytes, the glyph blit, and the caret and selection painting.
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

struct TextWalk {
    Framebuffer* framebuffer;   // null: only measure
    const TextMetrics* metrics;
    s64 pen_x, pen_y;
    s64 range_start_x;
    s64 lower, upper;   // of the current range; -1 without an edit state
};

static void load_range(TextWalk* walk, const EditState* edit, s64 n) {
    CursorRange range = DYNARRAY_AT(*edit, CursorRange, n);
    walk->lower = range_low(range);
    walk->upper = range_high(range);
}

// The caret or the selection of the current range, from where it began to the pen.
static void paint_range(const TextWalk* walk) {
    Framebuffer* framebuffer = walk->framebuffer;
    if (!framebuffer) return;
    const s32 line = walk->metrics->line_height, edge = walk->metrics->outline_width;
    Rect bounds = {0, 0, framebuffer->width, framebuffer->height};
    s32 x = coordinate(walk->range_start_x), y = coordinate(walk->pen_y);
    if (walk->lower == walk->upper) {
        fill_rect(framebuffer, bounds, Rect{x, y, walk->metrics->caret_width, line}, caret_colour);
        return;
    }
    s32 w = coordinate(walk->pen_x - walk->range_start_x);
    Rect whole = {x, y, w, line};
    blend_rect(framebuffer, bounds, whole, selection_fill_colour);
    if (line <= 2 * edge || w <= 2 * edge) blend_rect(framebuffer, bounds, whole, selection_outline_colour);
    s32 right = coordinate(walk->pen_x - edge);
    blend_rect(framebuffer, bounds, Rect{x, y, w, edge}, selection_outline_colour);
    blend_rect(framebuffer, bounds, Rect{x, y + line - edge, w, edge}, selection_outline_colour);
    blend_rect(framebuffer, bounds, Rect{x, y + edge, edge, line - 2 * edge}, selection_outline_colour);
    blend_rect(framebuffer, bounds, Rect{right, y + edge, edge, line - 2 * edge}, selection_outline_colour);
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

//~ The walk

// Where the walk stops to note the pen: at byte probe (or at the end when probe lies beyond).
struct Probe {
    s64 offset;      // -1: none
    s64 x, line;
    bool found;
};

// Where the walk looks for the boundary nearest a point: every byte that starts a character,
// and the end of each line, is a candidate on its line.
struct Hit {
    s64 x, line;       // the point: pixels from the text's start, and its line (past the last: the last)
    s64 stop_after;    // pixels past x after which no later candidate of the line can be nearer
    bool have;         // best is a candidate of the current line
    s64 best, best_pen, best_previous;   // the nearest candidate so far, its pen, the candidate before it (-1: none)
    s64 previous;      // the last candidate of the current line, -1 at its start
    bool done;
    TextHit result;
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
static void hit_finish(Hit* hit, s64 line_end) {
    hit->done = true;
    s64 character = hit->best;
    bool right_of_best = hit->x >= hit->best_pen;
    if (hit->best_previous >= 0 && (!right_of_best || hit->best == line_end)) character = hit->best_previous;
    hit->result = TextHit{hit->best, character};
}

// Draws (or with a null framebuffer only measures) text from (x, y); returns the extent. With
// a hit, it only measures, and stops once the hit is found.
static TextExtent text_walk(Framebuffer* framebuffer, const TextMetrics* metrics, s32 x, s32 y,
                            Str text, const EditState* edit_or_null, Probe* probe, Hit* hit = nullptr) {
    Font* font = text_font();
    GlyphCache* cache = font ? glyph_cache_get(font, metrics->pixel_height) : nullptr;
    const s64 missing_advance = metrics->pixel_height / 4 + 1;
    const s64 tab_advance = 2 * (cache ? cache->pixel_height : metrics->pixel_height);

    TextWalk walk = {};
    walk.framebuffer = framebuffer;
    walk.metrics = metrics;
    walk.pen_x = x;
    walk.pen_y = y;
    walk.lower = -1;
    walk.upper = -1;
    s64 widest = 0, lines = 1;
    // An empty list has no range to paint: it is drawn as without an edit state.
    const EditState* edit = (edit_or_null && edit_or_null->count > 0) ? edit_or_null : nullptr;
    s64 n = 0;
    if (edit) load_range(&walk, edit, 0);

    s64 length = (s64)text.length;
    for (s64 k = 0; k < length; k++) {
        if (hit && (k == 0 || ((u8)text.data[k] & 0xC0) != 0x80)) {
            s64 pen = walk.pen_x - x;
            if (hit->have && lines - 1 == hit->line && pen - hit->x > hit->stop_after) {
                hit_finish(hit, -1);
                break;
            }
            hit_note(hit, k, pen);
        }
        if (probe && k == probe->offset) {
            probe->x = walk.pen_x - x;
            probe->line = lines - 1;
            probe->found = true;
        }
        if (k == walk.lower) walk.range_start_x = walk.pen_x;
        if (k == walk.upper) {
            paint_range(&walk);
            n += 1;
            if (n < edit->count) {
                s64 previous_upper = walk.upper;
                load_range(&walk, edit, n);
                ASSERT(walk.lower >= previous_upper);   // ascending, not overlapping
                if (walk.lower == k) walk.range_start_x = walk.pen_x;
            }
        }

        u32 c = (u32)(s32)(s8)text.data[k];
        if (c == 10) {
            if (hit && lines - 1 == hit->line) {
                hit_finish(hit, k);
                break;
            }
            if (hit) {
                // The line asked for is further down (or, past the last, the last one).
                hit->have = false;
                hit->previous = -1;
            }
            if (walk.pen_x - x > widest) widest = walk.pen_x - x;
            lines += 1;
            walk.pen_x = x;
            walk.pen_y += metrics->line_height;
            continue;
        }
        if (c == 9) {
            walk.pen_x += tab_advance;
            continue;
        }
        Glyph* g = cache ? glyph_cache_find(cache, c) : nullptr;
        if (!g || !g->pixels) {
            walk.pen_x += missing_advance;
            continue;
        }
        if (framebuffer && g->width != 0 && g->height != 0) {
            blit_glyph(framebuffer, g, walk.pen_x + g->x_offset,
                       walk.pen_y + metrics->baseline_offset + g->y_offset, text_colour);
        }
        // Looking up the next glyph may add it and move the array: keep what is needed of g.
        s32 advance = g->advance;
        if (k + 1 < length) {
            u32 next = (u32)(s32)(s8)text.data[k + 1];
            Glyph* h = glyph_cache_find(cache, next);
            if (h && h->pixels) {
                s32 kern = glyph_cache_kerning(cache, c, next);
                walk.pen_x = (s64)((float)walk.pen_x + (float)kern * cache->scale);
            }
        }
        walk.pen_x += advance;
    }

    if (walk.pen_x - x > widest) widest = walk.pen_x - x;
    if (hit && !hit->done) {
        hit_note(hit, length, walk.pen_x - x);
        hit_finish(hit, length);
    }
    if (probe && !probe->found) {
        probe->x = walk.pen_x - x;
        probe->line = lines - 1;
        probe->found = true;
    }
    if (edit && n < edit->count) {
        if (walk.lower >= length) walk.range_start_x = walk.pen_x;
        paint_range(&walk);
    }
    return TextExtent{clamp_s32(widest), clamp_s32(lines * metrics->line_height)};
}

//~ draw_text

TextExtent draw_text_scaled(Framebuffer* framebuffer, const TextMetrics* metrics, s32 x, s32 y,
                            Str text, const EditState* edit_or_null) {
    return text_walk(framebuffer, metrics, x, y, text, edit_or_null, nullptr);
}

TextExtent draw_text(Framebuffer* framebuffer, s32 x, s32 y, Str text,
                     const EditState* edit_or_null) {
    static const TextMetrics at_96 = text_metrics_for_dpi(96);
    return text_walk(framebuffer, &at_96, x, y, text, edit_or_null, nullptr);
}

TextExtent draw_text_spotted(Framebuffer* framebuffer, const TextMetrics* metrics, s32 x, s32 y,
                             Str text, const EditState* edit_or_null, s64 offset, TextSpot* spot) {
    Probe probe = {offset < 0 ? 0 : offset, 0, 0, false};
    TextExtent extent = text_walk(framebuffer, metrics, x, y, text, edit_or_null, &probe);
    *spot = TextSpot{clamp_s32(probe.x), clamp_s32(probe.line), extent.width};
    return extent;
}

TextSpot text_spot(const TextMetrics* metrics, Str text, s64 offset) {
    Probe probe = {offset < 0 ? 0 : offset, 0, 0, false};
    TextExtent extent = text_walk(nullptr, metrics, 0, 0, text, nullptr, &probe);
    return TextSpot{clamp_s32(probe.x), clamp_s32(probe.line), extent.width};
}

TextHit text_hit(const TextMetrics* metrics, Str text, s64 x, s64 line) {
    Hit hit = {};
    hit.x = x;
    hit.line = line < 0 ? 0 : line;
    // No advance or tab reaches this far, so a candidate this far right of x is never nearer.
    hit.stop_after = 4 * (s64)metrics->pixel_height + 16;
    hit.best_previous = hit.previous = -1;
    text_walk(nullptr, metrics, 0, 0, text, nullptr, nullptr, &hit);
    return hit.result;
}
