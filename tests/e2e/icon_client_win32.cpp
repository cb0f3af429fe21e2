// icon_client: what the system asks of the running Tallywick window's icons, read from another
// process for the end-to-end icon check: the window's DPI, the icon sizes the system uses there
// (SM_CXICON, SM_CXSMICON) and whether the window class has icons of its own (it must not).
// Prints one JSON line. NOTE: under Wine 8 a WM_GETICON sent from another process never reaches
// the window (it answers 0), so the icons themselves are read where the desktop reads them,
// from the X window (_NET_WM_ICON, which Wine fills from the window's WM_SETICON icons).
// The window is found by its class and title (waiting up to 30 s). Exit status 0 when it was
// found, 1 when not.
#include <windows.h>

#include <stdio.h>

static const wchar_t window_class[] = L"kel_sharedWindowClass";
static const wchar_t window_title[] = L"Tallywick  |  0.9";

int wmain() {
    HWND window = nullptr;
    for (int i = 0; i < 300 && !window; i++) {
        window = FindWindowW(window_class, window_title);
        if (!window) Sleep(100);
    }
    if (!window) {
        printf("{\"error\":\"no window\"}\n");
        return 1;
    }
    typedef UINT(WINAPI * GetDpiForWindowFn)(HWND);
    typedef int(WINAPI * GetSystemMetricsForDpiFn)(int, UINT);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    GetDpiForWindowFn dpi_for_window = (GetDpiForWindowFn)(void*)GetProcAddress(user32, "GetDpiForWindow");
    GetSystemMetricsForDpiFn metrics_for_dpi =
        (GetSystemMetricsForDpiFn)(void*)GetProcAddress(user32, "GetSystemMetricsForDpi");
    UINT dpi = dpi_for_window ? dpi_for_window(window) : 96;
    int big = metrics_for_dpi ? metrics_for_dpi(SM_CXICON, dpi) : GetSystemMetrics(SM_CXICON);
    int small = metrics_for_dpi ? metrics_for_dpi(SM_CXSMICON, dpi) : GetSystemMetrics(SM_CXSMICON);
    printf("{\"dpi\":%u,\"metric_big\":%d,\"metric_small\":%d,\"class_big\":%s,\"class_small\":%s}\n", dpi, big,
           small, GetClassLongPtrW(window, GCLP_HICON) ? "true" : "false",
           GetClassLongPtrW(window, GCLP_HICONSM) ? "true" : "false");
    fflush(stdout);
    return 0;
}
