/*
 * adckey.h - search keys.
 *
 * The request of adc_keybld: a comparison value, an operator, and the low
 * and high keys of the column's type to fill; the answer is a KeyType.
 * The per-type builders reached through the keybld slot take the same
 * block with values that are not nullable.
 */
#ifndef ADCKEY_H_INCLUDED
#define ADCKEY_H_INCLUDED

#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* KeyType values. */
#define ADC_KNOMATCH 1  /* no row qualifies; the keys form an empty range */
#define ADC_KEXACTKEY 2 /* low and high hold the value */
#define ADC_KRANGEKEY 3 /* a range from low to high */
#define ADC_KHIGHKEY 4  /* from the minimum up to the high key */
#define ADC_KLOWKEY 5   /* from the low key up to the maximum */
#define ADC_KNOKEY 6    /* the keys cannot limit the scan */
#define ADC_KALLMATCH 7 /* every non-NULL row qualifies */

typedef enum KeyType {
    NoMatch = ADC_KNOMATCH,
    ExactKey = ADC_KEXACTKEY,
    RangeKey = ADC_KRANGEKEY,
    HighKey = ADC_KHIGHKEY,
    LowKey = ADC_KLOWKEY,
    NoKey = ADC_KNOKEY,
    AllMatch = ADC_KALLMATCH
} KeyType;

/* Operator ids of a key request. */
#define ADC_OP_NE 0
#define ADC_OP_LT 6
#define ADC_OP_LE 7
#define ADC_OP_EQ 8
#define ADC_OP_GT 9
#define ADC_OP_GE 10
#define ADC_OP_ISNULL 45
#define ADC_OP_NOTNULL 46
#define ADC_OP_LIKE 80
#define ADC_OP_NOTLIKE 81
#define ADC_OP_EQ_NULLS 117 /* equality under which NULL matches NULL */
#define ADC_OP_ISFALSE 222
#define ADC_OP_NOTFALSE 223
#define ADC_OP_ISTRUE 224
#define ADC_OP_NOTTRUE 225

struct KeyBuildBlock {
    DataValue kb_key;      /* the comparison value; data may be absent */
    int16_t kb_op;         /* operator id; adc_ixopt may change it */
    int32_t kb_type;       /* out: the KeyType */
    DataValue kb_low;      /* low key of the column's type; data may be absent */
    DataValue kb_high;     /* high key, same type and length; data may be absent */
    uint16_t kb_escape;    /* escape character of a LIKE */
    uint16_t kb_pat_flags; /* PatternFlags of a LIKE */
};

int32_t adc_keybld(AdfControlBlock *cb, KeyBuildBlock *kb);
/* Turns the exclusive bound of > and < into an inclusive one. */
int32_t adc_ixopt(KeyBuildBlock *kb, int32_t column_type, int32_t key_length);

/* Per-type builders (the keybld slot). */
int32_t adu_dbldkey(AdfControlBlock *cb, KeyBuildBlock *kb);
int32_t adu_fbldkey(AdfControlBlock *cb, KeyBuildBlock *kb);
int32_t adu_ibldkey(AdfControlBlock *cb, KeyBuildBlock *kb);
int32_t adu_mbldkey(AdfControlBlock *cb, KeyBuildBlock *kb);
int32_t adu_bbldkey(AdfControlBlock *cb, KeyBuildBlock *kb);
int32_t adu_decbldkey(AdfControlBlock *cb, KeyBuildBlock *kb);
int32_t adu_bitbldkey(AdfControlBlock *cb, KeyBuildBlock *kb);
int32_t adu_cbldkey(AdfControlBlock *cb, KeyBuildBlock *kb);
/* kind: 1 c, 2 text, 3 blank-padded char and varchar semantics. */
int32_t adu_utf8cbldkey(AdfControlBlock *cb, int32_t kind, KeyBuildBlock *kb);
/* nchar and nvarchar. */
int32_t adu_nvchbld_key(AdfControlBlock *cb, KeyBuildBlock *kb);
/* The keys of a UTF-8 character column from nvarchar work values; kind as
 * for adu_utf8cbldkey, which chooses the fill of the open key positions. */
int32_t adu_nvchr_utf8_bldkey(AdfControlBlock *cb, int32_t kind, KeyBuildBlock *kb);

/* Routines of other families the builders call. */
int32_t adu_11mny_round(AdfControlBlock *cb, double *value);
/* Keys from a compiled pattern (key value of type pattern). */
int32_t adu_patcomp_kbld(AdfControlBlock *cb, KeyBuildBlock *kb);
/* Keys from a compiled UTF-16 pattern (key value of type pattern). */
int32_t adu_patcomp_kbld_uni(AdfControlBlock *cb, KeyBuildBlock *kb);
/* Keys from a compiled collation-element pattern. */
int32_t adu_patcomp_kbld_uniCE(AdfControlBlock *cb, KeyBuildBlock *kb);

#ifdef __cplusplus
}
#endif

#endif /* ADCKEY_H_INCLUDED */

#ifdef __cplusplus
/* Set by a builder whose key does not hold the comparison value exactly
 * (rounded, truncated, cut to the key's capacity, or a varying key left
 * shorter than its column); adc_keybld then makes the bound inclusive by
 * the operator alone.  Per thread, so sessions never share it. */
extern thread_local bool adc_key_inexact;
#endif
