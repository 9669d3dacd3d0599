// Shared helpers of the long-value string functions: how wide a character
// is in a segment, integer operands, coupons and segments.
#ifndef ADULVINT_H
#define ADULVINT_H

#include <cstdint>
#include <cstring>

#include "adf.h"
#include "adfint.h"
#include "adulob.h"
#include "adulvstr.h"

namespace adu_lv {

// How the characters of a segment are measured.
enum class Rules {
    kByte,    // one byte: long byte, single-byte text
    kUnit2,   // one 2-byte unit: long nvarchar
    kUtf8,    // UTF-8 data
    kDouble,  // double-byte installation
};

// Rules of the data of a long type (or its segment type) with a collation.
Rules rules_of(int16_t type, int16_t collation);

// Bytes of the character at p (never past end, at least 1 when p < end).
int32_t char_width(Rules r, const unsigned char *p, const unsigned char *end);

// Characters in [p, end); a character cut by end counts as one.
int64_t count_chars(Rules r, const unsigned char *p, const unsigned char *end);

// Byte offset of the character after the first n in [p, end) (end when
// fewer).
int32_t skip_chars(Rules r, const unsigned char *p, const unsigned char *end, int64_t n);

// A segment's counted form: a 2-byte count of units, then the units.
inline uint16_t seg_units(const DataValue *seg)
{
    uint16_t n;
    std::memcpy(&n, seg->db_data, 2);
    return n;
}
inline unsigned char *seg_bytes(const DataValue *seg)
{
    return static_cast<unsigned char *>(seg->db_data) + 2;
}
inline int32_t seg_unit(const DataValue *seg)
{
    return adf_base_type(seg->db_datatype) == 27 ? 2 : 1;
}
// Bytes of a segment's units, never more than its buffer holds.
inline int32_t seg_size(const DataValue *seg)
{
    const int32_t room = seg->db_length > 2 ? seg->db_length - 2 : 0;
    const int32_t n = seg_units(seg) * seg_unit(seg);
    return n < room ? n : room - room % seg_unit(seg);
}
// Sets a segment's count from a byte length.
inline void seg_set(DataValue *seg, int32_t bytes)
{
    const uint16_t n = static_cast<uint16_t>(bytes / seg_unit(seg));
    std::memcpy(seg->db_data, &n, 2);
}

inline PeripheralValue coupon_of(const DataValue *v)
{
    PeripheralValue pv;
    std::memcpy(&pv, v->db_data, sizeof pv);
    return pv;
}
inline bool coupon_empty(const DataValue *v)
{
    const PeripheralValue pv = coupon_of(v);
    return pv.length_high == 0 && pv.length_low == 0;
}
// Copies the 32-byte coupon of from into to.
inline void coupon_copy(const DataValue *from, DataValue *to)
{
    std::memmove(to->db_data, from->db_data, sizeof(PeripheralValue));
}
inline void coupon_set_length(DataValue *v, uint32_t high, uint32_t low)
{
    auto *p = static_cast<unsigned char *>(v->db_data);
    std::memcpy(p + offsetof(PeripheralValue, length_high), &high, 4);
    std::memcpy(p + offsetof(PeripheralValue, length_low), &low, 4);
}

// Reads an integer operand of 1, 2, 4 or 8 bytes; any other width records
// 0x29998 with what.
int32_t read_int(AdfControlBlock *cb, const DataValue *v, const char *what, int64_t *out);

// Stores a count as an i16 in a 2-byte result, else as an i32.
void store_count(DataValue *result, int64_t n);

// Records an internal error with a text.
int32_t internal_text(AdfControlBlock *cb, const char *unit, int32_t line, const char *text);

// Records a failure the large-object service reported with code (an
// internal error when the host gave no usable code).
int32_t host_failure(AdfControlBlock *cb, int32_t code, const char *unit, int32_t line);

// Data type status of a type (0 on failure).
uint32_t type_stat(AdfControlBlock *cb, int16_t type);

// What convert_ctx points at while a slave converts segments into the
// work area behind the output segment: the conversion routine, the output
// segment buffer with the whole rest of the area, the converted bytes not
// yet written and the output's unit (2 for long nvarchar, else 1).
typedef int32_t (*ConvertRoutine)(AdfControlBlock *cb, DataValue *source, DataValue *result);
struct ConvertContext {
    ConvertRoutine routine;
    DataValue target;
    unsigned char *pending;
    uint16_t pending_count;
    uint16_t unit;
};

// Copies the workspace's collation of the value into its segment buffers.
void seg_collation(LongValueWorkspace *ws, int16_t collation);

}  // namespace adu_lv

#endif
