// Inside the array text reader: the element conversion is a routine of the
// char-to-element coercion instance.  adu_asciitometa looks that routine
// up; meta_read_text takes it given, so the reader can be driven with any
// conversion.  C++ only; not exported.
#ifndef ADUMETA_H_INCLUDED
#define ADUMETA_H_INCLUDED

#include <cstdint>
#include <cstring>

#include "admeta.h"

namespace adumeta {

// (cb, char text of the element, element value out) -> status.
using ElementCoercion = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *);

int32_t meta_read_text(AdfControlBlock *cb, DataValue *text, DataValue *target_descriptor,
                       DataValue *target, ElementCoercion coerce);

// adu_meta_compare_sa with the element conversion given.
int32_t meta_compare_text(AdfControlBlock *cb, DataValue *text, DataValue *array,
                          DataValue *descriptor, int32_t *result, ElementCoercion coerce);

// An integer operand of 1, 2, 4 or 8 bytes (a nullable one's null byte
// aside); false for another width or no data.
inline bool read_integer(const DataValue *v, int64_t *out)
{
    const auto *p = static_cast<const unsigned char *>(v->db_data);
    if (p == nullptr) return false;
    switch (v->db_length - (v->db_datatype < 0 ? 1 : 0)) {
        case 1: *out = static_cast<int8_t>(*p); return true;
        case 2: {
            int16_t x;
            std::memcpy(&x, p, 2);
            *out = x;
            return true;
        }
        case 4: {
            int32_t x;
            std::memcpy(&x, p, 4);
            *out = x;
            return true;
        }
        case 8: std::memcpy(out, p, 8); return true;
        default: return false;
    }
}

}  // namespace adumeta

#endif
