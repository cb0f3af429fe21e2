// A process heap that fails on request, for the allocation-failure tests: a test exe set up
// with tallywick_failing_heap (cmake/gtest.cmake) links with --wrap for heap_alloc,
// heap_alloc_zeroed, heap_realloc and heap_free, which then go through failing_heap.cpp.
#pragma once

#include "base/base.h"

namespace failing_heap {

// heap_alloc_zeroed calls counted since reset(); the call with this number fails (0: none).
extern int zeroed_fail_at;
extern int zeroed_calls;
// heap_alloc and heap_realloc requests of at least this many bytes fail (default: none).
extern u64 alloc_fail_from;
extern u64 realloc_fail_from;
// Told of every block heap_free releases (default: nobody).
extern void (*on_free)(void* pointer);

void reset();

}  // namespace failing_heap
