// The mouse and undo in the program, on the headless window backend: clicks that focus and
// place the caret where the text is drawn (also scrolled, also at 144 DPI), drags both ways
// and past the box's edge, Shift+click, double and triple clicks, the pointer's shape, and
// undo in each field (the precision's saved, the result's never recorded).
#include "app/app.h"
#include "app_settings.h"
#include "app_script.h"
#include "app/layout.h"
#include "draw/text.h"
#include "platform/input.h"
#include "platform/window.h"
#include "platform/window_headless.h"
#include "tests/support/events.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace {

const char* const START_RESULT = "2.12765957446808510638297872340425531914893617021276";

std::string text(const TextBuffer& buffer) { return std::string(buffer.data, buffer.length); }


//~ The pointer, in client coordinates (the events carry screen ones, as the backends send).

void move(s32 x, s32 y) { queue(pointer_event(app.main_window->client_x + x, app.main_window->client_y + y)); }

void button(u8 state, s32 x, s32 y, u8 clicks = 1, u16 code = CODE_MOUSE_LEFT) {
    InputEvent e = button_event(code, state, app.main_window->client_x + x, app.main_window->client_y + y);
    if (state == KEY_PRESSED) {
        e.clicks = clicks;
        e.double_click = clicks == 2;
    }
    queue(e);
}

void click(s32 x, s32 y, u8 clicks = 1) {
    button(KEY_PRESSED, x, y, clicks);
    button(KEY_RELEASED, x, y);
}

CursorRange only_range() {
    EXPECT_EQ(app.edit_state.count, 1);
    return app.edit_state.count ? DYNARRAY_AT(app.edit_state, CursorRange, 0) : CursorRange{-1, -1};
}

// Where the boundary before byte offset of field is drawn now, in client columns: from the
// line's start unfocused, from the view the caret says when focused.
s32 x_at(const TextBuffer* field, s64 offset) {
    const TextMetrics metrics = layout_for_dpi(app.main_window->dpi).text;
    Str s = {field->length, field->data};
    s32 origin = field_line_rect(field).x;
    if (field == app.focused_field) {
        s64 head = DYNARRAY_AT(app.edit_state, CursorRange, app.edit_state.count - 1).head;
        origin = field_caret_rect(field).x - text_spot(&metrics, s, head).x;
    }
    return origin + text_spot(&metrics, s, offset).x;
}

s32 mid_y(const TextBuffer* field) {
    Rect line = field_line_rect(field);
    return line.y + line.h / 2;
}

#define EXPECT_RANGE(anchor_, head_)                         \
    do {                                                     \
        CursorRange r_ = only_range();                       \
        EXPECT_EQ(r_.anchor, anchor_);                       \
        EXPECT_EQ(r_.head, head_);                           \
    } while (0)

void close_main_window() {
    InputEvent close = closed_event(app.main_window);
    headless_queue_event(&close);
    window_pump_messages();
    set_event_callback(nullptr);
}

// A first run's start: no state file, and the frame's flags as a fresh process has them.
void start_program() {
    remove_file(state_file_path());
    reset_settings();
    set_event_callback(nullptr);   // the placement at start-up reaches no callback
    headless_record = HeadlessRecord{0, 0, -1};
    ASSERT_EQ(app_start(), nullptr);
}

class Mouse : public ::testing::Test {
protected:
    void SetUp() override {
        start_program();
        release_modifiers();
    }
    void TearDown() override {
        release_modifiers();
        close_main_window();
        remove_file(state_file_path());
    }
};

//~ Clicks

TEST_F(Mouse, APressPlacesTheCaretAtTheNearestBoundaryOfTheLineItHits) {
    const s32 ey = mid_y(&app.expression_field), ry = mid_y(&app.result_field), py = mid_y(&app.precision_field);
    struct Step {
        const char* what;
        s32 x, y;
        u16 code;
        const TextBuffer* focus;
        s32 anchor, head;   // -1: the range as it was
    };
    // Glyphs are 8 pixels wide here; the offsets below are taken from the drawn text.
    const s32 e3 = x_at(&app.expression_field, 3), r2 = x_at(&app.result_field, 2), p1 = x_at(&app.precision_field, 1);
    const Step steps[] = {
        {"3 pixels right of boundary 3", e3 + 3, ey, CODE_MOUSE_LEFT, &app.expression_field, 3, 3},
        {"5 pixels right of it: nearer 4", e3 + 5, ey, CODE_MOUSE_LEFT, &app.expression_field, 4, 4},
        {"right of the text's end", 480, ey, CODE_MOUSE_LEFT, &app.expression_field, 10, 10},
        {"the right button", e3, ey, CODE_MOUSE_RIGHT, &app.expression_field, 10, 10},
        {"the result takes the focus, not its whole text", r2, ry, CODE_MOUSE_LEFT, &app.result_field, 2, 2},
        {"the precision after its label", p1, py, CODE_MOUSE_LEFT, &app.precision_field, 1, 1},
        {"the label is not the line", 20, py, CODE_MOUSE_LEFT, &app.precision_field, 1, 1},
        {"nor the separator", 100, field_line_rect(&app.expression_field).y + 29, CODE_MOUSE_LEFT, &app.precision_field, 1, 1},
        {"above the first line", 100, 2, CODE_MOUSE_LEFT, &app.precision_field, 1, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        button(KEY_PRESSED, s.x, s.y, 1, s.code);
        button(KEY_RELEASED, s.x, s.y, 1, s.code);
        run();
        EXPECT_EQ(app.focused_field, s.focus);
        EXPECT_RANGE(s.anchor, s.head);
        // The caret is drawn where the press put it.
        if (s.anchor == s.head) {
            EXPECT_EQ(field_caret_rect(app.focused_field).x, x_at(app.focused_field, s.head));
        }
    }
    // Clicks change no text, and the result stays the evaluator's.
    EXPECT_EQ(text(app.expression_field), "100/(40+7)");
    EXPECT_EQ(text(app.result_field), START_RESULT);
    EXPECT_EQ(text(app.precision_field), "50");
}

TEST_F(Mouse, DragsSelectEitherWayAndShiftPressExtendsFromTheAnchor) {
    const s32 y = mid_y(&app.expression_field);
    auto at = [](s64 offset) { return x_at(&app.expression_field, offset); };
    button(KEY_PRESSED, at(2), y);
    move(at(6) - 2, y);
    run();
    EXPECT_RANGE(2, 6);
    move(at(7), y + 30);   // below the line, the pointer still drags along it
    button(KEY_RELEASED, at(7), y + 30);
    run();
    EXPECT_RANGE(2, 7);
    move(at(9), y);   // the button is up: nothing follows
    run();
    EXPECT_RANGE(2, 7);

    button(KEY_PRESSED, at(6), y);
    move(at(1), y);
    move(-40, y);   // left of the window: the start
    button(KEY_RELEASED, -40, y);
    run();
    EXPECT_RANGE(6, 0);

    click(at(2), y);
    key(KEY_SHIFT, KEY_PRESSED);
    click(at(8), y);
    run();
    EXPECT_RANGE(2, 8);
    click(at(0), y);
    key(KEY_SHIFT, KEY_RELEASED);
    run();
    EXPECT_RANGE(2, 0);
    EXPECT_EQ(text(app.expression_field), "100/(40+7)");
}

TEST_F(Mouse, ADoubleClickSelectsAWordAndATripleClickTheLine) {
    const s32 y = mid_y(&app.expression_field);
    auto at = [](s64 offset) { return x_at(&app.expression_field, offset); };
    // "100/(40+7)": on the 0 of 40 (the pointer over the character's middle), then on '/'.
    click(at(6) + 4, y, 2);
    run();
    EXPECT_RANGE(5, 7);
    click(at(3) + 4, y, 2);
    run();
    EXPECT_RANGE(3, 4);
    // Dragging on from a double click takes whole words.
    button(KEY_PRESSED, at(5) + 1, y, 2);
    move(at(1), y);
    button(KEY_RELEASED, at(1), y);
    run();
    EXPECT_RANGE(7, 0);
    click(at(5), y, 3);
    run();
    EXPECT_RANGE(0, 10);
}

TEST_F(Mouse, AScrolledLineIsHitAsDrawnAndADragPastItsEdgeScrollsOn) {
    std::string long_text;
    for (int i = 0; i < 20; i++) long_text += "123456789+";
    type(long_text);
    run();
    const s32 y = mid_y(&app.expression_field);
    // The view is scrolled to the end: a press 3 pixels right of the boundary before the
    // fifth-last character puts the caret there.
    s32 x = x_at(&app.expression_field, 195);
    ASSERT_GT(x, field_line_rect(&app.expression_field).x);
    click(x + 3, y);
    run();
    EXPECT_RANGE(195, 195);

    tap(KEY_HOME);
    run();
    const Layout l = layout_for_dpi(96);
    s32 past_right = app.main_window->client_width - l.margin + 4;
    button(KEY_PRESSED, x_at(&app.expression_field, 0), y);
    move(past_right, y);
    run();
    s32 first = only_range().head;
    EXPECT_GT(first, 0);
    // Held there, the line scrolls on at each turn of the loop, the caret inside the box.
    for (int turn = 0; turn < 4; turn++) ASSERT_TRUE(main_loop_once());
    s32 later = only_range().head;
    EXPECT_GT(later, first);
    Rect caret = field_caret_rect(&app.expression_field);
    EXPECT_LE(caret.x + caret.w, app.main_window->client_width - l.margin);
    button(KEY_RELEASED, past_right, y);
    run();
    EXPECT_EQ(only_range().anchor, 0);
    EXPECT_EQ(text(app.expression_field), long_text);
}

TEST(MouseDpi, ClicksAndDragsAt144DpiHitTheScaledText) {
    set_event_callback(nullptr);
    headless_dpi = 144;
    start_program();
    headless_dpi = 96;
    const s32 y = mid_y(&app.expression_field);
    auto at = [](s64 offset) { return x_at(&app.expression_field, offset); };
    ASSERT_EQ(at(1) - at(0), 12);   // 12 pixels a character at 150 %
    click(at(4) + 5, y);
    run();
    EXPECT_RANGE(4, 4);
    button(KEY_PRESSED, at(4) + 7, y);   // nearer 5
    move(at(8) - 5, y);
    button(KEY_RELEASED, at(8) - 5, y);
    run();
    EXPECT_RANGE(5, 8);
    click(at(6) + 6, y, 2);
    run();
    EXPECT_RANGE(5, 7);   // "40"
    click(x_at(&app.precision_field, 1), mid_y(&app.precision_field));
    run();
    EXPECT_EQ(app.focused_field, &app.precision_field);
    EXPECT_RANGE(1, 1);
    close_main_window();
    remove_file(state_file_path());
}

TEST_F(Mouse, ThePointerIsTheIBeamOverTheLinesAndTheArrowElsewhere) {
    struct Spot {
        s32 x, y;
        u8 cursor;
    };
    const Spot spots[] = {
        {100, mid_y(&app.expression_field), CURSOR_IBEAM},
        {499, mid_y(&app.result_field), CURSOR_IBEAM},   // the margin right of the box is the line's
        {200, mid_y(&app.precision_field), CURSOR_IBEAM},
        {20, mid_y(&app.precision_field), CURSOR_ARROW},   // the label
        {100, 37, CURSOR_ARROW},                       // the separator
        {5, 2, CURSOR_ARROW},
    };
    for (const Spot& s : spots) {
        move(s.x, s.y);
        run();
        EXPECT_EQ(headless_record.cursor, (s32)s.cursor) << s.x << "," << s.y;
    }
    // During a drag the I-beam stays, wherever the pointer goes.
    button(KEY_PRESSED, 100, mid_y(&app.expression_field));
    move(100, 100);
    run();
    EXPECT_EQ(headless_record.cursor, (s32)CURSOR_IBEAM);
    button(KEY_RELEASED, 100, 100);
    move(100, 101);
    run();
    EXPECT_EQ(headless_record.cursor, (s32)CURSOR_ARROW);
}

//~ Undo in the program

TEST_F(Mouse, UndoInEachFieldAndAClickEndsARun) {
    // In the expression: a click ends the typing run, even at the caret's own place.
    type("12");
    run();
    click(x_at(&app.expression_field, 2), mid_y(&app.expression_field));
    type("3");
    run();
    EXPECT_EQ(text(app.expression_field), "123");
    EXPECT_EQ(text(app.result_field), "123");
    tap_with(KEY_CTRL, KEY_Z);
    run();
    EXPECT_EQ(text(app.expression_field), "12");
    EXPECT_EQ(text(app.result_field), "12");
    tap_with(KEY_CTRL, KEY_Z);
    run();
    EXPECT_EQ(text(app.expression_field), "100/(40+7)");
    EXPECT_RANGE(0, 10);

    // The precision: undo sets the precision back and saves it as typing would.
    tap(KEY_TAB);
    tap(KEY_TAB);
    type("7");
    run();
    EXPECT_EQ(text(app.result_field), "2.1276595");
    tap_with(KEY_CTRL, KEY_Z);
    run();
    EXPECT_EQ(text(app.precision_field), "50");
    EXPECT_EQ(text(app.result_field), START_RESULT);
    if (!expect_portable()) {
        std::string saved = read_whole_file(state_file_path());
        ASSERT_EQ(saved.size(), (size_t)STATE_RECORD_SIZE);
        EXPECT_EQ(saved.substr(20), std::string("\x32\0\0\0", 4));
    }

    // The result keeps no history: its text is the evaluator's.
    EXPECT_EQ(field_history(&app.result_field), nullptr);
    tap(KEY_TAB);
    tap(KEY_TAB);
    type("9");
    run();
    EXPECT_EQ(text(app.result_field), START_RESULT);
    u32 presents = headless_record.presents;
    tap_with(KEY_CTRL, KEY_Z);
    run();
    EXPECT_EQ(text(app.result_field), START_RESULT);
    EXPECT_EQ(headless_record.presents, presents) << "an undo with nothing to undo redrew";
}

}  // namespace
