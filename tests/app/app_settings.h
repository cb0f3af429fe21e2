// The settings as start-up finds them without a state file, for the app tests that start over.
#pragma once

#include "app/app.h"

inline void reset_settings() {
    saved_x = SAVED_CENTRE;
    saved_y = SAVED_CENTRE;
    saved_width = 500;
    saved_height = 110;
    saved_precision = 50;
}
