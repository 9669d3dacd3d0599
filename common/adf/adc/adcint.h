// Helpers shared by the dispatchers of the common services.  C++ only;
// nothing here is exported.
#ifndef ADCINT_H_INCLUDED
#define ADCINT_H_INCLUDED

#include <cstdint>
#include <cstring>

#include "adc.h"
#include "adf.h"

namespace adc {

// The primary registry row of a datatype id (either sign) in the current
// server block, or null when the id has no type index or no row.  Type
// indexes: 1 to 141 for ids 1 to 141, 142 to 283 for ids 8192 to 8333,
// 284 to 426 for ids 16384 to 16526; no other id has one (the ids between
// the bands would otherwise fold onto the rows of other types).
inline const DatatypeEntry *row_of(int32_t id)
{
    const ServerControlBlock *b = Adf_globs;
    if (b == nullptr) return nullptr;
    const int32_t a = id < 0 ? -id : id;
    int32_t index;
    if (a >= 1 && a <= 141)
        index = a;
    else if (a >= 8192 && a <= 8333)
        index = a - 8050;
    else if (a >= 16384 && a <= 16526)
        index = a - 16100;
    else
        return nullptr;
    return b->dt_index[index];
}

inline bool is_meta(const DatatypeEntry *row) { return (row->dt_stat & DT_STAT_META) != 0; }

// Records 0x22004 (unknown type or empty slot) for the given unit.
inline int32_t bad_type(AdfControlBlock *cb, const char *unit, int32_t line)
{
    return aduErrorFcn(cb, E_AD2004_BAD_DTID, unit, line, 0);
}

// The stripped copy of a nullable value: all fields, the absolute id and
// one byte less (the null byte); the value bytes are shared.
inline DataValue stripped(const DataValue &v)
{
    DataValue s = v;
    s.db_datatype = adf_base_type(v.db_datatype);
    s.db_length = v.db_length - 1;
    return s;
}

// Whether an odd (failing) status.
inline bool failed(int32_t status) { return (status & 1) != 0; }

// The histogram dispatchers (helem, hmin, hmax, dhmin, dhmax): the value's
// and the histogram's types must have rows; meta types and plain values go
// to the slot as they are, a nullable value as its stripped copy.  With
// null_fails a NULL value records 0x21050 instead.
inline int32_t histogram_call(AdfControlBlock *cb, DataValue *value, DataValue *histogram,
                              ADC_HIST_FUNC CommonServiceTable::*member, bool null_fails,
                              const char *unit)
{
    const DatatypeEntry *row = row_of(value->db_datatype);
    if (row == nullptr || row_of(histogram->db_datatype) == nullptr)
        return bad_type(cb, unit, __LINE__);
    const ADC_HIST_FUNC slot = row->dt_services.*member;
    if (value->db_datatype >= 0 || is_meta(row)) {
        if (slot == nullptr) return bad_type(cb, unit, __LINE__);
        return slot(cb, value, histogram);
    }
    if (null_fails && adf_is_null(value))
        return aduErrorFcn(cb, E_AD1050_NULL_HISTOGRAM, unit, __LINE__, 0);
    if (slot == nullptr) return bad_type(cb, unit, __LINE__);
    DataValue copy = stripped(*value);
    return slot(cb, &copy, histogram);
}

}  // namespace adc

#endif
