// The pattern machines over 1M values of 16 to 64 characters, patterns
// compiled once, in one run: the code-unit machine beside
// std::u16string_view on the same units ('%abc%' beside find, 'ab%' beside a
// prefix compare); the collation-element machine beside ICU's string search
// with the root collator; the byte-collation machine with an identity table
// beside the plain machine on the same 8-bit values.  Each row runs as an
// entry runs it: contexts queued, data area opened, machine run, data area
// closed.
#include <benchmark/benchmark.h>
#include <unicode/ucol.h>
#include <unicode/usearch.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "adf.h"
#include "adgstartup.h"
#include "aducol.h"
#include "adupat.h"
#include "adustr.h"
#include "aduucol.h"
#include "bench_facility.h"

namespace {

using bench_support::Facility;

// The shared facility with this benchmark's session settings.
Facility &facility()
{
    // Runs once, on the first call. It turns normal_form off and loads the Unicode collation table
    // named "ducet" into the shared control block, so every compile and machine call given &f.cb
    // sees that table.
    static bench_support::Facility &f = []() -> bench_support::Facility & {
        bench_support::Facility &g = bench_support::facility();
        g.cb.normal_form = 0;
        UnicodeCollationTable *table = nullptr;
        // The machines below depend on the table. A failed load, or a call that returns 0 but
        // leaves the pointer null, stops the program before any benchmark runs.
        if (aduucolinit("ducet", &table, nullptr) != 0 || table == nullptr) {
            std::fprintf(stderr, "patuni_bench: the ducet table cannot be loaded\n");
            std::abort();
        }
        g.cb.unicode_collation = table;
        return g;
    }();
    return f;
}

constexpr size_t kRows = 1000000;

// nvarchar values (unit count, then units) back to back: lower-case
// letters with about one unit in eight from the Latin-1 and CJK ranges;
// one in eight holds "abc", one in four starts with "ab".
struct Rows {
    // Each row takes 1 + n entries in units: the unit count n, then the n units. at[r] is the
    // index of row r's count.
    std::vector<uint16_t> units;
    std::vector<size_t> at;
    Rows()
    {
        // The fixed seed gives every run and every benchmark the same million rows.
        std::mt19937 rng(55);
        for (size_t r = 0; r < kRows; ++r) {
            const size_t len = 16 + rng() % 49;
            std::u16string v;
            // One row in eight picks an insert position from 0 to len-4, so the three units fit
            // before len. Otherwise abc_at equals len and no insert happens. The find() check
            // inserts at most one "abc", but random letters can still spell one.
            const size_t abc_at = rng() % 8 == 0 ? rng() % (len - 3) : len;
            while (v.size() < len) {
                if (v.size() >= abc_at && v.find(u"abc") == std::u16string::npos)
                    v += u"abc";
                else if (rng() % 8 == 0)
                    v += static_cast<char16_t>(rng() % 2 ? 0xE9 : 0x4E2D);
                else
                    v += static_cast<char16_t>('a' + rng() % 26);
            }
            // len is at least 16, so v[1] always exists. The comma operator sets both units in one
            // statement.
            if (rng() % 4 == 0) v[0] = u'a', v[1] = u'b';
            at.push_back(units.size());
            // The count fits in one unit because len is at most 64.
            units.push_back(static_cast<uint16_t>(v.size()));
            units.insert(units.end(), v.begin(), v.end());
        }
    }
    DataValue value(size_t r)
    {
        uint16_t *p = units.data() + at[r];
        // The length is in bytes and includes the count unit. For example, a row of 20 units gives
        // 2 + 40 = 42.
        return DataValue{p, 2 + 2 * p[0], ADU_DT_NVARCHAR, 0, 0, 0};
    }
    std::u16string_view view(size_t r) const
    {
        const uint16_t *p = units.data() + at[r];
        // The view skips the count unit, so the same units reach ICU and std::u16string_view
        // without the prefix.
        return {reinterpret_cast<const char16_t *>(p + 1), p[0]};
    }
};

Rows &rows()
{
    // Built on the first call only. BM_kind3, BM_kind4, BM_icu_usearch, BM_u16string_view and
    // ByteRows all share it.
    static Rows r;
    return r;
}

const char16_t *const kPatterns[] = {u"%abc%", u"ab%"};

// Builds the pattern as an nvarchar value (count unit, then units). It compiles into a 256-unit
// buffer whose first word holds 256 before the call. The returned buffer is what adu_pat_sea_init
// later points at, so it must outlive the search state.
std::vector<uint16_t> compile(const char16_t *text, uint32_t flags = 0)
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
    if (adu_patcomp_like_uni(&f.cb, &pat, nullptr, flags, &sea) != 0) std::abort();
    adu_patcomp_free(&sea);
    return buf;
}

// Runs one search over the value with the machine of the kind.
bool search(Facility &f, SEA_CTX &sea, DataValue &v,
            int32_t (*machine)(SEA_CTX *, PatternDataArea *, int32_t *))
{
    // Moves every context from the pending and stalled lists back to the free list. This way one
    // SEA_CTX can serve each row without carrying contexts over.
    for (PatCtxList *l : {&sea.pending, &sea.stalled})
        while (PAT_CTX *c = adu_pat_take(l)) adu_pat_push(&sea.free_list, c);
    sea.flags = 0;
    sea.mark_begin = sea.mark_end = nullptr;
    sea.steps = sea.bytes_seen = 0;
    // Runs after the reset above, so each row starts from the compiled pattern with cleared flags,
    // marks and counters.
    adu_patcomp_set_pats(&sea);
    PatternDataArea da;
    int32_t result = 1;
    // result starts at 1, so a data area that fails to open counts as no match. adu_patda_term
    // runs either way.
    if (adu_patda_init(&f.cb, &v, &sea, &da) == 0) machine(&sea, &da, &result);
    adu_patda_term(&da);
    return result == 0;
}

void BM_kind4(benchmark::State &state)
{
    Facility &f = facility();
    Rows &data = rows();
    // The hint is shifted into the high 16 bits of the flags, which selects the collation-element
    // form at compile time. exec_kind 4 then matches adu_pat_execute_uniCE.
    std::vector<uint16_t> prog = compile(kPatterns[state.range(0)], AD_PAT_HINT_UNICODE_CE << 16);
    SEA_CTX sea;
    adu_pat_sea_init(&sea, reinterpret_cast<CompiledPattern *>(prog.data()));
    sea.exec_kind = 4;
    size_t matched = 0;
    // matched restarts at zero on each pass, so the counter reports one pass over the rows, not a
    // total.
    for (auto _ : state) {
        matched = 0;
        for (size_t r = 0; r < kRows; ++r) {
            DataValue v = data.value(r);
            matched += search(f, sea, v, adu_pat_execute_uniCE);
        }
        benchmark::DoNotOptimize(matched);
    }
    // Releases the search state only after the last pass. prog is still alive here because the
    // state points into it.
    adu_patcomp_free(&sea);
    state.counters["matched"] = static_cast<double>(matched);
}

// ICU's string search with the root collator: a hit anywhere for
// '%abc%', a hit at the start for 'ab%'.
void BM_icu_usearch(benchmark::State &state)
{
    Rows &data = rows();
    UErrorCode st = U_ZERO_ERROR;
    // An empty locale name opens the root collator.
    UCollator *coll = ucol_open("", &st);
    const std::u16string_view needle = state.range(0) == 0 ? u"abc" : u"ab";
    // The search object is opened on row 0's text; each row then swaps its own text in with
    // usearch_setText.
    const std::u16string_view first = data.view(0);
    UStringSearch *us =
        usearch_openFromCollator(needle.data(), static_cast<int32_t>(needle.size()), first.data(),
                                 static_cast<int32_t>(first.size()), coll, nullptr, &st);
    if (U_FAILURE(st)) std::abort();
    size_t matched = 0;
    for (auto _ : state) {
        matched = 0;
        for (size_t r = 0; r < kRows; ++r) {
            const std::u16string_view v = data.view(r);
            usearch_setText(us, v.data(), static_cast<int32_t>(v.size()), &st);
            const int32_t at = usearch_first(us, &st);
            // For 'ab%', only a first hit at index 0 counts. For '%abc%', any hit counts.
            matched += state.range(0) == 0 ? at != USEARCH_DONE : at == 0;
        }
        benchmark::DoNotOptimize(matched);
    }
    usearch_close(us);
    ucol_close(coll);
    state.counters["matched"] = static_cast<double>(matched);
}

// The same rows as 8-bit varchar values (the CJK unit as 'z').
struct ByteRows {
    // Same layout as the varchar values elsewhere: a two-byte little-endian count, then one byte
    // per unit. Any unit of 0x80 or above becomes 'z'.
    std::vector<uint8_t> bytes;
    std::vector<size_t> at;
    ByteRows()
    {
        Rows &u = rows();
        for (size_t r = 0; r < kRows; ++r) {
            const std::u16string_view v = u.view(r);
            at.push_back(bytes.size());
            const uint16_t n = static_cast<uint16_t>(v.size());
            bytes.push_back(static_cast<uint8_t>(n & 0xFF));
            bytes.push_back(static_cast<uint8_t>(n >> 8));
            for (char16_t c : v) bytes.push_back(c < 0x80 ? static_cast<uint8_t>(c) : 'z');
        }
    }
    DataValue value(size_t r)
    {
        uint8_t *p = bytes.data() + at[r];
        // The count is rebuilt from its two bytes, and the 2 adds the count itself.
        return DataValue{p, 2 + (p[0] | (p[1] << 8)), ADU_DT_VARCHAR, 0, 0, 0};
    }
};

ByteRows &byte_rows()
{
    // Built on first use. That first builds rows(), which it copies.
    static ByteRows r;
    return r;
}

// A byte collation whose weight is the byte itself.
ByteCollationTable *identity_table()
{
    static std::vector<uint8_t> mem = [] {
        // The extra 8 zero bytes pad the table past its declared size. Every field other than the
        // weights and the magic stays zero.
        std::vector<uint8_t> m(sizeof(ByteCollationTable) + 8, 0);
        auto *t = reinterpret_cast<ByteCollationTable *>(m.data());
        // Weight equals byte, so the collation orders bytes as the plain machine does.
        for (int i = 0; i < 256; ++i) t->bct_weights[i] = static_cast<int16_t>(i);
        t->bct_magic = static_cast<int16_t>(BYTE_COLLATION_MAGIC);
        return m;
    }();
    return reinterpret_cast<ByteCollationTable *>(mem.data());
}

std::vector<uint16_t> compile8(const char16_t *text, uint32_t flags)
{
    Facility &f = facility();
    // Each pattern unit is narrowed to a byte; both patterns are ASCII. Only the low count byte is
    // set, since the patterns are far shorter than 256.
    std::vector<uint8_t> b{0, 0};
    for (const char16_t *c = text; *c; ++c) b.push_back(static_cast<uint8_t>(*c));
    b[0] = static_cast<uint8_t>(b.size() - 2);
    DataValue pat{b.data(), static_cast<int32_t>(b.size()), ADU_DT_VARCHAR, 0, 0, 0};
    std::vector<uint16_t> buf(256);
    buf[0] = 256;
    SEA_CTX sea{};
    sea.pattern = reinterpret_cast<CompiledPattern *>(buf.data());
    // The collation table is set only for this compile and cleared before the abort check, so
    // later compiles in other benchmarks never see it.
    f.cb.byte_collation = identity_table();
    const int32_t s = adu_patcomp_like(&f.cb, &pat, nullptr, flags, &sea);
    f.cb.byte_collation = nullptr;
    if (s != 0) std::abort();
    adu_patcomp_free(&sea);
    return buf;
}

// The byte-collation machine (identity table) and the plain machine on the
// same 8-bit values: range(1) 1 for the collation.
void BM_bytes(benchmark::State &state)
{
    Facility &f = facility();
    ByteRows &data = byte_rows();
    const bool collate = state.range(1) != 0;
    std::vector<uint16_t> prog =
        compile8(kPatterns[state.range(0)], collate ? AD_PAT_HINT_COLLATE << 16 : 0);
    SEA_CTX sea;
    adu_pat_sea_init(&sea, reinterpret_cast<CompiledPattern *>(prog.data()));
    // exec_kind 2 pairs with adu_pat_execute_col and 0 with adu_pat_execute. The table stays set
    // for the whole timed loop, then is cleared.
    sea.exec_kind = collate ? 2 : 0;
    f.cb.byte_collation = collate ? identity_table() : nullptr;
    size_t matched = 0;
    for (auto _ : state) {
        matched = 0;
        for (size_t r = 0; r < kRows; ++r) {
            DataValue v = data.value(r);
            matched += search(f, sea, v, collate ? adu_pat_execute_col : adu_pat_execute);
        }
        benchmark::DoNotOptimize(matched);
    }
    f.cb.byte_collation = nullptr;
    adu_patcomp_free(&sea);
    state.counters["matched"] = static_cast<double>(matched);
}

void BM_kind3(benchmark::State &state)
{
    Facility &f = facility();
    Rows &data = rows();
    // Compiled with no hint, so the code-unit machine (exec_kind 3) compares raw units. The row
    // loop repeats the steps of search() inline.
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
            // starts_with requires C++20.
            matched += state.range(0) == 0 ? v.find(u"abc") != std::u16string_view::npos
                                           : v.starts_with(u"ab");
        }
        benchmark::DoNotOptimize(matched);
    }
    state.counters["matched"] = static_cast<double>(matched);
}

}  // namespace

// Arg 0 runs '%abc%' and Arg 1 runs 'ab%', as indexed into kPatterns.
BENCHMARK(BM_kind3)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_u16string_view)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_kind4)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_icu_usearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Each pair is {pattern, collate}: both patterns with the identity collation, then both on the
// plain machine.
BENCHMARK(BM_bytes)->Args({0, 1})->Args({1, 1})->Args({0, 0})->Args({1, 0})->Unit(
    benchmark::kMillisecond);

BENCHMARK_MAIN();
