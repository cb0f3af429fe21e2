// The SDL twin's key table: SDL key codes (and, where the layout gives no ASCII key, scan
// codes) to the Windows virtual-key codes that the input table, the editor and the app use,
// and the control characters a Windows window receives as WM_CHAR for some keys.
#include "platform/keys_sdl.h"

#include <SDL2/SDL_keyboard.h>

u16 virtual_key_from_sdl(s32 keycode, s32 scancode, u16 modifiers) {
    // Letters and digits are their upper-case ASCII codes, as on Windows.
    if (keycode >= 'a' && keycode <= 'z') return (u16)(keycode - 'a' + 'A');
    if (keycode >= '0' && keycode <= '9') return (u16)keycode;

    bool num_lock = (modifiers & KMOD_NUM) != 0;
    switch (keycode) {
    case SDLK_BACKSPACE: return 0x08;
    case SDLK_TAB: return 0x09;
    case SDLK_RETURN: return 0x0D;
    case SDLK_KP_ENTER: return 0x0D;
    case SDLK_ESCAPE: return 0x1B;
    case SDLK_SPACE: return 0x20;
    // Windows reports the modifiers without their side in WM_KEYDOWN.
    case SDLK_LSHIFT: case SDLK_RSHIFT: return 0x10;
    case SDLK_LCTRL: case SDLK_RCTRL: return 0x11;
    case SDLK_LALT: case SDLK_RALT: return 0x12;
    case SDLK_PAUSE: return 0x13;
    case SDLK_CAPSLOCK: return 0x14;
    case SDLK_PAGEUP: return 0x21;
    case SDLK_PAGEDOWN: return 0x22;
    case SDLK_END: return 0x23;
    case SDLK_HOME: return 0x24;
    case SDLK_LEFT: return 0x25;
    case SDLK_UP: return 0x26;
    case SDLK_RIGHT: return 0x27;
    case SDLK_DOWN: return 0x28;
    case SDLK_PRINTSCREEN: return 0x2C;
    case SDLK_INSERT: return 0x2D;
    case SDLK_DELETE: return 0x2E;
    case SDLK_LGUI: return 0x5B;
    case SDLK_RGUI: return 0x5C;
    case SDLK_APPLICATION: return 0x5D;
    // The keypad: digits with Num Lock on, else the navigation keys printed on them.
    case SDLK_KP_0: return num_lock ? 0x60 : 0x2D;
    case SDLK_KP_1: return num_lock ? 0x61 : 0x23;
    case SDLK_KP_2: return num_lock ? 0x62 : 0x28;
    case SDLK_KP_3: return num_lock ? 0x63 : 0x22;
    case SDLK_KP_4: return num_lock ? 0x64 : 0x25;
    case SDLK_KP_5: return num_lock ? 0x65 : 0x0C;   // VK_CLEAR
    case SDLK_KP_6: return num_lock ? 0x66 : 0x27;
    case SDLK_KP_7: return num_lock ? 0x67 : 0x24;
    case SDLK_KP_8: return num_lock ? 0x68 : 0x26;
    case SDLK_KP_9: return num_lock ? 0x69 : 0x21;
    case SDLK_KP_PERIOD: return num_lock ? 0x6E : 0x2E;
    case SDLK_KP_MULTIPLY: return 0x6A;
    case SDLK_KP_PLUS: return 0x6B;
    case SDLK_KP_MINUS: return 0x6D;
    case SDLK_KP_DIVIDE: return 0x6F;
    case SDLK_NUMLOCKCLEAR: return 0x90;
    case SDLK_SCROLLLOCK: return 0x91;
    // The OEM keys by the character they carry on a US layout.
    case ';': return 0xBA;
    case '=': return 0xBB;   // VK_OEM_PLUS
    case ',': return 0xBC;
    case '-': return 0xBD;
    case '.': return 0xBE;
    case '/': return 0xBF;
    case '`': return 0xC0;
    case '[': return 0xDB;
    case '\\': return 0xDC;
    case ']': return 0xDD;
    case '\'': return 0xDE;
    default: break;
    }
    if (keycode >= SDLK_F1 && keycode <= SDLK_F12) return (u16)(0x70 + keycode - SDLK_F1);
    if (keycode >= SDLK_F13 && keycode <= SDLK_F24) return (u16)(0x7C + keycode - SDLK_F13);

    // NOTE: a key whose layout gives no ASCII code (a Cyrillic letter, a French 'é') is named
    // by its place on the keyboard, as Windows does: Ctrl+C stays Ctrl+C on every layout.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return (u16)('A' + scancode - SDL_SCANCODE_A);
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return (u16)('1' + scancode - SDL_SCANCODE_1);
    switch (scancode) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_SEMICOLON: return 0xBA;
    case SDL_SCANCODE_EQUALS: return 0xBB;
    case SDL_SCANCODE_COMMA: return 0xBC;
    case SDL_SCANCODE_MINUS: return 0xBD;
    case SDL_SCANCODE_PERIOD: return 0xBE;
    case SDL_SCANCODE_SLASH: return 0xBF;
    case SDL_SCANCODE_GRAVE: return 0xC0;
    case SDL_SCANCODE_LEFTBRACKET: return 0xDB;
    case SDL_SCANCODE_BACKSLASH: return 0xDC;
    case SDL_SCANCODE_RIGHTBRACKET: return 0xDD;
    case SDL_SCANCODE_APOSTROPHE: return 0xDE;
    case SDL_SCANCODE_NONUSBACKSLASH: return 0xE2;   // VK_OEM_102
    default: return 0;
    }
}

u32 control_character_from_key(u16 virtual_key, bool ctrl, bool alt) {
    // Alt alone makes WM_SYSCHAR, which a window does not type; AltGr (Ctrl+Alt) types its
    // characters, and those come as text.
    if (alt) return 0;
    switch (virtual_key) {
    case 0x08: return ctrl ? 0x7F : 0x08;
    case 0x09: return ctrl ? 0 : 0x09;
    case 0x0D: return ctrl ? 0x0A : 0x0D;
    case 0x1B: return 0x1B;
    default: break;
    }
    if (!ctrl) return 0;
    if (virtual_key >= 'A' && virtual_key <= 'Z') return virtual_key - 'A' + 1;
    if (virtual_key == 0xDB) return 0x1B;   // Ctrl+[
    if (virtual_key == 0xDC) return 0x1C;   // Ctrl+backslash
    if (virtual_key == 0xDD) return 0x1D;   // Ctrl+]
    return 0;
}
