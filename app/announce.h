// What assistive technology was last told about the fields, for the platforms' accessible
// objects (accessibility_win32.cpp, accessibility_atk.cpp) alike: copies of the texts as
// announced, and the pace of the result's announcements.
#pragma once

#include "base/base.h"

// A copy of a field's text as last announced. known is false before the first copy and after
// one that could not grow: the next comparison then counts as a change, never as silence.
struct TextSeen {
    TextBuffer copy;
    bool known;
};

// True when field's text differs from the copy, or no copy is known.
bool text_seen_differs(const TextSeen* seen, const TextBuffer* field);
// Keeps a copy of field's text as announced.
void text_seen_keep(TextSeen* seen, const TextBuffer* field);

// NOTE: a screen reader speaks every change of a text it follows; typing fast must not queue
// up a result for each keystroke. At most one result announcement per interval, the last
// always (the caller announces again once the wait is over, with the text it then has).
enum : s64 { RESULT_INTERVAL_MS = 250 };
// 0 when the result's change may go out at now (milliseconds on a monotonic clock) after the
// last one at last_at (0: none yet); otherwise how long to wait before it may.
s64 result_wait_ms(s64 last_at, s64 now);
