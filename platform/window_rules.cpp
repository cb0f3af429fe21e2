// The window rules that need no OS, shared by every window backend: the window list, the
// framebuffer's block and its growth, the native style bits of the creation flags, a
// monitor's display-mode fallbacks and the double-click rule. Builds and is tested natively.
#include "platform/window.h"

#include <string.h>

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

//~ Placement at start

bool placement_reachable(const Monitor* monitors, u32 count, s32 x, s32 y, s32 width, s32 band) {
    if (width <= 0 || band <= 0) return false;
    // 64-bit: a stored position may lie anywhere in the 32-bit range.
    s64 left = x, top = y, right = (s64)x + width, bottom = (s64)y + band;
    s64 columns = width < PLACE_MIN_COLUMNS ? width : PLACE_MIN_COLUMNS;
    s64 rows = band < PLACE_MIN_ROWS ? band : PLACE_MIN_ROWS;
    for (u32 i = 0; monitors && i < count; i++) {
        const Monitor* m = &monitors[i];
        s64 wx = m->work_x, wy = m->work_y, ww = m->work_width, wh = m->work_height;
        if (ww <= 0 || wh <= 0) wx = m->screen_x, wy = m->screen_y, ww = m->screen_width, wh = m->screen_height;
        s64 seen_x = (right < wx + ww ? right : wx + ww) - (left > wx ? left : wx);
        s64 seen_y = (bottom < wy + wh ? bottom : wy + wh) - (top > wy ? top : wy);
        if (seen_x >= columns && seen_y >= rows) return true;
    }
    return false;
}

void placement_centred(const Monitor* monitor, s32 width, s32 height, s32* x, s32* y) {
    *x = monitor->work_width / 2 - width / 2;
    *y = monitor->work_height / 2 - height / 2;
    if (*x < monitor->work_x) *x = monitor->work_x;
    if (*y < monitor->work_y) *y = monitor->work_y;
}

//~ Window list

WindowList window_list;

bool window_list_append(Window* window) {
    if (window_list.count == window_list.capacity) {
        u32 capacity = window_list.capacity ? window_list.capacity * 2 : 4;
        Window** items = (Window**)heap_realloc(window_list.items, (u64)capacity * sizeof(Window*));
        if (!items) return false;
        window_list.items = items;
        window_list.capacity = capacity;
    }
    window_list.items[window_list.count++] = window;
    return true;
}

void window_list_remove(Window* window) {
    for (u32 i = 0; i < window_list.count; i++) {
        if (window_list.items[i] != window) continue;
        for (u32 j = i + 1; j < window_list.count; j++) window_list.items[j - 1] = window_list.items[j];
        window_list.count -= 1;
        return;
    }
}

//~ Framebuffer block

// The capacity a width x height framebuffer needs, or 0 when its byte size does not fit the
// 32-bit product the capacity is computed from: a wrapped product would give a block smaller
// than the pixels drawn into it, so such an area gets no block at all.
static u64 framebuffer_needed_capacity(s32 width, s32 height) {
    u64 bytes = (u64)(u32)width * (u64)(u32)height * 4u;
    if (bytes > 0xFFFFFFFFull) return 0;
    return framebuffer_capacity_for(width, height);
}

bool framebuffer_create(Framebuffer* framebuffer, s32 width, s32 height) {
    u64 capacity = framebuffer_needed_capacity(width, height);
    void* pixels = capacity ? heap_alloc(capacity) : nullptr;
    if (!pixels) return false;
    framebuffer->width = width;
    framebuffer->height = height;
    framebuffer->pixels = (u32*)pixels;
    framebuffer->capacity = capacity;
    return true;
}

static s32 framebuffer_side(s32 side) {
    if (side < 0) return 0;
    return side > FRAMEBUFFER_MOST_SIDE ? FRAMEBUFFER_MOST_SIDE : side;
}

bool framebuffer_bounded(s32 width, s32 height) {
    return width > FRAMEBUFFER_MOST_SIDE || height > FRAMEBUFFER_MOST_SIDE;
}

void framebuffer_resize(Framebuffer* framebuffer, s32 width, s32 height) {
    width = framebuffer_side(width);
    height = framebuffer_side(height);
    u64 wanted = framebuffer_needed_capacity(width, height);
    if (wanted && framebuffer->capacity < wanted) {
        void* pixels = heap_realloc(framebuffer->pixels, wanted);
        if (pixels) {
            framebuffer->pixels = (u32*)pixels;
            framebuffer->capacity = wanted;
        } else {
            wanted = 0;
        }
    }
    if (!wanted) {
        // NOTE: the growth failed (or the area is beyond any block): the old block stays and
        // the framebuffer shows an empty area, so nothing is drawn past the block's end.
        framebuffer->width = 0;
        framebuffer->height = 0;
        return;
    }
    framebuffer->width = width;
    framebuffer->height = height;
}

bool framebuffer_fit(Framebuffer* framebuffer) {
    if (!framebuffer->pixels) return false;
    u64 wanted = framebuffer_needed_capacity(framebuffer->width, framebuffer->height);
    if (!wanted || wanted > framebuffer->capacity / 4) return false;
    // NOTE: a fresh block and a copy rather than a shrinking reallocation, so that the old
    // block is freed whole; the copy keeps what was last presented for the next present.
    void* pixels = heap_alloc(wanted);
    if (!pixels) return false;
    memcpy(pixels, framebuffer->pixels, (u64)(u32)framebuffer->width * (u64)(u32)framebuffer->height * 4u);
    heap_free(framebuffer->pixels);
    framebuffer->pixels = (u32*)pixels;
    framebuffer->capacity = wanted;
    return true;
}

void framebuffer_destroy(Framebuffer* framebuffer) {
    if (framebuffer->pixels) heap_free(framebuffer->pixels);
    *framebuffer = Framebuffer{};
}

//~ Double clicks

u8 double_click_test(ClickRecord* record, u32 time, s32 x, s32 y, u32 max_time, s32 max_dx, s32 max_dy) {
    s32 dx = record->x - x, dy = record->y - y;
    if (dx < 0) dx = -dx;
    if (dy < 0) dy = -dy;
    if (time < record->time + max_time && dx < max_dx && dy < max_dy) {
        record->time = 0;
        return 1;
    }
    record->x = x;
    record->y = y;
    record->time = time;
    return 0;
}

u8 click_run_count(ClickRun* run, u8 double_click, u32 time, s32 x, s32 y, u32 max_time, s32 max_dx, s32 max_dy) {
    s32 dx = run->x - x, dy = run->y - y;
    if (dx < 0) dx = -dx;
    if (dy < 0) dy = -dy;
    bool quick = time < run->time + max_time && dx < max_dx && dy < max_dy;
    u8 count = double_click ? 2 : (run->count == 2 && quick) ? 3 : 1;
    *run = ClickRun{x, y, time, count};
    return count;
}
