// The empty-value dispatcher.
#include <cstring>

#include "adc.h"
#include "adcint.h"

namespace {
constexpr char kUnit[] = "common/adf/adc/adcgetempty";
constexpr int32_t kInRowBytes = 32;  // the in-row form of a large object
}  // namespace

extern "C" int32_t adc_getempty(AdfControlBlock *cb, DataValue *value)
{
    const DatatypeEntry *row = adc::row_of(value->db_datatype);
    if (row == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
    if (value->db_datatype < 0 && !adc::is_meta(row)) {
        // The empty value of a nullable type is NULL.  A large object also
        // gets the in-row form whose first word is 1, when it has room.
        adf_set_null(value);
        if ((row->dt_stat & DT_STAT_LARGE_OBJECT) && value->db_data != nullptr &&
            value->db_length - 1 >= kInRowBytes) {
            auto *p = static_cast<unsigned char *>(value->db_data);
            std::memset(p, 0, kInRowBytes);
            const int32_t one = 1;
            std::memcpy(p, &one, sizeof one);
        }
        return STATUS_OK;
    }
    if (row->dt_services.adc_getempty == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
    return row->dt_services.adc_getempty(cb, value);
}
