/* String functions on long values (long varchar, long byte, long nvarchar):
 * case, left, right, concatenation, substring and substr, position,
 * character count, coercion between the long types and normalisation.
 * Each works segment by segment on a LongValueWorkspace: the driver lays the
 * workspace out in the work area it is given, runs the segment filter with
 * one of the step routines (slaves) below and writes the output's length
 * into its coupon.  The position functions and the character count read the
 * segments themselves. */
#ifndef ADULVSTR_H
#define ADULVSTR_H

#include "adf.h"
#include "adfint.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Drivers: (cb, long value, [integer operands], work area, result). */
int32_t adu_3lvch_upper(AdfControlBlock *cb, DataValue *value, DataValue *work, DataValue *result);
int32_t adu_5lvch_lower(AdfControlBlock *cb, DataValue *value, DataValue *work, DataValue *result);
int32_t adu_7lvch_left(AdfControlBlock *cb, DataValue *value, DataValue *count, DataValue *work,
                       DataValue *result);
int32_t adu_9lvch_right(AdfControlBlock *cb, DataValue *value, DataValue *count, DataValue *work,
                        DataValue *result);
int32_t adu_20lnvch_right(AdfControlBlock *cb, DataValue *value, DataValue *count, DataValue *work,
                          DataValue *result);
int32_t adu_11lvch_concat(AdfControlBlock *cb, DataValue *first, DataValue *second, DataValue *work,
                          DataValue *result);
int32_t adu_14lvch_substrlen(AdfControlBlock *cb, DataValue *value, DataValue *start,
                             DataValue *length, DataValue *work, DataValue *result);
int32_t adu_13lvch_substr(AdfControlBlock *cb, DataValue *value, DataValue *start, DataValue *work,
                          DataValue *result);
int32_t adu_14lvch_osubstrlen(AdfControlBlock *cb, DataValue *value, DataValue *start,
                              DataValue *length, DataValue *work, DataValue *result);
int32_t adu_13lvch_osubstr(AdfControlBlock *cb, DataValue *value, DataValue *start, DataValue *work,
                           DataValue *result);
/* position(string, long value [, start]) */
int32_t adu_16lvch_position(AdfControlBlock *cb, DataValue *pattern, DataValue *value,
                            DataValue *start, DataValue *work, DataValue *result);
int32_t adu_15lvch_position(AdfControlBlock *cb, DataValue *pattern, DataValue *value,
                            DataValue *work, DataValue *result);
/* position(long value, long value [, start]) */
int32_t adu_18lvch_position(AdfControlBlock *cb, DataValue *pattern, DataValue *value,
                            DataValue *start, DataValue *work, DataValue *result);
int32_t adu_17lvch_position(AdfControlBlock *cb, DataValue *pattern, DataValue *value,
                            DataValue *work, DataValue *result);
/* Coercion between the long types and from the locator types; the second
 * form carries a length operand that it ignores. */
int32_t adu_long_coerce(AdfControlBlock *cb, DataValue *value, DataValue *work, DataValue *result);
int32_t adu_2long_coerce(AdfControlBlock *cb, DataValue *value, DataValue *length, DataValue *work,
                         DataValue *result);

/* Slaves: (cb, input segment, output segment, workspace); each sets the
 * workspace's state. */
int32_t adu_2lvch_upper_slave(AdfControlBlock *cb, DataValue *in, DataValue *out,
                              LongValueWorkspace *ws);
int32_t adu_4lvch_lower_slave(AdfControlBlock *cb, DataValue *in, DataValue *out,
                              LongValueWorkspace *ws);
int32_t adu_6lvch_left_slave(AdfControlBlock *cb, DataValue *in, DataValue *out,
                             LongValueWorkspace *ws);
int32_t adu_8lvch_right_slave(AdfControlBlock *cb, DataValue *in, DataValue *out,
                              LongValueWorkspace *ws);
int32_t adu_21lnvch_right_slave(AdfControlBlock *cb, DataValue *in, DataValue *out,
                                LongValueWorkspace *ws);
int32_t adu_10lvch_concat_slave(AdfControlBlock *cb, DataValue *in, DataValue *out,
                                LongValueWorkspace *ws);
int32_t adu_12lvch_substr_slave(AdfControlBlock *cb, DataValue *in, DataValue *out,
                                LongValueWorkspace *ws);
int32_t adu_long_coerce_slave(AdfControlBlock *cb, DataValue *in, DataValue *out,
                              LongValueWorkspace *ws);

/* Segment fetch for a reader that walks segments itself: segment number 0
 * is the next segment; another number fetches that segment (no host call
 * when it is the one in the buffer).  *start and *end frame the segment's
 * bytes; *last is set when it is the value's last segment. */
int32_t adu_getseg(AdfControlBlock *cb, PeripheralOpBlock *block, char **start, char **end,
                   int32_t *last, int32_t segment);
/* Finds, for values of fixed-width characters, the segment from which a
 * skip of skip characters can start: *skipped characters lie in the whole
 * segments before segment *segment.  Always 0; a failed check skips
 * nothing. */
int32_t adu_opz_skip(AdfControlBlock *cb, DataValue *value, LongValueWorkspace *ws, int32_t skip,
                     int32_t *skipped, int32_t *segment);

#ifdef __cplusplus
}
#endif

#endif
