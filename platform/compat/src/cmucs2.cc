// The converters between UTF-8, UTF-16 and UTF-32 (little-endian), the
// single-byte and double-byte sets of the maps, and raw bytes; their
// counting forms; the in-place re-encoding of UTF-16 as UTF-8; the case
// mappers. One loop (convert) serves every pair: a decoder reads one
// character of the source form, an encoder writes it in the target form.
#include "cmucs2.h"

#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "cm.h"
#include "cm_internal.h"

namespace {

// How a decoder's read ended: a whole character, bytes that form none, or a character cut off by
// the end of the input.
enum Kind { kChar, kSplit, kInvalid };

struct Decoded {
    uint32_t cp;
    int32_t len;  // bytes of the character, of the invalid bytes, or of the cut part
    Kind kind;
};

// ---- decoders: one character at s, never reading at or past e (s < e) ----

struct Utf8Dec {
    static constexpr int kAsciiWidth = 1;  // a byte below 0x80 is that character
    // For a bad lead or second byte, len is 1, so the next read starts right after the lead; for a
    // later bad byte, len counts the bytes before it.
    static Decoded get(const u_char *s, const u_char *e)
    {
        const uint32_t b0 = s[0];
        if (b0 < 0x80) return {b0, 1, kChar};
        // 0x80..0xBF cannot start a character, and 0xC0 and 0xC1 would only give overlong forms of
        // ASCII.
        if (b0 < 0xC2 || b0 > 0xF4) return {0, 1, kInvalid};
        const int need = b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
        u_char lo = 0x80, hi = 0xBF;  // the second byte's range
        // Narrowing the second byte's range per lead byte rejects overlong three- and four-byte
        // forms; e.g. E0 80 80 would be an overlong U+0000.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
        const ptrdiff_t avail = e - s;
        if (avail < 2) return {0, 1, kSplit};
        if (s[1] < lo || s[1] > hi) return {0, 1, kInvalid};
        // Keeps the lead's payload bits: for need 2 that is 5 bits (0x1F), for 3 it is 4 bits, for
        // 4 it is 3 bits.
        uint32_t cp = b0 & (0xFF >> (need + 1));
        cp = (cp << 6) | (s[1] & 0x3F);
        for (int i = 2; i < need; ++i) {
            // Cut off after i bytes: len is the part present, which convert drops as one invalid
            // piece when the input ends.
            if (avail <= i) return {0, i, kSplit};
            if ((s[i] & 0xC0) != 0x80) return {0, i, kInvalid};
            cp = (cp << 6) | (s[i] & 0x3F);
        }
        return {cp, need, kChar};
    }
    // A well-formed character with at least 4 bytes of input left.
    static bool quick(const u_char *s, uint32_t &cp, int &len)
    {
        const uint32_t b0 = s[0];
        if (b0 >= 0xC2 && b0 < 0xE0) {
            if ((s[1] & 0xC0) != 0x80) return false;
            cp = ((b0 & 0x1F) << 6) | (s[1] & 0x3F);
            len = 2;
            return true;
        }
        // The three-byte form is checked after decoding instead: cp below 0x800 is overlong and
        // D800..DFFF are surrogates, the cases get excludes through its second-byte ranges.
        if ((b0 & 0xF0) == 0xE0) {
            if (((s[1] & 0xC0) != 0x80) | ((s[2] & 0xC0) != 0x80)) return false;
            cp = ((b0 & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F);
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
            len = 3;
            return true;
        }
        // Four-byte leads and bad lead bytes go through get, which reads no more than the 4 bytes
        // the caller guarantees.
        Decoded c = get(s, s + 4);
        cp = c.cp;
        len = c.len;
        return c.kind == kChar;
    }
};

struct Ucs2Dec {
    static constexpr int kAsciiWidth = 2;
    static Decoded get(const u_char *s, const u_char *e)
    {
        const ptrdiff_t avail = e - s;
        // A cut unit or pair reports every remaining byte as its length, so at the end of input
        // all of them are dropped together.
        if (avail < 2) return {0, static_cast<int32_t>(avail), kSplit};
        const uint32_t u = s[0] | (static_cast<uint32_t>(s[1]) << 8);
        if (u < 0xD800 || u > 0xDFFF) return {u, 2, kChar};
        if (u >= 0xDC00) return {0, 2, kInvalid};  // a low surrogate alone
        if (avail < 4) return {0, static_cast<int32_t>(avail), kSplit};
        const uint32_t u2 = s[2] | (static_cast<uint32_t>(s[3]) << 8);
        // A high surrogate not followed by a low one is invalid on its own 2 bytes, so the next
        // unit is read again as a character. E.g. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        if (u2 < 0xDC00 || u2 > 0xDFFF) return {0, 2, kInvalid};
        return {0x10000 + ((u - 0xD800) << 10) + (u2 - 0xDC00), 4, kChar};
    }
    static bool quick(const u_char *s, uint32_t &cp, int &len)
    {
        const uint32_t u = s[0] | (static_cast<uint32_t>(s[1]) << 8);
        if (u < 0xD800 || u > 0xDFFF) {
            cp = u;
            len = 2;
            return true;
        }
        Decoded c = get(s, s + 4);
        cp = c.cp;
        len = c.len;
        return c.kind == kChar;
    }
};

struct Ucs4Dec {
    static constexpr int kAsciiWidth = 4;
    static Decoded get(const u_char *s, const u_char *e)
    {
        const ptrdiff_t avail = e - s;
        if (avail < 4) return {0, static_cast<int32_t>(avail), kSplit};
        const uint32_t v = s[0] | (static_cast<uint32_t>(s[1]) << 8) |
                           (static_cast<uint32_t>(s[2]) << 16) |
                           (static_cast<uint32_t>(s[3]) << 24);
        // Values above U+10FFFF and surrogates are invalid; each invalid value costs exactly 4
        // bytes.
        if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return {0, 4, kInvalid};
        return {v, 4, kChar};
    }
    static bool quick(const u_char *s, uint32_t &cp, int &len)
    {
        Decoded c = get(s, s + 4);
        cp = c.cp;
        len = c.len;
        return c.kind == kChar;
    }
};

struct ByteDec {  // ISO-8859-1, and raw bytes
    static constexpr int kAsciiWidth = 1;
    // Every byte is the code point of its own value, so reading never fails or splits.
    static Decoded get(const u_char *s, const u_char *) { return {s[0], 1, kChar}; }
    static bool quick(const u_char *s, uint32_t &cp, int &len)
    {
        cp = s[0];
        len = 1;
        return true;
    }
};

struct GbkDec {
    static constexpr int kAsciiWidth = 1;
    static Decoded get(const u_char *s, const u_char *e)
    {
        const u_char a = s[0];
        if (a < 0x80) return {a, 1, kChar};
        // 0x80 and 0xFF never lead a pair; any other byte from 0x81 up needs a second byte that
        // cm_gbk_second accepts.
        if (a == 0x80 || a == 0xFF) return {0, 1, kInvalid};
        if (e - s < 2) return {0, 1, kSplit};
        // A bad second byte costs only the lead, so that byte is read again on its own.
        if (!cm_gbk_second(s[1])) return {0, 1, kInvalid};
        const uint16_t u = cm_gbk_pair(a, s[1]);
        // A pair that cm_gbk_pair maps to 0xFFFF has no character and is dropped whole.
        if (u == 0xFFFF) return {0, 2, kInvalid};
        return {u, 2, kChar};
    }
    static bool quick(const u_char *s, uint32_t &cp, int &len)
    {
        Decoded c = get(s, s + 4);
        cp = c.cp;
        len = c.len;
        return c.kind == kChar;
    }
};

// ---- encoders: bytes written, 0 when they do not fit, -1 when the form
// has no such character ----

struct Utf8Enc {
    static constexpr int kAsciiWidth = 1;
    // Never refuses a code point, only checks room, so each character is written whole or not at
    // all.
    static int put(uint32_t cp, u_char *d, const u_char *e)
    {
        const ptrdiff_t room = e - d;
        if (cp < 0x80) {
            if (room < 1) return 0;
            d[0] = static_cast<u_char>(cp);
            return 1;
        }
        if (cp < 0x800) {
            if (room < 2) return 0;
            d[0] = static_cast<u_char>(0xC0 | (cp >> 6));
            d[1] = static_cast<u_char>(0x80 | (cp & 0x3F));
            return 2;
        }
        if (cp < 0x10000) {
            if (room < 3) return 0;
            d[0] = static_cast<u_char>(0xE0 | (cp >> 12));
            d[1] = static_cast<u_char>(0x80 | ((cp >> 6) & 0x3F));
            d[2] = static_cast<u_char>(0x80 | (cp & 0x3F));
            return 3;
        }
        if (room < 4) return 0;
        d[0] = static_cast<u_char>(0xF0 | (cp >> 18));
        d[1] = static_cast<u_char>(0x80 | ((cp >> 12) & 0x3F));
        d[2] = static_cast<u_char>(0x80 | ((cp >> 6) & 0x3F));
        d[3] = static_cast<u_char>(0x80 | (cp & 0x3F));
        return 4;
    }
};

struct Ucs2Enc {
    static constexpr int kAsciiWidth = 2;
    static int put(uint32_t cp, u_char *d, const u_char *e)
    {
        const ptrdiff_t room = e - d;
        // Values past U+FFFF become a surrogate pair: U+1F600 gives 0xD800 + (0xF600 >> 10) =
        // 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (cp < 0x10000) {
            if (room < 2) return 0;
            d[0] = static_cast<u_char>(cp);
            d[1] = static_cast<u_char>(cp >> 8);
            return 2;
        }
        if (room < 4) return 0;
        const uint32_t hi = 0xD800 + ((cp - 0x10000) >> 10), lo = 0xDC00 + (cp & 0x3FF);
        d[0] = static_cast<u_char>(hi);
        d[1] = static_cast<u_char>(hi >> 8);
        d[2] = static_cast<u_char>(lo);
        d[3] = static_cast<u_char>(lo >> 8);
        return 4;
    }
};

struct Ucs4Enc {
    static constexpr int kAsciiWidth = 4;
    static int put(uint32_t cp, u_char *d, const u_char *e)
    {
        if (e - d < 4) return 0;
        d[0] = static_cast<u_char>(cp);
        d[1] = static_cast<u_char>(cp >> 8);
        d[2] = static_cast<u_char>(cp >> 16);
        d[3] = static_cast<u_char>(cp >> 24);
        return 4;
    }
};

struct Latin1Enc {
    static constexpr int kAsciiWidth = 1;
    static int put(uint32_t cp, u_char *d, const u_char *e)
    {
        // Refusal is checked before room, so a code point above 0xFF reads as outside the set even
        // when the target is full.
        if (cp > 0xFF) return -1;
        if (e - d < 1) return 0;
        d[0] = static_cast<u_char>(cp);
        return 1;
    }
};

using RawEnc = Latin1Enc;  // raw bytes decode to 0..0xFF and are written back

struct GbkEnc {
    static constexpr int kAsciiWidth = 1;
    static int put(uint32_t cp, u_char *d, const u_char *e)
    {
        // cm_gbk_bytes gives 0 for a code point it has no bytes for, and only U+0000 is accepted
        // with 0. A result above 0xFF is a pair, written lead byte first.
        const uint32_t b = cm_gbk_bytes(cp);
        if (b == 0 && cp != 0) return -1;
        const int n = b > 0xFF ? 2 : 1;
        if (e - d < n) return 0;
        if (n == 2) {
            d[0] = static_cast<u_char>(b >> 8);
            d[1] = static_cast<u_char>(b);
        } else {
            d[0] = static_cast<u_char>(b);
        }
        return n;
    }
};

// Room for 4 bytes is known: the widest character of every form.
template <class E> inline int put_quick(uint32_t cp, u_char *d)
{
    // The inline branches skip put's room checks; the four-byte UTF-8 case and every other encoder
    // fall through to put over a window of exactly 4 bytes. The two-byte UTF-8 branch would write
    // a cp below 0x80 in two bytes, so ASCII units must be taken before this.
    if constexpr (std::is_same_v<E, Utf8Enc>) {
        if (cp < 0x800) {
            d[0] = static_cast<u_char>(0xC0 | (cp >> 6));
            d[1] = static_cast<u_char>(0x80 | (cp & 0x3F));
            return 2;
        }
        if (cp < 0x10000) {
            d[0] = static_cast<u_char>(0xE0 | (cp >> 12));
            d[1] = static_cast<u_char>(0x80 | ((cp >> 6) & 0x3F));
            d[2] = static_cast<u_char>(0x80 | (cp & 0x3F));
            return 3;
        }
    } else if constexpr (std::is_same_v<E, Ucs2Enc>) {
        if (cp < 0x10000) {
            d[0] = static_cast<u_char>(cp);
            d[1] = static_cast<u_char>(cp >> 8);
            return 2;
        }
    }
    return E::put(cp, d, d + 4);
}

// ---- the loop ----

struct Block {
    CM_CONV_BLOCK b;
    // Whether invalid or unmappable input is replaced instead of stopping the conversion.
    bool subst;
    // The replacement, already checked by read_block to be a valid code point.
    uint32_t subst_cp;
};

bool read_block(const void *block, Block *out)
{
    if (!block) return false;
    // Works on a copy; the caller's block is never written.
    std::memcpy(&out->b, block, sizeof out->b);
    out->subst = (out->b.cb_flags & CM_CVF_SUBSTITUTE) != 0;
    const int32_t c = out->b.cb_subst;
    // A substitute out of range or a surrogate falls back to '?': cb_subst 0, -1 or 0xD800 all
    // give 0x3F.
    out->subst_cp = (c > 0 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF))
                        ? static_cast<uint32_t>(c)
                        : static_cast<uint32_t>('?');
    return true;
}

// Both cursors inside their windows; an empty window may be null.
bool window(const u_char *const *src, const u_char *src_end, u_char *const *dst,
            const u_char *dst_end)
{
    // A null cursor must pair with a null end, and no cursor may pass its end; anything else fails
    // the call before any conversion.
    return src && dst && (*src == nullptr) == (src_end == nullptr) &&
           (*dst == nullptr) == (dst_end == nullptr) && *src <= src_end && *dst <= dst_end;
}

// The ASCII run at s as the target form writes it: chunks of eight bytes
// of source while both the source and the target have room.
// An ASCII character in a source form whose units are SW bytes wide.
template <int SW> inline bool ascii_unit(const u_char *s, const u_char *e)
{
    // Each test reads only bytes inside the window, so a unit cut off at the end is never taken as
    // ASCII.
    if constexpr (SW == 1) {
        return *s < 0x80;
    } else if constexpr (SW == 2) {
        return e - s >= 2 && s[0] < 0x80 && s[1] == 0;
    } else {
        return e - s >= 4 && s[0] < 0x80 && s[1] == 0 && s[2] == 0 && s[3] == 0;
    }
}

template <class D, class E>
inline void ascii_run(const u_char *&s, const u_char *e, u_char *&d, const u_char *de)
{
    // K source units fill one 8-byte load, and each chunk writes K * TW bytes. E.g. UTF-16 to
    // UTF-8: K = 4, so 8 source bytes become 4 target bytes.
    constexpr int SW = D::kAsciiWidth, TW = E::kAsciiWidth, K = 8 / SW;
    // In the loaded word each unit sits in its own SW-byte lane; a mask bit set means a unit of
    // 0x80 or more, which ends the run before that chunk.
    constexpr uint64_t mask = SW == 1   ? 0x8080808080808080ull
                              : SW == 2 ? 0xFF80FF80FF80FF80ull
                                        : 0xFFFFFF80FFFFFF80ull;
    while (e - s >= 8 && de - d >= K * TW) {
        uint64_t w;
        std::memcpy(&w, s, 8);
        if (w & mask) break;
        // Same width: the 8 bytes are already in the target form.
        if constexpr (SW == TW) {
            std::memcpy(d, s, 8);
        } else {
            // Widening or narrowing: each unit's ASCII byte goes to the first byte of its target
            // unit, and the rest stay zero.
            u_char out[K * TW] = {};
            for (int i = 0; i < K; ++i) out[i * TW] = s[i * SW];
            std::memcpy(d, out, sizeof out);
        }
        s += 8;
        d += K * TW;
    }
}

// Converts while at least 4 bytes of input and of room are left and the
// characters are well formed and in the target set; stops before anything
// else, which the careful path then takes.
template <class D, class E>
inline void fast(const u_char *&s, const u_char *src_end, u_char *&d, u_char *dst_end)
{
    constexpr int SW = D::kAsciiWidth, TW = E::kAsciiWidth;
    while (src_end - s >= 4 && dst_end - d >= 4) {
        if (ascii_unit<SW>(s, src_end)) {
            ascii_run<D, E>(s, src_end, d, dst_end);
            // ascii_run stops short of 8 bytes of input or of K * TW bytes of room; one unit is
            // then copied here so the loop still advances on a short ASCII tail.
            if (src_end - s < 4 || dst_end - d < 4) break;
            if (ascii_unit<SW>(s, src_end)) {
                d[0] = s[0];
                if constexpr (TW > 1) std::memset(d + 1, 0, TW - 1);
                s += SW;
                d += TW;
            }
            continue;
        }
        uint32_t cp;
        int len;
        // A malformed character leaves the fast path, and convert's careful path deals with it.
        if (!D::quick(s, cp, len)) break;
        const int n = put_quick<E>(cp, d);
        // Below zero the target set lacks the character; zero means no room. Both go back to
        // convert.
        if (n <= 0) break;
        s += len;
        d += n;
    }
}

inline void store16(u_char *d, uint32_t u)
{
    d[0] = static_cast<u_char>(u);
    d[1] = static_cast<u_char>(u >> 8);
}

// UTF-8 to UTF-16: runs of characters of one length stay in their loop.
// With room for twice the input (no UTF-8 character needs more), the room
// is not checked character by character.
template <bool kAmple>
inline void fast_utf8_utf16(const u_char *&s, const u_char *src_end, u_char *&d, u_char *dst_end)
{
    // With kAmple the room test is dropped: each UTF-8 byte yields at most 2 bytes of UTF-16 (1 to
    // 2, 2 to 2, 3 to 2, 4 to 4), so room for twice the input cannot run out.
    const auto more = [&]() { return src_end - s >= 4 && (kAmple || dst_end - d >= 4); };
    while (more()) {
        const uint32_t b0 = s[0];
        if (b0 < 0x80) {
            ascii_run<Utf8Dec, Ucs2Enc>(s, src_end, d, dst_end);
            while (more() && *s < 0x80) {
                store16(d, *s++);
                d += 2;
            }
            continue;
        }
        if (b0 >= 0xC2 && b0 < 0xE0) {
            do {
                // The lead was already found to be C2..DF, so only the continuation byte needs
                // testing; any bad form returns to convert at that character.
                if ((s[1] & 0xC0) != 0x80) return;
                store16(d, ((s[0] & 0x1Fu) << 6) | (s[1] & 0x3Fu));
                s += 2;
                d += 2;
            } while (more() && s[0] >= 0xC2 && s[0] < 0xE0);
            continue;
        }
        if ((b0 & 0xF0) == 0xE0) {
            do {
                const uint32_t cp = ((s[0] & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
                // The bitwise ORs test every case at once. cp - 0xD800 wraps for cp under 0xD800,
                // so one unsigned compare catches D800..DFFF: cp 0xD912 gives 0x112 and is
                // refused, while cp 0x0912 gives a huge value and is kept.
                if (((s[1] & 0xC0) != 0x80) | ((s[2] & 0xC0) != 0x80) | (cp < 0x800) |
                    ((cp - 0xD800) < 0x800))
                    return;
                store16(d, cp);
                s += 3;
                d += 2;
            } while (more() && (s[0] & 0xF0) == 0xE0);
            continue;
        }
        uint32_t cp;
        int len;
        // For four-byte forms and bad leads, quick decides; put then writes 4 or 2 bytes within
        // the room that more() or kAmple assured.
        if (!Utf8Dec::quick(s, cp, len)) return;
        d += Ucs2Enc::put(cp, d, dst_end);
        s += len;
    }
}

template <>
inline void fast<Utf8Dec, Ucs2Enc>(const u_char *&s, const u_char *src_end, u_char *&d,
                                   u_char *dst_end)
{
    // E.g. 10 bytes of input with 20 of room take the unchecked loop; with 19 of room they take
    // the checked one.
    if ((dst_end - d) / 2 >= src_end - s)
        fast_utf8_utf16<true>(s, src_end, d, dst_end);
    else
        fast_utf8_utf16<false>(s, src_end, d, dst_end);
}

// UTF-16 to UTF-8, the same way.
template <>
inline void fast<Ucs2Dec, Utf8Enc>(const u_char *&s, const u_char *src_end, u_char *&d,
                                   u_char *dst_end)
{
    while (src_end - s >= 4 && dst_end - d >= 4) {
        // Two bytes of input can give 3 of UTF-8, so room is tested after each character of the
        // two- and three-byte runs, not only once per outer pass.
        uint32_t u = s[0] | (static_cast<uint32_t>(s[1]) << 8);
        if (u < 0x80) {
            ascii_run<Ucs2Dec, Utf8Enc>(s, src_end, d, dst_end);
            while (src_end - s >= 4 && dst_end - d >= 4 && s[1] == 0 && s[0] < 0x80) {
                *d++ = s[0];
                s += 2;
            }
            continue;
        }
        if (u < 0x800) {
            do {
                d[0] = static_cast<u_char>(0xC0 | (u >> 6));
                d[1] = static_cast<u_char>(0x80 | (u & 0x3F));
                s += 2;
                d += 2;
                if (src_end - s < 4 || dst_end - d < 4) break;
                u = s[0] | (static_cast<uint32_t>(s[1]) << 8);
            } while (u >= 0x80 && u < 0x800);
            continue;
        }
        // u is at least 0x800 here; surrogates go on to quick to be paired.
        if (u < 0xD800 || u > 0xDFFF) {
            do {
                d[0] = static_cast<u_char>(0xE0 | (u >> 12));
                d[1] = static_cast<u_char>(0x80 | ((u >> 6) & 0x3F));
                d[2] = static_cast<u_char>(0x80 | (u & 0x3F));
                s += 2;
                d += 3;
                if (src_end - s < 4 || dst_end - d < 4) break;
                u = s[0] | (static_cast<uint32_t>(s[1]) << 8);
            } while (u >= 0x800 && (u < 0xD800 || u > 0xDFFF));
            continue;
        }
        uint32_t cp;
        int len;
        // A lone surrogate or a cut pair returns to convert, which reports it or substitutes it.
        if (!Ucs2Dec::quick(s, cp, len)) return;
        d += Utf8Enc::put(cp, d, dst_end);
        s += len;
    }
}

template <class D, class E>
int32_t convert(const Block &blk, int32_t mode, const u_char **src, const u_char *src_end,
                u_char **dst, u_char *dst_end)
{
    const bool ends = (mode & CM_MODE_INPUT_ENDS) != 0;
    const u_char *s = *src;
    u_char *d = *dst;
    int32_t state = CM_RES_DONE, marks = 0;
    constexpr int SW = D::kAsciiWidth, TW = E::kAsciiWidth;
    // Each pass first runs the fast path and then takes one character the careful way, so the fast
    // path is tried again after every awkward character.
    while (s < src_end) {
        // Fast path: with 4 bytes of input and of room, well-formed
        // characters the target has.
        fast<D, E>(s, src_end, d, dst_end);
        if (s >= src_end) break;
        // One character at a time, every case.
        if (ascii_unit<SW>(s, src_end)) {
            // An ASCII unit is copied directly: its ASCII byte goes first and the other TW - 1
            // bytes are zero.
            if (dst_end - d < TW) {
                state = (mode & CM_MODE_WHOLE_TARGET) ? CM_RES_TARGET_FULL : CM_RES_SEGMENT_FULL;
                break;
            }
            d[0] = s[0];
            if constexpr (TW > 1) std::memset(d + 1, 0, TW - 1);
            s += SW;
            d += TW;
            continue;
        }
        Decoded c = D::get(s, src_end);
        int32_t mark = 0;
        if (c.kind == kSplit) {
            // Without the end of input, s stays at the cut character and the state stays done, so
            // the caller can resupply from there.
            if (!ends) break;  // the rest of the character comes with the next input
            // At the end of input a cut character is invalid, and c.len drops all of its bytes
            // that are present.
            c.kind = kInvalid;
        }
        if (c.kind == kInvalid) {
            if (!blk.subst) {
                state = CM_RES_INVALID;
                break;
            }
            // The substitute replaces the whole invalid piece of c.len bytes.
            c.cp = blk.subst_cp;
            mark = CM_RES_INVALID;
        }
        int n = E::put(c.cp, d, dst_end);
        if (n < 0) {
            // An invalid piece whose substitute the target lacks becomes '?', still marked
            // invalid.
            if (mark) {
                n = E::put('?', d, dst_end);  // the substitute is not in the target set
            } else if (!blk.subst) {
                state = CM_RES_STOPPED;
                break;
            } else {
                mark = CM_RES_SUBSTITUTED;
                n = E::put(blk.subst_cp, d, dst_end);
                if (n < 0) n = E::put('?', d, dst_end);
            }
        }
        // No room: s and d stay before this character, so nothing is half written and a retry
        // starts with it.
        if (n == 0) {
            state = (mode & CM_MODE_WHOLE_TARGET) ? CM_RES_TARGET_FULL : CM_RES_SEGMENT_FULL;
            break;
        }
        // Marks build up over the whole call and are ORed with the final state.
        marks |= mark;
        d += n;
        s += c.len;
    }
    // The rest of the target is padded only when all input was converted and the input ends.
    if (state == CM_RES_DONE && ends && s == src_end && (blk.b.cb_flags & CM_CVF_PAD_TARGET)) {
        const u_char pad = static_cast<u_char>(blk.b.cb_tgt_pad & 0xFF);
        if constexpr (E::kAsciiWidth == 1) {
            std::memset(d, pad, static_cast<size_t>(dst_end - d));
        } else {
            u_char *p = d;
            // The pad character (the low 16 bits of cb_tgt_pad) is written unit by unit while it
            // fits, and the leftover bytes are zeroed. E.g. UTF-16 with 5 bytes left gets two pads
            // and one zero byte.
            while (E::put(static_cast<uint32_t>(blk.b.cb_tgt_pad & 0xFFFF), p, dst_end) > 0)
                p += E::kAsciiWidth;
            std::memset(p, 0, static_cast<size_t>(dst_end - p));
        }
    }
    *src = s;
    *dst = d;
    return state | marks;
}

// The counting form: what convert would write into an endless target.
template <class D, class E>
int32_t count(const Block &blk, int32_t mode, const u_char **src, const u_char *src_end,
              int32_t *length)
{
    // Room for the widest character any encoder writes, so put never reports a full target here.
    u_char scratch[8];
    const bool ends = (mode & CM_MODE_INPUT_ENDS) != 0;
    const u_char *s = *src;
    int64_t total = 0;
    int32_t state = CM_RES_DONE, marks = 0;
    while (s < src_end) {
        // Only single-byte decoders count ASCII a byte at a time; wider forms go through get like
        // any other character.
        if (*s < 0x80 && D::kAsciiWidth == 1) {
            total += E::kAsciiWidth;
            ++s;
        } else {
            Decoded c = D::get(s, src_end);
            // Invalid and unmappable input are decided as in convert, so the count matches what
            // convert would write; padding is not counted.
            int32_t mark = 0;
            if (c.kind == kSplit) {
                if (!ends) break;
                c.kind = kInvalid;
            }
            if (c.kind == kInvalid) {
                if (!blk.subst) {
                    state = CM_RES_INVALID;
                    break;
                }
                c.cp = blk.subst_cp;
                mark = CM_RES_INVALID;
            }
            int n = E::put(c.cp, scratch, scratch + sizeof scratch);
            if (n < 0) {
                if (mark) {
                    n = E::put('?', scratch, scratch + sizeof scratch);
                } else if (!blk.subst) {
                    state = CM_RES_STOPPED;
                    break;
                } else {
                    mark = CM_RES_SUBSTITUTED;
                    n = E::put(blk.subst_cp, scratch, scratch + sizeof scratch);
                    if (n < 0) n = E::put('?', scratch, scratch + sizeof scratch);
                }
            }
            marks |= mark;
            total += n;
            s += c.len;
        }
        // Stops once the total passes INT32_MAX, reporting a full target and clamping the length.
        if (total > INT32_MAX) {
            state = CM_RES_TARGET_FULL;
            break;
        }
    }
    if (total > INT32_MAX) total = INT32_MAX;
    *src = s;
    *length = static_cast<int32_t>(total);
    return state | marks;
}

using Conv = int32_t (*)(const Block &, int32_t, const u_char **, const u_char *, u_char **,
                         u_char *);
using Count = int32_t (*)(const Block &, int32_t, const u_char **, const u_char *, int32_t *);

// The decoder or encoder of a map's set, as a row of instantiations.
template <class D> Conv to_set(int32_t charset)
{
    // Any set other than ISO-8859-1 and GBK is taken as UTF-8.
    switch (charset) {
        case CM_CS_ISO88591: return convert<D, Latin1Enc>;
        case CM_CS_GBK: return convert<D, GbkEnc>;
        default: return convert<D, Utf8Enc>;
    }
}
template <class D> Count count_to_set(int32_t charset)
{
    switch (charset) {
        case CM_CS_ISO88591: return count<D, Latin1Enc>;
        case CM_CS_GBK: return count<D, GbkEnc>;
        default: return count<D, Utf8Enc>;
    }
}

template <class E> Conv from_set(int32_t charset)
{
    switch (charset) {
        case CM_CS_ISO88591: return convert<ByteDec, E>;
        case CM_CS_GBK: return convert<GbkDec, E>;
        default: return convert<Utf8Dec, E>;
    }
}
template <class E> Count count_from_set(int32_t charset)
{
    switch (charset) {
        case CM_CS_ISO88591: return count<ByteDec, E>;
        case CM_CS_GBK: return count<GbkDec, E>;
        default: return count<Utf8Dec, E>;
    }
}

// The decoder is picked from the source set, then to_set picks the encoder from the target set; an
// unknown set falls to UTF-8 on either side.
Conv nat_to_nat(int32_t from, int32_t to)
{
    switch (from) {
        case CM_CS_ISO88591: return to_set<ByteDec>(to);
        case CM_CS_GBK: return to_set<GbkDec>(to);
        default: return to_set<Utf8Dec>(to);
    }
}
Count count_nat_to_nat(int32_t from, int32_t to)
{
    switch (from) {
        case CM_CS_ISO88591: return count_to_set<ByteDec>(to);
        case CM_CS_GBK: return count_to_set<GbkDec>(to);
        default: return count_to_set<Utf8Dec>(to);
    }
}

int32_t run(Conv conv, const Block &blk, int32_t mode, const u_char **src, const u_char *src_end,
            u_char **dst, u_char *dst_end)
{
    return conv(blk, mode, src, src_end, dst, dst_end);
}

// Checks the cursors and reads the block before running the body. A failure returns
// CM_RES_INVALID, the same result as invalid input, with the cursors untouched.
#define CM_CHECKED(...)                                                                            \
    Block blk;                                                                                     \
    if (!window(src, src_end, dst, dst_end) || !read_block(block, &blk)) return CM_RES_INVALID;    \
    __VA_ARGS__

// The counting forms have no target, so only the source window and the length pointer are checked.
#define CM_CHECKED_LEN(...)                                                                        \
    Block blk;                                                                                     \
    if (!src || (*src == nullptr) != (src_end == nullptr) || *src > src_end || !length ||          \
        !read_block(block, &blk))                                                                  \
        return CM_RES_INVALID;                                                                     \
    __VA_ARGS__

int32_t map_set(const Block &blk) { return cm_map_charset(blk.b.cb_map); }
// cb_map names the source set and cb_map2 the target set of the nat-to-nat calls.
int32_t map2_set(const Block &blk) { return cm_map_charset(blk.b.cb_map2); }

// ---- case mapping ----

enum class CaseOp { Lower, Upper, Title };

// Decodes one character of the map's set at a time and writes it back in the same set, changing
// the case of letters and copying the bytes of anything else.
int32_t map_case(CaseOp op, const Block &blk, int32_t mode, const u_char **src,
                 const u_char *src_end, u_char **dst, u_char *dst_end)
{
    const int32_t set = map_set(blk);
    const uint16_t *attr = cm_charset_attr(set);
    const u_char *latin1_case = cm_latin1_case_table();
    const bool ends = (mode & CM_MODE_INPUT_ENDS) != 0;
    const u_char *s = *src;
    u_char *d = *dst;
    int32_t state = CM_RES_DONE, marks = 0;
    // True after a letter or digit; under title case a letter is upper-cased only when in_word is
    // false.
    bool in_word = false;
    while (s < src_end) {
        Decoded c = set == CM_CS_ISO88591 ? ByteDec::get(s, src_end)
                    : set == CM_CS_GBK    ? GbkDec::get(s, src_end)
                                          : Utf8Dec::get(s, src_end);
        u_char out[8];
        int n = 0;
        int32_t mark = 0;
        if (c.kind == kSplit) {
            if (!ends) break;
            c.kind = kInvalid;
        }
        if (c.kind == kInvalid) {
            if (!blk.subst) {
                state = CM_RES_INVALID;
                break;
            }
            // The substitute is written in the map's set; if that set lacks it, a single '?' takes
            // its place.
            n = set == CM_CS_ISO88591 ? Latin1Enc::put(blk.subst_cp, out, out + 8)
                : set == CM_CS_GBK    ? GbkEnc::put(blk.subst_cp, out, out + 8)
                                      : Utf8Enc::put(blk.subst_cp, out, out + 8);
            if (n <= 0) {
                out[0] = '?';
                n = 1;
            }
            mark = CM_RES_INVALID;
            // An invalid piece ends any word, so under title case the next letter starts one.
            in_word = false;
        } else {
            // Letters and digits make up a word; a letter is upper case at
            // the start of a word under title case.
            uint16_t a = c.len == 1 || set != CM_CS_UTF8 ? attr[*s] : cmu_getutf8property(s, c.len);
            // Single bytes and non-UTF-8 sets look up the attribute table by the first byte, so a
            // GBK pair is classed by its lead byte.
            const bool letter = (a & CM_A_LETTER) != 0;
            const bool upper = op == CaseOp::Upper || (op == CaseOp::Title && !in_word);
            // Updated before the write, so the current character's class decides whether the next
            // letter starts a word.
            in_word = letter || (a & CM_A_DIGIT);
            if (!letter) {
                std::memcpy(out, s, static_cast<size_t>(c.len));
                n = c.len;
            } else if (set == CM_CS_UTF8) {
                // n, the helpers' result, is taken as the count of bytes they put in out.
                n = upper ? cmu_getutf8_toupper(s, c.len, out, 0)
                          : cmu_getutf8_tolower(s, c.len, out, 0);
            } else if (c.len == 1) {
                const uint16_t want = upper ? CM_A_LOWER : CM_A_UPPER;
                const u_char *ct = set == CM_CS_ISO88591 ? latin1_case : nullptr;
                u_char b = *s;
                // Only bytes whose attribute shows the opposite case change. Latin-1 uses its case
                // table; other single-byte sets flip bit 0x20 below 0x80, e.g. 'a' 0x61 to 'A'
                // 0x41, and leave higher bytes as they are.
                if (attr[b] & want) b = ct ? ct[b] : static_cast<u_char>(b < 0x80 ? b ^ 0x20 : b);
                out[0] = b;
                n = 1;
            } else {
                std::memcpy(out, s, static_cast<size_t>(c.len));  // no case
                n = c.len;
            }
        }
        // When the target is full, the character is not consumed, as in convert.
        if (dst_end - d < n) {
            state = (mode & CM_MODE_WHOLE_TARGET) ? CM_RES_TARGET_FULL : CM_RES_SEGMENT_FULL;
            break;
        }
        std::memcpy(d, out, static_cast<size_t>(n));
        marks |= mark;
        d += n;
        s += c.len;
    }
    // Padding here is always the single byte of cb_tgt_pad, whatever the set.
    if (state == CM_RES_DONE && ends && s == src_end && (blk.b.cb_flags & CM_CVF_PAD_TARGET))
        std::memset(d, blk.b.cb_tgt_pad & 0xFF, static_cast<size_t>(dst_end - d));
    *src = s;
    *dst = d;
    return state | marks;
}

}  // namespace

extern "C" {

int32_t CM_UTF8_to_UCS2_LE(const void *block, int32_t mode, const u_char **src,
                           const u_char *src_end, u_char **dst, u_char *dst_end)
{
    // convert's fast step here is the UTF-8 to UTF-16 specialization.
    CM_CHECKED(return convert<Utf8Dec, Ucs2Enc>(blk, mode, src, src_end, dst, dst_end);)
}

int32_t CM_UCS2_LE_to_UTF8(const void *block, int32_t mode, const u_char **src,
                           const u_char *src_end, u_char **dst, u_char *dst_end)
{
    CM_CHECKED(return convert<Ucs2Dec, Utf8Enc>(blk, mode, src, src_end, dst, dst_end);)
}

int32_t CM_UCS2_LE_to_nat(const void *block, int32_t mode, const u_char **src,
                          const u_char *src_end, u_char **dst, u_char *dst_end)
{
    // The encoder follows the set of the block's map.
    CM_CHECKED(return run(to_set<Ucs2Dec>(map_set(blk)), blk, mode, src, src_end, dst, dst_end);)
}

int32_t CM_UTF8_to_UCS4_LE(const void *block, int32_t mode, const u_char **src,
                           const u_char *src_end, u_char **dst, u_char *dst_end)
{
    CM_CHECKED(return convert<Utf8Dec, Ucs4Enc>(blk, mode, src, src_end, dst, dst_end);)
}

int32_t CM_UCS4_LE_to_UTF8(const void *block, int32_t mode, const u_char **src,
                           const u_char *src_end, u_char **dst, u_char *dst_end)
{
    CM_CHECKED(return convert<Ucs4Dec, Utf8Enc>(blk, mode, src, src_end, dst, dst_end);)
}

int32_t CM_UTF8_to_UTF8(const void *block, int32_t mode, const u_char **src, const u_char *src_end,
                        u_char **dst, u_char *dst_end)
{
    CM_CHECKED(return convert<Utf8Dec, Utf8Enc>(blk, mode, src, src_end, dst, dst_end);)
}

int32_t CM_UTF8c_to_UTF8(const void *block, int32_t mode, const u_char **src, const u_char *src_end,
                         u_char **dst, u_char *dst_end)
{
    // The c form takes the same path as plain UTF-8.
    return CM_UTF8_to_UTF8(block, mode, src, src_end, dst, dst_end);
}

int32_t CM_UTF8_to_nat(const void *block, int32_t mode, const u_char **src, const u_char *src_end,
                       u_char **dst, u_char *dst_end)
{
    CM_CHECKED(return run(to_set<Utf8Dec>(map_set(blk)), blk, mode, src, src_end, dst, dst_end);)
}

int32_t CM_UTF8c_to_nat(const void *block, int32_t mode, const u_char **src, const u_char *src_end,
                        u_char **dst, u_char *dst_end)
{
    return CM_UTF8_to_nat(block, mode, src, src_end, dst, dst_end);
}

int32_t CM_nat_to_UTF8(const void *block, int32_t mode, const u_char **src, const u_char *src_end,
                       u_char **dst, u_char *dst_end)
{
    // The decoder follows the set of the block's map.
    CM_CHECKED(return run(from_set<Utf8Enc>(map_set(blk)), blk, mode, src, src_end, dst, dst_end);)
}

int32_t CM_nat_to_nat(const void *block, int32_t mode, const u_char **src, const u_char *src_end,
                      u_char **dst, u_char *dst_end)
{
    CM_CHECKED(
        return run(nat_to_nat(map_set(blk), map2_set(blk)), blk, mode, src, src_end, dst, dst_end);)
}

int32_t CM_raw_to_raw(const void *block, int32_t mode, const u_char **src, const u_char *src_end,
                      u_char **dst, u_char *dst_end)
{
    // Bytes pass through unchanged: ByteDec yields each byte's value and RawEnc writes it back.
    CM_CHECKED(return convert<ByteDec, RawEnc>(blk, mode, src, src_end, dst, dst_end);)
}

int32_t CM_nat_to_nat_len(const void *block, int32_t mode, const u_char **src,
                          const u_char *src_end, int32_t *length)
{
    CM_CHECKED_LEN(
        return count_nat_to_nat(map_set(blk), map2_set(blk))(blk, mode, src, src_end, length);)
}

int32_t CM_nat_to_UTF8_len(const void *block, int32_t mode, const u_char **src,
                           const u_char *src_end, int32_t *length)
{
    CM_CHECKED_LEN(return count_from_set<Utf8Enc>(map_set(blk))(blk, mode, src, src_end, length);)
}

int32_t CM_UTF8c_to_nat_len(const void *block, int32_t mode, const u_char **src,
                            const u_char *src_end, int32_t *length)
{
    CM_CHECKED_LEN(return count_to_set<Utf8Dec>(map_set(blk))(blk, mode, src, src_end, length);)
}

int32_t CM_UTF8c_to_UTF8_len(const void *block, int32_t mode, const u_char **src,
                             const u_char *src_end, int32_t *length)
{
    CM_CHECKED_LEN(return count<Utf8Dec, Utf8Enc>(blk, mode, src, src_end, length);)
}

int32_t CM_raw_to_raw_len(const void *block, int32_t mode, const u_char **src,
                          const u_char *src_end, int32_t *length)
{
    CM_CHECKED_LEN(return count<ByteDec, RawEnc>(blk, mode, src, src_end, length);)
}

int32_t CM_UCS2_LE_to_UTF8insitu(const void *block, const u_char **src, const u_char *src_end,
                                 u_char **dst)
{
    Block blk;
    // Returns 0 for any bad argument or failure and 1 once the text is re-encoded; *dst must lie
    // between *src and src_end.
    if (!src || !*src || !src_end || !dst || !*dst || *src > src_end || *dst < *src ||
        *dst > src_end || !read_block(block, &blk))
        return 0;
    // Measure first: the UTF-8 form must fit in the bytes the text occupies.
    const u_char *s = *src;
    int32_t need = 0;
    // A counting pass in the same mode as the converting pass below; it must finish with every
    // byte read.
    const int32_t r = count<Ucs2Dec, Utf8Enc>(blk, 3, &s, src_end, &need);
    // The UTF-8 must fit between *dst and src_end. E.g. with *dst at *src, the units 'A' 'B' (4
    // bytes) need 2 and fit, while two units of U+4E00 (4 bytes) need 6 and fail.
    if ((r & 0x7) != CM_RES_DONE || s != src_end || need > src_end - *dst) return 0;
    // Written ahead of the text still to be read, a three-byte character
    // could overwrite it: encode into a copy, then move it in.
    u_char local[2048];
    std::unique_ptr<u_char[]> heap;
    u_char *out = local;
    // Up to 2048 bytes are encoded on the stack and longer texts into a heap copy; without memory
    // the call fails with the text untouched.
    if (static_cast<size_t>(need) > sizeof local) {
        heap.reset(new (std::nothrow) u_char[static_cast<size_t>(need)]);
        if (!heap) return 0;
        out = heap.get();
    }
    s = *src;
    u_char *d = out;
    Block plain = blk;
    // Without padding, convert writes exactly need bytes, the size of out.
    plain.b.cb_flags &= ~CM_CVF_PAD_TARGET;
    convert<Ucs2Dec, Utf8Enc>(plain, 3, &s, src_end, &d, out + need);
    // The text changes only here, after both passes succeeded; *src then moves to the end, since
    // all of it was read.
    std::memcpy(*dst, out, static_cast<size_t>(need));
    *src = src_end;
    *dst += need;
    return 1;
}

int32_t CM_nat_lower_nat(const void *block, int32_t mode, const u_char **src, const u_char *src_end,
                         u_char **dst, u_char *dst_end)
{
    CM_CHECKED(return map_case(CaseOp::Lower, blk, mode, src, src_end, dst, dst_end);)
}

int32_t CM_nat_upper_nat(const void *block, int32_t mode, const u_char **src, const u_char *src_end,
                         u_char **dst, u_char *dst_end)
{
    CM_CHECKED(return map_case(CaseOp::Upper, blk, mode, src, src_end, dst, dst_end);)
}

int32_t CM_nat_title_nat(const void *block, int32_t mode, const u_char **src, const u_char *src_end,
                         u_char **dst, u_char *dst_end)
{
    CM_CHECKED(return map_case(CaseOp::Title, blk, mode, src, src_end, dst, dst_end);)
}

}  // extern "C"
