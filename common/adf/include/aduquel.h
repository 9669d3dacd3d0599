/*
 * aduquel.h - QUEL pattern codes, their encoder, the QUEL lexical
 * comparison and the legacy LIKE matchers that walk data and pattern
 * together without compiling the pattern.
 */
#ifndef ADUQUEL_H_INCLUDED
#define ADUQUEL_H_INCLUDED

#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* QUEL pattern-match codes, one byte each. */
#define QPM_ANY_STRING 0x01 /* '*' */
#define QPM_ANY_ONE 0x02    /* '?' */
#define QPM_SET_OPEN 0x03   /* '[' */
#define QPM_SET_CLOSE 0x04  /* ']' */

/* Options of adi_pm_encode. */
#define PM_QUEL_CHARS 0x1
#define PM_BACKSLASH_ESCAPES 0x2
#define PM_SHORTEN_LENGTH 0x4

#define E_ADF3050_PM_BAD_ESCAPE 0x23050 /* an octal escape out of range */

/* Rewrites value's characters in place into the codes above (and decodes
 * escapes, by options).  *line counts the newlines passed; *has_pattern
 * becomes 1 once a wildcard or a set's close was encoded. */
int32_t adi_pm_encode(AdfControlBlock *cb, int32_t options, DataValue *value, int32_t *line,
                      unsigned char *has_pattern);

struct ByteCollationCursor;

/* ---- Lexical comparison with QUEL codes: the result is A minus B ---- */

int32_t ad0_1lexc_pm1(const unsigned char *a, const unsigned char *a_end, const unsigned char *b,
                      const unsigned char *b_end, int32_t pad_blanks, int32_t ignore_blanks);
int32_t ad0_pmchk(const unsigned char *s, const unsigned char *end);
int32_t ad0_qmatch(const unsigned char *p, const unsigned char *p_end, const unsigned char *d,
                   const unsigned char *d_end, int32_t ignore_blanks);
int32_t ad0_pmatch(const unsigned char *p, const unsigned char *p_end, const unsigned char *d,
                   const unsigned char *d_end, int32_t ignore_blanks);
int32_t ad0_lmatch(const unsigned char *p, const unsigned char *p_end, const unsigned char *d,
                   const unsigned char *d_end, int32_t ignore_blanks);

int32_t ad0_1lexc_pm1_UTF8(const unsigned char *a, const unsigned char *a_end,
                           const unsigned char *b, const unsigned char *b_end, int32_t pad_blanks,
                           int32_t ignore_blanks);
int32_t ad0_pmchk_UTF8(const unsigned char *s, const unsigned char *end);
int32_t ad0_qmatch_UTF8(const unsigned char *p, const unsigned char *p_end, const unsigned char *d,
                        const unsigned char *d_end, int32_t ignore_blanks);
int32_t ad0_pmatch_UTF8(const unsigned char *p, const unsigned char *p_end, const unsigned char *d,
                        const unsigned char *d_end, int32_t ignore_blanks);
int32_t ad0_lmatch_UTF8(const unsigned char *p, const unsigned char *p_end, const unsigned char *d,
                        const unsigned char *d_end, int32_t ignore_blanks);

int32_t ad0_3clexc_pm(struct ByteCollationCursor *a, const unsigned char *a_end,
                      struct ByteCollationCursor *b, const unsigned char *b_end, int32_t pad_blanks,
                      int32_t ignore_blanks);
int32_t ad0_cpmchk(struct ByteCollationCursor *s, const unsigned char *end);
int32_t ad0_cqmatch(struct ByteCollationCursor *p, const unsigned char *p_end,
                    struct ByteCollationCursor *d, const unsigned char *d_end,
                    int32_t ignore_blanks);
int32_t ad0_cpmatch(struct ByteCollationCursor *p, const unsigned char *p_end,
                    struct ByteCollationCursor *d, const unsigned char *d_end,
                    int32_t ignore_blanks);
int32_t ad0_clmatch(struct ByteCollationCursor *p, const unsigned char *p_end,
                    struct ByteCollationCursor *d, const unsigned char *d_end,
                    int32_t ignore_blanks);

/* The same comparisons with a control block: a comparison that runs out
 * of its step budget reports 0x21026 instead of answering.  variant: 0
 * native, 1 UTF-8. */
int32_t adu_qpm_lexcomp(AdfControlBlock *cb, int32_t variant, const unsigned char *a,
                        const unsigned char *a_end, const unsigned char *b,
                        const unsigned char *b_end, int32_t pad_blanks, int32_t ignore_blanks,
                        int32_t *result);
int32_t adu_qpm_clexcomp(AdfControlBlock *cb, struct ByteCollationCursor *a,
                         const unsigned char *a_end, struct ByteCollationCursor *b,
                         const unsigned char *b_end, int32_t pad_blanks, int32_t ignore_blanks,
                         int32_t *result);

/* ---- Legacy LIKE over byte strings (result: 0 matched) ---- */

int32_t ad0_lkqmatch(AdfControlBlock *cb, const unsigned char *data, const unsigned char *data_end,
                     const unsigned char *pattern, const unsigned char *pattern_end,
                     const unsigned char *escape, int32_t ignore_blanks, int32_t n,
                     uint32_t *result);
int32_t ad0_lkpmatch(AdfControlBlock *cb, const unsigned char *data, const unsigned char *data_end,
                     const unsigned char *pattern, const unsigned char *pattern_end,
                     const unsigned char *escape, int32_t ignore_blanks, int32_t n,
                     uint32_t *result);
int32_t ad0_llkqmatch(AdfControlBlock *cb, struct ByteCollationCursor *data,
                      const unsigned char *data_end, struct ByteCollationCursor *pattern,
                      const unsigned char *pattern_end, struct ByteCollationCursor *escape,
                      int32_t ignore_blanks, int32_t n, uint32_t *result);
int32_t ad0_llkpmatch(AdfControlBlock *cb, struct ByteCollationCursor *data,
                      const unsigned char *data_end, struct ByteCollationCursor *pattern,
                      const unsigned char *pattern_end, struct ByteCollationCursor *escape,
                      int32_t ignore_blanks, int32_t n, uint32_t *result);

/* ---- Matchers over collation-element strings (u16 units after the
 * count; each character starts with a marker unit 0xFFFD or above) ---- */

int32_t adu_ulike(AdfControlBlock *cb, DataValue *data, DataValue *pattern, const uint16_t *escape,
                  int32_t *result);
int32_t ad0_ulike(AdfControlBlock *cb, const uint16_t *data, const uint16_t *data_end,
                  const uint16_t *pattern, const uint16_t *pattern_end, int32_t *result);
/* adu_ulike on units already in hand (escape 0: none). */
int32_t adu_ulike_units(AdfControlBlock *cb, const uint16_t *data, const uint16_t *data_end,
                        const uint16_t *pattern, const uint16_t *pattern_end, uint16_t escape,
                        int32_t collation, int32_t *result);
int32_t ad0_lkcomp(const uint16_t *a, const uint16_t *a_end, const uint16_t *b,
                   const uint16_t *b_end);
int32_t ad0_uquel(AdfControlBlock *cb, const uint16_t *a, const uint16_t *a_end, const uint16_t *b,
                  const uint16_t *b_end, int32_t *result, int32_t ignore_blanks);
int32_t ad0_uquel_comp(const uint16_t *a, const uint16_t *a_end, const uint16_t *b,
                       const uint16_t *b_end);
int32_t ad0_uquel_isblank(const uint16_t *c, const uint16_t *end);

#ifdef __cplusplus
}
#endif

#endif
