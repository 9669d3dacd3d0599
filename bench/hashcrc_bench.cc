// hashcrc beside zlib's crc32 over the same bytes, in one run: byte values
// of 16 bytes and of 1 KiB.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "adf.h"
#include "adgstartup.h"
#include "adusel.h"

namespace {

// Built once, on the first call. It throws if start-up fails, and the memory is never freed.
AdfControlBlock &session()
{
    static AdfControlBlock *cb = [] {
        const int32_t size = adg_srv_size();
        // The size is rounded up to a multiple of 16, as aligned_alloc wants; 100 becomes 112.
        void *block = std::aligned_alloc(16, (static_cast<size_t>(size) + 15) / 16 * 16);
        if (adg_startup(block, size, nullptr, 0) != STATUS_OK)
            throw std::runtime_error("facility start-up failed");
        auto *c = new AdfControlBlock{};
        c->server_block = Adf_globs;
        c->query_language = ADF_SQL;
        c->max_string_length = 32000;
        return c;
    }();
    return *cb;
}

std::vector<unsigned char> bytes_of(size_t n)
{
    std::vector<unsigned char> b(n);
    // The value i * 131 + 7 is truncated to a byte, so 0, 1 and 2 give 7, 138 and 13. Both
    // benchmarks get the same bytes for a given size.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 131 + 7);
    return b;
}

void BM_hashcrc(benchmark::State &state)
{
    AdfControlBlock &cb = session();
    std::vector<unsigned char> b = bytes_of(static_cast<size_t>(state.range(0)));
    uint32_t out = 0;
    DataValue v{}, r{};
    v.db_data = b.data();
    v.db_length = static_cast<int32_t>(b.size());
    v.db_datatype = 23;  // byte(n): every byte is data
    r.db_data = &out;
    r.db_length = 4;
    r.db_datatype = 30;
    // A failed call marks the benchmark as skipped, but the loop still runs to its end.
    for (auto _ : state) {
        if (adu_hash_crc(&cb, &v, &r) != STATUS_OK) state.SkipWithError("hashcrc failed");
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_zlib_crc32(benchmark::State &state)
{
    std::vector<unsigned char> b = bytes_of(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // Starting from 0 computes a fresh CRC of the buffer on every iteration.
        uLong c = crc32(0, b.data(), static_cast<uInt>(b.size()));
        benchmark::DoNotOptimize(c);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_hashcrc)->Arg(16)->Arg(1024);
BENCHMARK(BM_zlib_crc32)->Arg(16)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
