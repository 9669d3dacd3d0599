// adc_cvinto over 1,000,000 conversions, side by side with the coercion
// routine that it chooses called directly on the values it would be given:
// integer(4) into float(8), and varchar(20) into varchar(40).  The integer
// coercion is still a stand-in that records "not built" on every call, so
// its pair measures the lookup and call overhead around equal work.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "adc.h"
#include "adf.h"
#include "adgstartup.h"
#include "adires.h"

namespace {

// Each iteration converts every row once, and items processed reports rows.
constexpr int kRows = 1000000;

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
        return c;
    }();
    return *cb;
}

using Coerce = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *);

// Looks the coercion up once per benchmark run, outside the timed loop, takes the routine stored
// in the function-instance table at the index adi_ficoerce_full returns, and throws when no
// coercion is found.
Coerce coercion(int16_t from, int16_t to)
{
    int16_t fiid = 0;
    FunctionInstanceDescriptor fi{};
    if (adi_ficoerce_full(&session(), from, to, &fiid, &fi) != STATUS_OK)
        throw std::runtime_error("no coercion");
    const auto generic = reinterpret_cast<void (*)(void)>(Adf_globs->fi_lookup[fiid].fl_routine);
    return reinterpret_cast<Coerce>(generic);
}

// in holds kRows fixed-size slots of in_len bytes; out is a single slot that every row's
// conversion writes over.
struct Work {
    std::vector<unsigned char> in, out;
    int32_t in_len, out_len;
    int16_t in_type, out_type;
};

Work make(bool strings)
{
    Work w{};
    if (strings) {
        w.in_len = 22, w.out_len = 42, w.in_type = 21, w.out_type = 21;
    } else {
        w.in_len = 4, w.out_len = 8, w.in_type = 30, w.out_type = 31;
    }
    w.in.resize(static_cast<size_t>(w.in_len) * kRows);
    w.out.resize(static_cast<size_t>(w.out_len));
    for (int i = 0; i < kRows; ++i) {
        unsigned char *p = &w.in[static_cast<size_t>(i) * w.in_len];
        if (strings) {
            // Counts cycle from 1 to 20 and letters start at 'a' + i mod 26, so row 25 has count 6
            // and reads "zabcde".
            const uint16_t n = static_cast<uint16_t>(1 + i % 20);
            std::memcpy(p, &n, 2);
            for (int j = 0; j < n; ++j) p[2 + j] = static_cast<unsigned char>('a' + (i + j) % 26);
        } else {
            // Values run from -3,000,000 at row 0 to 3,999,993 at row 999,999.
            const int32_t v = i * 7 - 3000000;
            std::memcpy(p, &v, 4);
        }
    }
    return w;
}

void run(benchmark::State &state, bool strings, bool direct)
{
    AdfControlBlock &cb = session();
    // Both sets are built on the first call of run from any benchmark, before its timed loop.
    static Work ints = make(false), strs = make(true);
    Work &w = strings ? strs : ints;
    // Resolved for the adc_cvinto runs as well, where the routine goes unused.
    const Coerce routine = coercion(w.in_type, w.out_type);
    DataValue src{}, dst{};
    src.db_length = w.in_len, src.db_datatype = w.in_type;
    dst.db_length = w.out_len, dst.db_datatype = w.out_type, dst.db_data = w.out.data();
    for (auto _ : state) {
        for (int i = 0; i < kRows; ++i) {
            // Only the source pointer moves; types, lengths and the destination stay fixed for the
            // run.
            src.db_data = &w.in[static_cast<size_t>(i) * w.in_len];
            const int32_t s = direct ? routine(&cb, &src, &dst) : adc_cvinto(&cb, &src, &dst);
            benchmark::DoNotOptimize(s);
        }
        // Makes the compiler treat the writes into out as observed.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_cvinto_int4_float8(benchmark::State &s) { run(s, false, false); }
void BM_direct_int4_float8(benchmark::State &s) { run(s, false, true); }
void BM_cvinto_varchar20_varchar40(benchmark::State &s) { run(s, true, false); }
void BM_direct_varchar20_varchar40(benchmark::State &s) { run(s, true, true); }

BENCHMARK(BM_cvinto_int4_float8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_direct_int4_float8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cvinto_varchar20_varchar40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_direct_varchar20_varchar40)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
