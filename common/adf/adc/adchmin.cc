// The dispatchers of the lowest histogram elements.
#include "adc.h"
#include "adchist.h"
#include "adcint.h"

namespace {
// Unit name recorded with each error these routines report.
constexpr char kUnit[] = "common/adf/adc/adchmin";
}  // namespace

extern "C" int32_t adc_hmin(AdfControlBlock *cb, DataValue *value, DataValue *histogram)
{
    // A nullable value reaches the adc_hmin slot as its stripped copy; false lets a NULL value
    // through rather than recording 0x21050.
    return adc::histogram_call(cb, value, histogram, &CommonServiceTable::adc_hmin, false, kUnit);
}

extern "C" int32_t adc_dhmin(AdfControlBlock *cb, DataValue *value, DataValue *histogram)
{
    return adc::histogram_call(cb, value, histogram, &CommonServiceTable::adc_dhmin, false, kUnit);
}

extern "C" int32_t adc_1hmin_bsk(AdfControlBlock *cb, DataValue *value, DataValue *histogram)
{
    // No registry row is looked up here; write_extreme gets the value's contents and the Min
    // selector.
    return adc::hist::write_extreme(cb, *value, histogram, adc::hist::Extreme::Min, kUnit);
}

extern "C" int32_t adc_2dhmin_bsk(AdfControlBlock *cb, DataValue *value, DataValue *histogram)
{
    return adc::hist::write_extreme(cb, *value, histogram, adc::hist::Extreme::DefaultMin, kUnit);
}
