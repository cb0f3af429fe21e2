// The kept calculations driven as the program runs them, on the headless backend: Enter keeps
// (never a message, never the newest twice, once a long result arrives, the expression
// selected after it), Up and Down recall with the draft kept and each recall one undo step,
// Up and Down step the precision, the list's rows and what a click or the wheel does there,
// its Clear button, and history.txt across a restart (none at all in portable mode).
#include "app/app.h"
#include "app/compute.h"
#include "app/kept.h"
#include "app/layout.h"
#include "app/worker.h"
#include "app_script.h"
#include "app_settings.h"
#include "base/os.h"
#include "edit/clipboard.h"
#include "platform/window.h"
#include "platform/window_headless.h"
#include "tests/support/events.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <string>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <vector>

namespace {

std::string text(const TextBuffer& buffer) { return std::string(buffer.data, buffer.length); }
std::string text(Str s) { return std::string(s.data, s.length); }

std::string history_path() {
    static Arena arena = arena_init(1 << 20, 1 << 16);
    Str file = ::history_file_path(&arena, true);
    std::string path = file.data ? std::string(file.data, file.length) : "";
    arena_reset(&arena);
    return path;
}

const KeptEntry& entry(s64 back) {   // 1: the newest
    return ((const KeptEntry*)kept.entries.items)[kept.entries.count - back];
}

std::vector<std::string> expressions() {   // newest first
    std::vector<std::string> all;
    for (s64 back = 1; back <= kept.entries.count; back++) all.push_back(text(kept_expression(&entry(back))));
    return all;
}

CursorRange only_range() {
    EXPECT_EQ(app.edit_state.count, 1);
    return DYNARRAY_AT(app.edit_state, CursorRange, 0);
}

void enter() { tap(KEY_ENTER); }

// Replaces the expression with typed text: Ctrl+A, then the characters.
void set_expression(const std::string& typed) {
    tap_with(KEY_CTRL, KEY_A);
    type(typed);
}

void keep(const std::string& typed) {
    set_expression(typed);
    enter();
    run();
}

void close_main_window() {
    InputEvent close = closed_event(app.main_window);
    headless_queue_event(&close);
    window_pump_messages();
    set_event_callback(nullptr);
}

class Kept : public ::testing::Test {
protected:
    void SetUp() override {
        remove_file(state_file_path());
        remove_file(history_path());
        start();
    }
    void TearDown() override {
        close_main_window();
        kept_wait_written(-1);
        remove_file(state_file_path());
        remove_file(history_path());
    }
    void start() {
        reset_settings();
        set_event_callback(nullptr);
        ASSERT_EQ(app_start(), nullptr);
    }
    void restart() {
        close_main_window();
        start();
    }
    void press(s32 x, s32 y, u8 clicks = 1) {
        InputEvent down = button_event(CODE_MOUSE_LEFT, KEY_PRESSED, app.main_window->client_x + x, app.main_window->client_y + y);
        down.clicks = clicks;
        down.double_click = clicks == 2;
        queue(down);
        queue(button_event(CODE_MOUSE_LEFT, KEY_RELEASED, app.main_window->client_x + x, app.main_window->client_y + y));
        run();
    }
    void tall(s32 height) {
        queue(resized_event(500, height));
        run();
    }
};

//~ Keeping

TEST_F(Kept, EnterKeepsNumbersOnlyAndNeverTheNewestTwice) {
    const struct {
        const char* typed;
        const char* precision;   // typed into the precision field first, or null
        std::vector<std::string> after;   // the expressions kept, newest first
    } steps[] = {
        {"1+2", nullptr, {"1+2"}},
        {"1+2", nullptr, {"1+2"}},                      // the newest again: not kept twice
        {"", nullptr, {"1+2"}},                         // "No expression."
        {"1+", nullptr, {"1+2"}},                       // a message
        {"2^3", nullptr, {"1+2"}},                      // "Invalid character."
        {"-7%3", nullptr, {"-7%3", "1+2"}},             // a negative result
        {"1/3", nullptr, {"1/3", "-7%3", "1+2"}},
        {"1/3", "3", {"1/3", "1/3", "-7%3", "1+2"}},    // the same text at another precision
        {"1+2", nullptr, {"1+2", "1/3", "1/3", "-7%3", "1+2"}},   // only the newest counts
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.typed);
        if (step.precision) {
            tap_with(KEY_SHIFT, KEY_TAB);
            set_expression(step.precision);
            tap(KEY_TAB);
        }
        keep(step.typed);
        EXPECT_EQ(expressions(), step.after);
    }
    EXPECT_EQ(entry(2).precision, 3);
    EXPECT_EQ(text(kept_result(&entry(2))), "0.3333");
    EXPECT_EQ(entry(3).precision, 50);
    EXPECT_EQ(text(kept_result(&entry(4))), "-1");
}

TEST_F(Kept, AfterEnterTheWholeExpressionIsSelectedInTheExpressionField) {
    const struct {
        int tabs;   // Enter pressed in: 0 the expression, 1 the result, 2 the precision
    } fields[] = {{0}, {1}, {2}};
    for (const auto& f : fields) {
        SCOPED_TRACE(f.tabs);
        set_expression("12*12");
        for (int i = 0; i < f.tabs; i++) tap(KEY_TAB);
        enter();
        run();
        EXPECT_EQ(app.focused_field, &app.expression_field);
        CursorRange range = only_range();
        EXPECT_EQ(range.anchor, 0);
        EXPECT_EQ(range.head, 5);
    }
    // Typing starts a new calculation; End continues this one.
    type("7");
    run();
    EXPECT_EQ(text(app.expression_field), "7");
    keep("12*12");
    tap(KEY_END);
    type("+1");
    run();
    EXPECT_EQ(text(app.expression_field), "12*12+1");
    EXPECT_EQ(text(app.result_field), "145");
    // A message keeps nothing and selects nothing.
    set_expression("1+");
    enter();
    run();
    EXPECT_EQ(only_range().anchor, 2);
    // The character Enter also sends changes nothing.
    queue(char_event(10));
    run();
    EXPECT_EQ(text(app.expression_field), "1+");
}

// Enter while the result is still being computed keeps it when it arrives; an edit before
// that asks for another result, and the Enter keeps nothing.
TEST_F(Kept, EnterDuringALongEvaluationKeepsTheResultWhenItArrives) {
    compute_budget_ms = 0;
    for (bool edited : {false, true}) {
        SCOPED_TRACE(edited);
        set_expression(edited ? "2/7" : "1/7");
        tap_with(KEY_SHIFT, KEY_TAB);
        set_expression("3000000");
        enter();
        run();
        ASSERT_TRUE(compute_pending());
        EXPECT_EQ(kept.entries.count, edited ? 1 : 0);
        if (edited) {
            type("+1");   // the expression was selected by the Enter
            run();
        }
        for (int turn = 0; turn < 100000 && compute_pending(); turn++) ASSERT_TRUE(main_loop_once());
        ASSERT_FALSE(compute_pending());
    }
    ASSERT_EQ(expressions(), std::vector<std::string>{"1/7"});
    EXPECT_EQ(entry(1).precision, 3000000);
    EXPECT_EQ(entry(1).result_length, 3000003u);   // "0.", the first digit and 3,000,000 more
    EXPECT_TRUE(kept_result_cut(&entry(1)));
    EXPECT_EQ(text(kept_result(&entry(1))).substr(0, 8), "0.142857");
}

//~ Recall

TEST_F(Kept, UpAndDownWalkTheEntriesAndBringTheDraftBack) {
    for (const char* e : {"1+1", "2+2", "3+3"}) keep(e);
    set_expression("4+");   // a draft, not kept
    run();
    const struct {
        u16 key;
        const char* want;
    } steps[] = {
        {KEY_UP, "3+3"}, {KEY_UP, "2+2"}, {KEY_UP, "1+1"}, {KEY_UP, "1+1"},   // stays at the oldest
        {KEY_DOWN, "2+2"}, {KEY_DOWN, "3+3"}, {KEY_DOWN, "4+"}, {KEY_DOWN, "4+"},   // the draft, then nothing
        {KEY_UP, "3+3"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.key == KEY_UP ? "Up to " : "Down to ") + step.want);
        tap(step.key);
        run();
        EXPECT_EQ(text(app.expression_field), step.want);
        CursorRange range = only_range();   // the caret at the end
        EXPECT_EQ(range.anchor, (s32)strlen(step.want));
        EXPECT_EQ(range.head, (s32)strlen(step.want));
    }
    EXPECT_EQ(text(app.result_field), "6");
    // An edit ends the recall: Up starts again from the newest, with the edited text as the draft.
    type("0");
    tap(KEY_UP);
    run();
    EXPECT_EQ(text(app.expression_field), "3+3");
    tap(KEY_DOWN);
    run();
    EXPECT_EQ(text(app.expression_field), "3+30");
    // The precision is left as it was.
    EXPECT_EQ(app.precision_value, 50);
}

TEST_F(Kept, EachRecallIsOneUndoStep) {
    for (const char* e : {"1+1", "2+2"}) keep(e);
    set_expression("9");
    tap(KEY_UP);
    tap(KEY_UP);
    run();
    ASSERT_EQ(text(app.expression_field), "1+1");
    for (const char* want : {"2+2", "9"}) {
        tap_with(KEY_CTRL, KEY_Z);
        run();
        EXPECT_EQ(text(app.expression_field), want);
    }
    tap_with(KEY_CTRL, KEY_Y);
    run();
    EXPECT_EQ(text(app.expression_field), "2+2");
}

// Held down, Up walks through every entry, one per repeat, and back with Down.
TEST_F(Kept, AutoRepeatWalksThroughManyEntries) {
    const int count = 300;
    for (int i = 0; i < count; i++) {
        set_expression(std::to_string(i) + "+0");
        enter();
    }
    run();
    ASSERT_EQ(kept.entries.count, count);
    key(KEY_UP, KEY_PRESSED);
    for (int i = 1; i < count + 10; i++) key(KEY_UP, KEY_REPEATED);
    key(KEY_UP, KEY_RELEASED);
    run();
    EXPECT_EQ(text(app.expression_field), "0+0");
    key(KEY_DOWN, KEY_PRESSED);
    for (int i = 1; i < count - 1; i++) key(KEY_DOWN, KEY_REPEATED);
    run();
    EXPECT_EQ(text(app.expression_field), std::to_string(count - 1) + "+0");
    key(KEY_DOWN, KEY_REPEATED);
    key(KEY_DOWN, KEY_RELEASED);
    run();
    EXPECT_EQ(text(app.expression_field), std::to_string(count - 1) + "+0");   // the draft was that text
}

TEST_F(Kept, UpAndDownStepThePrecisionWithinItsRangeAsOneUndoStep) {
    const struct {
        const char* start;
        u16 key;
        int presses;
        const char* want;
        s32 value;
    } cases[] = {
        {"50", KEY_UP, 1, "51", 51},
        {"50", KEY_DOWN, 3, "47", 47},
        {"1", KEY_DOWN, 4, "0", 0},                          // never below 0
        {"2147483646", KEY_UP, 3, "2147483647", 2147483647},   // the largest precision
        {"12a3", KEY_UP, 1, "124", 124},                     // from the value the text gives
    };
    keep("1+1");   // quick at any precision
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + (c.key == KEY_UP ? " up" : " down"));
        tap_with(KEY_SHIFT, KEY_TAB);
        set_expression(c.start);
        run();
        for (int i = 0; i < c.presses; i++) tap(c.key);
        run();
        EXPECT_EQ(text(app.precision_field), c.want);
        EXPECT_EQ(app.precision_value, c.value);
        // The run of steps is one undo step.
        tap_with(KEY_CTRL, KEY_Z);
        run();
        EXPECT_EQ(text(app.precision_field), c.start);
        tap(KEY_TAB);
        run();
    }
    // A key between two steps starts another run; so does an edit, even one that leaves the
    // text as the last step left it.
    tap_with(KEY_SHIFT, KEY_TAB);
    set_expression("10");
    run();
    for (bool edit : {false, true}) {
        SCOPED_TRACE(edit ? "2 typed and deleted" : "End");
        set_expression("10");
        tap(KEY_UP);
        if (edit) {
            type("2");
            tap(KEY_BACKSPACE);
        } else {
            tap(KEY_END);
        }
        tap(KEY_UP);
        run();
        EXPECT_EQ(text(app.precision_field), "12");
        tap_with(KEY_CTRL, KEY_Z);
        run();
        EXPECT_EQ(text(app.precision_field), "11");
    }
    tap(KEY_TAB);
    run();
    // Saved as typing saves it.
    tap_with(KEY_SHIFT, KEY_TAB);
    tap(KEY_UP);
    run();
    if (!expect_portable()) {
        std::string saved = read_whole_file(state_file_path());
        ASSERT_EQ(saved.size(), (size_t)STATE_RECORD_SIZE);
        EXPECT_EQ((u8)saved[20], 11 + 1);
    }
    // In the result field the arrows do nothing.
    tap(KEY_TAB);
    tap(KEY_TAB);
    tap(KEY_UP);
    run();
    EXPECT_EQ(text(app.precision_field), "12");
}

//~ The list

TEST_F(Kept, TheListShowsTheNewestFirstAndAClickBringsAnEntryBack) {
    for (const char* e : {"1+1", "2+2", "3+3"}) keep(e);
    const Layout l = layout_for_dpi(96);
    // At the default size there is no list.
    EXPECT_EQ(kept.rows.count, 0);
    tall(110 + l.text.line_height * 2 + 10);   // room for two rows and a part of a third
    ASSERT_EQ(kept.rows.count, 3);
    const KeptRow* rows = (const KeptRow*)kept.rows.items;
    EXPECT_EQ(rows[0].entry, 2);
    EXPECT_EQ(rows[2].entry, 0);
    EXPECT_EQ(rows[0].expression.y, 116);
    EXPECT_EQ(rows[1].expression.y, 116 + l.text.line_height);

    const struct {
        s32 x, dy;   // from a row's expression box
        s64 row;
        u8 part;
    } hits[] = {
        {0, 0, 0, KEPT_EXPRESSION},          // the left margin counts as the expression
        {20, 5, 1, KEPT_EXPRESSION},
        {499, 20, 0, KEPT_RESULT},           // to the right edge
        {20, -1, 0, KEPT_MISS},              // above the first row
    };
    for (const auto& h : hits) {
        SCOPED_TRACE(h.row * 100 + h.x);
        KeptHit hit = kept_hit(h.x, rows[h.row].expression.y + h.dy);
        EXPECT_EQ(hit.part, h.part);
        if (h.part) {
            EXPECT_EQ(hit.entry, rows[h.row].entry);
        }
    }
    EXPECT_EQ(kept_hit(rows[0].result.x - 1, rows[0].result.y).part, KEPT_EXPRESSION);
    EXPECT_EQ(kept_hit(rows[0].result.x, rows[0].result.y).part, KEPT_RESULT);

    // A click on the second row's expression brings "2+2" back, as two Ups would; Down then
    // goes on from there.
    set_expression("draft");
    run();
    press(20, rows[1].expression.y + 5);
    EXPECT_EQ(text(app.expression_field), "2+2");
    tap(KEY_DOWN);
    run();
    EXPECT_EQ(text(app.expression_field), "3+3");
    tap(KEY_DOWN);
    run();
    EXPECT_EQ(text(app.expression_field), "draft");

    // A click on a result inserts it at the caret, over the selection, as one undo step; from
    // another field it goes to the expression's end.
    set_expression("10*");
    run();
    press(rows[2].result.x + 2, rows[2].result.y + 5);
    EXPECT_EQ(text(app.expression_field), "10*2");
    EXPECT_EQ(text(app.result_field), "20");
    tap(KEY_TAB);
    run();
    press(rows[0].result.x + 2, rows[0].result.y + 5);
    EXPECT_EQ(app.focused_field, &app.expression_field);
    EXPECT_EQ(text(app.expression_field), "10*26");
    tap_with(KEY_CTRL, KEY_Z);
    run();
    EXPECT_EQ(text(app.expression_field), "10*2");
    // The pointer is the arrow over the list.
    EXPECT_EQ(mouse_cursor_at(20, rows[0].expression.y + 5), CURSOR_ARROW);
}

// A double or triple click on a row, as lists are often used, does what one click does: the
// result goes in once, the entry comes back once, and one Ctrl+Z undoes it.
TEST_F(Kept, ADoubleClickOnARowActsOnce) {
    for (const char* e : {"1+1", "2+2", "3+3"}) keep(e);
    tall(110 + 6 + 21 * 3);
    ASSERT_EQ(kept.rows.count, 3);
    const KeptRow* rows = (const KeptRow*)kept.rows.items;
    const struct {
        const char* what;
        std::vector<s32> rows_pressed;   // one quick press on each, counted as the platform counts
        bool on_result;
        const char* want;
        int undo_steps;   // the Ctrl+Z that give "10*" back
    } cases[] = {
        {"one click on a result", {1}, true, "10*4", 1},
        {"a double click on a result", {1, 1}, true, "10*4", 1},
        {"a triple click on a result", {1, 1, 1}, true, "10*4", 1},
        {"a double click on an expression", {1, 1}, false, "2+2", 1},
        {"a triple click on an expression", {2, 2, 2}, false, "1+1", 1},
        {"quick presses on two results", {1, 0}, true, "10*46", 2},   // two clicks, not one double
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_expression("10*");
        run();
        u8 clicks = 0;
        for (s32 row : c.rows_pressed) {
            clicks += 1;
            const Rect box = c.on_result ? rows[row].result : rows[row].expression;
            press(box.x + 2, box.y + 5, clicks);
        }
        EXPECT_EQ(text(app.expression_field), c.want);
        for (int i = 0; i < c.undo_steps; i++) tap_with(KEY_CTRL, KEY_Z);
        run();
        EXPECT_EQ(text(app.expression_field), "10*");
    }
}

TEST_F(Kept, TheWheelScrollsTheList) {
    for (int i = 0; i < 10; i++) keep(std::to_string(i) + "+1");
    tall(110 + 6 + 21 * 3);
    ASSERT_EQ(kept.rows.count, 3);
    auto wheel = [&](s32 direction, s32 y) {
        InputEvent e = wheel_event(direction);
        e.x = app.main_window->client_x + 30;
        e.y = app.main_window->client_y + y;
        queue(e);
        run();
    };
    const struct {
        s32 direction;
        s32 y;
        s64 first;   // the entry in the first row after it
    } steps[] = {
        {-1, 120, 6}, {-1, 120, 3},
        {-1, 120, 2}, {-1, 120, 2},   // the oldest stops on the last row: the rows stay full
        {+1, 20, 2},                  // over the fields: nothing
        {+1, 150, 5}, {+1, 150, 8}, {+1, 150, 9}, {+1, 150, 9},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.first);
        wheel(s.direction, s.y);
        ASSERT_EQ(kept.rows.count, 3);
        EXPECT_EQ(((const KeptRow*)kept.rows.items)[0].entry, s.first);
    }
    // Scrolled, a click hits the entry drawn there.
    wheel(-1, 120);
    press(20, ((const KeptRow*)kept.rows.items)[0].expression.y + 5);
    EXPECT_EQ(text(app.expression_field), "6+1");

    // Scrolled to the end, a taller window brings back the entries above as far as it needs,
    // and a list that fits whole does not scroll.
    wheel(-1, 120);
    wheel(-1, 120);
    const struct {
        s32 rows;      // whole rows the window has room for
        s32 direction; // a notch after the resize, or 0
        s64 first;
        s64 drawn;
    } heights[] = {
        {3, 0, 2, 3}, {5, 0, 4, 5}, {5, -1, 4, 5}, {12, 0, 9, 10}, {12, -1, 9, 10}, {1, -1, 6, 1},
    };
    for (const auto& h : heights) {
        SCOPED_TRACE(h.rows * 10 - h.direction);
        tall(110 + 6 + 21 * h.rows);
        if (h.direction) wheel(h.direction, 120);
        ASSERT_EQ(kept.rows.count, h.drawn);
        EXPECT_EQ(((const KeptRow*)kept.rows.items)[0].entry, h.first);
    }
}

// The Clear button at the separator's right end: shown only with the list and a history,
// hit before the first row's result, and a click forgets every entry and leaves history.txt
// with none (portable mode writes nothing), after a restart too.
TEST_F(Kept, TheClearButtonEmptiesTheListAndTheFile) {
    const Layout l = layout_for_dpi(96);
    const s32 tall_height = 110 + 6 + l.text.line_height * 3;
    const struct {
        const char* name;
        bool history;
        s32 height;
        bool shown;
    } views[] = {
        {"default size with a history", true, 110, false},
        {"tall without a history", false, tall_height, false},
        {"tall with a history", true, tall_height, true},
    };
    for (const auto& v : views) {
        SCOPED_TRACE(v.name);
        restart();
        kept_clear();
        kept_wait_written(-1);
        if (v.history) {
            keep("2/3");
            keep("1/3");   // the newest, with a result long enough to run under the button
        }
        tall(v.height);
        EXPECT_EQ(kept.clear_box.w > 0, v.shown);
        EXPECT_EQ(kept_hit(470, 120).part, v.shown ? KEPT_CLEAR : (v.height > 110 && v.history ? KEPT_RESULT : KEPT_MISS));
    }
    const Rect box = kept.clear_box;
    ASSERT_GT(box.w, 0);
    // At the separator's right end, on the first row's line.
    EXPECT_EQ(box.y, 110);
    EXPECT_EQ(box.x + box.w, 500 - l.margin);
    EXPECT_EQ(box.y + box.h, ((const KeptRow*)kept.rows.items)[0].expression.y + l.text.line_height);
    // The first row's long result stops before the button: inside its outline only the label.
    const Framebuffer& fb = app.main_window->framebuffer;
    auto pixel = [&](s32 x, s32 y) { return fb.pixels[(u64)y * (u64)fb.width + (u64)x]; };
    const KeptRow* rows = (const KeptRow*)kept.rows.items;
    ASSERT_EQ(kept.rows.count, 2);
    EXPECT_GT(rows[0].result.x + (s32)text(kept_result(&entry(1))).size() * 8, box.x);   // drawn whole, it would run under
    for (s32 y = box.y + 1; y < box.y + box.h - 1; y++) {
        for (s32 x = box.x + 1; x < box.x + 4; x++) EXPECT_EQ(pixel(x, y), 0xff000000u) << x << "," << y;
        EXPECT_EQ(pixel(box.x, y), 0xff333333u) << y;
    }
    // The second row, as long, below the button still runs to the margin.
    bool second_row_near_edge = false;
    for (s32 x = box.x; x < 500 - l.margin; x++) {
        for (s32 y = rows[1].result.y; y < rows[1].result.y + l.text.line_height; y++) {
            if (pixel(x, y) != 0xff000000u) second_row_near_edge = true;
        }
    }
    EXPECT_TRUE(second_row_near_edge);
    EXPECT_EQ(mouse_cursor_at(box.x + 2, box.y + 5), CURSOR_ARROW);

    set_expression("7*6");
    run();
    press(box.x + box.w / 2, box.y + box.h / 2);
    EXPECT_EQ(kept.entries.count, 0);
    EXPECT_EQ(kept.rows.count, 0);
    EXPECT_EQ(kept.clear_box.w, 0);
    EXPECT_EQ(kept_hit(box.x + 2, box.y + 5).part, KEPT_MISS);
    // The calculation on the three lines is not touched, and Up has nothing to bring back.
    EXPECT_EQ(text(app.expression_field), "7*6");
    tap(KEY_UP);
    run();
    EXPECT_EQ(text(app.expression_field), "7*6");
    ASSERT_TRUE(kept_wait_written(10000));
    std::string file = read_whole_file(history_path());
    if (expect_portable()) {
        EXPECT_EQ(file, "<missing>");
    } else {
        EXPECT_EQ(file, text(KEPT_FILE_HEADER));
    }
    restart();
    EXPECT_EQ(kept.entries.count, 0);
    // A keep after the clear starts the list again.
    keep("5+5");
    EXPECT_EQ(expressions(), std::vector<std::string>{"5+5"});
    tall(tall_height);   // portable mode kept no size either
    EXPECT_GT(kept.clear_box.w, 0);
}

//~ history.txt

TEST_F(Kept, TheHistoryIsKeptAcrossARestart) {
    // Line feeds and tabs come in by paste (typed, Tab moves the focus and Enter keeps).
    ASSERT_TRUE(clipboard_set_text(STR("1+\n2\t\\")));
    tap_with(KEY_CTRL, KEY_V);
    run();
    ASSERT_EQ(text(app.result_field), "Invalid character.");
    tap(KEY_BACKSPACE);
    enter();
    run();
    keep("1/4");
    ASSERT_TRUE(kept_wait_written(10000));
    std::string file = read_whole_file(history_path());
    if (expect_portable()) {
        EXPECT_EQ(file, "<missing>");
        restart();
        EXPECT_EQ(kept.entries.count, 0);
        return;
    }
    EXPECT_NE(file.find("50\t1+\\n2\\t\t3\n50\t1/4\t0.25\n"), std::string::npos) << file;
    restart();
    EXPECT_EQ(expressions(), (std::vector<std::string>{"1/4", "1+\n2\t"}));
    tap(KEY_UP);
    run();
    EXPECT_EQ(text(app.expression_field), "1/4");
    // Start-up reads it and writes nothing.
    EXPECT_EQ(read_whole_file(history_path()), file);
}

// Whatever lies at history.txt's place, start-up goes on with the readable records or none,
// and a thing that is not a regular file stays as it is.
TEST_F(Kept, ABadHistoryFileNeverStopsTheProgram) {
    if (expect_portable()) GTEST_SKIP() << "no history file in portable mode";
    std::string path = history_path();
    const struct {
        const char* what;
        std::string bytes;
        s64 entries;
    } cases[] = {
        {"random bytes with a record among them", std::string("\x01\xff\x00zz\n50\t6*7\t42\n\xc3\x28\n", 16), 1},
        {"NUL bytes", std::string(100000, '\0'), 0},
        {"a line of 20 MB", std::string(20u << 20, '7') + "\n50\t1+1\t2\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(kept_wait_written(10000));   // the last keep's save is done
        ASSERT_EQ(file_replace(Str{path.size(), path.data()}, c.bytes.data(), c.bytes.size()), 0);
        restart();
        EXPECT_EQ(kept.entries.count, c.entries);
        keep("5+5");
        EXPECT_EQ(expressions().front(), "5+5");
    }
    // A file of many GB (sparse, where the file system allows): only its end is read.
    close_main_window();
    kept_wait_written(-1);
    if (make_sparse_file(path, "50\t1+1\t2\n", 6ull << 30)) {
        start();
        EXPECT_EQ(kept.entries.count, 0);
        close_main_window();
    }
#ifndef _WIN32
    // A FIFO: never opened (start-up would wait for a writer), left as it is.
    remove_file(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    start();
    EXPECT_EQ(kept.entries.count, 0);
    keep("7+7");
    EXPECT_TRUE(kept_wait_written(10000));
    struct stat info = {};
    EXPECT_TRUE(lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
    close_main_window();
#endif
    // A folder of that name: the history lives for the run, the folder stays.
    remove_file(path);
    ASSERT_TRUE(make_directory(path));
    start();
    EXPECT_EQ(kept.entries.count, 0);
    keep("6+6");
    EXPECT_TRUE(kept_wait_written(10000));
    EXPECT_EQ(expressions(), std::vector<std::string>{"6+6"});
    EXPECT_TRUE(remove_directory(path));   // still a folder, and as empty as it was
}

//~ Pixels

std::vector<u32> frame_pixels() {
    const Framebuffer& fb = app.main_window->framebuffer;
    return std::vector<u32>(fb.pixels, fb.pixels + (u64)fb.width * (u64)fb.height);
}

// At the default size the list is not shown: the first frame is the same, pixel for pixel,
// with a history and without one, at 96 DPI and scaled.
TEST_F(Kept, TheDefaultWindowIsTheSameWithAHistory) {
    for (s32 dpi : {96, 144}) {
        SCOPED_TRACE(dpi);
        close_main_window();
        kept_wait_written(-1);
        remove_file(history_path());
        headless_dpi = dpi;
        start();
        std::vector<u32> without = frame_pixels();
        for (const char* e : {"1+1", "2/3", "100/(40+7)"}) keep(e);
        EXPECT_EQ(kept.rows.count, 0);
        // The same state as at start-up, with the history in memory (and, but in portable mode,
        // read back from the file).
        restart();
        if (!expect_portable()) {
            EXPECT_EQ(kept.entries.count, 3);
        }
        EXPECT_EQ(frame_pixels() == without, true);
        headless_dpi = 96;
    }
}

}   // namespace
