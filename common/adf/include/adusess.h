/*
 * adusess.h - session information: dbmsinfo and its request lookup, the
 * session user and database owner for the host, the session privileges and
 * the permit texts.
 */
#ifndef KPLOAD_ADF_ADUSESS_H
#define KPLOAD_ADF_ADUSESS_H

#include "adf.h"
#include "adfint.h"

#define E_ADF1096_PRIV_REQUEST 0x21096   /* dbmsinfo or integer conversion failed */
#define E_ADF1097_PRIV_NAME_TYPE 0x21097 /* privilege name of a non-character type */

#define E_ADF2100_RESOLVE_ABSENT 0x22100   /* table or credential resolution absent */
#define E_ADF2101_RESOLVE_FAILED 0x22101   /* the host could not resolve */
#define E_ADF2102_ALLOCATED_ABSENT 0x22102 /* table information absent */
#define E_ADF2103_ALLOCATED_FAILED 0x22103
#define E_ADF2104_OVERFLOW_ABSENT 0x22104 /* overflow page count absent */
#define E_ADF2105_OVERFLOW_FAILED 0x22105
#define E_ADF2107_LAST_ID 0x22107  /* last identity absent or failed */
#define E_ADF2108_LOCATION 0x22108 /* location services absent or failed */

#define E_ADF1012_MASK_NULL 0x21012  /* NULL into a non-nullable result */
#define E_ADF2005_MASK_CLASS 0x22005 /* default mask for this result class or width */
#define E_ADF1084_NO_MASK 0x21084    /* no default mask, or a failed conversion */

/* session_flags: the unmask decision is cached; the session may unmask. */
#define ADF_SFLAG_UNMASK_KNOWN 0x400
#define ADF_SFLAG_UNMASK 0x800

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

/* Functions only the host can answer, through its HostFunctionTable. */
int32_t adu_restab(AdfControlBlock *cb, DataValue *name1, DataValue *name2, DataValue *result);
int32_t adu_peripheral(int32_t operation, PeripheralOpBlock *block);
int32_t adu_allocated_pages(AdfControlBlock *cb, DataValue *table_id, DataValue *index_id,
                            DataValue *result);
int32_t adu_overflow_pages(AdfControlBlock *cb, DataValue *table_id, DataValue *index_id,
                           DataValue *result);
int32_t adu_last_id(AdfControlBlock *cb, DataValue *result);
int32_t adu_qxlocation_name(AdfControlBlock *cb, DataValue *id, DataValue *result);
int32_t adu_qxlocid_extract(AdfControlBlock *cb, DataValue *bytes, DataValue *n, DataValue *result);
int32_t adu_rescred(AdfControlBlock *cb, DataValue *name, DataValue *kind, DataValue *flag,
                    DataValue *result);

/* Column masking.  Array operands are each followed by their descriptor;
 * the last descriptor describes the result. */
int32_t adu_can_unmask(AdfControlBlock *cb);
int32_t adu_meta_mask_common(AdfControlBlock *cb, DataValue *column, DataValue *column_descriptor,
                             DataValue *pattern, DataValue *pattern_descriptor,
                             DataValue *result_descriptor, DataValue *result);
int32_t adu_mask_common(AdfControlBlock *cb, DataValue *column, DataValue *result);
int32_t adu_mask_column_calclen(AdfControlBlock *cb, DataValue *column, DataValue *mask,
                                uint32_t *length);
int32_t adu_mask_default(AdfControlBlock *cb, DataValue *column, DataValue *result);
int32_t adu_mask_pattern(AdfControlBlock *cb, DataValue *column, DataValue *pattern,
                         DataValue *result);
int32_t adu_meta_mask_default(AdfControlBlock *cb, DataValue *column, DataValue *descriptor,
                              DataValue *result_descriptor, DataValue *result);
int32_t adu_meta_mask_pattern(AdfControlBlock *cb, DataValue *column, DataValue *descriptor,
                              DataValue *pattern, DataValue *pattern_descriptor,
                              DataValue *result_descriptor, DataValue *result);
int32_t adu_meta_mask_pattern_vch(AdfControlBlock *cb, DataValue *column, DataValue *descriptor,
                                  DataValue *pattern, DataValue *result_descriptor,
                                  DataValue *result);

#ifdef __cplusplus
}
#endif

#endif
