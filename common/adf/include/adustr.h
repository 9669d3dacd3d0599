/*
 * adustr.h - storing and comparing character and byte strings.
 *
 * The string move (adu_movestring), the length and address helpers of the
 * string storage, the compare-slot routines of the character and long
 * types, the lexical comparison, and the small shared helpers that every
 * string routine of the facility uses: character length by the rules in
 * force, the UTF-8-data test, the double-byte blank, the reading of
 * integer operands and the truncation policy, each by per-call-site rows.
 */
#ifndef ADUSTR_H_INCLUDED
#define ADUSTR_H_INCLUDED

#include "adf.h"
#include "cmucs2.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Error codes ---- */

#define E_ADF1014_BAD_VALUE_FOR_DT 0x21014    /* a stored count too large */
#define E_ADF1082_STRING_TRUNCATED 0x21082    /* character value cut, option 3 */
#define E_ADF1086_STRING_TRUNCATED_B 0x21086  /* piece of a byte string cut */
#define E_ADF1121_SUBSTR_INDEX_WIDTH 0x21121  /* substring_index count width */
#define E_ADF1012_NULL_TO_NONNULL_STR 0x21012 /* substr: no length, result not nullable */
#define E_ADF2005_BAD_DTLEN 0x22005           /* integer of unsupported width */
#define E_ADF2042_MEMALLOC 0x22042            /* a work area could not be had */
#define E_ADF2093_NEGATIVE_LENGTH 0x22093     /* substring with a negative length */
#define E_ADF20A1_NO_STRING_FORM 0x220A1      /* adu_lenaddr: type not taken */
#define E_ADF2106_TABLEINFO 0x22106           /* tableinfo: id width, host */
#define E_ADF5001_BAD_STRING_TYPE 0x25001     /* type without a string area */
#define E_ADF5010_UNI_TRUNCATED 0x25010       /* character value cut, option 3 */
#define E_ADF5013_BYTE_TRUNCATED 0x25013      /* byte value cut, option 3 */
#define E_ADF5060_BAD_DATE_FORMAT 0x25060     /* date_format without a legacy text */
#define E_ADF9998_INTERNAL_TEXT 0x29998       /* internal error with a text */
#define E_ADF9999_INTERNAL 0x29999            /* internal error, no parameter */

/* Datatype ids the string routines test. */
#define ADU_DT_DECIMAL 10
#define ADU_DT_PATTERN 13
#define ADU_DT_CHAR 20
#define ADU_DT_VARCHAR 21
#define ADU_DT_LVCH 22
#define ADU_DT_BYTE 23
#define ADU_DT_VBYTE 24
#define ADU_DT_LBYTE 25
#define ADU_DT_NCHAR 26
#define ADU_DT_NVARCHAR 27
#define ADU_DT_LNVCHR 28
#define ADU_DT_INTEGER 30
#define ADU_DT_C 32
#define ADU_DT_TEXT 37
#define ADU_DT_LONGTEXT 41
#define ADU_DT_UTF8 47
#define ADU_DT_48 48
#define ADU_DT_UUID 55
#define ADU_DT_IPV4 66
#define ADU_DT_IPV6 67

/* ---- The string move ---- */

/* Stores length source bytes of type source_type (0: plain character data)
 * into the destination, padding or counting it, under the session's
 * string_truncation.  0 also when warnings were counted. */
int32_t adu_movestring(AdfControlBlock *cb, const void *source, int32_t length, int16_t source_type,
                       DataValue *destination);

/* ---- Length and address of a string value ---- */

int32_t adu_lenaddr(AdfControlBlock *cb, const DataValue *value, int32_t *length, char **address);
int32_t adu_3straddr(AdfControlBlock *cb, const DataValue *value, char **address);
int32_t adu_7straddr(AdfControlBlock *cb, const DataValue *value, uint16_t **address);
/* Significant length: trailing pad dropped for char, c, byte, nchar (nchar
 * in units); the stored count of the varying types; the in-row length of
 * the long types. */
int32_t adu_size(AdfControlBlock *cb, const DataValue *value, int32_t *length);
/* Stored count of characters, bytes or units. */
int32_t adu_5strcount(AdfControlBlock *cb, const DataValue *value, int32_t *count);
/* Moves count UTF-16 code units into nchar or nvarchar (also byte, byte
 * varying, text, longtext: the units' bytes) under string_truncation. */
int32_t adu_moveunistring(AdfControlBlock *cb, const uint16_t *source, int32_t count,
                          DataValue *destination);
/* Non-zero for the long and geometry types (either sign). */
int32_t adu_is_long_type(int32_t datatype);
/* Low 32 bits of the length in a long value's in-row reference. */
int32_t adu_inrow_length(const DataValue *value);
/* 1 when the type id (either sign) is of the character class, else 0. */
int32_t DB_TYPE_CLASS_IS_CHAR(int32_t datatype);
/* The truncation option for a caller that cut a result itself. */
int32_t adu_record_value_truncation(AdfControlBlock *cb, int32_t byte_flag);

/* ---- Substring, position and length ---- */

int32_t adu_strextract(AdfControlBlock *cb, DataValue *source, int32_t start, int32_t length,
                       DataValue *result);
int32_t adu_6strleft(AdfControlBlock *cb, DataValue *source, DataValue *n, DataValue *result);
int32_t adu_10strright(AdfControlBlock *cb, DataValue *source, DataValue *n, DataValue *result);
int32_t adu_20substr(AdfControlBlock *cb, DataValue *source, DataValue *from, DataValue *result);
int32_t adu_21substrlen(AdfControlBlock *cb, DataValue *source, DataValue *from, DataValue *length,
                        DataValue *result);
int32_t adu_20osubstr(AdfControlBlock *cb, DataValue *source, DataValue *from, DataValue *result);
int32_t adu_21osubstrlen(AdfControlBlock *cb, DataValue *source, DataValue *from, DataValue *length,
                         DataValue *result);
int32_t adu_16strindex(AdfControlBlock *cb, DataValue *source, DataValue *position,
                       DataValue *result);
int32_t adu_12strsize(AdfControlBlock *cb, DataValue *value, DataValue *result);
int32_t adu_22charlength(AdfControlBlock *cb, DataValue *value, DataValue *result);
int32_t adu_23octetlength(AdfControlBlock *cb, DataValue *value, DataValue *result);
int32_t adu_24bitlength(AdfControlBlock *cb, DataValue *value, DataValue *result);
/* Copies a char, c, varchar, text or longtext value into buffer with a NUL
 * after it (the buffer holds the value's length plus one); returns buffer. */
char *adu_13strtocstr(const DataValue *value, char *buffer);

/* ---- Concatenation and conversions to text and bytes ---- */

int32_t adu_4strconcat(AdfControlBlock *cb, DataValue *first, DataValue *second, DataValue *result);
int32_t adu_1strtostr(AdfControlBlock *cb, DataValue *source, DataValue *result);
int32_t adu_notrm(AdfControlBlock *cb, DataValue *source, DataValue *result);
int32_t adu_1cvrt_date(AdfControlBlock *cb, DataValue *seconds, DataValue *result);
int32_t adu_1cvrt_date4(AdfControlBlock *cb, DataValue *seconds, DataValue *result);
int32_t adu_2cvrt_time(AdfControlBlock *cb, DataValue *seconds, DataValue *result);
int32_t adu_18cvrt_gmt(AdfControlBlock *cb, DataValue *seconds, DataValue *result);
int32_t adu_17structure(AdfControlBlock *cb, DataValue *number, DataValue *result);
int32_t adu_xyzzy(AdfControlBlock *cb, DataValue *value, DataValue *result);
int32_t adu_2alltobyte(AdfControlBlock *cb, DataValue *value, DataValue *result);
int32_t adu_3alltobyte(AdfControlBlock *cb, DataValue *value, DataValue *length, DataValue *result);
int32_t adu_3alltobyte3(AdfControlBlock *cb, DataValue *value, DataValue *length, DataValue *flag,
                        DataValue *result);
int32_t adu_lvch_move(AdfControlBlock *cb, DataValue *source, DataValue *destination);
int32_t adu_2lvch_move(AdfControlBlock *cb, DataValue *source, DataValue *ignored,
                       DataValue *destination);

/* ---- Comparison ---- */

/* Compare slots (ADC_COMPARE_FUNC). */
int32_t adu_ccmp(AdfControlBlock *cb, DataValue *first, DataValue *second, int32_t *result);
int32_t adu_varcharcmp(AdfControlBlock *cb, DataValue *first, DataValue *second, int32_t *result);
int32_t adu_textcmp(AdfControlBlock *cb, DataValue *first, DataValue *second, int32_t *result);
int32_t adu_lvarcharcmp(AdfControlBlock *cb, DataValue *first, DataValue *second, int32_t *result);
int32_t adu_longcmp(AdfControlBlock *cb, DataValue *first, DataValue *second, int32_t *result);

/* With pattern non-zero the QUEL pattern codes 0x01-0x04 match as patterns. */
int32_t adu_lexcomp(AdfControlBlock *cb, int32_t pattern, DataValue *first, DataValue *second,
                    int32_t *result);

/* One character of each string: installation rules, and UTF-8 rules. */
int32_t cmicmpcaselen(const unsigned char *first, const unsigned char *first_end,
                      const unsigned char *second, const unsigned char *second_end);
int32_t cmicmpcaselen_UTF8(const unsigned char *first, const unsigned char *first_end,
                           const unsigned char *second, const unsigned char *second_end);

/* ---- Routines of other families reached from here ---- */

/* Compares two UTF-16 strings under a Unicode collation. */
int32_t aduucmp(AdfControlBlock *cb, int32_t mode, const uint16_t *first, const uint16_t *first_end,
                const uint16_t *second, const uint16_t *second_end, int32_t *result,
                int16_t collation);
/* Compares two UTF-8 character values under the Unicode collation. */
int32_t adu_nvchr_utf8comp(AdfControlBlock *cb, int32_t pattern, DataValue *first,
                           DataValue *second, int32_t *result);
/* Converts a value to or from nchar and nvarchar by the pair of types. */
int32_t adu_nvchr_coerce(AdfControlBlock *cb, DataValue *source, DataValue *result);
/* Joins two national values into a nchar or nvarchar result. */
int32_t adu_nvchr_concat(AdfControlBlock *cb, DataValue *first, DataValue *second,
                         DataValue *result);
/* UTF-16 value into a character value as UTF-8. */
int32_t adu_nvchr_toutf8(AdfControlBlock *cb, DataValue *source, DataValue *result);
/* Installation text into UTF-8, and UTF-8 into installation text. */
int32_t adu_translit_utf8(AdfControlBlock *cb, DataValue *source, DataValue *result);
int32_t adu_translit_ncs(AdfControlBlock *cb, DataValue *source, DataValue *result);
/* Streams a value through a character converter (block: ConversionBlock). */
int32_t adu_cmfn_streamer(AdfControlBlock *cb, CM_CONVERTER converter, ConversionBlock *block,
                          DataValue *source, DataValue *target);
/* lower(), upper() and initcap() of char, varchar, c, text and long
 * varchar: the text through a case mapper of the compatibility layer. */
int32_t adu_str_casemap(AdfControlBlock *cb, DataValue *source, DataValue *target,
                        CM_CONVERTER mapper);
int32_t adu_9strlower(AdfControlBlock *cb, DataValue *source, DataValue *target);
int32_t adu_15strupper(AdfControlBlock *cb, DataValue *source, DataValue *target);
int32_t adu_str_initcap(AdfControlBlock *cb, DataValue *source, DataValue *target);
/* The QUEL-style comparison of two nvarchar values (pattern codes 1-4 in
 * the second); c_flag: trailing and embedded blanks are ignored. */
int32_t adu_ulexcomp(AdfControlBlock *cb, DataValue *first, DataValue *second, int32_t *result,
                     int32_t c_flag);
/* The long value behind a locator. */
int32_t adu_locator_to_cpn(AdfControlBlock *cb, DataValue *locator, DataValue *coupon);

/* ---- Shared helpers ---- */

/* Character rules: which lengths a character has. */
#define ADU_RULES_SINGLE 0
#define ADU_RULES_DOUBLE 1
#define ADU_RULES_UTF8 2

/* Collation ids 1, 2, 6, 7 and 8 mark UTF-8 data. */
#define ADU_UTF8_COLLATIONS 0x1C6u

/* Non-zero when the collation id (read as unsigned) marks UTF-8 data. */
int32_t adu_collation_utf8(int16_t collation);
/* Non-zero when the value is UTF-8 data: a UTF-8 installation, or its
 * collation marks it. */
int32_t adu_is_utf8_data(const DataValue *value);
/* The installation's rules: UTF-8, double-byte or single-byte. */
int32_t adu_install_rules(void);
/* Byte length of the character at p under the rules. */
int32_t adu_charlen(int32_t rules, const unsigned char *p);
/* Non-zero when [p, end) starts with the double-byte blank 0xA1 0xA1 of a
 * multi-byte installation; utf8_walk: the text is walked as UTF-8. */
int32_t adu_dblblank(const unsigned char *p, const unsigned char *end, int32_t utf8_walk);

/* ---- Integer operands, by call site ---- */

/* Widths a site takes. */
#define ADU_W1 0x1
#define ADU_W2 0x2
#define ADU_W4 0x4
#define ADU_W8 0x8
#define ADU_W1248 (ADU_W1 | ADU_W2 | ADU_W4 | ADU_W8)
#define ADU_W248 (ADU_W2 | ADU_W4 | ADU_W8)

/* What an 8-byte value outside -2^31 .. 2^31-1 does. */
#define ADU_WIDE_WHOLE 0 /* read as it is */
#define ADU_WIDE_CLAMP 1 /* clamped into the 32-bit range */
#define ADU_WIDE_ERROR 2 /* either side is an error */
#define ADU_WIDE_ABOVE 3 /* above 2^31-1 is an error; below is read whole */

typedef struct AduIntSite {
    const char *ai_site;       /* the function and operand, for readers */
    uint8_t ai_widths;         /* ADU_W... */
    uint8_t ai_wide;           /* ADU_WIDE_... */
    int32_t ai_wide_code;      /* code of an 8-byte value out of range */
    const char *ai_wide_text;  /* its text (0x29998), null = none */
    int32_t ai_width_code;     /* code of another width; 0 = read as 0 */
    const char *ai_width_text; /* its text (0x29998), null = none */
    int32_t ai_type_code;      /* non-zero: not an integer gives this */
} AduIntSite;

enum AduIntSiteId {
    ADU_INT_CHR,                 /* chr: widths 1-8, any other reads 0 */
    ADU_INT_TABLEINFO_TABLE,     /* tableinfo table id */
    ADU_INT_TABLEINFO_INDEX,     /* tableinfo index id */
    ADU_INT_NVCHR_LEFT,          /* national left, count */
    ADU_INT_NVCHR_RIGHT,         /* national right, count */
    ADU_INT_NVCHR_SHIFT,         /* national shift, count */
    ADU_INT_NVCHR_CHAREXTRACT,   /* national charextract, position */
    ADU_INT_NVCHR_SUBSTR1_START, /* national substring of two operands, start */
    ADU_INT_NVCHR_SUBSTR2_FROM,  /* national substring of three operands, start */
    ADU_INT_NVCHR_SUBSTR2_FOR,   /* national substring of three operands, length */
    ADU_INT_NVCHR_INSTR_START,   /* national instr, start */
    ADU_INT_NVCHR_INSTR_OCCUR,   /* national instr, occurrence */
    ADU_INT_INSTR_START,         /* character instr, start */
    ADU_INT_INSTR_OCCUR,         /* character instr, occurrence */
    ADU_INT_STRSHIFT,            /* shift, count */
    ADU_INT_POSITION_START,      /* position, start */
    ADU_INT_ELEMENT,             /* element, n and count */
    ADU_INT_NVCHR_ELEMENT,       /* national element, n and count */
    ADU_INT_SUBSTR_INDEX,        /* substring_index, count (both families) */
    ADU_INT_WHOLE,               /* numeric reading, is boolean, pads, repeat */
    ADU_INT_SITES
};

extern const AduIntSite Adu_int_sites[ADU_INT_SITES];

/* Reads the integer operand by its db_length under the site's row. */
int32_t adu_int_operand(AdfControlBlock *cb, int32_t site, const DataValue *operand,
                        int64_t *value);

/* Integer results. */
#define ADU_IRES_2OR4 0 /* 2 bytes when db_length is 2, else 4 */
#define ADU_IRES_248 1  /* 2, 4 or 8 bytes, else 0x29999 */
#define ADU_IRES_1248 2 /* 1, 2, 4 or 8 bytes, else 0x22005 */

/* Stores value in the integer result by the rule. */
int32_t adu_int_result(AdfControlBlock *cb, int32_t rule, DataValue *result, int64_t value);

/* ---- Truncation policy, by call site ---- */

/* Which units of a cut-off tail do not matter. */
#define ADU_TAIL_ANY 0    /* every cut unit matters */
#define ADU_TAIL_BLANK 1  /* 0x20 bytes do not */
#define ADU_TAIL_ZERO 2   /* 0x00 bytes do not */
#define ADU_TAIL_UBLANK 3 /* U+0020 units (little-endian) do not */

/* When the counters rise (never under option 3, which fails). */
#define ADU_COUNT_WARN 0    /* any option but 1 (values other than 1-3 act as 2) */
#define ADU_COUNT_ALWAYS 1  /* every option, 1 included */
#define ADU_COUNT_OPTION2 2 /* option 2 only */

typedef struct AduTruncSite {
    const char *at_site; /* for readers */
    int32_t at_code;     /* option 3 */
    uint8_t at_param;    /* the code carries the whole source as its parameter */
    uint8_t at_bytes;    /* byte_trunc_count, else char_trunc_count */
    uint8_t at_tail;     /* ADU_TAIL_... */
    uint8_t at_counting; /* ADU_COUNT_... */
    uint8_t at_keep;     /* on failure the part that fits is already stored */
} AduTruncSite;

enum AduTruncSiteId {
    ADU_TRUNC_MOVE_CHAR,          /* character move */
    ADU_TRUNC_MOVE_BYTE,          /* byte move of a byte-class source */
    ADU_TRUNC_MOVE_BYTE_CHARSRC,  /* byte move of a character source */
    ADU_TRUNC_MOVE_NATIONAL,      /* character move into nchar, nvarchar */
    ADU_TRUNC_ELEMENT,            /* element of a character string */
    ADU_TRUNC_SUBSTR_INDEX,       /* substring_index of a character string */
    ADU_TRUNC_NVCHR_ELEMENT,      /* element of a national string */
    ADU_TRUNC_NVCHR_SUBSTR_INDEX, /* substring_index of a national string */
    ADU_TRUNC_REPEAT,             /* repeat */
    ADU_TRUNC_REPLACE,            /* replace of character strings */
    ADU_TRUNC_REPLACE_RAW_PIECE,  /* replace of byte strings: piece of s */
    ADU_TRUNC_REPLACE_RAW_NEW,    /* replace of byte strings: the replacement */
    ADU_TRUNC_REPLACE_UNI,        /* replace of national strings */
    ADU_TRUNC_SITES
};

extern const AduTruncSite Adu_trunc_sites[ADU_TRUNC_SITES];

/* A result of the site does not fit: tail (tail_bytes) is what is cut off,
 * whole (whole_bytes) the message parameter.  Answers the error status
 * under option 3 when the tail matters (nothing counted), else 0 after
 * counting as the row says; *counted (may be null) tells whether a
 * truncation was counted or reported. */
int32_t adu_trunc_apply(AdfControlBlock *cb, int32_t site, const void *tail, int32_t tail_bytes,
                        const void *whole, int32_t whole_bytes, int32_t *counted);

#ifdef __cplusplus
}
#endif

#endif /* ADUSTR_H_INCLUDED */
