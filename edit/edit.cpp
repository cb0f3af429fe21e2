// The editor: moves, deletions, typing, select-all and cut/copy/paste on the focused field.
// Works on every range of the given EditState in list order, each with the offsets it holds when its
// turn comes; an edit that would need more room than the field can get is not applied at all.
#include "edit/edit.h"

#include "edit/clipboard.h"

#include <string.h>

// Offsets are signed 32-bit, so no text may pass this length.
static const u64 TEXT_LIMIT = 0x7FFFFFFF;

//~ Ranges

static CursorRange* ranges(EditState* state) { return (CursorRange*)state->items; }

static s32 clamp_offset(s64 offset, u64 length) {
    if (offset < 0) return 0;
    if ((u64)offset > length) return (s32)length;
    return (s32)offset;
}

// Replaces every range by one (no-op without ranges: nothing input does may create the first).
static void ranges_replace_by_one(EditState* state, CursorRange range) {
    if (state->count <= 0) return;
    ranges(state)[0] = range;
    state->count = 1;
}

//~ Characters and words

static u32 utf8_forward_size(u8 lead) {
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF8) return 4;
    if (lead < 0xFC) return 5;
    if (lead < 0xFE) return 6;
    if (lead == 0xFE) return 7;
    return 8;
}

static bool is_separator(u8 byte) {
    switch (byte) {
    case '\t': case '\n': case ' ': case '!': case '(': case ')': case '*': case '+':
    case ',': case '-': case '.': case '/': case ':': case ';': case '?': case '[':
    case '\\': case ']': case '{': case '}':
        return true;
    default:
        return false;
    }
}

// Start of the character before offset (0 < offset <= length).
static s64 previous_start(const TextBuffer* field, s64 offset) {
    s64 at = offset - 1;
    while (at > 0 && ((u8)field->data[at] & 0xC0) == 0x80) at -= 1;
    return at;
}

// One step from offset (taken as the end when past it); the result may pass the end when the
// last character is cut short, and callers clamp.
static s64 step_right(const TextBuffer* field, s64 offset, bool by_word) {
    s64 length = (s64)field->length;
    offset = clamp_offset(offset, field->length);
    if (offset >= length) return offset;
    offset += utf8_forward_size((u8)field->data[offset]);
    if (by_word) {
        while (offset < length && !is_separator((u8)field->data[offset])) {
            offset += utf8_forward_size((u8)field->data[offset]);
        }
    }
    return offset;
}

static s64 step_left(const TextBuffer* field, s64 offset, bool by_word) {
    offset = clamp_offset(offset, field->length);
    if (offset <= 0) return offset;
    offset = previous_start(field, offset);
    if (by_word) {
        while (offset > 0 && !is_separator((u8)field->data[previous_start(field, offset)])) {
            offset = previous_start(field, offset);
        }
    }
    return offset;
}

//~ Inserting and deleting

bool edit_insert_text(TextBuffer* field, EditState* state, u32 length, const char* bytes) {
    if (!field || !state || state->count <= 0) return true;
    u64 insert = (bytes && length) ? length : 0;

    // Walk the ranges once without touching anything to find the most room the edit needs, so
    // that a field which cannot grow is left as it was rather than half edited.
    u64 text_length = field->length;
    u64 peak = text_length;
    for (s64 i = 0; i < state->count; i++) {
        CursorRange r = ranges(state)[i];
        s64 low = range_low(r) < 0 ? 0 : range_low(r);
        s64 high = range_high(r) < 0 ? 0 : range_high(r);
        if (low != high && (u64)low < text_length) {
            u64 end = (u64)high < text_length ? (u64)high : text_length;
            text_length -= end - (u64)low;
        }
        text_length += insert;
        if (text_length > peak) peak = text_length;
    }
    if (peak > TEXT_LIMIT) return false;
    if (!field->data || peak > field->capacity) {
        if (!textbuffer_grow(field, peak)) return false;
    }

    for (s64 i = 0; i < state->count; i++) {
        CursorRange* r = &ranges(state)[i];
        s32 low = range_low(*r) < 0 ? 0 : range_low(*r);
        s32 high = range_high(*r) < 0 ? 0 : range_high(*r);
        if (low != high) {
            if ((u64)low < field->length) {
                u64 end = (u64)high < field->length ? (u64)high : field->length;
                memmove(field->data + low, field->data + end, field->length - end);
                field->length -= end - (u64)low;
                field->data[field->length] = 0;
            }
            r->anchor = low;
            r->head = low;
        }
        if (insert) {
            s32 caret = r->head < 0 ? 0 : r->head;
            if ((u64)caret >= field->length) {
                memcpy(field->data + field->length, bytes, insert);
            } else {
                memmove(field->data + caret + insert, field->data + caret, field->length - (u64)caret);
                memcpy(field->data + caret, bytes, insert);
            }
            field->length += insert;
            field->data[field->length] = 0;
            s64 moved = (s64)caret + (s64)insert;
            r->anchor = r->head = moved > (s64)TEXT_LIMIT ? (s32)TEXT_LIMIT : (s32)moved;
        }
    }
    cursor_ranges_merge(state);
    return true;
}

void edit_move(TextBuffer* field, EditState* state, bool rightwards, bool by_word, bool extend) {
    if (!field || !state) return;
    for (s64 i = 0; i < state->count; i++) {
        CursorRange* r = &ranges(state)[i];
        if (extend) {
            r->head = clamp_offset(rightwards ? step_right(field, r->head, by_word)
                                              : step_left(field, r->head, by_word),
                                   field->length);
        } else if (r->anchor != r->head) {
            s32 to = rightwards ? range_high(*r) : range_low(*r);
            r->anchor = r->head = to;
        } else {
            s64 to = rightwards ? step_right(field, r->head, by_word)
                                : step_left(field, r->head, by_word);
            r->anchor = r->head = clamp_offset(to, field->length);
        }
        r->anchor = clamp_offset(r->anchor, field->length);
        r->head = clamp_offset(r->head, field->length);
    }
}

void edit_delete(TextBuffer* field, EditState* state, bool forwards, bool by_word) {
    if (!field || !state || state->count <= 0) return;
    for (s64 i = 0; i < state->count; i++) {
        CursorRange r = ranges(state)[i];
        if (r.anchor != r.head) {
            edit_insert_text(field, state, 0, nullptr);
            return;
        }
    }
    for (s64 i = 0; i < state->count; i++) {
        CursorRange* r = &ranges(state)[i];
        s64 head = forwards ? step_right(field, r->head, by_word) : step_left(field, r->head, by_word);
        r->anchor = clamp_offset(r->anchor, field->length);
        r->head = clamp_offset(head, field->length);
    }
    cursor_ranges_merge(state);
    edit_insert_text(field, state, 0, nullptr);
}

//~ Clipboard

// Puts every selection, in list order and back to back, on the clipboard. Returns false when
// the selected bytes could not be gathered or the clipboard did not take them (it is then left
// as it was); a state without selections leaves the clipboard alone and returns true.
static bool edit_copy(const TextBuffer* field, EditState* state) {
    TextBuffer copy = textbuffer_init(1024);
    if (!copy.data) return false;
    for (s64 i = 0; i < state->count; i++) {
        CursorRange r = ranges(state)[i];
        if (r.anchor == r.head) continue;
        u64 low = (u64)(range_low(r) < 0 ? 0 : range_low(r));
        u64 high = (u64)(range_high(r) < 0 ? 0 : range_high(r));
        if (high > field->length) high = field->length;
        if (low >= high) continue;
        if (!textbuffer_append(&copy, field->data + low, high - low)) {
            heap_free(copy.data);
            return false;
        }
    }
    bool copied = copy.length == 0 || clipboard_set_text(Str{copy.length, copy.data});
    heap_free(copy.data);
    return copied;
}

// Returns whether the clipboard had text.
static bool edit_paste(TextBuffer* field, EditState* state) {
    Str text = clipboard_get_text();
    if (!text.data || text.length == 0) {
        if (text.data) heap_free((void*)text.data);
        return false;
    }
    // A paste that could not fit the 32-bit offsets is refused like one that cannot grow.
    if (state->count > 0 && text.length <= TEXT_LIMIT) {
        edit_insert_text(field, state, (u32)text.length, text.data);
    }
    heap_free((void*)text.data);
    return true;
}

//~ Characters

// UTF-8 by the original rule, which reaches 0x1FFFFF: 0 and larger values give no bytes.
// Returns the count written to out (at most 4).
static u32 utf8_encode(u32 value, char* out) {
    if (value == 0) return 0;
    if (value <= 0x7F) {
        out[0] = (char)value;
        return 1;
    }
    if (value <= 0x7FF) {
        out[0] = (char)(0xC0 | (value >> 6));
        out[1] = (char)(0x80 | (value & 0x3F));
        return 2;
    }
    if (value <= 0xFFFF) {
        out[0] = (char)(0xE0 | (value >> 12));
        out[1] = (char)(0x80 | ((value >> 6) & 0x3F));
        out[2] = (char)(0x80 | (value & 0x3F));
        return 3;
    }
    if (value <= 0x1FFFFF) {
        out[0] = (char)(0xF0 | (value >> 18));
        out[1] = (char)(0x80 | ((value >> 12) & 0x3F));
        out[2] = (char)(0x80 | ((value >> 6) & 0x3F));
        out[3] = (char)(0x80 | (value & 0x3F));
        return 4;
    }
    return 0;
}

// A high surrogate waits here for the character event that follows it. A low surrogate then
// completes the pair as one four-byte sequence; any other character leaves the high one alone,
// and it is typed in its three-byte form in front of that character. A low surrogate without a
// high one is typed in its three-byte form too. Key events do not disturb a waiting unit.
static u32 pending_high_surrogate;

static void edit_type_character(TextBuffer* field, EditState* state, u32 value) {
    char bytes[8];
    u32 count = 0;
    if (value >= 0xD800 && value <= 0xDBFF) {
        if (pending_high_surrogate) count = utf8_encode(pending_high_surrogate, bytes);
        pending_high_surrogate = value;
        if (count == 0) return;
    } else if (value >= 0xDC00 && value <= 0xDFFF && pending_high_surrogate) {
        u32 code_point = 0x10000 + ((pending_high_surrogate - 0xD800) << 10) + (value - 0xDC00);
        pending_high_surrogate = 0;
        count = utf8_encode(code_point, bytes);
    } else {
        if (pending_high_surrogate) count = utf8_encode(pending_high_surrogate, bytes);
        pending_high_surrogate = 0;
        count += utf8_encode(value, bytes + count);
    }
    if (state->count > 0) edit_insert_text(field, state, count, count ? bytes : nullptr);
}

//~ Events

// Home or End: every range becomes one caret at the start or the end; with extend, one
// selection from there to the anchor farthest from it.
static void edit_jump(TextBuffer* field, EditState* state, bool home, bool extend) {
    if (state->count <= 0) return;
    s32 length = (s32)field->length;
    CursorRange range = {home ? 0 : length, home ? 0 : length};
    if (extend) {
        s32 anchor = ranges(state)[0].anchor;
        for (s64 i = 1; i < state->count; i++) {
            s32 a = ranges(state)[i].anchor;
            if (home ? a > anchor : a < anchor) anchor = a;
        }
        if (home && anchor < 0) anchor = 0;
        if (!home && anchor > length) anchor = length;
        range.anchor = anchor;
    }
    ranges_replace_by_one(state, range);
}

// Ctrl+A, Ctrl+C, Ctrl+X and Ctrl+V.
static void edit_shortcut(TextBuffer* field, EditState* state, u16 code, bool* changed) {
    switch (code) {
    case KEY_A:
        ranges_replace_by_one(state, CursorRange{0, (s32)field->length});
        *changed = true;
        break;
    case KEY_C:
        edit_copy(field, state);
        break;
    case KEY_X:
        // Text that did not reach the copy buffer is not deleted.
        if (edit_copy(field, state) && state->count > 0) edit_insert_text(field, state, 0, nullptr);
        *changed = true;
        break;
    case KEY_V:
        if (edit_paste(field, state)) *changed = true;
        break;
    default:
        break;
    }
}

static void edit_handle_key(TextBuffer* field, EditState* state, const InputEvent* event, bool* changed) {
    if (event->state == KEY_RELEASED) {
        if (event->code == KEY_SHIFT) {
            if (state->count > 0) cursor_ranges_merge(state);
            *changed = true;
        }
        return;
    }
    bool shift = input_key_down(KEY_SHIFT);
    bool ctrl = input_key_down(KEY_CTRL);
    // NOTE: AltGr arrives as Ctrl+Alt. The letter shortcuts want Ctrl alone, or AltGr letters
    // on layouts that have them (AltGr+A, +C, +X on Polish keyboards) would select all, copy or
    // cut as well as typing their character.
    bool shortcut = ctrl && !input_key_down(KEY_ALT);
    switch (event->code) {
    case KEY_BACKSPACE:
        edit_delete(field, state, false, ctrl);
        *changed = true;
        break;
    case KEY_DELETE:
        edit_delete(field, state, true, ctrl);
        *changed = true;
        break;
    case KEY_LEFT:
    case KEY_RIGHT:
        edit_move(field, state, event->code == KEY_RIGHT, ctrl, shift);
        *changed = true;
        break;
    case KEY_HOME:
    case KEY_END:
        edit_jump(field, state, event->code == KEY_HOME, shift);
        *changed = true;
        break;
    case KEY_A:
    case KEY_C:
    case KEY_X:
    case KEY_V:
        if (shortcut) edit_shortcut(field, state, event->code, changed);
        break;
    default:
        break;
    }
}

void edit_handle_event(TextBuffer* field, EditState* state, const InputEvent* event, bool* changed) {
    bool ignored = false;
    if (!changed) changed = &ignored;
    if (!field || !state || !event) return;
    if (event->kind == EVENT_KEY) {
        edit_handle_key(field, state, event, changed);
    } else if (event->kind == EVENT_CHAR) {
        if (input_key_down(KEY_CTRL) && !input_key_down(KEY_ALT)) return;
        edit_type_character(field, state, event->character);
        *changed = true;
    }
}
