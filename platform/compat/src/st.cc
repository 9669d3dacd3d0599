// The string layer's table of routines and the string helpers: compare,
// bounded character search, bounded copy and padded move.
#include "st.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cm.h"

namespace {

using uc = unsigned char;

// A negative len means s is NUL-terminated; a null s counts as empty whatever len says.
int32_t text_len(const char *s, int32_t len)
{
    if (!s) return 0;
    return len < 0 ? static_cast<int32_t>(std::strlen(s)) : len;
}

// Bytes of the character at p, never past end.
int32_t char_len(const uc *p, const uc *end)
{
    // The clamp keeps a lead byte near the end of a counted text from sending reads past it.
    int32_t n = CMbytecnt(p);
    return n < end - p ? n : static_cast<int32_t>(end - p);
}

// Used only when skipping blanks, to drop the two-byte sequence it tests for in non-UTF-8
// double-byte mode.
bool dbl_blank(const uc *p, const uc *end)
{
    return !CM_isUTF8 && CM_isDBL && end - p >= 2 && p[0] == 0xA1 && p[1] == 0xA1 &&
           (CM_AttrTab[0xA1] & 0x190) == 0x190;
}

// One text read character by character, lowered on request.
struct Reader {
    const uc *p, *end;
    bool lower, skip;
    // buf holds the current character's n bytes and at indexes the next one to hand out; at == n
    // means buf is used up.
    uc buf[8];
    int32_t n = 0, at = 0;

    Reader(const char *s, int32_t len, bool lower_, bool skip_)
        : p(reinterpret_cast<const uc *>(s)), end(p + len), lower(lower_), skip(skip_)
    {}

    // The next byte that counts, or -1 at the end.
    int next()
    {
        while (at == n) {
            if (p >= end) return -1;
            // With skip set, blanks are dropped anywhere in the text, so "a b" and "ab" compare
            // equal.
            if (skip && *p == ' ') {
                ++p;
                continue;
            }
            if (skip && dbl_blank(p, end)) {
                p += 2;
                continue;
            }
            int32_t len = char_len(p, end);
            // CMtolower works on this zero-padded copy rather than on the text near end.
            uc src[8] = {0};
            std::memcpy(src, p, static_cast<size_t>(len));
            n = len;
            if (lower) {
                uc low[8];
                int32_t m = CMtolower(src, low);
                // The lowered form is used only when it is 1 to 4 bytes; otherwise the character
                // compares as it stands.
                if (m > 0 && m <= 4) {
                    std::memcpy(buf, low, static_cast<size_t>(m));
                    n = m;
                } else {
                    std::memcpy(buf, src, static_cast<size_t>(len));
                }
            } else {
                std::memcpy(buf, src, static_cast<size_t>(len));
            }
            at = 0;
            p += len;
        }
        return buf[at++];
    }
};

}  // namespace

extern "C" int32_t QXSTxcompare(const char *a, int32_t alen, const char *b, int32_t blen,
                                int32_t ignore_case, int32_t skip_blanks)
{
    Reader x(a, text_len(a, alen), ignore_case != 0, skip_blanks != 0);
    Reader y(b, text_len(b, blen), ignore_case != 0, skip_blanks != 0);
    for (;;) {
        int cx = x.next(), cy = y.next();
        // Bytes are compared one by one. The -1 at end sorts below every byte, so "ab" against
        // "abc" gives -1. Results are only -1, 0 or 1.
        if (cx != cy) return cx < cy ? -1 : 1;
        if (cx < 0) return 0;
    }
}

extern "C" int32_t STcompare(const char *a, int32_t alen, const char *b, int32_t blen,
                             int32_t ignore_case)
{
    return QXSTxcompare(a, alen, b, blen, ignore_case, 0);
}

extern "C" char *STindex(const char *text, const char *delim, int32_t length)
{
    if (!text || !delim || !*delim || length < 0) return nullptr;
    const uc *p = reinterpret_cast<const uc *>(text);
    // A length of 0 means search up to the NUL.
    const uc *end = length ? p + length : p + std::strlen(text);
    const uc *d = reinterpret_cast<const uc *>(delim);
    // dlen is the byte count of delim's first character, so only that one character is searched
    // for.
    int32_t dlen = CMbytecnt(d);
    for (int32_t i = 1; i < dlen; ++i)
        if (!d[i]) dlen = i;  // a delimiter cut short by its NUL
    // Steps over whole characters, so a match never starts inside a multibyte character.
    while (p < end) {
        int32_t n = char_len(p, end);
        if (n == dlen && std::memcmp(p, d, static_cast<size_t>(n)) == 0)
            return const_cast<char *>(reinterpret_cast<const char *>(p));
        p += n;
    }
    return nullptr;
}

// Copies at most size - 1 bytes and returns the count copied, not the source length: "hello" with
// size 4 gives "hel" and 3. A null src gives an empty string.
extern "C" size_t STlcopy(const char *src, char *dst, size_t size)
{
    if (!dst || size == 0) return 0;
    size_t n = 0;
    if (src)
        while (n + 1 < size && src[n]) ++n;
    if (n) std::memcpy(dst, src, n);
    dst[n] = '\0';
    return n;
}

// Fills exactly dstlen bytes with no terminator: "ab" with pad ' ' and dstlen 5 gives "ab   ". A
// longer src is cut to dstlen bytes.
extern "C" void QXSTmove(const char *src, char pad, int32_t dstlen, char *dst)
{
    if (!dst || dstlen <= 0) return;
    size_t room = static_cast<size_t>(dstlen);
    size_t n = src ? strnlen(src, room) : 0;
    if (n) std::memcpy(dst, src, n);
    std::memset(dst + n, pad, room - n);
}

// Splits line in place and points words into it. *count gives the room on entry and the number
// found on return. For a "b c" d the words are a, b c and d. Once room is reached, the rest of the
// line is left untouched.
extern "C" int32_t STgetwords(char *line, int32_t *count, char **words)
{
    const int32_t room = count && *count > 0 ? *count : 0;
    int32_t n = 0;
    char *p = line;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (p && *p && n < room) {
        while (space(*p)) ++p;
        if (!*p) break;
        if (*p == '"') {
            // A quoted word whole, without its quotes; an open quote runs
            // to the end of the line.
            words[n++] = ++p;
            while (*p && *p != '"') ++p;
        } else {
            words[n++] = p;
            while (*p && !space(*p)) ++p;
        }
        // Overwrites the separator or closing quote so each word ends; at the end of the line
        // there is nothing to write.
        if (*p) *p++ = '\0';
    }
    if (count) *count = n;
    return n;
}

extern "C" char *QXSTprintf(char *buffer, size_t size, const char *format, ...)
{
    // With size at least 1, vsnprintf always terminates the buffer and cuts output that is too
    // long.
    if (buffer == nullptr || size == 0) return buffer;
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buffer, size, format, ap);
    va_end(ap);
    return buffer;
}

// Slots 5, 7 and 8 belong to the character-services routines.
ST_FUNC ST_fvp[ST_SLOTS] = {
    reinterpret_cast<ST_FUNC>(STcompare),   // 0
    nullptr,                                // 1
    reinterpret_cast<ST_FUNC>(STindex),     // 2
    reinterpret_cast<ST_FUNC>(STindex),     // 3
    reinterpret_cast<ST_FUNC>(STgetwords),  // 4
    reinterpret_cast<ST_FUNC>(STccompare),  // 5
    nullptr,                                // 6
    reinterpret_cast<ST_FUNC>(STtrimlen),   // 7
    reinterpret_cast<ST_FUNC>(STtrim),      // 8
};
