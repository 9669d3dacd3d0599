/*
 * adudate.h - the date subsystem's shared records and its core routines:
 * the working record every date, time, timestamp and interval routine
 * works on, the calendar breakdown, the date name and template tables,
 * the per-query constant map, and the routines that read, write, compare,
 * normalise, move between zones, convert and break down date values.
 */
#ifndef ADUDATE_H_INCLUDED
#define ADUDATE_H_INCLUDED

#include <stdint.h>

#include "adf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Datatype ids of the ten date types ----------------------------- */

#define ADF_ORVANEDATE 3
#define ADF_ANSIDATE 4
#define ADF_TIME_WO_TZ 6
#define ADF_TIME_W_TZ 7
#define ADF_TIME_LOCAL_TZ 8
#define ADF_TIMESTAMP_WO_TZ 9
#define ADF_TIMESTAMP_W_TZ 18
#define ADF_TIMESTAMP_LOCAL_TZ 19
#define ADF_INTERVAL_YTOM 33
#define ADF_INTERVAL_DTOS 34
#define ADF_DATE_INTEGER 30 /* integer target: a whole number of days */

/* Stored lengths (without the null byte of a nullable value). */
#define ADF_ORVANEDATE_LEN 12
#define ADF_ANSIDATE_LEN 4
#define ADF_TIME_LEN 10
#define ADF_TIMESTAMP_LEN 14
#define ADF_INTERVAL_YTOM_LEN 3
#define ADF_INTERVAL_DTOS_LEN 12

/* ---- Error codes ------------------------------------------------------ */

#define E_ADF1001_BAD_DATE_TYPE 0x21001 /* parameter: the type id */
#define E_ADF100C_BAD_MODE 0x2100C      /* week mode outside 0..7 */
#define E_ADF1012_NULL_TO_NONNULL 0x21012
#define E_ADF1014_BAD_MONTH 0x21014 /* zone offset of a month above 12 */
#define E_ADF505E_ABS_TO_INTERVAL 0x2505E
#define E_ADF5061_DGMT_INTERVAL 0x25061
#define E_ADF5063_HRTIME_BAD 0x25063
#define E_ADF5066_BAD_DATE_CONVERSION 0x25066 /* the two kind names */
#define E_ADF5070_EMPTY_TO_ANSIDATE 0x25070
#define E_ADF5071_EMPTY_TO_TIME_WO 0x25071
#define E_ADF5072_EMPTY_TO_TIME_TZ 0x25072
#define E_ADF5073_EMPTY_TO_TS_WO 0x25073
#define E_ADF5074_EMPTY_TO_TS_TZ 0x25074
#define E_ADF5075_EMPTY_TO_YTOM 0x25075
#define E_ADF5076_EMPTY_TO_DTOS 0x25076
#define E_ADF5079_WEEK_OF_INTERVAL 0x25079

/* ---- DateWorkRecord ----------------------------------------------------- */

/* kind_flags (also the status byte of a stored orvanedate). */
#define DATE_ABSOLUTE 0x01
#define DATE_INTERVAL 0x02
#define DATE_YEAR 0x04
#define DATE_MONTH 0x08
#define DATE_DAY 0x10
#define DATE_TIME 0x20

/* state_flags. */
#define DATE_LOCAL 0x01        /* local wall-clock time of the session zone */
#define DATE_PENDING_DATE 0x02 /* a time without a date */
#define DATE_ZONE_KNOWN 0x04   /* zone_minutes is valid */
#define DATE_NEEDS_NORMAL 0x08 /* seconds/nanoseconds may be out of range */
#define DATE_FROM_TODAY 0x10   /* the parser took fields from today */

typedef struct DateWorkRecord {
    int16_t year;
    int16_t month;
    int32_t day;
    int32_t seconds;
    int32_t nanoseconds;
    int16_t zone_minutes; /* local time = GMT + offset */
    uint8_t kind_flags;
    uint8_t state_flags;
    uint16_t type_id;
} DateWorkRecord;

/* An orvanedate value, not nullable, of this length holds a record. */
#define ADF_DATE_RECORD_LEN 24

/* ---- Calendar breakdown --------------------------------------------------- */

typedef struct BrokenDownTime {
    int32_t bt_second; /* 0..59 */
    int32_t bt_nanosecond;
    int32_t bt_minute; /* 0..59 */
    int32_t bt_hour;   /* 0..23 */
    int32_t bt_mday;   /* 1..31 */
    int32_t bt_month;  /* 1..12 */
    int32_t bt_year;
    int32_t bt_wday; /* 0 Sunday .. 6 Saturday */
    int32_t bt_yday; /* 0-based */
} BrokenDownTime;

/* ---- Date name and template tables ---------------------------------------- */

typedef struct DateFormatEntry {
    const char *df_name; /* null ends the table */
    int32_t df_code;
    int32_t df_pad;
} DateFormatEntry;

typedef struct DateNameEntry {
    char dn_name[16]; /* NUL padded */
    char dn_class;    /* class letter */
    char dn_pad;
    int16_t dn_value; /* -1 unit word; am/pm 0/12; zone minutes */
} DateNameEntry;

/* Template flags. */
#define DT_TEMPLATE_INTERVAL 0x1
#define DT_TEMPLATE_AMBIGUOUS 0x2
#define DT_TEMPLATE_PARTIAL 0x4
#define DT_TEMPLATE_TIME 0x8

typedef struct DateTemplateEntry {
    char dt_key[21]; /* prefix letter + shape */
    char dt_fields[11];
    int32_t dt_result_type;
    int32_t dt_flags;
} DateTemplateEntry;

extern const DateFormatEntry Adu_date_format_list[];
extern const char Adu_dformat_prefix[];
extern const DateNameEntry Adu_datename[];
extern const int32_t Adu_dt_size;
extern const DateNameEntry _No_datename;
extern const int32_t Adu_qx_dmsize[12];

/* Month names for the date output: rows 0..11 by month number less one. */
typedef struct MonthNameEntry {
    const char *mn_name; /* null ends the table */
    int32_t mn_month;
    int32_t mn_pad;
} MonthNameEntry;
extern const MonthNameEntry Adu_monthtab[24];

const DateNameEntry *ad0_13tab_look(const char *name, const DateNameEntry *table, int32_t rows);
const DateNameEntry *adu_monthname_lookup(const char *name, int32_t length);
const DateTemplateEntry *adu_dttemplate_lookup(const char *key, int32_t length);
int32_t adu_date_format(const char *name);
const char *adu_date_string(int32_t code);

/* ---- Per-query constants ---------------------------------------------------- */

/* Entry bits, 1 << slot index. */
#define ADF_QC_BINTIM 0x1
#define ADF_QC_CPU_MS 0x2
#define ADF_QC_ET_SEC 0x4
#define ADF_QC_DIO_CNT 0x8
#define ADF_QC_BIO_CNT 0x10
#define ADF_QC_PFAULT_CNT 0x20
#define ADF_QC_CURRENT_DATE 0x40
#define ADF_QC_CURRENT_TIME 0x80
#define ADF_QC_CURRENT_TIMESTAMP 0x100
#define ADF_QC_LOCAL_TIME 0x200
#define ADF_QC_LOCAL_TIMESTAMP 0x400
#define ADF_QC_TIMESTAMP_UNIX 0x800

typedef struct QueryConstantMap {
    int32_t mask; /* bit k set: entry k is filled */
    int32_t reserved;
    int64_t _bintim;
    int32_t _cpu_ms;
    int32_t _et_sec;
    int32_t _dio_cnt;
    int32_t _bio_cnt;
    int32_t _pfault_cnt;
    unsigned char current_date[4];
    unsigned char current_time[10];
    unsigned char current_timestamp[14];
    unsigned char local_time[10];
    unsigned char local_timestamp[14];
    int64_t timestamp_unix;
} QueryConstantMap;

/* ---- Working record (reader, writer, normalisers, compare) ------------------ */

int32_t adu_6to_dtntrnl(AdfControlBlock *cb, DataValue *value, DateWorkRecord *out);
int32_t adu_7from_dtntrnl(AdfControlBlock *cb, DataValue *target, DateWorkRecord *rec);
void adu_1normldate(DateWorkRecord *rec);
int32_t adu_2normldint(DateWorkRecord *rec);
int64_t adu_5time_of_date(const DateWorkRecord *rec);
int32_t adu_4date_cmp(AdfControlBlock *cb, DataValue *a, DataValue *b, int32_t *result);
int32_t adu_3llday_of_date(int32_t year, int32_t month, int32_t day);
int32_t adu_3day_of_date(const DateWorkRecord *rec);
int32_t adu_llday_of_year(int32_t year, int32_t month, int32_t day);
uint8_t adu_dlenchk(int32_t *length, int32_t external);

/* ---- Zone steps and epoch conversions -------------------------------------- */

int32_t adu_dtntrnl_pend_date(AdfControlBlock *cb, DateWorkRecord *rec);
int32_t adu_dtntrnl_pend_tz(AdfControlBlock *cb, DateWorkRecord *rec, int32_t kind);
int32_t adu_dtntrnl_toGMT(AdfControlBlock *cb, DateWorkRecord *rec);
int32_t adu_dtntrnl_toLCL(AdfControlBlock *cb, DateWorkRecord *rec);
int32_t ad0_tz_offset(AdfControlBlock *cb, DateWorkRecord *rec, int32_t kind, int32_t *offset);
int32_t adu_6to_epoch(AdfControlBlock *cb, DataValue *date, int64_t *seconds);
int32_t adu_6to_epoch_utc(AdfControlBlock *cb, DataValue *date, int64_t *seconds);

/* ---- Calendar ----------------------------------------------------------------- */

void adu_cvtime(int64_t seconds, int64_t nanoseconds, BrokenDownTime *out);
int32_t adu_2monthsize(int32_t month, int32_t year);
void ad0_9daysinyear(const DateWorkRecord *rec, int32_t *yday);
void ad0_10togregorian(const DateWorkRecord *rec, int32_t *daynum, int32_t *isoweekday);
void ad0_11fromgregorian(int32_t daynum, DateWorkRecord *out);
int32_t adu_1monthcheck(char *text, int32_t *month);
int32_t ad0_yrweek2(AdfControlBlock *cb, DataValue *date, DataValue *mode, DataValue *result,
                    uint8_t yearweek);
int32_t adu_week2(AdfControlBlock *cb, DataValue *date, DataValue *mode, DataValue *result);
int32_t adu_yearweek2(AdfControlBlock *cb, DataValue *date, DataValue *mode, DataValue *result);
int32_t adu_yearweek1(AdfControlBlock *cb, DataValue *date, DataValue *result);

/* ---- Conversions and the current time ------------------------------------------ */

#define ADU_DGMT_LEN 25
#define ADU_DGMT_PREC_LEN 35

int32_t adu_2datetodate(AdfControlBlock *cb, DataValue *source, DataValue *target);
int32_t ad0_1cur_init(AdfControlBlock *cb, BrokenDownTime *out, uint8_t real_clock,
                      uint8_t keep_nanoseconds, int32_t *zone_offset);
int32_t adu_ansi_from_orvdate(AdfControlBlock *cb, DataValue *source, DataValue *target);
/* The GMT text goes into the result's data: a fixed character result
 * (char, c) of at least the text's length is blank-padded to its length, a
 * varying one (varchar, text) gets the text and its count. */
int32_t adu_dgmt(AdfControlBlock *cb, DataValue *date, DataValue *result);
int32_t adu_dgmt_prec(AdfControlBlock *cb, DataValue *seconds, DataValue *nanoseconds,
                      DataValue *precision, DataValue *result);

/* Seconds since 1970 and nanoseconds. */
typedef struct AduHrTime {
    int64_t hr_seconds;
    int64_t hr_nanoseconds;
} AduHrTime;
int32_t adu_hrtimetodate(const AduHrTime *time, unsigned char *date, int32_t *error);
int32_t adu_date_isdst(AdfControlBlock *cb, DataValue *date, DataValue *result);

/* ---- Histogram, per-query constants, current seconds ------------------------------ */

int32_t adu_3datehmap(AdfControlBlock *cb, DataValue *date, DataValue *result);
int32_t adu_dbconst(AdfControlBlock *cb, HostConstantSlot *slot, DataValue *result);
int32_t adu_unxtmstmp(AdfControlBlock *cb, DataValue *result);

/* ---- Date text parsing ------------------------------------------------------------ */

#define E_ADF5052_DATE_BAD_TEXT 0x25052 /* also a NULL source */
#define E_ADF5053_DATE_YEAR 0x25053
#define E_ADF5054_DATE_MONTH 0x25054
#define E_ADF5055_DATE_DAY 0x25055
#define E_ADF5056_DATE_TIME 0x25056
#define E_ADF5058_DATE_BAD_CHAR 0x25058
#define E_ADF5059_DATE_AMPM 0x25059
#define E_ADF505A_DATE_INTERVAL_YEARS 0x2505A
#define E_ADF505B_DATE_SECONDS_RANGE 0x2505B
#define E_ADF505C_DOW_NO_DATE 0x2505C
#define E_ADF505F_DATE_BAD_UNIT 0x2505F
#define E_ADF5060_DATE_FORMAT 0x25060
#define E_ADF5062_DATE_INTERVAL_FIELD 0x25062
#define E_ADF5067_DATE_SHORT_YEAR 0x25067
#define E_ADF506A_DATE_ZONE_BLANK 0x2506A
#define E_ADF5077_DATE_ZONE 0x25077

/* given_flags of a DateParseRecord. */
#define DPR_YEAR 0x0001
#define DPR_MONTH 0x0002
#define DPR_DAY 0x0004
#define DPR_HOUR 0x0040
#define DPR_MINUTE 0x0100
#define DPR_SECOND 0x0200
#define DPR_FRACTION 0x0400
#define DPR_AMPM 0x1000
#define DPR_ZONE 0x2000
#define DPR_LITERAL_YEAR 0x4000 /* three or more digits, below 100 */
#define DPR_SHORT_YEAR 0x8000   /* below 1000, at most three digits */

/* kind of a DateParseRecord. */
#define DPR_ABSOLUTE 1
#define DPR_INTERVAL 2
#define DPR_NOW_TODAY 3

/* Target type that lets the parser choose. */
#define ADF_DATE_ANY 39

typedef struct DateParseRecord {
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t nanosecond;
    int16_t am_pm;
    int16_t zone_minutes;
    uint16_t given_flags;
    int16_t kind;
} DateParseRecord;

/* The numbers of a tokenized date text. */
#define ADU_DATE_MAX_NUMBERS 15

int32_t adu_0parsedate(AdfControlBlock *cb, DataValue *source, DataValue *target, uint8_t literal,
                       uint8_t precision);
int32_t adu_14strtodate(AdfControlBlock *cb, DataValue *source, DataValue *target);
int32_t adu_21ansi_strtodt(AdfControlBlock *cb, DataValue *source, DataValue *target);
int32_t adu_21ansi_alltodt_with_precision(AdfControlBlock *cb, DataValue *source,
                                          DataValue *precision, DataValue *target);
/* Applies field letters to the numbers from *cursor on (count numbers in
 * all); 0 success, 1 no match, else the status of a recorded error. */
int32_t ad0_dtcvrt(AdfControlBlock *cb, const char *fields, const int32_t *numbers,
                   const int32_t *digit_counts, int32_t count, int32_t *cursor,
                   DateParseRecord *rec, int32_t precision, int32_t *marker);

/* ---- Date text output ------------------------------------------------------------- */

int32_t adu_6datetostr(AdfControlBlock *cb, DataValue *date, DataValue *destination);

/* ---- Scalar date functions ---------------------------------------------------------- */

int32_t adu_dayofwk1(AdfControlBlock *cb, DataValue *date, DataValue *result);
int32_t adu_dayofwk2(AdfControlBlock *cb, DataValue *date, DataValue *first, DataValue *result);
int32_t adu_dayofmth(AdfControlBlock *cb, DataValue *date, DataValue *result);
int32_t adu_dayofyr(AdfControlBlock *cb, DataValue *date, DataValue *result);
int32_t adu_unxtmstmp1(AdfControlBlock *cb, DataValue *date, DataValue *result);
int32_t adu_fromunxtm1(AdfControlBlock *cb, DataValue *seconds, DataValue *result);
int32_t adu_lastday(AdfControlBlock *cb, DataValue *date, DataValue *result);
int32_t adu_mthsbtwn(AdfControlBlock *cb, DataValue *a, DataValue *b, DataValue *result);
int32_t adu_int_to_intds(AdfControlBlock *cb, DataValue *integer, DataValue *result);
int32_t adu_intds_to_int(AdfControlBlock *cb, DataValue *interval, DataValue *result);
/* precision may be null (none given). */
int32_t adu_isdatedatatype(AdfControlBlock *cb, int32_t type, DataValue *value,
                           DataValue *precision, int32_t *out);
int32_t adu_tsw_now(AdfControlBlock *cb, DataValue *result);

/* ---- Date parts --------------------------------------------------------------------- */

typedef struct WeekdayEntry {
    int32_t wd_index;
    const char *wd_name;
} WeekdayEntry;
extern const WeekdayEntry Adu_weekdays[7];

int32_t ad0_6valcopy(AdfControlBlock *cb, DataValue *value, char *buffer, int32_t size,
                     int32_t *length);
int32_t ad0_7errvaldsc(AdfControlBlock *cb, int32_t code, DataValue *value);
int32_t ad0_8getdateclass(AdfControlBlock *cb, DataValue *unit, char *date_class);
int32_t adu_dextract(AdfControlBlock *cb, DataValue *unit, DataValue *date, DataValue *result);
int32_t adu_dextract_decimal(AdfControlBlock *cb, DataValue *unit, DataValue *date,
                             DataValue *result);
int32_t adu_year_part(AdfControlBlock *cb, DataValue *date, DataValue *result);
int32_t adu_quarter_part(AdfControlBlock *cb, DataValue *date, DataValue *result);
int32_t adu_month_part(AdfControlBlock *cb, DataValue *date, DataValue *result);
int32_t adu_week_part(AdfControlBlock *cb, DataValue *date, DataValue *result);
int32_t adu_weekiso_part(AdfControlBlock *cb, DataValue *date, DataValue *result);
int32_t adu_day_part(AdfControlBlock *cb, DataValue *date, DataValue *result);
int32_t adu_hour_part(AdfControlBlock *cb, DataValue *date, DataValue *result);
int32_t adu_minute_part(AdfControlBlock *cb, DataValue *date, DataValue *result);
int32_t adu_second_part(AdfControlBlock *cb, DataValue *date, DataValue *result);
int32_t adu_millisecond_part(AdfControlBlock *cb, DataValue *date, DataValue *result);
int32_t adu_microsecond_part(AdfControlBlock *cb, DataValue *date, DataValue *result);
int32_t adu_nanosecond_part(AdfControlBlock *cb, DataValue *date, DataValue *result);
int32_t adu_1dayofweek(AdfControlBlock *cb, DataValue *date, DataValue *result);

/* ---- Date arithmetic ------------------------------------------------------------------ */

int32_t add_date(AdfControlBlock *cb, DataValue *result, DateWorkRecord *base,
                 DateWorkRecord *interval);
int32_t ad0_dte_negdtntrnl(AdfControlBlock *cb, DateWorkRecord *rec);
/* basis 0: multiplication (31-day months), 1: division (30.436875 days). */
int32_t ad0_dte_dtntrnl2f(AdfControlBlock *cb, const DateWorkRecord *rec, double *out,
                          int32_t basis);
int32_t ad0_date_mul_intrv(AdfControlBlock *cb, DateWorkRecord *rec, DataValue *result,
                           double factor);
int32_t adu_mk_dtinterval_unit(AdfControlBlock *cb, const char *name, DataValue *result);
int32_t adu_1date_addu(AdfControlBlock *cb, DataValue *first, DataValue *second, DataValue *result);
int32_t adu_7date_subu(AdfControlBlock *cb, DataValue *left, DataValue *right, DataValue *result);
int32_t adu_date_mul(AdfControlBlock *cb, DataValue *a, DataValue *b, DataValue *result);
int32_t adu_date_imul(AdfControlBlock *cb, DataValue *a, DataValue *b, DataValue *result);
int32_t adu_date_div(AdfControlBlock *cb, DataValue *dividend, DataValue *divisor,
                     DataValue *result);
int32_t adu_date_abs(AdfControlBlock *cb, DataValue *value, DataValue *result);
int32_t adu_date_plus(AdfControlBlock *cb, DataValue *value, DataValue *result);
int32_t adu_date_minus(AdfControlBlock *cb, DataValue *value, DataValue *result);
int32_t adu_intrvl_in(AdfControlBlock *cb, DataValue *unit, DataValue *value, DataValue *result);

/* ---- Truncation and rounding -------------------------------------------------------- */

int32_t ad0_8getdateclass2(AdfControlBlock *cb, DataValue *element, char *date_class);
/* unit names the unit in an error text; null for the one-argument forms. */
int32_t adu_dtruncate_int(AdfControlBlock *cb, char date_class, DataValue *unit, DataValue *date,
                          DataValue *result, int32_t round);
int32_t adu_dtruncate(AdfControlBlock *cb, DataValue *unit, DataValue *date, DataValue *result);
int32_t adu_dtruncate2(AdfControlBlock *cb, DataValue *date, DataValue *element, DataValue *result);
int32_t adu_dtruncate1(AdfControlBlock *cb, DataValue *date, DataValue *result);
int32_t adu_dround(AdfControlBlock *cb, DataValue *unit, DataValue *date, DataValue *result);
int32_t adu_dround2(AdfControlBlock *cb, DataValue *date, DataValue *element, DataValue *result);
int32_t adu_dround1(AdfControlBlock *cb, DataValue *date, DataValue *result);

/* ---- Format models (to_char, to_date) -------------------------------------------------- */

/* Name tables: fixed-width rows, first letter upper case, the rest lower. */
extern const char monthName[13][10]; /* row 0 empty */
extern const char weekdays[7][10];   /* Sunday first */
extern const char romanmth[13][5];   /* row 0 "0" */
extern const char singledigit[10][6];
extern const char tensplace[10][10];
extern const char tensmultiple[10][8];
/* The 29 punctuation characters of a model. */
extern const char to_char_punct[30];

/* 1 and the cursor moved one byte on when the byte at it is c, else 0. */
int32_t have(char c, const char **cursor);
/* Copies name (up to end, or whole when end is null) to out in a case mode:
 * 0 first character lower case, 1 as stored, 2 the rest upper case. Answers
 * the new output position. */
char *copy_lit(int32_t mode, char *out, const char *name, const char *end);
int32_t adu_tocharfmt(AdfControlBlock *cb, DataValue *date, DataValue *format, DataValue *result);
int32_t adu_tocharfmt_calclen(AdfControlBlock *cb, DataValue *format, int32_t *length);
int32_t adu_todatefmt(AdfControlBlock *cb, DataValue *text, DataValue *format, DataValue *result);
int32_t adu_lltodatefmt(AdfControlBlock *cb, const char *format, char decimal, DateWorkRecord *out,
                        int32_t length, const char *input);
/* Sets the result's type and length for the model. */
int32_t adu_todatefmt_calclen(AdfControlBlock *cb, DataValue *format, DataValue *result);

/* ---- Percent-directive formats (date_format, from_unixtime) ------------------------------ */

extern const int8_t offsetSun[7];
extern const int8_t offsetMon[7];
extern const int8_t declimit[7];
int32_t adu_datefmt(AdfControlBlock *cb, DataValue *date, DataValue *format, DataValue *result);
int32_t adu_datefmt_calclen(AdfControlBlock *cb, DataValue *format, int32_t *length);
int32_t adu_fromunxtm2(AdfControlBlock *cb, DataValue *seconds, DataValue *format,
                       DataValue *result);

/* The char form of any value (another family). */
int32_t adu_ascii(AdfControlBlock *cb, DataValue *value, DataValue *result);

#ifdef __cplusplus
}
#endif

ADF_STATIC_ASSERT(sizeof(DateWorkRecord) == 24, "DateWorkRecord is 24 bytes");
ADF_STATIC_ASSERT(sizeof(DateParseRecord) == 36, "DateParseRecord is 36 bytes");
ADF_STATIC_ASSERT(sizeof(BrokenDownTime) == 36, "BrokenDownTime is nine i32");
ADF_STATIC_ASSERT(sizeof(DateNameEntry) == 20, "DateNameEntry is 20 bytes");
ADF_STATIC_ASSERT(sizeof(DateFormatEntry) == 16, "DateFormatEntry is 16 bytes");
ADF_STATIC_ASSERT(sizeof(MonthNameEntry) == 16, "MonthNameEntry is 16 bytes");
ADF_STATIC_ASSERT(sizeof(DateTemplateEntry) == 40, "DateTemplateEntry is 40 bytes");
ADF_STATIC_ASSERT(sizeof(QueryConstantMap) == 96, "QueryConstantMap is 96 bytes");
ADF_STATIC_ASSERT(offsetof(QueryConstantMap, _bintim) == 8, "_bintim at 8");
ADF_STATIC_ASSERT(offsetof(QueryConstantMap, current_date) == 36, "current_date at 36");
ADF_STATIC_ASSERT(offsetof(QueryConstantMap, current_time) == 40, "current_time at 40");
ADF_STATIC_ASSERT(offsetof(QueryConstantMap, current_timestamp) == 50, "current_timestamp at 50");
ADF_STATIC_ASSERT(offsetof(QueryConstantMap, local_time) == 64, "local_time at 64");
ADF_STATIC_ASSERT(offsetof(QueryConstantMap, local_timestamp) == 74, "local_timestamp at 74");
ADF_STATIC_ASSERT(offsetof(QueryConstantMap, timestamp_unix) == 88, "timestamp_unix at 88");

#endif /* ADUDATE_H_INCLUDED */
