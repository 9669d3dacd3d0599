// Numeric conversions of texts.
#include <locale.h>
#include <stdlib.h>

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cm.h"
#include "cv.h"

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// Integer text: blanks, optional sign, digits, blanks.
template <typename T> STATUS text_to_int(const char *text, T *value)
{
    if (!text || !value) return CV_SYNTAX;
    const char *p = text;
    while (blank(*p)) ++p;
    // The pointer p stays on a '-' because std::from_chars reads a leading minus but rejects a
    // plus, so only a '+' is stepped over. For "  -42 ", p is at '-', digits is at '4' and end is
    // just past '2'.
    const char *digits = p;
    if (*p == '+')
        digits = ++p;
    else if (*p == '-')
        digits = p + 1;
    // A sign with no digit, as in "-", "+-5" or "+ 5", is a syntax error.
    if (*digits < '0' || *digits > '9') return CV_SYNTAX;
    const char *end = digits;
    while (*end >= '0' && *end <= '9') ++end;
    const char *q = end;
    while (blank(*q)) ++q;
    // Only trailing blanks may follow the digits, so "12a" and "1 2" are both syntax errors.
    if (*q) return CV_SYNTAX;
    T v;
    // The range check comes from T. For int32_t, "2147483648" returns CV_OVERFLOW while
    // "-2147483648" fits.
    auto r = std::from_chars(p, end, v);
    if (r.ec == std::errc::result_out_of_range) return CV_OVERFLOW;
    if (r.ec != std::errc() || r.ptr != end) return CV_SYNTAX;
    *value = v;
    return OK;
}

STATUS cv_al(const char *text, int32_t *value) { return text_to_int(text, value); }

STATUS cv_al8(const char *text, int64_t *value) { return text_to_int(text, value); }

// Characters are lowercased in place, and CMbytecnt gives the byte length of each multibyte
// character.
void cv_lower(char *text)
{
    if (!text) return;
    u_char *p = reinterpret_cast<u_char *>(text);
    while (*p) {
        int32_t n = CMbytecnt(p);
        for (int32_t i = 1; i < n; ++i)
            if (!p[i]) return;  // a character cut short by the end: leave it
        u_char low[4];
        // A character is replaced only when its lowercase form has the same byte count, so the
        // text never changes length.
        if (CMtolower(p, low) == n) std::memcpy(p, low, static_cast<size_t>(n));
        p += n;
    }
}

// This is the function table that CV_fvp exposes.
const CV_FUNCTIONS cv_functions = {cv_al, cv_al8, cv_lower};

}  // namespace

extern "C" const CV_FUNCTIONS *const CV_fvp = &cv_functions;

// The decimal argument names the separator the text uses: with ',', "1,5" gives 1.5. The text is
// first checked and copied into buf in the form std::from_chars expects.
extern "C" STATUS CVaf(const char *text, char decimal, double *value)
{
    if (!text || !value) return CV_SYNTAX;
    const char *p = text;
    while (blank(*p)) ++p;
    // Check the syntax and copy the number in the C form ('.' as the
    // decimal point, no '+').
    char buf[128];
    size_t n = 0;
    // Once buf is full, put drops further characters and clears fits, but the syntax check still
    // runs to the end.
    bool fits = true;
    auto put = [&](char c) {
        if (n < sizeof buf)
            buf[n++] = c;
        else
            fits = false;
    };
    if (*p == '+' || *p == '-') {
        if (*p == '-') put('-');
        ++p;
    }
    // The count covers digits on both sides of the separator, so "5." and ",5" (with ',' as
    // decimal) are accepted, while a lone separator is not.
    size_t digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) put(*p);
    if (*p == decimal) {
        ++p;
        put('.');
        for (; *p >= '0' && *p <= '9'; ++p, ++digits) put(*p);
    }
    if (!digits) return CV_SYNTAX;
    if (*p == 'e' || *p == 'E') {
        put('e');
        ++p;
        if (*p == '+' || *p == '-') put(*p++);
        // An exponent needs at least one digit, so "1e" and "1e+" are syntax errors.
        if (*p < '0' || *p > '9') return CV_SYNTAX;
        for (; *p >= '0' && *p <= '9'; ++p) put(*p);
    }
    while (blank(*p)) ++p;
    if (*p) return CV_SYNTAX;
    double d = 0;
    if (fits) {
        // from_chars fails for a value outside the double range, such as "1e400", and so does a
        // text too long for buf. Both cases reach the strtod path below.
        auto r = std::from_chars(buf, buf + n, d);
        if (r.ec == std::errc() && r.ptr == buf + n) {
            *value = d;
            return OK;
        }
    }
    // A very long text, or one beyond the double range: the C library tells
    // an overflow from an underflow.
    std::string s;
    // The text is rebuilt from the start, dropping blanks and every '+'. After the syntax check,
    // blanks can only stand before or after the number.
    for (const char *q = text; *q; ++q) {
        if (blank(*q) || *q == '+') continue;
        s.push_back(*q == decimal ? '.' : *q);
    }
    // The "C" numeric locale is created once, on the first call, so strtod_l reads '.' whatever
    // the process locale is. If newlocale fails, plain strtod is used instead.
    static locale_t c_numeric = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    errno = 0;
    d = c_numeric ? strtod_l(s.c_str(), nullptr, c_numeric) : std::strtod(s.c_str(), nullptr);
    // strtod sets ERANGE for both overflow and underflow, and only an infinite result counts as
    // overflow.
    if (errno == ERANGE && std::isinf(d)) return CV_OVERFLOW;
    *value = d;  // an underflow gives 0 or a subnormal value
    return OK;
}

extern "C" STATUS CVafL(const char *text, char decimal, double *value, int32_t precision)
{
    (void)precision;  // every digit is read
    return CVaf(text, decimal, value);
}

// The value is formatted with the printf conversion that format selects. *length receives the
// character count without the terminating NUL.
extern "C" STATUS CVfa(double value, int32_t width, int32_t prec, char format, char decimal,
                       char *buffer, int32_t *length)
{
    if (!buffer) return CV_SYNTAX;
    if (width < 0) width = 0;
    // The precision is clamped to the range 0..CV_FA_MAX_PREC, and a negative width counts as 0.
    prec = std::clamp(prec, 0, CV_FA_MAX_PREC);
    char conv;
    bool pad = true;
    switch (format) {
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G': conv = format; break;
        case 'F': conv = 'f'; break;
        case 'l':
        case 'L':
            pad = false;
            conv = 'g';
            break;
        default:  // 'n' and anything else
            conv = 'g';
            break;
    }
    char fmt[16];
    // This builds "%*.*e", "%*.*f" or "%*.*g"; the width and precision are passed as arguments.
    std::snprintf(fmt, sizeof fmt, "%%*.*%c", conv);
    int w = pad ? width : 0;
    // The text must fit the caller's max(width, prec + 10) bytes: a longer
    // 'f' text (a huge value) is written in the exponent form instead, which
    // always fits.
    int need = std::snprintf(nullptr, 0, fmt, w, prec, value);
    // Example: width 10, prec 2, value 1e30 with 'f' needs 34 characters, which is more than
    // max(10, 12). It switches to 'e' and gives "1.00e+30".
    if (need > std::max(width, prec + 10) && conv == 'f') {
        std::snprintf(fmt, sizeof fmt, "%%*.*%c", 'e');
        need = std::snprintf(nullptr, 0, fmt, w, prec, value);
    }
    // The buffer must hold need + 1 bytes, which includes the NUL.
    std::snprintf(buffer, static_cast<size_t>(need) + 1, fmt, w, prec, value);
    // Each '.' in the formatted text is replaced by the caller's decimal character.
    if (decimal != '.')
        for (int i = 0; i < need; ++i)
            if (buffer[i] == '.') buffer[i] = decimal;
    if (length) *length = need;
    return OK;
}

namespace {

// Digits of v at the end of a 20-byte area; returns where they start.
char *u64_digits(uint64_t v, char *end)
{
    // The digits are written backwards from end, and at least one is always written, so 0 gives
    // "0".
    char *p = end;
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    return p;
}

int32_t signed_text(int64_t value, char *buffer)
{
    if (!buffer) return 0;
    char tmp[24];
    char *end = tmp + sizeof tmp;
    // The magnitude is negated in unsigned arithmetic, so INT64_MIN yields 9223372036854775808
    // without overflow.
    uint64_t mag = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char *p = u64_digits(mag, end);
    if (value < 0) *--p = '-';
    // The text is at most 20 digits plus a sign, and buffer receives n + 1 bytes including the
    // NUL.
    int32_t n = static_cast<int32_t>(end - p);
    std::memcpy(buffer, p, static_cast<size_t>(n));
    buffer[n] = '\0';
    return n;
}

// The value is left-padded with pad up to width, and the count is returned. No NUL is written.
// Example: 42, width 5, '0' gives "00042" and returns 5; a width below the digit count adds no
// padding.
int32_t padded(uint64_t value, int32_t width, char pad, char *out)
{
    if (!out) return 0;
    char tmp[24];
    char *end = tmp + sizeof tmp;
    char *p = u64_digits(value, end);
    int32_t n = static_cast<int32_t>(end - p);
    int32_t fill = width > n ? width - n : 0;
    std::memset(out, pad, static_cast<size_t>(fill));
    std::memcpy(out + fill, p, static_cast<size_t>(n));
    return fill + n;
}

}  // namespace

// CVla, CVla8 and CVna all share signed_text, with 32-bit values widened to int64_t first.
extern "C" int32_t CVla(int32_t value, char *buffer) { return signed_text(value, buffer); }
extern "C" int32_t CVla8(int64_t value, char *buffer) { return signed_text(value, buffer); }
extern "C" int32_t CVna(int32_t value, char *buffer) { return signed_text(value, buffer); }
extern "C" int32_t CVulaZ(uint64_t value, int32_t width, char *out)
{
    return padded(value, width, '0', out);
}
extern "C" int32_t CVulaS(uint64_t value, int32_t width, char *out)
{
    return padded(value, width, ' ', out);
}

namespace {

// Only hexadecimal digits between optional blanks are read. There is no sign and no "0x" prefix,
// so "0x1F" stops at 'x' and is a syntax error.
STATUS read_hex(const char *text, uint64_t limit, uint64_t *value)
{
    if (!text || !value) return CV_SYNTAX;
    const char *p = text;
    while (*p == ' ' || *p == '\t') ++p;
    const char *digits = p;
    uint64_t v = 0;
    bool overflow = false;
    for (;; ++p) {
        int d;
        if (*p >= '0' && *p <= '9')
            d = *p - '0';
        else if (*p >= 'a' && *p <= 'f')
            d = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F')
            d = *p - 'A' + 10;
        else
            break;
        // The test v > (limit - d) / 16 is equivalent to v * 16 + d > limit, but it cannot wrap.
        // With limit 0xFFFFFFFF, v 0xFFFFFFF and d 15, the limit is not exceeded and the result is
        // 0xFFFFFFFF.
        if (v > (limit - static_cast<uint64_t>(d)) / 16) overflow = true;
        v = v * 16 + static_cast<uint64_t>(d);
    }
    if (p == digits) return CV_SYNTAX;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p) return CV_SYNTAX;
    // Scanning continues after an overflow, so a syntax error later in the text takes precedence
    // over CV_OVERFLOW.
    if (overflow) return CV_OVERFLOW;
    *value = v;
    return OK;
}

}  // namespace

// The pointer is written as lowercase hexadecimal with no prefix or leading zeros, at most 16
// digits plus a NUL. A null pointer gives "0".
extern "C" void CVptrax(const void *pointer, char *text)
{
    if (!text) return;
    std::snprintf(text, 17, "%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
}

extern "C" STATUS CVaxptr(const char *text, void **pointer)
{
    uint64_t v = 0;
    const STATUS st = read_hex(text, UINTPTR_MAX, &v);
    if (st == OK && pointer) *pointer = reinterpret_cast<void *>(static_cast<uintptr_t>(v));
    // A null pointer argument gives CV_SYNTAX even when the text is valid.
    return pointer ? st : CV_SYNTAX;
}

extern "C" STATUS CVuahxl(const char *text, uint32_t *value)
{
    uint64_t v = 0;
    const STATUS st = read_hex(text, UINT32_MAX, &v);
    if (st == OK && value) *value = static_cast<uint32_t>(v);
    return value ? st : CV_SYNTAX;
}
