// length, locate, shift, position, the element functions, pad, trim,
// squeeze, chr, lpad, rpad, repeat and replace of character and byte data,
// on real DataValues under a started facility, in the single-byte,
// double-byte and UTF-8 installations.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "adfint.h"
#include "adilen.h"
#include "adires.h"
#include "adustr.h"
#include "aduucol.h"
#include "adustrfn.h"
#include "cm.h"
#include "me.h"
#include "string_fixture.h"

namespace {

using adu_test::area;
using adu_test::fixed;
using adu_test::Value;
using adu_test::varying;

// Type codes used throughout; a negative code, as in area(-kVarchar, ...), marks a nullable value.
constexpr int16_t kChar = 20, kVarchar = 21, kLvch = 22, kByte = 23, kVbyte = 24, kNvarchar = 27,
                  kInt = 30, kC = 32, kText = 37, kBoolean = 38;
constexpr const char *kAll = "ISO88591,GBK,UTF8";

// Shorthand for a varying value; cap -1 lets varying choose the room, and passing type also covers
// text, varbyte and nvarchar areas.
Value vc(std::string_view s, int32_t cap = -1, int16_t type = kVarchar)
{
    return varying(type, s, cap);
}

// Writes all 8 bytes of x and keeps the first width, so widths such as 1 or 3 give integers of odd
// sizes for refusal tests; the kept bytes are the low ones only on a little-endian host.
Value integer(int64_t x, int32_t width = 4)
{
    std::string b(8, '\0');
    std::memcpy(b.data(), &x, 8);
    b.resize(static_cast<size_t>(width));
    return fixed(kInt, b);
}

// Reads a 2-byte result, or otherwise the first 4 bytes; 8-byte results are read directly where a
// test needs them.
int64_t int_of(const Value &v)
{
    if (v.bytes.size() == 2) {
        int16_t x;
        std::memcpy(&x, v.bytes.data(), 2);
        return x;
    }
    int32_t x;
    std::memcpy(&x, v.bytes.data(), 4);
    return x;
}

// Splits a comma list, so "ISO88591,GBK,UTF8" gives three names; the break on the last piece ends
// the loop, and a trailing comma would add an empty name.
std::vector<std::string> sets(const char *list)
{
    std::vector<std::string> out;
    std::string s(list);
    for (size_t at = 0; at <= s.size();) {
        const size_t comma = s.find(',', at);
        out.push_back(s.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return out;
}

class StringFns : public adu_test::StringTest {
protected:
    int32_t err() const { return cb_.err_block.err_code; }
    // Clears the error code and the warning and truncation counters, and sets the truncation
    // option the next call will follow, so that counts checked afterwards belong to one call only.
    void reset(uint16_t option = ADF_TRUNC_ERROR)
    {
        cb_.err_block.err_code = 0;
        cb_.string_truncation = option;
        cb_.warning_count = cb_.char_trunc_count = cb_.byte_trunc_count = 0;
    }
    // Runs body in each installation named in list.
    void each(const char *list, const std::function<void(const std::string &)> &body)
    {
        for (const std::string &set : sets(list)) {
            charset(set.c_str());
            reset();
            SCOPED_TRACE(set);
            body(set);
        }
    }
};

// ---- length, locate, shift ----

TEST_F(StringFns, LengthCountsCharactersByTheInstallation)
{
    // Fixed types drop trailing blanks (and byte data its trailing zeros), while varchar keeps
    // them: "ab  " counts 4 but char "ab        " counts 2.
    struct Case {
        const char *sets;
        Value v;
        int64_t want;
    } cases[] = {
        {kAll, fixed(kChar, "ab        "), 2},
        {kAll, vc("ab  "), 4},
        {"UTF8,GBK", vc("\xC3\xA9"), 1},
        {"ISO88591", vc("\xC3\xA9"), 2},
        {"GBK", fixed(kChar, "ab\xA1\xA1  "), 2},  // two-byte blank is trailing
        {"UTF8", fixed(kC, "a\xC3\xA9 "), 2},
        {kAll, fixed(kByte, std::string("A\0\0", 3)), 1},
        {"GBK", vc("a\xB0"), 2},  // a lead byte cut off at the end is one character
    };
    for (auto &c : cases)
        each(c.sets, [&](const std::string &) {
            Value r = area(kInt, 4);
            ASSERT_EQ(adu_7strlength(&cb_, c.v.get(), r.get()), STATUS_OK) << err();
            EXPECT_EQ(int_of(r), c.want) << c.v.all();
        });
}

TEST_F(StringFns, LengthRefusalsAndTheLongValueSeam)
{
    // Integer operands are refused; a long varchar whose 32 bytes are all zero is counted as 0
    // without any host being set up.
    charset("UTF8");
    Value r = area(kInt, 2);
    Value n = integer(5);
    EXPECT_NE(adu_7strlength(&cb_, n.get(), r.get()), STATUS_OK);
    EXPECT_EQ(err(), 0x25001);
    reset();
    // The whole-value count of a UTF-8 long varchar comes from the
    // long-value family: an empty value counts 0 without the host.
    Value lv = fixed(kLvch, std::string(32, '\0'));
    ASSERT_EQ(adu_7strlength(&cb_, lv.get(), r.get()), STATUS_OK) << err();
    EXPECT_EQ(int_of(r), 0);
}

TEST_F(StringFns, LocateByCharacters)
{
    // A miss gives one past the value's declared length: varchar "abc" with room 10 gives 11, char
    // "abc  " gives 6, and an empty pattern is reported the same way as a miss.
    struct Case {
        const char *sets;
        Value s, p;
        int64_t want;
    } cases[] = {
        {kAll, vc("abc", 10), vc("c"), 3},
        {kAll, vc("abc", 10), vc(""), 11},
        {kAll, vc("abc", 10), vc("x"), 11},
        {kAll, fixed(kChar, "abc  "), vc("x"), 6},
        {kAll, vc("abcabc"), fixed(kChar, "ca"), 3},
        {"UTF8",
         vc("\xC3\xA9"
            "b"),
         vc("b"), 2},
        {"ISO88591",
         vc("\xC3\xA9"
            "b"),
         vc("b"), 3},
        // A second byte of a double-byte character is no match.
        {"GBK", vc("\xB0\x41xA"), vc("A"), 3},
        {"ISO88591", vc("\xB0\x41xA"), vc("A"), 2},
        {kAll, vc("ab"), vc("abc"), 3},
    };
    for (auto &c : cases)
        each(c.sets, [&](const std::string &) {
            Value r = area(kInt, 4);
            ASSERT_EQ(adu_8strlocate(&cb_, c.s.get(), c.p.get(), r.get()), STATUS_OK) << err();
            EXPECT_EQ(int_of(r), c.want) << c.s.all() << " / " << c.p.all();
        });
}

// A national pattern is searched inside a character string; an integer operand is refused with
// 0x22085.
TEST_F(StringFns, LocateWithNationalAndRefusedPairs)
{
    charset("UTF8");
    Value s = vc("abc", 10);
    Value p = adu_test::nvarchar(u"c");
    Value r = area(kInt, 4);
    ASSERT_EQ(adu_8strlocate(&cb_, s.get(), p.get(), r.get()), STATUS_OK) << err();
    EXPECT_EQ(int_of(r), 3);
    Value n = integer(1);
    EXPECT_NE(adu_8strlocate(&cb_, n.get(), s.get(), r.get()), STATUS_OK);
    EXPECT_EQ(err(), 0x22085);
}

TEST_F(StringFns, ShiftMovesWholeCharactersAndFills)
{
    // A positive count pushes characters right behind blanks (zero bytes for byte data), and a
    // negative count drops characters from the front; counts far beyond the length, which need an
    // 8-byte width, leave only fill.
    struct Case {
        const char *sets;
        Value src;
        int64_t n;
        int32_t width;
        std::string want;  // fixed: all bytes; varying: the counted bytes
    } cases[] = {
        {kAll, vc("abc", 10), 5, 4, "     abc"},
        {kAll, vc("abc", 10), -1, 4, "bc"},
        {kAll, fixed(kChar, "abc  "), 2, 2, "  abc"},
        {kAll, fixed(kByte, "\x01\x02\x03\x04"), 1, 1, std::string("\0\x01\x02\x03", 4)},
        {kAll, fixed(kByte, "\x01\x02\x03\x04"), -1, 8, std::string("\x02\x03\x04\0", 4)},
        {kAll, fixed(kChar, "abcde"), 10000000000LL, 8, "     "},
        {kAll, fixed(kChar, "abcde"), -10000000000LL, 8, "     "},
        {"UTF8", fixed(kChar, "a\xC3\xA9"), 1, 4, " a "},
        {"GBK", fixed(kChar, "a\xB0\xA1"), 1, 4, " a "},
        {"ISO88591", fixed(kChar, "a\xB0\xA1"), 1, 4, " a\xB0"},
        {"UTF8",
         vc("\xC3\xA9"
            "bc",
            10),
         -1, 4, "bc"},
    };
    for (auto &c : cases)
        each(c.sets, [&](const std::string &) {
            // The result starts as a copy of the operand with every byte set to 0xEE, so any byte
            // the shift fails to write shows in the comparison.
            Value r = c.src;
            std::fill(r.bytes.begin(), r.bytes.end(), 0xEE);
            Value n = integer(c.n, c.width);
            ASSERT_EQ(adu_11strshift(&cb_, c.src.get(), n.get(), r.get()), STATUS_OK) << err();
            EXPECT_EQ(r->db_datatype == kVarchar ? r.counted() : r.all(), c.want) << c.n;
        });
}

TEST_F(StringFns, ShiftRefusals)
{
    Value s = vc("abc", 10);
    Value r = vc("", 10);
    Value n3 = integer(1, 3);
    EXPECT_NE(adu_11strshift(&cb_, s.get(), n3.get(), r.get()), STATUS_OK);
    EXPECT_EQ(err(), 0x29998);
    reset();
    Value one = integer(1);
    Value bad = area(kInt, 4);
    EXPECT_NE(adu_11strshift(&cb_, s.get(), one.get(), bad.get()), STATUS_OK);
    EXPECT_EQ(err(), 0x25001);
}

// The area has 2 count bytes, 10 bytes of room and a trailing null byte at index 12; a shift by 20
// fills the room to a count of 10, and the null byte must still read 0.
TEST_F(StringFns, NullableResultsKeepTheirNullByte)
{
    // A nullable varchar of room 10: 2 count bytes, 10 bytes, the null byte.
    Value s = vc("abc", 10), n = integer(20);
    Value r = area(-kVarchar, 13, 0x00);
    ASSERT_EQ(adu_11strshift(&cb_, s.get(), n.get(), r.get()), STATUS_OK) << err();
    EXPECT_EQ(r.count(), 10);
    EXPECT_EQ(r.bytes[12], 0x00);
    Value n11 = integer(11), n10 = integer(10);
    // lpad to 11 exceeds the room of 10 and is refused; lpad to 10 then writes seven blanks before
    // "abc".
    EXPECT_NE(adu_27lpad(&cb_, s.get(), n11.get(), r.get()), STATUS_OK);
    EXPECT_EQ(err(), 0x220A0);
    reset();
    r.bytes[12] = 0x00;
    ASSERT_EQ(adu_27lpad(&cb_, s.get(), n10.get(), r.get()), STATUS_OK) << err();
    EXPECT_EQ(r.counted(), "       abc");
    EXPECT_EQ(r.bytes[12], 0x00);
}

// ---- position and the element functions ----

TEST_F(StringFns, Position)
{
    // A from value of 0x7fff picks the two-operand entry instead of the one with a start, so both
    // share this table.
    struct Case {
        const char *sets;
        std::string sub, s;
        int64_t from;  // 0x7fff: no start
        int64_t want;
    } cases[] = {
        {kAll, "", "abc", 0x7fff, 1},
        {kAll, "c", "abc", 0x7fff, 3},
        {kAll, "x", "abc", 0x7fff, 0},
        {kAll, "b", "abcb", 3, 4},
        {kAll, "b", "abcb", 0, 2},
        {kAll, "b", "abcb", 1, 2},
        {kAll, "b", "abcb", 9, 0},
        {kAll, "abcd", "abc", 0x7fff, 0},
        {"UTF8", "b",
         "\xC3\xA9"
         "b",
         0x7fff, 2},
        {"ISO88591", "b",
         "\xC3\xA9"
         "b",
         0x7fff, 3},
        {"UTF8", "b",
         "\xC3\xA9"
         "bb",
         2, 2},
        {"GBK", "A", "\xB0\x41xA", 0x7fff, 3},
    };
    // From 0 and from 1 both find the "b" at 2 in "abcb", and a start past the end (9) finds
    // nothing.
    for (auto &c : cases)
        each(c.sets, [&](const std::string &) {
            Value sub = vc(c.sub), s = vc(c.s), r = area(kInt, 4), from = integer(c.from);
            const int32_t st =
                c.from == 0x7fff
                    ? adu_25strposition(&cb_, sub.get(), s.get(), r.get())
                    : adu_26positionfrom(&cb_, sub.get(), s.get(), from.get(), r.get());
            ASSERT_EQ(st, STATUS_OK) << err();
            EXPECT_EQ(int_of(r), c.want) << c.sub << " in " << c.s << " from " << c.from;
        });
}

// Two national operands with different collations are refused; byte types are searched by byte
// under UTF-8, so "b" sits at 3 after the two bytes of é.
TEST_F(StringFns, PositionOfNationalAndByteValues)
{
    Value sub = adu_test::nvarchar(u"c"), s = adu_test::nvarchar(u"abc"), r = area(kInt, 4);
    ASSERT_EQ(adu_25strposition(&cb_, sub.get(), s.get(), r.get()), STATUS_OK) << err();
    EXPECT_EQ(int_of(r), 3);
    sub->db_collation = 2;
    EXPECT_NE(adu_25strposition(&cb_, sub.get(), s.get(), r.get()), STATUS_OK);
    EXPECT_EQ(err(), 0x22085);
    reset();
    charset("UTF8");
    Value bs = vc("\xC3\xA9"
                  "b",
                  -1, kVbyte),
          bsub = vc("b", -1, kVbyte);
    ASSERT_EQ(adu_25strposition(&cb_, bsub.get(), bs.get(), r.get()), STATUS_OK);
    EXPECT_EQ(int_of(r), 3);  // bytes, whatever the installation
    Value wide = integer(1, 3);
    EXPECT_NE(adu_26positionfrom(&cb_, bsub.get(), bs.get(), wide.get(), r.get()), STATUS_OK);
    EXPECT_EQ(err(), 0x29998);
}

// Empty pieces count as elements: "a,b,,c" has 4 and "a,b," has 3, and even "" holds one element;
// an empty delimiter counts characters instead, with "" giving 0.
TEST_F(StringFns, ElementCountAndSeparatorSearch)
{
    struct Case {
        const char *sets;
        std::string s, d;
        int64_t want;
    } cases[] = {
        {kAll, "a,b,,c", ",", 4},
        {kAll, "a,b,", ",", 3},
        {kAll, "", ",", 1},
        {kAll, "abc", ",", 1},
        {kAll, "abc", "", 3},
        {kAll, "", "", 0},
        {kAll, "a", "abc", 1},
        {"UTF8", "a\xC3\xA9", "", 2},
        {"ISO88591", "a\xC3\xA9", "", 3},
        {"GBK", "\xB0\x41", "A", 1},  // not inside a double-byte character
        {"ISO88591", "\xB0\x41", "A", 2},
    };
    for (auto &c : cases)
        each(c.sets, [&](const std::string &) {
            Value s = vc(c.s), d = vc(c.d), r = area(kInt, 8);
            ASSERT_EQ(adu_element_count(&cb_, s.get(), d.get(), r.get()), STATUS_OK) << err();
            int64_t got;
            std::memcpy(&got, r.bytes.data(), 8);
            EXPECT_EQ(got, c.want) << c.s << " / " << c.d;
        });
    // Pointer arguments given in the wrong order return -1 from both counters.
    const unsigned char t[] = "abc";
    EXPECT_EQ(elements_count(t + 2, t, t, t + 1), -1);
    EXPECT_EQ(elements_count_UTF8(t, t + 1, t + 3, t), -1);
    // A truncated last character ends at the string's end, never past it.
    charset("UTF8");
    // The value ends inside a three-byte UTF-8 character; with no match, both scanners must return
    // the value's end.
    const unsigned char cut[] = {'a', 0xE2, 0x82};
    const unsigned char sep[] = {'z'};
    EXPECT_EQ(firstoccurence(cut, sep, cut + 3, sep + 1), cut + 3);
    EXPECT_EQ(firstoccurence_UTF8(cut, sep, cut + 3, sep + 1), cut + 3);
}

// n picks the starting element, negative counting back from the end, and count picks how many,
// negative taking them backward, so -1 with -2 gives "c,d"; runs outside the list, n = 0 and empty
// input each have their own code.
TEST_F(StringFns, ElementPicksRunsOfElements)
{
    struct Case {
        const char *sets;
        std::string s, d;
        int64_t n, count;
        std::string want;
        int32_t code;
    } cases[] = {
        {kAll, "a,b,c,d", ",", 2, 2, "b,c", 0},
        {kAll, "a,b,c,d", ",", -1, -2, "c,d", 0},
        {kAll, "a,b,c,d", ",", 4, 1, "d", 0},
        {kAll, "a,b", ",", 3, 1, "", 0x29005},
        {kAll, "a,b", ",", -3, 1, "", 0x29005},
        {kAll, "a,b", ",", 2, 2, "", 0x29006},
        {kAll, "a,b", ",", 1, -2, "", 0x29006},
        {kAll, "abc", "", 2, 1, "b", 0},
        {kAll, "a,b", ",", 0, 1, "", 0x29008},
        {kAll, "", "", 1, 1, "", 0x29008},
        {"UTF8",
         "a\xC3\xA9"
         "c",
         "", 2, 1, "\xC3\xA9", 0},
        {"GBK",
         "a\xB0\xA1"
         "c",
         "", 2, 2,
         "\xB0\xA1"
         "c",
         0},
    };
    for (auto &c : cases)
        each(c.sets, [&](const std::string &) {
            Value s = vc(c.s), d = vc(c.d), n = integer(c.n), k = integer(c.count, 2);
            Value r = vc("", 10);
            const int32_t st = adu_element(&cb_, s.get(), d.get(), n.get(), k.get(), r.get());
            if (c.code != 0) {
                EXPECT_NE(st, STATUS_OK);
                EXPECT_EQ(err(), c.code) << c.s << " " << c.n << " " << c.count;
            } else {
                ASSERT_EQ(st, STATUS_OK) << err();
                EXPECT_EQ(r.counted(), c.want) << c.s << " " << c.n << " " << c.count;
            }
        });
    // The three-operand entry returns a single element; a char source and an 8-byte n of 2^32 are
    // refused.
    Value s = vc("a,b,c"), d = vc(","), n = integer(2), r = vc("", 4);
    ASSERT_EQ(adu_3argelement(&cb_, s.get(), d.get(), n.get(), r.get()), STATUS_OK);
    EXPECT_EQ(r.counted(), "b");
    Value bad = fixed(kChar, "a,b");
    EXPECT_NE(adu_3argelement(&cb_, bad.get(), d.get(), n.get(), r.get()), STATUS_OK);
    EXPECT_EQ(err(), 0x29007);
    reset();
    Value big = integer(int64_t{1} << 32, 8);
    EXPECT_NE(adu_3argelement(&cb_, s.get(), d.get(), big.get(), r.get()), STATUS_OK);
    EXPECT_EQ(err(), 0x29999);
}

TEST_F(StringFns, ElementAndSubstringIndexTruncation)
{
    // 'a,b,c' cut into two bytes of room: element counts the cut under
    // every option but the error one; substring_index only under warn.
    struct Case {
        uint16_t option;
        bool element;
        int32_t code;
        int32_t counted;
    } cases[] = {
        {ADF_TRUNC_IGNORE, true, 0, 1},      {ADF_TRUNC_WARN, true, 0, 1},
        {ADF_TRUNC_ERROR, true, 0x21082, 0}, {ADF_TRUNC_IGNORE, false, 0, 0},
        {ADF_TRUNC_WARN, false, 0, 1},       {ADF_TRUNC_ERROR, false, 0x21082, 0},
    };
    for (const auto &c : cases) {
        reset(c.option);
        // Room 2 receives "a,b" from element or the whole "a,b,c" from substring_index with 3, so
        // both get cut to "a,".
        Value s = vc("a,b,c"), d = vc(","), n = integer(1), k = integer(2), r = vc("", 2);
        Value far = integer(3);
        const int32_t st = c.element
                               ? adu_element(&cb_, s.get(), d.get(), n.get(), k.get(), r.get())
                               : adu_substr_index_3arg(&cb_, s.get(), d.get(), far.get(), r.get());
        SCOPED_TRACE(c.element ? "element" : "substring_index");
        if (c.code != 0) {
            EXPECT_NE(st, STATUS_OK);
            EXPECT_EQ(err(), c.code);
        } else {
            ASSERT_EQ(st, STATUS_OK);
            EXPECT_EQ(r.counted(), "a,");
        }
        EXPECT_EQ(cb_.char_trunc_count, c.counted) << c.option;
    }
}

TEST_F(StringFns, SubstringIndex)
{
    // n counts delimiters from the front, or from the back when negative; counts beyond the
    // delimiters return the whole string, and n = 0 or an empty delimiter returns nothing; the
    // width column checks 2-, 4- and 8-byte counts, and flag is the boolean operand.
    struct Case {
        const char *sets;
        std::string s, d;
        int64_t n;
        int32_t width;
        bool flag;
        std::string want;
    } cases[] = {
        {kAll, "a.b.c", ".", 2, 4, true, "a.b"},
        {kAll, "a.b.c", ".", -1, 4, true, "c"},
        {kAll, "a.b.c", ".", -1, 4, false, "c"},
        {kAll, "a.b.c", ".", -2, 2, true, "b.c"},
        {kAll, "a.b.c", ".", -2, 8, false, "b.c"},
        {kAll, "a.b.c", ".", 5, 4, true, "a.b.c"},
        {kAll, "a.b.c", ".", -9, 4, true, "a.b.c"},
        {kAll, "a.b.c", ".", 0, 4, true, ""},
        {kAll, "a.b.c", "", 1, 4, true, ""},
        // The backward scan steps back whole characters: the delimiter
        // right before a multi-byte character is found.
        {"UTF8", "a.\xC3\xA9", ".", -1, 4, true, "\xC3\xA9"},
        {"GBK", "a.\xB0\xA1", ".", -1, 4, true, "\xB0\xA1"},
        {"UTF8", "x.\xE2\x82\xAC.y", ".", -2, 4, true, "\xE2\x82\xAC.y"},
        // A delimiter byte inside a double-byte character is none.
        {"GBK",
         "a\xB0\x41"
         "b",
         "A", -1, 4, true,
         "a\xB0\x41"
         "b"},
    };
    for (auto &c : cases)
        each(c.sets, [&](const std::string &) {
            Value s = vc(c.s), d = vc(c.d), n = integer(c.n, c.width), r = vc("", 20);
            unsigned char b = c.flag ? 1 : 0;
            Value flag = fixed(kBoolean, std::string(1, static_cast<char>(b)));
            ASSERT_EQ(adu_substr_index(&cb_, s.get(), d.get(), n.get(), flag.get(), r.get()),
                      STATUS_OK)
                << err();
            EXPECT_EQ(r.counted(), c.want) << c.s << " " << c.n;
        });
    // A 1-byte count is refused with 0x21121.
    Value s = vc("a.b"), d = vc("."), one = integer(1, 1), r = vc("", 4);
    EXPECT_NE(adu_substr_index_3arg(&cb_, s.get(), d.get(), one.get(), r.get()), STATUS_OK);
    EXPECT_EQ(err(), 0x21121);
}

// ---- pad, trim, squeeze, chr ----

TEST_F(StringFns, TrimAndAtrim)
{
    // The atrim spec is a char value: a first byte of 3 trims both ends, 1 the front, 2 the back
    // and 4 neither, followed by the trim character and then a zero byte, and a nonzero third byte
    // is refused.
    struct Case {
        const char *sets;
        const char *fn;
        Value v;
        std::string spec;
        std::string want;
        int32_t code;
    } cases[] = {
        {kAll, "trim", vc("ab  "), "", "ab", 0},
        {kAll, "trim", vc("   "), "", "", 0},
        {kAll, "trim", vc("ab\t "), "", "ab\t", 0},
        {kAll, "trim", fixed(kChar, "ab   "), "", "ab", 0},
        {"GBK", "trim", vc("ab\xA1\xA1 "), "", "ab", 0},
        {"ISO88591", "trim", vc("ab\xA1\xA1 "), "", "ab\xA1\xA1", 0},
        // A last lead byte whose character runs past the value: kept, never read past.
        {"GBK,UTF8", "trim", vc("ab \xB0"), "", "ab \xB0", 0},
        {"UTF8", "trim", vc("ab \xF0"), "", "ab ", 0},  // the move drops the broken tail
        {kAll, "ltrim", vc("  ab "), "", "ab ", 0},
        {kAll, "atrim", vc("xxabxx", -1, kText), std::string("\x03x\x00", 3), "ab", 0},
        {kAll, "atrim", vc("xxabxx"), std::string("\x01x\x00", 3), "abxx", 0},
        {kAll, "atrim", vc("xxabxx"), std::string("\x02x\x00", 3), "xxab", 0},
        {kAll, "atrim", vc("xxabxx"), std::string("\x04x\x00", 3), "xxabxx", 0},
        {kAll, "atrim", vc("xxabxx"), std::string("\x03x\x01", 3), "", 0x22051},
        {kAll, "vtrim", vc(std::string("A\0\0", 3), -1, kVbyte), "", "A", 0},
        {kAll, "vtrim", vc(std::string("A\0A\0", 4), -1, kVbyte), "", std::string("A\0A", 3), 0},
    };
    for (auto &c : cases)
        each(c.sets, [&](const std::string &) {
            // Char operands are trimmed into a varchar of room 10, and other types keep their own
            // type.
            const int16_t rt = c.v->db_datatype == kChar ? kVarchar : c.v->db_datatype;
            Value r = vc("", 10, rt);
            Value spec = fixed(kChar, c.spec);
            const std::string fn = c.fn;
            int32_t st;
            if (fn == "trim")
                st = adu_trim(&cb_, c.v.get(), r.get());
            else if (fn == "ltrim")
                st = adu_ltrim(&cb_, c.v.get(), r.get());
            else if (fn == "atrim")
                st = adu_atrim(&cb_, c.v.get(), spec.get(), r.get());
            else
                st = adu_trim_vbyte(&cb_, c.v.get(), r.get());
            if (c.code != 0) {
                EXPECT_NE(st, STATUS_OK);
                EXPECT_EQ(err(), c.code);
            } else {
                ASSERT_EQ(st, STATUS_OK) << err();
                EXPECT_EQ(r.counted(), c.want) << fn << " " << c.v.all();
            }
        });
}

TEST_F(StringFns, Squeeze)
{
    // Runs of white space, including tabs, zero bytes and the installation's two-byte or
    // ideographic blank, collapse to one blank, and white space at either end disappears.
    struct Case {
        const char *sets;
        Value v;
        std::string want;
    } cases[] = {
        {kAll, vc("  a \t b  "), "a b"},
        {kAll, vc("    "), ""},
        {kAll, vc(std::string("a\0b", 3)), "a b"},
        {kAll, fixed(kChar, " a  b "), "a b"},
        {"GBK",
         vc("a\xA1\xA1"
            "b"),
         "a b"},
        {"UTF8",
         vc("a\xE3\x80\x80"
            "b"),
         "a b"},  // ideographic space
        {"UTF8", vc("\xC3\xA9  \xC3\xA9"), "\xC3\xA9 \xC3\xA9"},
        // A last lead byte cut off by the value's end: copied as far as it goes.
        {"GBK", vc("a  \xE3"), "a \xE3"},
        {"UTF8", vc("a  \xE3"), "a "},  // the move drops the broken tail
    };
    for (auto &c : cases)
        each(c.sets, [&](const std::string &) {
            Value r = vc("", 20);
            ASSERT_EQ(adu_squeezewhite(&cb_, c.v.get(), r.get()), STATUS_OK) << err();
            EXPECT_EQ(r.counted(), c.want) << c.v.all();
        });
}

TEST_F(StringFns, PadAndChr)
{
    // pad fills the result's room with blanks: area(kVarchar, 12) has room 10, so "abc" becomes
    // "abc" plus seven blanks, and a room smaller than the operand cuts it, as "abcdef" into 5
    // giving "abc".
    struct Case {
        Value v;
        int16_t rt;
        int32_t rlen;
        std::string want;  // counted bytes, or all bytes of a fixed result
        int32_t c_count;
    } cases[] = {
        {vc("abc", 10), kVarchar, 12, "abc       ", 0},
        {fixed(kChar, "ab   "), kVarchar, 7, "ab   ", 0},
        {vc("ab", -1, kText), kText, 8, "ab    ", 0},
        {fixed(kChar, "a\tb"), kC, 4, "a b ", 1},  // through the move: c rules
        {vc("abcdef"), kVarchar, 5, "abc", 0},     // cut at the room
    };
    for (auto &c : cases) {
        reset(ADF_TRUNC_IGNORE);
        Value r = area(c.rt, c.rlen);
        ASSERT_EQ(adu_pad(&cb_, c.v.get(), r.get()), STATUS_OK) << err();
        EXPECT_EQ(c.rt == kC ? r.all() : r.counted(), c.want);
        EXPECT_EQ(cb_.warning_count, c.c_count);
    }
    Value n = integer(1);
    Value r = vc("", 4);
    EXPECT_NE(adu_pad(&cb_, n.get(), r.get()), STATUS_OK);
    EXPECT_EQ(err(), 0x25001);

    // chr takes the low byte of the integer: 321 is 0x141 and gives 'A', -1 gives 0xFF, and the
    // 1-byte -191 keeps the same low byte as 'A'.
    struct Chr {
        int64_t v;
        int32_t width;
        unsigned char want;
    } chrs[] = {{65, 4, 'A'}, {321, 2, 'A'}, {-1, 8, 0xFF}, {-191, 1, 'A'}, {65, 3, 0}};
    for (const auto &c : chrs) {
        Value i = integer(c.v, c.width), out = area(kChar, 1);
        ASSERT_EQ(adu_chr(&cb_, i.get(), out.get()), STATUS_OK);
        EXPECT_EQ(out.bytes[0], c.want) << c.v;
    }
}

// Each call needs a work area; MEtest_fail_nth(1) makes the first allocation fail and
// MEtest_fail_nth(0) restores normal allocation, so the next row is unaffected.
TEST_F(StringFns, WorkAreasThatCannotBeHad)
{
    // The allocator's failure is reported and nothing is written.
    const std::string longer(3000, 'a');
    struct Case {
        const char *name;
        std::function<int32_t(Value &)> call;
    } cases[] = {
        {"pad",
         [&](Value &r) {
             Value v = fixed(kChar, longer);
             r = area(kC, 3000);
             return adu_pad(&cb_, v.get(), r.get());
         }},
        {"squeeze",
         [&](Value &r) {
             Value v = vc(longer);
             r = vc("", 3000);
             return adu_squeezewhite(&cb_, v.get(), r.get());
         }},
        {"locate",
         [&](Value &r) {
             Value v = vc("abc"), p = adu_test::nvarchar(u"c");
             r = area(kInt, 4);
             return adu_8strlocate(&cb_, v.get(), p.get(), r.get());
         }},
        {"lpad",
         [&](Value &r) {
             Value v = vc("abc"), n = integer(5000);
             r = vc("", 6000);
             return adu_27lpad(&cb_, v.get(), n.get(), r.get());
         }},
    };
    for (auto &c : cases) {
        reset();
        Value r;
        MEtest_fail_nth(1);
        const int32_t st = c.call(r);
        MEtest_fail_nth(0);
        EXPECT_NE(st, STATUS_OK) << c.name;
        EXPECT_EQ(err(), 0x22042) << c.name;
        // Every byte after the count (or every byte of a kC area) must equal the last one, showing
        // the area was left as built.
        const bool untouched =
            std::all_of(r.bytes.begin() + (r->db_datatype == kC ? 0 : 2), r.bytes.end(),
                        [&](unsigned char b) { return b == r.bytes.back(); });
        EXPECT_TRUE(untouched) << c.name;
    }
}

// ---- lpad, rpad, repeat ----

TEST_F(StringFns, PadsWithAFillString)
{
    // n is a length in bytes: fill copies repeat and the last one is cut, and when a whole
    // character no longer fits, a blank takes its place, so GBK lpad of "a" to 4 with a two-byte
    // fill gives fill, blank, "a".
    struct Case {
        const char *sets;
        bool left;
        std::string s;
        int64_t n;
        const char *fill;  // null: no fill operand
        std::string want;
    } cases[] = {
        {kAll, true, "abc", 8, "xy", "xyxyxabc"},
        {kAll, false, "abc", 8, "xy", "abcxyxyx"},
        {kAll, true, "abc", 5, nullptr, "  abc"},
        {kAll, false, "abc", 5, nullptr, "abc  "},
        {kAll, true, "abcdef", 3, "x", "abc"},
        {kAll, false, "abcdef", 3, "x", "abc"},
        {kAll, true, "abc", 8, "", "abc"},
        {kAll, true, "abc", 10, "xy", "xyxyxyxabc"},  // n equal to the room
        // Whole characters: the last fill copy and the cut of s.
        {"UTF8", false, "a", 4, "\xC3\xA9", "a\xC3\xA9 "},
        {"ISO88591", false, "a", 4, "\xC3\xA9", "a\xC3\xA9\xC3"},
        {"UTF8", true, "\xC3\xA9\xC3\xA9", 3, "x", "\xC3\xA9 "},
        {"GBK", true, "a", 3, "\xB0\xA1",
         "\xB0\xA1"
         "a"},
        {"GBK", true, "a", 4, "\xB0\xA1", "\xB0\xA1 a"},
    };
    for (auto &c : cases)
        each(c.sets, [&](const std::string &) {
            Value s = vc(c.s), n = integer(c.n), fill = vc(c.fill ? c.fill : "");
            Value r = vc("", 10);
            int32_t st;
            if (c.left)
                st = c.fill ? adu_27alpad(&cb_, s.get(), n.get(), fill.get(), r.get())
                            : adu_27lpad(&cb_, s.get(), n.get(), r.get());
            else
                st = c.fill ? adu_28arpad(&cb_, s.get(), n.get(), fill.get(), r.get())
                            : adu_28rpad(&cb_, s.get(), n.get(), r.get());
            ASSERT_EQ(st, STATUS_OK) << err();
            EXPECT_EQ(r.counted(), c.want) << c.s << " " << c.n;
        });
}

TEST_F(StringFns, PadRefusals)
{
    // n below 0 or above the room of 10, a 3-byte n, and integer or varbyte sources are refused;
    // the result's first byte stays 0xEE, showing nothing was written.
    struct Case {
        Value s;
        Value n;
        int32_t code;
    } cases[] = {
        {vc("abc"), integer(-1), 0x220A0},
        {vc("abc"), integer(11), 0x220A0},
        {vc("abc"), integer(5, 3), 0x22005},
        {integer(5), integer(5), 0x29998},
        {vc("abc", -1, kVbyte), integer(5), 0x29998},
    };
    for (auto &c : cases) {
        reset();
        Value r = vc("", 10, kVarchar);
        r.bytes.assign(r.bytes.size(), 0xEE);
        EXPECT_NE(adu_27lpad(&cb_, c.s.get(), c.n.get(), r.get()), STATUS_OK);
        EXPECT_EQ(err(), c.code);
        EXPECT_EQ(r.bytes[0], 0xEE);
    }
}

TEST_F(StringFns, Repeat)
{
    // "abc" repeated 4 times needs 12 bytes but has room 10, so the option decides the outcome:
    // warn and ignore cut it to "abcabcabca" (only warn counts it), while error refuses and leaves
    // every byte 0xEE; n = 0 or a negative n gives an empty result.
    struct Case {
        const char *sets;
        Value s;
        int64_t n;
        int32_t room;
        uint16_t option;
        std::string want;
        int32_t code;
        int32_t counted;
    } cases[] = {
        {kAll, vc("ab"), 3, 10, ADF_TRUNC_ERROR, "ababab", 0, 0},
        {kAll, vc("ab"), 0, 10, ADF_TRUNC_ERROR, "", 0, 0},
        {kAll, vc("ab"), -2, 10, ADF_TRUNC_ERROR, "", 0, 0},
        {kAll, vc("abc"), 4, 10, ADF_TRUNC_WARN, "abcabcabca", 0, 1},
        {kAll, vc("abc"), 4, 10, ADF_TRUNC_IGNORE, "abcabcabca", 0, 0},
        {kAll, vc("abc"), 4, 10, ADF_TRUNC_ERROR, "", 0x25010, 0},
        {kAll, vc("ab"), int64_t{1} << 40, 5, ADF_TRUNC_IGNORE, "ababa", 0, 0},
        {"UTF8", vc("a\xC3\xA9"), 2, 5, ADF_TRUNC_IGNORE,
         "a\xC3\xA9"
         "a",
         0, 0},
        {"GBK", vc("a\xB0\xA1"), 2, 5, ADF_TRUNC_IGNORE,
         "a\xB0\xA1"
         "a",
         0, 0},
        {"ISO88591", vc("a\xB0\xA1"), 2, 5, ADF_TRUNC_IGNORE,
         "a\xB0\xA1"
         "a\xB0",
         0, 0},
        {kAll, vc("a\x01", -1, kVbyte), 3, 5, ADF_TRUNC_IGNORE,
         "a\x01"
         "a\x01"
         "a",
         0, 0},
    };
    for (auto &c : cases)
        each(c.sets, [&](const std::string &) {
            reset(c.option);
            Value n = integer(c.n, 8);
            // The result takes the operand's type, so the varbyte row is repeated into a varbyte
            // area.
            Value r = vc("", c.room, c.s->db_datatype);
            r.bytes.assign(r.bytes.size(), 0xEE);
            const int32_t st = adu_str_repeat(&cb_, c.s.get(), n.get(), r.get());
            if (c.code != 0) {
                EXPECT_NE(st, STATUS_OK);
                EXPECT_EQ(err(), c.code);
                EXPECT_EQ(r.bytes, std::vector<unsigned char>(r.bytes.size(), 0xEE));
            } else {
                ASSERT_EQ(st, STATUS_OK) << err();
                EXPECT_EQ(r.counted(), c.want) << c.s.all() << " x " << c.n;
            }
            EXPECT_EQ(cb_.char_trunc_count, c.counted);
        });
    // nvarchar: whole code units, a count in units.
    Value s = adu_test::nvarchar(u"ab"), n3 = integer(3), r = adu_test::nvarchar(u"", 10);
    ASSERT_EQ(adu_str_repeat(&cb_, s.get(), n3.get(), r.get()), STATUS_OK) << err();
    EXPECT_EQ(r.count(), 6);
    EXPECT_EQ(std::string(r.bytes.begin() + 2, r.bytes.begin() + 14), adu_test::utf16(u"ababab"));
    reset(ADF_TRUNC_IGNORE);
    // Room 7 bytes holds three whole 2-byte units, so the count stops at 3.
    Value r5 = varying(kNvarchar, "", 7);  // room for 3.5 units
    ASSERT_EQ(adu_str_repeat(&cb_, s.get(), n3.get(), r5.get()), STATUS_OK);
    EXPECT_EQ(r5.count(), 3);
}

// ---- replace and case translation ----

TEST_F(StringFns, Replace)
{
    // Replacement runs left to right without overlap, so "aaaa" with "aa"→"b" gives "bb"; an empty
    // or longer old part leaves the source as it is, and fixed results are padded with blanks or
    // zero bytes.
    struct Case {
        const char *sets;
        int kind;  // 0 character, 1 byte, 2 national
        std::string s, old_part, new_part;
        int16_t rt;
        int32_t rlen;
        uint16_t option;
        std::string want;  // the result's bytes after any count
        int32_t code;
        int32_t warnings;
    } cases[] = {
        {kAll, 0, "banana", "an", "AN", kVarchar, 8, ADF_TRUNC_ERROR, "bANANa", 0, 0},
        {kAll, 0, "aaaa", "aa", "b", kVarchar, 6, ADF_TRUNC_ERROR, "bb", 0, 0},
        {kAll, 0, "abc", "", "x", kVarchar, 5, ADF_TRUNC_ERROR, "abc", 0, 0},
        {kAll, 0, "abc", "abcd", "x", kVarchar, 5, ADF_TRUNC_ERROR, "abc", 0, 0},
        {kAll, 0, "abcabc", "b", "bbb", kVarchar, 7, ADF_TRUNC_WARN, "abbbc", 0, 3},
        {kAll, 0, "abcabc", "b", "bbb", kVarchar, 7, ADF_TRUNC_IGNORE, "abbbc", 0, 0},
        {kAll, 0, "abcabc", "b", "bbb", kVarchar, 7, ADF_TRUNC_ERROR, "", 0x21082, 0},
        {kAll, 0, "ab   ", "a", "x", kVarchar, 4, ADF_TRUNC_ERROR, "xb", 0, 0},
        {kAll, 0, "ab", "a", "x", kChar, 6, ADF_TRUNC_ERROR, "xb    ", 0, 0},
        {"UTF8", 0, "\xC3\xA9", "\xA9", "x", kVarchar, 6, ADF_TRUNC_ERROR, "\xC3\xA9", 0, 0},
        {"ISO88591", 0, "\xC3\xA9", "\xA9", "x", kVarchar, 6, ADF_TRUNC_ERROR, "\xC3x", 0, 0},
        // A cut keeps whole characters in character data.
        {"UTF8", 0, "x\xC3\xA9", "x", "ab", kVarchar, 5, ADF_TRUNC_WARN, "ab", 0, 1},
        {"ISO88591", 0, "x\xC3\xA9", "x", "ab", kVarchar, 5, ADF_TRUNC_WARN, "ab\xC3", 0, 1},
        {kAll, 1, "abab", "b", "cc", kVbyte, 8, ADF_TRUNC_ERROR, "accacc", 0, 0},
        {kAll, 1, "ab", "a", "x", kByte, 4, ADF_TRUNC_ERROR, std::string("xb\0\0", 4), 0, 0},
        {kAll, 1, "abab", "b", "ccc", kVbyte, 5, ADF_TRUNC_ERROR, "", 0x25013, 0},
        {kAll, 1, "aab", "b", "", kVbyte, 4, ADF_TRUNC_ERROR, "aa", 0, 0},
    };
    for (auto &c : cases)
        each(c.sets, [&](const std::string &) {
            reset(c.option);
            // kind 1 builds varbyte operands and calls the raw entry, while kinds 0 and 2 build
            // varchar operands.
            const int16_t t = c.kind == 1 ? kVbyte : kVarchar;
            Value s = vc(c.s, -1, t), o = vc(c.old_part, -1, t), n = vc(c.new_part, -1, t);
            Value r = area(c.rt, c.rlen);
            int32_t st = c.kind == 1 ? adu_29replace_raw(&cb_, s.get(), o.get(), n.get(), r.get())
                                     : adu_29replace(&cb_, s.get(), o.get(), n.get(), r.get());
            if (c.code != 0) {
                EXPECT_NE(st, STATUS_OK);
                EXPECT_EQ(err(), c.code);
            } else {
                ASSERT_EQ(st, STATUS_OK) << err();
                const bool fixed_result = c.rt == kChar || c.rt == kByte;
                EXPECT_EQ(fixed_result ? r.all() : r.counted(), c.want) << c.s;
            }
            EXPECT_EQ(cb_.warning_count, c.warnings) << c.s;
        });
    // National: code units, a count in units.
    Value s = adu_test::nvarchar(u"abab"), empty = adu_test::nvarchar(u"");
    Value b = adu_test::nvarchar(u"b"), xy = adu_test::nvarchar(u"xy");
    Value r = adu_test::nvarchar(u"", 8);
    // An empty old part returns the source's 4 units; "b"→"xy" in "abab" gives 6 units, and an
    // integer new part is refused with 0x220B0.
    ASSERT_EQ(adu_29replace_uni(&cb_, s.get(), empty.get(), xy.get(), r.get()), STATUS_OK) << err();
    EXPECT_EQ(r.count(), 4);
    ASSERT_EQ(adu_29replace_uni(&cb_, s.get(), b.get(), xy.get(), r.get()), STATUS_OK) << err();
    EXPECT_EQ(r.count(), 6);
    EXPECT_EQ(std::string(r.bytes.begin() + 2, r.bytes.begin() + 14), adu_test::utf16(u"axyaxy"));
    Value n = integer(1);
    EXPECT_NE(adu_29replace(&cb_, s.get(), b.get(), n.get(), r.get()), STATUS_OK);
    EXPECT_EQ(err(), 0x220B0);
}

// Case translation goes through the national forms, which need the
// Unicode tables.
class StringCaseFns : public StringFns {
protected:
    // Points QX_COLLATION_DIR at the build's collation files long enough to load the "ducet" table
    // into cb_; the previous value, or its absence, is kept so TearDown can put the environment
    // back.
    void SetUp() override
    {
        StringFns::SetUp();
        const char *old = std::getenv("QX_COLLATION_DIR");
        had_ = old != nullptr;
        saved_dir_ = old ? old : "";
        setenv("QX_COLLATION_DIR", KPLOAD_COLLATION_BUILD_DIR, 1);
        ASSERT_EQ(aduucolinit("ducet", &table_, nullptr), 0);
        cb_.unicode_collation = table_;
    }
    // Releases the table and restores the environment before the base teardown, undoing SetUp in
    // reverse order.
    void TearDown() override
    {
        aduucolterm(&table_);
        if (had_)
            setenv("QX_COLLATION_DIR", saved_dir_.c_str(), 1);
        else
            unsetenv("QX_COLLATION_DIR");
        StringFns::TearDown();
    }
    UnicodeCollationTable *table_ = nullptr;
    bool had_ = false;
    std::string saved_dir_;
};

TEST_F(StringCaseFns, Utf8CaseTranslation)
{
    charset("UTF8");
    // Mode 1 turns "straße" into "STRASSE", 2 lowers, 3 capitalises each word, and modes 0 and 4
    // are refused without writing the result.
    struct Case {
        std::string s;
        int32_t mode;
        std::string want;
        int32_t code;
    } cases[] = {
        {"stra\xC3\x9F"
         "e",
         1, "STRASSE", 0},
        {"\xC3\x80"
         "B",
         2,
         "\xC3\xA0"
         "b",
         0},
        {"hello world", 3, "Hello World", 0},
        {"abc", 0, "", 0x29999},
        {"abc", 4, "", 0x29999},
    };
    for (const auto &c : cases) {
        reset();
        // The call may change normal_form while it runs, so it is set to 0 first and checked
        // afterwards to show it was put back.
        cb_.normal_form = 0;
        Value s = vc(c.s), r = vc("", 20);
        r.bytes.assign(r.bytes.size(), 0xEE);
        const int32_t st = ad0_utf8_casetranslate(&cb_, s.get(), r.get(), c.mode);
        EXPECT_EQ(cb_.normal_form, 0);  // restored
        if (c.code != 0) {
            EXPECT_NE(st, STATUS_OK);
            EXPECT_EQ(err(), c.code);
            EXPECT_EQ(r.bytes[0], 0xEE);
        } else {
            ASSERT_EQ(st, STATUS_OK) << err();
            EXPECT_EQ(r.counted(), c.want);
        }
    }
    Value i = integer(1), r = vc("", 4);
    EXPECT_NE(ad0_utf8_casetranslate(&cb_, i.get(), r.get(), 1), STATUS_OK);
    EXPECT_EQ(err(), 0x25001);
}

// ---- registry rows ----

template <typename F> ADF_ROUTINE routine_of(F *f)
{
    // Routines of different signatures are compared as ADF_ROUTINE, reached through a plain
    // function-pointer type.
    return reinterpret_cast<ADF_ROUTINE>(reinterpret_cast<void (*)(void)>(f));
}

// Each function-instance id must resolve to a descriptor whose first argument has the given type,
// and then to the listed routine.
TEST_F(StringFns, RegistryRowsNameTheirRoutines)
{
    struct Row {
        int16_t id;
        ADF_ROUTINE routine;
        int16_t first_arg;
    } rows[] = {
        {541, routine_of(&adu_7strlength), kC},
        {548, routine_of(&adu_7strlength), 25},
        {549, routine_of(&adu_8strlocate), 39},
        {560, routine_of(&adu_11strshift), kVarchar},
        {563, routine_of(&adu_25strposition), kVarchar},
        {568, routine_of(&adu_26positionfrom), kVbyte},
        {569, routine_of(&adu_element_count), kVarchar},
        {602, routine_of(&adu_element), kVarchar},
        {603, routine_of(&adu_substr_index_3arg), kVarchar},
        {605, routine_of(&adu_pad), kText},
        {613, routine_of(&adu_trim_vbyte), kVbyte},
        {633, routine_of(&adu_ltrim), kVarchar},
        {637, routine_of(&adu_atrim), kVarchar},
        {641, routine_of(&adu_squeezewhite), kC},
        {642, routine_of(&adu_chr), kInt},
        {1299, routine_of(&adu_27lpad), kChar},
        {1300, routine_of(&adu_27alpad), kVarchar},
        {1303, routine_of(&adu_28rpad), kChar},
        {1304, routine_of(&adu_28arpad), kVarchar},
        {1480, routine_of(&adu_str_repeat), kVarchar},
        {956, routine_of(&adu_str_repeat), kVbyte},
        {1481, routine_of(&adu_str_repeat), kNvarchar},
        {1306, routine_of(&adu_29replace), kVarchar},
        {1307, routine_of(&adu_29replace), kChar},
        {1462, routine_of(&adu_29replace_raw), kVbyte},
        {1461, routine_of(&adu_29replace_uni), kNvarchar},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.id);
        const FunctionInstanceDescriptor *fi = nullptr;
        ASSERT_EQ(adi_fidesc(&cb_, r.id, &fi), STATUS_OK);
        EXPECT_EQ(fi->fi_dtarg[0], r.first_arg);
        ADF_ROUTINE routine = nullptr;
        ASSERT_EQ(adi_function(&cb_, fi, &routine), STATUS_OK);
        EXPECT_EQ(routine, r.routine);
    }
    // The pads' and repeat's result length follows n.
    struct Len {
        int16_t id;
        Value s;
        int64_t n;
        int32_t want;
    } lens[] = {
        {1298, vc("abc"), 8, 10},
        {1303, fixed(kChar, "abc"), 20, 22},
        {1480, vc("ab"), 3, 8},
    };
    // adi_0calclen is given the string and n as operands, and the length it computes is the text
    // length plus 2: 8 + 2 = 10 for the first row, 20 + 2 = 22 for the second, and 2 × 3 + 2 = 8
    // for repeat.
    for (auto &l : lens) {
        SCOPED_TRACE(l.id);
        const FunctionInstanceDescriptor *fi = nullptr;
        ASSERT_EQ(adi_fidesc(&cb_, l.id, &fi), STATUS_OK);
        Value n = integer(l.n);
        DataValue *ops[2] = {l.s.get(), n.get()};
        DataValue r{};
        r.db_datatype = fi->fi_dtresult;
        ASSERT_EQ(adi_0calclen(&cb_, &fi->fi_lenspec, 2, ops, 0, &r), STATUS_OK) << err();
        EXPECT_EQ(r.db_length, l.want);
    }
}

}  // namespace
