// The legacy LIKE matcher and the QUEL comparison over a million short
// values, side by side with the C library's fnmatch on the same globs.
#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "adf.h"
#include "adgstartup.h"
#include "adunum.h"
#include "aduquel.h"
#include "cm.h"

namespace {

struct Data {
    // A vector of max_align_t gives storage aligned for any type.
    std::vector<std::max_align_t> mem;
    AdfControlBlock cb{};
    std::vector<std::string> values;  // as varchar(16-64) bytes
    Data()
    {
        const int32_t size = adg_srv_size();
        // Rounding down and adding one element always gives at least size bytes; for example, size
        // 100 with a 16-byte max_align_t gives 7 elements, which is 112 bytes.
        mem.resize(static_cast<size_t>(size) / sizeof(std::max_align_t) + 1);
        // Nothing can run without the server block, so a failed startup aborts the program.
        if (adg_startup(mem.data(), size, nullptr, 0) != STATUS_OK) std::abort();
        // This assignment is made only after adg_startup has run.
        cb.server_block = Adf_globs;
        cb.max_string_length = 32000;
        CMset_charset("ISO88591");
        std::mt19937 rng(56);
        // Values are 16 to 64 lowercase letters, so most values do not match the "abc" patterns.
        std::uniform_int_distribution<int> len(16, 64), ch('a', 'z');
        values.resize(1000000);
        for (std::string &v : values) {
            v.resize(static_cast<size_t>(len(rng)));
            for (char &c : v) c = static_cast<char>(ch(rng));
        }
    }
};

Data &data()
{
    // This is not const because ad0_like takes the control block as a mutable pointer.
    static Data d;
    return d;
}

using uchar = unsigned char;

void like(benchmark::State &state, const char *pattern)
{
    Data &d = data();
    const std::string p = pattern;
    const auto *pb = reinterpret_cast<const uchar *>(p.data());
    for (auto _ : state) {
        int64_t hits = 0;
        for (const std::string &v : d.values) {
            const auto *vb = reinterpret_cast<const uchar *>(v.data());
            // r starts at 1, so a call that leaves it unchanged counts as no match; a hit is r ==
            // 0.
            uint32_t r = 1;
            ad0_like(&d.cb, vb, vb + v.size(), pb, pb + p.size(), nullptr, 0, &r);
            hits += r == 0;
        }
        // Passing hits to DoNotOptimize keeps the match loop from being removed.
        benchmark::DoNotOptimize(hits);
    }
    // The items count every value of every iteration, so the report gives matches tried per
    // second.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(d.values.size()));
}

void quel(benchmark::State &state, const char *glob)
{
    Data &d = data();
    std::string p = glob;
    // Each '*' becomes QPM_ANY_STRING, so the same glob text given to fnmatch can be used; "*abc*"
    // becomes the marker, a, b, c, then the marker again.
    for (char &c : p)
        if (c == '*') c = QPM_ANY_STRING;
    const auto *pb = reinterpret_cast<const uchar *>(p.data());
    for (auto _ : state) {
        int64_t hits = 0;
        for (const std::string &v : d.values) {
            const auto *vb = reinterpret_cast<const uchar *>(v.data());
            // A zero return counts as a match, the same as for fnmatch.
            hits += ad0_1lexc_pm1(vb, vb + v.size(), pb, pb + p.size(), 0, 0) == 0;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(d.values.size()));
}

void glob(benchmark::State &state, const char *pattern)
{
    Data &d = data();
    for (auto _ : state) {
        int64_t hits = 0;
        // fnmatch needs NUL-terminated strings, hence c_str(), and no flags are set.
        for (const std::string &v : d.values) hits += fnmatch(pattern, v.c_str(), 0) == 0;
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(d.values.size()));
}

// Each LIKE or QUEL pattern is followed by its fnmatch equivalent, with % or * in the same places;
// the names must differ, which is why the second "*abc*" glob is called star_abc_star_q.
BENCHMARK_CAPTURE(like, abc_pct, "abc%")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(glob, abc_star, "abc*")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(like, pct_abc_pct, "%abc%")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(glob, star_abc_star, "*abc*")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(like, pct_a_b_c_pct, "%a%b%c%")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(glob, star_a_b_c_star, "*a*b*c*")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(quel, a_star, "a*")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(glob, a_star, "a*")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(quel, star_abc_star, "*abc*")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(glob, star_abc_star_q, "*abc*")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
