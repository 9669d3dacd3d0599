/*
 * adclenq.h - a quick answer to "is this stored length good?" for callers
 * that check values on every call (adf_func).
 *
 * adc_quick_stored_length_ok is true only for a length that the shared
 * built-in length rules (adc_1lenchk_bsk, adc_2lenchk_bool) certainly
 * accept as a stored length, for a plain type whose registry row uses one
 * of them.  False means "ask adc_lenchk", which gives the answer and any
 * error; it never means "bad".  type and length are the value's own: a
 * nullable value's null byte is not part of the checked length.
 */
#ifndef ADCLENQ_H_INCLUDED
#define ADCLENQ_H_INCLUDED

#include "adc.h"
#include "adf.h"
#include "adfint.h"

static inline int adc_quick_stored_length_ok(const AdfControlBlock *cb, const DatatypeEntry *row,
                                             int16_t type, int32_t length)
{
    const ADC_LENCHK_FUNC slot = row->dt_services.adc_lenchk;
    const int32_t id = adf_base_type(type);
    const int64_t len = type < 0 ? (int64_t)length - 1 : (int64_t)length;
    int64_t max, limit;
    if ((row->dt_stat & DT_STAT_META) != 0) return 0;
    if (slot == &adc_2lenchk_bool) return id == 38 && len == 1;
    if (slot != &adc_1lenchk_bsk) return 0;
    switch (id) {
        case 4:
        case 66: return len == 4;
        case 5:
        case 12: return len == 8;
        case 38: return len == 1;
        case 30: return len == 1 || len == 2 || len == 4 || len == 8;
        case 31: return len == 4 || len == 8;
        case 23:
        case 64: max = cb->max_string_length; return len >= 1 && len <= (max < 32000 ? max : 32000);
        case 20:
        case 32:
            max = cb->max_string_length;
            limit = (cb->session_flags & 0x2000) ? (2 * max) & ~(int64_t)3 : max;
            return len >= 1 && len <= limit;
        default: return 0;
    }
}

#endif
