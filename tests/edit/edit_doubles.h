// Test doubles for the editor tests: an in-process clipboard that can also play "held by
// another program", and heap allocations that fail on request (the tests link with
// --wrap for heap_alloc, heap_realloc and heap_free).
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

// heap_alloc and heap_realloc requests of at least this many bytes fail (default: none).
extern u64 fail_alloc_from;
extern u64 fail_realloc_from;

void reset();

}  // namespace doubles
