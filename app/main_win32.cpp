// The program's entry on Windows: process set-up (clock, DPI awareness), then main_init.
#include "app/app.h"

#include "base/os.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// Asks to be per-monitor DPI aware: V2 (Windows 10 1703 on), then V1 where V2 is refused,
// then the system-wide awareness of older systems. Reports once when none of them took.
static void platform_init() {
    clock_init();

    bool aware = false;
    HMODULE user32 = LoadLibraryExW(L"User32.dll", nullptr, 0);
    if (user32) {
        typedef BOOL(WINAPI * SetContextFn)(HANDLE);
        SetContextFn set_context = (SetContextFn)(void*)GetProcAddress(user32, "SetProcessDpiAwarenessContext");
        if (set_context) {
            const HANDLE contexts[2] = {(HANDLE)(INT_PTR)-4, (HANDLE)(INT_PTR)-3};   // PER_MONITOR_AWARE_V2, _AWARE
            for (HANDLE context : contexts) {
                if (set_context(context)) {
                    aware = true;
                    break;
                }
                // NOTE: the manifest has already made the process aware; the call then
                // refuses with access denied, and the awareness it asks for is in force.
                if (GetLastError() == ERROR_ACCESS_DENIED) {
                    aware = true;
                    break;
                }
            }
        }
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
