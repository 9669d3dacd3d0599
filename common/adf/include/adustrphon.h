/*
 * adustrphon.h - phonetic codes and string distances of the string
 * library: soundex, Daitch-Mokotoff soundex, NYSIIS, the Levenshtein edit
 * distance and the Jaro-Winkler similarity (also of long varchar values).
 */
#ifndef ADUSTRPHON_H_INCLUDED
#define ADUSTRPHON_H_INCLUDED

#include "adf.h"
#include "adfint.h"

#ifdef __cplusplus
extern "C" {
#endif

#define E_ADF3000_BAD_TYPES 0x23000 /* operands of different types */
#define E_ADF5002_BAD_INT 0x25002   /* operand not an integer */

/* One matched letter group of a Daitch-Mokotoff name. */
typedef struct DmSoundToken {
    int32_t group;       /* 1: a rule of two or more letters */
    uint32_t branch;     /* 0, or the bit that selects the alternative */
    int16_t primary_len; /* 1 or 2 */
    char primary[2];     /* '-': not coded */
    int16_t alt_len;
    char alt[2];
} DmSoundToken;

/* 1 when letters[position + offset] lies before count and is one of
 * A E I J O U Y, else 0. */
int32_t soundex_dm_vowelage(const unsigned char *letters, int32_t position, int32_t count,
                            int32_t offset);

int32_t adu_19strsoundex(AdfControlBlock *cb, DataValue *source, DataValue *result);
int32_t adu_soundex_dm(AdfControlBlock *cb, DataValue *source, DataValue *result);
int32_t adu_soundex_nysiis(AdfControlBlock *cb, DataValue *source, DataValue *result);
/* 1 when c is one of A E I O U Y. */
int32_t DMT_vowel(int32_t c);
int32_t adu_double_metaphone(AdfControlBlock *cb, DataValue *source, DataValue *result);

int32_t adu_levenshtein_distance(AdfControlBlock *cb, DataValue *a, DataValue *b,
                                 DataValue *result);
/* The Jaro-Winkler worker: winkler non-zero adds the prefix bonus. */
int32_t adu_jarowinkler_distance_vchar(AdfControlBlock *cb, DataValue *a, DataValue *b,
                                       DataValue *limit, DataValue *work, DataValue *result,
                                       int32_t winkler);
int32_t adu_jarowinkler_distance_old(AdfControlBlock *cb, DataValue *a, DataValue *b,
                                     DataValue *work, DataValue *result);
int32_t adu_jarowinkler_distance_vchar_new(AdfControlBlock *cb, DataValue *a, DataValue *b,
                                           DataValue *limit, DataValue *work, DataValue *result);
int32_t adu_jarowinkler_distance_lvchar(AdfControlBlock *cb, DataValue *a, DataValue *b,
                                        DataValue *limit, DataValue *work, DataValue *result);
/* Appends whole segments of a long value to the bytes of a chunk buffer
 * (ADU_JW_CHUNK bytes: a 2-byte count, then the bytes; *count of them in
 * use) until it holds 2006 bytes or the value ends. */
#define ADU_JW_CHUNK 4016
int32_t read_segment(AdfControlBlock *cb, PeripheralOpBlock *block, DataValue *value,
                     unsigned char *buffer, int32_t *count);

#ifdef __cplusplus
}
#endif

#endif /* ADUSTRPHON_H_INCLUDED */
