// Date, time and timestamp conversion: see datetime.h.
#include "load/datetime.h"

#include <algorithm>
#include <cstring>

namespace zload {

namespace {

// Fields the parsers fill in place. All start at zero, so a date-only text keeps 00:00:00 and a
// time-only text leaves the date at 0, which is checked only when a date is wanted. nanos is
// always scaled to nine digits, frac_digits counts the digits given (at most 9), and zone_secs
// counts only when has_zone is set.
struct Parts {
    int y = 0, mo = 0, d = 0;
    int h = 0, mi = 0, s = 0;
    int32_t nanos = 0;
    int frac_digits = 0;
    bool has_zone = false;
    int32_t zone_secs = 0;
};

// Lower-case names, compared with input folded to lower case; a name's index plus one is its month
// number.
constexpr const char *kMonths[12] = {"january",   "february", "march",    "april",
                                     "may",       "june",     "july",     "august",
                                     "september", "october",  "november", "december"};

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int month_days(int y, int m)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1 to 12, which check_parts ensures by testing the month first; 1900 is no leap
    // year (divisible by 100, not by 400), but 2000 is.
    return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// A small cursor over the text.
struct Cur {
    std::string_view t;
    size_t i = 0;
    bool end() const { return i >= t.size(); }
    char peek() const { return end() ? '\0' : t[i]; }
    bool eat(char c)
    {
        if (peek() != c) return false;
        ++i;
        return true;
    }
    // min to max digits as a number.
    bool num(int min, int max, int *v)
    {
        // Reads greedily up to max digits and fails below min; extra digits are left for the next
        // item, so num(1, 2) on "123" gives 12 and leaves "3".
        int n = 0, x = 0;
        while (n < max && !end() && t[i] >= '0' && t[i] <= '9') x = x * 10 + (t[i++] - '0'), ++n;
        if (n < min) return false;
        *v = x;
        return true;
    }
    void blanks()
    {
        while (peek() == ' ') ++i;
    }
};

// Fraction after the point: at least one digit; nine are kept.
bool read_fraction(Cur &c, Parts *p)
{
    int n = 0;
    int32_t v = 0;
    // Digits past the ninth are consumed but dropped, so the fraction is cut, not rounded.
    while (!c.end() && c.peek() >= '0' && c.peek() <= '9') {
        if (n < 9) v = v * 10 + (c.peek() - '0');
        ++n;
        ++c.i;
    }
    if (n == 0) return false;
    p->frac_digits = n < 9 ? n : 9;
    // Scales to nanoseconds: ".5" gives v = 5 from one digit, then times ten eight times,
    // 500000000.
    for (int k = p->frac_digits; k < 9; ++k) v *= 10;
    p->nanos = v;
    return true;
}

// Z, or +hh, +hhmm, +hh:mm (also with -).
bool read_zone(Cur &c, Parts *p)
{
    if (c.eat('Z') || c.eat('z')) {
        p->has_zone = true;
        p->zone_secs = 0;
        return true;
    }
    char sign = c.peek();
    if (sign != '+' && sign != '-') return false;
    ++c.i;
    int hh, mm = 0;
    if (!c.num(2, 2, &hh)) return false;
    // With a colon the minutes must be two digits; without one, any text left must be two minute
    // digits, so "+05" alone is five hours and "+05 " fails.
    if (c.eat(':')) {
        if (!c.num(2, 2, &mm)) return false;
    } else if (!c.end()) {
        if (!c.num(2, 2, &mm)) return false;
    }
    if (mm > 59) return false;
    int minutes = hh * 60 + mm;
    // West of GMT up to 779 minutes (-12:59) is accepted, east up to 840 (+14:00); "-13:00" makes
    // 780 and fails.
    if (sign == '-' ? minutes > 779 : minutes > 840) return false;
    p->has_zone = true;
    p->zone_secs = (sign == '-' ? -minutes : minutes) * 60;
    return true;
}

bool read_iso_time(Cur &c, Parts *p)
{
    // The hour may be one digit, minutes must be two; seconds are optional, and a fraction may
    // only follow seconds. Ranges are left to check_parts.
    if (!c.num(1, 2, &p->h) || !c.eat(':') || !c.num(2, 2, &p->mi)) return false;
    if (c.eat(':')) {
        if (!c.num(2, 2, &p->s)) return false;
        if (c.eat('.') && !read_fraction(c, p)) return false;
    }
    return true;
}

// want: 'd' date, 't' time, 'T' timestamp.
bool parse_iso(std::string_view t, char want, Parts *p)
{
    Cur c{t};
    if (want != 't') {
        if (!c.num(4, 4, &p->y) || !c.eat('-') || !c.num(1, 2, &p->mo) || !c.eat('-') ||
            !c.num(1, 2, &p->d))
            return false;
        // A date wants nothing after it; a timestamp without a time part is accepted and keeps
        // 00:00:00.
        if (want == 'd' || c.end()) return c.end();
        // Date and time are split by 'T', 't' or one or more blanks.
        if (!c.eat('T') && !c.eat('t')) {
            if (c.peek() != ' ') return false;
            c.blanks();
        }
    }
    if (!read_iso_time(c, p)) return false;
    c.blanks();
    // Blanks may come before the optional zone; nothing may follow it.
    if (!c.end() && !read_zone(c, p)) return false;
    return c.end();
}

bool parse_pattern(std::string_view t, const DateFormat &f, const ConvertSettings &s, Parts *p)
{
    Cur c{t};
    int h12 = -1;
    int pm = -1;
    // Items are matched in order with one cursor; h12 and pm stay -1 until a 12-hour hour or an
    // AM/PM marker is read.
    for (const DateFormat::Item &it : f.items) {
        if (it.directive == 0) {
            // A literal must match byte for byte, case included.
            if (t.substr(c.i, it.literal.size()) != it.literal) return false;
            c.i += it.literal.size();
            continue;
        }
        switch (it.directive) {
            case 'Y':
                if (!c.num(4, 4, &p->y)) return false;
                break;
            case 'y': {
                int yy;
                if (!c.num(2, 2, &yy)) return false;
                p->y = expand_two_digit_year(yy, s.year_cutoff, s.current_year);
                break;
            }
            case 'm':
            case 'c':
                if (!c.num(1, 2, &p->mo)) return false;
                break;
            case 'd':
            case 'e':
                if (!c.num(1, 2, &p->d)) return false;
                break;
            case 'H':
            case 'k':
                if (!c.num(1, 2, &p->h)) return false;
                break;
            case 'h':
            case 'I':
            case 'l':
                if (!c.num(1, 2, &h12) || h12 < 1 || h12 > 12) return false;
                break;
            case 'i':
                if (!c.num(1, 2, &p->mi)) return false;
                break;
            case 'S':
            case 's':
                if (!c.num(1, 2, &p->s)) return false;
                break;
            case 'f':
                if (!read_fraction(c, p)) return false;
                break;
            case 'T':
                if (!c.num(1, 2, &p->h) || !c.eat(':') || !c.num(1, 2, &p->mi) || !c.eat(':') ||
                    !c.num(1, 2, &p->s))
                    return false;
                break;
            case 'p': {
                std::string_view r = t.substr(c.i, 2);
                if (r.size() < 2 || (r[1] != 'M' && r[1] != 'm')) return false;
                if (r[0] == 'A' || r[0] == 'a')
                    pm = 0;
                else if (r[0] == 'P' || r[0] == 'p')
                    pm = 1;
                else
                    return false;
                c.i += 2;
                break;
            }
            case 'M':
            case 'b': {
                int found = 0;
                // The first month whose full name (%M) or three-letter prefix (%b) matches,
                // case-folded, wins: "Mar" under %b gives 3.
                for (int m = 0; m < 12 && !found; ++m) {
                    std::string_view name = kMonths[m];
                    if (it.directive == 'b') name = name.substr(0, 3);
                    std::string_view r = t.substr(c.i, name.size());
                    if (r.size() != name.size()) continue;
                    bool same = true;
                    // OR-ing 0x20 lowers ASCII capitals.
                    for (size_t k = 0; k < r.size() && same; ++k) same = (r[k] | 0x20) == name[k];
                    if (same) {
                        found = m + 1;
                        c.i += name.size();
                    }
                }
                if (!found) return false;
                p->mo = found;
                break;
            }
            case '%':
                if (!c.eat('%')) return false;
                break;
            default: return false;
        }
    }
    if (!c.end()) return false;
    // 12 AM gives 0, 12 PM gives 12, 3 PM gives 15; with no marker the 12-hour value is kept as it
    // is, and a marker with no 12-hour hour changes nothing.
    if (h12 >= 0) p->h = pm < 0 ? h12 : pm == 1 ? (h12 % 12) + 12 : h12 % 12;
    return true;
}

// "" when the parts make a real date and time.
const char *check_parts(const Parts &p, bool date, bool time)
{
    // Callers test the first character: empty means valid.
    if (date) {
        if (p.y < 1 || p.y > 9999) return "year out of range";
        if (p.mo < 1 || p.mo > 12) return "month out of range";
        if (p.d < 1 || p.d > month_days(p.y, p.mo)) return "day out of range";
    }
    // Only upper bounds are needed, as the digits never read negative; seconds stop at 59.
    if (time && (p.h > 23 || p.mi > 59 || p.s > 59)) return "time out of range";
    return "";
}

// Tries the column's formats in order (the ISO form when there are none).
// want: 'd', 't' or 'T'.
bool parse_value(const ColumnState &st, const ConvertContext &ctx, std::string_view t, char want,
                 Parts *out)
{
    const Column &col = *st.col;
    const char *first_range_error = nullptr;
    // Each attempt parses into its own Parts, so a failed one never touches *out; a null or ISO
    // format uses the ISO reader.
    auto attempt = [&](const DateFormat *f) {
        Parts p;
        bool ok = f && !f->iso ? parse_pattern(t, *f, *ctx.settings, &p) : parse_iso(t, want, &p);
        if (!ok) return false;
        // Date fields are checked unless only a time is wanted, and time fields unless only a date
        // is.
        const char *why = check_parts(p, want != 't', want != 'd');
        if (*why) {
            // Only the first range error is kept, so a text that matched a format but named, say,
            // 31 April is reported as out of range rather than as invalid.
            if (!first_range_error) first_range_error = why;
            return false;
        }
        *out = p;
        return true;
    };
    if (col.formats.empty()) {
        if (attempt(nullptr)) return true;
    } else {
        for (const DateFormat &f : col.formats)
            if (attempt(&f)) return true;
    }
    // With no range error and two formats the reason reads "invalid date (formats 'a', 'b') for ",
    // then the column's type text, or its kind name when that text is empty.
    const char *what = want == 'd'   ? "invalid date"
                       : want == 't' ? "invalid time"
                                     : "invalid timestamp";
    ctx.reason->assign(first_range_error ? first_range_error : what);
    if (!col.formats.empty() && !first_range_error) {
        ctx.reason->append(" (format");
        ctx.reason->append(col.formats.size() > 1 ? "s" : "");
        for (size_t k = 0; k < col.formats.size(); ++k) {
            ctx.reason->append(k ? ", '" : " '");
            ctx.reason->append(col.formats[k].text);
            ctx.reason->append("'");
        }
        ctx.reason->append(")");
    }
    ctx.reason->append(" for ");
    ctx.reason->append(col.type_text.empty() ? kind_name(col.kind) : col.type_text);
    return false;
}

// Offset of the session zone for a local time (the text's own zone first).
bool zone_offset(const ConvertContext &ctx, const Parts &p, int64_t local, int32_t *off)
{
    if (p.has_zone) {
        *off = p.zone_secs;
        return true;
    }
    const SessionZone &z = ctx.settings->zone;
    // A session with no offset function counts as GMT.
    if (!z.offset_of_local) {
        *off = 0;
        return true;
    }
    // local is seconds since 1970-01-01 on the wall clock; when the session's function declines
    // it, the reason is set here.
    if (!z.offset_of_local(z.ctx, local, off)) {
        ctx.reason->assign("the session time zone has no offset for this local time");
        return false;
    }
    return true;
}

// Writes v (0 <= v < 10^n) as exactly n decimal digits; returns the end.
char *put_digits(char *o, int64_t v, int n)
{
    // Fills from the right, so only the low n digits of a larger value would appear; callers keep
    // v in range.
    for (int k = n - 1; k >= 0; --k) {
        o[k] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    return o + n;
}

// "hh:mm:ss" of a time of day in seconds; returns the end.
char *put_clock(char *o, int64_t tod)
{
    // tod must lie in [0, 86400): 3725 gives "01:02:05".
    o = put_digits(o, tod / 3600, 2);
    *o++ = ':';
    o = put_digits(o, tod / 60 % 60, 2);
    *o++ = ':';
    return put_digits(o, tod % 60, 2);
}

// "yyyy-mm-dd" (year 1 to 9999); returns the end.
char *put_date(char *o, int y, int m, int d)
{
    o = put_digits(o, y, 4);
    *o++ = '-';
    o = put_digits(o, m, 2);
    *o++ = '-';
    return put_digits(o, d, 2);
}

// Writes ".ddd" with the given fractional digits, cut to the column's
// precision, trailing zeros left out; returns the end.
char *put_fraction(char *o, const Parts &p, int precision)
{
    // Cut to the smaller of the digits given and the precision, then trailing zeros are dropped:
    // nanos 120000000 with three digits gives ".12" at precision 6, while ".05" at precision 1
    // cuts to "0" and writes nothing.
    int n = p.frac_digits < precision ? p.frac_digits : precision;
    if (n <= 0 || p.nanos == 0) return o;
    char buf[9];
    put_digits(buf, p.nanos, 9);
    while (n > 0 && buf[n - 1] == '0') --n;
    if (n == 0) return o;
    *o++ = '.';
    std::memcpy(o, buf, static_cast<size_t>(n));
    return o + n;
}

// True when t has the shape exactly: '9' stands for a digit, any other
// character for itself.
bool has_shape(std::string_view t, std::string_view shape)
{
    if (t.size() != shape.size()) return false;
    // The unsigned subtraction turns any character below '0' into a large value, so one comparison
    // tests for a digit.
    for (size_t k = 0; k < t.size(); ++k)
        if (shape[k] == '9' ? static_cast<unsigned>(t[k] - '0') > 9 : t[k] != shape[k])
            return false;
    return true;
}

// The number written by the n digits at t[at].
int digits_at(std::string_view t, size_t at, int n)
{
    int v = 0;
    for (int k = 0; k < n; ++k) v = v * 10 + (t[at + k] - '0');
    return v;
}

// True when t is a valid date ("yyyy-mm-dd") or timestamp ("yyyy-mm-dd
// hh:mm:ss") written exactly in the form stored: it is then stored as it
// is, being what the ISO forms read and write it as.
bool in_stored_form(std::string_view t, bool with_time)
{
    // A text of the right shape but an impossible value, such as "2023-02-29", returns false and
    // goes on to the full parse, which reports it.
    if (!has_shape(t, with_time ? "9999-99-99 99:99:99" : "9999-99-99")) return false;
    Parts p;
    p.y = digits_at(t, 0, 4);
    p.mo = digits_at(t, 5, 2);
    p.d = digits_at(t, 8, 2);
    if (with_time) {
        p.h = digits_at(t, 11, 2);
        p.mi = digits_at(t, 14, 2);
        p.s = digits_at(t, 17, 2);
    }
    return *check_parts(p, true, with_time) == '\0';
}

// The field's own text as the value (valid as long as the field is).
bool set_field_text(std::string_view t, Value *out)
{
    // No copy is made: the value points into the field's own bytes.
    out->type = Value::Text;
    out->p = t.data();
    out->n = static_cast<uint32_t>(t.size());
    return true;
}

void set_text(ColumnState &st, Value *out)
{
    // The value points into st.scratch and holds only until scratch next changes.
    out->type = Value::Text;
    out->p = st.scratch.data();
    out->n = static_cast<uint32_t>(st.scratch.size());
}

// Rounds toward negative infinity: floor_div(-1, 86400) is -1 where -1 / 86400 is 0. b must not be
// zero.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

int expand_two_digit_year(int yy, int cutoff, int current_year)
{
    // With current year 2024 and cutoff 50: "49" gives 2049 and "50" gives 1950. In 2080 (80 not
    // below 50): "49" gives 2149 and "50" gives 2050.
    int c = (current_year / 100) * 100;
    if (cutoff <= 0) return c + yy;
    if (current_year % 100 < cutoff) return yy < cutoff ? c + yy : c - 100 + yy;
    return yy < cutoff ? c + 100 + yy : c + yy;
}

int64_t days_from_civil(int y, int m, int d)
{
    // Years are counted from March, so the leap day falls at a year's end; 719468 is the day count
    // from 0000-03-01 to 1970-01-01. For 1970-01-01: era 4, doe 135080, and 4 * 146097 + 135080 -
    // 719468 = 0.
    y -= m <= 2;
    const int64_t era = floor_div(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t z, int *y, int *m, int *d)
{
    // Inverts days_from_civil. It moves to days from 0000-03-01 and splits them into 400-year eras
    // of 146097 days, then finds the year of the era and the day of the year. mp counts months
    // from March, 0 for March and 10 for January.
    z += 719468;
    const int64_t era = floor_div(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

bool conv_date(ColumnState &st, const ConvertContext &ctx, std::string_view t, Value *out)
{
    // Under ISO a valid "yyyy-mm-dd" is kept unchanged; any other accepted text is rewritten, so
    // "2024-3-5" becomes "2024-03-05".
    if (st.col->formats.empty() && in_stored_form(t, false)) return set_field_text(t, out);
    Parts p;
    if (!parse_value(st, ctx, t, 'd', &p)) return false;
    char buf[16];
    char *e = put_date(buf, p.y, p.mo, p.d);
    st.scratch.assign(buf, e);
    set_text(st, out);
    return true;
}

namespace {

// "+HH:MM" or "-HH:MM" of an offset in whole minutes; returns the end.
char *put_offset(char *o, int32_t off_secs)
{
    *o++ = off_secs < 0 ? '-' : '+';
    // Any seconds below a minute are dropped; both callers pass only 0 or whole-minute offsets.
    const int32_t m = (off_secs < 0 ? -off_secs : off_secs) / 60;
    o = put_digits(o, m / 60, 2);
    *o++ = ':';
    return put_digits(o, m % 60, 2);
}

}  // namespace

// Times and timestamps with time zone keep the wall clock and the offset
// they were given in (or the session's); with local time zone they are
// kept in GMT and written with +00:00, so that each reads back as the same
// instant in any session zone. An offset that is no whole number of
// minutes is written as the instant in GMT.
bool conv_time(ColumnState &st, const ConvertContext &ctx, std::string_view t, Value *out)
{
    const Column &col = *st.col;
    Parts p;
    if (!parse_value(st, ctx, t, 't', &p)) return false;
    int64_t tod = p.h * 3600 + p.mi * 60 + p.s;
    int32_t keep = 0;  // the offset written
    // A Time column ignores any zone in the text; every other kind goes through the offset.
    if (col.kind != ColumnKind::Time) {
        // A time without date is placed on today's date to find the zone's offset.
        int64_t local = ctx.settings->today_days * 86400 + tod;
        int32_t off;
        if (!zone_offset(ctx, p, local, &off)) return false;
        // For "23:00-05:00" a TimeTz column keeps -18000 and writes "23:00:00-05:00". Another kind
        // adds 18000, wraps 100800 to 14400 and writes "04:00:00+00:00".
        if (col.kind == ColumnKind::TimeTz && off % 60 == 0) keep = off;
        tod = (tod - off + keep) % 86400;
        if (tod < 0) tod += 86400;
    }
    char buf[32];
    char *e = put_fraction(put_clock(buf, tod), p, col.precision);
    if (col.kind != ColumnKind::Time) e = put_offset(e, keep);
    st.scratch.assign(buf, e);
    set_text(st, out);
    return true;
}

bool conv_timestamp(ColumnState &st, const ConvertContext &ctx, std::string_view t, Value *out)
{
    const Column &col = *st.col;
    // Only the Timestamp kind may keep its text unchanged; the other kinds always get an offset
    // written.
    if (col.kind == ColumnKind::Timestamp && col.formats.empty() && in_stored_form(t, true))
        return set_field_text(t, out);
    Parts p;
    if (!parse_value(st, ctx, t, 'T', &p)) return false;
    int64_t secs = days_from_civil(p.y, p.mo, p.d) * 86400 + p.h * 3600 + p.mi * 60 + p.s;
    int32_t keep = 0;
    if (col.kind != ColumnKind::Timestamp) {
        int32_t off;
        if (!zone_offset(ctx, p, secs, &off)) return false;
        secs -= off;
        // The given offset is kept only when it is whole minutes and the zone's own wall date
        // stays within years 1 to 9999.
        if (col.kind == ColumnKind::TimestampTz && off % 60 == 0) {
            // The wall clock of the given zone, unless it leaves the calendar.
            int y, m, d;
            civil_from_days(floor_div(secs + off, 86400), &y, &m, &d);
            if (y >= 1 && y <= 9999) keep = off;
        }
    }
    int64_t days = floor_div(secs, 86400);
    int64_t tod = secs - days * 86400;
    int y, m, d;
    civil_from_days(days, &y, &m, &d);
    // The GMT date must be in range too, even when the kept zone's date would be: "0001-01-01
    // 00:30+01:00" falls on 0000-12-31 in GMT and fails.
    if (y < 1 || y > 9999) {
        ctx.reason->assign("timestamp out of range for ");
        ctx.reason->append(col.type_text.empty() ? kind_name(col.kind) : col.type_text);
        return false;
    }
    // "2024-01-01 00:30+01:00" is 2023-12-31 23:30 in GMT; a TimestampTz column writes "2024-01-01
    // 00:30:00+01:00" again, and another zoned kind writes the GMT clock with +00:00.
    if (keep != 0) {
        days = floor_div(secs + keep, 86400);
        tod = secs + keep - days * 86400;
        civil_from_days(days, &y, &m, &d);
    }
    char buf[48];
    char *e = put_date(buf, y, m, d);
    *e++ = ' ';
    e = put_fraction(put_clock(e, tod), p, col.precision);
    if (col.kind != ColumnKind::Timestamp) e = put_offset(e, keep);
    st.scratch.assign(buf, e);
    set_text(st, out);
    return true;
}

// ---- formats ---------------------------------------------------------------

bool compile_date_format(std::string_view text, DateFormat *out, std::string *err)
{
    *out = DateFormat{};
    // The untrimmed text is kept for messages; only blanks at either end are ignored when reading
    // it.
    out->text = std::string(text);
    std::string_view t = text;
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    if (t.size() == 3 && (t[0] | 0x20) == 'i' && (t[1] | 0x20) == 's' && (t[2] | 0x20) == 'o') {
        out->iso = true;
        return true;
    }
    // A leading '+' marks a pattern even without any directive, so "+at" is all literal; without
    // '+', a text with no '%' is refused.
    bool plus = !t.empty() && t[0] == '+';
    if (plus) {
        t.remove_prefix(1);
    } else if (t.find('%') == std::string_view::npos) {
        if (err)
            *err = "unknown date format '" + std::string(text) +
                   "': use ISO or a pattern of % directives";
        return false;
    }
    // Only "+" alone reaches this; a blank text without '+' fails above as unknown.
    if (t.empty()) {
        if (err) *err = "empty date format";
        return false;
    }
    out->iso = false;
    bool year = false, month = false, day = false;
    for (size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        if (c != '%') {
            if (out->items.empty() || out->items.back().directive != 0)
                out->items.push_back({0, {}});
            out->items.back().literal.push_back(c);
            continue;
        }
        // A % that ends the format names no directive.
        char d = i + 1 < t.size() ? t[++i] : '\0';
        // A lone trailing % or a letter outside the list is refused, and the directive is named
        // when there is one.
        if (d == '\0' || !std::strchr("YymcdeHkhIliSsfpMbT%", d)) {
            if (err) {
                *err = std::string("date format '") + std::string(text) + "': directive %";
                if (d != '\0') err->push_back(d);
                *err += " cannot be read";
            }
            return false;
        }
        // %% joins the literal text as one '%'.
        if (d == '%') {
            if (out->items.empty() || out->items.back().directive != 0)
                out->items.push_back({0, {}});
            out->items.back().literal.push_back('%');
            continue;
        }
        out->items.push_back({d, {}});
        year = year || d == 'Y' || d == 'y';
        month = month || d == 'm' || d == 'c' || d == 'M' || d == 'b';
        day = day || d == 'd' || d == 'e';
        // has_time counts only hour directives, while has_time_field also counts %p, minutes,
        // seconds and fractions; has_date needs a year, a month and a day directive.
        out->has_time = out->has_time || std::strchr("HkhIlT", d);
        out->has_date_field = out->has_date_field || std::strchr("YymcMbde", d);
        out->has_time_field = out->has_time_field || std::strchr("HkhIlTpiSsf", d);
    }
    out->has_date = year && month && day;
    return true;
}

namespace {

// A double-quoted text with doubled inner quotes; c.i at the opening quote.
bool read_quoted(Cur &c, std::string *out)
{
    // Skips the opening quote. A doubled quote inside stands for one, and text that ends before
    // the closing quote fails.
    ++c.i;
    for (;;) {
        if (c.end()) return false;
        char ch = c.t[c.i++];
        if (ch == '"') {
            if (c.peek() == '"') {
                out->push_back('"');
                ++c.i;
                continue;
            }
            return true;
        }
        out->push_back(ch);
    }
}

}  // namespace

bool parse_date_format_list(std::string_view list,
                            std::vector<std::pair<std::string, std::string>> *out, std::string *err)
{
    // Items are name=format pairs split by commas, kept in order with duplicates. Blanks are kept
    // as written, and an empty list gives no items.
    out->clear();
    Cur c{list};
    if (list.empty()) return true;
    for (;;) {
        std::string name, fmt;
        if (c.peek() == '"') {
            if (!read_quoted(c, &name)) {
                if (err) *err = "unterminated column name in the date-format list";
                return false;
            }
        } else {
            while (!c.end() && c.peek() != '=' && c.peek() != ',') name.push_back(c.t[c.i++]);
        }
        // An unquoted name stops at '=' or ','. A trailing comma fails here, since its empty item
        // has no '='.
        if (!c.eat('=')) {
            if (err)
                *err = "date-format item without '=': '" + std::string(list.substr(0, c.i)) + "'";
            return false;
        }
        // An unquoted format runs to the next comma, so a format that holds a comma must be
        // quoted.
        if (c.peek() == '"') {
            if (!read_quoted(c, &fmt)) {
                if (err) *err = "unterminated quoted date format";
                return false;
            }
        } else {
            while (!c.end() && c.peek() != ',') fmt.push_back(c.t[c.i++]);
        }
        out->emplace_back(std::move(name), std::move(fmt));
        if (c.end()) return true;
        // After an unquoted format the cursor sits at a comma; after a quoted one, anything but a
        // comma is refused.
        if (!c.eat(',')) {
            if (err)
                *err = "text after a quoted date format: '" + std::string(list.substr(c.i)) + "'";
            return false;
        }
    }
}

}  // namespace zload
