/* dl.h - loading shared libraries from the installation's library folder. */
#ifndef KPLOAD_COMPAT_DL_H
#define KPLOAD_COMPAT_DL_H
#include "compat_types.h"

#define E_DL_BAD_NAME 0x10B01    /* not a plain file name */
#define E_DL_NO_FOLDER 0x10B02   /* no library folder (QX_LIBRARY_DIR unset) */
#define E_DL_LOAD_FAILED 0x10B03 /* the library could not be loaded */
#define E_DL_UNTRUSTED 0x10B04   /* folder or file writable by others, a link, not regular */
#define DL_ERRTEXT_LEN 256       /* bytes of the caller's error-text area */

COMPAT_BEGIN_DECLS
/* Loads the library name from the installation's library folder (the
 * installation variable QX_LIBRARY_DIR) with every symbol bound at once
 * and kept local. name is a plain file name: letters, digits, '_', '.'
 * and '-', not beginning with '.', so nothing outside the folder is
 * reached. A folder or library writable by group or others, a symbolic
 * link or anything but a directory and a regular file is refused
 * (E_DL_UNTRUSTED). The handle goes to *handle when handle is not null. On a
 * failure, errtext (DL_ERRTEXT_LEN bytes, may be null) receives the reason.
 * The first and third arguments are not used. */
STATUS QXDLload(void *unused1, const char *name, void *unused2, PTR *handle, char *errtext);
/* Tests: the library folder to use in place of QX_LIBRARY_DIR (null:
 * back to the variable). */
void QXDLtest_folder(const char *folder);
COMPAT_END_DECLS
#endif
