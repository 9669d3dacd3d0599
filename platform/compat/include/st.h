/*
 * st.h - the string layer's table of routines.
 *
 * ST_fvp is a table of routine addresses indexed by slot number; callers
 * cast a slot to the routine type named for it below and call it. A slot
 * that holds a null address has no routine yet.
 */
#ifndef KPLOAD_COMPAT_ST_H
#define KPLOAD_COMPAT_ST_H

#include "compat_types.h"

/* The plain type of a slot; cast it to the slot's own type before a call. */
typedef void (*ST_FUNC)(void);

#define ST_SLOTS 16

/* Slot 5: compares two texts of the c type (a, a length, b, b length) and
 * answers below 0, 0 or above 0. Blanks, NUL bytes and (in a double-byte
 * installation) double-byte blanks are passed over; the other bytes
 * compare as unsigned; when one text runs out first, it is the smaller. */
#define ST_SLOT_CCOMPARE 5
typedef int32_t (*ST_CCOMPARE_FUNC)(const char *a, int32_t alen, const char *b, int32_t blen);

/* Slot 7: the length of a text (bytes, length) without its trailing white
 * space. */
#define ST_SLOT_TRIMLEN 7
typedef int32_t (*ST_TRIMLEN_FUNC)(const char *text, int32_t len);

/* Slot 8: removes the trailing white space of a NUL-terminated text in
 * place and answers its new length. A null text answers 0. */
#define ST_SLOT_TRIM 8
typedef int32_t (*ST_TRIM_FUNC)(char *text);

COMPAT_BEGIN_DECLS

extern ST_FUNC ST_fvp[ST_SLOTS];

/* The routines of slots 5, 7 and 8. */
int32_t STccompare(const char *a, int32_t alen, const char *b, int32_t blen);
int32_t STtrimlen(const char *text, int32_t len);
int32_t STtrim(char *text);

COMPAT_END_DECLS

#endif
