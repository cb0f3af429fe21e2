// The input table when its blocks cannot be allocated (a process of its own: the table is
// process-wide and made once).
#include "platform/input.h"

#include "base/os.h"
#include "tests/support/events.h"
#include "tests/support/failing_heap.h"

#include <gtest/gtest.h>

namespace {

// The process as it starts, whatever ran before: no table and no lists.
void drop_table() {
    heap_free(input_state.table);
    heap_free(input_state.key_changes.items);
    heap_free(input_state.pointer_changes.items);
    input_state = InputState{};
}

TEST(InputAllocation, MissingTableRecordsNothingAndIsMadeLater) {
    clock_init();
    failing_heap::reset();
    drop_table();
    failing_heap::zeroed_fail_at = 1;   // the table's block
    failing_heap::alloc_fail_from = 0;  // the lists' blocks
    InputEvent shift = key_event(KEY_SHIFT, KEY_PRESSED);
    input_record_event(&shift);
    EXPECT_EQ(input_state.table, nullptr);
    EXPECT_FALSE(input_key_down(KEY_SHIFT));   // modifiers read as released

    // The next call tries again and makes the table; lists whose blocks fail start with
    // capacity 0 and grow on their first append.
    input_record_event(&shift);
    ASSERT_NE(input_state.table, nullptr);
    EXPECT_TRUE(input_key_down(KEY_SHIFT));
    EXPECT_EQ(input_state.pointer_changes.capacity, 0u);
    EXPECT_EQ(input_state.key_changes.count, 1);
    input_reset_transients();
    EXPECT_EQ(input_state.table[16].flags, KS_DOWN);
    EXPECT_EQ(input_state.table[16].transitions, 0);
}

TEST(InputAllocation, FailedListGrowthLeavesTransientsForLater) {
    clock_init();
    failing_heap::reset();
    drop_table();
    input_reset_transients();   // makes the table and its lists
    ASSERT_NE(input_state.table, nullptr);
    input_reset_transients();
    // A list that cannot grow empties itself: the codes it held are no longer listed, and
    // their transient bits outlive the next reset until they are listed again.
    u64 capacity = input_state.key_changes.capacity;
    for (u16 code = 0; code < capacity; code++) {
        InputEvent e = key_event((u16)(100 + code % 50), KEY_RELEASED);
        input_record_event(&e);
    }
    failing_heap::realloc_fail_from = 0;
    InputEvent one_more = key_event('Z', KEY_RELEASED);
    input_record_event(&one_more);
    EXPECT_EQ(input_state.key_changes.count, 0);
    input_reset_transients();
    EXPECT_EQ(input_state.table[100].flags, KS_RELEASED);
    failing_heap::reset();
    InputEvent again = key_event(100, KEY_RELEASED);
    input_record_event(&again);
    input_reset_transients();
    EXPECT_EQ(input_state.table[100].flags, 0);
}

}  // namespace
