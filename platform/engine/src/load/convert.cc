// Converters of the numeric, money, character and boolean kinds, the
// converter table and the column set-up. Dates and times: datetime.cc.
#include "load/convert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <eqrt_engine.h>

#include "load/datetime.h"

namespace zload {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view t)
{
    size_t b = 0, e = t.size();
    while (b < e && is_blank(t[b])) ++b;
    while (e > b && is_blank(t[e - 1])) --e;
    return t.substr(b, e - b);
}

bool refuse(const ConvertContext &ctx, std::string_view what, const Column &col)
{
    ctx.reason->assign(what);
    ctx.reason->append(" for ");
    ctx.reason->append(col.type_text.empty() ? kind_name(col.kind) : col.type_text);
    return false;
}

// ---- integers --------------------------------------------------------------

bool conv_integer(ColumnState &st, const ConvertContext &ctx, std::string_view t, Value *out)
{
    const Column &col = *st.col;
    size_t i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    if (i == t.size()) return refuse(ctx, "invalid integer", col);
    uint64_t mag = 0;
    bool overflow = false;
    // Up to 19 digits cannot overflow 64 bits: no check on the way.
    for (const size_t quick = std::min(t.size(), i + 19); i < quick; ++i) {
        unsigned d = static_cast<unsigned char>(t[i]) - '0';
        if (d > 9) return refuse(ctx, "invalid integer", col);
        mag = mag * 10 + d;
    }
    for (; i < t.size(); ++i) {
        unsigned d = static_cast<unsigned char>(t[i]) - '0';
        if (d > 9) return refuse(ctx, "invalid integer", col);
        constexpr uint64_t kTenth = UINT64_MAX / 10, kLast = UINT64_MAX % 10;
        if (mag > kTenth || (mag == kTenth && d > kLast))
            overflow = true;
        else
            mag = mag * 10 + d;
    }
    int64_t lo, hi;
    switch (col.kind) {
        case ColumnKind::Integer1: lo = INT8_MIN, hi = INT8_MAX; break;
        case ColumnKind::Integer2: lo = INT16_MIN, hi = INT16_MAX; break;
        case ColumnKind::Integer4: lo = INT32_MIN, hi = INT32_MAX; break;
        default: lo = INT64_MIN, hi = INT64_MAX; break;
    }
    uint64_t limit = neg ? static_cast<uint64_t>(hi) + 1 : static_cast<uint64_t>(hi);
    if (overflow || mag > limit) return refuse(ctx, "integer out of range", col);
    int64_t v = neg ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
    if (v < lo || v > hi) return refuse(ctx, "integer out of range", col);
    out->type = Value::Int;
    out->i = v;
    return true;
}

// ---- decimal ---------------------------------------------------------------

// Hands the decimal text in st.scratch out; with scale 0 a value within
// 64 bits is also given as that integer.
bool decimal_out(ColumnState &st, int scale, Value *out)
{
    const std::string &o = st.scratch;
    out->type = Value::Text;
    out->p = o.data();
    out->n = static_cast<uint32_t>(o.size());
    out->exact_int = false;
    if (scale == 0) {
        int64_t v;
        auto r = std::from_chars(o.data(), o.data() + o.size(), v);
        if (r.ec == std::errc() && r.ptr == o.data() + o.size()) {
            out->exact_int = true;
            out->i = v;
        }
    }
    return true;
}

// The common form of a decimal, [sign] digits [. digits] with no more
// fraction digits than the scale, written without rounding. False when the
// text is of another form (the general conversion then reads it).
bool plain_decimal(ColumnState &st, const ConvertContext &ctx, std::string_view t, Value *out,
                   bool *refused)
{
    const Column &col = *st.col;
    const int p = col.precision, s = col.scale;
    const char *c = t.data();
    const char *const e = c + t.size();
    bool neg = false;
    if (c < e && (*c == '+' || *c == '-')) neg = *c++ == '-';
    const char *ib = c;
    while (c < e && static_cast<unsigned>(*c - '0') <= 9) ++c;
    const char *ie = c;
    const char *fb = c;
    if (c < e && *c == '.') fb = ++c;
    while (c < e && static_cast<unsigned>(*c - '0') <= 9) ++c;
    const char *fe = c;
    if (c != e || (ie == ib && fe == fb) || fe - fb > s) return false;
    while (ib < ie && *ib == '0') ++ib;  // leading zeros
    if (ie - ib > p - s) {
        *refused = true;
        return refuse(ctx, "decimal out of range", col);
    }
    bool zero = ib == ie;
    for (const char *k = fb; k < fe && zero; ++k) zero = *k == '0';
    std::string &o = st.scratch;
    o.resize(static_cast<size_t>(p) + 3);  // sign, digits, point
    char *w = o.data();
    if (neg && !zero) *w++ = '-';
    if (ib == ie) {
        *w++ = '0';
    } else {
        std::memcpy(w, ib, static_cast<size_t>(ie - ib));
        w += ie - ib;
    }
    if (s > 0) {
        *w++ = '.';
        std::memcpy(w, fb, static_cast<size_t>(fe - fb));
        w += fe - fb;
        for (long k = fe - fb; k < s; ++k) *w++ = '0';
    }
    o.resize(static_cast<size_t>(w - o.data()));
    return decimal_out(st, s, out);
}

// Exact conversion: the digits are kept as text, extra fraction digits are
// rounded half away from zero, and a value with more integer digits than
// precision - scale is refused.
bool conv_decimal(ColumnState &st, const ConvertContext &ctx, std::string_view t, Value *out)
{
    bool refused = false;
    if (plain_decimal(st, ctx, t, out, &refused) || refused) return !refused;
    const Column &col = *st.col;
    const int p = col.precision, s = col.scale;
    size_t i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    // Digits without leading zeros, and the position of the point among them.
    char ds[kMaxDecimalPrecision + 2];
    int nd = 0;    // significant digits kept (at most p + 1 are needed)
    long pos = 0;  // digits before the point, counted from the first significant digit
    bool any = false, seen_nonzero = false, point = false;
    int round_digit = -1;
    for (; i < t.size(); ++i) {
        char c = t[i];
        if (c == '.') {
            if (point) return refuse(ctx, "invalid decimal", col);
            point = true;
            continue;
        }
        if (c < '0' || c > '9') break;
        any = true;
        if (!seen_nonzero && c == '0') {
            if (point) --pos;  // a zero after the point before the first significant digit
            continue;
        }
        seen_nonzero = true;
        if (!point) ++pos;
        if (nd < kMaxDecimalPrecision + 1) {
            ds[nd++] = c;
        } else if (!point && pos > 4000) {
            return refuse(ctx, "decimal out of range", col);
        }
    }
    if (!any) return refuse(ctx, "invalid decimal", col);
    long exp = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool eneg = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) eneg = t[i++] == '-';
        if (i == t.size()) return refuse(ctx, "invalid decimal", col);
        for (; i < t.size(); ++i) {
            unsigned d = static_cast<unsigned char>(t[i]) - '0';
            if (d > 9) return refuse(ctx, "invalid decimal", col);
            if (exp < 100000) exp = exp * 10 + d;
        }
        if (eneg) exp = -exp;
    }
    if (i != t.size()) return refuse(ctx, "invalid decimal", col);
    if (nd > 0) pos += exp;
    // Integer digits beyond precision - scale cannot fit, rounding or not.
    if (nd > 0 && pos > p - s) return refuse(ctx, "decimal out of range", col);
    // Keep m = pos + s digits of ds (padding with zeros), round on the next.
    long m = nd > 0 ? pos + s : 0;
    char kept[kMaxDecimalPrecision + 2];
    int nk = 0;
    for (long k = 0; k < m; ++k) kept[nk++] = k < nd ? ds[k] : '0';
    if (nd > 0 && m >= 0 && m < nd) round_digit = ds[m] - '0';
    if (nd > 0 && m < 0) round_digit = 0;
    if (round_digit >= 5) {
        int k = nk - 1;
        while (k >= 0 && kept[k] == '9') kept[k--] = '0';
        if (k >= 0) {
            ++kept[k];
        } else {
            std::memmove(kept + 1, kept, static_cast<size_t>(nk));
            kept[0] = '1';
            ++nk;
        }
    }
    if (nk > p) return refuse(ctx, "decimal out of range", col);
    bool zero = true;
    for (int k = 0; k < nk; ++k) zero = zero && kept[k] == '0';
    std::string &o = st.scratch;
    o.clear();
    if (neg && !zero) o.push_back('-');
    int int_digits = nk - s;
    if (int_digits <= 0)
        o.push_back('0');
    else
        o.append(kept, static_cast<size_t>(int_digits));
    if (s > 0) {
        o.push_back('.');
        for (int k = int_digits; k < 0; ++k) o.push_back('0');
        int from = int_digits < 0 ? 0 : int_digits;
        o.append(kept + from, static_cast<size_t>(nk - from));
    }
    return decimal_out(st, s, out);
}

// ---- floating point --------------------------------------------------------

bool parse_double(std::string_view t, double *d)
{
    size_t i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    if (i == t.size() || t[i] == '+' || t[i] == '-') return false;
    const char *b = t.data() + i;
    const char *e = t.data() + t.size();
    // Plain digits with a point: when the digits make an integer below 2^53
    // and there are at most 22 after the point, one division of two exact
    // numbers gives the correctly rounded value.
    {
        static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        uint64_t m = 0;
        int digits = 0, frac = -1;
        const char *c = b;
        for (; c < e && digits <= 19; ++c) {
            if (*c == '.' && frac < 0) {
                frac = 0;
                continue;
            }
            unsigned dg = static_cast<unsigned>(*c - '0');
            if (dg > 9) break;
            m = m * 10 + dg;
            ++digits;
            if (frac >= 0) ++frac;
        }
        if (c == e && digits > 0 && digits <= 19 && frac <= 22 && m <= (uint64_t{1} << 53)) {
            *d = frac > 0 ? static_cast<double>(m) / kPow10[frac] : static_cast<double>(m);
            if (neg) *d = -*d;
            return true;
        }
    }
    auto r = std::from_chars(b, e, *d, std::chars_format::general);
    if (r.ptr != e) return false;
    if (r.ec == std::errc::result_out_of_range) {
        *d = HUGE_VAL;  // marks overflow and underflow alike: both are refused
    } else if (r.ec != std::errc()) {
        return false;
    }
    if (neg) *d = -*d;
    return true;
}

bool conv_float(ColumnState &st, const ConvertContext &ctx, std::string_view t, Value *out)
{
    const Column &col = *st.col;
    double d;
    // from_chars reports overflow and underflow as out of range; tell an
    // overflow from a written infinity by looking at the text.
    if (!parse_double(t, &d)) return refuse(ctx, "invalid floating-point number", col);
    if (std::isnan(d)) return refuse(ctx, "NaN cannot be stored", col);
    if (std::isinf(d)) {
        std::string_view body = t;
        if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
        bool written_inf = !body.empty() && (body[0] == 'i' || body[0] == 'I');
        if (!written_inf) return refuse(ctx, "floating-point number out of range", col);
    }
    if (col.kind == ColumnKind::Float4) {
        float f = static_cast<float>(d);
        if (std::isfinite(d) && (std::isinf(f) || (d != 0 && f == 0)))
            return refuse(ctx, "floating-point number out of range", col);
        d = f;
    }
    out->type = Value::Real;
    out->d = d;
    return true;
}

// ---- money -----------------------------------------------------------------

constexpr int64_t kMoneyLimit = 99999999999999;  // cents

bool conv_money(ColumnState &st, const ConvertContext &ctx, std::string_view t, Value *out)
{
    const Column &col = *st.col;
    std::string_view sym = ctx.settings->money_symbol;
    while (!sym.empty() && sym[0] == ' ') sym.remove_prefix(1);
    int64_t amount = 0;
    char sign = '+';
    bool sign_seen = false, digits = false, point = false, in_frac = false, ended = false,
         sym_matched = false;
    int frac = 0;
    size_t i = 0;
    while (i < t.size()) {
        char c = t[i];
        if (c >= '0' && c <= '9') {
            if (ended) return refuse(ctx, "invalid money value", col);
            int d = c - '0';
            if (!in_frac) {
                amount = amount * 10 + d;
            } else {
                ++frac;
                if (frac <= 2)
                    amount = amount * 10 + d;
                else if (frac == 3 && d > 4)
                    amount += 1;
            }
            if (amount > kMoneyLimit) return refuse(ctx, "money out of range", col);
            digits = true;
            ++i;
            continue;
        }
        if (c == ' ') {
            if (digits || point) ended = true;
            ++i;
            continue;
        }
        if (c == '+' || c == '-') {
            if (sign_seen || digits || point) return refuse(ctx, "invalid money value", col);
            sign_seen = true;
            sign = c;
            ++i;
            continue;
        }
        if (c == '.') {
            if (point) return refuse(ctx, "invalid money value", col);
            point = in_frac = true;
            ++i;
            continue;
        }
        if (sym_matched) return refuse(ctx, "invalid money value", col);
        // The currency symbol (letters compared without case, its blanks skipped).
        size_t j = i, k = 0;
        while (k < sym.size() && j < t.size() &&
               std::tolower(static_cast<unsigned char>(t[j])) ==
                   std::tolower(static_cast<unsigned char>(sym[k]))) {
            ++j, ++k;
            while (k < sym.size() && sym[k] == ' ') ++k;
        }
        if (!sym.empty() && k == sym.size()) {
            sym_matched = true;
            if (digits) ended = true;
            i = j;
            continue;
        }
        // An exponent form (1e+3): the whole text read as a number.
        if ((digits || ended) && (c == 'e' || c == 'E') && i + 1 < t.size() &&
            (t[i + 1] == '+' || t[i + 1] == '-')) {
            double d;
            if (!parse_double(t, &d) || !std::isfinite(d))
                return refuse(ctx, "invalid money value", col);
            double cents = d * 100;
            cents += cents >= 0 ? 0.000001 : -0.000001;
            cents = std::round(cents);
            if (cents > static_cast<double>(kMoneyLimit) ||
                cents < -static_cast<double>(kMoneyLimit))
                return refuse(ctx, "money out of range", col);
            out->type = Value::Real;
            out->d = cents / 100;
            return true;
        }
        return refuse(ctx, "invalid money value", col);
    }
    if (!digits) return refuse(ctx, "invalid money value", col);
    for (int k = frac; k < 2; ++k) amount *= 10;
    if (amount > kMoneyLimit) return refuse(ctx, "money out of range", col);
    if (sign == '-') amount = -amount;
    out->type = Value::Real;
    out->d = static_cast<double>(amount) / 100;
    return true;
}

// ---- character kinds -------------------------------------------------------

bool is_cont(unsigned char c) { return (c & 0xC0) == 0x80; }

bool conv_string(ColumnState &st, const ConvertContext &ctx, std::string_view t, Value *out)
{
    const Column &col = *st.col;
    size_t cut = t.size();
    if (col.length > 0) {
        if (col.kind == ColumnKind::NChar || col.kind == ColumnKind::NVarchar) {
            // The limit counts UTF-16 code units.
            size_t units = 0, i = 0;
            while (i < t.size()) {
                unsigned char c = static_cast<unsigned char>(t[i]);
                size_t w = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
                size_t u = w == 4 ? 2 : 1;
                if (units + u > col.length) break;
                units += u;
                i = std::min(t.size(), i + w);
            }
            cut = i;
        } else if (t.size() > col.length) {
            cut = col.length;
            while (cut > 0 && is_cont(static_cast<unsigned char>(t[cut]))) --cut;
        }
    }
    if (cut < t.size()) {
        bool blanks = true;
        for (size_t i = cut; i < t.size() && blanks; ++i) blanks = t[i] == ' ';
        if (!blanks) {
            switch (ctx.settings->truncation) {
                case Truncation::Fail: return refuse(ctx, "value too long", col);
                case Truncation::Warn:
                    ++ctx.counters->warnings;
                    ++ctx.counters->truncated;
                    break;
                case Truncation::Ignore: break;
            }
        }
    }
    out->type = Value::Text;
    out->p = t.data();
    out->n = static_cast<uint32_t>(cut);
    return true;
}

// ---- boolean ---------------------------------------------------------------

bool conv_boolean(ColumnState &st, const ConvertContext &ctx, std::string_view t, Value *out)
{
    static constexpr std::string_view yes[] = {"true", "t", "1", "yes", "y", "on"};
    static constexpr std::string_view no[] = {"false", "f", "0", "no", "n", "off"};
    auto same = [&](std::string_view w) {
        if (w.size() != t.size()) return false;
        for (size_t i = 0; i < w.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(t[i])) != w[i]) return false;
        return true;
    };
    for (auto w : yes)
        if (same(w)) {
            out->type = Value::Int;
            out->i = 1;
            return true;
        }
    for (auto w : no)
        if (same(w)) {
            out->type = Value::Int;
            out->i = 0;
            return true;
        }
    return refuse(ctx, "invalid boolean", *st.col);
}

bool conv_unsupported(ColumnState &st, const ConvertContext &ctx, std::string_view, Value *)
{
    return refuse(ctx, "no conversion", *st.col);
}

ConvertFn g_converters[kColumnKinds] = {
    conv_integer, conv_integer,   conv_integer,   conv_integer,   conv_decimal,     conv_float,
    conv_float,   conv_money,     conv_string,    conv_string,    conv_string,      conv_string,
    conv_string,  conv_string,    conv_boolean,   conv_date,      conv_time,        conv_time,
    conv_time,    conv_timestamp, conv_timestamp, conv_timestamp, conv_unsupported,
};

constexpr const char *kKindNames[kColumnKinds] = {"tinyint",
                                                  "smallint",
                                                  "integer",
                                                  "bigint",
                                                  "decimal",
                                                  "float4",
                                                  "float8",
                                                  "money",
                                                  "char",
                                                  "varchar",
                                                  "text",
                                                  "c",
                                                  "nchar",
                                                  "nvarchar",
                                                  "boolean",
                                                  "ansidate",
                                                  "time without time zone",
                                                  "time with time zone",
                                                  "time with local time zone",
                                                  "timestamp without time zone",
                                                  "timestamp with time zone",
                                                  "timestamp with local time zone",
                                                  "unsupported"};

std::string lower_collapsed(std::string_view t)
{
    std::string o;
    for (char c : t) {
        if (is_blank(c)) {
            if (!o.empty() && o.back() != ' ') o.push_back(' ');
            continue;
        }
        o.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    while (!o.empty() && o.back() == ' ') o.pop_back();
    return o;
}

}  // namespace

const char *kind_name(ColumnKind k)
{
    int i = static_cast<int>(k);
    return i >= 0 && i < kColumnKinds ? kKindNames[i] : "unsupported";
}

ConvertFn converter_for(ColumnKind k) { return g_converters[static_cast<int>(k)]; }
void set_converter(ColumnKind k, ConvertFn fn)
{
    g_converters[static_cast<int>(k)] = fn ? fn : conv_unsupported;
}

bool truncation_from_text(std::string_view t, Truncation *out)
{
    std::string l = lower_collapsed(t);
    if (l == "ignore")
        *out = Truncation::Ignore;
    else if (l == "warn")
        *out = Truncation::Warn;
    else if (l == "fail")
        *out = Truncation::Fail;
    else
        return false;
    return true;
}

void column_type_from_text(std::string_view type_text, Column *col)
{
    col->type_text = std::string(type_text);
    std::string t = lower_collapsed(type_text);
    // Split "name(args) suffix".
    std::string base, suffix;
    int args[2] = {-1, -1};
    int nargs = 0;
    size_t lp = t.find('(');
    bool bad = false;
    if (lp != std::string::npos) {
        size_t rp = t.find(')', lp);
        if (rp == std::string::npos) {
            bad = true;
        } else {
            base = t.substr(0, lp);
            suffix = t.substr(rp + 1);
            std::string inner = t.substr(lp + 1, rp - lp - 1);
            size_t i = 0;
            while (i <= inner.size() && nargs < 2) {
                while (i < inner.size() && inner[i] == ' ') ++i;
                int v = 0, nd = 0;
                while (i < inner.size() && inner[i] >= '0' && inner[i] <= '9' && v < 100000)
                    v = v * 10 + (inner[i++] - '0'), ++nd;
                while (i < inner.size() && inner[i] == ' ') ++i;
                if (nd == 0) {
                    bad = true;
                    break;
                }
                args[nargs++] = v;
                if (i == inner.size()) break;
                if (inner[i] != ',') {
                    bad = true;
                    break;
                }
                ++i;
            }
            if (i < inner.size()) bad = true;
        }
    } else {
        base = t;
    }
    auto strip = [](std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        while (!s.empty() && s.front() == ' ') s.erase(0, 1);
        return s;
    };
    base = strip(base);
    suffix = strip(suffix);
    // "time with time zone" written without arguments.
    for (const char *w : {"time", "timestamp"}) {
        std::string ws = std::string(w) + " ";
        if (lp == std::string::npos && base.rfind(ws, 0) == 0) {
            suffix = base.substr(ws.size());
            base = w;
        }
    }
    col->kind = ColumnKind::Unsupported;
    col->length = 0;
    col->precision = 0;
    col->scale = 0;
    // Whether the database knows the type at all, whatever the loader can
    // make of it.
    col->known_type = eqrt_datatype(col->type_text.c_str(), nullptr, 0, nullptr) == 1;
    if (bad) return;
    auto is = [&](std::initializer_list<const char *> names) {
        for (const char *n : names)
            if (base == n) return true;
        return false;
    };
    auto no_args = [&] { return nargs == 0 && suffix.empty(); };
    if (is({"tinyint", "int1"}) && no_args())
        col->kind = ColumnKind::Integer1;
    else if (is({"smallint", "int2"}) && no_args())
        col->kind = ColumnKind::Integer2;
    else if (is({"integer", "int", "i", "int4"}) && no_args())
        col->kind = ColumnKind::Integer4;
    else if (is({"bigint", "int8"}) && no_args())
        col->kind = ColumnKind::Integer8;
    else if (is({"decimal", "dec", "numeric"}) && suffix.empty()) {
        col->kind = ColumnKind::Decimal;
        col->precision = nargs >= 1 ? args[0] : 5;
        col->scale = nargs >= 2 ? args[1] : 0;
    } else if (is({"float4", "real"}) && no_args())
        col->kind = ColumnKind::Float4;
    else if (is({"float8", "double precision", "f"}) && no_args())
        col->kind = ColumnKind::Float8;
    else if (is({"float"}) && suffix.empty() && nargs <= 1)
        col->kind = nargs == 1 && args[0] <= 24 ? ColumnKind::Float4 : ColumnKind::Float8;
    else if (is({"money"}) && no_args())
        col->kind = ColumnKind::Money;
    else if (suffix.empty() && nargs <= 1 &&
             is({"char", "character", "varchar", "character varying", "text", "vchar", "c", "nchar",
                 "nvarchar", "long varchar", "clob", "character large object", "char large object",
                 "long nvarchar", "nclob", "nchar large object",
                 "national character large object"})) {
        if (is({"char", "character"}))
            col->kind = ColumnKind::Char;
        else if (is({"varchar", "character varying"}))
            col->kind = ColumnKind::Varchar;
        else if (is({"text", "vchar", "long varchar", "clob", "character large object",
                     "char large object"}))
            col->kind = ColumnKind::Text;
        else if (is({"c"}))
            col->kind = ColumnKind::C;
        else if (is({"nchar"}))
            col->kind = ColumnKind::NChar;
        else if (is({"nvarchar"}))
            col->kind = ColumnKind::NVarchar;
        else
            col->kind = ColumnKind::Text;  // long nvarchar, nclob: no limit
        if (is({"long varchar", "clob", "character large object", "char large object",
                "long nvarchar", "nclob", "nchar large object",
                "national character large object"}) &&
            nargs > 0)
            col->kind = ColumnKind::Unsupported;
        col->length = nargs == 1 ? static_cast<uint32_t>(args[0])
                      : (col->kind == ColumnKind::Char || col->kind == ColumnKind::NChar ||
                         col->kind == ColumnKind::C)
                          ? 1
                          : 0;
    } else if (is({"boolean"}) && no_args())
        col->kind = ColumnKind::Boolean;
    else if (is({"ansidate", "date"}) && no_args())
        col->kind = ColumnKind::AnsiDate;
    else if (is({"time", "timestamp"}) && nargs <= 1) {
        bool ts = base == "timestamp";
        if (suffix.empty() || suffix == "without time zone")
            col->kind = ts ? ColumnKind::Timestamp : ColumnKind::Time;
        else if (suffix == "with time zone")
            col->kind = ts ? ColumnKind::TimestampTz : ColumnKind::TimeTz;
        else if (suffix == "with local time zone")
            col->kind = ts ? ColumnKind::TimestampLocal : ColumnKind::TimeLocal;
        if (col->kind != ColumnKind::Unsupported)
            col->precision = nargs == 1 ? args[0] : (ts ? 6 : 0);
    }
}

std::string check_column(const Column &col)
{
    std::string head = "column '" + col.name + "' of type '" +
                       (col.type_text.empty() ? kind_name(col.kind) : col.type_text) + "'";
    if (!col.known_type) return head + " cannot be loaded: type not supported";
    if (col.kind == ColumnKind::Unsupported || col.kind >= ColumnKind::Count_ ||
        converter_for(col.kind) == conv_unsupported)
        return head + " cannot be loaded: no conversion from text";
    if (col.kind == ColumnKind::Decimal &&
        (col.precision < 1 || col.precision > kMaxDecimalPrecision || col.scale < 0 ||
         col.scale > col.precision))
        return head + ": precision must be 1 to 39 and scale 0 to the precision";
    if (is_date_kind(col.kind)) {
        if (col.kind != ColumnKind::AnsiDate && (col.precision < 0 || col.precision > 9))
            return head + ": fractional-second precision must be 0 to 9";
        for (const DateFormat &f : col.formats) {
            if (f.iso) continue;
            bool date_col = col.kind == ColumnKind::AnsiDate;
            bool time_col = col.kind == ColumnKind::Time || col.kind == ColumnKind::TimeTz ||
                            col.kind == ColumnKind::TimeLocal;
            if ((date_col || !time_col) && !f.has_date)
                return head + ": date format '" + f.text + "' needs a year, a month and a day";
            if (date_col && f.has_time)
                return head + ": date format '" + f.text + "' has time fields";
            if (time_col && !f.has_time)
                return head + ": time format '" + f.text + "' needs an hour";
            if (time_col && f.has_date)
                return head + ": time format '" + f.text + "' has date fields";
        }
    } else if (!col.formats.empty()) {
        return head + ": a date format is not allowed";
    }
    return {};
}

void settle_settings(ConvertSettings *s)
{
    time_t now = time(nullptr);
    if (s->current_year == 0) {
        struct tm tmv;
        gmtime_r(&now, &tmv);
        s->current_year = tmv.tm_year + 1900;
    }
    if (s->today_days == INT64_MIN) s->today_days = static_cast<int64_t>(now) / 86400;
}

bool convert_field(ColumnState &st, const ConvertContext &ctx, std::string_view text, bool is_null,
                   Value *out)
{
    const Column &col = *st.col;
    if (!is_null && !is_character_kind(col.kind)) {
        text = trim(text);
        if (text.empty()) {
            if (!ctx.settings->nonchar_blank_null) return refuse(ctx, "empty value", col);
            is_null = true;
        }
    }
    if (is_null) {
        if (col.nullable) {
            *out = Value{};
            return true;
        }
        if (!ctx.settings->notnull_empty || is_date_kind(col.kind)) {
            ctx.reason->assign("NULL value in a NOT NULL column");
            return false;
        }
        // The type's empty value.
        switch (col.kind) {
            case ColumnKind::Float4:
            case ColumnKind::Float8:
            case ColumnKind::Money:
                out->type = Value::Real;
                out->d = 0;
                return true;
            case ColumnKind::Decimal: return conv_decimal(st, ctx, "0", out);
            default:
                if (is_character_kind(col.kind)) {
                    out->type = Value::Text;
                    out->p = "";
                    out->n = 0;
                } else {
                    out->type = Value::Int;
                    out->i = 0;
                }
                return true;
        }
    }
    out->exact_int = false;
    return g_converters[static_cast<int>(col.kind)](st, ctx, text, out);
}

}  // namespace zload
