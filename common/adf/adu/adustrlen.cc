// length, locate and shift of the character and byte types.  They count
// and move characters: UTF-8 in a UTF-8 installation or for UTF-8 data
// (by collation), else by the installation's set; the body is chosen on
// every call.  Every character step is clamped to the value's end.

#include <climits>
#include <cstdint>
#include <cstring>

#include "adf.h"
#include "cm.h"
#include "adfint.h"
#include "adilen.h"
#include "adires.h"
#include "adunvstr.h"
#include "adustr.h"
#include "adustrfn.h"
#include "me.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/adustrlen";

int32_t fail(AdfControlBlock *cb, int32_t code, int32_t line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

bool char_type(int32_t t)
{
    return t == ADU_DT_CHAR || t == ADU_DT_VARCHAR || t == ADU_DT_C || t == ADU_DT_TEXT;
}

bool national(int32_t t) { return t == ADU_DT_NCHAR || t == ADU_DT_NVARCHAR; }

// Returns the byte length of the character at p under the given rules, clamped to the bytes left
// before end, so a lead byte that claims more bytes than remain never carries a walk past end; a
// three-byte lead with two bytes left gives 2.
int32_t step(int32_t rules, const unsigned char *p, const unsigned char *end)
{
    const int32_t n = adu_charlen(rules, p);
    return n > end - p ? static_cast<int32_t>(end - p) : n;
}

// Characters of [p, end); trailing blanks dropped when trailing.
int64_t characters(int32_t rules, const unsigned char *p, const unsigned char *end, bool trailing)
{
    // count numbers every character, while kept holds the count as of the last character that is
    // not a blank, so trailing blanks fall away: "ab  " gives count 4 and kept 2.
    int64_t count = 0, kept = 0;
    while (p < end) {
        const int32_t n = step(rules, p, end);
        ++count;
        // A blank is a one-byte space or a two-byte character that adu_dblblank accepts; whether
        // the rules are UTF-8 is passed on to it.
        if (!trailing ||
            !((n == 1 && *p == ' ') || (n == 2 && adu_dblblank(p, end, rules == ADU_RULES_UTF8))))
            kept = count;
        p += n;
    }
    return trailing ? kept : count;
}

// The fixed result types, and the capacity of a result.
bool fixed_type(int32_t t)
{
    return t == ADU_DT_CHAR || t == ADU_DT_C || t == ADU_DT_BYTE || t == ADU_DT_UUID ||
           t == ADU_DT_IPV4 || t == ADU_DT_IPV6;
}

bool byte_result(int32_t t)
{
    return t == ADU_DT_BYTE || t == ADU_DT_VBYTE || t == ADU_DT_UUID || t == ADU_DT_IPV4 ||
           t == ADU_DT_IPV6;
}

bool varying_result(int32_t t)
{
    return t == ADU_DT_VARCHAR || t == ADU_DT_VBYTE || t == ADU_DT_TEXT || t == ADU_DT_LONGTEXT;
}

}  // namespace

extern "C" {

int32_t adu_7strlength(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    const int32_t t = value->db_datatype;
    int32_t rules;
    // The rules are UTF-8 when the installation or the value's collation is UTF-8, double-byte
    // when the server flags multibyte, and single-byte otherwise.
    if (CM_isUTF8 || adu_collation_utf8(value->db_collation))
        rules = ADU_RULES_UTF8;
    else if (Adf_globs != nullptr && (Adf_globs->server_flags & ADF_SRV_MULTIBYTE))
        rules = ADU_RULES_DOUBLE;
    else
        rules = ADU_RULES_SINGLE;

    int32_t n = 0;
    int64_t length;
    // Under single-byte rules no character walk is made, and the length is the count adu_size
    // gives, whatever the type.
    if (rules == ADU_RULES_SINGLE) {
        if (int32_t st = adu_size(cb, value, &n)) return st;
        length = n;
    } else if (t == ADU_DT_CHAR || t == ADU_DT_C || t == ADU_DT_VARCHAR || t == ADU_DT_TEXT ||
               t == ADU_DT_LONGTEXT) {
        char *a;
        if (int32_t st = adu_lenaddr(cb, value, &n, &a)) return st;
        const unsigned char *p = reinterpret_cast<const unsigned char *>(a);
        // Only char and c drop trailing blanks from the character count; varchar, text and
        // longtext count every character.
        length = characters(rules, p, p + n, t == ADU_DT_CHAR || t == ADU_DT_C);
    } else if (t == ADU_DT_LVCH) {
        // Under UTF-8 the long varchar case is handed off whole; that call writes the result and
        // its status is returned.
        if (rules == ADU_RULES_UTF8) return adu_19lvch_chrlen(cb, value, result);
        length = adu_inrow_length(value);
    } else if (t == ADU_DT_BYTE || t == ADU_DT_VBYTE || t == ADU_DT_NCHAR || t == ADU_DT_NVARCHAR ||
               t == ADU_DT_UUID || t == ADU_DT_IPV4 || t == ADU_DT_IPV6) {
        // The byte, national and network types report adu_size's count, not a character count.
        if (int32_t st = adu_size(cb, value, &n)) return st;
        length = n;
    } else if (adu_is_long_type(t)) {
        length = adu_inrow_length(value);
    } else {
        return fail(cb, E_ADF5001_BAD_STRING_TYPE, __LINE__);
    }
    // Every length that reaches here is stored through adu_int_result.
    return adu_int_result(cb, ADU_IRES_2OR4, result, length);
}

int32_t adu_8strlocate(AdfControlBlock *cb, DataValue *string, DataValue *pattern,
                       DataValue *result)
{
    const int32_t ts = string->db_datatype, tp = pattern->db_datatype;
    if (national(ts) || national(tp)) {
        if (!(national(ts) || char_type(ts)) || !(national(tp) || char_type(tp)))
            return fail(cb, E_ADF2085_LOCATE_PAIR, __LINE__);
        // The character operand, if any, goes to nvarchar first.
        DataValue *other = national(ts) ? pattern : string;
        // When both operands are national the locate runs directly with no coercion.
        if (national(other->db_datatype)) return adu_nvchr_locate(cb, string, pattern, result);
        int16_t fiid = -1;
        if (int32_t st = adi_ficoerce(cb, other->db_datatype, ADU_DT_NVARCHAR, &fiid)) return st;
        const FunctionInstanceDescriptor *fi = nullptr;
        if (int32_t st = adi_fidesc(cb, fiid, &fi)) return st;
        // Only a one-argument coercion can be applied here; any other gives an error.
        if (fi->fi_numargs > 1) return fail(cb, E_ADF5502_COERCE_ARGS, __LINE__);
        DataValue work{};
        work.db_datatype = ADU_DT_NVARCHAR;
        work.db_collation = other->db_collation;
        DataValue *ops[1] = {other};
        // If the length cannot be worked out, or comes out below 2, the error code is cleared and
        // a 32002-byte buffer is used instead.
        if (adi_0calclen(cb, &fi->fi_lenspec, 1, ops, 0, &work) != STATUS_OK ||
            work.db_length < 2) {
            cb->err_block.err_code = 0;
            work.db_length = 32002;
        }
        STATUS ms = OK;
        void *mem = QXMEreqmem(0, static_cast<size_t>(work.db_length), 1, &ms);
        if (mem == nullptr)
            return aduErrorFcn(cb, E_ADF2042_MEMALLOC, kUnit, __LINE__, 2,
                               static_cast<int32_t>(sizeof ms), &ms);
        work.db_data = mem;
        // The buffer is freed whether or not the coercion or the locate succeeds, and their status
        // is returned.
        int32_t st = adu_nvchr_coerce(cb, other, &work);
        if (st == STATUS_OK)
            st = national(ts) ? adu_nvchr_locate(cb, string, &work, result)
                              : adu_nvchr_locate(cb, &work, pattern, result);
        MEfree(mem);
        return st;
    }
    // Outside the national case, both operands must be char, varchar, c or text; longtext is
    // refused.
    if (!char_type(ts) || !char_type(tp)) return fail(cb, E_ADF2085_LOCATE_PAIR, __LINE__);

    // UTF-8 rules are chosen here only when the installation is not UTF-8 and both collations are
    // UTF-8; every other case takes the installation's rules.
    const int32_t rules = (!CM_isUTF8 && adu_collation_utf8(string->db_collation) &&
                           adu_collation_utf8(pattern->db_collation))
                              ? ADU_RULES_UTF8
                              : adu_install_rules();
    int32_t s = 0, p = 0;
    char *sa, *pa;
    if (int32_t st = adu_lenaddr(cb, string, &s, &sa)) return st;
    if (int32_t st = adu_lenaddr(cb, pattern, &p, &pa)) return st;
    const unsigned char *sp = reinterpret_cast<const unsigned char *>(sa);
    const unsigned char *pp = reinterpret_cast<const unsigned char *>(pa);

    int64_t position = -1;
    // An empty pattern, or one longer than the string, skips the search and falls through to the
    // not-found value.
    if (p > 0 && p <= s) {
        // With s = 10 and p = 3, last is sp + 7, the final start at which all three pattern bytes
        // still fit.
        const unsigned char *last = sp + (s - p);  // last candidate start
        if (rules == ADU_RULES_SINGLE) {
            for (const unsigned char *c = sp; c <= last;) {
                // memchr looks for the pattern's first byte in [c, last], and memcmp then checks
                // the remaining p - 1 bytes; the position is the byte offset plus one.
                c = static_cast<const unsigned char *>(
                    std::memchr(c, pp[0], static_cast<size_t>(last - c) + 1));
                if (c == nullptr) break;
                if (std::memcmp(c + 1, pp + 1, static_cast<size_t>(p) - 1) == 0) {
                    position = c - sp + 1;
                    break;
                }
                ++c;
            }
        } else {
            int64_t k = 1;
            // Only character starts are tried, and k counts characters, so the position is in
            // characters and a match that begins inside a character is never reported.
            for (const unsigned char *c = sp; c <= last; c += step(rules, c, sp + s), ++k) {
                if (*c == pp[0] && std::memcmp(c, pp, static_cast<size_t>(p)) == 0) {
                    position = k;
                    break;
                }
            }
        }
    }
    if (position < 0) {
        const bool fixed = ts == ADU_DT_CHAR || ts == ADU_DT_C;
        // When nothing matches, char and c give db_length + 1 and the other types give db_length -
        // 1: a char of length 10 gives 11.
        position = static_cast<int64_t>(string->db_length) + (fixed ? 1 : -1);
    }
    return adu_int_result(cb, ADU_IRES_2OR4, result, position);
}

int32_t adu_11strshift(AdfControlBlock *cb, DataValue *source, DataValue *n, DataValue *result)
{
    int64_t shift;
    if (int32_t st = adu_int_operand(cb, ADU_INT_STRSHIFT, n, &shift)) return st;
    // A nullable result keeps its null byte at the end of its area.
    const int32_t rt = adf_base_type(result->db_datatype);
    if (!fixed_type(rt) && !varying_result(rt))
        return fail(cb, E_ADF5001_BAD_STRING_TYPE, __LINE__);
    int32_t len = 0;
    char *sa, *ra;
    if (int32_t st = adu_lenaddr(cb, source, &len, &sa)) return st;
    if (int32_t st = adu_3straddr(cb, result, &ra)) return st;
    // The capacity leaves out a varying type's 2-byte count and a nullable type's byte (negative
    // datatype): a nullable varchar with db_length 13 holds 10 bytes.
    int64_t cap =
        result->db_length - (varying_result(rt) ? 2 : 0) - (result->db_datatype < 0 ? 1 : 0);
    if (cap < 0) cap = 0;
    const unsigned char *s = reinterpret_cast<const unsigned char *>(sa);
    const unsigned char *end = s + len;
    unsigned char *out = reinterpret_cast<unsigned char *>(ra);
    const bool bytes = byte_result(rt);
    // Byte results are filled with zero bytes and character results with blanks; byte results
    // always step one byte at a time.
    const unsigned char fill = bytes ? 0x00 : 0x20;
    int32_t rules = ADU_RULES_SINGLE;
    if (!bytes) {
        rules = (CM_isUTF8 || (adu_collation_utf8(source->db_collation) &&
                               adu_collation_utf8(result->db_collation)))
                    ? ADU_RULES_UTF8
                    : adu_install_rules();
    }
    int64_t w = 0;
    if (shift >= 0) {
        // A positive shift writes that many fill bytes ahead of the source, never more than the
        // capacity, and the copy goes on after them.
        w = shift < cap ? shift : cap;
        std::memset(out, fill, static_cast<size_t>(w));
    } else {
        // A negative shift drops that many leading characters, stopping at the source's end.
        for (int64_t skip = -shift; skip > 0 && s < end; --skip) s += step(rules, s, end);
    }
    // A source that overlaps the result is copied through memmove.
    while (s < end) {
        const int32_t c = step(rules, s, end);
        // Copying stops at the first character that would overflow: with cap 5 and w 4, a two-byte
        // character ends the copy at 4 bytes.
        if (w + c > cap) break;
        std::memmove(out + w, s, static_cast<size_t>(c));
        w += c;
        s += c;
    }
    // Fixed results are padded with the fill byte up to the capacity, while varying results store
    // w as a native-order 16-bit count at the start of db_data.
    if (fixed_type(rt)) {
        std::memset(out + w, fill, static_cast<size_t>(cap - w));
    } else {
        const uint16_t count = static_cast<uint16_t>(w);
        std::memcpy(result->db_data, &count, sizeof count);
    }
    return STATUS_OK;
}

}  // extern "C"
