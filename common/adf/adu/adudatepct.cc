// date_format / time_format: dates written by a format of percent
// directives, its result length, and from_unixtime with a format.
#include <cstring>

#include "adu/adudatemodel.h"
#include "adu/adudateint.h"
#include "adferr.h"
#include "adustr.h"
#include "cm.h"
#include "cv.h"
#include "tm.h"

namespace {

// Formats a date through percent directives: adu_datefmt_calclen sizes the result for a format,
// adu_datefmt writes it, and adu_fromunxtm2 turns a count of seconds into a date record and hands
// it to adu_datefmt. directive_date and directive_room are shared by both passes, so the byte
// count one reserves for a directive is the count the other checks. Before writing, adu_datefmt
// resolves a pending date, converts the record to local time and normalises it, in that order. Day
// of year and weekdays are computed lazily, once, only for the directives that use them.
constexpr char kUnit[] = "common/adf/adu/adudatepct";
// adu_datefmt writes straight into the result only while at least this many bytes remain, so no
// single directive may ever write more; the largest room in directive_room is 11.
constexpr int32_t kDirectiveRoom = 24;          // more than any directive writes
constexpr int64_t kFirstSecond = -62135596800;  // 0001-01-01 00:00:00
constexpr int64_t kLastSecond = 253402300799;   // 9999-12-31 23:59:59

// Raises the internal error with the caller's line and returns whatever status aduErrorFcn gives
// back.
int32_t internal(AdfControlBlock *cb, int32_t line)
{
    return aduErrorFcn(cb, E_ADF9999_INTERNAL_ERROR, kUnit, line, 0);
}

// Character widths are taken as UTF-8 when the global flag is set or the format's own collation is
// UTF-8; otherwise adu_model_charlen works in its other mode.
bool pct_utf8(const DataValue *format)
{
    return CM_isUTF8 || adu_collation_utf8(format->db_collation);
}

// The remainder is in [0, b) for positive b even when a is negative: floor_mod(-3, 7) is 4, where
// % alone would give -3.
int64_t floor_mod(int64_t a, int64_t b) { return ((a % b) + b) % b; }

// The weekday of January 1 as 0 to 6, by the same formula adu_datefmt uses for wday, so both index
// the offset tables alike.
int32_t jan1_weekday(int32_t y)
{
    return static_cast<int32_t>(
        floor_mod(static_cast<int64_t>(adu_3llday_of_date(y, 1, 1)) + 5, 7));
}

// The day-of-year number of December 31, which is the year's length in days.
int32_t days_of_year(int32_t y) { return adu_llday_of_year(y, 12, 31); }

// Whether a directive needs the date, and the room it asks.
bool directive_date(char c)
{
    // Any directive listed here ends adu_datefmt with NULL or an error when the value has no
    // absolute date; the time directives are absent and still work on such values.
    switch (c) {
        case 'D':
        case 'M':
        case 'U':
        case 'u':
        case 'V':
        case 'v':
        case 'W':
        case 'X':
        case 'x':
        case 'Y':
        case 'y':
        case 'a':
        case 'b':
        case 'c':
        case 'd':
        case 'e':
        case 'j':
        case 'm':
        case 'w': return true;
        default: return false;
    }
}

int32_t directive_room(char c)
{
    // Bytes reserved for each directive in both passes. Zero marks an unknown directive, which
    // both passes treat as a copy of the character after the percent sign.
    switch (c) {
        case 'D':
        case 'X':
        case 'x':
        case 'Y': return 4;
        case 'M':
        case 'W': return 10;
        case 'T': return 8;
        case 'a':
        case 'b':
        case 'j': return 3;
        case 'f': return 6;
        case 'r': return 11;
        case 'w': return 1;
        case 'H':
        case 'I':
        case 'h':
        case 'S':
        case 's':
        case 'U':
        case 'u':
        case 'V':
        case 'v':
        case 'y':
        case 'c':
        case 'd':
        case 'e':
        case 'i':
        case 'k':
        case 'l':
        case 'm':
        case 'p': return 2;
        default: return 0;
    }
}

char *copy_name(char *o, const char *name, size_t n)
{
    // Copies exactly n bytes with no terminator and returns the position after them, so calls can
    // be chained.
    for (size_t i = 0; i < n; ++i) o[i] = name[i];
    return o + n;
}

}  // namespace

extern "C" {

// Each table is indexed by a weekday from jan1_weekday (0 to 6): offsetSun and offsetMon feed %U,
// %u, %V, %v, %X and %x, and declimit feeds the December cutoff of %v and %x.
const int8_t offsetSun[7] = {0, 6, 5, 4, 3, 2, 1};
const int8_t offsetMon[7] = {1, 0, -1, -2, -3, 3, 2};
const int8_t declimit[7] = {33, 32, 31, 30, 29, 35, 34};

// Walks the format once and sums each piece's reserved room: a plain character counts its byte
// width, a known directive its directive_room value, and an unknown directive only the width of
// the character after the percent sign. Only a varchar format is accepted.
int32_t adu_datefmt_calclen(AdfControlBlock *cb, DataValue *format, int32_t *length)
{
    if (format == nullptr || length == nullptr || format->db_data == nullptr ||
        adf_base_type(format->db_datatype) != ADU_DT_VARCHAR)
        return internal(cb, __LINE__);
    const char *bytes;
    int32_t n;
    adu_model_bytes(format, &bytes, &n);
    const bool utf8 = pct_utf8(format);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes);
    const unsigned char *e = p + n;
    int64_t total = 0;
    while (p < e) {
        if (*p == '%') {
            if (p + 1 >= e) {
                total += 1;
                break;
            }
            const char c = static_cast<char>(p[1]);
            // A NUL byte after the percent sign is not looked up and so falls to the
            // unknown-directive path.
            int32_t room = c != '\0' ? directive_room(c) : 0;
            int32_t w = 1;
            if (room == 0) {
                w = adu_model_charlen(p + 1, utf8);
                // A multibyte character cut off by the end of the format is counted only for the
                // bytes present, so p never passes e.
                if (w > e - p - 1) w = static_cast<int32_t>(e - p - 1);
                room = w;
            }
            total += room;
            p += 1 + w;
            continue;
        }
        int32_t w = adu_model_charlen(p, utf8);
        if (w > e - p) w = static_cast<int32_t>(e - p);
        total += w;
        p += w;
    }
    *length = total > INT32_MAX - 2 ? INT32_MAX - 2 : static_cast<int32_t>(total);
    return STATUS_OK;
}

// Fills a varchar result with a two-byte count followed by the text. Each piece is written whole
// or not at all, and the first piece that does not fit stops the output and triggers the session's
// truncation rule.
int32_t adu_datefmt(AdfControlBlock *cb, DataValue *date, DataValue *format, DataValue *result)
{
    if (date == nullptr || format == nullptr || result == nullptr || format->db_data == nullptr ||
        result->db_data == nullptr || adf_base_type(format->db_datatype) != ADU_DT_VARCHAR ||
        adf_base_type(result->db_datatype) != ADU_DT_VARCHAR)
        return internal(cb, __LINE__);
    const bool utf8 = pct_utf8(format);
    DateWorkRecord r;
    int32_t st = adu_6to_dtntrnl(cb, date, &r);
    if (st != STATUS_OK) return st;
    // Worked out before the pending date is resolved, so a value that was pending or taken from
    // today still counts as having no date for the date directives.
    const bool no_date = (r.state_flags & (DATE_PENDING_DATE | DATE_FROM_TODAY)) != 0 ||
                         !(r.kind_flags & DATE_ABSOLUTE);
    // Pending dates are resolved first, then the record is moved to local time unless it has no
    // kind flags or is already local, and normalised last.
    if ((r.state_flags & DATE_PENDING_DATE) && (st = adu_dtntrnl_pend_date(cb, &r)) != STATUS_OK)
        return st;
    if (r.kind_flags != 0 && !(r.state_flags & DATE_LOCAL) &&
        (st = adu_dtntrnl_toLCL(cb, &r)) != STATUS_OK)
        return st;
    if (r.state_flags & DATE_NEEDS_NORMAL) adu_1normldate(&r);

    // A negative datatype is the nullable form, whose length holds one extra byte; two more bytes
    // hold the count, so a length-12 nullable result leaves 9 bytes of text.
    const int32_t room = result->db_length - 2 - (result->db_datatype < 0 ? 1 : 0);
    if (room < 0) return internal(cb, __LINE__);
    adf_clear_null(result);
    unsigned char *res = static_cast<unsigned char *>(result->db_data);
    char *out = reinterpret_cast<char *>(res + 2);

    const char *bytes;
    int32_t n;
    adu_model_bytes(format, &bytes, &n);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes);
    const unsigned char *const pe = p + n;

    const int32_t y = r.year, m = r.month, d = r.day, s = r.seconds;
    // Seconds are split into hour, minute and second; 45296 gives 12, 34 and 56.
    const int32_t h = s / 3600, mi = (s / 60) % 60, sec = s % 60;
    // Day of the year and weekdays, worked out on first need.
    int32_t yd = 0, w1 = 0, wday = 0;
    bool calendar_known = false;
    // Runs only for the directives that need yd, w1 or wday; the flag keeps later directives from
    // computing them again.
    auto calendar = [&]() {
        if (calendar_known) return;
        calendar_known = true;
        yd = adu_llday_of_year(y, m, d);
        w1 = jan1_weekday(y);
        wday = static_cast<int32_t>(
            floor_mod(static_cast<int64_t>(adu_3llday_of_date(y, m, d)) + 5, 7));
    };
    // True for a late December day that reaches the declimit row picked by next year's January 1
    // weekday; d > 28 skips the lookup for earlier days.
    auto dec_limit = [&]() { return m == 12 && d > 28 && d >= declimit[jan1_weekday(y + 1)]; };
    int32_t written = 0;
    bool cut = false;
    while (p < pe) {
        // Written in place when the result has room for any directive.
        char buf[kDirectiveRoom];
        // Near the end of the result, output goes to buf first, so a directive that does not fit
        // never writes past the result.
        char *const base = room - written >= kDirectiveRoom ? out + written : buf;
        char *o = base;
        int32_t need;
        const unsigned char *next;
        if (*p != '%' || p + 1 >= pe) {
            // A plain character (or a lone % at the end) whole or not at all.
            int32_t w = *p == '%' ? 1 : adu_model_charlen(p, utf8);
            if (w > pe - p) w = static_cast<int32_t>(pe - p);
            for (int32_t i = 0; i < w; ++i) *o++ = static_cast<char>(p[i]);
            need = w;
            next = p + w;
        } else {
            const char c = static_cast<char>(p[1]);
            // Checked before any output for the directive, so a nullable result becomes NULL even
            // if text was already written.
            if (directive_date(c) && no_date) {
                if (result->db_datatype < 0) {
                    adf_set_null(result);
                    return STATUS_OK;
                }
                return aduErrorFcn(cb, E_ADF1012_NULL_TO_NONNULL, kUnit, __LINE__, 0);
            }
            need = directive_room(c);
            next = p + 2;
            switch (c) {
                case 'U':
                case 'u':
                case 'V':
                case 'v':
                case 'W':
                case 'X':
                case 'x':
                case 'a':
                case 'j':
                case 'w': calendar(); break;
                default: break;
            }
            // Writes the absolute value through adu_model_digits with the given width, 0 meaning
            // none, so any sign is dropped.
            auto num = [&](int64_t v, int32_t width) {
                o += adu_model_digits(static_cast<uint64_t>(v < 0 ? -v : v), width, o);
            };
            // Hour 0 gives 12 and hour 13 gives 1.
            const int32_t h12 = h % 12 == 0 ? 12 : h % 12;
            switch (c) {
                case 'D': {
                    num(d, 0);
                    // The tens digit is tested first, so 11 to 13 get "th": 12 gives "12th", 22
                    // "22nd" and 31 "31st".
                    const char *sfx = (d / 10) % 10 == 1 ? "th"
                                      : d % 10 == 2      ? "nd"
                                      : d % 10 == 3      ? "rd"
                                      : d % 10 == 1      ? "st"
                                                         : "th";
                    o = copy_name(o, sfx, 2);
                    break;
                }
                case 'H': num(h, 2); break;
                case 'I':
                case 'h': num(h12, 2); break;
                case 'M':
                    // A month outside 1 to 12 writes nothing, yet the full room of 10 is still
                    // required by the check below.
                    if (m >= 1 && m <= 12)
                        o = copy_name(o, monthName[m], std::strlen(monthName[m]));
                    break;
                case 'S':
                case 's': num(sec, 2); break;
                case 'T':
                    num(h, 2);
                    *o++ = ':';
                    num(mi, 2);
                    *o++ = ':';
                    num(sec, 2);
                    break;
                // Worked through with offsetSun[w1] = 0: day 1 gives (1 + 6 - 0) / 7 = 1 and day 8
                // gives 2.
                case 'U': num((yd + 6 - offsetSun[w1]) / 7, 2); break;
                case 'u': num((yd + 6 - offsetMon[w1]) / 7, 2); break;
                case 'V': {
                    // When F is 6 or less, the day falls before this year's first counted week, so
                    // it is numbered in the previous year, whose length in days is added to yd.
                    const int32_t F = yd + 6 - offsetSun[w1];
                    num(F > 6 ? F / 7
                              : (days_of_year(y - 1) + yd - offsetSun[jan1_weekday(y - 1)] + 6) / 7,
                        2);
                    break;
                }
                case 'v': {
                    // e counts days from zero; a day before offsetMon[w1] moves into the previous
                    // year and takes that year's January 1 weekday.
                    int32_t e = yd - 1, w = w1;
                    if (e < offsetMon[w1]) {
                        e += days_of_year(y - 1);
                        w = jan1_weekday(y - 1);
                    }
                    num(dec_limit() ? 1 : (e - offsetMon[w]) / 7 + 1, 2);
                    break;
                }
                case 'W': o = copy_name(o, weekdays[wday], std::strlen(weekdays[wday])); break;
                // The same test as %V, where yd <= offsetSun[w1] is F <= 6, so the year and the
                // week number agree.
                case 'X': num(yd <= offsetSun[w1] ? y - 1 : y, 0); break;
                // Uses the same year-start test as %v, and the same dec_limit, so a late December
                // day in week 1 is given the next year.
                case 'x': num((yd <= offsetMon[w1] ? y - 1 : y) + (dec_limit() ? 1 : 0), 0); break;
                case 'Y': num(y, 4); break;
                case 'y': num(y % 100, 2); break;
                case 'a': o = copy_name(o, weekdays[wday], 3); break;
                case 'b':
                    if (m >= 1 && m <= 12) o = copy_name(o, monthName[m], 3);
                    break;
                case 'c': num(m, 1); break;
                case 'd': num(d, 2); break;
                case 'e': num(d, 1); break;
                case 'f': num(r.nanoseconds / 1000, 6); break;
                case 'i': num(mi, 2); break;
                case 'j': num(yd, 3); break;
                case 'k': num(h, 1); break;
                case 'l': num(h12, 0); break;
                case 'm': num(m, 2); break;
                // 43200 seconds is noon, so 12:00:00 and later give "PM".
                case 'p': o = copy_name(o, s < 43200 ? "AM" : "PM", 2); break;
                case 'r':
                    num(h % 12, 2);
                    *o++ = ':';
                    num(mi, 2);
                    *o++ = ':';
                    num(sec, 2);
                    *o++ = ' ';
                    o = copy_name(o, s < 43200 ? "AM" : "PM", 2);
                    break;
                case 'w': num(wday, 0); break;
                default: {
                    // An unknown directive drops the percent sign and copies the next character
                    // whole, so "%q" writes "q".
                    int32_t w = adu_model_charlen(p + 1, utf8);
                    if (w > pe - p - 1) w = static_cast<int32_t>(pe - p - 1);
                    std::memcpy(o, p + 1, static_cast<size_t>(w));
                    o += w;
                    need = w;
                    next = p + 1 + w;
                    break;
                }
            }
        }
        // The room a directive asks is checked, and never less than what
        // it wrote (a year past 9999 has five digits).
        const int32_t len = static_cast<int32_t>(o - base);
        // Output that fits is still refused when its reserved room does not: with 12 bytes of room
        // and 5 written, "%M" for May needs 10 and is cut, though "May" is 3 bytes.
        if (written + (len > need ? len : need) > room) {
            cut = true;
            break;
        }
        // Staged output is copied only after the check passes, so the result holds whole pieces
        // only.
        if (base == buf)
            for (int32_t i = 0; i < len; ++i) out[written + i] = buf[i];
        written += len;
        p = next;
    }
    // Without a control block a cut is silent. In error mode the format text goes into the
    // message; in warn mode the counters rise; in any other mode the text stays short with no
    // notice.
    if (cut && cb != nullptr) {
        if (cb->string_truncation == ADF_TRUNC_ERROR)
            return aduErrorFcn(cb, E_ADF1082_STRING_TRUNCATED, kUnit, __LINE__, 2, n > 0 ? n : 0,
                               n > 0 ? bytes : "");
        if (cb->string_truncation == ADF_TRUNC_WARN) {
            cb->warning_count += 1;
            cb->char_trunc_count += 1;
        }
    }
    // The count is copied in host byte order into the first two bytes; written never exceeds room,
    // which comes from a length that leaves room for these two bytes.
    const uint16_t count = static_cast<uint16_t>(written);
    std::memcpy(res, &count, 2);
    return STATUS_OK;
}

// Builds an absolute date record in memory from a signed count of seconds and formats it through
// adu_datefmt, so its directives, truncation and null rules all apply.
int32_t adu_fromunxtm2(AdfControlBlock *cb, DataValue *seconds, DataValue *format,
                       DataValue *result)
{
    if (seconds == nullptr || format == nullptr || result == nullptr ||
        seconds->db_data == nullptr || adf_base_type(seconds->db_datatype) != ADU_DT_INTEGER)
        return internal(cb, __LINE__);
    // The null byte of a nullable integer is left out of the width, and widths above 8 bytes are
    // refused before reading.
    const int32_t width = seconds->db_length - (seconds->db_datatype < 0 ? 1 : 0);
    if (width > 8) return internal(cb, __LINE__);
    int64_t secs;
    if (!adu_read_int_width(seconds->db_data, width, &secs))
        return aduErrorFcn(cb, E_ADF9998_INTERNAL_TEXT, kUnit, __LINE__, 2, 0,
                           "adu_fromunxtime2 bad arg1");
    // CVla8 writes the decimal form into text for the message; 21 bytes hold the longest 64-bit
    // value with its sign and terminator.
    if (secs < kFirstSecond || secs > kLastSecond) {
        char text[21];
        CVla8(secs, text);
        return aduErrorFcn(cb, E_ADF505B_DATE_SECONDS_RANGE, kUnit, __LINE__, 2, 0, text);
    }
    BrokenDownTime bt;
    // The seconds are broken down with a zero offset, giving a GMT time.
    adu_cvtime(secs, 0, &bt);
    DateWorkRecord rec{};
    rec.year = static_cast<int16_t>(bt.bt_year);
    rec.month = static_cast<int16_t>(bt.bt_month);
    rec.day = bt.bt_mday;
    rec.seconds = bt.bt_hour * 3600 + bt.bt_minute * 60 + bt.bt_second;
    if (cb != nullptr)
        rec.zone_minutes = static_cast<int16_t>(adu_zone_search(cb, TM_GMT_SECS, secs) / 60);
    rec.kind_flags = DATE_ABSOLUTE | DATE_YEAR | DATE_MONTH | DATE_DAY | DATE_TIME;
    // DATE_LOCAL is not set, so adu_datefmt converts the record to local time before formatting;
    // nanoseconds stay zero, so %f writes zero microseconds.
    rec.state_flags = DATE_ZONE_KNOWN | DATE_NEEDS_NORMAL;
    rec.type_id = ADF_ORVANEDATE;
    DataValue dv{};
    dv.db_data = &rec;
    dv.db_length = ADF_DATE_RECORD_LEN;
    dv.db_datatype = ADF_ORVANEDATE;
    // dv points at the local rec, which lives only for this call; adu_datefmt finishes with it
    // before returning.
    return adu_datefmt(cb, &dv, format, result);
}

}  // extern "C"
