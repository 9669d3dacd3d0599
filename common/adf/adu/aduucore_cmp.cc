// Comparison of character values that hold UTF-8 text under the session's
// Unicode collation: what the bytes settle (a common prefix, trailing
// blanks, byte-order collations) is settled on the bytes; only the rest
// from the first differing character goes to UTF-16 for the collation.

#include <bit>
#include <cstdlib>
#include <cstring>

#include "adf.h"
#include "adfint.h"
#include "adustr.h"
#include "aduucore.h"
#include "cm.h"
#include "me.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/aduucore_cmp";
constexpr int32_t kFrame = 4004;

// The bytes of a value: fixed forms whole, varying forms after their
// signed 16-bit count; other types are empty.
inline __attribute__((always_inline)) void value_bytes(const DataValue *v, const unsigned char **p,
                                                       int32_t *n)
{
    const unsigned char *d = static_cast<const unsigned char *>(v->db_data);
    const int16_t base = static_cast<int16_t>(std::abs(v->db_datatype));
    const int32_t len = v->db_length - (v->db_datatype < 0 ? 1 : 0);
    *p = d;
    *n = 0;
    if (d == nullptr || len <= 0) return;
    switch (base) {
        case ADU_DT_CHAR:
        case ADU_DT_C:
        case ADU_DT_48: *n = len; return;
        case ADU_DT_VARCHAR:
        case ADU_DT_TEXT:
        case ADU_DT_LONGTEXT:
        case ADU_DT_UTF8: {
            if (len < 2) return;
            int16_t c;
            std::memcpy(&c, d, 2);
            *p = d + 2;
            *n = c < 0 ? 0 : (c > len - 2 ? len - 2 : c);
            return;
        }
        default: return;
    }
}

int32_t char_length(unsigned char b)
{
    return b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : 1;
}

// Index of the first byte where a and b differ, or n: eight bytes at a
// time, then byte by byte.
int32_t first_difference(const unsigned char *a, const unsigned char *b, int32_t n)
{
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) {
            if constexpr (std::endian::native == std::endian::little)
                return i + std::countr_zero(x ^ y) / 8;
            break;
        }
    }
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// The end of [p, end) without its trailing blanks: eight at a time.
inline const unsigned char *strip_blanks(const unsigned char *p, const unsigned char *end)
{
    constexpr uint64_t kBlanks = 0x2020202020202020ull;
    while (end - p >= 8) {
        uint64_t w;
        std::memcpy(&w, end - 8, 8);
        if (w != kBlanks) break;
        end -= 8;
    }
    while (end > p && end[-1] == ' ') --end;
    return end;
}

// Bytes of an insignificant character at p under c semantics (blank, NUL,
// double-byte blank), else 0.
int32_t insignificant(const unsigned char *p, const unsigned char *end, bool dbl)
{
    if (*p == ' ' || *p == 0) return 1;
    if (dbl && end - p >= 2 && p[0] == 0xA1 && p[1] == 0xA1 && (CM_AttrTab[0xA1] & 0x190) == 0x190)
        return 2;
    return 0;
}

const unsigned char *skip_insignificant(const unsigned char *p, const unsigned char *end, bool dbl)
{
    while (p < end) {
        const int32_t k = insignificant(p, end, dbl);
        if (k == 0) break;
        p += k;
    }
    return p;
}

// A temporary nvarchar for one rest: a frame buffer when it is small
// enough, else requested memory.
struct Temp {
    unsigned char frame[kFrame];
    unsigned char *heap = nullptr;
    DataValue dv{};
    ~Temp()
    {
        if (heap) MEfree(heap);
    }
    int32_t make(AdfControlBlock *cb, int32_t size, int16_t collation)
    {
        unsigned char *p = frame;
        if (size > kFrame) {
            STATUS st = 0;
            heap = static_cast<unsigned char *>(QXMEreqmem(0, static_cast<size_t>(size), 0, &st));
            if (heap == nullptr) {
                const int32_t layer = st;
                return aduErrorFcn(cb, E_ADF2042_MEMALLOC, kUnit, __LINE__, 2, 4, &layer);
            }
            p = heap;
        }
        dv.db_data = p;
        dv.db_length = size;
        dv.db_datatype = ADU_DT_NVARCHAR;
        dv.db_collation = collation;
        return 0;
    }
    const uint16_t *units() const
    {
        return reinterpret_cast<const uint16_t *>(static_cast<unsigned char *>(dv.db_data) + 2);
    }
    const uint16_t *units_end() const
    {
        uint16_t n;
        std::memcpy(&n, dv.db_data, 2);
        return units() + n;
    }
};

// The rest of one value as UTF-16 in tmp, sized by its need: two bytes a
// byte of UTF-8 and the count.
int32_t convert_rest(AdfControlBlock *cb, const unsigned char *p, int32_t n, int16_t collation,
                     Temp *tmp)
{
    // A character value holds at most 32000 bytes; the 16-bit unit count
    // could not carry a longer rest.
    if (n > 32767) return aduErrorFcn(cb, E_ADF5001_BAD_STRING_TYPE, kUnit, __LINE__, 0);
    int32_t st = tmp->make(cb, 2 * n + 2, collation);
    if (st != 0) return st;
    DataValue src{};
    src.db_data = const_cast<unsigned char *>(p);
    src.db_length = n;
    src.db_datatype = ADU_DT_CHAR;
    src.db_collation = collation;
    return adu_nvchr_fromutf8(cb, &src, &tmp->dv);
}

// The Unicode comparison of the two rests, each converted to UTF-16 in a
// buffer of its own size.  Kept out of line so that what the bytes settle
// needs no room for the buffers.
__attribute__((noinline)) int32_t compare_rests(AdfControlBlock *cb, int32_t pattern, bool c_sem,
                                                const DataValue *first, const unsigned char *pa,
                                                int32_t ra, const DataValue *second,
                                                const unsigned char *pb, int32_t rb,
                                                int32_t *result)
{
    Temp t1, t2;
    int32_t st = convert_rest(cb, pa, ra, first->db_collation, &t1);
    if (st != 0) return st;
    st = convert_rest(cb, pb, rb, second->db_collation, &t2);
    if (st != 0) return st;
    if (pattern != 0) {
        for (const uint16_t *u = t2.units(); u < t2.units_end(); ++u)
            if (*u >= 1 && *u <= 4) return adu_ulexcomp(cb, &t1.dv, &t2.dv, result, c_sem ? 1 : 0);
    }
    return aduucmp(cb, c_sem ? 3 : 1, t1.units(), t1.units_end(), t2.units(), t2.units_end(),
                   result, first->db_collation);
}
}  // namespace

extern "C" int32_t adu_nvchr_utf8comp(AdfControlBlock *cb, int32_t pattern, DataValue *first,
                                      DataValue *second, int32_t *result)
{
    const unsigned char *a = nullptr, *b = nullptr;
    int32_t an = 0, bn = 0;
    value_bytes(first, &a, &an);
    value_bytes(second, &b, &bn);
    const bool c_sem =
        std::abs(first->db_datatype) == ADU_DT_C || std::abs(second->db_datatype) == ADU_DT_C;
    const uint16_t coll = static_cast<uint16_t>(first->db_collation);
    const bool byte_order = coll == 0 || coll == 7 || coll == 8 || coll > 8;
    const unsigned char *a_end = a + an, *b_end = b + bn;
    const unsigned char *pa = a, *pb = b;

    if (!c_sem) {
        const int32_t common = an < bn ? an : bn;
        // Equal prefixes are the common case: the library's memcmp tells
        // them at once, the word walk finds where others differ.
        int32_t i = std::memcmp(a, b, static_cast<size_t>(common)) == 0
                        ? common
                        : first_difference(a, b, common);
        if (i < common && byte_order) {
            *result = static_cast<int32_t>(a[i]) - static_cast<int32_t>(b[i]);
            return 0;
        }
        // Both rests start at the start of the character that differs.
        while (i > 0 && i < an && a[i] >= 0x80 && a[i] <= 0xBF) --i;
        pa = a + i;
        pb = b + i;
    } else {
        const bool dbl = CM_isDBL && !CM_isUTF8;
        for (;;) {
            pa = skip_insignificant(pa, a_end, dbl);
            pb = skip_insignificant(pb, b_end, dbl);
            if (pa == a_end || pb == b_end) break;
            // One character of each, compared byte by byte.
            const int32_t la = char_length(*pa);
            const int32_t lb = char_length(*pb);
            if (la != lb || a_end - pa < la || b_end - pb < lb || std::memcmp(pa, pb, la) != 0)
                break;
            pa += la;
            pb += lb;
        }
    }

    // Trailing blanks do not count.
    const unsigned char *ea = a_end, *eb = b_end;
    ea = strip_blanks(pa, ea);
    eb = strip_blanks(pb, eb);
    const int32_t ra = static_cast<int32_t>(ea - pa);
    const int32_t rb = static_cast<int32_t>(eb - pb);
    if (ra == 0 || rb == 0) {
        *result = ra - rb;
        return 0;
    }

    return compare_rests(cb, pattern, c_sem, first, pa, ra, second, pb, rb, result);
}
