// Sum and avg through the aggregates' next and end routines beside plain
// loops over the same values, in one run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "aduagg.h"
#include "cv.h"

namespace {

// Every benchmark here, aggregate or plain, walks this many rows per iteration, so times compare
// per whole pass.
constexpr int kRows = 1'000'000;

// Built once; the four columns take kRows values each from one generator in a fixed order, so
// every value depends on both the seed and that order.
struct Data {
    std::vector<int32_t> ints;
    std::vector<double> floats;
    std::vector<double> money;
    std::vector<unsigned char> packed;  // decimal(18,2), 10 bytes each
    Data()
    {
        // A fixed seed gives the same rows on every run.
        std::mt19937_64 g(44);
        for (int i = 0; i < kRows; ++i) {
            // g() % 2000001 spans 0..2000000; minus 1000000 gives -1000000..1000000.
            ints.push_back(static_cast<int32_t>(g() % 2000001) - 1000000);
            floats.push_back(static_cast<double>(g() % 1000000) / 7.0);
            // Whole values from -100000 to 99999, held as doubles.
            money.push_back(static_cast<double>(static_cast<int64_t>(g() % 200000) - 100000));
        }
        // Sized before filling, since CVl8pk writes each value in place at offset i * 10.
        packed.resize(static_cast<size_t>(kRows) * 10);
        for (int i = 0; i < kRows; ++i)
            CVl8pk(static_cast<int64_t>(g() % 100000000000LL) - 50000000000LL, 18, 2,
                   packed.data() + static_cast<size_t>(i) * 10);
    }
};

const Data &data()
{
    // A function-local static is built on its first call. The aggregate benchmarks call data() in
    // run's arguments, before their timed loop.
    static const Data d;
    return d;
}

// Feeds every row through next into one AggregateState, then asks end for the result. stride is in
// bytes, so any element type can be walked through a byte pointer.
template <typename T>
void run(benchmark::State &state, int16_t type, int32_t length, int16_t prec, const T *values,
         int32_t stride, int32_t (*next)(AdfControlBlock *, DataValue *, AggregateState *),
         int32_t (*end)(AdfControlBlock *, AggregateState *, DataValue *), int16_t rtype,
         int32_t rlength, int16_t rprec)
{
    // work becomes the state's 20-byte work area; out takes the result and is larger than every
    // rlength used here (at most 20).
    unsigned char work[20]{};
    unsigned char out[24]{};
    for (auto _ : state) {
        // A new state each iteration, pointed again at the same work bytes.
        AggregateState st{};
        st.ag_work.db_data = work;
        st.ag_work.db_length = 20;
        DataValue v{};
        v.db_datatype = type;
        v.db_length = length;
        v.db_prec = prec;
        const unsigned char *p = reinterpret_cast<const unsigned char *>(values);
        for (int i = 0; i < kRows; ++i) {
            v.db_data = const_cast<unsigned char *>(p + static_cast<size_t>(i) * stride);
            // No control block is passed, and the return code is not read.
            next(nullptr, &v, &st);
        }
        DataValue r{};
        r.db_data = out;
        r.db_datatype = rtype;
        r.db_length = rlength;
        r.db_prec = rprec;
        // end may be null; the result value is then set up but never filled.
        if (end) end(nullptr, &st, &r);
        // Keeps the result bytes live so the calls are not dropped.
        benchmark::DoNotOptimize(out);
    }
}

void BM_SumInt_Aggregate(benchmark::State &s)
{
    run(s, 30, 4, 0, data().ints.data(), 4, adu_N4i_sum_i, adu_E4i_sum_i, 30, 8, 0);
}
void BM_SumInt_Plain(benchmark::State &s)
{
    for (auto _ : s) {
        int64_t sum = 0;
        bool over = false;
        // Sums into 64 bits and ORs each overflow flag, so the plain loop also pays for overflow
        // detection.
        for (int32_t v : data().ints) over |= __builtin_add_overflow(sum, int64_t{v}, &sum);
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(over);
    }
}
void BM_SumFloat_Aggregate(benchmark::State &s)
{
    run(s, 31, 8, 0, data().floats.data(), 8, adu_N4f_sum_f, adu_E4f_sum_f, 31, 8, 0);
}
void BM_AvgFloat_Aggregate(benchmark::State &s)
{
    run(s, 31, 8, 0, data().floats.data(), 8, adu_N3f_avg_f, adu_E3f_avg_f, 31, 8, 0);
}
void BM_SumFloat_Plain(benchmark::State &s)
{
    for (auto _ : s) {
        double sum = 0;
        for (double v : data().floats) sum += v;
        benchmark::DoNotOptimize(sum);
    }
}
// The money end rounds through a routine of a family not built here: the
// rows alone are measured.
void BM_SumMoney_Aggregate(benchmark::State &s)
{
    run<double>(s, 5, 8, 0, data().money.data(), 8, adu_N4m_sum_mny, nullptr, 5, 8, 0);
}
void BM_SumMoney_Plain(benchmark::State &s)
{
    for (auto _ : s) {
        double sum = 0;
        for (double v : data().money) sum += v;
        // Rounds once, after the whole sum.
        sum = std::round(sum);
        benchmark::DoNotOptimize(sum);
    }
}
void BM_SumDecimal_Aggregate(benchmark::State &s)
{
    // 18 * 256 + 2 = 4610 puts 18 above the low byte and 2 in it, the pair of the rows'
    // decimal(18,2). The result asks 39 and 2 in the same form, in 20 bytes.
    run(s, 10, 10, 18 * 256 + 2, data().packed.data(), 10, adu_N4n_sum_dec, adu_E4n_sum_dec, 10, 20,
        39 * 256 + 2);
}
void BM_AvgDecimal_Aggregate(benchmark::State &s)
{
    // Same input as the sum; only the result's low byte differs, 3 instead of 2.
    run(s, 10, 10, 18 * 256 + 2, data().packed.data(), 10, adu_N3n_avg_dec, adu_E3n_avg_dec, 10, 20,
        39 * 256 + 3);
}
void BM_SumDecimal_Plain(benchmark::State &s)
{
    for (auto _ : s) {
        // 128 bits hold a million 18-digit values summed: at most about 1e24, far below 2^127.
        __int128 sum = 0;
        const unsigned char *p = data().packed.data();
        for (int i = 0; i < kRows; ++i, p += 10) {
            __int128 v = 0;
            // Each 10-byte value gives 18 digits: the low nibble of byte 0, both nibbles of bytes
            // 1 to 8, and the high nibble of byte 9. Byte 0's high nibble is skipped.
            for (int k = 0; k < 10; ++k) {
                const unsigned hi = p[k] >> 4, lo = p[k] & 0xF;
                if (k > 0) v = v * 10 + hi;
                if (k < 9) v = v * 10 + lo;
            }
            // The low nibble of byte 9 is read as the sign; 0xD or 0xB negates.
            if ((p[9] & 0xF) == 0xD || (p[9] & 0xF) == 0xB) v = -v;
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
}

}  // namespace

BENCHMARK(BM_SumInt_Aggregate);
BENCHMARK(BM_SumInt_Plain);
BENCHMARK(BM_SumFloat_Aggregate);
BENCHMARK(BM_AvgFloat_Aggregate);
BENCHMARK(BM_SumFloat_Plain);
BENCHMARK(BM_SumMoney_Aggregate);
BENCHMARK(BM_SumMoney_Plain);
BENCHMARK(BM_SumDecimal_Aggregate);
BENCHMARK(BM_AvgDecimal_Aggregate);
BENCHMARK(BM_SumDecimal_Plain);
BENCHMARK_MAIN();
