// Font loading and the glyph cache: font offsets, per-height caches, the bitmap pool with its
// growth and re-basing, the contrast curve, and glyph lookup by code.
#include "draw/font.h"

#include "base/os.h"
#include "draw/font_check.h"

#include <string.h>

Font main_font;

//~ Loading

static u32 read_u32_be(const u8* p) {
    return ((u32)p[0] << 24) | ((u32)p[1] << 16) | ((u32)p[2] << 8) | (u32)p[3];
}

static s16 read_s16_be(const u8* p) {
    return (s16)(u16)(((u32)p[0] << 8) | (u32)p[1]);
}

// The offset of the font inside data, or -1 when the start is not one we read.
static s64 font_offset_from_start(const u8* data, u64 length) {
    if (length < 4) return -1;
    static const u8 single_tags[5][4] = {
        {'O', 'T', 'T', 'O'}, {'t', 'r', 'u', 'e'}, {'t', 'y', 'p', '1'}, {'1', 0, 0, 0},
        {0, 1, 0, 0},
    };
    for (const u8* tag : single_tags) {
        if (memcmp(data, tag, 4) == 0) return 0;
    }
    if (memcmp(data, "ttcf", 4) != 0 || length < 16) return -1;
    u32 version = read_u32_be(data + 4);
    if (version != 0x00010000 && version != 0x00020000) return -1;
    if ((s32)read_u32_be(data + 8) <= 0) return -1;
    return read_u32_be(data + 12);
}

void font_load(Font* out, Str bytes) {
    memset(out, 0, sizeof(*out));
    const u8* data = (const u8*)bytes.data;
    if (!data) return;
    s64 offset = font_offset_from_start(data, bytes.length);
    if (offset < 0) return;
    // NOTE: stb_truetype reads a font without range checks and trusts every count and offset
    // in it; a "font.otf" from anywhere is first walked by the font check, which reads what
    // stb_truetype will read for this program's text, and is refused when any of it is unsafe.
    const char* refused = font_check(data, bytes.length, (u64)offset);
    if (refused) {
        console_print("[%s:%i] font refused: %s\n", "font_load", __LINE__, refused);
        return;
    }

    Font font = {};
    if (!stbtt_InitFont(&font.info, data, (int)offset)) return;
    font.bytes = bytes;
    font.caches = dynarray_make(sizeof(GlyphCache), 8);
    *out = font;
}

//~ Caches

GlyphCache* glyph_cache_get(Font* font, s32 pixel_height) {
    if (!font->info.data) return nullptr;
    GlyphCache* caches = (GlyphCache*)font->caches.items;
    s64 count = font->caches.count;
    for (s64 i = 0; i < count; i++) {
        if (caches[i].pixel_height == pixel_height) return &caches[i];
    }
    s64 at = count;
    for (s64 i = 0; i < count; i++) {
        if (caches[i].pixel_height > pixel_height) {
            at = i;
            break;
        }
    }
    // The caches made so far stay when the list cannot grow.
    if (!dynarray_reserve_keeping(&font->caches, sizeof(GlyphCache), (u64)count + 1)) return nullptr;
    GlyphCache* cache =
        (GlyphCache*)dynarray_insert(&font->caches, sizeof(GlyphCache), at, nullptr);
    if (!cache) return nullptr;

    memset(cache, 0, sizeof(*cache));
    cache->font = &font->info;
    const u8* hhea = font->info.data + font->info.hhea;
    s32 units = (s32)read_s16_be(hhea + 4) - (s32)read_s16_be(hhea + 6);
    // NOTE: a font whose ascender equals its descender would give an infinite scale; its
    // glyphs are then made at scale 0 (empty, no advance) instead.
    cache->scale = units ? (float)pixel_height / (float)units : 0.0f;
    cache->pixel_height = pixel_height;
    cache->pool = (u8*)heap_alloc(GLYPH_POOL_INITIAL + 1);
    if (cache->pool) {
        cache->pool[0] = 0;
        cache->pool_capacity = GLYPH_POOL_INITIAL;
    }
    cache->glyphs = dynarray_make(sizeof(Glyph), 128);
    u64 kerning_entries = (u64)FONT_KERNING_CODES * FONT_KERNING_CODES;
    cache->kerning = (s32*)heap_alloc(kerning_entries * sizeof(s32));
    if (cache->kerning) {
        for (u64 i = 0; i < kerning_entries; i++) cache->kerning[i] = FONT_KERNING_UNKNOWN;
    }

    for (u32 code = 0; code <= 126; code++) glyph_cache_add(cache, code);
    return cache;
}

u64 glyph_pool_capacity_for(u64 capacity, u64 needed) {
    return grown_capacity(capacity ? capacity : GLYPH_POOL_INITIAL, needed);
}

u8 glyph_contrast(u8 coverage) {
    float rest = 1.0f - (float)coverage / 255.0f;
    return (u8)(s32)((1.0f - rest * rest) * 255.0f);
}

// Makes room for n more bytes in the pool, re-basing the bitmaps when the block moves. False
// (pool unchanged) when it cannot grow.
static bool glyph_pool_reserve(GlyphCache* cache, u64 n) {
    if (cache->pool_used + n <= cache->pool_capacity) return true;
    u64 capacity = glyph_pool_capacity_for(cache->pool_capacity, cache->pool_used + n);
    if (capacity == 0 || capacity == ~0ull) return false;
    uintptr_t old_base = (uintptr_t)cache->pool;
    u8* pool = (u8*)heap_realloc(cache->pool, capacity + 1);
    if (!pool) return false;
    cache->pool = pool;
    cache->pool_capacity = capacity;
    // Without an old block no bitmap pointed into it (empty bitmaps then use a static byte).
    if (old_base && (uintptr_t)pool != old_base) {
        Glyph* glyphs = (Glyph*)cache->glyphs.items;
        for (s64 i = 0; i < cache->glyphs.count; i++) {
            if (glyphs[i].pixels) glyphs[i].pixels = pool + ((uintptr_t)glyphs[i].pixels - old_base);
        }
    }
    return true;
}

// Where an empty bitmap points when the cache has no pool at all.
static u8 empty_bitmap[1];

Glyph* glyph_cache_add(GlyphCache* cache, u32 code) {
    Glyph glyph = {};
    glyph.code = code;
    if (code > 31) {
        // NOTE: text reaches the font only with the codes 0..127 (bytes 0x80 and up become
        // codes past U+10FFFF, which no font maps), and only those were proven safe to look
        // up by the font check: every other code is drawn as the missing glyph.
        s32 index = code <= 127 ? stbtt_FindGlyphIndex(cache->font, (int)code) : 0;
        // A damaged character map may name a glyph the font does not have; its metrics and
        // outline would be read from past the tables. It is drawn as the missing glyph.
        if (index < 0 || index >= cache->font->numGlyphs) index = 0;
        glyph.glyph_index = index;
        int advance_width = 0, left_side_bearing = 0;
        stbtt_GetGlyphHMetrics(cache->font, index, &advance_width, &left_side_bearing);
        glyph.advance = (s32)((float)advance_width * cache->scale);
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetGlyphBitmapBox(cache->font, index, cache->scale, cache->scale, &x0, &y0, &x1, &y1);
        glyph.x_offset = x0;
        glyph.y_offset = y0;
        glyph.width = x1 - x0;
        glyph.height = y1 - y0;
        s64 area = (glyph.width > 0 && glyph.height > 0) ? (s64)glyph.width * glyph.height : 0;
        s32 n = area <= INT32_MAX ? (s32)area : 0;

        if (area > INT32_MAX) {
            // NOTE: only a damaged font gives a box this large at text sizes; stb_truetype
            // cannot make a bitmap of more than 2^31 bytes, so the glyph goes without one.
            glyph.width = 0;
            glyph.height = 0;
        } else if (n == 0 && !cache->pool) {
            glyph.pixels = empty_bitmap;
        } else if (glyph_pool_reserve(cache, (u64)n)) {
            glyph.pixels = cache->pool + cache->pool_used;
            cache->pool_used += (u64)n;
            if (n > 0) {
                stbtt_MakeGlyphBitmap(cache->font, glyph.pixels, glyph.width, glyph.height,
                                      glyph.width, cache->scale, cache->scale, index);
                for (s32 i = 0; i < n; i++) glyph.pixels[i] = glyph_contrast(glyph.pixels[i]);
            }
        } else {
            // No room for the bitmap: the glyph is kept without one and drawn as missing.
            glyph.width = 0;
            glyph.height = 0;
        }
    }

    DynArray* glyphs = &cache->glyphs;
    s64 at = glyphs->count;
    Glyph* items = (Glyph*)glyphs->items;
    for (s64 i = 0; i < glyphs->count; i++) {
        if (items[i].code > code) {
            at = i;
            break;
        }
    }
    // The glyphs cached so far stay when the array cannot grow.
    if (!dynarray_reserve_keeping(glyphs, sizeof(Glyph), (u64)glyphs->count + 1)) return nullptr;
    return (Glyph*)dynarray_insert(glyphs, sizeof(Glyph), at, &glyph);
}

Glyph* glyph_cache_find(GlyphCache* cache, u32 code) {
    Glyph* items = (Glyph*)cache->glyphs.items;
    s64 count = cache->glyphs.count;
    // Codes 0..126 sit at their own index once all of them are in (sorted, no duplicates, so
    // entry 126 holding 126 means every lower one is in place). A cache whose array could not
    // take them all is searched from the start.
    bool direct = count > 126 && items[126].code == 126;
    if (direct && code <= 126) return &items[code];
    for (s64 i = direct ? 127 : 0; i < count; i++) {
        if (items[i].code == code) return &items[i];
        if (items[i].code > code) break;
    }
    return glyph_cache_add(cache, code);
}

s32 glyph_cache_kerning(GlyphCache* cache, u32 code1, s32 glyph1, u32 code2, s32 glyph2) {
    if (!cache->kerning) return stbtt_GetGlyphKernAdvance(cache->font, glyph1, glyph2);
    // Codes above 127 have glyph 0, as the codes 0..31 (whose slot 0 stands for them all).
    u32 slot1 = code1 < FONT_KERNING_CODES ? code1 : 0;
    u32 slot2 = code2 < FONT_KERNING_CODES ? code2 : 0;
    s32* entry = &cache->kerning[slot1 * FONT_KERNING_CODES + slot2];
    if (*entry == FONT_KERNING_UNKNOWN) *entry = stbtt_GetGlyphKernAdvance(cache->font, glyph1, glyph2);
    return *entry;
}
