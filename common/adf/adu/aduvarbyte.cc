// "varbyte" with a length: any value into byte varying, the session's
// truncation option chosen for the one call.

#include "adunvchr.h"
#include "adustr.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/aduvarbyte";

// Values of type nchar or nvarchar go through adu_nvchr_coerce; every other source type goes
// through adu_2alltobyte.
int32_t to_varbyte(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    const uint16_t t = static_cast<uint16_t>(value->db_datatype);
    if (t == ADU_DT_NCHAR || t == ADU_DT_NVARCHAR) return adu_nvchr_coerce(cb, value, result);
    return adu_2alltobyte(cb, value, result);
}

}  // namespace

extern "C" int32_t adu_varbyte_2arg(AdfControlBlock *cb, DataValue *value, DataValue *,
                                    DataValue *result)
{
    // The two-operand form takes the ignore option; the scope object lives until the return, so
    // the option covers the whole conversion.
    AduTruncationScope scope(cb, ADF_TRUNC_IGNORE);
    return to_varbyte(cb, value, result);
}

extern "C" int32_t adu_varbyte_3arg(AdfControlBlock *cb, DataValue *value, DataValue *,
                                    DataValue *flag, DataValue *result)
{
    // The flag operand must be of type id 38 with data present; anything else is an internal error
    // and no conversion runs.
    if (static_cast<uint16_t>(flag->db_datatype) != 38 || flag->db_data == nullptr)
        return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    // Only the flag's first byte is read: non-zero asks for an error on truncation, zero for a
    // warning.
    const bool strict = *static_cast<const unsigned char *>(flag->db_data) != 0;
    AduTruncationScope scope(cb, strict ? ADF_TRUNC_ERROR : ADF_TRUNC_WARN);
    return to_varbyte(cb, value, result);
}
