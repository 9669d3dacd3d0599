// The string move into varchar against memcpy + memset, the single-byte
// padded comparison against memcmp, and the collated comparison under an
// identity table against a per-byte weight lookup loop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "adf.h"
#include "aducol.h"
#include "adgstartup.h"
#include "adustr.h"
#include "cm.h"
#include "bench_facility.h"

namespace {

// The destination has room for 104 more bytes than the source, which the reference fills with
// zeros.
constexpr int32_t kSource = 4096;
constexpr int32_t kCapacity = 4200;

using bench_support::Facility;
using bench_support::facility;

// Selects the character set, then clears both server flags and sets each one again from the set
// just chosen, so a move from UTF8 to a single-byte set leaves no stale flag; this writes the
// shared Adf_globs, so each benchmark sets its own.
void charset(const char *name)
{
    CMset_charset(name);
    uint32_t &flags = Adf_globs->server_flags;
    flags &= ~static_cast<uint32_t>(ADF_SRV_UTF8 | ADF_SRV_MULTIBYTE);
    if (CM_isUTF8) flags |= ADF_SRV_UTF8;
    if (CM_isDBL) flags |= ADF_SRV_MULTIBYTE;
}

std::vector<unsigned char> text(size_t n)
{
    std::vector<unsigned char> s(n);
    // Repeats the alphabet, so two calls with the same n give equal bytes and every comparison
    // below runs the whole length.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<unsigned char>('a' + i % 26);
    return s;
}

// One source and one destination for the move and its reference.
struct MoveBuffers {
    std::vector<unsigned char> src = text(kSource);
    std::vector<unsigned char> area = std::vector<unsigned char>(2 + kCapacity);
};
MoveBuffers &buffers()
{
    // Shared by both move benchmarks and the reference, and created on first use outside the timed
    // loops.
    static MoveBuffers b;
    return b;
}

void move_varchar(benchmark::State &state, const char *cs)
{
    // Taken before charset, which writes through Adf_globs.
    Facility &f = facility();
    charset(cs);
    const auto &src = buffers().src;
    auto &area = buffers().area;
    DataValue dst{area.data(), 2 + kCapacity, ADU_DT_VARCHAR, 0, 0, 0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(adu_movestring(&f.cb, src.data(), kSource, 0, &dst));
        benchmark::ClobberMemory();
    }
}
void BM_movestring_varchar_utf8(benchmark::State &s) { move_varchar(s, "UTF8"); }
void BM_movestring_varchar_latin1(benchmark::State &s) { move_varchar(s, "ISO88591"); }

void BM_memcpy_memset(benchmark::State &state)
{
    const auto &src = buffers().src;
    auto &area = buffers().area;
    // Sizes the compiler cannot see, as the move's are.
    volatile size_t source = kSource, rest = kCapacity - kSource;
    for (auto _ : state) {
        const uint16_t n = kSource;
        std::memcpy(area.data(), &n, 2);
        std::memcpy(area.data() + 2, src.data(), source);
        // Fills the 104 bytes past the copied text.
        std::memset(area.data() + 2 + source, 0, rest);
        benchmark::ClobberMemory();
    }
}

std::vector<unsigned char> varchar(const std::vector<unsigned char> &s)
{
    std::vector<unsigned char> v(2 + s.size());
    // 4096 fits in the two-byte count.
    const uint16_t n = static_cast<uint16_t>(s.size());
    std::memcpy(v.data(), &n, 2);
    std::memcpy(v.data() + 2, s.data(), s.size());
    return v;
}

void BM_varcharcmp_single_byte(benchmark::State &state)
{
    Facility &f = facility();
    charset("ISO88591");
    auto a = varchar(text(kSource)), b = varchar(text(kSource));
    DataValue x{a.data(), 2 + kSource, ADU_DT_VARCHAR, 0, 0, 0};
    DataValue y{b.data(), 2 + kSource, ADU_DT_VARCHAR, 0, 0, 0};
    int32_t r = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(adu_varcharcmp(&f.cb, &x, &y, &r));
        benchmark::DoNotOptimize(r);
    }
}

void BM_memcmp(benchmark::State &state)
{
    const auto a = text(kSource), b = text(kSource);
    volatile size_t n = kSource;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::memcmp(a.data(), b.data(), n));
    }
}

struct Identity {
    // A zeroed 1024-byte area that table() presents as a ByteCollationTable.
    std::vector<unsigned char> mem = std::vector<unsigned char>(1024, 0);
    Identity()
    {
        auto *t = table();
        // Each byte is given its own value as weight and the magic field is set, so the table is
        // an identity.
        for (int i = 0; i < 256; ++i) t->bct_weights[i] = static_cast<int16_t>(i);
        t->bct_magic = static_cast<int16_t>(BYTE_COLLATION_MAGIC);
    }
    ByteCollationTable *table() { return reinterpret_cast<ByteCollationTable *>(mem.data()); }
};

void BM_adugcmp_identity(benchmark::State &state)
{
    Identity id;
    const auto a = text(kSource), b = text(kSource);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            adugcmp(id.table(), 1, a.data(), a.data() + kSource, b.data(), b.data() + kSource));
    }
}

void BM_weight_lookup_loop(benchmark::State &state)
{
    Identity id;
    const int16_t *w = id.table()->bct_weights;
    const auto a = text(kSource), b = text(kSource);
    for (auto _ : state) {
        int32_t r = 0;
        for (int32_t i = 0; i < kSource; ++i) {
            // Stops at the first differing weight; the inputs are equal, so all 4096 bytes are
            // read and r stays 0.
            const int32_t d = w[a[i]] - w[b[i]];
            if (d != 0) {
                r = d;
                break;
            }
        }
        benchmark::DoNotOptimize(r);
    }
}

BENCHMARK(BM_movestring_varchar_utf8);
BENCHMARK(BM_movestring_varchar_latin1);
BENCHMARK(BM_memcpy_memset);
BENCHMARK(BM_varcharcmp_single_byte);
BENCHMARK(BM_memcmp);
BENCHMARK(BM_adugcmp_identity);
BENCHMARK(BM_weight_lookup_loop);

}  // namespace

BENCHMARK_MAIN();
