#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cm.h"
#include "cv.h"

namespace {

const u_char *U(const char *s) { return reinterpret_cast<const u_char *>(s); }

class Charset : public ::testing::Test {
protected:
    void TearDown() override { ASSERT_EQ(CMset_charset("UTF8"), OK); }
};

// The same bytes, classified under each installation character set.
TEST_F(Charset, SameBytesDifferentSets)
{
    struct Case {
        const char *set;
        const char *bytes;
        int32_t len, alpha, upper, lower, white, nmchar;
    } cases[] = {
        // "É" in UTF-8 (0xC3 0x89): one upper-case letter of two bytes.
        {"UTF8", "\xC3\x89", 2, 1, 1, 0, 0, 1},
        // In ISO-8859-1 0xC3 is "Ã": an upper-case letter of one byte.
        {"ISO88591", "\xC3\x89", 1, 1, 1, 0, 0, 1},
        // In GBK 0xC3 starts a double-byte character, a letter without case.
        {"GBK", "\xC3\x89", 2, 1, 0, 0, 0, 1},
        // U+3000 ideographic space in UTF-8 and the GBK blank 0xA1 0xA1.
        {"UTF8", "\xE3\x80\x80", 3, 0, 0, 0, 1, 0},
        {"GBK", "\xA1\xA1", 2, 0, 0, 0, 1, 0},
        {"GBK", "\xA1\xA2", 2, 0, 0, 0, 0, 0},
        {"ISO88591", "\xA1\xA1", 1, 0, 0, 0, 0, 0},  // inverted exclamation mark
        // 0xDF: "ß" lower case in Latin-1, a GBK lead byte, a bare lead byte in UTF-8.
        {"ISO88591", "\xDF", 1, 1, 0, 1, 0, 1},
        {"GBK", "\xDF\xA1", 2, 1, 0, 0, 0, 1},
        {"UTF8", "\xDF\xBF", 2, 0, 0, 0, 0, 0},      // U+07FF, unassigned
        {"ISO88591", "\xA0", 1, 0, 0, 0, 1, 0},      // no-break space
        {"ISO88591", "\xD7", 1, 0, 0, 0, 0, 0},      // multiplication sign
        {"UTF8", "\xD0\xB6", 2, 1, 0, 1, 0, 1},      // Cyrillic small zhe
        {"UTF8", "\xE4\xB8\xAD", 3, 1, 0, 0, 0, 1},  // CJK letter
        {"UTF8", "_", 1, 0, 0, 0, 0, 1},
        {"GBK", "7", 1, 0, 0, 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.set) + " case " + std::to_string(&c - cases));
        ASSERT_EQ(CMset_charset(c.set), OK);
        const u_char *p = U(c.bytes);
        EXPECT_EQ(CMbytecnt(p), c.len);
        EXPECT_EQ(CMnext(p), p + c.len);
        EXPECT_EQ(CMalpha(p), c.alpha);
        EXPECT_EQ(CMupper(p), c.upper);
        EXPECT_EQ(CMlower(p), c.lower);
        EXPECT_EQ(CMwhite(p), c.white);
        EXPECT_EQ(CMnmchar(p), c.nmchar);
    }
}

TEST_F(Charset, FlagsAndTables)
{
    struct Case {
        const char *set;
        int id;
        unsigned char utf8, dbl;
    } cases[] = {
        {"utf-8", CM_CS_UTF8, 1, 1},
        {"ISO-8859-1", CM_CS_ISO88591, 0, 0},
        {"latin1", CM_CS_ISO88591, 0, 0},
        {"gbk", CM_CS_GBK, 0, 1},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(CMset_charset(c.set), OK) << c.set;
        EXPECT_EQ(CMget_charset(), c.id);
        EXPECT_EQ(CM_isUTF8, c.utf8);
        EXPECT_EQ(CM_isDBL, c.dbl);
        char name[256];
        ASSERT_EQ(CM_getcs_mapping(name, sizeof name), OK);
        PTR map = nullptr;
        ASSERT_EQ(CM_setup_default_map(&map), OK);
        EXPECT_STREQ(CM_map_name(map), name);
        PTR byname = nullptr;
        ASSERT_EQ(CM_map_load("default", &byname), OK);
        EXPECT_EQ(byname, map);
    }
    // An unknown name changes nothing.
    EXPECT_EQ(CMset_charset("EBCDIC"), E_CM_BAD_CHARSET);
    EXPECT_EQ(CMget_charset(), CM_CS_GBK);
    PTR map = reinterpret_cast<PTR>(1);
    EXPECT_EQ(CM_map_load("nosuchmap", &map), E_CM_MAP_NOT_FOUND);
    EXPECT_EQ(map, nullptr);

    // The double-byte blank rule of the tables: 0xA1 has all of 0x190.
    EXPECT_EQ(CM_AttrTab[0xA1] & 0x190, 0x190);
    EXPECT_NE(CM_AttrTab[0x81] & CM_A_DBL1, 0);
    EXPECT_NE(CM_AttrTab[0x40] & CM_A_DBL2, 0);
    EXPECT_EQ(CM_AttrTab[0x40] & CM_A_DBL1, 0);
    ASSERT_EQ(CMset_charset("UTF8"), OK);
    for (int b = 0x80; b < 0x100; ++b) EXPECT_EQ(CM_AttrTab[b], 0) << b;
}

TEST_F(Charset, SingleByteCaseTable)
{
    ASSERT_EQ(CMset_charset("ISO88591"), OK);
    struct Case {
        u_char c, upper, lower;
    } cases[] = {
        {'a', 'A', 'a'},    {'Z', 'Z', 'z'},    {0xE9, 0xC9, 0xE9},
        {0xC9, 0xC9, 0xE9}, {0xDF, 0xDF, 0xDF}, {0xFF, 0xFF, 0xFF},
        {0xD7, 0xD7, 0xD7}, {0xF7, 0xF7, 0xF7}, {'1', '1', '1'},
    };
    for (const Case &c : cases) {
        u_char s[2] = {c.c, 0}, out[4];
        EXPECT_EQ(CMtoupper(s, out), 1);
        EXPECT_EQ(out[0], c.upper) << int(c.c);
        EXPECT_EQ(CMtolower(s, out), 1);
        EXPECT_EQ(out[0], c.lower) << int(c.c);
    }
    // Double-byte characters are copied whole.
    ASSERT_EQ(CMset_charset("GBK"), OK);
    u_char out[4] = {0};
    EXPECT_EQ(CMtoupper(U("\xC3\x89"), out), 2);
    EXPECT_EQ(std::memcmp(out, "\xC3\x89", 2), 0);
    EXPECT_EQ(CMtoupper(U("q"), out), 1);
    EXPECT_EQ(out[0], 'Q');
}

// UTF-8 case mapping, including mappings that change the byte length.
TEST(Utf8, CaseMapping)
{
    struct Case {
        const char *in, *upper, *lower;
    } cases[] = {
        {"a", "A", "a"},
        {"\xC3\xA9", "\xC3\x89", "\xC3\xA9"},              // é É
        {"\xD0\xB6", "\xD0\x96", "\xD0\xB6"},              // ж Ж
        {"\xC4\xB1", "I", "\xC4\xB1"},                     // ı: upper case is one byte
        {"\xC8\xBA", "\xC8\xBA", "\xE2\xB1\xA5"},          // Ⱥ: lower case ⱥ has three
        {"\xE4\xB8\xAD", "\xE4\xB8\xAD", "\xE4\xB8\xAD"},  // no case
        {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // Deseret
        {"\xC3", "\xC3", "\xC3"},                          // bad bytes copied as they are
        {"\xED\xA0\x80", "\xED\xA0\x80", "\xED\xA0\x80"},  // surrogate: not a character
    };
    for (const Case &c : cases) {
        int32_t n = static_cast<int32_t>(std::strlen(c.in));
        u_char out[4];
        int32_t m = cmu_getutf8_toupper(U(c.in), n, out, 0);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), m), c.upper) << c.in;
        m = cmu_getutf8_tolower(U(c.in), n, out, 0);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), m), c.lower) << c.in;
    }
}

TEST(Utf8, DecodeAndProperties)
{
    struct Case {
        const char *in;
        int32_t len;
        STATUS st;
        uint32_t cp;
    } cases[] = {
        {"A", 1, OK, 0x41},
        {"\xC3\xA9", 2, OK, 0xE9},
        {"\xF4\x8F\xBF\xBF", 4, OK, 0x10FFFF},
        {"\xC0\x80", 2, E_CM_INVALID_INPUT, 0},          // overlong
        {"\xE0\x80\xAF", 3, E_CM_INVALID_INPUT, 0},      // overlong
        {"\xF4\x90\x80\x80", 4, E_CM_INVALID_INPUT, 0},  // beyond U+10FFFF
        {"\xC3\xA9", 1, E_CM_INVALID_INPUT, 0},          // length does not match
        {"\xC3\x28", 2, E_CM_INVALID_INPUT, 0},          // not a continuation byte
    };
    for (const Case &c : cases) {
        uint32_t cp = 0;
        EXPECT_EQ(CM_UTF8toUTF32(U(c.in), c.len, &cp), c.st) << c.in;
        if (c.st == OK) {
            EXPECT_EQ(cp, c.cp);
        }
    }
    EXPECT_EQ(cmu_getutf8property(U("\xC3\xA9"), 2), CM_A_LOWER);
    EXPECT_EQ(cmu_getutf8property(U("7"), 1), CM_A_DIGIT | CM_A_XDIGIT);
    EXPECT_NE(cmu_getutf8property(U("\xE2\x80\x94"), 3) & CM_A_PUNCT, 0);  // em dash
    EXPECT_EQ(cmu_getutf8property(U("\xC3"), 1), 0);
}

TEST_F(Charset, CharacterBoundaries)
{
    // UTF-8: continuation bytes are no boundary.
    const u_char *s = U("a\xC3\xA9z");
    EXPECT_TRUE(CMvalidcharpos(s, s + 1));
    EXPECT_FALSE(CMvalidcharpos(s, s + 2));
    EXPECT_TRUE(CMvalidcharpos(s, s + 3));
    // GBK: the second byte of a pair is no boundary even when it could be a lead.
    ASSERT_EQ(CMset_charset("GBK"), OK);
    const u_char *g = U("a\xC3\xC3\xC3\xC3z");
    EXPECT_TRUE(CMvalidcharpos(g, g + 1));
    EXPECT_FALSE(CMvalidcharpos(g, g + 2));
    EXPECT_TRUE(CMvalidcharpos(g, g + 3));
    EXPECT_FALSE(CMvalidcharpos(g, g + 4));
    EXPECT_TRUE(CMvalidcharpos(g, g + 5));
}

TEST_F(Charset, CharacterBoundariesPastNulBytes)
{
    // NUL bytes are characters of the text: the walk goes on past them and
    // still tells the second byte of a later pair from its first.
    ASSERT_EQ(CMset_charset("GBK"), OK);
    const u_char g[] = {'a', 0, 0xC3, 0xC3, 0, 0, 0xC3, 0x41, 'z', 0xC3, 0x00};
    struct Case {
        int at;
        bool start;
    } cases[] = {
        {0, true}, {1, true},  {2, true}, {3, false}, {4, true},   {5, true},
        {6, true}, {7, false}, {8, true}, {9, true},  {10, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CMvalidcharpos(g, g + c.at) != 0, c.start) << "offset " << c.at;
    }
    // In UTF-8 a NUL byte before pos changes nothing either.
    ASSERT_EQ(CMset_charset("UTF8"), OK);
    const u_char u[] = {0, 'a', 0, 0xC3, 0xA9, 0};
    EXPECT_TRUE(CMvalidcharpos(u, u + 3));
    EXPECT_FALSE(CMvalidcharpos(u, u + 4));
    EXPECT_TRUE(CMvalidcharpos(u, u + 5));
}

TEST_F(Charset, LowerCaseInPlace)
{
    struct Case {
        const char *set, *in, *out;
    } cases[] = {
        {"UTF8", "MiXeD\xC3\x89", "mixed\xC3\xA9"},
        {"UTF8", "\xE2\xB1\xA5X", "\xE2\xB1\xA5x"},
        {"UTF8", "A\xC8\xBA", "a\xC8\xBA"},  // Ⱥ would grow: left as it is
        {"ISO88591", "\xC9T\xC9", "\xE9t\xE9"},
        {"GBK", "AB\xC3\x41Z", "ab\xC3\x41z"},  // 0x41 inside a pair is not 'A'
    };
    for (const Case &c : cases) {
        ASSERT_EQ(CMset_charset(c.set), OK);
        char buf[32];
        std::strcpy(buf, c.in);
        CV_fvp->cv_lower(buf);
        EXPECT_STREQ(buf, c.out) << c.set << " " << c.in;
    }
}

}  // namespace

// Attribute 0x1000 marks ASCII punctuation in every set, and nothing else:
// not letters, digits or blanks, nor punctuation outside ASCII.
TEST_F(Charset, AsciiPunctuationAttribute)
{
    struct Case {
        const char *bytes;
        bool marked;
    } cases[] = {
        {".", true},  {":", true},  {"%", true},  {"-", true},   {"~", true},     {"a", false},
        {"F", false}, {"0", false}, {" ", false}, {"\t", false}, {"\x7f", false},
    };
    for (const char *set : {"ISO88591", "UTF8", "GBK"}) {
        ASSERT_EQ(CMset_charset(set), OK);
        for (const Case &c : cases) {
            const auto b = static_cast<unsigned char>(c.bytes[0]);
            EXPECT_EQ((CM_AttrTab[b] & CM_A_ASCII_PUNCT) != 0, c.marked) << set << " " << int(b);
        }
    }
    ASSERT_EQ(CMset_charset("ISO88591"), OK);
    EXPECT_EQ(CM_AttrTab[0xB7] & CM_A_ASCII_PUNCT, 0);  // middle dot
    EXPECT_NE(CM_AttrTab[0xB7] & CM_A_PUNCT, 0);
    ASSERT_EQ(CMset_charset("GBK"), OK);
    EXPECT_EQ(CM_AttrTab[0xA1] & CM_A_ASCII_PUNCT, 0);
    ASSERT_EQ(CMset_charset("UTF8"), OK);
    const u_char dot[] = {'.'};
    const u_char ideographic_stop[] = {0xE3, 0x80, 0x82};
    EXPECT_NE(cmu_getutf8property(dot, 1) & CM_A_ASCII_PUNCT, 0);
    EXPECT_EQ(cmu_getutf8property(ideographic_stop, 3) & CM_A_ASCII_PUNCT, 0);
}
