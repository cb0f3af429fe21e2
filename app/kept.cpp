// The kept calculations: keeping on Enter, recall with Up and Down, the precision's steps, the
// list under the three lines with its Clear button, and history.txt, which a thread of its own
// rewrites whole after each keep and clear. No OS headers.
#include "app/kept.h"

#include "app/app.h"
#include "app/compute.h"
#include "app/layout.h"
#include "base/os.h"
#include "base/thread.h"
#include "calc/calc.h"
#include "draw/text.h"
#include "edit/cursor.h"
#include "edit/edit.h"
#include "platform/window.h"

#include <string.h>

Kept kept;

// The part of the list the last left press hit (a double click's second press hits it again).
static KeptHit last_press = {KEPT_MISS, -1};

static KeptEntry* entries() { return (KeptEntry*)kept.entries.items; }

static Str str_of(const TextBuffer* buffer) { return Str{buffer->length, buffer->data}; }

//~ The file's writer
// NOTE: the window's thread changes kept.entries only while it holds writer_lock, and the
// writer reads them only while it holds it: it encodes the whole file under the lock (a few
// milliseconds for the largest), then writes, flushes and renames without it. The window's
// thread reads the entries without the lock, since nobody else changes them.
static Thread* writer;
static Lock* writer_lock;
static Event* writer_wake;
static Event* writer_done;
static bool writer_quit;
static u64 wanted_generation;    // bumped by every change that the file must show
static u64 written_generation;   // the generation the file shows (or whose write failed)

static void file_save(Arena* arena, TextBuffer* text) {
    Str path = history_file_path(arena, true);
    if (path.data) file_replace(path, text->data, text->length);
    arena_reset(arena);
}

static void writer_main(void*) {
    Arena arena = arena_init(1 << 20, 1 << 16);
    TextBuffer text = {};
    for (;;) {
        event_wait(writer_wake, -1);
        lock_enter(writer_lock);
        u64 generation = wanted_generation;
        bool quit = writer_quit, encoded = false;
        if (generation != written_generation) encoded = kept_file_write(&text, &kept.entries);
        lock_leave(writer_lock);
        if (encoded && arena.base) file_save(&arena, &text);
        lock_enter(writer_lock);
        written_generation = generation;
        lock_leave(writer_lock);
        event_set(writer_done);
        if (quit) break;
    }
    heap_free(text.data);
}

static bool writer_ready() {
    if (writer) return true;
    if (!writer_lock) writer_lock = lock_create();
    if (!writer_wake) writer_wake = event_create();
    if (!writer_done) writer_done = event_create();
    if (!writer_lock || !writer_wake || !writer_done) return false;
    writer_quit = false;
    writer = thread_start(writer_main, nullptr);
    return writer != nullptr;
}

// The entries changed: the file is rewritten, by the writer (or here when it cannot run).
static void file_changed() {
    if (!kept.file) return;
    if (writer_ready()) {
        lock_enter(writer_lock);
        wanted_generation += 1;
        lock_leave(writer_lock);
        event_set(writer_wake);
        return;
    }
    static Arena arena = arena_init(1 << 20, 1 << 16);
    TextBuffer text = {};
    if (arena.base && kept_file_write(&text, &kept.entries)) file_save(&arena, &text);
    heap_free(text.data);
}

bool kept_wait_written(s32 milliseconds) {
    if (!writer) return true;
    u64 start = perf_counter();
    for (;;) {
        lock_enter(writer_lock);
        bool done = written_generation == wanted_generation;
        lock_leave(writer_lock);
        if (done) return true;
        s64 left = milliseconds - (s64)(ticks_to_microseconds(perf_counter() - start) / 1000);
        if (milliseconds >= 0 && left <= 0) return false;
        event_wait(writer_done, milliseconds < 0 ? 50 : (s32)(left < 50 ? left : 50));
    }
}

void kept_stop() {
    if (!writer) return;
    lock_enter(writer_lock);
    writer_quit = true;
    lock_leave(writer_lock);
    event_set(writer_wake);
    thread_join(writer);
    writer = nullptr;
}

//~ Start-up

static void entries_clear() {
    if (writer) lock_enter(writer_lock);
    for (s64 i = 0; i < kept.entries.count; i++) kept_entry_free(&entries()[i]);
    kept.entries.count = 0;
    if (writer) lock_leave(writer_lock);
}

void kept_start(bool file) {
    // A write still under way belongs to the run before (the tests start the app again).
    kept_wait_written(-1);
    entries_clear();
    kept.file = file;
    kept.recalled = 0;
    kept.keep_requested = kept.keep_pending = kept.stepping = false;
    kept.scroll = 0;
    kept.rows.count = 0;
    last_press = KeptHit{KEPT_MISS, -1};
    kept.clear_box = Rect{0, 0, 0, 0};
    if (!file) return;
    Str path = history_file_path(&main_arena, false);
    bool cut = false;
    // The file's end, as far as the bounds reach: the newest records are last.
    Str contents = path.data ? file_read_tail(path, KEPT_READ_LIMIT, &cut) : Str{0, nullptr};
    // The list grows and moves here as in a keep: under the writer's lock.
    if (writer) lock_enter(writer_lock);
    if (contents.data) kept_file_read(contents, cut, &kept.entries);
    if (writer) lock_leave(writer_lock);
    file_free(&contents);
}

//~ Keeping

// A number, not one of the fixed messages (which all start with a letter).
static bool is_number(Str result) {
    if (result.length == 0) return false;
    u8 c = (u8)result.data[0];
    if (c == '-' && result.length > 1) c = (u8)result.data[1];
    return c >= '0' && c <= '9';
}

bool kept_keep(Str expression, s32 precision, Str result) {
    if (!is_number(result)) return false;
    kept.recalled = 0;
    s64 count = kept.entries.count;
    if (count > 0) {
        const KeptEntry* newest = &entries()[count - 1];
        if (newest->precision == precision && str_equal(kept_expression(newest), expression)) return true;
    }
    KeptEntry entry;
    if (!kept_entry_make(&entry, expression, precision, result)) return false;
    if (entry.record_size > KEPT_FILE_BUDGET) {
        kept_entry_free(&entry);
        return false;
    }
    // Growing the list may move it: under the lock too, or the writer reads freed memory.
    if (writer) lock_enter(writer_lock);
    bool room = dynarray_reserve_keeping(&kept.entries, sizeof(KeptEntry), (u64)count + 1);
    if (room) {
        dynarray_push(&kept.entries, sizeof(KeptEntry), &entry);
        kept_trim(&kept.entries);
    }
    if (writer) lock_leave(writer_lock);
    if (!room) {
        kept_entry_free(&entry);
        return false;
    }
    file_changed();
    kept.scroll = 0;
    return true;
}

// After a keep: the whole expression selected with the focus on it, as at start-up, so typing
// starts the next calculation and End continues this one.
static void select_expression() {
    focus_field(&app.expression_field, FOCUS_AS_TAB);
    field_select(&app.expression_field, CursorRange{0, (s32)app.expression_field.length}, true);
    app.redraw_requested = true;
}

void kept_frame() {
    if (kept.keep_requested) {
        kept.keep_requested = false;
        if (compute_pending()) {
            // Kept when its result arrives, unless an edit asked for another result first.
            kept.keep_pending = textbuffer_set(&kept.pending_expression, app.expression_field.data,
                                               app.expression_field.length);
            kept.pending_precision = app.precision_value;
            if (kept.keep_pending) select_expression();
        } else if (kept_keep(str_of(&app.expression_field), app.precision_value, str_of(&app.result_field))) {
            select_expression();
        }
    }
    if (kept.keep_pending && !compute_pending()) {
        kept.keep_pending = false;
        if (kept.pending_precision == app.precision_value &&
            str_equal(str_of(&kept.pending_expression), str_of(&app.expression_field))) {
            kept_keep(str_of(&app.expression_field), app.precision_value, str_of(&app.result_field));
        }
    }
}

//~ Recall

// Replaces the field's whole text by text as one undo step, the caret at its end.
static bool field_replace_step(TextBuffer* field, Str text) {
    return field_replace_text(field, 0, (s64)field->length, text);
}

// The entry recalled shown steps back from the newest (1: the newest).
static const KeptEntry* entry_back(s64 steps) { return &entries()[kept.entries.count - steps]; }

// True while the expression still shows the entry recalled last: an edit since ends the
// recall, and the next Up starts from the newest with the edited text as the draft.
static bool recalling() {
    return kept.recalled > 0 && kept.recalled <= kept.entries.count &&
           str_equal(kept_expression(entry_back(kept.recalled)), str_of(&app.expression_field));
}

static bool recall_to(s64 back) {
    if (!recalling()) {
        if (!textbuffer_set(&kept.draft, app.expression_field.data, app.expression_field.length)) return false;
        kept.recalled = 0;
    }
    focus_field(&app.expression_field, FOCUS_AS_CLICK);
    Str text = back == 0 ? str_of(&kept.draft) : kept_expression(entry_back(back));
    if (!field_replace_step(&app.expression_field, text)) return false;
    kept.recalled = back;
    return true;
}

bool kept_recall(bool older) {
    s64 at = recalling() ? kept.recalled : 0;
    if (older) {
        if (at >= kept.entries.count) return false;
        return recall_to(at + 1);
    }
    if (at == 0) return false;
    return recall_to(at - 1);
}

bool kept_recall_entry(s64 index) {
    if (index < 0 || index >= kept.entries.count) return false;
    return recall_to(kept.entries.count - index);
}

bool kept_step_precision(bool up) {
    TextBuffer* field = &app.precision_field;
    EditHistory* history = field_history(field);
    // A run continues while no other key came, the field holds what the last step left and its
    // history's newest step is that step (nothing was done, undone or dropped since).
    bool run = kept.stepping && str_equal(str_of(&kept.stepped), str_of(field)) && history->done > 0 &&
               history->done == history->steps.count && history->steps.count == kept.stepped_steps;
    s64 value = precision_from_text(str_of(field));
    value += up ? 1 : -1;
    if (value < 0 || value > 2147483647) return false;
    char text[16];
    u32 n = format_text(text, sizeof text, "%d", (int)value);
    // The run's earlier steps are undone first, so that the run is one step from its start.
    if (run && !edit_history_undo(history, field, &app.edit_state)) run = false;
    if (!field_replace_step(field, Str{n, text})) return false;
    kept.stepping = textbuffer_set(&kept.stepped, field->data, field->length);
    kept.stepped_steps = history->steps.count;
    return true;
}

//~ The list

static const u32 LIST_BACKGROUND = 0xff000000;
static const u32 LIST_SEPARATOR = 0xff333333;
// The " = " between an expression and its result, and a cut result's note: grey, as the
// computing state's text.
static const u32 LIST_DIM = 0x80000000;

s32 kept_list_top(Layout l) { return l.default_height; }

// The first row's top.
static s32 list_first_row(const Layout* l) { return kept_list_top(*l) + dpi_scale(6, l->dpi); }

// The most entries scrolled past at the list's top in a window of this height: the oldest
// entry stops on the last whole row, so a list that fits never scrolls away.
static s64 scroll_limit(const Layout* l, s32 height) {
    s32 line = l->text.line_height;
    s64 rows = line > 0 && height > list_first_row(l) ? (height - list_first_row(l)) / line : 0;
    if (rows < 1) rows = 1;
    return kept.entries.count > rows ? kept.entries.count - rows : 0;
}

static const Str CLEAR_LABEL = STR("Clear");

// The Clear button hangs from the separator's right end, as tall as the gap above the first
// row and that row together, its label on the first row's line; empty when the window is too
// narrow for it.
static Rect clear_place(const Layout* l, s32 columns, s32 top) {
    s32 pad = dpi_scale(6, l->dpi);
    s32 width = text_spot(&l->text, CLEAR_LABEL, 0).width + 2 * pad;
    Rect box = {columns - l->margin - width, top, width, pad + l->text.line_height};
    if (box.x < 2 * l->margin) return Rect{0, 0, 0, 0};
    return box;
}

// Its label, a grey outline, and the separator as its top edge.
static void clear_draw(Framebuffer* fb, const Layout* l, Rect box) {
    if (box.w <= 0) return;
    Rect bounds = {0, 0, fb->width, fb->height};
    s32 pad = dpi_scale(6, l->dpi);
    fill_rect(fb, bounds, Rect{box.x, box.y + 1, box.w, box.h - 1}, LIST_BACKGROUND);
    draw_text_scaled(fb, &l->text, box.x + pad, box.y + pad / 2, CLEAR_LABEL, nullptr);
    fill_rect(fb, bounds, Rect{box.x, box.y, 1, box.h}, LIST_SEPARATOR);
    fill_rect(fb, bounds, Rect{box.x + box.w - 1, box.y, 1, box.h}, LIST_SEPARATOR);
    fill_rect(fb, bounds, Rect{box.x, box.y + box.h - 1, box.w, 1}, LIST_SEPARATOR);
}

// The row's text for drawing: line feeds, tabs and carriage returns shown as spaces, and at
// most a byte per pixel of width (and a few more): a long result costs what shows of it.
static Str row_text(Arena* arena, Str text, s32 width) {
    u64 most = (u64)(width > 0 ? width : 0) + 64;
    if (text.length < most) most = text.length;
    char* copy = (char*)arena_push(arena, most + 1);
    if (!copy) return Str{0, nullptr};
    for (u64 i = 0; i < most; i++) {
        char c = text.data[i];
        copy[i] = c == '\n' || c == '\t' || c == '\r' ? ' ' : c;
    }
    copy[most] = 0;
    return Str{most, copy};
}

// Draws text from x, cut at right with the fields' fade; returns the pen after it (at most
// right).
static s32 draw_cut(Framebuffer* fb, const Layout* l, Str text, s32 x, s32 right, s32 y, bool dim) {
    Rect bounds = {0, 0, fb->width, fb->height};
    s32 line = l->text.line_height;
    TextExtent extent = draw_text_scaled(fb, &l->text, x, y, text, nullptr);
    s32 end = x + extent.width;
    if (dim) blend_rect(fb, bounds, Rect{x, y, (end < right ? end : right) - x, line}, LIST_DIM);
    if (end > right) {
        fill_rect(fb, bounds, Rect{right, y, fb->width - right, line}, LIST_BACKGROUND);
        fade_edge(fb, bounds, right, y, line, l->fade_width, false, LIST_BACKGROUND);
        return right;
    }
    return end;
}

// A cut result's note, as drawn before its digits.
static Str cut_note(char* out, u32 capacity, const KeptEntry* entry) {
    return Str{format_text(out, capacity, "(%llu characters) ", (unsigned long long)entry->result_length), out};
}

void kept_draw(Framebuffer* fb, const Layout* l, s32 columns, s32 height) {
    kept.rows.count = 0;
    kept.clear_box = Rect{0, 0, 0, 0};
    s32 top = kept_list_top(*l);
    if (height <= top || kept.entries.count == 0) return;
    Rect bounds = {0, 0, fb->width, fb->height};
    fill_rect(fb, bounds, Rect{0, top, columns, 1}, LIST_SEPARATOR);
    const s32 line = l->text.line_height;
    const s32 full_right = columns - l->margin;
    // An expression takes at most three fifths of the row, so its result always shows.
    const s32 expression_right = l->margin + (full_right - l->margin) * 3 / 5;
    // A taller window shows the entries that were scrolled past, as far as they are needed.
    if (kept.scroll > scroll_limit(l, height)) kept.scroll = scroll_limit(l, height);
    if (kept.scroll < 0) kept.scroll = 0;
    s32 y = list_first_row(l);
    // The rows beside the Clear button end a margin before it, with their fade.
    Rect clear = clear_place(l, columns, top);
    for (s64 back = kept.scroll; back < kept.entries.count && y < height; back++, y += line) {
        const s32 right = clear.w > 0 && y < clear.y + clear.h ? clear.x - l->margin : full_right;
        s64 index = kept.entries.count - 1 - back;
        const KeptEntry* entry = &entries()[index];
        ArenaMark mark = arena_mark(&main_arena);
        Str expression = row_text(&main_arena, kept_expression(entry), expression_right - l->margin);
        s32 x = draw_cut(fb, l, expression, l->margin, expression_right < right ? expression_right : right, y, false);
        Rect expression_box = {l->margin, y, x - l->margin, line};
        x = draw_cut(fb, l, STR(" = "), x, right, y, true);
        s32 result_x = x;
        if (kept_result_cut(entry)) {
            char note[48];
            x = draw_cut(fb, l, cut_note(note, sizeof note, entry), x, right, y, true);
        }
        Str result = row_text(&main_arena, kept_result(entry), right - x);
        if (x < right) draw_cut(fb, l, result, x, right, y, false);
        arena_rewind(&main_arena, mark);
        // Beside the button too, the row's result runs to the right edge: kept_hit looks at the
        // button first.
        KeptRow row = {index, expression_box, Rect{result_x, y, columns - result_x, line}};
        if (!dynarray_push(&kept.rows, sizeof(KeptRow), &row)) break;
    }
    clear_draw(fb, l, clear);
    kept.clear_box = clear;
}

static bool rect_holds(Rect r, s32 x, s32 y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

KeptHit kept_hit(s32 x, s32 y) {
    if (rect_holds(kept.clear_box, x, y)) return KeptHit{KEPT_CLEAR, -1};
    const KeptRow* rows = (const KeptRow*)kept.rows.items;
    for (s64 i = 0; i < kept.rows.count; i++) {
        // The row's left margin and the " = " count as its expression.
        Rect expression = {0, rows[i].expression.y, rows[i].result.x, rows[i].expression.h};
        if (rect_holds(expression, x, y)) return KeptHit{KEPT_EXPRESSION, rows[i].entry};
        if (rect_holds(rows[i].result, x, y)) return KeptHit{KEPT_RESULT, rows[i].entry};
    }
    return KeptHit{KEPT_MISS, -1};
}

void kept_scroll(s32 direction) {
    s64 scroll = kept.scroll - 3 * (s64)direction;
    s64 limit = kept.entries.count - 1;
    if (app.main_window) {
        const Layout l = layout_for_dpi(app.main_window->dpi);
        limit = scroll_limit(&l, app.main_window->client_height);
    }
    if (scroll > limit) scroll = limit;
    if (scroll < 0) scroll = 0;
    if (scroll != kept.scroll) app.redraw_requested = true;
    kept.scroll = scroll;
}

void kept_clear() {
    // An Enter whose result is still being computed would bring one back at once.
    kept.keep_pending = false;
    entries_clear();
    kept.recalled = 0;
    kept.scroll = 0;
    kept.rows.count = 0;
    kept.clear_box = Rect{0, 0, 0, 0};
    last_press = KeptHit{KEPT_MISS, -1};
    file_changed();
    app.redraw_requested = true;
}

bool kept_press(s32 x, s32 y, u8 clicks) {
    KeptHit hit = kept_hit(x, y);
    if (hit.part == KEPT_MISS) return false;
    if (hit.part == KEPT_CLEAR) {
        kept_clear();
        return true;
    }
    // A double click is how lists are often used: its first press did what it asks, so the
    // result goes in once and the entry is brought back once (one undo step either way).
    bool again = clicks >= 2 && hit.part == last_press.part && hit.entry == last_press.entry;
    last_press = hit;
    if (again) return true;
    const KeptEntry* entry = &entries()[hit.entry];
    // A cut result's text is not the number: its expression, brought back, recomputes it.
    if (hit.part == KEPT_EXPRESSION || kept_result_cut(entry)) {
        kept_recall_entry(hit.entry);
        return true;
    }
    // At the caret, over the selection; from another field, at the expression's end.
    CursorRange at = {(s32)app.expression_field.length, (s32)app.expression_field.length};
    if (app.focused_field == &app.expression_field) at = focused_range();
    focus_field(&app.expression_field, FOCUS_AS_CLICK);
    Str result = kept_result(entry);
    field_replace_text(&app.expression_field, range_low(at), range_high(at), result);
    app.redraw_requested = true;
    return true;
}

// NOTE: a screen reader speaks a name whole; a long expression or result is named by its
// first kilobyte.
static const u64 NAME_PIECE = 1000;

static bool append_piece(TextBuffer* out, Str piece) {
    if (piece.length <= NAME_PIECE) return textbuffer_append(out, piece.data, piece.length);
    return textbuffer_append(out, piece.data, NAME_PIECE) && textbuffer_append(out, "...", 3);
}

bool kept_row_name(TextBuffer* out, const KeptRow* row) {
    const KeptEntry* entry = &entries()[row->entry];
    char note[48];
    Str cut = kept_result_cut(entry) ? cut_note(note, sizeof note, entry) : Str{0, nullptr};
    return textbuffer_set(out, "", 0) && append_piece(out, kept_expression(entry)) && textbuffer_append(out, " = ", 3) &&
           textbuffer_append(out, cut.data, cut.length) && append_piece(out, kept_result(entry));
}
