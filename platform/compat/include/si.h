/* si.h - stream files: text and byte streams over the C library's files. */
#ifndef KPLOAD_COMPAT_SI_H
#define KPLOAD_COMPAT_SI_H
#include <stdio.h>

#include "compat_types.h"
#include "lo.h"

#define E_SI_BAD_REQUEST 0x10C01 /* null argument, or a mode other than "r" and "w" */
#define E_SI_OPEN_FAILED 0x10C02 /* the file cannot be opened */
#define E_SI_ENDFILE 0x10C03     /* no more lines */
#define E_SI_WRITE_FAILED 0x10C04

COMPAT_BEGIN_DECLS
/* Opens the file of a location for reading ("r") or writing ("w": created
 * with mode 0644 or emptied; a symbolic link as the last component is
 * refused). *file is the stream; close it with fclose. */
STATUS SIopen(const LOCATION *loc, const char *mode, FILE **file);
/* Reads one line (line feed included when it fits) into buffer of size
 * bytes, NUL-terminated: OK, or E_SI_ENDFILE at the end of the file. */
STATUS SIgetrec(char *buffer, int32_t size, FILE *file);
/* Formats like fprintf onto the file; answers the bytes written or -1. */
int32_t SIfprintf(FILE *file, const char *format, ...) __attribute__((format(printf, 2, 3)));
/* Writes length bytes; *written receives the bytes written. */
STATUS SIwrite(int32_t length, const char *bytes, int32_t *written, FILE *file);
COMPAT_END_DECLS
#endif
