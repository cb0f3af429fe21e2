// The font compiled into the program: Source Code Pro Regular 2.42 cut to U+0020..U+007E
// (CFF outlines, the data begins with "OTTO"); made by make-font, license in OFL.txt.
#pragma once

#include "base/base.h"

extern const u8 embedded_font[];
extern const u32 embedded_font_size;
