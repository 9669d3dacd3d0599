// aes_encrypt and aes_decrypt of 1 KiB values beside OpenSSL's AES-CBC on
// the same bytes (the 1026-byte stored form, zero-padded to 1040, zero
// vector, no padding, key set up on every call as ours is).  Run once as is
// and once with OPENSSL_ia32cap=~0x200000000000000 (AES instructions
// masked).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "adf.h"
#include "adgstartup.h"
#include "aducrypt.h"

namespace {

DataValue value(unsigned char *bytes, int32_t length, int16_t type)
{
    DataValue v{};
    v.db_data = bytes;
    v.db_length = length;
    v.db_datatype = type;
    return v;
}

struct Facility {
    // Elements of max_align_t give the block the strictest alignment; size / sizeof + 1 elements
    // cover at least size bytes, so with a 16-byte max_align_t, 1000 bytes take 63 elements.
    std::vector<std::max_align_t> mem;
    AdfControlBlock cb{};
    Facility()
    {
        const int32_t size = adg_srv_size();
        mem.resize(static_cast<size_t>(size) / sizeof(std::max_align_t) + 1);
        if (adg_startup(mem.data(), size, nullptr, 0) != STATUS_OK) std::abort();
        cb.server_block = Adf_globs;
        cb.max_string_length = 32000;
        cb.string_truncation = ADF_TRUNC_IGNORE;
    }
};

Facility &facility()
{
    static Facility f;
    return f;
}

constexpr int kValue = 1024;
constexpr int kStored = kValue + 2;
// The stored form rounded up to whole 16-byte blocks: 1026 becomes 1040.
constexpr int kCipher = (kStored + 15) / 16 * 16;

struct Bytes {
    std::vector<unsigned char> data, key, result, bits;
    DataValue d{}, k{}, r{}, b{};
    // key_bits goes into a 4-byte value passed as the third argument; the key itself always holds
    // 16 bytes after its count.
    explicit Bytes(int32_t key_bits, int result_length)
        : data(kStored), key(2 + 16), result(static_cast<size_t>(result_length)), bits(4)
    {
        const uint16_t n = kValue, kn = 16;
        std::memcpy(data.data(), &n, 2);
        // i * 31 keeps only its low 8 bits.
        for (int i = 0; i < kValue; ++i) data[2 + i] = static_cast<unsigned char>(i * 31);
        std::memcpy(key.data(), &kn, 2);
        for (int i = 0; i < 16; ++i) key[2 + i] = static_cast<unsigned char>(i + 1);
        std::memcpy(bits.data(), &key_bits, 4);
        d = value(data.data(), kStored, 24);
        k = value(key.data(), 18, 24);
        r = value(result.data(), result_length, 24);
        b = value(bits.data(), 4, 30);
    }
};

void BM_aes_encrypt(benchmark::State &state)
{
    // The result holds two bytes plus the 1040 cipher bytes; range(0) is 128 or 256.
    Bytes x(static_cast<int32_t>(state.range(0)), kCipher + 2);
    AdfControlBlock &cb = facility().cb;
    for (auto _ : state) {
        if (adu_aesencrypt_3arg(&cb, &x.d, &x.k, &x.b, &x.r) != 0) state.SkipWithError("failed");
        benchmark::DoNotOptimize(x.result.data());
    }
    state.SetBytesProcessed(state.iterations() * kCipher);
}

void BM_aes_decrypt(benchmark::State &state)
{
    Bytes x(static_cast<int32_t>(state.range(0)), kCipher + 2);
    AdfControlBlock &cb = facility().cb;
    // Encrypts once outside the loop to get a ciphertext; decrypting into a separate buffer leaves
    // that input the same for every iteration.
    adu_aesencrypt_3arg(&cb, &x.d, &x.k, &x.b, &x.r);
    std::vector<unsigned char> cipher = x.result;
    DataValue c = value(cipher.data(), kCipher + 2, 24);
    std::vector<unsigned char> out(kCipher + 2);
    DataValue o = value(out.data(), kCipher + 2, 24);
    for (auto _ : state) {
        if (adu_aesdecrypt_3arg(&cb, &c, &x.k, &x.b, &o) != 0) state.SkipWithError("failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kCipher);
}

void openssl_cbc(benchmark::State &state, int enc)
{
    const int bits = static_cast<int>(state.range(0));
    // Any value other than 128 selects the 256-bit cipher.
    const EVP_CIPHER *c = bits == 128 ? EVP_aes_128_cbc() : EVP_aes_256_cbc();
    // out has 16 spare bytes beyond the input.
    std::vector<unsigned char> in(kCipher), out(kCipher + 16);
    for (int i = 0; i < kCipher; ++i) in[i] = static_cast<unsigned char>(i * 31);
    // Only the first 16 key bytes are set; the 128-bit cipher reads those 16, and the 256-bit one
    // reads all 32 with zeros after them.
    unsigned char key[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, iv[16] = {};
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int n = 0, m = 0;
        // Initialised again on each pass, so the context restarts from the zero vector and the key
        // schedule is rebuilt every time.
        EVP_CipherInit_ex(ctx, c, nullptr, key, iv, enc);
        // Padding is off because 1040 is a whole number of blocks, so the final call adds no
        // bytes.
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_CipherUpdate(ctx, out.data(), &n, in.data(), kCipher);
        EVP_CipherFinal_ex(ctx, out.data() + n, &m);
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(state.iterations() * kCipher);
}

void BM_openssl_cbc_encrypt(benchmark::State &state) { openssl_cbc(state, 1); }
void BM_openssl_cbc_decrypt(benchmark::State &state) { openssl_cbc(state, 0); }

}  // namespace

BENCHMARK(BM_aes_encrypt)->Arg(128)->Arg(256);
BENCHMARK(BM_openssl_cbc_encrypt)->Arg(128)->Arg(256);
BENCHMARK(BM_aes_decrypt)->Arg(128)->Arg(256);
BENCHMARK(BM_openssl_cbc_decrypt)->Arg(128)->Arg(256);
BENCHMARK_MAIN();
