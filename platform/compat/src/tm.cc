// Time zones from the system time-zone database (TZif files), their
// serialised form, and the two-digit-year cut-off.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cv.h"
#include "nm.h"
#include "tm.h"

namespace {

// Relative zone names are looked up under this directory, and an absolute name that starts with it
// and is followed by a valid zone name is cut back to that relative name.
constexpr const char *kZoneDir = "/usr/share/zoneinfo/";
// TMtz_init reads this file when neither QX_TIMEZONE_NAME nor TZ holds a non-empty value.
constexpr const char *kSystemZone = "/etc/localtime";
// Longest zone name that is accepted or serialised; it fits the u16 name length of the serialised
// form, and path_zone_name shortens longer paths to it.
constexpr size_t kMaxName = 255;
// Longest rule text that is accepted from a TZif footer, from TMtz_load or from a serialised
// buffer.
constexpr size_t kMaxRule = 255;
// Zone files larger than 1 MiB are rejected before any byte is read.
constexpr size_t kMaxFile = 1 << 20;

// One local time type. isdst is 0 or 1, because parse_tzif and TMtz_deserialize reject any other
// byte.
struct LocalType {
    int32_t off;  // east of GMT, seconds
    uint8_t isdst;
};

// A POSIX rule date: Mm.w.d (month, week 1-5, weekday 0-6), Jn (1-365, no
// Feb 29) or n (0-365).
struct RuleDate {
    // Set by parse_date to 'M', 'J' or 'N' (plain day number); 0 means no date was parsed.
    char kind = 0;
    int m = 0, w = 0, d = 0, n = 0;
    // Defaults to 02:00 local time when the date carries no "/time".
    int32_t time = 7200;  // local time of the change
};

// valid is set only after parse_rule has consumed the whole text. has_dst is false for a rule of
// standard time only, and dst_off defaults to one hour ahead of std_off.
struct Rule {
    bool valid = false;
    int32_t std_off = 0, dst_off = 0;  // east of GMT
    bool has_dst = false;
    RuleDate start, end;
};

// trans holds GMT seconds in strictly increasing order, and idx has one entry per transition, each
// below types.size(). Every zone built in this file has at least one type. rule, when valid,
// governs from the last transition on, or at all times when trans is empty.
struct Zone {
    std::string name;
    std::vector<int64_t> trans;
    std::vector<uint8_t> idx;
    std::vector<LocalType> types;
    std::string rule_text;
    Rule rule;
};

// ---- POSIX TZ rule texts ----

bool parse_name(const char *&p)
{
    // Quoted form, as in "<+03>3": the name runs up to the closing '>'.
    if (*p == '<') {
        const char *q = std::strchr(p, '>');
        // q - p >= 4 requires at least three characters between the brackets.
        if (!q || q - p < 4) return false;
        p = q + 1;
        return true;
    }
    const char *s = p;
    while (std::isalpha(static_cast<unsigned char>(*p))) ++p;
    return p - s >= 3;
}

// Reads decimal digits into v and fails as soon as v exceeds hi, so a long run of digits cannot
// overflow. It also fails when no digit is present or when v ends below lo.
bool parse_num(const char *&p, int lo, int hi, int &v)
{
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        v = v * 10 + (*p++ - '0');
        if (v > hi) return false;
    }
    return v >= lo;
}

// [+-]hh[:mm[:ss]]; hours up to 167 as POSIX extensions allow.
bool parse_time(const char *&p, int32_t &secs)
{
    int sign = 1;
    // '+' or no sign means west of GMT in POSIX, and the callers negate the result.
    if (*p == '+' || *p == '-') sign = *p++ == '-' ? -1 : 1;
    int h, m = 0, s = 0;
    if (!parse_num(p, 0, 167, h)) return false;
    if (*p == ':') {
        ++p;
        if (!parse_num(p, 0, 59, m)) return false;
        if (*p == ':') {
            ++p;
            if (!parse_num(p, 0, 59, s)) return false;
        }
    }
    // For example "-5:30" gives -(5*3600 + 30*60) = -19800.
    secs = sign * (h * 3600 + m * 60 + s);
    return true;
}

bool parse_date(const char *&p, RuleDate &d)
{
    // Mm.w.d: for example M3.2.0 is the second Sunday of March.
    if (*p == 'M') {
        ++p;
        d.kind = 'M';
        if (!parse_num(p, 1, 12, d.m) || *p++ != '.') return false;
        if (!parse_num(p, 1, 5, d.w) || *p++ != '.') return false;
        if (!parse_num(p, 0, 6, d.d)) return false;
    } else if (*p == 'J') {
        ++p;
        d.kind = 'J';
        if (!parse_num(p, 1, 365, d.n)) return false;
    } else {
        // A bare number counts days from 0, with Feb 29 included.
        d.kind = 'N';
        if (!parse_num(p, 0, 365, d.n)) return false;
    }
    // An optional "/time" follows. Through parse_time it may be negative or beyond 24 hours.
    if (*p == '/') {
        ++p;
        if (!parse_time(p, d.time)) return false;
    }
    return true;
}

bool parse_rule(const char *text, Rule &r)
{
    // Reset first, so a failed parse leaves valid false even when some fields were filled.
    r = Rule{};
    const char *p = text;
    int32_t west;
    if (!parse_name(p) || !parse_time(p, west)) return false;
    // POSIX offsets count west, so "EST5" gives std_off = -18000.
    r.std_off = -west;
    // Without an explicit DST offset, daylight time is one hour ahead: -14400 for EST5EDT.
    r.dst_off = r.std_off + 3600;
    if (*p) {
        if (!parse_name(p)) return false;
        r.has_dst = true;
        // An offset after the DST name replaces the one-hour default.
        if (*p && *p != ',') {
            if (!parse_time(p, west)) return false;
            r.dst_off = -west;
        }
        if (*p != ',') return false;  // no default rules: need explicit dates
        ++p;
        // The start and end dates must be separated by a comma, and each one may carry its own
        // time.
        if (!parse_date(p, r.start) || *p++ != ',' || !parse_date(p, r.end)) return false;
    }
    // Any text left over rejects the whole rule.
    if (*p) return false;
    r.valid = true;
    return true;
}

// Days since 1970-01-01 for a Gregorian y-m-d. Years are counted in 400-year eras of 146097 days,
// starting in March so that Feb 29 is the last day of a year. Flooring the era keeps negative
// years correct, and (1970,1,1) gives 0.
int64_t days_from_civil(int64_t y, int m, int d)
{
    // January and February belong to the previous March-based year.
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Local seconds since 1970 of the day of a rule date in year y, at 00:00.
int64_t rule_day(int64_t y, const RuleDate &d)
{
    int64_t day;
    if (d.kind == 'J') {
        // Jn never counts Feb 29. In a leap year every n >= 60 moves on one day, so J60 is March 1
        // in every year.
        day = days_from_civil(y, 1, 1) + d.n - 1 + (leap(y) && d.n >= 60 ? 1 : 0);
    } else if (d.kind == 'N') {
        day = days_from_civil(y, 1, 1) + d.n;
    } else {
        static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        int64_t first = days_from_civil(y, d.m, 1);
        // Weekday with 0 as Sunday. Day 0 gives (0+11)%7 = 4, a Thursday, and adding 11 keeps the
        // remainder of a negative day count non-negative.
        int wd_first = static_cast<int>(((first % 7) + 11) % 7);  // 1970-01-01 was a Thursday (4)
        // The first day of the month that falls on weekday d, plus w-1 weeks. For example, when
        // March 1 is a Friday (5), M3.2.0 gives 1 + (0-5+7)%7 + 7 = 10.
        int mday = 1 + (d.d - wd_first + 7) % 7 + (d.w - 1) * 7;
        int len = mdays[d.m - 1] + (d.m == 2 && leap(y) ? 1 : 0);
        while (mday > len) mday -= 7;
        day = first + mday - 1;
    }
    return day * 86400;
}

// Calendar year of t seconds since 1970. Days are floored, so t = -1 falls on day -1 and gives
// 1969.
int64_t year_of(int64_t t)
{
    int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    return yoe + era * 400 + (m <= 2);
}

LocalType rule_at(const Rule &r, int64_t t)
{
    if (!r.has_dst) return {r.std_off, 0};
    // The year is taken in local standard time, so a moment near New Year uses the rule dates of
    // the local year.
    int64_t y = year_of(t + r.std_off);
    // The change into daylight time is stated in standard local time and the change back in
    // daylight local time. Subtracting the matching offset turns both into GMT.
    int64_t start = rule_day(y, r.start) + r.start.time - r.std_off;
    int64_t end = rule_day(y, r.end) + r.end.time - r.dst_off;
    // When start < end (northern hemisphere), daylight time runs inside [start, end). Otherwise
    // (southern hemisphere) it runs everywhere outside [end, start).
    bool dst = start < end ? (t >= start && t < end) : !(t >= end && t < start);
    return dst ? LocalType{r.dst_off, 1} : LocalType{r.std_off, 0};
}

// Offset and DST flag in force at GMT second t.
LocalType zone_at(const Zone &z, int64_t t)
{
    // Before the first transition, or when there is none, a valid rule wins only for zones with no
    // transitions. Otherwise the first standard type is used, then the first type, then GMT.
    if (z.trans.empty() || t < z.trans.front()) {
        if (z.trans.empty() && z.rule.valid) return rule_at(z.rule, t);
        for (const LocalType &lt : z.types)
            if (!lt.isdst) return lt;
        return z.types.empty() ? LocalType{0, 0} : z.types.front();
    }
    // Index of the last transition at or before t. upper_bound relies on trans being strictly
    // increasing.
    size_t i =
        static_cast<size_t>(std::upper_bound(z.trans.begin(), z.trans.end(), t) - z.trans.begin()) -
        1;
    // From the last transition on, the footer rule takes over when it parsed.
    if (i + 1 == z.trans.size() && z.rule.valid) return rule_at(z.rule, t);
    return z.types[z.idx[i]];
}

// ---- TZif files ----

uint32_t be32(const unsigned char *p)
{
    // TZif stores its integers big-endian.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

int64_t be64(const unsigned char *p)
{
    return static_cast<int64_t>((uint64_t{be32(p)} << 32) | be32(p + 4));
}

// Only the transitions, their type indexes and the local types are taken. Abbreviations,
// leap-second records and the std/ut indicators are skipped over. The caller's zone is filled in
// place.
STATUS parse_tzif(const std::vector<unsigned char> &f, Zone &z)
{
    // 44-byte header: "TZif", a version byte at offset 4, and six 32-bit counts starting at offset
    // 20. At least one type is required, and each indicator count must be 0 or equal to the type
    // count.
    auto header = [&](size_t at, uint32_t c[6]) {
        if (at + 44 > f.size() || std::memcmp(&f[at], "TZif", 4) != 0) return false;
        for (int i = 0; i < 6; ++i) c[i] = be32(&f[at + 20 + 4 * i]);
        // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
        return c[4] >= 1 && c[4] <= 256 && c[3] <= 100000 && c[2] <= 100000 && c[5] <= 100000 &&
               (c[0] == 0 || c[0] == c[4]) && (c[1] == 0 || c[1] == c[4]);
    };
    uint32_t c[6];
    if (!header(0, c)) return E_TM_BAD_FILE;
    char version = static_cast<char>(f[4]);
    size_t at = 44;
    size_t tsize = 4;
    // Version 2 and later repeat the data with 64-bit times after the 32-bit block. That block is
    // skipped: 5 bytes per transition (time and index), 6 per type, the abbreviation bytes, 8 per
    // leap record, and one byte per indicator.
    if (version >= '2') {
        size_t v1 = size_t{c[3]} * 5 + size_t{c[4]} * 6 + c[5] + size_t{c[2]} * 8 + c[1] + c[0];
        at = 44 + v1;
        if (!header(at, c)) return E_TM_BAD_FILE;
        at += 44;
        tsize = 8;
    }
    // Size of the data block actually read, with times and leap records widened when tsize is 8.
    size_t need = size_t{c[3]} * (tsize + 1) + size_t{c[4]} * 6 + c[5] +
                  size_t{c[2]} * (tsize + 4) + c[1] + c[0];
    if (at + need > f.size()) return E_TM_BAD_FILE;
    const unsigned char *p = &f[at];
    for (uint32_t i = 0; i < c[3]; ++i, p += tsize) {
        // 32-bit times are sign-extended, so times before 1970 stay negative.
        int64_t t = tsize == 8 ? be64(p) : static_cast<int32_t>(be32(p));
        // Times must be strictly increasing, which zone_at's binary search depends on.
        if (!z.trans.empty() && t <= z.trans.back()) return E_TM_BAD_FILE;
        z.trans.push_back(t);
    }
    for (uint32_t i = 0; i < c[3]; ++i, ++p) {
        // Each type index must name an existing type.
        if (*p >= c[4]) return E_TM_BAD_FILE;
        z.idx.push_back(*p);
    }
    for (uint32_t i = 0; i < c[4]; ++i, p += 6) {
        int32_t off = static_cast<int32_t>(be32(p));
        // Offsets are accepted from just under 25 hours west to just under 26 hours east, and the
        // DST byte must be 0 or 1.
        if (off < -89999 || off > 93599 || p[4] > 1) return E_TM_BAD_FILE;
        z.types.push_back({off, p[4]});
    }
    at += need;
    // Only a 64-bit file has a footer: a newline, the rule, and another newline. A footer that is
    // unterminated or longer than kMaxRule is ignored.
    if (tsize == 8 && at < f.size() && f[at] == '\n') {
        size_t end = at + 1;
        while (end < f.size() && f[end] != '\n') ++end;
        if (end < f.size() && end - at - 1 <= kMaxRule) {
            z.rule_text.assign(reinterpret_cast<const char *>(&f[at + 1]), end - at - 1);
            // A footer that does not parse is dropped, and the last transition's type then holds
            // for good. An empty footer line means no rule.
            if (!z.rule_text.empty() && !parse_rule(z.rule_text.c_str(), z.rule))
                z.rule_text.clear();
        }
    }
    return OK;
}

// Accepts only a relative path of letters, digits and "_+-./" whose components are never empty,
// "." or "..", so kZoneDir plus the name stays inside kZoneDir.
bool valid_zone_name(const std::string &n)
{
    if (n.empty() || n.size() > kMaxName || n[0] == '/' || n.back() == '/') return false;
    for (char ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch)) && !std::strchr("_+-./", ch))
            return false;
    size_t start = 0;
    for (;;) {
        size_t slash = n.find('/', start);
        std::string part = n.substr(start, slash == std::string::npos ? slash : slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

// Reads a zone file: E_TM_BAD_ZONE when there is no such file,
// E_TM_NO_ACCESS when it cannot be opened, E_TM_BAD_FILE when it is not a
// regular file of at most kMaxFile bytes. Nothing else is opened (a FIFO
// or a device could block or act on an open), and the open does not block.
STATUS read_file(const std::string &path, std::vector<unsigned char> &data)
{
    // stat comes before open so that anything that is not a regular file is never opened.
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? E_TM_BAD_ZONE : E_TM_NO_ACCESS;
    if (!S_ISREG(st.st_mode)) return E_TM_BAD_FILE;
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? E_TM_BAD_ZONE : E_TM_NO_ACCESS;
    // The check is repeated on the open descriptor, because the path can be replaced between stat
    // and open.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(kMaxFile)) {
        close(fd);
        return E_TM_BAD_FILE;
    }
    data.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    // Retries after EINTR and short reads. A file that ends early, or a read error, yields
    // E_TM_BAD_FILE.
    while (got < data.size()) {
        ssize_t n = read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (got != data.size()) return E_TM_BAD_FILE;
    return OK;
}

// A zone of one zero-offset type with no transitions. It returns nullptr when memory runs out.
Zone *utc_zone(const std::string &name)
{
    Zone *z = new (std::nothrow) Zone;
    if (!z) return nullptr;
    z->name = name;
    z->types.push_back({0, 0});
    return z;
}

// On success the caller owns *zone and releases it with TMtz_free. On failure *zone is left as it
// was.
STATUS load_path(const std::string &name, const std::string &path, PTR *zone)
{
    std::vector<unsigned char> data;
    STATUS s = read_file(path, data);
    if (s != OK) return s;
    Zone *z = new (std::nothrow) Zone;
    if (!z) return E_TM_NO_MEMORY;
    z->name = name;
    s = parse_tzif(data, *z);
    if (s != OK) {
        delete z;
        return s;
    }
    *zone = z;
    return OK;
}

// The name of a zone read from an absolute path: the zone name of a link
// into a zoneinfo directory (as /etc/localtime usually is), else the path,
// its last bytes after "..." when it is longer than a name may be.
std::string path_zone_name(const std::string &path)
{
    char link[512];
    // readlink fails when path is not a symbolic link. One byte is kept back for the terminator.
    ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
    if (n > 0) {
        link[n] = '\0';
        const char *rel = std::strstr(link, "zoneinfo/");
        // A link to "/usr/share/zoneinfo/Europe/Paris" gives "Europe/Paris"; 9 is the length of
        // "zoneinfo/".
        if (rel && valid_zone_name(rel + 9)) return rel + 9;
    }
    if (path.size() <= kMaxName) return path;
    // Three dots plus the last 252 bytes make exactly kMaxName bytes.
    return "..." + path.substr(path.size() - (kMaxName - 3));
}

// Little-endian: low byte first. get16 and get32 read the same order back.
void put16(std::string &b, uint32_t v)
{
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put32(std::string &b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

uint32_t get16(const unsigned char *p) { return p[0] | (uint32_t{p[1]} << 8); }
uint32_t get32(const unsigned char *p) { return get16(p) | (get16(p + 2) << 16); }

}  // namespace

// Order of attempts: a file given by absolute path, a database file, the built-in UTC or GMT, then
// a POSIX rule. *zone is nullptr on every failure.
extern "C" STATUS TMtz_load(const char *name, PTR *zone)
{
    if (!zone) return E_TM_BAD_ARG;
    *zone = nullptr;
    if (!name) return E_TM_BAD_ZONE;
    std::string n = name;
    // A leading ':' is dropped, as TZ allows.
    if (!n.empty() && n[0] == ':') n.erase(0, 1);
    // For example "/usr/share/zoneinfo/UTC" becomes "UTC", so the zone is named like any relative
    // name.
    if (n.rfind(kZoneDir, 0) == 0 && valid_zone_name(n.substr(std::strlen(kZoneDir))))
        n.erase(0, std::strlen(kZoneDir));
    else if (!n.empty() && n[0] == '/')  // a zone file anywhere, as the C library reads TZ
        return load_path(path_zone_name(n), n, zone);
    if (valid_zone_name(n)) {
        std::string path = std::string(kZoneDir) + n;
        struct stat st;
        // Anything that is not a regular file, such as a directory like "America", falls through
        // to the rule parse.
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return load_path(n, path, zone);
        // UTC and GMT work even when the database lacks them.
        if (n == "UTC" || n == "GMT") {
            *zone = utc_zone(n);
            return *zone ? OK : E_TM_NO_MEMORY;
        }
    }
    // Not a zone of the database: maybe a POSIX rule ("EST5EDT,M3.2.0,M11.1.0").
    Rule r;
    // A rule zone has no transitions and one standard type, so zone_at answers every time from the
    // rule.
    if (n.size() <= kMaxRule && parse_rule(n.c_str(), r)) {
        Zone *z = new (std::nothrow) Zone;
        if (!z) return E_TM_NO_MEMORY;
        z->name = n;
        z->rule_text = n;
        z->rule = r;
        z->types.push_back({r.std_off, 0});
        *zone = z;
        return OK;
    }
    return E_TM_BAD_ZONE;
}

// QX_TIMEZONE_NAME is checked before TZ, and an empty value counts as unset. When neither is set,
// *variable is nullptr and *value is kSystemZone.
extern "C" void TMtz_setting(const char **variable, const char **value)
{
    const char *var = nullptr, *text = kSystemZone;
    for (const char *v : {"QX_TIMEZONE_NAME", "TZ"}) {
        char *t = nullptr;
        NMgtAt(v, &t);
        if (t && *t) {
            var = v;
            text = t;
            break;
        }
    }
    if (variable) *variable = var;
    if (value) *value = text;
}

extern "C" STATUS TMtz_init(PTR *zone)
{
    if (!zone) return E_TM_BAD_ARG;
    *zone = nullptr;
    const char *variable, *value;
    TMtz_setting(&variable, &value);
    // A value from a variable may be a zone name, a zone file path or a POSIX rule.
    if (variable) return TMtz_load(value, zone);
    STATUS s = load_path(path_zone_name(value), value, zone);
    // A missing system file falls back to UTC. Any other failure is returned.
    if (s == E_TM_BAD_ZONE) {  // no such file: UTC
        *zone = utc_zone("UTC");
        return *zone ? OK : E_TM_NO_MEMORY;
    }
    return s;
}

// Deleting nullptr does nothing. Zones obtained from TMtz_cached stay referenced by the cache and
// must not be freed.
extern "C" void TMtz_free(PTR zone) { delete static_cast<Zone *>(zone); }

// The returned text lives as long as the zone does.
extern "C" const char *TMtz_name(const PTR zone)
{
    return zone ? static_cast<const Zone *>(zone)->name.c_str() : nullptr;
}

// Serialised zone, little-endian:
//   "QXTZ", u16 version 1, u16 name length, u16 rule length, u16 type count,
//   u32 transition count, name bytes, rule bytes,
//   types (i32 offset east of GMT, u8 dst flag),
//   transitions (i64 GMT seconds), then their type indexes (u8).
extern "C" STATUS TMtz_serialize(const PTR zone, char *buffer, size_t size)
{
    if (!zone || !buffer) return E_TM_BAD_ARG;
    const Zone &z = *static_cast<const Zone *>(zone);
    std::string b = "QXTZ";
    put16(b, 1);
    put16(b, static_cast<uint32_t>(z.name.size()));
    put16(b, static_cast<uint32_t>(z.rule_text.size()));
    put16(b, static_cast<uint32_t>(z.types.size()));
    // Space for the 16-byte fixed header, the name, the rule, and 5 bytes per type. Transitions
    // then fill what is left.
    size_t head = b.size() + 4 + z.name.size() + z.rule_text.size() + z.types.size() * 5;
    if (head > size) return E_TM_BAD_BUFFER;
    // Each transition takes 9 bytes (an 8-byte time and a 1-byte index). With size 100, a 3-byte
    // name, no rule and one type, head is 24 and (100-24)/9 = 8 transitions fit.
    size_t fit = std::min(z.trans.size(), (size - head) / 9);
    // The earliest transitions are dropped. Times before the first kept one then get the zone's
    // first standard type through zone_at.
    size_t first = z.trans.size() - fit;  // keep the latest transitions
    put32(b, static_cast<uint32_t>(fit));
    b += z.name;
    b += z.rule_text;
    for (const LocalType &t : z.types) {
        put32(b, static_cast<uint32_t>(t.off));
        b.push_back(static_cast<char>(t.isdst));
    }
    for (size_t i = first; i < z.trans.size(); ++i) {
        uint64_t v = static_cast<uint64_t>(z.trans[i]);
        put32(b, static_cast<uint32_t>(v & 0xFFFFFFFFu));
        put32(b, static_cast<uint32_t>(v >> 32));
    }
    for (size_t i = first; i < z.trans.size(); ++i) b.push_back(static_cast<char>(z.idx[i]));
    std::memcpy(buffer, b.data(), b.size());
    // The unused rest of the buffer is zeroed.
    std::memset(buffer + b.size(), 0, size - b.size());
    return OK;
}

extern "C" STATUS TMtz_deserialize(const char *buffer, size_t size, PTR *zone)
{
    if (!zone || !buffer) return E_TM_BAD_ARG;
    *zone = nullptr;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(buffer);
    if (size < 16 || std::memcmp(p, "QXTZ", 4) != 0 || get16(p + 4) != 1) return E_TM_BAD_BUFFER;
    size_t nlen = get16(p + 6), rlen = get16(p + 8), ntypes = get16(p + 10);
    size_t ntrans = get32(p + 12);
    // Rejecting ntrans > size throws out counts that could not fit even one byte each, which keeps
    // ntrans * 9 from overflowing.
    if (nlen > kMaxName || rlen > kMaxRule || ntypes < 1 || ntypes > 256 || ntrans > size)
        return E_TM_BAD_BUFFER;
    size_t need = 16 + nlen + rlen + ntypes * 5 + ntrans * 9;
    if (need > size) return E_TM_BAD_BUFFER;
    Zone *z = new (std::nothrow) Zone;
    if (!z) return E_TM_NO_MEMORY;
    const unsigned char *q = p + 16;
    z->name.assign(reinterpret_cast<const char *>(q), nlen);
    q += nlen;
    z->rule_text.assign(reinterpret_cast<const char *>(q), rlen);
    q += rlen;
    // The rule text is parsed again, and a rule that does not parse rejects the whole buffer.
    bool ok = z->rule_text.empty() || parse_rule(z->rule_text.c_str(), z->rule);
    for (size_t i = 0; i < ntypes; ++i, q += 5) {
        z->types.push_back({static_cast<int32_t>(get32(q)), q[4]});
        if (q[4] > 1) ok = false;
    }
    for (size_t i = 0; i < ntrans; ++i, q += 8) {
        int64_t t = static_cast<int64_t>(uint64_t{get32(q)} | (uint64_t{get32(q + 4)} << 32));
        if (!z->trans.empty() && t <= z->trans.back()) ok = false;
        z->trans.push_back(t);
    }
    for (size_t i = 0; i < ntrans; ++i, ++q) {
        if (*q >= ntypes) ok = false;
        z->idx.push_back(*q);
    }
    // All checks are collected in ok, so a bad buffer frees the half-built zone in one place.
    if (!ok) {
        delete z;
        return E_TM_BAD_BUFFER;
    }
    *zone = z;
    return OK;
}

extern "C" int32_t TMtz_search(const PTR zone, int32_t kind, int64_t secs)
{
    if (!zone) return 0;
    const Zone &z = *static_cast<const Zone *>(zone);
    // Any other kind means secs is already GMT.
    if (kind != TM_LOCAL_SECS) return zone_at(z, secs).off;
    // Local wall-clock time L: an offset o fits when the GMT instant L - o
    // has offset o. Offsets lie within about a day either way, so the
    // offsets in force from a day before to a day after L are the
    // candidates. Of those that fit, the largest names the earliest GMT
    // instant: in an overlap, the first one. When none fits, L lies in a gap
    // and the offset in force just before the change answers (02:30 in a
    // spring gap reads as 03:30 daylight time).
    int32_t here = zone_at(z, secs).off;
    // 93600 seconds is 26 hours and 90000 is 25, so offsets in force on either side of L are
    // included along with the offset in force at L itself.
    const int32_t cand[] = {zone_at(z, secs - 93600).off, here, zone_at(z, secs - here).off,
                            zone_at(z, secs + 90000).off};
    bool found = false;
    int32_t best = 0, largest = cand[0];
    for (int32_t o : cand) {
        largest = std::max(largest, o);
        // In a fall-back overlap from +7200 to +3600 at 01:00 GMT, local 02:30 fits both offsets
        // (00:30 GMT and 01:30 GMT). The larger one, 7200, is kept.
        if ((!found || o > best) && zone_at(z, secs - o).off == o) {
            best = o;
            found = true;
        }
    }
    // In a gap no candidate fits, and the offset in force at L minus the largest candidate is
    // returned.
    return found ? best : zone_at(z, secs - largest).off;
}

extern "C" int32_t TMtz_isdst(const PTR zone, int64_t secs)
{
    if (!zone) return 0;
    return zone_at(*static_cast<const Zone *>(zone), secs).isdst;
}

extern "C" STATUS TMtz_year_cutoff(int32_t *cutoff)
{
    // The default is set first, so the unset case and the error path both leave TM_NO_YEAR_CUTOFF.
    if (!cutoff) return E_TM_BAD_ARG;
    *cutoff = TM_NO_YEAR_CUTOFF;
    char *text = nullptr;
    NMgtAt("QX_YEAR_CUTOFF", &text);
    if (!text || !*text) return OK;
    int32_t v;
    // Text that does not convert, or a value outside 0..99, is refused.
    if (CV_fvp->cv_al(text, &v) != OK || v < 0 || v > 99) return E_TM_BAD_CUTOFF;
    *cutoff = v;
    return OK;
}

extern "C" int32_t TMyrsize(int32_t year, int32_t *days)
{
    // A Gregorian year has 366 days by the leap rule and 365 otherwise; days may be null.
    int32_t n = leap(year) ? 366 : 365;
    if (days) *days = n;
    return n;
}

// ---- The clock ----

namespace {
// While clock_pinned is true, TMnow returns pinned_secs and pinned_nsecs instead of the real
// clock.
std::atomic<bool> clock_pinned{false};
std::atomic<int64_t> pinned_secs{0};
std::atomic<int32_t> pinned_nsecs{0};
}  // namespace

extern "C" void TMnow(TM_NOW *now)
{
    if (!now) return;
    // The acquire load pairs with the release store in TMnow_pin, so the seconds stored before the
    // flag are visible here.
    if (clock_pinned.load(std::memory_order_acquire)) {
        now->TM_secs = pinned_secs.load(std::memory_order_relaxed);
        now->TM_nsecs = pinned_nsecs.load(std::memory_order_relaxed);
        return;
    }
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    now->TM_secs = ts.tv_sec;
    now->TM_nsecs = static_cast<int32_t>(ts.tv_nsec);
}

extern "C" void TMnow_pin(const TM_NOW *at)
{
    if (!at) {
        // Unpinning clears only the flag; the stored values are ignored from then on.
        clock_pinned.store(false, std::memory_order_release);
        return;
    }
    pinned_secs.store(at->TM_secs, std::memory_order_relaxed);
    pinned_nsecs.store(at->TM_nsecs, std::memory_order_relaxed);
    // The flag is stored last, with release, after both values.
    clock_pinned.store(true, std::memory_order_release);
}

// ---- Zones by name, loaded once and kept for the life of the process ----

extern "C" STATUS TMtz_cached(const char *name, PTR *zone)
{
    if (!zone) return E_TM_BAD_ARG;
    *zone = nullptr;
    if (!name) return E_TM_BAD_ZONE;
    static std::mutex lock;
    // The map is never deleted, so no destructor runs at exit. Its zones live for the whole
    // process and are shared by every caller.
    static std::map<std::string, PTR> *cache = new std::map<std::string, PTR>;
    // The lock is held across TMtz_load, so concurrent first requests for one name load it only
    // once.
    std::lock_guard<std::mutex> hold(lock);
    auto it = cache->find(name);
    if (it != cache->end()) {
        *zone = it->second;
        return OK;
    }
    PTR loaded = nullptr;
    STATUS s = TMtz_load(name, &loaded);
    if (s != OK) return s;  // a failure is not kept: a later call tries again
    (*cache)[name] = loaded;
    *zone = loaded;
    return OK;
}
