// Packed decimals: text, integer and double conversions, add, divide and
// compare. Values are worked on as a sign, a scale and a digit string.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "cv.h"
#include "ex.h"
#include "mh.h"

namespace {

constexpr int kMaxPrec = 39;
// Room for a dividend scaled for a quotient of 39 digits plus a rounding
// digit, and for shifting a 39-digit value by a 39-digit scale.
constexpr int kCap = 128;

// A decimal: d[0] is the least significant digit; value = digits / 10^scale.
struct Dec {
    bool neg = false;
    int scale = 0;
    int n = 0;  // digits in use
    uint8_t d[kCap];
};

bool valid_ps(int32_t p, int32_t s) { return p >= 1 && p <= kMaxPrec && s >= 0 && s <= p; }

// Drops leading zeros (keeps n == 0 for the value 0).
void trim(Dec &x)
{
    while (x.n > 0 && x.d[x.n - 1] == 0) --x.n;
}

bool is_zero(const Dec &x) { return x.n == 0; }

STATUS unpack(const void *packed, int32_t p, int32_t s, Dec &x)
{
    if (!packed || !valid_ps(p, s)) return CV_SYNTAX;
    const u_char *b = static_cast<const u_char *>(packed);
    int nbytes = p / 2 + 1;
    // Nibbles: [pad when p is even] digits... sign.
    int nib = (p % 2 == 0) ? 1 : 0;
    x.n = p;
    x.scale = s;
    for (int i = 0; i < p; ++i, ++nib) {
        u_char byte = b[nib / 2];
        uint8_t v = (nib % 2 == 0) ? byte >> 4 : byte & 0x0F;
        if (v > 9) return CV_SYNTAX;
        x.d[p - 1 - i] = v;
    }
    u_char sign = b[nbytes - 1] & 0x0F;
    x.neg = sign == 0xB || sign == 0xD;
    trim(x);
    if (is_zero(x)) x.neg = false;
    return OK;
}

// Adds one unit in the last place to the magnitude.
void increment(Dec &x)
{
    int i = 0;
    while (i < x.n && x.d[i] == 9) x.d[i++] = 0;
    if (i < x.n)
        ++x.d[i];
    else
        x.d[x.n++] = 1;  // callers leave room: n < kCap
}

// Brings x to scale s: zeros appended, or digits dropped with rounding half
// away from zero (round) or truncation. False when the digits would not fit
// the work area (the value is then far beyond 39 digits).
bool rescale(Dec &x, int s, bool round)
{
    if (s > x.scale) {
        int k = s - x.scale;
        if (x.n + k >= kCap) {
            if (is_zero(x)) {
                x.scale = s;
                return true;
            }
            return false;
        }
        std::memmove(x.d + k, x.d, static_cast<size_t>(x.n));
        std::memset(x.d, 0, static_cast<size_t>(k));
        if (x.n) x.n += k;
        x.scale = s;
        return true;
    }
    int k = x.scale - s;
    if (k == 0) return true;
    uint8_t first_dropped = k - 1 < x.n ? x.d[k - 1] : 0;
    if (k >= x.n) {
        x.n = 0;
    } else {
        std::memmove(x.d, x.d + k, static_cast<size_t>(x.n - k));
        x.n -= k;
    }
    x.scale = s;
    if (round && first_dropped >= 5) increment(x);
    if (is_zero(x)) x.neg = false;
    return true;
}

// Writes x as packed (p, s); x must be trimmed. CV_OVERFLOW when it does not
// fit in p digits at scale s.
STATUS pack(Dec x, int32_t p, int32_t s, bool round, void *packed)
{
    if (!packed || !valid_ps(p, s)) return CV_SYNTAX;
    if (x.n - x.scale > p - s) return CV_OVERFLOW;  // integer digits (before rounding)
    if (!rescale(x, s, round)) return CV_OVERFLOW;
    trim(x);
    if (x.n > p) return CV_OVERFLOW;
    u_char *b = static_cast<u_char *>(packed);
    int nbytes = p / 2 + 1;
    std::memset(b, 0, static_cast<size_t>(nbytes));
    int nib = (p % 2 == 0) ? 1 : 0;
    for (int i = 0; i < p; ++i, ++nib) {
        int pos = p - 1 - i;
        uint8_t v = pos < x.n ? x.d[pos] : 0;
        b[nib / 2] |= (nib % 2 == 0) ? static_cast<u_char>(v << 4) : v;
    }
    b[nbytes - 1] |= (x.neg && !is_zero(x)) ? 0x0D : 0x0C;
    return OK;
}

// Magnitude comparison of two trimmed values of the same scale.
int cmp_mag(const Dec &a, const Dec &b)
{
    if (a.n != b.n) return a.n < b.n ? -1 : 1;
    for (int i = a.n - 1; i >= 0; --i)
        if (a.d[i] != b.d[i]) return a.d[i] < b.d[i] ? -1 : 1;
    return 0;
}

// a += b (magnitudes, same scale); a needs room for one more digit.
void add_mag(Dec &a, const Dec &b)
{
    int n = std::max(a.n, b.n);
    for (int i = a.n; i < n; ++i) a.d[i] = 0;
    int carry = 0;
    for (int i = 0; i < n; ++i) {
        int v = a.d[i] + (i < b.n ? b.d[i] : 0) + carry;
        carry = v >= 10;
        a.d[i] = static_cast<uint8_t>(carry ? v - 10 : v);
    }
    a.n = n;
    if (carry) a.d[a.n++] = 1;
}

// a -= b (magnitudes, same scale, |a| >= |b|).
void sub_mag(Dec &a, const Dec &b)
{
    int borrow = 0;
    for (int i = 0; i < a.n; ++i) {
        int v = a.d[i] - (i < b.n ? b.d[i] : 0) - borrow;
        borrow = v < 0;
        a.d[i] = static_cast<uint8_t>(borrow ? v + 10 : v);
    }
    trim(a);
}

// a + b into a; both trimmed. False when the work area is too small.
bool add(Dec &a, Dec b)
{
    int s = std::max(a.scale, b.scale);
    if (!rescale(a, s, false) || !rescale(b, s, false)) return false;
    if (a.n >= kCap - 1 || b.n >= kCap - 1) return false;
    if (a.neg == b.neg) {
        add_mag(a, b);
    } else if (cmp_mag(a, b) >= 0) {
        sub_mag(a, b);
    } else {
        sub_mag(b, a);
        a = b;
    }
    if (is_zero(a)) a.neg = false;
    return true;
}

void from_u64(uint64_t v, bool neg, Dec &x)
{
    x.neg = neg && v != 0;
    x.scale = 0;
    x.n = 0;
    while (v) {
        x.d[x.n++] = static_cast<uint8_t>(v % 10);
        v /= 10;
    }
}

void from_i64(int64_t v, Dec &x)
{
    uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    from_u64(mag, v < 0, x);
}

// The integer part, truncated toward zero, within [lo, hi].
STATUS to_i64(Dec x, int64_t lo, int64_t hi, int64_t *value)
{
    rescale(x, 0, false);
    trim(x);
    if (x.n > 19) return CV_OVERFLOW;
    uint64_t mag = 0;
    for (int i = x.n - 1; i >= 0; --i) {
        if (mag > (UINT64_MAX - x.d[i]) / 10) return CV_OVERFLOW;
        mag = mag * 10 + x.d[i];
    }
    uint64_t lim = x.neg ? 0 - static_cast<uint64_t>(lo) : static_cast<uint64_t>(hi);
    if (mag > lim) return CV_OVERFLOW;
    *value = x.neg ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
    return OK;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// Reads [blanks][sign]digits[decimal digits][e[sign]digits][blanks]. The
// exponent is taken only when exponent is true. Fraction digits past
// keep_frac are dropped (they cannot change a rounding half away from zero
// at a scale below keep_frac). CV_SYNTAX, or CV_OVERFLOW when the integer
// part has more than 39 significant digits.
STATUS parse(const char *text, char decimal, bool exponent, int keep_frac, Dec &x)
{
    if (!text) return CV_SYNTAX;
    const char *p = text;
    while (blank(*p)) ++p;
    x.neg = false;
    if (*p == '+' || *p == '-') x.neg = *p++ == '-';
    const char *int_start = p;
    while (*p >= '0' && *p <= '9') ++p;
    const char *int_end = p;
    const char *frac_start = p, *frac_end = p;
    if (*p == decimal && decimal != '\0') {
        frac_start = ++p;
        while (*p >= '0' && *p <= '9') ++p;
        frac_end = p;
    }
    if (int_end == int_start && frac_end == frac_start) return CV_SYNTAX;
    long exp = 0;
    if (exponent && (*p == 'e' || *p == 'E')) {
        ++p;
        bool eneg = false;
        if (*p == '+' || *p == '-') eneg = *p++ == '-';
        if (*p < '0' || *p > '9') return CV_SYNTAX;
        for (; *p >= '0' && *p <= '9'; ++p)
            if (exp < 100000) exp = exp * 10 + (*p - '0');
        if (eneg) exp = -exp;
    }
    while (blank(*p)) ++p;
    if (*p) return CV_SYNTAX;
    // Place value (power of ten) of every written digit: the i-th digit of
    // the run int_start..int_end, frac_start..frac_end has power
    // int_len - 1 - i + exp.
    const long int_len = int_end - int_start;
    const long frac_len = frac_end - frac_start;
    auto digit_at = [&](long i) {
        return static_cast<uint8_t>((i < int_len ? int_start[i] : frac_start[i - int_len]) - '0');
    };
    long first = 0;
    while (first < int_len + frac_len && digit_at(first) == 0) ++first;
    x.n = 0;
    x.scale = 0;
    if (first == int_len + frac_len) {
        x.neg = false;
        return OK;
    }
    long top = int_len - 1 - first + exp;  // power of the first significant digit
    if (top >= kMaxPrec) return CV_OVERFLOW;
    if (top < -keep_frac) {
        x.neg = false;
        return OK;
    }
    long low = std::max<long>(int_len - 1 - (int_len + frac_len - 1) + exp, -keep_frac);
    long bottom = std::min<long>(low, 0);  // integers are written down to 10^0
    x.scale = static_cast<int>(-bottom);
    for (long pw = bottom; pw <= top; ++pw) {
        long i = int_len - 1 - pw + exp;  // index of the digit of power pw
        x.d[x.n++] = (i >= first && i < int_len + frac_len) ? digit_at(i) : 0;
    }
    trim(x);
    if (is_zero(x)) x.neg = false;
    return OK;
}

// ---- Same-scale addition straight on the packed digits ----
// Digits are held as 48 BCD nibbles in three 64-bit words, least
// significant word first.
struct Bcd {
    uint64_t w[3];
};

constexpr uint64_t kSixes = 0x6666666666666666ULL;
constexpr uint64_t kNines = 0x9999999999999999ULL;
constexpr uint64_t kOnes = 0x1111111111111111ULL;

uint64_t be64_at(const u_char *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

void put_be64(u_char *p, uint64_t v)
{
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

// The n bytes at b (n <= 20) as one big-endian number in three words, least
// significant first; whole-word reads inside the n bytes only.
inline __attribute__((always_inline)) void load_be(const u_char *b, int n, uint64_t raw[3])
{
    uint64_t w0 = 0, w1 = 0, w2 = 0;
    if (n >= 16) {
        w0 = be64_at(b + n - 8);
        w1 = be64_at(b + n - 16);
        if (n > 16) w2 = be64_at(b) >> (8 * (24 - n));
    } else if (n >= 8) {
        w0 = be64_at(b + n - 8);
        if (n > 8) w1 = be64_at(b) >> (8 * (16 - n));
    } else {
        for (int k = 0; k < n; ++k) w0 = w0 << 8 | b[k];
    }
    raw[0] = w0;
    raw[1] = w1;
    raw[2] = w2;
}

// Writes the low n bytes (n <= 20) of the number in raw at out, big-endian.
// Whole words are written inside the n bytes only: a head word first, then
// the words that overlap it.
inline __attribute__((always_inline)) void store_be(u_char *out, int n, const uint64_t raw[3])
{
    if (n >= 16) {
        int r = n - 16;
        if (r) put_be64(out, raw[2] << (8 * (8 - r)) | raw[1] >> (8 * r));
        put_be64(out + n - 16, raw[1]);
        put_be64(out + n - 8, raw[0]);
    } else if (n >= 8) {
        int r = n - 8;
        if (r) put_be64(out, raw[1] << (8 * (8 - r)) | raw[0] >> (8 * r));
        put_be64(out + n - 8, raw[0]);
    } else {
        for (int k = n - 1, shift = 0; k >= 0; --k, shift += 8)
            out[k] = static_cast<u_char>(raw[0] >> shift);
    }
}

// Loads the p digits of a packed value; false for a digit nibble above 9.
inline __attribute__((always_inline)) bool load_bcd(const u_char *b, int32_t p, Bcd &x, bool &neg)
{
    int n = p / 2 + 1;
    uint64_t raw[3];
    load_be(b, n, raw);
    u_char sign = b[n - 1] & 0x0F;
    neg = sign == 0xB || sign == 0xD;
    // Drop the sign nibble.
    x.w[0] = raw[0] >> 4 | raw[1] << 60;
    x.w[1] = raw[1] >> 4 | raw[2] << 60;
    x.w[2] = raw[2] >> 4;
    // The n bytes hold p digits and, for an even precision, a pad nibble on
    // top, which is no digit.
    if (p % 2 == 0) x.w[p / 16] &= ~(0xFULL << (4 * (p % 16)));
    uint64_t bad = 0;
    for (uint64_t v : x.w) {
        // Checked in a general register: gathered into a vector, the words
        // would be read back from the stack as soon as they are written
        // there, which stalls.
        __asm__("" : "+r"(v));
        bad |= (v >> 3) & ((v >> 2) | (v >> 1));
    }
    return (bad & kOnes) == 0;
}

// r = a + b + carry over 16 BCD digits; answers the carry out.
unsigned add16(uint64_t a, uint64_t b, unsigned carry, uint64_t &r)
{
    using u128 = unsigned __int128;
    u128 t1 = static_cast<u128>(a) + kSixes;
    u128 t2 = t1 + b + carry;
    u128 t3 = t1 ^ b;
    u128 t4 = t2 ^ t3;
    u128 mask = (static_cast<u128>(1) << 64) | (kOnes & ~0xFULL);
    u128 t5 = ~t4 & mask;
    u128 t6 = (t5 >> 2) | (t5 >> 3);
    r = static_cast<uint64_t>(t2 - t6);
    return static_cast<unsigned>(t2 >> 64);
}

unsigned add_bcd(const Bcd &a, const Bcd &b, unsigned carry, Bcd &r)
{
    for (int i = 0; i < 3; ++i) carry = add16(a.w[i], b.w[i], carry, r.w[i]);
    return carry;
}

Bcd nines(const Bcd &a) { return {{kNines - a.w[0], kNines - a.w[1], kNines - a.w[2]}}; }

// Packed a + b of any scales into (p, s).
__attribute__((noinline)) STATUS add_general(const void *a, int32_t pa, int32_t sa, const void *b,
                                             int32_t pb, int32_t sb, int32_t p, int32_t s,
                                             void *result)
{
    Dec x, y;
    STATUS st = unpack(a, pa, sa, x);
    if (st == OK) st = unpack(b, pb, sb, y);
    if (st != OK) return st;
    if (!add(x, y)) return CV_OVERFLOW;
    return pack(x, p, s, false, result);
}

// Packed a + b of one scale into precision p; CV_OVERFLOW when the sum needs
// more than p digits. CV_SYNTAX for a bad digit.  Inlined where the
// precisions are known, so that the words stay in registers.
inline __attribute__((always_inline)) STATUS add_same_scale_body(const u_char *a, int32_t pa,
                                                                 const u_char *b, int32_t pb,
                                                                 int32_t p, u_char *out)
{
    Bcd x, y, r;
    bool xneg, yneg;
    if (!load_bcd(a, pa, x, xneg) || !load_bcd(b, pb, y, yneg)) return CV_SYNTAX;
    bool neg = xneg;
    if (xneg == yneg) {
        add_bcd(x, y, 0, r);
    } else if (add_bcd(x, nines(y), 1, r)) {
        // |x| >= |y|: r = |x| - |y|, the sign of x
    } else {
        // |x| < |y|: r holds 10^48 - (|y| - |x|)
        Bcd zero{{0, 0, 0}};
        add_bcd(nines(r), zero, 1, r);
        neg = yneg;
    }
    // At most p digits.
    int word = p / 16, bit = 4 * (p % 16);
    if (word < 3) {
        if (bit && (r.w[word] >> bit)) return CV_OVERFLOW;
        if (!bit && r.w[word]) return CV_OVERFLOW;
        for (int i = word + 1; i < 3; ++i)
            if (r.w[i]) return CV_OVERFLOW;
    }
    bool zero = !(r.w[0] | r.w[1] | r.w[2]);
    // Digits and the sign nibble back into bytes, most significant first.
    uint64_t raw[3];
    raw[0] = r.w[0] << 4 | ((neg && !zero) ? 0x0D : 0x0C);
    raw[1] = r.w[1] << 4 | r.w[0] >> 60;
    raw[2] = r.w[2] << 4 | r.w[1] >> 60;
    int n = p / 2 + 1;
    store_be(out, n, raw);
    return OK;
}

__attribute__((noinline)) STATUS add_same_scale(const u_char *a, int32_t pa, const u_char *b,
                                                int32_t pb, int32_t p, u_char *out)
{
    return add_same_scale_body(a, pa, b, pb, p, out);
}

// Two values of the largest precision (a running sum's) and one scale: the
// sum has that precision too.
STATUS add_same_scale_max(const u_char *a, const u_char *b, u_char *out)
{
    return add_same_scale_body(a, kMaxPrec, b, kMaxPrec, kMaxPrec, out);
}

}  // namespace

extern "C" {

STATUS CVapk(const char *text, char decimal, int32_t p, int32_t s, void *packed)
{
    if (!valid_ps(p, s)) return CV_SYNTAX;
    Dec x;
    STATUS st = parse(text, decimal, false, kMaxPrec + 1, x);
    if (st != OK) return st;
    return pack(x, p, s, true, packed);
}

STATUS CVpka(const void *packed, int32_t p, int32_t s, char decimal, int32_t width,
             int32_t out_scale, int32_t option, char *buffer, int32_t *length)
{
    Dec x;
    STATUS st = unpack(packed, p, s, x);
    if (st != OK) return st;
    if (!buffer || out_scale < 0 || out_scale > kMaxPrec) return CV_SYNTAX;
    rescale(x, out_scale, true);
    trim(x);
    char text[kCap];
    int len = 0;
    if (x.neg) text[len++] = '-';
    int int_digits = std::max(x.n - out_scale, 1);
    for (int i = int_digits + out_scale - 1; i >= 0; --i) {
        if (i == out_scale - 1) text[len++] = decimal;
        text[len++] = static_cast<char>('0' + (i < x.n ? x.d[i] : 0));
    }
    int out = len;
    int lead = 0;
    if (option != CV_PK_NOWIDTH) {
        if (width < 0 || len > width) return CV_OVERFLOW;
        if (option == CV_PK_RIGHT) {
            lead = width - len;
            out = width;
        } else if (option == CV_PK_LEFT) {
            out = width;
        }
    }
    std::memset(buffer, ' ', static_cast<size_t>(out));
    std::memcpy(buffer + lead, text, static_cast<size_t>(len));
    buffer[out] = '\0';
    if (length) *length = out;
    return OK;
}

STATUS CVpkpk(const void *packed, int32_t p, int32_t s, int32_t tp, int32_t ts, void *result)
{
    Dec x;
    STATUS st = unpack(packed, p, s, x);
    return st != OK ? st : pack(x, tp, ts, true, result);
}

STATUS CVpkl8(const void *packed, int32_t p, int32_t s, int64_t *value)
{
    Dec x;
    STATUS st = unpack(packed, p, s, x);
    if (st != OK) return st;
    return value ? to_i64(x, INT64_MIN, INT64_MAX, value) : CV_SYNTAX;
}

STATUS CVpkl(const void *packed, int32_t p, int32_t s, int32_t *value)
{
    Dec x;
    STATUS st = unpack(packed, p, s, x);
    if (st != OK) return st;
    if (!value) return CV_SYNTAX;
    int64_t v;
    st = to_i64(x, INT32_MIN, INT32_MAX, &v);
    if (st == OK) *value = static_cast<int32_t>(v);
    return st;
}

STATUS CVl8pk(int64_t value, int32_t p, int32_t s, void *packed)
{
    Dec x;
    from_i64(value, x);
    return pack(x, p, s, true, packed);
}

STATUS CVlpk(int32_t value, int32_t p, int32_t s, void *packed)
{
    return CVl8pk(value, p, s, packed);
}

STATUS CVfpk(int32_t p, int32_t s, void *packed, double value)
{
    if (!valid_ps(p, s)) return CV_SYNTAX;
    if (!std::isfinite(value)) return CV_OVERFLOW;
    char text[64];
    // The shortest digits that read back as the value (scientific: a large
    // whole number would otherwise be printed with all its binary digits).
    auto r = std::to_chars(text, text + sizeof text - 1, value, std::chars_format::scientific);
    *r.ptr = '\0';
    Dec x;
    STATUS st = parse(text, '.', true, kMaxPrec + 1, x);
    if (st != OK) return st;
    return pack(x, p, s, true, packed);
}

STATUS CVpkf(const void *packed, int32_t p, int32_t s, double *value)
{
    Dec x;
    STATUS st = unpack(packed, p, s, x);
    if (st != OK) return st;
    if (!value) return CV_SYNTAX;
    char text[64];
    int len = 0;
    if (x.neg) text[len++] = '-';
    if (is_zero(x)) text[len++] = '0';
    for (int i = x.n - 1; i >= 0; --i) text[len++] = static_cast<char>('0' + x.d[i]);
    text[len++] = 'e';
    text[len++] = '-';
    if (x.scale >= 10) text[len++] = static_cast<char>('0' + x.scale / 10);
    text[len++] = static_cast<char>('0' + x.scale % 10);
    double d = 0;
    std::from_chars(text, text + len, d);
    *value = d;
    return OK;
}

STATUS CVpkf8(const void *packed, int32_t p, int32_t s, double *value)
{
    return CVpkf(packed, p, s, value);
}

int32_t MHpkcmp(const void *a, int32_t pa, int32_t sa, const void *b, int32_t pb, int32_t sb)
{
    Dec x, y;
    if (unpack(a, pa, sa, x) != OK || unpack(b, pb, sb, y) != OK) return 0;
    if (x.neg != y.neg) return x.neg ? -1 : 1;
    int s = std::max(x.scale, y.scale);
    rescale(x, s, false);
    rescale(y, s, false);
    int c = cmp_mag(x, y);
    return x.neg ? -c : c;
}

STATUS MHpkadd(const void *a, int32_t pa, int32_t sa, const void *b, int32_t pb, int32_t sb,
               void *result, int32_t *rp, int32_t *rs)
{
    if (!a || !b || !valid_ps(pa, sa) || !valid_ps(pb, sb)) return CV_SYNTAX;
    int s = std::max(sa, sb);
    int p = std::min(std::max(pa - sa, pb - sb) + 1 + s, kMaxPrec);
    if (sa == sb && result) {
        const auto *ua = static_cast<const u_char *>(a);
        const auto *ub = static_cast<const u_char *>(b);
        auto *out = static_cast<u_char *>(result);
        STATUS st = (pa == kMaxPrec && pb == kMaxPrec) ? add_same_scale_max(ua, ub, out)
                                                       : add_same_scale(ua, pa, ub, pb, p, out);
        if (st != OK) return st;
        if (rp) *rp = p;
        if (rs) *rs = s;
        return OK;
    }
    STATUS st = add_general(a, pa, sa, b, pb, sb, p, s, result);
    if (st != OK) return st;
    if (rp) *rp = p;
    if (rs) *rs = s;
    return OK;
}

STATUS MHpkdiv(const void *a, int32_t pa, int32_t sa, const void *b, int32_t pb, int32_t sb,
               void *result, int32_t *rp, int32_t *rs)
{
    Dec x, y;
    STATUS st = unpack(a, pa, sa, x);
    if (st == OK) st = unpack(b, pb, sb, y);
    if (st != OK) return st;
    if (!rp || !rs || !valid_ps(*rp, *rs)) return CV_SYNTAX;
    if (is_zero(y)) return MH_DIVIDE_BY_ZERO;
    int qs = *rs;
    // q = (X / 10^sa) / (Y / 10^sb); with one more digit for the rounding:
    // Q = X * 10^(qs + 1 - sa + sb) / Y.
    int shift = qs + 1 - sa + sb;
    Dec num = x;
    num.neg = false;
    num.scale = 0;
    if (shift > 0) {
        if (num.n + shift >= kCap) return CV_OVERFLOW;
        num.scale = -shift;  // rescale to 0 appends shift zeros
        rescale(num, 0, false);
    } else if (shift < 0) {
        num.scale = -shift;
        rescale(num, 0, false);
    }
    trim(num);
    Dec den = y;
    den.neg = false;
    den.scale = 0;
    // Long division, most significant digit first.
    Dec q;
    q.n = num.n;
    Dec rem;
    rem.n = 0;
    rem.scale = 0;
    for (int i = num.n - 1; i >= 0; --i) {
        // rem = rem * 10 + digit
        std::memmove(rem.d + 1, rem.d, static_cast<size_t>(rem.n));
        rem.d[0] = num.d[i];
        ++rem.n;
        trim(rem);
        uint8_t digit = 0;
        while (cmp_mag(rem, den) >= 0) {
            sub_mag(rem, den);
            ++digit;
        }
        q.d[i] = digit;
    }
    trim(q);
    q.scale = qs + 1;
    q.neg = x.neg != y.neg;
    if (is_zero(q)) q.neg = false;
    return pack(q, *rp, qs, true, result);
}

}  // extern "C"

// ---- Arithmetic into a result of given precision and scale ----
// Overflow raises EXDECOVF and a zero divisor EXDIVZERO; the result is then
// a packed zero of the result's precision and scale (when they are valid).

namespace {

// a * b (magnitudes and sign); false when the work area is too small.
bool multiply(const Dec &a, const Dec &b, Dec &r)
{
    r = Dec{};
    if (a.n + b.n >= kCap) return false;
    r.n = a.n + b.n;
    std::memset(r.d, 0, static_cast<size_t>(r.n));
    for (int i = 0; i < a.n; ++i) {
        int carry = 0;
        for (int j = 0; j < b.n; ++j) {
            const int v = r.d[i + j] + a.d[i] * b.d[j] + carry;
            r.d[i + j] = static_cast<uint8_t>(v % 10);
            carry = v / 10;
        }
        for (int k = i + b.n; carry; ++k) {
            const int v = r.d[k] + carry;
            r.d[k] = static_cast<uint8_t>(v % 10);
            carry = v / 10;
        }
    }
    r.scale = a.scale + b.scale;
    r.neg = a.neg != b.neg;
    trim(r);
    if (is_zero(r)) r.neg = false;
    return true;
}

STATUS packed_zero(void *result, int32_t p, int32_t s)
{
    Dec z;
    z.n = 0;
    return pack(z, p, s, false, result);
}

// Finishes one operation: st is the outcome so far, x the exact value.
STATUS finish(STATUS st, const Dec &x, void *result, int32_t p, int32_t s)
{
    if (st == OK) st = pack(x, p, s, true, result);
    if (st == OK) return OK;
    if (st == CV_OVERFLOW) EXsignal(EXDECOVF, 0);
    if (st == MH_DIVIDE_BY_ZERO) EXsignal(EXDIVZERO, 0);
    packed_zero(result, p, s);
    return st;
}

STATUS add_or_sub(const void *a, int32_t pa, int32_t sa, const void *b, int32_t pb, int32_t sb,
                  void *result, int32_t p, int32_t s, bool negate_b)
{
    Dec x, y;
    STATUS st = unpack(a, pa, sa, x);
    if (st == OK) st = unpack(b, pb, sb, y);
    if (st == OK) {
        if (negate_b && !is_zero(y)) y.neg = !y.neg;
        if (!add(x, y)) st = CV_OVERFLOW;
    }
    return finish(st, x, result, p, s);
}

}  // namespace

STATUS MHn_pkadd(const void *a, int32_t pa, int32_t sa, const void *b, int32_t pb, int32_t sb,
                 void *result, int32_t p, int32_t s)
{
    return add_or_sub(a, pa, sa, b, pb, sb, result, p, s, false);
}

STATUS MHn_pksub(const void *a, int32_t pa, int32_t sa, const void *b, int32_t pb, int32_t sb,
                 void *result, int32_t p, int32_t s)
{
    return add_or_sub(a, pa, sa, b, pb, sb, result, p, s, true);
}

STATUS MHn_pkmul(const void *a, int32_t pa, int32_t sa, const void *b, int32_t pb, int32_t sb,
                 void *result, int32_t p, int32_t s)
{
    Dec x, y, r;
    STATUS st = unpack(a, pa, sa, x);
    if (st == OK) st = unpack(b, pb, sb, y);
    if (st == OK && !multiply(x, y, r)) st = CV_OVERFLOW;
    return finish(st, r, result, p, s);
}

STATUS MHn_pkdiv(const void *a, int32_t pa, int32_t sa, const void *b, int32_t pb, int32_t sb,
                 void *result, int32_t p, int32_t s)
{
    int32_t rp = p, rs = s;
    STATUS st = valid_ps(p, s) ? OK : CV_SYNTAX;
    if (st == OK) st = MHpkdiv(a, pa, sa, b, pb, sb, result, &rp, &rs);
    Dec none;
    none.n = 0;
    return st == OK ? OK : finish(st, none, result, p, s);
}

STATUS MHpkneg(const void *a, int32_t p, int32_t s, void *result)
{
    Dec x;
    STATUS st = unpack(a, p, s, x);
    if (st == OK && !is_zero(x)) x.neg = !x.neg;
    return finish(st, x, result, p, s);
}

STATUS MHpkabs(const void *a, int32_t p, int32_t s, void *result)
{
    Dec x;
    STATUS st = unpack(a, p, s, x);
    x.neg = false;
    return finish(st, x, result, p, s);
}
