// Result lengths that take their rule from elsewhere: ADI_CAST (a precision
// operand), ADI_LEN_INDIRECT (the rule chosen by the operator of another
// instance and the type of the first operand, then an explicit length
// operand), ADI_LEN_EXTERN and ADI_LEN_EXTERN_COUNTVEC (the length routine
// of the named instance); and adi_calclen, the older evaluator of the
// common rules over at most two operands.  Part of adi_0calclen.
#include <algorithm>
#include <vector>

#include "adf.h"
#include "adicalclen.h"
#include "adferr.h"
#include "adires.h"
#include "adirtab.h"

#include "adiint.h"

using namespace adi_len;

namespace {

// Operators whose instances an indirect rule may name.
enum : int32_t {
    // Operator ids compared with fi_opid of the instance an indirect rule names; choose maps each
    // of them to a rule, and any other id gets kNoRule.
    kOpC = 30,
    kOpChar = 34,
    kOpText = 72,
    kOpVarchar = 79,
    kOpByte = 114,
    kOpVarbyte = 115,
    kOpLongVarchar = 131,
    kOpNchar = 170,
    kOpNvarchar = 171,
    kOpLpad = 202,
    kOpRpad = 203,
    kOpLongNvarchar = 221,
    kOpNbr = 256,
    kOpHilbert = 257,
    kOpRepeat = 305,
    kOpDatePartDecimal = 317,
    kOpXhex = 443,
    kOpVectorSerialize = 470,
};

// A chosen rule: the code and its length (S); rl_prec stays 0 unless set.
struct Choice {
    // code is an ADI_ rule code, or kNoRule from choose; a braced {code} leaves S and RP at 0, so
    // such rules take no length of their own.
    int32_t code;
    int64_t S = 0;
    int32_t RP = 0;
};

// A fixed-length rule of s bytes, with RP left at 0.
Choice fixed(int64_t s) { return {ADI_FIXED, s}; }

// Fixed length by fractional-second digits p: p ? p + with : without.
Choice fixed_p(int32_t p, int64_t with, int64_t without) { return fixed(p ? p + with : without); }

// Cast to fixed character or byte: "c", "char", "byte".
Choice fixed_char_rule(const Frame &f, bool byte)
{
    // t is the first operand's absolute type and p its precision; bit 0x1 of session_flags selects
    // the longer width for type 3 (57 instead of 25).
    const int32_t t = f.op[0].T, p = f.op[0].P;
    const bool long_date = (f.cb->session_flags & 0x1) != 0;
    // byte with a type 96 operand takes the meta rule before the switch, so the default case never
    // sees it.
    if (byte && t == 96) return {ADI_O1META};
    switch (t) {
        case 3: return fixed(long_date ? 57 : 25);
        case 4: return fixed(10);
        case 5: return fixed(20);
        case 6:
        case 8: return fixed_p(p, 9, 8);
        // Example: type 7 with p = 3 gives fixed(18); with p = 0 it gives fixed(14).
        case 7: return fixed_p(p, 15, 14);
        case 9: return fixed_p(p, 20, 19);
        case 10:
        case 30:
        case 31: return {byte ? ADI_O1 : ADI_PRINT};
        case 11: return fixed(16);
        case 12:
        case 33: return fixed(8);
        case 14:
        case 15: return {ADI_BIT2CHAR};
        case 18: return fixed_p(p, 26, 25);
        case 19: return fixed_p(p, 20, 19);
        case 20:
        case 23:
        case 32: return {ADI_O1};
        case 21:
        case 24:
        case 37:
        case 41: return {ADI_O1TC};
        case 22:
        case 25:
        case 28: return {ADI_COUPON};
        case 26: return {byte ? ADI_O1 : ADI_UTOC};
        case 27: return {byte ? ADI_O1TC : ADI_VARUTOC};
        case 34: return fixed_p(p, 18, 17);
        case 38: return fixed(5);
        case 55: return byte ? Choice{ADI_O1} : fixed(36);
        case 66: return byte ? Choice{ADI_O1} : fixed(15);
        case 67: return byte ? Choice{ADI_O1} : fixed(39);
        // Unlisted types: geometry types take ADI_COUPON and every other type takes ADI_O1.
        default: return {is_geometry(t) ? ADI_COUPON : ADI_O1};
    }
}

// Cast to varying character or byte: "text", "varchar", "vector_serialize",
// "varbyte".
Choice varying_char_rule(const Frame &f, bool varbyte)
{
    const Operand &o0 = f.op[0];
    const int32_t t = o0.T, p = o0.P;
    const bool long_date = (f.cb->session_flags & 0x1) != 0;
    if (varbyte && t == 96) return {ADI_O1META};
    switch (t) {
        // Each fixed width here is the fixed_char_rule width plus 2, e.g. 27 against 25 and 12
        // against 10.
        case 3: return fixed(long_date ? 59 : 27);
        case 4: return fixed(12);
        case 5: return fixed(22);
        case 6:
        case 8: return fixed_p(p, 11, 10);
        case 7: return fixed_p(p, 17, 16);
        case 9: return fixed_p(p, 22, 21);
        case 10:
        case 30:
        case 31: return {ADI_TPRINT};
        case 11: return fixed(18);
        case 12:
        case 33: return fixed(10);
        case 14:
        case 15: return {ADI_BIT2CHAR};
        case 18: return fixed_p(p, 28, 27);
        case 19: return fixed_p(p, 22, 21);
        case 20:
        case 23:
        case 32: return {ADI_O1CT};
        case 21:
        case 24:
        case 37: return {ADI_O1};
        case 41:
            // A nullable operand (negative db_datatype) with a stored length of 3 takes ADI_ADD1;
            // any other type 41 operand takes ADI_O1.
            return {o0.dv != nullptr && o0.dv->db_datatype < 0 && o0.dv->db_length == 3 ? ADI_ADD1
                                                                                        : ADI_O1};
        case 22:
        case 25:
        case 28: return {ADI_COUPON};
        case 26: return {varbyte ? ADI_O1CT : ADI_UTOVARC};
        case 27: return {varbyte ? ADI_O1 : ADI_UTOC};
        case 34: return fixed_p(p, 20, 19);
        case 38: return fixed(7);
        case 96: {
            // With three or more operands and an integer third operand that has data, its value
            // becomes the ADI_PRINTMETA length; an unreadable width, or an 8-byte value of
            // 2147483648 or more, falls back to 4000.
            if (f.n >= 3 && f.op[2].T == 30 && f.op[2].D != nullptr) {
                int64_t v = 0;
                if (!int_value(f.op[2], &v) || (f.op[2].L == 8 && v >= INT64_C(2147483648)))
                    v = 4000;
                return {ADI_PRINTMETA, v};
            }
            // Without such a width operand a type 96 value takes ADI_O1CT.
            return {ADI_O1CT};
        }
        case 55: return varbyte ? Choice{ADI_O1CT} : fixed(38);
        case 66: return varbyte ? Choice{ADI_O1CT} : fixed(17);
        case 67: return varbyte ? Choice{ADI_O1CT} : fixed(41);
        default: return {is_geometry(t) ? ADI_COUPON : ADI_O1CT};
    }
}

// Cast to UTF-16: "nchar" (fixed) and "nvarchar" (varying).
Choice utf16_rule(const Frame &f, bool varying)
{
    const int32_t t = f.op[0].T, p = f.op[0].P;
    const bool long_date = (f.cb->session_flags & 0x1) != 0;
    const int64_t v = varying ? 2 : 0;  // the varying forms are 2 bytes longer
    auto fx2 = [&](int64_t with, int64_t without) {
        // The precision is doubled for two-byte units; example: varying, type 7, p = 3 gives 2*3 +
        // 30 + 2 = 38, and p = 0 gives 28 + 2 = 30.
        return fixed(p ? 2 * p + with + v : without + v);
    };
    switch (t) {
        // Each fixed width is twice the fixed_char_rule width plus v: 50 = 2*25, 114 = 2*57, and
        // for p = 0 the 16 of types 6 and 8 is 2*8.
        case 3: return fixed((long_date ? 114 : 50) + v);
        case 4: return fixed(20 + v);
        case 5: return fixed(40 + v);
        case 6:
        case 8: return fx2(18, 16);
        case 7: return fx2(30, 28);
        case 9:
        case 19: return fx2(40, 38);
        case 18: return fx2(52, 50);
        case 34: return fx2(36, 34);
        case 10:
        case 30:
        case 31: return {varying ? ADI_NTPRINT : ADI_NPRINT};
        case 11: return fixed(32 + v);
        case 12:
        case 33: return fixed(16 + v);
        case 20:
        case 23:
        case 32: return {varying ? ADI_CTOVARU : ADI_CTOU};
        case 21:
        case 24:
        case 37:
        case 41: return {varying ? ADI_CTOU : ADI_VARCTOU};
        case 22:
        case 25:
        case 28: return {ADI_COUPON};
        case 26: return {varying ? ADI_O1CT : ADI_O1};
        case 27: return {varying ? ADI_O1 : ADI_O1TC};
        case 38: return fixed(10 + v);
        case 55: return fixed(72 + v);
        case 66: return fixed(30 + v);
        case 67: return fixed(78 + v);
        default: return {is_geometry(t) ? ADI_COUPON : (varying ? ADI_O1CT : ADI_O1)};
    }
}

// lpad and rpad: the length operand gives the fixed length.
Choice pad_rule(const Frame &f)
{
    const Operand &o1 = f.op[1];
    // Without a second operand that is an integer with data, the rule is fixed(4002).
    if (f.n < 2 || o1.T != 30 || o1.D == nullptr) return fixed(4002);
    int64_t v = 0;
    // Example: v = 10 gives fixed(12); zero, a negative value or anything above 32000 gives
    // fixed(2); an unreadable width becomes 4000 and so gives fixed(4002).
    if (!int_value(o1, &v)) v = 4000;  // a width without a value
    if (o1.L == 8 && v > INT32_MAX) return fixed(4002);
    return fixed(v >= 1 && v <= 32000 ? v + 2 : 2);
}

// Returned by choose when it has no rule; eval_indirect reports that case as E_ADF2020_BAD_LENSPEC
// with the named instance.
constexpr int32_t kNoRule = -1;

// The rule an indirect length takes for the named instance's operator;
// code kNoRule when the operator (or the operand) has none.
Choice choose(const Frame &f, int32_t opid)
{
    const Operand &o0 = f.op[0];
    switch (opid) {
        case kOpC:
        case kOpChar:
        case kOpByte: return fixed_char_rule(f, opid == kOpByte);
        case kOpText:
        case kOpVarchar:
        case kOpVectorSerialize:
        case kOpVarbyte: return varying_char_rule(f, opid == kOpVarbyte);
        case kOpNchar:
        case kOpNvarchar: return utf16_rule(f, opid == kOpNvarchar);
        case kOpLongVarchar:
        case kOpLongNvarchar: return fixed(32);
        case kOpLpad:
        case kOpRpad: return pad_rule(f);
        // 8 bytes per dimension of the first operand's geometry type, e.g. 2 dimensions give
        // fixed(16); a type with no dimensions has no rule.
        case kOpNbr: {
            const int32_t dims = adi_geom_dims(o0.T);
            if (dims == 0) return {kNoRule};
            return fixed(8 * dims);
        }
        case kOpHilbert:
            // 4 bytes per whole 8 bytes of the first operand's stored length, e.g. db_length 20
            // gives 4*2 = 8; a missing descriptor or a length under 8 has no rule.
            if (o0.dv == nullptr || o0.dv->db_length < 8) return {kNoRule};
            return fixed(4 * (o0.dv->db_length / 8));
        case kOpRepeat:
            // repeat has a rule only for first operands of type 21, 24 or 27.
            if (o0.T == 21 || o0.T == 24 || o0.T == 27) return {ADI_RPT};
            return {kNoRule};
        case kOpDatePartDecimal: {
            const Operand &o1 = f.op[1];
            // The second operand must have one of the listed types; for P = 6 the length is
            // (6+2)/2 + 1 = 5 and RP = 8*256 + 6 = 2054.
            if (f.n < 2 || !type_in(o1.T, {3, 6, 7, 8, 9, 18, 19, 34})) return {kNoRule};
            Choice c = fixed((o1.P + 2) / 2 + 1);
            c.RP = (o1.P + 2) * 256 + o1.P;
            return c;
        }
        case kOpXhex: return {ADI_XHEX_LEN};
        default: return {kNoRule};
    }
}

// Same membership test as type_in, named for operator ids.
bool is_opid(int32_t opid, std::initializer_list<int32_t> set) { return type_in(opid, set); }

// The explicit length operand of an indirect rule (cast(x as char(10)),
// varchar(x, 100), ...), applied over the chosen rule's length.
int32_t explicit_length(Frame &f, int32_t opid)
{
    const Operand &o0 = f.op[0];
    // For a first operand of type 96 to 99 whose db_metaloc is -12 to -1, the length operand is
    // the third; otherwise it is the second.
    const bool meta0 = o0.T >= 96 && o0.T <= 99 && o0.dv != nullptr && o0.dv->db_metaloc >= -12 &&
                       o0.dv->db_metaloc <= -1;
    const int li = meta0 ? 2 : 1;
    // With no length operand, or one that is not an integer with data, R stays as the chosen rule
    // set it; lpad and rpad took their length in pad_rule already.
    if (f.n <= li || li >= kOperandSlots) return STATUS_OK;
    const Operand &lo = f.op[li];
    if (lo.dv == nullptr || lo.D == nullptr || lo.T != 30) return STATUS_OK;
    if (opid == kOpLpad || opid == kOpRpad) return STATUS_OK;
    // The hexadecimal text of an operand of unknown length stays unknown.
    if (opid == kOpXhex && f.R == -1) return STATUS_OK;

    // 1. The bound and the requested length.
    int64_t W = f.maxlen;
    const int16_t rt = f.result->db_datatype;
    // Collations 1 to 6 on result types 20, 21, 32 and 37 halve the bound, e.g. a maxlen of 32000
    // becomes 16000.
    if (f.rcoll >= 1 && f.rcoll <= 6 && (rt == 20 || rt == 21 || rt == 32 || rt == 37)) W /= 2;
    int64_t v = 0;
    // A null length counts as 1; an unreadable one is a bad length; an 8-byte value outside 32
    // bits becomes 1 if negative and W otherwise.
    if (adf_is_null(lo.dv)) {
        v = 1;
    } else if (!int_value(lo, &v)) {
        return fail(f.cb, E_ADF2005_BAD_DTLEN, __LINE__);
    } else if (lo.L == 8 && (v < INT32_MIN || v > INT32_MAX)) {
        v = v < 0 ? 1 : W;
    }
    // E is an extra added to the bounded length B, and M is the least result.
    int64_t E = 0, M = 1, B = 0;
    const bool nbr0 = o0.T == 64;
    const int32_t r = f.rtype;
    bool done = false;
    // 2., 3. The long types.
    if (opid == kOpLongVarchar) {
        // Q is reset for both long types.
        f.Q = 0;
        // Result type 28 with a first operand not of type 64: B is 2*v clamped to 0..W, plus 32,
        // floor 0; v = 100 and W = 32000 give R = 232, skipping the later steps.
        if (r == 28 && !nbr0) {
            E = 32, M = 0;
            B = std::max<int64_t>(0, std::min(W, 2 * v));
            done = true;
        } else if (type_in(r, {20, 21, 22, 25, 32, 37, 41}) || is_geometry(o0.T)) {
            // For the other listed result types, or a geometry first operand, 32 is added with
            // floor 0; a type 64 first operand instead takes its own length L with floor 1.
            if (!nbr0)
                E = 32, M = 0;
            else
                v = o0.L, M = 1;
        } else if (r == 28) {
            v = o0.L, M = 1;
        } else {
            // Any other result type cannot take an explicit long length.
            return fail(f.cb, E_ADF2005_BAD_DTLEN, __LINE__);
        }
    } else if (opid == kOpLongNvarchar) {
        f.Q = 0;
        if (type_in(r, {20, 21, 22, 25, 28, 32, 37, 41}) || is_geometry(o0.T)) {
            if (nbr0)
                v = o0.L;
            else
                E = 32, M = 0;
        } else {
            return fail(f.cb, E_ADF2005_BAD_DTLEN, __LINE__);
        }
    }
    if (done) {
        f.R = std::max(B + E, M);
        return STATUS_OK;
    }
    // 4. The length within its bounds.
    const bool repeat = opid == kOpRepeat;
    // nchar, nvarchar, and repeat over type 27 count two bytes per character: v is doubled and the
    // floor becomes 2.
    const bool doubled = opid == kOpNchar || opid == kOpNvarchar || (repeat && o0.T == 27);
    if (doubled) v *= 2, M = 2;
    // A repeat count below that floor gives B = 0.
    if (repeat && v < (doubled ? 2 : 1)) {
        B = 0;
    } else {
        // Otherwise v is clamped to M..W; repeat multiplies by the first operand's length less 2
        // (halved for type 27) and clamps to W again. Example: type 21, L = 12, v = 3: B = 3, then
        // 30, and step 5 makes R = 32.
        B = std::max(M, std::min(v, W));
        if (repeat) {
            B *= o0.L - 2;
            if (o0.T == 27) B /= 2;
            B = std::min(B, W);
        }
    }
    // 5. Varying results carry their count.
    if (is_opid(opid, {kOpNvarchar, kOpText, kOpVarchar, kOpVarbyte, kOpRepeat})) M += 2, B += 2;
    // 6. xhex: the requested length may cut the hexadecimal text.
    if (opid == kOpXhex) {
        // B gains 2; when it falls below the R set by the chosen rule, string_truncation decides:
        // failure, an error recorded while going on, or nothing. R is then the smaller of the two,
        // with floor 5.
        B += 2;
        if (B < f.R) {
            if (f.cb->string_truncation == ADF_TRUNC_ERROR)
                return fail(f.cb, E_ADF2005_BAD_DTLEN, __LINE__);
            if (f.cb->string_truncation == ADF_TRUNC_WARN)
                fail(f.cb, E_ADF2005_BAD_DTLEN, __LINE__);
        }
        B = std::min(B, f.R);
        M = 5;
    }
    // 7.
    f.R = std::max(B + E, M);
    return STATUS_OK;
}

}  // namespace

namespace adi_len {

int32_t eval_cast(Frame &f)
{
    // The precision comes from the second operand, which must be an integer with data.
    const Operand &o1 = f.op[1];
    if (f.n < 2 || o1.T != 30 || o1.D == nullptr)
        return fail_text(f.cb, E_ADF9998_INTERNAL_ERROR, "2nd arg must be integer for ADI_CAST",
                         __LINE__);
    int64_t v = 0;
    // The precision must fit 16 bits: a 2-byte value, or a 4-byte one up
    // to 65535.
    if ((o1.L != 2 && o1.L != 4) || !int_value(o1, &v) ||
        (o1.L == 4 && static_cast<uint32_t>(v) > 65535))
        return refuse(f, __LINE__);
    // The low 16 bits become RP, read back as signed, so 40000 is stored as -25536; the rule then
    // runs as ADI_FIXED with the frame's S.
    f.RP = static_cast<int16_t>(static_cast<uint16_t>(v));
    f.code = ADI_FIXED;
    bool handled = false;
    return eval_general(f, &handled);
}

int32_t eval_indirect(Frame &f)
{
    // S holds the id of the named instance, not a length; every failure here reports that id with
    // E_ADF2020_BAD_LENSPEC.
    const int32_t named = static_cast<int32_t>(f.S);
    const FunctionInstanceDescriptor *fi = nullptr;
    if (adi_fidesc(f.cb, named, &fi) != STATUS_OK || fi == nullptr)
        return fail_int(f.cb, E_ADF2020_BAD_LENSPEC, named, __LINE__);
    const int32_t opid = fi->fi_opid;
    // choose reads the first operand, so at least one is needed.
    if (f.n < 1) return fail_int(f.cb, E_ADF2020_BAD_LENSPEC, named, __LINE__);
    const Choice c = choose(f, opid);
    if (c.code == kNoRule) return fail_int(f.cb, E_ADF2020_BAD_LENSPEC, named, __LINE__);
    // The chosen rule starts from an all-zero spec.
    f.code = c.code;
    f.S = c.S;
    f.RP = c.RP;
    f.indirect_opid = opid;
    int32_t st = eval_rule(f);
    // A failed rule, or one that keeps the caller's result, gets no explicit length.
    if (st != STATUS_OK || f.keep) return st;
    if (f.n >= 2) st = explicit_length(f, opid);
    return st;
}

int32_t eval_extern(Frame &f)
{
    // S names the instance; the fl_agg_begin slot of its lookup row holds the length routine, and
    // a missing row or routine is a bad length spec.
    const int32_t named = static_cast<int32_t>(f.S);
    const FunctionInstanceDescriptor *fi = nullptr;
    const FunctionInstanceLookup *row = nullptr;
    if (adi_fidesc(f.cb, named, &fi) == STATUS_OK && fi != nullptr) row = ad0_lookup_row(fi->fi_id);
    if (row == nullptr || row->fl_agg_begin == nullptr)
        return fail_int(f.cb, E_ADF2020_BAD_LENSPEC, named, __LINE__);
    // Called through the type it was registered with (the table keeps it
    // as a generic routine).
    void (*generic)(void) = reinterpret_cast<void (*)(void)>(row->fl_agg_begin);
    if (f.code == ADI_LEN_EXTERN) {
        auto fn = reinterpret_cast<ADI_LEN_EXTERN_FUNC>(generic);
        // ADI_LEN_EXTERN passes at most the first two operands, null for any not given.
        DataValue *op0 = f.n >= 1 && f.ops != nullptr ? f.ops[0] : nullptr;
        DataValue *op1 = f.n >= 2 && f.ops != nullptr ? f.ops[1] : nullptr;
        return fn(f.cb, fi->fi_opid, op0, op1, f.result);
    }
    auto fn = reinterpret_cast<ADI_LEN_COUNTVEC_FUNC>(generic);
    // The count-vector form passes the result first and then every operand, so two operands give
    // {result, op0, op1} with count 3.
    std::vector<DataValue *> values;
    values.reserve(static_cast<size_t>(f.n) + 1);
    values.push_back(f.result);
    for (int32_t i = 0; i < f.n; ++i) values.push_back(f.ops != nullptr ? f.ops[i] : nullptr);
    return fn(f.cb, fi->fi_opid, f.n + 1, values.data());
}

}  // namespace adi_len

// ---- The older evaluator ----------------------------------------------------

extern "C" int32_t adi_calclen(AdfControlBlock *cb, const LengthSpec *spec, DataValue *op1,
                               DataValue *op2, int32_t *length)
{
    if (cb == nullptr || spec == nullptr || length == nullptr)
        return fail(cb, E_ADF9999_INTERNAL_ERROR, __LINE__);
    // -1 for a missing operand or type 0; a nullable value (negative type) loses its null byte,
    // e.g. type -21 with db_length 11 gives 10.
    auto len_of = [](const DataValue *dv) -> int64_t {
        if (dv == nullptr || dv->db_datatype == 0) return -1;
        return static_cast<int64_t>(dv->db_length) - (dv->db_datatype < 0 ? 1 : 0);
    };
    const int64_t b = len_of(op1), h = len_of(op2);
    const int32_t T = op1 != nullptr ? adf_base_type(op1->db_datatype) : 0;
    // True if either operand is nullable; the null byte is added back to R at the end.
    const bool nullable =
        (op1 != nullptr && op1->db_datatype < 0) || (op2 != nullptr && op2->db_datatype < 0);
    const bool utf8 = holds_utf8(op1);
    const int64_t MAXLEN = cb->max_string_length;
    const int32_t code = spec->fid_rltype;
    int64_t R = -1;
    // Codes this evaluator knows; then the operands each one reads.
    if (!type_in(code, {1,  84, 2,  3,  4,  5,  6,  7,  74, 8,  15, 48, 49, 9,  10,
                        12, 13, 14, 18, 19, 20, 21, 23, 24, 25, 41, 54, 60, 77, 78}))
        return fail_int(cb, E_ADF2020_BAD_LENSPEC, code, __LINE__);
    // reads_h and reads_b list the codes that need the second or first operand's length; such a
    // length of -1 is E_ADF2022_UNKNOWN_LENGTH.
    const bool reads_h = type_in(code, {2, 3, 4, 5, 6, 12, 19, 23, 24});
    const bool reads_b = !type_in(code, {2, 7, 74, 18, 25, 77, 78});
    if ((reads_h && h == -1) || (reads_b && b == -1))
        return fail(cb, E_ADF2022_UNKNOWN_LENGTH, __LINE__);
    // Printed width of the first operand from num_print_scales by its base type, length and
    // precision; codes 8, 15, 48 and 49 use it, and reads_b makes op1 present for them.
    auto print_width = [&](int64_t *w) {
        int32_t width = 0;
        const int32_t st = num_print_scales(cb, T, static_cast<int32_t>(b), op1->db_prec, &width);
        *w = width;
        return st;
    };
    switch (code) {
        case 1:
        case 84: R = b; break;
        case 2: R = h; break;
        case 3: R = std::max(b, h); break;
        case 4: R = std::min(b, h); break;
        case 5: R = b - h; break;
        case 6:
            // The sum of both lengths, at least 1, is capped at 16000 for UTF-8 text and 32000
            // otherwise.
            R = b + h;
            if (R <= 0) R = 1;
            R = std::min<int64_t>(R, utf8 ? 16000 : 32000);
            break;
        case 7:
        case 74: R = spec->fid_rlength; break;
        case 8:
        case 15:
        case 48:
        case 49: {
            int64_t w = 0;
            const int32_t st = print_width(&w);
            if (st != STATUS_OK) return st;
            // Example: w = 10 gives 10, 12, 20 or 22 for codes 8, 15, 48 and 49.
            R = code == 8 ? w : code == 15 ? w + 2 : code == 48 ? 2 * w : 2 * w + 2;
            break;
        }
        case 9: R = b + 2; break;
        case 10: {
            const int64_t hi = utf8 ? 16002 : 32002;
            // b less 2, but 1 when b is under 3 and hi - 2 above hi; without UTF-8, b = 40000
            // gives 32000 and b = 10 gives 8.
            R = b > hi ? hi - 2 : b < 3 ? 1 : b - 2;
            break;
        }
        case 12:
        case 24: {
            // The bound is half of max_string_length plus 2 for UTF-8 text unless the base type is
            // 24, else max_string_length plus 2; code 12 subtracts 2 from the sum.
            const int64_t bound = utf8 && T != 24 ? MAXLEN / 2 + 2 : MAXLEN + 2;
            R = std::min(code == 12 ? b + h - 2 : b + h, bound);
            break;
        }
        case 13: R = b + 1; break;
        case 14: R = b - 1; break;
        case 18:
            // Keeps *length as the caller gave it, only requiring it to be known.
            if (*length == -1) return fail(cb, E_ADF2022_UNKNOWN_LENGTH, __LINE__);
            return STATUS_OK;
        case 19: R = b + h + 2; break;
        case 20: R = (b + 2) / 2; break;
        case 21:
        case 41:
        case 60: {
            // As the rules of adi_0calclen over the first operand.
            LengthSpec s = *spec;
            DataValue *ops[1] = {op1};
            DataValue res{};
            res.db_datatype = 21;
            Frame f;
            setup_frame(f, cb, &s, 1, ops, 0, &res);
            bool handled = false;
            const int32_t st = eval_general(f, &handled);
            if (st != STATUS_OK) return st;
            R = f.R;
            break;
        }
        case 23: {
            const int64_t a = b + h;
            const int64_t hi = utf8 ? 16002 : 32002;
            // Same clamping as code 10, applied to b + h.
            R = a > hi ? hi - 2 : a < 3 ? 1 : a - 2;
            break;
        }
        case 25: {
            // A given length above 1 and within max_string_length + 2 (half plus 2 for UTF-8 text)
            // is kept; otherwise R is b + 2, and code 25 checks b here because reads_b skipped it.
            const int64_t given = *length;
            if (given == -1) return fail(cb, E_ADF2022_UNKNOWN_LENGTH, __LINE__);
            if (given > 1 && given <= MAXLEN + 2 && (!utf8 || given <= MAXLEN / 2 + 2))
                return STATUS_OK;
            if (b == -1) return fail(cb, E_ADF2022_UNKNOWN_LENGTH, __LINE__);
            R = b + 2;
            break;
        }
        case 54: R = 2 * b; break;
        case 77:
        case 78: {
            const int32_t dims = adi_geom_dims(T);
            if (dims == 0)
                return fail_text(
                    cb, E_ADF9998_INTERNAL_ERROR,
                    code == 77 ? "ADI_NBR GEOM Dimension" : "ADI_HILBERT GEOM Dimension", __LINE__);
            // Example: 2 dimensions give 16 for code 77 and 8 for code 78.
            R = (code == 77 ? 8 : 4) * static_cast<int64_t>(dims);
            break;
        }
        default: return fail_int(cb, E_ADF2020_BAD_LENSPEC, code, __LINE__);
    }
    // A -1 passed through, such as a fid_rlength of -1 under codes 7 and 74, is an unknown length.
    if (R == -1) return fail(cb, E_ADF2022_UNKNOWN_LENGTH, __LINE__);
    // The null byte is added after the rule; a total outside 0..INT32_MAX is reported as a bad
    // length spec with the code.
    R += nullable ? 1 : 0;
    if (R < 0 || R > INT32_MAX) return fail_int(cb, E_ADF2020_BAD_LENSPEC, code, __LINE__);
    *length = static_cast<int32_t>(R);
    return STATUS_OK;
}
