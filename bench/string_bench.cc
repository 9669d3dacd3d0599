// Substring over a million varchar values (ASCII and UTF-8 text) and the
// concatenation of a million pairs, each beside a plain reference that
// makes the same cuts with std::string_view and memcpy.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "adf.h"
#include "adgstartup.h"
#include "adustr.h"
#include "cm.h"
#include "bench_facility.h"

namespace {

constexpr int32_t kValues = 1000000;
constexpr int32_t kChars = 24;   // characters per value
constexpr int32_t kStart = 3;    // substring from 3 ...
constexpr int32_t kLength = 10;  // ... for 10
constexpr int32_t kResult = 64;  // the result's room after its count

using bench_support::Facility;
using bench_support::facility;

// Sets the character set first, then rebuilds both server flags from CM_isUTF8 and CM_isDBL, so
// flags left on the shared facility by an earlier benchmark never survive a switch.
void charset(const char *name)
{
    CMset_charset(name);
    uint32_t &flags = Adf_globs->server_flags;
    flags &= ~static_cast<uint32_t>(ADF_SRV_UTF8 | ADF_SRV_MULTIBYTE);
    if (CM_isUTF8) flags |= ADF_SRV_UTF8;
    if (CM_isDBL) flags |= ADF_SRV_MULTIBYTE;
}

// kValues varchar values one after another, each of stride bytes.
struct Column {
    std::vector<unsigned char> bytes;
    // Bytes from one value's start to the next: the 2-byte count plus the text, 26 for ASCII and
    // 34 for UTF-8.
    int32_t stride = 0;
};

Column column(bool utf8)
{
    // UTF-8: every third character takes two bytes (U+00E9).
    std::vector<unsigned char> one;
    // Eight of the 24 characters (i = 1, 4, ..., 22) take two bytes in UTF-8, so a UTF-8 value
    // holds 32 bytes against 24 for ASCII.
    for (int32_t i = 0; i < kChars; ++i) {
        if (utf8 && i % 3 == 1) {
            one.push_back(0xC3);
            one.push_back(0xA9);
        } else {
            one.push_back(static_cast<unsigned char>('a' + i % 26));
        }
    }
    Column c;
    c.stride = static_cast<int32_t>(2 + one.size());
    // One buffer for all kValues, 26,000,000 bytes for ASCII and 34,000,000 for UTF-8, so each
    // call reads a new stretch of memory.
    c.bytes.resize(static_cast<size_t>(c.stride) * kValues);
    const uint16_t n = static_cast<uint16_t>(one.size());
    for (int32_t v = 0; v < kValues; ++v) {
        unsigned char *p = c.bytes.data() + static_cast<size_t>(v) * c.stride;
        std::memcpy(p, &n, 2);
        std::memcpy(p + 2, one.data(), one.size());
    }
    return c;
}

const Column &ascii()
{
    // Built on first use and kept for the run, so the extract and reference benchmarks read the
    // same bytes.
    static Column c = column(false);
    return c;
}

const Column &utf8()
{
    static Column c = column(true);
    return c;
}

void extract(benchmark::State &state, const Column &col, const char *cs)
{
    Facility &f = facility();
    charset(cs);
    unsigned char out[2 + kResult];
    // Room for the count plus kResult bytes; a 10-character cut needs at most 13 bytes with this
    // data.
    DataValue result{out, 2 + kResult, ADU_DT_VARCHAR, 0, 0, 0};
    DataValue source{nullptr, col.stride, ADU_DT_VARCHAR, 0, 0, 0};
    for (auto _ : state) {
        for (int32_t v = 0; v < kValues; ++v) {
            // Points at value v; the cast only fits the non-const db_data field.
            source.db_data =
                const_cast<unsigned char *>(col.bytes.data()) + static_cast<size_t>(v) * col.stride;
            benchmark::DoNotOptimize(adu_strextract(&f.cb, &source, kStart, kLength, &result));
            benchmark::ClobberMemory();
        }
    }
    // The rate is per value, iterations times one million, so it lines up with the reference
    // benchmark.
    state.SetItemsProcessed(state.iterations() * kValues);
}

// The same cut by hand: the count, then the bytes of the characters.
void reference(benchmark::State &state, const Column &col, bool utf8_steps)
{
    unsigned char out[2 + kResult];
    volatile int32_t start = kStart - 1, length = kLength;  // unknown to the compiler
    for (auto _ : state) {
        for (int32_t v = 0; v < kValues; ++v) {
            const unsigned char *p = col.bytes.data() + static_cast<size_t>(v) * col.stride;
            uint16_t n;
            std::memcpy(&n, p, 2);
            std::string_view s(reinterpret_cast<const char *>(p + 2), n);
            // Without UTF-8 stepping, characters and bytes coincide, so the cut is bytes 2 to 11
            // of the text: cdefghijkl.
            size_t from = static_cast<size_t>(start), len = static_cast<size_t>(length);
            // Walks lead bytes: one byte below 0xC0, two below 0xE0, three otherwise. For a UTF-8
            // value, skipping 2 characters (a and the two-byte one) gives i = 3, and the next 10
            // characters include three two-byte ones, so len = 13.
            if (utf8_steps) {
                size_t i = 0;
                for (int32_t k = 0; k < start && i < s.size(); ++k)
                    i += static_cast<unsigned char>(s[i]) < 0xC0   ? 1
                         : static_cast<unsigned char>(s[i]) < 0xE0 ? 2
                                                                   : 3;
                size_t j = i;
                for (int32_t k = 0; k < length && j < s.size(); ++k)
                    j += static_cast<unsigned char>(s[j]) < 0xC0   ? 1
                         : static_cast<unsigned char>(s[j]) < 0xE0 ? 2
                                                                   : 3;
                from = i;
                len = j - i;
            }
            // A start at or past the end yields an empty cut instead of calling substr, which
            // throws when from exceeds the size.
            const std::string_view cut = from < s.size() ? s.substr(from, len) : std::string_view();
            const uint16_t c = static_cast<uint16_t>(cut.size());
            // Count first, then the bytes, in the same shape as the column's own values.
            std::memcpy(out, &c, 2);
            std::memcpy(out + 2, cut.data(), cut.size());
            benchmark::DoNotOptimize(out);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_strextract_ascii(benchmark::State &s) { extract(s, ascii(), "ISO88591"); }
void BM_reference_substr_ascii(benchmark::State &s) { reference(s, ascii(), false); }
void BM_strextract_utf8(benchmark::State &s) { extract(s, utf8(), "UTF8"); }
void BM_reference_substr_utf8(benchmark::State &s) { reference(s, utf8(), true); }

void BM_strconcat(benchmark::State &state)
{
    Facility &f = facility();
    charset("ISO88591");
    const Column &col = ascii();
    unsigned char out[2 + kResult];
    // Two 24-byte ASCII values make 48 bytes, within the 64 of room.
    DataValue result{out, 2 + kResult, ADU_DT_VARCHAR, 0, 0, 0};
    DataValue a{nullptr, col.stride, ADU_DT_VARCHAR, 0, 0, 0};
    // b shares a's length and type and differs only in db_data, set per pair.
    DataValue b = a;
    for (auto _ : state) {
        // Pairs neighbouring values (0,1), (2,3), ..., 500,000 pairs per pass; v + 1 < kValues
        // keeps b inside the column.
        for (int32_t v = 0; v + 1 < kValues; v += 2) {
            unsigned char *p =
                const_cast<unsigned char *>(col.bytes.data()) + static_cast<size_t>(v) * col.stride;
            a.db_data = p;
            b.db_data = p + col.stride;
            benchmark::DoNotOptimize(adu_4strconcat(&f.cb, &a, &b, &result));
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * (kValues / 2));
}

void BM_reference_concat(benchmark::State &state)
{
    const Column &col = ascii();
    unsigned char out[2 + kResult];
    // volatile keeps the 64-byte limit a runtime value, as the substring reference does for start
    // and length.
    volatile size_t room = kResult;
    for (auto _ : state) {
        for (int32_t v = 0; v + 1 < kValues; v += 2) {
            const unsigned char *p = col.bytes.data() + static_cast<size_t>(v) * col.stride;
            uint16_t n1, n2;
            std::memcpy(&n1, p, 2);
            std::memcpy(&n2, p + col.stride, 2);
            std::string_view x(reinterpret_cast<const char *>(p + 2), n1);
            std::string_view y(reinterpret_cast<const char *>(p + col.stride + 2), n2);
            // Clamps both parts so their sum never exceeds room: x takes up to 64 bytes and y what
            // is left; with 24 + 24 nothing is cut.
            const size_t l1 = x.size() < room ? x.size() : room;
            const size_t l2 = y.size() < room - l1 ? y.size() : room - l1;
            const uint16_t c = static_cast<uint16_t>(l1 + l2);
            std::memcpy(out, &c, 2);
            std::memcpy(out + 2, x.data(), l1);
            std::memcpy(out + 2 + l1, y.data(), l2);
            benchmark::DoNotOptimize(out);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * (kValues / 2));
}

}  // namespace

BENCHMARK(BM_strextract_ascii);
BENCHMARK(BM_reference_substr_ascii);
BENCHMARK(BM_strextract_utf8);
BENCHMARK(BM_reference_substr_utf8);
BENCHMARK(BM_strconcat);
BENCHMARK(BM_reference_concat);

BENCHMARK_MAIN();
