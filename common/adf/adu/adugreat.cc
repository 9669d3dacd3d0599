// greatest and least (and greater and lesser, the same routines for
// results that cannot be NULL): the larger or smaller of two values, moved
// or converted into the result's type and length.

#include <cstring>

#include "adc.h"
#include "adf.h"
#include "adusel.h"
#include "adustr.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/adugreat";

// A nullable value seen without its null byte.
struct Side {
    // Copy of the value with a positive type and a length that leaves out the null byte; db_data
    // still points at the caller's bytes.
    DataValue dv;
    // True when bit 0x01 of a nullable value's last byte is set; false for a non-nullable value.
    bool null;
};

// A negative datatype marks the nullable form: type -30 of length 5 is seen as type 30 of length
// 4, with the null flag read from byte 4.
Side look(const DataValue *v)
{
    Side s{*v, false};
    if (v->db_datatype < 0) {
        s.dv.db_datatype = static_cast<int16_t>(-v->db_datatype);
        s.dv.db_length = v->db_length - 1;
        s.null = (static_cast<const unsigned char *>(v->db_data)[v->db_length - 1] & 0x01) != 0;
    }
    return s;
}

int32_t store(AdfControlBlock *cb, DataValue *chosen, DataValue *result)
{
    DataValue out = *result;
    // The result's null byte is cleared before any move or coercion, and out then covers only the
    // data part.
    if (result->db_datatype < 0) {
        static_cast<unsigned char *>(result->db_data)[result->db_length - 1] = 0;
        out.db_datatype = static_cast<int16_t>(-result->db_datatype);
        out.db_length = result->db_length - 1;
    }
    const int type = out.db_datatype;
    // Equal lengths allow a plain byte move, such as an 8-byte value into an 8-byte result; type
    // 10 never takes this path and always goes through adu_1dec_coerce.
    if (chosen->db_length == out.db_length && type != 10) {
        std::memmove(out.db_data, chosen->db_data, static_cast<size_t>(out.db_length));
        return STATUS_OK;
    }
    switch (type) {
        case 10: return adu_1dec_coerce(cb, chosen, &out);
        case 20:
        case 21:
        case 23:
        case 24:
        case 32:
        case 37:
        case 41:
        case 55:
        case 66:
        case 67: return adu_1strtostr(cb, chosen, &out);
        case 26:
        case 27: return adu_nvchr_coerce(cb, chosen, &out);
        case 30: return adu_1int_coerce(cb, chosen, &out);
        case 31: return adu_1flt_coerce(cb, chosen, &out);
        default:
            return aduErrorFcn(cb, E_ADF9998_SEL_TEXT, kUnit, __LINE__, 2, 0, "dt unsupported");
    }
}

// sign: +1 keeps a when a >= b (greatest), -1 keeps a when a <= b (least).
int32_t pick(AdfControlBlock *cb, DataValue *a, DataValue *b, DataValue *result, int sign)
{
    Side x = look(a), y = look(b);
    DataValue *chosen = nullptr;
    // The result is NULL only when both operands are: it must then be nullable, and only its null
    // byte is set.
    if (x.null && y.null) {
        if (result->db_datatype >= 0)
            return aduErrorFcn(cb, E_ADF9998_SEL_TEXT, kUnit, __LINE__, 2, 0,
                               "ret dt not nullable");
        static_cast<unsigned char *>(result->db_data)[result->db_length - 1] = 1;
        return STATUS_OK;
    }
    // A single NULL operand is ignored and the other is stored without a comparison.
    if (x.null) {
        chosen = &y.dv;
    } else if (y.null) {
        chosen = &x.dv;
    } else {
        int32_t cmp = 0;
        const int32_t status = adc_compare(cb, &x.dv, &y.dv, &cmp);
        if (status != STATUS_OK) return status;
        // A tie (cmp 0) keeps a for both signs.
        chosen = (sign > 0 ? cmp >= 0 : cmp <= 0) ? &x.dv : &y.dv;
    }
    return store(cb, chosen, result);
}

}  // namespace

extern "C" int32_t adu_greatest(AdfControlBlock *cb, DataValue *a, DataValue *b, DataValue *result)
{
    return pick(cb, a, b, result, 1);
}

extern "C" int32_t adu_least(AdfControlBlock *cb, DataValue *a, DataValue *b, DataValue *result)
{
    return pick(cb, a, b, result, -1);
}
