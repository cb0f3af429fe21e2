// The division paths that work on packed words: the divisor's reciprocal, block division
// through it, and short quotients of long divisors from the divisor's leading words. They give
// exactly the digits of the reference long division (division.cpp), which the differential
// tests check against it.
//
// Why at most two corrections make a block's quotient exact: with the divisor D of n words,
// the base b = 10^9 and B = b^(2 n), f = floor(b / (D's top word + 1)) scales D so that f D has
// its top word at least b / 2 and still n words (f D < b^n), and w = f floor(B / (f D)) then
// lies in (B / D - f, B / D]. A block's dividend x is the remainder so far (below D) followed
// by at most n words of new digits, so x < D b^n. Only x's top words take part: x' =
// floor(x / b^s) with s = n - 2 (0 for divisors of one or two words), and q = floor(x' b^s w /
// B). From above, x' b^s <= x and w <= B / D, so q <= x / D. From below, x' b^s > x - b^s,
// so x' b^s w / B > (x - b^s) (1 / D - f / B) > x / D - b^s / D - x f / B, where b^s / D <=
// 1 / b (D >= b^(n - 1)) and x f / B < D f / b^n < 1. So q is floor(x / D), one less or (rarely)
// two less: x - q D is below 3 D, and at most two subtractions of D end the block. With s = 0
// the b^s / D term is gone and one correction is the most. The reciprocal itself is exact
// (words_reciprocal ends by correcting it against D), and the tests force blocks whose
// quotients end in runs of nines, where q is most often short.
//
// Why two guard words make a short quotient from the divisor's leading words at most one too
// large: the quotient Q = floor(x / D) has g digits, so x < 10^g D. Leave out D's low s words:
// D' = floor(D / b^s) has t words (so D' >= b^(t - 1)), x' = floor(x / b^s), and the estimate
// is Q' = floor(x' / D'). From below: Q D' b^s <= Q D <= x < (x' + 1) b^s, so Q D' <= x' and Q
// <= Q'. From above: x' / D' - x / D <= x' / D' - x' / (D' + 1) = x' / (D' (D' + 1)), and x' <=
// x / b^s < 10^g (D' + 1), so the difference is below 10^g / D' <= 10^g / b^(t - 1). With t =
// ceil(g / 9) + 2 words (the two guard words) that is below 10^-9, so Q' < x / D + 1 and Q' is
// Q or Q + 1. The tests make dividends d q + r with r = 0, 1 and d - 1.
//
// How Q' is had, and why one product with the whole divisor then ends it: Q' is the quotient of
// x' (at most g / 9 + t + 1 words) by D' (t words), about a g-digit by g-digit division. While
// t is short it is made word by word, exactly. Longer, it is one block of block division with n
// = t (x' has fewer than 2 t words, so x' < b^(2 t - 1) <= D' b^t): through the reciprocal of
// D', within two below Q'. Either way the estimate q lies in [Q - 2, Q + 1]. The correction
// takes q - 1, in [Q - 3, Q], so x - (q - 1) D lies in [0, 4 D), below 10^(9 (n + 1)) for D of
// n words: one product of q by the whole divisor (g by n digits), or where it pays that
// difference modulo 10^(9 L) - 1 as in a block, and then at most three subtractions of D. So a
// quotient of g digits by an n-digit divisor costs a division of about g + 18 by g + 18 digits
// and one g by n product: no path builds the reciprocal of the whole divisor, or a product of
// its whole length, for a quotient much shorter than it. Block division runs once the quotient
// is as long as the divisor, and takes its last block, when that is much shorter than the
// others, the same way.
#include "calc/division.h"

//~ The reciprocal

// Compares a[0 .. n) with 10^(9 k).
static int compare_with_power(const u32* a, s64 n, s64 k) {
    n = words_length(a, n);
    if (n != k + 1) return n > k + 1 ? 1 : -1;
    if (a[k] != 1) return a[k] > 1 ? 1 : -1;
    return words_length(a, k) ? 1 : 0;
}

static const u32 word_one = 1;

// v = floor(B / d) for B = 10^(18 n), from a v within a few units of it, through d v modulo
// M = 10^(9 L) - 1 (L from wrapped_length for n + 1): the error B - d v is below 10^(9 (n + 2))
// either way, far below M / 2, so its residue says both its size and its sign.
static bool reciprocal_correct_wrapped(Engine* engine, const u32* d, s64 n, u32* v, s64 L) {
    ArenaMark mark = scratch_mark(engine);
    u32* p = words_push(engine, L);
    u32* e = words_push(engine, L);
    bool made = p && e && words_mul_wrapped(engine, p, d, n, v, n + 1, L);
    if (made) {
        // B is 10^(9 (2 n mod L)) modulo M; e = B - d v modulo M.
        for (s64 i = 0; i < L; i++) e[i] = 0;
        e[(2 * n) % L] = 1;
        if (words_compare(e, L, p, L) >= 0) {
            words_sub(e, L, p, L);
        } else {
            for (s64 i = 0; i < L; i++) p[i] = WORD_BASE - 1 - p[i];
            words_add(e, L, p, L);
        }
        u64 steps = 0;
        if (words_length(e, L) > n + 2) {
            // Negative: M - e = d v - B, which each step down of v lessens by d.
            for (s64 i = 0; i < L; i++) e[i] = WORD_BASE - 1 - e[i];
            while (words_length(e, L) > 0) {
                words_sub(v, n + 1, &word_one, 1);
                if (words_compare(e, L, d, n) < 0) {
                    // B - d v = d - e now.
                    for (s64 i = 0; i < L; i++) p[i] = i < n ? d[i] : 0;
                    words_sub(p, L, e, L);
                    for (s64 i = 0; i < L; i++) e[i] = p[i];
                    break;
                }
                words_sub(e, L, d, n);
                if (++steps % 64 == 0 && engine_cancelled(engine)) break;
            }
        }
        while (!engine->cancelled && words_compare(e, L, d, n) >= 0) {
            words_add(v, n + 1, &word_one, 1);
            words_sub(e, L, d, n);
            if (++steps % 64 == 0) engine_cancelled(engine);
        }
        made = !engine->cancelled;
    }
    scratch_release(engine, mark);
    return made;
}

// The last step of the reciprocal, with d v itself.
static bool reciprocal_correct_plain(Engine* engine, const u32* d, s64 n, u32* v) {
    ArenaMark mark = scratch_mark(engine);
    bool done = false;
    do {
        s64 nr = 2 * n + 1;
        u32* r = words_push(engine, nr + 1);
        if (!r || !words_mul(engine, r, d, n, v, n + 1)) break;   // r = d v for now
        u64 steps = 0;
        while (compare_with_power(r, nr, 2 * n) > 0) {
            words_sub(v, n + 1, &word_one, 1);
            words_sub(r, nr, d, n);
            if (++steps % 64 == 0 && engine_cancelled(engine)) break;
        }
        u32* rest = words_push(engine, nr);
        if (!rest || engine->cancelled) break;
        for (s64 i = 0; i < nr; i++) rest[i] = i == 2 * n ? 1 : 0;
        words_sub(rest, nr, r, nr);
        while (words_compare(rest, nr, d, n) >= 0) {
            words_add(v, n + 1, &word_one, 1);
            words_sub(rest, nr, d, n);
            if (++steps % 64 == 0 && engine_cancelled(engine)) break;
        }
        done = !engine->cancelled;
    } while (false);
    scratch_release(engine, mark);
    return done;
}

bool words_reciprocal_correct(Engine* engine, const u32* d, s64 n, u32* v) {
    s64 L = wrapped_length(engine, n + 1, n, n + 1);
    return L ? reciprocal_correct_wrapped(engine, d, n, v, L) : reciprocal_correct_plain(engine, d, n, v);
}

// Newton's iteration from the reciprocal of the top half: with x0 the half's reciprocal
// moved up, x1 = x0 + x0 (B - d x0) / B for B = 10^(18 n) roughly doubles the correct words;
// a last correction against d x1 makes it exactly the floor (d's top word at least half the
// base keeps x1 within a few units of it).
bool words_reciprocal(Engine* engine, const u32* d, s64 n, u32* v) {
    const u64 base = WORD_BASE;
    if (n == 1) {
        u64 x = base * base / d[0];
        v[0] = (u32)(x % base);
        v[1] = (u32)(x / base);
        return true;
    }
    if (n == 2) {
        u64 divisor = d[1] * base + d[0];
        unsigned __int128 x = (unsigned __int128)(base * base) * (base * base) / divisor;
        v[0] = (u32)(x % base);
        x /= base;
        v[1] = (u32)(x % base);
        v[2] = (u32)(x / base);
        return true;
    }
    s64 l = (n + 1) / 2;   // the top l words give the first approximation
    s64 s = n - l;
    ArenaMark mark = scratch_mark(engine);
    bool done = false;
    do {
        u32* half = words_push(engine, l + 1);
        if (!half || !words_reciprocal(engine, d + s, l, half)) break;
        // x0 = half x 10^(9 s), in v.
        for (s64 i = 0; i < s; i++) v[i] = 0;
        for (s64 i = 0; i <= l; i++) v[s + i] = half[i];
        // d x0 = (d x half) x 10^(9 s): compare d x half with 10^(9 (n + l)).
        s64 np = n + l + 1;
        u32* p = words_push(engine, np);
        if (!p || !words_mul(engine, p, d, n, half, l + 1)) break;
        int side = compare_with_power(p, np, n + l);
        // e = |10^(9 (n + l)) - d x half|, the error of x0 scaled down by 10^(9 s).
        u32* e = words_push(engine, np);
        if (!e) break;
        if (side <= 0) {
            for (s64 i = 0; i < np; i++) e[i] = i == n + l ? 1 : 0;
            words_sub(e, np, p, np);
        } else {
            for (s64 i = 0; i < np; i++) e[i] = p[i];
            words_sub(e + n + l, 1, &word_one, 1);
        }
        // The step x0 e' / B with e' = e x 10^(9 s) is half x e / 10^(18 l).
        s64 ne = words_length(e, np);
        if (ne > 0) {
            u32* t = words_push(engine, l + 1 + ne);
            if (!t || !words_mul(engine, t, half, l + 1, e, ne)) break;
            s64 nt = l + 1 + ne;
            if (nt > 2 * l) {
                const u32* step = t + 2 * l;
                s64 nstep = words_length(step, nt - 2 * l);
                if (side <= 0) words_add(v, n + 1, step, nstep);
                else words_sub(v, n + 1, step, nstep);
            }
            if (side > 0) words_sub(v, n + 1, &word_one, 1);
        }
        done = words_reciprocal_correct(engine, d, n, v);
    } while (false);
    scratch_release(engine, mark);
    return done;
}

//~ Quotients from the divisor's leading words

// q[0 .. nu - nv] = floor(u / v) by schoolbook division of words (the divisor scaled so that
// its top word is at least half the base, each quotient word estimated from the top two words
// and corrected at most twice); u[0 .. nu) with nu >= nv, v[0 .. nv) with a non-zero top word.
// The scratch (nu + nv + 1 words) goes at the end; false when the arena runs out or the
// evaluation is cancelled.
static bool words_divide(Engine* engine, const u32* u, s64 nu, const u32* v, s64 nv, u32* q) {
    const u64 base = WORD_BASE;
    ArenaMark mark = scratch_mark(engine);
    u32* un = words_push(engine, nu + 1);
    u32* vn = words_push(engine, nv);
    if (!un || !vn) return false;
    u32 f = (u32)(base / ((u64)v[nv - 1] + 1));
    words_mul_small(vn, v, nv, f);
    un[nu] = words_mul_small(un, u, nu, f);
    u64 top = vn[nv - 1];
    u64 second = nv >= 2 ? vn[nv - 2] : 0;
    for (s64 j = nu - nv; j >= 0; j--) {
        u64 head = (u64)un[j + nv] * base + un[j + nv - 1];
        u64 qhat = head / top;
        u64 rhat = head - qhat * top;
        u64 next = nv >= 2 ? un[j + nv - 2] : 0;
        while (qhat >= base || qhat * second > rhat * base + next) {
            qhat--;
            rhat += top;
            if (rhat >= base) break;
        }
        // un[j .. j + nv] -= qhat x vn; a borrow out of the top means qhat was one too large.
        u64 carry = 0;
        s64 borrow = 0;
        for (s64 i = 0; i < nv; i++) {
            u64 p = qhat * vn[i] + carry;
            carry = p / base;
            s64 t = (s64)un[i + j] - (s64)(p - carry * base) - borrow;
            borrow = t < 0;
            un[i + j] = (u32)(borrow ? t + (s64)base : t);
        }
        s64 t = (s64)un[j + nv] - (s64)carry - borrow;
        un[j + nv] = (u32)(t < 0 ? t + (s64)base : t);
        if (t < 0) {
            qhat--;
            words_add(un + j, nv + 1, vn, nv);   // the carry out of the top cancels the borrow
        }
        q[j] = (u32)qhat;
        if ((j & 63) == 0 && engine_cancelled(engine)) break;
    }
    scratch_release(engine, mark);
    return !engine->cancelled;
}

// q[0 .. nu - t] within two below floor(u / v), for u[0 .. nu) below v b^t (nu < 2 t) and
// v[0 .. t) with a non-zero top word: one block of block division, through v's reciprocal (see
// the top of the file). The scratch goes at the end; false when the arena runs out or the
// evaluation is cancelled.
static bool words_quotient_by_reciprocal(Engine* engine, const u32* u, s64 nu, const u32* v, s64 t,
                                         u32* q) {
    ASSERT(nu < 2 * t);
    ArenaMark mark = scratch_mark(engine);
    bool made = false;
    do {
        // w = f x floor(10^(18 t) / (f v)), f scaling v's top word to half the base or more.
        u32 f = WORD_BASE / (v[t - 1] + 1);
        u32* scaled = words_push(engine, t);
        u32* r = words_push(engine, t + 1);
        u32* w = words_push(engine, t + 2);
        if (!scaled || !r || !w) break;
        words_mul_small(scaled, v, t, f);
        if (!words_reciprocal(engine, scaled, t, r)) break;
        w[t + 1] = words_mul_small(w, r, t + 1, f);
        // Only u's top words take part, as in a block: u's low t - 2 words are left out.
        s64 dropped = t > 2 ? t - 2 : 0;
        s64 nx = nu - dropped;
        u32* product = words_push(engine, nx + t + 2);
        if (!product || !words_mul(engine, product, u + dropped, nx, w, t + 2)) break;
        // floor(u' w / 10^(18 t)) with u' = u's top words moved down by dropped words.
        s64 shift = 2 * t - dropped;
        s64 nq = nu - t + 1;
        for (s64 i = 0; i < nq; i++) q[i] = product[shift + i];
        ASSERT(words_length(product + shift + nq, nx + t + 2 - shift - nq) == 0);
        made = true;
    } while (false);
    scratch_release(engine, mark);
    return made;
}

// q and x become floor(x / divisor) and what it leaves, from a q at most two below and one
// above that: one product with the whole divisor, then at most three steps forward. Taking
// one off q first puts the difference x - q divisor in [0, 4 divisor), below 10^(9 (nb + 1)),
// so a product modulo 10^(9 L) - 1 with L about nb gives it where that pays (a quotient about
// as long as the divisor), as in a block.
static bool quotient_settle(Engine* engine, u32* x, s64 nx, const u32* divisor, s64 nb, u32* q,
                            s64 nq) {
    bool made = true;
    if (words_length(q, nq) > 0) {
        words_sub(q, nq, &word_one, 1);
        s64 L = wrapped_length(engine, nb, nq, nb);
        if (L && nx <= 2 * L) {
            made = words_sub_product_wrapped(engine, x, nx, q, nq, divisor, nb, L);
        } else {
            ArenaMark mark = scratch_mark(engine);
            u32* p = words_push(engine, nq + nb);
            made = p && words_mul(engine, p, q, nq, divisor, nb);
            if (made) {
                s64 np = words_length(p, nq + nb);
                ASSERT(words_compare(p, np, x, nx) <= 0);
                words_sub(x, nx, p, np);
            }
            scratch_release(engine, mark);
        }
    }
    for (int i = 0; made && i < 3 && words_compare(x, nx, divisor, nb) >= 0; i++) {
        words_sub(x, nx, divisor, nb);
        words_add(q, nq, &word_one, 1);
    }
    ASSERT(!made || words_compare(x, nx, divisor, nb) < 0);
    return made;
}

// q[0 .. nq) and x[0 .. nx) become floor(x / divisor) and what it leaves, for x below
// 10^digits x divisor and nq = nx - nb + 1 (nx >= nb).
static bool leading_words_quotient(Engine* engine, u32* x, s64 nx, const u32* divisor, s64 nb,
                                   s64 digits, u32* q, s64 nq) {
    // The estimate from the divisor's top t words (all of them when it has few) and x's words
    // above the ones left out: the quotient or one more (see the top of the file). Word by
    // word while that is short, else through the top words' reciprocal (one block), which may
    // give up to two less. By a 100,000-digit divisor the two cost the same within 2 % for 10
    // to 100 words (0.72 against 0.73 ms for 900 digits), and from about 200 words the
    // reciprocal wins (1.07 against 1.03 ms for 1,800 digits, 5.0 against 4.1 for 9,000;
    // BM_long_divisor_leading_*): LEADING_RECIPROCAL_FROM_WORDS is 150.
    s64 t = (digits + WORD_DIGITS - 1) / WORD_DIGITS + 2;
    if (t > nb) t = nb;
    s64 s = nb - t;
    bool estimated = t >= engine->leading_reciprocal_from_words && nx - s < 2 * t
                         ? words_quotient_by_reciprocal(engine, x + s, nx - s, divisor + s, t, q)
                         : words_divide(engine, x + s, nx - s, divisor + s, t, q);
    // One product with the whole divisor settles it.
    return estimated && quotient_settle(engine, x, nx, divisor, nb, q, nq);
}

//~ Blocks

// out[0 .. words) from count decimal digits, most significant first, zeros above them.
static void words_from_digits(const u8* digits, s64 count, u32* out, s64 words) {
    for (s64 i = 0; i < words; i++) out[i] = 0;
    s64 word = 0;
    int place = 0;
    for (s64 i = count - 1; i >= 0; i--) {
        out[word] += digits[i] * powers_of_ten[place];
        if (++place == WORD_DIGITS) {
            place = 0;
            word++;
        }
    }
}

// What block division keeps through its loop: the divisor (n words), its scaled reciprocal,
// the block's dividend (low n words: the digits brought down; high n words: the remainder),
// its quotient, the remainder moved down, and a row of digits.
struct Blocks {
    s64 n;
    s64 block;   // quotient digits per block: 10^block = 10^(9 n)
    u32* divisor;
    u32* w;
    u32* dividend;
    u32* q;
    u32* rest;
    u8* digits;
};

static bool blocks_start(Engine* engine, const DivisionOperands* d, Blocks* k) {
    k->n = (d->b.length + WORD_DIGITS - 1) / WORD_DIGITS;
    k->block = k->n * WORD_DIGITS;
    s64 n = k->n;
    k->divisor = words_push(engine, n);
    k->w = words_push(engine, n + 2);
    k->dividend = words_push(engine, 2 * n);
    k->q = words_push(engine, n + 1);
    k->rest = words_push(engine, n + 1);
    k->digits = (u8*)engine_push(engine, (u64)k->block);
    if (!k->divisor || !k->w || !k->dividend || !k->q || !k->rest || !k->digits) return false;
    DecimalNumber run = {d->b.head, d->b.tail, '+'};
    return words_from_number(engine, &run, k->divisor) >= 0;
}

// w = f x floor(10^(18 n) / (f x divisor)), with f scaling the divisor's top word to at least
// half the base. Then for any x < divisor x 10^(9 n), floor(x w / 10^(18 n)) is
// floor(x / divisor) or one less, and with x's low words left out at most two less (the
// argument is at the top of this file).
static bool blocks_reciprocal(Engine* engine, Blocks* k) {
    s64 n = k->n;
    ArenaMark mark = scratch_mark(engine);
    u32 f = WORD_BASE / (k->divisor[n - 1] + 1);
    u32* scaled = words_push(engine, n);
    u32* v = words_push(engine, n + 1);
    bool made = scaled && v;
    if (made) {
        words_mul_small(scaled, k->divisor, n, f);
        made = words_reciprocal(engine, scaled, n, v);
    }
    if (made) k->w[n + 1] = words_mul_small(k->w, v, n + 1, f);
    scratch_release(engine, mark);
    return made;
}

// The first quotient digit uses length_b dividend digits, or one more when those are below
// the divisor; the digits before the one that makes it start the remainder (the dividend's
// high words). Returns how many dividend digits the first quotient digit uses.
static s64 blocks_first_remainder(const DivisionOperands* d, Blocks* k, DigitReader* reader) {
    s64 n = k->n;
    s64 length_b = d->b.length;
    for (s64 i = 0; i + 1 < length_b; i++) k->digits[i] = read_digit(reader);
    DigitReader peek = *reader;
    k->digits[length_b - 1] = read_digit(&peek);
    words_from_digits(k->digits, length_b, k->dividend + n, n);
    if (words_compare(k->dividend + n, n, k->divisor, n) < 0) {
        *reader = peek;
        return length_b + 1;
    }
    words_from_digits(k->digits, length_b - 1, k->dividend + n, n);
    return length_b;
}

// This block's dividend: the remainder so far followed by the next count digits (a whole
// block, or the last one cut short by the precision), below divisor x 10^count, so that its
// quotient has count digits and what it leaves is the remainder after them.
static void blocks_bring_down(Blocks* k, DigitReader* reader, s64 count) {
    s64 n = k->n;
    for (s64 i = 0; i < count; i++) k->digits[i] = read_digit(reader);
    for (s64 i = 0; i < n; i++) k->rest[i] = k->dividend[n + i];
    k->rest[n] = words_mul_small(k->rest, k->rest, n, powers_of_ten[count % WORD_DIGITS]);
    words_from_digits(k->digits, count, k->dividend, 2 * n);
    s64 low = count / WORD_DIGITS;
    s64 nrest = words_length(k->rest, n + 1);
    ASSERT(nrest <= 2 * n - low);
    words_add(k->dividend + low, 2 * n - low, k->rest, nrest);
}

// q = floor(dividend / divisor), and the dividend becomes what it leaves (below the divisor).
// The estimate comes from the dividend's top n + 2 words only: a product half as long as the
// whole dividend's, at most one more correction (see the top of the file).
static bool blocks_quotient(Engine* engine, Blocks* k) {
    s64 n = k->n;
    ArenaMark mark = scratch_mark(engine);
    s64 dropped = n > 2 ? n - 2 : 0;
    s64 nx = 2 * n - dropped;
    u32* t = words_push(engine, nx + n + 2);
    u32* p = words_push(engine, 2 * n);
    bool made = t && p && words_mul(engine, t, k->dividend + dropped, nx, k->w, n + 2);
    // dividend - q x divisor is below three times the divisor, so below 10^(9 (n + 1)): a
    // product modulo 10^(9 L) - 1 with L about n gives it, where it pays.
    s64 L = wrapped_length(engine, n, n, n);
    if (made) {
        for (s64 i = 0; i < n; i++) k->q[i] = t[nx + i];
        k->q[n] = 0;
        if (L) {
            made = words_sub_product_wrapped(engine, k->dividend, 2 * n, k->q, n, k->divisor, n, L);
        } else {
            made = words_mul(engine, p, k->q, n, k->divisor, n);
            if (made) words_sub(k->dividend, 2 * n, p, 2 * n);
        }
    }
    if (made) {
        for (int i = 0; i < 2 && words_compare(k->dividend, 2 * n, k->divisor, n) >= 0; i++) {
            words_sub(k->dividend, 2 * n, k->divisor, n);
            words_add(k->q, n + 1, &word_one, 1);
        }
        ASSERT(words_compare(k->dividend, 2 * n, k->divisor, n) < 0);
    }
    scratch_release(engine, mark);
    return made;
}

// A block of count digits much shorter than the divisor (the last one, cut short by the
// precision): its quotient from the divisor's leading words like a short quotient, instead of
// products the whole block long. The dividend is below divisor x 10^count, so below
// 10^(9 (n + c)) for c = ceil(count / 9), and the quotient has at most c + 1 words.
static bool blocks_short_quotient(Engine* engine, Blocks* k, s64 count) {
    s64 n = k->n;
    s64 c = (count + WORD_DIGITS - 1) / WORD_DIGITS;
    s64 nx = n + c < 2 * n ? n + c : 2 * n;
    ASSERT(words_length(k->dividend, 2 * n) <= nx);
    s64 nq = nx - n + 1;
    for (s64 i = nq; i <= n; i++) k->q[i] = 0;
    return leading_words_quotient(engine, k->dividend, nx, k->divisor, n, count, k->q, nq);
}

// The block's count quotient digits onto the quotient.
static bool blocks_push_digits(Engine* engine, Blocks* k, s64 count, QuotientBuilder* built) {
    s64 n = k->n;
    for (s64 i = n - 1; i >= 0; i--) {
        u32 word = k->q[i];
        u8* place = k->digits + (n - 1 - i) * WORD_DIGITS;
        for (int j = WORD_DIGITS - 1; j >= 0; j--) {
            place[j] = (u8)(word % 10);
            word /= 10;
        }
    }
    for (s64 i = k->block - count; i < k->block; i++) {
        if (!builder_push(engine, built, k->digits[i])) return false;
    }
    return true;
}

bool block_division(Engine* engine, const DivisionOperands* d, bool integer_only,
                    QuotientDigits* out) {
    Blocks k;
    if (!blocks_start(engine, d, &k) || !blocks_reciprocal(engine, &k)) return false;
    DigitReader reader = {d->a_first};
    s64 first_brought = blocks_first_remainder(d, &k, &reader);
    QuotientPlan plan;
    QuotientBuilder built;
    if (!quotient_begin(engine, d, integer_only, first_brought, &plan, &built)) return false;
    s64 brought = plan.brought;
    s64 goal = plan.goal;
    s64 n = k.n;
    while (built.count < goal) {
        s64 count = goal - built.count < k.block ? goal - built.count : k.block;
        blocks_bring_down(&k, &reader, count);
        brought += count;
        // A last block with fewer than a third of a block's digits comes from the leading
        // words, which make a reciprocal of their own: with a 100,000-digit divisor a tail of
        // 25,000 digits costs 20.5 ms that way against 21.9 ms as a whole block, of 50,000
        // digits 24.6 against 21.3 (BM_long_divisor_engine and BM_long_divisor_blocks,
        // last_block_args). The ratio itself is argued where divide chooses the path.
        bool short_block = engine->blocks_divisor_ratio > 0 &&
                           k.block / engine->blocks_divisor_ratio / SHORT_BLOCK_RATIO > count;
        bool made = short_block ? blocks_short_quotient(engine, &k, count)
                                : blocks_quotient(engine, &k);
        if (!made) return false;
        // The remainder (below the divisor, so n words) moves up for the next block.
        bool remainder_zero = words_length(k.dividend, n) == 0;
        for (s64 i = 0; i < n; i++) k.dividend[n + i] = k.dividend[i];
        if (!blocks_push_digits(engine, &k, count, &built)) return false;
        if (remainder_zero && brought >= d->last_nonzero) {
            builder_stop_exact(&built, d, first_brought);
            break;
        }
        if (engine_cancelled(engine)) return false;
        publish_progress(engine, built.count, goal);
    }
    publish_progress(engine, 0, 0);
    builder_finish(&built, plan.exponent, out);
    out->remainder = k.dividend + n;
    out->remainder_words = n;
    return true;
}

//~ Short quotients of long divisors

// out[0 .. words) = the next count digits of the reader, most significant first, zeros above
// them. Polls the cancel flag; false when it is set.
static bool words_from_reader(Engine* engine, DigitReader* reader, s64 count, u32* out, s64 words) {
    for (s64 i = 0; i < words; i++) out[i] = 0;
    for (s64 i = 0; i < count; i++) {
        s64 place = count - 1 - i;
        out[place / WORD_DIGITS] += read_digit(reader) * powers_of_ten[place % WORD_DIGITS];
        if ((i & (POLL_STEPS - 1)) == 0 && engine_cancelled(engine)) return false;
    }
    return true;
}

// Is the dividend's first length_b digits' value below the divisor's? Both read from their
// first digits until they differ.
static bool prefix_below_divisor(Engine* engine, const DivisionOperands* d, bool* below) {
    DigitReader reader = {d->a_first};
    s64 i = 0;
    for (const DigitNode* node = d->b.head; node; node = node->next, i++) {
        u8 digit = read_digit(&reader);
        if (digit != node->value) {
            *below = digit < node->value;
            return true;
        }
        if ((i & (POLL_STEPS - 1)) == 0 && engine_cancelled(engine)) return false;
    }
    *below = false;
    return true;
}

// The goal digits of floor(x / divisor) for x the dividend's first `brought` digits (nx
// words, where x - quotient x divisor is left), the scratch released before returning.
static bool leading_quotient(Engine* engine, const DivisionOperands* d, s64 brought, s64 goal,
                             u8* digits, u32* x, s64 nx) {
    s64 nb = (d->b.length + WORD_DIGITS - 1) / WORD_DIGITS;
    s64 nq = nx - nb + 1;
    ArenaMark mark = scratch_mark(engine);
    bool made = false;
    do {
        u32* divisor = words_push(engine, nb);
        u32* q = words_push(engine, nq);
        if (!divisor || !q) break;
        DecimalNumber run = {d->b.head, d->b.tail, '+'};
        if (words_from_number(engine, &run, divisor) < 0) break;
        DigitReader reader = {d->a_first};
        if (!words_from_reader(engine, &reader, brought, x, nx)) break;
        if (!leading_words_quotient(engine, x, nx, divisor, nb, goal, q, nq)) break;
        ASSERT(words_digit_count(q, nq) == goal);
        for (s64 i = 0; i < goal; i++) {
            s64 place = goal - 1 - i;
            digits[i] = (u8)(q[place / WORD_DIGITS] / powers_of_ten[place % WORD_DIGITS] % 10);
        }
        made = true;
    } while (false);
    scratch_release(engine, mark);
    return made;
}

bool leading_division(Engine* engine, const DivisionOperands* d, bool integer_only,
                      QuotientDigits* out) {
    bool below;
    if (!prefix_below_divisor(engine, d, &below)) return false;
    s64 first_brought = below ? d->b.length + 1 : d->b.length;
    QuotientPlan plan;
    QuotientBuilder built;
    if (!quotient_begin(engine, d, integer_only, first_brought, &plan, &built)) return false;
    s64 goal = plan.goal;
    // x's first first_brought digits are at least the divisor and below ten times it, so
    // floor(x / divisor) has exactly goal digits.
    s64 brought = first_brought + goal - 1;
    u8* digits = (u8*)engine_push(engine, (u64)goal);
    s64 nx = (brought + WORD_DIGITS - 1) / WORD_DIGITS;
    u32* x = words_push(engine, nx);
    if (!digits || !x || !leading_quotient(engine, d, brought, goal, digits, x, nx)) return false;
    bool remainder_zero = words_length(x, nx) == 0;
    // The builder reuses the divisor's nodes: only now, with the divisor packed and done with.
    for (s64 i = 0; i < goal; i++) {
        if (!builder_push(engine, &built, digits[i])) return false;
    }
    if (remainder_zero && brought >= d->last_nonzero) builder_stop_exact(&built, d, first_brought);
    publish_progress(engine, 0, 0);
    builder_finish(&built, plan.exponent, out);
    out->remainder = x;
    out->remainder_words = nx;
    return true;
}

