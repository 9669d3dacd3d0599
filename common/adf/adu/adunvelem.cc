// element_count, element and substring_index of nvarchar values: the value
// is a list of elements cut at each occurrence of a delimiter, found from
// the left without overlap; with an empty delimiter every code unit is an
// element.  Units are compared exactly.

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "adf.h"
#include "adunvstr.h"
#include "adustr.h"
#include "adutslt.h"

namespace {

// Reads nvarchar operands into unit spans, finds delimiter occurrences and copies one slice of the
// source into an nvarchar result. Each entry point first checks its operands through read_units
// and adu_int_operand, then counts elements with elements_count_ucs2 and finds the slice's ends
// with occurrence. It finishes through store, which hands any units that do not fit to
// adu_trunc_apply. element picks the slice by element numbers, while substring_index picks it by a
// count of delimiters from either end. The short forms build a constant operand and call the full
// form.
constexpr char kUnit[] = "common/adf/adu/adunvelem";

// Datatype code the from_end operand of substring_index must carry; the three-argument form builds
// its operand with it.
constexpr int16_t kBoolean = 38;

// Reports code against this unit and the caller's line with no parameters, and returns
// aduErrorFcn's status so callers can return it directly.
int32_t fail(AdfControlBlock *cb, int32_t code, int32_t line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

// A run of n UTF-16 units starting at p; end() is one past the last unit.
struct Units {
    const uint16_t *p = nullptr;
    int64_t n = 0;
    const uint16_t *end() const { return p + n; }
};

// An nvarchar operand (nchar too when take_nchar): at most 16000 units, and
// never more than its own area holds.
int32_t read_units(AdfControlBlock *cb, const DataValue *v, int32_t wrong_type, bool take_nchar,
                   Units *u)
{
    // A missing value is reported with the caller's type error, as is any datatype that is not
    // accepted.
    if (v->db_data == nullptr) return fail(cb, wrong_type, __LINE__);
    const unsigned char *data = static_cast<const unsigned char *>(v->db_data);
    int64_t n;
    if (v->db_datatype == ADU_DT_NVARCHAR) {
        if (v->db_length < 2) return fail(cb, E_ADF5081_NVCHR_OPERAND, __LINE__);
        int16_t c;
        // The count is copied out rather than read through a cast, as the area need not be aligned
        // for int16_t; a negative count or one past the area is refused, so db_length 10 holds at
        // most 4 units.
        std::memcpy(&c, data, sizeof c);
        n = c;
        if (n < 0 || n > (v->db_length - 2) / 2) return fail(cb, E_ADF5081_NVCHR_OPERAND, __LINE__);
        u->p = reinterpret_cast<const uint16_t *>(data + 2);
    } else if (take_nchar && v->db_datatype == ADU_DT_NCHAR && v->db_length >= 0) {
        // nchar has no count: its units fill the whole area and an odd trailing byte is ignored,
        // so db_length 7 gives 3 units.
        n = v->db_length / 2;
        u->p = reinterpret_cast<const uint16_t *>(data);
    } else {
        return fail(cb, wrong_type, __LINE__);
    }
    if (n > ADU_NVCHR_MAX_UNITS) return fail(cb, E_ADF5081_NVCHR_OPERAND, __LINE__);
    u->n = n;
    return STATUS_OK;
}

int64_t count_elements(const Units &s, const Units &d)
{
    return elements_count_ucs2(s.p, d.p, s.end(), d.end());
}

// The start of the k-th occurrence (1-based) of d in s, found from the left
// without overlap; d is not empty and s holds at least k occurrences.
const uint16_t *occurrence(const Units &s, const Units &d, int64_t k)
{
    const uint16_t *p = s.p;
    for (;;) {
        const uint16_t *hit = firstoccurence_ucs2(p, d.p, s.end(), d.end());
        // The counter is spent first, so k = 1 returns the first hit; a hit at or past the end is
        // returned at once, which ends the loop even before k is spent. Example: s = "a,,b", d =
        // ",", k = 2: the first hit is at unit 1, the search resumes at unit 2 and finds the
        // second there.
        if (--k == 0 || hit >= s.end()) return hit;
        // Resuming after the whole delimiter is what keeps occurrences from overlapping.
        p = hit + d.n;
    }
}

// The writable units of an nvarchar result, after its 2-byte count, and how many of them fit.
struct Room {
    uint16_t *p = nullptr;
    int64_t cap = 0;
};

int32_t open_result(AdfControlBlock *cb, DataValue *r, Room *room)
{
    // Only an nvarchar result with room for its count is accepted, anything else is an internal
    // error; cap rounds down, so db_length 9 gives 3 units.
    if (r->db_datatype != ADU_DT_NVARCHAR || r->db_data == nullptr || r->db_length < 2)
        return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    room->p = reinterpret_cast<uint16_t *>(static_cast<unsigned char *>(r->db_data) + 2);
    room->cap = (r->db_length - 2) / 2;
    return STATUS_OK;
}

void put(DataValue *r, const Room &room, const uint16_t *src, int64_t n)
{
    // memmove tolerates a source that overlaps the result area; n never exceeds room.cap at either
    // call in store, and the count goes into the first two bytes as an unsigned 16-bit value.
    if (n > 0) std::memmove(room.p, src, static_cast<size_t>(n) * 2);
    const uint16_t c = static_cast<uint16_t>(n);
    std::memcpy(r->db_data, &c, sizeof c);
}

// Stores [from, to) of s.  keep_first: the part that fits is stored before
// the truncation option is applied (so it stays when option 3 fails).
int32_t store(AdfControlBlock *cb, DataValue *r, const Units &s, const uint16_t *from,
              const uint16_t *to, int32_t site, bool keep_first)
{
    Room room;
    if (int32_t st = open_result(cb, r, &room)) return st;
    const int64_t n = to - from;
    if (n <= room.cap) {
        put(r, room, from, n);
        return STATUS_OK;
    }
    // Example: 10 units into room for 4: the first 4 are stored, then the 6 left over (12 bytes
    // from from + 4) go to adu_trunc_apply with the whole source, and a failing status is returned
    // as is.
    if (keep_first) put(r, room, from, room.cap);
    const int32_t st =
        adu_trunc_apply(cb, site, from + room.cap, static_cast<int32_t>(2 * (n - room.cap)), s.p,
                        static_cast<int32_t>(2 * s.n), nullptr);
    if (st != STATUS_OK) return st;
    // Without keep_first the result is written only once the truncation option has accepted the
    // loss.
    if (!keep_first) put(r, room, from, room.cap);
    return STATUS_OK;
}

// 24 bytes hold any int64_t in decimal with its sign and terminator, so the text is never cut.
void decimal(char (&text)[24], int64_t v) { std::snprintf(text, sizeof text, "%" PRId64, v); }

}  // namespace

extern "C" {

// Both operands must be nvarchar, as nchar is refused here; the count goes out through
// adu_int_result with ADU_IRES_1248.
int32_t adu_nvchr_element_count(AdfControlBlock *cb, DataValue *s, DataValue *d, DataValue *result)
{
    Units su, du;
    if (int32_t st = read_units(cb, s, E_ADF9009_ELEMENT_COUNT_TYPE, false, &su)) return st;
    if (int32_t st = read_units(cb, d, E_ADF9009_ELEMENT_COUNT_TYPE, false, &du)) return st;
    return adu_int_result(cb, ADU_IRES_1248, result, count_elements(su, du));
}

int32_t adu_nvchr_element(AdfControlBlock *cb, DataValue *s, DataValue *d, DataValue *n,
                          DataValue *count, DataValue *result)
{
    Units su, du;
    int64_t k, c;
    if (int32_t st = read_units(cb, s, E_ADF9007_ELEMENT_TYPE, false, &su)) return st;
    if (int32_t st = read_units(cb, d, E_ADF9007_ELEMENT_TYPE, false, &du)) return st;
    if (int32_t st = adu_int_operand(cb, ADU_INT_NVCHR_ELEMENT, n, &k)) return st;
    if (int32_t st = adu_int_operand(cb, ADU_INT_NVCHR_ELEMENT, count, &c)) return st;
    // n and count may be negative but not zero, and an empty value split by an empty delimiter has
    // no element to take.
    if (k == 0 || c == 0 || (su.n == 0 && du.n == 0))
        return fail(cb, E_ADF9008_ELEMENT_ZERO, __LINE__);

    const int64_t e = count_elements(su, du);
    // k numbers elements from either end and must lie in -e..e; the error carries k as text.
    if (k > e || k < -e) {
        char text[24];
        decimal(text, k);
        return aduErrorFcn(cb, E_ADF9005_ELEMENT_N, kUnit, __LINE__, 2, 0, text);
    }
    // A negative k counts from the end: with e = 5, k = -2 gives element m = 4.
    const int64_t m = k > 0 ? k : e + 1 + k;
    // A positive c takes c elements from m on, and a negative c takes -c elements ending at m;
    // both must stay inside 1..e, and the error carries c, m and the number of elements from m to
    // the end.
    if (c > e - m + 1 || c < -m) {
        char t1[24], t2[24], t3[24];
        decimal(t1, c);
        decimal(t2, m);
        decimal(t3, e - m + 1);
        return aduErrorFcn(cb, E_ADF9006_ELEMENT_COUNT, kUnit, __LINE__, 6, 0, t1, 0, t2, 0, t3);
    }
    // Example: e = 5, m = 4: c = 2 gives elements 4..5, and c = -3 gives elements 2..4.
    const int64_t first = c > 0 ? m : m + c + 1;  // 1-based elements
    const int64_t last = c > 0 ? m + c - 1 : m;

    const uint16_t *from, *to;
    if (du.n == 0) {
        // With an empty delimiter each unit is one element, so element numbers map straight to
        // unit offsets.
        from = su.p + (first - 1);
        to = su.p + last;
    } else {
        // Start of element first: after occurrence first - 1.  End of
        // element last: the start of occurrence last, or the value's end.
        from = first == 1 ? su.p : occurrence(su, du, first - 1) + du.n;
        to = last == e ? su.end() : occurrence(su, du, last);
    }
    return store(cb, result, su, from, to, ADU_TRUNC_NVCHR_ELEMENT, true);
}

int32_t adu_nvchr_3argelement(AdfControlBlock *cb, DataValue *s, DataValue *d, DataValue *n,
                              DataValue *result)
{
    // count is a constant 2-byte integer 1, so exactly one element is returned.
    int16_t one = 1;
    DataValue count{};
    count.db_data = &one;
    count.db_length = sizeof one;
    count.db_datatype = ADU_DT_INTEGER;
    return adu_nvchr_element(cb, s, d, n, &count, result);
}

int32_t adu_nvchr_substr_index(AdfControlBlock *cb, DataValue *s, DataValue *d, DataValue *n,
                               DataValue *from_end, DataValue *result)
{
    Units su, du;
    int64_t k;
    // Unlike element, nchar operands are accepted here and a wrong type is reported as an internal
    // error.
    if (int32_t st = read_units(cb, s, E_ADF9999_INTERNAL, true, &su)) return st;
    if (int32_t st = read_units(cb, d, E_ADF9999_INTERNAL, true, &du)) return st;
    if (int32_t st = adu_int_operand(cb, ADU_INT_SUBSTR_INDEX, n, &k)) return st;
    // from_end must be a boolean of at least one byte; any nonzero first byte means counting from
    // the end.
    if (from_end->db_datatype != kBoolean || from_end->db_data == nullptr ||
        from_end->db_length < 1)
        return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    const bool backwards = *static_cast<const unsigned char *>(from_end->db_data) != 0;

    // A zero count or an empty delimiter gives an empty result.
    if (k == 0 || du.n == 0)
        return store(cb, result, su, su.p, su.p, ADU_TRUNC_NVCHR_SUBSTR_INDEX, false);

    // By default the whole value is returned, which is also the answer when fewer delimiters occur
    // than asked for.
    const uint16_t *from = su.p, *to = su.end();
    // An 8-byte n is read whole: compare without negating it.
    const int64_t want = k < 0 ? (k < -su.n - 1 ? su.n + 1 : -k) : k;
    // Only a negative k counts from the end; with a positive k the direction flag changes nothing.
    if (backwards && k < 0) {
        int64_t seen = 0;
        // Scans right to left one unit at a time and steps back a whole delimiter after each
        // match; these matches do not overlap but can differ from the left-found ones when
        // delimiter copies overlap. Example: "a.b.c", ".", k = -1: the match at unit 3 gives from
        // = 4, so the result is "c".
        for (int64_t pos = su.n - du.n; pos >= 0;) {
            if (std::memcmp(su.p + pos, du.p, static_cast<size_t>(du.n) * 2) != 0) {
                --pos;
                continue;
            }
            if (++seen == want) {
                from = su.p + pos + du.n;
                break;
            }
            pos -= du.n;
        }
    } else {
        // When want reaches e the whole value is kept. Otherwise a positive k keeps what precedes
        // delimiter k, and a negative k keeps what follows delimiter e + k, the want-th from the
        // right: "a.b.c" with k = -1 gives e = 3, delimiter 2 and the result "c".
        const int64_t e = count_elements(su, du);
        if (want < e) {
            if (k > 0)
                to = occurrence(su, du, k);
            else
                from = occurrence(su, du, e + k) + du.n;
        }
    }
    return store(cb, result, su, from, to, ADU_TRUNC_NVCHR_SUBSTR_INDEX, false);
}

int32_t adu_nvchr_substr_index_3arg(AdfControlBlock *cb, DataValue *s, DataValue *d, DataValue *n,
                                    DataValue *result)
{
    // Counts from the end by default: the boolean operand is fixed to 1.
    unsigned char yes = 1;
    DataValue from_end{};
    from_end.db_data = &yes;
    from_end.db_length = 1;
    from_end.db_datatype = kBoolean;
    return adu_nvchr_substr_index(cb, s, d, n, &from_end, result);
}

}  // extern "C"
