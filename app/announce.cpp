// The copies of the fields' texts as announced, and the pace of the result's announcements.
#include "app/announce.h"

#include <string.h>

bool text_seen_differs(const TextSeen* seen, const TextBuffer* field) {
    if (!seen->known) return true;
    const TextBuffer* copy = &seen->copy;
    return copy->length != field->length || (field->length && memcmp(copy->data, field->data, field->length) != 0);
}

void text_seen_keep(TextSeen* seen, const TextBuffer* field) {
    if (!seen->copy.data) seen->copy = textbuffer_init(field->length > 64 ? field->length : 64);
    seen->known = seen->copy.data && textbuffer_set(&seen->copy, field->data, field->length);
    // A long text replaced by a short one leaves its block behind; the copy keeps no more than
    // the field's text needs.
    if (seen->known) textbuffer_fit(&seen->copy, 64);
}

s64 result_wait_ms(s64 last_at, s64 now) {
    s64 since = now - last_at;
    return last_at != 0 && since < RESULT_INTERVAL_MS ? RESULT_INTERVAL_MS - since : 0;
}
