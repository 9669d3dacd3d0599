// Inside the array text reader: the element conversion is a routine of the
// char-to-element coercion instance.  adu_asciitometa looks that routine
// up; meta_read_text takes it given, so the reader can be driven with any
// conversion.  C++ only; not exported.
#ifndef ADUMETA_H_INCLUDED
#define ADUMETA_H_INCLUDED

#include <cstdint>

#include "admeta.h"

namespace adumeta {

// (cb, char text of the element, element value out) -> status.
using ElementCoercion = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *);

int32_t meta_read_text(AdfControlBlock *cb, DataValue *text, DataValue *target_descriptor,
                       DataValue *target, ElementCoercion coerce);

// adu_meta_compare_sa with the element conversion given.
int32_t meta_compare_text(AdfControlBlock *cb, DataValue *text, DataValue *array,
                          DataValue *descriptor, int32_t *result, ElementCoercion coerce);

}  // namespace adumeta

#endif
