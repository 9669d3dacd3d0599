// Character locate and position in single-byte data (1 KiB, a 4-byte
// pattern near the end) beside glibc memmem, and replace in 1 KiB beside a
// std::string find/append loop, each pair in one run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "adustrfn.h"
#include "cm.h"

namespace {

constexpr int kBytes = 1024, kAt = 1000;

struct Text {
    std::string text;
    std::vector<unsigned char> buf;
    DataValue d{};
    void set(const std::string &t, int32_t room)
    {
        text = t;
        buf.assign(2 + static_cast<size_t>(room), 0);
        const uint16_t n = static_cast<uint16_t>(t.size());
        std::memcpy(buf.data(), &n, 2);
        std::memcpy(buf.data() + 2, t.data(), t.size());
        d.db_data = buf.data();
        d.db_length = static_cast<int32_t>(buf.size());
        d.db_datatype = 21;
    }
};

std::string sample()
{
    std::string s;
    for (int i = 0; i < kBytes; ++i) s.push_back(static_cast<char>('a' + i % 26));
    s.replace(kAt, 4, "WXYZ");
    return s;
}

struct Search {
    Text s, p;
    int32_t answer = 0;
    DataValue r{};
    Search()
    {
        CMset_charset("ISO88591");
        s.set(sample(), kBytes);
        p.set("WXYZ", 4);
        r.db_data = &answer;
        r.db_length = 4;
        r.db_datatype = 30;
    }
};

void BM_locate(benchmark::State &state)
{
    Search v;
    AdfControlBlock cb{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(adu_8strlocate(&cb, &v.s.d, &v.p.d, &v.r));
        benchmark::DoNotOptimize(v.answer);
    }
    if (v.answer != kAt + 1) state.SkipWithError("wrong answer");
}

void BM_position(benchmark::State &state)
{
    Search v;
    AdfControlBlock cb{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(adu_25strposition(&cb, &v.p.d, &v.s.d, &v.r));
        benchmark::DoNotOptimize(v.answer);
    }
    if (v.answer != kAt + 1) state.SkipWithError("wrong answer");
}

void BM_memmem(benchmark::State &state)
{
    Search v;
    for (auto _ : state) {
        const void *hit = memmem(v.s.text.data(), v.s.text.size(), v.p.text.data(), 4);
        benchmark::DoNotOptimize(hit);
    }
}

struct Replace {
    Text s, o, n, r;
    Replace()
    {
        CMset_charset("ISO88591");
        std::string t;
        for (int i = 0; i < kBytes; ++i) t.push_back(static_cast<char>('a' + i % 26));
        s.set(t, kBytes);
        o.set("klm", 3);
        n.set("KLM", 3);
        r.set("", kBytes);
    }
};

void BM_replace(benchmark::State &state)
{
    Replace v;
    AdfControlBlock cb{};
    cb.string_truncation = 3;
    for (auto _ : state) {
        benchmark::DoNotOptimize(adu_29replace(&cb, &v.s.d, &v.o.d, &v.n.d, &v.r.d));
        benchmark::ClobberMemory();
    }
}

void BM_string_replace(benchmark::State &state)
{
    Replace v;
    std::string out;
    out.reserve(kBytes);
    for (auto _ : state) {
        out.clear();
        size_t at = 0;
        for (size_t hit; (hit = v.s.text.find("klm", at)) != std::string::npos; at = hit + 3) {
            out.append(v.s.text, at, hit - at);
            out.append("KLM");
        }
        out.append(v.s.text, at, std::string::npos);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_locate);
BENCHMARK(BM_position);
BENCHMARK(BM_memmem);
BENCHMARK(BM_replace);
BENCHMARK(BM_string_replace);

}  // namespace

BENCHMARK_MAIN();
