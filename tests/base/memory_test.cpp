// The arena, DynArray and TextBuffer at their edges: packing, in-place growth, commit
// doubling, the reservation limit, growth steps, and growth that fails.
#include "base/base.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace {

std::string text_of(Str s) { return std::string(s.data, s.length); }

TEST(Arena, ConcatJoinsUpToTheEndEntryAndTerminates) {
    Arena arena = arena_init(1 << 20, 1 << 16);
    ASSERT_NE(arena.base, nullptr);
    Str list[] = {STR("C:/dir/"), STR("remember.state"), Str{0, nullptr}, STR("ignored")};
    Str path = arena_concat(&arena, list);
    ASSERT_NE(path.data, nullptr);
    EXPECT_EQ(path.length, 21u);
    EXPECT_EQ(text_of(path), "C:/dir/remember.state");
    EXPECT_EQ(path.data[21], 0);

    Str empty_list[] = {Str{0, nullptr}, STR("never read")};
    Str empty = arena_concat(&arena, empty_list);
    ASSERT_NE(empty.data, nullptr);
    EXPECT_EQ(empty.length, 0u);
    EXPECT_EQ(empty.data[0], 0);

    Str copy = arena_push_copy(&arena, Str{0, nullptr});
    ASSERT_NE(copy.data, nullptr);
    EXPECT_EQ(copy.length, 0u);
    EXPECT_EQ(copy.data[0], 0);
    u64 header;
    memcpy(&header, copy.data - 8, 8);
    EXPECT_EQ(header, 1u);   // one byte: the NUL
}

TEST(Arena, BlocksArePackedAndResetStartsOver) {
    Arena arena = arena_init(1 << 20, 1 << 16);
    u8* a = (u8*)arena_push(&arena, 3);
    u8* b = (u8*)arena_push(&arena, 5);
    EXPECT_EQ(a, arena.base + 8);
    EXPECT_EQ(arena.last, b);
    EXPECT_EQ(arena.used, 3u + 8 + 5 + 8);
    arena_reset(&arena);
    EXPECT_EQ(arena.used, 0u);
    EXPECT_EQ(arena.last, nullptr);
    EXPECT_EQ(arena_push(&arena, 16), arena.base + 8);
}

TEST(Arena, AlignedPushSkipsToTheBoundaryAndAFailedOneChangesNothing) {
    Arena arena = arena_init(1 << 20, 1 << 16);
    for (u64 alignment : {1u, 2u, 8u, 16u, 64u, 4096u}) {
        for (u64 odd : {0u, 1u, 3u, 7u, 8u, 13u}) {
            arena_reset(&arena);
            ASSERT_NE(arena_push(&arena, odd), nullptr);
            u64 before = arena.used;
            u8* block = (u8*)arena_push_aligned(&arena, 24, alignment);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ((uintptr_t)block % alignment, 0u) << alignment << " after " << odd;
            u64 header;
            memcpy(&header, block - 8, 8);
            EXPECT_EQ(header, 24u);
            // The smallest gap that reaches the boundary, and the block is the newest one.
            u64 gap = (u64)(block - 8 - arena.base) - before;
            EXPECT_LT(gap, alignment);
            EXPECT_EQ(arena.used, before + gap + 8 + 24);
            EXPECT_EQ(arena.last, block);
            EXPECT_EQ(arena_resize(&arena, block, 40), block);   // grows in place like any newest block
        }
    }
    // With the gap the block no longer fits: nothing moves, not even the gap.
    arena_reset(&arena);
    ASSERT_NE(arena_push(&arena, 1), nullptr);
    Arena before = arena;
    EXPECT_EQ(arena_push_aligned(&arena, arena.reserved - arena.used - 8, 64), nullptr);
    EXPECT_EQ(arena.used, before.used);
    EXPECT_EQ(arena.last, before.last);
}

TEST(Arena, RewindToAMarkReleasesWhatCameAfterIt) {
    Arena arena = arena_init(1 << 20, 1 << 16);
    u8* kept = (u8*)arena_push(&arena, 10);
    ArenaMark mark = arena_mark(&arena);
    u8* first = (u8*)arena_push(&arena, 100);
    ASSERT_NE(arena_push_aligned(&arena, 1000, 64), nullptr);
    arena_rewind(&arena, mark);
    EXPECT_EQ(arena.used, 10u + 8);
    EXPECT_EQ(arena.last, kept);
    EXPECT_EQ(arena_resize(&arena, kept, 20), kept);   // the block before the mark is the newest again
    arena_rewind(&arena, arena_mark(&arena));          // a mark at the top releases nothing
    EXPECT_EQ(arena.used, 20u + 8);
    ArenaMark again = arena_mark(&arena);
    EXPECT_EQ(arena_push(&arena, 100), first + 10);
    arena_rewind(&arena, again);
    EXPECT_EQ(arena_push(&arena, 100), first + 10);   // the next push goes where the released one went
}

TEST(Arena, ResizeGrowsTheNewestBlockInPlaceAndCopiesOlderOnes) {
    Arena arena = arena_init(1 << 20, 1 << 16);
    char* older = (char*)arena_push(&arena, 4);
    memcpy(older, "abcd", 4);
    char* newest = (char*)arena_push(&arena, 4);
    memcpy(newest, "wxyz", 4);

    char* grown = (char*)arena_resize(&arena, newest, 100);
    EXPECT_EQ(grown, newest);
    EXPECT_EQ(memcmp(grown, "wxyz", 4), 0);
    EXPECT_EQ(arena.used, (4u + 8) + (100u + 8));

    char* moved = (char*)arena_resize(&arena, older, 50);
    EXPECT_NE(moved, older);
    EXPECT_EQ(memcmp(moved, "abcd", 4), 0);
    EXPECT_EQ(memcmp(older, "abcd", 4), 0);   // the abandoned block stays as it was
}

TEST(Arena, PagesAreFaultedInAheadOneStepAtATimeAndTheDataStays) {
    Arena arena = arena_init(64ull << 20, 64ull << 10);
    ASSERT_NE(arena.base, nullptr);
    const u64 block_size = 100000;
    u8* blocks[100];
    u64 requests = 0;
    u64 faulted = arena.faulted;
    for (int i = 0; i < 100; i++) {
        blocks[i] = (u8*)arena_push(&arena, block_size);
        ASSERT_NE(blocks[i], nullptr);
        memset(blocks[i], i + 1, block_size);
        // Ahead of use, never past the commit, and otherwise up to a step of the address space.
        EXPECT_GE(arena.faulted, arena.used);
        EXPECT_LE(arena.faulted, arena.committed);
        u64 end = (u64)(uintptr_t)arena.base + arena.faulted;
        EXPECT_TRUE(end % VM_FAULT_STEP == 0 || arena.faulted == arena.committed) << i;
        if (arena.faulted != faulted) requests++;
        faulted = arena.faulted;
    }
    // 10 MB in 100 blocks: one request per step (5) or per commit (doubling from 64 KB: 8),
    // not one per block.
    EXPECT_LE(requests, 5u + 8u + 1u);
    for (int i = 0; i < 100; i++) {
        ASSERT_EQ(blocks[i][0], (u8)(i + 1));
        ASSERT_EQ(blocks[i][block_size - 1], (u8)(i + 1));
    }
    // After a reset the arena reuses what it has.
    arena_reset(&arena);
    ASSERT_NE(arena_push(&arena, 5 * block_size), nullptr);
    EXPECT_EQ(arena.faulted, faulted);
    // Of a block far past the faulted range only its start is faulted in ahead.
    arena_reset(&arena);
    u8* big = (u8*)arena_push(&arena, 40ull << 20);
    ASSERT_NE(big, nullptr);
    EXPECT_GE(arena.faulted, arena.used);
#ifndef _WIN32
    // Its middle has not been touched.
    u64 page = vm_page_size();
    u8* middle = (u8*)(((uintptr_t)big + (20ull << 20)) & ~(uintptr_t)(page - 1));
    std::vector<unsigned char> present((16ull << 20) / page);
    ASSERT_EQ(mincore(middle, 16ull << 20, present.data()), 0);
    u64 count = 0;
    for (unsigned char p : present) count += p & 1u;
    EXPECT_EQ(count, 0u);
#endif
}

TEST(Arena, CommitDoublesUntilTheBlockFitsAndTheReservationIsTheLimit) {
    Arena arena = arena_init(1ull << 30, 1ull << 20);
    ASSERT_NE(arena.base, nullptr);
    EXPECT_EQ(arena.committed, 1ull << 20);
    u8* block = (u8*)arena_push(&arena, 3ull << 20);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(arena.committed, 4ull << 20);
    memset(block, 0xAB, 3ull << 20);   // committed memory is writable to its last byte

    Arena before = arena;
    EXPECT_EQ(arena_push(&arena, 1ull << 30), nullptr);
    EXPECT_EQ(arena.used, before.used);
    EXPECT_EQ(arena.last, before.last);
    EXPECT_EQ(arena_resize(&arena, block, 1ull << 31), nullptr);
    EXPECT_EQ(arena.used, before.used);
    Str big = {1ull << 31, (const char*)block};
    EXPECT_EQ(arena_push_copy(&arena, big).data, nullptr);
    EXPECT_EQ(arena.used, before.used);

    // A block ending exactly at the reservation's end still fits.
    u64 rest = arena.reserved - arena.used - 8;
    EXPECT_NE(arena_push(&arena, rest), nullptr);
    EXPECT_EQ(arena.used, arena.reserved);
    EXPECT_EQ(arena_push(&arena, 0), nullptr);
}

TEST(DynArray, GrowthDoublesBelowOneMebibyteThenStepsByAMillionElements) {
    DynArray array = dynarray_make(8, 16);
    std::vector<u64> capacities;
    for (u64 i = 0; i < 131073; i++) {
        u64* slot = (u64*)dynarray_push(&array, 8, &i);
        ASSERT_NE(slot, nullptr);
        if (capacities.empty() || capacities.back() != array.capacity) capacities.push_back(array.capacity);
    }
    std::vector<u64> expected = {16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192,
                                 16384, 32768, 65536, 131072, 131072 + 1048576};
    EXPECT_EQ(capacities, expected);
    EXPECT_EQ(DYNARRAY_AT(array, u64, 131072), 131072u);
    heap_free(array.items);
}

TEST(DynArray, InsertMovesTheTailAndAppendsAtOrPastTheEnd) {
    DynArray array = dynarray_make(sizeof(int), 2);
    int values[] = {10, 20, 30, 5, 40};
    dynarray_insert(&array, sizeof(int), 0, &values[0]);   // empty: appends
    dynarray_insert(&array, sizeof(int), 7, &values[1]);   // beyond count: appends
    dynarray_insert(&array, sizeof(int), 2, &values[2]);   // at count: appends
    int* at = (int*)dynarray_insert(&array, sizeof(int), 0, &values[3]);
    EXPECT_EQ(at, (int*)array.items);
    dynarray_insert(&array, sizeof(int), 2, &values[4]);
    ASSERT_EQ(array.count, 5);
    int expected[] = {5, 10, 40, 20, 30};
    for (int i = 0; i < 5; i++) EXPECT_EQ(DYNARRAY_AT(array, int, i), expected[i]) << i;
    heap_free(array.items);
}

TEST(DynArray, AnArrayWithoutStorageGrowsOnItsNextUse) {
    DynArray array = {};
    int v = 7;
    ASSERT_NE(dynarray_push(&array, sizeof(int), &v), nullptr);
    EXPECT_GE(array.capacity, 1u);
    EXPECT_EQ(DYNARRAY_AT(array, int, 0), 7);
    heap_free(array.items);
}

TEST(TextBuffer, GrowthDoublesBelow64MiBThenSteps) {
    TextBuffer small = textbuffer_init(1024);
    std::string text(1500, 'x');
    ASSERT_TRUE(textbuffer_append(&small, text.data(), text.size()));
    EXPECT_EQ(small.capacity, 2048u);
    EXPECT_EQ(small.length, 1500u);
    EXPECT_EQ(small.data[1500], 0);
    heap_free(small.data);

    TextBuffer large = textbuffer_init(96ull << 20);
    ASSERT_NE(large.data, nullptr);
    ASSERT_TRUE(textbuffer_grow(&large, (96ull << 20) + 1));
    EXPECT_EQ(large.capacity, 160ull << 20);
    large.data[160ull << 20] = 0;   // the terminator's byte exists
    heap_free(large.data);
}

TEST(TextBuffer, SetReplacesTheWholeTextAndEmptyLeavesANul) {
    TextBuffer buffer = textbuffer_init(4);
    ASSERT_TRUE(textbuffer_append(&buffer, "abc", 3));
    ASSERT_TRUE(textbuffer_set(&buffer, "hello world", 11));
    EXPECT_STREQ(buffer.data, "hello world");
    EXPECT_EQ(buffer.length, 11u);
    EXPECT_GE(buffer.capacity, 11u);
    ASSERT_TRUE(textbuffer_set(&buffer, nullptr, 0));
    EXPECT_EQ(buffer.length, 0u);
    EXPECT_EQ(buffer.data[0], 0);
    heap_free(buffer.data);
}

TEST(TextBuffer, FailedGrowthKeepsTheOldTextAndSaysSo) {
    TextBuffer buffer = textbuffer_init(16);
    ASSERT_TRUE(textbuffer_append(&buffer, "keep me", 7));
    EXPECT_FALSE(textbuffer_grow(&buffer, 1ull << 62));
    EXPECT_FALSE(textbuffer_append(&buffer, "x", (1ull << 62)));
    EXPECT_EQ(buffer.capacity, 16u);
    EXPECT_EQ(buffer.length, 7u);
    EXPECT_STREQ(buffer.data, "keep me");
    heap_free(buffer.data);
}

TEST(TextBuffer, ABufferWithoutStorageGrowsOnItsNextUse) {
    TextBuffer buffer = {};
    ASSERT_TRUE(textbuffer_append(&buffer, "abc", 3));
    EXPECT_STREQ(buffer.data, "abc");
    EXPECT_GE(buffer.capacity, 3u);
    TextBuffer other = {};
    ASSERT_TRUE(textbuffer_set(&other, nullptr, 0));
    EXPECT_EQ(other.data[0], 0);
    heap_free(buffer.data);
    heap_free(other.data);
}

#if TALLYWICK_ASSERTS
TEST(AssertDeathTest, AFailedPreconditionStopsAndSaysWhich) {
    EXPECT_DEATH(grown_capacity(0, 1), "ASSERT failed: capacity > 0");
    DynArray array = {};
    EXPECT_DEATH(dynarray_push(&array, 0, nullptr), "ASSERT failed: e > 0");
}
#endif

}  // namespace
