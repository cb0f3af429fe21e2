// libFuzzer target for the font path: the input is a whole "font.otf". It is loaded with
// font_load as start-up loads it, then drawn as the first frame draws (the four texts, the
// expression selected), then every byte 0..127 and a few high bytes are drawn with a caret
// and with a selection, and the kerning of every pair of codes is asked through the glyph
// cache and compared with stb_truetype's own answer. A font that font_load refuses draws
// nothing. Built twice by fuzz/CMakeLists.txt: fuzz_font with assertions (stb_truetype's own
// included), fuzz_font_ndebug without; scripts/fuzz runs them.
#include "base/base.h"
#include "draw/font.h"
#include "draw/text.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

u32 pixels[500 * 110];

void draw(Str text, s32 x, s32 y, s32 anchor, s32 head, bool with_range) {
    Framebuffer framebuffer = {500, 110, pixels, sizeof(pixels)};
    CursorRange range = {anchor, head};
    EditState edit = {};
    edit.count = 1;
    edit.capacity = 1;
    edit.items = &range;
    draw_text(&framebuffer, x, y, text, with_range ? &edit : nullptr);
}

// Heights the program draws at: 18 pixels at 96 DPI, and the same text scaled for 144 DPI.
const s32 extra_height = 27;

void check_kerning(GlyphCache* cache) {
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

void free_font(Font* font) {
    GlyphCache* caches = (GlyphCache*)font->caches.items;
    for (s64 i = 0; i < font->caches.count; i++) {
        heap_free(caches[i].pool);
        heap_free(caches[i].glyphs.items);
    }
    heap_free(font->caches.items);
    heap_free(font->answers.vertices);
    memset(font, 0, sizeof(*font));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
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
        GlyphCache* cache = glyph_cache_get(&main_font, text_pixel_height);
        if (cache) check_kerning(cache);
        GlyphCache* larger = glyph_cache_get(&main_font, extra_height);
        if (larger) check_kerning(larger);
    }
    free_font(&main_font);
    return 0;
}
