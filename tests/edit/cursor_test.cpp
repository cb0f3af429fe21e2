// cursor_ranges_merge on small lists: touching and overlapping ranges, orientation, the
// restart after a pass that merged, and the last range moving into a removed one's place;
// edit_unselect, which counts only the ranges that select something and merges after.
#include "edit/cursor.h"
#include "edit/edit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The ranges after change ran on a state holding ranges.
template <typename Change>
std::vector<CursorRange> changed(const std::vector<CursorRange>& ranges, Change change) {
    EditState state = dynarray_make(sizeof(CursorRange), 16);
    for (CursorRange r : ranges) dynarray_push(&state, sizeof(CursorRange), &r);
    change(&state);
    std::vector<CursorRange> out;
    for (s64 i = 0; i < state.count; i++) out.push_back(DYNARRAY_AT(state, CursorRange, i));
    heap_free(state.items);
    return out;
}

std::vector<CursorRange> merged(const std::vector<CursorRange>& ranges) {
    return changed(ranges, [](EditState* state) { cursor_ranges_merge(state); });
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

TEST(CursorRanges, UnselectCountsSelectionsAndMerges) {
    struct Case {
        std::vector<CursorRange> in;
        s64 n;
        bool found;
        std::vector<CursorRange> want;
    };
    const Case cases[] = {
        {{}, 0, false, {}},
        {{{3, 3}}, 0, false, {{3, 3}}},                    // a caret is no selection
        {{{1, 4}}, 0, true, {{4, 4}}},                     // the caret stays at the head
        {{{4, 1}}, 0, true, {{1, 1}}},
        {{{1, 4}}, 1, false, {{1, 4}}},
        {{{1, 4}}, -1, false, {{1, 4}}},
        {{{0, 0}, {2, 5}, {8, 6}}, 1, true, {{0, 0}, {2, 5}, {6, 6}}},   // carets are not counted
        {{{0, 0}, {2, 5}, {8, 6}}, 0, true, {{0, 0}, {5, 5}, {8, 6}}},
        // The new caret touches the next selection and merges with it.
        {{{2, 5}, {5, 8}}, 0, true, {{5, 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(show(c.in) + " n=" + std::to_string(c.n));
        bool found = !c.found;
        std::vector<CursorRange> out = changed(c.in, [&](EditState* state) { found = edit_unselect(state, c.n); });
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(show(out), show(c.want));
    }
}

}  // namespace
