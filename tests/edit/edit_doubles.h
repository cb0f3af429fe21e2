// Test doubles for the editor tests: an in-process clipboard that can also play "held by
// another program", over the failing heap of tests/support/failing_heap.h.
#pragma once

#include "base/base.h"

#include <string>

namespace doubles {

// The clipboard the editor sees through clipboard_get_text and clipboard_set_text.
struct Clipboard {
    bool available = true;   // false: it cannot be opened (get gives nothing, set is ignored)
    bool has_text = false;
    std::string text;
    int sets = 0;            // clipboard_set_text calls that replaced the contents
    const void* handed_out = nullptr;   // the block clipboard_get_text returned last
    bool handed_out_released = false;   // whether that block went back through heap_free
};
extern Clipboard clipboard;

// Empties the clipboard and resets the failing heap (failing_heap::alloc_fail_from, ...).
void reset();

}  // namespace doubles
