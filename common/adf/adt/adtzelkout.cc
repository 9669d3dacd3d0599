// Escaping of texts for the column-store engine's query syntax, and values
// written in that syntax (typed constants, NULL placeholders).
//
// adf_zelk_escape_string prepares a text for a single-quoted constant of the
// engine's query algebra; adf_zelk_escape_json_string for a string inside
// JSON.  Both work in place on a NUL-terminated text held in a buffer of
// `size` bytes: either the whole escaped text and its NUL fit and 0 is
// returned, or the text is left exactly as it was and -1 is returned.
//
// The JSON form escapes every byte below 0x20, not only the five with short
// forms: the others become \u00XX, so the result is always a valid JSON
// string body (RFC 8259 forbids raw control characters there).

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "adc.h"
#include "adf.h"
#include "adicalclen.h"
#include "adirtab.h"
#include "adtzelk.h"
#include "aduhex.h"
#include "adustr.h"
#include "aduucore.h"
#include "st.h"

namespace {

// Bytes of the escaped form of one byte, or 1 when it stays as it is.
size_t quote_width(unsigned char c) { return (c == '\'' || c == '\\') ? 2 : 1; }

// Short JSON escape letter of c, or 0 when c has none.
char json_short(unsigned char c)
{
    switch (c) {
        case '\b': return 'b';
        case '\t': return 't';
        case '\n': return 'n';
        case '\f': return 'f';
        case '\r': return 'r';
        case '"': return '"';
        case '\\': return '\\';
        default: return 0;
    }
}

size_t json_width(unsigned char c)
{
    if (json_short(c) != 0) return 2;
    return c < 0x20 ? 6 : 1;  // \u00XX
}

// Writes the escaped form of c ending just before `end`; returns the new end.
char *put_quoted(char *end, unsigned char c)
{
    *--end = static_cast<char>(c);
    if (quote_width(c) == 2) *--end = '\\';
    return end;
}

char *put_json(char *end, unsigned char c)
{
    static const char hex[] = "0123456789abcdef";
    if (char s = json_short(c)) {
        *--end = s;
        *--end = '\\';
    } else if (c < 0x20) {
        *--end = hex[c & 0xF];
        *--end = hex[c >> 4];
        *--end = '0';
        *--end = '0';
        *--end = 'u';
        *--end = '\\';
    } else {
        *--end = static_cast<char>(c);
    }
    return end;
}

// Escapes text in place: measures first, so nothing is written unless the
// result fits; then rewrites from the back, which never overtakes the bytes
// still to be read because every byte only grows.
template <size_t (*Width)(unsigned char), char *(*Put)(char *, unsigned char)>
int escape_in_place(char *text, size_t size)
{
    // A null pointer or a zero-sized buffer is refused before strnlen reads any memory.
    if (text == nullptr || size == 0) return -1;
    // A text that is not terminated inside its buffer is refused untouched.
    const size_t len = strnlen(text, size);
    if (len == size) return -1;

    // This first pass only measures the escaped length. An escape that cannot fit therefore
    // returns -1 before any byte of text has changed.
    size_t out_len = 0;
    for (size_t i = 0; i < len; ++i) {
        out_len += Width(static_cast<unsigned char>(text[i]));
        if (out_len >= size)  // the NUL would not fit
            return -1;
    }
    // If nothing needs escaping, the text is already in its final form and the rewrite pass is
    // skipped.
    if (out_len == len) return 0;

    // Example: a'b in a 5-byte buffer measures 1+2+1 = 4 bytes. The NUL goes at index 4, and the
    // walk back from b puts b at 3, \' at 1..2 and a at 0.
    text[out_len] = '\0';
    char *end = text + out_len;
    // Reading text[i] while writing below end works because end never drops below i+1. Each byte's
    // width is at least 1, so the output still to be written always covers at least the unread
    // prefix.
    for (size_t i = len; i-- > 0;) end = Put(end, static_cast<unsigned char>(text[i]));
    return 0;
}

}  // namespace

// Puts a backslash before each ' and \, with the 0 or -1 outcome of escape_in_place.
extern "C" int adf_zelk_escape_string(char *text, size_t size)
{
    return escape_in_place<quote_width, put_quoted>(text, size);
}

extern "C" int adf_zelk_escape_json_string(char *text, size_t size)
{
    return escape_in_place<json_width, put_json>(text, size);
}

// ---- Values in the engine's syntax ------------------------------------------

extern "C" const char *const zelk_ints[9] = {nullptr, "schr",  "ssht",  nullptr, "sint",
                                             nullptr, nullptr, nullptr, "slng"};
// Both tables are indexed by byte length 0..8. Every use checks that the length is in that range
// and that the slot is non-null, and an empty slot means no name for that width.
extern "C" const char *const zelk_flts[9] = {nullptr, nullptr, "hlf",   nullptr, "flt",
                                             nullptr, nullptr, nullptr, "dbl"};

namespace {

constexpr char kUnit[] = "common/adf/adt/adtzelkout";

// Raises one fixed error code through aduErrorFcn, passing the caller's line and the message with
// its length. Callers return the result as their own status.
int32_t seam_error(AdfControlBlock *cb, const char *text, int32_t line)
{
    return aduErrorFcn(cb, 0x29998, kUnit, line, 2, static_cast<int32_t>(std::strlen(text)), text);
}

// Gives the opening of a typed constructor, with a leading space. Callers append a quoted literal
// and ")". A null return sends numeric, byte, vector and unlisted types down the other paths of
// adt_zelk_print.
const char *constructor(int32_t t)
{
    switch (t) {
        case 3:
        case 4: return " date(";
        case 5: return " money(";
        case 6: return " time(";
        case 7: return " timetz(";
        case 8: return " timeltz(";
        case 9: return " timestamp(";
        case 18: return " timestamptz(";
        case 19: return " timestampltz(";
        case 33: return " intervalym(";
        case 34: return " intervalds(";
        case 55: return " uuid(";
        case 66: return " inet4(";
        case 67: return " inet6(";
        case 38: return " bool(";
        case 20:
        case 26:
        case 32: return " char(";
        case 21:
        case 27:
        case 37: return " str(";
        default: return nullptr;
    }
}

// Reads dt_class only for ids 0..ADI_PERTYPE_IDS-1, so a negative or too-large id gets class 0
// instead of indexing outside the table.
int32_t type_class(int32_t t) { return t >= 0 && t < ADI_PERTYPE_IDS ? dt_class[t] : 0; }

// These two types are printed as hex literals (0x... or 0@...), never inside a constructor or
// quotes.
bool is_byte_type(int32_t t) { return t == 23 || t == 24; }

// A text buffer that frees itself.
struct Buffer {
    std::unique_ptr<char[]> data;
    size_t size = 0;
    // Replaces any earlier buffer. On allocation failure data is null and size is 0, so callers
    // must test the result. The zero fill keeps a shorter copy NUL-terminated.
    bool make(size_t n)
    {
        data.reset(new (std::nothrow) char[n]);
        size = data ? n : 0;
        if (data) std::memset(data.get(), 0, n);
        return data != nullptr;
    }
    char *get() const { return data.get(); }
};

// The element type of a vector as the engine names it ('' for others).
std::string element_name(const DataValue &element)
{
    const int32_t t = adf_base_type(element.db_datatype);
    const int32_t len = element.db_length;
    char buf[64] = "";
    if (t == 30 && len >= 0 && len <= 8 && zelk_ints[len]) return zelk_ints[len];
    if (t == 31 && len >= 0 && len <= 8 && zelk_flts[len]) return zelk_flts[len];
    if (t == 10) {
        // Precision is the high byte of db_prec and scale the low byte, so db_prec 0x0A02 gives
        // decimal(10, 2).
        std::snprintf(buf, sizeof buf, "decimal(%d, %d)", element.db_prec >> 8,
                      element.db_prec & 0xFF);
        return buf;
    }
    return "";
}

// The element type and extent of a vector value; false for an array or a
// descriptor that cannot be read.
bool vector_facts(AdfControlBlock *cb, DataValue *value, std::string *elem, long *extent)
{
    // Only metaloc values -3 through -6 are taken as carrying a readable descriptor. Any other
    // value returns false without calling the meta routines.
    if (value->db_metaloc > -3 || value->db_metaloc < -6) return false;
    int32_t count = 0, vector = 0, order = 0;
    // A descriptor that reads fine but does not describe a vector is also refused.
    if (adc_meta_ndim_inf(cb, value, nullptr, &count, &vector, &order) != STATUS_OK || !vector)
        return false;
    DataValue element{};
    if (adc_meta_element_type(cb, value, nullptr, 0, &element) != STATUS_OK) return false;
    int64_t lower = 0, n = 0;
    // Only dimension 0 is asked for. Its count n becomes the extent printed as sint('n') after the
    // element name.
    if (adc_meta_dim_extent(cb, value, nullptr, 0, &lower, &n) != STATUS_OK) return false;
    *elem = element_name(element);
    *extent = static_cast<long>(n);
    return true;
}

// Wraps the caller's print callback and its state. last holds the return of the most recent put
// only, so each put replaces the previous value.
struct Out {
    ADT_ZELK_PRINT print;
    void *state;
    int last = 0;
    void put(const char *s) { last = print(state, s); }
    void put(const std::string &s) { put(s.c_str()); }
};

// The text of the second value (already formatted by the caller).
std::string given_text(const DataValue *v)
{
    // A missing or empty value gives "", which none of the literal checks accept, so such a value
    // is refused in ADT_ZELK_GIVEN mode.
    if (v == nullptr || v->db_data == nullptr || v->db_length <= 0) return "";
    const auto *p = static_cast<const char *>(v->db_data);
    const int32_t t = adf_base_type(v->db_datatype);
    // These types start with a 2-byte count. The copy takes the smaller of that count and the
    // bytes after it, one fewer for a negative datatype. For example, length 12 with a negative
    // datatype allows at most 9 bytes.
    if (t == 21 || t == 24 || t == 37 || t == 41) {
        uint16_t n;
        std::memcpy(&n, p, 2);
        const int32_t most = v->db_length - 2 - (v->db_datatype < 0 ? 1 : 0);
        return std::string(p + 2, static_cast<size_t>(n < most ? n : (most < 0 ? 0 : most)));
    }
    const int32_t len = v->db_length - (v->db_datatype < 0 ? 1 : 0);
    // Other types are read as text up to the first NUL or the data length, whichever comes first.
    return std::string(p, strnlen(p, static_cast<size_t>(len < 0 ? 0 : len)));
}

bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// One literal in the escaped form: 'text' with every quote and backslash
// preceded by a backslash.
bool quoted_literal(const std::string &s)
{
    if (s.size() < 2 || s.front() != '\'' || s.back() != '\'') return false;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        if (s[i] == '\0' || s[i] == '\'') return false;
        if (s[i] == '\\') {
            if (i + 2 >= s.size() || (s[i + 1] != '\'' && s[i + 1] != '\\')) return false;
            ++i;
        }
    }
    return true;
}

bool hex_literal(const std::string &s)
{
    // Needs a 0x or 0@ prefix, at least one hex digit and nothing else, which is the shape
    // value_text produces for byte types.
    if (s.size() < 3 || s[0] != '0' || (s[1] != 'x' && s[1] != '@')) return false;
    for (size_t i = 2; i < s.size(); ++i)
        if (!is_hex_digit(s[i])) return false;
    return true;
}

bool plain_number(const std::string &s)
{
    size_t i = 0, digits = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
        size_t exp = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp;
        if (exp == 0) return false;
    }
    return i == s.size();
}

// Precision above 38 is clamped to 38, and the scale drops by the same excess only if the result
// stays above 3. So (40,10) gives sint('38'),sint('8'), but (40,4) keeps 4. The trailing "))"
// closes the sint and the decimal( opened by the caller.
std::string decimal_tail(int16_t prec)
{
    int32_t p = prec >> 8, s = prec & 0xFF;
    if (p > 38) {
        const int32_t excess = p - 38;
        p = 38;
        if (s - excess > 3) s -= excess;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, ",sint('%d'),sint('%d'))", p, s);
    return buf;
}

// The value's text into buf (NUL-terminated), sized for its escaped form.
int32_t value_text(AdfControlBlock *cb, DataValue *v, Buffer *buf)
{
    const int32_t t = adf_base_type(v->db_datatype);
    const int32_t len = v->db_length;
    const auto *data = static_cast<const unsigned char *>(v->db_data);
    // Each branch sizes buf for at least twice its text plus a NUL, so adf_zelk_escape_string can
    // later double every byte in place.
    auto plain = [&](const char *s) {
        if (!buf->make(2 * std::strlen(s) + 1))
            return seam_error(cb, "no ZELK prconst memory", __LINE__);
        std::strcpy(buf->get(), s);
        return STATUS_OK;
    };
    // A missing value, or one whose first byte is zero, prints as empty text instead of being
    // converted.
    if (t == 3 && (data == nullptr || len < 1 || data[0] == 0)) return plain("");
    // Any nonzero first byte counts as true.
    if (t == 38) return plain(data != nullptr && len >= 1 && data[0] != 0 ? "TRUE" : "FALSE");
    if (t == 20 || t == 21 || t == 26 || t == 27 || t == 37) {
        // UTF-8 text: four bytes a character and 3, twice that escaped.
        const int64_t chars = (t == 26 || t == 27) ? len / 2 : len;
        const int64_t need = 4 * chars + 3;
        // The cap keeps need+2 within the int32 length stored in u.db_length below.
        if (need > 0x3FFFFFFF) return seam_error(cb, "no UTF8 conv memory", __LINE__);
        Buffer work;
        // work holds a 2-byte count followed by the text, hence the extra 2 bytes.
        if (!work.make(static_cast<size_t>(need) + 2))
            return seam_error(cb, "no UTF8 conv memory", __LINE__);
        DataValue u{};
        u.db_data = work.get();
        u.db_length = static_cast<int32_t>(need) + 2;
        u.db_datatype = 21;
        u.db_collation = 7;
        int32_t status;
        if (t == 26 || t == 27)
            status = adu_nvchr_toutf8(cb, v, &u);
        else if (t == 37)
            status = adu_translit_utf8(cb, v, &u);
        else
            status = adc_cvinto(cb, v, &u);
        if (status != STATUS_OK) return status;
        uint16_t n;
        std::memcpy(&n, work.get(), 2);
        // Clamps the converter's count to the space reserved, so the memcpy below cannot read past
        // work.
        if (n > need) n = static_cast<uint16_t>(need);
        if (!buf->make(2 * static_cast<size_t>(n) + 1))
            return seam_error(cb, "no UTF8 conv memory", __LINE__);
        std::memcpy(buf->get(), work.get() + 2, n);
        buf->get()[n] = '\0';
        return STATUS_OK;
    }
    if (is_byte_type(t)) {
        // Reserves two hex digits per byte, plus 4 bytes that include the 2-byte count header read
        // back below.
        const int64_t need = 2 * static_cast<int64_t>(len) + 4;
        Buffer work;
        if (!work.make(static_cast<size_t>(need)))
            return seam_error(cb, "no byte conv memory", __LINE__);
        DataValue h{};
        h.db_data = work.get();
        h.db_length = static_cast<int32_t>(need);
        h.db_datatype = 21;
        const int32_t status = adu_hex(cb, v, &h);
        if (status != STATUS_OK) return status;
        uint16_t n;
        std::memcpy(&n, work.get(), 2);
        // Room for the two-character prefix and the hex digits, doubled for escaping, plus the
        // NUL.
        if (!buf->make(2 * (static_cast<size_t>(n) + 2) + 1))
            return seam_error(cb, "no byte conv memory", __LINE__);
        // A varbyte whose stored count has its top bit set is written 0@.
        const bool at = t == 24 && data != nullptr && len >= 2 && (data[1] & 0x80) != 0;
        buf->get()[0] = '0';
        buf->get()[1] = at ? '@' : 'x';
        std::memcpy(buf->get() + 2, work.get() + 2, n);
        buf->get()[n + 2] = '\0';
        return STATUS_OK;
    }
    // Legacy dates print as ANSI dates.
    alignas(8) unsigned char ansi[16];
    // shown is a copy, so the date conversion below can retarget it without touching v or the
    // caller's value.
    DataValue shown = *v;
    if (t == 3) {
        shown = DataValue{};
        shown.db_data = ansi;
        shown.db_length = 4;
        shown.db_datatype = 4;
        // The value is converted into a 4-byte type-4 value held in ansi, and that value is what
        // gets formatted.
        const int32_t status = adc_cvinto(cb, v, &shown);
        if (status != STATUS_OK) return status;
    }
    int32_t def = 0, worst = 0;
    int32_t status = adc_tmlen(cb, &shown, &def, &worst);
    // In this branch, a status with its low bit set counts as failure and is returned as is.
    if (status & 1) return status;
    if (worst < def) worst = def;
    // The decimal character and money settings of the control block are changed only for the
    // conversion. They are restored after the loop on every path, including allocation failure.
    const char saved_decimal = cb->decimal_char[0];
    const int32_t saved_sign = cb->money_sign_pos, saved_prec = cb->money_prec;
    cb->decimal_char[0] = '.';
    if (t == 5) {
        cb->money_sign_pos = 2;
        cb->money_prec = 2;
    }
    Buffer out;
    int32_t written = 0;
    status = STATUS_OK;
    // Tries the default width first and retries once at the worst-case width if that fails. For
    // t==96 both attempts use the worst-case width.
    for (int32_t width : {t == 96 ? worst : def, worst}) {
        if (!out.make(2 * static_cast<size_t>(width) + 22)) {
            status = seam_error(cb, "no ZELK prconst memory", __LINE__);
            break;
        }
        DataValue o{};
        o.db_data = out.get();
        o.db_length = width;
        o.db_datatype = 20;
        status = adc_tmcvt(cb, &shown, &o, &written);
        // A status with its low bit clear ends the loop early. After the second attempt the loop
        // ends either way, and the status decides the return below.
        if (!(status & 1)) break;
    }
    cb->decimal_char[0] = saved_decimal;
    cb->money_sign_pos = saved_sign;
    cb->money_prec = saved_prec;
    if (status & 1) return status;
    // A negative count is treated as 0, so the NUL always lands inside out.
    if (written < 0) written = 0;
    out.get()[written] = '\0';
    *buf = std::move(out);
    return STATUS_OK;
}

}  // namespace

// The sign is dropped, so a negative id maps like its base id. Each result is a placeholder
// constant used inside null(...), and any unlisted id gets uchr('0').
extern "C" const char *adt_zelk_def_type_cast(int32_t datatype)
{
    switch (datatype < 0 ? -datatype : datatype) {
        case 3:
        case 4: return "date('2001-1-1')";
        case 5: return "money('0')";
        case 6: return "time('0:0:0')";
        case 7: return "timetz('0:0:0')";
        case 8: return "timeltz('0:0:0')";
        case 9: return "timestamp('2001-1-1 0:0:0')";
        case 18: return "timestamptz('2001-1-1 0:0:0')";
        case 19: return "timestampltz('2001-1-1 0:0:0')";
        case 10:
        case 30: return "sint('0')";
        case 31: return "dbl('0')";
        case 20:
        case 21:
        case 26:
        case 27:
        case 32:
        case 37: return "str(' ')";
        case 23: return "byte(0x00)";
        case 24: return "varbyte(0x00)";
        case 33: return "intervalym('0-0')";
        case 34: return "intervalds('0 0:0:0')";
        case 38: return "bool('FALSE')";
        case 55: return "uuid('00000000-0000-0000-0000-000000000000')";
        case 66: return "inet4('0.0.0.0')";
        case 67: return "inet6('0.0.0.0')";
        default: return "uchr('0')";
    }
}

// Non-vector types print null(placeholder), for example null(date('2001-1-1')) for datatype 4 or
// -4. Vectors print null strings with the element name and extent, for example
// vector(null(str('')), 'sint', sint('3')).
extern "C" int adt_zelk_nullprint(ADT_ZELK_PRINT print, void *state, AdfControlBlock *cb,
                                  DataValue *value)
{
    Out out{print, state};
    if (adf_base_type(value->db_datatype) != 96) {
        out.put("null(");
        out.put(adt_zelk_def_type_cast(value->db_datatype));
        out.put(")");
        // Returns the print callback's last result, not an error status.
        return out.last;
    }
    std::string elem;
    long extent = 0;
    if (!vector_facts(cb, value, &elem, &extent)) {
        out.put("Bad array ref");
        return out.last;
    }
    char tail[64];
    std::snprintf(tail, sizeof tail, "', sint('%ld'))", extent);
    out.put("vector(null(str('')), '");
    out.put(elem);
    out.put(tail);
    return out.last;
}

extern "C" int32_t adt_zelk_print(ADT_ZELK_PRINT print, void *state, AdfControlBlock *cb,
                                  DataValue *value, DataValue *second, int32_t mode)
{
    // Mode 4 is then handled exactly as ADT_ZELK_TYPED_NUM, and any mode outside 0..5 is refused
    // before printing.
    if (mode == 4) mode = ADT_ZELK_TYPED_NUM;
    if (mode < 0 || mode > 5) return seam_error(cb, "unknown print mode", __LINE__);
    // A descriptor kept elsewhere cannot be followed here.
    const int16_t loc = value->db_metaloc;
    // Only 0 and even values from -2 to -12 get past this check.
    if (loc > 0 || (loc < 0 && (loc & 1)) || loc < -12)
        return seam_error(cb, "db_ext indirect", __LINE__);
    Out out{print, state};
    // v is a working copy. A negative datatype is reduced to its base type and v's length loses
    // the extra byte such values carry, so that byte is never converted.
    DataValue v = *value;
    const bool is_null = v.db_datatype < 0 && adf_is_null(value);
    if (v.db_datatype < 0) {
        v.db_datatype = adf_base_type(v.db_datatype);
        v.db_length -= 1;
    }
    const int32_t t = v.db_datatype;
    if (is_null) {
        switch (mode) {
            case ADT_ZELK_TEXT: out.put("NULL"); return STATUS_OK;
            case ADT_ZELK_QUOTED: out.put("'NULL'"); return STATUS_OK;
            default:
                // The placeholder's type comes from second when one is given. The result is
                // STATUS_OK whatever the callback returned.
                adt_zelk_nullprint(print, state, cb, second != nullptr ? second : value);
                return STATUS_OK;
        }
    }
    const char *ctor = constructor(t);
    const bool numeric = t == 10 || t == 30 || t == 31;
    if (mode == ADT_ZELK_GIVEN) {
        // The caller's text goes into the engine's query as it is: only one
        // well-formed literal of the form the type takes is accepted.
        const std::string given = given_text(second);
        bool ok;
        // Byte types need hex; constructor, numeric and vector types need a quoted literal; only
        // the remaining types may be a bare number.
        if (is_byte_type(t))
            ok = hex_literal(given);
        else if (ctor != nullptr || numeric || t == 96)
            ok = quoted_literal(given);
        else
            ok = plain_number(given);
        // Nothing has been printed when a check fails, so a refusal leaves no partial output.
        if (!ok) return seam_error(cb, "unsafe constant text", __LINE__);
        if (is_byte_type(t)) {
            out.put(" ");
            out.put(given);
        } else if (ctor != nullptr) {
            out.put(ctor);
            out.put(given);
            out.put(")");
        } else if (t == 10) {
            out.put(" decimal(");
            out.put(given);
            out.put(decimal_tail(v.db_prec));
        } else if ((t == 30 || t == 31) && v.db_length >= 0 && v.db_length <= 8 &&
                   (t == 30 ? zelk_ints : zelk_flts)[v.db_length] != nullptr) {
            out.put(" ");
            out.put((t == 30 ? zelk_ints : zelk_flts)[v.db_length]);
            out.put("(");
            out.put(given);
            out.put(")");
        } else if (t == 96) {
            std::string elem;
            long extent = 0;
            if (!vector_facts(cb, &v, &elem, &extent)) {
                out.put("Bad array ref");
                return STATUS_OK;
            }
            char tail[64];
            std::snprintf(tail, sizeof tail, "', sint('%ld'))", extent);
            out.put("vector(");
            out.put(given);
            out.put(", '");
            out.put(elem);
            out.put(tail);
        } else {
            out.put(given);
        }
        return STATUS_OK;
    }
    Buffer buf;
    int32_t status = value_text(cb, &v, &buf);
    if (status != STATUS_OK) return status;
    // escape_in_place either escapes the whole text or leaves it exactly as it was. On failure
    // nothing has been printed yet.
    if (adf_zelk_escape_string(buf.get(), buf.size) != 0)
        return seam_error(cb, "quoting overflow", __LINE__);
    char *text = buf.get();
    const int32_t cls = type_class(t);
    auto drop_leading = [&] {
        while (*text == ' ') ++text;
    };
    // ADT_ZELK_TEXT writes the escaped text as it stands, with no quotes, trimming or constructor.
    if (mode == ADT_ZELK_TEXT) {
        out.put(text);
        return STATUS_OK;
    }
    if (mode == ADT_ZELK_QUOTED) {
        // Classes 2, 8 and 9 lose leading spaces and class 10 loses trailing ones. Other classes
        // keep their padding inside the quotes.
        if (cls == 2 || cls == 8 || cls == 9) drop_leading();
        if (cls == 10) {
            size_t n = std::strlen(text);
            while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
        }
        out.put("'");
        out.put(text);
        out.put("'");
        return STATUS_OK;
    }
    // Byte types skip STtrim and keep their hex text exactly as value_text wrote it.
    if (!is_byte_type(t)) STtrim(text);
    auto quoted = [&](const char *open, const char *close) {
        out.put(open);
        out.put("'");
        out.put(text);
        out.put("'");
        out.put(close);
    };
    // TYPED_NUM prints the bare number. Otherwise a 4-byte integer 42 prints " sint('42')", and a
    // decimal prints its decimal(...) form.
    if (numeric) {
        drop_leading();
        if (mode == ADT_ZELK_TYPED_NUM) {
            out.put(text);
            return STATUS_OK;
        }
        if (t == 10) {
            out.put(" decimal(");
            out.put("'");
            out.put(text);
            out.put("'");
            out.put(decimal_tail(v.db_prec));
            return STATUS_OK;
        }
        const char *const *names = t == 30 ? zelk_ints : zelk_flts;
        // A length with no name prints the bare number, matching the given-text path.
        if (v.db_length < 0 || v.db_length > 8 || names[v.db_length] == nullptr) {
            out.put(text);
            return STATUS_OK;
        }
        out.put(" ");
        quoted((std::string(names[v.db_length]) + "(").c_str(), ")");
        return STATUS_OK;
    }
    if (is_byte_type(t)) {
        out.put(" ");
        out.put(text);
        return STATUS_OK;
    }
    // Vectors print as vector('text', 'elem', sint('n')). An unreadable descriptor prints Bad
    // array ref and still returns STATUS_OK.
    if (t == 96) {
        std::string elem;
        long extent = 0;
        if (!vector_facts(cb, &v, &elem, &extent)) {
            out.put("Bad array ref");
            return STATUS_OK;
        }
        char tail[64];
        std::snprintf(tail, sizeof tail, "', sint('%ld'))", extent);
        quoted("vector(", "");
        out.put(", '");
        out.put(elem);
        out.put(tail);
        return STATUS_OK;
    }
    if (ctor != nullptr) {
        quoted(ctor, ")");
        return STATUS_OK;
    }
    out.put(text);
    return STATUS_OK;
}
