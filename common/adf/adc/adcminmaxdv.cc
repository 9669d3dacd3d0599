// The minimum-and-maximum-value dispatcher.
#include "adc.h"
#include "adcint.h"

namespace {
constexpr char kUnit[] = "common/adf/adc/adcminmaxdv";

// A nullable value given to the slot: its null byte cleared first (not
// for a default-length request, -1, nor without data), then stripped.
DataValue prepare(DataValue *v)
{
    if (v->db_length != -1 && v->db_data != nullptr) adf_clear_null(v);
    return adc::stripped(*v);
}

// The slot's answer written back as the nullable type, null byte counted.
void write_back(DataValue *caller, const DataValue &copy)
{
    *caller = copy;
    caller->db_datatype = static_cast<int16_t>(-adf_base_type(copy.db_datatype));
    caller->db_length = copy.db_length + 1;
}
}  // namespace

extern "C" int32_t adc_minmaxdv(AdfControlBlock *cb, DataValue *min, DataValue *max)
{
    if (min == nullptr && max == nullptr) return STATUS_OK;
    if (min != nullptr && max != nullptr && min->db_datatype != max->db_datatype)
        return aduErrorFcn(cb, E_AD3001_DTS_NOT_SAME, kUnit, __LINE__, 0);
    const int16_t type = min != nullptr ? min->db_datatype : max->db_datatype;
    const DatatypeEntry *row = adc::row_of(type);
    if (row == nullptr || row->dt_services.adc_minmaxdv == nullptr)
        return adc::bad_type(cb, kUnit, __LINE__);
    const ADC_MINMAXDV_FUNC slot = row->dt_services.adc_minmaxdv;
    if (type >= 0 || adc::is_meta(row)) return slot(cb, min, max);

    DataValue cmin{}, cmax{};
    if (min != nullptr) cmin = prepare(min);
    if (max != nullptr) cmax = prepare(max);
    const int32_t status =
        slot(cb, min != nullptr ? &cmin : nullptr, max != nullptr ? &cmax : nullptr);
    if (min != nullptr) write_back(min, cmin);
    if (max != nullptr) write_back(max, cmax);
    return status;
}
