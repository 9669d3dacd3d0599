// The dispatcher of the histogram element's type and length.
#include "adc.h"
#include "adcint.h"

namespace {
constexpr char kUnit[] = "common/adf/adc/adchgdtln";
}  // namespace

extern "C" int32_t adc_hg_dtln(AdfControlBlock *cb, DataValue *value, DataValue *histogram)
{
    const DatatypeEntry *row = adc::row_of(value->db_datatype);
    if (row == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
    // Only ordinary types without the no-histogram bit have histograms.
    if (!(row->dt_stat & DT_STAT_BUILTIN_2) || (row->dt_stat & DT_STAT_NO_HISTOGRAM))
        return aduErrorFcn(cb, E_AD3011_NO_HISTOGRAM, kUnit, __LINE__, 0);
    const ADC_HIST_FUNC slot = row->dt_services.adc_hg_dtln;
    if (slot == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
    if (value->db_datatype >= 0 || adc::is_meta(row)) return slot(cb, value, histogram);
    DataValue copy = adc::stripped(*value);
    return slot(cb, &copy, histogram);
}
