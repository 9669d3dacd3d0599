// The minimum-or-maximum test dispatcher.  It answers through err_code,
// written directly: 0x20117 minimum, 0x20118 maximum, 0x20119 NULL.
#include "adc.h"
#include "adcint.h"

namespace {
constexpr char kUnit[] = "common/adf/adc/adcisminmax";
}  // namespace

extern "C" int32_t adc_isminmax(AdfControlBlock *cb, DataValue *value)
{
    if (value == nullptr) {
        cb->err_block.err_code = E_AD9000_NO_VALUE;
        return STATUS_SEVERE;
    }
    const DatatypeEntry *row = adc::row_of(value->db_datatype);
    if (row == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
    const ADC_ISMINMAX_FUNC slot = row->dt_services.adc_isminmax;
    if (value->db_datatype >= 0 || adc::is_meta(row)) {
        if (slot == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
        return slot(cb, value);
    }
    if (adf_is_null(value)) {
        cb->err_block.err_code = E_AD0119_IS_NULL;
        return STATUS_WARN;
    }
    if (slot == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
    DataValue copy = adc::stripped(*value);
    return slot(cb, &copy);
}
