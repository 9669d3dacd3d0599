// The date working record: reading every date, time, timestamp and interval
// value into a DateWorkRecord and writing it back, the two normalisers, the
// day numbers with the 1752 calendar change, seconds since 1970, the compare
// routine of every date type, the zone steps (today's date, the zone, GMT
// and local time) and the two epoch conversions.
#include <cmath>
#include <cstring>
#include <ctime>

#include "adudate.h"
#include "adu/adudateint.h"
#include "adferr.h"
#include "tm.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/adulldates";

// One second in nanoseconds and one day in seconds; the normalisers carry nanoseconds and seconds
// across these bounds.
constexpr int32_t kNanosPerSecond = 1000000000;
constexpr int32_t kSecondsPerDay = 86400;
// Added to a zone offset in minutes before storing it. For +60 minutes the stored value is 15420
// (0x3C3C), whose first byte, 60, is above 23, which is how read_zone tells the current form from
// the older one.
constexpr int32_t kZoneBias = 15360;

// Days before the first of each month of a common year; entry 0 unused.
constexpr uint16_t daysBefore[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Day numbers of 4 and 13 September 1752 before the eleven days are dropped.
constexpr int64_t kLastJulianCount = 639809;
// Day counts from 639800 through 639809 in adu_3llday_of_date all collapse onto this one value,
// and counts above kLastJulianCount drop eleven days.
constexpr int32_t kSeptember2_1752 = 639798;

// Rounds the quotient toward negative infinity, where C++ division truncates toward zero. Example:
// floor_div(-1, 12) gives -1, because -1 / 12 is 0 with a nonzero remainder and the signs differ.
int64_t floor_div(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Reports an internal error under this unit's name and the caller's line, with no extra
// parameters, and returns whatever status aduErrorFcn returns.
int32_t internal(AdfControlBlock *cb, int line)
{
    return aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, line, 0);
}

// Reports an unknown date type and passes the offending type id along as an extra parameter.
int32_t bad_type(AdfControlBlock *cb, int32_t type, int line)
{
    return aduErrorFcn(cb, E_ADF1001_BAD_DATE_TYPE, kUnit, line, 2, 4, &type);
}

// Copies through memcpy so that stored fields at any byte offset can be read without alignment or
// aliasing trouble; the bytes are taken in host order.
template <typename T> T get(const unsigned char *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The writing counterpart of get, also in host order and also free of alignment requirements.
template <typename T> void put(unsigned char *p, T v) { std::memcpy(p, &v, sizeof v); }

// The stored length of a date type, 0 for any other type.
int32_t stored_length(int32_t type)
{
    // Callers strip the nullable form with adf_base_type before asking, so the extra null byte is
    // never counted here.
    switch (type) {
        case ADF_ORVANEDATE: return ADF_ORVANEDATE_LEN;
        case ADF_ANSIDATE: return ADF_ANSIDATE_LEN;
        case ADF_TIME_WO_TZ:
        case ADF_TIME_W_TZ:
        case ADF_TIME_LOCAL_TZ: return ADF_TIME_LEN;
        case ADF_TIMESTAMP_WO_TZ:
        case ADF_TIMESTAMP_W_TZ:
        case ADF_TIMESTAMP_LOCAL_TZ: return ADF_TIMESTAMP_LEN;
        case ADF_INTERVAL_YTOM: return ADF_INTERVAL_YTOM_LEN;
        case ADF_INTERVAL_DTOS: return ADF_INTERVAL_DTOS_LEN;
        default: return 0;
    }
}

// The zone of a "with time zone" value. Current form: big-endian offset +
// 15360, the time stored in GMT. Older form (first byte 23 or less): hours
// and minutes, the time stored as local time of that zone.
bool read_zone(const unsigned char *z, int16_t *minutes)
{
    // The first byte is read as signed, so an older-form negative zone such as -5 hours (0xFB)
    // counts as -5, which is 23 or less, and not as 251. Current form: 0x3C3C gives 15420 - 15360
    // = 60 minutes, and the function returns true. Older form: bytes 5 and 30 give 330 minutes and
    // a false result, which tells the caller to shift the seconds itself.
    if (static_cast<signed char>(z[0]) > 23) {
        *minutes = static_cast<int16_t>(((z[0] << 8) | z[1]) - kZoneBias);
        return true;
    }
    *minutes =
        static_cast<int16_t>(static_cast<signed char>(z[0]) * 60 + static_cast<signed char>(z[1]));
    return false;
}

// Always writes the current, big-endian form. Example: -300 minutes becomes 15060, stored as 0x3A
// then 0xD4.
void write_zone(unsigned char *z, int32_t minutes)
{
    const uint16_t v = static_cast<uint16_t>(minutes + kZoneBias);
    z[0] = static_cast<unsigned char>(v >> 8);
    z[1] = static_cast<unsigned char>(v & 0xFF);
}

// Whole-day and unit arithmetic that may leave the i32 range wraps, as the
// stored fields would; computed in 64 bits to stay defined.
int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// A set DATE_ABSOLUTE bit marks a point in time; a clear one marks an interval, which the code
// treats the same way as an empty value.
bool is_point(const DateWorkRecord *r) { return (r->kind_flags & DATE_ABSOLUTE) != 0; }

// Chooses the point or the interval normaliser from the kind bits, and only when DATE_NEEDS_NORMAL
// is set. It always reports STATUS_OK.
int32_t normalise_if_needed(DateWorkRecord *r)
{
    if (r->state_flags & DATE_NEEDS_NORMAL) {
        if (is_point(r))
            adu_1normldate(r);
        else
            adu_2normldint(r);
    }
    return STATUS_OK;
}

// Nanoseconds kept for a target precision: digits 1..9, else none.
int32_t cut_nanoseconds(int32_t ns, int32_t prec)
{
    // Truncates the nanoseconds and never rounds them. Example: precision 3 uses nano_mult[3] =
    // 1000000, so 123456789 becomes 123000000.
    if (prec < 1 || prec > 9) return 0;
    const int32_t m = nano_mult[prec];
    return ns - ns % m;
}

// Whole days of an interval's years and months, rounded half away from 0.
double interval_months_days(const DateWorkRecord *r)
{
    // 30.436875 is 365.2425 / 12, so one month counts as one twelfth of the average year used
    // here.
    return r->month * 30.436875 + r->year * 365.2425;
}

int32_t days_of_months(const DateWorkRecord *r)
{
    const double x = interval_months_days(r);
    // Example: +1 month is 30.436875, and trunc(30.936875) gives 30. -1 month gives
    // trunc(-30.936875) = -30. Totals beyond the int32 range saturate rather than wrap.
    return saturate_i32(x < 0 ? std::trunc(x - 0.5) : std::trunc(x + 0.5));
}

// Frames in which stored values compare field by field, by type id: 1
// local timestamps, 2 GMT timestamps, 3 ANSI dates; 0 for every other type
// (nullable ones included).
constexpr int8_t kFrame[20] = {0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2};

// For two type ids below 20, what their stored values need to compare as
// they stand: kStoredDates, kStoredStamps (plus kZoneA / kZoneB when that
// value's zone bytes must be in the current form), or 0.
constexpr uint8_t kStoredDates = 1, kStoredStamps = 2, kZoneA = 4, kZoneB = 8;

// Wraps the array so that a constexpr function can build it and return it by value.
struct PairTable {
    uint8_t code[20][20];
};

// A pair gets a nonzero code only when both type ids sit in the same nonzero frame of kFrame. The
// date frame yields kStoredDates. Every other shared frame yields kStoredStamps, plus kZoneA or
// kZoneB for each side whose type is not ADF_TIMESTAMP_LOCAL_TZ.
constexpr PairTable make_pairs()
{
    PairTable t{};
    for (int x = 0; x < 20; ++x) {
        for (int y = 0; y < 20; ++y) {
            if (kFrame[x] == 0 || kFrame[x] != kFrame[y]) continue;
            if (kFrame[x] == 3) {
                t.code[x][y] = kStoredDates;
                continue;
            }
            uint8_t c = kStoredStamps;
            if (x != ADF_TIMESTAMP_LOCAL_TZ) c |= kZoneA;
            if (y != ADF_TIMESTAMP_LOCAL_TZ) c |= kZoneB;
            t.code[x][y] = c;
        }
    }
    return t;
}

// Built during compilation, so a lookup costs a single two-level index.
constexpr PairTable kPairs = make_pairs();

using Key = unsigned __int128;

// Year, month and day as one key that orders as the signed fields do: the
// year's two bytes, then month and day, each with its sign bit flipped.
inline uint32_t date_key(const unsigned char *p)
{
    // The shifts assume the four bytes are read in little-endian host order. Example: year 2024
    // (E8 07), month 5, day 9 give w = 0x898587E8. Shifting w left by 16 gives 0x87E80000,
    // swapping the upper half gives 0x8589, and the key is 0x87E88589. Year -1 keeps its high byte
    // FF, which flips to 7F and so sorts below 0x87.
    const uint32_t w = get<uint32_t>(p) ^ 0x80808000u;
    return (w << 16) | __builtin_bswap16(static_cast<uint16_t>(w >> 16));
}

// A timestamp whose time of day is in range and, when zone is set, whose
// zone bytes are in the current form (the older form means local time of
// that zone).
inline bool stamp_as_stored(const unsigned char *p, bool zone)
{
    // The unsigned comparisons reject negative seconds and nanoseconds as well as values that are
    // too large. Byte 12 holds the first zone byte.
    return get<uint32_t>(p + 4) < static_cast<uint32_t>(kSecondsPerDay) &&
           get<uint32_t>(p + 8) < static_cast<uint32_t>(kNanosPerSecond) &&
           !(zone && static_cast<signed char>(p[12]) <= 23);
}

// Seconds and nanoseconds, in range, as one key.
inline uint64_t time_key(const unsigned char *p)
{
    // Both parts were already checked to be in range, so unsigned order on the key matches the
    // numeric order of the seconds and then the nanoseconds.
    return static_cast<uint64_t>(get<uint32_t>(p + 4)) << 32 | get<uint32_t>(p + 8);
}

// Two values whose stored fields compare as they stand: false, nothing
// set, for a short value, an older zone form or a time of day out of range,
// which take the record path.  Year, month, day, then (timestamps) seconds
// and nanoseconds are compared, each read as the record reader reads it.
inline bool compare_stored(const DataValue *a, const DataValue *b, int32_t *result)
{
    const auto *pa = static_cast<const unsigned char *>(a->db_data);
    const auto *pb = static_cast<const unsigned char *>(b->db_data);
    const uint16_t ta = static_cast<uint16_t>(a->db_datatype);
    const uint16_t tb = static_cast<uint16_t>(b->db_datatype);
    // Uses & so that all four checks are evaluated without branching. A nullable type id is
    // negative, so cast to uint16 it lands at 20 or above, and such values always take the record
    // path.
    if (!((pa != nullptr) & (pb != nullptr) & (ta < 20) & (tb < 20))) return false;
    const uint8_t code = kPairs.code[ta][tb];
    if (code == 0) return false;
    // Both values must hold at least the stored form, so only the shorter of the two lengths needs
    // checking.
    const int32_t shorter = a->db_length < b->db_length ? a->db_length : b->db_length;
    if (code == kStoredDates) {
        if (shorter < ADF_ANSIDATE_LEN) return false;
        const uint32_t x = date_key(pa), y = date_key(pb);
        *result = (x > y) - (x < y);
        return true;
    }
    if (shorter < ADF_TIMESTAMP_LEN || !stamp_as_stored(pa, code & kZoneA) ||
        !stamp_as_stored(pb, code & kZoneB))
        return false;
    // The date key fills the top 64 bits, then come the seconds and the nanoseconds. A single
    // unsigned comparison then orders year, month, day, seconds and nanoseconds in that sequence.
    const Key x = static_cast<Key>(date_key(pa)) << 64 | time_key(pa);
    const Key y = static_cast<Key>(date_key(pb)) << 64 | time_key(pb);
    *result = (x > y) - (x < y);
    return true;
}

}  // namespace

extern "C" {

// Shared with the other date units.
const int32_t nano_mult[10] = {1000000000, 100000000, 10000000, 1000000, 100000,
                               10000,      1000,      100,      10,      1};

// NaN is the only value unequal to itself, and it maps to 0. Values at or beyond either int32
// bound are clamped to that bound.
int32_t saturate_i32(double v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Example: month 0 of 2024 gives m = -1 and floor_div(-1, 12) = -1, so the result is 2023 and
// month -1 + 12 + 1 = 12. Month 14 gives m = 13, which moves to the next year, month 2. A month
// already in 1..12 leaves both fields untouched.
void adu_carry_month(int32_t *year, int32_t *month)
{
    if (*month >= 1 && *month <= 12) return;
    const int64_t m = static_cast<int64_t>(*month) - 1;
    *year = wrap32(*year + floor_div(m, 12));
    *month = static_cast<int32_t>(m - 12 * floor_div(m, 12)) + 1;
}

// Passes the session zone's TMtz_search result through unchanged. A missing control block or zone
// counts as GMT, with offset 0.
int32_t adu_zone_search(AdfControlBlock *cb, int32_t kind, int64_t seconds)
{
    // No session zone: GMT.
    if (cb == nullptr || cb->timezone == nullptr) return 0;
    return TMtz_search(cb->timezone, kind, seconds);
}

// Reduces the TMtz_isdst result to 0 or 1; without a session zone the answer is 0.
int32_t adu_zone_isdst(AdfControlBlock *cb, int64_t seconds)
{
    if (cb == nullptr || cb->timezone == nullptr) return 0;
    return TMtz_isdst(cb->timezone, seconds) != 0 ? 1 : 0;
}

// Fills *out only after the whole value has been read. Any error leaves *out untouched.
int32_t adu_6to_dtntrnl(AdfControlBlock *cb, DataValue *value, DateWorkRecord *out)
{
    if (value == nullptr || out == nullptr || value->db_data == nullptr)
        return internal(cb, __LINE__);
    // A value of full record length is a record stored as it stands, so it is copied byte for byte
    // without any decoding.
    if (value->db_datatype == ADF_ORVANEDATE && value->db_length == ADF_DATE_RECORD_LEN) {
        std::memcpy(out, value->db_data, sizeof *out);
        return STATUS_OK;
    }
    // Strips the nullable form so that both it and the plain type pass through the same switch
    // below.
    const int32_t type = adf_base_type(value->db_datatype);
    const int32_t need = stored_length(type);
    if (need == 0) {
        // Not a date type; without a control block the record stays as it is.
        return bad_type(cb, type, __LINE__);
    }
    // A value shorter than its stored form is never read past its end.
    if (value->db_length - (value->db_datatype < 0 ? 1 : 0) < need) return internal(cb, __LINE__);

    const unsigned char *b = static_cast<const unsigned char *>(value->db_data);
    // Starts from zero so that every field a layout does not carry reads as 0.
    DateWorkRecord r{};
    r.type_id = static_cast<uint16_t>(type);
    switch (type) {
        // Layout: b[0] holds the kind bits in its low six bits. b[1] is the signed high part of
        // the day. b[2..3] hold the year, b[4..5] the month, b[6..7] the low 16 bits of the day,
        // and b[8..11] the milliseconds.
        case ADF_ORVANEDATE: {
            r.year = get<int16_t>(b + 2);
            r.month = get<int16_t>(b + 4);
            r.day =
                static_cast<int32_t>(static_cast<signed char>(b[1])) * 65536 + get<uint16_t>(b + 6);
            // The split truncates toward zero, so -1500 ms gives -1 second and -500000000 ns.
            // Example: 90061500 ms gives 90061 seconds and 500000000 ns.
            const int32_t ms = get<int32_t>(b + 8);
            r.seconds = ms / 1000;
            r.nanoseconds = (ms % 1000) * 1000000;
            r.kind_flags = b[0] & 0x3F;
            // Kind bits of 0 mark an empty value. Its fields are kept as read, and no state is
            // set.
            if (r.kind_flags == 0) break;
            // No year, month or day bit is set. A point whose three fields are all nonzero is
            // taken as a full date; anything else waits for today's date.
            if ((r.kind_flags & (DATE_YEAR | DATE_MONTH | DATE_DAY)) == 0) {
                const bool absolute =
                    r.kind_flags == DATE_ABSOLUTE ||
                    (r.kind_flags & (DATE_ABSOLUTE | DATE_TIME)) == (DATE_ABSOLUTE | DATE_TIME);
                if (absolute && r.year != 0 && r.month != 0 && r.day != 0)
                    r.kind_flags |= DATE_YEAR | DATE_MONTH | DATE_DAY;
                else
                    r.state_flags = DATE_PENDING_DATE;
            }
            // A point with no time part is a date in local time. A point with time whose seconds
            // fall outside one day is marked for normalising.
            if ((r.kind_flags & (DATE_ABSOLUTE | DATE_TIME)) == DATE_ABSOLUTE)
                r.state_flags |= DATE_LOCAL;
            else if ((r.kind_flags & DATE_ABSOLUTE) &&
                     (r.seconds < 0 || r.seconds >= kSecondsPerDay))
                r.state_flags |= DATE_NEEDS_NORMAL;
            break;
        }
        // The year is two bytes in host order; the month and the day are one signed byte each.
        case ADF_ANSIDATE:
            r.year = static_cast<int16_t>(get<uint16_t>(b));
            r.month = static_cast<signed char>(b[2]);
            r.day = static_cast<signed char>(b[3]);
            r.kind_flags = DATE_ABSOLUTE | DATE_YEAR | DATE_MONTH | DATE_DAY;
            r.state_flags = DATE_LOCAL;
            break;
        // A time has no date of its own, so the date is always left pending. Without a zone the
        // time is local. ADF_TIME_LOCAL_TZ is held as GMT with its zone still unknown.
        case ADF_TIME_WO_TZ:
        case ADF_TIME_W_TZ:
        case ADF_TIME_LOCAL_TZ:
            r.seconds = get<int32_t>(b);
            r.nanoseconds = get<int32_t>(b + 4);
            r.kind_flags = DATE_ABSOLUTE | DATE_TIME;
            if (type == ADF_TIME_WO_TZ) {
                r.state_flags = DATE_LOCAL | DATE_PENDING_DATE;
            } else if (type == ADF_TIME_LOCAL_TZ) {
                r.state_flags = DATE_PENDING_DATE;
            } else {
                r.state_flags = DATE_ZONE_KNOWN | DATE_PENDING_DATE;
                if (!read_zone(b + 8, &r.zone_minutes)) {
                    // The older zone form held local time of that zone. Example: zone 330 minutes
                    // and 36000 seconds (10:00) become 36000 - 19800 = 16200 seconds (04:30 GMT).
                    r.seconds = wrap32(static_cast<int64_t>(r.seconds) - r.zone_minutes * 60);
                    r.state_flags |= DATE_NEEDS_NORMAL;
                }
            }
            break;
        case ADF_TIMESTAMP_WO_TZ:
        case ADF_TIMESTAMP_W_TZ:
        case ADF_TIMESTAMP_LOCAL_TZ:
            r.year = static_cast<int16_t>(get<uint16_t>(b));
            r.month = static_cast<signed char>(b[2]);
            r.day = static_cast<signed char>(b[3]);
            r.seconds = get<int32_t>(b + 4);
            r.nanoseconds = get<int32_t>(b + 8);
            r.kind_flags = DATE_ABSOLUTE | DATE_YEAR | DATE_MONTH | DATE_DAY | DATE_TIME;
            // The writer stores zone 0 in the current form, whose first byte is 60. A stored first
            // byte of 23 or less is the only thing that marks a timestamp without a zone for
            // normalising here.
            if (type == ADF_TIMESTAMP_WO_TZ) {
                r.state_flags = DATE_LOCAL;
                if (static_cast<signed char>(b[12]) <= 23) r.state_flags |= DATE_NEEDS_NORMAL;
            } else if (type == ADF_TIMESTAMP_W_TZ) {
                r.state_flags = DATE_ZONE_KNOWN;
                if (!read_zone(b + 12, &r.zone_minutes)) {
                    r.seconds = wrap32(static_cast<int64_t>(r.seconds) - r.zone_minutes * 60);
                    r.state_flags |= DATE_NEEDS_NORMAL;
                }
            }
            break;
        // The year is two bytes and the month one signed byte; there is no day or time.
        case ADF_INTERVAL_YTOM:
            r.year = get<int16_t>(b);
            r.month = static_cast<signed char>(b[2]);
            r.kind_flags = DATE_INTERVAL | DATE_YEAR | DATE_MONTH;
            break;
        // The day and time bits are set only for nonzero parts, so an all-zero interval carries
        // DATE_INTERVAL alone.
        case ADF_INTERVAL_DTOS:
            r.day = get<int32_t>(b);
            r.seconds = get<int32_t>(b + 4);
            r.nanoseconds = get<int32_t>(b + 8);
            r.kind_flags = DATE_INTERVAL;
            if (r.day != 0) r.kind_flags |= DATE_DAY;
            if (r.seconds != 0 || r.nanoseconds != 0) r.kind_flags |= DATE_TIME;
            break;
        default: break;
    }
    *out = r;
    return STATUS_OK;
}

// Works on *rec in place. Pending-date filling, zone conversion and normalising all change it, so
// the caller's record is altered.
int32_t adu_7from_dtntrnl(AdfControlBlock *cb, DataValue *target, DateWorkRecord *rec)
{
    if (target == nullptr || rec == nullptr || target->db_data == nullptr)
        return internal(cb, __LINE__);
    const int32_t type = adf_base_type(target->db_datatype);
    const bool nullable = target->db_datatype < 0;
    const int32_t length = target->db_length - (nullable ? 1 : 0);
    // A point in time never goes into the day count, and the target must be exactly 4 bytes,
    // whether nullable or not.
    if (type == ADF_DATE_INTEGER) {
        // Always checked: a 1- or 2-byte target never gets 4 bytes.
        if (is_point(rec)) return aduErrorFcn(cb, E_ADF505E_ABS_TO_INTERVAL, kUnit, __LINE__, 0);
        if (length != 4) return internal(cb, __LINE__);
    } else {
        const int32_t need = stored_length(type);
        if (need == 0) return bad_type(cb, type, __LINE__);
        if (length < need) return internal(cb, __LINE__);
    }

    int32_t status = STATUS_OK;
    // Today's date is filled in only for targets that store a date: not for times, intervals or
    // the day count, and for ADF_ORVANEDATE only when the record is a point.
    if (rec->state_flags & DATE_PENDING_DATE) {
        bool fill = true;
        switch (type) {
            case ADF_TIME_WO_TZ:
            case ADF_TIME_W_TZ:
            case ADF_TIME_LOCAL_TZ:
            case ADF_INTERVAL_YTOM:
            case ADF_INTERVAL_DTOS:
            case ADF_DATE_INTEGER: fill = false; break;
            case ADF_ORVANEDATE: fill = is_point(rec); break;
            default: break;
        }
        if (fill && (status = adu_dtntrnl_pend_date(cb, rec)) != STATUS_OK) return status;
    }

    // The widest layout written here, the timestamp with its two zone bytes, fits inside these 16
    // bytes.
    unsigned char buf[16] = {};
    int32_t out_len = 0;
    bool absolute_as_interval = false;
    const int32_t prec = target->db_prec;
    DateWorkRecord &r = *rec;
    switch (type) {
        case ADF_ORVANEDATE: {
            // A local point with a time part is stored in GMT. Date-only points stay local,
            // matching what the reader sets for them.
            if (is_point(&r) && (r.kind_flags & DATE_TIME) && (r.state_flags & DATE_LOCAL) &&
                (status = adu_dtntrnl_toGMT(cb, &r)) != STATUS_OK)
                return status;
            normalise_if_needed(&r);
            if (is_point(&r)) r.nanoseconds = cut_nanoseconds(r.nanoseconds, prec);
            // Milliseconds wrap at the int32 range, just as the stored field would.
            const int32_t ms =
                wrap32(static_cast<int64_t>(r.seconds) * 1000 + r.nanoseconds / 1000000);
            uint8_t st = r.kind_flags;
            if (ms != 0) st |= DATE_TIME;
            // A value built from today whose kind bits show only DATE_ABSOLUTE keeps that form;
            // every other value gains a year, month or day bit for each nonzero field.
            const bool today_only = (r.state_flags & DATE_FROM_TODAY) &&
                                    (r.kind_flags & (DATE_ABSOLUTE | DATE_INTERVAL | DATE_YEAR |
                                                     DATE_MONTH | DATE_DAY)) == DATE_ABSOLUTE;
            if (!today_only) {
                if (r.year != 0) st |= DATE_YEAR;
                if (r.month != 0) st |= DATE_MONTH;
                if ((r.day & 0xFFFF) != 0) st |= DATE_DAY;
            }
            buf[0] = st;
            // Mirrors the reader: bits 16..23 of the day go to byte 1 and the low 16 bits to bytes
            // 6..7, so only bits 0..23 of the day are stored.
            buf[1] = static_cast<unsigned char>((r.day >> 16) & 0xFF);
            put<int16_t>(buf + 2, r.year);
            put<int16_t>(buf + 4, r.month);
            put<uint16_t>(buf + 6, static_cast<uint16_t>(r.day & 0xFFFF));
            put<int32_t>(buf + 8, ms);
            out_len = ADF_ORVANEDATE_LEN;
            break;
        }
        case ADF_ANSIDATE:
            // An ANSI date is local; the time of day is dropped after normalising, and only the
            // date moves across midnight.
            if (!(r.state_flags & DATE_LOCAL) && (status = adu_dtntrnl_toLCL(cb, &r)) != STATUS_OK)
                return status;
            normalise_if_needed(&r);
            put<uint16_t>(buf, static_cast<uint16_t>(r.year));
            buf[2] = static_cast<unsigned char>(r.month);
            buf[3] = static_cast<unsigned char>(r.day);
            out_len = ADF_ANSIDATE_LEN;
            break;
        case ADF_TIME_WO_TZ:
        case ADF_TIME_W_TZ:
        case ADF_TIME_LOCAL_TZ:
        case ADF_TIMESTAMP_WO_TZ:
        case ADF_TIMESTAMP_W_TZ:
        case ADF_TIMESTAMP_LOCAL_TZ: {
            const bool stamp = type == ADF_TIMESTAMP_WO_TZ || type == ADF_TIMESTAMP_W_TZ ||
                               type == ADF_TIMESTAMP_LOCAL_TZ;
            int32_t zone = 0;
            // Types without a zone are stored in local time; all the others are stored in GMT.
            if (type == ADF_TIME_WO_TZ || type == ADF_TIMESTAMP_WO_TZ) {
                if (!(r.state_flags & DATE_LOCAL) &&
                    (status = adu_dtntrnl_toLCL(cb, &r)) != STATUS_OK)
                    return status;
            } else {
                if ((r.state_flags & DATE_LOCAL) &&
                    (status = adu_dtntrnl_toGMT(cb, &r)) != STATUS_OK)
                    return status;
                if (type == ADF_TIME_W_TZ || type == ADF_TIMESTAMP_W_TZ) {
                    // An unknown zone is looked up at the value's GMT instant. ADF_TIME_LOCAL_TZ
                    // and ADF_TIMESTAMP_LOCAL_TZ leave zone at 0 and still write it in the current
                    // form.
                    if (!(r.state_flags & DATE_ZONE_KNOWN) &&
                        (status = adu_dtntrnl_pend_tz(cb, &r, TM_GMT_SECS)) != STATUS_OK)
                        return status;
                    zone = r.zone_minutes;
                }
            }
            normalise_if_needed(&r);
            if (stamp) {
                // Only timestamps are cut to the target precision; a time keeps all of its
                // nanoseconds.
                if (is_point(&r)) r.nanoseconds = cut_nanoseconds(r.nanoseconds, prec);
                put<uint16_t>(buf, static_cast<uint16_t>(r.year));
                buf[2] = static_cast<unsigned char>(r.month);
                buf[3] = static_cast<unsigned char>(r.day);
                put<int32_t>(buf + 4, r.seconds);
                put<int32_t>(buf + 8, r.nanoseconds);
                write_zone(buf + 12, zone);
                out_len = ADF_TIMESTAMP_LEN;
            } else {
                put<int32_t>(buf, r.seconds);
                put<int32_t>(buf + 4, r.nanoseconds);
                write_zone(buf + 8, zone);
                out_len = ADF_TIME_LEN;
            }
            break;
        }
        case ADF_INTERVAL_YTOM:
            // The value is written even when it is a point, and the error comes only after the
            // write.
            adu_2normldint(&r);
            put<int16_t>(buf, r.year);
            buf[2] = static_cast<unsigned char>(r.month);
            out_len = ADF_INTERVAL_YTOM_LEN;
            absolute_as_interval = is_point(&r);
            break;
        case ADF_INTERVAL_DTOS: {
            adu_2normldint(&r);
            int32_t day = r.day;
            if (r.year != 0 || r.month != 0)
                day = wrap32(static_cast<int64_t>(day) + days_of_months(&r));
            put<int32_t>(buf, day);
            put<int32_t>(buf + 4, r.seconds);
            put<int32_t>(buf + 8, r.nanoseconds);
            out_len = ADF_INTERVAL_DTOS_LEN;
            absolute_as_interval = is_point(&r);
            break;
        }
        case ADF_DATE_INTEGER: {
            adu_2normldint(&r);
            int32_t days = r.day;
            if (r.year != 0 || r.month != 0) {
                const double x = interval_months_days(&r);
                // Unlike the day-to-second case, the day is added before the truncation. Example:
                // day 3 and month 1 give trunc(30.436875 + 0.5 + 3) = 33.
                days = saturate_i32(std::trunc((x < 0 ? x - 0.5 : x + 0.5) + r.day));
            }
            put<int32_t>(buf, days);
            out_len = 4;
            break;
        }
        default: break;
    }
    // Only the bytes of the chosen layout are copied. For a nullable target the extra trailing
    // byte is then set to 0.
    std::memcpy(target->db_data, buf, static_cast<size_t>(out_len));
    if (nullable) static_cast<unsigned char *>(target->db_data)[target->db_length - 1] = 0;
    // The target already holds the converted value when this error is returned.
    if (absolute_as_interval) return aduErrorFcn(cb, E_ADF505E_ABS_TO_INTERVAL, kUnit, __LINE__, 0);
    return STATUS_OK;
}

// Puts nanoseconds into [0, 1e9) and seconds into [0, 86400) by floor division, then moves the day
// count across months using adu_2monthsize. Example: 2024-03-01 with seconds -1 gives seconds
// 86399 and day 0. Day 0 then borrows a month, giving month 2 and day equal to adu_2monthsize(2,
// 2024).
void adu_1normldate(DateWorkRecord *r)
{
    r->state_flags &= ~DATE_NEEDS_NORMAL;
    int64_t ns = r->nanoseconds;
    int64_t secs = r->seconds;
    if (ns < 0 || ns >= kNanosPerSecond) {
        secs += floor_div(ns, kNanosPerSecond);
        ns -= floor_div(ns, kNanosPerSecond) * kNanosPerSecond;
    }
    int64_t day = r->day;
    if (secs < 0 || secs >= kSecondsPerDay) {
        day += floor_div(secs, kSecondsPerDay);
        secs -= floor_div(secs, kSecondsPerDay) * kSecondsPerDay;
    }
    r->nanoseconds = static_cast<int32_t>(ns);
    r->seconds = static_cast<int32_t>(secs);
    int32_t year = r->year;
    int32_t month = r->month;
    // The month is carried into the year only when the year is positive.
    if ((month < 1 || month > 12) && year > 0) adu_carry_month(&year, &month);
    // Whole 400-year cycles first, so that a huge day count takes no time.
    constexpr int64_t kCycle = 146097;
    // 146097 days make 400 Gregorian years. Removing whole cycles first keeps the month loops
    // short. Example: day 146098 gives n = 1, day 1 and year + 400. Day -146098 gives day -1 and
    // year - 400.
    if (day > kCycle) {
        const int64_t n = (day - 1) / kCycle;
        day -= n * kCycle;
        year = wrap32(year + 400 * n);
    } else if (day < -kCycle) {
        const int64_t n = (-day) / kCycle;
        day += n * kCycle;
        year = wrap32(year - 400 * n);
    }
    if (day > 28) {
        for (;;) {
            const int32_t n = adu_2monthsize(month, year);
            if (day <= n) break;
            day -= n;
            if (month == 12) {
                month = 1;
                ++year;
            } else {
                ++month;
            }
        }
    }
    if (day <= 0) {
        // The borrowing stops once month is 0 or negative, leaving such a day count unresolved.
        while (month > 0) {
            if (month == 1) {
                month = 12;
                --year;
            } else {
                --month;
            }
            day += adu_2monthsize(month, year);
            if (day > 0) break;
        }
    }
    // The year and month are narrowed back to the record's 16-bit fields.
    r->year = static_cast<int16_t>(year);
    r->month = static_cast<int16_t>(month);
    r->day = static_cast<int32_t>(day);
}

// Division here truncates, so each part keeps the sign of the input. The branches below then make
// the day, seconds and nanoseconds agree in sign. Example: day 1 with seconds -10 becomes day 0
// with seconds 86390. The return value is an approximate total in days, which compare_records uses
// as its first key.
int32_t adu_2normldint(DateWorkRecord *r)
{
    r->state_flags &= ~DATE_NEEDS_NORMAL;
    int64_t ns = r->nanoseconds;
    int64_t secs = r->seconds;
    int64_t day = r->day;
    if (ns < 0 || ns >= kNanosPerSecond) {
        secs += ns / kNanosPerSecond;
        ns %= kNanosPerSecond;
    }
    if (secs < 0 || secs >= kSecondsPerDay) {
        const int64_t q = secs / kSecondsPerDay;
        day += q;
        secs -= q * kSecondsPerDay;
    }
    const int sd = (day > 0) - (day < 0);
    const int ss = (secs > 0) - (secs < 0);
    const int sn = (ns > 0) - (ns < 0);
    if (sd <= 0 && ss < 0 && sn > 0) {
        secs += 1;
        ns -= kNanosPerSecond;
    } else if (sd >= 0 && ss > 0 && sn < 0) {
        secs -= 1;
        ns += kNanosPerSecond;
    } else if (sd < 0 && ss >= 0 && sn > 0) {
        secs += 1 - kSecondsPerDay;
        ns -= kNanosPerSecond;
        day += 1;
    } else if (sd < 0 && ss > 0 && sn <= 0) {
        secs -= kSecondsPerDay;
        day += 1;
    } else if (sd > 0 && ss <= 0 && sn < 0) {
        secs += kSecondsPerDay - 1;
        ns += kNanosPerSecond;
        day -= 1;
    } else if (sd > 0 && ss < 0 && sn >= 0) {
        secs += kSecondsPerDay;
        day -= 1;
    }
    r->day = wrap32(day);
    r->seconds = static_cast<int32_t>(secs);
    r->nanoseconds = static_cast<int32_t>(ns);

    // The years and months are merged into one fraction before the fields are overwritten, and the
    // returned total still uses this t. Example: year 1, month 14 gives t = 2.1666…, so year 2 and
    // month round(2.0) = 2.
    const double t = r->year + r->month / 12.0;
    const double whole = std::trunc(t);
    r->year = static_cast<int16_t>(static_cast<int32_t>(whole));
    const double m = 12 * (t - whole);
    r->month = static_cast<int16_t>(m < 0 ? std::trunc(m - 0.5) : std::trunc(m + 0.5));

    uint8_t k = r->kind_flags;
    // Each nonzero field sets its bit. When a field is zero, the bit of the part beneath it is
    // cleared, so year-only and day-only intervals keep exactly one bit.
    if (r->year != 0) {
        k |= DATE_YEAR;
        if (r->month != 0)
            k |= DATE_MONTH;
        else
            k &= ~DATE_MONTH;
    } else if (r->month != 0) {
        k |= DATE_MONTH;
        k &= ~DATE_YEAR;
    } else if (k & DATE_YEAR) {
        k &= ~DATE_MONTH;
    }
    if (r->day != 0) {
        k |= DATE_DAY;
        if (r->seconds == 0) k &= ~DATE_TIME;
    } else if (r->seconds != 0) {
        k |= DATE_TIME;
        k &= ~DATE_DAY;
    } else if (k & DATE_DAY) {
        k &= ~DATE_TIME;
    }
    r->kind_flags = k;
    return saturate_i32(std::trunc(r->day + r->seconds / 86400.0 + t * 365.2425));
}

// Counts Gregorian leap years for the whole years and lets adu_2monthsize decide February of the
// year itself. Example: 1970-01-01 gives 365 * 1969 + 492 - 19 + 4 - 719163 = -1, plus day 1,
// which is 0.
int64_t adu_5time_of_date(const DateWorkRecord *r)
{
    int32_t year = r->year;
    int32_t month = r->month;
    adu_carry_month(&year, &month);
    const int64_t y = static_cast<int64_t>(year) - 1;
    int64_t days = 365 * y + y / 4 - y / 100 + y / 400 - 719163;
    // The months before: a common year's count, and February's leap day.
    days += daysBefore[month];
    if (month > 2) days += adu_2monthsize(2, year) - 28;
    days += r->day;
    return days * kSecondsPerDay + r->seconds;
}

// The month is carried first so that daysBefore is indexed with 1..12. While c is 1 (years up to
// 1800), -c + c / 4 + 1 cancels to 0 and only the four-year rule counts. Later years subtract
// their centuries and add back every fourth one. Example: 1 January of year 1 gives 0 + 1 = 1.
int32_t adu_3llday_of_date(int32_t year, int32_t month, int32_t day)
{
    adu_carry_month(&year, &month);
    const int64_t y1 = static_cast<int64_t>(year) - 1;
    const int64_t c = (y1 <= 1799) ? 1 : (static_cast<int64_t>(year) - 1601) / 100;
    int64_t n = 365 * y1 + floor_div(y1, 4) - c + floor_div(c, 4) + 1 + daysBefore[month];
    if (month > 2 && year % 4 == 0) {
        const int32_t r400 = year % 400;
        // In the early count every fourth year has its leap day; after the change, centuries not
        // divisible by 400 lose it.
        if (n <= kLastJulianCount || (r400 != 100 && r400 != 200 && r400 != 300)) n += 1;
    }
    n += day;
    if (n > kLastJulianCount) return wrap32(n - 11);
    if (n >= 639800) return kSeptember2_1752;
    return wrap32(n);
}

int32_t adu_3day_of_date(const DateWorkRecord *r)
{
    return adu_3llday_of_date(r->year, r->month, r->day);
}

// The full day number is computed only to decide which leap rule applies. In 1752, days past 246
// lose eleven. Example: 14 September is 243 + 1 + 14 = 258, which becomes 247, one day after 246.
int32_t adu_llday_of_year(int32_t year, int32_t month, int32_t day)
{
    adu_carry_month(&year, &month);
    int64_t e = daysBefore[month];
    if (month > 2 && year % 4 == 0) {
        const int64_t y1 = static_cast<int64_t>(year) - 1;
        const int64_t c = (y1 <= 1799) ? 1 : (static_cast<int64_t>(year) - 1601) / 100;
        const int64_t n = 365 * y1 + floor_div(y1, 4) - c + floor_div(c, 4) + 1 + daysBefore[month];
        const int32_t r400 = year % 400;
        if (n <= kLastJulianCount || (r400 != 100 && r400 != 200 && r400 != 300)) e += 1;
    }
    int64_t d = e + day;
    if (year == 1752 && d > 246) d -= 11;
    return wrap32(d);
}

uint8_t adu_dlenchk(int32_t *length, int32_t external)
{
    // Returns 1 only for a given length equal to the stored ADF_ORVANEDATE form and an external
    // flag of 0.
    return (length != nullptr && *length == ADF_ORVANEDATE_LEN && external == 0) ? 1 : 0;
}

// The general compare: both values read into records.
__attribute__((noinline)) static int32_t compare_records(AdfControlBlock *cb, DataValue *a,
                                                         DataValue *b, int32_t *result)
{
    // Both values are read before the result pointer is checked, so a bad value reports its own
    // error first.
    DateWorkRecord x, y;
    int32_t status = adu_6to_dtntrnl(cb, a, &x);
    if (status != STATUS_OK) return status;
    if ((status = adu_6to_dtntrnl(cb, b, &y)) != STATUS_OK) return status;
    if (result == nullptr) return internal(cb, __LINE__);
    auto sign = [](int64_t d) { return static_cast<int32_t>((d > 0) - (d < 0)); };

    // Empty values sort below every other value, and two empty values compare by their nanosecond
    // fields.
    const bool xe = x.kind_flags == 0, ye = y.kind_flags == 0;
    if (xe || ye) {
        *result =
            (xe && ye) ? sign(static_cast<int64_t>(x.nanoseconds) - y.nanoseconds) : (xe ? -1 : 1);
        return STATUS_OK;
    }
    const bool xi = !is_point(&x), yi = !is_point(&y);
    // Every interval sorts below every point in time.
    if (xi != yi) {
        *result = xi ? -1 : 1;
        return STATUS_OK;
    }
    if (xi) {
        // Compared by the normaliser's approximate day total, then by the seconds and the
        // nanoseconds.
        const int64_t dx = adu_2normldint(&x), dy = adu_2normldint(&y);
        int64_t d = dx - dy;
        if (d == 0) d = static_cast<int64_t>(x.seconds) - y.seconds;
        if (d == 0) d = static_cast<int64_t>(x.nanoseconds) - y.nanoseconds;
        *result = sign(d);
        return STATUS_OK;
    }
    // Only when just one side lacks a date does that side get today's date. Two times both stay
    // without one and compare on their time alone.
    const bool xp = x.state_flags & DATE_PENDING_DATE, yp = y.state_flags & DATE_PENDING_DATE;
    if (xp != yp && (status = adu_dtntrnl_pend_date(cb, xp ? &x : &y)) != STATUS_OK) return status;
    const bool xl = x.state_flags & DATE_LOCAL, yl = y.state_flags & DATE_LOCAL;
    // Only a mixed pair is moved to GMT, and only the local side moves; two local values compare
    // in local time.
    if (xl != yl && (status = adu_dtntrnl_toGMT(cb, xl ? &x : &y)) != STATUS_OK) return status;
    if (x.state_flags & DATE_NEEDS_NORMAL) adu_1normldate(&x);
    if (y.state_flags & DATE_NEEDS_NORMAL) adu_1normldate(&y);
    // Once both sides are normalised, the fields compare in order of size.
    int64_t d = x.year - y.year;
    if (d == 0) d = x.month - y.month;
    if (d == 0) d = static_cast<int64_t>(x.day) - y.day;
    if (d == 0) d = static_cast<int64_t>(x.seconds) - y.seconds;
    if (d == 0) d = static_cast<int64_t>(x.nanoseconds) - y.nanoseconds;
    *result = sign(d);
    return STATUS_OK;
}

int32_t adu_4date_cmp(AdfControlBlock *cb, DataValue *a, DataValue *b, int32_t *result)
{
    // Two timestamps already in one frame (both local, or both GMT with the
    // zone in the current form) or two ANSI dates: their stored fields
    // compare as they stand, as the general path below would compare them.
    if ((a != nullptr) & (b != nullptr) & (result != nullptr) && compare_stored(a, b, result))
        return STATUS_OK;
    return compare_records(cb, a, b, result);
}

// ---- Zone steps ------------------------------------------------------------

int32_t adu_dtntrnl_pend_date(AdfControlBlock *cb, DateWorkRecord *rec)
{
    // Only the date parts of now are used. An offset slot is passed to ad0_1cur_init only for
    // local records, and the time of day is left as it was.
    BrokenDownTime now;
    int32_t offset = 0;
    const int32_t status =
        ad0_1cur_init(cb, &now, 0, 0, (rec->state_flags & DATE_LOCAL) ? &offset : nullptr);
    if (status != STATUS_OK) return status;
    rec->year = static_cast<int16_t>(now.bt_year);
    rec->month = static_cast<int16_t>(now.bt_month);
    rec->day = now.bt_mday;
    rec->kind_flags |= DATE_YEAR | DATE_MONTH | DATE_DAY;
    rec->state_flags &= ~DATE_PENDING_DATE;
    return STATUS_OK;
}

int32_t ad0_tz_offset(AdfControlBlock *cb, DateWorkRecord *rec, int32_t kind, int32_t *offset)
{
    // A null offset pointer is swapped for a local one, so the paths below can always write
    // through it.
    int32_t dummy = 0;
    if (offset == nullptr) offset = &dummy;
    // A record without a date of its own uses the current zone offset from ad0_1cur_init.
    if (rec == nullptr || (rec->state_flags & DATE_PENDING_DATE))
        return ad0_1cur_init(cb, nullptr, 1, 0, offset);
    // A month of 0 is accepted here and is later carried into the previous year by
    // adu_5time_of_date.
    if (rec->month > 12 || rec->month < 0)
        return aduErrorFcn(cb, E_ADF1014_BAD_MONTH, kUnit, __LINE__, 0);
    *offset = adu_zone_search(cb, kind, adu_5time_of_date(rec));
    return STATUS_OK;
}

int32_t adu_dtntrnl_pend_tz(AdfControlBlock *cb, DateWorkRecord *rec, int32_t kind)
{
    int32_t offset = 0;
    // Without a control block the offset stays 0, so the zone becomes GMT and is still marked
    // known.
    if (cb != nullptr) {
        const int32_t status = ad0_tz_offset(cb, rec, kind, &offset);
        if (status != STATUS_OK) return status;
    }
    // The offset is divided down to the minutes the record holds. Example: 19800 becomes 330.
    rec->zone_minutes = static_cast<int16_t>(offset / 60);
    rec->state_flags |= DATE_ZONE_KNOWN;
    return STATUS_OK;
}

int32_t adu_dtntrnl_toGMT(AdfControlBlock *cb, DateWorkRecord *rec)
{
    if (!(rec->state_flags & DATE_ZONE_KNOWN)) {
        // The record's seconds are local here, so the zone is looked up with a local-seconds
        // query.
        const int32_t status = adu_dtntrnl_pend_tz(cb, rec, TM_LOCAL_SECS);
        if (status != STATUS_OK) return status;
    }
    // Example: 01:00 local at +330 minutes gives 3600 - 19800 = -16200 seconds. That is why the
    // record is marked for normalising, which borrows a day.
    rec->seconds = wrap32(static_cast<int64_t>(rec->seconds) - rec->zone_minutes * 60);
    rec->kind_flags |= DATE_TIME;
    rec->state_flags = (rec->state_flags & ~DATE_LOCAL) | DATE_NEEDS_NORMAL;
    return STATUS_OK;
}

int32_t adu_dtntrnl_toLCL(AdfControlBlock *cb, DateWorkRecord *rec)
{
    if (!(rec->state_flags & DATE_ZONE_KNOWN)) {
        // The record's seconds are GMT here, so the zone is looked up at the GMT instant.
        const int32_t status = adu_dtntrnl_pend_tz(cb, rec, TM_GMT_SECS);
        if (status != STATUS_OK) return status;
    }
    rec->seconds = wrap32(static_cast<int64_t>(rec->seconds) + rec->zone_minutes * 60);
    rec->kind_flags |= DATE_TIME;
    rec->state_flags |= DATE_LOCAL | DATE_NEEDS_NORMAL;
    return STATUS_OK;
}

// ---- Epoch conversions ---------------------------------------------------------

// A point in time made ready to read as GMT: today's date, GMT, normalised.
int32_t adu_date_to_gmt_fields(AdfControlBlock *cb, DateWorkRecord *r)
{
    // The date must come first, since the zone lookup in the GMT step needs it; normalising comes
    // last, after the seconds have shifted.
    int32_t status;
    if ((r->state_flags & DATE_PENDING_DATE) && (status = adu_dtntrnl_pend_date(cb, r)) != 0)
        return status;
    if ((r->state_flags & DATE_LOCAL) && (status = adu_dtntrnl_toGMT(cb, r)) != 0) return status;
    if (r->state_flags & DATE_NEEDS_NORMAL) adu_1normldate(r);
    return STATUS_OK;
}

int32_t adu_6to_epoch(AdfControlBlock *cb, DataValue *date, int64_t *seconds)
{
    DateWorkRecord r;
    int32_t status = adu_6to_dtntrnl(cb, date, &r);
    if (status != STATUS_OK) return status;
    // The C library's local-time conversion: the process's zone, with the
    // daylight-saving flag of the session zone at the value's instant.
    struct tm t {};
    // The tm fields come from the record as it was read, before any GMT step. Example: 3725
    // seconds gives 1 hour, 2 minutes and 5 seconds. mktime normalises fields that fall out of
    // range.
    t.tm_sec = r.seconds % 60;
    t.tm_min = (r.seconds % 3600) / 60;
    t.tm_hour = r.seconds / 3600;
    t.tm_mday = r.day;
    t.tm_mon = r.month - 1;
    t.tm_year = r.year - 1900;
    if (is_point(&r)) {
        if ((status = adu_date_to_gmt_fields(cb, &r)) != STATUS_OK) return status;
        const int64_t g = adu_5time_of_date(&r);
        // Instants below the int32 range are never sent to the zone lookup and count as standard
        // time.
        t.tm_isdst = g < INT32_MIN ? 0 : adu_zone_isdst(cb, g);
    }
    // The caller's pointer is optional; a null pointer still gets the status.
    if (seconds != nullptr) *seconds = static_cast<int64_t>(mktime(&t));
    return STATUS_OK;
}

int32_t adu_6to_epoch_utc(AdfControlBlock *cb, DataValue *date, int64_t *seconds)
{
    DateWorkRecord r;
    int32_t status = adu_6to_dtntrnl(cb, date, &r);
    if (status != STATUS_OK) return status;
    // Only points are moved to GMT. An interval's fields go into adu_5time_of_date as they were
    // read.
    if (is_point(&r) && (status = adu_date_to_gmt_fields(cb, &r)) != STATUS_OK) return status;
    if (seconds != nullptr) *seconds = adu_5time_of_date(&r);
    return STATUS_OK;
}

}  // extern "C"
