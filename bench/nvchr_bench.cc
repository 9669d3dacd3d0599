// nvarchar comparison without collation beside memcmp of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "adunvchr.h"

namespace {

// Each value is a two-byte count of 64, then 64 two-byte units whose first byte is 'a' + i % 26
// and whose second byte is zero, 130 bytes in all. When differ is set, only the last unit of b
// changes, to 'Z', so the difference is reached only at the final unit.
struct Pair {
    std::vector<unsigned char> a, b;
    DataValue da{}, db{};
    explicit Pair(bool differ)
    {
        const uint16_t n = 64;
        for (auto *v : {&a, &b}) {
            v->assign(2 + 2 * n, 0);
            std::memcpy(v->data(), &n, 2);
            for (int i = 0; i < n; ++i) (*v)[2 + 2 * i] = static_cast<unsigned char>('a' + i % 26);
        }
        if (differ) b[2 + 2 * (n - 1)] = 'Z';
        da.db_data = a.data();
        db.db_data = b.data();
        da.db_length = db.db_length = 2 + 2 * n;
        da.db_datatype = db.db_datatype = 27;
    }
};

void BM_nvchrcomp(benchmark::State &state)
{
    Pair p(state.range(0) != 0);
    // The control block is zero-initialised and no facility start-up is run.
    AdfControlBlock cb{};
    int32_t r = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(adu_nvchrcomp(&cb, &p.da, &p.db, &r));
        benchmark::DoNotOptimize(r);
    }
}

void BM_memcmp(benchmark::State &state)
{
    Pair p(state.range(0) != 0);
    for (auto _ : state) {
        // Hiding the pointers keeps memcmp of these fixed buffers from being evaluated ahead of
        // time. memcmp covers the count bytes as well.
        const void *x = p.a.data(), *y = p.b.data();
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
        benchmark::DoNotOptimize(std::memcmp(x, y, p.a.size()));
    }
}

}  // namespace

// 0: equal values, 1: differing in the last unit.
BENCHMARK(BM_nvchrcomp)->Arg(0)->Arg(1);
BENCHMARK(BM_memcmp)->Arg(0)->Arg(1);
BENCHMARK_MAIN();
