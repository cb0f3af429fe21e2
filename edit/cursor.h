// Carets and selections of a text field: CursorRange and the EditState list.
#pragma once

#include "base/base.h"

// A caret when anchor == head; otherwise the bytes from the smaller offset up to the larger.
struct CursorRange {
    s32 anchor;   // the end that stays put while a selection is extended
    s32 head;     // the end that moves
};

// The smaller and the larger of a range's two ends.
inline s32 range_low(CursorRange range) { return range.anchor < range.head ? range.anchor : range.head; }
inline s32 range_high(CursorRange range) { return range.anchor < range.head ? range.head : range.anchor; }

// A DynArray of CursorRange: the carets and selections of one field. The editor's operations
// take the one they work on; the program keeps one for whichever field has the focus.
typedef DynArray EditState;

// Rewrites state so that no two ranges overlap or touch.
void cursor_ranges_merge(EditState* state);
