// Normal-form quick checks: worked cases, and agreement with ICU's quick
// check (the oracle) on every line of Unicode's NormalizationTest.txt.
#include <gtest/gtest.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cm.h"

namespace {

std::u16string utf16(const std::u32string &cps)
{
    std::u16string s;
    for (char32_t c : cps) {
        if (c >= 0x10000) {
            s.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            s.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            s.push_back(static_cast<char16_t>(c));
        }
    }
    return s;
}

std::string utf8(const std::u32string &cps)
{
    std::string s;
    for (char32_t c : cps) {
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += static_cast<char>(0xE0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (c >> 18));
            s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return s;
}

// Offset of the check's answer in units, -1 for null.
long nfc16(const std::u16string &s)
{
    auto *p = reinterpret_cast<const uint16_t *>(s.data());
    const uint16_t *r = CM_UCS2_LE_chkNFC(p, p + s.size());
    return r ? r - p : -1;
}
long nfd16(const std::u16string &s)
{
    auto *p = reinterpret_cast<const uint16_t *>(s.data());
    const uint16_t *r = CM_UCS2_LE_chkNFD(p, p + s.size());
    return r ? r - p : -1;
}
long nfc8(const std::string &s)
{
    auto *p = reinterpret_cast<const u_char *>(s.data());
    const u_char *r = CM_UTF8_chkNormal(p, p + s.size());
    return r ? r - p : -1;
}

TEST(NormalForms, WorkedCases)
{
    struct Case {
        std::u32string text;
        long nfc, nfd;  // unit offsets, -1 = normal
    } cases[] = {
        {U"plain ASCII", -1, -1},
        {U"ab\u00e9", -1, 1},                // precomposed: composed, not decomposed
        {U"abe\u0301", 2, -1},               // the mark composes with 'e'
        {U"xa\u0327\u0301", 1, -1},          // classes 202, 230: in order
        {U"xa\u0301\u0327", 1, 1},           // 230 before 202: out of order
        {U"\u0301", 0, -1},                  // a mark with no starter before it
        {U"\u1100\u1161", 0, -1},            // Hangul L + V compose
        {U"\uac00", -1, 0},                  // a Hangul syllable
        {U"a\u2126", 0, 0},                  // OHM SIGN is never normal: the starter before
        {U"ab\U0001D15E", 1, 1},             // supplementary, decomposable
        {U"a\U0001D165\U0001D16D", -1, -1},  // supplementary marks 216, 226 in order
        {U"", -1, -1},
        // Long enough to be read several units at a time.
        {U"abcdefgh\u00e9ijklmnop", -1, 7},
        {U"abcdefghijkl\u01ffmn\u0300", 14, 11},
        {U"\u4e2d\u6587\u4e2d\u6587\u4e2d\u0301", 4, -1},
        {U"abcdefgh\u1100\u1161", 8, -1},
    };
    for (const Case &c : cases) {
        const std::u16string s = utf16(c.text);
        EXPECT_EQ(nfc16(s), c.nfc) << utf8(c.text);
        EXPECT_EQ(nfd16(s), c.nfd) << utf8(c.text);
        // The same boundary in bytes over UTF-8.
        const long bytes = c.nfc < 0 ? -1 : static_cast<long>(utf8(c.text.substr(0, c.nfc)).size());
        EXPECT_EQ(nfc8(utf8(c.text)), bytes) << utf8(c.text);
    }
}

TEST(NormalForms, InvalidUtf8IsNotNormal)
{
    struct Case {
        std::string text;
        long at;
    } cases[] = {
        {"ab\xC3", 1},        {"ab\xFF", 1},         {"\xC0\x80", 0},
        {"a\xED\xA0\x80", 0}, {"a\x80", 0},          {"ab\xF4\x90\x80\x80", 1},
        {"ab\xE2\x82", 1},    {"a\xE2\x82\xAC", -1},
    };
    for (const Case &c : cases) EXPECT_EQ(nfc8(c.text), c.at) << c.text;
    // A lone surrogate in UTF-16 counts as a starter.
    EXPECT_EQ(nfc16(u"a\xdc00"
                    "b"),
              -1);
    EXPECT_EQ(nfc16(u"a\xd800\u0301"), 1);
}

// ICU's span (units) and ours agree: null exactly when ICU spans all,
// else at or before ICU's boundary; UTF-8 the same in bytes.
void expect_agreement(const std::u32string &cps, const UNormalizer2 *nfc, const UNormalizer2 *nfd,
                      const std::string &what)
{
    const std::u16string s = utf16(cps);
    const UChar *u = reinterpret_cast<const UChar *>(s.data());
    const int32_t n = static_cast<int32_t>(s.size());
    struct Form {
        const UNormalizer2 *icu;
        long ours;
    } forms[] = {{nfc, nfc16(s)}, {nfd, nfd16(s)}};
    for (const Form &f : forms) {
        UErrorCode err = U_ZERO_ERROR;
        const int32_t span = unorm2_spanQuickCheckYes(f.icu, u, n, &err);
        ASSERT_TRUE(U_SUCCESS(err));
        if (span == n)
            ASSERT_EQ(f.ours, -1) << what;
        else
            ASSERT_TRUE(f.ours >= 0 && f.ours <= span) << what << " ours " << f.ours;
    }
    UErrorCode err = U_ZERO_ERROR;
    const int32_t span = unorm2_spanQuickCheckYes(nfc, u, n, &err);
    std::u32string head;
    for (int32_t i = 0, k = 0; i < span; ++k) {
        head.push_back(cps[static_cast<size_t>(k)]);
        i += cps[static_cast<size_t>(k)] >= 0x10000 ? 2 : 1;
    }
    const long ours8 = nfc8(utf8(cps));
    if (span == n)
        ASSERT_EQ(ours8, -1) << what;
    else
        ASSERT_TRUE(ours8 >= 0 && ours8 <= static_cast<long>(utf8(head).size())) << what;
}

// Longer random texts than the test file has, so that the checks' runs of
// several units at a time are exercised.
TEST(NormalForms, AgreeWithIcuOnRandomText)
{
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2 *nfc = unorm2_getNFCInstance(&err);
    const UNormalizer2 *nfd = unorm2_getNFDInstance(&err);
    ASSERT_TRUE(U_SUCCESS(err));
    const char32_t pool[] = {'a',     'Z',     ' ',    0xE9,   0xC5,   0x1FF,   0x300,
                             0x301,   0x327,   0x334,  0x345,  0x5B0,  0x1100,  0x1161,
                             0x11A8,  0xAC00,  0x4E2D, 0x2126, 0xF900, 0x1D15E, 0x1D165,
                             0x1D16D, 0x1F600, 0x3099, 0x304B, 0xFB1D, 0x0F73,  0x212B};
    std::mt19937 rng(24);
    for (int round = 0; round < 20000; ++round) {
        std::u32string cps;
        const size_t n = rng() % 24;
        // Mostly plain letters, with a few of the others.
        for (size_t i = 0; i < n; ++i)
            cps.push_back(rng() % 3 ? pool[rng() % 3] : pool[rng() % (sizeof pool / 4)]);
        expect_agreement(cps, nfc, nfd, utf8(cps));
    }
}

std::u32string parse(const std::string &field)
{
    std::u32string s;
    std::istringstream in(field);
    std::string hex;
    while (in >> hex) s.push_back(static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
    return s;
}

// Null exactly when ICU spans the whole text; otherwise a boundary at or
// before ICU's.
TEST(NormalForms, AgreeWithIcuOnNormalizationTest)
{
    // Debian ships the file compressed.
    const std::string path = std::string(KPLOAD_UNICODE_DIR) + "/NormalizationTest.txt.bz2";
    FILE *pipe = popen(("bzip2 -dc '" + path + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char chunk[65536];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, n);
    ASSERT_EQ(pclose(pipe), 0) << path << " (unicode-data, bzip2) cannot be read";
    std::istringstream file(text);
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2 *nfc = unorm2_getNFCInstance(&err);
    const UNormalizer2 *nfd = unorm2_getNFDInstance(&err);
    ASSERT_TRUE(U_SUCCESS(err));
    std::string line;
    long lines = 0;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#' || line[0] == '@') continue;
        ++lines;
        std::istringstream fields(line);
        std::string field;
        for (int col = 0; col < 5 && std::getline(fields, field, ';'); ++col)
            expect_agreement(parse(field), nfc, nfd, line + " column " + std::to_string(col));
    }
    EXPECT_GT(lines, 10000);  // the file was read, not skipped
}

}  // namespace
