/*
 * adusess.h - session information: dbmsinfo and its request lookup, the
 * session user and database owner for the host, the session privileges and
 * the permit texts.
 */
#ifndef KPLOAD_ADF_ADUSESS_H
#define KPLOAD_ADF_ADUSESS_H

#include "adf.h"
#include "adfint.h"

#define E_AD1096_PRIV_REQUEST 0x21096   /* dbmsinfo or integer conversion failed */
#define E_AD1097_PRIV_NAME_TYPE 0x21097 /* privilege name of a non-character type */

/* Largest value area dbmsinfo gives a request (bytes). */
#define ADU_DBMSINFO_AREA_MAX 32003

/* Room for the longest permit text: every word, UNKNOWN, the separators,
 * " WITH GRANT OPTION" and the NUL. */
#define ADU_PERM_TEXT_MAX 240

#ifdef __cplusplus
extern "C" {
#endif

/* The host's request whose lower-case name equals the varchar value, any
 * case; null when there is none. */
DbmsinfoRequest *adu_dbmsinfo_dbi(DataValue *name);
int32_t adu_dbmsinfo(AdfControlBlock *cb, DataValue *name, DataValue *result);
/* Fill buffer (length bytes) with the session user / database owner name
 * through the host's "session_user" / "dba" request. */
int32_t adu_session_user(int32_t length, char *buffer);
int32_t adu_dba_user(int32_t length, char *buffer);

int32_t adu_sesspriv(AdfControlBlock *cb, DataValue *name, DataValue *result);
int32_t adu_qxtblstat(AdfControlBlock *cb, DataValue *n, DataValue *result);
int32_t adu_perm_type(AdfControlBlock *cb, DataValue *bits, DataValue *flag, DataValue *result);
/* Writes the NUL-terminated text of the permit bits into buffer, which
 * holds ADU_PERM_TEXT_MAX bytes. */
void adu_perm_to_string(int32_t bits, char *buffer, int32_t query_language);

#ifdef __cplusplus
}
#endif

#endif
