// The app's one way to change a field from outside the keyboard, as the screen readers' objects
// use it: a replaced range is one undo step, the precision read and saved from it, the focused
// field's caret after the new text, a range outside the text refused; and the focus given to a
// field as Tab gives it.
#include "app/app.h"
#include "app_settings.h"
#include "app_script.h"
#include "edit/cursor.h"
#include "platform/input.h"
#include "platform/window.h"
#include "platform/window_headless.h"
#include "tests/support/events.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string text(const TextBuffer& buffer) { return std::string(buffer.data, buffer.length); }

CursorRange only_range() {
    EXPECT_EQ(app.edit_state.count, 1);
    return app.edit_state.count ? DYNARRAY_AT(app.edit_state, CursorRange, 0) : CursorRange{-1, -1};
}

class FieldEdit : public ::testing::Test {
protected:
    void SetUp() override {
        start_first_run();
        release_modifiers();
    }
    void TearDown() override { end_first_run(); }
};

TEST_F(FieldEdit, ARangeOutsideTheTextIsRefusedAndChangesNothing) {
    struct Case {
        const char* name;
        s64 start, end;
    };
    const Case cases[] = {
        {"start before the text", -1, 2},
        {"end before start", 3, 2},
        {"end past the text", 0, 11},
        {"both past the text", 11, 11},
    };
    app_frame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(field_replace_text(&app.expression_field, c.start, c.end, STR("9")));
        EXPECT_EQ(text(app.expression_field), "100/(40+7)");
        EXPECT_FALSE(app.recompute_requested);
        EXPECT_FALSE(app.redraw_requested);
        EXPECT_EQ(only_range().head, 10);
    }
}

TEST_F(FieldEdit, TheFocusedFieldsCaretStandsAfterTheNewTextAndTheResultFollows) {
    struct Case {
        s64 start, end;
        const char* with;
        const char* want_text;
        s32 want_caret;
        const char* want_result;
    };
    const Case cases[] = {
        {0, 10, "1/4", "1/4", 3, "0.25"},
        {0, 0, "3*", "3*100/(40+7)", 2, "6.38297872340425531914893617021276595744680851063829"},
        {3, 10, "", "100", 3, "100"},
        {4, 10, "8", "100/8", 5, "12.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want_text);
        ASSERT_TRUE(field_replace_text(&app.expression_field, 0, (s64)app.expression_field.length, STR("100/(40+7)")));
        app_frame();
        ASSERT_TRUE(field_replace_text(&app.expression_field, c.start, c.end, Str{strlen(c.with), c.with}));
        EXPECT_TRUE(app.recompute_requested);
        EXPECT_TRUE(app.redraw_requested);
        app_frame();
        EXPECT_EQ(text(app.expression_field), c.want_text);
        CursorRange r = only_range();
        EXPECT_EQ(r.anchor, c.want_caret);
        EXPECT_EQ(r.head, c.want_caret);
        EXPECT_EQ(text(app.result_field), c.want_result);
    }
}

TEST_F(FieldEdit, TheUnfocusedPrecisionIsReadSavedAndUndoneAsOneStep) {
    app_frame();
    ASSERT_TRUE(field_replace_text(&app.precision_field, 0, (s64)app.precision_field.length, STR("8")));
    // The focused field keeps its selection; the other one keeps no ranges.
    EXPECT_EQ(app.focused_field, &app.expression_field);
    EXPECT_EQ(only_range().head, 10);
    app_frame();
    EXPECT_EQ(app.precision_value, 8);
    EXPECT_EQ(text(app.result_field), "2.12765957");
    if (!expect_portable()) {
        u8 record[STATE_RECORD_SIZE];
        state_record(record, 0, 0, 0, 0, 8);
        std::string file = read_whole_file(state_file_path());
        ASSERT_EQ(file.size(), (size_t)STATE_RECORD_SIZE);
        EXPECT_EQ(file.substr(20), std::string((const char*)record + 20, 4));   // the precision
    }

    // The focus comes as Tab brings it: the whole text selected, and Ctrl+Z takes the
    // replacement back in one step.
    focus_field(&app.precision_field, FOCUS_AS_TAB);
    EXPECT_EQ(app.focused_field, &app.precision_field);
    CursorRange all = only_range();
    EXPECT_EQ(all.anchor, 0);
    EXPECT_EQ(all.head, 1);
    tap_with(KEY_CTRL, KEY_Z);
    run();
    EXPECT_EQ(text(app.precision_field), "50");
    EXPECT_EQ(app.precision_value, 50);
    EXPECT_EQ(text(app.result_field), "2.12765957446808510638297872340425531914893617021276");
}

}  // namespace
