/*
 * adf.h - the datatype facility's shared records, seen by every caller.
 *
 * One definition for the whole program: DataValue, the status values and
 * error classes, the error area (AdfErrorBlock, ErrorParameter) and the
 * per-session AdfControlBlock, plus the facility's exported routines as
 * they are written.  The registry and server records live in adfint.h,
 * which this header pulls in at its end, so including adf.h gives all.
 *
 * Plain C records (the product's runtime libraries are C); usable from C++.
 */
#ifndef ADF_H_INCLUDED
#define ADF_H_INCLUDED

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status values and error classes ------------------------------- */

#define STATUS_OK 0
#define STATUS_INFO 2
#define STATUS_WARN 4
#define STATUS_ERROR 5
#define STATUS_SEVERE 9

#define ERRCLASS_FACILITY 1 /* the message is that of the facility code */
#define ERRCLASS_USER 2     /* the message is that of user_error */

/* Query languages (AdfControlBlock.query_language). */
#define ADF_QUEL 1
#define ADF_SQL 2

/* string_truncation: what happens to a result that does not fit. */
#define ADF_TRUNC_IGNORE 1 /* cut silently */
#define ADF_TRUNC_WARN 2   /* cut, count a warning */
#define ADF_TRUNC_ERROR 3  /* record an error */

/* status_flags: read by the host after a statement. */
#define ADF_STATUS_TIME_CONSTANT 0x1 /* the statement's time constant was used */
#define ADF_STATUS_SUBSTITUTED 0x2   /* a character was substituted */
#define ADF_STATUS_CLOCK_READ 0x4    /* the real clock was read */

/* Records defined by the subsystems that own them; only pointers here. */
struct ServerControlBlock;
struct OperationEntry;
struct FunctionInstanceDescriptor;
struct QueryConstantMap;
struct ByteCollationTable;
struct UnicodeCollationTable;

/* ---- DataValue: the descriptor of one value ------------------------ */

typedef struct DataValue {
    void *db_data;        /* the value bytes */
    int32_t db_length;    /* bytes, a varying type's 2-byte count and a
                             nullable type's trailing null byte included */
    int16_t db_datatype;  /* type id; negative = the nullable variant */
    int16_t db_prec;      /* precision*256 + scale (decimal); fractional
                             second digits (date and time types) */
    int16_t db_collation; /* collation id (read as unsigned) */
    int16_t db_metaloc;   /* where an array or vector descriptor sits */
} DataValue;

/* db_metaloc codes. */
#define ADF_META_NONE 0
#define ADF_META_DIMS_AT_DATA (-3)
#define ADF_META_DIMS_INLINE (-4)
#define ADF_META_DESC_AT_DATA (-5)
#define ADF_META_DESC_INLINE (-6)
#define ADF_META_USERTYPE_INLINE (-8)
#define ADF_META_ENUM_INLINE (-10)
#define ADF_META_DOMAIN_INLINE (-12)

/* Bit 0x01 of a nullable value's last byte set means NULL. */
#define ADF_NULL_BIT 0x01

/* Nullable-value helpers.  A nullable value (negative type id) carries one
 * extra trailing byte; these never touch memory outside db_data[0 ..
 * db_length - 1], and a value without data or without room for the null
 * byte is treated as not NULL (the setters leave it alone). */
static inline int adf_is_nullable(const DataValue *dv) { return dv->db_datatype < 0; }

static inline int16_t adf_base_type(int16_t id)
{
    /* -32768 has no positive twin; it is no valid id and stays as it is */
    return (id < 0 && id != INT16_MIN) ? (int16_t)-id : id;
}

static inline int adf_is_null(const DataValue *dv)
{
    if (dv->db_datatype >= 0 || dv->db_data == NULL || dv->db_length < 1) return 0;
    return (((const unsigned char *)dv->db_data)[dv->db_length - 1] & ADF_NULL_BIT) != 0;
}

static inline void adf_set_null(DataValue *dv)
{
    if (dv->db_datatype < 0 && dv->db_data != NULL && dv->db_length >= 1)
        ((unsigned char *)dv->db_data)[dv->db_length - 1] |= ADF_NULL_BIT;
}

static inline void adf_clear_null(DataValue *dv)
{
    if (dv->db_datatype < 0 && dv->db_data != NULL && dv->db_length >= 1)
        ((unsigned char *)dv->db_data)[dv->db_length - 1] = 0;
}

/* ---- The error area ------------------------------------------------ */

/* One message parameter: size 0 = NUL-terminated text at value, else
 * that many bytes (4 for an i32, 2 for an i16). */
typedef struct ErrorParameter {
    int32_t size;
    const void *value;
} ErrorParameter;

#define ADF_MAX_ERROR_PARAMETERS 4
#define ADF_SQLSTATE_LENGTH 5

typedef struct AdfErrorBlock {
    int32_t err_code;                   /* last recorded condition, 0 = none */
    int32_t err_class;                  /* ERRCLASS_FACILITY or ERRCLASS_USER */
    int32_t user_error;                 /* user-visible number of a class-2 code */
    char sqlstate[ADF_SQLSTATE_LENGTH]; /* not NUL-terminated */
    int32_t msg_buffer_length;          /* set by the host */
    int32_t msg_length;                 /* formatted length, 0 = none */
    char *msg_buffer;                   /* the host's buffer; null = no text */
    int32_t reported_code;              /* number whose message was looked up */
    int32_t err_data;                   /* always 0 when recorded or cleared */
    const char *source_file;            /* reporting unit */
    int32_t source_line;
} AdfErrorBlock;

/* ---- AdfControlBlock: one per session ------------------------------ */

#define ADF_LANGUAGE_COUNT 9 /* function languages 0 to 8 */

/* The host's allocator for function-language memory: (context, bytes). */
typedef void *(*ADF_HOST_ALLOC)(void *context, size_t size);

typedef struct AdfControlBlock {
    struct ServerControlBlock *server_block;

    int32_t date_format; /* session date-format code 0..13 */

    char money_symbol[8];   /* NUL-terminated currency text */
    int32_t money_sign_pos; /* 0 leading, 1 trailing, 2 none */
    int32_t money_prec;     /* 0..2 */

    int32_t decimal_given; /* non-zero: decimal_char holds the session's */
    char decimal_char[4];  /* first byte is the decimal character */

    /* Output formats (display widths and float formats). */
    int32_t c0_width; /* fixed character/byte, bit types, logical keys */
    int32_t t0_width; /* varying text and byte types */
    int32_t i1_width;
    int32_t i2_width;
    int32_t i4_width;
    int32_t i8_width;
    int32_t f4_width;
    int32_t f8_width;
    int32_t f4_prec;
    int32_t f8_prec;
    char f4_style; /* format letter; 'l' = no fixed width */
    char f8_style;

    AdfErrorBlock err_block;

    /* Warning and replacement counters. */
    int32_t warning_count;
    int32_t c_replaced_count;
    int32_t text_replaced_count;
    int32_t absdate_skipped_count;
    uint64_t char_trunc_count;
    uint64_t byte_trunc_count;

    int32_t query_language; /* ADF_QUEL or ADF_SQL */

    const char *null_string; /* text shown for NULL */
    int32_t null_string_length;

    struct QueryConstantMap *query_constants; /* null = compute each time */

    int32_t message_language;
    int32_t max_string_length;

    struct ByteCollationTable *byte_collation; /* null = none */
    void *timezone;                            /* the session's time-zone handle */

    uint32_t client_flags; /* capabilities the client announced */

    int16_t max_decimal_precision;
    int32_t decimal_scale_mode;

    uint16_t string_truncation; /* ADF_TRUNC_IGNORE, _WARN or _ERROR */

    int32_t year_cutoff; /* two-digit-year cutoff; -1 = current century */

    struct UnicodeCollationTable *unicode_collation; /* null = none */

    uint16_t conversion_option; /* 1 = substitute unconvertible characters */
    int32_t substitution_char;

    int16_t normal_form; /* 1 NFC, 0 NFD */
    uint16_t compat_flags;
    uint8_t status_flags; /* ADF_STATUS_... */
    uint32_t session_flags;

    int32_t nbr_length;          /* set by the host */
    uint8_t money_right_justify; /* pad money text to 20 */

    /* One block per function language, indexed by language number. */
    void *language_sessions[ADF_LANGUAGE_COUNT];

    /* Session-registered operators and function instances. */
    struct OperationEntry *session_operators; /* ascending op_id */
    int16_t next_session_opid;
    int16_t lowest_session_fiid;                     /* -4 or above: none handed out */
    struct FunctionInstanceDescriptor **session_fis; /* slot -id - 5 */
    uint32_t registry_flags;

    /* The host's allocation routine for the function languages. */
    ADF_HOST_ALLOC host_alloc;
    void *host_alloc_context;
} AdfControlBlock;

/* ---- Exported routines --------------------------------------------- */

/* Record a condition in cb's error area and return the status that
 * belongs to the code.  item_count counts the (i32 size, value pointer)
 * items that follow, two per parameter, at most eight. */
int32_t aduErrorFcn(AdfControlBlock *cb, int32_t code, const char *source_file, int32_t source_line,
                    int32_t item_count, ...);

/* Escape a NUL-terminated text in place for a single-quoted constant of
 * the engine's query syntax: a backslash before every ' and \.  Returns 0,
 * or -1 (text unchanged) when the escaped text and its NUL would not fit
 * in size bytes. */
int adf_zelk_escape_string(char *text, size_t size);

/* The same for a text inside a JSON string: \b \t \n \f \r for those
 * controls, \u00XX for every other byte below 0x20, and a backslash before
 * " and \.  Same fit rule. */
int adf_zelk_escape_json_string(char *text, size_t size);

#ifdef __cplusplus
}
#endif

#include "adfint.h"

#endif /* ADF_H_INCLUDED */
