// Variable-length temporaries and packed output: the careful operand
// preparation of a segment with flag 0x4, the bookkeeping of the limited
// base (the buffer into which segment 2 packs its results one after
// another), ADE_VLT_PLACE (segment 4 lays out temporaries whose length is
// known only at run time) and ADE_LONG_FETCH (the next piece of a long
// value into the limited base, resumed in the next call when the buffer is
// full).
#include <cstdint>
#include <cstring>

#include "ade.h"
#include "adeint.h"
#include "adf.h"
#include "adfint.h"
#include "adilen.h"
#include "adulob.h"

namespace {

// Names this unit in the errors it reports through aduErrorFcn.
constexpr const char *kUnit = "adeexecvlt.cc";
constexpr int32_t kNoRoom = 0x22005;  // a result longer than the room left
// Upper bound on the room handed to adu_redeem for one piece in ade_exec_long_fetch, whatever the
// first operand's length allows.
constexpr int64_t kMaxPiece = 32767;

// Copying through memcpy reads a value of type T from any byte address without needing alignment.
template <typename T> T load(const void *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// These are exactly the type codes whose two-byte count sits at the start of the value, the same
// codes length_from_value reads at a.
bool varying(int16_t t) { return t == 21 || t == 24 || t == 27 || t == 37 || t == 41; }

// Rounds up to a multiple of 8, for example 13 gives 16 and 16 stays 16.
int64_t round8(int64_t n) { return (n + 7) / 8 * 8; }

// The length of a value whose operand length is -1, read from the value.
int64_t length_from_value(int16_t dt, const unsigned char *a)
{
    // The switch uses adf_base_type of dt, while the extra byte at the end depends on the sign of
    // dt itself.
    const int16_t t = adf_base_type(dt);
    int64_t n;
    switch (t) {
        case 21:
        case 24:
        case 37:
        // The count plus its own two bytes, so a count of 5 gives 7.
        case 41: n = int64_t{load<uint16_t>(a)} + 2; break;
        // The count is doubled, so a count of 5 gives 12.
        case 27: n = 2 * int64_t{load<uint16_t>(a)} + 2; break;
        // For the remaining codes the count lies in the two bytes just before the value and does
        // not include them; code 26 doubles it.
        case 26: n = 2 * int64_t{load<uint16_t>(a - 2)}; break;
        default: n = int64_t{load<uint16_t>(a - 2)}; break;
    }
    return dt < 0 ? n + 1 : n;
}

// Opcodes from zero up come from the lookup table; opcodes from -5 down, above
// lowest_session_fiid, index session_fis at -5 - opcode, so -7 reads entry 2. Opcodes -1 to -4 and
// rows without a descriptor give false.
bool comparison_instance(const AdeRun &run, int32_t opcode)
{
    const FunctionInstanceDescriptor *fi = nullptr;
    if (opcode >= 0) {
        const FunctionInstanceLookup *row = ade_lookup_row(opcode);
        if (row != nullptr) fi = row->fl_desc;
    } else if (opcode <= -5 && opcode > run.cb->lowest_session_fiid &&
               run.cb->session_fis != nullptr) {
        fi = run.cb->session_fis[-5 - opcode];
    }
    return fi != nullptr && fi->fi_type == ADI_COMPARISON;
}

bool null_pre_instruction(int32_t opcode)
{
    // The null pre-instructions are the opcodes from ADE_NPI_CKONLY to ADE_NPI_SET_SKIP, both ends
    // included.
    return opcode <= ADE_NPI_SET_SKIP && opcode >= ADE_NPI_CKONLY;
}

}  // namespace

extern "C" {

int32_t ade_exec_vlt_prepare(AdeRun *run, AdeStep *step)
{
    // The operand arrays are the run loop's own copies.
    auto *ops = const_cast<ExprOperand *>(step->ops);
    auto **addr = const_cast<unsigned char **>(step->addr);
    ExprExecBlock *xb = run->xb;
    for (int32_t i = 0; i < step->count; ++i) {
        ExprOperand &o = ops[i];
        const auto base = reinterpret_cast<uintptr_t>(run->bases[o.opr_base]);
        // A resumed instruction writes at the start of the host's new buffer.
        if (i == 0 && xb->xb_resume != 0) addr[i] = reinterpret_cast<unsigned char *>(base);
        // An operand is packed only when a limited base exists and the operand lives in it.
        const bool limited = run->limited >= 0 && o.opr_base == run->limited;
        if (limited) {
            // An offset of -1 asks for the next free slot: the pending length of earlier results
            // joins packed and the address restarts at the base, so packed 40 and pending 12 give
            // base + 52.
            if (o.opr_offset == -1) {
                run->packed += run->pending;
                run->pending = 0;
                addr[i] = reinterpret_cast<unsigned char *>(base);
            }
            addr[i] += run->packed;
        }
        // ADE_VLT_PLACE reads the lengths of its arguments itself, so its operands keep
        // ADE_LEN_UNKNOWN here.
        if (o.opr_len == ADE_LEN_UNKNOWN && step->opcode != ADE_VLT_PLACE) {
            o.opr_prec = 0;
            o.opr_len = static_cast<int32_t>(length_from_value(o.opr_dt, addr[i]));
        }
        if (!limited) continue;
        // The first operand may take all the room left; room_before keeps the reservation so
        // ade_exec_vlt_result can return what the real result did not use.
        if (i == 0 && o.opr_len == ADE_LEN_REMAINING) {
            run->room_before = run->room;
            o.opr_len = run->room < 0 ? 1 : static_cast<int32_t>(run->room);
        }
        // Each packed operand overwrites last_len, and ade_exec_vlt_after later adds it to
        // pending.
        run->last_len = o.opr_len;
        // Only the first operand of a non-comparison instruction uses up room.
        if (i != 0 || comparison_instance(*run, step->opcode)) continue;
        if (o.opr_len > run->room) return aduErrorFcn(run->cb, kNoRoom, kUnit, __LINE__, 0);
        // Clearing the null flag takes one byte, other null pre-instructions take none, and every
        // other instruction takes its whole length.
        if (step->opcode == ADE_NPI_CLR_OP0NULL)
            run->room -= 1;
        else if (!null_pre_instruction(step->opcode))
            run->room -= o.opr_len;
    }
    return STATUS_OK;
}

void ade_exec_vlt_after(AdeRun *run, const AdeStep *step)
{
    // Only results written as the first operand into the limited base advance pending, and list
    // tests do not.
    if (!run->careful || run->limited < 0 || step->count < 1) return;
    if (step->opcode == ADE_IN_LIST || step->opcode == ADE_NOT_IN_LIST) return;
    if (step->ops[0].opr_base != run->limited) return;
    // The one null byte is held back and is counted together with the result that follows.
    if (step->opcode == ADE_NPI_CLR_OP0NULL) {
        run->null_pending = 1;
        return;
    }
    // With null_pending 1 and last_len 8, pending grows by 9.
    run->pending += run->null_pending + run->last_len;
    run->null_pending = 0;
}

void ade_exec_vlt_result(AdeRun *run, int32_t status, int64_t length)
{
    // A zero room_before means no ADE_LEN_REMAINING reservation is open.
    if (!run->careful || run->room_before == 0) return;
    // With room_before 100 and a result of 30, 70 bytes are left.
    run->room = run->room_before - length;
    run->room_before = 0;
    // The resume point is cleared only when both this call and the run as a whole succeeded.
    if (status == STATUS_OK && run->status == STATUS_OK) {
        run->xb->xb_resume = 0;
        run->last_len = length;
    }
}

void ade_exec_vlt_settle(AdeRun *run)
{
    if (!run->careful || run->xb->xb_limited_base == -1) return;
    // Room that was left unused is taken off xb_remaining; zero or negative room leaves it as it
    // is.
    if (run->room > 0) run->xb->xb_remaining -= static_cast<int32_t>(run->room);
}

int32_t ade_exec_vlt_place(AdeRun *run, AdeStep *step)
{
    AdfControlBlock *cb = run->cb;
    if (step->count < 2) return ade_internal(cb, "adex nops", __LINE__);
    const ExprOperand &rule = step->ops[0];
    const ExprOperand &temp = step->ops[1];
    // The temporary may not take the place of the expression, of the area
    // of temporaries, of the labels or of the external base array.
    const int16_t tb = rule.opr_base;
    if (tb == 0 || tb == 1 || tb == ADE_LABEL_BASE ||
        (tb == ADE_EXT_BASES && run->bases == run->xb->xb_bases))
        return ade_internal(cb, "adex vlt base", __LINE__);
    if (run->bases[1] == nullptr) return ade_internal(cb, "adex vlt area", __LINE__);

    // The first placement starts at the area of temporaries, and each later one continues where
    // the previous ended.
    if (run->vlt_place == nullptr) run->vlt_place = static_cast<unsigned char *>(run->bases[1]);
    const int16_t t = adf_base_type(temp.opr_dt);
    const bool var = varying(t);
    // Types other than the varying ones keep their count in the two bytes before the value, so
    // those bytes are skipped first.
    if (!var) run->vlt_place += 2;
    run->bases[tb] = run->vlt_place;

    DataValue result{};
    result.db_datatype = temp.opr_dt;
    result.db_prec = temp.opr_prec;
    result.db_collation = temp.opr_collation;
    const int32_t n = step->count - 2;
    DataValue args[ADE_MAX_PREPARED];
    DataValue *list[ADE_MAX_PREPARED];
    for (int32_t i = 0; i < n; ++i) {
        const ExprOperand &a = step->ops[i + 2];
        args[i] = DataValue{};
        args[i].db_datatype = a.opr_dt;
        args[i].db_prec = a.opr_prec;
        args[i].db_collation = a.opr_collation;
        args[i].db_length =
            a.opr_len == ADE_LEN_UNKNOWN
                ? static_cast<int32_t>(length_from_value(a.opr_dt, step->addr[i + 2]))
                : a.opr_len;
        list[i] = &args[i];
    }
    const LengthSpec spec{rule.opr_dt, rule.opr_len, rule.opr_prec};
    const int32_t st = adi_0calclen(cb, &spec, n, n > 0 ? list : nullptr, 0, &result);
    // A warning still places the temporary and is returned at the end.
    if (st != STATUS_OK && st != STATUS_WARN) return st;

    const int64_t len = result.db_length;
    // The byte added for a negative type code is not part of the stored count.
    const int64_t value = len - (temp.opr_dt < 0 ? 1 : 0);
    // A length the prefix cannot hold would misplace every later temporary.
    if (value < (var ? 2 : 0) || value > 0xFFFF + (var ? 2 : 0))
        return ade_internal(cb, "adex vlt length", __LINE__);
    unsigned char *p = run->vlt_place;
    uint16_t word;
    switch (t) {
        case 21:
        case 24:
        case 37:
        case 41:
            word = static_cast<uint16_t>(value - 2);
            std::memcpy(p, &word, 2);
            break;
        case 27:
            word = static_cast<uint16_t>((value - 2) / 2);
            std::memcpy(p, &word, 2);
            break;
        case 26:
            word = static_cast<uint16_t>(value / 2);
            std::memcpy(p - 2, &word, 2);
            break;
        default:
            word = static_cast<uint16_t>(value);
            std::memcpy(p - 2, &word, 2);
            break;
    }
    // Varying values round their own length, so 13 gives 16. Other types round prefix plus value
    // and take back the two bytes skipped earlier, so a length of 10 gives 14 and the next prefix
    // starts 16 bytes after this one.
    run->vlt_place += var ? round8(len) : round8(len + 2) - 2;
    return st;
}

int32_t ade_exec_long_fetch(AdeRun *run, AdeStep *step)
{
    AdfControlBlock *cb = run->cb;
    ExprExecBlock *xb = run->xb;
    if (step->count < 3) return ade_internal(cb, "adex nops", __LINE__);

    // The room that later results in the same buffer still need.
    int64_t later = 0;
    // Offsets must increase strictly and lie between the header and the used length, and the step
    // limit stops the walk if the chain ever loops.
    for (int32_t at = step->next, steps = 0; at != -1; ++steps) {
        if (at < ADE_HEADER_SIZE || int64_t{at} + ADE_INSTR_HEAD_SIZE > run->used ||
            steps > run->used / ADE_INSTR_HEAD_SIZE)
            return ade_internal(cb, "adex chain", __LINE__);
        const int32_t next = load<int32_t>(run->cx + at);
        const int16_t opcode = load<int16_t>(run->cx + at + 4);
        const int16_t count = load<int16_t>(run->cx + at + 6);
        if (next != -1 && next <= at) return ade_internal(cb, "adex chain", __LINE__);
        if (count >= 1 && opcode != ADE_NPI_CLR_OP0NULL && run->limited >= 0 &&
            int64_t{at} + ADE_INSTR_HEAD_SIZE + ADE_OPERAND_SIZE <= run->used) {
            ExprOperand o;
            std::memcpy(&o, run->cx + at + ADE_INSTR_HEAD_SIZE, sizeof o);
            // Operands with ADE_LEN_REMAINING, or with a length of zero or below, reserve nothing
            // here.
            if (o.opr_base == run->limited && o.opr_len != ADE_LEN_REMAINING && o.opr_len > 0)
                later += o.opr_len;
        }
        at = next;
    }

    const ExprOperand &o0 = step->ops[0];
    // For a first operand of 1000 bytes and 200 reserved later, the piece gets 800.
    int64_t room = int64_t{o0.opr_len} - later;
    if (room > kMaxPiece) room = kMaxPiece;
    // Nothing left for the piece: the later results have taken the room.
    if (room < 1) return aduErrorFcn(cb, kNoRoom, kUnit, __LINE__, 0);

    DataValue target;
    ad0_opr2dv(&o0, step->addr[0], &target);
    target.db_length = static_cast<int32_t>(room);
    DataValue value, work;
    ad0_opr2dv(&step->ops[1], step->addr[1], &value);
    ad0_opr2dv(&step->ops[2], step->addr[2], &work);
    const int32_t st = adu_redeem(cb, &target, &value, &work, xb->xb_resume);
    // Odd statuses are returned at once, and room is then left unchanged.
    if (st & 1) return st;
    if (run->limited >= 0 && o0.opr_base == run->limited) {
        run->room = run->room_before - target.db_length;
        run->room_before = 0;
    }
    // Any other even status keeps xb_resume, so the next call carries on with the next piece.
    if (st == STATUS_OK) {
        xb->xb_resume = 0;
        run->last_len = target.db_length;
    }
    return st;
}

}  // extern "C"
