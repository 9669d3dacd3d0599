// Helpers shared by the date units (not exported).
#ifndef ADUDATEINT_H_INCLUDED
#define ADUDATEINT_H_INCLUDED

#include <stdint.h>
#include <string.h>

#include "adudate.h"

// A signed integer of 1, 2, 4 or 8 bytes at p into *out; false for any
// other width (nothing read).
inline bool adu_read_int_width(const void *p, int32_t width, int64_t *out)
{
    const unsigned char *b = static_cast<const unsigned char *>(p);
    switch (width) {
        case 1: *out = static_cast<signed char>(b[0]); return true;
        case 2: {
            int16_t x;
            memcpy(&x, b, 2);
            *out = x;
            return true;
        }
        case 4: {
            int32_t x;
            memcpy(&x, b, 4);
            *out = x;
            return true;
        }
        case 8: memcpy(out, b, 8); return true;
        default: return false;
    }
}

extern "C" {

// Nanosecond step of a fractional-second precision 0..9.
extern const int32_t nano_mult[10];

// A double cut toward zero into the i32 range (NaN gives 0).
int32_t saturate_i32(double v);

// A month outside 1..12 carried into the year (floor), so that month-indexed
// tables are only ever read at 1..12.
void adu_carry_month(int32_t *year, int32_t *month);

// The session zone's offset in seconds at an instant (kind 0 GMT, 1 local);
// a session without a zone handle is GMT.
int32_t adu_zone_search(AdfControlBlock *cb, int32_t kind, int64_t seconds);
// 1 under daylight saving time at a GMT instant, else 0.
int32_t adu_zone_isdst(AdfControlBlock *cb, int64_t seconds);

// A point in time given today's date if pending, moved to GMT if local,
// and normalised if needed.
int32_t adu_date_to_gmt_fields(AdfControlBlock *cb, DateWorkRecord *r);
}

#endif
