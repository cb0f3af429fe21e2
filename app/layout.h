// The window's layout at a display's DPI, and the horizontal view of a field whose text is
// wider than the field. Pure arithmetic: no window, no font.
#pragma once

#include "base/base.h"
#include "draw/text.h"

// The window's colours (ARGB); the text itself is draw/text.h's text_colour.
enum : u32 {
    BACKGROUND_COLOUR = 0xff000000,
    BAND_COLOUR = 0xff333333,   // behind the expression
    SEPARATOR_COLOUR = 0xff7f7f7f,
};

// Every size of the window at one DPI. At 96 DPI these are the sizes the program was drawn
// for (a 21-pixel line, a 14-pixel margin, a 500 x 110 window); at other DPIs each is scaled
// from its 96-DPI value with dpi_scale, so the layout stays in proportion.
struct Layout {
    s32 dpi;
    TextMetrics text;
    s32 margin;           // left of every text; also kept free right of a field
    s32 band_rows;        // the expression band: rows 0 .. band_rows - 1
    s32 separator_row;
    s32 expression_y;     // tops of the three lines
    s32 result_y;
    s32 precision_y;
    s32 default_width;    // the client size of a first run
    s32 default_height;
    s32 view_margin;      // room kept between a scrolled field's caret and its edges
    s32 fade_width;       // columns of fade at an edge that text runs past
};

// A dpi of 0 or below counts as 96.
Layout layout_for_dpi(s32 dpi);

// The view offset (pixels of text hidden left of a field's box) after an edit or caret move:
// moves offset as little as needed to keep the caret (caret_x .. caret_x + caret_width, from
// the text's start) inside a box view_width wide with margin to spare on both sides, and
// never further than the text's end needs. Text that fits (text_width + caret_width within
// view_width) is never scrolled: the result is 0.
s32 view_offset_update(s32 offset, s32 caret_x, s32 caret_width, s32 text_width,
                       s32 view_width, s32 margin);
