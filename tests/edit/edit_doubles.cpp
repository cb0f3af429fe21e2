// The clipboard double and the failing heap for the editor tests.
#include "edit_doubles.h"

#include "edit/clipboard.h"

#include <string.h>

namespace doubles {

Clipboard clipboard;
u64 fail_alloc_from = ~0ull;
u64 fail_realloc_from = ~0ull;

void reset() {
    clipboard = Clipboard{};
    fail_alloc_from = ~0ull;
    fail_realloc_from = ~0ull;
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

//~ Heap wrappers. The mangled names differ with the width of unsigned long.

#if defined(_WIN32)
#define TW_HEAP_SIZE_SUFFIX "y"
#else
#define TW_HEAP_SIZE_SUFFIX "m"
#endif

void* real_heap_alloc(u64 size) asm("__real__Z10heap_alloc" TW_HEAP_SIZE_SUFFIX);
void* real_heap_realloc(void* pointer, u64 size) asm("__real__Z12heap_reallocPv" TW_HEAP_SIZE_SUFFIX);
void real_heap_free(void* pointer) asm("__real__Z9heap_freePv");

void* wrap_heap_alloc(u64 size) asm("__wrap__Z10heap_alloc" TW_HEAP_SIZE_SUFFIX);
void* wrap_heap_realloc(void* pointer, u64 size) asm("__wrap__Z12heap_reallocPv" TW_HEAP_SIZE_SUFFIX);
void wrap_heap_free(void* pointer) asm("__wrap__Z9heap_freePv");

void* wrap_heap_alloc(u64 size) {
    if (size >= doubles::fail_alloc_from) return nullptr;
    return real_heap_alloc(size);
}

void* wrap_heap_realloc(void* pointer, u64 size) {
    if (size >= doubles::fail_realloc_from) return nullptr;
    return real_heap_realloc(pointer, size);
}

void wrap_heap_free(void* pointer) {
    if (pointer && pointer == doubles::clipboard.handed_out) doubles::clipboard.handed_out_released = true;
    real_heap_free(pointer);
}
