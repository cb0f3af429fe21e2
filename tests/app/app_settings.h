// The settings as start-up finds them without a state file, for the app tests that start over,
// and which copy of the tests this is.
#pragma once

#include "app/app.h"
#include "app/compute.h"
#include "base/os.h"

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
