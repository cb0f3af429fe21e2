// The settings as start-up finds them without a state file, for the app tests that start over,
// and which copy of the tests this is.
#pragma once

#include "app/app.h"
#include "app/compute.h"
#include "base/os.h"
#include "platform/window.h"
#include "platform/window_headless.h"
#include "tests/support/events.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <string>

// The copy of app_tests whose name holds "PORTABLE" (tests/app/CMakeLists.txt) expects portable
// mode; told by its own name, so that it needs nothing from whoever starts it.
inline bool expect_portable() {
    Str name = exe_file_name();
    return name.data && std::string(name.data, name.length).find("PORTABLE") != std::string::npos;
}

inline void reset_settings() {
    // These tests read the result right after a frame: let the frame wait for the worker
    // (frame_test.cpp's long evaluation sets the real budget again).
    compute_budget_ms = 60000;
    // As at a process's start: a first run's settings, the first frame asked for, and its
    // evaluation.
    app_reset_settings();
}

// A first run's start-up in this process: no state file, the settings reset, and the placement
// at start-up reaching no callback (whichever test left one), as in a fresh process.
inline void start_first_run() {
    remove_file(state_file_path());
    reset_settings();
    set_event_callback(nullptr);
    headless_record = HeadlessRecord{0, 0, -1};
    ASSERT_EQ(app_start(), nullptr);
}

// Closes the window as the user would, and removes what the run saved.
inline void end_first_run() {
    InputEvent close = closed_event(app.main_window);
    headless_queue_event(&close);
    window_pump_messages();
    set_event_callback(nullptr);
    remove_file(state_file_path());
}
