// The minimum-and-maximum-value dispatcher.
#include <cstring>

#include "adc.h"
#include "adcint.h"
#include "cm.h"

namespace {
// Dispatches minimum-and-maximum-value requests to the service slot in each datatype's row, and
// supplies a built-in slot that either reports a default length or fills a buffer with an extreme
// value. adc_minmaxdv requires both given values to share one type and finds that type's row. It
// hands non-negative types and meta rows to the slot untouched. Other values go through prepare,
// then the slot, then write_back, so the slot sees a working copy. In adc_1minmaxdv_bsk, each side
// goes through one_side: a -1 length gets default_length, and a value with data is length-checked
// and then filled by write_extreme.
constexpr char kUnit[] = "common/adf/adc/adcminmaxdv";

// A nullable value given to the slot: its null byte cleared first (not
// for a default-length request, -1, nor without data), then stripped.
DataValue prepare(DataValue *v)
{
    // Only a value with a real buffer and a stored length has a null byte to clear; a -1 request
    // asks only for a length.
    if (v->db_length != -1 && v->db_data != nullptr) adf_clear_null(v);
    return adc::stripped(*v);
}

// The slot's answer written back as the nullable type, null byte counted.
void write_back(DataValue *caller, const DataValue &copy)
{
    *caller = copy;
    // Negating the base type restores a negative id like the one that routed the value here, and
    // the added byte counts the null byte: a slot answer of 8 reaches the caller as 9.
    caller->db_datatype = static_cast<int16_t>(-adf_base_type(copy.db_datatype));
    caller->db_length = copy.db_length + 1;
}
}  // namespace

extern "C" int32_t adc_minmaxdv(AdfControlBlock *cb, DataValue *min, DataValue *max)
{
    // With neither side given there is nothing to do, and no row is looked up.
    if (min == nullptr && max == nullptr) return STATUS_OK;
    if (min != nullptr && max != nullptr && min->db_datatype != max->db_datatype)
        return aduErrorFcn(cb, E_ADF3001_DTS_NOT_SAME, kUnit, __LINE__, 0);
    // With one side absent, the present side's type picks the row; with both present they were
    // just checked to be equal.
    const int16_t type = min != nullptr ? min->db_datatype : max->db_datatype;
    const DatatypeEntry *row = adc::row_of(type);
    if (row == nullptr || row->dt_services.adc_minmaxdv == nullptr)
        return adc::bad_type(cb, kUnit, __LINE__);
    const ADC_MINMAXDV_FUNC slot = row->dt_services.adc_minmaxdv;
    // Values skipping this branch are handed to the slot exactly as the caller gave them.
    if (type >= 0 || adc::is_meta(row)) return slot(cb, min, max);

    // Zero-initialized copies; an absent side is passed to the slot as null rather than as an
    // empty copy.
    DataValue cmin{}, cmax{};
    if (min != nullptr) cmin = prepare(min);
    if (max != nullptr) cmax = prepare(max);
    const int32_t status =
        slot(cb, min != nullptr ? &cmin : nullptr, max != nullptr ? &cmax : nullptr);
    // The copies are written back even when the slot failed, and the slot's status is returned
    // only afterwards.
    if (min != nullptr) write_back(min, cmin);
    if (max != nullptr) write_back(max, cmax);
    return status;
}

// ---- The built-in minimum and maximum values -------------------------------

namespace {

// Collations whose data is UTF-8 for the default lengths: in a UTF-8
// installation every one but 7 and 8, elsewhere 1, 2 and 6.
bool utf8_limits(int16_t collation)
{
    // The unsigned view makes a negative collation a large number, so it counts as UTF-8 in a
    // UTF-8 installation and as not UTF-8 elsewhere.
    const uint16_t c = static_cast<uint16_t>(collation);
    if (CM_isUTF8) return c != 7 && c != 8;
    return c == 1 || c == 2 || c == 6;
}

// The default length of the type: the smallest legal for the minimum, the
// largest for the maximum; -1 when the type has none.
int32_t default_length(const AdfControlBlock *cb, const DataValue &v, bool max)
{
    const int32_t m = cb->max_string_length;
    // Under a UTF-8 collation, m = 32000 gives 16000 for ids 20 and 32, and 16002 for 21 and 37
    // once their 2-byte count is added.
    const int32_t chars = utf8_limits(v.db_collation) ? m / 2 : m;
    // The ids whose minimum answer is -1 (4, 6 to 9, 18, 19, 33, 34) make a default-length minimum
    // request fail in one_side with an internal error.
    switch (v.db_datatype) {
        case 38: return 1;
        case 31: return max ? 8 : 4;
        case 30: return max ? 8 : 1;
        case 10: return max ? 20 : 1;
        case 5: return 8;
        case 20:
        case 32: return max ? chars : 1;
        case 21:
        case 37: return max ? chars + 2 : 2;
        case 14:
        case 23:
        case 64: return max ? m : 1;
        case 24: return max ? m + 2 : 2;
        case 15: return max ? m + 4 : 4;
        case 41: return max ? 32769 : 2;
        case 26:
        case 27: return max ? 32000 : 2;
        case 3: return 12;
        case 4: return max ? 4 : -1;
        case 6:
        case 7:
        case 8: return max ? 10 : -1;
        case 9:
        case 18:
        case 19: return max ? 14 : -1;
        case 33: return max ? 3 : -1;
        case 34: return max ? 12 : -1;
        case 11: return 16;
        case 12: return 8;
        case 55:
        case 67: return 16;
        case 66: return 4;
        default: return -1;
    }
}

// Writes the bytes from index from up to but not including to; an empty or reversed range, such as
// L = 0, writes nothing.
void fill(unsigned char *p, int32_t from, int32_t to, unsigned char byte)
{
    if (to > from) std::memset(p + from, byte, static_cast<size_t>(to - from));
}

// Writes the minimum or maximum of the type into the value's L bytes;
// false for a type without one.
bool write_extreme(DataValue *v, bool max)
{
    auto *p = static_cast<unsigned char *>(v->db_data);
    // A negative length becomes 0, so fills write nothing and sized writes are skipped. Every case
    // that finds the buffer too short leaves it unwritten but still returns true.
    const int32_t L = v->db_length < 0 ? 0 : v->db_length;
    const unsigned char ends = max ? 0xFF : 0x00;
    switch (v->db_datatype) {
        case 38:
            if (L >= 1) p[0] = max ? 1 : 0;
            return true;
        case 31:
            // Lengths other than 4 or at least 8 leave the buffer unchanged.
            if (L == 4)
                adc::store<uint32_t>(p, max ? 0x7CF0BDC2u : 0xFCF0BDC2u);
            else if (L >= 8)
                adc::store<double>(p, max ? 1.0e37 : -1.0e37);
            return true;
        case 30:
            switch (L) {
                case 1: adc::store<int8_t>(p, max ? INT8_MAX : INT8_MIN); break;
                case 2: adc::store<int16_t>(p, max ? INT16_MAX : INT16_MIN); break;
                case 4: adc::store<int32_t>(p, max ? INT32_MAX : INT32_MIN); break;
                case 8: adc::store<int64_t>(p, max ? INT64_MAX : INT64_MIN); break;
                default: break;
            }
            return true;
        case 10: {
            if (L < 1) return true;
            // The precision is the high byte of db_prec. Tracing L = 3 with an even precision, the
            // maximum becomes 09 99 9C and the minimum 09 99 9D.
            const int32_t precision = static_cast<uint16_t>(v->db_prec) >> 8;
            fill(p, 0, L, 0x99);
            if (precision % 2 == 0) p[0] &= 0x0F;  // the pad half-byte
            p[L - 1] = static_cast<unsigned char>((p[L - 1] & 0xF0) | (max ? 0x0C : 0x0D));
            return true;
        }
        case 5:
            if (L >= 8) adc::store<double>(p, max ? 99999999999999.0 : -99999999999999.0);
            return true;
        case 20:
        case 32:
            // The minimum is spaces for id 32 and zero bytes for id 20. The maximum uses the UTF-8
            // filler only in a UTF-8 installation.
            if (!max)
                fill(p, 0, L, v->db_datatype == 32 ? ' ' : 0);
            else if (CM_isUTF8)
                adc::fill_utf8_max(p, L);
            else
                fill(p, 0, L, 0xFF);
            return true;
        case 11:
        case 12:
        case 14:
        case 23:
        case 26:
        case 55:
        case 64:
        case 66:
        case 67: fill(p, 0, L, ends); return true;
        case 37:
            if (L < 2) return true;
            if (!max) {
                adc::store<uint16_t>(p, 0);
                return true;
            }
            // The maximum of id 37 takes the counted path below; its minimum sets only a zero
            // count and leaves the payload as it was.
            [[fallthrough]];
        case 21:
        case 24:
        case 41: {
            if (L < 2) return true;
            // The count is the payload size: L = 10 stores 8, then fills bytes 2 to 9.
            adc::store<uint16_t>(p, static_cast<uint16_t>(L - 2));
            const int32_t id = v->db_datatype;
            // Only ids 21 and 37 get the UTF-8 filler, and only for the maximum; ids 24 and 41
            // always get plain bytes.
            if (max && CM_isUTF8 && (id == 21 || id == 37))
                adc::fill_utf8_max(p + 2, L - 2);
            else
                fill(p, 2, L, ends);
            return true;
        }
        case 27:
            if (L < 2) return true;
            // Here the count is half the payload: L = 10 stores 4.
            adc::store<uint16_t>(p, static_cast<uint16_t>((L - 2) / 2));
            fill(p, 2, L, ends);
            return true;
        case 15:
            if (L < 4) return true;
            // The header counts eight per payload byte: L = 6 stores 16.
            adc::store<int32_t>(p, 8 * (L - 4));
            fill(p, 4, L, ends);
            return true;
        case 3:
            // Zeroing first makes the minimum all zeros and keeps any bytes past the twelfth zero
            // in the maximum.
            fill(p, 0, L, 0);
            if (max && L >= 12) {
                p[0] = 0x3D;
                p[1] = 0;
                adc::store<int16_t>(p + 2, 9999);
                adc::store<int16_t>(p + 4, 12);
                adc::store<uint16_t>(p + 6, 31);
                adc::store<int32_t>(p + 8, 86399999);
            }
            return true;
        case 4:
            fill(p, 0, L, 0);
            if (max && L >= 4) {
                adc::store<int16_t>(p, 9999);
                p[2] = 12;
                p[3] = 31;
            }
            return true;
        case 6:
        case 7:
        case 8:
            if (L < 8) return true;
            adc::store<int32_t>(p, max ? 86399 : 0);
            adc::store<int32_t>(p + 4, max ? 999999999 : 0);
            return true;
        case 9:
        case 18:
        case 19:
            if (L < 12) return true;
            adc::store<int16_t>(p, max ? 9999 : 0);
            p[2] = max ? 12 : 0;
            p[3] = max ? 31 : 0;
            adc::store<int32_t>(p + 4, max ? 86399 : 0);
            adc::store<int32_t>(p + 8, max ? 999999999 : 0);
            return true;
        case 33:
            if (L < 3) return true;
            adc::store<int16_t>(p, max ? 9999 : 0);
            p[2] = max ? 12 : 0;
            return true;
        case 34:
            if (L < 12) return true;
            adc::store<int32_t>(p, max ? 3652047 : 0);
            adc::store<int32_t>(p + 4, max ? 86399 : 0);
            adc::store<int32_t>(p + 8, max ? 999999999 : 0);
            return true;
        default: return false;
    }
}

// One side: the default length, or the checked stored length and the value.
int32_t one_side(AdfControlBlock *cb, DataValue *v, bool max)
{
    // A -1 length asks only for the default length; the data is not touched.
    if (v->db_length == -1) {
        const int32_t length = default_length(cb, *v, max);
        if (length < 0) return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
        v->db_length = length;
        return STATUS_OK;
    }
    // Without a buffer, the stored length is kept and nothing is checked or written.
    if (v->db_data == nullptr) return STATUS_OK;
    const int32_t status = adc_lenchk(cb, 0, v, nullptr);
    // A failed length check is returned as is, before any byte is written.
    if (adc::failed(status)) return status;
    // write_extreme returns false only for ids that none of its cases list.
    if (!write_extreme(v, max)) return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    return STATUS_OK;
}

}  // namespace

extern "C" int32_t adc_1minmaxdv_bsk(AdfControlBlock *cb, DataValue *min, DataValue *max)
{
    // The minimum is handled first; if it fails, the maximum is never touched.
    if (min != nullptr) {
        const int32_t status = one_side(cb, min, false);
        if (status != STATUS_OK) return status;
    }
    if (max != nullptr) return one_side(cb, max, true);
    return STATUS_OK;
}
