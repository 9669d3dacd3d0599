// The QUEL lexical comparison and the legacy LIKE matcher over the weights
// of the session's byte collation: each step reads one collation unit.
#include "aducol.h"
#include "adulegacy.h"

namespace {

// Unit name passed to the error routine and to the LIKE runner, so their reports name this file.
constexpr char kUnit[] = "common/adf/adu/adupatcmp";
using uchar = unsigned char;

// A position in a collated string: the cursor plus the weight read at it, cached so that every
// predicate below reads the weight without moving the cursor.
struct CollPos {
    ByteCollationCursor c;
    int32_t w;  // the unit's weight; -1 at the end
};

// The character model the legacy QUEL and LIKE runners are instantiated with; every classification
// is derived from the current unit's weight.
struct CollModel {
    using Pos = CollPos;
    static constexpr bool kSkipAnyString = false;

    int32_t blank_w = 0;
    // Real weights are 0 or more, and -1 marks the end, so -2 can never equal the weight of any
    // unit, including the end.
    int32_t esc_w = -2;     // -2: no escape
    bool byte_nul = false;  // LIKE also passes over units whose byte is 0

    // Works on a copy of the caller's cursor, which never moves. A non-null end replaces the
    // cursor's end. When the start is null, the weight stays -1, so an empty string is at its end
    // at once.
    Pos start(const ByteCollationCursor *c, const uchar *end) const
    {
        Pos x{*c, -1};
        if (end != nullptr) x.c.bcc_end = end;
        // A string with no bytes may come without an address.
        if (x.c.bcc_start != nullptr) x.w = adu_bcc_weight(&x.c);
        return x;
    }
    bool at_end(const Pos &x) const { return x.w < 0; }
    void step(Pos &x) const
    {
        adu_bcc_advance(&x.c);
        x.w = adu_bcc_weight(&x.c);
    }
    // The class is the weight shifted right by 4 bits. For example, weight 0x253 has class 0x25.
    // code maps classes 1 to 4 to themselves and every other class to 0.
    int cls(const Pos &x) const { return x.w >> 4; }
    int code(const Pos &x) const { return cls(x) >= 1 && cls(x) <= 4 ? cls(x) : 0; }
    // The raw byte is known only when no second weight is pending; it is -1 inside a two-weight
    // unit.
    int byte(const Pos &x) const { return x.c.bcc_pending == -1 ? *x.c.bcc_start : -1; }
    bool nul_main(const Pos &x) const { return cls(x) == 0; }
    // byte_nul is set only by like(), so only LIKE also treats a unit whose byte is 0 as a nul.
    bool nul_match(const Pos &x) const { return x.w == 0 || (byte_nul && byte(x) == 0); }
    bool blank(const Pos &x) const { return x.w == blank_w; }
    bool ge_blank(const Pos &x) const { return x.w >= blank_w; }
    bool dash(const Pos &x) const { return cls(x) == 0x2D; }
    int kind_out(const Pos &x) const { return byte(x); }
    // Answers the class itself when it is one of 0x25, 0x5F, 0x2D, 0x5B or 0x5D, and 0 for every
    // other class.
    int kind_in(const Pos &x) const
    {
        const int k = cls(x);
        return k == 0x25 || k == 0x5F || k == 0x2D || k == 0x5B || k == 0x5D ? k : 0;
    }
    int32_t cmp(const Pos &a, const Pos &b) const { return a.w - b.w; }
    int32_t order(const Pos &a, const Pos &b) const { return a.w < b.w ? -1 : a.w > b.w ? 1 : 0; }
    // x is taken by value, so scanning it leaves the caller's position alone. The answer is true
    // at the first unit whose class is 1 to 3.
    bool pmchk(Pos x) const
    {
        for (; !at_end(x); step(x))
            if (cls(x) >= 1 && cls(x) <= 3) return true;
        return false;
    }
    // Moves d forward to the first unit whose weight equals c's weight or, when codes is set, to
    // any unit of class 1 to 3. On false, d is left at the end.
    bool seek(Pos &d, const Pos &c, bool codes) const
    {
        for (; !at_end(d); step(d)) {
            if (d.w == c.w) return true;
            if (codes && cls(d) >= 1 && cls(d) <= 3) return true;
        }
        return false;
    }
    bool esc(const Pos &x) const { return x.w == esc_w; }
};

// Only blank_w is filled from the table: it is the weight of a one-byte blank string. The other
// fields keep their defaults.
CollModel model_for(const ByteCollationTable *t)
{
    static const uchar blank_text[] = " ";
    ByteCollationCursor b;
    adu_bcc_start(&b, t, blank_text, blank_text + 1);
    CollModel m;
    m.blank_w = adu_bcc_weight(&b);
    return m;
}

using Quel = adu_legacy::QuelRun<CollModel>;

// The step budget grows with the bytes of both strings: a 10-byte and a 6-byte string get
// kBudgetBase + 16 * kBudgetPerByte.
adu_legacy::Outcome quel(Quel::Op op, ByteCollationCursor *a, const uchar *a_end,
                         ByteCollationCursor *b, const uchar *b_end, int32_t pad, int32_t ign)
{
    const CollModel m = model_for(a->bcc_table);
    const CollPos x = m.start(a, a_end), y = m.start(b, b_end);
    const int64_t budget =
        adu_legacy::kBudgetBase +
        adu_legacy::kBudgetPerByte * ((a_end - a->bcc_start) + (b_end - b->bcc_start));
    Quel run(m, ign != 0, budget);
    return run.run(op, x, y, pad != 0, 1);
}

// -1 reports an exhausted budget; otherwise the runner's result is passed through.
int32_t answer(adu_legacy::Outcome o) { return o.out_of_budget ? -1 : o.result; }

using Like = adu_legacy::LikeRun<CollModel>;

int32_t like(AdfControlBlock *cb, Like::Op op, ByteCollationCursor *d, const uchar *d_end,
             ByteCollationCursor *p, const uchar *p_end, ByteCollationCursor *e, int32_t ign,
             int32_t n, uint32_t *result)
{
    CollModel m = model_for(p->bcc_table);
    m.byte_nul = true;
    // The escape weight is read from a copy, so the caller's escape cursor does not move. An
    // escape with no weight becomes -2 rather than -1, so it can never match the end of the
    // pattern.
    if (e != nullptr) {
        ByteCollationCursor ec = *e;
        m.esc_w = adu_bcc_weight(&ec);
        if (m.esc_w < 0) m.esc_w = -2;
    }
    Like run(cb, m, ign != 0, kUnit);
    return run.run(op, m.start(d, d_end), m.start(p, p_end), n, result);
}

}  // namespace

extern "C" int32_t ad0_3clexc_pm(ByteCollationCursor *a, const uchar *a_end, ByteCollationCursor *b,
                                 const uchar *b_end, int32_t pad, int32_t ign)
{
    return answer(quel(Quel::kMain, a, a_end, b, b_end, pad, ign));
}

extern "C" int32_t ad0_cpmchk(ByteCollationCursor *s, const uchar *end)
{
    const CollModel m = model_for(s->bcc_table);
    return m.pmchk(m.start(s, end)) ? 1 : 0;
}

// The pattern goes in as the first string and the data as the second; padding is off in all three
// single-construct matchers.
extern "C" int32_t ad0_cqmatch(ByteCollationCursor *p, const uchar *p_end, ByteCollationCursor *d,
                               const uchar *d_end, int32_t ign)
{
    return answer(quel(Quel::kAnyOne, p, p_end, d, d_end, 0, ign));
}

extern "C" int32_t ad0_cpmatch(ByteCollationCursor *p, const uchar *p_end, ByteCollationCursor *d,
                               const uchar *d_end, int32_t ign)
{
    return answer(quel(Quel::kAnyString, p, p_end, d, d_end, 0, ign));
}

extern "C" int32_t ad0_clmatch(ByteCollationCursor *p, const uchar *p_end, ByteCollationCursor *d,
                               const uchar *d_end, int32_t ign)
{
    return answer(quel(Quel::kSet, p, p_end, d, d_end, 0, ign));
}

// Same comparison as ad0_3clexc_pm, but an exhausted budget raises E_ADF1026 instead of answering
// -1. *result is written only on success.
extern "C" int32_t adu_qpm_clexcomp(AdfControlBlock *cb, ByteCollationCursor *a, const uchar *a_end,
                                    ByteCollationCursor *b, const uchar *b_end, int32_t pad,
                                    int32_t ign, int32_t *result)
{
    const adu_legacy::Outcome o = quel(Quel::kMain, a, a_end, b, b_end, pad, ign);
    if (o.out_of_budget) return aduErrorFcn(cb, E_ADF1026_PAT_TOO_COMPLEX, kUnit, __LINE__, 0);
    *result = o.result;
    return STATUS_OK;
}

extern "C" int32_t ad0_llike(AdfControlBlock *cb, ByteCollationCursor *data, const uchar *data_end,
                             ByteCollationCursor *pattern, const uchar *pattern_end,
                             ByteCollationCursor *escape, int32_t ign, uint32_t *result)
{
    // The whole-pattern LIKE has no count, so n is 0; the two run forms pass the caller's n.
    return like(cb, Like::kLike, data, data_end, pattern, pattern_end, escape, ign, 0, result);
}

extern "C" int32_t ad0_llkqmatch(AdfControlBlock *cb, ByteCollationCursor *data,
                                 const uchar *data_end, ByteCollationCursor *pattern,
                                 const uchar *pattern_end, ByteCollationCursor *escape, int32_t ign,
                                 int32_t n, uint32_t *result)
{
    return like(cb, Like::kRunOne, data, data_end, pattern, pattern_end, escape, ign, n, result);
}

extern "C" int32_t ad0_llkpmatch(AdfControlBlock *cb, ByteCollationCursor *data,
                                 const uchar *data_end, ByteCollationCursor *pattern,
                                 const uchar *pattern_end, ByteCollationCursor *escape, int32_t ign,
                                 int32_t n, uint32_t *result)
{
    return like(cb, Like::kRunAny, data, data_end, pattern, pattern_end, escape, ign, n, result);
}
