// Bit maps.
#include "bt.h"

// Bit 0 is the lowest bit of byte 0: bit 10 sets mask 0x04 in byte 1.
extern "C" void qxBTset(int32_t bit, char *map)
{
    map[bit / 8] = static_cast<char>(map[bit / 8] | (1 << (bit % 8)));
}

extern "C" void qxBTclear(int32_t bit, char *map)
{
    map[bit / 8] = static_cast<char>(map[bit / 8] & ~(1 << (bit % 8)));
}

extern "C" int32_t qxBTtest(int32_t bit, const char *map)
{
    return (map[bit / 8] >> (bit % 8)) & 1;
}

namespace {

// Applies op to the bytes of n bits; bits past n in the last byte of the
// result are left as they were.
template <typename Op>
void combine(int32_t nbits, const char *a, const char *b, char *result, Op op)
{
    // Nothing is written when nbits is 0 or less, or a or result is null; a null b counts as zero
    // bytes, which lets qxBTnot2 pass none.
    if (nbits <= 0 || !a || !result) return;
    int32_t full = nbits / 8, rest = nbits % 8;
    for (int32_t i = 0; i < full; ++i) result[i] = static_cast<char>(op(a[i], b ? b[i] : 0));
    if (rest) {
        // With nbits 11, rest is 3 and mask 0x07: the low three bits of byte 1 take the result,
        // the upper five keep their old value.
        unsigned mask = (1u << rest) - 1;
        unsigned v = static_cast<unsigned char>(op(a[full], b ? b[full] : 0));
        unsigned keep = static_cast<unsigned char>(result[full]) & ~mask;
        result[full] = static_cast<char>(keep | (v & mask));
    }
}

}  // namespace

extern "C" void qxBTand3(int32_t nbits, const char *a, const char *b, char *result)
{
    // A null b writes nothing here, so only qxBTnot2 reaches combine without a second map.
    if (!b) return;
    combine(nbits, a, b, result, [](char x, char y) { return x & y; });
}

extern "C" void qxBTor3(int32_t nbits, const char *a, const char *b, char *result)
{
    if (!b) return;
    combine(nbits, a, b, result, [](char x, char y) { return x | y; });
}

extern "C" void qxBTxor3(int32_t nbits, const char *a, const char *b, char *result)
{
    if (!b) return;
    combine(nbits, a, b, result, [](char x, char y) { return x ^ y; });
}

extern "C" void qxBTnot2(int32_t nbits, const char *source, char *result)
{
    combine(nbits, source, nullptr, result, [](char x, char) { return ~x; });
}

extern "C" int32_t qxBTnext(int32_t n, const char *map, int32_t size)
{
    if (!map || size <= 0) return -1;
    // The search starts after n, or at bit 0 when n is negative, and moves in whole bytes.
    int32_t i = n < 0 ? 0 : n + 1;
    while (i < size) {
        unsigned char byte = static_cast<unsigned char>(map[i / 8]) >> (i % 8);
        if (byte) {
            // With n 3 and byte 0 holding 0x30, i is 4, the shifted byte is 0x3 and found is 4.
            int32_t found = i + __builtin_ctz(byte);
            // A set bit past size in the last partial byte answers -1.
            return found < size ? found : -1;
        }
        i = (i / 8 + 1) * 8;
    }
    return -1;
}

extern "C" void qxBTand(int32_t nbits, const char *source, char *target)
{
    // Target is both the first operand and the result, so the map changes in place.
    qxBTand3(nbits, target, source, target);
}

extern "C" void qxBTor(int32_t nbits, const char *source, char *target)
{
    qxBTor3(nbits, target, source, target);
}

extern "C" void qxBTxor(int32_t nbits, const char *source, char *target)
{
    qxBTxor3(nbits, target, source, target);
}
