// Undo and redo for one field: each step is the byte changes an edit made and the ranges
// before and after it; runs of typing, of Backspace and of Delete grow one step; the steps of
// a history are kept within a byte budget, the oldest dropped first.
#pragma once

#include "base/base.h"
#include "edit/cursor.h"

// What made a step. A step of the first three kinds takes the next edit of its kind when that
// continues it (EditHistory.open); the last kind never grows.
enum : u8 {
    STEP_TYPING = 1,      // characters typed at adjacent positions
    STEP_BACKSPACE = 2,   // Backspace, each removal ending where the one before began
    STEP_DELETE = 3,      // Delete, each removal at the same offset
    STEP_ALONE = 4,       // a paste, a cut, a word deletion, a replacement of the whole text
};

// At offset, `removed` bytes were replaced by the rest: bytes holds the removed bytes, then the
// inserted ones.
struct EditChange {
    s32 offset;
    u32 removed;
    TextBuffer bytes;
};

struct EditStep {
    u8 kind;
    DynArray changes;   // EditChange, in the order they were made
    DynArray before;    // CursorRange: the ranges before the step
    DynArray after;     // CursorRange: the ranges after it
    u64 size;           // bytes this step keeps, its records included
};

struct EditHistory {
    DynArray steps;   // EditStep, oldest first
    s64 done;         // steps [0, done) can be undone, [done, count) redone
    u64 size;         // bytes the steps keep
    bool open;        // the newest step may take the next edit of its kind
};

// The most a history keeps: the bytes its steps removed and inserted plus their records. A
// new step that takes a history past it drops the oldest steps (down to 15/16 of it, so that
// they are dropped in batches); a step that alone passes it empties the history. Three
// fields' histories would stay within 48 MiB.
static const u64 EDIT_HISTORY_BUDGET = 16u << 20;

// One edit being recorded: begun before the edit with the ranges as they are, given each byte
// change as it is made, then committed to a history (or dropped).
struct EditRecord {
    EditStep step;
    bool failed;   // a change could not be kept: the step cannot be undone exactly
};

// Starts a record of kind with a copy of the ranges in state.
void edit_record_begin(EditRecord* record, u8 kind, const EditState* state);
// Notes that at offset the removed bytes are about to be replaced by the inserted ones.
void edit_record_change(EditRecord* record, s32 offset, const char* removed, u32 removed_length,
                        const char* inserted, u32 inserted_length);
// Ends the record with the ranges in state after the edit and gives it to history. An edit
// that changed no text adds nothing (and, unless it was typing, ends the newest step's run);
// otherwise whatever could be redone is dropped and the edit grows the newest step or becomes
// a step of its own.
// A failed record empties the history. The record is spent either way; history may be null.
void edit_history_commit(EditHistory* history, EditRecord* record, const EditState* state);

// Ends the newest step's run: the next edit starts a step of its own (a caret move, a
// selection by key or mouse, a focus change).
void edit_history_break(EditHistory* history);

// Undoes the newest done step on field and puts state's ranges back as they were before it.
// False when there is nothing to undo or the field cannot grow (nothing changes then); a field
// whose text no longer holds what the step left (it was changed from outside the history)
// empties the history and returns false.
bool edit_history_undo(EditHistory* history, TextBuffer* field, EditState* state);
// Redoes the step undone last and puts state's ranges as they were after it; false as above.
bool edit_history_redo(EditHistory* history, TextBuffer* field, EditState* state);

// Frees every step; the history is then empty and usable.
void edit_history_clear(EditHistory* history);
