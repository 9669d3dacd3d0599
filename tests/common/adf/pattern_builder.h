// Builds compiled pattern programs by hand for the tests: alternatives of
// instructions, numbers in their shortest form, offsets to named places
// (written in the three-byte form and patched when the program is made).
#ifndef PATTERN_BUILDER_H
#define PATTERN_BUILDER_H

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "adupat.h"

namespace pattern_test {

class PatProg {
public:
    explicit PatProg(uint16_t flags = 0, uint16_t hint = 0) : flags_(flags), hint_(hint) {}

    // Starts a new alternative.
    PatProg &alt()
    {
        alts_.push_back(Alt{});
        return *this;
    }
    PatProg &op(int op)
    {
        cur().code.push_back(static_cast<uint8_t>(op));
        return *this;
    }
    PatProg &num(int64_t v)
    {
        uint8_t b[9];
        const int32_t n = adu_pat_num_write(v, b);
        cur().code.insert(cur().code.end(), b, b + n);
        return *this;
    }
    PatProg &raw(std::string_view bytes)
    {
        cur().code.insert(cur().code.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // An instruction with a literal or set operand: length, then the bytes.
    PatProg &data(int opcode, std::string_view bytes)
    {
        return op(opcode).num(static_cast<int64_t>(bytes.size())).raw(bytes);
    }
    // An offset number leading to the place named name (see at()).
    PatProg &to(const std::string &name)
    {
        Alt &a = cur();
        a.fixups.push_back({a.code.size(), name});
        a.code.insert(a.code.end(), {253, 0, 0});
        return *this;
    }
    // Names the next byte of the current alternative.
    PatProg &at(const std::string &name)
    {
        cur().places[name] = cur().code.size();
        return *this;
    }

    // The program bytes: header, alternatives padded to even lengths.
    std::vector<uint8_t> bytes() const
    {
        std::vector<uint16_t> words{0, static_cast<uint16_t>(alts_.size()), flags_, hint_};
        for (Alt a : alts_) {
            for (const auto &f : a.fixups) {
                const int64_t d =
                    static_cast<int64_t>(a.places.at(f.second)) - static_cast<int64_t>(f.first + 3);
                const int16_t s = static_cast<int16_t>(d);
                std::memcpy(&a.code[f.first + 1], &s, 2);
            }
            if (a.code.size() % 2) a.code.push_back(0);
            words.push_back(static_cast<uint16_t>(1 + a.code.size() / 2));
            for (size_t i = 0; i < a.code.size(); i += 2)
                words.push_back(static_cast<uint16_t>(a.code[i] | (a.code[i + 1] << 8)));
        }
        words[0] = static_cast<uint16_t>(words.size());
        std::vector<uint8_t> out(words.size() * 2);
        std::memcpy(out.data(), words.data(), out.size());
        return out;
    }

private:
    struct Alt {
        std::vector<uint8_t> code;
        std::vector<std::pair<size_t, std::string>> fixups;
        std::map<std::string, size_t> places;
    };
    Alt &cur()
    {
        if (alts_.empty()) alt();
        return alts_.back();
    }
    uint16_t flags_;
    uint16_t hint_;
    std::vector<Alt> alts_;
};

}  // namespace pattern_test

#endif
