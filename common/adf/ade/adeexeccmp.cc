// The comparisons and predicates the interpreter performs inline: the
// comparison families by operand types, the tests of NULL and of boolean
// truth, the constant conditions and the tests of the form of a value.
// None of them builds a DataValue on the number paths or allocates.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "ade.h"
#include "adeint.h"
#include "adf.h"
#include "adubool.h"
#include "adudate.h"
#include "adunum.h"
#include "adustr.h"
#include "cm.h"
#include "ex.h"
#include "mh.h"

namespace {

// Copies sizeof(T) bytes from p into a T with memcpy, so operand bytes at any alignment can be
// read without breaking aliasing rules.
template <typename T> T load(const void *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The order matters: put6 gives the id at position k of its list the operator whose value is k, so
// each six-id list must run EQ, NE, LT, LE, GT, GE.
enum Op : uint8_t { EQ, NE, LT, LE, GT, GE };

// NONE must stay first. It is zero, which every slot of a zero-initialised Table holds, so any id
// that make_table never names reads as NONE and is rejected.
enum Family : uint8_t {
    NONE,
    INT_INT,
    FLT_FLT,
    FLT_INT,
    INT_FLT,
    DEC,
    CHARS,  // text, char, varchar: byte-wise fast path or lexical
    LEX,    // c, nchar, nvarchar
    ANY,
    BOOL,
    IS_NULL,
    NOT_NULL,
    IS_FALSE,
    NOT_FALSE,
    IS_TRUE,
    NOT_TRUE,
    CONST_TRUE,
    CONST_FALSE,
    CONST_UNKNOWN,
    FORM,      // the "is" form tests
    FORM_NOT,  // the "is not" form tests
    UNORM,
};

struct Entry {
    uint8_t family;
    uint8_t op;
};

// ade_exec_cmp treats an opcode at or above this size, or below 0, as NONE. covers_list fails the
// build for a listed id that large.
constexpr int kIds = 2500;

struct Table {
    Entry e[kIds];
};

// The position in ids picks the operator. For example, put6(t, INT_INT, {6, 14, 46, 22, 30, 38})
// stores id 46 with op 2 (LT) and id 22 with op 3 (LE). A later write to the same id replaces an
// earlier one.
constexpr void put6(Table &t, Family f, const int (&ids)[6])
{
    for (int k = 0; k < 6; ++k) t.e[ids[k]] = Entry{f, static_cast<uint8_t>(k)};
}

constexpr Table make_table()
{
    Table t{};
    put6(t, INT_INT, {6, 14, 46, 22, 30, 38});
    put6(t, FLT_FLT, {3, 11, 43, 19, 27, 35});
    put6(t, FLT_INT, {4, 12, 44, 20, 28, 36});
    put6(t, INT_FLT, {5, 13, 45, 21, 29, 37});
    put6(t, DEC, {510, 511, 515, 512, 513, 514});
    put6(t, CHARS, {1, 9, 41, 17, 25, 33});
    // CHARS takes three id lists. All three reach the same code and differ only in their ids.
    put6(t, CHARS, {234, 236, 244, 238, 240, 242});
    put6(t, CHARS, {235, 237, 245, 239, 241, 243});
    put6(t, LEX, {0, 8, 40, 16, 24, 32});
    put6(t, LEX, {983, 982, 986, 990, 991, 987});
    put6(t, LEX, {985, 984, 988, 992, 993, 989});
    put6(t, ANY, {1347, 1348, 1349, 1352, 1351, 1350});
    put6(t, BOOL, {1425, 1426, 1430, 1427, 1428, 1429});
    // The single-operand families ignore op, so these ids just store 0.
    for (int id : {516, 2471, 1431}) t.e[id] = Entry{IS_NULL, 0};
    for (int id : {517, 2472, 1432}) t.e[id] = Entry{NOT_NULL, 0};
    t.e[1418] = Entry{IS_FALSE, 0};
    t.e[1419] = Entry{NOT_FALSE, 0};
    t.e[1420] = Entry{IS_TRUE, 0};
    t.e[1421] = Entry{NOT_TRUE, 0};
    t.e[895] = Entry{CONST_TRUE, 0};
    t.e[894] = Entry{CONST_FALSE, 0};
    t.e[896] = Entry{CONST_UNKNOWN, 0};
    // form_test switches on the opcode again to choose its routine. Its default case handles 1596
    // and 1597, so an id added here without its own case there would be tested as date type 34
    // with a precision.
    for (int id :
         {1357, 1359, 1361, 2406, 578, 2172, 1592, 1584, 1586, 1588, 1590, 1598, 1594, 1596})
        t.e[id] = Entry{FORM, 0};
    // Each id here is its FORM counterpart plus one, and form_test handles each pair in one case.
    for (int id :
         {1358, 1360, 1362, 2407, 579, 2173, 1593, 1585, 1587, 1589, 1591, 1599, 1595, 1597})
        t.e[id] = Entry{FORM_NOT, 0};
    t.e[1388] = Entry{UNORM, 0};
    t.e[1389] = Entry{UNORM, 0};
    return t;
}

constexpr Table kTable = make_table();

// Every id of the interpreter's comparison list has its entry here.
constexpr bool covers_list()
{
// Expanded once per id in ADE_INLINE_CMP_IDS. An id that is out of range or still NONE makes the
// function return false.
#define ADE_CHECK_ID(id)                                                                           \
    if (id >= kIds || kTable.e[id].family == NONE) return false;
    ADE_INLINE_CMP_IDS(ADE_CHECK_ID)
#undef ADE_CHECK_ID
    return true;
}
// Listing an id for the interpreter without a table entry stops the build, instead of reaching the
// "adex inline" internal error at run time.
static_assert(covers_list(), "an inline comparison id without its family");

// The largest magnitude that narrowed() converts to float without signalling overflow.
constexpr double kFloat4Max = 3.4028234663852886e38;

// The length picks the width: 8, 4 and 2 are read as signed integers, and any other length (1
// included) as one signed byte. Widening to int64_t lets mixed widths compare by value, so an int2
// of -1 equals an int8 of -1.
int64_t read_int(const unsigned char *a, int32_t len)
{
    switch (len) {
        case 8: return load<int64_t>(a);
        case 4: return load<int32_t>(a);
        case 2: return load<int16_t>(a);
        default: return static_cast<int8_t>(a[0]);
    }
}

// A length of 4 is read as float and widened; every other length is read as an 8-byte double.
double read_double(const unsigned char *a, int32_t len)
{
    return len == 4 ? static_cast<double>(load<float>(a)) : load<double>(a);
}

template <typename T> bool holds(uint8_t op, T a, T b)
{
    switch (op) {
        case EQ: return a == b;
        case NE: return a != b;
        case LT: return a < b;
        case LE: return a <= b;
        case GT: return a > b;
        default: return a >= b;
    }
}

bool holds_sign(uint8_t op, int32_t c)
{
    // Clamps the comparator result to -1, 0 or 1 and compares it with 0. A result of 37 gives
    // false for LT and true for GT.
    return holds<int32_t>(op, c < 0 ? -1 : (c > 0 ? 1 : 0), 0);
}

// A float8 compared with a float4 is narrowed; outside the float4 range
// (or a NaN) it raises float overflow first.
float narrowed(double v)
{
    // NaN needs its own test because fabs(NaN) > kFloat4Max is false. If EXsignal returns, the
    // comparison goes on with NaN or with an infinity carrying v's sign.
    if (std::isnan(v) || std::fabs(v) > kFloat4Max) {
        EXsignal(EXFLTOVF, 0);
        if (std::isnan(v)) return std::nanf("");
        return v > 0 ? HUGE_VALF : -HUGE_VALF;
    }
    return static_cast<float>(v);
}

bool float_compare(uint8_t op, const ExprOperand &a, const unsigned char *pa, const ExprOperand &b,
                   const unsigned char *pb)
{
    // Two float4 operands compare as float, and two wider ones as double. In a mixed pair the
    // double side is narrowed, so a float4 0.1 and a float8 0.1 compare equal.
    const bool fa = a.opr_len == 4, fb = b.opr_len == 4;
    if (fa && fb) return holds<float>(op, load<float>(pa), load<float>(pb));
    if (!fa && !fb) return holds<double>(op, load<double>(pa), load<double>(pb));
    if (fa) return holds<float>(op, load<float>(pa), narrowed(load<double>(pb)));
    return holds<float>(op, narrowed(load<double>(pa)), load<float>(pb));
}

ExprOperand stripped(ExprOperand o)
{
    // A negative opr_dt marks a nullable operand whose last byte is the null byte. A nullable
    // length of 5 becomes 4, so read_int takes its 4-byte case rather than reading one byte.
    if (o.opr_dt < 0) {
        o.opr_dt = adf_base_type(o.opr_dt);
        if (o.opr_len > 0) --o.opr_len;
    }
    return o;
}

// The byte-wise path needs no byte collation table and quel mode off. A double-byte non-UTF-8
// install never takes it, a single-byte install always does, and a UTF-8 install only does when
// either operand has collation 7.
bool fast_chars(const AdeRun &run, const ExprOperand &a, const ExprOperand &b)
{
    if (run.cb->byte_collation != nullptr || run.quel_mode) return false;
    if (CM_isDBL != 0 && CM_isUTF8 == 0) return false;
    return CM_isUTF8 == 0 || a.opr_collation == 7 || b.opr_collation == 7;
}

using FormFn = int32_t (*)(AdfControlBlock *, DataValue *, int32_t *);

// Five id pairs have their own routine. The rest call adu_isdatedatatype with a date type and, for
// the precision forms, operand 1 as the precision. A nonzero *r means the value has the form.
int32_t form_test(AdeRun &run, const AdeStep &s, int32_t *r)
{
    if (s.count < 1) return ade_internal(run.cb, "adex nops", __LINE__);
    DataValue v;
    ad0_opr2dv(&s.ops[0], s.addr[0], &v);
    int32_t date_type = 0;
    bool precision = false;
    FormFn fn = nullptr;
    switch (s.opcode) {
        case 1357:
        case 1358: fn = adu_isinteger; break;
        case 1359:
        case 1360: fn = adu_isdecimal; break;
        case 1361:
        case 1362: fn = adu_isfloat; break;
        case 2406:
        case 2407: fn = adu_isboolean; break;
        case 578:
        case 579: fn = adu_isqxdateformat; break;
        case 2172:
        case 2173: date_type = 3; break;
        case 1592:
        case 1593: date_type = 4; break;
        case 1584:
        case 1585: date_type = 7; break;
        case 1586:
        case 1587: date_type = 7, precision = true; break;
        case 1588:
        case 1589: date_type = 18; break;
        case 1590:
        case 1591: date_type = 18, precision = true; break;
        case 1598:
        case 1599: date_type = 33; break;
        case 1594:
        case 1595: date_type = 34; break;
        default: date_type = 34, precision = true; break;  // 1596, 1597
    }
    if (fn != nullptr) return fn(run.cb, &v, r);
    // Only the precision forms read operand 1, so only they need two operands.
    if (precision && s.count < 2) return ade_internal(run.cb, "adex nops", __LINE__);
    DataValue p;
    if (precision) ad0_opr2dv(&s.ops[1], s.addr[1], &p);
    return adu_isdatedatatype(run.cb, date_type, &v, precision ? &p : nullptr, r);
}

}  // namespace

extern "C" int32_t ade_exec_cmp(AdeRun *run, AdeStep *step)
{
    AdeRun &r = *run;
    const AdeStep &s = *step;
    // Ids outside the table, negative ones included, get NONE and end in the "adex inline"
    // internal error.
    const Entry e = s.opcode >= 0 && s.opcode < kIds ? kTable.e[s.opcode] : Entry{NONE, 0};
    int32_t st = STATUS_OK;
    int32_t c = 0;
    switch (e.family) {
        // Families that read no operand are handled before any operand count check. Each constant
        // sets both the condition and xb_compare.
        case CONST_TRUE:
            r.condition = ADE_TRUE;
            r.xb->xb_compare = 0;
            return STATUS_OK;
        case CONST_FALSE:
            r.condition = ADE_FALSE;
            r.xb->xb_compare = -1;
            return STATUS_OK;
        case CONST_UNKNOWN:
            r.condition = ADE_UNKNOWN;
            r.xb->xb_compare = ADE_CMP_BOTH_NULL;
            return STATUS_OK;
        case UNORM: return ade_normalise(run, step);
        case NONE: return ade_internal(r.cb, "adex inline", __LINE__);
        default: break;
    }
    if (s.count < 1) return ade_internal(r.cb, "adex nops", __LINE__);
    switch (e.family) {
        case IS_NULL:
        case NOT_NULL: {
            const ExprOperand &o = s.ops[0];
            // An operand that is not nullable is never NULL, so these tests yield only TRUE or
            // FALSE, never UNKNOWN.
            const bool null =
                o.opr_dt < 0 && o.opr_len >= 1 && (s.addr[0][o.opr_len - 1] & ADF_NULL_BIT);
            // IS_NULL on a NULL value gives TRUE. NOT_NULL on the same value compares false with
            // true and gives FALSE.
            r.condition = (e.family == IS_NULL) == null ? ADE_TRUE : ADE_FALSE;
            return STATUS_OK;
        }
        case IS_FALSE:
        case NOT_FALSE:
        case IS_TRUE:
        case NOT_TRUE: {
            DataValue v;
            ad0_opr2dv(&s.ops[0], s.addr[0], &v);
            const bool false_test = e.family == IS_FALSE || e.family == NOT_FALSE;
            st = false_test ? adu_bool_isfalse(r.cb, &v, &c) : adu_bool_istrue(r.cb, &v, &c);
            // A warning does not stop the test: the condition is still set and the warning is
            // returned.
            if (st != STATUS_OK && st != STATUS_WARN) return st;
            const bool is = e.family == IS_FALSE || e.family == IS_TRUE;
            // A nonzero routine result makes the "is" tests true and the "not" tests false.
            r.condition = (is ? c != 0 : c == 0) ? ADE_TRUE : ADE_FALSE;
            return st;
        }
        case FORM:
        case FORM_NOT:
            st = form_test(r, s, &c);
            if (st != STATUS_OK && st != STATUS_WARN) return st;
            r.condition = ((e.family == FORM) ? c != 0 : c == 0) ? ADE_TRUE : ADE_FALSE;
            return st;
        default: break;
    }

    if (s.count < 2) return ade_internal(r.cb, "adex nops", __LINE__);
    const ExprOperand a = stripped(s.ops[0]), b = stripped(s.ops[1]);
    unsigned char *pa = s.addr[0], *pb = s.addr[1];
    bool truth = false;
    switch (e.family) {
        case INT_INT:
            truth = holds<int64_t>(e.op, read_int(pa, a.opr_len), read_int(pb, b.opr_len));
            break;
        case FLT_FLT: truth = float_compare(e.op, a, pa, b, pb); break;
        case FLT_INT:
            truth = holds<double>(e.op, read_double(pa, a.opr_len),
                                  static_cast<double>(read_int(pb, b.opr_len)));
            break;
        case INT_FLT:
            truth = holds<double>(e.op, static_cast<double>(read_int(pa, a.opr_len)),
                                  read_double(pb, b.opr_len));
            break;
        case DEC:
            // Each operand's opr_prec is split into its high and low bytes, which are passed as
            // two arguments per operand.
            c = MHpkcmp(pa, (a.opr_prec >> 8) & 0xFF, a.opr_prec & 0xFF, pb,
                        (b.opr_prec >> 8) & 0xFF, b.opr_prec & 0xFF);
            truth = holds_sign(e.op, c);
            break;
        case BOOL:
            truth = holds<int32_t>(e.op, static_cast<int8_t>(pa[0]), static_cast<int8_t>(pb[0]));
            break;
        case CHARS:
            // Any status other than STATUS_OK from the fast compare, a warning included, ends the
            // step. When the fast path does not apply, control falls through to the lexical
            // compare.
            if (fast_chars(r, a, b)) {
                if ((st = ade_padded_compare(run, &a, pa, &b, pb, &c)) != STATUS_OK) return st;
                truth = holds_sign(e.op, c);
                break;
            }
            [[fallthrough]];
        case LEX:
        case ANY: {
            DataValue x, y;
            ad0_opr2dv(&a, pa, &x);
            ad0_opr2dv(&b, pb, &y);
            // ANY goes to adu_lexnumcomp, while CHARS and LEX go to adu_lexcomp; both receive the
            // quel mode flag.
            st = e.family == ANY ? adu_lexnumcomp(r.cb, r.quel_mode, &x, &y, &c)
                                 : adu_lexcomp(r.cb, r.quel_mode, &x, &y, &c);
            if (st != STATUS_OK && st != STATUS_WARN) return st;
            truth = holds_sign(e.op, c);
            break;
        }
        default: return ade_internal(r.cb, "adex inline", __LINE__);
    }
    // The two-operand families set only the condition, always TRUE or FALSE, and leave xb_compare
    // untouched.
    r.condition = truth ? ADE_TRUE : ADE_FALSE;
    return st;
}
