// The hash-preparation dispatcher.
#include "adc.h"
#include "adcint.h"

namespace {
constexpr char kUnit[] = "common/adf/adc/adchashprep";
}  // namespace

extern "C" const unsigned char null_hash[3] = {0xFF, 0xFF, 0xFF};

extern "C" int32_t adc_hashprep(AdfControlBlock *cb, DataValue *value, DataValue *hash)
{
    const DatatypeEntry *row = adc::row_of(value->db_datatype);
    if (row == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
    // The input, null byte included, must fit the hash value.
    if (value->db_length > hash->db_length)
        return aduErrorFcn(cb, E_AD3010_BAD_HASH_LEN, kUnit, __LINE__, 0);
    const ADC_HASHPREP_FUNC slot = row->dt_services.adc_hashprep;
    if (value->db_datatype >= 0 || adc::is_meta(row)) {
        if (slot == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
        return slot(cb, value, hash);
    }
    if (adf_is_null(value)) {
        hash->db_data = const_cast<unsigned char *>(null_hash);
        hash->db_length = sizeof null_hash;
        return STATUS_OK;
    }
    if (slot == nullptr) return adc::bad_type(cb, kUnit, __LINE__);
    DataValue copy{};
    copy.db_data = value->db_data;
    copy.db_prec = value->db_prec;
    copy.db_collation = value->db_collation;
    copy.db_datatype = adf_base_type(value->db_datatype);
    copy.db_length = value->db_length - 1;
    return slot(cb, &copy, hash);
}
