// The check of a stored or loaded program before anything walks or runs
// it: header and alternatives, every instruction inside its alternative,
// operands inside their instruction, control transfers forward onto
// instruction starts, loops properly nested and closed.

#include <cstring>
#include <vector>

#include "adupat.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/adupatverify";

uint16_t word(const uint8_t *base, int32_t i)
{
    uint16_t w;
    std::memcpy(&w, base + 2 * static_cast<size_t>(i), 2);
    return w;
}

struct Rules {
    bool utf16;     // data in UTF-16 units: even lengths, bitmaps up to 65536
    bool elements;  // literal and member data are collation-element triples
};

// Member lists of collation elements: a member is one triple, or a count
// 1..511 and that many triples; a range is 0xFFFF and two members.
bool element_members_ok(const uint8_t *p, const uint8_t *end)
{
    auto member = [&](void) {
        if (end - p < 2) return false;
        const uint16_t first = word(p, 0);
        int64_t bytes = 6;
        if (first >= 1 && first <= 511) {
            p += 2;
            bytes = 6 * static_cast<int64_t>(first);
        }
        if (end - p < bytes) return false;
        p += bytes;
        return true;
    };
    while (p < end) {
        if (end - p < 2) return false;
        if (word(p, 0) == 0xFFFF) {
            p += 2;
            if (!member() || !member()) return false;
        } else if (!member()) {
            return false;
        }
    }
    return true;
}

bool data_ok(const Rules &r, int32_t op, const uint8_t *data, int64_t len)
{
    if (len < 0) return false;
    if (!r.utf16) return true;
    if (len % 2 != 0) return false;
    if (!r.elements || op == PAT_COMMENT) return true;
    if (ad_pat_opcodes[op].opnd_kind == PAT_KIND_LIT) return len % 6 == 0;
    return element_members_ok(data, data + len);
}

struct Insn {
    int32_t at;   // offset in the alternative's code
    int32_t end;  // offset just after the instruction
    int32_t op;
    int32_t value;   // CASE count
    int64_t target;  // offset of the target (kind 4)
};

// One instruction with its operands, never reading at or past end.
bool decode_checked(const Rules &r, const uint8_t *code, const uint8_t *end, int32_t at, Insn &out)
{
    const uint8_t *p = code + at;
    const int32_t op = *p;
    if (op >= PAT_LAST_OPCODE) return false;
    const PatternOpcodeInfo &info = ad_pat_opcodes[op];
    const uint8_t *q = p + 1;
    int32_t n = 0, m = 0, v = 0;
    if (info.n_kind == PAT_KIND_NUMBER && (!adu_pat_num_read(&q, end, &n) || n < 0)) return false;
    if (info.m_kind == PAT_KIND_NUMBER && (!adu_pat_num_read(&q, end, &m) || m < 0)) return false;
    out.at = at;
    out.op = op;
    out.value = 0;
    out.target = -1;
    switch (info.opnd_kind) {
        case PAT_KIND_NUMBER:
            if (!adu_pat_num_read(&q, end, &v) || v < 0) return false;
            out.value = v;
            break;
        case PAT_KIND_OFFSET:
            if (!adu_pat_num_read(&q, end, &v)) return false;
            out.target = static_cast<int64_t>(q - code) + v;
            break;
        case PAT_KIND_LIT:
        case PAT_KIND_SET:
            if (!adu_pat_num_read(&q, end, &v) || v < 0 || end - q < v) return false;
            if (!data_ok(r, op, q, v)) return false;
            q += v;
            break;
        case PAT_KIND_NSET: {
            if (!adu_pat_num_read(&q, end, &v) || v < 0 || end - q < v) return false;
            const uint8_t *set_end = q + v;
            int32_t include = 0;
            if (!adu_pat_num_read(&q, set_end, &include) || include < 0 || set_end - q < include)
                return false;
            if (!data_ok(r, PAT_SET_1, q, include) ||
                !data_ok(r, PAT_SET_1, q + include, set_end - (q + include)))
                return false;
            q = set_end;
            break;
        }
        case PAT_KIND_BSET:
        case PAT_KIND_NBSET: {
            int32_t base = 0, k = 0;
            if (!adu_pat_num_read(&q, end, &base) || !adu_pat_num_read(&q, end, &k)) return false;
            const int64_t limit = r.utf16 ? 65536 : 256;
            if (base < 0 || base % 8 != 0 || k < 0 || end - q < k ||
                static_cast<int64_t>(base) + 8 * static_cast<int64_t>(k) > limit)
                return false;
            q += k;
            break;
        }
        default: break;
    }
    out.end = static_cast<int32_t>(q - code);
    return true;
}

// Work tables of the check: in place for the programs a row usually
// carries, on the heap only for long ones, so that checking a stored
// program on every row asks for no memory.
template <class T, size_t N> class Scratch {
public:
    Scratch(size_t n, const T &fill)
    {
        if (n > N) {
            heap_.assign(n, fill);
            p_ = heap_.data();
        } else {
            for (size_t i = 0; i < n; ++i) local_[i] = fill;
        }
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    T &operator[](size_t i) { return p_[i]; }
    const T &operator[](size_t i) const { return p_[i]; }

private:
    T local_[N];
    std::vector<T> heap_;
    T *p_ = local_;
};

bool alternative_ok(const Rules &r, const uint8_t *code, int32_t size)
{
    const uint8_t *end = code + size;
    // Every instruction takes at least one byte.
    const size_t most = static_cast<size_t>(size);
    Scratch<Insn, 48> insns(most, Insn{});
    size_t count = 0;
    Scratch<int32_t, 192> index_at(most + 1, -1);
    for (int32_t at = 0; at < size;) {
        Insn in{};
        if (!decode_checked(r, code, end, at, in)) return false;
        index_at[static_cast<size_t>(at)] = static_cast<int32_t>(count);
        insns[count++] = in;
        at = in.end;
    }
    auto start = [&](int64_t off) {
        return off >= 0 && off < size ? index_at[static_cast<size_t>(off)] : -1;
    };

    // Loops: each FOR_N_M's target is a NEXT/NEXT_W that jumps back to just
    // after it; loops nest properly, at most PAT_CTX_FRAMES deep.  owner[i]
    // is the innermost loop holding instruction i (a NEXT belongs to its
    // own loop), -1 outside every loop.
    Scratch<int32_t, 48> owner(count, -1);
    // Indexes of the open FOR instructions.
    struct {
        int32_t at[PAT_CTX_FRAMES];
        size_t n = 0;
        bool empty() const { return n == 0; }
        size_t size() const { return n; }
        int32_t back() const { return at[n - 1]; }
        void push_back(int32_t i) { at[n++] = i; }
        void pop_back() { --n; }
    } open;
    for (size_t i = 0; i < count; ++i) {
        const Insn &in = insns[i];
        owner[i] = open.empty() ? -1 : open.back();
        switch (in.op) {
            case PAT_FOR_N_M: {
                const int32_t t = start(in.target);
                if (t <= static_cast<int32_t>(i)) return false;
                const Insn &nx = insns[static_cast<size_t>(t)];
                if ((nx.op != PAT_NEXT && nx.op != PAT_NEXT_W) || nx.target != in.end) return false;
                if (!open.empty() && insns[static_cast<size_t>(open.back())].target <= in.target)
                    return false;
                if (open.size() >= PAT_CTX_FRAMES) return false;
                open.push_back(static_cast<int32_t>(i));
                break;
            }
            case PAT_NEXT:
            case PAT_NEXT_W:
                if (open.empty() || insns[static_cast<size_t>(open.back())].target != in.at)
                    return false;
                open.pop_back();
                break;
            default: break;
        }
    }
    if (!open.empty()) return false;

    // JUMP and LABEL: forward onto an instruction start of the same loop.
    // CASE n: the instruction after it is a LABEL, and each of the n
    // LABELs leads to the next one (the start of the next alternative).
    for (size_t i = 0; i < count; ++i) {
        const Insn &in = insns[i];
        if (in.op == PAT_CASE) {
            size_t at = i + 1;
            for (int32_t k = 0; k < in.value; ++k) {
                if (at >= count || insns[at].op != PAT_LABEL) return false;
                const int32_t t = start(insns[at].target);
                if (t <= static_cast<int32_t>(at)) return false;
                at = static_cast<size_t>(t);
            }
        }
        if (in.op != PAT_JUMP && in.op != PAT_LABEL) continue;
        const int32_t t = start(in.target);
        if (t <= static_cast<int32_t>(i) || owner[static_cast<size_t>(t)] != owner[i]) return false;
    }
    return true;
}

}  // namespace

extern "C" int32_t adu_pat_code_ok(const void *program, int32_t length)
{
    if (program == nullptr || length < 8) return 0;
    const uint8_t *base = static_cast<const uint8_t *>(program);
    const int32_t total = word(base, 0);
    const int32_t nalts = word(base, 1);
    const uint16_t hint = word(base, 3);
    if (total < 4 || total > length / 2) return 0;
    Rules r{};
    r.utf16 = (hint & (AD_PAT_HINT_UNICODE_CE | AD_PAT_HINT_UCS_BASIC)) != 0;
    r.elements = (hint & AD_PAT_HINT_UNICODE_CE) && !(hint & AD_PAT_HINT_UCS_BASIC);
    int32_t i = 4;
    for (int32_t a = 0; a < nalts; ++a) {
        if (i >= total) return 0;
        const int32_t len = word(base, i);
        if (len < 1 || len > total - i) return 0;
        if (!alternative_ok(r, base + 2 * static_cast<size_t>(i) + 2, 2 * (len - 1))) return 0;
        i += len;
    }
    return i == total;
}

extern "C" int32_t adu_pat_verify(AdfControlBlock *cb, const DataValue *pattern)
{
    if (pattern != nullptr && adu_pat_code_ok(pattern->db_data, pattern->db_length)) return 0;
    return aduErrorFcn(cb, E_ADF9998_PAT_BAD_CODE, kUnit, __LINE__, 2, 0, "pat bad code");
}
