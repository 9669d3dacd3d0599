// Values of mixed types read as numbers: numericnorm, the comparison of
// any two values in which numbers come before text, and the value tests
// is integer, is float, is boolean and is qx_date_format.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <strings.h>

#include "adfint.h"
#include "adires.h"
#include "adunum.h"
#include "adunvchr.h"
#include "adustr.h"
#include "cm.h"
#include "cv.h"
#include "me.h"
#include "st.h"

// adu_isqxdateformat calls through this pointer, so the routine that runs the date coercion can be
// replaced; it starts as adf_func.
int32_t (*adu_qxdate_runner)(AdfControlBlock *cb, FunctionCallBlock *fcb) = adf_func;

namespace {

constexpr char kUnit[] = "common/adf/adu/adunumcmp";
// The err_code after a failed coercion lookup that adu_isqxdateformat treats as an answer of 0
// rather than an error.
constexpr int32_t kNoCoercion = 0x22009;
// Datatype code used as the result type for the date test.
constexpr int16_t kOrvanedate = 3;
constexpr int kProbe = 63;  // bytes of text a probe reads or keeps on the stack

// Datatype codes sorted into how a value is read: numbers, fixed-length text, counted text with a
// 2-byte length, national text, and everything else.
enum class Group { Number, Fixed, Counted, National, Other };

// Codes not listed fall into Other, which read_number refuses and the value tests answer with 0.
Group group_of(int16_t type)
{
    switch (type) {
        case 5:
        case 10:
        case 30:
        case 31: return Group::Number;
        case 20:
        case 32: return Group::Fixed;
        case 21:
        case 37:
        case 40:
        case 41:
        case 42:
        case 47:
        case 51:
        case 52: return Group::Counted;
        case 26:
        case 27:
        case 54: return Group::National;
        default: return Group::Other;
    }
}

template <typename T> T load(const void *p)
{
    T x;
    std::memcpy(&x, p, sizeof x);
    return x;
}

char decimal_of(const AdfControlBlock *cb) { return cb->decimal_given ? cb->decimal_char[0] : '.'; }

// The bytes of a fixed or counted text, never past the value's own area.
void text_bytes(const DataValue *v, const unsigned char **p, int32_t *n)
{
    const auto *d = static_cast<const unsigned char *>(v->db_data);
    if (group_of(v->db_datatype) == Group::Fixed) {
        *p = d;
        *n = v->db_length < 0 ? 0 : v->db_length;
        return;
    }
    // The count is capped at the bytes that follow it: db_length 10 with a stored count of 20
    // gives 8 bytes.
    const int32_t room = v->db_length < 2 ? 0 : v->db_length - 2;
    const int32_t count = v->db_length < 2 ? 0 : load<uint16_t>(d);
    *p = d + 2;
    *n = count < room ? count : room;
}

// A national value as the conversions take it (54 is laid out as nvarchar).
DataValue national(const DataValue *v)
{
    DataValue n = *v;
    if (n.db_datatype == 54) n.db_datatype = ADU_DT_NVARCHAR;
    return n;
}

// A national value converted into a char value of length bytes at out.
// A probe: a cut is silent, it never fails or counts a warning.
int32_t national_probe(AdfControlBlock *cb, DataValue *v, char *out, int32_t length)
{
    DataValue c{};
    c.db_data = out;
    c.db_length = length;
    c.db_datatype = ADU_DT_CHAR;
    // Truncation warnings are off only for the lifetime of quiet, that is, for this one coercion.
    AduTruncationScope quiet(cb, ADF_TRUNC_IGNORE);
    DataValue src = national(v);
    return adu_nvchr_coerce(cb, &src, &c);
}

// number is true when the value is a numeric type or its text converts through CVaf, and x then
// holds the value.
struct Reading {
    bool number = false;
    double x = 0;
};

// The numeric reading of a value.
int32_t read_number(AdfControlBlock *cb, DataValue *v, Reading *r)
{
    const int16_t t = v->db_datatype;
    char text[kProbe + 1];
    r->number = false;
    switch (group_of(t)) {
        case Group::Number:
            r->number = true;
            // Datatype 5 holds 8-byte cents, divided by 100 to give units.
            if (t == 5) {
                r->x = load<double>(v->db_data) / 100.0;
            } else if (t == 10) {
                if (CVpkf(v->db_data, v->db_prec >> 8, v->db_prec & 0xFF, &r->x) != OK)
                    return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
            } else if (t == 30) {
                int64_t i = 0;
                const int32_t s = adu_int_operand(cb, ADU_INT_WHOLE, v, &i);
                if (s != STATUS_OK) return s;
                r->x = static_cast<double>(i);
            } else if (v->db_length == 4) {
                r->x = load<float>(v->db_data);
            } else if (v->db_length == 8) {
                r->x = load<double>(v->db_data);
            } else {
                return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
            }
            return STATUS_OK;
        case Group::Fixed:
        case Group::Counted: {
            const unsigned char *p;
            int32_t n;
            text_bytes(v, &p, &n);
            // Only the first 63 bytes of a text are considered as a number.
            if (n > kProbe) n = kProbe;
            std::memcpy(text, p, static_cast<size_t>(n));
            text[n] = '\0';
            break;
        }
        case Group::National: {
            const int32_t s = national_probe(cb, v, text, kProbe);
            if (s != STATUS_OK) return s;
            text[kProbe] = '\0';
            break;
        }
        case Group::Other: return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    }
    double x = 0;
    // A text that CVaf rejects is not an error: number stays false, and the value is then compared
    // as text.
    if (CVaf(text, decimal_of(cb), &x) == OK) {
        r->number = true;
        r->x = x;
    }
    return STATUS_OK;
}

// The text of a value for is integer and is float: on the stack up to 63
// bytes, else allocated; NUL-terminated.  National text takes three bytes
// per code unit, enough for any unit in any installation.
class ProbeText {
public:
    ~ProbeText()
    {
        if (heap_ != nullptr) MEfree(heap_);
    }
    int32_t fill(AdfControlBlock *cb, DataValue *v)
    {
        if (group_of(v->db_datatype) == Group::National) {
            DataValue nv = national(v);
            // v now points at the local copy, which lives until the end of this branch.
            v = &nv;
            int32_t units = 0;
            int32_t s = STATUS_OK;
            if (v->db_datatype == ADU_DT_NCHAR) {
                // units is a count of code units; for counted national values it is capped at what
                // db_length can hold.
                s = adu_size(cb, v, &units);
            } else {
                s = adu_5strcount(cb, v, &units);
                const int32_t room = v->db_length < 2 ? 0 : (v->db_length - 2) / 2;
                if (units > room) units = room;
            }
            if (s != STATUS_OK) return s;
            // Three bytes per code unit; the buffer gets one more byte for the NUL.
            const int32_t n = 3 * units;
            if ((s = reserve(cb, n)) != STATUS_OK) return s;
            // An empty national value skips the coercion and yields an empty string.
            if (n > 0 && (s = national_probe(cb, v, text_, n)) != STATUS_OK) return s;
            text_[n] = '\0';
            length_ = n;
            return STATUS_OK;
        }
        const unsigned char *p;
        int32_t n;
        text_bytes(v, &p, &n);
        const int32_t s = reserve(cb, n);
        if (s != STATUS_OK) return s;
        std::memcpy(text_, p, static_cast<size_t>(n));
        text_[n] = '\0';
        length_ = n;
        return STATUS_OK;
    }
    char *text() { return text_; }
    int32_t length() const { return length_; }

private:
    int32_t reserve(AdfControlBlock *cb, int32_t n)
    {
        // Up to 63 bytes use stack_; larger texts get an n + 1 byte block that the destructor
        // frees.
        if (n <= kProbe) return STATUS_OK;
        STATUS st = OK;
        heap_ = static_cast<char *>(QXMEreqmem(0, static_cast<size_t>(n) + 1, 0, &st));
        if (heap_ == nullptr)
            return aduErrorFcn(cb, E_ADF2042_MEMALLOC, kUnit, __LINE__, 2, 4, &st);
        text_ = heap_;
        return STATUS_OK;
    }
    char stack_[kProbe + 1];
    char *text_ = stack_;
    char *heap_ = nullptr;
    int32_t length_ = 0;
};

// 2 to the power 63, the first double outside the int64 range.
constexpr double kTwo63 = 9223372036854775808.0;

bool whole_double(double x)
{
    // The range is tested before the cast to int64, whose result would otherwise be undefined; NaN
    // fails both comparisons and gives false.
    return x > -kTwo63 && x < kTwo63 && x == static_cast<double>(static_cast<int64_t>(x));
}

bool whole_float(float x)
{
    return x > -static_cast<float>(kTwo63) && x < static_cast<float>(kTwo63) &&
           x == static_cast<float>(static_cast<int64_t>(x));
}

// A blank, or the double-byte blank of a multi-byte installation; the
// bytes it takes (0: neither).
int32_t blank_at(const unsigned char *p, const unsigned char *end)
{
    if (p < end && *p == ' ') return 1;
    if ((CM_isDBL || CM_isUTF8) && adu_dblblank(p, end, CM_isUTF8 ? 1 : 0)) return 2;
    return 0;
}

// Is integer of a text: an exponent form by value; otherwise the part
// before the decimal character as a 64-bit integer, the rest zeros and
// blanks.
bool integer_text(const AdfControlBlock *cb, char *text, int32_t length)
{
    const char dec = decimal_of(cb);
    // Any 'e' or 'E' makes the whole text a float, which must be whole and within plus or minus
    // 2^63.
    if (std::strpbrk(text, "eE") != nullptr) {
        double x = 0;
        return CVaf(text, dec, &x) == OK && whole_double(x);
    }
    char *point = std::strchr(text, dec);
    if (point != nullptr) {
        const auto *end = reinterpret_cast<const unsigned char *>(text) + length;
        const auto *p = reinterpret_cast<const unsigned char *>(point) + 1;
        while (p < end && *p == '0') ++p;
        while (p < end && *p != '\0') {
            const int32_t b = blank_at(p, end);
            if (b == 0) return false;
            p += b;
        }
        *point = '\0';
    }
    int64_t i = 0;
    return CV_fvp->cv_al8(text, &i) == OK;
}

}  // namespace

extern "C" int32_t adu_numeric_norm(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    if (result->db_length < 1 || result->db_data == nullptr)
        return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    auto *key = static_cast<unsigned char *>(result->db_data);
    const int32_t room = result->db_length - 1;
    // Key layout: byte 0 is 100 for text, 10 for a negative number and 11 for any other number; a
    // number is followed by its 8 double bytes, most significant first.
    key[0] = 100;
    Reading r;
    int32_t s = read_number(cb, value, &r);
    if (s != STATUS_OK) return s;
    if (r.number) {
        // Negative zero becomes positive zero, so both get tag 11 and identical bytes.
        double x = r.x == 0 ? 0.0 : r.x;  // -0 as +0
        key[0] = x < 0 ? 10 : 11;
        uint64_t bits;
        std::memcpy(&bits, &x, 8);
        // Bytes past the eighth are zero; a key shorter than 9 bytes keeps only the leading bytes
        // of the double.
        for (int32_t i = 0; i < room; ++i)
            key[1 + i] = i < 8 ? static_cast<unsigned char>(bits >> (56 - 8 * i)) : 0;
        return STATUS_OK;
    }
    const Group g = group_of(value->db_datatype);
    if (g == Group::National) {
        DataValue c{};
        c.db_data = key + 1;
        c.db_length = room;
        c.db_datatype = ADU_DT_CHAR;
        DataValue src = national(value);
        return adu_nvchr_coerce(cb, &src, &c);
    }
    const unsigned char *p;
    int32_t n;
    text_bytes(value, &p, &n);
    if (n > room) n = room;
    std::memmove(key + 1, p, static_cast<size_t>(n));
    // Trailing blanks are trimmed for every text type except ADU_DT_TEXT, and the rest of the key
    // is zero-filled.
    if (value->db_datatype != ADU_DT_TEXT)
        n = reinterpret_cast<ST_TRIMLEN_FUNC>(ST_fvp[ST_SLOT_TRIMLEN])(
            reinterpret_cast<const char *>(key + 1), n);
    std::memset(key + 1 + n, 0, static_cast<size_t>(room - n));
    return STATUS_OK;
}

extern "C" int32_t adu_lexnumcomp(AdfControlBlock *cb, int32_t pattern, DataValue *left,
                                  DataValue *right, int32_t *comparison)
{
    Reading a, b;
    int32_t s = read_number(cb, left, &a);
    if (s == STATUS_OK) s = read_number(cb, right, &b);
    if (s != STATUS_OK) return s;
    // Two numbers compare by their difference, so "10" is greater than "9" even though it sorts
    // first as text.
    if (a.number && b.number) {
        const double d = a.x - b.x;
        *comparison = d < 0 ? -1 : (d > 0 ? 1 : 0);
        return STATUS_OK;
    }
    // A number always sorts before text: -1 when only the left value is a number, 1 when only the
    // right one is.
    if (a.number != b.number) {
        *comparison = a.number ? -1 : 1;
        return STATUS_OK;
    }
    // Neither value is a number: plain lexical comparison with the given pattern.
    return adu_lexcomp(cb, pattern, left, right, comparison);
}

extern "C" int32_t adu_isinteger(AdfControlBlock *cb, DataValue *value, int32_t *answer)
{
    *answer = 0;
    const int16_t t = value->db_datatype;
    // The answer stays 0 for codes outside 5 to 54.
    if (t < 5 || t > 54) return STATUS_OK;
    const Group g = group_of(t);
    if (t == 5) {
        const double m = load<double>(value->db_data);
        // Beyond the 64-bit range (far past any money value) the truncation
        // is not defined: no answer.
        if (!(std::fabs(m) < kTwo63)) return STATUS_OK;
        // Whole units means whole hundreds of cents: 1200 gives 1, 1250 gives 0.
        int64_t i = static_cast<int64_t>(m);
        if (i < 0) i = -i;
        *answer = i % 100 == 0 ? 1 : 0;
        return STATUS_OK;
    }
    // Datatypes 30 and 38 always count as integer.
    if (t == 30 || t == 38) {
        *answer = 1;
        return STATUS_OK;
    }
    if (t == 31) {
        if (value->db_length == 4)
            *answer = whole_float(load<float>(value->db_data)) ? 1 : 0;
        else if (value->db_length == 8)
            *answer = whole_double(load<double>(value->db_data)) ? 1 : 0;
        return STATUS_OK;
    }
    if (t == 10) {
        const int32_t p = value->db_prec >> 8, sc = value->db_prec & 0xFF;
        // Room for the sign, a leading zero and the decimal character.
        char text[3 * 256];
        int32_t n = 0;
        // The packed value is written as text of width p + 3 and judged like any other text; if
        // the formatting fails the answer stays 0.
        if (CVpka(value->db_data, p, sc, decimal_of(cb), p + 3, sc, CV_PK_LEFT, text, &n) != OK)
            return STATUS_OK;
        *answer = integer_text(cb, text, n) ? 1 : 0;
        return STATUS_OK;
    }
    if (g == Group::Other || g == Group::Number) return STATUS_OK;
    ProbeText probe;
    const int32_t s = probe.fill(cb, value);
    if (s != STATUS_OK) return s;
    *answer = integer_text(cb, probe.text(), probe.length()) ? 1 : 0;
    return STATUS_OK;
}

extern "C" int32_t adu_isfloat(AdfControlBlock *cb, DataValue *value, int32_t *answer)
{
    *answer = 0;
    const int16_t t = value->db_datatype;
    if (t < 5 || t > 54) return STATUS_OK;
    const Group g = group_of(t);
    // Any numeric type counts as float; text counts only when CVaf accepts the whole probe text.
    if (g == Group::Number) {
        *answer = 1;
        return STATUS_OK;
    }
    if (g == Group::Other) return STATUS_OK;
    ProbeText probe;
    const int32_t s = probe.fill(cb, value);
    if (s != STATUS_OK) return s;
    double x = 0;
    *answer = CVaf(probe.text(), decimal_of(cb), &x) == OK ? 1 : 0;
    return STATUS_OK;
}

namespace {

// Exactly "0" or "1", or "true" or "false" in any case; the length has to match exactly.
bool boolean_text(const char *p, int32_t n)
{
    if (n == 1) return p[0] == '0' || p[0] == '1';
    if (n == 4) return strncasecmp(p, "true", 4) == 0;
    if (n == 5) return strncasecmp(p, "false", 5) == 0;
    return false;
}

}  // namespace

extern "C" int32_t adu_isboolean(AdfControlBlock *cb, DataValue *value, int32_t *answer)
{
    *answer = 0;
    const int16_t t = value->db_datatype;
    // The answer stays 0 for codes outside 20 to 54; integers must be 0 or 1, and datatype 38
    // always counts.
    if (t < 20 || t > 54) return STATUS_OK;
    if (t == 30) {
        int64_t i = 0;
        const int32_t s = adu_int_operand(cb, ADU_INT_WHOLE, value, &i);
        if (s != STATUS_OK) return s;
        *answer = i == 0 || i == 1 ? 1 : 0;
        return STATUS_OK;
    }
    if (t == 38) {
        *answer = 1;
        return STATUS_OK;
    }
    const Group g = group_of(t);
    if (g != Group::Fixed && g != Group::Counted && g != Group::National) return STATUS_OK;
    int32_t len = 0;
    char *addr = nullptr;
    const DataValue v = g == Group::National ? national(value) : *value;
    int32_t s = adu_lenaddr(cb, &v, &len, &addr);
    if (s != STATUS_OK) return s;
    // Non-national text is stripped of blanks at both ends before the comparison, so " TRUE "
    // passes.
    if (g != Group::National) {
        const char *p = addr, *end = addr + len;
        while (p < end && *p == ' ') ++p;
        while (end > p && end[-1] == ' ') --end;
        *answer = boolean_text(p, static_cast<int32_t>(end - p)) ? 1 : 0;
        return STATUS_OK;
    }
    const auto *u = reinterpret_cast<const unsigned char *>(addr);
    int32_t first = 0, last = len / 2;
    // National text is read as 2-byte units with the low byte first, and units equal to 0x20 are
    // trimmed at both ends.
    auto unit = [&](int32_t i) { return u[2 * i] | (u[2 * i + 1] << 8); };
    while (first < last && unit(first) == 0x20) ++first;
    while (last > first && unit(last - 1) == 0x20) --last;
    const int32_t units = last - first;
    // More than five units, or none, can never spell a boolean.
    if (units > 5) return STATUS_OK;
    if (units == 0) return STATUS_OK;
    DataValue nc{};
    nc.db_data = const_cast<unsigned char *>(u + 2 * first);
    nc.db_length = 2 * units;
    nc.db_datatype = ADU_DT_NCHAR;
    // Five units at three bytes each; the comparison uses the unit count, so "true" as 4 units is
    // matched against 4 bytes.
    char text[15];
    s = national_probe(cb, &nc, text, sizeof text);
    if (s != STATUS_OK) return s;
    *answer = boolean_text(text, units) ? 1 : 0;
    return STATUS_OK;
}

extern "C" int32_t adu_isqxdateformat(AdfControlBlock *cb, DataValue *value, int32_t *answer)
{
    *answer = 0;
    alignas(8) unsigned char date[12] = {};
    FunctionCallBlock fcb{};
    fcb.fcb_result.db_data = date;
    fcb.fcb_result.db_length = sizeof date;
    fcb.fcb_result.db_datatype = kOrvanedate;
    fcb.fcb_result.db_prec = 0;
    fcb.fcb_result.db_collation = -1;
    // The value is coerced to the date type into a 12-byte result; success answers 1.
    fcb.fcb_operands[0] = *value;
    fcb.fcb_flags = 1;
    FunctionInstanceDescriptor desc{};
    if (adi_ficoerce_full(cb, value->db_datatype, kOrvanedate, &fcb.fcb_fi_id, &desc) !=
        STATUS_OK) {
        // When no coercion exists for this type, the answer is 0 and no error is raised.
        if (cb->err_block.err_code == kNoCoercion) return STATUS_OK;
        return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
    }
    fcb.fcb_descriptor = &desc;
    if (adu_qxdate_runner(cb, &fcb) == STATUS_OK) {
        *answer = 1;
        return STATUS_OK;
    }
    const int32_t code = cb->err_block.err_code;
    // Coercion failures with these error codes answer 0; any other failure becomes an internal
    // error.
    if ((code >= 0x25052 && code <= 0x25056) || (code >= 0x25058 && code <= 0x2505A))
        return STATUS_OK;
    return aduErrorFcn(cb, E_ADF9999_INTERNAL, kUnit, __LINE__, 0);
}
