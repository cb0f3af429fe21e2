// Framebuffer drawing primitives: fills with SSE2 stores, clipping and the pixel blend.
#include "draw/draw.h"

#include <emmintrin.h>

// Fills and blends rectangles in the framebuffer's rows. fill_rect and blend_rect both cut their
// rectangle with clip_rect first, then start at pixel y * width + x and step one framebuffer width
// per row, so the spans and pixels they hand on need no clipping. clip_rect moves a negative
// origin to 0 and shortens the size by as much: x -3, w 10 in 5 columns becomes w 7, then w 5.
Rect clip_rect(Rect rect, s32 bounds_w, s32 bounds_h) {
    // NOTE: sums in 64 bits so that rectangles near the s32 limits cannot overflow.
    s64 x0 = rect.x, w = rect.w;
    if (rect.x < 0) {
        x0 = 0;
        w = (s64)rect.x + rect.w;
    }
    if ((s64)rect.x + rect.w > bounds_w) w = bounds_w - x0;
    s64 y0 = rect.y, h = rect.h;
    if (rect.y < 0) {
        y0 = 0;
        h = (s64)rect.y + rect.h;
    }
    if ((s64)rect.y + rect.h > bounds_h) h = bounds_h - y0;
    if (w <= 0 || h <= 0) return Rect{0, 0, 0, 0};
    return Rect{(s32)x0, (s32)y0, (s32)w, (s32)h};
}

void fill_span(u32* first, u64 count, u32 colour) {
    __m128i four = _mm_set1_epi32((int)colour);
    u64 blocks = count / 4;
    u32* at = first;
    // A count of 10 gives two blocks of four and leaves at 8 pixels on, for two single stores. The
    // store is the unaligned one because a run can start at any column.
    for (u64 i = 0; i < blocks; i++, at += 4) _mm_storeu_si128((__m128i*)at, four);
    for (u64 i = 0; i < count % 4; i++) at[i] = colour;
}

void clear_framebuffer(Framebuffer* framebuffer, u32 colour) {
    s32 count = (s32)((u32)framebuffer->width * (u32)framebuffer->height);
    if (count <= 0 || !framebuffer->pixels) return;
    fill_span(framebuffer->pixels, (u64)count, colour);
}

void fill_rect(Framebuffer* framebuffer, Rect bounds, Rect rect, u32 colour) {
    ASSERT(bounds.w <= framebuffer->width && bounds.h <= framebuffer->height);
    Rect c = clip_rect(rect, bounds.w, bounds.h);
    // clip_rect zeroes all four fields when nothing is left, so the width alone tells.
    if (c.w <= 0) return;
    u32* row = framebuffer->pixels + (u64)c.y * (u64)framebuffer->width + (u64)c.x;
    for (s32 y = 0; y < c.h; y++, row += framebuffer->width) fill_span(row, (u64)c.w, colour);
}

void blend_rect(Framebuffer* framebuffer, Rect bounds, Rect rect, u32 colour) {
    u32 alpha = colour >> 24;
    if (alpha == 255) {
        fill_rect(framebuffer, bounds, rect, colour);
        return;
    }
    if (alpha == 0) return;
    ASSERT(bounds.w <= framebuffer->width && bounds.h <= framebuffer->height);
    Rect c = clip_rect(rect, bounds.w, bounds.h);
    if (c.w <= 0) return;
    u8 red = (u8)(colour >> 16), green = (u8)(colour >> 8), blue = (u8)colour;
    u32* row = framebuffer->pixels + (u64)c.y * (u64)framebuffer->width + (u64)c.x;
    for (s32 y = 0; y < c.h; y++, row += framebuffer->width) {
        for (s32 x = 0; x < c.w; x++) blend_pixel(row + x, red, green, blue, (u8)alpha);
    }
}

// A blended channel or alpha: values above 255 are stored as 255, others truncated.
static u32 byte_from_float(float value) {
    if (value > 255.0f) return 255;
    return (u32)(s32)value;
}

void blend_pixel(u32* pixel, u8 red, u8 green, u8 blue, u8 alpha) {
    u32 d = *pixel;
    u32 d_alpha = d >> 24;
    u32 source_rgb = ((u32)red << 16) | ((u32)green << 8) | blue;
    if (alpha == 255) {
        *pixel = 0xff000000u | source_rgb;
        return;
    }
    // This test comes before the one for alpha 0, so even alpha 0 stores its colour on a fully
    // transparent pixel.
    if (d_alpha == 0) {
        *pixel = ((u32)alpha << 24) | source_rgb;
        return;
    }
    if (alpha == 0) return;

    float dr = (float)((d >> 16) & 0xff), dg = (float)((d >> 8) & 0xff), db = (float)(d & 0xff);
    float s = (float)alpha / 255.0f;
    if (d_alpha == 255) {
        float t = 1.0f - s;
        // The casts truncate: red 200 at alpha 128 over red 0 gives 100.39, stored as 100.
        u32 r = (u32)(s32)((float)red * s + dr * t);
        u32 g = (u32)(s32)((float)green * s + dg * t);
        u32 b = (u32)(s32)((float)blue * s + db * t);
        *pixel = 0xff000000u | ((r & 0xff) << 16) | ((g & 0xff) << 8) | (b & 0xff);
        return;
    }

    float da = (float)d_alpha / 255.0f;
    // Both alphas are above 0 here, so o is not 0 and can divide. Alpha 128 over alpha 128 gives o
    // of about 0.752, stored as 191, and the source a share k of about 0.668.
    float o = (float)((double)da * (1.0 - (double)s) + (double)s);
    float k = s / o;
    float m = 1.0f - k;
    u32 r = byte_from_float((float)red * k + dr * m);
    u32 g = byte_from_float((float)green * k + dg * m);
    u32 b = byte_from_float((float)blue * k + db * m);
    u32 a = byte_from_float(o * 255.0f);
    *pixel = (a << 24) | (r << 16) | (g << 8) | b;
}
