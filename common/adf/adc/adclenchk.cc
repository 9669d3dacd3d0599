// Length checks: the adc_lenchk and adc_seglen dispatchers and the shared
// built-in length rules (adc_1lenchk_bsk, adc_2lenchk_bool).
#include <cstdint>

#include "adc.h"
#include "adcint.h"
#include "adf.h"

namespace {

constexpr char kUnit[] = "common/adf/adc/adclenchk";

// Geometry types: family 56 apart from NBR, the network types and the
// meta types (ids 56 to 137 have rows for all of them but 60).
bool is_geometry(int32_t id)
{
    return id >= 56 && id <= 137 && id != 60 && id != 64 && id != 66 && id != 67 &&
           !(id >= 96 && id <= 99);
}

// Types whose output keeps the input's collation.
bool keeps_collation(int32_t id)
{
    switch (id) {
        case 13:
        case 20:
        case 21:
        case 22:
        case 23:
        case 24:
        case 25:
        case 26:
        case 27:
        case 28:
        case 29:
        case 32:
        case 35:
        case 36:
        case 37:
        case 41:
        case 47:
        case 64: return true;
        default: return is_geometry(id);
    }
}

// Types whose output keeps the input's precision (bit types set their own).
bool keeps_precision(int32_t id)
{
    switch (id) {
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
        case 18:
        case 19:
        case 34: return true;
        default: return false;
    }
}

// Stored length of a fixed-length type, 0 for none; *alt an older stored
// length also accepted (0 for none).
int32_t fixed_length(int32_t id, int32_t *alt)
{
    *alt = 0;
    switch (id) {
        case 3: return 12;
        case 4: return 4;
        case 5: return 8;
        case 6:
        case 7:
        case 8: *alt = 8; return 10;
        case 9:
        case 18:
        case 19: *alt = 12; return 14;
        case 33: return 3;
        case 34: return 12;
        case 38: return 1;
        case 11: return 16;
        case 12: return 8;
        case 55: return 16;
        case 66: return 4;
        case 67: return 16;
        case 29:
        case 35:
        case 36: return 16;
        default: return 0;
    }
}

struct Check {
    AdfControlBlock *cb;
    DataValue *out;
    int32_t fail(int32_t code, int32_t line) const { return aduErrorFcn(cb, code, kUnit, line, 0); }
    // The other length; an i64 that does not fit is left as the limit.
    void give(int64_t length) const
    {
        if (out == nullptr) return;
        if (length > INT32_MAX) length = INT32_MAX;
        if (length < INT32_MIN) length = INT32_MIN;
        out->db_length = static_cast<int32_t>(length);
    }
};

}  // namespace

extern "C" int32_t adc_lenchk(AdfControlBlock *cb, int32_t is_user_length, DataValue *in,
                              DataValue *out)
{
    if (in == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
    const DatatypeEntry *row = adc::row_of(in->db_datatype);
    if (row == nullptr || row->dt_services.adc_lenchk == nullptr)
        return adc::bad_type(cb, kUnit, __LINE__);
    ADC_LENCHK_FUNC slot = row->dt_services.adc_lenchk;
    if (in->db_datatype >= 0 || adc::is_meta(row)) return slot(cb, is_user_length, in, out);

    // Nullable: the slot sees the plain type without the null byte; the
    // null byte and the nullable type go back into the output.
    DataValue plain{};
    plain.db_datatype = adf_base_type(in->db_datatype);
    plain.db_prec = in->db_prec;
    plain.db_collation = in->db_collation;
    plain.db_length = is_user_length ? in->db_length : in->db_length - 1;
    const int32_t status = slot(cb, is_user_length, &plain, out);
    if (out != nullptr && !adc::failed(status)) {
        if (out->db_datatype > 0) out->db_datatype = static_cast<int16_t>(-out->db_datatype);
        if (is_user_length) ++out->db_length;
    }
    return status;
}

extern "C" int32_t adc_seglen(AdfControlBlock *cb, int16_t datatype, DataValue *segment)
{
    const DatatypeEntry *row = adc::row_of(datatype);
    if (row == nullptr || !(row->dt_stat & DT_STAT_LARGE_OBJECT))
        return adc::bad_type(cb, kUnit, __LINE__);
    if (row->dt_services.adc_seglen == nullptr) return STATUS_OK;
    return row->dt_services.adc_seglen(cb, adf_base_type(datatype), segment);
}

extern "C" int32_t adc_1lenchk_bsk(AdfControlBlock *cb, int32_t is_user_length, DataValue *given,
                                   DataValue *out)
{
    // The input is read from a copy: the output may be the same DataValue.
    const DataValue input = *given;
    const DataValue *in = &input;
    const Check c{cb, out};
    const int32_t id = in->db_datatype;
    const int64_t len = in->db_length;
    const bool declared = is_user_length != 0;

    // Limits of the session: max the longest character value, limit the
    // same doubled (rounded down to a multiple of 4) under session flag
    // 0x2000 for the character, long and geometry types.
    const int64_t max = cb->max_string_length;
    const int64_t limit = (cb->session_flags & 0x2000) ? (2 * max) & ~int64_t{3} : max;

    if (id == 43 || id == 139) {
        if (out != nullptr) {
            out->db_datatype = static_cast<int16_t>(id);
            out->db_length = id == 139 ? 5272 : 0;
            out->db_prec = 0;
            out->db_collation = 0;
        }
        return STATUS_OK;
    }

    int32_t alt = 0;
    const int32_t fixed = fixed_length(id, &alt);
    const bool known = fixed != 0 || keeps_collation(id) || id == 10 || id == 14 || id == 15 ||
                       id == 30 || id == 31;
    if (!known) return c.fail(E_ADF9999_INTERNAL, __LINE__);

    // Type, precision and collation go out before the check.
    if (out != nullptr) {
        out->db_datatype = static_cast<int16_t>(id);
        out->db_prec = keeps_precision(id) ? in->db_prec : 0;
        out->db_collation = keeps_collation(id) ? in->db_collation : 0;
    }

    if (fixed != 0) {
        if (declared) {
            c.give(fixed);
            if (len != 0) return c.fail(E_ADF2007_DECL_LEN_GIVEN, __LINE__);
        } else {
            c.give(0);
            if (len != fixed && (alt == 0 || len != alt))
                return c.fail(E_ADF2005_BAD_DTLEN, __LINE__);
        }
        return STATUS_OK;
    }

    switch (id) {
        case 30:
            c.give(len);
            if (len == 1 || len == 2 || len == 4 || len == 8) return STATUS_OK;
            if (!declared) return c.fail(E_ADF2005_BAD_DTLEN, __LINE__);
            return c.fail(len == 0 ? E_ADF2008_ZERO_DECL_LEN : E_ADF2006_BAD_DTUSRLEN, __LINE__);

        case 31: {
            if (len == 4 || len == 8) {
                c.give(len);
                return STATUS_OK;
            }
            // Without an output only a byte length is a float length.
            if (out == nullptr || !declared) {
                c.give(len);
                return c.fail(E_ADF2005_BAD_DTLEN, __LINE__);
            }
            // A declared precision in bits.
            const uint32_t bits = static_cast<uint32_t>(in->db_length);
            c.give(bits <= 23 ? 4 : 8);
            if (bits > 53) return c.fail(E_ADF2006_BAD_DTUSRLEN, __LINE__);
            return STATUS_OK;
        }

        case 10: {
            // The stored byte length either way, matching the precision.
            c.give(len);
            if (out != nullptr) out->db_prec = in->db_prec;
            if (len < 1 || len > 20) {
                if (!declared) return c.fail(E_ADF2005_BAD_DTLEN, __LINE__);
                return c.fail(len == 0 ? E_ADF2008_ZERO_DECL_LEN : E_ADF2006_BAD_DTUSRLEN,
                              __LINE__);
            }
            const int32_t prec = (static_cast<uint16_t>(in->db_prec) >> 8) & 0xFF;
            const int32_t scale = static_cast<uint16_t>(in->db_prec) & 0xFF;
            if (prec < 1 || prec > cb->max_decimal_precision || len != prec / 2 + 1)
                return c.fail(E_ADF200B_BAD_PREC, __LINE__);
            if (scale > prec) return c.fail(E_ADF200C_BAD_SCALE, __LINE__);
            return STATUS_OK;
        }

        case 14:
        case 15: {
            const bool varying = id == 15;
            if (declared) {
                const int64_t bits = len;
                c.give((bits + 7) / 8 + (varying ? 4 : 0));
                if (out != nullptr)
                    out->db_prec = static_cast<int16_t>(bits % 8 == 0 ? 8 : bits % 8);
                if (bits == 0) return c.fail(E_ADF2008_ZERO_DECL_LEN, __LINE__);
                if (bits < 1 || bits > (varying ? 16032 : 16064))
                    return c.fail(E_ADF2005_BAD_DTLEN, __LINE__);
                return STATUS_OK;
            }
            const uint32_t stored = static_cast<uint32_t>(in->db_length);
            int64_t bits = 8 * (static_cast<int64_t>(stored) - (varying ? 4 : 0));
            if (in->db_prec != 0) bits = bits - 8 + in->db_prec;
            c.give(bits);
            if (out != nullptr) out->db_prec = 1;
            // A bit string needs a byte, a varying one its 4-byte count.
            if (stored > 2008 || stored < (varying ? 4u : 1u))
                return c.fail(E_ADF2005_BAD_DTLEN, __LINE__);
            return STATUS_OK;
        }

        default: break;
    }

    // Strings.  Declared d gives stored mul * d + add; d must lie in
    // 1 .. dmax (long types: any d up to dmax).  Stored s gives
    // (s - add) / mul and must lie in smin .. smax.
    struct Rule {
        int64_t dmax, mul, add, smin, smax;
        bool zero_ok;        // long types take a declared length of 0 and below
        bool even;           // (s - add) must be even
        bool even_with_out;  // the same, tested only when an output is given
    };
    Rule r{};
    const int64_t byte_max = max < 32000 ? max : 32000;
    const int64_t nvch_max = max < 16000 ? max : 16000;
    switch (id) {
        case 20:
        case 32: r = {limit, 1, 0, 1, limit, false, false, false}; break;
        case 21:
        case 37: r = {limit, 1, 2, 2, limit + 2, false, false, false}; break;
        case 23:
        case 64: r = {byte_max, 1, 0, 1, byte_max, false, false, false}; break;
        case 26: r = {32000, 2, 0, 1, 32000, false, false, true}; break;
        case 24:
        case 47: r = {max, 1, 2, 2, max + 2, false, false, false}; break;
        case 41: r = {INT32_MAX, 1, 2, 2, INT32_MAX, false, false, false}; break;
        case 27:
        case 13: r = {nvch_max, 2, 2, 2, 32002, false, true, false}; break;
        default:
            // long varchar, long byte, long nvarchar, the locator-less long
            // and the geometry types
            r = {limit, 1, 32, 32, limit + 32, true, false, false};
            break;
    }
    if (declared) {
        const int64_t stored = r.mul * len + r.add;
        c.give(stored);
        if (!r.zero_ok) {
            if (len == 0) return c.fail(E_ADF2008_ZERO_DECL_LEN, __LINE__);
            if (len < 1) return c.fail(E_ADF2006_BAD_DTUSRLEN, __LINE__);
        }
        if (len > r.dmax || stored > INT32_MAX) return c.fail(E_ADF2006_BAD_DTUSRLEN, __LINE__);
        return STATUS_OK;
    }
    c.give((len - r.add) / r.mul);
    if (len < r.smin || len > r.smax) return c.fail(E_ADF2005_BAD_DTLEN, __LINE__);
    if ((r.even || (r.even_with_out && out != nullptr)) && (len - r.add) % 2 != 0)
        return c.fail(E_ADF2005_BAD_DTLEN, __LINE__);
    return STATUS_OK;
}

extern "C" int32_t adc_2lenchk_bool(AdfControlBlock *cb, int32_t is_user_length, DataValue *given,
                                    DataValue *out)
{
    const DataValue input = *given;  // the output may be the same DataValue
    const DataValue *in = &input;
    if (out != nullptr) {
        out->db_datatype = 38;
        out->db_length = is_user_length ? 1 : 0;
        out->db_prec = 0;
        out->db_collation = 0;
    }
    if (in->db_datatype != 38) return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    if (!is_user_length && in->db_length != 1)
        return aduErrorFcn(cb, E_ADF2005_BAD_DTLEN, kUnit, __LINE__, 0);
    return STATUS_OK;
}
