/*
 * adustrfn.h - the SQL string functions on the character and byte types
 * that count and move characters: length, locate, shift, position,
 * element_count, element, substring_index, pad, trim, ltrim, atrim,
 * squeeze, chr, lpad, rpad, repeat and replace, and the UTF-8 case
 * translation; and instr, reverse and the translate entries of character
 * strings, the check-digit and digest functions, the text form of any
 * value, the money text parser and the table-information function.
 * Routines: common/adf/adu/adustrlen.cc, aduelem.cc, adutrim.cc,
 * adufill.cc, adureplace.cc and the units named in adu/STRINGS.md.
 */
#ifndef ADUSTRFN_H_INCLUDED
#define ADUSTRFN_H_INCLUDED

#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define E_ADF1030_COPY_TEXT_LONG 0x21030 /* copy coercion: text longer than the result */
#define E_ADF2052_EGC_NOT_UTF8 0x22052   /* reverse: unit "egc" outside UTF-8 */
#define E_ADF2053_REVERSE_TYPES 0x22053  /* reverse: operand and result differ */
#define E_ADF2054_REVERSE_UNIT 0x22054   /* reverse: unknown unit */
#define E_ADF2055_CD_SCHEME 0x22055      /* check digit: scheme name */
#define E_ADF2057_CD_EMPTY 0x22057       /* check digit: empty value */
#define E_ADF2086_INSTR_OPERAND 0x22086  /* instr: operand of another type */
#define E_ADF2090_NO_TEXT_FORM 0x22090   /* adu_ascii: type without a text form */
#define E_ADF5002_COPY_SOURCE 0x25002    /* copy coercion: source not a number */
#define E_ADF5020_MNY_SYNTAX 0x25020     /* money text: syntax */
#define E_ADF5021_MNY_SIGN 0x25021       /* money text: sign */
#define E_ADF5022_MNY_DECIMAL 0x25022    /* money text: second decimal character */
#define E_ADF5031_MNY_OVERFLOW 0x25031   /* money above the limit */
#define E_ADF5032_MNY_UNDERFLOW 0x25032  /* money below the limit */
#define E_ADF5502_COERCE_ARGS 0x25502    /* a coercion of more than one operand */
#define E_ADF5517_DIGEST_TYPE 0x25517    /* digest of a type not taken */

/* instr(s, sub [, start [, occurrence]]): a position in characters. */
int32_t adu_30instr(AdfControlBlock *cb, DataValue *s, DataValue *sub, DataValue *result);
int32_t adu_30instr_3arg(AdfControlBlock *cb, DataValue *s, DataValue *sub, DataValue *start,
                         DataValue *result);
/* start and occurrence may be null (absent). */
int32_t adu_30instr_4arg(AdfControlBlock *cb, DataValue *s, DataValue *sub, DataValue *start,
                         DataValue *occurrence, DataValue *result);

/* reverse(s [, unit]): unit "cp" (code points) or "egc" (grapheme
 * clusters, UTF-8 installations). */
int32_t adu_str_reverse(AdfControlBlock *cb, DataValue *s, DataValue *result);
int32_t adu_str_reverse_arg(AdfControlBlock *cb, DataValue *s, DataValue *unit, DataValue *result);

/* translate(s, from, to [, pad [, unit]]). */
int32_t adu_translate_3arg(AdfControlBlock *cb, DataValue *s, DataValue *from, DataValue *to,
                           DataValue *result);
int32_t adu_translate_4arg(AdfControlBlock *cb, DataValue *s, DataValue *from, DataValue *to,
                           DataValue *pad, DataValue *result);
int32_t adu_translate_5arg(AdfControlBlock *cb, DataValue *s, DataValue *from, DataValue *to,
                           DataValue *pad, DataValue *unit, DataValue *result);
int32_t adu_translate_3arg_ucs2(AdfControlBlock *cb, DataValue *s, DataValue *from, DataValue *to,
                                DataValue *result);
int32_t adu_translate_4arg_ucs2(AdfControlBlock *cb, DataValue *s, DataValue *from, DataValue *to,
                                DataValue *pad, DataValue *result);
int32_t adu_translate_5arg_ucs2(AdfControlBlock *cb, DataValue *s, DataValue *from, DataValue *to,
                                DataValue *pad, DataValue *unit, DataValue *result);

/* generate_digit(scheme, value) and validate_digit(scheme, value). */
int32_t adu_strgenerate_digit(AdfControlBlock *cb, DataValue *scheme, DataValue *value,
                              DataValue *result);
int32_t adu_strvalidate_digit(AdfControlBlock *cb, DataValue *scheme, DataValue *value,
                              DataValue *result);

/* md5sum ... sha512sum: lowercase hexadecimal into a char result. */
int32_t adu_md5sum(AdfControlBlock *cb, DataValue *value, DataValue *result);
int32_t adu_sha1sum(AdfControlBlock *cb, DataValue *value, DataValue *result);
int32_t adu_sha224sum(AdfControlBlock *cb, DataValue *value, DataValue *result);
int32_t adu_sha256sum(AdfControlBlock *cb, DataValue *value, DataValue *result);
int32_t adu_sha384sum(AdfControlBlock *cb, DataValue *value, DataValue *result);
int32_t adu_sha512sum(AdfControlBlock *cb, DataValue *value, DataValue *result);

/* The text form of any value. */
int32_t adu_ascii(AdfControlBlock *cb, DataValue *value, DataValue *result);
int32_t adu_ascii_2arg(AdfControlBlock *cb, DataValue *value, DataValue *length, DataValue *result);
int32_t adu_ascii_3arg(AdfControlBlock *cb, DataValue *value, DataValue *length, DataValue *flag,
                       DataValue *result);
int32_t adu_copascii(AdfControlBlock *cb, DataValue *value, DataValue *result);

/* Money text into cents (an 8-byte float); strict: the currency symbol is
 * required. */
int32_t adu_2strtomny_strict(AdfControlBlock *cb, DataValue *text, DataValue *result,
                             int32_t strict);

/* qxtableinfo(request, table id, index id). */
int32_t adu_tableinfo(AdfControlBlock *cb, DataValue *request, DataValue *table_id,
                      DataValue *index_id, DataValue *result);

/* Routines of later families reached from here. */
int32_t adu_9mnytostr(AdfControlBlock *cb, DataValue *money, DataValue *result);
int32_t adu_numtomny(AdfControlBlock *cb, DataValue *number, DataValue *result);
int32_t adu_3logkeytostr(AdfControlBlock *cb, DataValue *key, DataValue *result);
int32_t adu_bit2str(AdfControlBlock *cb, DataValue *bits, DataValue *result);
int32_t adu_uuid_to_char(AdfControlBlock *cb, DataValue *uuid, DataValue *result);
int32_t adu_inet_ntop(AdfControlBlock *cb, DataValue *address, DataValue *result);
#define E_ADF2051_TRIMSPEC 0x22051        /* atrim: reserved byte of the trim set */
#define E_ADF2085_LOCATE_PAIR 0x22085     /* locate, position: pair of types refused */
#define E_ADF20A0_PAD_LENGTH 0x220A0      /* lpad, rpad: n negative or above the room */
#define E_ADF20B0_REPLACE_TYPE 0x220B0    /* replace: operand of another type */
#define E_ADF9005_ELEM_N 0x29005          /* element: |n| above the elements */
#define E_ADF9006_ELEM_COUNT 0x29006      /* element: count past either end */
#define E_ADF9007_ELEM_TYPE 0x29007       /* element: operand not varchar */
#define E_ADF9008_ELEM_ZERO 0x29008       /* element: n or count 0, nothing to cut */
#define E_ADF9009_ELEM_COUNT_TYPE 0x29009 /* element_count: operand not varchar */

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

/* Pad, trim, squeeze and chr.  The trim set: char(3) {ends, byte, 0}. */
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
