// Decimal numbers as doubly linked lists of digit nodes: the engine's allocation, conversion
// from text, and the list operations the arithmetic is built from.
#include "calc/division.h"

#include <string.h>

s32 engine_precision = DEFAULT_PRECISION;

enum { POOL_FIRST_CHUNK = 64, POOL_LARGEST_CHUNK = 65536 };

//~ Allocation

Engine engine_make(Arena* arena, s32 precision, EvalControl* control) {
    Engine engine = {};
    engine.arena = arena;
    engine.precision = precision;
    engine.control = control;
    engine.pool_chunk = POOL_FIRST_CHUNK;
    engine.mul_packed_from = MUL_PACKED_FROM;
    engine.ntt_from_words = NTT_FROM_WORDS;
    engine.ntt_long_from_words = NTT_LONG_FROM_WORDS;
    engine.ntt_max_words = NTT_MAX_WORDS;
    engine.short_divisor_digits = SHORT_DIVISOR_DIGITS;
    engine.blocks_divisor_ratio = BLOCKS_DIVISOR_RATIO;
    engine.leading_divisor_digits = LEADING_DIVISOR_DIGITS;
    engine.leading_reciprocal_from_words = LEADING_RECIPROCAL_FROM_WORDS;
    engine.remainder_packed_from = REMAINDER_PACKED_FROM;
    return engine;
}

// The engine's records hold pointers, and arena blocks may follow odd-sized ones.
void* engine_push(Engine* engine, u64 size) {
    if (engine_cancelled(engine)) return nullptr;
    return arena_push_aligned(engine->arena, size, 8);
}

// NOTE: one arena block per node would cost an 8-byte header per digit and a call per node.
// Nodes come from chunks instead, which double up to POOL_LARGEST_CHUNK nodes; the pool lives
// in the engine, so an arena reset (after which the engine is made afresh) leaves no stale
// nodes behind.
DigitNode* node_alloc_slow(Engine* engine) {
    // When the arena is nearly full, smaller chunks still use what is left.
    for (u64 n = engine->pool_chunk; n >= 1; n /= 2) {
        DigitNode* block = (DigitNode*)engine_push(engine, n * sizeof(DigitNode));
        if (block) {
            engine->pool_next = block + 1;
            engine->pool_end = block + n;
            if (engine->pool_chunk < POOL_LARGEST_CHUNK) engine->pool_chunk *= 2;
            return block;
        }
        if (engine->cancelled) return nullptr;
    }
    return nullptr;
}

void node_pool_drop(Engine* engine) {
    engine->pool_next = engine->pool_end = nullptr;
    engine->pool_chunk = POOL_FIRST_CHUNK;
}

DecimalNumber* number_moved_to(Engine* engine, const DecimalNumber* number, ArenaMark mark) {
    Arena* arena = engine->arena;
    u64 count = (u64)((s64)number->tail->position - (s64)number->head->position + 1);
    s32 head_position = number->head->position;
    u8 sign = number->sign;
    // The copy's two blocks (the record and the nodes), each with its header and at most 7
    // bytes to an 8-byte boundary, end below `floor`; the digits are set aside from there up,
    // so building the copy from the mark never overwrites a digit before it is read.
    u64 floor = mark.used + 2 * (8 + 7) + sizeof(DecimalNumber) + count * sizeof(DigitNode);
    bool kept = !engine_cancelled(engine);
    if (kept && arena->used < floor) kept = arena_push(arena, floor - arena->used) != nullptr;
    u8* values = kept ? (u8*)arena_push(arena, count) : nullptr;
    u64 at = 0;
    const DigitNode* node = number->head;
    for (; values && node && at < count; node = node->next) {
        if ((at & (POLL_STEPS - 1)) == 0 && engine_cancelled(engine)) break;
        values[at++] = node->value;
    }
    // A list longer or shorter than its positions say is not copied.
    kept = values && !node && at == count && !engine->cancelled;
    arena_rewind(arena, mark);
    node_pool_drop(engine);
    if (!kept) return nullptr;
    DecimalNumber* moved = number_new(engine, sign);
    DigitNode* nodes = (DigitNode*)engine_push(engine, count * sizeof(DigitNode));
    if (!moved || !nodes) return nullptr;
    ASSERT((u8*)(nodes + count) <= values);
    for (u64 i = 0; i < count; i++) {
        if ((i & (POLL_STEPS - 1)) == 0 && engine_cancelled(engine)) return nullptr;
        DigitNode* copy = &nodes[i];
        copy->value = values[i];
        copy->position = head_position + (s32)i;
        copy->next = i + 1 < count ? copy + 1 : nullptr;
        copy->prev = i > 0 ? copy - 1 : nullptr;
    }
    moved->head = nodes;
    moved->tail = nodes + count - 1;
    return moved;
}

DecimalNumber* number_new(Engine* engine, u8 sign) {
    DecimalNumber* number = (DecimalNumber*)engine_push(engine, sizeof(DecimalNumber));
    if (!number) return nullptr;
    number->head = number->tail = nullptr;
    number->sign = sign;
    return number;
}

DecimalNumber* number_zero(Engine* engine) {
    DecimalNumber* number = number_new(engine, '+');
    if (!number || !decimal_append(engine, '0', number)) return nullptr;
    number->head->position = -1;
    return number;
}

//~ Conversion and list operations

DecimalNumber* decimal_parse(Engine* engine, u64 n, const char* t) {
    u8 sign = '+';
    u64 i = 0;
    if (n > 0 && (t[0] == '+' || t[0] == '-')) {
        sign = (u8)t[0];
        i = 1;
    }
    DecimalNumber* number = number_new(engine, sign);
    if (!number) return nullptr;
    if (i >= n) {
        // Never handed over by the validator; a bare sign reads as zero.
        if (!link_tail(engine, number, 0, -1)) return nullptr;
        return number;
    }
    s64 j = (s64)n - 1;
    if ((s64)i < j) {
        while (t[i] == '0' && (s64)i < j) i++;
    }
    s64 integer_digits = 0;
    if (t[i] == '.') {
        integer_digits = 1;   // the zero added before the point
        while (j >= (s64)i && (t[j] == '0' || t[j] == '.')) j--;
    }
    // The positions as decimal_renumber gives them, set as the nodes are made.
    const char* point = j >= (s64)i ? (const char*)memchr(t + i, '.', (u64)(j - (s64)i + 1)) : nullptr;
    integer_digits += point ? point - (t + i) : j - (s64)i + 1;
    s32 position = -(s32)integer_digits;
    if (t[i] == '.' && !link_tail(engine, number, 0, position++)) return nullptr;
    for (s64 k = (s64)i; k <= j; k++) {
        if (!link_tail(engine, number, node_value(t[k]), position++)) return nullptr;
    }
    return number;
}

void decimal_renumber(DecimalNumber* number) {
    s32 before = 0;
    DigitNode* node = number->head;
    while (node && node->value != DECIMAL_POINT) {
        before++;
        node = node->next;
    }
    s32 position = -before;
    for (node = number->head; node; node = node->next) {
        // Without a point the positions run -before .. -1; with one the point gets 0.
        node->position = position++;
    }
}

bool decimal_append(Engine* engine, char character, DecimalNumber* number) {
    return link_tail(engine, number, node_value(character), 0) != nullptr;
}

bool decimal_prepend(Engine* engine, char character, DecimalNumber* number) {
    return link_head(engine, number, node_value(character), 0) != nullptr;
}

bool decimal_times_ten(Engine* engine, DecimalNumber* number) {
    if (!has_point(number)) {
        if (!link_tail(engine, number, 0, 0)) return false;
    } else {
        DigitNode* point = find_point(number);
        DigitNode* digit = point->next;
        point->value = digit->value;
        digit->value = DECIMAL_POINT;
        if (!digit->next && !link_tail(engine, number, 0, 0)) return false;
    }
    decimal_renumber(number);
    return true;
}

// Unlinks a node that is neither the head nor the tail.
static void unlink_inner(DigitNode* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
}

bool decimal_shift_point(Engine* engine, DecimalNumber* number, s32 k) {
    if (k == 0) return true;
    if (has_point(number)) {
        DigitNode* point = find_point(number);
        if (k > 0) {
            // The point moves k digits to the right; zeros are appended where digits run out
            // and one more when it ends up last.
            DigitNode* after = point;   // the node the point will follow
            DigitNode* cursor = point->next;
            for (s64 moved = 0; moved < k; moved++) {
                if (!cursor) {
                    if (!link_tail(engine, number, 0, 0)) return false;
                    cursor = number->tail;
                }
                after = cursor;
                cursor = cursor->next;
            }
            if (after != point) {
                // Move the point node itself: after the (inner) point is unlinked, relink it.
                if (point == number->head) {
                    number->head = point->next;
                    number->head->prev = nullptr;
                } else {
                    unlink_inner(point);
                }
                point->prev = after;
                point->next = after->next;
                if (after->next) after->next->prev = point;
                else number->tail = point;
                after->next = point;
            }
            if (!point->next && !link_tail(engine, number, 0, 0)) return false;
        } else {
            s64 left = -(s64)k;
            DigitNode* before = point;   // the node the point will precede
            DigitNode* cursor = point->prev;
            for (s64 moved = 0; moved < left; moved++) {
                if (!cursor) {
                    if (!link_head(engine, number, 0, 0)) return false;
                    cursor = number->head;
                }
                before = cursor;
                cursor = cursor->prev;
            }
            if (before != point) {
                if (point == number->tail) {
                    number->tail = point->prev;
                    number->tail->next = nullptr;
                } else {
                    unlink_inner(point);
                }
                point->next = before;
                point->prev = before->prev;
                if (before->prev) before->prev->next = point;
                else number->head = point;
                before->prev = point;
            }
            if (!point->prev && !link_head(engine, number, 0, 0)) return false;
        }
    } else {
        s64 digits = -(s64)number->head->position;
        if (k > 0) {
            for (s32 i = 0; i < k; i++) {
                if (!link_tail(engine, number, 0, 0)) return false;
            }
        } else if (digits > -(s64)k) {
            DigitNode* at = number->tail;
            for (s64 i = 1; i < -(s64)k; i++) at = at->prev;
            // at is the first digit that goes after the point.
            if (!link_after(engine, number, at->prev, DECIMAL_POINT)) return false;
        } else {
            for (s64 i = 0; i < -(s64)k - digits; i++) {
                if (!link_head(engine, number, 0, 0)) return false;
            }
            if (!link_head(engine, number, DECIMAL_POINT, 0) || !link_head(engine, number, 0, 0)) return false;
        }
    }
    decimal_renumber(number);
    return true;
}

void trim_head(DecimalNumber* number) {
    DigitNode* head = number->head;
    while (head->value == 0 && head->position < -1) head = head->next;
    head->prev = nullptr;
    number->head = head;
}

void decimal_trim(DecimalNumber* number) {
    DigitNode* tail = number->tail;
    while (tail->value == 0 && tail->position > 1) tail = tail->prev;
    tail->next = nullptr;
    number->tail = tail;
    trim_head(number);
}

DecimalNumber* decimal_copy(Engine* engine, const DecimalNumber* number) {
    DecimalNumber* copy = number_new(engine, number->sign);
    if (!copy) return nullptr;
    for (DigitNode* node = number->head; node; node = node->next) {
        if (!link_tail(engine, copy, node->value, node->position)) return nullptr;
    }
    return copy;
}

bool decimal_is_zero(const DecimalNumber* number) {
    for (DigitNode* node = number->head; node; node = node->next) {
        if (node->value != 0 && node->value != DECIMAL_POINT) return false;
    }
    return true;
}

int decimal_compare_magnitude(const DecimalNumber* a, const DecimalNumber* b) {
    if (a->head->position != b->head->position) {
        return a->head->position < b->head->position ? 1 : -1;
    }
    const DigitNode* x = a->head;
    const DigitNode* y = b->head;
    for (; x && y; x = x->next, y = y->next) {
        if (x->value != y->value) return x->value > y->value ? 1 : -1;
    }
    for (; x; x = x->next) {
        if (x->value != 0 && x->value != DECIMAL_POINT) return 1;
    }
    for (; y; y = y->next) {
        if (y->value != 0 && y->value != DECIMAL_POINT) return -1;
    }
    return 0;
}

