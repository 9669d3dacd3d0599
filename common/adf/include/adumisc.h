/*
 * adumisc.h - table ids and the names of their data files, the text of an
 * encoded version number, and the functions registered but not available
 * in this facility.
 */
#ifndef ADUMISC_H_INCLUDED
#define ADUMISC_H_INCLUDED

#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define E_ADF5005_BAD_FILE_NAME 0x25005 /* not eight letters a..p */
#define E_ADF8999_UNAVAILABLE 0x28999   /* function not available */

/* The digits of a data-file name: letter d stands for the digit d. */
extern const char ad0_fnchars[17];

int32_t adu_tb2di(AdfControlBlock *cb, DataValue *base, DataValue *index, DataValue *result);
int32_t adu_di2tb(AdfControlBlock *cb, DataValue *name, DataValue *result);
int32_t adu_cmptversion(AdfControlBlock *cb, DataValue *n, DataValue *result);

int32_t adu_strtodate(AdfControlBlock *cb, DataValue *, DataValue *, DataValue *);
int32_t adu_aes_decrypt_varchar_2arg(AdfControlBlock *cb, DataValue *, DataValue *, DataValue *);
int32_t adu_aes_decrypt_varchar_3arg(AdfControlBlock *cb, DataValue *, DataValue *, DataValue *,
                                     DataValue *);
int32_t adu_aes_encrypt_varchar_2arg(AdfControlBlock *cb, DataValue *, DataValue *, DataValue *);
int32_t adu_aes_encrypt_varchar_3arg(AdfControlBlock *cb, DataValue *, DataValue *, DataValue *,
                                     DataValue *);

#ifdef __cplusplus
}
#endif

#endif
