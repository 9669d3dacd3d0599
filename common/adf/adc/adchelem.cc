// The histogram-element dispatcher.
#include "adc.h"
#include "adcint.h"

namespace {
constexpr char kUnit[] = "common/adf/adc/adchelem";
}  // namespace

extern "C" int32_t adc_helem(AdfControlBlock *cb, DataValue *value, DataValue *histogram)
{
    return adc::histogram_call(cb, value, histogram, &CommonServiceTable::adc_helem, true, kUnit);
}
