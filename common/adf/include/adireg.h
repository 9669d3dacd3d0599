/*
 * adireg.h - session registration of function instances and the mangled
 * catalog names of user-defined functions.
 *
 * A session registers its own operations and function instances (built by
 * the function-language framework) in its AdfControlBlock; the lookups and
 * resolution then see them beside the built-in ones.  Overloaded functions
 * are stored in the catalogs under a mangled name that carries the
 * signature; the routines below build it, read it back and convert it to
 * and from a form that survives case-insensitive storage.
 *
 * Session descriptors: the FunctionInstanceDescriptor head, then with
 * n = 1 + fi_numargs + result columns (rl_prec when fid_rltype is 0) the n
 * datatypes from fi_dtresult on (the result, the arguments, the result
 * columns), n precisions (i16), n lengths (i32), and the pointer to the
 * next descriptor of the same operation (adi_session_fi_next).
 */
#ifndef ADIREG_H_INCLUDED
#define ADIREG_H_INCLUDED

#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes of registration. */
#define E_ADF2011_NO_FIID 0x22011   /* session instance ids used up */
#define E_ADF2042_NO_MEMORY 0x22042 /* session_fis could not grow */
#define E_ADF8011_DUP_SIGNATURE 0x28011
#define E_ADF8016_DUP_NAME 0x28016
#define E_ADF801A_DUP_OTHER_LANG 0x2801A
#define E_ADF801C_DUP_DBA_PRIORITY 0x2801C
#define E_ADF801D_DUP_DBA 0x2801D

/* fi_flags bits of session instances. */
#define FI_SESSION_PRIORITY 0x8
#define FI_SESSION_DBA 0x100
#define FI_SESSION_SAME_COUNT                                                                      \
    0x10000                            /* a built-in instance has as many
                                          arguments, at least one */
#define FI_SESSION_SAME_COUNT2 0x20000 /* the same, at least two */

/* registry_flags: the session's operations or instances changed. */
#define ADF_REGISTRY_CHANGED 0x3

/* session_fis grows in steps of this many slots. */
#define ADI_SESSION_FIS_STEP 64

/* The sentinel that ends every session operation list (op_id -1). */
extern OperationEntry null_op;

/* Text output: called once per piece of text, in order; a non-zero status
 * stops the writer, which returns it. */
typedef int32_t (*ADI_TEXT_SINK)(void *state, const char *text, int32_t length);

/* Registers an operation (op_id -1: a new one; >= 0: an instance for a
 * built-in operation), an instance of it (descriptor non-null), or both.
 * existing gets an equal instance already registered, differs 1 when such
 * an instance differs only in lengths or precisions; both may be null.
 * Returns 0 or the status of the function language's create hook; 5 with a
 * report for a duplicate (0x28016 name; 0x28011, 0x2801A, 0x2801C, 0x2801D
 * signature), an unknown built-in operation (0x22002), used-up ids
 * (0x22011) or a session_fis that cannot grow (0x22042). */
int32_t adi_fi_reg(AdfControlBlock *cb, OperationEntry *op, FunctionInstanceDescriptor *fi,
                   FunctionInstanceDescriptor **existing, int32_t *differs);

/* Removes a registered instance, or (fi_id -1) replaces the registered
 * instance of equal signature with this one.  0; 5 (0x22010) when the
 * instance to replace has no live id. */
int32_t adi_fi_dereg(AdfControlBlock *cb, FunctionInstanceDescriptor *fi);

/* Removes every registered instance of one language.  0. */
int32_t adi_fi_dereg_lang(AdfControlBlock *cb, int32_t language);

/* Lists the session's operations (those named name ignoring case, all for
 * a null name) and their instances, one line each.  0; 2 when the session
 * has no operations; a failing sink's or type name's status. */
int32_t adi_fi_list(AdfControlBlock *cb, const char *name, ADI_TEXT_SINK sink, void *state);

/* ---- Mangled names ----------------------------------------------------- */

#define ADI_MANGLED_SIZE 256 /* bytes of a mangled name */
/* Bytes adi_func_uncase_signature may write: every byte of a 256-byte
 * signature doubled, the extra "_" and the NUL. */
#define ADI_UNCASED_SIZE (2 * ADI_MANGLED_SIZE + 2)

/* Writes value (base 31, least significant digit first) at *cursor, which
 * advances; 0, or 5 when the cursor reached end before a digit. */
int32_t wrt(char **cursor, const char *end, int32_t value);

/* Reads one number at *cursor, which advances, into *value: 0; negative
 * for a byte that is no digit of the encoding (or a value past i32).  A
 * blank or the NUL ends the number. */
int32_t rd(const char **cursor, int32_t *value);

/* Writes the mangled name of a session descriptor (without one: the quote
 * and the name only) into a 256-byte buffer, blank-padded when the low
 * byte of pad is set, else NUL-terminated.  name null: the operation's
 * name.  0; 0x22001 (returned, not reported) when it does not fit; 0x22002
 * reported without buffer or name; 0x22010 reported for a built-in
 * descriptor. */
int32_t adi_func_mangle(AdfControlBlock *cb, const FunctionInstanceDescriptor *fi, int32_t pad,
                        const char *name, char *buffer);

/* Writes the readable signature of a mangled name through the sink: 0, 5
 * for a malformed name, or the sink's status. */
int32_t adi_func_demangle(AdfControlBlock *cb, const char *mangled, ADI_TEXT_SINK sink,
                          void *state);

/* Copies the plain name of a mangled name (256 bytes, or up to its NUL)
 * into buffer (room for 256 bytes) and NUL-terminates it; returns its
 * length. */
int32_t adi_func_unmangle(const char *mangled, char *buffer);

/* The language number of a mangled name: 0, or 5 when malformed. */
int32_t adi_func_demangle_lang(void *unused, const char *mangled, int32_t *language);

/* The case-safe form of a signature into output (ADI_UNCASED_SIZE bytes)
 * and back (output: as many bytes as stored has, and its NUL). */
void adi_func_uncase_signature(char *output, const char *signature, int32_t flag);
void adi_func_recase_signature(const char *stored, char *output);

/* qx_fn_unmangle(varchar): the plain name of a mangled signature. */
int32_t adu_fn_unmangle(AdfControlBlock *cb, DataValue *operand, DataValue *result);

/* ---- The function-language framework's registration calls -------------- */

int32_t adeexec_udf_crfn(AdfControlBlock *cb, OperationEntry *op, FunctionInstanceDescriptor *fi);
int32_t adeexec_udf_drfn(AdfControlBlock *cb, OperationEntry *op, FunctionInstanceDescriptor *fi);
/* The language's name; "Unknown" above 8. */
const char *adeexec_udf_language_name(int32_t language);

#ifdef __cplusplus
}
#endif

#endif /* ADIREG_H_INCLUDED */
