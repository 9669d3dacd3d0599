// String distances of the string library: the Levenshtein edit distance of
// two varchar values, and the Jaro-Winkler similarity of two char or two
// varchar values and of two long varchar values read chunk by chunk from
// the host's large-object service.  Nothing is allocated: the edit
// distance keeps two rows on the stack, Jaro-Winkler works in the caller's
// work area.

#include <cstring>

#include "adf.h"
#include "adires.h"
#include "adustr.h"
#include "adustrphon.h"
#include "cm.h"

namespace {

// Names the unit in every error raised through fail.
constexpr char kUnit[] = "common/adf/adu/adustring";
// Only the first 2008 bytes of each operand enter the edit distance, which keeps both int16 rows
// on the stack and every distance within int16.
constexpr int32_t kLevCap = 2008;         // bytes of each operand compared
constexpr int32_t kJwChunkBytes = 2005;   // bytes a chunk's characters end within
constexpr int32_t kJwWholeBuffer = 2006;  // a buffer this short is one chunk
constexpr int32_t kJwArea = 64000;        // the worker's area in the long work area
// The long comparison needs two chunk areas ahead of the area handed to the Jaro-Winkler worker.
constexpr int32_t kJwLongWork = 2 * ADU_JW_CHUNK + kJwArea;
constexpr int32_t kMax32 = 2147483647;

int32_t fail(AdfControlBlock *cb, int32_t code, int32_t line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

// Writes a 4-byte float into the result without checking its length, so callers must supply a
// float-sized result.
void put_float(DataValue *result, float f)
{
    std::memcpy(result->db_data, &f, sizeof f);
    result->db_prec = 0;
}

// The largest number of characters taken, 0 for none.
int32_t read_limit(const DataValue *limit)
{
    // Accepts 2, 4 or 8 byte integers; any other length means no limit.
    int64_t v = 0;
    switch (limit->db_length) {
        case 2: {
            int16_t x;
            std::memcpy(&x, limit->db_data, 2);
            v = x;
            break;
        }
        case 4: {
            int32_t x;
            std::memcpy(&x, limit->db_data, 4);
            v = x;
            break;
        }
        case 8: std::memcpy(&v, limit->db_data, 8); break;
        default: return 0;
    }
    if (v <= 0) return 0;
    // Negative or zero limits mean none, and an 8-byte value above the 32-bit maximum is clamped,
    // e.g. 5000000000 becomes 2147483647.
    return v > kMax32 ? kMax32 : static_cast<int32_t>(v);
}

int32_t rules_for(int16_t collation)
{
    // UTF-8 rules apply when either the server or the collation is UTF-8; otherwise the server's
    // double-byte setting chooses.
    if (CM_isUTF8 || adu_collation_utf8(collation)) return ADU_RULES_UTF8;
    return CM_isDBL ? ADU_RULES_DOUBLE : ADU_RULES_SINGLE;
}

// Byte length of the character at p, never past end.
inline int32_t step(int32_t rules, const unsigned char *p, const unsigned char *end)
{
    int32_t n = 1;
    // Single-byte text is always one byte per character; otherwise a truncated trailing character
    // is clipped at end so no walk passes the buffer.
    if (rules != ADU_RULES_SINGLE) {
        n = adu_charlen(rules, p);
        if (n > end - p) n = static_cast<int32_t>(end - p);
    }
    return n;
}

// Characters in [p, end), at most limit (0: all); *bytes gets their length.
int32_t count_chars(int32_t rules, const unsigned char *p, const unsigned char *end, int32_t limit,
                    int32_t *bytes)
{
    const unsigned char *s = p;
    int32_t n = 0;
    // In single-byte text characters equal bytes, so the count is the capped byte length, e.g. 100
    // bytes with limit 60 gives 60.
    if (rules == ADU_RULES_SINGLE) {
        n = static_cast<int32_t>(end - p);
        if (limit > 0 && n > limit) n = limit;
        *bytes = n;
        return n;
    }
    while (p < end && (limit == 0 || n < limit)) {
        p += step(rules, p, end);
        ++n;
    }
    *bytes = static_cast<int32_t>(p - s);
    return n;
}

inline bool same_char(const unsigned char *a, int32_t na, const unsigned char *b, int32_t nb)
{
    // Characters of different byte lengths never match; the one-byte case skips memcmp.
    return na == nb && (na == 1 ? *a == *b : std::memcmp(a, b, static_cast<size_t>(na)) == 0);
}

// Jaro-Winkler of two byte strings already cut to n1 and n2 characters
// (b1, b2 bytes); flags holds n1 + n2 bytes.
float jaro_winkler(int32_t r1, const unsigned char *s1, int32_t b1, int32_t n1, int32_t r2,
                   const unsigned char *s2, int32_t b2, int32_t n2, unsigned char *flags,
                   bool winkler)
{
    // The flags area is split: n1 match marks for s1 followed by n2 for s2, all cleared first.
    unsigned char *f1 = flags;
    unsigned char *f2 = flags + n1;
    std::memset(flags, 0, static_cast<size_t>(n1 + n2));
    const int32_t longer = n1 > n2 ? n1 : n2;
    // Matches may lie up to longer/2 - 1 characters apart, e.g. 2 for six-character strings;
    // strings of three or fewer characters must match in place.
    const int32_t window = longer > 3 ? longer / 2 - 1 : 0;
    const unsigned char *e1 = s1 + b1, *e2 = s2 + b2;

    int32_t m = 0;
    // Because the window's start only moves forward as i grows, from is advanced incrementally
    // instead of being rescanned from the start of s2 for every character.
    const unsigned char *from = s2;  // character max(0, i - window) of s2
    int32_t from_j = 0;
    const unsigned char *p = s1;
    for (int32_t i = 0; i < n1; ++i) {
        const int32_t l1 = step(r1, p, e1);
        while (from_j < i - window && from_j < n2) {
            from += step(r2, from, e2);
            ++from_j;
        }
        const int32_t last = i + window < n2 - 1 ? i + window : n2 - 1;
        const unsigned char *q = from;
        for (int32_t j = from_j; j <= last; ++j) {
            const int32_t l2 = step(r2, q, e2);
            // Each character of s2 can be matched once, to the first unmatched equal character in
            // the window.
            if (!f2[j] && same_char(p, l1, q, l2)) {
                f1[i] = f2[j] = 1;
                ++m;
                break;
            }
            q += l2;
        }
        p += l1;
    }
    // With no matches the score is 0, which also keeps m out of the divisions below.
    if (m == 0) return 0.0f;

    int32_t t = 0;
    const unsigned char *q = s2;
    int32_t j = 0;
    p = s1;
    // Walks the matched characters of both strings in order; each pair that differs counts toward
    // t, which is halved in the formula.
    for (int32_t i = 0; i < n1; ++i) {
        const int32_t l1 = step(r1, p, e1);
        if (f1[i]) {
            while (!f2[j]) {
                q += step(r2, q, e2);
                ++j;
            }
            const int32_t l2 = step(r2, q, e2);
            if (!same_char(p, l1, q, l2)) ++t;
            q += l2;
            ++j;
        }
        p += l1;
    }
    const float mf = static_cast<float>(m);
    const float sum = mf / static_cast<float>(n1) + mf / static_cast<float>(n2);
    // Jaro is (m/n1 + m/n2 + (m - t/2)/m) / 3; for MARTHA and MARHTA, m = 6 and t = 2 give (1 + 1
    // + 5/6) / 3, about 0.944.
    const float jaro = ((mf - static_cast<float>(t) * 0.5f) / mf + sum) / 3.0f;
    if (!winkler) return jaro;

    const int32_t shorter = n1 < n2 ? n1 : n2;
    int32_t l = 0;
    p = s1;
    q = s2;
    // The Winkler boost uses a common prefix of at most four characters at 0.1 each; MARTHA/MARHTA
    // share three, giving 0.944 + 0.3 × 0.056, about 0.961.
    while (l < 4 && l < shorter) {
        const int32_t l1 = step(r1, p, e1), l2 = step(r2, q, e2);
        if (!same_char(p, l1, q, l2)) break;
        p += l1;
        q += l2;
        ++l;
    }
    return static_cast<float>(l) * 0.1f * (1.0f - jaro) + jaro;
}

}  // namespace

extern "C" int32_t adu_levenshtein_distance(AdfControlBlock *cb, DataValue *a, DataValue *b,
                                            DataValue *result)
{
    // Only varchar operands are accepted, each checked separately so either can raise the string
    // type error.
    if (adf_base_type(a->db_datatype) != ADU_DT_VARCHAR)
        return fail(cb, E_ADF5001_BAD_STRING_TYPE, __LINE__);
    if (adf_base_type(b->db_datatype) != ADU_DT_VARCHAR)
        return fail(cb, E_ADF5001_BAD_STRING_TYPE, __LINE__);
    int32_t la = 0, lb = 0;
    char *pa = nullptr, *pb = nullptr;
    int32_t status = adu_lenaddr(cb, a, &la, &pa);
    if (status == STATUS_OK) status = adu_lenaddr(cb, b, &lb, &pb);
    if (status != STATUS_OK) return status;

    // An empty operand makes the distance the other's byte length; the comparison is byte by byte,
    // not by character.
    int32_t distance;
    if (la <= 0) {
        distance = lb > 0 ? lb : 0;
    } else if (lb <= 0) {
        distance = la;
    } else {
        if (la > kLevCap) la = kLevCap;
        if (lb > kLevCap) lb = kLevCap;
        const auto *x = reinterpret_cast<const unsigned char *>(pa);
        const auto *y = reinterpret_cast<const unsigned char *>(pb);
        // Two rolling rows replace the full matrix: prev is row i-1, cur is row i, and left
        // carries cur[j-1].
        int16_t rows[2][kLevCap + 1];
        int16_t *prev = rows[0], *cur = rows[1];
        for (int32_t j = 0; j <= lb; ++j) prev[j] = static_cast<int16_t>(j);
        for (int32_t i = 1; i <= la; ++i) {
            cur[0] = static_cast<int16_t>(i);
            const unsigned char xi = x[i - 1];
            int32_t left = i;
            for (int32_t j = 1; j <= lb; ++j) {
                // The cell is the cheapest of substitution (free on equal bytes), deletion from
                // above and insertion from the left; kitten against sitting ends at 3.
                int32_t best = prev[j - 1] + (xi == y[j - 1] ? 0 : 1);
                const int32_t up = prev[j] + 1;
                if (up < best) best = up;
                if (left + 1 < best) best = left + 1;
                cur[j] = static_cast<int16_t>(best);
                left = best;
            }
            // Swapping the rows leaves the finished row in prev, so prev[lb] holds the distance
            // after the last pass.
            int16_t *t = prev;
            prev = cur;
            cur = t;
        }
        distance = prev[lb];
    }
    // The distance is stored as a 4-byte integer in the caller's result.
    std::memcpy(result->db_data, &distance, 4);
    result->db_prec = 0;
    return STATUS_OK;
}

extern "C" int32_t adu_jarowinkler_distance_vchar(AdfControlBlock *cb, DataValue *a, DataValue *b,
                                                  DataValue *limit, DataValue *work,
                                                  DataValue *result, int32_t winkler)
{
    const int16_t ta = adf_base_type(a->db_datatype), tb = adf_base_type(b->db_datatype);
    if (ta != ADU_DT_CHAR && ta != ADU_DT_VARCHAR)
        return fail(cb, E_ADF5001_BAD_STRING_TYPE, __LINE__);
    if (tb != ADU_DT_CHAR && tb != ADU_DT_VARCHAR)
        return fail(cb, E_ADF5001_BAD_STRING_TYPE, __LINE__);
    // Both operands must be char, or both varchar; mixing them is a type error.
    if (ta != tb) return fail(cb, E_ADF3000_BAD_TYPES, __LINE__);
    if (adf_base_type(limit->db_datatype) != ADU_DT_INTEGER)
        return fail(cb, E_ADF5002_BAD_INT, __LINE__);
    int32_t la = 0, lb = 0;
    char *pa = nullptr, *pb = nullptr;
    int32_t status = adu_lenaddr(cb, a, &la, &pa);
    if (status == STATUS_OK) status = adu_lenaddr(cb, b, &lb, &pb);
    if (status != STATUS_OK) return status;
    if (la < 0) la = 0;
    if (lb < 0) lb = 0;
    // The work area holds the match flags, one byte per character, so it must span both byte
    // lengths, which are never fewer than the characters.
    if (static_cast<int64_t>(work->db_length) < static_cast<int64_t>(la) + lb)
        return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    // Two empty strings score 1.0 and one empty string 0.0, before any limit or character walk.
    if (la == 0 || lb == 0) {
        put_float(result, la == 0 && lb == 0 ? 1.0f : 0.0f);
        return STATUS_OK;
    }
    const int32_t lim = read_limit(limit);
    const int32_t ra = rules_for(a->db_collation), rb = rules_for(b->db_collation);
    const auto *sa = reinterpret_cast<const unsigned char *>(pa);
    const auto *sb = reinterpret_cast<const unsigned char *>(pb);
    int32_t ba = 0, bb = 0;
    // The limit caps each operand separately by characters, and the byte lengths of the kept
    // prefixes bound the walks in jaro_winkler.
    const int32_t na = count_chars(ra, sa, sa + la, lim, &ba);
    const int32_t nb = count_chars(rb, sb, sb + lb, lim, &bb);
    put_float(result, jaro_winkler(ra, sa, ba, na, rb, sb, bb, nb,
                                   static_cast<unsigned char *>(work->db_data), winkler != 0));
    return STATUS_OK;
}

extern "C" int32_t adu_jarowinkler_distance_old(AdfControlBlock *cb, DataValue *a, DataValue *b,
                                                DataValue *work, DataValue *result)
{
    // Compares at most 60 characters of each operand, with the Winkler prefix boost on.
    int16_t sixty = 60;
    DataValue limit{};
    limit.db_datatype = ADU_DT_INTEGER;
    limit.db_length = 2;
    limit.db_data = &sixty;
    return adu_jarowinkler_distance_vchar(cb, a, b, &limit, work, result, 1);
}

extern "C" int32_t adu_jarowinkler_distance_vchar_new(AdfControlBlock *cb, DataValue *a,
                                                      DataValue *b, DataValue *limit,
                                                      DataValue *work, DataValue *result)
{
    // Same as the older entry but with the caller's limit; the Winkler boost is always on.
    return adu_jarowinkler_distance_vchar(cb, a, b, limit, work, result, 1);
}

/* ---- Long varchar values ---- */

namespace {

// A long value is empty when both halves of the length in its header are zero.
bool long_empty(const DataValue *v)
{
    PeripheralValue pv;
    std::memcpy(&pv, v->db_data, sizeof pv);
    return pv.length_high == 0 && pv.length_low == 0;
}

// One operand of the long comparison.
struct LongSide {
    // The caller's long value this side reads from.
    DataValue *value = nullptr;
    DataValue segtype{};
    DataValue segment{};
    PeripheralOpBlock block{};
    unsigned char *chunk = nullptr;  // ADU_JW_CHUNK bytes of the work area
    // The first two bytes of chunk are left for a varchar count written just before each
    // comparison, so held counts only the bytes after them.
    int32_t held = 0;                // bytes of the value in chunk + 2
    int32_t rules = ADU_RULES_SINGLE;
    // Receives each segment the host returns for this side.
    alignas(8) unsigned char segbuf[ADU_JW_CHUNK];
};

// Whole characters that end within the first max bytes: their count, and
// their bytes in *bytes.
int32_t chars_within(int32_t rules, const unsigned char *p, int32_t n, int32_t max, int32_t *bytes)
{
    int32_t at = 0, count = 0;
    // A character straddling max stops the count, so a chunk never ends inside a multibyte
    // character; with max 2005, a three-byte character starting at byte 2004 is left for the next
    // pass.
    const int32_t end = n < max ? n : max;
    while (at < n) {
        const int32_t len = adu_charlen(rules, p + at);
        if (at + len > end) break;
        at += len;
        ++count;
    }
    *bytes = at;
    return count;
}

// Byte length of the first chars characters, clipped at n so a truncated character cannot overrun.
int32_t bytes_of_chars(int32_t rules, const unsigned char *p, int32_t n, int32_t chars)
{
    int32_t at = 0;
    for (int32_t k = 0; k < chars && at < n; ++k) {
        const int32_t len = adu_charlen(rules, p + at);
        at += len < n - at ? len : n - at;
    }
    return at;
}

}  // namespace

extern "C" int32_t read_segment(AdfControlBlock *cb, PeripheralOpBlock *block, DataValue *value,
                                unsigned char *buffer, int32_t *count)
{
    HostFunctionTable *host = Adf_globs->host_functions;
    // Two bytes of the chunk are kept for the varchar count, leaving this many for data.
    const int32_t room = ADU_JW_CHUNK - 2;
    for (;;) {
        // Once the last segment has been read, further calls add nothing and return success.
        if (block->seq_flags & PERIPH_SEQ_LAST) return STATUS_OK;
        if (!long_empty(value)) {
            if (host == nullptr || host->peripheral == nullptr)
                return fail(cb, E_ADF9999_INTERNAL, __LINE__);
            block->host_error = 0;
            const int32_t answer = host->peripheral(PERIPH_GET, block);
            // The last segment still carries data, so it is marked and then copied like any other.
            if (block->host_error == PERIPH_LAST_SEGMENT) {
                block->seq_flags |= PERIPH_SEQ_LAST;
            } else if (answer != 0) {
                cb->err_block.err_code = block->host_error;
                block->seq_flags |= PERIPH_SEQ_LAST;
                return answer;
            }
            const DataValue *seg = block->segment_dv;
            uint16_t n = 0;
            std::memcpy(&n, seg->db_data, 2);
            // A segment larger than its own area or than the room left
            // is refused, never written past the buffer.
            if (n > seg->db_length - 2 || n > room - *count) {
                block->seq_flags |= PERIPH_SEQ_LAST;
                return fail(cb, E_ADF9999_INTERNAL, __LINE__);
            }
            std::memcpy(buffer + 2 + *count, static_cast<const unsigned char *>(seg->db_data) + 2,
                        n);
            *count += n;
        }
        // Segments are appended after what is held until at least kJwWholeBuffer bytes are present
        // or the value has ended; an empty value reads nothing and is marked ended at once.
        block->seq_flags &= ~static_cast<uint32_t>(PERIPH_SEQ_FIRST);
        if (long_empty(value)) block->seq_flags |= PERIPH_SEQ_LAST;
        if (*count >= kJwWholeBuffer || (block->seq_flags & PERIPH_SEQ_LAST)) return STATUS_OK;
    }
}

extern "C" int32_t adu_jarowinkler_distance_lvchar(AdfControlBlock *cb, DataValue *a, DataValue *b,
                                                   DataValue *limit, DataValue *work,
                                                   DataValue *result)
{
    if (a->db_datatype != b->db_datatype) return fail(cb, E_ADF3000_BAD_TYPES, __LINE__);
    // The work area must hold both chunk areas and the worker's area.
    if (work->db_length < kJwLongWork) return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    if (adf_base_type(limit->db_datatype) != ADU_DT_INTEGER)
        return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    const int32_t lim = read_limit(limit);
    uint32_t stat1 = 0, stat2 = 0;
    int32_t status = adi_dtinfo(cb, a->db_datatype, &stat1);
    if (status == STATUS_OK) status = adi_dtinfo(cb, b->db_datatype, &stat2);
    if (status != STATUS_OK) return status;
    // Both operands must be large-object types.
    if (!(stat1 & DT_STAT_LARGE_OBJECT) || !(stat2 & DT_STAT_LARGE_OBJECT))
        return fail(cb, E_ADF9999_INTERNAL, __LINE__);

    // The first two ADU_JW_CHUNK areas hold the sides' chunks; the rest becomes the worker's flag
    // area.
    auto *area = static_cast<unsigned char *>(work->db_data);
    DataValue jw_work{};
    jw_work.db_datatype = ADU_DT_BYTE;
    jw_work.db_length = work->db_length - 2 * ADU_JW_CHUNK;
    jw_work.db_data = area + 2 * ADU_JW_CHUNK;

    LongSide sides[2];
    sides[0].value = a;
    sides[1].value = b;
    for (int32_t k = 0; k < 2; ++k) {
        LongSide &s = sides[k];
        s.chunk = area + k * ADU_JW_CHUNK;
        s.rules = rules_for(s.value->db_collation);
        status = adi_per_under(cb, adf_base_type(s.value->db_datatype), &s.segtype);
        if (status != STATUS_OK) return status;
        s.segment.db_datatype = ADU_DT_VARCHAR;
        s.segment.db_collation = s.value->db_collation;
        s.segment.db_length = s.segtype.db_length;
        // The segment descriptor is capped at the size of segbuf.
        if (s.segment.db_length > ADU_JW_CHUNK) s.segment.db_length = ADU_JW_CHUNK;
        s.segment.db_data = s.segbuf;
        PeripheralOpBlock &bl = s.block;
        bl.blk_length = PERIPH_BLOCK_LENGTH;
        bl.blk_type = PERIPH_BLOCK_TYPE;
        bl.blk_tag = PERIPH_BLOCK_TAG;
        bl.seq_flags = 0x41;
        bl.writes_value = 1;
        bl.value_dv = s.value;
        bl.segment_dv = &s.segment;
        bl.segtype_dv = &s.segtype;
    }
    HostFunctionTable *host = Adf_globs->host_functions;
    if (host == nullptr || host->peripheral == nullptr)
        return fail(cb, E_ADF9999_INTERNAL, __LINE__);

    float answer = 0.0f;
    // The second INFO call is made only when the first succeeded; when both return zero, the
    // values are taken to be held whole in the segment type descriptors and are compared directly,
    // which requires the CHAR type.
    const int32_t info1 = host->peripheral(PERIPH_INFO, &sides[0].block);
    const int32_t info2 = info1 == 0 ? host->peripheral(PERIPH_INFO, &sides[1].block) : 1;
    if (info1 == 0 && info2 == 0) {
        // The host handed both values over whole.
        if (adf_base_type(sides[0].segtype.db_datatype) != ADU_DT_CHAR)
            status = fail(cb, E_ADF9999_INTERNAL, __LINE__);
        else
            status = adu_jarowinkler_distance_vchar(cb, &sides[0].segtype, &sides[1].segtype, limit,
                                                    &jw_work, result, 1);
    } else {
        // Otherwise the values are compared chunk by chunk, and each chunk's score is weighted by
        // the larger byte count of that chunk.
        double weighted = 0.0;
        uint32_t weight = 0;
        int32_t remaining = lim;
        bool first_pass = true;
        int32_t limit_value = 0;
        DataValue chunk_limit{};
        chunk_limit.db_datatype = ADU_DT_INTEGER;
        chunk_limit.db_length = 4;
        chunk_limit.db_data = &limit_value;
        for (;;) {
            for (LongSide &s : sides) {
                status = read_segment(cb, &s.block, s.value, s.chunk, &s.held);
                if (status != STATUS_OK) break;
            }
            if (status != STATUS_OK) break;
            LongSide &x = sides[0], &y = sides[1];
            // Emptiness is judged only on the first pass: both empty scores 1.0, one empty 0.0,
            // with no weighting.
            if (first_pass && (x.held == 0 || y.held == 0)) {
                answer = x.held == 0 && y.held == 0 ? 1.0f : 0.0f;
                weight = 0;
                break;
            }
            int32_t bx = 0, by = 0;
            int32_t cx = chars_within(x.rules, x.chunk + 2, x.held, kJwChunkBytes, &bx);
            int32_t cy = chars_within(y.rules, y.chunk + 2, y.held, kJwChunkBytes, &by);
            // A side that has run out: the other's remainder scores 0.
            const bool one_empty = x.held == 0 || y.held == 0;
            // Both chunks are cut to the fewer whole characters of the two; once one side is
            // exhausted, the other side's characters are counted and scored 0.
            int32_t c = one_empty ? (x.held == 0 ? cy : cx) : (cx < cy ? cx : cy);
            int32_t chunk_lim = 0;
            // With a limit, each pass spends its character count while more than 2005 remain; the
            // final pass takes the rest as its own limit and ends the loop.
            if (lim > 0) {
                if (remaining > kJwChunkBytes) {
                    chunk_lim = c;
                    remaining -= c;
                } else {
                    chunk_lim = remaining;
                    remaining = 0;
                }
            }
            int32_t take[2];
            for (int32_t k = 0; k < 2; ++k) {
                LongSide &s = sides[k];
                // A side holding at most kJwWholeBuffer bytes is taken whole; otherwise only the
                // bytes of the first c characters are taken.
                take[k] = s.held <= kJwWholeBuffer
                              ? s.held
                              : bytes_of_chars(s.rules, s.chunk + 2, s.held, c);
            }
            const int32_t larger = take[0] > take[1] ? take[0] : take[1];
            float score = 0.0f;
            if (!one_empty) {
                DataValue dv[2];
                for (int32_t k = 0; k < 2; ++k) {
                    // The count written into the two reserved bytes makes the chunk a varchar
                    // value for the worker.
                    const uint16_t n = static_cast<uint16_t>(take[k]);
                    std::memcpy(sides[k].chunk, &n, 2);
                    dv[k] = DataValue{};
                    dv[k].db_datatype = ADU_DT_VARCHAR;
                    dv[k].db_collation = sides[k].value->db_collation;
                    dv[k].db_length = take[k] + 2;
                    dv[k].db_data = sides[k].chunk;
                }
                DataValue r{};
                r.db_datatype = 31;
                r.db_length = 4;
                r.db_data = &score;
                limit_value = chunk_lim;
                // Only the first chunk gets the Winkler prefix boost, since only it holds the real
                // start of the strings.
                status = adu_jarowinkler_distance_vchar(cb, &dv[0], &dv[1], &chunk_limit, &jw_work,
                                                        &r, first_pass ? 1 : 0);
                if (status != STATUS_OK) break;
            }
            // For example, scores 0.9 over 2000 bytes and 0.5 over 1000 bytes average to (1800 +
            // 500) / 3000, about 0.767.
            weighted += static_cast<double>(score) * larger;
            weight += static_cast<uint32_t>(larger);
            for (int32_t k = 0; k < 2; ++k) {
                LongSide &s = sides[k];
                // The unused rest is moved to the front of the chunk's data; the ranges may
                // overlap, hence memmove.
                std::memmove(s.chunk + 2, s.chunk + 2 + take[k],
                             static_cast<size_t>(s.held - take[k]));
                s.held -= take[k];
            }
            first_pass = false;
            // Reading goes on while either side holds bytes or has segments still to come, unless
            // the limit has been used up.
            const bool more = x.held > 0 || y.held > 0 || !(x.block.seq_flags & PERIPH_SEQ_LAST) ||
                              !(y.block.seq_flags & PERIPH_SEQ_LAST);
            if (!more || (lim > 0 && remaining == 0)) break;
        }
        if (status == STATUS_OK) {
            // The answer stays as set above when no chunk carried weight, and the result is
            // written only when every step succeeded.
            if (weight > 0) answer = static_cast<float>(weighted / weight);
            put_float(result, answer);
        }
    }
    // Both get sequences are closed on every path past the INFO calls; an earlier error outranks
    // the close results, and the first close's failure is reported before the second's.
    const int32_t close1 = host->peripheral(PERIPH_CLOSE, &sides[0].block);
    const int32_t close2 = host->peripheral(PERIPH_CLOSE, &sides[1].block);
    if (status != STATUS_OK) return status;
    return close1 != 0 ? close1 : close2;
}
