// position, element_count, element and substring_index of character data,
// and the separator search and element count under them.  Strings are
// stepped by whole characters (UTF-8, double-byte or single-byte), so a
// separator never matches inside a multi-byte character; a last character
// whose lead byte promises more than is left ends at the value's end.

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "adf.h"
#include "cm.h"
#include "adustr.h"
#include "adustrfn.h"

namespace {

// Source name passed with every error this unit reports.
constexpr char kUnit[] = "common/adf/adu/aduelem";

// Datatype given to the flag operand that adu_substr_index_3arg builds; adu_substr_index reads
// only the flag's first byte.
constexpr int16_t kBoolean = 38;

using uchar = unsigned char;

// Reports code with no message parameters and returns the status aduErrorFcn derives from it.
int32_t fail(AdfControlBlock *cb, int32_t code, int32_t line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

// Byte length of the character at p under rules, clipped to the bytes left. A three-byte UTF-8
// lead with two bytes before end gives 2, so a walk stops exactly at end.
int32_t step(int32_t rules, const uchar *p, const uchar *end)
{
    const int32_t n = adu_charlen(rules, p);
    return n > end - p ? static_cast<int32_t>(end - p) : n;
}

// The first occurrence of [d, d_end) in [s, end) at a character start, or
// end when there is none (the walk never passes end).
const uchar *find(int32_t rules, const uchar *s, const uchar *d, const uchar *end,
                  const uchar *d_end)
{
    const int64_t dn = d_end - d;
    // An empty separator matches at once, at s.
    if (dn <= 0) return s;
    while (s < end) {
        // The length test keeps memcmp inside [s, end), and the first-byte test avoids most memcmp
        // calls.
        if (end - s >= dn && *s == *d && std::memcmp(s, d, static_cast<size_t>(dn)) == 0) return s;
        s += step(rules, s, end);
    }
    return end;
}

// Counts elements as non-overlapping separators plus one, so "a,b,,c" with "," gives 4 and "a,"
// gives 2, the last element being empty. With an empty separator each character is one element.
// Reversed ranges give -1.
int32_t count(int32_t rules, const uchar *s, const uchar *d, const uchar *end, const uchar *d_end)
{
    if (end < s || d_end < d) return -1;
    const bool empty_sep = d_end == d;
    // An empty string is one empty element, or no element when the separator is empty too.
    if (s == end) return empty_sep ? 0 : 1;
    int32_t n = 0;
    for (const uchar *p = s; p < end;) {
        const uchar *hit = find(rules, p, d, end, d_end);
        if (hit >= end) break;
        ++n;
        // An empty separator is found at p itself, so the walk steps one character past it.
        // Otherwise it resumes after the whole separator, which is why matches never overlap.
        p = empty_sep ? hit + step(rules, hit, end) : hit + (d_end - d);
    }
    return empty_sep ? n : n + 1;
}

// The rules of the element functions: UTF-8 twins for UTF-8 data in an
// installation that is not UTF-8.
int32_t elem_rules(const DataValue *a, const DataValue *b)
{
    // UTF-8 rules need both collations to be UTF-8 and the installation not to be; any other case
    // uses the installation's rules.
    if (!CM_isUTF8 && adu_collation_utf8(a->db_collation) && adu_collation_utf8(b->db_collation))
        return ADU_RULES_UTF8;
    return adu_install_rules();
}

// View of an operand's data as its start and byte length; it does not own the bytes.
struct Bytes {
    const uchar *p = nullptr;
    int32_t n = 0;
    const uchar *end() const { return p + n; }
};

// Fills b from adu_lenaddr and passes a failing status back unchanged.
int32_t bytes_of(AdfControlBlock *cb, const DataValue *v, Bytes *b)
{
    char *a;
    if (int32_t st = adu_lenaddr(cb, v, &b->n, &a)) return st;
    b->p = reinterpret_cast<const uchar *>(a);
    return STATUS_OK;
}

// The start of the k-th occurrence (k >= 1) of a non-empty d in s, or the
// end of s.
const uchar *occurrence(int32_t rules, const Bytes &s, const Bytes &d, int64_t k)
{
    const uchar *p = s.p;
    for (;;) {
        const uchar *hit = find(rules, p, d.p, s.end(), d.end());
        // Resuming after the whole separator keeps this in step with count(). In "a,b,c" with ","
        // the second occurrence starts at byte 3, and a missing occurrence yields s.end().
        if (--k == 0 || hit >= s.end()) return hit;
        p = hit + d.n;
    }
}

// Stores [from, to) of s into the varchar result, cleared first; a result
// that does not fit goes through the site's truncation row.
int32_t store(AdfControlBlock *cb, DataValue *r, const Bytes &s, const uchar *from, const uchar *to,
              int32_t site)
{
    // The result needs a two-byte count ahead of its data.
    if (r->db_data == nullptr || r->db_length < 2) return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    uchar *area = static_cast<uchar *>(r->db_data);
    // The whole area is zeroed, so the bytes past the stored count stay zero.
    std::memset(area, 0, static_cast<size_t>(r->db_length));
    const int64_t cap = r->db_length - 2;
    int64_t n = to - from;
    // On overflow the cut-off tail and the whole source go to adu_trunc_apply. A nonzero status
    // from it is returned without storing the data; otherwise the value is cut to cap bytes.
    if (n > cap) {
        if (int32_t st = adu_trunc_apply(cb, site, from + cap, static_cast<int32_t>(n - cap), s.p,
                                         s.n, nullptr))
            return st;
        n = cap;
    }
    std::memmove(area + 2, from, static_cast<size_t>(n));
    const uint16_t c = static_cast<uint16_t>(n);
    // The count is written in native byte order into the first two bytes; cap keeps it within the
    // area.
    std::memcpy(area, &c, sizeof c);
    return STATUS_OK;
}

// Twenty-four bytes hold any int64 in decimal, sign and terminator included.
void decimal(char (&text)[24], int64_t v) { std::snprintf(text, sizeof text, "%" PRId64, v); }

bool is_national(int32_t t) { return t == ADU_DT_NCHAR || t == ADU_DT_NVARCHAR; }

// Accepts 7, 8 or any value up to 1, and both national operands must pass.
bool collation_ok(int16_t c) { return c == 7 || c == 8 || c <= 1; }

}  // namespace

extern "C" {

const unsigned char *firstoccurence(const unsigned char *start, const unsigned char *separator,
                                    const unsigned char *end, const unsigned char *separator_end)
{
    // These C entries run the same search and count, either under the installation's rules or
    // under forced UTF-8 rules.
    return find(adu_install_rules(), start, separator, end, separator_end);
}

const unsigned char *firstoccurence_UTF8(const unsigned char *start, const unsigned char *separator,
                                         const unsigned char *end,
                                         const unsigned char *separator_end)
{
    return find(ADU_RULES_UTF8, start, separator, end, separator_end);
}

int32_t elements_count(const unsigned char *start, const unsigned char *separator,
                       const unsigned char *end, const unsigned char *separator_end)
{
    return count(adu_install_rules(), start, separator, end, separator_end);
}

int32_t elements_count_UTF8(const unsigned char *start, const unsigned char *separator,
                            const unsigned char *end, const unsigned char *separator_end)
{
    return count(ADU_RULES_UTF8, start, separator, end, separator_end);
}

int32_t adu_25strposition(AdfControlBlock *cb, DataValue *substring, DataValue *string,
                          DataValue *result)
{
    // With no start operand the search begins at position 1. It uses the installation's rules,
    // because the UTF-8 choice below needs a start operand.
    return adu_26positionfrom(cb, substring, string, nullptr, result);
}

// Returns the 1-based position of substring in string, searching from position start, or 0 when it
// is absent. National types count two-byte units, byte types and single-byte rules count bytes,
// and other data counts characters.
int32_t adu_26positionfrom(AdfControlBlock *cb, DataValue *substring, DataValue *string,
                           DataValue *start, DataValue *result)
{
    const int32_t t = substring->db_datatype;
    int32_t unit = 1, rules = ADU_RULES_SINGLE;
    if (is_national(t)) {
        if (!collation_ok(substring->db_collation) || !collation_ok(string->db_collation))
            return fail(cb, E_ADF2085_LOCATE_PAIR, __LINE__);
        unit = 2;
    } else if (t != ADU_DT_BYTE && t != ADU_DT_VBYTE) {
        // UTF-8 rules need a start operand and all four collations UTF-8, in an installation that
        // is not UTF-8.
        if (!CM_isUTF8 && start != nullptr && adu_collation_utf8(substring->db_collation) &&
            adu_collation_utf8(string->db_collation) && adu_collation_utf8(start->db_collation) &&
            adu_collation_utf8(result->db_collation))
            rules = ADU_RULES_UTF8;
        else
            rules = adu_install_rules();
    }
    Bytes sub, s;
    if (int32_t st = bytes_of(cb, substring, &sub)) return st;
    if (int32_t st = bytes_of(cb, string, &s)) return st;
    // A missing start, a zero start and a negative start all begin at position 1.
    int64_t from = 1;
    if (start != nullptr)
        if (int32_t st = adu_int_operand(cb, ADU_INT_POSITION_START, start, &from)) return st;
    // An empty substring is found at 1 whatever the start; a substring longer than the string is
    // never found.
    if (sub.n == 0) return adu_int_result(cb, ADU_IRES_2OR4, result, 1);
    if (sub.n > s.n) return adu_int_result(cb, ADU_IRES_2OR4, result, 0);

    const uchar *last = s.p + (s.n - sub.n);  // last candidate start
    const uchar *c = s.p;
    int64_t k = 1;
    auto advance = [&] {
        if (unit == 2) {
            c = s.end() - c >= 2 ? c + 2 : s.end();
        } else {
            c += step(rules, c, s.end());
        }
        ++k;
    };
    if (unit == 1 && rules == ADU_RULES_SINGLE) {
        // One byte to a position: look for the first byte, then the rest.
        const int64_t skip = from < 2 ? 0 : from - 1;
        // For example, search "abcabc" for "bc" from 3: skip is 2 and last is byte 4. memchr finds
        // 'b' at byte 4, the tail "c" matches, and the result is 5.
        if (skip > last - c) return adu_int_result(cb, ADU_IRES_2OR4, result, 0);
        for (c += skip; c <= last; ++c) {
            // The length limits memchr to candidate starts, so the following memcmp never runs
            // past the string.
            c = static_cast<const uchar *>(
                std::memchr(c, sub.p[0], static_cast<size_t>(last - c) + 1));
            if (c == nullptr) break;
            if (std::memcmp(c + 1, sub.p + 1, static_cast<size_t>(sub.n) - 1) == 0)
                return adu_int_result(cb, ADU_IRES_2OR4, result, c - s.p + 1);
        }
        return adu_int_result(cb, ADU_IRES_2OR4, result, 0);
    }
    // Skips whole units or characters while counting k. A start beyond the last candidate leaves
    // nothing to test and gives 0.
    for (int64_t skip = from < 2 ? 0 : from - 1; skip > 0 && c <= last; --skip) advance();
    // k holds the character position of c. In UTF-8 "éa" (bytes C3 A9 61), "a" is tried at byte 0,
    // then at byte 2 as character 2, giving 2. National data is compared only at even byte
    // offsets.
    for (; c <= last; advance())
        if (std::memcmp(c, sub.p, static_cast<size_t>(sub.n)) == 0)
            return adu_int_result(cb, ADU_IRES_2OR4, result, k);
    return adu_int_result(cb, ADU_IRES_2OR4, result, 0);
}

// Counts the elements of string split by separator, both varchar. An empty string counts one
// element for a non-empty separator and none for an empty one.
int32_t adu_element_count(AdfControlBlock *cb, DataValue *string, DataValue *separator,
                          DataValue *result)
{
    if (string->db_datatype != ADU_DT_VARCHAR || separator->db_datatype != ADU_DT_VARCHAR)
        return fail(cb, E_ADF9009_ELEM_COUNT_TYPE, __LINE__);
    Bytes s, d;
    if (int32_t st = bytes_of(cb, string, &s)) return st;
    if (int32_t st = bytes_of(cb, separator, &d)) return st;
    const int32_t rules = elem_rules(string, separator);
    return adu_int_result(cb, ADU_IRES_1248, result, count(rules, s.p, d.p, s.end(), d.end()));
}

int32_t adu_element(AdfControlBlock *cb, DataValue *string, DataValue *separator, DataValue *n,
                    DataValue *count_value, DataValue *result)
{
    if (string->db_datatype != ADU_DT_VARCHAR || separator->db_datatype != ADU_DT_VARCHAR)
        return fail(cb, E_ADF9007_ELEM_TYPE, __LINE__);
    int64_t k, c;
    if (int32_t st = adu_int_operand(cb, ADU_INT_ELEMENT, n, &k)) return st;
    if (int32_t st = adu_int_operand(cb, ADU_INT_ELEMENT, count_value, &c)) return st;
    Bytes s, d;
    if (int32_t st = bytes_of(cb, string, &s)) return st;
    if (int32_t st = bytes_of(cb, separator, &d)) return st;
    // A zero n, a zero count, or an empty string with an empty separator is an error.
    if (k == 0 || c == 0 || (s.n == 0 && d.n == 0)) return fail(cb, E_ADF9008_ELEM_ZERO, __LINE__);

    const int32_t rules = elem_rules(string, separator);
    const int64_t t = count(rules, s.p, d.p, s.end(), d.end());
    // n must lie in [-t, t]. A negative n counts back from the last element, so with t = 4, n = -1
    // gives m = 4.
    if (k > t || k < -t) {
        char text[24];
        decimal(text, k);
        return aduErrorFcn(cb, E_ADF9005_ELEM_N, kUnit, __LINE__, 2, 0, text);
    }
    const int64_t m = k > 0 ? k : t + k + 1;
    // A positive count takes count elements starting at m; a negative one takes |count| elements
    // ending at m. For example t = 4, m = 3, count = -2 gives elements 2 through 3. Either way the
    // span must stay inside 1..t.
    if (c > t - m + 1 || c < -m) {
        char t1[24], t2[24], t3[24];
        decimal(t1, c);
        decimal(t2, m);
        decimal(t3, t - m + 1);
        return aduErrorFcn(cb, E_ADF9006_ELEM_COUNT, kUnit, __LINE__, 6, 0, t1, 0, t2, 0, t3);
    }
    const int64_t first = c > 0 ? m : m + c + 1;  // 1-based elements
    const int64_t last = c > 0 ? m + c - 1 : m;

    const uchar *from, *to;
    if (d.n == 0) {
        // Every character is an element: walk to the first, then past the last.
        from = s.p;
        for (int64_t i = 1; i < first && from < s.end(); ++i) from += step(rules, from, s.end());
        to = from;
        for (int64_t i = first; i <= last && to < s.end(); ++i) to += step(rules, to, s.end());
    } else {
        // The span runs from just after separator first-1 to the start of separator last, or to
        // the string's end for the last element. For "a,b,c", elements 2-3 give "b,c".
        from = first == 1 ? s.p : occurrence(rules, s, d, first - 1) + d.n;
        to = last == t ? s.end() : occurrence(rules, s, d, last);
    }
    // These clamps keep both bounds inside the string before storing.
    if (from > s.end()) from = s.end();
    if (to > s.end()) to = s.end();
    return store(cb, result, s, from, to, ADU_TRUNC_ELEMENT);
}

int32_t adu_3argelement(AdfControlBlock *cb, DataValue *string, DataValue *separator, DataValue *n,
                        DataValue *result)
{
    // Builds a count of 1 as a two-byte integer operand on the stack; it stays alive for the
    // nested call.
    int16_t one = 1;
    DataValue count_value{};
    count_value.db_data = &one;
    count_value.db_length = sizeof one;
    count_value.db_datatype = ADU_DT_INTEGER;
    return adu_element(cb, string, separator, n, &count_value, result);
}

int32_t adu_substr_index(AdfControlBlock *cb, DataValue *string, DataValue *delimiter,
                         DataValue *count_value, DataValue *flag, DataValue *result)
{
    int64_t k;
    if (int32_t st = adu_int_operand(cb, ADU_INT_SUBSTR_INDEX, count_value, &k)) return st;
    if (flag == nullptr || flag->db_data == nullptr || flag->db_length < 1)
        return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    // Any nonzero first byte asks for the backward scan, which changes the result only for
    // negative counts.
    const bool backward = *static_cast<const uchar *>(flag->db_data) != 0;
    Bytes s, d;
    if (int32_t st = bytes_of(cb, string, &s)) return st;
    if (int32_t st = bytes_of(cb, delimiter, &d)) return st;
    // A zero count or an empty delimiter gives an empty varchar.
    if (k == 0 || d.n == 0) return store(cb, result, s, s.p, s.p, ADU_TRUNC_SUBSTR_INDEX);

    const int32_t rules = elem_rules(string, delimiter);
    const uchar *from = s.p, *to = s.end();
    // An 8-byte count is read whole: compare without negating it.
    const int64_t want = k < 0 ? (k < -static_cast<int64_t>(s.n) - 1 ? s.n + 1 : -k) : k;
    if (backward && k < 0) {
        // Character starts, so that the scan steps back whole characters.
        std::vector<int32_t> starts;
        starts.reserve(static_cast<size_t>(s.n));
        for (int32_t i = 0; i < s.n; i += step(rules, s.p + i, s.end())) starts.push_back(i);
        int64_t seen = 0;
        int64_t at = static_cast<int64_t>(starts.size()) - 1;
        while (at >= 0) {
            const int32_t pos = starts[static_cast<size_t>(at)];
            if (s.n - pos >= d.n && std::memcmp(s.p + pos, d.p, static_cast<size_t>(d.n)) == 0) {
                // Counts matches found from the end. The scan then jumps to starts at or before
                // pos - d.n, so the next match ends before this one begins. With "aaa" and "aa",
                // count -1 matches at byte 1 and yields "", where the forward path yields "a".
                if (++seen == want) {
                    // The result runs from after the matched delimiter to the end. With fewer
                    // matches, from stays at the start and the whole string results.
                    from = s.p + pos + d.n;
                    break;
                }
                const int64_t back = static_cast<int64_t>(pos) - d.n;
                while (at >= 0 && starts[static_cast<size_t>(at)] > back) --at;
            } else {
                --at;
            }
        }
    } else {
        const int64_t m = count(rules, s.p, d.p, s.end(), d.end());
        // m is the delimiter count plus one, so want < m means enough delimiters exist. In
        // "a.b.c", count 2 ends before the second "." and gives "a.b"; count -1 starts after it
        // and gives "c". Otherwise the whole string results.
        if (want < m) {
            if (k > 0)
                to = occurrence(rules, s, d, k);
            else
                from = occurrence(rules, s, d, m + k) + d.n;
        }
    }
    if (from > s.end()) from = s.end();
    if (to > s.end()) to = s.end();
    return store(cb, result, s, from, to, ADU_TRUNC_SUBSTR_INDEX);
}

int32_t adu_substr_index_3arg(AdfControlBlock *cb, DataValue *string, DataValue *delimiter,
                              DataValue *count_value, DataValue *result)
{
    // A flag of 1 selects the backward scan for negative counts.
    unsigned char yes = 1;
    DataValue flag{};
    flag.db_data = &yes;
    flag.db_length = 1;
    flag.db_datatype = kBoolean;
    return adu_substr_index(cb, string, delimiter, count_value, &flag, result);
}

}  // extern "C"
