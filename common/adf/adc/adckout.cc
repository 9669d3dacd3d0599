// The constant-literal dispatchers: length and text.
#include <cstring>

#include "adc.h"
#include "adcint.h"

namespace {
constexpr char kUnit[] = "common/adf/adc/adckout";
constexpr char kNullText[] = "null";  // written with its terminating zero byte
}  // namespace

extern "C" int32_t adc_klen(AdfControlBlock *cb, int32_t flags, DataValue *value, int32_t *length)
{
    const DatatypeEntry *row = adc::row_of(value->db_datatype);
    if (row == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
    const ADC_KLEN_FUNC slot = row->dt_services.adc_klen;
    if (value->db_datatype >= 0 || adc::is_meta(row)) {
        if (slot == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
        return slot(cb, flags, value, length);
    }
    if (adf_is_null(value)) {
        *length = sizeof kNullText;
        return STATUS_OK;
    }
    if (slot == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
    DataValue copy = adc::stripped(*value);
    return slot(cb, flags, &copy, length);
}

extern "C" int32_t adc_kcvt(AdfControlBlock *cb, int32_t flags, DataValue *value, char *text,
                            int32_t *length)
{
    const DatatypeEntry *row = adc::row_of(value->db_datatype);
    if (row == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
    const ADC_KCVT_FUNC slot = row->dt_services.adc_kcvt;
    if (value->db_datatype >= 0 || adc::is_meta(row)) {
        if (slot == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
        return slot(cb, flags, value, text, length);
    }
    if (adf_is_null(value)) {
        std::memcpy(text, kNullText, sizeof kNullText);
        *length = sizeof kNullText;
        return STATUS_OK;
    }
    if (slot == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
    DataValue copy = adc::stripped(*value);
    return slot(cb, flags, &copy, text, length);
}
