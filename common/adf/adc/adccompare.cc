// Comparison: the adc_compare dispatcher and the compare routines of the
// integer, float, boolean, decimal, bit and byte types.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "adc.h"
#include "adcint.h"
#include "adf.h"
#include "mh.h"

namespace {

constexpr char kUnit[] = "common/adf/adc/adccompare";

constexpr int16_t kJsonValList = 139;
constexpr int16_t kChar = 20;
constexpr int16_t kVarchar = 21;

inline bool is_char_or_varchar(int16_t id) { return id == kChar || id == kVarchar; }

inline const unsigned char *bytes(const DataValue *v)
{
    return static_cast<const unsigned char *>(v->db_data);
}

// A signed integer of 1, 2, 4 or 8 bytes widened to 64 bits; false for
// any other length.
inline bool read_int(const void *p, int32_t length, int64_t *out)
{
    switch (length) {
        case 1: {
            int8_t x;
            std::memcpy(&x, p, 1);
            *out = x;
            return true;
        }
        case 2: {
            int16_t x;
            std::memcpy(&x, p, 2);
            *out = x;
            return true;
        }
        case 4: {
            int32_t x;
            std::memcpy(&x, p, 4);
            *out = x;
            return true;
        }
        case 8: {
            int64_t x;
            std::memcpy(&x, p, 8);
            *out = x;
            return true;
        }
        default: return false;
    }
}

template <typename T> inline int32_t order(T a, T b)
{
    if (std::isnan(a) || std::isnan(b)) return 1;
    return a == b ? 0 : (a > b ? 1 : -1);
}

// The integer and float orders on value bytes and lengths: false, nothing
// set, for a length the type cannot have.
inline bool int_order(const void *pa, int32_t la, const void *pb, int32_t lb, int32_t *result)
{
    int64_t x, y;
    if (!read_int(pa, la, &x) || !read_int(pb, lb, &y)) return false;
    *result = x == y ? 0 : (x > y ? 1 : -1);
    return true;
}

inline bool float_order(const void *pa, int32_t la, const void *pb, int32_t lb, int32_t *result)
{
    if ((la != 4 && la != 8) || (lb != 4 && lb != 8)) return false;
    if (la == 8 && lb == 8) {
        double x, y;
        std::memcpy(&x, pa, 8);
        std::memcpy(&y, pb, 8);
        *result = order(x, y);
        return true;
    }
    // Either is single precision: the comparison is made in single precision.
    float x, y;
    if (la == 4) {
        std::memcpy(&x, pa, 4);
    } else {
        double d;
        std::memcpy(&d, pa, 8);
        x = static_cast<float>(d);
    }
    if (lb == 4) {
        std::memcpy(&y, pb, 4);
    } else {
        double d;
        std::memcpy(&d, pb, 8);
        y = static_cast<float>(d);
    }
    *result = order(x, y);
    return true;
}

// Two integers of four bytes read in place: -1, 0 or 1 as int_order gives.
inline int32_t int4_order(const void *pa, const void *pb)
{
    int32_t x, y;
    std::memcpy(&x, pa, 4);
    std::memcpy(&y, pb, 4);
    return (x > y) - (x < y);
}

// The dispatcher's own form of this unit's integer routine, on value bytes
// and lengths without DataValue copies; false when the slot holds another
// routine or the routine must refuse the lengths.  (The float routine is
// called through its slot: measured, it gained nothing inlined.)
inline bool known_order(ADC_COMPARE_FUNC slot, const void *pa, int32_t la, const void *pb,
                        int32_t lb, int32_t *result)
{
    return slot == &adc_int_compare && int_order(pa, la, pb, lb, result);
}

// Bits of a bit (14) or bit varying (15) value and where they start.  A
// varying value's count is kept within what its bytes hold.
inline int64_t bit_count(const DataValue *v, const unsigned char **start)
{
    const int64_t len = v->db_length > 0 ? v->db_length : 0;
    if (adf_base_type(v->db_datatype) == 15) {
        *start = bytes(v) + 4;
        if (len < 4) return 0;
        int32_t count;
        std::memcpy(&count, v->db_data, 4);
        const int64_t room = 8 * (len - 4);
        return count < 0 ? 0 : (count > room ? room : count);
    }
    *start = bytes(v);
    const int64_t bits = 8 * len - 8 + v->db_prec;
    return bits < 0 ? 0 : (bits > 8 * len ? 8 * len : bits);
}

// The nullable operands: NULL sorts after every value and two NULLs are
// equal; values that are not NULL go to the slot as stripped copies.  Kept
// apart so that the plain path carries no stack frame.
[[gnu::noinline]] int32_t compare_nullable(AdfControlBlock *cb, DataValue *a, DataValue *b,
                                           int32_t *result, ADC_COMPARE_FUNC slot)
{
    const bool a_null = adf_is_null(a);
    const bool b_null = adf_is_null(b);
    if (a_null || b_null) {
        *result = a_null == b_null ? 0 : (a_null ? 1 : -1);
        return STATUS_OK;
    }
    const int32_t la = a->db_length - (a->db_datatype < 0);
    const int32_t lb = b->db_length - (b->db_datatype < 0);
    if (known_order(slot, a->db_data, la, b->db_data, lb, result)) return STATUS_OK;
    DataValue ca = *a;
    DataValue cb2 = *b;
    ca.db_datatype = adf_base_type(a->db_datatype);
    cb2.db_datatype = adf_base_type(b->db_datatype);
    ca.db_length -= a->db_datatype < 0;
    cb2.db_length -= b->db_datatype < 0;
    return slot(cb, &ca, &cb2, result);
}

// Two nullable values of a type whose slot holds this unit's integer
// routine: the null bytes and the integers read in place.  Anything else
// (a NULL of a value without room for its null byte, a length the routine
// refuses) goes the general nullable way.
[[gnu::noinline]] int32_t compare_nullable_int(AdfControlBlock *cb, DataValue *a, DataValue *b,
                                               int32_t *result)
{
    const int32_t la = a->db_length - 1;
    const int32_t lb = b->db_length - 1;
    const auto *pa = static_cast<const unsigned char *>(a->db_data);
    const auto *pb = static_cast<const unsigned char *>(b->db_data);
    if (la >= 0 && lb >= 0 && pa != nullptr && pb != nullptr) {
        const int a_null = pa[la] & ADF_NULL_BIT;
        const int b_null = pb[lb] & ADF_NULL_BIT;
        if (a_null | b_null) {
            *result = a_null - b_null;
            return STATUS_OK;
        }
        if (int_order(pa, la, pb, lb, result)) return STATUS_OK;
    }
    return compare_nullable(cb, a, b, result, &adc_int_compare);
}

[[gnu::noinline, gnu::cold]] int32_t refuse(AdfControlBlock *cb, int32_t code, int32_t line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

// Every case but two plain built-in operands of one type.
[[gnu::noinline]] int32_t compare_general(AdfControlBlock *cb, DataValue *a, DataValue *b,
                                          int32_t *result)
{
    const int16_t ta = adf_base_type(a->db_datatype);
    const int16_t tb = adf_base_type(b->db_datatype);
    if (ta == tb) {
        if (ta == kJsonValList) [[unlikely]] {
            *result = 0;
            return STATUS_OK;
        }
    } else if (!is_char_or_varchar(ta) || !is_char_or_varchar(tb)) [[unlikely]] {
        return refuse(cb, E_ADF3001_DTS_NOT_SAME, __LINE__);
    }
    const DatatypeEntry *row = adc::row_of(ta);
    if (row == nullptr || row->dt_services.adc_compare == nullptr) [[unlikely]]
        return refuse(cb, E_ADF2004_BAD_DTID, __LINE__);
    const ADC_COMPARE_FUNC slot = row->dt_services.adc_compare;
    if ((a->db_datatype >= 0 && b->db_datatype >= 0) || adc::is_meta(row))
        return slot(cb, a, b, result);
    return compare_nullable(cb, a, b, result, slot);
}

}  // namespace

extern "C" int32_t adc_compare(AdfControlBlock *cb, DataValue *a, DataValue *b, int32_t *result)
{
    // Two plain values of one built-in type: straight to the type's slot.
    // Two values of one built-in type: straight to the type's slot, through
    // the NULL ordering when they are nullable.
    const int16_t type = a->db_datatype;
    const ServerControlBlock *block = Adf_globs;
    if (type == b->db_datatype && block != nullptr) [[likely]] {
        // The id without its nullable sign, 1 to 141 (-32768 has none and
        // falls outside).
        const int32_t signed_id = type;
        const uint32_t plain = static_cast<uint32_t>(signed_id < 0 ? -signed_id : signed_id);
        if (plain - 1 < 141 && plain != kJsonValList) {
            const DatatypeEntry *row = block->dt_index[plain];
            if (row != nullptr && row->dt_services.adc_compare != nullptr) [[likely]] {
                const ADC_COMPARE_FUNC slot = row->dt_services.adc_compare;
                if (type > 0) {
                    // The common integer(4): no width dispatch.
                    if (slot == &adc_int_compare && a->db_length == 4 && b->db_length == 4) {
                        *result = int4_order(a->db_data, b->db_data);
                        return STATUS_OK;
                    }
                    if (known_order(slot, a->db_data, a->db_length, b->db_data, b->db_length,
                                    result))
                        return STATUS_OK;
                    return slot(cb, a, b, result);
                }
                if (adc::is_meta(row)) return slot(cb, a, b, result);
                if (slot == &adc_int_compare) {
                    // Nullable integer(4): the null bytes and the integers
                    // read together, the answer chosen without a branch.
                    const void *pa = a->db_data;
                    const void *pb = b->db_data;
                    if (a->db_length == 5 && b->db_length == 5 && pa != nullptr && pb != nullptr) {
                        const int32_t a_null =
                            static_cast<const unsigned char *>(pa)[4] & ADF_NULL_BIT;
                        const int32_t b_null =
                            static_cast<const unsigned char *>(pb)[4] & ADF_NULL_BIT;
                        const int32_t any = -(a_null | b_null);
                        *result = (int4_order(pa, pb) & ~any) | ((a_null - b_null) & any);
                        return STATUS_OK;
                    }
                    return compare_nullable_int(cb, a, b, result);
                }
                return compare_nullable(cb, a, b, result, slot);
            }
        }
    }
    return compare_general(cb, a, b, result);
}

extern "C" int32_t adc_int_compare(AdfControlBlock *cb, DataValue *a, DataValue *b, int32_t *result)
{
    // A length outside 1, 2, 4 and 8 is refused, never read at a guessed width.
    if (!int_order(a->db_data, a->db_length, b->db_data, b->db_length, result))
        return aduErrorFcn(cb, E_ADF2005_BAD_DTLEN, kUnit, __LINE__, 0);
    return STATUS_OK;
}

extern "C" int32_t adc_float_compare(AdfControlBlock *cb, DataValue *a, DataValue *b,
                                     int32_t *result)
{
    if (!float_order(a->db_data, a->db_length, b->db_data, b->db_length, result))
        return aduErrorFcn(cb, E_ADF2005_BAD_DTLEN, kUnit, __LINE__, 0);
    return STATUS_OK;
}

extern "C" int32_t adc_bool_compare(AdfControlBlock *cb, DataValue *a, DataValue *b,
                                    int32_t *result)
{
    if (a->db_length < 1 || b->db_length < 1)
        return aduErrorFcn(cb, E_ADF2005_BAD_DTLEN, kUnit, __LINE__, 0);
    *result = static_cast<int8_t>(bytes(a)[0]) - static_cast<int8_t>(bytes(b)[0]);
    return STATUS_OK;
}

extern "C" int32_t adc_dec_compare(AdfControlBlock *cb, DataValue *a, DataValue *b, int32_t *result)
{
    // Precision in the high byte of db_prec, scale in the low byte.  The
    // packed digits take precision / 2 + 1 bytes, which the value's length
    // must hold.
    const int32_t pa = (static_cast<uint16_t>(a->db_prec) >> 8) & 0xFF;
    const int32_t sa = static_cast<uint16_t>(a->db_prec) & 0xFF;
    const int32_t pb = (static_cast<uint16_t>(b->db_prec) >> 8) & 0xFF;
    const int32_t sb = static_cast<uint16_t>(b->db_prec) & 0xFF;
    if (a->db_length < pa / 2 + 1 || b->db_length < pb / 2 + 1)
        return aduErrorFcn(cb, E_ADF2005_BAD_DTLEN, kUnit, __LINE__, 0);
    *result = MHpkcmp(a->db_data, pa, sa, b->db_data, pb, sb);
    return STATUS_OK;
}

extern "C" int32_t adc_bit_compare(AdfControlBlock *, DataValue *a, DataValue *b, int32_t *result)
{
    const unsigned char *pa;
    const unsigned char *pb;
    const int64_t na = bit_count(a, &pa);
    const int64_t nb = bit_count(b, &pb);
    const int64_t n = na < nb ? na : nb;
    const int64_t whole = n / 8;
    for (int64_t i = 0; i < whole; ++i) {
        if (pa[i] != pb[i]) {
            *result = pa[i] - pb[i];
            return STATUS_OK;
        }
    }
    const int64_t rest = n % 8;
    if (rest != 0) {
        const unsigned mask = ~(0xFFu >> rest) & 0xFFu;
        const int32_t d =
            static_cast<int32_t>(pa[whole] & mask) - static_cast<int32_t>(pb[whole] & mask);
        if (d != 0) {
            *result = d;
            return STATUS_OK;
        }
    }
    // Equal leading bits: the shorter string sorts first.
    const int64_t diff = na - nb;
    *result = static_cast<int32_t>(diff > INT32_MAX ? INT32_MAX
                                                    : (diff < -INT32_MAX ? -INT32_MAX : diff));
    return STATUS_OK;
}

extern "C" int32_t adc_byte_compare(AdfControlBlock *, DataValue *a, DataValue *b, int32_t *result)
{
    // Length and start: byte varying has a 16-bit count (kept within its
    // bytes); every other type its whole DataValue length.
    auto span = [](const DataValue *v, const unsigned char **start) -> int32_t {
        const int32_t len = v->db_length > 0 ? v->db_length : 0;
        if (adf_base_type(v->db_datatype) == 24) {
            *start = bytes(v) + 2;
            if (len < 2) return 0;
            uint16_t count;
            std::memcpy(&count, v->db_data, 2);
            return count > len - 2 ? len - 2 : count;
        }
        *start = bytes(v);
        return len;
    };
    const unsigned char *pa;
    const unsigned char *pb;
    const int32_t la = span(a, &pa);
    const int32_t lb = span(b, &pb);
    const int32_t common = la < lb ? la : lb;
    const int d = common > 0 ? std::memcmp(pa, pb, static_cast<size_t>(common)) : 0;
    if (la == lb || d != 0) {
        *result = d;
        return STATUS_OK;
    }
    // Equal prefixes: the longer one sorts after only for a non-zero byte
    // past the prefix.
    const unsigned char *longer = la > lb ? pa : pb;
    const int32_t longer_len = la > lb ? la : lb;
    for (int32_t i = longer_len - 1; i >= common; --i) {
        if (longer[i] != 0) {
            *result = la > lb ? common + 1 : -(common + 1);
            return STATUS_OK;
        }
    }
    *result = 0;
    return STATUS_OK;
}
