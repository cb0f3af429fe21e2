// The evaluator: validated tokens reduced to one number with the usual precedence, the result
// text, the entry point evaluate_expression, and the parsing of the precision text.
#include "calc/words.h"

static int precedence(u8 op) { return (op == '+' || op == '-') ? 1 : 2; }

//~ Live values only
// An operation consumes its operands, but their nodes and its scratch stay where they are in
// the arena, so a chain of n products used to keep every intermediate product until the end:
// 2*2*...*2 with 18,000 factors needed the sum of 18,000 growing lists, more than 1 GiB, for an
// answer of 5,419 digits. Now each computed value on the operand stack has a mark, the arena's
// position when the reduction that made it began; the stack order is the arena's order (a
// value is reduced only together with the one above it, after everything above that is gone),
// so when the top two values are reduced everything from the lower one's mark up (or the
// upper one's, or the top, for numbers straight from the tokens, which live below the
// evaluator's own stacks) is either an operand just consumed or scratch. The result is moved
// down to that mark once what lies above the mark is more than twice the result's size and
// KEEP_SLACK besides; the rest is given back. A chain thus holds its live values, at most
// three times their size plus KEEP_SLACK each and one operation's scratch, and each move costs
// about as much as the work that made the room worth taking back. A chain of products keeps
// its running product packed (words.h), so each step is a pass over words, not digit nodes.
enum : u64 { KEEP_SLACK = 256 << 10 };

// An operand on the stack, a list or a packed product (the other null), and the mark of the
// reduction that made it (TOKEN_VALUE for a number that came from a token: it is never moved).
struct StackValue {
    DecimalNumber* number;
    PackedProduct* packed;
    ArenaMark mark;
};
static const ArenaMark TOKEN_VALUE = {~0ull, nullptr};

// The value as a list: a packed product's list is built now, above everything else.
static DecimalNumber* value_as_list(Engine* engine, const StackValue* value) {
    return value->number ? value->number : number_from_packed(engine, value->packed);
}

// The result of a reduction begun at mark, kept in place or moved down to the mark.
static DecimalNumber* keep_live(Engine* engine, DecimalNumber* result, ArenaMark mark) {
    if (engine->arena->used - mark.used <= KEEP_SLACK) return result;   // without reading the list
    u64 nodes = (u64)((s64)result->tail->position - (s64)result->head->position + 1);
    u64 own = sizeof(DecimalNumber) + nodes * sizeof(DigitNode);
    if (engine->arena->used - mark.used <= 2 * own + KEEP_SLACK) return result;
    return number_moved_to(engine, result, mark);
}

static PackedProduct* keep_live_packed(Engine* engine, PackedProduct* result, ArenaMark mark) {
    u64 own = sizeof(PackedProduct) + (u64)result->count * sizeof(u32);
    if (engine->arena->used - mark.used <= 2 * own + KEEP_SLACK) return result;
    return packed_moved_to(engine, result, mark);
}

// *a = a op b for the top two values, as a packed product or a list. False as decimal_apply
// fails.
static bool reduce_into(Engine* engine, StackValue* a, u8 op, const StackValue* b, ArenaMark mark) {
    a->mark = mark;
    Factor x = {a->number, a->packed};
    Factor y = {b->number, b->packed};
    if (op == '*' && product_stays_packed(engine, x, y)) {
        PackedProduct* product = packed_product(engine, x, y);
        if (product) product = keep_live_packed(engine, product, mark);
        a->number = nullptr;
        a->packed = product;
        return product != nullptr;
    }
    DecimalNumber* left = value_as_list(engine, a);
    DecimalNumber* right = left ? value_as_list(engine, b) : nullptr;
    DecimalNumber* result = right ? decimal_apply(engine, left, (char)op, right) : nullptr;
    if (result) result = keep_live(engine, result, mark);
    a->number = result;
    a->packed = nullptr;
    return result != nullptr;
}

// One pass with an operand stack and an operator stack, both sized by the token count: an
// operator first reduces every operator of the same or a higher level on its left inside the
// same group, which gives the left-to-right order of each level, and ')' reduces its group.
DecimalNumber* evaluate_tokens(Engine* engine, Token* tokens, u64 count) {
    if (count == 0) return nullptr;
    // Numbers are never next to each other in a validated list, so at most (count + 1) / 2.
    u64 value_capacity = (count + 1) / 2;
    StackValue* values = (StackValue*)engine_push(engine, value_capacity * sizeof(StackValue));
    u8* ops = (u8*)engine_push(engine, count);
    if (!values || !ops) return nullptr;
    u64 value_count = 0;
    u64 op_count = 0;

    auto reduce = [&]() -> bool {
        if (value_count < 2 || op_count == 0) return false;
        u8 op = ops[--op_count];
        const StackValue* b = &values[--value_count];
        StackValue* a = &values[value_count - 1];
        ArenaMark mark = a->mark.used != TOKEN_VALUE.used   ? a->mark
                         : b->mark.used != TOKEN_VALUE.used ? b->mark
                                                            : arena_mark(engine->arena);
        return reduce_into(engine, a, op, b, mark);
    };

    for (u64 i = 0; i < count; i++) {
        if ((i & (POLL_STEPS - 1)) == 0 && engine_cancelled(engine)) return nullptr;
        u8 kind = tokens[i].kind;
        if (kind == '0') {
            if (!tokens[i].number || value_count == value_capacity) return nullptr;
            values[value_count++] = StackValue{tokens[i].number, nullptr, TOKEN_VALUE};
        } else if (kind == '(') {
            ops[op_count++] = '(';
        } else if (kind == ')') {
            while (op_count > 0 && ops[op_count - 1] != '(') {
                if (!reduce()) return nullptr;
            }
            if (op_count == 0) return nullptr;
            op_count--;
        } else if (kind == '+' || kind == '-' || kind == '*' || kind == '/' || kind == '%') {
            while (op_count > 0 && ops[op_count - 1] != '(' &&
                   precedence(ops[op_count - 1]) >= precedence(kind)) {
                if (!reduce()) return nullptr;
            }
            ops[op_count++] = kind;
        } else {
            return nullptr;
        }
    }
    while (op_count > 0) {
        if (ops[op_count - 1] == '(' || !reduce()) return nullptr;
    }
    return value_count == 1 ? value_as_list(engine, &values[0]) : nullptr;
}

// The number as text, in a buffer sized from the number itself; {0, null} when the arena
// cannot hold it.
static Str result_text(Engine* engine, DecimalNumber* r) {
    decimal_trim(r);
    // Positions are current: integer digits, and the point with the fraction when there is one.
    u64 length = (r->sign == '-' ? 1 : 0) + (u64)(-(s64)r->head->position);
    if (r->tail->position >= 1) length += 1 + (u64)r->tail->position;
    char* buffer = (char*)arena_push(engine->arena, length + 1);
    if (!buffer) return Str{0, nullptr};
    char* out = buffer;
    char* end = buffer + length;
    if (r->sign == '-') *out++ = '-';
    DigitNode* node = r->head;
    u64 steps = 0;
    for (; node && out < end; node = node->next) {
        if ((++steps & (POLL_STEPS - 1)) == 0 && engine_cancelled(engine)) return Str{0, nullptr};
        *out++ = node->value == DECIMAL_POINT ? '.' : (char)('0' + node->value);
    }
    if (node || out != end) return Str{0, nullptr};   // the positions did not match the list
    *out = 0;
    return Str{length, buffer};
}

// A message as the result: its copy in the arena, or the text itself when even that fails.
static Str message_result(Arena* arena, Str message) {
    Str copy = arena_push_copy(arena, message);
    return copy.data ? copy : message;
}

Str evaluate_expression_in(Arena* arena, s32 precision, Str expression, EvalControl* control) {
    Engine engine = engine_make(arena, precision, control);
    return evaluate_with_engine(&engine, expression);
}

Str evaluate_with_engine(Engine* engine, Str expression) {
    Arena* arena = engine->arena;
    Token* tokens = nullptr;
    u64 count = 0;
    Str message = tokenize_expression(engine, expression, &tokens, &count);
    if (!message.data) message = validate_tokens(engine, tokens, count, expression);
    Str result = {0, nullptr};
    if (!message.data) {
        DecimalNumber* r = evaluate_tokens(engine, tokens, count);
        if (r) result = result_text(engine, r);
        if (!result.data) message = STR(out_of_memory_message);
    }
    // A flag set at any point before the end wins over whatever came out.
    if (engine_cancelled(engine)) return Str{0, nullptr};
    return message.data ? message_result(arena, message) : result;
}

Str evaluate_expression(Str expression) {
    return evaluate_expression_in(&main_arena, engine_precision, expression, nullptr);
}

s32 precision_from_text(Str text) {
    u64 i = 0;
    bool negative = text.length > 0 && text.data[0] == '-';
    if (negative) i = 1;
    u64 value = 0;
    for (; i < text.length; i++) {
        u8 c = (u8)text.data[i];
        if (c >= '0' && c <= '9') value = value * 10 + (c - '0');
    }
    if (negative) value = 0 - value;
    s32 low = (s32)(u32)(value & 0xFFFFFFFFu);
    return low < 0 ? 0 : low;
}
