// Datatype information: a type's attribute word, and the segment type in
// which a large-object type is stored (the host's large-object service
// completes the segment descriptor).
#include <cstring>

#include "adf.h"
#include "adferr.h"
#include "adires.h"

#include "adiint.h"

namespace {

constexpr char kUnit[] = "common/adf/adi/adidtinfo";

#define ADI_FAIL(cb, code) aduErrorFcn((cb), (code), kUnit, __LINE__, 0)

}  // namespace

extern "C" {

// A null stat just checks that the type id is known.
int32_t adi_dtinfo(AdfControlBlock *cb, int32_t datatype, uint32_t *stat)
{
    const DatatypeEntry *e = ad0_dtentry(datatype);
    if (e == nullptr) return ADI_FAIL(cb, E_ADF2004_BAD_DTID);
    if (stat != nullptr) *stat = e->dt_stat;
    return STATUS_OK;
}

int32_t adi_per_under(AdfControlBlock *cb, int16_t datatype, DataValue *segment)
{
    const DatatypeEntry *e = ad0_dtentry(datatype);
    // Only a known large-object type with a nonzero underlying id is accepted.
    if (e == nullptr || !(e->dt_stat & DT_STAT_LARGE_OBJECT) || e->dt_underlying_id == 0)
        return ADI_FAIL(cb, E_ADF2004_BAD_DTID);
    if (segment == nullptr) return ADI_FAIL(cb, E_ADF9998_INTERNAL_ERROR);
    // The segment is reset to the underlying type with zero length and precision before the host
    // fills it in.
    segment->db_prec = 0;
    segment->db_length = 0;
    segment->db_datatype = e->dt_underlying_id;

    const ServerControlBlock *b = Adf_globs;
    // The host's peripheral function must be registered.
    if (b->host_functions == nullptr || b->host_functions->peripheral == nullptr)
        return ADI_FAIL(cb, E_ADF9999_INTERNAL_ERROR);
    PeripheralOpBlock pop;
    // The whole block is zeroed, so fields the header does not set start at 0.
    std::memset(&pop, 0, sizeof pop);
    pop.blk_length = PERIPH_BLOCK_LENGTH;
    pop.blk_type = PERIPH_BLOCK_TYPE;
    pop.blk_tag = PERIPH_BLOCK_TAG;
    pop.segtype_dv = segment;
    if (b->host_functions->peripheral(PERIPH_INFO, &pop) != 0)
        return ADI_FAIL(cb, E_ADF7000_PERIPH_INFO);
    // The segment length is settled only after the host call has succeeded.
    return adc_seglen(cb, datatype, segment);
}

}  // extern "C"
