// Font loading and the glyph cache: font offsets, per-height caches, the bitmap pool with its
// growth and re-basing, the contrast curve, and glyph lookup by code.
#include "draw/font.h"

#include "base/os.h"
#include "draw/font_check.h"

#include <math.h>
#include <string.h>

Font main_font;

//~ Loading

static u32 read_u32_be(const u8* p) {
    return ((u32)p[0] << 24) | ((u32)p[1] << 16) | ((u32)p[2] << 8) | (u32)p[3];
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
    const char* refused = font_check(data, bytes.length, (u64)offset, &out->answers);
    if (refused) {
        REPORT("font refused: %s\n", refused);
        return;
    }
    if (!stbtt_InitFont(&out->info, data, (int)offset)) {
        heap_free(out->answers.vertices);
        memset(out, 0, sizeof(*out));
        return;
    }
    out->bytes = bytes;
    out->caches = dynarray_make(sizeof(GlyphCache), 8);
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
    cache->answers = &font->answers;
    s32 units = font->answers.units;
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
        // codes past U+10FFFF, which no font maps), and only those were looked up by the font
        // check: every other code is drawn as the missing glyph, as is a code the map gives a
        // glyph the font does not have.
        const FontAnswers* answers = cache->answers;
        const FontGlyphAnswer* answer = &answers->glyphs[code <= 127 ? answers->slot_of_code[code] : 0];
        glyph.glyph_index = answer->index;
        glyph.advance = (s32)((float)answer->advance * cache->scale);
        // stbtt_GetGlyphBitmapBox's rounding, in its types.
        float scale = cache->scale;
        s32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        if (answer->has_box) {
            x0 = (s32)floor((float)answer->box[0] * scale + 0.0f);
            y0 = (s32)floor((float)-answer->box[3] * scale + 0.0f);
            x1 = (s32)ceil((float)answer->box[2] * scale + 0.0f);
            y1 = (s32)ceil((float)-answer->box[1] * scale + 0.0f);
        }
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
                // What stbtt_MakeGlyphBitmap does with stb_truetype's own outline; the
                // rasterizer writes every pixel of a glyph with an outline.
                memset(glyph.pixels, 0, (u64)n);
                if (answer->vertex_count > 0) {
                    stbtt__bitmap bitmap = {glyph.width, glyph.height, glyph.width, glyph.pixels};
                    stbtt_Rasterize(&bitmap, 0.35f, answers->vertices + answer->first_vertex,
                                    (int)answer->vertex_count, scale, scale, 0.0f, 0.0f, x0, y0, 1, nullptr);
                }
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

s32 glyph_cache_kerning(const GlyphCache* cache, u32 code1, u32 code2) {
    const FontAnswers* answers = cache->answers;
    // Codes above 127 have glyph 0, as the codes 0..31.
    u32 slot1 = code1 <= 127 ? answers->slot_of_code[code1] : 0;
    u32 slot2 = code2 <= 127 ? answers->slot_of_code[code2] : 0;
    return answers->kerning[slot1][slot2];
}
