// The expression builder: size estimate, begin, constants, instructions
// with their NULL pre-instructions and copy merging, labels, end.
//
// The buffer is read and written only through the load and store helpers
// below (memcpy at byte offsets), so it may sit at any address.
#include <bit>
#include <cstdint>
#include <cstring>

#include "ade.h"
#include "adf.h"
#include "adires.h"
#include "nm.h"
#include "adferr.h"
#include "adilen.h"
#include "me.h"

namespace {

// Fields are copied with memcpy as native integers, so stored byte order equals the host's. The
// assertion stops the build on a host whose order would disagree with the little-endian format.
static_assert(std::endian::native == std::endian::little, "the format is little-endian");

// Unit name handed to aduErrorFcn with every error raised here, together with the source line.
constexpr char kUnit[] = "common/adf/ade/adecompile";
// Error code used by internal() for an inconsistency that is reported with a short text.
constexpr int32_t kInternal = 0x29998;

// ---- Byte access --------------------------------------------------------

template <typename T> T load(const unsigned char *cx, int64_t at)
{
    // Copying through memcpy means the field at byte offset at need not be aligned for T. Nothing
    // is bounds-checked here, so callers must keep at + sizeof(T) inside the buffer.
    T v;
    std::memcpy(&v, cx + at, sizeof v);
    return v;
}

// Write counterpart of load: sizeof(T) bytes at byte offset at, with the same alignment freedom
// and the same bounds duty on the caller.
template <typename T> void store(unsigned char *cx, int64_t at, T v)
{
    std::memcpy(cx + at, &v, sizeof v);
}

// Header fields.
constexpr int64_t kMajor = 0;
// The version pair sits at 0 and 2. kMajor holds ADE_VERSION_BUILDING from ade_bgn_comp until
// ade_end_comp writes the real major and minor.
constexpr int64_t kMinor = 2;
// Total bytes the caller gave. room() is this minus kUsed, and ade_inform_space may change it
// later.
constexpr int64_t kSize = 4;
// Offset of the first free byte. Constants and instructions are appended there and it advances by
// their rounded size.
constexpr int64_t kUsed = 8;
// Offset of the newest constant record, -1 when there is none. Each record's first i32 links to
// the previous record, so the list runs newest to oldest.
constexpr int64_t kLastConst = 12;
// i16 count of constants. A constant's number is its creation position starting at 1, so the
// newest record always has number kNconst.
constexpr int64_t kNconst = 136;
// Count of ADE_VLT_PLACE instructions appended. It caps at INT16_MAX, and ade_vlt_space returns at
// once while it is zero.
constexpr int64_t kNvlt = 138;
// Largest opr_base stored in any served operand. ade_vlt_space and ade_countstar_loc reject base
// indexes above it.
constexpr int64_t kMaxBase = 140;
// Written once by ade_bgn_comp and only read back by ade_cxinfo request 7.
constexpr int64_t kAlignWord = 142;

// Segment descriptor n (1..4) and its fields.
constexpr int64_t seg_at(int32_t n) { return 16 + 24 * int64_t{n}; }
// Field offsets inside a 24-byte segment descriptor at seg_at(n). Descriptor 1 starts at 40 and
// descriptor 4 at 112, so segment 4's flags end at 134, just below kNconst. first and last are -1
// for an empty segment.
constexpr int64_t kSegFirst = 8;
constexpr int64_t kSegLast = 12;
constexpr int64_t kSegCount = 16;
constexpr int64_t kSegFlags = 20;

// Instruction fields and operands.
constexpr int64_t kNext = 0;
// Instruction head: the next link i32 at 0 (-1 ends the segment chain), the opcode i16 at 4 and
// the operand count i16 at 6. The 24-byte operands start at 8.
constexpr int64_t kOpcode = 4;
constexpr int64_t kCount = 6;
// Example: operand 2 of the instruction at 500 lies at 500 + 8 + 48 = 556.
constexpr int64_t opnd_at(int64_t instr, int64_t i) { return instr + 8 + 24 * i; }
// Example: a two-operand copy takes 8 + 48 = 56 bytes.
constexpr int64_t instr_size(int64_t count) { return 8 + 24 * count; }

// A view holding only the buffer pointer. All state lives in the buffer, so several Cx over one
// buffer see each other's writes at once.
struct Cx {
    unsigned char *b;
    int32_t used() const { return load<int32_t>(b, kUsed); }
    int32_t size() const { return load<int32_t>(b, kSize); }
    int64_t room() const { return int64_t{size()} - used(); }
    int32_t first(int32_t s) const { return load<int32_t>(b, seg_at(s) + kSegFirst); }
    int32_t last(int32_t s) const { return load<int32_t>(b, seg_at(s) + kSegLast); }
    int32_t count(int32_t s) const { return load<int32_t>(b, seg_at(s) + kSegCount); }
    uint16_t flags(int32_t s) const { return load<uint16_t>(b, seg_at(s) + kSegFlags); }
    void set_first(int32_t s, int32_t v) { store<int32_t>(b, seg_at(s) + kSegFirst, v); }
    void set_last(int32_t s, int32_t v) { store<int32_t>(b, seg_at(s) + kSegLast, v); }
    void set_count(int32_t s, int32_t v) { store<int32_t>(b, seg_at(s) + kSegCount, v); }
    void set_flags(int32_t s, uint16_t v) { store<uint16_t>(b, seg_at(s) + kSegFlags, v); }
    void add_flags(int32_t s, uint16_t v) { set_flags(s, static_cast<uint16_t>(flags(s) | v)); }
    int32_t next(int64_t in) const { return load<int32_t>(b, in + kNext); }
    int16_t opcode(int64_t in) const { return load<int16_t>(b, in + kOpcode); }
    int16_t nops(int64_t in) const { return load<int16_t>(b, in + kCount); }
    void set_next(int64_t in, int32_t v) { store<int32_t>(b, in + kNext, v); }
    // Unpacks a 24-byte slot: length i32 at 0, type at 4, base at 6, offset i64 at 8, precision at
    // 16, collation at 18 and mark i32 at 20. put_operand must keep this same layout.
    ExprOperand operand(int64_t in, int64_t i) const
    {
        const int64_t at = opnd_at(in, i);
        ExprOperand o{};
        o.opr_len = load<int32_t>(b, at);
        o.opr_dt = load<int16_t>(b, at + 4);
        o.opr_base = load<int16_t>(b, at + 6);
        o.opr_offset = load<int64_t>(b, at + 8);
        o.opr_prec = load<int16_t>(b, at + 16);
        o.opr_collation = load<int16_t>(b, at + 18);
        o.opr_mark = load<int32_t>(b, at + 20);
        return o;
    }
    // Packs the slot in exactly the layout operand() reads. Changing one offset without the other
    // corrupts every stored operand.
    void put_operand(int64_t at, const ExprOperand &o)
    {
        store<int32_t>(b, at, o.opr_len);
        store<int16_t>(b, at + 4, o.opr_dt);
        store<int16_t>(b, at + 6, o.opr_base);
        store<int64_t>(b, at + 8, o.opr_offset);
        store<int16_t>(b, at + 16, o.opr_prec);
        store<int16_t>(b, at + 18, o.opr_collation);
        store<int32_t>(b, at + 20, o.opr_mark);
    }
    // Predecessor of an instruction in segment s's chain, -1 for the first
    // (or when not found within the segment's count).
    int32_t pred(int32_t s, int32_t in) const
    {
        // The walk is bounded by count(s) + 1 steps, so a damaged chain cannot loop forever; it
        // then yields -1.
        int32_t cur = first(s);
        int32_t prev = -1;
        for (int32_t k = 0; cur >= 0 && cur != in && k <= count(s); ++k) {
            prev = cur;
            cur = next(cur);
        }
        return cur == in ? prev : -1;
    }
};

// True only between ade_bgn_comp and ade_end_comp, because end_comp overwrites the major version.
bool building(const unsigned char *cx) { return load<int16_t>(cx, kMajor) == ADE_VERSION_BUILDING; }

// Raises ADE_ERR_NOT_BUILDING with two extra arguments, a length of 8 and SystemProductName.
int32_t not_building(AdfControlBlock *cb, int32_t line)
{
    return aduErrorFcn(cb, ADE_ERR_NOT_BUILDING, kUnit, line, 2, int32_t{8}, SystemProductName);
}

// Plain error with no extra arguments. The returned status is what callers pass back.
int32_t fail(AdfControlBlock *cb, int32_t code, int32_t line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

// Internal error carrying a caller text of unstated length (the 0 argument).
int32_t internal(AdfControlBlock *cb, const char *text, int32_t line)
{
    return aduErrorFcn(cb, kInternal, kUnit, line, 2, int32_t{0}, text);
}

// Only statuses with the low bit set count as failures. valid() and the registration checks
// therefore accept any even status from adi_dtinfo or adc_lenchk as success.
bool failed(int32_t status) { return (status & 1) != 0; }

// A negative type id marks a nullable value throughout this file (see pick). absdt gives the base
// id used to compare types.
int16_t absdt(int16_t dt) { return adf_base_type(dt); }

// Relies on the branch opcodes forming one contiguous range, ADE_JUMP_RESET through
// ADE_JUMP_EXIT_UNLESS_TRUE.
bool is_branch(int32_t op) { return op >= ADE_JUMP_RESET && op <= ADE_JUMP_EXIT_UNLESS_TRUE; }

// ---- Alignment ------------------------------------------------------------

// The alignment an operand's offset needs by its type and value length.
int64_t type_alignment(int16_t dt, int32_t length)
{
    // A nullable value carries one extra byte beyond the value itself, so its value length is one
    // less. Example: a nullable length-5 operand of an unlisted type counts as 4 and needs 4-byte
    // alignment.
    const int32_t id = absdt(dt);
    const int64_t value = dt < 0 ? int64_t{length} - 1 : length;
    // Listed types get a fixed alignment. Types 30 and 31 and unlisted types derive it from the
    // value length.
    switch (id) {
        case 3:
        case 4:
        case 6:
        case 7:
        case 8:
        case 9:
        case 18:
        case 19:
        case 33:
        case 34: return 4;
        case 5:
        case 139: return 8;
        case 13:
        case 21:
        case 24:
        case 26:
        case 27:
        case 37:
        case 41: return 2;
        case 30:
        // Types 30 and 31 align to their own length, capped at 8 and floored at 1. A 2-byte value
        // aligns to 2 and a 16-byte value to 8.
        case 31: return value >= 8 ? 8 : (value < 1 ? 1 : value);
        case 10:
        case 20:
        case 23:
        case 32:
        case 38:
        case 55:
        case 66:
        case 67: return 1;
        default: break;
    }
    // For other types a length of 1, 2, 4 or 8 is its own alignment. Any other length, such as 3
    // or 12, needs 8.
    if (value == 1 || value == 2 || value == 4 || value == 8) return value;
    return 8;
}

bool aligned_by_type(const ExprOperand &o)
{
    if (o.opr_len < 0) return true;  // length known only at run time
    // Example: a type-5 operand at offset 12 gives 12 % 8 = 4, so it is misaligned.
    return o.opr_offset % type_alignment(o.opr_dt, o.opr_len) == 0;
}

// Used for work areas and states, which need 8 whatever their type.
bool aligned8(const ExprOperand &o) { return o.opr_offset % 8 == 0; }

// ---- Operand checks -------------------------------------------------------

struct Gen {
    // Gen bundles the operands of one ade_instr_gen call so the check helpers share them. ops is
    // the caller's array, so helpers may modify it.
    AdfControlBlock *cb;
    ExprOperand *ops;
    int32_t n;
    // Where the index of a misaligned operand is written. It may be null, and it is only written
    // on that error.
    int32_t *bad;

    // Asks adi_dtinfo only whether the type is known; no length or alignment check is made.
    int32_t registered(int32_t i) const { return adi_dtinfo(cb, ops[i].opr_dt, nullptr); }
    // Type and length valid (a length known only at run time is not checked).
    int32_t valid(int32_t i) const
    {
        int32_t st = registered(i);
        if (failed(st)) return st;
        if (ops[i].opr_len < 0) return STATUS_OK;
        // A DataValue with no data, so adc_lenchk judges only the length against the type,
        // precision and collation.
        DataValue dv{};
        dv.db_length = ops[i].opr_len;
        dv.db_datatype = ops[i].opr_dt;
        dv.db_prec = ops[i].opr_prec;
        dv.db_collation = ops[i].opr_collation;
        st = adc_lenchk(cb, 0, &dv, nullptr);
        return failed(st) ? st : STATUS_OK;
    }
    // The index is recorded before the error is raised, so the caller can tell which operand was
    // at fault.
    int32_t misaligned(int32_t i, int32_t code, int32_t line) const
    {
        if (bad != nullptr) *bad = i;
        return fail(cb, code, line);
    }
    // Type and length are checked before alignment, so an unknown type is reported ahead of a
    // misalignment.
    int32_t verified(int32_t i) const
    {
        const int32_t st = valid(i);
        if (st != STATUS_OK) return st;
        if (!aligned_by_type(ops[i])) return misaligned(i, ADE_ERR_MISALIGNED, __LINE__);
        return STATUS_OK;
    }
    // Alignment only; the operand's type and length are not examined.
    int32_t need8(int32_t i) const
    {
        return aligned8(ops[i]) ? STATUS_OK : misaligned(i, ADE_ERR_MISALIGNED, __LINE__);
    }
};

// ---- The operator table ------------------------------------------------------

enum Check : uint8_t {
    // Each value selects one branch of check_operator's switch, and several table rows share a
    // value.
    kNone,
    kAggState,   // -1005 -1033: operand 0 8-aligned, length 0
    kAggEnd,     // -1006 -1010 -1034
    kKeyBuild,   // -1007
    kVltPlace,   // -1008
    kCompare,    // -1009 -1015
    kVerify0,    // -1014
    kEscape,     // -1016
    kTextForm,   // -1019
    kLongFetch,  // -1020
    kFirst8,     // -1026 -1030 -1041
    kNormalise,  // -1031
    kAggStep,    // -1032
    kBoolTruth,  // -1036
    kVerifyAll,  // -1039 -1040
    kTruthBool,  // -1042
};

// One row per built-in operator: allowed operand counts, required segment, extra check and the
// pre-instruction kind proposed.
struct OperatorRule {
    int16_t opcode;
    // Example: c(2) | c(4) = 0x14 allows exactly two or four operands.
    uint8_t counts;    // bit k: k operands allowed (k < 8)
    // When nonzero, counts is ignored and any count at or above this is accepted.
    uint8_t at_least;  // 0, or: at least this many
    // A nonzero value must equal the segment passed to ade_instr_gen.
    uint8_t segment;   // 0 any
    Check check;
    // Kind handed to decide_preinst, which may still downgrade it or drop it.
    int16_t preinst;  // kind to decide, or ADE_NPI_IGNORE
};

// The counts bit for k operands. Callers keep k below 8 so the shift stays inside the byte.
constexpr uint8_t c(int k) { return static_cast<uint8_t>(1u << k); }

// operator_rule scans this linearly. An opcode in the operator range with no row here is handled
// by check_instance instead.
constexpr OperatorRule kOperators[] = {
    {ADE_EXIT_UNLESS_TRUE, c(0), 0, 0, kNone, ADE_NPI_IGNORE},
    {ADE_SKIP_PAST_EXIT, c(0), 0, 0, kNone, ADE_NPI_IGNORE},
    {ADE_TRUTH_NOT, c(0), 0, 0, kNone, ADE_NPI_IGNORE},
    {ADE_COPY, c(2), 0, 0, kNone, ADE_NPI_IGNORE},
    {ADE_AGG_BEGIN, c(1), 0, ADE_SEG_INIT, kAggState, ADE_NPI_IGNORE},
    {ADE_AGG_END, c(2), 0, ADE_SEG_FINIT, kAggEnd, ADE_NPI_IGNORE},
    {ADE_KEY_BUILD, c(5), 0, 0, kKeyBuild, ADE_NPI_IGNORE},
    {ADE_VLT_PLACE, 0, 2, ADE_SEG_VLT, kVltPlace, ADE_NPI_IGNORE},
    {ADE_ORDER_COMPARE, c(2) | c(4), 0, 0, kCompare, ADE_NPI_IGNORE},
    {ADE_AGG_END_NONEMPTY, c(2), 0, ADE_SEG_FINIT, kAggEnd, ADE_NPI_IGNORE},
    {ADE_QPAT_ON, c(0), 0, 0, kNone, ADE_NPI_IGNORE},
    {ADE_QPAT_OFF, c(0), 0, 0, kNone, ADE_NPI_IGNORE},
    {ADE_QPAT_TOGGLE, c(0), 0, 0, kNone, ADE_NPI_IGNORE},
    {ADE_QPAT_ENCODE, c(1), 0, 0, kVerify0, ADE_NPI_IGNORE},
    {ADE_SORT_COMPARE, c(2) | c(4), 0, 0, kCompare, ADE_NPI_IGNORE},
    {ADE_PATTERN_ESCAPE, c(1) | c(2), 0, 0, kEscape, ADE_NPI_IGNORE},
    {ADE_ADDR_LENGTH, c(2), 0, 0, kNone, ADE_NPI_IGNORE},
    {ADE_DESCRIBE, c(2), 0, 0, kNone, ADE_NPI_IGNORE},
    {ADE_TEXT_FORM, c(2) | c(3), 0, 0, kTextForm, ADE_NPI_IGNORE},
    {ADE_LONG_FETCH, c(3), 0, 0, kLongFetch, ADE_NPI_IGNORE},
    {ADE_JUMP_EXIT_UNLESS_TRUE, c(1), 0, 0, kNone, ADE_NPI_IGNORE},
    {ADE_JUMP_IF_TRUE, c(1), 0, 0, kNone, ADE_NPI_IGNORE},
    {ADE_JUMP, c(1), 0, 0, kNone, ADE_NPI_IGNORE},
    {ADE_JUMP_RESET, c(1), 0, 0, kNone, ADE_NPI_IGNORE},
    {ADE_COPY_SETNULL, c(2), 0, 0, kNone, ADE_NPI_SET_SKIP},
    {ADE_AVERAGE_NULL, c(3) | c(5), 0, 0, kFirst8, ADE_NPI_IGNORE},
    {ADE_NOTNULL_CHECK, c(2), 0, 0, kNone, ADE_NPI_IGNORE},
    {ADE_COPY_SKIPNULL, c(2), 0, 0, kNone, ADE_NPI_SKIP},
    {ADE_AVERAGE, c(3) | c(5), 0, 0, kFirst8, ADE_NPI_IGNORE},
    // The count is otherwise free, but the interpreter reads operands 0 and 1.
    {ADE_NORMALISE, 0, 2, 0, kNormalise, ADE_NPI_SET_SKIP},
    {ADE_AGG_STEP, c(2), 0, ADE_SEG_MAIN, kAggStep, ADE_NPI_SKIP},
    {ADE_AGG_CLEAR, c(1), 0, ADE_SEG_INIT, kAggState, ADE_NPI_IGNORE},
    {ADE_AGG_END_BY_ID, c(3), 0, ADE_SEG_FINIT, kAggEnd, ADE_NPI_IGNORE},
    {ADE_BOOL_TRUTH, c(1), 0, 0, kBoolTruth, ADE_NPI_IGNORE},
    {ADE_IN_LIST, 0, 2, 0, kVerifyAll, ADE_NPI_IGNORE},
    {ADE_NOT_IN_LIST, 0, 2, 0, kVerifyAll, ADE_NPI_IGNORE},
    {ADE_SINGLETON, c(3) | c(5), 0, 0, kFirst8, ADE_NPI_IGNORE},
    {ADE_TRUTH_BOOL, c(1), 0, 0, kTruthBool, ADE_NPI_IGNORE},
};

// Returns the first row with a matching opcode, or null when none matches.
const OperatorRule *operator_rule(int32_t opcode)
{
    for (const OperatorRule &r : kOperators)
        if (r.opcode == opcode) return &r;
    return nullptr;
}

// Values accepted in operand 4's type field of a key build, where that field carries an operator
// id and not a data type.
bool key_operator(int32_t op)
{
    switch (op) {
        case 0:
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
        case 45:
        case 46:
        case 80:
        case 81:
        case 117: return true;
        default: return false;
    }
}

// Validates an operator's operands; the kind of pre-instruction to decide
// goes to *kind.
int32_t check_operator(const Gen &g, const OperatorRule &r, int32_t segment, int16_t *kind)
{
    AdfControlBlock *cb = g.cb;
    ExprOperand *ops = g.ops;
    const int32_t n = g.n;
    // Example: with counts c(2) | c(4), n = 4 passes and n = 3 fails. The n < 8 test keeps c(n)
    // within its byte.
    const bool count_ok = r.at_least != 0 ? n >= r.at_least : (n < 8 && (r.counts & c(n)) != 0);
    if (!count_ok) return fail(cb, ADE_ERR_OPERAND_COUNT, __LINE__);
    // The segment rule is checked after the count, so a wrong count is reported first.
    if (r.segment != 0 && r.segment != segment) return fail(cb, ADE_ERR_WRONG_SEGMENT, __LINE__);
    *kind = r.preinst;
    int32_t st = STATUS_OK;
    switch (r.check) {
        case kNone: break;
        // The length is zeroed in the caller's array, so the zero is also what ade_instr_gen
        // stores. Only 8-byte alignment of the state is checked.
        case kAggState: ops[0].opr_len = 0; return g.need8(0);
        case kAggEnd:
            // Operand 1's length is zeroed like a state, and operand 0 gets the full check.
            ops[1].opr_len = 0;
            if ((st = g.verified(0)) != STATUS_OK) return st;
            return g.need8(1);
        case kKeyBuild: {
            // Operand 0 must be type 30 of length 2, operand 4 names a key_operator with a mode
            // length from 1 to 3, and operands 1 and 2 get full checks.
            if (ops[0].opr_dt != 30) return fail(cb, ADE_ERR_KEY_TYPE, __LINE__);
            if (ops[0].opr_len != 2) return fail(cb, ADE_ERR_KEY_LENGTH, __LINE__);
            const int32_t op = ops[4].opr_dt;
            if (!key_operator(op)) return fail(cb, ADE_ERR_BAD_KEY_OPERATOR, __LINE__);
            if (ops[4].opr_len < 1 || ops[4].opr_len > 3)
                return fail(cb, ADE_ERR_KEY_MODE, __LINE__);
            if ((st = g.verified(1)) != STATUS_OK) return st;
            if ((st = g.verified(2)) != STATUS_OK) return st;
            // Operators 45 and 46 leave operand 3 unchecked; all others verify it.
            if (op != 45 && op != 46) return g.verified(3);
            break;
        }
        case kVltPlace:
            for (int32_t i = 1; i < n; ++i)
                if ((st = g.verified(i)) != STATUS_OK) return st;
            break;
        case kCompare:
            // With two operands both values get full checks. With four, operands 0 and 2 are
            // values described by operands 1 and 3.
            if (n == 2) {
                if ((st = g.verified(0)) != STATUS_OK) return st;
                return g.verified(1);
            }
            // Values described by their descriptor operands: the types must
            // be registered; the layout is the descriptor's business.
            if (failed(st = g.registered(0))) return st;
            return failed(st = g.registered(2)) ? st : STATUS_OK;
        case kVerify0: return g.verified(0);
        case kEscape: {
            // The escape must be type 20 or 26 and at most 2 bytes long. An optional second
            // operand must be a 2-byte type-30 flags word.
            if (ops[0].opr_dt != 20 && ops[0].opr_dt != 26)
                return fail(cb, ADE_ERR_ESCAPE_TYPE, __LINE__);
            if (ops[0].opr_len > 2) return fail(cb, ADE_ERR_ESCAPE_LENGTH, __LINE__);
            if (n == 2) {
                if (ops[1].opr_dt != 30) return fail(cb, ADE_ERR_FLAGS_TYPE, __LINE__);
                if (ops[1].opr_len != 2) return fail(cb, ADE_ERR_FLAGS_LENGTH, __LINE__);
            }
            break;
        }
        case kTextForm:
            // With three operands only operand 1's type is checked, and with two it gets the full
            // check. In both cases operand 1 must be 8-aligned.
            if (n == 3) {
                if (failed(st = g.registered(1))) return st;
            } else if ((st = g.verified(1)) != STATUS_OK) {
                return st;
            }
            return g.need8(1);
        case kLongFetch:
            // Operand 0 must carry ADE_LEN_REMAINING as its length, and operand 1 must be
            // 8-aligned.
            if (ops[0].opr_len != ADE_LEN_REMAINING)
                return fail(cb, ADE_ERR_FETCH_LENGTH, __LINE__);
            return g.need8(1);
        case kFirst8: return g.need8(0);
        case kNormalise:
            // Only the alignment of operands 0 and 1 is checked; types and lengths are not
            // validated.
            for (int32_t i = 0; i < 2; ++i)
                if (!aligned_by_type(ops[i])) return g.misaligned(i, ADE_ERR_MISALIGNED, __LINE__);
            break;
        case kAggStep:
            // Zeroing the state's length happens before the checks, and the zero then reaches the
            // stored instruction.
            ops[0].opr_len = 0;
            if ((st = g.verified(1)) != STATUS_OK) return st;
            if ((st = g.need8(0)) != STATUS_OK) return st;
            // The state is written in place: it has no null byte.
            if (ops[0].opr_dt < 0) return fail(cb, ADE_ERR_OPERAND_TYPE, __LINE__);
            break;
        case kBoolTruth:
        case kTruthBool: {
            // Both directions share one test and differ only in their error codes.
            const bool bt = r.check == kBoolTruth;
            if (absdt(ops[0].opr_dt) != 38)
                return fail(cb, bt ? ADE_ERR_BOOL_TRUTH_TYPE : ADE_ERR_TRUTH_BOOL_TYPE, __LINE__);
            // A boolean takes 1 byte; a nullable one (negative type) takes 2, the value plus its
            // null byte.
            const int32_t want = ops[0].opr_dt < 0 ? 2 : 1;
            if (ops[0].opr_len != want)
                return fail(cb, bt ? ADE_ERR_BOOL_TRUTH_LENGTH : ADE_ERR_TRUTH_BOOL_LENGTH,
                            __LINE__);
            break;
        }
        case kVerifyAll:
            // Every operand, result included, gets the full type, length and alignment check.
            for (int32_t i = 0; i < n; ++i)
                if ((st = g.verified(i)) != STATUS_OK) return st;
            break;
    }
    return STATUS_OK;
}

// ---- Function instances --------------------------------------------------

constexpr int32_t kUserTypeFloor = 8191;

// Declared type 39 accepts anything. Otherwise base ids must match, or for a non-user actual type
// the declared id must equal the actual type's nonzero family.
bool matches(int16_t declared, int16_t actual)
{
    const int32_t d = absdt(declared);
    const int32_t a = absdt(actual);
    return d == 39 || d == a || (a <= kUserTypeFloor && d == adi_dtfamily_retrieve(a) && d != 0);
}

// Ids above kUserTypeFloor, with nullability ignored, count as user-defined.
bool user_type(int16_t dt) { return absdt(dt) > kUserTypeFloor; }

// The declared type of argument k (1-based) of an instance.
int16_t arg_type(const FunctionInstanceDescriptor *fi, int32_t k) { return fi->fi_dtarg[k - 1]; }

// Looks up the instance, resolves type families, and checks the operand count, each operand, and
// user types against the declaration. *out receives the descriptor used, possibly the caller's
// resolved.
int32_t check_instance(const Gen &g, int32_t opcode, FunctionInstanceDescriptor *resolved,
                       const FunctionInstanceDescriptor **out)
{
    AdfControlBlock *cb = g.cb;
    const ExprOperand *ops = g.ops;
    const int32_t n = g.n;
    const FunctionInstanceDescriptor *fi = nullptr;
    // A failed lookup ends the check, with its status returned unchanged.
    int32_t st = adi_fidesc(cb, opcode, &fi);
    if (st != STATUS_OK) return st;
    // Operands past n read as type 0, so a short list still fills the resolve arguments.
    auto dt_of = [&](int32_t i) -> int16_t { return i < n ? ops[i].opr_dt : int16_t{0}; };

    // Datatype families.
    if (fi->fi_type == ADI_COERCION) {
        // Coercion resolves from the source type (operand 1) to the result type (operand 0),
        // writing into the caller's resolved.
        st = adi_coerce_dtfamily_resolve(cb, fi, dt_of(1), dt_of(0), resolved);
        if (st != STATUS_OK) return st;
        fi = resolved;
    } else {
        // The resolve block lists the argument types, capped at ADI_MAX_RESOLVE_ARGS.
        ResolveBlock rb{};
        rb.rb_opid = fi->fi_opid;
        rb.rb_numargs = fi->fi_numargs;
        // A comparison has no result operand, so its arguments start at operand 0. Example: for a
        // two-argument function with a result, rb_dtargs takes operands 1 and 2.
        const int32_t from = fi->fi_type == ADI_COMPARISON ? 0 : 1;
        for (int32_t k = 0; k < fi->fi_numargs && k < ADI_MAX_RESOLVE_ARGS; ++k)
            rb.rb_dtargs[k] = dt_of(from + k);
        int16_t need = 0;
        // Resolution runs only when adi_need_dtfamily_resolve says so. Afterwards fi points into
        // the caller's resolved, which must outlive its use.
        st = adi_need_dtfamily_resolve(cb, fi, &rb, &need);
        if (st != STATUS_OK) return st;
        if (need) {
            st = adi_dtfamily_resolve(cb, fi, resolved, &rb);
            if (st != STATUS_OK) return st;
            fi = resolved;
        }
    }
    *out = fi;

    // Operand count.
    const bool aggregate = fi->fi_type == ADI_AGGREGATE;
    // Example: a two-argument function with a result and a work area expects 2 + 1 + 1 = 4
    // operands.
    const bool comparison = fi->fi_type == ADI_COMPARISON;
    const bool workarea = (fi->fi_flags & FI_FLAG_WORKAREA) != 0;
    const int32_t expected = fi->fi_numargs + (comparison ? 0 : 1) + (workarea ? 1 : 0);
    // With bit 0x80 of fi_flags set the expected count is only a minimum.
    if (fi->fi_flags & 0x80) {
        if (n < expected) return fail(cb, ADE_ERR_OPERAND_COUNT, __LINE__);
    } else if (n != expected && !aggregate && !(fi->fi_flags & 0x1000000)) {
        return fail(cb, ADE_ERR_OPERAND_COUNT, __LINE__);
    }

    // Operands: meta-typed ones with their descriptors, the rest by type.
    auto is_descriptor = [&](int32_t i) {
        // A descriptor operand is one of type 23 with precision 1.
        return i < n && ops[i].opr_dt == 23 && ops[i].opr_prec == 1;
    };
    // The work area, when present, is taken to be the last operand and is not checked here.
    const int32_t work = workarea && n > 0 ? n - 1 : -1;
    int32_t described_last = -1;  // operand 0's descriptor when it is the last
    // Example: with operands [v0, d, v2] and d a descriptor, operand 0 is registered only, ++i
    // steps onto d, and the loop goes on with the full check of v2.
    for (int32_t i = 0; i < n; ++i) {
        if (i == work || i == described_last) continue;
        bool meta = false;
        // Operand 0's descriptor may instead be the last operand. It is remembered so the loop
        // skips it when reached.
        if (i == 0 && n > 1 && is_descriptor(n - 1) && n - 1 != work) {
            meta = true;
            described_last = n - 1;
        } else if (is_descriptor(i + 1) && i + 1 != work) {
            meta = true;
        }
        if (meta) {
            // A described value is only checked for a registered type; its layout comes from the
            // descriptor.
            if (failed(st = g.registered(i))) return st;
            if (i != 0 || described_last < 0) ++i;  // the descriptor is consumed
            continue;
        }
        if ((st = g.valid(i)) != STATUS_OK) return st;
        // A misaligned result of an aggregate gets its own error code. Every other misalignment
        // gets ADE_ERR_MISALIGNED.
        if (!aligned_by_type(ops[i])) {
            if (i == 0 && aggregate) return g.misaligned(0, ADE_ERR_AGG_MISALIGNED, __LINE__);
            return g.misaligned(i, ADE_ERR_MISALIGNED, __LINE__);
        }
    }

    // Datatypes of user-defined types against the declaration.
    const int32_t nargs = fi->fi_numargs;
    // A comparison has no result, so operands 0 and 1 are held against declared arguments 1 and 2.
    if (comparison) {
        if (n > 0 && nargs >= 1 && user_type(ops[0].opr_dt) &&
            !matches(arg_type(fi, 1), ops[0].opr_dt))
            return fail(cb, ADE_ERR_OPERAND_TYPE, __LINE__);
        if (n > 1 && nargs >= 2 && !user_type(ops[1].opr_dt) &&
            !matches(arg_type(fi, 2), ops[1].opr_dt))
            return fail(cb, ADE_ERR_OPERAND_TYPE, __LINE__);
    } else if (aggregate) {
        // Aggregates are matched only when there are at most nargs + 1 operands, and then only
        // operands 1 and 2. Those must also be registered.
        if (n <= nargs + 1) {
            for (int32_t i = 1; i <= 2 && i < n; ++i) {
                if (failed(st = g.registered(i))) return st;
                if (i <= nargs && user_type(ops[i].opr_dt) &&
                    !matches(arg_type(fi, i), ops[i].opr_dt))
                    return fail(cb, ADE_ERR_OPERAND_TYPE, __LINE__);
            }
        }
    } else {
        // For other instances the result is held against fi_dtresult and operands 1 to 4 against
        // their declared arguments. Later operands are not matched.
        if (n > 0 && user_type(ops[0].opr_dt) && !matches(fi->fi_dtresult, ops[0].opr_dt))
            return fail(cb, ADE_ERR_OPERAND_TYPE, __LINE__);
        for (int32_t i = 1; i <= 4 && i <= nargs && i < n; ++i)
            if (user_type(ops[i].opr_dt) && !matches(arg_type(fi, i), ops[i].opr_dt))
                return fail(cb, ADE_ERR_OPERAND_TYPE, __LINE__);
    }
    return STATUS_OK;
}

// Instances that read the query constants.
bool reads_query_constants(int32_t fiid)
{
    // ade_instr_gen tests the opcode against this fixed set. It sets *query_constant to 1 on a hit
    // and never clears it.
    switch (fiid) {
        case 125:
        case 126:
        case 194:
        case 215:
        case 216:
        case 280:
        case 281:
        case 336:
        case 348:
        case 363:
        case 397:
        case 442:
        case 1582: return true;
        default: return (fiid >= 197 && fiid <= 201) || (fiid >= 1233 && fiid <= 1237);
    }
}

// ---- NULL pre-instructions ------------------------------------------------

// Whether operand i of the served instruction goes into a pre-instruction
// of that kind.
bool pick(int16_t kind, const ExprOperand *ops, int32_t i)
{
    // Example: with types (-30, 30, -30), SET_SKIP picks operands 0 and 2, SKIP picks only 2, and
    // CLR_OP0NULL picks only 0.
    const bool nullable = ops[i].opr_dt < 0;
    switch (kind) {
        case ADE_NPI_SET_SKIP:
        case ADE_NPI_CMP_SET_SKIP2:
        case ADE_NPI_CLR_SKIP: return i == 0 || nullable;
        case ADE_NPI_SKIP:
        case ADE_NPI_CKONLY: return i > 0 && nullable;
        case ADE_NPI_CMP_SET_SKIP: return nullable;
        case ADE_NPI_CLR_OP0NULL: return i == 0;
        default: return false;
    }
}

// The final kind for the served instruction, ADE_NPI_IGNORE for none.
int16_t decide_preinst(int16_t kind, int32_t opcode, int32_t segment, const ExprOperand *ops,
                       int32_t n, const FunctionInstanceDescriptor *fi)
{
    // Relies on the kinds from ADE_NPI_CKONLY up to ADE_NPI_IGNORE forming one range. Anything
    // outside it means no pre-instruction.
    if (kind < ADE_NPI_CKONLY || kind >= ADE_NPI_IGNORE) return ADE_NPI_IGNORE;
    bool has_result = true;
    int32_t first = 1;
    // A comparison has no result, so every operand counts as an input. An aggregate's operand 0
    // counts as a result only for CLR_SKIP.
    if (fi != nullptr && fi->fi_type == ADI_COMPARISON) {
        has_result = false;
        first = 0;
    } else if (fi != nullptr && fi->fi_type == ADI_AGGREGATE) {
        has_result = kind == ADE_NPI_CLR_SKIP;
    }
    const bool result_nullable = has_result && n > 0 && ops[0].opr_dt < 0;
    int32_t nullable_inputs = 0;
    for (int32_t i = first; i < n; ++i)
        if (ops[i].opr_dt < 0) ++nullable_inputs;
    // With nothing nullable there is nothing for a pre-instruction to test.
    if (nullable_inputs == 0 && !result_nullable) return ADE_NPI_IGNORE;
    // Opcodes 844 to 847 in the finit segment never get a pre-instruction.
    if (segment == ADE_SEG_FINIT && opcode >= 844 && opcode <= 847) return ADE_NPI_IGNORE;
    // The set-skip family is narrowed. Example: a result of type 30 with a nullable input gives
    // CKONLY; a result of -30 with inputs 30 and 30 gives CLR_OP0NULL.
    if (kind == ADE_NPI_SET_SKIP || kind == ADE_NPI_CMP_SET_SKIP2 || kind == ADE_NPI_CLR_SKIP) {
        if (has_result && n > 0 && !result_nullable) return ADE_NPI_CKONLY;
        if (result_nullable && nullable_inputs == 0) return ADE_NPI_CLR_OP0NULL;
    }
    return kind;
}

// ---- Copy merging -----------------------------------------------------------

// Operand 0 bytes 20-23 of a stored copy that must stay separate.
constexpr int32_t kNoMergeMark = 1;

// A copy's destination offset, source offset and their common length, all within one base pair.
struct Range {
    int64_t dest, src, len;
};

// Half-open ranges: [10,14) and [14,18) do not meet, but [10,15) and [14,18) do.
bool meets(int64_t a, int64_t alen, int64_t b, int64_t blen)
{
    return a < b + blen && b < a + alen;
}

// Neither copy reads what the other writes, nor do they write the same bytes.
bool independent(const Range &x, const Range &y)
{
    // The two copies may run in either order, or as one, with the same effect.
    return !meets(x.src, x.len, y.dest, y.len) && !meets(y.src, y.len, x.dest, x.len) &&
           !meets(x.dest, x.len, y.dest, y.len);
}

// The copy instruction at `in` as a range pair, false when it cannot take
// part in merging (different lengths, unknown length, kept separate).
bool copy_range(const Cx &cx, int64_t in, int16_t base0, int16_t base1, Range *r)
{
    // Only plain two-operand copies between the same two bases qualify. A nonzero mark
    // (kNoMergeMark) keeps a copy out.
    if (cx.opcode(in) != ADE_COPY || cx.nops(in) != 2) return false;
    const ExprOperand d = cx.operand(in, 0);
    const ExprOperand s = cx.operand(in, 1);
    if (d.opr_mark != 0 || d.opr_base != base0 || s.opr_base != base1) return false;
    if (d.opr_len <= 0 || d.opr_len != s.opr_len) return false;
    *r = {d.opr_offset, s.opr_offset, d.opr_len};
    return true;
}

// Tries to merge the copy ops[0] <- ops[1] into the copies that end the
// segment; true when it was merged (nothing is to be appended).
bool merge_copy(Cx &cx, int32_t segment, const ExprOperand *ops)
{
    // Merging is tried only when the segment's last instruction is a plain copy.
    const int32_t last = cx.last(segment);
    if (last < 0 || cx.opcode(last) != ADE_COPY) return false;
    const int16_t base0 = ops[0].opr_base;
    const int16_t base1 = ops[1].opr_base;
    // The offered copy needs a known, equal, positive length on both sides.
    if (ops[0].opr_len <= 0 || ops[0].opr_len != ops[1].opr_len) return false;
    Range offered{ops[0].opr_offset, ops[1].opr_offset, ops[0].opr_len};

    // Highest branch target and the barrier.
    int64_t target = -1;
    // Offset of the last non-copy instruction before the segment's end. The backward walk never
    // passes it.
    int32_t barrier = -1;
    const int32_t count = cx.count(segment);
    int32_t cur = cx.first(segment);
    // Collects the highest offset named by the first two operands of any branch, and the barrier,
    // over every instruction but the last.
    for (int32_t k = 0; cur >= 0 && cur != last && k < count; ++k, cur = cx.next(cur)) {
        const int16_t op = cx.opcode(cur);
        if (is_branch(op)) {
            for (int32_t i = 0; i < cx.nops(cur) && i < 2; ++i) {
                const int64_t t = cx.operand(cur, i).opr_offset;
                if (t > target) target = t;
            }
        }
        // Dead ADE_MERGED_COPY entries do not act as barriers.
        if (op != ADE_COPY && op != ADE_MERGED_COPY) barrier = cur;
    }

    int32_t grown = -1;  // the copy that took the offered one
    bool merged = false;
    // Walks back from the last instruction through pred until the barrier or the start of the
    // chain.
    for (int32_t x = last; x >= 0 && x != barrier; x = cx.pred(segment, x)) {
        const int16_t op = cx.opcode(x);
        if (op == ADE_MERGED_COPY) continue;
        // When a branch may land after X, folding the offered copy into X would let that branch
        // skip it, so the walk stops.
        if (op != ADE_COPY || x < target) break;
        if (x == grown) continue;
        Range xr;
        // A copy with other bases, other lengths or a mark cannot absorb the offered one, nor can
        // the offered copy pass it.
        if (!copy_range(cx, x, base0, base1, &xr)) break;
        // Merging runs the offered copy's work in X's place; the two must
        // not depend on each other.
        const bool overlap_free = independent(xr, offered);
        const int64_t sum = xr.len + offered.len;
        // Example: X copies 8 bytes from 200 to 100 and the offered copy goes from 208 to 108.
        // That is after, and X becomes one 16-byte copy from 200 to 100.
        const bool after = xr.dest + xr.len == offered.dest && xr.src + xr.len == offered.src;
        const bool before =
            offered.dest + offered.len == xr.dest && offered.src + offered.len == xr.src;
        // The summed length must fit the i32 length fields.
        if (overlap_free && sum <= INT32_MAX && (after || before)) {
            const int64_t d0 = opnd_at(x, 0);
            const int64_t d1 = opnd_at(x, 1);
            // When the offered range lies in front, X's start offsets move back to it.
            if (before) {
                store<int64_t>(cx.b, d0 + 8, offered.dest);
                store<int64_t>(cx.b, d1 + 8, offered.src);
            }
            store<int32_t>(cx.b, d0, static_cast<int32_t>(sum));
            store<int32_t>(cx.b, d1, static_cast<int32_t>(sum));
            // The offered work already lives in an earlier grown copy that X now covers. That copy
            // is unlinked and marked ADE_MERGED_COPY so the walk and ade_end_comp skip it.
            if (grown >= 0) {
                // The earlier grown copy is now part of X: take it out.
                const int32_t p = cx.pred(segment, grown);
                if (p >= 0) cx.set_next(p, cx.next(grown));
                if (cx.last(segment) == grown) cx.set_last(segment, p);
                store<int16_t>(cx.b, grown + kOpcode, int16_t{ADE_MERGED_COPY});
                cx.set_count(segment, cx.count(segment) - 1);
                // When the unlinked copy was the last bytes appended, kUsed shrinks back over it.
                if (int64_t{grown} + instr_size(2) == cx.used()) store<int32_t>(cx.b, kUsed, grown);
            }
            grown = x;
            merged = true;
            // The offered range becomes the combined one, so an even earlier adjacent copy can
            // absorb it in turn.
            offered = {before ? offered.dest : xr.dest, before ? offered.src : xr.src, sum};
            continue;
        }
        // X stays; the offered copy may move before it only when the two are
        // independent.
        if (!independent(xr, offered)) break;
    }
    return merged;
}

}  // namespace

// ---- Exported routines ------------------------------------------------------

extern "C" int32_t ade_cx_space(AdfControlBlock *cb, int32_t instructions, int32_t operands,
                                int32_t constants, int32_t constant_bytes, int32_t *size)
{
    // Base estimate: a 144-byte header, 15 per instruction, 24 per operand, 23 per constant, plus
    // the constant bytes.
    const int64_t base = 144 + 15 * int64_t{instructions} + 24 * int64_t{operands} +
                         23 * int64_t{constants} + constant_bytes;
    // SQL adds 0.5 × 80 = 40 bytes per instruction and other languages 0.2 × 80 = 16, on top of
    // 0.25 × 56 = 14 per operand.
    const float per_instr = cb != nullptr && cb->query_language == ADF_SQL ? 0.5f : 0.2f;
    const float op_term = static_cast<float>(operands) * 0.25f * 56.0f;
    const float in_term = static_cast<float>(instructions) * per_instr * 80.0f;
    const float sum = static_cast<float>(base) + op_term + in_term;
    int64_t estimate = 16000;
    // Capped at 16000, and a non-positive sum gives 0. Example: SQL with 10 instructions, 30
    // operands and 2 constants of 16 bytes gives 1076 + 420 + 400 = 1896.
    if (sum < 16000.0f) estimate = sum > 0.0f ? static_cast<int64_t>(sum) : 0;
    // Rounded up to a multiple of 8. 1896 stays 1896 and 1897 becomes 1904.
    estimate = (estimate + 7) & ~int64_t{7};
    if (size != nullptr) *size = static_cast<int32_t>(estimate);
    // It always succeeds, and *size is set only when size is non-null.
    return STATUS_OK;
}

extern "C" int32_t ade_bgn_comp(AdfControlBlock *cb, void *buffer, int32_t size)
{
    // The buffer must at least hold the header.
    if (buffer == nullptr || size < ADE_HEADER_SIZE) return fail(cb, ADE_ERR_NO_ROOM, __LINE__);
    Cx cx{static_cast<unsigned char *>(buffer)};
    // The building mark lets the const and instr generators accept this buffer until ade_end_comp.
    store<int16_t>(cx.b, kMajor, int16_t{ADE_VERSION_BUILDING});
    store<int32_t>(cx.b, kSize, size);
    store<int32_t>(cx.b, kUsed, ADE_HEADER_SIZE);
    // No constants yet: the constant chain is empty and numbering starts again at 1.
    store<int32_t>(cx.b, kLastConst, -1);
    // Every segment starts empty, with first and last at -1 and a zero count.
    for (int32_t s = 1; s <= ADE_SEGMENT_COUNT; ++s) {
        cx.set_first(s, -1);
        cx.set_last(s, -1);
        cx.set_count(s, 0);
        cx.set_flags(s, 0);
    }
    store<int16_t>(cx.b, kNconst, int16_t{0});
    store<int16_t>(cx.b, kNvlt, int16_t{0});
    store<int16_t>(cx.b, kMaxBase, int16_t{0});
    store<int16_t>(cx.b, kAlignWord, int16_t{ADE_ALIGN_WORD});
    return STATUS_OK;
}

extern "C" int32_t ade_const_gen2(AdfControlBlock *cb, void *buffer, DataValue *value,
                                  ExprOperand *operand, int32_t *number)
{
    Cx cx{static_cast<unsigned char *>(buffer)};
    // Constants can be added only while building.
    if (cx.b == nullptr || !building(cx.b)) return not_building(cb, __LINE__);
    if (value == nullptr) return internal(cb, "ade constant", __LINE__);
    int32_t st = adc_lenchk(cb, 0, value, nullptr);
    if (failed(st)) return st;
    const int32_t len = value->db_length;
    // A negative length, or a nonzero length with no data, is rejected.
    if (len < 0 || (len > 0 && value->db_data == nullptr))
        return internal(cb, "ade constant", __LINE__);

    const int32_t nconst = load<int16_t>(cx.b, kNconst);
    int32_t found = -1;
    int32_t found_number = 0;
    int32_t rec = load<int32_t>(cx.b, kLastConst);
    // Walks from newest to oldest while k counts down from nconst, so k is always the number of
    // the record in hand.
    for (int32_t k = nconst; rec >= 0 && k > 0; --k, rec = load<int32_t>(cx.b, rec)) {
        // Record head: link at 0, length at 4, type at 8, precision at 10, collation at 12 and
        // metaloc at 14. The data starts at ADE_CONST_HEAD_SIZE.
        if (load<int32_t>(cx.b, rec + 4) != len ||
            load<int16_t>(cx.b, rec + 8) != value->db_datatype ||
            load<int16_t>(cx.b, rec + 10) != value->db_prec ||
            load<int16_t>(cx.b, rec + 12) != value->db_collation ||
            load<int16_t>(cx.b, rec + 14) != value->db_metaloc)
            continue;
        const unsigned char *data = cx.b + rec + ADE_CONST_HEAD_SIZE;
        // A zero length, or data that already is this record's bytes, matches without a byte
        // comparison. An equal constant is reused and not stored twice.
        if (data == value->db_data || len == 0 || std::memcmp(data, value->db_data, len) == 0) {
            found = rec;
            found_number = k;
            break;
        }
    }
    if (found < 0) {
        // The count is an i16: a 32768th constant has no number to take.
        if (nconst >= INT16_MAX) return fail(cb, ADE_ERR_NO_ROOM, __LINE__);
        // The record is rounded to 8. Example: a 5-byte value with a head of H bytes takes H + 5
        // rounded up to the next multiple of 8.
        const int64_t need = (int64_t{ADE_CONST_HEAD_SIZE} + len + 7) & ~int64_t{7};
        if (need > cx.room()) return fail(cb, ADE_ERR_NO_ROOM, __LINE__);
        found = cx.used();
        // The new record links to the previous newest one and then becomes the head.
        store<int32_t>(cx.b, found, load<int32_t>(cx.b, kLastConst));
        store<int32_t>(cx.b, found + 4, len);
        store<int16_t>(cx.b, found + 8, value->db_datatype);
        store<int16_t>(cx.b, found + 10, value->db_prec);
        store<int16_t>(cx.b, found + 12, value->db_collation);
        store<int16_t>(cx.b, found + 14, value->db_metaloc);
        if (len > 0) std::memcpy(cx.b + found + ADE_CONST_HEAD_SIZE, value->db_data, len);
        // The rounding bytes are written too: the buffer holds no stale data.
        std::memset(cx.b + found + ADE_CONST_HEAD_SIZE + len, 0,
                    static_cast<size_t>(need - ADE_CONST_HEAD_SIZE - len));
        store<int32_t>(cx.b, kLastConst, found);
        store<int32_t>(cx.b, kUsed, static_cast<int32_t>(found + need));
        found_number = nconst + 1;
        store<int16_t>(cx.b, kNconst, static_cast<int16_t>(found_number));
    }
    // Base 0 addresses this buffer itself; ade_countstar_loc also treats base 0 as the buffer.
    // opr_mark is left as the caller had it.
    if (operand != nullptr) {
        operand->opr_len = len;
        operand->opr_dt = value->db_datatype;
        operand->opr_base = 0;
        operand->opr_offset = int64_t{found} + ADE_CONST_HEAD_SIZE;
        operand->opr_prec = value->db_prec;
        operand->opr_collation = value->db_collation;
    }
    // The number is 1-based in creation order, the same numbering ade_const_find takes.
    if (number != nullptr) *number = found_number;
    return STATUS_OK;
}

extern "C" int32_t ade_const_gen(AdfControlBlock *cb, void *buffer, DataValue *value,
                                 ExprOperand *operand)
{
    // Identical to ade_const_gen2 without reporting the constant's number.
    return ade_const_gen2(cb, buffer, value, operand, nullptr);
}

extern "C" int32_t ade_instr_gen(AdfControlBlock *cb, void *buffer, int32_t opcode, int32_t segment,
                                 int32_t count, ExprOperand *operands, int32_t *query_constant,
                                 int32_t *bad_operand)
{
    // ADE_COPY_NOMERGE is stored as ADE_COPY with merging off. Operand 0 also gets kNoMergeMark,
    // so later copies never merge into it.
    bool may_merge = true;
    if (opcode == ADE_COPY_NOMERGE) {
        opcode = ADE_COPY;
        may_merge = false;
    }
    Cx cx{static_cast<unsigned char *>(buffer)};
    if (cx.b == nullptr || !building(cx.b)) return not_building(cb, __LINE__);
    // The segment must be between 1 and ADE_SEGMENT_COUNT.
    if (segment < 1 || segment > ADE_SEGMENT_COUNT) return fail(cb, ADE_ERR_BAD_SEGMENT, __LINE__);
    if (cb != nullptr) {
        // The error block is cleared, so later reads reflect only this call.
        cb->err_block.err_code = 0;
        cb->err_block.reported_code = 0;
        cb->err_block.source_file = nullptr;
        cb->err_block.source_line = 0;
    }
    // The record holds the count in an i16.
    if (count < 0 || count > INT16_MAX || (count > 0 && operands == nullptr))
        return fail(cb, ADE_ERR_OPERAND_COUNT, __LINE__);

    // ADE_SEGF_BRANCHES tells ade_verify_labs which segments to visit.
    if (is_branch(opcode)) cx.add_flags(segment, ADE_SEGF_BRANCHES);
    if (opcode == ADE_VLT_PLACE) cx.add_flags(segment, ADE_SEGF_VLT_LONG);

    const Gen g{cb, operands, count, bad_operand};
    int16_t kind = ADE_NPI_IGNORE;
    FunctionInstanceDescriptor resolved{};
    const FunctionInstanceDescriptor *fi = nullptr;
    int32_t st = STATUS_OK;
    // An opcode in the operator range with a table row gets check_operator. Anything else must be
    // a function instance, whose descriptor then proposes the pre-instruction kind.
    if (opcode >= ADE_FIRST_OPERATOR && opcode <= ADE_LAST_OPERATOR &&
        operator_rule(opcode) != nullptr) {
        st = check_operator(g, *operator_rule(opcode), segment, &kind);
        if (st != STATUS_OK) return st;
        // Copying a non-null value into a nullable destination needs the null indicator set, hence
        // SET_SKIP.
        if (opcode == ADE_COPY && operands[0].opr_dt < 0 && operands[1].opr_dt >= 0)
            kind = ADE_NPI_SET_SKIP;
        if (opcode == ADE_VLT_PLACE && load<int16_t>(cx.b, kNvlt) >= INT16_MAX)
            return fail(cb, ADE_ERR_TOO_MANY_VLTS, __LINE__);
    } else {
        st = check_instance(g, opcode, &resolved, &fi);
        if (st != STATUS_OK) return st;
        kind = fi->fi_npreinst;
    }
    kind = decide_preinst(kind, opcode, segment, operands, count, fi);

    // The pre-instruction gets one operand for each operand pick selects.
    int32_t pre_count = 0;
    if (kind != ADE_NPI_IGNORE)
        for (int32_t i = 0; i < count; ++i)
            if (pick(kind, operands, i)) ++pre_count;
    const int64_t pre_size = kind != ADE_NPI_IGNORE ? instr_size(pre_count) : 0;
    const int64_t total = pre_size + instr_size(count);
    // Room for both records is checked before anything is linked or stored.
    if (total > cx.room()) return fail(cb, ADE_ERR_NO_ROOM, __LINE__);

    if (query_constant != nullptr && reads_query_constants(opcode)) *query_constant = 1;

    // Only a copy with no pre-instruction may be merged. When merged, nothing is appended and the
    // counts stay as they were.
    if (opcode == ADE_COPY && kind == ADE_NPI_IGNORE && may_merge &&
        merge_copy(cx, segment, operands))
        return STATUS_OK;

    // Append: the pre-instruction, then the served instruction.
    const int32_t at = cx.used();
    // The served instruction follows its pre-instruction directly, so the pre-instruction's next
    // link points at it.
    const int32_t served = static_cast<int32_t>(at + pre_size);
    const int32_t prev_last = cx.last(segment);
    // Appending to an empty segment sets its first offset, otherwise the old last's link.
    if (prev_last >= 0)
        cx.set_next(prev_last, at);
    else
        cx.set_first(segment, at);
    // The segment count grows by 1, or by 2 with a pre-instruction.
    int32_t added = 1;
    if (kind != ADE_NPI_IGNORE) {
        cx.set_next(at, served);
        store<int16_t>(cx.b, at + kOpcode, kind);
        store<int16_t>(cx.b, at + kCount, static_cast<int16_t>(pre_count));
        int32_t k = 0;
        for (int32_t i = 0; i < count; ++i) {
            if (!pick(kind, operands, i)) continue;
            ExprOperand o = operands[i];
            // Pre-instruction operands are never marked; the no-merge mark belongs only to the
            // served copy.
            o.opr_mark = 0;
            cx.put_operand(opnd_at(at, k++), o);
        }
        added = 2;
    }
    cx.set_next(served, -1);
    store<int16_t>(cx.b, served + kOpcode, static_cast<int16_t>(opcode));
    store<int16_t>(cx.b, served + kCount, static_cast<int16_t>(count));
    // An aggregate's or a nullable-result instance's operand 0 keeps its nullable form even under
    // a pre-instruction.
    const bool keep_op0 = fi != nullptr && (fi->fi_type == ADI_AGGREGATE || fi->fi_dtresult < 0);
    int16_t max_base = load<int16_t>(cx.b, kMaxBase);
    for (int32_t i = 0; i < count; ++i) {
        ExprOperand o = operands[i];
        o.opr_mark = (i == 0 && opcode == ADE_COPY && !may_merge) ? kNoMergeMark : 0;
        if (o.opr_base > max_base) max_base = o.opr_base;
        // Operands covered by a pre-instruction are stored as non-nullable. Example: type -30 of
        // length 3 becomes type 30 of length 2. An unknown length stays unknown.
        if (kind != ADE_NPI_IGNORE && o.opr_dt < 0 && !(i == 0 && keep_op0)) {
            o.opr_dt = absdt(o.opr_dt);
            if (o.opr_len != ADE_LEN_UNKNOWN) --o.opr_len;
        }
        const int64_t slot = opnd_at(served, i);
        // For a label operand the caller's copy learns this slot's offset, the link that
        // ade_lab_resolve later follows.
        if (o.opr_base == ADE_LABEL_BASE) operands[i].opr_offset = slot;
        // Key build's operand 4 carries an operator id, not a value, so it sets no flags.
        const bool exempt = opcode == ADE_KEY_BUILD && i == 4;
        if (!exempt && operands[i].opr_len == ADE_LEN_UNKNOWN)
            cx.add_flags(segment, ADE_SEGF_VLT_LONG);
        if (!exempt && opcode != ADE_VLT_PLACE) {
            uint32_t stat = 0;
            const int16_t dt = operands[i].opr_dt;
            // The flag tests use the caller's operand, not the stripped copy. A type adi_dtinfo
            // marks as a large object also flags the segment.
            if (dt != 0 && dt != INT16_MIN && adi_dtinfo(nullptr, dt, &stat) == STATUS_OK &&
                (stat & DT_STAT_LARGE_OBJECT))
                cx.add_flags(segment, ADE_SEGF_VLT_LONG);
        }
        cx.put_operand(slot, o);
    }
    // The header updates come last, after all operands are written.
    store<int16_t>(cx.b, kMaxBase, max_base);
    cx.set_last(segment, served);
    cx.set_count(segment, cx.count(segment) + added);
    if (opcode == ADE_VLT_PLACE)
        store<int16_t>(cx.b, kNvlt, static_cast<int16_t>(load<int16_t>(cx.b, kNvlt) + 1));
    // used advances by the full total computed before any writes.
    store<int32_t>(cx.b, kUsed, static_cast<int32_t>(at + total));
    return STATUS_OK;
}

// The label's offset heads a chain of slots whose offset fields link onward, with 0 ending it.
// Each slot is pointed at used, where the next instruction will go.
extern "C" void ade_lab_resolve(AdfControlBlock *cb, void *buffer, const ExprOperand *label)
{
    Cx cx{static_cast<unsigned char *>(buffer)};
    if (cx.b == nullptr || label == nullptr) return;
    const int64_t used = cx.used();
    // No chain can have more links than there are operand slots.
    const int64_t max_steps = (used - ADE_HEADER_SIZE) / ADE_OPERAND_SIZE;
    int64_t link = label->opr_offset;
    for (int64_t step = 0; link != 0; ++step) {
        // Each link must be an 8-aligned slot past the first instruction head, wholly inside used,
        // and still carrying ADE_LABEL_BASE.
        const bool slot = link >= ADE_HEADER_SIZE + ADE_INSTR_HEAD_SIZE && link % 8 == 0 &&
                          link + ADE_OPERAND_SIZE <= used &&
                          load<int16_t>(cx.b, link + 6) == ADE_LABEL_BASE;
        // The error is reported through cb only; the function returns nothing. Slots already
        // rewritten stay rewritten.
        if (!slot || step >= max_steps) {
            internal(cb, "ade label chain", __LINE__);
            return;
        }
        // The onward link is read before the slot's offset is overwritten.
        const int64_t following = load<int64_t>(cx.b, link + 8);
        store<int64_t>(cx.b, link + 8, used);
        link = following;
    }
}

extern "C" void ade_verify_labs(AdfControlBlock *, void *buffer)
{
    Cx cx{static_cast<unsigned char *>(buffer)};
    if (cx.b == nullptr) return;
    for (int32_t s = 1; s <= ADE_SEGMENT_COUNT; ++s) {
        const int32_t count = cx.count(s);
        // Only non-empty segments that took a branch are visited.
        if (count <= 0 || !(cx.flags(s) & ADE_SEGF_BRANCHES)) continue;
        const int32_t last = cx.last(s);
        // The end of the segment's last instruction, the aim for targets past every instruction.
        const int64_t end = int64_t{last} + instr_size(cx.nops(last));
        int32_t cur = cx.first(s);
        for (int32_t k = 0; cur >= 0 && k < count; ++k, cur = cx.next(cur)) {
            const int32_t after = cx.next(cur);
            const int16_t op = cx.opcode(cur);
            if (!is_branch(op)) continue;
            // These two branches carry two targets, in operands 0 and 1; the others carry one.
            const int32_t targets =
                (op == ADE_JUMP_IF_TRUE || op == ADE_JUMP_EXIT_UNLESS_TRUE) ? 2 : 1;
            for (int32_t i = 0; i < targets && i < cx.nops(cur); ++i) {
                const int64_t at = opnd_at(cur, i) + 8;
                const int64_t t = load<int64_t>(cx.b, at);
                // The first instruction after the branch at or above the
                // target: a target at or before the branch becomes the
                // instruction after it, never a backward jump.
                // A final branch can only aim at the end.
                int64_t aim = end;
                int32_t y = after;
                // Example: instructions at 300, 356 and 420 with a branch at 300 aiming at 400 get
                // the target 420.
                for (int32_t j = k + 1; y >= 0 && j < count; ++j, y = cx.next(y)) {
                    if (y >= t) {
                        aim = y;
                        break;
                    }
                }
                if (aim != t) store<int64_t>(cx.b, at, aim);
            }
        }
    }
}

namespace {

// Base ids treated as character data when deciding whether a pattern mode is needed.
bool character_type(int16_t dt)
{
    switch (absdt(dt)) {
        case 20:
        case 21:
        case 22:
        case 26:
        case 27:
        case 28:
        case 32:
        case 37: return true;
        default: return false;
    }
}

// The three opcodes that change pattern mode in ade_end_comp's scan.
bool is_mode(int16_t op)
{
    return op == ADE_QPAT_ON || op == ADE_QPAT_OFF || op == ADE_QPAT_TOGGLE;
}

// Unlinks every instruction of the segment that the test picks; the last
// offset is updated only when asked.
template <typename Pick> void unlink_if(Cx &cx, int32_t s, Pick picked, bool update_last)
{
    // prev tracks the last kept instruction, so an unlinked one is bridged from there.
    int32_t prev = -1;
    int32_t cur = cx.first(s);
    const int32_t count = cx.count(s);
    int32_t kept = count;
    // Bounded by the stored count, so a damaged chain cannot loop forever.
    for (int32_t k = 0; cur >= 0 && k < count; ++k) {
        const int32_t nxt = cx.next(cur);
        if (picked(cx.opcode(cur))) {
            if (prev >= 0)
                cx.set_next(prev, nxt);
            else
                cx.set_first(s, nxt);
            // Without update_last the segment's last offset may still name an unlinked
            // instruction.
            if (update_last && cx.last(s) == cur) cx.set_last(s, prev);
            --kept;
        } else {
            prev = cur;
        }
        cur = nxt;
    }
    // The count becomes the number of instructions kept.
    cx.set_count(s, kept);
}

}  // namespace

extern "C" int32_t ade_end_comp(AdfControlBlock *cb, void *buffer, int32_t *used)
{
    Cx cx{static_cast<unsigned char *>(buffer)};
    // A null buffer succeeds without reporting a used length.
    if (cx.b == nullptr) return STATUS_OK;
    // From here building() is false, and the generators reject the buffer.
    store<int16_t>(cx.b, kMajor, int16_t{ADE_VERSION_MAJOR});
    store<int16_t>(cx.b, kMinor, int16_t{ADE_VERSION_MINOR});

    // A main segment ending in an exit does not need it.
    const int32_t last2 = cx.last(ADE_SEG_MAIN);
    // A trailing ADE_EXIT_UNLESS_TRUE in a main segment of more than one instruction is dropped.
    // Its bytes are given back when they were the last appended.
    if (cx.count(ADE_SEG_MAIN) > 1 && last2 >= 0 && cx.opcode(last2) == ADE_EXIT_UNLESS_TRUE) {
        const int32_t p = cx.pred(ADE_SEG_MAIN, last2);
        if (p >= 0) {
            cx.set_next(p, -1);
            cx.set_last(ADE_SEG_MAIN, p);
            cx.set_count(ADE_SEG_MAIN, cx.count(ADE_SEG_MAIN) - 1);
            if (int64_t{last2} + ADE_INSTR_HEAD_SIZE == cx.used())
                store<int32_t>(cx.b, kUsed, last2);
        }
    }

    // QUEL mode starts on when both bits of 0x180 are set in the session flags or the query
    // language is QUEL.
    const bool quel =
        cb != nullptr && (((cb->session_flags & 0x180) == 0x180) || cb->query_language == ADF_QUEL);
    for (int32_t s = 1; s <= ADE_SEGMENT_COUNT; ++s) {
        if (cx.count(s) <= 0) continue;
        // Copies folded by merge_copy are unlinked for good, along with the last offset.
        unlink_if(
            cx, s, [](int16_t op) { return op == ADE_MERGED_COPY; }, true);
        if (quel) cx.add_flags(s, ADE_SEGF_QUEL_MODE);
        // mode follows the three pattern opcodes in chain order, starting from the language's
        // default.
        bool mode = quel;
        bool needed = false;
        bool has_mode = false;
        int32_t cur = cx.first(s);
        for (int32_t k = 0; cur >= 0 && k < cx.count(s) && !needed; ++k, cur = cx.next(cur)) {
            const int16_t op = cx.opcode(cur);
            if (op == ADE_QPAT_ON) mode = true;
            if (op == ADE_QPAT_OFF) mode = false;
            if (op == ADE_QPAT_TOGGLE) mode = !mode;
            has_mode = has_mode || is_mode(op);
            // Negative opcodes and instructions without operands are never looked up as instances.
            if (op < 0 || !mode || cx.nops(cur) < 1) continue;
            const FunctionInstanceDescriptor *fi = nullptr;
            if (adi_fidesc(cb, op, &fi) != STATUS_OK || fi == nullptr) continue;
            // Only comparisons with opid 0 or 6 to 10 on a character-typed first operand, met
            // while mode is on, need pattern mode.
            const bool ordering = fi->fi_opid == 0 || (fi->fi_opid >= 6 && fi->fi_opid <= 10);
            if (fi->fi_type == ADI_COMPARISON && ordering &&
                character_type(cx.operand(cur, 0).opr_dt))
                needed = true;
        }
        // When nothing needs it, the segment loses the QUEL flag and its mode instructions.
        if (needed) continue;
        cx.set_flags(s, static_cast<uint16_t>(cx.flags(s) & ~ADE_SEGF_QUEL_MODE));
        if (has_mode) unlink_if(cx, s, is_mode, false);
    }
    if (used != nullptr) *used = cx.used();
    return STATUS_OK;
}

// ---- Queries and adjustments ----------------------------------------------

namespace {

// Error code raised by ade_cxinfo for an unknown request, with the request as argument.
constexpr int32_t kBadRequest = 0x2550F;
// Entries kept in place before memory is taken, and the hard limit on entries.
constexpr int32_t kVltLocal = 100;
constexpr int32_t kVltMax = 32767;

bool counted_varying(int16_t dt)
{
    switch (absdt(dt)) {
        case 21:  // varchar
        case 24:  // byte varying
        case 27:  // nvarchar
        case 37:  // text
        case 41:  // longtext
            return true;
        default: return false;
    }
}

// An instruction at offset in whose head lies inside the used length.
bool head_inside(const Cx &cx, int64_t in)
{
    // The head must lie past the buffer header and wholly inside used.
    return in >= ADE_HEADER_SIZE && in + ADE_INSTR_HEAD_SIZE <= cx.used();
}

// The same, with all its operands.
bool whole_inside(const Cx &cx, int64_t in)
{
    // A negative operand count fails, so instr_size is never applied to it.
    return head_inside(cx, in) && cx.nops(in) >= 0 && in + instr_size(cx.nops(in)) <= cx.used();
}

// Length reserved for one temporary base, as found so far.
struct VltEntry {
    int16_t base;
    int32_t length;
};

// The temporaries' table: local entries, then taken memory.
struct VltTable {
    VltEntry local[kVltLocal];
    // at points at local until grow moves the entries to taken memory.
    VltEntry *at = local;
    int32_t n = 0;
    // Only taken memory is freed; local entries need nothing.
    ~VltTable()
    {
        if (at != local) MEfree(at);
    }
    // Room for one more entry: false when none can be had.
    bool grow()
    {
        // The first growth past 100 takes room for all 32767 entries at once and copies the local
        // ones. Later growth never allocates again.
        if (n < kVltLocal) return true;
        if (n >= kVltMax) return false;
        if (at == local) {
            STATUS ms = OK;
            auto *p = static_cast<VltEntry *>(QXMEreqmem(0, sizeof(VltEntry) * kVltMax, 0, &ms));
            if (p == nullptr) return false;
            std::memcpy(p, local, sizeof local);
            at = p;
        }
        return true;
    }
    // The length found so far for a base index, -1 for none.
    int32_t find(int16_t base) const
    {
        // Searched newest first, so the latest placement for a base wins.
        for (int32_t k = n - 1; k >= 0; --k)
            if (at[k].base == base) return at[k].length;
        return -1;
    }
};

// The 2-byte word at p.
int32_t word_at(const unsigned char *p)
{
    // Unaligned 2-byte read, giving 0 to 65535.
    uint16_t w;
    std::memcpy(&w, p, 2);
    return w;
}

// The length of a -1008 input operand whose length is -1.
bool temp_input_length(const VltTable &t, const ExprOperand &o, const unsigned char *data,
                       int32_t *len)
{
    // Table lengths of non-counted types include 2 extra bytes (added in ade_vlt_space), so they
    // are taken off here.
    int32_t found = t.find(o.opr_base);
    if (found >= 0 && !counted_varying(o.opr_dt)) found -= 2;
    // Without a table entry the length comes from the value. Counted types read their count word
    // plus 2, and type 27 counts 2-byte units, so 5 gives 12. Other types read the word 2 bytes
    // before the data.
    if (found < 0) {
        if (data == nullptr) return false;
        const int16_t a = absdt(o.opr_dt);
        if (counted_varying(a) && a != 27)
            found = word_at(data) + 2;
        else if (a == 27)
            found = 2 * word_at(data) + 2;
        else if (a == 26)
            found = 2 * word_at(data - 2);
        else
            found = word_at(data - 2);
        // A nullable value adds its null byte.
        if (o.opr_dt < 0) found += 1;
    }
    *len = found;
    return true;
}

}  // namespace

extern "C" int32_t ade_cxinfo(AdfControlBlock *cb, void *buffer, int32_t request, void *out)
{
    Cx cx{static_cast<unsigned char *>(buffer)};
    if (cx.b == nullptr || out == nullptr) return internal(cb, "ade cxinfo", __LINE__);
    // Stores the k-th 4-byte result. put16 and putp index 2-byte and pointer-sized slots.
    auto put32 = [out](int32_t k, int32_t v) {
        std::memcpy(static_cast<unsigned char *>(out) + 4 * k, &v, 4);
    };
    auto put16 = [out](int32_t k, int16_t v) {
        std::memcpy(static_cast<unsigned char *>(out) + 2 * k, &v, 2);
    };
    auto putp = [out](int32_t k, void *v) {
        std::memcpy(static_cast<unsigned char *>(out) + sizeof v * k, &v, sizeof v);
    };
    // An empty segment has no instruction to point at.
    auto addr = [&cx](int32_t off) -> void * { return off < 0 ? nullptr : cx.b + off; };
    switch (request) {
        case 1: put32(0, cx.size()); break;
        case 2: put32(0, cx.used()); break;
        case 3:
            // Per-segment requests report segments 1 to 3 only.
            for (int32_t s = 1; s <= 3; ++s) put32(s - 1, cx.count(s));
            break;
        case 4: put32(0, load<int16_t>(cx.b, kNconst)); break;
        case 5: put32(0, load<int16_t>(cx.b, kNvlt)); break;
        case 6: put32(0, load<int16_t>(cx.b, kMaxBase)); break;
        case 7: put32(0, load<int16_t>(cx.b, kAlignWord)); break;
        case 8:
            put16(0, load<int16_t>(cx.b, kMajor));
            put16(1, load<int16_t>(cx.b, kMinor));
            break;
        case 9: put32(0, ADE_HEADER_SIZE); break;
        case 10:
            for (int32_t s = 1; s <= 3; ++s) put32(s - 1, cx.first(s));
            break;
        case 11:
            for (int32_t s = 1; s <= 3; ++s) putp(s - 1, addr(cx.first(s)));
            break;
        case 12:
            // Instructions laid one after the other in storage, as many as the
            // segment counts, never past the used length.
            for (int32_t s = 1; s <= 3; ++s) {
                // Sums half of each instruction's size, stepping by size and not by next links.
                // Example: two two-operand instructions give 28 + 28 = 56.
                int64_t half = 0;
                int64_t in = cx.first(s);
                for (int32_t k = 0; k < cx.count(s) && whole_inside(cx, in); ++k) {
                    half += instr_size(cx.nops(in)) / 2;
                    in += instr_size(cx.nops(in));
                }
                put32(s - 1, static_cast<int32_t>(half));
            }
            break;
        case 13:
            put16(0, int16_t{ADE_VERSION_MAJOR});
            put16(1, int16_t{ADE_VERSION_MINOR});
            break;
        case 14:
            for (int32_t s = 1; s <= 3; ++s) put32(s - 1, cx.last(s));
            break;
        case 15:
            for (int32_t s = 1; s <= 3; ++s) putp(s - 1, addr(cx.last(s)));
            break;
        // An unknown request is reported with its number.
        default: return aduErrorFcn(cb, kBadRequest, kUnit, __LINE__, 2, int32_t{4}, &request);
    }
    return STATUS_OK;
}

extern "C" int32_t ade_inform_space(AdfControlBlock *cb, void *buffer, int32_t size)
{
    Cx cx{static_cast<unsigned char *>(buffer)};
    if (cx.b == nullptr) return not_building(cb, __LINE__);
    // While building any size is accepted. After ade_end_comp only a size equal to used is, such
    // as 1896 for a buffer using 1896 bytes.
    if (!building(cx.b) && size != cx.used()) return not_building(cb, __LINE__);
    store<int32_t>(cx.b, kSize, size);
    return STATUS_OK;
}

extern "C" int32_t ade_const_find(AdfControlBlock *cb, void *buffer, int32_t number,
                                  ExprOperand *operand, DataValue *value)
{
    Cx cx{static_cast<unsigned char *>(buffer)};
    if (cx.b == nullptr || !building(cx.b)) return not_building(cb, __LINE__);
    const int32_t nconst = load<int16_t>(cx.b, kNconst);
    // An out-of-range number returns STATUS_ERROR without reporting an error through cb.
    if (number < 1 || number > nconst) return STATUS_ERROR;
    int32_t rec = load<int32_t>(cx.b, kLastConst);
    // Number 1 is the oldest record. Example: with 5 constants, number 2 lies 3 links back from
    // the newest.
    for (int32_t k = nconst; k > number; --k) {
        // Each link is checked to lie inside the used part before it is read.
        if (rec < ADE_HEADER_SIZE || rec + ADE_CONST_HEAD_SIZE > cx.used()) return STATUS_ERROR;
        rec = load<int32_t>(cx.b, rec);
    }
    if (rec < ADE_HEADER_SIZE || rec + ADE_CONST_HEAD_SIZE > cx.used()) return STATUS_ERROR;
    const int32_t len = load<int32_t>(cx.b, rec + 4);
    const int16_t dt = load<int16_t>(cx.b, rec + 8);
    const int16_t prec = load<int16_t>(cx.b, rec + 10);
    const int16_t collation = load<int16_t>(cx.b, rec + 12);
    if (operand != nullptr) {
        *operand = ExprOperand{};
        operand->opr_len = len;
        operand->opr_dt = dt;
        operand->opr_base = 0;
        operand->opr_offset = int64_t{rec} + ADE_CONST_HEAD_SIZE;
        operand->opr_prec = prec;
        operand->opr_collation = collation;
    }
    if (value != nullptr) {
        // value points into the buffer, so it stays valid only while the buffer does.
        value->db_data = cx.b + rec + ADE_CONST_HEAD_SIZE;
        value->db_length = len;
        value->db_datatype = dt;
        value->db_prec = prec;
        value->db_collation = collation;
        value->db_metaloc = load<int16_t>(cx.b, rec + 14);
    }
    return STATUS_OK;
}

extern "C" void ade_map_base(void *buffer, int32_t old_base, int32_t new_base)
{
    Cx cx{static_cast<unsigned char *>(buffer)};
    if (cx.b == nullptr) return;
    for (int32_t s = 1; s <= ADE_SEGMENT_COUNT; ++s) {
        if (cx.count(s) <= 0) continue;
        const int32_t last = cx.last(s);
        int32_t in = cx.first(s);
        // The walk stops at the last offset, at the stored count, or at an instruction not wholly
        // inside used.
        for (int32_t k = 0; in >= 0 && in <= last && k < cx.count(s) && whole_inside(cx, in);
             ++k, in = cx.next(in)) {
            for (int32_t i = 0; i < cx.nops(in); ++i) {
                // The base field sits 6 bytes into each operand slot.
                const int64_t at = opnd_at(in, i) + 6;
                if (load<int16_t>(cx.b, at) == old_base)
                    store<int16_t>(cx.b, at, static_cast<int16_t>(new_base));
            }
        }
    }
}

extern "C" int32_t ade_vlt_space(AdfControlBlock *cb, void *buffer, void **bases, int32_t *count)
{
    Cx cx{static_cast<unsigned char *>(buffer)};
    // *count is zeroed first, so every early return leaves 0.
    if (count != nullptr) *count = 0;
    if (cx.b == nullptr || count == nullptr) return internal(cb, "ade vlt space", __LINE__);
    // Without ADE_VLT_PLACE instructions no temporary space is needed.
    if (load<int16_t>(cx.b, kNvlt) <= 0) return STATUS_OK;
    const int16_t max_base = load<int16_t>(cx.b, kMaxBase);
    // A base index past max_base or with a null base gives null data. temp_input_length can then
    // only use the table.
    auto data_of = [&](const ExprOperand &o) -> unsigned char * {
        if (bases == nullptr || o.opr_base < 0 || o.opr_base > max_base) return nullptr;
        auto *b = static_cast<unsigned char *>(bases[o.opr_base]);
        return b == nullptr ? nullptr : b + o.opr_offset;
    };

    VltTable t;
    bool seen_temp = false;
    int32_t in = cx.first(ADE_SEG_VLT);
    for (int32_t k = 0; in >= 0 && k < cx.count(ADE_SEG_VLT); ++k, in = cx.next(in)) {
        if (!whole_inside(cx, in)) return internal(cb, "ade vlt chain", __LINE__);
        const int16_t op = cx.opcode(in);
        const int32_t nops = cx.nops(in);
        if (op == ADE_VLT_PLACE) {
            if (nops < 2) return internal(cb, "ade vlt nops", __LINE__);
            if (!t.grow()) return fail(cb, ADE_ERR_TOO_MANY_VLTS, __LINE__);
            // Operand 0 carries the length rule and its base. Operand 1 carries the result's type,
            // precision and collation. Inputs start at operand 2.
            const ExprOperand rule = cx.operand(in, 0);
            const ExprOperand res = cx.operand(in, 1);
            LengthSpec spec{};
            spec.fid_rltype = rule.opr_dt;
            spec.fid_rlength = rule.opr_len;
            spec.rl_prec = rule.opr_prec;
            DataValue result{};
            result.db_datatype = res.opr_dt;
            result.db_prec = res.opr_prec;
            result.db_collation = res.opr_collation;
            DataValue inputs[ADI_MAX_RESOLVE_ARGS];
            DataValue *ptrs[ADI_MAX_RESOLVE_ARGS];
            const int32_t ninputs = nops - 2;
            if (ninputs > ADI_MAX_RESOLVE_ARGS) return internal(cb, "ade vlt nops", __LINE__);
            for (int32_t i = 0; i < ninputs; ++i) {
                const ExprOperand o = cx.operand(in, i + 2);
                DataValue &v = inputs[i];
                v = DataValue{};
                v.db_data = data_of(o);
                v.db_datatype = o.opr_dt;
                v.db_prec = o.opr_prec;
                v.db_collation = o.opr_collation;
                v.db_length = o.opr_len;
                // An input of unknown length is sized from earlier placements or from its data.
                // Failing both ends the call.
                if (o.opr_len == ADE_LEN_UNKNOWN &&
                    !temp_input_length(t, o, static_cast<unsigned char *>(v.db_data), &v.db_length))
                    return internal(cb, "ade vlt base", __LINE__);
                ptrs[i] = &v;
            }
            // Cleared so that a code read after a failure comes from this computation.
            cb->err_block.err_code = 0;
            if (adi_0calclen(cb, &spec, ninputs, ptrs, 0, &result) != STATUS_OK) {
                // A failing computation fails the call under its own code;
                // never a partial count that would let the placement overrun.
                const int32_t code = cb->err_block.err_code;
                // A code left by adi_0calclen is reported under this unit. With none, an internal
                // error is raised.
                int32_t st = code != 0 ? aduErrorFcn(cb, code, kUnit, __LINE__, 0) : 0;
                if (st == STATUS_OK) st = fail(cb, E_ADF9999_INTERNAL_ERROR, __LINE__);
                return st;
            }
            int32_t len = result.db_length;
            // Non-counted results reserve 2 more bytes, matching the 2 temp_input_length takes
            // off.
            if (!counted_varying(result.db_datatype)) len += 2;
            t.at[t.n++] = VltEntry{rule.opr_base, len};
            seen_temp = true;
        } else if (seen_temp &&
                   (op == ADE_COPY || op == ADE_COPY_SETNULL || op == ADE_COPY_SKIPNULL) &&
                   nops >= 1) {
            const ExprOperand dst = cx.operand(in, 0);
            for (int32_t e = 0; e < t.n; ++e)
                if (t.at[e].base == dst.opr_base && dst.opr_len > t.at[e].length)
                    t.at[e].length = dst.opr_len;
        }
    }
    int64_t sum = 0;
    // Each entry is added and the sum rounded up to 8. Example: lengths 5 and 10 give 8, then 18
    // rounded to 24.
    for (int32_t e = 0; e < t.n; ++e) sum = (sum + t.at[e].length + 7) & ~int64_t{7};
    // A sum past INT32_MAX is reported like too many temporaries.
    if (sum > INT32_MAX) return fail(cb, ADE_ERR_TOO_MANY_VLTS, __LINE__);
    *count = static_cast<int32_t>(sum);
    return STATUS_OK;
}

extern "C" void *ade_countstar_loc(ExprExecBlock *xb, char *single, char *is64)
{
    // Both flags are cleared first, so a null return leaves them 0.
    if (single != nullptr) *single = 0;
    if (is64 != nullptr) *is64 = 0;
    // Base 0 is the compiled buffer itself, read here for its header and main segment.
    if (xb == nullptr || xb->xb_bases == nullptr || xb->xb_bases[0] == nullptr) return nullptr;
    Cx cx{static_cast<unsigned char *>(xb->xb_bases[0])};
    const int16_t max_base = load<int16_t>(cx.b, kMaxBase);
    void **bases = xb->xb_bases;
    // With an extended bases table in use, entries 0, 1 and 4 are copied into it and entry 3
    // cleared. Lookups then go through it.
    if (max_base >= ADE_EXT_BASES && bases[ADE_EXT_BASES] != nullptr) {
        void **ext = static_cast<void **>(bases[ADE_EXT_BASES]);
        ext[0] = bases[0];
        ext[1] = bases[1];
        ext[4] = bases[4];
        ext[3] = nullptr;
        bases = ext;
    }
    const int32_t n = cx.count(ADE_SEG_MAIN);
    int32_t in = cx.first(ADE_SEG_MAIN);
    for (int32_t k = 0; in >= 0 && k < n && whole_inside(cx, in); ++k, in = cx.next(in)) {
        const int16_t op = cx.opcode(in);
        // Only these six opcodes are looked for; the first one found in the main segment decides
        // the result.
        if (op != 90 && op != 396 && op != 2184 && op != 2185 && op != 2486 && op != 2487) continue;
        if (cx.nops(in) < 1) return nullptr;
        const ExprOperand acc = cx.operand(in, 0);
        if (acc.opr_base < 0 || acc.opr_base > max_base || bases[acc.opr_base] == nullptr)
            return nullptr;
        // single is 1 when the main segment holds just this instruction.
        if (single != nullptr) *single = n == 1 ? 1 : 0;
        if (is64 != nullptr) *is64 = (op == 2184 || op == 2185 || op == 2487) ? 1 : 0;
        // The result is the address of operand 0's bytes in its base.
        return static_cast<unsigned char *>(bases[acc.opr_base]) + acc.opr_offset;
    }
    return nullptr;
}
