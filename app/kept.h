// The kept calculations: Enter keeps the expression, its precision and its result; Up and Down
// in the expression bring earlier ones back (the text being written kept as a draft); Up and
// Down in the precision step it; the list below the three lines shows them, newest first; and
// history.txt keeps them across runs, written off the window's thread. Not to be confused with
// the undo history of edit/history.h. No OS headers.
#pragma once

#include "base/base.h"
#include "base/kept_file.h"
#include "draw/draw.h"

struct Layout;
struct Framebuffer;

// One row of the list as the last frame drew it (client pixels).
struct KeptRow {
    s64 entry;          // index in kept.entries
    Rect expression;    // the expression's part of the row
    Rect result;        // the result's part, the rest of the row to the client's right edge
};

struct Kept {
    DynArray entries;     // KeptEntry, oldest first
    // Up and Down: how many entries back from the newest the expression shows (0: none), and
    // the text that was there before the first Up.
    s64 recalled;
    TextBuffer draft;
    // Enter: the frame keeps the calculation once it has evaluated; when the result is still
    // being computed, the snapshot whose result is awaited.
    bool keep_requested;
    bool keep_pending;
    TextBuffer pending_expression;
    s32 pending_precision;
    // Up and Down in the precision: a run of steps goes on (no other key since), and the text
    // and the number of undo steps the last step left.
    bool stepping;
    TextBuffer stepped;
    s64 stepped_steps;
    // The list: entries scrolled past at its top, and the rows last drawn.
    s64 scroll;
    DynArray rows;        // KeptRow, top to bottom
    Rect clear_box;       // the Clear button as last drawn; empty when it is not shown
    bool file;            // history.txt is read and written (not in portable mode)
};
extern Kept kept;

// Start-up: forgets every entry and, with file, reads history.txt (a bounded read of a regular
// file; anything else is left alone and the history starts empty).
void kept_start(bool file);
// Ends the writer once the last write is done (the window is gone).
void kept_stop();
// Waits until every kept entry is in the file, or milliseconds have passed; true when it is.
bool kept_wait_written(s32 milliseconds);

// Keeps expression at precision with its result unless the result is a message or the newest
// entry has the same expression and precision. True when the calculation is the newest entry
// now (kept, or kept already).
bool kept_keep(Str expression, s32 precision, Str result);
// After an evaluation (at an Enter, and in every frame): carries out an Enter (now, or once
// the result awaited has come), then selects the whole expression when something was kept.
void kept_frame();

// Up (older) or Down (newer) in the expression field: its text becomes that entry's expression,
// or, past the newest, the draft again; each as one undo step. False when nothing changed.
bool kept_recall(bool older);
// Brings back the entry at index (a click on its expression), as Up would reach it.
bool kept_recall_entry(s64 index);
// Up or Down in the precision field: the precision one more or less, within 0 and 2147483647;
// a run of steps is one undo step. False when nothing changed.
bool kept_step_precision(bool up);

// The list below the three lines, from row top of the client down to its bottom edge.
void kept_draw(Framebuffer* fb, const Layout* l, s32 columns, s32 height);
// The first client row of the list at l's DPI; at 96 DPI just below the default window.
s32 kept_list_top(Layout l);
enum : u8 { KEPT_MISS = 0, KEPT_EXPRESSION = 1, KEPT_RESULT = 2, KEPT_CLEAR = 3 };
struct KeptHit {
    u8 part;
    s64 entry;
};
// What lies at client point (x, y) in the list as last drawn.
KeptHit kept_hit(s32 x, s32 y);
// The Clear button: forgets every entry and, unless in portable mode, replaces history.txt
// with one that holds none. There is no undo: the button says what it does.
void kept_clear();
// The wheel over the list: three entries per notch, direction +1 towards the newest.
void kept_scroll(s32 direction);
// A left press at client (x, y), the clicks-th of a quick run (2 completes a double click): on
// an expression brings it back, on a result inserts its text at the expression's caret as a
// paste would, on the Clear button clears; the later presses of a double or triple click on
// the same part do nothing more. True when the press was the list's.
bool kept_press(s32 x, s32 y, u8 clicks);
// The text a screen reader names a row by, "expression = result" (a cut result with its full
// length, as drawn; each text cut after its first 1,000 bytes), into out. False when out
// cannot grow.
bool kept_row_name(TextBuffer* out, const KeptRow* row);
