// Message lookup: the text form, parameter formatting, cutting and failures.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "er.h"

namespace {

// Result of one ERslookup call, copied into owned strings so each check can compare it directly.
struct Lookup {
    int32_t status;
    int32_t detail;
    std::string text;
    std::string sqlstate;
};

// Calls ERslookup with the argument count and array taken from the initializer list. buf_len
// limits how much text may be written, so tests can force cutting; it defaults to 200.
Lookup lookup(int32_t number, std::initializer_list<ER_ARGUMENT> args, int32_t buf_len = 200,
              int32_t language = ER_LANG_DEFAULT)
{
    char buf[256];
    // Filled with 'x' and not NUL-terminated, so a call that writes no state leaves "xxxxx", as
    // the refusal cases expect.
    char sqlstate[5] = {'x', 'x', 'x', 'x', 'x'};
    // Both start at -1, so a call that sets neither can be told apart from one that reports 0.
    int32_t len = -1, detail = -1;
    int32_t status = ERslookup(number, nullptr, 1, sqlstate, buf, buf_len, language, &len, &detail,
                               static_cast<int32_t>(args.size()), args.begin());
    // The text is built from the returned length, not read up to a NUL, so escaped NUL bytes are
    // checked exactly. A negative length gives empty text. buf_len must stay at or below 256, the
    // size of buf.
    return {status, detail, std::string(buf, static_cast<size_t>(len < 0 ? 0 : len)),
            std::string(sqlstate, 5)};
}

TEST(ErLookup, NumberWithoutTextFormatsItsCode)
{
    // Numbers the message file has no text for keep the code form.
    const int32_t code = 0x21025;
    // Each argument's size field picks the integer width that is read: 2 reads this int16_t, 8
    // reads the int64_t below.
    const int16_t type_id = 30;
    const int64_t big = -5000000000LL;
    // A three-byte array; the case passes only its first 2 bytes, so it is read as text even
    // though 2 is also an integer width.
    const char op[] = "<=";
    struct Case {
        int32_t number;
        std::initializer_list<ER_ARGUMENT> args;
        const char *want;
    } cases[] = {
        {0x21FF1, {}, "E_021FF1"},
        {0xFFF0, {}, "E_00FFF0"},
        {0xD54004, {}, "E_D54004"},
        {0x21FF1, {{0, "adex nops"}}, "E_021FF1 parameters: adex nops"},
        {0x21FF1, {{4, &code}}, "E_021FF1 parameters: 135205"},
        {0x22FF4, {{2, &type_id}, {8, &big}}, "E_022FF4 parameters: 30, -5000000000"},
        // A text passed with its byte length, even when that length is an
        // integer width.
        {0x25FF0, {{2, op}, {3, "abcdef"}}, "E_025FF0 parameters: <=, abc"},
        // Non-ASCII text of an integer width stays text.
        {0x21FF2,
         {{2, "\xC3\xA9"}, {4, "\xE2\x82\xAC!"}},
         "E_021FF2 parameters: \xC3\xA9, \xE2\x82\xAC!"},
        // Control bytes never reach the text as they are.
        {0x21FF2,
         {{3, "a\nb"}, {5, "x\0y\x01\xFF"}},
         "E_021FF2 parameters: a\\nb, x\\x00y\\x01\\xff"},
    };
    // Every code-form case must succeed in both status and detail and report state "50000".
    for (const Case &c : cases) {
        Lookup r = lookup(c.number, c.args);
        EXPECT_EQ(r.status, ER_OK) << c.want;
        EXPECT_EQ(r.detail, ER_OK) << c.want;
        EXPECT_EQ(r.text, c.want);
        EXPECT_EQ(r.sqlstate, "50000") << c.want;
    }
}

TEST(ErLookup, TextsFillTheirPlaceholders)
{
    const int32_t month = 20;
    // The expected text shows minute 5 padded as "05", while the negative second prints as "-1".
    const int32_t h = 24, m = 5, s = -1;
    const int32_t code = 0x25063;
    const int16_t two = 2;
    // 0x0102 is 258, the number the boolean message expects.
    const int64_t eight = 0x0102;
    // The same width 2 as &two, but under a value placeholder the bytes are shown escaped rather
    // than read as an integer.
    const unsigned char raw2[] = {0x01, 0x02};
    // A 100-byte value, longer than the placeholder shows: the expected text keeps a leading part
    // and ends it with "...".
    const std::string long_value(100, 'v');
    struct Case {
        const char *what;
        int32_t number;
        std::initializer_list<ER_ARGUMENT> args;
        const char *want;
        const char *state;
    } cases[] = {
        {"number placeholder", 4304, {{4, &month}}, "month 20 is out of range 1..12", "22008"},
        {"three numbers",
         4306,
         {{4, &h}, {4, &m}, {4, &s}},
         "time 24:05:-1 is out of range: hour 0..23, minute 0..59, second 0..59",
         "22008"},
        {"text by length",
         4325,
         {{10, "2024/01/05 and more"}},
         "'2024/01/05' is not an ansidate: expected YYYY-MM-DD",
         "22007"},
        {"NUL-terminated text",
         4325,
         {{0, "20240105"}},
         "'20240105' is not an ansidate: expected YYYY-MM-DD",
         "22007"},
        {"code placeholder",
         0x21025,
         {{4, &code}},
         "unknown error code 0x25063 was reported",
         "50000"},
        {"integer of width 2 and 8",
         0x2106B,
         {{4, &month}, {2, &two}},
         "integer 2 is not a boolean: only 0 and 1 are",
         "22018"},
        {"integer of width 8",
         0x2106B,
         {{4, &month}, {8, &eight}},
         "integer 258 is not a boolean: only 0 and 1 are",
         "22018"},
        // A value placeholder shows a binary parameter as bytes, never as
        // an integer; a newline or NUL never splits or ends the text.
        {"binary value",
         4325,
         {{2, raw2}},
         "'\\x01\\x02' is not an ansidate: expected YYYY-MM-DD",
         "22007"},
        {"control bytes",
         4325,
         {{5, "a\nb\0c"}},
         "'a\\nb\\x00c' is not an ansidate: expected YYYY-MM-DD",
         "22007"},
        {"invalid UTF-8",
         4325,
         {{3, "\xC3(\\"}},
         "'\\xc3(\\\\' is not an ansidate: expected YYYY-MM-DD",
         "22007"},
        {"long value cut",
         4325,
         {{100, long_value.c_str()}},
         "'vvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvv...' is not an "
         "ansidate: "
         "expected YYYY-MM-DD",
         "22007"},
        {"parameter not passed", 4304, {}, "month ? is out of range 1..12", "22008"},
        {"parameter beyond the text ignored", 4111, {{0, "x"}}, "not a valid number", "22018"},
    };
    // buf_len 250 lets the longest expected text, the time message, fit without being cut.
    for (const Case &c : cases) {
        Lookup r = lookup(c.number, c.args, 250);
        EXPECT_EQ(r.status, ER_OK) << c.what;
        EXPECT_EQ(r.text, c.want) << c.what;
        EXPECT_EQ(r.sqlstate, c.state) << c.what;
    }
}

TEST(ErLookup, EmptyTextParameterIsEmpty)
{
    // A value of length 0 is passed as an empty NUL-terminated text; the
    // lookup reads nothing past it.
    const std::string empty;
    // A zero length means NUL-terminated, and an empty std::string's c_str is an empty text, so
    // the quotes enclose nothing.
    Lookup r = lookup(4325, {{0, empty.c_str()}});
    EXPECT_EQ(r.text, "'' is not an ansidate: expected YYYY-MM-DD");
    // Two empty parameters still get their ", " separator.
    r = lookup(0x21FF1, {{0, empty.c_str()}, {0, ""}});
    EXPECT_EQ(r.text, "E_021FF1 parameters: , ");
}

TEST(ErLookup, CutsToBufferOnWholeCharacters)
{
    // "E_021FF1 parameters: " is 21 bytes; "é" is two bytes.
    Lookup r = lookup(0x21FF1, {{0, "\xC3\xA9\xC3\xA9"}}, 24);
    EXPECT_EQ(r.status, ER_OK);
    EXPECT_EQ(r.text, "E_021FF1 parameters: \xC3\xA9");
    // A buffer of 5 cuts inside the code form itself, leaving the first 5 bytes.
    r = lookup(0x21FF1, {{0, "ab"}}, 5);
    EXPECT_EQ(r.text, "E_021");
    // A text from the file is cut the same way: "'é" is three bytes.
    r = lookup(4325, {{0, "\xC3\xA9"}}, 3);
    EXPECT_EQ(r.text, "'\xC3\xA9");
    // With 2 bytes the character would be split, so only the quote remains.
    r = lookup(4325, {{0, "\xC3\xA9"}}, 2);
    EXPECT_EQ(r.text, "'");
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
    // Each refusal puts the same code in status and detail, writes no text and leaves the state
    // buffer untouched. The five-parameter case uses ER_LANG_ENGLISH, so the refusal there comes
    // from the count, not the language.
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
    // The next two lookups are refused; the third succeeds again.
    ERtest_fail_lookups(2);
    EXPECT_EQ(lookup(0x21000, {}).status, ER_LOOKUP_REFUSED);
    EXPECT_EQ(lookup(0x21000, {}).status, ER_LOOKUP_REFUSED);
    EXPECT_EQ(lookup(0x21000, {}).status, ER_OK);
    // A new count replaces the pending one, and 0 cancels it, so the next lookup succeeds.
    ERtest_fail_lookups(5);
    ERtest_fail_lookups(0);
    EXPECT_EQ(lookup(0x21000, {}).status, ER_OK);
}

}  // namespace
