// The Win32 clipboard text in process: both formats written, Unicode read first and converted
// to UTF-8, text cut at its first NUL, nothing from empty, image-only or busy clipboards, and
// copy and paste through the editor. Needs a Wine (or Windows) session with a clipboard.
#include "edit/clipboard.h"
#include "edit/edit.h"
#include "tests/support/events.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <string.h>

#include <string>

namespace {

// What clipboard_get_text returned, as "<none>" for {0, null}; checks the NUL and frees.
std::string get_text() {
    Str text = clipboard_get_text();
    if (!text.data) {
        EXPECT_EQ(text.length, 0u);
        return "<none>";
    }
    EXPECT_GT(text.length, 0u);
    EXPECT_EQ(text.data[text.length], 0);
    std::string out(text.data, text.length);
    heap_free((void*)text.data);
    return out;
}

// The raw bytes of one format as it stands on the clipboard, or "<absent>".
std::string raw_format(UINT format) {
    std::string out = "<absent>";
    if (!OpenClipboard(nullptr)) return "<not opened>";
    HANDLE handle = GetClipboardData(format);
    if (handle) {
        const char* bytes = (const char*)GlobalLock(handle);
        if (bytes) {
            out.assign(bytes, GlobalSize(handle));
            GlobalUnlock(handle);
        }
    }
    CloseClipboard();
    return out;
}

// Puts exactly these formats on the clipboard (each a block of the given bytes).
void put_formats(std::initializer_list<std::pair<UINT, std::string>> formats) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    for (const auto& f : formats) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, f.second.size());
        ASSERT_NE(block, nullptr);
        memcpy(GlobalLock(block), f.second.data(), f.second.size());
        GlobalUnlock(block);
        EXPECT_NE(SetClipboardData(f.first, block), nullptr);
    }
    CloseClipboard();
}

std::string wide_bytes(const wchar_t* units, size_t count) {
    return std::string((const char*)units, count * sizeof(wchar_t));
}

TEST(ClipboardWin32, CopyOffersBothFormats) {
    EXPECT_TRUE(clipboard_set_text(STR("3.14")));
    EXPECT_EQ(raw_format(CF_UNICODETEXT).substr(0, 10), wide_bytes(L"3.14", 5));
    EXPECT_EQ(raw_format(CF_TEXT).substr(0, 5), std::string("3.14", 5));
    EXPECT_EQ(get_text(), "3.14");

    // Non-ASCII text: UTF-16 in the Unicode format, the UTF-8 bytes unchanged in CF_TEXT.
    clipboard_set_text(STR("caf\xC3\xA9"));
    EXPECT_EQ(raw_format(CF_UNICODETEXT).substr(0, 10), wide_bytes(L"caf\u00E9", 5));
    EXPECT_EQ(raw_format(CF_TEXT).substr(0, 6), std::string("caf\xC3\xA9", 6));
    EXPECT_EQ(get_text(), "caf\xC3\xA9");
}

TEST(ClipboardWin32, ReadsTextOthersPut) {
    const struct {
        const char* name;
        std::initializer_list<std::pair<UINT, std::string>> formats;
        std::string want;
    } cases[] = {
        // Unicode text comes back as UTF-8, whatever the CF_TEXT beside it says.
        {"unicode e-acute", {{CF_UNICODETEXT, wide_bytes(L"caf\u00E9", 5)}, {CF_TEXT, "caf\xE9"}}, "caf\xC3\xA9"},
        {"euro and U+1F600", {{CF_UNICODETEXT, wide_bytes(L"\u20AC\U0001F600", 4)}}, "\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"embedded NUL", {{CF_UNICODETEXT, wide_bytes(L"ab\0cd", 6)}}, "ab"},
        {"plain text only", {{CF_TEXT, std::string("1+2\0", 4)}}, "1+2"},
        {"empty unicode string", {{CF_UNICODETEXT, wide_bytes(L"", 1)}}, "<none>"},
        {"image only", {{CF_DIB, std::string(sizeof(BITMAPINFOHEADER) + 4, '\0')}}, "<none>"},
        {"nothing", {}, "<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put_formats(c.formats);
        EXPECT_EQ(get_text(), c.want);
    }
}

// Holds the clipboard open for a window of its own, as another program would, until told.
DWORD WINAPI hold_clipboard(void* events) {
    HANDLE* pair = (HANDLE*)events;
    HWND window = CreateWindowExW(0, L"STATIC", L"holder", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  nullptr, nullptr);
    BOOL opened = window && OpenClipboard(window);
    SetEvent(pair[0]);
    WaitForSingleObject(pair[1], 10000);
    if (opened) CloseClipboard();
    if (window) DestroyWindow(window);
    return opened ? 0 : 1;
}

TEST(ClipboardWin32, ABusyClipboardGivesNothingAndKeepsItsText) {
    EXPECT_TRUE(clipboard_set_text(STR("kept")));
    HANDLE events[2] = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    HANDLE holder = CreateThread(nullptr, 0, hold_clipboard, events, 0, nullptr);
    ASSERT_NE(holder, nullptr);
    WaitForSingleObject(events[0], 10000);
    EXPECT_EQ(get_text(), "<none>");
    EXPECT_FALSE(clipboard_set_text(STR("lost")));
    SetEvent(events[1]);
    WaitForSingleObject(holder, 10000);
    DWORD code = 1;
    GetExitCodeThread(holder, &code);
    EXPECT_EQ(code, 0u) << "the holder thread could not open the clipboard";
    CloseHandle(holder);
    CloseHandle(events[0]);
    CloseHandle(events[1]);
    EXPECT_EQ(get_text(), "kept");
}

// An owner that renders its text only when asked (delayed rendering), after delay_ms: a
// window of its own on a thread of its own, which stays until told to go.
struct SlowOwner {
    DWORD delay_ms;
    HANDLE ready, go;
    LONG renders;
};

LRESULT CALLBACK slow_owner_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_RENDERFORMAT && wparam == CF_UNICODETEXT) {
        SlowOwner* owner = (SlowOwner*)GetWindowLongPtrW(hwnd, GWLP_USERDATA);
        InterlockedIncrement(&owner->renders);
        Sleep(owner->delay_ms);
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4 * sizeof(wchar_t));
        memcpy(GlobalLock(block), L"1+2", 4 * sizeof(wchar_t));
        GlobalUnlock(block);
        SetClipboardData(CF_UNICODETEXT, block);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

DWORD WINAPI slow_owner_thread(void* argument) {
    SlowOwner* owner = (SlowOwner*)argument;
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = slow_owner_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"slow_owner";
    RegisterClassW(&window_class);
    HWND hwnd = CreateWindowExW(0, L"slow_owner", L"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, window_class.hInstance, nullptr);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, (LONG_PTR)owner);
    bool owned = OpenClipboard(hwnd) && EmptyClipboard() && (SetClipboardData(CF_UNICODETEXT, nullptr), CloseClipboard());
    SetEvent(owner->ready);
    while (owned && MsgWaitForMultipleObjects(1, &owner->go, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    DestroyWindow(hwnd);
    return owned ? 0 : 1;
}

// A paste gives up on an owner slower than a second (nothing pasted, the window's thread free
// again); the clipboard is busy until that owner has answered, and then reads as usual.
TEST(ClipboardWin32, APasteWaitsForASlowOwnerOneSecondAtMost) {
    SlowOwner owner = {2500, CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr), 0};
    HANDLE thread = CreateThread(nullptr, 0, slow_owner_thread, &owner, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(owner.ready, 10000);
    DWORD started = GetTickCount();
    EXPECT_EQ(get_text(), "<none>");
    DWORD took = GetTickCount() - started;
    EXPECT_GE(took, 900u);
    EXPECT_LT(took, 2400u);   // the owner was still rendering
    EXPECT_EQ(owner.renders, 1);
    EXPECT_EQ(get_text(), "<none>");   // the first read still holds the clipboard
    std::string later = "<none>";
    for (int i = 0; i < 100 && later == "<none>"; i++) {
        Sleep(100);
        later = get_text();
    }
    EXPECT_EQ(later, "1+2");
    SetEvent(owner.go);
    WaitForSingleObject(thread, 10000);
    DWORD code = 1;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 0u) << "the owner could not take the clipboard";
    CloseHandle(thread);
    CloseHandle(owner.ready);
    CloseHandle(owner.go);
}

// The ranges of whichever field a case edits.
EditState edit_state;

void key(TextBuffer* field, u16 code, u8 state) {
    InputEvent event = key_event(code, state);
    input_record_event(&event);
    bool changed = false;
    edit_handle_event(field, &edit_state, nullptr, &event, &changed);
}

void select_range(s32 anchor, s32 head) {
    if (!edit_state.items) edit_state = dynarray_make(sizeof(CursorRange), 16);
    edit_state.count = 0;
    CursorRange range = {anchor, head};
    dynarray_push(&edit_state, sizeof(CursorRange), &range);
}

TEST(ClipboardWin32, CopyFromOneFieldPastesIntoAnother) {
    TextBuffer result = textbuffer_init(1024);
    TextBuffer expression = textbuffer_init(1024);
    textbuffer_set(&result, "3.14", 4);
    textbuffer_set(&expression, "2*", 2);

    select_range(0, 4);
    key(&result, 17, KEY_PRESSED);
    key(&result, 'C', KEY_PRESSED);
    key(&result, 'C', KEY_RELEASED);
    EXPECT_EQ(raw_format(CF_TEXT).substr(0, 5), std::string("3.14", 5));

    select_range(2, 2);
    key(&expression, 'V', KEY_PRESSED);
    key(&expression, 'V', KEY_RELEASED);
    key(&expression, 17, KEY_RELEASED);
    EXPECT_EQ(std::string(expression.data, expression.length), "2*3.14");
    EXPECT_EQ(DYNARRAY_AT(edit_state, CursorRange, 0).head, 6);
    heap_free(result.data);
    heap_free(expression.data);
}

}  // namespace
