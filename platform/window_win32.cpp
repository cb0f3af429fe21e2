// Win32 layer of the window side: native windows behind window.h, and the window procedure
// that turns their messages into InputEvents.
#include "platform/window.h"

#include "base/os.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>
#include <wchar.h>

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

//~ Process-wide state

static HINSTANCE class_instance;
static const wchar_t class_name[] = L"kel_sharedWindowClass";
static EventCallback event_callback;
static AccessibleCallback accessible_callback;

static HCURSOR cursor_table[32];
static bool cursor_table_ready;

static DynArray monitor_list;
static bool monitors_enumerated;

// The double-click memory, one record per button (left, middle, right by input code).
static ClickRecord click_records[3];
static ClickRun click_runs[3];

//- OpenGL entry points, loaded at run time the first time a GL window is made.
typedef BOOL(WINAPI* SwapBuffersFn)(HDC);
typedef PROC(WINAPI* WglGetProcAddressFn)(LPCSTR);
typedef HGLRC(WINAPI* WglCreateContextFn)(HDC);
typedef BOOL(WINAPI* WglDeleteContextFn)(HGLRC);
typedef BOOL(WINAPI* WglMakeCurrentFn)(HDC, HGLRC);
typedef const char*(WINAPI* WglGetExtensionsStringEXTFn)(void);
typedef BOOL(WINAPI* WglSwapIntervalEXTFn)(int);

static SwapBuffersFn gl_swap_buffers;
static WglGetProcAddressFn wgl_get_proc_address;
static WglCreateContextFn wgl_create_context;
static WglDeleteContextFn wgl_delete_context;
static WglMakeCurrentFn wgl_make_current;
static WglSwapIntervalEXTFn wgl_swap_interval_ext;

LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

//~ Helpers

static void cursors_init() {
    // The IDC_ names are resource numbers; the W loader takes them as such.
    static const LPSTR system_cursors[12] = {
        IDC_ARROW, IDC_HAND, IDC_WAIT, IDC_IBEAM, IDC_CROSS, IDC_NO,
        IDC_HELP, IDC_SIZEALL, IDC_SIZEWE, IDC_SIZENS, IDC_SIZENWSE, IDC_SIZENESW,
    };
    ZeroMemory(cursor_table, sizeof(cursor_table));
    for (int i = 0; i < 12; i++) cursor_table[i + 1] = LoadCursorW(nullptr, (LPCWSTR)(void*)system_cursors[i]);
    cursor_table_ready = true;
}

static void window_refresh_rects(Window* window) {
    HWND hwnd = (HWND)window->hwnd;
    RECT outer = {};
    GetWindowRect(hwnd, &outer);
    window->outer_x = outer.left;
    window->outer_y = outer.top;
    window->outer_width = outer.right - outer.left;
    window->outer_height = outer.bottom - outer.top;
    RECT client = {};
    GetClientRect(hwnd, &client);
    window->client_width = client.right - client.left;
    window->client_height = client.bottom - client.top;
    POINT origin = {0, 0};
    ClientToScreen(hwnd, &origin);
    window->client_x = origin.x;
    window->client_y = origin.y;
}

static Window* window_from_handle(HWND hwnd) {
    for (u32 i = 0; i < window_list.count; i++) {
        if ((HWND)window_list.items[i]->hwnd == hwnd) return window_list.items[i];
    }
    return nullptr;
}

static bool window_usable(const Window* window) { return window && (window->flags & WINDOW_ALIVE); }

// The DPI of the display the window is on: GetDpiForWindow where the system has it (Windows
// 10 1607 on), else the system DPI of the window's DC (older systems scale every window
// alike), else 96.
static s32 window_dpi_query(HWND hwnd, HDC hdc) {
    typedef UINT(WINAPI * GetDpiForWindowFn)(HWND);
    static GetDpiForWindowFn get_dpi_for_window;
    static bool looked_up;
    if (!looked_up) {
        looked_up = true;
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        if (user32) get_dpi_for_window = (GetDpiForWindowFn)(void*)GetProcAddress(user32, "GetDpiForWindow");
    }
    s32 dpi = get_dpi_for_window ? (s32)get_dpi_for_window(hwnd) : 0;
    if (dpi <= 0 && hdc) dpi = GetDeviceCaps(hdc, LOGPIXELSX);
    return dpi > 0 ? dpi : 96;
}

//~ OpenGL

static void gl_functions_load() {
    HMODULE gdi = LoadLibraryA("Gdi32.dll");
    if (!gdi) {
        stdio_print("Failed to load Gdi32.dll\n");
    } else {
        gl_swap_buffers = (SwapBuffersFn)(void*)GetProcAddress(gdi, "SwapBuffers");
        if (!gl_swap_buffers) stdio_print("Failed to load functions from Gdi32.dll\n");
    }
    HMODULE gl = LoadLibraryA("Opengl32.dll");
    if (!gl) {
        stdio_print("Failed to load Opengl32.dll\n");
        return;
    }
    wgl_get_proc_address = (WglGetProcAddressFn)(void*)GetProcAddress(gl, "wglGetProcAddress");
    wgl_create_context = (WglCreateContextFn)(void*)GetProcAddress(gl, "wglCreateContext");
    wgl_delete_context = (WglDeleteContextFn)(void*)GetProcAddress(gl, "wglDeleteContext");
    wgl_make_current = (WglMakeCurrentFn)(void*)GetProcAddress(gl, "wglMakeCurrent");
    if (!wgl_get_proc_address || !wgl_create_context || !wgl_delete_context || !wgl_make_current) {
        stdio_print("Failed to load functions from Opengl32.dll\n");
    }
}

static void gl_context_create(Window* window) {
    if (!wgl_get_proc_address) gl_functions_load();
    // NOTE: without a way to create and select a context the window stays a plain window
    // with gl_context null; the messages above already said why.
    if (!wgl_create_context || !wgl_make_current) return;

    HDC hdc = (HDC)window->hdc;
    PIXELFORMATDESCRIPTOR format = {};
    format.nSize = (WORD)sizeof(format);
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 24;
    format.cAlphaBits = 8;
    format.cDepthBits = 24;
    int index = ChoosePixelFormat(hdc, &format);
    SetPixelFormat(hdc, index, &format);

    HGLRC context = wgl_create_context(hdc);
    window->gl_context = context;
    if (!context) return;
    wgl_make_current(hdc, context);

    if (!wgl_swap_interval_ext && wgl_get_proc_address) {
        WglGetExtensionsStringEXTFn get_extensions =
            (WglGetExtensionsStringEXTFn)(void*)wgl_get_proc_address("wglGetExtensionsStringEXT");
        if (!get_extensions) {
            stdio_print("Failed to load wglGetExtensionsStringEXT\n");
            return;
        }
        const char* extensions = get_extensions();
        if (extensions && strstr(extensions, "WGL_EXT_swap_control")) {
            wgl_swap_interval_ext = (WglSwapIntervalEXTFn)(void*)wgl_get_proc_address("wglSwapIntervalEXT");
            if (!wgl_swap_interval_ext) stdio_print("Failed to load wglSwapIntervalEXT\n");
        } else {
            stdio_print("No WGL_EXT_swap_control extension\n");
        }
    }
}

//~ Creation

// Gives the window its big and small icons from the exe's first icon resource (id 1), at the
// sizes the system asks for at the window's DPI: the class keeps none. An exe without one
// leaves the system's default. The icons replaced are destroyed (all of them are ours).
static void window_icons_load(HWND hwnd, s32 dpi) {
    typedef int(WINAPI * GetSystemMetricsForDpiFn)(int, UINT);
    static GetSystemMetricsForDpiFn metrics_for_dpi;
    static bool looked_up;
    if (!looked_up) {
        looked_up = true;
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        if (user32) metrics_for_dpi = (GetSystemMetricsForDpiFn)(void*)GetProcAddress(user32, "GetSystemMetricsForDpi");
    }
    if (!FindResourceW(class_instance, MAKEINTRESOURCEW(1), (LPCWSTR)RT_GROUP_ICON)) return;
    const int kinds[2][3] = {{ICON_BIG, SM_CXICON, SM_CYICON}, {ICON_SMALL, SM_CXSMICON, SM_CYSMICON}};
    for (const auto& kind : kinds) {
        int width = metrics_for_dpi ? metrics_for_dpi(kind[1], (UINT)dpi) : GetSystemMetrics(kind[1]);
        int height = metrics_for_dpi ? metrics_for_dpi(kind[2], (UINT)dpi) : GetSystemMetrics(kind[2]);
        HICON icon = (HICON)LoadImageW(class_instance, MAKEINTRESOURCEW(1), IMAGE_ICON, width, height, LR_DEFAULTCOLOR);
        if (!icon) continue;
        HICON old = (HICON)SendMessageW(hwnd, WM_SETICON, (WPARAM)kind[0], (LPARAM)icon);
        if (old && old != icon) DestroyIcon(old);
    }
}

// The one window class of the process, registered on first use. False when it cannot be.
static bool window_class_register() {
    if (class_instance) return true;
    class_instance = GetModuleHandleW(nullptr);
    WNDCLASSW window_class = {};
    window_class.style = CS_VREDRAW | CS_HREDRAW | CS_OWNDC;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = class_instance;
    window_class.lpszClassName = class_name;
    if (RegisterClassW(&window_class)) return true;
    class_instance = nullptr;
    return false;
}

// The native window for a client area of width x height, styled by the flags. Null on failure.
static HWND native_window_create(int width, int height, Str title, unsigned flags) {
    WindowStyle style = window_style_from_flags(flags);

    int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
    int outer_width = 100, outer_height = 100;
    if (flags & WINDOW_POPUP_AT_ORIGIN) {
        x = 0;
        y = 0;
    } else {
        RECT rect = {0, 0, width, height};
        AdjustWindowRectEx(&rect, style.style, FALSE, style.ex_style);
        outer_width = rect.right - rect.left;
        outer_height = rect.bottom - rect.top;
    }

    // NOTE: the title's UTF-8 bytes go in unconverted. Messages sent during CreateWindowExW
    // reach DefWindowProcA, which reads the name as narrow text and sets the caption from it:
    // ASCII shows unchanged, where a UTF-16 name would show only its first character. The
    // zero padding ends the buffer however it is read.
    Str name = title.length ? title : STR("Window");
    char* name_buffer = (char*)heap_alloc_zeroed(name.length + 5);
    if (!name_buffer) return nullptr;
    memcpy(name_buffer, name.data, name.length);

    HWND hwnd = CreateWindowExW(style.ex_style, class_name, (LPCWSTR)(void*)name_buffer, style.style, x, y,
                                outer_width, outer_height, nullptr, nullptr, class_instance, nullptr);
    heap_free(name_buffer);
    if (hwnd && (flags & WINDOW_COLOR_KEY)) SetLayeredWindowAttributes(hwnd, 0, 0, LWA_COLORKEY);
    return hwnd;
}

Window* window_create(int width, int height, Str title, unsigned flags) {
    cursors_init();
    if (!window_class_register()) return nullptr;
    HWND hwnd = native_window_create(width, height, title, flags);
    if (!hwnd) return nullptr;

    // The record, listed so that the window procedure finds it.
    Window* window = (Window*)heap_alloc_zeroed(sizeof(Window));
    if (!window || !window_list_append(window)) {
        heap_free(window);
        DestroyWindow(hwnd);
        return nullptr;
    }
    window->hdc = GetDC(hwnd);
    window->hwnd = hwnd;
    window->flags = (u16)(flags | WINDOW_ALIVE | WINDOW_FOCUSED);
    window->dpi = window_dpi_query(hwnd, (HDC)window->hdc);
    window_icons_load(hwnd, window->dpi);

    window_refresh_rects(window);
    DragAcceptFiles(hwnd, TRUE);

    // The pixels, or the GL context.
    if (flags & WINDOW_FRAMEBUFFER) {
        if (!framebuffer_create(&window->framebuffer, window->client_width, window->client_height)) {
            // No half-made window: unlisted first, so the destruction messages reach only the
            // default procedure and no EVENT_CLOSED is delivered for a window never returned.
            window_list_remove(window);
            if (window->hdc) ReleaseDC(hwnd, (HDC)window->hdc);
            DestroyWindow(hwnd);
            heap_free(window);
            return nullptr;
        }
        window->flags |= WINDOW_FRAMEBUFFER;
    } else if (flags & WINDOW_OPENGL) {
        gl_context_create(window);
    }
    return window;
}

// NOTE: CreateWindowExW cuts a larger window to the maximum tracking size by itself; asking
// for no more keeps the framebuffer's block to what the window can show.
void window_client_limit(s32* width, s32* height) {
    *width = GetSystemMetrics(SM_CXMAXTRACK);
    *height = GetSystemMetrics(SM_CYMAXTRACK);
    if (*width <= 0) *width = 16384;
    if (*height <= 0) *height = 16384;
}

//~ Placement and presentation

void window_show(Window* window, bool show) {
    if (!window_usable(window)) return;
    ShowWindow((HWND)window->hwnd, show ? SW_SHOW : SW_HIDE);
}

void window_move(Window* window, int x, int y, bool client_origin) {
    if (!window_usable(window)) return;
    if (client_origin) {
        x += window->outer_x - window->client_x;
        y += window->outer_y - window->client_y;
    }
    MoveWindow((HWND)window->hwnd, x, y, window->outer_width, window->outer_height, FALSE);
}

void window_center(Window* window, const Monitor* monitor) {
    if (!window_usable(window) || !monitor) return;
    int x = monitor->work_width / 2 - window->outer_width / 2;
    int y = monitor->work_height / 2 - window->outer_height / 2;
    MoveWindow((HWND)window->hwnd, x, y, window->outer_width, window->outer_height, FALSE);
}

void window_resize_client(Window* window, int width, int height) {
    if (!window_usable(window)) return;
    int outer_width = window->outer_width - window->client_width + width;
    int outer_height = window->outer_height - window->client_height + height;
    SetWindowPos((HWND)window->hwnd, nullptr, 0, 0, outer_width, outer_height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    window_refresh_rects(window);
}

void window_present(Window* window) {
    if (!window_usable(window) || !(window->flags & WINDOW_FRAMEBUFFER)) return;
    Framebuffer* framebuffer = &window->framebuffer;
    if (!framebuffer->pixels) return;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = (DWORD)sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = framebuffer->width;
    info.bmiHeader.biHeight = -framebuffer->height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // A window larger than the framebuffer's bound is drawn up to it, not stretched.
    s32 width = window->client_width, height = window->client_height;
    if (framebuffer_bounded(width, height)) {
        width = framebuffer->width;
        height = framebuffer->height;
    }
    StretchDIBits((HDC)window->hdc, 0, 0, width, height, 0, 0, framebuffer->width, framebuffer->height,
                  framebuffer->pixels, &info, DIB_RGB_COLORS, SRCCOPY);
}

//~ Monitors

static BOOL CALLBACK monitor_enumerated(HMONITOR handle, HDC, LPRECT rect, LPARAM) {
    Monitor monitor = {};
    monitor.handle = handle;
    monitor.screen_x = rect->left;
    monitor.screen_y = rect->top;

    MONITORINFOEXW info = {};
    info.cbSize = sizeof(info);
    bool have_mode = false;
    DEVMODEW mode = {};
    if (GetMonitorInfoW(handle, &info)) {
        if (info.dwFlags & MONITORINFOF_PRIMARY) monitor.flags |= 0x1;
        monitor.work_x = info.rcWork.left;
        monitor.work_y = info.rcWork.top;
        monitor.work_width = info.rcWork.right - info.rcWork.left;
        monitor.work_height = info.rcWork.bottom - info.rcWork.top;

        int units = (int)wcsnlen(info.szDevice, CCHDEVICENAME);
        int bytes = WideCharToMultiByte(CP_UTF8, 0, info.szDevice, units, nullptr, 0, nullptr, nullptr);
        char* name = (char*)heap_alloc((u64)bytes + 1);
        if (name) {
            WideCharToMultiByte(CP_UTF8, 0, info.szDevice, units, name, bytes, nullptr, nullptr);
            name[bytes] = 0;
            monitor.name = Str{(u64)bytes, name};
        }

        mode.dmSize = sizeof(mode);
        have_mode = EnumDisplaySettingsW(info.szDevice, ENUM_CURRENT_SETTINGS, &mode) != 0;
    } else {
        // No device name to ask for a display mode: the rectangle's size and 60 Hz.
        monitor.work_x = rect->left;
        monitor.work_y = rect->top;
    }
    monitor_apply_display_mode(&monitor, have_mode, (s32)mode.dmPelsWidth, (s32)mode.dmPelsHeight,
                               (s32)mode.dmDisplayFrequency, rect->right - rect->left, rect->bottom - rect->top);
    dynarray_push(&monitor_list, sizeof(Monitor), &monitor);
    return TRUE;
}

const Monitor* monitors_get() {
    if (!monitors_enumerated) {
        monitors_enumerated = true;
        monitor_list = dynarray_make(sizeof(Monitor), 8);
        EnumDisplayMonitors(nullptr, nullptr, monitor_enumerated, 0);
    }
    return monitor_list.count ? (const Monitor*)monitor_list.items : nullptr;
}

u32 monitors_count() {
    monitors_get();
    return (u32)monitor_list.count;
}

//~ Cursor, callback, messages

void set_cursor(u8 index) {
    if (!cursor_table_ready) cursors_init();
    if (index < 32) SetCursor(cursor_table[index]);
}

void set_event_callback(EventCallback callback) { event_callback = callback; }

void set_window_icon(Str) {}

void set_accessible_callback(AccessibleCallback callback) { accessible_callback = callback; }

//~ The wait, and wake-ups from other threads.
// NOTE: an auto-reset event that the wait watches together with the queue: it needs no window,
// it stays set for a wait that starts later, and a modal loop's pump (a move or a resize) cannot
// swallow it the way it does a thread message. Made by whichever thread comes first; a
// function-local static is initialised once even then.
static HANDLE wake_event() {
    static HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return event;
}

void window_wake() {
    HANDLE event = wake_event();
    if (event) SetEvent(event);
}

void wait_for_messages_timeout(s32 milliseconds) {
    HANDLE event = wake_event();
    DWORD timeout = milliseconds < 0 ? INFINITE : (DWORD)milliseconds;
    // Like WaitMessage, returns for input that arrived since the queue was last looked at.
    if (event) {
        MsgWaitForMultipleObjects(1, &event, FALSE, timeout, QS_ALLINPUT);
    } else if (milliseconds < 0) {
        WaitMessage();
    } else {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, timeout, QS_ALLINPUT);
    }
}

void wait_for_messages() { wait_for_messages_timeout(-1); }

int window_pump_messages() {
    int count = 0;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
        count += 1;
    }
    return count;
}

//~ Window procedure

static void event_deliver(InputEvent* event) {
    EventCallback callback = event_callback;
    if (callback) callback(event);
}

static void event_set_cursor_position(InputEvent* event) {
    POINT point = {};
    GetCursorPos(&point);
    event->x = point.x;
    event->y = point.y;
}

// The double-click test of a press, and its count in a run of quick presses.
static void double_click_press(InputEvent* event, u16 code, LPARAM lparam) {
    u32 time = (u32)GetMessageTime(), max_time = (u32)GetDoubleClickTime();
    s32 x = (s16)LOWORD(lparam), y = (s16)HIWORD(lparam);
    s32 max_dx = GetSystemMetrics(SM_CXDOUBLECLK), max_dy = GetSystemMetrics(SM_CYDOUBLECLK);
    event->double_click = double_click_test(&click_records[code - CODE_MOUSE_LEFT], time, x, y, max_time, max_dx, max_dy);
    event->clicks = click_run_count(&click_runs[code - CODE_MOUSE_LEFT], event->double_click, time, x, y, max_time,
                                    max_dx, max_dy);
}

// The UTF-8 path list of a drop: each path with '/' separators and a NUL, one more NUL at the
// end. Null when the block cannot be allocated.
static char* drop_paths_build(HDROP drop, u32 count) {
    u64 size = 1;
    for (u32 i = 0; i < count; i++) {
        u64 units = DragQueryFileW(drop, i, nullptr, 0);
        size += units ? 4 * units : 1;   // an empty path still needs its NUL
    }
    char* block = (char*)heap_alloc(size);
    if (!block) return nullptr;
    u64 at = 0;
    static wchar_t buffer[2048];
    for (u32 i = 0; i < count; i++) {
        buffer[0] = 0;
        DragQueryFileW(drop, i, buffer, 2048);
        buffer[2047] = 0;
        int units = (int)wcslen(buffer);
        // Room for this path's bytes, keeping one byte for its NUL and one for the final NUL.
        u64 left = size - at >= 2 ? size - at - 2 : 0;
        int room = left > 0x7FFFFFFF ? 0x7FFFFFFF : (int)left;
        int bytes = units && room ? WideCharToMultiByte(CP_UTF8, 0, buffer, units, block + at, room, nullptr, nullptr) : 0;
        for (int b = 0; b < bytes; b++) {
            if (block[at + (u64)b] == '\\') block[at + (u64)b] = '/';
        }
        at += (u64)bytes;
        if (at < size - 1) block[at++] = 0;
    }
    block[at] = 0;
    return block;
}

static void window_teardown(Window* window) {
    window->flags &= (u16)~WINDOW_ALIVE;
    if (window->gl_context) {
        if (wgl_make_current) wgl_make_current(nullptr, nullptr);
        if (wgl_delete_context) wgl_delete_context((HGLRC)window->gl_context);
        window->gl_context = nullptr;
    }
    if (window->flags & WINDOW_FRAMEBUFFER) {
        framebuffer_destroy(&window->framebuffer);
        window->flags &= (u16)~WINDOW_FRAMEBUFFER;
    }
    if (window->hdc) ReleaseDC((HWND)window->hwnd, (HDC)window->hdc);
    // The WM_DESTROY and WM_NCDESTROY sent from here find WINDOW_ALIVE clear.
    if (window->hwnd) DestroyWindow((HWND)window->hwnd);
    window_list_remove(window);
}

LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    Window* window = window_from_handle(hwnd);
    if (!window) return DefWindowProcA(hwnd, message, wparam, lparam);

    InputEvent event = {};
    event.window = window;
    switch (message) {
    case WM_MOUSEMOVE: {
        event.kind = EVENT_POINTER;
        event_set_cursor_position(&event);
        if (!(window->pointer_flags & POINTER_INSIDE)) {
            window->pointer_flags |= POINTER_INSIDE;
            event.crossing = 0x1;
            event_deliver(&event);
            TRACKMOUSEEVENT track = {};
            track.cbSize = (DWORD)sizeof(track);
            track.dwFlags = TME_LEAVE;
            track.hwndTrack = hwnd;
            track.dwHoverTime = 0;
            TrackMouseEvent(&track);
            return DefWindowProcA(hwnd, message, wparam, lparam);
        }
    } break;
    case WM_MOUSELEAVE:
        window->pointer_flags &= (u8)~POINTER_INSIDE;
        event.kind = EVENT_POINTER;
        event.crossing = 0x2;
        event_set_cursor_position(&event);
        break;
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MBUTTONUP:
    case WM_RBUTTONUP: {
        bool down = message == WM_LBUTTONDOWN || message == WM_MBUTTONDOWN || message == WM_RBUTTONDOWN;
        u16 code = CODE_MOUSE_LEFT;
        if (message == WM_MBUTTONDOWN || message == WM_MBUTTONUP) code = CODE_MOUSE_MIDDLE;
        if (message == WM_RBUTTONDOWN || message == WM_RBUTTONUP) code = CODE_MOUSE_RIGHT;
        event.kind = EVENT_BUTTON;
        event.code = code;
        if (down) {
            SetCapture(hwnd);
            event.state = KEY_PRESSED;
            double_click_press(&event, code, lparam);
        } else {
            ReleaseCapture();
            event.state = KEY_RELEASED;
        }
        event_set_cursor_position(&event);
    } break;
    case WM_MOUSEWHEEL: {
        s16 delta = (s16)HIWORD(wparam);
        event.kind = EVENT_WHEEL;
        event.direction = delta / 120.0 < 0 ? -1 : 1;
        event_set_cursor_position(&event);
    } break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
        event.kind = EVENT_KEY;
        event.code = (u16)wparam;
        event.state = !down ? KEY_RELEASED : ((lparam & (1 << 30)) ? KEY_REPEATED : KEY_PRESSED);
        event_deliver(&event);
        // Alt alone must never open the window menu; Alt+F4 still arrives through F4.
        if (wparam == VK_MENU) return 0;
        return DefWindowProcA(hwnd, message, wparam, lparam);
    }
    case WM_SYSCHAR:
        // NOTE: Alt+Backspace is the editor's undo key (its key event went out already). The
        // default procedure would take it for a window-menu mnemonic and beep, as there is no
        // menu; every other Alt character still goes there.
        if (wparam == 8) return 0;
        break;
    case WM_CHAR:
        if (wparam == 8) break;
        event.kind = EVENT_CHAR;
        event.character = wparam == 13 ? 10 : (u32)wparam;
        break;
    case WM_MOVE:
        if (window->flags & WINDOW_ALIVE) window_refresh_rects(window);
        event.kind = EVENT_MOVED;
        // lParam's halves are signed: left of or above the primary monitor they are negative.
        event.x = (s16)LOWORD(lparam);
        event.y = (s16)HIWORD(lparam);
        break;
    case WM_SIZE:
        if (window->flags & WINDOW_ALIVE) {
            window_refresh_rects(window);
            if (window->flags & WINDOW_FRAMEBUFFER) {
                framebuffer_resize(&window->framebuffer, window->client_width, window->client_height);
            }
        }
        event.kind = EVENT_RESIZED;
        event.width = LOWORD(lparam);
        event.height = HIWORD(lparam);
        break;
    case WM_SETFOCUS:
        window->flags |= WINDOW_FOCUSED;
        event.kind = EVENT_FOCUS;
        event.gained = 1;
        break;
    case WM_KILLFOCUS:
        window->flags &= (u16)~WINDOW_FOCUSED;
        event.kind = EVENT_FOCUS;
        event.gained = 0;
        break;
    case WM_DROPFILES: {
        HDROP drop = (HDROP)wparam;
        POINT point = {};
        DragQueryPoint(drop, &point);
        u32 count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        char* paths = drop_paths_build(drop, count);
        DragFinish(drop);
        // NOTE: a list that cannot be allocated drops the event; nothing else depends on it.
        if (!paths) break;
        event.kind = EVENT_DROP;
        event.x = point.x;
        event.y = point.y;
        event.paths = paths;
        event.count = count;
        event_deliver(&event);
        heap_free(paths);
        return DefWindowProcA(hwnd, message, wparam, lparam);
    }
    case WM_DPICHANGED: {
        // The window went to a display of another scale: take the size and place the system
        // suggests, so it keeps its apparent size there. The WM_MOVE and WM_SIZE this causes
        // refresh the record, resize the framebuffer and reach the callback as usual.
        if (!(window->flags & WINDOW_ALIVE)) break;
        s32 dpi = (s32)LOWORD(wparam);
        window->dpi = dpi > 0 ? dpi : window_dpi_query(hwnd, (HDC)window->hdc);
        window_icons_load(hwnd, window->dpi);
        const RECT* suggested = (const RECT*)lparam;
        if (suggested) {
            SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        }
        window_refresh_rects(window);
        event.kind = EVENT_DPI_CHANGED;
        event.dpi = window->dpi;
        event_deliver(&event);
        return 0;
    }
    case WM_CLOSE:
    case WM_DESTROY:
    case WM_NCDESTROY:
    case WM_QUIT:
        if (!(window->flags & WINDOW_ALIVE)) break;
        window_teardown(window);
        event.kind = EVENT_CLOSED;
        break;
    case WM_GETOBJECT:
        // NOTE: the object id is 32 bits; senders differ in how they widen it into lParam.
        if ((DWORD)lparam == (DWORD)OBJID_CLIENT && accessible_callback) {
            LRESULT answer = (LRESULT)accessible_callback(window, (u64)wparam);
            if (answer) return answer;
        }
        break;
    default:
        break;
    }
    if (event.kind != EVENT_NONE) event_deliver(&event);
    return DefWindowProcA(hwnd, message, wparam, lparam);
}
