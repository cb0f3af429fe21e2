// The tokenizer and the validator: expression text to tokens, tokens checked against their
// neighbours, number tokens converted to decimal numbers.
#include "calc/decimal_list.h"

// '^' counts as an operator here so that it becomes a token and validate_tokens can reject it with
// its own message.
static bool is_operator(u8 c) {
    return c == '%' || c == '*' || c == '+' || c == '-' || c == '/' || c == '^';
}
static bool is_whitespace(u8 c) { return c == '\t' || c == '\n' || c == ' '; }
static bool is_number_char(u8 c) { return (c >= '0' && c <= '9') || c == '.'; }

enum { FIRST_TOKEN_CAPACITY = 32 };

// Success is the Str with null data; the outputs are written only then. Tokens keep pointers into
// the expression, so its text must outlive them.
Str tokenize_expression(Engine* engine, Str expression, Token** tokens_out, u64* count_out) {
    const u8* text = (const u8*)expression.data;
    u64 length = expression.length;
    u64 i = 0;
    while (i < length && is_whitespace(text[i])) i++;
    if (i == length) return STR("No expression.");

    u64 capacity = FIRST_TOKEN_CAPACITY;
    Token* tokens = (Token*)engine_push(engine, capacity * sizeof(Token));
    if (!tokens) return STR(out_of_memory_message);
    u64 count = 0;

    while (i < length) {
        // The mask selects multiples of POLL_STEPS only while that constant is a power of two.
        if ((count & (POLL_STEPS - 1)) == 0 && engine_cancelled(engine)) return STR(out_of_memory_message);
        // One free slot is enough, since a pass adds at most one token.
        if (count == capacity) {
            // Nothing else is allocated while tokenizing, so this normally grows in place.
            Token* grown = (Token*)arena_resize(engine->arena, tokens, 2 * capacity * sizeof(Token));
            if (!grown) return STR(out_of_memory_message);
            // The array may have moved, so pointers into it, such as last below, must be taken
            // after this point.
            tokens = grown;
            capacity *= 2;
        }
        u8 c = text[i];
        if (c == '(' || c == ')' || is_operator(c)) {
            tokens[count++] = Token{c, 1, (const char*)text + i, nullptr};
            i++;
        } else {
            u64 start = i;
            bool period = false;
            while (i < length && is_number_char(text[i])) {
                if (text[i] == '.') {
                    if (period) return STR("Number has multiple periods.");
                    period = true;
                }
                i++;
            }
            u64 run = i - start;
            if (run == 0) return STR("Invalid character.");
            if (run == 1 && text[start] == '.') return STR("No numbers attached to a period.");
            // A '-' where no operand can stand on its left is the number's sign.
            Token* last = count ? &tokens[count - 1] : nullptr;
            // In "2*-3" the token before '-' is '*', so '-' is a sign; in "2-3" it is a number, so
            // '-' stays an operator. In "2--3" only the second one is a sign.
            bool sign = last && last->kind == '-' &&
                        (count == 1 || tokens[count - 2].kind == '(' ||
                         is_operator(tokens[count - 2].kind));
            if (sign) {
                // The signed number must be one contiguous slice of the text, so "- 3" is refused.
                if ((const u8*)last->text + 1 != text + start) {
                    return STR("Minus of negative number is not attached to the number.");
                }
                // The minus token itself turns into the number and count stays as it is. Its text
                // already starts at '-', so "-12" has run 2 and length 3.
                last->kind = '0';
                last->length = run + 1;
            } else {
                tokens[count++] = Token{'0', run, (const char*)text + start, nullptr};
            }
        }
        while (i < length && is_whitespace(text[i])) i++;
    }
    *tokens_out = tokens;
    *count_out = count;
    return Str{0, nullptr};
}

// Checks and conversion share one pass, so an error can leave earlier tokens already trimmed and
// converted.
Str validate_tokens(Engine* engine, Token* tokens, u64 count, Str expression) {
    (void)expression;   // tokens point into it; nothing else is needed
    u64 depth = 0;
    for (u64 i = 0; i < count; i++) {
        Token* token = &tokens[i];
        const Token* prev = i > 0 ? &tokens[i - 1] : nullptr;
        const Token* next = i + 1 < count ? &tokens[i + 1] : nullptr;
        u8 kind = token->kind;
        if (kind == '0') {
            // Whitespace ends a run of digits, so "1 2" arrives as two number tokens. Brackets
            // beside a number are checked in the bracket branches.
            if (prev && prev->kind == '0') return STR("Number cannot be next to number.");
            if (next && next->kind == '0') return STR("Number cannot be next to number.");
            u64 length = token->length;
            // The tokenizer refuses a lone period, so at least one digit remains after the cut.
            if (token->text[length - 1] == '.') length--;   // 5. is 5
            token->length = length;
            token->number = decimal_parse(engine, length, token->text);
            if (!token->number) return STR(out_of_memory_message);
        } else if (kind == '(') {
            if (prev && prev->kind != '(' && !is_operator(prev->kind)) {
                return STR("'(' must be preceded by an operator or '('.");
            }
            // A '(' at the very end passes here and is caught by the final depth check.
            if (next && next->kind != '(' && next->kind != '0') {
                return STR("'(' must be followed by a number or '('.");
            }
            depth++;
        } else if (kind == ')') {
            // Tested before the decrement, because depth is unsigned and would wrap below zero.
            if (depth == 0) return STR("Found ')' with no matching '('.");
            if (next && next->kind != ')' && !is_operator(next->kind)) {
                return STR("')' must be followed by an operator or ')'.");
            }
            if (prev && prev->kind != '0' && prev->kind != ')') {
                return STR("')' must be preceded by a number or ')'.");
            }
            depth--;
        } else if (kind == '^') {
            return STR("Exponent '^' is not supported.");
        } else {
            // A '-' not merged into a number needs a left operand like the other operators, so
            // "-(2)" is refused.
            if (!prev || (prev->kind != '0' && prev->kind != ')')) {
                return STR("Operator must be preceded by number or ')'.");
            }
            if (!next || (next->kind != '(' && next->kind != '0')) {
                return STR("Operator must be followed by number or '('.");
            }
        }
    }
    if (depth != 0) return STR("Found '(' with no matching ')'.");
    return Str{0, nullptr};
}
