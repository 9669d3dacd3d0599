// Routines of families built later that the aggregates call. Until each
// lands, its weak stand-in here records the internal error 0x29998 with the
// routine's name; delete each one together with the unit that defines it.
#include "adf.h"
#include "adustr.h"

extern "C" __attribute__((weak)) int32_t adu_1logkey_cmp(AdfControlBlock *cb, DataValue *,
                                                         DataValue *, int32_t *)
{
    return aduErrorFcn(cb, E_AD9998_INTERNAL_TEXT, "common/adf/adu/aduaggseams", __LINE__, 2, 0,
                       "adu_1logkey_cmp");
}
