// SDL2 twin of clipboard_win32.cpp for the Linux program: the system clipboard as UTF-8 text
// through SDL_SetClipboardText and SDL_GetClipboardText, with the same results: text cut at its
// first NUL, empty text is none, and a copy that the system did not take is reported. On X11,
// text that another program owns is read over a connection of our own (see below).
#include "edit/clipboard.h"

#include "base/base.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <string.h>

// The clipboard belongs to SDL's video subsystem; a program without a window starts it here.
static bool clipboard_ready() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

// Text cut at its first NUL, in a heap block with a NUL after it; {0, null} when empty.
static Str clipboard_copy_out(const char* bytes, u64 length) {
    const void* nul = memchr(bytes, 0, length);
    if (nul) length = (u64)((const char*)nul - bytes);
    if (!length) return Str{0, nullptr};
    char* block = (char*)heap_alloc(length + 1);
    if (!block) return Str{0, nullptr};
    memcpy(block, bytes, length);
    block[length] = 0;
    return Str{length, block};
}

static Str clipboard_get_through_sdl() {
    if (!SDL_HasClipboardText()) return Str{0, nullptr};
    // NOTE: SDL answers "" both for no text and for a failure; either is no text here.
    char* text = SDL_GetClipboardText();
    if (!text) return Str{0, nullptr};
    Str result = clipboard_copy_out(text, strlen(text));
    SDL_free(text);
    return result;
}

//~ X11: another program's selection
// NOTE: SDL 2.26 takes another X client's selection in one property and does not follow the
// INCR protocol that large selections arrive by (xclip switches to it above a few hundred KB),
// so a big paste came out cut short. Such text is read here instead, over a connection and
// window of our own, following INCR. Our own copies are still read through SDL, which keeps
// them and could not answer a request of ours while we wait for it.

static Display* x_display;
static Window x_window;
static Atom x_clipboard, x_utf8, x_incr, x_property;
static Window own_owner;   // the selection's owner right after our last copy

static bool x11_open() {
    if (x_display) return true;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || strcmp(driver, "x11") != 0) return false;
    x_display = XOpenDisplay(nullptr);
    if (!x_display) return false;
    x_window = XCreateSimpleWindow(x_display, DefaultRootWindow(x_display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(x_display, x_window, PropertyChangeMask);
    x_clipboard = XInternAtom(x_display, "CLIPBOARD", False);
    x_utf8 = XInternAtom(x_display, "UTF8_STRING", False);
    x_incr = XInternAtom(x_display, "INCR", False);
    x_property = XInternAtom(x_display, "TALLYWICK_PASTE", False);
    return true;
}

struct X11Wanted {
    int type;     // SelectionNotify or PropertyNotify (a new value of x_property)
};

static Bool x11_is_wanted(Display*, XEvent* event, XPointer argument) {
    const X11Wanted* wanted = (const X11Wanted*)argument;
    if (event->type != wanted->type || event->xany.window != x_window) return False;
    if (event->type == PropertyNotify) {
        return event->xproperty.atom == x_property && event->xproperty.state == PropertyNewValue;
    }
    return event->xselection.selection == x_clipboard;
}

// Waits up to 2 s for the event; false when it did not come.
static bool x11_wait(int type, XEvent* out) {
    X11Wanted wanted = {type};
    u64 deadline = SDL_GetTicks64() + 2000;
    for (;;) {
        if (XCheckIfEvent(x_display, out, x11_is_wanted, (XPointer)&wanted)) return true;
        u64 now = SDL_GetTicks64();
        if (now >= deadline) return false;
        struct pollfd connection = {ConnectionNumber(x_display), POLLIN, 0};
        poll(&connection, 1, (int)(deadline - now));
    }
}

// Appends the property's bytes (deleting it, which also asks an INCR sender for more); false
// when it cannot be read or holds no UTF-8 text. *type gets the property's type (None while
// the property does not exist), *count the bytes it held.
static bool x11_take_property(DynArray* bytes, Atom* type, u64* count) {
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x_display, x_window, x_property, 0, 0x1FFFFFFF, True, AnyPropertyType, type,
                           &format, &items, &after, &data) != Success) {
        return false;
    }
    u64 length = format == 8 ? items : 0;
    // NOTE: some owners answer any request with what they hold (an image, say): only UTF-8
    // text is text here.
    bool kept = *type == None || *type == x_incr || *type == x_utf8;
    if (kept && *type == x_utf8 && length) {
        if (!bytes->capacity) *bytes = dynarray_make(1, length + 1);
        for (u64 i = 0; i < length && kept; i++) kept = dynarray_push(bytes, 1, data + i) != nullptr;
    }
    if (data) XFree(data);
    *count = length;
    return kept;
}

static Str clipboard_get_through_x11(bool* answered) {
    *answered = false;
    Window owner = XGetSelectionOwner(x_display, x_clipboard);
    if (owner == None) {
        *answered = true;
        return Str{0, nullptr};
    }
    if (owner == own_owner) return Str{0, nullptr};

    // Events left from an earlier paste must not pass for this one's.
    XEvent event;
    XSync(x_display, False);
    while (XCheckWindowEvent(x_display, x_window, PropertyChangeMask, &event)) {
    }
    XDeleteProperty(x_display, x_window, x_property);
    XConvertSelection(x_display, x_clipboard, x_utf8, x_property, x_window, CurrentTime);
    XFlush(x_display);
    if (!x11_wait(SelectionNotify, &event)) return Str{0, nullptr};
    *answered = true;
    if (event.xselection.property == None) return Str{0, nullptr};   // no text to give

    DynArray bytes = {};
    Atom type = None;
    u64 count = 0;
    bool ok = x11_take_property(&bytes, &type, &count);
    if (ok && type == x_incr) {
        // The sender puts one piece at a time; an empty piece ends the text. A notice whose
        // property is already gone (the INCR announcement's own) is passed over.
        XFlush(x_display);
        for (;;) {
            ok = x11_wait(PropertyNotify, &event) && x11_take_property(&bytes, &type, &count);
            if (!ok) break;
            XFlush(x_display);
            if (type != None && count == 0) break;
        }
    }
    // NOTE: a transfer that failed half-way gives no text rather than part of it.
    Str result = {0, nullptr};
    if (ok && bytes.count > 0) result = clipboard_copy_out((const char*)bytes.items, (u64)bytes.count);
    heap_free(bytes.items);
    return result;
}

//~ The calls

Str clipboard_get_text() {
    if (!clipboard_ready()) return Str{0, nullptr};
    if (x11_open()) {
        // SDL reads only what it owns itself; another owner that does not answer gives none.
        bool answered = false;
        Str text = clipboard_get_through_x11(&answered);
        if (answered || XGetSelectionOwner(x_display, x_clipboard) != own_owner) return text;
    }
    return clipboard_get_through_sdl();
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
    if (taken && x11_open()) {
        // NOTE: asked over our own connection, the server must first have done SDL's request:
        // otherwise the answer is the previous owner, whose window number a later client may
        // get again, and that client's text would then be read as ours. XSync on SDL's own
        // connection makes sure.
        SDL_Window* any = SDL_GetKeyboardFocus();
        for (u32 id = 1; !any && id <= 16; id++) any = SDL_GetWindowFromID(id);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (any && SDL_GetWindowWMInfo(any, &info) && info.subsystem == SDL_SYSWM_X11) {
            XSync(info.info.x11.display, False);
            own_owner = XGetSelectionOwner(x_display, x_clipboard);
        } else {
            own_owner = None;
        }
    }
    return taken;
}
