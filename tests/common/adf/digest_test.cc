// The MD5 and SHA cores: published test values, and any split of the data
// gives the digest of one piece (OpenSSL as the oracle on random data).
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "adudigest.h"

namespace {

enum Algo { kMd5, kSha1, kSha224, kSha256, kSha384, kSha512 };

// Writes n bytes as lowercase hex, high nibble first, in the same form as the published digests
// and the OpenSSL oracle, so results compare as plain strings.
std::string hex(const unsigned char *p, size_t n)
{
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

// The digest of data fed in pieces of `piece` bytes (0 = one piece), as
// the SQL entries do it: initial values, appends, finish.
std::string digest(Algo algo, const std::vector<unsigned char> &data, size_t piece = 0)
{
    // A zero piece means one append of the whole data. An empty vector gets step 1 only so the
    // step is never zero; no append then runs, and only padding and the finish are done.
    if (piece == 0) piece = data.size() ? data.size() : 1;
    // Sized for the largest output, the 64 bytes of SHA-512.
    unsigned char out[64];
    if (algo == kMd5) {
        // The MD5 initial state is loaded by hand. The counts start at zero because the context is
        // value-initialised.
        Md5Context c{};
        c.state[0] = 0x67452301;
        c.state[1] = 0xefcdab89;
        c.state[2] = 0x98badcfe;
        c.state[3] = 0x10325476;
        // The last append takes only the bytes left: 100 bytes in pieces of 64 give appends of 64
        // and 36.
        for (size_t i = 0; i < data.size(); i += piece)
            md5_append(&c, data.data() + i, static_cast<int32_t>(std::min(piece, data.size() - i)));
        // The bit count is captured before padding, because the padding appends raise count_low.
        // It goes out little-endian, low word first, as MD5 requires.
        unsigned char count[8];
        for (int i = 0; i < 4; ++i) {
            count[i] = static_cast<unsigned char>(c.count_low >> (8 * i));
            count[4 + i] = static_cast<unsigned char>(c.count_high >> (8 * i));
        }
        static const unsigned char pad[64] = {0x80};
        // Pads with 0x80 and zeros so that 8 bytes short of a 64-byte block remain, working in
        // bytes from the bit count. For 3 bytes, 24 bits give ((55-3)&63)+1 = 53 pad bytes, 56 in
        // all. For 56 bytes the masked value is 63, so 64 pad bytes make 120, and the count brings
        // it to 128.
        md5_append(&c, pad, static_cast<int32_t>(((55 - (c.count_low / 8)) & 63) + 1));
        md5_append(&c, count, 8);
        // The MD5 state words are written little-endian, word 0 first.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                out[4 * i + j] = static_cast<unsigned char>(c.state[i] >> (8 * j));
        return hex(out, 16);
    }
    if (algo == kSha384 || algo == kSha512) {
        // These are the standard SHA-384 and SHA-512 initial hash values. The kind field tells the
        // finish how many bytes to emit.
        static const uint64_t h384[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                         0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                         0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
        static const uint64_t h512[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                         0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                         0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
        ShaContext1024 c{};
        c.kind = algo == kSha384 ? 384 : 512;
        for (int i = 0; i < 8; ++i) c.state[i] = algo == kSha384 ? h384[i] : h512[i];
        for (size_t i = 0; i < data.size(); i += piece)
            sha_append_1024(&c, data.data() + i,
                            static_cast<int32_t>(std::min(piece, data.size() - i)));
        sha_finish_1024(&c, out);
        // SHA-384 keeps 48 of the bytes written by the finish.
        return hex(out, algo == kSha384 ? 48 : 64);
    }
    // These are the standard initial values of SHA-1 (five words) and of SHA-224 and SHA-256
    // (eight words each).
    static const uint32_t h1[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
    static const uint32_t h224[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                     0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
    static const uint32_t h256[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    ShaContext512 c{};
    // The kind (1, 224 or 256) matches the output length used below: 20, 28 or 32 bytes.
    c.kind = algo == kSha1 ? 1 : algo == kSha224 ? 224 : 256;
    for (int i = 0; i < (algo == kSha1 ? 5 : 8); ++i)
        c.state[i] = algo == kSha1 ? h1[i] : algo == kSha224 ? h224[i] : h256[i];
    for (size_t i = 0; i < data.size(); i += piece)
        sha_append_512(&c, data.data() + i, static_cast<int32_t>(std::min(piece, data.size() - i)));
    sha_finish_512(&c, out);
    return hex(out, algo == kSha1 ? 20 : algo == kSha224 ? 28 : 32);
}

// Gives the reference digest from OpenSSL's one-shot EVP_Digest, which sets n to the length of the
// chosen digest.
std::string openssl(Algo algo, const std::vector<unsigned char> &data)
{
    const EVP_MD *md = algo == kMd5      ? EVP_md5()
                       : algo == kSha1   ? EVP_sha1()
                       : algo == kSha224 ? EVP_sha224()
                       : algo == kSha256 ? EVP_sha256()
                       : algo == kSha384 ? EVP_sha384()
                                         : EVP_sha512();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), out, &n, md, nullptr);
    return hex(out, n);
}

std::vector<unsigned char> bytes(const std::string &s) { return {s.begin(), s.end()}; }

TEST(AduDigestCore, PublishedValues)
{
    // The 56-byte and 112-byte published test messages. Padding for each spills into one more
    // block.
    const std::string l448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    const std::string l896 = "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklm"
                             "nopjklmnopqklmnopqrlmnopqrsmnopqrst"
                             "nopqrstu";
    struct Row {
        Algo algo;
        std::string text;
        const char *want;
    } rows[] = {
        {kMd5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {kMd5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {kMd5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {kMd5, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {kSha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {kSha1, l448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {kSha224, "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
        {kSha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {kSha256, l448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {kSha384, "abc",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca13"
         "4c825a7"},
        {kSha384, l896,
         "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa9"
         "1746039"},
        {kSha512, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a"
         "3feebbd454d4423643c"
         "e80e2a9ac94fa54ca49f"},
        {kSha512, l896,
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec"
         "4b5433ac7d329eeb6dd"
         "26545e96e55b874be909"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(digest(r.algo, bytes(r.text)), r.want) << r.algo << " '" << r.text << "'";
}

// Random data with bytes of 0x80 and more, lengths around every block edge,
// fed in pieces of the sizes that cross the edges differently.
TEST(AduDigestCore, AnySplitEqualsOnePieceAndOpenSsl)
{
    // A fixed seed keeps the random data, and so any failure, reproducible.
    std::mt19937 rng(30);
    // Lengths cluster around 56 and 64, the padding limit and block size of MD5, SHA-1 and
    // SHA-224/256, and around 112 and 128 for SHA-384/512.
    const size_t lengths[] = {0,   1,   55,  56,  63,  64,  65,  111,  112, 113,
                              116, 119, 120, 127, 128, 129, 240, 1000, 4099};
    const size_t pieces[] = {1, 55, 56, 63, 64, 65, 111, 112, 119, 120, 127, 128, 129};
    for (size_t len : lengths) {
        std::vector<unsigned char> data(len);
        // Each draw is cut to its low byte, so bytes of every value up to 0xFF appear, including
        // those from 0x80 up.
        for (auto &b : data) b = static_cast<unsigned char>(rng());
        for (Algo algo : {kMd5, kSha1, kSha224, kSha256, kSha384, kSha512}) {
            // One OpenSSL digest per data and algorithm is the expectation for the single append
            // and for every piece size.
            const std::string want = openssl(algo, data);
            EXPECT_EQ(digest(algo, data), want) << algo << " length " << len;
            for (size_t piece : pieces)
                EXPECT_EQ(digest(algo, data, piece), want)
                    << algo << " length " << len << " piece " << piece;
        }
    }
}

// The portable SHA-224/256 compression, also on a processor whose SHA
// instructions would otherwise do the work.
TEST(AduDigestCore, PortableSha256AgreesWithOpenSsl)
{
    // Forces the portable compression. The switch is turned back on at the end so later tests take
    // the usual path.
    sha_use_instructions(0);
    std::mt19937 rng(31);
    for (size_t len : {size_t{0}, size_t{3}, size_t{64}, size_t{119}, size_t{1000}, size_t{4099}}) {
        std::vector<unsigned char> data(len);
        for (auto &b : data) b = static_cast<unsigned char>(rng());
        for (Algo algo : {kSha224, kSha256}) {
            EXPECT_EQ(digest(algo, data), openssl(algo, data)) << algo << " length " << len;
            // Pieces of 65 bytes end one byte further past each successive block edge, so the
            // appends straddle the edges at a different offset every time.
            EXPECT_EQ(digest(algo, data, 65), openssl(algo, data)) << algo << " length " << len;
        }
    }
    sha_use_instructions(1);
}

// A zero or negative length adds nothing.
TEST(AduDigestCore, EmptyAppendsAddNothing)
{
    // Only the counts are checked, so no initial state is loaded.
    ShaContext512 c{};
    c.kind = 256;
    sha_append_512(&c, "abc", 0);
    // A negative length is expected to leave both counts at zero rather than being taken as a huge
    // size.
    sha_append_512(&c, "abc", -5);
    EXPECT_EQ(c.count_low, 0u);
    EXPECT_EQ(c.count_high, 0u);
    Md5Context m{};
    md5_append(&m, "abc", -1);
    EXPECT_EQ(m.count_low, 0u);
}

}  // namespace
