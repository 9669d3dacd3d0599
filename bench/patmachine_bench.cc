// The pattern machines over 1M varchar values of 16 to 64 bytes, pattern
// compiled once, beside plain references on the same bytes in one run:
// '%abc%' beside glibc memmem, 'abc%' and 'a_c%' beside hand-written
// loops; ISO-8859-1 (single-byte machine) and UTF-8 (UTF-8 machine).  Each
// row runs as an entry runs it: contexts queued, data area opened,
// machine run, data area closed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "adf.h"
#include "adgstartup.h"
#include "adupat.h"
#include "adustr.h"
#include "cm.h"
#include "me.h"
#include "bench_facility.h"

namespace {

using bench_support::Facility;

// The shared facility with this benchmark's session settings.
Facility &facility()
{
    static bench_support::Facility &f = []() -> bench_support::Facility & {
        bench_support::Facility &g = bench_support::facility();
        g.cb.normal_form = 1;
        return g;
    }();
    return f;
}

constexpr size_t kRows = 1000000;

// 1M varchar values (count, then bytes) back to back; utf8 mixes in
// two-byte characters.  About one in eight holds "abc", one in four
// starts with 'a'.
struct Rows {
    std::vector<uint8_t> bytes;
    std::vector<size_t> at;
    explicit Rows(bool utf8)
    {
        std::mt19937 rng(54);
        const char *alpha = "abcdefghijklmnopqrstuvwxyz";
        for (size_t r = 0; r < kRows; ++r) {
            const size_t len = 16 + rng() % 49;
            std::string v;
            // "abc" goes in at a character start, never inside one.
            const size_t abc_at = rng() % 8 == 0 ? rng() % (len - 3) : len;
            while (v.size() < len) {
                if (v.size() >= abc_at && v.find("abc") == std::string::npos)
                    v += "abc";
                else if (utf8 && rng() % 8 == 0)
                    v += "\xC3\xA9";
                else
                    v += alpha[rng() % 26];
            }
            if (rng() % 4 == 0 && static_cast<uint8_t>(v[0]) < 0x80) v[0] = 'a';
            at.push_back(bytes.size());
            const uint16_t n = static_cast<uint16_t>(v.size());
            bytes.push_back(static_cast<uint8_t>(n & 0xFF));
            bytes.push_back(static_cast<uint8_t>(n >> 8));
            bytes.insert(bytes.end(), v.begin(), v.end());
        }
    }
    DataValue value(size_t r)
    {
        uint8_t *p = bytes.data() + at[r];
        uint16_t n;
        std::memcpy(&n, p, 2);
        return DataValue{p, n + 2, ADU_DT_VARCHAR, 0, 0, 0};
    }
};

Rows &rows(bool utf8)
{
    static Rows iso(false), u8(true);
    return utf8 ? u8 : iso;
}

const char *const kPatterns[] = {"%abc%", "abc%", "a_c%"};

std::vector<uint16_t> compile(const char *text)
{
    Facility &f = facility();
    const size_t n = std::strlen(text);
    std::vector<uint8_t> b(2 + n);
    const uint16_t count = static_cast<uint16_t>(n);
    std::memcpy(b.data(), &count, 2);
    std::memcpy(b.data() + 2, text, n);
    DataValue pat{b.data(), static_cast<int32_t>(b.size()), ADU_DT_VARCHAR, 0, 0, 0};
    std::vector<uint16_t> buf(256);
    buf[0] = 256;
    SEA_CTX sea{};
    sea.pattern = reinterpret_cast<CompiledPattern *>(buf.data());
    if (adu_patcomp_like(&f.cb, &pat, nullptr, 0, &sea) != 0) std::abort();
    adu_patcomp_free(&sea);
    return buf;
}

void BM_machine(benchmark::State &state)
{
    const bool utf8 = state.range(1) != 0;
    CMset_charset(utf8 ? "UTF8" : "ISO88591");
    Facility &f = facility();
    Rows &data = rows(utf8);
    std::vector<uint16_t> prog = compile(kPatterns[state.range(0)]);
    auto *pattern = reinterpret_cast<CompiledPattern *>(prog.data());
    SEA_CTX sea;
    adu_pat_sea_init(&sea, pattern);
    sea.exec_kind = utf8 ? 1 : 0;
    size_t matched = 0;
    for (auto _ : state) {
        matched = 0;
        for (size_t r = 0; r < kRows; ++r) {
            DataValue v = data.value(r);
            // The search state is reused: its contexts go back to the free list.
            for (PatCtxList *l : {&sea.pending, &sea.stalled})
                while (PAT_CTX *c = adu_pat_take(l)) adu_pat_push(&sea.free_list, c);
            sea.flags = 0;
            sea.mark_begin = sea.mark_end = nullptr;
            sea.steps = sea.bytes_seen = 0;
            adu_patcomp_set_pats(&sea);
            PatternDataArea da;
            int32_t result = 1;
            if (adu_patda_init(&f.cb, &v, &sea, &da) == 0)
                (utf8 ? adu_pat_execute_utf8 : adu_pat_execute)(&sea, &da, &result);
            adu_patda_term(&da);
            matched += result == 0;
        }
        benchmark::DoNotOptimize(matched);
    }
    adu_patcomp_free(&sea);
    state.counters["matched"] = static_cast<double>(matched);
}

// The references on the same bytes.
void BM_reference(benchmark::State &state)
{
    const bool utf8 = state.range(1) != 0;
    Rows &data = rows(utf8);
    const int64_t which = state.range(0);
    size_t matched = 0;
    for (auto _ : state) {
        matched = 0;
        for (size_t r = 0; r < kRows; ++r) {
            const uint8_t *p = data.bytes.data() + data.at[r];
            uint16_t n;
            std::memcpy(&n, p, 2);
            p += 2;
            bool hit;
            if (which == 0) {
                hit = memmem(p, n, "abc", 3) != nullptr;
            } else if (which == 1) {
                hit = n >= 3 && p[0] == 'a' && p[1] == 'b' && p[2] == 'c';
            } else {
                // a, any one character, c.
                size_t i = 1;
                if (n >= 1 && p[0] == 'a' && i < n) {
                    const uint8_t b = p[i];
                    i += !utf8 || b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
                }
                hit = n >= 3 && p[0] == 'a' && i < n && p[i] == 'c';
            }
            matched += hit;
        }
        benchmark::DoNotOptimize(matched);
    }
    state.counters["matched"] = static_cast<double>(matched);
}

// range(0): pattern 0 '%abc%', 1 'abc%', 2 'a_c%'; range(1): 0 ISO-8859-1, 1 UTF-8.
BENCHMARK(BM_machine)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_reference)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
