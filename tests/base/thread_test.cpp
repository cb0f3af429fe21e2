// Threads, the lock and the event: the same cases natively and under Wine.
#include "base/thread.h"

#include <gtest/gtest.h>

namespace {

struct Shared {
    Lock* lock;
    Event* started;
    Event* go;
    u64 counter;
};

void count_up(void* argument) {
    Shared* shared = (Shared*)argument;
    for (int i = 0; i < 200000; i++) {
        lock_enter(shared->lock);
        shared->counter += 1;
        lock_leave(shared->lock);
    }
}

TEST(Thread, LockedCountsFromTwoThreadsAddUp) {
    Shared shared = {lock_create(), nullptr, nullptr, 0};
    ASSERT_NE(shared.lock, nullptr);
    Thread* a = thread_start(count_up, &shared);
    Thread* b = thread_start(count_up, &shared);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    count_up(&shared);
    thread_join(a);
    thread_join(b);
    EXPECT_EQ(shared.counter, 3u * 200000u);
}

void answer_when_told(void* argument) {
    Shared* shared = (Shared*)argument;
    event_set(shared->started);
    event_wait(shared->go, -1);
    shared->counter = 42;
}

TEST(Thread, EventsHandOverBothWaysAndJoinWaitsForTheEnd) {
    Shared shared = {nullptr, event_create(), event_create(), 0};
    ASSERT_NE(shared.started, nullptr);
    ASSERT_NE(shared.go, nullptr);
    Thread* thread = thread_start(answer_when_told, &shared);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(event_wait(shared.started, 30000));
    EXPECT_EQ(shared.counter, 0u);   // still waiting for go
    event_set(shared.go);
    thread_join(thread);
    EXPECT_EQ(shared.counter, 42u);
}

TEST(Thread, EventKeepsASetUntilOneWaitTakesIt) {
    Event* event = event_create();
    ASSERT_NE(event, nullptr);
    EXPECT_FALSE(event_wait(event, 0));     // starts lowered
    EXPECT_FALSE(event_wait(event, 20));    // and a timed wait runs out
    event_set(event);
    event_set(event);                       // two sets before a wait: one raised flag
    EXPECT_TRUE(event_wait(event, 0));
    EXPECT_FALSE(event_wait(event, 0));     // the wait lowered it again
    event_set(event);
    EXPECT_TRUE(event_wait(event, -1));     // no limit, already raised
}

}  // namespace
