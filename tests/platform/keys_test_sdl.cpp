// The SDL twin's key table against the virtual-key codes a Windows window receives for the
// same keys, and the WM_CHAR control characters it gets where SDL sends no text.
#include "platform/keys_sdl.h"

#include <SDL2/SDL_keyboard.h>
#include <gtest/gtest.h>

namespace {

TEST(KeysSdl, VirtualKeyCodes) {
    const struct {
        const char* what;
        s32 keycode, scancode;
        u16 modifiers;
        u16 want;
    } cases[] = {
        // The keys the editor and the app act on.
        {"Backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0, 0x08},
        {"Tab", SDLK_TAB, SDL_SCANCODE_TAB, 0, 0x09},
        {"Enter", SDLK_RETURN, SDL_SCANCODE_RETURN, 0, 0x0D},
        {"keypad Enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_NUM, 0x0D},
        {"left Shift", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, 0, 0x10},
        {"right Shift", SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, 0, 0x10},
        {"left Ctrl", SDLK_LCTRL, SDL_SCANCODE_LCTRL, 0, 0x11},
        {"right Ctrl", SDLK_RCTRL, SDL_SCANCODE_RCTRL, 0, 0x11},
        {"left Alt", SDLK_LALT, SDL_SCANCODE_LALT, 0, 0x12},
        {"right Alt", SDLK_RALT, SDL_SCANCODE_RALT, 0, 0x12},
        {"End", SDLK_END, SDL_SCANCODE_END, 0, 0x23},
        {"Home", SDLK_HOME, SDL_SCANCODE_HOME, 0, 0x24},
        {"Left", SDLK_LEFT, SDL_SCANCODE_LEFT, 0, 0x25},
        {"Up", SDLK_UP, SDL_SCANCODE_UP, 0, 0x26},
        {"Right", SDLK_RIGHT, SDL_SCANCODE_RIGHT, 0, 0x27},
        {"Down", SDLK_DOWN, SDL_SCANCODE_DOWN, 0, 0x28},
        {"Delete", SDLK_DELETE, SDL_SCANCODE_DELETE, 0, 0x2E},
        {"Insert", SDLK_INSERT, SDL_SCANCODE_INSERT, 0, 0x2D},
        {"a", SDLK_a, SDL_SCANCODE_A, 0, 'A'},
        {"c with Shift", SDLK_c, SDL_SCANCODE_C, KMOD_LSHIFT, 'C'},
        {"v", SDLK_v, SDL_SCANCODE_V, 0, 'V'},
        {"x", SDLK_x, SDL_SCANCODE_X, 0, 'X'},
        {"z", SDLK_z, SDL_SCANCODE_Z, 0, 'Z'},
        {"0", SDLK_0, SDL_SCANCODE_0, 0, '0'},
        {"9", SDLK_9, SDL_SCANCODE_9, 0, '9'},
        {"F1", SDLK_F1, SDL_SCANCODE_F1, 0, 0x70},
        {"F4", SDLK_F4, SDL_SCANCODE_F4, KMOD_LALT, 0x73},
        {"F12", SDLK_F12, SDL_SCANCODE_F12, 0, 0x7B},
        {"F13", SDLK_F13, SDL_SCANCODE_F13, 0, 0x7C},
        {"F24", SDLK_F24, SDL_SCANCODE_F24, 0, 0x87},
        {"Escape", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0, 0x1B},
        {"Space", SDLK_SPACE, SDL_SCANCODE_SPACE, 0, 0x20},
        // The OEM keys of a US layout; '+' is Shift with the '=' key (VK_OEM_PLUS).
        {"= and +", SDLK_EQUALS, SDL_SCANCODE_EQUALS, 0, 0xBB},
        {"- and _", SDLK_MINUS, SDL_SCANCODE_MINUS, 0, 0xBD},
        {"/", SDLK_SLASH, SDL_SCANCODE_SLASH, 0, 0xBF},
        {". ", SDLK_PERIOD, SDL_SCANCODE_PERIOD, 0, 0xBE},
        {";", SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, 0, 0xBA},
        {"'", SDLK_QUOTE, SDL_SCANCODE_APOSTROPHE, 0, 0xDE},
        {"[", SDLK_LEFTBRACKET, SDL_SCANCODE_LEFTBRACKET, 0, 0xDB},
        {"]", SDLK_RIGHTBRACKET, SDL_SCANCODE_RIGHTBRACKET, 0, 0xDD},
        {"`", SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE, 0, 0xC0},
        // A French layout: '=' on the US '/' key, ',' on the US 'm' key ...
        {"AZERTY =", SDLK_EQUALS, SDL_SCANCODE_SLASH, 0, 0xBB},
        // ... and keys whose characters are not ASCII are named by their place, as Windows
        // names them: a Cyrillic letter on the C key is still VK 'C' (Ctrl+C copies).
        {"Cyrillic on C", 0x0441, SDL_SCANCODE_C, 0, 'C'},
        {"e-acute on 2", 0xE9, SDL_SCANCODE_2, 0, '2'},
        {"section sign on grave", 0xA7, SDL_SCANCODE_GRAVE, 0, 0xC0},
        {"less-than on the ISO key", 0x3C, SDL_SCANCODE_NONUSBACKSLASH, 0, 0xE2},
        // The keypad follows Num Lock.
        {"keypad 1, Num Lock", SDLK_KP_1, SDL_SCANCODE_KP_1, KMOD_NUM, 0x61},
        {"keypad 1", SDLK_KP_1, SDL_SCANCODE_KP_1, 0, 0x23},
        {"keypad 5", SDLK_KP_5, SDL_SCANCODE_KP_5, 0, 0x0C},
        {"keypad 0, Num Lock", SDLK_KP_0, SDL_SCANCODE_KP_0, KMOD_NUM, 0x60},
        {"keypad 0", SDLK_KP_0, SDL_SCANCODE_KP_0, 0, 0x2D},
        {"keypad point, Num Lock", SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, KMOD_NUM, 0x6E},
        {"keypad point", SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, 0, 0x2E},
        {"keypad *", SDLK_KP_MULTIPLY, SDL_SCANCODE_KP_MULTIPLY, 0, 0x6A},
        {"keypad +", SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 0, 0x6B},
        {"keypad -", SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, 0, 0x6D},
        {"keypad /", SDLK_KP_DIVIDE, SDL_SCANCODE_KP_DIVIDE, 0, 0x6F},
        // Keys Windows has no code for make no key event.
        {"media key", SDLK_AUDIOPLAY, SDL_SCANCODE_AUDIOPLAY, 0, 0},
        {"unknown", SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(virtual_key_from_sdl(c.keycode, c.scancode, c.modifiers), c.want) << c.what;
    }
}

TEST(KeysSdl, ControlCharacters) {
    const struct {
        u16 virtual_key;
        bool ctrl, alt;
        u32 want;
    } cases[] = {
        {0x0D, false, false, 0x0D}, {0x0D, true, false, 0x0A},  // Enter, Ctrl+Enter
        {0x09, false, false, 0x09}, {0x09, true, false, 0},     // Tab, Ctrl+Tab
        {0x1B, false, false, 0x1B}, {0x1B, true, false, 0x1B},  // Escape
        {0x08, false, false, 0x08}, {0x08, true, false, 0x7F},  // Backspace, Ctrl+Backspace
        {'A', true, false, 1},      {'C', true, false, 3},      {'Z', true, false, 26},
        {'A', false, false, 0},     {'1', true, false, 0},      {0x25, true, false, 0},
        {0xDB, true, false, 0x1B},  {0xDC, true, false, 0x1C},  {0xDD, true, false, 0x1D},
        // Alt alone: WM_SYSCHAR, which is not typed; AltGr (Ctrl+Alt) sends text instead.
        {'A', true, true, 0},       {0x0D, false, true, 0},     {0x1B, false, true, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(control_character_from_key(c.virtual_key, c.ctrl, c.alt), c.want)
            << c.virtual_key << " ctrl " << c.ctrl << " alt " << c.alt;
    }
}

}  // namespace
