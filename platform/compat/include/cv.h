/* cv.h - numeric conversions. */
#ifndef KPLOAD_COMPAT_CV_H
#define KPLOAD_COMPAT_CV_H

#include "compat_types.h"

#define CV_SYNTAX 0x10501   /* the text is not a number of the form asked */
#define CV_OVERFLOW 0x10503 /* the number does not fit */

/* The conversion table. Texts are NUL-terminated; leading and trailing
 * blanks are allowed around an optional sign and the digits. */
typedef struct CV_FUNCTIONS {
    STATUS (*cv_al)(const char *text, int32_t *value);  /* slot 0: to i32 */
    STATUS (*cv_al8)(const char *text, int64_t *value); /* slot 1: to i64 */
    void (*cv_lower)(char *text);                       /* slot 2: lower case in place, in the
                                   installation character set (a UTF-8
                                   character whose lower case has another
                                   byte length is left as it is) */
} CV_FUNCTIONS;

COMPAT_BEGIN_DECLS

extern const CV_FUNCTIONS *const CV_fvp;

/* Text to double with decimal as the decimal character: blanks around,
 * optional sign, digits with at most one decimal character, optional
 * exponent (e or E, optional sign, digits). OK, CV_SYNTAX, or CV_OVERFLOW
 * when the magnitude is beyond the double range. */
STATUS CVaf(const char *text, char decimal, double *value);

COMPAT_END_DECLS

#endif
