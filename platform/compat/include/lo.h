/* lo.h - locations (file and directory names). */
#ifndef KPLOAD_COMPAT_LO_H
#define KPLOAD_COMPAT_LO_H

#include "compat_types.h"

/* Kinds of location, combined with |. */
#define LO_FILENAME 1 /* names a file */
#define LO_PATH 4     /* names a directory */

#define LO_MAX_LOC 4096 /* bytes of a location text, NUL included */

#define E_LO_BAD_NAME 0x10701 /* null, empty or too long text, or unknown kind */
#define E_LO_NO_SUCH 0x10702  /* nothing exists at the location */

typedef struct LOCATION {
    int32_t lo_kind;
    char lo_path[LO_MAX_LOC];
} LOCATION;

COMPAT_BEGIN_DECLS

/* Makes a location of kind from text (copied). */
STATUS LOfroms(int32_t kind, const char *text, LOCATION *loc);

/* Splits a location into its parts, each written NUL-terminated into a
 * buffer of LO_MAX_LOC bytes (a null buffer is skipped): dev "" (no
 * devices here), path the directory part without its last '/' ("" when
 * none; "/" for the root), prefix the file name up to its last '.',
 * suffix the text after that '.' ("" when none), version "". A location
 * of kind LO_PATH only is all path. */
STATUS LOdetail(const LOCATION *loc, char *dev, char *path, char *prefix, char *suffix,
                char *version);
/* OK when something exists at the location (a directory for a LO_PATH-only
 * location), else E_LO_NO_SUCH. */
STATUS LOexist(const LOCATION *loc);

COMPAT_END_DECLS

#endif
