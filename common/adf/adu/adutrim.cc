// pad, trim (rtrim), ltrim, atrim, the byte-varying trim, squeeze and chr.
// All but chr and the direct path of pad hand their result to the string
// move, so the destination's c and text rules and the truncation option
// apply.  Character walks stop at the value's end: a last lead byte that
// promises more bytes than are left takes only what is there.

#include <cstdint>
#include <cstring>

#include "adf.h"
#include "cm.h"
#include "adustr.h"
#include "adustrfn.h"
#include "me.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/adutrim";

constexpr int32_t kPadStack = 2004;
constexpr int32_t kSqueezeStack = 2003;

using uchar = unsigned char;

int32_t fail(AdfControlBlock *cb, int32_t code, int32_t line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

bool char_source(int32_t t)
{
    return t == ADU_DT_CHAR || t == ADU_DT_C || t == ADU_DT_VARCHAR || t == ADU_DT_TEXT ||
           t == ADU_DT_LONGTEXT;
}

bool fixed_char(int32_t t) { return t == ADU_DT_CHAR || t == ADU_DT_C; }

// Never returns more than the bytes left before end.
int32_t step(int32_t rules, const uchar *p, const uchar *end)
{
    const int32_t n = adu_charlen(rules, p);
    return n > end - p ? static_cast<int32_t>(end - p) : n;
}

// A work area on the stack up to its size, else from the allocator; the
// allocator's failure is 0x22042 with its status.
template <int32_t N> struct Work {
    uchar stack[N];
    void *heap = nullptr;
    uchar *p = stack;
    int32_t get(AdfControlBlock *cb, int32_t size, int32_t line)
    {
        if (size <= N) return STATUS_OK;
        STATUS ms = OK;
        heap = QXMEreqmem(0, static_cast<size_t>(size), 0, &ms);
        if (heap == nullptr)
            return aduErrorFcn(cb, E_ADF2042_MEMALLOC, kUnit, line, 2,
                               static_cast<int32_t>(sizeof ms), &ms);
        p = static_cast<uchar *>(heap);
        return STATUS_OK;
    }
    // Frees only memory that get() allocated.
    ~Work()
    {
        if (heap != nullptr) MEfree(heap);
    }
};

bool white(int32_t rules, const uchar *p, int32_t n, const uchar *end)
{
    // A NUL byte counts as white.
    if (*p == 0x00) return true;
    // Multibyte UTF-8 characters are judged by their Unicode property, single bytes by the
    // attribute table, and two-byte characters under other rules by the double-byte blank test.
    if (rules == ADU_RULES_UTF8 && *p >= 0x80 && CM_isDBL)
        return (cmu_getutf8property(p, n) & CM_A_SPACE) != 0;
    if (CM_AttrTab[*p] & CM_A_SPACE) return true;
    return rules != ADU_RULES_UTF8 && n == 2 && adu_dblblank(p, end, 0);
}

}  // namespace

extern "C" {

int32_t adu_pad(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    const int32_t st = value->db_datatype, rt = result->db_datatype;
    if (!char_source(st) || !char_source(rt)) return fail(cb, E_ADF5001_BAD_STRING_TYPE, __LINE__);
    int32_t n = 0;
    char *a;
    if (int32_t s = adu_lenaddr(cb, value, &n, &a)) return s;
    // The capacity leaves out the 2-byte length prefix of varying types.
    const int32_t cap = result->db_length - (fixed_char(rt) ? 0 : 2);
    if (cap < 0 || result->db_data == nullptr) return fail(cb, E_ADF9999_INTERNAL, __LINE__);

    // These pairs go through the string move so that the destination's c and text rules apply.
    if ((rt == ADU_DT_C && st != ADU_DT_C) ||
        (rt == ADU_DT_TEXT && st != ADU_DT_C && st != ADU_DT_TEXT)) {
        Work<kPadStack> work;
        if (int32_t s = work.get(cb, cap, __LINE__)) return s;
        QXMEmove(n, a, ' ', cap, work.p);
        return adu_movestring(cb, work.p, cap, static_cast<int16_t>(st), result);
    }
    uchar *out = static_cast<uchar *>(result->db_data);
    if (fixed_char(rt)) {
        // Copies at most cap bytes and fills the rest with blanks: 3 bytes into a capacity of 10
        // gives 3 bytes and 7 blanks.
        std::memmove(out, a, static_cast<size_t>(n < cap ? n : cap));
        if (n < cap) std::memset(out + n, ' ', static_cast<size_t>(cap - n));
    } else {
        std::memmove(out + 2, a, static_cast<size_t>(n < cap ? n : cap));
        if (n < cap) std::memset(out + 2 + n, ' ', static_cast<size_t>(cap - n));
        // The varying length is always the full capacity and is written in native byte order.
        const uint16_t c = static_cast<uint16_t>(cap);
        std::memcpy(out, &c, sizeof c);
    }
    return STATUS_OK;
}

int32_t adu_trim(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    int32_t n = 0;
    char *a;
    if (int32_t s = adu_lenaddr(cb, value, &n, &a)) return s;
    const uchar *p = reinterpret_cast<const uchar *>(a);
    int32_t keep = 0;
    if (CM_isDBL) {
        const int32_t rules = adu_install_rules();
        const uchar *end = p + n;
        // keep follows the end of the last non-blank character, so "ab  " keeps 2, and an
        // all-blank value keeps 0.
        for (const uchar *c = p; c < end;) {
            const int32_t len = step(rules, c, end);
            const bool blank = (len == 1 && *c == ' ') ||
                               (len == 2 && adu_dblblank(c, end, rules == ADU_RULES_UTF8));
            c += len;
            if (!blank) keep = static_cast<int32_t>(c - p);
        }
    } else {
        keep = n;
        while (keep > 0 && p[keep - 1] == ' ') --keep;
    }
    return adu_movestring(cb, p, keep, value->db_datatype, result);
}

int32_t adu_atrim(AdfControlBlock *cb, DataValue *value, DataValue *spec, DataValue *result)
{
    int32_t n = 0;
    char *a;
    if (int32_t s = adu_lenaddr(cb, value, &n, &a)) return s;
    // Spec byte 0 gives the side (1 leading, 2 trailing, 3 both), byte 1 the byte to strip, and
    // byte 2 must be zero.
    if (spec == nullptr || spec->db_data == nullptr || spec->db_length < 3)
        return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    const uchar *ts = static_cast<const uchar *>(spec->db_data);
    if (ts[2] != 0x00) return fail(cb, E_ADF2051_TRIMSPEC, __LINE__);
    const uchar *p = reinterpret_cast<const uchar *>(a);
    const uchar *end = p + n;
    // Strips single bytes, not characters; the trailing side is stripped before the leading side.
    if (ts[0] == 2 || ts[0] == 3)
        while (end > p && end[-1] == ts[1]) --end;
    if (ts[0] == 1 || ts[0] == 3)
        while (p < end && *p == ts[1]) ++p;
    return adu_movestring(cb, p, static_cast<int32_t>(end - p), value->db_datatype, result);
}

int32_t adu_ltrim(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    // Side 1 with a blank: strips leading blanks only.
    unsigned char bytes[3] = {1, 0x20, 0};
    DataValue spec{};
    spec.db_data = bytes;
    spec.db_length = 3;
    spec.db_datatype = ADU_DT_CHAR;
    spec.db_collation = -1;
    return adu_atrim(cb, value, &spec, result);
}

int32_t adu_trim_vbyte(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    // Side 2 with a zero byte: strips trailing zero bytes only.
    unsigned char bytes[3] = {2, 0x00, 0};
    DataValue spec{};
    spec.db_data = bytes;
    spec.db_length = 3;
    spec.db_datatype = ADU_DT_CHAR;
    spec.db_collation = -1;
    return adu_atrim(cb, value, &spec, result);
}

int32_t adu_squeezewhite(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    const int32_t st = value->db_datatype, rt = result->db_datatype;
    if (!char_source(st) || !char_source(rt)) return fail(cb, E_ADF5001_BAD_STRING_TYPE, __LINE__);
    int32_t n = 0;
    char *a;
    if (int32_t s = adu_lenaddr(cb, value, &n, &a)) return s;
    // UTF-8 rules are used when the installation is not UTF-8 but both collations are.
    const int32_t rules = (!CM_isUTF8 && adu_collation_utf8(value->db_collation) &&
                           adu_collation_utf8(result->db_collation))
                              ? ADU_RULES_UTF8
                              : adu_install_rules();
    const uchar *p = reinterpret_cast<const uchar *>(a);
    const uchar *end = p + n;
    while (p < end) {
        const int32_t len = step(rules, p, end);
        if (!white(rules, p, len, end)) break;
        p += len;
    }
    // A value that is all white gives an empty result.
    if (p == end) return adu_movestring(cb, p, 0, static_cast<int16_t>(st), result);

    Work<kSqueezeStack> work;
    if (int32_t s = work.get(cb, static_cast<int32_t>(end - p), __LINE__)) return s;
    // The output never outgrows the rest: each blank stands for at least
    // one white character that was not copied.
    int32_t w = 0;
    bool pending = false;
    while (p < end) {
        const int32_t len = step(rules, p, end);
        if (white(rules, p, len, end)) {
            pending = true;
        } else {
            // A run of white becomes one blank only when a non-white character follows it, so "a
            // \t b  " gives "a b".
            if (pending) work.p[w++] = ' ';
            pending = false;
            std::memcpy(work.p + w, p, static_cast<size_t>(len));
            w += len;
        }
        p += len;
    }
    return adu_movestring(cb, work.p, w, static_cast<int16_t>(st), result);
}

int32_t adu_chr(AdfControlBlock *cb, DataValue *integer, DataValue *result)
{
    int64_t v = 0;
    if (int32_t s = adu_int_operand(cb, ADU_INT_CHR, integer, &v)) return s;
    if (result->db_data == nullptr || result->db_length < 1)
        return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    *static_cast<uchar *>(result->db_data) = static_cast<uchar>(v & 0xFF);
    return STATUS_OK;
}

}  // extern "C"
