// The export-type dispatcher: the type, length and precision a value goes
// to the client as.
#include "adc.h"
#include "adcint.h"
#include "nm.h"

namespace {
constexpr char kUnit[] = "common/adf/adc/adcdbtoev";
constexpr int16_t kDecimal = 10;
// Client bit tested in client_flags; a client without it gets an error for any decimal value
// instead of an export form.
constexpr uint32_t kClientTakesDecimals = 0x1;
}  // namespace

// Looks up the type's row, then settles the export form in this order: a type with neither export
// bit is copied through with STATUS_WARN, decimal is settled here, and every other type goes to
// the row's adc_dbtoev slot.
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
    // The base type is compared, so a nullable decimal (negative id) is also settled here and
    // keeps its own signed id and length.
    if (adf_base_type(value->db_datatype) == kDecimal) {
        if (!(cb->client_flags & kClientTakesDecimals))
            return aduErrorFcn(cb, E_ADF101A_DECIMAL_EXPORT, kUnit, __LINE__, 2,
                               static_cast<int32_t>(sizeof SystemProductName), SystemProductName);
        // Only the descriptive fields are set; export_value->db_data stays as the caller left it.
        export_value->db_datatype = value->db_datatype;
        export_value->db_length = value->db_length;
        export_value->db_prec = value->db_prec;
        export_value->db_collation = value->db_collation;
        return STATUS_OK;
    }
    const ADC_DBTOEV_FUNC slot = row->dt_services.adc_dbtoev;
    if (slot == nullptr) return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    // A non-negative id or a meta row goes to the slot unchanged; only a nullable ordinary type is
    // stripped first.
    if (value->db_datatype >= 0 || adc::is_meta(row)) return slot(cb, value, export_value);
    // Nullable: the slot answers for the plain type; the answer goes out
    // nullable, with the null byte counted.
    DataValue copy = adc::stripped(*value);
    DataValue answer{};
    // The slot's status is returned after the answer is rewritten, whatever that status is.
    const int32_t status = slot(cb, &copy, &answer);
    *export_value = answer;
    // For example, a slot answer of type 21 with length 40 goes out as type -21 with length 41.
    export_value->db_datatype = static_cast<int16_t>(-adf_base_type(answer.db_datatype));
    export_value->db_length = answer.db_length + 1;
    return status;
}

namespace {

constexpr uint32_t kClientTakesBits = 0x2;
constexpr uint32_t kClientTakesBytes = 0x4;
constexpr uint32_t kClientTakesAddresses = 0x100;
constexpr uint32_t kClientTakesUuid = 0x400;

void become(DataValue *e, int16_t type, int32_t length)
{
    e->db_datatype = type;
    e->db_length = length;
    e->db_prec = 0;
}

}  // namespace

// For built-in ids, starts from a copy of the value and changes it only when the row has
// DT_STAT_EXPORT_ALT, or has DT_STAT_EXPORT_CLIENT and the client lacks the capability bit that
// matches this type.
extern "C" int32_t adc_1dbtoev_orvane(AdfControlBlock *cb, DataValue *value,
                                      DataValue *export_value)
{
    *export_value = *value;
    const int32_t t = adf_base_type(value->db_datatype);
    // The accepted base ids are 14, 15, 23 to 25, 55 to 59, 61 to 95 and 100 to 137; any other id
    // is an internal error.
    if (t < 14 || t > 137 || (t >= 16 && t <= 22) || (t >= 26 && t <= 54) || t == 60 ||
        (t >= 96 && t <= 99))
        return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    const DatatypeEntry *row = adc::row_of(value->db_datatype);
    // With no row, stat is 0, so change is false and the plain copy is the answer.
    const uint32_t stat = row != nullptr ? row->dt_stat : 0;
    const uint32_t flags = cb->client_flags;
    uint32_t needs;
    switch (t) {
        case 14:
        case 15: needs = kClientTakesBits; break;
        case 55: needs = kClientTakesUuid; break;
        case 66:
        case 67: needs = kClientTakesAddresses; break;
        default: needs = kClientTakesBytes; break;
    }
    const bool change =
        (stat & DT_STAT_EXPORT_ALT) || ((stat & DT_STAT_EXPORT_CLIENT) && !(flags & needs));
    if (!change) return STATUS_OK;
    const bool bytes_ok = (flags & kClientTakesBytes) != 0;
    switch (t) {
        case 14:
        case 15: {
            int32_t count = 0;
            DataValue n{};
            n.db_data = &count;
            n.db_length = 4;
            n.db_datatype = 30;
            // adu_bitsize writes the bit count into count through a 4-byte type-30 value; a
            // failure is passed on and export_value stays the copy.
            const int32_t status = adu_bitsize(cb, value, &n);
            if (status != STATUS_OK) return status;
            // For example, a 10-bit value goes out as type 21 with length 12.
            become(export_value, 21, count + 2);
            return STATUS_OK;
        }
        case 23:
        case 64: become(export_value, 20, value->db_length); return STATUS_OK;
        case 24: become(export_value, 21, value->db_length); return STATUS_OK;
        // When the client takes bytes, the value goes out as type 23 with its own length;
        // otherwise it goes out as type 21 with length 38.
        case 55:
            if (bytes_ok)
                become(export_value, 23, value->db_length);
            else
                become(export_value, 21, 38);
            return STATUS_OK;
        case 66:
        case 67:
            if (bytes_ok)
                become(export_value, 23, value->db_length);
            else
                become(export_value, 21, t == 66 ? 17 : 41);
            return STATUS_OK;
        default:
            // Long byte and the geometry types go out as long varchar.
            become(export_value, 22, value->db_length);
            return STATUS_OK;
    }
}
