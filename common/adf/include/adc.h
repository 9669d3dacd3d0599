/*
 * adc.h - the common services of every datatype.
 *
 * One exported dispatcher per service (adc_lenchk, adc_compare, ...): it
 * finds the type's registry row from the id in the DataValue, settles the
 * nullable variant of the type and calls the row's service slot.  The
 * shared built-in slot routines built so far (length and value checks, the
 * compare routines) are declared here too.  Every routine takes the
 * session's control block first and returns a status.
 */
#ifndef ADC_H_INCLUDED
#define ADC_H_INCLUDED

#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Error codes ----------------------------------------------------- */

#define E_ADF0117_IS_MINIMUM 0x20117 /* adc_isminmax answers, status 4 */
#define E_ADF0118_IS_MAXIMUM 0x20118
#define E_ADF0119_IS_NULL 0x20119
#define E_ADF1014_BAD_VALUE 0x21014        /* the stored value is not legal */
#define E_ADF101A_DECIMAL_EXPORT 0x2101A   /* the client takes no decimals */
#define E_ADF1050_NULL_HISTOGRAM 0x21050   /* no histogram element of a NULL */
#define E_ADF1060_NULL_STRING_ROOM 0x21060 /* no room for the NULL text */
#define E_ADF2004_BAD_DTID 0x22004
#define E_ADF2005_BAD_DTLEN 0x22005      /* a stored length the type cannot have */
#define E_ADF2006_BAD_DTUSRLEN 0x22006   /* a declared length out of range */
#define E_ADF2007_DECL_LEN_GIVEN 0x22007 /* a declared length for a type without */
#define E_ADF2008_ZERO_DECL_LEN 0x22008
#define E_ADF200B_BAD_PREC 0x2200B  /* decimal precision, or length and precision */
#define E_ADF200C_BAD_SCALE 0x2200C /* decimal scale above the precision */
#define E_ADF3001_DTS_NOT_SAME 0x23001
#define E_ADF3010_BAD_HASH_LEN 0x23010 /* hash value shorter than the input */
#define E_ADF3011_NO_HISTOGRAM 0x23011 /* the type has no histogram */
#define E_ADF9000_NO_VALUE 0x29000     /* adc_isminmax without a value */
#define E_ADF9998_SEAM 0x29998         /* a routine that is not built yet */
#define E_ADF9999_INTERNAL 0x29999

/* ---- A value with its descriptor inline ------------------------------ */

/* The array, vector and other meta types may keep their descriptor right
 * after their DataValue in memory (db_metaloc ADF_META_DIMS_INLINE,
 * ADF_META_DESC_INLINE, ADF_META_USERTYPE_INLINE, ADF_META_ENUM_INLINE,
 * ADF_META_DOMAIN_INLINE).  This record is the DataValue followed by that
 * area, aligned for the descriptor's 64-bit fields, with room for a
 * MetaDescriptor of at most ADF_META_DESC_MAX bytes.  A run of
 * DimensionRows takes ADF_DIMENSION_ROW_SIZE bytes per row: the caller
 * sizes that memory with ADF_DV_INLINE_ROWS_SIZE and puts the DataValue at
 * its start.  Nothing sets an inline code on a DataValue that is not the
 * first member of such memory. */
#define ADF_META_DESC_MAX 336
#define ADF_DIMENSION_ROW_SIZE 332
#define ADF_META_MAX_ROWS 19 /* as many dimensions as the largest MetaDescriptor has */

typedef struct DataValueInline {
    DataValue dvi_value;
    union {
        int64_t dvi_align;
        unsigned char dvi_desc[ADF_META_DESC_MAX];
    } dvi_area;
} DataValueInline;

#define ADF_DV_INLINE_OFFSET offsetof(DataValueInline, dvi_area)
#define ADF_DV_INLINE_ROWS_SIZE(rows) (ADF_DV_INLINE_OFFSET + (size_t)(rows)*ADF_DIMENSION_ROW_SIZE)

/* True for the db_metaloc codes whose descriptor follows the DataValue. */
static inline int adf_meta_is_inline(int16_t metaloc)
{
    return metaloc == ADF_META_DIMS_INLINE || metaloc == ADF_META_DESC_INLINE ||
           metaloc == ADF_META_USERTYPE_INLINE || metaloc == ADF_META_ENUM_INLINE ||
           metaloc == ADF_META_DOMAIN_INLINE;
}

/* ---- Dispatchers ------------------------------------------------------ */

/* The three bytes FF FF FF that a NULL value hashes as. */
extern const unsigned char null_hash[3];

int32_t adc_lenchk(AdfControlBlock *cb, int32_t is_user_length, DataValue *in, DataValue *out);
int32_t adc_seglen(AdfControlBlock *cb, int16_t datatype, DataValue *segment);
int32_t adc_compare(AdfControlBlock *cb, DataValue *a, DataValue *b, int32_t *result);
int32_t adc_getempty(AdfControlBlock *cb, DataValue *value);
int32_t adc_klen(AdfControlBlock *cb, int32_t flags, DataValue *value, int32_t *length);
int32_t adc_kcvt(AdfControlBlock *cb, int32_t flags, DataValue *value, char *text, int32_t *length);
int32_t adc_valchk(AdfControlBlock *cb, DataValue *value);
int32_t adc_hashprep(AdfControlBlock *cb, DataValue *value, DataValue *hash);
int32_t adc_helem(AdfControlBlock *cb, DataValue *value, DataValue *histogram);
int32_t adc_hmin(AdfControlBlock *cb, DataValue *value, DataValue *histogram);
int32_t adc_hmax(AdfControlBlock *cb, DataValue *value, DataValue *histogram);
int32_t adc_dhmin(AdfControlBlock *cb, DataValue *value, DataValue *histogram);
int32_t adc_dhmax(AdfControlBlock *cb, DataValue *value, DataValue *histogram);
int32_t adc_isminmax(AdfControlBlock *cb, DataValue *value);
int32_t adc_hg_dtln(AdfControlBlock *cb, DataValue *value, DataValue *histogram);
int32_t adc_minmaxdv(AdfControlBlock *cb, DataValue *min, DataValue *max);
int32_t adc_tmlen(AdfControlBlock *cb, DataValue *value, int32_t *default_width,
                  int32_t *worst_width);
int32_t adc_tmcvt(AdfControlBlock *cb, DataValue *value, DataValue *out, int32_t *written);
int32_t adc_dbtoev(AdfControlBlock *cb, DataValue *value, DataValue *export_value);

/* Conversion of source into the type, length and precision set in target,
 * as an assignment or cast would; the descriptor values (may be null) are
 * those of array and other meta operands. */
int32_t adc_cvinto(AdfControlBlock *cb, DataValue *source, DataValue *target);
int32_t adc_cvinto2(AdfControlBlock *cb, DataValue *source, DataValue *source_desc,
                    DataValue *target, DataValue *target_desc);

/* ---- Shared built-in slot routines ------------------------------------ */

/* Length checks: is_user_length non-zero checks a declared length and
 * gives the stored one in out (optional), zero the other way round. */
int32_t adc_1lenchk_bsk(AdfControlBlock *cb, int32_t is_user_length, DataValue *in, DataValue *out);
int32_t adc_2lenchk_bool(AdfControlBlock *cb, int32_t is_user_length, DataValue *in,
                         DataValue *out);

/* Value check of a non-NULL value of a positive type id. */
int32_t adc_1valchk_bsk(AdfControlBlock *cb, DataValue *value);

/* Compare routines: the sign of *result orders a against b. */
int32_t adc_int_compare(AdfControlBlock *cb, DataValue *a, DataValue *b, int32_t *result);
int32_t adc_float_compare(AdfControlBlock *cb, DataValue *a, DataValue *b, int32_t *result);
int32_t adc_bool_compare(AdfControlBlock *cb, DataValue *a, DataValue *b, int32_t *result);
int32_t adc_dec_compare(AdfControlBlock *cb, DataValue *a, DataValue *b, int32_t *result);
int32_t adc_bit_compare(AdfControlBlock *cb, DataValue *a, DataValue *b, int32_t *result);
int32_t adc_byte_compare(AdfControlBlock *cb, DataValue *a, DataValue *b, int32_t *result);

/* Empty, minimum and maximum values, and their recognition. */
int32_t adc_1getempty_bsk(AdfControlBlock *cb, DataValue *value);
int32_t adc_1minmaxdv_bsk(AdfControlBlock *cb, DataValue *min, DataValue *max);
int32_t adc_1isminmax_bsk(AdfControlBlock *cb, DataValue *value);

/* Histogram elements: the element's type and length (a requested length
 * on entry in the histogram's db_length), the element of a value, the
 * extreme and default extreme elements. */
int32_t adc_1hg_dtln_bsk(AdfControlBlock *cb, DataValue *value, DataValue *histogram);
int32_t adc_1helem_bsk(AdfControlBlock *cb, DataValue *value, DataValue *histogram);
int32_t adc_1hmin_bsk(AdfControlBlock *cb, DataValue *value, DataValue *histogram);
int32_t adc_1hmax_bsk(AdfControlBlock *cb, DataValue *value, DataValue *histogram);
int32_t adc_2dhmin_bsk(AdfControlBlock *cb, DataValue *value, DataValue *histogram);
int32_t adc_1dhmax_bsk(AdfControlBlock *cb, DataValue *value, DataValue *histogram);

/* Export form of the built-in types a client may not take. */
int32_t adc_1dbtoev_orvane(AdfControlBlock *cb, DataValue *value, DataValue *export_value);

/* One step of the segment-by-segment transform of a long value; status 2
 * with err_code 0x20002 when it stopped for the caller (the work area's
 * slave state says why). */
int32_t adc_xform(AdfControlBlock *cb, LongValueWorkspace *ws);
int32_t adc_lvch_xform(AdfControlBlock *cb, LongValueWorkspace *ws);

/* Money mapped to its histogram element (whole units, clamped to 32 bits). */
int32_t adu_5mnyhmap(AdfControlBlock *cb, DataValue *money, DataValue *result);
/* The number of bits of a bit or bit varying value, into a 4-byte integer. */
int32_t adu_bitsize(AdfControlBlock *cb, DataValue *bits, DataValue *count);

/* Constant literals; the length counts the terminating zero byte. */
int32_t adc_1klen_bsk(AdfControlBlock *cb, int32_t flags, DataValue *value, int32_t *length);
int32_t adc_2kcvt_bsk(AdfControlBlock *cb, int32_t flags, DataValue *value, char *text,
                      int32_t *length);
/* X'..' over count bytes, upper-case digits, a zero byte; *length = 2 count + 4. */
int32_t ad0_hexform(AdfControlBlock *cb, int32_t flags, const unsigned char *bytes, int32_t count,
                    char *text, int32_t *length);

/* Hash preparation: hash points at the bytes that decide equality. */
int32_t adc_inplace_hashprep(AdfControlBlock *cb, DataValue *value, DataValue *hash);
int32_t adc_vch_hashprep(AdfControlBlock *cb, DataValue *value, DataValue *hash);
int32_t adc_1hashprep_bsk(AdfControlBlock *cb, DataValue *value, DataValue *hash);

/* Display widths and text. */
int32_t adc_1tmlen_bsk(AdfControlBlock *cb, DataValue *value, int32_t *default_width,
                       int32_t *worst_width);
int32_t adc_2tmcvt_bsk(AdfControlBlock *cb, DataValue *value, DataValue *out, int32_t *written);
/* Writes width - length blanks (when positive), then the text, never cut;
 * returns the characters written. */
int32_t ad0_printfatt(const char *text, int32_t length, int32_t width, char *destination);

#ifdef __cplusplus
}

#include <atomic>

/* How display shows a backslash of a character value: -1 not yet known,
 * 0 twice, 1 once (from QX_TM_SINGLE_BSLASH, read once per process). */
extern std::atomic<int32_t> print_single_bslash;
#endif

#endif /* ADC_H_INCLUDED */
