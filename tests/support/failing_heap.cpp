// The wrapped heap of failing_heap.h.
#include "tests/support/failing_heap.h"

namespace failing_heap {
int zeroed_fail_at;
int zeroed_calls;
// The largest u64 as threshold lets every smaller size through; 0 would refuse every request.
u64 alloc_fail_from = ~0ull;
u64 realloc_fail_from = ~0ull;
void (*on_free)(void* pointer);

// Also clears the hook and the count, so a test sets its failures after this call.
void reset() {
    zeroed_fail_at = 0;
    zeroed_calls = 0;
    alloc_fail_from = ~0ull;
    realloc_fail_from = ~0ull;
    on_free = nullptr;
}
}  // namespace failing_heap

// The mangled names differ with the width of unsigned long (TW_HEAP_SIZE from gtest.cmake:
// "m" natively, "y" on Windows).
void* real_heap_alloc(u64 size) asm("__real__Z10heap_alloc" TW_HEAP_SIZE);
void* real_heap_alloc_zeroed(u64 size) asm("__real__Z17heap_alloc_zeroed" TW_HEAP_SIZE);
void* real_heap_realloc(void* pointer, u64 size) asm("__real__Z12heap_reallocPv" TW_HEAP_SIZE);
void real_heap_free(void* pointer) asm("__real__Z9heap_freePv");

// With --wrap, the linker sends calls of heap_alloc here, while the __real_ names above still
// reach the wrapped heap.
void* wrap_heap_alloc(u64 size) asm("__wrap__Z10heap_alloc" TW_HEAP_SIZE);
void* wrap_heap_alloc_zeroed(u64 size) asm("__wrap__Z17heap_alloc_zeroed" TW_HEAP_SIZE);
void* wrap_heap_realloc(void* pointer, u64 size) asm("__wrap__Z12heap_reallocPv" TW_HEAP_SIZE);
void wrap_heap_free(void* pointer) asm("__wrap__Z9heap_freePv");

void* wrap_heap_alloc(u64 size) {
    if (size >= failing_heap::alloc_fail_from) return nullptr;
    return real_heap_alloc(size);
}

void* wrap_heap_alloc_zeroed(u64 size) {
    failing_heap::zeroed_calls += 1;
    // Counting comes first, so with zeroed_fail_at 3 the third call fails and the fourth succeeds
    // again.
    if (failing_heap::zeroed_calls == failing_heap::zeroed_fail_at) return nullptr;
    return real_heap_alloc_zeroed(size);
}

void* wrap_heap_realloc(void* pointer, u64 size) {
    // Refused before the real heap sees it, so the old block stays valid and the caller's.
    if (size >= failing_heap::realloc_fail_from) return nullptr;
    return real_heap_realloc(pointer, size);
}

void wrap_heap_free(void* pointer) {
    // Runs before the release, while the hook can still read the block.
    if (pointer && failing_heap::on_free) failing_heap::on_free(pointer);
    real_heap_free(pointer);
}
