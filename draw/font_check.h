// The font check: proves, before stb_truetype sees a font, that everything stb_truetype will
// read for this program lies inside the data and stays within the limits below. Text is drawn
// byte by byte, so only the codes 32..127 (codes 0..31 get no glyph, bytes 0x80 and up the
// missing glyph) and glyph 0 ever reach the font, plus the kerning pairs among them: the check
// walks exactly those, as stb_truetype walks them.
#pragma once

#include "base/base.h"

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

// Null when the font whose table directory starts at offset can be handed to stb_truetype;
// otherwise a short static text saying what is wrong ("cmap subtable runs past its table").
const char* font_check(const u8* data, u64 length, u64 offset);
