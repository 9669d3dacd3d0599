// The SQL string functions on nchar and nvarchar values.  They work on
// UTF-16 code units, one unit to a character, and only concatenation
// renormalises its result.  Integer operands and results go through the
// per-site rows of aduintop; every position is computed in 64 bits.

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "adc.h"
#include "adf.h"
#include "adunvstr.h"
#include "adustr.h"
#include "aduucore.h"
#include "me.h"

namespace {

// Implements the nchar and nvarchar string functions as short entry points over a few shared
// steps. read_units checks an operand and exposes it as a unit span, and open_result exposes a
// result's unit area and capacity. store or close_result then finish the result, writing the
// nvarchar count or padding nchar with blanks. Searches go through find_forward, which finds the
// pattern's first unit with find_unit and then compares the rest. Copies made here are cut to the
// result's capacity and use memmove where the source may share the result's area.
constexpr char kUnit[] = "common/adf/adu/adunvstr";

// Pad and fill unit for nchar results, shift and squeezewhite, and the unit removed by trim and
// ltrim.
constexpr uint16_t kBlank = 0x0020;

int32_t fail(AdfControlBlock *cb, int32_t code, int32_t line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

bool is_national(const DataValue *v)
{
    return v->db_datatype == ADU_DT_NCHAR || v->db_datatype == ADU_DT_NVARCHAR;
}

// The nvarchar count is copied out, as the value's area need not be aligned for int16_t.
int16_t stored_count(const DataValue *v)
{
    int16_t n;
    std::memcpy(&n, v->db_data, sizeof n);
    return n;
}

// A national operand: its first unit and its number of units.
struct Units {
    const uint16_t *p = nullptr;
    int64_t n = 0;
};

// Reads a national operand.  checked: the count must lie in 0..16000.  In
// every case the count must lie within the value's own area, so nothing past
// it is read.  wrong_type: the code for an operand that is not national.
int32_t read_units(AdfControlBlock *cb, const DataValue *v, int32_t wrong_type, bool checked,
                   Units *u)
{
    if (!is_national(v) || v->db_data == nullptr) return fail(cb, wrong_type, __LINE__);
    const unsigned char *data = static_cast<const unsigned char *>(v->db_data);
    int64_t n;
    // nchar has no count: db_length 7 gives 3 units, and the odd byte is ignored.
    if (v->db_datatype == ADU_DT_NCHAR) {
        if (v->db_length < 0) return fail(cb, E_ADF5081_NVCHR_OPERAND, __LINE__);
        n = v->db_length / 2;
        u->p = reinterpret_cast<const uint16_t *>(data);
    } else {
        if (v->db_length < 2) return fail(cb, E_ADF5081_NVCHR_OPERAND, __LINE__);
        n = stored_count(v);
        // A negative count or one beyond the area is refused whether or not checked is set.
        if (n < 0 || n > (v->db_length - 2) / 2) return fail(cb, E_ADF5081_NVCHR_OPERAND, __LINE__);
        u->p = reinterpret_cast<const uint16_t *>(data + 2);
    }
    if (checked && n > ADU_NVCHR_MAX_UNITS) return fail(cb, E_ADF5081_NVCHR_OPERAND, __LINE__);
    u->n = n;
    return STATUS_OK;
}

// A national result: its unit area and capacity.
struct Out {
    uint16_t *p = nullptr;
    int64_t cap = 0;
    bool varying = false;
};

int32_t open_result(AdfControlBlock *cb, DataValue *r, int32_t wrong_type, bool nvarchar_only,
                    Out *o)
{
    if (r->db_data == nullptr) return fail(cb, wrong_type, __LINE__);
    unsigned char *data = static_cast<unsigned char *>(r->db_data);
    // An nvarchar result needs room for its count, and cap rounds down, so db_length 9 gives 3
    // units; nchar results are taken only when nvarchar_only is false.
    if (r->db_datatype == ADU_DT_NVARCHAR && r->db_length >= 2) {
        o->p = reinterpret_cast<uint16_t *>(data + 2);
        o->cap = (r->db_length - 2) / 2;
        o->varying = true;
        return STATUS_OK;
    }
    if (!nvarchar_only && r->db_datatype == ADU_DT_NCHAR && r->db_length >= 0) {
        o->p = reinterpret_cast<uint16_t *>(data);
        o->cap = r->db_length / 2;
        o->varying = false;
        return STATUS_OK;
    }
    return fail(cb, wrong_type, __LINE__);
}

// Finishes a result of n units already in place: nchar padded with U+0020,
// nvarchar counted.
void close_result(DataValue *r, const Out &o, int64_t n)
{
    if (o.varying) {
        const uint16_t c = static_cast<uint16_t>(n);
        std::memcpy(r->db_data, &c, sizeof c);
        return;
    }
    for (int64_t i = n; i < o.cap; ++i) o.p[i] = kBlank;
}

// Copies n units (already limited to the capacity) and finishes the result.
void store(DataValue *r, const Out &o, const uint16_t *src, int64_t n)
{
    // Clamping keeps any length inside 0..cap; memmove allows src to lie in the result's own area.
    if (n < 0) n = 0;
    if (n > o.cap) n = o.cap;
    if (n > 0) std::memmove(o.p, src, static_cast<size_t>(n) * 2);
    close_result(r, o, n);
}

int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }

int32_t read_int(AdfControlBlock *cb, int32_t site, const DataValue *v, int64_t *x)
{
    return adu_int_operand(cb, site, v, x);
}

// Are the p units at s equal to those at q?
inline bool same(const uint16_t *s, const uint16_t *q, int64_t p)
{
    // p may be 0, which compares nothing and counts as a match.
    return std::memcmp(s, q, static_cast<size_t>(p) * 2) == 0;
}

// The first index in [from, last] holding the unit c, or -1.  Eight units
// are compared at a time where the processor allows.
int64_t find_unit(const uint16_t *s, int64_t from, int64_t last, uint16_t c)
{
    int64_t i = from;
#if defined(__SSE2__)
    // Each 16-bit lane equal to c sets two mask bits, so half the index of the lowest set bit is
    // the lane: mask 0x0030 means lane 2. Blocks are taken only while all eight units lie within
    // [i, last], so nothing past last is read, and the leftover units go through the plain loop.
    const __m128i want = _mm_set1_epi16(static_cast<short>(c));
    for (; i + 7 <= last; i += 8) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(block, want));
        if (mask != 0) return i + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
    }
#endif
    for (; i <= last; ++i)
        if (s[i] == c) return i;
    return -1;
}

// The first start in [from, last] where the pattern matches, or -1.
int64_t find_forward(const uint16_t *s, int64_t from, int64_t last, const uint16_t *q, int64_t p)
{
    // p must be at least 1; last is the last start at which p units fit, so the comparison never
    // passes the end, and after a miss the scan resumes one past the candidate.
    const uint16_t first = q[0];
    for (int64_t i = from; i <= last; ++i) {
        i = find_unit(s, i, last, first);
        if (i < 0) return -1;
        if (same(s + i + 1, q + 1, p - 1)) return i;
    }
    return -1;
}

int32_t left_right(AdfControlBlock *cb, DataValue *source, DataValue *n, DataValue *result,
                   bool left)
{
    Units u;
    Out o;
    int64_t k;
    if (int32_t s = read_units(cb, source, E_ADF5001_BAD_STRING_TYPE, true, &u)) return s;
    if (int32_t s = open_result(cb, result, E_ADF5001_BAD_STRING_TYPE, false, &o)) return s;
    if (int32_t s = read_int(cb, left ? ADU_INT_NVCHR_LEFT : ADU_INT_NVCHR_RIGHT, n, &k)) return s;
    // A negative count takes nothing.
    if (k < 0) k = 0;
    if (left) {
        store(result, o, u.p, min64(min64(k, u.n), o.cap));
    } else {
        // right first takes the last k units and then keeps as many of those as fit, from their
        // start: 10 units, k = 4 and room for 2 copy units 6 and 7.
        k = min64(k, u.n);
        store(result, o, u.p + (u.n - k), min64(k, o.cap));
    }
    return STATUS_OK;
}

// Copies the units from index start (0-based, may lie past the end) to the
// source's end, as many as the result holds.
void copy_from(DataValue *result, const Out &o, const Units &u, int64_t start)
{
    if (start < 0) start = 0;
    // A start past the end gives an empty result, and the pointer then stays at the value's start
    // so it never points outside it.
    const int64_t n = start >= u.n ? 0 : u.n - start;
    store(result, o, u.p + (start >= u.n ? 0 : start), min64(n, o.cap));
}

bool is_white(uint16_t c)
{
    // NUL, tab, line feed, form feed, carriage return and blank count as white space for
    // squeezewhite.
    return c == 0x0000 || c == 0x0009 || c == 0x000A || c == 0x000C || c == 0x000D || c == kBlank;
}

}  // namespace

namespace {

// substring and substr from a start to the end; substr's result may be
// nullable.
int32_t substr_from(AdfControlBlock *cb, DataValue *source, DataValue *from, DataValue *result,
                    bool nullable_result)
{
    Units u;
    Out o;
    int64_t f;
    if (int32_t s = read_units(cb, source, E_ADF5001_BAD_STRING_TYPE, true, &u)) return s;
    // For substr the result must be nvarchar, while substring also takes nchar.
    if (int32_t s = open_result(cb, result, E_ADF5001_BAD_STRING_TYPE, nullable_result, &o))
        return s;
    if (int32_t s = read_int(cb, ADU_INT_NVCHR_SUBSTR1_START, from, &f)) return s;
    // Starts below 1 begin at the first unit: f = 3 copies from index 2, and f = 0 from index 0.
    copy_from(result, o, u, (f > 1 ? f : 1) - 1);
    return STATUS_OK;
}

}  // namespace

extern "C" {

int32_t adu_nvchr_concat(AdfControlBlock *cb, DataValue *first, DataValue *second,
                         DataValue *result)
{
    // The result is only checked to be national with data; the joined units are written into it by
    // adu_unorm.
    if (!is_national(result) || result->db_data == nullptr)
        return fail(cb, E_ADF5081_NVCHR_OPERAND, __LINE__);
    Units a, b;
    // Operands are not limited to 16000 units here, only to their own areas.
    if (int32_t s = read_units(cb, first, E_ADF5081_NVCHR_OPERAND, false, &a)) return s;
    if (int32_t s = read_units(cb, second, E_ADF5081_NVCHR_OPERAND, false, &b)) return s;

    const int64_t bytes = 2 * (a.n + b.n);
    alignas(8) unsigned char local[4096];
    unsigned char *work = local;
    // Joins up to 4004 bytes use the stack buffer, and larger ones take heap memory that is freed
    // after normalising; it is also freed when the allocator returns a block together with a
    // failing status.
    if (bytes > 4004) {
        STATUS mstatus = OK;
        work = static_cast<unsigned char *>(QXMEreqmem(0, static_cast<size_t>(bytes), 0, &mstatus));
        if (work == nullptr || mstatus != OK) {
            if (work != nullptr) MEfree(work);
            int32_t m = static_cast<int32_t>(mstatus);
            return aduErrorFcn(cb, E_ADF2042_MEMALLOC, kUnit, __LINE__, 2, 4, &m);
        }
    }
    if (a.n > 0) std::memcpy(work, a.p, static_cast<size_t>(a.n) * 2);
    if (b.n > 0) std::memcpy(work + 2 * a.n, b.p, static_cast<size_t>(b.n) * 2);
    DataValue joined{};
    joined.db_data = work;
    joined.db_length = static_cast<int32_t>(bytes);
    // The joined units go to adu_unorm as one nchar value, without a count header.
    joined.db_datatype = ADU_DT_NCHAR;
    joined.db_collation = 0;
    const int32_t status = adu_unorm(cb, &joined, result);
    if (work != local) MEfree(work);
    return status;
}

int32_t adu_nvchr_length(AdfControlBlock *cb, DataValue *source, DataValue *result)
{
    const int16_t t = source->db_datatype;
    if ((t != ADU_DT_NCHAR && t != ADU_DT_NVARCHAR && t != ADU_DT_LNVCHR) ||
        result->db_datatype != ADU_DT_INTEGER || result->db_data == nullptr ||
        source->db_data == nullptr)
        return fail(cb, E_ADF5081_NVCHR_OPERAND, __LINE__);
    // Beyond the type checks, the value must pass adc_1lenchk_bsk before its size is taken.
    if (adc_1lenchk_bsk(cb, 0, source, nullptr) != STATUS_OK)
        return fail(cb, E_ADF5081_NVCHR_OPERAND, __LINE__);
    int32_t n = 0;
    if (t == ADU_DT_NVARCHAR) {
        // The count must lie within the value before it is believed.
        Units u;
        if (int32_t s = read_units(cb, source, E_ADF5081_NVCHR_OPERAND, false, &u)) return s;
    }
    // The length comes from adu_size, and the result is a 2- or 4-byte integer.
    if (adu_size(cb, source, &n) != STATUS_OK) return fail(cb, E_ADF5081_NVCHR_OPERAND, __LINE__);
    return adu_int_result(cb, ADU_IRES_2OR4, result, n);
}

int32_t adu_nvchr_left(AdfControlBlock *cb, DataValue *source, DataValue *n, DataValue *result)
{
    return left_right(cb, source, n, result, true);
}

int32_t adu_nvchr_right(AdfControlBlock *cb, DataValue *source, DataValue *n, DataValue *result)
{
    return left_right(cb, source, n, result, false);
}

int32_t adu_nvchr_trim(AdfControlBlock *cb, DataValue *source, DataValue *result)
{
    Out o;
    Units u;
    // The result must be nvarchar.
    if (int32_t s = open_result(cb, result, E_ADF5009_NVCHR_RESULT, true, &o)) return s;
    if (int32_t s = read_units(cb, source, E_ADF5001_BAD_STRING_TYPE, true, &u)) return s;
    // Only trailing blanks are removed; leading blanks stay.
    int64_t n = u.n;
    while (n > 0 && u.p[n - 1] == kBlank) --n;
    n = min64(n, o.cap);
    store(result, o, u.p, n);
    // Units past the stored count, up to the capacity, are set to 0x0000.
    for (int64_t i = n; i < o.cap; ++i) o.p[i] = 0x0000;
    return STATUS_OK;
}

int32_t adu_nvchr_atrim(AdfControlBlock *cb, DataValue *source, DataValue *spec, DataValue *result)
{
    if (!is_national(source)) return fail(cb, E_ADF5001_BAD_STRING_TYPE, __LINE__);
    if (!is_national(result)) return fail(cb, E_ADF5001_BAD_STRING_TYPE, __LINE__);
    // spec holds three 16-bit words: the mode, the unit to trim and a third word that must be
    // zero.
    if (spec->db_data == nullptr || spec->db_length < 6)
        return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    int32_t length = 0;
    char *address = nullptr;
    // adu_lenaddr supplies the source's byte length and first byte, and length / 2 units are
    // searched.
    if (int32_t s = adu_lenaddr(cb, source, &length, &address)) return s;
    uint16_t words[3];
    std::memcpy(words, spec->db_data, sizeof words);
    if (words[2] != 0) return fail(cb, E_ADF2051_TRIM_SPEC, __LINE__);
    const uint16_t mode = words[0], c = words[1];

    const uint16_t *p = reinterpret_cast<const uint16_t *>(address);
    int64_t begin = 0, end = length / 2;
    // Mode 2 trims the end, 1 the start and 3 both, while any other mode trims nothing; the end
    // goes first, and the begin < end guard stops an all-c value at empty.
    if (mode == 2 || mode == 3)
        while (end > begin && p[end - 1] == c) --end;
    if (mode == 1 || mode == 3)
        while (begin < end && p[begin] == c) ++begin;
    // The trimmed span is moved into the result by adu_movestring under the source's datatype.
    return adu_movestring(cb, p + begin, static_cast<int32_t>(2 * (end - begin)),
                          source->db_datatype, result);
}

int32_t adu_nvchr_atrim_char(AdfControlBlock *cb, DataValue *source, DataValue *spec,
                             DataValue *result)
{
    // The byte form of spec has exactly 3 bytes; the mode and unit are widened to 16 bits, so only
    // units 0..255 can be trimmed this way.
    if (spec->db_data == nullptr || spec->db_length != 3)
        return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    const unsigned char *b = static_cast<const unsigned char *>(spec->db_data);
    if (b[2] != 0) return fail(cb, E_ADF2051_TRIM_SPEC, __LINE__);
    uint16_t words[3] = {b[0], b[1], 0};
    DataValue wide{};
    wide.db_data = words;
    wide.db_length = sizeof words;
    wide.db_datatype = ADU_DT_NCHAR;
    return adu_nvchr_atrim(cb, source, &wide, result);
}

int32_t adu_nvchr_ltrim(AdfControlBlock *cb, DataValue *source, DataValue *result)
{
    // Mode 1 with a blank removes leading blanks only.
    uint16_t words[3] = {1, kBlank, 0};
    DataValue spec{};
    spec.db_data = words;
    spec.db_length = sizeof words;
    spec.db_datatype = ADU_DT_NCHAR;
    return adu_nvchr_atrim(cb, source, &spec, result);
}

int32_t adu_nvchr_locate(AdfControlBlock *cb, DataValue *string, DataValue *pattern,
                         DataValue *result)
{
    Units s, q;
    if (int32_t st = read_units(cb, string, E_ADF2085_LOCATE_TYPE, true, &s)) return st;
    if (int32_t st = read_units(cb, pattern, E_ADF2085_LOCATE_TYPE, true, &q)) return st;
    int64_t at = -1;
    // An empty pattern, or one longer than the string, is never found.
    if (q.n > 0 && q.n <= s.n) at = find_forward(s.p, 0, s.n - q.n, q.p, q.n);
    int64_t position;
    if (at >= 0) {
        position = at + 1;
    } else {
        // When nothing is found the result is the declared length plus one, taken from db_length
        // and not from the stored count: an nvarchar with db_length 22 gives 11 even when it holds
        // fewer units.
        const int32_t declared = string->db_datatype == ADU_DT_NCHAR ? string->db_length / 2
                                                                     : (string->db_length - 2) / 2;
        position = static_cast<int64_t>(declared) + 1;
    }
    return adu_int_result(cb, ADU_IRES_2OR4, result, position);
}

int32_t adu_nvchr_instr_4arg(AdfControlBlock *cb, DataValue *string, DataValue *substring,
                             DataValue *start, DataValue *occurrence, DataValue *result)
{
    Units s, q;
    if (int32_t st = read_units(cb, string, E_ADF2086_INSTR_TYPE, true, &s)) return st;
    if (int32_t st = read_units(cb, substring, E_ADF2086_INSTR_TYPE, true, &q)) return st;
    // The result must be an integer of 2, 4 or 8 bytes, and an empty substring gives 0.
    if (result->db_datatype != ADU_DT_INTEGER || result->db_data == nullptr ||
        (result->db_length != 2 && result->db_length != 4 && result->db_length != 8))
        return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    if (q.n == 0) return adu_int_result(cb, ADU_IRES_248, result, 0);

    // Start and occurrence default to 1 when their operands are absent.
    int64_t from = 1, wanted = 1;
    if (start != nullptr)
        if (int32_t st = read_int(cb, ADU_INT_NVCHR_INSTR_START, start, &from)) return st;
    if (occurrence != nullptr)
        if (int32_t st = read_int(cb, ADU_INT_NVCHR_INSTR_OCCUR, occurrence, &wanted)) return st;

    int64_t found = 0;
    // Example: 5 units and a 2-unit substring give last = 4.
    const int64_t last = s.n - q.n + 1;  // last 1-based position the substring fits
    // A non-positive occurrence, or a substring longer than the string, finds nothing and gives 0.
    if (wanted > 0 && last >= 1) {
        int64_t seen = 0;
        // A start of 0 or more searches forward from max(start, 1), and each step resumes one unit
        // past the last match, so matches may overlap: "aaa" holds "aa" at 1 and 2.
        if (from >= 0) {
            for (int64_t pos = from > 1 ? from : 1; pos <= last; ++pos) {
                const int64_t at = find_forward(s.p, pos - 1, last - 1, q.p, q.n);
                if (at < 0) break;
                pos = at + 1;
                if (++seen == wanted) {
                    found = pos;
                    break;
                }
            }
        } else {
            // A negative start counts from the end, -1 being the last unit, and the scan steps
            // back one unit at a time: 10 units with start -3 begin at position 8, lowered to last
            // when the substring does not fit there.
            int64_t pos = s.n + from + 1;
            if (pos > last) pos = last;
            for (; pos >= 1; --pos) {
                if (!same(s.p + pos - 1, q.p, q.n)) continue;
                if (++seen == wanted) {
                    found = pos;
                    break;
                }
            }
        }
    }
    return adu_int_result(cb, ADU_IRES_248, result, found);
}

int32_t adu_nvchr_instr(AdfControlBlock *cb, DataValue *string, DataValue *substring,
                        DataValue *result)
{
    return adu_nvchr_instr_4arg(cb, string, substring, nullptr, nullptr, result);
}

int32_t adu_nvchr_instr_3arg(AdfControlBlock *cb, DataValue *string, DataValue *substring,
                             DataValue *start, DataValue *result)
{
    return adu_nvchr_instr_4arg(cb, string, substring, start, nullptr, result);
}

int32_t adu_nvchr_shift(AdfControlBlock *cb, DataValue *source, DataValue *n, DataValue *result)
{
    Units u;
    Out o;
    int64_t k;
    if (int32_t s = read_int(cb, ADU_INT_NVCHR_SHIFT, n, &k)) return s;
    if (int32_t s = read_units(cb, source, E_ADF5001_BAD_STRING_TYPE, true, &u)) return s;
    if (int32_t s = open_result(cb, result, E_ADF5001_BAD_STRING_TYPE, false, &o)) return s;
    // A shift larger than the result's capacity or the source's length writes nothing: an nvarchar
    // result is then empty and an nchar one all blanks.
    const int64_t m = k < 0 ? -k : k;
    int64_t written = 0;
    if (m <= o.cap && m <= u.n) {
        if (k >= 0) {
            // A right shift writes k blanks and then as much of the source as fits after them:
            // "ab" with k = 2 and room for 5 gives two blanks and "ab", 4 units written, and an
            // nchar result pads the fifth.
            const int64_t take = min64(u.n, o.cap - k);
            // The source may be the result itself: move the units first.
            if (take > 0) std::memmove(o.p + k, u.p, static_cast<size_t>(take) * 2);
            for (int64_t i = 0; i < k; ++i) o.p[i] = kBlank;
            written = k + (take > 0 ? take : 0);
        } else {
            // A left shift drops the first -k units.
            written = min64(u.n - m, o.cap);
            if (written > 0) std::memmove(o.p, u.p + m, static_cast<size_t>(written) * 2);
        }
    }
    // nvarchar results lose trailing blanks, including any that came from the source.
    if (o.varying)
        while (written > 0 && o.p[written - 1] == kBlank) --written;
    close_result(result, o, written);
    return STATUS_OK;
}

int32_t adu_nvchr_charextract(AdfControlBlock *cb, DataValue *source, DataValue *n,
                              DataValue *result)
{
    Units u;
    Out o;
    int64_t k;
    if (int32_t s = read_units(cb, source, E_ADF5001_BAD_STRING_TYPE, true, &u)) return s;
    if (int32_t s = open_result(cb, result, E_ADF5001_BAD_STRING_TYPE, false, &o)) return s;
    if (int32_t s = read_int(cb, ADU_INT_NVCHR_CHAREXTRACT, n, &k)) return s;
    // k is 1-based, and outside 1..n the result is a blank; one unit is stored, and an nchar
    // result is padded after it.
    const uint16_t c = (k >= 1 && k <= u.n) ? u.p[k - 1] : kBlank;
    store(result, o, &c, 1);
    return STATUS_OK;
}

int32_t adu_nvchr_substr1(AdfControlBlock *cb, DataValue *source, DataValue *from,
                          DataValue *result)
{
    return substr_from(cb, source, from, result, false);
}

int32_t adu_nvchr_substr2(AdfControlBlock *cb, DataValue *source, DataValue *from,
                          DataValue *length, DataValue *result)
{
    Units u;
    Out o;
    int64_t f, l;
    if (int32_t s = read_units(cb, source, E_ADF5001_BAD_STRING_TYPE, true, &u)) return s;
    if (int32_t s = open_result(cb, result, E_ADF5001_BAD_STRING_TYPE, false, &o)) return s;
    if (int32_t s = read_int(cb, ADU_INT_NVCHR_SUBSTR2_FROM, from, &f)) return s;
    if (int32_t s = read_int(cb, ADU_INT_NVCHR_SUBSTR2_FOR, length, &l)) return s;
    // A negative length is an error; a start at or below 0 uses up length, so f = -1 with l = 5
    // gives units 1..3.
    if (l < 0) return fail(cb, E_ADF2093_NEGATIVE_LENGTH, __LINE__);
    if (f <= 0) {
        l = l + f - 1;
        f = 1;
    }
    // A start past the end, or a length used up, leaves n at or below 0 and gives an empty result.
    int64_t n = min64(l, u.n - f + 1);
    if (n <= 0) {
        store(result, o, u.p, 0);
        return STATUS_OK;
    }
    store(result, o, u.p + (f - 1), min64(n, o.cap));
    return STATUS_OK;
}

int32_t adu_nvchr_osubstr1(AdfControlBlock *cb, DataValue *source, DataValue *from,
                           DataValue *result)
{
    return substr_from(cb, source, from, result, true);
}

int32_t adu_nvchr_osubstr2(AdfControlBlock *cb, DataValue *source, DataValue *from,
                           DataValue *length, DataValue *result)
{
    Units u;
    int64_t f, l;
    if (int32_t s = read_units(cb, source, E_ADF5001_BAD_STRING_TYPE, true, &u)) return s;
    if (int32_t s = read_int(cb, ADU_INT_NVCHR_SUBSTR2_FROM, from, &f)) return s;
    if (int32_t s = read_int(cb, ADU_INT_NVCHR_SUBSTR2_FOR, length, &l)) return s;

    DataValue plain = *result;
    // A negative datatype marks a nullable result: a non-positive length makes it NULL, otherwise
    // NULL is cleared and the value proper is one byte shorter; a non-nullable result with such a
    // length is an error.
    if (result->db_datatype < 0) {
        if (result->db_data == nullptr || result->db_length < 1)
            return fail(cb, E_ADF5001_BAD_STRING_TYPE, __LINE__);
        if (l <= 0) {
            adf_set_null(result);
            return STATUS_OK;
        }
        adf_clear_null(result);
        plain.db_datatype = adf_base_type(result->db_datatype);
        plain.db_length = result->db_length - 1;
    } else if (l <= 0) {
        return fail(cb, E_ADF1012_NULL_TO_NONNULL_STR, __LINE__);
    }
    Out o;
    // The result must be nvarchar.
    if (int32_t s = open_result(cb, &plain, E_ADF5001_BAD_STRING_TYPE, true, &o)) return s;

    // f > 0 is 1-based, 0 starts at the first unit, and a negative f counts from the end: 5 units
    // with f = -2 give index 3.
    int64_t index = f > 0 ? f - 1 : f == 0 ? 0 : u.n + f;
    // Example: 5 units with f = -7 give index -2, so l loses 2 and copying starts at index 0.
    if (index < 0) {
        // Units before the value count as empty: start at the first unit
        // and take that many fewer.
        l += index;
        index = 0;
    }
    const int64_t n = index >= u.n ? 0 : min64(min64(l, u.n - index), o.cap);
    store(&plain, o, u.p + (index >= u.n ? 0 : index), n);
    return STATUS_OK;
}

int32_t adu_nvchr_pad(AdfControlBlock *cb, DataValue *source, DataValue *result)
{
    Out o;
    Units u;
    if (int32_t s = open_result(cb, result, E_ADF5009_NVCHR_RESULT, true, &o)) return s;
    if (int32_t s = read_units(cb, source, E_ADF5001_BAD_STRING_TYPE, false, &u)) return s;
    // The source's count is not limited to 16000 units here; the copy is
    // limited by the result's capacity instead.
    const int64_t n = min64(u.n, o.cap);
    if (n > 0) std::memmove(o.p, u.p, static_cast<size_t>(n) * 2);
    // Blanks fill the result up to its capacity, and the count is set to the capacity, so the
    // result always has its full length.
    for (int64_t i = n; i < o.cap; ++i) o.p[i] = kBlank;
    close_result(result, o, o.cap);
    return STATUS_OK;
}

int32_t adu_nvchr_squeezewhite(AdfControlBlock *cb, DataValue *source, DataValue *result)
{
    Out o;
    Units u;
    if (int32_t s = open_result(cb, result, E_ADF5009_NVCHR_RESULT, true, &o)) return s;
    if (int32_t s = read_units(cb, source, E_ADF5001_BAD_STRING_TYPE, true, &u)) return s;
    // The result never runs ahead of the source, so it may be the source.
    int64_t out = 0;
    bool gap = false;
    for (int64_t i = 0; i < u.n; ++i) {
        const uint16_t c = u.p[i];
        if (is_white(c)) {
            // A gap is noted only after some output, so leading white space is dropped, and a gap
            // still pending at the end is never written, so trailing white space is dropped too: "
            // a \t b " gives "a b".
            gap = out > 0;
            continue;
        }
        if (gap) {
            // The result stops at its capacity, and a gap's blank is not written when no room is
            // left for it.
            if (out >= o.cap) break;
            o.p[out++] = kBlank;
            gap = false;
        }
        if (out >= o.cap) break;
        o.p[out++] = c;
    }
    close_result(result, o, out);
    return STATUS_OK;
}

}  // extern "C"
