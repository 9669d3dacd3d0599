// The pattern machine over 8-bit data compared by the session's byte
// collation: the data, the literals and the set members are walked as
// collation weights, one weight an element.  Literals and set members go
// through the collation cursor; the data are walked here, because an
// element must stop at the end of a segment.

#include <vector>

#include "aducol.h"
#include "adupatmach.h"

using namespace adu_pat_machine;

namespace {

constexpr char kUnit[] = "common/adf/adu/adupatcoll";
constexpr uint32_t kNoWeight = 0xFFFFFFFFu;  // the O register without a carried weight

bool is_entry(int32_t w) { return (w & BYTE_WEIGHT_ENTRY) != 0; }
int32_t weight_of(int16_t w) { return static_cast<uint16_t>(w); }

struct CollationModel : CustomModel {
    const ByteCollationTable *table = nullptr;
    // The current element: its weight (-1 when the data have none here),
    // its end (the cursor) and the second weight of a two-weight character
    // still to come (-1 none).  Its start is the context's pos.
    int32_t weight = -1;
    uint8_t *cursor = nullptr;
    int32_t pending = -1;

    // The end of the data or of the segment at pos.
    void none(SEA_CTX *s, PAT_CTX *c)
    {
        c->pos = cursor = s->seg_end;
        weight = pending = -1;
    }
    // An element the segment cuts: the segment now ends where its bytes
    // begin, and the data area delivers them again with the next segment.
    void cut(SEA_CTX *s, PAT_CTX *c, uint8_t *lead)
    {
        s->seg_end = lead;
        none(s, c);
    }

    // Forms the element that begins at the cursor (or the pending second
    // weight), with the rules of the collation cursor, stopping at seg_end.
    void form(SEA_CTX *s, PAT_CTX *c)
    {
        uint8_t *const end = s->seg_end;
        const bool last = (s->flags & SEA_LAST_SEG) != 0;
        uint8_t *p = cursor;
        uint8_t *const start = cursor;
        uint8_t *lead = cursor;  // first byte of the sequence being read
        int32_t w = pending;
        bool read = pending == -1;
        pending = -1;
        for (;;) {
            if (read) {
                if (p >= end) {
                    none(s, c);
                    return;
                }
                lead = p;
                w = weight_of(table->bct_weights[*p]);
                cursor = ++p;
            }
            read = true;
            while (is_entry(w)) {
                const ByteCollationEntry &e = table->bct_entries[w & 0x7FFF];
                if (e.bce_flags & BCE_TWO_WEIGHTS) {
                    w = weight_of(e.bce_weight);
                    pending = weight_of(e.bce_other);
                } else if (p < end) {
                    if (*p == e.bce_byte) {
                        w = weight_of(e.bce_weight);
                        ++p;
                        if (!(e.bce_flags & BCE_NO_ADVANCE)) cursor = p;
                    } else {
                        w = weight_of(e.bce_other);
                    }
                } else if (last) {
                    w = weight_of(e.bce_other);
                } else {
                    cut(s, c, lead);
                    return;
                }
            }
            if (w != BYTE_WEIGHT_IGNORABLE) break;
        }
        // A two-weight character that ends a segment before the last one
        // goes whole into the next, so that its second weight is not lost.
        if (pending != -1 && cursor >= end && !last) {
            cut(s, c, lead);
            return;
        }
        weight = w;
        c->pos = start;
    }

    void take_up(SEA_CTX *s, PAT_CTX *c)
    {
        cursor = c->pos;
        pending = -1;
        form(s, c);
    }
    bool at_end(SEA_CTX *s, PAT_CTX *c) const { return c->pos >= s->seg_end; }
    void advance(SEA_CTX *s, PAT_CTX *c) { form(s, c); }

    // Whether the weight w is a member of the list [m, m_end): members in
    // ascending order, a range as the byte '-' at a member start followed
    // by its low and its high end.
    bool member(int32_t w, const uint8_t *m, const uint8_t *m_end) const
    {
        ByteCollationCursor oc;
        adu_bcc_start(&oc, table, m, m_end);
        for (;;) {
            if (oc.bcc_pending == -1 && oc.bcc_start < m_end && *oc.bcc_start == 0x2D) {
                oc.bcc_start = oc.bcc_next = oc.bcc_start + 1;
                const int32_t lo = adu_bcc_weight(&oc);
                if (lo < 0) return false;
                adu_bcc_advance(&oc);
                const int32_t hi = adu_bcc_weight(&oc);
                if (hi < 0) return false;
                adu_bcc_advance(&oc);
                if (w < lo) return false;
                if (w <= hi) return true;
                continue;
            }
            const int32_t v = adu_bcc_weight(&oc);
            if (v < 0 || w < v) return false;
            if (w == v) return true;
            adu_bcc_advance(&oc);
        }
    }
    static bool bitmap(const PAT_CTX *c, uint32_t b)
    {
        if (b < c->O) return false;
        const uint32_t off = b - c->O;
        if (off >= 8u * c->L) return false;
        return (c->opnd[off / 8] >> (off % 8)) & 1;
    }
    bool passes(SEA_CTX *, PAT_CTX *c, int32_t family) const
    {
        switch (family) {
            case kAny: return true;
            case kSet: return member(weight, c->opnd, c->opnd_end);
            case kBset: return bitmap(c, *c->pos);
            case kNset: {
                const uint8_t *inc_end = c->opnd + c->O;
                if (inc_end > c->opnd_end) inc_end = c->opnd_end;
                if (inc_end > c->opnd && !member(weight, c->opnd, inc_end)) return false;
                return !member(weight, inc_end, c->opnd_end);
            }
            default: return !bitmap(c, *c->pos);
        }
    }

    // The literal cursor at the context's literal position: the character
    // at opnd, past its first weight when O carries its second.
    void resume(const PAT_CTX *c, ByteCollationCursor *oc) const
    {
        adu_bcc_start(oc, table, c->opnd, c->opnd_end);
        if (c->O != kNoWeight && adu_bcc_weight(oc) >= 0) adu_bcc_advance(oc);
    }
    static void save(PAT_CTX *c, const ByteCollationCursor &oc)
    {
        c->opnd = const_cast<uint8_t *>(oc.bcc_start);
        c->O = oc.bcc_pending == -1 ? kNoWeight : static_cast<uint16_t>(oc.bcc_pending);
    }

    uint32_t literal(SEA_CTX *s, PAT_CTX *c, uint32_t op, uint8_t *opcode)
    {
        c->O = kNoWeight;
        switch (op) {
            case PAT_LIT:
            case PAT_LITBM: return 60;
            case PAT_FNDLIT: return 61;
            case PAT_FNDLITBM:
                // Any number of elements, then the literal with its mark:
                // a copy tries again one element further on.
                adu_pat_spawn(s, c, 62, opcode);
                c->mark_begin = c->pos;
                c->flags |= PAT_CTX_GREEDY;
                return 60;
            case PAT_ENDLIT: return 63;
            default: return 65;
        }
    }

    // After a mismatch inside a partial match: the literal position after
    // the longest proper border of the weights matched, starting at a
    // character of the literal; the literal's start when there is none.
    void border(PAT_CTX *c, const uint8_t *lit) const
    {
        struct Element {
            int32_t weight;
            const uint8_t *start;
            bool second;
        };
        std::vector<Element> es;
        ByteCollationCursor oc;
        adu_bcc_start(&oc, table, lit, c->opnd_end);
        size_t k = 0;
        for (;;) {
            const bool second = oc.bcc_pending != -1;
            if (oc.bcc_start == c->opnd && second == (c->O != kNoWeight)) k = es.size();
            const int32_t w = adu_bcc_weight(&oc);
            if (w < 0) break;
            es.push_back({w, oc.bcc_start, second});
            adu_bcc_advance(&oc);
        }
        for (size_t j = 1; j < k; ++j) {
            if (es[j].second) continue;
            size_t t = 0;
            while (j + t < k && es[j + t].weight == es[t].weight) ++t;
            if (j + t == k) {
                const Element &at = es[k - j];
                c->opnd = const_cast<uint8_t *>(at.start);
                c->O = at.second ? static_cast<uint32_t>(at.weight) : kNoWeight;
                return;
            }
        }
        c->opnd = const_cast<uint8_t *>(lit);
        c->O = kNoWeight;
    }

    Step state(SEA_CTX *s, PAT_CTX *c, uint32_t st, int32_t *value)
    {
        const bool last = (s->flags & SEA_LAST_SEG) != 0;
        auto fail = [value](int32_t v) {
            *value = v;
            return Step::fail;
        };
        if (st == 62) {
            // The copy of a literal search: one element on, then the
            // search instruction again.
            if (at_end(s, c)) return last ? fail(-1) : Step::stall;
            advance(s, c);
            c->state = PAT_ST_READY;
            return Step::again;
        }
        if (st != 60 && st != 61) return fail(-1);  // end literals
        const uint8_t *lit = c->opnd_end - c->L;
        ByteCollationCursor oc;
        resume(c, &oc);
        for (;;) {
            const int32_t lw = adu_bcc_weight(&oc);
            if (lw < 0) return Step::success;
            if (at_end(s, c)) return last ? fail(-1) : Step::stall;
            if (weight == lw) {
                advance(s, c);
                adu_bcc_advance(&oc);
                save(c, oc);
                continue;
            }
            if (st == 60) return fail(weight - lw);
            if (c->opnd == lit && c->O == kNoWeight) {
                // Nothing matched yet: pass the elements that differ from
                // the literal's first weight.
                advance(s, c);
                while (!at_end(s, c) && weight != lw) {
                    if (pending != -1) {
                        advance(s, c);
                        continue;
                    }
                    // Bytes of an ordinary weight other than lw are
                    // elements of their own: passed in one run.
                    const uint8_t *end = s->seg_end;
                    uint8_t *p = cursor;
                    while (p < end) {
                        const int32_t w = weight_of(table->bct_weights[*p]);
                        if (w == lw || w >= BYTE_WEIGHT_IGNORABLE) break;
                        ++p;
                    }
                    cursor = p;
                    form(s, c);
                }
                continue;
            }
            if (!adu_pat_step(s)) return fail(-1);
            border(c, lit);
            resume(c, &oc);
        }
    }
};

}  // namespace

extern "C" int32_t adu_pat_execute_col(SEA_CTX *search, PatternDataArea *area, int32_t *result)
{
    *result = 1;
    const ByteCollationTable *table = area->adf_cb ? area->adf_cb->byte_collation : nullptr;
    if (table == nullptr)
        return aduErrorFcn(area->adf_cb, 0x29998, kUnit, __LINE__, 2, 0, "no byte collation");
    Machine<CollationModel> m{area};
    m.model.table = table;
    return adu_pat_run(search, m, result);
}
