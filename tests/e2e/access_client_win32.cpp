// access_client: an assistive-technology client for the end-to-end checks. From its own
// process it attaches to the running Tallywick window through Microsoft Active
// Accessibility, runs the commands given on its command line in order, and prints one JSON
// line per command (UTF-8, flushed at once) for the driving script to read.
//
//   tree                   the client object and its children: names, roles, states,
//                          values, locations, the focus, the window found from the object
//   set CHILD TEXT         put_accValue
//   select CHILD           accSelect(SELFLAG_TAKEFOCUS)
//   action CHILD           accDefaultAction and accDoDefaultAction
//   navigate CHILD DIR     accNavigate (DIR: next, previous, up, down, first, last)
//   hittest X Y            accHitTest at client pixel (X, Y)
//   blur                   takes the keyboard focus to a window of its own, then gives it
//                          back to Tallywick; prints whether both moves took
//   hold                   prints {"ready":true}, waits for a line on standard input, then
//                          calls the object it has held all along and prints the results
//   watch                  prints the focus, value-change, state-change, description-change and
//                          caret events of the Tallywick process until standard input ends (or
//                          sends a line)
//
// The window is found by its class and title (waiting up to 30 s). Exit status 0 when every
// command could run, 1 when the window or its object could not be reached, 2 for bad usage.
#include <windows.h>
#include <ole2.h>
#include <oleacc.h>

#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>
#include <wchar.h>

static const wchar_t window_class[] = L"kel_sharedWindowClass";
static const wchar_t window_title[] = L"Tallywick  |  0.9";

//~ JSON output

static std::string utf8(const wchar_t* text, size_t count) {
    if (!text || count == 0) return std::string();
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, (int)count, nullptr, 0, nullptr, nullptr);
    std::string out((size_t)(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, text, (int)count, &out[0], bytes, nullptr, nullptr);
    return out;
}

static std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (char ch : text) {
        unsigned char c = (unsigned char)ch;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20) {
            char escaped[8];
            snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            out += escaped;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

static std::string json_bstr(BSTR text) {
    return text ? json_string(utf8(text, SysStringLen(text))) : std::string("null");
}

static std::string json_hr(HRESULT hr) {
    char text[16];
    snprintf(text, sizeof(text), "\"0x%08lX\"", (unsigned long)hr);
    return text;
}

static void emit(const std::string& line) {
    fputs(line.c_str(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

//~ Finding the window and its object

static HWND window_find(DWORD wait_ms) {
    DWORD start = GetTickCount();
    for (;;) {
        HWND hwnd = FindWindowW(window_class, window_title);
        if (hwnd && IsWindowVisible(hwnd)) return hwnd;
        if (GetTickCount() - start > wait_ms) return nullptr;
        Sleep(50);
    }
}

static VARIANT child_id(LONG child) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = child;
    return v;
}

static std::string json_variant_child(HRESULT hr, const VARIANT& v) {
    if (hr == S_OK && v.vt == VT_I4) return std::to_string(v.lVal);
    return "null";
}

//~ Commands

static void command_tree(HWND hwnd, IAccessible* object) {
    HWND found = nullptr;
    HRESULT found_hr = WindowFromAccessibleObject(object, &found);
    RECT client = {};
    GetClientRect(hwnd, &client);
    POINT origin = {0, 0};
    ClientToScreen(hwnd, &origin);

    LONG count = -1;
    HRESULT count_hr = object->get_accChildCount(&count);
    VARIANT focus;
    VariantInit(&focus);
    HRESULT focus_hr = object->get_accFocus(&focus);
    LONG x = 0, y = 0, w = 0, h = 0;
    object->accLocation(&x, &y, &w, &h, child_id(CHILDID_SELF));
    // The children as screen readers list them: AccessibleChildren, which falls back to
    // get_accChild for objects without an enumerator.
    VARIANT listed[8];
    LONG obtained = 0;
    HRESULT listed_hr = AccessibleChildren(object, 0, count > 0 && count < 8 ? count : 8, listed, &obtained);
    std::string listed_ids;
    for (LONG i = 0; i < obtained; i++) {
        if (i) listed_ids += ",";
        listed_ids += listed[i].vt == VT_I4 ? std::to_string(listed[i].lVal) : std::string("null");
        VariantClear(&listed[i]);
    }

    std::string line = "{\"command\":\"tree\"";
    line += ",\"window_from_object\":" + std::string(SUCCEEDED(found_hr) && found == hwnd ? "true" : "false");
    line += ",\"window\":[" + std::to_string(origin.x) + "," + std::to_string(origin.y) + "," +
            std::to_string(client.right) + "," + std::to_string(client.bottom) + "]";
    line += ",\"client\":[" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
            std::to_string(h) + "]";
    line += ",\"count\":" + std::to_string(count) + ",\"count_hr\":" + json_hr(count_hr);
    line += ",\"focus\":" + json_variant_child(focus_hr, focus);
    line += ",\"listed\":[" + listed_ids + "],\"listed_hr\":" + json_hr(listed_hr);
    line += ",\"children\":[";
    for (LONG c = 1; c <= (count > 0 && count < 16 ? count : 0); c++) {
        VARIANT id = child_id(c);
        BSTR name = nullptr, value = nullptr, description = nullptr;
        HRESULT name_hr = object->get_accName(id, &name);
        HRESULT value_hr = object->get_accValue(id, &value);
        HRESULT description_hr = object->get_accDescription(id, &description);
        VARIANT role, state;
        VariantInit(&role);
        VariantInit(&state);
        object->get_accRole(id, &role);
        object->get_accState(id, &state);
        LONG cx = 0, cy = 0, cw = 0, ch = 0;
        HRESULT location_hr = object->accLocation(&cx, &cy, &cw, &ch, id);
        if (c > 1) line += ",";
        line += "{\"id\":" + std::to_string(c);
        line += ",\"name\":" + json_bstr(name) + ",\"name_hr\":" + json_hr(name_hr);
        line += ",\"value\":" + json_bstr(value) + ",\"value_hr\":" + json_hr(value_hr);
        line += ",\"description\":" + json_bstr(description) + ",\"description_hr\":" + json_hr(description_hr);
        line += ",\"role\":" + std::to_string(role.vt == VT_I4 ? role.lVal : -1);
        line += ",\"state\":" + std::to_string(state.vt == VT_I4 ? state.lVal : -1);
        line += ",\"location\":[" + std::to_string(cx) + "," + std::to_string(cy) + "," + std::to_string(cw) +
                "," + std::to_string(ch) + "],\"location_hr\":" + json_hr(location_hr) + "}";
        SysFreeString(name);
        SysFreeString(value);
        SysFreeString(description);
    }
    emit(line + "]}");
}

static void command_set(IAccessible* object, LONG child, const wchar_t* text) {
    BSTR value = SysAllocString(text);
    HRESULT hr = object->put_accValue(child_id(child), value);
    SysFreeString(value);
    emit("{\"command\":\"set\",\"hr\":" + json_hr(hr) + "}");
}

static void command_select(IAccessible* object, LONG child) {
    HRESULT hr = object->accSelect(SELFLAG_TAKEFOCUS, child_id(child));
    emit("{\"command\":\"select\",\"hr\":" + json_hr(hr) + "}");
}

static void command_action(IAccessible* object, LONG child) {
    BSTR action = nullptr;
    HRESULT name_hr = object->get_accDefaultAction(child_id(child), &action);
    HRESULT hr = object->accDoDefaultAction(child_id(child));
    emit("{\"command\":\"action\",\"name\":" + json_bstr(action) + ",\"name_hr\":" + json_hr(name_hr) +
         ",\"hr\":" + json_hr(hr) + "}");
    SysFreeString(action);
}

static LONG direction_from_name(const wchar_t* name) {
    static const struct {
        const wchar_t* name;
        LONG direction;
    } table[] = {
        {L"next", NAVDIR_NEXT}, {L"previous", NAVDIR_PREVIOUS}, {L"up", NAVDIR_UP},   {L"down", NAVDIR_DOWN},
        {L"left", NAVDIR_LEFT}, {L"right", NAVDIR_RIGHT},       {L"first", NAVDIR_FIRSTCHILD},
        {L"last", NAVDIR_LASTCHILD},
    };
    for (const auto& row : table) {
        if (wcscmp(row.name, name) == 0) return row.direction;
    }
    return 0;
}

static void command_navigate(IAccessible* object, LONG child, const wchar_t* direction) {
    VARIANT end;
    VariantInit(&end);
    HRESULT hr = object->accNavigate(direction_from_name(direction), child_id(child), &end);
    emit("{\"command\":\"navigate\",\"hr\":" + json_hr(hr) + ",\"to\":" + json_variant_child(hr, end) + "}");
    VariantClear(&end);
}

static void command_hittest(HWND hwnd, IAccessible* object, LONG x, LONG y) {
    POINT p = {x, y};
    ClientToScreen(hwnd, &p);
    VARIANT hit;
    VariantInit(&hit);
    HRESULT hr = object->accHitTest(p.x, p.y, &hit);
    emit("{\"command\":\"hittest\",\"hr\":" + json_hr(hr) + ",\"child\":" + json_variant_child(hr, hit) + "}");
    VariantClear(&hit);
}

// Pumps this thread's messages for ms milliseconds.
static void pump_for(DWORD ms) {
    DWORD start = GetTickCount();
    MSG message;
    while (GetTickCount() - start < ms) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
}

// The foreground goes to a window of this process and then back to the Tallywick window.
static void command_blur(HWND hwnd) {
    HWND other = CreateWindowExW(0, L"STATIC", L"access_client", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(other);
    SetFocus(other);
    pump_for(500);
    bool away = GetForegroundWindow() == other;
    SetForegroundWindow(hwnd);
    pump_for(500);
    bool back = GetForegroundWindow() == hwnd;
    DestroyWindow(other);
    emit("{\"command\":\"blur\",\"away\":" + std::string(away ? "true" : "false") + ",\"back\":" +
         std::string(back ? "true" : "false") + "}");
}

//- Waiting on standard input, from a thread of its own so the main thread keeps pumping.
static DWORD main_thread;

static DWORD WINAPI stdin_wait(void*) {
    char c;
    DWORD got = 0;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    while (ReadFile(in, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
    }
    PostThreadMessageW(main_thread, WM_QUIT, 0, 0);
    return 0;
}

static void pump_until_stdin_line() {
    main_thread = GetCurrentThreadId();
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);   // the thread's queue exists from here
    HANDLE waiter = CreateThread(nullptr, 0, stdin_wait, nullptr, 0, nullptr);
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (waiter) CloseHandle(waiter);
}

static void command_hold(IAccessible* object) {
    emit("{\"command\":\"hold\",\"ready\":true}");
    pump_until_stdin_line();
    DWORD start = GetTickCount();
    LONG count = -1;
    HRESULT count_hr = object->get_accChildCount(&count);
    BSTR name = nullptr;
    HRESULT name_hr = object->get_accName(child_id(1), &name);
    DWORD elapsed = GetTickCount() - start;
    emit("{\"command\":\"hold\",\"count_hr\":" + json_hr(count_hr) + ",\"name_hr\":" + json_hr(name_hr) +
         ",\"name\":" + json_bstr(name) + ",\"milliseconds\":" + std::to_string(elapsed) + "}");
    SysFreeString(name);
}

//- Win events. NOTE: under Wine 8 a hook limited to the target's process id receives nothing;
// the hook takes every process and the callback keeps the target's events.
struct SeenEvent {
    DWORD event;
    HWND hwnd;
    LONG object, child;
};
static DWORD watched_process;
static std::vector<SeenEvent> seen_events;
static bool draining;

// Prints one event; a value change with the value as read now, the way a screen reader
// reads it on receipt, and a caret move with the caret as the system reports it.
static void event_print(const SeenEvent& e) {
    const char* kind = e.event == EVENT_OBJECT_FOCUS           ? "focus"
                       : e.event == EVENT_OBJECT_VALUECHANGE    ? "value"
                       : e.event == EVENT_OBJECT_LOCATIONCHANGE ? "location"
                       : e.event == EVENT_OBJECT_STATECHANGE    ? "state"
                       : e.event == EVENT_OBJECT_DESCRIPTIONCHANGE ? "description"
                                                                : nullptr;
    if (!kind) return;
    std::string line = "{\"event\":\"" + std::string(kind) + "\",\"object\":" + std::to_string(e.object) +
                       ",\"child\":" + std::to_string(e.child);
    bool read = e.event == EVENT_OBJECT_VALUECHANGE || e.event == EVENT_OBJECT_STATECHANGE ||
                e.event == EVENT_OBJECT_DESCRIPTIONCHANGE;
    if (read && e.object == OBJID_CLIENT) {
        IAccessible* source = nullptr;
        VARIANT id;
        VariantInit(&id);
        if (SUCCEEDED(AccessibleObjectFromEvent(e.hwnd, (DWORD)e.object, (DWORD)e.child, &source, &id)) && source) {
            BSTR text = nullptr;
            VARIANT state;
            VariantInit(&state);
            if (e.event == EVENT_OBJECT_VALUECHANGE && SUCCEEDED(source->get_accValue(id, &text))) {
                line += ",\"value\":" + json_bstr(text);
            } else if (e.event == EVENT_OBJECT_DESCRIPTIONCHANGE) {
                // No description is an empty one.
                source->get_accDescription(id, &text);
                line += ",\"description\":" + json_bstr(text);
            } else if (e.event == EVENT_OBJECT_STATECHANGE && SUCCEEDED(source->get_accState(id, &state))) {
                line += ",\"state\":" + std::to_string(state.vt == VT_I4 ? state.lVal : -1);
            }
            SysFreeString(text);
            source->Release();
        }
        VariantClear(&id);
    }
    if (e.event == EVENT_OBJECT_LOCATIONCHANGE && e.object == OBJID_CARET) {
        GUITHREADINFO info = {};
        info.cbSize = sizeof(info);
        if (GetGUIThreadInfo(GetWindowThreadProcessId(e.hwnd, nullptr), &info)) {
            line += ",\"caret\":[" + std::to_string(info.rcCaret.left) + "," + std::to_string(info.rcCaret.top) +
                    "," + std::to_string(info.rcCaret.right - info.rcCaret.left) + "," +
                    std::to_string(info.rcCaret.bottom - info.rcCaret.top) + "]";
        }
    }
    emit(line + "}");
}

static void CALLBACK event_seen(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG child, DWORD, DWORD) {
    if (!hwnd) return;
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    if (!watched_process) {
        wchar_t name[64] = {};
        GetClassNameW(hwnd, name, 64);
        if (wcscmp(name, window_class) != 0) return;
        watched_process = process;
    }
    if (process != watched_process) return;
    // NOTE: reading a value is a call into the other process, during which further events are
    // delivered here; they wait in the queue so that lines come out in the order sent.
    seen_events.push_back(SeenEvent{event, hwnd, object, child});
    if (draining) return;
    draining = true;
    for (size_t i = 0; i < seen_events.size(); i++) {
        SeenEvent e = seen_events[i];   // a copy: the queue may grow while this one prints
        event_print(e);
    }
    seen_events.clear();
    draining = false;
}

static int command_watch() {
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_VALUECHANGE, nullptr, event_seen, 0, 0,
                                         WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
    if (!hook) {
        emit("{\"command\":\"watch\",\"error\":\"SetWinEventHook failed\"}");
        return 1;
    }
    emit("{\"command\":\"watch\",\"ready\":true}");
    pump_until_stdin_line();
    UnhookWinEvent(hook);
    return 0;
}

//~ Entry

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        fputs("usage: access_client COMMAND [ARGS] ...\n", stderr);
        return 2;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (wcscmp(argv[1], L"watch") == 0) return command_watch();

    HWND hwnd = window_find(30000);
    if (!hwnd) {
        emit("{\"error\":\"no Tallywick window\"}");
        return 1;
    }
    IAccessible* object = nullptr;
    HRESULT hr = AccessibleObjectFromWindow(hwnd, (DWORD)OBJID_CLIENT, IID_IAccessible, (void**)&object);
    if (FAILED(hr) || !object) {
        emit("{\"error\":\"AccessibleObjectFromWindow\",\"hr\":" + json_hr(hr) + "}");
        return 1;
    }
    int status = 0;
    for (int i = 1; i < argc; i++) {
        const wchar_t* name = argv[i];
        auto need = [&](int n) {
            if (i + n < argc) return true;
            status = 2;
            return false;
        };
        if (wcscmp(name, L"tree") == 0) {
            command_tree(hwnd, object);
        } else if (wcscmp(name, L"set") == 0 && need(2)) {
            command_set(object, wcstol(argv[i + 1], nullptr, 10), argv[i + 2]);
            i += 2;
        } else if (wcscmp(name, L"select") == 0 && need(1)) {
            command_select(object, wcstol(argv[++i], nullptr, 10));
        } else if (wcscmp(name, L"action") == 0 && need(1)) {
            command_action(object, wcstol(argv[++i], nullptr, 10));
        } else if (wcscmp(name, L"navigate") == 0 && need(2)) {
            command_navigate(object, wcstol(argv[i + 1], nullptr, 10), argv[i + 2]);
            i += 2;
        } else if (wcscmp(name, L"hittest") == 0 && need(2)) {
            command_hittest(hwnd, object, wcstol(argv[i + 1], nullptr, 10), wcstol(argv[i + 2], nullptr, 10));
            i += 2;
        } else if (wcscmp(name, L"blur") == 0) {
            command_blur(hwnd);
        } else if (wcscmp(name, L"hold") == 0) {
            command_hold(object);
        } else {
            fprintf(stderr, "access_client: unknown or incomplete command %ls\n", name);
            status = 2;
            break;
        }
    }
    object->Release();
    CoUninitialize();
    return status;
}
