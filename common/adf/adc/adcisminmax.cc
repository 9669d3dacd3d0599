// The minimum-or-maximum test dispatcher.  It answers through err_code,
// written directly: 0x20117 minimum, 0x20118 maximum, 0x20119 NULL.
#include <cstring>

#include "adc.h"
#include "adcint.h"

namespace {
constexpr char kUnit[] = "common/adf/adc/adcisminmax";
}  // namespace

// Dispatches to the value type's isminmax slot; the answer travels in err_code, and a slot's own
// status comes back unchanged.
extern "C" int32_t adc_isminmax(AdfControlBlock *cb, DataValue *value)
{
    if (value == nullptr) {
        cb->err_block.err_code = E_ADF9000_NO_VALUE;
        return STATUS_SEVERE;
    }
    const DatatypeEntry *row = adc::row_of(value->db_datatype);
    if (row == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
    const ADC_ISMINMAX_FUNC slot = row->dt_services.adc_isminmax;
    // Non-nullable values and meta types reach the slot unchanged, null byte included for a
    // nullable meta value.
    if (value->db_datatype >= 0 || adc::is_meta(row)) {
        if (slot == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
        return slot(cb, value);
    }
    // A NULL of a nullable base type is answered here, so the slot never sees one.
    if (adf_is_null(value)) {
        cb->err_block.err_code = E_ADF0119_IS_NULL;
        return STATUS_WARN;
    }
    if (slot == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
    // The slot sees the base id and one byte less; the data bytes are shared with the caller's
    // value.
    DataValue copy = adc::stripped(*value);
    return slot(cb, &copy);
}

// ---- The built-in recognition of extremes ---------------------------------

namespace {

// kNoRules marks a type classify has no case for; the caller records an internal error for it,
// while kNeither answers OK.
enum Answer { kNeither, kMinimum, kMaximum, kNoRules };

// Whether the n bytes at p equal the filler (at most its 32000 bytes).
bool equals_filler(const unsigned char *p, int32_t n, const char *filler)
{
    // A value longer than the filler never matches; a length of zero or less matches any filler,
    // so an empty value is a minimum.
    if (n > ADF_FILLER_LENGTH || filler == nullptr) return false;
    return n <= 0 || std::memcmp(p, filler, static_cast<size_t>(n)) == 0;
}

Answer by_filler(const unsigned char *p, int32_t n, const char *min, const char *max)
{
    // The minimum is tried first, so a value equal to both fillers is a minimum.
    if (equals_filler(p, n, min)) return kMinimum;
    if (equals_filler(p, n, max)) return kMaximum;
    return kNeither;
}

Answer pick(bool is_min, bool is_max) { return is_min ? kMinimum : (is_max ? kMaximum : kNeither); }

// Bit types: compared with adc_compare against the value that
// adc_1minmaxdv_bsk writes for the same type, length and precision.
Answer bit_extreme(AdfControlBlock *cb, DataValue *v, int32_t *status)
{
    const int32_t L = v->db_length;
    if (L > ADF_FILLER_LENGTH) return kNeither;
    for (int side = 0; side < 2; ++side) {
        const char *filler = side == 0 ? Bit_min : Bit_max;
        unsigned char head[4];
        DataValue extreme = *v;
        // Only the data pointer changes, so the extreme keeps the value's id, length and
        // precision; L is within the filler by the check above.
        extreme.db_data = const_cast<char *>(filler);
        int32_t result = 1;
        // Type 15 is compared by hand: the 4-byte count must equal 8 (L - 4), e.g. L = 6 needs a
        // count of 16 and 2 filler bytes.
        if (v->db_datatype == 15) {
            // The extreme's count is 8 (L - 4), its bytes the filler's.
            if (L < 4) return kNeither;
            adc::store<int32_t>(head, 8 * (L - 4));
            if (std::memcmp(v->db_data, head, 4) != 0) continue;
            const auto *bytes = static_cast<const unsigned char *>(v->db_data) + 4;
            if (equals_filler(bytes, L - 4, filler)) return side == 0 ? kMinimum : kMaximum;
            continue;
        }
        *status = adc_compare(cb, v, &extreme, &result);
        if (adc::failed(*status)) return kNeither;
        if (result == 0) return side == 0 ? kMinimum : kMaximum;
    }
    return kNeither;
}

// Answers by type id for a value that is not nullable; a value too short for its layout answers
// kNeither.
Answer classify(AdfControlBlock *cb, DataValue *v, int32_t *status)
{
    const auto *p = static_cast<const unsigned char *>(v->db_data);
    const int32_t L = v->db_length;
    switch (v->db_datatype) {
        case 38: return L < 1 ? kNeither : pick(p[0] == 0, p[0] == 1);
        // The signed limits of the value's width; widths other than 1, 2, 4 and 8 are neither.
        case 30:
            switch (L) {
                case 1: {
                    const int8_t x = adc::load<int8_t>(p);
                    return pick(x == INT8_MIN, x == INT8_MAX);
                }
                case 2: {
                    const int16_t x = adc::load<int16_t>(p);
                    return pick(x == INT16_MIN, x == INT16_MAX);
                }
                case 4: {
                    const int32_t x = adc::load<int32_t>(p);
                    return pick(x == INT32_MIN, x == INT32_MAX);
                }
                case 8: {
                    const int64_t x = adc::load<int64_t>(p);
                    return pick(x == INT64_MIN, x == INT64_MAX);
                }
                default: return kNeither;
            }
        case 31:
            if (L == 4) {
                const uint32_t bits = adc::load<uint32_t>(p);
                // The 4-byte form is compared as a raw bit pattern, not as a float.
                return pick(bits == 0xFCF0BDC2u, bits == 0x7CF0BDC2u);
            }
            if (L == 8) {
                const double x = adc::load<double>(p);
                return pick(x == -1.0e37, x == 1.0e37);
            }
            return kNeither;
        case 5: {
            if (L < 8) return kNeither;
            const double x = adc::load<double>(p);
            return pick(x == -99999999999999.0, x == 99999999999999.0);
        }
        case 3: {
            if (L < 12) return kNeither;
            bool zero = true;
            // The minimum is all 12 bytes zero; the maximum tests only the bits of 0x3D in byte 0,
            // so its other bits may vary.
            for (int32_t i = 0; i < 12; ++i) zero = zero && p[i] == 0;
            const bool max = (p[0] & 0x3D) == 0x3D && p[1] == 0 &&
                             adc::load<int16_t>(p + 2) == 9999 && adc::load<int16_t>(p + 4) == 12 &&
                             adc::load<uint16_t>(p + 6) == 31 &&
                             adc::load<int32_t>(p + 8) == 86399999;
            return pick(zero, max);
        }
        case 4: {
            if (L < 4) return kNeither;
            const int16_t year = adc::load<int16_t>(p);
            // Every field must be at its bound, so 9999, 12, 30 is neither.
            return pick(year == 0 && p[2] == 0 && p[3] == 0,
                        year == 9999 && p[2] == 12 && p[3] == 31);
        }
        case 6:
        case 7:
        case 8: {
            if (L < 8) return kNeither;
            const int32_t s = adc::load<int32_t>(p), ns = adc::load<int32_t>(p + 4);
            // Both 32-bit fields must be at their bound; s == 86399 with ns == 0 is neither.
            return pick(s == 0 && ns == 0, s == 86399 && ns == 999999999);
        }
        case 9:
        case 18:
        case 19: {
            if (L < 12) return kNeither;
            const int16_t year = adc::load<int16_t>(p);
            const int32_t s = adc::load<int32_t>(p + 4), ns = adc::load<int32_t>(p + 8);
            // The layout of case 4 plus two 32-bit fields; all five must match.
            return pick(year == 0 && p[2] == 0 && p[3] == 0 && s == 0 && ns == 0,
                        year == 9999 && p[2] == 12 && p[3] == 31 && s == 86399 && ns == 999999999);
        }
        case 33: {
            if (L < 3) return kNeither;
            const int16_t years = adc::load<int16_t>(p);
            return pick(years == 0 && p[2] == 0, years == 9999 && p[2] == 12);
        }
        case 34: {
            if (L < 12) return kNeither;
            const int32_t d = adc::load<int32_t>(p), s = adc::load<int32_t>(p + 4),
                          ns = adc::load<int32_t>(p + 8);
            return pick(d == 0 && s == 0 && ns == 0, d == 3652047 && s == 86399 && ns == 999999999);
        }
        case 32:
        case 20: {
            // When no filler matches, a UTF-8 installation also takes the text fill_utf8_max
            // writes as the maximum, e.g. L = 4 as EF BF BF then z.
            const Answer a = v->db_datatype == 32 ? by_filler(p, L, Chr_min, Chr_max)
                                                  : by_filler(p, L, Cha_min, Cha_max);
            // In a UTF-8 installation the maximum is written as text.
            if (a == kNeither && CM_isUTF8 && L <= ADF_FILLER_LENGTH && adc::is_utf8_max(p, L))
                return kMaximum;
            return a;
        }
        case 23:
        case 26:
        case 55:
        case 64:
        case 66:
        case 67: return by_filler(p, L, Cha_min, Cha_max);
        case 11:
        case 12: return by_filler(p, L, Lke_min, Lke_max);
        case 21:
        case 24:
        case 27:
        case 41: {
            if (L < 2) return kNeither;
            // The 16-bit count is never read, only the L - 2 bytes after it; the UTF-8 maximum
            // applies to type 21 alone.
            const Answer a = by_filler(p + 2, L - 2, Vch_min, Vch_max);
            if (a == kNeither && v->db_datatype == 21 && CM_isUTF8 && L - 2 <= ADF_FILLER_LENGTH &&
                adc::is_utf8_max(p + 2, L - 2))
                return kMaximum;
            return a;
        }
        case 37: {
            if (L < 2) return kNeither;
            // Unlike the types above, the count is read here: a count of 0 is the minimum whatever
            // bytes follow.
            if (adc::load<uint16_t>(p) == 0) return kMinimum;
            if (equals_filler(p + 2, L - 2, Txt_max)) return kMaximum;
            if (CM_isUTF8 && L - 2 <= ADF_FILLER_LENGTH && adc::is_utf8_max(p + 2, L - 2))
                return kMaximum;
            return kNeither;
        }
        case 14:
        case 15: return bit_extreme(cb, v, status);
        default: return kNoRules;
    }
}

}  // namespace

extern "C" int32_t adc_1isminmax_bsk(AdfControlBlock *cb, DataValue *value)
{
    // Cleared first so a code left by an earlier call is never read as an answer.
    cb->err_block.err_code = 0;
    // The length is checked before classify reads any bytes; a failing status is returned as is.
    int32_t status = adc_lenchk(cb, 0, value, nullptr);
    if (adc::failed(status)) return status;
    if (value->db_datatype < 0 && adf_is_null(value)) {
        cb->err_block.err_code = E_ADF0119_IS_NULL;
        return STATUS_WARN;
    }
    // classify has no rules for nullable ids, so a nullable value goes in as its stripped copy.
    DataValue plain = value->db_datatype < 0 ? adc::stripped(*value) : *value;
    status = STATUS_OK;
    const Answer a = classify(cb, &plain, &status);
    if (adc::failed(status)) return status;
    switch (a) {
        case kMinimum: cb->err_block.err_code = E_ADF0117_IS_MINIMUM; return STATUS_WARN;
        case kMaximum: cb->err_block.err_code = E_ADF0118_IS_MAXIMUM; return STATUS_WARN;
        // A type classify does not know is recorded as an internal error, not as a bad type.
        case kNoRules: return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
        default: cb->err_block.err_code = 0; return STATUS_OK;
    }
}
