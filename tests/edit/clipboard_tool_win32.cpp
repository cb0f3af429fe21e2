// clipboard_tool's wait with the Win32 twin: the system keeps the copied text, so the tool
// only waits for its standard input to end.
#include <stdio.h>

void clipboard_serve() {
    while (getchar() != EOF) {
    }
}
