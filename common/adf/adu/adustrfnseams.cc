// Routines of families built later that the text form of a value and the
// money parser call.  Until each lands, its weak stand-in here records the
// internal error 0x29998 with the routine's name and writes nothing; delete
// each one together with the unit that defines the routine for real.
#include "adf.h"
#include "adustr.h"
#include "adustrfn.h"

namespace {

int32_t missing(AdfControlBlock *cb, const char *name)
{
    return aduErrorFcn(cb, E_AD9998_INTERNAL_TEXT, "common/adf/adu/adustrfnseams", __LINE__, 2, 0,
                       name);
}

}  // namespace

extern "C" __attribute__((weak)) int32_t adu_numtomny(AdfControlBlock *cb, DataValue *, DataValue *)
{
    return missing(cb, "adu_numtomny");
}

extern "C" __attribute__((weak)) int32_t adu_3logkeytostr(AdfControlBlock *cb, DataValue *,
                                                          DataValue *)
{
    return missing(cb, "adu_3logkeytostr");
}
