// The text form of 8-byte integers into varchar beside std::to_chars and a
// memcpy into the same area, and md5sum / sha256sum of a 2 KiB varchar
// beside OpenSSL's EVP digests of the same bytes (hexadecimal text included
// on both sides).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "adf.h"
#include "adgstartup.h"
#include "adustrfn.h"
#include "cm.h"

namespace {

struct Facility {
    std::vector<std::max_align_t> mem;
    AdfControlBlock cb{};
    Facility()
    {
        const int32_t size = adg_srv_size();
        mem.resize(static_cast<size_t>(size) / sizeof(std::max_align_t) + 1);
        // Startup must succeed before Adf_globs is used below; a failed startup aborts the run.
        if (adg_startup(mem.data(), size, nullptr, 0) != STATUS_OK) std::abort();
        cb.server_block = Adf_globs;
        cb.max_string_length = 32000;
        cb.string_truncation = ADF_TRUNC_IGNORE;
        CMset_charset("ISO88591");
    }
};

Facility &facility()
{
    // Started once on first use and shared by every benchmark in the run.
    static Facility f;
    return f;
}

std::vector<int64_t> numbers()
{
    // 1024 values, a power of two so callers can cycle through them with & 1023.
    std::vector<int64_t> v(1024);
    uint64_t x = 88172645463325252ull;
    for (auto &n : v) {
        // Xorshift steps from a fixed seed give the same numbers on every run.
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // Right-shifting the signed value by 0 to 49 bits keeps its sign and spreads magnitudes
        // from 19 digits down to 5 or fewer.
        n = static_cast<int64_t>(x) >> (x % 50);
    }
    return v;
}

void AsciiInt8(benchmark::State &state)
{
    Facility &f = facility();
    const std::vector<int64_t> in = numbers();
    // 32 bytes hold the 2-byte count and the longest int64 text, 20 characters for the minimum
    // value.
    unsigned char out[32];
    DataValue res{};
    res.db_data = out;
    res.db_length = sizeof out;
    res.db_datatype = 21;
    int64_t value = 0;
    DataValue v{};
    v.db_data = &value;
    v.db_length = 8;
    v.db_datatype = 30;
    size_t i = 0;
    for (auto _ : state) {
        // & 1023 wraps the index over the 1024 inputs.
        value = in[i++ & 1023];
        if (adu_ascii(&f.cb, &v, &res) != 0) state.SkipWithError("adu_ascii failed");
        benchmark::DoNotOptimize(out);
    }
}

void ToCharsMemcpy(benchmark::State &state)
{
    const std::vector<int64_t> in = numbers();
    unsigned char out[32];
    size_t i = 0;
    for (auto _ : state) {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, in[i++ & 1023]);
        // to_chars into 24 bytes cannot run out of room for an int64, so r.ptr marks the end of
        // the digits.
        const auto n = static_cast<uint16_t>(r.ptr - buf);
        std::memcpy(out, &n, 2);
        std::memcpy(out + 2, buf, n);
        benchmark::DoNotOptimize(out);
    }
}

std::vector<unsigned char> varchar2k()
{
    // 2 count bytes plus 2048 text bytes; the letters start at 'c' because i begins at 2.
    std::vector<unsigned char> v(2050);
    const uint16_t n = 2048;
    std::memcpy(v.data(), &n, 2);
    for (size_t i = 2; i < v.size(); ++i) v[i] = static_cast<unsigned char>('a' + i % 26);
    return v;
}

void Ours(benchmark::State &state, int32_t (*fn)(AdfControlBlock *, DataValue *, DataValue *),
          int32_t hex)
{
    Facility &f = facility();
    std::vector<unsigned char> in = varchar2k();
    DataValue v{};
    v.db_data = in.data();
    v.db_length = static_cast<int32_t>(in.size());
    v.db_datatype = 21;
    char out[64];
    DataValue res{};
    for (auto _ : state) {
        res.db_data = out;
        // The result length is the hex digest's size: 32 characters for MD5's 16 bytes, 64 for
        // SHA-256's 32. It is set each pass so every call gets the same descriptor.
        res.db_length = hex;
        res.db_datatype = 20;
        if (fn(&f.cb, &v, &res) != 0) state.SkipWithError("digest failed");
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2048);
}

void Evp(benchmark::State &state, const EVP_MD *(*md)())
{
    std::vector<unsigned char> in = varchar2k();
    char text[129];
    for (auto _ : state) {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        // The +2 skips the count; n comes back as 16 for MD5 or 32 for SHA-256.
        EVP_Digest(in.data() + 2, 2048, out, &n, md(), nullptr);
        static const char d[] = "0123456789abcdef";
        // Each byte becomes two characters, high nibble first; 32 bytes fill 64 of text's 129.
        for (unsigned int k = 0; k < n; ++k) {
            text[2 * k] = d[out[k] >> 4];
            text[2 * k + 1] = d[out[k] & 15];
        }
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2048);
}

}  // namespace

BENCHMARK(AsciiInt8);
BENCHMARK(ToCharsMemcpy);
BENCHMARK_CAPTURE(Ours, md5sum, adu_md5sum, 32);
BENCHMARK_CAPTURE(Evp, md5, EVP_md5);
BENCHMARK_CAPTURE(Ours, sha256sum, adu_sha256sum, 64);
BENCHMARK_CAPTURE(Evp, sha256, EVP_sha256);
BENCHMARK_MAIN();
