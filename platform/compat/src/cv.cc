// Numeric conversions of texts.
#include <locale.h>
#include <stdlib.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cm.h"
#include "cv.h"

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// Integer text: blanks, optional sign, digits, blanks.
STATUS text_to_i64(const char *text, int64_t min, int64_t max, int64_t *value)
{
    if (!text || !value) return CV_SYNTAX;
    const char *p = text;
    while (blank(*p)) ++p;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    if (*p < '0' || *p > '9') return CV_SYNTAX;
    // Accumulate negatively so that the smallest value fits.
    int64_t v = 0;
    bool overflow = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        int d = *p - '0';
        if (v < (INT64_MIN + d) / 10)
            overflow = true;
        else
            v = v * 10 - d;
    }
    while (blank(*p)) ++p;
    if (*p) return CV_SYNTAX;
    if (!neg) {
        if (v == INT64_MIN)
            overflow = true;
        else
            v = -v;
    }
    if (overflow || v < min || v > max) return CV_OVERFLOW;
    *value = v;
    return OK;
}

STATUS cv_al(const char *text, int32_t *value)
{
    int64_t v;
    STATUS s = text_to_i64(text, INT32_MIN, INT32_MAX, &v);
    if (s == OK && value) *value = static_cast<int32_t>(v);
    return value ? s : CV_SYNTAX;
}

STATUS cv_al8(const char *text, int64_t *value)
{
    return text_to_i64(text, INT64_MIN, INT64_MAX, value);
}

void cv_lower(char *text)
{
    if (!text) return;
    u_char *p = reinterpret_cast<u_char *>(text);
    while (*p) {
        int32_t n = CMbytecnt(p);
        for (int32_t i = 1; i < n; ++i)
            if (!p[i]) return;  // a character cut short by the end: leave it
        u_char low[4];
        if (CMtolower(p, low) == n) std::memcpy(p, low, static_cast<size_t>(n));
        p += n;
    }
}

const CV_FUNCTIONS cv_functions = {cv_al, cv_al8, cv_lower};

}  // namespace

extern "C" const CV_FUNCTIONS *const CV_fvp = &cv_functions;

extern "C" STATUS CVaf(const char *text, char decimal, double *value)
{
    if (!text || !value) return CV_SYNTAX;
    const char *p = text;
    while (blank(*p)) ++p;
    // Rewrite into the C locale's form, checking the syntax on the way.
    std::string s;
    if (*p == '+' || *p == '-') s.push_back(*p++);
    size_t digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) s.push_back(*p);
    if (*p == decimal) {
        ++p;
        s.push_back('.');
        for (; *p >= '0' && *p <= '9'; ++p, ++digits) s.push_back(*p);
    }
    if (!digits) return CV_SYNTAX;
    if (*p == 'e' || *p == 'E') {
        s.push_back('e');
        ++p;
        if (*p == '+' || *p == '-') s.push_back(*p++);
        if (*p < '0' || *p > '9') return CV_SYNTAX;
        for (; *p >= '0' && *p <= '9'; ++p) s.push_back(*p);
    }
    while (blank(*p)) ++p;
    if (*p) return CV_SYNTAX;
    static locale_t c_numeric = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    errno = 0;
    double d =
        c_numeric ? strtod_l(s.c_str(), nullptr, c_numeric) : std::strtod(s.c_str(), nullptr);
    if (errno == ERANGE && std::isinf(d)) return CV_OVERFLOW;
    *value = d;  // an underflow gives 0 or a subnormal value
    return OK;
}

namespace {

// Digits of v at the end of a 20-byte area; returns where they start.
char *u64_digits(uint64_t v, char *end)
{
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
    uint64_t mag = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char *p = u64_digits(mag, end);
    if (value < 0) *--p = '-';
    int32_t n = static_cast<int32_t>(end - p);
    std::memcpy(buffer, p, static_cast<size_t>(n));
    buffer[n] = '\0';
    return n;
}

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
