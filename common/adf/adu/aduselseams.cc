// Routines of families built later that the conditional functions and
// greatest/least call.  Until each lands, its weak stand-in here reports
// the internal error 0x29998 with the routine's name; delete each one
// together with the unit that defines the routine for real.

#include "adf.h"
#include "adusel.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/aduselseams";

int32_t missing(AdfControlBlock *cb, const char *name)
{
    return aduErrorFcn(cb, E_AD9998_SEL_TEXT, kUnit, __LINE__, 2, 0, name);
}

}  // namespace

extern "C" __attribute__((weak)) int32_t adu_metatometa(AdfControlBlock *cb, DataValue *,
                                                        DataValue *, DataValue *, DataValue *)
{
    return missing(cb, "adu_metatometa");
}

extern "C" __attribute__((weak)) int32_t adu_1dec_coerce(AdfControlBlock *cb, DataValue *,
                                                         DataValue *)
{
    return missing(cb, "adu_1dec_coerce");
}

extern "C" __attribute__((weak)) int32_t adu_1int_coerce(AdfControlBlock *cb, DataValue *,
                                                         DataValue *)
{
    return missing(cb, "adu_1int_coerce");
}

extern "C" __attribute__((weak)) int32_t adu_1flt_coerce(AdfControlBlock *cb, DataValue *,
                                                         DataValue *)
{
    return missing(cb, "adu_1flt_coerce");
}
