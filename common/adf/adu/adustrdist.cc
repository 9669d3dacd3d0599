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

constexpr char kUnit[] = "common/adf/adu/adustring";
constexpr int32_t kLevCap = 2008;           // bytes of each operand compared
constexpr int32_t kJwChunkBytes = 2005;     // bytes a chunk's characters end within
constexpr int32_t kJwWholeBuffer = 2006;    // a buffer this short is one chunk
constexpr int32_t kJwArea = 64000;          // the worker's area in the long work area
constexpr int32_t kJwLongWork = 2 * ADU_JW_CHUNK + kJwArea;
constexpr int32_t kMax32 = 2147483647;

int32_t fail(AdfControlBlock *cb, int32_t code, int32_t line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

void put_float(DataValue *result, float f)
{
    std::memcpy(result->db_data, &f, sizeof f);
    result->db_prec = 0;
}

// The largest number of characters taken, 0 for none.
int32_t read_limit(const DataValue *limit)
{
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
    return v > kMax32 ? kMax32 : static_cast<int32_t>(v);
}

int32_t rules_for(int16_t collation)
{
    if (CM_isUTF8 || adu_collation_utf8(collation)) return ADU_RULES_UTF8;
    return CM_isDBL ? ADU_RULES_DOUBLE : ADU_RULES_SINGLE;
}

// Byte length of the character at p, never past end.
inline int32_t step(int32_t rules, const unsigned char *p, const unsigned char *end)
{
    int32_t n = 1;
    if (rules != ADU_RULES_SINGLE) {
        n = adu_charlen(rules, p);
        if (n > end - p) n = static_cast<int32_t>(end - p);
    }
    return n;
}

// Characters in [p, end), at most limit (0: all); *bytes gets their length.
int32_t count_chars(int32_t rules, const unsigned char *p, const unsigned char *end,
                    int32_t limit, int32_t *bytes)
{
    const unsigned char *s = p;
    int32_t n = 0;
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
    return na == nb && (na == 1 ? *a == *b : std::memcmp(a, b, static_cast<size_t>(na)) == 0);
}

// Jaro-Winkler of two byte strings already cut to n1 and n2 characters
// (b1, b2 bytes); flags holds n1 + n2 bytes.
float jaro_winkler(int32_t r1, const unsigned char *s1, int32_t b1, int32_t n1, int32_t r2,
                   const unsigned char *s2, int32_t b2, int32_t n2, unsigned char *flags,
                   bool winkler)
{
    unsigned char *f1 = flags;
    unsigned char *f2 = flags + n1;
    std::memset(flags, 0, static_cast<size_t>(n1 + n2));
    const int32_t longer = n1 > n2 ? n1 : n2;
    const int32_t window = longer > 3 ? longer / 2 - 1 : 0;
    const unsigned char *e1 = s1 + b1, *e2 = s2 + b2;

    int32_t m = 0;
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
            if (!f2[j] && same_char(p, l1, q, l2)) {
                f1[i] = f2[j] = 1;
                ++m;
                break;
            }
            q += l2;
        }
        p += l1;
    }
    if (m == 0) return 0.0f;

    int32_t t = 0;
    const unsigned char *q = s2;
    int32_t j = 0;
    p = s1;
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
    const float jaro = ((mf - static_cast<float>(t) * 0.5f) / mf + sum) / 3.0f;
    if (!winkler) return jaro;

    const int32_t shorter = n1 < n2 ? n1 : n2;
    int32_t l = 0;
    p = s1;
    q = s2;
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
    if (adf_base_type(a->db_datatype) != ADU_DT_VARCHAR)
        return fail(cb, E_AD5001_BAD_STRING_TYPE, __LINE__);
    if (adf_base_type(b->db_datatype) != ADU_DT_VARCHAR)
        return fail(cb, E_AD5001_BAD_STRING_TYPE, __LINE__);
    int32_t la = 0, lb = 0;
    char *pa = nullptr, *pb = nullptr;
    int32_t status = adu_lenaddr(cb, a, &la, &pa);
    if (status == STATUS_OK) status = adu_lenaddr(cb, b, &lb, &pb);
    if (status != STATUS_OK) return status;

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
        int16_t rows[2][kLevCap + 1];
        int16_t *prev = rows[0], *cur = rows[1];
        for (int32_t j = 0; j <= lb; ++j) prev[j] = static_cast<int16_t>(j);
        for (int32_t i = 1; i <= la; ++i) {
            cur[0] = static_cast<int16_t>(i);
            const unsigned char xi = x[i - 1];
            int32_t left = i;
            for (int32_t j = 1; j <= lb; ++j) {
                int32_t best = prev[j - 1] + (xi == y[j - 1] ? 0 : 1);
                const int32_t up = prev[j] + 1;
                if (up < best) best = up;
                if (left + 1 < best) best = left + 1;
                cur[j] = static_cast<int16_t>(best);
                left = best;
            }
            int16_t *t = prev;
            prev = cur;
            cur = t;
        }
        distance = prev[lb];
    }
    std::memcpy(result->db_data, &distance, 4);
    result->db_prec = 0;
    return STATUS_OK;
}

extern "C" int32_t adu_jarowinkler_distance_vchar(AdfControlBlock *cb, DataValue *a, DataValue *b,
                                                  DataValue *limit, DataValue *work,
                                                  DataValue *result, int32_t winkler)
{
    const int16_t ta = adf_base_type(a->db_datatype), tb = adf_base_type(b->db_datatype);
    if (ta != ADU_DT_CHAR && ta != ADU_DT_VARCHAR) return fail(cb, E_AD5001_BAD_STRING_TYPE, __LINE__);
    if (tb != ADU_DT_CHAR && tb != ADU_DT_VARCHAR) return fail(cb, E_AD5001_BAD_STRING_TYPE, __LINE__);
    if (ta != tb) return fail(cb, E_AD3000_BAD_TYPES, __LINE__);
    if (adf_base_type(limit->db_datatype) != ADU_DT_INTEGER)
        return fail(cb, E_AD5002_BAD_INT, __LINE__);
    int32_t la = 0, lb = 0;
    char *pa = nullptr, *pb = nullptr;
    int32_t status = adu_lenaddr(cb, a, &la, &pa);
    if (status == STATUS_OK) status = adu_lenaddr(cb, b, &lb, &pb);
    if (status != STATUS_OK) return status;
    if (la < 0) la = 0;
    if (lb < 0) lb = 0;
    if (static_cast<int64_t>(work->db_length) < static_cast<int64_t>(la) + lb)
        return fail(cb, E_AD9999_INTERNAL, __LINE__);
    if (la == 0 || lb == 0) {
        put_float(result, la == 0 && lb == 0 ? 1.0f : 0.0f);
        return STATUS_OK;
    }
    const int32_t lim = read_limit(limit);
    const int32_t ra = rules_for(a->db_collation), rb = rules_for(b->db_collation);
    const auto *sa = reinterpret_cast<const unsigned char *>(pa);
    const auto *sb = reinterpret_cast<const unsigned char *>(pb);
    int32_t ba = 0, bb = 0;
    const int32_t na = count_chars(ra, sa, sa + la, lim, &ba);
    const int32_t nb = count_chars(rb, sb, sb + lb, lim, &bb);
    put_float(result, jaro_winkler(ra, sa, ba, na, rb, sb, bb, nb,
                                   static_cast<unsigned char *>(work->db_data), winkler != 0));
    return STATUS_OK;
}

extern "C" int32_t adu_jarowinkler_distance_old(AdfControlBlock *cb, DataValue *a, DataValue *b,
                                                DataValue *work, DataValue *result)
{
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
    return adu_jarowinkler_distance_vchar(cb, a, b, limit, work, result, 1);
}
