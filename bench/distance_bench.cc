// levenshtein over 10,000 short varchar pairs and over one pair of 2008
// bytes each, and jaro_winkler over 10,000 short pairs, each side by side
// with a plain baseline: the textbook two-row dynamic programme, and the
// same Jaro-Winkler written directly over the bytes.  Nothing is allocated
// by the routines (the counter "allocations": the change of the
// compatibility layer's live memory blocks over the run).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "adf.h"
#include "adgstartup.h"
#include "adustrphon.h"
#include "cm.h"
#include "me.h"

namespace {

constexpr size_t kPairs = 10000;

AdfControlBlock &session()
{
    // Built once, on the first call. The server block and the control block are never freed and
    // stay live for the whole process.
    static AdfControlBlock *cb = [] {
        CMset_charset("ISO88591");
        const int32_t size = adg_srv_size();
        // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded
        // up to 16; for example 100 becomes 112.
        void *block = std::aligned_alloc(16, (static_cast<size_t>(size) + 15) / 16 * 16);
        if (adg_startup(block, size, nullptr, 0) != STATUS_OK)
            throw std::runtime_error("facility start-up failed");
        auto *c = new AdfControlBlock{};
        c->server_block = Adf_globs;
        c->query_language = ADF_SQL;
        c->max_string_length = 32000;
        c->max_decimal_precision = 39;
        return c;
    }();
    return *cb;
}

// Varchar values over one byte store.
struct Values {
    std::vector<std::vector<unsigned char>> store;
    std::vector<DataValue> dv;
    // Copies s into a buffer as a 2-byte host-order length followed by the bytes.
    void add(const std::string &s)
    {
        std::vector<unsigned char> b(s.size() + 2);
        const uint16_t n = static_cast<uint16_t>(s.size());
        std::memcpy(b.data(), &n, 2);
        std::memcpy(b.data() + 2, s.data(), s.size());
        store.push_back(std::move(b));
    }
    // Must follow the last add. dv covers only the values stored by then, entry i describes
    // store[i], and db_length includes the 2-byte prefix.
    void finish()
    {
        for (auto &b : store) {
            DataValue v{};
            v.db_datatype = 21;
            v.db_length = static_cast<int32_t>(b.size());
            v.db_data = b.data();
            dv.push_back(v);
        }
    }
    // bytes and size skip the prefix, so the plain baselines see only the text.
    const unsigned char *bytes(size_t i) const { return store[i].data() + 2; }
    int32_t size(size_t i) const { return static_cast<int32_t>(store[i].size() - 2); }
};

std::string random_name(std::mt19937 &rng)
{
    // Names are 4 to 12 letters long, drawn from the eight letters a to h.
    std::uniform_int_distribution<int> len(4, 12), letter(0, 7);
    std::string s(static_cast<size_t>(len(rng)), 'a');
    for (char &c : s) c = static_cast<char>('a' + letter(rng));
    return s;
}

Values &short_pairs()
{
    static Values v = [] {
        Values x;
        std::mt19937 rng(7);
        // This stores 2 * kPairs values, and pair i is values 2i and 2i + 1, matching the indexing
        // in the benchmarks.
        for (size_t i = 0; i < 2 * kPairs; ++i) x.add(random_name(rng));
        x.finish();
        return x;
    }();
    return v;
}

Values &long_pair()
{
    static Values v = [] {
        Values x;
        std::mt19937 rng(9);
        std::uniform_int_distribution<int> letter(0, 3);
        for (int k = 0; k < 2; ++k) {
            // At 2008 bytes, each string is as long as the fixed rows of plain_levenshtein allow.
            std::string s(2008, 'a');
            for (char &c : s) c = static_cast<char>('a' + letter(rng));
            x.add(s);
        }
        x.finish();
        return x;
    }();
    return v;
}

// The textbook two-row edit distance.
int32_t plain_levenshtein(const unsigned char *a, int32_t na, const unsigned char *b, int32_t nb)
{
    // Two fixed rows of 2009 entries limit nb to 2008. Being thread_local and static, they cost no
    // allocation per call.
    static thread_local int32_t rows[2][2009];
    int32_t *prev = rows[0], *cur = rows[1];
    // The first row is the distance from the empty prefix of a: j insertions for the first j bytes
    // of b.
    for (int32_t j = 0; j <= nb; ++j) prev[j] = j;
    for (int32_t i = 1; i <= na; ++i) {
        cur[0] = i;
        for (int32_t j = 1; j <= nb; ++j)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] != b[j - 1])});
        std::swap(prev, cur);
    }
    // After the final swap prev holds the last row. With na = 0 no row is computed and the result
    // is nb.
    return prev[nb];
}

// Jaro-Winkler over bytes, written directly.
float plain_jaro_winkler(const unsigned char *a, int32_t na, const unsigned char *b, int32_t nb)
{
    // The match flags allow strings of up to 64 bytes; the short names used here are at most 12.
    unsigned char fa[64] = {}, fb[64] = {};
    // The match window is half the longer length less one, and zero up to length 3. For lengths 8
    // and 6 it is 3. With "ab" against "ba" the window is 0, no byte matches, and the score is 0.
    const int32_t w = std::max(na, nb) > 3 ? std::max(na, nb) / 2 - 1 : 0;
    int32_t m = 0;
    for (int32_t i = 0; i < na; ++i)
        for (int32_t j = std::max(0, i - w); j <= std::min(nb - 1, i + w); ++j)
            if (!fb[j] && a[i] == b[j]) {
                fa[i] = fb[j] = 1;
                ++m;
                break;
            }
    // Returning here keeps m nonzero for the divisions below.
    if (m == 0) return 0.0f;
    int32_t t = 0;
    // Walks the matched bytes of a and b in order. Each position where they differ counts toward
    // t, and t / 2 gives the transpositions.
    for (int32_t i = 0, j = 0; i < na; ++i)
        if (fa[i]) {
            while (!fb[j]) ++j;
            t += a[i] != b[j++];
        }
    const float mf = static_cast<float>(m);
    const float jaro = ((mf - t * 0.5f) / mf + (mf / na + mf / nb)) / 3.0f;
    int32_t l = 0;
    while (l < 4 && l < std::min(na, nb) && a[l] == b[l]) ++l;
    // The prefix bonus is 0.1 per common leading byte, up to 4. For "abcd" against "abdc": m = 4
    // and t = 2, so jaro = (0.75 + 1 + 1) / 3 ≈ 0.9167. The prefix l is 2, giving 0.2 × 0.0833 +
    // 0.9167 ≈ 0.9333.
    return l * 0.1f * (1.0f - jaro) + jaro;
}

void BM_levenshtein_short(benchmark::State &state)
{
    AdfControlBlock &cb = session();
    Values &v = short_pairs();
    int32_t d = 0;
    DataValue r{};
    r.db_datatype = 30;
    r.db_length = 4;
    r.db_data = &d;
    // The live block count is taken after session and the values are set up, so only the timed
    // calls affect the "allocations" difference.
    const int64_t live = MEtest_live_blocks();
    for (auto _ : state)
        for (size_t i = 0; i < kPairs; ++i) {
            adu_levenshtein_distance(&cb, &v.dv[2 * i], &v.dv[2 * i + 1], &r);
            benchmark::DoNotOptimize(d);
        }
    state.counters["allocations"] = static_cast<double>(MEtest_live_blocks() - live);
}

void BM_levenshtein_short_plain(benchmark::State &state)
{
    Values &v = short_pairs();
    for (auto _ : state)
        for (size_t i = 0; i < kPairs; ++i)
            benchmark::DoNotOptimize(plain_levenshtein(v.bytes(2 * i), v.size(2 * i),
                                                       v.bytes(2 * i + 1), v.size(2 * i + 1)));
}

void BM_levenshtein_2008(benchmark::State &state)
{
    AdfControlBlock &cb = session();
    Values &v = long_pair();
    int32_t d = 0;
    DataValue r{};
    r.db_datatype = 30;
    r.db_length = 4;
    r.db_data = &d;
    for (auto _ : state) {
        adu_levenshtein_distance(&cb, &v.dv[0], &v.dv[1], &r);
        benchmark::DoNotOptimize(d);
    }
}

void BM_levenshtein_2008_plain(benchmark::State &state)
{
    Values &v = long_pair();
    for (auto _ : state)
        benchmark::DoNotOptimize(plain_levenshtein(v.bytes(0), v.size(0), v.bytes(1), v.size(1)));
}

void BM_jaro_winkler_short(benchmark::State &state)
{
    AdfControlBlock &cb = session();
    Values &v = short_pairs();
    float f = 0;
    DataValue r{};
    r.db_datatype = 31;
    r.db_length = 4;
    r.db_data = &f;
    // A 64002-byte work value is allocated once, outside the loop, and passed to every call as the
    // routine's fourth argument.
    std::vector<unsigned char> work(64002);
    DataValue w{};
    w.db_datatype = 23;
    w.db_length = 64002;
    w.db_data = work.data();
    const int64_t live = MEtest_live_blocks();
    for (auto _ : state)
        for (size_t i = 0; i < kPairs; ++i) {
            adu_jarowinkler_distance_old(&cb, &v.dv[2 * i], &v.dv[2 * i + 1], &w, &r);
            benchmark::DoNotOptimize(f);
        }
    state.counters["allocations"] = static_cast<double>(MEtest_live_blocks() - live);
}

void BM_jaro_winkler_short_plain(benchmark::State &state)
{
    Values &v = short_pairs();
    for (auto _ : state)
        for (size_t i = 0; i < kPairs; ++i)
            benchmark::DoNotOptimize(plain_jaro_winkler(v.bytes(2 * i), v.size(2 * i),
                                                        v.bytes(2 * i + 1), v.size(2 * i + 1)));
}

}  // namespace

BENCHMARK(BM_levenshtein_short);
BENCHMARK(BM_levenshtein_short_plain);
BENCHMARK(BM_levenshtein_2008);
BENCHMARK(BM_levenshtein_2008_plain);
BENCHMARK(BM_jaro_winkler_short);
BENCHMARK(BM_jaro_winkler_short_plain);
BENCHMARK_MAIN();
