// Clipboard text for cut, copy and paste. UTF-8 inside the program; on Windows the clipboard
// is read as CF_UNICODETEXT (CF_TEXT as the fallback) and written in both formats.
#pragma once

#include "base/base.h"

// The clipboard's text up to its first NUL, in a heap block owned by the caller (release it
// with heap_free) that holds the bytes and one NUL after them. {0, null} when the clipboard
// holds no text, only an empty string, or cannot be opened.
Str clipboard_get_text();

// Replaces the clipboard's contents by the text; the caller keeps its bytes. Returns false when
// the clipboard could not be opened (it is then left unchanged) or took the text in neither
// format; a cut deletes its selection only after a copy that succeeded.
bool clipboard_set_text(Str text);

// Frees what the clipboard keeps for a later paste once no paste can use it: on Windows the
// text of a read left behind after the clipboard has changed since (while it has not, the next
// paste gets that text at once). What the program offers other programs stays, as does a copy
// still being handed to one (X11's INCR transfers end by themselves).
void clipboard_trim();
