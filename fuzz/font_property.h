// The font fuzzers' property, shared by fuzz_font (any bytes) and fuzz_font_structure (fonts
// built by the tests' generator): the input is a whole "font.otf". It is loaded with font_load
// as start-up loads it; every answer of the font check (glyphs, advances, boxes, outlines,
// kerning) is compared with stb_truetype's own; then it is drawn as the first frame draws (the
// four texts, the expression selected), every byte 0..127 and a few high bytes are drawn with a
// caret and with a selection, and the kerning of every pair of codes is asked through the glyph
// cache. A font that font_load refuses draws nothing.
#pragma once

#include "base/base.h"
#include "draw/font.h"
#include "draw/text.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

inline u32 pixels[500 * 110];

inline void draw(Str text, s32 x, s32 y, s32 anchor, s32 head, bool with_range) {
    Framebuffer framebuffer = {500, 110, pixels, sizeof(pixels)};
    CursorRange range = {anchor, head};
    EditState edit = {};
    edit.count = 1;
    edit.capacity = 1;
    edit.items = &range;
    draw_text(&framebuffer, x, y, text, with_range ? &edit : nullptr);
}

// Heights the program draws at: 18 pixels at 96 DPI, and the same text scaled for 144 DPI.
inline const s32 extra_height = 27;

inline void check_kerning(GlyphCache* cache) {
    for (u32 a = 0; a < 128; a++) {
        for (u32 b = 0; b < 128; b++) {
            Glyph* g = glyph_cache_find(cache, a);
            if (!g || !g->pixels) continue;
            s32 first = g->glyph_index;
            Glyph* h = glyph_cache_find(cache, b);
            if (!h || !h->pixels) continue;
            s32 kern = glyph_cache_kerning(cache, a, b);
            s32 direct = stbtt_GetGlyphKernAdvance(cache->font, first, h->glyph_index);
            if (kern != direct) {
                fprintf(stderr, "kerning of %u %u: the check's %d, stb_truetype %d\n", a, b, kern, direct);
                abort();
            }
        }
    }
}

inline void free_font(Font* font) {
    GlyphCache* caches = (GlyphCache*)font->caches.items;
    for (s64 i = 0; i < font->caches.count; i++) {
        heap_free(caches[i].pool);
        heap_free(caches[i].glyphs.items);
    }
    heap_free(font->caches.items);
    heap_free(font->answers.vertices);
    memset(font, 0, sizeof(*font));
}


// Aborts unless every answer of the check equals stb_truetype's own for the same question.
inline void expect_answers_as_stb_truetype(const Font* font) {
    const FontAnswers* a = &font->answers;
    const stbtt_fontinfo* info = &font->info;
    auto differs = [](const char* what, s32 index, s64 check, s64 parser) {
        fprintf(stderr, "%s of glyph %d: the check's %lld, stb_truetype's %lld\n", what, index, (long long)check, (long long)parser);
        abort();
    };
    for (u32 code = 32; code <= 127; code++) {
        s32 index = stbtt_FindGlyphIndex(info, (int)code);
        if (index < 0 || index >= info->numGlyphs) index = 0;
        if (a->glyphs[a->slot_of_code[code]].index != index) differs("code", (s32)code, a->glyphs[a->slot_of_code[code]].index, index);
    }
    for (s32 k = 0; k < a->glyph_count; k++) {
        const FontGlyphAnswer* g = &a->glyphs[k];
        int advance = 0, bearing = 0;
        stbtt_GetGlyphHMetrics(info, g->index, &advance, &bearing);
        if (g->advance != advance) differs("advance", g->index, g->advance, advance);
        int box[4] = {0, 0, 0, 0};
        bool has_box = stbtt_GetGlyphBox(info, g->index, &box[0], &box[1], &box[2], &box[3]) != 0;
        if (g->has_box != has_box) differs("has a box", g->index, g->has_box, has_box);
        for (int i = 0; i < 4 && has_box; i++) {
            if (g->box[i] != box[i]) differs("box", g->index, g->box[i], box[i]);
        }
        stbtt_vertex* vertices = nullptr;
        int count = stbtt_GetGlyphShape(info, g->index, &vertices);
        if ((s64)g->vertex_count != count) differs("vertex count", g->index, g->vertex_count, count);
        for (int i = 0; i < count; i++) {
            const stbtt_vertex* v = &a->vertices[g->first_vertex + (u32)i];
            const stbtt_vertex* w = &vertices[i];
            bool same = v->type == w->type && v->x == w->x && v->y == w->y;
            if (w->type == STBTT_vcurve || w->type == STBTT_vcubic) same = same && v->cx == w->cx && v->cy == w->cy;
            if (w->type == STBTT_vcubic) same = same && v->cx1 == w->cx1 && v->cy1 == w->cy1;
            if (!same) differs("vertex", g->index, i, i);
        }
        stbtt_FreeShape(info, vertices);
        for (s32 j = 0; j < a->glyph_count; j++) {
            s32 kern = stbtt_GetGlyphKernAdvance(info, g->index, a->glyphs[j].index);
            if (a->kerning[k][j] != kern) differs("kerning", g->index, a->kerning[k][j], kern);
        }
    }
}

// The property of every font fuzzer: the font path neither reads outside the data nor asserts
// nor runs away, and the check answers as stb_truetype would.
inline void fuzz_font_path(const u8* data, size_t size) {
    text_fallback_font = nullptr;
    font_load(&main_font, Str{size, (const char*)data});

    // The first frame.
    memset(pixels, 0, sizeof(pixels));
    Str expression = STR("100/(40+7)");
    draw(expression, 14, 8, 0, (s32)expression.length, true);
    draw(STR("2.12765957446808510638297872340425531914893617021276"), 14, 47, 0, 0, false);
    draw(STR("Precision: "), 14, 74, 0, 0, false);
    draw(STR("50"), 102, 74, 0, 0, false);

    // Every byte a text can hold below 0x80, and a few above.
    char all[128 + 4];
    for (int i = 0; i < 128; i++) all[i] = (char)i;
    all[128] = (char)0x80, all[129] = (char)0xC3, all[130] = (char)0xFF, all[131] = 'A';
    Str bytes = {sizeof(all), all};
    draw(bytes, -3, 2, 40, 40, true);
    draw(bytes, 14, 30, 90, 33, true);

    if (main_font.info.data) {
        expect_answers_as_stb_truetype(&main_font);
        GlyphCache* cache = glyph_cache_get(&main_font, text_pixel_height);
        if (cache) check_kerning(cache);
        GlyphCache* larger = glyph_cache_get(&main_font, extra_height);
        if (larger) check_kerning(larger);
    }
    free_font(&main_font);
}
