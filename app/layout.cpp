// The window's layout scaled for a DPI, and the view offset rule of long fields.
#include "app/layout.h"

#include "app/app.h"

Layout layout_for_dpi(s32 dpi) {
    if (dpi <= 0) dpi = 96;
    Layout l;
    l.dpi = dpi;
    l.text = text_metrics_for_dpi(dpi);
    // The 96-DPI layout is built on the 21-pixel line: the band ends 16 rows below one
    // line, the result starts 26 rows below it, the precision 32 rows below two.
    l.margin = dpi_scale(14, dpi);
    l.band_rows = dpi_scale(line_height + 16, dpi);
    l.separator_row = dpi_scale(line_height + 16, dpi);
    l.expression_y = dpi_scale(8, dpi);
    l.result_y = dpi_scale(line_height + 26, dpi);
    l.precision_y = dpi_scale(2 * line_height + 32, dpi);
    l.default_width = dpi_scale(APP_DEFAULTS.saved_width, dpi);
    l.default_height = dpi_scale(APP_DEFAULTS.saved_height, dpi);
    l.view_margin = dpi_scale(24, dpi);   // three characters of the compiled-in font
    l.fade_width = dpi_scale(10, dpi);
    return l;
}

s32 view_offset_update(s32 offset, s32 caret_x, s32 caret_width, s32 text_width,
                       s32 view_width, s32 margin) {
    if (view_width < 0) view_width = 0;
    if ((s64)text_width + caret_width <= view_width) return 0;
    // A box too narrow for both margins keeps the caret in its middle.
    s64 room = margin;
    if (2 * room + caret_width > view_width) room = (view_width - caret_width) / 2;
    if (room < 0) room = 0;

    s64 o = offset;
    s64 lowest = (s64)caret_x + caret_width + room - view_width;   // the caret's right side
    s64 highest = (s64)caret_x - room;                              // its left side
    if (o > highest) o = highest;
    if (o < lowest) o = lowest;
    // No further than the end of the text with the caret after it needs.
    s64 end = (s64)text_width + caret_width + room - view_width;
    if (o > end) o = end;
    if (o < 0) o = 0;
    return o > INT32_MAX ? INT32_MAX : (s32)o;
}
