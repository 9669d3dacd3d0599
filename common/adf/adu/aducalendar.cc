// Calendar arithmetic shared by the date routines: seconds since 1970 broken
// into calendar fields, month lengths, proleptic Gregorian day numbers both
// ways, the month check, and the week numbers of week() and yearweek().
#include <cstring>

#include "adu/adudateint.h"
#include "adferr.h"
#include "adires.h"
#include "cv.h"
#include "tm.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/aducalendar";

// Rounds the quotient toward minus infinity: floor_div(-1, 86400) is -1 where -1 / 86400 is 0,
// while floor_div(7, 7) stays 1.
int64_t floor_div(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

bool leap_year(int32_t year)
{
    int32_t days = 365;
    // days keeps 365 unless TMyrsize sets it; a year counts as leap only when 366 is reported.
    TMyrsize(year, &days);
    return days == 366;
}

// Reads an integer operand of 1, 2, 4 or 8 bytes (a nullable one carries
// one more byte); false for any other width.
bool read_int(const DataValue *v, int64_t *out)
{
    // A negative type code is the nullable form, whose extra byte is left out of the width.
    const int32_t len = v->db_length - (v->db_datatype < 0 ? 1 : 0);
    const unsigned char *p = static_cast<const unsigned char *>(v->db_data);
    return adu_read_int_width(p, len, out);
}

// Gregorian day number of 1 January of a year (day 1 = 0001-01-01).
int32_t jan1(int32_t year)
{
    DateWorkRecord r{};
    r.year = static_cast<int16_t>(year);
    r.month = 1;
    r.day = 1;
    int32_t n = 0, w = 0;
    ad0_10togregorian(&r, &n, &w);
    return n;
}

// The day before week 1 of the week numbering: the last first-weekday on or
// before jan - f.
int32_t week_start(int32_t jan, int32_t f, int32_t m)
{
    // The result is the latest day on or before jan - f whose number is m modulo 7; by the weekday
    // formula of ad0_10togregorian residue 0 is a Sunday and 1 a Monday. For jan 1 (0001-01-01), f
    // 4, m 1: 1 + 7 * floor_div(-4, 7) = -6.
    return static_cast<int32_t>(m + 7 * floor_div(static_cast<int64_t>(jan) - f - m, 7));
}

}  // namespace

extern "C" {

// Month lengths of a common year, January first; callers add February's leap day.
const int32_t Adu_qx_dmsize[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

void adu_cvtime(int64_t seconds, int64_t nanoseconds, BrokenDownTime *out)
{
    // Floor division, so that seconds before 1970 break down as well.
    const int64_t n = floor_div(seconds, 86400);
    // sod is always in 0..86399, negative seconds included.
    const int64_t sod = seconds - n * 86400;
    out->bt_second = static_cast<int32_t>(sod % 60);
    out->bt_minute = static_cast<int32_t>((sod / 60) % 60);
    out->bt_hour = static_cast<int32_t>(sod / 3600);
    out->bt_nanosecond = static_cast<int32_t>(nanoseconds);
    // Day 0 is 1 January 1970, a Thursday, hence n + 4 with Sunday as 0.
    out->bt_wday = static_cast<int32_t>(n + 4 - 7 * floor_div(n + 4, 7));
    // Days counted in 400-year cycles from 1 January 1601.
    const int64_t from1601 = n + 134774;
    const int64_t cycle = floor_div(from1601, 146097);
    const int64_t e = from1601 - cycle * 146097;
    // e1 drops the cycle's leap days so that e1 / 365 is the count of whole years elapsed; yday
    // comes out 0-based.
    const int64_t e1 = e - e / 1460 + e / 36500 - e / 146000;
    const int64_t years = e1 / 365;
    const int32_t year = static_cast<int32_t>(1601 + 400 * cycle + years);
    // e1 / 1460 and its kin are years / 4 - years / 100 + years / 400: the
    // leap days of the years of the cycle before this one.
    const int32_t yday =
        static_cast<int32_t>(e - 365 * years - e1 / 1460 + e1 / 36500 - e1 / 146000);
    out->bt_year = year;
    out->bt_yday = yday;
    const bool leap = leap_year(year);
    int32_t month = 0;
    int32_t left = yday;
    // December takes whatever is left, so yday 365 of a leap year lands on 31 December.
    for (;;) {
        const int32_t len = Adu_qx_dmsize[month] + (month == 1 && leap ? 1 : 0);
        if (left < len || month == 11) break;
        left -= len;
        ++month;
    }
    out->bt_month = month + 1;
    out->bt_mday = left + 1;
}

int32_t adu_2monthsize(int32_t month, int32_t year)
{
    // The index month - 1 needs month in 1..12 after adu_carry_month, and the leap day follows the
    // carried year.
    adu_carry_month(&year, &month);
    return Adu_qx_dmsize[month - 1] + (month == 2 && leap_year(year) ? 1 : 0);
}

void ad0_9daysinyear(const DateWorkRecord *rec, int32_t *yday)
{
    int32_t year = rec->year, month = rec->month;
    adu_carry_month(&year, &month);
    int64_t d = rec->day;
    // The result is 1-based: 1 March of a common year gives 31 + 28 + 1 = 60.
    for (int32_t m = 1; m < month; ++m) d += adu_2monthsize(m, year);
    *yday = static_cast<int32_t>(d);
}

void ad0_10togregorian(const DateWorkRecord *rec, int32_t *daynum, int32_t *isoweekday)
{
    int32_t year = rec->year, month = rec->month;
    adu_carry_month(&year, &month);
    DateWorkRecord carried = *rec;
    carried.year = static_cast<int16_t>(year);
    carried.month = static_cast<int16_t>(month);
    int32_t d = 0;
    ad0_9daysinyear(&carried, &d);
    const int64_t y = year;
    const int64_t n =
        floor_div(y - 1, 4) + 365 * y - floor_div(y - 1, 100) + floor_div(y - 1, 400) + d - 365;
    if (daynum != nullptr) *daynum = static_cast<int32_t>(n);
    if (isoweekday != nullptr)
        *isoweekday = static_cast<int32_t>(n + 6 - 7 * floor_div(n + 6, 7)) + 1;
}

void ad0_11fromgregorian(int32_t daynum, DateWorkRecord *out)
{
    // r is the 0-based day, split into 400-, 100-, 4- and 1-year blocks in turn.
    int64_t r = static_cast<int64_t>(daynum) - 1;
    const int64_t n400 = floor_div(r, 146097);
    r -= n400 * 146097;
    int64_t n100 = r / 36524;
    if (n100 == 4) n100 = 3;  // the last day of a 400-year block
    r -= n100 * 36524;
    const int64_t n4 = r / 1461;
    r -= n4 * 1461;
    int64_t n1 = r / 365;
    if (n1 == 4) n1 = 3;  // the last day of a 4-year block
    r -= n1 * 365;
    // Day 146097: n400 0, n100 4 clamped to 3, r 36524, n4 24, r 1460, n1 4 clamped to 3, r 365,
    // the last day of leap year 400, so 31 December 400.
    const int32_t year = static_cast<int32_t>(400 * n400 + 100 * n100 + 4 * n4 + n1 + 1);
    int32_t month = 1;
    int32_t left = static_cast<int32_t>(r);
    while (month < 12 && left >= adu_2monthsize(month, year)) {
        left -= adu_2monthsize(month, year);
        ++month;
    }
    *out = DateWorkRecord{};
    out->year = static_cast<int16_t>(year);
    out->month = static_cast<int16_t>(month);
    out->day = left + 1;
    // All other fields of the record are zero.
    out->kind_flags = DATE_ABSOLUTE | DATE_YEAR | DATE_MONTH | DATE_DAY;
}

int32_t adu_1monthcheck(char *text, int32_t *month)
{
    int32_t v = 0;
    // A number is taken as is: month receives it even outside 1..12, and 1 is returned in that
    // case.
    if (CV_fvp->cv_al(text, &v) == OK) {
        *month = v;
        return (v >= 1 && v <= 12) ? 0 : 1;
    }
    // Otherwise the text is lowercased in place and looked up among date names; only an entry of
    // class 'm' is a month, and a failure leaves month 0 and returns 1.
    CV_fvp->cv_lower(text);
    const DateNameEntry *e = adu_monthname_lookup(text, static_cast<int32_t>(std::strlen(text)));
    if (e != nullptr && e->dn_class == 'm') {
        *month = e->dn_value;
        return 0;
    }
    *month = 0;
    return 1;
}

int32_t ad0_yrweek2(AdfControlBlock *cb, DataValue *date, DataValue *mode, DataValue *result,
                    uint8_t yearweek)
{
    if (date == nullptr || mode == nullptr || result == nullptr || mode->db_data == nullptr ||
        result->db_data == nullptr || adf_base_type(mode->db_datatype) != ADF_DATE_INTEGER ||
        adf_base_type(result->db_datatype) != ADF_DATE_INTEGER)
        return aduErrorFcn(cb, E_ADF9998_INTERNAL_ERROR, kUnit, __LINE__, 2, 0,
                           "yrweek2 args not date/int");
    int64_t mv = 0;
    if (!read_int(mode, &mv))
        return aduErrorFcn(cb, E_ADF9998_INTERNAL_ERROR, kUnit, __LINE__, 2, 0,
                           "yrweek2 args not date/int");
    // Only modes 0..7 pass; the value shown in the error is clamped to the 32-bit range.
    if (mv < 0 || mv > 7) {
        const int32_t shown =
            mv < INT32_MIN ? INT32_MIN : (mv > INT32_MAX ? INT32_MAX : (int32_t)mv);
        return aduErrorFcn(cb, E_ADF100C_BAD_MODE, kUnit, __LINE__, 2, 4, &shown);
    }
    int32_t md = static_cast<int32_t>(mv);
    // yearweek() always numbers with md & 2 set.
    if (yearweek) md |= 0x2;

    DateWorkRecord r;
    int32_t status = adu_6to_dtntrnl(cb, date, &r);
    if (status != STATUS_OK) return status;
    int64_t answer = 0;
    // A record with no kind flags skips the numbering and stores 0.
    if (r.kind_flags != 0) {
        if (!(r.kind_flags & DATE_ABSOLUTE))
            return aduErrorFcn(cb, E_ADF5079_WEEK_OF_INTERVAL, kUnit, __LINE__, 0);
        if ((r.state_flags & DATE_PENDING_DATE) &&
            (status = adu_dtntrnl_pend_date(cb, &r)) != STATUS_OK)
            return status;
        if ((r.kind_flags & DATE_TIME) && !(r.state_flags & DATE_LOCAL) &&
            (status = adu_dtntrnl_toLCL(cb, &r)) != STATUS_OK)
            return status;
        if (r.state_flags & DATE_NEEDS_NORMAL) adu_1normldate(&r);

        // md & 1 picks the first weekday (residue 0 Sunday, 1 Monday, see week_start). f = 1
        // starts week 1 on the year's first such day; f = 4 makes week 1 the first week with at
        // least 4 days in the year. Days before week 1 are week 0.
        const int32_t m = md & 0x1;
        const int32_t b = (md & 0x4) ? 1 : 0;
        const int32_t f = (m == b) ? 1 : 4;
        int32_t year = r.year, month = r.month;
        adu_carry_month(&year, &month);
        int32_t d = 0, wd = 0;
        ad0_10togregorian(&r, &d, &wd);
        int32_t start = week_start(jan1(year), f, m);
        // With md & 2, a week-0 day is numbered in the previous year's weeks; and when f is 4, a
        // late-December day at or past next year's week 1 start becomes week 1 of the next year.
        if (md & 0x2) {
            if (d <= start + 6) {
                --year;
                start = week_start(jan1(year), f, m);
            } else if (m != b && month == 12 && r.day > 28) {
                const int32_t next = week_start(jan1(year + 1), f, m);
                if (next + 6 < d) {
                    ++year;
                    start = next;
                }
            }
        }
        answer = (static_cast<int64_t>(d) - start) / 7;
        // yearweek gives year * 100 + week: week 5 of 2024 is 202405.
        if (yearweek) answer += 100 * static_cast<int64_t>(year);
    }
    unsigned char *p = static_cast<unsigned char *>(result->db_data);
    const int32_t len = result->db_length - (result->db_datatype < 0 ? 1 : 0);
    // Widths other than 1, 2, 4 and 8 leave the data unwritten, yet the null flag is still
    // cleared.
    switch (len) {
        case 1: p[0] = static_cast<unsigned char>(answer); break;
        case 2: {
            const int16_t v = static_cast<int16_t>(answer);
            std::memcpy(p, &v, 2);
            break;
        }
        case 4: {
            const int32_t v = static_cast<int32_t>(answer);
            std::memcpy(p, &v, 4);
            break;
        }
        case 8: std::memcpy(p, &answer, 8); break;
        default: break;
    }
    adf_clear_null(result);
    return STATUS_OK;
}

int32_t adu_week2(AdfControlBlock *cb, DataValue *date, DataValue *mode, DataValue *result)
{
    return ad0_yrweek2(cb, date, mode, result, 0);
}

int32_t adu_yearweek2(AdfControlBlock *cb, DataValue *date, DataValue *mode, DataValue *result)
{
    return ad0_yrweek2(cb, date, mode, result, 1);
}

int32_t adu_yearweek1(AdfControlBlock *cb, DataValue *date, DataValue *result)
{
    int32_t zero = 0;
    // Mode 0 with yearweek set: Sunday weeks with f = 1, numbered across year ends.
    DataValue mode{};
    mode.db_data = &zero;
    mode.db_length = 4;
    mode.db_datatype = ADF_DATE_INTEGER;
    return ad0_yrweek2(cb, date, &mode, result, 1);
}

}  // extern "C"
