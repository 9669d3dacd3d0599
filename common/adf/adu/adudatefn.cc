// Scalar date functions that read or build one date value: dayofweek,
// dayofmonth, dayofyear, unix_timestamp of a date, from_unixtime,
// last_day, months_between, the conversions between integers and
// interval day to second, the IS tests of the date types, and the current
// timestamp with time zone.
#include <cstring>

#include "adu/adudateint.h"
#include "adferr.h"
#include "adires.h"
#include "adustr.h"
#include "cv.h"
#include "ex.h"
#include "tm.h"

namespace {

// Unit name passed with each error raised here, together with the source line from __LINE__.
constexpr char kUnit[] = "common/adf/adu/adudatefn";
constexpr int16_t kFloat = 31;
// Seconds since 1970 of 0001-01-01 00:00:00 and of 9999-12-31 23:59:59.
constexpr int64_t kFirstSecond = -62135596800;
constexpr int64_t kLastSecond = 253402300799;

// Raises the generic internal error for an operand or result whose pointer, type or width is not
// what the function expects; every function here returns that status directly.
int32_t internal(AdfControlBlock *cb, int line)
{
    return aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, line, 0);
}

// Length of the value proper: a nullable value (negative type id) counts one byte more than its
// data, so a length of 5 with a negative type gives 4.
int32_t plain_length(const DataValue *v) { return v->db_length - (v->db_datatype < 0 ? 1 : 0); }

// An integer operand of the given widths (bit 1 << bytes), sign-extended.
bool read_int(const DataValue *v, uint32_t widths, int64_t *out)
{
    // Answers false without reading when the pointer, the data or the base type is wrong; each
    // caller then raises an internal error.
    if (v == nullptr || v->db_data == nullptr || adf_base_type(v->db_datatype) != ADF_DATE_INTEGER)
        return false;
    const int32_t len = plain_length(v);
    // The 1..8 bound keeps the shift defined; widths is a bit set, so W124 (bits 1, 2 and 4) turns
    // down an 8-byte or a 3-byte operand.
    if (len < 1 || len > 8 || !(widths & (1u << len))) return false;
    const unsigned char *p = static_cast<const unsigned char *>(v->db_data);
    return adu_read_int_width(p, len, out);
}

// Width masks for read_int and int_result: W124 takes 1, 2 or 4 bytes, W1248 adds 8.
constexpr uint32_t W124 = (1u << 1) | (1u << 2) | (1u << 4);
constexpr uint32_t W1248 = W124 | (1u << 8);

// Writes value into an integer result of len bytes (its low bytes).
void put_int(DataValue *r, int32_t len, int64_t value)
{
    // The casts keep only the low bytes, so 300 written to 1 byte stores 44. Any len other than 1,
    // 2 or 4 writes 8 bytes, so callers pass only lengths that int_result has approved.
    unsigned char *p = static_cast<unsigned char *>(r->db_data);
    switch (len) {
        case 1: p[0] = static_cast<unsigned char>(value); break;
        case 2: {
            const int16_t x = static_cast<int16_t>(value);
            std::memcpy(p, &x, 2);
            break;
        }
        case 4: {
            const int32_t x = static_cast<int32_t>(value);
            std::memcpy(p, &x, 4);
            break;
        }
        default: std::memcpy(p, &value, 8); break;
    }
    // Each integer result written here is marked not null.
    adf_clear_null(r);
}

// A result that is an integer of one of the widths.
bool int_result(const DataValue *r, uint32_t widths)
{
    // The same tests as read_int, applied to a result buffer that is about to be written.
    if (r == nullptr || r->db_data == nullptr || adf_base_type(r->db_datatype) != ADF_DATE_INTEGER)
        return false;
    const int32_t len = plain_length(r);
    return len >= 1 && len <= 8 && (widths & (1u << len));
}

// NULL for a nullable result, else 0x21012.
int32_t null_or_error(AdfControlBlock *cb, DataValue *result, int line)
{
    if (result->db_datatype < 0) {
        adf_set_null(result);
        return STATUS_OK;
    }
    return aduErrorFcn(cb, E_ADF1012_NULL_TO_NONNULL, kUnit, line, 0);
}

bool has_date(const DateWorkRecord &r)
{
    // A date is present only when the value is absolute and its date part is not still waiting to
    // be taken from today.
    return (r.kind_flags & DATE_ABSOLUTE) && !(r.state_flags & DATE_PENDING_DATE);
}

// Read, today's date for a time, local time, normalised.
int32_t read_local(AdfControlBlock *cb, DataValue *date, DateWorkRecord *r)
{
    // The order matters: a pending date is filled in before the move to local time, and
    // normalising comes last so that it sees the final fields. A value that is not absolute
    // returns with its fields as read.
    int32_t st = adu_6to_dtntrnl(cb, date, r);
    if (st != STATUS_OK) return st;
    if (!(r->kind_flags & DATE_ABSOLUTE)) return STATUS_OK;
    if ((r->state_flags & DATE_PENDING_DATE) && (st = adu_dtntrnl_pend_date(cb, r)) != 0) return st;
    if (!(r->state_flags & DATE_LOCAL) && (st = adu_dtntrnl_toLCL(cb, r)) != 0) return st;
    if (r->state_flags & DATE_NEEDS_NORMAL) adu_1normldate(r);
    return STATUS_OK;
}

// Common frame of dayofweek, dayofmonth, dayofyear: a 2-byte result.
template <typename F>
int32_t one_date_day(AdfControlBlock *cb, DataValue *date, DataValue *result, F answer)
{
    // The result must be exactly a 2-byte integer, the only width in which the day answers are
    // written.
    if (date == nullptr || !int_result(result, 1u << 2)) return internal(cb, __LINE__);
    DateWorkRecord r;
    const int32_t st = read_local(cb, date, &r);
    if (st != STATUS_OK) return st;
    // A value without a date (empty, an interval) has no day.
    if (!has_date(r)) return null_or_error(cb, result, __LINE__);
    // answer is called only on a record that has_date accepted, already in local time.
    put_int(result, 2, answer(r));
    return STATUS_OK;
}

// Keeps the remainder in 0..6 for negative input: mod7(-3) = ((-3 % 7) + 7) % 7 = 4.
int64_t mod7(int64_t v) { return ((v % 7) + 7) % 7; }

}  // namespace

extern "C" {

int32_t adu_dayofwk1(AdfControlBlock *cb, DataValue *date, DataValue *result)
{
    // Shifts the day number by 5, wraps it into 0..6 and adds 1, so the answer is 1..7; a day
    // number n for which n + 5 is a multiple of 7 gives 1.
    return one_date_day(cb, date, result, [](const DateWorkRecord &r) {
        return mod7(static_cast<int64_t>(adu_3day_of_date(&r)) + 5) + 1;
    });
}

int32_t adu_dayofwk2(AdfControlBlock *cb, DataValue *date, DataValue *first, DataValue *result)
{
    int64_t f;
    // The first day of the week must be an integer of 1, 2 or 4 bytes; an 8-byte or missing one is
    // an internal error.
    if (!read_int(first, W124, &f)) return internal(cb, __LINE__);
    // In 64 bits with a non-negative remainder: 1..7 for any first day.
    return one_date_day(cb, date, result, [f](const DateWorkRecord &r) {
        // Subtracting f moves the start of the week: a date that dayofwk1 answers with k gives ((k
        // - 1 - f) mod 7) + 1 here, so k = 3 with f = 2 gives 1.
        return mod7(static_cast<int64_t>(adu_3day_of_date(&r)) + 5 - f) + 1;
    });
}

int32_t adu_dayofmth(AdfControlBlock *cb, DataValue *date, DataValue *result)
{
    // r.day is the day of the month after the move to local time, so it can differ from the day of
    // a value held in GMT.
    return one_date_day(cb, date, result, [](const DateWorkRecord &r) { return r.day; });
}

int32_t adu_dayofyr(AdfControlBlock *cb, DataValue *date, DataValue *result)
{
    return one_date_day(cb, date, result, [](const DateWorkRecord &r) {
        return adu_llday_of_year(r.year, r.month, r.day);
    });
}

int32_t adu_unxtmstmp1(AdfControlBlock *cb, DataValue *date, DataValue *result)
{
    if (date == nullptr || result == nullptr || result->db_data == nullptr)
        return internal(cb, __LINE__);
    DateWorkRecord r;
    // A value that cannot be read is not an error here: its error code is cleared and it ends
    // below as NULL, or as the null-to-nonnull error.
    bool read_ok = adu_6to_dtntrnl(cb, date, &r) == STATUS_OK;
    if (read_ok) {
        int32_t st;
        // Only an absolute local value whose date is already known is moved to GMT; a pending date
        // or a time relative to today (DATE_FROM_TODAY) is turned away just below instead.
        if ((r.kind_flags & DATE_ABSOLUTE) && (r.state_flags & DATE_LOCAL) &&
            !(r.state_flags & DATE_PENDING_DATE) && (st = adu_dtntrnl_toGMT(cb, &r)) != 0)
            return st;
        if (r.state_flags & DATE_NEEDS_NORMAL) adu_1normldate(&r);
    } else if (cb != nullptr) {
        cb->err_block.err_code = 0;
    }
    if (!read_ok || (r.state_flags & (DATE_PENDING_DATE | DATE_FROM_TODAY)) ||
        !(r.kind_flags & DATE_ABSOLUTE))
        return null_or_error(cb, result, __LINE__);
    // The result width is checked only once a number is due, so an unreadable date yields NULL
    // before the width is ever looked at.
    if (!int_result(result, (1u << 4) | (1u << 8))) return internal(cb, __LINE__);
    const int64_t t = adu_5time_of_date(&r);
    const int32_t len = plain_length(result);
    // A 4-byte result takes only seconds that fit in int32; anything beyond gets NULL (or the
    // error) rather than a wrapped value.
    if (len == 4 && (t < INT32_MIN || t > INT32_MAX)) return null_or_error(cb, result, __LINE__);
    put_int(result, len, t);
    return STATUS_OK;
}

int32_t adu_fromunxtm1(AdfControlBlock *cb, DataValue *seconds, DataValue *result)
{
    if (result == nullptr || result->db_data == nullptr ||
        adf_base_type(result->db_datatype) != ADF_TIMESTAMP_WO_TZ ||
        plain_length(result) != ADF_TIMESTAMP_LEN)
        return internal(cb, __LINE__);
    int64_t secs;
    if (!read_int(seconds, W1248, &secs)) return internal(cb, __LINE__);
    // Seconds outside years 1..9999 are reported with the value as text; 21 bytes hold the 20
    // characters of the most negative int64 and the terminator.
    if (secs < kFirstSecond || secs > kLastSecond) {
        char text[21];
        CVla8(secs, text);
        return aduErrorFcn(cb, E_ADF505B_DATE_SECONDS_RANGE, kUnit, __LINE__, 2, 0, text);
    }
    BrokenDownTime bt;
    // The seconds are split into GMT calendar fields with no nanoseconds; the zone offset at that
    // instant is kept in minutes, and DATE_LOCAL stays clear.
    adu_cvtime(secs, 0, &bt);
    DateWorkRecord r{};
    r.year = static_cast<int16_t>(bt.bt_year);
    r.month = static_cast<int16_t>(bt.bt_month);
    r.day = bt.bt_mday;
    r.seconds = bt.bt_hour * 3600 + bt.bt_minute * 60 + bt.bt_second;
    r.zone_minutes = static_cast<int16_t>(adu_zone_search(cb, TM_GMT_SECS, secs) / 60);
    r.kind_flags = DATE_ABSOLUTE | DATE_YEAR | DATE_MONTH | DATE_DAY | DATE_TIME;
    r.state_flags = DATE_ZONE_KNOWN | DATE_NEEDS_NORMAL;
    r.type_id = ADF_TIMESTAMP_WO_TZ;
    return adu_7from_dtntrnl(cb, result, &r);
}

int32_t adu_lastday(AdfControlBlock *cb, DataValue *date, DataValue *result)
{
    if (date == nullptr || result == nullptr || result->db_data == nullptr)
        return internal(cb, __LINE__);
    // A copy of the result descriptor without the null byte, so the conversion writes a plain
    // value; the null flag of the real result is cleared at the end.
    DataValue plain = *result;
    if (plain.db_datatype < 0) {
        plain.db_datatype = adf_base_type(plain.db_datatype);
        plain.db_length -= 1;
    }
    DateWorkRecord r;
    // An unreadable date has its error cleared and gives NULL or the null-to-nonnull error rather
    // than a failure.
    if (adu_6to_dtntrnl(cb, date, &r) != STATUS_OK) {
        if (cb != nullptr) cb->err_block.err_code = 0;
        return null_or_error(cb, result, __LINE__);
    }
    int32_t st;
    // Only absolute values with a known date go to local time, so the month used is the local one.
    if ((r.kind_flags & DATE_ABSOLUTE) && !(r.state_flags & DATE_PENDING_DATE)) {
        if (!(r.state_flags & DATE_LOCAL) && (st = adu_dtntrnl_toLCL(cb, &r)) != 0) return st;
        if (r.state_flags & DATE_NEEDS_NORMAL) adu_1normldate(&r);
    }
    if ((r.state_flags & (DATE_PENDING_DATE | DATE_FROM_TODAY)) || !(r.kind_flags & DATE_ABSOLUTE))
        return null_or_error(cb, result, __LINE__);
    // Only the day moves, to the month's size from adu_2monthsize; year, month and time of day are
    // kept.
    r.day = adu_2monthsize(r.month, r.year);
    // The zone offset is looked up again for the new day's local time, since the new day may lie
    // on the other side of a zone change.
    if (r.state_flags & DATE_ZONE_KNOWN)
        r.zone_minutes =
            static_cast<int16_t>(adu_zone_search(cb, TM_LOCAL_SECS, adu_5time_of_date(&r)) / 60);
    // A failed conversion is treated like unreadable input.
    if (adu_7from_dtntrnl(cb, &plain, &r) != STATUS_OK) {
        if (cb != nullptr) cb->err_block.err_code = 0;
        return null_or_error(cb, result, __LINE__);
    }
    adf_clear_null(result);
    return STATUS_OK;
}

int32_t adu_mthsbtwn(AdfControlBlock *cb, DataValue *a, DataValue *b, DataValue *result)
{
    DateWorkRecord x, y;
    int32_t st;
    // Unlike the functions above, a failure to read either date is returned as it is.
    if ((st = adu_6to_dtntrnl(cb, a, &x)) != STATUS_OK) return st;
    if ((st = adu_6to_dtntrnl(cb, b, &y)) != STATUS_OK) return st;
    if (result == nullptr || result->db_data == nullptr ||
        adf_base_type(result->db_datatype) != kFloat || plain_length(result) != 8)
        return aduErrorFcn(cb, E_ADF9998_INTERNAL_ERROR, kUnit, __LINE__, 2, 0,
                           "adu_mthsbtwn bad rdv");
    // A pending date is filled in only when just one side is pending; two pending sides are
    // compared as read.
    const bool px = (x.state_flags & DATE_PENDING_DATE) != 0;
    const bool py = (y.state_flags & DATE_PENDING_DATE) != 0;
    if (px != py) {
        if ((st = adu_dtntrnl_pend_date(cb, px ? &x : &y)) != STATUS_OK) return st;
    }
    // Likewise only the local side is moved to GMT when the two differ, so both sides are compared
    // in the same reckoning.
    const bool lx = (x.state_flags & DATE_LOCAL) != 0;
    const bool ly = (y.state_flags & DATE_LOCAL) != 0;
    if (lx != ly) {
        if ((st = adu_dtntrnl_toGMT(cb, lx ? &x : &y)) != STATUS_OK) return st;
    }
    // Whole months first: March 2024 against January 2024 gives (24288 + 3) - (24288 + 1) = 2.
    double v = static_cast<double>((12 * static_cast<int64_t>(x.year) + x.month) -
                                   (12 * static_cast<int64_t>(y.year) + y.month));
    // Equal days, or both sides on the last day of their months by adu_2monthsize, leave the month
    // count whole.
    const bool both_last =
        x.day == adu_2monthsize(x.month, x.year) && y.day == adu_2monthsize(y.month, y.year);
    if (x.day != y.day && !both_last) {
        // Otherwise the day, second and nanosecond differences are joined into nanoseconds and
        // divided by 2.6784e15: x on the 15th and y on the 1st at the same time add 14 × 86400e9 /
        // 2.6784e15 ≈ 0.452. A negative difference lowers the count.
        const double ns = ((static_cast<double>(x.day) - y.day) * 86400.0 +
                           (static_cast<double>(x.seconds) - y.seconds)) *
                              1e9 +
                          (static_cast<double>(x.nanoseconds) - y.nanoseconds);
        v += ns / 2.6784e15;
    }
    std::memcpy(result->db_data, &v, 8);
    adf_clear_null(result);
    return STATUS_OK;
}

int32_t adu_int_to_intds(AdfControlBlock *cb, DataValue *integer, DataValue *result)
{
    if (result == nullptr || result->db_data == nullptr ||
        adf_base_type(result->db_datatype) != ADF_INTERVAL_DTOS ||
        plain_length(result) != ADF_INTERVAL_DTOS_LEN)
        return internal(cb, __LINE__);
    int64_t v;
    if (!read_int(integer, W1248, &v)) return internal(cb, __LINE__);
    // Only the low 32 bits become the day count, so 4294967301 (2^32 + 5) gives 5; the seconds and
    // nanoseconds are zeroed.
    const int32_t day = static_cast<int32_t>(static_cast<uint32_t>(v));
    unsigned char *p = static_cast<unsigned char *>(result->db_data);
    std::memset(p, 0, ADF_INTERVAL_DTOS_LEN);
    std::memcpy(p, &day, 4);
    adf_clear_null(result);
    return STATUS_OK;
}

int32_t adu_intds_to_int(AdfControlBlock *cb, DataValue *interval, DataValue *result)
{
    if (interval == nullptr || interval->db_data == nullptr ||
        adf_base_type(interval->db_datatype) != ADF_INTERVAL_DTOS ||
        plain_length(interval) != ADF_INTERVAL_DTOS_LEN ||
        !int_result(result, (1u << 4) | (1u << 8)))
        return internal(cb, __LINE__);
    int32_t day, secs, ns;
    const unsigned char *p = static_cast<const unsigned char *>(interval->db_data);
    // The interval is read as three 4-byte fields: days, then seconds, then nanoseconds.
    std::memcpy(&day, p, 4);
    std::memcpy(&secs, p + 4, 4);
    std::memcpy(&ns, p + 8, 4);
    // Seconds and nanoseconds add whole days by truncating division: 3 days and 90000 seconds give
    // 3 + 1 = 4.
    const int64_t v =
        static_cast<int64_t>(day) + (static_cast<int64_t>(secs) + ns / 1000000000) / 86400;
    const int32_t len = plain_length(result);
    // An overflowing 4-byte result raises the integer-overflow exception instead of returning a
    // status.
    if (len == 4 && (v < INT32_MIN || v > INT32_MAX)) EXsignal(EXINTOVF, 0);
    put_int(result, len, v);
    return STATUS_OK;
}

int32_t adu_tsw_now(AdfControlBlock *cb, DataValue *result)
{
    // A wrong type and a wrong length are reported with codes of their own.
    if (result == nullptr || result->db_data == nullptr ||
        adf_base_type(result->db_datatype) != ADF_TIMESTAMP_W_TZ)
        return aduErrorFcn(cb, E_ADF2004_BAD_DTID, kUnit, __LINE__, 0);
    if (plain_length(result) != ADF_TIMESTAMP_LEN)
        return aduErrorFcn(cb, E_ADF2005_BAD_DTLEN, kUnit, __LINE__, 0);
    TM_NOW now;
    // The current time is split into GMT fields, keeping its nanoseconds.
    TMnow(&now);
    BrokenDownTime bt;
    adu_cvtime(now.TM_secs, now.TM_nsecs, &bt);
    DateWorkRecord r{};
    r.year = static_cast<int16_t>(bt.bt_year);
    r.month = static_cast<int16_t>(bt.bt_month);
    r.day = bt.bt_mday;
    r.seconds = bt.bt_hour * 3600 + bt.bt_minute * 60 + bt.bt_second;
    r.nanoseconds = bt.bt_nanosecond;
    r.type_id = ADF_TIMESTAMP_W_TZ;
    // The offset is looked up at the current GMT instant and stored in minutes.
    r.zone_minutes = static_cast<int16_t>(adu_zone_search(cb, TM_GMT_SECS, now.TM_secs) / 60);
    r.state_flags = DATE_ZONE_KNOWN;
    r.kind_flags = 0x3D;
    return adu_7from_dtntrnl(cb, result, &r);
}

}  // extern "C"

namespace {

// The precision test: the nanoseconds fit in p digits.
bool fits(int32_t p, int32_t value_prec, int32_t ns)
{
    // A requested precision at or above the value's own always fits; otherwise the nanoseconds
    // must be a multiple of the step for p digits in nano_mult.
    if (p >= value_prec) return true;
    return ns % nano_mult[p] == 0;
}

bool equal_nocase(const char *a, int32_t n, const char *word)
{
    // word must be in lower case: each byte of a gets bit 0x20 set before the compare, so "NOW"
    // and "Now" both match "now".
    const int32_t m = static_cast<int32_t>(std::strlen(word));
    if (n != m) return false;
    for (int32_t i = 0; i < n; ++i)
        if ((a[i] | 0x20) != word[i]) return false;
    return true;
}

int32_t is_test(AdfControlBlock *cb, int32_t T, DataValue *value, int32_t p, int32_t *out,
                bool parsed)
{
    const int32_t V = adf_base_type(value->db_datatype);
    const unsigned char *b = static_cast<const unsigned char *>(value->db_data);
    const int32_t len = plain_length(value);
    const int32_t vprec = value->db_prec;
    // Reads the 4-byte nanosecond field at off when the value is long enough, else answers 0.
    auto ns_at = [&](int32_t off) {
        int32_t ns = 0;
        if (len >= off + 4) std::memcpy(&ns, b + off, 4);
        return ns;
    };
    // T is compared against the value's base type; a value already of a date type is answered
    // without parsing.
    switch (V) {
        case ADF_ORVANEDATE: {
            // For this type the first byte holds flags tested under a mask for each T; a value of
            // length 0 counts as flags 0.
            const uint8_t s = len >= 1 ? b[0] : 0;
            switch (T) {
                case 3: *out = vprec == 0; break;
                case 4: *out = (s & 0x3F) == 0x1D; break;
                case 7: *out = (s & 0x3F) == 0x21; break;
                case 18: *out = (s & 0x3F) == 0x3D; break;
                case 33: *out = (s & 0x33) == 2; break;
                case 34: *out = (s & 0x0F) == 2; break;
                default: return internal(cb, __LINE__);
            }
            return STATUS_OK;
        }
        case ADF_ANSIDATE:
        // These types match their own type number and type 3.
        case ADF_INTERVAL_YTOM: *out = T == V || T == 3; return STATUS_OK;
        case ADF_TIME_WO_TZ:
        case ADF_TIME_LOCAL_TZ:
        case ADF_TIME_W_TZ:
            // Type 3 accepts these without a time zone only when they carry no fraction; the zoned
            // type and every other T go to the type 7 test, which needs the fraction to fit in p
            // digits.
            if (T == 3 && V != ADF_TIME_W_TZ)
                *out = vprec == 0 || ns_at(4) == 0;
            else
                *out = T == 7 && fits(p, vprec, ns_at(4));
            return STATUS_OK;
        case ADF_TIMESTAMP_WO_TZ:
        case ADF_TIMESTAMP_LOCAL_TZ:
        case ADF_TIMESTAMP_W_TZ:
            if (T == 3 && V != ADF_TIMESTAMP_W_TZ)
                *out = vprec == 0 || ns_at(8) == 0;
            else
                *out = T == 18 && fits(p, vprec, ns_at(8));
            return STATUS_OK;
        case ADF_INTERVAL_DTOS:
            if (T == 3)
                *out = vprec == 0 || ns_at(8) == 0;
            else
                *out = T == 34 && fits(p, vprec, ns_at(8));
            return STATUS_OK;
        // An integer matches only type 34.
        case ADF_DATE_INTEGER: *out = T == 34; return STATUS_OK;
        default: break;
    }
    // A value that has been parsed once is not parsed again, which ends the recursion below; its
    // answer stays 0.
    if (parsed) return STATUS_OK;
    // The strings "today" and "now", in any case, answer 0 without being parsed.
    if (V == ADU_DT_VARCHAR || V == ADU_DT_C) {
        int32_t n = 0;
        char *a = nullptr;
        // Any error raised while reading the string is undone, so a string that cannot be read
        // answers 0 instead of failing.
        const AdfErrorBlock before = cb != nullptr ? cb->err_block : AdfErrorBlock{};
        if (adu_lenaddr(cb, value, &n, &a) != STATUS_OK) {
            if (cb != nullptr) cb->err_block = before;  // not a date: false
            return STATUS_OK;
        }
        if (equal_nocase(a, n, "today") || equal_nocase(a, n, "now")) return STATUS_OK;
    }
    // Parse target of 16 aligned bytes: type 3 asks for ADF_ORVANEDATE at its own length, and any
    // other T lets the parser choose (ADF_DATE_ANY).
    alignas(8) unsigned char work[16] = {};
    DataValue w{};
    w.db_data = work;
    w.db_length = 16;
    w.db_datatype = static_cast<int16_t>(T == 3 ? ADF_ORVANEDATE : ADF_DATE_ANY);
    w.db_prec = static_cast<int16_t>(p);
    if (T == 3) w.db_length = ADF_ORVANEDATE_LEN;
    const AdfErrorBlock saved = cb != nullptr ? cb->err_block : AdfErrorBlock{};
    // A parse failure restores the error block and answers 0.
    if (adu_0parsedate(cb, value, &w, 0, 0) != STATUS_OK) {
        if (cb != nullptr) cb->err_block = saved;
        return STATUS_OK;
    }
    // Type 39 left unchosen: nothing was stored.
    if (adf_base_type(w.db_datatype) == ADF_DATE_ANY) return STATUS_OK;
    // The parsed value is tested like any stored date value, with parsed set.
    return is_test(cb, T, &w, p, out, true);
}

}  // namespace

extern "C" int32_t adu_isdatedatatype(AdfControlBlock *cb, int32_t type, DataValue *value,
                                      DataValue *precision, int32_t *out)
{
    if (value == nullptr || value->db_data == nullptr || out == nullptr)
        return internal(cb, __LINE__);
    *out = 0;
    int64_t p;
    if (precision != nullptr) {
        // A given precision must be an integer of 1, 2, 4 or 8 bytes in 0..9, which keeps the
        // nano_mult index in range.
        if (!read_int(precision, W1248, &p) || p < 0 || p > 9) return internal(cb, __LINE__);
    } else {
        // Without one, types 18 and 34 take 6 digits and every other type 0.
        p = (type == 18 || type == 34) ? 6 : 0;
    }
    return is_test(cb, type, value, static_cast<int32_t>(p), out, false);
}
