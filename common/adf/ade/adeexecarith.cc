// Arithmetic, mathematical and scalar function instances performed by the
// interpreter itself: no DataValue is built for them (the session
// identities aside) and nothing is allocated.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "adeexecinl.h"
#include "adeinlstep.h"
#include "adfint.h"
#include "adudate.h"
#include "adusess.h"
#include "adustrfn.h"
#include "cv.h"
#include "ex.h"
#include "mh.h"

namespace {

// Unit name passed, with the line, to every aduErrorFcn call in this file.
constexpr char kUnit[] = "common/adf/ade/adeexecarith";

// Base datatypes tested by widen, dec_arith and math1; kVarchar also types the session identity
// request and answer.
constexpr int kMoney = 5, kDecimal = 10, kVarchar = 21, kInteger = 30;

using ade_inline::put_int;
using ade_inline::read_float;
using ade_inline::read_int;
using ade_inline::Step;

// Reports an internal error with its text and the caller's line; every operand count and length
// check here returns through it.
int32_t internal(AdfControlBlock *cb, const char *text, int line)
{
    return aduErrorFcn(cb, E_ADE_INTERNAL, kUnit, line, 2, 0, text);
}

int64_t width_min(int32_t width)
{
    // Widths 8, 4 and 2 have their own bounds; any other width is bounded as one byte.
    switch (width) {
        case 8: return INT64_MIN;
        case 4: return INT32_MIN;
        case 2: return INT16_MIN;
        default: return INT8_MIN;
    }
}

// The maximum is the negated minimum, less one: width 2 gives -(-32768 + 1) = 32767.
int64_t width_max(int32_t width) { return -(width_min(width) + 1); }

// Stores a 64-bit result in the width, raising integer overflow first
// when it does not fit; the low bytes are stored either way.
void store_int(void *p, int32_t width, int64_t v)
{
    // Width 8 is never checked, since v is already 64-bit. Example: 40000 stored into width 2
    // raises EXINTOVF.
    if (width != 8 && (v < width_min(width) || v > width_max(width))) EXsignal(EXINTOVF, 0);
    put_int(p, width, v);
}

// Operand i widened to double by its datatype.
double widen(const Step &s, int i)
{
    // Decimals are unpacked through CVpkf at their precision and scale, money is read as a float8,
    // and any other non-integer is read as a float4 or float8 by width.
    switch (s.base(i)) {
        case kInteger: return static_cast<double>(read_int(s.at(i), s.width(i)));
        case kDecimal: {
            double d = 0.0;
            CVpkf(s.at(i), s.prec(i), s.scale(i), &d);
            return d;
        }
        case kMoney: return read_float(s.at(i), 8);
        default: return read_float(s.at(i), s.width(i) >= 8 ? 8 : 4);
    }
}

// A float result: 4 bytes a float4, 8 a float8; any other width is no
// float and gets nothing (the caller reports it).
bool put_float(const Step &s, int i, double v)
{
    if (s.width(i) == 4) {
        const float f = static_cast<float>(v);
        std::memcpy(s.at(i), &f, 4);
        return true;
    }
    if (s.width(i) == 8) {
        std::memcpy(s.at(i), &v, 8);
        return true;
    }
    return false;
}

int32_t float_len_error(const Step &s, int line) { return internal(s.cb, "adex float len", line); }

// A checked float result: infinite, NaN, or beyond float4 for a float4
// result raises float overflow; the computed value is stored then.
int32_t store_checked_float(const Step &s, double v, int line)
{
    const double mag = std::fabs(v);
    // Infinity fails the mag > DBL_MAX test. A float4 result also fails beyond FLT_MAX, so 1e39
    // into a float4 raises float overflow even though it fits a double.
    if (std::isnan(v) || mag > DBL_MAX || (s.width(0) == 4 && mag > static_cast<double>(FLT_MAX)))
        EXsignal(EXFLTOVF, 0);
    return put_float(s, 0, v) ? STATUS_OK : float_len_error(s, line);
}

int32_t float_arith(const Step &s, char op, int line)
{
    // The inputs are operands 1 and 2, each widened, so integer, decimal, money and float inputs
    // can be mixed.
    if (s.nops < 3) return internal(s.cb, "adex nops", line);
    const double a = widen(s, 1), b = widen(s, 2);
    double r;
    switch (op) {
        case '+': r = a + b; break;
        case '-': r = a - b; break;
        case '*': r = a * b; break;
        default:
            // Division by zero raises EXDIVZERO and stores 0.0 without the overflow check.
            if (b == 0.0) {
                EXsignal(EXDIVZERO, 0);
                return put_float(s, 0, 0.0) ? STATUS_OK : float_len_error(s, line);
            }
            r = a / b;
    }
    return store_checked_float(s, r, line);
}

int32_t int_arith(const Step &s, char op, int line)
{
    if (s.nops < 3) return internal(s.cb, "adex nops", line);
    // Both inputs are read as 64-bit values and worked through the MHi8 routines; only then does
    // store_int narrow the result to operand 0's width.
    const int64_t a = read_int(s.at(1), s.width(1)), b = read_int(s.at(2), s.width(2));
    int64_t r;
    switch (op) {
        case '+': r = MHi8add(a, b); break;
        case '-': r = MHi8sub(a, b); break;
        case '*': r = MHi8mul(a, b); break;
        case '/': r = MHi8div(a, b); break;
        default:  // mod: the sign of the dividend
            if (b == 0) {
                EXsignal(EXDIVZERO, 0);
                r = 0;
            } else if (b == -1) {
                r = 0;  // also for the smallest value, whose quotient overflows
            } else {
                // The % operator truncates toward zero: -7 mod 3 gives -1, and 7 mod -3 gives 1.
                r = a % b;
            }
    }
    store_int(s.at(0), s.width(0), r);
    return STATUS_OK;
}

// A packed integer of scale 0: precision 5 for 1 and 2 bytes, 11 for 4,
// 19 for 8.
int32_t int_to_packed(const Step &s, int i, unsigned char *packed)
{
    // Width 8 goes through CVl8pk; every other width goes through CVlpk as a 32-bit value.
    const int32_t w = s.width(i);
    const int64_t v = read_int(s.at(i), w);
    if (w == 8) {
        CVl8pk(v, 19, 0, packed);
        return 19;
    }
    const int32_t p = w == 4 ? 11 : 5;
    CVlpk(static_cast<int32_t>(v), p, 0, packed);
    return p;
}

using PackedOp = STATUS (*)(const void *, int32_t, int32_t, const void *, int32_t, int32_t, void *,
                            int32_t, int32_t);

// Bytes a packed value of precision p takes.
int32_t packed_len(int32_t p) { return p / 2 + 1; }

// The result operand must hold a packed value of its own precision.
bool packed_fits(const Step &s, int i)
{
    // Precision must be 1 to 39, and its packed length must fit the operand's width: precision 5
    // takes 3 bytes, 39 takes 20.
    return s.prec(i) >= 1 && s.prec(i) <= 39 && packed_len(s.prec(i)) <= s.width(i);
}

int32_t dec_arith(const Step &s, PackedOp fn, int line)
{
    if (s.nops < 3) return internal(s.cb, "adex nops", line);
    if (!packed_fits(s, 0)) return internal(s.cb, "adex decimal len", line);
    // Buffers for integer operands turned into packed form; 24 bytes hold the 10 bytes that
    // precision 19 needs.
    unsigned char ia[24] = {}, ib[24] = {};
    const void *a = s.at(1), *b = s.at(2);
    int32_t pa = s.prec(1), sa = s.scale(1), pb = s.prec(2), sb = s.scale(2);
    // An integer operand becomes a packed value of scale 0, so the packed routine always sees two
    // packed inputs.
    if (s.base(1) == kInteger) {
        pa = int_to_packed(s, 1, ia);
        sa = 0;
        a = ia;
    }
    if (s.base(2) == kInteger) {
        pb = int_to_packed(s, 2, ib);
        sb = 0;
        b = ib;
    }
    // The result is written straight into operand 0 at operand 0's own precision and scale.
    fn(a, pa, sa, b, pb, sb, s.at(0), s.prec(0), s.scale(0));
    return STATUS_OK;
}

// Unary minus and abs of a packed value: the operand's precision and scale
// are kept; a result of another precision or scale takes the value through
// an addition of zero (rounded, overflow raised, as any packed result).
int32_t dec_unary(const Step &s, STATUS (*fn)(const void *, int32_t, int32_t, void *), int line)
{
    if (!packed_fits(s, 0)) return internal(s.cb, "adex decimal len", line);
    const int32_t p = s.prec(1), sc = s.scale(1);
    // When precision and scale match, the routine writes straight into the result and no addition
    // is needed.
    if (p == s.prec(0) && sc == s.scale(0)) {
        fn(s.at(1), p, sc, s.at(0));
        return STATUS_OK;
    }
    unsigned char tmp[24] = {};
    const unsigned char zero[1] = {0x0C};
    if (p >= 1 && p <= 39) fn(s.at(1), p, sc, tmp);
    MHn_pkadd(tmp, p, sc, zero, 1, 0, s.at(0), s.prec(0), s.scale(0));
    return STATUS_OK;
}

// NaN is neither below nor equal to zero, so it gives 1.
int32_t sign_of(double v) { return v < 0.0 ? -1 : (v == 0.0 ? 0 : 1); }

int32_t math1(const Step &s, double (*fn)(double), int line)
{
    double x = widen(s, 1);
    // A money operand is scaled down by 100 before the function: a stored 250.0 becomes 2.5.
    if (s.base(1) == kMoney) x /= 100.0;
    return put_float(s, 0, fn(x)) ? STATUS_OK : float_len_error(s, line);
}

int32_t math2(const Step &s, double (*fn)(double, double), int line)
{
    // Each argument is scaled in the same way when it is money.
    if (s.nops < 3) return internal(s.cb, "adex nops", line);
    double x = widen(s, 1), y = widen(s, 2);
    if (s.base(1) == kMoney) x /= 100.0;
    if (s.base(2) == kMoney) y /= 100.0;
    return put_float(s, 0, fn(x, y)) ? STATUS_OK : float_len_error(s, line);
}

// The request names of the session identities.
const char *identity_name(int32_t id)
{
    switch (id) {
        case 210: return "_version";
        case 211: return "dba";
        case 212: return "username";
        case 596: return "system_user";
        case 618: return "session_user";
        case 651: return "initial_user";
        // is_arith accepts any id that has a non-null name here, so perform's final call always
        // receives a name.
        default: return nullptr;
    }
}

// Maps ids to an index into server->host_constants; 194 and 442 share index 0, and -1 marks an id
// that is not a host constant.
int32_t host_slot(int32_t id)
{
    switch (id) {
        case 194:
        case 442: return 0;
        case 197: return 1;
        case 198: return 2;
        case 199: return 3;
        case 200: return 4;
        case 201: return 5;
        case 1233: return 6;
        case 1234: return 7;
        case 1235: return 8;
        case 1236: return 9;
        case 1237: return 10;
        case 1582: return 11;
        default: return -1;
    }
}

int32_t session_constant(const Step &s, int32_t slot)
{
    ServerControlBlock *server = s.cb != nullptr ? s.cb->server_block : nullptr;
    // When the control block has no server block of its own, the global Adf_globs is used; with
    // neither, the step fails.
    if (server == nullptr) server = Adf_globs;
    if (server == nullptr) return internal(s.cb, "adex no server", __LINE__);
    // Indexes 6 and above also mark the control block as having read the clock.
    if (slot >= 6 && s.cb != nullptr) s.cb->status_flags |= ADF_STATUS_CLOCK_READ;
    // The result descriptor is built from operand 0's address, length, datatype, precision and
    // collation.
    DataValue r{s.at(0),           s.ops[0].opr_len,       s.ops[0].opr_dt,
                s.ops[0].opr_prec, s.ops[0].opr_collation, 0};
    return adu_dbconst(s.cb, &server->host_constants[slot], &r);
}

int32_t session_identity(const Step &s, const char *name)
{
    const uint8_t before = s.cb != nullptr ? s.cb->status_flags : 0;
    if (s.cb != nullptr) s.cb->status_flags |= ADF_STATUS_CLOCK_READ;
    // The request is a varchar, a 2-byte count followed by the name; 18 bytes hold the 12
    // characters of the longest name here.
    unsigned char req[2 + 16] = {};
    const uint16_t n = static_cast<uint16_t>(std::strlen(name));
    std::memcpy(req, &n, 2);
    std::memcpy(req + 2, name, n);
    // The answer arrives as a varchar of at most 40 bytes, and adu_ascii converts it into the
    // result operand.
    unsigned char ans[40] = {};
    DataValue request{req, static_cast<int32_t>(2 + n), kVarchar, 0, -1, 0};
    DataValue answer{ans, 40, kVarchar, 0, -1, 0};
    int32_t status = adu_dbmsinfo(s.cb, &request, &answer);
    if (status == STATUS_OK) {
        DataValue r{s.at(0),           s.ops[0].opr_len,       s.ops[0].opr_dt,
                    s.ops[0].opr_prec, s.ops[0].opr_collation, 0};
        status = adu_ascii(s.cb, &answer, &r);
    }
    // For _version, the flags go back to their value on entry, with the clock-read bit cleared.
    if (std::strcmp(name, "_version") == 0 && s.cb != nullptr)
        s.cb->status_flags = static_cast<uint8_t>(before & ~ADF_STATUS_CLOCK_READ);
    return status;
}

// One integer of the row counter by its length: 1, 2, 4, or 8 within the
// 32-bit range.
int32_t counter_in(const Step &s, int i, int64_t *v, const char *overflow, const char *length,
                   int line)
{
    const int32_t w = s.width(i);
    // Widths other than 1, 2, 4 and 8 are refused with the length text, and a width-8 value
    // outside 32 bits with the overflow text.
    if (w != 1 && w != 2 && w != 4 && w != 8) return internal(s.cb, length, line);
    *v = read_int(s.at(i), w);
    if (w == 8 && (*v < INT32_MIN || *v > INT32_MAX)) return internal(s.cb, overflow, line);
    return STATUS_OK;
}

int32_t row_count(const Step &s)
{
    if (s.nops < 3) return internal(s.cb, "adex nops", __LINE__);
    int64_t counter = 0, flag = 0;
    int32_t status =
        counter_in(s, 1, &counter, "rowcount p1 overflow", "rowcount p1 length", __LINE__);
    if (status == STATUS_OK)
        status = counter_in(s, 2, &flag, "rowcount p2 overflow", "rowcount p2 length", __LINE__);
    if (status != STATUS_OK) return status;
    // A flag of 1 resets the counter to 0; otherwise the counter grows by one. Operands 0 and 1
    // both get the result, so operand 1 carries the counter into the next row: counter 4 with flag
    // 0 gives 5.
    const int64_t next = flag == 1 ? 0 : counter + 1;
    const int32_t w0 = s.width(0), w1 = s.width(1);
    if (w0 != 1 && w0 != 2 && w0 != 4 && w0 != 8)
        return internal(s.cb, "rowcount output0 length", __LINE__);
    if (w1 != 1 && w1 != 2 && w1 != 4 && w1 != 8)
        return internal(s.cb, "rowcount output1 length", __LINE__);
    put_int(s.at(0), w0, next);
    put_int(s.at(1), w1, next);
    return STATUS_OK;
}

// Copies operand 1 into operand 0, the result's length, never past either.
void copy_value(const Step &s)
{
    // Copies the full opr_len, including any null byte at the end, and pads a longer result with
    // zero bytes.
    const int32_t n0 = s.ops[0].opr_len, n1 = s.ops[1].opr_len;
    const int32_t n = n0 < n1 ? n0 : n1;
    if (n > 0) std::memmove(s.at(0), s.at(1), n);
    if (n0 > n && n >= 0) std::memset(s.at(0) + n, 0, n0 - n);
}

int32_t assertion(const Step &s)
{
    if (s.nops < 3) return internal(s.cb, "adex nops", __LINE__);
    const int mt = s.base(2);
    // The message operand is either a varchar text or an integer code.
    if (mt != kVarchar && mt != kInteger) return internal(s.cb, "ASSERT p2 dt", __LINE__);
    // A non-null condition whose first byte is non-zero passes, and it is copied into the result.
    if (!s.is_null(1) && s.width(1) >= 1 && s.at(1)[0] != 0) {
        copy_value(s);
        return STATUS_OK;
    }
    // A null message cannot be reported, so it is an internal error.
    if (s.is_null(2)) return internal(s.cb, "ASSERT p2 NULL", __LINE__);
    if (mt == kVarchar) {
        uint16_t count = 0;
        if (s.width(2) >= 2) std::memcpy(&count, s.at(2), 2);
        // A count past the value's room breaks its layout.
        if (s.width(2) < 2 || count > s.width(2) - 2)
            return aduErrorFcn(s.cb, E_ADE_BAD_VALUE, kUnit, __LINE__, 0);
        // A size of 0 would mean a NUL-terminated text: an empty message is
        // passed as the empty text.
        if (count == 0) return aduErrorFcn(s.cb, E_ADE_ASSERTION, kUnit, __LINE__, 2, 0, "");
        return aduErrorFcn(s.cb, E_ADE_ASSERTION, kUnit, __LINE__, 2, static_cast<int32_t>(count),
                           s.at(2) + 2);
    }
    // Only the low 32 bits of the integer code are kept.
    const int32_t code =
        static_cast<int32_t>(static_cast<uint64_t>(read_int(s.at(2), s.width(2))) & 0xFFFFFFFFu);
    // Only a user error is raised as itself: any other number would turn the
    // failed assertion into success, a warning or "more to come".
    if (code >= 0x21000 && code <= 0x28FFF) return aduErrorFcn(s.cb, code, kUnit, __LINE__, 0);
    char text[24];
    // Any other code is reported as its decimal text inside the assertion error, so 42 becomes
    // "42"; 24 bytes hold any 32-bit value.
    std::snprintf(text, sizeof text, "%d", code);
    return aduErrorFcn(s.cb, E_ADE_ASSERTION, kUnit, __LINE__, 2, 0, text);
}

int32_t single_check(const Step &s)
{
    if (s.nops < 2) return internal(s.cb, "adex nops", __LINE__);
    // Operand 1 must carry a null byte at its end, since both checks below read it.
    if (!s.nullable(1) || s.ops[1].opr_len < 1)
        return internal(s.cb, "singlechk p1 not nullable", __LINE__);
    const unsigned char nb = s.at(1)[s.ops[1].opr_len - 1];
    // Bit 0x02 of that byte raises the two-rows error before null is looked at.
    if (nb & 0x02) return aduErrorFcn(s.cb, E_ADE_TWO_ROWS, kUnit, __LINE__, 0);
    // A null value is an error only for a result that cannot be null; otherwise the value and its
    // null byte are copied.
    if ((nb & ADF_NULL_BIT) && !s.nullable(0))
        return aduErrorFcn(s.cb, E_ADE_SCALAR_NULL, kUnit, __LINE__, 0);
    copy_value(s);
    return STATUS_OK;
}

// The operands an instance reads, result included.
int32_t operands_read(int32_t id)
{
    // Identities, host constants, pi and ids 202 to 209 read only the result; unary forms read two
    // operands; every other id reads the result and two inputs.
    switch (id) {
        case 1311:
        case 194:
        case 442:
        case 197:
        case 198:
        case 199:
        case 200:
        case 201:
        case 1233:
        case 1234:
        case 1235:
        case 1236:
        case 1237:
        case 1582:
        case 210:
        case 211:
        case 212:
        case 596:
        case 618:
        case 651:
        case 202:
        case 203:
        case 204:
        case 205:
        case 206:
        case 207:
        case 208:
        case 209: return 1;
        case 76:
        case 79:
        case 112:
        case 1312:
        case 75:
        case 78:
        case 111:
        case 530:
        case 531:
        case 538:
        case 1314:
        case 179:
        case 124:
        case 1310:
        case 1309:
        case 1308:
        case 120:
        case 134:
        case 2212:
        case 166:
        case 2211:
        case 182:
        case 2213:
        case 1313:
        case 2210:
        case 1474:
        case 2475: return 2;
        default: return 3;
    }
}

// Gate for ade_inline_arith: every id listed here needs a case in perform. Any other id passes
// only if it has a host slot or an identity name, which is exactly what perform falls back to.
bool is_arith(int32_t id)
{
    switch (id) {
        case 50:
        case 57:
        case 60:
        case 67:
        case 169:
        case 76:
        case 79:
        case 112:
        case 1312:
        case 49:
        case 56:
        case 59:
        case 66:
        case 410:
        case 412:
        case 411:
        case 413:
        case 521:
        case 526:
        case 522:
        case 527:
        case 75:
        case 78:
        case 111:
        case 518:
        case 519:
        case 520:
        case 525:
        case 524:
        case 529:
        case 523:
        case 528:
        case 530:
        case 531:
        case 538:
        case 1314:
        case 179:
        case 124:
        case 1310:
        case 1309:
        case 1308:
        case 120:
        case 1315:
        case 134:
        case 2212:
        case 166:
        case 2211:
        case 182:
        case 2213:
        case 73:
        case 1311:
        case 1313:
        case 2210:
        case 202:
        case 203:
        case 204:
        case 205:
        case 206:
        case 207:
        case 208:
        case 209:
        case 595:
        case 1476:
        case 1477:
        case 1474:
        case 2475: return true;
        default: return host_slot(id) >= 0 || identity_name(id) != nullptr;
    }
}

int32_t perform(const Step &s, int32_t id)
{
    switch (id) {
        case 50: return int_arith(s, '+', __LINE__);
        case 57: return int_arith(s, '-', __LINE__);
        case 60: return int_arith(s, '*', __LINE__);
        case 67: return int_arith(s, '/', __LINE__);
        case 169: return int_arith(s, '%', __LINE__);
        // A narrowing copy of an integer, raising integer overflow when the value does not fit the
        // result.
        case 76: store_int(s.at(0), s.width(0), read_int(s.at(1), s.width(1))); return STATUS_OK;
        case 79:
        case 112: {
            const int32_t w = s.width(1);
            const int64_t v = read_int(s.at(1), w);
            // 79 negates every value and 112 negates only negative ones; the smallest value of the
            // operand's width has no positive counterpart in that width.
            if (v == width_min(w)) {
                EXsignal(EXINTOVF, 0);
                put_int(s.at(0), s.width(0), v);  // -min wraps to min itself
                return STATUS_OK;
            }
            store_int(s.at(0), s.width(0), (id == 79 || v < 0) ? -v : v);
            return STATUS_OK;
        }
        case 1312: {
            const int64_t v = read_int(s.at(1), s.width(1));
            // The sign of an integer, as -1, 0 or 1 at the result's width.
            put_int(s.at(0), s.width(0), v < 0 ? -1 : (v == 0 ? 0 : 1));
            return STATUS_OK;
        }
        case 49: return float_arith(s, '+', __LINE__);
        case 56: return float_arith(s, '-', __LINE__);
        case 59:
        case 410:
        case 411:
        case 521:
        case 522: return float_arith(s, '*', __LINE__);
        case 66:
        case 412:
        case 413:
        case 526:
        case 527: return float_arith(s, '/', __LINE__);
        case 75:
        case 78:
        case 111: {
            // Unary float operators keep the operand's width and are not checked.
            const int32_t w = s.width(1) >= 8 ? 8 : 4;
            if (s.width(0) < w) return float_len_error(s, __LINE__);
            unsigned char b[8];
            // The operand's bytes are worked on in a local copy of its own width, float4 or
            // float8.
            std::memcpy(b, s.at(1), w);
            if (id == 78) {
                // Flipping the high bit of the last byte changes the sign in the little-endian
                // IEEE layout, so 78 negates without rounding, while 75 copies the value as it is.
                b[w - 1] ^= 0x80;
            } else if (id == 111) {
                const double v = read_float(b, w);
                // Zero of either sign becomes all zero bytes, a negative value has its sign
                // flipped, and NaN is left as it is.
                if (v == 0.0)
                    std::memset(b, 0, w);
                else if (v < 0.0)
                    b[w - 1] ^= 0x80;
            }
            std::memcpy(s.at(0), b, w);
            return STATUS_OK;
        }
        case 518: return dec_arith(s, MHn_pkadd, __LINE__);
        case 519: return dec_arith(s, MHn_pksub, __LINE__);
        case 520:
        case 523:
        case 524: return dec_arith(s, MHn_pkmul, __LINE__);
        case 525:
        case 528:
        case 529: return dec_arith(s, MHn_pkdiv, __LINE__);
        case 530: {
            // The packed bytes are copied unchanged, as far as the shorter operand reaches.
            const int32_t n =
                s.ops[1].opr_len < s.ops[0].opr_len ? s.ops[1].opr_len : s.ops[0].opr_len;
            if (n > 0) std::memmove(s.at(0), s.at(1), n);
            return STATUS_OK;
        }
        case 531: return dec_unary(s, MHpkneg, __LINE__);
        case 538: return dec_unary(s, MHpkabs, __LINE__);
        case 1314: {
            const unsigned char zero[1] = {0x0C};
            // The sign of a packed value comes from comparing it with a one-byte packed operand at
            // precision 1, scale 0.
            const int32_t c = MHpkcmp(s.at(1), s.prec(1), s.scale(1), zero, 1, 0);
            put_int(s.at(0), s.width(0), c < 0 ? -1 : (c == 0 ? 0 : 1));
            return STATUS_OK;
        }
        case 179: return math1(s, MHsin, __LINE__);
        case 124: return math1(s, MHcos, __LINE__);
        case 1310: return math1(s, MHtan, __LINE__);
        case 1309: return math1(s, MHasin, __LINE__);
        case 1308: return math1(s, MHacos, __LINE__);
        case 120: return math1(s, MHatan, __LINE__);
        case 1315: return math2(s, MHatan2, __LINE__);
        case 134:
        case 2212: return math1(s, MHexp, __LINE__);
        case 166:
        case 2211: return math1(s, MHln, __LINE__);
        case 182:
        case 2213: return math1(s, MHsqrt, __LINE__);
        case 73: return math2(s, MHpow, __LINE__);
        case 1311:
            return put_float(s, 0, 3.141592653589793) ? STATUS_OK : float_len_error(s, __LINE__);
        case 1313:
        case 2210: put_int(s.at(0), s.width(0), sign_of(widen(s, 1))); return STATUS_OK;
        case 202:
        case 203:
        case 204:
        case 205:
        case 206:
        case 207:
        case 208:
        // Stores 0 at the result's width, never wider than 4 bytes.
        case 209: put_int(s.at(0), s.width(0) >= 4 ? 4 : s.width(0), 0); return STATUS_OK;
        case 595: return row_count(s);
        case 1476:
        case 1477: return assertion(s);
        case 1474:
        case 2475: return single_check(s);
        default: break;
    }
    // Ids without a case above are host constants when host_slot maps them, and session identities
    // otherwise.
    const int32_t slot = host_slot(id);
    if (slot >= 0) return session_constant(s, slot);
    return session_identity(s, identity_name(id));
}

}  // namespace

extern "C" int32_t ade_inline_arith(const AdeInlineStep *step, int32_t *status)
{
    // Returns 0 for a null step or an id outside is_arith, leaving *status as it was; otherwise it
    // returns 1 with *status set.
    if (step == nullptr || !is_arith(step->opcode)) return 0;
    const Step s{step->scb, step->nops, step->ops, step->addr};
    if (step->nops < operands_read(step->opcode))
        *status = internal(step->scb, "adex nops", __LINE__);
    else
        *status = perform(s, step->opcode);
    return 1;
}
