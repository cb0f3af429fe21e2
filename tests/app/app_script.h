// Input queued as a user would cause it, and one turn of the main loop over it, for the app
// tests that drive the program on the headless backend.
#pragma once

#include "app/app.h"
#include "platform/input.h"
#include "platform/window_headless.h"
#include "tests/support/events.h"

#include <gtest/gtest.h>
#include <string>

inline void queue(InputEvent event) { ASSERT_TRUE(headless_queue_event(&event)); }

inline void key(u16 code, u8 state) { queue(key_event(code, state)); }

inline void tap(u16 code) {
    key(code, KEY_PRESSED);
    key(code, KEY_RELEASED);
}

inline void tap_with(u16 modifier, u16 code) {
    key(modifier, KEY_PRESSED);
    tap(code);
    key(modifier, KEY_RELEASED);
}

inline void type(const std::string& characters) {
    for (char c : characters) queue(char_event((u8)c));
}

// No modifier or button held down, whatever a test before left in the input table.
inline void release_modifiers() {
    for (u16 code : {(u16)KEY_SHIFT, (u16)KEY_CTRL, (u16)KEY_ALT, (u16)CODE_MOUSE_LEFT}) {
        InputEvent e = code == CODE_MOUSE_LEFT ? button_event(code, KEY_RELEASED, 0, 0) : key_event(code, KEY_RELEASED);
        input_record_event(&e);
    }
    input_reset_transients();
}

// One turn of the program's main loop over what is queued.
inline void run() {
    ASSERT_GT(headless_queued_count(), 0u);
    ASSERT_TRUE(main_loop_once());
}
