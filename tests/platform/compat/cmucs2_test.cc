// UTF-16 little-endian text into the native set of a map: the three sets,
// surrogates, substitution, a full target, input that ends mid-character
// and the padding of a fixed-length target.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cm.h"
#include "cmucs2.h"

namespace {

PTR map_of(const char *name)
{
    if (name == nullptr) return nullptr;
    PTR map = nullptr;
    EXPECT_EQ(CM_map_load(name, &map), OK) << name;
    return map;
}

// UTF-16 units as little-endian bytes.
std::string le(std::u16string units)
{
    std::string bytes;
    for (char16_t u : units) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    return bytes;
}

struct Outcome {
    int32_t result;
    std::string out;    // bytes written up to the target cursor
    size_t consumed;    // source bytes consumed
    std::string whole;  // the whole target buffer
};

Outcome convert(const char *map, const std::string &in, int32_t flags = 0, int32_t mode = 3,
                size_t room = 64, int32_t subst = 0, int32_t pad = 0)
{
    CM_CONV_BLOCK b{};
    b.cb_map = map_of(map);
    b.cb_subst = subst;
    b.cb_flags = flags;
    b.cb_tgt_pad = pad;
    std::vector<u_char> buf(room + 1, 0xEE);
    const u_char *s = reinterpret_cast<const u_char *>(in.data());
    u_char *d = buf.data();
    Outcome r;
    r.result = CM_UCS2_LE_to_nat(&b, mode, &s, s + in.size(), &d, buf.data() + room);
    r.out.assign(reinterpret_cast<char *>(buf.data()), static_cast<size_t>(d - buf.data()));
    r.consumed = static_cast<size_t>(s - reinterpret_cast<const u_char *>(in.data()));
    r.whole.assign(reinterpret_cast<char *>(buf.data()), room);
    EXPECT_EQ(buf[room], 0xEE) << "wrote past the target end";
    return r;
}

TEST(CmUcs2, CharactersOfEachSet)
{
    struct Case {
        const char *map;
        std::u16string in;
        std::string out;
    } cases[] = {
        {nullptr, u"a\u00e9\u20ac", "a\xC3\xA9\xE2\x82\xAC"},  // no map: UTF-8
        {"utf8", u"Z\u00fcrich \U0001F600", "Z\xC3\xBCrich \xF0\x9F\x98\x80"},
        {"iso88591", u"Z\u00fcrich \u00ff", "Z\xFCrich \xFF"},
        {"gbk", u"a\u4e2d\u6587", "a\xD6\xD0\xCE\xC4"},
        {"utf8", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto &c : cases) {
        const std::string in = le(c.in);
        Outcome r = convert(c.map, in);
        EXPECT_EQ(r.result, CM_RES_DONE) << (c.map ? c.map : "null");
        EXPECT_EQ(r.out, c.out) << (c.map ? c.map : "null");
        EXPECT_EQ(r.consumed, in.size());
    }
}

TEST(CmUcs2, UnconvertibleAndInvalidInput)
{
    struct Case {
        const char *map;
        std::u16string in;
        int32_t flags;
        int32_t subst;
        int32_t result;
        std::string out;
        size_t consumed_units;
    } cases[] = {
        // a character the set lacks: stop at it, or write the substitute
        {"iso88591", u"a\u20acb", 0, 0, CM_RES_STOPPED, "a", 1},
        {"iso88591", u"a\u20acb", CM_CVF_SUBSTITUTE, 0, CM_RES_DONE | CM_RES_SUBSTITUTED, "a?b", 3},
        {"iso88591", u"a\u20acb", CM_CVF_SUBSTITUTE, 0xBF, CM_RES_DONE | CM_RES_SUBSTITUTED,
         "a\xBF"
         "b",
         3},
        // a substitute the set lacks itself falls back to '?'
        {"iso88591", u"\u20ac", CM_CVF_SUBSTITUTE, 0x263A, CM_RES_DONE | CM_RES_SUBSTITUTED, "?",
         1},
        {"gbk", u"\u00c0", CM_CVF_SUBSTITUTE, 0, CM_RES_DONE | CM_RES_SUBSTITUTED, "?", 1},
        // lone surrogates are no characters
        {"utf8", u"a\xdc00z", 0, 0, CM_RES_INVALID, "a", 1},
        {"utf8", u"a\xd800z", 0, 0, CM_RES_INVALID, "a", 1},
        // invalid input written as the substitute is marked 0x10, not 8
        {"utf8", u"a\xdc00z", CM_CVF_SUBSTITUTE, 0, CM_RES_DONE | CM_RES_INVALID, "a?z", 3},
        {"utf8", u"\xd800", 0, 0, CM_RES_INVALID, "", 0},  // the input ends after it
    };
    for (const auto &c : cases) {
        Outcome r = convert(c.map, le(c.in), c.flags, 3, 64, c.subst);
        EXPECT_EQ(r.result, c.result) << c.map << " " << c.out;
        EXPECT_EQ(r.out, c.out) << c.map;
        EXPECT_EQ(r.consumed, 2 * c.consumed_units) << c.map << " " << c.out;
    }
}

TEST(CmUcs2, FullTargetKeepsCharactersWhole)
{
    // "aé€" into 4 bytes of UTF-8: the 3-byte euro does not fit after 1 + 2.
    const std::string in = le(u"a\u00e9\u20ac");
    Outcome whole = convert("utf8", in, 0, CM_MODE_INPUT_ENDS | CM_MODE_WHOLE_TARGET, 4);
    EXPECT_EQ(whole.result, CM_RES_TARGET_FULL);
    EXPECT_EQ(whole.out, "a\xC3\xA9");
    EXPECT_EQ(whole.consumed, 4u);
    // The same target as one segment of a longer value: call again.
    Outcome segment = convert("utf8", in, 0, CM_MODE_INPUT_ENDS, 4);
    EXPECT_EQ(segment.result, CM_RES_SEGMENT_FULL);
    EXPECT_EQ(segment.consumed, 4u);
    // Substitutes written before the target filled up are reported too.
    Outcome subst = convert("iso88591", le(u"\u20acab"), CM_CVF_SUBSTITUTE, 3, 2);
    EXPECT_EQ(subst.result, CM_RES_TARGET_FULL | CM_RES_SUBSTITUTED);
    EXPECT_EQ(subst.out, "?a");
}

TEST(CmUcs2, InputEndingMidCharacterWaitsUnlessItEnds)
{
    const std::string pair = le(u"a\U0001F600");  // 'a', high, low surrogate
    struct Case {
        std::string in;
        int32_t mode;
        int32_t result;
        std::string out;
        size_t consumed;
    } cases[] = {
        {pair.substr(0, 4), CM_MODE_WHOLE_TARGET, CM_RES_DONE, "a", 2},  // high surrogate waits
        {pair.substr(0, 4), 3, CM_RES_INVALID, "a", 2},                  // ...unless input ends
        {pair.substr(0, 3), CM_MODE_WHOLE_TARGET, CM_RES_DONE, "a", 2},  // half a unit waits
        {pair.substr(0, 3), 3, CM_RES_INVALID, "a", 2},
        {pair, CM_MODE_WHOLE_TARGET, CM_RES_DONE, "a\xF0\x9F\x98\x80", 6},
    };
    for (const auto &c : cases) {
        Outcome r = convert("utf8", c.in, 0, c.mode);
        EXPECT_EQ(r.result, c.result) << c.in.size() << " mode " << c.mode;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.consumed, c.consumed);
    }
    // Odd trailing byte with substitution on: one substitute.
    Outcome r = convert("utf8", pair.substr(0, 3), CM_CVF_SUBSTITUTE, 3);
    EXPECT_EQ(r.result, CM_RES_DONE | CM_RES_INVALID);
    EXPECT_EQ(r.out, "a?");
    EXPECT_EQ(r.consumed, 3u);
}

TEST(CmUcs2, FixedTargetIsPaddedWhenTheInputIsDone)
{
    Outcome blank = convert("iso88591", le(u"ab"), CM_CVF_PAD_TARGET, 3, 5, 0, ' ');
    EXPECT_EQ(blank.result, CM_RES_DONE);
    EXPECT_EQ(blank.out, "ab");  // the cursor stays at the end of the text
    EXPECT_EQ(blank.whole, "ab   ");
    Outcome nul = convert("utf8", le(u"ab"), CM_CVF_PAD_TARGET, 3, 4, 0, 0);
    EXPECT_EQ(nul.whole, std::string("ab\0\0", 4));
    // Without the flag, and while more input may follow, nothing is padded.
    Outcome plain = convert("utf8", le(u"ab"), 0, 3, 4, 0, ' ');
    EXPECT_EQ(plain.whole, "ab\xEE\xEE");
    Outcome open = convert("utf8", le(u"ab"), CM_CVF_PAD_TARGET, CM_MODE_WHOLE_TARGET, 4, 0, ' ');
    EXPECT_EQ(open.whole, "ab\xEE\xEE");
}

TEST(CmUcs2, CursorsThatDescribeNoWindowAreRefused)
{
    CM_CONV_BLOCK b{};
    u_char in[4] = {'a', 0, 'b', 0};
    u_char out[8];
    const u_char *s = in + 4;
    u_char *d = out;
    EXPECT_EQ(CM_UCS2_LE_to_nat(&b, 3, &s, in, &d, out + 8), CM_RES_INVALID);  // source backwards
    EXPECT_EQ(s, in + 4);
    s = in;
    EXPECT_EQ(CM_UCS2_LE_to_nat(nullptr, 3, &s, in + 4, &d, out + 8), CM_RES_INVALID);
    EXPECT_EQ(CM_UCS2_LE_to_nat(&b, 3, &s, in + 4, &d, nullptr), CM_RES_INVALID);
    // An empty input is done at once.
    EXPECT_EQ(CM_UCS2_LE_to_nat(&b, 3, &s, in, &d, out + 8), CM_RES_DONE);
    EXPECT_EQ(d, out);
}

}  // namespace
