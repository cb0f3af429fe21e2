// Foundation types: fixed-width integers, byte strings, the frame arena, growable arrays and
// text buffers, and the thin wrappers over the process heap and virtual memory.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t s8;
typedef int16_t s16;
typedef int32_t s32;
typedef int64_t s64;

//~ ASSERT: the preconditions the comments state, checked where TALLYWICK_ASSERTS is set (the
// linux and fuzz presets) and compiled out elsewhere. A failed check prints the condition and
// its place on standard error, then traps: it marks a caller's bug, never bad input.
#if TALLYWICK_ASSERTS
#define ASSERT(condition) \
    do { \
        if (!(condition)) assert_failed(#condition, __FILE__, __LINE__); \
    } while (0)
#else
#define ASSERT(condition) ((void)sizeof(condition))   // checked for type, never run
#endif
[[noreturn]] void assert_failed(const char* condition, const char* file, int line);

//~ Str: a byte string that does not own its bytes (UTF-8 by convention).
// data may be null when length is 0. Not NUL-terminated in general; arena-built ones are.
struct Str {
    u64 length;
    const char* data;
};

// A Str over a string literal, without its NUL.
#define STR(literal) (Str{sizeof(literal) - 1, (literal)})

Str str_from_cstr(const char* text);   // {strlen, text}; {0, null} for null
bool str_equal(Str a, Str b);

// In-place cuts of a '/'-separated path in a writable, NUL-terminated block: up to and
// including the last '/' (the whole path when there is none), or what follows it.
Str path_keep_directory(Str path);
Str path_keep_file_name(Str path);

//~ Process heap (the process's default heap on Windows, malloc on POSIX).
void* heap_alloc(u64 size);          // contents undefined; null on failure
void* heap_alloc_zeroed(u64 size);   // contents zero; null on failure
void* heap_realloc(void* pointer, u64 size);  // may move; null on failure (block untouched)
void heap_free(void* pointer);
// Hands the heap's free pages back to the system (glibc's malloc_trim, HeapCompact on
// Windows); the blocks in use stay as they are.
void heap_trim();

//~ Virtual memory.
u64 vm_page_size();
void* vm_reserve(u64 size);              // null on failure
int vm_commit(void* base, u64 size);     // 0 success, 1 failure; re-committing is allowed
// Makes the pages of [address, address + size), inside a committed range, present before
// their first use; their contents stay as they are. On Linux it also decides the page size
// for the rest of the reservation, up to end: when a whole large page (VM_FAULT_STEP bytes
// at a multiple of VM_FAULT_STEP) costs more to fault in than small pages would, the rest
// gets small pages. Nothing happens where the system cannot do it (Windows, old kernels).
void vm_fault_in(void* address, u64 size, void* end);
inline constexpr u64 VM_FAULT_STEP = 2ull << 20;
// Gives the pages of [base, base + size), a whole number of pages inside a reservation, back
// to the system: their contents are gone, and the range must be committed again before its
// next use. The reservation and, on Linux, its page-size advice stay. 0 success, 1 failure
// (the pages then stay committed).
int vm_decommit(void* base, u64 size);
// The bytes of [base, base + size) that are in memory now: the pages mincore reports resident
// on Linux, the pages of the process's working set on Windows. 0 when the system cannot tell.
u64 vm_resident_bytes(const void* base, u64 size);

//~ Arena: a bump allocator over one reserved range, committed on demand.
// Every block is an 8-byte size header followed by its data; blocks are packed back to back.
struct Arena {
    u8* base;
    u64 used;       // bytes handed out, headers included; the next header goes at base + used
    u64 committed;  // bytes committed from base
    u64 faulted;    // bytes from base whose pages were faulted in ahead of use (at most committed)
    u64 reserved;   // bytes reserved from base
    u8* last;       // data of the most recent block, null after a reset
};

// The program's one arena, for everything that lives until the end of the current frame.
extern Arena main_arena;
// The address space the programs' arenas reserve (main_arena, the evaluation worker's): 1 GiB,
// committed on demand.
inline constexpr u64 ARENA_RESERVE_SIZE = 1ull << 30;

// Both sizes are rounded up to whole pages. base is null when the reservation failed.
Arena arena_init(u64 reserve_size, u64 commit_size);
// size bytes of uninitialised data; null (arena unchanged) when it does not fit.
void* arena_push(Arena* arena, u64 size);
// As arena_push, with the data at a multiple of alignment (a power of two, at most a page):
// the bytes skipped before the block's header belong to no block.
void* arena_push_aligned(Arena* arena, u64 size, u64 alignment);
// Grows a block: in place when it is the most recent one, otherwise a copy in a fresh block.
// Returns the block's data, or null (arena unchanged) when the room cannot be made.
void* arena_resize(Arena* arena, void* pointer, u64 new_size);
// A NUL-terminated copy; {0, null} on failure.
Str arena_push_copy(Arena* arena, Str s);
// Concatenation of a list ended by an entry whose data is null; NUL-terminated; {0, null} on
// failure.
Str arena_concat(Arena* arena, const Str* list);
void arena_reset(Arena* arena);
// What an idle program keeps committed of an arena: enough that ordinary typing (a frame uses
// some kilobytes, a quotient of a few thousand digits a few MB) never touches fresh pages.
inline constexpr u64 ARENA_RETAINED_SIZE = 8ull << 20;
// Gives the committed pages past keep bytes (and past the blocks in use) back to the system,
// cut at a VM_FAULT_STEP boundary of the address space so that no large page is split; later
// pushes commit and fault them in again as they would fresh ones. Returns the bytes given
// back: 0 when nothing lay past the retained part, or when the system refused.
u64 arena_release(Arena* arena, u64 keep);

// A position in an arena: rewinding to it releases every block pushed since, and the next
// push goes where the first of them went. Blocks older than the mark stay as they are.
struct ArenaMark {
    u64 used;
    u8* last;
};

ArenaMark arena_mark(const Arena* arena);
// Needs a mark taken from this arena since its last reset, at or below the current position.
void arena_rewind(Arena* arena, ArenaMark mark);

//~ DynArray: a heap array of elements whose size the caller passes on every call.
struct DynArray {
    s64 count;
    u64 capacity;
    void* items;
};

// Storage for capacity elements of element_size bytes; capacity 0 when the allocation fails.
DynArray dynarray_make(u64 element_size, u64 capacity);
// Pointer to the new last element (copied from source when given), or null: on a failed
// reallocation the array is left empty with capacity 0.
void* dynarray_push(DynArray* array, u64 element_size, const void* source);
// Room for needed elements, grown as push and insert grow it. False when the storage cannot
// grow; the array is then left exactly as it was.
bool dynarray_reserve_keeping(DynArray* array, u64 element_size, u64 needed);
// Inserts at index (appends when index >= count); same failure rule as dynarray_push.
void* dynarray_insert(DynArray* array, u64 element_size, s64 index, const void* source);

#define DYNARRAY_AT(array, type, index) (((type*)(array).items)[index])

//~ Growth of the large blocks (text buffers, glyph pools).
// The capacity that holds needed bytes, grown from capacity (> 0): doubling up to 64 MiB, then
// in 64 MiB steps. 0 when no 64-bit capacity holds it.
u64 grown_capacity(u64 capacity, u64 needed);

//~ TextBuffer: growable NUL-terminated text. Invariant: length <= capacity, data[length] == 0
// (when data is not null).
struct TextBuffer {
    u64 length;
    char* data;     // capacity + 1 bytes
    u64 capacity;
};

TextBuffer textbuffer_init(u64 capacity);  // on failure: data null, capacity 0
// Makes room for needed text bytes. Returns false when the storage cannot grow; the old text
// then stays valid and unchanged.
bool textbuffer_grow(TextBuffer* buffer, u64 needed);
bool textbuffer_append(TextBuffer* buffer, const char* bytes, u64 count);  // false: unchanged
bool textbuffer_set(TextBuffer* buffer, const char* bytes, u64 count);     // false: unchanged
// Gives back storage the text no longer needs: when the buffer holds more than
// TEXTBUFFER_FIT_FLOOR bytes and at least four times the capacity the growth rule gives the
// text from least (the buffer's first capacity), the text moves to a block of that capacity
// and the old block is freed. True when it moved; false when the buffer was small enough or
// the new block cannot be had (the buffer then stays as it was).
inline constexpr u64 TEXTBUFFER_FIT_FLOOR = 64ull << 10;
bool textbuffer_fit(TextBuffer* buffer, u64 least);
