// Money routines that the ADF language may name, built by a later family.
// Until each lands, its weak stand-in here records the internal error
// 0x29998 with the routine's name; delete each one when its unit lands.
#include "adf.h"

namespace {

constexpr char kUnit[] = "common/adf/ade/adeexecseams";

int32_t missing(AdfControlBlock *cb, const char *name)
{
    return aduErrorFcn(cb, 0x29998, kUnit, __LINE__, 2, 0, name);
}

}  // namespace

extern "C" __attribute__((weak)) int32_t adu_4mny_addu(AdfControlBlock *cb, DataValue *,
                                                       DataValue *, DataValue *)
{
    return missing(cb, "adu_4mny_addu");
}

extern "C" __attribute__((weak)) int32_t adu_10mny_multu(AdfControlBlock *cb, DataValue *,
                                                         DataValue *, DataValue *)
{
    return missing(cb, "adu_10mny_multu");
}
