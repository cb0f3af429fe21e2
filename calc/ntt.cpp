// Long products of word arrays by the number-theoretic transform: the cyclic convolution of
// the two word sequences modulo three primes, joined by the Chinese remainder theorem.
//
// Why it is exact: a coefficient of the convolution is a sum of at most min(na, nb) products
// of two words below 10^9, so below min(na, nb) x 10^18. Products are transformed at most
// NTT_MAX_WORDS = 2^23 words long (longer ones are split), and the shorter operand of one
// transform then has at most 2^22 words, so every coefficient is below 2^22 x 10^18 < 2^82,
// while the three primes multiply to about 7.9 x 10^25 > 2^86. The remainders therefore
// determine each coefficient exactly. 2^23 divides p - 1 for all three primes, so every
// transform length up to 2^23 has its roots of unity.
#include "calc/words.h"

static constexpr u32 PRIME_1 = 998244353u;   // 119 x 2^23 + 1
static constexpr u32 PRIME_2 = 167772161u;   // 5 x 2^25 + 1
static constexpr u32 PRIME_3 = 469762049u;   // 7 x 2^26 + 1
static constexpr u32 PRIMITIVE_ROOT = 3;     // of all three

static constexpr u32 negated_inverse(u32 p) {
    u32 x = p;   // p x p = 1 mod 8; each step doubles the correct low bits
    for (int i = 0; i < 5; i++) x *= 2u - p * x;
    return 0u - x;
}

static u32 power_mod(u32 base, u64 exponent, u32 p) {
    u64 result = 1;
    u64 x = base;
    while (exponent) {
        if (exponent & 1) result = result * x % p;
        x = x * x % p;
        exponent >>= 1;
    }
    return (u32)result;
}

// Arithmetic modulo P on values in [0, P), products in Montgomery form (R = 2^32): mul(a, b)
// is a x b / R mod P. Twiddle factors are kept times R, so mul(x, twiddle) is x x root.
template <u32 P>
struct Mod {
    static constexpr u32 NEG_INV = negated_inverse(P);
    static inline u32 mul(u32 a, u32 b) {
        u64 t = (u64)a * b;
        u32 m = (u32)t * NEG_INV;
        u32 u = (u32)((t + (u64)m * P) >> 32);
        return u >= P ? u - P : u;
    }
    static inline u32 to_montgomery(u32 a) { return (u32)(((u64)a << 32) % P); }
    // The transforms keep values in [0, 2P) and reduce only that far (4P < 2^32): for
    // a < 4P and b < 2P, a x b / R is below 2P without the last subtraction.
    static inline u32 mul_lazy(u32 a, u32 b) {
        u64 t = (u64)a * b;
        u32 m = (u32)t * NEG_INV;
        return (u32)((t + (u64)m * P) >> 32);
    }
    static inline u32 below_2p(u32 a) { return a >= 2 * P ? a - 2 * P : a; }
};

// roots[h + j] = w^j x R for the primitive 2h-th root of unity w, for every power of two h
// below n and j < h: the twiddles of every stage in one table of n words.
template <u32 P>
static void make_roots(u32* roots, s64 n, bool inverse) {
    using M = Mod<P>;
    u32 w = power_mod(PRIMITIVE_ROOT, (P - 1) / (u64)n, P);
    if (inverse) w = power_mod(w, P - 2, P);
    // w^j for j < n / 2, doubling the run each pass: w^(len + j) = w^j x w^len. The products
    // of one pass are independent, which a chain of one product per root is not.
    u32 power = M::to_montgomery(w);   // w^len
    s64 half = n / 2;
    if (half >= 1) roots[half] = M::to_montgomery(1);
    for (s64 len = 1; len < half; len *= 2) {
        for (s64 j = 0; j < len; j++) roots[half + len + j] = M::mul(roots[half + j], power);
        power = M::mul(power, power);
    }
    for (s64 h = half / 2; h >= 1; h /= 2) {
        for (s64 j = 0; j < h; j++) roots[h + j] = roots[2 * h + 2 * j];
    }
}

// Decimation in frequency: natural order in, bit-reversed order out; values in [0, 2P).
template <u32 P>
static bool transform_forward(Engine* engine, u32* a, s64 n, const u32* roots) {
    using M = Mod<P>;
    for (s64 h = n / 2; h >= 1; h /= 2) {
        const u32* w = roots + h;
        for (s64 s = 0; s < n; s += 2 * h) {
            u32* x = a + s;
            u32* y = a + s + h;
            for (s64 j = 0; j < h; j++) {
                u32 u = x[j];
                u32 v = y[j];
                x[j] = M::below_2p(u + v);
                y[j] = M::mul_lazy(u + 2 * P - v, w[j]);
            }
        }
        if (n >= POLL_STEPS * 16 && engine_cancelled(engine)) return false;
    }
    return true;
}

// Decimation in time with the inverse roots: bit-reversed order in, natural order out (times
// n); values in [0, 2P).
template <u32 P>
static bool transform_inverse(Engine* engine, u32* a, s64 n, const u32* roots) {
    using M = Mod<P>;
    for (s64 h = 1; h < n; h *= 2) {
        const u32* w = roots + h;
        for (s64 s = 0; s < n; s += 2 * h) {
            u32* x = a + s;
            u32* y = a + s + h;
            for (s64 j = 0; j < h; j++) {
                u32 u = x[j];
                u32 v = M::mul_lazy(y[j], w[j]);
                x[j] = M::below_2p(u + v);
                y[j] = M::below_2p(u + 2 * P - v);
            }
        }
        if (n >= POLL_STEPS * 16 && engine_cancelled(engine)) return false;
    }
    return true;
}

// result = the cyclic convolution of a and b modulo P, n long (a power of two); fb and the
// root tables are n-word scratch.
template <u32 P>
static bool convolve(Engine* engine, u32* result, u32* fb, u32* roots, u32* inverse_roots, s64 n,
                     const u32* a, s64 na, const u32* b, s64 nb) {
    using M = Mod<P>;
    for (s64 i = 0; i < na; i++) result[i] = a[i] % P;
    for (s64 i = na; i < n; i++) result[i] = 0;
    for (s64 i = 0; i < nb; i++) fb[i] = b[i] % P;
    for (s64 i = nb; i < n; i++) fb[i] = 0;
    make_roots<P>(roots, n, false);
    make_roots<P>(inverse_roots, n, true);
    if (!transform_forward<P>(engine, result, n, roots)) return false;
    if (!transform_forward<P>(engine, fb, n, roots)) return false;
    // mul(mul(x, y), s) with s = R^2 / n is x y / n: the 1/R of the first product cancels.
    u32 scale = M::to_montgomery(M::to_montgomery(power_mod((u32)((u64)n % P), P - 2, P)));
    for (s64 i = 0; i < n; i++) result[i] = M::mul_lazy(M::mul_lazy(result[i], fb[i]), scale);
    if (!transform_inverse<P>(engine, result, n, inverse_roots)) return false;
    for (s64 i = 0; i < n; i++) result[i] = result[i] >= P ? result[i] - P : result[i];
    return true;
}

// Joins the three remainders of every coefficient (Garner's form) and carries the
// coefficients into base 10^9 words: out[0 .. words). Returns what carries out of the top.
static u64 join_remainders(u32* out, s64 words, const u32* r1, const u32* r2, const u32* r3,
                           s64 coefficients) {
    const u64 p1 = PRIME_1, p2 = PRIME_2, p3 = PRIME_3;
    const u64 inverse_p1 = power_mod(PRIME_1 % PRIME_2, PRIME_2 - 2, PRIME_2);   // mod p2
    const u64 p12 = p1 * p2;
    const u64 inverse_p12 = power_mod((u32)(p12 % p3), PRIME_3 - 2, PRIME_3);    // mod p3
    // p1 p2 = high x 10^9 + low, so v3 x p1 p2 splits into two products below 2^63.
    const u64 p12_high = p12 / WORD_BASE;
    const u64 p12_low = p12 % WORD_BASE;
    u64 carry = 0;   // stays below 10^17
    s64 i = 0;
    for (; i < coefficients; i++) {
        u64 x1 = r1[i];
        u64 v2 = (r2[i] + p2 - x1 % p2) % p2 * inverse_p1 % p2;
        u64 v12 = x1 + v2 * p1;   // the coefficient mod p1 p2, below 2^58
        u64 v3 = (r3[i] + p3 - v12 % p3) % p3 * inverse_p12 % p3;
        // coefficient = v12 + v3 x p1 p2 = (v12 + v3 x low) + (v3 x high) x 10^9
        u64 t = v12 + v3 * p12_low + carry;
        u64 up = t / WORD_BASE;
        out[i] = (u32)(t - up * WORD_BASE);
        carry = up + v3 * p12_high;
    }
    for (; i < words; i++) {
        u64 up = carry / WORD_BASE;
        out[i] = (u32)(carry - up * WORD_BASE);
        carry = up;
    }
    return carry;
}

static s64 power_of_two_at_least(s64 n) {
    s64 p = 1;
    while (p < n) p *= 2;
    return p;
}

// The cyclic convolution of a and b, n long (a power of two), modulo the three primes, its
// first coefficients carried into out[0 .. words); *carry gets what carries out of the top.
static bool convolve_and_join(Engine* engine, u32* out, s64 words, const u32* a, s64 na, const u32* b,
                              s64 nb, s64 n, s64 coefficients, u64* carry) {
    ArenaMark mark = scratch_mark(engine);
    u32* r1 = words_push(engine, n);
    u32* r2 = words_push(engine, n);
    u32* r3 = words_push(engine, n);
    u32* fb = words_push(engine, n);
    u32* roots = words_push(engine, n);
    u32* inverse_roots = words_push(engine, n);
    bool done = r1 && r2 && r3 && fb && roots && inverse_roots &&
                convolve<PRIME_1>(engine, r1, fb, roots, inverse_roots, n, a, na, b, nb) &&
                convolve<PRIME_2>(engine, r2, fb, roots, inverse_roots, n, a, na, b, nb) &&
                convolve<PRIME_3>(engine, r3, fb, roots, inverse_roots, n, a, na, b, nb);
    if (done) *carry = join_remainders(out, words, r1, r2, r3, coefficients);
    scratch_release(engine, mark);
    return done;
}

// One transform: na + nb <= NTT_MAX_WORDS, nb <= NTT_MAX_WORDS / 2.
static bool multiply_once(Engine* engine, u32* out, const u32* a, s64 na, const u32* b, s64 nb) {
    s64 coefficients = na + nb - 1;
    s64 n = power_of_two_at_least(coefficients);
    if (n < 2) n = 2;
    u64 carry;   // none: the product has na + nb words
    return convolve_and_join(engine, out, na + nb, a, na, b, nb, n, coefficients, &carry);
}

bool words_mul_ntt(Engine* engine, u32* out, const u32* a, s64 na, const u32* b, s64 nb) {
    words_longer_first(&a, &na, &b, &nb);
    // A much longer a goes in pieces, each transformed with b at about twice b's length
    // (and never longer than NTT_MAX_WORDS); the pieces' products are added up in out.
    s64 max_words = engine->ntt_max_words < NTT_MAX_WORDS ? engine->ntt_max_words : NTT_MAX_WORDS;
    s64 piece = power_of_two_at_least(2 * nb) - nb + 1;
    if (piece + nb > max_words) piece = max_words - nb;
    if (nb > max_words / 2) {
        // Both long: split b as well (only with arenas far larger than the program's).
        s64 half = nb / 2;
        ArenaMark mark = scratch_mark(engine);
        u32* high = words_push(engine, na + nb - half);
        bool done = high && words_mul_ntt(engine, out, a, na, b, half) &&
                    words_mul_ntt(engine, high, a, na, b + half, nb - half);
        if (done) {
            for (s64 i = na + half; i < na + nb; i++) out[i] = 0;
            words_add(out + half, na + nb - half, high, na + nb - half);
        }
        scratch_release(engine, mark);
        return done;
    }
    if (na <= piece) return multiply_once(engine, out, a, na, b, nb);
    for (s64 i = 0; i < na + nb; i++) out[i] = 0;
    ArenaMark mark = scratch_mark(engine);
    u32* part = words_push(engine, piece + nb);
    bool done = part != nullptr;
    for (s64 at = 0; done && at < na; at += piece) {
        s64 length = na - at < piece ? na - at : piece;
        done = multiply_once(engine, part, a + at, length, b, nb);
        if (done) words_add(out + at, na + nb - at, part, length + nb);
    }
    scratch_release(engine, mark);
    return done;
}

// The cyclic convolution of length L is the product modulo 10^(9 L) - 1 once its carries are
// taken round: 10^(9 L) is 1 there. Its coefficients obey the bound at the top of the file
// (each is a sum of at most min(na, nb) word products).
bool words_mul_wrapped(Engine* engine, u32* out, const u32* a, s64 na, const u32* b, s64 nb, s64 L) {
    ASSERT(L >= 2 && (L & (L - 1)) == 0 && L <= NTT_MAX_WORDS && na <= L && nb <= L);
    u64 carry;
    if (!convolve_and_join(engine, out, L, a, na, b, nb, L, L, &carry)) return false;
    while (carry) {
        for (s64 i = 0; i < L && carry; i++) {
            u64 t = out[i] + carry;
            carry = t / WORD_BASE;
            out[i] = (u32)(t - carry * WORD_BASE);
        }
    }
    return true;
}

s64 wrapped_length(const Engine* engine, s64 n, s64 na, s64 nb) {
    s64 shorter = na < nb ? na : nb;
    if (shorter < engine->ntt_from_words) return 0;
    s64 L = power_of_two_at_least(n + 2);
    s64 max_words = engine->ntt_max_words < NTT_MAX_WORDS ? engine->ntt_max_words : NTT_MAX_WORDS;
    if (L > max_words || na > L || nb > L) return 0;
    return L < power_of_two_at_least(na + nb - 1) ? L : 0;
}

bool words_sub_product_wrapped(Engine* engine, u32* x, s64 nx, const u32* a, s64 na, const u32* b,
                               s64 nb, s64 L) {
    ASSERT(nx <= 2 * L);
    static const u32 one = 1;
    ArenaMark mark = scratch_mark(engine);
    u32* p = words_push(engine, L);
    u32* r = words_push(engine, L + 1);
    bool made = p && r && words_mul_wrapped(engine, p, a, na, b, nb, L);
    if (made) {
        // x modulo 10^(9 L) - 1: its words from L on fold onto the low ones, and what carries
        // out of the top comes back at the bottom (once: the sum is below 2 x 10^(9 L) - 1).
        s64 low = nx < L ? nx : L;
        for (s64 i = 0; i < low; i++) r[i] = x[i];
        for (s64 i = low; i <= L; i++) r[i] = 0;
        if (nx > L) words_add(r, L + 1, x + L, nx - L);
        if (r[L]) {
            r[L] = 0;
            words_add(r, L + 1, &one, 1);
        }
        // r - p modulo 10^(9 L) - 1 is the difference itself, which is below that modulus.
        if (words_compare(r, L, p, L) >= 0) {
            words_sub(r, L, p, L);
        } else {
            for (s64 i = 0; i < L; i++) p[i] = WORD_BASE - 1 - p[i];
            words_add(r, L, p, L);
        }
        bool modulus = true;   // 10^(9 L) - 1 stands for 0
        for (s64 i = 0; i < L && modulus; i++) modulus = r[i] == WORD_BASE - 1;
        for (s64 i = 0; i < nx; i++) x[i] = i < L && !modulus ? r[i] : 0;
    }
    scratch_release(engine, mark);
    return made;
}
