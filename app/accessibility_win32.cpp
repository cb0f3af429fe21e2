// Win32 layer of assistive technology: the client area as an IAccessible whose three simple
// children are the fields (Microsoft Active Accessibility, which Narrator and NVDA read and
// UI Automation bridges), the win events that tell screen readers what changed, and a hidden
// system caret that magnifiers follow. Everything runs on the window's thread: calls from
// other processes arrive as window messages while the main loop pumps them.
#include "app/app.h"
#include "app/announce.h"
#include "app/compute.h"
#include "app/kept.h"

#include "calc/calc.h"
#include "platform/window.h"

#include <windows.h>
#include <ole2.h>
#include <oleacc.h>

#include <new>
#include <string.h>

//~ The fields as children 1 to 3, in focus order (which is also top to bottom).

enum : LONG {
    CHILD_EXPRESSION = 1,
    CHILD_RESULT = 2,
    CHILD_PRECISION = 3,
    CHILD_COUNT = 3,
};

static TextBuffer* field_from_child(LONG child) {
    if (child == CHILD_EXPRESSION) return &app.expression_field;
    if (child == CHILD_RESULT) return &app.result_field;
    if (child == CHILD_PRECISION) return &app.precision_field;
    return nullptr;
}

static LONG child_from_field(const TextBuffer* field) {
    if (field == &app.expression_field) return CHILD_EXPRESSION;
    if (field == &app.result_field) return CHILD_RESULT;
    return CHILD_PRECISION;
}

static const wchar_t* child_name(LONG child) {
    if (child == CHILD_EXPRESSION) return L"Expression";
    if (child == CHILD_RESULT) return L"Result";
    return L"Precision";
}

// The list's rows on screen follow as children 4 on, top to bottom: read-only items; then,
// while it is shown, the Clear button.
static bool clear_shown() { return kept.clear_box.w > 0; }
static LONG child_total() { return CHILD_COUNT + (LONG)kept.rows.count + (clear_shown() ? 1 : 0); }
static bool is_clear_child(LONG child) { return clear_shown() && child == CHILD_COUNT + (LONG)kept.rows.count + 1; }

static const KeptRow* row_from_child(LONG child) {
    s64 i = (s64)child - CHILD_COUNT - 1;
    return i >= 0 && i < kept.rows.count ? &((const KeptRow*)kept.rows.items)[i] : nullptr;
}

// A row's box: from its expression to the client's right edge.
static Rect row_box(const KeptRow* row) {
    return Rect{row->expression.x, row->expression.y, app.main_window->client_width - row->expression.x, row->expression.h};
}

//~ Process-wide state: what was last announced, so that only changes are.

struct Announced {
    const TextBuffer* focus;      // null before the first announcement
    bool window_focused;          // the window had the keyboard focus at the last call
    TextSeen texts[CHILD_COUNT];
    u64 result_at;                // GetTickCount64 when the result's change was last sent
    bool result_timer;            // a delayed result announcement is waiting
    Rect caret;
    bool caret_made;
    bool busy;                    // the result was announced busy
    char description[96];         // and described so
    s64 rows, first_row, entries;   // the list as last announced
    bool clear;                     // and its Clear button
};

struct ClientAccessible;
static ClientAccessible* client_object;
static HWND client_hwnd;
static bool com_ready;
static Announced announced;

static const UINT_PTR RESULT_TIMER = 0x7A11;

// True while the window can answer: requests after its destruction fail at once.
static bool client_live() {
    return client_hwnd && app.main_window && (app.main_window->flags & WINDOW_ALIVE);
}

static bool window_has_focus() { return GetFocus() == client_hwnd; }

//~ Text conversions

// The UTF-16 form of UTF-8 bytes (invalid sequences become U+FFFD); null when out of memory.
static BSTR bstr_from_utf8(const char* bytes, u64 length) {
    int source = length > 0x7FFFFFFF ? 0x7FFFFFFF : (int)length;
    int units = source ? MultiByteToWideChar(CP_UTF8, 0, bytes, source, nullptr, 0) : 0;
    BSTR text = SysAllocStringLen(nullptr, (UINT)(units > 0 ? units : 0));
    if (text && units > 0) MultiByteToWideChar(CP_UTF8, 0, bytes, source, text, units);
    return text;
}

// The UTF-8 form of a value up to its first NUL, as a paste reads clipboard text, in a heap
// block the caller frees; {0, null} for an empty value, {1, null} when out of memory.
static Str utf8_from_bstr(BSTR value) {
    if (!value) return Str{0, nullptr};
    size_t count = wcsnlen(value, SysStringLen(value));
    if (count == 0) return Str{0, nullptr};
    if (count > 0x7FFFFFFF) return Str{1, nullptr};
    int bytes = WideCharToMultiByte(CP_UTF8, 0, value, (int)count, nullptr, 0, nullptr, nullptr);
    char* block = bytes > 0 ? (char*)heap_alloc((u64)bytes + 1) : nullptr;
    if (!block) return Str{1, nullptr};
    WideCharToMultiByte(CP_UTF8, 0, value, (int)count, block, bytes, nullptr, nullptr);
    block[bytes] = 0;
    return Str{(u64)bytes, block};
}

//~ The IAccessible of the client area

// A child id: VT_I4 (or VT_EMPTY, read as the object itself). -1 for anything else.
static LONG child_of(const VARIANT& id) {
    if (id.vt == VT_EMPTY) return CHILDID_SELF;
    if (id.vt != VT_I4) return -1;
    if (id.lVal == CHILDID_SELF || field_from_child(id.lVal) || row_from_child(id.lVal) || is_clear_child(id.lVal)) {
        return id.lVal;
    }
    return -1;
}

static void variant_child(VARIANT* out, LONG child) {
    VariantInit(out);
    out->vt = VT_I4;
    out->lVal = child;
}

// The client area's origin on the screen.
static POINT client_origin() {
    POINT origin = {0, 0};
    ClientToScreen(client_hwnd, &origin);
    return origin;
}

struct ClientAccessible final : IAccessible {
    LONG references = 1;

    //- IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID_IAccessible)) {
            *out = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)InterlockedIncrement(&references); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG left = InterlockedDecrement(&references);
        if (left == 0) delete this;
        return (ULONG)left;
    }

    //- IDispatch: no type information; clients use the IAccessible methods directly.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    //- Tree
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
        if (!parent) return E_POINTER;
        *parent = nullptr;
        if (!client_live()) return RPC_E_DISCONNECTED;
        // The system's object for the whole window, so that WindowFromAccessibleObject and a
        // walk up the tree reach the window.
        return CreateStdAccessibleObject(client_hwnd, OBJID_WINDOW, IID_IDispatch, (void**)parent);
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        if (!client_live()) return RPC_E_DISCONNECTED;
        *count = child_total();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT id, IDispatch** child) override {
        if (!child) return E_POINTER;
        *child = nullptr;
        if (!client_live()) return RPC_E_DISCONNECTED;
        LONG c = child_of(id);
        // The fields are simple elements: the client is asked about them by child id.
        return c > 0 ? S_FALSE : E_INVALIDARG;
    }

    //- Properties
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT id, BSTR* name) override {
        if (!name) return E_POINTER;
        *name = nullptr;
        if (!client_live()) return RPC_E_DISCONNECTED;
        LONG c = child_of(id);
        if (c < 0) return E_INVALIDARG;
        if (const KeptRow* row = row_from_child(c)) {
            TextBuffer text = {};
            if (kept_row_name(&text, row)) *name = bstr_from_utf8(text.data, text.length);
            heap_free(text.data);
        } else if (is_clear_child(c)) {
            *name = SysAllocString(L"Clear kept calculations");
        } else {
            *name = SysAllocString(c == CHILDID_SELF ? L"Tallywick" : child_name(c));
        }
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT id, BSTR* value) override {
        if (!value) return E_POINTER;
        *value = nullptr;
        if (!client_live()) return RPC_E_DISCONNECTED;
        LONG c = child_of(id);
        if (c < 0) return E_INVALIDARG;
        const TextBuffer* field = field_from_child(c);
        if (!field) return DISP_E_MEMBERNOTFOUND;
        *value = bstr_from_utf8(field->data, field->length);
        return *value ? S_OK : E_OUTOFMEMORY;
    }
    // While the result is computed, what the window shows of the work ("Computing... 2.3 s").
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT id, BSTR* text) override {
        Str status = compute_status();
        if (!text || !client_live() || child_of(id) != CHILD_RESULT || !status.length) return no_text(id, text);
        *text = bstr_from_utf8(status.data, status.length);
        return *text ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT id, BSTR* text) override { return no_text(id, text); }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT id, BSTR* text) override { return no_text(id, text); }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT id, LONG* topic) override {
        if (topic) *topic = 0;
        return no_text(id, file);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT id, VARIANT* role) override {
        if (!role) return E_POINTER;
        VariantInit(role);
        if (!client_live()) return RPC_E_DISCONNECTED;
        LONG c = child_of(id);
        if (c < 0) return E_INVALIDARG;
        role->vt = VT_I4;
        role->lVal = c == CHILDID_SELF      ? ROLE_SYSTEM_CLIENT
                     : row_from_child(c)    ? ROLE_SYSTEM_LISTITEM
                     : is_clear_child(c)    ? ROLE_SYSTEM_PUSHBUTTON
                                            : ROLE_SYSTEM_TEXT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT id, VARIANT* state) override {
        if (!state) return E_POINTER;
        VariantInit(state);
        if (!client_live()) return RPC_E_DISCONNECTED;
        LONG c = child_of(id);
        if (c < 0) return E_INVALIDARG;
        LONG bits = STATE_SYSTEM_FOCUSABLE;
        if (row_from_child(c)) {
            bits = STATE_SYSTEM_READONLY;
        } else if (is_clear_child(c)) {
            bits = 0;   // not focusable: Tab cycles the three fields only
        } else if (c != CHILDID_SELF) {
            if (window_has_focus() && field_from_child(c) == app.focused_field) bits |= STATE_SYSTEM_FOCUSED;
            if (c == CHILD_RESULT) bits |= STATE_SYSTEM_READONLY;
            if (c == CHILD_RESULT && compute_pending()) bits |= STATE_SYSTEM_BUSY;
        }
        state->vt = VT_I4;
        state->lVal = bits;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
        if (!focus) return E_POINTER;
        VariantInit(focus);
        if (!client_live()) return RPC_E_DISCONNECTED;
        if (!window_has_focus()) return S_FALSE;
        variant_child(focus, child_from_field(app.focused_field));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
        if (!selection) return E_POINTER;
        VariantInit(selection);
        if (!client_live()) return RPC_E_DISCONNECTED;
        // Text selections are not objects; nothing here is selectable in that sense.
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT id, BSTR* action) override {
        if (!action) return E_POINTER;
        *action = nullptr;
        if (!client_live()) return RPC_E_DISCONNECTED;
        LONG c = child_of(id);
        if (c < 0) return E_INVALIDARG;
        if (is_clear_child(c)) {
            *action = SysAllocString(L"Press");
            return *action ? S_OK : E_OUTOFMEMORY;
        }
        if (!field_from_child(c)) return DISP_E_MEMBERNOTFOUND;
        *action = SysAllocString(L"Focus");
        return *action ? S_OK : E_OUTOFMEMORY;
    }

    //- Geometry
    HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT id) override {
        if (!left || !top || !width || !height) return E_POINTER;
        *left = *top = *width = *height = 0;
        if (!client_live()) return RPC_E_DISCONNECTED;
        LONG c = child_of(id);
        if (c < 0) return E_INVALIDARG;
        POINT origin = client_origin();
        Rect r = {0, 0, app.main_window->client_width, app.main_window->client_height};
        if (const KeptRow* row = row_from_child(c)) r = row_box(row);
        else if (is_clear_child(c)) r = kept.clear_box;
        else if (c != CHILDID_SELF) r = field_line_rect(field_from_child(c));
        *left = origin.x + r.x;
        *top = origin.y + r.y;
        *width = r.w > 0 ? r.w : 0;
        *height = r.h > 0 ? r.h : 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* hit) override {
        if (!hit) return E_POINTER;
        VariantInit(hit);
        if (!client_live()) return RPC_E_DISCONNECTED;
        POINT origin = client_origin();
        LONG cx = x - origin.x, cy = y - origin.y;
        if (cx < 0 || cy < 0 || cx >= app.main_window->client_width || cy >= app.main_window->client_height) return S_FALSE;
        // The button lies over the first row's right end.
        Rect clear = kept.clear_box;
        if (clear_shown() && cx >= clear.x && cx < clear.x + clear.w && cy >= clear.y && cy < clear.y + clear.h) {
            variant_child(hit, child_total());
            return S_OK;
        }
        for (LONG c = 1; c <= CHILD_COUNT + (LONG)kept.rows.count; c++) {
            const KeptRow* row = row_from_child(c);
            Rect r = row ? row_box(row) : field_line_rect(field_from_child(c));
            if (cx >= r.x && cx < r.x + r.w && cy >= r.y && cy < r.y + r.h) {
                variant_child(hit, c);
                return S_OK;
            }
        }
        variant_child(hit, CHILDID_SELF);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
        if (!end) return E_POINTER;
        VariantInit(end);
        if (!client_live()) return RPC_E_DISCONNECTED;
        LONG c = child_of(start);
        if (c < 0) return E_INVALIDARG;
        LONG to = 0;
        if (c == CHILDID_SELF) {
            if (direction == NAVDIR_FIRSTCHILD) to = 1;
            if (direction == NAVDIR_LASTCHILD) to = child_total();
        } else if (direction == NAVDIR_NEXT || direction == NAVDIR_DOWN) {
            to = c + 1;
        } else if (direction == NAVDIR_PREVIOUS || direction == NAVDIR_UP) {
            to = c - 1;
        }
        if (to < 1 || to > child_total()) return S_FALSE;
        variant_child(end, to);
        return S_OK;
    }

    //- Actions
    HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT id) override {
        if (!client_live()) return RPC_E_DISCONNECTED;
        LONG c = child_of(id);
        if (c < 0) return E_INVALIDARG;
        if (!field_from_child(c) || flags != SELFLAG_TAKEFOCUS) return DISP_E_MEMBERNOTFOUND;
        focus_field(field_from_child(c), FOCUS_AS_TAB);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT id) override {
        if (!client_live()) return RPC_E_DISCONNECTED;
        LONG c = child_of(id);
        if (c < 0) return E_INVALIDARG;
        if (is_clear_child(c)) {
            kept_clear();   // the next frame announces the list's change
            return S_OK;
        }
        if (!field_from_child(c)) return DISP_E_MEMBERNOTFOUND;
        focus_field(field_from_child(c), FOCUS_AS_TAB);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT id, BSTR value) override {
        if (!client_live()) return RPC_E_DISCONNECTED;
        LONG c = child_of(id);
        if (c < 0) return E_INVALIDARG;
        if (c != CHILD_EXPRESSION && c != CHILD_PRECISION) return DISP_E_MEMBERNOTFOUND;
        Str text = utf8_from_bstr(value);
        if (text.length && !text.data) return E_OUTOFMEMORY;
        // As selecting all and pasting would: one undo step, the result evaluated afresh.
        TextBuffer* field = field_from_child(c);
        bool done = field_replace_text(field, 0, (s64)field->length, text);
        if (text.data) heap_free((void*)text.data);
        return done ? S_OK : E_OUTOFMEMORY;
    }

    //- Helpers
    static HRESULT no_text(const VARIANT& id, BSTR* text) {
        if (!text) return E_POINTER;
        *text = nullptr;
        if (!client_live()) return RPC_E_DISCONNECTED;
        return child_of(id) < 0 ? E_INVALIDARG : DISP_E_MEMBERNOTFOUND;
    }
};

//~ Answering the window's requests

static s64 client_object_answer(Window* window, u64 request) {
    if (window != app.main_window || !client_object || !client_live()) return 0;
    return (s64)LresultFromObject(IID_IAccessible, (WPARAM)request, static_cast<IAccessible*>(client_object));
}

//~ Announcements

static void announce(DWORD event, LONG object, LONG child) {
    NotifyWinEvent(event, client_hwnd, object, child);
}

static bool text_changed(LONG child) {
    return text_seen_differs(&announced.texts[child - 1], field_from_child(child));
}

static void text_remember(LONG child) {
    text_seen_keep(&announced.texts[child - 1], field_from_child(child));
}

static void result_announce_due(u64 now);

static void CALLBACK result_timer_fired(HWND hwnd, UINT, UINT_PTR id, DWORD) {
    KillTimer(hwnd, id);
    announced.result_timer = false;
    if (client_live()) result_announce_due(GetTickCount64());
}

// The result's change goes out now when the last one is an interval old, otherwise once the
// interval is over (the value then read is the newest).
static void result_announce_due(u64 now) {
    if (!text_changed(CHILD_RESULT)) return;
    s64 wait = result_wait_ms((s64)announced.result_at, (s64)now);
    if (wait > 0) {
        if (!announced.result_timer) {
            announced.result_timer = SetTimer(client_hwnd, RESULT_TIMER, (UINT)wait, result_timer_fired) != 0;
        }
        return;
    }
    text_remember(CHILD_RESULT);
    announced.result_at = now;
    announce(EVENT_OBJECT_VALUECHANGE, OBJID_CLIENT, CHILD_RESULT);
}

// While the result is computed it is busy and described as the window shows the work; when
// the number arrives the busy state clears first, then the value's change follows.
static void busy_announce() {
    Str status = compute_status();
    char description[sizeof announced.description];
    u64 length = status.length < sizeof description - 1 ? status.length : sizeof description - 1;
    if (length) memcpy(description, status.data, length);
    description[length] = 0;
    if (strcmp(description, announced.description) != 0) {
        memcpy(announced.description, description, length + 1);
        announce(EVENT_OBJECT_DESCRIPTIONCHANGE, OBJID_CLIENT, CHILD_RESULT);
    }
    bool busy = compute_pending();
    if (busy != announced.busy) announce(EVENT_OBJECT_STATECHANGE, OBJID_CLIENT, CHILD_RESULT);
    announced.busy = busy;
}

// The hidden system caret at the focused field's caret: magnifiers and screen readers follow
// it through the caret object and its location-change events.
static void caret_follow() {
    Rect caret = field_caret_rect(app.focused_field);
    // NOTE: CreateCaret takes a zero size as the system's default; an empty rectangle (a
    // field not laid out) has no caret to follow.
    if (caret.w <= 0 || caret.h <= 0) return;
    if (announced.caret_made && memcmp(&caret, &announced.caret, sizeof(Rect)) == 0) return;
    if (!announced.caret_made || caret.w != announced.caret.w || caret.h != announced.caret.h) {
        if (announced.caret_made) DestroyCaret();
        announced.caret_made = CreateCaret(client_hwnd, nullptr, caret.w, caret.h) != 0;
        if (!announced.caret_made) return;
    }
    SetCaretPos(caret.x, caret.y);
    announced.caret = caret;
    announce(EVENT_OBJECT_LOCATIONCHANGE, OBJID_CARET, CHILDID_SELF);
}

//~ Entry points

void accessibility_start() {
    if (!app.main_window || !app.main_window->hwnd || client_object) return;
    // LresultFromObject marshals the object for other processes: COM on this thread, in a
    // single-threaded apartment, so their calls arrive as messages on this thread.
    HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    com_ready = SUCCEEDED(init);
    if (!com_ready) return;
    client_hwnd = (HWND)app.main_window->hwnd;
    client_object = new (std::nothrow) ClientAccessible();
    if (!client_object) return;
    set_accessible_callback(client_object_answer);
    // The texts as they start are read with the focus, not announced as changes.
    for (LONG c = 1; c <= CHILD_COUNT; c++) text_remember(c);
    accessibility_update();
}

void accessibility_update() {
    if (!client_object || !client_live()) return;
    // A window that gets the keyboard back announces its field again: the system's own
    // focus event names only the window's client object.
    bool window_focused = window_has_focus();
    if (announced.focus != app.focused_field || (window_focused && !announced.window_focused)) {
        announced.focus = app.focused_field;
        announce(EVENT_OBJECT_FOCUS, OBJID_CLIENT, child_from_field(app.focused_field));
    }
    announced.window_focused = window_focused;
    // The editable fields' changes go out at once, like an edit control's.
    static const LONG editable[] = {CHILD_EXPRESSION, CHILD_PRECISION};
    for (LONG c : editable) {
        if (!text_changed(c)) continue;
        text_remember(c);
        announce(EVENT_OBJECT_VALUECHANGE, OBJID_CLIENT, c);
    }
    busy_announce();
    result_announce_due(GetTickCount64());
    caret_follow();
    // The list's rows came, went or moved: the children are read again.
    s64 first = kept.rows.count ? ((const KeptRow*)kept.rows.items)[0].entry : -1;
    if (announced.rows != kept.rows.count || announced.first_row != first || announced.entries != kept.entries.count ||
        announced.clear != clear_shown()) {
        announced.rows = kept.rows.count;
        announced.clear = clear_shown();
        announced.first_row = first;
        announced.entries = kept.entries.count;
        announce(EVENT_OBJECT_REORDER, OBJID_CLIENT, CHILDID_SELF);
    }
}

void accessibility_activated() {
    if (!client_object || !client_live()) return;
    // The system announces the window; its field is announced again, as after Tab.
    announced.window_focused = false;
    announced.focus = nullptr;
    accessibility_update();
}

void accessibility_stop() {
    set_accessible_callback(nullptr);
    if (client_object) {
        // Clients in other processes hold proxies: disconnected, their calls fail at once
        // instead of waiting on a window that is gone.
        CoDisconnectObject(static_cast<IAccessible*>(client_object), 0);
        client_object->Release();
        client_object = nullptr;
    }
    client_hwnd = nullptr;
    if (com_ready) CoUninitialize();
    com_ready = false;
}
