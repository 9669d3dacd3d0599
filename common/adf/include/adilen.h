/*
 * adilen.h - result lengths of function instances.
 *
 * adi_0calclen evaluates the result-length rule (LengthSpec) of a function
 * instance over the operands of one call and writes the result's length and
 * precision; adi_calclen is the older evaluator of the common rules over at
 * most two operands, answering a length only.  num_print_scales gives the
 * display width of a number.  dft_data2 names the length codes.
 */
#ifndef ADILEN_H_INCLUDED
#define ADILEN_H_INCLUDED

#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define E_ADF2005_BAD_DTLEN 0x22005   /* a length or width without a rule */
#define E_ADF2020_BAD_LENSPEC 0x22020 /* a length code not evaluated here */
#define E_ADF2021_BAD_DT_FOR_PRINT 0x22021
#define E_ADF2022_UNKNOWN_LENGTH 0x22022 /* caller-handled: a length is unknown */
#define E_ADF2078_ARRAY_SHAPE 0x22078

/* Names of the length codes: code n at position n for 0 to 90, then the
 * codes 998 to 1004 at positions 91 to 97. */
#define ADI_LENCODE_NAMES 98
extern const char *const dft_data2[ADI_LENCODE_NAMES];

/* operands: n pointers (any may be null).  flag non-zero: decimal results
 * may have 38 digits whatever the session's max_decimal_precision. */
int32_t adi_0calclen(AdfControlBlock *cb, const LengthSpec *spec, int32_t n, DataValue **operands,
                     int16_t flag, DataValue *result);

/* Either operand may be null.  *length is read by the codes that keep a
 * length given by the caller (ADI_RESLEN, ADI_RSLNO1CT). */
int32_t adi_calclen(AdfControlBlock *cb, const LengthSpec *spec, DataValue *operand1,
                    DataValue *operand2, int32_t *length);

int32_t num_print_scales(AdfControlBlock *cb, int32_t type, int32_t length, int32_t precision,
                         int32_t *width);

/* Result-length routine of an ADI_LEN_EXTERN instance (the third routine of
 * its lookup row): operand 1 is null for calls with fewer than two
 * operands.  It sets the result's length and precision itself. */
typedef int32_t (*ADI_LEN_EXTERN_FUNC)(AdfControlBlock *cb, int32_t opid, DataValue *operand0,
                                       DataValue *operand1, DataValue *result);
/* Of an ADI_LEN_EXTERN_COUNTVEC instance: count = operands + 1; values[0]
 * is the result, values[1..] the operands. */
typedef int32_t (*ADI_LEN_COUNTVEC_FUNC)(AdfControlBlock *cb, int32_t opid, int32_t count,
                                         DataValue **values);

#ifdef __cplusplus
}
#endif

#endif /* ADILEN_H_INCLUDED */
