// Real windows under Wine when the heap fails: window_create leaves nothing behind, and a
// framebuffer that cannot grow keeps its block and shows an empty area. Needs the X display.
#include "platform/window.h"

#include "base/os.h"
#include "tests/support/failing_heap.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

int closed_events;
void count_closed(InputEvent* event) {
    if (event->kind == EVENT_CLOSED) closed_events += 1;
}

void set_client_size(Window* window, int width, int height) {
    HWND hwnd = (HWND)window->hwnd;
    RECT r = {0, 0, width, height};
    AdjustWindowRectEx(&r, (DWORD)GetWindowLongW(hwnd, GWL_STYLE), FALSE, (DWORD)GetWindowLongW(hwnd, GWL_EXSTYLE));
    SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The window list as a process starts, with no block yet, whatever ran before: the list's own
// allocation is one of the failures below.
void drop_window_list() {
    ASSERT_EQ(window_list.count, 0u);
    heap_free(window_list.items);
    window_list = WindowList{};
}

TEST(WindowAllocation, FailedCreationLeavesNoWindow) {
    clock_init();
    set_event_callback(count_closed);
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"title buffer", [] { failing_heap::zeroed_fail_at = 1; }},
        {"window record", [] { failing_heap::zeroed_fail_at = 2; }},
        {"window list", [] { failing_heap::realloc_fail_from = 1; }},
        {"pixels", [] { failing_heap::alloc_fail_from = 1000; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        failing_heap::reset();
        drop_window_list();
        closed_events = 0;
        c.arrange();
        Window* w = window_create(500, 110, STR("failing"), 0x110);
        failing_heap::reset();
        window_pump_messages();
        EXPECT_EQ(w, nullptr);
        EXPECT_EQ(window_list.count, 0u);
        EXPECT_EQ(FindWindowW(L"kel_sharedWindowClass", nullptr), nullptr);
        EXPECT_EQ(closed_events, 0);
    }
    // With the heap back, the same call works.
    Window* w = window_create(500, 110, STR("working"), 0x110);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(window_list.count, 1u);
    DestroyWindow((HWND)w->hwnd);
    EXPECT_EQ(closed_events, 1);
    EXPECT_EQ(window_list.count, 0u);
}

TEST(WindowAllocation, FailedGrowthKeepsTheBlockAndShowsNothing) {
    failing_heap::reset();
    Window* w = window_create(800, 600, STR("growth fails"), 0x110);
    ASSERT_NE(w, nullptr);
    u32* pixels = w->framebuffer.pixels;
    ASSERT_EQ(w->framebuffer.capacity, 2097152u);

    failing_heap::realloc_fail_from = 1;
    set_client_size(w, 1024, 768);
    EXPECT_EQ(w->client_width, 1024);
    EXPECT_EQ(w->framebuffer.width, 0);
    EXPECT_EQ(w->framebuffer.height, 0);
    EXPECT_EQ(w->framebuffer.pixels, pixels);
    EXPECT_EQ(w->framebuffer.capacity, 2097152u);
    window_present(w);   // nothing to copy

    // A size that fits the old block needs no growth and shows again.
    set_client_size(w, 700, 500);
    EXPECT_EQ(w->framebuffer.width, 700);
    EXPECT_EQ(w->framebuffer.height, 500);
    EXPECT_EQ(w->framebuffer.pixels, pixels);

    failing_heap::reset();
    set_client_size(w, 1024, 768);
    EXPECT_EQ(w->framebuffer.width, 1024);
    EXPECT_EQ(w->framebuffer.capacity, 4194304u);
    DestroyWindow((HWND)w->hwnd);
}

}  // namespace
