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

// Draws text with its first line's top-left corner at (x, y), clipped to the framebuffer, and
// paints the caret or selection of every range of edit_or_null (the ranges in ascending,
// non-overlapping order; an empty list paints nothing). Bytes are codes one by one, without
// multi-byte decoding. Uses main_font, or text_fallback_font when main_font is all zero.
// The extent counts the whole text, drawn or clipped.
TextExtent draw_text(Framebuffer* framebuffer, s32 x, s32 y, Str text,
                     const EditState* edit_or_null);
