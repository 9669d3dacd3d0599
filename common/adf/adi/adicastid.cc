// Cast operators: for a conversion from one value to another, the
// operator that resolution must resolve and the length argument the cast
// function receives.
#include "adf.h"
#include "adires.h"
#include "adirtab.h"
#include "bt.h"

#include "adiint.h"

namespace {

constexpr char kUnit[] = "common/adf/adi/adicastid";

// Reports code through aduErrorFcn, tagged with kUnit and the line of the call.
#define ADI_FAIL(cb, code) aduErrorFcn((cb), (code), kUnit, __LINE__, 0)

// Means no operator or no length argument.
constexpr int32_t kNone = -1;

// How a table row derives the length argument.
enum class Len { None, Prec, Whole, LessCount, Half, HalfLessCount };

// One table entry: the cast operator number and how its length argument is derived.
struct CastRow {
    int16_t op;
    Len len;
};

// The cast operator of a target type that the table names; op -1 for a
// target found through the coercion table, 0 for one handled apart.
CastRow table_row(int16_t t)
{
    switch (t) {
        case 4: return {176, Len::None};
        case 5: return {62, Len::None};
        case 6: return {177, Len::Prec};
        case 7: return {178, Len::Prec};
        case 8: return {179, Len::Prec};
        case 9: return {180, Len::Prec};
        case 18: return {181, Len::Prec};
        case 19: return {182, Len::Prec};
        case 33: return {184, Len::None};
        case 34: return {183, Len::Prec};
        case 10: return {96, Len::Prec};
        case 11: return {99, Len::None};
        case 12: return {100, Len::None};
        case 14: return {106, Len::None};
        case 15: return {107, Len::None};
        case 20: return {34, Len::Whole};
        case 32: return {30, Len::Whole};
        case 21: return {79, Len::LessCount};
        case 37: return {72, Len::LessCount};
        case 23: return {114, Len::Whole};
        case 24: return {115, Len::LessCount};
        case 26: return {170, Len::Half};
        case 27: return {171, Len::HalfLessCount};
        case 22: return {131, Len::None};
        case 25: return {132, Len::None};
        case 28: return {221, Len::None};
        case 38: return {229, Len::None};
        case 55: return {392, Len::None};
        case 56: return {254, Len::None};
        case 57: return {246, Len::None};
        case 58: return {251, Len::None};
        case 59: return {249, Len::None};
        case 61: return {252, Len::None};
        case 62: return {250, Len::None};
        case 63: return {253, Len::None};
        case 65: return {302, Len::None};
        case 66: return {347, Len::None};
        case 67: return {348, Len::None};
        // Types 3, 30 and 31 also land here, but adi_castid settles them before it looks in the
        // table.
        default: return {kNone, Len::None};
    }
}

// An unknown type id counts as not meta.
bool is_meta(int16_t t)
{
    const DatatypeEntry *e = ad0_dtentry(t);
    return e != nullptr && (e->dt_stat & DT_STAT_META);
}

}  // namespace

extern "C" {

// The operator comes from a fixed rule for types 3, 30 and 31, from table_row, or from the source
// type's coercion list. The length comes from the table rule and may then be replaced by one of
// the operator's instances.
int32_t adi_castid(AdfControlBlock *cb, const DataValue *source, const DataValue *target,
                   int16_t *opid_out, int32_t *length_out, int32_t flag)
{
    // *length_out is reset to -1 first, so it reads -1 after any later failure. *opid_out is
    // written only once an operator is found.
    if (source == nullptr || target == nullptr || opid_out == nullptr || length_out == nullptr)
        return ADI_FAIL(cb, E_ADF9998_INTERNAL_ERROR);
    *length_out = kNone;
    const int16_t s = adf_base_type(source->db_datatype);
    const int16_t t = adf_base_type(target->db_datatype);
    // A negative target type id has one byte taken off its length before any rule uses it.
    const int32_t L = target->db_length - (target->db_datatype < 0 ? 1 : 0);
    const int32_t P = target->db_prec;
    const DatatypeEntry *src = ad0_dtentry(s);
    // The Whole, Half and LessCount rules pass a length only when the source type is unknown or
    // flagged DT_STAT_BUILTIN_1. Otherwise the length stays -1.
    const bool given_lengths = src == nullptr || (src->dt_stat & DT_STAT_BUILTIN_1);

    int16_t op = kNone;
    int32_t length = kNone;
    if (t == 3) {
        // Operator 176 is chosen only with compat_flags bit 0x2 set and a low byte of flag other
        // than 1; everything else gets 329.
        const bool ansi = cb != nullptr && (cb->compat_flags & 0x2) && (flag & 0xFF) != 1;
        op = ansi ? 176 : 329;
    } else if (t == 30) {
        switch (L) {
            case 1: op = 50; break;
            case 2: op = 51; break;
            case 4: op = 52; break;
            case 8: op = 174; break;
            default: return ADI_FAIL(cb, E_ADF2004_BAD_DTID);
        }
    } else if (t == 31) {
        if (L == 8)
            op = 49;
        else if (L == 4)
            op = 48;
        else
            return ADI_FAIL(cb, E_ADF2004_BAD_DTID);
    } else if (const CastRow row = table_row(t); row.op != kNone) {
        op = row.op;
        // For example, L = 22 gives 22 for Whole, 20 for LessCount, 11 for Half and 10 for
        // HalfLessCount.
        switch (row.len) {
            case Len::None: break;
            case Len::Prec: length = P; break;
            case Len::Whole:
                if (given_lengths) length = L;
                break;
            case Len::LessCount:
                if (given_lengths) length = L - 2;
                break;
            case Len::Half:
                if (given_lengths) length = L / 2;
                break;
            case Len::HalfLessCount:
                if (given_lengths) length = (L - 2) / 2;
                break;
        }
    } else {
        // Any other target: the operator of the coercion instance.
        if (src == nullptr) return ADI_FAIL(cb, E_ADF2004_BAD_DTID);
        const bool sql = cb != nullptr && cb->query_language == ADF_SQL;
        // SQL sessions read the SQL coercion bitmap; all others, including a null cb, read the
        // QUEL one.
        const uint8_t *map = sql ? src->dt_coerce_sql : src->dt_coerce_quel;
        const int32_t ix = adi_type_index(t);
        // The target must have a valid type index whose bit is set in the source's bitmap.
        if (ix < 0 || !qxBTtest(ix, reinterpret_cast<const char *>(map)))
            return ADI_FAIL(cb, E_ADF2009_NOCOERCION);
        const CoercionEntry *found = nullptr;
        // The scan stops at the first entry whose source is not s, so a type's coercions must be
        // stored next to each other.
        for (const CoercionEntry *e = src->dt_first_coercion; e != nullptr && e->ce_source == s;
             ++e)
            if (e->ce_target == t) {
                found = e;
                break;
            }
        if (found == nullptr) return ADI_FAIL(cb, E_ADF2004_BAD_DTID);
        const FunctionInstanceLookup *l = ad0_lookup_row(found->ce_fi_id);
        op = l != nullptr ? l->fl_desc->fi_opid : kNone;
        if (op == kNone) return ADI_FAIL(cb, E_ADF2009_NOCOERCION);
    }
    *opid_out = op;
    *length_out = length;

    FiTabResult fit;
    if (int32_t st = adi_fitab(cb, op, &fit)) return st;
    if (fit.fit_cntfi <= 0 || fit.fit_builtin == nullptr)
        return ADI_FAIL(cb, E_ADF2062_NO_FUNC_FOUND);

    const bool meta_s = is_meta(s);
    const bool meta_t = is_meta(t);
    // Only the first matching instance changes the length argument. If none matches, the table's
    // length stands and the result is still success.
    for (int32_t i = 0; i < fit.fit_cntfi; ++i) {
        const FunctionInstanceDescriptor &fi = fit.fit_builtin[i];
        const int16_t p1 = adf_base_type(fi.fi_dtarg[1]);
        const int16_t p2 = adf_base_type(fi.fi_dtarg[2]);
        if (fi.fi_numargs == 2 && p1 == 30 && s == 30) {
            // adc_lenchk works on copies, so the caller's target is never changed. The adjusted
            // db_length is used only when bit 0 of its status is clear.
            DataValue copy = *target;
            DataValue in = *target;
            if ((adc_lenchk(cb, 0, &in, &copy) & 1) == 0) *length_out = copy.db_length;
            break;
        }
        if ((fi.fi_numargs == 2 && p1 == 23 && (meta_s || meta_t)) ||
            (fi.fi_numargs == 3 && p1 == 23 && p2 == 23 && meta_s && meta_t)) {
            DataValue in = *target;
            // This gives -2 or -3, the negated argument count of the instance.
            if ((adc_lenchk(cb, 0, &in, nullptr) & 1) == 0) *length_out = -fi.fi_numargs;
            break;
        }
    }
    return STATUS_OK;
}

}  // extern "C"
