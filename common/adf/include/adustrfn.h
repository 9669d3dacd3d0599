/* adustrfn.h - instr, reverse and the translate entries of character
 * strings, the check-digit and digest functions, the text form of any
 * value, the money text parser and the table-information function. */
#ifndef ADUSTRFN_H_INCLUDED
#define ADUSTRFN_H_INCLUDED

#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define E_AD1030_COPY_TEXT_LONG 0x21030 /* copy coercion: text longer than the result */
#define E_AD2052_EGC_NOT_UTF8 0x22052   /* reverse: unit "egc" outside UTF-8 */
#define E_AD2053_REVERSE_TYPES 0x22053  /* reverse: operand and result differ */
#define E_AD2054_REVERSE_UNIT 0x22054   /* reverse: unknown unit */
#define E_AD2055_CD_SCHEME 0x22055      /* check digit: scheme name */
#define E_AD2057_CD_EMPTY 0x22057       /* check digit: empty value */
#define E_AD2086_INSTR_OPERAND 0x22086  /* instr: operand of another type */
#define E_AD2090_NO_TEXT_FORM 0x22090   /* adu_ascii: type without a text form */
#define E_AD5002_COPY_SOURCE 0x25002    /* copy coercion: source not a number */
#define E_AD5020_MNY_SYNTAX 0x25020     /* money text: syntax */
#define E_AD5021_MNY_SIGN 0x25021       /* money text: sign */
#define E_AD5022_MNY_DECIMAL 0x25022    /* money text: second decimal character */
#define E_AD5031_MNY_OVERFLOW 0x25031   /* money above the limit */
#define E_AD5032_MNY_UNDERFLOW 0x25032  /* money below the limit */
#define E_AD5502_COERCE_ARGS 0x25502    /* a coercion of more than one operand */
#define E_AD5517_DIGEST_TYPE 0x25517    /* digest of a type not taken */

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

#ifdef __cplusplus
}
#endif

#endif
