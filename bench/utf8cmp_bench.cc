// Comparison of UTF-8 character values under the `ducet` table, and the
// case mapping of varchar values, side by side with their references in
// one run: adu_nvchr_utf8comp against ICU's root collator
// (ucol_strcollUTF8) and a memcmp baseline, on pairs equal but for
// trailing blanks, pairs sharing a long prefix and pairs differing early;
// adu_str_casemap (upper) over 10,000 varchars against ICU's u_strToUpper
// with the conversion to UTF-16 and back.
#include <benchmark/benchmark.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "adf.h"
#include "adustr.h"
#include "aduucol.h"
#include "cmucs2.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Builds a varchar value: a 2-byte count in host byte order, then the bytes. The size is cast to
// 16 bits, so a string over 65535 bytes would wrap; the texts here stay far below that.
Bytes varchar(const std::string &s)
{
    Bytes b(2 + s.size());
    const uint16_t n = static_cast<uint16_t>(s.size());
    std::memcpy(b.data(), &n, 2);
    std::memcpy(b.data() + 2, s.data(), s.size());
    return b;
}

// Each piece is one or two bytes, so a text of n pieces is between n + 2 and 2n + 2 bytes once the
// two end letters are added. For example, 20 pieces give 22 to 42 bytes.
std::string random_text(std::mt19937 &gen, size_t chars)
{
    static const char *const pieces[] = {"a",        "b",        "c",        "e",        "n",
                                         "o",        "s",        "t",        "r",        " ",
                                         "\xC3\xA9", "\xC3\xA8", "\xC3\xB6", "\xC3\xA7", "\xCE\xB1",
                                         "\xCE\xB2", "\xD0\xB0", "\xD0\xB1"};
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
    std::string s;
    for (size_t i = 0; i < chars; ++i) s += pieces[pick(gen)];
    // The end letters keep random blanks off both ends, so in a trailing pair the four added
    // blanks are the only trailing blanks.
    return "x" + s + "z";  // no leading or trailing blank
}

// The pairs as strings (for ICU) and as varchar values laid one after the
// other in one buffer, as rows of a page would be.
struct Pairs {
    std::vector<std::string> a, b;
    Bytes arena;
    // These hold offsets, not pointers, because arena reallocates as add appends, and earlier
    // pointers would dangle.
    std::vector<size_t> oa, ob;
    void add(const std::string &x, const std::string &y)
    {
        a.push_back(x);
        b.push_back(y);
        oa.push_back(arena.size());
        const Bytes vx = varchar(x);
        arena.insert(arena.end(), vx.begin(), vx.end());
        ob.push_back(arena.size());
        const Bytes vy = varchar(y);
        arena.insert(arena.end(), vy.begin(), vy.end());
    }
    // The pointer is non-const because DataValue is built from it. The callers only read through
    // it.
    unsigned char *va(size_t i) const { return const_cast<unsigned char *>(arena.data() + oa[i]); }
    unsigned char *vb(size_t i) const { return const_cast<unsigned char *>(arena.data() + ob[i]); }
    // The full varchar size, count plus its 2-byte header; "abc" gives 5.
    static int32_t size(const unsigned char *v)
    {
        uint16_t n;
        std::memcpy(&n, v, 2);
        return 2 + n;
    }
};

enum Kind { kTrailing, kPrefix, kEarly };

const Pairs &pairs(Kind k)
{
    // Built once, on first use. All three kinds draw from one generator in this order, so
    // reordering the add calls changes every kind's data.
    static const std::array<Pairs, 3> all = [] {
        std::array<Pairs, 3> p;
        std::mt19937 gen(20261214);
        std::uniform_int_distribution<size_t> len(20, 60);
        for (int i = 0; i < 10000; ++i) {
            const std::string s = random_text(gen, len(gen));
            // Equal but for four trailing blanks on the right-hand value.
            p[kTrailing].add(s, s + "    ");
            const std::string prefix = random_text(gen, 200);
            // A shared prefix of 200 pieces, then the two values differ in their last two
            // characters.
            p[kPrefix].add(prefix + "\xC3\xA9"
                                    "b",
                           prefix + "ea");
            // The two values differ at their first character.
            p[kEarly].add("e" + s, "\xC3\xA9" + random_text(gen, len(gen)));
        }
        return p;
    }();
    return all[k];
}

// Holds the loaded table, the control block pointing to it, and an ICU root collator shared by all
// benchmarks.
struct Session {
    AdfControlBlock cb{};
    UnicodeCollationTable *table = nullptr;
    UCollator *icu = nullptr;
    Session()
    {
        // Both the status and the table pointer are checked. On failure it aborts, so no benchmark
        // is timed against a missing table.
        if (aduucolinit("ducet", &table, nullptr) != 0 || !table) {
            std::fprintf(stderr, "utf8cmp_bench: the ducet table cannot be loaded\n");
            std::abort();
        }
        cb.unicode_collation = table;
        cb.string_truncation = ADF_TRUNC_ERROR;
        cb.normal_form = 1;
        cb.max_string_length = 32000;
        UErrorCode st = U_ZERO_ERROR;
        icu = ucol_open("", &st);
        if (U_FAILURE(st)) std::abort();
    }
};

Session &session()
{
    // Created by whichever benchmark runs first. It lives until exit, and the collator is not
    // closed.
    static Session s;
    return s;
}

void run_adu(benchmark::State &state, Kind k)
{
    Session &s = session();
    const Pairs &p = pairs(k);
    for (auto _ : state) {
        for (size_t i = 0; i < p.oa.size(); ++i) {
            // Each DataValue points into the arena, and its length includes the 2-byte header.
            DataValue a{p.va(i), Pairs::size(p.va(i)), 21, 0, 1, 0};
            DataValue b{p.vb(i), Pairs::size(p.vb(i)), 21, 0, 1, 0};
            int32_t r = 0;
            // A nonzero status aborts the run, so an error path is never timed as a comparison.
            if (adu_nvchr_utf8comp(&s.cb, 0, &a, &b, &r) != 0) std::abort();
            benchmark::DoNotOptimize(r);
        }
    }
    // Items are pairs per iteration, so adu, ICU and memcmp rates over one kind can be compared
    // directly.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(p.oa.size()));
}

void run_icu(benchmark::State &state, Kind k)
{
    UCollator *c = session().icu;
    const Pairs &p = pairs(k);
    for (auto _ : state) {
        // One status serves all pairs of an iteration. ICU calls do nothing once it holds a
        // failure, so checking after the loop catches any failure.
        UErrorCode st = U_ZERO_ERROR;
        for (size_t i = 0; i < p.a.size(); ++i) {
            const UCollationResult r =
                ucol_strcollUTF8(c, p.a[i].data(), static_cast<int32_t>(p.a[i].size()),
                                 p.b[i].data(), static_cast<int32_t>(p.b[i].size()), &st);
            benchmark::DoNotOptimize(r);
        }
        if (U_FAILURE(st)) std::abort();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(p.a.size()));
}

void run_memcmp(benchmark::State &state, Kind k)
{
    const Pairs &p = pairs(k);
    for (auto _ : state) {
        // The same varchar values: counts, then memcmp of the shorter.
        for (size_t i = 0; i < p.oa.size(); ++i) {
            uint16_t na, nb;
            std::memcpy(&na, p.va(i), 2);
            std::memcpy(&nb, p.vb(i), 2);
            // Compares the shorter length, then lets the count decide. A trailing-blank pair
            // therefore has the longer value sort after.
            int r = std::memcmp(p.va(i) + 2, p.vb(i) + 2, std::min(na, nb));
            if (r == 0) r = int(na) - int(nb);
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(p.oa.size()));
}

void BM_Trailing_adu_nvchr_utf8comp(benchmark::State &st) { run_adu(st, kTrailing); }
void BM_Trailing_memcmp(benchmark::State &st) { run_memcmp(st, kTrailing); }
void BM_Trailing_icu_ucol_strcollUTF8(benchmark::State &st) { run_icu(st, kTrailing); }
void BM_Prefix_adu_nvchr_utf8comp(benchmark::State &st) { run_adu(st, kPrefix); }
void BM_Prefix_icu_ucol_strcollUTF8(benchmark::State &st) { run_icu(st, kPrefix); }
void BM_Prefix_memcmp(benchmark::State &st) { run_memcmp(st, kPrefix); }
void BM_Early_adu_nvchr_utf8comp(benchmark::State &st) { run_adu(st, kEarly); }
void BM_Early_icu_ucol_strcollUTF8(benchmark::State &st) { run_icu(st, kEarly); }
void BM_Early_memcmp(benchmark::State &st) { run_memcmp(st, kEarly); }
BENCHMARK(BM_Trailing_adu_nvchr_utf8comp);
BENCHMARK(BM_Trailing_memcmp);
BENCHMARK(BM_Trailing_icu_ucol_strcollUTF8);
BENCHMARK(BM_Prefix_adu_nvchr_utf8comp);
BENCHMARK(BM_Prefix_icu_ucol_strcollUTF8);
BENCHMARK(BM_Prefix_memcmp);
BENCHMARK(BM_Early_adu_nvchr_utf8comp);
BENCHMARK(BM_Early_icu_ucol_strcollUTF8);
BENCHMARK(BM_Early_memcmp);

// ---- case mapping ----

const std::vector<std::string> &case_texts()
{
    // A separate generator and seed, so these texts do not depend on the comparison pairs.
    static const std::vector<std::string> v = [] {
        std::mt19937 gen(42);
        std::uniform_int_distribution<size_t> len(8, 40);
        std::vector<std::string> r;
        for (int i = 0; i < 10000; ++i) r.push_back(random_text(gen, len(gen)));
        return r;
    }();
    return v;
}

void BM_Upper_adu_str_casemap(benchmark::State &state)
{
    Session &s = session();
    std::vector<Bytes> in;
    // The varchars are built before timing, so only the case mapping is measured.
    for (const std::string &t : case_texts()) in.push_back(varchar(t));
    // 512 bytes of room past the header. The longest input is 40 two-byte pieces plus 2, or 82
    // bytes, which leaves space for an upper-case form that grows.
    Bytes out(2 + 512);
    for (auto _ : state) {
        for (const Bytes &b : in) {
            DataValue src{
                const_cast<unsigned char *>(b.data()), static_cast<int32_t>(b.size()), 21, 0, 0, 0};
            DataValue dst{out.data(), static_cast<int32_t>(out.size()), 21, 0, 0, 0};
            if (adu_str_casemap(&s.cb, &src, &dst, CM_nat_upper_nat) != 0) std::abort();
        }
        // Keeps the last output observed once per iteration, so the mapping calls are not dropped.
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}
BENCHMARK(BM_Upper_adu_str_casemap);

void BM_Upper_icu_u_strToUpper_utf16_round_trip(benchmark::State &state)
{
    const auto &in = case_texts();
    // At most 82 input bytes give at most 82 UTF-16 units, well within 512.
    std::vector<UChar> u16(512), up(512);
    std::vector<char> out(1024);
    for (auto _ : state) {
        UErrorCode st = U_ZERO_ERROR;
        for (const std::string &t : in) {
            int32_t n = 0, m = 0;
            // All three conversions chain the same status, so one failure skips the rest and the
            // check after the loop catches it.
            u_strFromUTF8(u16.data(), 512, &n, t.data(), static_cast<int32_t>(t.size()), &st);
            const int32_t k = u_strToUpper(up.data(), 512, u16.data(), n, "", &st);
            u_strToUTF8(out.data(), 1024, &m, up.data(), k, &st);
            benchmark::DoNotOptimize(m);
        }
        if (U_FAILURE(st)) std::abort();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}
BENCHMARK(BM_Upper_icu_u_strToUpper_utf16_round_trip);

}  // namespace

// Supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
