// The Font and its glyph caches, one per pixel height, filled from the font check's answers
// and stb_truetype's rasterizer. Glyphs are never evicted and nothing is freed: the caches
// live as long as the process.
#pragma once

#include "base/base.h"
#include "draw/font_check.h"

#include <stb_truetype.h>

struct Glyph {
    u32 code;
    s32 y_offset;      // top row of the bitmap relative to the baseline (negative: above)
    s32 x_offset;      // left column of the bitmap relative to the pen
    s32 glyph_index;   // 0: the font's missing-glyph shape
    s32 advance;       // pen advance in whole pixels
    s32 width;
    s32 height;
    // width x height coverage bytes (0 no ink, 255 full) in the cache's pool, row stride width.
    // Null for codes 0..31 and for a glyph whose bitmap found no room; a glyph with an empty
    // bitmap (the space) still has one.
    u8* pixels;
};

struct GlyphCache {
    stbtt_fontinfo* font;   // the owning Font's info
    float scale;            // pixels per font unit
    s32 pixel_height;
    u64 pool_used;
    u8* pool;               // pool_capacity + 1 bytes
    u64 pool_capacity;
    DynArray glyphs;        // of Glyph, ascending code; entry c has code c for c <= 126
    const FontAnswers* answers;   // the owning Font's
};

struct Font {
    Str bytes;              // must outlive the Font
    stbtt_fontinfo info;
    DynArray caches;        // of GlyphCache, ascending pixel_height
    // What the font check read: every glyph, box, outline and kerning pair text can reach.
    // NOTE: the program asks stb_truetype nothing more about the font than stbtt_InitFont, whose
    // reads the check replays; the outlines go to stbtt_Rasterize, which reads only them.
    FontAnswers answers;
};

// The program's one Font, set by start-up; all zero when no font could be loaded. It must not
// move once text has been drawn: its caches point at its info.
extern Font main_font;

enum : u64 {
    GLYPH_POOL_INITIAL = 0x20000,
};


// Reads the font at the start of bytes ("OTTO", "true", "typ1", 31 00 00 00, 00 01 00 00, or
// the first font of a "ttcf" collection). On failure (unknown start, a table directory or an
// offset beyond the data, or a font stb_truetype rejects) *out is all zero.
void font_load(Font* out, Str bytes);

// The cache for pixel_height, created on first request with the codes 0..126 added in order.
// Null when the font is the all-zero one or the cache list cannot grow.
GlyphCache* glyph_cache_get(Font* font, s32 pixel_height);

// Rasterises code (from the check's outline, as stbtt_MakeGlyphBitmap would) and inserts it at its sorted place (the caller has checked that it is not
// there). Null when the glyph array cannot grow. The returned pointer, and every Glyph pointer
// taken from the cache before, is valid only until the next glyph is added.
Glyph* glyph_cache_add(GlyphCache* cache, u32 code);

// The cached glyph for code, added on a miss. Null when it had to be added and could not.
Glyph* glyph_cache_find(GlyphCache* cache, u32 code);

// The kerning in font units from the glyph of code1 to that of code2, as
// stbtt_GetGlyphKernAdvance gives it, from the check's table (codes above 127 are glyph 0).
s32 glyph_cache_kerning(const GlyphCache* cache, u32 code1, u32 code2);

// The pool capacity that holds needed bytes, grown from capacity by grown_capacity's rule (a
// capacity of 0 starts again from GLYPH_POOL_INITIAL); 0 when no 64-bit capacity holds it.
u64 glyph_pool_capacity_for(u64 capacity, u64 needed);

// The contrast curve applied to every coverage byte: 1 - (1 - v)^2, which darkens the ramp.
u8 glyph_contrast(u8 coverage);
