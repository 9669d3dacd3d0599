// The facility bridge of the load core: see facility.h.
#include "load/facility.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include <adc.h>
#include <cm.h>
#include <adgstartup.h>
#include <adudate.h>
#include <adunumtype.h>
#include <adustr.h>
#include <cv.h>
#include <eqrt.h>
#include <er.h>
#include <ex.h>

#include "load/convert.h"
#include "load/rejects.h"

namespace zload {

namespace {

constexpr int16_t kVarchar = 21;
constexpr int32_t kMaxVarcharBytes = 32000;  // the longest varying character value
constexpr int16_t kChar = 20;

// The block of a facility this process started (never released: the
// facility serves until the process ends).
void *g_block = nullptr;

std::string code_text(int32_t code)
{
    char b[32];
    // The stable form of a code whose text cannot be had, as the message
    // lookup writes it: E_<facility><number>.
    std::snprintf(b, sizeof b, "E_%02X%04X", static_cast<unsigned>(code >> 16) & 0xFF,
                  static_cast<unsigned>(code & 0xFFFF));
    return b;
}

// The facility's text of the condition recorded in cb.
std::string reason_of(FacilitySession *s, int32_t status)
{
    const AdfErrorBlock &eb = s->cb.err_block;
    if (eb.msg_length > 0)
        return std::string(
            s->message, static_cast<size_t>(std::min<int32_t>(eb.msg_length, sizeof s->message)));
    if (eb.err_code != 0) return code_text(eb.err_code);
    return "the conversion failed (status " + std::to_string(status) + ")";
}

// Overflows reach the host as exceptions, not as statuses: the handler
// notes the first one and lets the raiser go on (it then stores a fallback
// value, which the load never keeps).
thread_local int32_t t_exception = 0;

int32_t note_exception(EX_ARGS *args)
{
    if (t_exception == 0) t_exception = args->exarg_num;
    return EXCONTINUES;
}

// The message lookup's text of an exception code.
std::string exception_text(int32_t code)
{
    char buf[256];
    char state[8];
    int32_t len = 0, status = 0;
    if (ERslookup(code, nullptr, 0, state, buf, sizeof buf, 0, &len, &status, 0, nullptr) != 0 ||
        len <= 0)
        return code_text(code);
    return std::string(buf, static_cast<size_t>(std::min<int32_t>(len, sizeof buf)));
}

// Runs one conversion under the overflow handler; an overflow is a failure
// with its code in *exception.
int32_t guarded_cvinto(AdfControlBlock *cb, DataValue *src, DataValue *dst, int32_t *exception)
{
    t_exception = 0;
    EX_CONTEXT frame;
    const bool framed = EXsetup(note_exception, &frame) == OK;
    const int32_t status = adc_cvinto(cb, src, dst);
    if (framed) EXdelete();
    *exception = t_exception;
    t_exception = 0;
    return status;
}

void clear_error(AdfControlBlock &cb)
{
    cb.err_block.err_code = 0;
    cb.err_block.msg_length = 0;
    cb.err_block.user_error = 0;
}

// The field as a source value: varying character text; a text longer than
// a varying value can hold is given as fixed character text of its length.
DataValue source_of(FacilitySession *s, std::string_view text)
{
    DataValue src{};
    if (text.size() <= static_cast<size_t>(kMaxVarcharBytes)) {
        if (s->source.size() < text.size() + 2) s->source.resize(text.size() + 2 + 64);
        const uint16_t n = static_cast<uint16_t>(text.size());
        std::memcpy(s->source.data(), &n, 2);
        if (!text.empty()) std::memcpy(s->source.data() + 2, text.data(), text.size());
        src.db_data = s->source.data();
        src.db_length = static_cast<int32_t>(text.size()) + 2;
        src.db_datatype = kVarchar;
    } else {
        src.db_data = const_cast<char *>(text.data());
        src.db_length = static_cast<int32_t>(text.size());
        src.db_datatype = kChar;
    }
    return src;
}

}  // namespace

bool facility_start(std::string *err)
{
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    if (Adf_globs != nullptr) return true;
    const int32_t size = adg_srv_size();
    if (size <= 0) {
        if (err) *err = "the datatype facility cannot be sized";
        return false;
    }
    if (g_block == nullptr) {
        const size_t bytes = (static_cast<size_t>(size) + 63) / 64 * 64;
        g_block = std::aligned_alloc(64, bytes);
        if (g_block == nullptr) {
            if (err) *err = "out of memory starting the datatype facility";
            return false;
        }
    }
    // The start-up's status has no cause: memory that ran out on the way
    // is known by the errno its allocation left.
    errno = 0;
    if (adg_startup(g_block, size, nullptr, 0) != STATUS_OK || Adf_globs == nullptr) {
        if (err)
            *err = errno == ENOMEM ? "the datatype facility cannot start: out of memory"
                                   : "the datatype facility cannot start";
        return false;
    }
    return true;
}

bool facility_session_setup(FacilitySession *s, const ConvertSettings &settings)
{
    s->ready = false;
    if (!facility_start(&s->error)) return false;
    const AdfControlBlock *session = QXLQasGetThrAdfcb();
    AdfControlBlock &cb = s->cb;
    if (session != nullptr) {
        cb = *session;
    } else {
        cb = AdfControlBlock{};
        cb.query_language = ADF_SQL;
    }
    cb.server_block = Adf_globs;
    if (settings.date_format >= 0) cb.date_format = settings.date_format;
    cb.string_truncation = settings.truncation == Truncation::Ignore ? ADF_TRUNC_IGNORE
                           : settings.truncation == Truncation::Warn ? ADF_TRUNC_WARN
                                                                     : ADF_TRUNC_ERROR;
    // Money: a session without a money format takes the load's.
    if (cb.money_symbol[0] == '\0') {
        std::string sym = settings.money_symbol;
        if (sym.size() >= sizeof cb.money_symbol) sym.resize(sizeof cb.money_symbol - 1);
        std::memcpy(cb.money_symbol, sym.c_str(), sym.size() + 1);
        cb.money_sign_pos = settings.money_trailing ? 1 : 0;
        cb.money_prec = settings.money_prec;
    }
    if (!cb.decimal_given) {
        cb.decimal_char[0] = '.';
        cb.decimal_char[1] = '\0';
    }
    if (cb.max_string_length <= 0) cb.max_string_length = kMaxVarcharBytes;
    if (cb.max_decimal_precision <= 0) cb.max_decimal_precision = kMaxDecimalPrecision;
    cb.year_cutoff =
        settings.year_cutoff >= 1 && settings.year_cutoff <= 99 ? settings.year_cutoff : -1;
    if (settings.tm_zone != nullptr) cb.timezone = settings.tm_zone;
    cb.normal_form = 1;
    cb.err_block = AdfErrorBlock{};
    cb.err_block.msg_buffer = s->message;
    cb.err_block.msg_buffer_length = static_cast<int32_t>(sizeof s->message);
    s->ready = true;
    return true;
}

bool facility_coerce(FacilitySession *s, const FacilityType &type, std::string_view text,
                     std::vector<unsigned char> *out, std::string *reason, uint64_t *warnings,
                     uint64_t *cut_values)
{
    if (!s->ready) {
        *reason = s->error.empty() ? "the datatype facility is not set up" : s->error;
        return false;
    }
    if (out->size() != static_cast<size_t>(type.length))
        out->assign(static_cast<size_t>(type.length), 0);
    DataValue src = source_of(s, text);
    DataValue dst{};
    dst.db_data = out->data();
    dst.db_length = type.length;
    dst.db_datatype = type.id;
    dst.db_prec = type.prec;
    AdfControlBlock &cb = s->cb;
    clear_error(cb);
    const uint64_t cut_before = cb.char_trunc_count + cb.byte_trunc_count;
    const int32_t warn_before = cb.warning_count;
    int32_t exception = 0;
    const int32_t status = guarded_cvinto(&cb, &src, &dst, &exception);
    if (exception != 0) {
        *reason = exception_text(exception);
        return false;
    }
    if (status != STATUS_OK && status != STATUS_INFO && status != STATUS_WARN) {
        *reason = reason_of(s, status);
        return false;
    }
    if (cb.err_block.err_code != 0 && status != STATUS_OK) {
        *reason = reason_of(s, status);
        return false;
    }
    const uint64_t cut = cb.char_trunc_count + cb.byte_trunc_count - cut_before;
    const int32_t warned = cb.warning_count - warn_before;
    if (cut > 0 || warned > 0) *warnings += cut > 0 ? cut : static_cast<uint64_t>(warned);
    if (cut_values) *cut_values += cut;
    return true;
}

bool facility_text_of(FacilitySession *s, const FacilityType &type,
                      const std::vector<unsigned char> &value, std::vector<unsigned char> *work,
                      std::string *text, std::string *reason)
{
    text->clear();
    // Room for the longest text form: bits take one character each.
    const size_t room = static_cast<size_t>(type.length) * 8 + 64;
    if (work->size() < room + 2) work->assign(room + 2, 0);
    DataValue src{};
    src.db_data = const_cast<unsigned char *>(value.data());
    src.db_length = type.length;
    src.db_datatype = type.id;
    src.db_prec = type.prec;
    DataValue dst{};
    dst.db_data = work->data();
    dst.db_length = static_cast<int32_t>(std::min<size_t>(room + 2, kMaxVarcharBytes + 2));
    dst.db_datatype = kVarchar;
    AdfControlBlock &cb = s->cb;
    clear_error(cb);
    const uint16_t saved = cb.string_truncation;
    cb.string_truncation = ADF_TRUNC_ERROR;
    int32_t exception = 0;
    const int32_t status = guarded_cvinto(&cb, &src, &dst, &exception);
    cb.string_truncation = saved;
    if (exception != 0) {
        *reason = exception_text(exception);
        return false;
    }
    if (status != STATUS_OK) {
        *reason = reason_of(s, status);
        return false;
    }
    uint16_t n;
    std::memcpy(&n, work->data(), 2);
    if (n > dst.db_length - 2) n = static_cast<uint16_t>(dst.db_length - 2);
    text->assign(reinterpret_cast<const char *>(work->data()) + 2, n);
    return true;
}

int64_t facility_integer(const unsigned char *p, int32_t length)
{
    switch (length) {
        case 1: return static_cast<int8_t>(p[0]);
        case 2: {
            int16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        case 4: {
            int32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        default: {
            int64_t v;
            std::memcpy(&v, p, 8);
            return v;
        }
    }
}

double facility_float(const unsigned char *p, int32_t length)
{
    if (length == 4) {
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    double d;
    std::memcpy(&d, p, 8);
    return d;
}

bool facility_decimal_text(const unsigned char *p, int prec, int scale, std::string *out)
{
    // Packed digits: an odd count of nibbles (precision rounded up to odd),
    // the last nibble the sign.
    const int nibbles = prec / 2 * 2 + 1;
    char digits[64];
    for (int k = 0; k < nibbles; ++k) {
        const unsigned b = p[k / 2];
        const unsigned d = k % 2 == 0 ? b >> 4 : b & 0xF;
        if (d > 9) return false;
        digits[k] = static_cast<char>('0' + d);
    }
    const unsigned sign = p[nibbles / 2] & 0xF;
    if (sign < 0xA) return false;
    const bool neg = sign == 0xB || sign == 0xD;
    out->clear();
    int first = 0;
    const int int_digits = nibbles - scale;
    while (first < int_digits - 1 && digits[first] == '0') ++first;
    bool zero = true;
    for (int k = 0; k < nibbles; ++k) zero = zero && digits[k] == '0';
    if (neg && !zero) out->push_back('-');
    if (int_digits <= 0)
        out->push_back('0');
    else
        out->append(digits + first, static_cast<size_t>(int_digits - first));
    if (scale > 0) {
        out->push_back('.');
        out->append(digits + int_digits, static_cast<size_t>(scale));
    }
    return true;
}

}  // namespace zload

// ---- the converter of the facility's kinds --------------------------------

namespace zload {

namespace {

FacilitySession *session_of(const ConvertContext &ctx)
{
    std::shared_ptr<FacilitySession> &f = ctx.settings->facility;
    if (!f) {
        f = std::make_shared<FacilitySession>();
        facility_session_setup(f.get(), *ctx.settings);
    }
    return f.get();
}

template <typename T> T load_at(const std::vector<unsigned char> &v, size_t at)
{
    T x;
    std::memcpy(&x, v.data() + at, sizeof x);
    return x;
}

void set_text(ColumnState &st, Value *out)
{
    out->type = Value::Text;
    out->p = st.scratch.data();
    out->n = static_cast<uint32_t>(st.scratch.size());
}

void put2(std::string &o, int v)
{
    o.push_back(static_cast<char>('0' + v / 10 % 10));
    o.push_back(static_cast<char>('0' + v % 10));
}

void put_date(std::string &o, int y, int m, int d)
{
    put2(o, y / 100);
    put2(o, y % 100);
    o.push_back('-');
    put2(o, m);
    o.push_back('-');
    put2(o, d);
}

// HH:MM:SS and the fraction without trailing zeros.
void put_clock(std::string &o, int64_t secs, int64_t nanos)
{
    put2(o, static_cast<int>(secs / 3600));
    o.push_back(':');
    put2(o, static_cast<int>(secs / 60 % 60));
    o.push_back(':');
    put2(o, static_cast<int>(secs % 60));
    if (nanos > 0) {
        char f[24];
        std::snprintf(f, sizeof f, "%09lld", static_cast<long long>(nanos));
        int n = 9;
        while (n > 0 && f[n - 1] == '0') --n;
        o.push_back('.');
        o.append(f, static_cast<size_t>(n));
    }
}

// "+HH:MM" or "-HH:MM" of a zone offset in minutes.
void put_offset(std::string &o, int minutes)
{
    o.push_back(minutes < 0 ? '-' : '+');
    if (minutes < 0) minutes = -minutes;
    put2(o, minutes / 60);
    o.push_back(':');
    put2(o, minutes % 60);
}

// The zone of a stored time or timestamp with time zone (its two zone
// bytes at `at`), and whether its clock is GMT (the current form) or
// already the zone's wall clock (the older form).
int zone_of(const std::vector<unsigned char> &v, size_t at, bool *gmt)
{
    const int8_t first = static_cast<int8_t>(v[at]);
    *gmt = first > 23;
    if (*gmt) return (v[at] << 8 | v[at + 1]) - 15360;
    return first * 60 + static_cast<int8_t>(v[at + 1]);
}

// Days since 1970-01-01 and back (proleptic Gregorian).
int64_t days_of(int y, int m, int d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

void civil_of(int64_t z, int *y, int *m, int *d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

// UTF-16 units (of the facility's national values) as UTF-8.
void append_utf8(std::string &o, const unsigned char *p, size_t units)
{
    for (size_t k = 0; k < units; ++k) {
        uint32_t c;
        uint16_t u;
        std::memcpy(&u, p + 2 * k, 2);
        c = u;
        if (u >= 0xD800 && u < 0xDC00 && k + 1 < units) {
            uint16_t l;
            std::memcpy(&l, p + 2 * (k + 1), 2);
            if (l >= 0xDC00 && l < 0xE000) {
                c = 0x10000 + ((static_cast<uint32_t>(u) - 0xD800) << 10) + (l - 0xDC00u);
                ++k;
            }
        }
        append_code_point(o, c);
    }
}

// Of a text cut to fit a fixed-length value, the part that was kept: the
// whole characters that fit. (The value is padded with blanks after them,
// which are no part of the text.) Bytes for c values, UTF-16 units (a
// character beyond the BMP takes two) for nchar values.
size_t fitting_bytes(std::string_view t, size_t limit)
{
    if (t.size() <= limit) return t.size();
    size_t n = limit;
    while (CM_isUTF8 && n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) --n;
    return n;
}

size_t fitting_units(std::string_view t, size_t limit)
{
    size_t units = 0;
    for (size_t i = 0; i < t.size();) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        const size_t w = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        const size_t u = w == 4 ? 2 : 1;
        if (units + u > limit) break;
        units += u;
        i += w;
    }
    return units;
}

// Decimals are stored where SQLite keeps them exactly: a scale-0 value
// within 64 bits as an integer, any other as text that a column of NUMERIC
// affinity keeps as an 8-byte float. A value that float cannot give back
// (more than 15 significant digits) or a scale-0 value beyond 64 bits is
// refused rather than stored changed.
constexpr int kFloatDigits = 15;

bool decimal_storable(const Column &col, std::string_view text, const Value &v, std::string *reason)
{
    if (col.scale == 0) {
        if (v.exact_int) return true;
        *reason = type_name(col) + " value beyond the 64-bit integers the embedded database keeps";
        return false;
    }
    // No value of the type has more digits than its precision.
    if (col.precision <= kFloatDigits) return true;
    int first = -1, last = -1, k = 0;
    for (char c : text) {
        if (c < '0' || c > '9') continue;
        if (c != '0') {
            if (first < 0) first = k;
            last = k;
        }
        ++k;
    }
    if (first < 0 || last - first + 1 <= kFloatDigits) return true;
    *reason = type_name(col) + " value with more digits than the embedded database keeps (" +
              std::to_string(kFloatDigits) + ")";
    return false;
}

// ---- fast paths ------------------------------------------------------------
//
// The commonest texts of the hot types, read without the facility.  Each
// takes only a narrow form whose value is plainly the facility's too, and
// declines everything else (the facility then decides); a differential
// test over fuzzed texts holds them to the facility's answers.

bool g_fast_paths = true;

bool digit(char c) { return static_cast<unsigned>(c - '0') <= 9; }

bool fast_integer(const Column &col, std::string_view t, Value *out)
{
    size_t i = 0;
    const bool neg = !t.empty() && t[0] == '-';
    if (neg) i = 1;
    const size_t n = t.size() - i;
    if (n == 0 || n > 19) return false;
    uint64_t v = 0;  // 19 digits stay below 2^64
    for (; i < t.size(); ++i) {
        if (!digit(t[i])) return false;
        v = v * 10 + static_cast<unsigned>(t[i] - '0');
    }
    uint64_t hi = INT64_MAX;
    switch (col.adf_length) {
        case 1: hi = INT8_MAX; break;
        case 2: hi = INT16_MAX; break;
        case 4: hi = INT32_MAX; break;
        default: break;
    }
    // The negative end of the range is one further out.
    if (v > hi + (neg ? 1 : 0)) return false;
    out->type = Value::Int;
    out->i = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
    return true;
}

bool fast_float8(std::string_view t, Value *out)
{
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    size_t i = 0;
    const bool neg = !t.empty() && t[0] == '-';
    if (neg) i = 1;
    // Digits, then a point and at least one digit if any: at most 15 digits
    // in all (more may wrap m, but are declined).
    uint64_t m = 0;
    const size_t first = i;
    for (; i < t.size() && digit(t[i]); ++i) m = m * 10 + static_cast<unsigned>(t[i] - '0');
    const size_t whole = i - first;
    size_t frac = 0;
    if (i < t.size()) {
        if (t[i] != '.' || whole == 0) return false;
        const size_t point = i++;
        for (; i < t.size() && digit(t[i]); ++i) m = m * 10 + static_cast<unsigned>(t[i] - '0');
        frac = i - point - 1;
        if (i != t.size() || frac == 0) return false;
    }
    // Exact integer and exact power of ten: one correctly rounded division.
    if (whole + frac == 0 || whole + frac > 15 || m == 0) return false;
    double d = static_cast<double>(m);
    if (frac > 0) d /= kPow10[frac];
    out->type = Value::Real;
    out->d = neg ? -d : d;
    return true;
}

bool fast_decimal(ColumnState &st, std::string_view t, Value *out)
{
    const Column &col = *st.col;
    const int p = col.precision, s = col.scale;
    size_t i = 0;
    const bool neg = !t.empty() && t[0] == '-';
    if (neg) i = 1;
    const size_t ib = i;
    while (i < t.size() && digit(t[i])) ++i;
    const size_t ie = i;
    size_t fb = i, fe = i;
    if (i < t.size() && t[i] == '.') {
        fb = ++i;
        while (i < t.size() && digit(t[i])) ++i;
        fe = i;
        if (fe == fb) return false;
    }
    if (i != t.size() || ie == ib) return false;
    if (ie - ib > 1 && t[ib] == '0') return false;  // leading zeros
    if (static_cast<long>(ie - ib) > p - s || static_cast<long>(fe - fb) > s) return false;
    // A negative zero is written without its sign.
    bool zero = neg;
    for (size_t k = ib; zero && k < fe; ++k) zero = t[k] == '0' || t[k] == '.';
    std::string &o = st.scratch;
    o.clear();
    if (neg && !zero) o.push_back('-');
    o.append(t.data() + ib, ie - ib);
    if (s > 0) {
        o.push_back('.');
        o.append(t.data() + fb, fe - fb);
        o.append(static_cast<size_t>(s) - (fe - fb), '0');
    }
    out->type = Value::Text;
    out->p = o.data();
    out->n = static_cast<uint32_t>(o.size());
    out->exact_int = false;
    if (s == 0 && ie - ib <= 19) {
        uint64_t v = 0;  // 19 digits stay below 2^64
        for (size_t k = ib; k < ie; ++k) v = v * 10 + static_cast<unsigned>(t[k] - '0');
        const uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
        if (v <= limit) {
            out->exact_int = true;
            out->i = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
        }
    }
    return true;
}

// True when every byte of t is printable ASCII (0x20 to 0x7E), looked at
// eight bytes at a time: a byte below 0x20 borrows into its top bit when
// 0x20 is taken from it, 0x7F carries into it when 1 is added, and a byte
// from 0x80 up has it set already.
bool printable_ascii(std::string_view t)
{
    constexpr uint64_t kOnes = 0x0101010101010101ULL, kTop = kOnes * 0x80;
    size_t i = 0;
    for (; i + 8 <= t.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, t.data() + i, 8);
        if (((w - kOnes * 0x20) | w | (w + kOnes)) & kTop) return false;
    }
    for (; i < t.size(); ++i)
        if (t[i] < 0x20 || t[i] > 0x7E) return false;
    return true;
}

bool fast_characters(const Column &col, std::string_view t, Value *out)
{
    if (t.size() > col.length || !printable_ascii(t)) return false;
    out->type = Value::Text;
    out->p = t.data();
    out->n = static_cast<uint32_t>(t.size());
    return true;
}

bool month_ok(int y, int m, int d)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || m < 1 || m > 12 || d < 1) return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= (m == 2 && leap ? 29 : kDays[m - 1]);
}

int num(std::string_view t, size_t at, size_t n)
{
    int v = 0;
    for (size_t k = at; k < at + n; ++k) {
        if (!digit(t[k])) return -1;
        v = v * 10 + (t[k] - '0');
    }
    return v;
}

// YYYY-MM-DD at the start of t.
bool iso_date(std::string_view t)
{
    if (t.size() < 10 || t[4] != '-' || t[7] != '-') return false;
    const int y = num(t, 0, 4), m = num(t, 5, 2), d = num(t, 8, 2);
    return y >= 0 && m >= 0 && d >= 0 && month_ok(y, m, d);
}

// YYYY-MM-DD HH:MM:SS[.f], the fraction within the precision and not
// ending in 0: the stored form itself.
bool fast_timestamp(const Column &col, std::string_view t, Value *out)
{
    if (t.size() < 19 || !iso_date(t) || t[10] != ' ' || t[13] != ':' || t[16] != ':') return false;
    const int h = num(t, 11, 2), mi = num(t, 14, 2), sec = num(t, 17, 2);
    if (h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 59) return false;
    if (t.size() > 19) {
        const size_t f = t.size() - 20;
        if (t[19] != '.' || f < 1 || static_cast<int>(f) > col.precision || t.back() == '0')
            return false;
        for (size_t k = 20; k < t.size(); ++k)
            if (!digit(t[k])) return false;
    }
    out->type = Value::Text;
    out->p = t.data();
    out->n = static_cast<uint32_t>(t.size());
    return true;
}

bool fast_field(ColumnState &st, const FacilitySession &s, std::string_view t, Value *out)
{
    const Column &col = *st.col;
    switch (col.kind) {
        case ColumnKind::Integer1:
        case ColumnKind::Integer2:
        case ColumnKind::Integer4:
        case ColumnKind::Integer8: return fast_integer(col, t, out);
        case ColumnKind::Float8: return fast_float8(t, out);
        case ColumnKind::Decimal: return fast_decimal(st, t, out);
        case ColumnKind::Char:
        case ColumnKind::Varchar:
        case ColumnKind::Text: return fast_characters(col, t, out);
        case ColumnKind::AnsiDate:
            if (s.cb.date_format != 0 || t.size() != 10 || !iso_date(t)) return false;
            out->type = Value::Text;
            out->p = t.data();
            out->n = 10;
            return true;
        case ColumnKind::Timestamp: return s.cb.date_format == 0 && fast_timestamp(col, t, out);
        default: return false;
    }
}

}  // namespace

void facility_fast_paths(bool on) { g_fast_paths = on; }

namespace {

// Codes of a value that does not fit its type under the "fail" truncation
// setting.
bool is_truncation_code(int32_t code)
{
    return code == E_ADF1082_STRING_TRUNCATED || code == E_ADF1086_STRING_TRUNCATED_B ||
           code == E_ADF5010_UNI_TRUNCATED || code == E_ADF5013_BYTE_TRUNCATED;
}

// The facility's reason for refusing a field, made to show what the load
// knows: when the text does not quote the whole field (it names a part of
// it, or a field number), the field and the column's type are added.
void complete_reason(const Column &col, std::string_view t, std::string *reason)
{
    const std::string quoted = "'" + printable_value(t) + "'";
    if (reason->find(quoted) != std::string::npos) return;
    reason->append(" (reading ").append(quoted).append(" as ");
    reason->append(type_name(col));
    reason->append(")");
}

// True when a float column's field that the facility refused as no number
// is a number beyond the range of a double: the facility's text reader
// answers such a text with an overflow, which the facility tells as a text
// that is no number. It is an overflow, as a float4 value beyond its own
// range is, and is told in the same words. An underflow is no failure: the
// text reads as zero or the nearest subnormal value, in float4 as in float8.
bool float_text_overflows(const Column &col, const FacilitySession &s, std::string_view t)
{
    if ((col.kind != ColumnKind::Float4 && col.kind != ColumnKind::Float8) ||
        s.cb.err_block.err_code != E_ADF5003_BAD_NUMBER_TEXT ||
        t.find('\0') != std::string_view::npos)
        return false;
    const std::string text(t);
    double d = 0;
    return CVaf(text.c_str(), s.cb.decimal_given ? s.cb.decimal_char[0] : '.', &d) == CV_OVERFLOW;
}

// A date or timestamp the session's date format did not read (the column
// has no format of the command's): the reason says which format read it and
// that --dateformat reads others. A text in ISO form (a four-digit year and
// a hyphen) is read in every format: its fault is not the format's.
void add_date_format_hint(const Column &col, const FacilitySession &s, std::string_view t,
                          std::string *reason)
{
    if (!col.formats.empty() ||
        (col.kind != ColumnKind::AnsiDate && col.kind != ColumnKind::Timestamp &&
         col.kind != ColumnKind::TimestampTz && col.kind != ColumnKind::TimestampLocal))
        return;
    const size_t at = t.find_first_not_of(" \t");
    if (at != std::string_view::npos && t.size() - at > 4 && digit(t[at]) && digit(t[at + 1]) &&
        digit(t[at + 2]) && digit(t[at + 3]) && t[at + 4] == '-')
        return;
    if (s.cb.date_format == 0) {
        reason->append("; the session reads dates in its US format, month/day/year,");
    } else {
        reason->append("; the session reads dates in its '")
            .append(adu_date_string(s.cb.date_format))
            .append("' format");
    }
    reason->append(" and as ISO, year-month-day: --dateformat reads other forms");
}

bool conv_facility_value(ColumnState &st, const ConvertContext &ctx, std::string_view t, Value *out,
                         uint64_t *cut);

}  // namespace

bool conv_facility(ColumnState &st, const ConvertContext &ctx, std::string_view t, Value *out)
{
    uint64_t cut = 0;
    if (!conv_facility_value(st, ctx, t, out, &cut)) return false;
    // Only the "warn" setting tells of the values it cut.
    if (ctx.note && cut > 0 && ctx.settings->truncation == Truncation::Warn &&
        out->type == Value::Text) {
        // What is kept, as stored: the bytes of character and byte values,
        // one character a bit of bit strings.
        const ColumnKind k = st.col->kind;
        const bool bits = k == ColumnKind::Bit || k == ColumnKind::VarBit;
        *ctx.note = "value cut to " + std::to_string(out->n) + (bits ? " bits" : " bytes");
    }
    return true;
}

namespace {

bool conv_facility_value(ColumnState &st, const ConvertContext &ctx, std::string_view t, Value *out,
                         uint64_t *cut)
{
    const Column &col = *st.col;
    FacilitySession *s = session_of(ctx);
    if (g_fast_paths && s->ready && fast_field(st, *s, t, out)) {
        if (col.kind == ColumnKind::Decimal)
            return decimal_storable(col, std::string_view(out->p, out->n), *out, ctx.reason);
        return true;
    }
    const FacilityType type{col.adf_type, col.adf_length, col.adf_prec};
    uint64_t warned = 0;
    if (!facility_coerce(s, type, t, &st.value, ctx.reason, &warned, cut)) {
        if (is_truncation_code(s->cb.err_block.err_code) &&
            (is_character_kind(col.kind) || is_byte_kind(col.kind) || col.kind == ColumnKind::Bit ||
             col.kind == ColumnKind::VarBit))
            *ctx.reason = too_long_reason(col, t);
        else {
            if (float_text_overflows(col, *s, t)) *ctx.reason = exception_text(EXFLTOVF);
            complete_reason(col, t, ctx.reason);
            add_date_format_hint(col, *s, t, ctx.reason);
        }
        return false;
    }
    if (warned) {
        ctx.counters->warnings += warned;
        ctx.counters->truncated += warned;
    }
    const std::vector<unsigned char> &v = st.value;
    std::string &o = st.scratch;
    o.clear();
    switch (col.kind) {
        case ColumnKind::Integer1:
        case ColumnKind::Integer2:
        case ColumnKind::Integer4:
        case ColumnKind::Integer8:
            out->type = Value::Int;
            out->i = facility_integer(v.data(), col.adf_length);
            return true;
        case ColumnKind::Boolean:
            out->type = Value::Int;
            out->i = v[0] != 0;
            return true;
        case ColumnKind::Float4:
        case ColumnKind::Float8: {
            const double d = facility_float(v.data(), col.adf_length);
            if (d != d) {
                ctx.reason->assign("NaN cannot be stored");
                return false;
            }
            out->type = Value::Real;
            out->d = d;
            return true;
        }
        case ColumnKind::Money:
            out->type = Value::Real;
            out->d = facility_float(v.data(), 8) / 100;  // cents
            return true;
        case ColumnKind::Decimal: {
            if (!facility_decimal_text(v.data(), col.precision, col.scale, &o)) {
                ctx.reason->assign("the decimal value cannot be read");
                return false;
            }
            set_text(st, out);
            out->exact_int = false;
            if (col.scale == 0 && o.size() <= 20) {
                errno = 0;
                char *end = nullptr;
                const long long i = std::strtoll(o.c_str(), &end, 10);
                if (errno == 0 && *end == '\0') {
                    out->exact_int = true;
                    out->i = i;
                }
            }
            return decimal_storable(col, o, *out, ctx.reason);
        }
        case ColumnKind::Char:
        case ColumnKind::Varchar:
        case ColumnKind::Text: {
            // Varying targets: the count, then the bytes.
            uint16_t n = load_at<uint16_t>(v, 0);
            if (n > v.size() - 2) n = static_cast<uint16_t>(v.size() - 2);
            o.assign(reinterpret_cast<const char *>(v.data()) + 2, n);
            set_text(st, out);
            return true;
        }
        case ColumnKind::C: {
            // A c value is blank padded: keep no more than the text gave,
            // and of a cut text the whole characters kept.
            const size_t n = std::min(v.size(), fitting_bytes(t, v.size()));
            o.assign(reinterpret_cast<const char *>(v.data()), n);
            set_text(st, out);
            return true;
        }
        case ColumnKind::NChar: {
            // Likewise in UTF-16 units.
            const size_t units = std::min(v.size() / 2, fitting_units(t, v.size() / 2));
            append_utf8(o, v.data(), units);
            set_text(st, out);
            return true;
        }
        case ColumnKind::NVarchar: {
            size_t units = load_at<uint16_t>(v, 0);
            units = std::min(units, (v.size() - 2) / 2);
            append_utf8(o, v.data() + 2, units);
            set_text(st, out);
            return true;
        }
        case ColumnKind::AnsiDate:
            put_date(o, load_at<uint16_t>(v, 0), v[2], v[3]);
            set_text(st, out);
            return true;
        case ColumnKind::Time:
        case ColumnKind::TimeLocal:
            // A local time zone value is kept in GMT: written with its
            // offset, it reads back as the same instant in any session zone.
            put_clock(o, load_at<int32_t>(v, 0), load_at<int32_t>(v, 4));
            if (col.kind == ColumnKind::TimeLocal) o += "+00:00";
            set_text(st, out);
            return true;
        case ColumnKind::TimeTz: {
            // The wall clock of the value's own zone, and that zone.
            bool gmt;
            const int zone = zone_of(v, 8, &gmt);
            int64_t secs = load_at<int32_t>(v, 0) + (gmt ? zone * 60 : 0);
            secs = ((secs % 86400) + 86400) % 86400;
            put_clock(o, secs, load_at<int32_t>(v, 4));
            put_offset(o, zone);
            set_text(st, out);
            return true;
        }
        case ColumnKind::Timestamp:
        case ColumnKind::TimestampLocal:
            put_date(o, load_at<uint16_t>(v, 0), v[2], v[3]);
            o.push_back(' ');
            put_clock(o, load_at<int32_t>(v, 4), load_at<int32_t>(v, 8));
            if (col.kind == ColumnKind::TimestampLocal) o += "+00:00";
            set_text(st, out);
            return true;
        case ColumnKind::TimestampTz: {
            bool gmt;
            int zone = zone_of(v, 12, &gmt);
            int64_t secs = days_of(load_at<uint16_t>(v, 0), v[2], v[3]) * 86400 +
                           load_at<int32_t>(v, 4) + (gmt ? zone * 60 : 0);
            int64_t days = (secs >= 0 ? secs : secs - 86399) / 86400;
            int y, m, d;
            civil_of(days, &y, &m, &d);
            if (y < 1 || y > 9999) {
                // The zone's wall clock leaves the calendar: the instant in GMT.
                secs -= zone * 60;
                days = (secs >= 0 ? secs : secs - 86399) / 86400;
                civil_of(days, &y, &m, &d);
                zone = 0;
            }
            put_date(o, y, m, d);
            o.push_back(' ');
            put_clock(o, secs - days * 86400, load_at<int32_t>(v, 8));
            put_offset(o, zone);
            set_text(st, out);
            return true;
        }
        case ColumnKind::OrvaneDate: {
            const uint8_t status = v[0];
            const int y = load_at<int16_t>(v, 2), m = load_at<int16_t>(v, 4);
            const int32_t d =
                (static_cast<int32_t>(static_cast<int8_t>(v[1])) << 16) | load_at<uint16_t>(v, 6);
            const int32_t ms = load_at<int32_t>(v, 8);
            if (status & 0x01) {  // absolute: the date, and its time in GMT with its offset
                if (status & 0x20) {
                    int64_t secs = days_of(y, m, d) * 86400 + ms / 1000;
                    const int64_t days = (secs >= 0 ? secs : secs - 86399) / 86400;
                    int yy, mm, dd;
                    civil_of(days, &yy, &mm, &dd);
                    put_date(o, yy, mm, dd);
                    o.push_back(' ');
                    put_clock(o, secs - days * 86400, static_cast<int64_t>(ms % 1000) * 1000000);
                    o += "+00:00";
                } else {
                    put_date(o, y, m, d);
                }
                set_text(st, out);
                return true;
            }
            if (status & 0x02) break;  // an interval: the facility's own text of it
            // The empty date: the database's own text form of it.
            set_text(st, out);
            return true;
        }
        case ColumnKind::IntervalYM:
        case ColumnKind::IntervalDS: break;
        case ColumnKind::Byte:
        case ColumnKind::VarByte: {
            // The bytes as the type holds them (byte(n) padded with zero bytes).
            size_t from = 0, n = v.size();
            if (col.kind == ColumnKind::VarByte) {
                from = 2;
                n = std::min<size_t>(load_at<uint16_t>(v, 0), v.size() - 2);
            }
            o.assign(reinterpret_cast<const char *>(v.data()) + from, n);
            set_text(st, out);
            return true;
        }
        case ColumnKind::Bit:
        case ColumnKind::VarBit:
        case ColumnKind::Uuid:
        case ColumnKind::Ipv4:
        case ColumnKind::Ipv6: break;
        default: ctx.reason->assign("no conversion"); return false;
    }
    // The database's own text form of the value: what it reads back as the
    // same value (intervals, bit strings, uuids, addresses).
    if (!facility_text_of(s, type, v, &st.work, &o, ctx.reason)) return false;
    set_text(st, out);
    return true;
}

}  // namespace

}  // namespace zload
