// Reading an .ico file's 32-bit images: the directory, then for one entry its
// BITMAPINFOHEADER and its BGRA rows (stored bottom-up; the AND mask after them is not read,
// the alpha channel decides).
#include "platform/icon.h"

namespace {

u32 read_u16(const u8* at) { return (u32)at[0] | (u32)at[1] << 8; }
u32 read_u32(const u8* at) { return (u32)at[0] | (u32)at[1] << 8 | (u32)at[2] << 16 | (u32)at[3] << 24; }

// The colour rows of the entry's image when it is a square 32-bit BI_RGB image of side
// pixels lying wholly inside the file; null otherwise.
const u8* icon_entry_rows(Str ico, u32 entry, s32* side) {
    const u8* data = (const u8*)ico.data;
    const u8* e = data + 6 + 16 * (u64)entry;
    u64 bytes = read_u32(e + 8), offset = read_u32(e + 12);
    if (offset > ico.length || bytes > ico.length - offset || bytes < 40) return nullptr;
    const u8* header = data + offset;
    u32 header_size = read_u32(header);
    s32 width = (s32)read_u32(header + 4), height = (s32)read_u32(header + 8);
    // NOTE: the header's height counts the colour rows and the mask's, so it is twice the side.
    if (header_size < 40 || header_size > bytes || width <= 0 || width > 256 || height != 2 * width) return nullptr;
    if (read_u16(header + 12) != 1 || read_u16(header + 14) != 32 || read_u32(header + 16) != 0) return nullptr;
    if ((u64)width * (u64)width * 4 > bytes - header_size) return nullptr;
    *side = width;
    return header + header_size;
}

// The number of entries whose 16 bytes lie inside the file; 0 when ico is no icon file.
u32 icon_entries(Str ico) {
    if (!ico.data || ico.length < 6) return 0;
    const u8* data = (const u8*)ico.data;
    if (read_u16(data) != 0 || read_u16(data + 2) != 1) return 0;
    u64 count = read_u16(data + 4);
    return 6 + 16 * count <= ico.length ? (u32)count : 0;
}

}  // namespace

s32 icon_best_side(Str ico, s32 most_side) {
    s32 best = 0;
    u32 count = icon_entries(ico);
    for (u32 i = 0; i < count; i++) {
        s32 side = 0;
        if (icon_entry_rows(ico, i, &side) && side <= most_side && side > best) best = side;
    }
    return best;
}

bool icon_read_image(Str ico, s32 side, u32* pixels) {
    u32 count = icon_entries(ico);
    for (u32 i = 0; i < count; i++) {
        s32 found = 0;
        const u8* rows = icon_entry_rows(ico, i, &found);
        if (!rows || found != side) continue;
        for (s32 y = 0; y < side; y++) {
            const u8* in = rows + (u64)(side - 1 - y) * (u64)side * 4;
            u32* out = pixels + (u64)y * (u64)side;
            for (s32 x = 0; x < side; x++, in += 4) out[x] = read_u32(in);   // B, G, R, A: 0xAARRGGBB
        }
        return true;
    }
    return false;
}
