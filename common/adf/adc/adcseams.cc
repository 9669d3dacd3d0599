// Formatting routines of families built later that literals and display
// call.  Until each lands, its weak stand-in here records the internal
// error 0x29998 with the routine's name and writes nothing; delete each one
// together with the unit that defines the routine for real.
#include "adc.h"
#include "adcint.h"

namespace {

constexpr char kUnit[] = "common/adf/adc/adcseams";

int32_t missing(AdfControlBlock *cb, const char *name)
{
    return aduErrorFcn(cb, E_AD9998_SEAM, kUnit, __LINE__, 2, 0, name);
}

}  // namespace

extern "C" __attribute__((weak)) int32_t adu_bit2str(AdfControlBlock *cb, DataValue *, DataValue *)
{
    return missing(cb, "adu_bit2str");
}

extern "C" __attribute__((weak)) int32_t adu_9mnytostr(AdfControlBlock *cb, DataValue *,
                                                       DataValue *)
{
    return missing(cb, "adu_9mnytostr");
}
