// The window rules every backend shares: the framebuffer's capacity, the native style bits of
// the creation flags, a monitor's display-mode fallbacks and the counts of quick presses. Runs
// natively and under Wine.
#include "platform/window.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A capacity is the pixel bytes at four per pixel, rounded up to a power of two: 500 x 110 x 4 =
// 220000 gives 262144. An exact power stays as it is (512 x 512 gives 1048576), one more column
// doubles it, and an area with a zero side gives 1, not 0.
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

// The block through a window's life: resizes by small steps and back never give a new block;
// a window that stays far smaller gets one its size at the idle fit, a window that stays
// nearly as large keeps its block; sizes past the bound are cut to it.
TEST(WindowRules, FramebufferGrowsBySizeAndShrinksOnlyWhenFarSmaller) {
    struct Step {
        const char* what;
        s32 width, height;   // the client size the window takes
        bool fit;            // then the idle fit
        // The size expected after the step; it differs from the client size where a side is
        // negative or past 16384.
        s32 fb_width, fb_height;
        u64 capacity;
    };
    // The steps share one framebuffer, so each row depends on the capacity left by the one before
    // and the order matters. At 500 x 110 the wanted 262144 is half of 524288 and the block stays,
    // but it is far below a quarter of 268435456, so the idle fit replaces that one.
    const Step steps[] = {
        {"a drag one pixel wider", 501, 110, false, 501, 110, 262144},
        {"and back", 500, 110, true, 500, 110, 262144},
        {"wider by steps", 590, 110, false, 590, 110, 262144},
        {"past the power of two", 700, 110, false, 700, 110, 524288},
        {"back below it: no new block", 500, 110, false, 500, 110, 524288},
        {"idle, above a quarter: stays", 500, 110, true, 500, 110, 524288},
        {"an 8000 x 8000 window", 8000, 8000, false, 8000, 8000, 268435456},
        {"a step smaller", 7000, 7000, true, 7000, 7000, 268435456},
        {"its first size again", 500, 110, false, 500, 110, 268435456},
        {"idle: a block its size", 500, 110, true, 500, 110, 262144},
        {"minimized", 0, 0, true, 0, 0, 1},
        {"restored", 500, 110, false, 500, 110, 262144},
        {"wider than the bound", 23171, 100, false, 16384, 100, 8388608},
        {"larger than the bound", 23171, 23171, false, 16384, 16384, 1073741824},
        {"negative from a broken report", -5, 110, true, 0, 110, 1},
        {"back again", 500, 110, true, 500, 110, 262144},
    };
    Framebuffer fb = {};
    // An assertion, because every later step writes through the pixel pointer.
    ASSERT_TRUE(framebuffer_create(&fb, 500, 110));
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The top-left pixel stays through a fit, as the last frame drew it.
        if (fb.width > 0 && fb.height > 0) fb.pixels[0] = 0xFF123456u;
        framebuffer_resize(&fb, step.width, step.height);
        // Taken after the resize, so the comparison below sees only a move made by the fit, not a
        // new block the resize needed for growth.
        u32* before = fb.pixels;
        // The fit runs only on steps that ask for it; on the others the result is false and the
        // pointer must be unchanged.
        bool moved = step.fit && framebuffer_fit(&fb);
        EXPECT_EQ(moved, fb.pixels != before);
        EXPECT_EQ(fb.width, step.fb_width);
        EXPECT_EQ(fb.height, step.fb_height);
        EXPECT_EQ(fb.capacity, step.capacity);
        // A fit down to an empty framebuffer, as in the minimized step, also moves the block but
        // leaves no pixel to compare.
        if (moved && fb.width > 0 && fb.height > 0) {
            EXPECT_EQ(fb.pixels[0], 0xFF123456u);
        }
        // Every pixel of the framebuffer can be drawn.
        if (fb.width > 0 && fb.height > 0) fb.pixels[(u64)fb.width * (u64)fb.height - 1] = 1;
    }
    framebuffer_destroy(&fb);
}

TEST(WindowRules, ClientAreasPastTheBoundArePresentedOnlyUpToIt) {
    struct Case {
        s32 width, height;
        bool bounded;
    };
    // The bound of 16384 is inclusive and applies to each side alone: 16384 x 16384 is not
    // bounded, while 16385 x 10 is, small as its area is.
    const Case cases[] = {
        {500, 110, false},      {16384, 16384, false}, {16385, 10, true}, {10, 16385, true},
        {23171, 23171, true},   {32767, 32767, true},  {0, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(framebuffer_bounded(c.width, c.height), c.bounded) << c.width << " x " << c.height;
    }
}

TEST(WindowRules, StyleFromFlags) {
    struct Case {
        u32 flags, style, ex_style;
    };
    // The first two rows differ only in bit 0x100, which removes WS_VISIBLE (0x10000000). A fixed
    // size takes WS_THICKFRAME (0x00040000) out of 0x00CF0000, leaving 0x00CB0000, and changes
    // nothing on a borderless window, which has no sizing frame. The last row shows that the
    // extended bits simply add up: 0x8 + 0x40000 + 0x80 + 0x80000 + 0x20 = 0xC00A8.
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
    // Windows reports 0 or 1 Hz for the hardware's default rate, which is no usable number, so
    // both become 60. The size and the rate fall back separately: the last row takes its size from
    // the rectangle but keeps its 75 Hz.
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
        // The last two arguments are the monitor rectangle's size, 1280 x 1024, used when the mode
        // gives none.
        monitor_apply_display_mode(&m, c.have_mode, c.mode_width, c.mode_height, c.frequency, 1280, 1024);
        EXPECT_EQ(m.screen_width, c.width);
        EXPECT_EQ(m.screen_height, c.height);
        EXPECT_EQ(m.refresh_rate, c.rate);
    }
}

// The top band of a window (x, y, width, band rows) against lists of monitors' work areas.
TEST(WindowRules, PlacementReachableOnSomeMonitor) {
    // The screen is made 40 rows taller than the work area, so a check against the wrong rectangle
    // shows: at y = 1033 seven rows lie in the work area but 47 on the screen.
    auto monitor = [](s32 x, s32 y, s32 w, s32 h) {
        Monitor m = {};
        m.work_x = x, m.work_y = y, m.work_width = w, m.work_height = h;
        m.screen_x = x, m.screen_y = y, m.screen_width = w, m.screen_height = h + 40;
        return m;
    };
    const Monitor one[] = {monitor(0, 0, 1920, 1040)};
    // A second monitor to the right, a little higher, and one above the first.
    const Monitor three[] = {monitor(0, 0, 1920, 1040), monitor(1920, -200, 1280, 984), monitor(0, -1080, 1920, 1040)};
    // With an empty work area the screen rectangle has to stand in for it.
    Monitor no_work = monitor(0, 0, 0, 0);
    no_work.screen_width = 800, no_work.screen_height = 600;
    // Reachable means at least 64 columns and 8 rows of the band on one monitor, or the whole
    // width when the window is narrower than 64. At x = -453 a width of 517 ends at column 64 and
    // passes; at -454 it ends at 63 and fails. At y = -31 a band of 39 rows keeps 8. At the 32-bit
    // ends x + width does not fit an s32, and the answer must still be false.
    const struct {
        const char* what;
        const Monitor* monitors;
        u32 count;
        s32 x, y, width, band;
        bool reachable;
    } cases[] = {
        {"inside", one, 1, 200, 150, 517, 39, true},
        {"at the work area's corner", one, 1, 0, 0, 517, 39, true},
        {"maximized: the frame past the edges", one, 1, -8, -8, 1936, 39, true},
        {"left part off the left edge", one, 1, -400, 100, 517, 39, true},
        {"64 columns in at the left", one, 1, -453, 100, 517, 39, true},
        {"63 columns in at the left", one, 1, -454, 100, 517, 39, false},
        {"64 columns in at the right", one, 1, 1856, 100, 517, 39, true},
        {"63 columns in at the right", one, 1, 1857, 100, 517, 39, false},
        {"8 rows in at the bottom", one, 1, 200, 1032, 517, 39, true},
        {"7 rows in at the bottom", one, 1, 200, 1033, 517, 39, false},
        {"8 rows in at the top", one, 1, 200, -31, 517, 39, true},
        {"caption above the top", one, 1, 200, -32, 517, 39, false},
        {"narrow window wholly inside", one, 1, 10, 10, 40, 8, true},
        {"narrow window half out", one, 1, -20, 10, 40, 8, false},
        {"outside the left edge", one, 1, -600, 100, 517, 39, false},
        {"outside the right edge", one, 1, 1920, 100, 517, 39, false},
        {"outside the top edge", one, 1, 200, -500, 517, 39, false},
        {"outside the bottom edge", one, 1, 200, 1040, 517, 39, false},
        {"far away", one, 1, 30000, 30000, 517, 39, false},
        {"at the 32-bit ends", one, 1, 2147483647, -2147483647 - 1, 517, 39, false},
        {"larger than any monitor, top band on screen", one, 1, 0, 0, 30000, 39, true},
        {"larger than any monitor, off screen", one, 1, -40000, -500, 30000, 39, false},
        {"on the second monitor", three, 3, 2500, -100, 517, 39, true},
        {"above the second monitor's top", three, 3, 2500, -300, 517, 39, false},
        {"on the monitor above", three, 3, 200, -900, 517, 39, true},
        {"in the gap right of the monitor above", three, 3, 1950, -900, 517, 39, false},
        {"only the screen rectangle known", &no_work, 1, 100, 100, 517, 39, true},
        {"no monitors", nullptr, 0, 100, 100, 517, 39, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(placement_reachable(c.monitors, c.count, c.x, c.y, c.width, c.band), c.reachable) << c.what;
    }
}

TEST(WindowRules, PlacementCentredKeepsTheTopLeftOnTheWorkArea) {
    Monitor m = {};
    m.work_width = 1920;
    m.work_height = 1040;
    s32 x = 0, y = 0;
    // Half the work area less half the window, each half truncated first: 960 - 258 = 702 and 520
    // - 74 = 446.
    placement_centred(&m, 517, 149, &x, &y);   // as window_center places it
    EXPECT_EQ(x, 702);
    EXPECT_EQ(y, 446);
    // Both differences are negative here (960 - 8200 and 520 - 1000), so the position is held at
    // the work area's origin.
    placement_centred(&m, 16400, 2000, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // The origin acts as a lower limit and is not added: x would be 960 - 1500 = -540 and is
    // raised to 100, while y = 520 - 50 = 470 is already past 30 and stays.
    m.work_x = 100, m.work_y = 30;
    placement_centred(&m, 3000, 100, &x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 470);
}


TEST(WindowRules, ClickCountsOfQuickPresses) {
    // Presses at (time, x, y) through both tests, as a backend runs them: 500 ms and 4 pixels.
    struct Press {
        u32 time;
        s32 x, y;
    };
    struct Case {
        const char* name;
        std::vector<Press> presses;
        std::vector<int> counts;
    };
    // A double click ends its pair, so the third press is no double but continues the run to 3,
    // and the fourth pairs with the third and counts 2 again. The limits show in the other rows:
    // 1700 - 1100 is over 500 ms, and a move from 5 to 9 is 4 pixels, which is already too far.
    const Case cases[] = {
        {"one, two, three, then a double again", {{1000, 5, 5}, {1100, 5, 5}, {1200, 6, 5}, {1300, 6, 5}}, {1, 2, 3, 2}},
        {"a third too late is a single press", {{1000, 5, 5}, {1100, 5, 5}, {1700, 5, 5}}, {1, 2, 1}},
        {"a third too far is a single press", {{1000, 5, 5}, {1100, 5, 5}, {1200, 9, 5}}, {1, 2, 1}},
        {"two slow presses stay single", {{1000, 5, 5}, {1600, 5, 5}}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both records start zeroed for each case, so no press of an earlier case can pair with
        // the first one here.
        ClickRecord record = {};
        ClickRun run = {};
        std::vector<int> counts;
        for (const Press& p : c.presses) {
            // The order matters: the run count takes the double-click result of the same press as
            // an input.
            u8 twice = double_click_test(&record, p.time, p.x, p.y, 500, 4, 4);
            counts.push_back(click_run_count(&run, twice, p.time, p.x, p.y, 500, 4, 4));
        }
        EXPECT_EQ(counts, c.counts);
    }
}

}  // namespace
