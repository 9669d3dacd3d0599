// The AES block cipher on 32-bit table lookups, and aes_encrypt and
// aes_decrypt in their stored format: cipher-block chaining from a zero
// block, zero padding, the whole stored form (count included) enciphered.
// Keys, schedules and blocks live in the routine's frame and are wiped
// before it returns, on every path.
#include "aducrypt.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "adires.h"
#include "adustr.h"

namespace {

// ---- Tables, computed at compile time from the field GF(2^8) ----

constexpr uint8_t xtime(uint8_t x)
{
    // Multiplies by x in GF(2^8): shift left one bit and, when the top bit falls out, reduce with
    // 0x1B. For example, 0x80 becomes 0x100, which keeps the low byte 0x00, and XOR 0x1B gives
    // 0x1B. A byte without the top bit is simply doubled: 0x57 becomes 0xAE.
    return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
}

// Shift-and-add product in GF(2^8): each set bit of b XORs in the current a, and a is doubled by
// xtime once per bit, so the loop runs at most eight times. Example: gmul(0x57, 3) = 0x57 ^ 0xAE =
// 0xF9.
constexpr uint8_t gmul(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return r;
}

constexpr std::array<uint8_t, 256> make_sbox()
{
    // Multiplicative inverses through powers of the generator 3: with
    // exp[i] = 3^i and log its inverse, x^-1 = exp[255 - log[x]].  (A search
    // over every product would take more steps than compilers allow in a
    // constant expression.)
    std::array<uint8_t, 256> exp{}, log{};
    uint8_t p = 1;
    // The loop fills 255 entries of exp and the matching entries of log. log[0] stays 0 and is
    // never read, because x == 0 takes the other branch below.
    for (int i = 0; i < 255; ++i) {
        exp[static_cast<size_t>(i)] = p;
        log[p] = static_cast<uint8_t>(i);
        // Times 3 is times 2 plus the value itself, and addition in this field is XOR.
        p = static_cast<uint8_t>(p ^ xtime(p));  // p * 3
    }
    std::array<uint8_t, 256> s{};
    for (int x = 0; x < 256; ++x) {
        const uint8_t inv =
            x == 0 ? 0 : exp[static_cast<size_t>((255 - log[static_cast<size_t>(x)]) % 255)];
        uint8_t b = inv, r = inv;
        // Affine step: r = inv ^ rotl(inv,1) ^ rotl(inv,2) ^ rotl(inv,3) ^ rotl(inv,4), built by
        // rotating b left one bit at a time and XORing each rotation into r.
        for (int i = 0; i < 4; ++i) {
            b = static_cast<uint8_t>((b << 1) | (b >> 7));
            r ^= b;
        }
        s[x] = static_cast<uint8_t>(r ^ 0x63);
    }
    return s;
}

// The tables are built once at compile time, so later lookups read constant data with no start-up
// work.
constexpr std::array<uint8_t, 256> kSbox = make_sbox();

constexpr std::array<uint8_t, 256> make_inv_sbox()
{
    std::array<uint8_t, 256> s{};
    // Inverting the permutation: S(x) = y gives InvS(y) = x. The S-box is a bijection, so each of
    // the 256 slots is written exactly once.
    for (int x = 0; x < 256; ++x) s[kSbox[x]] = static_cast<uint8_t>(x);
    return s;
}

constexpr std::array<uint8_t, 256> kInvSbox = make_inv_sbox();

constexpr uint32_t word(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    // Big-endian packing, with a as the most significant byte: word(1, 2, 3, 4) = 0x01020304.
    return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | uint32_t(d);
}
constexpr uint32_t ror8(uint32_t x, int n)
{
    // Rotates right by n whole bytes. n == 0 is handled apart because shifting a 32-bit value left
    // by 32 is undefined in C++.
    return n == 0 ? x : (x >> (8 * n)) | (x << (32 - 8 * n));
}

// Te0[x] is the MixColumns column of S(x) in the first row; TeN is it
// rotated N bytes.  Td likewise for the inverse.  Te4 and Td4 repeat the
// S-box byte in all four bytes, for the last round and the key schedule.
struct Tables {
    // Five tables of 256 words each way, 5120 bytes per direction.
    uint32_t Te[5][256];
    uint32_t Td[5][256];
};

constexpr Tables make_tables()
{
    Tables t{};
    for (int x = 0; x < 256; ++x) {
        const uint8_t s = kSbox[x], i = kInvSbox[x];
        // e holds the MixColumns coefficients 2, 1, 1, 3 applied to S(x), from the most to the
        // least significant byte.
        const uint32_t e = word(gmul(s, 2), s, s, gmul(s, 3));
        // For decryption, the inverse coefficients 14, 9, 13, 11 are applied to InvS(x).
        const uint32_t d = word(gmul(i, 14), gmul(i, 9), gmul(i, 13), gmul(i, 11));
        for (int r = 0; r < 4; ++r) {
            // Rotating the column right by r bytes gives the table for row r. For example, Te1[x]
            // holds the bytes (3S, 2S, S, S).
            t.Te[r][x] = ror8(e, r);
            t.Td[r][x] = ror8(d, r);
        }
        t.Te[4][x] = word(s, s, s, s);
        t.Td[4][x] = word(i, i, i, i);
    }
    return t;
}

constexpr Tables kTables = make_tables();
constexpr const uint32_t *Te0 = kTables.Te[0];
constexpr const uint32_t *Te1 = kTables.Te[1];
constexpr const uint32_t *Te2 = kTables.Te[2];
constexpr const uint32_t *Te3 = kTables.Te[3];
constexpr const uint32_t *Te4 = kTables.Te[4];
constexpr const uint32_t *Td0 = kTables.Td[0];
constexpr const uint32_t *Td1 = kTables.Td[1];
constexpr const uint32_t *Td2 = kTables.Td[2];
constexpr const uint32_t *Td3 = kTables.Td[3];
constexpr const uint32_t *Td4 = kTables.Td[4];

// One round constant per key expansion step, held in the top byte. The highest index used is 9 (a
// 128-bit key, i = 40), so ten entries are enough for every key size.
constexpr uint32_t rcon[10] = {0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
                               0x20000000, 0x40000000, 0x80000000, 0x1B000000, 0x36000000};

// Checks the generated tables at compile time against fixed entries, so a mistake in the generator
// stops the build.
static_assert(kSbox[0x00] == 0x63 && kSbox[0x53] == 0xED && kInvSbox[0x63] == 0x00);

inline uint32_t load32(const unsigned char *p)
{
    // Bytes are read most significant first, so the word does not depend on the host's byte order.
    // store32 below is its exact inverse.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline void store32(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

inline uint32_t sub_word(uint32_t w)
{
    // Each Te4 entry repeats S(b) in all four bytes. The masks keep one byte from each lookup, so
    // every byte position gets S of its own input byte.
    return (Te4[w >> 24] & 0xFF000000) ^ (Te4[(w >> 16) & 0xFF] & 0x00FF0000) ^
           (Te4[(w >> 8) & 0xFF] & 0x0000FF00) ^ (Te4[w & 0xFF] & 0x000000FF);
}

}  // namespace

extern "C" int32_t adu_rijndaelSetupEncrypt(uint32_t *rk, const unsigned char *key,
                                            int32_t key_bits)
{
    // Only 128, 192 and 256 bits are accepted. Any other value returns 0 and writes nothing into
    // rk.
    const int nk = key_bits == 128 ? 4 : key_bits == 192 ? 6 : key_bits == 256 ? 8 : 0;
    if (nk == 0) return 0;
    // There are 10, 12 or 14 rounds and 44, 52 or 60 schedule words, so rk must hold 60 words for
    // a 256-bit key.
    const int rounds = nk + 6;
    const int words = 4 * (rounds + 1);
    // The first nk words are the key itself, read big-endian.
    for (int i = 0; i < nk; ++i) rk[i] = load32(key + 4 * i);
    for (int i = nk; i < words; ++i) {
        uint32_t t = rk[i - 1];
        // At each multiple of nk: rotate the previous word left one byte, substitute, and XOR the
        // round constant. For example, nk = 4 and i = 4 uses rcon[0].
        if (i % nk == 0)
            t = sub_word((t << 8) | (t >> 24)) ^ rcon[i / nk - 1];
        else if (nk == 8 && i % nk == 4)
            t = sub_word(t);
        // Each new word also XORs the word nk positions back.
        rk[i] = rk[i - nk] ^ t;
    }
    return rounds;
}

extern "C" int32_t adu_rijndaelSetupDecrypt(uint32_t *rk, const unsigned char *key,
                                            int32_t key_bits)
{
    // Builds the encryption schedule first, then reshapes it for the equivalent inverse cipher
    // that adu_rijndaelDecrypt expects.
    const int32_t rounds = adu_rijndaelSetupEncrypt(rk, key, key_bits);
    if (rounds == 0) return 0;
    // Round keys in reverse order.
    for (int i = 0, j = 4 * rounds; i < j; i += 4, j -= 4)
        for (int k = 0; k < 4; ++k) {
            // Swaps whole four-word round keys from both ends. With 10 rounds, key groups 0 and 10
            // trade places, and group 5 stays where it is.
            const uint32_t t = rk[i + k];
            rk[i + k] = rk[j + k];
            rk[j + k] = t;
        }
    // InvMixColumns on every round key but the first and the last.
    for (int i = 4; i < 4 * rounds; ++i) {
        const uint32_t w = rk[i];
        rk[i] = Td0[Te4[w >> 24] & 0xFF] ^ Td1[Te4[(w >> 16) & 0xFF] & 0xFF] ^
                Td2[Te4[(w >> 8) & 0xFF] & 0xFF] ^ Td3[Te4[w & 0xFF] & 0xFF];
    }
    return rounds;
}

extern "C" void adu_rijndaelEncrypt(const uint32_t *rk, int32_t rounds, const unsigned char *in,
                                    unsigned char *out)
{
    // Initial AddRoundKey. All 16 input bytes are read into s0..s3 before anything is stored, so
    // in and out may be the same buffer.
    uint32_t s0 = load32(in) ^ rk[0], s1 = load32(in + 4) ^ rk[1];
    uint32_t s2 = load32(in + 8) ^ rk[2], s3 = load32(in + 12) ^ rk[3];
    uint32_t t0, t1, t2, t3;
    // This runs rounds - 1 full rounds. Each new word takes byte 0 of its own column, byte 1 of
    // the next, byte 2 of the one after and byte 3 of the one before, which folds ShiftRows into
    // the table indices.
    for (int r = 1; r < rounds; ++r) {
        rk += 4;
        t0 =
            Te0[s0 >> 24] ^ Te1[(s1 >> 16) & 0xFF] ^ Te2[(s2 >> 8) & 0xFF] ^ Te3[s3 & 0xFF] ^ rk[0];
        t1 =
            Te0[s1 >> 24] ^ Te1[(s2 >> 16) & 0xFF] ^ Te2[(s3 >> 8) & 0xFF] ^ Te3[s0 & 0xFF] ^ rk[1];
        t2 =
            Te0[s2 >> 24] ^ Te1[(s3 >> 16) & 0xFF] ^ Te2[(s0 >> 8) & 0xFF] ^ Te3[s1 & 0xFF] ^ rk[2];
        t3 =
            Te0[s3 >> 24] ^ Te1[(s0 >> 16) & 0xFF] ^ Te2[(s1 >> 8) & 0xFF] ^ Te3[s2 & 0xFF] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    // The final round has no MixColumns: the masked Te4 lookups give the bare S-box byte for each
    // position, then the round key is added.
    auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        return (Te4[a >> 24] & 0xFF000000) ^ (Te4[(b >> 16) & 0xFF] & 0x00FF0000) ^
               (Te4[(c >> 8) & 0xFF] & 0x0000FF00) ^ (Te4[d & 0xFF] & 0x000000FF) ^ k;
    };
    store32(out, last(s0, s1, s2, s3, rk[0]));
    store32(out + 4, last(s1, s2, s3, s0, rk[1]));
    store32(out + 8, last(s2, s3, s0, s1, rk[2]));
    store32(out + 12, last(s3, s0, s1, s2, rk[3]));
}

extern "C" void adu_rijndaelDecrypt(const uint32_t *rk, int32_t rounds, const unsigned char *in,
                                    unsigned char *out)
{
    // The schedule must come from adu_rijndaelSetupDecrypt, not adu_rijndaelSetupEncrypt. The
    // column indices run the other way (s3, s2, s1), which is the inverse ShiftRows.
    uint32_t s0 = load32(in) ^ rk[0], s1 = load32(in + 4) ^ rk[1];
    uint32_t s2 = load32(in + 8) ^ rk[2], s3 = load32(in + 12) ^ rk[3];
    uint32_t t0, t1, t2, t3;
    for (int r = 1; r < rounds; ++r) {
        rk += 4;
        t0 =
            Td0[s0 >> 24] ^ Td1[(s3 >> 16) & 0xFF] ^ Td2[(s2 >> 8) & 0xFF] ^ Td3[s1 & 0xFF] ^ rk[0];
        t1 =
            Td0[s1 >> 24] ^ Td1[(s0 >> 16) & 0xFF] ^ Td2[(s3 >> 8) & 0xFF] ^ Td3[s2 & 0xFF] ^ rk[1];
        t2 =
            Td0[s2 >> 24] ^ Td1[(s1 >> 16) & 0xFF] ^ Td2[(s0 >> 8) & 0xFF] ^ Td3[s3 & 0xFF] ^ rk[2];
        t3 =
            Td0[s3 >> 24] ^ Td1[(s2 >> 16) & 0xFF] ^ Td2[(s1 >> 8) & 0xFF] ^ Td3[s0 & 0xFF] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    // The last round uses Td4, which gives the bare inverse S-box byte, with the same masking as
    // in encryption.
    auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        return (Td4[a >> 24] & 0xFF000000) ^ (Td4[(b >> 16) & 0xFF] & 0x00FF0000) ^
               (Td4[(c >> 8) & 0xFF] & 0x0000FF00) ^ (Td4[d & 0xFF] & 0x000000FF) ^ k;
    };
    store32(out, last(s0, s3, s2, s1, rk[0]));
    store32(out + 4, last(s1, s0, s3, s2, rk[1]));
    store32(out + 8, last(s2, s1, s0, s3, rk[2]));
    store32(out + 12, last(s3, s2, s1, s0, rk[3]));
}

// ---- Shared operand helpers ----

extern "C" int32_t adu_crypt_plain(DataValue *v)
{
    // A non-negative type has no null indicator, so there is nothing to do. For a negative type,
    // the last byte is the indicator: bit 0 set means null, and the function returns 1 with v left
    // unchanged. Otherwise the indicator is cleared, the type made positive and the length
    // shortened by one byte, all in place. A second call then returns 0 at once.
    if (v->db_datatype >= 0) return 0;
    unsigned char *last = static_cast<unsigned char *>(v->db_data) + v->db_length - 1;
    if (*last & 0x01) return 1;
    *last = 0;
    v->db_datatype = static_cast<int16_t>(-v->db_datatype);
    v->db_length -= 1;
    return 0;
}

extern "C" int32_t adu_crypt_keybits(AdfControlBlock *cb, const DataValue *kb, int32_t *bits)
{
    // With no key-size operand, the key size defaults to 128 bits.
    if (kb == nullptr) {
        *bits = 128;
        return 0;
    }
    int64_t v = 0;
    bool ok = kb->db_datatype == ADU_DT_INTEGER && kb->db_data != nullptr;
    if (ok) {
        // An integer of 2, 4 or 8 bytes is read with memcpy, so no alignment is assumed. Any other
        // length or type, and any value other than 128, 192 or 256, raises the key-size error. For
        // example, a 4-byte 192 gives bits = 192.
        if (kb->db_length == 2) {
            int16_t x;
            std::memcpy(&x, kb->db_data, 2);
            v = x;
        } else if (kb->db_length == 4) {
            int32_t x;
            std::memcpy(&x, kb->db_data, 4);
            v = x;
        } else if (kb->db_length == 8) {
            std::memcpy(&v, kb->db_data, 8);
        } else {
            ok = false;
        }
    }
    if (!ok || (v != 128 && v != 192 && v != 256))
        return aduErrorFcn(cb, E_ADF5100_AES_KEYSIZE, __FILE__, __LINE__, 0);
    *bits = static_cast<int32_t>(v);
    return 0;
}

extern "C" int32_t adu_crypt_null_result(AdfControlBlock *cb, DataValue *result)
{
    // Only a nullable result can carry null. This sets bit 0 of its indicator byte and leaves the
    // rest of the data as it is.
    if (result->db_datatype >= 0)
        return aduErrorFcn(cb, E_ADF1012_NULL_TO_NONNULL_STR, __FILE__, __LINE__, 0);
    static_cast<unsigned char *>(result->db_data)[result->db_length - 1] = 0x01;
    return 0;
}

namespace {

// The working key of the stored format: the key's bytes added, byte-wise
// and modulo 256, onto B = bits / 8 zero bytes.
void fold_key(const unsigned char *key, int32_t length, int32_t bits, unsigned char *work)
{
    // b is 16, 24 or 32. Key byte i is added onto work[i % b]; with a 20-byte key and 128 bits,
    // bytes 16..19 are added onto work[0..3]. A shorter key leaves trailing zero bytes. All 32
    // bytes are cleared, whatever the value of b.
    const int32_t b = bits / 8;
    std::memset(work, 0, 32);
    for (int32_t i = 0; i < length; ++i)
        work[i % b] = static_cast<unsigned char>(work[i % b] + key[i]);
}

// Everything secret in the frame of one call, wiped when it goes.
struct Secrets {
    unsigned char key[32];
    uint32_t schedule[ADU_AES_SCHEDULE_WORDS];
    unsigned char block[16];
    unsigned char chain[16];
    // The destructor runs on every return after construction, error paths included.
    // OPENSSL_cleanse is the library's wipe, which the compiler does not remove.
    ~Secrets() { OPENSSL_cleanse(this, sizeof *this); }
};

int32_t encrypt(AdfControlBlock *cb, DataValue *data, DataValue *key, DataValue *key_bits,
                DataValue *result)
{
    // A nullable key that is null raises an error. A key that is not null is made plain in place,
    // so adu_lenaddr sees it without its indicator byte.
    if (key->db_datatype < 0 && adu_crypt_plain(key))
        return aduErrorFcn(cb, E_ADF5106_AES_NULL_KEY, __FILE__, __LINE__, 0);
    int32_t key_len = 0;
    char *key_addr = nullptr;
    int32_t st = adu_lenaddr(cb, key, &key_len, &key_addr);
    if (st != 0) return st;
    // A null data value gives a null result. The result is made plain only after that point,
    // because adu_crypt_null_result needs its indicator byte.
    if (adu_crypt_plain(data)) return adu_crypt_null_result(cb, result);
    adu_crypt_plain(result);
    int32_t count = 0;
    char *data_addr = nullptr;
    st = adu_lenaddr(cb, data, &count, &data_addr);
    if (st != 0) return st;
    char *out = nullptr;
    st = adu_3straddr(cb, result, &out);
    if (st != 0) return st;
    int32_t bits = 0;
    st = adu_crypt_keybits(cb, key_bits, &bits);
    if (st != 0) return st;

    const unsigned char *plain = static_cast<const unsigned char *>(data->db_data);
    const int32_t length = data->db_length;
    // Bytes of the stored form that hold the value; the rest of a varying
    // value's declared length is enciphered as zeros, not as whatever an
    // earlier value left there.
    int32_t used = length;
    // For storage class 2, head is the offset of the text within the stored form. Example: length
    // 22, head 2 and count 5 give used = 7, so bytes 7..21 are enciphered as zeros.
    if (adi_type_storage_class(data->db_datatype) == 2 && data_addr != nullptr) {
        const int32_t head =
            static_cast<int32_t>(data_addr - static_cast<const char *>(data->db_data));
        used = head + std::min(count, length - head);
    }
    // Rounds up to whole blocks: 22 gives 32, 16 stays 16, and 0 gives 0, so that the loop does
    // not run.
    const int32_t cipher_len = (length + 15) / 16 * 16;
    // The result needs two bytes for its count on top of the ciphertext.
    if (result->db_length - 2 < cipher_len)
        return aduErrorFcn(cb, E_ADF9998_INTERNAL_TEXT, __FILE__, __LINE__, 2, 0,
                           "aes_encrypt: result shorter than the ciphertext");

    Secrets s;
    fold_key(reinterpret_cast<const unsigned char *>(key_addr), key_len, bits, s.key);
    const int32_t rounds = adu_rijndaelSetupEncrypt(s.schedule, s.key, bits);
    // A zero starting chain acts as the zero initial block.
    std::memset(s.chain, 0, 16);
    unsigned char *o = reinterpret_cast<unsigned char *>(out);
    for (int32_t pos = 0; pos < cipher_len; pos += 16) {
        // take is clamped to 0..16, so blocks lying wholly past used are enciphered as all zeros.
        const int32_t take = std::max(0, std::min(16, used - pos));
        if (take) std::memcpy(s.block, plain + pos, static_cast<size_t>(take));
        std::memset(s.block + take, 0, static_cast<size_t>(16 - take));
        // Cipher-block chaining: each block is XORed with the previous ciphertext block (zeros for
        // the first) before it is enciphered.
        for (int i = 0; i < 16; ++i) s.block[i] ^= s.chain[i];
        // The ciphertext is written into chain, so it is both the output and the XOR input of the
        // next block.
        adu_rijndaelEncrypt(s.schedule, rounds, s.block, s.chain);
        std::memcpy(o + pos, s.chain, 16);
    }
    const uint16_t n = static_cast<uint16_t>(cipher_len);
    // The result's two-byte count is the padded ciphertext length, copied in host byte order.
    std::memcpy(result->db_data, &n, 2);
    return 0;
}

int32_t decrypt(AdfControlBlock *cb, DataValue *data, DataValue *key, DataValue *key_bits,
                DataValue *result)
{
    if (key->db_datatype < 0 && adu_crypt_plain(key))
        return aduErrorFcn(cb, E_ADF5106_AES_NULL_KEY, __FILE__, __LINE__, 0);
    int32_t key_len = 0;
    char *key_addr = nullptr;
    int32_t st = adu_lenaddr(cb, key, &key_len, &key_addr);
    if (st != 0) return st;
    if (adu_crypt_plain(data)) return adu_crypt_null_result(cb, result);
    adu_crypt_plain(result);
    int32_t c = 0;
    char *in = nullptr;
    st = adu_lenaddr(cb, data, &c, &in);
    if (st != 0) return st;
    const uint16_t zero = 0;
    // The count is cleared first, so the empty-input return below, and any error return after this
    // point, leave an empty value.
    std::memcpy(result->db_data, &zero, 2);
    if (c == 0) return 0;
    char *out_after_count = nullptr;
    st = adu_3straddr(cb, result, &out_after_count);
    if (st != 0) return st;
    int32_t bits = 0;
    st = adu_crypt_keybits(cb, key_bits, &bits);
    if (st != 0) return st;

    // Only whole blocks are deciphered: c = 35 gives n = 2, and the last 3 bytes are ignored.
    const int32_t n = c / 16;
    // The output starts at byte 0 of the result, not after its count, because the deciphered
    // stored form brings its own count. That is why the check is against the full result length.
    if (n * 16 > result->db_length)
        return aduErrorFcn(cb, E_ADF9998_INTERNAL_TEXT, __FILE__, __LINE__, 2, 0,
                           "aes_decrypt: result shorter than the ciphertext");
    if (n == 0) return 0;
    Secrets s;
    fold_key(reinterpret_cast<const unsigned char *>(key_addr), key_len, bits, s.key);
    const int32_t rounds = adu_rijndaelSetupDecrypt(s.schedule, s.key, bits);
    const unsigned char *ci = reinterpret_cast<const unsigned char *>(in);
    unsigned char *o = static_cast<unsigned char *>(result->db_data);
    std::memset(s.chain, 0, 16);
    for (int32_t i = 0; i < n; ++i) {
        // Cipher-block chaining undone: decipher the block, then XOR it with the previous
        // ciphertext block.
        adu_rijndaelDecrypt(s.schedule, rounds, ci + 16 * i, s.block);
        for (int k = 0; k < 16; ++k) s.block[k] ^= s.chain[k];
        // chain takes this ciphertext block before the plain block is written to o, so the next
        // block still XORs with the right bytes even if o and ci share storage.
        std::memcpy(s.chain, ci + 16 * i, 16);
        std::memcpy(o + 16 * i, s.block, 16);
    }
    // A count the result cannot hold, or that reaches past the bytes just
    // deciphered, means a wrong key: the value is empty.
    uint16_t count;
    std::memcpy(&count, o, 2);
    // Example: with n = 2, the 32 deciphered bytes allow a count of at most 30, and also at most
    // the result length minus 2.
    if (count > result->db_length - 2 || count > n * 16 - 2) std::memcpy(o, &zero, 2);
    return 0;
}

}  // namespace

extern "C" int32_t adu_aesencrypt_3arg(AdfControlBlock *cb, DataValue *data, DataValue *key,
                                       DataValue *key_bits, DataValue *result)
{
    return encrypt(cb, data, key, key_bits, result);
}

extern "C" int32_t adu_aesencrypt(AdfControlBlock *cb, DataValue *data, DataValue *key,
                                  DataValue *result)
{
    // The two-operand form passes no key size, so the 128-bit default applies. adu_aesdecrypt does
    // the same.
    return adu_aesencrypt_3arg(cb, data, key, nullptr, result);
}

extern "C" int32_t adu_aesdecrypt_3arg(AdfControlBlock *cb, DataValue *data, DataValue *key,
                                       DataValue *key_bits, DataValue *result)
{
    return decrypt(cb, data, key, key_bits, result);
}

extern "C" int32_t adu_aesdecrypt(AdfControlBlock *cb, DataValue *data, DataValue *key,
                                  DataValue *result)
{
    return adu_aesdecrypt_3arg(cb, data, key, nullptr, result);
}
