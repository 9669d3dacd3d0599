/*
 * adunvstr.h - the SQL string functions on nchar and nvarchar values
 * (one UTF-16 code unit is one character) and the element functions on
 * nvarchar values.
 * Routines: common/adf/adu/adunvstr.cc, adunvelem.cc.
 */
#ifndef ADUNVSTR_H_INCLUDED
#define ADUNVSTR_H_INCLUDED

#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define E_ADF5081_NVCHR_OPERAND 0x25081      /* national operand count, type or length */
#define E_ADF5009_NVCHR_RESULT 0x25009       /* trim, pad, squeeze: result not nvarchar */
#define E_ADF2085_LOCATE_TYPE 0x22085        /* locate: operand not national */
#define E_ADF2086_INSTR_TYPE 0x22086         /* instr: operand not national */
#define E_ADF2051_TRIM_SPEC 0x22051          /* trim specification's reserved part set */
#define E_ADF9005_ELEMENT_N 0x29005          /* element: |n| above the elements */
#define E_ADF9006_ELEMENT_COUNT 0x29006      /* element: count outside what is there */
#define E_ADF9007_ELEMENT_TYPE 0x29007       /* element: operand not nvarchar */
#define E_ADF9008_ELEMENT_ZERO 0x29008       /* element: n or count 0, or nothing to cut */
#define E_ADF9009_ELEMENT_COUNT_TYPE 0x29009 /* element_count: operand not nvarchar */

/* The most code units a national operand may hold. */
#define ADU_NVCHR_MAX_UNITS 16000

int32_t adu_nvchr_concat(AdfControlBlock *cb, DataValue *first, DataValue *second,
                         DataValue *result);
int32_t adu_nvchr_length(AdfControlBlock *cb, DataValue *source, DataValue *result);
int32_t adu_nvchr_left(AdfControlBlock *cb, DataValue *source, DataValue *n, DataValue *result);
int32_t adu_nvchr_right(AdfControlBlock *cb, DataValue *source, DataValue *n, DataValue *result);
int32_t adu_nvchr_trim(AdfControlBlock *cb, DataValue *source, DataValue *result);
int32_t adu_nvchr_ltrim(AdfControlBlock *cb, DataValue *source, DataValue *result);
/* The trim set: three u16 words (mode: 1 leading, 2 trailing, 3 both; the unit to
 * remove; reserved, must be 0). */
int32_t adu_nvchr_atrim(AdfControlBlock *cb, DataValue *source, DataValue *spec, DataValue *result);
/* atrim of a national value with the 3-byte char specification {ends,
 * byte, 0}: the byte is widened to the unit U+00xx. */
int32_t adu_nvchr_atrim_char(AdfControlBlock *cb, DataValue *source, DataValue *spec,
                             DataValue *result);
int32_t adu_nvchr_locate(AdfControlBlock *cb, DataValue *string, DataValue *pattern,
                         DataValue *result);
int32_t adu_nvchr_instr(AdfControlBlock *cb, DataValue *string, DataValue *substring,
                        DataValue *result);
int32_t adu_nvchr_instr_3arg(AdfControlBlock *cb, DataValue *string, DataValue *substring,
                             DataValue *start, DataValue *result);
/* start and occurrence may be null (1). */
int32_t adu_nvchr_instr_4arg(AdfControlBlock *cb, DataValue *string, DataValue *substring,
                             DataValue *start, DataValue *occurrence, DataValue *result);
int32_t adu_nvchr_shift(AdfControlBlock *cb, DataValue *source, DataValue *n, DataValue *result);
int32_t adu_nvchr_charextract(AdfControlBlock *cb, DataValue *source, DataValue *n,
                              DataValue *result);
int32_t adu_nvchr_substr1(AdfControlBlock *cb, DataValue *source, DataValue *from,
                          DataValue *result);
int32_t adu_nvchr_substr2(AdfControlBlock *cb, DataValue *source, DataValue *from,
                          DataValue *length, DataValue *result);
int32_t adu_nvchr_osubstr1(AdfControlBlock *cb, DataValue *source, DataValue *from,
                           DataValue *result);
int32_t adu_nvchr_osubstr2(AdfControlBlock *cb, DataValue *source, DataValue *from,
                           DataValue *length, DataValue *result);
int32_t adu_nvchr_pad(AdfControlBlock *cb, DataValue *source, DataValue *result);
int32_t adu_nvchr_squeezewhite(AdfControlBlock *cb, DataValue *source, DataValue *result);

/* Element functions of nvarchar values. */
int32_t adu_nvchr_element_count(AdfControlBlock *cb, DataValue *s, DataValue *d, DataValue *result);
int32_t adu_nvchr_element(AdfControlBlock *cb, DataValue *s, DataValue *d, DataValue *n,
                          DataValue *count, DataValue *result);
int32_t adu_nvchr_3argelement(AdfControlBlock *cb, DataValue *s, DataValue *d, DataValue *n,
                              DataValue *result);
int32_t adu_nvchr_substr_index(AdfControlBlock *cb, DataValue *s, DataValue *d, DataValue *n,
                               DataValue *from_end, DataValue *result);
int32_t adu_nvchr_substr_index_3arg(AdfControlBlock *cb, DataValue *s, DataValue *d, DataValue *n,
                                    DataValue *result);

#ifdef __cplusplus
}
#endif

#endif /* ADUNVSTR_H_INCLUDED */
