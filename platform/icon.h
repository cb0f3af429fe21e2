// The images of an .ico file, as the Linux window backend shows them: the 32-bit ones
// (app/icon/make_icon.py writes only those), read with every offset and size checked, so that
// damaged bytes give no image instead of a read past the data.
#pragma once

#include "base/base.h"

// The side of the largest square 32-bit image in ico that is at most most_side pixels; 0 when
// it has none (an image compressed as PNG counts as none).
s32 icon_best_side(Str ico, s32 most_side);

// The square 32-bit image of side pixels in ico as 0xAARRGGBB words, rows top-down, written
// into pixels (room for side * side words). False, pixels untouched, when ico holds no such
// image or its entry points outside the data.
bool icon_read_image(Str ico, s32 side, u32* pixels);
