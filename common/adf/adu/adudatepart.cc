// Date parts: date_part (datepart, extract), date_part_decimal
// (extract_decimal), the single-part functions year() .. nanosecond(), and
// dow(). A unit is named by text and classified through the date name
// table.
#include <cstring>

#include "adu/adudateint.h"
#include "adferr.h"
#include "adires.h"
#include "adustr.h"
#include "cv.h"
#include "ex.h"
#include "st.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/adudatepart";
constexpr int16_t kDecimal = 10;

int32_t internal(AdfControlBlock *cb, int line)
{
    return aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, line, 0);
}

// A negative datatype marks a nullable value, whose length counts one byte beyond the data, so
// that byte is taken off before the width is used.
int32_t plain_length(const DataValue *v) { return v->db_length - (v->db_datatype < 0 ? 1 : 0); }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The ISO week of a date (proleptic Gregorian day numbers).
int32_t iso_week(const DateWorkRecord &r)
{
    // Returns the day number of the first day of the week holding 4 January; the 4th always lies
    // in week 1, and n - (wd - 1) steps back to the day whose wd is 1.
    auto monday_of_week1 = [](int32_t year) {
        DateWorkRecord j{};
        j.year = static_cast<int16_t>(year);
        j.month = 1;
        j.day = 4;
        int32_t n = 0, wd = 0;
        ad0_10togregorian(&j, &n, &wd);
        return n - (wd - 1);
    };
    int32_t n = 0, wd = 0;
    ad0_10togregorian(&r, &n, &wd);
    // A day from 29 to 31 December falls in week 1 of the next year when the next 4 January lies
    // in its week; for example, 30 December with wd 2 has its week starting on the 29th.
    if (r.month == 12 &&
        ((r.day == 29 && wd < 2) || (r.day == 30 && wd < 3) || (r.day == 31 && wd < 4)))
        return 1;
    int32_t m1 = monday_of_week1(r.year);
    // Early January days before this year's week-1 start belong to the last week of the previous
    // year, so they are counted from that year's week 1.
    if (n < m1) m1 = monday_of_week1(r.year - 1);
    // Counts whole weeks from the week-1 start; for example, n = m1 + 10 gives 10 / 7 + 1 = 2.
    return (n - m1) / 7 + 1;
}

// The value of a unit class for a record; false: the class is unknown.
bool part_value(const DateWorkRecord &r, char cls, bool decimal, double *out)
{
    const bool abs = (r.kind_flags & DATE_ABSOLUTE) != 0;
    switch (cls) {
        case 'Y': *out = r.year; return true;
        case 'M': *out = r.month; return true;
        case 'D': *out = r.day; return true;
        case 'X': *out = r.nanoseconds; return true;
        case 'm': *out = r.nanoseconds / 1000000; return true;
        case 'x': *out = r.nanoseconds / 1000; return true;
        case 'Q': *out = (r.month - 1) / 3 + 1; return true;
        case 'H': *out = r.seconds / 3600; return true;
        // These are minutes within the hour; for example, seconds 3725 gives 62 - 60 = 2.
        case 'I': *out = r.seconds / 60 - (r.seconds / 3600) * 60; return true;
        case 'S':
            *out = r.seconds % 60;
            // Only the decimal form keeps the fraction of a second from nanoseconds.
            if (decimal) *out += r.nanoseconds / 1e9;
            return true;
        case 'E': {
            const int64_t n = adu_3llday_of_date(r.year, r.month, r.day);
            *out = static_cast<double>(((n - 2) % 7 + 7) % 7 + 1);
            return true;
        }
        case 'y': *out = adu_llday_of_year(r.year, r.month, r.day); return true;
        case 'W': {
            int32_t yday = 0, n = 0, wd = 0;
            ad0_9daysinyear(&r, &yday);
            ad0_10togregorian(&r, &n, &wd);
            *out = (yday - wd + 7) / 7;
            return true;
        }
        case 'w': *out = iso_week(r); return true;
        case 'e': *out = static_cast<double>(adu_5time_of_date(&r)); return true;
        case 'R': *out = r.zone_minutes / 60; return true;
        case 'T': *out = r.zone_minutes % 60; return true;
        default: (void)abs; return false;
    }
}

// Stores an integer part into a result of 1, 2, 4 or 8 bytes; a value too
// large for its width raises the integer-overflow signal and, when that
// returns, the low bytes are stored.
int32_t store_int(AdfControlBlock *cb, DataValue *result, int64_t v)
{
    if (result == nullptr || result->db_data == nullptr) return internal(cb, __LINE__);
    const int32_t len = plain_length(result);
    unsigned char *p = static_cast<unsigned char *>(result->db_data);
    switch (len) {
        case 1:
            // When the overflow signal returns, the cast keeps only the low bytes.
            if (v < INT8_MIN || v > INT8_MAX) EXsignal(EXINTOVF, 0);
            p[0] = static_cast<unsigned char>(v);
            break;
        case 2: {
            if (v < INT16_MIN || v > INT16_MAX) EXsignal(EXINTOVF, 0);
            const int16_t x = static_cast<int16_t>(v);
            std::memcpy(p, &x, 2);
            break;
        }
        case 4: {
            if (v < INT32_MIN || v > INT32_MAX) EXsignal(EXINTOVF, 0);
            const int32_t x = static_cast<int32_t>(v);
            std::memcpy(p, &x, 4);
            break;
        }
        // An 8-byte result takes every int64_t, so no range check is needed.
        case 8: std::memcpy(p, &v, 8); break;
        // A result width other than 1, 2, 4 or 8 is an internal error.
        default: return internal(cb, __LINE__);
    }
    adf_clear_null(result);
    return STATUS_OK;
}

bool interval_refuses(char cls, bool decimal)
{
    // These are the unit classes an interval cannot answer. The integer form also refuses E, e and
    // y, which the decimal form lets through to part_value.
    return std::strchr(decimal ? "QRTWw" : "EQRTWewy", cls) != nullptr;
}

int32_t extract(AdfControlBlock *cb, DataValue *unit, DataValue *date, bool decimal, double *value,
                bool *empty)
{
    DateWorkRecord r;
    int32_t st = adu_6to_dtntrnl(cb, date, &r);
    if (st != STATUS_OK) return st;
    *empty = false;
    // A value that is neither absolute nor an interval has no parts: the value is 0 and *empty is
    // set.
    if ((r.kind_flags & (DATE_ABSOLUTE | DATE_INTERVAL)) == 0) {
        *empty = true;
        *value = 0;
        return STATUS_OK;
    }
    const bool abs = (r.kind_flags & DATE_ABSOLUTE) != 0;
    const bool with_time = abs && (r.kind_flags & DATE_TIME);
    // Only the decimal form of a value with a time fills in a pending date before reading parts.
    if (with_time && decimal && (r.state_flags & DATE_PENDING_DATE) &&
        (st = adu_dtntrnl_pend_date(cb, &r)) != 0)
        return st;
    // The value as read, in its own zone: the epoch is counted from it.
    DateWorkRecord instant = r;
    if (with_time) {
        if (!(r.state_flags & DATE_LOCAL) && (st = adu_dtntrnl_toLCL(cb, &r)) != 0) return st;
        if (r.state_flags & DATE_NEEDS_NORMAL) adu_1normldate(&r);
    }
    char cls = 0;
    if ((st = ad0_8getdateclass(cb, unit, &cls)) != STATUS_OK) return st;
    // Classes that intervals refuse are reported as a week-of-interval error, before any part is
    // read.
    if (!abs && interval_refuses(cls, decimal))
        return aduErrorFcn(cb, E_ADF5079_WEEK_OF_INTERVAL, kUnit, __LINE__, 0);
    if (cls == 'e' && with_time) {
        // An epoch counts seconds since 1970-01-01 00:00:00 GMT: the
        // instant's, whatever zone the value or the session is in (a time
        // takes today's date), not the local fields the other parts read.
        if ((st = adu_date_to_gmt_fields(cb, &instant)) != STATUS_OK) return st;
        *value = static_cast<double>(adu_5time_of_date(&instant));
        return STATUS_OK;
    }
    // A class that part_value does not know is reported with the unit's text.
    if (!part_value(r, cls, decimal, value))
        return ad0_7errvaldsc(cb, E_ADF505F_DATE_BAD_UNIT, unit);
    return STATUS_OK;
}

// A char value naming a unit.
struct UnitText {
    // Holds the name without a terminating NUL; db_length alone bounds it.
    char text[16];
    DataValue dv{};
    explicit UnitText(const char *name)
    {
        const size_t n = std::strlen(name);
        std::memcpy(text, name, n);
        dv.db_data = text;
        dv.db_length = static_cast<int32_t>(n);
        dv.db_datatype = ADU_DT_CHAR;
    }
};

// Builds a char unit from name and goes through adu_dextract, so each single-part function gives
// the integer result and its errors.
int32_t single_part(AdfControlBlock *cb, const char *name, DataValue *date, DataValue *result)
{
    UnitText u(name);
    return adu_dextract(cb, &u.dv, date, result);
}

}  // namespace

extern "C" {

// Indexed by a day number modulo 7, so day number 0 names Fri.
const WeekdayEntry Adu_weekdays[7] = {
    {0, "Fri"}, {1, "Sat"}, {2, "Sun"}, {3, "Mon"}, {4, "Tue"}, {5, "Wed"}, {6, "Thu"},
};

// Copies value's text into buffer with leading and trailing blanks removed and NUL-terminated,
// setting *length. It answers 1 when the text had to be cut or could not be read, else 0. For
// example, "  year  " with size 17 gives "year", length 4, and 0.
int32_t ad0_6valcopy(AdfControlBlock *cb, DataValue *value, char *buffer, int32_t size,
                     int32_t *length)
{
    if (buffer == nullptr || size < 1) return 1;
    buffer[0] = '\0';
    if (length != nullptr) *length = 0;
    int32_t n = 0;
    char *a = nullptr;
    if (value == nullptr || adu_lenaddr(cb, value, &n, &a) != STATUS_OK || a == nullptr) {
        // A failed read clears the error code, so the caller reports its own error rather than the
        // read's.
        if (cb != nullptr) cb->err_block.err_code = 0;
        return 1;
    }
    int32_t lo = 0, hi = n;
    while (lo < hi && is_blank(a[lo])) ++lo;
    while (hi > lo && is_blank(a[hi - 1])) --hi;
    int32_t k = hi - lo;
    int32_t cut = 0;
    // Cutting keeps size - 1 bytes, then drops blanks that the cut left at the end.
    if (k > size - 1) {
        k = size - 1;
        cut = 1;
        while (k > 0 && is_blank(a[lo + k - 1])) --k;
    }
    std::memcpy(buffer, a + lo, static_cast<size_t>(k));
    buffer[k] = '\0';
    if (length != nullptr) *length = k;
    return cut;
}

// The value's text, up to 79 bytes after trimming, goes out as the second error parameter.
int32_t ad0_7errvaldsc(AdfControlBlock *cb, int32_t code, DataValue *value)
{
    char text[80];
    ad0_6valcopy(cb, value, text, sizeof text, nullptr);
    return aduErrorFcn(cb, code, kUnit, __LINE__, 2, 0, text);
}

int32_t ad0_8getdateclass(AdfControlBlock *cb, DataValue *unit, char *date_class)
{
    // A unit longer than 16 bytes after trimming is cut, and that is reported as a bad unit.
    char name[17];
    if (ad0_6valcopy(cb, unit, name, sizeof name, nullptr) != 0)
        return ad0_7errvaldsc(cb, E_ADF505F_DATE_BAD_UNIT, unit);
    // Lookup is by lower-case name; _No_datename is the answer when no entry matches.
    CV_fvp->cv_lower(name);
    const DateNameEntry *e = ad0_13tab_look(name, Adu_datename, Adu_dt_size);
    if (e == &_No_datename) return ad0_7errvaldsc(cb, E_ADF505F_DATE_BAD_UNIT, unit);
    if (date_class != nullptr) *date_class = e->dn_class;
    return STATUS_OK;
}

int32_t adu_dextract(AdfControlBlock *cb, DataValue *unit, DataValue *date, DataValue *result)
{
    double v = 0;
    bool empty = false;
    const int32_t st = extract(cb, unit, date, false, &v, &empty);
    if (st != STATUS_OK) return st;
    // The cast truncates toward zero; for example, 2.9 stores 2.
    return store_int(cb, result, static_cast<int64_t>(v));
}

int32_t adu_dextract_decimal(AdfControlBlock *cb, DataValue *unit, DataValue *date,
                             DataValue *result)
{
    // The result must be of the decimal base type and have data before anything is read.
    if (result == nullptr || result->db_data == nullptr ||
        adf_base_type(result->db_datatype) != kDecimal)
        return internal(cb, __LINE__);
    double v = 0;
    bool empty = false;
    const int32_t st = extract(cb, unit, date, true, &v, &empty);
    if (st != STATUS_OK) return st;
    // db_prec holds the precision in its high byte and the scale in its low byte.
    const int32_t prec = (result->db_prec >> 8) & 0xFF, scale = result->db_prec & 0xFF;
    // Packed decimal needs prec / 2 + 1 bytes; for example, precision 5 needs 3 bytes.
    if (plain_length(result) < prec / 2 + 1) return internal(cb, __LINE__);
    if (CVfpk(prec, scale, result->db_data, v) != OK) {
        // As the numeric coercions: the decimal-overflow signal, then zero.
        EXsignal(EXDECOVF, 0);
        CVlpk(0, prec, scale, result->db_data);
    }
    adf_clear_null(result);
    return STATUS_OK;
}

int32_t adu_year_part(AdfControlBlock *cb, DataValue *d, DataValue *r)
{
    return single_part(cb, "year", d, r);
}
int32_t adu_quarter_part(AdfControlBlock *cb, DataValue *d, DataValue *r)
{
    return single_part(cb, "quarter", d, r);
}
int32_t adu_month_part(AdfControlBlock *cb, DataValue *d, DataValue *r)
{
    return single_part(cb, "month", d, r);
}
int32_t adu_week_part(AdfControlBlock *cb, DataValue *d, DataValue *r)
{
    return single_part(cb, "week", d, r);
}
int32_t adu_weekiso_part(AdfControlBlock *cb, DataValue *d, DataValue *r)
{
    return single_part(cb, "iso-week", d, r);
}
int32_t adu_day_part(AdfControlBlock *cb, DataValue *d, DataValue *r)
{
    return single_part(cb, "day", d, r);
}
int32_t adu_hour_part(AdfControlBlock *cb, DataValue *d, DataValue *r)
{
    return single_part(cb, "hour", d, r);
}
int32_t adu_minute_part(AdfControlBlock *cb, DataValue *d, DataValue *r)
{
    return single_part(cb, "minute", d, r);
}
int32_t adu_second_part(AdfControlBlock *cb, DataValue *d, DataValue *r)
{
    return single_part(cb, "second", d, r);
}
int32_t adu_millisecond_part(AdfControlBlock *cb, DataValue *d, DataValue *r)
{
    return single_part(cb, "millisecond", d, r);
}
int32_t adu_microsecond_part(AdfControlBlock *cb, DataValue *d, DataValue *r)
{
    return single_part(cb, "microsecond", d, r);
}
int32_t adu_nanosecond_part(AdfControlBlock *cb, DataValue *d, DataValue *r)
{
    return single_part(cb, "nanosecond", d, r);
}

int32_t adu_1dayofweek(AdfControlBlock *cb, DataValue *date, DataValue *result)
{
    if (result == nullptr || result->db_data == nullptr) return internal(cb, __LINE__);
    const int32_t len = plain_length(result);
    if (len < 0) return internal(cb, __LINE__);
    DateWorkRecord r;
    int32_t st = adu_6to_dtntrnl(cb, date, &r);
    if (st != STATUS_OK) return st;
    // A value with no kind flags gives three blanks instead of a name.
    const char *name = "   ";
    if (r.kind_flags != 0) {
        // An interval, or a value whose date is pending but not taken from today, has no weekday.
        if ((r.kind_flags & DATE_INTERVAL) ||
            ((r.state_flags & DATE_PENDING_DATE) && !(r.state_flags & DATE_FROM_TODAY)))
            return aduErrorFcn(cb, E_ADF505C_DOW_NO_DATE, kUnit, __LINE__, 0);
        if ((r.state_flags & DATE_PENDING_DATE) && (st = adu_dtntrnl_pend_date(cb, &r)) != 0)
            return st;
        if (!(r.state_flags & DATE_LOCAL) && (st = adu_dtntrnl_toLCL(cb, &r)) != 0) return st;
        adu_1normldate(&r);
        const int64_t n = adu_3day_of_date(&r);
        // The double modulo keeps the index in 0..6 for negative day numbers.
        name = Adu_weekdays[((n % 7) + 7) % 7].wd_name;
    }
    // The three-letter name is moved into the result's data length, with ' ' passed as the pad
    // byte.
    QXSTmove(name, ' ', len, static_cast<char *>(result->db_data));
    adf_clear_null(result);
    return STATUS_OK;
}

}  // extern "C"
