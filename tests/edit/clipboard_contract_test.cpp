// What every clipboard twin gives (compiled against clipboard_headless.cpp natively and against
// clipboard_win32.cpp under Wine): the text up to its first NUL in a caller-owned block with
// a NUL after it, and nothing for empty text.
#include "edit/clipboard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string get() {
    Str text = clipboard_get_text();
    std::string out = text.data ? std::string(text.data, text.length) : "<none>";
    if (text.data) {
        EXPECT_EQ(text.data[text.length], 0);
        heap_free((void*)text.data);
    } else {
        EXPECT_EQ(text.length, 0u);
    }
    return out;
}

TEST(ClipboardContract, RoundTripsTextUpToItsFirstNul) {
    const struct {
        Str set;
        const char* want;
    } cases[] = {
        {STR("3.14"), "3.14"},
        {STR("caf\xC3\xA9\t\n"), "caf\xC3\xA9\t\n"},
        {Str{5, "ab\0cd"}, "ab"},
        {Str{3, "\0cd"}, "<none>"},
        {Str{0, nullptr}, "<none>"},
        {STR(""), "<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_TRUE(clipboard_set_text(c.set));
        EXPECT_EQ(get(), c.want);
    }
}

TEST(ClipboardContract, TheCallerOwnsItsCopy) {
    char source[] = "12+345";
    clipboard_set_text(Str{6, source});
    source[0] = '9';   // the clipboard keeps its own copy
    Str first = clipboard_get_text();
    ASSERT_NE(first.data, nullptr);
    ((char*)first.data)[1] = '!';   // and hands out a fresh one each time
    EXPECT_EQ(get(), "12+345");
    heap_free((void*)first.data);
}

}  // namespace
