/*
 * adustrfn.h - the SQL string functions on the character and byte types
 * that count and move characters: length, locate, shift, position,
 * element_count, element, substring_index, pad, trim, ltrim, atrim,
 * squeeze, chr, lpad, rpad, repeat and replace, and the UTF-8 case
 * translation.
 * Routines: common/adf/adu/adustrlen.cc, aduelem.cc, adutrim.cc,
 * adufill.cc, adureplace.cc.
 */
#ifndef ADUSTRFN_H_INCLUDED
#define ADUSTRFN_H_INCLUDED

#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define E_AD2051_TRIMSPEC 0x22051        /* atrim: reserved byte of the spec set */
#define E_AD2085_LOCATE_PAIR 0x22085     /* locate, position: pair of types refused */
#define E_AD20A0_PAD_LENGTH 0x220A0      /* lpad, rpad: n negative or above the room */
#define E_AD20B0_REPLACE_TYPE 0x220B0    /* replace: operand of another type */
#define E_AD5502_COERCE_ARGS 0x25502     /* locate: coercion of more than one operand */
#define E_AD9005_ELEM_N 0x29005          /* element: |n| above the elements */
#define E_AD9006_ELEM_COUNT 0x29006      /* element: count past either end */
#define E_AD9007_ELEM_TYPE 0x29007       /* element: operand not varchar */
#define E_AD9008_ELEM_ZERO 0x29008       /* element: n or count 0, nothing to cut */
#define E_AD9009_ELEM_COUNT_TYPE 0x29009 /* element_count: operand not varchar */

/* Length, locate and shift. */
int32_t adu_7strlength(AdfControlBlock *cb, DataValue *value, DataValue *result);
int32_t adu_8strlocate(AdfControlBlock *cb, DataValue *string, DataValue *pattern,
                       DataValue *result);
int32_t adu_11strshift(AdfControlBlock *cb, DataValue *source, DataValue *n, DataValue *result);

/* Separator search and element count over [start, end) byte ranges: the
 * installation's rules, and UTF-8 rules.  firstoccurence answers the
 * string's end when the separator is not found. */
const unsigned char *firstoccurence(const unsigned char *start, const unsigned char *separator,
                                    const unsigned char *end, const unsigned char *separator_end);
const unsigned char *firstoccurence_UTF8(const unsigned char *start, const unsigned char *separator,
                                         const unsigned char *end,
                                         const unsigned char *separator_end);
int32_t elements_count(const unsigned char *start, const unsigned char *separator,
                       const unsigned char *end, const unsigned char *separator_end);
int32_t elements_count_UTF8(const unsigned char *start, const unsigned char *separator,
                            const unsigned char *end, const unsigned char *separator_end);

/* Position, element and substring index.  start may be null. */
int32_t adu_25strposition(AdfControlBlock *cb, DataValue *substring, DataValue *string,
                          DataValue *result);
int32_t adu_26positionfrom(AdfControlBlock *cb, DataValue *substring, DataValue *string,
                           DataValue *start, DataValue *result);
int32_t adu_element_count(AdfControlBlock *cb, DataValue *string, DataValue *separator,
                          DataValue *result);
int32_t adu_element(AdfControlBlock *cb, DataValue *string, DataValue *separator, DataValue *n,
                    DataValue *count, DataValue *result);
int32_t adu_3argelement(AdfControlBlock *cb, DataValue *string, DataValue *separator, DataValue *n,
                        DataValue *result);
int32_t adu_substr_index(AdfControlBlock *cb, DataValue *string, DataValue *delimiter,
                         DataValue *count, DataValue *flag, DataValue *result);
int32_t adu_substr_index_3arg(AdfControlBlock *cb, DataValue *string, DataValue *delimiter,
                              DataValue *count, DataValue *result);

/* Pad, trim, squeeze and chr.  spec: char(3) {ends, byte, 0}. */
int32_t adu_pad(AdfControlBlock *cb, DataValue *value, DataValue *result);
int32_t adu_trim(AdfControlBlock *cb, DataValue *value, DataValue *result);
int32_t adu_trim_vbyte(AdfControlBlock *cb, DataValue *value, DataValue *result);
int32_t adu_ltrim(AdfControlBlock *cb, DataValue *value, DataValue *result);
int32_t adu_atrim(AdfControlBlock *cb, DataValue *value, DataValue *spec, DataValue *result);
int32_t adu_squeezewhite(AdfControlBlock *cb, DataValue *value, DataValue *result);
int32_t adu_chr(AdfControlBlock *cb, DataValue *integer, DataValue *result);

/* Padding with a fill string, and repetition.  fill may be null (a blank). */
int32_t adu_27alpad(AdfControlBlock *cb, DataValue *s, DataValue *n, DataValue *fill,
                    DataValue *result);
int32_t adu_27lpad(AdfControlBlock *cb, DataValue *s, DataValue *n, DataValue *result);
int32_t adu_28arpad(AdfControlBlock *cb, DataValue *s, DataValue *n, DataValue *fill,
                    DataValue *result);
int32_t adu_28rpad(AdfControlBlock *cb, DataValue *s, DataValue *n, DataValue *result);
int32_t adu_str_repeat(AdfControlBlock *cb, DataValue *s, DataValue *n, DataValue *result);

/* Replace, and UTF-8 case translation (mode 1 upper, 2 lower, 3 title). */
int32_t adu_29replace(AdfControlBlock *cb, DataValue *s, DataValue *old_part, DataValue *new_part,
                      DataValue *result);
int32_t adu_29replace_raw(AdfControlBlock *cb, DataValue *s, DataValue *old_part,
                          DataValue *new_part, DataValue *result);
int32_t adu_29replace_uni(AdfControlBlock *cb, DataValue *s, DataValue *old_part,
                          DataValue *new_part, DataValue *result);
int32_t ad0_utf8_casetranslate(AdfControlBlock *cb, DataValue *source, DataValue *result,
                               int32_t mode);

/* Character count of a whole long varchar value (the long-value family). */
int32_t adu_19lvch_chrlen(AdfControlBlock *cb, DataValue *value, DataValue *result);

#ifdef __cplusplus
}
#endif

#endif /* ADUSTRFN_H_INCLUDED */
