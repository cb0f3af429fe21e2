// Headless twin of clipboard_win32.cpp for the native tests: a clipboard private to the process,
// held as a heap copy, with the same results (text cut at its first NUL, empty text is none).
#include "edit/clipboard.h"

#include "base/base.h"

#include <string.h>

static char* held_text;   // NUL-terminated, or null when the clipboard is empty
static u64 held_length;

Str clipboard_get_text() {
    if (!held_text || held_length == 0) return Str{0, nullptr};
    char* block = (char*)heap_alloc(held_length + 1);
    if (!block) return Str{0, nullptr};
    memcpy(block, held_text, held_length + 1);
    return Str{held_length, block};
}

bool clipboard_set_text(Str text) {
    // Like the system clipboard, what a reader sees ends at the first NUL.
    u64 length = 0;
    if (text.data) {
        const void* nul = memchr(text.data, 0, text.length);
        length = nul ? (u64)((const char*)nul - text.data) : text.length;
    }
    char* block = (char*)heap_alloc(length + 1);
    // NOTE: without a block the clipboard keeps its old text, as a clipboard held by another
    // program would.
    if (!block) return false;
    if (length) memcpy(block, text.data, length);
    block[length] = 0;
    heap_free(held_text);
    held_text = block;
    held_length = length;
    return true;
}

// The held text is the clipboard itself.
void clipboard_trim() {}
