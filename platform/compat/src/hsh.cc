// Hashing on zlib's CRC-32 and xxHash32.
#include <xxhash.h>
#include <zlib.h>

#include <cstring>
#include <utility>

#include "hsh.h"

extern "C" void HSH_CRC32(const void *bytes, size_t length, uint32_t *value)
{
    if (!value) return;
    // zlib's crc32 inverts on entry and exit; the register is kept raw.
    uLong crc = ~*value & 0xFFFFFFFFu;
    const Bytef *p = static_cast<const Bytef *>(bytes);
    while (length > 0) {
        // Data is fed in chunks of at most 2^30 bytes, because zlib takes the length as a uInt.
        uInt n = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
        crc = crc32(crc, p, n);
        p += n;
        length -= n;
    }
    *value = ~static_cast<uint32_t>(crc);
}

extern "C" uint32_t HSH_ZELK(const void *bytes, size_t length, int32_t pad)
{
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    const unsigned char padc = static_cast<unsigned char>(pad);
    if (!p) length = 0;
    while (length > 0 && p[length - 1] == padc) --length;
    return XXH32(p, length, 0);
}

namespace {
template <typename T> uint32_t hash_le(T value)
{
    unsigned char b[sizeof(T)];
    std::memcpy(b, &value, sizeof(T));
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    // The bytes are hashed in little-endian order, so every host gives the same hash.
    for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(b[i], b[sizeof(T) - 1 - i]);
#endif
    return XXH32(b, sizeof(T), 0);
}
}  // namespace

extern "C" uint32_t HSH_ZELK_i1(int8_t value) { return hash_le(value); }
extern "C" uint32_t HSH_ZELK_i2(int16_t value) { return hash_le(value); }
extern "C" uint32_t HSH_ZELK_i4(int32_t value) { return hash_le(value); }
extern "C" uint32_t HSH_ZELK_i8(int64_t value) { return hash_le(value); }
// Floats are hashed by their bit pattern, so 0.0 and -0.0 hash differently.
extern "C" uint32_t HSH_ZELK_f4(float value) { return hash_le(value); }
extern "C" uint32_t HSH_ZELK_f8(double value) { return hash_le(value); }
