// Where assistive technology is told the fields and the caret are: field_caret_rect against
// the caret the frame actually paints, and field_line_rect against the lines the text is drawn
// on, on the headless window backend.
#include "app/app.h"
#include "draw/text.h"
#include "platform/input.h"
#include "platform/window.h"
#include "platform/window_headless.h"
#include "tests/support/pixel_buffer.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const u32 WHITE = 0xffffffff;

void queue(InputEvent event) { ASSERT_TRUE(headless_queue_event(&event)); }

void tap(u16 code) {
    for (u8 state : {KEY_PRESSED, KEY_RELEASED}) {
        InputEvent event = {};
        event.kind = EVENT_KEY;
        event.code = code;
        event.state = state;
        queue(event);
    }
}

void type(const std::string& characters) {
    for (char c : characters) {
        InputEvent event = {};
        event.kind = EVENT_CHAR;
        event.character = (u8)c;
        queue(event);
    }
}

class FieldGeometry : public ::testing::Test {
protected:
    void SetUp() override {
        remove_file(state_file_path());
        set_event_callback(nullptr);   // as in a fresh process, whichever test left one
        // A first run's settings and the frame's flags as a fresh process has them, so that
        // this start-up evaluates and draws as the program's one start-up does.
        app_reset_settings();
        ASSERT_EQ(app_start(), nullptr);
    }
    void TearDown() override {
        InputEvent close = {};
        close.kind = EVENT_CLOSED;
        close.window = app.main_window;
        headless_queue_event(&close);
        window_pump_messages();
        set_event_callback(nullptr);
        remove_file(state_file_path());
    }
    void run() {
        if (headless_queued_count() > 0) {
            ASSERT_TRUE(main_loop_once());
        }
    }
    u32 pixel(s32 x, s32 y) const {
        const Framebuffer& fb = app.main_window->framebuffer;
        return fb.pixels[(u64)y * (u64)fb.width + (u64)x];
    }
    // The left column of the painted caret: two white columns in the line's first and last
    // rows (a glyph drawn after the caret may cover the rows between, but no glyph reaches
    // those two). -1 when there is none.
    s32 painted_caret(s32 top) const {
        s32 bottom = top + line_height - 1;
        for (s32 x = 0; x + 1 < app.main_window->framebuffer.width; x++) {
            if (pixel(x, top) == WHITE && pixel(x + 1, top) == WHITE && pixel(x, bottom) == WHITE &&
                pixel(x + 1, bottom) == WHITE) {
                return x;
            }
        }
        return -1;
    }
};

TEST_F(FieldGeometry, TheCaretRectangleIsWhereTheCaretIsPainted) {
    struct Case {
        const char* name;
        int tabs;              // focus steps from the expression
        const char* typed;     // replaces the whole text the focus move selected
        std::vector<u16> keys; // then these
    } cases[] = {
        {"expression at the end", 0, "12*3", {}},
        {"expression in the middle", 0, "12*3", {KEY_LEFT, KEY_LEFT}},
        {"expression at the start", 0, "12*3", {KEY_HOME}},
        {"emptied expression", 0, "", {KEY_BACKSPACE}},
        {"after a tab", 0, "1\t2", {KEY_LEFT}},
        {"result at its end", 1, "", {KEY_END}},
        {"precision after the label", 2, "123", {}},
        {"precision in the middle", 2, "123", {KEY_LEFT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        while (app.focused_field != &app.expression_field) focus_move(false);
        for (int i = 0; i < c.tabs; i++) tap(KEY_TAB);
        type(c.typed);
        for (u16 k : c.keys) tap(k);
        run();
        Rect caret = field_caret_rect(app.focused_field);
        EXPECT_EQ(caret.w, 2);
        EXPECT_EQ(caret.h, line_height);
        EXPECT_EQ(painted_caret(caret.y), caret.x);
        Rect line = field_line_rect(app.focused_field);
        EXPECT_EQ(line.y, caret.y);
        EXPECT_LE(line.x, caret.x);
        EXPECT_LT(caret.x, line.x + line.w);
    }
}

TEST_F(FieldGeometry, LinesSitWhereTheirTextIsDrawnAndReachTheRightEdge) {
    struct Row {
        const TextBuffer* field;
        s32 top;
    } rows[] = {{&app.expression_field, 8}, {&app.result_field, 47}, {&app.precision_field, 74}};
    for (s32 width : {500, 230}) {
        InputEvent resize = {};
        resize.kind = EVENT_RESIZED;
        resize.width = width;
        resize.height = 110;
        queue(resize);
        run();
        for (const Row& row : rows) {
            Rect line = field_line_rect(row.field);
            EXPECT_EQ(line.y, row.top) << width;
            EXPECT_EQ(line.h, line_height) << width;
            EXPECT_EQ(line.x + line.w, app.main_window->client_width) << width;
        }
    }
    // The precision text starts after the label: its line does too, and nothing of the
    // label's ink lies inside it.
    Rect precision = field_line_rect(&app.precision_field);
    PixelBuffer scratch(300, 30, 0);
    EXPECT_EQ(precision.x, 14 + draw_text(&scratch.framebuffer, 0, 0, STR("Precision: "), nullptr).width);
    EXPECT_EQ(field_line_rect(&app.expression_field).x, 14);
}

}  // namespace
