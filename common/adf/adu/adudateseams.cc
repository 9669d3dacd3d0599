// Routines of families built later that the date routines call. Until each
// lands, its weak stand-in here records the internal error 0x29998 with the
// routine's name and answers nothing; delete each one together with the
// unit that defines the routine for real.
#include "adires.h"
#include "adudate.h"

// The char form of any value: the parser's error text for a source that is
// not text.
extern "C" __attribute__((weak)) int32_t adu_ascii(AdfControlBlock *cb, DataValue *, DataValue *)
{
    return aduErrorFcn(cb, E_AD9998_INTERNAL_ERROR, "common/adf/adu/adudateseams", __LINE__, 2, 0,
                       "adu_ascii");
}
