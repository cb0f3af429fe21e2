// The headless window backend the app tests run on: windows and their framebuffers, the
// queue delivered in order with the window procedure's bookkeeping, closing, and the empty
// queue that ends a main loop. Runs natively and under Wine.
#include "platform/window_headless.h"
#include "tests/support/events.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<InputEvent> delivered;
void record(InputEvent* event) { delivered.push_back(*event); }

class Headless : public ::testing::Test {
protected:
    void SetUp() override {
        delivered.clear();
        set_event_callback(record);
    }
    void TearDown() override {
        for (u32 i = window_list.count; i > 0; i--) {
            InputEvent close = closed_event(window_list.items[i - 1]);
            headless_queue_event(&close);
        }
        window_pump_messages();
        set_event_callback(nullptr);
    }
};

TEST_F(Headless, WindowsAreRecordsWithAFramebufferAndNoFrame) {
    Window* w = window_create(500, 110, STR("t"), WINDOW_FRAMEBUFFER | WINDOW_HIDDEN);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->flags & WINDOW_ALIVE);
    EXPECT_EQ(w->framebuffer.width, 500);
    EXPECT_EQ(w->framebuffer.height, 110);
    EXPECT_EQ(w->framebuffer.capacity, framebuffer_capacity_for(500, 110));
    w->framebuffer.pixels[500 * 110 - 1] = 7;   // the whole area is there
    EXPECT_EQ(window_list.items[window_list.count - 1], w);

    // Placement moves the client origin and tells the callback at once; centring uses the one
    // 1920 x 1080 monitor.
    window_move(w, 30, 40, true);
    EXPECT_EQ(w->client_x, 30);
    EXPECT_EQ(w->outer_y, 40);
    ASSERT_EQ(monitors_count(), 1u);
    window_center(w, monitors_get());
    EXPECT_EQ(w->client_x, 710);
    EXPECT_EQ(w->client_y, 485);
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1].kind, EVENT_MOVED);
    EXPECT_EQ(delivered[1].x, 710);
    // Left of and above the display's origin the coordinates are negative, as in every twin.
    window_move(w, -8, -3, true);
    ASSERT_EQ(delivered.size(), 3u);
    EXPECT_EQ(delivered[2].x, -8);
    EXPECT_EQ(delivered[2].y, -3);

    // An area whose byte size passes 32 bits gets no window.
    EXPECT_EQ(window_create(70000, 70000, STR("t"), WINDOW_FRAMEBUFFER), nullptr);
}

TEST_F(Headless, ThePumpDeliversInOrderWithTheWindowsBookkeeping) {
    Window* w = window_create(100, 100, STR("t"), WINDOW_FRAMEBUFFER);
    ASSERT_NE(w, nullptr);
    InputEvent events[] = {key_event(KEY_TAB, KEY_PRESSED), resized_event(640, 480), moved_event(5, 6),
                           resized_event(0, 0), char_event('7')};
    for (InputEvent& e : events) ASSERT_TRUE(headless_queue_event(&e));
    EXPECT_EQ(headless_queued_count(), 5u);
    EXPECT_EQ(window_pump_messages(), 5);
    EXPECT_EQ(headless_queued_count(), 0u);
    ASSERT_EQ(delivered.size(), 5u);
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(delivered[i].kind, events[i].kind) << i;
        EXPECT_EQ(delivered[i].window, w) << i;   // null means the newest live window
    }
    // The resize to 640 x 480 grew the block; the minimized 0 x 0 kept it.
    EXPECT_EQ(w->framebuffer.capacity, framebuffer_capacity_for(640, 480));
    EXPECT_EQ(w->framebuffer.width, 0);
    EXPECT_EQ(w->client_x, 5);
    EXPECT_EQ(w->client_width, 0);
}

TEST_F(Headless, ClosingTearsDownOnceAndLaterEventsAreDropped) {
    Window* w = window_create(100, 100, STR("t"), WINDOW_FRAMEBUFFER);
    ASSERT_NE(w, nullptr);
    u32 listed = window_list.count;
    InputEvent events[] = {closed_event(w), closed_event(w), key_event(KEY_TAB, KEY_PRESSED)};
    for (InputEvent& e : events) {
        e.window = w;
        headless_queue_event(&e);
    }
    window_pump_messages();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].kind, EVENT_CLOSED);
    EXPECT_FALSE(w->flags & WINDOW_ALIVE);
    EXPECT_EQ(w->framebuffer.pixels, nullptr);
    EXPECT_EQ(window_list.count, listed - 1);
    window_present(w);   // harmless on a closed window
}

TEST_F(Headless, WaitingOnAnEmptyQueueClosesEveryWindow) {
    Window* a = window_create(100, 100, STR("a"), WINDOW_FRAMEBUFFER);
    Window* b = window_create(100, 100, STR("b"), 0);
    ASSERT_TRUE(a && b);
    InputEvent typed = char_event('1');
    headless_queue_event(&typed);
    wait_for_messages();   // something is queued: returns at once
    window_pump_messages();
    EXPECT_TRUE(a->flags & WINDOW_ALIVE);
    wait_for_messages();
    window_pump_messages();
    EXPECT_FALSE(a->flags & WINDOW_ALIVE);
    EXPECT_FALSE(b->flags & WINDOW_ALIVE);
    EXPECT_EQ(delivered.back().kind, EVENT_CLOSED);
}

TEST_F(Headless, PresentAndCursorLeaveARecord) {
    headless_record = HeadlessRecord{0, 0, -1};
    Window* w = window_create(10, 10, STR("t"), WINDOW_FRAMEBUFFER);
    Window* plain = window_create(10, 10, STR("t"), 0);
    ASSERT_TRUE(w && plain);
    window_present(w);
    window_present(plain);   // no framebuffer: nothing to present
    window_show(w, true);
    window_show(w, false);
    set_cursor(CURSOR_IBEAM);
    EXPECT_EQ(headless_record.presents, 1u);
    EXPECT_EQ(headless_record.shows, 1u);
    EXPECT_EQ(headless_record.cursor, (s32)CURSOR_IBEAM);
}

}  // namespace
