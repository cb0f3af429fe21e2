// The font check: proves, before stb_truetype sees a font, that everything stb_truetype will
// read for this program lies inside the data and stays within the limits below. Text is drawn
// byte by byte, so only the codes 32..127 (codes 0..31 get no glyph, bytes 0x80 and up the
// missing glyph) and glyph 0 ever reach the font, plus the kerning pairs among them: the check
// walks exactly those, as stb_truetype walks them, and keeps what it read as the answers the
// program uses instead of asking stb_truetype again.
#pragma once

#include "base/base.h"

#include <stb_truetype.h>

enum : s32 {
    // A glyph's box (and every outline point) may span at most this many line boxes
    // (hhea ascender - descender) in each direction: at pixel height h a bitmap is at most
    // 4h + 2 pixels wide and tall.
    FONT_CHECK_BOX_LINES = 4,
    // Outline points after composition, per glyph (stb_truetype's vertex count).
    FONT_CHECK_VERTICES = 16384,
    // Composite glyphs: levels of nesting below the glyph itself, and components in all.
    FONT_CHECK_COMPOSITE_DEPTH = 8,
    FONT_CHECK_COMPONENTS = 256,
    // CFF: charstring bytes interpreted for one glyph, subroutine calls included.
    FONT_CHECK_CHARSTRING_STEPS = 65536,
    // GPOS: lookups in the lookup list, and table reads for the kerning of all the pairs.
    FONT_CHECK_GPOS_LOOKUPS = 1024,
    FONT_CHECK_KERNING_STEPS = 16000000,
};

enum : s32 {
    // Glyph 0 and the glyphs of the codes 32..127: the most a font's text can reach.
    FONT_CHECK_GLYPHS = 97,
};

// One glyph as stb_truetype would give it.
struct FontGlyphAnswer {
    s32 index;             // glyph index
    s32 advance;           // advance width in font units (stbtt_GetGlyphHMetrics)
    bool has_box;          // false: no outline, drawn as an empty box (stbtt_GetGlyphBox's 0)
    s32 box[4];            // x0, y0, x1, y1 in font units
    u32 first_vertex;      // its outline (stbtt_GetGlyphShape): vertex_count vertices from
    u32 vertex_count;      // vertices[first_vertex]
};

// Everything the program asks of a font, read and bounded by the check.
struct FontAnswers {
    s32 units;                                   // hhea ascender - descender, above 0
    s32 glyph_count;                             // entries of glyphs; glyphs[0] is glyph 0
    FontGlyphAnswer glyphs[FONT_CHECK_GLYPHS];
    u8 slot_of_code[128];                        // the entry of glyphs for each code (0..31: 0)
    // Kerning in font units from entry a to entry b (stbtt_GetGlyphKernAdvance).
    s16 kerning[FONT_CHECK_GLYPHS][FONT_CHECK_GLYPHS];
    stbtt_vertex* vertices;                      // heap block of vertex_count; null when 0
    u32 vertex_count;
};

// Null when the font whose table directory starts at offset can be handed to stb_truetype;
// otherwise a short static text saying what is wrong ("cmap subtable runs past its table").
// On success *answers holds what was read (its vertices are the caller's to free with
// heap_free); on failure it is all zero.
const char* font_check(const u8* data, u64 length, u64 offset, FontAnswers* answers);
