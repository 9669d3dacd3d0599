// Unicode collation: sort keys and comparisons of 10,000 short mixed
// strings (Latin with accents, Greek, Cyrillic, digits, blanks, a little
// CJK) under the `ducet` table, side by side with ICU's root collator
// (ucol_getSortKey, ucol_strcoll; used for speed only), and the comparison
// of byte-equal strings against a plain length-and-memcmp baseline.
#include <benchmark/benchmark.h>
#include <unicode/ucol.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "adf.h"
#include "aduucol.h"

namespace {

using U16 = std::vector<uint16_t>;

const std::vector<U16> &strings()
{
    // Built once: 10,000 strings of 3 to 12 code units drawn from the 50-entry alphabet.
    static const std::vector<U16> all = [] {
        const uint16_t alphabet[] = {
            'a',   'b',   'c',    'd',    'e',   'f',   'g',   'h',   'i',   'k',
            'l',   'm',   'n',    'o',    'r',   's',   't',   'u',   'A',   'B',
            'E',   'S',   'T',    ' ',    '-',   '0',   '1',   '7',   0xE9,  0xE8,
            0xF4,  0xFC,  0xE7,   0xDF,   0x3B1, 0x3B2, 0x3B3, 0x3BA, 0x430, 0x431,
            0x432, 0x44F, 0x4E2D, 0x6587, 0x301, 0xC9,  0x3A9, 'x',   'y',   'z'};
        // mt19937 with a fixed seed gives one sequence everywhere, though
        // uniform_int_distribution's mapping may differ between standard libraries.
        std::mt19937 gen(20261214);
        std::uniform_int_distribution<size_t> len(3, 12), pick(0, std::size(alphabet) - 1);
        std::vector<U16> v(10000);
        for (U16 &s : v) {
            s.resize(len(gen));
            for (uint16_t &u : s) u = alphabet[pick(gen)];
            // Keeps 0x301 from being a string's first unit; it can still appear further in.
            if (s[0] == 0x301) s[0] = 'q';
        }
        return v;
    }();
    return all;
}

struct Session {
    AdfControlBlock cb{};
    UnicodeCollationTable *table = nullptr;
    Session()
    {
        // A nonzero status or a null table ends the run with a message, since every adu benchmark
        // reaches the table through cb.
        if (aduucolinit("ducet", &table, nullptr) != 0 || !table) {
            std::fprintf(stderr, "ucol_bench: the ducet table cannot be loaded\n");
            std::abort();
        }
        cb.unicode_collation = table;
    }
};

Session &session()
{
    // Loaded once, when the first adu benchmark calls session() before its timed loop, so loading
    // is never timed.
    static Session s;
    return s;
}

UCollator *icu()
{
    static UCollator *c = [] {
        UErrorCode st = U_ZERO_ERROR;
        // An empty locale name opens ICU's root collator; it is created once and reused by both
        // ICU benchmarks.
        UCollator *r = ucol_open("", &st);
        if (U_FAILURE(st)) std::abort();
        return r;
    }();
    return c;
}

void BM_Key_adu_umakeskey(benchmark::State &state)
{
    AdfControlBlock *cb = &session().cb;
    const auto &v = strings();
    uint16_t buf[ADU_CE_BUFFER];
    for (auto _ : state) {
        for (const U16 &s : v) {
            // k is reset to buf for every string because its address is passed, which lets the
            // call change where it points.
            uint16_t *k = buf;
            adu_umakeskey(cb, s.data(), s.data() + s.size(), &k, 1);
            benchmark::DoNotOptimize(k[0]);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(v.size()));
}
BENCHMARK(BM_Key_adu_umakeskey);

void BM_Key_icu_ucol_getSortKey(benchmark::State &state)
{
    UCollator *c = icu();
    const auto &v = strings();
    // 512 bytes of key room; ucol_getSortKey returns the full key length even when that exceeds
    // the buffer.
    uint8_t buf[512];
    for (auto _ : state) {
        for (const U16 &s : v) {
            const int32_t n = ucol_getSortKey(c, reinterpret_cast<const UChar *>(s.data()),
                                              int32_t(s.size()), buf, sizeof buf);
            benchmark::DoNotOptimize(n);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(v.size()));
}
BENCHMARK(BM_Key_icu_ucol_getSortKey);

void BM_Compare_aduucmp(benchmark::State &state)
{
    AdfControlBlock *cb = &session().cb;
    const auto &v = strings();
    for (auto _ : state) {
        // Compares each string with its successor: 9,999 comparisons per pass over 10,000 strings,
        // matching the v.size() - 1 items reported.
        for (size_t i = 0; i + 1 < v.size(); ++i) {
            int32_t r;
            aduucmp(cb, 0, v[i].data(), v[i].data() + v[i].size(), v[i + 1].data(),
                    v[i + 1].data() + v[i + 1].size(), &r, 1);
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(v.size() - 1));
}
BENCHMARK(BM_Compare_aduucmp);

void BM_Compare_icu_ucol_strcoll(benchmark::State &state)
{
    UCollator *c = icu();
    const auto &v = strings();
    for (auto _ : state) {
        // The same neighbouring pairs as the aduucmp benchmark, so the two rates compare directly.
        for (size_t i = 0; i + 1 < v.size(); ++i) {
            const UCollationResult r = ucol_strcoll(
                c, reinterpret_cast<const UChar *>(v[i].data()), int32_t(v[i].size()),
                reinterpret_cast<const UChar *>(v[i + 1].data()), int32_t(v[i + 1].size()));
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(v.size() - 1));
}
BENCHMARK(BM_Compare_icu_ucol_strcoll);

// Byte-equal strings in separate buffers.
const std::vector<U16> &copies()
{
    // A copy of strings(), so each pair has equal contents in separate allocations and never
    // shares an address.
    static const std::vector<U16> c = strings();
    return c;
}

void BM_Equal_aduucmp(benchmark::State &state)
{
    AdfControlBlock *cb = &session().cb;
    const auto &v = strings();
    const auto &w = copies();
    for (auto _ : state) {
        // Compares string i with its own copy, 10,000 equal pairs per pass.
        for (size_t i = 0; i < v.size(); ++i) {
            int32_t r;
            aduucmp(cb, 0, v[i].data(), v[i].data() + v[i].size(), w[i].data(),
                    w[i].data() + w[i].size(), &r, 1);
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(v.size()));
}
BENCHMARK(BM_Equal_aduucmp);

// noinline keeps the baseline a real call, as aduucmp is, so the loop cannot fold it away.
__attribute__((noinline)) int32_t memcmp_baseline(const uint16_t *a, const uint16_t *ae,
                                                  const uint16_t *b, const uint16_t *be)
{
    const size_t la = size_t(ae - a), lb = size_t(be - b);
    // Different lengths decide first, shorter before longer; equal lengths compare la * 2 bytes
    // because each unit is two bytes. Every pair here is equal, so the result is always 0.
    if (la != lb) return la < lb ? -1 : 1;
    return std::memcmp(a, b, la * 2);
}

void BM_Equal_memcmp_baseline(benchmark::State &state)
{
    const auto &v = strings();
    const auto &w = copies();
    for (auto _ : state) {
        for (size_t i = 0; i < v.size(); ++i) {
            int32_t r = memcmp_baseline(v[i].data(), v[i].data() + v[i].size(), w[i].data(),
                                        w[i].data() + w[i].size());
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(v.size()));
}
BENCHMARK(BM_Equal_memcmp_baseline);

}  // namespace

BENCHMARK_MAIN();
