// The program's icon as the Linux program compiles it in: the bytes of app/icon/tallywick.ico
// (the same file Tallywick.exe carries as its icon resource), embedded at build time.
#pragma once

#include "base/base.h"

extern const u8 embedded_icon[];
extern const u32 embedded_icon_size;
