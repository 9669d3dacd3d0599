// The random-number functions over the compatibility layer's two
// process-wide generators: the integer one (MHrand2/MHrand3, seeded by
// MHsrand2) and the floating one (QXFPrand in [0, 1), seeded by QXFPsrand).
// The generators are not meant for secrets; nothing in the facility seeds
// keys or vectors from them.

#include <cmath>
#include <cstring>

#include "adf.h"
#include "adusel.h"
#include "mh.h"

namespace {

// Implements the random functions over two process-wide generators: MHrand2/MHrand3 for integers
// and QXFPrand for floats, which seed_both always seeds with the same value. Each entry point
// checks its result type (30 for the integer paths, 31 for the float paths), reads its operands
// through bare and read_int, and writes through put_int or put_float. Only these writers clear the
// result's null byte, and they do so only on success. Errors are reported through aduErrorFcn,
// tagged with kUnit.
constexpr char kUnit[] = "common/adf/adu/adurandom";

int32_t internal(AdfControlBlock *cb, int line)
{
    return aduErrorFcn(cb, E_ADF9999_SEL_INTERNAL, kUnit, line, 0);
}

int abs_type(const DataValue *v) { return v->db_datatype < 0 ? -v->db_datatype : v->db_datatype; }

// The value part of a possibly nullable value.
DataValue bare(const DataValue *v)
{
    // The copy shares db_data, so writes through it reach the caller's bytes.
    DataValue d = *v;
    if (d.db_datatype < 0) {
        d.db_datatype = static_cast<int16_t>(-d.db_datatype);
        d.db_length--;
    }
    return d;
}

bool read_int(const DataValue &v, int64_t *out)
{
    switch (v.db_length) {
        case 1: *out = *static_cast<const int8_t *>(v.db_data); return true;
        case 2: {
            int16_t x;
            std::memcpy(&x, v.db_data, 2);
            *out = x;
            return true;
        }
        case 4: {
            int32_t x;
            std::memcpy(&x, v.db_data, 4);
            *out = x;
            return true;
        }
        case 8: std::memcpy(out, v.db_data, 8); return true;
        default: return false;
    }
}

// The last byte of the full length is the null indicator, and 0 marks the value as present.
void clear_null(DataValue *result)
{
    if (result->db_datatype < 0)
        static_cast<unsigned char *>(result->db_data)[result->db_length - 1] = 0;
}

// An integer into an integer result.  A 4- or 8-byte result takes any
// 32-bit value as it is; narrower results go through the integer
// coercion, which fits the value or reports it.
int32_t put_int(AdfControlBlock *cb, int64_t x, DataValue *result)
{
    if (abs_type(result) != 30) return internal(cb, __LINE__);
    DataValue r = bare(result);
    // An 8-byte result takes all 64 bits; a 4-byte result out of range falls through to the
    // coercion.
    if (r.db_length == 8) {
        std::memcpy(r.db_data, &x, 8);
    } else if (r.db_length == 4 && x >= INT32_MIN && x <= INT32_MAX) {
        const int32_t y = static_cast<int32_t>(x);
        std::memcpy(r.db_data, &y, 4);
    } else {
        // The source is described to the coercion as an 8-byte integer; the coercion's error is
        // returned as is.
        int64_t src = x;
        DataValue s{};
        s.db_data = &src;
        s.db_length = 8;
        s.db_datatype = 30;
        const int32_t status = adu_1int_coerce(cb, &s, &r);
        if (status != STATUS_OK) return status;
    }
    clear_null(result);
    return STATUS_OK;
}

// A 4-byte result is narrowed to float; any other width besides 8 is an internal error.
int32_t put_float(AdfControlBlock *cb, double x, DataValue *result)
{
    if (abs_type(result) != 31) return internal(cb, __LINE__);
    DataValue r = bare(result);
    if (r.db_length == 8) {
        std::memcpy(r.db_data, &x, 8);
    } else if (r.db_length == 4) {
        const float f = static_cast<float>(x);
        std::memcpy(r.db_data, &f, 4);
    } else {
        return internal(cb, __LINE__);
    }
    clear_null(result);
    return STATUS_OK;
}

// A bound as a 4-byte integer.
int32_t bound(AdfControlBlock *cb, const DataValue *v, int64_t *out)
{
    if (abs_type(v) != 30) return internal(cb, __LINE__);
    DataValue b = bare(v);
    if (!read_int(b, out)) return aduErrorFcn(cb, E_ADF2005_SEL_WIDTH, kUnit, __LINE__, 0);
    // Only an 8-byte bound can be out of range. The coercion decides: its error is returned,
    // otherwise its 4-byte result replaces the value.
    if (*out < INT32_MIN || *out > INT32_MAX) {
        int32_t y = 0;
        DataValue r{};
        r.db_data = &y;
        r.db_length = 4;
        r.db_datatype = 30;
        const int32_t status = adu_1int_coerce(cb, &b, &r);
        if (status != STATUS_OK) return status;
        *out = y;
    }
    return STATUS_OK;
}

int32_t seed_both(AdfControlBlock *cb, DataValue *seed)
{
    if (abs_type(seed) != 30) return internal(cb, __LINE__);
    DataValue s = bare(seed);
    int64_t x = 0;
    int32_t value = 0;
    // An unreadable width leaves the seed 0. An 8-byte seed keeps its low 32 bits, so 0x100000005
    // seeds 5.
    if (read_int(s, &x)) value = static_cast<int32_t>(static_cast<uint32_t>(x));
    QXFPsrand(value);
    MHsrand2(value);
    return STATUS_OK;
}

int32_t bounds(AdfControlBlock *cb, DataValue *lo, DataValue *hi, int64_t *l, int64_t *h)
{
    int32_t status = bound(cb, lo, l);
    if (status == STATUS_OK) status = bound(cb, hi, h);
    // The high bound is read only when the low bound succeeds. An inverted range collapses, so lo
    // 10 and hi 3 both become 10.
    if (status == STATUS_OK && *h < *l) *h = *l;
    return status;
}

}  // namespace

extern "C" int32_t adu_srand(AdfControlBlock *cb, DataValue *seed, DataValue *result)
{
    if (abs_type(result) != 30) return internal(cb, __LINE__);
    const int32_t status = seed_both(cb, seed);
    if (status != STATUS_OK) return status;
    // After seeding, the result is always 0.
    return put_int(cb, 0, result);
}

extern "C" int32_t adu_srand_randomf(AdfControlBlock *cb, DataValue *seed, DataValue *result)
{
    if (abs_type(result) != 31) return internal(cb, __LINE__);
    const int32_t status = seed_both(cb, seed);
    if (status != STATUS_OK) return status;
    // Returns the first float drawn after the new seed.
    return put_float(cb, QXFPrand(), result);
}

extern "C" int32_t adu_random(AdfControlBlock *cb, DataValue *result)
{
    if (abs_type(result) != 30) return internal(cb, __LINE__);
    return put_int(cb, MHrand2(), result);
}

extern "C" int32_t adu_random_range(AdfControlBlock *cb, DataValue *lo, DataValue *hi,
                                    DataValue *result)
{
    if (abs_type(result) != 30) return internal(cb, __LINE__);
    int64_t l = 0, h = 0;
    const int32_t status = bounds(cb, lo, hi, &l, &h);
    if (status != STATUS_OK) return status;
    // The session flag selects MHrand2 with top 0xFFFFFF; otherwise MHrand3 with top 0x7FFFFFFF is
    // used.
    const bool narrow = (cb->session_flags & ADF_SESS_RAND_24BIT) != 0;
    const int64_t m = narrow ? 0xFFFFFF : 0x7FFFFFFF;
    const int64_t c = narrow ? MHrand2() : MHrand3();
    // The span is computed in 64 bits: the full 32-bit range does not
    // overflow.
    const int64_t span = h - l;
    int64_t x;
    // A draw equal to the top maps to h. A narrower span scales c into span+1 buckets: with l=1,
    // h=6, narrow and c=0x800000, 8388608/(16777215/6) is about 3.0, so x=4. A wider span adds c
    // unscaled.
    if (c == m)
        x = h;
    else if (span < m)
        x = l +
            static_cast<int64_t>(std::trunc(
                static_cast<double>(c) / (static_cast<double>(m) / static_cast<double>(span + 1))));
    else
        x = l + c;
    return put_int(cb, x, result);
}

extern "C" int32_t adu_randomf(AdfControlBlock *cb, DataValue *result)
{
    // The result type is checked only inside put_float.
    return put_float(cb, QXFPrand(), result);
}

extern "C" int32_t adu_randomf_range(AdfControlBlock *cb, DataValue *lo, DataValue *hi,
                                     DataValue *result)
{
    if (abs_type(result) != 30) return internal(cb, __LINE__);
    int64_t l = 0, h = 0;
    const int32_t status = bounds(cb, lo, hi, &l, &h);
    if (status != STATUS_OK) return status;
    const double p = QXFPrand();
    int64_t x = h;
    // Example: l=1, h=6 and p=0.5 give 1+trunc(3.0)=4. A draw of 1.0 or more yields h, and the
    // clamp below catches any rounding past h.
    if (p < 1.0) x = l + static_cast<int64_t>(std::trunc(static_cast<double>(h - l + 1) * p));
    if (x > h) x = h;
    return put_int(cb, x, result);
}

extern "C" int32_t adu_randomf_rangef(AdfControlBlock *cb, DataValue *lo, DataValue *hi,
                                      DataValue *result)
{
    if (abs_type(result) != 31) return internal(cb, __LINE__);
    double b[2];
    DataValue *ops[2] = {lo, hi};
    // Each bound must be a 4- or 8-byte float; any other width is reported as a width error.
    for (int i = 0; i < 2; ++i) {
        if (abs_type(ops[i]) != 31) return internal(cb, __LINE__);
        DataValue v = bare(ops[i]);
        if (v.db_length == 8) {
            std::memcpy(&b[i], v.db_data, 8);
        } else if (v.db_length == 4) {
            float f;
            std::memcpy(&f, v.db_data, 4);
            b[i] = f;
        } else {
            return aduErrorFcn(cb, E_ADF2005_SEL_WIDTH, kUnit, __LINE__, 0);
        }
    }
    if (b[1] < b[0]) b[1] = b[0];
    // The result is lo plus the draw times the span, which collapses to lo when the bounds are
    // equal.
    return put_float(cb, QXFPrand() * (b[1] - b[0]) + b[0], result);
}
