// The app layer driven as the program runs it, on the headless window backend: start-up and
// placement, the focus order, typing and the result, the precision field and the state file,
// the main loop's end, and the band, separator, selection and caret pixels of its frames.
#include "app/app.h"
#include "app_settings.h"
#include "app_script.h"
#include "app/compute.h"
#include "app/worker.h"
#include "app/layout.h"
#include "base/os.h"
#include "draw/text.h"
#include "edit/clipboard.h"
#include "edit/cursor.h"
#include "platform/input.h"
#include "platform/window.h"
#include "platform/window_headless.h"
#include "tests/support/events.h"
#include "tests/support/test_files.h"
#include "tests/support/pixel_buffer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

const char* const START_RESULT = "2.12765957446808510638297872340425531914893617021276";
const u32 BAND = 0xff333333, SEPARATOR = 0xff7f7f7f, BACKGROUND = 0xff000000, WHITE = 0xffffffff;

bool portable() { return expect_portable(); }

std::string state_path() { return state_file_path(); }

std::string record_bytes(s32 x, s32 y, s32 w, s32 h, s32 p) {
    u8 record[STATE_RECORD_SIZE];
    state_record(record, x, y, w, h, p);
    return std::string((const char*)record, STATE_RECORD_SIZE);
}

// What the state file holds now: the record, or "<missing>" (always so in portable mode).
std::string expected_state(s32 x, s32 y, s32 w, s32 h, s32 p) {
    return portable() ? "<missing>" : record_bytes(x, y, w, h, p);
}

std::string text(const TextBuffer& buffer) { return std::string(buffer.data, buffer.length); }

CursorRange only_range() {
    EXPECT_EQ(app.edit_state.count, 1);
    return DYNARRAY_AT(app.edit_state, CursorRange, 0);
}


// Closes the window as the user would; the placement at the next start-up, as in the
// program, reaches no callback.
void close_main_window() {
    InputEvent close = closed_event(app.main_window);
    headless_queue_event(&close);
    window_pump_messages();
    set_event_callback(nullptr);
}

class App : public ::testing::Test {
protected:
    void SetUp() override {
        remove_file(state_path());
        reset_settings();
        // As in a fresh process, the placement at start-up reaches no callback, whichever
        // test left one.
        set_event_callback(nullptr);
        headless_record = HeadlessRecord{0, 0, -1};
        ASSERT_EQ(app_start(), nullptr);
        ASSERT_NE(app.main_window, nullptr);
    }
    void TearDown() override {
        close_main_window();
        remove_file(state_path());
    }
    u32 pixel(s32 x, s32 y) const {
        const Framebuffer& fb = app.main_window->framebuffer;
        return fb.pixels[(u64)y * (u64)fb.width + (u64)x];
    }
};

//~ Start-up

TEST_F(App, StartsCentredWithTheExpressionSelectedAndItsResultShown) {
    EXPECT_EQ(app.main_window->client_width, 500);
    EXPECT_EQ(app.main_window->client_height, 110);
    EXPECT_EQ(app.main_window->framebuffer.width, 500);
    EXPECT_EQ(app.main_window->framebuffer.height, 110);
    EXPECT_EQ(app.main_window->client_x, 1920 / 2 - 250);
    EXPECT_EQ(app.main_window->client_y, 1080 / 2 - 55);
    EXPECT_EQ(app.focused_field, &app.expression_field);
    CursorRange range = only_range();
    EXPECT_EQ(range.anchor, 0);
    EXPECT_EQ(range.head, 10);
    EXPECT_EQ(text(app.result_field), START_RESULT);
    EXPECT_EQ(headless_record.shows, 1u);
    EXPECT_EQ(headless_record.presents, 1u);
    // The placement came before the callback: start-up itself writes no state file.
    EXPECT_EQ(read_whole_file(state_path()), "<missing>");
}

TEST(AppStartup, OpensWhereTheStateFileSaysAndTheMainLoopEndsWithTheWindow) {
    if (portable()) GTEST_SKIP() << "no state file in portable mode";
    reset_settings();
    set_event_callback(nullptr);
    std::string path = state_path();
    std::string saved = record_bytes(30, 40, 600, 150, 3);
    remove_file(path);   // the writer never truncates: nothing of an older file may stay
    ASSERT_EQ(file_write_all(Str{path.size(), path.data()}, STATE_RECORD_SIZE, saved.data()), 0);
    // Typed before the loop starts; once the queue is empty the headless backend closes the
    // window, and main_init returns 0.
    type("1/3");
    EXPECT_EQ(main_init(), 0);
    EXPECT_FALSE(app.main_window->flags & WINDOW_ALIVE);
    EXPECT_EQ(text(app.expression_field), "1/3");
    EXPECT_EQ(text(app.result_field), "0.3333");
    EXPECT_EQ(app.main_window->client_x, 30);
    EXPECT_EQ(app.main_window->client_y, 40);
    EXPECT_EQ(app.main_window->client_width, 600);
    EXPECT_EQ(read_whole_file(path), saved);   // closing saves nothing
    remove_file(path);
}

// Remembered geometry that this system cannot make or the user could not reach: the size is
// cut to what a window can have, a place off every monitor becomes a first run's, and a window
// that cannot be made at all opens as on a first run. Reachable places are kept exactly.
TEST(AppStartup, RemembersOnlyGeometryTheUserCanHave) {
    if (portable()) GTEST_SKIP() << "no state file in portable mode";
    const struct {
        const char* what;
        s32 x, y, width, height;
        u32 failing_creations;
        s32 want_x, want_y, want_width, want_height;
    } cases[] = {
        {"on screen", 300, 200, 600, 150, 0, 300, 200, 600, 150},
        {"partly off the left edge", -400, 100, 600, 150, 0, -400, 100, 600, 150},
        {"wider than the system allows", 10, 20, 30000, 150, 0, 10, 20, HEADLESS_CLIENT_LIMIT, 150},
        {"taller than the system allows", 10, 20, 600, 40000, 0, 10, 20, 600, HEADLESS_CLIENT_LIMIT},
        {"off the right edge", 30000, 30000, 600, 150, 0, 960 - 300, 540 - 75, 600, 150},
        {"off the top left", -500, -500, 600, 150, 0, 960 - 300, 540 - 75, 600, 150},
        {"off the bottom", 300, 1075, 600, 150, 0, 960 - 300, 540 - 75, 600, 150},
        {"larger than the monitor and off it", -20000, 5000, 4000, 3000, 0, 0, 0, 4000, 3000},
        {"the window cannot be made as saved", 300, 200, 600, 150, 1, 960 - 250, 540 - 55, 500, 110},
    };
    std::string path = state_path();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_settings();
        set_event_callback(nullptr);
        std::string saved = record_bytes(c.x, c.y, c.width, c.height, 7);
        ASSERT_EQ(file_write_all(Str{path.size(), path.data()}, STATE_RECORD_SIZE, saved.data()), 0);
        headless_failing_creations = c.failing_creations;
        ASSERT_EQ(app_start(), nullptr);
        EXPECT_EQ(headless_failing_creations, 0u);
        EXPECT_EQ(app.main_window->client_x, c.want_x);
        EXPECT_EQ(app.main_window->client_y, c.want_y);
        EXPECT_EQ(app.main_window->client_width, c.want_width);
        EXPECT_EQ(app.main_window->client_height, c.want_height);
        EXPECT_EQ(text(app.precision_field), "7");
        close_main_window();
    }
    remove_file(path);
}

//~ Focus

TEST_F(App, TabWalksTheFieldsAndSelectsEachWholeText) {
    struct Step {
        const char* what;
        u16 modifier;   // 0: a bare Tab
        u8 state;       // of the Tab press
        const TextBuffer* focus;
    } steps[] = {
        {"Tab", 0, KEY_PRESSED, &app.result_field},
        {"Tab", 0, KEY_PRESSED, &app.precision_field},
        {"Tab", 0, KEY_PRESSED, &app.expression_field},
        {"Shift+Tab", KEY_SHIFT, KEY_PRESSED, &app.precision_field},
        {"Shift+Tab", KEY_SHIFT, KEY_PRESSED, &app.result_field},
        {"Shift+Tab", KEY_SHIFT, KEY_PRESSED, &app.expression_field},
        {"Ctrl+Tab still moves", KEY_CTRL, KEY_PRESSED, &app.result_field},
        {"Alt+Tab still moves", KEY_ALT, KEY_PRESSED, &app.precision_field},
        {"an auto-repeated Tab stays", 0, KEY_REPEATED, &app.precision_field},
    };
    for (const Step& s : steps) {
        if (s.modifier) key(s.modifier, KEY_PRESSED);
        key(KEY_TAB, s.state);
        key(KEY_TAB, KEY_RELEASED);
        if (s.modifier) key(s.modifier, KEY_RELEASED);
        run();
        EXPECT_EQ(app.focused_field, s.focus) << s.what;
        CursorRange range = only_range();
        EXPECT_EQ(range.anchor, 0) << s.what;
        EXPECT_EQ(range.head, (s32)s.focus->length) << s.what;
    }
    // Tab and line feed typed as characters insert nothing.
    type("\t\n");
    run();
    EXPECT_EQ(text(app.precision_field), "50");
}

//~ Typing and the result

TEST_F(App, TypingReplacesTheSelectionAndTheResultFollows) {
    struct Case {
        const char* typed;
        const char* result;
    } cases[] = {
        {"1+2", "3"},
        {"2.50", "2.5"},
        {"7%-3", "1"},
        {"-7%3", "-1"},
        {"1/0", "0"},
        {"99999999999999999999+1", "100000000000000000000"},
        {"(1", "Found '(' with no matching ')'."},
    };
    for (const Case& c : cases) {
        tap_with(KEY_CTRL, KEY_A);
        type(c.typed);
        u32 presents = headless_record.presents;
        run();
        EXPECT_EQ(text(app.expression_field), c.typed);
        EXPECT_EQ(text(app.result_field), c.result) << c.typed;
        EXPECT_GT(headless_record.presents, presents) << c.typed;
    }
    // Editing keys go to the focused field too: Backspace, then Home (after "(1").
    tap(KEY_BACKSPACE);
    type("4)");
    tap(KEY_HOME);
    type("3*");
    run();
    EXPECT_EQ(text(app.expression_field), "3*(4)");
    EXPECT_EQ(text(app.result_field), "12");
}

TEST_F(App, TextTypedIntoTheResultIsReplacedByTheResult) {
    tap(KEY_TAB);
    type("9");
    run();
    EXPECT_EQ(app.focused_field, &app.result_field);
    EXPECT_EQ(text(app.expression_field), "100/(40+7)");
    EXPECT_EQ(text(app.result_field), START_RESULT);
}

//~ Precision and the state file

TEST_F(App, ThePrecisionFieldSetsThePrecisionAndSavesIt) {
    tap(KEY_TAB);
    tap(KEY_TAB);
    run();
    ASSERT_EQ(app.focused_field, &app.precision_field);
    struct Case {
        const char* typed;   // replaces the whole field; "" deletes it
        s32 precision;
        const char* result;
    } cases[] = {
        {"8", 8, "2.12765957"},
        {"0", 0, "2"},
        {"-5", 0, "2"},
        {"1a2", 12, "2.127659574468"},
        {"", 0, "2"},
        {"3", 3, "2.127"},
    };
    for (const Case& c : cases) {
        tap_with(KEY_CTRL, KEY_A);
        if (*c.typed) type(c.typed);
        else tap(KEY_DELETE);
        run();
        EXPECT_EQ(text(app.precision_field), c.typed);
        EXPECT_EQ(app.precision_value, c.precision) << c.typed;
        EXPECT_EQ(text(app.result_field), c.result) << c.typed;
        EXPECT_EQ(read_whole_file(state_path()), expected_state(710, 485, 500, 110, c.precision)) << c.typed;
    }
    // The precision stays when the focus moves on, and the next edit uses it.
    tap(KEY_TAB);
    type("1/7");
    run();
    EXPECT_EQ(text(app.result_field), "0.1428");
}

TEST_F(App, APrecisionDigitAndTheTabAfterItInOneBatchBothCount) {
    tap(KEY_TAB);
    tap(KEY_TAB);
    run();
    ASSERT_EQ(app.focused_field, &app.precision_field);
    tap_with(KEY_CTRL, KEY_A);
    type("7");
    tap(KEY_TAB);
    run();
    EXPECT_EQ(app.focused_field, &app.expression_field);
    EXPECT_EQ(app.precision_value, 7);
    EXPECT_EQ(text(app.result_field), "2.1276595");
    EXPECT_EQ(read_whole_file(state_path()), expected_state(710, 485, 500, 110, 7));
}

TEST_F(App, MovesAndResizesRewriteTheStateFileButAMinimizedWindowDoesNot) {
    queue(moved_event(100, 50));
    run();
    EXPECT_EQ(read_whole_file(state_path()), expected_state(100, 50, 500, 110, 50));

    u32 presents = headless_record.presents;
    queue(resized_event(640, 200));
    run();
    EXPECT_EQ(app.main_window->framebuffer.width, 640);
    EXPECT_EQ(app.main_window->framebuffer.height, 200);
    EXPECT_GT(headless_record.presents, presents);   // a resize redraws
    EXPECT_EQ(read_whole_file(state_path()), expected_state(100, 50, 640, 200, 50));
    EXPECT_EQ(pixel(639, 0), BAND);
    EXPECT_EQ(pixel(639, layout_for_dpi(96).separator_row), SEPARATOR);
    EXPECT_EQ(pixel(639, 199), BACKGROUND);

    // Minimized: a 0 x 0 client area parked far off screen.
    queue(resized_event(0, 0));
    queue(moved_event(-32000, -32000));
    run();
    EXPECT_EQ(read_whole_file(state_path()), expected_state(100, 50, 640, 200, 50));
}

//~ The main loop's cursor

TEST_F(App, ThePointerOverTheClientAreaGetsTheArrow) {
    queue(pointer_event(5, 5));   // outside the window at (710, 485)
    run();
    EXPECT_EQ(headless_record.cursor, -1);
    queue(pointer_event(710 + 500, 485 + 110));   // the far corner still counts
    run();
    EXPECT_EQ(headless_record.cursor, (s32)CURSOR_ARROW);
}

//~ Pixels of the frame

TEST_F(App, BandSeparatorSelectionAndCaretPixels) {
    // The band's rows, the separator below them, then the background, across the whole width.
    const Layout l = layout_for_dpi(96);
    for (s32 x : {0, 2, 499}) {
        EXPECT_EQ(pixel(x, 0), BAND) << x;
        EXPECT_EQ(pixel(x, l.band_rows - 1), BAND) << x;
        EXPECT_EQ(pixel(x, l.separator_row), SEPARATOR) << x;
        EXPECT_EQ(pixel(x, l.separator_row + 1), BACKGROUND) << x;
        EXPECT_EQ(pixel(x, app.main_window->client_height - 1), BACKGROUND) << x;
    }

    // The start-up selection spans the expression from the left margin: the line's top row
    // (its top outline, above the glyphs) is lighter than the band exactly there.
    PixelBuffer scratch(400, 30, 0);
    s32 width = draw_text(&scratch.framebuffer, 0, 0, STR("100/(40+7)"), nullptr).width;
    ASSERT_GT(width, 40);
    const s32 left = l.margin, top = l.expression_y;
    EXPECT_EQ(pixel(left - 1, top), BAND);
    EXPECT_EQ(pixel(left + width, top), BAND);
    for (s32 x : {left, left + width / 2, left + width - 1}) {
        u32 p = pixel(x, top);
        EXPECT_NE(p, BAND) << x;
        EXPECT_GT(p & 0xff, 0x33u) << x;
        EXPECT_EQ(pixel(x, top - 1), BAND) << x;
    }

    // End: the selection goes, a 2-pixel white caret after the text, one line high.
    tap(KEY_END);
    run();
    EXPECT_EQ(pixel(left + width / 2, top), BAND);
    for (s32 y : {top, top + line_height - 1}) {
        EXPECT_EQ(pixel(left + width, y), WHITE) << y;
        EXPECT_EQ(pixel(left + width + 1, y), WHITE) << y;
        EXPECT_EQ(pixel(left + width + 2, y), BAND) << y;
    }
    EXPECT_EQ(pixel(left + width, top - 1), BAND);
    EXPECT_EQ(pixel(left + width, top + line_height), BAND);

    // The result line and the precision line carry ink below the separator.
    auto ink_in_rows = [&](s32 y0, s32 y1) {
        for (s32 y = y0; y < y1; y++)
            for (s32 x = left; x < 300; x++)
                if (pixel(x, y) != BACKGROUND) return true;
        return false;
    };
    EXPECT_TRUE(ink_in_rows(l.result_y, l.result_y + line_height));
    EXPECT_TRUE(ink_in_rows(l.precision_y, l.precision_y + line_height));
    EXPECT_FALSE(ink_in_rows(l.separator_row + 1, l.result_y - 1));
}

//~ Long evaluations, with the frame's real budget

// The brightest grey channel on the result line right of the caret's place, and how many
// pixels there are lit.
std::pair<u32, u32> result_line_levels(const Framebuffer& fb) {
    u32 brightest = 0, lit = 0;
    const s32 top = layout_for_dpi(96).result_y;
    for (s32 y = top; y < top + line_height; y++) {
        for (s32 x = 18; x < fb.width; x++) {
            u32 level = fb.pixels[(u64)y * (u64)fb.width + (u64)x] & 0xff;
            brightest = level > brightest ? level : brightest;
            lit += level > 0x30;
        }
    }
    return {brightest, lit};
}

TEST_F(App, ALongEvaluationShowsTheComputingStateUntilItsResultArrives) {
    compute_budget_ms = 16;
    // The start-up quotient to four million digits: far more than a frame's work.
    tap(KEY_TAB);
    tap(KEY_TAB);
    type("4000000");
    run();
    ASSERT_TRUE(compute_pending());
    EXPECT_EQ(text(app.result_field), "");   // nothing older to copy meanwhile
    auto [dim, dim_lit] = result_line_levels(app.main_window->framebuffer);
    EXPECT_GT(dim_lit, 20u);
    EXPECT_LE(dim, 0x80u);

    // Focus moves and caret moves hand over the same snapshot: the work goes on rather than
    // restarting.
    while (worker_progress().busy && worker_progress().digits_done == 0) {
    }
    s64 before = worker_progress().digits_done;
    tap(KEY_TAB);
    tap(KEY_END);
    run();
    // Restarted, it would be busy again from the first digit (it cannot have finished since).
    WorkerProgress after = worker_progress();
    EXPECT_TRUE(!after.busy || after.digits_done >= before) << after.digits_done << " < " << before;

    // Left alone, the main loop sleeps until the worker's answer wakes it, then draws it.
    for (int turn = 0; turn < 100000 && compute_pending(); turn++) ASSERT_TRUE(main_loop_once());
    EXPECT_FALSE(compute_pending());
    EXPECT_EQ(text(app.result_field).size(), 2u + 4000000u);
    EXPECT_EQ(text(app.result_field).substr(0, 52), START_RESULT);
    auto [bright, lit] = result_line_levels(app.main_window->framebuffer);
    EXPECT_GT(lit, 20u);
    EXPECT_EQ(bright, 0xffu);
    EXPECT_EQ(compute_sleep_ms(), -1);   // and from now on it sleeps without a limit
}

//~ Display scale and long fields

bool same_rect(Rect a, Rect b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

std::string show(Rect r) {
    return "{" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.w) + ", " +
           std::to_string(r.h) + "}";
}

TEST_F(App, FieldGeometryAt96DpiIsTheUnscaledLayout) {
    // The layout's lines, from the margin to the right edge; the precision's starts after the
    // 88-pixel label.
    const Layout l = layout_for_dpi(96);
    const s32 line = l.text.line_height, caret = l.text.caret_width, right = 500;
    const s32 label_end = l.margin + 88;
    const Rect expression_line = {l.margin, l.expression_y, right - l.margin, line};
    EXPECT_TRUE(same_rect(field_line_rect(&app.expression_field), expression_line))
        << show(field_line_rect(&app.expression_field));
    EXPECT_TRUE(same_rect(field_line_rect(&app.result_field), Rect{l.margin, l.result_y, right - l.margin, line}));
    EXPECT_TRUE(same_rect(field_line_rect(&app.precision_field),
                          Rect{label_end, l.precision_y, right - label_end, line}));
    // The caret is the selection's moving end, after "100/(40+7)" (10 advances of 8 pixels);
    // unfocused fields have none.
    EXPECT_TRUE(same_rect(field_caret_rect(&app.expression_field), Rect{l.margin + 80, l.expression_y, caret, line}))
        << show(field_caret_rect(&app.expression_field));
    EXPECT_TRUE(same_rect(field_caret_rect(&app.result_field), Rect{l.margin, l.result_y, 0, line}));
    tap(KEY_TAB);
    tap(KEY_TAB);
    run();
    EXPECT_TRUE(same_rect(field_caret_rect(&app.precision_field), Rect{label_end + 16, l.precision_y, caret, line}));
    EXPECT_TRUE(same_rect(field_caret_rect(&app.expression_field), Rect{l.margin, l.expression_y, 0, line}));
}

// Each DPI in its own start-up, as a first run on that display.
TEST(AppDpi, FirstRunSizeBandAndCaretScaleWithTheDisplay) {
    struct Row {
        s32 dpi, width, height, band, line, caret, margin, expression_y;
    };
    std::vector<Row> rows;
    for (s32 dpi : {144, 192}) {
        const Layout l = layout_for_dpi(dpi);
        rows.push_back(Row{dpi, l.default_width, l.default_height, l.band_rows, l.text.line_height,
                           l.text.caret_width, l.margin, l.expression_y});
    }
    for (const Row& r : rows) {
        reset_settings();
        set_event_callback(nullptr);
        remove_file(state_path());
        headless_dpi = r.dpi;
        ASSERT_EQ(app_start(), nullptr);
        headless_dpi = 96;
        EXPECT_EQ(app.main_window->client_width, r.width) << r.dpi;
        EXPECT_EQ(app.main_window->client_height, r.height) << r.dpi;
        EXPECT_EQ(app.main_window->framebuffer.width, r.width) << r.dpi;
        // Centred with its scaled size; nothing saved by the bring-up.
        EXPECT_EQ(app.main_window->client_x, 1920 / 2 - r.width / 2) << r.dpi;
        EXPECT_EQ(read_whole_file(state_path()), "<missing>");
        const Framebuffer& fb = app.main_window->framebuffer;
        auto at = [&](s32 x, s32 y) { return fb.pixels[(u64)y * (u64)fb.width + (u64)x]; };
        EXPECT_EQ(at(r.width - 1, r.band - 1), BAND) << r.dpi;
        EXPECT_EQ(at(r.width - 1, r.band), SEPARATOR) << r.dpi;
        EXPECT_EQ(at(r.width - 1, r.band + 1), BACKGROUND) << r.dpi;
        Rect line = field_line_rect(&app.expression_field);
        EXPECT_TRUE(same_rect(line, Rect{r.margin, r.expression_y, r.width - r.margin, r.line}))
            << r.dpi << " " << show(line);

        key(KEY_END, KEY_PRESSED);
        key(KEY_END, KEY_RELEASED);
        ASSERT_TRUE(main_loop_once());
        Rect caret = field_caret_rect(&app.expression_field);
        EXPECT_EQ(caret.w, r.caret) << r.dpi;
        EXPECT_EQ(caret.h, r.line) << r.dpi;
        for (s32 x = caret.x; x < caret.x + caret.w; x++) {
            EXPECT_EQ(at(x, caret.y), WHITE) << r.dpi;
            EXPECT_EQ(at(x, caret.y + caret.h - 1), WHITE) << r.dpi;
        }
        EXPECT_EQ(at(caret.x + caret.w, caret.y), BAND) << r.dpi;
        EXPECT_EQ(at(caret.x, caret.y + caret.h), BAND) << r.dpi;
        close_main_window();
    }
}

TEST_F(App, ADisplayChangeRelaysTheWindowOut) {
    // As WM_DPICHANGED does: the new size the system suggests, then the new scale.
    const Layout l = layout_for_dpi(192);
    queue(resized_event(l.default_width, l.default_height));
    queue(dpi_changed_event(192));
    run();
    EXPECT_EQ(pixel(l.default_width - 1, l.band_rows - 1), BAND);
    EXPECT_EQ(pixel(l.default_width - 1, l.separator_row), SEPARATOR);
    EXPECT_TRUE(same_rect(field_line_rect(&app.result_field),
                          Rect{l.margin, l.result_y, l.default_width - l.margin, l.text.line_height}));
}

TEST_F(App, LongTextScrollsToKeepTheCaretInsideItsBox) {
    const Layout l = layout_for_dpi(96);
    std::string long_text;
    for (int i = 0; i < 20; i++) long_text += "123456789+";
    type(long_text);
    run();
    // The box the text scrolls in: the line short of the right margin.
    Rect box = field_line_rect(&app.expression_field);
    box.w -= l.margin;
    Rect caret = field_caret_rect(&app.expression_field);
    // At the right, with the view margin to spare, and drawn there.
    EXPECT_GE(caret.x, box.x + box.w / 2);
    EXPECT_EQ(caret.x + caret.w, box.x + box.w - l.view_margin);
    EXPECT_EQ(pixel(caret.x, caret.y + 5), WHITE);
    // Nothing of the scrolled-out text left of the box; the band in its place.
    for (s32 x = 0; x < box.x; x++) {
        for (s32 y = box.y; y < box.y + box.h; y++) ASSERT_EQ(pixel(x, y), BAND) << x << "," << y;
    }

    // Left moves the caret a character at a time; the view stays until the caret nears the
    // left edge, then moves with it.
    s32 first_x = caret.x;
    tap(KEY_LEFT);
    run();
    EXPECT_EQ(field_caret_rect(&app.expression_field).x, first_x - 8);

    tap(KEY_HOME);
    run();
    EXPECT_TRUE(same_rect(field_caret_rect(&app.expression_field),
                          Rect{l.margin, l.expression_y, l.text.caret_width, l.text.line_height}))
        << show(field_caret_rect(&app.expression_field));
    // The text runs past the right edge now: hidden beyond the box.
    for (s32 x = box.x + box.w; x < 500; x++) {
        for (s32 y = box.y; y < box.y + box.h; y++) ASSERT_EQ(pixel(x, y), BAND) << x << "," << y;
    }

    tap(KEY_END);
    tap(KEY_TAB);
    run();
    // Unfocused, the expression shows its start again.
    EXPECT_EQ(app.focused_field, &app.result_field);
    // The first character's cell: an advance of 8 pixels, a line high.
    const s32 line = l.text.line_height;
    std::vector<u32> start((size_t)(8 * line)), expected((size_t)(8 * line));
    for (s32 y = 0; y < line; y++)
        for (s32 x = 0; x < 8; x++) start[(size_t)(y * 8 + x)] = pixel(l.margin + x, l.expression_y + y);
    tap(KEY_HOME);   // in the result field: the expression stays as it is
    run();
    for (s32 y = 0; y < line; y++)
        for (s32 x = 0; x < 8; x++) expected[(size_t)(y * 8 + x)] = pixel(l.margin + x, l.expression_y + y);
    EXPECT_EQ(start, expected);
    bool ink = false;
    for (u32 p : start) ink = ink || p != BAND;
    EXPECT_TRUE(ink) << "no glyph at the start of the expression";
}

TEST_F(App, TheCaretOfALongResultAtItsEnd) {
    tap(KEY_TAB);
    tap(KEY_TAB);
    type("300");
    run();   // the precision is read by the frame while its field has the focus
    tap(KEY_TAB);
    type("1/7");
    run();   // evaluated: the result field holds its 303 bytes before it gets the focus
    tap(KEY_TAB);
    tap(KEY_END);
    run();
    ASSERT_EQ(app.result_field.length, 303u);
    Rect line = field_line_rect(&app.result_field), caret = field_caret_rect(&app.result_field);
    const Layout l = layout_for_dpi(96);
    EXPECT_EQ(caret.x + caret.w, line.x + line.w - l.margin - l.view_margin);
    EXPECT_EQ(pixel(caret.x, caret.y), WHITE);
    // Nothing after the last digit.
    for (s32 x = caret.x + caret.w; x < 500; x++) ASSERT_EQ(pixel(x, caret.y + 10), BACKGROUND) << x;
}

//~ Memory given back once idle

// What the program holds of the memory that an evaluation, a window size or a paste can make
// large: the frame's and the worker's arenas (resident pages) and the copies of the texts.
u64 held_bytes() {
    return vm_resident_bytes(main_arena.base, main_arena.reserved) + worker_held_bytes() +
           app.expression_field.capacity + app.result_field.capacity + app.precision_field.capacity;
}

// Turns of the main loop with nothing queued until the release has come: the loop sleeps until
// the idle interval is over, wakes once, and from then on would sleep without a limit.
void wait_for_release() {
    u64 start = perf_counter();
    while (idle_sleep_ms() >= 0) {
        ASSERT_LT(ticks_to_microseconds(perf_counter() - start), 30000000u) << "no release within 30 s";
        ASSERT_TRUE(main_loop_once());
    }
    EXPECT_GE(ticks_to_microseconds(perf_counter() - start) / 1000, (u64)IDLE_RELEASE_MS - 50);
}

// Rows of one session: after a big evaluation, while typing, once idle, and after the next
// keystroke. Bounds, not exact figures: the system keeps what it likes of our small blocks.
TEST_F(App, ABigEvaluationsMemoryGoesBackOnceIdleAndTheNextKeystrokeNeedsNoneOfIt) {
    const u64 MiB = 1ull << 20;
    const u64 small = 2 * (ARENA_RETAINED_SIZE + VM_FAULT_STEP) + MiB;
    // From what an idle program holds, whatever the cases before this one computed.
    memory_release();
    u64 at_start = held_bytes();
    EXPECT_LT(at_start, small);

    // 1/7 to two million digits: its lists fill tens of MB of the worker's arena.
    tap(KEY_TAB);
    tap(KEY_TAB);
    type("2000000");
    tap(KEY_TAB);
    type("1/7");
    run();
    ASSERT_FALSE(compute_pending());
    ASSERT_EQ(text(app.result_field).size(), 2u + 2000001u);   // 0. and the digits
    u64 after_evaluation = held_bytes();
    EXPECT_GT(after_evaluation, at_start + 20 * MiB);

    // Typing right after it: nothing goes back yet, so the keystroke finds its pages.
    tap_with(KEY_CTRL, KEY_A);
    type("1+1");
    run();
    EXPECT_GE(idle_sleep_ms(), IDLE_RELEASE_MS - 100);
    EXPECT_EQ(text(app.result_field), "2");
    EXPECT_GT(held_bytes(), at_start + 20 * MiB);

    // Idle for the interval: back to what start-up held, give or take the retained parts.
    wait_for_release();
    EXPECT_LT(held_bytes(), small);
    EXPECT_EQ(app.result_field.capacity, (u64)FIELD_FIRST_CAPACITY);
    EXPECT_EQ(text(app.result_field), "2");

    // The next keystroke is drawn in its own frame, from the retained part.
    type("+1");
    run();
    EXPECT_FALSE(compute_pending());
    EXPECT_EQ(text(app.result_field), "3");
    EXPECT_EQ(text(app.expression_field), "1+1+1");
    EXPECT_LT(held_bytes(), small);
}

TEST_F(App, AWindowThatStaysFarSmallerGetsAFramebufferItsSize) {
    const u64 first = app.main_window->framebuffer.capacity;
    // Resizing by small steps reallocates nothing, idle or not.
    for (s32 width = 500; width <= 520; width += 4) queue(resized_event(width, 110));
    run();
    wait_for_release();
    EXPECT_EQ(app.main_window->framebuffer.capacity, first);

    queue(resized_event(3000, 2000));
    run();
    EXPECT_EQ(app.main_window->framebuffer.capacity, 32ull << 20);
    queue(resized_event(500, 110));
    run();
    // Not while the user is at it.
    EXPECT_EQ(app.main_window->framebuffer.capacity, 32ull << 20);
    wait_for_release();
    EXPECT_EQ(app.main_window->framebuffer.capacity, first);
    // What was drawn stays until the next frame.
    EXPECT_EQ(pixel(2, 2), BAND);
    EXPECT_EQ(pixel(499, 109), BACKGROUND);
}

TEST_F(App, ALongPasteReplacedByAFewCharactersGivesItsStorageBack) {
    const u64 MiB = 1ull << 20;
    std::string pasted(2000000, '1');
    pasted[1] = '+';
    ASSERT_TRUE(clipboard_set_text(Str{pasted.size(), pasted.data()}));
    tap_with(KEY_CTRL, KEY_V);
    run();
    ASSERT_EQ(app.expression_field.length, pasted.size());
    tap_with(KEY_CTRL, KEY_A);
    type("2*3");
    run();
    EXPECT_EQ(text(app.result_field), "6");
    EXPECT_GE(app.expression_field.capacity, 2 * MiB);
    wait_for_release();
    EXPECT_EQ(app.expression_field.capacity, (u64)FIELD_FIRST_CAPACITY);
    EXPECT_LT(worker_held_bytes(), ARENA_RETAINED_SIZE + VM_FAULT_STEP + MiB);
    // And the field edits on as before: undo brings the pasted text back.
    tap_with(KEY_CTRL, KEY_Z);
    run();
    EXPECT_EQ(app.expression_field.length, pasted.size());
}

}  // namespace
