/*
 * Renders a raw byte buffer as one text line per record: a header line of four fixed-offset
 * numbers, then each of four slots at offsets 40, 64, 88 and 112, walking that slot's chain of
 * entries by their stored next offsets.
 */
#include "cx_listing.h"

#include <cstdint>
#include <cstring>

namespace cx_test {

namespace {

// Copies through memcpy so any offset works regardless of alignment, in native byte order.
template <typename T> T ld(const unsigned char *b, int64_t at)
{
    T v;
    std::memcpy(&v, b + at, sizeof v);
    return v;
}

}  // namespace

std::string listing(const void *cx)
{
    const auto *b = static_cast<const unsigned char *>(cx);
    std::string s = "used " + std::to_string(ld<int32_t>(b, 8)) + " const " +
                    std::to_string(ld<int16_t>(b, 136)) + " vlt " +
                    std::to_string(ld<int16_t>(b, 138)) + " base " +
                    std::to_string(ld<int16_t>(b, 140));
    for (int n = 1; n <= 4; ++n) {
        // n of 1 gives 40 and n of 4 gives 112, each slot being 24 bytes.
        const int64_t d = 16 + 24 * n;
        const int32_t first = ld<int32_t>(b, d + 8);
        const int32_t last = ld<int32_t>(b, d + 12);
        const int32_t count = ld<int32_t>(b, d + 16);
        const uint16_t flags = ld<uint16_t>(b, d + 20);
        // Slots with zero count, first of -1 and no flags are omitted entirely.
        if (count == 0 && first == -1 && flags == 0) continue;
        s += "\nS" + std::to_string(n) + " f" + std::to_string(flags) + " " +
             std::to_string(first) + ".." + std::to_string(last) + ":";
        int32_t cur = first;
        // The walk stops at a negative offset or after count entries, whichever comes first.
        for (int32_t k = 0; cur >= 0 && k < count; ++k) {
            const int16_t nops = ld<int16_t>(b, cur + 6);
            s += " @" + std::to_string(cur) + " " + std::to_string(ld<int16_t>(b, cur + 4));
            for (int i = 0; i < nops; ++i) {
                // Operands are 24 bytes each, starting 8 bytes into the entry.
                const int64_t o = cur + 8 + 24 * i;
                s += "(" + std::to_string(ld<int32_t>(b, o)) + " " +
                     std::to_string(ld<int16_t>(b, o + 4)) + " " +
                     std::to_string(ld<int16_t>(b, o + 6)) + "+" +
                     std::to_string(ld<int64_t>(b, o + 8)) + ")";
                if (ld<int32_t>(b, o + 20) != 0) s += "!";
            }
            cur = ld<int32_t>(b, cur);
        }
        // Marks a chain that did not end on -1, for example one cut short by count.
        if (cur != -1) s += " ...";
    }
    return s;
}

}  // namespace cx_test
