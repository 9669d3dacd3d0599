// The national-character hub: every conversion to or from nchar and
// nvarchar is chosen here by the pair of types, and nchar and nvarchar
// values are compared here.

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "adudate.h"
#include "adunvchr.h"
#include "adustr.h"
#include "aduucore.h"

namespace {

// Unit name passed to aduErrorFcn with every error raised here.
constexpr char kUnit[] = "common/adf/adu/adunvchr";

// Type code the flag operand of adu_nvchr_3args must have.
constexpr uint16_t kBoolean = 38;

int32_t unsupported(AdfControlBlock *cb, int line)
{
    // Reports that no national conversion or comparison exists for the pair of types.
    return aduErrorFcn(cb, E_ADF5081_NO_NATIONAL_PAIR, kUnit, line, 0);
}

bool is_national(uint16_t t) { return t == ADU_DT_NCHAR || t == ADU_DT_NVARCHAR; }

bool is_character(uint16_t t)
{
    // Character types sent to adu_nvchr_chartouni as sources or produced by adu_nvchr_unitochar as
    // results.
    return t == ADU_DT_CHAR || t == ADU_DT_VARCHAR || t == ADU_DT_C || t == ADU_DT_TEXT ||
           t == ADU_DT_LONGTEXT;
}

bool is_large(uint16_t t)
{
    // Large types that adu_lvch_move handles in either direction.
    return t == ADU_DT_LVCH || t == ADU_DT_LBYTE || t == ADU_DT_LNVCHR || t == 29 || t == 35 ||
           t == 36;
}

// Types whose text form goes the character way into a national result.
bool has_text_form(uint16_t t)
{
    // The listed codes are turned into text by adu_ascii before the national conversion; any other
    // code falls through to the later tests in adu_nvchr_coerce.
    switch (t) {
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 18:
        case 19:
        case ADU_DT_DECIMAL:
        case ADU_DT_INTEGER:
        case 31:
        case 33:
        case 34:
        case ADU_DT_UUID:
        case ADU_DT_IPV4:
        case ADU_DT_IPV6: return true;
        default: return false;
    }
}

uint16_t unit_at(const unsigned char *p, int32_t i)
{
    // Unit i is read little-endian whatever the host's byte order: bytes 0x41 0x00 give 0x0041.
    return static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8));
}

// Index of the first code unit in which two arrays of n units differ, or n
// when they are equal: one pass, wide blocks first.
inline int32_t first_difference(const unsigned char *a, const unsigned char *b, int32_t n)
{
    // Bytes are compared, and halving the index of the first differing byte gives its unit.
    const size_t bytes = 2 * static_cast<size_t>(n);
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 32 <= bytes; i += 32) {
        const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i));
        const __m128i y0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i));
        const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i + 16));
        const __m128i y1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i + 16));
        // The second block's mask goes in the high half, so the lowest clear bit of same is the
        // first differing byte of the 32: a difference at byte 5 of the block at i = 32 gives unit
        // (32 + 5) / 2 = 18.
        const unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x0, y0))) |
                              static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x1, y1)))
                                  << 16;
        if (same != 0xFFFFFFFFu)
            return static_cast<int32_t>((i + static_cast<size_t>(__builtin_ctz(~same))) / 2);
    }
    for (; i + 16 <= bytes; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i));
        const unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
        if (same != 0xFFFFu)
            return static_cast<int32_t>((i + static_cast<size_t>(__builtin_ctz(~same))) / 2);
    }
#endif
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; i + 8 <= bytes; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        // On a little-endian host the lowest set bit of x ^ y lies in the first differing byte:
        // bit 20 gives byte 2, so the unit is (i + 2) / 2.
        if (x != y) return static_cast<int32_t>((i + __builtin_ctzll(x ^ y) / 8) / 2);
    }
#endif
    // The byte count is even, so i + 1 stays inside both arrays.
    for (; i < bytes; i += 2)
        if (a[i] != b[i] || a[i + 1] != b[i + 1]) return static_cast<int32_t>(i / 2);
    return n;
}

int32_t stored_units(const DataValue *v)
{
    int16_t n;
    // The signed two-byte count of an nvarchar value.
    std::memcpy(&n, v->db_data, sizeof n);
    return n;
}

// Code units of a national value: address and number of units, the count
// checked against the value's own length so nothing past it is read.
inline __attribute__((always_inline)) int32_t
national_units(AdfControlBlock *cb, const DataValue *v, const unsigned char **units, int32_t *count)
{
    const unsigned char *data = static_cast<const unsigned char *>(v->db_data);
    // An nchar's unit count is its byte length halved, an odd last byte being ignored; an
    // nvarchar's count must fit its bytes: db_length 12 allows at most 5 units.
    if (static_cast<uint16_t>(v->db_datatype) == ADU_DT_NCHAR) {
        *units = data;
        *count = v->db_length / 2;
        return STATUS_OK;
    }
    if (v->db_length < 2) return aduErrorFcn(cb, E_ADF1014_BAD_VALUE_FOR_DT, kUnit, __LINE__, 0);
    const int32_t n = stored_units(v);
    if (n < 0 || n > (v->db_length - 2) / 2)
        return aduErrorFcn(cb, E_ADF1014_BAD_VALUE_FOR_DT, kUnit, __LINE__, 0);
    *units = data + 2;
    *count = n;
    return STATUS_OK;
}

int32_t national_move(AdfControlBlock *cb, DataValue *source, DataValue *result)
{
    const unsigned char *units = nullptr;
    int32_t n = 0;
    if (int32_t s = national_units(cb, source, &units, &n)) return s;
    const bool nchar = static_cast<uint16_t>(source->db_datatype) == ADU_DT_NCHAR;
    // With the session flag set, trailing blanks are kept and an nvarchar longer than
    // max_string_length is rejected; otherwise an nchar's trailing U+0020 units are dropped, so
    // "ab  " moves as "ab".
    if (cb->session_flags & ADF_SFLAG_NCHAR_ALL_UNITS) {
        if (!nchar && n > cb->max_string_length)
            return aduErrorFcn(cb, E_ADF1014_BAD_VALUE_FOR_DT, kUnit, __LINE__, 0);
    } else if (nchar) {
        while (n > 0 && unit_at(units, n - 1) == 0x0020) --n;
    }
    return adu_moveunistring(cb, reinterpret_cast<const uint16_t *>(units), n, result);
}

// National text into a varchar work value of db_length bytes, then the
// parser of the result type.
int32_t through_text(AdfControlBlock *cb, DataValue *source, DataValue *result, int32_t length,
                     int32_t (*parse)(AdfControlBlock *, DataValue *, DataValue *))
{
    // work holds 48 bytes; the lengths passed by adu_nvchr_coerce are 38, 17 and 41, all within
    // it.
    unsigned char work[48] = {};
    DataValue text{};
    text.db_data = work;
    text.db_length = length;
    text.db_datatype = ADU_DT_VARCHAR;
    // Any failure of the unit-to-character conversion is reported as internal.
    if (adu_nvchr_unitochar(cb, source, &text) != STATUS_OK)
        return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    return parse(cb, &text, result);
}

}  // namespace

// Routes by the pair of types. Into a national result: types with a text form go through adu_ascii
// into a 256-byte varchar and then adu_nvchr_chartouni; character, large, byte and national
// sources each have their own mover. Out of a national source: character, large, byte, utf8, uuid,
// ipv4 and ipv6 results. Every other pair is reported as unsupported.
extern "C" int32_t adu_nvchr_coerce(AdfControlBlock *cb, DataValue *source, DataValue *result)
{
    // Precision is cleared on the result before any route is taken.
    result->db_prec = 0;
    const uint16_t from = static_cast<uint16_t>(source->db_datatype);
    const uint16_t to = static_cast<uint16_t>(result->db_datatype);
    if (is_national(to)) {
        if (has_text_form(from)) {
            unsigned char work[256] = {};
            DataValue text{};
            text.db_data = work;
            text.db_length = sizeof work;
            text.db_datatype = ADU_DT_VARCHAR;
            if (adu_ascii(cb, source, &text) != STATUS_OK)
                return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
            return adu_nvchr_chartouni(cb, &text, result);
        }
        if (is_character(from)) return adu_nvchr_chartouni(cb, source, result);
        if (is_large(from)) return adu_lvch_move(cb, source, result);
        if (from == ADU_DT_BYTE || from == ADU_DT_VBYTE)
            return adu_nvchr_frombyte(cb, source, result);
        if (is_national(from)) return national_move(cb, source, result);
        return unsupported(cb, __LINE__);
    }
    if (is_national(from)) {
        if (is_character(to)) return adu_nvchr_unitochar(cb, source, result);
        if (is_large(to)) return adu_lvch_move(cb, source, result);
        if (to == ADU_DT_BYTE || to == ADU_DT_VBYTE) return adu_2alltobyte(cb, source, result);
        if (to == ADU_DT_UTF8) return adu_nvchr_toutf8(cb, source, result);
        // Longest text form plus the count.
        if (to == ADU_DT_UUID) return through_text(cb, source, result, 38, adu_uuid_from_char);
        if (to == ADU_DT_IPV4) return through_text(cb, source, result, 17, adu_pton);
        if (to == ADU_DT_IPV6) return through_text(cb, source, result, 41, adu_pton);
    }
    return unsupported(cb, __LINE__);
}

extern "C" int32_t adu_nvchr_convert(AdfControlBlock *cb, DataValue *source, DataValue *result)
{
    return adu_nvchr_coerce(cb, source, result);
}

extern "C" int32_t adu_nvchr_2args(AdfControlBlock *cb, DataValue *source, DataValue *,
                                   DataValue *result)
{
    // The coercion runs under an AduTruncationScope set to ADF_TRUNC_IGNORE; the second operand is
    // not read.
    AduTruncationScope scope(cb, ADF_TRUNC_IGNORE);
    return adu_nvchr_coerce(cb, source, result);
}

extern "C" int32_t adu_nvchr_3args(AdfControlBlock *cb, DataValue *source, DataValue *,
                                   DataValue *flag, DataValue *result)
{
    if (static_cast<uint16_t>(flag->db_datatype) != kBoolean || flag->db_data == nullptr)
        return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    // A non-zero flag byte selects ADF_TRUNC_ERROR, zero selects ADF_TRUNC_WARN.
    const bool strict = *static_cast<const unsigned char *>(flag->db_data) != 0;
    AduTruncationScope scope(cb, strict ? ADF_TRUNC_ERROR : ADF_TRUNC_WARN);
    return adu_nvchr_coerce(cb, source, result);
}

extern "C" int32_t adu_nvchr_frombyte(AdfControlBlock *cb, DataValue *source, DataValue *result)
{
    const uint16_t t = static_cast<uint16_t>(source->db_datatype);
    const unsigned char *bytes = static_cast<const unsigned char *>(source->db_data);
    int32_t length = 0;
    if (t == ADU_DT_BYTE) {
        length = source->db_length;
    } else if (t == ADU_DT_VBYTE) {
        if (source->db_length < 2)
            return aduErrorFcn(cb, E_ADF1014_BAD_VALUE_FOR_DT, kUnit, __LINE__, 0);
        length = stored_units(source);
        if (length < 0 || length > source->db_length - 2)
            return aduErrorFcn(cb, E_ADF1014_BAD_VALUE_FOR_DT, kUnit, __LINE__, 0);
        bytes += 2;
    } else {
        return unsupported(cb, __LINE__);
    }
    // Units are two bytes, so an odd byte count cannot be national text.
    if (length & 1) return aduErrorFcn(cb, E_ADF1085_ODD_BYTES, kUnit, __LINE__, 0);
    int32_t significant = length;
    // Trailing zero bytes are dropped and the count rounded up to whole units: 41 00 42 00 00 00
    // trims to 3 bytes, then 4, giving "AB".
    if (t == ADU_DT_BYTE) {
        while (significant > 0 && bytes[significant - 1] == 0) --significant;
        // Keep whole code units: the zero byte after an odd end stays.
        significant += significant & 1;
    }
    // The source bytes are viewed as an nchar value without a copy, and adu_unorm writes the
    // result.
    DataValue work{};
    work.db_data = const_cast<unsigned char *>(bytes);
    work.db_length = significant;
    work.db_datatype = ADU_DT_NCHAR;
    return adu_unorm(cb, &work, result);
}

extern "C" int32_t adu_nvchr_dbtoev(AdfControlBlock *cb, DataValue *value, DataValue *export_value)
{
    if (static_cast<uint16_t>(value->db_datatype) != ADU_DT_NVARCHAR)
        return unsupported(cb, __LINE__);
    // Only the descriptor changes: an nvarchar exports as a varchar of the same byte length with
    // precision 0, and no data is touched.
    export_value->db_datatype = ADU_DT_VARCHAR;
    export_value->db_length = value->db_length;
    export_value->db_prec = 0;
    return STATUS_OK;
}

// Collation is decided by the first operand alone, so compare(a, b) and
// compare(b, a) may use different collations when only one operand has a
// Unicode collation. That is deliberate: sorts and merges compare values of
// one column, which share their collation.
extern "C" int32_t adu_nvchrcomp(AdfControlBlock *cb, DataValue *first, DataValue *second,
                                 int32_t *result)
{
    const uint16_t t = static_cast<uint16_t>(first->db_datatype);
    // Both operands must share one national type.
    if (!is_national(t) || static_cast<uint16_t>(second->db_datatype) != t)
        return unsupported(cb, __LINE__);
    const uint16_t c1 = static_cast<uint16_t>(first->db_collation);
    const uint16_t c2 = static_cast<uint16_t>(second->db_collation);
    // A collation in 1 to 6 on either operand sends the comparison to aduucmp.
    const bool collate = (c1 >= 1 && c1 <= 6) || (c2 >= 1 && c2 <= 6);
    if (collate) {
        int32_t l1 = 0, l2 = 0;
        char *a1 = nullptr, *a2 = nullptr;
        if (int32_t s = adu_lenaddr(cb, first, &l1, &a1)) return s;
        if (int32_t s = adu_lenaddr(cb, second, &l2, &a2)) return s;
        const uint16_t *u1 = reinterpret_cast<const uint16_t *>(a1);
        const uint16_t *u2 = reinterpret_cast<const uint16_t *>(a2);
        // A collation of -1 on the first operand is passed as 1.
        const int16_t id = first->db_collation == -1 ? 1 : first->db_collation;
        return aduucmp(cb, 1, u1, u1 + l1 / 2, u2, u2 + l2 / 2, result, id);
    }
    const unsigned char *u1 = nullptr, *u2 = nullptr;
    int32_t n1 = 0, n2 = 0;
    if (int32_t s = national_units(cb, first, &u1, &n1)) return s;
    if (int32_t s = national_units(cb, second, &u2, &n2)) return s;
    const int32_t shared = n1 < n2 ? n1 : n2;
    const int32_t at = first_difference(u1, u2, shared);
    // Without collation, the first differing unit decides by its code value.
    if (at < shared) {
        *result = unit_at(u1, at) < unit_at(u2, at) ? -1 : 1;
        return STATUS_OK;
    }
    if (n1 == n2) {
        *result = 0;
        return STATUS_OK;
    }
    // Equal shared units with different nchar lengths give the difference of the counts: 5 units
    // against 3 gives 2, not 1.
    if (t == ADU_DT_NCHAR) {
        *result = n1 - n2;
        return STATUS_OK;
    }
    // For nvarchar the longer value's extra units decide: all blanks compare equal, so "ab"
    // against "ab  " gives 0 and "ab" against "abc" gives -1.
    const unsigned char *rest = n1 > n2 ? u1 : u2;
    const int32_t longer = n1 > n2 ? n1 : n2;
    for (int32_t i = shared; i < longer; ++i) {
        if (unit_at(rest, i) != 0x0020) {
            *result = n1 > n2 ? 1 : -1;
            return STATUS_OK;
        }
    }
    *result = 0;
    return STATUS_OK;
}
