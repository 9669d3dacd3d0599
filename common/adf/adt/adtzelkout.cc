// Escaping of texts for the column-store engine's query syntax.
//
// adf_zelk_escape_string prepares a text for a single-quoted constant of the
// engine's query algebra; adf_zelk_escape_json_string for a string inside
// JSON.  Both work in place on a NUL-terminated text held in a buffer of
// `size` bytes: either the whole escaped text and its NUL fit and 0 is
// returned, or the text is left exactly as it was and -1 is returned.
//
// The JSON form escapes every byte below 0x20, not only the five with short
// forms: the others become \u00XX, so the result is always a valid JSON
// string body (RFC 8259 forbids raw control characters there).

#include <cstring>

#include "adf.h"

namespace {

// Bytes of the escaped form of one byte, or 1 when it stays as it is.
size_t quote_width(unsigned char c) { return (c == '\'' || c == '\\') ? 2 : 1; }

// Short JSON escape letter of c, or 0 when c has none.
char json_short(unsigned char c)
{
    switch (c) {
        case '\b': return 'b';
        case '\t': return 't';
        case '\n': return 'n';
        case '\f': return 'f';
        case '\r': return 'r';
        case '"': return '"';
        case '\\': return '\\';
        default: return 0;
    }
}

size_t json_width(unsigned char c)
{
    if (json_short(c) != 0) return 2;
    return c < 0x20 ? 6 : 1;  // \u00XX
}

// Writes the escaped form of c ending just before `end`; returns the new end.
char *put_quoted(char *end, unsigned char c)
{
    *--end = static_cast<char>(c);
    if (quote_width(c) == 2) *--end = '\\';
    return end;
}

char *put_json(char *end, unsigned char c)
{
    static const char hex[] = "0123456789abcdef";
    if (char s = json_short(c)) {
        *--end = s;
        *--end = '\\';
    } else if (c < 0x20) {
        *--end = hex[c & 0xF];
        *--end = hex[c >> 4];
        *--end = '0';
        *--end = '0';
        *--end = 'u';
        *--end = '\\';
    } else {
        *--end = static_cast<char>(c);
    }
    return end;
}

// Escapes text in place: measures first, so nothing is written unless the
// result fits; then rewrites from the back, which never overtakes the bytes
// still to be read because every byte only grows.
template <size_t (*Width)(unsigned char), char *(*Put)(char *, unsigned char)>
int escape_in_place(char *text, size_t size)
{
    if (text == nullptr || size == 0) return -1;
    // A text that is not terminated inside its buffer is refused untouched.
    const size_t len = strnlen(text, size);
    if (len == size) return -1;

    size_t out_len = 0;
    for (size_t i = 0; i < len; ++i) {
        out_len += Width(static_cast<unsigned char>(text[i]));
        if (out_len >= size)  // the NUL would not fit
            return -1;
    }
    if (out_len == len) return 0;

    text[out_len] = '\0';
    char *end = text + out_len;
    for (size_t i = len; i-- > 0;) end = Put(end, static_cast<unsigned char>(text[i]));
    return 0;
}

}  // namespace

extern "C" int adf_zelk_escape_string(char *text, size_t size)
{
    return escape_in_place<quote_width, put_quoted>(text, size);
}

extern "C" int adf_zelk_escape_json_string(char *text, size_t size)
{
    return escape_in_place<json_width, put_json>(text, size);
}
