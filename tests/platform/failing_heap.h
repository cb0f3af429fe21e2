// A process heap that fails on request, for the allocation-failure tests of the platform layer
// (the tests link with --wrap for heap_alloc, heap_alloc_zeroed and heap_realloc).
#pragma once

#include "base/base.h"

namespace failing_heap {

// heap_alloc_zeroed calls counted since reset(); the call with this number fails (0: none).
extern int zeroed_fail_at;
extern int zeroed_calls;
// heap_alloc and heap_realloc requests of at least this many bytes fail (default: none).
extern u64 alloc_fail_from;
extern u64 realloc_fail_from;

void reset();

}  // namespace failing_heap
