// The string layer's comparison of c texts and the trimming of trailing
// white space (slots 5, 7 and 8 of the string table).
#include "st.h"

#include <cstring>

#include "cm.h"

namespace {

// The double-byte blank 0xA1 0xA1 of a double-byte installation.
bool dbl_blank(const u_char *p, const u_char *end)
{
    return !CM_isUTF8 && CM_isDBL && end - p >= 2 && p[0] == 0xA1 && p[1] == 0xA1 &&
           (CM_AttrTab[0xA1] & 0x190) == 0x190;
}

// Bytes of the character at p, never past end.
ptrdiff_t char_len(const u_char *p, const u_char *end)
{
    ptrdiff_t n = CMbytecnt(p);
    return n < end - p ? n : end - p;
}

// White space of one byte: ASCII white space, and in a single-byte set
// every byte whose attribute word says white space.
bool white_byte(u_char c)
{
    if (c < 0x80 || (!CM_isUTF8 && !CM_isDBL)) return (CM_AttrTab[c] & CM_A_SPACE) != 0;
    return false;
}

// The bytes of a c text that count in a comparison, one at a time.
struct CText {
    const u_char *p, *end;
    const u_char *char_end;  // end of the character p is inside

    CText(const char *text, int32_t len)
        : p(reinterpret_cast<const u_char *>(text)), end(p + (len > 0 && text ? len : 0)),
          char_end(p)
    {}

    // The next byte that counts, or -1 at the end.
    int next()
    {
        while (p < end) {
            if (p == char_end) {
                if (*p == ' ' || *p == '\0') {
                    char_end = ++p;
                    continue;
                }
                if (dbl_blank(p, end)) {
                    p += 2;
                    char_end = p;
                    continue;
                }
                char_end = p + char_len(p, end);
            }
            return *p++;
        }
        return -1;
    }
};

// Length of a text without its trailing white space, by whole characters.
int32_t trimmed(const u_char *s, int32_t len)
{
    if (!s || len <= 0) return 0;
    const u_char *end = s + len;
    if (CM_isUTF8 || !CM_isDBL) {
        // Every byte of white space is a whole character here: in UTF-8 no
        // byte below 0x80 is part of a longer character.
        while (end > s && white_byte(end[-1])) --end;
        return static_cast<int32_t>(end - s);
    }
    // Double-byte: a second byte may look like a first byte, so walk from
    // the start.
    const u_char *keep = s;
    for (const u_char *p = s; p < end;) {
        ptrdiff_t n = char_len(p, end);
        bool white = (n == 1 && white_byte(*p)) || (n == 2 && dbl_blank(p, end));
        p += n;
        if (!white) keep = p;
    }
    return static_cast<int32_t>(keep - s);
}

}  // namespace

extern "C" {

int32_t STccompare(const char *a, int32_t alen, const char *b, int32_t blen)
{
    CText x(a, alen), y(b, blen);
    for (;;) {
        int cx = x.next(), cy = y.next();
        if (cx != cy) return cx < cy ? -1 : 1;  // -1 (ended) sorts first
        if (cx < 0) return 0;
    }
}

int32_t STtrimlen(const char *text, int32_t len)
{
    return trimmed(reinterpret_cast<const u_char *>(text), len);
}

int32_t STtrim(char *text)
{
    if (!text) return 0;
    size_t n = std::strlen(text);
    if (n > INT32_MAX) n = INT32_MAX;
    int32_t keep = trimmed(reinterpret_cast<const u_char *>(text), static_cast<int32_t>(n));
    text[keep] = '\0';
    return keep;
}

}  // extern "C"
