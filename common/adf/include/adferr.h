/*
 * adferr.h - error reporting of the datatype facility.
 *
 * aduErrorFcn itself is declared in adf.h.  Its variants: a va_list form,
 * the worker all of them end in, UTF-16 parameter forms, forms that record
 * the error unit's own source position, and the report of a condition
 * raised by user-defined code.  Every entry returns the status that belongs
 * to the code: 0 below 0x20100 (2 for 0x20002 with a control block), 4 up
 * to 0x20FFF, 5 up to 0x28FFF, 9 from 0x29000.
 */
#ifndef ADFERR_H_INCLUDED
#define ADFERR_H_INCLUDED

#include <stdarg.h>

#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Source name recorded by the forms without a caller position. */
#define ADU_ERROR_UNIT "common/adf/adu/aduerror"

/* Error codes the reporting itself uses. */
#define E_ADF0001_CALLER_HANDLED_INFO 0x20001
#define E_ADF0002_MORE_TO_COME 0x20002
#define E_ADF1020_MSG_LOOKUP_FAILED 0x21020
#define E_ADF1021_BAD_ERROR_PARAMS 0x21021
#define E_ADF1025_UNKNOWN_ERROR 0x21025
#define E_ADF9999_INTERNAL_ERROR 0x29999

/* The status a code gives without a control block (0, 4, 5 or 9). */
int32_t adu_error_status(int32_t code);

/* aduErrorFcn with the (size, value) pairs as a va_list. */
int32_t aduErrorFcnAP(AdfControlBlock *cb, int32_t code, const char *source_file,
                      int32_t source_line, int32_t item_count, va_list ap);

/* The worker: item_count counts values (two per parameter); params holds
 * item_count / 2 records, at most four are read; null = none. */
int32_t aduErrorFcnErArgArr(AdfControlBlock *cb, int32_t code, const char *source_file,
                            int32_t source_line, int32_t item_count, const ErrorParameter *params);

/* As aduErrorFcn and aduErrorFcnAP, each value being a UTF-16 (UCS-2,
 * little-endian) text whose size is its length in bytes; the texts are
 * converted to the installation character set first.  A failed allocation
 * or conversion records 0x29999 instead and returns 9. */
int32_t aduErrorFcnUCS2(AdfControlBlock *cb, int32_t code, const char *source_file,
                        int32_t source_line, int32_t item_count, ...);
int32_t aduErrorFcnUCS2AP(AdfControlBlock *cb, int32_t code, const char *source_file,
                          int32_t source_line, int32_t item_count, va_list ap);

/* As aduErrorFcn and aduErrorFcnUCS2, recording ADU_ERROR_UNIT and a line
 * of its own as the source position. */
int32_t adu_errorNV(AdfControlBlock *cb, int32_t code, int32_t item_count, ...);
int32_t adu_errorUCS2NV(AdfControlBlock *cb, int32_t code, int32_t item_count, ...);
/* A non-zero low byte of flag selects the UTF-16 form. */
int32_t adu_error8_16NV(int32_t flag, AdfControlBlock *cb, int32_t code, int32_t item_count, ...);

/* Records a condition raised by user-defined code with the text that code
 * supplies (cut to the message buffer).  Returns 0, or 5 for a null cb. */
int32_t adu_pyx_error(AdfControlBlock *cb, int32_t code, const char *text);

#ifdef __cplusplus
}
#endif

#endif /* ADFERR_H_INCLUDED */
