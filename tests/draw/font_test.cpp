// Font loading (compiled-in data, a file, collections, unknown starts) and the glyph cache:
// the direct-index invariant, metrics, the missing glyph, pool growth and re-basing.
#include "draw/font.h"

#include "app/font/embedded_font.h"
#include "base/os.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <vector>

namespace {

// Length first, then pointer: the Str points straight at the compiled-in array, so there is
// nothing to free afterwards.
Str embedded_bytes() { return Str{embedded_font_size, (const char*)embedded_font}; }

// Compares every byte of the object, padding included, so a Font in which only some members were
// cleared does not pass.
bool font_is_all_zero(const Font& font) {
    static const u8 zero[sizeof(Font)] = {};
    return memcmp(&font, zero, sizeof(Font)) == 0;
}

// The coverage the cache must hold for a glyph: rasterised afresh, then the contrast curve.
std::vector<u8> fresh_bitmap(GlyphCache* cache, const Glyph& glyph) {
    // Both factors are widened before the multiplication, so the product is formed in size_t
    // rather than in int.
    std::vector<u8> bitmap((size_t)glyph.width * (size_t)glyph.height);
    // A glyph without an outline, such as the space, has a zero-sized box; it returns here before
    // the rasteriser is given an empty buffer.
    if (bitmap.empty()) return bitmap;
    // The stride equals the width, so rows are packed without gaps. That must match the layout in
    // the cache's pool, because bitmap_matches compares the two as one run of bytes.
    stbtt_MakeGlyphBitmap(cache->font, bitmap.data(), glyph.width, glyph.height, glyph.width,
                          cache->scale, cache->scale, glyph.glyph_index);
    for (u8& v : bitmap) v = glyph_contrast(v);
    return bitmap;
}

// A glyph with an empty box matches whatever its pixels pointer is, so tests that require ink or a
// non-null pointer check that separately.
bool bitmap_matches(GlyphCache* cache, const Glyph& glyph) {
    std::vector<u8> expected = fresh_bitmap(cache, glyph);
    return expected.empty() || memcmp(expected.data(), glyph.pixels, expected.size()) == 0;
}

//~ font_load

TEST(FontLoad, EmbeddedFont) {
    // Asserted first because the next check reads four bytes.
    ASSERT_GE(embedded_font_size, 4u);
    EXPECT_EQ(memcmp(embedded_font, "OTTO", 4), 0);
    Font font;
    font_load(&font, embedded_bytes());
    ASSERT_NE(font.info.data, nullptr);
    // A plain font file has its table directory at byte 0; the collection test below expects 32
    // instead.
    EXPECT_EQ(font.info.fontstart, 0);
    EXPECT_EQ(stbtt_FindGlyphIndex(&font.info, 'A') != 0, true);
}

TEST(FontLoad, FromFile) {
    Str path = STR("draw_test_font.otf");
    ASSERT_EQ(file_write_all(path, embedded_font_size, embedded_font), 0);
    Str contents = file_read_all(path);
    ASSERT_NE(contents.data, nullptr);
    ASSERT_EQ(contents.length, (u64)embedded_font_size);
    Font font;
    font_load(&font, contents);
    ASSERT_NE(font.info.data, nullptr);
    GlyphCache* cache = glyph_cache_get(&font, 18);
    ASSERT_NE(cache, nullptr);
    // The advance is 600 units: 600 * 18 / 1257 = 8.59, cut to 8.
    EXPECT_EQ(glyph_cache_find(cache, 'x')->advance, 8);
    remove("draw_test_font.otf");
}

// A one-font collection holding the compiled-in font at offset 32 (its table offsets moved).
std::vector<u8> collection_of_embedded(u32 version, s32 count, u32 offset) {
    // The header needs only 16 bytes (tag, version, count, one offset); the rest up to 32 stays
    // zero. The font always goes to 32, while the offset parameter is only what the header claims,
    // so a caller can make the two disagree.
    const u32 at = 32;
    std::vector<u8> data(at + embedded_font_size, 0);
    memcpy(data.data(), "ttcf", 4);
    // Stores a 32-bit value high byte first, the byte order of all font tables.
    auto put = [&](size_t where, u32 v) {
        data[where] = (u8)(v >> 24), data[where + 1] = (u8)(v >> 16);
        data[where + 2] = (u8)(v >> 8), data[where + 3] = (u8)v;
    };
    put(4, version);
    // A count of -1 is stored as 0xFFFFFFFF.
    put(8, (u32)count);
    put(12, offset);
    memcpy(data.data() + at, embedded_font, embedded_font_size);
    u32 tables = ((u32)embedded_font[4] << 8) | embedded_font[5];
    for (u32 i = 0; i < tables; i++) {
        u8* record = data.data() + at + 12 + 16 * i;
        u32 old = ((u32)record[8] << 24) | ((u32)record[9] << 16) | ((u32)record[10] << 8) | record[11];
        // Table offsets inside a collection count from the start of the whole file, not of the
        // font, so each one grows by 32: a table at 1000 is recorded at 1032. Without this the
        // lookups would land 32 bytes early.
        put(at + 12 + 16 * i + 8, old + at);
    }
    return data;
}

TEST(FontLoad, Collection) {
    // Both header versions put the count and the first offset at the same places, so one builder
    // serves for both.
    for (u32 version : {0x00010000u, 0x00020000u}) {
        std::vector<u8> data = collection_of_embedded(version, 1, 32);
        Font font;
        font_load(&font, Str{data.size(), (const char*)data.data()});
        ASSERT_NE(font.info.data, nullptr) << std::hex << version;
        EXPECT_EQ(font.info.fontstart, 32);
        GlyphCache* cache = glyph_cache_get(&font, 18);
        ASSERT_NE(cache, nullptr);
        EXPECT_FLOAT_EQ(cache->scale, 18.0f / 1257.0f);
        EXPECT_EQ(glyph_cache_find(cache, '7')->advance, 8);
    }
}

TEST(FontLoad, FailuresGiveTheAllZeroFont) {
    struct Case {
        const char* what;
        std::vector<u8> data;
    };
    std::vector<u8> woff(embedded_font, embedded_font + embedded_font_size);
    memcpy(woff.data(), "wOFF", 4);
    // Half the file keeps the table directory intact, but tables it lists now reach past the end.
    std::vector<u8> truncated(embedded_font, embedded_font + embedded_font_size / 2);
    // 20 bytes hold the 12-byte header and only half of the first 16-byte table record.
    std::vector<u8> directory_only(embedded_font, embedded_font + 20);
    // The garbage case points at byte 4, where the version 00 01 00 00 reads like a TrueType tag.
    // The table count after it comes from the upper half of the collection count and is 0, so no
    // required table can be found. The last case stops after the version, before any count.
    Case cases[] = {
        {"empty", {}},
        {"three bytes", {'O', 'T', 'T'}},
        {"unknown tag", woff},
        {"tables past the end", truncated},
        {"directory past the end", directory_only},
        {"collection version 3", collection_of_embedded(0x00030000, 1, 32)},
        {"collection of no fonts", collection_of_embedded(0x00010000, 0, 32)},
        {"collection count negative", collection_of_embedded(0x00010000, -1, 32)},
        {"collection offset past the end", collection_of_embedded(0x00010000, 1, 0x7fffffff)},
        {"collection offset on garbage", collection_of_embedded(0x00010000, 1, 4)},
        {"short collection header", {'t', 't', 'c', 'f', 0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        Font font;
        // Filled with a non-zero pattern so that the all-zero check passes only if font_load
        // itself writes every byte on failure.
        memset(&font, 0xab, sizeof(font));
        // The empty case passes null explicitly, since data() of an empty vector may or may not be
        // null.
        font_load(&font, Str{c.data.size(), c.data.empty() ? nullptr : (const char*)c.data.data()});
        EXPECT_TRUE(font_is_all_zero(font)) << c.what;
        EXPECT_EQ(glyph_cache_get(&font, 18), nullptr) << c.what;
    }
}

// The compiled-in font with every format-4 segment's idDelta raised by delta: the codes of the
// segments that map by delta alone (the digits among them) then name glyphs the font lacks.
std::vector<u8> embedded_with_cmap_delta(s32 delta) {
    std::vector<u8> data(embedded_font, embedded_font + embedded_font_size);
    auto u16_at = [&](size_t at) { return (u32)((data[at] << 8) | data[at + 1]); };
    auto u32_at = [&](size_t at) { return (u16_at(at) << 16) | u16_at(at + 2); };
    size_t cmap = 0;
    for (u32 i = 0; i < u16_at(4); i++) {
        // Each directory record is 16 bytes, starting at 12: the tag first, the table's offset at
        // +8.
        if (memcmp(&data[12 + 16 * i], "cmap", 4) == 0) cmap = u32_at(12 + 16 * i + 8);
    }
    EXPECT_NE(cmap, 0u);
    for (u32 i = 0; i < u16_at(cmap + 2); i++) {
        // Encoding records are 8 bytes each, from +4 of the table; the offset in a record counts
        // from the start of 'cmap', not of the file.
        size_t table = cmap + u32_at(cmap + 4 + 8 * i + 4);
        if (u16_at(table) != 4) continue;
        u32 segments = u16_at(table + 6) / 2;
        // The format stores twice the segment count. A 14-byte header, the end codes, 2 bytes of
        // padding and the start codes come before the deltas, hence 16 + 4 * segments. With 10
        // segments the deltas begin at +56 and the range offsets at +76.
        size_t deltas = table + 16 + 4 * segments, ranges = deltas + 2 * segments;
        for (u32 s = 0; s < segments; s++) {
            // A non-zero range offset means the segment finds its glyphs through an index array,
            // so those segments keep their mapping.
            if (u16_at(ranges + 2 * s) != 0) continue;
            // Deltas are added modulo 65536, so a sum that wraps is still a valid delta.
            u32 value = (u16_at(deltas + 2 * s) + (u32)delta) & 0xFFFF;
            data[deltas + 2 * s] = (u8)(value >> 8);
            data[deltas + 2 * s + 1] = (u8)value;
        }
    }
    return data;
}

TEST(FontLoad, CharacterMapNamingGlyphsPastTheFontGivesTheMissingGlyph) {
    // A damaged "font.otf" whose character map sends the digits to glyph 30055 and up: the
    // metrics and outline of such an index would be read from far past the font's data.
    std::vector<u8> data = embedded_with_cmap_delta(30000);
    Font font;
    font_load(&font, Str{data.size(), (const char*)data.data()});
    ASSERT_NE(font.info.data, nullptr);
    // Proves the damage took effect: the raw lookup gives an index outside the font, so the index
    // 0 expected below must come from the cache's own range check.
    ASSERT_GE(stbtt_FindGlyphIndex(&font.info, '5'), font.info.numGlyphs);
    GlyphCache* cache = glyph_cache_get(&font, 18);
    ASSERT_NE(cache, nullptr);
    // This pointer stays usable through the loop because the digits were put in when the cache was
    // created: finding them inserts nothing, so the glyph array does not move.
    Glyph* missing = glyph_cache_find(cache, 0x7f);
    for (u32 code = '0'; code <= '9'; code++) {
        Glyph* glyph = glyph_cache_find(cache, code);
        ASSERT_NE(glyph, nullptr);
        EXPECT_EQ(glyph->glyph_index, 0) << (char)code;
        EXPECT_EQ(glyph->advance, missing->advance) << (char)code;
        EXPECT_EQ(glyph->width, missing->width) << (char)code;
        EXPECT_EQ(glyph->height, missing->height) << (char)code;
    }

    // The same map with 'maxp' claiming those glyphs exist: 'hmtx' has no metrics for them,
    // so the font is refused as a whole.
    size_t maxp = 0;
    for (u32 i = 0; i < (u32)((data[4] << 8) | data[5]); i++) {
        const u8* record = &data[12 + 16 * i];
        if (memcmp(record, "maxp", 4) == 0)
            maxp = ((size_t)record[8] << 24) | ((size_t)record[9] << 16) | ((size_t)record[10] << 8) | record[11];
    }
    ASSERT_NE(maxp, 0u);
    // The glyph count is the 16-bit value at +4 of 'maxp'. 30200 is 0x75F8, stored as 0x75 then
    // 0xF8, and lies above the indices the digits now map to.
    data[maxp + 4] = (u8)(30200 >> 8);
    data[maxp + 5] = (u8)(30200 & 0xff);
    Font claimed;
    font_load(&claimed, Str{data.size(), (const char*)data.data()});
    EXPECT_TRUE(font_is_all_zero(claimed));
    if (claimed.info.data) {
        GlyphCache* claimed_cache = glyph_cache_get(&claimed, 18);
        ASSERT_NE(claimed_cache, nullptr);
        EXPECT_NE(glyph_cache_find(claimed_cache, '5'), nullptr);
    }
}

TEST(FontLoad, GlyphBoxesTooLargeForABitmapGoWithoutOne) {
    // A font whose ascender and descender leave one unit per line (as the check's answers give
    // it; the check itself refuses such boxes): at 1000 pixels each printable glyph's box holds
    // more than 2^31 pixels.
    std::vector<u8> data(embedded_font, embedded_font + embedded_font_size);
    Font font;
    font_load(&font, Str{data.size(), (const char*)data.data()});
    ASSERT_NE(font.info.data, nullptr);
    // Must be set before the first glyph_cache_get, which fixes the scale for that height: 1000 /
    // 1 instead of 1000 / 1257.
    font.answers.units = 1;
    GlyphCache* cache = glyph_cache_get(&font, 1000);
    ASSERT_NE(cache, nullptr);
    EXPECT_FLOAT_EQ(cache->scale, 1000.0f);
    // None of the glyphs made at creation took room in the pool, so the oversized boxes were
    // dropped before any allocation for them.
    EXPECT_EQ(cache->pool_used, 0u);
    // Covers glyphs made at creation and, with the last code, one added on demand through the
    // missing glyph. Only the bitmap is given up; the advance must survive so that text still
    // moves along.
    for (u32 code : {(u32)'A', (u32)'W', (u32)'.', 0xFFFFFF80u}) {
        Glyph* glyph = glyph_cache_find(cache, code);
        ASSERT_NE(glyph, nullptr);
        EXPECT_EQ(glyph->width, 0) << code;
        EXPECT_EQ(glyph->height, 0) << code;
        EXPECT_GT(glyph->advance, 0) << code;
    }
}

//~ The glyph cache

struct FontFixture : ::testing::Test {
    Font font;
    void SetUp() override {
        font_load(&font, embedded_bytes());
        ASSERT_NE(font.info.data, nullptr);
    }
    // The items are untyped, hence the cast. Call it again after any lookup that may insert a
    // glyph, as the array can move or shift.
    Glyph* glyphs(GlyphCache* cache) { return (Glyph*)cache->glyphs.items; }
};

TEST_F(FontFixture, CreatedCacheHoldsCodes0To126) {
    GlyphCache* cache = glyph_cache_get(&font, 18);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->scale, 18.0f / 1257.0f);
    EXPECT_EQ(cache->pixel_height, 18);
    ASSERT_EQ(cache->glyphs.count, 127);
    u64 bytes = 0;
    for (u32 c = 0; c <= 126; c++) {
        const Glyph& g = glyphs(cache)[c];
        // The direct-index invariant: entry c holds code c, so codes up to 126 need no search.
        ASSERT_EQ(g.code, c);
        if (c <= 31) {
            EXPECT_EQ(g.pixels, nullptr) << c;
            EXPECT_EQ(g.advance, 0) << c;
            EXPECT_EQ(g.glyph_index, 0) << c;
        } else {
            EXPECT_EQ(g.advance, 8) << c;
            EXPECT_NE(g.glyph_index, 0) << c;
            // This includes the space: a bitmap of no pixels still has a non-null pointer, which
            // sets it apart from a control code.
            EXPECT_NE(g.pixels, nullptr) << c;
            EXPECT_TRUE(bitmap_matches(cache, g)) << c;
        }
        bytes += (u64)g.width * (u64)g.height;
    }
    // Equality, not an upper bound: bitmaps lie in the pool without padding, and nothing else uses
    // room there.
    EXPECT_EQ(cache->pool_used, bytes);
    EXPECT_EQ(cache->pool_capacity, (u64)GLYPH_POOL_INITIAL);
    const Glyph& space = glyphs(cache)[' '];
    EXPECT_EQ(space.width, 0);
    EXPECT_EQ(space.height, 0);
    const Glyph& zero = glyphs(cache)['0'];
    EXPECT_GT(zero.width, 0);
    EXPECT_GT(zero.height, 0);
    EXPECT_LT(zero.y_offset, 0);   // above the baseline
}

TEST_F(FontFixture, MissingCodesGetTheMissingGlyphInOrder) {
    GlyphCache* cache = glyph_cache_get(&font, 18);
    ASSERT_NE(cache, nullptr);
    // Added out of order, the largest first, so later ones must be inserted before it. The values
    // from 0xFFFFFF80 up are what bytes 0x80 to 0xFF become when a signed char is widened to u32.
    const u32 codes[] = {0xFFFFFFFF, 127, 0xFFFFFF80, 0xFFFFFFC3};
    for (u32 code : codes) {
        Glyph* g = glyph_cache_find(cache, code);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->code, code);
        EXPECT_EQ(g->glyph_index, 0);
        EXPECT_EQ(g->advance, 8);
        EXPECT_GT(g->width * g->height, 0);   // the missing-glyph shape has ink
        EXPECT_TRUE(bitmap_matches(cache, *g));
    }
    ASSERT_EQ(cache->glyphs.count, 131);
    // The order is unsigned. Compared as signed numbers, the three large codes would go before
    // code 0 and push codes 0 to 126 off their own indices.
    const u32 sorted[] = {127, 0xFFFFFF80, 0xFFFFFFC3, 0xFFFFFFFF};
    for (int i = 0; i < 4; i++) EXPECT_EQ(glyphs(cache)[127 + i].code, sorted[i]);

    // Found again, not added again, and the pool keeps each bitmap once.
    u64 used = cache->pool_used;
    for (u32 code : codes) EXPECT_EQ(glyph_cache_find(cache, code)->code, code);
    EXPECT_EQ(glyph_cache_find(cache, 'a')->code, (u32)'a');
    EXPECT_EQ(cache->glyphs.count, 131);
    EXPECT_EQ(cache->pool_used, used);
}

TEST_F(FontFixture, CachesPerHeightInAscendingOrder) {
    GlyphCache* first = glyph_cache_get(&font, 18);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(glyph_cache_get(&font, 18), first);
    // The new cache sorts in before the 18-pixel one, which shifts it, so the pointer held in
    // first is not used from here on.
    ASSERT_NE(glyph_cache_get(&font, 12), nullptr);
    ASSERT_NE(glyph_cache_get(&font, 30), nullptr);
    ASSERT_EQ(font.caches.count, 3);
    GlyphCache* caches = (GlyphCache*)font.caches.items;
    EXPECT_EQ(caches[0].pixel_height, 12);
    EXPECT_EQ(caches[1].pixel_height, 18);
    EXPECT_EQ(caches[2].pixel_height, 30);
    EXPECT_EQ(glyph_cache_get(&font, 18)->pixel_height, 18);   // found again after the others went in
    EXPECT_EQ(glyph_cache_find(&caches[0], 'm')->advance, 5);    // 600 * 12 / 1257 = 5.7
    EXPECT_EQ(glyph_cache_find(&caches[2], 'm')->advance, 14);   // 600 * 30 / 1257 = 14.3
}

//~ The pool

TEST(GlyphPool, GrowthRule) {
    struct Case {
        u64 capacity, needed, expected;
    };
    const Case cases[] = {
        {0x20000, 0x20000, 0x20000},
        {0x20000, 0x20001, 0x40000},
        {0x20000, 0x100001, 0x200000},
        {0x2000000, 0x4000000, 0x4000000},
        {0x2000000, 0x4000001, 0x8000000},     // doubles to 64 MiB, then a 64 MiB step
        {0x4000000, 0x4000001, 0x8000000},
        {0x8000000, 0x10000001, 0x14000000},
        {0, 1, 0x20000},                       // a pool that never came into being
    };
    // Capacity doubles up to 64 MiB, then grows in 64 MiB steps until the need fits. From 0x20000
    // a need of 0x100001 goes through 0x40000, 0x80000 and 0x100000 to 0x200000; from 128 MiB a
    // need of 256 MiB and one byte takes three steps, to 320 MiB.
    for (const Case& c : cases) {
        EXPECT_EQ(glyph_pool_capacity_for(c.capacity, c.needed), c.expected)
            << std::hex << c.capacity << " " << c.needed;
    }
}

TEST(GlyphPool, ContrastCurve) {
    // The pairs fit v * (510 - v) / 255 rounded down: 64 gives 28544 / 255 = 111.9, so 111. Middle
    // coverage is raised while 0 and 255 stay fixed.
    const u8 cases[][2] = {{0, 0}, {255, 255}, {64, 111}, {128, 191}, {200, 243}, {1, 1}, {254, 254}};
    for (const auto& c : cases) EXPECT_EQ(glyph_contrast(c[0]), c[1]) << (int)c[0];
}

TEST_F(FontFixture, PoolGrowsAndBitmapsFollowTheBlock) {
    // At 200 pixels the first glyphs overflow the initial pool many times over.
    GlyphCache* cache = glyph_cache_get(&font, 200);
    ASSERT_NE(cache, nullptr);
    ASSERT_EQ(cache->glyphs.count, 127);
    EXPECT_GT(cache->pool_capacity, (u64)GLYPH_POOL_INITIAL);
    EXPECT_GE(cache->pool_capacity, cache->pool_used);
    // Holds only if the final capacity is one the growth rule can reach from the initial size.
    EXPECT_EQ(glyph_pool_capacity_for(GLYPH_POOL_INITIAL, cache->pool_capacity), cache->pool_capacity);
    u64 bytes = 0;
    for (u32 c = 32; c <= 126; c++) {
        const Glyph& g = glyphs(cache)[c];
        // Bitmaps lie back to back in code order. A glyph whose pointer was not re-based when the
        // pool moved would still point into the old block and fail here.
        ASSERT_EQ(g.pixels, cache->pool + bytes) << c;
        ASSERT_TRUE(bitmap_matches(cache, g)) << c;
        bytes += (u64)g.width * (u64)g.height;
    }
}

TEST_F(FontFixture, SmallPoolMovesWhileGlyphsAreAdded) {
    // A cache made by hand with a 16-byte pool: nearly every glyph makes it grow.
    GlyphCache cache = {};
    // Filled in directly rather than by glyph_cache_get, so codes 0 to 126 are not loaded
    // beforehand and the array holds only what this test adds.
    cache.font = &font.info;
    cache.answers = &font.answers;
    cache.scale = 18.0f / 1257.0f;
    cache.pixel_height = 18;
    cache.pool = (u8*)heap_alloc(17);
    ASSERT_NE(cache.pool, nullptr);
    cache.pool_capacity = 16;
    cache.glyphs = dynarray_make(sizeof(Glyph), 2);
    // Ten different codes in unsorted order, ending with the space, whose bitmap takes no bytes.
    const char* text = "W@#%&8Bgq ";
    for (const char* p = text; *p; p++) ASSERT_NE(glyph_cache_add(&cache, (u32)*p), nullptr);
    ASSERT_EQ(cache.glyphs.count, 10);
    for (s64 i = 0; i < cache.glyphs.count; i++) {
        const Glyph& g = ((Glyph*)cache.glyphs.items)[i];
        if (i > 0) {
            EXPECT_GT(g.code, ((Glyph*)cache.glyphs.items)[i - 1].code);
        }
        ASSERT_GE(g.pixels, cache.pool);
        // Less-or-equal, because a bitmap may end exactly where the used part of the pool ends.
        ASSERT_LE(g.pixels + (u64)g.width * (u64)g.height, cache.pool + cache.pool_used);
        EXPECT_TRUE(bitmap_matches(&cache, g)) << (char)g.code;
    }
    // Growing in many small steps must end at the same capacity as one step to the final need.
    EXPECT_EQ(cache.pool_capacity, glyph_pool_capacity_for(16, cache.pool_used));

    // Without codes 0..126 at their own index, lookups search instead of indexing.
    EXPECT_EQ(glyph_cache_find(&cache, 'W')->code, (u32)'W');
    EXPECT_EQ(glyph_cache_find(&cache, ' ')->code, (u32)' ');
    EXPECT_EQ(glyph_cache_find(&cache, 0xFFFFFF85)->code, 0xFFFFFF85u);
    EXPECT_EQ(cache.glyphs.count, 11);
    const Glyph* items = (const Glyph*)cache.glyphs.items;
    EXPECT_EQ(items[10].code, 0xFFFFFF85u);
    EXPECT_EQ(glyph_cache_find(&cache, 'a')->code, (u32)'a');   // added at its sorted place
    // Fetched again because adding 'a' may have moved the array.
    items = (const Glyph*)cache.glyphs.items;
    for (s64 i = 1; i < cache.glyphs.count; i++) EXPECT_GT(items[i].code, items[i - 1].code);
}

TEST_F(FontFixture, PoolThatCannotGrowLeavesTheGlyphWithoutBitmap) {
    GlyphCache* cache = glyph_cache_get(&font, 18);
    ASSERT_NE(cache, nullptr);
    // Pretend the pool is almost full at an impossible size, so that growing it must fail.
    u64 used = cache->pool_used, capacity = cache->pool_capacity;
    u8* pool = cache->pool;
    // With used equal to capacity at 2^62, any bitmap with pixels needs growth, and no allocation
    // of that size can succeed.
    cache->pool_used = (u64)1 << 62;
    cache->pool_capacity = cache->pool_used;
    // The code must be one not yet cached; a known glyph would be returned without touching the
    // pool.
    Glyph* g = glyph_cache_find(cache, 0xFFFFFF90);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->pixels, nullptr);
    EXPECT_EQ(g->width * g->height, 0);
    EXPECT_EQ(cache->pool, pool);   // the old block and every bitmap in it stay
    // The real figures go back before any further use, so the pool's bookkeeping matches its block
    // again.
    cache->pool_used = used;
    cache->pool_capacity = capacity;
    EXPECT_TRUE(bitmap_matches(cache, *glyph_cache_find(cache, 'Q')));
    // An empty bitmap needs no room and still counts as a bitmap.
    EXPECT_NE(glyph_cache_find(cache, ' ')->pixels, nullptr);
}

}  // namespace
