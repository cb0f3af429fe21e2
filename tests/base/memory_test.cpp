// The arena, DynArray and TextBuffer at their edges: packing, in-place growth, commit
// doubling, the reservation limit, growth steps, and growth that fails.
#include "base/base.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace {

// Drives the arena, the growing array and the text buffer directly and checks their public fields
// after each step. An arena block has an 8-byte header holding its size just before the returned
// address; used counts headers as well as contents, and last points at the newest block, the one
// that can grow in place. Array and buffer storage comes from the heap, so those cases free it
// themselves, while arena cases leave their reservation to the end of the process.
std::string text_of(Str s) { return std::string(s.data, s.length); }

TEST(Arena, ConcatJoinsUpToTheEndEntryAndTerminates) {
    Arena arena = arena_init(1 << 20, 1 << 16);
    ASSERT_NE(arena.base, nullptr);
    // The entry with null data ends the list, so the text behind it must not reach the result. The
    // joined length is 7 + 14 = 21, with the NUL at index 21 not counted.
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
    // Blocks are packed without padding, so a header can lie at an odd address; memcpy reads it
    // without needing alignment.
    memcpy(&header, copy.data - 8, 8);
    EXPECT_EQ(header, 1u);   // one byte: the NUL
}

TEST(Arena, BlocksArePackedAndResetStartsOver) {
    Arena arena = arena_init(1 << 20, 1 << 16);
    u8* a = (u8*)arena_push(&arena, 3);
    u8* b = (u8*)arena_push(&arena, 5);
    EXPECT_EQ(a, arena.base + 8);
    EXPECT_EQ(arena.last, b);
    // The first block is at base + 8 and the second at base + 8 + 3 + 8 = base + 19, which leaves
    // used at 24.
    EXPECT_EQ(arena.used, 3u + 8 + 5 + 8);
    arena_reset(&arena);
    EXPECT_EQ(arena.used, 0u);
    EXPECT_EQ(arena.last, nullptr);
    EXPECT_EQ(arena_push(&arena, 16), arena.base + 8);
}

TEST(Arena, AlignedPushSkipsToTheBoundaryAndAFailedOneChangesNothing) {
    Arena arena = arena_init(1 << 20, 1 << 16);
    for (u64 alignment : {1u, 2u, 8u, 16u, 64u, 4096u}) {
        // These sizes leave the top of the arena at varying offsets. After 3 bytes used is 11; for
        // alignment 16, on a base that is itself aligned, the block goes to offset 32 and its
        // header to 24, a gap of 13.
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
    // This size plus its header would fill the reservation exactly in a plain push, so only the
    // alignment gap makes it fail.
    EXPECT_EQ(arena_push_aligned(&arena, arena.reserved - arena.used - 8, 64), nullptr);
    EXPECT_EQ(arena.used, before.used);
    EXPECT_EQ(arena.last, before.last);
}

TEST(Arena, RewindToAMarkReleasesWhatCameAfterIt) {
    Arena arena = arena_init(1 << 20, 1 << 16);
    u8* kept = (u8*)arena_push(&arena, 10);
    // The mark has to bring back last as well as used: without it, the resize of kept below could
    // not grow in place.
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
    // kept has grown from 10 to 20 bytes since first was handed out, so the next block starts 10
    // bytes further on.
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

// What the system shows of an arena, read from the system and not from the arena's record:
// the bytes from start on that the process may write (what the arena has committed) and, on
// Linux, the bytes of the pages covering [start, start + size) that are held in memory.
#ifdef _WIN32
u64 writable_bytes(const void* start) {
    const u8* at = (const u8*)start;
    MEMORY_BASIC_INFORMATION info;
    while (VirtualQuery(at, &info, sizeof info) == sizeof info && info.State == MEM_COMMIT &&
           info.Protect == PAGE_READWRITE)
        at = (const u8*)info.BaseAddress + info.RegionSize;
    return (u64)(at - (const u8*)start);
}
#else
u64 writable_bytes(const void* start) {
    FILE* maps = fopen("/proc/self/maps", "r");
    if (!maps) return ~0ull;
    uintptr_t end = (uintptr_t)start;   // [start, end) is writable
    char line[512];
    while (fgets(line, sizeof line, maps)) {
        unsigned long from, to;
        char perms[8];
        if (sscanf(line, "%lx-%lx %7s", &from, &to, perms) != 3) continue;
        // The range may be split into mappings (huge pages on or off) or joined to the one
        // below it; the lines come in address order.
        if (from <= end && end < to && perms[0] == 'r' && perms[1] == 'w') end = to;
    }
    fclose(maps);
    return (u64)(end - (uintptr_t)start);
}

u64 covering_bytes(const void* start, u64 size) {
    u64 page = vm_page_size();
    uintptr_t from = (uintptr_t)start & ~(uintptr_t)(page - 1);
    uintptr_t to = ((uintptr_t)start + size + page - 1) & ~(uintptr_t)(page - 1);
    return (u64)(to - from);
}

u64 resident_bytes(const void* start, u64 size) {
    u64 page = vm_page_size();
    void* from = (void*)((uintptr_t)start & ~(uintptr_t)(page - 1));
    std::vector<unsigned char> present(covering_bytes(start, size) / page);
    if (mincore(from, present.size() * page, present.data()) != 0) return ~0ull;
    u64 count = 0;
    for (unsigned char p : present) count += p & 1u;
    return count * page;
}

// Whether this system can fault pages in before their first use (Linux 5.14 and later).
bool system_faults_in_ahead() {
#ifdef MADV_POPULATE_WRITE
    u64 page = vm_page_size();
    void* probe = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED) return false;
    bool ok = madvise(probe, page, MADV_POPULATE_WRITE) == 0;
    munmap(probe, page);
    return ok;
#else
    return false;
#endif
}
#endif

TEST(Arena, PagesAreInMemoryBeforeTheirFirstUseOneStepAtATimeAndTheDataStays) {
    const u64 reserved = 64ull << 20;
    Arena arena = arena_init(reserved, 64ull << 10);
    ASSERT_NE(arena.base, nullptr);
    const u64 block_size = 100000;
    u8* blocks[100];
    u64 requests = 0;
    u64 writable = writable_bytes(arena.base);
#ifndef _WIN32
    const bool ahead = system_faults_in_ahead();
    u64 resident = resident_bytes(arena.base, reserved);
#endif
    for (int i = 0; i < 100; i++) {
        blocks[i] = (u8*)arena_push(&arena, block_size);
        ASSERT_NE(blocks[i], nullptr);
        SCOPED_TRACE(i);
        u64 now_writable = writable_bytes(arena.base);
        EXPECT_GE(now_writable, (u64)(blocks[i] + block_size - arena.base));
        bool asked = now_writable != writable;
        writable = now_writable;
#ifndef _WIN32
        // In memory before the block is touched (the push wrote its header only), so its
        // first use takes no page fault; never past the next VM_FAULT_STEP boundary of the
        // address space.
        if (ahead) {
            EXPECT_EQ(resident_bytes(blocks[i], block_size), covering_bytes(blocks[i], block_size));
        }
        u64 now_resident = resident_bytes(arena.base, reserved);
        uintptr_t step_end = ((uintptr_t)blocks[i] + block_size + VM_FAULT_STEP - 1) &
                             ~(uintptr_t)(VM_FAULT_STEP - 1);
        EXPECT_LE(now_resident, (u64)(step_end - (uintptr_t)arena.base));
        asked = asked || now_resident != resident;
        resident = now_resident;
#endif
        if (asked) requests++;
        memset(blocks[i], i + 1, block_size);
#ifndef _WIN32
        if (ahead) {
            EXPECT_EQ(resident_bytes(arena.base, reserved), resident);   // the writes brought nothing in
        }
#endif
    }
    // 10 MB in 100 blocks: the arena went to the system once per step (5) or per commit
    // (doubling from 64 KB: 8), not once per block.
    EXPECT_LE(requests, 5u + 8u + 1u);
    for (int i = 0; i < 100; i++) {
        ASSERT_EQ(blocks[i][0], (u8)(i + 1));
        ASSERT_EQ(blocks[i][block_size - 1], (u8)(i + 1));
    }
    // After a reset the arena reuses what it has: nothing more asked for, nothing given up.
    arena_reset(&arena);
    ASSERT_NE(arena_push(&arena, 5 * block_size), nullptr);
    EXPECT_EQ(writable_bytes(arena.base), writable);
#ifndef _WIN32
    EXPECT_EQ(resident_bytes(arena.base, reserved), resident);
#endif
    // Of a block far past what is in memory only its start comes in ahead: its middle is
    // untouched until used.
    arena_reset(&arena);
    u8* big = (u8*)arena_push(&arena, 40ull << 20);
    ASSERT_NE(big, nullptr);
    EXPECT_GE(writable_bytes(arena.base), (u64)(big + (40ull << 20) - arena.base));
#ifndef _WIN32
    EXPECT_EQ(resident_bytes(big + (20ull << 20), 16ull << 20), 0u);
#endif
    memset(big, 0x5A, 40ull << 20);
    EXPECT_EQ(big[(40ull << 20) - 1], 0x5A);
}

TEST(Arena, CommitDoublesUntilTheBlockFitsAndTheReservationIsTheLimit) {
    Arena arena = arena_init(1ull << 30, 1ull << 20);
    ASSERT_NE(arena.base, nullptr);
    EXPECT_EQ(writable_bytes(arena.base), 1ull << 20);
    u8* block = (u8*)arena_push(&arena, 3ull << 20);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(writable_bytes(arena.base), 4ull << 20);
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

// With 8-byte elements, 65536 of them take 512 KiB, so the capacity doubles to 131072. That is
// exactly 1 MiB, and from there growth adds 1048576 elements, giving 1179648. The loop pushes
// 131073 elements so that the last one forces this step.
TEST(DynArray, GrowthDoublesBelowOneMebibyteThenStepsByAMillionElements) {
    DynArray array = dynarray_make(8, 16);
    std::vector<u64> capacities;
    for (u64 i = 0; i < 131073; i++) {
        u64* slot = (u64*)dynarray_push(&array, 8, &i);
        ASSERT_NE(slot, nullptr);
        // Only changes of capacity are recorded, which leaves the sequence of growth steps.
        if (capacities.empty() || capacities.back() != array.capacity) capacities.push_back(array.capacity);
    }
    std::vector<u64> expected = {16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192,
                                 16384, 32768, 65536, 131072, 131072 + 1048576};
    EXPECT_EQ(capacities, expected);
    EXPECT_EQ(DYNARRAY_AT(array, u64, 131072), 131072u);
    heap_free(array.items);
}

// Starting at capacity 2 makes the inserts grow the array on the way. The contents go from 10, 20,
// 30 to 5, 10, 20, 30, and then 40 at index 2 pushes 20 and 30 one place back.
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

// Zero doubled stays zero, and grown_capacity asserts a capacity above zero, so a zeroed array
// needs a starting capacity of its own.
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
    // Above the threshold a fixed 64 MiB is added: 96 + 64 = 160, where doubling would have given
    // 192.
    EXPECT_EQ(large.capacity, 160ull << 20);
    // capacity counts text bytes only; the allocation is one byte larger, so data[capacity] can be
    // written.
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
    // A null source is allowed when the length is zero; the buffer keeps its storage and becomes
    // an empty string.
    ASSERT_TRUE(textbuffer_set(&buffer, nullptr, 0));
    EXPECT_EQ(buffer.length, 0u);
    EXPECT_EQ(buffer.data[0], 0);
    heap_free(buffer.data);
}

TEST(TextBuffer, FailedGrowthKeepsTheOldTextAndSaysSo) {
    TextBuffer buffer = textbuffer_init(16);
    ASSERT_TRUE(textbuffer_append(&buffer, "keep me", 7));
    EXPECT_FALSE(textbuffer_grow(&buffer, 1ull << 62));
    // The source is a one-character literal, so the growth has to fail before anything is copied
    // from it.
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
    // Setting an empty text must still allocate, because callers read data as a terminated string.
    ASSERT_TRUE(textbuffer_set(&other, nullptr, 0));
    EXPECT_EQ(other.data[0], 0);
    heap_free(buffer.data);
    heap_free(other.data);
}

#if TALLYWICK_ASSERTS
// GoogleTest runs each EXPECT_DEATH statement in a child process and matches its error output, so
// the failing assert does not end the test run. The pattern includes the condition's text, so
// rewording an asserted condition means changing it here too.
TEST(AssertDeathTest, AFailedPreconditionStopsAndSaysWhich) {
    EXPECT_DEATH(grown_capacity(0, 1), "ASSERT failed: capacity > 0");
    DynArray array = {};
    EXPECT_DEATH(dynarray_push(&array, 0, nullptr), "ASSERT failed: e > 0");
}
#endif

}  // namespace
