// Hash preparation and display beside plain references, in one run:
// adc_hashprep over 1,000,000 varchar(40) values (half with trailing
// blanks) against a loop that drops trailing blanks; adc_tmcvt of
// integer(4) against std::to_chars and right-justifying, of float(8)
// against snprintf("%*.*e"); varchar(40) display against a copy-and-pad
// loop.  CVfa alone is measured as well: the float's digits are the
// compatibility layer's.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "adc.h"
#include "adf.h"
#include "adgstartup.h"
#include "cv.h"

namespace {

constexpr size_t kValues = 1000000;
constexpr int32_t kVarchar = 42;  // varchar(40): count and 40 bytes

AdfControlBlock &session()
{
    static AdfControlBlock *cb = [] {
        const int32_t size = adg_srv_size();
        void *block = std::aligned_alloc(16, (static_cast<size_t>(size) + 15) / 16 * 16);
        if (adg_startup(block, size, nullptr, 0) != STATUS_OK)
            throw std::runtime_error("facility start-up failed");
        auto *c = new AdfControlBlock{};
        c->server_block = Adf_globs;
        c->query_language = ADF_SQL;
        c->max_string_length = 32000;
        c->max_decimal_precision = 39;
        // These settings match the references below: 11 columns for integers, width 22 with 15
        // digits in 'e' style for floats, and 40 for text.
        c->i4_width = 11;
        c->f8_width = 22;
        c->f8_prec = 15;
        c->f8_style = 'e';
        c->t0_width = 40;
        return c;
    }();
    return *cb;
}

// varchar(40) values: letters, every second one followed by blanks.
const std::vector<unsigned char> &varchars()
{
    static const std::vector<unsigned char> bytes = [] {
        std::mt19937 rng(7);
        // Every slot starts as blanks, so the bytes past the letters are already spaces.
        std::vector<unsigned char> b(kValues * kVarchar, ' ');
        for (size_t i = 0; i < kValues; ++i) {
            unsigned char *v = &b[i * kVarchar];
            // From 5 to 34 letters.
            const uint16_t letters = static_cast<uint16_t>(5 + rng() % 30);
            // Odd slots get a count from letters + 1 up to 40, so at least one trailing blank is
            // included: 30 letters give a count of 31 to 40. Even slots count only their letters.
            const uint16_t count =
                i % 2 ? static_cast<uint16_t>(letters + 1 + rng() % (40 - letters)) : letters;
            std::memcpy(v, &count, 2);
            for (int j = 0; j < letters; ++j)
                v[2 + j] = static_cast<unsigned char>('a' + rng() % 26);
        }
        return b;
    }();
    return bytes;
}

DataValue varchar_at(const std::vector<unsigned char> &bytes, size_t i)
{
    DataValue v{};
    // db_data takes a non-const pointer while the shared vector is const.
    v.db_data = const_cast<unsigned char *>(&bytes[i * kVarchar]);
    v.db_length = kVarchar;
    v.db_datatype = 21;
    return v;
}

void BM_hashprep_varchar(benchmark::State &state)
{
    AdfControlBlock &cb = session();
    const std::vector<unsigned char> &b = varchars();
    unsigned char buffer[kVarchar];
    for (auto _ : state) {
        int64_t sum = 0;
        for (size_t i = 0; i < kValues; ++i) {
            DataValue v = varchar_at(b, i);
            DataValue hash{};
            // Pointed and sized again for each value because its length is read back after the
            // call.
            hash.db_data = buffer;
            hash.db_length = kVarchar;
            adc_hashprep(&cb, &v, &hash);
            // Summing the length left in hash uses every result.
            sum += hash.db_length;
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_reference_drop_blanks(benchmark::State &state)
{
    const std::vector<unsigned char> &b = varchars();
    unsigned char buffer[kVarchar];
    for (auto _ : state) {
        int64_t sum = 0;
        for (size_t i = 0; i < kValues; ++i) {
            const unsigned char *v = &b[i * kVarchar];
            uint16_t count;
            std::memcpy(&count, v, 2);
            uint16_t kept = count;
            while (kept > 0 && v[1 + kept] == ' ') --kept;
            const unsigned char *p = v;
            // Copies into the buffer only when blanks were dropped; otherwise the original bytes
            // are used as they are.
            if (kept != count) {
                std::memcpy(buffer, &kept, 2);
                std::memcpy(buffer + 2, v + 2, kept);
                p = buffer;
            }
            benchmark::DoNotOptimize(p);
            // kept + 2 is the length of the resulting count-and-bytes form.
            sum += kept + 2;
        }
        benchmark::DoNotOptimize(sum);
    }
}

std::vector<int32_t> &integers()
{
    static std::vector<int32_t> v = [] {
        std::mt19937 rng(3);
        std::vector<int32_t> x(kValues);
        // Covers the full 32-bit range, negatives included, so the widest value, -2147483648,
        // fills all 11 columns.
        for (auto &i : x) i = static_cast<int32_t>(rng());
        return x;
    }();
    return v;
}

std::vector<double> &doubles()
{
    static std::vector<double> v = [] {
        std::mt19937_64 rng(5);
        std::uniform_real_distribution<double> d(-1e6, 1e6);
        std::vector<double> x(kValues);
        for (auto &f : x) f = d(rng);
        return x;
    }();
    return v;
}

void BM_tmcvt_int4(benchmark::State &state)
{
    AdfControlBlock &cb = session();
    char text[32];
    // out is set up once and shared by every call.
    DataValue out{};
    out.db_data = text;
    out.db_length = sizeof text;
    for (auto _ : state) {
        // Iterates by reference because db_data needs a non-const pointer to each value.
        for (int32_t &x : integers()) {
            DataValue v{};
            v.db_data = &x;
            v.db_length = 4;
            v.db_datatype = 30;
            int32_t written = 0;
            adc_tmcvt(&cb, &v, &out, &written);
            benchmark::DoNotOptimize(text);
        }
    }
}

void BM_reference_to_chars_int4(benchmark::State &state)
{
    char text[32], digits[16];
    for (auto _ : state) {
        for (int32_t x : integers()) {
            const auto r = std::to_chars(digits, digits + sizeof digits, x);
            const int32_t n = static_cast<int32_t>(r.ptr - digits);
            // Right-justifies to the 11 columns set in i4_width; over the full int32 range pad
            // never drops below zero, and -2147483648 gives 0.
            const int32_t pad = 11 - n;
            if (pad > 0) std::memset(text, ' ', static_cast<size_t>(pad));
            std::memcpy(text + (pad > 0 ? pad : 0), digits, static_cast<size_t>(n));
            benchmark::DoNotOptimize(text);
        }
    }
}

void BM_tmcvt_float8(benchmark::State &state)
{
    AdfControlBlock &cb = session();
    char text[64];
    DataValue out{};
    out.db_data = text;
    out.db_length = sizeof text;
    for (auto _ : state) {
        for (double &x : doubles()) {
            DataValue v{};
            v.db_data = &x;
            v.db_length = 8;
            v.db_datatype = 31;
            int32_t written = 0;
            adc_tmcvt(&cb, &v, &out, &written);
            benchmark::DoNotOptimize(text);
        }
    }
}

void BM_reference_snprintf_float8(benchmark::State &state)
{
    char text[64];
    for (auto _ : state) {
        for (double x : doubles()) {
            // Values stay under 1e6 in size, so a negative one such as -9.999999999999999e+05
            // takes exactly 22 characters.
            std::snprintf(text, sizeof text, "%*.*e", 22, 15, x);
            benchmark::DoNotOptimize(text);
        }
    }
}

// The compatibility layer's float text alone, right-justified: the share
// of adc_tmcvt's float time that is the number text's.
void BM_reference_cvfa_float8(benchmark::State &state)
{
    char text[64];
    for (auto _ : state) {
        for (double x : doubles()) {
            int32_t n = 0;
            CVfa(x, 22, 15, 'e', '.', text, &n);
            benchmark::DoNotOptimize(text);
        }
    }
}

void BM_tmcvt_varchar(benchmark::State &state)
{
    AdfControlBlock &cb = session();
    const std::vector<unsigned char> &b = varchars();
    char text[4 * 40];
    DataValue out{};
    out.db_data = text;
    out.db_length = sizeof text;
    for (auto _ : state) {
        for (size_t i = 0; i < kValues; ++i) {
            DataValue v = varchar_at(b, i);
            int32_t written = 0;
            adc_tmcvt(&cb, &v, &out, &written);
            benchmark::DoNotOptimize(text);
        }
    }
}

void BM_reference_copy_pad_varchar(benchmark::State &state)
{
    const std::vector<unsigned char> &b = varchars();
    char text[4 * 40];
    for (auto _ : state) {
        for (size_t i = 0; i < kValues; ++i) {
            const unsigned char *v = &b[i * kVarchar];
            uint16_t count;
            std::memcpy(&count, v, 2);
            std::memcpy(text, v + 2, count);
            // varchars never makes a count above 40, so the pad length is never negative; a count
            // of 31 gets 9 blanks.
            std::memset(text + count, ' ', static_cast<size_t>(40 - count));
            benchmark::DoNotOptimize(text);
        }
    }
}

}  // namespace

BENCHMARK(BM_hashprep_varchar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_reference_drop_blanks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tmcvt_int4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_reference_to_chars_int4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tmcvt_float8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_reference_snprintf_float8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_reference_cvfa_float8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tmcvt_varchar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_reference_copy_pad_varchar)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
