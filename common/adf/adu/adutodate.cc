// to_date, to_time, to_timestamp and to_timestamp_tz with a format model:
// the model parser into a working record, the routine of the four function
// instances, and the result type to_date chooses for a model.
#include <cstring>

#include "adu/adudatemodel.h"
#include "adu/adudateint.h"
#include "adferr.h"
#include "adustr.h"
#include "me.h"
#include "st.h"

namespace {

// Unit name passed with every error this file raises, beside the line where the error was found.
constexpr char kUnit[] = "common/adf/adu/adutodate";
constexpr int32_t E_ADF1031_INPUT_MISMATCH = 0x21031;
constexpr int32_t E_ADF1032_MODEL_CONFLICT = 0x21032;
constexpr int32_t E_ADF1033_MODEL_UNSUPPORTED = 0x21033;
constexpr int32_t E_ADF1034_MODEL_UNKNOWN = 0x21034;
constexpr int32_t kStackModel = 200;
constexpr int32_t kLastSecondOfDay = 86399;
constexpr int64_t kFirstJulianDay = 1721426;  // 0001-01-01
constexpr int64_t kLastJulianDay = 5373484;   // 9999-12-31

// Days before the first of each month, indexed 1 to 12, with February taken as 28 days whatever
// the year; entry 0 is unused.
constexpr int32_t kDaysBefore[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool digit(char c) { return c >= '0' && c <= '9'; }

// Compares names through the compare function installed in its slot when there is one, else
// through STcompare, with the same arguments either way.
int32_t names_compare(const char *a, int32_t alen, const char *b, int32_t blen)
{
    const ST_COMPARE_FUNC cmp = reinterpret_cast<ST_COMPARE_FUNC>(ST_fvp[ST_SLOT_COMPARE]);
    return cmp != nullptr ? cmp(a, alen, b, blen, 1) : STcompare(a, alen, b, blen, 1);
}

// Holds the state of one parse: the model cursor, the input cursor, the record being filled and
// the time, zone and mode parts that only run() turns into record fields once every element has
// been read.
struct Parser {
    // The model position where the current element starts, kept so errors can quote it.
    AdfControlBlock *cb;
    const char *model;
    const char *f;  // model cursor
    const char *elem;
    // Start of the input, used only to quote up to 10 bytes before the cursor in mismatch errors.
    const char *in0;
    const char *in;
    const char *end;
    // Only the X element uses this; it must match this character exactly.
    char decimal;
    DateWorkRecord *r;
    bool fill = false, exact = false;
    int32_t hour = 0, minute = 0, second = 0;
    bool have_hour = false, have_minute = false, have_second = false, hour24 = false;
    bool hour12 = false;
    int32_t meridian = 0;  // 1 AM, 2 PM
    int32_t zone_hour = 0, zone_minute = 0;
    bool zone_negative = false, have_zh = false, have_zm = false;
    // Digit count of the last FF element; an FF with no count of its own reuses it.
    int32_t ff_digits = 0;
    bool today_known = false;
    int32_t today_year = 0;
    // When set, element() takes each element and the model position after it from this scan rather
    // than scanning the text again; idx counts the elements already taken.
    const ScannedModel *sm = nullptr;  // the model's cached scan, if any
    int32_t idx = 0;

    int32_t mismatch(int32_t line)
    {
        // Quotes at most 10 input bytes before and after the cursor, and at most 10 model bytes
        // before and at the failing element, as four length/pointer pairs; that makes the 8
        // arguments.
        const int32_t ib =
            static_cast<int32_t>(in - in0) > 10 ? 10 : static_cast<int32_t>(in - in0);
        const int32_t ia =
            static_cast<int32_t>(end - in) > 10 ? 10 : static_cast<int32_t>(end - in);
        const int32_t before = static_cast<int32_t>(elem - model);
        const int32_t mb = before > 10 ? 10 : before;
        const int32_t ma = static_cast<int32_t>(strnlen(elem, 10));
        return aduErrorFcn(cb, E_ADF1031_INPUT_MISMATCH, kUnit, line, 8, ib, ib ? in - ib : "", ia,
                           ia ? in : "", mb, mb ? elem - mb : "", ma, ma ? elem : "");
    }
    int32_t model_error(int32_t code, int32_t line)
    {
        return adu_model_error(cb, code, model, elem, kUnit, line);
    }
    int32_t today(int32_t *year)
    {
        // Reads the current year once per parse and caches it, so every element that needs today
        // sees the same year.
        if (!today_known) {
            BrokenDownTime bt;
            int32_t offset = 0;
            const int32_t st = ad0_1cur_init(cb, &bt, 0, 0, &offset);
            if (st != STATUS_OK) return st;
            today_year = bt.bt_year;
            today_known = true;
        }
        *year = today_year;
        return STATUS_OK;
    }
    void skip_spaces()
    {
        while (in < end && *in == ' ') ++in;
    }
    // Exactly n digits; false (nothing consumed) otherwise.
    bool digits(int32_t n, int32_t *v)
    {
        if (end - in < n) return false;
        int32_t x = 0;
        for (int32_t i = 0; i < n; ++i) {
            if (!digit(in[i])) return false;
            x = x * 10 + (in[i] - '0');
        }
        in += n;
        *v = x;
        return true;
    }
    // Digits while any, stopping (false) once the value passes limit.
    bool digits_upto(int64_t limit, int64_t *v)
    {
        int64_t x = 0;
        while (in < end && digit(*in)) {
            x = x * 10 + (*in - '0');
            if (x > limit) return false;
            ++in;
        }
        *v = x;
        return true;
    }
    // A first digit up to top with an optional second digit, or a single
    // digit above top.
    bool clock_digits(char top, int32_t *v)
    {
        // With top '2', "17" gives 17, but "35" gives 3 and leaves the 5 for the next element;
        // with top '5', "59" gives 59.
        if (in >= end || !digit(*in)) return false;
        int32_t x = *in++ - '0';
        if (x <= top - '0' && in < end && digit(*in)) x = x * 10 + (*in++ - '0');
        *v = x;
        return true;
    }
    // The longest match of names (rows of width w, count n, from first) at
    // the input, case ignored; prefix3: compare the first three letters.
    int32_t name_match(const char *rows, int32_t width, int32_t first, int32_t n, bool prefix3,
                       bool longest)
    {
        int32_t best = -1, best_len = 0;
        // Rows before first are not tried, and an empty row is skipped. Without longest, the first
        // matching row in table order wins; with it, a row that is a prefix of a longer matching
        // row cannot win.
        for (int32_t i = first; i < n; ++i) {
            const char *name = rows + static_cast<ptrdiff_t>(i) * width;
            const int32_t len = prefix3 ? 3 : static_cast<int32_t>(std::strlen(name));
            if (len == 0 || end - in < len) continue;
            if (names_compare(in, len, name, len) != 0) continue;
            if (!longest) return in += len, i;
            if (len > best_len) best = i, best_len = len;
        }
        if (best >= 0) in += best_len;
        return best;
    }
    bool word(const char *w)
    {
        const size_t n = std::strlen(w);
        if (static_cast<size_t>(end - in) < n || std::memcmp(in, w, n) != 0) return false;
        in += static_cast<ptrdiff_t>(n);
        return true;
    }
    // A second element that sets the year is a model conflict, not an overwrite; set_month keeps
    // the same rule.
    int32_t set_year(int32_t y)
    {
        if (r->kind_flags & DATE_YEAR) return model_error(E_ADF1032_MODEL_CONFLICT, __LINE__);
        r->year = static_cast<int16_t>(y);
        r->kind_flags |= DATE_YEAR;
        return STATUS_OK;
    }
    int32_t set_month(int32_t m)
    {
        if (r->kind_flags & DATE_MONTH) return model_error(E_ADF1032_MODEL_CONFLICT, __LINE__);
        r->month = static_cast<int16_t>(m);
        r->kind_flags |= DATE_MONTH;
        return STATUS_OK;
    }
    int32_t window_year(int32_t v, int32_t *year)
    {
        int32_t t;
        const int32_t st = today(&t);
        if (st != STATUS_OK) return st;
        // Two-digit years are placed in the century nearest today. In 2024, 30 gives 2030 and 75
        // gives 1975; in 2070, 30 gives 2130 and 75 gives 2075.
        const int32_t c = t / 100, tt = t % 100;
        if (v < 50)
            *year = tt >= 50 ? 100 * (c + 1) + v : 100 * c + v;
        else
            *year = tt < 50 ? 100 * (c - 1) + v : 100 * c + v;
        return STATUS_OK;
    }
    int32_t element();
    int32_t run();
};

int32_t Parser::element()
{
    elem = f;
    ModelElement e;
    // The cached scan and the text scan must leave f at the same place, because run() stops on the
    // byte at f and errors quote from elem.
    if (sm != nullptr) {
        e = sm->el[idx];
        f = sm->at[++idx];
    } else {
        adu_model_scan(&f, false, false, &e);
    }
    int32_t v = 0;
    switch (e.kind) {
        case MK_NONE: return model_error(E_ADF1034_MODEL_UNKNOWN, __LINE__);
        case MK_CC:
        case MK_E:
        case MK_EE:
        case MK_I:
        case MK_IW:
        case MK_Q:
        case MK_W:
        case MK_WW:
        case MK_DL:
        case MK_DS:
        case MK_TS:
        case MK_TZD:
        case MK_TZR:
        case MK_YEAR: return model_error(E_ADF1033_MODEL_UNSUPPORTED, __LINE__);
        case MK_S:
            // S before a year form: the sign is not read.
            return STATUS_OK;
        case MK_PUNCT:
            // A model blank matches exactly one input blank under FX; otherwise it matches any run
            // of blanks, including none.
            if (*elem == ' ') {
                if (exact) {
                    if (in >= end || *in != ' ') return mismatch(__LINE__);
                    ++in;
                } else {
                    skip_spaces();
                }
                return STATUS_OK;
            }
            if (in >= end) return mismatch(__LINE__);
            // Other punctuation must match exactly under FM or FX; otherwise any character
            // adu_model_punct accepts may stand in for it.
            if (*in == *elem ||
                (!fill && !exact && adu_model_punct(static_cast<unsigned char>(*in)))) {
                ++in;
                return STATUS_OK;
            }
            return mismatch(__LINE__);
        case MK_LIT:
            for (const char *q = e.lit; q < e.lit_end; ++q) {
                // A backslash makes the next literal character match as itself; a backslash at the
                // literal's end is compared as a backslash.
                if (*q == '\\' && q + 1 < e.lit_end) ++q;
                if (in >= end || *in != *q) return mismatch(__LINE__);
                ++in;
            }
            return STATUS_OK;
        case MK_AD:
            // The era is accepted and then dropped: BC is not applied to the year.
            if (word("A.D.") || word("AD") || word("B.C.") || word("BC")) return STATUS_OK;
            return mismatch(__LINE__);
        case MK_AM: {
            int32_t mer = 0;
            if (word("A.M.") || word("AM"))
                mer = 1;
            else if (word("P.M.") || word("PM"))
                mer = 2;
            else
                return mismatch(__LINE__);
            // The marker is checked for conflict only after it has been read, so bad text is
            // reported before a repeated AM/PM element.
            if (meridian != 0) return model_error(E_ADF1032_MODEL_CONFLICT, __LINE__);
            meridian = mer;
            return STATUS_OK;
        }
        case MK_DAY: {
            const char *start = in;
            if (name_match(&weekdays[0][0], 10, 0, 7, false, false) < 0) return mismatch(__LINE__);
            // Under FX the name's blank padding is consumed up to 9 characters in all, so "MONDAY"
            // may be followed by at most 3 blanks.
            if (exact)
                while (in < end && in - start < 9 && *in == ' ') ++in;
            return STATUS_OK;
        }
        case MK_DY:
            if (name_match(&weekdays[0][0], 10, 0, 7, true, false) < 0) return mismatch(__LINE__);
            return STATUS_OK;
        case MK_D:
            // Consumes one digit or blank and keeps no value.
            if (in >= end || !(digit(*in) || *in == ' ')) return mismatch(__LINE__);
            ++in;
            return STATUS_OK;
        case MK_DD: {
            if (end - in < 2) return mismatch(__LINE__);
            for (int32_t i = 0; i < 2; ++i) {
                // Blanks inside the two places are skipped, so " 5" and "5 " both give day 5.
                if (in[i] == ' ') continue;
                if (!digit(in[i])) return mismatch(__LINE__);
                v = v * 10 + (in[i] - '0');
            }
            in += 2;
            if (r->kind_flags & DATE_DAY) return model_error(E_ADF1032_MODEL_CONFLICT, __LINE__);
            r->day = v;
            r->kind_flags |= DATE_DAY;
            return STATUS_OK;
        }
        case MK_DDD: {
            if (end - in < 3) return mismatch(__LINE__);
            for (int32_t i = 0; i < 3; ++i) {
                if (in[i] == ' ') continue;
                if (!digit(in[i])) return mismatch(__LINE__);
                v = v * 10 + (in[i] - '0');
            }
            // Day 0 is no day of the year.
            if (v > 366 || v == 0) return mismatch(__LINE__);
            in += 3;
            // A day of the year cannot be combined with a month or a day already read.
            if (r->kind_flags & (DATE_MONTH | DATE_DAY))
                return model_error(E_ADF1034_MODEL_UNKNOWN, __LINE__);
            int32_t m = 12;
            // Walks down to the last month that starts before the day: 60 stops at March (59 days
            // before), so the date is March 1.
            if (v <= 333) {
                m = 11;
                while (m > 1 && kDaysBefore[m] > v) --m;
            }
            r->month = static_cast<int16_t>(m);
            r->day = v - kDaysBefore[m];
            r->kind_flags |= DATE_MONTH | DATE_DAY;
            return STATUS_OK;
        }
        case MK_FF: {
            // With no earlier FF count, ff_digits is 0: no digits are read and the fraction is 0.
            if (e.count > 0) ff_digits = e.count;
            if (!digits(ff_digits, &v)) return mismatch(__LINE__);
            if ((r->kind_flags & DATE_TIME) && r->nanoseconds != 0)
                return model_error(E_ADF1032_MODEL_CONFLICT, __LINE__);
            // The digits are scaled by their count, so FF3 with "123" stores 123 * nano_mult[3].
            r->nanoseconds = v * nano_mult[ff_digits];
            r->kind_flags |= DATE_TIME;
            return STATUS_OK;
        }
        // FM and FX switch their mode on and off, so a second FM restores the first behaviour.
        case MK_FM: fill = !fill; return STATUS_OK;
        case MK_FX: exact = !exact; return STATUS_OK;
        case MK_HH:
        case MK_HH24: {
            if (!fill) skip_spaces();
            const bool h24 = e.kind == MK_HH24;
            if (!clock_digits(h24 ? '2' : '1', &v)) return mismatch(__LINE__);
            // Only a repeated HH is a conflict; HH24 replaces any hour read earlier and the
            // 12/24-hour mode along with it.
            if (!h24 && have_hour) return model_error(E_ADF1032_MODEL_CONFLICT, __LINE__);
            hour = v;
            have_hour = true;
            hour24 = h24;
            hour12 = !h24;
            return STATUS_OK;
        }
        case MK_MI:
        case MK_SS: {
            if (!fill) skip_spaces();
            if (!clock_digits('5', &v)) return mismatch(__LINE__);
            // Picks the seen flag and then the field by kind, so MI and SS share one path.
            bool &seen = e.kind == MK_MI ? have_minute : have_second;
            if (seen) return model_error(E_ADF1032_MODEL_CONFLICT, __LINE__);
            seen = true;
            (e.kind == MK_MI ? minute : second) = v;
            return STATUS_OK;
        }
        case MK_SSSSS: {
            if (!fill) skip_spaces();
            int64_t x;
            if (!digits_upto(kLastSecondOfDay, &x)) return mismatch(__LINE__);
            if ((r->kind_flags & DATE_TIME) && r->seconds != 0)
                return model_error(E_ADF1032_MODEL_CONFLICT, __LINE__);
            r->seconds = static_cast<int32_t>(x);
            r->kind_flags |= DATE_TIME;
            return STATUS_OK;
        }
        case MK_MM: {
            if (!fill) skip_spaces();
            // A single digit is taken alone, so "7" is month 7, while "13" fails the range check.
            if (in >= end || !digit(*in)) return mismatch(__LINE__);
            v = *in++ - '0';
            if (in < end && digit(*in)) {
                v = v * 10 + (*in++ - '0');
                if (v > 12) return mismatch(__LINE__);
            }
            return set_month(v);
        }
        case MK_MON: {
            // Rows 1 to 12 compared on their first three letters; the matching row number is the
            // month.
            const int32_t m = name_match(&monthName[0][0], 10, 1, 13, true, false);
            if (m < 0) return mismatch(__LINE__);
            return set_month(m);
        }
        case MK_MONTH: {
            if (exact) {
                const char *q = in;
                while (q < end && *q == ' ' && q - in < 8) ++q;
                in = q;
            }
            const int32_t m = name_match(&monthName[0][0], 10, 1, 13, false, false);
            if (m < 0) return mismatch(__LINE__);
            return set_month(m);
        }
        case MK_MO: return STATUS_OK;
        case MK_RM: {
            const char *start = in;
            const int32_t m = name_match(&romanmth[0][0], 5, 1, 13, false, true);
            if (m < 0) return mismatch(__LINE__);
            if (exact)
                while (in < end && in - start < 4 && *in == ' ') ++in;
            return set_month(m);
        }
        case MK_RR:
        case MK_RRRR: {
            int32_t y;
            // RRRR tries four digits first; digits() consumes nothing when it fails, so the
            // two-digit fallback reads from the same place.
            if (e.kind == MK_RRRR && digits(4, &v)) {
                y = v;
            } else {
                if (!digits(2, &v)) return mismatch(__LINE__);
                const int32_t st = window_year(v, &y);
                if (st != STATUS_OK) return st;
            }
            return set_year(y);
        }
        case MK_Y: {
            if (!digits(e.count, &v)) return mismatch(__LINE__);
            int32_t y = v;
            if (e.count < 4) {
                int32_t t;
                const int32_t st = today(&t);
                if (st != STATUS_OK) return st;
                // Fewer than four digits take the rest of the year from today: in 2024, Y with 7
                // gives 2027 and YYY with 5 gives 2005.
                const int32_t scale = e.count == 1 ? 10 : (e.count == 2 ? 100 : 1000);
                y = t / scale * scale + v;
            }
            return set_year(y);
        }
        case MK_YCOMMA: {
            int32_t hi, lo;
            // The year is one digit, a comma and three digits, so "2,024" gives 2024.
            if (!digits(1, &hi) || in >= end || *in != ',') return mismatch(__LINE__);
            ++in;
            if (!digits(3, &lo)) return mismatch(__LINE__);
            return set_year(hi * 1000 + lo);
        }
        case MK_J: {
            skip_spaces();
            int64_t jd;
            if (!digits_upto(kLastJulianDay, &jd) || jd < kFirstJulianDay)
                return mismatch(__LINE__);
            // Turns a Julian day number into a Gregorian date through a March-based year. 1721426
            // gives j 1753470, g 12, dg 306, c, b and a all 0, da 306, so y is 4800, m 10 and d 0;
            // the result is year 1, month 1, day 1.
            const int64_t j = jd + 32044, g = j / 146097, dg = j % 146097;
            const int64_t c = (dg / 36524 + 1) * 3 / 4, dc = dg - c * 36524;
            const int64_t b = dc / 1461, db = dc % 1461;
            const int64_t a = (db / 365 + 1) * 3 / 4, da = db - a * 365;
            const int64_t y = g * 400 + c * 100 + b * 4 + a;
            const int64_t m = (da * 5 + 308) / 153 - 2;
            const int64_t d = da - (m + 4) * 153 / 5 + 122;
            r->year = static_cast<int16_t>(y - 4800 + (m + 2) / 12);
            r->month = static_cast<int16_t>((m + 2) % 12 + 1);
            r->day = static_cast<int32_t>(d + 1);
            // The time is set to 43200 seconds (12:00:00). The flag words are replaced, not OR-ed,
            // so flags that earlier elements set are dropped.
            r->seconds = 43200;
            r->nanoseconds = 0;
            r->kind_flags = 0x3D;
            r->state_flags = 0;
            return STATUS_OK;
        }
        case MK_TZH:
        case MK_TZM: {
            const bool zh = e.kind == MK_TZH;
            bool neg = false;
            // A blank sign counts as positive; only '-' makes the offset negative.
            if (zh && in < end && (*in == '-' || *in == '+' || *in == ' ')) neg = *in++ == '-';
            if (!digits(2, &v)) return mismatch(__LINE__);
            if (zh ? have_zh : have_zm) return model_error(E_ADF1032_MODEL_CONFLICT, __LINE__);
            if (zh) {
                zone_hour = v;
                zone_negative = neg;
                have_zh = true;
            } else {
                zone_minute = v;
                have_zm = true;
            }
            // The offset is stored only once both TZH and TZM have been read, so TZH alone leaves
            // the zone unset. "-05" with "30" gives -330 minutes.
            if (have_zh && have_zm) {
                if (r->state_flags & DATE_ZONE_KNOWN)
                    return model_error(E_ADF1032_MODEL_CONFLICT, __LINE__);
                const int32_t zm = zone_hour * 60 + zone_minute;
                r->zone_minutes = static_cast<int16_t>(zone_negative ? -zm : zm);
                r->state_flags |= DATE_ZONE_KNOWN;
            }
            return STATUS_OK;
        }
        case MK_X:
            if (in >= end || *in != decimal) return mismatch(__LINE__);
            ++in;
            return STATUS_OK;
    }
    return model_error(E_ADF1034_MODEL_UNKNOWN, __LINE__);
}

int32_t Parser::run()
{
    int32_t st;
    // Stops when either the model or the input runs out, so model elements left after the input
    // ends are not checked.
    while (*f != '\0' && in < end) {
        if (fill && !exact) skip_spaces();
        if ((st = element()) != STATUS_OK) return st;
    }
    elem = f;
    const char *rest = in;
    while (rest < end && *rest == ' ') ++rest;
    // Blanks may trail the input unless FX is in force; any other leftover input is a mismatch.
    if (rest < end || (exact && in < end)) return mismatch(__LINE__);
    if (have_hour || have_minute || have_second) {
        // An AM/PM marker needs a 12-hour HH, HH needs a marker, and clock fields may not be
        // combined with a nonzero SSSSS value.
        if ((meridian != 0 && hour24) || (meridian != 0 && !hour12) || (hour12 && meridian == 0) ||
            ((r->kind_flags & DATE_TIME) && r->seconds != 0))
            return model_error(E_ADF1032_MODEL_CONFLICT, __LINE__);
        int64_t secs = static_cast<int64_t>(hour) * 3600 + minute * 60 + second;
        // 3 PM gives 3*3600 + 43200 = 54000 seconds, 12 PM stays 43200, and 12 AM drops to 0.
        if (meridian == 2 && hour != 12) secs += 43200;
        if (meridian == 1 && hour == 12) secs -= 43200;
        r->seconds = static_cast<int32_t>(secs);
        r->kind_flags |= DATE_TIME;
    }
    if (r->kind_flags & (DATE_YEAR | DATE_MONTH | DATE_DAY)) {
        // Any date part makes a full date: a missing year comes from today, and a missing month or
        // day becomes 1.
        if (!(r->kind_flags & DATE_YEAR)) {
            int32_t t;
            if ((st = today(&t)) != STATUS_OK) return st;
            r->year = static_cast<int16_t>(t);
        }
        if (!(r->kind_flags & DATE_MONTH)) r->month = 1;
        if (!(r->kind_flags & DATE_DAY)) r->day = 1;
        r->kind_flags |= DATE_YEAR | DATE_MONTH | DATE_DAY;
    } else {
        // With no date parts the record is marked as still awaiting a date.
        r->state_flags |= DATE_PENDING_DATE;
    }
    return STATUS_OK;
}

}  // namespace

extern "C" {

int32_t adu_lltodatefmt(AdfControlBlock *cb, const char *format, char decimal, DateWorkRecord *out,
                        int32_t length, const char *input)
{
    // A null input is allowed only with a length of zero or less, which gives empty input.
    if (format == nullptr || out == nullptr || (input == nullptr && length > 0))
        return aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, __LINE__, 0);
    DateWorkRecord rec{};
    rec.kind_flags = DATE_ABSOLUTE;
    rec.state_flags = DATE_LOCAL | DATE_NEEDS_NORMAL;
    const ScannedModel *sm =
        adu_model_scanned(format, static_cast<int32_t>(std::strlen(format)), false, false);
    const char *model = sm != nullptr ? sm->text : format;
    // Aggregate order fills cb, model, the cursor f, elem, in0, in, end, decimal and the record;
    // all three model pointers start at the model's first byte.
    Parser p{cb,      model, model, model, input, input, input + (length > 0 ? length : 0),
             decimal, &rec};
    p.sm = sm;
    const int32_t st = p.run();
    if (st != STATUS_OK) return st;
    *out = rec;
    return STATUS_OK;
}

int32_t adu_todatefmt(AdfControlBlock *cb, DataValue *text, DataValue *format, DataValue *result)
{
    if (text == nullptr || format == nullptr || result == nullptr || text->db_data == nullptr ||
        format->db_data == nullptr || result->db_data == nullptr)
        return aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, __LINE__, 0);
    const char decimal = adu_model_decimal(cb);
    const char *fbytes, *ibytes;
    int32_t fn, in;
    adu_model_bytes(format, &fbytes, &fn);
    adu_model_bytes(text, &ibytes, &in);
    char stack[kStackModel];
    char *model;
    bool owned;
    // Copies the model into the stack buffer, or into allocated memory when owned is set; that
    // memory is freed below before the parse status is checked, so no path leaks it.
    int32_t st = adu_model_copy(cb, fbytes, fn, stack, kStackModel, &model, &owned);
    if (st != STATUS_OK) return st;
    DateWorkRecord rec{};
    st = adu_lltodatefmt(cb, model, decimal, &rec, in, ibytes);
    if (owned) MEfree(model);
    if (st != STATUS_OK) return st;
    return adu_7from_dtntrnl(cb, result, &rec);
}

int32_t adu_todatefmt_calclen(AdfControlBlock *cb, DataValue *format, DataValue *result)
{
    if (format == nullptr || result == nullptr ||
        adf_base_type(format->db_datatype) != ADU_DT_VARCHAR || format->db_data == nullptr)
        return aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, __LINE__, 0);
    const char *bytes;
    int32_t n;
    adu_model_bytes(format, &bytes, &n);
    char stack[kStackModel];
    char *model;
    bool owned;
    const int32_t st = adu_model_copy(cb, bytes, n, stack, kStackModel, &model, &owned);
    if (st != STATUS_OK) return aduErrorFcn(cb, E_ADF2042_MEMALLOC, kUnit, __LINE__, 2, 4, &st);
    // Sorts the model's elements into date, time and zone groups to choose the result type; any
    // other kind, including those to_date rejects as unsupported, marks the model bad.
    bool date = false, time = false, zone = false, bad = false;
    const char *p = model;
    while (*p != '\0' && !bad) {
        ModelElement e;
        // This scan passes true and the format's UTF-8 flag, where the parse passes false for
        // both.
        adu_model_scan(&p, true, adu_model_is_utf8(format), &e);
        switch (e.kind) {
            case MK_AD:
            case MK_AM:
            case MK_RR:
            case MK_RRRR:
            case MK_Y:
            case MK_YCOMMA:
            case MK_MM:
            case MK_MON:
            case MK_MONTH:
            case MK_RM:
            case MK_DD:
            case MK_DAY:
            case MK_DY:
            case MK_DDD:
            case MK_J: date = true; break;
            case MK_HH:
            case MK_HH24:
            case MK_MI:
            case MK_SS:
            case MK_SSSSS: time = true; break;
            case MK_TZH:
            case MK_TZM: zone = true; break;
            case MK_D:
            case MK_FF:
            case MK_FM:
            case MK_FX:
            case MK_X:
            case MK_LIT:
            case MK_PUNCT:
            case MK_MO:
            case MK_S: break;
            default: bad = true; break;
        }
    }
    if (owned) MEfree(model);
    int16_t type;
    int32_t len;
    // "YYYY-MM-DD HH24:MI" has date and time but no zone, so it gives a timestamp without zone; a
    // zone with only date parts still gives an ANSI date.
    if (bad) {
        type = ADF_ORVANEDATE, len = ADF_ORVANEDATE_LEN;
    } else if (!date) {
        type = zone ? ADF_TIME_W_TZ : ADF_TIME_WO_TZ, len = ADF_TIME_LEN;
    } else if (time) {
        type = zone ? ADF_TIMESTAMP_W_TZ : ADF_TIMESTAMP_WO_TZ, len = ADF_TIMESTAMP_LEN;
    } else {
        type = ADF_ANSIDATE, len = ADF_ANSIDATE_LEN;
    }
    // The chosen type takes the sign of the result's current type.
    result->db_datatype = static_cast<int16_t>(result->db_datatype < 0 ? -type : type);
    result->db_length = len;
    return STATUS_OK;
}

}  // extern "C"
