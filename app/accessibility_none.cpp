// Assistive technology where the platform offers the program no way to reach it (native
// builds without Windows): the calls made at start, after each frame and at the end do nothing.
#include "app/app.h"

void accessibility_start() {}
void accessibility_update() {}
void accessibility_activated() {}
void accessibility_stop() {}
