// Routines of families built later that the string routines
// call.  Until each lands, its weak stand-in here reports the internal
// error 0x29998 with the routine's name; delete each one together with the
// unit that defines the routine for real.

#include "adf.h"
#include "adffcb.h"
#include "adustr.h"
#include "aduucore.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/aduseams";

int32_t missing(AdfControlBlock *cb, const char *name)
{
    return aduErrorFcn(cb, E_AD9998_INTERNAL_TEXT, kUnit, __LINE__, 2, 0, name);
}

}  // namespace

extern "C" __attribute__((weak)) int32_t adu_long_unorm(AdfControlBlock *cb, DataValue *,
                                                        DataValue *)
{
    return missing(cb, "adu_long_unorm");
}
