/*
 * adityname.h - type names and value introspection.
 *
 * The registry's type names as users write them: the bare name of a type
 * (adi_tyname), the synonym that best fits a length (adi_dt_bestname) and
 * the full declared form of a value ("nullable varchar(20)",
 * "decimal(10,2)", "int4 ARRAY([1,10])") written through a caller's sink
 * (adi_tyname_ext) or into a buffer or varchar result (adi_tyname_full,
 * adi_tyname2).  Also the routines of the SQL functions that ask the
 * registry about types: qxtypename, qx_dv_desc, qx_ext_type,
 * qx_ext_length and qxresolve.
 */
#ifndef ADITYNAME_H_INCLUDED
#define ADITYNAME_H_INCLUDED

#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Room adi_tyname needs: a registry name and its NUL. */
#define ADI_TYNAME_BUFFER 66

/* Output sink of adi_tyname_ext: called once per piece of text, in order;
 * a non-zero answer stops the writer (2: the text no longer fits). */
typedef int32_t (*ADI_TYNAME_SINK)(void *state, const char *text, int32_t length);

/* Copies the name of the type (either sign of the id) with its NUL into
 * name (ADI_TYNAME_BUFFER bytes).  With session flag 0x2 the type's
 * Unicode alternative is named.  0, or 2 for a meta type; an id without a
 * row gives an empty name and 0x22004.  cb may be null. */
int32_t adi_tyname(AdfControlBlock *cb, int32_t datatype, char *name);

/* The row whose name best fits a value of the type and stored length
 * (a negative id: the nullable type, the null byte counted); null when
 * the id has no row. */
const DatatypeEntry *adi_dt_bestname(int32_t datatype, int32_t length);

/* Writes the full type text of value through sink; descriptor is the
 * array descriptor value or null. */
int32_t adi_tyname_ext(AdfControlBlock *cb, DataValue *value, DataValue *descriptor,
                       ADI_TYNAME_SINK sink, void *state);

/* The full type text into buffer, NUL-terminated within size bytes: 0, or
 * 2 when it was cut to size - 1 bytes. */
int32_t adi_tyname_full(AdfControlBlock *cb, DataValue *value, DataValue *descriptor, char *buffer,
                        int32_t size);

/* qx_dv_desc of an array: the full type text into a varchar result, cut
 * under the session's string-truncation option. */
int32_t adi_tyname2(AdfControlBlock *cb, DataValue *value, DataValue *descriptor,
                    DataValue *result);

/* ---- The SQL functions ------------------------------------------------ */

/* qxtypename(id) -> char(32): the name, blank-padded; blanks for no type. */
int32_t adu_typename(AdfControlBlock *cb, DataValue *id, DataValue *result);

/* qx_dv_desc(value) -> varchar(64): the declared type of the value. */
int32_t adu_dvdsc(AdfControlBlock *cb, DataValue *value, DataValue *result);

/* qx_ext_type(type, length[, descriptor]) -> integer: the export type. */
int32_t adu_exttype(AdfControlBlock *cb, DataValue *type, DataValue *length, DataValue *result);
int32_t adu_exttype_ext(AdfControlBlock *cb, DataValue *type, DataValue *length,
                        DataValue *descriptor, DataValue *result);

/* qx_ext_length(type, length[, descriptor]) -> integer: the export
 * length. */
int32_t adu_extlength(AdfControlBlock *cb, DataValue *type, DataValue *length, DataValue *result);
int32_t adu_extlen_ext(AdfControlBlock *cb, DataValue *type, DataValue *length,
                       DataValue *descriptor, DataValue *result);

/* qxresolve(kind, code) -> varchar: the name of a credential-type code. */
int32_t adu_qxresolve(AdfControlBlock *cb, DataValue *kind, DataValue *code, DataValue *result);

/* ---- Reached from here, built by its own family -------------------------- */

/* The name of a credential-type code: 0, or 4 (empty name) for an unknown
 * code. */
int32_t adu_credential_string_from_type(int32_t code, const char **name);

#ifdef __cplusplus
}

/* The date types whose precision is a count of fractional-second digits,
 * written "(n)" in their names. */
inline bool adi_prec_is_second_digits(int32_t id)
{
    switch (id) {
        case 3:
        case 6:
        case 7:
        case 8:
        case 9:
        case 18:
        case 19:
        case 33:
        case 34: return true;
        default: return false;
    }
}
#endif

#endif /* ADITYNAME_H_INCLUDED */
