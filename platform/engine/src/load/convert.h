// Per-type conversion of the load core: one converter per column kind,
// reached through a table so that a kind's converter can be replaced
// without touching the others. Each converter turns the text of one field
// into a value ready to bind to SQLite, or into a reject reason.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zload {

enum class ColumnKind : uint8_t {
    Integer1,
    Integer2,
    Integer4,
    Integer8,
    Decimal,
    Float4,
    Float8,
    Money,
    Char,
    Varchar,
    Text,
    C,
    NChar,
    NVarchar,
    Boolean,
    AnsiDate,
    Time,            // time without time zone
    TimeTz,          // time with time zone
    TimeLocal,       // time with local time zone
    Timestamp,       // timestamp without time zone
    TimestampTz,     // timestamp with time zone
    TimestampLocal,  // timestamp with local time zone
    OrvaneDate,      // the legacy date: absolute dates and intervals
    IntervalYM,      // interval year to month
    IntervalDS,      // interval day to second
    Byte,
    VarByte,
    Bit,
    VarBit,
    Uuid,
    Ipv4,
    Ipv6,
    Unsupported,  // a type the loader cannot convert; refused at set-up
    Count_
};

inline constexpr int kColumnKinds = static_cast<int>(ColumnKind::Count_);
inline constexpr int kMaxDecimalPrecision = 39;

const char *kind_name(ColumnKind k);
inline bool is_character_kind(ColumnKind k)
{
    return k >= ColumnKind::Char && k <= ColumnKind::NVarchar;
}
inline bool is_date_kind(ColumnKind k)
{
    return k >= ColumnKind::AnsiDate && k <= ColumnKind::TimestampLocal;
}
// Kinds whose blanks are data: character and byte values.
inline bool keeps_blanks(ColumnKind k)
{
    return is_character_kind(k) || k == ColumnKind::Byte || k == ColumnKind::VarByte;
}
// Kinds with an empty value (a NULL into NOT NULL with the empty-value
// setting): numbers, money, boolean and character values.
inline bool has_empty_value(ColumnKind k) { return k <= ColumnKind::Boolean; }
// Kinds whose values are stored as BLOBs (see LOADING.md).
inline bool stored_as_blob(ColumnKind k)
{
    return k == ColumnKind::C || (k >= ColumnKind::Byte && k <= ColumnKind::VarBit);
}
inline bool is_byte_kind(ColumnKind k) { return k == ColumnKind::Byte || k == ColumnKind::VarByte; }

// One compiled date format: a named form or a pattern of % directives.
struct DateFormat {
    std::string text;  // as given, for messages
    bool iso = true;
    struct Item {
        char directive;  // 0: literal text
        std::string literal;
    };
    std::vector<Item> items;
    bool has_date = false;        // year, month and day all present
    bool has_time = false;        // an hour present
    bool has_date_field = false;  // a year, month or day
    bool has_time_field = false;  // an hour, AM/PM, minutes, seconds or a fraction
};

// Compiles one format: "ISO" (any case), or a pattern of % directives,
// optionally written after a "+" ("+%Y-%m-%d").
bool compile_date_format(std::string_view text, DateFormat *out, std::string *err);

// Splits the engine form of a date-format list ("col=fmt,=fmt,...", a
// column name or a format possibly in double quotes with doubled inner
// quotes) into (column, format) pairs; an empty column stands for every
// date column without a format of its own.
bool parse_date_format_list(std::string_view list,
                            std::vector<std::pair<std::string, std::string>> *out,
                            std::string *err);

struct Column {
    std::string name;
    ColumnKind kind = ColumnKind::Unsupported;
    std::string type_text;   // the declared type, for messages
    uint32_t length = 0;     // character kinds: the limit (0: none)
    int precision = 0;       // decimal: digits; time kinds: fractional-second digits
    int scale = 0;           // decimal: digits after the point
    bool known_type = true;  // the type is a type name of the database
    bool national = false;   // a national character type (UTF-16), with a length or not
    bool nullable = true;
    std::vector<DateFormat> formats;  // tried in order; empty: ISO forms
    bool own_formats = false;         // the formats were given for this column by name
    // The column's type as the datatype facility knows it (id 0: none):
    // type id, stored length and precision.
    int16_t adf_type = 0;
    int32_t adf_length = 0;
    int16_t adf_prec = 0;
};

// Reads a declared type ("integer", "varchar(20)", "decimal(10,2)",
// "timestamp(3) with time zone", ...) into the column's kind, length,
// precision and scale. A type the loader cannot convert gives the kind
// Unsupported; a type that is no type name of the database also clears
// known_type.
void column_type_from_text(std::string_view type_text, Column *col);

// The column's type as the facility knows it (from its kind, length and
// precision); column_type_from_text sets it.
void set_facility_type(Column *col);

// The column's type as reject reasons name it: the declared type in the
// database's lower-case spelling ("varchar(8)", "integer").
std::string type_name(const Column &col);

// The reason of a value too long for its column, which the "fail"
// truncation setting refuses: the type, the value's length in the type's
// measure and the setting that would keep the value.
std::string too_long_reason(const Column &col, std::string_view text);

// Set-up check of one column: an empty result means it can be loaded.
std::string check_column(const Column &col);

// The part of check_column that checks the column's date formats against
// its kind (LOADING.md, "Date formats"): an empty result means they fit.
std::string check_date_formats(const Column &col);

enum class Truncation : uint8_t { Ignore, Warn, Fail };
bool truncation_from_text(std::string_view text, Truncation *out);

// Offset of the session time zone from UTC, in seconds, for a local time
// given as seconds since 1970-01-01 00:00:00 of the local clock.
struct SessionZone {
    void *ctx = nullptr;
    bool (*offset_of_local)(void *ctx, int64_t local_seconds,
                            int32_t *offset_seconds) = nullptr;  // null: UTC
};

struct FacilitySession;  // load/facility.h

struct ConvertSettings {
    Truncation truncation = Truncation::Fail;
    bool notnull_empty = false;       // NULL into NOT NULL: load the type's empty value
    bool nonchar_blank_null = false;  // blank field of a non-character column: NULL
    int year_cutoff = 0;              // two-digit years; <= 0: the current century
    int current_year = 0;             // 0: taken from the clock at set-up
    int64_t today_days = INT64_MIN;   // days since 1970-01-01; INT64_MIN: from the clock
    SessionZone zone;
    std::string money_symbol = "$";
    bool money_trailing = false;  // the currency sign follows the amount
    int money_prec = 2;           // digits after the point of money values
    int date_format = -1;         // session date-format code; -1: the session's
    void *tm_zone = nullptr;      // the session's zone handle; null: the session's
    // The facility's session block of this load, made on first use.
    mutable std::shared_ptr<FacilitySession> facility;
};

// Counters that conversions add to.
struct ConvertCounters {
    uint64_t warnings = 0;
    uint64_t truncated = 0;
};

struct Value {
    enum Type : uint8_t { Null, Int, Real, Text } type = Null;
    // Text that is also exactly the integer i (a decimal of scale 0 within
    // 64 bits): written as that integer, which is what the column's numeric
    // affinity would make of the text.
    bool exact_int = false;
    // Text that is stored as a BLOB of its bytes: values no column affinity
    // may turn into a number (bytes, bit strings, c values). Looked at for
    // Text only.
    bool blob = false;
    int64_t i = 0;
    double d = 0;
    const char *p = nullptr;  // Text: bytes (the field or the column's scratch buffer)
    uint32_t n = 0;
};

// Per-column state of a running load: scratch space for values that are
// written as new text (decimals, dates), reused row after row.
struct ColumnState {
    const Column *col = nullptr;
    std::string scratch;
    std::vector<unsigned char> value;  // the facility's value of the field
    std::vector<unsigned char> work;   // its text form, where one is asked for
    std::string input;                 // the field, where the load had to change it
};

struct ConvertContext {
    const ConvertSettings *settings;
    ConvertCounters *counters;
    std::string *reason;  // set when a converter refuses the text
    // Set (when given) when a converter keeps a value it had to cut: what
    // became of it, for the load's log.
    std::string *note = nullptr;
    bool valid_utf8 = false;  // the fields were checked to be UTF-8
};

// A converter: true with the value set, or false with *ctx.reason set.
using ConvertFn = bool (*)(ColumnState &st, const ConvertContext &ctx, std::string_view text,
                           Value *out);

ConvertFn converter_for(ColumnKind k);
void set_converter(ColumnKind k, ConvertFn fn);  // replaces one kind's converter

// Converts one field of a column: NULL handling, then the kind's converter.
bool convert_field(ColumnState &st, const ConvertContext &ctx, std::string_view text, bool is_null,
                   Value *out);

// Fills in current_year and today_days from the clock when unset, and
// makes the facility's session block of the load; false with *err set when
// the facility cannot serve the load.
bool settle_settings(ConvertSettings *s, std::string *err = nullptr);

}  // namespace zload
