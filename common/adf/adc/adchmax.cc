// The dispatchers of the highest histogram elements.
#include "adc.h"
#include "adchist.h"
#include "adcint.h"

namespace {
// Unit name recorded with each error these routines report.
constexpr char kUnit[] = "common/adf/adc/adchmax";
}  // namespace

extern "C" int32_t adc_hmax(AdfControlBlock *cb, DataValue *value, DataValue *histogram)
{
    // A nullable value reaches the adc_hmax slot as its stripped copy; false lets a NULL value
    // through rather than recording 0x21050.
    return adc::histogram_call(cb, value, histogram, &CommonServiceTable::adc_hmax, false, kUnit);
}

extern "C" int32_t adc_dhmax(AdfControlBlock *cb, DataValue *value, DataValue *histogram)
{
    return adc::histogram_call(cb, value, histogram, &CommonServiceTable::adc_dhmax, false, kUnit);
}

extern "C" int32_t adc_1hmax_bsk(AdfControlBlock *cb, DataValue *value, DataValue *histogram)
{
    // No registry row is looked up here; write_extreme gets the value's contents and the Max
    // selector.
    return adc::hist::write_extreme(cb, *value, histogram, adc::hist::Extreme::Max, kUnit);
}

extern "C" int32_t adc_1dhmax_bsk(AdfControlBlock *cb, DataValue *value, DataValue *histogram)
{
    return adc::hist::write_extreme(cb, *value, histogram, adc::hist::Extreme::DefaultMax, kUnit);
}
