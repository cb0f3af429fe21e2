// The SDL twin's key table, callable without SDL's headers (its arguments are SDL's values).
#pragma once

#include "base/base.h"

// The Windows virtual-key code for an SDL key: keycode (SDL_Keycode), scancode (SDL_Scancode)
// and the modifier state (SDL_Keymod; only Num Lock matters). 0 for a key Windows has no code
// for.
u16 virtual_key_from_sdl(s32 keycode, s32 scancode, u16 modifiers);

// The character a Windows window gets as WM_CHAR for a key that SDL sends no text for (Enter,
// Tab, Escape, Backspace and the Ctrl letters), 0 when it gets none.
u32 control_character_from_key(u16 virtual_key, bool ctrl, bool alt);
