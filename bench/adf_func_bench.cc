// adf_func beside its references in one run: an instance with a routine
// (the direct path) against that routine called directly, and an instance
// the executor performs itself (the temporary expression) against the
// direct path.  Each benchmark counts the compatibility layer's blocks
// still held afterwards (expected 0: nothing is allocated per call).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "adc.h"
#include "adffcb.h"
#include "adfint.h"
#include "bench_facility.h"
#include "me.h"

namespace {

constexpr int16_t kByteEq = 1619;  // byte = byte through adc_byte_compare
constexpr int16_t kIntEq = 6;      // integer = integer, performed inline

struct Call {
    unsigned char a[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    unsigned char b[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    int32_t x = 42, y = 42;
    unsigned char r[1] = {0};
    FunctionCallBlock fcb{};
    explicit Call(int16_t id)
    {
        fcb.fcb_fi_id = id;
        fcb.fcb_escape_kind = 0;
        fcb.fcb_result = DataValue{r, 1, 38, 0, 0, 0};
        if (id == kIntEq) {
            fcb.fcb_operands[0] = DataValue{&x, 4, 30, 0, 0, 0};
            fcb.fcb_operands[1] = DataValue{&y, 4, 30, 0, 0, 0};
        } else {
            fcb.fcb_operands[0] = DataValue{a, 8, 23, 0, 0, 0};
            fcb.fcb_operands[1] = DataValue{b, 8, 23, 0, 0, 0};
        }
    }
};

void report_blocks(benchmark::State &state, int64_t before)
{
    state.counters["blocks_held"] = static_cast<double>(MEtest_live_blocks() - before);
}

void BM_RoutineDirect(benchmark::State &state)
{
    AdfControlBlock &cb = bench_support::facility().cb;
    Call c(kByteEq);
    const int64_t before = MEtest_live_blocks();
    for (auto _ : state) {
        int32_t cmp = 1;
        adc_byte_compare(&cb, &c.fcb.fcb_operands[0], &c.fcb.fcb_operands[1], &cmp);
        c.r[0] = cmp == 0;
        benchmark::DoNotOptimize(c.r[0]);
    }
    report_blocks(state, before);
}

void BM_AdfFuncDirectPath(benchmark::State &state)
{
    AdfControlBlock &cb = bench_support::facility().cb;
    Call c(kByteEq);
    const int64_t before = MEtest_live_blocks();
    for (auto _ : state) {
        if (adf_func(&cb, &c.fcb) != STATUS_OK) state.SkipWithError("adf_func failed");
        benchmark::DoNotOptimize(c.r[0]);
    }
    report_blocks(state, before);
}

void BM_AdfFuncTemporaryExpression(benchmark::State &state)
{
    AdfControlBlock &cb = bench_support::facility().cb;
    Call c(kIntEq);
    const int64_t before = MEtest_live_blocks();
    for (auto _ : state) {
        if (adf_func(&cb, &c.fcb) != STATUS_OK) state.SkipWithError("adf_func failed");
        benchmark::DoNotOptimize(c.r[0]);
    }
    report_blocks(state, before);
}

}  // namespace

BENCHMARK(BM_RoutineDirect)->Iterations(1000000);
BENCHMARK(BM_AdfFuncDirectPath)->Iterations(1000000);
BENCHMARK(BM_AdfFuncTemporaryExpression)->Iterations(1000000);

BENCHMARK_MAIN();
