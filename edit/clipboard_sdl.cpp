// SDL2 twin of clipboard_win32.cpp for the Linux program: the system clipboard (the X11
// CLIPBOARD selection, or Wayland's) as UTF-8 text through SDL_GetClipboardText and
// SDL_SetClipboardText, with the same results: text cut at its first NUL, empty text is none,
// and a copy that the system did not take is reported.
#include "edit/clipboard.h"

#include <SDL2/SDL.h>

#include <string.h>

// The clipboard belongs to SDL's video subsystem; a program without a window starts it here.
static bool clipboard_ready() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

Str clipboard_get_text() {
    if (!clipboard_ready() || !SDL_HasClipboardText()) return Str{0, nullptr};
    // NOTE: SDL answers "" both for no text and for a failure; either is no text here.
    char* text = SDL_GetClipboardText();
    if (!text) return Str{0, nullptr};
    u64 length = strlen(text);
    char* block = length ? (char*)heap_alloc(length + 1) : nullptr;
    if (block) memcpy(block, text, length + 1);
    SDL_free(text);
    if (!block) return Str{0, nullptr};
    return Str{length, block};
}

bool clipboard_set_text(Str text) {
    if (!clipboard_ready()) return false;
    // SDL takes a NUL-terminated string, so what it offers ends at the first NUL anyway.
    u64 length = 0;
    if (text.data) {
        const void* nul = memchr(text.data, 0, text.length);
        length = nul ? (u64)((const char*)nul - text.data) : text.length;
    }
    char* copy = (char*)heap_alloc(length + 1);
    if (!copy) return false;
    if (length) memcpy(copy, text.data, length);
    copy[length] = 0;
    bool taken = SDL_SetClipboardText(copy) == 0;
    heap_free(copy);
    return taken;
}
