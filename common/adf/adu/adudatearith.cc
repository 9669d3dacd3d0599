// Date arithmetic: addition and subtraction of dates and intervals,
// multiplication and division of intervals, the unary operators, abs(),
// interval(unit, x) and the one-unit interval of a unit name.
#include <cmath>
#include <cstring>

#include "adu/adudateint.h"
#include "adferr.h"
#include "adustr.h"
#include "cv.h"

namespace {

// Passed as the file name in every error this file raises.
constexpr char kUnit[] = "common/adf/adu/adudatearith";
// The type code that read_float and write_float, and the multiplication and division code, accept
// as a float.
constexpr int16_t kFloat = 31;

constexpr int32_t E_ADF5050_ADD_ABSOLUTE = 0x25050;
constexpr int32_t E_ADF5051_INTERVAL_MINUS_ABS = 0x25051;
constexpr int32_t E_ADF5068_SUB_TYPES = 0x25068;
constexpr int32_t E_ADF5069_ADD_TYPES = 0x25069;
constexpr int32_t E_ADF5078_YTOM_TO_TIME = 0x25078;
constexpr int32_t E_ADF5090_MUL_TYPES = 0x25090;
constexpr int32_t E_ADF5091_DIV_TYPES = 0x25091;
constexpr int32_t E_ADF5092_DIV_ZERO = 0x25092;
constexpr int32_t E_ADF5093_DIV_INTERVALS = 0x25093;
constexpr int32_t E_ADF5094_NOT_INTERVAL = 0x25094;
constexpr int32_t E_ADF1098_NUMBER_LENGTH = 0x21098;

// Nanoseconds of a 372-day year, a 31-day month and a day.
constexpr double kNsYear372 = 3.21408e16;
// 31 × 86400 × 1e9 = 2.6784e15, and a 372-day year is 12 such months, which matches the basis-0
// months of ad0_dte_dtntrnl2f.
constexpr double kNsMonth31 = 2.6784e15;
constexpr double kNsDay = 8.64e13;

int32_t internal(AdfControlBlock *cb, int line)
{
    return aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, line, 0);
}

int32_t fail(AdfControlBlock *cb, int32_t code, int line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

// A nullable value carries one trailing indicator byte, which does not count as data.
int32_t plain_length(const DataValue *v) { return v->db_length - (v->db_datatype < 0 ? 1 : 0); }

int16_t type_of(const DataValue *v) { return adf_base_type(v->db_datatype); }

bool is_interval_type(int16_t t) { return t == ADF_INTERVAL_YTOM || t == ADF_INTERVAL_DTOS; }

bool is_time_type(int16_t t)
{
    return t == ADF_TIME_WO_TZ || t == ADF_TIME_W_TZ || t == ADF_TIME_LOCAL_TZ;
}

// A varchar operand read as orvanedate (with its fractional seconds), else
// the operand itself.
struct Operand {
    // area holds the parsed date record plus 8 spare bytes. prepare zeroes it on every use.
    unsigned char area[ADF_DATE_RECORD_LEN + 8];
    DataValue parsed{};
    DataValue *dv = nullptr;
};

// Only a varchar operand is parsed. After parsing, op->dv points into op itself, so op must live
// as long as dv is used.
int32_t prepare(AdfControlBlock *cb, DataValue *in, Operand *op)
{
    op->dv = in;
    if (type_of(in) != ADU_DT_VARCHAR) return STATUS_OK;
    std::memset(op->area, 0, sizeof op->area);
    op->parsed.db_data = op->area;
    op->parsed.db_length = ADF_DATE_RECORD_LEN;
    op->parsed.db_datatype = ADF_ORVANEDATE;
    // A precision of 9 keeps nanoseconds from the parsed text.
    op->parsed.db_prec = 9;
    const int32_t st = adu_0parsedate(cb, in, &op->parsed, 0, 1);
    if (st != STATUS_OK) return st;
    op->dv = &op->parsed;
    return STATUS_OK;
}

bool read_float(const DataValue *v, double *out)
{
    if (type_of(v) != kFloat || v->db_data == nullptr) return false;
    const int32_t len = plain_length(v);
    // Only 4- and 8-byte floats are read. Any other length returns false, and the callers turn
    // that into the number-length error.
    if (len == 4) {
        float f;
        std::memcpy(&f, v->db_data, 4);
        *out = f;
        return true;
    }
    if (len == 8) {
        std::memcpy(out, v->db_data, 8);
        return true;
    }
    return false;
}

bool read_integer(const DataValue *v, int64_t *out)
{
    if (type_of(v) != ADU_DT_INTEGER || v->db_data == nullptr) return false;
    const unsigned char *p = static_cast<const unsigned char *>(v->db_data);
    // Integers of 1, 2, 4 and 8 bytes are sign-extended to 64 bits. Any other length returns
    // false.
    switch (plain_length(v)) {
        case 1: *out = static_cast<signed char>(p[0]); return true;
        case 2: {
            int16_t x;
            std::memcpy(&x, p, 2);
            *out = x;
            return true;
        }
        case 4: {
            int32_t x;
            std::memcpy(&x, p, 4);
            *out = x;
            return true;
        }
        case 8: std::memcpy(out, p, 8); return true;
        default: return false;
    }
}

int32_t write_float(AdfControlBlock *cb, DataValue *result, double v, int line)
{
    if (result == nullptr || result->db_data == nullptr || type_of(result) != kFloat)
        return fail(cb, E_ADF1098_NUMBER_LENGTH, line);
    const int32_t len = plain_length(result);
    if (len == 4) {
        const float f = static_cast<float>(v);
        std::memcpy(result->db_data, &f, 4);
    } else if (len == 8) {
        std::memcpy(result->db_data, &v, 8);
    } else {
        return fail(cb, E_ADF1098_NUMBER_LENGTH, line);
    }
    // The null indicator is cleared only after a value is stored, so every error return leaves the
    // result as it was.
    adf_clear_null(result);
    return STATUS_OK;
}

bool is_interval(const DateWorkRecord &r)
{
    // A value counts as an interval only with the interval flag set and the absolute flag clear.
    return (r.kind_flags & DATE_INTERVAL) && !(r.kind_flags & DATE_ABSOLUTE);
}

// An empty value has no kind flags. store_empty writes one from an all-zero record.
bool is_empty(const DateWorkRecord &r) { return r.kind_flags == 0; }

int32_t store_empty(AdfControlBlock *cb, DataValue *result)
{
    DateWorkRecord e{};
    return adu_7from_dtntrnl(cb, result, &e);
}

int32_t interval_years_ok(AdfControlBlock *cb, const DateWorkRecord &r, int line)
{
    if (r.year < -9999 || r.year > 9999) return fail(cb, E_ADF505A_DATE_INTERVAL_YEARS, line);
    return STATUS_OK;
}

// Before 14 September 1752 (the Julian count).
bool before_reform(int32_t y, int32_t m, int32_t d)
{
    // Compares year, then month, then day: (1752, 9, 13) gives true and (1752, 9, 14) gives false.
    if (y != 1752) return y < 1752;
    if (m != 9) return m < 9;
    return d < 14;
}

// Sum of two interval fields, saturated to i32 (normalising then reports
// what is out of range).
int32_t add32(int64_t a, int64_t b)
{
    // The sum is taken in 64 bits, then clamped: INT32_MAX + 1 gives INT32_MAX.
    const int64_t s = a + b;
    return static_cast<int32_t>(s > INT32_MAX ? INT32_MAX : (s < INT32_MIN ? INT32_MIN : s));
}

// The unit rows of the one-unit intervals.
struct UnitIntervalEntry {
    int32_t ui_class;  // class letter in the low byte, precision in bits 8..15
    DateWorkRecord ui_value;
};

constexpr DateWorkRecord ytom_unit(int16_t years, int16_t months)
{
    // Unit flags are set only for fields that are not zero, so ytom_unit(0, 3) carries only the
    // interval and month flags.
    return DateWorkRecord{
        years,
        months,
        0,
        0,
        0,
        0,
        static_cast<uint8_t>(DATE_INTERVAL | (years ? DATE_YEAR : 0) | (months ? DATE_MONTH : 0)),
        0,
        ADF_INTERVAL_YTOM};
}

constexpr DateWorkRecord dtos_unit(int32_t days, int32_t secs, int32_t ns)
{
    return DateWorkRecord{
        0,
        0,
        days,
        secs,
        ns,
        0,
        static_cast<uint8_t>(DATE_INTERVAL | (days ? DATE_DAY : 0) | (secs || ns ? DATE_TIME : 0)),
        0,
        ADF_INTERVAL_DTOS};
}

// A zero class ends the table. The three sub-second rows carry precisions 3, 6 and 9 for steps of
// 1000000, 1000 and 1 nanosecond.
const UnitIntervalEntry kUnitIntervals[13] = {
    {'C', ytom_unit(100, 0)},
    {'Y', ytom_unit(1, 0)},
    {'Q', ytom_unit(0, 3)},
    {'M', ytom_unit(0, 1)},
    {'W', dtos_unit(7, 0, 0)},
    {'D', dtos_unit(1, 0, 0)},
    {'H', dtos_unit(0, 3600, 0)},
    {'I', dtos_unit(0, 60, 0)},
    {'S', dtos_unit(0, 1, 0)},
    {'m' | (3 << 8), dtos_unit(0, 0, 1000000)},
    {'x' | (6 << 8), dtos_unit(0, 0, 1000)},
    {'X' | (9 << 8), dtos_unit(0, 0, 1)},
    {0, DateWorkRecord{}},
};

static_assert(sizeof(UnitIntervalEntry) == 28, "a unit row is 28 bytes");

}  // namespace

extern "C" {

int32_t ad0_dte_negdtntrnl(AdfControlBlock *cb, DateWorkRecord *r)
{
    if (!is_interval(*r)) return fail(cb, E_ADF5094_NOT_INTERVAL, __LINE__);
    // Every field of a read interval lies far inside its type's range.
    r->year = static_cast<int16_t>(-r->year);
    r->month = static_cast<int16_t>(-r->month);
    // INT32_MIN becomes INT32_MAX, because negating it in 32 bits is undefined. The 16-bit fields
    // are negated after promotion to int.
    r->day = r->day == INT32_MIN ? INT32_MAX : -r->day;
    r->seconds = r->seconds == INT32_MIN ? INT32_MAX : -r->seconds;
    r->nanoseconds = r->nanoseconds == INT32_MIN ? INT32_MAX : -r->nanoseconds;
    return STATUS_OK;
}

int32_t ad0_dte_dtntrnl2f(AdfControlBlock *cb, const DateWorkRecord *r, double *out, int32_t basis)
{
    if (!is_interval(*r)) return fail(cb, E_ADF5094_NOT_INTERVAL, __LINE__);
    // Basis 0 uses 31-day months, giving a 372-day year. Any other basis uses 30.436875 days, a
    // twelfth of 365.2425. The result is in nanoseconds. Example with basis 0: 1 year 2 months
    // gives (12 + 2) × 31 = 434 days, which is 434 × 8.64e13 ns.
    const double month_days = basis == 0 ? 31.0 : 30.436875;
    uint8_t k = r->kind_flags;
    // A year-to-month interval counts only its year and month fields. With basis 0, a
    // day-to-second interval counts only its day and time fields.
    if (r->type_id == ADF_INTERVAL_YTOM) k &= DATE_YEAR | DATE_MONTH;
    if (r->type_id == ADF_INTERVAL_DTOS && basis == 0) k &= DATE_DAY | DATE_TIME;
    const double years = (k & DATE_YEAR) ? r->year : 0;
    const double months = (k & DATE_MONTH) ? r->month : 0;
    const double days = (k & DATE_DAY) ? r->day : 0;
    const double secs = (k & DATE_TIME) ? r->seconds : 0;
    const double ns = (k & DATE_TIME) ? r->nanoseconds : 0;
    *out = ((((years * 12 + months) * month_days) + days) * 86400 + secs) * 1e9 + ns;
    return STATUS_OK;
}

int32_t ad0_date_mul_intrv(AdfControlBlock *cb, DateWorkRecord *r, DataValue *result, double factor)
{
    double len;
    // The interval becomes nanoseconds on basis 0, is scaled, and is then split back greedily into
    // 372-day years, 31-day months, days, seconds and nanoseconds. Truncation toward zero gives
    // every field the sign of the product.
    int32_t st = ad0_dte_dtntrnl2f(cb, r, &len, 0);
    if (st != STATUS_OK) return st;
    double x = len * factor;
    // A product that is no number or lies beyond 9999 years is no interval.
    if (!std::isfinite(x) || std::fabs(x) >= 10000.0 * kNsYear372)
        return fail(cb, E_ADF505A_DATE_INTERVAL_YEARS, __LINE__);
    r->kind_flags &= static_cast<uint8_t>(~(DATE_YEAR | DATE_MONTH | DATE_DAY | DATE_TIME));
    r->year = 0;
    r->month = 0;
    r->day = 0;
    r->seconds = 0;
    r->nanoseconds = 0;
    const int16_t rt = type_of(result);
    // Only a day-to-second result skips years and months. A year-to-month result stops after them
    // and drops the rest. Example: 1 month × 1.5 = 4.0176e15 ns gives 1 month as year-to-month,
    // and 46 days 43200 seconds as day-to-second.
    if (rt != ADF_INTERVAL_DTOS) {
        const double y = std::trunc(x / kNsYear372);
        x -= y * kNsYear372;
        const double m = std::trunc(x / kNsMonth31);
        x -= m * kNsMonth31;
        r->year = static_cast<int16_t>(y);
        r->month = static_cast<int16_t>(m);
        if (r->year != 0) r->kind_flags |= DATE_YEAR;
        if (r->month != 0) r->kind_flags |= DATE_MONTH;
        if (rt == ADF_INTERVAL_YTOM) return adu_7from_dtntrnl(cb, result, r);
    }
    const double d = std::trunc(x / kNsDay);
    x -= d * kNsDay;
    const double s = std::trunc(x / 1e9);
    x -= s * 1e9;
    r->day = static_cast<int32_t>(d);
    r->seconds = static_cast<int32_t>(s);
    r->nanoseconds = static_cast<int32_t>(std::trunc(x));
    if (r->day != 0) r->kind_flags |= DATE_DAY;
    if (r->seconds != 0 || r->nanoseconds != 0) r->kind_flags |= DATE_TIME;
    return adu_7from_dtntrnl(cb, result, r);
}

int32_t add_date(AdfControlBlock *cb, DataValue *result, DateWorkRecord *b, DateWorkRecord *i)
{
    int32_t st;
    // b is the base and i the interval. Adding an absolute value is an error, and an empty operand
    // gives an empty result.
    if (i->kind_flags & DATE_ABSOLUTE) return fail(cb, E_ADF5050_ADD_ABSOLUTE, __LINE__);
    if (is_empty(*b) || is_empty(*i)) return store_empty(cb, result);

    DateWorkRecord r = *b;
    const bool absolute = (r.kind_flags & DATE_ABSOLUTE) != 0;
    const bool time_base = is_time_type(static_cast<int16_t>(b->type_id));
    bool made_local = false;
    bool julian = false;
    if (absolute) {
        // An interval with a time part moves the instant in GMT. Otherwise the date is moved in
        // local time, and made_local brings it back to GMT afterwards.
        if ((r.state_flags & DATE_PENDING_DATE) && (st = adu_dtntrnl_pend_date(cb, &r)) != 0)
            return st;
        if (i->kind_flags & DATE_TIME) {
            // A time part is added to the instant itself.
            if ((r.state_flags & DATE_LOCAL) && (st = adu_dtntrnl_toGMT(cb, &r)) != 0) return st;
        } else if (!(r.state_flags & DATE_LOCAL)) {
            if ((st = adu_dtntrnl_toLCL(cb, &r)) != 0) return st;
            made_local = true;
        }
        adu_1normldate(&r);
        // The calendar is decided before adding. The days 3..13 September 1752 do not exist, so
        // such a day starts from the 2nd.
        julian = before_reform(r.year, r.month, r.day);
        if (r.year == 1752 && r.month == 9 && r.day >= 3 && r.day <= 13) r.day = 2;
    }

    int32_t y = r.year + i->year;
    // A year beyond the 16-bit range is forced to 10000, which the year-range checks below then
    // reject.
    if (y < INT16_MIN || y > INT16_MAX) y = 10000;
    int32_t m = r.month + i->month;
    if (absolute && (i->kind_flags & (DATE_YEAR | DATE_MONTH))) {
        // Months are carried into years, and the day is clamped to the new month's length, so 31
        // January plus 1 month gives the last day of February.
        adu_carry_month(&y, &m);
        if (y < INT16_MIN || y > INT16_MAX) y = 10000;
        const int32_t n = adu_2monthsize(m, y);
        if (r.day > n) r.day = n;
    }
    r.year = static_cast<int16_t>(y);
    r.month = static_cast<int16_t>(m);
    r.seconds = add32(r.seconds, i->seconds);
    r.nanoseconds = add32(r.nanoseconds, i->nanoseconds);
    // A time-of-day base takes no days from the interval.
    if (!time_base) r.day = add32(r.day, i->day);

    if (made_local && (st = adu_dtntrnl_toGMT(cb, &r)) != 0) return st;

    if (absolute) {
        adu_1normldate(&r);
        const bool from_sep3 =
            r.year > 1752 || (r.year == 1752 && (r.month > 9 || (r.month == 9 && r.day >= 3)));
        // Crossing the reform moves the day by 11. Example: 2 September 1752 plus 1 day normalises
        // to the 3rd, and since julian is set it becomes the 14th.
        if (julian && from_sep3) {
            r.day += 11;
        } else if (!julian && before_reform(r.year, r.month, r.day)) {
            r.day -= 11;
        }
        adu_1normldate(&r);
        // The result is absolute, with the unit flags of both operands.
        r.kind_flags =
            static_cast<uint8_t>(DATE_ABSOLUTE | ((b->kind_flags | i->kind_flags) &
                                                  (DATE_YEAR | DATE_MONTH | DATE_DAY | DATE_TIME)));
    } else {
        r.kind_flags = static_cast<uint8_t>(b->kind_flags | i->kind_flags);
        adu_2normldint(&r);
        if ((st = interval_years_ok(cb, r, __LINE__)) != STATUS_OK) return st;
    }
    if ((st = adu_7from_dtntrnl(cb, result, &r)) != STATUS_OK) return st;
    // The range check runs after the value is stored. A time-of-day result is exempt from it.
    if (absolute && (r.year < 1 || r.year > 9999) && !is_time_type(type_of(result)))
        return fail(cb, E_ADF505B_DATE_SECONDS_RANGE, __LINE__);
    return STATUS_OK;
}

int32_t adu_1date_addu(AdfControlBlock *cb, DataValue *first, DataValue *second, DataValue *result)
{
    if (first == nullptr || second == nullptr || result == nullptr) return internal(cb, __LINE__);
    Operand o2;
    int32_t st = prepare(cb, second, &o2);
    if (st != STATUS_OK) return st;
    DataValue *a = first, *b = o2.dv;
    DateWorkRecord ra, rb;
    if ((st = adu_6to_dtntrnl(cb, a, &ra)) != STATUS_OK) return st;
    if ((st = adu_6to_dtntrnl(cb, b, &rb)) != STATUS_OK) return st;
    // The operands are swapped so that an absolute operand comes first, or, for two intervals, the
    // one whose type code is not lower. The type checks below then read b as the added interval.
    if (!(ra.kind_flags & DATE_ABSOLUTE)) {
        const bool swap = (rb.kind_flags & DATE_ABSOLUTE) ||
                          (is_interval(ra) && is_interval(rb) && type_of(b) >= type_of(a));
        if (swap) {
            std::swap(a, b);
            std::swap(ra, rb);
        }
    }
    const int16_t ta = type_of(a), tb = type_of(b);
    if (tb != ADF_ORVANEDATE && !is_interval_type(tb))
        return fail(cb, E_ADF5069_ADD_TYPES, __LINE__);
    if (tb == ADF_INTERVAL_YTOM && is_time_type(ta))
        return fail(cb, E_ADF5078_YTOM_TO_TIME, __LINE__);
    if (is_interval_type(ta) && is_interval_type(tb) && ta != tb)
        return fail(cb, E_ADF5069_ADD_TYPES, __LINE__);
    return add_date(cb, result, &ra, &rb);
}

int32_t adu_7date_subu(AdfControlBlock *cb, DataValue *left, DataValue *right, DataValue *result)
{
    if (left == nullptr || right == nullptr || result == nullptr) return internal(cb, __LINE__);
    Operand o2;
    int32_t st = prepare(cb, right, &o2);
    if (st != STATUS_OK) return st;
    right = o2.dv;
    const int16_t tl = type_of(left), tr = type_of(right);
    // Accepted: equal types, an orvanedate on either side, or an interval taken from a value that
    // is not an interval, such as a time minus a day-to-second interval. Everything else raises
    // the error.
    if (tl != ADF_ORVANEDATE && tr != tl && tr != ADF_ORVANEDATE &&
        (is_interval_type(tl) || !is_interval_type(tr)))
        return fail(cb, E_ADF5068_SUB_TYPES, __LINE__);
    DateWorkRecord l, r;
    if ((st = adu_6to_dtntrnl(cb, left, &l)) != STATUS_OK) return st;
    if ((st = adu_6to_dtntrnl(cb, right, &r)) != STATUS_OK) return st;
    const bool labs = (l.kind_flags & DATE_ABSOLUTE) != 0;
    const bool rabs = (r.kind_flags & DATE_ABSOLUTE) != 0;
    // An interval minus an absolute value is an error unless the interval is empty.
    if (!labs && rabs && !is_empty(l)) return fail(cb, E_ADF5051_INTERVAL_MINUS_ABS, __LINE__);
    if (is_empty(l) || is_empty(r)) return store_empty(cb, result);
    // An absolute value minus an interval is the same as adding the negated interval.
    if (labs && !rabs) {
        if ((st = ad0_dte_negdtntrnl(cb, &r)) != STATUS_OK) return st;
        return add_date(cb, result, &l, &r);
    }
    DateWorkRecord d{};
    if (labs && rabs) {
        // A pending date or local state is resolved only on the side that differs, so both sides
        // are compared in the same form.
        const bool lp = (l.state_flags & DATE_PENDING_DATE) != 0;
        const bool rp = (r.state_flags & DATE_PENDING_DATE) != 0;
        if (lp && !rp && (st = adu_dtntrnl_pend_date(cb, &l)) != 0) return st;
        if (rp && !lp && (st = adu_dtntrnl_pend_date(cb, &r)) != 0) return st;
        const bool ll = (l.state_flags & DATE_LOCAL) != 0;
        const bool rl = (r.state_flags & DATE_LOCAL) != 0;
        if (ll && !rl && (st = adu_dtntrnl_toGMT(cb, &l)) != 0) return st;
        if (rl && !ll && (st = adu_dtntrnl_toGMT(cb, &r)) != 0) return st;
        adu_1normldate(&l);
        adu_1normldate(&r);
        if (type_of(result) == ADF_INTERVAL_YTOM) {
            // C++ % keeps the sign of the dividend. Example: March 2024 minus May 2023 gives dm =
            // -2, so month = -2 and year = 0 + 1 = 1.
            const int32_t dm = l.month - r.month;
            d.month = static_cast<int16_t>(dm % 12);
            d.year = static_cast<int16_t>(dm / 12 + l.year - r.year);
            d.kind_flags = DATE_INTERVAL | DATE_YEAR | DATE_MONTH;
        } else {
            // Whole days come from the day numbers of both dates, and time differences are added
            // field by field, then normalised.
            d.day = adu_3day_of_date(&l) - adu_3day_of_date(&r);
            d.seconds = l.seconds - r.seconds;
            d.nanoseconds = l.nanoseconds - r.nanoseconds;
            d.kind_flags = static_cast<uint8_t>(DATE_INTERVAL | DATE_DAY |
                                                ((l.kind_flags | r.kind_flags) & DATE_TIME));
            adu_2normldint(&d);
        }
    } else {
        // Two intervals are subtracted field by field, with saturation on the 32-bit fields, then
        // normalised and checked against the year range.
        d.year = static_cast<int16_t>(l.year - r.year);
        d.month = static_cast<int16_t>(l.month - r.month);
        d.day = add32(l.day, -static_cast<int64_t>(r.day));
        d.seconds = add32(l.seconds, -static_cast<int64_t>(r.seconds));
        d.nanoseconds = add32(l.nanoseconds, -static_cast<int64_t>(r.nanoseconds));
        d.kind_flags = static_cast<uint8_t>((l.kind_flags | r.kind_flags) & ~DATE_ABSOLUTE);
        adu_2normldint(&d);
        if ((st = interval_years_ok(cb, d, __LINE__)) != STATUS_OK) return st;
    }
    return adu_7from_dtntrnl(cb, result, &d);
}

namespace {

// The interval operand of a product, the factor from the other one.
int32_t product(AdfControlBlock *cb, DataValue *a, DataValue *b, DataValue *result, bool floating)
{
    if (a == nullptr || b == nullptr || result == nullptr) return internal(cb, __LINE__);
    DataValue *num = a, *iv = b;
    const int16_t want = floating ? kFloat : ADU_DT_INTEGER;
    // Either operand may be the number. If a is not numeric, the operands are swapped before
    // checking.
    if (type_of(a) != want) std::swap(num, iv);
    if (type_of(num) != want) return fail(cb, E_ADF1098_NUMBER_LENGTH, __LINE__);
    const int16_t ti = type_of(iv);
    if (ti != ADF_ORVANEDATE && !is_interval_type(ti))
        return fail(cb, E_ADF5090_MUL_TYPES, __LINE__);
    double f;
    if (floating) {
        if (!read_float(num, &f)) return fail(cb, E_ADF1098_NUMBER_LENGTH, __LINE__);
    } else {
        int64_t n;
        if (!read_integer(num, &n)) return fail(cb, E_ADF1098_NUMBER_LENGTH, __LINE__);
        // An integer factor is converted to double, so both paths scale through
        // ad0_date_mul_intrv.
        f = static_cast<double>(n);
    }
    DateWorkRecord r;
    const int32_t st = adu_6to_dtntrnl(cb, iv, &r);
    if (st != STATUS_OK) return st;
    return ad0_date_mul_intrv(cb, &r, result, f);
}

}  // namespace

int32_t adu_date_mul(AdfControlBlock *cb, DataValue *a, DataValue *b, DataValue *result)
{
    return product(cb, a, b, result, true);
}

int32_t adu_date_imul(AdfControlBlock *cb, DataValue *a, DataValue *b, DataValue *result)
{
    return product(cb, a, b, result, false);
}

int32_t adu_date_div(AdfControlBlock *cb, DataValue *dividend, DataValue *divisor,
                     DataValue *result)
{
    if (dividend == nullptr || divisor == nullptr || result == nullptr)
        return internal(cb, __LINE__);
    const int16_t tn = type_of(dividend), td = type_of(divisor);
    int32_t st;
    if (td == kFloat) {
        double f;
        if (!read_float(divisor, &f)) return fail(cb, E_ADF1098_NUMBER_LENGTH, __LINE__);
        if (f == 0) return fail(cb, E_ADF5092_DIV_ZERO, __LINE__);
        if (tn != ADF_ORVANEDATE && !is_interval_type(tn))
            return fail(cb, E_ADF5091_DIV_TYPES, __LINE__);
        DateWorkRecord r;
        if ((st = adu_6to_dtntrnl(cb, dividend, &r)) != STATUS_OK) return st;
        // Dividing by a float means multiplying by its reciprocal, once zero has been ruled out.
        return ad0_date_mul_intrv(cb, &r, result, 1.0 / f);
    }
    int32_t basis_n, basis_d;
    // The basis depends on the operand types: each orvanedate operand uses basis 1, and each
    // interval uses basis 0. Example, two year-to-month intervals: 1 year / 1 month = 372 / 31 =
    // 12.
    if (td == ADF_ORVANEDATE && (tn == ADF_ORVANEDATE || is_interval_type(tn))) {
        basis_n = 1;
        basis_d = tn == ADF_ORVANEDATE ? 1 : 0;
    } else if (is_interval_type(td) && tn == ADF_ORVANEDATE) {
        basis_n = 0;
        basis_d = 1;
    } else if (is_interval_type(td) && is_interval_type(tn)) {
        if (tn != td) {
            const int32_t t = tn;
            // Two intervals of different types are an error, which carries the dividend's type as
            // its parameter.
            return aduErrorFcn(cb, E_ADF5093_DIV_INTERVALS, kUnit, __LINE__, 2, 4, &t);
        }
        basis_n = basis_d = 0;
    } else {
        return fail(cb, E_ADF5091_DIV_TYPES, __LINE__);
    }
    DateWorkRecord n, d;
    if ((st = adu_6to_dtntrnl(cb, dividend, &n)) != STATUS_OK) return st;
    if ((st = adu_6to_dtntrnl(cb, divisor, &d)) != STATUS_OK) return st;
    if (!is_interval(n) || !is_interval(d)) return fail(cb, E_ADF5091_DIV_TYPES, __LINE__);
    double x, y;
    if ((st = ad0_dte_dtntrnl2f(cb, &n, &x, basis_n)) != STATUS_OK) return st;
    if ((st = ad0_dte_dtntrnl2f(cb, &d, &y, basis_d)) != STATUS_OK) return st;
    if (y == 0) return fail(cb, E_ADF5092_DIV_ZERO, __LINE__);
    return write_float(cb, result, x / y, __LINE__);
}

int32_t adu_date_abs(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    DateWorkRecord r;
    int32_t st = adu_6to_dtntrnl(cb, value, &r);
    if (st != STATUS_OK) return st;
    if (!is_interval(r)) return fail(cb, E_ADF5094_NOT_INTERVAL, __LINE__);
    adu_2normldint(&r);
    // Any negative field after normalising causes every field to be negated.
    if (r.year < 0 || r.month < 0 || r.day < 0 || r.seconds < 0 || r.nanoseconds < 0) {
        if ((st = ad0_dte_negdtntrnl(cb, &r)) != STATUS_OK) return st;
    }
    return adu_7from_dtntrnl(cb, result, &r);
}

int32_t adu_date_plus(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    DateWorkRecord r;
    const int32_t st = adu_6to_dtntrnl(cb, value, &r);
    if (st != STATUS_OK) return st;
    if (!is_interval(r)) return fail(cb, E_ADF5094_NOT_INTERVAL, __LINE__);
    // Unary plus only checks that the value is an interval and stores it unchanged.
    return adu_7from_dtntrnl(cb, result, &r);
}

int32_t adu_date_minus(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    DateWorkRecord r;
    int32_t st = adu_6to_dtntrnl(cb, value, &r);
    if (st != STATUS_OK) return st;
    // The value is negated, which rejects anything that is not an interval, then normalised.
    if ((st = ad0_dte_negdtntrnl(cb, &r)) != STATUS_OK) return st;
    adu_2normldint(&r);
    return adu_7from_dtntrnl(cb, result, &r);
}

int32_t adu_intrvl_in(AdfControlBlock *cb, DataValue *unit, DataValue *value, DataValue *result)
{
    if (unit == nullptr || value == nullptr || result == nullptr) return internal(cb, __LINE__);
    char cls = 0;
    int32_t st = ad0_8getdateclass(cb, unit, &cls);
    if (st != STATUS_OK) return st;
    DateWorkRecord r;
    if ((st = adu_6to_dtntrnl(cb, value, &r)) != STATUS_OK) return st;
    if (r.kind_flags & DATE_ABSOLUTE) return fail(cb, E_ADF505E_ABS_TO_INTERVAL, __LINE__);
    if (is_empty(r)) return write_float(cb, result, 0, __LINE__);
    // t is in seconds, with a 365.2425-day year and a twelfth of it per month. Each unit divides
    // by its own length: 2629746 = 30.436875 × 86400, 7889238 is three such months, and 31556952 =
    // 365.2425 × 86400. Nanoseconds count only in the sub-second units. Example: 1 day 12 hours
    // gives t = 129600, which is 1.5 for 'D'.
    const double t = (r.month * 30.436875 + r.day + r.year * 365.2425) * 86400 + r.seconds;
    double v;
    switch (cls) {
        case 'D': v = t / 86400; break;
        case 'H': v = t / 3600; break;
        case 'I': v = t / 60; break;
        case 'M': v = t / 2629746; break;
        case 'Q': v = t / 7889238; break;
        case 'S': v = t; break;
        case 'W': v = t / 604800; break;
        case 'Y': v = t / 31556952; break;
        case 'X': v = t * 1e9 + r.nanoseconds; break;
        case 'm': v = t * 1000 + r.nanoseconds / 1e6; break;
        case 'x': v = t * 1e6 + r.nanoseconds / 1e3; break;
        default: return ad0_7errvaldsc(cb, E_ADF505F_DATE_BAD_UNIT, unit);
    }
    return write_float(cb, result, v, __LINE__);
}

int32_t adu_mk_dtinterval_unit(AdfControlBlock *cb, const char *name, DataValue *result)
{
    if (name == nullptr || result == nullptr || result->db_data == nullptr)
        return internal(cb, __LINE__);
    char lowered[17];
    size_t n = 0;
    // At most 16 characters are copied, which leaves room for the terminator, then they are
    // lowered before the name lookup.
    while (n < 16 && name[n] != '\0') {
        lowered[n] = name[n];
        ++n;
    }
    lowered[n] = '\0';
    CV_fvp->cv_lower(lowered);
    const DateNameEntry *e = ad0_13tab_look(lowered, Adu_datename, Adu_dt_size);
    if (e == &_No_datename)
        return aduErrorFcn(cb, E_ADF505F_DATE_BAD_UNIT, kUnit, __LINE__, 2, 0, lowered);
    const UnitIntervalEntry *row = nullptr;
    for (const UnitIntervalEntry &u : kUnitIntervals) {
        // The entry's class letter is matched against the low byte of each row. The letters are
        // case-sensitive, so 'm' and 'M' pick different rows.
        if (u.ui_class != 0 && static_cast<char>(u.ui_class & 0xFF) == e->dn_class) {
            row = &u;
            break;
        }
    }
    if (row == nullptr)
        return aduErrorFcn(cb, E_ADF9998_INTERNAL_TEXT, kUnit, __LINE__, 2, 0, "bad interval unit");
    unsigned char *p = static_cast<unsigned char *>(result->db_data);
    const DateWorkRecord &v = row->ui_value;
    if (v.type_id == ADF_INTERVAL_YTOM) {
        // A year-to-month value is stored as a 2-byte year followed by a 1-byte month.
        std::memcpy(p, &v.year, 2);
        p[2] = static_cast<unsigned char>(static_cast<int8_t>(v.month));
        result->db_length = ADF_INTERVAL_YTOM_LEN;
        result->db_datatype = ADF_INTERVAL_YTOM;
        result->db_prec = 0;
    } else {
        // A day-to-second value is stored as 12 bytes: day, seconds and nanoseconds. Its precision
        // comes from bits 8..15 of the row, so 'x' stores 1000 ns with precision 6.
        std::memcpy(p, &v.day, 4);
        std::memcpy(p + 4, &v.seconds, 4);
        std::memcpy(p + 8, &v.nanoseconds, 4);
        result->db_length = ADF_INTERVAL_DTOS_LEN;
        result->db_datatype = ADF_INTERVAL_DTOS;
        result->db_prec = static_cast<int16_t>((row->ui_class >> 8) & 0xFF);
    }
    return STATUS_OK;
}

}  // extern "C"
