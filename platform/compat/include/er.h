/* ER: message lookup of the compatibility layer.
 *
 * The texts and SQLSTATEs come from the message file messages/messages.txt
 * of the run-time data (datadir.h; its form: platform/compat/MESSAGES.md),
 * read once on first use.
 * A text's placeholders take the parameters: %1..%4 a parameter as a value
 * (text; backslash, tab, newline and carriage return as \\ \t \n \r, any
 * other control byte or byte that is not UTF-8 as \xHH, cut after 64 bytes
 * with "..."), %#1..%#4 as a signed integer (sizes 1, 2, 4, 8), %x1..%x4 as
 * a hexadecimal code.  A placeholder whose parameter is not passed reads "?".
 *
 * A number the file has no text for formats a stable text from its number
 * and parameters instead, with SQLSTATE "50000":
 *
 *     E_<fac><nnnn>                          (no parameter)
 *     E_<fac><nnnn> parameters: p1, p2, ...  (one to four parameters)
 *
 * <fac> is the facility in the number's upper half as two upper-case hex
 * digits (00 for user-visible error numbers, 02 for the datatype facility);
 * <nnnn> is the lower half as four upper-case hex digits.  There, parameters of sizes 2, 4 and 8 are a signed integer printed
 * in decimal unless every byte reads as text; any other size is a value.
 *
 * Parameter size 0 means a NUL-terminated text; a value of length 0 must be
 * passed as an empty NUL-terminated text (size 0, pointing at "").  The texts
 * are the same in every language.
 *
 * A text that does not fit the caller's buffer is cut at the last whole UTF-8
 * character that fits; that is not a failure.
 */
#ifndef KPLOAD_COMPAT_ER_H
#define KPLOAD_COMPAT_ER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One message parameter: size in bytes (0 = NUL-terminated text), value. */
typedef struct ER_ARGUMENT {
    int32_t er_size;
    const void *er_value;
} ER_ARGUMENT;

#define ER_MAX_ARGS 4

/* Languages the lookup knows.  0 is the installation's default language. */
#define ER_LANG_DEFAULT 0
#define ER_LANG_ENGLISH 1

/* Status values of ERslookup (also stored in its lookup-status output). */
#define ER_OK 0
#define ER_NO_BUFFER 0x10A01      /* message or SQLSTATE buffer missing, or length below 1 */
#define ER_BAD_LANGUAGE 0x10A02   /* language not installed */
#define ER_TOO_MANY_ARGS 0x10A03  /* parameter count negative or above ER_MAX_ARGS */
#define ER_BAD_ARG 0x10A04        /* a parameter without a value, or a negative size */
#define ER_LOOKUP_REFUSED 0x10A05 /* refused on request of ERtest_fail_lookups */

/* Formats message msg_number into buf (at most buf_len bytes, no terminator
 * counted in *msg_len), writes its 5-byte SQLSTATE (not NUL-terminated) into
 * sqlstate.  cl_error is reserved (pass 0); flags is reserved (the facility
 * passes 1).  Returns ER_OK, or one of the statuses above, which is also
 * stored in *lookup_status when that is given.  On failure *msg_len is 0 and
 * the buffers are left as they were. */
int32_t ERslookup(int32_t msg_number, const void *cl_error, int32_t flags, char *sqlstate,
                  char *buf, int32_t buf_len, int32_t language, int32_t *msg_len,
                  int32_t *lookup_status, int32_t num_params, const ER_ARGUMENT *params);

/* Test aid: the next count lookups fail with ER_LOOKUP_REFUSED (0 stops it). */
void ERtest_fail_lookups(int32_t count);

#ifdef __cplusplus
}
#endif

#endif
