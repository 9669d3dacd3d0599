// The pattern machine: every instruction and continuation state, written
// once as a template over a character model and run by the shared loop of
// adupatrun.h.  A model supplies, as static members:
//   int32_t len(const uint8_t *p)          bytes of the character whose
//                                          first byte is at p;
//   int32_t cmp(d, d_end, p, p_end)        signed difference of the data
//                                          character at d and the pattern
//                                          character at p, never reading at
//                                          or past either end (a missing
//                                          byte reads as 0);
//   bool starts_at(from, at)               at (after from, a character
//                                          start) is proven a character
//                                          start by the bytes just before it;
//   bool one_byte                          every byte is a character.
// The bitmap tests look at the first byte of a character in every model.
//
// A model whose characters are not bytes compared as they stand (collation
// weights formed from the data, collation elements compared through the
// data area) sets custom and supplies, as members of an object the machine
// keeps for the whole search:
//   void take_up(SEA_CTX *, PAT_CTX *)     a context starts to run here;
//   bool at_end(SEA_CTX *, PAT_CTX *)      no character at pos;
//   bool passes(SEA_CTX *, PAT_CTX *, family)  the class test at pos;
//   void advance(SEA_CTX *, PAT_CTX *)     consumes the character at pos;
//   uint32_t literal(SEA_CTX *, PAT_CTX *, opcode, uint8_t *at)
//                                          sets up the literal instruction
//                                          at `at` whose operand is in the
//                                          registers; returns its first state;
//   Step state(SEA_CTX *, PAT_CTX *, state, int32_t *value)
//                                          runs a literal continuation state.
// Such a model never takes the whole-segment shortcut.
#ifndef ADUPATMACH_H_INCLUDED
#define ADUPATMACH_H_INCLUDED

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "adgstartup.h"
#include "adupat.h"
#include "adupatrun.h"
#include "cm.h"

namespace adu_pat_machine {

inline int32_t number(uint8_t **pc)
{
    const uint8_t *p = *pc;
    int32_t v = 0;
    adu_pat_num_read(&p, nullptr, &v);
    *pc = const_cast<uint8_t *>(p);
    return v;
}

// Queues a copy of c that runs from pc in the given state (a fork whose copy
// resumes at another instruction); nothing when the search may take no more
// steps or contexts.
inline void adu_pat_spawn(SEA_CTX *s, PAT_CTX *c, uint32_t state, uint8_t *pc)
{
    if (!adu_pat_step(s)) return;
    PAT_CTX *d = alloc_ctx(s, c);
    if (d == nullptr) return;
    *d = *c;
    d->state = state;
    d->pc = pc;
    d->flags &= static_cast<uint8_t>(~PAT_CTX_PEEK);
    adu_pat_push(&s->pending, d);
}

// Class families in opcode order and the first of their continuation states.
enum Family { kAny, kSet, kBset, kNset, kNbset };
constexpr uint32_t kFirstClassOp = PAT_ANY_1;
constexpr uint32_t kFirstClassState = 67;

// What a model's literal state did: succeeded, failed with *value, stalled
// (registers saved), or handed the context back to the loop with a new
// state or instruction.
enum class Step { success, fail, stall, again };

template <class Model> struct Machine {
    PatternDataArea *area;
    Model model{};

    // The character operations, through the model when it is custom.
    bool at_end(SEA_CTX *s, PAT_CTX *c, const uint8_t *seg_end)
    {
        if constexpr (Model::custom)
            return model.at_end(s, c);
        else
            return c->pos >= seg_end;
    }
    bool test(SEA_CTX *s, PAT_CTX *c, int32_t family, const uint8_t *seg_end)
    {
        if constexpr (Model::custom)
            return model.passes(s, c, family);
        else
            return passes(c, family, c->pos, seg_end);
    }
    void consume(SEA_CTX *s, PAT_CTX *c)
    {
        if constexpr (Model::custom)
            model.advance(s, c);
        else
            advance(s, c);
    }

    int32_t fetch(SEA_CTX *) { return adu_patda_get(area); }

    static int32_t clen(const uint8_t *p, const uint8_t *end)
    {
        const int32_t n = Model::len(p);
        return n <= end - p ? n : static_cast<int32_t>(end - p);
    }

    // Membership of the data character at d in the list [m, m_end).
    static bool member(const uint8_t *d, const uint8_t *d_end, const uint8_t *m,
                       const uint8_t *m_end)
    {
        while (m < m_end) {
            if (Model::range_marker(m, m_end)) {
                const uint8_t *lo = m + Model::marker_len;
                const uint8_t *hi = lo + clen(lo, m_end);
                if (hi >= m_end) return false;
                const uint8_t *next = hi + clen(hi, m_end);
                if (Model::cmp(d, d_end, lo, m_end) < 0) return false;
                if (Model::cmp(d, d_end, hi, m_end) <= 0) return true;
                m = next;
            } else {
                const int32_t r = Model::cmp(d, d_end, m, m_end);
                if (r == 0) return true;
                if (r < 0) return false;
                m += clen(m, m_end);
            }
        }
        return false;
    }

    static bool bitmap(const PAT_CTX *c, uint32_t b)
    {
        if (b < c->O) return false;
        const uint32_t off = b - c->O;
        if (off >= 8u * c->L) return false;
        return (c->opnd[off / 8] >> (off % 8)) & 1;
    }

    // The class test of a family on the data character at d.
    static bool passes(const PAT_CTX *c, int32_t family, const uint8_t *d, const uint8_t *d_end)
    {
        switch (family) {
            case kAny: return true;
            case kSet: return member(d, d_end, c->opnd, c->opnd_end);
            case kBset: return bitmap(c, Model::code(d, d_end));
            case kNset: {
                const uint8_t *inc_end = c->opnd + c->O;
                if (inc_end > c->opnd_end) inc_end = c->opnd_end;
                if (inc_end > c->opnd && !member(d, d_end, c->opnd, inc_end)) return false;
                return !member(d, d_end, inc_end, c->opnd_end);
            }
            default: return !bitmap(c, Model::code(d, d_end));
        }
    }

    // Reads the class operand of a family into the registers.
    static void class_operand(PAT_CTX *c, int32_t family)
    {
        switch (family) {
            case kAny: break;
            case kSet: {
                const int32_t n = number(&c->pc);
                c->opnd = c->pc;
                c->opnd_end = c->pc + n;
                c->pc += n;
                break;
            }
            case kNset: {
                const int32_t total = number(&c->pc);
                uint8_t *end = c->pc + total;
                c->O = static_cast<uint32_t>(number(&c->pc));
                c->opnd = c->pc;
                c->opnd_end = end;
                c->pc = end;
                break;
            }
            default: {
                c->O = static_cast<uint32_t>(number(&c->pc));
                c->L = static_cast<uint32_t>(number(&c->pc));
                c->opnd = c->pc;
                c->opnd_end = c->pc + c->L;
                c->pc += c->L;
                break;
            }
        }
    }

    // Advances pos by the character at it, never beyond the segment.
    static void advance(SEA_CTX *s, PAT_CTX *c) { c->pos += clen(c->pos, s->seg_end); }

    // The incremental search's border: after a mismatch with k > 0
    // characters matched, the literal position after the longest proper
    // border of those characters.  False once the step budget is spent.
    static bool border(SEA_CTX *s, PAT_CTX *c, const uint8_t *lit)
    {
        const uint8_t *shift = lit;
        const uint8_t *matched_end = c->opnd;
        for (shift += clen(shift, matched_end); shift < matched_end;
             shift += clen(shift, matched_end)) {
            if (!adu_pat_step(s)) return false;
            const uint8_t *a = shift;
            const uint8_t *b = lit;
            while (a < matched_end && Model::cmp(a, matched_end, b, c->opnd_end) == 0) {
                a += clen(a, matched_end);
                b += clen(b, c->opnd_end);
            }
            if (a >= matched_end) {
                c->opnd = const_cast<uint8_t *>(b);
                return true;
            }
        }
        c->opnd = const_cast<uint8_t *>(lit);
        return true;
    }

    // The first occurrence of [lit, lit + n) at a character start at or
    // after pos that ends inside the segment; null when there is none.
    static const uint8_t *find(const uint8_t *pos, const uint8_t *end, const uint8_t *lit, size_t n)
    {
        if (n == 0) return pos;
        if constexpr (requires { Model::search(pos, end, lit, n); })
            return Model::search(pos, end, lit, n);
        const uint8_t *start = pos;  // a character start at or before any hit
        for (;;) {
            if (static_cast<size_t>(end - pos) < n) return nullptr;
            const void *hit = memmem(pos, static_cast<size_t>(end - pos), lit, n);
            if (hit == nullptr) return nullptr;
            const uint8_t *h = static_cast<const uint8_t *>(hit);
            if (Model::one_byte || Model::starts_at(start, h)) return h;
            while (start < h) start += clen(start, end);
            if (start == h) return h;
            pos = start;
        }
    }

    // Every run of a context ends here when it stalls: a mark into the
    // segment about to be replaced would dangle, so it is dropped.
    static PatOutcome stall(SEA_CTX *s, PAT_CTX *c)
    {
        if (c->mark_begin != nullptr || c->mark_end != nullptr) {
            c->mark_begin = c->mark_end = nullptr;
            s->flags |= SEA_MARK_LOST;
        }
        return PatOutcome::stall;
    }

    // A success step: the peek exchange when the context's peek flag is set
    // and another context waits.
    static bool exchange(SEA_CTX *s, PAT_CTX *c)
    {
        if (!(c->flags & PAT_CTX_PEEK)) return false;
        c->flags &= static_cast<uint8_t>(~PAT_CTX_PEEK);
        if (s->pending.head == nullptr) return false;
        PAT_CTX *first = adu_pat_take(&s->pending);
        adu_pat_push(&s->pending, c);
        adu_pat_push(&s->pending, first);
        return true;
    }

    PatOutcome run(SEA_CTX *s, PAT_CTX *c, int32_t *value)
    {
        const bool last = (s->flags & SEA_LAST_SEG) != 0;
        uint8_t *const seg_end = s->seg_end;
        uint8_t *ops = c->pc;
        // Outcomes of the steps below.
#define PM_FAIL(v)                                                                                 \
    do {                                                                                           \
        *value = (v);                                                                              \
        return PatOutcome::fail;                                                                   \
    } while (0)
// A plain block, so that its continue is the loop's.
#define PM_SUCCESS()                                                                               \
    {                                                                                              \
        c->state = PAT_ST_READY;                                                                   \
        if (exchange(s, c)) return PatOutcome::requeued;                                           \
        continue;                                                                                  \
    }
        if constexpr (Model::custom) model.take_up(s, c);
        for (;;) {
            if (c->state == PAT_ST_READY) {
                adu_pat_fetch(c);
                ops = c->pc;
            }
            const uint32_t st = c->state;
            if (st >= kFirstClassOp && st < kFirstClassOp + 30) {
                const int32_t family = static_cast<int32_t>((st - kFirstClassOp) / 6);
                const int32_t form = static_cast<int32_t>((st - kFirstClassOp) % 6);
                const uint32_t base = kFirstClassState + 7 * static_cast<uint32_t>(family);
                c->pc = ops;
                if (form == 1 || form == 4 || form == 5) c->N = number(&c->pc);
                if (form == 5) c->M = number(&c->pc);
                class_operand(c, family);
                switch (form) {
                    case 0:
                    case 3:
                        if (at_end(s, c, seg_end)) {
                            if (last) PM_FAIL(-1);
                            c->pc = ops;
                            return stall(s, c);
                        }
                        if (!test(s, c, family, seg_end)) PM_FAIL(-1);
                        consume(s, c);
                        if (form == 0) PM_SUCCESS();
                        c->state = base + 2;
                        if (FORK(s, c, base + 2)) continue;
                        c->state = PAT_ST_READY;
                        continue;
                    case 2:
                        c->state = base + 1;
                        if (FORK(s, c, base + 1)) continue;
                        c->state = PAT_ST_READY;
                        continue;
                    case 1: c->state = base; continue;
                    case 4: c->state = base + 3; continue;
                    default: c->state = base + 5; continue;
                }
            }
            if (st >= kFirstClassState && st <= PAT_ST_LAST_CONT) {
                const int32_t family = static_cast<int32_t>((st - kFirstClassState) / 7);
                const uint32_t base = kFirstClassState + 7 * static_cast<uint32_t>(family);
                const uint32_t kind = st - base;
                if (kind == 0 || kind == 3 || kind == 5) {
                    while (c->N > 0) {
                        if (at_end(s, c, seg_end)) {
                            if (last) PM_FAIL(-1);
                            return stall(s, c);
                        }
                        if (!test(s, c, family, seg_end)) PM_FAIL(-1);
                        consume(s, c);
                        --c->N;
                    }
                    if (kind == 0) PM_SUCCESS();
                    if (kind == 3) {
                        c->state = base + 4;
                        if (FORK(s, c, base + 4)) continue;
                        c->state = PAT_ST_READY;
                        continue;
                    }
                    if (c->M > 0) {
                        --c->M;
                        c->state = base + 6;
                        if (FORK(s, c, base + 6)) continue;
                        c->state = PAT_ST_READY;
                        continue;
                    }
                    PM_SUCCESS();
                }
                // The more states: one step, then fork again.
                if (at_end(s, c, seg_end)) {
                    if (!last) return stall(s, c);
                    if (kind == 2 || kind == 4) {
                        c->state = PAT_ST_READY;
                        continue;
                    }
                    PM_FAIL(-1);
                }
                if (!test(s, c, family, seg_end)) PM_FAIL(-1);
                consume(s, c);
                if (kind == 6) {
                    if (c->M <= 0) PM_SUCCESS();
                    --c->M;
                }
                if (FORK(s, c, st)) continue;
                c->state = PAT_ST_READY;
                continue;
            }
            if constexpr (Model::custom) {
                if (st >= PAT_ST_FIRST_CONT && st < kFirstClassState) {
                    switch (model.state(s, c, st, value)) {
                        case Step::success: PM_SUCCESS();
                        case Step::fail: return PatOutcome::fail;
                        case Step::stall: return stall(s, c);
                        case Step::again: continue;
                    }
                }
            }
            switch (st) {
                case PAT_NOP:
                case PAT_BUGCHK:
                case PAT_BOW:
                case PAT_EOW:
                case PAT_BOM:
                case PAT_EOM:
                case PAT_BEGIN:
                case PAT_END: c->state = PAT_ST_READY; continue;
                case PAT_CASE: {
                    const int32_t n = number(&c->pc);
                    FORKN(s, c, n);
                    c->state = PAT_ST_READY;
                    continue;
                }
                case PAT_LABEL:
                    number(&c->pc);
                    c->state = PAT_ST_READY;
                    continue;
                case PAT_JUMP: {
                    const int32_t d = number(&c->pc);
                    if (d <= 0 && !adu_pat_step(s)) PM_FAIL(-1);
                    c->pc += d;
                    c->state = PAT_ST_READY;
                    continue;
                }
                case PAT_FOR_N_M: {
                    const int32_t n = number(&c->pc);
                    const int32_t m = number(&c->pc);
                    const int32_t d = number(&c->pc);
                    // Frame k of the sp open loops is frames[k - 1].
                    if (c->sp >= PAT_CTX_FRAMES) PM_FAIL(-1);
                    // The loop is entered at its NEXT: no pass has begun.
                    c->frames[c->sp++] = PatRepeatFrame{n, m, -1};
                    c->pc += d;
                    c->state = PAT_ST_READY;
                    continue;
                }
                case PAT_NEXT:
                case PAT_NEXT_W: {
                    const int32_t d = number(&c->pc);
                    if (!adu_pat_step(s)) PM_FAIL(-1);
                    // A NEXT with no open loop comes only from a program
                    // the checker refuses: it cannot go on.
                    if (c->sp == 0 || c->sp > PAT_CTX_FRAMES) PM_FAIL(-1);
                    PatRepeatFrame &f = c->frames[c->sp - 1];
                    c->state = PAT_ST_READY;
                    const int64_t here = adu_pat_data_offset(s, c->pos);
                    if (f.N > 0) {
                        --f.N;
                        f.start = here;
                        c->pc += d;
                        continue;
                    }
                    // An optional pass that took no data is not repeated:
                    // another would only reach the states this one did, and
                    // a loop whose body matches nothing would fork forever.
                    if ((st == PAT_NEXT_W || f.M > 0) && here != f.start) {
                        if (st == PAT_NEXT) --f.M;
                        if (FORKB(s, c, d)) continue;
                    }
                    --c->sp;
                    continue;
                }
                case PAT_COMMENT: {
                    const int32_t n = number(&c->pc);
                    c->pc += n;
                    c->state = PAT_ST_READY;
                    continue;
                }
                case PAT_FINAL:
                    if (!at_end(s, c, seg_end)) PM_FAIL(1);
                    if (last) return PatOutcome::match;
                    c->pc = ops;
                    return stall(s, c);
                case PAT_MATCH: return PatOutcome::match;
                case PAT_NOMATCH: PM_FAIL(1);
                case PAT_TRACE:
                    if (ADU_pat_debug.load(std::memory_order_relaxed) & 1)
                        s->flags |= SEA_TRACE;
                    else
                        s->flags &= static_cast<uint8_t>(~SEA_TRACE);
                    c->state = PAT_ST_READY;
                    continue;
                case PAT_NOTRACE:
                    s->flags &= static_cast<uint8_t>(~SEA_TRACE);
                    c->state = PAT_ST_READY;
                    continue;
                case PAT_BOS:
                    if (!tstPAT_BOS(s, c)) PM_FAIL(-1);
                    c->state = PAT_ST_READY;
                    continue;
                case PAT_EOS:
                    if (!tstPAT_EOS(s, c)) PM_FAIL(-1);
                    c->state = PAT_ST_READY;
                    continue;
                case PAT_BEGMARK:
                    c->mark_begin = c->pos;
                    c->flags |= PAT_CTX_GREEDY;
                    c->state = PAT_ST_READY;
                    continue;
                case PAT_ENDMARK:
                    c->mark_end = c->pos;
                    c->flags &= static_cast<uint8_t>(~PAT_CTX_GREEDY);
                    c->state = PAT_ST_READY;
                    continue;
                case PAT_LIT:
                case PAT_LITBM:
                case PAT_FNDLIT:
                case PAT_FNDLITBM:
                case PAT_ENDLIT:
                case PAT_ENDLITBM: {
                    const int32_t n = number(&c->pc);
                    c->L = static_cast<uint32_t>(n);
                    c->opnd = c->pc;
                    c->opnd_end = c->pc + n;
                    c->pc += n;
                    if (st == PAT_LITBM) {
                        c->mark_begin = c->pos;
                        c->flags |= PAT_CTX_GREEDY;
                    }
                    if constexpr (Model::custom) {
                        c->state = model.literal(s, c, st, ops - 1);
                        continue;
                    }
                    if (st == PAT_ENDLIT || st == PAT_ENDLITBM) {
                        c->state = st == PAT_ENDLIT ? 63 : 65;
                        continue;
                    }
                    if (!last) {
                        c->state = st == PAT_LIT || st == PAT_LITBM ? 60
                                   : st == PAT_FNDLIT               ? 61
                                                                    : 62;
                        continue;
                    }
                    if (st == PAT_LIT || st == PAT_LITBM) {
                        if (c->L > static_cast<uint64_t>(seg_end - c->pos)) PM_FAIL(-1);
                        if (std::memcmp(c->pos, c->opnd, c->L) != 0) PM_FAIL(1);
                        c->pos += c->L;
                        PM_SUCCESS();
                    }
                    const uint8_t *h = find(c->pos, seg_end, c->opnd, c->L);
                    if (h == nullptr) PM_FAIL(-1);
                    if (st == PAT_FNDLITBM) {
                        c->mark_begin = const_cast<uint8_t *>(h);
                        c->flags |= PAT_CTX_GREEDY;
                    }
                    c->pos = const_cast<uint8_t *>(h) + c->L;
                    PM_SUCCESS();
                }
                case 60:
                case 64:
                case 66:
                    while (c->opnd < c->opnd_end) {
                        if (c->pos >= seg_end) {
                            if (last) PM_FAIL(-1);
                            return stall(s, c);
                        }
                        const int32_t r = Model::cmp(c->pos, seg_end, c->opnd, c->opnd_end);
                        if (r != 0) PM_FAIL(r);
                        advance(s, c);
                        c->opnd += clen(c->opnd, c->opnd_end);
                    }
                    PM_SUCCESS();
                case 61:
                case 62: {
                    const uint8_t *lit = c->opnd_end - c->L;
                    while (c->opnd < c->opnd_end) {
                        if (c->pos >= seg_end) {
                            if (last) PM_FAIL(-1);
                            return stall(s, c);
                        }
                        if (Model::cmp(c->pos, seg_end, c->opnd, c->opnd_end) == 0) {
                            advance(s, c);
                            c->opnd += clen(c->opnd, c->opnd_end);
                        } else if (c->opnd == lit) {
                            advance(s, c);
                        } else if (!border(s, c, lit)) {
                            PM_FAIL(-1);
                        }
                    }
                    PM_SUCCESS();
                }
                case 63:
                case 65: {
                    const int64_t R = area->value_len - area->seg_offset;
                    const int64_t L = c->L;
                    const int64_t S = area->seg_size;
                    if (R < (c->pos - s->seg_start) + L) PM_FAIL(-1);
                    if (R > L + S - 2 && !last) return stall(s, c);
                    if (last) {
                        // The end of the value must lie in the segment.
                        if (R > seg_end - s->seg_start) PM_FAIL(-1);
                        uint8_t *at = s->seg_start + (R - L);
                        if (std::memcmp(at, c->opnd, c->L) != 0) PM_FAIL(1);
                        if (st == 65) {
                            c->mark_begin = at;
                            c->mark_end = s->seg_start + R;
                            c->flags &= static_cast<uint8_t>(~PAT_CTX_GREEDY);
                        }
                        return PatOutcome::match;
                    }
                    // The literal starts in a later segment than this one
                    // delivered: look again there.
                    if (R - L > seg_end - s->seg_start) return stall(s, c);
                    c->pos = s->seg_start + (R - L);
                    c->state = st + 1;
                    continue;
                }
                default:
                    // Not an instruction: the context ends.
                    PM_FAIL(-1);
            }
        }
#undef PM_FAIL
#undef PM_SUCCESS
    }
};

// The base of a custom model: the byte-level members the plain paths of the
// machine name.  Those paths are never taken for a custom model, whose
// characters go through its own members.
struct CustomModel {
    static constexpr bool custom = true;
    static constexpr bool one_byte = false;
    static constexpr int32_t marker_len = 1;
    static int32_t len(const uint8_t *) { return 1; }
    static int32_t cmp(const uint8_t *, const uint8_t *, const uint8_t *, const uint8_t *)
    {
        return -1;
    }
    static bool starts_at(const uint8_t *, const uint8_t *) { return false; }
    static bool range_marker(const uint8_t *, const uint8_t *) { return false; }
    static uint32_t code(const uint8_t *, const uint8_t *) { return 0; }
};

// Byte data: a range in a set list starts with the byte '-', the class
// bitmaps are indexed by the first byte.
struct ByteRanges {
    static constexpr bool custom = false;
    static constexpr int32_t marker_len = 1;
    static bool range_marker(const uint8_t *m, const uint8_t *m_end)
    {
        return *m == 0x2D && m_end - m >= 3;
    }
    static uint32_t code(const uint8_t *d, const uint8_t *) { return *d; }
};

// UTF-16 data compared by code unit: every unit is a character, read from
// any byte offset; a range in a set list starts with the unit 0xFFFF.
struct Utf16Model {
    static constexpr bool custom = false;
    static constexpr bool one_byte = false;
    static constexpr int32_t marker_len = 2;
    static uint32_t unit(const uint8_t *p, const uint8_t *end)
    {
        if (end - p < 2) return end > p ? *p : 0;
        uint16_t u;
        std::memcpy(&u, p, 2);
        return u;
    }
    static int32_t len(const uint8_t *) { return 2; }
    static int32_t cmp(const uint8_t *d, const uint8_t *d_end, const uint8_t *p,
                       const uint8_t *p_end)
    {
        return static_cast<int32_t>(unit(d, d_end)) - static_cast<int32_t>(unit(p, p_end));
    }
    static bool starts_at(const uint8_t *from, const uint8_t *at) { return ((at - from) & 1) == 0; }
    static bool range_marker(const uint8_t *m, const uint8_t *m_end)
    {
        return m_end - m >= 6 && unit(m, m_end) == 0xFFFF;
    }
    // The first occurrence of the n (> 0) bytes at lit that starts a whole
    // number of units after pos and ends at or before end; null when there
    // is none.  Candidates are found by their first two units, eight unit
    // positions at a time where the vector unit allows.
    static const uint8_t *search(const uint8_t *pos, const uint8_t *end, const uint8_t *lit,
                                 size_t n)
    {
        const size_t avail = static_cast<size_t>(end - pos);
        if (avail < n) return nullptr;
        const size_t last = avail - n;  // the last offset a hit may start at
        if (n < 4) {
            for (size_t off = 0; off <= last; off += 2)
                if (std::memcmp(pos + off, lit, n) == 0) return pos + off;
            return nullptr;
        }
        uint32_t head;
        std::memcpy(&head, lit, 4);
        size_t off = 0;
#if defined(__SSE2__)
        uint16_t u[2];
        std::memcpy(u, lit, 4);
        const __m128i first = _mm_set1_epi16(static_cast<short>(u[0]));
        const __m128i second = _mm_set1_epi16(static_cast<short>(u[1]));
        // Both loads of a block lie inside [pos, end): off + 18 <= avail.
        for (; off + 18 <= avail && off <= last; off += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pos + off));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pos + off + 2));
            uint32_t hits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(
                                _mm_cmpeq_epi16(a, first), _mm_cmpeq_epi16(b, second)))) &
                            0x5555u;
            while (hits != 0) {
                const size_t at = off + static_cast<size_t>(__builtin_ctz(hits));
                if (at > last) return nullptr;
                if (std::memcmp(pos + at + 4, lit + 4, n - 4) == 0) return pos + at;
                hits &= hits - 1;
            }
        }
#endif
        for (; off <= last; off += 2) {
            uint32_t w;
            std::memcpy(&w, pos + off, 4);
            if (w == head && std::memcmp(pos + off + 4, lit + 4, n - 4) == 0) return pos + off;
        }
        return nullptr;
    }
    static uint32_t code(const uint8_t *d, const uint8_t *d_end) { return unit(d, d_end); }
};

// Single-byte installation: a byte is a character.
struct SingleByteModel : ByteRanges {
    static constexpr bool one_byte = true;
    static int32_t len(const uint8_t *) { return 1; }
    static int32_t cmp(const uint8_t *d, const uint8_t *, const uint8_t *p, const uint8_t *)
    {
        return static_cast<int32_t>(*d) - static_cast<int32_t>(*p);
    }
    static bool starts_at(const uint8_t *, const uint8_t *) { return true; }
};

// UTF-8 data: the length from the lead byte alone.
struct Utf8Model : ByteRanges {
    static constexpr bool one_byte = false;
    static int32_t len(const uint8_t *p)
    {
        const uint8_t b = *p;
        return b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : 1;
    }
    static int32_t cmp(const uint8_t *d, const uint8_t *d_end, const uint8_t *p,
                       const uint8_t *p_end)
    {
        if (*d != *p) return static_cast<int32_t>(*d) - static_cast<int32_t>(*p);
        const int32_t n = len(d);
        for (int32_t i = 1; i < n; ++i) {
            const int32_t a = i < d_end - d ? d[i] : 0;
            const int32_t b = i < p_end - p ? p[i] : 0;
            if (a != b) return a - b;
        }
        return 0;
    }
    // No character that starts in the three bytes before at reaches it.
    static bool starts_at(const uint8_t *from, const uint8_t *at)
    {
        for (int32_t k = 1; k <= 3 && at - k >= from; ++k)
            if (len(at - k) > k) return false;
        return true;
    }
};

// Double-byte installation: a lead byte starts a two-byte character.
struct DoubleByteModel : ByteRanges {
    static constexpr bool one_byte = false;
    static int32_t len(const uint8_t *p) { return (CM_AttrTab[*p] & 0x80) ? 2 : 1; }
    static int32_t cmp(const uint8_t *d, const uint8_t *d_end, const uint8_t *p,
                       const uint8_t *p_end)
    {
        if (*d == *p && len(d) == 2) {
            const int32_t a = d_end - d > 1 ? d[1] : 0;
            const int32_t b = p_end - p > 1 ? p[1] : 0;
            return a - b;
        }
        return static_cast<int32_t>(*d) - static_cast<int32_t>(*p);
    }
    // The byte before at is no lead byte: at starts a character whether
    // that byte is a character or the second byte of one.
    static bool starts_at(const uint8_t *from, const uint8_t *at)
    {
        return at == from || len(at - 1) == 1;
    }
};

}  // namespace adu_pat_machine

#endif
