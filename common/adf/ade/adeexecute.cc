// The interpreter: ade_execute_cx runs one segment of a finished compiled
// expression.  It walks the segment's chain, copies each instruction's
// operands out of the buffer and computes their addresses once, and
// performs the instruction through one switch: a NULL pre-instruction, an
// expression operator, an instance performed inline, a session instance
// through its function language, or any other instance through the routine
// of its lookup row.
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "ade.h"
#include "adeexec.h"
#include "adeint.h"
#include "adf.h"
#include "adires.h"

// Runs one segment of a compiled expression held in a byte buffer. ade_execute_cx reads the header
// through load, builds one AdeRun that every helper shares (condition, status, bases, limits), and
// then follows the instruction chain strictly forward. For each instruction it copies the
// operands, resolves their addresses against the base array, and dispatches to pre_instruction, to
// the operator and inline routines, to call_session, or to call_row. Each step's status, end code,
// jump and skip flag then decide whether the run continues, resumes later or stops. Every
// multi-byte field is read as little-endian, which this assertion checks for the host.
static_assert(std::endian::native == std::endian::little, "the format is little-endian");

namespace {

constexpr const char *kUnit = "adeexecute.cc";
// Error code that ade_internal reports for any internal inconsistency found while running; the
// text passed with it names the check that failed.
constexpr int32_t kInternal = 0x29998;

// Field offsets of the byte format.
constexpr int64_t kUsed = 8;
// Offset of the first segment descriptor; segment k's descriptor starts at 40 + (k - 1) *
// ADE_SEGMENT_DESC_SIZE.
constexpr int64_t kSegments = 40;
// Offset of the highest base index the expression uses; every operand's base index is checked
// against it before its address is formed.
constexpr int64_t kMaxBase = 140;

// Reads a field of type T at a byte offset by memcpy, so the buffer needs no alignment for T and
// no pointer cast is made.
template <typename T> T load(const void *p, int64_t off)
{
    T v;
    std::memcpy(&v, static_cast<const unsigned char *>(p) + off, sizeof v);
    return v;
}

// Statuses that count as success for comparisons and result handling; anything else is returned to
// the caller unchanged.
bool ok_or_warn(int32_t st) { return st == STATUS_OK || st == STATUS_WARN; }

// True when the base type lies from 96 to 99; ad0_opr2dv marks such values with db_metaloc -1.
bool meta_type(int16_t dt)
{
    const int16_t a = adf_base_type(dt);
    return a >= 96 && a <= 99;
}

// Bit 0 of the last byte of a value of nullable type.
bool null_value(const ExprOperand &o, const unsigned char *a)
{
    // A negative datatype marks a nullable value whose null flag sits in its last byte, so an
    // operand with length 0 or no address is never taken as null.
    return o.opr_dt < 0 && o.opr_len >= 1 && a != nullptr && (a[o.opr_len - 1] & ADF_NULL_BIT);
}

void set_null_byte(const ExprOperand &o, unsigned char *a, unsigned char v)
{
    // Writes the whole last byte, not just the flag bit, and only for a nullable operand with at
    // least one byte.
    if (o.opr_dt < 0 && o.opr_len >= 1 && a != nullptr) a[o.opr_len - 1] = v;
}

// Condition from a comparison result by the instance's operation; -2 when
// the operation leaves the condition unchanged.
int32_t condition_of(int32_t opid, int32_t c)
{
    // Turns a comparison result c into 0 or 1 for the listed operation ids. For example, with c =
    // -1 and opid 7 this gives 1; with c = 1 and opid 421 it also gives 1.
    switch (opid) {
        case 0: return c != 0;
        case 6: return c < 0;
        case 7: return c <= 0;
        case 8: return c == 0;
        case 9: return c > 0;
        case 10: return c >= 0;
        case 80: return c == 0;
        case 81: return c != 0;
        case 421:
        case 425: return c == 1;
        case 422:
        case 426: return c == 0;
        default: return -2;
    }
}

// ---- NULL pre-instructions ---------------------------------------------------

// Returns the status; *skip becomes true when the next instruction is not
// to be performed.
int32_t pre_instruction(AdeRun &run, const AdeStep &s, bool *skip)
{
    // For these four opcodes operand 0 is the result, so the null scan starts at operand 1 and
    // operand 0 only receives the null byte.
    const bool with_result = s.opcode == ADE_NPI_SET_SKIP || s.opcode == ADE_NPI_CMP_SET_SKIP2 ||
                             s.opcode == ADE_NPI_CLR_SKIP || s.opcode == ADE_NPI_CLR_OP0NULL;
    *skip = false;
    // This opcode only clears the null byte of operand 0 and never scans the inputs or skips.
    if (s.opcode == ADE_NPI_CLR_OP0NULL) {
        if (s.count > 0) set_null_byte(s.ops[0], s.addr[0], 0);
        return STATUS_OK;
    }
    bool any_null = false;
    // Stops at the first null input; with no inputs any_null stays false and nothing is skipped.
    for (int32_t i = with_result ? 1 : 0; i < s.count && !any_null; ++i)
        any_null = null_value(s.ops[i], s.addr[i]);
    switch (s.opcode) {
        case ADE_NPI_SET_SKIP:
            if (s.count > 0) set_null_byte(s.ops[0], s.addr[0], any_null ? 1 : 0);
            *skip = any_null;
            break;
        case ADE_NPI_SKIP:
            // Leaves a flag in the exec block for the caller instead of changing the result.
            if (any_null) run.xb->xb_nullskip = 1;
            *skip = any_null;
            break;
        case ADE_NPI_CMP_SET_SKIP:
            // A null input makes the comparison unknown instead of true or false, and the
            // comparison itself is then skipped.
            if (any_null) run.condition = ADE_UNKNOWN;
            *skip = any_null;
            break;
        case ADE_NPI_CMP_SET_SKIP2:
            if (s.count > 0) set_null_byte(s.ops[0], s.addr[0], any_null ? 1 : 0);
            if (any_null) run.condition = ADE_UNKNOWN;
            *skip = any_null;
            break;
        case ADE_NPI_CLR_SKIP:
            // The null byte of the result is cleared only when no input is null; otherwise the
            // result is left as it is and the run is flagged.
            if (any_null)
                run.xb->xb_nullskip = 1;
            else if (s.count > 0)
                set_null_byte(s.ops[0], s.addr[0], 0);
            *skip = any_null;
            break;
        case ADE_NPI_CKONLY:
            // A null input here is an error instead of a skip, so the caller's loop stops with
            // that status.
            if (any_null) return aduErrorFcn(run.cb, ADE_ERR_NULL_TO_NONNULL, kUnit, __LINE__, 0);
            break;
        default: break;
    }
    return STATUS_OK;
}

// ---- Calls through routines ------------------------------------------------------

constexpr int32_t kMaxByCount = 18;

using DV = DataValue *;

// Whether two values share any byte.
bool shares_bytes(const DataValue *a, const DataValue *b)
{
    // Empty, absent or zero-length values never count as sharing.
    if (a == nullptr || b == nullptr || a->db_data == nullptr || b->db_data == nullptr ||
        a->db_length <= 0 || b->db_length <= 0)
        return false;
    const auto pa = reinterpret_cast<uintptr_t>(a->db_data),
               pb = reinterpret_cast<uintptr_t>(b->db_data);
    // Half-open ranges overlap when each starts before the other ends. For example, a at 100 with
    // length 10 and b at 105 with length 4 give 100 < 109 and 105 < 110, so they share.
    return pa < pb + static_cast<uintptr_t>(b->db_length) &&
           pb < pa + static_cast<uintptr_t>(a->db_length);
}

// Calls r with the control block followed by one DataValue pointer for each index in I; the pack
// expansion builds the parameter list of that exact length.
template <std::size_t... I>
int32_t call_listed(ADF_ROUTINE r, AdfControlBlock *cb, DV *v, std::index_sequence<I...>)
{
    using Fn = int32_t (*)(AdfControlBlock *, decltype(I, DV{})...);
    return ade_routine_as<Fn>(r)(cb, v[I]...);
}

// The routine with the listed values (count of them, 1 to 18).
int32_t call_by_count(ADF_ROUTINE r, AdfControlBlock *cb, DV *v, int32_t n)
{
    // Each case gives a routine type with exactly k value arguments; a count outside 1 to 18 gives
    // STATUS_ERROR and no call is made.
    switch (n) {
#define ADE_CALL_CASE(k)                                                                           \
    case k: return call_listed(r, cb, v, std::make_index_sequence<k>{});
        ADE_CALL_CASE(1)
        ADE_CALL_CASE(2)
        ADE_CALL_CASE(3)
        ADE_CALL_CASE(4)
        ADE_CALL_CASE(5)
        ADE_CALL_CASE(6)
        ADE_CALL_CASE(7)
        ADE_CALL_CASE(8)
        ADE_CALL_CASE(9)
        ADE_CALL_CASE(10)
        ADE_CALL_CASE(11)
        ADE_CALL_CASE(12)
        ADE_CALL_CASE(13)
        ADE_CALL_CASE(14)
        ADE_CALL_CASE(15)
        ADE_CALL_CASE(16)
        ADE_CALL_CASE(17)
        ADE_CALL_CASE(18)
#undef ADE_CALL_CASE
        default: return STATUS_ERROR;
    }
}

// Fills the descriptors of every operand; a jsonvallist operand with
// entries draws the following operands into its value.  Returns the status;
// *passed gets the descriptors to pass (in operand order), *n their count.
int32_t describe_operands(AdeRun &run, const AdeStep &s, DataValue *dv, DV *passed, int32_t *n)
{
    // k counts the descriptors passed; operands drawn into a jsonvallist are consumed by advancing
    // i and are never passed themselves.
    int32_t k = 0;
    for (int32_t i = 0; i < s.count; ++i) {
        ad0_opr2dv(&s.ops[i], s.addr[i], &dv[i]);
        passed[k++] = &dv[i];
        if (adf_base_type(s.ops[i].opr_dt) != ADE_JSONVALLIST_TYPE) continue;
        // The value must be large enough to hold the list header before its count and key flag are
        // read.
        if (s.ops[i].opr_len < static_cast<int32_t>(sizeof(JsonValueList)))
            return ade_internal(run.cb, "adex jsonvallist", __LINE__);
        unsigned char *list = s.addr[i];
        const int32_t entries = load<int32_t>(list, offsetof(JsonValueList, jl_count));
        if (entries == 0) continue;
        const bool keys = load<uint8_t>(list, offsetof(JsonValueList, jl_has_keys)) != 0;
        // With keys each entry uses two following operands, a key and then a value. For example, 5
        // operands, the list at i = 0 and 2 keyed entries draw 4, which equals 5 - 1 - 0, so the
        // check passes.
        const int64_t drawn = int64_t{entries} * (keys ? 2 : 1);
        if (entries < 0 || entries > ADE_JSONVALLIST_MAX || drawn > s.count - 1 - i)
            return ade_internal(run.cb, "adex jsonvallist", __LINE__);
        for (int32_t e = 0; e < entries; ++e) {
            DataValue d;
            if (keys) {
                ++i;
                ad0_opr2dv(&s.ops[i], s.addr[i], &d);
                // Each descriptor is copied into the list's own array at slot e, so the routine
                // reads keys and values from the list value itself.
                std::memcpy(list + offsetof(JsonValueList, jl_keys) + e * sizeof(DataValue), &d,
                            sizeof d);
            }
            ++i;
            ad0_opr2dv(&s.ops[i], s.addr[i], &d);
            std::memcpy(list + offsetof(JsonValueList, jl_values) + e * sizeof(DataValue), &d,
                        sizeof d);
        }
    }
    *n = k;
    return STATUS_OK;
}

int32_t no_routine(AdeRun &run, const FunctionInstanceDescriptor *fi, int32_t line)
{
    char name[ADI_OPNAME_MAX + 1] = "";
    // The operator name fills in the error message; when it cannot be found the message carries an
    // empty name.
    if (adi_opname(run.cb, fi->fi_opid, name) != STATUS_OK) name[0] = '\0';
    return aduErrorFcn(run.cb, ADE_ERR_NO_ROUTINE, kUnit, line, 2, int32_t{0}, name);
}

// An instance through the routine of its lookup row.
int32_t call_row(AdeRun &run, AdeStep &s, const FunctionInstanceLookup *row)
{
    AdfControlBlock *cb = run.cb;
    const FunctionInstanceDescriptor *fi = row->fl_desc;
    // A row without a descriptor reports its own opcode as the one parameter; ade_execute_cx then
    // stops the run with this status.
    if (fi == nullptr) {
        const int16_t code = static_cast<int16_t>(s.opcode);
        return aduErrorFcn(cb, ADE_ERR_NO_DESCRIPTOR, kUnit, __LINE__, 2, int32_t{2}, &code);
    }
    ADF_ROUTINE r = row->fl_routine;
    if (r == nullptr) return no_routine(run, fi, __LINE__);

    DataValue dv[ADE_MAX_PREPARED];
    DV passed[ADE_MAX_PREPARED];
    int32_t st;
    // Comparison routines take 2 to 4 values plus an output result; the condition changes only on
    // success and only for operations that condition_of maps.
    if (fi->fi_type == ADI_COMPARISON) {
        if (s.count < 2 || s.count > 4) return ade_internal(cb, "adex nops", __LINE__);
        for (int32_t i = 0; i < s.count; ++i) ad0_opr2dv(&s.ops[i], s.addr[i], &dv[i]);
        int32_t c = 0;
        switch (s.count) {
            case 2:
                st = ade_routine_as<int32_t (*)(AdfControlBlock *, DV, DV, int32_t *)>(r)(
                    cb, &dv[0], &dv[1], &c);
                break;
            case 3:
                st = ade_routine_as<int32_t (*)(AdfControlBlock *, DV, DV, DV, int32_t *)>(r)(
                    cb, &dv[0], &dv[1], &dv[2], &c);
                break;
            default:
                st = ade_routine_as<int32_t (*)(AdfControlBlock *, DV, DV, DV, DV, int32_t *)>(r)(
                    cb, &dv[0], &dv[1], &dv[2], &dv[3], &c);
                break;
        }
        if (!ok_or_warn(st)) return st;
        const int32_t cond = condition_of(fi->fi_opid, c);
        if (cond != -2) run.condition = cond;
        return st;
    }
    if (fi->fi_type == ADI_AGGREGATE) {
        if (s.count < 1) return ade_internal(cb, "adex nops", __LINE__);
        // At most three descriptors are filled here, because aggregate routines take at most two
        // values and a raw address.
        for (int32_t i = 0; i < s.count && i < 3; ++i) ad0_opr2dv(&s.ops[i], s.addr[i], &dv[i]);
        if (fi->fi_flags & FI_FLAG_TWO_OPERAND_AGG) {
            if (s.count < 3) return ade_internal(cb, "adex nops", __LINE__);
            // Operands 1 and 2 are the inputs, and operand 0 is passed as a bare address that the
            // routine updates.
            return ade_routine_as<int32_t (*)(AdfControlBlock *, DV, DV, void *)>(r)(
                cb, &dv[1], &dv[2], s.addr[0]);
        }
        // An id or base type above 16383 selects the form that takes operand 0 as a descriptor;
        // the other form takes operand 0 as a raw address.
        const bool user = fi->fi_id > 16383 || adf_base_type(s.ops[0].opr_dt) > 16383;
        if (s.count < 2) return ade_internal(cb, "adex nops", __LINE__);
        if (user)
            return ade_routine_as<int32_t (*)(AdfControlBlock *, DV, DV)>(r)(cb, &dv[0], &dv[1]);
        return ade_routine_as<int32_t (*)(AdfControlBlock *, DV, void *)>(r)(cb, &dv[1], s.addr[0]);
    }

    int32_t n = 0;
    if ((st = describe_operands(run, s, dv, passed, &n)) != STATUS_OK) return st;
    // A routine reads its inputs while it writes its result: an input that
    // shares bytes with the result is passed as a copy taken before the call
    // (never the work area, which the routine writes).
    DataValue copies[ADE_MAX_PREPARED];
    // The copied bytes live in these vectors until the function returns, so each substituted
    // descriptor stays valid through the call.
    std::vector<unsigned char> saved[ADE_MAX_PREPARED];
    // With a work area the last descriptor is excluded from the overlap check, so it is never
    // copied.
    const int32_t inputs_end = (fi->fi_flags & FI_FLAG_WORKAREA) ? n - 1 : n;
    // The loop starts at 1 because descriptor 0 is the result the routine writes.
    for (int32_t i = 1; i < inputs_end && i < ADE_MAX_PREPARED; ++i) {
        if (!shares_bytes(passed[0], passed[i])) continue;
        const auto *from = static_cast<const unsigned char *>(passed[i]->db_data);
        saved[i].assign(from, from + passed[i]->db_length);
        copies[i] = *passed[i];
        copies[i].db_data = saved[i].data();
        passed[i] = &copies[i];
    }
    if (fi->fi_flags & 0x2) {
        // This form receives the count and the descriptor array in operand order, result first.
        st = ade_routine_as<int32_t (*)(AdfControlBlock *, int32_t, DV *)>(r)(cb, n, passed);
    } else {
        if (n < 1 || n > kMaxByCount) return ade_internal(cb, "adex nops", __LINE__);
        // Operands 1, 2, ..., then operand 0.
        DV order[kMaxByCount];
        // The result moves to the end. For example, with n = 3 the order is operand 1, operand 2,
        // operand 0.
        for (int32_t i = 1; i < n; ++i) order[i - 1] = passed[i];
        order[n - 1] = passed[0];
        st = call_by_count(r, cb, order, n);
    }
    // Passes the status and the result length to ade_exec_vlt_result for every call that had at
    // least one descriptor, whether or not the call succeeded.
    if (n > 0) ade_exec_vlt_result(&run, st, passed[0]->db_length);
    // After a successful call with exactly three descriptors and a non-null result,
    // adg_vlup_setnull runs on the result.
    if (n == 3 && ok_or_warn(st) && !adf_is_null(passed[0])) adg_vlup_setnull(passed[0]);
    return st;
}

// A session-registered instance through its function language.
int32_t call_session(AdeRun &run, AdeStep &s, const FunctionInstanceDescriptor *fi)
{
    AdfControlBlock *cb = run.cb;
    const LanguageControlEntry *lang =
        fi->fi_lang < ADF_LANGUAGE_COUNT ? &adf_udf_control[fi->fi_lang] : nullptr;
    void *session = fi->fi_lang < ADF_LANGUAGE_COUNT ? cb->language_sessions[fi->fi_lang] : nullptr;
    const ExprOperand *ptrs[ADE_MAX_PREPARED];
    for (int32_t i = 0; i < s.count; ++i) ptrs[i] = &s.ops[i];
    // The language entry points receive the operand descriptors themselves, as an array of
    // pointers, together with the base array, instead of resolved addresses.
    void **operands = reinterpret_cast<void **>(const_cast<ExprOperand **>(ptrs));
    if (fi->fi_type == ADI_AGGREGATE) return ade_internal(cb, "adex udf agg", __LINE__);
    if (fi->fi_type == ADI_COMPARISON) {
        if (lang == nullptr || lang->compare == nullptr)
            return ade_internal(cb, "adex cmp udf", __LINE__);
        int32_t c = 0;
        const int32_t st = lang->compare(session, fi, run.bases, s.count, operands, &c);
        if (!ok_or_warn(st)) return st;
        const int32_t cond = condition_of(fi->fi_opid, c);
        if (cond != -2) run.condition = cond;
        return st;
    }
    if (lang == nullptr || lang->execute == nullptr) return ade_internal(cb, "adex udf", __LINE__);
    const int32_t st = lang->execute(session, fi, run.bases, s.count, operands);
    // Only the declared length of operand 0 is reported to ade_exec_vlt_result.
    if (s.count > 0) ade_exec_vlt_result(&run, st, s.ops[0].opr_len);
    return st;
}

// ---- The run ---------------------------------------------------------------------

struct Fetched {
    int32_t next;
    int16_t opcode;
    int16_t count;
};

// Checks that an instruction with its operands lies inside the used part of
// the buffer and that the chain only goes forward.
bool fetch(const AdeRun &run, int32_t at, int32_t used, Fetched *f)
{
    // The 8-byte head holds next (4 bytes), opcode (2 bytes) and count (2 bytes); the head and all
    // count operands must end within used.
    if (at < ADE_HEADER_SIZE || int64_t{at} + ADE_INSTR_HEAD_SIZE > used) return false;
    f->next = load<int32_t>(run.cx, at);
    f->opcode = load<int16_t>(run.cx, at + 4);
    f->count = load<int16_t>(run.cx, at + 6);
    if (f->count < 0) return false;
    if (int64_t{at} + ADE_INSTR_HEAD_SIZE + int64_t{f->count} * ADE_OPERAND_SIZE > used)
        return false;
    // A strictly forward chain inside a bounded buffer cannot loop, so every run ends.
    return f->next == -1 || f->next > at;
}

// List searches read their own operands, so the main loop neither copies nor checks them and skips
// the variable-length preparation and after-steps for them.
bool is_list_search(int32_t opcode) { return opcode == ADE_IN_LIST || opcode == ADE_NOT_IN_LIST; }

}  // namespace

// ---- Exported -------------------------------------------------------------------------

extern "C" {

void ad0_opr2dv(const ExprOperand *op, void *addr, DataValue *dv)
{
    // The descriptor points straight into the base memory; no bytes are copied.
    dv->db_data = addr;
    dv->db_length = op->opr_len;
    dv->db_datatype = op->opr_dt;
    dv->db_prec = op->opr_prec;
    dv->db_collation = op->opr_collation;
    dv->db_metaloc = meta_type(op->opr_dt) ? -1 : 0;
}

int32_t ade_internal(AdfControlBlock *cb, const char *text, int32_t line)
{
    return aduErrorFcn(cb, kInternal, kUnit, line, 2, int32_t{0}, text);
}

void adg_vlup_setnull(DataValue *v)
{
    // Only nullable values with at least 3 bytes qualify: a 2-byte prefix plus the null byte.
    if (v == nullptr || v->db_data == nullptr || v->db_datatype >= 0 || v->db_length < 3) return;
    auto *d = static_cast<unsigned char *>(v->db_data);
    const int16_t t = adf_base_type(v->db_datatype);
    int64_t at;
    switch (t) {
        case 21:
        case 24:
        case 37:
        // For these types the 2-byte prefix counts bytes; for type 27 it counts 2-byte units. For
        // example, a prefix of 5 gives position 7, or 12 for type 27.
        case 41: at = int64_t{load<uint16_t>(d, 0)} + 2; break;
        case 27: at = 2 * int64_t{load<uint16_t>(d, 0)} + 2; break;
        default: return;
    }
    // Only inside the value and before its null byte.
    if (at < v->db_length - 1) d[at] = d[v->db_length - 1];
}

int32_t ade_read_operand(const AdeRun *run, int32_t at, int32_t i, ExprOperand *op,
                         unsigned char **addr)
{
    std::memcpy(op, run->cx + at + ADE_INSTR_HEAD_SIZE + int64_t{i} * ADE_OPERAND_SIZE, sizeof *op);
    // Returns 0 for a base outside 0..max_base and leaves *addr untouched, while *op is already
    // filled.
    if (op->opr_base < 0 || op->opr_base > run->max_base) return 0;
    *addr =
        reinterpret_cast<unsigned char *>(reinterpret_cast<uintptr_t>(run->bases[op->opr_base]) +
                                          static_cast<uintptr_t>(op->opr_offset));
    return 1;
}

const FunctionInstanceLookup *ade_lookup_row(int32_t fiid)
{
    const ServerControlBlock *b = Adf_globs;
    // Without the global block or its table, or for an id outside 0..max_fi_id, no row is
    // returned.
    if (b == nullptr || b->fi_lookup == nullptr || fiid < 0 || fiid > b->max_fi_id) return nullptr;
    int64_t row;
    // Built-in ids map to themselves; ids from 8192 to 16382 follow the built-ins; ids from 16383
    // start at user_fi_base. For example, with max_builtin_fi_id 500, id 8192 maps to row 8192 +
    // 500 - 8191 = 501.
    if (fiid <= b->max_builtin_fi_id)
        row = fiid;
    else if (fiid < 8192)
        return nullptr;  // between the built-in ids and the added ones
    else if (fiid > 16382)
        row = int64_t{b->user_fi_base} + fiid - 16383;
    else
        row = int64_t{fiid} + b->max_builtin_fi_id - 8191;
    // The row count comes from the table's byte size, so a mapped row past the table's end gives
    // null.
    const int64_t rows = b->fi_lookup_size / static_cast<int32_t>(sizeof(FunctionInstanceLookup));
    if (row < 0 || row >= rows) return nullptr;
    return &b->fi_lookup[row];
}

int32_t ade_performs_inline(int32_t fiid)
{
    // Built from the same three id lists that ade_execute_cx routes inline, so a result of 1 means
    // the run performs that id itself instead of through a lookup row.
    switch (fiid) {
#define ADE_INLINE_CASE(id) case id:
        ADE_INLINE_CMP_IDS(ADE_INLINE_CASE)
        ADE_INLINE_ARITH_IDS(ADE_INLINE_CASE)
        ADE_INLINE_PAT_IDS(ADE_INLINE_CASE)
#undef ADE_INLINE_CASE
        return 1;
        default: return 0;
    }
}

int32_t ade_execute_cx(AdfControlBlock *cb, ExprExecBlock *xb)
{
    if (cb == nullptr || xb == nullptr) return STATUS_ERROR;
    // Outputs and stop flags are reset first, so a call that fails early still leaves a zero value
    // and no stale stop request.
    xb->xb_value = 0;
    xb->xb_nullskip = 0;
    cb->session_flags &= ~static_cast<uint32_t>(ADE_SESS_STOP_ERROR | ADE_SESS_STOP_WARN);
    // Base 0 is the compiled buffer itself, so without it nothing can be read.
    if (xb->xb_bases == nullptr || xb->xb_bases[0] == nullptr)
        return ade_internal(cb, "adex bases", __LINE__);
    if (xb->xb_segment < ADE_SEG_INIT || xb->xb_segment > ADE_SEG_VLT)
        return aduErrorFcn(cb, ADE_ERR_BAD_SEGMENT, kUnit, __LINE__, 0);

    AdeRun run{};
    run.cb = cb;
    run.xb = xb;
    run.cx = static_cast<const unsigned char *>(xb->xb_bases[0]);
    run.bases = xb->xb_bases;
    run.segment = xb->xb_segment;
    const int16_t max_base = load<int16_t>(run.cx, kMaxBase);
    const int32_t used = load<int32_t>(run.cx, kUsed);
    run.used = used;
    run.max_base = max_base;

    // The external base array: entry 6 exists only when the expression
    // uses base indexes up to 6 or more.
    if (max_base >= ADE_EXT_BASES && xb->xb_bases[ADE_EXT_BASES] != nullptr) {
        void **ext = static_cast<void **>(xb->xb_bases[ADE_EXT_BASES]);
        ext[0] = xb->xb_bases[0];
        ext[1] = xb->xb_bases[1];
        ext[4] = xb->xb_bases[4];
        ext[3] = nullptr;
        run.bases = ext;
    }

    // Segment descriptors are numbered from 1. For example, segment 2 starts at 40 +
    // ADE_SEGMENT_DESC_SIZE.
    const int64_t seg = kSegments + int64_t{run.segment - 1} * ADE_SEGMENT_DESC_SIZE;
    const int32_t first = load<int32_t>(run.cx, seg + offsetof(ExprSegment, sg_first));
    run.seg_last = load<int32_t>(run.cx, seg + offsetof(ExprSegment, sg_last));
    run.seg_flags = load<uint16_t>(run.cx, seg + offsetof(ExprSegment, sg_flags));
    int32_t at = first;
    // Only the main segment resumes at a saved instruction; every other segment clears the resume,
    // limit and remaining-room state left from an earlier call.
    if (run.segment == ADE_SEG_MAIN) {
        if (xb->xb_resume != 0) at = xb->xb_resume;
    } else {
        xb->xb_resume = 0;
        xb->xb_limited_base = -1;
        xb->xb_remaining = 0;
    }
    run.condition = ADE_TRUE;
    run.quel_mode = (run.seg_flags & ADE_SEGF_QUEL_MODE) ? 1 : 0;
    const bool careful = (run.seg_flags & ADE_SEGF_VLT_LONG) != 0;
    run.careful = careful ? 1 : 0;
    run.limited = xb->xb_limited_base;
    run.room = xb->xb_remaining;
    // An empty segment succeeds at once with a true value, after settling any variable-length
    // state.
    if (first == -1) {
        xb->xb_value = ADE_TRUE;
        xb->xb_resume = 0;
        ade_exec_vlt_settle(&run);
        return STATUS_OK;
    }

    ExprOperand ops[ADE_MAX_PREPARED];
    unsigned char *addr[ADE_MAX_PREPARED];

    while (at != -1) {
        Fetched f;
        if (!fetch(run, at, used, &f)) return ade_internal(cb, "adex chain", __LINE__);
        AdeStep s{};
        s.at = at;
        s.opcode = f.opcode;
        s.next = f.next;
        s.count = f.count;
        s.ops = ops;
        s.addr = addr;
        s.jump = -1;

        int32_t st = STATUS_OK;
        if (!is_list_search(f.opcode)) {
            // All prepared operands must fit the fixed arrays, which every step shares through
            // s.ops and s.addr.
            if (f.count > ADE_MAX_PREPARED) return ade_internal(cb, "adex nops", __LINE__);
            for (int32_t i = 0; i < f.count; ++i) {
                std::memcpy(&ops[i], run.cx + at + ADE_INSTR_HEAD_SIZE + i * ADE_OPERAND_SIZE,
                            sizeof(ExprOperand));
                const int16_t b = ops[i].opr_base;
                // Each base index is checked against the header's max_base before the address is
                // formed.
                if (b < 0 || b > max_base) return ade_internal(cb, "adex base", __LINE__);
                addr[i] =
                    reinterpret_cast<unsigned char *>(reinterpret_cast<uintptr_t>(run.bases[b]) +
                                                      static_cast<uintptr_t>(ops[i].opr_offset));
            }
            // Segments flagged for long variable-length values prepare each instruction before it
            // runs; a failure there stops the run.
            if (careful && (st = ade_exec_vlt_prepare(&run, &s)) != STATUS_OK) return st;
        }

        bool skip = false;
        switch (f.opcode) {
            case ADE_NPI_SET_SKIP:
            case ADE_NPI_SKIP:
            case ADE_NPI_CMP_SET_SKIP:
            case ADE_NPI_CMP_SET_SKIP2:
            case ADE_NPI_CLR_SKIP:
            case ADE_NPI_CLR_OP0NULL:
            case ADE_NPI_CKONLY: st = pre_instruction(run, s, &skip); break;

            case ADE_VLT_PLACE: st = ade_exec_vlt_place(&run, &s); break;
            case ADE_LONG_FETCH: st = ade_exec_long_fetch(&run, &s); break;

            case ADE_EXIT_UNLESS_TRUE:
            case ADE_SKIP_PAST_EXIT:
            case ADE_TRUTH_NOT:
            case ADE_COPY:
            case ADE_AGG_BEGIN:
            case ADE_AGG_END:
            case ADE_KEY_BUILD:
            case ADE_ORDER_COMPARE:
            case ADE_AGG_END_NONEMPTY:
            case ADE_QPAT_ON:
            case ADE_QPAT_OFF:
            case ADE_QPAT_TOGGLE:
            case ADE_QPAT_ENCODE:
            case ADE_SORT_COMPARE:
            case ADE_PATTERN_ESCAPE:
            case ADE_ADDR_LENGTH:
            case ADE_DESCRIBE:
            case ADE_TEXT_FORM:
            case ADE_JUMP_EXIT_UNLESS_TRUE:
            case ADE_JUMP_IF_TRUE:
            case ADE_JUMP:
            case ADE_JUMP_RESET:
            case ADE_COPY_SETNULL:
            case ADE_AVERAGE_NULL:
            case ADE_NOTNULL_CHECK:
            case ADE_COPY_SKIPNULL:
            case ADE_AVERAGE:
            case ADE_NORMALISE:
            case ADE_AGG_STEP:
            case ADE_AGG_CLEAR:
            case ADE_AGG_END_BY_ID:
            case ADE_BOOL_TRUTH:
            case ADE_IN_LIST:
            case ADE_NOT_IN_LIST:
            case ADE_SINGLETON:
            case ADE_TRUTH_BOOL: st = ade_exec_operator(&run, &s); break;

            // Codes -1 to -4 are never valid; session instance codes start at -5.
            case -4:
            case -3:
            case -2:
            case -1: st = aduErrorFcn(cb, ADE_ERR_BAD_OPCODE, kUnit, __LINE__, 0); break;

#define ADE_INLINE_CASE(id) case id:
                ADE_INLINE_CMP_IDS(ADE_INLINE_CASE)
                st = ade_exec_cmp(&run, &s);
                break;
                ADE_INLINE_ARITH_IDS(ADE_INLINE_CASE)
                st = ade_exec_arith(&run, &s);
                break;
                ADE_INLINE_PAT_IDS(ADE_INLINE_CASE)
                st = ade_exec_pattern(&run, &s);
                break;
#undef ADE_INLINE_CASE

            default:
                if (f.opcode < 0) {
                    // A session instance, or no valid code at all.
                    const FunctionInstanceDescriptor *fi = nullptr;
                    // Session codes map down from -5 to slot 0: for example, -7 selects slot 2.
                    // Codes at or below lowest_session_fiid are rejected.
                    if (f.opcode <= -5 && f.opcode > cb->lowest_session_fiid &&
                        cb->session_fis != nullptr)
                        fi = cb->session_fis[-5 - f.opcode];
                    if (fi == nullptr) {
                        st = aduErrorFcn(cb, ADE_ERR_BAD_OPCODE, kUnit, __LINE__, 0);
                        break;
                    }
                    s.fi = fi;
                    st = call_session(run, s, fi);
                } else {
                    const FunctionInstanceLookup *row = ade_lookup_row(f.opcode);
                    if (row == nullptr) {
                        st = aduErrorFcn(cb, ADE_ERR_BAD_OPCODE, kUnit, __LINE__, 0);
                        break;
                    }
                    s.fi = row->fl_desc;
                    st = call_row(run, s, row);
                    // The descriptor-less row stops the run with its status.
                    if (row->fl_desc == nullptr) return st;
                }
                break;
        }

        // A long fetch may return STATUS_INFO. With the code ADE_INFO_MORE the run stops and hands
        // back the condition so far; any other info is kept as the run status unless a warning
        // came first.
        if (st == STATUS_INFO && f.opcode == ADE_LONG_FETCH) {
            if (cb->err_block.err_code == ADE_INFO_MORE) {
                // More to come: a segment 2 with flag 0x4 resumes at this
                // instruction in the next call.
                xb->xb_value = run.condition;
                xb->xb_resume = 0;
                if (careful) {
                    ade_exec_vlt_settle(&run);
                    // A resume point is saved only for a careful main segment, so the next call
                    // restarts at this same fetch.
                    if (run.segment == ADE_SEG_MAIN) xb->xb_resume = at;
                }
                return STATUS_INFO;
            }
            if (run.status == STATUS_OK) run.status = STATUS_INFO;
        } else if (st == STATUS_WARN) {
            // A warning replaces any earlier info status, and the run continues.
            run.status = STATUS_WARN;
        } else if (st != STATUS_OK) {
            return st;
        }

        if (careful && !is_list_search(f.opcode)) ade_exec_vlt_after(&run, &s);

        // End codes set by a step: 2 returns the status so far, 3 returns success, and in both
        // cases the value is 0; 1 ends the chain normally below.
        if (s.end == 2) {  // early exit with the status so far
            xb->xb_value = 0;
            ade_exec_vlt_settle(&run);
            return run.status;
        }
        if (s.end == 3) {  // an ordering comparison decided
            xb->xb_value = 0;
            ade_exec_vlt_settle(&run);
            return STATUS_OK;
        }

        // Stop requests that a routine leaves in the session flags end the run after its own step
        // has finished.
        if (cb->session_flags & ADE_SESS_STOP_ERROR) return STATUS_ERROR;
        if (cb->session_flags & ADE_SESS_STOP_WARN) return STATUS_WARN;

        if (s.end == 1) break;
        // A jump chosen by the step overrides the chain's next link.
        int32_t next = s.jump >= 0 ? s.jump : f.next;
        // A skip passes over exactly one instruction by taking that instruction's next link; it is
        // checked like any fetched instruction but not performed.
        if (skip && next != -1) {
            Fetched g;
            if (!fetch(run, next, used, &g)) return ade_internal(cb, "adex chain", __LINE__);
            next = g.next;
        }
        // A jump target must also lie ahead of the current instruction, keeping the run finite.
        if (next != -1 && next <= at) return ade_internal(cb, "adex chain", __LINE__);
        at = next;
    }

    // Normal end: the value is the last condition, any resume point is cleared, and the status is
    // OK, info or warning, whichever was recorded.
    xb->xb_value = run.condition;
    xb->xb_resume = 0;
    ade_exec_vlt_settle(&run);
    return run.status;
}

}  // extern "C"
