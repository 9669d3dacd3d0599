// Date text output: any date value written as text into a character or
// national-character value. Legacy dates follow the session date format,
// the ANSI types have one form each, legacy intervals are written as counts
// of units ('3 days 4 hrs'). Digits are written by hand into a bounded
// work buffer.
#include <cstring>

#include "adu/adudateint.h"
#include "adferr.h"
#include "adires.h"
#include "adustr.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/adudatetostr";
constexpr int32_t kWork = 58;

// Appends into a bounded buffer; what does not fit is dropped (the caller
// sizes every form to fit).
struct Out {
    // Zero-initialised and one byte longer than kWork, so the text always ends in a NUL, because n
    // never exceeds kWork.
    char buf[kWork + 1] = {};
    // Characters written so far; legacy_interval also winds it back to drop a piece.
    int32_t n = 0;
    void ch(char c)
    {
        // Characters past kWork are dropped without any report.
        if (n < kWork) buf[n++] = c;
    }
    void str(const char *s)
    {
        while (*s) ch(*s++);
    }
    // value zero-padded to width digits (width 0: as many as it has).
    void num(int64_t value, int32_t width = 0)
    {
        uint64_t v;
        if (value < 0) {
            ch('-');
            // Negating value + 1 and then adding 1 keeps INT64_MIN from overflowing; for -5 the
            // sign is written and v becomes 4 + 1 = 5.
            v = static_cast<uint64_t>(-(value + 1)) + 1;
        } else {
            v = static_cast<uint64_t>(value);
        }
        // Twenty digits hold the largest uint64_t magnitude; the digits are gathered least
        // significant first and written out in reverse.
        char d[20];
        int32_t k = 0;
        // The do-while ensures that zero still yields the single digit '0'.
        do {
            d[k++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        // Padding only ever widens the number: num(7, 2) gives "07", but num(123, 2) gives all of
        // "123". For a negative value the zeros come after the sign.
        for (int32_t i = k; i < width; ++i) ch('0');
        while (k > 0) ch(d[--k]);
    }
};

int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

int32_t clamp_prec(int16_t p) { return p < 0 ? 0 : (p > 9 ? 9 : p); }

const char *month_name(int32_t m)
{
    return (m >= 1 && m <= 12) ? Adu_monthtab[m - 1].mn_name : "???";
}

// Seconds of the day as HH:MM:SS, so 3725 gives 01:02:05; hours are not reduced modulo 24, so
// 90000 gives 25:00:00.
void hms(Out &o, int32_t secs, char sep = ':')
{
    o.num(secs / 3600, 2);
    o.ch(sep);
    o.num(secs / 60 % 60, 2);
    o.ch(sep);
    o.num(secs % 60, 2);
}

void fraction(Out &o, int32_t ns, int32_t p)
{
    // Precision 0 writes neither the point nor any digits.
    if (p <= 0) return;
    o.ch('.');
    // The magnitude of ns is divided by nano_mult[p] and zero-padded to p digits, so a negative
    // fraction is written here without a sign.
    o.num(abs64(ns) / nano_mult[p], p);
}

// Offset in minutes written as a sign and HH:MM; -330 gives -05:30 and 0 gives +00:00.
void zone(Out &o, int32_t minutes)
{
    o.ch(minutes < 0 ? '-' : '+');
    const int32_t a = minutes < 0 ? -minutes : minutes;
    o.num(a / 60, 2);
    o.ch(':');
    o.num(a % 60, 2);
}

// The legacy interval as pieces within limit characters.
void legacy_interval(Out &o, const DateWorkRecord &r, int32_t limit)
{
    // The limit cannot exceed what Out is able to hold.
    if (limit > kWork) limit = kWork;
    bool first = true;
    bool stop = false;
    // Adds one piece; false when it was cut back.
    auto piece = [&](int64_t v, const char *unit, int kind) {
        // kind decides what happens when a piece runs past limit: kind 1 (years) is always kept,
        // kind 2 (days) is kept while the whole text is at most 25 characters, and kind 0 is
        // removed.
        if (stop) return;
        const int32_t before = o.n;
        if (!first) o.ch(' ');
        o.num(v);
        o.str(unit);
        first = false;
        if (o.n > limit) {
            const bool keep = kind == 1 || (kind == 2 && o.n <= 25);
            if (!keep) {
                // Removing a piece also sets stop, so every later piece is skipped and no smaller
                // unit appears after a dropped larger one.
                o.n = before;
                o.buf[o.n] = '\0';
                stop = true;
            }
        }
    };
    if (r.kind_flags & DATE_YEAR) piece(r.year, " yrs", 1);
    if (r.kind_flags & DATE_MONTH) piece(r.month, " mos", 0);
    if (r.kind_flags & DATE_DAY) piece(r.day, " days", 2);
    if (r.kind_flags & DATE_TIME) {
        // The sign is split off and applied to each of hours, minutes and seconds, so -3725
        // seconds reads "-1 hrs -2 mins -5 secs".
        const int32_t s = r.seconds < 0 ? -1 : 1;
        const int32_t a = r.seconds < 0 ? -r.seconds : r.seconds;
        const int32_t h = a / 3600, m = a / 60 % 60, sec = a % 60;
        // Hours are written when nonzero or when the whole time is zero, so a zero time still
        // prints "0 hrs"; zero minutes and zero seconds are left out.
        if (h != 0 || (m == 0 && sec == 0)) piece(s * h, " hrs", 0);
        if (m != 0) piece(s * m, " mins", 0);
        if (sec != 0) piece(s * sec, " secs", 0);
    }
}

int32_t format_error(AdfControlBlock *cb, int32_t format, int line)
{
    return aduErrorFcn(cb, E_ADF5060_DATE_FORMAT, kUnit, line, 2, 4, &format);
}

// The legacy absolute value in the session format.
int32_t legacy_absolute(AdfControlBlock *cb, Out &o, DateWorkRecord &r)
{
    // With no control block, format 0 is used.
    const int32_t f = cb != nullptr ? cb->date_format : 0;
    const bool t = (r.kind_flags & DATE_TIME) != 0;
    // Format 13 ends with 'Z', so a local value that has a time is first moved to GMT and
    // renormalised; a conversion failure is returned as it is.
    if (t && f == 13 && (r.state_flags & DATE_LOCAL)) {
        const int32_t st = adu_dtntrnl_toGMT(cb, &r);
        if (st != STATUS_OK) return st;
        adu_1normldate(&r);
    }
    const int32_t y = r.year, m = r.month, d = r.day, s = r.seconds;
    switch (f) {
        case 0:
        case 7:
            o.num(d, 2);
            o.ch('-');
            o.str(month_name(m));
            o.ch('-');
            o.num(y, 4);
            break;
        case 1:
            o.num(d, 2);
            o.ch('/');
            o.num(m, 2);
            o.ch('/');
            // The two-digit year forms keep only y % 100, so 2024 gives 24.
            o.num(y % 100, 2);
            break;
        case 2:
        case 13:
        case 14:
            o.num(y, 4);
            o.ch('-');
            o.num(m, 2);
            o.ch('-');
            o.num(d, 2);
            break;
        case 3:
            o.num(y % 100, 2);
            o.num(m, 2);
            o.num(d, 2);
            break;
        case 4:
            o.num(d, 2);
            o.ch('.');
            o.num(m, 2);
            o.ch('.');
            o.num(y, 4);
            break;
        case 5:
            o.num(y, 4);
            o.ch('-');
            o.str(month_name(m));
            o.ch('-');
            o.num(d, 2);
            break;
        case 6:
            o.str(month_name(m));
            o.ch('-');
            o.num(d, 2);
            o.ch('-');
            o.num(y, 4);
            break;
        case 8:
            o.num(d, 2);
            o.ch('/');
            o.num(m, 2);
            o.ch('/');
            o.num(y, 4);
            break;
        case 9:
        case 11:
        case 12:
            o.num(y, 4);
            o.num(m, 2);
            o.num(d, 2);
            break;
        // An unknown format number is reported before any time is written.
        default: return format_error(cb, f, __LINE__);
    }
    // Values with no time part end here.
    if (!t) return STATUS_OK;
    switch (f) {
        case 11:
            o.ch('T');
            // Format 11 writes the time without separators, so 01:02:05 becomes T010205.
            o.num(s / 3600, 2);
            o.num(s / 60 % 60, 2);
            o.num(s % 60, 2);
            break;
        case 12:
            o.ch('T');
            hms(o, s);
            break;
        case 13:
            o.ch('T');
            hms(o, s);
            o.ch('Z');
            break;
        default:
            // Every other format puts a space between the date and HH:MM:SS.
            o.ch(' ');
            hms(o, s);
            break;
    }
    return STATUS_OK;
}

void iso_date(Out &o, const DateWorkRecord &r)
{
    o.num(r.year, 4);
    o.ch('-');
    o.num(r.month, 2);
    o.ch('-');
    o.num(r.day, 2);
}

}  // namespace

extern "C" int32_t adu_6datetostr(AdfControlBlock *cb, DataValue *date, DataValue *destination)
{
    // Missing input or output storage is treated as an internal error, not a user error.
    if (date == nullptr || destination == nullptr || destination->db_data == nullptr)
        return aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, __LINE__, 0);
    const int32_t dtype = adf_base_type(destination->db_datatype);
    // When the datatype is negative, one byte of db_length is not counted as room for text.
    const int32_t dlen = destination->db_length - (destination->db_datatype < 0 ? 1 : 0);
    int32_t limit;
    switch (dtype) {
        case ADU_DT_CHAR:
        case ADU_DT_NCHAR:
        // Fixed-length types can use their whole length, while the varying types lose two bytes,
        // so a VARCHAR of length 20 gives a limit of 18. Only the legacy interval form is cut to
        // limit; every other form relies on Out's kWork cap.
        case ADU_DT_C: limit = dlen; break;
        case ADU_DT_VARCHAR:
        case ADU_DT_NVARCHAR:
        case ADU_DT_TEXT:
        case ADU_DT_LONGTEXT: limit = dlen - 2; break;
        // Only character and national-character destinations are accepted.
        default: return aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, __LINE__, 0);
    }
    DateWorkRecord r;
    int32_t st = adu_6to_dtntrnl(cb, date, &r);
    if (st != STATUS_OK) return st;
    const int32_t type = adf_base_type(date->db_datatype);
    // Nanoseconds are cleared for ADF_ORVANEDATE values before any formatting.
    if (type == ADF_ORVANEDATE) r.nanoseconds = 0;
    // Precision is clamped to 0..9 fraction digits, so -1 becomes 0 and 12 becomes 9.
    const int32_t p = clamp_prec(date->db_prec);
    Out o;

    if (r.kind_flags & DATE_INTERVAL) {
        // Intervals are normalised before a form is chosen.
        adu_2normldint(&r);
        if (type == ADF_INTERVAL_YTOM) {
            // The whole value gets a single sign, followed by magnitudes: a year part of -1 and a
            // month part of -6 give "-1-06" at precision 0.
            const bool neg = r.year < 0 || r.month < 0;
            if (neg) o.ch('-');
            o.num(abs64(r.year), p);
            o.ch('-');
            // The month is padded to two digits only at precision 0.
            o.num(abs64(r.month), p == 0 ? 2 : 0);
        } else if (type == ADF_INTERVAL_DTOS) {
            // If any of day, seconds or fraction is negative, one leading '-' covers all of them,
            // and each part is then written as a magnitude.
            const bool neg = r.day < 0 || r.seconds < 0 || r.nanoseconds < 0;
            if (neg) o.ch('-');
            o.num(abs64(r.day));
            o.ch(' ');
            hms(o, static_cast<int32_t>(abs64(r.seconds)));
            fraction(o, r.nanoseconds, p);
        } else {
            // Every other interval type uses the legacy unit-count form, which is the only form
            // cut to limit.
            legacy_interval(o, r, limit);
        }
    } else if (r.kind_flags & DATE_ABSOLUTE) {
        // A value still waiting for its date part has that date filled in first.
        if ((r.state_flags & DATE_PENDING_DATE) && (st = adu_dtntrnl_pend_date(cb, &r)) != 0)
            return st;
        const int32_t f = cb != nullptr ? cb->date_format : 0;
        // Format 14 skips the move to local time for every absolute type here; a value that is
        // already local is also left as it is.
        if (f != 14 && !(r.state_flags & DATE_LOCAL) && (st = adu_dtntrnl_toLCL(cb, &r)) != 0)
            return st;
        if (r.state_flags & DATE_NEEDS_NORMAL) adu_1normldate(&r);
        switch (type) {
            case ADF_ORVANEDATE:
                if ((st = legacy_absolute(cb, o, r)) != STATUS_OK) return st;
                break;
            case ADF_ANSIDATE: iso_date(o, r); break;
            case ADF_TIME_WO_TZ:
            case ADF_TIME_LOCAL_TZ:
                hms(o, r.seconds);
                fraction(o, r.nanoseconds, p);
                break;
            case ADF_TIME_W_TZ:
                hms(o, r.seconds);
                fraction(o, r.nanoseconds, p);
                zone(o, r.zone_minutes);
                break;
            case ADF_TIMESTAMP_WO_TZ:
            case ADF_TIMESTAMP_LOCAL_TZ:
                iso_date(o, r);
                o.ch(' ');
                hms(o, r.seconds);
                fraction(o, r.nanoseconds, p);
                break;
            case ADF_TIMESTAMP_W_TZ:
                iso_date(o, r);
                o.ch(' ');
                hms(o, r.seconds);
                fraction(o, r.nanoseconds, p);
                zone(o, r.zone_minutes);
                break;
            // Any other absolute type produces empty text.
            default: break;
        }
    }

    // National destinations receive the text as a CHAR value and are converted by
    // adu_nvchr_coerce; all other destinations take the o.n bytes through adu_movestring.
    if (dtype == ADU_DT_NCHAR || dtype == ADU_DT_NVARCHAR) {
        DataValue text{};
        text.db_data = o.buf;
        text.db_length = o.n;
        text.db_datatype = ADU_DT_CHAR;
        text.db_collation = -1;
        return adu_nvchr_coerce(cb, &text, destination);
    }
    return adu_movestring(cb, o.buf, o.n, ADU_DT_CHAR, destination);
}
