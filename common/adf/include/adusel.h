/*
 * Functions that pick, order, hash, draw or number values: the conditional
 * functions (qx_iftrue, ifnull, nvl, nvl2), greatest and least, the hash
 * functions and their normalisers, the random-number functions and the
 * window functions.  All with C linkage; each takes the control block
 * first and returns a status.
 */
#ifndef ADUSEL_H
#define ADUSEL_H

#include <stdint.h>

#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define E_ADF2005_SEL_WIDTH 0x22005    /* an integer of a width not taken */
#define E_ADF2042_SEL_MEMORY 0x22042   /* no work buffer */
#define E_ADF2080_IFTRUE_COND 0x22080  /* qx_iftrue: condition not an integer */
#define E_ADF2090_SEL_NO_HASH 0x22090  /* hash of a large object / wide decimal */
#define E_ADF9998_SEL_TEXT 0x29998     /* internal error with a text */
#define E_ADF9999_SEL_INTERNAL 0x29999 /* internal error */

/* Session flags read here (session_flags). */
#define ADF_SESS_ENGINE_HASH 0x4000     /* hash gives the engine's own hash */
#define ADF_SESS_DATE_HASH_NORM 0x40000 /* norm_date_hash zeroes the zone */
#define ADF_SESS_RAND_24BIT 0x80000     /* random ranges draw 24-bit values */
#define ADF_SESS_INT_HASH 0x800000      /* integer hash by the value's width */

/* Conditional functions. */
int32_t adu_iftrue(AdfControlBlock *cb, DataValue *cond, DataValue *value, DataValue *result);
int32_t adu_meta_iftrue(AdfControlBlock *cb, DataValue *cond, DataValue *value, DataValue *desc,
                        DataValue *result_desc, DataValue *result);
int32_t adu_ifnull(AdfControlBlock *cb, DataValue *first, DataValue *second, DataValue *result);
int32_t adu_nvl2(AdfControlBlock *cb, DataValue *test, DataValue *second, DataValue *third,
                 DataValue *result);
int32_t adu_meta_ifnull(AdfControlBlock *cb, DataValue *first, DataValue *first_desc,
                        DataValue *second, DataValue *second_desc, DataValue *result_desc,
                        DataValue *result);
int32_t adu_meta_nvl2(AdfControlBlock *cb, DataValue *test, DataValue *test_desc, DataValue *second,
                      DataValue *second_desc, DataValue *third, DataValue *third_desc,
                      DataValue *result_desc, DataValue *result);
int32_t adu_meta_nvl2_all(AdfControlBlock *cb, DataValue *test, DataValue *test_desc,
                          DataValue *second, DataValue *third, DataValue *result);
int32_t adu_meta_nvl2_array(AdfControlBlock *cb, DataValue *test, DataValue *second,
                            DataValue *second_desc, DataValue *third, DataValue *third_desc,
                            DataValue *result_desc, DataValue *result);

/* Greatest and least (also greater and lesser). */
int32_t adu_greatest(AdfControlBlock *cb, DataValue *a, DataValue *b, DataValue *result);
int32_t adu_least(AdfControlBlock *cb, DataValue *a, DataValue *b, DataValue *result);

/* Hash functions and the normalisers. */
int32_t adu_hash_crc(AdfControlBlock *cb, DataValue *value, DataValue *result);
int32_t adu_hash(AdfControlBlock *cb, DataValue *value, DataValue *result);
int32_t adu_norm_date_hash(AdfControlBlock *cb, DataValue *value, DataValue *result);
int32_t adu_norm_float_hash(AdfControlBlock *cb, DataValue *value, DataValue *result);

/* Random numbers. */
int32_t adu_srand(AdfControlBlock *cb, DataValue *seed, DataValue *result);
int32_t adu_srand_randomf(AdfControlBlock *cb, DataValue *seed, DataValue *result);
int32_t adu_random(AdfControlBlock *cb, DataValue *result);
int32_t adu_random_range(AdfControlBlock *cb, DataValue *lo, DataValue *hi, DataValue *result);
int32_t adu_randomf(AdfControlBlock *cb, DataValue *result);
int32_t adu_randomf_range(AdfControlBlock *cb, DataValue *lo, DataValue *hi, DataValue *result);
int32_t adu_randomf_rangef(AdfControlBlock *cb, DataValue *lo, DataValue *hi, DataValue *result);

/* Window functions: the caller keeps the state values between rows. */
int32_t adu_win_diff(AdfControlBlock *cb, DataValue *key, DataValue *saved, DataValue *result);
int32_t adu_win_rediff(AdfControlBlock *cb, DataValue *flag, DataValue *key, DataValue *saved,
                       DataValue *result);
int32_t adu_win_rank(AdfControlBlock *cb, DataValue *part, DataValue *keyflag, DataValue *counter,
                     DataValue *rank);
int32_t adu_win_rank_no_par(AdfControlBlock *cb, DataValue *keyflag, DataValue *counter,
                            DataValue *rank);
int32_t adu_win_denserank(AdfControlBlock *cb, DataValue *part, DataValue *keyflag,
                          DataValue *rank);
int32_t adu_win_drank_no_par(AdfControlBlock *cb, DataValue *keyflag, DataValue *rank);
int32_t adu_win_rownum(AdfControlBlock *cb, DataValue *part, DataValue *rownum);
int32_t adu_win_rownum_no_oprd(AdfControlBlock *cb, DataValue *rownum);
int32_t adu_win_rowid(AdfControlBlock *cb, DataValue *ignored, DataValue *counter);
int32_t adu_win_ntile(AdfControlBlock *cb, DataValue *row, DataValue *rows, DataValue *buckets,
                      DataValue *result);

/* Routines of other families used here (weak stand-ins until they land). */
int32_t adu_metatometa(AdfControlBlock *cb, DataValue *value, DataValue *desc,
                       DataValue *result_desc, DataValue *result);
int32_t adu_1dec_coerce(AdfControlBlock *cb, DataValue *source, DataValue *result);
int32_t adu_1int_coerce(AdfControlBlock *cb, DataValue *source, DataValue *result);
int32_t adu_1flt_coerce(AdfControlBlock *cb, DataValue *source, DataValue *result);

#ifdef __cplusplus
}
#endif

#endif
