// Normal-form quick checks over UTF-16 and UTF-8 text, on the table that
// tools/gen_unicode.py writes from the Unicode data files.
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cm.h"

namespace {

#include "cmnorm_data.inc"

constexpr uint16_t kNfcNo = 0x100, kNfcMaybe = 0x200, kNfdNo = 0x400;

inline uint16_t word(uint32_t cp)
{
    return kNormWords[(static_cast<uint32_t>(kNormIndex[cp >> kNormShift]) << kNormShift) |
                      (cp & ((1u << kNormShift) - 1))];
}

inline uint16_t unit_at(const uint16_t *p)
{
    uint16_t u;
    std::memcpy(&u, p, sizeof u);  // the text need not be aligned
    return u;
}

// Below U+0300 every code point is a starter and composed ("Yes" for
// NFC); decomposable letters start at U+00C0.
constexpr uint32_t kFirstNotNfc = 0x300, kFirstNotNfd = 0xC0;

template <uint16_t kNotYes, uint32_t kFirstMark>
const uint16_t *check_utf16(const uint16_t *start, const uint16_t *end)
{
    if (!start || !end || start >= end) return nullptr;
    const uint16_t *p = start, *starter = start;
    uint8_t last_ccc = 0;
    while (p < end) {
        // A run of starters that are "Yes" (below kFirstMark without the
        // table; other BMP code points whose word is 0).
        const uint16_t *q = p;
        for (;;) {
#if defined(__SSE2__)
            // Eight units at a time, below kFirstMark: on a unit at or
            // above it, straight to that unit.
            const __m128i top = _mm_set1_epi16(static_cast<short>(kFirstMark - 1));
            while (end - q >= 8) {
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
                const uint32_t below = static_cast<uint32_t>(_mm_movemask_epi8(
                    _mm_cmpeq_epi16(_mm_subs_epu16(x, top), _mm_setzero_si128())));
                if (below != 0xFFFFu) {
                    q += __builtin_ctz(~below) / 2;
                    break;
                }
                q += 8;
            }
#else
            // Four units at a time, below U+0200 (NFC) or U+0080 (NFD).
            constexpr uint64_t kHigh =
                kFirstMark >= 0x200 ? 0xFE00FE00FE00FE00ull : 0xFF80FF80FF80FF80ull;
            for (uint64_t w; end - q >= 4; q += 4) {
                std::memcpy(&w, q, 8);
                if (w & kHigh) break;
            }
#endif
            while (q < end && unit_at(q) < kFirstMark) ++q;
            if (q >= end) break;
            const uint32_t u = unit_at(q);
            if ((u >= 0xD800 && u <= 0xDFFF) || word(u) != 0) break;
            ++q;
        }
        if (q != p) {
            starter = q - 1;
            last_ccc = 0;
            p = q;
            if (p >= end) break;
        }
        const uint16_t *at = p;
        uint32_t cp = unit_at(p++);
        if (cp >= 0xD800 && cp <= 0xDBFF && p < end) {
            const uint32_t lo = unit_at(p);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                ++p;
            }
        }
        const uint16_t w = (cp >= 0xD800 && cp <= 0xDFFF) ? 0 : word(cp);
        const uint8_t ccc = static_cast<uint8_t>(w & 0xFF);
        if ((w & kNotYes) || (ccc != 0 && last_ccc > ccc)) return starter;
        if (ccc == 0) starter = at;
        last_ccc = ccc;
    }
    return nullptr;
}

}  // namespace

extern "C" {

const uint16_t *CM_UCS2_LE_chkNFC(const uint16_t *start, const uint16_t *end)
{
    return check_utf16<kNfcNo | kNfcMaybe, kFirstNotNfc>(start, end);
}

const uint16_t *CM_UCS2_LE_chkNFD(const uint16_t *start, const uint16_t *end)
{
    return check_utf16<kNfdNo, kFirstNotNfd>(start, end);
}

const u_char *CM_UTF8_chkNormal(const u_char *start, const u_char *end)
{
    if (!start || !end || start >= end) return nullptr;
    const u_char *p = start, *starter = start;
    uint8_t last_ccc = 0;
    while (p < end) {
        // ASCII, eight bytes at a time.
        const u_char *q = p;
        for (uint64_t w; end - q >= 8; q += 8) {
            std::memcpy(&w, q, 8);
            if (w & 0x8080808080808080ull) break;
        }
        while (q < end && *q < 0x80) ++q;
        if (q != p) {
            starter = q - 1;
            last_ccc = 0;
            p = q;
            if (p >= end) break;
        }
        const u_char *at = p;
        const u_char b = *p;
        if (b < 0xCC) {  // U+0000..U+02FF, or no lead byte
            if (b >= 0x80 && (b < 0xC2 || end - p < 2 || (p[1] & 0xC0) != 0x80))
                return starter;  // invalid: not normal
            p += b < 0x80 ? 1 : 2;
            starter = at;
            last_ccc = 0;
            continue;
        }
        // A lead byte of a character from U+0300 up: decode it strictly.
        const int need = b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 0;
        if (need == 0 || end - p < need) return starter;
        uint32_t cp = b & (0xFF >> (need + 1));
        for (int i = 1; i < need; ++i) {
            if ((p[i] & 0xC0) != 0x80) return starter;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[need] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return starter;
        p += need;
        const uint16_t w = word(cp);
        const uint8_t ccc = static_cast<uint8_t>(w & 0xFF);
        if ((w & (kNfcNo | kNfcMaybe)) || (ccc != 0 && last_ccc > ccc)) return starter;
        if (ccc == 0) starter = at;
        last_ccc = ccc;
    }
    return nullptr;
}

}  // extern "C"
