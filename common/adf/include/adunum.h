/*
 * adunum.h - numeric-aware ordering of values of mixed types, the value
 * tests of the expression executor (is integer, is float, is boolean, is
 * decimal, is qx_date_format), the character LIKE entry and
 * collation_weight of character values.
 */
#ifndef ADUNUM_H_INCLUDED
#define ADUNUM_H_INCLUDED

#include "adf.h"
#include "adffcb.h"

#ifdef __cplusplus
extern "C" {
#endif

/* numericnorm(any): a byte key in which numbers sort before text. */
int32_t adu_numeric_norm(AdfControlBlock *cb, DataValue *value, DataValue *result);
/* Numbers compare by value, numbers before text, text lexically. */
int32_t adu_lexnumcomp(AdfControlBlock *cb, int32_t pattern, DataValue *left, DataValue *right,
                       int32_t *comparison);

/* The value tests: *answer is 0, or 1 when the value qualifies. */
int32_t adu_isinteger(AdfControlBlock *cb, DataValue *value, int32_t *answer);
int32_t adu_isfloat(AdfControlBlock *cb, DataValue *value, int32_t *answer);
int32_t adu_isboolean(AdfControlBlock *cb, DataValue *value, int32_t *answer);
int32_t adu_isqxdateformat(AdfControlBlock *cb, DataValue *value, int32_t *answer);
int32_t adu_isdecimal(AdfControlBlock *cb, DataValue *value, int32_t *answer);

/* LIKE of two character values; escape: the escape character's bytes or
 * null. *matched is the answer of the matcher that ran. */
int32_t adu_like(AdfControlBlock *cb, DataValue *string, DataValue *pattern, const char *escape,
                 int32_t *matched);
/* collation_weight of c, char, varchar and text: a byte varying key. */
int32_t adu_collweight(AdfControlBlock *cb, DataValue *string, DataValue *result);

/* Matchers of the pattern family that adu_like chooses between. */
struct ByteCollationCursor;
int32_t adu_nvchr_utf8like(AdfControlBlock *cb, DataValue *string, DataValue *pattern,
                           const char *escape, int32_t *matched);
int32_t ad0_like(AdfControlBlock *cb, const unsigned char *string, const unsigned char *string_end,
                 const unsigned char *pattern, const unsigned char *pattern_end,
                 const unsigned char *escape, int32_t c_flag, uint32_t *answer);
int32_t ad0_llike(AdfControlBlock *cb, struct ByteCollationCursor *string,
                  const unsigned char *string_end, struct ByteCollationCursor *pattern,
                  const unsigned char *pattern_end, struct ByteCollationCursor *escape,
                  int32_t c_flag, uint32_t *answer);

#ifdef __cplusplus
}

/* The runner adu_isqxdateformat hands its date conversion to (adf_func;
 * tests put a double in its place). */
extern int32_t (*adu_qxdate_runner)(AdfControlBlock *cb, FunctionCallBlock *fcb);
#endif

#endif /* ADUNUM_H_INCLUDED */
