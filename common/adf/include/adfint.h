/*
 * adfint.h - the facility's registry and server records.
 *
 * The datatype table row (DatatypeEntry) and its common-service slots, the
 * operation table row, function-instance descriptors and their lookup rows,
 * result-length rules, the resolution request, the ServerControlBlock with
 * its HostFunctionTable, the large-object request records, the character
 * converter block, and the exported registry tables and filler buffers.
 *
 * Sizes that other programs rely on are fixed by static assertions at the
 * end of this header (x86-64, LP64).
 */
#ifndef ADFINT_H_INCLUDED
#define ADFINT_H_INCLUDED

#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Records owned by other subsystems, passed by pointer only here. */
struct KeyBuildBlock;
struct LongValueWorkspace;

typedef struct KeyBuildBlock KeyBuildBlock;
typedef struct LongValueWorkspace LongValueWorkspace;

/* A routine of a table whose arguments depend on the row (function
 * instance routines, empty service slots): callers convert it to the
 * right type before calling. */
typedef int32_t (*ADF_ROUTINE)(void);

/* ---- Datatype table --------------------------------------------------- */

#define ADI_MAX_TYPE_INDEX 426   /* valid type indexes 1 .. 426 */
#define ADI_TYPE_INDEX_COUNT 427 /* slots 0 .. 426 */
#define ADI_COERCE_MAP_BYTES 56  /* one bit per type index */
#define ADI_DT_NAME_SIZE 66
#define ADI_SERVICE_SLOTS 25

/* dt_stat bits. */
#define DT_STAT_BUILTIN_1 0x1 /* ordinary built-in types */
#define DT_STAT_BUILTIN_2                                                                          \
    0x2                            /* ordinary built-in and user types;
                                        required for a histogram */
#define DT_STAT_USER 0x4           /* always set on user types */
#define DT_STAT_EXPORT_ALT 0x8     /* always exported in its alternative form */
#define DT_STAT_EXPORT_CLIENT 0x10 /* export form depends on the client */
#define DT_STAT_NO_KEY_RTNS 0x20   /* user type: no key/minmax/hash routine */
#define DT_STAT_NO_COMPARE 0x40    /* user type: no comparison routine */
#define DT_STAT_NO_HISTOGRAM 0x80  /* no histogram routines */
#define DT_STAT_LARGE_OBJECT 0x100 /* segmented through the host */
#define DT_STAT_LAST_SLOT 0x200    /* user type: last slot's routine required */
#define DT_STAT_LOCATOR 0x400      /* locator type */
#define DT_STAT_ATTR_800 0x800     /* attribute a user definition may give */
#define DT_STAT_META 0x1000        /* array, domain, user type, enum */

/* dt_family_id values. */
#define DT_FAMILY_DATE 3
#define DT_FAMILY_GEOMETRY 56

/* Common-service slot routines (the control block first, status back). */
typedef int32_t (*ADC_LENCHK_FUNC)(AdfControlBlock *cb, int32_t is_user_length, DataValue *in,
                                   DataValue *out);
typedef int32_t (*ADC_COMPARE_FUNC)(AdfControlBlock *cb, DataValue *a, DataValue *b,
                                    int32_t *result);
typedef int32_t (*ADC_KEYBLD_FUNC)(AdfControlBlock *cb, KeyBuildBlock *kb);
typedef int32_t (*ADC_GETEMPTY_FUNC)(AdfControlBlock *cb, DataValue *value);
typedef int32_t (*ADC_KLEN_FUNC)(AdfControlBlock *cb, int32_t flags, DataValue *value,
                                 int32_t *length);
typedef int32_t (*ADC_KCVT_FUNC)(AdfControlBlock *cb, int32_t flags, DataValue *value, char *text,
                                 int32_t *length);
typedef int32_t (*ADC_VALCHK_FUNC)(AdfControlBlock *cb, DataValue *value);
typedef int32_t (*ADC_HASHPREP_FUNC)(AdfControlBlock *cb, DataValue *value, DataValue *hash);
/* helem, hmin, hmax, dhmin, dhmax, hg_dtln: value in, histogram out. */
typedef int32_t (*ADC_HIST_FUNC)(AdfControlBlock *cb, DataValue *value, DataValue *histogram);
typedef int32_t (*ADC_ISMINMAX_FUNC)(AdfControlBlock *cb, DataValue *value);
typedef int32_t (*ADC_XFORM_FUNC)(AdfControlBlock *cb, LongValueWorkspace *ws);
typedef int32_t (*ADC_SEGLEN_FUNC)(AdfControlBlock *cb, int16_t datatype, DataValue *segment);
typedef int32_t (*ADC_MINMAXDV_FUNC)(AdfControlBlock *cb, DataValue *min, DataValue *max);
typedef int32_t (*ADC_TMLEN_FUNC)(AdfControlBlock *cb, DataValue *value, int32_t *default_width,
                                  int32_t *worst_width);
typedef int32_t (*ADC_TMCVT_FUNC)(AdfControlBlock *cb, DataValue *value, DataValue *out,
                                  int32_t *written);
typedef int32_t (*ADC_DBTOEV_FUNC)(AdfControlBlock *cb, DataValue *value, DataValue *export_value);

/* The 25 service slots of a datatype, in slot order; null = empty. */
typedef struct CommonServiceTable {
    ADC_LENCHK_FUNC adc_lenchk;     /* 0 */
    ADC_COMPARE_FUNC adc_compare;   /* 1 */
    ADC_KEYBLD_FUNC adc_keybld;     /* 2 */
    ADC_GETEMPTY_FUNC adc_getempty; /* 3 */
    ADC_KLEN_FUNC adc_klen;         /* 4 */
    ADC_KCVT_FUNC adc_kcvt;         /* 5 */
    ADC_VALCHK_FUNC adc_valchk;     /* 6 */
    ADC_HASHPREP_FUNC adc_hashprep; /* 7 */
    ADC_HIST_FUNC adc_helem;        /* 8 */
    ADC_HIST_FUNC adc_hmin;         /* 9 */
    ADC_HIST_FUNC adc_hmax;         /* 10 */
    ADC_HIST_FUNC adc_dhmin;        /* 11 */
    ADC_HIST_FUNC adc_dhmax;        /* 12 */
    ADC_ISMINMAX_FUNC adc_isminmax; /* 13 */
    ADC_XFORM_FUNC adc_xform;       /* 14 */
    ADC_HIST_FUNC adc_hg_dtln;      /* 15 */
    ADC_SEGLEN_FUNC adc_seglen;     /* 16: user types only */
    ADC_MINMAXDV_FUNC adc_minmaxdv; /* 17 */
    ADF_ROUTINE adc_unused18;       /* 18: never filled */
    ADF_ROUTINE adc_unused19;       /* 19: never filled */
    ADC_TMLEN_FUNC adc_tmlen;       /* 20 */
    ADC_TMCVT_FUNC adc_tmcvt;       /* 21 */
    ADC_DBTOEV_FUNC adc_dbtoev;     /* 22 */
    ADF_ROUTINE adc_unused23;       /* 23: never filled */
    ADF_ROUTINE adc_user_last;      /* 24: from a user type's definition */
} CommonServiceTable;

typedef struct CoercionEntry {
    int16_t ce_source; /* source type */
    int16_t ce_target; /* target type */
    int16_t ce_fi_id;  /* coercion instance; -1 in the terminator */
} CoercionEntry;

typedef struct DatatypeEntry {
    char dt_name[ADI_DT_NAME_SIZE]; /* lower case, NUL-padded */
    int16_t dt_id;                  /* 0 ends the table */
    int16_t dt_family_id;           /* DT_FAMILY_..., 0 otherwise */
    int16_t dt_alt_id;              /* Unicode alternative id */
    uint32_t dt_stat;               /* DT_STAT_... */
    int32_t dt_reserved;
    uint8_t dt_coerce_quel[ADI_COERCE_MAP_BYTES]; /* built at start-up */
    uint8_t dt_coerce_sql[ADI_COERCE_MAP_BYTES];  /* built at start-up */
    CoercionEntry *dt_first_coercion;             /* set at start-up */
    uint8_t dt_embed_len;                         /* 1: a length may be written into the name */
    int32_t dt_paren_pos;                         /* where "(len)" goes; -1 never */
    int32_t dt_def_len;
    int32_t dt_def_prec;
    int32_t dt_def_scale;
    int16_t dt_underlying_id; /* segment type of a long or locator type */
    CommonServiceTable dt_services;
} DatatypeEntry;

/* ---- Operation table --------------------------------------------------- */

/* op_use */
#define ADI_PREFIX 1
#define ADI_POSTFIX 2
#define ADI_INFIX 3

/* op_qlangs bits */
#define ADI_QLANG_QUEL 0x1
#define ADI_QLANG_SQL 0x2

typedef struct OperationEntry {
    const char *op_name;
    int16_t op_id;     /* -1 ends the table */
    uint8_t op_use;    /* ADI_PREFIX, ADI_POSTFIX, ADI_INFIX */
    uint8_t op_type;   /* FiKind of its instances */
    int32_t op_qlangs; /* ADI_QLANG_... */
    int32_t op_systems;
    int32_t op_flags;
    int32_t op_reserved;
    int32_t op_cntfi; /* instances outside the coercion groups */
    union {
        int32_t op_first_fi; /* table rows: index in Adi_fis, -1 none */
        /* session entries: first session (or built-in) descriptor */
        const struct FunctionInstanceDescriptor *op_first_fi_ptr;
    };
    struct OperationEntry *op_next; /* session list; null in the table */
} OperationEntry;

/* ---- Function instances ------------------------------------------------ */

/* FiKind (fi_type, op_type) */
typedef enum FiKind {
    ADI_COMPARISON = 1,
    ADI_OPERATOR = 2,
    ADI_AGGREGATE = 3,
    ADI_NORMAL = 4,
    ADI_PREDICATE = 5,
    ADI_COERCION = 6,
    ADI_COPY_COERCION = 7
} FiKind;

/* fi_npreinst: how the executor treats NULL operands. */
#define ADE_NPI_IGNORE (-2000)
#define ADE_NPI_SET_SKIP (-2001)
#define ADE_NPI_SKIP (-2002)
#define ADE_NPI_CMP_SET_SKIP (-2003)
#define ADE_NPI_CMP_SET_SKIP2 (-2004)
#define ADE_NPI_CLR_SKIP (-2005)
#define ADE_NPI_CLR_OP0NULL (-2006)
#define ADE_NPI_CKONLY (-2007)

/* fi_flags bits named by their readers. */
#define FI_FLAG_WORKAREA 0x4          /* gets a work DataValue of fi_wslength */
#define FI_FLAG_TWO_OPERAND_AGG 0x10  /* two-operand aggregate */
#define FI_FLAG_NO_SQL_COERCE 0x1000  /* coercion left out of dt_coerce_sql */
#define FI_FLAG_NO_QUEL_COERCE 0x2000 /* coercion left out of dt_coerce_quel */

/* Special ids. */
#define ADI_ANY_TYPE 39       /* matches any type in signatures */
#define ADI_FI_END (-99)      /* fi_id of the terminator row */
#define ADI_MAX_ARGS_STORED 5 /* argument types kept in a descriptor */
#define ADI_MAX_RESOLVE_ARGS 17

/* Result-length codes (fid_rltype). */
enum AdiLengthCode {
    ADI_ROW_RESULT = 0,
    ADI_O1 = 1,
    ADI_O2 = 2,
    ADI_LONGER = 3,
    ADI_SHORTER = 4,
    ADI_DIFFERENCE = 5,
    ADI_CSUM = 6,
    ADI_FIXED = 7,
    ADI_PRINT = 8,
    ADI_O1CT = 9,
    ADI_O1TC = 10,
    ADI_CHAREXTRACT = 11,
    ADI_TSUM = 12,
    ADI_ADD1 = 13,
    ADI_SUB1 = 14,
    ADI_TPRINT = 15,
    ADI_4ORLONGER = 16,
    ADI_TRANSLIT = 17,
    ADI_RESLEN = 18,
    ADI_SUMT = 19,
    ADI_P2D2 = 20,
    ADI_2XP2 = 21,
    ADI_2XM2 = 22,
    ADI_CTSUM = 23,
    ADI_SUMV = 24,
    ADI_RSLNO1CT = 25,
    ADI_DECADD = 26,
    ADI_DECMUL = 27,
    ADI_DECIMUL = 28,
    ADI_IDECMUL = 29,
    ADI_DECDIV = 30,
    ADI_DECIDIV = 31,
    ADI_IDECDIV = 32,
    ADI_DECAVG = 33,
    ADI_DECSUM = 34,
    ADI_DECINT = 35,
    ADI_DECFUNC = 36,
    ADI_DECBLEND = 37,
    ADI_BIT2CHAR = 38,
    ADI_CHAR2BIT = 39,
    ADI_COUPON = 40,
    ADI_X2P2 = 41,
    ADI_CTOU = 42,
    ADI_UTOC = 43,
    ADI_CTOVARU = 44,
    ADI_VARCTOU = 45,
    ADI_UTOVARC = 46,
    ADI_VARUTOC = 47,
    ADI_NPRINT = 48,
    ADI_NTPRINT = 49,
    ADI_CWTOVB = 50,
    ADI_DATE2DATE = 51,
    ADI_DECROUND = 52,
    ADI_DECCEILFL = 53,
    ADI_O1UNIDBL = 54,
    ADI_CASING = 55,
    ADI_TRANSLATE = 56,
    ADI_unused_57 = 57,
    ADI_unused_58 = 58,
    ADI_MINADD1 = 59,
    ADI_O1UNORM = 60,
    ADI_PATCOMP = 61,
    ADI_PATCOMPU = 62,
    ADI_O1AES = 63,
    ADI_LONGER23RES = 64,
    ADI_RPT = 65,
    ADI_CAST = 66,
    ADI_DATEFMT = 67,
    ADI_INTMATH_FIXED = 68,
    ADI_VARUTOVARC = 69,
    ADI_VARCTOVARU = 70,
    ADI_CTOVARC = 71,
    ADI_VARCTOC = 72,
    ADI_VARCTOVARC = 73,
    ADI_PREC12_FIXED = 74,
    ADI_TOCHARFMT = 75,
    ADI_TODATEFMT = 76,
    ADI_NBR = 77,
    ADI_HILBERT = 78,
    ADI_MIN_O1_OLASTLEN = 79,
    ADI_MASK_COLUMN = 80,
    ADI_ENCRYPT_VC = 81,
    ADI_XHEX_LEN = 82,
    ADI_DBMSINFO = 83,
    ADI_O1KPVIABYTE = 84,
    ADI_AES_ENCRYPT_IV = 85,
    ADI_AES_ENCRYPT_BINARY_IV = 86,
    ADI_O1META = 87,
    ADI_PRINTMETA = 88,
    ADI_METARES = 89,
    ADI_LISTAGG = 90,
    ADI_LEN_INDIRECT = 998,
    ADI_LEN_EXTERN = 999,
    ADI_LEN_EXTERN_COUNTVEC = 1000,
    ADI_UTOVARC_EXT = 1001,
    ADI_VARUTOVARC_EXT = 1002,
    ADI_UTOC_EXT = 1003,
    ADI_VARUTOC_EXT = 1004
};

typedef struct LengthSpec {
    int32_t fid_rltype;  /* AdiLengthCode */
    int32_t fid_rlength; /* a length, or for 998..1000 an instance id */
    int16_t rl_prec;
} LengthSpec;

typedef struct FunctionInstanceDescriptor {
    int16_t fi_id;      /* lookup row; ADI_FI_END ends the table */
    int16_t fi_cmplmnt; /* complement of a comparison; -1 otherwise */
    uint32_t fi_flags;
    uint8_t fi_type; /* FiKind */
    uint8_t fi_lang; /* language of a session instance; 0 built-in */
    int16_t fi_opid;
    LengthSpec fi_lenspec;
    int32_t fi_wslength;
    int16_t fi_npreinst; /* ADE_NPI_... */
    int16_t fi_numargs;
    int16_t fi_dtresult; /* negative = nullable result */
    int16_t fi_dtarg[ADI_MAX_ARGS_STORED];
} FunctionInstanceDescriptor;

/* Row k of Adi_fi_lkup, for function instance k. */
typedef struct FunctionInstanceLookup {
    const FunctionInstanceDescriptor *fl_desc; /* null = id unused */
    ADF_ROUTINE fl_routine;                    /* null: the executor handles it */
    ADF_ROUTINE fl_agg_begin;                  /* aggregates; or ADI_LEN_EXTERN* length rtn */
    ADF_ROUTINE fl_agg_end;
} FunctionInstanceLookup;

/* The request to adi_resolve. */
typedef struct ResolveBlock {
    const FunctionInstanceDescriptor *rb_fidesc; /* out; null on failure */
    int16_t rb_opid;                             /* -2 implicit, -3 explicit coercion */
    int16_t rb_numargs;
    int16_t rb_dtargs[ADI_MAX_RESOLVE_ARGS];
} ResolveBlock;

#define ADI_RESOLVE_IMPLICIT_COERCION (-2)
#define ADI_RESOLVE_CAST (-3)

/* ---- Large objects ----------------------------------------------------- */

#define PERIPH_INFO 513
#define PERIPH_GET 514
#define PERIPH_PUT 515
#define PERIPH_DELETE 516
#define PERIPH_COPY 517
#define PERIPH_FREE_OBJECTS 518
#define PERIPH_COUPON_TO_LOCATOR 519
#define PERIPH_LOCATOR_TO_COUPON 520
#define PERIPH_CLOSE 521
#define PERIPH_FREE_LOCATOR 522

#define PERIPH_BLOCK_LENGTH 136
#define PERIPH_BLOCK_TYPE 0x2001
#define PERIPH_BLOCK_TAG 0x504F5023u /* the bytes "#POP" */
#define PERIPH_LAST_SEGMENT 0x27001  /* host_error: no further segment */

/* seq_flags */
#define PERIPH_SEQ_FIRST 0x1
#define PERIPH_SEQ_LAST 0x2
#define PERIPH_SEQ_POSITIONED 0x4

/* The in-row form of a long value. */
typedef struct PeripheralValue {
    int32_t tag;
    uint32_t length_high;
    uint32_t length_low;
    uint32_t coupon_words[5]; /* the host's */
} PeripheralValue;

/* The request handed to the host's large-object service. */
typedef struct PeripheralOpBlock {
    void *blk_next;
    void *blk_prev;
    uint64_t blk_length; /* PERIPH_BLOCK_LENGTH */
    int16_t blk_type;    /* PERIPH_BLOCK_TYPE */
    char blk_reserved1[22];
    uint32_t blk_tag; /* PERIPH_BLOCK_TAG */
    char blk_reserved2[4];
    int32_t host_error; /* set by the host */
    char host_detail[20];
    uint32_t seq_flags; /* PERIPH_SEQ_... */
    int32_t writes_value;
    int32_t seg_offset;
    int32_t seg_number;
    DataValue *value_dv;
    DataValue *segment_dv;
    DataValue *segtype_dv;
    void *host_context;
    char spare[8];
} PeripheralOpBlock;

/* ---- The long-value work area ------------------------------------------ */

/* The header of the work area of one long-value function call (632 bytes;
 * the segment buffers follow it).  Offsets are those of a 64-bit build:
 *   0 unused (56)              56 convert_ctx           64 redeem words
 *  96 redeem's own counts (12)   108 unused (20)
 * 128 in_seg                 152 unused (24)
 * 176 seg_type               200 out_seg              224 lo_block (136)
 * 360 unused (32)            392 type_id (i16)        396 tag_not_zero
 * 400 in_prefixed            404 coupon_tag           408 out_prefixed
 * 412 out_len_high           416 out_len_low          420 state
 * 424 input piece: in_pos, in_len, in_data (8)
 * 440 output piece: out_used, out_size, out_data (8)
 * 456 segment transform (xf_...), overlaid by the string slaves' words
 *     skip_count, take_count, octet_total
 * 624 put_context
 * The transform words: xf_state (0 start, 1 segment prefix, 2 copy, 3
 * segment done, 4 finish; negative while suspended), xf_piece_start (where
 * the current output piece starts in the output), xf_seg_left (bytes of
 * the current segment still to copy), xf_seg_length (the segment length
 * read from its prefix), xf_piece_bytes (bytes written into the current
 * piece), xf_produced (characters produced: bytes, or UTF-16 units for
 * long nvarchar), xf_prefix (a segment prefix split across inputs) and
 * xf_prefix_have (its bytes gathered), xf_pending_count and xf_pending (the
 * leading bytes of a character cut at the end of an output piece). */
struct LongValueWorkspace {
    unsigned char lw_unused0[56];
    void *convert_ctx;
    int32_t redeem_state;
    int32_t redeem_nullable;
    uint32_t redeem_len_high;
    uint32_t redeem_len_low;
    int32_t redeem_test_mode;
    int32_t redeem_test_limit;
    int32_t redeem_test_count;
    int32_t redeem_no_more;
    int32_t redeem_carry;  /* a double-byte character runs into the next segment */
    uint32_t redeem_bytes; /* bytes of character data fetched */
    uint32_t redeem_chars; /* characters (units) fetched */
    unsigned char lw_unused1[20];
    DataValue in_seg;
    unsigned char lw_unused2[24];
    DataValue seg_type;
    DataValue out_seg;
    PeripheralOpBlock lo_block;
    unsigned char lw_unused3[32];
    int16_t type_id;
    int16_t lw_pad0;
    int32_t tag_not_zero;
    int32_t in_prefixed; /* segments start with a 16-bit count */
    int32_t coupon_tag;
    int32_t out_prefixed; /* output pieces start with a 16-bit count */
    uint32_t out_len_high;
    uint32_t out_len_low;
    int32_t state; /* the slave state */
    int32_t in_pos;
    int32_t in_len;
    unsigned char *in_data;
    int32_t out_used;
    int32_t out_size;
    unsigned char *out_data;
    union {
        struct {
            int32_t xf_state;
            int32_t xf_piece_start;
            int32_t xf_seg_left;
            int32_t xf_seg_length;
            int32_t xf_piece_bytes;
            int32_t xf_produced;
            unsigned char xf_prefix[2];
            unsigned char xf_prefix_have;
            unsigned char xf_pending_count;
            unsigned char xf_pending[3];
            unsigned char xf_pad;
        } xf;
        struct {
            int32_t skip_count;
            int32_t take_count;
            uint32_t octet_total;
        } slave;
        unsigned char lw_area[168];
    } u;
    void *put_context;
};

/* Slave states of the work area. */
#define LVW_RUNNING 0
#define LVW_START 1
#define LVW_NEED_INPUT 2
#define LVW_PIECE_FULL 3
#define LVW_SEGMENT_EMPTY 5
#define LVW_NO_PREFIX_ROOM 7
#define LVW_ONE_BYTE_ROOM 8

/* ---- Character converters of the compatibility layer ------------------- */

typedef struct ConversionBlock {
    void *cv_map;          /* native side's character-set map */
    void *cv_map2;         /* target map of a native-to-native conversion */
    int32_t cv_subst_char; /* the session's substitution_char */
    int32_t cv_reserved1;
    int32_t cv_flags;   /* bit 0 substitute; | 0x58; 0x20 fixed target */
    int32_t cv_src_pad; /* 32, or 0 for byte sources */
    int32_t cv_tgt_pad; /* 32, or 0 for byte targets */
    int32_t cv_reserved2;
} ConversionBlock;

/* ---- The host's services ----------------------------------------------- */

/* Slot routines of the HostFunctionTable. */
typedef int32_t (*ADF_HOST_RESTAB)(void *name1, void *name2, void *result);
typedef int32_t (*ADF_HOST_PERIPHERAL)(int32_t operation, PeripheralOpBlock *block);
/* table information (slot 3) and overflow pages (slot 4) */
typedef int32_t (*ADF_HOST_TABLEINFO)(int32_t *table_id, int32_t *index_id, int32_t kind,
                                      const char *request, int64_t *answer);
typedef int32_t (*ADF_HOST_LAST_ID)(int64_t *answer);
typedef int32_t (*ADF_HOST_LOCATION_NAME)(int32_t kind, int64_t id, char *buffer, int32_t size);
typedef int32_t (*ADF_HOST_LOCID_EXTRACT)(int32_t kind, const void *bytes, int32_t length,
                                          int32_t n, int32_t *answer);
typedef int32_t (*ADF_HOST_RESCRED)(void *name, void *kind, int32_t flag, void *result);

/* Twelve entries of an unread word and a routine; a null routine means the
 * service is absent.  Zeroed at start-up, filled by the host. */
typedef struct HostFunctionTable {
    void *restab_word; /* 0 table resolution */
    ADF_HOST_RESTAB restab;
    void *peripheral_word; /* 1 large-object service */
    ADF_HOST_PERIPHERAL peripheral;
    void *unused2_word; /* 2 */
    ADF_ROUTINE unused2;
    void *tableinfo_word; /* 3 table information */
    ADF_HOST_TABLEINFO tableinfo;
    void *overflow_pages_word; /* 4 overflow page count */
    ADF_HOST_TABLEINFO overflow_pages;
    void *unused5_word; /* 5 */
    ADF_ROUTINE unused5;
    void *unused6_word; /* 6 */
    ADF_ROUTINE unused6;
    void *last_identity_word; /* 7 last identity value */
    ADF_HOST_LAST_ID last_identity;
    void *unused8_word; /* 8 */
    ADF_ROUTINE unused8;
    void *location_name_word; /* 9 location name */
    ADF_HOST_LOCATION_NAME location_name;
    void *locid_extract_word; /* 10 location id extraction */
    ADF_HOST_LOCID_EXTRACT locid_extract;
    void *rescred_word; /* 11 credential resolution */
    ADF_HOST_RESCRED rescred;
} HostFunctionTable;

#define ADF_HOST_FUNCTION_SLOTS 12

/* dbmsinfo requests given by the host to adg_startup. */
struct DbmsinfoRequest;
typedef int32_t (*ADF_DBMSINFO_FUNC)(struct DbmsinfoRequest *request, DataValue *result,
                                     void *work);

#define ADF_DBMSINFO_NAME_MAX 64

typedef struct DbmsinfoRequest {
    ADF_DBMSINFO_FUNC request_routine;
    char request_name[ADF_DBMSINFO_NAME_MAX + 1]; /* lower case, NUL-term. */
    int32_t request_kind;                         /* 7 (74 also taken by dbmsinfo) */
    int32_t result_length;
    int32_t request_unread;
    int16_t result_type; /* 20, 21, 30, 31, 32 or 37 */
} DbmsinfoRequest;

#define ADF_DBMSINFO_TABLE_TYPE 10101
#define ADF_DBMSINFO_TABLE_TAG 0xADFDB1

/* Header of the same form as the ServerControlBlock's, then the count and
 * the requests one after another. */
typedef struct DbmsinfoRequestTable {
    void *rt_next;
    void *rt_prev;
    int64_t rt_length;
    int16_t rt_type; /* ADF_DBMSINFO_TABLE_TYPE */
    int16_t rt_host_i16;
    void *rt_host_ptr;
    int32_t rt_tag; /* ADF_DBMSINFO_TABLE_TAG */
    int32_t rt_count;
    DbmsinfoRequest rt_requests[]; /* rt_count of them */
} DbmsinfoRequestTable;

#define ADF_HOST_CONSTANTS 12

/* One per-query constant: the host's request of that name (or null) and
 * its bit 1 << k; k in the order _bintim, _cpu_ms, _et_sec, _dio_cnt,
 * _bio_cnt, _pfault_cnt, current_date, current_time, current_timestamp,
 * local_time, local_timestamp, timestamp_unix. */
typedef struct HostConstantSlot {
    DbmsinfoRequest *request;
    int32_t bit;
} HostConstantSlot;

/* ---- ServerControlBlock ------------------------------------------------ */

/* One node of the datatype-name tree. */
typedef struct TypeNameNode {
    int16_t tn_entry;  /* datatype table row of the word */
    int16_t tn_lower;  /* words sorting before */
    int16_t tn_higher; /* words sorting after */
    int16_t tn_next;   /* subtree of the following words */
    uint8_t tn_offset; /* of the word in the row's dt_name */
    uint8_t tn_length;
    int16_t tn_flags; /* TN_... */
} TypeNameNode;

#define TN_COMPLETE 0x1   /* a complete name ends with this word */
#define TN_PAREN 0x2      /* empty word: a length in parentheses */
#define TN_PAREN_NEXT 0x4 /* a length in parentheses may follow */
#define TN_EMBED_LEN 0x8  /* the type allows an embedded length */

#define ADF_TRACE_FLAGS 128
#define ADF_TRACE_VALUES 8
#define ADF_TRACE_NO_MESSAGES 8 /* flag: no message formatting */

typedef struct TraceFlagSet {
    int32_t tf_highest;     /* 127 */
    int32_t tf_lowest;      /* 0 */
    int32_t tf_value_count; /* 8 */
    uint32_t tf_bits[ADF_TRACE_FLAGS / 32];
    int32_t tf_values[ADF_TRACE_VALUES];
} TraceFlagSet;

#define ADF_SRV_TYPE 0x0CAD
#define ADF_SRV_TAG 0xADFADF

/* server_flags */
#define ADF_SRV_STARTUP_FLAG 0x2
#define ADF_SRV_UTF8 0x4
#define ADF_SRV_MULTIBYTE 0x8
#define ADF_SRV_BYTEEXTRACT_SPACE 0x10
#define ADF_SRV_CHAREXTRACT_SPACE 0x20

/* fi_group_start positions, in table order. */
#define ADF_GROUP_COMPARISON 0
#define ADF_GROUP_OPERATOR 1
#define ADF_GROUP_AGGREGATE 2
#define ADF_GROUP_NORMAL 3
#define ADF_GROUP_PREDICATE 4
#define ADF_GROUP_COPY_COERCION 5
#define ADF_GROUP_COERCION 6
#define ADF_GROUPS 7

typedef struct ServerControlBlock {
    void *sb_next;
    void *sb_prev;
    int64_t sb_length;   /* size as given to adg_startup */
    int16_t sb_type;     /* ADF_SRV_TYPE */
    int16_t sb_host_i16; /* kept by the host's memory manager */
    void *sb_host_ptr;   /* kept by the host's memory manager */
    int32_t sb_tag;      /* ADF_SRV_TAG */
    int32_t sb_one;      /* set to 1 */

    int32_t dt_table_size;
    DatatypeEntry *dt_table;
    DatatypeEntry **dt_index; /* ADI_TYPE_INDEX_COUNT primary rows */
    TypeNameNode *name_tree;

    int32_t op_table_size;
    const OperationEntry *op_table;

    CoercionEntry *coercion_table;
    int32_t coercion_count;

    int32_t fi_table_size;
    const FunctionInstanceDescriptor *fi_table;
    int32_t fi_lookup_size;
    const FunctionInstanceLookup *fi_lookup;
    int32_t fi_group_start[ADF_GROUPS]; /* -1: group empty */
    int32_t fi_count;
    int16_t max_fi_id;
    int16_t max_builtin_fi_id;

    int32_t dbmsinfo_count;
    DbmsinfoRequest *dbmsinfo_table;
    HostConstantSlot host_constants[ADF_HOST_CONSTANTS];

    HostFunctionTable *host_functions;

    TraceFlagSet trace_flags;

    float f4_one_plus_eps;
    float f4_eps;
    float f4_one_minus_eps;
    double f8_one_plus_eps;
    double f8_eps;
    double f8_one_minus_eps;

    int32_t user_fi_base;
    uint32_t server_flags; /* ADF_SRV_... */
    void *charset_map;     /* null until loaded */
} ServerControlBlock;

/* ---- Exported tables ----------------------------------------------------- */

extern const DatatypeEntry Adi_1RO_datatypes[];
extern const OperationEntry Adi_3RO_operations[];
extern const FunctionInstanceDescriptor Adi_fis[];
extern const FunctionInstanceLookup Adi_fi_lkup[];
/* Sizes of the tables in bytes, terminators included. */
extern const int32_t Adi_dts_size;
extern const int32_t Adi_3RO_ops_size;
extern const int32_t Adi_fis_size;
extern const int32_t Adi_fil_size;

/* The current ServerControlBlock, set by start-up. */
extern ServerControlBlock *Adf_globs;

/* Filler buffers: 32000 fill bytes and a NUL each, set at start-up. */
#define ADF_FILLER_LENGTH 32000
extern char *Chr_min; /* blanks */
extern char *Chr_max; /* 0xFF */
extern char *Cha_min; /* 0x00 */
extern char *Cha_max;
extern char *Vch_min;
extern char *Vch_max;
extern char *Txt_max;
extern char *Lke_min;
extern char *Lke_max;
extern char *Bit_min;
extern char *Bit_max;

#ifdef __cplusplus
}
#endif

/* ---- Fixed sizes and offsets ------------------------------------------- */

#ifdef __cplusplus
#define ADF_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define ADF_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

ADF_STATIC_ASSERT(sizeof(CommonServiceTable) == 25 * sizeof(void *),
                  "CommonServiceTable holds 25 slots");
ADF_STATIC_ASSERT(sizeof(DatatypeEntry) == 424, "DatatypeEntry is 424 bytes");
ADF_STATIC_ASSERT(offsetof(DatatypeEntry, dt_services) == 224, "services end the DatatypeEntry");
ADF_STATIC_ASSERT(sizeof(OperationEntry) == 48, "OperationEntry is 48 bytes");
ADF_STATIC_ASSERT(sizeof(FunctionInstanceDescriptor) == 44,
                  "FunctionInstanceDescriptor is 44 bytes");
ADF_STATIC_ASSERT(sizeof(FunctionInstanceLookup) == 32, "FunctionInstanceLookup is 32 bytes");
ADF_STATIC_ASSERT(sizeof(CoercionEntry) == 6, "CoercionEntry is 6 bytes");
ADF_STATIC_ASSERT(sizeof(TypeNameNode) == 12, "TypeNameNode is 12 bytes");
ADF_STATIC_ASSERT(sizeof(PeripheralValue) == 32, "PeripheralValue is 32 bytes");
ADF_STATIC_ASSERT(sizeof(PeripheralOpBlock) == 136, "PeripheralOpBlock is 136 bytes");
ADF_STATIC_ASSERT(offsetof(PeripheralOpBlock, blk_tag) == 48, "blk_tag at 48");
ADF_STATIC_ASSERT(offsetof(PeripheralOpBlock, host_error) == 56, "host_error at 56");
ADF_STATIC_ASSERT(offsetof(PeripheralOpBlock, seq_flags) == 80, "seq_flags at 80");
ADF_STATIC_ASSERT(offsetof(PeripheralOpBlock, value_dv) == 96, "value_dv at 96");
ADF_STATIC_ASSERT(offsetof(PeripheralOpBlock, spare) == 128, "spare at 128");
ADF_STATIC_ASSERT(sizeof(LongValueWorkspace) == 632, "LongValueWorkspace header is 632 bytes");
ADF_STATIC_ASSERT(offsetof(LongValueWorkspace, convert_ctx) == 56, "convert_ctx at 56");
ADF_STATIC_ASSERT(offsetof(LongValueWorkspace, in_seg) == 128, "in_seg at 128");
ADF_STATIC_ASSERT(offsetof(LongValueWorkspace, seg_type) == 176, "seg_type at 176");
ADF_STATIC_ASSERT(offsetof(LongValueWorkspace, lo_block) == 224, "lo_block at 224");
ADF_STATIC_ASSERT(offsetof(LongValueWorkspace, type_id) == 392, "type_id at 392");
ADF_STATIC_ASSERT(offsetof(LongValueWorkspace, out_len_high) == 412, "out_len_high at 412");
ADF_STATIC_ASSERT(offsetof(LongValueWorkspace, state) == 420, "state at 420");
ADF_STATIC_ASSERT(offsetof(LongValueWorkspace, in_pos) == 424, "input piece at 424");
ADF_STATIC_ASSERT(offsetof(LongValueWorkspace, out_used) == 440, "output piece at 440");
ADF_STATIC_ASSERT(offsetof(LongValueWorkspace, u) == 456, "transform words at 456");
ADF_STATIC_ASSERT(offsetof(LongValueWorkspace, put_context) == 624, "put_context at 624");
ADF_STATIC_ASSERT(sizeof(ConversionBlock) == 40, "ConversionBlock is 40 bytes");
ADF_STATIC_ASSERT(sizeof(DbmsinfoRequest) == 96, "DbmsinfoRequest is 96 bytes");
ADF_STATIC_ASSERT(sizeof(HostFunctionTable) == 12 * 2 * sizeof(void *),
                  "HostFunctionTable holds 12 entries");

#endif /* ADFINT_H_INCLUDED */
