// The MD5 and SHA hash cores: append in pieces of any size, compress full
// blocks straight from the caller's data, copy only a partial block.
#include "adudigest.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

// n must lie between 1 and 31 (63 for rotr64); every call here uses a fixed amount in that range.
inline uint32_t rotl32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t rotr32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline uint64_t rotr64(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

inline uint32_t load_le32(const unsigned char *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t load_be32(const unsigned char *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline uint64_t load_be64(const unsigned char *p)
{
    return uint64_t(load_be32(p)) << 32 | load_be32(p + 4);
}
inline void store_be32(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}
inline void store_be64(unsigned char *p, uint64_t v)
{
    store_be32(p, static_cast<uint32_t>(v >> 32));
    store_be32(p + 4, static_cast<uint32_t>(v));
}

// The shared append: counts, fills a waiting block, compresses full blocks
// from the data, keeps the tail.
template <size_t kBlock, typename Context, typename Compress>
void append(Context *c, const void *data, int32_t length, Compress compress)
{
    if (length <= 0) return;
    const unsigned char *p = static_cast<const unsigned char *>(data);
    size_t n = static_cast<size_t>(length);
    // The bytes already waiting in the block come from the bit count before this append adds to
    // it; the low 32 bits suffice because 64 and 128 both divide 2^29.
    size_t waiting = (c->count_low / 8) % kBlock;
    // The 64-bit bit count grows by n * 8: add is its low 32 bits, a carry comes from low
    // wrapping, and n >> 29 supplies the bits shifted out, so n = 2^29 bytes adds 0 low and 1
    // high.
    uint32_t add = static_cast<uint32_t>(n) << 3;
    uint32_t low = c->count_low + add;
    c->count_high += (low < c->count_low ? 1u : 0u) + static_cast<uint32_t>(n >> 29);
    c->count_low = low;
    // A partly filled block is completed first; if the data cannot complete it, it is only copied
    // in and nothing is compressed.
    if (waiting) {
        size_t take = kBlock - waiting;
        if (n < take) {
            std::memcpy(c->block + waiting, p, n);
            return;
        }
        std::memcpy(c->block + waiting, p, take);
        compress(c, c->block);
        p += take;
        n -= take;
    }
    // Whole blocks are compressed straight from the caller's data without copying.
    while (n >= kBlock) {
        compress(c, p);
        p += kBlock;
        n -= kBlock;
    }
    // The tail, shorter than a block, waits at the start of the block for the next append or the
    // finish.
    if (n) std::memcpy(c->block, p, n);
}

// Round constants added one per round by both 32-bit compression paths, four at a time by the
// instruction path.
constexpr uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Round constants for the 80 rounds of sha_process_1024.
constexpr uint64_t kSha512K[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

#if defined(__x86_64__)
// SHA-256 compression with the processor's SHA instructions: the state is
// held as ABEF and CDGH, two rounds per instruction.
__attribute__((target("sha,sse4.1,ssse3"))) void sha256_block_ni(uint32_t *state,
                                                                 const unsigned char *block)
{
    // Shuffle mask applied to each 16-byte load of the block before the message words are used.
    const __m128i mask = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i *>(state));
    __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(state + 4));
    // The eight state words are rearranged into the two register layouts the round instruction
    // takes: state0 holds A, B, E, F and state1 C, D, G, H.
    tmp = _mm_shuffle_epi32(tmp, 0xB1);
    state1 = _mm_shuffle_epi32(state1, 0x1B);
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);
    // Copies kept for adding the starting state back after the 64 rounds.
    const __m128i abef = state0, cdgh = state1;
    __m128i w[16];
    // Sixteen passes of four rounds each: the first four load message words, later ones derive the
    // next four schedule words from the previous four vectors.
    for (int i = 0; i < 16; ++i) {
        if (i < 4) {
            w[i] = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 16 * i)), mask);
        } else {
            __m128i x = _mm_sha256msg1_epu32(w[i - 4], w[i - 3]);
            x = _mm_add_epi32(x, _mm_alignr_epi8(w[i - 1], w[i - 2], 4));
            w[i] = _mm_sha256msg2_epu32(x, w[i - 1]);
        }
        // Each pass adds four round constants, runs two rounds on the low half, then moves the
        // high half down for the next two rounds.
        __m128i msg = _mm_add_epi32(
            w[i], _mm_loadu_si128(reinterpret_cast<const __m128i *>(kSha256K + 4 * i)));
        state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
        msg = _mm_shuffle_epi32(msg, 0x0E);
        state0 = _mm_sha256rnds2_epu32(state0, state1, msg);
    }
    // The starting state is added back, then the layouts are turned back into A to H order for
    // storing.
    state0 = _mm_add_epi32(state0, abef);
    state1 = _mm_add_epi32(state1, cdgh);
    tmp = _mm_shuffle_epi32(state0, 0x1B);
    state1 = _mm_shuffle_epi32(state1, 0xB1);
    state0 = _mm_blend_epi16(tmp, state1, 0xF0);
    state1 = _mm_alignr_epi8(state1, tmp, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(state), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(state + 4), state1);
}

// SHA extensions: CPUID leaf 7 EBX bit 29; SSE4.1 and SSSE3: leaf 1 ECX
// bits 19 and 9.  (Asked through cpuid: not every compiler's
// __builtin_cpu_supports knows "sha".)
bool cpu_has_sha()
{
    // Either cpuid call failing counts as no support.
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool sse = (c & (1u << 19)) && (c & (1u << 9));
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return sse && (b & (1u << 29));
}

// Cleared by sha_use_instructions to force the portable path; a relaxed load suffices because it
// guards no other data.
std::atomic<bool> sha_instructions_allowed{true};

bool has_sha_instructions()
{
    // The processor is asked once, on first use, and the answer is kept; the allow flag is read on
    // every block.
    static const bool has = cpu_has_sha();
    return has && sha_instructions_allowed.load(std::memory_order_relaxed);
}
#endif

void compress_sha(ShaContext512 *c, const unsigned char *block)
{
    // kind 1 selects SHA-1 compression and any other kind the 32-bit SHA-2 compression, over the
    // same context and 64-byte blocks.
    if (c->kind == 1)
        sha1_process(c, block);
    else
        sha_process_512(c, block);
}

}  // namespace

extern "C" {

void md5_process(Md5Context *c, const unsigned char *block)
{
    uint32_t x[16];
    // MD5 reads the block as sixteen little-endian words.
    for (int i = 0; i < 16; ++i) x[i] = load_le32(block + 4 * i);
    uint32_t a = c->state[0], b = c->state[1], cc = c->state[2], d = c->state[3];
// Each step adds the round function, word and constant to w, rotates by s and adds the next
// variable; the four variables rotate roles from step to step instead of being moved.
#define MD5_STEP(f, w, xx, y, z, k, s) w = xx + rotl32(w + f(xx, y, z) + (k), s)
#define MD5_F(x_, y_, z_) ((z_) ^ ((x_) & ((y_) ^ (z_))))
#define MD5_G(x_, y_, z_) ((y_) ^ ((z_) & ((x_) ^ (y_))))
#define MD5_H(x_, y_, z_) ((x_) ^ (y_) ^ (z_))
#define MD5_I(x_, y_, z_) ((y_) ^ ((x_) | ~(z_)))
    MD5_STEP(MD5_F, a, b, cc, d, x[0] + 0xd76aa478, 7);
    MD5_STEP(MD5_F, d, a, b, cc, x[1] + 0xe8c7b756, 12);
    MD5_STEP(MD5_F, cc, d, a, b, x[2] + 0x242070db, 17);
    MD5_STEP(MD5_F, b, cc, d, a, x[3] + 0xc1bdceee, 22);
    MD5_STEP(MD5_F, a, b, cc, d, x[4] + 0xf57c0faf, 7);
    MD5_STEP(MD5_F, d, a, b, cc, x[5] + 0x4787c62a, 12);
    MD5_STEP(MD5_F, cc, d, a, b, x[6] + 0xa8304613, 17);
    MD5_STEP(MD5_F, b, cc, d, a, x[7] + 0xfd469501, 22);
    MD5_STEP(MD5_F, a, b, cc, d, x[8] + 0x698098d8, 7);
    MD5_STEP(MD5_F, d, a, b, cc, x[9] + 0x8b44f7af, 12);
    MD5_STEP(MD5_F, cc, d, a, b, x[10] + 0xffff5bb1, 17);
    MD5_STEP(MD5_F, b, cc, d, a, x[11] + 0x895cd7be, 22);
    MD5_STEP(MD5_F, a, b, cc, d, x[12] + 0x6b901122, 7);
    MD5_STEP(MD5_F, d, a, b, cc, x[13] + 0xfd987193, 12);
    MD5_STEP(MD5_F, cc, d, a, b, x[14] + 0xa679438e, 17);
    MD5_STEP(MD5_F, b, cc, d, a, x[15] + 0x49b40821, 22);
    MD5_STEP(MD5_G, a, b, cc, d, x[1] + 0xf61e2562, 5);
    MD5_STEP(MD5_G, d, a, b, cc, x[6] + 0xc040b340, 9);
    MD5_STEP(MD5_G, cc, d, a, b, x[11] + 0x265e5a51, 14);
    MD5_STEP(MD5_G, b, cc, d, a, x[0] + 0xe9b6c7aa, 20);
    MD5_STEP(MD5_G, a, b, cc, d, x[5] + 0xd62f105d, 5);
    MD5_STEP(MD5_G, d, a, b, cc, x[10] + 0x02441453, 9);
    MD5_STEP(MD5_G, cc, d, a, b, x[15] + 0xd8a1e681, 14);
    MD5_STEP(MD5_G, b, cc, d, a, x[4] + 0xe7d3fbc8, 20);
    MD5_STEP(MD5_G, a, b, cc, d, x[9] + 0x21e1cde6, 5);
    MD5_STEP(MD5_G, d, a, b, cc, x[14] + 0xc33707d6, 9);
    MD5_STEP(MD5_G, cc, d, a, b, x[3] + 0xf4d50d87, 14);
    MD5_STEP(MD5_G, b, cc, d, a, x[8] + 0x455a14ed, 20);
    MD5_STEP(MD5_G, a, b, cc, d, x[13] + 0xa9e3e905, 5);
    MD5_STEP(MD5_G, d, a, b, cc, x[2] + 0xfcefa3f8, 9);
    MD5_STEP(MD5_G, cc, d, a, b, x[7] + 0x676f02d9, 14);
    MD5_STEP(MD5_G, b, cc, d, a, x[12] + 0x8d2a4c8a, 20);
    MD5_STEP(MD5_H, a, b, cc, d, x[5] + 0xfffa3942, 4);
    MD5_STEP(MD5_H, d, a, b, cc, x[8] + 0x8771f681, 11);
    MD5_STEP(MD5_H, cc, d, a, b, x[11] + 0x6d9d6122, 16);
    MD5_STEP(MD5_H, b, cc, d, a, x[14] + 0xfde5380c, 23);
    MD5_STEP(MD5_H, a, b, cc, d, x[1] + 0xa4beea44, 4);
    MD5_STEP(MD5_H, d, a, b, cc, x[4] + 0x4bdecfa9, 11);
    MD5_STEP(MD5_H, cc, d, a, b, x[7] + 0xf6bb4b60, 16);
    MD5_STEP(MD5_H, b, cc, d, a, x[10] + 0xbebfbc70, 23);
    MD5_STEP(MD5_H, a, b, cc, d, x[13] + 0x289b7ec6, 4);
    MD5_STEP(MD5_H, d, a, b, cc, x[0] + 0xeaa127fa, 11);
    MD5_STEP(MD5_H, cc, d, a, b, x[3] + 0xd4ef3085, 16);
    MD5_STEP(MD5_H, b, cc, d, a, x[6] + 0x04881d05, 23);
    MD5_STEP(MD5_H, a, b, cc, d, x[9] + 0xd9d4d039, 4);
    MD5_STEP(MD5_H, d, a, b, cc, x[12] + 0xe6db99e5, 11);
    MD5_STEP(MD5_H, cc, d, a, b, x[15] + 0x1fa27cf8, 16);
    MD5_STEP(MD5_H, b, cc, d, a, x[2] + 0xc4ac5665, 23);
    MD5_STEP(MD5_I, a, b, cc, d, x[0] + 0xf4292244, 6);
    MD5_STEP(MD5_I, d, a, b, cc, x[7] + 0x432aff97, 10);
    MD5_STEP(MD5_I, cc, d, a, b, x[14] + 0xab9423a7, 15);
    MD5_STEP(MD5_I, b, cc, d, a, x[5] + 0xfc93a039, 21);
    MD5_STEP(MD5_I, a, b, cc, d, x[12] + 0x655b59c3, 6);
    MD5_STEP(MD5_I, d, a, b, cc, x[3] + 0x8f0ccc92, 10);
    MD5_STEP(MD5_I, cc, d, a, b, x[10] + 0xffeff47d, 15);
    MD5_STEP(MD5_I, b, cc, d, a, x[1] + 0x85845dd1, 21);
    MD5_STEP(MD5_I, a, b, cc, d, x[8] + 0x6fa87e4f, 6);
    MD5_STEP(MD5_I, d, a, b, cc, x[15] + 0xfe2ce6e0, 10);
    MD5_STEP(MD5_I, cc, d, a, b, x[6] + 0xa3014314, 15);
    MD5_STEP(MD5_I, b, cc, d, a, x[13] + 0x4e0811a1, 21);
    MD5_STEP(MD5_I, a, b, cc, d, x[4] + 0xf7537e82, 6);
    MD5_STEP(MD5_I, d, a, b, cc, x[11] + 0xbd3af235, 10);
    MD5_STEP(MD5_I, cc, d, a, b, x[2] + 0x2ad7d2bb, 15);
    MD5_STEP(MD5_I, b, cc, d, a, x[9] + 0xeb86d391, 21);
#undef MD5_STEP
#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I
    // Each block's result is added into the running state.
    c->state[0] += a;
    c->state[1] += b;
    c->state[2] += cc;
    c->state[3] += d;
}

void md5_append(Md5Context *c, const void *data, int32_t length)
{
    append<64>(c, data, length, md5_process);
}

void sha1_process(ShaContext512 *c, const unsigned char *block)
{
    uint32_t w[16];
    // SHA-1 reads big-endian words; only sixteen are kept and later ones overwrite them in a ring.
    for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
    uint32_t a = c->state[0], b = c->state[1], cc = c->state[2], d = c->state[3], e = c->state[4];
    // Five rounds per step, the working variables renamed instead of moved.
#define SHA1_W(t)                                                                                  \
    ((t) < 16 ? w[(t)]                                                                             \
              : (w[(t)&15] = rotl32(                                                               \
                     w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t)&15], 1)))
// For t of 16 and up SHA1_W replaces word t mod 16 with words t-3, t-8, t-14 and t-16 XORed and
// rotated by 1, since (t+13), (t+8) and (t+2) mod 16 are those positions.
#define SHA1_R(f, k, va, vb, vc, vd, ve, t)                                                        \
    ve += rotl32(va, 5) + f(vb, vc, vd) + k + SHA1_W(t);                                           \
    vb = rotl32(vb, 30);
#define SHA1_CH(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define SHA1_PAR(x, y, z) ((x) ^ (y) ^ (z))
#define SHA1_MAJ(x, y, z) (((x) & (y)) | ((z) & ((x) | (y))))
#define SHA1_FIVE(f, k, t)                                                                         \
    SHA1_R(f, k, a, b, cc, d, e, (t));                                                             \
    SHA1_R(f, k, e, a, b, cc, d, (t) + 1);                                                         \
    SHA1_R(f, k, d, e, a, b, cc, (t) + 2);                                                         \
    SHA1_R(f, k, cc, d, e, a, b, (t) + 3);                                                         \
    SHA1_R(f, k, b, cc, d, e, a, (t) + 4);
    // Four groups of twenty rounds, each with its own function and constant; steps of five rounds
    // bring the renamed variables back to their starting roles.
    for (int t = 0; t < 20; t += 5) {
        SHA1_FIVE(SHA1_CH, 0x5a827999u, t);
    }
    for (int t = 20; t < 40; t += 5) {
        SHA1_FIVE(SHA1_PAR, 0x6ed9eba1u, t);
    }
    for (int t = 40; t < 60; t += 5) {
        SHA1_FIVE(SHA1_MAJ, 0x8f1bbcdcu, t);
    }
    for (int t = 60; t < 80; t += 5) {
        SHA1_FIVE(SHA1_PAR, 0xca62c1d6u, t);
    }
#undef SHA1_W
#undef SHA1_R
#undef SHA1_CH
#undef SHA1_PAR
#undef SHA1_MAJ
#undef SHA1_FIVE
    c->state[0] += a;
    c->state[1] += b;
    c->state[2] += cc;
    c->state[3] += d;
    c->state[4] += e;
}

void sha_use_instructions(int use)
{
#if defined(__x86_64__)
    // Only the x86-64 build has an instruction path; elsewhere the call does nothing.
    sha_instructions_allowed.store(use != 0, std::memory_order_relaxed);
#else
    (void)use;
#endif
}

void sha_process_512(ShaContext512 *c, const unsigned char *block)
{
#if defined(__x86_64__)
    // When the instructions are present and allowed the whole block is handled by sha256_block_ni.
    if (has_sha_instructions()) {
        sha256_block_ni(c->state, block);
        return;
    }
#endif
    uint32_t w[64];
    // The full 64-word schedule is built first from the sixteen big-endian words.
    for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = rotr32(w[i - 15], 7) ^ rotr32(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr32(w[i - 2], 17) ^ rotr32(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = c->state[0], b = c->state[1], cc = c->state[2], d = c->state[3];
    uint32_t e = c->state[4], f = c->state[5], g = c->state[6], h = c->state[7];
    // Eight rounds per step, the working variables renamed instead of moved.
#define SHA256_R(va, vb, vc, vd, ve, vf, vg, vh, i)                                                \
    {                                                                                              \
        uint32_t t1 = vh + (rotr32(ve, 6) ^ rotr32(ve, 11) ^ rotr32(ve, 25)) +                     \
                      (vg ^ (ve & (vf ^ vg))) + kSha256K[i] + w[i];                                \
        uint32_t t2 =                                                                              \
            (rotr32(va, 2) ^ rotr32(va, 13) ^ rotr32(va, 22)) + ((va & vb) | (vc & (va | vb)));    \
        vd += t1;                                                                                  \
        vh = t1 + t2;                                                                              \
    }
    // Eight rounds per pass: each round updates d and h, and shifting the argument list by one
    // gives the next round's roles, back to the start after eight.
    for (int i = 0; i < 64; i += 8) {
        SHA256_R(a, b, cc, d, e, f, g, h, i);
        SHA256_R(h, a, b, cc, d, e, f, g, i + 1);
        SHA256_R(g, h, a, b, cc, d, e, f, i + 2);
        SHA256_R(f, g, h, a, b, cc, d, e, i + 3);
        SHA256_R(e, f, g, h, a, b, cc, d, i + 4);
        SHA256_R(d, e, f, g, h, a, b, cc, i + 5);
        SHA256_R(cc, d, e, f, g, h, a, b, i + 6);
        SHA256_R(b, cc, d, e, f, g, h, a, i + 7);
    }
#undef SHA256_R
    // The working variables are added back into the eight 32-bit state words.
    c->state[0] += a;
    c->state[1] += b;
    c->state[2] += cc;
    c->state[3] += d;
    c->state[4] += e;
    c->state[5] += f;
    c->state[6] += g;
    c->state[7] += h;
}

void sha_process_1024(ShaContext1024 *c, const unsigned char *block)
{
    uint64_t w[80];
    // The 128-byte block is read as sixteen big-endian 64-bit words and extended to 80.
    for (int i = 0; i < 16; ++i) w[i] = load_be64(block + 8 * i);
    for (int i = 16; i < 80; ++i) {
        uint64_t s0 = rotr64(w[i - 15], 1) ^ rotr64(w[i - 15], 8) ^ (w[i - 15] >> 7);
        uint64_t s1 = rotr64(w[i - 2], 19) ^ rotr64(w[i - 2], 61) ^ (w[i - 2] >> 6);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint64_t a = c->state[0], b = c->state[1], cc = c->state[2], d = c->state[3];
    uint64_t e = c->state[4], f = c->state[5], g = c->state[6], h = c->state[7];
#define SHA512_R(va, vb, vc, vd, ve, vf, vg, vh, i)                                                \
    {                                                                                              \
        uint64_t t1 = vh + (rotr64(ve, 14) ^ rotr64(ve, 18) ^ rotr64(ve, 41)) +                    \
                      (vg ^ (ve & (vf ^ vg))) + kSha512K[i] + w[i];                                \
        uint64_t t2 =                                                                              \
            (rotr64(va, 28) ^ rotr64(va, 34) ^ rotr64(va, 39)) + ((va & vb) | (vc & (va | vb)));   \
        vd += t1;                                                                                  \
        vh = t1 + t2;                                                                              \
    }
    // Ten passes of eight renamed rounds cover the 80 rounds.
    for (int i = 0; i < 80; i += 8) {
        SHA512_R(a, b, cc, d, e, f, g, h, i);
        SHA512_R(h, a, b, cc, d, e, f, g, i + 1);
        SHA512_R(g, h, a, b, cc, d, e, f, i + 2);
        SHA512_R(f, g, h, a, b, cc, d, e, i + 3);
        SHA512_R(e, f, g, h, a, b, cc, d, i + 4);
        SHA512_R(d, e, f, g, h, a, b, cc, i + 5);
        SHA512_R(cc, d, e, f, g, h, a, b, i + 6);
        SHA512_R(b, cc, d, e, f, g, h, a, i + 7);
    }
#undef SHA512_R
    c->state[0] += a;
    c->state[1] += b;
    c->state[2] += cc;
    c->state[3] += d;
    c->state[4] += e;
    c->state[5] += f;
    c->state[6] += g;
    c->state[7] += h;
}

void sha_append_512(ShaContext512 *c, const void *data, int32_t length)
{
    // The kind decides inside compress_sha which compression each full block gets.
    append<64>(c, data, length, compress_sha);
}

void sha_append_1024(ShaContext1024 *c, const void *data, int32_t length)
{
    // Blocks are 128 bytes for the 64-bit words.
    append<128>(c, data, length, sha_process_1024);
}

void sha_finish_512(ShaContext512 *c, unsigned char *out)
{
    // One 0x80 byte then zeros; the append below takes as many of these as needed.
    static const unsigned char kPad[64] = {0x80};
    unsigned char count[8];
    // The bit count is taken before padding, because padding goes through append and adds to it.
    store_be32(count, c->count_high);
    store_be32(count + 4, c->count_low);
    uint32_t waiting = (c->count_low / 8) % 64;
    // Padding brings the waiting bytes to 56 modulo 64: 10 waiting take 46 bytes, 55 take 1, and
    // 56 take 64, a whole extra block.
    sha_append_512(c, kPad, static_cast<int32_t>(((55 - waiting) & 63) + 1));
    // The count fills bytes 56 to 63, completing the last block.
    std::memcpy(c->block + 56, count, 8);
    compress_sha(c, c->block);
    // kind 1 writes 5 words, kind 224 writes 7, and every other kind 8.
    int words = c->kind == 1 ? 5 : c->kind == 224 ? 7 : 8;
    for (int i = 0; i < words; ++i) store_be32(out + 4 * i, c->state[i]);
}

void sha_finish_1024(ShaContext1024 *c, unsigned char *out)
{
    // The last block holds the 0x80 byte, zeros up to byte 112, then the
    // 128-bit bit count; a message that already filled 112 or more bytes of
    // its last block takes one more block.
    uint32_t waiting = (c->count_low / 8) % 128;
    // The 0x80 byte always fits because fewer than 128 bytes are ever waiting.
    c->block[waiting++] = 0x80;
    // With more than 112 bytes now used, the rest of this block is zeroed and compressed, and the
    // length goes into a fresh block.
    if (waiting > 112) {
        std::memset(c->block + waiting, 0, 128 - waiting);
        sha_process_1024(c, c->block);
        waiting = 0;
    }
    std::memset(c->block + waiting, 0, 112 - waiting);
    // Only 64 bits of count are kept, so the upper half of the 128-bit field is zero.
    std::memset(c->block + 112, 0, 8);
    store_be32(c->block + 120, c->count_high);
    store_be32(c->block + 124, c->count_low);
    sha_process_1024(c, c->block);
    // kind 384 writes 6 words and any other kind 8.
    int words = c->kind == 384 ? 6 : 8;
    for (int i = 0; i < words; ++i) store_be64(out + 8 * i, c->state[i]);
}

}  // extern "C"
