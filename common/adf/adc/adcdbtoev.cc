// The export-type dispatcher: the type, length and precision a value goes
// to the client as.
#include "adc.h"
#include "adcint.h"
#include "nm.h"

namespace {
constexpr char kUnit[] = "common/adf/adc/adcdbtoev";
constexpr int16_t kDecimal = 10;
constexpr uint32_t kClientTakesDecimals = 0x1;
}  // namespace

extern "C" int32_t adc_dbtoev(AdfControlBlock *cb, DataValue *value, DataValue *export_value)
{
    const DatatypeEntry *row = adc::row_of(value->db_datatype);
    if (row == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
    // A type whose export form never differs goes out unchanged (a warning,
    // no code recorded).
    if (!(row->dt_stat & (DT_STAT_EXPORT_ALT | DT_STAT_EXPORT_CLIENT))) {
        *export_value = *value;
        return STATUS_WARN;
    }
    if (adf_base_type(value->db_datatype) == kDecimal) {
        if (!(cb->client_flags & kClientTakesDecimals))
            return aduErrorFcn(cb, E_AD101A_DECIMAL_EXPORT, kUnit, __LINE__, 2,
                               static_cast<int32_t>(sizeof SystemProductName), SystemProductName);
        export_value->db_datatype = value->db_datatype;
        export_value->db_length = value->db_length;
        export_value->db_prec = value->db_prec;
        export_value->db_collation = value->db_collation;
        return STATUS_OK;
    }
    const ADC_DBTOEV_FUNC slot = row->dt_services.adc_dbtoev;
    if (slot == nullptr) return aduErrorFcn(cb, E_AD9999_INTERNAL, kUnit, __LINE__, 0);
    if (value->db_datatype >= 0 || adc::is_meta(row)) return slot(cb, value, export_value);
    // Nullable: the slot answers for the plain type; the answer goes out
    // nullable, with the null byte counted.
    DataValue copy = adc::stripped(*value);
    DataValue answer{};
    const int32_t status = slot(cb, &copy, &answer);
    *export_value = answer;
    export_value->db_datatype = static_cast<int16_t>(-adf_base_type(answer.db_datatype));
    export_value->db_length = answer.db_length + 1;
    return status;
}
