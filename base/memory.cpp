// The arena, DynArray and TextBuffer, and the Str helpers; built on the heap and virtual-memory
// wrappers of the OS files.
#include "base/base.h"

#include <string.h>

Arena main_arena;

//~ Str

Str str_from_cstr(const char* text) {
    if (!text) return Str{0, nullptr};
    return Str{strlen(text), text};
}

bool str_equal(Str a, Str b) {
    if (a.length != b.length) return false;
    return a.length == 0 || memcmp(a.data, b.data, a.length) == 0;
}

//~ Paths: in-place cuts of a '/'-separated path held in a writable, NUL-terminated block.

Str path_keep_directory(Str path) {
    char* block = (char*)path.data;
    if (!block) return path;
    s64 i = (s64)path.length - 1;
    while (i >= 0 && block[i] != '/') i--;
    if (i >= 0) {
        block[i + 1] = 0;
        path.length = (u64)i + 1;
    }
    return path;
}

Str path_keep_file_name(Str path) {
    char* block = (char*)path.data;
    if (!block) return path;
    s64 i = (s64)path.length - 1;
    while (i >= 0 && block[i] != '/') i--;
    if (i >= 0) {
        u64 n = path.length - (u64)i - 1;
        memmove(block, block + i + 1, n);
        block[n] = 0;
        path.length = n;
    }
    return path;
}

//~ Arena

static const u64 FAULT_IN_LIMIT = 4 * VM_FAULT_STEP;

static u64 round_up(u64 value, u64 multiple) {
    u64 rest = value % multiple;
    return rest ? value + (multiple - rest) : value;
}

Arena arena_init(u64 reserve_size, u64 commit_size) {
    Arena arena = {};
    u64 page = vm_page_size();
    u64 reserved = round_up(reserve_size, page);
    u64 committed = round_up(commit_size, page);
    if (committed > reserved) committed = reserved;
    u8* base = (u8*)vm_reserve(reserved);
    if (!base) return arena;
    arena.base = base;
    arena.reserved = reserved;
    if (vm_commit(base, committed) == 0) arena.committed = committed;
    return arena;
}

// Makes the committed range cover need bytes, and faults its pages in ahead of use up to the
// next VM_FAULT_STEP boundary of the address space (so the arena comes here once per step, and
// the system can judge its large pages one whole page at a time). Of a block that jumps more
// than FAULT_IN_LIMIT ahead only that much is faulted in, the rest on first touch: it may never
// be used to its end. False when need lies beyond the reservation or the system refuses the
// commit.
static bool arena_make_room(Arena* arena, u64 need) {
    if (need <= arena->faulted) return true;
    if (need > arena->committed) {
        if (!arena->base || need > arena->reserved) return false;
        u64 c = arena->committed ? arena->committed : vm_page_size();
        while (c < need) c *= 2;
        // NOTE: doubling may step past the reservation although need fits in it; commit what
        // is reserved then.
        if (c > arena->reserved) c = arena->reserved;
        if (vm_commit(arena->base, c) == 0) arena->committed = c;
        if (need > arena->committed) return false;
    }
    u64 address = (u64)(uintptr_t)arena->base + need;
    u64 end = round_up(address, VM_FAULT_STEP) - (u64)(uintptr_t)arena->base;
    if (end > arena->committed) end = arena->committed;
    if (end > arena->faulted) {
        u64 to = end;
        if (to - arena->faulted > FAULT_IN_LIMIT) {
            address = (u64)(uintptr_t)arena->base + arena->faulted + FAULT_IN_LIMIT;
            to = address - address % VM_FAULT_STEP - (u64)(uintptr_t)arena->base;
        }
        vm_fault_in(arena->base + arena->faulted, to - arena->faulted, arena->base + arena->reserved);
        arena->faulted = end;
    }
    return true;
}

void* arena_push(Arena* arena, u64 size) {
    u64 total = size + 8;
    if (total < size) return nullptr;
    u64 need = arena->used + total;
    if (need < arena->used || !arena_make_room(arena, need)) return nullptr;
    u8* header = arena->base + arena->used;
    memcpy(header, &size, 8);
    arena->used = need;
    arena->last = header + 8;
    return arena->last;
}

void* arena_push_aligned(Arena* arena, u64 size, u64 alignment) {
    ASSERT(alignment > 0 && (alignment & (alignment - 1)) == 0);
    u64 data = (u64)(uintptr_t)arena->base + arena->used + 8;
    u64 gap = (alignment - (data & (alignment - 1))) & (alignment - 1);
    if (gap == 0) return arena_push(arena, size);
    ArenaMark before = arena_mark(arena);
    arena->used += gap;
    void* block = arena_push(arena, size);
    if (!block) arena_rewind(arena, before);
    return block;
}

void* arena_resize(Arena* arena, void* pointer, u64 new_size) {
    if (!pointer) return arena_push(arena, new_size);
    u64 old_size;
    memcpy(&old_size, (u8*)pointer - 8, 8);
    if ((u8*)pointer == arena->last) {
        u64 start = arena->used - old_size;
        u64 need = start + new_size;
        if (need < start || !arena_make_room(arena, need)) return nullptr;
        arena->used = need;
        memcpy((u8*)pointer - 8, &new_size, 8);
        return pointer;
    }
    void* fresh = arena_push(arena, new_size);
    if (!fresh) return nullptr;
    memcpy(fresh, pointer, old_size < new_size ? old_size : new_size);
    return fresh;
}

Str arena_push_copy(Arena* arena, Str s) {
    char* data = (char*)arena_push(arena, s.length + 1);
    if (!data) return Str{0, nullptr};
    if (s.length) memcpy(data, s.data, s.length);
    data[s.length] = 0;
    return Str{s.length, data};
}

Str arena_concat(Arena* arena, const Str* list) {
    u64 total = 0;
    for (const Str* s = list; s->data; s++) total += s->length;
    char* data = (char*)arena_push(arena, total + 1);
    if (!data) return Str{0, nullptr};
    u64 at = 0;
    for (const Str* s = list; s->data; s++) {
        memcpy(data + at, s->data, s->length);
        at += s->length;
    }
    data[total] = 0;
    return Str{total, data};
}

void arena_reset(Arena* arena) {
    arena->used = 0;
    arena->last = nullptr;
}

u64 arena_release(Arena* arena, u64 keep) {
    if (!arena->base) return 0;
    u64 start = keep > arena->used ? keep : arena->used;
    // NOTE: cut at a large page's boundary of the address space, as the faulting steps are:
    // giving back half a huge page would make the system split it.
    u64 base = (u64)(uintptr_t)arena->base;
    start = round_up(base + start, VM_FAULT_STEP) - base;
    if (start >= arena->committed) return 0;
    u64 size = arena->committed - start;
    if (vm_decommit(arena->base + start, size) != 0) return 0;
    arena->committed = start;
    if (arena->faulted > start) arena->faulted = start;
    return size;
}

ArenaMark arena_mark(const Arena* arena) { return ArenaMark{arena->used, arena->last}; }

void arena_rewind(Arena* arena, ArenaMark mark) {
    ASSERT(mark.used <= arena->used);
    arena->used = mark.used;
    arena->last = mark.last;
}

//~ DynArray

DynArray dynarray_make(u64 element_size, u64 capacity) {
    DynArray array = {};
    if (capacity) {
        array.items = heap_alloc(capacity * element_size);
        if (array.items) array.capacity = capacity;
    }
    return array;
}

// Grows the storage to hold needed elements. A capacity of 0 (a failed first allocation)
// restarts at 16 elements, since doubling 0 never gets anywhere.
bool dynarray_reserve_keeping(DynArray* array, u64 e, u64 needed) {
    ASSERT(e > 0);
    if (array->capacity >= needed) return true;
    u64 capacity = array->capacity ? array->capacity : 16;
    while (capacity < needed) {
        capacity = (e * capacity <= 0xFFFFF) ? capacity * 2 : capacity + 0x100000;
    }
    void* items = heap_realloc(array->items, capacity * e);
    if (!items) return false;
    array->items = items;
    array->capacity = capacity;
    return true;
}

// NOTE: a failed growth empties the array (the documented rule of push and insert); callers
// that must keep their elements reserve first with dynarray_reserve_keeping.
static bool dynarray_reserve(DynArray* array, u64 e, u64 needed) {
    if (dynarray_reserve_keeping(array, e, needed)) return true;
    heap_free(array->items);
    array->items = nullptr;
    array->count = 0;
    array->capacity = 0;
    return false;
}

void* dynarray_push(DynArray* array, u64 e, const void* source) {
    if (!dynarray_reserve(array, e, (u64)array->count + 1)) return nullptr;
    u8* element = (u8*)array->items + e * (u64)array->count;
    if (source) memmove(element, source, e);
    array->count += 1;
    return element;
}

void* dynarray_insert(DynArray* array, u64 e, s64 index, const void* source) {
    if (index >= array->count) return dynarray_push(array, e, source);
    if (index < 0) index = 0;
    if (!dynarray_reserve(array, e, (u64)array->count + 1)) return nullptr;
    u8* at = (u8*)array->items + e * (u64)index;
    memmove(at + e, at, e * (u64)(array->count - index));
    if (source) memmove(at, source, e);
    array->count += 1;
    return at;
}

//~ Growth

u64 grown_capacity(u64 capacity, u64 needed) {
    ASSERT(capacity > 0);
    const u64 step = 0x4000000;
    while (capacity < needed && capacity < step) capacity *= 2;
    if (capacity < needed) {
        // Counted at once rather than looped.
        u64 steps = (needed - capacity + step - 1) / step;
        if (steps > (~0ull - capacity) / step) return 0;
        capacity += steps * step;
    }
    return capacity;
}

//~ TextBuffer

TextBuffer textbuffer_init(u64 capacity) {
    TextBuffer buffer = {};
    buffer.data = (char*)heap_alloc(capacity + 1);
    if (buffer.data) {
        buffer.data[0] = 0;
        buffer.capacity = capacity;
    }
    return buffer;
}

bool textbuffer_grow(TextBuffer* buffer, u64 needed) {
    ASSERT(buffer->length <= buffer->capacity);
    if (buffer->capacity >= needed && buffer->data) return true;
    // A buffer without storage restarts from 64 bytes: doubling 0 never gets anywhere.
    u64 capacity = grown_capacity(buffer->capacity ? buffer->capacity : 64, needed);
    if (capacity == 0 || capacity == ~0ull) return false;
    char* data = (char*)heap_realloc(buffer->data, capacity + 1);
    if (!data) return false;
    if (!buffer->data) {
        data[0] = 0;
        buffer->length = 0;
    }
    buffer->data = data;
    buffer->capacity = capacity;
    return true;
}

bool textbuffer_fit(TextBuffer* buffer, u64 least) {
    ASSERT(least > 0);
    if (!buffer->data || buffer->capacity <= TEXTBUFFER_FIT_FLOOR) return false;
    u64 capacity = grown_capacity(least, buffer->length);
    if (capacity == 0 || capacity > buffer->capacity / 4) return false;
    // NOTE: a fresh block and a copy rather than a shrinking reallocation: heaps may keep a
    // shrunk large block where it was, and the point is to free the old one whole.
    char* data = (char*)heap_alloc(capacity + 1);
    if (!data) return false;
    memcpy(data, buffer->data, buffer->length + 1);
    heap_free(buffer->data);
    buffer->data = data;
    buffer->capacity = capacity;
    return true;
}

bool textbuffer_append(TextBuffer* buffer, const char* bytes, u64 count) {
    if (!textbuffer_grow(buffer, buffer->length + count)) return false;
    if (count) memmove(buffer->data + buffer->length, bytes, count);
    buffer->length += count;
    buffer->data[buffer->length] = 0;
    return true;
}

bool textbuffer_set(TextBuffer* buffer, const char* bytes, u64 count) {
    if (count == 0) {
        if (!buffer->data && !textbuffer_grow(buffer, 0)) return false;
        buffer->length = 0;
        buffer->data[0] = 0;
        return true;
    }
    // NOTE: room for the old text and the new one together, as an append of count bytes would
    // need, although the old text is replaced: a field's storage grows by one rule whichever
    // call fills it. The result field, set at every evaluation, never shrinks below that.
    if (!textbuffer_grow(buffer, buffer->length + count)) return false;
    memmove(buffer->data, bytes, count);
    buffer->length = count;
    buffer->data[count] = 0;
    return true;
}
