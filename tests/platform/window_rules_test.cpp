// The window rules every backend shares: the framebuffer's capacity, the native style bits of
// the creation flags and a monitor's display-mode fallbacks. Runs natively and under Wine.
#include "platform/window.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowRules, FramebufferCapacity) {
    struct Case {
        s32 width, height;
        u64 capacity;
    };
    const Case cases[] = {
        {500, 110, 262144},   {1, 1, 4},          {0, 0, 1},          {0, 768, 1},        {1024, 0, 1},
        {800, 600, 2097152},  {1024, 768, 4194304}, {512, 512, 1048576}, {513, 512, 2097152}, {2, 1, 8},
        {3, 1, 16},           {16384, 16384, 1073741824},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(framebuffer_capacity_for(c.width, c.height), c.capacity) << c.width << " x " << c.height;
    }
}

TEST(WindowRules, StyleFromFlags) {
    struct Case {
        u32 flags, style, ex_style;
    };
    const Case cases[] = {
        {0x110, 0x00CF0000, 0},   // the calculator's window: overlapped, resizable, hidden
        {0x10, 0x10CF0000, 0},
        {WINDOW_POPUP_AT_ORIGIN, 0x90000000, 0},
        {WINDOW_BORDERLESS | WINDOW_HIDDEN, 0x80000000, 0},
        {WINDOW_BORDERLESS | WINDOW_FIXED_SIZE, 0x90000000, 0},
        {WINDOW_FIXED_SIZE, 0x10CB0000, 0},
        {WINDOW_FIXED_SIZE | WINDOW_HIDDEN, 0x00CB0000, 0},
        {WINDOW_TOPMOST, 0x10CF0000, 0x8},
        {WINDOW_APP_WINDOW, 0x10CF0000, 0x40000},
        {WINDOW_TOOL_WINDOW, 0x10CF0000, 0x80},
        {WINDOW_COLOR_KEY, 0x10CF0000, 0x80000},
        {WINDOW_CLICK_THROUGH, 0x10CF0000, 0x20},
        {WINDOW_TOPMOST | WINDOW_APP_WINDOW | WINDOW_TOOL_WINDOW | WINDOW_COLOR_KEY | WINDOW_CLICK_THROUGH | WINDOW_HIDDEN,
         0x00CF0000, 0xC00A8},
    };
    for (const Case& c : cases) {
        WindowStyle s = window_style_from_flags(c.flags);
        EXPECT_EQ(s.style, c.style) << std::hex << c.flags;
        EXPECT_EQ(s.ex_style, c.ex_style) << std::hex << c.flags;
    }
}

TEST(WindowRules, MonitorDisplayModeFallbacks) {
    struct Case {
        const char* name;
        bool have_mode;
        s32 mode_width, mode_height, frequency;
        s32 width, height, rate;
    };
    const Case cases[] = {
        {"mode as reported", true, 2560, 1440, 144, 2560, 1440, 144},
        {"1 Hz becomes 60", true, 1920, 1080, 1, 1920, 1080, 60},
        {"0 Hz becomes 60", true, 1920, 1080, 0, 1920, 1080, 60},
        {"no mode: the rectangle", false, 0, 0, 0, 1280, 1024, 60},
        {"empty mode size: the rectangle", true, 0, -5, 75, 1280, 1024, 75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Monitor m = {};
        monitor_apply_display_mode(&m, c.have_mode, c.mode_width, c.mode_height, c.frequency, 1280, 1024);
        EXPECT_EQ(m.screen_width, c.width);
        EXPECT_EQ(m.screen_height, c.height);
        EXPECT_EQ(m.refresh_rate, c.rate);
    }
}

}  // namespace
