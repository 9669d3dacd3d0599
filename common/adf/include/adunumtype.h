/*
 * adunumtype.h - numbers, money, logical keys and bit strings: the
 * coercions of any value into integers, decimals and floats, rounding and
 * power, the money type's arithmetic, conversions and text, the logical
 * keys' comparison, copy, text and export form, and the bit-string types'
 * text, move, length and size.
 */
#ifndef ADUNUMTYPE_H_INCLUDED
#define ADUNUMTYPE_H_INCLUDED

#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes of this family. */
#define E_ADF5003_BAD_NUMBER_TEXT 0x25003 /* text that is not a number */
#define E_ADF5004_TEXT_TOO_LONG 0x25004   /* number text longer than 32000 bytes */
#define E_ADF900B_NO_COERCION 0x2900B     /* no coercion from the source type */
#define E_ADF900C_FLOAT_BYTES 0x2900C     /* bytes beyond a float's width */
#define E_ADF1080_NOT_NUMERIC 0x21080     /* adu_decprec: not a numeric literal */
#define E_ADF5031_MONEY_TOO_LARGE 0x25031
#define E_ADF5032_MONEY_TOO_SMALL 0x25032
#define E_ADF5080_KEY_TEXT_SHORT 0x25080
#define E_ADF1070_BIT_TEXT_SHORT 0x21070
#define E_ADF1071_BIT_CHARACTER 0x21071
#define E_ADF1072_BIT_TOO_MANY 0x21072

/* Datatype ids of this family. */
#define ADU_DT_MONEY 5
#define ADU_DT_OBJECT_KEY 11
#define ADU_DT_TABLE_KEY 12
#define ADU_DT_BIT 14
#define ADU_DT_VBIT 15
#define ADU_DT_FLOAT 31
#define ADU_DT_BOOLEAN 38

/* ---- Coercions into numbers ---- */

int32_t adu_1int_coerce(AdfControlBlock *cb, DataValue *source, DataValue *destination);
int32_t adu_1dec_coerce(AdfControlBlock *cb, DataValue *source, DataValue *destination);
int32_t adu_1flt_coerce(AdfControlBlock *cb, DataValue *source, DataValue *destination);
/* decimal(value, precision): the precision has already fixed the
 * destination's precision and scale; it is not read. */
int32_t adu_2dec_convert(AdfControlBlock *cb, DataValue *source, DataValue *precision,
                         DataValue *destination);

/* ---- Rounding, precision and power ---- */

int32_t adu_decround(AdfControlBlock *cb, DataValue *value, DataValue *places, DataValue *result);
int32_t adu_dectrunc(AdfControlBlock *cb, DataValue *value, DataValue *places, DataValue *result);
int32_t adu_decceil(AdfControlBlock *cb, DataValue *value, DataValue *result);
int32_t adu_decfloor(AdfControlBlock *cb, DataValue *value, DataValue *result);
int32_t adu_fltround(AdfControlBlock *cb, DataValue *value, DataValue *places, DataValue *result);
int32_t adu_flttrunc(AdfControlBlock *cb, DataValue *value, DataValue *places, DataValue *result);
int32_t adu_fltceil(AdfControlBlock *cb, DataValue *value, DataValue *result);
int32_t adu_fltfloor(AdfControlBlock *cb, DataValue *value, DataValue *result);
int32_t adu_2int_pow(AdfControlBlock *cb, DataValue *base, DataValue *exponent, DataValue *result);
/* The decimal precision and scale a value needs (precision*256 + scale). */
int32_t adu_decprec(AdfControlBlock *cb, DataValue *value, int32_t *precision_word);

/* ---- Money ---- */

int32_t adu_6mny_cmp(AdfControlBlock *cb, DataValue *a, DataValue *b, int32_t *result);
/* Rounds a count of cents to whole cents (halves away from zero). */
int32_t adu_11mny_round(AdfControlBlock *cb, double *amount);
int32_t adu_3mny_absu(AdfControlBlock *cb, DataValue *a, DataValue *result);
int32_t adu_4mny_addu(AdfControlBlock *cb, DataValue *a, DataValue *b, DataValue *result);
int32_t adu_12mny_subu(AdfControlBlock *cb, DataValue *a, DataValue *b, DataValue *result);
int32_t adu_posmny(AdfControlBlock *cb, DataValue *a, DataValue *result);
int32_t adu_negmny(AdfControlBlock *cb, DataValue *a, DataValue *result);
int32_t adu_10mny_multu(AdfControlBlock *cb, DataValue *a, DataValue *b, DataValue *result);
int32_t adu_8mny_divu(AdfControlBlock *cb, DataValue *a, DataValue *b, DataValue *result);
int32_t adu_7mny_divf(AdfControlBlock *cb, DataValue *a, DataValue *b, DataValue *result);
int32_t adu_2mnytomny(AdfControlBlock *cb, DataValue *a, DataValue *result);
int32_t adu_numtomny(AdfControlBlock *cb, DataValue *source, DataValue *result);
int32_t adu_2strtomny(AdfControlBlock *cb, DataValue *source, DataValue *result);
int32_t adu_1mnytonum(AdfControlBlock *cb, DataValue *money, DataValue *result);
int32_t adu_9mnytostr(AdfControlBlock *cb, DataValue *money, DataValue *result);
int32_t adu_cpmnytostr(AdfControlBlock *cb, DataValue *money, DataValue *result);
/* The histogram element: whole units into a 4-byte integer value. */
int32_t adu_5mnyhmap(AdfControlBlock *cb, DataValue *money, DataValue *result);
/* A non-money operand in currency units. */
int32_t ad0_makedbl(AdfControlBlock *cb, DataValue *value, double *units);
/* The money text parser; strict: the currency symbol is required. */
int32_t adu_2strtomny_strict(AdfControlBlock *cb, DataValue *text, DataValue *result,
                             int32_t strict);

/* ---- Logical keys ---- */

int32_t adu_1logkey_cmp(AdfControlBlock *cb, DataValue *a, DataValue *b, int32_t *result);
int32_t adu_2logkeytologkey(AdfControlBlock *cb, DataValue *source, DataValue *result);
int32_t adu_3logkeytostr(AdfControlBlock *cb, DataValue *key, DataValue *result);
int32_t adu_4strtologkey(AdfControlBlock *cb, DataValue *text, DataValue *key);
int32_t adu_5logkey_exp(AdfControlBlock *cb, DataValue *key, DataValue *export_value);

/* ---- Bit strings ---- */

int32_t adu_bit2str(AdfControlBlock *cb, DataValue *source, DataValue *result);
int32_t adu_str2bit(AdfControlBlock *cb, DataValue *source, DataValue *result);
int32_t adu_mb_move_bits(AdfControlBlock *cb, DataValue *source, DataValue *result);
int32_t adu_bitlength(AdfControlBlock *cb, DataValue *source, DataValue *result);
int32_t adu_bitsize(AdfControlBlock *cb, DataValue *source, DataValue *result);

#ifdef __cplusplus
}
#endif

#endif /* ADUNUMTYPE_H_INCLUDED */
