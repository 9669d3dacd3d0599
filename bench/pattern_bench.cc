// LIKE, ILIKE and SIMILAR TO through the entry adu_like_all over 1M values
// of 16 to 64 bytes, in five data sets: ISO-8859-1, UTF-8 Latin, UTF-8
// Greek, UTF-8 CJK and UTF-16 (nvarchar compared by code unit).  Each shape
// runs with the pattern text (compiled per row) and with a pattern value
// compiled once by adu_like_comp; beside them, in the same run, PCRE2's
// interpreter and JIT on the equivalent anchored regular expression, and a
// naive iterative LIKE matcher (back to the last '%') for the LIKE shapes.
//
// The letters a, b, c of the shapes stand for the first three letters of
// each data set's alphabet, so every data set has its hits.  The counter
// "alloc_free" is 1 when one call of the entry on a value of the set
// asked the compatibility layer for no memory (a one-shot failure of the
// next request is armed and the call still succeeds).
#define PCRE2_CODE_UNIT_WIDTH 0
#include <benchmark/benchmark.h>
#include <pcre2.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "adf.h"
#include "adgstartup.h"
#include "adupat.h"
#include "bench_facility.h"
#include "cm.h"
#include "me.h"

namespace {

constexpr size_t kRows = 1000000;
constexpr uint32_t kSimilar = 4u << AD_PAT_MODE_SHIFT;

enum Set { kLatin1, kUtf8Latin, kUtf8Greek, kUtf8Cjk, kUtf16, kSets };
const char *const kSetNames[] = {"latin1", "utf8_latin", "utf8_greek", "utf8_cjk", "utf16"};

// The alphabet of each set as code points; the first three letters play
// a, b, c; upper[] holds their capitals (the same where the script has
// none).
struct Alphabet {
    std::vector<char32_t> letters;
    char32_t upper[3];
};

Alphabet alphabet(Set s)
{
    Alphabet a;
    if (s == kUtf8Greek) {
        for (char32_t c = U'\u03B1'; c <= U'\u03C9'; ++c)
            if (c != U'\u03C2') a.letters.push_back(c);
        a.upper[0] = U'\u0391';
        a.upper[1] = U'\u0392';
        a.upper[2] = U'\u0393';
    } else if (s == kUtf8Cjk) {
        for (char32_t c = U'\u4E00'; c < U'\u4E00' + 26; ++c) a.letters.push_back(c);
        for (int i = 0; i < 3; ++i) a.upper[i] = a.letters[static_cast<size_t>(i)];
    } else {
        for (char32_t c = U'a'; c <= U'z'; ++c) a.letters.push_back(c);
        if (s == kUtf8Latin)
            for (char32_t c : {U'\u00E9', U'\u00E8', U'\u00FC', U'\u00E7'}) a.letters.push_back(c);
        for (int i = 0; i < 3; ++i) a.upper[i] = U'A' + static_cast<char32_t>(i);
    }
    return a;
}

void put_utf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The bytes of a text of code points in the set's encoding.
std::string encode(Set s, const std::u32string &text)
{
    std::string out;
    for (char32_t c : text) {
        if (s == kLatin1) {
            out += static_cast<char>(c);
        } else if (s == kUtf16) {
            out += static_cast<char>(c & 0xFF);
            out += static_cast<char>(c >> 8);
        } else {
            put_utf8(out, c);
        }
    }
    return out;
}

// 1M varying values (count, then bytes) back to back.  About one in eight
// holds a b c somewhere, one in four starts with a.
struct Rows {
    std::vector<uint8_t> bytes;
    std::vector<size_t> at;
    Rows(Set s)
    {
        const Alphabet a = alphabet(s);
        std::mt19937 rng(63);
        const size_t unit = s == kLatin1 || s == kUtf8Latin ? 1 : s == kUtf8Greek ? 2 : 3;
        for (size_t r = 0; r < kRows; ++r) {
            // 16 to 64 bytes of the encoding.
            const size_t chars = (16 + rng() % 49) / (s == kUtf16 ? 2 : unit);
            std::u32string v;
            const size_t abc_at = rng() % 8 == 0 ? rng() % (chars - 3) : chars;
            while (v.size() < chars) {
                if (v.size() == abc_at)
                    v += std::u32string{a.letters[0], a.letters[1], a.letters[2]};
                else
                    v += a.letters[rng() % a.letters.size()];
            }
            if (rng() % 4 == 0) v[0] = a.letters[0];
            const std::string b = encode(s, v);
            at.push_back(bytes.size());
            const uint16_t n = static_cast<uint16_t>(s == kUtf16 ? v.size() : b.size());
            bytes.push_back(static_cast<uint8_t>(n & 0xFF));
            bytes.push_back(static_cast<uint8_t>(n >> 8));
            bytes.insert(bytes.end(), b.begin(), b.end());
        }
    }
    DataValue value(size_t r, Set s)
    {
        uint8_t *p = bytes.data() + at[r];
        uint16_t n;
        std::memcpy(&n, p, 2);
        if (s == kUtf16) return DataValue{p, 2 * n + 2, 27, 0, 7, 0};
        return DataValue{p, n + 2, 21, 0, 0, 0};
    }
    // The characters of row r without the count: bytes and their length.
    const uint8_t *text(size_t r, Set s, size_t *len) const
    {
        const uint8_t *p = bytes.data() + at[r];
        uint16_t n;
        std::memcpy(&n, p, 2);
        *len = s == kUtf16 ? 2u * n : n;
        return p + 2;
    }
};

Rows &rows(Set s)
{
    static Rows *all[kSets] = {};
    if (all[s] == nullptr) all[s] = new Rows(s);
    return *all[s];
}

// The shapes, written with a b c A B C; the regular expression beside
// each (anchored at the start by the match options).
struct Shape {
    const char *name;
    const char *like;
    uint32_t flags;
    const char *regex;
};
const Shape kShapes[] = {
    {"abc%", "abc%", 0, "abc"},
    {"%abc", "%abc", 0, ".*abc$"},
    {"%abc%", "%abc%", 0, ".*abc"},
    {"a_c%", "a_c%", 0, "a.c"},
    {"%a%b%c%", "%a%b%c%", 0, ".*a.*b.*c"},
    {"ILIKE ABC%", "ABC%", AD_PAT_WO_CASE, "abc"},
    {"SIMILAR (ab|cd)*e", "(ab|cd)*e", kSimilar, "(?:ab|cd)*e$"},
    {"SIMILAR [a-z]{3}%", "[a-z]{3}%", kSimilar, "[a-z]{3}"},
};
constexpr int kShapeCount = 8;

// A shape's text for the set: a b c (and A B C) become the set's letters;
// in SIMILAR TO d and e stay as they are (no data holds them in the
// non-Latin sets), z becomes the alphabet's last letter.
std::u32string spell(Set s, const char *text)
{
    const Alphabet a = alphabet(s);
    std::u32string out;
    for (const char *p = text; *p; ++p) {
        const char c = *p;
        if (c >= 'a' && c <= 'c')
            out += a.letters[static_cast<size_t>(c - 'a')];
        else if (c >= 'A' && c <= 'C')
            out += a.upper[c - 'A'];
        else if (c == 'z' && s != kLatin1 && s != kUtf8Latin)
            out += a.letters.back();
        else
            out += static_cast<char32_t>(static_cast<unsigned char>(c));
    }
    return out;
}

bench_support::Facility &facility()
{
    static bench_support::Facility &f = []() -> bench_support::Facility & {
        bench_support::Facility &g = bench_support::facility();
        g.cb.normal_form = 1;
        return g;
    }();
    return f;
}

void use_set(Set s)
{
    facility();
    ServerControlBlock *b = Adf_globs;
    CMset_charset(s == kLatin1 ? "ISO88591" : "UTF8");
    uint32_t f = b->server_flags & ~static_cast<uint32_t>(ADF_SRV_UTF8 | ADF_SRV_MULTIBYTE);
    if (CM_isUTF8) f |= ADF_SRV_UTF8;
    b->server_flags = f;
    b->charset_map = nullptr;
    CM_setup_default_map(&b->charset_map);
}

// The pattern text as a value of the set's kind (varchar, or nvarchar for
// UTF-16).
struct PatternText {
    std::vector<uint8_t> bytes;
    DataValue dv{};
    PatternText(Set s, const Shape &shape)
    {
        const std::string b = encode(s, spell(s, shape.like));
        const uint16_t n = static_cast<uint16_t>(s == kUtf16 ? b.size() / 2 : b.size());
        bytes.resize(2 + b.size());
        std::memcpy(bytes.data(), &n, 2);
        std::memcpy(bytes.data() + 2, b.data(), b.size());
        dv = DataValue{bytes.data(),
                       static_cast<int32_t>(bytes.size()),
                       static_cast<int16_t>(s == kUtf16 ? 27 : 21),
                       0,
                       static_cast<int16_t>(s == kUtf16 ? 7 : 0),
                       0};
    }
};

void BM_like(benchmark::State &state)
{
    const Set s = static_cast<Set>(state.range(0));
    const Shape &shape = kShapes[state.range(1)];
    const bool once = state.range(2) != 0;
    use_set(s);
    bench_support::Facility &f = facility();
    Rows &data = rows(s);
    PatternText text(s, shape);
    std::vector<uint8_t> program(4096);
    DataValue compiled{
        program.data(), static_cast<int32_t>(program.size()), ADU_DT_PATTERN_ID, 0, 0, 0};
    if (once) {
        const int32_t st = s == kUtf16
                               ? adu_like_comp_uni(&f.cb, &text.dv, &compiled, nullptr, shape.flags)
                               : adu_like_comp(&f.cb, &text.dv, &compiled, nullptr, shape.flags);
        if (st != 0) {
            state.SkipWithError("compile failed");
            return;
        }
        uint16_t words;
        std::memcpy(&words, program.data(), 2);
        compiled.db_length = 2 * words;
    }
    DataValue *pattern = once ? &compiled : &text.dv;
    const uint32_t flags = once ? 0 : shape.flags;
    size_t matched = 0, failed = 0;
    for (auto _ : state) {
        matched = failed = 0;
        for (size_t r = 0; r < kRows; ++r) {
            DataValue v = data.value(r, s);
            int32_t result = 1;
            if (adu_like_all(&f.cb, &v, pattern, nullptr, flags, &result) != 0)
                ++failed;
            else
                matched += result == 0;
        }
        benchmark::DoNotOptimize(matched);
    }
    // One more call with the next memory request armed to fail.
    DataValue v = data.value(kRows / 2, s);
    int32_t result = 1;
    MEtest_fail_nth(1);
    const int32_t st = adu_like_all(&f.cb, &v, pattern, nullptr, flags, &result);
    MEtest_fail_nth(0);
    state.counters["matched"] = static_cast<double>(matched);
    state.counters["failed"] = static_cast<double>(failed);
    state.counters["alloc_free"] = st == 0 ? 1 : 0;
}

// PCRE2 on the same bytes: interpreter (range(2) 0) or JIT (1).
void BM_pcre2(benchmark::State &state)
{
    const Set s = static_cast<Set>(state.range(0));
    const Shape &shape = kShapes[state.range(1)];
    const bool jit = state.range(2) != 0;
    Rows &data = rows(s);
    const std::string rx = encode(s == kUtf16 ? kUtf8Latin : s, spell(s, shape.regex));
    uint32_t options = PCRE2_ANCHORED | PCRE2_DOTALL;
    if (s != kLatin1) options |= PCRE2_UTF;
    if (shape.flags & AD_PAT_WO_CASE) options |= PCRE2_CASELESS;
    int err;
    PCRE2_SIZE off;
    size_t matched = 0;
    if (s == kUtf16) {
        const std::string units = encode(kUtf16, spell(s, shape.regex));
        pcre2_code_16 *code = pcre2_compile_16(reinterpret_cast<PCRE2_SPTR16>(units.data()),
                                               units.size() / 2, options, &err, &off, nullptr);
        if (code == nullptr || (jit && pcre2_jit_compile_16(code, PCRE2_JIT_COMPLETE) != 0)) {
            state.SkipWithError("pcre2 compile failed");
            return;
        }
        pcre2_match_data_16 *md = pcre2_match_data_create_from_pattern_16(code, nullptr);
        for (auto _ : state) {
            matched = 0;
            for (size_t r = 0; r < kRows; ++r) {
                size_t len;
                const uint8_t *p = data.text(r, s, &len);
                matched += pcre2_match_16(code, reinterpret_cast<PCRE2_SPTR16>(p), len / 2, 0,
                                          PCRE2_NO_UTF_CHECK, md, nullptr) >= 0;
            }
            benchmark::DoNotOptimize(matched);
        }
        pcre2_match_data_free_16(md);
        pcre2_code_free_16(code);
    } else {
        pcre2_code_8 *code = pcre2_compile_8(reinterpret_cast<PCRE2_SPTR8>(rx.data()), rx.size(),
                                             options, &err, &off, nullptr);
        if (code == nullptr || (jit && pcre2_jit_compile_8(code, PCRE2_JIT_COMPLETE) != 0)) {
            state.SkipWithError("pcre2 compile failed");
            return;
        }
        pcre2_match_data_8 *md = pcre2_match_data_create_from_pattern_8(code, nullptr);
        for (auto _ : state) {
            matched = 0;
            for (size_t r = 0; r < kRows; ++r) {
                size_t len;
                const uint8_t *p = data.text(r, s, &len);
                matched += pcre2_match_8(code, p, len, 0, s != kLatin1 ? PCRE2_NO_UTF_CHECK : 0, md,
                                         nullptr) >= 0;
            }
            benchmark::DoNotOptimize(matched);
        }
        pcre2_match_data_free_8(md);
        pcre2_code_free_8(code);
    }
    state.counters["matched"] = static_cast<double>(matched);
}

// The naive matcher: characters compared by code point; on a mismatch go
// back to the character after the last '%' and try one data character
// further.
char32_t next_char(Set s, const uint8_t *&p)
{
    if (s == kLatin1) return *p++;
    if (s == kUtf16) {
        const char32_t c = static_cast<char32_t>(p[0] | p[1] << 8);
        p += 2;
        return c;
    }
    const uint8_t b = *p;
    if (b < 0x80) return *p++;
    if (b < 0xE0) {
        const char32_t c = static_cast<char32_t>((b & 0x1F) << 6 | (p[1] & 0x3F));
        p += 2;
        return c;
    }
    const char32_t c = static_cast<char32_t>((b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
    p += 3;
    return c;
}

bool naive_like(Set s, const uint8_t *d, const uint8_t *d_end, const char32_t *p,
                const char32_t *p_end)
{
    const char32_t *star = nullptr;
    const uint8_t *resume = nullptr;
    while (d < d_end) {
        if (p < p_end && *p == U'%') {
            star = ++p;
            resume = d;
        } else if (p < p_end && *p != U'%') {
            const uint8_t *q = d;
            const char32_t c = next_char(s, q);
            if (*p == U'_' || *p == c) {
                d = q;
                ++p;
                continue;
            }
            if (star == nullptr) return false;
            p = star;
            next_char(s, resume);
            d = resume;
        } else {
            if (star == nullptr) return false;
            p = star;
            next_char(s, resume);
            d = resume;
        }
    }
    while (p < p_end && *p == U'%') ++p;
    return p == p_end;
}

void BM_naive(benchmark::State &state)
{
    const Set s = static_cast<Set>(state.range(0));
    const Shape &shape = kShapes[state.range(1)];
    Rows &data = rows(s);
    const std::u32string p = spell(s, shape.like);
    size_t matched = 0;
    for (auto _ : state) {
        matched = 0;
        for (size_t r = 0; r < kRows; ++r) {
            size_t len;
            const uint8_t *d = data.text(r, s, &len);
            matched += naive_like(s, d, d + len, p.data(), p.data() + p.size());
        }
        benchmark::DoNotOptimize(matched);
    }
    state.counters["matched"] = static_cast<double>(matched);
}

void like_args(benchmark::internal::Benchmark *b)
{
    for (int s = 0; s < kSets; ++s)
        for (int k = 0; k < kShapeCount; ++k)
            for (int once = 0; once < 2; ++once) b->Args({s, k, once});
}

void pcre2_args(benchmark::internal::Benchmark *b)
{
    for (int s = 0; s < kSets; ++s)
        for (int k = 0; k < kShapeCount; ++k)
            for (int jit = 0; jit < 2; ++jit) b->Args({s, k, jit});
}

void naive_args(benchmark::internal::Benchmark *b)
{
    for (int s = 0; s < kSets; ++s)
        for (int k = 0; k < 5; ++k) b->Args({s, k});
}

// Arguments: data set (0 latin1, 1 utf8_latin, 2 utf8_greek, 3 utf8_cjk,
// 4 utf16), shape (0 abc%, 1 %abc, 2 %abc%, 3 a_c%, 4 %a%b%c%, 5 ILIKE
// ABC%, 6 SIMILAR (ab|cd)*e, 7 SIMILAR [a-z]{3}%), then for BM_like 0 the
// text compiled per row or 1 compiled once, for BM_pcre2 0 the
// interpreter or 1 the JIT.
BENCHMARK(BM_like)->Apply(like_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pcre2)->Apply(pcre2_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_naive)->Apply(naive_args)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
