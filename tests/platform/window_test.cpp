// Real windows under Wine: creation, placement, presentation, and the window procedure fed with
// sent and posted native messages. Needs the X display.
#include "platform/window.h"

#include "app/icon/embedded_icon.h"
#include "base/os.h"
#include "platform/icon.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

namespace {

//~ Event capture.
struct Captured {
    // A copy of the event with its path pointer cleared, so a test can read it long after the
    // callback returned.
    InputEvent event;
    std::string paths;   // EVENT_DROP: the whole block, NULs included
};
// Shared by the callback and all tests, as the callback takes no context argument. The fixture
// empties it before each test, and tests clear it again just before the step they check.
std::vector<Captured> events;

// Runs inside the window procedure as the event callback. For a drop it measures the path block
// from its NULs and copies it, since the block cannot be measured with strlen: it holds several
// strings.
void capture(InputEvent* event) {
    Captured c = {*event, {}};
    if (event->kind == EVENT_DROP && event->paths) {
        const char* p = event->paths;
        u32 seen = 0;
        size_t n = 0;
        // count paths then the final NUL; with no paths the block is one NUL.
        if (event->count == 0) {
            n = 1;
        } else {
            // Stops just after the NUL of the last path; the increment below the loop then takes
            // in the NUL that ends the block. One path "E:/x" gives 5 and then 6 bytes.
            while (seen < event->count) {
                if (p[n++] == 0) seen++;
            }
            n++;
        }
        c.paths.assign(p, n);
    }
    // The copied pointer still refers to the sender's block; clearing it leaves the owned string
    // as the one way to the paths.
    c.event.paths = nullptr;
    events.push_back(c);
}

// Returns copies in order of arrival, so a result stays valid when the event list is cleared or
// grows afterwards.
std::vector<Captured> of_kind(u8 kind) {
    std::vector<Captured> out;
    for (const Captured& c : events) {
        if (c.event.kind == kind) out.push_back(c);
    }
    return out;
}

// Pumps until the predicate holds or two seconds pass.
bool pump_until(const std::function<bool()>& done) {
    // The unsigned difference taken in the loop stays right even when the tick count wraps to zero
    // during the wait.
    DWORD start = GetTickCount();
    for (;;) {
        // Pumps before the first check, so a condition met by messages already queued succeeds
        // without any sleep.
        window_pump_messages();
        if (done()) return true;
        if (GetTickCount() - start > 2000) return false;
        // Gives the window system time to post more messages without keeping a core busy.
        Sleep(2);
    }
}

void pump_briefly() {
    // Posted messages are queued already; one pump delivers them. A second one picks up what
    // the first caused (a leave notice, say).
    window_pump_messages();
    window_pump_messages();
}

HWND hwnd_of(Window* window) { return (HWND)window->hwnd; }

RECT window_rect(Window* window) {
    RECT r = {};
    GetWindowRect(hwnd_of(window), &r);
    return r;
}

// The client area's top-left in screen coordinates, asked from the system, as the reference for
// the recorded client position.
POINT client_origin(Window* window) {
    POINT p = {0, 0};
    ClientToScreen(hwnd_of(window), &p);
    return p;
}

// Resizes natively, past the platform layer, so the layer learns of it only through its window
// procedure. The call comes from the window's own thread, so the messages are handled before it
// returns and tests can check the record at once, without pumping.
void set_client_size(Window* window, int width, int height) {
    HWND hwnd = hwnd_of(window);
    // The rectangle grows outward from the client area, so its left and top can turn negative; the
    // outer size is therefore the difference of the edges, not right and bottom alone.
    RECT r = {0, 0, width, height};
    AdjustWindowRectEx(&r, (DWORD)GetWindowLongW(hwnd, GWL_STYLE), FALSE, (DWORD)GetWindowLongW(hwnd, GWL_EXSTYLE));
    SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Gives each test an empty window list and event list, and takes down whatever windows it left
// open. Tests make their windows through make(), which is what lets the teardown find them even
// when an assertion ends the test early.
class WindowTest : public ::testing::Test {
protected:
    // Windows made by the test, closed ones included: their records are still read for the alive
    // flag at teardown.
    std::vector<Window*> made;

    void SetUp() override {
        clock_init();
        // A leftover window would upset the tests' checks of the list's count and order, so the
        // test body does not run in that case.
        ASSERT_EQ(window_list.count, 0u) << "a previous test left a window open";
        events.clear();
        set_event_callback(capture);
    }
    void TearDown() override {
        for (Window* w : made) {
            // Windows that the test itself closed have lost the alive flag and must not be
            // destroyed a second time.
            if (w->flags & WINDOW_ALIVE) DestroyWindow(hwnd_of(w));
        }
        window_pump_messages();
        // Removed only after the windows are gone and the queue is drained, so the callback still
        // sees their last events.
        set_event_callback(nullptr);
        EXPECT_EQ(window_list.count, 0u);
    }
    Window* make(int width, int height, const char* title, unsigned flags) {
        Window* w = window_create(width, height, str_from_cstr(title), flags);
        // A refused creation returns null and is not recorded, so the teardown loop can read every
        // entry.
        if (w) made.push_back(w);
        // Handles what creation left in the queue, so a later pump in the test sees mainly the
        // messages the test caused.
        window_pump_messages();
        return w;
    }
};

//~ Creation.
TEST_F(WindowTest, CalculatorWindowHasExactClientAndCapacity) {
    Window* w = make(500, 110, "platform test", 0x110);
    ASSERT_NE(w, nullptr);
    HWND hwnd = hwnd_of(w);
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_TRUE(GetWindowLongW(hwnd, GWL_STYLE) & WS_THICKFRAME);   // resizable
    RECT client = {};
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, 500);
    // The size asked for is that of the client area; the frame is added around it.
    EXPECT_EQ(client.bottom, 110);
    EXPECT_EQ(w->client_width, 500);
    EXPECT_EQ(w->client_height, 110);
    EXPECT_EQ(w->framebuffer.width, 500);
    EXPECT_EQ(w->framebuffer.height, 110);
    EXPECT_EQ(w->framebuffer.capacity, 262144u);
    EXPECT_NE(w->framebuffer.pixels, nullptr);
    // A window counts as alive and focused from its creation, even a hidden one. The focus flag is
    // bookkeeping that later focus messages change, not an answer from the system.
    EXPECT_EQ(w->flags, 0x110 | WINDOW_ALIVE | WINDOW_FOCUSED | WINDOW_FRAMEBUFFER);
    EXPECT_EQ(w->gl_context, nullptr);
    EXPECT_EQ(w->pointer_flags, 0);
    EXPECT_NE(w->hdc, nullptr);

    // The recorded rectangles are the native ones.
    RECT outer = window_rect(w);
    // Outer values include the frame and client values do not, so both sets are compared with the
    // system's own rectangles.
    EXPECT_EQ(w->outer_x, outer.left);
    EXPECT_EQ(w->outer_y, outer.top);
    EXPECT_EQ(w->outer_width, outer.right - outer.left);
    EXPECT_EQ(w->outer_height, outer.bottom - outer.top);
    POINT origin = client_origin(w);
    EXPECT_EQ(w->client_x, origin.x);
    EXPECT_EQ(w->client_y, origin.y);

    // The shared class: own DC, redraw on resize, no icon, cursor or brush.
    EXPECT_EQ(GetClassLongPtrW(hwnd, GCL_STYLE), (ULONG_PTR)0x23);
    EXPECT_EQ(GetClassLongPtrW(hwnd, GCLP_HICON), (ULONG_PTR)0);
    // With a class cursor the system would put that one back on each mouse move over the window
    // and undo what set_cursor chose.
    EXPECT_EQ(GetClassLongPtrW(hwnd, GCLP_HCURSOR), (ULONG_PTR)0);
    // Without a brush the default procedure does not paint the background, so nothing flashes
    // between a resize and the next presented frame.
    EXPECT_EQ(GetClassLongPtrW(hwnd, GCLP_HBRBACKGROUND), (ULONG_PTR)0);
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    EXPECT_STREQ(name, L"kel_sharedWindowClass");
    // This style is what makes the shell offer dropped files to the window as WM_DROPFILES.
    EXPECT_TRUE(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);

    ASSERT_EQ(window_list.count, 1u);
    EXPECT_EQ(window_list.items[0], w);
}

// The pixels of an icon's colour bitmap, 0xAARRGGBB rows top-down, and its side; empty when
// it has none.
std::vector<u32> icon_pixels(HICON icon, int* side) {
    std::vector<u32> pixels;
    ICONINFO info = {};
    *side = 0;
    // GetIconInfo makes new bitmaps that belong to the caller; past this point both have to be
    // deleted, whatever else happens.
    if (!icon || !GetIconInfo(icon, &info)) return pixels;
    BITMAP bitmap = {};
    // An icon without a colour bitmap, or with one that is not square, gives an empty result and a
    // side of 0.
    if (info.hbmColor && GetObjectW(info.hbmColor, sizeof bitmap, &bitmap) && bitmap.bmWidth == bitmap.bmHeight) {
        BITMAPINFO request = {};
        request.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        request.bmiHeader.biWidth = bitmap.bmWidth;
        // A negative height asks for rows from the top down, the order in which the expected image
        // is laid out; a positive one would return them bottom up.
        request.bmiHeader.biHeight = -bitmap.bmHeight;
        request.bmiHeader.biPlanes = 1;
        request.bmiHeader.biBitCount = 32;
        request.bmiHeader.biCompression = BI_RGB;
        pixels.resize((size_t)bitmap.bmWidth * (size_t)bitmap.bmHeight);
        HDC dc = GetDC(nullptr);
        // The call returns the number of rows it copied. Anything short of the full height is
        // discarded, so a partly filled image is never compared.
        if (GetDIBits(dc, info.hbmColor, 0, (UINT)bitmap.bmHeight, pixels.data(), &request, DIB_RGB_COLORS) ==
            bitmap.bmHeight) {
            *side = bitmap.bmWidth;
        } else {
            pixels.clear();
        }
        ReleaseDC(nullptr, dc);
    }
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return pixels;
}

// This test program carries app/icon/tallywick.ico as its first icon resource, as
// Tallywick.exe does (window_test.rc): each window gets its big and small icons from it at the
// sizes the system asks for at the window's DPI, again when the DPI changes; the class none.
TEST_F(WindowTest, IconsFromTheResourceAtTheDisplaysSizes) {
    Window* w = make(200, 100, "icons", WINDOW_FRAMEBUFFER);
    ASSERT_NE(w, nullptr);
    HWND hwnd = hwnd_of(w);
    // A view of the embedded .ico bytes, the reference for what the windows should show; its
    // length comes first, then the data.
    const Str ico = {embedded_icon_size, (const char*)embedded_icon};
    // The first value usually equals the window's own DPI and then checks the icons from creation;
    // the others go through a DPI change first.
    for (int dpi : {96, 144, 192}) {
        if (dpi != w->dpi) {
            RECT suggested = {0, 0, 0, 0};
            // The current rectangle is sent back as the suggestion, so the message changes the
            // scale and not the window's place or size.
            GetWindowRect(hwnd, &suggested);
            SendMessageW(hwnd, 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(dpi, dpi), (LPARAM)&suggested);
            ASSERT_EQ(w->dpi, dpi);
        }
        const struct {
            WPARAM kind;
            int metric;
            const char* name;
        } kinds[] = {{ICON_BIG, SM_CXICON, "big"}, {ICON_SMALL, SM_CXSMICON, "small"}};
        for (const auto& kind : kinds) {
            // The system's own answer for this DPI. With the usual metrics the big icon goes 32,
            // 48, 64 and the small one 16, 24, 32 over the three scales.
            int wanted = GetSystemMetricsForDpi(kind.metric, (UINT)dpi);
            int side = 0;
            // WM_GETICON returns the icon set on this window, so a changed icon handle is picked
            // up after each DPI change.
            std::vector<u32> shown = icon_pixels((HICON)SendMessageW(hwnd, WM_GETICON, kind.kind, 0), &side);
            ASSERT_EQ(side, wanted) << kind.name << " icon at " << dpi << " DPI";
            std::vector<u32> expected((size_t)(side * side));
            ASSERT_TRUE(icon_read_image(ico, side, expected.data())) << "the .ico has no " << side << " x " << side;
            // Compares every pixel, alpha included, so an image scaled from another size would not
            // pass in place of the one stored for this size.
            EXPECT_EQ(shown, expected) << kind.name << " icon at " << dpi << " DPI";
        }
    }
    EXPECT_EQ(GetClassLongPtrW(hwnd, GCLP_HICON), (ULONG_PTR)0);
    EXPECT_EQ(GetClassLongPtrW(hwnd, GCLP_HICONSM), (ULONG_PTR)0);
}

TEST_F(WindowTest, CaptionShowsTheTitleBytes) {
    struct Case {
        const char* title;
        const char* caption;
    };
    // An empty title is replaced by "Window"; other titles pass unchanged, double spaces and all.
    const Case cases[] = {{"Tallywick  |  0.9", "Tallywick  |  0.9"}, {"", "Window"}, {"x", "x"}};
    for (const Case& c : cases) {
        Window* w = make(200, 50, c.title, WINDOW_HIDDEN);
        ASSERT_NE(w, nullptr);
        // NOTE: read without WM_GETTEXT: that message would come back through the narrow
        // default procedure into a wide buffer.
        wchar_t wide[64] = {};
        // Reads the caption kept by the system without sending the window any message.
        InternalGetWindowText(hwnd_of(w), wide, 64);
        std::string caption;
        // Dropping the high byte loses nothing here, since the expected captions are plain ASCII.
        for (const wchar_t* p = wide; *p; p++) caption.push_back((char)*p);
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(w->framebuffer.pixels, nullptr);   // no WINDOW_FRAMEBUFFER asked for
        // Closed inside the loop; its record stays in the fixture's list, where the missing alive
        // flag makes the teardown pass over it.
        DestroyWindow(hwnd_of(w));
    }
}

TEST_F(WindowTest, PopupAtOriginIgnoresTheSize) {
    Window* w = make(500, 110, "popup", WINDOW_POPUP_AT_ORIGIN | WINDOW_HIDDEN | WINDOW_FRAMEBUFFER);
    ASSERT_NE(w, nullptr);
    RECT r = window_rect(w);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    // The window is 100 x 100 at the screen's origin whatever size was asked for, and the
    // framebuffer follows the real client area: 100 x 100 x 4 = 40000, rounded up to 65536.
    EXPECT_EQ(r.right, 100);
    EXPECT_EQ(r.bottom, 100);
    EXPECT_EQ(w->client_width, 100);
    EXPECT_EQ(w->client_height, 100);
    EXPECT_EQ(w->framebuffer.capacity, 65536u);
    DWORD style = (DWORD)GetWindowLongW(hwnd_of(w), GWL_STYLE);
    EXPECT_TRUE(style & WS_POPUP);
    // No frame bit may be set, which is also why the client size above equals the outer size.
    EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME));
}

TEST_F(WindowTest, ExtendedStylesReachTheNativeWindow) {
    Window* w = make(120, 80, "styles", WINDOW_HIDDEN | WINDOW_TOPMOST | WINDOW_TOOL_WINDOW | WINDOW_COLOR_KEY);
    ASSERT_NE(w, nullptr);
    LONG ex = GetWindowLongW(hwnd_of(w), GWL_EXSTYLE);
    EXPECT_TRUE(ex & WS_EX_TOPMOST);
    EXPECT_TRUE(ex & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(ex & WS_EX_LAYERED);
    // The values start at 1, so the zero key checked below must have come from the call and not
    // from the initialisation.
    COLORREF key = 1;
    BYTE alpha = 1;
    DWORD how = 0;
    // Fails for a layered window whose attributes were never set, so the layered style alone is
    // not enough to pass.
    ASSERT_TRUE(GetLayeredWindowAttributes(hwnd_of(w), &key, &alpha, &how));
    EXPECT_EQ(key, 0u);
    // An exact match: the colour key is in force and constant alpha is not.
    EXPECT_EQ(how, (DWORD)LWA_COLORKEY);
}

TEST_F(WindowTest, OpenGlWindowIsMadeAndTornDown) {
    Window* w = make(160, 90, "gl", WINDOW_HIDDEN | WINDOW_OPENGL);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->flags & WINDOW_ALIVE);
    EXPECT_FALSE(w->flags & WINDOW_FRAMEBUFFER);
    EXPECT_EQ(w->framebuffer.pixels, nullptr);
    // Whether a context exists depends on the host's OpenGL (Mesa under Xvfb gives one); the
    // window exists either way. A context is made current on the window's DC.
    typedef HGLRC(WINAPI * CurrentContextFn)();
    HMODULE gl = LoadLibraryA("Opengl32.dll");
    // Looked up at run time, so the test needs no link to the OpenGL library and can pass over
    // these checks when it is not there.
    CurrentContextFn current = gl ? (CurrentContextFn)(void*)GetProcAddress(gl, "wglGetCurrentContext") : nullptr;
    if (w->gl_context) {
        // A context can only be made on a DC that already has a pixel format, so one must be set
        // wherever a context exists.
        EXPECT_GT(GetPixelFormat((HDC)w->hdc), 0);
        if (current) {
            EXPECT_EQ((void*)current(), w->gl_context);
        }
    }
    PostMessageW(hwnd_of(w), WM_CLOSE, 0, 0);
    // The posted close is handled by the pump, so the test waits for the alive flag to go.
    ASSERT_TRUE(pump_until([&] { return !(w->flags & WINDOW_ALIVE); }));
    EXPECT_EQ(w->gl_context, nullptr);
    if (current) {
        EXPECT_EQ(current(), nullptr);   // released at teardown
    }
    EXPECT_EQ(of_kind(EVENT_CLOSED).size(), 1u);
}

//~ Placement.
TEST_F(WindowTest, MoveByClientOriginOrOuterCorner) {
    Window* w = make(500, 110, "move", 0x110);
    ASSERT_NE(w, nullptr);
    // With true the coordinates name the client area's top-left; the frame ends up to the left of
    // and above that point.
    window_move(w, 200, 150, true);
    POINT origin = client_origin(w);
    EXPECT_EQ(origin.x, 200);
    EXPECT_EQ(origin.y, 150);
    EXPECT_EQ(w->client_x, 200);   // kept current by WM_MOVE
    EXPECT_EQ(w->client_y, 150);
    EXPECT_EQ(w->client_width, 500);

    // With false the same coordinates name the outer corner, so the client origin lies further in
    // by the frame's thickness.
    window_move(w, 300, 40, false);
    RECT r = window_rect(w);
    EXPECT_EQ(r.left, 300);
    EXPECT_EQ(r.top, 40);
    EXPECT_EQ(w->outer_x, 300);
    EXPECT_EQ(r.right - r.left, w->outer_width);
    std::vector<Captured> moved = of_kind(EVENT_MOVED);
    ASSERT_FALSE(moved.empty());
    // The event reports the client origin in both modes, not the corner given to the call.
    EXPECT_EQ(moved.back().event.x, w->client_x);
    EXPECT_EQ(moved.back().event.y, w->client_y);
}

TEST_F(WindowTest, CenterUsesHalfSizesOfWorkAreaAndWindow) {
    struct Case {
        s32 work_width, work_height, outer_width, outer_height, x, y;
    };
    // The first row is 960 - 258 = 702 and 520 - 74 = 446. One more pixel of work area in the
    // second row is lost when halving and changes nothing. The last row shows that the result is
    // not held at zero, unlike placement_centred.
    const Case cases[] = {
        {1920, 1040, 517, 149, 702, 446},
        {1921, 1041, 517, 149, 702, 446},
        {1920, 1080, 1920, 1080, 0, 0},
        {300, 200, 517, 149, -108, 26},   // truncation toward zero: 150 - 258, 100 - 74
    };
    Window* w = make(400, 100, "center", 0x110);
    ASSERT_NE(w, nullptr);
    for (const Case& c : cases) {
        MoveWindow(hwnd_of(w), 10, 10, c.outer_width, c.outer_height, FALSE);
        // The expected positions hold only for this outer size, so the case stops if the window
        // did not take it or the record did not follow.
        ASSERT_EQ(w->outer_width, c.outer_width);
        Monitor m = {};
        m.work_x = 500;   // the work area's origin is not added
        m.work_y = 500;
        m.work_width = c.work_width;
        m.work_height = c.work_height;
        window_center(w, &m);
        RECT r = window_rect(w);
        EXPECT_EQ(r.left, c.x) << c.work_width;
        EXPECT_EQ(r.top, c.y) << c.work_width;
        EXPECT_EQ(r.right - r.left, c.outer_width);
    }
    RECT before = window_rect(w);
    // Without a monitor the call must leave the window where it is.
    window_center(w, nullptr);
    RECT after = window_rect(w);
    EXPECT_EQ(before.left, after.left);
}

TEST_F(WindowTest, MonitorsAreListedOnceFromTheSystem) {
    const Monitor* first = monitors_get();
    ASSERT_NE(first, nullptr);
    ASSERT_GE(monitors_count(), 1u);
    // The same pointer on a second call shows that the list is kept and not built anew.
    EXPECT_EQ(monitors_get(), first);   // cached
    EXPECT_EQ(first->flags & 0x1, 0x1);
    EXPECT_EQ(first->work_width, GetSystemMetrics(SM_CXSCREEN));   // Xvfb: no task bar
    EXPECT_EQ(first->screen_width, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(first->screen_height, GetSystemMetrics(SM_CYSCREEN));
    // Reported rates of 0 and 1 are replaced by 60, so a smaller value than 2 must not come
    // through.
    EXPECT_GT(first->refresh_rate, 1);
    ASSERT_GT(first->name.length, 0u);
    // The byte just past the counted length is a NUL, so the name can also be handed to calls that
    // take a C string.
    EXPECT_EQ(first->name.data[first->name.length], 0);
    EXPECT_EQ(std::string(first->name.data, 4), "\\\\.\\");   // \\.\DISPLAY1
    EXPECT_NE(first->handle, nullptr);
}

TEST_F(WindowTest, OperationsOnClosedOrNullWindowsDoNothing) {
    Window* w = make(300, 100, "closed", 0x110);
    ASSERT_NE(w, nullptr);
    PostMessageW(hwnd_of(w), WM_CLOSE, 0, 0);
    ASSERT_TRUE(pump_until([&] { return !(w->flags & WINDOW_ALIVE); }));
    // A valid monitor with a real work area, so that nothing but the window's closed state can
    // stop the centring.
    Monitor m = {};
    m.work_width = 1000;
    m.work_height = 1000;
    window_show(w, true);
    window_move(w, 10, 10, true);
    window_center(w, &m);
    window_present(w);
    // A null window is accepted by the same four calls and ignored.
    window_show(nullptr, true);
    window_move(nullptr, 1, 1, false);
    window_center(nullptr, &m);
    window_present(nullptr);
    EXPECT_FALSE(IsWindow(hwnd_of(w)));
    EXPECT_EQ(w->framebuffer.pixels, nullptr);
}

//~ Cursors and presentation.
TEST_F(WindowTest, CursorTable) {
    set_cursor(CURSOR_ARROW);
    // Loading a system cursor by its identifier returns the shared handle, so comparing handles is
    // enough.
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, (LPCWSTR)(void*)IDC_ARROW));
    set_cursor(CURSOR_IBEAM);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, (LPCWSTR)(void*)IDC_IBEAM));
    set_cursor(40);   // beyond the table: unchanged
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, (LPCWSTR)(void*)IDC_IBEAM));
    set_cursor(12);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, (LPCWSTR)(void*)IDC_SIZENESW));
    set_cursor(CURSOR_NONE);   // null entry: hidden
    EXPECT_EQ(GetCursor(), nullptr);
    // The cursor is already hidden at this point, and index 13 must leave it so.
    set_cursor(13);
    EXPECT_EQ(GetCursor(), nullptr);
    // The cursor outlives the test, so it is put back to the arrow for whatever runs next.
    set_cursor(CURSOR_ARROW);
}

TEST_F(WindowTest, PresentCopiesTheTopDownFramebuffer) {
    // Without a frame the client area is exactly 64 x 32, so framebuffer pixels and window pixels
    // match one to one.
    Window* w = make(64, 32, "present", WINDOW_FRAMEBUFFER | WINDOW_BORDERLESS | WINDOW_HIDDEN);
    ASSERT_NE(w, nullptr);
    window_move(w, 50, 50, true);
    // The window has to be visible: reading a pixel back from a hidden or clipped area gives no
    // colour.
    window_show(w, true);
    pump_briefly();
    Framebuffer* fb = &w->framebuffer;
    ASSERT_EQ(fb->width, 64);
    for (s32 y = 0; y < fb->height; y++) {
        // The upper 16 rows are red and the lower 16 blue, so an image presented upside down would
        // show at once.
        for (s32 x = 0; x < fb->width; x++) fb->pixels[y * fb->width + x] = y < 16 ? 0xFFFF0000u : 0xFF0000FFu;
    }
    fb->pixels[0] = 0xFF00FF00u;
    window_present(w);
    // GDI may batch drawing calls; the flush completes them before the pixels are read back.
    GdiFlush();
    HDC hdc = (HDC)w->hdc;
    // The framebuffer word is 0xAARRGGBB while a COLORREF has red in its low byte, so these checks
    // also catch swapped channels: 0xFFFF0000 must come back as RGB(255, 0, 0).
    EXPECT_EQ(GetPixel(hdc, 0, 0), RGB(0, 255, 0));    // first word: top-left
    EXPECT_EQ(GetPixel(hdc, 5, 3), RGB(255, 0, 0));    // top rows red
    EXPECT_EQ(GetPixel(hdc, 63, 31), RGB(0, 0, 255));  // bottom rows blue
}

//~ Window procedure: keys, characters, wheel, focus, moves.
struct MessageCase {
    // One native message and the fields of the event it should become; a field that the event kind
    // does not use is expected to be zero.
    const char* name;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    u8 kind;   // EVENT_NONE: no event at all
    u16 code;
    u8 state;
    u32 character;
    s32 direction;
};

TEST_F(WindowTest, MessagesBecomeEvents) {
    // In a key message's lParam bit 30 tells that the key was already down and bit 31 that it is
    // being released, which separates pressed, repeated and released. A wheel event keeps only the
    // sign of the delta: 240 gives 1, -30 gives -1, and 0 counts as up.
    const MessageCase cases[] = {
        {"key down", WM_KEYDOWN, 'A', 0x001E0001, EVENT_KEY, 'A', KEY_PRESSED, 0, 0},
        {"key auto-repeat (bit 30)", WM_KEYDOWN, 'A', 0x401E0001, EVENT_KEY, 'A', KEY_REPEATED, 0, 0},
        {"key up", WM_KEYUP, 'A', (LPARAM)0xC01E0001, EVENT_KEY, 'A', KEY_RELEASED, 0, 0},
        {"enter key", WM_KEYDOWN, VK_RETURN, 0x001C0001, EVENT_KEY, 13, KEY_PRESSED, 0, 0},
        {"system key down", WM_SYSKEYDOWN, VK_F10, 0x20440001, EVENT_KEY, VK_F10, KEY_PRESSED, 0, 0},
        {"system key up", WM_SYSKEYUP, VK_F10, (LPARAM)0xE0440001, EVENT_KEY, VK_F10, KEY_RELEASED, 0, 0},
        {"alt down", WM_SYSKEYDOWN, VK_MENU, 0x20380001, EVENT_KEY, 18, KEY_PRESSED, 0, 0},
        {"alt up", WM_SYSKEYUP, VK_MENU, (LPARAM)0xC0380001, EVENT_KEY, 18, KEY_RELEASED, 0, 0},
        {"char a", WM_CHAR, 'a', 0x001E0001, EVENT_CHAR, 0, 0, 'a', 0},
        {"char 13 arrives as 10", WM_CHAR, 13, 0x001C0001, EVENT_CHAR, 0, 0, 10, 0},
        {"char 10 stays 10", WM_CHAR, 10, 0, EVENT_CHAR, 0, 0, 10, 0},
        {"backspace char dropped", WM_CHAR, 8, 0x000E0001, EVENT_NONE, 0, 0, 0, 0},
        {"high surrogate alone", WM_CHAR, 0xD83D, 0, EVENT_CHAR, 0, 0, 0xD83D, 0},
        {"low surrogate alone", WM_CHAR, 0xDE00, 0, EVENT_CHAR, 0, 0, 0xDE00, 0},
        {"wheel two notches up", WM_MOUSEWHEEL, MAKEWPARAM(0, 240), 0, EVENT_WHEEL, 0, 0, 0, 1},
        {"wheel one notch down", WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)-120), 0, EVENT_WHEEL, 0, 0, 0, -1},
        {"wheel part notch down", WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)-30), 0, EVENT_WHEEL, 0, 0, 0, -1},
        {"wheel zero delta", WM_MOUSEWHEEL, 0, 0, EVENT_WHEEL, 0, 0, 0, 1},
        {"paint", WM_PAINT, 0, 0, EVENT_NONE, 0, 0, 0, 0},
        {"system char", WM_SYSCHAR, 'x', 0x20000001, EVENT_NONE, 0, 0, 0, 0},
        {"dead char", WM_DEADCHAR, '^', 0, EVENT_NONE, 0, 0, 0, 0},
        {"horizontal wheel", WM_MOUSEHWHEEL, MAKEWPARAM(0, 120), 0, EVENT_NONE, 0, 0, 0, 0},
        {"extra button", WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON1), 0, EVENT_NONE, 0, 0, 0, 0},
        {"double-click message", WM_LBUTTONDBLCLK, 0, 0, EVENT_NONE, 0, 0, 0, 0},
    };
    Window* w = make(300, 100, "messages", 0x110);
    ASSERT_NE(w, nullptr);
    // A known pointer position, so that the wheel events, sent with an lParam of 0, show where
    // their coordinates come from.
    SetCursorPos(321, 123);
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        // A sent message goes straight to the window procedure and skips TranslateMessage, so a
        // key down yields its key event alone and no character.
        SendMessageW(hwnd_of(w), c.message, c.wparam, c.lparam);
        if (c.kind == EVENT_NONE) {
            // The streamed text is evaluated only when the check fails, that is when there is an
            // event to read.
            EXPECT_TRUE(events.empty()) << (int)events[0].event.kind;
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        const InputEvent& e = events[0].event;
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.window, w);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.state, c.state);
        EXPECT_EQ(e.character, c.character);
        EXPECT_EQ(e.direction, c.direction);
        // Wheel events carry the pointer's screen position; the key and character events leave
        // both coordinates at zero.
        if (c.kind == EVENT_WHEEL) {
            EXPECT_EQ(e.x, 321);
            EXPECT_EQ(e.y, 123);
        } else {
            EXPECT_EQ(e.x, 0);
            EXPECT_EQ(e.y, 0);
        }
    }
    // The same messages posted go through the pump.
    events.clear();
    PostMessageW(hwnd_of(w), WM_KEYDOWN, VK_LEFT, 0x014B0001);
    PostMessageW(hwnd_of(w), WM_CHAR, 'q', 0x00100001);
    PostMessageW(hwnd_of(w), WM_CHAR, 8, 0x000E0001);
    PostMessageW(hwnd_of(w), WM_KEYUP, VK_LEFT, (LPARAM)0xC14B0001);
    // The pump counts messages, not events: the backspace character is one of the four although it
    // produces no event.
    EXPECT_EQ(window_pump_messages(), 4);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].event.code, VK_LEFT);
    EXPECT_EQ(events[1].event.character, (u32)'q');
    EXPECT_EQ(events[2].event.state, KEY_RELEASED);
    // A posted key down with a character gets its WM_CHAR from TranslateMessage.
    events.clear();
    PostMessageW(hwnd_of(w), WM_KEYDOWN, VK_RETURN, 0x001C0001);
    // One call is enough, because the pump goes on until the queue is empty and so reaches the
    // WM_CHAR queued behind the key.
    window_pump_messages();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event.code, 13);
    EXPECT_EQ(events[1].event.kind, EVENT_CHAR);
    // Enter's character 13 arrives as 10 on this path too.
    EXPECT_EQ(events[1].event.character, 10u);
}

// The window-menu commands the default procedure sends while a test runs.
std::vector<WPARAM> menu_commands;
// A hook that sees each message sent to this thread's windows before their procedure does. It only
// records and passes on, so the behaviour under test is unchanged except for the Escape below.
LRESULT CALLBACK watch_sent_messages(int code, WPARAM wparam, LPARAM lparam) {
    const CWPSTRUCT* sent = (const CWPSTRUCT*)lparam;
    // The hook code is checked first, since lParam describes a message only for HC_ACTION.
    if (code == HC_ACTION && sent->message == WM_SYSCOMMAND) {
        // The system uses the low four bits of a WM_SYSCOMMAND wParam for itself, so they are
        // masked off before comparing.
        menu_commands.push_back(sent->wParam & 0xFFF0);
        // A started menu loop would wait for keys: Escape ends it so the test can fail.
        if ((sent->wParam & 0xFFF0) == SC_KEYMENU) PostMessageW(sent->hwnd, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

TEST_F(WindowTest, AltBackspaceIsNoMenuMnemonic) {
    Window* w = make(300, 100, "alt backspace", 0x110);
    ASSERT_NE(w, nullptr);
    // Limited to the current thread; the procedure lies in this process, so no module handle is
    // needed.
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, watch_sent_messages, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    // The list is shared with the other hook test and could still hold that one's commands.
    menu_commands.clear();
    // The character TranslateMessage makes of Alt+Backspace: the default procedure never sees
    // it, so no SC_KEYMENU (and no beep for a menu that is not there).
    EXPECT_EQ(SendMessageW(hwnd_of(w), WM_SYSCHAR, 8, 0x200E0001), 0);
    window_pump_messages();
    EXPECT_TRUE(menu_commands.empty());
    // Another Alt character still reaches it, as the hook sees.
    SendMessageW(hwnd_of(w), WM_SYSCHAR, 'x', 0x202D0001);
    window_pump_messages();
    // Removed before the assertion below, which would otherwise leave the test with the hook still
    // installed.
    UnhookWindowsHookEx(hook);
    ASSERT_EQ(menu_commands.size(), 1u);
    EXPECT_EQ(menu_commands[0] & 0xFFF0, (WPARAM)SC_KEYMENU);
}

TEST_F(WindowTest, AltAloneReturnsZeroAndLeavesNoMenu) {
    Window* w = make(300, 100, "alt", 0x110);
    ASSERT_NE(w, nullptr);
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, watch_sent_messages, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    menu_commands.clear();
    // A result of 0 marks the message as handled; bit 29 of lParam, set in 0x20380001, says that
    // Alt is down.
    EXPECT_EQ(SendMessageW(hwnd_of(w), WM_SYSKEYDOWN, VK_MENU, 0x20380001), 0);
    EXPECT_EQ(SendMessageW(hwnd_of(w), WM_SYSKEYUP, VK_MENU, (LPARAM)0xC0380001), 0);
    window_pump_messages();
    UnhookWindowsHookEx(hook);
    // The default procedure, had it seen the release, would have sent SC_KEYMENU.
    EXPECT_TRUE(menu_commands.empty()) << std::hex << menu_commands[0];
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].event.state, KEY_RELEASED);
    events.clear();
    // An ordinary key after the Alt press and release must reach the window as usual. Had a menu
    // loop started, it would have swallowed the key.
    PostMessageW(hwnd_of(w), WM_KEYDOWN, 'X', 0x002D0001);
    window_pump_messages();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event.code, 'X');
    // The key code is the capital 'X', but the character is lower case because Shift is not down.
    EXPECT_EQ(events[1].event.character, (u32)'x');
    // Alt+F4 reaches the default procedure through F4 and closes the window.
    events.clear();
    SendMessageW(hwnd_of(w), WM_SYSKEYDOWN, VK_F4, 0x203E0001);
    pump_until([&] { return !(w->flags & WINDOW_ALIVE); });
    EXPECT_FALSE(w->flags & WINDOW_ALIVE);
    EXPECT_EQ(of_kind(EVENT_CLOSED).size(), 1u);
}

TEST_F(WindowTest, FocusAndMoveMessages) {
    Window* w = make(300, 100, "focus", 0x110);
    ASSERT_NE(w, nullptr);
    events.clear();
    // Sent by hand, so the test depends neither on a window manager nor on real focus; the flag
    // and the event must follow the message alone.
    SendMessageW(hwnd_of(w), WM_KILLFOCUS, 0, 0);
    EXPECT_FALSE(w->flags & WINDOW_FOCUSED);
    SendMessageW(hwnd_of(w), WM_SETFOCUS, 0, 0);
    EXPECT_TRUE(w->flags & WINDOW_FOCUSED);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event.kind, EVENT_FOCUS);
    EXPECT_EQ(events[0].event.gained, 0);
    EXPECT_EQ(events[1].event.gained, 1);

    // The event carries lParam's halves as signed values (a window left of the primary monitor
    // has a negative x); the record comes from the native window.
    events.clear();
    // The low half is 0xFFF8, which read as unsigned would be 65528; the event must extend the
    // sign and give -8.
    SendMessageW(hwnd_of(w), WM_MOVE, 0, MAKELPARAM((WORD)-8, 77));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event.kind, EVENT_MOVED);
    EXPECT_EQ(events[0].event.x, -8);
    EXPECT_EQ(events[0].event.y, 77);
    // The made-up message moved nothing, so the record has to stay at the window's true origin
    // rather than take the -8.
    EXPECT_EQ(w->client_x, client_origin(w).x);
}

//~ Display scale.
TEST_F(WindowTest, DpiIsReadAtCreationAndFollowsWmDpiChanged) {
    Window* w = make(500, 110, "dpi", 0x110);
    ASSERT_NE(w, nullptr);
    HWND hwnd = hwnd_of(w);
    // This test's prefix runs at the default 96 DPI; the system and the window agree.
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(w->dpi, GetDeviceCaps(screen, LOGPIXELSX));
    ReleaseDC(nullptr, screen);
    // The frame's share of the outer size. The suggested rectangles below are outer ones, so it is
    // added to each client size.
    const int frame_w = w->outer_width - w->client_width, frame_h = w->outer_height - w->client_height;

    // Moved to a 200 % display: the system suggests twice the client size at a new place.
    // The window takes that rectangle, and the record, the framebuffer and the callback see it.
    struct Step {
        int dpi, x, y, client_w, client_h;
    };
    // Client sizes scale with DPI over 96: 192 doubles 500 x 110 to 1000 x 220, 144 gives one and
    // a half times, 750 x 165, and 96 returns to the start.
    const Step steps[] = {{192, 120, 90, 1000, 220}, {144, 40, 30, 750, 165}, {96, 10, 20, 500, 110}};
    for (const Step& step : steps) {
        events.clear();
        RECT suggested = {step.x, step.y, step.x + step.client_w + frame_w, step.y + step.client_h + frame_h};
        LRESULT result = SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(step.dpi, step.dpi), (LPARAM)&suggested);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(w->dpi, step.dpi);
        RECT outer = window_rect(w);
        EXPECT_EQ(outer.left, step.x) << step.dpi;
        EXPECT_EQ(outer.top, step.y) << step.dpi;
        EXPECT_EQ(w->outer_x, step.x) << step.dpi;
        EXPECT_EQ(w->client_width, step.client_w) << step.dpi;
        EXPECT_EQ(w->client_height, step.client_h) << step.dpi;
        EXPECT_EQ(w->framebuffer.width, step.client_w) << step.dpi;
        EXPECT_EQ(w->framebuffer.height, step.client_h) << step.dpi;
        // Exactly one of each is expected, so a redraw tied to either event is not repeated within
        // one change of scale.
        std::vector<Captured> changed = of_kind(EVENT_DPI_CHANGED), resized = of_kind(EVENT_RESIZED);
        ASSERT_EQ(changed.size(), 1u) << step.dpi;
        EXPECT_EQ(changed[0].event.dpi, step.dpi);
        EXPECT_EQ(changed[0].event.window, w);
        ASSERT_EQ(resized.size(), 1u) << step.dpi;
        EXPECT_EQ(resized[0].event.width, step.client_w);
        // The resize comes before the change is announced, so a redraw then sees both.
        size_t at_resize = 0, at_change = 0;
        // With one event of each kind, confirmed above, these two indexes are well defined and
        // give the order of arrival.
        for (size_t i = 0; i < events.size(); i++) {
            if (events[i].event.kind == EVENT_RESIZED) at_resize = i;
            if (events[i].event.kind == EVENT_DPI_CHANGED) at_change = i;
        }
        EXPECT_LT(at_resize, at_change) << step.dpi;
    }

    // Without a suggested rectangle only the scale changes.
    events.clear();
    SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(120, 120), 0);
    EXPECT_EQ(w->dpi, 120);
    // The size left by the last step, at 96 DPI, remains: the window does not scale itself when
    // the system suggests nothing.
    EXPECT_EQ(w->client_width, 500);
    EXPECT_TRUE(of_kind(EVENT_RESIZED).empty());
    EXPECT_EQ(of_kind(EVENT_DPI_CHANGED).size(), 1u);
}

TEST_F(WindowTest, ResizeClientKeepsTheCornerAndTheFrame) {
    Window* w = make(500, 110, "resize", 0x110);
    ASSERT_NE(w, nullptr);
    window_move(w, 200, 150, true);
    window_pump_messages();
    // Takes a client size; the call has to add the frame itself and keep the position.
    window_resize_client(w, 750, 165);
    RECT client = {};
    GetClientRect(hwnd_of(w), &client);
    EXPECT_EQ(client.right, 750);
    EXPECT_EQ(client.bottom, 165);
    EXPECT_EQ(w->client_width, 750);
    EXPECT_EQ(w->client_height, 165);
    EXPECT_EQ(w->framebuffer.width, 750);
    // The client origin set by the move must survive the resize, so the window grows to the right
    // and downward only.
    EXPECT_EQ(client_origin(w).x, 200);
    EXPECT_EQ(client_origin(w).y, 150);
    EXPECT_EQ(w->client_x, 200);
}

//~ Pointer and buttons.
TEST_F(WindowTest, PointerEntersAndLeaves) {
    Window* w = make(300, 100, "pointer", WINDOW_FRAMEBUFFER | WINDOW_BORDERLESS | WINDOW_HIDDEN);
    ASSERT_NE(w, nullptr);
    // Without a frame the window covers 300 x 100 pixels from (100, 100), so (150, 130) is inside
    // and (1500, 900) is well outside.
    window_move(w, 100, 100, true);
    window_show(w, true);
    // The pointer starts outside and the queue is drained, so the first move recorded afterwards
    // is a true entry.
    SetCursorPos(1500, 900);
    pump_briefly();
    events.clear();
    // The real pointer goes in and out; the leave notice comes from the tracking asked for
    // on entry.
    SetCursorPos(150, 130);
    ASSERT_TRUE(pump_until([] { return !of_kind(EVENT_POINTER).empty(); }));
    std::vector<Captured> p = of_kind(EVENT_POINTER);
    // Crossing is 1 on entry and 2 on leaving; a move within the window has 0.
    EXPECT_EQ(p[0].event.crossing, 0x1);
    // Screen coordinates: within the client area this point would be (50, 30).
    EXPECT_EQ(p[0].event.x, 150);
    EXPECT_EQ(p[0].event.y, 130);
    EXPECT_TRUE(w->pointer_flags & POINTER_INSIDE);
    SetCursorPos(1500, 900);
    // Reading the last pointer event is allowed here, because the entry is still in the list and
    // it cannot be empty.
    ASSERT_TRUE(pump_until([] { return of_kind(EVENT_POINTER).back().event.crossing == 0x2; }));
    EXPECT_FALSE(w->pointer_flags & POINTER_INSIDE);
    // The system's leave tracking ends with the notice it sends, so it must be asked for again on
    // each entry. This second round would wait in vain for its leave if that happened only once.
    SetCursorPos(160, 140);
    ASSERT_TRUE(pump_until([] { return of_kind(EVENT_POINTER).back().event.crossing == 0x1; }));
    SetCursorPos(1500, 900);
    ASSERT_TRUE(pump_until([] { return of_kind(EVENT_POINTER).back().event.crossing == 0x2; }));

    // While inside, moves carry no crossing.
    events.clear();
    // The real pointer is outside now, so the flag is set by hand; the sent moves are then taken
    // as moves within the window.
    w->pointer_flags |= POINTER_INSIDE;
    SendMessageW(hwnd_of(w), WM_MOUSEMOVE, 0, MAKELPARAM(6, 6));
    SendMessageW(hwnd_of(w), WM_MOUSEMOVE, 0, MAKELPARAM(7, 6));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event.crossing, 0);
    EXPECT_EQ(events[1].event.crossing, 0);
    SendMessageW(hwnd_of(w), WM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(w->pointer_flags & POINTER_INSIDE);
    EXPECT_EQ(events.back().event.crossing, 0x2);
}

TEST_F(WindowTest, ButtonsCaptureThePointer) {
    struct Case {
        UINT down, up;
        u16 code;
    };
    const Case cases[] = {
        {WM_LBUTTONDOWN, WM_LBUTTONUP, CODE_MOUSE_LEFT},
        {WM_MBUTTONDOWN, WM_MBUTTONUP, CODE_MOUSE_MIDDLE},
        {WM_RBUTTONDOWN, WM_RBUTTONUP, CODE_MOUSE_RIGHT},
    };
    Window* w = make(300, 100, "buttons", 0x110);
    ASSERT_NE(w, nullptr);
    // The pointer's real place differs from the client points sent below, which shows which of the
    // two the events report.
    SetCursorPos(444, 333);
    int spot = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        events.clear();
        spot += 50;
        SendMessageW(hwnd_of(w), c.down, 0, MAKELPARAM(spot, 10));
        // Capture on press keeps the release coming to this window even if the pointer is dragged
        // out of it.
        EXPECT_EQ(GetCapture(), hwnd_of(w));
        SendMessageW(hwnd_of(w), c.up, 0, MAKELPARAM(spot, 10));
        // The release must give the capture back, or other windows would get no mouse input.
        EXPECT_EQ(GetCapture(), nullptr);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].event.kind, EVENT_BUTTON);
        EXPECT_EQ(events[0].event.code, c.code);
        EXPECT_EQ(events[0].event.state, KEY_PRESSED);
        EXPECT_EQ(events[0].event.x, 444);   // screen position, not lParam's
        EXPECT_EQ(events[0].event.y, 333);
        EXPECT_EQ(events[1].event.code, c.code);
        EXPECT_EQ(events[1].event.state, KEY_RELEASED);
        EXPECT_EQ(events[1].event.double_click, 0);
    }
}

// Presses posted one after another (the pump gives each its posting time), with an optional
// pause before a press; returns the double_click flags of the presses.
struct Press {
    UINT message;
    int x, y;
    // Slept before the press is posted, so the pause shows up in the message's own time.
    DWORD pause_ms;
};
// Clears the events first and leaves those of this run in the list, which click_counts relies on.
std::vector<int> double_clicks(Window* w, const std::vector<Press>& presses) {
    events.clear();
    for (const Press& p : presses) {
        if (p.pause_ms) Sleep(p.pause_ms);
        PostMessageW(hwnd_of(w), p.message, 0, MAKELPARAM(p.x, p.y));
        // Each press is handled before the next is posted. The pump, not a direct send, is used
        // because the time between presses is taken from the queued messages.
        window_pump_messages();
    }
    std::vector<int> flags;
    for (const Captured& c : of_kind(EVENT_BUTTON)) {
        if (c.event.state == KEY_PRESSED) flags.push_back(c.event.double_click);
    }
    return flags;
}

std::vector<int> click_counts(Window* w, const std::vector<Press>& presses) {
    // Only the events it leaves behind matter here; the returned flags are dropped and the same
    // presses are read again for their run counts.
    double_clicks(w, presses);
    std::vector<int> counts;
    for (const Captured& c : of_kind(EVENT_BUTTON)) {
        if (c.event.state == KEY_PRESSED) counts.push_back(c.event.clicks);
    }
    return counts;
}

TEST_F(WindowTest, DoubleClickPerButtonTimeAndDistance) {
    Window* w = make(300, 100, "clicks", 0x110);
    ASSERT_NE(w, nullptr);
    const int cx = GetSystemMetrics(SM_CXDOUBLECLK);
    const int cy = GetSystemMetrics(SM_CYDOUBLECLK);
    // Just beyond the system's double-click time, whatever it is set to on this machine.
    const DWORD later = GetDoubleClickTime() + 100;
    // Each case starts far from where the previous one ended, so its first press is single.
    struct Case {
        const char* name;
        std::vector<Press> presses;
        std::vector<int> expected;
    };
    // The limits are exclusive: a second press cx - 1 pixels away still pairs, one cx away does
    // not. A pair needs the same button, and a finished pair does not reach to a third press,
    // hence {0, 1, 0}. Negative client coordinates must be measured by their true distance.
    const Case cases[] = {
        {"two then a third", {{WM_LBUTTONDOWN, 20, 20, 0}, {WM_LBUTTONDOWN, 20, 20, 0}, {WM_LBUTTONDOWN, 20, 20, 0}}, {0, 1, 0}},
        {"left then right", {{WM_LBUTTONDOWN, 120, 20, 0}, {WM_RBUTTONDOWN, 120, 20, 0}}, {0, 0}},
        {"right twice", {{WM_RBUTTONDOWN, 220, 20, 0}, {WM_RBUTTONDOWN, 220, 20, 0}}, {0, 1}},
        {"middle twice", {{WM_MBUTTONDOWN, 320, 20, 0}, {WM_MBUTTONDOWN, 320, 20, 0}}, {0, 1}},
        {"just inside x", {{WM_LBUTTONDOWN, 420, 20, 0}, {WM_LBUTTONDOWN, 420 + cx - 1, 20, 0}}, {0, 1}},
        {"too far in x", {{WM_LBUTTONDOWN, 520, 20, 0}, {WM_LBUTTONDOWN, 520 + cx, 20, 0}}, {0, 0}},
        {"too far in y", {{WM_LBUTTONDOWN, 620, 20, 0}, {WM_LBUTTONDOWN, 620, 20 + cy, 0}}, {0, 0}},
        {"negative client coordinates", {{WM_LBUTTONDOWN, -720, -5, 0}, {WM_LBUTTONDOWN, -720 + cx - 1, -5, 0}}, {0, 1}},
        {"too late", {{WM_LBUTTONDOWN, 820, 20, 0}, {WM_LBUTTONDOWN, 820, 20, later}}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(double_clicks(w, c.presses), c.expected);
    }
    // The press after a double click, as quick and as close, is the third of a run.
    const std::vector<Press> run = {{WM_LBUTTONDOWN, 40, 60, 0}, {WM_LBUTTONDOWN, 40, 60, 0},
                                    {WM_LBUTTONDOWN, 41, 60, 0}, {WM_LBUTTONDOWN, 41, 60, later}};
    // The third press is not a double click, yet its count is 3; the two results are kept apart.
    // The last press comes too late and starts again at 1.
    EXPECT_EQ(click_counts(w, run), (std::vector<int>{1, 2, 3, 1}));
    // The presses above had no releases, so the window still holds the pointer.
    ReleaseCapture();
}

//~ Resizing and the framebuffer.
TEST_F(WindowTest, MinimisingKeepsTheBlock) {
    Window* w = make(500, 110, "minimise", 0x110);
    ASSERT_NE(w, nullptr);
    u32* pixels = w->framebuffer.pixels;
    events.clear();
    ShowWindow(hwnd_of(w), SW_MINIMIZE);
    // Waits for the size to arrive instead of checking at once, since minimising may take more
    // than one round of messages.
    ASSERT_TRUE(pump_until([&] { return w->framebuffer.width == 0; }));
    EXPECT_EQ(w->framebuffer.height, 0);
    // Handling messages alone must not run the idle fit, which would shrink an empty framebuffer's
    // block to a capacity of 1. Keeping the block lets the restore below go on with the same
    // pixels.
    EXPECT_EQ(w->framebuffer.pixels, pixels);
    EXPECT_EQ(w->framebuffer.capacity, 262144u);
    std::vector<Captured> resized = of_kind(EVENT_RESIZED);
    ASSERT_FALSE(resized.empty());
    EXPECT_EQ(resized.back().event.width, 0);
    EXPECT_EQ(resized.back().event.height, 0);

    ShowWindow(hwnd_of(w), SW_RESTORE);
    ASSERT_TRUE(pump_until([&] { return w->framebuffer.width == 500; }));
    EXPECT_EQ(w->framebuffer.height, 110);
    EXPECT_EQ(w->framebuffer.pixels, pixels);
}

TEST_F(WindowTest, GrowthToTheNextPowerOfTwoNeverShrinks) {
    Window* w = make(800, 600, "growth", 0x110);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->client_width, 800);
    // 800 x 600 x 4 = 1920000 rounds up to 2097152. The step to 1024 x 768 needs 3145728 bytes and
    // so a block of 4194304.
    EXPECT_EQ(w->framebuffer.capacity, 2097152u);

    events.clear();
    set_client_size(w, 1024, 768);
    EXPECT_EQ(w->framebuffer.width, 1024);
    EXPECT_EQ(w->framebuffer.height, 768);
    EXPECT_EQ(w->framebuffer.capacity, 4194304u);
    // The whole grown block is usable.
    w->framebuffer.pixels[1024 * 768 - 1] = 0x12345678u;
    u32* grown = w->framebuffer.pixels;
    std::vector<Captured> resized = of_kind(EVENT_RESIZED);
    ASSERT_FALSE(resized.empty());
    EXPECT_EQ(resized.back().event.width, 1024);
    EXPECT_EQ(resized.back().event.height, 768);

    // This size would fit a block half as large, but a resize alone does not give memory back.
    set_client_size(w, 800, 600);
    EXPECT_EQ(w->framebuffer.width, 800);
    EXPECT_EQ(w->framebuffer.height, 600);
    EXPECT_EQ(w->framebuffer.capacity, 4194304u);
    EXPECT_EQ(w->framebuffer.pixels, grown);
    // Reads the old last pixel beyond the present 800 x 600 area, which is still inside the kept
    // block.
    EXPECT_EQ(grown[1024 * 768 - 1], 0x12345678u);   // not cleared either
}

TEST_F(WindowTest, AreaBeyondThe32BitProductIsRefusedWithoutTrace) {
    // 40000 x 30000 x 4 bytes wraps the 32-bit product to a capacity far below the pixels:
    // creation takes the path of a failed block and leaves no native window behind.
    // (A popup without sizing border is made at the size asked for.)
    Window* big = make(40000, 30000, "too big", WINDOW_BORDERLESS | WINDOW_HIDDEN | WINDOW_FRAMEBUFFER);
    EXPECT_EQ(big, nullptr);
    // A refused creation must not leave an entry in the list either, where a later message could
    // be matched to it.
    EXPECT_EQ(window_list.count, 0u);
    // Searches the system for a top-level window of the shared class; it can expect none because
    // the fixture began with an empty list.
    EXPECT_EQ(FindWindowW(L"kel_sharedWindowClass", nullptr), nullptr);
    EXPECT_TRUE(of_kind(EVENT_CLOSED).empty());
    // The same flags at a sane size work, and the class is still usable.
    Window* w = make(300, 100, "sane", WINDOW_BORDERLESS | WINDOW_HIDDEN | WINDOW_FRAMEBUFFER);
    ASSERT_NE(w, nullptr);
    // 300 x 100 x 4 = 120000, rounded up to 131072.
    EXPECT_EQ(w->framebuffer.capacity, 131072u);
}

//~ Dropped files.
// A real drop handle as the shell makes it: DROPFILES followed by wide, NUL-separated paths.
HDROP make_drop(const std::vector<std::wstring>& paths, POINT point) {
    // Counted in wide characters: each path with its NUL, plus two for the end of the list.
    size_t units = 2;   // the list ends with an empty string
    for (const std::wstring& p : paths) units += p.size() + 1;
    // GHND asks for movable, zeroed memory, so any character not written below is already a NUL.
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + units * sizeof(wchar_t));
    if (!memory) return nullptr;
    DROPFILES* header = (DROPFILES*)GlobalLock(memory);
    // An offset in bytes from the start of the structure to the first path, not a pointer.
    header->pFiles = sizeof(DROPFILES);
    header->pt = point;
    // The point is in client coordinates; TRUE would mean screen coordinates.
    header->fNC = FALSE;
    header->fWide = TRUE;
    wchar_t* at = (wchar_t*)(header + 1);
    for (const std::wstring& p : paths) {
        memcpy(at, p.c_str(), (p.size() + 1) * sizeof(wchar_t));
        at += p.size() + 1;
    }
    *at = 0;
    GlobalUnlock(memory);
    // The window that gets the message takes over the handle and releases it, so the tests do not
    // free it.
    return (HDROP)memory;
}

TEST_F(WindowTest, DropsDeliverUtf8PathsWithForwardSlashes) {
    struct Case {
        const char* name;
        std::vector<std::wstring> paths;
        std::string block;
    };
    // NOTE: no empty drop here: Wine counts a list without paths as one empty path.
    const std::wstring long_path(3000, L'a');
    // The blocks contain NULs, so their lengths are given explicitly; a plain literal would end at
    // the first one. In the first case 15 + 1 bytes, 17 + 1 with two-byte letters counted as
    // such... and the closing NUL are all part of the comparison.
    const Case cases[] = {
        {"two files", {L"C:\\data\\one.txt", L"D:\\tmp\\zo\x00EB \x00FC.txt"},
         std::string("C:/data/one.txt\0D:/tmp/zo\xC3\xAB \xC3\xBC.txt\0\0", 36)},
        {"astral character", {L"C:\\\xD83D\xDE00"}, std::string("C:/\xF0\x9F\x98\x80\0\0", 9)},
        {"long path cut to 2047 units", {long_path}, std::string(2047, 'a') + std::string("\0\0", 2)},
    };
    Window* w = make(300, 100, "drop", 0x110);
    ASSERT_NE(w, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        HDROP drop = make_drop(c.paths, POINT{12, 34});
        ASSERT_NE(drop, nullptr);
        SendMessageW(hwnd_of(w), WM_DROPFILES, (WPARAM)drop, 0);
        ASSERT_EQ(events.size(), 1u);
        const Captured& e = events[0];
        EXPECT_EQ(e.event.kind, EVENT_DROP);
        // The count comes from the drop itself; a path that was cut short still counts as one.
        EXPECT_EQ(e.event.count, (u32)c.paths.size());
        EXPECT_EQ(e.event.x, 12);
        EXPECT_EQ(e.event.y, 34);
        EXPECT_EQ(e.paths, c.block);
        // The handle was released once read.
        EXPECT_EQ(GlobalSize(drop), 0u);
    }
    // Posted like the shell does: through the pump.
    events.clear();
    // The handle passes through the queue, and reading it must work just as well once the posting
    // call has returned.
    PostMessageW(hwnd_of(w), WM_DROPFILES, (WPARAM)make_drop({L"E:\\x"}, POINT{1, 2}), 0);
    window_pump_messages();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].paths, std::string("E:/x\0\0", 6));
}

//~ Closing.
TEST_F(WindowTest, ClosingDeliversOneClosedEventAndUnlists) {
    struct Case {
        const char* name;
        std::function<void(HWND)> close;
    };
    // Four ways to end a window that must look the same from outside. The posted ones take effect
    // in the pump, the sent and direct ones before the call returns. WM_QUIT posted with a window
    // handle arrives as a message for that window and closes it.
    const Case cases[] = {
        {"posted WM_CLOSE", [](HWND h) { PostMessageW(h, WM_CLOSE, 0, 0); }},
        {"sent WM_CLOSE", [](HWND h) { SendMessageW(h, WM_CLOSE, 0, 0); }},
        {"DestroyWindow", [](HWND h) { DestroyWindow(h); }},
        {"posted WM_QUIT to the window", [](HWND h) { PostMessageW(h, WM_QUIT, 0, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window* w = make(500, 110, "close", 0x110);
        ASSERT_NE(w, nullptr);
        HWND hwnd = hwnd_of(w);
        ASSERT_EQ(window_list.count, 1u);
        // Drops whatever creation reported, so the checks below count only what closing delivers.
        events.clear();
        c.close(hwnd);
        ASSERT_TRUE(pump_until([&] { return !(w->flags & WINDOW_ALIVE); }));
        // The native window no longer exists, so this send must neither reach the record nor add a
        // second closed event.
        SendMessageW(hwnd, WM_CLOSE, 0, 0);   // a late message for the gone window
        window_pump_messages();
        std::vector<Captured> closed = of_kind(EVENT_CLOSED);
        ASSERT_EQ(closed.size(), 1u);
        EXPECT_EQ(closed[0].event.window, w);
        // Nothing may follow the closed event, so a client can treat it as the last word about the
        // window.
        EXPECT_EQ(events.back().event.kind, EVENT_CLOSED);
        EXPECT_FALSE(IsWindow(hwnd));
        EXPECT_EQ(window_list.count, 0u);
        // The record stays readable.
        EXPECT_EQ(w->flags & (WINDOW_ALIVE | WINDOW_FRAMEBUFFER), 0);
        // Flags given at creation survive the close; only the state bits checked above are
        // removed.
        EXPECT_EQ(w->flags & 0x100, 0x100);
        EXPECT_EQ(w->framebuffer.pixels, nullptr);
        EXPECT_EQ(w->framebuffer.width, 0);
        EXPECT_EQ(w->framebuffer.height, 0);
        // A released framebuffer has a capacity of 0, while an empty but live one has 1.
        EXPECT_EQ(w->framebuffer.capacity, 0u);
        // The last known client size is kept for whoever reads the record afterwards.
        EXPECT_EQ(w->client_width, 500);
    }
}

TEST_F(WindowTest, ClosingOneOfThreeKeepsTheOthersInOrder) {
    Window* a = make(100, 50, "a", WINDOW_HIDDEN);
    Window* b = make(100, 50, "b", WINDOW_HIDDEN);
    Window* c = make(100, 50, "c", WINDOW_HIDDEN);
    ASSERT_TRUE(a && b && c);
    ASSERT_EQ(window_list.count, 3u);
    SendMessageW(hwnd_of(b), WM_CLOSE, 0, 0);
    ASSERT_EQ(window_list.count, 2u);
    // The gap left by the middle window is closed and the remaining two keep their order of
    // creation.
    EXPECT_EQ(window_list.items[0], a);
    EXPECT_EQ(window_list.items[1], c);
    // Messages still reach the remaining windows.
    events.clear();
    SendMessageW(hwnd_of(c), WM_CHAR, 'z', 0);
    // The event names the window that moved up in the list, so messages are still matched to the
    // right record after the removal.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event.window, c);
    // A fifth window grows the list past its first four slots.
    Window* d = make(100, 50, "d", WINDOW_HIDDEN);
    Window* e = make(100, 50, "e", WINDOW_HIDDEN);
    Window* f = make(100, 50, "f", WINDOW_HIDDEN);
    ASSERT_TRUE(d && e && f);
    ASSERT_EQ(window_list.count, 5u);
    // Two windows were left and three were added, so the newest is at index 4: new windows go to
    // the end.
    EXPECT_EQ(window_list.items[4], f);
}

TEST_F(WindowTest, WithoutCallbackTheBookkeepingStillHappens) {
    Window* w = make(500, 110, "no callback", 0x110);
    ASSERT_NE(w, nullptr);
    set_event_callback(nullptr);
    // From here on each message is handled with no one to report to; the sizes and flags must
    // change just as they do with a callback.
    set_client_size(w, 1024, 768);
    EXPECT_EQ(w->framebuffer.capacity, 4194304u);
    SendMessageW(hwnd_of(w), WM_KILLFOCUS, 0, 0);
    EXPECT_FALSE(w->flags & WINDOW_FOCUSED);
    // A drop has nobody to receive its paths here, and handling it must simply pass.
    SendMessageW(hwnd_of(w), WM_DROPFILES, (WPARAM)make_drop({L"C:\\a"}, POINT{0, 0}), 0);
    SendMessageW(hwnd_of(w), WM_CLOSE, 0, 0);
    EXPECT_FALSE(w->flags & WINDOW_ALIVE);
    EXPECT_EQ(window_list.count, 0u);
    // The list was last emptied before the window was made, so this also shows that creating it
    // reported no event.
    EXPECT_TRUE(events.empty());
}

}  // namespace
