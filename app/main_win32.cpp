// The program's entry on Windows: process set-up (clock, DPI awareness), then main_init.
#include "app/app.h"

#include "base/os.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

static void platform_init() {
    clock_init();

    bool aware = false;
    HMODULE user32 = LoadLibraryExW(L"User32.dll", nullptr, 0);
    if (user32) {
        typedef BOOL(WINAPI * SetContextFn)(HANDLE);
        SetContextFn set_context = (SetContextFn)(void*)GetProcAddress(user32, "SetProcessDpiAwarenessContext");
        // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
        if (set_context) aware = set_context((HANDLE)(INT_PTR)-4) != 0;
        FreeLibrary(user32);
    }
    if (!aware && !SetProcessDPIAware()) {
        stdio_print("Error: failed to set DPI awareness\n");
    }
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    platform_init();
    return main_init();
}
