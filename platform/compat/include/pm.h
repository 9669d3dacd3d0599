/*
 * pm.h - configuration parameters: names such as "qx.$.remotefs.env.classpath",
 * values from the installation's key=value file named by the installation
 * variable QX_CONFIG_FILE. Name matching ('$' and '*') is described in
 * platform/compat/README.md.
 */
#ifndef KPLOAD_COMPAT_PM_H
#define KPLOAD_COMPAT_PM_H

#include "compat_types.h"

#define PM_NOT_FOUND 0xD56005    /* no parameter of that name */
#define PM_SYNTAX_ERROR 0xD56006 /* a line of the file is not name=value */
#define PM_OPEN_FAILED 0xD56007  /* the file cannot be read */
#define PM_NOT_INIT 0xD56008     /* PMload or PMget before PMinit */
#define PM_NO_MEMORY 0xD56009
#define PM_BAD_REQUEST 0xD5600A /* null or empty name */
#define PM_DUP_INIT 0xD5600B    /* PMinit called again: already started */

COMPAT_BEGIN_DECLS

/* Starts the parameter system: OK the first time, PM_DUP_INIT after. */
STATUS PMinit(void);

/* Loads the parameters of file, or of the file named by QX_CONFIG_FILE when
 * file is null (no file named: OK with no parameters). Replaces whatever was
 * loaded before only when the whole file reads well; on failure the file,
 * line and reason go to the trace (TRdisplay) and to PMload_error. */
STATUS PMload(const char *file);

/* Why the last PMload failed, one line without a newline: "File 'F', line
 * N: expected name = value", "File 'F', line N: empty part in the name X"
 * or "File 'F': cannot read: REASON"; "" after a successful load. Valid
 * until the next PMload. */
const char *PMload_error(void);

/* *value = the text of the best-matching parameter (owned by the layer,
 * valid until the next PMload or PMfree), or null with PM_NOT_FOUND. */
STATUS PMget(const char *name, const char **value);

/* The name that '$' stands for: QX_HOSTNAME when set, else the host name up
 * to its first '.', in lower case. */
const char *PMhost(void);

/* Sets the text a request component stands for: index 1 is the host ('$'),
 * used in place of PMhost's own answer until PMfree. Other indexes, or a
 * null or empty value: PM_BAD_REQUEST. */
STATUS PMsetDefault(int32_t index, const char *value);
/* PMget for callers on any thread: the same answer. */
STATUS PMgetTS(const char *name, const char **value);
/* Forgets every parameter and returns to the state before PMinit. */
void PMfree(void);

COMPAT_END_DECLS

#endif
