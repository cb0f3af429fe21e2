// Fills, clipping and blends, read back pixel by pixel from small framebuffers.
#include "draw/draw.h"
#include "tests/support/pixel_buffer.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

const u32 background = 0xff102030;

struct TestBuffer : PixelBuffer {
    TestBuffer(s32 width, s32 height, u32 fill = background) : PixelBuffer(width, height, fill) {}
    Rect bounds() const { return Rect{0, 0, framebuffer.width, framebuffer.height}; }
};

//~ fill_span

TEST(FillSpan, WritesExactlyCountPixels) {
    // Starts at an odd pixel so that the 16-byte stores are unaligned as well.
    for (u64 count : std::initializer_list<u64>{0, 1, 2, 3, 4, 5, 7, 8, 9, 17}) {
        std::vector<u32> pixels(24, 0xdeadbeef);
        fill_span(pixels.data() + 1, count, 0x80a0b0c0);
        for (u64 i = 0; i < pixels.size(); i++) {
            u32 expected = (i >= 1 && i < 1 + count) ? 0x80a0b0c0 : 0xdeadbeef;
            EXPECT_EQ(pixels[i], expected) << "count " << count << " pixel " << i;
        }
    }
}

TEST(ClearFramebuffer, EveryPixelOfOddSizes) {
    for (s32 width : {1, 3, 7}) {
        TestBuffer buffer(width, 5, 0x12345678);
        clear_framebuffer(&buffer.framebuffer, 0xff000000);
        for (u32 pixel : buffer.storage) EXPECT_EQ(pixel, 0xff000000u) << "width " << width;
    }
    Framebuffer empty = {0, 0, nullptr, 1};
    clear_framebuffer(&empty, 0xff000000);   // nothing to write, nothing touched
}

//~ Clipping, shared by fill_rect and blend_rect

struct ClipCase {
    Rect rect;
    Rect expected;   // the pixels that change; w = 0 for none
};

// The framebuffer is 16 x 8.
const ClipCase clip_cases[] = {
    {{2, 1, 3, 2}, {2, 1, 3, 2}},                 // inside
    {{-5, 0, 10, 1}, {0, 0, 5, 1}},               // left edge: columns 0..4
    {{-1, -1, 3, 3}, {0, 0, 2, 2}},               // one column and one row off
    {{13, 0, 10, 1}, {13, 0, 3, 1}},              // right edge: the last three columns
    {{0, -3, 1, 5}, {0, 0, 1, 2}},                // top edge
    {{0, 6, 1, 10}, {0, 6, 1, 2}},                // bottom edge
    {{-4, -4, 40, 40}, {0, 0, 16, 8}},            // over every edge
    {{15, 7, 1, 1}, {15, 7, 1, 1}},               // the last pixel
    {{0, 0, 0, 4}, {0, 0, 0, 0}},                 // zero width
    {{0, 0, 4, 0}, {0, 0, 0, 0}},                 // zero height
    {{5, 2, -3, 2}, {0, 0, 0, 0}},                // negative width
    {{5, 2, 3, -2}, {0, 0, 0, 0}},                // negative height
    {{16, 0, 4, 4}, {0, 0, 0, 0}},                // x = W
    {{0, 8, 4, 4}, {0, 0, 0, 0}},                 // y = H
    {{-10, 0, 10, 4}, {0, 0, 0, 0}},              // ends just left of column 0
    {{0, -4, 4, 4}, {0, 0, 0, 0}},                // ends just above row 0
    {{2147483600, 0, 100, 4}, {0, 0, 0, 0}},      // right edge beyond the 32-bit range
    {{-2147483600, 0, 2147483605, 1}, {0, 0, 5, 1}},
};

bool inside(Rect r, s32 x, s32 y) {
    return r.w > 0 && r.h > 0 && x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

void expect_region(const TestBuffer& buffer, Rect region, u32 inside_colour, const char* what,
                   size_t row) {
    for (s32 y = 0; y < buffer.framebuffer.height; y++) {
        for (s32 x = 0; x < buffer.framebuffer.width; x++) {
            u32 expected = inside(region, x, y) ? inside_colour : background;
            ASSERT_EQ(buffer.at(x, y), expected) << what << " case " << row << " at " << x << "," << y;
        }
    }
}

TEST(Clipping, FillRect) {
    for (size_t i = 0; i < sizeof(clip_cases) / sizeof(clip_cases[0]); i++) {
        TestBuffer buffer(16, 8);
        fill_rect(&buffer.framebuffer, buffer.bounds(), clip_cases[i].rect, 0x11223344);
        expect_region(buffer, clip_cases[i].expected, 0x11223344, "fill_rect", i);
    }
}

TEST(Clipping, BlendRect) {
    // White at alpha 128 over the opaque background 0xff102030.
    for (size_t i = 0; i < sizeof(clip_cases) / sizeof(clip_cases[0]); i++) {
        TestBuffer buffer(16, 8);
        blend_rect(&buffer.framebuffer, buffer.bounds(), clip_cases[i].rect, 0x80ffffff);
        expect_region(buffer, clip_cases[i].expected, 0xff878f97, "blend_rect", i);
    }
}

TEST(Clipping, OnlyTheBoundsSizeCounts) {
    TestBuffer buffer(16, 8);
    fill_rect(&buffer.framebuffer, Rect{5, 5, 4, 3}, Rect{-2, -2, 20, 20}, 0x11223344);
    expect_region(buffer, Rect{0, 0, 4, 3}, 0x11223344, "bounds 4x3 at 5,5", 0);
}

//~ Blending

struct BlendCase {
    u32 destination;
    u8 red, green, blue, alpha;
    u32 expected;
};

const BlendCase blend_cases[] = {
    // Source alpha 255: the source, opaque.
    {0x80123456, 9, 8, 7, 255, 0xff090807},
    // Transparent destination: the source with its own alpha, even alpha 0.
    {0x00abcdef, 1, 2, 3, 0, 0x00010203},
    {0x00abcdef, 1, 2, 3, 77, 0x4d010203},
    // Source alpha 0 over a visible pixel: unchanged.
    {0xff102030, 9, 9, 9, 0, 0xff102030},
    {0x80102030, 9, 9, 9, 0, 0x80102030},
    // Opaque destination.
    {0xff000000, 255, 255, 255, 50, 0xff323232},
    {0xff804020, 0, 0, 255, 128, 0xff3f1f8f},
    {0xff323232, 255, 255, 255, 200, 0xffd2d2d2},
    {0xffffffff, 255, 255, 255, 200, 0xffffffff},
    // Translucent destination: alpha 128 over alpha 128 gives 191.
    {0x80000000, 255, 255, 255, 128, 0xbfaaaaaa},
    {0x80ffffff, 255, 255, 255, 128, 0xbfffffff},
    {0x12345678, 200, 100, 50, 77, 0x59b3623b},
    {0xfe204060, 255, 255, 255, 1, 0xfe204060},
    {0x01ffffff, 0, 0, 0, 254, 0xfe000000},
};

TEST(BlendPixel, Cases) {
    for (const BlendCase& c : blend_cases) {
        u32 pixel = c.destination;
        blend_pixel(&pixel, c.red, c.green, c.blue, c.alpha);
        EXPECT_EQ(pixel, c.expected) << std::hex << "destination 0x" << c.destination
                                     << " alpha " << std::dec << (int)c.alpha;
    }
}

TEST(BlendRect, OpaqueIsFillAndTransparentIsNothing) {
    TestBuffer filled(6, 4, 0x40302010), blended(6, 4, 0x40302010);
    Rect rect = {1, 1, 3, 2};
    fill_rect(&filled.framebuffer, filled.bounds(), rect, 0xffa0b0c0);
    blend_rect(&blended.framebuffer, blended.bounds(), rect, 0xffa0b0c0);
    EXPECT_EQ(filled.storage, blended.storage);
    EXPECT_EQ(blended.at(1, 1), 0xffa0b0c0u);

    // Alpha 0 leaves even transparent pixels alone (blend_pixel alone would not).
    TestBuffer untouched(6, 4, 0x00302010);
    blend_rect(&untouched.framebuffer, untouched.bounds(), Rect{0, 0, 6, 4}, 0x00ffffff);
    for (u32 pixel : untouched.storage) EXPECT_EQ(pixel, 0x00302010u);
}

TEST(BlendRect, SelectionFillOverBlack) {
    TestBuffer buffer(4, 2, 0xff000000);
    blend_rect(&buffer.framebuffer, buffer.bounds(), Rect{0, 0, 4, 2}, 0x32ffffff);
    for (u32 pixel : buffer.storage) EXPECT_EQ(pixel, 0xff323232u);
}

}  // namespace
