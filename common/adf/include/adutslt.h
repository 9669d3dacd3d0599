/* adutslt.h - translate of character and national strings, by character
 * or by extended grapheme cluster, and the UTF-16 delimiter searches. */
#ifndef ADUTSLT_H_INCLUDED
#define ADUTSLT_H_INCLUDED

#include "adf.h"
#include "hsh.h"

#ifdef __cplusplus
extern "C" {
#endif

#define E_ADF20C0_TSLT_TO_LONGER 0x220C0 /* to has more characters than from */
#define E_ADF20C1_TSLT_TWO_REPLACEMENTS 0x220C1
#define E_ADF20C2_TSLT_LONG_PAD 0x220C2 /* pad of more than one character */
#define E_ADF20C3_TSLT_TOO_LONG 0x220C3 /* result cut under the error option */
#define E_ADF20C4_TSLT_BAD_MODE 0x220C4 /* mode other than "egc" or "cp" */

/* Iterator and request flags. */
#define TSLT_EGC 0x1   /* extended grapheme clusters */
#define TSLT_UTF8 0x2  /* UTF-8 data */
#define TSLT_UTF16 0x4 /* UTF-16 data */

typedef struct GraphemeIterator {
    const unsigned char *scan; /* where the next unit is read */
    int32_t state;             /* break state (grapheme mode) */
    uint8_t unit_length;       /* byte length of the unit at scan */
    const unsigned char *text;
    int32_t text_length;
    const unsigned char *char_start; /* current character */
    int32_t char_length;             /* its bytes; 0 = no more characters */
    int32_t flags;
} GraphemeIterator;

typedef struct TranslateRequest {
    unsigned char *out;
    int32_t capacity; /* bytes */
    int32_t used;
    const unsigned char *src;
    int32_t src_length;
    const unsigned char *from;
    int32_t from_length;
    const unsigned char *to;
    int32_t to_length;
    const unsigned char *pad;
    int32_t pad_length;
    int32_t flags;
} TranslateRequest;

/* args: result, s, from, to [, pad [, mode]]; count (result included) 4-6.
 * Character and varchar data; the mode is varchar. */
int32_t adu_translate_ncs(AdfControlBlock *cb, int32_t count, DataValue **args);
/* The same for nchar and nvarchar data (the mode still varchar). */
int32_t adu_translate_ucs2(AdfControlBlock *cb, int32_t count, DataValue **args);

void tslt_str_init_ncs(int32_t flags, GraphemeIterator *it, const unsigned char *text,
                       int32_t length);
void tslt_str_init_ucs2(int32_t flags, GraphemeIterator *it, const unsigned char *text,
                        int32_t length);
void tslt_str_next_char_ncs(GraphemeIterator *it);
void tslt_str_next_char_ucs2(GraphemeIterator *it);
/* Stores the from character with the replacement's character (a
 * replacement of length 0 stands for the pad). */
int32_t tslt_store_replacement(AdfControlBlock *cb, TranslateRequest *request, HSH_TABLE *table,
                               const GraphemeIterator *from, const GraphemeIterator *replacement);

/* The first occurrence of the delimiter in [start, end), or end. */
const uint16_t *firstoccurence_ucs2(const uint16_t *start, const uint16_t *delimiter,
                                    const uint16_t *end, const uint16_t *delimiter_end);
/* Number of delimited elements, or -1 when an end lies before its start. */
int32_t elements_count_ucs2(const uint16_t *start, const uint16_t *delimiter, const uint16_t *end,
                            const uint16_t *delimiter_end);

/* The generated grapheme tables. */
extern const unsigned char gc__lookup_tab_gcbp_vals_latin[256];
extern const int32_t gc__hash_tab_gcbp_vals_remaining[46176][2];
extern const unsigned char gc__state_matrix[20][20];
extern const unsigned char gc__break_matrix[20][20];
extern const unsigned char gc__code_units_tab[16];

#ifdef __cplusplus
}
#endif

#endif
