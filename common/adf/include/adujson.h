/*
 * adujson.h - the JSON entries and the credential-type names.
 *
 * The JSON functions are registered but not implemented: each of their
 * routines returns 5 without recording an error code.  The host's JSON
 * aggregation with ORDER BY gets its sort arrays from
 * adu_json_find_ordersort.  Credential types map to and from their names
 * (adu_credential_string_from_type is declared in adityname.h).
 */
#ifndef ADUJSON_H_INCLUDED
#define ADUJSON_H_INCLUDED

#include <stdint.h>

#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define E_ADF2042_MEMORY_ALLOCATION 0x22042
#define E_ADF5707_JSON_SORT 0x25707

/* Credential-type codes. */
#define ADU_CRED_AWS_SIMPLE 0
#define ADU_CRED_INVALID 11

/* The sort-node chain walk stops after this many nodes. */
#define ADU_JSON_MAX_SORT_NODES 1000000

int32_t adu_json_value(AdfControlBlock *cb, DataValue *, DataValue *, DataValue *, DataValue *,
                       DataValue *list, DataValue *result);
int32_t adu_json_query(AdfControlBlock *cb, DataValue *, DataValue *, DataValue *list,
                       DataValue *result);
int32_t adu_is_json(AdfControlBlock *cb, DataValue *, DataValue *, int32_t *cmp_result);
int32_t adu_json_exists(AdfControlBlock *cb, DataValue *, DataValue *, DataValue *list,
                        int32_t *cmp_result);
int32_t adu_json_path_test(AdfControlBlock *cb, DataValue *, DataValue *, DataValue *,
                           DataValue *result);
int32_t adu_json_arrayagg(AdfControlBlock *cb, DataValue *, DataValue *list, DataValue *result);
int32_t adu_json_objectagg(AdfControlBlock *cb, DataValue *, DataValue *list, DataValue *result);
int32_t adu_json_array(AdfControlBlock *cb, DataValue *, DataValue *list, DataValue *result);
int32_t adu_json_object(AdfControlBlock *cb, DataValue *, DataValue *list, DataValue *result);
int32_t adu_json_find_cred(AdfControlBlock *cb, DataValue *, DataValue *result);

/* Counts the sort nodes (kind 139, row count above 0) of the host's chain
 * starting at *base and hands back four arrays of *count entries, in chain
 * order: row counts, key counts, sort values and key-list addresses.  The
 * caller releases them with free.  No sort node: count 0 and null arrays.
 * On failure nothing is held and the outputs are 0 and null. */
int32_t adu_json_find_ordersort(AdfControlBlock *cb, void *const *base, int32_t *count,
                                int32_t **row_counts, int32_t **key_counts, void ***key_lists,
                                int32_t **sort_values);

/* The code of a credential-type name (case ignored); 11 ("INVALID") for an
 * unknown name. */
int32_t adu_credential_type_from_string(const char *name);

#ifdef __cplusplus
}
#endif

#endif /* ADUJSON_H_INCLUDED */
