// Truncation and rounding of dates: date_trunc(unit, date), trunc(date,
// element), trunc(date) and the three round forms, all through one worker.
#include <cstdio>
#include <cstring>

#include "adu/adudateint.h"
#include "adferr.h"
#include "cv.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/adudatetrunc";
// Raised when the value to truncate or round is not an absolute date.
constexpr int32_t E_ADF505D_TRUNC_INTERVAL = 0x2505D;

// The elements of to_char-style models, sorted, with their class letters.
const DateNameEntry kFormatElements[32] = {
    {"cc", 'C', 0, -1},    {"d", 'W', 0, -1},    {"day", 'W', 0, -1},   {"dd", 'D', 0, -1},
    {"ddd", 'D', 0, -1},   {"dy", 'W', 0, -1},   {"hh", 'H', 0, -1},    {"hh12", 'H', 0, -1},
    {"hh24", 'H', 0, -1},  {"i", 'i', 0, -1},    {"iw", 'w', 0, -1},    {"iy", 'i', 0, -1},
    {"iyy", 'i', 0, -1},   {"iyyy", 'i', 0, -1}, {"iyyyy", 'i', 0, -1}, {"j", 'D', 0, -1},
    {"mi", 'I', 0, -1},    {"mm", 'M', 0, -1},   {"mon", 'M', 0, -1},   {"month", 'M', 0, -1},
    {"q", 'Q', 0, -1},     {"rm", 'M', 0, -1},   {"scc", 'C', 0, -1},   {"syear", 'Y', 0, -1},
    {"syyyy", 'Y', 0, -1}, {"w", 'v', 0, -1},    {"ww", 'V', 0, -1},    {"y", 'Y', 0, -1},
    {"year", 'Y', 0, -1},  {"yy", 'Y', 0, -1},   {"yyy", 'Y', 0, -1},   {"yyyy", 'Y', 0, -1},
};

int32_t internal(AdfControlBlock *cb, int line)
{
    return aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, line, 0);
}

// Length usable as data, one byte less when the datatype is negative.
int32_t plain_length(const DataValue *v) { return v->db_length - (v->db_datatype < 0 ? 1 : 0); }

// Classes that need a calendar date; the '\0' test is needed because strchr also finds the
// terminating NUL.
bool is_date_class(char c) { return std::strchr("CYiQMWwVvD", c) != nullptr && c != '\0'; }

// Clearing DATE_TIME as well as the fields leaves the result with no time-of-day part at all.
void time_zero(DateWorkRecord *r)
{
    r->seconds = 0;
    r->nanoseconds = 0;
    r->kind_flags &= static_cast<uint8_t>(~DATE_TIME);
}

// Day number of the record's date from ad0_10togregorian, with the weekday handed back through
// isoweekday when it is asked for.
int32_t day_number(const DateWorkRecord &r, int32_t *isoweekday = nullptr)
{
    int32_t n, w;
    ad0_10togregorian(&r, &n, &w);
    if (isoweekday != nullptr) *isoweekday = w;
    return n;
}

int32_t day_number_of(int32_t y, int32_t m, int32_t d, int32_t *isoweekday = nullptr)
{
    // Only year, month and day are set; the rest of the record stays zero.
    DateWorkRecord t{};
    t.year = static_cast<int16_t>(y);
    t.month = static_cast<int16_t>(m);
    t.day = d;
    return day_number(t, isoweekday);
}

// Only year, month and day are replaced, so the time held in r is kept.
void set_day_number(DateWorkRecord *r, int32_t n)
{
    DateWorkRecord t{};
    ad0_11fromgregorian(n, &t);
    r->year = t.year;
    r->month = t.month;
    r->day = t.day;
}

// The Monday of ISO week 1 of a year.
int32_t iso_year_start(int32_t year)
{
    int32_t w;
    const int32_t n = day_number_of(year, 1, 4, &w);
    // Week 1 holds 4 January, so stepping back w - 1 days from that day reaches the Monday of that
    // week.
    return n - (w - 1);
}

// The remainder is made non-negative for positive b: floor_mod(-3, 7) is 4, where -3 % 7 would be
// -3.
int64_t floor_mod(int64_t a, int64_t b) { return ((a % b) + b) % b; }

}  // namespace

extern "C" {

int32_t ad0_8getdateclass2(AdfControlBlock *cb, DataValue *element, char *date_class)
{
    // The name must fit 16 characters plus the terminator; if ad0_6valcopy fails, it is reported
    // as a bad unit.
    char name[17];
    if (ad0_6valcopy(cb, element, name, sizeof name, nullptr) != 0)
        return ad0_7errvaldsc(cb, E_ADF505F_DATE_BAD_UNIT, element);
    // Lookups are done in lower case, so "YYYY" and "yyyy" find the same entry.
    CV_fvp->cv_lower(name);
    // The to_char element table is tried first, then the general datename table; _No_datename
    // marks no match in either.
    const DateNameEntry *e = ad0_13tab_look(name, kFormatElements, 32);
    if (e == &_No_datename) e = ad0_13tab_look(name, Adu_datename, Adu_dt_size);
    if (e == &_No_datename) return ad0_7errvaldsc(cb, E_ADF505F_DATE_BAD_UNIT, element);
    // A null date_class only checks that the name is known.
    if (date_class != nullptr) *date_class = e->dn_class;
    return STATUS_OK;
}

int32_t adu_dtruncate_int(AdfControlBlock *cb, char cls, DataValue *unit, DataValue *date,
                          DataValue *result, int32_t round)
{
    if (date == nullptr || result == nullptr || result->db_data == nullptr)
        return internal(cb, __LINE__);
    DateWorkRecord r;
    int32_t st = adu_6to_dtntrnl(cb, date, &r);
    if (st != STATUS_OK) return st;
    // An empty date (no kind flags) yields a zero-filled, non-null result, with no truncation
    // done.
    if (r.kind_flags == 0) {
        const int32_t len = plain_length(result);
        if (len > 0) std::memset(result->db_data, 0, static_cast<size_t>(len));
        adf_clear_null(result);
        return STATUS_OK;
    }
    // Intervals are refused for both truncation and rounding.
    if (!(r.kind_flags & DATE_ABSOLUTE))
        return aduErrorFcn(cb, E_ADF505D_TRUNC_INTERVAL, kUnit, __LINE__, 0);
    // The '\0' test is needed because strchr finds the terminator; the error names the unit text
    // when one was given.
    if (!std::strchr("CYiQMWwVvDHISmxX", cls) || cls == '\0') {
        if (unit != nullptr) return ad0_7errvaldsc(cb, E_ADF505F_DATE_BAD_UNIT, unit);
        return aduErrorFcn(cb, E_ADF505F_DATE_BAD_UNIT, kUnit, __LINE__, 0);
    }
    const bool date_unit = is_date_class(cls);
    // Only date units need a pending date resolved.
    if (date_unit && (r.state_flags & DATE_PENDING_DATE) &&
        (st = adu_dtntrnl_pend_date(cb, &r)) != 0)
        return st;
    // Date units, hours and minutes are worked in local time; seconds and fractions are not
    // converted, and neither is a value whose date is still pending.
    if ((date_unit || cls == 'H' || cls == 'I') && !(r.state_flags & DATE_LOCAL) &&
        !(r.state_flags & DATE_PENDING_DATE) && (st = adu_dtntrnl_toLCL(cb, &r)) != 0)
        return st;
    // Rounding adds half of the unit, normalises, then truncates. For 'M', 17 March plus 16 days
    // is 33 March, normalised to 2 April, which truncates to 1 April; 15 March reaches only 31
    // March and stays in March.
    if (round) {
        switch (cls) {
            // For centuries, 1950 becomes 2000, which truncates to 1901, while 1951 becomes 2001
            // and truncates to 2001.
            case 'C': r.year = static_cast<int16_t>(r.year + 50); break;
            case 'Y':
            case 'i': r.month = static_cast<int16_t>(r.month + 6); break;
            case 'Q':
                // For quarters, 16 February becomes 32 March, normalised to 1 April, so it rounds
                // into the second quarter; 14 February becomes 30 March and stays in the first.
                r.day += 16;
                r.month = static_cast<int16_t>(r.month + 1);
                break;
            case 'M': r.day += 16; break;
            case 'D': r.seconds += 43200; break;
            case 'W':
            case 'w':
            case 'V':
            case 'v':
                // Weeks add three and a half days.
                r.day += 3;
                r.seconds += 43200;
                break;
            case 'H': r.seconds += 1800; break;
            case 'I': r.seconds += 30; break;
            case 'S': r.nanoseconds += 500000000; break;
            case 'm': r.nanoseconds += 500000; break;
            case 'x': r.nanoseconds += 500; break;
            default: break;
        }
        // Normalising carries any overflow into the larger fields before truncation.
        adu_1normldate(&r);
    } else if (r.state_flags & DATE_NEEDS_NORMAL) {
        adu_1normldate(&r);
    }
    switch (cls) {
        case 'C':
            time_zero(&r);
            // Centuries begin in years ending in 01: 2000 gives (1999 / 100) * 100 + 1 = 1901.
            r.year = static_cast<int16_t>(((r.year - 1) / 100) * 100 + 1);
            r.month = 1;
            r.day = 1;
            break;
        case 'Y':
            time_zero(&r);
            r.month = 1;
            r.day = 1;
            break;
        case 'Q':
            time_zero(&r);
            // Moves back to the first month of the quarter: May gives 5 - (4 % 3) = 4, which is
            // April.
            r.month = static_cast<int16_t>(r.month - ((r.month - 1) % 3));
            r.day = 1;
            break;
        case 'M':
            time_zero(&r);
            r.day = 1;
            break;
        case 'D': time_zero(&r); break;
        case 'W':
        case 'w': {
            time_zero(&r);
            int32_t w;
            const int32_t n = day_number(r, &w);
            // Steps back by the weekday from day_number, to the first day of that week.
            set_day_number(&r, n - w + 1);
            break;
        }
        case 'V':
        case 'v': {
            time_zero(&r);
            const int32_t n = day_number(r);
            // 'V' counts weeks from 1 January and 'v' from the first of the month; the date moves
            // back 0 to 6 days to the nearest day on the same weekday as that start.
            const int32_t first = day_number_of(r.year, cls == 'V' ? 1 : r.month, 1);
            set_day_number(&r, static_cast<int32_t>(n - floor_mod(n - first, 7)));
            break;
        }
        case 'i': {
            time_zero(&r);
            int32_t w;
            const int32_t n = day_number(r, &w);
            // A date before this year's week 1 belongs to the previous ISO year; 29 to 31 December
            // belong to the next one when their weekday is early enough that their week reaches 4
            // January.
            int32_t start = iso_year_start(r.year);
            if (n < start) {
                start = iso_year_start(r.year - 1);
            } else if (r.month == 12 && ((r.day == 31 && w < 4) || (r.day == 30 && w < 3) ||
                                         (r.day == 29 && w < 2))) {
                start = iso_year_start(r.year + 1);
            }
            set_day_number(&r, start);
            break;
        }
        case 'H':
            // The seconds are cut to whole hours, so 3725 becomes 3600.
            r.seconds -= r.seconds % 3600;
            r.nanoseconds = 0;
            break;
        case 'I':
            r.seconds -= r.seconds % 60;
            r.nanoseconds = 0;
            break;
        case 'S': r.nanoseconds = 0; break;
        // 'm' keeps whole milliseconds and 'x' keeps whole microseconds.
        case 'm': r.nanoseconds -= r.nanoseconds % 1000000; break;
        case 'x': r.nanoseconds -= r.nanoseconds % 1000; break;
        default: break;
    }
    const int16_t t = adf_base_type(result->db_datatype);
    const bool time_type = t == ADF_TIME_WO_TZ || t == ADF_TIME_W_TZ || t == ADF_TIME_LOCAL_TZ;
    // Results that are not time types must keep the year within 1..9999; the out-of-range year is
    // reported as text.
    if (!time_type && (r.year < 1 || r.year > 9999)) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", r.year);
        return aduErrorFcn(cb, E_ADF505B_DATE_SECONDS_RANGE, kUnit, __LINE__, 2, 0, text);
    }
    return adu_7from_dtntrnl(cb, result, &r);
}

// Unit names are resolved through ad0_8getdateclass.
int32_t adu_dtruncate(AdfControlBlock *cb, DataValue *unit, DataValue *date, DataValue *result)
{
    char cls = 0;
    const int32_t st = ad0_8getdateclass(cb, unit, &cls);
    if (st != STATUS_OK) return st;
    return adu_dtruncate_int(cb, cls, unit, date, result, 0);
}

// Element names go through the to_char-style table first, then the datename table.
int32_t adu_dtruncate2(AdfControlBlock *cb, DataValue *date, DataValue *element, DataValue *result)
{
    char cls = 0;
    const int32_t st = ad0_8getdateclass2(cb, element, &cls);
    if (st != STATUS_OK) return st;
    return adu_dtruncate_int(cb, cls, element, date, result, 0);
}

// With no unit, the value is truncated to the day.
int32_t adu_dtruncate1(AdfControlBlock *cb, DataValue *date, DataValue *result)
{
    return adu_dtruncate_int(cb, 'D', nullptr, date, result, 0);
}

int32_t adu_dround(AdfControlBlock *cb, DataValue *unit, DataValue *date, DataValue *result)
{
    char cls = 0;
    const int32_t st = ad0_8getdateclass(cb, unit, &cls);
    if (st != STATUS_OK) return st;
    return adu_dtruncate_int(cb, cls, unit, date, result, 1);
}

int32_t adu_dround2(AdfControlBlock *cb, DataValue *date, DataValue *element, DataValue *result)
{
    char cls = 0;
    const int32_t st = ad0_8getdateclass2(cb, element, &cls);
    if (st != STATUS_OK) return st;
    return adu_dtruncate_int(cb, cls, element, date, result, 1);
}

// With no unit, the value rounds to the day, with noon and later going to the next day.
int32_t adu_dround1(AdfControlBlock *cb, DataValue *date, DataValue *result)
{
    return adu_dtruncate_int(cb, 'D', nullptr, date, result, 1);
}

}  // extern "C"
