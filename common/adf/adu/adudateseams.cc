// The date text parser is another unit, not built yet. Until it lands this
// weak stand-in records the internal error with its name and answers
// nothing; delete it together with the unit that defines it for real.
#include "adudate.h"
#include "adires.h"

extern "C" __attribute__((weak)) int32_t adu_0parsedate(AdfControlBlock *cb, DataValue *,
                                                        DataValue *, uint8_t, uint8_t)
{
    return aduErrorFcn(cb, E_AD9998_INTERNAL_ERROR, "common/adf/adu/aduparsedate", __LINE__, 2, 0,
                       "adu_0parsedate");
}
