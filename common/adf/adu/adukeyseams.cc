// Routines of families built later that the key builders call.  Until each
// lands, its weak stand-in here records the internal error 0x29998 with the
// routine's name; delete each one together with the unit that defines it.
#include "adckey.h"
#include "adustr.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/adukeyseams";

int32_t missing(AdfControlBlock *cb, const char *name)
{
    return aduErrorFcn(cb, E_AD9998_INTERNAL_TEXT, kUnit, __LINE__, 2, 0, name);
}

}  // namespace

extern "C" __attribute__((weak)) int32_t adu_patcomp_kbld(AdfControlBlock *cb, KeyBuildBlock *)
{
    return missing(cb, "adu_patcomp_kbld");
}

extern "C" __attribute__((weak)) int32_t adu_patcomp_kbld_uni(AdfControlBlock *cb, KeyBuildBlock *)
{
    return missing(cb, "adu_patcomp_kbld_uni");
}
