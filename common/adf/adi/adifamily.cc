// Type classes, storage classes and geometry dimensions of the built-in
// types; the date/time (3) and geometry (56) families; and the family
// resolvers that specialise a copy of an instance registered once for a
// whole family to the concrete member types of a call.
#include <cstdlib>
#include <initializer_list>

#include "adf.h"
#include "adires.h"
#include "adirtab.h"

#include "adiint.h"

namespace {

constexpr char kUnit[] = "common/adf/adi/adirslv";

#define ADI_FAIL(cb, code) aduErrorFcn((cb), (code), kUnit, __LINE__, 0)

// Per-type tables are read for ids 0 to 141 only.
constexpr int32_t kLastPerTypeId = 141;

// The sign of the id is ignored, and ids above 141 give 0. For example, -5 reads table[5].
int32_t per_type(const int32_t (&table)[ADI_PERTYPE_IDS], int32_t id)
{
    const int64_t a = std::llabs(static_cast<int64_t>(id));
    return a <= kLastPerTypeId ? table[a] : 0;
}

bool fixed_length_rule(const FunctionInstanceDescriptor &fi)
{
    // Both ADI_FIXED and ADI_PREC12_FIXED count as a fixed result length, which the resolvers may
    // overwrite.
    return fi.fi_lenspec.fid_rltype == ADI_FIXED || fi.fi_lenspec.fid_rltype == ADI_PREC12_FIXED;
}

// Parameter j of a descriptor; the types past the fifth are not stored.
int16_t param(const FunctionInstanceDescriptor &fi, int32_t j)
{
    return j >= 0 && j < ADI_MAX_ARGS_STORED ? fi.fi_dtarg[j] : 0;
}

// The members in the order date arithmetic tries them.
constexpr int16_t kArithmeticOrder[] = {9, 19, 18, 4, 6, 8, 7, 33, 34};

int32_t arg_count(const ResolveBlock &rb)
{
    // A negative count becomes 0, and the count never exceeds ADI_MAX_RESOLVE_ARGS, so reads from
    // rb_dtargs stay in range.
    if (rb.rb_numargs < 0) return 0;
    return rb.rb_numargs > ADI_MAX_RESOLVE_ARGS ? ADI_MAX_RESOLVE_ARGS : rb.rb_numargs;
}

int16_t arg(const ResolveBlock &rb, int32_t j)
{
    return j < arg_count(rb) ? adf_base_type(rb.rb_dtargs[j]) : 0;
}

}  // namespace

// ---- Shared helpers of the adi units ---------------------------------

const DatatypeEntry *ad0_dtentry(int32_t id)
{
    // Gives null when the globals or their index are missing, or when the type index is negative.
    const ServerControlBlock *b = Adf_globs;
    const int32_t ix = adi_type_index(id);
    if (b == nullptr || b->dt_index == nullptr || ix < 0) return nullptr;
    return b->dt_index[ix];
}

int32_t ad0_family(int32_t id)
{
    const int64_t a = std::llabs(static_cast<int64_t>(id));
    if (a > 8191) return 0;  // user types belong to no family
    const DatatypeEntry *e = ad0_dtentry(static_cast<int32_t>(a));
    return e != nullptr ? e->dt_family_id : 0;
}

int32_t ad0_date_member_length(int32_t member)
{
    switch (member) {
        // The family id itself gives kKeepLength; any id outside the family gives kNoLength.
        case 3: return kKeepLength;
        case 4: return 4;
        case 6:
        case 7:
        case 8: return 10;
        case 9:
        case 18:
        case 19: return 14;
        case 33: return 3;
        case 34: return 12;
        default: return kNoLength;
    }
}

// ---- Exported routines ------------------------------------------------

extern "C" {

int32_t adi_type_class(int32_t datatype) { return per_type(dt_class, datatype); }

int32_t adi_type_storage_class(int32_t datatype) { return per_type(dt_storage_class, datatype); }

int32_t adi_geom_dims(int32_t datatype) { return per_type(dt_geom_dims, datatype); }

// This matches ad0_family but stops at id 141 instead of 8191.
int32_t adi_dtfamily_retrieve(int32_t datatype)
{
    const int64_t a = std::llabs(static_cast<int64_t>(datatype));
    if (a > kLastPerTypeId) return 0;
    const DatatypeEntry *e = ad0_dtentry(static_cast<int32_t>(a));
    return e != nullptr ? e->dt_family_id : 0;
}

int32_t adi_dt_iscompat(int16_t t, int16_t a)
{
    // t is the target type and a the candidate. The bool result is returned as 1 or 0.
    auto in = [a](std::initializer_list<int16_t> set) {
        for (int16_t s : set)
            if (a == s) return true;
        return false;
    };
    switch (t) {
        case 3: {
            // For target 3 the type class decides, not a member list.
            const int32_t c = adi_type_class(a);
            return c == ADI_CLASS_DATETIME || c == ADI_CLASS_INTERVAL;
        }
        case 4: return in({3, 4, 9, 18, 19});
        case 6:
        case 7:
        case 8: return in({3, 6, 7, 8, 9, 18, 19});
        case 9:
        case 18:
        case 19: return in({3, 4, 6, 7, 8, 9, 18, 19});
        case 20:
        case 21:
        case 32:
        case 37: return in({20, 21, 32, 37});
        case 23:
        case 24: return in({23, 24});
        case 26:
        case 27: return in({26, 27});
        case 33: return in({33, 3});
        case 34: return in({34, 3});
        default: return 0;
    }
}

int32_t adi_need_dtfamily_resolve(AdfControlBlock *cb, const FunctionInstanceDescriptor *fi,
                                  const ResolveBlock *rb, int16_t *need)
{
    if (fi == nullptr || need == nullptr || rb == nullptr)
        return ADI_FAIL(cb, E_ADF9998_INTERNAL_ERROR);
    *need = 0;
    // A result of ADI_ANY_TYPE always needs resolving. Otherwise an argument must be a family
    // member, not the family id itself, whose matching parameter names that family. Parameters
    // past the fifth read as 0 and never match.
    if (adf_base_type(fi->fi_dtresult) == ADI_ANY_TYPE) {
        *need = 1;
        return STATUS_OK;
    }
    for (int32_t i = 0; i < arg_count(*rb); ++i) {
        const int16_t a = arg(*rb, i);
        const int32_t fam = ad0_family(a);
        if (fam != 0 && param(*fi, i) == fam && a != fam) {
            *need = 1;
            break;
        }
    }
    return STATUS_OK;
}

int32_t adi_dtfamily_resolve(AdfControlBlock *cb, const FunctionInstanceDescriptor *in,
                             FunctionInstanceDescriptor *out, const ResolveBlock *rb)
{
    if (in == nullptr || out == nullptr || rb == nullptr)
        return ADI_FAIL(cb, E_ADF9998_INTERNAL_ERROR);
    *out = *in;
    const int32_t n = arg_count(*rb);

    // 2. An any-type parameter standing for a family member.
    int32_t marker = 0;
    int16_t c = 0;
    if ((in->fi_flags & FI_FLAG_FAMILY_ARG1) && in->fi_dtarg[0] == ADI_ANY_TYPE) {
        marker = ADI_ANY_TYPE;
        // c is the concrete type that parameters naming the marker will take.
        c = arg(*rb, 0);
    } else if ((in->fi_flags & FI_FLAG_FAMILY_ARG2) && in->fi_dtarg[1] == ADI_ANY_TYPE) {
        marker = ADI_ANY_TYPE;
        c = arg(*rb, 1);
    }
    if (marker != 0 && c == 41) return ADI_FAIL(cb, E_ADF100D_ANY_LONGTEXT);

    // 3. Each argument of a family.
    int32_t len[ADI_MAX_RESOLVE_ARGS];
    for (int32_t i = 0; i < n; ++i) {
        // Every argument starts with the instance's own result length.
        len[i] = in->fi_lenspec.fid_rlength;
        const int16_t a = arg(*rb, i);
        if (a > 8333 || ad0_dtentry(a) == nullptr || a > 8191) continue;
        const int32_t fam = ad0_family(a);
        if (fam == 0) continue;
        // The first family seen sets the marker. An argument from another family fails unless the
        // marker is ADI_ANY_TYPE.
        if (marker == 0)
            marker = fam;
        else if (marker != fam && marker != ADI_ANY_TYPE)
            return ADI_FAIL(cb, E_ADF9998_INTERNAL_ERROR);
        // marker and c are updated even for arguments whose parameter is not rewritten.
        if (i >= ADI_MAX_ARGS_STORED || in->fi_dtarg[i] != marker) continue;
        if (c == 0) c = a;
        if (marker == DT_FAMILY_DATE) {
            // An argument that is the date family id itself ends resolution with out as a plain
            // copy of in.
            if (a == DT_FAMILY_DATE) {
                *out = *in;
                return STATUS_OK;
            }
            const int32_t l = ad0_date_member_length(a);
            if (l < 0) return ADI_FAIL(cb, E_ADF9998_INTERNAL_ERROR);
            len[i] = l;
            out->fi_dtarg[i] = a;
        } else if (fam == DT_FAMILY_GEOMETRY) {
            out->fi_dtarg[i] = a;
        } else if (marker == ADI_ANY_TYPE) {
            if (c != 0) out->fi_dtarg[i] = c;
        } else {
            return ADI_FAIL(cb, E_ADF9998_INTERNAL_ERROR);
        }
    }

    // 4. Parameters still naming the marker take the concrete type.
    for (int32_t i = 0; i < n && i < ADI_MAX_ARGS_STORED; ++i) {
        // For opid 235 the first parameter always takes argument 0's type.
        if (i == 0 && in->fi_opid == 235)  // nvl2
            out->fi_dtarg[0] = arg(*rb, 0);
        else if (c != 0 && out->fi_dtarg[i] == marker)
            out->fi_dtarg[i] = c;
    }

    const uint32_t both = FI_FLAG_FAMILY_ARG1 | FI_FLAG_FAMILY_ARG2;
    // This needs exactly two arguments and both family flags.
    if (n == 2 && (in->fi_flags & both) == both) {
        // 5. Date arithmetic.
        const int16_t a0 = arg(*rb, 0);
        const int16_t a1 = arg(*rb, 1);
        // Stage 4's result stands when either argument is the family id itself.
        if (a0 == DT_FAMILY_DATE || a1 == DT_FAMILY_DATE) return STATUS_OK;
        if (in->fi_id == 48) {  // "+" over (3, 3)
            bool found = false;
            // The first member in kArithmeticOrder found in either argument decides. For (6, 9), 9
            // is found first, in argument 1, so parameter 0 becomes the family id and parameter 1
            // keeps its type.
            for (int16_t m : kArithmeticOrder) {
                if (a0 == m) {
                    out->fi_dtarg[1] = DT_FAMILY_DATE;
                    found = true;
                    break;
                }
                if (a1 == m) {
                    out->fi_dtarg[0] = DT_FAMILY_DATE;
                    found = true;
                    break;
                }
            }
            if (!found) {
                TRdisplay("adi_dtfamily_resolve: Invalid date types = %d, %d  for "
                          "adi_finstid %d\n",
                          a0, a1, 48);
                return ADI_FAIL(cb, E_ADF9998_INTERNAL_ERROR);
            }
            if (fixed_length_rule(*in)) out->fi_lenspec.fid_rlength = 12;
        } else {
            // For (6, 9) the result and both parameters become 9, and under a fixed rule the
            // result length becomes 14.
            for (int16_t m : kArithmeticOrder) {
                if (a0 != m && a1 != m) continue;
                out->fi_dtresult = m;
                out->fi_dtarg[0] = m;
                out->fi_dtarg[1] = m;
                if (fixed_length_rule(*in)) out->fi_lenspec.fid_rlength = ad0_date_member_length(m);
                break;
            }
        }
        return STATUS_OK;
    }

    // 6 and 7. The result follows the first (second) argument.
    int32_t pos = -1;
    if ((in->fi_flags & FI_FLAG_FAMILY_ARG1) && n >= 1)
        pos = 0;
    else if ((in->fi_flags & FI_FLAG_FAMILY_ARG2) && n >= 2)
        pos = 1;
    if (pos >= 0) {
        const int16_t given = rb->rb_dtargs[pos];
        const int16_t a = adf_base_type(given);
        // If the result still names the marker, it takes the argument's type. It is negated when
        // in's result is negative, keeps the argument's sign with ADE_NPI_IGNORE, and uses the
        // base type otherwise. The length recorded in stage 3 goes with it.
        if (adf_base_type(out->fi_dtresult) == marker) {
            if (in->fi_dtresult < 0)
                out->fi_dtresult = static_cast<int16_t>(-a);
            else if (in->fi_npreinst == ADE_NPI_IGNORE)
                out->fi_dtresult = given;
            else
                out->fi_dtresult = a;
            if (fixed_length_rule(*in)) out->fi_lenspec.fid_rlength = len[pos];
        } else {
            out->fi_dtarg[pos] = a;
        }
    }
    return STATUS_OK;
}

int32_t adi_dtfamily_resolve_union(AdfControlBlock *cb, const FunctionInstanceDescriptor *in,
                                   FunctionInstanceDescriptor *out, const ResolveBlock *rb)
{
    // Only a cast resolve block is accepted.
    if (in == nullptr || out == nullptr || rb == nullptr || rb->rb_opid != ADI_RESOLVE_CAST)
        return ADI_FAIL(cb, E_ADF9998_INTERNAL_ERROR);
    *out = *in;
    const int16_t b = adf_base_type(rb->rb_dtargs[0]);
    const int16_t f = adf_base_type(rb->rb_dtargs[1]);
    if (ad0_dtentry(b) == nullptr) return ADI_FAIL(cb, E_ADF9998_INTERNAL_ERROR);
    // The family comes from the first argument, or from the second when the first has none.
    int32_t m = ad0_family(b);
    if (m == 0) {
        if (ad0_dtentry(f) == nullptr || f > 8191 || ad0_family(f) == 0)
            return ADI_FAIL(cb, E_ADF9998_INTERNAL_ERROR);
        m = ad0_family(f);
    }
    if (m == in->fi_dtarg[0]) {
        // (4, 21) is accepted unchanged when the family matches in's first parameter.
        if (b == 4 && f == 21) return STATUS_OK;
        if (ad0_family(f) != m) return ADI_FAIL(cb, E_ADF9998_INTERNAL_ERROR);
    }
    if (m != DT_FAMILY_DATE) return ADI_FAIL(cb, E_ADF9998_INTERNAL_ERROR);
    if (b == DT_FAMILY_DATE || f == DT_FAMILY_DATE) return STATUS_OK;

    auto either = [b, f](int16_t t) { return b == t || f == t; };
    int16_t u = 0;
    // The types tried first win when either argument has them. Types 4, 33 and 34 count only when
    // both arguments are that type. For example, (4, 6) sets both parameters to 6, and (4, 33)
    // leaves them unchanged.
    if (either(18))
        u = 18;
    else if (either(9))
        u = 9;
    else if (either(19))
        u = 19;
    else if (either(7))
        u = 7;
    else if (either(6))
        u = 6;
    else if (either(8))
        u = 8;
    else if (b == 4 && f == 4)
        u = 4;
    else if (b == 33 && f == 33)
        u = 33;
    else if (b == 34 && f == 34)
        u = 34;
    if (u != 0) {
        out->fi_dtarg[0] = u;
        out->fi_dtarg[1] = u;
    }
    return STATUS_OK;
}

int32_t adi_coerce_dtfamily_resolve(AdfControlBlock *cb, const FunctionInstanceDescriptor *in,
                                    int16_t source, int16_t target, FunctionInstanceDescriptor *out)
{
    if (in == nullptr || out == nullptr) return ADI_FAIL(cb, E_ADF9998_INTERNAL_ERROR);
    *out = *in;
    const int16_t s = adf_base_type(source);
    const int16_t t = adf_base_type(target);
    const int32_t f = ad0_family(s);
    // Parameter 0 is narrowed to the source only when it names the source's family and the source
    // is a member, not the family id.
    if (f != 0 && f == adf_base_type(in->fi_dtarg[0]) && s != f) out->fi_dtarg[0] = s;
    const int32_t h = ad0_family(t);
    const int16_t r = adf_base_type(in->fi_dtresult);
    // The result becomes the target when the target is a member of the result's family and either
    // side is a date type. For example, a target of 9 under a fixed rule gives length 14, and the
    // family id itself keeps the length.
    if ((h == DT_FAMILY_DATE || f == DT_FAMILY_DATE) && t != r && h == r) {
        out->fi_dtresult = target;
        if (fixed_length_rule(*in) && h == DT_FAMILY_DATE) {
            const int32_t l = ad0_date_member_length(t);
            if (l == kNoLength) return ADI_FAIL(cb, E_ADF9998_INTERNAL_ERROR);
            if (l != kKeepLength) out->fi_lenspec.fid_rlength = l;
        }
    }
    return STATUS_OK;
}

}  // extern "C"
