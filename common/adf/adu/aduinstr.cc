// instr and reverse of character strings, and the translate entries that
// hand their operands to the translation worker.
#include <cstring>

#include "adf.h"
#include "adfint.h"
#include "adilen.h"
#include "adires.h"
#include "adunvstr.h"
#include "adustr.h"
#include "adustrfn.h"
#include "adutslt.h"
#include "aduucore.h"
#include "cm.h"
#include "me.h"

namespace {

// Unit name that every error raised here carries.
constexpr char kUnit[] = "common/adf/adu/aduinstr";
constexpr int32_t kNoLengthRule = 32002;  // conversion area when no rule answers

// Raises code with no parameters, tagged with this unit and the caller's line.
int32_t fail(AdfControlBlock *cb, int32_t code, int32_t line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

// The four non-national character types; the national pair is tested by national_type.
bool character_type(int16_t t)
{
    return t == ADU_DT_CHAR || t == ADU_DT_VARCHAR || t == ADU_DT_C || t == ADU_DT_TEXT;
}

bool national_type(int16_t t) { return t == ADU_DT_NCHAR || t == ADU_DT_NVARCHAR; }

// Byte length of the character at p, never past end.
int32_t step(int32_t rules, const unsigned char *p, const unsigned char *end)
{
    // A length below 1, as for a byte the rules do not know, counts as one byte so every walk
    // advances; a character cut off by end is clipped, e.g. a 3-byte UTF-8 lead with 2 bytes left
    // gives 2.
    int32_t n = adu_charlen(rules, p);
    if (n < 1) n = 1;
    if (n > end - p) n = static_cast<int32_t>(end - p);
    return n;
}

// The start of the character before p (p after start).
const unsigned char *back(int32_t rules, const unsigned char *p, const unsigned char *start)
{
    // Returning start when p has reached it lets backward walks stop at the first character.
    if (p <= start) return start;
    switch (rules) {
        case ADU_RULES_UTF8: return cmupct(p, start);
        // Under double-byte rules two bytes are stepped back when cmkcheck holds and at least two
        // bytes lie before p, otherwise one.
        case ADU_RULES_DOUBLE: return cmkcheck(p, start) && p - start >= 2 ? p - 2 : p - 1;
        default: return p - 1;
    }
}

// Whether sub matches s at p character by character: the characters of s
// from p must cover exactly the bytes of sub.
bool matches(int32_t rules, const unsigned char *p, const unsigned char *end,
             const unsigned char *sub, int32_t m)
{
    int32_t done = 0;
    while (done < m) {
        if (p >= end) return false;
        const int32_t n = step(rules, p, end);
        // Whole characters are compared, so a match never begins or ends inside a character: with
        // sub one byte 0x41 and s holding a two-byte character starting 0x41, done + n is 2 > 1
        // and the match fails.
        if (done + n > m || std::memcmp(p, sub + done, static_cast<size_t>(n)) != 0) return false;
        p += n;
        done += n;
    }
    return true;
}

// Brings a character value to nvarchar in a zeroed area the caller
// releases (*area).
int32_t to_nvarchar(AdfControlBlock *cb, DataValue *value, DataValue *out, void **area)
{
    *area = nullptr;
    int16_t fiid = 0;
    // Looks up the coercion instance from the value's type to nvarchar; an instance wanting more
    // than one operand is refused.
    if (int32_t st = adi_ficoerce(cb, value->db_datatype, ADU_DT_NVARCHAR, &fiid)) return st;
    const FunctionInstanceDescriptor *fi = nullptr;
    if (int32_t st = adi_fidesc(cb, fiid, &fi)) return st;
    if (fi->fi_numargs > 1) return fail(cb, E_ADF5502_COERCE_ARGS, __LINE__);
    DataValue target{};
    target.db_datatype = ADU_DT_NVARCHAR;
    target.db_collation = value->db_collation;
    DataValue *ops[1] = {value};
    // The instance's length rule sizes the target; when it fails or leaves no more than the 2
    // count bytes, the error it set is cleared and kNoLengthRule is used.
    if (adi_0calclen(cb, &fi->fi_lenspec, 1, ops, 0, &target) != STATUS_OK ||
        target.db_length <= 2) {
        // The rule gave no length: the largest national value.
        cb->err_block.err_code = 0;
        target.db_length = kNoLengthRule;
    }
    STATUS mst = 0;
    void *p = QXMEreqmem(0, static_cast<size_t>(target.db_length), 1, &mst);
    // The memory status is passed as the error's parameter.
    if (p == nullptr) return aduErrorFcn(cb, E_ADF2042_MEMALLOC, kUnit, __LINE__, 2, 4, &mst);
    target.db_data = p;
    target.db_datatype = ADU_DT_NVARCHAR;
    // On a failed coercion the area is freed and *area stays null, so the caller frees nothing.
    if (int32_t st = adu_nvchr_coerce(cb, value, &target)) {
        MEfree(p);
        return st;
    }
    *area = p;
    *out = target;
    return STATUS_OK;
}

int32_t national_instr(AdfControlBlock *cb, DataValue *s, DataValue *sub, DataValue *start,
                       DataValue *occurrence, DataValue *result)
{
    DataValue conv{};
    void *area = nullptr;
    // The caller comes here only when at least one operand is national, so converting the one that
    // is not leaves both national; s is tested first, and sub is converted only when s is already
    // national.
    DataValue *a = s, *b = sub;
    if (!national_type(adf_base_type(s->db_datatype))) {
        if (int32_t st = to_nvarchar(cb, s, &conv, &area)) return st;
        a = &conv;
    } else if (!national_type(adf_base_type(sub->db_datatype))) {
        if (int32_t st = to_nvarchar(cb, sub, &conv, &area)) return st;
        b = &conv;
    }
    const int32_t st = adu_nvchr_instr_4arg(cb, a, b, start, occurrence, result);
    // The converted area is released whether the search succeeded or not.
    if (area != nullptr) MEfree(area);
    return st;
}

// Reverses the characters of [src, src + n) into out (n bytes).
void reverse_chars(int32_t rules, const unsigned char *src, int32_t n, unsigned char *out)
{
    // Each character is copied to its mirrored place from the end with its bytes kept in order, so
    // multibyte characters stay whole: 61 C3 A9 becomes C3 A9 61. src must not overlap out, which
    // is why callers reverse from a copy when the operand is the result.
    const unsigned char *end = src + n;
    unsigned char *w = out + n;
    for (const unsigned char *p = src; p < end;) {
        const int32_t k = step(rules, p, end);
        w -= k;
        std::memmove(w, p, static_cast<size_t>(k));
        p += k;
    }
}

// Where and how much the result can hold; area points past the 2-byte count when varying is set,
// and capacity leaves the count out.
struct Target {
    unsigned char *area = nullptr;  // the result's text area
    int32_t capacity = 0;           // bytes
    bool varying = false;
};

// Checks the pair and opens the result: both of one of the six types.
int32_t open_pair(AdfControlBlock *cb, DataValue *s, DataValue *result, const unsigned char **src,
                  int32_t *n, Target *t)
{
    const int16_t ts = adf_base_type(s->db_datatype), tr = adf_base_type(result->db_datatype);
    if (ts != tr) return fail(cb, E_ADF2053_REVERSE_TYPES, __LINE__);
    if (!character_type(ts) && !national_type(ts))
        return fail(cb, E_ADF5001_BAD_STRING_TYPE, __LINE__);
    char *addr = nullptr;
    // n becomes the operand's text length in bytes and addr its first text byte.
    if (int32_t st = adu_lenaddr(cb, s, n, &addr)) return st;
    *src = reinterpret_cast<const unsigned char *>(addr);
    // These three types carry a 2-byte count before their text.
    t->varying = ts == ADU_DT_VARCHAR || ts == ADU_DT_TEXT || ts == ADU_DT_NVARCHAR;
    t->area = static_cast<unsigned char *>(result->db_data) + (t->varying ? 2 : 0);
    t->capacity = result->db_length - (t->varying ? 2 : 0);
    // A result descriptor without room for the operand is not the
    // instance's (its result has the operand's type and length).
    if (t->capacity < *n || t->capacity < 0) return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    return STATUS_OK;
}

// Sets the count of a varying result, blanks the part of a fixed one
// before the reversed text and cleans a c result.
int32_t close_result(AdfControlBlock *cb, DataValue *result, const Target &t, int32_t n,
                     int32_t written)
{
    // For a varying result total equals n, so nothing is blanked; a fixed result has its reversed
    // text at the end of capacity and the bytes before it blanked.
    const int16_t tr = adf_base_type(result->db_datatype);
    const bool national = national_type(tr);
    // Whatever lies before the reversed text becomes blanks.
    const int32_t total = t.varying ? n : t.capacity;
    // National blanks are the byte pair 0x20, 0x00 per code unit; other types use 0x20.
    for (int32_t i = 0; i < total - written; ++i) t.area[i] = national && i % 2 == 1 ? 0x00 : 0x20;
    if (t.varying) {
        // A national count is in 2-byte code units, others in bytes.
        const uint16_t count = static_cast<uint16_t>(national ? n / 2 : n);
        std::memcpy(result->db_data, &count, 2);
    }
    if (tr == ADU_DT_C) return adu_strfix_chr(cb, result, nullptr);
    return STATUS_OK;
}

int32_t reverse_units(AdfControlBlock *cb, DataValue *s, DataValue *result)
{
    const unsigned char *src = nullptr;
    int32_t n = 0;
    Target t;
    if (int32_t st = open_pair(cb, s, result, &src, &n, &t)) return st;
    const int32_t total = t.varying ? n : t.capacity;
    // The reversed text ends at the end of the area: a fixed char(5) result for operand "abc" gets
    // "cba" in bytes 2..4 and blanks in bytes 0..1, "  cba".
    unsigned char *out = t.area + total - n;
    const int16_t ts = adf_base_type(s->db_datatype);
    if (national_type(ts)) {
        // Code units in reverse order; src may be the result itself.
        const int32_t units = n / 2;
        // Both units are read before either is written, so swapping works in place; i <= j covers
        // the middle unit of an odd count, and a surrogate pair is reversed as two separate units.
        for (int32_t i = 0, j = units - 1; i <= j; ++i, --j) {
            unsigned char a[2], b[2];
            std::memcpy(a, src + 2 * i, 2);
            std::memcpy(b, src + 2 * j, 2);
            std::memcpy(out + 2 * i, b, 2);
            std::memcpy(out + 2 * j, a, 2);
        }
    } else {
        // UTF-8 data is walked by UTF-8 rules, anything else by the installation's rules.
        const int32_t rules = adu_is_utf8_data(s) ? ADU_RULES_UTF8 : adu_install_rules();
        // When out is src, reverse_chars would overwrite bytes it has not read yet; up to 2048
        // bytes are copied on the stack, more into heap memory freed afterwards.
        if (out == src) {
            // In place: reverse through a copy.
            unsigned char stack[2048];
            unsigned char *tmp = stack;
            void *heap = nullptr;
            if (n > static_cast<int32_t>(sizeof stack)) {
                STATUS mst = 0;
                heap = QXMEreqmem(0, static_cast<size_t>(n), 0, &mst);
                if (heap == nullptr)
                    return aduErrorFcn(cb, E_ADF2042_MEMALLOC, kUnit, __LINE__, 2, 4, &mst);
                tmp = static_cast<unsigned char *>(heap);
            }
            std::memcpy(tmp, src, static_cast<size_t>(n));
            reverse_chars(rules, tmp, n, out);
            if (heap != nullptr) MEfree(heap);
        } else {
            reverse_chars(rules, src, n, out);
        }
    }
    return close_result(cb, result, t, n, n);
}

// Byte length of one code point at p (grapheme walk), never past end.
int32_t code_point_length(bool national, const unsigned char *p, const unsigned char *end)
{
    int32_t n;
    // A national high surrogate (0xD800..0xDBFF) starts a 4-byte pair; with fewer than 2 bytes
    // left the remainder is returned.
    if (national) {
        uint16_t u;
        if (end - p < 2) return static_cast<int32_t>(end - p);
        std::memcpy(&u, p, 2);
        n = (u & 0xFC00) == 0xD800 ? 4 : 2;
    } else {
        n = step(ADU_RULES_UTF8, p, end);
    }
    return n > end - p ? static_cast<int32_t>(end - p) : n;
}

int32_t reverse_clusters(AdfControlBlock *cb, DataValue *s, DataValue *result)
{
    const unsigned char *src = nullptr;
    int32_t n = 0;
    Target t;
    if (int32_t st = open_pair(cb, s, result, &src, &n, &t)) return st;
    const bool national = national_type(adf_base_type(s->db_datatype));
    // The clusters are read from a copy: the operand may be the result.
    unsigned char stack[2048];
    unsigned char *copy = stack;
    void *heap = nullptr;
    if (n > static_cast<int32_t>(sizeof stack)) {
        STATUS mst = 0;
        heap = QXMEreqmem(0, static_cast<size_t>(n), 0, &mst);
        if (heap == nullptr)
            return aduErrorFcn(cb, E_ADF2042_MEMALLOC, kUnit, __LINE__, 2, 4, &mst);
        copy = static_cast<unsigned char *>(heap);
    }
    if (n > 0) std::memcpy(copy, src, static_cast<size_t>(n));
    const int32_t total = t.varying ? n : t.capacity;
    // w walks back from the end of the area, so the first cluster read lands last.
    unsigned char *w = t.area + total;
    const unsigned char *end = copy + n;
    // Clusters are extended grapheme clusters, read as UTF-16 for national types and UTF-8
    // otherwise.
    const int32_t flags = TSLT_EGC | (national ? TSLT_UTF16 : TSLT_UTF8);
    const unsigned char *pos = copy;
    // Each pass starts a fresh iterator at pos; pos is kept at the end of the last copied cluster
    // so a walk that stops early resumes there.
    while (pos < end) {
        GraphemeIterator it;
        if (national)
            tslt_str_init_ucs2(flags, &it, pos, static_cast<int32_t>(end - pos));
        else
            tslt_str_init_ncs(flags, &it, pos, static_cast<int32_t>(end - pos));
        while (it.char_length > 0) {
            w -= it.char_length;
            std::memcpy(w, it.char_start, static_cast<size_t>(it.char_length));
            pos = it.char_start + it.char_length;
            if (national)
                tslt_str_next_char_ucs2(&it);
            else
                tslt_str_next_char_ncs(&it);
        }
        if (pos < end) {
            // The walk stops at a U+0000: that code point is a cluster of
            // its own and the text after it is walked afresh.
            const int32_t k = code_point_length(national, pos, end);
            w -= k;
            std::memcpy(w, pos, static_cast<size_t>(k));
            pos += k;
        }
    }
    // The heap copy is released only after the last cluster is copied out of it.
    if (heap != nullptr) MEfree(heap);
    return close_result(cb, result, t, n, n);
}

// The unit operand may be any of the four non-national character types; a national unit is
// refused.
int32_t unit_type_ok(int16_t t)
{
    return t == ADU_DT_CHAR || t == ADU_DT_VARCHAR || t == ADU_DT_TEXT || t == ADU_DT_C;
}

}  // namespace

extern "C" int32_t adu_30instr_4arg(AdfControlBlock *cb, DataValue *s, DataValue *sub,
                                    DataValue *start, DataValue *occurrence, DataValue *result)
{
    // Both operands must be character or national, and the result an integer of 2, 4 or 8 bytes.
    const int16_t ts = adf_base_type(s->db_datatype), tq = adf_base_type(sub->db_datatype);
    if ((!character_type(ts) && !national_type(ts)) || (!character_type(tq) && !national_type(tq)))
        return fail(cb, E_ADF2086_INSTR_OPERAND, __LINE__);
    if (adf_base_type(result->db_datatype) != ADU_DT_INTEGER ||
        (result->db_length != 2 && result->db_length != 4 && result->db_length != 8))
        return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    // Any national operand sends the whole search to the national routine.
    if (national_type(ts) || national_type(tq))
        return national_instr(cb, s, sub, start, occurrence, result);

    int32_t L = 0, M = 0;
    char *sa = nullptr, *qa = nullptr;
    if (int32_t st = adu_lenaddr(cb, s, &L, &sa)) return st;
    if (int32_t st = adu_lenaddr(cb, sub, &M, &qa)) return st;
    // An empty sub returns 0 before start or occurrence is read.
    if (M == 0) return adu_int_result(cb, ADU_IRES_248, result, 0);
    int64_t from = 1, wanted = 1;
    if (start != nullptr)
        if (int32_t st = adu_int_operand(cb, ADU_INT_INSTR_START, start, &from)) return st;
    if (occurrence != nullptr)
        if (int32_t st = adu_int_operand(cb, ADU_INT_INSTR_OCCUR, occurrence, &wanted)) return st;
    // An occurrence below 1 counts as 1.
    if (wanted < 1) wanted = 1;

    const unsigned char *base = reinterpret_cast<const unsigned char *>(sa);
    const unsigned char *end = base + L;
    const unsigned char *q = reinterpret_cast<const unsigned char *>(qa);
    const int32_t rules = adu_is_utf8_data(s) ? ADU_RULES_UTF8 : adu_install_rules();
    // A sub longer than s cannot match anywhere, so the result is 0.
    if (M > L) return adu_int_result(cb, ADU_IRES_248, result, 0);
    const unsigned char *last = base + (L - M);  // the last place sub can begin

    int64_t found = 0, seen = 0;
    if (from >= 0) {
        const unsigned char *p = base;
        int64_t pos = 1;
        // Skips from - 1 characters, so a start of 0 or 1 begins at the first; positions count
        // characters, not bytes, and a start beyond last leaves nothing to scan.
        for (; pos < from && p <= last; ++pos) p += step(rules, p, end);
        // Example: s "abcabc", sub "bc", start 1, occurrence 2: matches at positions 2 and 5, the
        // second is seen at 5, so 5 is returned.
        for (; p <= last && p < end; ++pos) {
            if (matches(rules, p, end, q, M) && ++seen == wanted) {
                found = pos;
                break;
            }
            p += step(rules, p, end);
        }
    } else {
        // -k begins k characters from the end; positions count characters.
        int64_t chars = 0;
        for (const unsigned char *p = base; p < end; p += step(rules, p, end)) ++chars;
        int64_t pos = chars + from + 1;  // 1-based position of the first try
        // A start further back than the number of characters leaves pos below 1 and the result 0.
        if (pos >= 1) {
            const unsigned char *p = base;
            for (int64_t i = 1; i < pos; ++i) p += step(rules, p, end);
            // Backs up until sub fits: for "abcabc", sub "bc" and start -1, pos 6 at byte 5 lies
            // past last (byte 4), so the try begins at pos 5.
            while (p > last) {
                p = back(rules, p, base);
                --pos;
            }
            // Moves back one character per try, counting matches from the end toward occurrence,
            // and stops after trying the first character.
            for (;;) {
                if (matches(rules, p, end, q, M) && ++seen == wanted) {
                    found = pos;
                    break;
                }
                if (p <= base) break;
                p = back(rules, p, base);
                --pos;
            }
        }
    }
    // found stays 0 when the wanted occurrence never turns up.
    return adu_int_result(cb, ADU_IRES_248, result, found);
}

extern "C" int32_t adu_30instr(AdfControlBlock *cb, DataValue *s, DataValue *sub, DataValue *result)
{
    // Null start and occurrence leave both at 1 in the four-operand form.
    return adu_30instr_4arg(cb, s, sub, nullptr, nullptr, result);
}

extern "C" int32_t adu_30instr_3arg(AdfControlBlock *cb, DataValue *s, DataValue *sub,
                                    DataValue *start, DataValue *result)
{
    return adu_30instr_4arg(cb, s, sub, start, nullptr, result);
}

extern "C" int32_t adu_str_reverse(AdfControlBlock *cb, DataValue *s, DataValue *result)
{
    // Without a unit, characters are reversed by the operand's character rules.
    return reverse_units(cb, s, result);
}

extern "C" int32_t adu_str_reverse_arg(AdfControlBlock *cb, DataValue *s, DataValue *unit,
                                       DataValue *result)
{
    // Types are checked before the unit is read.
    if (adf_base_type(s->db_datatype) != adf_base_type(result->db_datatype))
        return fail(cb, E_ADF2053_REVERSE_TYPES, __LINE__);
    if (!unit_type_ok(adf_base_type(unit->db_datatype)))
        return fail(cb, E_ADF5001_BAD_STRING_TYPE, __LINE__);
    int32_t n = 0;
    char *u = nullptr;
    if (int32_t st = adu_lenaddr(cb, unit, &n, &u)) return st;
    // Only the leading bytes are compared, case-sensitively: a unit beginning "cp" reverses
    // characters, one beginning "egc" reverses grapheme clusters when CM_isUTF8 holds, any other
    // raises the unit error.
    if (n >= 2 && u[0] == 'c' && u[1] == 'p') return reverse_units(cb, s, result);
    if (n >= 3 && u[0] == 'e' && u[1] == 'g' && u[2] == 'c') {
        if (!CM_isUTF8) return fail(cb, E_ADF2052_EGC_NOT_UTF8, __LINE__);
        return reverse_clusters(cb, s, result);
    }
    return fail(cb, E_ADF2054_REVERSE_UNIT, __LINE__);
}

extern "C" int32_t adu_translate_3arg(AdfControlBlock *cb, DataValue *s, DataValue *from,
                                      DataValue *to, DataValue *result)
{
    // The worker takes the result first, then the operands, with unused slots null; the count is
    // the operands plus the result, 4 here, 5 and 6 in the wider forms.
    DataValue *args[6] = {result, s, from, to, nullptr, nullptr};
    return adu_translate_ncs(cb, 4, args);
}

extern "C" int32_t adu_translate_4arg(AdfControlBlock *cb, DataValue *s, DataValue *from,
                                      DataValue *to, DataValue *pad, DataValue *result)
{
    DataValue *args[6] = {result, s, from, to, pad, nullptr};
    return adu_translate_ncs(cb, 5, args);
}

extern "C" int32_t adu_translate_5arg(AdfControlBlock *cb, DataValue *s, DataValue *from,
                                      DataValue *to, DataValue *pad, DataValue *unit,
                                      DataValue *result)
{
    DataValue *args[6] = {result, s, from, to, pad, unit};
    return adu_translate_ncs(cb, 6, args);
}

extern "C" int32_t adu_translate_3arg_ucs2(AdfControlBlock *cb, DataValue *s, DataValue *from,
                                           DataValue *to, DataValue *result)
{
    // Same layout and counts as the non-national entries, handed to the UCS-2 worker.
    DataValue *args[6] = {result, s, from, to, nullptr, nullptr};
    return adu_translate_ucs2(cb, 4, args);
}

extern "C" int32_t adu_translate_4arg_ucs2(AdfControlBlock *cb, DataValue *s, DataValue *from,
                                           DataValue *to, DataValue *pad, DataValue *result)
{
    DataValue *args[6] = {result, s, from, to, pad, nullptr};
    return adu_translate_ucs2(cb, 5, args);
}

extern "C" int32_t adu_translate_5arg_ucs2(AdfControlBlock *cb, DataValue *s, DataValue *from,
                                           DataValue *to, DataValue *pad, DataValue *unit,
                                           DataValue *result)
{
    DataValue *args[6] = {result, s, from, to, pad, unit};
    return adu_translate_ucs2(cb, 6, args);
}
