// The operands of one inline step as the arithmetic and aggregate units read
// them, and the integer reads and writes of any width they share.
#ifndef ADEINLSTEP_H
#define ADEINLSTEP_H

#include <cstdint>
#include <cstring>

#include "adeexecinl.h"
#include "adf.h"

namespace ade_inline {

struct Step {
    AdfControlBlock *cb;
    int32_t nops;
    const ExprOperand *ops;
    unsigned char *const *addr;

    int base(int i) const { return ops[i].opr_dt < 0 ? -ops[i].opr_dt : ops[i].opr_dt; }
    bool nullable(int i) const { return ops[i].opr_dt < 0; }
    // Bytes of the value, the null byte of a nullable type left out.
    int32_t width(int i) const { return ops[i].opr_len - (nullable(i) ? 1 : 0); }
    unsigned char *at(int i) const { return static_cast<unsigned char *>(addr[i]); }
    int32_t prec(int i) const { return (static_cast<uint16_t>(ops[i].opr_prec) >> 8) & 0xFF; }
    int32_t scale(int i) const { return ops[i].opr_prec & 0xFF; }
    bool is_null(int i) const
    {
        return nullable(i) && ops[i].opr_len >= 1 && (at(i)[ops[i].opr_len - 1] & ADF_NULL_BIT);
    }
    DataValue dv(int i) const
    {
        const int t = base(i);
        return DataValue{addr[i],
                         ops[i].opr_len,
                         ops[i].opr_dt,
                         ops[i].opr_prec,
                         ops[i].opr_collation,
                         static_cast<int16_t>(t >= 96 && t <= 99 ? -1 : 0)};
    }
    // The value without its null byte: positive datatype, one byte shorter.
    DataValue stripped(int i) const
    {
        DataValue v = dv(i);
        v.db_datatype = static_cast<int16_t>(base(i));
        v.db_length = width(i);
        return v;
    }
};

// A signed integer of 1, 2, 4 or 8 bytes.
inline int64_t read_int(const void *p, int32_t width)
{
    switch (width) {
        case 8: {
            int64_t v;
            std::memcpy(&v, p, 8);
            return v;
        }
        case 4: {
            int32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        case 2: {
            int16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        default: return static_cast<int8_t>(*static_cast<const unsigned char *>(p));
    }
}

// The low bytes of v in the width; no check.
inline void put_int(void *p, int32_t width, int64_t v)
{
    const uint64_t u = static_cast<uint64_t>(v);
    switch (width) {
        case 8: std::memcpy(p, &u, 8); break;
        case 4: {
            const uint32_t w = static_cast<uint32_t>(u);
            std::memcpy(p, &w, 4);
            break;
        }
        case 2: {
            const uint16_t w = static_cast<uint16_t>(u);
            std::memcpy(p, &w, 2);
            break;
        }
        default: *static_cast<unsigned char *>(p) = static_cast<unsigned char>(u);
    }
}

// A float of 4 or 8 bytes.
inline double read_float(const void *p, int32_t width)
{
    if (width == 4) {
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    double d;
    std::memcpy(&d, p, 8);
    return d;
}

}  // namespace ade_inline

#endif
