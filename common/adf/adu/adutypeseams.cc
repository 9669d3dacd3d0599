// A routine of a family built later that qxresolve calls.  Until that
// family lands, its weak stand-in here answers the internal-error status
// without a name; having no control block it cannot record, so qxresolve
// records 0x29998 with the routine's name.  Delete it together with the
// unit that defines the routine for real.
#include "adf.h"
#include "adityname.h"

extern "C" __attribute__((weak)) int32_t adu_credential_string_from_type(int32_t, const char **name)
{
    if (name != nullptr) *name = nullptr;
    return STATUS_SEVERE;
}
