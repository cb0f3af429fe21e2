#!/usr/bin/env python3
"""Differential check: tallywick-eval against an independent model of the engine's rules.

The model computes with exact fractions and applies the documented rules on top: a quotient
keeps its first significant digit and at most PRECISION more, cut off; '%' subtracts the
truncated quotient's integer part times the divisor; a zero difference takes the right
operand's sign; results keep only the fraction digits the operands' lengths imply, trimmed to at
least one. It builds random well-formed expressions (fixed seed), feeds them to the exe through
standard input at several precisions and compares every line.

A second half feeds short random texts over the expression's alphabet (mostly malformed) and
compares them with a model of the tokenizer and validator: the first error wins, in the
documented order.

Last come long chains of one level (tens of thousands of small factors, thousands of 7-digit
ones, parenthesised pairs, a product chain followed by a division chain, sums of chains), the
expressions whose intermediates the engine must give back as it goes.

usage: model_check.py TALLYWICK_EVAL [SEED] [COUNT_PER_PRECISION] [LAUNCHER ...]
"""
import random
import subprocess
import sys
from fractions import Fraction

if hasattr(sys, "set_int_max_str_digits"):
    sys.set_int_max_str_digits(0)


class Value:
    """A magnitude (Fraction >= 0), the fraction digits the engine keeps, and a sign."""

    def __init__(self, magnitude, scale, negative):
        self.magnitude, self.scale, self.negative = magnitude, scale, negative


def parse(token):
    negative = token.startswith("-")
    if negative:
        token = token[1:]
    if token.endswith("."):
        token = token[:-1]
    whole, _, fraction = token.partition(".")
    if "." in token and whole.strip("0") == "":
        fraction = fraction.rstrip("0")   # only numbers below 1 drop their trailing zeros
    scale = len(fraction)
    magnitude = Fraction(int(whole or "0") * 10**scale + int(fraction or "0"), 10**scale)
    return Value(magnitude, scale, negative)


def trimmed_scale(magnitude, scale):
    while scale > 1 and (magnitude * 10 ** (scale - 1)).denominator == 1:
        scale -= 1
    return scale


def add(a, b):
    if a.negative == b.negative:
        return Value(a.magnitude + b.magnitude, max(a.scale, b.scale), a.negative)
    larger, smaller = (a, b) if a.magnitude > b.magnitude else (b, a)
    magnitude = larger.magnitude - smaller.magnitude
    return Value(magnitude, trimmed_scale(magnitude, max(a.scale, b.scale)), larger.negative)


def quotient(a, b, precision):
    q = a.magnitude / b.magnitude
    exponent = 0
    while q >= Fraction(10) ** (exponent + 1):
        exponent += 1
    while q < Fraction(10) ** exponent:
        exponent -= 1
    for k in range(precision + 1):
        low = exponent - k
        cut = Fraction(int(q / Fraction(10) ** low)) * Fraction(10) ** low
        if cut == q or k == precision:
            return cut, max(0, -low)


def apply(a, op, b, precision):
    if op == "+":
        return add(a, b)
    if op == "-":
        return add(a, Value(b.magnitude, b.scale, not b.negative))
    if op == "*":
        return Value(a.magnitude * b.magnitude, a.scale + b.scale, a.negative != b.negative)
    if b.magnitude == 0 or a.magnitude == 0:
        return Value(Fraction(0), 0, False)
    q, scale = quotient(a, b, precision)
    if op == "/":
        return Value(q, scale, a.negative != b.negative)
    rest = a.magnitude - int(q) * b.magnitude
    return Value(rest, trimmed_scale(rest, max(a.scale, b.scale)), a.negative)


def text(value):
    scale = trimmed_scale(value.magnitude, value.scale) if value.scale > 0 else 0
    digits = value.magnitude * 10**scale
    assert digits.denominator == 1
    s = str(int(digits)).rjust(scale + 1, "0")
    if scale:
        s = s[:-scale] + "." + s[-scale:]
    return ("-" if value.negative else "") + s


LEVEL = {"+": 1, "-": 1, "*": 2, "/": 2, "%": 2}


def random_number(r):
    if r.random() < 0.1:
        s = r.choice(["0", "0.0", "00", ".0", "0.000", "1", "10", "0.5", ".5", "5.", "9", "99", "100"])
    else:
        whole = "".join(r.choice("0123456789") for _ in range(r.randint(0, r.choice([3, 12, 40]))))
        if r.random() < 0.5:
            fraction = "".join(r.choice("0123456789") for _ in range(r.randint(0, r.choice([2, 8, 30]))))
            s = whole + "." + fraction if (whole or fraction) else "0"
        else:
            s = whole or "0"
        if r.random() < 0.05 and "." not in s:
            s += "."
    return "-" + s if r.random() < 0.3 else s


def random_expression(r, depth):
    """(text, tree, level); parentheses where the precedence needs them, and some spare ones."""
    if depth == 0 or r.random() < 0.3:
        token = random_number(r)
        return token, parse(token), 3
    op = r.choice("+-*/%*/+-")
    left, left_tree, left_level = random_expression(r, depth - 1)
    right, right_tree, right_level = random_expression(r, depth - 1)
    if left_level < LEVEL[op] or r.random() < 0.1:
        left = "(" + left + ")"
    if right_level <= LEVEL[op] or r.random() < 0.1:
        right = "(" + right + ")"
    return left + op + right, (left_tree, op, right_tree), LEVEL[op]


def evaluate(tree, precision):
    if isinstance(tree, Value):
        return tree
    left, op, right = tree
    return apply(evaluate(left, precision), op, evaluate(right, precision), precision)


#~ The tokenizer and validator, for texts that need not be well formed.

WHITESPACE = "\t\n "
OPERATORS = "%*+-/^"


class Rejected(Exception):
    pass


def tokenize(text):
    """A list of (kind, token text, index of the token's first byte); kind is '0' for numbers."""
    tokens = []
    i, n = 0, len(text)
    while i < n and text[i] in WHITESPACE:
        i += 1
    if i == n:
        raise Rejected("No expression.")
    while i < n:
        c = text[i]
        if c in "()" or c in OPERATORS:
            tokens.append((c, c, i))
            i += 1
        else:
            j, periods = i, 0
            while j < n and (text[j].isdigit() and text[j].isascii() or text[j] == "."):
                if text[j] == ".":
                    periods += 1
                    if periods == 2:
                        raise Rejected("Number has multiple periods.")
                j += 1
            run = text[i:j]
            if run == "":
                raise Rejected("Invalid character.")
            if run == ".":
                raise Rejected("No numbers attached to a period.")
            if tokens and tokens[-1][0] == "-" and (len(tokens) == 1 or tokens[-2][0] in "(" + OPERATORS):
                if tokens[-1][2] != i - 1:
                    raise Rejected("Minus of negative number is not attached to the number.")
                tokens[-1] = ("0", "-" + run, i - 1)
            else:
                tokens.append(("0", run, i))
            i = j
        while i < n and text[i] in WHITESPACE:
            i += 1
    return tokens


def validate(tokens):
    depth = 0
    for k, (kind, _, _) in enumerate(tokens):
        prev = tokens[k - 1][0] if k > 0 else None
        nxt = tokens[k + 1][0] if k + 1 < len(tokens) else None
        if kind == "0":
            if prev == "0" or nxt == "0":
                raise Rejected("Number cannot be next to number.")
        elif kind == "(":
            if prev is not None and prev not in "(" + OPERATORS:
                raise Rejected("'(' must be preceded by an operator or '('.")
            if nxt is not None and nxt not in "(0":
                raise Rejected("'(' must be followed by a number or '('.")
            depth += 1
        elif kind == ")":
            if depth == 0:
                raise Rejected("Found ')' with no matching '('.")
            if nxt is not None and nxt not in ")" + OPERATORS:
                raise Rejected("')' must be followed by an operator or ')'.")
            if prev is not None and prev not in "0)":
                raise Rejected("')' must be preceded by a number or ')'.")
            depth -= 1
        elif kind == "^":
            raise Rejected("Exponent '^' is not supported.")
        else:
            if prev is None or prev not in "0)":
                raise Rejected("Operator must be preceded by number or ')'.")
            if nxt is None or nxt not in "(0":
                raise Rejected("Operator must be followed by number or '('.")
    if depth != 0:
        raise Rejected("Found '(' with no matching ')'.")


def tree_from_tokens(tokens):
    """The validated tokens as a tree: parentheses, then * / %, then + -, left to right."""
    at = 0

    def factor():
        nonlocal at
        kind, token, _ = tokens[at]
        at += 1
        if kind == "(":
            inner = expression()
            at += 1   # the ')'
            return inner
        return parse(token)

    def level(operand, ops):
        nonlocal at
        tree = operand()
        while at < len(tokens) and tokens[at][0] in ops:
            op = tokens[at][0]
            at += 1
            tree = (tree, op, operand())
        return tree

    def term():
        return level(factor, "*/%")

    def expression():
        return level(term, "+-")

    return expression()


def model_result(text_in, precision):
    try:
        tokens = tokenize(text_in)
        validate(tokens)
    except Rejected as message:
        return str(message)
    return text(evaluate(tree_from_tokens(tokens), precision))


def random_soup(r):
    """Short texts over the expression alphabet and a few strangers, mostly malformed. They go
    through standard input, one a line, so they hold no line feed and end in no carriage
    return (a CR LF ending is not part of the line)."""
    alphabet = "0123456789" * 3 + ".." + "()" * 3 + "+-*/%" * 2 + "^" + "  \t" + "\rx,"
    return "".join(r.choice(alphabet) for _ in range(r.randint(0, 14))).rstrip("\r")


#~ Long chains, folded from the left as the engine reduces them.

def fold(first, rest, precision):
    value = first
    for op, operand in rest:
        value = apply(value, op, operand, precision)
    return value


def chain(token, count, op="*"):
    """(text, value at precision 50 and 0: no quotient inside) of count copies of a number."""
    value = fold(parse(token), [(op, parse(token))] * (count - 1), 50)
    return op.join([token] * count), value


def chain_cases():
    """(expression, precision, value) for the chains."""
    twos_text, twos = chain("2", 18000)
    sevens_text, sevens = chain("1234567", 3000)
    pair = apply(parse("3"), "*", parse("7"), 50)
    cases = [
        (twos_text + "*1", 50, apply(twos, "*", parse("1"), 50)),
        (sevens_text, 50, sevens),
        ("*".join(["(3*7)"] * 5000), 50, fold(pair, [("*", pair)] * 4999, 50)),
    ]
    # A product chain, then a division chain: 2^1000, then a thousand quotients by 3 cut to
    # 51 digits each, from 302 integer digits down to 176 zeros after the point.
    text_2, power_2 = chain("2", 1000)
    cases.append((text_2 + "/" + "/".join(["3"] * 1000), 50,
                  fold(power_2, [("/", parse("3"))] * 1000, 50)))
    # Chains of products with negative and fractional factors summed, and a remainder of two
    # chains in parentheses (a 44-digit integer quotient, exact at precision 50).
    a_text, a = chain("-1.5", 2001)
    b_text, b = chain("3", 2000)
    c_text, c = chain("0.25", 1000)
    cases.append((f"{a_text}+{b_text}-{c_text}", 0, add(add(a, b), Value(c.magnitude, c.scale, not c.negative))))
    x_text, x = chain("2", 3000)
    y_text, y = chain("3", 1800)
    cases.append((f"({x_text})%({y_text})", 50, apply(x, "%", y, 50)))
    return cases


def check(exe, launcher, precision, expressions, want_of):
    feed = "".join(e + "\n" for e in expressions).encode()
    run = subprocess.run(launcher + [exe, "-p", str(precision)], input=feed, stdout=subprocess.PIPE)
    lines = run.stdout.decode().split("\n")
    mismatches = 0
    for expression, got in zip(expressions, lines):
        want = want_of(expression)
        if got != want:
            mismatches += 1
            if mismatches <= 10:
                print(f"precision {precision}: {expression!r}\n  engine {got}\n  model  {want}")
    if len(lines) < len(expressions):
        print(f"precision {precision}: {len(lines)} lines for {len(expressions)} expressions")
        mismatches += 1
    return mismatches


def main():
    exe = sys.argv[1:2] and sys.argv[1]
    if not exe:
        print(__doc__)
        return 2
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 20261222
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 400
    launcher = sys.argv[4:]   # e.g. wine
    r = random.Random(seed)
    mismatches = total = 0
    for precision in (0, 1, 3, 10, 50):
        # Well formed: numbers of every shape, all five operators, nesting.
        cases = [random_expression(r, r.randint(1, 5)) for _ in range(count)]
        trees = {c[0]: c[1] for c in cases}
        expressions = [c[0] for c in cases]
        mismatches += check(exe, launcher, precision, expressions, lambda e: text(evaluate(trees[e], precision)))
        total += len(expressions)
        # Anything: the message that wins, or the value when the text happens to be valid.
        soup = [random_soup(r) for _ in range(count)]
        mismatches += check(exe, launcher, precision, soup, lambda e: model_result(e, precision))
        total += len(soup)
    for expression, precision, value in chain_cases():
        want = text(value)
        mismatches += check(exe, launcher, precision, [expression], lambda e: want)
        total += 1
    print(f"{total - mismatches} passed, {mismatches} failed")
    return 1 if mismatches else 0


if __name__ == "__main__":
    sys.exit(main())
