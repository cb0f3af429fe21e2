// POSIX twin of stdio_mode_win32.cpp: the streams carry bytes unchanged already.
#include "cli/stdio_mode.h"

void stdio_binary_mode() {}
