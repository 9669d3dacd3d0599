// The two-operand statistics: correlation, covariance and regression over
// the pairs (y, x) in which neither operand is NULL.
#include <cmath>

#include "adferr.h"
#include "aduagg.h"
#include "aduaggint.h"
#include "mh.h"

namespace {

constexpr char kUnit[] = "common/adf/adu/aduaggstat";

// Bit flags that pick which running sums take updates; each row routine passes the sums its end
// routine reads.
enum Sum : unsigned { X = 1, Y = 2, XX = 4, YY = 8, XY = 16 };

bool is_null(const DataValue *v)
{
    // A value is NULL only when its type is nullable (negative) and its last byte is non-zero.
    return v->db_datatype < 0 && v->db_length > 0 &&
           static_cast<const unsigned char *>(v->db_data)[v->db_length - 1] != 0;
}

// The lengths of a nullable operand include its null byte.
double read(const DataValue *v)
{
    // A length over 5 is read as a double: 8, or 9 with a null byte; 4, or 5 with a null byte, is
    // read as a float.
    if (v->db_length > 5) {
        double d;
        std::memcpy(&d, v->db_data, 8);
        return d;
    }
    float f;
    std::memcpy(&f, v->db_data, 4);
    return f;
}

int32_t take(DataValue *y, DataValue *x, StatisticsSums *s, unsigned sums)
{
    // A pair with a NULL operand is neither counted nor summed.
    if (is_null(y) || is_null(x)) return STATUS_OK;
    ++s->ss_count;
    // A count-only routine never reads the operands.
    if (sums == 0) return STATUS_OK;
    const double xv = read(x), yv = read(y);
    if (sums & X) s->ss_sum_x += xv;
    if (sums & Y) s->ss_sum_y += yv;
    if (sums & XX) s->ss_sum_xx += xv * xv;
    if (sums & YY) s->ss_sum_yy += yv * yv;
    if (sums & XY) s->ss_sum_xy += xv * yv;
    return STATUS_OK;
}

int32_t none(AdfControlBlock *cb, DataValue *result)
{
    // Only a nullable result can say there is no value; any other result raises
    // E_ADF_AGG_NO_VALUE.
    if (result->db_datatype >= 0 || result->db_length < 1)
        return aduErrorFcn(cb, E_ADF_AGG_NO_VALUE, kUnit, __LINE__, 0);
    // A 1 in the last byte marks the result NULL, the form is_null tests.
    static_cast<unsigned char *>(result->db_data)[result->db_length - 1] = 1;
    return STATUS_OK;
}

int32_t put(DataValue *result, double v)
{
    // Every statistic here is written as an 8-byte double.
    std::memcpy(result->db_data, &v, 8);
    adu_agg::clear_null(result);
    return STATUS_OK;
}

// The terms of the ends, with n the count as a float.
struct Terms {
    double n, sx, sy, sxx, syy, sxy;
    explicit Terms(const StatisticsSums *s)
        : n(s->ss_count), sx(s->ss_sum_x), sy(s->ss_sum_y), sxx(s->ss_sum_xx), syy(s->ss_sum_yy),
          sxy(s->ss_sum_xy)
    {}
    // A - B is n·Σx² - (Σx)², which is zero when all x are equal; C - D is the same for y.
    double A() const { return n * sxx; }
    double B() const { return sx * sx; }
    double C() const { return n * syy; }
    double D() const { return sy * sy; }
};

}  // namespace

extern "C" int32_t adu_N7a_corrr2(AdfControlBlock *, DataValue *y, DataValue *x, StatisticsSums *s)
{
    return take(y, x, s, X | Y | XX | YY | XY);
}

extern "C" int32_t adu_N8a_covsxy(AdfControlBlock *, DataValue *y, DataValue *x, StatisticsSums *s)
{
    return take(y, x, s, X | Y | XY);
}

extern "C" int32_t adu_N9a_ravgx(AdfControlBlock *, DataValue *y, DataValue *x, StatisticsSums *s)
{
    return take(y, x, s, X);
}

extern "C" int32_t adu_N10a_ravgy(AdfControlBlock *, DataValue *y, DataValue *x, StatisticsSums *s)
{
    return take(y, x, s, Y);
}

extern "C" int32_t adu_N11a_rcnt(AdfControlBlock *, DataValue *y, DataValue *x, StatisticsSums *s)
{
    return take(y, x, s, 0);
}

extern "C" int32_t adu_N12a_rintsl(AdfControlBlock *, DataValue *y, DataValue *x, StatisticsSums *s)
{
    return take(y, x, s, X | Y | XX | XY);
}

extern "C" int32_t adu_N13a_rsxx(AdfControlBlock *, DataValue *y, DataValue *x, StatisticsSums *s)
{
    return take(y, x, s, X | XX);
}

extern "C" int32_t adu_N14a_rsyy(AdfControlBlock *, DataValue *y, DataValue *x, StatisticsSums *s)
{
    return take(y, x, s, Y | YY);
}

extern "C" int32_t adu_E7a_corr(AdfControlBlock *cb, StatisticsSums *s, DataValue *result)
{
    const Terms t(s);
    // Fewer than two pairs, or no spread in x or in y, gives NULL; the square root drops the sign,
    // so this correlation is never negative.
    if (s->ss_count <= 1 || t.A() == t.B() || t.C() == t.D()) return none(cb, result);
    return put(result, std::sqrt(MHipow(t.n * t.sxy - t.sx * t.sy, 2) /
                                 ((t.A() - t.B()) * (t.C() - t.D()))));
}

extern "C" int32_t adu_E7a_pearson_corr(AdfControlBlock *cb, StatisticsSums *s, DataValue *result)
{
    const Terms t(s);
    if (s->ss_count <= 1 || t.A() == t.B() || t.C() == t.D()) return none(cb, result);
    // Unlike adu_E7a_corr this keeps the sign of the covariance term.
    return put(result, (t.n * t.sxy - t.sx * t.sy) / std::sqrt((t.A() - t.B()) * (t.C() - t.D())));
}

extern "C" int32_t adu_E8a_cpop(AdfControlBlock *cb, StatisticsSums *s, DataValue *result)
{
    const Terms t(s);
    if (s->ss_count == 0) return none(cb, result);
    // Example with x = 1, 2, 3 and y = 2, 4, 6: Σxy is 28, ΣxΣy/n is 24, and 4/3 is the population
    // covariance.
    return put(result, (t.sxy - t.sx * t.sy / t.n) / t.n);
}

extern "C" int32_t adu_E9a_csamp(AdfControlBlock *cb, StatisticsSums *s, DataValue *result)
{
    const Terms t(s);
    if (s->ss_count <= 1) return none(cb, result);
    // The same pairs give 4/2 = 2, dividing by n - 1 instead of n.
    return put(result, (t.sxy - t.sx * t.sy / t.n) / static_cast<double>(s->ss_count - 1));
}

extern "C" int32_t adu_E10a_ravgx(AdfControlBlock *cb, StatisticsSums *s, DataValue *result)
{
    const Terms t(s);
    if (s->ss_count == 0) return none(cb, result);
    return put(result, t.sx / t.n);
}

extern "C" int32_t adu_E11a_ravgy(AdfControlBlock *cb, StatisticsSums *s, DataValue *result)
{
    const Terms t(s);
    if (s->ss_count == 0) return none(cb, result);
    return put(result, t.sy / t.n);
}

extern "C" int32_t adu_E12a_rcnt(AdfControlBlock *, StatisticsSums *s, DataValue *result)
{
    // The count is written as 4 bytes and is never NULL: no pairs gives 0.
    const int32_t n = s->ss_count;
    std::memcpy(result->db_data, &n, 4);
    adu_agg::clear_null(result);
    return STATUS_OK;
}

extern "C" int32_t adu_E13a_rint(AdfControlBlock *cb, StatisticsSums *s, DataValue *result)
{
    const Terms t(s);
    if (s->ss_count == 0 || t.A() == t.B()) return none(cb, result);
    // With x = 1, 2, 3 and y = 2, 4, 6 this is (14·12 - 6·28) / 6 = 0.
    return put(result, (t.sxx * t.sy - t.sx * t.sxy) / (t.A() - t.B()));
}

extern "C" int32_t adu_E14a_rr2(AdfControlBlock *cb, StatisticsSums *s, DataValue *result)
{
    const Terms t(s);
    if (s->ss_count <= 1 || t.A() == t.B()) return none(cb, result);
    // When all y are equal but x varies, the result is 1.
    if (t.C() == t.D()) return put(result, 1.0);
    return put(result, MHipow(t.n * t.sxy - t.sx * t.sy, 2) / ((t.A() - t.B()) * (t.C() - t.D())));
}

extern "C" int32_t adu_E15a_rslope(AdfControlBlock *cb, StatisticsSums *s, DataValue *result)
{
    const Terms t(s);
    if (s->ss_count == 0 || t.A() == t.B()) return none(cb, result);
    // Same example: (84 - 72) / (42 - 36) = 2.
    return put(result, (t.n * t.sxy - t.sx * t.sy) / (t.A() - t.B()));
}

extern "C" int32_t adu_E16a_rsxx(AdfControlBlock *cb, StatisticsSums *s, DataValue *result)
{
    const Terms t(s);
    if (s->ss_count == 0) return none(cb, result);
    // The sum of squared deviations of x from its mean; rsyy below is the same for y, and rsxy is
    // the sum of their cross products.
    return put(result, t.sxx - t.sx * t.sx / t.n);
}

extern "C" int32_t adu_E17a_rsxy(AdfControlBlock *cb, StatisticsSums *s, DataValue *result)
{
    const Terms t(s);
    if (s->ss_count == 0) return none(cb, result);
    return put(result, t.sxy - t.sx * t.sy / t.n);
}

extern "C" int32_t adu_E18a_rsyy(AdfControlBlock *cb, StatisticsSums *s, DataValue *result)
{
    const Terms t(s);
    if (s->ss_count == 0) return none(cb, result);
    return put(result, t.syy - t.sy * t.sy / t.n);
}
