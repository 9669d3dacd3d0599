// Instruction sequences the builder accepts, run through the interpreter
// over fixed bases.  The input chooses instructions (a function instance or
// an operator, from a menu or any id), their segment, operand count and
// operands; operands are well-formed values in two areas: base 5, a row
// whose values the input rewrites for every row, and base 2, results and
// accumulators.  Only an expression the builder finished is run: segment
// 1 once, segment 2 once per row, segment 3 once.  An error of the run is
// fine; a crash, a sanitizer report or a run without end is not.
//
// Input: byte 0 the character set (bits 0-1) and the row count (bits
// 2-3); byte 1 the instruction count; then nine bytes per instruction
// (two choosing the instruction, the segment, the operand count, five
// operand choices); the rest feeds the values of the rows.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ade.h"
#include "adfint.h"
#include "adires.h"
#include "ex.h"
#include "pattern_fuzz.h"

namespace {

struct Slot {
    int16_t dt;  // negative: nullable (one more byte, the null byte, at the end)
    int32_t len;
    int16_t base;
    int64_t offset;
};

enum Kind : uint8_t { kInt, kFloat, kBool, kText, kVarText, kUnits, kVarUnits };

struct SlotType {
    int16_t dt;
    int32_t len;  // without the null byte
    Kind kind;
};

// The types of the values; each appears not nullable and nullable.
constexpr SlotType kTypes[] = {
    {30, 1, kInt},      {30, 2, kInt},      {30, 4, kInt},   {30, 8, kInt},      {31, 4, kFloat},
    {31, 8, kFloat},    {38, 1, kBool},     {5, 8, kFloat},  {20, 8, kText},     {32, 8, kText},
    {21, 18, kVarText}, {37, 18, kVarText}, {26, 8, kUnits}, {27, 18, kVarUnits}};
constexpr size_t kTypeCount = sizeof kTypes / sizeof kTypes[0];
// Base 6 would be the external base array: the work area is base 2.
constexpr int16_t kRowBase = 5, kWorkBase = 2;
constexpr size_t kSlotsPerArea = 2 * kTypeCount;

struct Layout {
    std::vector<Slot> slots;  // row slots first, then work slots
    size_t area = 0;          // bytes of each area
    Layout()
    {
        for (int16_t base : {kRowBase, kWorkBase}) {
            size_t at = 0;
            for (int nullable = 0; nullable < 2; ++nullable)
                for (const SlotType &t : kTypes) {
                    const int32_t len = t.len + nullable;
                    slots.push_back({static_cast<int16_t>(nullable ? -t.dt : t.dt), len, base,
                                     static_cast<int64_t>(at)});
                    at += (static_cast<size_t>(len) + 7) / 8 * 8;
                }
            area = at;
        }
    }
};

const Layout &layout()
{
    static const Layout l;
    return l;
}

// Writes a well-formed value of slot i from the feed.
class Feed {
public:
    Feed(const uint8_t *p, size_t n) : p_(p), n_(n) {}
    uint8_t next()
    {
        if (n_ == 0) return static_cast<uint8_t>(0x5A + k_++);
        const uint8_t b = p_[k_ % n_];
        ++k_;
        return b;
    }

private:
    const uint8_t *p_;
    size_t n_;
    size_t k_ = 0;
};

void fill(unsigned char *area, size_t index, Feed &feed)
{
    const SlotType &t = kTypes[index % kTypeCount];
    const bool nullable = index >= kTypeCount;
    const Slot &s = layout().slots[index];
    unsigned char *p = area + s.offset;
    switch (t.kind) {
        case kInt:
        case kFloat:
            for (int32_t k = 0; k < t.len; ++k) p[k] = feed.next();
            break;
        case kBool: p[0] = feed.next() & 1; break;
        case kText:
        case kUnits:
            for (int32_t k = 0; k < t.len; ++k) p[k] = feed.next();
            break;
        case kVarText:
        case kVarUnits: {
            const int32_t room = t.len - 2, unit = t.kind == kVarUnits ? 2 : 1;
            const uint16_t count = static_cast<uint16_t>(feed.next() % (room / unit + 1));
            std::memcpy(p, &count, 2);
            for (int32_t k = 0; k < room; ++k) p[2 + k] = feed.next();
            break;
        }
    }
    if (nullable) p[t.len] = feed.next() & 1;
}

// Ids chosen from the menu: comparisons, arithmetic and aggregates of the
// types above, and the operators.
constexpr int16_t kMenu[] = {
    6,     14,    46,    22,    30,    38,    235,   237,   245,   239,   241,   243,   50,
    182,   81,    90,    396,   2184,  2185,  88,    109,   99,    105,   87,    108,   98,
    104,   89,    110,   100,   106,   262,   264,   96,    102,   101,   107,   -1001, -1002,
    -1003, -1004, -1005, -1006, -1009, -1010, -1011, -1012, -1013, -1015, -1019, -1025, -1026,
    -1027, -1029, -1030, -1031, -1032, -1033, -1034, -1036, -1039, -1040, -1041, -1042};
constexpr size_t kMenuSize = sizeof kMenu / sizeof kMenu[0];
constexpr int16_t kDefaultCount[] = {
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 2, 2, 2, 1, 2, 1, 3, 2, 2, 2, 3, 2, 2, 2, 3, 2, 2, 2, 2,
    2, 2, 2, 2, 2, 0, 0, 0, 2, 1, 2, 2, 2, 0, 0, 0, 2, 2, 2, 3, 2, 2, 3, 2, 2, 1, 3, 1, 3, 3, 3, 1};
static_assert(sizeof kDefaultCount / sizeof kDefaultCount[0] == kMenuSize);

// Operators whose operands are addresses, long-value handles, labels or
// aggregate states (records holding routine addresses) of the caller,
// never values: outside what this target can supply.
bool excluded(int32_t id)
{
    switch (id) {
        case ADE_AGG_BEGIN:
        case ADE_AGG_END:
        case ADE_AGG_END_NONEMPTY:
        case ADE_AGG_STEP:
        case ADE_AGG_CLEAR:
        case ADE_AGG_END_BY_ID:
        case ADE_KEY_BUILD:
        case ADE_VLT_PLACE:
        case ADE_ADDR_LENGTH:
        case ADE_DESCRIBE:
        case ADE_LONG_FETCH:
        case ADE_JUMP_EXIT_UNLESS_TRUE:
        case ADE_JUMP_IF_TRUE:
        case ADE_JUMP:
        case ADE_JUMP_RESET: return true;
        default: return false;
    }
}

// A caller resolves an instance for its operands' types before it builds
// the instruction; the builder checks the types only of user-defined
// types.  So a function instance gets operands of its declared types (39
// standing for any) and no work area (a work area of the instance's size
// is the caller's).
bool fits_instance(AdfControlBlock *cb, int32_t id, const ExprOperand *ops, int32_t n)
{
    if (id < 0) return true;
    const FunctionInstanceDescriptor *fi = nullptr;
    if (adi_fidesc(cb, id, &fi) != STATUS_OK || fi == nullptr) return true;  // builder refuses
    if (fi->fi_flags & FI_FLAG_WORKAREA) return false;
    const auto fits = [](int16_t declared, int16_t dt) {
        const int16_t d = declared < 0 ? static_cast<int16_t>(-declared) : declared;
        const int16_t t = dt < 0 ? static_cast<int16_t>(-dt) : dt;
        return d == 39 || d == t;
    };
    const bool comparison = fi->fi_type == ADI_COMPARISON;
    int32_t first = 0;
    if (!comparison) {
        if (n > 0 && fi->fi_type != ADI_AGGREGATE && !fits(fi->fi_dtresult, ops[0].opr_dt))
            return false;
        first = 1;
    }
    for (int32_t k = 0; k < fi->fi_numargs && k < ADI_MAX_ARGS_STORED && first + k < n; ++k)
        if (!fits(fi->fi_dtarg[k], ops[first + k].opr_dt)) return false;
    return true;
}

int32_t keep_going(EX_ARGS *) { return EXCONTINUES; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 4096) return 0;
    pattern_fuzz::facility();
    pattern_fuzz::use_charset(data[0] % 3);
    AdfControlBlock cb = pattern_fuzz::session();
    char msg[256];
    cb.err_block.msg_buffer = msg;
    cb.err_block.msg_buffer_length = sizeof msg;
    const Layout &l = layout();
    const int rows = (data[0] >> 2) & 3;
    size_t count = data[1] % 25;
    if (count * 9 > size - 2) count = (size - 2) / 9;
    const uint8_t *code = data + 2;
    Feed feed(code + count * 9, size - 2 - count * 9);

    // The expression in a buffer of its own size.
    std::vector<unsigned char> cx(8192);
    if (ade_bgn_comp(&cb, cx.data(), static_cast<int32_t>(cx.size())) != STATUS_OK) std::abort();
    for (size_t i = 0; i < count; ++i) {
        const uint8_t *r = code + i * 9;
        int32_t id, n;
        if (r[0] & 0x80) {
            id = static_cast<int32_t>(((r[0] & 0x7F) << 8 | r[1]) % 5043) - 1043;
            n = r[3] % 6;
        } else {
            const size_t m = (static_cast<size_t>(r[0]) << 8 | r[1]) % kMenuSize;
            id = kMenu[m];
            n = (r[3] & 0x80) ? r[3] % 6 : kDefaultCount[m];
        }
        if (excluded(id)) continue;
        const int32_t segment = r[2] % 3 + 1;
        ExprOperand ops[5]{};
        for (int32_t k = 0; k < n; ++k) {
            const Slot &s = l.slots[r[4 + k] % l.slots.size()];
            ops[k].opr_dt = s.dt;
            ops[k].opr_len = s.len;
            ops[k].opr_base = s.base;
            ops[k].opr_offset = s.offset;
        }
        if (!fits_instance(&cb, id, ops, n)) continue;
        int32_t qconst = 0, bad = -1;
        // The first refusal ends the building: what was accepted so far is
        // finished and run.
        if (ade_instr_gen(&cb, cx.data(), id, segment, n, n ? ops : nullptr, &qconst, &bad) !=
            STATUS_OK)
            break;
    }
    ade_verify_labs(&cb, cx.data());
    int32_t used = 0;
    if (ade_end_comp(&cb, cx.data(), &used) != STATUS_OK) return 0;

    std::vector<unsigned char> row(l.area), work(l.area);
    for (size_t i = 0; i < kSlotsPerArea; ++i) fill(work.data(), i, feed);
    void *bases[16] = {};
    bases[0] = cx.data();
    bases[kRowBase] = row.data();
    bases[kWorkBase] = work.data();

    EX_CONTEXT frame{};
    if (EXsetup(keep_going, &frame) != OK) std::abort();
    const auto run = [&](int32_t segment) {
        ExprExecBlock xb{};
        xb.xb_cx = reinterpret_cast<CompiledExpression *>(cx.data());
        xb.xb_segment = segment;
        xb.xb_limited_base = -1;
        xb.xb_bases = bases;
        cb.err_block.err_code = 0;
        return ade_execute_cx(&cb, &xb);
    };
    run(ADE_SEG_INIT);
    for (int r = 0; r < rows + 1; ++r) {
        for (size_t i = 0; i < kSlotsPerArea; ++i) fill(row.data(), i, feed);
        run(ADE_SEG_MAIN);
    }
    run(ADE_SEG_FINIT);
    EXdelete();
    return 0;
}
