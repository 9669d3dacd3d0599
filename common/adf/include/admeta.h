/*
 * admeta.h - arrays and vectors: the two descriptor forms, the accessors
 * through which every routine reads a descriptor, the conversions between
 * the forms, the services of the meta types, the text and byte forms, the
 * compares, the vector functions and qxuserlen.
 *
 * An array value's descriptor is found, for every routine here, from the
 * descriptor operand that follows it (a byte value: DimensionRows when its
 * length is a non-zero multiple of their size, else a MetaDescriptor) or
 * from the value's db_metaloc.  Descriptors come from the catalog and from
 * operands: every accessor checks one before reading it (sizes against the
 * dimension count, extents not negative, element counts without overflow)
 * and records the internal error 0x29999 for one that is not sound.
 */
#ifndef ADMETA_H_INCLUDED
#define ADMETA_H_INCLUDED

#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ADF_DT_ARRAY 96
#define ADF_DT_USERTYPE 97
#define ADF_DT_ENUM 98
#define ADF_DT_DOMAIN 99

/* MetaDescriptor.flags */
#define ADF_META_PREFIX_MASK 0x3f
#define ADF_META_VECTOR 0x40
#define ADF_META_COLUMN_ORDER 0x80

#define ADF_META_HEADER_SIZE 24
#define ADF_META_ENTRY_SIZE 16

#define E_ADF2067_META_TEXT 0x22067    /* unreadable array text */
#define E_ADF2068_META_MISSING 0x22068 /* elements missing in the text */
#define E_ADF2069_META_LEFT 0x22069    /* text left over after the array */
#define E_ADF2075_META_DIM 0x22075     /* dimension out of range, counts differ */
#define E_ADF2076_META_TYPE 0x22076    /* a type the routine does not handle */
#define E_ADF2077_META_SHAPE 0x22077   /* shapes differ */
#define E_ADF20C5_META_TRUNC 0x220C5   /* array text does not fit */
#define E_ADF1012_META_NULL 0x21012    /* NULL element into non-nullable ones */
#define E_ADF1122_VEC_ZERO 0x21122     /* cosine distance with a zero vector */
#define E_ADF1123_VEC_RANGE 0x21123    /* vector result out of range */
#define E_ADF551F_VEC_COUNT 0x2551F    /* vector element counts differ */
#define E_ADF5520_ARR_COUNT 0x25520    /* array element counts differ */
#define E_ADF5001_META_OPERAND 0x25001 /* wrong text, byte or output type */
#define E_ADF5003_META_EMPTY 0x25003   /* empty element in array text */

/* Session flag: array text keeps the leading blanks of its elements. */
#define ADF_CLIENT_ARRAY_KEEP_BLANKS 0x1000000
/* Client flag: the client takes array values as they are. */
#define ADF_CLIENT_TAKES_ARRAYS 0x1000

/* The run-time descriptor: a header and one entry per dimension. */
typedef struct MetaDescriptorEntry {
    int64_t lower_bound;
    int64_t extent;
} MetaDescriptorEntry;

typedef struct MetaDescriptor {
    int32_t size;      /* bytes of the descriptor */
    int32_t data_size; /* element count x element length */
    int32_t flags;     /* prefix length, vector, column order */
    int32_t element_length;
    int16_t element_type; /* negative: elements may be NULL */
    int16_t element_prec;
    int16_t element_collation;
    int16_t dimension_count;
    MetaDescriptorEntry entries[19];
} MetaDescriptor;

/* The catalog's form: one row per dimension, 332 bytes (4-byte packing). */
#pragma pack(push, 4)
typedef struct DimensionRow {
    int32_t reserved0;
    int32_t reserved1;
    int16_t dim_index;
    int16_t row_type;
    int32_t row_length;
    int32_t reserved2;
    int32_t reserved3;
    int64_t lower_bound;
    int64_t upper_bound;
    int16_t element_prec;
    int16_t element_collation;
    char kind;
    char prefix_digit;
    char order;
    char reserved4[29];
    char name[256];
} DimensionRow;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(offsetof(MetaDescriptor, entries) == ADF_META_HEADER_SIZE, "MetaDescriptor header");
static_assert(sizeof(MetaDescriptorEntry) == ADF_META_ENTRY_SIZE, "MetaDescriptor entry");
static_assert(sizeof(DimensionRow) == 332, "DimensionRow");
static_assert(offsetof(DimensionRow, lower_bound) == 24, "DimensionRow bounds");
static_assert(offsetof(DimensionRow, kind) == 44, "DimensionRow kind");
static_assert(offsetof(DimensionRow, name) == 76, "DimensionRow name");
#endif

/* ---- Accessors and descriptor conversions ---------------------------- */

int32_t adc_meta_ndim_inf(AdfControlBlock *cb, DataValue *value, DataValue *descriptor,
                          int32_t *dimensions, int32_t *is_vector, int32_t *is_column);
int32_t adc_meta_dim_extent(AdfControlBlock *cb, DataValue *value, DataValue *descriptor,
                            int32_t dimension, int64_t *lower_bound, int64_t *extent);
int32_t adc_meta_element_type(AdfControlBlock *cb, DataValue *value, DataValue *descriptor,
                              int32_t member, DataValue *element);
int32_t adc_metapfx(AdfControlBlock *cb, DataValue *value, DataValue *descriptor, int32_t *prefix);
int32_t adc_metafix(AdfControlBlock *cb, DataValue *value, DataValue *descriptor);
int32_t adc_meta_match(AdfControlBlock *cb, DataValue *value1, DataValue *descriptor1,
                       DataValue *value2, DataValue *descriptor2);
int32_t adc_metafromdomsize(AdfControlBlock *cb, const DimensionRow *rows, int32_t meta_type,
                            int32_t *size, int64_t *element_count);
int32_t adc_metafromdom(AdfControlBlock *cb, const DimensionRow *rows, int32_t meta_type,
                        const int16_t *expected_prec, const int16_t *expected_collation,
                        MetaDescriptor *descriptor);
int32_t adc_metatodomsize(AdfControlBlock *cb, int32_t meta_type, const void *descriptor,
                          int32_t *size);
int32_t adc_metatodom(AdfControlBlock *cb, const MetaDescriptor *descriptor, int32_t meta_type,
                      DimensionRow *rows);
void bp_meta(void);

/* ---- Services of the meta types --------------------------------------- */

int32_t adc_lenchk_meta(AdfControlBlock *cb, int32_t is_user_length, DataValue *in, DataValue *out);
int32_t adc_getempty_meta(AdfControlBlock *cb, DataValue *value);
int32_t adc_klen_meta(AdfControlBlock *cb, int32_t flags, DataValue *value, int32_t *length);
int32_t adc_kcvt_meta(AdfControlBlock *cb, int32_t flags, DataValue *value, char *text,
                      int32_t *length);
int32_t adc_valchk_meta(AdfControlBlock *cb, DataValue *value);
int32_t adc_helem_meta(AdfControlBlock *cb, DataValue *value, DataValue *histogram);
int32_t adc_hmin_meta(AdfControlBlock *cb, DataValue *value, DataValue *histogram);
int32_t adc_hmax_meta(AdfControlBlock *cb, DataValue *value, DataValue *histogram);
int32_t adc_dhmin_meta(AdfControlBlock *cb, DataValue *value, DataValue *histogram);
int32_t adc_dhmax_meta(AdfControlBlock *cb, DataValue *value, DataValue *histogram);
int32_t adc_isminmax_meta(AdfControlBlock *cb, DataValue *value);
int32_t adc_hg_dtln_meta(AdfControlBlock *cb, DataValue *value, DataValue *histogram);
int32_t adc_minmaxdv_meta(AdfControlBlock *cb, DataValue *min, DataValue *max);
int32_t adc_tmlen_meta(AdfControlBlock *cb, DataValue *value, int32_t *default_width,
                       int32_t *worst_width);
int32_t adc_tmcvt_meta(AdfControlBlock *cb, DataValue *value, DataValue *out, int32_t *written);
int32_t adc_dbtoev_meta(AdfControlBlock *cb, DataValue *value, DataValue *export_value);
/* In no slot. */
int32_t adc_compare_meta(AdfControlBlock *cb, DataValue *a, DataValue *b, int32_t *result);
int32_t adc_hashprep_meta(AdfControlBlock *cb, DataValue *value, DataValue *hash);
int32_t adc_dbcvtev_meta(AdfControlBlock *cb, DataValue *value, DataValue *export_value);
int32_t adc_compr_meta(AdfControlBlock *cb, DataValue *value, DataValue *out);

/* ---- Text and byte forms, conversions, compares ------------------------ */

int32_t adu_asciitometa(AdfControlBlock *cb, DataValue *text, DataValue *target_descriptor,
                        DataValue *target);
/* delimiters: open, separator and close characters, e.g. "[,]". */
int32_t adu_metatoascii(AdfControlBlock *cb, DataValue *array, DataValue *descriptor,
                        DataValue *out, const char *delimiters);
int32_t adu_bytetometa(AdfControlBlock *cb, DataValue *bytes, DataValue *target_descriptor,
                       DataValue *target);
int32_t adu_metatobyte(AdfControlBlock *cb, DataValue *array, DataValue *descriptor,
                       DataValue *result);
int32_t adu_metatobyte2arg(AdfControlBlock *cb, DataValue *array, DataValue *descriptor,
                           DataValue *length, DataValue *result);
int32_t adu_metatobyte3arg(AdfControlBlock *cb, DataValue *array, DataValue *descriptor,
                           DataValue *length, DataValue *error_flag, DataValue *result);
int32_t adu_metatometa(AdfControlBlock *cb, DataValue *array, DataValue *descriptor,
                       DataValue *target_descriptor, DataValue *target);
int32_t adu_metatometa_needed(AdfControlBlock *cb, DataValue *array, DataValue *descriptor,
                              DataValue *target_descriptor, DataValue *target, int32_t *needed);
int32_t adu_meta_compare(AdfControlBlock *cb, DataValue *array1, DataValue *descriptor1,
                         DataValue *array2, DataValue *descriptor2, int32_t *result);
int32_t adu_meta_compare_sa(AdfControlBlock *cb, DataValue *text, DataValue *array,
                            DataValue *descriptor, int32_t *result);
int32_t adu_meta_compare_as(AdfControlBlock *cb, DataValue *array, DataValue *descriptor,
                            DataValue *text, int32_t *result);
void bp_metau(void);

/* ---- Vector functions --------------------------------------------------- */

int32_t adu_vector_dimension(AdfControlBlock *cb, DataValue *vector, DataValue *descriptor,
                             DataValue *result);
int32_t adu_vector_distance(AdfControlBlock *cb, DataValue *a, DataValue *descriptor_a,
                            DataValue *b, DataValue *descriptor_b, DataValue *metric,
                            DataValue *result);
int32_t adu_vector_norm(AdfControlBlock *cb, DataValue *vector, DataValue *descriptor,
                        DataValue *kind, DataValue *result);
int32_t adu_vector_serialize(AdfControlBlock *cb, DataValue *vector, DataValue *descriptor,
                             DataValue *result);
int32_t adu_vector_serialize2(AdfControlBlock *cb, DataValue *vector, DataValue *descriptor,
                              DataValue *length, DataValue *result);
int32_t adu_vector_serialize3(AdfControlBlock *cb, DataValue *vector, DataValue *descriptor,
                              DataValue *length, DataValue *error_flag, DataValue *result);

/* ---- qxuserlen ------------------------------------------------------------ */

int32_t adu_userlen(AdfControlBlock *cb, DataValue *datatype, DataValue *length, DataValue *result);
int32_t adu_userlen_ext(AdfControlBlock *cb, DataValue *datatype, DataValue *length,
                        DataValue *descriptor, DataValue *result);

#ifdef __cplusplus
}
#endif

#endif /* ADMETA_H_INCLUDED */
