// The pattern compiler for 8-bit text beside PCRE2's compiler (speed
// reference only) on equivalent expressions, in one run.  The compiler
// runs on every LIKE call with a text pattern, so its cost is per row.
// The counter live_blocks_added is the number of memory blocks one
// compilation leaves allocated before its search state is released: 0.
#include <benchmark/benchmark.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adf.h"
#include "adgstartup.h"
#include "adupat.h"
#include "adustr.h"
#include "me.h"
#include "bench_facility.h"

namespace {

using bench_support::Facility;
using bench_support::facility;

struct Case {
    const char *pattern;
    uint32_t flags;
    const char *regex;  // the same language for PCRE2
};

const Case kCases[] = {
    {"abc%", 0, "^abc.*$"},
    {"%abc%", 0, "^.*abc.*$"},
    {"a_c%", 0, "^a.c.*$"},
    {"[a-z]{3}(x|y)%", 4u << AD_PAT_MODE_SHIFT, "^[a-z]{3}(x|y).*$"},
};

void BM_adu_patcomp_like(benchmark::State &state)
{
    Facility &f = facility();
    const Case &c = kCases[state.range(0)];
    const size_t n = std::strlen(c.pattern);
    std::vector<unsigned char> bytes(2 + n);
    const uint16_t count = static_cast<uint16_t>(n);
    std::memcpy(bytes.data(), &count, 2);
    std::memcpy(bytes.data() + 2, c.pattern, n);
    DataValue pat{bytes.data(), static_cast<int32_t>(bytes.size()), ADU_DT_VARCHAR, 0, 0, 0};
    std::vector<uint16_t> buf(512);
    SEA_CTX sea{};
    sea.pattern = reinterpret_cast<CompiledPattern *>(buf.data());
    // One compilation outside the timing: it must succeed and leave no
    // block allocated.
    buf[0] = 512;
    const int64_t before = MEtest_live_blocks();
    if (adu_patcomp_like(&f.cb, &pat, nullptr, c.flags, &sea) != 0) std::abort();
    state.counters["live_blocks_added"] = static_cast<double>(MEtest_live_blocks() - before);
    adu_patcomp_free(&sea);
    for (auto _ : state) {
        buf[0] = 512;
        benchmark::DoNotOptimize(adu_patcomp_like(&f.cb, &pat, nullptr, c.flags, &sea));
        adu_patcomp_free(&sea);
        benchmark::ClobberMemory();
    }
    state.SetLabel(c.pattern);
}

void BM_pcre2_compile(benchmark::State &state)
{
    const Case &c = kCases[state.range(0)];
    int error = 0;
    PCRE2_SIZE offset = 0;
    for (auto _ : state) {
        pcre2_code *code =
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(c.regex), PCRE2_ZERO_TERMINATED,
                          PCRE2_DOTALL, &error, &offset, nullptr);
        if (code == nullptr) std::abort();
        benchmark::DoNotOptimize(code);
        pcre2_code_free(code);
    }
    state.SetLabel(c.regex);
}

}  // namespace

BENCHMARK(BM_adu_patcomp_like)->DenseRange(0, 3);
BENCHMARK(BM_pcre2_compile)->DenseRange(0, 3);
BENCHMARK_MAIN();
