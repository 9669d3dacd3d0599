// Result lengths: adi_0calclen, its evaluation frame and the general rules
// (operand lengths, sums, fixed lengths, character factors, dates,
// encryption, patterns, arrays).  The decimal, print and conversion rules
// are in adicalclen_num.cc, the cast, indirect and external rules and the
// older two-operand evaluator in adicalclen_cast.cc.
//
// Lengths are computed in 64 bits: sums and products of operand lengths
// never wrap; a final length that a DataValue cannot hold is refused.
#include <algorithm>
#include <cstring>

#include "adf.h"
#include "adfint.h"
#include "adicalclen.h"
#include "adferr.h"
#include "adires.h"
#include "adirtab.h"
#include "cm.h"

using namespace adi_len;

// Computes the byte length and precision that a function result will have from a length-rule code,
// the result DataValue and the operand DataValues. adi_0calclen has setup_frame fill a Frame with
// each operand's base type, length, precision and data pointer, plus character-width factors for
// the result. It then sends the cast, indirect and extern codes to their own evaluators and every
// other code to eval_rule, which tries eval_general and then eval_numeric_conv and refuses a code
// that neither handles. Each rule writes its length to f.R and its precision to f.Q, uses -1 in
// f.R for an unknown length, or sets f.keep to leave the result's own length in place.
// adi_0calclen checks the range of the answer and stores it in the result; dft_data2 is a table of
// printable rule-code names.
extern "C" const char *const dft_data2[ADI_LENCODE_NAMES] = {
    "ADI_ROW_RESULT",
    "ADI_O1",
    "ADI_O2",
    "ADI_LONGER",
    "ADI_SHORTER",
    "ADI_DIFFERENCE",
    "ADI_CSUM",
    "ADI_FIXED",
    "ADI_PRINT",
    "ADI_O1CT",
    "ADI_O1TC",
    "ADI_CHAREXTRACT",
    "ADI_TSUM",
    "ADI_ADD1",
    "ADI_SUB1",
    "ADI_TPRINT",
    "ADI_4ORLONGER",
    "ADI_TRANSLIT",
    "ADI_RESLEN",
    "ADI_SUMT",
    "ADI_P2D2",
    "ADI_2XP2",
    "ADI_2XM2",
    "ADI_CTSUM",
    "ADI_SUMV",
    "ADI_RSLNO1CT",
    "ADI_DECADD",
    "ADI_DECMUL",
    "ADI_DECIMUL",
    "ADI_IDECMUL",
    "ADI_DECDIV",
    "ADI_DECIDIV",
    "ADI_IDECDIV",
    "ADI_DECAVG",
    "ADI_DECSUM",
    "ADI_DECINT",
    "ADI_DECFUNC",
    "ADI_DECBLEND",
    "ADI_BIT2CHAR",
    "ADI_CHAR2BIT",
    "ADI_COUPON",
    "ADI_X2P2",
    "ADI_CTOU",
    "ADI_UTOC",
    "ADI_CTOVARU",
    "ADI_VARCTOU",
    "ADI_UTOVARC",
    "ADI_VARUTOC",
    "ADI_NPRINT",
    "ADI_NTPRINT",
    "ADI_CWTOVB",
    "ADI_DATE2DATE",
    "ADI_DECROUND",
    "ADI_DECCEILFL",
    "ADI_O1UNIDBL",
    "ADI_CASING",
    "ADI_TRANSLATE",
    "ADI_unused_57",
    "ADI_unused_58",
    "ADI_MINADD1",
    "ADI_O1UNORM",
    "ADI_PATCOMP",
    "ADI_PATCOMPU",
    "ADI_O1AES",
    "ADI_LONGER23RES",
    "ADI_RPT",
    "ADI_CAST",
    "ADI_DATEFMT",
    "ADI_INTMATH_FIXED",
    "ADI_VARUTOVARC",
    "ADI_VARCTOVARU",
    "ADI_CTOVARC",
    "ADI_VARCTOC",
    "ADI_VARCTOVARC",
    "ADI_PREC12_FIXED",
    "ADI_TOCHARFMT",
    "ADI_TODATEFMT",
    "ADI_NBR",
    "ADI_HILBERT",
    "ADI_MIN_O1_OLASTLEN",
    "ADI_MASK_COLUMN",
    "ADI_ENCRYPT_VC",
    "ADI_XHEX_LEN",
    "ADI_DBMSINFO",
    "ADI_O1KPVIABYTE",
    "ADI_AES_ENCRYPT_IV",
    "ADI_AES_ENCRYPT_BINARY_IV",
    "ADI_O1META",
    "ADI_PRINTMETA",
    "ADI_METARES",
    "ADI_LISTAGG",
    "ADI_LEN_INDIRECT",
    "ADI_LEN_EXTERN",
    "ADI_LEN_EXTERN_COUNTVEC",
    "ADI_UTOVARC_EXT",
    "ADI_VARUTOVARC_EXT",
    "ADI_UTOC_EXT",
    "ADI_VARUTOC_EXT",
};

namespace adi_len {

// Reports code through aduErrorFcn with this unit and the caller's source line and no parameters;
// callers hand its return value straight back as their status.
int32_t fail(AdfControlBlock *cb, int32_t code, int32_t line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

// The value is passed by address together with its byte size, so the error text can show the
// number.
int32_t fail_int(AdfControlBlock *cb, int32_t code, int32_t value, int32_t line)
{
    return aduErrorFcn(cb, code, kUnit, line, 2, static_cast<int32_t>(sizeof value), &value);
}

int32_t fail_text(AdfControlBlock *cb, int32_t code, const char *text, int32_t line)
{
    return aduErrorFcn(cb, code, kUnit, line, 2, 0, text);
}

// The rule code itself is the error parameter, so a refused evaluation names the rule that could
// not produce a length.
int32_t refuse(Frame &f, int32_t line)
{
    return fail_int(f.cb, E_ADF2020_BAD_LENSPEC, f.code, line);
}

// Only the low five bits of the collation are compared, and a null DataValue counts as collation
// 0. For example, a collation of 0x21 masks to 1, which holds UTF-8 in both installation modes.
// Collations 7 and 8 never do.
bool holds_utf8(const DataValue *dv)
{
    const int32_t coll = dv != nullptr ? (static_cast<uint16_t>(dv->db_collation) & 0x1F) : 0;
    if (CM_isUTF8) return coll != 7 && coll != 8;
    return coll == 1 || coll == 2 || coll == 6;
}

bool op_holds_utf8(const Frame &f, int i) { return holds_utf8(f.op[i].dv); }

// Sign-extends an integer operand of width 1, 2, 4 or 8 into *v, using memcpy so that unaligned
// data can be read. It returns false, leaving *v untouched, when there is no data or the width is
// any other size.
bool int_value(const Operand &o, int64_t *v)
{
    if (o.D == nullptr) return false;
    switch (o.L) {
        case 1: {
            int8_t x;
            std::memcpy(&x, o.D, 1);
            *v = x;
            return true;
        }
        case 2: {
            int16_t x;
            std::memcpy(&x, o.D, 2);
            *v = x;
            return true;
        }
        case 4: {
            int32_t x;
            std::memcpy(&x, o.D, 4);
            *v = x;
            return true;
        }
        case 8: {
            int64_t x;
            std::memcpy(&x, o.D, 8);
            *v = x;
            return true;
        }
        default: return false;
    }
}

bool type_in(int32_t t, std::initializer_list<int32_t> set)
{
    return std::find(set.begin(), set.end(), t) != set.end();
}

bool is_varying(int32_t t) { return adi_type_storage_class(t) == ADI_STORE_VARYING; }

bool is_geometry(int32_t t) { return adi_type_class(t) == ADI_CLASS_GEOMETRY; }

int32_t int_digits(int64_t L)
{
    switch (L) {
        case 1:
        case 2: return 5;
        case 4: return 11;
        case 8: return 19;
        default: return 0;
    }
}

// Every later rule reads only this Frame, so everything a rule needs about the operands is copied
// here once. The spec supplies the rule code, the fixed length S and the precision RP. A nonzero
// flag raises the precision ceiling to 38 in place of the control block's maximum.
void setup_frame(Frame &f, AdfControlBlock *cb, const LengthSpec *spec, int32_t n,
                 DataValue **operands, int16_t flag, DataValue *result)
{
    f.cb = cb;
    f.code = spec->fid_rltype;
    f.S = spec->fid_rlength;
    f.RP = spec->rl_prec;
    f.n = n;
    f.ops = operands;
    f.result = result;
    f.rtype = adf_base_type(result->db_datatype);
    f.rcoll = static_cast<uint16_t>(result->db_collation);
    f.maxprec = flag != 0 ? 38 : cb->max_decimal_precision;
    f.maxlen = cb->max_string_length;
    // Result types 26 and 27 count in 2-byte units, so rules that keep a result at least one unit
    // long use 2 for them.
    f.unit = (f.rtype == 26 || f.rtype == 27) ? 2 : 1;
    // At most kOperandSlots operands are copied, and none when the array is null. Each copied slot
    // is reset first, so a null operand pointer leaves a default Operand.
    const int32_t given = operands != nullptr ? std::min(n, kOperandSlots) : 0;
    for (int32_t i = 0; i < given; ++i) {
        DataValue *dv = operands[i];
        Operand &o = f.op[i];
        o = Operand{};
        if (dv == nullptr) continue;
        o.dv = dv;
        o.P = dv->db_prec;
        o.T = adf_base_type(dv->db_datatype);
        o.D = dv->db_data;
        // A negative datatype means the stored length includes one extra byte, which is removed
        // here and added back when adi_0calclen stores the answer. For example, db_length 11 with
        // datatype -21 gives L 10. A zero datatype or a length of -1 leaves L at its default.
        if (dv->db_datatype != 0 && dv->db_length != -1)
            o.L = static_cast<int64_t>(dv->db_length) - (dv->db_datatype < 0 ? 1 : 0);
    }
    // Character factors of the conversion rules.
    if (CM_isUTF8)
        f.cpc = 1;
    else if (f.rtype == 47)
        f.cpc = 1;
    else
        f.cpc = (CM_isDBL && f.rcoll != 8) ? 2 : 1;
    // umax is 4 bytes per character for UTF-8 installations or result type 47, except that result
    // collation 8 stays at 1. uf uses 4 for result collation 7 and umax otherwise, times cpc. For
    // example, a UTF-8 installation with result collation 0 gives cpc 1, umax 4 and uf 4.
    f.umax = (CM_isUTF8 || f.rtype == 47) ? (f.rcoll == 8 ? 1 : 4) : 1;
    f.uf = (f.rcoll == 7 ? 4 : f.umax) * f.cpc;
    // nf is 1 when the control block sets a normal form and 4 otherwise. cap halves 32000 to 16000
    // when operand 0 holds UTF-8.
    f.nf = cb->normal_form != 0 ? 1 : 4;
    f.cap = op_holds_utf8(f, 0) ? 16000 : 32000;
}

}  // namespace adi_len

namespace {

// The character-set map's widest character, in bytes.
int64_t map_max_bytes(PTR map)
{
    const char *name = CM_map_name(map);
    // A map without a name is treated as the widest case, 4 bytes.
    if (name == nullptr) return 4;
    if (std::strcmp(name, "utf8") == 0) return 4;
    if (std::strcmp(name, "gbk") == 0) return 2;
    return 1;
}

// Multiplier of a character count into bytes for ADI_TRANSLIT with a
// target character set named by the operand; 4 when no map answers.
int32_t named_set_factor(Frame &f, int64_t *factor)
{
    *factor = 4;
    DataValue *name = f.op[1].dv;
    // A missing, dataless or NULL name operand keeps the default factor of 4 and is not an error.
    if (name == nullptr || f.op[1].D == nullptr || adf_is_null(name)) return STATUS_OK;
    int32_t len = 0;
    char *text = nullptr;
    const int32_t st = adu_lenaddr(f.cb, name, &len, &text);
    if (st != STATUS_OK) return st;
    while (len > 0 && text[len - 1] == ' ') --len;
    char key[64];
    // An empty name, or one that cannot fit in the buffer with its terminator, keeps the factor 4.
    if (text == nullptr || len <= 0 || len >= static_cast<int32_t>(sizeof key)) return STATUS_OK;
    std::memcpy(key, text, static_cast<size_t>(len));
    key[len] = '\0';
    PTR map = nullptr;
    // A name that no map loads for still returns STATUS_OK with factor 4, so an unknown set name
    // never fails the length computation.
    if (CM_map_load(key, &map) != OK || map == nullptr) return STATUS_OK;
    // A UTF-8 set has no map of its own: 4 bytes a character.
    const int64_t m = map_max_bytes(map);
    *factor = m == 1 ? 1 : m;
    return STATUS_OK;
}

// The installation's widest character for ADI_MIN_O1_OLASTLEN.
int64_t installation_factor(const Frame &f, int32_t coll)
{
    // The session's server block is used when it is present, and the global block otherwise.
    const ServerControlBlock *b = f.cb->server_block != nullptr ? f.cb->server_block : Adf_globs;
    PTR map = b != nullptr ? b->charset_map : nullptr;
    // A UTF-8 installation, collations 1, 2, 6 or 7, or the absence of a map all give 4 bytes per
    // character.
    if (CM_isUTF8 || coll == 1 || coll == 2 || coll == 6 || coll == 7 || map == nullptr) return 4;
    return map_max_bytes(map);
}

// Only lowers v to hi; a value below hi, including a negative one, passes through unchanged.
int64_t clamp_max(int64_t v, int64_t hi) { return v > hi ? hi : v; }

// ---- rules with their own paragraph -------------------------------------

int32_t rule_translit(Frame &f)
{
    const Operand &o0 = f.op[0];
    // An operand of unknown length makes the result unknown, without an error.
    if (o0.L == -1) return f.R = -1, STATUS_OK;
    // The 2 bytes removed here for types 21, 24, 37 and 41 are added back only when the result
    // type is in the same set.
    int64_t R = o0.L - (type_in(o0.T, {21, 24, 37, 41}) ? 2 : 0);
    // With one operand that carries a non-NULL value, the real transliterated length is measured.
    // A measured length of 0 falls back to the operand's stored db_length. Without data, and for
    // result collations up to 7, 4 bytes are allowed per input byte.
    if (f.n == 1) {
        if (o0.D != nullptr && !adf_is_null(o0.dv)) {
            int32_t len = -1;
            const bool utf8 = CM_isUTF8 || type_in(f.rcoll, {1, 2, 6, 7});
            const int32_t st = utf8 ? adu_translit_utf8_len(f.cb, o0.dv, &len)
                                    : adu_translit_ncs_len(f.cb, o0.dv, &len);
            if (st != STATUS_OK) return st;
            if (len < 0) return fail(f.cb, E_ADF2005_BAD_DTLEN, __LINE__);
            R = len == 0 ? o0.dv->db_length : len;
        } else if (o0.D == nullptr && f.rcoll <= 7) {
            R *= 4;
        }
    } else {
        // With a target-set operand, the factor comes from that set. For example, type 21 with L
        // 12 gives 10, a gbk map gives 20, and a type-21 result gives 22 after maxlen.
        int64_t factor = 4;
        const int32_t st = named_set_factor(f, &factor);
        if (st != STATUS_OK) return st;
        R *= factor;
    }
    R = clamp_max(R, f.maxlen);
    if (type_in(f.rtype, {21, 24, 37, 41})) R += 2;
    f.R = R;
    return STATUS_OK;
}

// Length of operand i counted in characters for ADI_TRANSLATE.
int64_t translate_chars(const Operand &o)
{
    // Drops the 2 bytes of a varying type, then halves the count for UTF-16. For example, a
    // varying UTF-16 operand with L 10 gives 8 bytes, which is 4 characters.
    int64_t c = o.L - (is_varying(o.T) ? 2 : 0);
    if (adi_type_class(o.T) == ADI_CLASS_UTF16) c /= 2;
    return c;
}

// The fifth operand of translate() asks for extended grapheme clusters:
// NULL, no data, or the text "egc" in any case.
int32_t wants_clusters(Frame &f, bool *egc)
{
    *egc = false;
    DataValue *dv = f.op[4].dv;
    if (dv == nullptr || f.op[4].D == nullptr || adf_is_null(dv)) {
        *egc = true;
        return STATUS_OK;
    }
    int32_t len = 0;
    char *text = nullptr;
    const int32_t st = adu_lenaddr(f.cb, dv, &len, &text);
    if (st != STATUS_OK) return st;
    *egc = len == 3 && text != nullptr && (text[0] | 0x20) == 'e' && (text[1] | 0x20) == 'g' &&
           (text[2] | 0x20) == 'c';
    return STATUS_OK;
}

int32_t rule_translate(Frame &f)
{
    const Operand &o0 = f.op[0];
    int64_t bound = f.maxlen;
    // For character results with collations 1 to 6, the bound is half of maxlen. It is computed
    // before the unknown check, but only used after it.
    if (f.rcoll >= 1 && f.rcoll <= 6 && adi_type_class(f.rtype) == ADI_CLASS_CHAR) bound /= 2;
    if (o0.L == -1) return f.R = -1, STATUS_OK;
    const bool utf16 = adi_type_class(o0.T) == ADI_CLASS_UTF16;
    int64_t R = o0.L - (is_varying(o0.T) ? 2 : 0);
    if (utf16) R /= 2;
    bool egc = false;
    if (f.n == 5) {
        const int32_t st = wants_clusters(f, &egc);
        if (st != STATUS_OK) return st;
    }
    // In cluster mode each input character may grow to the larger character count of operands 2
    // and 3, and either of those being unknown makes the result unknown. Otherwise each character
    // gets 2 bytes for a UTF-16 source and 4 for any other.
    if (egc) {
        if (f.op[2].L == -1 || f.op[3].L == -1) return f.R = -1, STATUS_OK;
        R *= std::max(translate_chars(f.op[2]), translate_chars(f.op[3]));
    } else {
        R *= utf16 ? 2 : 4;
    }
    // For example, a non-UTF-16 varying operand with L 12 holds 10 characters, which gives 40
    // bytes without clusters. A UTF-16 result doubles that to 80, the bound applies, and a varying
    // result adds 2.
    if (adi_type_class(f.rtype) == ADI_CLASS_UTF16) R *= 2;
    R = std::min(bound, R);
    if (is_varying(f.rtype)) R += 2;
    f.R = R;
    return STATUS_OK;
}

int32_t rule_unorm(Frame &f)
{
    const Operand &o0 = f.op[0];
    if (o0.L == -1) return f.R = -1, STATUS_OK;
    // Types 21, 37 and 27 must be at least 2 bytes long. A shorter operand is reported as an
    // internal error instead of producing a negative length.
    const int64_t minimum = type_in(o0.T, {21, 37, 27}) ? 2 : 0;
    if (o0.L < minimum)
        return fail_text(f.cb, E_ADF9998_INTERNAL_ERROR, "unorm user length", __LINE__);
    // Allows 4 bytes per input byte. For the varying cases, x - 6 equals 4 × (L - 2) + 2: for
    // example, L 12 gives 42, which is 4 × 10 + 2. Each case is then capped at a per-type limit
    // that is halved for UTF-8 character data. Any other operand type is refused.
    const int64_t x = 4 * o0.L;
    const bool utf8 = op_holds_utf8(f, 0);
    f.Q = o0.P;
    switch (o0.T) {
        case 20:
        case 32: f.R = std::min(x, utf8 ? f.maxlen / 2 : f.maxlen); break;
        case 21:
        case 37: f.R = std::min(x - 6, utf8 ? f.maxlen / 2 + 2 : f.maxlen + 2); break;
        case 26: f.R = std::min<int64_t>(x, 32000); break;
        case 27: f.R = std::min<int64_t>(x - 6, 32002); break;
        default: return refuse(f, __LINE__);
    }
    return STATUS_OK;
}

int32_t rule_min_o1_olastlen(Frame &f)
{
    const Operand &o0 = f.op[0];
    if (o0.L == -1) return f.R = -1, STATUS_OK;
    int64_t R = o0.L;
    f.Q = o0.P;
    const bool varying0 = is_varying(o0.T);
    // Only a last operand of type 30 that carries data supplies an explicit length, and it needs
    // at least two operands.
    const Operand *last = f.n >= 2 && f.n <= kOperandSlots ? &f.op[f.n - 1] : nullptr;
    if (last != nullptr && last->T == 30 && last->D != nullptr) {
        // When that last operand is NULL, the length falls back to operand 0's stored db_length,
        // plus 1 when its datatype is non-negative.
        if (adf_is_null(last->dv)) {
            R = static_cast<int64_t>(o0.dv->db_length) + (o0.dv->db_datatype >= 0 ? 1 : 0);
        } else {
            int64_t v = 0;
            if (!int_value(*last, &v)) return fail(f.cb, E_ADF2005_BAD_DTLEN, __LINE__);
            // An explicit count is forced into the range 1 to INT32_MAX, so 0 or a negative count
            // becomes 1.
            R = std::clamp<int64_t>(v, 1, INT32_MAX);
        }
        // A count in characters becomes bytes. Character-class data outside collation 8 uses the
        // installation's widest character, and UTF-16 uses 2 bytes. The answer is capped at maxlen
        // and never exceeds operand 0's own data length.
        const int32_t coll = static_cast<uint16_t>(o0.dv->db_collation);
        const int32_t cls = adi_type_class(o0.T);
        if (cls == ADI_CLASS_CHAR && coll != 8)
            R *= installation_factor(f, coll);
        else if (cls == ADI_CLASS_UTF16)
            R *= 2;
        R = clamp_max(R, f.maxlen);
        if (R < 0) R = 1;
        // For example, a varying operand with L 22 and a count of 5 on a gbk installation gives
        // 10, which stays at min(10, 20) = 10, and a varying result adds 2 to make 12.
        R = std::min(R, o0.L - (varying0 ? 2 : 0));
    } else if (varying0) {
        R -= 2;
    }
    if (is_varying(f.rtype)) R += 2;
    // A long-storage result shorter than 32 has 32 added, not just raised to 32.
    if (adi_type_storage_class(f.rtype) == ADI_STORE_LONG && R < 32) R += 32;
    f.R = R;
    return STATUS_OK;
}

bool is_datetime(int32_t t)
{
    const int32_t c = adi_type_class(t);
    return c == ADI_CLASS_DATETIME || c == ADI_CLASS_INTERVAL;
}

int32_t rule_longer23res(Frame &f)
{
    // Only operands 1 and 2 are used, so three operands are needed. Fewer operands, or an unknown
    // length in either, give an unknown result.
    if (f.n < 3 || f.op[1].L == -1 || f.op[2].L == -1) return f.R = -1, STATUS_OK;
    int64_t b = f.op[1].L, a = f.op[2].L;
    const int32_t t1 = f.op[1].T, t2 = f.op[2].T;
    const int32_t pmax = std::max(f.op[1].P, f.op[2].P);
    const int32_t r = f.rtype;
    f.Q = 0;
    // A datetime or interval result has a fixed length per type. Some types also take the larger
    // of the two operand precisions.
    if (is_datetime(r)) {
        switch (r) {
            case 3: f.R = 12; return STATUS_OK;
            case 4: f.R = 4; return STATUS_OK;
            case 6:
            case 7:
            case 8: f.R = 10, f.Q = pmax; return STATUS_OK;
            case 9:
            case 18:
            case 19: f.R = 14, f.Q = pmax; return STATUS_OK;
            case 33: f.R = 3; return STATUS_OK;
            case 34: f.R = 12, f.Q = pmax; return STATUS_OK;
            default: return fail_text(f.cb, E_ADF9998_INTERNAL_ERROR, "bad input type", __LINE__);
        }
    }
    // When only an input is datetime, the result is at least a width chosen by the first matching
    // type in this order, or by the longer operand if that is greater.
    if (is_datetime(t1) || is_datetime(t2)) {
        auto has = [&](std::initializer_list<int32_t> s) {
            return type_in(t1, s) || type_in(t2, s);
        };
        int64_t w = 0;
        if (has({3}))
            w = 25;
        else if (has({9, 19}))
            w = 29;
        else if (has({18}))
            w = 35;
        else if (has({4}))
            w = 10;
        else if (has({6, 8}))
            w = 18;
        else if (has({7}))
            w = 24;
        else if (has({33}))
            w = 8;
        else if (has({34}))
            w = 27;
        f.R = std::max({a, b, w});
        return STATUS_OK;
    }
    auto any = [&](std::initializer_list<int32_t> s) { return type_in(t1, s) || type_in(t2, s); };
    if (r == 5) {
        f.R = 8;
    } else if (r == 31) {
        int64_t m = 0;
        if (t1 == 31) m = std::max(m, b);
        if (t2 == 31) m = std::max(m, a);
        f.R = m == 0 ? 8 : m;
    } else if (r == 30) {
        f.R = std::max(a, b);
    } else if (r == 10) {
        // The high byte of P is the precision and the low byte is the scale. For example, 5,2 with
        // 7,0 gives scale 2 and 7 integer digits, so p is 9. That makes R = 9/2 + 1 = 5 and Q = 9
        // × 256 + 2 = 2306.
        const int32_t p1 = static_cast<uint16_t>(f.op[1].P) >> 8, s1 = f.op[1].P & 0xFF;
        const int32_t p2 = static_cast<uint16_t>(f.op[2].P) >> 8, s2 = f.op[2].P & 0xFF;
        const int64_t s = std::max(s1, s2);
        const int64_t p = std::min<int64_t>(f.maxprec, s + std::max(p1 - s1, p2 - s2));
        f.R = p / 2 + 1;
        f.Q = static_cast<int32_t>(p * 256 + s);
    } else if (type_in(r, {20, 21, 23, 24, 32, 37, 41})) {
        // For result types 20, 23 and 32, the 2 bytes of varying inputs are dropped. The floor
        // ensures that a numeric input of type 10, 30, 31 or 5 still has room for its printed
        // form.
        if (type_in(r, {20, 23, 32})) {
            if (type_in(t1, {21, 24, 37, 41})) b -= 2;
            if (type_in(t2, {21, 24, 37, 41})) a -= 2;
        }
        int64_t floor = 0;
        if (any({10}))
            floor = f.maxprec;
        else if (any({30}))
            floor = 21;
        else if (any({31, 5}))
            floor = 20;
        f.R = std::max({a, b, floor});
    } else if (r == 26 || r == 27) {
        if (is_varying(t1)) b -= 2;
        if (is_varying(t2)) a -= 2;
        // When operand 2 is a byte-character type, both lengths double to 2-byte units, and the
        // floors double too. Result type 27 adds its 2 bytes at the end.
        if (type_in(t2, {20, 21, 23, 24, 32, 37, 41})) a *= 2, b *= 2;
        int64_t floor = 0;
        if (any({10}))
            floor = 2 * f.maxprec;
        else if (any({30}))
            floor = 42;
        else if (any({31, 5}))
            floor = 25;
        f.R = std::max({a, b, floor});
        if (r == 27) f.R += 2;
    } else {
        f.R = std::max(a, b);
    }
    return STATUS_OK;
}

// ---- array and vector rules ----------------------------------------------

// The descriptor operand that follows an array operand, or null.
DataValue *descriptor_after(const Frame &f, int i)
{
    return i + 1 < f.n ? f.op[i + 1].dv : nullptr;
}

// An operand or result type the byte-form rule does not know: recorded as
// an internal error, answered as an ordinary failure.
int32_t meta_type_unknown(AdfControlBlock *cb, int32_t line)
{
    // The internal error is recorded, but the return value is STATUS_ERROR and not aduErrorFcn's
    // own result.
    fail(cb, E_ADF9999_INTERNAL_ERROR, line);
    return STATUS_ERROR;
}

int32_t rule_o1meta(Frame &f)
{
    const Operand &o0 = f.op[0];
    if (o0.L == -1) return f.R = -1, STATUS_OK;
    f.R = o0.L;
    // With a single operand, its length is passed through unchanged.
    if (f.n < 2) return STATUS_OK;
    int64_t payload = 0;
    // First strips operand 0 down to its payload: 2 bytes for types 21 and 24, or the array prefix
    // measured against descriptor operand 1 for type 96. It then re-wraps that payload for the
    // result type. For example, type 21 with L 12 gives a payload of 10, and a type-96 result with
    // an 8-byte prefix gives 18.
    if (o0.T == 21 || o0.T == 24) {
        payload = o0.L - 2;
    } else if (o0.T == 23) {
        payload = o0.L;
    } else if (o0.T == 96) {
        int32_t pfx = 0;
        const int32_t st = adc_metapfx(f.cb, o0.dv, f.op[1].dv, &pfx);
        if (st != STATUS_OK) return st;
        payload = o0.L - pfx;
    } else {
        return meta_type_unknown(f.cb, __LINE__);
    }
    if (f.rtype == 21 || f.rtype == 24) {
        f.R = payload + 2;
    } else if (f.rtype == 23) {
        f.R = payload;
    } else if (f.rtype == 96) {
        int32_t pfx = 0;
        // The result's prefix is measured against the last operand, which acts as the result
        // descriptor.
        const int32_t st =
            adc_metapfx(f.cb, f.result, f.n <= kOperandSlots ? f.op[f.n - 1].dv : nullptr, &pfx);
        if (st != STATUS_OK) return st;
        f.R = payload + pfx;
    } else {
        return meta_type_unknown(f.cb, __LINE__);
    }
    return STATUS_OK;
}

int32_t rule_printmeta(Frame &f)
{
    const Operand &o0 = f.op[0];
    f.Q = 0;
    // A non-array operand leaves the result's length as given, with precision 0.
    if (o0.T != 96) {
        f.result->db_prec = 0;
        f.keep = true;
        return STATUS_OK;
    }
    if (o0.L == -1) return f.R = -1, STATUS_OK;
    DataValue elem{};
    DataValue *desc = descriptor_after(f, 0);
    int32_t st = adc_meta_element_type(f.cb, o0.dv, desc, 0, &elem);
    if (st != STATUS_OK) return st;
    int32_t pfx = 0;
    st = adc_metapfx(f.cb, o0.dv, desc, &pfx);
    if (st != STATUS_OK) return st;
    const int64_t elen = elem.db_length;
    const int32_t et = adf_base_type(elem.db_datatype);
    int64_t w = 0;
    // w is the printed width of one element, chosen by element type and length. An unsupported
    // element length or type is an error.
    if (et == 31) {
        if (elen == 4)
            w = 16;
        else if (elen == 8)
            w = 24;
        else
            return fail(f.cb, E_ADF2005_BAD_DTLEN, __LINE__);
    } else if (et == 30) {
        switch (elen) {
            case 0:
            case 1: w = 4; break;
            case 2: w = 6; break;
            case 4: w = 12; break;
            case 8: w = 22; break;
            default: return fail(f.cb, E_ADF2005_BAD_DTLEN, __LINE__);
        }
    } else if (et == 10) {
        int32_t width = 0;
        st = num_print_scales(f.cb, 10, static_cast<int32_t>(elen), elem.db_prec, &width);
        if (st != STATUS_OK) return st;
        w = width;
    } else {
        return fail(f.cb, E_ADF2021_BAD_DT_FOR_PRINT, __LINE__);
    }
    // A zero-length element is divided as 1, so no division by zero happens. For example, three
    // 4-byte type-31 elements give w 16, and 3 × 17 + 2 = 53. A positive spec length that is
    // smaller wins.
    const int64_t k = (o0.L - pfx) / (elen == 0 ? 1 : elen);
    int64_t R = std::min<int64_t>(32000, k * (w + 1) + 2);
    if (f.S > 0 && f.S < R) R = f.S;
    if (is_varying(f.rtype)) R += 2;
    f.R = R;
    return STATUS_OK;
}

// Element count of an array value from its extents, saturated well above
// any length a value can have.
int32_t element_count(Frame &f, DataValue *value, DataValue *desc, int32_t dims, int64_t *count)
{
    int64_t c = 1;
    for (int32_t k = 0; k < dims; ++k) {
        int64_t extent = 0;
        const int32_t st = adc_meta_dim_extent(f.cb, value, desc, k, nullptr, &extent);
        if (st != STATUS_OK) return st;
        // Negative extents count as zero. A product that overflows or passes INT32_MAX is pinned
        // at 2^40, so with a nonzero element length the final length is refused by adi_0calclen's
        // range check.
        if (extent < 0) extent = 0;
        if (__builtin_mul_overflow(c, extent, &c) || c > INT32_MAX) c = INT64_C(1) << 40;
    }
    *count = c;
    return STATUS_OK;
}

int32_t rule_metares(Frame &f)
{
    f.Q = 0;
    // A non-array result keeps its given length, with precision 0.
    if (f.rtype != 96) {
        f.result->db_prec = 0;
        f.keep = true;
        return STATUS_OK;
    }
    DataValue *rdesc = nullptr;
    int64_t count = 0;
    int32_t rdims = 0;
    // With three operands, operand 1 describes operand 0 and operand 2 describes the result. The
    // dimension count, each extent and the element count must all match, or the call fails with an
    // array-shape error.
    if (f.n == 3 && f.op[0].T == 96) {
        rdesc = f.op[2].dv;
        int32_t dims0 = 0;
        int32_t st = adc_meta_ndim_inf(f.cb, f.op[0].dv, f.op[1].dv, &dims0, nullptr, nullptr);
        if (st != STATUS_OK) return st;
        st = adc_meta_ndim_inf(f.cb, f.result, rdesc, &rdims, nullptr, nullptr);
        if (st != STATUS_OK) return st;
        if (dims0 != rdims) return fail(f.cb, E_ADF2078_ARRAY_SHAPE, __LINE__);
        for (int32_t k = 0; k < rdims; ++k) {
            int64_t e0 = 0, e1 = 0;
            st = adc_meta_dim_extent(f.cb, f.op[0].dv, f.op[1].dv, k, nullptr, &e0);
            if (st != STATUS_OK) return st;
            st = adc_meta_dim_extent(f.cb, f.result, rdesc, k, nullptr, &e1);
            if (st != STATUS_OK) return st;
            if (e0 != e1) return fail(f.cb, E_ADF2078_ARRAY_SHAPE, __LINE__);
        }
        int64_t c0 = 0;
        st = element_count(f, f.op[0].dv, f.op[1].dv, dims0, &c0);
        if (st != STATUS_OK) return st;
        st = element_count(f, f.result, rdesc, rdims, &count);
        if (st != STATUS_OK) return st;
        if (c0 != count) return fail(f.cb, E_ADF2078_ARRAY_SHAPE, __LINE__);
    } else if (f.n == 2) {
        rdesc = f.op[1].dv;
        int32_t st = adc_meta_ndim_inf(f.cb, f.result, rdesc, &rdims, nullptr, nullptr);
        if (st != STATUS_OK) return st;
        st = element_count(f, f.result, rdesc, rdims, &count);
        if (st != STATUS_OK) return st;
    } else {
        return fail(f.cb, E_ADF9999_INTERNAL_ERROR, __LINE__);
    }
    DataValue elem{};
    int32_t st = adc_meta_element_type(f.cb, f.result, rdesc, 0, &elem);
    if (st != STATUS_OK) return st;
    int32_t pfx = 0;
    st = adc_metapfx(f.cb, f.result, rdesc, &pfx);
    if (st != STATUS_OK) return st;
    // A negative element length counts as 0, and the result's array prefix is added once.
    f.R = count * std::max<int64_t>(elem.db_length, 0) + pfx;
    f.Q = elem.db_prec;
    return STATUS_OK;
}

int32_t rule_listagg(Frame &f)
{
    const Operand &o0 = f.op[0], &o1 = f.op[1];
    if (o0.L == -1 || o1.L == -1) return f.R = -1, STATUS_OK;
    const int64_t l0 = o0.L - (type_in(o0.T, {21, 24, 27, 37}) ? 2 : 0);
    int64_t c = 0;
    // The count is read as a 16-bit integer when operand 1 has at least 2 bytes, and from its
    // length otherwise. Negative counts become 0, and the 2-byte character types 26, 27, 28, 29
    // and 54 double it.
    if (o1.D != nullptr) {
        int16_t count = 0;
        if (o1.L >= 2)
            std::memcpy(&count, o1.D, sizeof count);
        else
            count = static_cast<int16_t>(o1.L);
        c = std::max<int64_t>(count, 0);
        if (type_in(o1.T, {26, 27, 28, 29, 54})) c *= 2;
    } else {
        c = f.maxlen / 100;
    }
    // For example, with 10 payload bytes in operand 0 and a count of 5, the length is min(maxlen,
    // 1500) + 2.
    f.R = std::min(f.maxlen, (c + l0) * 100) + 2;
    return STATUS_OK;
}

int32_t rule_date2date(Frame &f)
{
    const Operand &o0 = f.op[0];
    // Precision carries over only from operand types that have one. Results 3, 4 and 33 drop it,
    // and an unlisted result type fails as unknown length.
    f.Q = type_in(o0.T, {6, 7, 8, 9, 18, 19, 34}) ? o0.P : 0;
    switch (f.rtype) {
        case 3: f.R = 12, f.Q = 0; break;
        case 4: f.R = 4, f.Q = 0; break;
        case 6:
        case 7:
        case 8: f.R = 10; break;
        case 9:
        case 18:
        case 19: f.R = 14; break;
        case 33: f.R = 3, f.Q = 0; break;
        case 34: f.R = 12; break;
        default: return fail(f.cb, E_ADF2022_UNKNOWN_LENGTH, __LINE__);
    }
    return STATUS_OK;
}

int32_t rule_prec12_fixed(Frame &f)
{
    f.R = f.S;
    f.Q = f.RP;
    // An explicit spec precision wins. Otherwise any date or time type among the first two
    // operands decides whether the largest of their precisions is used, or the default of 0 or 6
    // by result type.
    if (f.RP != -1) return STATUS_OK;
    bool found = false;
    int32_t digits = 0;
    for (int i = 0; i < std::min(f.n, 2); ++i) {
        const Operand &o = f.op[i];
        if (o.dv == nullptr) continue;
        if (o.T == 4 || o.T == 33) {
            found = true;
        } else if (type_in(o.T, {6, 7, 8, 9, 18, 19, 34})) {
            found = true;
            digits = std::max(digits, o.P);
        }
    }
    if (type_in(f.rtype, {3, 4, 33}))
        f.Q = 0;
    else if (type_in(f.rtype, {6, 7, 8}))
        f.Q = found ? digits : 0;
    else if (type_in(f.rtype, {9, 18, 19, 34}))
        f.Q = found ? digits : 6;
    return STATUS_OK;
}

// Codes 67, 75: a length from a format operand.
int32_t rule_format(Frame &f, int32_t (*calc)(AdfControlBlock *, DataValue *, int32_t *))
{
    f.R = f.S;
    if (f.n < 2) return STATUS_OK;
    const Operand &o1 = f.op[1];
    if (o1.L == -1) return f.R = -1, STATUS_OK;
    // Only a type-21 format operand with data is measured. The callback starts from the spec
    // length, clamped to 32 bits, in len, and 2 is added to its answer.
    if (o1.T != 21 || o1.D == nullptr) return STATUS_OK;
    int32_t len = static_cast<int32_t>(std::clamp<int64_t>(f.S, INT32_MIN, INT32_MAX));
    const int32_t st = calc(f.cb, o1.dv, &len);
    if (st != STATUS_OK) return st;
    f.R = static_cast<int64_t>(len) + 2;
    return STATUS_OK;
}

int32_t rule_todatefmt(Frame &f)
{
    f.R = f.S;
    f.Q = 0;
    if (f.n >= 2 && f.op[1].T == 21 && f.op[1].D != nullptr && f.rtype == 39) {
        // The callback works on a copy of the result. Only its base type is copied back, keeping
        // the sign of the original datatype.
        DataValue r = *f.result;
        const int32_t st = adu_todatefmt_calclen(f.cb, f.op[1].dv, &r);
        if (st != STATUS_OK) return st;
        const int16_t t = adf_base_type(r.db_datatype);
        f.result->db_datatype = static_cast<int16_t>(f.result->db_datatype < 0 ? -t : t);
        f.R = r.db_length;
        f.Q = r.db_prec;
    }
    // This runs after the format step, so a result that is still type 39 falls back to type 3 with
    // length 12.
    if (adf_base_type(f.result->db_datatype) == 39) {
        f.result->db_datatype = static_cast<int16_t>(f.result->db_datatype < 0 ? -3 : 3);
        f.R = 12;
    }
    return STATUS_OK;
}

int32_t rule_dbmsinfo(Frame &f)
{
    f.R = 66;
    if (f.n < 1 || f.op[0].T != 21 || f.op[0].D == nullptr) return STATUS_OK;
    const DbmsinfoRequest *req = adu_dbmsinfo_dbi(f.op[0].dv);
    if (req == nullptr) return STATUS_OK;
    // The request's length is used, but never below 64, with 2 bytes added unless the request's
    // type is 21.
    f.R =
        std::max<int64_t>(req->result_length, 64) + (adf_base_type(req->result_type) != 21 ? 2 : 0);
    return STATUS_OK;
}

int32_t rule_casing(Frame &f)
{
    const Operand &o0 = f.op[0];
    if (o0.L == -1) return f.R = -1, STATUS_OK;
    int64_t R = o0.L;
    // Growth applies only to character results in a UTF-8 installation or with collation 1, 2, 6
    // or 7 (collation 8 is excluded at the next test), and never to a single-byte operand. Varying
    // types get half their data length extra, and fixed types half their length rounded up. For
    // example, L 11 varying gives 16, L 10 fixed gives 15, and type 22 is unchanged.
    const bool expands = adi_type_class(f.rtype) == ADI_CLASS_CHAR &&
                         (CM_isUTF8 || type_in(f.rcoll, {1, 2, 6, 7, 8}));
    if (expands && o0.L != 1 && f.rcoll != 8) {
        if (type_in(o0.T, {21, 24, 37, 41}))
            R = o0.L + (o0.L - 1) / 2;
        else if (o0.T != 22)
            R = o0.L + (o0.L + 1) / 2;
        R = clamp_max(R, f.maxlen);
    }
    f.R = R;
    return STATUS_OK;
}

int32_t rule_longer_shorter(Frame &f, bool longer)
{
    const Operand &o0 = f.op[0], &o1 = f.op[1];
    if (o0.L == -1 || o1.L == -1) return f.R = -1, STATUS_OK;
    // With a type-10 first operand, the longer rule combines the packed precision and scale as
    // rule_longer23res does.
    if (longer && o0.T == 10) {
        const int32_t p0 = static_cast<uint16_t>(o0.P) >> 8, s0 = o0.P & 0xFF;
        const int32_t p1 = static_cast<uint16_t>(o1.P) >> 8, s1 = o1.P & 0xFF;
        const int64_t s = std::max(s0, s1);
        const int64_t p = std::min<int64_t>(f.maxprec, s + std::max(p0 - s0, p1 - s1));
        f.R = p / 2 + 1;
        f.Q = static_cast<int32_t>(p * 256 + s);
        return STATUS_OK;
    }
    const int64_t a = o0.L - (is_varying(o0.T) ? 2 : 0);
    const int64_t b = o1.L - (is_varying(o1.T) ? 2 : 0);
    bool first;
    if (longer)
        first = a > b || (a == b && o0.P > o1.P);
    else
        first = a < b;
    f.R = first ? a : b;
    f.Q = first ? o0.P : o1.P;
    if (is_varying(f.rtype)) f.R += 2;
    return STATUS_OK;
}

// hi/lo pair of the codes that bound a character length at 16000 or 32000.
int64_t bounded_tc(int64_t a, int64_t unit, bool utf8)
{
    const int64_t hi = utf8 ? 16002 : 32002, lo = utf8 ? 16000 : 32000;
    // For example, without UTF-8 and with unit 1, a = 40000 gives 32000, a = 100 gives 98, and a =
    // 2 gives 1. The answer is never below unit.
    if (a > hi && unit < a - 1) return lo;
    if (unit < a - 1) return a - 2;
    return unit;
}

// Operand counts the rules read: a call with fewer is refused.
int32_t operands_needed(int32_t code)
{
    // The codes that return 0 here read no operand unconditionally, so eval_rule lets them through
    // with any count. The 2-operand codes read operand 1 too.
    switch (code) {
        case ADI_FIXED:
        case ADI_RESLEN:
        case ADI_PATCOMPU:
        case ADI_PREC12_FIXED:
        case ADI_CHAREXTRACT:
        case ADI_DATEFMT:
        case ADI_TOCHARFMT:
        case ADI_TODATEFMT:
        case ADI_MASK_COLUMN:
        case ADI_DBMSINFO:
        case ADI_RSLNO1CT:
        case ADI_INTMATH_FIXED:
        case ADI_LONGER23RES:
        case ADI_METARES:
        case ADI_PRINTMETA: return 0;
        case ADI_O2:
        case ADI_LONGER:
        case ADI_SHORTER:
        case ADI_DIFFERENCE:
        case ADI_CSUM:
        case ADI_TSUM:
        case ADI_SUMT:
        case ADI_CTSUM:
        case ADI_SUMV:
        case ADI_DECADD:
        case ADI_DECMUL:
        case ADI_DECIMUL:
        case ADI_IDECMUL:
        case ADI_DECDIV:
        case ADI_DECIDIV:
        case ADI_IDECDIV:
        case ADI_DECFUNC:
        case ADI_DECBLEND:
        case ADI_LISTAGG: return 2;
        default: return 1;
    }
}

}  // namespace

namespace adi_len {

// Sets *handled to false only in the default case, so eval_rule can pass the code on to the
// numeric and conversion rules.
int32_t eval_general(Frame &f, bool *handled)
{
    *handled = true;
    const Operand &o0 = f.op[0], &o1 = f.op[1];
    const int64_t L0 = o0.L, L1 = o1.L;
    const bool needs0 = operands_needed(f.code) >= 1;
    const bool needs1 = operands_needed(f.code) >= 2;
    // A rule that reads an operand of unknown length gives -1, unless its
    // own paragraph says otherwise (those return before this default).
    auto unknown = [&] { return (needs0 && L0 == -1) || (needs1 && L1 == -1); };
    switch (f.code) {
        case ADI_O1:
        case ADI_O1KPVIABYTE:
            if (unknown()) break;
            f.R = L0;
            f.Q = o0.P;
            // Converting type 27 to 21 gives 2L - 2. A type-64 operand leaving type 64 is sized
            // from the control block's nbr_length plus 32.
            if (o0.T == 27 && f.rtype == 21) f.R = 2 * L0 - 2;
            if (o0.T == 64 && f.rtype != 64) f.R = static_cast<int64_t>(f.cb->nbr_length) + 32;
            break;
        case ADI_O2:
            if (unknown()) break;
            f.R = L1;
            f.Q = o1.P;
            break;
        case ADI_LONGER: return rule_longer_shorter(f, true);
        case ADI_SHORTER: return rule_longer_shorter(f, false);
        case ADI_DIFFERENCE:
            if (!unknown()) f.R = L0 - L1;
            break;
        case ADI_CSUM:
            if (unknown()) break;
            // The sum is at least one result unit, and at most 16000 for UTF-8 data other than
            // type 23, or 32000 otherwise.
            f.R = std::min(std::max(f.unit, L0 + L1),
                           op_holds_utf8(f, 0) && o0.T != 23 ? INT64_C(16000) : INT64_C(32000));
            break;
        case ADI_FIXED:
            f.R = f.S;
            f.Q = f.RP;
            // A spec precision of -1 defaults to 0 or 6 by result type, and other types keep -1.
            if (f.RP == -1) {
                if (type_in(f.rtype, {3, 4, 6, 7, 8, 33}))
                    f.Q = 0;
                else if (type_in(f.rtype, {9, 18, 19, 34}))
                    f.Q = 6;
            }
            break;
        case ADI_O1CT:
            if (!unknown()) f.R = L0 + 2;
            break;
        case ADI_O1TC: {
            if (unknown()) break;
            const bool utf8 =
                op_holds_utf8(f, 0) && adi_type_class(o0.T) == ADI_CLASS_CHAR && f.rtype != 23;
            f.R = bounded_tc(L0, f.unit, utf8);
            break;
        }
        case ADI_CHAREXTRACT:
            // A two-operand call on collation-8 data gives a single character. Every other call is
            // re-evaluated as ADI_FIXED with f.code rewritten, which is why adi_0calclen reports
            // errors with the spec's code.
            if (f.n == 2 && L0 != -1 && o0.D != nullptr &&
                static_cast<uint16_t>(o0.dv->db_collation) == 8) {
                f.R = f.rtype == 21 ? 3 : 1;
                f.result->db_collation = 8;
            } else {
                f.code = ADI_FIXED;
                return eval_general(f, handled);
            }
            break;
        case ADI_TSUM:
            if (unknown()) break;
            f.R = std::min(L0 + L1 - 2,
                           op_holds_utf8(f, 0) && o0.T != 24 ? f.maxlen / 2 + 2 : f.maxlen + 2);
            break;
        case ADI_ADD1:
            // A type-64 result takes 8 bytes per geometry dimension. Otherwise a 28 result from a
            // non-2-byte type doubles the length, caps it at 32000 and adds the spec length.
            if (f.rtype == 64) {
                const int32_t dims = adi_geom_dims(o0.T);
                if (dims == 0)
                    return fail_text(f.cb, E_ADF9998_INTERNAL_ERROR,
                                     " ADI_ADD1 DB_NBR_TYPE return len", __LINE__);
                f.R = 8 * dims;
                break;
            }
            if (unknown()) break;
            f.R = L0;
            if (f.rtype == 28 && o0.T != 26 && o0.T != 27) f.R *= 2;
            f.R = clamp_max(f.R, 32000) + f.S;
            break;
        case ADI_SUB1:
            if (!unknown()) f.R = L0 - f.S;
            break;
        case ADI_4ORLONGER:
            // The second operand counts only when present, and its unknown length then also makes
            // the result unknown.
            if (unknown() || (f.n >= 2 && L1 == -1)) break;
            f.R = std::max<int64_t>(L0, 4);
            f.Q = f.RP;
            if (f.n >= 2) f.R = std::max(f.R, L1);
            break;
        case ADI_TRANSLIT: return rule_translit(f);
        case ADI_RESLEN:
            if (f.result->db_length == -1) return fail(f.cb, E_ADF2022_UNKNOWN_LENGTH, __LINE__);
            // The result's own length is kept, but a length of -1 there is reported as unknown.
            f.keep = true;
            break;
        case ADI_SUMT:
            if (!unknown()) f.R = L0 + L1 + 2;
            break;
        case ADI_P2D2:
            if (!unknown()) f.R = (L0 + 2) / 2;
            break;
        case ADI_2XP2:
        case ADI_XHEX_LEN: {
            if (unknown()) break;
            int64_t x = L0 - (type_in(o0.T, {21, 24, 27, 37, 47}) ? 2 : 0);
            // For types 26 and 27 the byte count doubles and rounds down to a multiple of 4. For
            // example, x = 5 gives 8, and then 2 × 8 + 2 = 18 before the cap. The hex form adds 3
            // after the cap.
            if (o0.T == 26 || o0.T == 27) x = (2 * x) & ~INT64_C(3);
            f.R = std::min(2 * x + 2, op_holds_utf8(f, 0) ? f.maxlen / 2 + 2 : f.maxlen + 2);
            if (f.code == ADI_XHEX_LEN) f.R += 3;
            break;
        }
        case ADI_CTSUM:
            if (!unknown()) f.R = bounded_tc(L0 + L1, f.unit, op_holds_utf8(f, 0));
            break;
        case ADI_SUMV:
            if (unknown()) break;
            f.R = std::min(L0 + L1,
                           op_holds_utf8(f, 0) && o0.T != 24 ? f.maxlen / 2 + 2 : f.maxlen + 2);
            break;
        case ADI_RSLNO1CT: {
            const int64_t given = f.result->db_length;
            if (given == -1) return fail(f.cb, E_ADF2022_UNKNOWN_LENGTH, __LINE__);
            const bool utf8 = f.n >= 1 && op_holds_utf8(f, 0);
            // A given length above 1 and within maxlen + 2 (half that for UTF-8) is kept.
            // Otherwise the rule needs operand 0 and gives its length plus 2.
            if (given > 1 && given <= f.maxlen + 2 && (!utf8 || given <= f.maxlen / 2 + 2)) {
                f.keep = true;
                break;
            }
            if (f.n < 1) return refuse(f, __LINE__);
            if (L0 != -1) f.R = L0 + 2;
            break;
        }
        case ADI_BIT2CHAR: {
            if (unknown()) break;
            // For example, 3 bytes with P 5 give 24 + (5 - 8) = 21. ADI_CHAR2BIT turns 21 back
            // into 3 bytes with Q 5.
            const int64_t l = L0 - (o0.T == 15 ? 4 : 0);
            f.R = 8 * l + (o0.P != 0 ? o0.P - 8 : 0);
            if (f.rtype == 21 || f.rtype == 41) f.R += 2;
            break;
        }
        case ADI_CHAR2BIT: {
            if (unknown()) break;
            int64_t l = L0 - (type_in(o0.T, {21, 27, 41}) ? 2 : 0);
            if (o0.T == 26 || o0.T == 27) l /= 2;
            f.R = (l + 7) / 8 + (f.rtype == 15 ? 4 : 0);
            f.Q = static_cast<int32_t>(l % 8);
            break;
        }
        case ADI_COUPON:
            f.R = op_holds_utf8(f, 0) ? f.maxlen / 2 : f.maxlen;
            // A fixed set of indirect operator ids adds 2 bytes to the maximum length.
            if (type_in(f.indirect_opid, {72, 79, 115, 171})) f.R += 2;
            break;
        case ADI_X2P2:
            if (unknown()) break;
            f.R = type_in(o0.T, {21, 24, 37}) ? (L0 - 2) / 2 + 2 : L0 / 2 + 2;
            break;
        case ADI_CWTOVB: {
            if (unknown()) break;
            int64_t l = L0 - (type_in(o0.T, {21, 24, 27, 37}) ? 2 : 0);
            const int32_t coll = static_cast<uint16_t>(o0.dv->db_collation);
            if (coll != 7) {
                // Collation 7 keeps the data length. Wide or UTF-8 data is multiplied by 4 for
                // collation 2 and by 8 otherwise, and a byte collation doubles it.
                if (o0.T == 26 || o0.T == 27 || op_holds_utf8(f, 0))
                    l *= coll == 2 ? 4 : 8;
                else if (f.cb->byte_collation != nullptr)
                    l *= 2;
            }
            f.R = l + 2;
            break;
        }
        case ADI_DATE2DATE: return rule_date2date(f);
        case ADI_O1UNIDBL:
            if (unknown()) break;
            f.R = 2 * L0;
            f.Q = o0.P;
            break;
        case ADI_CASING: return rule_casing(f);
        case ADI_TRANSLATE: return rule_translate(f);
        case ADI_MINADD1:
            // Below the spec length, the result is the spec length plus 1. Otherwise it is the
            // operand length plus 1, capped at 32000.
            if (!unknown()) f.R = L0 < f.S ? f.S + 1 : std::min<int64_t>(L0 + 1, 32000);
            break;
        case ADI_O1UNORM: return rule_unorm(f);
        case ADI_PATCOMP:
            if (unknown()) break;
            // The length is 4L + 38, unless that exceeds maxlen + 2, in which case maxlen + 2 is
            // used.
            f.R = f.maxlen < 4 * L0 + 36 ? f.maxlen + 2 : 4 * L0 + 38;
            break;
        case ADI_PATCOMPU: f.R = f.maxlen + 2; break;
        case ADI_O1AES:
            if (unknown()) break;
            f.Q = o0.P;
            // Rounds up to the next multiple of 16 and adds 2. For example, 20 gives 34 and 32
            // gives 34.
            f.R = L0 % 16 == 0 ? L0 + 2 : 16 * (L0 / 16) + 18;
            break;
        case ADI_LONGER23RES: return rule_longer23res(f);
        case ADI_RPT:
            if (unknown()) break;
            f.R = L0;
            // Without a second operand carrying data, the repeat count is unknown, so the maximum
            // of 16000 or 32000 is used.
            if (f.n < 2 || o1.D == nullptr) f.R = op_holds_utf8(f, 0) ? 16000 : 32000;
            break;
        case ADI_DATEFMT: return rule_format(f, adu_datefmt_calclen);
        case ADI_TOCHARFMT: return rule_format(f, adu_tocharfmt_calclen);
        case ADI_TODATEFMT: return rule_todatefmt(f);
        case ADI_INTMATH_FIXED:
            // With session flag bit 0x8 clear, the spec values are used. When it is set, the code
            // is rewritten to ADI_4ORLONGER, which needs operand 0.
            if ((f.cb->session_flags & 0x8) == 0) {
                f.R = f.S;
                f.Q = f.RP;
            } else {
                if (f.n < 1) return refuse(f, __LINE__);
                f.code = ADI_4ORLONGER;
                return eval_general(f, handled);
            }
            break;
        case ADI_PREC12_FIXED: return rule_prec12_fixed(f);
        case ADI_MIN_O1_OLASTLEN: return rule_min_o1_olastlen(f);
        case ADI_MASK_COLUMN: {
            f.R = f.S;
            if (f.n < 2) break;
            if (L1 == -1) {
                f.R = -1;
                break;
            }
            if (o1.T != 21) break;
            // The callback starts from the spec length, clamped to 0 to INT32_MAX, and replaces
            // it. A non-21 second operand leaves the spec length.
            uint32_t len = static_cast<uint32_t>(std::clamp<int64_t>(f.S, 0, INT32_MAX));
            const int32_t st = adu_mask_column_calclen(f.cb, o0.dv, o1.dv, &len);
            if (st != STATUS_OK) return st;
            f.R = len;
            break;
        }
        case ADI_ENCRYPT_VC:
            // For example, L0 18 gives (32/16) = 2 blocks, and 20 × 2 + 7 = 47.
            if (!unknown()) f.R = 20 * ((L0 + 14) / 16) + 7;
            break;
        case ADI_DBMSINFO: return rule_dbmsinfo(f);
        case ADI_AES_ENCRYPT_IV:
            // For example, L0 18 gives 20 × 2 + 20 = 60, and adding 2 gives 62. The binary form
            // uses 16 per block.
            if (!unknown()) f.R = std::min<int64_t>(32000, 20 * ((L0 + 14) / 16) + 20) + 2;
            break;
        case ADI_AES_ENCRYPT_BINARY_IV:
            if (!unknown()) f.R = std::min<int64_t>(32000, 16 * ((L0 + 14) / 16) + 16) + 2;
            break;
        case ADI_O1META: return rule_o1meta(f);
        case ADI_PRINTMETA: return rule_printmeta(f);
        case ADI_METARES: return rule_metares(f);
        case ADI_LISTAGG: return rule_listagg(f);
        default: *handled = false; break;
    }
    return STATUS_OK;
}

int32_t eval_rule(Frame &f)
{
    // Checking the count first lets every rule read operand 0 or 1 without testing n, as
    // operands_needed promises.
    if (f.n < operands_needed(f.code)) return refuse(f, __LINE__);
    bool handled = false;
    int32_t st = eval_general(f, &handled);
    if (handled) return st;
    st = eval_numeric_conv(f, &handled);
    if (handled) return st;
    return refuse(f, __LINE__);
}

}  // namespace adi_len

extern "C" int32_t adi_0calclen(AdfControlBlock *cb, const LengthSpec *spec, int32_t n,
                                DataValue **operands, int16_t flag, DataValue *result)
{
    // Without a control block, spec or result nothing can be computed, so the call fails at once.
    if (cb == nullptr || spec == nullptr || result == nullptr)
        return fail(cb, E_ADF9999_INTERNAL_ERROR, __LINE__);
    Frame f;
    // A negative operand count is treated as zero operands.
    if (n < 0) n = 0;
    setup_frame(f, cb, spec, n, operands, flag, result);
    int32_t st;
    switch (f.code) {
        case ADI_CAST: st = eval_cast(f); break;
        case ADI_LEN_INDIRECT: st = eval_indirect(f); break;
        case ADI_LEN_EXTERN:
        // The extern codes return directly, so their result is neither range-checked nor stored
        // here.
        case ADI_LEN_EXTERN_COUNTVEC: return eval_extern(f);
        default: st = eval_rule(f); break;
    }
    if (st != STATUS_OK) return st;
    if (f.keep) return STATUS_OK;
    // The code is taken from the spec, because rules can rewrite f.code before this point.
    const int32_t code = spec->fid_rltype;
    if (f.R == -1) return fail(cb, E_ADF2022_UNKNOWN_LENGTH, __LINE__);
    // A length no DataValue can hold (a negative one, or one that leaves no
    // room for a null byte) or a precision outside 16 bits is no answer.
    if (f.R < 0 || f.R > INT32_MAX - 1 || f.Q < INT16_MIN || f.Q > INT16_MAX)
        return fail_int(cb, E_ADF2020_BAD_LENSPEC, code, __LINE__);
    result->db_prec = static_cast<int16_t>(f.Q);
    // The byte removed from negative datatypes in setup_frame is added back here. For example, R
    // 10 with datatype -21 stores 11.
    result->db_length = static_cast<int32_t>(f.R) + (result->db_datatype < 0 ? 1 : 0);
    return STATUS_OK;
}
