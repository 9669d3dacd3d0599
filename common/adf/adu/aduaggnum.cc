// Sum, avg, min and max of integers, floats, money and decimals; min and
// max of character strings and logical keys.
#include <cmath>

#include "adc.h"
#include "adckey.h"
#include "adferr.h"
#include "adilen.h"
#include "adires.h"
#include "aduagg.h"
#include "aduaggint.h"
#include "adustr.h"
#include "cv.h"
#include "ex.h"
#include "mh.h"

using adu_agg::clear_null;
using adu_agg::copy_into;
using adu_agg::prec_of;
using adu_agg::scale_of;
using adu_agg::value_len;

// Declared here for logk_minmax, which reads the sign of its result as the order of the work key
// against the new key.
extern "C" int32_t adu_1logkey_cmp(AdfControlBlock *cb, DataValue *a, DataValue *b,
                                   int32_t *result);

namespace {

constexpr char kUnit[] = "common/adf/adu/aduaggnum";
// Bound on the running money sum, either sign, tested after every row.
constexpr double kMoneyMax = 99999999999999.0;
// Largest finite 4-byte float; a sum written to a 4-byte result beyond it signals float overflow.
constexpr double kFloat4Max = 3.4028234663852886e+38;
// Digits of the packed-decimal work value used by decimal sum and avg.
constexpr int32_t kSumPrec = 39;
constexpr int32_t kDecimalWork = 20;  // bytes of a packed decimal of 39 digits

// Reports code with no parameters and returns the resulting status.
int32_t fail(AdfControlBlock *cb, int32_t code, int line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

// An integer operand of 1, 2, 4 or 8 bytes, sign-extended.
bool read_int(const DataValue *v, int64_t *out)
{
    // The width excludes the null byte, so a nullable 4-byte integer with db_length 5 is read as 4
    // bytes.
    switch (value_len(v)) {
        case 1: {
            int8_t x;
            std::memcpy(&x, v->db_data, 1);
            *out = x;
            return true;
        }
        case 2: {
            int16_t x;
            std::memcpy(&x, v->db_data, 2);
            *out = x;
            return true;
        }
        case 4: {
            int32_t x;
            std::memcpy(&x, v->db_data, 4);
            *out = x;
            return true;
        }
        case 8: std::memcpy(out, v->db_data, 8); return true;
        // Other widths read nothing, and each caller decides what that means.
        default: return false;
    }
}

// A float operand: 4 bytes widened, otherwise 8 bytes.
double read_float(const DataValue *v)
{
    // Only a value of exactly 4 bytes is read as a float; any other length is read as 8 bytes.
    if (value_len(v) == 4) {
        float f;
        std::memcpy(&f, v->db_data, 4);
        return f;
    }
    double d;
    std::memcpy(&d, v->db_data, 8);
    return d;
}

void write_float(DataValue *result, double v)
{
    // The result's value length picks narrowing to a 4-byte float; every other length gets all 8
    // bytes.
    if (value_len(result) == 4) {
        const float f = static_cast<float>(v);
        std::memcpy(result->db_data, &f, 4);
    } else {
        std::memcpy(result->db_data, &v, 8);
    }
    clear_null(result);
}

// Keeps ag_float at the mean itself instead of a sum: with a mean of 4 over 2 rows and a new value
// of 10, the count becomes 3 and the mean becomes 4 + 6/3 = 6.
void running_mean(AggregateState *s, double value)
{
    ++s->ag_count;
    s->ag_float = s->ag_float + (value - s->ag_float) / s->ag_count;
}

template <bool kMin> int32_t int_minmax(DataValue *value, AggregateState *s)
{
    int64_t v = 0;
    // An unreadable width still counts the row, but its value is neither stored nor compared.
    const bool readable = read_int(value, &v);
    if (s->ag_count <= 0) {
        s->ag_count = 1;
        if (readable) s->ag_int = v;
        return STATUS_OK;
    }
    ++s->ag_count;
    if (readable && (kMin ? v < s->ag_int : v > s->ag_int)) s->ag_int = v;
    return STATUS_OK;
}

// A NaN never replaces: the comparisons are false for it.
template <bool kMin> int32_t float_minmax(DataValue *value, AggregateState *s)
{
    const double v = read_float(value);
    // The first row is stored even when it is NaN.
    if (s->ag_count <= 0) {
        s->ag_count = 1;
        s->ag_float = v;
        return STATUS_OK;
    }
    ++s->ag_count;
    if (kMin ? v < s->ag_float : v > s->ag_float) s->ag_float = v;
    return STATUS_OK;
}

// ---- decimals ----

// The first row of a sum (avg: one more scale digit, at most 39): the work
// value becomes a decimal of 39 digits holding the operand.
int32_t dec_first(DataValue *value, AggregateState *s, bool avg)
{
    const int32_t sv = scale_of(value);
    // Example: an operand of scale 2 gives an avg work scale of 3, while an operand already at
    // scale 39 stays at 39.
    const int32_t sw = avg ? std::min(sv + 1, kSumPrec) : sv;
    // The precision goes in the high byte and the scale in the low byte, as prec_of and scale_of
    // read them: 39 * 256 + 3 for scale 3.
    s->ag_work.db_prec = static_cast<int16_t>(kSumPrec * 256 + sw);
    s->ag_work.db_length = kDecimalWork;
    // A zero sum stands if the overflow handler lets the work go on.
    CVlpk(0, kSumPrec, sw, s->ag_work.db_data);
    // On a failed conversion the zero written just before stays in the work value while the
    // overflow is signalled.
    if (CVpkpk(value->db_data, prec_of(value), sv, kSumPrec, sw, s->ag_work.db_data) != OK)
        EXsignal(EXDECOVF, 0);
    // The count becomes 1 even after an overflow signal, if the handler returns.
    s->ag_count = 1;
    return STATUS_OK;
}

int32_t dec_add(DataValue *value, AggregateState *s, bool avg)
{
    if (s->ag_count <= 0) return dec_first(value, s, avg);
    // Every later row keeps the work scale set by dec_first.
    const int32_t sw = scale_of(&s->ag_work);
    unsigned char copy[kDecimalWork];
    // The work bytes are read from a copy and the sum goes to its own buffer, so the work value
    // changes only after MHpkadd succeeds.
    std::memcpy(copy, s->ag_work.db_data, kDecimalWork);
    unsigned char sum[kDecimalWork];
    int32_t rp = 0, rs = 0;
    // MHpkadd reports the precision and scale it gave the sum in rp and rs.
    const STATUS st =
        MHpkadd(value->db_data, prec_of(value), scale_of(value), copy, kSumPrec, sw, sum, &rp, &rs);
    if (st != OK) {
        // The sum needs more than 39 digits: the work keeps the sum so far.
        EXsignal(EXDECOVF, 0);
    } else if (rs == sw && rp >= 1 && rp <= kSumPrec) {
        // Same scale: the digits and sign sit right-aligned in both forms,
        // so widening to 39 digits puts zero bytes in front.
        const int32_t n = rp / 2 + 1;
        auto *w = static_cast<unsigned char *>(s->ag_work.db_data);
        std::memset(w, 0, kDecimalWork - n);
        std::memcpy(w + (kDecimalWork - n), sum, n);
    } else if (CVpkpk(sum, rp, rs, kSumPrec, sw, s->ag_work.db_data) != OK) {
        EXsignal(EXDECOVF, 0);
    }
    // The row is counted even after an overflow signal.
    ++s->ag_count;
    return STATUS_OK;
}

template <bool kMin> int32_t dec_minmax(AdfControlBlock *cb, DataValue *value, AggregateState *s)
{
    // On a group's first row the work length is recomputed from the function instance's length
    // spec for this operand before the value is copied.
    if (s->ag_count <= 0) {
        const FunctionInstanceDescriptor *fi = nullptr;
        int32_t status = adi_fidesc(cb, s->ag_fi_id, &fi);
        if (status != STATUS_OK) return status;
        // Saved so the work value can be restored when the computed length does not fit.
        const DataValue before = s->ag_work;
        DataValue *ops[1] = {value};
        status = adi_0calclen(cb, &fi->fi_lenspec, 1, ops, 0, &s->ag_work);
        if (status != STATUS_OK) return status;
        // The work value's bytes were given for the largest decimal (or
        // what the previous group left): never write past them.
        const int32_t room = std::max(before.db_length, kDecimalWork);
        // Refuses a work length past the buffer's bytes, or an operand longer than the work value.
        if (s->ag_work.db_length > room || value_len(value) > s->ag_work.db_length) {
            s->ag_work = before;
            return fail(cb, E_ADF9999_INTERNAL_ERROR, __LINE__);
        }
        std::memcpy(s->ag_work.db_data, value->db_data, value_len(value));
        s->ag_count = 1;
        return STATUS_OK;
    }
    const int32_t c = MHpkcmp(value->db_data, prec_of(value), scale_of(value), s->ag_work.db_data,
                              prec_of(&s->ag_work), scale_of(&s->ag_work));
    // Min replaces on a negative c from MHpkcmp, max on a positive one.
    if (kMin ? c < 0 : c > 0)
        std::memcpy(s->ag_work.db_data, value->db_data,
                    std::min(value_len(value), s->ag_work.db_length));
    ++s->ag_count;
    return STATUS_OK;
}

// ---- strings and logical keys ----

void str_take(DataValue *value, AggregateState *s)
{
    // memmove is used for the copy, and db_length becomes the copied length, which work_end later
    // hands to copy_into.
    const int32_t n = std::min(s->ag_work.db_length, value_len(value));
    std::memmove(s->ag_work.db_data, value->db_data, n);
    s->ag_work.db_length = static_cast<uint16_t>(n);
}

template <bool kMin> int32_t str_minmax(AdfControlBlock *cb, DataValue *value, AggregateState *s)
{
    if (s->ag_count <= 0) {
        s->ag_count = 1;
        str_take(value, s);
        return STATUS_OK;
    }
    ++s->ag_count;
    int32_t c = 0;
    // Min replaces when adu_lexcomp gives a positive c, max when it gives a negative one.
    const int32_t status = adu_lexcomp(cb, 0, &s->ag_work, value, &c);
    if (status != STATUS_OK) return status;
    if (kMin ? c > 0 : c < 0) str_take(value, s);
    return STATUS_OK;
}

template <bool kMin> int32_t logk_minmax(AdfControlBlock *cb, DataValue *value, AggregateState *s)
{
    if (s->ag_count <= 0) {
        // The work holds the key when its bytes allow, else the bytes it has.
        const int32_t n = std::min(std::max(s->ag_work.db_length, 0), value_len(value));
        s->ag_count = 1;
        s->ag_work.db_length = n;
        std::memcpy(s->ag_work.db_data, value->db_data, n);
        return STATUS_OK;
    }
    ++s->ag_count;
    int32_t c = 0;
    const int32_t status = adu_1logkey_cmp(cb, &s->ag_work, value, &c);
    if (status != STATUS_OK) return status;
    // Later keys are copied at most to the work length set on the first row; that length does not
    // change afterwards.
    if (kMin ? c > 0 : c < 0)
        std::memcpy(s->ag_work.db_data, value->db_data,
                    std::min(s->ag_work.db_length, value_len(value)));
    return STATUS_OK;
}

// The work value into the result (string, key and decimal min/max).
int32_t work_end(AdfControlBlock *cb, AggregateState *s, DataValue *result)
{
    // An empty group takes its result from adc_getempty.
    if (s->ag_count <= 0) return adc_getempty(cb, result);
    copy_into(result, s->ag_work.db_data, s->ag_work.db_length);
    return STATUS_OK;
}

}  // namespace

// ---- integers ----

extern "C" int32_t adu_N3i_avg_i(AdfControlBlock *cb, DataValue *value, AggregateState *state)
{
    int64_t v = 0;
    // Only integer widths of 1, 2, 4 or 8 bytes are accepted; any other width is an internal
    // error.
    if (!read_int(value, &v)) return fail(cb, E_ADF9999_INTERNAL_ERROR, __LINE__);
    running_mean(state, static_cast<double>(v));
    return STATUS_OK;
}

extern "C" int32_t adu_N4i_sum_i(AdfControlBlock *cb, DataValue *value, AggregateState *state)
{
    int64_t v = 0;
    if (!read_int(value, &v)) return fail(cb, E_ADF9999_INTERNAL_ERROR, __LINE__);
    // MHi8add adds the two values as 64-bit integers.
    state->ag_int = MHi8add(state->ag_int, v);
    ++state->ag_count;
    return STATUS_OK;
}

extern "C" int32_t adu_N5i_min_i(AdfControlBlock *, DataValue *value, AggregateState *state)
{
    return int_minmax<true>(value, state);
}

extern "C" int32_t adu_N6i_max_i(AdfControlBlock *, DataValue *value, AggregateState *state)
{
    return int_minmax<false>(value, state);
}

extern "C" int32_t adu_E3i_avg_i(AdfControlBlock *, AggregateState *state, DataValue *result)
{
    // ag_float already holds the mean from running_mean; it is written as 4 or 8 bytes by the
    // result width.
    write_float(result, state->ag_float);
    return STATUS_OK;
}

extern "C" int32_t adu_E4i_sum_i(AdfControlBlock *cb, AggregateState *state, DataValue *result)
{
    // A sum result has to be 8 bytes wide.
    if (value_len(result) != 8) return fail(cb, E_ADF9999_INTERNAL_ERROR, __LINE__);
    std::memcpy(result->db_data, &state->ag_int, 8);
    clear_null(result);
    return STATUS_OK;
}

// Another width than 1, 2, 4 or 8 writes nothing.
extern "C" int32_t adu_E0i_minmax_i(AdfControlBlock *, AggregateState *state, DataValue *result)
{
    // Narrowing keeps the low-order bytes of ag_int.
    const int64_t v = state->ag_int;
    switch (value_len(result)) {
        case 1: {
            const int8_t x = static_cast<int8_t>(v);
            std::memcpy(result->db_data, &x, 1);
            break;
        }
        case 2: {
            const int16_t x = static_cast<int16_t>(v);
            std::memcpy(result->db_data, &x, 2);
            break;
        }
        case 4: {
            const int32_t x = static_cast<int32_t>(v);
            std::memcpy(result->db_data, &x, 4);
            break;
        }
        case 8: std::memcpy(result->db_data, &v, 8); break;
        default: return STATUS_OK;
    }
    clear_null(result);
    return STATUS_OK;
}

// ---- floats ----

extern "C" int32_t adu_N3f_avg_f(AdfControlBlock *, DataValue *value, AggregateState *state)
{
    running_mean(state, read_float(value));
    return STATUS_OK;
}

extern "C" int32_t adu_N4f_sum_f(AdfControlBlock *, DataValue *value, AggregateState *state)
{
    // Nothing is checked per row; the end routine tests the total.
    state->ag_float += read_float(value);
    ++state->ag_count;
    return STATUS_OK;
}

extern "C" int32_t adu_N5f_min_f(AdfControlBlock *, DataValue *value, AggregateState *state)
{
    return float_minmax<true>(value, state);
}

extern "C" int32_t adu_N6f_max_f(AdfControlBlock *, DataValue *value, AggregateState *state)
{
    return float_minmax<false>(value, state);
}

extern "C" int32_t adu_E3f_avg_f(AdfControlBlock *, AggregateState *state, DataValue *result)
{
    const double v = state->ag_float;
    std::memcpy(result->db_data, &v, 8);
    clear_null(result);
    return STATUS_OK;
}

extern "C" int32_t adu_E4f_sum_f(AdfControlBlock *, AggregateState *state, DataValue *result)
{
    const double sum = state->ag_float;
    // An infinite or NaN sum, or one past the 4-byte range when the result is 4 bytes, signals
    // float overflow; if the handler returns, the value is still written.
    if (std::isinf(sum) || std::isnan(sum) ||
        (value_len(result) == 4 && (sum < -kFloat4Max || sum > kFloat4Max)))
        EXsignal(EXFLTOVF, 0);
    write_float(result, sum);
    return STATUS_OK;
}

extern "C" int32_t adu_E0f_minmax_f(AdfControlBlock *, AggregateState *state, DataValue *result)
{
    write_float(result, state->ag_float);
    return STATUS_OK;
}

// ---- money (8-byte floats of cents) ----

extern "C" int32_t adu_N3m_avg_mny(AdfControlBlock *, DataValue *value, AggregateState *state)
{
    running_mean(state, read_float(value));
    return STATUS_OK;
}

extern "C" int32_t adu_N4m_sum_mny(AdfControlBlock *cb, DataValue *value, AggregateState *state)
{
    // The row is counted before the bound is tested, so a refused row is still counted and its
    // value kept in ag_float.
    state->ag_float += read_float(value);
    ++state->ag_count;
    if (state->ag_float > kMoneyMax) return fail(cb, E_ADF_AGG_MNY_ABOVE, __LINE__);
    if (state->ag_float < -kMoneyMax) return fail(cb, E_ADF_AGG_MNY_BELOW, __LINE__);
    return STATUS_OK;
}

extern "C" int32_t adu_N5m_min_mny(AdfControlBlock *, DataValue *value, AggregateState *state)
{
    return float_minmax<true>(value, state);
}

extern "C" int32_t adu_N6m_max_mny(AdfControlBlock *, DataValue *value, AggregateState *state)
{
    return float_minmax<false>(value, state);
}

namespace {
int32_t money_rounded(AdfControlBlock *cb, double v, DataValue *result)
{
    // adu_11mny_round rounds v in place; when it fails, the result is not touched.
    const int32_t status = adu_11mny_round(cb, &v);
    if (status != STATUS_OK) return status;
    std::memcpy(result->db_data, &v, 8);
    clear_null(result);
    return STATUS_OK;
}
}  // namespace

extern "C" int32_t adu_E3m_avg_mny(AdfControlBlock *cb, AggregateState *state, DataValue *result)
{
    // For avg, ag_float holds the running mean of the money values.
    return money_rounded(cb, state->ag_float, result);
}

extern "C" int32_t adu_E4m_sum_mny(AdfControlBlock *cb, AggregateState *state, DataValue *result)
{
    return money_rounded(cb, state->ag_float, result);
}

extern "C" int32_t adu_E0m_minmax_mny(AdfControlBlock *, AggregateState *state, DataValue *result)
{
    const double v = state->ag_float;
    std::memcpy(result->db_data, &v, 8);
    clear_null(result);
    return STATUS_OK;
}

// ---- decimals ----

extern "C" int32_t adu_N3n_avg_dec(AdfControlBlock *, DataValue *value, AggregateState *state)
{
    // Avg and sum share dec_add; avg only gives the work value one more scale digit.
    return dec_add(value, state, true);
}

extern "C" int32_t adu_N4n_sum_dec(AdfControlBlock *, DataValue *value, AggregateState *state)
{
    return dec_add(value, state, false);
}

extern "C" int32_t adu_N5n_min_dec(AdfControlBlock *cb, DataValue *value, AggregateState *state)
{
    return dec_minmax<true>(cb, value, state);
}

extern "C" int32_t adu_N6n_max_dec(AdfControlBlock *cb, DataValue *value, AggregateState *state)
{
    return dec_minmax<false>(cb, value, state);
}

// The quotient is written at the result's own precision and scale.
extern "C" int32_t adu_E3n_avg_dec(AdfControlBlock *cb, AggregateState *state, DataValue *result)
{
    if (state->ag_count <= 0) return adc_getempty(cb, result);
    unsigned char count[6];
    // The count is packed as 11 digits and a sign, which fills the 6 bytes of count.
    if (CVlpk(state->ag_count, 11, 0, count) != OK)
        return fail(cb, E_ADF9999_INTERNAL_ERROR, __LINE__);
    int32_t rp = prec_of(result), rs = scale_of(result);
    // The result precision must lie in 1 to 39, and its value bytes must hold rp/2+1 bytes.
    if (rp < 1 || rp > kSumPrec || value_len(result) < rp / 2 + 1)
        return fail(cb, E_ADF9999_INTERNAL_ERROR, __LINE__);
    // Divides the 39-digit work sum by the count into the result; rp and rs go in as the result's
    // precision and scale.
    const STATUS st = MHpkdiv(state->ag_work.db_data, kSumPrec, scale_of(&state->ag_work), count,
                              11, 0, result->db_data, &rp, &rs);
    if (st != OK) {
        // On failure the result is zeroed before the overflow is signalled.
        CVlpk(0, prec_of(result), scale_of(result), result->db_data);
        EXsignal(EXDECOVF, 0);
    }
    clear_null(result);
    return STATUS_OK;
}

// The sum is converted into the result's precision and scale (the same
// bytes when the result has 39 digits).
extern "C" int32_t adu_E4n_sum_dec(AdfControlBlock *cb, AggregateState *state, DataValue *result)
{
    if (state->ag_count <= 0) return adc_getempty(cb, result);
    const int32_t rp = prec_of(result), rs = scale_of(result);
    if (rp < 1 || rp > kSumPrec || value_len(result) < rp / 2 + 1)
        return fail(cb, E_ADF9999_INTERNAL_ERROR, __LINE__);
    if (CVpkpk(state->ag_work.db_data, kSumPrec, scale_of(&state->ag_work), rp, rs,
               result->db_data) != OK) {
        // A sum that does not fit the result is replaced by zero before the overflow is signalled.
        CVlpk(0, rp, rs, result->db_data);
        EXsignal(EXDECOVF, 0);
    }
    clear_null(result);
    return STATUS_OK;
}

extern "C" int32_t adu_E0n_minmax_dec(AdfControlBlock *cb, AggregateState *state, DataValue *result)
{
    const int32_t status = work_end(cb, state, result);
    // The work length goes back to 20 bytes for the next group, whose first row in dec_minmax uses
    // it as its room.
    state->ag_work.db_length = kDecimalWork;
    return status;
}

// ---- strings ----

extern "C" int32_t adu_N5s_min_str(AdfControlBlock *cb, DataValue *value, AggregateState *state)
{
    return str_minmax<true>(cb, value, state);
}

extern "C" int32_t adu_N6s_max_str(AdfControlBlock *cb, DataValue *value, AggregateState *state)
{
    return str_minmax<false>(cb, value, state);
}

extern "C" int32_t adu_E0s_minmax_str(AdfControlBlock *cb, AggregateState *state, DataValue *result)
{
    return work_end(cb, state, result);
}

// ---- logical keys ----

extern "C" int32_t adu_N5l_min_logk(AdfControlBlock *cb, DataValue *value, AggregateState *state)
{
    return logk_minmax<true>(cb, value, state);
}

extern "C" int32_t adu_N6l_max_logk(AdfControlBlock *cb, DataValue *value, AggregateState *state)
{
    return logk_minmax<false>(cb, value, state);
}

extern "C" int32_t adu_E0l_minmax_logk(AdfControlBlock *cb, AggregateState *state,
                                       DataValue *result)
{
    return work_end(cb, state, result);
}
