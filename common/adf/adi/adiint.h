// Helpers shared by the registry lookup and resolution units of adi.
// C++ only; nothing here is exported.
#ifndef ADIINT_H_INCLUDED
#define ADIINT_H_INCLUDED

#include <cstdint>

#include "adf.h"
#include "tr.h"

// Stored length of a date/time family member: a length, kKeepLength for
// the family id itself (the instance keeps its own) or kNoLength.
inline constexpr int32_t kKeepLength = -2;
inline constexpr int32_t kNoLength = -1;
int32_t ad0_date_member_length(int32_t member);

// The primary registry row of a datatype id (either sign), or null when
// the id has no type index or no row.  Never indexes outside dt_index.
const DatatypeEntry *ad0_dtentry(int32_t id);

// Family id of a type: 0 for ids above 8191 and types without a row.
int32_t ad0_family(int32_t id);

// Operations: the session's entry of an id, the first built-in row of an
// id; null when there is none.
const OperationEntry *ad0_session_op(const AdfControlBlock *cb, int32_t opid);
const OperationEntry *ad0_builtin_op(int32_t opid);

// Row of the lookup table for a function-instance id from 0 up to
// max_fi_id, or null when the id is out of range or the row is unused.
const FunctionInstanceLookup *ad0_lookup_row(int32_t fiid);

// True when the descriptor is a row of the current function-instance table.
bool ad0_is_builtin_desc(const FunctionInstanceDescriptor *fi);

#endif
