// One million texts each into bigint, decimal(18,2) and float8 through the
// numeric coercions, beside strtoll and strtod of the same texts.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "adf.h"
#include "adgstartup.h"
#include "adunumtype.h"
#include "bench_facility.h"

namespace {

// Each of the two text sets holds one million values, built on first use.
constexpr size_t kTexts = 1000000;

using bench_support::Facility;

// The shared facility with this benchmark's session settings.
Facility &facility()
{
    // Runs once and sets max_decimal_precision on the shared facility object itself. Any other use
    // of bench_support::facility() in this process therefore also sees 39.
    static bench_support::Facility &f = []() -> bench_support::Facility & {
        bench_support::Facility &g = bench_support::facility();
        g.cb.max_decimal_precision = 39;
        return g;
    }();
    return f;
}

// varchar values of the texts, and the same texts NUL-terminated.
struct Texts {
    // plain holds NUL-terminated copies for strtoll and strtod. bytes holds the count-prefixed
    // form, and values holds DataValues pointing into bytes. values is filled only after every
    // buffer has been pushed.
    std::vector<std::string> plain;
    std::vector<std::vector<unsigned char>> bytes;
    std::vector<DataValue> values;
    explicit Texts(bool fraction)
    {
        std::mt19937_64 rng(42);
        plain.reserve(kTexts);
        bytes.reserve(kTexts);
        values.reserve(kTexts);
        for (size_t i = 0; i < kTexts; ++i) {
            // rng() % 100,000,000,000 lies in [0, 99,999,999,999], so whole lies in
            // [−50,000,000,000, 49,999,999,999]. That is beyond the 32-bit range.
            const int64_t whole = static_cast<int64_t>(rng() % 100000000000ULL) - 50000000000LL;
            std::string t = std::to_string(whole);
            // 10 + rng() % 90 lies in [10, 99], so every fraction has exactly two digits, for
            // example "-1234567.45". At most 11 whole digits plus 2 stays within precision 18.
            if (fraction) t += "." + std::to_string(10 + rng() % 90);
            plain.push_back(t);
            std::vector<unsigned char> b(2 + t.size());
            // A text has at most 15 characters: a sign, 11 digits, "." and 2 digits.
            const uint16_t n = static_cast<uint16_t>(t.size());
            std::memcpy(b.data(), &n, 2);
            std::memcpy(b.data() + 2, t.data(), t.size());
            bytes.push_back(std::move(b));
        }
        for (auto &b : bytes) {
            DataValue v{};
            v.db_data = b.data();
            v.db_length = static_cast<int32_t>(b.size());
            v.db_datatype = 21;
            values.push_back(v);
        }
    }
};

Texts &integers()
{
    static Texts t(false);
    return t;
}

Texts &decimals()
{
    static Texts t(true);
    return t;
}

void BM_Bigint_Coerce(benchmark::State &state)
{
    Facility &f = facility();
    Texts &t = integers();
    int64_t out = 0;
    // The coercion writes each result into out, which is added to sum after every call. The
    // returned status is not checked.
    DataValue r{&out, 8, 30, 0, 0, 0};
    for (auto _ : state) {
        int64_t sum = 0;
        for (DataValue &v : t.values) {
            adu_1int_coerce(&f.cb, &v, &r);
            sum += out;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTexts));
}
BENCHMARK(BM_Bigint_Coerce)->Unit(benchmark::kMillisecond);

void BM_Bigint_Strtoll(benchmark::State &state)
{
    Texts &t = integers();
    for (auto _ : state) {
        int64_t sum = 0;
        for (const std::string &s : t.plain) sum += std::strtoll(s.c_str(), nullptr, 10);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTexts));
}
BENCHMARK(BM_Bigint_Strtoll)->Unit(benchmark::kMillisecond);

void BM_Decimal18_2_Coerce(benchmark::State &state)
{
    Facility &f = facility();
    Texts &t = decimals();
    unsigned char out[10] = {};
    // The fourth field is 18 × 256 + 2 = 4610, carrying 18 in the high byte and 2 in the low byte.
    DataValue r{out, 10, 10, static_cast<int16_t>(18 * 256 + 2), 0, 0};
    for (auto _ : state) {
        unsigned sum = 0;
        for (DataValue &v : t.values) {
            adu_1dec_coerce(&f.cb, &v, &r);
            // Only the last of the 10 result bytes is summed, which is enough to keep every call's
            // result in use.
            sum += out[9];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTexts));
}
BENCHMARK(BM_Decimal18_2_Coerce)->Unit(benchmark::kMillisecond);

void BM_Float8_Coerce(benchmark::State &state)
{
    Facility &f = facility();
    // float8 reads the decimal texts, so both the coercion and strtod parse the fraction.
    Texts &t = decimals();
    double out = 0;
    DataValue r{&out, 8, 31, 0, 0, 0};
    for (auto _ : state) {
        double sum = 0;
        for (DataValue &v : t.values) {
            adu_1flt_coerce(&f.cb, &v, &r);
            sum += out;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTexts));
}
BENCHMARK(BM_Float8_Coerce)->Unit(benchmark::kMillisecond);

void BM_Float8_Strtod(benchmark::State &state)
{
    Texts &t = decimals();
    for (auto _ : state) {
        double sum = 0;
        for (const std::string &s : t.plain) sum += std::strtod(s.c_str(), nullptr);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTexts));
}
BENCHMARK(BM_Float8_Strtod)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
