// One function instance run on its own: adf_func validates the call,
// applies the instance's NULL rule, checks the result length, supplies the
// work area and then calls the instance's routine directly or, for an
// instance the executor performs itself or a pattern call with an escape,
// builds a small compiled expression on the stack and runs it.
// adf_exec_quick is the bare variant: the routine of an id, no checks.
#include <cstdint>
#include <cstring>
#include <utility>

#include "adc.h"
#include "adc/adcint.h"
#include "adclenq.h"
#include "ade.h"
#include "ade/adeint.h"
#include "adf.h"
#include "adffcb.h"
#include "adilen.h"
#include "adires.h"
#include "adirtab.h"
#include "admeta.h"
#include "adupat.h"
#include "cm.h"
#include "me.h"

namespace {

constexpr char kUnit[] = "common/adf/adf/adffunc";

constexpr int32_t kBadFiid = 0x22010;
constexpr int32_t kAggregate = 0x24001;
constexpr int32_t kTypeMismatch = 0x25503;
constexpr int32_t kResultShort = 0x25504;
constexpr int32_t kNullToNonNull = 0x21012;
constexpr int32_t kNoWorkMemory = 0x27012;
constexpr int32_t kInternalText = 0x29998;
constexpr int32_t kInternal = 0x29999;

// Local storage for the work area, a meta-typed value's descriptor copy and
// the temporary expression.
constexpr int32_t kLocalWork = 128;
constexpr int32_t kLocalMeta = 360;
constexpr int32_t kTempExpr = 648;

// Bases of the temporary expression.
constexpr int16_t kResultBase = 8;
constexpr int16_t kFirstInputBase = 9;
constexpr int16_t kEscapeBase = 25;
constexpr int16_t kFlagsBase = 26;
constexpr int32_t kBaseCount = 27;

constexpr int16_t kAnyType = ADI_ANY_TYPE;
constexpr int16_t kChar = 20;
constexpr int16_t kNchar = 26;
constexpr int16_t kInteger = 30;

// Most inputs a routine is called with (the work area counts).
constexpr int32_t kMaxInputs = 17;

[[gnu::cold, gnu::noinline]] int32_t fail(AdfControlBlock *cb, int32_t code, int32_t line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

[[gnu::cold, gnu::noinline]] int32_t internal(AdfControlBlock *cb, const char *text, int32_t line)
{
    return aduErrorFcn(cb, kInternalText, kUnit, line, 2, int32_t{0}, text);
}

// ---- Lookup --------------------------------------------------------------

// The lookup row of an id: null for an id outside the registry's rows.
[[gnu::always_inline]] inline const FunctionInstanceLookup *row_of(int32_t id)
{
    const ServerControlBlock *b = Adf_globs;
    if (b == nullptr || b->fi_lookup == nullptr || id < 0 || id > b->max_fi_id) return nullptr;
    int64_t row;
    if (id <= b->max_builtin_fi_id)
        row = id;
    else if (id < 8192)
        return nullptr;  // between the built-in ids and the added ones
    else if (id <= 16382)
        row = int64_t{id} + b->max_builtin_fi_id - 8191;
    else
        row = int64_t{b->user_fi_base} + id - 16383;
    // The row must lie wholly inside the table's bytes.
    if (row < 0 || (row + 1) * int64_t{sizeof(FunctionInstanceLookup)} > b->fi_lookup_size)
        return nullptr;
    return &b->fi_lookup[row];
}

// ---- Routine calls -------------------------------------------------------

using DV = DataValue *;

template <std::size_t... I>
int32_t call_listed(ADF_ROUTINE r, AdfControlBlock *cb, DV *v, std::index_sequence<I...>)
{
    using Fn = int32_t (*)(AdfControlBlock *, decltype(I, DV{})...);
    return ade_routine_as<Fn>(r)(cb, v[I]...);
}

// The routine with n values (1 to 18): the inputs, then the result.
int32_t call_values(ADF_ROUTINE r, AdfControlBlock *cb, DV *v, int32_t n)
{
    switch (n) {
#define ADF_CALL_CASE(k)                                                                           \
    case k: return call_listed(r, cb, v, std::make_index_sequence<k>{});
        ADF_CALL_CASE(1)
        ADF_CALL_CASE(2)
        ADF_CALL_CASE(3)
        ADF_CALL_CASE(4)
        ADF_CALL_CASE(5)
        ADF_CALL_CASE(6)
        ADF_CALL_CASE(7)
        ADF_CALL_CASE(8)
        ADF_CALL_CASE(9)
        ADF_CALL_CASE(10)
        ADF_CALL_CASE(11)
        ADF_CALL_CASE(12)
        ADF_CALL_CASE(13)
        ADF_CALL_CASE(14)
        ADF_CALL_CASE(15)
        ADF_CALL_CASE(16)
        ADF_CALL_CASE(17)
        ADF_CALL_CASE(18)
#undef ADF_CALL_CASE
        default: return -1;
    }
}

// A comparison routine with 2 to 4 inputs and the comparison result.
int32_t call_compare(ADF_ROUTINE r, AdfControlBlock *cb, DV *in, int32_t n, int32_t *cmp)
{
    switch (n) {
        case 2:
            return ade_routine_as<int32_t (*)(AdfControlBlock *, DV, DV, int32_t *)>(r)(cb, in[0],
                                                                                        in[1], cmp);
        case 3:
            return ade_routine_as<int32_t (*)(AdfControlBlock *, DV, DV, DV, int32_t *)>(r)(
                cb, in[0], in[1], in[2], cmp);
        case 4:
            return ade_routine_as<int32_t (*)(AdfControlBlock *, DV, DV, DV, DV, int32_t *)>(r)(
                cb, in[0], in[1], in[2], in[3], cmp);
        default: return -1;
    }
}

// The truth of a comparison result for the instance's operation: 1 or 0,
// or -1 when the operation leaves the result unwritten.  wide: the json
// exists operations count too.
[[gnu::always_inline]] inline int32_t truth_of(int32_t opid, int32_t c, bool wide)
{
    switch (opid) {
        case 0:
        case 46:
        case 81: return c != 0;
        case 6: return c < 0;
        case 7: return c <= 0;
        case 8:
        case 45:
        case 80: return c == 0;
        case 9: return c > 0;
        case 10: return c >= 0;
        case 421: return wide ? c == 1 : -1;
        case 422: return wide ? c == 0 : -1;
        default: return -1;
    }
}

void write_truth(DataValue *result, int32_t truth)
{
    if (truth < 0 || result->db_data == nullptr || result->db_length < 1) return;
    *static_cast<unsigned char *>(result->db_data) = static_cast<unsigned char>(truth);
}

// ---- Values ----------------------------------------------------------------

bool has_room(const DataValue *v) { return v->db_data != nullptr && v->db_length >= 1; }

bool is_null(const DataValue *v)
{
    return v->db_datatype < 0 && has_room(v) &&
           (static_cast<const unsigned char *>(v->db_data)[v->db_length - 1] & ADF_NULL_BIT);
}

void set_null_byte(DataValue *v, unsigned char b)
{
    if (v->db_datatype < 0 && has_room(v))
        static_cast<unsigned char *>(v->db_data)[v->db_length - 1] = b;
}

DataValue stripped(const DataValue &v)
{
    DataValue s = v;
    s.db_datatype = adf_base_type(v.db_datatype);
    s.db_length = v.db_length - 1;
    return s;
}

// The metaloc of the copy a meta-typed value is length-checked as.
int16_t copy_metaloc(int16_t type, const DataValue &descriptor)
{
    if (descriptor.db_metaloc == ADF_META_DIMS_AT_DATA ||
        descriptor.db_metaloc == ADF_META_DIMS_INLINE)
        return ADF_META_DIMS_INLINE;
    switch (adf_base_type(type)) {
        case ADF_DT_ARRAY: return ADF_META_DESC_INLINE;
        case ADF_DT_USERTYPE: return ADF_META_USERTYPE_INLINE;
        case ADF_DT_ENUM: return ADF_META_ENUM_INLINE;
        case ADF_DT_DOMAIN: return ADF_META_DOMAIN_INLINE;
        default: return ADF_META_NONE;
    }
}

// Length check of a meta-typed value: a copy of its DataValue directly
// followed by its descriptor's bytes.  The area after the copy is at least
// as large as a reader of that form may look (a descriptor record, or the
// dimension rows the first row announces), zero past the descriptor.
[[gnu::noinline]] int32_t lenchk_meta(AdfControlBlock *cb, const DataValue &value,
                                      const DataValue &descriptor)
{
    const int32_t desc_len = descriptor.db_length;
    if (desc_len < 0 || (desc_len > 0 && descriptor.db_data == nullptr))
        return internal(cb, "adffunc meta", __LINE__);
    const int16_t loc = copy_metaloc(value.db_datatype, descriptor);
    int64_t room = desc_len;
    if (loc == ADF_META_DIMS_INLINE) {
        int16_t last = 0;
        if (desc_len >= static_cast<int32_t>(offsetof(DimensionRow, dim_index) + sizeof last))
            std::memcpy(&last,
                        static_cast<const unsigned char *>(descriptor.db_data) +
                            offsetof(DimensionRow, dim_index),
                        sizeof last);
        const int64_t rows = last < 0 ? 1 : (last + 1 > ADF_META_MAX_ROWS ? 1 : last + 1);
        if (rows * ADF_DIMENSION_ROW_SIZE > room) room = rows * ADF_DIMENSION_ROW_SIZE;
    } else if (loc != ADF_META_NONE && room < ADF_META_DESC_MAX) {
        room = ADF_META_DESC_MAX;
    }
    const size_t total = ADF_DV_INLINE_OFFSET + static_cast<size_t>(room);
    alignas(8) unsigned char local[ADF_DV_INLINE_OFFSET + kLocalMeta];
    unsigned char *area = local;
    if (room > kLocalMeta) {
        STATUS ms = OK;
        area = static_cast<unsigned char *>(QXMEreqmem(0, total, 1, &ms));
        if (area == nullptr) return fail(cb, kNoWorkMemory, __LINE__);
    } else {
        std::memset(local, 0, total);
    }
    DataValue copy = value;
    copy.db_metaloc = loc;
    std::memcpy(area, &copy, sizeof copy);
    if (desc_len > 0) std::memcpy(area + ADF_DV_INLINE_OFFSET, descriptor.db_data, desc_len);
    const int32_t st = adc_lenchk(cb, 0, reinterpret_cast<DataValue *>(area), nullptr);
    if (area != local) MEfree(area);
    return st;
}

// The 2-byte escape's byte length in the installation character set.
int32_t escape_length(const FunctionCallBlock &fcb)
{
    const auto b = static_cast<unsigned char>(fcb.fcb_escape[0]);
    if (CM_isUTF8) {
        if (b < 0xC0) return 1;
        if (b < 0xE0) return 2;
        if (b < 0xF0) return 3;
        if (b < 0xF8) return 4;
        return 1;
    }
    if (CM_isDBL && (CM_AttrTab[b] & CM_A_DBL1)) return 2;
    return 1;
}

// ---- The temporary expression --------------------------------------------

ExprOperand operand_of(const DataValue &v, int16_t base)
{
    ExprOperand o{};
    o.opr_len = v.db_length;
    o.opr_dt = v.db_datatype;
    o.opr_base = base;
    o.opr_offset = 0;
    o.opr_prec = v.db_prec;
    o.opr_collation = v.db_collation;
    return o;
}

[[gnu::noinline]] int32_t run_temporary(AdfControlBlock *cb, FunctionCallBlock *fcb,
                                        const FunctionInstanceDescriptor *fi, DataValue *result,
                                        DV *inputs, int32_t ninputs)
{
    const bool comparison = fi->fi_type == ADI_COMPARISON;
    const uint16_t flags = fcb->fcb_escape_kind;
    const bool escape = flags != AD_PAT_DOESNT_APPLY;
    if (escape && kFirstInputBase + ninputs > kEscapeBase)
        return internal(cb, "adffunc nops", __LINE__);

    alignas(8) unsigned char cx[kTempExpr];
    int32_t st = ade_bgn_comp(cb, cx, kTempExpr);
    if (st != STATUS_OK) return st;

    if (escape) {
        ExprOperand ops[2]{};
        int32_t n = 1;
        const uint16_t kind = flags & 0x3;
        if (kind == AD_PAT_HAS_UESCAPE) {
            ops[0].opr_dt = kNchar;
            ops[0].opr_len = 2;
            n = 2;
        } else {
            ops[0].opr_dt = kChar;
            ops[0].opr_collation = CM_isUTF8 ? 7 : -1;
            ops[0].opr_len = kind == AD_PAT_HAS_ESCAPE ? escape_length(*fcb) : 1;
            if ((flags & ~uint16_t{1}) != 0) n = 2;
        }
        ops[0].opr_base = kEscapeBase;
        ops[1].opr_dt = kInteger;
        ops[1].opr_len = 2;
        ops[1].opr_base = kFlagsBase;
        st = ade_instr_gen(cb, cx, ADE_PATTERN_ESCAPE, ADE_SEG_MAIN, n, ops, nullptr, nullptr);
        if (st != STATUS_OK) return st;
    }

    ExprOperand ops[kMaxInputs + 1]{};
    int32_t n = 0;
    if (!comparison) ops[n++] = operand_of(*result, kResultBase);
    for (int32_t i = 0; i < ninputs; ++i)
        ops[n++] = operand_of(*inputs[i], static_cast<int16_t>(kFirstInputBase + i));
    st = ade_instr_gen(cb, cx, fi->fi_id, ADE_SEG_MAIN, n, ops, nullptr, nullptr);
    if (st != STATUS_OK) return st;
    if (comparison) {
        st =
            ade_instr_gen(cb, cx, ADE_EXIT_UNLESS_TRUE, ADE_SEG_MAIN, 0, nullptr, nullptr, nullptr);
        if (st != STATUS_OK) return st;
    }
    int32_t used = 0;
    st = ade_end_comp(cb, cx, &used);
    if (st != STATUS_OK) return st;

    void *bases[kBaseCount] = {};
    bases[0] = cx;
    if (!comparison) bases[kResultBase] = result->db_data;
    for (int32_t i = 0; i < ninputs; ++i) bases[kFirstInputBase + i] = inputs[i]->db_data;
    if (escape) {
        bases[kEscapeBase] = fcb->fcb_escape;
        bases[kFlagsBase] = &fcb->fcb_escape_kind;
    }
    ExprExecBlock xb{};
    xb.xb_cx = reinterpret_cast<CompiledExpression *>(cx);
    xb.xb_segment = ADE_SEG_MAIN;
    xb.xb_limited_base = -1;
    xb.xb_resume = 0;
    xb.xb_remaining = 0;
    xb.xb_bases = bases;
    st = ade_execute_cx(cb, &xb);
    if (comparison && st == STATUS_OK) {
        write_truth(result, xb.xb_value == 1 ? 1 : 0);
        if (result->db_datatype < 0 && result->db_data != nullptr && result->db_length >= 2)
            static_cast<unsigned char *>(result->db_data)[1] = xb.xb_value == -1 ? 1 : 0;
    }
    return st;
}

// ---- The checks of one call ---------------------------------------------

struct Work {
    alignas(8) unsigned char local[kLocalWork];
    void *heap = nullptr;
    ~Work()
    {
        if (heap != nullptr) MEfree(heap);
    }
};

// The registry row of a datatype id (either sign), null when it has none.
[[gnu::always_inline]] inline const DatatypeEntry *type_row(int16_t id)
{
    const ServerControlBlock *g = Adf_globs;
    if (g == nullptr || g->dt_index == nullptr) return nullptr;
    return adc::row_of(id);
}

// The attribute word of a type without a registry row, through adi_dtinfo
// (which reports the unknown type).
[[gnu::noinline]] int32_t unlisted_type_stat(AdfControlBlock *cb, int16_t id, uint32_t *stat)
{
    uint32_t s = 0;
    const int32_t st = adi_dtinfo(cb, id, &s);
    *stat = s;
    return st;
}

// Datatype, collation and length of one value (position 0: the result).
// The registry row is read directly; only a type without one goes through
// adi_dtinfo, which reports it.  A stored length the shared rules plainly
// accept is not taken through adc_lenchk.
[[gnu::always_inline]] inline int32_t check_value(AdfControlBlock *cb, DataValue *v,
                                                  int16_t declared, bool typed,
                                                  const DataValue *descriptor, bool *nullable)
{
    const DatatypeEntry *row = type_row(v->db_datatype);
    uint32_t stat;
    if (row != nullptr) {
        stat = row->dt_stat;
    } else {
        const int32_t st = unlisted_type_stat(cb, v->db_datatype, &stat);
        if (st != STATUS_OK) return st;
    }
    if (v->db_datatype < 0) *nullable = true;
    if (typed) {
        const int16_t a = adf_base_type(v->db_datatype);
        const int16_t d = adf_base_type(declared);
        if (a != d && d != kAnyType && !ad0_isdtfamily_same(a, d))
            return fail(cb, kTypeMismatch, __LINE__);
    }
    if (v->db_collation < -1 || v->db_collation > 8) v->db_collation = -1;
    if ((stat & DT_STAT_META) != 0) {
        if (descriptor == nullptr) return internal(cb, "adffunc meta", __LINE__);
        return lenchk_meta(cb, *v, *descriptor);
    }
    if (row != nullptr && adc_quick_stored_length_ok(cb, row, v->db_datatype, v->db_length))
        return STATUS_OK;
    return adc_lenchk(cb, 0, v, nullptr);
}

}  // namespace

extern "C" int32_t ad0_isdtfamily_same(int32_t a, int32_t b)
{
    const auto family = [](int32_t id) -> int16_t {
        const int32_t k = adi_type_index(id);
        const ServerControlBlock *g = Adf_globs;
        if (k < 0 || g == nullptr || g->dt_index == nullptr) return 0;
        const DatatypeEntry *e = g->dt_index[k];
        return e == nullptr ? 0 : e->dt_family_id;
    };
    const int16_t fa = family(a);
    return fa != 0 && fa == family(b);
}

extern "C" int32_t adf_func(AdfControlBlock *cb, FunctionCallBlock *fcb)
{
    // 1. The instance.
    const FunctionInstanceDescriptor *fi = fcb->fcb_descriptor;
    const FunctionInstanceLookup *looked_up = nullptr;
    if (fi == nullptr) {
        looked_up = row_of(fcb->fcb_fi_id);
        if (looked_up == nullptr || looked_up->fl_desc == nullptr)
            return fail(cb, kBadFiid, __LINE__);
        fi = looked_up->fl_desc;
    }
    if (fi->fi_type == ADI_AGGREGATE) return fail(cb, kAggregate, __LINE__);
    const int32_t nargs = fi->fi_numargs;
    if (nargs < 0 || nargs > ADF_FCB_MAX_OPERANDS) return fail(cb, kBadFiid, __LINE__);
    const uint16_t flags = fcb->fcb_escape_kind;
    if ((flags & 0x3) == AD_PAT_HAS_ESCAPE && CM_isUTF8 && escape_length(*fcb) > 2)
        return internal(cb, "adffunc escape", __LINE__);
    if (fi->fi_wslength < 0 && (fi->fi_flags & FI_FLAG_WORKAREA) != 0)
        return internal(cb, "adffunc wslength", __LINE__);

    // 2. Each value: type, collation, length.
    bool nullable = false;
    DataValue *result = &fcb->fcb_result;
    DataValue *ops = fcb->fcb_operands;
    {
        const DataValue *desc = nargs < ADF_FCB_MAX_OPERANDS ? &ops[nargs] : nullptr;
        const int32_t st = check_value(cb, result, fi->fi_dtresult, true, desc, &nullable);
        if (st != STATUS_OK) return st;
    }
    for (int32_t i = 0; i < nargs; ++i) {
        const DataValue *desc = i + 1 < ADF_FCB_MAX_OPERANDS ? &ops[i + 1] : nullptr;
        const bool typed = i < ADI_MAX_ARGS_STORED;
        const int32_t st =
            check_value(cb, &ops[i], typed ? fi->fi_dtarg[i] : int16_t{0}, typed, desc, &nullable);
        if (st != STATUS_OK) return st;
    }

    // 3. The result length the instance needs.
    if (fi->fi_type != ADI_COERCION && fi->fi_type != ADI_COPY_COERCION) {
        int64_t need_len;
        const LengthSpec &ls = fi->fi_lenspec;
        if (ls.fid_rltype == ADI_FIXED && ls.fid_rlength >= 0) {
            // The common case: the rule's length, and the null byte.
            need_len = int64_t{ls.fid_rlength} + (result->db_datatype < 0 ? 1 : 0);
        } else {
            DataValue *in[ADF_FCB_MAX_OPERANDS];
            for (int32_t i = 0; i < nargs; ++i) in[i] = &ops[i];
            DataValue need = *result;
            if (adi_0calclen(cb, &ls, nargs, in, 0, &need) != STATUS_OK)
                return fail(cb, kInternal, __LINE__);
            need_len = need.db_length;
        }
        if (need_len > result->db_length) return fail(cb, kResultShort, __LINE__);
    }

    // 4. NULL rule.
    DataValue copies[ADF_FCB_MAX_OPERANDS + 1];
    DV inputs[kMaxInputs + 1];
    for (int32_t i = 0; i < nargs; ++i) inputs[i] = &ops[i];
    DataValue *res = result;
    if (nullable) {
        switch (fi->fi_npreinst) {
            case ADE_NPI_SET_SKIP:
            case ADE_NPI_CMP_SET_SKIP:
                for (int32_t i = 0; i < nargs; ++i) {
                    if (!is_null(&ops[i])) continue;
                    if (result->db_datatype >= 0) return fail(cb, kNullToNonNull, __LINE__);
                    if (has_room(result))
                        static_cast<unsigned char *>(result->db_data)[result->db_length - 1] |=
                            ADF_NULL_BIT;
                    return STATUS_OK;
                }
                set_null_byte(result, 0);
                for (int32_t i = 0; i < nargs; ++i) {
                    if (ops[i].db_datatype >= 0) continue;
                    copies[i] = stripped(ops[i]);
                    inputs[i] = &copies[i];
                }
                if (result->db_datatype < 0 && fi->fi_dtresult >= 0) {
                    copies[ADF_FCB_MAX_OPERANDS] = stripped(*result);
                    res = &copies[ADF_FCB_MAX_OPERANDS];
                }
                break;
            case ADE_NPI_IGNORE: set_null_byte(result, 0); break;
            default: return fail(cb, kInternal, __LINE__);
        }
    }

    // 5. Work area, given back on every way out.
    int32_t ninputs = nargs;
    Work work;
    DataValue work_dv{};
    if ((fi->fi_flags & FI_FLAG_WORKAREA) != 0) {
        const int32_t len = fi->fi_wslength;
        void *area = work.local;
        if (len > kLocalWork) {
            STATUS ms = OK;
            work.heap = QXMEreqmem(0, static_cast<size_t>(len), 1, &ms);
            if (work.heap == nullptr) return fail(cb, kNoWorkMemory, __LINE__);
            area = work.heap;
        } else {
            std::memset(work.local, 0, sizeof work.local);
        }
        work_dv.db_data = area;
        work_dv.db_length = len;
        inputs[ninputs++] = &work_dv;
    }

    // 6. The row that gives the routine: the descriptor's own id.
    const int32_t id = fi->fi_id;
    if (id < 0) return fail(cb, kBadFiid, __LINE__);
    // (The row found in step 1 when the id is the block's own.)
    const FunctionInstanceLookup *row =
        looked_up != nullptr && fcb->fcb_fi_id == id ? looked_up : row_of(id);

    // 7. Direct call.
    if ((flags == 0 || flags == AD_PAT_DOESNT_APPLY) && row != nullptr &&
        row->fl_routine != nullptr) {
        if (fi->fi_type == ADI_COMPARISON) {
            if (ninputs < 2 || ninputs > 4) return internal(cb, "adffunc nops", __LINE__);
            int32_t cmp = 0;
            const int32_t st = call_compare(row->fl_routine, cb, inputs, ninputs, &cmp);
            if (st == STATUS_OK) write_truth(res, truth_of(fi->fi_opid, cmp, true));
            return st;
        }
        if (ninputs > kMaxInputs) return fail(cb, kInternal, __LINE__);
        inputs[ninputs] = res;  // room: kMaxInputs + 1 slots below
        return call_values(row->fl_routine, cb, inputs, ninputs + 1);
    }

    // 8. A temporary expression.
    return run_temporary(cb, fcb, fi, res, inputs, ninputs);
}

extern "C" int32_t adf_exec_quick(AdfControlBlock *cb, int16_t fiid, DataValue *values)
{
    const FunctionInstanceLookup *row = row_of(fiid);
    if (row == nullptr || row->fl_desc == nullptr || row->fl_routine == nullptr)
        return fail(cb, kBadFiid, __LINE__);
    const FunctionInstanceDescriptor *fi = row->fl_desc;
    if (fi->fi_type == ADI_COMPARISON) {
        int32_t cmp = 0;
        DV in[2] = {&values[1], &values[2]};
        const int32_t st = call_compare(row->fl_routine, cb, in, 2, &cmp);
        if (st == STATUS_OK) write_truth(&values[0], truth_of(fi->fi_opid, cmp, false));
        return st;
    }
    const int32_t n = fi->fi_numargs;
    if (n < 0 || n > 4) return fail(cb, kInternal, __LINE__);
    DV v[5];
    for (int32_t i = 0; i < n; ++i) v[i] = &values[i + 1];
    v[n] = &values[0];
    return call_values(row->fl_routine, cb, v, n + 1);
}
