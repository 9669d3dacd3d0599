// 64-bit integer addition with the overflow exception, powers, decimal
// rounding of doubles, and the two random-number generators.
#include <sys/random.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <random>

#include "ex.h"
#include "mh.h"

extern "C" int64_t MHi8add(int64_t a, int64_t b)
{
    int64_t sum;
    if (__builtin_add_overflow(a, b, &sum)) EXsignal(EXINTOVF, 0);
    return sum;  // the wrapped sum when the handler lets the raiser go on
}

extern "C" int64_t MHi8sub(int64_t a, int64_t b)
{
    int64_t r;
    // As in MHi8add, the wrapped result comes back if the overflow handler returns.
    if (__builtin_sub_overflow(a, b, &r)) EXsignal(EXINTOVF, 0);
    return r;
}

extern "C" int64_t MHi8mul(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r)) EXsignal(EXINTOVF, 0);
    return r;
}

extern "C" int64_t MHi8div(int64_t a, int64_t b)
{
    if (b == 0) {
        // If the handler returns, the result is 0.
        EXsignal(EXDIVZERO, 0);
        return 0;
    }
    // INT64_MIN / -1 is the only quotient out of range. It is caught before dividing because that
    // division is undefined behaviour in C++.
    if (a == INT64_MIN && b == -1) {
        EXsignal(EXINTOVF, 0);
        return INT64_MIN;  // the wrapped quotient
    }
    return a / b;
}

extern "C" double MHsin(double x) { return std::sin(x); }
extern "C" double MHcos(double x) { return std::cos(x); }
extern "C" double MHtan(double x) { return std::tan(x); }
extern "C" double MHasin(double x) { return std::asin(x); }
extern "C" double MHacos(double x) { return std::acos(x); }
extern "C" double MHatan(double x) { return std::atan(x); }
extern "C" double MHatan2(double y, double x) { return std::atan2(y, x); }
extern "C" double MHexp(double x) { return std::exp(x); }
extern "C" double MHln(double x) { return std::log(x); }
extern "C" double MHsqrt(double x) { return std::sqrt(x); }
extern "C" double MHpow(double x, double y) { return std::pow(x, y); }

// n converts to double exactly, so the result is std::pow with an integral exponent.
extern "C" double MHipow(double x, int32_t n) { return std::pow(x, static_cast<double>(n)); }

namespace {

// Rounds x at 10^-n on its shortest decimal digits.
double round_decimal(double x, int32_t n, bool half_up)
{
    // NaN, the infinities and both zeros are returned unchanged.
    if (!std::isfinite(x) || x == 0) return x;
    // Past these bounds the answer needs no digits: n > 400 keeps every digit a double can have,
    // and n < -400 drops them all, giving a zero of x's sign.
    if (n > 400) return x;
    if (n < -400) return x < 0 ? -0.0 : 0.0;
    char text[64];
    // to_chars in scientific format gives the shortest digits that read back as x. Rounding
    // therefore works on that decimal form rather than on the binary expansion.
    auto r = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific);
    // text: [-]d[.ddd]e[+-]dd
    const char *p = text;
    bool neg = *p == '-';
    if (neg) ++p;
    char digits[32];
    int nd = 0;
    for (; p < r.ptr && *p != 'e'; ++p)
        if (*p != '.') digits[nd++] = *p;
    int exp = 0;
    // Skips the 'e' and an optional '+', since from_chars takes no leading plus.
    std::from_chars(p + 1 + (p[1] == '+'), r.ptr, exp);
    // digits[i] has the power exp - i; keep the powers >= -n.
    long keep = static_cast<long>(exp) + n + 1;
    if (keep >= nd) return x;
    bool up = false;
    // keep < 0 drops everything: 0.004 with n = 1 has exp -3 and keep -1, giving 0. With keep 0
    // only the rounding digit counts: 0.06 rounds up to "1" at scale -1, which is 0.1.
    if (keep < 0) {
        nd = 0;
    } else {
        // Rounding applies to the magnitude, with the sign kept apart, so halves go away from
        // zero. MHtrunc passes false and just drops digits toward zero.
        up = half_up && digits[keep] >= '5';
        nd = static_cast<int>(keep);
    }
    // value = digits[0..nd) * 10^(exp - nd + 1), plus one unit when up.
    long scale = static_cast<long>(exp) - nd + 1;
    if (up) {
        int i = nd - 1;
        while (i >= 0 && digits[i] == '9') digits[i--] = '0';
        if (i >= 0) {
            ++digits[i];
        } else {
            std::memmove(digits + 1, digits, static_cast<size_t>(nd));
            digits[0] = '1';
            ++nd;
        }
    }
    if (nd == 0) return neg ? -0.0 : 0.0;
    char out[64];
    int len = 0;
    if (neg) out[len++] = '-';
    std::memcpy(out + len, digits, static_cast<size_t>(nd));
    len += nd;
    out[len++] = 'e';
    auto e = std::to_chars(out + len, out + sizeof out, scale);
    double result = 0;
    auto r2 = std::from_chars(out, e.ptr, result);
    if (r2.ec == std::errc::result_out_of_range)  // rounded up past the largest double
        result = (scale > 0 ? HUGE_VAL : 0.0) * (neg ? -1 : 1);
    return result;
}

// One generator behind a lock, seeded from the system's random source until
// a seed is given.
struct Generator {
    std::mutex lock;
    std::mt19937_64 engine;
    Generator()
    {
        uint64_t seed = 0;
        // The seed comes from getrandom. If that returns fewer than 8 bytes, two random_device
        // draws are joined into 64 bits instead.
        if (getrandom(&seed, sizeof seed, 0) != static_cast<ssize_t>(sizeof seed))
            seed = static_cast<uint64_t>(std::random_device{}()) << 32 ^ std::random_device{}();
        engine.seed(seed);
    }
    void seed(int32_t s)
    {
        std::lock_guard<std::mutex> hold(lock);
        // The seed goes through uint32_t, so a negative seed uses its 32-bit pattern and equal
        // seeds repeat the same sequence.
        engine.seed(static_cast<uint64_t>(static_cast<uint32_t>(s)));
    }
    uint64_t next()
    {
        std::lock_guard<std::mutex> hold(lock);
        return engine();
    }
};

Generator &integers()
{
    // A function-local static is built once, on first use, even if first calls happen at the same
    // time. integers and floats are separate generators, so seeding one leaves the other's
    // sequence alone.
    static Generator g;
    return g;
}

Generator &floats()
{
    static Generator g;
    return g;
}

}  // namespace

extern "C" double MHround(double x, int32_t n) { return round_decimal(x, n, true); }
extern "C" double MHtrunc(double x, int32_t n) { return round_decimal(x, n, false); }

extern "C" void MHsrand2(int32_t seed) { integers().seed(seed); }
// The top 24 bits give a value in [0, 2^24). MHrand3's top 31 bits give [0, 2^31).
extern "C" int32_t MHrand2(void) { return static_cast<int32_t>(integers().next() >> 40); }
extern "C" int32_t MHrand3(void) { return static_cast<int32_t>(integers().next() >> 33); }
extern "C" void QXFPsrand(int32_t seed) { floats().seed(seed); }
// The top 53 bits times 2^-53 give a value in [0, 1) that is always a multiple of 2^-53.
extern "C" double QXFPrand(void) { return static_cast<double>(floats().next() >> 11) * 0x1.0p-53; }
