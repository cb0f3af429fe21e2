// A Framebuffer over a vector of pixels, for the tests and benchmarks that draw off screen.
#pragma once

#include "platform/window.h"

#include <vector>

struct PixelBuffer {
    std::vector<u32> storage;
    Framebuffer framebuffer;
    PixelBuffer(s32 width, s32 height, u32 fill) : storage((size_t)width * (size_t)height, fill) {
        framebuffer = Framebuffer{width, height, storage.data(), storage.size() * 4};
    }
    u32 at(s32 x, s32 y) const { return storage[(size_t)y * (size_t)framebuffer.width + (size_t)x]; }
    u32& ref(s32 x, s32 y) { return storage[(size_t)y * (size_t)framebuffer.width + (size_t)x]; }
};
