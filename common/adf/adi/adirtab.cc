// The type index of a datatype id: the one place where an id becomes an
// index into the registry's type index, the coercion bit maps and the
// per-type tables.  The tables themselves are generated from adi/data.
#include "adirtab.h"

#include "adfint.h"

extern "C" int32_t adi_type_index(int32_t id)
{
    const int64_t a = id < 0 ? -static_cast<int64_t>(id) : id;
    int64_t index = -1;
    if (a >= 1 && a <= 141)
        index = a;
    else if (a >= 8192 && a <= 8333)
        index = a - 8050;
    else if (a >= 16384)
        index = a - 16100;
    if (index < 1 || index > ADI_MAX_TYPE_INDEX) return -1;
    return static_cast<int32_t>(index);
}
