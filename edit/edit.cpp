// The editor: moves, deletions, typing, select-all, cut/copy/paste and undo/redo on a field,
// and the selections the mouse makes.
// Works on every range of the given EditState in list order, each with the offsets it holds when its
// turn comes; an edit that would need more room than the field can get is not applied at all.
#include "edit/edit.h"

#include "edit/clipboard.h"
#include "edit/history.h"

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

// edit_insert_text, noting each byte change in record when there is one.
static bool insert_text(TextBuffer* field, EditState* state, u32 length, const char* bytes, EditRecord* record) {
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
        if (record) {
            // Where this range's bytes go: a caret or a selection past the end appends.
            u64 at = (u64)low < field->length ? (u64)low : field->length;
            u64 end = (u64)high < field->length ? (u64)high : field->length;
            u64 removed = low != high && end > at ? end - at : 0;
            edit_record_change(record, (s32)at, field->data + at, (u32)removed, bytes, (u32)insert);
        }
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

bool edit_insert_text(TextBuffer* field, EditState* state, u32 length, const char* bytes) {
    return insert_text(field, state, length, bytes, nullptr);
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

static void delete_text(TextBuffer* field, EditState* state, bool forwards, bool by_word, EditRecord* record) {
    if (!field || !state || state->count <= 0) return;
    for (s64 i = 0; i < state->count; i++) {
        CursorRange r = ranges(state)[i];
        if (r.anchor != r.head) {
            insert_text(field, state, 0, nullptr, record);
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
    insert_text(field, state, 0, nullptr, record);
}

void edit_delete(TextBuffer* field, EditState* state, bool forwards, bool by_word) {
    delete_text(field, state, forwards, by_word, nullptr);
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

// Turns every CR LF pair into one LF, in place (a lone CR stays); returns the new length.
static u64 line_ends_from_crlf(char* bytes, u64 length) {
    u64 kept = 0;
    for (u64 i = 0; i < length; i++) {
        if (bytes[i] == '\r' && i + 1 < length && bytes[i + 1] == '\n') continue;
        bytes[kept++] = bytes[i];
    }
    return kept;
}

// Returns whether the clipboard had text.
static bool edit_paste(TextBuffer* field, EditState* state, EditRecord* record) {
    Str text = clipboard_get_text();
    if (!text.data || text.length == 0) {
        if (text.data) heap_free((void*)text.data);
        return false;
    }
    // NOTE: other programs end lines with CR LF (a spreadsheet cell is "123" CR LF); it is
    // read as the line feed it means, as Windows' own edit controls read it.
    u64 length = line_ends_from_crlf((char*)text.data, text.length);
    // A paste that could not fit the 32-bit offsets is refused like one that cannot grow.
    if (state->count > 0 && length <= TEXT_LIMIT) {
        insert_text(field, state, (u32)length, text.data, record);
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

static void edit_type_character(TextBuffer* field, EditState* state, u32 value, EditRecord* record) {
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
    if (state->count > 0) insert_text(field, state, count, count ? bytes : nullptr, record);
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

// The field, its ranges and its history (null: no undo) as one event sees them.
struct Target {
    TextBuffer* field;
    EditState* state;
    EditHistory* history;
};

// An edit of kind made by edit(record), given to the history as one step or part of a run.
template <typename Edit>
static void recorded(const Target& t, u8 kind, Edit edit) {
    if (!t.history) {
        edit(nullptr);
        return;
    }
    EditRecord record;
    edit_record_begin(&record, kind, t.state);
    edit(&record);
    edit_history_commit(t.history, &record, t.state);
}

// Ctrl+A, Ctrl+C, Ctrl+X, Ctrl+V, and Ctrl+Z, Ctrl+Y, Ctrl+Shift+Z.
static void edit_shortcut(const Target& t, u16 code, bool shift, bool* changed) {
    TextBuffer* field = t.field;
    EditState* state = t.state;
    switch (code) {
    case KEY_A:
        ranges_replace_by_one(state, CursorRange{0, (s32)field->length});
        edit_history_break(t.history);
        *changed = true;
        break;
    case KEY_C:
        edit_copy(field, state);
        break;
    case KEY_X:
        // Text that did not reach the copy buffer is not deleted.
        recorded(t, STEP_ALONE, [&](EditRecord* record) {
            if (edit_copy(field, state) && state->count > 0) insert_text(field, state, 0, nullptr, record);
        });
        *changed = true;
        break;
    case KEY_V:
        recorded(t, STEP_ALONE, [&](EditRecord* record) {
            if (edit_paste(field, state, record)) *changed = true;
        });
        break;
    case KEY_Z:
    case KEY_Y:
        if ((code == KEY_Y || shift) ? edit_history_redo(t.history, field, state)
                                     : edit_history_undo(t.history, field, state)) {
            *changed = true;
        }
        break;
    default:
        break;
    }
}

static void edit_handle_key(const Target& t, const InputEvent* event, bool* changed) {
    TextBuffer* field = t.field;
    EditState* state = t.state;
    if (event->state == KEY_RELEASED) {
        if (event->code == KEY_SHIFT) {
            if (state->count > 0) cursor_ranges_merge(state);
            *changed = true;
        }
        return;
    }
    bool shift = input_key_down(KEY_SHIFT);
    bool ctrl = input_key_down(KEY_CTRL);
    bool alt = input_key_down(KEY_ALT);
    // NOTE: AltGr arrives as Ctrl+Alt. The letter shortcuts want Ctrl alone, or AltGr letters
    // on layouts that have them (AltGr+A, +C, +X, +Z on Polish keyboards) would select all,
    // copy, cut or undo as well as typing their character.
    bool shortcut = ctrl && !alt;
    switch (event->code) {
    case KEY_BACKSPACE:
        if (alt && !ctrl) {
            // Alt+Backspace: the older undo key of Windows' edit controls.
            if (edit_history_undo(t.history, field, state)) *changed = true;
            break;
        }
        recorded(t, ctrl ? STEP_ALONE : STEP_BACKSPACE,
                 [&](EditRecord* record) { delete_text(field, state, false, ctrl, record); });
        *changed = true;
        break;
    case KEY_DELETE:
        recorded(t, ctrl ? STEP_ALONE : STEP_DELETE,
                 [&](EditRecord* record) { delete_text(field, state, true, ctrl, record); });
        *changed = true;
        break;
    case KEY_LEFT:
    case KEY_RIGHT:
        edit_move(field, state, event->code == KEY_RIGHT, ctrl, shift);
        edit_history_break(t.history);
        *changed = true;
        break;
    case KEY_HOME:
    case KEY_END:
        edit_jump(field, state, event->code == KEY_HOME, shift);
        edit_history_break(t.history);
        *changed = true;
        break;
    case KEY_A:
    case KEY_C:
    case KEY_X:
    case KEY_V:
    case KEY_Y:
    case KEY_Z:
        if (shortcut) edit_shortcut(t, event->code, shift, changed);
        break;
    default:
        break;
    }
}

void edit_handle_event(TextBuffer* field, EditState* state, EditHistory* history, const InputEvent* event,
                       bool* changed) {
    bool ignored = false;
    if (!changed) changed = &ignored;
    if (!field || !state || !event) return;
    Target t = {field, state, history};
    if (event->kind == EVENT_KEY) {
        edit_handle_key(t, event, changed);
    } else if (event->kind == EVENT_CHAR) {
        if (input_key_down(KEY_CTRL) && !input_key_down(KEY_ALT)) return;
        recorded(t, STEP_TYPING,
                 [&](EditRecord* record) { edit_type_character(field, state, event->character, record); });
        *changed = true;
    }
}

//~ Whole edits from outside the keyboard: the mouse, assistive technology

bool edit_insert_step(TextBuffer* field, EditState* state, EditHistory* history, u32 length, const char* bytes) {
    bool done = true;
    recorded(Target{field, state, history}, STEP_ALONE,
             [&](EditRecord* record) { done = insert_text(field, state, length, bytes, record); });
    return done;
}

void edit_select(TextBuffer* field, EditState* state, EditHistory* history, CursorRange range) {
    if (!field || !state) return;
    range.anchor = clamp_offset(range.anchor, field->length);
    range.head = clamp_offset(range.head, field->length);
    edit_history_break(history);
    if (state->count > 0) {
        ranges_replace_by_one(state, range);
    } else if (dynarray_reserve_keeping(state, sizeof(CursorRange), 1)) {
        dynarray_push(state, sizeof(CursorRange), &range);
    }
}

bool edit_unselect(EditState* state, s64 n) {
    if (!state || n < 0) return false;
    for (s64 i = 0; i < state->count; i++) {
        CursorRange* r = &ranges(state)[i];
        if (r->anchor != r->head && n-- == 0) {
            r->anchor = r->head;
            cursor_ranges_merge(state);
            return true;
        }
    }
    return false;
}

CursorRange edit_word_at(const TextBuffer* field, s64 offset) {
    s64 length = (s64)field->length;
    if (length == 0) return CursorRange{0, 0};
    offset = clamp_offset(offset, field->length);
    if (offset >= length) offset = previous_start(field, length);
    // The character there: on a separator that character alone, else the run of word bytes.
    if (is_separator((u8)field->data[offset])) {
        return CursorRange{(s32)offset, clamp_offset(step_right(field, offset, false), field->length)};
    }
    s64 low = offset;
    while (low > 0 && !is_separator((u8)field->data[previous_start(field, low)])) low = previous_start(field, low);
    s64 high = step_right(field, offset, true);
    return CursorRange{(s32)low, clamp_offset(high, field->length)};
}

CursorRange edit_line_at(const TextBuffer* field, s64 offset) {
    s64 length = (s64)field->length;
    offset = clamp_offset(offset, field->length);
    s64 low = offset, high = offset;
    while (low > 0 && field->data[low - 1] != '\n') low -= 1;
    while (high < length && field->data[high] != '\n') high += 1;
    return CursorRange{(s32)low, (s32)high};
}
