// The conditional functions: qx_iftrue, ifnull/nvl and nvl2, in the plain
// form and the array (meta) form.  They receive their operands with the
// null byte in place and decide about NULL themselves.

#include <cstring>

#include "adc.h"
#include "adf.h"
#include "adusel.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/aducond";

// Reports E_ADF9998_SEL_TEXT with the given text and source line, and returns that error's status.
int32_t text_error(AdfControlBlock *cb, int line, const char *text)
{
    return aduErrorFcn(cb, E_ADF9998_SEL_TEXT, kUnit, line, 2, 0, text);
}

// NULL: a nullable type whose last byte has bit 0x01 set.
bool is_null(const DataValue *v)
{
    // Values with a positive datatype, no bytes or no data are never NULL. Otherwise bit 0x01 of
    // the last byte decides.
    if (v->db_datatype > 0 || v->db_length < 1 || v->db_data == nullptr) return false;
    return (static_cast<const unsigned char *>(v->db_data)[v->db_length - 1] & 0x01) != 0;
}

// Writes b only into a nullable (negative-type) value that has data; any other value is left
// untouched.
void set_null_byte(DataValue *v, unsigned char b)
{
    if (v->db_datatype < 0 && v->db_length >= 1 && v->db_data != nullptr)
        static_cast<unsigned char *>(v->db_data)[v->db_length - 1] = b;
}

// Error texts, so that a failed check names whichever entry point was called.
struct IftrueTexts {
    const char *type;
    const char *len;
    const char *val_length;
};

// Requires the condition's datatype to be 30 and the result to be the nullable form of the value's
// type. The result must also be as long as the value or one byte longer. The condition is read as
// a signed 1-, 2-, 4- or 8-byte integer, and any other width is an error. Nonzero copies the value
// in; zero sets only the result's null byte.
int32_t iftrue(AdfControlBlock *cb, DataValue *cond, DataValue *value, DataValue *result,
               const IftrueTexts &t)
{
    if (cond->db_datatype != 30) return aduErrorFcn(cb, E_ADF2080_IFTRUE_COND, kUnit, __LINE__, 0);
    // Taking the absolute value lets a nullable or a non-nullable value match the nullable result
    // type.
    const int32_t vtype = value->db_datatype < 0 ? -value->db_datatype : value->db_datatype;
    if (result->db_datatype != -vtype) return text_error(cb, __LINE__, t.type);
    if (result->db_length != value->db_length && result->db_length != value->db_length + 1)
        return text_error(cb, __LINE__, t.len);
    int64_t c = 0;
    switch (cond->db_length) {
        case 1: c = *static_cast<const int8_t *>(cond->db_data); break;
        case 2: {
            int16_t x;
            std::memcpy(&x, cond->db_data, 2);
            c = x;
            break;
        }
        case 4: {
            int32_t x;
            std::memcpy(&x, cond->db_data, 4);
            c = x;
            break;
        }
        case 8: std::memcpy(&c, cond->db_data, 8); break;
        default: return text_error(cb, __LINE__, t.val_length);
    }
    auto *out = static_cast<unsigned char *>(result->db_data);
    if (c != 0) {
        // The null byte is cleared first; a nullable value of the result's
        // length then brings its own null byte along.
        out[result->db_length - 1] = 0;
        std::memmove(out, value->db_data, static_cast<size_t>(value->db_length));
    } else {
        // For a false condition only the null byte is written; the result's data bytes are left as
        // they were.
        out[result->db_length - 1] = 1;
    }
    return STATUS_OK;
}

// Moves the chosen operand into the result.
int32_t store_chosen(AdfControlBlock *cb, DataValue *chosen, DataValue *result)
{
    // The null byte is cleared first, so a copied or converted value is not left marked NULL. A
    // nullable chosen value of the same shape overwrites it with its own null byte.
    set_null_byte(result, 0);
    // When type, length and precision are identical, the bytes are copied as they are.
    if (chosen->db_length == result->db_length && chosen->db_datatype == result->db_datatype &&
        chosen->db_prec == result->db_prec) {
        std::memmove(result->db_data, chosen->db_data, static_cast<size_t>(chosen->db_length));
        return STATUS_OK;
    }
    // A non-nullable value going into its nullable form, one byte longer, copies its data, and the
    // null byte stays 0.
    if (chosen->db_datatype > 0 && result->db_datatype == -chosen->db_datatype &&
        result->db_length == chosen->db_length + 1 && chosen->db_prec == result->db_prec) {
        std::memmove(result->db_data, chosen->db_data, static_cast<size_t>(chosen->db_length));
        return STATUS_OK;
    }
    // Every other combination is converted by adc_cvinto, whose status is returned.
    return adc_cvinto(cb, chosen, result);
}

int32_t store_meta(AdfControlBlock *cb, DataValue *chosen, DataValue *desc, DataValue *result_desc,
                   DataValue *result)
{
    // The null byte is cleared before adu_metatometa moves the chosen array value using its
    // descriptor.
    set_null_byte(result, 0);
    return adu_metatometa(cb, chosen, desc, result_desc, result);
}

}  // namespace

extern "C" int32_t adu_iftrue(AdfControlBlock *cb, DataValue *cond, DataValue *value,
                              DataValue *result)
{
    return iftrue(cb, cond, value, result,
                  {"adu_iftrue type", "adu_iftrue len", "adu_iftrue val length"});
}

// The two descriptor arguments are ignored, and the checks are the same as in the plain form.
extern "C" int32_t adu_meta_iftrue(AdfControlBlock *cb, DataValue *cond, DataValue *value,
                                   DataValue *, DataValue *, DataValue *result)
{
    return iftrue(cb, cond, value, result,
                  {"adu_meta_iftrue type", "adu_meta_iftrue len", "adu_meta_iftrue val length"});
}

extern "C" int32_t adu_ifnull(AdfControlBlock *cb, DataValue *first, DataValue *second,
                              DataValue *result)
{
    // The second operand is stored without testing it, so when both operands are NULL the result
    // is the second one's NULL.
    return store_chosen(cb, is_null(first) ? second : first, result);
}

extern "C" int32_t adu_nvl2(AdfControlBlock *cb, DataValue *test, DataValue *second,
                            DataValue *third, DataValue *result)
{
    // Only test's nullness matters, and test itself is never stored.
    return store_chosen(cb, is_null(test) ? third : second, result);
}

extern "C" int32_t adu_meta_nvl2_all(AdfControlBlock *cb, DataValue *test, DataValue *,
                                     DataValue *second, DataValue *third, DataValue *result)
{
    // The same choice as adu_nvl2; the unnamed second argument is never read.
    return store_chosen(cb, is_null(test) ? third : second, result);
}

extern "C" int32_t adu_meta_ifnull(AdfControlBlock *cb, DataValue *first, DataValue *first_desc,
                                   DataValue *second, DataValue *second_desc,
                                   DataValue *result_desc, DataValue *result)
{
    // Whichever operand is chosen, its own descriptor goes with it.
    if (is_null(first)) return store_meta(cb, second, second_desc, result_desc, result);
    return store_meta(cb, first, first_desc, result_desc, result);
}

extern "C" int32_t adu_meta_nvl2(AdfControlBlock *cb, DataValue *test, DataValue *,
                                 DataValue *second, DataValue *second_desc, DataValue *third,
                                 DataValue *third_desc, DataValue *result_desc, DataValue *result)
{
    // The test's descriptor argument is unused; only the test's null byte decides.
    if (is_null(test)) return store_meta(cb, third, third_desc, result_desc, result);
    return store_meta(cb, second, second_desc, result_desc, result);
}

extern "C" int32_t adu_meta_nvl2_array(AdfControlBlock *cb, DataValue *test, DataValue *second,
                                       DataValue *second_desc, DataValue *third,
                                       DataValue *third_desc, DataValue *result_desc,
                                       DataValue *result)
{
    // The same choice as adu_meta_nvl2, taken without a descriptor argument for the test.
    if (is_null(test)) return store_meta(cb, third, third_desc, result_desc, result);
    return store_meta(cb, second, second_desc, result_desc, result);
}
