/*
 * st.h - the string layer: its table of routines and the string helpers.
 *
 * ST_fvp is a table of routine addresses indexed by slot number; callers
 * cast a slot to the routine type named for it below and call it. A slot
 * that holds a null address has no routine.
 */
#ifndef KPLOAD_COMPAT_ST_H
#define KPLOAD_COMPAT_ST_H

#include "compat_types.h"

/* The plain type of a slot; cast it to the slot's own type before a call. */
typedef void (*ST_FUNC)(void);

#define ST_SLOTS 16

/* Slot 0: compares two texts (a length below 0 means up to the NUL),
 * ignoring letter case in the installation character set when ignore_case
 * is non-zero; answers below 0, 0 (equal) or above 0. When one text is a
 * prefix of the other, the shorter is smaller. */
#define ST_SLOT_COMPARE 0
typedef int32_t (*ST_COMPARE_FUNC)(const char *a, int32_t alen, const char *b, int32_t blen,
                                   int32_t ignore_case);

/* Slots 2 and 3 (the same routine): the first character of text equal to
 * the character at delim, within length bytes (length 0: up to the NUL),
 * stepping by whole characters; null when there is none. Never reads past
 * length bytes. */
#define ST_SLOT_INDEX 2
#define ST_SLOT_BINDEX 3
typedef char *(*ST_INDEX_FUNC)(const char *text, const char *delim, int32_t length);

/* Slot 4: splits a NUL-terminated line in place into at most *count words
 * (the room of words); blanks, tabs and line ends separate words; a word
 * that begins with '"' runs to the next '"' (or the end of the line) and is
 * given without its quotes, blanks included. Each word gets a NUL in place
 * of the byte after it. *count and the answer are the words found. */
#define ST_SLOT_GETWORDS 4
#define ST_MAX_WORDS 10 /* room that callers give */
typedef int32_t (*ST_GETWORDS_FUNC)(char *line, int32_t *count, char **words);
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

/* The routines of slots 0, 2 and 3. */
int32_t STcompare(const char *a, int32_t alen, const char *b, int32_t blen, int32_t ignore_case);
char *STindex(const char *text, const char *delim, int32_t length);

/* Copies src into dst of size bytes: at most size - 1 bytes, stopping at a
 * NUL of src, then a NUL. Nothing is written when size is 0. Returns the
 * bytes copied (a text of known length n that has no NUL is copied whole
 * with size n + 1). */
size_t STlcopy(const char *src, char *dst, size_t size);

/* Moves the NUL-terminated src into dst of exactly dstlen bytes: cut, or
 * padded with pad. No NUL is added. */
void QXSTmove(const char *src, char pad, int32_t dstlen, char *dst);

/* Compares two texts of the given lengths (below 0: up to the NUL) as
 * slot 0 does; with skip_blanks, blanks (and the double-byte blank of a
 * double-byte installation) are passed over in both. */
int32_t QXSTxcompare(const char *a, int32_t alen, const char *b, int32_t blen, int32_t ignore_case,
                     int32_t skip_blanks);

/* The routine of slot 4. */
int32_t STgetwords(char *line, int32_t *count, char **words);
/* Formats like printf into buffer, never more than size bytes with its NUL
 * (a longer text is cut); answers buffer. */
char *QXSTprintf(char *buffer, size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
/* The routines of slots 5, 7 and 8. */
int32_t STccompare(const char *a, int32_t alen, const char *b, int32_t blen);
int32_t STtrimlen(const char *text, int32_t len);
int32_t STtrim(char *text);

COMPAT_END_DECLS

#endif
