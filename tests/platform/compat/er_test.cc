// Message lookup: the text form, parameter formatting, cutting and failures.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "er.h"

namespace {

struct Lookup {
    int32_t status;
    int32_t detail;
    std::string text;
    std::string sqlstate;
};

Lookup lookup(int32_t number, std::initializer_list<ER_ARGUMENT> args, int32_t buf_len = 200,
              int32_t language = ER_LANG_DEFAULT)
{
    char buf[256];
    char sqlstate[5] = {'x', 'x', 'x', 'x', 'x'};
    int32_t len = -1, detail = -1;
    int32_t status = ERslookup(number, nullptr, 1, sqlstate, buf, buf_len, language, &len, &detail,
                               static_cast<int32_t>(args.size()), args.begin());
    return {status, detail, std::string(buf, static_cast<size_t>(len < 0 ? 0 : len)),
            std::string(sqlstate, 5)};
}

TEST(ErLookup, FormatsNumberAndParameters)
{
    const int32_t code = 0x21025;
    const int16_t type_id = 30;
    const int64_t big = -5000000000LL;
    const char op[] = "<=";
    struct Case {
        int32_t number;
        std::initializer_list<ER_ARGUMENT> args;
        const char *want;
    } cases[] = {
        {0x21012, {}, "E_AD1012"},
        {4224, {}, "E_US1080"},
        {0x5800, {}, "E_US5800"},
        {0xD54004, {}, "E_D54004"},
        {0x21021, {{0, "adex nops"}}, "E_AD1021 parameters: adex nops"},
        {0x21025, {{4, &code}}, "E_AD1025 parameters: 135205"},
        {0x22004, {{2, &type_id}, {8, &big}}, "E_AD2004 parameters: 30, -5000000000"},
        // A text passed with its byte length, even when that length is an
        // integer width.
        {0x25010, {{2, op}, {3, "abcdef"}}, "E_AD5010 parameters: <=, abc"},
        // Non-ASCII text of an integer width stays text.
        {0x21082,
         {{2, "\xC3\xA9"}, {4, "\xE2\x82\xAC!"}},
         "E_AD1082 parameters: \xC3\xA9, \xE2\x82\xAC!"},
    };
    for (const Case &c : cases) {
        Lookup r = lookup(c.number, c.args);
        EXPECT_EQ(r.status, ER_OK) << c.want;
        EXPECT_EQ(r.detail, ER_OK) << c.want;
        EXPECT_EQ(r.text, c.want);
        EXPECT_EQ(r.sqlstate, "50000") << c.want;
    }
}

TEST(ErLookup, CutsToBufferOnWholeCharacters)
{
    // "E_AD1021 parameters: " is 21 bytes; "é" is two bytes.
    Lookup r = lookup(0x21021, {{0, "\xC3\xA9\xC3\xA9"}}, 24);
    EXPECT_EQ(r.status, ER_OK);
    EXPECT_EQ(r.text, "E_AD1021 parameters: \xC3\xA9");
    r = lookup(0x21021, {{0, "ab"}}, 5);
    EXPECT_EQ(r.text, "E_AD1");
}

TEST(ErLookup, Refusals)
{
    const int32_t v = 1;
    struct Case {
        const char *what;
        int32_t buf_len;
        int32_t language;
        std::initializer_list<ER_ARGUMENT> args;
        int32_t want;
    } cases[] = {
        {"no room", 0, ER_LANG_DEFAULT, {}, ER_NO_BUFFER},
        {"unknown language", 100, 7, {}, ER_BAD_LANGUAGE},
        {"five parameters",
         100,
         ER_LANG_ENGLISH,
         {{4, &v}, {4, &v}, {4, &v}, {4, &v}, {4, &v}},
         ER_TOO_MANY_ARGS},
        {"value missing", 100, ER_LANG_DEFAULT, {{4, nullptr}}, ER_BAD_ARG},
        {"negative size", 100, ER_LANG_DEFAULT, {{-1, "x"}}, ER_BAD_ARG},
    };
    for (const Case &c : cases) {
        Lookup r = lookup(0x21000, c.args, c.buf_len, c.language);
        EXPECT_EQ(r.status, c.want) << c.what;
        EXPECT_EQ(r.detail, c.want) << c.what;
        EXPECT_EQ(r.text, "") << c.what;
        EXPECT_EQ(r.sqlstate, "xxxxx") << c.what;
    }
}

TEST(ErLookup, InjectedFailuresCountDown)
{
    ERtest_fail_lookups(2);
    EXPECT_EQ(lookup(0x21000, {}).status, ER_LOOKUP_REFUSED);
    EXPECT_EQ(lookup(0x21000, {}).status, ER_LOOKUP_REFUSED);
    EXPECT_EQ(lookup(0x21000, {}).status, ER_OK);
    ERtest_fail_lookups(5);
    ERtest_fail_lookups(0);
    EXPECT_EQ(lookup(0x21000, {}).status, ER_OK);
}

}  // namespace
