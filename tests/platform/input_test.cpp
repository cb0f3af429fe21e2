// The input state table: runs natively and under Wine.
#include "platform/input.h"

#include "base/os.h"
#include "tests/support/events.h"

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

namespace {

const KeyState& entry(u16 code) { return input_state.table[code]; }

class InputTable : public ::testing::Test {
protected:
    void SetUp() override {
        clock_init();
        input_reset_transients();
        ASSERT_NE(input_state.table, nullptr);
        // Every test starts from a table that holds nothing down, whatever ran before it.
        memset(input_state.table, 0, sizeof(KeyState) * INPUT_CODE_COUNT);
    }
};

//~ Keys: one pump's worth of events on a fresh key, then the reset.
struct KeyCase {
    const char* name;
    u16 code;   // each case its own key: KS_DOWN survives resets
    std::vector<u8> states;
    u8 flags_after_pump;
    u8 transitions_after_pump;
    u8 flags_after_reset;
};

TEST_F(InputTable, KeySequencesWithinOnePump) {
    const KeyCase cases[] = {
        {"press and release", 'A', {KEY_PRESSED, KEY_RELEASED}, KS_PRESSED | KS_RELEASED, 2, 0},
        {"three auto-repeats", 'B', {KEY_PRESSED, KEY_REPEATED, KEY_REPEATED, KEY_REPEATED},
         KS_PRESSED | KS_REPEATED | KS_DOWN, 4, KS_DOWN},
        {"press, release, press", 'C', {KEY_PRESSED, KEY_RELEASED, KEY_PRESSED},
         KS_PRESSED | KS_RELEASED | KS_DOWN, 3, KS_DOWN},
        {"release never pressed", 'D', {KEY_RELEASED}, KS_RELEASED, 1, 0},
        // The table's own KS_DOWN decides what a repeat is, not the event's state.
        {"repeat state on an up key", 'E', {KEY_REPEATED}, KS_PRESSED | KS_DOWN, 1, KS_DOWN},
        {"pressed twice without repeat bit", 'F', {KEY_PRESSED, KEY_PRESSED}, KS_PRESSED | KS_REPEATED | KS_DOWN, 2,
         KS_DOWN},
        {"shift held", 16, {KEY_PRESSED}, KS_PRESSED | KS_DOWN, 1, KS_DOWN},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (u8 state : c.states) {
            InputEvent e = key_event(c.code, state);
            input_record_event(&e);
        }
        EXPECT_EQ(entry(c.code).flags, c.flags_after_pump);
        EXPECT_EQ(entry(c.code).transitions, c.transitions_after_pump);
        EXPECT_EQ(input_key_down(c.code), (c.flags_after_pump & KS_DOWN) != 0);
        input_reset_transients();
        EXPECT_EQ(entry(c.code).flags, c.flags_after_reset);
        EXPECT_EQ(entry(c.code).transitions, 0);
    }
}

TEST_F(InputTable, KeyHeldAcrossResetsRepeatsUntilReleased) {
    // A key whose release was missed (focus elsewhere) stays down until a release arrives.
    const u16 code = 'G';
    InputEvent press = key_event(code, KEY_PRESSED);
    input_record_event(&press);
    input_reset_transients();
    input_reset_transients();
    EXPECT_EQ(entry(code).flags, KS_DOWN);
    InputEvent again = key_event(code, KEY_PRESSED);
    input_record_event(&again);
    EXPECT_EQ(entry(code).flags, KS_REPEATED | KS_DOWN);
    InputEvent release = key_event(code, KEY_RELEASED);
    input_record_event(&release);
    EXPECT_EQ(entry(code).flags, KS_REPEATED | KS_RELEASED);
    EXPECT_FALSE(input_key_down(code));
}

TEST_F(InputTable, ValuesAndTimesOfKeysAndButtons) {
    // A key keeps zero values even when its event carries a position.
    InputEvent key = key_event('H', KEY_PRESSED);
    key.x = 5;
    key.y = 6;
    input_record_event(&key);
    EXPECT_EQ(entry('H').press_value.x, 0);
    EXPECT_EQ(entry('H').press_value.y, 0);
    EXPECT_GT(entry('H').press_time, 0u);

    InputEvent press = button_event(CODE_MOUSE_RIGHT, KEY_PRESSED, 10, -20);
    input_record_event(&press);
    InputEvent release = button_event(CODE_MOUSE_RIGHT, KEY_RELEASED, 30, 40);
    input_record_event(&release);
    const KeyState& right = entry(CODE_MOUSE_RIGHT);
    EXPECT_EQ(right.press_value.x, 10);
    EXPECT_EQ(right.press_value.y, -20);
    EXPECT_EQ(right.release_value.x, 30);
    EXPECT_EQ(right.release_value.y, 40);
    EXPECT_GE(right.release_time, right.press_time);
    EXPECT_EQ(right.flags, KS_PRESSED | KS_RELEASED);
    input_reset_transients();
    // The reset forgets only the transients: values and times remain.
    EXPECT_EQ(right.flags, 0);
    EXPECT_EQ(right.press_value.x, 10);
    EXPECT_EQ(right.release_value.y, 40);
}

//~ Pointer and wheel.
TEST_F(InputTable, TwoPointerMovesWithinOnePump) {
    InputEvent first = pointer_event(100, 200);
    InputEvent second = pointer_event(-3, 400);
    input_record_event(&first);
    input_record_event(&second);
    const KeyState& pointer = entry(CODE_POINTER);
    EXPECT_EQ(pointer.flags, KS_PRESSED);
    EXPECT_EQ(pointer.transitions, 2);
    EXPECT_EQ(pointer.previous_value.x, 100);
    EXPECT_EQ(pointer.previous_value.y, 200);
    EXPECT_EQ(pointer.press_value.x, -3);
    EXPECT_EQ(pointer.press_value.y, 400);
    input_reset_transients();
    EXPECT_EQ(pointer.flags, 0);
    EXPECT_EQ(pointer.transitions, 0);
    EXPECT_EQ(pointer.release_value.x, -3);
    EXPECT_EQ(pointer.release_value.y, 400);
}

TEST_F(InputTable, WheelStoresItsDirectionAndIsNeverDown) {
    InputEvent up = wheel_event(1);
    InputEvent down = wheel_event(-1);
    input_record_event(&up);
    input_record_event(&down);
    const KeyState& wheel = entry(CODE_WHEEL);
    EXPECT_EQ(wheel.press_value.x, 0);
    EXPECT_EQ(wheel.press_value.y, -1);
    EXPECT_EQ(wheel.previous_value.y, 1);
    EXPECT_EQ(wheel.flags, KS_PRESSED);
    EXPECT_FALSE(input_key_down(CODE_WHEEL));
    input_reset_transients();
    EXPECT_EQ(wheel.flags, 0);
    EXPECT_EQ(wheel.release_value.y, -1);
}

TEST_F(InputTable, TransitionsCountModulo256) {
    for (int i = 0; i < 256; i++) {
        InputEvent e = pointer_event(i, i);
        input_record_event(&e);
    }
    EXPECT_EQ(entry(CODE_POINTER).transitions, 0);
    EXPECT_EQ(entry(CODE_POINTER).flags, KS_PRESSED);
    // Every one of them is listed: the reset still clears the entry.
    input_reset_transients();
    EXPECT_EQ(entry(CODE_POINTER).flags, 0);
}

TEST_F(InputTable, ManyChangesBetweenResetsAreAllCleared) {
    // More codes than the lists' first blocks hold (32 and 64): the lists grow.
    for (u16 code = 0; code < 200; code++) {
        InputEvent e = key_event(code, code % 2 ? KEY_RELEASED : KEY_PRESSED);
        input_record_event(&e);
    }
    for (int i = 0; i < 100; i++) {
        InputEvent e = wheel_event(1);
        input_record_event(&e);
    }
    input_reset_transients();
    for (u16 code = 0; code < INPUT_CODE_COUNT; code++) {
        EXPECT_EQ(entry(code).flags & (KS_PRESSED | KS_REPEATED | KS_RELEASED), 0) << code;
        EXPECT_EQ(entry(code).transitions, 0) << code;
    }
    // Leave no key down for later tests.
    for (u16 code = 0; code < 200; code += 2) {
        InputEvent e = key_event(code, KEY_RELEASED);
        input_record_event(&e);
    }
    input_reset_transients();
}

// Keys held when the window loses the keyboard are released then (their own releases go to
// the other window); gaining it changes nothing, and nothing held stays down.
TEST_F(InputTable, FocusLossReleasesEverythingHeld) {
    const u16 held[] = {KEY_SHIFT, KEY_CTRL, KEY_ALT, 'Q', CODE_MOUSE_LEFT};
    for (u16 code : held) {
        InputEvent e = code == CODE_MOUSE_LEFT ? button_event(code, KEY_PRESSED, 40, 50) : key_event(code, KEY_PRESSED);
        input_record_event(&e);
    }
    InputEvent tapped = key_event('W', KEY_PRESSED);
    input_record_event(&tapped);
    tapped.state = KEY_RELEASED;
    input_record_event(&tapped);
    input_reset_transients();

    InputEvent gained = {};
    gained.kind = EVENT_FOCUS;
    gained.gained = 1;
    input_record_event(&gained);
    for (u16 code : held) EXPECT_TRUE(input_key_down(code)) << code;
    EXPECT_EQ(input_state.key_changes.count, 0);

    InputEvent lost = gained;
    lost.gained = 0;
    input_record_event(&lost);
    for (u16 code : held) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(input_key_down(code));
        EXPECT_EQ(entry(code).flags, KS_RELEASED);
        EXPECT_EQ(entry(code).transitions, 1);
    }
    EXPECT_EQ(entry(CODE_MOUSE_LEFT).release_value.x, 40);
    EXPECT_EQ(entry('W').flags, 0);   // was up already: untouched
    EXPECT_EQ(input_state.key_changes.count, 5);
    input_reset_transients();
    for (u16 code : held) EXPECT_EQ(entry(code).flags, 0) << code;

    // Back in the window, Ctrl+V is Ctrl and V alone: no Alt left over.
    InputEvent ctrl = key_event(KEY_CTRL, KEY_PRESSED), v = key_event(KEY_V, KEY_PRESSED);
    input_record_event(&ctrl);
    input_record_event(&v);
    EXPECT_TRUE(input_key_down(KEY_CTRL));
    EXPECT_FALSE(input_key_down(KEY_ALT));
    ctrl.state = v.state = KEY_RELEASED;
    input_record_event(&ctrl);
    input_record_event(&v);
    input_reset_transients();
}

TEST_F(InputTable, OtherKindsAndOutOfRangeCodesChangeNothing) {
    std::vector<KeyState> before(input_state.table, input_state.table + INPUT_CODE_COUNT);
    const u8 kinds[] = {EVENT_NONE, EVENT_CHAR, EVENT_MOVED, EVENT_RESIZED, EVENT_FOCUS, EVENT_DROP, EVENT_CLOSED, 8, 200};
    for (u8 kind : kinds) {
        InputEvent e = {};
        e.kind = kind;
        e.code = 'A';
        e.state = KEY_PRESSED;
        e.character = 'a';
        input_record_event(&e);
    }
    InputEvent far_key = key_event(INPUT_CODE_COUNT, KEY_PRESSED);
    input_record_event(&far_key);
    InputEvent far_button = button_event(0xFFFF, KEY_PRESSED, 1, 1);
    input_record_event(&far_button);
    input_record_event(nullptr);
    EXPECT_EQ(memcmp(before.data(), input_state.table, sizeof(KeyState) * INPUT_CODE_COUNT), 0);
    EXPECT_FALSE(input_key_down(INPUT_CODE_COUNT));
    EXPECT_EQ(input_state.key_changes.count, 0);
    EXPECT_EQ(input_state.pointer_changes.count, 0);
}

}  // namespace
