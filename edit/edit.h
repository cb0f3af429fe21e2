// Editing a text field: keys and typed characters applied to a TextBuffer and the ranges of
// the EditState passed with it, with cut, copy and paste through the clipboard.
#pragma once

#include "base/base.h"
#include "edit/cursor.h"
#include "edit/history.h"
#include "platform/input.h"

// Applies one EVENT_KEY or EVENT_CHAR to field and its ranges in state; every other kind is
// ignored. Sets *changed to true when the event was handled (never clears it). Shift, Ctrl and
// Alt are read from the input state table, so the caller records the event there first.
// Edits become steps of history, which Ctrl+Z and Alt+Backspace undo and Ctrl+Y and
// Ctrl+Shift+Z redo; with a null history nothing is recorded and those keys do nothing.
void edit_handle_event(TextBuffer* field, EditState* state, EditHistory* history, const InputEvent* event,
                       bool* changed);

// Replaces the selection of every range of state by the bytes (only deletes the selections
// when bytes is null or length is 0), then merges the ranges. Returns false when the field
// cannot grow to hold the result or the text would pass 2^31 - 1 bytes; the text and the
// ranges are then left exactly as they were.
bool edit_insert_text(TextBuffer* field, EditState* state, u32 length, const char* bytes);

// Moves every range one character or one word; extend moves only the head.
void edit_move(TextBuffer* field, EditState* state, bool rightwards, bool by_word, bool extend);

// Deletes the selections, or else one character or word beside every caret.
void edit_delete(TextBuffer* field, EditState* state, bool forwards, bool by_word);

//~ Edits from outside the keyboard

// edit_insert_text as one step of history of its own (a whole text set by assistive
// technology); history may be null.
bool edit_insert_step(TextBuffer* field, EditState* state, EditHistory* history, u32 length, const char* bytes);

// Replaces every range by range, clamped to the text (a click, a drag, a double click); the
// newest step of history takes no further edits.
void edit_select(TextBuffer* field, EditState* state, EditHistory* history, CursorRange range);
// Turns the n-th range of state that selects something (counting from 0, in order) into a
// caret at its head, then merges the ranges. False when there is no such range.
bool edit_unselect(EditState* state, s64 n);

// The word around the character starting at offset, by the word rule of Ctrl+Left and
// Ctrl+Right: the run of word bytes, or the one separator character there (an offset at the
// end takes the last character). Anchor at the start, head at the end.
CursorRange edit_word_at(const TextBuffer* field, s64 offset);
// The line holding offset: from the line feed before it (or the start) to the next one (or the
// end).
CursorRange edit_line_at(const TextBuffer* field, s64 offset);
