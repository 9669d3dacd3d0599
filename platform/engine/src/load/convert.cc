// Converters of the numeric, money, character and boolean kinds, the
// converter table and the column set-up. Dates and times: datetime.cc.
#include "load/convert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <cm.h>
#include <datadir.h>
#include <eqrt_engine.h>

#include "load/datetime.h"
#include "load/facility.h"
#include "load/rejects.h"

namespace zload {

namespace {

// Only space and tab count as blanks, for trimming fields as for collapsing type text; other
// whitespace such as a carriage return stays part of the value.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Strips leading and trailing blanks by moving two indexes inward, so the result is a view into
// the same bytes with no copy; an all-blank field gives an empty view.
std::string_view trim(std::string_view t)
{
    size_t b = 0, e = t.size();
    while (b < e && is_blank(t[b])) ++b;
    while (e > b && is_blank(t[e - 1])) --e;
    return t.substr(b, e - b);
}

// Builds a reason such as "no conversion for integer" from the message and the column's declared
// type, and always returns false so that a converter can end with "return refuse(...)".
bool refuse(const ConvertContext &ctx, std::string_view what, const Column &col)
{
    ctx.reason->assign(what);
    ctx.reason->append(" for ");
    ctx.reason->append(type_name(col));
    return false;
}

// ---- character kinds -------------------------------------------------------

bool is_cont(unsigned char c) { return (c & 0xC0) == 0x80; }

// Cuts a character value to the column's length and applies the truncation setting. The result
// points into the field's own bytes, so it stays valid only as long as the field's text does.
bool conv_string(ColumnState &st, const ConvertContext &ctx, std::string_view t, Value *out)
{
    const Column &col = *st.col;
    // With no length (0), cut stays at the full size and the value is kept whole.
    size_t cut = t.size();
    if (col.length > 0) {
        // A national column counts UTF-16 units from each lead byte. With a limit of 3, "a😀b"
        // costs 1, then 2 more for the four-byte emoji, and "b" would make 4, so the loop stops
        // with cut at 5 bytes.
        if (col.kind == ColumnKind::NChar || col.kind == ColumnKind::NVarchar) {
            // The limit counts UTF-16 code units.
            size_t units = 0, i = 0;
            while (i < t.size()) {
                unsigned char c = static_cast<unsigned char>(t[i]);
                size_t w = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
                size_t u = w == 4 ? 2 : 1;
                if (units + u > col.length) break;
                units += u;
                // The min keeps i within the field when a multi-byte sequence is cut short at its
                // end.
                i = std::min(t.size(), i + w);
            }
            // Here cut always lands on a character boundary, because i advances one whole sequence
            // at a time.
            cut = i;
        } else if (t.size() > col.length) {
            // For the other kinds the limit is in bytes. The cut then steps back over continuation
            // bytes, so a character is never split: "aé" into a length of 2 keeps only "a".
            cut = col.length;
            while (cut > 0 && is_cont(static_cast<unsigned char>(t[cut]))) --cut;
        }
    }
    // Only a cut that drops something other than spaces counts as truncation. Trailing spaces are
    // dropped silently, but a tab counts as data.
    if (cut < t.size()) {
        bool blanks = true;
        for (size_t i = cut; i < t.size() && blanks; ++i) blanks = t[i] == ' ';
        if (!blanks) {
            // Fail rejects the row, Warn keeps the shortened value and counts it, and Ignore keeps
            // it without a trace.
            switch (ctx.settings->truncation) {
                case Truncation::Fail: *ctx.reason = too_long_reason(col, t); return false;
                case Truncation::Warn:
                    ++ctx.counters->warnings;
                    ++ctx.counters->truncated;
                    if (ctx.note) *ctx.note = "value cut to " + std::to_string(cut) + " bytes";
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

// The table's entry for kinds with no conversion. check_column compares a kind's converter to this
// function and refuses the column at set-up.
bool conv_unsupported(ColumnState &st, const ConvertContext &ctx, std::string_view, Value *)
{
    return refuse(ctx, "no conversion", *st.col);
}

// A field that is not UTF-8 (the load was told not to check) into a
// character column with a length. The database's string move copies whole
// characters only and would drop a broken sequence and all after it: the
// bytes are kept as they are instead, with the length counted in bytes and
// cut by the truncation setting as any other value. Columns whose type
// cannot hold such bytes as they are refuse the field: c (printable
// characters only) and the national types (UTF-16).
bool conv_unchecked(ColumnState &st, const ConvertContext &ctx, std::string_view t, Value *out)
{
    // The national flag is tested as well as the kind, because long nvarchar and nclob are read as
    // Text.
    const ColumnKind k = st.col->kind;
    if (st.col->national ||
        (k != ColumnKind::Char && k != ColumnKind::Varchar && k != ColumnKind::Text)) {
        ctx.reason->assign("invalid UTF-8");
        return false;
    }
    // Length and truncation are handled as for any value, in bytes, because the bytes were never
    // checked.
    if (!conv_string(st, ctx, t, out)) return false;
    // text holds no NUL bytes: the database makes them blanks.
    const std::string_view kept(out->p, out->n);
    // The copy goes to the column's scratch buffer, which is reused row after row, so the value
    // stays valid only until the next field of this column. The length does not change, because
    // each NUL becomes one blank.
    if (k == ColumnKind::Text && kept.find('\0') != std::string_view::npos) {
        std::string &o = st.scratch;
        o.assign(kept);
        std::replace(o.begin(), o.end(), '\0', ' ');
        ++ctx.counters->warnings;
        out->p = o.data();
    }
    return true;
}

// Character kinds with a length go through the facility; those without one
// (long varchar, text without a length) keep every byte as written.
bool conv_character(ColumnState &st, const ConvertContext &ctx, std::string_view t, Value *out)
{
    // Only UTF-8 installations move whole characters; the others move bytes.
    // National values are UTF-16: they take characters only, with a length
    // or without one. Other values without a length keep every byte.
    const bool no_check =
        !CM_isUTF8 || ctx.valid_utf8 || (st.col->length == 0 && !st.col->national);
    // Pure ASCII is tested first as the cheaper check; a field counts as unchecked only when it is
    // neither ASCII nor valid UTF-8 and checking applies.
    const bool unchecked = !no_check && !is_ascii(t) && !is_valid_utf8(t);
    // Without a length there is no facility step: invalid bytes are refused, otherwise the bytes
    // are kept by conv_string, which cuts nothing because the length is 0.
    if (st.col->length == 0) {
        if (unchecked) {
            ctx.reason->assign("invalid UTF-8");
            return false;
        }
        return conv_string(st, ctx, t, out);
    }
    // Invalid bytes into a column with a length bypass the facility.
    if (unchecked) return conv_unchecked(st, ctx, t, out);
    return conv_facility(st, ctx, t, out);
}

// Date, time and timestamp columns with formats of the load command's own
// (-d) are read by those formats; the others by the database's rules.
bool conv_dated(ColumnState &st, const ConvertContext &ctx, std::string_view t, Value *out)
{
    // Formats given by -d take over the parsing entirely; an empty list leaves it to the facility.
    const Column &col = *st.col;
    if (col.formats.empty()) return conv_facility(st, ctx, t, out);
    if (col.kind == ColumnKind::AnsiDate) return conv_date(st, ctx, t, out);
    if (col.kind == ColumnKind::Time || col.kind == ColumnKind::TimeTz ||
        col.kind == ColumnKind::TimeLocal)
        return conv_time(st, ctx, t, out);
    return conv_timestamp(st, ctx, t, out);
}

// One entry per ColumnKind, in the enum's order: entries 8 to 13 are Char to NVarchar, 15 to 21
// are AnsiDate to TimestampLocal, and the last is Unsupported. Adding or reordering a kind means
// editing this table, kKindNames and the switches below together. set_converter writes into it at
// run time.
ConvertFn g_converters[kColumnKinds] = {
    conv_facility,  conv_facility,  conv_facility,    conv_facility,  conv_facility,
    conv_facility,  conv_facility,  conv_facility,    conv_character, conv_character,
    conv_character, conv_character, conv_character,   conv_character, conv_facility,
    conv_dated,     conv_dated,     conv_dated,       conv_dated,     conv_dated,
    conv_dated,     conv_dated,     conv_facility,    conv_facility,  conv_facility,
    conv_facility,  conv_facility,  conv_facility,    conv_facility,  conv_facility,
    conv_facility,  conv_facility,  conv_unsupported,
};

// Names indexed by ColumnKind, in the same order as g_converters; they are used in messages when a
// column has no declared type text.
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
                                                  "orvanedate",
                                                  "interval year to month",
                                                  "interval day to second",
                                                  "byte",
                                                  "byte varying",
                                                  "bit",
                                                  "bit varying",
                                                  "uuid",
                                                  "ipv4",
                                                  "ipv6",
                                                  "unsupported"};

// Lower-cases the text and folds each run of blanks to one space, dropping blanks at both ends: "
// Double\tPRECISION " becomes "double precision". This lets type and setting names match however
// they were spaced.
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
    // Out-of-range values, including Count_, give "unsupported" rather than reading past the
    // table.
    return i >= 0 && i < kColumnKinds ? kKindNames[i] : "unsupported";
}

ConvertFn converter_for(ColumnKind k) { return g_converters[static_cast<int>(k)]; }
void set_converter(ColumnKind k, ConvertFn fn)
{
    // A null converter installs conv_unsupported, so check_column refuses that kind at set-up
    // instead of a null call at load time.
    g_converters[static_cast<int>(k)] = fn ? fn : conv_unsupported;
}

// Matches case-insensitively and ignores surrounding blanks (" WARN " gives Warn). On an unknown
// word it returns false and leaves *out untouched.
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

// The declared text is kept as written for messages, while parsing works on the collapsed
// lower-case copy.
void column_type_from_text(std::string_view type_text, Column *col)
{
    col->type_text = std::string(type_text);
    std::string t = lower_collapsed(type_text);
    // Split "name(args) suffix".
    std::string base, suffix;
    int args[2] = {-1, -1};
    int nargs = 0;
    // Only the first "(" and the first ")" after it are used; any text after ")" becomes the
    // suffix, as in "timestamp(3) with time zone".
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
            // Reads at most two comma-separated numbers. "()" and "(10,)" fail on a missing digit,
            // and "(1,2,3)" fails because text remains after two numbers.
            while (i <= inner.size() && nargs < 2) {
                while (i < inner.size() && inner[i] == ' ') ++i;
                int v = 0, nd = 0;
                // Digits stop being taken once v reaches 100000, so at most six digits fit. For
                // "(1000000)" the seventh digit is left over and is not a comma, so the type is
                // marked bad and int cannot overflow.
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
    // The kind is reset before the syntax check, so a malformed declaration returns as Unsupported
    // with no length, precision or scale.
    col->kind = ColumnKind::Unsupported;
    col->length = 0;
    col->precision = 0;
    col->scale = 0;
    col->national = false;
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
        // A bare "decimal" means decimal(5,0), and "decimal(10)" means scale 0.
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
        col->national = is({"nchar", "nvarchar", "long nvarchar", "nclob", "nchar large object",
                            "national character large object"});
        // Large-object types take no length: one written with a length is left Unsupported.
        if (is({"long varchar", "clob", "character large object", "char large object",
                "long nvarchar", "nclob", "nchar large object",
                "national character large object"}) &&
            nargs > 0)
            col->kind = ColumnKind::Unsupported;
        // The length defaults to 1 for char, nchar and c, and to 0 (no limit) for the varying and
        // text kinds.
        col->length = nargs == 1 ? static_cast<uint32_t>(args[0])
                      : (col->kind == ColumnKind::Char || col->kind == ColumnKind::NChar ||
                         col->kind == ColumnKind::C)
                          ? 1
                          : 0;
    } else if (is({"boolean"}) && no_args())
        col->kind = ColumnKind::Boolean;
    else if (is({"ansidate", "date"}) && no_args())
        col->kind = ColumnKind::AnsiDate;
    else if (is({"orvanedate"}) && no_args())
        col->kind = ColumnKind::OrvaneDate;
    else if (is({"interval year to month"}) && no_args())
        col->kind = ColumnKind::IntervalYM;
    else if (is({"interval day to second"}) && suffix.empty() && nargs <= 1) {
        col->kind = ColumnKind::IntervalDS;
        col->precision = nargs == 1 ? args[0] : 6;
    } else if (is({"byte", "binary"}) && suffix.empty() && nargs <= 1) {
        col->kind = ColumnKind::Byte;
        col->length = nargs == 1 ? static_cast<uint32_t>(args[0]) : 1;
    } else if (is({"varbyte", "byte varying", "binary varying", "varbinary"}) && suffix.empty() &&
               nargs == 1) {
        col->kind = ColumnKind::VarByte;
        col->length = static_cast<uint32_t>(args[0]);
    } else if (is({"bit"}) && suffix.empty() && nargs <= 1) {
        col->kind = ColumnKind::Bit;
        col->length = nargs == 1 ? static_cast<uint32_t>(args[0]) : 1;
    } else if (is({"bit varying"}) && suffix.empty() && nargs == 1) {
        col->kind = ColumnKind::VarBit;
        col->length = static_cast<uint32_t>(args[0]);
    } else if (is({"uuid"}) && no_args())
        col->kind = ColumnKind::Uuid;
    else if (is({"ipv4"}) && no_args())
        col->kind = ColumnKind::Ipv4;
    else if (is({"ipv6"}) && no_args())
        col->kind = ColumnKind::Ipv6;
    else if (is({"time", "timestamp"}) && nargs <= 1) {
        bool ts = base == "timestamp";
        // An unknown suffix leaves the kind Unsupported, and then precision stays 0.
        if (suffix.empty() || suffix == "without time zone")
            col->kind = ts ? ColumnKind::Timestamp : ColumnKind::Time;
        else if (suffix == "with time zone")
            col->kind = ts ? ColumnKind::TimestampTz : ColumnKind::TimeTz;
        else if (suffix == "with local time zone")
            col->kind = ts ? ColumnKind::TimestampLocal : ColumnKind::TimeLocal;
        if (col->kind != ColumnKind::Unsupported)
            col->precision = nargs == 1 ? args[0] : (ts ? 6 : 0);
    }
    set_facility_type(col);
}

namespace {

// Lengths the facility's values of a column take.
constexpr uint32_t kMaxCharLength = 32000;

}  // namespace

// Derives the facility's type id, stored length and precision from the kind. Kinds not listed keep
// id 0, which later checks read as "no facility type".
void set_facility_type(Column *col)
{
    const uint32_t n = col->length;
    // The length is capped at one past the loadable maximum. This keeps the int32 arithmetic below
    // (2 * len + 2, and so on) in range, while an oversized column still reads as too long.
    const int32_t len = static_cast<int32_t>(std::min(n, kMaxCharLength + 1));
    int16_t id = 0;
    int32_t length = 0;
    int16_t prec = 0;
    switch (col->kind) {
        case ColumnKind::Integer1: id = 30, length = 1; break;
        case ColumnKind::Integer2: id = 30, length = 2; break;
        case ColumnKind::Integer4: id = 30, length = 4; break;
        case ColumnKind::Integer8: id = 30, length = 8; break;
        case ColumnKind::Decimal:
            id = 10;
            // Two digits per byte plus one: precision 10 stores in 6 bytes.
            length = col->precision / 2 + 1;
            // Precision goes in the high byte and scale in the low byte: decimal(10,2) gives 10 *
            // 256 + 2 = 2562.
            prec = static_cast<int16_t>(col->precision * 256 + col->scale);
            break;
        case ColumnKind::Float4: id = 31, length = 4; break;
        case ColumnKind::Float8: id = 31, length = 8; break;
        case ColumnKind::Money: id = 5, length = 8; break;
        case ColumnKind::Char:
        case ColumnKind::Varchar: id = 21, length = len + 2; break;
        case ColumnKind::Text: id = 37, length = len + 2; break;
        case ColumnKind::C: id = 32, length = len; break;
        case ColumnKind::NChar: id = 26, length = 2 * len; break;
        case ColumnKind::NVarchar: id = 27, length = 2 * len + 2; break;
        case ColumnKind::Boolean: id = 38, length = 1; break;
        case ColumnKind::AnsiDate: id = 4, length = 4; break;
        case ColumnKind::Time: id = 6, length = 10; break;
        case ColumnKind::TimeTz: id = 7, length = 10; break;
        case ColumnKind::TimeLocal: id = 8, length = 10; break;
        case ColumnKind::Timestamp: id = 9, length = 14; break;
        case ColumnKind::TimestampTz: id = 18, length = 14; break;
        case ColumnKind::TimestampLocal: id = 19, length = 14; break;
        case ColumnKind::OrvaneDate: id = 3, length = 12; break;
        case ColumnKind::IntervalYM: id = 33, length = 3; break;
        case ColumnKind::IntervalDS: id = 34, length = 12; break;
        case ColumnKind::Byte: id = 23, length = len; break;
        case ColumnKind::VarByte: id = 24, length = len + 2; break;
        case ColumnKind::Bit:
        case ColumnKind::VarBit:
            id = col->kind == ColumnKind::Bit ? 14 : 15;
            // Bits are rounded up to whole bytes, plus 4 for the varying kind; the precision keeps
            // the bits used in the last byte. bit(10) gives 2 bytes and a precision of 2.
            length = (len + 7) / 8 + (col->kind == ColumnKind::VarBit ? 4 : 0);
            prec = static_cast<int16_t>(len % 8);
            break;
        case ColumnKind::Uuid: id = 55, length = 16; break;
        case ColumnKind::Ipv4: id = 66, length = 4; break;
        case ColumnKind::Ipv6: id = 67, length = 16; break;
        default: break;
    }
    // Time and timestamp kinds carry their fractional-second digits as the precision, which
    // replaces whatever the switch left there.
    if (is_date_kind(col->kind) && col->kind != ColumnKind::AnsiDate)
        prec = static_cast<int16_t>(col->precision);
    if (col->kind == ColumnKind::IntervalDS) prec = static_cast<int16_t>(col->precision);
    col->adf_type = id;
    col->adf_length = length;
    col->adf_prec = prec;
}

namespace {

// The start of a set-up check's message: the column and its type as declared.
std::string column_head(const Column &col)
{
    // Uses the declared text when there is one, so messages show the type as the user wrote it.
    return "column '" + col.name + "' of type '" +
           (col.type_text.empty() ? kind_name(col.kind) : col.type_text) + "'";
}

}  // namespace

// The checks run in a fixed order and the first failure is returned, so a column reports at most
// one problem per run.
std::string check_column(const Column &col)
{
    const std::string head = column_head(col);
    if (!col.known_type) {
        // Where the types a load takes are listed: the guide among the
        // command's run-time data files, installed beside it.
        const std::string listed = " (the types a load takes: " + compat_data_dir("") +
                                   "/LOADING.md, Values by column type)";
        // A type made only of blanks is reported as having no declared type, not as an unsupported
        // one.
        if (col.type_text.find_first_not_of(" \t") == std::string::npos)
            return "column '" + col.name + "' cannot be loaded: it has no declared type" + listed;
        return head + " cannot be loaded: type not supported" + listed;
    }
    // A kind beyond the table, or one whose converter is conv_unsupported (including after
    // set_converter with null), cannot be loaded.
    if (col.kind == ColumnKind::Unsupported || col.kind >= ColumnKind::Count_ ||
        converter_for(col.kind) == conv_unsupported)
        return head + " cannot be loaded: no conversion from text";
    if (col.kind == ColumnKind::Decimal &&
        (col.precision < 1 || col.precision > kMaxDecimalPrecision || col.scale < 0 ||
         col.scale > col.precision))
        return head + ": precision must be 1 to 39 and scale 0 to the precision";
    if (col.kind == ColumnKind::IntervalDS && (col.precision < 0 || col.precision > 9))
        return head + ": fractional-second precision must be 0 to 9";
    // Only kinds with a facility type are limited here. Text gets its own test below, and Text
    // without a length (0) always passes it.
    if (col.length > kMaxCharLength && col.adf_type != 0 && col.kind != ColumnKind::Text)
        return head + ": a length of at most 32000 is loadable";
    if (col.kind == ColumnKind::Text && col.length > kMaxCharLength)
        return head + ": a length of at most 32000 is loadable";
    // For date kinds the format check decides, and its result is returned directly.
    if (is_date_kind(col.kind)) {
        if (col.kind != ColumnKind::AnsiDate && (col.precision < 0 || col.precision > 9))
            return head + ": fractional-second precision must be 0 to 9";
        return check_date_formats(col);
    }
    // Formats given for a column of any other kind are refused.
    if (!col.formats.empty()) return head + ": a date format is not allowed";
    return {};
}

std::string check_date_formats(const Column &col)
{
    if (!is_date_kind(col.kind)) return {};
    const bool date_col = col.kind == ColumnKind::AnsiDate;
    const bool time_col = col.kind == ColumnKind::Time || col.kind == ColumnKind::TimeTz ||
                          col.kind == ColumnKind::TimeLocal;
    const std::string head = column_head(col);
    for (const DateFormat &f : col.formats) {
        // Named ISO forms fit every date kind and are not checked.
        if (f.iso) continue;
        // A date needs its three parts and no time; a time an hour and no
        // date; a timestamp the three parts of its date.
        if (!time_col && !f.has_date)
            return head + ": date format '" + f.text + "' needs a year, a month and a day";
        if (date_col && f.has_time_field)
            return head + ": date format '" + f.text + "' has time fields";
        if (time_col && !f.has_time) return head + ": time format '" + f.text + "' needs an hour";
        if (time_col && f.has_date_field)
            return head + ": time format '" + f.text + "' has date fields";
    }
    return {};
}

// Lower-cases only ASCII letters and keeps the declared spacing: "VARCHAR(8)" becomes
// "varchar(8)".
std::string type_name(const Column &col)
{
    if (col.type_text.empty()) return kind_name(col.kind);
    std::string t = col.type_text;
    for (char &c : t)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return t;
}

std::string too_long_reason(const Column &col, std::string_view text)
{
    std::string measure;
    // Counts the way conv_string limits: each non-continuation byte is one unit, and a four-byte
    // lead counts two. So "a😀" measures 3 UTF-16 units.
    if (col.kind == ColumnKind::NChar || col.kind == ColumnKind::NVarchar) {
        size_t units = 0;
        for (unsigned char c : text)
            if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
        measure = std::to_string(units) + (units == 1 ? " UTF-16 unit" : " UTF-16 units");
    } else if (col.kind == ColumnKind::Bit || col.kind == ColumnKind::VarBit) {
        size_t bits = 0;
        // Only '0' and '1' characters count as bits, so separators or other characters in the text
        // are not measured.
        for (char c : text) bits += c == '0' || c == '1';
        measure = std::to_string(bits) + (bits == 1 ? " bit" : " bits");
    } else {
        measure = std::to_string(text.size()) + (text.size() == 1 ? " byte" : " bytes");
    }
    return "value does not fit " + type_name(col) + " (" + measure +
           ") and QX_KPLOAD_STRING_TRUNCATION is fail";
}

// Must run before conversions that need the facility session. Each call makes a new session and
// drops any earlier one.
bool settle_settings(ConvertSettings *s, std::string *err)
{
    time_t now = time(nullptr);
    if (s->current_year == 0) {
        struct tm tmv;
        // The current year is taken in UTC, as is the day count below.
        gmtime_r(&now, &tmv);
        s->current_year = tmv.tm_year + 1900;
    }
    // Integer division by 86400 turns seconds since 1970 into whole days.
    if (s->today_days == INT64_MIN) s->today_days = static_cast<int64_t>(now) / 86400;
    s->facility = std::make_shared<FacilitySession>();
    if (!facility_session_setup(s->facility.get(), *s)) {
        if (err) *err = s->facility->error;
        return false;
    }
    return true;
}

namespace {

// Trimming and blank handling happen before NULL handling, so a blank field can become NULL and
// then go through the NOT NULL rules.
bool convert_text(ColumnState &st, const ConvertContext &ctx, std::string_view text, bool is_null,
                  Value *out)
{
    const Column &col = *st.col;
    // Character and byte kinds keep their blanks; every other kind is trimmed first.
    if (!is_null && !keeps_blanks(col.kind)) {
        const std::string_view given = text;
        text = trim(text);
        if (text.empty()) {
            if (ctx.settings->nonchar_blank_null) {
                is_null = true;
            } else {
                // A type may take empty or blank text as a value of its own
                // (orvanedate's empty date, money's 0): the database decides.
                // Tabs are blanks here as everywhere around such a value.
                out->exact_int = false;
                // The converter sees "" only for a truly empty field; any blank-only field reaches
                // it as one space. The database's own meaning of a blank value, if the type has
                // one, then decides.
                const std::string_view blank = given.empty() ? "" : " ";
                // exact_int is cleared before this call, as before the main conversion, so a flag
                // left from an earlier value cannot survive.
                if (g_converters[static_cast<int>(col.kind)](st, ctx, blank, out)) return true;
                return refuse(ctx, "empty value", col);
            }
        }
    }
    if (is_null) {
        if (col.nullable) {
            *out = Value{};
            return true;
        }
        // The empty-value fallback needs both the setting and a kind at or before Boolean in the
        // enum.
        if (!ctx.settings->notnull_empty || !has_empty_value(col.kind)) {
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
            // Decimal goes through the facility so that its zero takes the same text form as any
            // other decimal value.
            case ColumnKind::Decimal: return conv_facility(st, ctx, "0", out);
            default:
                // Character kinds get an empty string; the integer kinds and Boolean get 0.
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

}  // namespace

// The blob flag is set before conversion because it depends only on the kind, and converters that
// write text do not set it themselves.
bool convert_field(ColumnState &st, const ConvertContext &ctx, std::string_view text, bool is_null,
                   Value *out)
{
    // Set first, so that the conversion is the last step (a NULL clears it).
    out->blob = stored_as_blob(st.col->kind);
    return convert_text(st, ctx, text, is_null, out);
}

}  // namespace zload
