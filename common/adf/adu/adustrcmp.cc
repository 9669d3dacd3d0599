// The QUEL lexical comparison and the legacy LIKE matcher over byte
// strings: the installation character set (single-byte, double-byte or
// UTF-8) and, under the _UTF8 names, UTF-8 data in any installation.
#include <cstring>

#include "adulegacy.h"
#include "adustr.h"
#include "cm.h"

namespace {

// Adapts byte strings to the character-model interface that the legacy QUEL and LIKE engines in
// adulegacy.h use. ByteModel supplies character length, attributes, comparison, ordering and
// seeking over a BytePos range. It treats the data as UTF-8 when Utf8 is set or the installation
// is UTF-8, and otherwise as double-byte or single-byte according to the installation. quel builds
// a QuelRun whose step budget grows with the input size. The C entries without a control block
// turn an exhausted budget into -1, while adu_qpm_lexcomp raises an error. The LIKE entries always
// use the installation model and carry the escape byte in it.
constexpr char kUnit[] = "common/adf/adu/adustrcmp";
using uchar = unsigned char;

// A cursor p with its fixed end; the model's scans stay within [p, end).
struct BytePos {
    const uchar *p;
    const uchar *end;
};

// Characters of the installation (Utf8 false) or of UTF-8 data.
template <bool Utf8> struct ByteModel {
    using Pos = BytePos;
    static constexpr bool kSkipAnyString = true;

    static bool utf8() { return Utf8 || CM_isUTF8; }
    // Attribute bits of a byte; in UTF-8 mode, bytes 0x80 and above go through the UTF-8 property
    // lookup.
    static uint16_t attr(uchar b)
    {
        if (utf8() && b >= 0x80) return cmu_getutf8property(&b, 1);
        return CM_AttrTab[b];
    }
    // Byte length of the character at p, clamped to the bytes left. In UTF-8 mode, lead bytes
    // 0xC0-0xDF give 2, 0xE0-0xEF give 3, 0xF0-0xF7 give 4 and any other byte gives 1. Otherwise a
    // double-byte lead gives 2. Example: 0xE2 with two bytes left gives 2.
    static int32_t len(const Pos &x)
    {
        const uchar b = *x.p;
        int32_t n = 1;
        if (utf8()) {
            if (b >= 0xC0 && b <= 0xDF)
                n = 2;
            else if (b >= 0xE0 && b <= 0xEF)
                n = 3;
            else if (b >= 0xF0 && b <= 0xF7)
                n = 4;
        } else if (CM_AttrTab[b] & CM_A_DBL1) {
            n = 2;
        }
        const int32_t left = static_cast<int32_t>(x.end - x.p);
        return n < left ? n : left;
    }
    bool at_end(const Pos &x) const { return x.p >= x.end; }
    void step(Pos &x) const { x.p += len(x); }
    // Bytes 1 to 4 are returned as pattern codes; any other byte gives 0.
    int code(const Pos &x) const { return *x.p >= 1 && *x.p <= 4 ? *x.p : 0; }
    bool nul_main(const Pos &x) const { return *x.p == 0; }
    bool nul_match(const Pos &x) const { return *x.p == 0; }
    bool blank(const Pos &x) const
    {
        if (*x.p == 0x20) return true;
        // Under a double-byte installation, the pair 0xA1 0xA1 also counts as a blank when the
        // attribute of 0xA1 has every bit of 0x190 set.
        return CM_isDBL && *x.p == 0xA1 && x.end - x.p >= 2 && x.p[1] == 0xA1 &&
               (attr(0xA1) & 0x190) == 0x190;
    }
    bool ge_blank(const Pos &x) const { return *x.p >= 0x20; }
    bool dash(const Pos &x) const { return *x.p == '-'; }
    int kind_out(const Pos &x) const { return *x.p; }
    int kind_in(const Pos &x) const { return *x.p; }
    int32_t cmp(const Pos &a, const Pos &b) const
    {
        // UTF-8 data uses cmicmpcaselen_UTF8. A non-double-byte installation compares only the
        // first bytes, and a double-byte one uses cmicmpcaselen over the remaining ranges.
        if (Utf8) return cmicmpcaselen_UTF8(a.p, a.end, b.p, b.end);
        if (!CM_isDBL) return static_cast<int32_t>(*a.p) - static_cast<int32_t>(*b.p);
        return cmicmpcaselen(a.p, a.end, b.p, b.end);
    }
    // Byte order over whole characters (code point order for UTF-8).
    int32_t order(const Pos &a, const Pos &b) const
    {
        const int32_t na = len(a), nb = len(b);
        const int32_t n = na < nb ? na : nb;
        for (int32_t i = 0; i < n; ++i)
            if (a.p[i] != b.p[i]) return a.p[i] < b.p[i] ? -1 : 1;
        // With an equal common prefix, the shorter character sorts first.
        return na == nb ? 0 : (na < nb ? -1 : 1);
    }
    // Bytes 0x01-0x03 never continue a character (UTF-8 continuation bytes
    // are 0x80 and above, double-byte second bytes 0x40 and above), so a
    // plain byte scan finds exactly the characters that begin with them.
    bool pmchk(Pos x) const
    {
        for (const uchar *q = x.p; q < x.end; ++q)
            if (*q >= 1 && *q <= 3) return true;
        return false;
    }
    // Moves d to the next character equal to c (or, with codes, one that
    // begins with a code 0x01-0x03); false at the end.
    bool seek(Pos &d, const Pos &c, bool codes) const
    {
        // A single-byte installation without UTF-8 uses a plain byte scan, which with codes also
        // stops at any byte from 1 to 3. It is true only when such a byte is found before end.
        if (!Utf8 && !CM_isUTF8 && !CM_isDBL) {
            const uchar want = *c.p;
            const uchar *q = d.p;
            if (codes)
                while (q < d.end && *q != want && (*q < 1 || *q > 3)) ++q;
            else
                while (q < d.end && *q != want) ++q;
            d.p = q;
            return q < d.end;
        }
        for (; !at_end(d); step(d)) {
            // With codes a match must be byte-exact by order; without codes, cmp decides. A
            // character starting with a byte from 1 to 3 also ends the walk when codes is set.
            if (codes ? order(d, c) == 0 : cmp(d, c) == 0) return true;
            if (codes && *d.p >= 1 && *d.p <= 3) return true;
        }
        return false;
    }
    // With no escape pointer, no character counts as an escape.
    bool esc(const Pos &x) const { return escape != nullptr && *x.p == *escape; }
    const uchar *escape = nullptr;
};

template <bool Utf8> using Quel = adu_legacy::QuelRun<ByteModel<Utf8>>;

template <bool Utf8>
adu_legacy::Outcome quel(typename Quel<Utf8>::Op op, const uchar *a, const uchar *a_end,
                         const uchar *b, const uchar *b_end, int32_t pad, int32_t ign)
{
    ByteModel<Utf8> m;
    const BytePos x{a, a_end}, y{b, b_end};
    // The step budget is kBudgetBase plus kBudgetPerByte for each byte of both operands.
    const int64_t budget =
        adu_legacy::kBudgetBase + adu_legacy::kBudgetPerByte * ((a_end - a) + (b_end - b));
    Quel<Utf8> run(m, ign != 0, budget);
    return run.run(op, x, y, pad != 0, 1);
}

// Without a control block a comparison that runs out of its budget can
// only answer "no match".
int32_t answer(adu_legacy::Outcome o) { return o.out_of_budget ? -1 : o.result; }

int32_t like(AdfControlBlock *cb, adu_legacy::LikeRun<ByteModel<false>>::Op op, const uchar *d,
             const uchar *d_end, const uchar *p, const uchar *p_end, const uchar *escape,
             int32_t ign, int32_t n, uint32_t *result)
{
    ByteModel<false> m;
    m.escape = escape;
    // The LikeRun gets the control block and this unit name, so it can record its own errors.
    adu_legacy::LikeRun<ByteModel<false>> run(cb, m, ign != 0, kUnit);
    return run.run(op, BytePos{d, d_end}, BytePos{p, p_end}, n, result);
}

}  // namespace

// Expands to five C entries per model. They are the main comparison with padding, the code check,
// and three pattern matches that take pattern before data and never pad.
#define QUEL_INSTANCE(SUFFIX, UTF8)                                                                \
    extern "C" int32_t ad0_1lexc_pm1##SUFFIX(const uchar *a, const uchar *a_end, const uchar *b,   \
                                             const uchar *b_end, int32_t pad, int32_t ign)         \
    {                                                                                              \
        return answer(quel<UTF8>(Quel<UTF8>::kMain, a, a_end, b, b_end, pad, ign));                \
    }                                                                                              \
    extern "C" int32_t ad0_pmchk##SUFFIX(const uchar *s, const uchar *end)                         \
    {                                                                                              \
        return ByteModel<UTF8>().pmchk(BytePos{s, end}) ? 1 : 0;                                   \
    }                                                                                              \
    extern "C" int32_t ad0_qmatch##SUFFIX(const uchar *p, const uchar *p_end, const uchar *d,      \
                                          const uchar *d_end, int32_t ign)                         \
    {                                                                                              \
        return answer(quel<UTF8>(Quel<UTF8>::kAnyOne, p, p_end, d, d_end, 0, ign));                \
    }                                                                                              \
    extern "C" int32_t ad0_pmatch##SUFFIX(const uchar *p, const uchar *p_end, const uchar *d,      \
                                          const uchar *d_end, int32_t ign)                         \
    {                                                                                              \
        return answer(quel<UTF8>(Quel<UTF8>::kAnyString, p, p_end, d, d_end, 0, ign));             \
    }                                                                                              \
    extern "C" int32_t ad0_lmatch##SUFFIX(const uchar *p, const uchar *p_end, const uchar *d,      \
                                          const uchar *d_end, int32_t ign)                         \
    {                                                                                              \
        return answer(quel<UTF8>(Quel<UTF8>::kSet, p, p_end, d, d_end, 0, ign));                   \
    }

QUEL_INSTANCE(, false)
QUEL_INSTANCE(_UTF8, true)

extern "C" int32_t adu_qpm_lexcomp(AdfControlBlock *cb, int32_t variant, const uchar *a,
                                   const uchar *a_end, const uchar *b, const uchar *b_end,
                                   int32_t pad, int32_t ign, int32_t *result)
{
    // variant 1 selects the UTF-8 data model; any other value selects the installation model.
    const adu_legacy::Outcome o =
        variant == 1 ? quel<true>(Quel<true>::kMain, a, a_end, b, b_end, pad, ign)
                     : quel<false>(Quel<false>::kMain, a, a_end, b, b_end, pad, ign);
    // An exhausted budget becomes a pattern-too-complex error, and *result is left unchanged.
    if (o.out_of_budget) return aduErrorFcn(cb, E_ADF1026_PAT_TOO_COMPLEX, kUnit, __LINE__, 0);
    *result = o.result;
    return STATUS_OK;
}

extern "C" int32_t ad0_like(AdfControlBlock *cb, const uchar *data, const uchar *data_end,
                            const uchar *pattern, const uchar *pattern_end, const uchar *escape,
                            int32_t ign, uint32_t *result)
{
    // n is 0 for plain LIKE; the kRunOne and kRunAny entries pass their own n through.
    return like(cb, adu_legacy::LikeRun<ByteModel<false>>::kLike, data, data_end, pattern,
                pattern_end, escape, ign, 0, result);
}

extern "C" int32_t ad0_lkqmatch(AdfControlBlock *cb, const uchar *data, const uchar *data_end,
                                const uchar *pattern, const uchar *pattern_end, const uchar *escape,
                                int32_t ign, int32_t n, uint32_t *result)
{
    return like(cb, adu_legacy::LikeRun<ByteModel<false>>::kRunOne, data, data_end, pattern,
                pattern_end, escape, ign, n, result);
}

extern "C" int32_t ad0_lkpmatch(AdfControlBlock *cb, const uchar *data, const uchar *data_end,
                                const uchar *pattern, const uchar *pattern_end, const uchar *escape,
                                int32_t ign, int32_t n, uint32_t *result)
{
    return like(cb, adu_legacy::LikeRun<ByteModel<false>>::kRunAny, data, data_end, pattern,
                pattern_end, escape, ign, n, result);
}
