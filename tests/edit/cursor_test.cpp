// cursor_ranges_merge on small lists: touching and overlapping ranges, orientation, the
// restart after a pass that merged, and the last range moving into a removed one's place.
#include "edit/cursor.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<CursorRange> merged(const std::vector<CursorRange>& ranges) {
    EditState state = dynarray_make(sizeof(CursorRange), 16);
    for (CursorRange r : ranges) dynarray_push(&state, sizeof(CursorRange), &r);
    cursor_ranges_merge(&state);
    std::vector<CursorRange> out;
    for (s64 i = 0; i < state.count; i++) out.push_back(DYNARRAY_AT(state, CursorRange, i));
    heap_free(state.items);
    return out;
}

std::string show(const std::vector<CursorRange>& ranges) {
    std::string out;
    for (CursorRange r : ranges) out += "{" + std::to_string(r.anchor) + "," + std::to_string(r.head) + "}";
    return out;
}

TEST(CursorRanges, MergeTable) {
    struct Case {
        std::vector<CursorRange> in;
        std::vector<CursorRange> want;
    };
    const Case cases[] = {
        {{}, {}},
        {{{4, 1}}, {{4, 1}}},
        {{{2, 5}, {5, 8}}, {{2, 8}}},            // touching ranges merge
        {{{5, 2}, {4, 9}}, {{9, 2}}},            // the survivor keeps its leftward orientation
        {{{2, 5}, {9, 4}}, {{2, 9}}},
        {{{3, 3}, {3, 3}}, {{3, 3}}},            // two carets at one offset
        {{{3, 3}, {1, 5}}, {{1, 5}}},            // a caret inside a selection
        {{{1, 2}, {3, 4}}, {{1, 2}, {3, 4}}},    // a one-byte gap keeps them apart
        {{{0, 2}, {5, 6}, {1, 5}}, {{0, 6}}},    // the restart picks up {5, 6}
        // Later merges in one pass extend what earlier ones made, not the pass's first extent.
        {{{0, 2}, {1, 5}, {2, 3}}, {{0, 5}}},
        // The last range takes the removed one's place; the list is not sorted.
        {{{0, 1}, {1, 2}, {5, 6}, {9, 9}}, {{0, 2}, {9, 9}, {5, 6}}},
        {{{7, 8}, {0, 1}, {1, 2}}, {{7, 8}, {0, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(show(c.in));
        EXPECT_EQ(show(merged(c.in)), show(c.want));
    }
}

}  // namespace
