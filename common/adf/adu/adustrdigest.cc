// md5sum, sha1sum, sha224sum, sha256sum, sha384sum and sha512sum: the bytes
// of a value as stored, digested and written as lowercase hexadecimal.
// Long values are streamed segment by segment, never gathered.
#include <cstring>

#include "adf.h"
#include "adfint.h"
#include "adires.h"
#include "adudigest.h"
#include "adustr.h"
#include "adustrfn.h"

namespace {

// Names this source unit in every error raised through fail, together with the line that raised
// it.
constexpr char kUnit[] = "common/adf/adu/adustrdigest";
// Size of the stack buffer that receives one segment of a long value, so a segment type longer
// than this is refused before any read.
constexpr int32_t kSegmentBuffer = 2048;

// Records the error code with this unit and the calling line on the control block and returns what
// aduErrorFcn returns, so callers can return it directly.
int32_t fail(AdfControlBlock *cb, int32_t code, int32_t line)
{
    return aduErrorFcn(cb, code, kUnit, line, 0);
}

enum Algo { kMd5, kSha1, kSha224, kSha256, kSha384, kSha512 };

// Indexed by Algo, so the order must match the enum; the hex result is twice this, e.g. 64
// characters for SHA-256's 32 bytes.
constexpr int32_t kDigestBytes[] = {16, 20, 28, 32, 48, 64};

// One running digest of any of the six algorithms.
struct Digest {
    // Selects which one of the three contexts below is live; the other two stay zeroed and unused.
    Algo algo;
    Md5Context md5{};
    ShaContext512 sha{};
    ShaContext1024 sha2{};

    explicit Digest(Algo a) : algo(a)
    {
        static const uint32_t h1[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
        static const uint32_t h224[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                         0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
        static const uint32_t h256[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
        static const uint64_t h384[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                         0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                         0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
        static const uint64_t h512[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                         0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                         0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
        // Only the context matching the algorithm gets its starting state; the SHA contexts also
        // record their kind so the shared 512 and 1024 routines know which variant they run.
        switch (a) {
            case kMd5: std::memcpy(md5.state, h1, sizeof md5.state); break;
            case kSha1:
                sha.kind = 1;
                std::memcpy(sha.state, h1, sizeof h1);
                break;
            case kSha224:
                sha.kind = 224;
                std::memcpy(sha.state, h224, sizeof h224);
                break;
            case kSha256:
                sha.kind = 256;
                std::memcpy(sha.state, h256, sizeof h256);
                break;
            case kSha384:
                sha2.kind = 384;
                std::memcpy(sha2.state, h384, sizeof h384);
                break;
            case kSha512:
                sha2.kind = 512;
                std::memcpy(sha2.state, h512, sizeof h512);
                break;
        }
    }

    void append(const void *p, int32_t n)
    {
        // Zero or negative lengths are dropped here, so callers may pass a clipped length without
        // checking it.
        if (n <= 0) return;
        switch (algo) {
            case kMd5: md5_append(&md5, p, n); break;
            case kSha384:
            case kSha512: sha_append_1024(&sha2, p, n); break;
            default: sha_append_512(&sha, p, n); break;
        }
    }

    void finish(unsigned char *out)
    {
        if (algo == kMd5) {
            // The length is captured before padding because appending the padding advances the
            // counters.
            unsigned char count[8];
            for (int i = 0; i < 4; ++i) {
                count[i] = static_cast<unsigned char>(md5.count_low >> (8 * i));
                count[4 + i] = static_cast<unsigned char>(md5.count_high >> (8 * i));
            }
            static const unsigned char pad[64] = {0x80};
            // Pads so the data ends 8 bytes short of a 64-byte boundary; with count_low/8 at 3
            // this adds 53 bytes (3 + 53 = 56), and with 60 it adds 60 (120), the 8 count bytes
            // then completing the block.
            md5_append(&md5, pad, static_cast<int32_t>(((55 - (md5.count_low / 8)) & 63) + 1));
            md5_append(&md5, count, 8);
            // The state words are written low byte first, four bytes per word, giving the 16-byte
            // MD5 digest.
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    out[4 * i + j] = static_cast<unsigned char>(md5.state[i] >> (8 * j));
        } else if (algo == kSha384 || algo == kSha512) {
            sha_finish_1024(&sha2, out);
        } else {
            sha_finish_512(&sha, out);
        }
    }
};

// How a value's bytes are fed to the digest: as stored, as a counted string, streamed from the
// host, or refused with an error.
enum Group { kRefused, kFixed, kCounted, kLarge };

bool in(int32_t t, int32_t lo, int32_t hi) { return t >= lo && t <= hi; }

// Maps a base type code to its group; the md5 flag admits a further set of type codes that the SHA
// variants refuse, while type 16 is streamed only for the SHA variants.
Group group_of(int32_t t, bool md5)
{
    if (in(t, 3, 10) || t == 14 || in(t, 18, 20) || t == 23 || t == 26 || in(t, 30, 34) || t == 38)
        return kFixed;
    if (t == 15 || t == 21 || t == 24 || t == 27 || t == 37) return kCounted;
    if (t == 22 || t == 25 || t == 28 || in(t, 56, 59) || in(t, 61, 63) || t == 65) return kLarge;
    if (md5) {
        if (t == 55 || t == 66 || t == 67) return kFixed;
        if (in(t, 68, 95) || in(t, 100, 137)) return kLarge;
    } else if (t == 16) {
        return kLarge;
    }
    return kRefused;
}

// Reads the 2-byte count through memcpy so the source need not be aligned; the count is taken in
// host byte order.
uint16_t count_at(const void *p)
{
    uint16_t n;
    std::memcpy(&n, p, 2);
    return n;
}

// The bytes of a counted value, within its length. A bit varying value is
// its 4-byte bit count and the bytes that hold the bits.
void append_counted(Digest *d, int32_t type, const unsigned char *p, int32_t length)
{
    // For type 15 the 4-byte bit count itself is digested along with ceil(bits/8) data bytes, e.g.
    // 13 bits gives 4 + 2 bytes; a non-positive count digests just the 4 bytes.
    if (type == 15) {
        if (length < 4) {
            d->append(p, length);
            return;
        }
        int32_t bits;
        std::memcpy(&bits, p, 4);
        int64_t n = bits > 0 ? (static_cast<int64_t>(bits) + 7) / 8 : 0;
        // The byte count is clipped to what the value actually holds, so a count larger than the
        // stored data never reads past it.
        if (n > length - 4) n = length - 4;
        d->append(p, static_cast<int32_t>(4 + n));
        return;
    }
    // For other counted types the 2-byte count is not digested, only the bytes it covers; NVARCHAR
    // counts characters of two bytes each.
    if (length < 2) return;
    int64_t n = count_at(p);
    if (type == ADU_DT_NVARCHAR) n *= 2;
    if (n > length - 2) n = length - 2;
    d->append(p + 2, static_cast<int32_t>(n));
}

int32_t stream_large(AdfControlBlock *cb, DataValue *value, Digest *d)
{
    HostFunctionTable *host = Adf_globs->host_functions;
    // Without a peripheral callback there is no way to read the long value, so this is reported as
    // an internal error.
    if (host == nullptr || host->peripheral == nullptr)
        return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    // The segment type and length of the long type, from the host.
    DataValue segtype{};
    if (int32_t st = adi_per_under(cb, adf_base_type(value->db_datatype), &segtype)) return st;
    segtype.db_collation = value->db_collation;
    // The segment, count prefix included, must fit the stack buffer and hold at least its 2-byte
    // count.
    if (segtype.db_length > kSegmentBuffer || segtype.db_length < 2)
        return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    alignas(8) unsigned char buffer[kSegmentBuffer];
    DataValue segment = segtype;
    segment.db_data = buffer;

    PeripheralValue pv{};
    // A value too short to hold the header leaves pv zeroed and is therefore treated as empty.
    if (value->db_length >= static_cast<int32_t>(sizeof pv))
        std::memcpy(&pv, value->db_data, sizeof pv);
    if (pv.length_high == 0 && pv.length_low == 0) return STATUS_OK;  // an empty long value

    // The host is given a copy because the block allows it to write the value descriptor, leaving
    // the caller's untouched.
    DataValue copy = *value;
    PeripheralOpBlock block;
    std::memset(&block, 0, sizeof block);
    block.blk_length = PERIPH_BLOCK_LENGTH;
    block.blk_type = PERIPH_BLOCK_TYPE;
    block.blk_tag = PERIPH_BLOCK_TAG;
    block.seq_flags = PERIPH_SEQ_FIRST;
    block.writes_value = 1;
    block.value_dv = &copy;
    block.segtype_dv = &segtype;
    block.segment_dv = &segment;
    const int32_t segtype_id = adf_base_type(segtype.db_datatype);
    int32_t status = STATUS_OK;
    for (;;) {
        block.host_error = 0;
        segment.db_length = segtype.db_length;
        const int32_t answer = host->peripheral(PERIPH_GET, &block);
        // A zero answer is a normal segment; an even answer flagged as the last segment still
        // carries data, which is digested before the loop ends.
        if (answer == 0 || (answer % 2 == 0 && block.host_error == PERIPH_LAST_SEGMENT)) {
            // The first-segment flag is cleared after the first successful get so later gets
            // continue the same sequence.
            block.seq_flags &= ~static_cast<uint32_t>(PERIPH_SEQ_FIRST);
            append_counted(d, segtype_id, buffer, segtype.db_length);
            if (block.host_error == PERIPH_LAST_SEGMENT) break;
            continue;
        }
        cb->err_block.err_code = block.host_error;
        // An odd answer that still reports the last segment counts as a clean end; any other
        // failure returns the host's answer, with its error code left on the control block.
        status = block.host_error == PERIPH_LAST_SEGMENT ? STATUS_OK : answer;
        break;
    }
    // The get sequence is always closed, whatever ended it.
    host->peripheral(PERIPH_CLOSE, &block);
    return status;
}

int32_t digest(AdfControlBlock *cb, Algo algo, DataValue *value, DataValue *result)
{
    const int32_t bytes = kDigestBytes[algo];
    // The result must be a CHAR buffer of exactly two hex characters per digest byte; anything
    // else is an internal error.
    if (adf_base_type(result->db_datatype) != ADU_DT_CHAR || result->db_length != 2 * bytes ||
        result->db_data == nullptr)
        return fail(cb, E_ADF9999_INTERNAL, __LINE__);
    const int32_t type = adf_base_type(value->db_datatype);
    Digest d(algo);
    const auto *p = static_cast<const unsigned char *>(value->db_data);
    switch (group_of(type, algo == kMd5)) {
        case kFixed: d.append(p, value->db_length); break;
        case kCounted: append_counted(&d, type, p, value->db_length); break;
        case kLarge:
            if (int32_t st = stream_large(cb, value, &d)) return st;
            break;
        default: return fail(cb, E_ADF5517_DIGEST_TYPE, __LINE__);
    }
    // 64 bytes fits the longest digest, SHA-512.
    unsigned char out[64];
    d.finish(out);
    static const char kHex[] = "0123456789abcdef";
    auto *w = static_cast<char *>(result->db_data);
    // Each byte becomes two lowercase hex characters, high nibble first, e.g. 0x3f writes "3f".
    for (int32_t i = 0; i < bytes; ++i) {
        w[2 * i] = kHex[out[i] >> 4];
        w[2 * i + 1] = kHex[out[i] & 15];
    }
    result->db_datatype = ADU_DT_CHAR;
    result->db_prec = 0;
    result->db_length = 2 * bytes;
    return STATUS_OK;
}

}  // namespace

extern "C" {

// The six entry points differ only in the algorithm they pass to digest.
int32_t adu_md5sum(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    return digest(cb, kMd5, value, result);
}

int32_t adu_sha1sum(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    return digest(cb, kSha1, value, result);
}

int32_t adu_sha224sum(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    return digest(cb, kSha224, value, result);
}

int32_t adu_sha256sum(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    return digest(cb, kSha256, value, result);
}

int32_t adu_sha384sum(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    return digest(cb, kSha384, value, result);
}

int32_t adu_sha512sum(AdfControlBlock *cb, DataValue *value, DataValue *result)
{
    return digest(cb, kSha512, value, result);
}

}  // extern "C"
