// Text drawing: one field's bytes as glyphs of the program's Font, with kerning, tabs,
// newlines, and the caret or selection of each CursorRange of an EditState.
#pragma once

#include "base/base.h"
#include "edit/cursor.h"
#include "platform/window.h"

enum : s32 {
    text_pixel_height = 18,   // selects the GlyphCache
    line_height = 21,         // line to line; also the height of the caret and selections
    baseline_offset = 15,     // from a line's top down to its baseline
};

enum : u32 {
    text_colour = 0xffffffff,
    caret_colour = 0xffffffff,
    selection_fill_colour = 0x32ffffff,
    selection_outline_colour = 0xc8ffffff,
};

struct TextExtent {
    s32 width;    // widest line
    s32 height;   // lines x line_height
};

struct Font;

// The Font text is drawn with while main_font is all zero; the app points it at the
// compiled-in font. Null, or an all-zero Font, draws nothing: each byte advances as a
// missing glyph.
extern Font* text_fallback_font;

//~ Text at a display's scale

// The pixel sizes of text on a display of some DPI. At 96 DPI they are the constants above.
struct TextMetrics {
    s32 pixel_height;      // selects the GlyphCache
    s32 line_height;       // line to line; also the height of the caret and selections
    s32 baseline_offset;   // from a line's top down to its baseline
    s32 caret_width;       // 2 at 96 DPI
    s32 outline_width;     // of a selection's outline: 1 at 96 DPI
};

// pixels (a size at 96 DPI) at dpi: pixels x dpi / 96, halves rounded up, so 96 DPI keeps
// every size and 144 DPI turns 21 into 32. A dpi of 0 or below counts as 96.
s32 dpi_scale(s32 pixels, s32 dpi);
// Every text size scaled with dpi_scale; the outline grows only by whole multiples of 96 DPI
// (1 pixel up to 191 DPI, 2 from 192), so it stays a crisp line.
TextMetrics text_metrics_for_dpi(s32 dpi);

// Where byte offset lies in text, and how wide the text is, as draw_text_scaled draws it.
struct TextSpot {
    s32 x;       // pen x at offset, from the start of its line (an offset past the end: the end)
    s32 line;    // 0 for the first line
    s32 width;   // widest line of the whole text
};
TextSpot text_spot(const TextMetrics* metrics, Str text, s64 offset);

// Where a point falls in text as draw_text_scaled lays it out (kerning, tabs and missing
// glyphs included, since the same walk measures it): the character boundary nearest x on
// line, and the start of the character drawn at x (the line's first or last one when x lies
// beyond its ends; the line's end itself on an empty line). x counts pixels from the start of
// the lines, line counts lines from the first (below 0: the first; past the last: the last).
// Boundaries are 0, the bytes that start a UTF-8 character and the end of each line.
struct TextHit {
    s64 boundary;
    s64 character;
};
TextHit text_hit(const TextMetrics* metrics, Str text, s64 x, s64 line);

// Draws text with its first line's top-left corner at (x, y), clipped to the framebuffer, and
// paints the caret or selection of every range of edit_or_null (the ranges in ascending,
// non-overlapping order; an empty list paints nothing). Bytes are codes one by one, without
// multi-byte decoding. Uses main_font, or text_fallback_font when main_font is all zero.
// The extent counts the whole text, drawn or clipped.
TextExtent draw_text(Framebuffer* framebuffer, s32 x, s32 y, Str text,
                     const EditState* edit_or_null);
// draw_text with the sizes of metrics; draw_text is this with text_metrics_for_dpi(96).
TextExtent draw_text_scaled(Framebuffer* framebuffer, const TextMetrics* metrics, s32 x, s32 y,
                            Str text, const EditState* edit_or_null);
// draw_text_scaled that also gives the text_spot of offset from the same walk.
TextExtent draw_text_spotted(Framebuffer* framebuffer, const TextMetrics* metrics, s32 x, s32 y,
                             Str text, const EditState* edit_or_null, s64 offset, TextSpot* spot);
