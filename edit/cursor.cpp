// The merge that keeps an EditState's ranges from overlapping or touching.
#include "edit/cursor.h"

void cursor_ranges_merge(EditState* state) {
    CursorRange* ranges = (CursorRange*)state->items;
    s64 i = 0;
    while (i + 1 < state->count) {
        // Comparisons in this pass use range i as it stood when the pass reached it; the merged
        // extent grows from its current offsets, so a second merge keeps what the first added.
        s32 low = range_low(ranges[i]);
        s32 high = range_high(ranges[i]);
        bool merged = false;
        s64 j = i + 1;
        while (j < state->count) {
            CursorRange other = ranges[j];
            if (high >= range_low(other) && low <= range_high(other)) {
                CursorRange* survivor = &ranges[i];
                s32 cur_low = range_low(*survivor), cur_high = range_high(*survivor);
                s32 new_low = cur_low < range_low(other) ? cur_low : range_low(other);
                s32 new_high = cur_high > range_high(other) ? cur_high : range_high(other);
                if (survivor->anchor <= survivor->head) {
                    survivor->anchor = new_low;
                    survivor->head = new_high;
                } else {
                    survivor->anchor = new_high;
                    survivor->head = new_low;
                }
                // The last range takes j's place and is examined next.
                ranges[j] = ranges[state->count - 1];
                state->count -= 1;
                merged = true;
            } else {
                j += 1;
            }
        }
        i = merged ? 0 : i + 1;
    }
}
