/* cv.h - numeric conversions. */
#ifndef KPLOAD_COMPAT_CV_H
#define KPLOAD_COMPAT_CV_H

#include "compat_types.h"

#define CV_SYNTAX 0x10501   /* the text is not a number of the form asked */
#define CV_OVERFLOW 0x10503 /* the number does not fit */

/* The conversion table. Texts are NUL-terminated; leading and trailing
 * blanks are allowed around an optional sign and the digits. */
typedef struct CV_FUNCTIONS {
    STATUS (*cv_al)(const char *text, int32_t *value); /* slot 0: to i32 */
    STATUS(*cv_al8)
    (const char *text, int64_t *value); /* slot 1: to i64 (CV_SYNTAX,
                                                           CV_OVERFLOW) */
    void (*cv_lower)(char *text);       /* slot 2: lower case in place, in the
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

/* As CVaf: every digit is read whatever the precision. */
STATUS CVafL(const char *text, char decimal, double *value, int32_t precision);

/* A double as text with printf's digits: format 'e', 'E', 'f', 'g', 'G' as
 * printf, 'n' as 'g', all right-justified in width; 'l' as 'g' without
 * padding. prec is the digits (0..CV_FA_MAX_PREC); with 0 decimals halves
 * go to the even neighbour as printf does (1.5 and 2.5 give "2"). The
 * decimal character replaces '.'. NUL-terminated; *length = its length.
 * The buffer holds max(width, prec + 10) + 1 bytes: an 'f' text longer
 * than that (a huge value) is written in the 'e' form instead. */
#define CV_FA_MAX_PREC 60
STATUS CVfa(double value, int32_t width, int32_t prec, char format, char decimal, char *buffer,
            int32_t *length);

/* Integers as NUL-terminated decimal text ('-' for a negative value); the
 * buffer holds 12 (CVla, CVna) or 21 (CVla8) bytes. Returns the length. */
int32_t CVla(int32_t value, char *buffer);
int32_t CVla8(int64_t value, char *buffer);
int32_t CVna(int32_t value, char *buffer);

/* An unsigned value as decimal digits at out, zero- (CVulaZ) or blank-
 * (CVulaS) padded on the left to width; width 0 means no padding and a
 * value wider than width is written whole. No NUL is written. Returns the
 * bytes written (at most max(width, 20)). */
int32_t CVulaZ(uint64_t value, int32_t width, char *out);
int32_t CVulaS(uint64_t value, int32_t width, char *out);

/* Pointers and unsigned values as hexadecimal text. CVptrax writes the
 * pointer's value in lower-case hex digits and a NUL (at most 17 bytes).
 * CVaxptr and CVuahxl read hex digits (either case, blanks around, no
 * prefix): OK, CV_SYNTAX, or CV_OVERFLOW when the value does not fit;
 * nothing is stored on a failure. */
void CVptrax(const void *pointer, char *text);
STATUS CVaxptr(const char *text, void **pointer);
STATUS CVuahxl(const char *text, uint32_t *value);
/* ---- Packed decimals (layout and checks in mh.h) ----
 * Where a scale shrinks, CVapk, CVpkpk and CVfpk round half away from zero;
 * CVpkl and CVpkl8 truncate toward zero. Every routine answers OK,
 * CV_SYNTAX (bad text or bad packed input) or CV_OVERFLOW (does not fit);
 * nothing is written on a failure. */

/* Decimal text (blanks around, optional sign, digits with at most one
 * decimal character; no exponent) into a packed decimal (p, s). */
STATUS CVapk(const char *text, char decimal, int32_t p, int32_t s, void *packed);

/* Options of CVpka. */
#define CV_PK_RIGHT 0   /* right-justified in the width, blanks on the left */
#define CV_PK_PLAIN 1   /* the text alone; longer than the width: CV_OVERFLOW */
#define CV_PK_LEFT 2    /* left-justified in the width, blanks on the right */
#define CV_PK_NOWIDTH 8 /* the text alone, the width not used */

/* Packed decimal (p, s) as text with out_scale decimals (rounded half away
 * from zero, or zero-filled): '-' for a negative value, at least one
 * integer digit, the decimal character when out_scale > 0. Written into
 * buffer with a NUL after it: the buffer holds width + 1 bytes
 * (p + out_scale + 3 with CV_PK_NOWIDTH). *length = the bytes written before the NUL.
 * CV_OVERFLOW when the text is longer than the width. */
STATUS CVpka(const void *packed, int32_t p, int32_t s, char decimal, int32_t width,
             int32_t out_scale, int32_t option, char *buffer, int32_t *length);

/* Packed (p, s) into packed (tp, ts). */
STATUS CVpkpk(const void *packed, int32_t p, int32_t s, int32_t tp, int32_t ts, void *result);

/* Packed to integers, the fraction truncated. */
STATUS CVpkl(const void *packed, int32_t p, int32_t s, int32_t *value);
STATUS CVpkl8(const void *packed, int32_t p, int32_t s, int64_t *value);

/* Integers to packed (p, s). */
STATUS CVlpk(int32_t value, int32_t p, int32_t s, void *packed);
STATUS CVl8pk(int64_t value, int32_t p, int32_t s, void *packed);

/* Double to packed (p, s), from the double's shortest text (2.675 gives
 * 2.68 at scale 2). Not a number or infinite: CV_OVERFLOW. */
STATUS CVfpk(int32_t p, int32_t s, void *packed, double value);

/* Packed to the nearest double (CVpkf8 is the same conversion). */
STATUS CVpkf(const void *packed, int32_t p, int32_t s, double *value);
STATUS CVpkf8(const void *packed, int32_t p, int32_t s, double *value);

COMPAT_END_DECLS

#endif
