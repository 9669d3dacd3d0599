// locate and instr of nvarchar values (1,000 units, an 8-unit pattern near
// the end) beside std::u16string_view::find over the same units.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "adunvstr.h"

namespace {

// The 8-unit pattern is written at index 980 and ends at 987, leaving 12 units after it in the
// 1,000-unit text.
constexpr int kUnits = 1000, kAt = 980, kPattern = 8;

struct Values {
    std::u16string text, pattern;
    std::vector<unsigned char> s, p;
    // Both are 1: the search begins at the first unit and asks for the first match.
    int32_t start = 1, occurrence = 1;
    int32_t answer = 0;
    DataValue ds{}, dp{}, dstart{}, doccurrence{}, dresult{};

    // Writes the unit count into two bytes, then copies the units. d points into v, so v must
    // outlive d.
    static void fill(std::vector<unsigned char> &v, DataValue &d, const std::u16string &u)
    {
        const uint16_t n = static_cast<uint16_t>(u.size());
        v.assign(2 + 2 * u.size(), 0);
        std::memcpy(v.data(), &n, 2);
        std::memcpy(v.data() + 2, u.data(), 2 * u.size());
        d.db_data = v.data();
        d.db_length = static_cast<int32_t>(v.size());
        d.db_datatype = 27;
    }
    static void integer(DataValue &d, int32_t *x)
    {
        d.db_data = x;
        d.db_length = 4;
        d.db_datatype = 30;
    }
    Values()
    {
        // The text cycles through 'a' to 'z'. The pattern is upper case, so it matches only where
        // it is placed. replace overwrites 8 units and keeps the length at 1,000.
        for (int i = 0; i < kUnits; ++i) text.push_back(static_cast<char16_t>(u'a' + i % 26));
        // A pattern that occurs once, near the end.
        pattern = u"ZYXWVUTS";
        text.replace(kAt, kPattern, pattern);
        fill(s, ds, text);
        fill(p, dp, pattern);
        integer(dstart, &start);
        integer(doccurrence, &occurrence);
        integer(dresult, &answer);
    }
};

void BM_nvchr_locate(benchmark::State &state)
{
    Values v;
    AdfControlBlock cb{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(adu_nvchr_locate(&cb, &v.ds, &v.dp, &v.dresult));
        benchmark::DoNotOptimize(v.answer);
    }
    // Only the answer from the last iteration is checked. locate counts from 1, so the expected
    // value is 981.
    if (v.answer != kAt + 1) state.SkipWithError("wrong position");
}

void BM_nvchr_instr_4arg(benchmark::State &state)
{
    Values v;
    AdfControlBlock cb{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            adu_nvchr_instr_4arg(&cb, &v.ds, &v.dp, &v.dstart, &v.doccurrence, &v.dresult));
        benchmark::DoNotOptimize(v.answer);
    }
    if (v.answer != kAt + 1) state.SkipWithError("wrong position");
}

void BM_u16string_view_find(benchmark::State &state)
{
    Values v;
    for (auto _ : state) {
        std::u16string_view text(v.text), pattern(v.pattern);
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(pattern);
        benchmark::DoNotOptimize(text.find(pattern));
    }
    // find counts from 0, so the expected value is 980.
    if (std::u16string_view(v.text).find(v.pattern) != kAt) state.SkipWithError("wrong position");
}

}  // namespace

BENCHMARK(BM_nvchr_locate);
BENCHMARK(BM_nvchr_instr_4arg);
BENCHMARK(BM_u16string_view_find);
BENCHMARK_MAIN();
