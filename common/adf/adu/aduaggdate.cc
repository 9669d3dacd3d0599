// min and max of orvanedate values; sum and avg of orvanedate intervals.
#include <climits>
#include <cmath>

#include "adc.h"
#include "adferr.h"
#include "aduagg.h"
#include "aduaggint.h"
#include "adudate.h"

namespace {

// Unit name passed to aduErrorFcn with every error raised in this file.
constexpr char kUnit[] = "common/adf/adu/aduaggdate";
// Converts between whole days and the seconds total that adu_N0d_tot_date keeps in ag_float.
constexpr double kSecondsPerDay = 86400.0;
// Used only by the average, to turn the months left over after dividing the month total by the row
// count into seconds.
constexpr double kDaysPerMonth = 30.436875;
// Bound on the year count of any summed or averaged interval, either sign; past it
// E_ADF_AGG_INTERVAL_YEARS is raised.
constexpr int64_t kMaxYears = 800;

// 0x2505A with the 2-byte year (clamped to 16 bits) as its parameter.
int32_t too_many_years(AdfControlBlock *cb, int64_t years, int line)
{
    // Clamping before narrowing keeps the parameter from wrapping: 40000 years is reported as
    // 32767, not as a wrapped negative number.
    const int16_t y = static_cast<int16_t>(std::clamp<int64_t>(years, INT16_MIN, INT16_MAX));
    return aduErrorFcn(cb, E_ADF_AGG_INTERVAL_YEARS, kUnit, line, 2, 2, &y);
}

int32_t write_empty(AdfControlBlock *cb, DataValue *result)
{
    DateWorkRecord r{};
    // A negative datatype marks a nullable type, so the work record takes the absolute type id: -3
    // becomes 3.
    r.type_id =
        static_cast<uint16_t>(result->db_datatype < 0 ? -result->db_datatype : result->db_datatype);
    const int32_t status = adu_7from_dtntrnl(cb, result, &r);
    // The null byte is cleared only when the conversion succeeds, so a failed conversion leaves
    // the result's null state as it was.
    if (status == STATUS_OK) adu_agg::clear_null(result);
    return status;
}

// A month total the record's 16-bit month field and the 800-year limit hold.
int32_t check_months(AdfControlBlock *cb, int64_t months, int line)
{
    // Tests the year count the month total implies, with division truncating toward zero: 9611
    // months (800 years 11 months) passes, 9612 gives 801 and fails, and the passing range of
    // ±9611 fits the 16-bit month field.
    if (months / 12 < -kMaxYears || months / 12 > kMaxYears)
        return too_many_years(cb, months / 12, line);
    return STATUS_OK;
}

// Normalizes the record, bounds its year and converts it into the result; the bound is tested
// after adu_2normldint so it applies to the normalized record rather than to the raw month and day
// totals.
int32_t finish(AdfControlBlock *cb, DateWorkRecord *r, DataValue *result)
{
    adu_2normldint(r);
    if (r->year < -kMaxYears || r->year > kMaxYears) return too_many_years(cb, r->year, __LINE__);
    const int32_t status = adu_7from_dtntrnl(cb, result, r);
    if (status == STATUS_OK) adu_agg::clear_null(result);
    return status;
}

// A record with no kind flag set is the empty date.
bool is_empty(const DateWorkRecord &r) { return r.kind_flags == 0; }

template <bool kMin> int32_t date_minmax(AdfControlBlock *cb, DataValue *value, AggregateState *s)
{
    // The copy length is the smaller of the work buffer and the value bytes without their null
    // byte, so neither buffer is overrun.
    const int32_t n = std::min(s->ag_work.db_length, adu_agg::value_len(value));
    // A count of zero or less marks the first row of a group; its bytes are taken as they are,
    // with no conversion or comparison.
    if (s->ag_count <= 0) {
        s->ag_count = 1;
        std::memcpy(s->ag_work.db_data, value->db_data, n);
        return STATUS_OK;
    }
    ++s->ag_count;
    DateWorkRecord w{}, v{};
    int32_t status = adu_6to_dtntrnl(cb, &s->ag_work, &w);
    if (status != STATUS_OK) return status;
    status = adu_6to_dtntrnl(cb, value, &v);
    if (status != STATUS_OK) return status;
    // The empty date counts as lower than any other value.
    bool replace;
    // Min: an empty new value always replaces, because it is lowest, and an empty current value is
    // never displaced; otherwise a positive c from adu_4date_cmp replaces.
    if (kMin) {
        if (is_empty(v))
            replace = true;
        else if (is_empty(w))
            replace = false;
        else {
            int32_t c = 0;
            // The comparison is made on the original values; the work records only serve to detect
            // the empty date.
            status = adu_4date_cmp(cb, &s->ag_work, value, &c);
            if (status != STATUS_OK) return status;
            replace = c > 0;
        }
    } else {
        // Max mirrors min: an empty new value never replaces, an empty current value always is
        // replaced, and otherwise a negative c replaces.
        if (is_empty(v))
            replace = false;
        else if (is_empty(w))
            replace = true;
        else {
            int32_t c = 0;
            status = adu_4date_cmp(cb, &s->ag_work, value, &c);
            if (status != STATUS_OK) return status;
            replace = c < 0;
        }
    }
    if (replace) std::memcpy(s->ag_work.db_data, value->db_data, n);
    return STATUS_OK;
}

}  // namespace

extern "C" int32_t adu_N0d_tot_date(AdfControlBlock *cb, DataValue *value, AggregateState *state)
{
    DateWorkRecord r{};
    const int32_t status = adu_6to_dtntrnl(cb, value, &r);
    if (status != STATUS_OK) return status;
    // An absolute date cannot be summed: the row is skipped without being counted, and a control
    // block, when given, records one skipped row and one warning.
    if (r.kind_flags & DATE_ABSOLUTE) {
        if (cb != nullptr) {
            ++cb->absdate_skipped_count;
            ++cb->warning_count;
        }
        return STATUS_OK;
    }
    // The total is worked in 64 bits so that a 32-bit overflow can be detected before anything is
    // stored.
    int64_t months = state->ag_months;
    // Example: a row of 2 years 3 months adds 27 to the month total.
    if (r.kind_flags & DATE_YEAR) months += int64_t{r.year} * 12;
    if (r.kind_flags & DATE_MONTH) months += r.month;
    // The month total is kept in 32 bits: a total past them is refused
    // before anything of this row is taken.
    if (r.kind_flags != 0 && (months < INT32_MIN || months > INT32_MAX))
        return too_many_years(cb, months / 12, __LINE__);
    // The row is counted only after the overflow check, so a refused row leaves the state
    // untouched.
    ++state->ag_count;
    // Collects every kind flag seen in the group, so the end routines know which fields the result
    // carries.
    state->ag_date_status |= r.kind_flags;
    // One empty interval marks the whole group; sum and avg then write the empty value whatever
    // the other rows hold.
    if (r.kind_flags == 0) {
        state->ag_date_empty = 1;
        return STATUS_OK;
    }
    state->ag_months = static_cast<int32_t>(months);
    // Days and time share ag_float as seconds: a row of 2 days 30 seconds adds 172830.
    if (r.kind_flags & DATE_DAY) state->ag_float += r.day * kSecondsPerDay;
    if (r.kind_flags & DATE_TIME) state->ag_float += r.seconds;
    return STATUS_OK;
}

extern "C" int32_t adu_E4d_sum_date(AdfControlBlock *cb, AggregateState *state, DataValue *result)
{
    // No rows, or any empty row, gives the type's empty value.
    if (state->ag_count == 0 || state->ag_date_empty == 1) return write_empty(cb, result);
    int32_t status = check_months(cb, state->ag_months, __LINE__);
    if (status != STATUS_OK) return status;
    // Splits the seconds total into whole days and a remainder: 172830 seconds gives day 2 and
    // seconds 30.
    const double days = std::trunc(state->ag_float / kSecondsPerDay);
    // The negated test also catches NaN; the year parameter is only approximate, from days divided
    // by 365.
    if (!(days >= INT32_MIN && days <= INT32_MAX))
        return too_many_years(cb, static_cast<int64_t>(days / 365.0), __LINE__);
    DateWorkRecord r{};
    r.day = static_cast<int32_t>(days);
    r.seconds = static_cast<int32_t>(std::trunc(state->ag_float - r.day * kSecondsPerDay));
    r.month = static_cast<int16_t>(state->ag_months);
    r.kind_flags = static_cast<uint8_t>(state->ag_date_status & 0xFF);
    // Seconds can carry into days: 90000 seconds gathered from rows that had only a time part
    // gives day 1, so the day flag is set even though no row carried one.
    if (r.day > 0) r.kind_flags |= DATE_DAY;
    return finish(cb, &r, result);
}

extern "C" int32_t adu_E3d_avg_date(AdfControlBlock *cb, AggregateState *state, DataValue *result)
{
    const int32_t n = state->ag_count;
    if (n == 0 || state->ag_date_empty == 1) return write_empty(cb, result);
    DateWorkRecord r{};
    // Integer division truncates toward zero: 7 months over 2 rows gives month 3 and a remainder
    // of 1.
    const int32_t month = state->ag_months / n;
    const int32_t rm = state->ag_months % n;
    int32_t status = check_months(cb, month, __LINE__);
    if (status != STATUS_OK) return status;
    r.month = static_cast<int16_t>(month);
    // These flag additions are written into the state itself, not into a local copy.
    if (month != 0) state->ag_date_status |= DATE_MONTH;
    // Example with remainder 1, n 2 and ag_float 0: t is 30.436875 times 86400, divided by 2,
    // which is 1314873 seconds; that gives day 15 and 18873 seconds.
    double t = (rm * kDaysPerMonth * kSecondsPerDay + state->ag_float) / n;
    r.day = static_cast<int32_t>(std::trunc(t / kSecondsPerDay));
    if (r.day != 0) state->ag_date_status |= DATE_DAY;
    t = t - r.day * kSecondsPerDay;
    r.seconds = static_cast<int32_t>(std::trunc(t));
    if (r.seconds != 0) state->ag_date_status |= DATE_TIME;
    // The fractional second left after truncation becomes nanoseconds.
    r.nanoseconds = static_cast<int32_t>(std::trunc((t - r.seconds) * 1e9));
    if (r.nanoseconds != 0) state->ag_date_status |= DATE_TIME;
    r.kind_flags = static_cast<uint8_t>(state->ag_date_status & 0xFF);
    if (r.day > 0) r.kind_flags |= DATE_DAY;
    return finish(cb, &r, result);
}

extern "C" int32_t adu_N5d_min_date(AdfControlBlock *cb, DataValue *value, AggregateState *state)
{
    return date_minmax<true>(cb, value, state);
}

extern "C" int32_t adu_N6d_max_date(AdfControlBlock *cb, DataValue *value, AggregateState *state)
{
    return date_minmax<false>(cb, value, state);
}

extern "C" int32_t adu_E0d_minmax_date(AdfControlBlock *cb, AggregateState *state,
                                       DataValue *result)
{
    // An empty group takes its result from adc_getempty.
    if (state->ag_count <= 0) return adc_getempty(cb, result);
    // copy_into zero-fills the result past the work bytes and clears its null byte.
    adu_agg::copy_into(result, state->ag_work.db_data, state->ag_work.db_length);
    return STATUS_OK;
}
