/*
 * aduhex.h - values shown as hexadecimal text and hexadecimal text read
 * back.  Routines: common/adf/adu/aduhex.cc.
 */
#ifndef ADUHEX_H_INCLUDED
#define ADUHEX_H_INCLUDED

#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define E_ADF1121_HEX_TOO_LONG 0x21121 /* more than 16 hexadecimal digits */
#define E_ADF5007_BAD_HEX 0x25007      /* not a hexadecimal text */

/* "0123456789ABCDEF" */
extern const char adu_hexchars[17];

/* hex(value): upper-case digits into a varchar result, cut to its room. */
int32_t adu_hex(AdfControlBlock *cb, DataValue *value, DataValue *result);
/* xhex(value, size): the literal X'...' within size bytes. */
int32_t adu_xhex(AdfControlBlock *cb, DataValue *value, DataValue *size, DataValue *result);
/* xhex resolved, its length computed for byte_count bytes, then formatted. */
int32_t adu_xhex_helper(AdfControlBlock *cb, DataValue *value, DataValue *result,
                        int32_t byte_count);
/* qxhexint(text), hexint(text): the integer of a hexadecimal text. */
int32_t adu_hxnum(AdfControlBlock *cb, DataValue *text, DataValue *result);
/* unhex(text): the bytes of a hexadecimal text into a byte varying result. */
int32_t adu_unhex(AdfControlBlock *cb, DataValue *text, DataValue *result);
/* A default value kept as hexadecimal text, converted into target's type. */
int32_t adu_unhex_defvalue(AdfControlBlock *cb, DataValue *text, DataValue *target);

#ifdef __cplusplus
}
#endif

#endif
