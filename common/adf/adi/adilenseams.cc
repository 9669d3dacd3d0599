// Neighbour routines that the result-length rules call and that belong to
// families not built yet: transliteration, masking and string
// storage.  Each weak stand-in
// records the internal error 0x29998 with its name and answers nothing; the
// family's own definition replaces it when that family is linked.  Delete
// each together with the unit that defines it for real.
#include "adf.h"
#include "adicalclen.h"

namespace {

constexpr int32_t kNotBuilt = 0x29998;
constexpr char kUnit[] = "common/adf/adi/adilenseams";

int32_t not_built(AdfControlBlock *cb, const char *name, int32_t line)
{
    return aduErrorFcn(cb, kNotBuilt, kUnit, line, 2, 0, name);
}

}  // namespace

extern "C" {

__attribute__((weak)) int32_t adu_mask_column_calclen(AdfControlBlock *cb, DataValue *, DataValue *,
                                                      uint32_t *)
{
    return not_built(cb, "adu_mask_column_calclen", __LINE__);
}

}  // extern "C"
