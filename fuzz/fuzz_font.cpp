// libFuzzer target for the font path, over any bytes (fuzz/font_property.h says what is
// checked). Built twice by fuzz/CMakeLists.txt: fuzz_font with assertions (stb_truetype's own
// included), fuzz_font_ndebug without; scripts/fuzz-font runs them.
#include "fuzz/font_property.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    fuzz_font_path(data, size);
    return 0;
}
