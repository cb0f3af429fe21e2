// The one compilation of stb_truetype (libstb-dev's header).
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
