// Histogram values of the date types: a 32-bit integer that orders like the
// value, for the optimizer's histograms.
#include <atomic>
#include <cstring>

#include "adu/adudateint.h"
#include "adferr.h"
#include "cv.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/aduhmap";

// Hours before each month of a leap year.
constexpr int32_t month_hours[12] = {0,    744,  1440, 2184, 2904, 3648,
                                     4368, 5112, 5856, 6576, 7320, 8040};

constexpr int64_t kHoursPerYear = 8784;
constexpr int32_t kEmptyValue = -175680001;
constexpr int64_t kIntervalBase = 87840000;
constexpr int64_t kDtosLimit = 2147472000;

// Just below one, read once from its text; every thread stores the same value.
std::atomic<double> g_below_one{0.0};

double below_one()
{
    double v = g_below_one.load(std::memory_order_relaxed);
    if (v == 0.0) {
        CVaf("0.99999999999999", '.', &v);
        g_below_one.store(v, std::memory_order_relaxed);
    }
    return v;
}

// Whole hours of a time of day, rounded toward minus infinity.
int64_t hours(int32_t s)
{
    if (s > 0) return s / 3600;
    if (s == 0) return 0;
    return static_cast<int64_t>(s / 3600.0 - below_one());
}

// Hours before a month of a point in time; 0 for month 0, and a month out of
// 1..12 carried into the year first.
int64_t point_hours(int32_t year, int32_t month, int32_t day, int32_t seconds)
{
    int64_t before = 0;
    if (month != 0) {
        adu_carry_month(&year, &month);
        before = month_hours[month - 1];
    }
    return year * kHoursPerYear + before + static_cast<int64_t>(day) * 24 + hours(seconds);
}

}  // namespace

extern "C" {

int32_t adu_3datehmap(AdfControlBlock *cb, DataValue *date, DataValue *result)
{
    DateWorkRecord r;
    int32_t status = adu_6to_dtntrnl(cb, date, &r);
    if (status != STATUS_OK) return status;
    if (result == nullptr || result->db_data == nullptr ||
        result->db_length - (result->db_datatype < 0 ? 1 : 0) != 4)
        return aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, __LINE__, 0);
    if (r.kind_flags == 0) r.year = -10000;
    if ((r.state_flags & DATE_LOCAL) && (status = adu_dtntrnl_toGMT(cb, &r)) != STATUS_OK)
        return status;
    if (r.state_flags & DATE_NEEDS_NORMAL) {
        if (r.kind_flags & DATE_ABSOLUTE)
            adu_1normldate(&r);
        else
            adu_2normldint(&r);
    }

    int64_t v = 0;
    switch (r.type_id) {
        case ADF_ORVANEDATE:
            if (r.kind_flags == 0) {
                v = kEmptyValue;
            } else if (!(r.kind_flags & DATE_ABSOLUTE)) {
                // Months beyond a year are carried into the years.
                const int64_t years = r.year + r.month / 12;
                const int32_t months = r.month % 12;
                const int64_t mh = months < 0 ? -month_hours[-months] : month_hours[months];
                v = years * kHoursPerYear + mh + static_cast<int64_t>(r.day) * 24 +
                    hours(r.seconds) - kIntervalBase;
            } else {
                v = point_hours(r.year, r.month, r.day, r.seconds);
            }
            break;
        case ADF_ANSIDATE:
        case ADF_TIMESTAMP_WO_TZ:
        case ADF_TIMESTAMP_W_TZ:
        case ADF_TIMESTAMP_LOCAL_TZ: v = point_hours(r.year, r.month, r.day, r.seconds); break;
        case ADF_TIME_WO_TZ:
        case ADF_TIME_W_TZ:
        case ADF_TIME_LOCAL_TZ:
            v = (static_cast<int64_t>(r.day) * 86400 + r.seconds) * 1000 + r.nanoseconds / 1000000;
            break;
        case ADF_INTERVAL_YTOM: v = static_cast<int64_t>(r.year) * 12 + r.month; break;
        case ADF_INTERVAL_DTOS:
            v = static_cast<int64_t>(r.day) * 86400 + r.seconds;
            if (r.day >= 24855 || r.day <= -24855) v = r.day > 0 ? kDtosLimit : -kDtosLimit;
            break;
        default: v = 0; break;
    }
    const int32_t out = static_cast<int32_t>(static_cast<uint32_t>(v));
    std::memcpy(result->db_data, &out, 4);
    adf_clear_null(result);
    return STATUS_OK;
}

}  // extern "C"
