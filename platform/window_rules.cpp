// Window arithmetic that needs no OS: the framebuffer's capacity, the native style bits of the
// creation flags and a monitor's display-mode fallbacks. Builds and is tested natively.
#include "platform/window.h"

u64 framebuffer_capacity_for(s32 width, s32 height) {
    // NOTE: the product is taken in 32 bits on purpose; client areas above 2^30 bytes are
    // outside the design, and window_win32.cpp refuses them where the product would wrap.
    u32 size = (u32)width * (u32)height * 4u;
    u64 capacity = 1;
    while (capacity < size) capacity <<= 1;
    return capacity;
}

WindowStyle window_style_from_flags(u32 flags) {
    WindowStyle result = {};
    if (flags & (WINDOW_POPUP_AT_ORIGIN | WINDOW_BORDERLESS)) {
        result.style = 0x80000000u;   // WS_POPUP
    } else if (flags & WINDOW_FIXED_SIZE) {
        result.style = 0x00CB0000u;   // caption, system menu, minimise and maximise boxes
    } else {
        result.style = 0x00CF0000u;   // WS_OVERLAPPEDWINDOW: the same plus the sizing border
    }
    if (!(flags & WINDOW_HIDDEN)) result.style |= 0x10000000u;   // WS_VISIBLE

    if (flags & WINDOW_TOPMOST) result.ex_style |= 0x8u;            // WS_EX_TOPMOST
    if (flags & WINDOW_APP_WINDOW) result.ex_style |= 0x40000u;     // WS_EX_APPWINDOW
    if (flags & WINDOW_TOOL_WINDOW) result.ex_style |= 0x80u;       // WS_EX_TOOLWINDOW
    if (flags & WINDOW_COLOR_KEY) result.ex_style |= 0x80000u;      // WS_EX_LAYERED
    if (flags & WINDOW_CLICK_THROUGH) result.ex_style |= 0x20u;     // WS_EX_TRANSPARENT
    return result;
}

void monitor_apply_display_mode(Monitor* monitor, bool have_mode, s32 mode_width, s32 mode_height,
                                s32 frequency, s32 rect_width, s32 rect_height) {
    if (have_mode) {
        monitor->screen_width = mode_width;
        monitor->screen_height = mode_height;
        monitor->refresh_rate = frequency;
    }
    if (monitor->screen_width <= 0) monitor->screen_width = rect_width;
    if (monitor->screen_height <= 0) monitor->screen_height = rect_height;
    if (!have_mode || monitor->refresh_rate == 0 || monitor->refresh_rate == 1) monitor->refresh_rate = 60;
}
