// The pattern machine whose literals and set members are Unicode collation
// elements.  The data keep their own representation (UTF-16 units, the
// installation character set or UTF-8): every data character is measured
// and compared by the data area's character routine, once per position.

#include <cstring>

#include "adupatmach.h"

using namespace adu_pat_machine;

namespace {

constexpr char kUnit[] = "common/adf/adu/adupatce";

struct ElementModel : CustomModel {
    PatternDataArea *area = nullptr;
    uint32_t flags = 0;  // the pattern's flags in both halves
    int32_t length = 0;  // bytes of the character at pos; 0 not measured

    // The character routine at pos, within the segment: a last UTF-16
    // unit cut short reads as that byte and a zero byte.
    int32_t call(SEA_CTX *s, const uint8_t *pos, int32_t *n, const uint16_t **elements,
                 const uint16_t *end, uint32_t f)
    {
        const ptrdiff_t left = s->seg_end - pos;
        int32_t r;
        if (left < 2 && area->char_cmp == adu_pat_cmpCE_unich) {
            const uint8_t unit[2] = {*pos, 0};
            r = area->char_cmp(area, unit, n, elements, end, f);
        } else {
            r = area->char_cmp(area, pos, n, elements, end, f);
        }
        if (*n < 1) *n = 1;
        if (*n > left) *n = static_cast<int32_t>(left);
        return r;
    }
    void measure(SEA_CTX *s, PAT_CTX *c)
    {
        if (length == 0) call(s, c->pos, &length, nullptr, nullptr, 0);
    }

    void take_up(SEA_CTX *, PAT_CTX *) { length = 0; }
    bool at_end(SEA_CTX *s, PAT_CTX *c) const { return c->pos >= s->seg_end; }
    void advance(SEA_CTX *s, PAT_CTX *c)
    {
        measure(s, c);
        c->pos += length;
        length = 0;
    }

    static uint16_t unit_at(const uint8_t *p)
    {
        uint16_t u;
        std::memcpy(&u, p, 2);
        return u;
    }
    // The bytes of the member group at m (a count unit from 1 to 511 and
    // that many elements, else one element); 0 when it does not lie
    // inside the list.
    static ptrdiff_t group_size(const uint8_t *m, const uint8_t *m_end)
    {
        if (m_end - m < 2) return 0;
        const uint16_t first = unit_at(m);
        const ptrdiff_t n = first >= 1 && first <= 511 ? 2 + 6 * static_cast<ptrdiff_t>(first) : 6;
        return n <= m_end - m ? n : 0;
    }
    // Whether the character at pos is a member of the list [m, m_end).
    bool member(SEA_CTX *s, PAT_CTX *c, const uint8_t *m, const uint8_t *m_end)
    {
        while (m < m_end) {
            if (m_end - m >= 2 && unit_at(m) == 0xFFFF) {
                for (int32_t i = 0; i < 3 && m_end - m >= 2 && unit_at(m) == 0xFFFF; ++i) m += 2;
                const ptrdiff_t lo = group_size(m, m_end);
                if (lo == 0) return false;
                const ptrdiff_t hi = group_size(m + lo, m_end);
                if (hi == 0) return false;
                if (compare(s, c, m) < 0) return false;
                const int32_t r = compare(s, c, m + lo);
                if (r <= 0) return true;
                m += lo + hi;
            } else {
                const ptrdiff_t n = group_size(m, m_end);
                if (n == 0) return false;
                const int32_t r = compare(s, c, m);
                if (r == 0) return true;
                if (r < 0) return false;
                m += n;
            }
        }
        return false;
    }
    // The group form against the group at m (known to lie in the list).
    int32_t compare(SEA_CTX *s, PAT_CTX *c, const uint8_t *m)
    {
        auto *e = reinterpret_cast<const uint16_t *>(m);
        return call(s, c->pos, &length, &e, nullptr, flags);
    }
    bool bitmap(SEA_CTX *s, const PAT_CTX *c) const
    {
        uint16_t unit = *c->pos;
        if (s->seg_end - c->pos >= 2) unit = unit_at(c->pos);
        const uint32_t index = static_cast<uint16_t>(unit - c->O);
        if (index >= 8u * c->L) return false;
        return (c->opnd[index / 8] >> (index % 8)) & 1;
    }
    bool passes(SEA_CTX *s, PAT_CTX *c, int32_t family)
    {
        switch (family) {
            case kAny: return true;
            case kSet: return member(s, c, c->opnd, c->opnd_end);
            case kBset: return bitmap(s, c);
            case kNset: {
                const uint8_t *inc_end = c->opnd + c->O;
                if (inc_end > c->opnd_end) inc_end = c->opnd_end;
                if (inc_end > c->opnd && !member(s, c, c->opnd, inc_end)) return false;
                return !member(s, c, inc_end, c->opnd_end);
            }
            default: return !bitmap(s, c);
        }
    }

    uint32_t literal(SEA_CTX *s, PAT_CTX *c, uint32_t op, uint8_t *opcode)
    {
        // Elements are whole units.
        c->opnd_end = c->opnd + (c->L & ~1u);
        switch (op) {
            case PAT_LIT:
            case PAT_LITBM: return 60;
            case PAT_FNDLIT:
            case PAT_FNDLITBM:
                // Any number of characters, then the literal: a copy tries
                // again one character further on.
                adu_pat_spawn(s, c, op == PAT_FNDLIT ? 61 : 62, opcode);
                if (op == PAT_FNDLITBM) {
                    c->mark_begin = c->pos;
                    c->flags |= PAT_CTX_GREEDY;
                }
                return 60;
            case PAT_ENDLIT: return 63;
            default: return 65;
        }
    }

    Step state(SEA_CTX *s, PAT_CTX *c, uint32_t st, int32_t *value)
    {
        const bool last = (s->flags & SEA_LAST_SEG) != 0;
        auto fail = [value](int32_t v) {
            *value = v;
            return Step::fail;
        };
        if (st == 61 || st == 62) {
            if (at_end(s, c)) return last ? fail(-1) : Step::stall;
            advance(s, c);
            c->state = PAT_ST_READY;
            return Step::again;
        }
        if (st != 60) return fail(-1);  // end literals
        const auto *end = reinterpret_cast<const uint16_t *>(c->opnd_end);
        while (c->opnd < c->opnd_end) {
            if (at_end(s, c)) return last ? fail(-1) : Step::stall;
            auto *e = reinterpret_cast<const uint16_t *>(c->opnd);
            const int32_t r = call(s, c->pos, &length, &e, end, flags);
            if (r != 0) return fail(r);
            c->opnd = reinterpret_cast<uint8_t *>(const_cast<uint16_t *>(e));
            c->pos += length;
            length = 0;
        }
        return Step::success;
    }
};

}  // namespace

extern "C" int32_t adu_pat_execute_uniCE(SEA_CTX *search, PatternDataArea *area, int32_t *result)
{
    *result = 1;
    if (area->char_cmp == nullptr)
        return aduErrorFcn(area->adf_cb, 0x29998, kUnit, __LINE__, 2, 0, "no character routine");
    Machine<ElementModel> m{area};
    m.model.area = area;
    uint16_t f = 0;
    std::memcpy(&f, reinterpret_cast<const uint8_t *>(search->pattern) + 4, 2);
    m.model.flags = f | (static_cast<uint32_t>(f) << 16);
    return adu_pat_run(search, m, result);
}
