// Win32 clipboard text: read as CF_UNICODETEXT converted to UTF-8 (CF_TEXT, unconverted, when
// there is no Unicode text), written as both formats. The clipboard is opened with no owner
// window and closed again within each call; a paste waits for its text one second at most.
#include "edit/clipboard.h"

#include "base/base.h"

#include <windows.h>

#include <string.h>
#include <wchar.h>

// UTF-8 of the Unicode text in handle, or {0, null}.
static Str clipboard_read_unicode(HANDLE handle) {
    Str result = {0, nullptr};
    const wchar_t* units = (const wchar_t*)GlobalLock(handle);
    if (!units) return result;
    SIZE_T size = GlobalSize(handle);
    if (size != 0) {
        // NOTE: the text ends at its first NUL, but a block another program wrote without one
        // must not be read past its end.
        size_t count = wcsnlen(units, size / sizeof(wchar_t));
        int length = 0;
        if (count > 0 && count <= 0x7FFFFFFF) {
            length = WideCharToMultiByte(CP_UTF8, 0, units, (int)count, nullptr, 0, nullptr, nullptr);
        }
        if (length > 0) {
            char* block = (char*)heap_alloc((u64)length + 1);
            if (block) {
                int written = WideCharToMultiByte(CP_UTF8, 0, units, (int)count, block, length, nullptr, nullptr);
                if (written > 0) {
                    block[written] = 0;
                    result = Str{(u64)written, block};
                } else {
                    heap_free(block);
                }
            }
        }
    }
    GlobalUnlock(handle);
    return result;
}

// The ANSI text in handle, copied byte for byte, or {0, null}.
static Str clipboard_read_ansi(HANDLE handle) {
    Str result = {0, nullptr};
    const char* bytes = (const char*)GlobalLock(handle);
    if (!bytes) return result;
    SIZE_T size = GlobalSize(handle);
    if (size != 0) {
        size_t length = strnlen(bytes, size);
        if (length > 0) {
            char* block = (char*)heap_alloc((u64)length + 1);
            if (block) {
                memcpy(block, bytes, length);
                block[length] = 0;
                result = Str{(u64)length, block};
            }
        }
    }
    GlobalUnlock(handle);
    return result;
}

// The clipboard's text, read now on the calling thread.
static Str clipboard_read_now() {
    Str result = {0, nullptr};
    if (!OpenClipboard(nullptr)) return result;
    HANDLE unicode = GetClipboardData(CF_UNICODETEXT);
    if (unicode) result = clipboard_read_unicode(unicode);
    if (!result.data) {
        HANDLE ansi = GetClipboardData(CF_TEXT);
        if (ansi) result = clipboard_read_ansi(ansi);
    }
    CloseClipboard();
    return result;
}

//~ Paste within a deadline
// NOTE: GetClipboardData waits as long as the owner takes to render its text (a program that
// renders on request, or Wine's bridge to an X client that sends slowly), and an owner that
// never answers would freeze the window. The read runs on a thread of its own; the window's
// thread waits for it at most PASTE_DEADLINE_MS, answering messages sent to it meanwhile, and
// then leaves it: nothing is pasted, and until that read ends the clipboard counts as busy
// (pastes give nothing, copies are refused, as when another program holds it open). What a
// read left behind brings is kept for the next paste while the clipboard has not changed
// since, so pasting again gets it at once.

enum { PASTE_DEADLINE_MS = 1000 };

static SRWLOCK paste_lock = SRWLOCK_INIT;
static HANDLE paste_done;      // auto-reset: raised when a read ends
static bool paste_busy;        // a read is running (perhaps left)
static bool paste_left;        // the window's thread stopped waiting for it
static Str paste_result;
static DWORD paste_sequence;   // GetClipboardSequenceNumber when the running read began
static Str paste_late;         // the text of a read left behind, once it has ended
static DWORD paste_late_sequence;

static DWORD WINAPI paste_read(void*) {
    Str text = clipboard_read_now();
    AcquireSRWLockExclusive(&paste_lock);
    if (paste_left) {
        paste_late = text;
        paste_late_sequence = paste_sequence;
        text = Str{0, nullptr};
    }
    paste_result = text;
    paste_busy = false;
    ReleaseSRWLockExclusive(&paste_lock);
    SetEvent(paste_done);
    return 0;
}

Str clipboard_get_text() {
    if (!paste_done) paste_done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    DWORD sequence = GetClipboardSequenceNumber();
    AcquireSRWLockExclusive(&paste_lock);
    bool busy = paste_busy;
    Str late = paste_late;
    bool late_current = late.data && paste_late_sequence == sequence;
    paste_late = Str{0, nullptr};
    if (!busy && !late_current) {
        paste_busy = true;
        paste_left = false;
        paste_result = Str{0, nullptr};
        paste_sequence = sequence;
    }
    ReleaseSRWLockExclusive(&paste_lock);
    if (late_current) return late;
    if (late.data) heap_free((void*)late.data);
    if (busy) return Str{0, nullptr};
    // A read left earlier raised the event when it ended; this one's must not pass for it.
    if (paste_done) ResetEvent(paste_done);
    HANDLE thread = paste_done ? CreateThread(nullptr, 0, paste_read, nullptr, 0, nullptr) : nullptr;
    if (!thread) {
        // No thread to spare: read here, without the deadline.
        Str text = clipboard_read_now();
        AcquireSRWLockExclusive(&paste_lock);
        paste_busy = false;
        ReleaseSRWLockExclusive(&paste_lock);
        return text;
    }
    CloseHandle(thread);
    DWORD start = GetTickCount();
    for (;;) {
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= PASTE_DEADLINE_MS) break;
        DWORD woke = MsgWaitForMultipleObjects(1, &paste_done, FALSE, PASTE_DEADLINE_MS - elapsed, QS_SENDMESSAGE);
        if (woke == WAIT_OBJECT_0) break;
        if (woke == WAIT_OBJECT_0 + 1) {
            // Messages sent to this thread (a render request to one of our own windows, say)
            // are answered here; posted ones wait for the main loop.
            MSG message;
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            continue;
        }
        break;   // the wait failed: the deadline rules
    }
    AcquireSRWLockExclusive(&paste_lock);
    Str result = {0, nullptr};
    if (!paste_busy) {
        result = paste_result;
        paste_result = Str{0, nullptr};
    } else {
        paste_left = true;
    }
    ReleaseSRWLockExclusive(&paste_lock);
    return result;
}

void clipboard_trim() {
    DWORD sequence = GetClipboardSequenceNumber();
    AcquireSRWLockExclusive(&paste_lock);
    Str late = paste_late;
    bool stale = late.data && paste_late_sequence != sequence;
    if (stale) paste_late = Str{0, nullptr};
    ReleaseSRWLockExclusive(&paste_lock);
    if (stale) heap_free((void*)late.data);
}

// Hands a filled, unlocked block to the clipboard; a block it refuses stays ours and is freed.
static bool clipboard_offer(UINT format, HGLOBAL block) {
    if (SetClipboardData(format, block)) return true;
    GlobalFree(block);
    return false;
}

bool clipboard_set_text(Str text) {
    if (!OpenClipboard(nullptr)) return false;
    EmptyClipboard();
    bool taken = false;

    u64 length = text.data ? text.length : 0;
    int source_length = length > 0x7FFFFFFF ? 0x7FFFFFFF : (int)length;
    int units = 0;
    if (source_length > 0) {
        units = MultiByteToWideChar(CP_UTF8, 0, text.data, source_length, nullptr, 0);
        if (units < 0) units = 0;
    }
    HGLOBAL wide = GlobalAlloc(GMEM_MOVEABLE, ((SIZE_T)units + 1) * sizeof(wchar_t));
    if (wide) {
        wchar_t* target = (wchar_t*)GlobalLock(wide);
        if (target) {
            int written = units ? MultiByteToWideChar(CP_UTF8, 0, text.data, source_length, target, units) : 0;
            target[written > 0 ? written : 0] = 0;
            // NOTE: unlocked before the hand-over: once SetClipboardData accepts the block it
            // belongs to the system.
            GlobalUnlock(wide);
            taken |= clipboard_offer(CF_UNICODETEXT, wide);
        } else {
            GlobalFree(wide);
        }
    }

    // The CF_TEXT copy carries the UTF-8 bytes unchanged; for ASCII that is the ANSI form too.
    HGLOBAL narrow = GlobalAlloc(GMEM_MOVEABLE, length + 1);
    if (narrow) {
        char* target = (char*)GlobalLock(narrow);
        if (target) {
            if (length) memcpy(target, text.data, length);
            target[length] = 0;
            GlobalUnlock(narrow);
            taken |= clipboard_offer(CF_TEXT, narrow);
        } else {
            GlobalFree(narrow);
        }
    }
    CloseClipboard();
    return taken;
}
