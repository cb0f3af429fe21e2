// Framebuffer drawing primitives: solid runs, the clear, clipped solid and translucent
// rectangles and the source-over pixel blend. Nothing here allocates, fails or keeps state.
#pragma once

#include "base/base.h"
#include "platform/window.h"

// Columns x .. x + w - 1, rows y .. y + h - 1; w or h of zero or below is empty.
struct Rect {
    s32 x;
    s32 y;
    s32 w;
    s32 h;
};

// The part of rect inside columns 0 .. bounds_w - 1 and rows 0 .. bounds_h - 1; {0, 0, 0, 0}
// when nothing is left. The one clipping rule of the fills, the blends and the glyph blit.
Rect clip_rect(Rect rect, s32 bounds_w, s32 bounds_h);

// Writes colour into count pixels from first on, four at a time with 16-byte stores, then the
// last one to three singly. No clipping: the run must lie inside the buffer.
void fill_span(u32* first, u64 count, u32 colour);

// Every pixel of the buffer, as one run.
void clear_framebuffer(Framebuffer* framebuffer, u32 colour);

// Only bounds.w and bounds.h count (every caller passes {0, 0, width, height}); they must not
// exceed the framebuffer's size.
void fill_rect(Framebuffer* framebuffer, Rect bounds, Rect rect, u32 colour);
// Blends colour with its own alpha; alpha 255 is exactly fill_rect, alpha 0 draws nothing.
void blend_rect(Framebuffer* framebuffer, Rect bounds, Rect rect, u32 colour);

// Source-over of red/green/blue at alpha onto *pixel (0xAARRGGBB).
void blend_pixel(u32* pixel, u8 red, u8 green, u8 blue, u8 alpha);
