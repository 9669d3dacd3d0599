// The MD5 and SHA cores beside OpenSSL's EVP digests over the same data,
// and translate beside a plain 256-byte map over ASCII text.  Run once as
// is and once with OPENSSL_ia32cap=:~0x20000000 (SHA extensions masked).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adf.h"
#include "adgstartup.h"
#include "adudigest.h"
#include "adutslt.h"
#include "cm.h"

namespace {

// Starts the facility on construction and holds the control block that translate_ours passes to
// adu_translate_ncs; if start-up does not return STATUS_OK the process aborts.
struct Facility {
    std::vector<std::max_align_t> mem;
    AdfControlBlock cb{};
    Facility()
    {
        const int32_t size = adg_srv_size();
        // The buffer is counted in max_align_t elements, rounded down and then one added, so it
        // holds at least size bytes and is aligned for any type; for example size 100 with 16-byte
        // elements gives 7 elements, 112 bytes.
        mem.resize(static_cast<size_t>(size) / sizeof(std::max_align_t) + 1);
        if (adg_startup(mem.data(), size, nullptr, 0) != STATUS_OK) std::abort();
        cb.server_block = Adf_globs;
        cb.max_string_length = 32000;
        cb.string_truncation = ADF_TRUNC_IGNORE;
        CMset_charset("ISO88591");
    }
};

enum Algo { kMd5, kSha1, kSha256, kSha512 };

const std::vector<unsigned char> &data()
{
    // Built once, on the first call. The fixed seed means each run, and both sides of each digest
    // pair, hash identical bytes.
    static std::vector<unsigned char> d = [] {
        std::vector<unsigned char> v(1 << 20);
        uint32_t x = 12345;
        for (auto &b : v) {
            x = x * 1103515245u + 12345u;
            // Each byte is taken from bits 16 to 23 of the generator state.
            b = static_cast<unsigned char>(x >> 16);
        }
        return v;
    }();
    return d;
}

void ours(benchmark::State &state, Algo algo)
{
    // The range is 64, 2048 or 1 << 20, so the read never passes the end of the 1 MiB buffer from
    // data().
    const auto n = static_cast<int32_t>(state.range(0));
    const unsigned char *p = data().data();
    unsigned char out[64];
    for (auto _ : state) {
        if (algo == kMd5) {
            // The context starts zeroed and then gets the standard MD5 initial chaining values.
            // The finishing steps that follow are written out here.
            Md5Context c{};
            c.state[0] = 0x67452301;
            c.state[1] = 0xefcdab89;
            c.state[2] = 0x98badcfe;
            c.state[3] = 0x10325476;
            md5_append(&c, p, n);
            // The bit count is copied out, low byte first, before any padding is added, because
            // the pad append below changes count_low and count_high.
            unsigned char count[8];
            for (int i = 0; i < 4; ++i) {
                count[i] = static_cast<unsigned char>(c.count_low >> (8 * i));
                count[4 + i] = static_cast<unsigned char>(c.count_high >> (8 * i));
            }
            static const unsigned char pad[64] = {0x80};
            // The pad runs from the 0x80 byte into zeros, and its length brings the total to 56
            // mod 64, leaving room for the 8 count bytes. For n = 64, count_low is 512, so (55 -
            // 64) & 63 = 55 and the pad is 56 bytes; 64 + 56 = 120, which is 56 mod 64, and the 8
            // count bytes then end a block.
            md5_append(&c, pad, static_cast<int32_t>(((55 - c.count_low / 8) & 63) + 1));
            md5_append(&c, count, 8);
            std::memcpy(out, c.state, 16);
        } else if (algo == kSha512) {
            // These are the standard SHA-512 initial hash values, copied into the context before
            // the data is appended.
            static const uint64_t h[8] = {
                0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
                0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
            ShaContext1024 c{};
            c.kind = 512;
            std::memcpy(c.state, h, sizeof h);
            sha_append_1024(&c, p, n);
            sha_finish_1024(&c, out);
        } else {
            // h1 holds the five SHA-1 initial words in eight slots, with the last three zero. That
            // lets the single 32-byte copy of sizeof h256 below fill the state for either kind.
            static const uint32_t h1[8] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476,
                                           0xc3d2e1f0};
            static const uint32_t h256[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
            ShaContext512 c{};
            c.kind = algo == kSha1 ? 1 : 256;
            std::memcpy(c.state, algo == kSha1 ? h1 : h256, sizeof h256);
            sha_append_512(&c, p, n);
            sha_finish_512(&c, out);
        }
        benchmark::DoNotOptimize(out);
    }
    // The bytes counted are only the message bytes; padding and finishing are not added to the
    // total.
    state.SetBytesProcessed(state.iterations() * n);
}

void openssl(benchmark::State &state, Algo algo)
{
    const EVP_MD *md = algo == kMd5      ? EVP_md5()
                       : algo == kSha1   ? EVP_sha1()
                       : algo == kSha256 ? EVP_sha256()
                                         : EVP_sha512();
    const auto n = static_cast<size_t>(state.range(0));
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // One context is allocated outside the timed loop. Each iteration re-initialises it, so the
    // timing covers init, update and final but not allocation.
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    for (auto _ : state) {
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, data().data(), n);
        EVP_DigestFinal_ex(ctx, out, &len);
        benchmark::DoNotOptimize(out);
    }
    EVP_MD_CTX_free(ctx);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n));
}

// Both sides are registered at the same three sizes, 64 bytes, 2 KiB and 1 MiB, so their rows line
// up in the report.
#define DIGEST_PAIR(name, algo)                                                                    \
    BENCHMARK_CAPTURE(ours, name, algo)->Arg(64)->Arg(2048)->Arg(1 << 20);                         \
    BENCHMARK_CAPTURE(openssl, name, algo)->Arg(64)->Arg(2048)->Arg(1 << 20);
DIGEST_PAIR(md5, kMd5)
DIGEST_PAIR(sha1, kSha1)
DIGEST_PAIR(sha256, kSha256)
DIGEST_PAIR(sha512, kSha512)

// 10k varchars of ASCII text, 20 to 60 bytes each.
std::vector<std::string> &texts()
{
    static std::vector<std::string> t = [] {
        std::vector<std::string> v;
        uint32_t x = 7;
        for (int i = 0; i < 10000; ++i) {
            x = x * 1103515245u + 12345u;
            // The length is 20 + (x >> 16) % 41, one of 41 values from 20 to 60. Every character
            // then steps the generator again, so each string's content depends on all the draws
            // before it.
            std::string s(20 + (x >> 16) % 41, ' ');
            for (auto &c : s) {
                x = x * 1103515245u + 12345u;
                c = static_cast<char>('a' + (x >> 16) % 26);
            }
            v.push_back(s);
        }
        return v;
    }();
    return t;
}

// Lays out a varchar: a 2-byte length in host byte order, then the bytes, with the rest of room
// zero. room must be at least s.size(), since the copy always writes all of s.
std::vector<unsigned char> varchar(const std::string &s, size_t room)
{
    std::vector<unsigned char> b(2 + room);
    const uint16_t n = static_cast<uint16_t>(s.size());
    std::memcpy(b.data(), &n, 2);
    std::memcpy(b.data() + 2, s.data(), s.size());
    return b;
}

void translate_ours(benchmark::State &state)
{
    // Static, so the facility starts on the first run only and is shared by every repetition.
    static Facility f;
    AdfControlBlock &cb = f.cb;
    // The translation maps "abcdef" to "ABCDEF". res has room for 64 bytes, and the longest text
    // is 60.
    std::vector<unsigned char> from = varchar("abcdef", 6), to = varchar("ABCDEF", 6), res(2 + 64);
    // The DataValue lengths count the 2-byte prefix: 8 is 2 + 6, and 66 is 2 + 64.
    DataValue vf{from.data(), 8, 21, 0, 0, 0}, vt{to.data(), 8, 21, 0, 0, 0},
        vr{res.data(), 66, 21, 0, 0, 0};
    std::vector<std::vector<unsigned char>> src;
    // The source varchars are built before timing, so the loop measures only the translate calls.
    for (const auto &s : texts()) src.push_back(varchar(s, s.size()));
    for (auto _ : state) {
        for (auto &s : src) {
            DataValue vs{s.data(), static_cast<int32_t>(s.size()), 21, 0, 0, 0};
            // The argument order is result, source, from-set, to-set.
            DataValue *args[] = {&vr, &vs, &vf, &vt};
            adu_translate_ncs(&cb, 4, args);
            benchmark::DoNotOptimize(res.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(translate_ours);

void translate_map(benchmark::State &state)
{
    // An identity map with a..f raised to A..F, the same mapping translate_ours is given. 'c'
    // becomes 'C', and since the texts hold only lowercase letters, g..z pass through unchanged.
    unsigned char map[256];
    for (int i = 0; i < 256; ++i) map[i] = static_cast<unsigned char>(i);
    for (int i = 0; i < 6; ++i) map['a' + i] = static_cast<unsigned char>('A' + i);
    std::vector<unsigned char> res(2 + 64);
    for (auto _ : state) {
        for (const auto &s : texts()) {
            // Writes the same 2-byte length prefix as varchar(), so the output layout matches the
            // translate result buffer.
            const uint16_t n = static_cast<uint16_t>(s.size());
            std::memcpy(res.data(), &n, 2);
            for (size_t i = 0; i < s.size(); ++i)
                res[2 + i] = map[static_cast<unsigned char>(s[i])];
            benchmark::DoNotOptimize(res.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(translate_map);

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
