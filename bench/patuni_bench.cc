// The code-unit pattern machine over 1M nvarchar values of 16 to 64 units,
// patterns compiled once, beside std::u16string_view on the same units in
// one run: '%abc%' beside find, 'ab%' beside a prefix compare.  Each row
// runs as an entry runs it: contexts queued, data area opened, machine
// run, data area closed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "adf.h"
#include "adgstartup.h"
#include "adupat.h"
#include "adustr.h"
#include "bench_facility.h"

namespace {

using bench_support::Facility;

// The shared facility with this benchmark's session settings.
Facility &facility()
{
    static bench_support::Facility &f = []() -> bench_support::Facility & {
        bench_support::Facility &g = bench_support::facility();
        g.cb.normal_form = 0;
        return g;
    }();
    return f;
}

constexpr size_t kRows = 1000000;

// nvarchar values (unit count, then units) back to back: lower-case
// letters with about one unit in eight from the Latin-1 and CJK ranges;
// one in eight holds "abc", one in four starts with "ab".
struct Rows {
    std::vector<uint16_t> units;
    std::vector<size_t> at;
    Rows()
    {
        std::mt19937 rng(55);
        for (size_t r = 0; r < kRows; ++r) {
            const size_t len = 16 + rng() % 49;
            std::u16string v;
            const size_t abc_at = rng() % 8 == 0 ? rng() % (len - 3) : len;
            while (v.size() < len) {
                if (v.size() >= abc_at && v.find(u"abc") == std::u16string::npos)
                    v += u"abc";
                else if (rng() % 8 == 0)
                    v += static_cast<char16_t>(rng() % 2 ? 0xE9 : 0x4E2D);
                else
                    v += static_cast<char16_t>('a' + rng() % 26);
            }
            if (rng() % 4 == 0) v[0] = u'a', v[1] = u'b';
            at.push_back(units.size());
            units.push_back(static_cast<uint16_t>(v.size()));
            units.insert(units.end(), v.begin(), v.end());
        }
    }
    DataValue value(size_t r)
    {
        uint16_t *p = units.data() + at[r];
        return DataValue{p, 2 + 2 * p[0], ADU_DT_NVARCHAR, 0, 0, 0};
    }
    std::u16string_view view(size_t r) const
    {
        const uint16_t *p = units.data() + at[r];
        return {reinterpret_cast<const char16_t *>(p + 1), p[0]};
    }
};

Rows &rows()
{
    static Rows r;
    return r;
}

const char16_t *const kPatterns[] = {u"%abc%", u"ab%"};

std::vector<uint16_t> compile(const char16_t *text)
{
    Facility &f = facility();
    std::u16string t = text;
    std::vector<uint16_t> b(1 + t.size());
    b[0] = static_cast<uint16_t>(t.size());
    std::memcpy(b.data() + 1, t.data(), 2 * t.size());
    DataValue pat{b.data(), static_cast<int32_t>(2 * b.size()), ADU_DT_NVARCHAR, 0, 0, 0};
    std::vector<uint16_t> buf(256);
    buf[0] = 256;
    SEA_CTX sea{};
    sea.pattern = reinterpret_cast<CompiledPattern *>(buf.data());
    if (adu_patcomp_like_uni(&f.cb, &pat, nullptr, 0, &sea) != 0) std::abort();
    adu_patcomp_free(&sea);
    return buf;
}

void BM_kind3(benchmark::State &state)
{
    Facility &f = facility();
    Rows &data = rows();
    std::vector<uint16_t> prog = compile(kPatterns[state.range(0)]);
    SEA_CTX sea;
    adu_pat_sea_init(&sea, reinterpret_cast<CompiledPattern *>(prog.data()));
    sea.exec_kind = 3;
    size_t matched = 0;
    for (auto _ : state) {
        matched = 0;
        for (size_t r = 0; r < kRows; ++r) {
            DataValue v = data.value(r);
            for (PatCtxList *l : {&sea.pending, &sea.stalled})
                while (PAT_CTX *c = adu_pat_take(l)) adu_pat_push(&sea.free_list, c);
            sea.flags = 0;
            sea.mark_begin = sea.mark_end = nullptr;
            sea.steps = sea.bytes_seen = 0;
            adu_patcomp_set_pats(&sea);
            PatternDataArea da;
            int32_t result = 1;
            if (adu_patda_init(&f.cb, &v, &sea, &da) == 0) adu_pat_execute_uni(&sea, &da, &result);
            adu_patda_term(&da);
            matched += result == 0;
        }
        benchmark::DoNotOptimize(matched);
    }
    adu_patcomp_free(&sea);
    state.counters["matched"] = static_cast<double>(matched);
}

void BM_u16string_view(benchmark::State &state)
{
    Rows &data = rows();
    size_t matched = 0;
    for (auto _ : state) {
        matched = 0;
        for (size_t r = 0; r < kRows; ++r) {
            const std::u16string_view v = data.view(r);
            matched += state.range(0) == 0 ? v.find(u"abc") != std::u16string_view::npos
                                           : v.starts_with(u"ab");
        }
        benchmark::DoNotOptimize(matched);
    }
    state.counters["matched"] = static_cast<double>(matched);
}

}  // namespace

BENCHMARK(BM_kind3)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_u16string_view)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
