// Text drawing with the compiled-in font: extents, line breaks, tabs, the missing glyph, the
// caret and selection pixels, clipping at every edge, and the fallback for an empty Font.
#include "draw/text.h"

#include "app/font/embedded_font.h"
#include "draw/draw.h"
#include "draw/font.h"
#include "tests/support/pixel_buffer.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <cstdlib>
#include <array>
#include <vector>

namespace {

struct Canvas : PixelBuffer {
    Canvas(s32 width, s32 height) : PixelBuffer(width, height, 0xff000000) {}
    TextExtent draw(s32 x, s32 y, Str text, const EditState* edit = nullptr) {
        return draw_text(&framebuffer, x, y, text, edit);
    }
};

struct Ranges {
    std::vector<CursorRange> ranges;
    EditState state;
    Ranges(std::initializer_list<CursorRange> list) : ranges(list) {
        state = EditState{(s64)ranges.size(), ranges.size(), ranges.data()};
    }
};

struct TextFixture : ::testing::Test {
    void SetUp() override {
        Str embedded = Str{embedded_font_size, (const char*)embedded_font};
        if (!main_font.info.data) font_load(&main_font, embedded);
        ASSERT_NE(main_font.info.data, nullptr);
        static Font fallback;
        if (!fallback.info.data) font_load(&fallback, embedded);
        text_fallback_font = &fallback;
    }
};

bool any_ink(const Canvas& canvas) {
    for (u32 pixel : canvas.storage) {
        if (pixel != 0xff000000) return true;
    }
    return false;
}

//~ Extents and layout

TEST_F(TextFixture, Extents) {
    struct Case {
        Str text;
        s32 width, height;
    };
    const Case cases[] = {
        {STR("Precision: "), 88, 21},
        {STR("12\n34"), 16, 42},
        {STR(""), 0, 21},
        {STR("\n"), 0, 42},
        {STR("a\tb"), 52, 21},            // a tab is 36 pixels
        {STR("a\rb"), 21, 21},            // codes below 32 other than tab and newline: 5
        {STR("\x01\x1f"), 10, 21},
        {STR("\x80\xff"), 16, 21},        // the missing glyph, advance 8
        {STR("\x7f"), 8, 21},
        {STR("abc\nd\nefghi"), 40, 63},   // the widest line counts
    };
    Canvas canvas(200, 80);
    for (const Case& c : cases) {
        TextExtent e = canvas.draw(3, 2, c.text);
        EXPECT_EQ(e.width, c.width) << (int)c.text.length;
        EXPECT_EQ(e.height, c.height) << (int)c.text.length;
    }
}

TEST_F(TextFixture, GlyphCoverageLandsAtPenPlusOffsets) {
    GlyphCache* cache = glyph_cache_get(&main_font, text_pixel_height);
    ASSERT_NE(cache, nullptr);
    const Glyph w = *glyph_cache_find(cache, 'W');
    const Glyph g = *glyph_cache_find(cache, 'g');
    Canvas canvas(40, 40);
    canvas.draw(5, 6, STR("Wg"));
    // White at each coverage byte over opaque black, every other pixel untouched.
    std::vector<u32> expected(canvas.storage.size(), 0xff000000);
    auto place = [&](const Glyph& glyph, s32 pen_x) {
        for (s32 y = 0; y < glyph.height; y++) {
            for (s32 x = 0; x < glyph.width; x++) {
                u8 v = glyph.pixels[y * glyph.width + x];
                s32 px = pen_x + glyph.x_offset + x, py = 6 + baseline_offset + glyph.y_offset + y;
                expected[(size_t)py * 40 + (size_t)px] = 0xff000000 | (u32)v << 16 | (u32)v << 8 | v;
            }
        }
    };
    place(w, 5);
    place(g, 5 + 8);
    EXPECT_EQ(canvas.storage, expected);
}

TEST_F(TextFixture, SecondLineStartsAgainAtXOneLineLower) {
    Canvas together(60, 60), apart(60, 60);
    together.draw(7, 4, STR("ab\ncd"));
    apart.draw(7, 4, STR("ab"));
    apart.draw(7, 4 + line_height, STR("cd"));
    EXPECT_TRUE(any_ink(together));
    EXPECT_EQ(together.storage, apart.storage);
}

TEST_F(TextFixture, ControlCodesAndTabsDrawNothing) {
    Canvas with_codes(120, 30), plain(120, 30);
    with_codes.draw(2, 3, STR("a\r\tb\x01"));
    plain.draw(2, 3, STR("a"));
    plain.draw(2 + 8 + 5 + 36, 3, STR("b"));
    EXPECT_EQ(with_codes.storage, plain.storage);
}

TEST_F(TextFixture, HighBytesDrawTheMissingGlyph) {
    Canvas high(60, 30), del(60, 30);
    high.draw(4, 4, STR("\x80\xc3\xff"));
    del.draw(4, 4, STR("\x7f\x7f\x7f"));
    EXPECT_TRUE(any_ink(high));
    EXPECT_EQ(high.storage, del.storage);
}

TEST_F(TextFixture, GlyphsAreRasterisedOnce) {
    GlyphCache* cache = glyph_cache_get(&main_font, text_pixel_height);
    ASSERT_NE(cache, nullptr);
    Canvas canvas(100, 30);
    canvas.draw(0, 0, STR("\xe9x\xe9"));
    s64 glyphs = cache->glyphs.count;
    u64 used = cache->pool_used;
    canvas.draw(0, 0, STR("\xe9\xe9x"));
    EXPECT_EQ(cache->glyphs.count, glyphs);
    EXPECT_EQ(cache->pool_used, used);
}

//~ Kerning

// The compiled-in font with its (empty) 'GPOS' record turned into a 'kern' table appended at
// the end, holding the given pairs of glyph indices (stb_truetype asks 'kern' only without
// 'GPOS').
std::vector<u8> kerned_font(std::vector<std::array<s32, 3>> pairs) {
    std::vector<u8> data(embedded_font, embedded_font + embedded_font_size);
    while (data.size() % 4) data.push_back(0);
    u32 at = (u32)data.size();
    auto u16be = [&](u32 v) { data.push_back((u8)(v >> 8)), data.push_back((u8)v); };
    std::sort(pairs.begin(), pairs.end());
    u16be(0);                                  // version
    u16be(1);                                  // one subtable
    u16be(0);                                  // subtable version
    u16be(14 + 6 * (u32)pairs.size());         // subtable length
    u16be(1);                                  // horizontal, format 0
    u16be((u32)pairs.size());
    u16be(6), u16be(0), u16be(0);              // search fields (stb_truetype ignores them)
    for (const auto& p : pairs) u16be((u32)p[0]), u16be((u32)p[1]), u16be((u32)(u16)(s16)p[2]);
    u32 length = (u32)data.size() - at;
    u32 tables = ((u32)data[4] << 8) | data[5];
    for (u32 i = 0; i < tables; i++) {
        u8* record = data.data() + 12 + 16 * i;
        if (memcmp(record, "GPOS", 4) != 0) continue;
        memcpy(record, "kern", 4);
        const u32 fields[2] = {at, length};
        for (int f = 0; f < 2; f++) {
            for (int b = 0; b < 4; b++) record[8 + 4 * f + b] = (u8)(fields[f] >> (24 - 8 * b));
        }
    }
    return data;
}

TEST_F(TextFixture, KerningMovesThePenTruncatedTowardZero) {
    const stbtt_fontinfo* info = &main_font.info;
    s32 a = stbtt_FindGlyphIndex(info, 'A'), v = stbtt_FindGlyphIndex(info, 'V');
    s32 t = stbtt_FindGlyphIndex(info, 'T');
    // At 18 / 1257 pixels a unit: -300 is -4.296 pixels, 140 is 2.005, and A before the
    // missing glyph (index 0) -300 again.
    std::vector<u8> data = kerned_font({{a, v, -300}, {t, a, 140}, {a, 0, -300}});
    Font kept = main_font;
    font_load(&main_font, Str{data.size(), (const char*)data.data()});
    ASSERT_NE(main_font.info.data, nullptr);
    ASSERT_EQ(stbtt_GetGlyphKernAdvance(&main_font.info, a, v), -300);
    struct Case {
        Str text;
        s32 x, width;
    };
    const Case cases[] = {
        {STR("AV"), 10, 11},      // trunc(10 - 4.296) = 5, then 5 + 8 + 8
        {STR("AV"), -10, 12},     // trunc(-14.296) = -14: toward zero, not down
        {STR("VA"), 10, 16},      // no pair
        {STR("TA"), 10, 18},      // trunc(12.005) = 12
        {STR("A\x80"), 10, 11},   // the missing glyph has a bitmap: its pair counts
        {STR("A\x01"), 10, 13},   // a code without a bitmap: no kerning, 5 pixels
        {STR("A\nV"), 10, 8},     // no pair across a line break
    };
    Canvas canvas(80, 50);
    for (const Case& c : cases) {
        EXPECT_EQ(canvas.draw(c.x, 2, c.text).width, c.width) << c.x << " " << c.text.data;
    }
    // The glyph after the pair is drawn at the kerned pen.
    Canvas kerned(60, 30), apart(60, 30);
    kerned.draw(10, 4, STR("AV"));
    apart.draw(10, 4, STR("A"));
    apart.draw(13, 4, STR("V"));   // trunc(10 - 4.296) + 8
    EXPECT_EQ(kerned.storage, apart.storage);
    main_font = kept;
}

//~ Caret and selection

const s32 X = 10, Y = 5;

TEST_F(TextFixture, CaretIsATwoPixelBarBeforeItsGlyph) {
    struct Case {
        CursorRange range;
        s32 caret_x;
    };
    const Case cases[] = {
        {{3, 3}, X + 24},
        {{0, 0}, X},
        {{5, 5}, X + 40},   // at the end, after the last glyph
        {{9, 9}, X + 40},   // beyond the end: a result field rewritten shorter
    };
    for (const Case& c : cases) {
        Canvas plain(80, 40), with_caret(80, 40);
        plain.draw(X, Y, STR("12345"));
        Ranges edit = {c.range};
        TextExtent e = with_caret.draw(X, Y, STR("12345"), &edit.state);
        EXPECT_EQ(e.width, 40);
        // The glyph after the caret is blended over it: white stays white.
        for (s32 y = Y; y < Y + line_height; y++) {
            plain.ref(c.caret_x, y) = 0xffffffff;
            plain.ref(c.caret_x + 1, y) = 0xffffffff;
        }
        EXPECT_EQ(with_caret.storage, plain.storage) << "caret " << c.range.head;
    }
}

TEST_F(TextFixture, CaretOfEmptyText) {
    Canvas canvas(20, 30);
    Ranges edit = {{0, 0}};
    TextExtent e = canvas.draw(4, 3, STR(""), &edit.state);
    EXPECT_EQ(e.width, 0);
    EXPECT_EQ(e.height, line_height);
    for (s32 y = 0; y < 30; y++) {
        for (s32 x = 0; x < 20; x++) {
            bool bar = (x == 4 || x == 5) && y >= 3 && y < 3 + line_height;
            EXPECT_EQ(canvas.at(x, y), bar ? 0xffffffffu : 0xff000000u) << x << "," << y;
        }
    }
}

// What a selection from column left to column right (exclusive) on line top must leave over
// the plain text: the fill over every pixel of it, and over that the outline on its border.
void paint_expected_selection(Canvas* canvas, s32 left, s32 right, s32 top) {
    for (s32 y = top; y < top + line_height; y++) {
        for (s32 x = left; x < right; x++) {
            if (x < 0 || x >= canvas->framebuffer.width || y < 0 || y >= canvas->framebuffer.height) continue;
            u32* p = &canvas->ref(x, y);
            blend_pixel(p, 255, 255, 255, 0x32);
            bool border = y == top || y == top + line_height - 1 || x == left || x == right - 1;
            if (border) blend_pixel(p, 255, 255, 255, 0xc8);
        }
    }
}

TEST_F(TextFixture, SelectionFillAndOutline) {
    for (CursorRange range : {CursorRange{1, 3}, CursorRange{3, 1}}) {
        Canvas plain(80, 40), selected(80, 40);
        plain.draw(X, Y, STR("12345"));
        Ranges edit = {range};
        selected.draw(X, Y, STR("12345"), &edit.state);
        // The glyphs from the range's end on are drawn over the selection: compare the
        // selected columns with the expectation, the rest with the plain text.
        Canvas expected = plain;
        expected.framebuffer.pixels = expected.storage.data();
        paint_expected_selection(&expected, X + 8, X + 24, Y);
        for (s32 y = 0; y < 40; y++) {
            for (s32 x = 0; x < 80; x++) {
                bool covered = x >= X + 8 && x < X + 24 && y >= Y && y < Y + line_height;
                u32 want = covered ? expected.at(x, y) : plain.at(x, y);
                ASSERT_EQ(selected.at(x, y), want) << x << "," << y << " anchor " << range.anchor;
            }
        }
        // Spot values: the outline over the fill over black, and the fill alone.
        EXPECT_EQ(selected.at(X + 8, Y), 0xffd2d2d2u);
        EXPECT_EQ(selected.at(X + 23, Y + line_height - 1), 0xffd2d2d2u);
        EXPECT_EQ(selected.at(X + 7, Y), 0xff000000u);
        EXPECT_EQ(selected.at(X + 24, Y), 0xff000000u);
        EXPECT_EQ(selected.at(X + 12, Y + 1), 0xff323232u);
    }
}

TEST_F(TextFixture, SelectionBeyondTheEndKeepsOnlyItsSideColumns) {
    Canvas plain(80, 40), selected(80, 40);
    plain.draw(X, Y, STR("12345"));
    Ranges edit = {{9, 7}};
    selected.draw(X, Y, STR("12345"), &edit.state);
    // Zero width at the end of the text (X + 40): the left outline column at X + 40 and the
    // right one at X + 39, rows Y + 1 .. Y + 19.
    for (s32 y = 0; y < 40; y++) {
        for (s32 x = 0; x < 80; x++) {
            u32 want = plain.at(x, y);
            if ((x == X + 39 || x == X + 40) && y > Y && y < Y + line_height - 1) {
                blend_pixel(&want, 255, 255, 255, 0xc8);
            }
            ASSERT_EQ(selected.at(x, y), want) << x << "," << y;
        }
    }
}

TEST_F(TextFixture, SelectionToTheEndAndEmptyRangeList) {
    Canvas plain(80, 40), selected(80, 40), none(80, 40);
    plain.draw(X, Y, STR("12345"));
    Ranges edit = {{2, 5}};
    selected.draw(X, Y, STR("12345"), &edit.state);
    Canvas expected = plain;
    expected.framebuffer.pixels = expected.storage.data();
    paint_expected_selection(&expected, X + 16, X + 40, Y);
    EXPECT_EQ(selected.storage, expected.storage);

    EditState empty = {0, 0, nullptr};
    none.draw(X, Y, STR("12345"), &empty);
    EXPECT_EQ(none.storage, plain.storage);
}

//~ Clipping

TEST_F(TextFixture, ClippedPixelExactlyAtEveryEdge) {
    // Each case drawn into a small canvas must equal the same spot of a large canvas that has
    // room around it.
    const s32 W = 40, H = 24, M = 40;
    struct Case {
        const char* what;
        s32 x, y;
    };
    const Case cases[] = {
        {"left", -13, 2}, {"right", W - 21, 2}, {"top", 1, -9}, {"bottom", 1, H - 10},
        {"top left", -20, -12}, {"bottom right", W - 12, H - 6}, {"wholly left", -60, 2},
        {"wholly below", 2, H + 3},
    };
    Ranges edit = {{1, 4}};
    for (const Case& c : cases) {
        Canvas small(W, H), large(W + 2 * M, H + 2 * M);
        TextExtent a = small.draw(c.x, c.y, STR("1@g#5"), &edit.state);
        TextExtent b = large.draw(c.x + M, c.y + M, STR("1@g#5"), &edit.state);
        EXPECT_EQ(a.width, 40) << c.what;
        EXPECT_EQ(a.width, b.width) << c.what;
        for (s32 y = 0; y < H; y++) {
            for (s32 x = 0; x < W; x++) {
                ASSERT_EQ(small.at(x, y), large.at(x + M, y + M)) << c.what << " " << x << "," << y;
            }
        }
    }
}

//~ Text at another DPI

TEST_F(TextFixture, DoubleScaleDrawsFromItsOwnCacheWithWiderMarks) {
    const TextMetrics m = text_metrics_for_dpi(192);
    ASSERT_EQ(m.pixel_height, 36);
    GlyphCache* cache = glyph_cache_get(&main_font, 36);
    ASSERT_NE(cache, nullptr);
    const Glyph one = *glyph_cache_find(cache, '1');
    ASSERT_EQ(one.advance, 17);   // 600 x 36 / 1257 = 17.18
    ASSERT_GT(one.height, 2 * glyph_cache_find(glyph_cache_get(&main_font, 18), '1')->height - 3);

    // The glyph at its pen plus offsets, the baseline 30 rows down.
    Canvas plain(120, 60);
    TextExtent e = draw_text_scaled(&plain.framebuffer, &m, X, Y, STR("12"), nullptr);
    EXPECT_EQ(e.width, 34);
    EXPECT_EQ(e.height, 42);
    for (s32 y = 0; y < one.height; y++) {
        for (s32 x = 0; x < one.width; x++) {
            u8 v = one.pixels[y * one.width + x];
            ASSERT_EQ(plain.at(X + one.x_offset + x, Y + 30 + one.y_offset + y),
                      0xff000000u | (u32)v << 16 | (u32)v << 8 | v);
        }
    }

    // A 4 x 42 caret before the second glyph (which is blended over it: white stays white,
    // give or take the blend's rounding).
    Canvas with_caret(120, 60);
    Ranges caret = {{1, 1}};
    draw_text_scaled(&with_caret.framebuffer, &m, X, Y, STR("12"), &caret.state);
    for (s32 y = Y - 1; y <= Y + 42; y++) {
        for (s32 x = X + 16; x <= X + 21; x++) {
            bool bar = x >= X + 17 && x < X + 21 && y >= Y && y < Y + 42;
            u32 p = with_caret.at(x, y);
            if (bar) EXPECT_TRUE((p >> 24) == 0xff && (p >> 16 & 0xff) >= 0xfe && (p >> 8 & 0xff) >= 0xfe && (p & 0xff) >= 0xfe) << x << "," << y;
            else EXPECT_EQ(p, plain.at(x, y)) << x << "," << y;
        }
    }

    // A selection's outline two rows thick above the glyphs, the fill alone below it.
    Canvas selected(120, 60);
    Ranges both = {{0, 2}};
    draw_text_scaled(&selected.framebuffer, &m, X, Y, STR("12"), &both.state);
    EXPECT_EQ(selected.at(X + 6, Y), 0xffd2d2d2u);
    EXPECT_EQ(selected.at(X + 6, Y + 1), 0xffd2d2d2u);
    EXPECT_EQ(selected.at(X + 6, Y + 2), 0xff323232u);
    EXPECT_EQ(selected.at(X + 1, Y + 20), 0xffd2d2d2u);   // left outline: columns X, X + 1
    EXPECT_EQ(selected.at(X + 2, Y + 41 - 2), 0xff323232u);
}

TEST_F(TextFixture, SpotOfAnOffsetMatchesTheDrawnPen) {
    const TextMetrics at96 = text_metrics_for_dpi(96), at192 = text_metrics_for_dpi(192);
    struct Case {
        const TextMetrics* metrics;
        Str text;
        s64 offset;
        TextSpot spot;
    };
    const Case cases[] = {
        {&at96, STR("12345"), 3, {24, 0, 40}},
        {&at96, STR("12345"), 0, {0, 0, 40}},
        {&at96, STR("12345"), 5, {40, 0, 40}},
        {&at96, STR("12345"), 9, {40, 0, 40}},   // beyond the end: the end
        {&at96, STR("ab\ncd"), 4, {8, 1, 16}},
        {&at96, STR("abc\nd"), 3, {24, 0, 24}},
        {&at96, STR("a\tb"), 2, {44, 0, 52}},
        {&at96, STR(""), 0, {0, 0, 0}},
        {&at192, STR("12345"), 3, {51, 0, 85}},
    };
    for (const Case& c : cases) {
        // Drawing and measuring in one walk gives the same spot and the same pixels.
        Canvas plain(200, 60), spotted(200, 60);
        TextSpot from_draw = {-1, -1, -1};
        draw_text_scaled(&plain.framebuffer, c.metrics, X, Y, c.text, nullptr);
        draw_text_spotted(&spotted.framebuffer, c.metrics, X, Y, c.text, nullptr, c.offset, &from_draw);
        EXPECT_EQ(spotted.storage, plain.storage) << c.text.data;
        EXPECT_EQ(from_draw.x, c.spot.x) << c.text.data << " @" << c.offset;
        EXPECT_EQ(from_draw.line, c.spot.line) << c.text.data << " @" << c.offset;
        EXPECT_EQ(from_draw.width, c.spot.width) << c.text.data << " @" << c.offset;
        TextSpot got = text_spot(c.metrics, c.text, c.offset);
        EXPECT_EQ(got.x, c.spot.x) << c.text.data << " @" << c.offset;
        EXPECT_EQ(got.line, c.spot.line) << c.text.data << " @" << c.offset;
        EXPECT_EQ(got.width, c.spot.width) << c.text.data << " @" << c.offset;
    }
    // The drawn caret sits where the spot says.
    Canvas canvas(120, 40);
    Ranges edit = {{3, 3}};
    draw_text_scaled(&canvas.framebuffer, &at96, X, Y, STR("12 45"), &edit.state);
    EXPECT_EQ(canvas.at(X + text_spot(&at96, STR("12 45"), 3).x, Y + 10), 0xffffffffu);
}

//~ Hit-testing

// The boundaries a hit may give: 0, each byte that starts a UTF-8 character, each line's end.
std::vector<s64> line_boundaries(Str text, s64 line) {
    std::vector<s64> found;
    s64 at_line = 0;
    for (s64 k = 0; k <= (s64)text.length; k++) {
        bool end = k == (s64)text.length || text.data[k] == '\n';
        bool starts = k == 0 || end || ((u8)text.data[k] & 0xC0) != 0x80;
        if (at_line == line && starts) found.push_back(k);
        if (end && k < (s64)text.length) at_line += 1;
    }
    return found;
}

// Every pixel column across a line and beyond its ends: the hit is the boundary whose drawn
// pen (text_spot, the drawing walk's own answer) is nearest, the earlier one on a tie, and the
// character is the one whose drawn span holds the column.
void expect_hits_agree_with_the_drawn_pens(const TextMetrics* metrics, Str text, s64 line) {
    std::vector<s64> candidates = line_boundaries(text, line);
    std::vector<s64> pens;
    for (s64 b : candidates) pens.push_back(text_spot(metrics, text, b).x);
    for (s64 x = pens.front() - 20; x <= pens.back() + 20; x++) {
        size_t best = 0;
        for (size_t i = 1; i < pens.size(); i++) {
            if (std::llabs(pens[i] - x) < std::llabs(pens[best] - x)) best = i;
        }
        size_t character = 0;
        while (character + 2 < pens.size() && x >= pens[character + 1]) character += 1;
        TextHit hit = text_hit(metrics, text, x, line);
        ASSERT_EQ(hit.boundary, candidates[best]) << (const char*)text.data << " x " << x;
        ASSERT_EQ(hit.character, candidates[character]) << (const char*)text.data << " x " << x;
    }
}

TEST_F(TextFixture, HitsFindTheNearestBoundaryAsDrawn) {
    const TextMetrics at96 = text_metrics_for_dpi(96), at144 = text_metrics_for_dpi(144);
    struct Case {
        const TextMetrics* metrics;
        Str text;
        s64 x, line;
        TextHit want;
    };
    const Case cases[] = {
        // 8 pixels a digit: 3 is nearer 0, 4 a tie (the earlier wins), 5 nearer 8.
        {&at96, STR("12345"), 3, 0, {0, 0}},
        {&at96, STR("12345"), 4, 0, {0, 0}},
        {&at96, STR("12345"), 5, 0, {1, 0}},
        {&at96, STR("12345"), 37, 0, {5, 4}},
        {&at96, STR("12345"), -9, 0, {0, 0}},     // before the line: its first character
        {&at96, STR("12345"), 400, 0, {5, 4}},    // after it: its last
        // A tab spans 36 pixels from 8: 20 is nearer its start, 30 its end; both on the tab.
        {&at96, STR("a\tb"), 20, 0, {1, 1}},
        {&at96, STR("a\tb"), 30, 0, {2, 1}},
        // A control code advances 5 pixels, the missing glyph 8.
        {&at96, STR("a\x01z"), 11, 0, {2, 1}},
        // A continuation byte without its lead is part of the character before it.
        {&at96, STR("a\x80z"), 11, 0, {2, 0}},
        // The two bytes of U+00E9 draw two missing glyphs but are one character.
        {&at96, STR("a\xC3\xA9z"), 16, 0, {1, 1}},
        {&at96, STR("a\xC3\xA9z"), 17, 0, {3, 1}},
        {&at96, STR("\x80\x80"), 3, 0, {0, 0}},   // a stray continuation byte still starts at 0
        // Lines: the end of the first stands before its line feed; past the last is the last.
        {&at96, STR("ab\ncd"), 50, 0, {2, 1}},
        {&at96, STR("ab\ncd"), 9, 1, {4, 4}},
        {&at96, STR("ab\ncd"), 9, 7, {4, 4}},
        {&at96, STR("ab\ncd"), 9, -2, {1, 1}},
        {&at96, STR("ab\n"), 9, 1, {3, 3}},       // an empty last line
        {&at96, STR(""), 5, 0, {0, 0}},
        // 12 pixels a digit at 144 DPI.
        {&at144, STR("12345"), 17, 0, {1, 1}},
        {&at144, STR("12345"), 19, 0, {2, 1}},
    };
    for (const Case& c : cases) {
        TextHit got = text_hit(c.metrics, c.text, c.x, c.line);
        EXPECT_EQ(got.boundary, c.want.boundary) << (const char*)c.text.data << " x " << c.x << " line " << c.line;
        EXPECT_EQ(got.character, c.want.character) << (const char*)c.text.data << " x " << c.x << " line " << c.line;
    }
    for (const TextMetrics* m : {&at96, &at144}) {
        expect_hits_agree_with_the_drawn_pens(m, STR("100/(40+7)"), 0);
        expect_hits_agree_with_the_drawn_pens(m, STR("a\tb\x01\x80\xC3\xA9 c"), 0);
        expect_hits_agree_with_the_drawn_pens(m, STR("12\n3\t4\n"), 1);
    }
}

TEST_F(TextFixture, HitsFollowKerning) {
    const stbtt_fontinfo* info = &main_font.info;
    s32 a = stbtt_FindGlyphIndex(info, 'A'), v = stbtt_FindGlyphIndex(info, 'V');
    std::vector<u8> data = kerned_font({{a, v, -300}});
    Font kept = main_font;
    font_load(&main_font, Str{data.size(), (const char*)data.data()});
    ASSERT_NE(main_font.info.data, nullptr);
    const TextMetrics at96 = text_metrics_for_dpi(96), at144 = text_metrics_for_dpi(144);
    // "AV" draws V 4 pixels left of the plain advance (from 8 to 4): the column 3 is nearer V's
    // start than A's, which it would not be without the pair.
    EXPECT_EQ(text_spot(&at96, STR("AV"), 1).x, 4);
    EXPECT_EQ(text_hit(&at96, STR("AV"), 3, 0).boundary, 1);
    EXPECT_EQ(text_hit(&at96, STR("VA"), 3, 0).boundary, 0);
    for (const TextMetrics* m : {&at96, &at144}) {
        expect_hits_agree_with_the_drawn_pens(m, STR("AVAVA VA"), 0);
    }
    main_font = kept;
}

//~ The empty Font

TEST_F(TextFixture, EmptyFontDrawsWithTheFallbackFont) {
    Canvas loaded(120, 30), fallback(120, 30), none(120, 30);
    Ranges edit = {{2, 4}};
    TextExtent a = loaded.draw(3, 3, STR("Precision: 50"), &edit.state);
    Font kept = main_font;
    memset(&main_font, 0, sizeof(main_font));
    TextExtent b = fallback.draw(3, 3, STR("Precision: 50"), &edit.state);
    static const u8 zero[sizeof(Font)] = {};
    EXPECT_EQ(memcmp(&main_font, zero, sizeof(Font)), 0);   // the Font itself stays empty
    // Without a fallback either, nothing is drawn and every byte advances as a missing glyph.
    Font* kept_fallback = text_fallback_font;
    text_fallback_font = nullptr;
    TextExtent c = none.draw(3, 3, STR("Precision: 50"), nullptr);
    text_fallback_font = kept_fallback;
    main_font = kept;
    EXPECT_EQ(a.width, 104);
    EXPECT_EQ(b.width, a.width);
    EXPECT_EQ(b.height, a.height);
    EXPECT_EQ(fallback.storage, loaded.storage);
    EXPECT_EQ(c.width, 13 * 5);
    EXPECT_FALSE(any_ink(none));
}

}  // namespace
