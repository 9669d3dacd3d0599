/*
 * mh.h - arithmetic helpers: packed decimals, 64-bit integers, doubles and
 * the process-wide random-number generators.
 *
 * A packed decimal passes as (address, precision, scale): precision p in
 * 1..39 digits, two to a byte, most significant first, the low half of the
 * last byte the sign (0xB and 0xD negative, any other positive; 0xC and 0xD
 * are written, and the pad nibble of an even precision is written 0). The
 * value takes p / 2 + 1 bytes. A precision outside 1..39, a scale outside
 * 0..p or a digit nibble above 9 answers CV_SYNTAX; nothing is read past the
 * p / 2 + 1 bytes and nothing is written on a failure.
 */
#ifndef KPLOAD_COMPAT_MH_H
#define KPLOAD_COMPAT_MH_H

#include "compat_types.h"

#define MH_DIVIDE_BY_ZERO 0x10505 /* packed division by zero */

COMPAT_BEGIN_DECLS

/* Sign of a - b (negative, 0, positive); -0 equals 0. A value that is not a
 * valid packed decimal compares as 0. */
int32_t MHpkcmp(const void *a, int32_t pa, int32_t sa, const void *b, int32_t pb, int32_t sb);

/* result = a + b. The result's scale is max(sa, sb) and its precision the
 * larger integer part + 1 + that scale, at most 39; *rp and *rs receive them.
 * CV_OVERFLOW (nothing written) when the sum needs more than 39 digits. */
STATUS MHpkadd(const void *a, int32_t pa, int32_t sa, const void *b, int32_t pb, int32_t sb,
               void *result, int32_t *rp, int32_t *rs);

/* result = a / b rounded half away from zero to the scale *rs, written with
 * precision *rp (both in: the target's). CV_OVERFLOW when the quotient does
 * not fit, MH_DIVIDE_BY_ZERO for a zero divisor; nothing written then. */
STATUS MHpkdiv(const void *a, int32_t pa, int32_t sa, const void *b, int32_t pb, int32_t sb,
               void *result, int32_t *rp, int32_t *rs);

/* a + b; on overflow EXsignal(EXINTOVF, 0) is raised and, when it returns,
 * the wrapped (two's complement) sum is the answer. */
int64_t MHi8add(int64_t a, int64_t b);

/* a - b, a * b and a / b (truncated toward zero) as MHi8add: on overflow
 * EXINTOVF is raised and the wrapped result answered; a zero divisor
 * raises EXDIVZERO and answers 0. */
int64_t MHi8sub(int64_t a, int64_t b);
int64_t MHi8mul(int64_t a, int64_t b);
int64_t MHi8div(int64_t a, int64_t b);
/* result (p, s) = a op b, rounded half away from zero to s. A result that
 * does not fit raises EXDECOVF (CV_OVERFLOW), a zero divisor EXDIVZERO
 * (MH_DIVIDE_BY_ZERO); in both cases, and for an invalid operand
 * (CV_SYNTAX, nothing raised), the result is a packed zero. */
STATUS MHn_pkadd(const void *a, int32_t pa, int32_t sa, const void *b, int32_t pb, int32_t sb,
                 void *result, int32_t p, int32_t s);
STATUS MHn_pksub(const void *a, int32_t pa, int32_t sa, const void *b, int32_t pb, int32_t sb,
                 void *result, int32_t p, int32_t s);
STATUS MHn_pkmul(const void *a, int32_t pa, int32_t sa, const void *b, int32_t pb, int32_t sb,
                 void *result, int32_t p, int32_t s);
STATUS MHn_pkdiv(const void *a, int32_t pa, int32_t sa, const void *b, int32_t pb, int32_t sb,
                 void *result, int32_t p, int32_t s);
/* result (p, s) = -a and |a|, on the same terms. */
STATUS MHpkneg(const void *a, int32_t p, int32_t s, void *result);
STATUS MHpkabs(const void *a, int32_t p, int32_t s, void *result);
/* The C library's functions of the same meaning; no range checks. */
double MHsin(double x);
double MHcos(double x);
double MHtan(double x);
double MHasin(double x);
double MHacos(double x);
double MHatan(double x);
double MHatan2(double y, double x);
double MHexp(double x);
double MHln(double x);
double MHsqrt(double x);
double MHpow(double x, double y);
/* x to the integer power n. */
double MHipow(double x, int32_t n);

/* x rounded half away from zero (MHround) or truncated toward zero
 * (MHtrunc) to n decimal places (n < 0: to tens, hundreds, ...), worked on
 * the shortest decimal text of x, so MHtrunc(0.29, 2) is 0.29. Not a
 * number and infinities come back unchanged. */
double MHround(double x, int32_t n);
double MHtrunc(double x, int32_t n);

/* Random numbers. Both generators are process-wide and locked; until seeded
 * they start from the system's random source. A seed repeats a sequence. */
void MHsrand2(int32_t seed);
int32_t MHrand2(void); /* 0 .. 0xFFFFFF */
int32_t MHrand3(void); /* 0 .. 0x7FFFFFFF */
void QXFPsrand(int32_t seed);
double QXFPrand(void); /* [0, 1) */

COMPAT_END_DECLS

#endif
