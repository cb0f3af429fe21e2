// The settings as start-up finds them without a state file, for the app tests that start over.
#pragma once

#include "app/app.h"
#include "app/compute.h"

inline void reset_settings() {
    // These tests read the result right after a frame: let the frame wait for the worker
    // (frame_test.cpp's long evaluation sets the real budget again).
    compute_budget_ms = 60000;
    saved_x = SAVED_CENTRE;
    saved_y = SAVED_CENTRE;
    saved_width = 500;
    saved_height = 110;
    saved_precision = 50;
    saved_from_file = false;
}
