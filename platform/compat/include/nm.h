/*
 * nm.h - installation variables (QX_...), read from the process environment.
 */
#ifndef KPLOAD_COMPAT_NM_H
#define KPLOAD_COMPAT_NM_H

#include "compat_types.h"

#define E_NM_NOT_SET 0x10201  /* the variable is unset or empty */
#define E_NM_TOO_LONG 0x10202 /* the value does not fit the caller's buffer */
#define E_NM_BAD_ARG 0x10203  /* null name or output */

COMPAT_BEGIN_DECLS

/* The product's name, eight bytes, blank-padded and not NUL-terminated,
 * as it appears in messages that name the product. */
extern const char SystemProductName[8];

/* *value = the variable's text (owned by the environment: do not free or
 * keep it across a change of the environment), or null when unset. */
void NMgtAt(const char *name, char **value);

/* *value = a copy of the variable's text from QXMEreqmem (release it with
 * MEfree), or null when the variable is unset. Returns OK, or
 * E_ME_NO_MEMORY when the copy cannot be had (*value is then null). */
STATUS NMgtAtCopy(const char *name, char **value);

/* Copies the variable's text into buffer (size bytes, NUL included).
 * OK when set and not empty; E_NM_NOT_SET when unset or empty; E_NM_TOO_LONG
 * when the text with its NUL does not fit (never cut). On any failure the
 * buffer holds the empty text (when size > 0). */
STATUS NMgtOrvAtCopy(const char *name, char *buffer, size_t size);

COMPAT_END_DECLS

#endif
