// Hangul syllables by arithmetic: the precomposed syllables U+AC00-U+D7A3
// are not in the Unicode table's decomposition data, so the normalisers,
// the composite lookups and the collation data decompose and compose them
// from the leading, vowel and trailing jamo they are numbered by.
#pragma once

#include <cstdint>

namespace aduhangul {

constexpr uint32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr uint32_t kLCount = 19, kVCount = 21, kTCount = 28;
constexpr uint32_t kNCount = kVCount * kTCount;  // 588
constexpr uint32_t kSCount = kLCount * kNCount;  // 11172

inline bool syllable(uint32_t u) { return u - kSBase < kSCount; }

// The jamo of a syllable (two, or three with a trailing consonant) into
// out; returns their number.
template <class T> inline int32_t decompose(uint32_t s, T *out)
{
    const uint32_t i = s - kSBase;
    out[0] = static_cast<T>(kLBase + i / kNCount);
    out[1] = static_cast<T>(kVBase + (i % kNCount) / kTCount);
    const uint32_t t = i % kTCount;
    if (t == 0) return 2;
    out[2] = static_cast<T>(kTBase + t);
    return 3;
}

// The syllable that x and y make: a leading consonant with a vowel, or a
// syllable without a trailing consonant with one; 0 otherwise.
inline uint32_t compose(uint32_t x, uint32_t y)
{
    if (y - kVBase < kVCount) {
        if (x - kLBase < kLCount) return kSBase + ((x - kLBase) * kVCount + (y - kVBase)) * kTCount;
        return 0;
    }
    if (y - (kTBase + 1) < kTCount - 1 && syllable(x) && (x - kSBase) % kTCount == 0)
        return x + (y - kTBase);
    return 0;
}

// Cheap first test for compose: y may be a vowel or a trailing consonant.
inline bool may_follow(uint32_t y) { return y - kVBase < (kTBase + kTCount) - kVBase; }

}  // namespace aduhangul
