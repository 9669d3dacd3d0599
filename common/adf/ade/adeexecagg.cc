// The common aggregates accumulated by the interpreter itself: counts,
// sums, averages (and the date average of segment 3), minimum and maximum,
// statistics, bitwise, list and JSON aggregates, the scalar-subquery
// singleton and the extent of geometries.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "adc.h"
#include "adeexecinl.h"
#include "adeinlstep.h"
#include "adires.h"
#include "aduagg.h"
#include "adudate.h"
#include "adujson.h"
#include "adunumtype.h"
#include "aduspatial.h"
#include "adustr.h"
#include "bt.h"
#include "cm.h"
#include "cv.h"
#include "ex.h"
#include "me.h"
#include "mh.h"

namespace {

// Unit name passed to every aduErrorFcn call in this file; together with the line argument it
// identifies where each error was raised.
constexpr char kUnit[] = "common/adf/ade/adeexecagg";

// Base datatype numbers compared against s.base(i): widen uses them to choose how to read an
// operand, and list_agg uses them to decide which text layouts it accepts.
constexpr int kMoney = 5, kDecimal = 10, kChar = 20, kVarchar = 21, kNchar = 26, kNvarchar = 27,
              kInteger = 30;

constexpr double kMoneyMax = 99999999999999.0;
constexpr double kSecondsPerDay = 86400.0;
constexpr double kDaysPerMonth = 30.436875;
// Limit on the year part of every date aggregate, for both signs: store_date, date_sum and
// ade_avg_date refuse any year total outside -800..800.
constexpr int64_t kMaxYears = 800;
// Capacity of each of the keys and values arrays in JsonValueList; json_agg refuses a step that
// carries more entries than this.
constexpr int32_t kJsonEntries = 100;
// Size in bytes of the zeroed work area that extent allocates on the first row of a state.
constexpr int32_t kExtentWork = 48;

using ade_inline::put_int;
using ade_inline::read_float;
using ade_inline::read_int;
using ade_inline::Step;

// Reports an internal error with the given text and the caller's line; every check of operand
// counts and lengths in this file returns through it.
int32_t internal(AdfControlBlock *cb, const char *text, int line)
{
    return aduErrorFcn(cb, E_ADE_INTERNAL, kUnit, line, 2, 0, text);
}

// Grows an integer of its width by one; past the width's largest value
// integer overflow is raised and the wrapped value kept.
void count_up(void *p, int32_t width)
{
    const int64_t v = read_int(p, width);
    int64_t next;
    bool over;
    // Width 8 uses the builtin check because v + 1 itself would overflow int64. Narrower widths
    // compare against their own maximum, and any width other than 8, 4 or 2 is handled as one
    // byte. Example: width 2 holding 32767 raises EXINTOVF before the store.
    switch (width) {
        case 8: over = __builtin_add_overflow(v, int64_t{1}, &next); break;
        case 4:
            over = v == INT32_MAX;
            next = v + 1;
            break;
        case 2:
            over = v == INT16_MAX;
            next = v + 1;
            break;
        default: over = v == INT8_MAX; next = v + 1;
    }
    if (over) EXsignal(EXINTOVF, 0);
    put_int(p, width, next);
}

// Writes v as a float4 for width 4 and as a float8 into the first 8 bytes for width 8 or more; any
// other width gets nothing written.
void put_float(void *p, int32_t width, double v)
{
    if (width == 4) {
        const float f = static_cast<float>(v);
        std::memcpy(p, &f, 4);
    } else if (width >= 8) {
        std::memcpy(p, &v, 8);
    }
}

// Reads operand i as a double by its base datatype: integers by width, decimals unpacked through
// CVpkf at their precision and scale, money as a float8, and anything else as a float4 or float8
// by width.
double widen(const Step &s, int i)
{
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

// True only for the accumulator widths that put_float can write; callers report any other width as
// an internal error.
bool float_acc(const Step &s, int i) { return s.width(i) == 4 || s.width(i) >= 8; }

// acc (operand 0, float4 or float8 by its width) += operand 1.
int32_t float_sum(const Step &s, int line)
{
    if (!float_acc(s, 0)) return internal(s.cb, "adex float len", line);
    // The accumulator is read and written at the same width, so a float4 sum keeps float4 rounding
    // on every row.
    const int32_t w = s.width(0) == 4 ? 4 : 8;
    put_float(s.at(0), w, read_float(s.at(0), w) + widen(s, 1));
    return STATUS_OK;
}

int32_t bump_row_count(const Step &s, int line)
{
    // The averages keep their row count in operand 2, so a step with fewer than three operands is
    // refused before anything is written.
    if (s.nops < 3) return internal(s.cb, "adex nops", line);
    count_up(s.at(2), s.width(2));
    return STATUS_OK;
}

int32_t decimal_sum(const Step &s, int line)
{
    const int32_t p = s.prec(0), sc = s.scale(0);
    const int32_t w = s.width(0);
    // The precision must be 1 to 39, its packed length p / 2 + 1 must fit the accumulator, and the
    // width must fit the 24-byte copy below; for example, precision 15 needs 8 bytes.
    if (p < 1 || p > 39 || p / 2 + 1 > w || w > 24) return internal(s.cb, "adex decimal len", line);
    // MHn_pkadd writes its result over operand 0, which is also an input, so the old sum is first
    // taken into a local copy and that copy is passed as the addend.
    unsigned char copy[24];
    std::memcpy(copy, s.at(0), w);
    MHn_pkadd(s.at(1), s.prec(1), s.scale(1), copy, p, sc, s.at(0), p, sc);
    return STATUS_OK;
}

// ---- Dates -------------------------------------------------------------

int32_t too_many_years(AdfControlBlock *cb, int64_t years, int line)
{
    // The year goes to the message as a 2-byte parameter, so it is clamped into int16 first: 40000
    // years is reported as 32767.
    const int16_t y = static_cast<int16_t>(years < INT16_MIN   ? INT16_MIN
                                           : years > INT16_MAX ? INT16_MAX
                                                               : years);
    return aduErrorFcn(cb, E_ADE_DATE_YEARS, kUnit, line, 2, 2, &y);
}

void skip_absolute(AdfControlBlock *cb)
{
    // A null control block counts nothing; otherwise each skipped absolute date adds one warning
    // and one to the skipped-absolute count.
    if (cb == nullptr) return;
    ++cb->warning_count;
    ++cb->absdate_skipped_count;
}

// Normalises a record and stores it; a year total past the limit of the
// date aggregates is refused and nothing is stored.
int32_t store_date(AdfControlBlock *cb, DataValue *target, DateWorkRecord *r, int line)
{
    // Normalisation runs before the range test, so carries from months, days or seconds into the
    // year count against the limit.
    adu_2normldint(r);
    if (r->year < -kMaxYears || r->year > kMaxYears) return too_many_years(cb, r->year, line);
    return adu_7from_dtntrnl(cb, target, r);
}

int32_t date_sum(const Step &s)
{
    DataValue acc = s.dv(0), val = s.dv(1);
    DateWorkRecord a{}, v{};
    // The value is converted first, so an absolute date is skipped, with its warning, before the
    // accumulator is read at all.
    int32_t status = adu_6to_dtntrnl(s.cb, &val, &v);
    if (status != STATUS_OK) return status;
    if (v.kind_flags & DATE_ABSOLUTE) {
        skip_absolute(s.cb);
        return STATUS_OK;
    }
    status = adu_6to_dtntrnl(s.cb, &acc, &a);
    if (status != STATUS_OK) return status;
    // An empty value rewrites a non-empty accumulator from an empty record that carries the
    // accumulator's own type_id; an accumulator that is already empty is left as it is.
    if (v.kind_flags == 0) {
        if (a.kind_flags == 0) return STATUS_OK;
        DateWorkRecord empty{};
        empty.type_id = a.type_id;
        return adu_7from_dtntrnl(s.cb, &acc, &empty);
    }
    // The accumulator takes on every kind of part the value has, and only the parts of the value
    // flagged in kind_flags are added.
    a.kind_flags |= v.kind_flags;
    int64_t years = a.year, months = a.month, days = a.day, seconds = a.seconds,
            nanos = a.nanoseconds;
    if (v.kind_flags & DATE_YEAR) years += v.year;
    if (v.kind_flags & DATE_MONTH) months += v.month;
    if (v.kind_flags & DATE_DAY) days += v.day;
    if (v.kind_flags & DATE_TIME) {
        nanos += v.nanoseconds;
        // Nanoseconds carry whole seconds: 600000000 plus 700000000 gives 1300000000, which is a
        // carry of 1 into seconds with 300000000 left.
        const int64_t carry = nanos / 1000000000;
        nanos %= 1000000000;
        seconds += v.seconds + carry;
    }
    // Every total must stay inside its field before the record is
    // normalised: a month or year total past the limit is refused.
    const int64_t total_months = years * 12 + months;
    if (total_months / 12 < -kMaxYears || total_months / 12 > kMaxYears)
        return too_many_years(s.cb, total_months / 12, __LINE__);
    if (days < INT32_MIN || days > INT32_MAX || seconds < INT32_MIN || seconds > INT32_MAX)
        return too_many_years(s.cb, days / 365, __LINE__);
    // Years and months are re-split from the month total: 1 year and 14 months is 26 months,
    // stored as year 2, month 2. A total of -5 gives year 0, month -5, because division truncates
    // toward zero.
    a.year = static_cast<int16_t>(total_months / 12);
    a.month = static_cast<int16_t>(total_months % 12);
    a.day = static_cast<int32_t>(days);
    a.seconds = static_cast<int32_t>(seconds);
    a.nanoseconds = static_cast<int32_t>(nanos);
    return store_date(s.cb, &acc, &a, __LINE__);
}

// The accumulator of the orvanedate average.
struct DateAverage {
    // Day and time parts of all rows taken, summed as seconds.
    double seconds;
    // Nanoseconds below one second; each time they reach a whole second, that second moves into
    // seconds.
    int32_t nanoseconds;
    // Union of the interval kind bits of the rows taken.
    uint32_t flags;
    // Year and month parts of all rows taken, kept as one month total.
    int32_t months;
    // Set once any empty value is seen; after that, later rows are ignored and ade_avg_date leaves
    // the result as it was.
    uint8_t empty_seen;
};
// Every copy uses exactly 21 bytes, because sizeof(DateAverage) may be larger through padding; the
// static_assert pins each field's offset inside those 21 bytes.
constexpr int32_t kDateAverageLen = 21;
static_assert(offsetof(DateAverage, nanoseconds) == 8 && offsetof(DateAverage, flags) == 12 &&
                  offsetof(DateAverage, months) == 16 && offsetof(DateAverage, empty_seen) == 20,
              "date average accumulator layout");

int32_t date_average(const Step &s)
{
    if (s.nops < 3) return internal(s.cb, "adex nops", __LINE__);
    // Operand 0 must hold the whole 21-byte record, and operand 2 holds the row count.
    if (s.width(0) < kDateAverageLen) return internal(s.cb, "adex date avg len", __LINE__);
    DataValue val = s.dv(1);
    DateWorkRecord v{};
    const int32_t status = adu_6to_dtntrnl(s.cb, &val, &v);
    if (status != STATUS_OK) return status;
    DateAverage acc;
    // The record is copied into a local, worked on there and copied back at the end; only the
    // empty_seen byte is ever written in place.
    std::memcpy(&acc, s.at(0), kDateAverageLen);
    // An empty value, or any row after one, sets empty_seen and counts no row.
    if (acc.empty_seen || v.kind_flags == 0) {
        s.at(0)[offsetof(DateAverage, empty_seen)] = 1;
        return STATUS_OK;
    }
    if (v.kind_flags & DATE_ABSOLUTE) {
        skip_absolute(s.cb);
        return STATUS_OK;
    }
    int64_t months = acc.months;
    if (v.kind_flags & DATE_YEAR) months += int64_t{v.year} * 12;
    if (v.kind_flags & DATE_MONTH) months += v.month;
    // The month total is kept in 32 bits: refused before anything of this
    // row is taken.
    if (months < INT32_MIN || months > INT32_MAX)
        return too_many_years(s.cb, months / 12, __LINE__);
    // The row counter in operand 2 advances only after the month check has passed, so refused,
    // empty and absolute rows are never counted.
    count_up(s.at(2), s.width(2));
    acc.months = static_cast<int32_t>(months);
    // Days become seconds at 86400 each, so a value of 2 days adds 172800 seconds.
    if (v.kind_flags & DATE_DAY) acc.seconds += v.day * kSecondsPerDay;
    if (v.kind_flags & DATE_TIME) {
        // Nanoseconds are summed in 64 bits; the whole seconds in excess go into seconds along
        // with the value's own seconds.
        const int64_t nanos = int64_t{acc.nanoseconds} + v.nanoseconds;
        acc.nanoseconds = static_cast<int32_t>(nanos % 1000000000);
        acc.seconds += static_cast<double>(v.seconds + nanos / 1000000000);
    }
    // Only the interval bits of the value's kinds are kept for the result.
    acc.flags |= v.kind_flags & DATE_INTERVAL;
    std::memcpy(s.at(0), &acc, kDateAverageLen);
    return STATUS_OK;
}

// ---- Minimum and maximum --------------------------------------------------

// Copies the value over the accumulator, the shorter of the two widths;
// a counted value never leaves a count past the accumulator's room.
void replace_with_value(const Step &s, bool counted)
{
    // Only the bytes that both operands hold are copied; the rest of the accumulator keeps its old
    // bytes.
    const int32_t n = s.width(0) < s.width(1) ? s.width(0) : s.width(1);
    if (n > 0) std::memmove(s.at(0), s.at(1), n);
    // For varying values the first 2 bytes hold the count, and a copied count larger than the
    // accumulator's room is clamped. Example: an accumulator of width 12 has room 10, so a copied
    // count of 15 becomes 10.
    if (counted && s.width(0) >= 2) {
        uint16_t c;
        std::memcpy(&c, s.at(0), 2);
        if (c > s.width(0) - 2) {
            c = static_cast<uint16_t>(s.width(0) - 2);
            std::memcpy(s.at(0), &c, 2);
        }
    }
}

using CompareFn = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *, int32_t *);

// Adapts adu_lexcomp, with its second argument fixed at 0, to the CompareFn shape that
// minmax_compared takes.
int32_t lexcomp0(AdfControlBlock *cb, DataValue *a, DataValue *b, int32_t *r)
{
    return adu_lexcomp(cb, 0, a, b, r);
}

// Strings, keys and bytes: max replaces unless the accumulator is greater,
// min unless it is less.
int32_t minmax_compared(const Step &s, bool is_max, CompareFn cmp)
{
    // Comparison uses the stripped views of both operands, while replace_with_value copies the
    // full bytes.
    DataValue a = s.stripped(0), v = s.stripped(1);
    int32_t c = 0;
    const int32_t status = cmp(s.cb, &a, &v, &c);
    if (status != STATUS_OK) return status;
    // Ties also replace, so among equal values the latest row's bytes stay in the accumulator. The
    // count is clamped only when the accumulator's storage class is varying.
    if (is_max ? c <= 0 : c >= 0)
        replace_with_value(s, adi_type_storage_class(s.base(0)) == ADI_STORE_VARYING);
    return STATUS_OK;
}

int32_t minmax(const Step &s, int32_t id)
{
    // Ids 99, 1580, 98, 100, 535, 97, 2156, 2157 and 2276 keep the larger value; their companions
    // in each case keep the smaller. Any id reaching default is taken as a lexical minimum, so
    // is_minmax must list exactly the ids handled here.
    switch (id) {
        case 99:
        case 105:
        case 1580:
        case 1581: {
            // Integers of any two widths compare as 64-bit values, and only a strictly greater or
            // smaller value replaces the accumulator.
            const int64_t a = read_int(s.at(0), s.width(0)), v = read_int(s.at(1), s.width(1));
            const bool is_max = id == 99 || id == 1580;
            if (is_max ? v > a : v < a) put_int(s.at(0), s.width(0), v);
            return STATUS_OK;
        }
        case 98:
        case 104:
        case 100:
        case 106: {
            if (!float_acc(s, 0)) return internal(s.cb, "adex float len", __LINE__);
            const int32_t w = s.width(0) == 4 ? 4 : 8;
            // The value is widened, so an integer, decimal or money value can feed a float
            // accumulator.
            const double a = read_float(s.at(0), w), v = widen(s, 1);
            const bool is_max = id == 98 || id == 100;
            if (is_max ? v > a : v < a) put_float(s.at(0), w, v);
            return STATUS_OK;
        }
        case 535:
        case 536: {
            // MHpkcmp compares the value with the accumulator, each at its own precision and
            // scale; the winner's bytes are then copied over.
            const int32_t c =
                MHpkcmp(s.at(1), s.prec(1), s.scale(1), s.at(0), s.prec(0), s.scale(0));
            if (id == 535 ? c > 0 : c < 0) replace_with_value(s, false);
            return STATUS_OK;
        }
        case 97:
        case 103: {
            DataValue a = s.dv(0), v = s.dv(1);
            DateWorkRecord ra{}, rv{};
            int32_t status = adu_6to_dtntrnl(s.cb, &a, &ra);
            if (status == STATUS_OK) status = adu_6to_dtntrnl(s.cb, &v, &rv);
            int32_t c = 0;
            // The value is passed first, so c > 0 means the value is the later date.
            if (status == STATUS_OK) status = adu_4date_cmp(s.cb, &v, &a, &c);
            if (status != STATUS_OK) return status;
            if (id == 97 ? c > 0 : c < 0) replace_with_value(s, false);
            return STATUS_OK;
        }
        case 2156:
        case 2157:
        case 2276:
        case 2158:
        case 2159:
        case 2277: {
            const int32_t n = s.width(0) < s.width(1) ? s.width(0) : s.width(1);
            // Raw bytes compare as unsigned over the shorter width; a value that differs only past
            // that width compares equal and does not replace.
            const int c = n > 0 ? std::memcmp(s.at(1), s.at(0), n) : 0;
            const bool is_max = id == 2156 || id == 2157 || id == 2276;
            if (is_max ? c > 0 : c < 0) replace_with_value(s, false);
            return STATUS_OK;
        }
        case 481:
        case 500: return minmax_compared(s, true, adu_1logkey_cmp);
        case 482:
        case 501: return minmax_compared(s, false, adu_1logkey_cmp);
        case 2295:
        case 2296: return minmax_compared(s, true, adc_byte_compare);
        case 2293:
        case 2294: return minmax_compared(s, false, adc_byte_compare);
        case 96:
        case 101:
        case 262:
        case 263:
        case 1032:
        case 1033: return minmax_compared(s, true, lexcomp0);
        default:  // 102, 107, 264, 265, 1034, 1035
            return minmax_compared(s, false, lexcomp0);
    }
}

// Must list exactly the ids that minmax handles, because is_agg sends every id listed here to
// minmax.
bool is_minmax(int32_t id)
{
    switch (id) {
        case 99:
        case 105:
        case 1580:
        case 1581:
        case 98:
        case 104:
        case 100:
        case 106:
        case 535:
        case 536:
        case 97:
        case 103:
        case 96:
        case 101:
        case 262:
        case 263:
        case 1032:
        case 1033:
        case 102:
        case 107:
        case 264:
        case 265:
        case 1034:
        case 1035:
        case 481:
        case 500:
        case 482:
        case 501:
        case 2295:
        case 2296:
        case 2293:
        case 2294:
        case 2156:
        case 2157:
        case 2276:
        case 2158:
        case 2159:
        case 2277: return true;
        default: return false;
    }
}

// ---- Statistics -------------------------------------------------------------

int32_t statistics(const Step &s, int32_t id, int32_t segment)
{
    // Segment 2 takes one row: operand 0 sums the values and operand 2 sums their squares, both as
    // float8, while operand 3 counts the rows.
    if (segment == 2) {
        if (s.nops < 4) return internal(s.cb, "adex nops", __LINE__);
        const double x = widen(s, 1);
        count_up(s.at(3), s.width(3));
        put_float(s.at(0), 8, read_float(s.at(0), 8) + x);
        put_float(s.at(2), 8, read_float(s.at(2), 8) + x * x);
        return STATUS_OK;
    }
    // Segments other than 2 and 3 simply add operand 1 into a float accumulator.
    if (segment != 3) return float_sum(s, __LINE__);
    if (s.nops < 4) return internal(s.cb, "adex nops", __LINE__);
    // Segment 3 writes the result into operand 0 from the sum in operand 1, the squares in operand
    // 2 and the count in operand 3.
    const int64_t n = read_int(s.at(3), s.width(3));
    // Ids 845 and 847 divide by n - 1 and the others by n; ids 844 and 845 also take the square
    // root.
    const bool sample = id == 845 || id == 847;
    // No rows, or a single row for the n - 1 forms, gives null: the null bit is set in the
    // operand's last byte, and a result that cannot be null raises an error instead.
    if (n <= 0 || (sample && n <= 1)) {
        if (!s.nullable(0)) return aduErrorFcn(s.cb, E_ADE_SCALAR_NULL, kUnit, __LINE__, 0);
        s.at(0)[s.ops[0].opr_len - 1] |= ADF_NULL_BIT;
        return STATUS_OK;
    }
    if (!float_acc(s, 0)) return internal(s.cb, "adex float len", __LINE__);
    // A nullable result has its whole null byte cleared before the value is written.
    if (s.nullable(0)) s.at(0)[s.ops[0].opr_len - 1] = 0;
    const double sum = read_float(s.at(1), 8), squares = read_float(s.at(2), 8);
    const double nn = static_cast<double>(n);
    // d is the sum of squared deviations. Example: values 1, 2, 3 give sum 6, squares 14 and n 3,
    // so d = 14 - 36 / 3 = 2. Then 845 and 847 give 1, while 844 gives sqrt(2 / 3) and 846 gives 2
    // / 3.
    const double d = squares - sum * sum / nn;
    const double div = sample ? nn - 1.0 : nn;
    double r;
    if (id == 844 || id == 845)
        r = std::sqrt(std::fabs(d) / div);
    else
        r = (d > 0.0 ? d : 0.0) / div;  // rounding can leave d just below 0
    put_float(s.at(0), s.width(0) == 4 ? 4 : 8, r);
    return STATUS_OK;
}

// ---- Bitwise aggregates --------------------------------------------------------

int32_t bitwise(const Step &s, int32_t id)
{
    // 2408 selects qxBTand, 2409 qxBTor, and any other id qxBTxor; each is handed operand 1 as its
    // source and operand 0 as its target.
    void (*fn)(int32_t, const char *, char *) =
        id == 2408 ? qxBTand : (id == 2409 ? qxBTor : qxBTxor);
    const int32_t wa = s.width(0), wv = s.width(1);
    if (adi_type_storage_class(s.base(0)) == ADI_STORE_VARYING) {
        if (wa < 2 || wv < 2) return internal(s.cb, "adex bit len", __LINE__);
        // Varying values skip their 2-byte counts and combine only the bytes both have room for;
        // the length passed is 8 times that byte count.
        const int32_t common = (wa < wv ? wa : wv) - 2;
        fn(8 * common, reinterpret_cast<const char *>(s.at(1) + 2),
           reinterpret_cast<char *>(s.at(0) + 2));
        uint16_t ca, cv;
        std::memcpy(&ca, s.at(0), 2);
        std::memcpy(&cv, s.at(1), 2);
        // The resulting count is the larger of the two, after the value's count is clamped to the
        // accumulator's room: counts 3 and 5 with an accumulator of width 8 give 5.
        if (cv > wa - 2) cv = static_cast<uint16_t>(wa - 2);
        if (cv > ca) std::memcpy(s.at(0), &cv, 2);
        return STATUS_OK;
    }
    const int32_t common = wa < wv ? wa : wv;
    fn(8 * common, reinterpret_cast<const char *>(s.at(1)), reinterpret_cast<char *>(s.at(0)));
    return STATUS_OK;
}

// ---- List aggregation ---------------------------------------------------------

// How many of the n bytes at p fit in room bytes without cutting a
// character of the installation character set.
int32_t whole_bytes(const unsigned char *p, int32_t n, int32_t room)
{
    if (n <= room) return n;
    if (room <= 0) return 0;
    if (CM_isUTF8) {
        // Byte k is the first one left out. While it is a continuation byte, the cut would split a
        // character, so k moves back to that character's lead byte. Example: room 4 with a 2-byte
        // character in bytes 3 and 4 takes 3 bytes.
        int32_t k = room;
        while (k > 0 && (p[k] & 0xC0) == 0x80) --k;
        return k;
    }
    if (CM_isDBL) {
        int32_t i = 0;
        while (i < room) {
            // A byte marked as a lead in CM_AttrTab takes two bytes unless it is the last byte of
            // the value; the first character that would pass room ends the count.
            const int32_t step = (CM_AttrTab[p[i]] & 0x80) && i + 1 < n ? 2 : 1;
            if (i + step > room) break;
            i += step;
        }
        return i;
    }
    // In any other character set every cut is whole, so the full room is taken.
    return room;
}

// How many of the n UTF-16 units at p fit in room units without leaving a
// lone high surrogate at the end.
int32_t whole_units(const unsigned char *p, int32_t n, int32_t room)
{
    if (n <= room) return n;
    if (room <= 0) return 0;
    uint16_t last;
    std::memcpy(&last, p + 2 * (room - 1), 2);
    // Example: room 3 whose third unit is 0xD83D takes 2 units, so that unit and its partner are
    // dropped together.
    return last >= 0xD800 && last <= 0xDBFF ? room - 1 : room;
}

// The text of a counted operand: its count checked against its own room.
bool counted_text(const Step &s, int i, int32_t unit, const unsigned char **p, int32_t *n)
{
    if (s.width(i) < 2) return false;
    uint16_t c;
    std::memcpy(&c, s.at(i), 2);
    // Counts are in units of unit bytes, so a national count of 5 needs 10 bytes after the count.
    if (int64_t{c} * unit > s.width(i) - 2) return false;
    *p = s.at(i) + 2;
    *n = c;
    return true;
}

int32_t list_agg(const Step &s, int32_t id)
{
    if (s.nops < 3) return internal(s.cb, "adex nops", __LINE__);
    // Ids 2427 and 2429 work in 2-byte units with nchar and nvarchar values; the others work in
    // bytes with char and varchar.
    const bool national = id == 2427 || id == 2429;
    const int32_t unit = national ? 2 : 1;
    const int32_t L = s.ops[0].opr_len;
    if (L < 3) return internal(s.cb, "adex listagg len", __LINE__);
    // Operand 0 holds a 2-byte count, the text, and one final byte that is cleared for a nullable
    // result. So the room is opr_len - 3 bytes, halved for units: opr_len 13 gives 10 bytes or 5
    // units.
    const int32_t capacity = national ? (L - 3) / 2 : L - 3;
    const int vt = s.base(1);
    const unsigned char *vp;
    int32_t vn;
    // A fixed-length value is taken at its full width; a varying one is taken through its checked
    // count.
    if (!national && vt == kChar) {
        vp = s.at(1);
        vn = s.width(1);
    } else if (national && vt == kNchar) {
        vp = s.at(1);
        vn = s.width(1) / 2;
    } else if ((!national && vt == kVarchar) || (national && vt == kNvarchar)) {
        if (!counted_text(s, 1, unit, &vp, &vn))
            return aduErrorFcn(s.cb, E_ADE_BAD_VALUE, kUnit, __LINE__, 0);
    } else {
        return 5;  // a value of another datatype: no error code
    }
    const unsigned char *sp;
    int32_t sn;
    // The separator in operand 2 must be a counted text in the same unit.
    if (!counted_text(s, 2, unit, &sp, &sn))
        return aduErrorFcn(s.cb, E_ADE_BAD_VALUE, kUnit, __LINE__, 0);
    uint16_t count;
    std::memcpy(&count, s.at(0), 2);
    // A stored count already past the room means the accumulator's layout is broken, so the row is
    // refused.
    if (count > capacity) return aduErrorFcn(s.cb, E_ADE_BAD_VALUE, kUnit, __LINE__, 0);
    unsigned char *text = s.at(0) + 2;
    // Takes as much of the text as the remaining room holds without splitting a character, so once
    // the room is full later appends get nothing. The count is stored back only after both
    // appends.
    auto append = [&](const unsigned char *p, int32_t n) {
        const int32_t room = capacity - count;
        const int32_t take = national ? whole_units(p, n, room) : whole_bytes(p, n, room);
        if (take > 0) std::memmove(text + count * unit, p, take * unit);
        count = static_cast<uint16_t>(count + take);
    };
    // The separator goes in only between values: never before the first text, and not when it is
    // empty. Example: with capacity 10, count 8 and separator ", ", the separator fills the room
    // and the value adds nothing.
    if (count != 0 && sn > 0) append(sp, sn);
    append(vp, vn);
    std::memcpy(s.at(0), &count, 2);
    if (s.nullable(0)) s.at(0)[L - 1] = 0;
    return STATUS_OK;
}

// ---- JSON aggregates --------------------------------------------------------------

// A value of datatype jsonvallist as routines read it.
struct JsonValueList {
    // Flag bits; json_agg sets kJsonNoEntries when the step carries no entries.
    uint32_t flags;
    // Number of entries filled in keys and values.
    int32_t count;
    // Set to 1 by json_agg for objects, where keys holds a key for each value, and 0 for arrays.
    uint8_t keys_present;
    // Keys of object entries, taken from operands 3, 5 and so on.
    DataValue keys[kJsonEntries];
    // Values, taken from operands 4, 6 and so on for objects, and from operand 3 onward for
    // arrays.
    DataValue values[kJsonEntries];
};
constexpr uint32_t kJsonNoEntries = 0x400000;

int32_t json_agg(const Step &s, int32_t id)
{
    if (s.nops < 3) return internal(s.cb, "adex nops", __LINE__);
    // Operand 2 must be large enough to hold the whole record before it is written in place.
    if (s.ops[2].opr_len < static_cast<int32_t>(sizeof(JsonValueList)))
        return internal(s.cb, "adex jsonvallist", __LINE__);
    // The list is written at its own address; it is laid out as a record.
    auto *list = reinterpret_cast<JsonValueList *>(s.at(2));
    // Ids 2343 and 2359 build objects from key and value operand pairs; the others build arrays
    // from single values.
    const bool object = id == 2343 || id == 2359;
    if (s.nops == 3) {
        list->flags |= kJsonNoEntries;
    } else {
        const int32_t per = object ? 2 : 1;
        // Entries come from operand 3 onward. An object step with 7 operands has 2 pairs, with
        // keys in 3 and 5 and values in 4 and 6; an odd trailing operand is not taken.
        const int32_t entries = (s.nops - 3) / per;
        if (entries > kJsonEntries) return internal(s.cb, "adex jsonvallist", __LINE__);
        for (int32_t i = 0; i < entries; ++i) {
            if (object) {
                list->keys[i] = s.dv(3 + 2 * i);
                list->values[i] = s.dv(4 + 2 * i);
            } else {
                list->values[i] = s.dv(3 + i);
            }
        }
        list->count = entries;
        list->keys_present = object ? 1 : 0;
    }
    DataValue v1 = s.dv(1), lv = s.dv(2), r = s.dv(0);
    // The row value, the filled list and the result descriptor go to adu_json_objectagg or
    // adu_json_arrayagg, which do the JSON work.
    return object ? adu_json_objectagg(s.cb, &v1, &lv, &r) : adu_json_arrayagg(s.cb, &v1, &lv, &r);
}

// ---- Singleton and extent --------------------------------------------------------

int32_t singleton(const Step &s, int32_t id)
{
    // The row counter sits in operand 4 for id 2474 and in operand 2 otherwise.
    const int ci = id == 2474 ? 4 : 2;
    if (s.nops <= ci) return internal(s.cb, "adex nops", __LINE__);
    if (!s.nullable(0)) return internal(s.cb, "singleton not nullable", __LINE__);
    const int32_t w = s.width(ci);
    // The first row sets the counter to 1 and copies its value into the result. Any later row only
    // sets the counter to 2 and leaves the result as the first row wrote it.
    if (read_int(s.at(ci), w) != 0) {
        put_int(s.at(ci), w, 2);
        return STATUS_OK;
    }
    put_int(s.at(ci), w, 1);
    QXMEmove(s.ops[1].opr_len, s.at(1), 0, s.ops[0].opr_len, s.at(0));
    return STATUS_OK;
}

// Frees the extent work area and zeroes its pointer and length, so the next row of the state
// allocates a fresh one.
void release_work(AggregateState *st)
{
    std::free(st->ag_work.db_data);
    st->ag_work.db_data = nullptr;
    st->ag_work.db_length = 0;
}

int32_t extent(const Step &s, int32_t segment)
{
    if (s.nops < 2) return internal(s.cb, "adex nops", __LINE__);
    // Segment 3 makes the result from the state in operand 1 and then frees the work area; other
    // segments feed one value into the state in operand 0.
    if (segment == 3) {
        auto *st = reinterpret_cast<AggregateState *>(s.at(1));
        DataValue r = s.dv(0);
        const int32_t status = adu_E_extent(s.cb, st, &r);
        if (st->ag_work.db_data != nullptr) release_work(st);
        return status;
    }
    auto *st = reinterpret_cast<AggregateState *>(s.at(0));
    // The work area is allocated zeroed on the first row, and later rows of the same state reuse
    // it.
    if (st->ag_work.db_data == nullptr) {
        st->ag_work.db_data = std::calloc(1, kExtentWork);
        if (st->ag_work.db_data == nullptr)
            return aduErrorFcn(s.cb, E_ADE_NO_MEMORY, kUnit, __LINE__, 2, 0,
                               "db_data not allocated");
        st->ag_work.db_length = kExtentWork;
    }
    DataValue v = s.dv(1);
    const int32_t status = adu_N_extent(s.cb, &v, st);
    // Any status other than STATUS_OK and 4 frees the work area, so a later row starts with a new
    // zeroed one.
    if (status != STATUS_OK && status != 4) release_work(st);
    return status;
}

// Gate for ade_inline_agg: every id listed here must have its case in perform, and any other id is
// passed on to is_minmax.
bool is_agg(int32_t id)
{
    switch (id) {
        case 90:
        case 396:
        case 2486:
        case 2184:
        case 2185:
        case 2487:
        case 81:
        case 109:
        case 108:
        case 110:
        case 537:
        case 88:
        case 87:
        case 89:
        case 533:
        case 465:
        case 464:
        case 844:
        case 845:
        case 846:
        case 847:
        case 2408:
        case 2409:
        case 2410:
        case 2107:
        case 2425:
        case 2427:
        case 2429:
        case 2341:
        case 2361:
        case 2343:
        case 2359:
        case 1463:
        case 2474:
        case 2070: return true;
        default: return is_minmax(id);
    }
}

int32_t perform(const Step &s, int32_t id, int32_t segment)
{
    switch (id) {
        case 90:
        case 396:
        case 2486:
        case 2184:
        case 2185:
        // Counts grow by one per row, raising integer overflow at the accumulator's width.
        case 2487: count_up(s.at(0), s.width(0)); return STATUS_OK;
        // Every row stores 1 into the accumulator.
        case 81: put_int(s.at(0), s.width(0), 1); return STATUS_OK;
        case 109:
            // The integer sum is taken on 64-bit values through MHi8add and then stored at the
            // accumulator's width.
            put_int(s.at(0), s.width(0),
                    MHi8add(read_int(s.at(0), s.width(0)), read_int(s.at(1), s.width(1))));
            return STATUS_OK;
        case 108: return float_sum(s, __LINE__);
        case 110: {
            // The money sum is stored before its range is checked, so on either error the
            // out-of-range sum stays in the float8 accumulator.
            const double sum = read_float(s.at(0), 8) + widen(s, 1);
            put_float(s.at(0), 8, sum);
            if (sum > kMoneyMax) return aduErrorFcn(s.cb, E_ADE_MNY_ABOVE, kUnit, __LINE__, 0);
            if (sum < -kMoneyMax) return aduErrorFcn(s.cb, E_ADE_MNY_BELOW, kUnit, __LINE__, 0);
            return STATUS_OK;
        }
        case 537: return decimal_sum(s, __LINE__);
        case 88:
        case 87:
        case 89: {
            // The averages count the row in operand 2 first and then add the value: a float8 sum
            // here, a packed sum for 533.
            const int32_t status = bump_row_count(s, __LINE__);
            if (status != STATUS_OK) return status;
            put_float(s.at(0), 8, read_float(s.at(0), 8) + widen(s, 1));
            return STATUS_OK;
        }
        case 533: {
            const int32_t status = bump_row_count(s, __LINE__);
            return status != STATUS_OK ? status : decimal_sum(s, __LINE__);
        }
        case 465: return date_sum(s);
        case 464: return date_average(s);
        case 844:
        case 845:
        case 846:
        case 847: return statistics(s, id, segment);
        case 2408:
        case 2409:
        case 2410: return bitwise(s, id);
        case 2107:
        case 2425:
        case 2427:
        case 2429: return list_agg(s, id);
        case 2341:
        case 2361:
        case 2343:
        case 2359: return json_agg(s, id);
        case 1463:
        case 2474: return singleton(s, id);
        case 2070: return extent(s, segment);
        // Every other id that reaches perform is one of those in is_minmax.
        default: return minmax(s, id);
    }
}

// The operands a step reads, the accumulator included: count(*) and its
// kin read the accumulator only, everything else at least a value.
int32_t operands_read(int32_t id)
{
    switch (id) {
        case 396:
        case 2185:
        case 81:
        case 90:
        case 2486:
        case 2184:
        case 2487: return 1;
        default: return 2;
    }
}

}  // namespace

// Returns 0 for a null step or an id outside is_agg, leaving *status untouched. Otherwise it
// returns 1, with *status holding the operand count error or the step's own result.
extern "C" int32_t ade_inline_agg(const AdeInlineStep *step, int32_t *status)
{
    if (step == nullptr || !is_agg(step->opcode)) return 0;
    // Step wraps the control block, operand count, operand descriptors and addresses that the
    // routines above read.
    const Step s{step->scb, step->nops, step->ops, step->addr};
    if (step->nops < operands_read(step->opcode))
        *status = internal(step->scb, "adex nops", __LINE__);
    else
        *status = perform(s, step->opcode, step->segment);
    return 1;
}

extern "C" int32_t ade_avg_date(AdfControlBlock *scb, DataValue *result, const void *accumulator,
                                int32_t count)
{
    DateWorkRecord r{};
    // The result is converted first for its type_id, which the output record keeps.
    int32_t status = adu_6to_dtntrnl(scb, result, &r);
    if (status != STATUS_OK) return status;
    DateAverage acc;
    std::memcpy(&acc, accumulator, kDateAverageLen);
    // After an empty value, the result is written back from its own record, so it keeps what it
    // already held.
    if (acc.empty_seen) return adu_7from_dtntrnl(scb, result, &r);
    if (count <= 0) return internal(scb, "adex date avg count", __LINE__);
    // Months are divided by the count, and the remainder is spread into days and seconds at
    // kDaysPerMonth days a month. Example: 7 months over 2 rows gives 3 months with a rest of 1,
    // so 2629746 seconds enter t before dividing. Halved, that is 1314873 seconds: 15 days and
    // 18873 seconds.
    const int32_t months = acc.months / count;
    const int32_t rest = acc.months % count;
    if (months / 12 < -kMaxYears || months / 12 > kMaxYears)
        return too_many_years(scb, months / 12, __LINE__);
    uint32_t flags = acc.flags;
    // Each part that ends up non-zero sets its kind bit, on top of the interval bits gathered from
    // the rows.
    if (months != 0) flags |= DATE_MONTH;
    double t =
        (rest * kDaysPerMonth * kSecondsPerDay + acc.seconds + acc.nanoseconds / 1e9) / count;
    // Days and seconds both truncate toward zero, so every part of a negative average keeps the
    // same sign.
    const double days = std::trunc(t / kSecondsPerDay);
    if (!(days >= INT32_MIN && days <= INT32_MAX))
        return too_many_years(scb, static_cast<int64_t>(days / 365.0), __LINE__);
    DateWorkRecord out{};
    out.type_id = r.type_id;
    out.month = static_cast<int16_t>(months);
    out.day = static_cast<int32_t>(days);
    if (out.day != 0) flags |= DATE_DAY;
    t -= days * kSecondsPerDay;
    out.seconds = static_cast<int32_t>(std::trunc(t));
    out.nanoseconds = static_cast<int32_t>(std::trunc((t - out.seconds) * 1e9));
    if (out.seconds != 0 || out.nanoseconds != 0) flags |= DATE_TIME;
    // Only the low 8 bits of flags fit into kind_flags.
    out.kind_flags = static_cast<uint8_t>(flags & 0xFF);
    return store_date(scb, result, &out, __LINE__);
}
