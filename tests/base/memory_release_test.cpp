// Memory given back: an arena's pages past its retained part, read back as the system counts
// them (resident bytes), then committed again on demand; text buffers that shrink to their text.
#include "base/base.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

namespace {

const u64 MiB = 1ull << 20;

u64 resident_of(const Arena& arena) { return vm_resident_bytes(arena.base, arena.reserved); }

// Fills a block, as an evaluation writes its digits: every page is touched.
u8* push_touched(Arena* arena, u64 size, u8 value) {
    u8* block = (u8*)arena_push(arena, size);
    if (block) memset(block, value, size);
    return block;
}

// The arena's life around one big evaluation, a row per moment: what is committed and resident
// then, as bounds (the system may keep or take a little more than asked).
TEST(ArenaRelease, ABigEvaluationsPagesGoBackOnceIdleAndComeBackOnDemand) {
    Arena arena = arena_init(ARENA_RESERVE_SIZE, 1ull << 20);
    ASSERT_NE(arena.base, nullptr);
    const u64 big = 200 * MiB;
    // The retained part, cut at the next large-page boundary past it.
    const u64 retained_most = ARENA_RETAINED_SIZE + VM_FAULT_STEP;

    // A big evaluation: every page it wrote is committed and in memory.
    ASSERT_NE(push_touched(&arena, big, 0x5A), nullptr);
    EXPECT_GE(arena.committed, big);
    EXPECT_GE(resident_of(arena), big);

    // The frame ends (a reset): nothing goes back by itself.
    arena_reset(&arena);
    EXPECT_GE(arena.committed, big);
    EXPECT_GE(resident_of(arena), big);

    // Idle: everything past the retained part goes back.
    u64 committed_before = arena.committed;
    u64 given = arena_release(&arena, ARENA_RETAINED_SIZE);
    EXPECT_EQ(given, committed_before - arena.committed);
    EXPECT_GE(arena.committed, ARENA_RETAINED_SIZE);
    EXPECT_LE(arena.committed, retained_most);
    EXPECT_LE(arena.faulted, arena.committed);
    EXPECT_LE(resident_of(arena), retained_most);
    // Released once, there is nothing more to give.
    EXPECT_EQ(arena_release(&arena, ARENA_RETAINED_SIZE), 0u);

    // The next keystroke's frame fits the retained part: no fresh commit.
    u64 committed_idle = arena.committed;
    u8* small = push_touched(&arena, 64 << 10, 0x11);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(arena.committed, committed_idle);
    EXPECT_LE(resident_of(arena), retained_most);
    arena_reset(&arena);

    // The next big evaluation commits again, and its pages hold what it writes.
    u8* again = push_touched(&arena, big, 0xC3);
    ASSERT_NE(again, nullptr);
    EXPECT_GE(arena.committed, big);
    EXPECT_EQ(again[0], 0xC3);
    EXPECT_EQ(again[big / 2], 0xC3);
    EXPECT_EQ(again[big - 1], 0xC3);
}

TEST(ArenaRelease, BlocksInUseAndTheRetainedPartKeepTheirBytes) {
    Arena arena = arena_init(ARENA_RESERVE_SIZE, 1ull << 20);
    ASSERT_NE(arena.base, nullptr);
    // Rows: bytes in use when the release comes, and the part to keep.
    struct Row {
        u64 used;
        u64 keep;
    };
    const Row rows[] = {
        {0, 0},
        {1000, 0},
        {3 * MiB, ARENA_RETAINED_SIZE},
        {ARENA_RETAINED_SIZE + 12345, ARENA_RETAINED_SIZE},
        {40 * MiB, ARENA_RETAINED_SIZE},
    };
    for (const Row& row : rows) {
        arena_reset(&arena);
        ASSERT_NE(push_touched(&arena, 64 * MiB, 0x77), nullptr);
        arena_reset(&arena);
        u8* block = row.used ? push_touched(&arena, row.used - 8, 0x3C) : nullptr;
        arena_release(&arena, row.keep);
        u64 kept = row.used > row.keep ? row.used : row.keep;
        EXPECT_GE(arena.committed, kept) << row.used;
        EXPECT_LT(arena.committed, kept + VM_FAULT_STEP + vm_page_size()) << row.used;
        if (block) {
            EXPECT_EQ(block[0], 0x3C) << row.used;
            EXPECT_EQ(block[row.used - 9], 0x3C) << row.used;
        }
        // The arena goes on from where it was.
        u8* next = push_touched(&arena, 5 * MiB, 0x42);
        ASSERT_NE(next, nullptr) << row.used;
        EXPECT_EQ(next, arena.base + row.used + 8) << row.used;
    }
}

// Under the sanitizers: pages given back and taken again, many times over, hold what is
// written into them and nothing stale.
TEST(ArenaRelease, ReleaseAndRegrowthInALoop) {
    Arena arena = arena_init(ARENA_RESERVE_SIZE, 1ull << 20);
    ASSERT_NE(arena.base, nullptr);
    for (int round = 0; round < 24; round++) {
        u64 size = (u64)(16 + 8 * (round % 5)) * MiB + (u64)round * 4099;
        u8* block = (u8*)arena_push(&arena, size);
        ASSERT_NE(block, nullptr) << round;
        // The pages come in ahead of use again, a large page's step at a time.
        EXPECT_GE(arena.faulted, arena.used) << round;
        EXPECT_TRUE(((u64)(uintptr_t)arena.base + arena.faulted) % VM_FAULT_STEP == 0 ||
                    arena.faulted == arena.committed)
            << round;
        // Given back pages come back zeroed, never with an earlier round's bytes.
        EXPECT_EQ(block[size - 1], 0) << round;
        memset(block, round + 1, size);
        EXPECT_EQ(block[size / 3], (u8)(round + 1));
        arena_reset(&arena);
        EXPECT_GT(arena_release(&arena, ARENA_RETAINED_SIZE), 0u) << round;
    }
    EXPECT_LE(resident_of(arena), ARENA_RETAINED_SIZE + VM_FAULT_STEP);
}

// Rows: the first capacity, the longest text the buffer held, the text it is left with, and
// the capacity expected after the fit (the old one when it stays).
TEST(TextBufferFit, AFarShorterTextMovesToABlockOfItsGrowthSize) {
    struct Row {
        u64 least;
        u64 longest;
        u64 left;
        u64 capacity;
    };
    const Row rows[] = {
        {1024, 20000000, 3, 1024},              // a 20 MB paste (32 MiB), then 2*3
        {1024, 20000000, 5000000, 8388608},     // its growth size is a quarter: moves
        {1024, 20000000, 8388608, 8388608},     // the longest text that moves
        {1024, 20000000, 8388609, 33554432},    // one byte more: stays
        {1024, 70000, 10, 1024},                // a block past the floor: moves
        {1024, 60000, 10, 65536},               // a block at the floor: stays
        {128, 1000000, 0, 128},                 // the precision field emptied
    };
    for (const Row& row : rows) {
        TextBuffer buffer = textbuffer_init(row.least);
        ASSERT_NE(buffer.data, nullptr);
        std::string longest(row.longest, '7');
        ASSERT_TRUE(textbuffer_set(&buffer, longest.data(), longest.size()));
        u64 grown = buffer.capacity;
        std::string left(row.left, '2');
        ASSERT_TRUE(textbuffer_set(&buffer, left.data(), left.size()));
        bool moved = textbuffer_fit(&buffer, row.least);
        EXPECT_EQ(moved, row.capacity != grown) << row.longest << " " << row.left;
        EXPECT_EQ(buffer.capacity, row.capacity) << row.longest << " " << row.left;
        EXPECT_EQ(buffer.length, row.left);
        EXPECT_EQ(std::string(buffer.data, buffer.length), left);
        EXPECT_EQ(buffer.data[buffer.length], 0);
        // It grows again by the usual rule.
        std::string more(100000, '9');
        ASSERT_TRUE(textbuffer_append(&buffer, more.data(), more.size()));
        EXPECT_EQ(buffer.length, row.left + 100000);
        EXPECT_EQ(buffer.data[buffer.length], 0);
        heap_free(buffer.data);
    }
}

TEST(TextBufferFit, ABufferWithoutStorageStaysAsItIs) {
    TextBuffer buffer = {};
    EXPECT_FALSE(textbuffer_fit(&buffer, 64));
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.capacity, 0u);
}

}  // namespace
