// The font check: tables of damaged fonts made by a small generator (one broken rule a row,
// for every structure stb_truetype reads), the limits at their edges, real fonts from Debian
// packages accepted and drawn as stb_truetype draws them, and the kerning table equal to
// stb_truetype's answer for every pair.
#include "draw/font_check.h"

#include "app/font/embedded_font.h"
#include "draw/font.h"
#include "draw/text.h"
#include "tests/draw/font_maker.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace font_maker;

//~ Loading and drawing a font the way the program does

const char* check_of(const Bytes& font) {
    // In a collection ("ttcf") the offset of the first member font is stored at byte 12, so at
    // least 16 bytes must exist before it is read; any other data is checked from offset 0.
    u32 offset = 0;
    if (font.size() >= 16 && memcmp(font.data(), "ttcf", 4) == 0) offset = get32(font, 12);
    // Static, so the struct stays off the stack; the next call reuses it, which is why the
    // vertices it holds are freed before returning.
    static FontAnswers answers;
    const char* why = font_check(font.data(), font.size(), offset, &answers);
    // The free runs whether the font passed or was refused, so a refusal must leave this pointer
    // fit to be freed too. The returned reason stays valid because it does not live in the
    // answers.
    heap_free(answers.vertices);
    return why;
}

// Compares the whole struct byte by byte, padding included, so a refused load has to clear all of
// the Font and not only its fields.
bool font_all_zero(const Font& font) {
    static const u8 zero[sizeof(Font)] = {};
    return memcmp(&font, zero, sizeof(Font)) == 0;
}

// Loads the font as main_font, draws every byte at two heights, and puts main_font back.
void load_and_draw(const Bytes& font, bool* loaded) {
    // draw_text takes no font argument and draws with main_font, so the font under test has to
    // stand in for it. The struct copy keeps the old font, and it must be put back before
    // returning or later tests would draw with the damaged one.
    Font kept = main_font;
    // The Str points into the caller's bytes, so the caller keeps them alive for as long as this
    // font is used.
    font_load(&main_font, Str{font.size(), (const char*)font.data()});
    *loaded = !font_all_zero(main_font);
    // The drawing below happens even after a refused load, so it also shows that text can be drawn
    // when main_font is all zero.
    std::vector<u32> pixels(300 * 60);
    Framebuffer fb = {300, 60, pixels.data(), pixels.size() * 4};
    // Bytes 0 to 127 in order, then 0x80, which lies outside ASCII, followed by 'A', so that a
    // pair with a non-ASCII first byte is drawn as well: 128 + 2 = 130 bytes.
    char all[130];
    for (int i = 0; i < 128; i++) all[i] = (char)i;
    all[128] = (char)0x80, all[129] = 'A';
    // A range covering part of the text, with the cursor state passed along, so the drawing of
    // selected text runs over control bytes and printable ones alike.
    CursorRange range = {3, 70};
    EditState edit = {1, 1, &range};
    // Starting at x = -5 puts the first glyphs partly left of the framebuffer, which exercises
    // clipping.
    draw_text(&fb, -5, 2, Str{sizeof(all), all}, &edit);
    // A second height builds a second cache from the same answers. It is skipped for a refused
    // font, which has nothing to rasterize.
    if (*loaded) glyph_cache_get(&main_font, 40);
    main_font = kept;
}

// An accepted font. The bytes come from a function, so a row's font is built only when its turn
// comes and is dropped before the next one.
struct Row {
    const char* name;
    std::function<Bytes()> make;
};

// A font that breaks one rule, and the reason the check must give for it.
struct Refused {
    // Names the row in failure messages; several rows may share one reason, so the reason alone
    // would not identify the row.
    const char* name;
    const char* why;
    std::function<Bytes()> make;
};

// Every row breaks one rule: the check refuses it for that rule, and font_load leaves the
// Font all zero.
void expect_refused(const std::vector<Refused>& rows) {
    // The check is asked twice for each row: directly, to compare its reason, and through
    // font_load, to see that the program acts on the refusal. A font refused for the wrong reason
    // fails the row, so each font must break its own rule before it breaks another that is checked
    // earlier.
    for (const Refused& row : rows) {
        Bytes font = row.make();
        const char* why = check_of(font);
        EXPECT_STREQ(why, row.why) << row.name;
        // Starts as the opposite of what is expected, so the test cannot pass on an unset value.
        bool loaded = true;
        load_and_draw(font, &loaded);
        EXPECT_FALSE(loaded) << row.name;
    }
}

// Declared ahead because expect_accepted needs it, while its definition sits with the real-font
// helpers further down. It returns the number of kerned pairs, which expect_accepted ignores.
s32 expect_drawn_as_stb_draws(const Bytes& font, const std::string& name);

// Every row is accepted, and what the program draws from the check's answers is what
// stb_truetype draws and kerns.
void expect_accepted(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        Bytes font = row.make();
        const char* why = check_of(font);
        // The reason is null for an accepted font and must not be streamed as a string, hence the
        // empty text in its place.
        EXPECT_EQ(why, nullptr) << row.name << ": " << (why ? why : "");
        bool loaded = false;
        load_and_draw(font, &loaded);
        EXPECT_TRUE(loaded) << row.name;
        // The comparison runs only on fonts the check accepted, because it hands the same bytes
        // straight to stb_truetype.
        if (!why) expect_drawn_as_stb_draws(font, row.name);
    }
}

// The font of description d, with f applied to its sfnt first.
template <typename D>
std::function<Bytes()> with(std::function<Sfnt(const D&)> make, D d, std::function<void(Sfnt&)> f) {
    // Everything is captured by value, since the returned function is called long after the
    // arguments are gone. Each call makes a new Sfnt from the description, so calling it twice
    // never applies f twice to the same tables.
    return [=]() {
        Sfnt s = make(d);
        f(s);
        return s.build();
    };
}

// A TrueType font can be altered at two stages: change edits the description, from which the
// generator then derives its tables, while f edits the finished tables and can make them disagree
// with each other. change runs once, when the row is written down; f runs each time the font is
// built.
std::function<Bytes()> tt(std::function<void(TrueTypeDesc&)> change, std::function<void(Sfnt&)> f = [](Sfnt&) {}) {
    TrueTypeDesc d;
    change(d);
    // The template argument is spelled out because it could not be deduced from a plain function
    // and a lambda; once it is given, both convert to std::function.
    return with<TrueTypeDesc>(truetype, d, f);
}

// The same two stages as tt, for a font with CFF outlines.
std::function<Bytes()> cff(std::function<void(CffDesc&)> change, std::function<void(Sfnt&)> f = [](Sfnt&) {}) {
    CffDesc d;
    change(d);
    return with<CffDesc>(cff_font, d, f);
}

// For damage inside the CFF table itself. cff_table gives the bytes together with the positions of
// the dictionaries in them, so a row can patch a value without counting bytes. The patched bytes
// then replace the table that cff_font made from the same description.
std::function<Bytes()> cff_bytes(std::function<void(CffLayout&)> f) {
    return [=]() {
        CffDesc d;
        Sfnt s = cff_font(d);
        // Built from the same description as the font above, so the table differs from the one it
        // replaces only by what f changes.
        CffLayout layout = cff_table(d);
        f(layout);
        s.table("CFF ") = layout.table;
        return s.build();
    };
}

// 'B' is glyph 2, which uses glyph 3, which uses 4, ...: composites of the given levels below
// glyph 2, the last a plain box.
std::function<Bytes()> composite_chain(u32 levels) {
    return tt([=](TrueTypeDesc& d) {
        for (u32 i = 0; i < levels; i++) {
            // The composite being added takes index glyphs.size(), so size + 1 names the glyph
            // that follows it. With glyphs 0 and 1 present, the first one becomes glyph 2 and
            // refers to glyph 3. The box equals that of the final square, so only the depth can be
            // at fault.
            d.glyphs.push_back(composite({{(u32)d.glyphs.size() + 1, 0, 0, {}, 0}}, 100, -100, 500, 600));
        }
        // Closes the chain: the last composite refers to this index, so it must be added right
        // after the loop.
        d.glyphs.push_back(square(100, -100, 500, 600));
        d.map['B'] = 2;
    });
}

// A CID font whose glyph 1 draws through a local subroutine, so that stb_truetype looks up
// its font dictionary with the given FDSelect bytes.
std::function<Bytes()> cid_font(Bytes fd_select) {
    // The subroutine call is what makes the font dictionary matter: local subroutines belong to a
    // dictionary, and FDSelect says which one a glyph uses.
    return cff([=](CffDesc& d) {
        d.cid = true;
        d.fd_select = fd_select;
        // The outline runs from (0,0) to (400,0) inside the subroutine and on to (400,400) after
        // it returns.
        d.subrs = {charstring({400, 0, RLINETO, RETURN})};
        // Type 2 charstrings add a bias to subroutine numbers, 107 when there are fewer than 1,240
        // of them, so the operand -107 calls subroutine 0.
        d.charstrings[1] = charstring({0, 0, RMOVETO, -107, CALLSUBR, 0, 400, RLINETO, ENDCHAR});
    });
}

// Leaves the description as it is, for rows that damage only the finished tables.
void keep(TrueTypeDesc&) {}
void keep_cff(CffDesc&) {}

//~ The generated fonts themselves pass

TEST(FontCheck, GeneratedFontsPass) {
    // If one of these failed, the tables of damaged fonts below would prove nothing, since each of
    // those starts from such a font and breaks one rule in it.
    expect_accepted({
        {"truetype", tt(keep)},
        {"cff", cff(keep_cff)},
        {"cmap format 6", tt(keep, [](Sfnt& s) { s.table("cmap") = cmap_with(3, 1, cmap_format6(TrueTypeDesc().map)); })},
        {"cmap format 12", tt(keep, [](Sfnt& s) { s.table("cmap") = cmap_with(3, 10, cmap_format12(TrueTypeDesc().map)); })},
        {"gpos", tt(keep, [](Sfnt& s) { s.table("GPOS") = gpos_table(); })},
        {"kern", tt(keep, [](Sfnt& s) { s.table("kern") = kern_table(3); })},
        {"composite", tt([](TrueTypeDesc& d) {
             // Glyph 1 at half size (0x2000 / 0x4000 = 0.5) moved 10 to the right, plus glyph 0 at
             // full size moved up 50; the last four numbers are the box that must hold both.
             d.glyphs.push_back(composite({{1, 10, 0, {0x2000}, 0}, {0, 0, 50, {}, 0}}, 0, -100, 600, 750));
             d.map['B'] = 2;
         })},
        {"cid, FDSelect format 3", cid_font({3, 0, 1, 0, 0, 0, 0, 3})},
        {"cid, FDSelect format 0", cid_font({0, 0, 0, 0})},
        {"contours starting off the curve", tt([](TrueTypeDesc& d) {
             // One starts off-curve before an on-curve point, one before another off-curve one.
             d.glyphs[1].contours.push_back({{200, 0, false}, {300, 0, true}, {300, 100, false}, {200, 100, true}});
             // A contour that starts off the curve begins at the next point if that one is on the
             // curve, (300,0) for the contour above. Otherwise it begins halfway between the two:
             // here (400,0) and (500,50) give (450,25).
             d.glyphs[1].contours.push_back({{400, 0, false}, {500, 50, false}, {400, 100, true}});
         })},
        {"cff subroutines", cff([](CffDesc& d) {
             // One local and one global subroutine, both number 0 and both called with -107, so
             // reading one list in place of the other would draw a different line.
             d.subrs = {charstring({400, 0, RLINETO, RETURN})};
             d.gsubrs = {charstring({0, 400, RLINETO, RETURN})};
             d.charstrings[1] = charstring({0, 0, RMOVETO, -107, CALLSUBR, -107, CALLGSUBR, ENDCHAR});
         })},
    });
}

//~ Damaged fonts, one broken rule a row

TEST(FontCheck, DamagedTableDirectoryAndMetrics) {
    // Patches the finished file, for damage to the table directory, which exists only after build
    // has laid out the tables.
    auto raw = [](std::function<void(Bytes&)> f) {
        return [=]() {
            Bytes b = truetype(TrueTypeDesc()).build();
            f(b);
            return b;
        };
    };
    // The directory starts with 12 bytes, the table count at byte 4, then 16 bytes a table with
    // the offset at +8 and the length at +12, so 12 + 8 and 12 + 12 patch the first table. In
    // head, byte 50 holds the loca format. In hhea, bytes 4 and 34 hold the ascender and the
    // number of long metrics; the ascender is set to the descender, -200.
    expect_refused({
        {"directory cut short", "table directory past the end of the data", raw([](Bytes& b) { b.resize(20); })},
        {"table count past the data", "table directory past the end of the data", raw([](Bytes& b) { set16(b, 4, 0x1000); })},
        {"table offset past the data", "a table runs past the end of the data", raw([](Bytes& b) { set32(b, 12 + 8, (u32)b.size() + 4); })},
        {"table length past the data", "a table runs past the end of the data", raw([](Bytes& b) { set32(b, 12 + 12, (u32)b.size()); })},
        {"no cmap", "a required table (cmap, head, hhea, hmtx) is missing", tt(keep, [](Sfnt& s) { s.drop("cmap"); })},
        {"no hmtx", "a required table (cmap, head, hhea, hmtx) is missing", tt(keep, [](Sfnt& s) { s.drop("hmtx"); })},
        {"glyf without loca", "glyf without loca", tt(keep, [](Sfnt& s) { s.drop("loca"); })},
        {"head cut short", "head table too short", tt(keep, [](Sfnt& s) { s.table("head").resize(50); })},
        {"unknown loca format", "unknown loca format", tt(keep, [](Sfnt& s) { set16(s.table("head"), 50, 2); })},
        {"hhea cut short", "hhea table too short", tt(keep, [](Sfnt& s) { s.table("hhea").resize(34); })},
        {"ascender equals descender", "hhea ascender not above its descender", tt(keep, [](Sfnt& s) { set16(s.table("hhea"), 4, (u32)-200 & 0xffff); })},
        {"no long metrics", "hhea holds no horizontal metrics", tt(keep, [](Sfnt& s) { set16(s.table("hhea"), 34, 0); })},
        {"hmtx short", "hmtx shorter than the glyphs need", tt(keep, [](Sfnt& s) { s.table("hmtx").resize(6); })},
        {"maxp cut short", "maxp table too short", tt(keep, [](Sfnt& s) { s.table("maxp").resize(5); })},
        {"no glyphs", "the font has no glyphs", tt(keep, [](Sfnt& s) { set16(s.table("maxp"), 4, 0); })},
    });
}

TEST(FontCheck, DamagedCharacterMaps) {
    CodeMap map = TrueTypeDesc().map;
    // Puts one subtable in a new cmap, then damages it. Format 4 with encoding 1 is the default;
    // the format 12 rows pass encoding 10, the one for full Unicode.
    auto cmap = [](std::function<void(Bytes&)> f, Bytes subtable = cmap_format4(TrueTypeDesc().map), u32 encoding = 1) {
        return tt(keep, [=](Sfnt& s) {
            // The cmap header takes 4 bytes and its single encoding record 8, so the subtable
            // starts at byte 12 and "12 + n" in the rows is byte n of the subtable. The record has
            // its platform at 4 and its subtable offset at 8.
            Bytes c = cmap_with(3, encoding, subtable);
            f(c);
            s.table("cmap") = c;
        });
    };
    // The format 0 subtable states a length of 262 (bytes 1, 6) but only 60 bytes of it are kept.
    // The count 0x7ffffff0 is still positive as an int, yet times the 12 bytes of a group it no
    // longer fits, so a size computed in 32 bits could wrap round to something small.
    expect_refused({
        {"encoding records past the table", "cmap encoding records past the end of the table", cmap([](Bytes& c) { set16(c, 2, 300); })},
        {"no Unicode map", "no Unicode character map", cmap([](Bytes& c) { set16(c, 4, 1); })},
        {"subtable offset past the table", "cmap subtable past the end of the table", cmap([](Bytes& c) { set32(c, 8, (u32)c.size()); })},
        {"format 2", "character map format not read by the font parser", cmap([](Bytes& c) { set16(c, 12, 2); })},
        {"format 4 segments past the table", "cmap subtable runs past its table", cmap([](Bytes& c) { set16(c, 12 + 6, 0xfffe); })},
        {"format 4 range shift past the table", "cmap subtable runs past its table", cmap([](Bytes& c) { set16(c, 12 + 12, 0xfffe); })},
        {"format 4 search header", "cmap format 4 search header out of range", cmap([](Bytes& c) { set16(c, 12 + 10, 40); })},
        {"format 4 range offset past the table", "cmap subtable runs past its table", cmap([](Bytes& c) {
             // Byte 6 holds twice the segment count. The idRangeOffset array follows 14 bytes of
             // header, 2 of padding and three arrays of 2 bytes a segment, so it starts at 16 + 6
             // * segments: byte 28 for two segments.
             u32 segments = get16(c, 12 + 6) / 2;
             set16(c, 12 + 16 + 6 * segments, 0x8000);   // the first segment's idRangeOffset
         })},
        {"format 4 cut", "cmap subtable runs past its table", cmap([](Bytes& c) { c.resize(c.size() - 10); })},
        {"format 6 count past the table", "cmap subtable runs past its table", cmap([=](Bytes& c) { set16(c, 12 + 8, 0xffff); }, cmap_format6(map))},
        {"format 12 groups past the table", "cmap subtable runs past its table", cmap([=](Bytes& c) { set32(c, 12 + 12, (u32)map.size() + 1); }, cmap_format12(map), 10)},
        {"format 12 groups overflowing int", "cmap subtable runs past its table", cmap([](Bytes& c) { set32(c, 12 + 12, 0x7ffffff0); }, cmap_format12(map), 10)},
        {"format 0 cut", "cmap subtable runs past its table", cmap([](Bytes& c) { c.resize(12 + 60); }, Bytes{0, 0, 1, 6, 0, 0})},
    });
    // A map naming glyphs the font lacks is drawn with the missing glyph, not refused.
    CodeMap far = map;
    // Far above the glyph count, so both the program and the comparison with stb_truetype must
    // fall back to glyph 0 for 'A'.
    far['A'] = 60000;
    expect_accepted({{"glyph past the font", tt([=](TrueTypeDesc& d) { d.map = far; })}});
}

TEST(FontCheck, DamagedTrueTypeOutlines) {
    // The glyph 1 record inside 'glyf' (glyph 0 is the 4-point box: 10 + 2 + 2 + 4 + 16 = 34,
    // padded to 36).
    auto glyph1 = [](std::function<void(Bytes&)> f) {
        // Edits the glyf bytes in place and leaves loca alone, so the glyph keeps its recorded
        // start and end while its contents ask for more.
        return tt(keep, [=](Sfnt& s) { f(s.table("glyf")); });
    };
    // Glyph 1 starts here: a header of 10 bytes with the contour count first, the contour end at
    // +10, the instruction length at +12 and the flags from +14. With a second contour, +12 is
    // that contour's end instead.
    const size_t g1 = 36;
    // The loca entries take 4 bytes, so the one at byte 8 is where glyph 1 ends. 20 lies before
    // its start at 36; 36 + 6 is less than a 10-byte header; 36 + 20 leaves room for the header,
    // the contour end, the instruction length and 4 flags (18 bytes), but only 2 bytes for the
    // coordinates.
    expect_refused({
        {"loca past its table", "loca shorter than the glyphs need", tt(keep, [](Sfnt& s) { s.table("loca").resize(8); })},
        {"loca out of order", "loca entries out of order", tt(keep, [](Sfnt& s) { set32(s.table("loca"), 8, 20); })},
        {"glyph past glyf", "a glyph runs past the glyf table", tt(keep, [](Sfnt& s) { s.table("glyf").resize(40); })},
        {"glyph header cut", "a glyph header is cut short", tt(keep, [](Sfnt& s) { set32(s.table("loca"), 8, 36 + 6); })},
        {"contour ends past the glyph", "glyph outline data past the end of the glyph", glyph1([=](Bytes& g) { set16(g, g1, 200); })},
        {"contour ends out of order", "glyph contour ends out of order", tt([](TrueTypeDesc& d) {
             // The contours now end at points 3 and 6; setting the second end to 2 puts it before
             // the first.
             d.glyphs[1].contours.push_back({{100, 0, true}, {200, 0, true}, {200, 100, true}});
         }, [=](Sfnt& s) { set16(s.table("glyf"), g1 + 12, 2); })},
        {"instructions past the glyph", "glyph outline data past the end of the glyph", glyph1([=](Bytes& g) { set16(g, g1 + 12, 400); })},
        {"flags past the glyph", "glyph outline data past the end of the glyph", glyph1([=](Bytes& g) { g[g1 + 14] = 8, g[g1 + 15] = 250; set16(g, g1 + 10, 200); })},
        {"coordinates past the glyph", "glyph outline data past the end of the glyph", tt(keep, [](Sfnt& s) { set32(s.table("loca"), 8, 36 + 20); })},
        {"lone off-curve point at the end", "glyph ends with a lone off-curve point", tt([](TrueTypeDesc& d) {
             // A contour starting off the curve takes its starting point from the point after it,
             // and the last point of a glyph has none.
             d.glyphs[1].contours.push_back({{300, 300, false}});
         })},
        {"composite contains itself", "a composite glyph contains itself", tt([](TrueTypeDesc& d) {
             // The new glyph gets index 2 and names glyph 2 as its own part.
             d.glyphs.push_back(composite({{2, 0, 0, {}, 0}}, 0, 0, 500, 500));
             d.map['B'] = 2;
         })},
        {"composites in a cycle", "a composite glyph contains itself", tt([](TrueTypeDesc& d) {
             // Glyph 2 uses glyph 3, and the next line makes glyph 3 use glyph 2, so the cycle
             // shows only by following the parts, not by comparing a glyph with its direct part.
             d.glyphs.push_back(composite({{3, 0, 0, {}, 0}}, 0, 0, 500, 500));
             d.glyphs.push_back(composite({{2, 0, 0, {}, 0}}, 0, 0, 500, 500));
             d.map['B'] = 2;
         })},
        {"composites nested 9 deep", "composite glyphs nested too deep", composite_chain(9)},
        {"composite scale overflowing 16 bits", "a composite glyph's scale overflows its coordinates", tt([](TrueTypeDesc& d) {
             // This large square is glyph 2 and is left unmapped; 'B' goes to the composite, glyph
             // 3. Mapped itself, the square would be refused for its box, not for the scale: 30000
             // * 1.99994 is about 59998, past the 32767 that a 16-bit coordinate can hold.
             d.glyphs.push_back(square(-30000, -30000, 30000, 30000));
             d.glyphs.push_back(composite({{2, 0, 0, {0x7fff}, 0}}, 0, 0, 500, 500));
             d.map['B'] = 3;
         })},
        {"composite placed by point numbers", "composite glyph placed by point numbers", tt([](TrueTypeDesc& d) {
             d.glyphs.push_back(composite({{1, 0, 0, {}, 0}}, 0, 0, 500, 500));
             d.map['B'] = 2;
         }, [](Sfnt& s) {
             Bytes& g = s.table("glyf");
             // Entry 2 of loca is the start of glyph 2, the composite; its first part begins after
             // the 10-byte glyph header, with the flags first.
             size_t at = get32(s.table("loca"), 8);
             set16(g, at + 10, 1);   // flags without ARGS_ARE_XY_VALUES
         })},
        {"composite cut short", "composite glyph data past the end of the glyph", tt([](TrueTypeDesc& d) {
             // Two parts, so that the first can still be read whole and the cut falls on the
             // second.
             d.glyphs.push_back(composite({{1, 0, 0, {}, 0}, {1, 5, 5, {}, 0}}, 0, 0, 500, 500));
             d.map['B'] = 2;
         }, [](Sfnt& s) {
             Bytes& loca = s.table("loca");
             // The last loca entry is the end of the last glyph. Moving it back 8 bytes, the size
             // of a part with 16-bit offsets and no scale, takes away data the second part needs
             // while loca stays in order.
             set32(loca, loca.size() - 4, get32(loca, loca.size() - 4) - 8);
         })},
        {"glyph box too large", "a glyph box is too large", tt([](TrueTypeDesc& d) { d.glyphs[1] = square(0, -3000, 4001, 1000); })},
        {"glyph box upside down", "a glyph box is upside down", tt([](TrueTypeDesc& d) {
             // Uses the box below as given; without this the generator would work out one that
             // fits the points.
             d.glyphs[1].box_given = true;
             s32 box[4] = {500, 0, 100, 600};
             memcpy(d.glyphs[1].box, box, sizeof(box));
         })},
        {"points far outside the box", "a glyph outline runs outside its box", tt([](TrueTypeDesc& d) {
             // x = 2000 is far right of the given box, which ends at 500.
             d.glyphs[1].contours[0].push_back({2000, 300, true});
             d.glyphs[1].box_given = true;
             s32 box[4] = {100, -100, 500, 600};
             memcpy(d.glyphs[1].box, box, sizeof(box));
         })},
        // Found by the fuzzer: stb_truetype's rasterizer asserts on an edge above a bitmap
        // whose top row is 0, which a box ending at the baseline gives.
        {"point above a box ending at the baseline", "a glyph outline runs outside its box", tt([](TrueTypeDesc& d) {
             // The point at y = 200 lies above the given top of 0, while its x of 300 is well
             // inside, so only the height is wrong.
             d.glyphs[1].contours[0].push_back({300, 200, true});
             d.glyphs[1].box_given = true;
             s32 box[4] = {100, -100, 500, 0};
             memcpy(d.glyphs[1].box, box, sizeof(box));
         })},
        {"too many points", "a glyph has too many outline points", tt([](TrueTypeDesc& d) {
             std::vector<Point> many;
             // The remainders keep the points within 499 by 299 units, so the glyph's box stays
             // small and the number of points is the only thing over a limit.
             for (s32 i = 0; i < FONT_CHECK_VERTICES; i++) many.push_back({i % 500, i % 300, true});
             d.glyphs[1].contours = {many};
         })},
    });
}

TEST(FontCheck, DamagedCffOutlines) {
    // A font whose glyph 1 has the given charstring; numbers are operands, and the named constants
    // are operators.
    auto charstring1 = [](std::vector<s32> items) { return cff([=](CffDesc& d) { d.charstrings[1] = charstring(items); }); };
    // The name INDEX starts at byte 4: a 2-byte count, the offset size at 6, 4-byte offsets at 7
    // and 11, then the one-byte name at 15. The top dictionary INDEX therefore starts at 16, and a
    // count of 0 there means no dictionary. The integers in a dictionary are a prefix byte and 4
    // value bytes, hence the "+ 1" past the start of top_dict and private_dict.
    expect_refused({
        {"header size past the table", "CFF header cut short", cff([](CffDesc& d) { d.header_size = 250; }, [](Sfnt& s) { s.table("CFF ").resize(200); })},
        {"name INDEX count past the table", "CFF INDEX damaged or past the end of the table", cff_bytes([](CffLayout& l) { set16(l.table, 4, 0x7fff); })},
        {"INDEX offset size 0", "CFF INDEX damaged or past the end of the table", cff_bytes([](CffLayout& l) { l.table[6] = 0; })},
        {"INDEX offset size 5", "CFF INDEX damaged or past the end of the table", cff_bytes([](CffLayout& l) { l.table[6] = 5; })},
        {"INDEX offsets out of order", "CFF INDEX damaged or past the end of the table", cff_bytes([](CffLayout& l) { set32(l.table, 11, 0); })},
        {"INDEX data past the table", "CFF INDEX damaged or past the end of the table", cff_bytes([](CffLayout& l) { set32(l.table, 11, 0x10000); })},
        {"no top dictionary", "CFF has no top dictionary", cff_bytes([](CffLayout& l) { set16(l.table, 16, 0); })},
        {"dictionary operand 255", "CFF dictionary operand not understood", cff_bytes([](CffLayout& l) { l.table[l.top_dict] = 255; })},
        {"charstrings offset not an integer", "CFF dictionary value not an integer", cff_bytes([](CffLayout& l) {
             // Byte 30 opens a real number written in half-bytes and ended by an f. Its 5 bytes
             // take exactly the room of the integer they replace, so the operator after it stays
             // where it was and only the kind of the operand changes.
             const u8 real[5] = {30, 0x11, 0x11, 0x11, 0x1f};   // 1111111, in place of the offset
             memcpy(&l.table[l.top_dict], real, sizeof(real));
         })},
        {"charstrings past the table", "CFF charstrings past the end of the table", cff_bytes([](CffLayout& l) { set32(l.table, l.top_dict + 1, (u32)l.table.size() + 9); })},
        {"no charstrings", "CFF has no charstrings", cff_bytes([](CffLayout& l) { set32(l.table, l.top_dict + 1, 0); })},
        {"charstring type 1", "CFF charstrings not of type 2", cff([](CffDesc& d) {
             // Operator 12 6 states the charstring type; the value 1 before it replaces the
             // default of 2.
             append(d.extra_top, dict_int(1)), put8(d.extra_top, 12), put8(d.extra_top, 6);
         })},
        {"private dictionary past the table", "CFF private dictionary past the end of the table", cff_bytes([](CffLayout& l) { set32(l.table, l.top_dict + 7, 0x100000); })},
        {"subroutines past the table", "CFF subroutines past the end of the table", cff_bytes([](CffLayout& l) { set32(l.table, l.private_dict + 1, 0x100000); })},
        {"fewer charstrings than glyphs", "CFF has fewer charstrings than mapped glyphs", cff([](CffDesc& d) {
             // The glyph count is raised without adding a charstring, and 'B' is mapped to the
             // glyph that has none.
             d.glyph_count = 3;
             d.map['B'] = 2;
         })},
        {"hint mask past the charstring", "a CFF hint mask runs past its charstring", charstring1({0, 0, HSTEM, 0, 0, HSTEM, 0, 0, HSTEM, HINTMASK})},
        {"outline point out of range", "a CFF outline point is out of range", charstring1({30000, 0, RMOVETO, 30000, 0, RLINETO, ENDCHAR})},
        {"glyph box too large", "a glyph box is too large", charstring1({0, 0, RMOVETO, 4001, 0, RLINETO, 0, 10, RLINETO, ENDCHAR})},
        {"FDSelect not covering a glyph", "CFF FDSelect does not cover a glyph", cid_font({3, 0, 1, 0, 0, 0, 0, 1})},
        {"FDSelect of an unknown format", "CFF FDSelect does not cover a glyph", cid_font({2, 0, 0, 0})},
        {"FDSelect naming a missing dictionary", "CFF FDSelect names a missing font dictionary", cid_font({0, 0, 4, 0})},
        {"FDSelect past the table", "CFF FDSelect past the end of the table", cid_font({0, 0})},
        {"FDArray without FDSelect", "CFF FDArray without an FDSelect", cff([](CffDesc& d) {
             // Operator 12 36 gives the FDArray offset. The FDSelect operator is left out, so
             // nothing says which dictionary a glyph uses.
             append(d.extra_top, dict_int(40)), put8(d.extra_top, 12), put8(d.extra_top, 36);
         })},
    });
    // Subroutines that call each other ten deep, each twice: stb_truetype stops at ten levels
    // but would run 2^10 copies of the innermost; the step limit stops it sooner.
    CffDesc nested;
    for (int level = 0; level < 10; level++) {
        // Subroutine n calls n + 1 twice, with the bias of 107 taken off the operand; the last
        // one, 9, only draws a line. One call of subroutine 0 thus reaches subroutine 9 along 2^9
        // = 512 paths.
        nested.subrs.push_back(level == 9 ? charstring({1, 0, RLINETO, RETURN})
                                          : charstring({level + 1 - 107, CALLSUBR, level + 1 - 107, CALLSUBR, RETURN}));
    }
    Bytes body;
    // Forty calls of subroutine 0 would run the innermost one 40 * 512 = 20,480 times, from a
    // charstring of few bytes: the cost comes from the calls and cannot be judged by the length of
    // the data.
    for (int i = 0; i < 40; i++) append(body, charstring({-107, CALLSUBR}));
    nested.charstrings[1] = charstring({0, 0, RMOVETO});
    // The pieces are joined in drawing order: the move that opens the contour, the calls that add
    // lines to it, and endchar last.
    append(nested.charstrings[1], body);
    append(nested.charstrings[1], charstring({ENDCHAR}));
    expect_refused({{"subroutine calls too costly", "a CFF charstring runs too long", [=]() { return cff_font(nested).build(); }}});

    // Charstrings stb_truetype gives up on are drawn empty, not refused.
    expect_accepted({
        {"unknown operator", charstring1({0, 0, RMOVETO, OP + 0x100 + 3, ENDCHAR})},
        {"no endchar", charstring1({0, 0, RMOVETO, 10, 10, RLINETO})},
        {"missing subroutine", charstring1({0, 0, RMOVETO, 5, CALLSUBR, ENDCHAR})},
        {"stack underflow", charstring1({RLINETO, ENDCHAR})},
    });
}

TEST(FontCheck, DamagedKerning) {
    // Damages a copy of the generated GPOS table, so each row starts from a table that passes.
    auto gpos = [](std::function<void(Bytes&)> f) {
        return tt(keep, [=](Sfnt& s) {
            Bytes g = gpos_table();
            f(g);
            s.table("GPOS") = g;
        });
    };
    // The GPOS_ constants are the positions of the generated table's parts, and the small numbers
    // added to them are fields: in a lookup, +4 is the subtable count and +6 the first subtable's
    // offset; in a pair subtable, +2 is the coverage offset and +10 the first pair set's offset.
    // The header is 10 bytes with the lookup list offset at 8, so a cut to 9 splits that offset.
    expect_refused({
        {"GPOS header cut", "GPOS data past the end of the table", gpos([](Bytes& g) { g.resize(9); })},
        {"lookup list past the table", "GPOS data past the end of the table", gpos([](Bytes& g) { set16(g, 8, 0x7000); })},
        {"lookup count past the table", "GPOS data past the end of the table", gpos([](Bytes& g) { set16(g, GPOS_LIST, 40); })},
        {"lookup past the table", "GPOS data past the end of the table", gpos([](Bytes& g) { set16(g, GPOS_LIST + 2, 0x7000); })},
        {"subtable count past the lookup", "GPOS data past the end of the table", gpos([](Bytes& g) { set16(g, GPOS_LOOKUP + 4, 30); })},
        {"subtable past the table", "GPOS data past the end of the table", gpos([](Bytes& g) { set16(g, GPOS_LOOKUP + 6, 0x7000); })},
        {"coverage past the table", "GPOS data past the end of the table", gpos([](Bytes& g) { set16(g, GPOS_SUBTABLE + 2, 0x7000); })},
        {"coverage count past the table", "GPOS data past the end of the table", gpos([](Bytes& g) { set16(g, GPOS_COVERAGE + 2, 3000); set16(g, GPOS_COVERAGE + 4, 0); })},
        {"coverage index past the pair sets", "GPOS data past the end of the table", gpos([](Bytes& g) {
             // Coverage format 2 whose range starts its index at 30000.
             set16(g, GPOS_COVERAGE, 2), set16(g, GPOS_COVERAGE + 2, 1);
             // Everything after the coverage count is replaced by one range: glyphs 0 to 5,
             // starting at index 30000. Glyph 1 then has index 30001, far past the pair sets that
             // exist.
             g.resize(GPOS_COVERAGE + 4);
             put16(g, 0), put16(g, 5), put16(g, 30000);
         })},
        {"pair set past the table", "GPOS data past the end of the table", gpos([](Bytes& g) { set16(g, GPOS_SUBTABLE + 10, 0x7000); })},
        {"pair values past the table", "GPOS data past the end of the table", gpos([](Bytes& g) { set16(g, GPOS_PAIR_SET, 900); })},
        {"class definitions past the table", "GPOS data past the end of the table", gpos([](Bytes& g) {
             g.resize(GPOS_SUBTABLE);
             // A class-based pair subtable (format 2) with its coverage at 16, right after the 16
             // bytes of header. Value format 4 means that each record holds just an x advance for
             // the first glyph.
             put16(g, 2), put16(g, 16), put16(g, 4), put16(g, 0);
             // Both class definition offsets point past the table, while the class counts stay
             // plausible at 2 and 2.
             put16(g, 0x7000), put16(g, 0x7000), put16(g, 2), put16(g, 2);
             put16(g, 1), put16(g, 1), put16(g, 1);   // coverage at 16: glyph 1
         })},
        {"class records past the table", "GPOS data past the end of the table", gpos([](Bytes& g) {
             g.resize(GPOS_SUBTABLE);
             // Here the class definitions at 16 and the coverage at 26 are sound, so the reader
             // gets as far as the class records.
             put16(g, 2), put16(g, 26), put16(g, 4), put16(g, 0);
             // With 300 second classes, the 2-byte record for class 1 before class 1 is at 16 + 2
             // * (1 * 300 + 1) = 618, but this subtable ends after 32 bytes.
             put16(g, 16), put16(g, 16), put16(g, 2), put16(g, 300);
             put16(g, 1), put16(g, 0), put16(g, 2), put16(g, 1), put16(g, 1);   // class 1 from glyph 0
             put16(g, 1), put16(g, 1), put16(g, 1);
         })},
        {"too many lookups", "GPOS has too many lookups", tt(keep, [](Sfnt& s) { s.table("GPOS") = gpos_table(FONT_CHECK_GPOS_LOOKUPS + 1); })},
        {"kerning too costly", "GPOS kerning costs too much", tt(keep, [](Sfnt& s) { s.table("GPOS") = gpos_costly(FONT_CHECK_GPOS_LOOKUPS, 4000); })},
        // A pair set without the second glyph does not end the lookup: the subtable after it is
        // read too, here one 65,520 bytes past the lookup.
        {"the subtable after a pair set without the second glyph past the table", "GPOS data past the end of the table",
         tt(keep, [](Sfnt& s) { s.table("GPOS") = gpos_walks_on(65520); })},
        // Every pair of glyph 1 before another glyph reads all 16 million subtables.
        {"1,024 lookups of 16,000 subtables covering the first glyph only", "GPOS kerning costs too much",
         tt(keep, [](Sfnt& s) { s.table("GPOS") = gpos_costly(FONT_CHECK_GPOS_LOOKUPS, 16000); })},
        {"kern pairs past the table", "kern pairs past the end of the table", tt(keep, [](Sfnt& s) { Bytes k = kern_table(3); set16(k, 4 + 6, 400); s.table("kern") = k; })},
        {"kern header cut", "kern table cut short", tt(keep, [](Sfnt& s) { s.table("kern") = Bytes{0, 0, 0, 1, 0, 0}; })},
    });
    // stb_truetype reads 'kern' only without 'GPOS'.
    expect_accepted({{"damaged kern beside GPOS", tt(keep, [](Sfnt& s) {
                          // The same damaged kern table is refused on its own above; it passes
                          // here because GPOS stands beside it.
                          s.table("GPOS") = gpos_table();
                          Bytes k = kern_table(3);
                          // The pair count follows 4 bytes of table header and 6 of subtable
                          // header. 400 pairs of 6 bytes need 2,400 bytes, and the table holds
                          // three pairs.
                          set16(k, 4 + 6, 400);
                          s.table("kern") = k;
                      })},
                     {"lookups at the limit", tt(keep, [](Sfnt& s) { s.table("GPOS") = gpos_table(FONT_CHECK_GPOS_LOOKUPS); })},
                     {"many subtables, within the cost", tt(keep, [](Sfnt& s) { s.table("GPOS") = gpos_costly(16, 4000); })},
                     {"the subtable after a pair set without the second glyph", tt(keep, [](Sfnt& s) {
                          // The same layout as the refused row, with the second subtable at an
                          // offset inside the table.
                          s.table("GPOS") = gpos_walks_on(GPOS_SECOND_SUBTABLE);
                      })}});
    // The kerning drawn is the second subtable's for glyph 1 before glyph 0 (code 127 has no
    // glyph of its own).
    Bytes walks_on = tt(keep, [](Sfnt& s) { s.table("GPOS") = gpos_walks_on(GPOS_SECOND_SUBTABLE); })();
    // A local Font, so main_font is not touched; walks_on has to outlive it, because the font
    // refers to those bytes.
    Font font;
    font_load(&font, Str{walks_on.size(), (const char*)walks_on.data()});
    GlyphCache* cache = glyph_cache_get(&font, text_pixel_height);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(glyph_cache_kerning(cache, 'A', 'B'), -50);
    EXPECT_EQ(glyph_cache_kerning(cache, 'A', 127), -30);
    // 0xFFFFFF80 is the byte 0x80 after sign extension. It has no glyph either, so it must kern
    // like code 127 and must not be used as an index.
    EXPECT_EQ(glyph_cache_kerning(cache, 'A', 0xFFFFFF80u), -30);
    // Kerning depends on the order of the pair: glyph 0 comes first here, and it gets no
    // adjustment.
    EXPECT_EQ(glyph_cache_kerning(cache, 127, 'A'), 0);
}

//~ Limits at their edges

TEST(FontCheck, LimitsAtTheirEdges) {
    // Taken from the check's own constant, so the rows stay at the edge if the limit changes.
    const s32 box = FONT_CHECK_BOX_LINES * 1000;   // the generated fonts' line box is 1000 units
    auto points = [](s32 n) {
        return tt([=](TrueTypeDesc& d) {
            std::vector<Point> many;
            // Column and row of a grid 500 wide, so the points stay inside a small box however
            // many there are, and only their number decides.
            for (s32 i = 0; i < n; i++) many.push_back({i % 500, (i / 500) % 300, true});
            d.glyphs[1].contours = {many};
        });
    };
    // One contour of n points takes n + 2 of stb_truetype's vertices.
    const s32 most_points = FONT_CHECK_VERTICES - 2;
    // 3 steps for each "0 0 hstem", 1 for endchar.
    auto steps = [](s32 pushes_after) {
        return cff([=](CffDesc& d) {
            std::vector<s32> items;
            // The integer division gives the number of three-step groups; with endchar the total
            // is 3 * ((limit - 1) / 3) + 1, which is the limit itself when limit - 1 divides by 3.
            for (s32 i = 0; i < (FONT_CHECK_CHARSTRING_STEPS - 1) / 3; i++) items.insert(items.end(), {0, 0, HSTEM});
            // Each extra number pushed costs one step, so steps(1) goes over the limit by exactly
            // one.
            for (s32 i = 0; i < pushes_after; i++) items.push_back(0);
            items.push_back(ENDCHAR);
            d.charstrings[1] = charstring(items);
        });
    };
    // Without this the division above would round down, and steps(0) would end short of the limit
    // and test nothing at the edge.
    ASSERT_EQ((FONT_CHECK_CHARSTRING_STEPS - 1) % 3, 0);
    expect_accepted({
        {"box at the limit", tt([=](TrueTypeDesc& d) { d.glyphs[1] = square(0, -200, box, box - 200); })},
        {"cff box at the limit", cff([=](CffDesc& d) {
             // The outline goes right by the limit and then up by the limit from y = -200, so
             // width and height are both exactly at the edge.
             d.charstrings[1] = charstring({0, -200, RMOVETO, box, 0, RLINETO, 0, box, RLINETO, ENDCHAR});
         })},
        {"points on the box's edge", tt([](TrueTypeDesc& d) {
             // The point is the box's own corner: the edges count as inside. The refused row below
             // uses y = 601 to show that one unit more does not.
             d.glyphs[1].contours[0].push_back({500, 600, true});
             d.glyphs[1].box_given = true;
             s32 b[4] = {100, -100, 500, 600};
             memcpy(d.glyphs[1].box, b, sizeof(b));
         })},
        {"composites 8 deep", composite_chain(FONT_CHECK_COMPOSITE_DEPTH)},
        {"most points", points(most_points)},
        {"charstring steps at the limit", steps(0)},
    });
    expect_refused({
        {"box one unit over", "a glyph box is too large", tt([=](TrueTypeDesc& d) { d.glyphs[1] = square(0, -200, box + 1, box - 200); })},
        {"cff box one unit over", "a glyph box is too large", cff([=](CffDesc& d) {
             // Only the width grows by one unit; the height stays at the limit, so the width alone
             // causes the refusal.
             d.charstrings[1] = charstring({0, -200, RMOVETO, box + 1, 0, RLINETO, 0, box, RLINETO, ENDCHAR});
         })},
        {"a point one unit outside", "a glyph outline runs outside its box", tt([](TrueTypeDesc& d) {
             // One unit above the given top of 600, with x still on the edge.
             d.glyphs[1].contours[0].push_back({500, 601, true});
             d.glyphs[1].box_given = true;
             s32 b[4] = {100, -100, 500, 600};
             memcpy(d.glyphs[1].box, b, sizeof(b));
         })},
        {"composites 9 deep", "composite glyphs nested too deep", composite_chain(FONT_CHECK_COMPOSITE_DEPTH + 1)},
        {"one point more", "a glyph has too many outline points", points(most_points + 1)},
        {"one charstring step more", "a CFF charstring runs too long", steps(1)},
    });
}

// The transforms of composite glyphs and the CFF flex operators, each at the edge where its
// result stops fitting: one unit apart decides, so the check must compute exactly what
// stb_truetype computes.
TEST(FontCheck, TransformsAndFlexAtTheirEdges) {
    // 'B' is a composite of glyph 2 (not mapped itself, so only the composite's box counts),
    // whose points reach far_x; the composite's box sits where the transformed points land.
    auto placed = [](s32 far_x, Component part, s32 x0, s32 x1) {
        return tt([=](TrueTypeDesc& d) {
            // The near side lies 100 units closer to zero than the far side, whichever the sign,
            // so far_x is the coordinate that overflows first: 8192 gives 8092 to 8192, and -32640
            // gives -32640 to -32540.
            s32 near_x = far_x < 0 ? far_x + 100 : far_x - 100;
            d.glyphs.push_back(square(std::min(near_x, far_x), 100, std::max(near_x, far_x), 400));
            // The box reaches up to 1700 because a scale of nearly 2 applied twice takes the top
            // at y = 400 to almost 1600. Horizontally it is under 1,400 units wide, so the box
            // limit does not interfere.
            d.glyphs.push_back(composite({part}, x0, 0, x1, 1700));
            d.map['B'] = 3;
        });
    };
    const s32 most = 0x7fff;   // F2Dot14 1.99994: stb_truetype scales x by it twice
    const char* overflow = "a composite glyph's scale overflows its coordinates";
    // 8192 * 1.99994^2 = 32765.6 fits 16 bits; 8193 gives 32769.6.
    Component scale = {2, 0, 0, {most}, 0};
    // Separate scales for x and y; 0x4000 is 1.0, so y keeps its size.
    Component xy_scale = {2, 0, 0, {most, 0x4000}, 0};
    // The full matrix in the order xx, xy, yx, yy. With both cross terms zero it does the same as
    // the x and y scale above but is read by another path.
    Component two_by_two = {2, 0, 0, {most, 0, 0, 0x4000}, 0};
    // x and y scales read the other way round would leave x alone.
    Component xy_swapped = {2, 0, 0, {0x4000, most}, 0};
    // An 8-bit offset of -128 takes -32640 to -32768, the last value that fits.
    Component byte_offset = {2, -128, 0, {}, BYTE_ARGUMENTS};
    // The swapped row uses 8193, which overflows when x is the scaled axis. Here x has scale 1.0,
    // so the points stay between 8093 and 8193, and the font passes only if the two scales are
    // read in the right order.
    expect_accepted({
        {"scale", placed(8192, scale, 31500, 32767)},
        {"x and y scale", placed(8192, xy_scale, 31500, 32767)},
        {"two by two", placed(8192, two_by_two, 31500, 32767)},
        {"x and y scale the other way", placed(8193, xy_swapped, 7900, 8300)},
        {"byte offset", placed(-32640, byte_offset, -32768, -31500)},
    });
    // Each far_x is one unit further from zero than in the accepted rows. For the byte offset,
    // -32641 - 128 = -32769, one below the smallest 16-bit value.
    expect_refused({
        {"scale", overflow, placed(8193, scale, 31500, 32767)},
        {"x and y scale", overflow, placed(8193, xy_scale, 31500, 32767)},
        {"two by two", overflow, placed(8193, two_by_two, 31500, 32767)},
        {"byte offset", overflow, placed(-32641, byte_offset, -32768, -31500)},
    });

    // Each flex operator drawn from x = 0 to x = 4000 (the box limit) accepted, and with its
    // last x one unit further refused; stb_truetype's own box confirms the width.
    const s32 HFLEX = OP + 0x100 + 0x22, FLEX = OP + 0x100 + 0x23, HFLEX1 = OP + 0x100 + 0x24;
    const s32 FLEX1 = OP + 0x100 + 0x25;
    struct Flex {
        const char* name;
        std::function<std::vector<s32>(s32)> args;   // the charstring, given the last x step
    };
    // The x steps add up to 1000 + 1000 + 1000 + 500 + 250 = 3750 before the last, so 250 ends at
    // 4000 and 251 at 4001. The other numbers are y steps. flex1 has a single closing step, which
    // counts as x when the curve has moved further in x than in y: here 3750 against 10.
    const Flex flexes[] = {
        {"hflex", [=](s32 last) { return std::vector<s32>{1000, 1000, 100, 1000, 500, 250, last, HFLEX}; }},
        {"flex", [=](s32 last) {
             // The final 50 is the flex depth, a rendering hint that moves no point.
             return std::vector<s32>{1000, 10, 1000, 10, 1000, 10, 500, -10, 250, -10, last, -10, 50, FLEX};
         }},
        {"hflex1", [=](s32 last) { return std::vector<s32>{1000, 10, 1000, 10, 1000, 500, 250, 10, last, HFLEX1}; }},
        {"flex1", [=](s32 last) { return std::vector<s32>{1000, 10, 1000, 10, 1000, 10, 500, -10, 250, -10, last, FLEX1}; }},
    };
    for (const Flex& flex : flexes) {
        // Captures flex by reference, which is sound because it is used only within this turn of
        // the loop; the inner lambda copies items, since the returned function runs after they are
        // gone.
        auto font = [&](s32 last) {
            std::vector<s32> items = {0, 0, RMOVETO};
            for (s32 v : flex.args(last)) items.push_back(v);
            items.push_back(ENDCHAR);
            return cff([=](CffDesc& d) { d.charstrings[1] = charstring(items); });
        };
        // Kept in a variable because stbtt_InitFont stores a pointer to the data and does not copy
        // it.
        Bytes edge = font(250)();
        stbtt_fontinfo info;
        ASSERT_TRUE(stbtt_InitFont(&info, edge.data(), 0));
        int x0, y0, x1, y1;
        stbtt_GetGlyphBox(&info, 1, &x0, &y0, &x1, &y1);
        // Confirms independently of the check that the operands reach the limit exactly; otherwise
        // the accepted and refused pair might not sit on either side of it.
        EXPECT_EQ(x1 - x0, 4000) << flex.name;
        expect_accepted({{flex.name, font(250)}});
        expect_refused({{flex.name, "a glyph box is too large", font(251)}});
    }
}

//~ Real fonts from Debian packages

Bytes read_font(const std::string& unix_path) {
#ifdef _WIN32
    std::string path = "Z:" + unix_path;   // Wine's drive for the Unix root
#else
    std::string path = unix_path;
#endif
    Bytes data;
    FILE* f = fopen(path.c_str(), "rb");
    // A missing file gives empty data; the tests treat that as a failure and do not skip the font.
    if (!f) return data;
    u8 buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) data.insert(data.end(), buffer, buffer + n);
    fclose(f);
    return data;
}

// The order matters: later tests take DejaVu Sans as entry 0 and Liberation Sans as entry 2.
const char* const real_fonts[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",          // TrueType, GPOS and kern, cmap 12
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",   // GPOS pair kerning
    "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf",
    "/usr/share/fonts/truetype/inconsolata/Inconsolata.otf",    // CFF
    "/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf",   // CFF, GPOS without pairs
    "/usr/share/fonts/fonts-go/Go-Regular.ttf",
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",           // a collection
};

// The same font with its cmap replaced by a single subtable of the given format holding the
// font's own map of the codes 32..126.
Bytes with_cmap_format(const Bytes& font, u32 format) {
    // Reads from offset 0, so this works for a single font but not for a collection.
    stbtt_fontinfo info;
    EXPECT_TRUE(stbtt_InitFont(&info, font.data(), 0));
    CodeMap map;
    // A code the font lacks is stored as glyph 0, so the new map still gives the same answer as
    // the old one for each of these codes.
    for (u32 c = 32; c <= 126; c++) map[c] = (u32)stbtt_FindGlyphIndex(&info, (int)c);
    Sfnt s = sfnt_parse(font);
    Bytes sub = format == 6 ? cmap_format6(map) : format == 12 ? cmap_format12(map) : cmap_format4(map);
    // Encoding 10 marks a map of all Unicode, as format 12 holds; encoding 1 marks one of 16-bit
    // codes, for formats 4 and 6.
    s.table("cmap") = cmap_with(3, format == 12 ? 10 : 1, sub);
    return s.build();
}

// Every glyph of the cache is what stb_truetype draws for it, and every pair's kerning what it
// gives; the number of pairs with kerning is returned.
s32 expect_drawn_as_stb_draws(const Bytes& font, const std::string& name) {
    // font_load runs the check and keeps its answers in f, so what is compared below is what the
    // program would draw from them.
    Font f;
    font_load(&f, Str{font.size(), (const char*)font.data()});
    EXPECT_NE(f.info.data, nullptr) << name;
    // An early return follows each EXPECT because the ASSERT macros of GoogleTest can be used only
    // in functions that return void.
    if (!f.info.data) return 0;
    GlyphCache* cache = glyph_cache_get(&f, text_pixel_height);
    EXPECT_NE(cache, nullptr);
    if (!cache) return 0;
    for (u32 code = 32; code <= 127; code++) {
        Glyph* g = glyph_cache_find(cache, code);
        s32 index = stbtt_FindGlyphIndex(&f.info, (int)code);
        // stb_truetype passes on whatever the character map says, even an index past the font; the
        // program draws glyph 0 for those, so the expectation does the same.
        if (index >= f.info.numGlyphs) index = 0;
        EXPECT_EQ(g->glyph_index, index) << name << " " << code;
        int advance = 0, bearing = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetGlyphHMetrics(&f.info, index, &advance, &bearing);
        stbtt_GetGlyphBitmapBox(&f.info, index, cache->scale, cache->scale, &x0, &y0, &x1, &y1);
        // The conversion drops the fraction, and the expected value is computed the same way so
        // that rounding cannot make the two differ.
        EXPECT_EQ(g->advance, (s32)((float)advance * cache->scale)) << name << " " << code;
        EXPECT_EQ(g->x_offset, x0) << name << " " << code;
        EXPECT_EQ(g->y_offset, y0) << name << " " << code;
        // A glyph without a bitmap, such as a space, has no size worth comparing.
        if (g->pixels) {
            EXPECT_EQ(g->width, x1 - x0) << name << " " << code;
            EXPECT_EQ(g->height, y1 - y0) << name << " " << code;
        }
        std::vector<u8> bitmap((size_t)g->width * (size_t)g->height);
        // Nothing to compare for an empty glyph, and its pixel pointer may not be usable.
        if (bitmap.empty()) continue;
        stbtt_MakeGlyphBitmap(&f.info, bitmap.data(), g->width, g->height, g->width, cache->scale,
                              cache->scale, g->glyph_index);
        // The cached pixels have already been through the contrast step, so stb_truetype's plain
        // coverage needs it before the bytes can match.
        for (u8& v : bitmap) v = glyph_contrast(v);
        EXPECT_EQ(memcmp(bitmap.data(), g->pixels, bitmap.size()), 0) << name << " " << code;
    }
    s32 kerned = 0;
    // stb_truetype is asked once for each pair of glyphs (a damaged font's lookups are slow).
    std::map<std::pair<s32, s32>, s32> asked;
    // All 128 by 128 codes, control codes included, since text may hold any of them.
    for (u32 a = 0; a < 128; a++) {
        for (u32 b = 0; b < 128; b++) {
            s32 ga = glyph_cache_find(cache, a)->glyph_index, gb = glyph_cache_find(cache, b)->glyph_index;
            // The memo is keyed by glyph and not by code: the many codes without a glyph share
            // index 0 and so cost one lookup between them.
            auto known = asked.find({ga, gb});
            s32 direct = known != asked.end() ? known->second : stbtt_GetGlyphKernAdvance(&f.info, ga, gb);
            asked[{ga, gb}] = direct;
            EXPECT_EQ(glyph_cache_kerning(cache, a, b), direct) << name << " " << a << " " << b;
            // Asked again, the table answers the same.
            EXPECT_EQ(glyph_cache_kerning(cache, a, b), direct);
            // Counts pairs of codes, so two codes that share a glyph are both counted. The callers
            // need only a lower bound.
            kerned += direct != 0;
        }
    }
    return kerned;
}

TEST(FontCheck, RealFontsPassAndDrawAsBefore) {
    for (const char* path : real_fonts) {
        Bytes font = read_font(path);
        // A font that is not installed fails the test, so the coverage cannot shrink unnoticed.
        ASSERT_FALSE(font.empty()) << path << " missing: scripts/bootstrap installs its package";
        EXPECT_EQ(check_of(font), nullptr) << path << ": " << check_of(font);
        expect_drawn_as_stb_draws(font, path);
    }
    // Copied into Bytes so that the compiled-in font goes through the same helpers as the files.
    Bytes embedded(embedded_font, embedded_font + embedded_font_size);
    EXPECT_EQ(check_of(embedded), nullptr);
    expect_drawn_as_stb_draws(embedded, "compiled-in font");
}

// The first frame (the worked example selected, its result, the precision), every printable
// byte and a line of kerned pairs, at 96 and 144 DPI.
std::vector<u32> first_frame() {
    std::vector<u32> pixels(700 * 200);
    Framebuffer fb = {700, 200, pixels.data(), pixels.size() * 4};
    // Codes 32 to 127: the 95 printable ones and 127, which has no character of its own.
    char printable[96];
    for (int i = 0; i < 96; i++) printable[i] = (char)(32 + i);
    for (s32 dpi : {96, 144}) {
        TextMetrics m = text_metrics_for_dpi(dpi);
        // The frame is 200 rows high: 96 DPI takes the upper half and 144 DPI the lower, so one
        // picture covers two glyph sizes.
        s32 y = dpi == 96 ? 0 : 100;
        Str expression = STR("100/(40+7)");
        // Selects the whole expression, so glyphs are drawn in the selected style as well.
        CursorRange range = {0, (s32)expression.length};
        EditState edit = {1, 1, &range};
        draw_text_scaled(&fb, &m, 14, y + 8, expression, &edit);
        draw_text_scaled(&fb, &m, 14, y + 30, STR("2.12765957446808510638297872340425531914893617021276"), nullptr);
        draw_text_scaled(&fb, &m, 14, y + 50, STR("Precision: 50"), nullptr);
        draw_text_scaled(&fb, &m, 0, y + 70, Str{sizeof(printable), printable}, nullptr);
        // Pairs most fonts kern.
        draw_text_scaled(&fb, &m, 0, y + 85, STR("AVAWAY To Ty Te Wa Yo LT LV P. F, r. y, \"A\" 7/4"), nullptr);
    }
    return pixels;
}

// The first frame drawn with the font as the program loads it, and again after every cached
// glyph (index, advance, box, bitmap) and every kerning pair has been replaced by what
// stb_truetype itself gives, as the program asked it before the check answered: the same pixels.
void expect_first_frame_as_stb_draws(const Bytes& font, const std::string& name) {
    Font kept = main_font;
    font_load(&main_font, Str{font.size(), (const char*)font.data()});
    ASSERT_NE(main_font.info.data, nullptr) << name;
    // This drawing also fills main_font's caches, so it has to come before the loops below, which
    // replace what it cached.
    std::vector<u32> drawn = first_frame();
    const stbtt_fontinfo* info = &main_font.info;
    // Owns the replacement bitmaps and must live until the second frame is drawn. When the outer
    // vector grows, the inner ones are moved and their buffers stay in place, so the pointers
    // stored in the glyphs remain valid.
    std::vector<std::vector<u8>> bitmaps;
    GlyphCache* caches = (GlyphCache*)main_font.caches.items;
    for (s64 i = 0; i < main_font.caches.count; i++) {
        GlyphCache* cache = &caches[i];
        Glyph* glyphs = (Glyph*)cache->glyphs.items;
        for (s64 k = 0; k < cache->glyphs.count; k++) {
            Glyph* g = &glyphs[k];
            // Control codes and glyphs without a bitmap are left as they are.
            if (g->code <= 31 || !g->pixels) continue;
            // Codes above 127 are drawn with the missing glyph, so they take index 0 without a
            // lookup.
            s32 index = g->code <= 127 ? stbtt_FindGlyphIndex(info, (int)g->code) : 0;
            if (index < 0 || index >= info->numGlyphs) index = 0;
            int advance = 0, bearing = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            stbtt_GetGlyphHMetrics(info, index, &advance, &bearing);
            stbtt_GetGlyphBitmapBox(info, index, cache->scale, cache->scale, &x0, &y0, &x1, &y1);
            g->glyph_index = index;
            g->advance = (s32)((float)advance * cache->scale);
            g->x_offset = x0, g->y_offset = y0, g->width = x1 - x0, g->height = y1 - y0;
            // The extra byte keeps the buffer from being empty, so a glyph of zero area still gets
            // a real pointer and not a null one.
            bitmaps.emplace_back((size_t)g->width * (size_t)g->height + 1);
            stbtt_MakeGlyphBitmap(info, bitmaps.back().data(), g->width, g->height, g->width, cache->scale,
                                  cache->scale, index);
            for (u8& v : bitmaps.back()) v = glyph_contrast(v);
            g->pixels = bitmaps.back().data();
        }
    }
    FontAnswers* answers = &main_font.answers;
    for (s32 a = 0; a < answers->glyph_count; a++) {
        for (s32 b = 0; b < answers->glyph_count; b++) {
            // The table is indexed by position in the answers' own glyph list, not by glyph
            // number, so each position is first turned into its glyph index.
            answers->kerning[a][b] = (s16)stbtt_GetGlyphKernAdvance(info, answers->glyphs[a].index, answers->glyphs[b].index);
        }
    }
    // Draws from the same caches and kerning table, now holding stb_truetype's values, so a
    // difference in any pixel shows an answer of the check that was wrong.
    std::vector<u32> asked = first_frame();
    size_t differing = 0;
    for (size_t i = 0; i < drawn.size(); i++) differing += drawn[i] != asked[i];
    EXPECT_EQ(differing, 0u) << name;
    s64 inked = 0;
    // Counts pixels that are not zero: two blank frames would also be equal, so the comparison
    // means something only if enough was drawn.
    for (u32 p : drawn) inked += p != 0;
    EXPECT_GT(inked, 2000) << name;
    main_font = kept;
}

TEST(FontCheck, RealFontsFirstFrameAsStbTruetypeDrawsIt) {
    for (const char* path : real_fonts) {
        Bytes font = read_font(path);
        ASSERT_FALSE(font.empty()) << path;
        expect_first_frame_as_stb_draws(font, path);
    }
    expect_first_frame_as_stb_draws(Bytes(embedded_font, embedded_font + embedded_font_size), "compiled-in font");
}

TEST(FontCheck, RealFontsWithEachCharacterMapAndLegacyKern) {
    Bytes dejavu = read_font(real_fonts[0]);
    ASSERT_FALSE(dejavu.empty());
    // The font's own map picks one subtable; rebuilding it in each format makes the same codes go
    // through all three readers.
    for (u32 format : {4u, 6u, 12u}) {
        Bytes font = with_cmap_format(dejavu, format);
        EXPECT_EQ(check_of(font), nullptr) << format;
        expect_drawn_as_stb_draws(font, "DejaVu Sans, cmap format " + std::to_string(format));
    }
    // Without its GPOS, stb_truetype kerns DejaVu Sans from its legacy 'kern' table.
    Sfnt s = sfnt_parse(dejavu);
    s.drop("GPOS");
    Bytes legacy = s.build();
    EXPECT_EQ(check_of(legacy), nullptr);
    // A lower bound and not just equality, because if both sides found no kerning at all they
    // would still agree.
    EXPECT_GT(expect_drawn_as_stb_draws(legacy, "DejaVu Sans, kern"), 100);
}

TEST(FontCheck, KerningTableEqualsEveryPairOfAKernedFont) {
    Bytes liberation = read_font(real_fonts[2]);
    ASSERT_FALSE(liberation.empty());
    // Liberation Sans kerns from a GPOS pair adjustment: the table must hold real values.
    EXPECT_GT(expect_drawn_as_stb_draws(liberation, "Liberation Sans"), 50);
}

}  // namespace
