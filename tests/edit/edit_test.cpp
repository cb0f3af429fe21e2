// The editor driven through edit_handle_event the way the event callback drives it: every key
// is recorded in the input state table first, then handed over. Tables per behaviour: word and
// character moves, deletion, typing (UTF-8, surrogates, the Ctrl rule), selection keys,
// cut/copy/paste through a clipboard double, growth, and growth that fails.
#include "edit/edit.h"

#include "edit_doubles.h"
#include "tests/support/events.h"
#include "tests/support/failing_heap.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

void record_key(u16 code, u8 state) {
    InputEvent event = key_event(code, state);
    input_record_event(&event);
}

// A field and the edit state set up for one case; keys go through the input table.
struct Editor {
    TextBuffer field = {};
    EditState cursors = {};
    EditHistory history = {};

    Editor(const std::string& text, std::vector<CursorRange> ranges, u64 capacity = 1024) {
        field = textbuffer_init(capacity);
        textbuffer_set(&field, text.data(), text.size());
        cursors = dynarray_make(sizeof(CursorRange), 16);
        for (CursorRange r : ranges) dynarray_push(&cursors, sizeof(CursorRange), &r);
        // Keeps the table's change lists short, as the main loop does once per iteration.
        input_reset_transients();
    }
    Editor(const std::string& text, s32 anchor, s32 head, u64 capacity = 1024)
        : Editor(text, std::vector<CursorRange>{{anchor, head}}, capacity) {}
    ~Editor() {
        heap_free(field.data);
        heap_free(cursors.items);
        edit_history_clear(&history);
    }

    bool send(const InputEvent& event) {
        if (event.kind == EVENT_KEY) input_record_event(&event);
        bool changed = false;
        edit_handle_event(&field, &cursors, &history, &event, &changed);
        return changed;
    }
    bool key(u16 code, u8 state) { return send(key_event(code, state)); }
    // Holds the modifiers, presses and releases the key, lets the modifiers go (in reverse).
    // Returns what the key's press reported.
    bool chord(const std::vector<u16>& modifiers, u16 code) {
        for (u16 m : modifiers) key(m, KEY_PRESSED);
        bool changed = key(code, KEY_PRESSED);
        key(code, KEY_RELEASED);
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) record_key(*it, KEY_RELEASED);
        return changed;
    }
    bool type(u32 character) { return send(char_event(character)); }

    std::string text() const { return std::string(field.data, field.length); }
    CursorRange range(s64 i = 0) const { return DYNARRAY_AT(cursors, CursorRange, i); }
};

// Every test starts with all keys up, an empty clipboard double and a heap that does not fail.
class EditTest : public ::testing::Test {
protected:
    void SetUp() override { release_all(); doubles::reset(); }
    void TearDown() override {
        release_all();
        doubles::reset();
        // A high surrogate may still be waiting for its partner; resolve it away from any case.
        Editor scratch("", 0, 0);
        scratch.type('x');
    }
    static void release_all() {
        for (u16 code : {KEY_SHIFT, KEY_CTRL, KEY_ALT}) record_key(code, KEY_RELEASED);
    }
};

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char byte : bytes) {
        unsigned char c = (unsigned char)byte;
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

//~ Moves

struct MoveCase {
    const char* text;
    s32 anchor, head;
    std::vector<u16> modifiers;
    u16 key;
    s32 want_anchor, want_head;
};

TEST_F(EditTest, MovesByCharacterWordAndToTheEnds) {
    const MoveCase cases[] = {
        // Word steps stop after a separator going left, before one going right.
        {"12+345", 6, 6, {KEY_CTRL}, KEY_LEFT, 3, 3},
        {"12+345", 3, 3, {KEY_CTRL}, KEY_LEFT, 0, 0},
        {"12+345", 0, 0, {KEY_CTRL}, KEY_RIGHT, 2, 2},
        {"12+345", 2, 2, {KEY_CTRL}, KEY_RIGHT, 6, 6},
        {"a  b", 4, 4, {KEY_CTRL}, KEY_LEFT, 3, 3},
        {"a  b", 3, 3, {KEY_CTRL}, KEY_LEFT, 2, 2},   // passes at least one character
        {"12+345", 0, 0, {}, KEY_LEFT, 0, 0},
        {"12+345", 6, 6, {}, KEY_RIGHT, 6, 6},
        // Character steps follow the UTF-8 lead byte: é 2 bytes, € 3, U+1F600 4.
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" "b", 1, 1, {}, KEY_RIGHT, 3, 3},
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" "b", 3, 3, {}, KEY_RIGHT, 6, 6},
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" "b", 6, 6, {}, KEY_RIGHT, 10, 10},
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" "b", 10, 10, {}, KEY_LEFT, 6, 6},
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" "b", 6, 6, {}, KEY_LEFT, 3, 3},
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" "b", 3, 3, {}, KEY_LEFT, 1, 1},
        // Bytes from 0x80 up are word bytes.
        {"\xC3\xA9+\xC3\xA9\xC3\xA9", 7, 7, {KEY_CTRL}, KEY_LEFT, 3, 3},
        {"\xC3\xA9+\xC3\xA9\xC3\xA9", 0, 0, {KEY_CTRL}, KEY_RIGHT, 2, 2},
        // A lead byte whose sequence is cut short by the end stops at the end.
        {"a\xF0\x9F", 1, 1, {}, KEY_RIGHT, 3, 3},
        // Shift extends the head only; a selection collapses to the side moved towards.
        {"12345", 5, 5, {KEY_SHIFT}, KEY_LEFT, 5, 4},
        {"12345", 5, 3, {}, KEY_LEFT, 3, 3},
        {"12345", 5, 3, {}, KEY_RIGHT, 5, 5},
        {"12+345", 1, 5, {KEY_CTRL}, KEY_LEFT, 1, 1},   // the word flag plays no part in collapsing
        {"12+345", 0, 0, {KEY_CTRL, KEY_SHIFT}, KEY_RIGHT, 0, 2},
        // Offsets past the end of a field rewritten from outside count as the end.
        {"12", 9, 9, {}, KEY_LEFT, 1, 1},
        {"12", 9, 9, {}, KEY_RIGHT, 2, 2},
        {"12", 9, 9, {KEY_SHIFT}, KEY_LEFT, 2, 1},
        // Home and End leave one range; Shift keeps the anchor; Ctrl changes nothing.
        {"12+345", 4, 4, {KEY_SHIFT}, KEY_HOME, 4, 0},
        {"12+345", 4, 0, {KEY_SHIFT}, KEY_END, 4, 6},
        {"12+345", 2, 5, {}, KEY_HOME, 0, 0},
        {"12+345", 2, 5, {}, KEY_END, 6, 6},
        {"12+345", 3, 3, {KEY_CTRL}, KEY_HOME, 0, 0},
        {"12+345", 3, 3, {KEY_CTRL, KEY_SHIFT}, KEY_END, 3, 6},
        // Ctrl+A selects everything, caret at the end.
        {"12+345", 2, 2, {KEY_CTRL}, KEY_A, 0, 6},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "\"" << c.text << "\" {" << c.anchor << "," << c.head
                                          << "} key " << c.key);
        Editor e(c.text, c.anchor, c.head);
        EXPECT_TRUE(e.chord(c.modifiers, c.key));
        ASSERT_EQ(e.cursors.count, 1);
        EXPECT_EQ(e.range().anchor, c.want_anchor);
        EXPECT_EQ(e.range().head, c.want_head);
        EXPECT_EQ(e.text(), c.text);
    }
}

TEST_F(EditTest, ExactlyTheTwentySeparatorsEndAWord) {
    const std::string separators = std::string("\t\n !()*+,-./:;?[\\]{}");
    ASSERT_EQ(separators.size(), 20u);
    for (int byte = 1; byte < 0x80; byte++) {
        SCOPED_TRACE(::testing::Message() << "byte " << byte);
        bool separator = separators.find((char)byte) != std::string::npos;
        std::string text = std::string("ab") + (char)byte + "cd";
        {
            Editor e(text, 5, 5);
            e.chord({KEY_CTRL}, KEY_LEFT);
            EXPECT_EQ(e.range().head, separator ? 3 : 0);
        }
        {
            Editor e(text, 0, 0);
            e.chord({KEY_CTRL}, KEY_RIGHT);
            EXPECT_EQ(e.range().head, separator ? 2 : 5);
        }
    }
}

TEST_F(EditTest, ShiftSelectionThenCollapseAndMergeOnRelease) {
    {
        Editor e("0123456789", 5, 5);
        e.key(KEY_SHIFT, KEY_PRESSED);
        e.key(KEY_LEFT, KEY_PRESSED);
        e.key(KEY_LEFT, KEY_REPEATED);
        EXPECT_EQ(e.range().anchor, 5);
        EXPECT_EQ(e.range().head, 3);
        EXPECT_TRUE(e.key(KEY_SHIFT, KEY_RELEASED));
        EXPECT_TRUE(e.chord({}, KEY_LEFT));
        EXPECT_EQ(e.range().anchor, 3);
        EXPECT_EQ(e.range().head, 3);
    }
    {
        // Releasing Shift merges ranges that touch, and reports a change when nothing moved.
        Editor e("0123456789", {{2, 5}, {5, 8}});
        e.key(KEY_SHIFT, KEY_PRESSED);
        EXPECT_EQ(e.cursors.count, 2);
        EXPECT_TRUE(e.key(KEY_SHIFT, KEY_RELEASED));
        ASSERT_EQ(e.cursors.count, 1);
        EXPECT_EQ(e.range().anchor, 2);
        EXPECT_EQ(e.range().head, 8);
        // Other releases report nothing; neither do keys outside the table.
        EXPECT_FALSE(e.key(KEY_LEFT, KEY_RELEASED));
        EXPECT_FALSE(e.chord({}, 'Q'));
        EXPECT_FALSE(e.chord({}, 9));
    }
}

//~ Deletion

struct DeleteCase {
    const char* text;
    s32 anchor, head;
    std::vector<u16> modifiers;
    u16 key;
    const char* want_text;
    s32 want_caret;
};

TEST_F(EditTest, DeletesSelectionsCharactersAndWords) {
    const DeleteCase cases[] = {
        {"12+345", 6, 6, {KEY_CTRL}, KEY_BACKSPACE, "12+", 3},
        {"12+", 3, 3, {KEY_CTRL}, KEY_BACKSPACE, "", 0},   // the plus sign goes first, then the digits
        {"12+345", 0, 0, {KEY_CTRL}, KEY_DELETE, "+345", 0},
        {"+345", 0, 0, {KEY_CTRL}, KEY_DELETE, "", 0},
        {"a b+cd", 6, 6, {KEY_CTRL}, KEY_BACKSPACE, "a b+", 4},
        {"12345", 0, 0, {}, KEY_BACKSPACE, "12345", 0},
        {"12345", 5, 5, {}, KEY_DELETE, "12345", 5},
        {"12345", 3, 3, {}, KEY_BACKSPACE, "1245", 2},
        {"12345", 3, 3, {}, KEY_DELETE, "1235", 3},
        // Whole characters go, whatever their length.
        {"a\xC3\xA9", 3, 3, {}, KEY_BACKSPACE, "a", 1},
        {"\xE2\x82\xAC" "x", 0, 0, {}, KEY_DELETE, "x", 0},
        {"x\xF0\x9F\x98\x80", 5, 5, {}, KEY_BACKSPACE, "x", 1},
        // A selection is all that goes, in either orientation and with Ctrl too.
        {"12345", 1, 4, {}, KEY_BACKSPACE, "15", 1},
        {"12345", 4, 1, {}, KEY_DELETE, "15", 1},
        {"12+345", 1, 5, {KEY_CTRL}, KEY_BACKSPACE, "15", 1},
        // A selection reaching past the end cuts the text at its start.
        {"12345", 2, 9, {}, KEY_DELETE, "12", 2},
        // A caret past the end counts as the end.
        {"12", 9, 9, {}, KEY_BACKSPACE, "1", 1},
        {"12", 9, 9, {}, KEY_DELETE, "12", 2},
    };
    for (const DeleteCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "\"" << c.text << "\" {" << c.anchor << "," << c.head
                                          << "} key " << c.key);
        Editor e(c.text, c.anchor, c.head);
        EXPECT_TRUE(e.chord(c.modifiers, c.key));
        EXPECT_EQ(e.text(), c.want_text);
        EXPECT_EQ(e.field.data[e.field.length], 0);
        ASSERT_EQ(e.cursors.count, 1);
        EXPECT_EQ(e.range().anchor, c.want_caret);
        EXPECT_EQ(e.range().head, c.want_caret);
    }
}

TEST_F(EditTest, SelectAllThenDeleteEmptiesTheField) {
    Editor e("100/(40+7)", 3, 3);
    EXPECT_TRUE(e.chord({KEY_CTRL}, KEY_A));
    EXPECT_TRUE(e.chord({}, KEY_DELETE));
    EXPECT_EQ(e.text(), "");
    EXPECT_EQ(e.range().head, 0);
}

//~ Typing

struct TypeCase {
    const char* text;
    s32 anchor, head;
    std::vector<u16> modifiers;   // held while typing
    std::vector<u32> characters;
    std::string want_text;
    s32 want_caret;
    bool want_changed;
};

TEST_F(EditTest, TypesCharactersAsUtf8) {
    const TypeCase cases[] = {
        {"100/(40+7)", 0, 10, {}, {'2'}, "2", 1, true},
        {"ac", 1, 1, {}, {'b'}, "abc", 2, true},
        {"", 0, 0, {}, {0xE9}, "\xC3\xA9", 2, true},
        {"", 0, 0, {}, {0x750}, "\xDD\x90", 2, true},
        {"", 0, 0, {}, {0x20AC}, "\xE2\x82\xAC", 3, true},
        {"", 0, 0, {}, {0x7F, 0x80, 0x7FF, 0x800, 0xFFFF}, "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF", 11, true},
        // Control characters other than those the callback drops are typed: Escape is 27.
        {"", 0, 0, {}, {27}, "\x1B", 1, true},
        // A surrogate pair typed as two events is one four-byte character.
        {"ab", 1, 1, {}, {0xD83D, 0xDE00}, "a\xF0\x9F\x98\x80" "b", 5, true},
        {"", 0, 0, {}, {0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF", 4, true},
        {"", 0, 0, {}, {0xD800, 0xDC00}, "\xF0\x90\x80\x80", 4, true},
        // A high surrogate without its partner is typed in its three-byte form before the
        // character that follows; a lone low surrogate likewise.
        {"", 0, 0, {}, {0xD83D, 'a'}, "\xED\xA0\xBD" "a", 4, true},
        {"", 0, 0, {}, {0xD83D, 0xD83D, 0xDE00}, "\xED\xA0\xBD\xF0\x9F\x98\x80", 7, true},
        {"", 0, 0, {}, {0xDE00}, "\xED\xB8\x80", 3, true},
        // Character 0 types nothing but still replaces the selection.
        {"12345", 1, 4, {}, {0}, "15", 1, true},
        // Ctrl alone suppresses characters; AltGr (Ctrl with Alt) and Alt alone type.
        {"12", 2, 2, {KEY_CTRL}, {'a'}, "12", 2, false},
        {"12", 2, 2, {KEY_CTRL}, {1}, "12", 2, false},
        {"12", 2, 2, {KEY_CTRL}, {22}, "12", 2, false},   // Ctrl+V's character
        {"12", 2, 2, {KEY_CTRL, KEY_ALT}, {0x20AC}, "12\xE2\x82\xAC", 5, true},
        {"12", 2, 2, {KEY_ALT}, {'x'}, "12x", 3, true},
        {"12", 2, 2, {KEY_SHIFT}, {'X'}, "12X", 3, true},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "\"" << c.text << "\" first character "
                                          << *c.characters.begin());
        Editor e(c.text, c.anchor, c.head);
        for (u16 m : c.modifiers) e.key(m, KEY_PRESSED);
        bool changed = false;
        for (u32 ch : c.characters) changed |= e.type(ch);
        for (u16 m : c.modifiers) record_key(m, KEY_RELEASED);
        EXPECT_EQ(changed, c.want_changed);
        EXPECT_EQ(hex(e.text()), hex(c.want_text));
        EXPECT_EQ(e.field.data[e.field.length], 0);
        ASSERT_EQ(e.cursors.count, 1);
        EXPECT_EQ(e.range().anchor, c.want_caret);
        EXPECT_EQ(e.range().head, c.want_caret);
    }
}

TEST_F(EditTest, KeysBetweenTheHalvesOfASurrogatePairDoNotSplitIt) {
    Editor e("", 0, 0);
    e.type(0xD83D);
    record_key(0xE7, KEY_PRESSED);   // VK_PACKET, as input sent unit by unit arrives
    e.key(0xE7, KEY_PRESSED);
    e.key(0xE7, KEY_RELEASED);
    e.type(0xDE00);
    EXPECT_EQ(hex(e.text()), "F0 9F 98 80");
}

TEST_F(EditTest, WithoutRangesEventsReportButChangeNothing) {
    Editor e("12+345", std::vector<CursorRange>{});
    doubles::clipboard.has_text = true;
    doubles::clipboard.text = "9";
    EXPECT_TRUE(e.type('7'));
    EXPECT_TRUE(e.chord({}, KEY_BACKSPACE));
    EXPECT_TRUE(e.chord({}, KEY_HOME));
    EXPECT_TRUE(e.chord({KEY_CTRL}, KEY_A));
    EXPECT_TRUE(e.chord({KEY_CTRL}, KEY_V));
    EXPECT_TRUE(doubles::clipboard.handed_out_released);
    EXPECT_EQ(e.text(), "12+345");
    EXPECT_EQ(e.cursors.count, 0);
}

TEST_F(EditTest, RangesAreEditedInListOrderWithTheOffsetsTheyHold) {
    // The second range keeps its offsets while the first one's edit shifts the text.
    Editor e("abcdef", {{1, 2}, {4, 5}});
    EXPECT_TRUE(e.type('X'));
    EXPECT_EQ(e.text(), "aXcdXf");
    ASSERT_EQ(e.cursors.count, 2);
    EXPECT_EQ(e.range(0).head, 2);
    EXPECT_EQ(e.range(1).head, 5);
}

//~ Clipboard

TEST_F(EditTest, CopyCutAndPaste) {
    struct Case {
        const char* text;
        std::vector<CursorRange> ranges;
        u16 key;
        const char* clipboard_before;   // null: empty clipboard
        const char* want_text;
        const char* want_clipboard;     // null: still empty
        s32 want_caret;                 // -1: ranges untouched
        bool want_changed;
    };
    const Case cases[] = {
        // Copy reports no change; without a selection it leaves the clipboard alone.
        {"12+345", {{1, 4}}, KEY_C, "old", "12+345", "2+3", -1, false},
        {"12+345", {{4, 1}}, KEY_C, nullptr, "12+345", "2+3", -1, false},
        {"12+345", {{3, 3}}, KEY_C, "old", "12+345", "old", -1, false},
        {"12", {{0, 9}}, KEY_C, nullptr, "12", "12", -1, false},   // cut at the field's length
        {"abcdef", {{0, 1}, {3, 5}}, KEY_C, nullptr, "abcdef", "ade", -1, false},
        // Cut copies, then deletes; with a caret only it changes nothing but reports.
        {"12+345", {{1, 4}}, KEY_X, "old", "145", "2+3", 1, true},
        {"12+345", {{3, 3}}, KEY_X, "old", "12+345", "old", 3, true},
        // Paste inserts byte for byte (tabs and line feeds too) over the selection.
        {"1+", {{2, 2}}, KEY_V, "3.14", "1+3.14", "3.14", 6, true},
        {"1+2", {{0, 1}}, KEY_V, "a\tb\nc\xC3\xA9", "a\tb\nc\xC3\xA9+2", "a\tb\nc\xC3\xA9", 7, true},
        // An empty clipboard: nothing happens and nothing is reported.
        {"1+2", {{0, 1}}, KEY_V, nullptr, "1+2", nullptr, -1, false},
        {"1+2", {{0, 1}}, KEY_V, "", "1+2", "", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "\"" << c.text << "\" key " << c.key);
        doubles::reset();
        if (c.clipboard_before) {
            doubles::clipboard.has_text = true;
            doubles::clipboard.text = c.clipboard_before;
        }
        Editor e(c.text, c.ranges);
        EXPECT_EQ(e.chord({KEY_CTRL}, c.key), c.want_changed);
        EXPECT_EQ(e.text(), c.want_text);
        EXPECT_EQ(doubles::clipboard.has_text, c.want_clipboard != nullptr);
        if (c.want_clipboard) {
            EXPECT_EQ(doubles::clipboard.text, c.want_clipboard);
        }
        if (c.want_caret >= 0) {
            ASSERT_EQ(e.cursors.count, 1);
            EXPECT_EQ(e.range().anchor, c.want_caret);
            EXPECT_EQ(e.range().head, c.want_caret);
        } else {
            ASSERT_EQ(e.cursors.count, (s64)c.ranges.size());
            for (size_t i = 0; i < c.ranges.size(); i++) {
                EXPECT_EQ(e.range((s64)i).anchor, c.ranges[i].anchor);
                EXPECT_EQ(e.range((s64)i).head, c.ranges[i].head);
            }
        }
        if (c.key == KEY_V && c.want_changed) {
            EXPECT_TRUE(doubles::clipboard.handed_out_released);
        }
    }
}

TEST_F(EditTest, LetterShortcutsNeedCtrlWithoutAlt) {
    for (u16 key : {KEY_A, KEY_C, KEY_X, KEY_V}) {
        for (bool alt : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "key " << key << (alt ? " with Ctrl+Alt" : " alone"));
            doubles::reset();
            doubles::clipboard.has_text = true;
            doubles::clipboard.text = "clip";
            Editor e("12+345", 1, 4);
            bool changed = alt ? e.chord({KEY_CTRL, KEY_ALT}, key) : e.chord({}, key);
            EXPECT_FALSE(changed);
            EXPECT_EQ(e.text(), "12+345");
            EXPECT_EQ(doubles::clipboard.text, "clip");
            EXPECT_EQ(e.range().anchor, 1);
            EXPECT_EQ(e.range().head, 4);
        }
    }
}

TEST_F(EditTest, AClipboardThatCannotBeOpenedPastesNothingAndKeepsItsText) {
    doubles::clipboard.available = false;
    Editor e("12+345", 1, 4);
    EXPECT_FALSE(e.chord({KEY_CTRL}, KEY_V));
    EXPECT_FALSE(e.chord({KEY_CTRL}, KEY_C));
    EXPECT_EQ(e.text(), "12+345");
    EXPECT_EQ(doubles::clipboard.sets, 0);
    // A cut whose copy the clipboard refused keeps the selected text.
    e.chord({KEY_CTRL}, KEY_X);
    EXPECT_EQ(e.text(), "12+345");
    EXPECT_EQ(e.range().anchor, 1);
    EXPECT_EQ(e.range().head, 4);
}

//~ Pastes from other programs

TEST_F(EditTest, PastedCrLfPairsBecomeLineFeedsAndALoneCrStays) {
    struct Case {
        const char* clipboard;
        const char* want;
    };
    const Case cases[] = {
        {"123\r\n", "123\n"},            // a spreadsheet cell
        {"1\r\n2\r\n", "1\n2\n"},
        {"\r\n\r\n", "\n\n"},
        {"1\r2", "1\r2"},                // a lone CR is inserted as it is
        {"1\r", "1\r"},
        {"\r\r\n", "\r\n"},              // the CR before a pair stays alone
        {"1\n\r2", "1\n\r2"},            // LF CR is no pair
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.clipboard));
        doubles::reset();
        doubles::clipboard.has_text = true;
        doubles::clipboard.text = c.clipboard;
        Editor e("ab", 1, 1);
        EXPECT_TRUE(e.chord({KEY_CTRL}, KEY_V));
        std::string want = std::string("a") + c.want + "b";
        EXPECT_EQ(hex(e.text()), hex(want));
        EXPECT_EQ(e.range().head, (s32)(1 + strlen(c.want)));
    }
}

//~ Undo and redo

// Runs a script of keys on e and checks the states it names. Tokens: "t:TEXT" types, "u:HEX"
// types one UTF-16 unit, "B" "D" "L" "R" "H" "E" press Backspace, Delete, Left, Right, Home,
// End; "^" before one of those or before A, V, X, Z, Y holds Ctrl; "^S" Ctrl+Shift; "S"
// Shift; "a" Alt; "sel:A,H" selects as the mouse does; "=TEXT@A,H" expects that text and
// range; "!" expects the next key to report no change.
void run_script(Editor& e, const std::vector<std::string>& script) {
    bool expect_nothing = false;
    for (const std::string& token : script) {
        SCOPED_TRACE(token);
        if (token == "!") {
            expect_nothing = true;
            continue;
        }
        if (token.rfind("t:", 0) == 0) {
            for (char c : token.substr(2)) e.type((u8)c);
            continue;
        }
        if (token.rfind("u:", 0) == 0) {
            e.type((u32)strtoul(token.c_str() + 2, nullptr, 16));
            continue;
        }
        if (token.rfind("sel:", 0) == 0) {
            s32 a = 0, h = 0;
            ASSERT_EQ(sscanf(token.c_str() + 4, "%d,%d", &a, &h), 2);
            edit_select(&e.field, &e.cursors, &e.history, CursorRange{a, h});
            continue;
        }
        if (token[0] == '=') {
            size_t at = token.rfind('@');
            s32 a = 0, h = 0;
            ASSERT_EQ(sscanf(token.c_str() + at + 1, "%d,%d", &a, &h), 2);
            EXPECT_EQ(e.text(), token.substr(1, at - 1));
            ASSERT_EQ(e.cursors.count, 1);
            EXPECT_EQ(e.range().anchor, a);
            EXPECT_EQ(e.range().head, h);
            continue;
        }
        std::vector<u16> modifiers;
        size_t i = 0;
        for (; i + 1 < token.size(); i++) {
            if (token[i] == '^') modifiers.push_back(KEY_CTRL);
            else if (token[i] == 'S') modifiers.push_back(KEY_SHIFT);
            else if (token[i] == 'a') modifiers.push_back(KEY_ALT);
            else break;
        }
        ASSERT_EQ(i + 1, token.size());
        u16 code = 0;
        switch (token[i]) {
        case 'B': code = KEY_BACKSPACE; break;
        case 'D': code = KEY_DELETE; break;
        case 'L': code = KEY_LEFT; break;
        case 'R': code = KEY_RIGHT; break;
        case 'H': code = KEY_HOME; break;
        case 'E': code = KEY_END; break;
        default: code = (u16)token[i]; break;
        }
        EXPECT_EQ(e.chord(modifiers, code), !expect_nothing);
        expect_nothing = false;
    }
}

TEST_F(EditTest, UndoStepsAndWhatEndsThem) {
    struct Case {
        const char* name;
        const char* text;
        s32 anchor, head;
        std::vector<std::string> script;
    };
    const Case cases[] = {
        {"typing at adjacent positions is one step; redo puts it back", "", 0, 0,
         {"t:123", "^Z", "=@0,0", "!", "^Z", "^Y", "=123@3,3", "!", "^Y"}},
        {"typing over a selection is one step, and the typing after it joins it", "100/(40+7)", 0, 10,
         {"t:42", "=42@2,2", "^Z", "=100/(40+7)@0,10", "^Y", "=42@2,2"}},
        {"a caret move ends the run; undo puts the caret back", "", 0, 0,
         {"t:12", "L", "t:3", "=132@2,2", "^Z", "=12@1,1", "^Z", "=@0,0"}},
        {"Home and End end the run too", "", 0, 0,
         {"t:12", "H", "E", "t:3", "^Z", "=12@2,2"}},
        {"a Backspace run is one step", "12345", 5, 5,
         {"B", "B", "B", "=12@2,2", "^Z", "=12345@5,5", "^Y", "=12@2,2"}},
        {"a Delete run is one step", "12345", 0, 0,
         {"D", "D", "=345@0,0", "^Z", "=12345@0,0"}},
        {"a change of kind ends the run", "123", 3, 3,
         {"B", "t:x", "D", "L", "D", "=12@2,2", "^Z", "=12x@2,2", "^Z", "=12@2,2", "^Z", "=123@3,3"}},
        {"Backspace then Delete at one caret are two steps", "12345", 2, 2,
         {"B", "D", "=145@1,1", "^Z", "=1345@1,1", "^Z", "=12345@2,2"}},
        {"a word deletion is a step of its own", "12+345", 6, 6,
         {"B", "^B", "^B", "=@0,0", "^Z", "=12+@3,3", "^Z", "=12+34@5,5", "^Z", "=12+345@6,6"}},
        {"a paste is a step of its own", "1+", 2, 2,
         {"t:2", "^V", "t:5", "=1+2345@6,6", "^Z", "=1+234@5,5", "^Z", "=1+2@3,3", "^Z", "=1+@2,2"}},
        {"a cut is a step of its own and undo selects again", "12345", 1, 3,
         {"^X", "=145@1,1", "t:9", "^Z", "=145@1,1", "^Z", "=12345@1,3", "^Y", "=145@1,1"}},
        {"a selection made with Shift ends the run", "", 0, 0,
         {"t:12", "SL", "t:3", "=13@2,2", "^Z", "=12@2,1", "^Z", "=@0,0"}},
        {"a selection by the mouse ends the run, even where the caret was", "", 0, 0,
         {"t:12", "sel:2,2", "t:3", "^Z", "=12@2,2"}},
        {"Ctrl+A ends the run, and undo restores the whole selection", "abc", 3, 3,
         {"t:d", "^A", "t:x", "=x@1,1", "^Z", "=abcd@0,4", "^Z", "=abc@3,3"}},
        {"a new edit after an undo drops what could be redone", "", 0, 0,
         {"t:12", "L", "t:3", "^Z", "t:9", "=192@2,2", "!", "^Y", "^Z", "=12@1,1", "^Z", "=@0,0",
          "^Y", "^Y", "=192@2,2"}},
        {"a surrogate pair typed in a run stays in it", "", 0, 0,
         {"t:a", "u:D83D", "u:DE00", "t:b", "=a\xF0\x9F\x98\x80" "b@6,6", "^Z", "=@0,0"}},
        {"undo and redo each end the run", "", 0, 0,
         {"t:1", "^Z", "^Y", "t:2", "^Z", "=1@1,1"}},
        {"Alt+Backspace undoes, Ctrl+Shift+Z redoes", "5", 1, 1,
         {"t:7", "aB", "=5@1,1", "^SZ", "=57@2,2", "SaB", "=5@1,1", "^Y", "=57@2,2"}},
        {"nothing to undo or redo reports nothing", "5", 1, 1, {"!", "^Z", "!", "aB", "!", "^Y", "=5@1,1"}},
        {"Ctrl+Alt+Z is AltGr's and undoes nothing; Ctrl+Alt+Backspace deletes a word", "12+345", 6, 6,
         {"t:6", "!", "^aZ", "=12+3456@7,7", "^aB", "=12+@3,3", "^Z", "=12+3456@7,7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doubles::reset();
        doubles::clipboard.has_text = true;
        doubles::clipboard.text = "34";
        Editor e(c.text, c.anchor, c.head);
        run_script(e, c.script);
    }
}

TEST_F(EditTest, EditsWithoutAHistoryAreNotRecorded) {
    Editor e("", 0, 0);
    TextBuffer field = textbuffer_init(16);
    bool changed = false;
    InputEvent typed = char_event('7');
    edit_handle_event(&field, &e.cursors, nullptr, &typed, &changed);
    EXPECT_EQ(std::string(field.data, field.length), "7");
    InputEvent ctrl = key_event(KEY_CTRL, KEY_PRESSED), z = key_event(KEY_Z, KEY_PRESSED);
    input_record_event(&ctrl);
    changed = false;
    edit_handle_event(&field, &e.cursors, nullptr, &z, &changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(std::string(field.data, field.length), "7");
    heap_free(field.data);
}

TEST_F(EditTest, AHistoryWhoseTextChangedFromOutsideIsDropped) {
    // The field's text replaced behind the history's back: undo touches nothing and forgets.
    Editor e("", 0, 0);
    run_script(e, {"t:123"});
    textbuffer_set(&e.field, "99", 2);
    EXPECT_FALSE(e.chord({KEY_CTRL}, KEY_Z));
    EXPECT_EQ(e.text(), "99");
    EXPECT_EQ(e.history.steps.count, 0);
    run_script(e, {"E", "t:5", "^Z", "=99@2,2"});
}

TEST_F(EditTest, UndoKeepsItsByteBudgetAndALongTextIsNotCopiedPerKeystroke) {
    // A 1 MiB paste, then a hundred keystrokes: the history holds the paste once.
    doubles::clipboard.has_text = true;
    doubles::clipboard.text = std::string(1 << 20, '7');
    Editor e("", 0, 0);
    EXPECT_TRUE(e.chord({KEY_CTRL}, KEY_V));
    for (int i = 0; i < 50; i++) {
        e.type('+');
        e.chord({}, KEY_LEFT);   // each keystroke a step of its own
    }
    EXPECT_EQ(e.history.steps.count, 51);
    EXPECT_LT(e.history.size, (u64)(1 << 20) + 64 * 1024);
    for (int i = 0; i < 50; i++) EXPECT_TRUE(e.chord({KEY_CTRL}, KEY_Z));
    EXPECT_EQ(e.text(), doubles::clipboard.text);
    EXPECT_TRUE(e.chord({KEY_CTRL}, KEY_Z));
    EXPECT_EQ(e.text(), "");

    // Pastes of 6 MiB: the third passes the budget, and the first is dropped to make room.
    const u64 six = 6u << 20;
    doubles::clipboard.text = std::string(six, '1');
    Editor f("", 0, 0);
    for (int i = 0; i < 3; i++) EXPECT_TRUE(f.chord({KEY_CTRL}, KEY_V));
    EXPECT_EQ(f.field.length, 3 * six);
    EXPECT_EQ(f.history.steps.count, 2);
    EXPECT_LE(f.history.size, EDIT_HISTORY_BUDGET);
    EXPECT_TRUE(f.chord({KEY_CTRL}, KEY_Z));
    EXPECT_TRUE(f.chord({KEY_CTRL}, KEY_Z));
    EXPECT_EQ(f.field.length, six);
    EXPECT_FALSE(f.chord({KEY_CTRL}, KEY_Z));
    EXPECT_EQ(f.field.length, six);

    // A step that alone passes the budget empties the history: nothing left to undo.
    doubles::clipboard.text = std::string(EDIT_HISTORY_BUDGET, '2');
    Editor g("1", 1, 1);
    run_script(g, {"t:2", "^V"});
    EXPECT_EQ(g.history.steps.count, 0);
    EXPECT_FALSE(g.chord({KEY_CTRL}, KEY_Z));
    EXPECT_EQ(g.field.length, EDIT_HISTORY_BUDGET + 2);
}

TEST_F(EditTest, ARecordThatCannotBeKeptEmptiesTheHistoryButTheEditStands) {
    Editor e("", 0, 0);
    run_script(e, {"t:12", "L"});
    failing_heap::alloc_fail_from = 1;   // every new block fails: the step's copy of the ranges
    e.type('x');
    failing_heap::alloc_fail_from = ~0ull;
    EXPECT_EQ(e.text(), "1x2");
    EXPECT_EQ(e.history.steps.count, 0);
    EXPECT_FALSE(e.chord({KEY_CTRL}, KEY_Z));
    EXPECT_EQ(e.text(), "1x2");
}

//~ Words and lines for the mouse

TEST_F(EditTest, WordAndLineAroundAnOffset) {
    struct Case {
        const char* text;
        s64 offset;
        CursorRange word, line;
    };
    const Case cases[] = {
        {"100/(40+7)", 0, {0, 3}, {0, 10}},
        {"100/(40+7)", 2, {0, 3}, {0, 10}},
        {"100/(40+7)", 3, {3, 4}, {0, 10}},    // a separator alone
        {"100/(40+7)", 5, {5, 7}, {0, 10}},
        {"100/(40+7)", 10, {9, 10}, {0, 10}},  // the end: the last character
        {"2%3^4", 1, {0, 5}, {0, 5}},          // % and ^ are word bytes
        {"a\xC3\xA9 b", 1, {0, 3}, {0, 5}},    // a two-byte character inside a word
        {"12\n34", 3, {3, 5}, {3, 5}},
        {"12\n34", 2, {2, 3}, {0, 2}},         // on the line feed
        {"", 0, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << hex(c.text) << " @" << c.offset);
        TextBuffer field = textbuffer_init(16);
        textbuffer_set(&field, c.text, strlen(c.text));
        CursorRange word = edit_word_at(&field, c.offset), line = edit_line_at(&field, c.offset);
        EXPECT_EQ(word.anchor, c.word.anchor);
        EXPECT_EQ(word.head, c.word.head);
        EXPECT_EQ(line.anchor, c.line.anchor);
        EXPECT_EQ(line.head, c.line.head);
        heap_free(field.data);
    }
}

//~ Growth

TEST_F(EditTest, FieldsAndTheCopyBufferGrowPastTheirCapacity) {
    std::string big(1500, '7');
    big[700] = '\n';
    doubles::clipboard.has_text = true;
    doubles::clipboard.text = big;
    Editor e("1+", 2, 2, 1024);
    EXPECT_TRUE(e.chord({KEY_CTRL}, KEY_V));
    EXPECT_EQ(e.text(), "1+" + big);
    EXPECT_EQ(e.field.capacity, 2048u);
    EXPECT_EQ(e.range().head, 1502);

    // The copy buffer starts at 1024 bytes and grows for a longer selection.
    std::string longer(3000, 'x');
    for (size_t i = 0; i < longer.size(); i++) longer[i] = (char)('a' + i % 26);
    Editor f(longer, 0, 3000, 4096);
    EXPECT_TRUE(f.chord({KEY_CTRL}, KEY_X));
    EXPECT_EQ(doubles::clipboard.text, longer);
    EXPECT_EQ(f.text(), "");

    // Typing into a full field grows it by doubling.
    Editor g("12345678", 8, 8, 8);
    EXPECT_TRUE(g.type('9'));
    EXPECT_EQ(g.text(), "123456789");
    EXPECT_EQ(g.field.capacity, 16u);
}

TEST_F(EditTest, AFieldThatCannotGrowIsLeftAsItWas) {
    struct Case {
        const char* name;
        s32 anchor, head;
        bool paste;            // else type 'x' then U+20AC
    };
    const Case cases[] = {
        {"caret at the end", 8, 8, false},
        {"caret inside", 3, 3, false},
        {"selection of one byte replaced by three", 2, 3, false},
        {"paste over a selection", 1, 5, true},
        {"paste at a caret", 4, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doubles::reset();
        doubles::clipboard.has_text = true;
        doubles::clipboard.text = std::string(40, 'p');
        Editor e("12345678", c.anchor, c.head, 8);
        char* before = e.field.data;
        failing_heap::realloc_fail_from = 10;   // the field's block cannot pass its 9 bytes
        if (c.paste) {
            EXPECT_TRUE(e.chord({KEY_CTRL}, KEY_V));
            EXPECT_TRUE(doubles::clipboard.handed_out_released);
        } else {
            EXPECT_TRUE(e.type(c.anchor == c.head ? 'x' : 0x20AC));
        }
        EXPECT_EQ(e.text(), "12345678");
        EXPECT_EQ(e.field.data, before);
        EXPECT_EQ(e.field.capacity, 8u);
        EXPECT_EQ(e.field.data[8], 0);
        EXPECT_EQ(e.range().anchor, c.anchor);
        EXPECT_EQ(e.range().head, c.head);
        // Once memory is back the same edit works.
        failing_heap::realloc_fail_from = ~0ull;
        e.type('z');
        EXPECT_EQ(e.field.length, c.anchor == c.head ? 9u : 8u - (u64)(c.head - c.anchor) + 1);
    }
}

TEST_F(EditTest, ACopyBufferThatCannotGrowLeavesClipboardAndTextAlone) {
    std::string longer(2000, 'q');
    for (u16 key : {KEY_C, KEY_X}) {
        for (u64 fail_from : {(u64)1025, (u64)2049}) {   // the first block, or its growth
            SCOPED_TRACE(::testing::Message() << "key " << key << ", blocks from " << fail_from << " fail");
            doubles::reset();
            doubles::clipboard.has_text = true;
            doubles::clipboard.text = "old";
            Editor e(longer, 0, 2000, 4096);
            failing_heap::alloc_fail_from = failing_heap::realloc_fail_from = fail_from;
            e.chord({KEY_CTRL}, key);
            failing_heap::alloc_fail_from = failing_heap::realloc_fail_from = ~0ull;
            EXPECT_EQ(doubles::clipboard.text, "old");
            EXPECT_EQ(e.text(), longer);
            EXPECT_EQ(e.range().anchor, 0);
            EXPECT_EQ(e.range().head, 2000);
        }
    }
}

}  // namespace
