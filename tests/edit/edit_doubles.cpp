// The clipboard double for the editor tests, and its watch on the failing heap.
#include "edit_doubles.h"

#include "edit/clipboard.h"
#include "tests/support/failing_heap.h"

#include <string.h>

namespace doubles {

Clipboard clipboard;

static void freed(void* pointer) {
    if (pointer == clipboard.handed_out) clipboard.handed_out_released = true;
}

void reset() {
    clipboard = Clipboard{};
    failing_heap::reset();
    failing_heap::on_free = freed;
}

}  // namespace doubles

//~ Clipboard: same contract as the real one (caller-owned heap block, NUL after the bytes).

Str clipboard_get_text() {
    using doubles::clipboard;
    if (!clipboard.available || !clipboard.has_text || clipboard.text.empty()) return Str{0, nullptr};
    char* block = (char*)heap_alloc(clipboard.text.size() + 1);
    if (!block) return Str{0, nullptr};
    memcpy(block, clipboard.text.data(), clipboard.text.size() + 1);
    clipboard.handed_out = block;
    clipboard.handed_out_released = false;
    return Str{clipboard.text.size(), block};
}

bool clipboard_set_text(Str text) {
    using doubles::clipboard;
    if (!clipboard.available) return false;
    clipboard.text.assign(text.data, text.length);
    clipboard.has_text = true;
    clipboard.sets += 1;
    return true;
}
