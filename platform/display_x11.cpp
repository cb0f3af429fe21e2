// The desktop's scale as X11 programs follow it (the Xft.dpi resource of the display), the
// display connection's descriptor and root properties that other desktop services use, the
// server's keys as toolkits hand them on, pixels put straight into a window too large for
// SDL's surface, and the X error handler.
#include "platform/display_x11.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <string.h>

// NOTE: not the display's physical DPI, which SDL reports from the monitor's size in mm: a
// desktop left at 100 % would then draw larger on every monitor that is not exactly 96 DPI.
s32 display_dpi_of_sdl_window(void* sdl_window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo((SDL_Window*)sdl_window, &info) || info.subsystem != SDL_SYSWM_X11) return 96;
    const char* resources = XResourceManagerString(info.info.x11.display);
    const char* at = resources;
    while (at && (at = strstr(at, "Xft.dpi:")) && at != resources && at[-1] != '\n') at += 8;
    if (!at) return 96;
    at += 8;
    while (*at == ' ' || *at == '\t') at++;
    s64 value = 0;
    while (*at >= '0' && *at <= '9' && value < 100000) value = value * 10 + (*at++ - '0');
    if (*at == '.' && at[1] >= '5' && at[1] <= '9') value += 1;   // 143.9 is 144
    return value >= 24 && value <= 9600 ? (s32)value : 96;
}

int display_fd_of_sdl_window(void* sdl_window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo((SDL_Window*)sdl_window, &info) || info.subsystem != SDL_SYSWM_X11) return -1;
    return ConnectionNumber(info.info.x11.display);
}

char* display_root_text_of_sdl_window(void* sdl_window, const char* name) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo((SDL_Window*)sdl_window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    Display* display = info.info.x11.display;
    Atom property = XInternAtom(display, name, True);
    if (property == None) return nullptr;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    int status = XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 4096, False, XA_STRING,
                                    &type, &format, &count, &left, &data);
    char* copy = nullptr;
    if (status == Success && data && type == XA_STRING && format == 8) {
        copy = (char*)heap_alloc(count + 1);
        if (copy) {
            memcpy(copy, data, count);
            copy[count] = 0;
        }
    }
    if (data) XFree(data);
    return copy;
}

// The UTF-8 of code point c (below 0x110000) into out; its length.
static u32 utf8_of(u32 c, char* out) {
    if (c < 0x80) return out[0] = (char)c, 1;
    if (c < 0x800) return out[0] = (char)(0xC0 | c >> 6), out[1] = (char)(0x80 | (c & 0x3F)), 2;
    if (c < 0x10000) {
        out[0] = (char)(0xE0 | c >> 12), out[1] = (char)(0x80 | ((c >> 6) & 0x3F)), out[2] = (char)(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = (char)(0xF0 | c >> 18), out[1] = (char)(0x80 | ((c >> 12) & 0x3F));
    out[2] = (char)(0x80 | ((c >> 6) & 0x3F)), out[3] = (char)(0x80 | (c & 0x3F));
    return 4;
}

// The visible character a key symbol stands for: Latin-1's graphic ones and the symbols that
// name a Unicode character; 0 for the rest (the space, controls, function and modifier keys).
static u32 character_of_keysym(KeySym keysym) {
    if ((keysym > 0x20 && keysym < 0x7F) || (keysym > 0xA0 && keysym <= 0xFF)) return (u32)keysym;
    if ((keysym & 0xFF000000) == 0x01000000) {
        u32 c = (u32)(keysym & 0xFFFFFF);
        bool visible = c > 0xA0 && c < 0x110000 && !(c >= 0xD800 && c <= 0xDFFF);
        return visible ? c : 0;
    }
    return 0;
}

bool display_key_of_sdl_event(const void* sdl_event, DisplayKey* key) {
    const SDL_Event* event = (const SDL_Event*)sdl_event;
    if (event->type != SDL_SYSWMEVENT || !event->syswm.msg || event->syswm.msg->subsystem != SDL_SYSWM_X11) {
        return false;
    }
    XEvent x = event->syswm.msg->msg.x11.event;
    if (x.type != KeyPress && x.type != KeyRelease) return false;
    // The symbol with Shift, Lock and the group applied, and the bytes the key types (Latin-1).
    char typed[16];
    KeySym keysym = NoSymbol;
    int typed_length = XLookupString(&x.xkey, typed, sizeof typed - 1, &keysym, nullptr);
    if (typed_length < 0) typed_length = 0;
    *key = DisplayKey{};
    key->pressed = x.type == KeyPress;
    key->keysym = (u32)keysym;
    key->keycode = x.xkey.keycode;
    key->state = x.xkey.state;
    key->time = (u32)x.xkey.time;
    u32 c = character_of_keysym(keysym);
    if (c) {
        key->length = utf8_of(c, key->text);
    } else if ((x.xkey.state & ControlMask) && typed_length == 1) {
        key->length = 1;
        key->text[0] = typed[0];
    } else {
        const char* name = keysym != NoSymbol ? XKeysymToString(keysym) : nullptr;
        u64 size = name ? strlen(name) : 0;
        if (size >= sizeof key->text) size = sizeof key->text - 1;
        if (name) memcpy(key->text, name, size);
        // Space, Return, Tab and BackSpace type a character without being visible ones.
        key->length = typed_length == 1 ? 1 : 0;
    }
    return true;
}

bool display_present_part_of_sdl_window(void* sdl_window, const u32* pixels, s32 width, s32 height) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo((SDL_Window*)sdl_window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* display = info.info.x11.display;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, info.info.x11.window, &attributes)) return false;
    Visual* visual = attributes.visual;
    if (attributes.depth != 24 || visual->red_mask != 0xFF0000 || visual->green_mask != 0xFF00 ||
        visual->blue_mask != 0xFF) {
        return false;
    }
    // The image only describes our pixels; Xlib sends them in as many requests as they need.
    XImage* image = XCreateImage(display, visual, 24, ZPixmap, 0, (char*)pixels, (unsigned)width, (unsigned)height,
                                 32, width * 4);
    if (!image) return false;
    GC gc = XCreateGC(display, info.info.x11.window, 0, nullptr);
    XPutImage(display, info.info.x11.window, gc, image, 0, 0, 0, 0, (unsigned)width, (unsigned)height);
    XFreeGC(display, gc);
    image->data = nullptr;   // ours, not Xlib's to free
    XDestroyImage(image);
    XFlush(display);
    return true;
}

static int error_ignored(Display*, XErrorEvent*) { return 0; }

// NOTE: SDL's own handler restores the display mode and then calls Xlib's, which exits: a
// request the server refuses (one too long for it, say) would end the calculator with all
// its text.
void display_errors_survive() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && strcmp(driver, "x11") == 0) XSetErrorHandler(error_ignored);
}
