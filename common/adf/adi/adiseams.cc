// The length-check and segment-length dispatchers belong to the common
// services (common/adf/adc/adclenchk), which are not built yet.  These
// weak definitions dispatch through the type's service slots as those
// dispatchers do, so that cast and large-object lookups work meanwhile;
// delete each together with the unit that defines it for real.
#include "adf.h"
#include "adires.h"

#include "adiint.h"

namespace {

constexpr char kUnit[] = "common/adf/adc/adclenchk";

}  // namespace

extern "C" __attribute__((weak)) int32_t adc_lenchk(AdfControlBlock *cb, int32_t is_user_length,
                                                    DataValue *in, DataValue *out)
{
    if (in == nullptr) return aduErrorFcn(cb, E_AD2004_BAD_DTID, kUnit, __LINE__, 0);
    const DatatypeEntry *e = ad0_dtentry(in->db_datatype);
    if (e == nullptr || e->dt_services.adc_lenchk == nullptr)
        return aduErrorFcn(cb, E_AD2004_BAD_DTID, kUnit, __LINE__, 0);
    if ((e->dt_stat & DT_STAT_META) || in->db_datatype >= 0)
        return e->dt_services.adc_lenchk(cb, is_user_length, in, out);
    // Nullable: the slot sees the plain type; the null byte is added back.
    DataValue plain{};
    plain.db_datatype = adf_base_type(in->db_datatype);
    plain.db_prec = in->db_prec;
    plain.db_collation = in->db_collation;
    plain.db_length = is_user_length ? in->db_length : in->db_length - 1;
    const int32_t status = e->dt_services.adc_lenchk(cb, is_user_length, &plain, out);
    if (out != nullptr && (status & 1) == 0) {
        if (out->db_datatype > 0) out->db_datatype = static_cast<int16_t>(-out->db_datatype);
        if (is_user_length) ++out->db_length;
    }
    return status;
}

extern "C" __attribute__((weak)) int32_t adc_seglen(AdfControlBlock *cb, int16_t datatype,
                                                    DataValue *segment)
{
    const DatatypeEntry *e = ad0_dtentry(datatype);
    if (e == nullptr || !(e->dt_stat & DT_STAT_LARGE_OBJECT))
        return aduErrorFcn(cb, E_AD2004_BAD_DTID, kUnit, __LINE__, 0);
    if (e->dt_services.adc_seglen == nullptr) return STATUS_OK;
    return e->dt_services.adc_seglen(cb, adf_base_type(datatype), segment);
}
