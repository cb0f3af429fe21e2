// The layout at the DPIs of common displays, and the view offset of fields wider than their box.
#include "app/layout.h"

#include <gtest/gtest.h>

namespace {

TEST(Layout, ScaleTable) {
    struct Row {
        s32 dpi;
        TextMetrics text;   // pixel height, line, baseline, caret, outline
        s32 margin, band_rows, separator_row, expression_y, result_y, precision_y;
        s32 width, height;
    };
    const Row rows[] = {
        {96, {18, 21, 15, 2, 1}, 14, 37, 37, 8, 47, 74, 500, 110},
        {120, {23, 26, 19, 3, 1}, 18, 46, 46, 10, 59, 93, 625, 138},
        {144, {27, 32, 23, 3, 1}, 21, 56, 56, 12, 71, 111, 750, 165},
        {192, {36, 42, 30, 4, 2}, 28, 74, 74, 16, 94, 148, 1000, 220},
        {288, {54, 63, 45, 6, 3}, 42, 111, 111, 24, 141, 222, 1500, 330},
        {0, {18, 21, 15, 2, 1}, 14, 37, 37, 8, 47, 74, 500, 110},   // unknown: 96
    };
    for (const Row& r : rows) {
        Layout l = layout_for_dpi(r.dpi);
        const TextMetrics& t = l.text;
        EXPECT_EQ(t.pixel_height, r.text.pixel_height) << r.dpi;
        EXPECT_EQ(t.line_height, r.text.line_height) << r.dpi;
        EXPECT_EQ(t.baseline_offset, r.text.baseline_offset) << r.dpi;
        EXPECT_EQ(t.caret_width, r.text.caret_width) << r.dpi;
        EXPECT_EQ(t.outline_width, r.text.outline_width) << r.dpi;
        EXPECT_EQ(l.margin, r.margin) << r.dpi;
        EXPECT_EQ(l.band_rows, r.band_rows) << r.dpi;
        EXPECT_EQ(l.separator_row, r.separator_row) << r.dpi;
        EXPECT_EQ(l.expression_y, r.expression_y) << r.dpi;
        EXPECT_EQ(l.result_y, r.result_y) << r.dpi;
        EXPECT_EQ(l.precision_y, r.precision_y) << r.dpi;
        EXPECT_EQ(l.default_width, r.width) << r.dpi;
        EXPECT_EQ(l.default_height, r.height) << r.dpi;
    }
}

// Whatever the rounding, the parts keep their order at every DPI: the expression line inside
// the band, the separator just below it, the three lines apart and inside the first-run window.
TEST(Layout, LinesStayApartAndInsideTheWindowAtEveryDpi) {
    for (s32 dpi = 72; dpi <= 480; dpi += 1) {
        Layout l = layout_for_dpi(dpi);
        s32 line = l.text.line_height;
        EXPECT_LE(l.expression_y + line, l.band_rows) << dpi;
        EXPECT_EQ(l.separator_row, l.band_rows) << dpi;
        EXPECT_LT(l.separator_row, l.result_y) << dpi;
        EXPECT_LE(l.result_y + line, l.precision_y) << dpi;
        EXPECT_LE(l.precision_y + line, l.default_height) << dpi;
        EXPECT_LT(l.text.baseline_offset, line) << dpi;
        EXPECT_GE(l.text.caret_width, 2) << dpi;
    }
}

TEST(View, OffsetTable) {
    // A box 100 pixels wide, a 2-pixel caret, 10 pixels kept on each side of it.
    const s32 W = 100, CW = 2, M = 10;
    struct Row {
        const char* what;
        s32 offset, caret_x, text_width;
        s32 expected;
    };
    const Row rows[] = {
        {"text that fits", 0, 40, 90, 0},
        {"text that fits, caret in the margin", 0, 97, 98, 0},
        {"text that fits after a longer one", 50, 60, 98, 0},
        {"caret inside stays put", 0, 50, 300, 0},
        {"caret right past the edge", 0, 95, 300, 7},
        {"caret one step further", 7, 103, 300, 15},
        {"caret well inside after scrolling", 15, 60, 300, 15},
        {"caret left past the start", 100, 105, 300, 95},
        {"Home", 150, 0, 300, 0},
        {"End", 0, 300, 300, 212},
        {"End, already there", 212, 300, 300, 212},
        {"the end was deleted", 212, 150, 150, 62},
        {"a selection wider than the box, head at its end", 0, 300, 300, 212},
        {"a selection wider than the box, head at its start", 212, 0, 300, 0},
        {"caret beyond a rewritten, shorter text", 212, 120, 120, 32},
    };
    for (const Row& r : rows) {
        s32 got = view_offset_update(r.offset, r.caret_x, CW, r.text_width, W, M);
        EXPECT_EQ(got, r.expected) << r.what;
        if (r.text_width + CW > W) {
            // The caret is wholly inside the box, the margin kept where the text allows.
            EXPECT_GE(r.caret_x - got, r.caret_x < M ? r.caret_x : M) << r.what;
            EXPECT_LE(r.caret_x + CW - got, W - M) << r.what;
        }
    }
}

TEST(View, NarrowBoxesKeepTheCaretInside) {
    struct Row {
        s32 view_width, offset, caret_x, expected;
    };
    const Row rows[] = {
        {10, 0, 50, 46},    // no room for both margins: the caret in the middle
        {2, 0, 50, 50},     // exactly the caret
        {0, 30, 50, 52},    // no box at all (a window narrower than its margins): the
        {-5, 30, 50, 52},   // caret's right side at the box's edge
    };
    for (const Row& r : rows) {
        EXPECT_EQ(view_offset_update(r.offset, r.caret_x, 2, 300, r.view_width, 10), r.expected)
            << r.view_width;
    }
}

}  // namespace
