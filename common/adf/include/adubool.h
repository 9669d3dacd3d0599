/*
 * adubool.h - the boolean type (one byte, 0 false, 1 true): conversion of
 * text, bytes and integers into booleans, and the IS TRUE and IS FALSE tests.
 */
#ifndef ADUBOOL_H_INCLUDED
#define ADUBOOL_H_INCLUDED

#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define E_ADF106A_NOT_BOOLEAN_TEXT 0x2106A    /* text that is no boolean word */
#define E_ADF106B_NOT_BOOLEAN_INTEGER 0x2106B /* an integer other than 0 and 1 */
#define E_ADF106D_NOT_BOOLEAN_BYTES 0x2106D   /* more than one significant byte */

int32_t adu_bool_coerce(AdfControlBlock *cb, DataValue *source, DataValue *result);
/* *answer 1 when the value is a boolean (NULL excluded) equal to 1 / 0. */
int32_t adu_bool_istrue(AdfControlBlock *cb, DataValue *value, int32_t *answer);
int32_t adu_bool_isfalse(AdfControlBlock *cb, DataValue *value, int32_t *answer);

/* The bytes of any value as uppercase hexadecimal text into a varchar. */
int32_t adu_hex(AdfControlBlock *cb, DataValue *value, DataValue *result);

#ifdef __cplusplus
}
#endif

#endif
