// Helpers shared by the aggregate units.
#ifndef ADUAGGINT_H_INCLUDED
#define ADUAGGINT_H_INCLUDED

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "aduagg.h"

namespace adu_agg {

// Bytes of a value without the null byte of a nullable type.
inline int32_t value_len(const DataValue *dv)
{
    const int32_t n = dv->db_length - (dv->db_datatype < 0 ? 1 : 0);
    return n < 0 ? 0 : n;
}

// A result that gets a value: a nullable one has its null byte cleared.
inline void clear_null(DataValue *dv)
{
    if (dv->db_datatype < 0 && dv->db_length > 0)
        static_cast<unsigned char *>(dv->db_data)[dv->db_length - 1] = 0;
}

// Copies the value bytes of from into to, at most to's value length, the
// rest of to zeroed.
inline void copy_into(DataValue *to, const void *from, int32_t from_len)
{
    const int32_t room = value_len(to);
    const int32_t n = std::min(room, std::max(from_len, 0));
    if (n > 0) std::memmove(to->db_data, from, static_cast<size_t>(n));
    if (room > n) std::memset(static_cast<unsigned char *>(to->db_data) + n, 0, room - n);
    clear_null(to);
}

inline int32_t prec_of(const DataValue *dv) { return (dv->db_prec >> 8) & 0xFF; }
inline int32_t scale_of(const DataValue *dv) { return dv->db_prec & 0xFF; }

}  // namespace adu_agg

#endif
