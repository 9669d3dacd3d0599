// Routines of later pattern families that this family calls.  Until each
// lands, its weak stand-in here says so on the trace; delete each one
// together with the unit that defines the routine for real.

#include "adupat.h"
#include "adupatbld.h"

// The byte-collation and collation-element machines: until they land, a
// search of those kinds records the internal error with the machine's name.
extern "C" __attribute__((weak)) int32_t adu_pat_execute_col(SEA_CTX *, PatternDataArea *area,
                                                             int32_t *)
{
    return aduErrorFcn(area->adf_cb, E_AD9998_PAT_BAD_CODE, "common/adf/adu/adupatseams", __LINE__,
                       2, 0, "adu_pat_execute_col");
}

extern "C" __attribute__((weak)) int32_t adu_pat_execute_uniCE(SEA_CTX *, PatternDataArea *area,
                                                               int32_t *)
{
    return aduErrorFcn(area->adf_cb, E_AD9998_PAT_BAD_CODE, "common/adf/adu/adupatseams", __LINE__,
                       2, 0, "adu_pat_execute_uniCE");
}
