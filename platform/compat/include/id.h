/* id.h - universally unique identifiers (16 bytes, compared in byte order). */
#ifndef KPLOAD_COMPAT_ID_H
#define KPLOAD_COMPAT_ID_H

#include "compat_types.h"

#define E_ID_BAD_TEXT 0x10901 /* not the 36-character text of an identifier */
#define E_ID_BAD_ARG 0x10902

#define ID_UUID_TEXT 37 /* buffer of IDuuid_to_string, NUL included */

COMPAT_BEGIN_DECLS

/* A new identifier: random (version 4), or time-and-node based when the
 * installation variable QX_UUID_MAC is exactly "TRUE". */
STATUS IDuuid_create(void *uuid);
/* The 36-character lower-case text (8-4-4-4-12 hexadecimal digits) and a
 * NUL into text (ID_UUID_TEXT bytes). */
STATUS IDuuid_to_string(const void *uuid, char *text);
/* Reads the 36-character form, hexadecimal digits of either case; blanks
 * around it are ignored. E_ID_BAD_TEXT for anything else. */
STATUS IDuuid_from_string(const char *text, void *uuid);
/* Sign of the byte-order comparison of two identifiers. */
int32_t IDuuid_compare(const void *a, const void *b);

COMPAT_END_DECLS

#endif
