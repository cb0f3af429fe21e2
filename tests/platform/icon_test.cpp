// Reading .ico images for the Linux window's icon: a file made here with known pixels is read
// back at each of its sizes, and damaged copies (cut at every length, entries pointing outside,
// other kinds of image) give no image and read nothing outside the bytes (ASan watches).
#include "platform/icon.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace {

void put_u16(std::string* out, u32 v) {
    out->push_back((char)(v & 0xFF));
    out->push_back((char)(v >> 8 & 0xFF));
}
void put_u32(std::string* out, u32 v) {
    put_u16(out, v & 0xFFFF);
    put_u16(out, v >> 16);
}

// The pixel the fixture gives (x, y) of an image of side pixels: every channel differs.
u32 fixture_pixel(s32 side, s32 x, s32 y) {
    return (u32)(0x80 + x) << 24 | (u32)(side * 16 + y) << 16 | (u32)(x * 16 + y) << 8 | (u32)(0x40 + x + y);
}

struct Image {
    s32 side;
    u32 bits;      // 32, or another depth the reader must refuse
    bool png;      // a PNG-compressed image in place of the bitmap
};

// An .ico file as make_icon.py writes one: the directory, then for each image its header,
// its BGRA rows bottom-up and an all-clear AND mask.
std::string make_ico(const std::vector<Image>& images) {
    std::string out;
    put_u16(&out, 0);
    put_u16(&out, 1);
    put_u16(&out, (u32)images.size());
    std::vector<std::string> bodies;
    for (const Image& image : images) {
        std::string body;
        if (image.png) {
            body = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\0');
        } else {
            s32 side = image.side;
            put_u32(&body, 40);
            put_u32(&body, (u32)side);
            put_u32(&body, (u32)(2 * side));
            put_u16(&body, 1);
            put_u16(&body, image.bits);
            for (int i = 0; i < 6; i++) put_u32(&body, 0);
            for (s32 y = side - 1; y >= 0; y--) {
                for (s32 x = 0; x < side; x++) put_u32(&body, fixture_pixel(side, x, y));
            }
            body += std::string((size_t)((side + 31) / 32 * 4 * side), '\0');
        }
        bodies.push_back(body);
    }
    u32 offset = 6 + 16 * (u32)images.size();
    for (size_t i = 0; i < images.size(); i++) {
        out.push_back((char)(images[i].side & 0xFF));
        out.push_back((char)(images[i].side & 0xFF));
        out.push_back(0);
        out.push_back(0);
        put_u16(&out, 1);
        put_u16(&out, images[i].bits);
        put_u32(&out, (u32)bodies[i].size());
        put_u32(&out, offset);
        offset += (u32)bodies[i].size();
    }
    for (const std::string& body : bodies) out += body;
    return out;
}

Str str_of(const std::string& bytes) { return Str{bytes.size(), bytes.data()}; }

TEST(Icon, ReadsEachImageTopDown) {
    const std::string ico = make_ico({{16, 32, false}, {3, 32, false}, {7, 32, false}, {12, 8, false}, {9, 32, true}});
    for (s32 side : {16, 3, 7}) {
        std::vector<u32> pixels((size_t)(side * side), 0);
        ASSERT_TRUE(icon_read_image(str_of(ico), side, pixels.data())) << side;
        for (s32 y = 0; y < side; y++) {
            for (s32 x = 0; x < side; x++) {
                ASSERT_EQ(pixels[(size_t)(y * side + x)], fixture_pixel(side, x, y)) << side << ": " << x << ", " << y;
            }
        }
    }
    // Sizes it does not hold as 32-bit bitmaps: the 8-bit and the PNG image, and none at all.
    for (s32 side : {12, 9, 8, 0, 256}) {
        u32 untouched = 0x12345678;
        EXPECT_FALSE(icon_read_image(str_of(ico), side, &untouched)) << side;
        EXPECT_EQ(untouched, 0x12345678u);
    }
}

TEST(Icon, BestSide) {
    const std::string ico = make_ico({{16, 32, false}, {48, 32, false}, {32, 32, false}, {64, 8, false}, {96, 32, true}});
    struct Case {
        s32 most, best;
    };
    const Case cases[] = {{256, 48}, {48, 48}, {47, 32}, {32, 32}, {31, 16}, {16, 16}, {15, 0}, {0, 0}};
    for (const Case& c : cases) EXPECT_EQ(icon_best_side(str_of(ico), c.most), c.best) << c.most;
    EXPECT_EQ(icon_best_side(Str{0, nullptr}, 256), 0);
}

TEST(Icon, DamagedFilesGiveNoImage) {
    const std::string good = make_ico({{4, 32, false}, {2, 32, false}});
    const size_t whole_first = 6 + 32 + (40 + 64 + 16);   // through the 4 x 4 image and its mask
    // Cut at every length: each copy on the heap at its own length, so ASan sees any read past it.
    for (size_t length = 0; length < good.size(); length++) {
        std::vector<char> cut(good.begin(), good.begin() + (std::ptrdiff_t)length);
        Str ico = {length, cut.data()};
        std::vector<u32> pixels(16, 0);
        bool four = icon_read_image(ico, 4, pixels.data());
        bool two = icon_read_image(ico, 2, pixels.data());
        // An entry counts only when the size it states lies inside the bytes.
        EXPECT_EQ(four, length >= whole_first) << length;
        EXPECT_FALSE(two) << length;
        EXPECT_EQ(icon_best_side(ico, 256), four ? 4 : 0) << length;
    }
    // Each field that must hold for an image, broken in turn.
    struct Case {
        size_t at;      // byte offset in the file
        u32 value;      // written there as 32 bits (16 where the field is 16)
        bool sixteen;
        const char* what;
    };
    const size_t header = 6 + 32;
    const Case cases[] = {
        {0, 1, true, "reserved field"},
        {2, 2, true, "type 2 (a cursor file)"},
        {4, 60000, true, "more entries than the bytes hold"},
        {6 + 12, (u32)good.size(), false, "offset at the end"},
        {6 + 12, 0xFFFFFFF0u, false, "offset far past the end"},
        {6 + 8, 0xFFFFFFF0u, false, "size past the end"},
        {6 + 8, 39, false, "size smaller than a header"},
        {header, 0x7FFFFFFF, false, "header size past the image"},
        {header, 12, false, "an old header"},
        {header + 4, 0xFFFFFFFCu, false, "negative width"},
        {header + 4, 5, false, "width that is not half the height"},
        {header + 8, 4, false, "height without the mask's rows"},
        {header + 12, 2, true, "two planes"},
        {header + 14, 24, true, "24 bits a pixel"},
        {header + 16, 3, false, "compressed (bit fields)"},
    };
    for (const Case& c : cases) {
        std::string bad = good;
        bad[c.at] = (char)(c.value & 0xFF);
        bad[c.at + 1] = (char)(c.value >> 8 & 0xFF);
        if (!c.sixteen) {
            bad[c.at + 2] = (char)(c.value >> 16 & 0xFF);
            bad[c.at + 3] = (char)(c.value >> 24 & 0xFF);
        }
        std::vector<char> heap(bad.begin(), bad.end());
        std::vector<u32> pixels(16, 0);
        EXPECT_FALSE(icon_read_image(Str{heap.size(), heap.data()}, 4, pixels.data())) << c.what;
    }
}

}  // namespace
