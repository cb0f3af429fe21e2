// X11 twin of clipboard_win32.cpp for the Linux program: the system clipboard as UTF-8 text,
// with the same results: text cut at its first NUL, empty text is none, and a copy that the
// system did not take is reported. On X11 the clipboard is served and read over connections of
// our own (see below); elsewhere (Wayland) through SDL_SetClipboardText and
// SDL_GetClipboardText.
#include "edit/clipboard.h"

#include "base/base.h"
#include "base/thread.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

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
// window of our own, following INCR, within one deadline for the whole transfer: an owner that
// sends slowly (or never) holds the window for at most that long, and then nothing is pasted.

enum { PASTE_DEADLINE_MS = 1000 };

static Display* x_display;
static Window x_window;
static Atom x_clipboard, x_utf8, x_incr, x_property;

// NOTE: Xlib's default handler ends the process on any protocol error: a requestor that goes
// away in the middle of a transfer, or a request the server finds too long. An error fails
// that one request and nothing else here.
static int x11_error_ignored(Display*, XErrorEvent*) { return 0; }

static bool x11_open() {
    if (x_display) return true;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || strcmp(driver, "x11") != 0) return false;
    XSetErrorHandler(x11_error_ignored);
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

// Waits for the event until the deadline (SDL_GetTicks64 milliseconds); false when it did not
// come in time.
static bool x11_wait(int type, XEvent* out, u64 deadline) {
    X11Wanted wanted = {type};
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
static bool x11_take_property(TextBuffer* bytes, Atom* type, u64* count) {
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
        kept = textbuffer_append(bytes, (const char*)data, length);
    }
    if (data) XFree(data);
    *count = length;
    return kept;
}

static Str clipboard_get_through_x11(Window owner) {
    if (owner == None) return Str{0, nullptr};
    u64 deadline = SDL_GetTicks64() + PASTE_DEADLINE_MS;

    // Events left from an earlier paste must not pass for this one's.
    XEvent event;
    XSync(x_display, False);
    while (XCheckWindowEvent(x_display, x_window, PropertyChangeMask, &event)) {
    }
    XDeleteProperty(x_display, x_window, x_property);
    XConvertSelection(x_display, x_clipboard, x_utf8, x_property, x_window, CurrentTime);
    XFlush(x_display);
    if (!x11_wait(SelectionNotify, &event, deadline)) return Str{0, nullptr};
    if (event.xselection.property == None) return Str{0, nullptr};   // no text to give

    TextBuffer bytes = {};
    Atom type = None;
    u64 count = 0;
    bool ok = x11_take_property(&bytes, &type, &count);
    if (ok && type == x_incr) {
        // The sender puts one piece at a time; an empty piece ends the text. A notice whose
        // property is already gone (the INCR announcement's own) is passed over.
        XFlush(x_display);
        for (;;) {
            ok = x11_wait(PropertyNotify, &event, deadline) && x11_take_property(&bytes, &type, &count);
            if (!ok) break;
            XFlush(x_display);
            if (type != None && count == 0) break;
        }
    }
    // NOTE: a transfer that failed half-way gives no text rather than part of it.
    Str result = {0, nullptr};
    if (ok && bytes.length > 0) {
        // The text up to its first NUL, in the buffer's own block (NUL-terminated already).
        const void* nul = memchr(bytes.data, 0, bytes.length);
        u64 length = nul ? (u64)((const char*)nul - bytes.data) : bytes.length;
        bytes.data[length] = 0;
        if (length) result = Str{length, bytes.data};
    }
    if (!result.data) heap_free(bytes.data);
    return result;
}

//~ X11: our own copies
// NOTE: SDL writes a copy into one property with one request, and a text larger than the
// server takes in a request (16 MB on most) made the server refuse it, which ended the
// process. Our copies are served here instead, by a thread with a connection and window of its
// own: small texts in one property, large ones in pieces by the INCR protocol, as ICCCM has
// it. The thread answers requests whatever the window's thread is doing.

// The text offered, shared by the requests still being answered from it.
struct Offer {
    u64 references;
    u64 length;
    char* bytes;
};

// One INCR transfer under way: the requestor's property gets the next piece each time the
// requestor deletes the last one.
struct Transfer {
    Window requestor;
    Atom property;
    Atom type;
    Offer* offer;
    u64 sent;
    u64 last_step;   // SDL_GetTicks64 of the last piece, for giving up on a requestor
};

enum { TRANSFER_GIVE_UP_MS = 10000, TRANSFER_MOST = 16 };

static Display* serve_display;
static Window serve_window;
static Atom serve_targets, serve_text, serve_string, serve_plain;
static u64 serve_piece;   // bytes of one property: what one request can carry, at most 1 MiB
static int serve_wake[2] = {-1, -1};
static Thread* serve_thread;
static Transfer transfers[TRANSFER_MOST];   // the thread's alone

// Shared with the window's thread, under serve_lock.
static Lock* serve_lock;
static Event* serve_answered;
static Offer* offer_current;   // what we own the clipboard with; null when we do not
static Offer* offer_pending;   // a copy waiting for the thread to take the clipboard with it
static u64 copy_asked, copy_answered;
static bool copy_taken;

// Under serve_lock, or on the thread for a transfer's reference.
static void offer_release(Offer* offer) {
    if (!offer || --offer->references) return;
    heap_free(offer->bytes);
    heap_free(offer);
}

static void serve_notify(const XSelectionRequestEvent* request, Atom property) {
    XEvent reply = {};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request->requestor;
    reply.xselection.selection = request->selection;
    reply.xselection.target = request->target;
    reply.xselection.property = property;
    reply.xselection.time = request->time;
    XSendEvent(serve_display, request->requestor, False, NoEventMask, &reply);
}

// A refusal is a notification that names no property.
static void serve_refuse(const XSelectionRequestEvent* request) { serve_notify(request, None); }

static void serve_request(const XSelectionRequestEvent* request) {
    // NOTE: an obsolete requestor names no property; ICCCM has the target serve as one.
    Atom property = request->property != None ? request->property : request->target;
    lock_enter(serve_lock);
    Offer* offer = offer_current;
    if (offer) offer->references += 1;
    lock_leave(serve_lock);
    if (!offer || request->selection != x_clipboard || request->owner != serve_window) {
        serve_refuse(request);
    } else if (request->target == serve_targets) {
        Atom targets[] = {serve_targets, x_utf8, serve_plain, serve_text, serve_string};
        XChangeProperty(serve_display, request->requestor, property, XA_ATOM, 32, PropModeReplace,
                        (const unsigned char*)targets, (int)(sizeof(targets) / sizeof(targets[0])));
        serve_notify(request, property);
    } else if (request->target == x_utf8 || request->target == serve_plain || request->target == serve_text ||
               request->target == serve_string) {
        // STRING is Latin-1 by the rules; ASCII, which is all a calculator holds, is the same.
        Atom type = request->target == serve_string ? serve_string : x_utf8;
        if (offer->length <= serve_piece) {
            XChangeProperty(serve_display, request->requestor, property, type, 8, PropModeReplace,
                            (const unsigned char*)offer->bytes, (int)offer->length);
            serve_notify(request, property);
        } else {
            Transfer* slot = nullptr;
            for (Transfer& t : transfers) {
                if (!t.offer) {
                    slot = &t;
                    break;
                }
            }
            if (!slot) {
                serve_refuse(request);
            } else {
                // The requestor's property changes tell when it has taken each piece.
                XSelectInput(serve_display, request->requestor, PropertyChangeMask);
                long total = (long)(offer->length > 0x7FFFFFFF ? 0x7FFFFFFF : offer->length);
                XChangeProperty(serve_display, request->requestor, property, x_incr, 32, PropModeReplace,
                                (const unsigned char*)&total, 1);
                serve_notify(request, property);
                offer->references += 1;
                *slot = Transfer{request->requestor, property, type, offer, 0, SDL_GetTicks64()};
            }
        }
    } else {
        serve_refuse(request);
    }
    lock_enter(serve_lock);
    offer_release(offer);
    lock_leave(serve_lock);
}

static void transfer_end(Transfer* transfer) {
    lock_enter(serve_lock);
    offer_release(transfer->offer);
    lock_leave(serve_lock);
    // Other transfers may still go to the same requestor; its events are dropped when none do.
    Window requestor = transfer->requestor;
    *transfer = Transfer{};
    for (const Transfer& t : transfers) {
        if (t.offer && t.requestor == requestor) return;
    }
    XSelectInput(serve_display, requestor, NoEventMask);
}

// The requestor deleted the property: the next piece, or the empty one that ends the text.
static void transfer_step(const XPropertyEvent* change) {
    if (change->state != PropertyDelete) return;
    for (Transfer& t : transfers) {
        if (!t.offer || t.requestor != change->window || t.property != change->atom) continue;
        u64 rest = t.offer->length - t.sent;
        u64 piece = rest < serve_piece ? rest : serve_piece;
        XChangeProperty(serve_display, t.requestor, t.property, t.type, 8, PropModeReplace,
                        (const unsigned char*)t.offer->bytes + t.sent, (int)piece);
        t.last_step = SDL_GetTicks64();
        if (piece == 0) transfer_end(&t);
        else t.sent += piece;
        return;
    }
}

// Takes the clipboard with the copy waiting, and tells the window's thread how it went.
static void serve_take_pending() {
    lock_enter(serve_lock);
    Offer* offer = offer_pending;
    offer_pending = nullptr;
    u64 asked = copy_asked;
    lock_leave(serve_lock);
    if (!offer) return;
    XSetSelectionOwner(serve_display, x_clipboard, serve_window, CurrentTime);
    bool taken = XGetSelectionOwner(serve_display, x_clipboard) == serve_window;
    lock_enter(serve_lock);
    if (taken) {
        offer_release(offer_current);
        offer_current = offer;
    } else {
        offer_release(offer);
    }
    copy_answered = asked;
    copy_taken = taken;
    lock_leave(serve_lock);
    event_set(serve_answered);
}

static void serve_loop(void*) {
    for (;;) {
        while (XPending(serve_display)) {
            XEvent event;
            XNextEvent(serve_display, &event);
            if (event.type == SelectionRequest) {
                serve_request(&event.xselectionrequest);
            } else if (event.type == SelectionClear && event.xselectionclear.selection == x_clipboard) {
                // Another program has the clipboard now; transfers under way finish from
                // their own references.
                lock_enter(serve_lock);
                offer_release(offer_current);
                offer_current = nullptr;
                lock_leave(serve_lock);
            } else if (event.type == PropertyNotify) {
                transfer_step(&event.xproperty);
            }
        }
        u64 now = SDL_GetTicks64();
        int timeout = -1;
        for (Transfer& t : transfers) {
            if (!t.offer) continue;
            if (now - t.last_step >= TRANSFER_GIVE_UP_MS) {
                transfer_end(&t);
                continue;
            }
            int left = (int)(t.last_step + TRANSFER_GIVE_UP_MS - now);
            if (timeout < 0 || left < timeout) timeout = left;
        }
        XFlush(serve_display);
        struct pollfd waits[2] = {{ConnectionNumber(serve_display), POLLIN, 0}, {serve_wake[0], POLLIN, 0}};
        poll(waits, 2, timeout);
        if (waits[1].revents & POLLIN) {
            char scratch[64];
            while (read(serve_wake[0], scratch, sizeof(scratch)) > 0) {
            }
            serve_take_pending();
        }
    }
}

// The serving thread with its connection, made on the first copy. False when any part of it
// cannot be had.
static bool serve_start() {
    if (serve_thread) return true;
    if (!x11_open()) return false;
    if (!serve_lock) serve_lock = lock_create();
    if (!serve_answered) serve_answered = event_create();
    if (!serve_lock || !serve_answered) return false;
    if (serve_wake[0] < 0 && pipe2(serve_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        serve_wake[0] = serve_wake[1] = -1;
        return false;
    }
    // NOTE: opened here, not on the thread: Xlib is not made thread-safe (SDL opened its
    // connection first, and XInitThreads must come before any), so each connection is used
    // by one thread only, and the opening itself by the window's thread.
    if (!serve_display) {
        serve_display = XOpenDisplay(nullptr);
        if (!serve_display) return false;
        serve_window = XCreateSimpleWindow(serve_display, DefaultRootWindow(serve_display), 0, 0, 1, 1, 0, 0, 0);
        serve_targets = XInternAtom(serve_display, "TARGETS", False);
        serve_text = XInternAtom(serve_display, "TEXT", False);
        serve_string = XA_STRING;
        serve_plain = XInternAtom(serve_display, "text/plain;charset=utf-8", False);
        long most = XExtendedMaxRequestSize(serve_display);
        if (most <= 0) most = XMaxRequestSize(serve_display);
        u64 bytes = (u64)most * 4;
        serve_piece = bytes > (1u << 20) + 1024 ? (1u << 20) : bytes - 1024;
        XSync(serve_display, False);
    }
    serve_thread = thread_start(serve_loop, nullptr);
    return serve_thread != nullptr;
}

// A copy of our own offer, or nothing when we hold none.
static Str clipboard_get_own() {
    lock_enter(serve_lock);
    Str result = offer_current ? clipboard_copy_out(offer_current->bytes, offer_current->length) : Str{0, nullptr};
    lock_leave(serve_lock);
    return result;
}

// Hands the text to the serving thread and waits for it to take the clipboard.
static bool clipboard_set_through_x11(const char* bytes, u64 length) {
    Offer* offer = (Offer*)heap_alloc(sizeof(Offer));
    char* copy = (char*)heap_alloc(length + 1);
    if (!offer || !copy || !serve_start()) {
        heap_free(offer);
        heap_free(copy);
        return false;
    }
    if (length) memcpy(copy, bytes, length);
    copy[length] = 0;
    *offer = Offer{1, length, copy};
    lock_enter(serve_lock);
    offer_release(offer_pending);
    offer_pending = offer;
    u64 asked = ++copy_asked;
    lock_leave(serve_lock);
    char one = 1;
    ssize_t wrote = write(serve_wake[1], &one, 1);
    (void)wrote;   // a full pipe means a wake-up is on its way already
    u64 deadline = SDL_GetTicks64() + 2000;
    for (;;) {
        lock_enter(serve_lock);
        bool answered = copy_answered >= asked;
        bool taken = answered && copy_answered == asked && copy_taken;
        lock_leave(serve_lock);
        if (answered) return taken;
        u64 now = SDL_GetTicks64();
        if (now >= deadline) return false;
        event_wait(serve_answered, (s32)(deadline - now));
    }
}

//~ The calls

Str clipboard_get_text() {
    if (!clipboard_ready()) return Str{0, nullptr};
    if (x11_open()) {
        Window owner = XGetSelectionOwner(x_display, x_clipboard);
        if (serve_thread && owner == serve_window) return clipboard_get_own();
        return clipboard_get_through_x11(owner);
    }
    return clipboard_get_through_sdl();
}

bool clipboard_set_text(Str text) {
    if (!clipboard_ready()) return false;
    // What a reader sees ends at the first NUL, as on Windows.
    u64 length = 0;
    if (text.data) {
        const void* nul = memchr(text.data, 0, text.length);
        length = nul ? (u64)((const char*)nul - text.data) : text.length;
    }
    if (x11_open()) return clipboard_set_through_x11(text.data, length);
    char* copy = (char*)heap_alloc(length + 1);
    if (!copy) return false;
    if (length) memcpy(copy, text.data, length);
    copy[length] = 0;
    bool taken = SDL_SetClipboardText(copy) == 0;
    heap_free(copy);
    return taken;
}

// Every copy kept here is in use: the offer while we own the clipboard, and its references
// while transfers run; a paste's text belongs to its caller.
void clipboard_trim() {}
