// Shared rules of the histogram routines: which values are Unicode data,
// the element limit, and writers of integer and float elements.
#ifndef ADCHIST_H_INCLUDED
#define ADCHIST_H_INCLUDED

#include <cstdint>
#include <cstring>

#include "adcint.h"
#include "cm.h"

namespace adc::hist {

constexpr int32_t kElementMax = 1950;
constexpr int32_t kWeightArea = 1952;  // a 16-bit count and 1950 bytes

// Character data that is UTF-8 and collated by the Unicode collation.
inline bool unicode_data(const DataValue &v)
{
    const int16_t c = v.db_collation;
    if (CM_isUTF8) return c != 7 && c != 8;
    return c == 1 || c == 2 || c == 6;
}

inline bool is_date_kind(int32_t t)
{
    return t == 3 || t == 4 || (t >= 6 && t <= 9) || t == 18 || t == 19 || t == 33 || t == 34;
}

inline bool is_char_kind(int32_t t) { return t == 20 || t == 21 || t == 32 || t == 37; }

inline bool is_byte_kind(int32_t t)
{
    return t == 11 || t == 12 || t == 14 || t == 15 || t == 23 || t == 24 || t == 55 || t == 64 ||
           t == 66 || t == 67;
}

// Writes an integer element of 1, 2, 4 or 8 bytes; another length stays
// unwritten.
inline void put_int(DataValue *h, int64_t x)
{
    void *p = h->db_data;
    switch (h->db_length) {
        case 1: store<int8_t>(p, static_cast<int8_t>(x)); break;
        case 2: store<int16_t>(p, static_cast<int16_t>(x)); break;
        case 4: store<int32_t>(p, static_cast<int32_t>(x)); break;
        case 8: store<int64_t>(p, x); break;
        default: break;
    }
}

inline void put_float(DataValue *h, double x)
{
    if (h->db_length == 8) store<double>(h->db_data, x);
    if (h->db_length == 4) store<float>(h->db_data, static_cast<float>(x));
}

inline void fill(DataValue *h, unsigned char b)
{
    if (h->db_length > 0) std::memset(h->db_data, b, static_cast<size_t>(h->db_length));
}

// 16-bit units over L / 2 bytes (an odd last byte stays as it was).
inline void fill_units(DataValue *h, uint16_t unit)
{
    auto *p = static_cast<unsigned char *>(h->db_data);
    for (int32_t i = 0; i + 2 <= h->db_length; i += 2) store<uint16_t>(p + i, unit);
}

// Which extreme element: the lowest, the highest, the default lowest and
// the default highest.
enum class Extreme { Min, Max, DefaultMin, DefaultMax };

// Writes the extreme element of the value's type; 0x29999 for a type with
// no histogram rules.
inline int32_t write_extreme(AdfControlBlock *cb, const DataValue &v, DataValue *h, Extreme which,
                             const char *unit)
{
    const int32_t t = adf_base_type(v.db_datatype);
    const int k = static_cast<int>(which);
    const bool high = which == Extreme::Max || which == Extreme::DefaultMax;
    if (t == 26 || t == 27 || (is_char_kind(t) && unicode_data(v))) {
        fill_units(h, high ? 0xFFFF : 0);
    } else if (is_date_kind(t)) {
        put_int(h, high ? INT32_MAX : INT32_MIN);
    } else if (t == 5) {
        put_int(h, high ? 999999999 : -999999999);
    } else if (t == 10) {
        static const double d[] = {-1.0e31, 1.0e31, 0.0, 1000.0};
        put_float(h, d[k]);
    } else if (t == 30) {
        const int32_t n = h->db_length;
        const int64_t most = n == 1   ? INT8_MAX
                             : n == 2 ? INT16_MAX
                             : n == 4 ? INT32_MAX
                                      : INT64_MAX;
        const int64_t dmax = n == 1 ? 100 : n == 2 ? 1000 : 5000;
        const int64_t x[] = {-most - 1, most, 0, dmax};
        put_int(h, x[k]);
    } else if (t == 31) {
        static const double d[] = {-1.0e37, 1.0e37, 0.0, 1000.0};
        put_float(h, d[k]);
    } else if (t == 38) {
        if (h->db_length >= 1) static_cast<unsigned char *>(h->db_data)[0] = high ? 1 : 0;
    } else if (is_byte_kind(t)) {
        fill(h, high ? 0xFF : 0);
    } else if (t == 20 || t == 21 || t == 32 || t == 37) {
        static const unsigned char by_type[4][4] = {{0x00, 0xFF, 'A', 'z'},
                                                    {0x00, 0xFF, 'A', 'z'},
                                                    {'!', '~', 'A', 'z'},
                                                    {0x00, 0x7F, 'A', 'z'}};
        const int row = t == 20 ? 0 : t == 21 ? 1 : t == 32 ? 2 : 3;
        fill(h, by_type[row][k]);
    } else {
        return aduErrorFcn(cb, E_ADF9999_INTERNAL, unit, __LINE__, 0);
    }
    return STATUS_OK;
}

}  // namespace adc::hist

#endif
