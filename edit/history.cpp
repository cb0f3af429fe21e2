// The undo history: recording an edit's byte changes, growing the newest step by a run,
// keeping the budget, and undoing and redoing steps on a field's text and ranges.
#include "edit/history.h"

#include <string.h>

//~ Steps

static EditStep* steps(EditHistory* history) { return (EditStep*)history->steps.items; }
static EditChange* changes(EditStep* step) { return (EditChange*)step->changes.items; }

static u64 change_size(const EditChange* change) {
    return sizeof(EditChange) + change->bytes.capacity + 1;
}

static u64 step_size(const EditStep* step) {
    u64 size = sizeof(EditStep) + (step->before.capacity + step->after.capacity) * sizeof(CursorRange);
    size += step->changes.capacity * sizeof(EditChange);
    for (s64 i = 0; i < step->changes.count; i++) {
        size += change_size(&((const EditChange*)step->changes.items)[i]) - sizeof(EditChange);
    }
    return size;
}

static void step_free(EditStep* step) {
    for (s64 i = 0; i < step->changes.count; i++) heap_free(changes(step)[i].bytes.data);
    heap_free(step->changes.items);
    heap_free(step->before.items);
    heap_free(step->after.items);
    *step = EditStep{};
}

// A copy of the ranges in state; false when it cannot be made.
static bool ranges_copy(DynArray* out, const EditState* state) {
    *out = DynArray{};
    if (state->count <= 0) return true;
    *out = dynarray_make(sizeof(CursorRange), (u64)state->count);
    if (!out->items) return false;
    memcpy(out->items, state->items, (u64)state->count * sizeof(CursorRange));
    out->count = state->count;
    return true;
}

static bool ranges_equal(const DynArray* a, const EditState* b) {
    return a->count == b->count &&
           (a->count == 0 || memcmp(a->items, b->items, (u64)a->count * sizeof(CursorRange)) == 0);
}

// Puts ranges into state; a state that cannot grow keeps its own ranges, clamped to the text.
static void ranges_restore(EditState* state, const DynArray* ranges, u64 length) {
    if (dynarray_reserve_keeping(state, sizeof(CursorRange), (u64)ranges->count)) {
        if (ranges->count) memcpy(state->items, ranges->items, (u64)ranges->count * sizeof(CursorRange));
        state->count = ranges->count;
    }
    for (s64 i = 0; i < state->count; i++) {
        CursorRange* r = &DYNARRAY_AT(*state, CursorRange, i);
        if (r->anchor < 0) r->anchor = 0;
        if (r->head < 0) r->head = 0;
        if ((u64)r->anchor > length) r->anchor = (s32)length;
        if ((u64)r->head > length) r->head = (s32)length;
    }
}

//~ Recording

void edit_record_begin(EditRecord* record, u8 kind, const EditState* state) {
    *record = EditRecord{};
    record->step.kind = kind;
    record->failed = !ranges_copy(&record->step.before, state);
}

void edit_record_change(EditRecord* record, s32 offset, const char* removed, u32 removed_length,
                        const char* inserted, u32 inserted_length) {
    if (!record || record->failed) return;
    if (removed_length == 0 && inserted_length == 0) return;
    EditChange change = {offset, removed_length, textbuffer_init((u64)removed_length + inserted_length)};
    bool kept = change.bytes.data && textbuffer_append(&change.bytes, removed, removed_length) &&
                textbuffer_append(&change.bytes, inserted, inserted_length) &&
                dynarray_reserve_keeping(&record->step.changes, sizeof(EditChange),
                                         (u64)record->step.changes.count + 1);
    if (!kept) {
        heap_free(change.bytes.data);
        record->failed = true;
        return;
    }
    dynarray_push(&record->step.changes, sizeof(EditChange), &change);
}

//~ Growing the newest step by a run

// True when next (one change, made from the ranges top left) continues top's run.
static bool run_continues(EditStep* top, const EditStep* next, const EditState* before) {
    if (top->kind != next->kind || top->kind == STEP_ALONE || next->changes.count != 1) return false;
    if (top->changes.count < 1 || !ranges_equal(&top->after, before)) return false;
    const EditChange* a = &changes(top)[top->changes.count - 1];
    const EditChange* b = &((const EditChange*)next->changes.items)[0];
    u64 a_inserted = a->bytes.length - a->removed, b_inserted = b->bytes.length - b->removed;
    switch (top->kind) {
    case STEP_TYPING:
        return b->removed == 0 && b_inserted > 0 && (s64)b->offset == (s64)a->offset + (s64)a_inserted;
    case STEP_BACKSPACE:
        return b_inserted == 0 && a_inserted == 0 && (s64)b->offset + b->removed == a->offset;
    case STEP_DELETE:
        return b_inserted == 0 && a_inserted == 0 && b->offset == a->offset;
    default:
        return false;
    }
}

// Adds next's one change to top's last. False when the bytes cannot grow (top is unchanged).
static bool run_grow(EditStep* top, const EditStep* next) {
    EditChange* a = &changes(top)[top->changes.count - 1];
    const EditChange* b = &((const EditChange*)next->changes.items)[0];
    if (top->kind == STEP_TYPING || top->kind == STEP_DELETE) {
        // Typed bytes follow the inserted ones; a Delete's removal follows the removed ones
        // (nothing was inserted after them).
        const char* added = b->bytes.data + b->removed;
        u64 count = b->bytes.length - b->removed;
        if (top->kind == STEP_DELETE) {
            added = b->bytes.data;
            count = b->removed;
        }
        if (!textbuffer_append(&a->bytes, added, count)) return false;
        if (top->kind == STEP_DELETE) a->removed += b->removed;
        return true;
    }
    // Backspace: the new removal lies before the ones already kept.
    u64 total = a->bytes.length + b->removed;
    if (total > a->bytes.capacity && !textbuffer_grow(&a->bytes, total)) return false;
    memmove(a->bytes.data + b->removed, a->bytes.data, a->bytes.length);
    memcpy(a->bytes.data, b->bytes.data, b->removed);
    a->bytes.length = total;
    a->bytes.data[total] = 0;
    a->removed += b->removed;
    a->offset = b->offset;
    return true;
}

//~ The history

void edit_history_clear(EditHistory* history) {
    if (!history) return;
    for (s64 i = 0; i < history->steps.count; i++) step_free(&steps(history)[i]);
    heap_free(history->steps.items);
    *history = EditHistory{};
}

void edit_history_break(EditHistory* history) {
    if (history) history->open = false;
}

// Drops the steps that could be redone.
static void history_drop_redo(EditHistory* history) {
    for (s64 i = history->done; i < history->steps.count; i++) {
        history->size -= steps(history)[i].size;
        step_free(&steps(history)[i]);
    }
    history->steps.count = history->done;
}

// Drops the oldest steps once the history is over its budget, down to 15/16 of it: the steps
// after them move down in one go, so typing at the budget does not move them all per key.
static void history_keep_budget(EditHistory* history) {
    if (history->size <= EDIT_HISTORY_BUDGET) return;
    s64 drop = 0;
    while (drop < history->steps.count && history->size > EDIT_HISTORY_BUDGET - EDIT_HISTORY_BUDGET / 16) {
        history->size -= steps(history)[drop].size;
        step_free(&steps(history)[drop]);
        drop += 1;
    }
    if (drop == 0) return;
    s64 left = history->steps.count - drop;
    memmove(steps(history), steps(history) + drop, (u64)left * sizeof(EditStep));
    history->steps.count = left;
    history->done = history->done > drop ? history->done - drop : 0;
    if (left == 0) history->open = false;
}

void edit_history_commit(EditHistory* history, EditRecord* record, const EditState* state) {
    EditStep* step = &record->step;
    if (!history || record->failed || step->changes.count == 0) {
        // A change that could not be kept leaves steps that no longer fit the text. A key that
        // changed nothing still ends a run, but typing that changed nothing (the first half of
        // a surrogate pair, waiting for the second) does not.
        if (history && record->failed) edit_history_clear(history);
        if (step->kind != STEP_TYPING) edit_history_break(history);
        step_free(step);
        return;
    }
    history_drop_redo(history);
    if (history->open && history->done > 0) {
        EditStep* top = &steps(history)[history->done - 1];
        DynArray after = {};
        if (run_continues(top, step, &step->before) && ranges_copy(&after, state)) {
            if (run_grow(top, step)) {
                heap_free(top->after.items);
                top->after = after;
                history->size -= top->size;
                top->size = step_size(top);
                history->size += top->size;
                step_free(step);
                history_keep_budget(history);
                return;
            }
            heap_free(after.items);
            edit_history_clear(history);
            step_free(step);
            return;
        }
    }
    bool kept = ranges_copy(&step->after, state) &&
                dynarray_reserve_keeping(&history->steps, sizeof(EditStep), (u64)history->steps.count + 1);
    if (!kept) {
        edit_history_clear(history);
        step_free(step);
        return;
    }
    step->size = step_size(step);
    dynarray_push(&history->steps, sizeof(EditStep), step);
    *step = EditStep{};
    history->size += steps(history)[history->steps.count - 1].size;
    history->done = history->steps.count;
    history->open = steps(history)[history->steps.count - 1].kind != STEP_ALONE;
    history_keep_budget(history);
}

//~ Undo and redo

// At offset, replaces the count bytes that must read expected by the bytes given. False when
// the text does not hold expected there (nothing changes) or the field cannot grow.
static bool text_swap(TextBuffer* field, s32 offset, const char* expected, u64 count,
                      const char* bytes, u64 length, bool* stale) {
    if (offset < 0 || (u64)offset > field->length || count > field->length - (u64)offset ||
        (count && memcmp(field->data + offset, expected, count) != 0)) {
        *stale = true;
        return false;
    }
    u64 total = field->length - count + length;
    if (total > 0x7FFFFFFF) return false;
    if ((!field->data || total > field->capacity) && !textbuffer_grow(field, total)) return false;
    u64 tail = field->length - (u64)offset - count;
    memmove(field->data + offset + length, field->data + offset + count, tail);
    if (length) memcpy(field->data + offset, bytes, length);
    field->length = total;
    field->data[total] = 0;
    return true;
}

// One change of step forwards (redo) or backwards (undo).
static bool change_apply(TextBuffer* field, const EditChange* change, bool forwards, bool* stale) {
    const char* removed = change->bytes.data;
    const char* inserted = change->bytes.data + change->removed;
    u64 inserted_length = change->bytes.length - change->removed;
    if (forwards) return text_swap(field, change->offset, removed, change->removed, inserted, inserted_length, stale);
    return text_swap(field, change->offset, inserted, inserted_length, removed, change->removed, stale);
}

// Applies every change of step (backwards: in reverse order). All or nothing: a change that
// fails puts back the ones already made.
static bool step_apply(TextBuffer* field, EditStep* step, bool forwards, bool* stale) {
    s64 count = step->changes.count;
    for (s64 n = 0; n < count; n++) {
        s64 i = forwards ? n : count - 1 - n;
        if (change_apply(field, &changes(step)[i], forwards, stale)) continue;
        for (s64 m = n - 1; m >= 0; m--) {
            s64 j = forwards ? m : count - 1 - m;
            bool ignored = false;
            change_apply(field, &changes(step)[j], !forwards, &ignored);
        }
        return false;
    }
    return true;
}

static bool history_step(EditHistory* history, TextBuffer* field, EditState* state, bool forwards) {
    if (!history || !field || !state) return false;
    s64 index = forwards ? history->done : history->done - 1;
    if (index < 0 || index >= history->steps.count) return false;
    EditStep* step = &steps(history)[index];
    bool stale = false;
    if (!step_apply(field, step, forwards, &stale)) {
        if (stale) edit_history_clear(history);
        return false;
    }
    ranges_restore(state, forwards ? &step->after : &step->before, field->length);
    history->done = forwards ? index + 1 : index;
    history->open = false;
    return true;
}

bool edit_history_undo(EditHistory* history, TextBuffer* field, EditState* state) {
    return history_step(history, field, state, false);
}

bool edit_history_redo(EditHistory* history, TextBuffer* field, EditState* state) {
    return history_step(history, field, state, true);
}
