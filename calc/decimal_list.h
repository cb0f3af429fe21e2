// The engine's internal list helpers, shared by its files: node allocation from the engine's
// pool, linking nodes at either end, and the few questions every operation asks of a number.
#pragma once

#include "calc/calc.h"

// A chunk of nodes from the engine's arena, handing out the first; null when the arena is
// full or the evaluation is cancelled (every chunk polls the cancel flag).
DigitNode* node_alloc_slow(Engine* engine);

static inline DigitNode* node_alloc(Engine* engine) {
    if (engine->pool_next < engine->pool_end) return engine->pool_next++;
    return node_alloc_slow(engine);
}

// Forgets the nodes left in the pool's chunk and starts again from the smallest chunk: for
// when the arena is rewound below the chunk.
void node_pool_drop(Engine* engine);

// The number rebuilt at mark, which must lie at or below every node of it in the arena that is
// to stay usable: everything pushed since the mark is released, the number's old nodes among
// them, and its copy (one block of nodes, in order, positions current) becomes the newest
// thing in the arena. The pool is dropped. Needs the positions current. Null when the arena
// cannot hold the copy on the way or the evaluation is cancelled (the arena is then rewound to
// the mark, and the number is lost).
DecimalNumber* number_moved_to(Engine* engine, const DecimalNumber* number, ArenaMark mark);

DecimalNumber* number_new(Engine* engine, u8 sign);
// The number 0 with sign '+', as decimal_parse gives it for "0".
DecimalNumber* number_zero(Engine* engine);
// Removes zeros before the units digit (positions current).
void trim_head(DecimalNumber* number);

static inline u8 node_value(char character) {
    return character == '.' ? (u8)DECIMAL_POINT : (u8)(character - '0');
}

// Links a node the caller has (new or reused) at the tail.
static inline DigitNode* link_node_tail(DecimalNumber* number, DigitNode* node, u8 value, s32 position) {
    node->value = value;
    node->position = position;
    node->next = nullptr;
    node->prev = number->tail;
    if (number->tail) number->tail->next = node;
    else number->head = node;
    number->tail = node;
    return node;
}

static inline DigitNode* link_tail(Engine* engine, DecimalNumber* number, u8 value, s32 position) {
    DigitNode* node = node_alloc(engine);
    return node ? link_node_tail(number, node, value, position) : nullptr;
}

// A node from a chain of used-up nodes (linked by next) while it lasts, else a new one.
static inline DigitNode* node_reuse(Engine* engine, DigitNode** recycled) {
    DigitNode* node = *recycled;
    if (!node) return node_alloc(engine);
    *recycled = node->next;
    return node;
}

static inline DigitNode* link_head(Engine* engine, DecimalNumber* number, u8 value, s32 position) {
    DigitNode* node = node_alloc(engine);
    if (!node) return nullptr;
    node->value = value;
    node->position = position;
    node->prev = nullptr;
    node->next = number->head;
    if (number->head) number->head->prev = node;
    else number->tail = node;
    number->head = node;
    return node;
}

// Inserts a new node directly after `at` (which must be in the number).
static inline DigitNode* link_after(Engine* engine, DecimalNumber* number, DigitNode* at, u8 value) {
    DigitNode* node = node_alloc(engine);
    if (!node) return nullptr;
    node->value = value;
    node->position = 0;
    node->prev = at;
    node->next = at->next;
    if (at->next) at->next->prev = node;
    else number->tail = node;
    at->next = node;
    return node;
}

static inline bool has_point(const DecimalNumber* number) { return number->tail->position >= 1; }

static inline s32 fraction_digits(const DecimalNumber* number) {
    return number->tail->position >= 1 ? number->tail->position : 0;
}

static inline DigitNode* find_point(const DecimalNumber* number) {
    DigitNode* node = number->tail;
    while (node && node->value != DECIMAL_POINT) node = node->prev;
    return node;
}

// The product as decimal_mul makes it, but a's and b's nodes may become the product's: both
// operands are used up.
DecimalNumber* decimal_mul_reusing(Engine* engine, DecimalNumber* a, DecimalNumber* b);

// a % b for a and b not zero: |a| - trunc(|a| / |b|) x |b| with a's sign (the quotient cut to
// the precision's digits like any other); consumes both operands. The result's positions are
// current.
DecimalNumber* decimal_remainder(Engine* engine, DecimalNumber* a, DecimalNumber* b);

// evaluate_expression_in on an engine made by the caller (whose crossovers it may have moved).
Str evaluate_with_engine(Engine* engine, Str expression);

// Loops that touch many nodes without allocating poll the cancel flag this often.
enum { POLL_STEPS = 4096 };
