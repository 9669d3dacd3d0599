// Routines of families built later that the string routines
// call.  Until each lands, its weak stand-in here reports the internal
// error 0x29998 with the routine's name; delete each one together with the
// unit that defines the routine for real.

#include "adf.h"
#include "adustr.h"
#include "adunvchr.h"
#include "aduucore.h"
#include "aducol.h"
#include "adunum.h"
#include "adunumtype.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/aduseams";

int32_t missing(AdfControlBlock *cb, const char *name)
{
    return aduErrorFcn(cb, E_AD9998_INTERNAL_TEXT, kUnit, __LINE__, 2, 0, name);
}

}  // namespace

extern "C" __attribute__((weak)) int32_t adu_ulexcomp(AdfControlBlock *cb, DataValue *, DataValue *,
                                                      int32_t *, int32_t)
{
    return missing(cb, "adu_ulexcomp");
}

extern "C" __attribute__((weak)) int32_t adu_uuid_from_char(AdfControlBlock *cb, DataValue *,
                                                            DataValue *)
{
    return missing(cb, "adu_uuid_from_char");
}

extern "C" __attribute__((weak)) int32_t adu_pton(AdfControlBlock *cb, DataValue *, DataValue *)
{
    return missing(cb, "adu_pton");
}

extern "C" __attribute__((weak)) int32_t adu_locator_to_cpn(AdfControlBlock *cb, DataValue *,
                                                            DataValue *)
{
    return missing(cb, "adu_locator_to_cpn");
}

extern "C" __attribute__((weak)) int32_t adu_long_unorm(AdfControlBlock *cb, DataValue *,
                                                        DataValue *)
{
    return missing(cb, "adu_long_unorm");
}

extern "C" __attribute__((weak)) int32_t adf_func(AdfControlBlock *cb, FunctionCallBlock *)
{
    return missing(cb, "adf_func");
}

extern "C" __attribute__((weak)) int32_t adu_nvchr_utf8like(AdfControlBlock *cb, DataValue *,
                                                            DataValue *, const char *, int32_t *)
{
    return missing(cb, "adu_nvchr_utf8like");
}

extern "C" __attribute__((weak)) int32_t ad0_like(AdfControlBlock *cb, const unsigned char *,
                                                  const unsigned char *, const unsigned char *,
                                                  const unsigned char *, const unsigned char *,
                                                  int32_t, uint32_t *)
{
    return missing(cb, "ad0_like");
}

extern "C" __attribute__((weak)) int32_t ad0_llike(AdfControlBlock *cb, ByteCollationCursor *,
                                                   const unsigned char *, ByteCollationCursor *,
                                                   const unsigned char *, ByteCollationCursor *,
                                                   int32_t, uint32_t *)
{
    return missing(cb, "ad0_llike");
}

extern "C" __attribute__((weak)) int32_t adu_bool_coerce(AdfControlBlock *cb, DataValue *,
                                                         DataValue *)
{
    return missing(cb, "adu_bool_coerce");
}

extern "C" __attribute__((weak)) int32_t adu_inettoinet(AdfControlBlock *cb, DataValue *,
                                                        DataValue *)
{
    return missing(cb, "adu_inettoinet");
}
