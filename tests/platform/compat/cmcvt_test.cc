// The converters: result words and cursors, strict UTF-8, surrogates, the
// substitute, pieces of input and target that resume where they stopped,
// the counting forms, the in-place re-encoding and the case mappers.
#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cm.h"
#include "cmucs2.h"

namespace {

// Loads the named map, or gives null without loading when the name is null. A failed load is
// reported as a test failure that names the map, and the slot is still returned.
PTR map_of(const char *name)
{
    if (name == nullptr) return nullptr;
    PTR map = nullptr;
    EXPECT_EQ(CM_map_load(name, &map), OK) << name;
    return map;
}

// Turns each UTF-16 unit into two bytes, low byte first. For example, U+20AC becomes AC 20 and
// u"a" becomes 61 00.
std::string le16(const std::u16string &units)
{
    std::string b;
    for (char16_t u : units) {
        b.push_back(static_cast<char>(u & 0xFF));
        b.push_back(static_cast<char>(u >> 8));
    }
    return b;
}

// Turns each code point into four bytes, lowest first. For example, U+20AC becomes AC 20 00 00.
std::string le32(const std::u32string &cps)
{
    std::string b;
    for (char32_t c : cps)
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((c >> (8 * i)) & 0xFF));
    return b;
}

// Holds what one converter call gives. out is the bytes from the target start up to the moved
// target cursor, consumed is how far the source cursor moved, and whole is the full room,
// including bytes the converter left alone.
struct Result {
    int32_t result;
    std::string out;
    size_t consumed;
    std::string whole;
};

// One call over an exactly sized copy of the input (reads past it are
// caught by the address sanitizer) into room bytes followed by a guard.
Result call(CM_CONVERTER conv, const CM_CONV_BLOCK &b, const std::string &in, int32_t mode,
            size_t room = 64)
{
    std::vector<u_char> src(in.begin(), in.end());
    // The 0xEE fill marks untouched bytes in whole, and the extra byte at index room serves as the
    // overrun guard.
    std::vector<u_char> buf(room + 1, 0xEE);
    const u_char *s = src.data();
    u_char *d = buf.data();
    Result r;
    // Both limits are one past the last usable byte, and the converter moves both cursors through
    // the pointers passed to it.
    r.result = conv(&b, mode, &s, src.data() + src.size(), &d, buf.data() + room);
    r.out.assign(reinterpret_cast<char *>(buf.data()), static_cast<size_t>(d - buf.data()));
    r.consumed = static_cast<size_t>(s - src.data());
    r.whole.assign(reinterpret_cast<char *>(buf.data()), room);
    EXPECT_EQ(buf[room], 0xEE) << "wrote past the target end";
    return r;
}

// Starts from a zeroed block so fields not named stay zero. With subst left at 0, the cases below
// expect '?' as the substitute.
CM_CONV_BLOCK block(const char *map = nullptr, int32_t flags = 0, int32_t subst = 0,
                    const char *map2 = nullptr)
{
    CM_CONV_BLOCK b{};
    b.cb_map = map_of(map);
    b.cb_map2 = map_of(map2);
    b.cb_flags = flags;
    b.cb_subst = subst;
    return b;
}

constexpr int32_t S = CM_CVF_SUBSTITUTE;

TEST(Converters, ResultWordsAndCursors)
{
    // In this table 1 comes back when the input is used up, 2 when the target fills under modes 0
    // and 1, and 4 when it fills under modes 2 and 3. A cut character waits under mode 2 but is
    // malformed (16) under mode 3. 0 is a character the target set lacks. The substituting results
    // add bits: 9 = 1|8, 17 = 1|16, 25 = 1|8|16, 12 = 4|8 and 18 = 2|16.
    struct Case {
        const char *what;
        CM_CONVERTER conv;
        CM_CONV_BLOCK b;
        std::string in;
        int32_t mode;
        size_t room;
        int32_t result;
        std::string out;
        size_t consumed;
    } cases[] = {
        {"room for one unit", CM_UTF8_to_UCS2_LE, block(), "ab", 3, 2, 4, le16(u"a"), 1},
        {"one segment", CM_UTF8_to_UCS2_LE, block(), "ab", 1, 2, 2, le16(u"a"), 1},
        {"split C3 waits", CM_UTF8_to_UCS2_LE, block(), "a\xC3", 2, 64, 1, le16(u"a"), 1},
        {"split C3 at the end", CM_UTF8_to_UCS2_LE, block(), "a\xC3", 3, 64, 16, le16(u"a"), 1},
        {"split C3 substituted", CM_UTF8_to_UCS2_LE, block(nullptr, S), "a\xC3", 3, 64, 17,
         le16(u"a?"), 2},
        {"FF", CM_UTF8_to_UCS2_LE, block(), "\xFF", 3, 64, 16, "", 0},
        {"FF substituted", CM_UTF8_to_UCS2_LE, block(nullptr, S), "\xFF", 3, 64, 17, le16(u"?"), 1},
        {"euro to Latin-1", CM_UTF8_to_nat, block("iso88591"),
         "a\xE2\x82\xAC"
         "b",
         3, 64, 0, "a", 1},
        {"euro substituted", CM_UTF8_to_nat, block("iso88591", S),
         "a\xE2\x82\xAC"
         "b",
         3, 64, 9, "a?b", 5},
        {"block's substitute", CM_UTF8_to_nat, block("iso88591", S, 0xBF),
         "a\xE2\x82\xAC"
         "b",
         3, 64, 9,
         "a\xBF"
         "b",
         5},
        {"both kinds substituted", CM_UTF8_to_nat, block("iso88591", S), "\xE2\x82\xAC\xFF", 3, 64,
         25, "??", 4},
        {"full after a substitute", CM_UTF8_to_nat, block("iso88591", S),
         "\xE2\x82\xAC"
         "ab",
         3, 2, 12, "?a", 4},
        {"segment full after invalid", CM_UTF8_to_nat, block("iso88591", S),
         "\xFF"
         "ab",
         1, 2, 18, "?a", 2},
        {"substitute the target lacks", CM_UTF8_to_nat, block("iso88591", S, 0x263A),
         "\xE2\x82\xAC", 3, 64, 9, "?", 3},
        {"GBK lacks it", CM_UTF8_to_nat, block("gbk"), "x\xC3\x80", 3, 64, 0, "x", 1},
        {"one character: room for one", CM_UTF8_to_UCS4_LE, block(),
         "\xE2\x82\xAC"
         "x",
         0, 4, 2, le32(U"\u20ac"), 3},
        {"one character, the last", CM_UTF8_to_UCS4_LE, block(), "\xE2\x82\xAC", 0, 4, 1,
         le32(U"\u20ac"), 3},
        {"one code point encoded", CM_UCS4_LE_to_UTF8, block(), le32(U"\u20ac"), 3, 3, 1,
         "\xE2\x82\xAC", 4},
        {"no room for the code point", CM_UCS4_LE_to_UTF8, block(), le32(U"\u20ac"), 3, 2, 4, "",
         0},
        {"UCS-4 above U+10FFFF", CM_UCS4_LE_to_UTF8, block(), le32(U"a") + le32({0x110000}), 3, 64,
         16, "a", 4},
        {"UCS-4 surrogate", CM_UCS4_LE_to_UTF8, block(), le32({0xD800}), 3, 64, 16, "", 0},
        {"UCS-4 cut waits", CM_UCS4_LE_to_UTF8, block(), std::string("a\0\0", 3), 2, 64, 1, "", 0},
        {"high surrogate waits", CM_UCS2_LE_to_UTF8, block(), le16(u"a\xd83d"), 2, 64, 1, "a", 2},
        {"high surrogate at the end", CM_UCS2_LE_to_UTF8, block(), le16(u"a\xd83d"), 3, 64, 16, "a",
         2},
        {"high then no low", CM_UCS2_LE_to_UTF8, block(),
         le16(u"\xd83d"
              "b"),
         2, 64, 16, "", 0},
        {"odd byte waits", CM_UCS2_LE_to_UTF8, block(), le16(u"a") + "b", 2, 64, 1, "a", 2},
        {"raw bytes", CM_raw_to_raw, block(), std::string("\x00\xFF\x80", 3), 3, 64, 1,
         std::string("\x00\xFF\x80", 3), 3},
        {"raw full", CM_raw_to_raw, block(), "abc", 3, 2, 4, "ab", 2},
        {"GBK to Latin-1", CM_nat_to_nat, block("gbk", 0, 0, "iso88591"), "a\xA8\xA6", 3, 64, 1,
         "a\xE9", 3},
        {"Latin-1 to GBK", CM_nat_to_nat, block("iso88591", 0, 0, "gbk"), "\xE9\xFE", 3, 64, 0,
         "\xA8\xA6", 1},
        {"GBK invalid second byte", CM_nat_to_UTF8, block("gbk", S), "\x81\x20", 3, 64, 17, "? ",
         2},
        {"GBK lone first byte", CM_nat_to_UTF8, block("gbk"), "a\x81", 3, 64, 16, "a", 1},
    };
    // Each case runs through call with its own room, so the guard byte is checked for every row as
    // well.
    for (const Case &c : cases) {
        Result r = call(c.conv, c.b, c.in, c.mode, c.room);
        EXPECT_EQ(r.result, c.result) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.consumed, c.consumed) << c.what;
    }
}

TEST(Converters, StrictUtf8)
{
    // Each malformed form stops (16) at its first byte; substituting writes
    // one '?' per longest well-formed beginning.
    struct Case {
        // The converter input, and also the output expected when nothing is wrong with it.
        std::string in;
        // The output expected when substitution is on.
        std::string substituted;
    } cases[] = {
        {"\xC0\x80", "??"},  // overlong NUL
        {"\xC1\xBF", "??"},
        {"\xE0\x80\x80", "???"},       // overlong three-byte form
        {"\xED\xA0\x80", "???"},       // surrogate U+D800
        {"\xF4\x90\x80\x80", "????"},  // above U+10FFFF
        {"\xF5\x80\x80\x80", "????"},
        {"\x80", "?"},  // lone continuation byte
        {"\xE2\x28\xA1", "?(?"},
        {"\xF0\x9F\x98", "?"},  // cut at the end of the input
        {"\xE2\x82\xACx\xE2\x82", "\xE2\x82\xACx?"},
    };
    for (const Case &c : cases) {
        // Without substitution the output must be the well-formed prefix copied unchanged, however
        // far the converter got.
        Result stop = call(CM_UTF8_to_UTF8, block(), c.in, 3);
        EXPECT_EQ(stop.result, 16) << c.substituted;
        EXPECT_EQ(stop.out, c.in.substr(0, stop.consumed));
        // The substituting pass uses the UTF8c form, and it must consume the whole input.
        Result sub = call(CM_UTF8c_to_UTF8, block(nullptr, S), c.in, 3);
        EXPECT_EQ(sub.result, 17) << c.substituted;
        EXPECT_EQ(sub.out, c.substituted);
        EXPECT_EQ(sub.consumed, c.in.size());
    }
    // A beginning that can never be completed is invalid even while more
    // input may follow; one that can waits.
    EXPECT_EQ(call(CM_UTF8_to_UTF8, block(), "\xE0\x80", 2).result, 16);
    // E0 A0 can still become U+0800 or above, and F4 8F BF can still become U+10FFFF. So under
    // mode 2 both wait with result 1, while E0 80 can only be overlong.
    EXPECT_EQ(call(CM_UTF8_to_UTF8, block(), "\xE0\xA0", 2).result, 1);
    EXPECT_EQ(call(CM_UTF8_to_UTF8, block(), "\xF4\x8F\xBF", 2).result, 1);
}

TEST(Converters, SupplementaryCharactersRoundTrip)
{
    // U+1F600, then 'a', then U+10FFFF: 9 bytes of UTF-8, which are two surrogate pairs and one
    // unit in UTF-16.
    const std::string utf8 = "\xF0\x9F\x98\x80"
                             "a\xF4\x8F\xBF\xBF";
    Result u16 = call(CM_UTF8_to_UCS2_LE, block(), utf8, 3);
    EXPECT_EQ(u16.result, 1);
    EXPECT_EQ(u16.out, le16(u"\U0001F600a\U0010FFFF"));
    EXPECT_EQ(call(CM_UCS2_LE_to_UTF8, block(), u16.out, 3).out, utf8);
    Result u32 = call(CM_UTF8_to_UCS4_LE, block(), utf8, 3);
    EXPECT_EQ(u32.out, le32(U"\U0001F600a\U0010FFFF"));
    EXPECT_EQ(call(CM_UCS4_LE_to_UTF8, block(), u32.out, 3).out, utf8);
    // A pair never goes in halves: 3 bytes of room hold no pair.
    Result tight = call(CM_UTF8_to_UCS2_LE, block(), utf8, 3, 3);
    EXPECT_EQ(tight.result, 4);
    EXPECT_EQ(tight.consumed, 0u);
}

// Converting in pieces - the input cut anywhere, small target segments -
// gives what one call gives.
TEST(Converters, PiecesResumeWhereTheyStopped)
{
    struct Case {
        const char *what;
        CM_CONVERTER conv;
        const char *map;
        std::string in;
    } cases[] = {
        {"UTF-8 to UCS-2", CM_UTF8_to_UCS2_LE, nullptr,
         "Gr\xC3\xBC\xC3\x9F"
         "e \xCE\xB1\xCE\xB2 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80!"},
        {"UCS-2 to UTF-8", CM_UCS2_LE_to_UTF8, nullptr, le16(u"ab\u00e9\u4e2d\U0001F600z")},
        {"GBK to UTF-8", CM_nat_to_UTF8, "gbk", "a\xD6\xD0\xCE\xC4 b\xA1\xA1"},
        {"UTF-8 to GBK", CM_UTF8_to_nat, "gbk", "a\xE4\xB8\xAD\xE6\x96\x87 b"},
    };
    // A fixed seed makes the random cut points and segment sizes the same on every run.
    std::mt19937 rng(7);
    for (const Case &c : cases) {
        CM_CONV_BLOCK b = block(c.map);
        // One call with 256 bytes of room is the reference the pieces must reproduce.
        const std::string whole = call(c.conv, b, c.in, 3, 256).out;
        for (int round = 0; round < 200; ++round) {
            std::string out;
            // Bytes fed but not consumed go back in front of the next piece. This is how a cut
            // character is completed.
            std::string pending;
            size_t fed = 0;
            int guard = 0;
            // The guard caps a round at 999 calls, so a converter that never reports completion
            // ends the loop and then fails the checks below.
            while (++guard < 1000) {
                // Between 0 and 3 new bytes are added each time, so some calls get no new input at
                // all.
                size_t take = std::min(c.in.size() - fed, static_cast<size_t>(rng() % 4));
                pending += c.in.substr(fed, take);
                fed += take;
                const bool last = fed == c.in.size();
                std::vector<u_char> src(pending.begin(), pending.end());
                const u_char *s = src.data();
                // The limit leaves 4 to 6 bytes of room, which is enough for any single UTF-8
                // character or surrogate pair.
                u_char seg[6];
                u_char *d = seg;
                // The input is marked final only on the call that gets the last piece, and the
                // target is always treated as a segment.
                int32_t r =
                    c.conv(&b, last ? 1 : 0, &s, src.data() + src.size(), &d, seg + 4 + rng() % 3);
                out.append(reinterpret_cast<char *>(seg), static_cast<size_t>(d - seg));
                pending.erase(0, static_cast<size_t>(s - src.data()));
                ASSERT_TRUE(r == 1 || r == 2) << c.what << " result " << r;
                // The round ends only when the final piece has been given and the converter
                // reports the input used up (1).
                if (last && r == 1) break;
            }
            ASSERT_TRUE(pending.empty()) << c.what;
            ASSERT_EQ(out, whole) << c.what;
        }
    }
}

// Random text, well formed or not, long enough for the fast paths: the
// same units and substitutes as ICU (the oracle) writes, both ways.
TEST(Converters, AgreeWithIcuOnRandomText)
{
    // A fixed seed keeps the random texts the same on every run.
    std::mt19937 rng(20);
    // The first six pieces are well formed. The next seven are cut, stray, surrogate, overlong or
    // above U+10FFFF. The last is U+FFFF, which is well formed.
    const char *pieces[] = {"a",
                            "Zz ",
                            "\xC3\xA9",
                            "\xCE\xB1",
                            "\xE4\xB8\xAD",
                            "\xF0\x9F\x98\x80",
                            "\xC3",
                            "\xE4\xB8",
                            "\xFF",
                            "\x80",
                            "\xED\xA0\x80",
                            "\xC0\xAF",
                            "\xF4\x90\x80\x80",
                            "\xEF\xBF\xBF"};
    for (int round = 0; round < 3000; ++round) {
        std::string in;
        const int n = static_cast<int>(rng() % 40);
        // Even rounds draw from the well-formed six only, and odd rounds draw from all fourteen.
        for (int i = 0; i < n; ++i) in += pieces[rng() % (round % 2 ? 14 : 6)];
        // UTF-8 to UTF-16 with '?' for what is malformed.
        std::vector<UChar> icu(in.size() + 1);
        int32_t len = 0;
        UErrorCode err = U_ZERO_ERROR;
        // ICU writes '?' for each malformed sequence, and its output is the expected result.
        u_strFromUTF8WithSub(icu.data(), static_cast<int32_t>(icu.size()), &len, in.data(),
                             static_cast<int32_t>(in.size()), '?', nullptr, &err);
        ASSERT_TRUE(U_SUCCESS(err));
        std::string icu_bytes;
        // ICU's units are laid out low byte first, as le16 does, so they can be compared byte for
        // byte.
        for (int32_t i = 0; i < len; ++i) {
            icu_bytes.push_back(static_cast<char>(icu[static_cast<size_t>(i)] & 0xFF));
            icu_bytes.push_back(static_cast<char>(icu[static_cast<size_t>(i)] >> 8));
        }
        // The room is two bytes per input byte plus two, which matches the bound ICU was given.
        Result ours = call(CM_UTF8_to_UCS2_LE, block(nullptr, S), in, 3, in.size() * 2 + 2);
        ASSERT_EQ(ours.out, icu_bytes) << in;
        // Only the low three bits are checked, so substitution bits above them are allowed, but
        // the input must be used up.
        ASSERT_EQ(ours.result & 0x7, 1);
        // And back: the UTF-16 text to UTF-8.
        std::vector<char> back(static_cast<size_t>(len) * 3 + 1);
        int32_t blen = 0;
        err = U_ZERO_ERROR;
        u_strToUTF8(back.data(), static_cast<int32_t>(back.size()), &blen, icu.data(), len, &err);
        ASSERT_TRUE(U_SUCCESS(err));
        // The '?' substitutes are well formed, so the way back must finish with exactly 1 and no
        // substitution.
        Result again = call(CM_UCS2_LE_to_UTF8, block(), ours.out, 3, back.size());
        ASSERT_EQ(again.result, 1);
        ASSERT_EQ(again.out, std::string(back.data(), static_cast<size_t>(blen)));
    }
}

TEST(Converters, CountingFormsGiveTheBytesWritten)
{
    struct Case {
        CM_LENGTH_CONVERTER len;
        CM_CONVERTER conv;
        CM_CONV_BLOCK b;
        std::string in;
    } cases[] = {
        {CM_nat_to_nat_len, CM_nat_to_nat, block("iso88591", S, 0, "gbk"), "a\xE9\xFE"},
        {CM_nat_to_UTF8_len, CM_nat_to_UTF8, block("iso88591"), "a\xE9\xFF"},
        {CM_nat_to_UTF8_len, CM_nat_to_UTF8, block("gbk", S), "\xD6\xD0\x81"},
        {CM_UTF8c_to_nat_len, CM_UTF8c_to_nat, block("gbk", S), "\xE4\xB8\xAD\xC3\x80x"},
        {CM_UTF8c_to_UTF8_len, CM_UTF8c_to_UTF8, block(nullptr, S, 0x20AC),
         "a\xFF\xF0\x9F\x98\x80"},
        {CM_raw_to_raw_len, CM_raw_to_raw, block(), std::string("\0\xFF", 2)},
    };
    for (const Case &c : cases) {
        Result r = call(c.conv, c.b, c.in, 3);
        std::vector<u_char> src(c.in.begin(), c.in.end());
        const u_char *s = src.data();
        int32_t n = -1;
        // The counting form takes the same block, mode and source cursors, and writes a byte count
        // instead of bytes. Its result word, count and source movement must all match the real
        // conversion.
        EXPECT_EQ(c.len(&c.b, 3, &s, src.data() + src.size(), &n), r.result) << c.in;
        EXPECT_EQ(n, static_cast<int32_t>(r.out.size())) << c.in;
        EXPECT_EQ(static_cast<size_t>(s - src.data()), r.consumed);
    }
    // A stop is reported with the bytes up to it.
    CM_CONV_BLOCK latin = block(nullptr, 0, 0, nullptr);
    latin.cb_map = map_of("iso88591");
    // The limit txt + 5 leaves out the array's terminator and keeps the three euro bytes in.
    const u_char txt[] = "ab\xE2\x82\xAC";
    const u_char *s = txt;
    int32_t n = -1;
    // The euro is not in Latin-1, so the count stops at 2 and the source cursor stays in front of
    // the euro.
    EXPECT_EQ(CM_UTF8c_to_nat_len(&latin, 3, &s, txt + 5, &n), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(s, txt + 2);
}

TEST(Converters, FixedTargetIsPadded)
{
    CM_CONV_BLOCK b = block("iso88591");
    // The flags are replaced by the pad flag alone, so substitution is off.
    b.cb_flags = CM_CVF_PAD_TARGET;
    b.cb_tgt_pad = ' ';
    // "a" and é take 2 of the 5 bytes, and the other 3 are padded. out still ends at the 2 bytes
    // written, because the target cursor stops there.
    Result r = call(CM_UTF8_to_nat, b, "a\xC3\xA9", 3, 5);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.out, "a\xE9");
    EXPECT_EQ(r.whole, "a\xE9   ");
    Result u = call(CM_UTF8_to_UCS2_LE, b, "a", 3, 5);
    // For UCS-2 the pad goes in as a whole unit after "a", and the odd fifth byte is left as zero.
    EXPECT_EQ(u.whole, le16(u"a ") + std::string(1, '\0'));
}

TEST(Converters, WindowsThatAreNoWindowsMoveNothing)
{
    CM_CONV_BLOCK b = block();
    u_char in[2] = {'a', 'b'};
    u_char out[4];
    // The source cursor starts past its limit, which gives 16 with the cursor left where it was.
    const u_char *s = in + 2;
    u_char *d = out;
    EXPECT_EQ(CM_UTF8_to_UCS2_LE(&b, 3, &s, in, &d, out + 4), 16);
    EXPECT_EQ(s, in + 2);
    s = in;
    // Here the target cursor is past its limit instead.
    d = out + 4;
    EXPECT_EQ(CM_UTF8_to_UTF8(&b, 3, &s, in + 2, &d, out), 16);
    EXPECT_EQ(d, out + 4);
    EXPECT_EQ(CM_nat_to_nat(nullptr, 3, &s, in + 2, &d, out + 4), 16);
    int32_t n = 0;
    // A null count pointer and then a null source cursor must each give 16.
    EXPECT_EQ(CM_raw_to_raw_len(&b, 3, &s, in + 2, nullptr), 16);
    EXPECT_EQ(CM_raw_to_raw_len(&b, 3, nullptr, in + 2, &n), 16);
}

TEST(Converters, InPlaceReEncodingOnlyWhenItFits)
{
    struct Case {
        std::u16string text;
        int32_t flags;
        int32_t done;
        std::string utf8;
    } cases[] = {
        {u"a\u00e9\u20ac", 0, 1, "a\xC3\xA9\xE2\x82\xAC"},  // exactly the 6 bytes
        {u"\u4e2daa", 0, 1,
         "\xE4\xB8\xAD"
         "aa"},                              // the wide one first
        {u"\u4e2d\u4e2d\u4e2da", 0, 0, ""},  // 10 bytes > 8
        {u"\U0001F600", 0, 1, "\xF0\x9F\x98\x80"},
        {u"a\xdc00", 0, 0, ""},  // a lone surrogate
        {u"a\xdc00", S, 1, "a?"},
    };
    // The cases rely on this fit: a leading U+4E2D writes 3 bytes over its own 2 and the next
    // unit's first, after both are read. Three U+4E2D and 'a' need 9 + 1 = 10 bytes in 8.
    for (const Case &c : cases) {
        std::string bytes = le16(c.text);
        std::vector<u_char> buf(bytes.begin(), bytes.end());
        const std::vector<u_char> before = buf;
        CM_CONV_BLOCK b = block(nullptr, c.flags);
        const u_char *s = buf.data();
        u_char *d = buf.data();
        // The in-place form takes no mode and no target limit, and any nonzero result means it
        // converted.
        int32_t r = CM_UCS2_LE_to_UTF8insitu(&b, &s, buf.data() + buf.size(), &d);
        EXPECT_EQ(r != 0, c.done != 0) << c.utf8;
        if (c.done) {
            EXPECT_EQ(std::string(reinterpret_cast<char *>(buf.data()),
                                  static_cast<size_t>(d - buf.data())),
                      c.utf8);
            EXPECT_EQ(s, buf.data() + buf.size());
        } else {
            // When the text does not fit, or a lone surrogate meets no substitution, the buffer
            // and both cursors must be left exactly as they were.
            EXPECT_EQ(buf, before);
            EXPECT_EQ(s, buf.data());
            EXPECT_EQ(d, buf.data());
        }
    }
}

TEST(Converters, CaseMappers)
{
    struct Case {
        CM_CONVERTER conv;
        const char *map;
        std::string in, out;
    } cases[] = {
        {CM_nat_lower_nat, nullptr,
         "\xC3\x80"
         "B\xCE\xA3",
         "\xC3\xA0"
         "b\xCF\x83"},
        {CM_nat_upper_nat, nullptr,
         "stra\xC3\x9F"
         "e",
         "STRA\xC3\x9F"
         "E"},
        {CM_nat_upper_nat, "utf8", "\xC4\xB1x", "IX"},  // the dotless i shrinks
        {CM_nat_title_nat, nullptr, "hello wORLD 3rd x-ray", "Hello World 3rd X-Ray"},
        {CM_nat_title_nat, nullptr, "\xC3\xA9t\xC3\xA9 ab2cd", "\xC3\x89t\xC3\xA9 Ab2cd"},
        {CM_nat_upper_nat, "iso88591", "\xE9t\xE9 \xFF\xDF", "\xC9T\xC9 \xFF\xDF"},
        {CM_nat_lower_nat, "iso88591", "\xC9T\xD7", "\xE9t\xD7"},
        {CM_nat_title_nat, "iso88591", "\xE9T\xC9 o", "\xC9t\xE9 O"},
        {CM_nat_upper_nat, "gbk",
         "a\xD6\xD0"
         "b",
         "A\xD6\xD0"
         "B"},
        {CM_nat_title_nat, "gbk",
         "a\xD6\xD0"
         "B c",
         "A\xD6\xD0"
         "b C"},
    };
    // With a null map the text is treated as UTF-8. Upper leaves ß alone, and the dotless i
    // becomes a one-byte I. In title case a hyphen starts a new word but a digit does not.
    // Latin-1's ÿ, ß and × stay as they are, and GBK's double-byte character passes through
    // without ending the word.
    for (const Case &c : cases) {
        Result r = call(c.conv, block(c.map), c.in, 3);
        EXPECT_EQ(r.result, 1) << c.in;
        EXPECT_EQ(r.out, c.out) << c.in;
    }
    // Room for one byte with two to write gives a full target (4).
    EXPECT_EQ(call(CM_nat_upper_nat, block(), "ab", 3, 1).result, 4);
    // 0xFF is malformed UTF-8, so it stops the mapper with 16 unless substitution is on.
    EXPECT_EQ(call(CM_nat_upper_nat, block(), "a\xFF", 3).result, 16);
    Result sub = call(CM_nat_lower_nat, block(nullptr, S),
                      "A\xFF"
                      "B",
                      3);
    EXPECT_EQ(sub.result, 17);
    EXPECT_EQ(sub.out, "a?b");
    // The mode 2 input ends in the middle of a GBK lead byte, so only the 'a' is consumed.
    Result gbk = call(CM_nat_upper_nat, block("gbk"), "a\xD6", 2);
    EXPECT_EQ(gbk.result, 1);  // the cut character waits
    EXPECT_EQ(gbk.consumed, 1u);
}

}  // namespace
