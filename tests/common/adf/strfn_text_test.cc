// The text form of any value and its length and truncation forms, the copy
// coercions of numbers, the money text parser and qxtableinfo.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "adfint.h"
#include "adustr.h"
#include "adustrfn.h"
#include "cm.h"
#include "string_fixture.h"

namespace {

using namespace adu_test;
using namespace std::string_literals;

template <typename T> Value number(int16_t type, T x)
{
    // Copies the raw bytes of x, in host byte order, into a fixed value of the given type, so the
    // width of T sets the value's length; number<int16_t>(30, 32767) gives a two-byte operand and
    // number<int64_t> an eight-byte one.
    std::string b(sizeof x, '\0');
    std::memcpy(b.data(), &x, sizeof x);
    return fixed(type, b);
}

// A packed decimal (precision, scale) from its digits and sign.
Value decimal(const std::string &digits, bool negative, int32_t p, int32_t s)
{
    // Holds 2*bytes-1 digit nibbles plus one sign nibble: p=5 gives 3 bytes with five digit
    // nibbles, p=1 gives 1 byte with one digit, and an even p such as 4 also gives 3 bytes with
    // one leading zero nibble.
    const size_t bytes = static_cast<size_t>(p / 2 + 1);
    std::string b(bytes, '\0');
    // Left-pads the digits with '0' to fill every digit nibble, so digits may be no longer than
    // 2*bytes-1; "5" with p=1 stays "5", and "12345" with p=5 stays as is.
    std::string d = std::string(static_cast<size_t>(2 * bytes - 1) - digits.size(), '0') + digits;
    for (size_t i = 0; i < d.size(); ++i) {
        const int v = d[i] - '0';
        // Even positions fill a byte's high nibble and odd positions its low nibble, so "12345" in
        // 3 bytes becomes 0x12, 0x34, 0x50 before the sign is added.
        if (i % 2 == 0)
            b[i / 2] = static_cast<char>(v << 4);
        else
            b[i / 2] = static_cast<char>(b[i / 2] | v);
    }
    // The sign goes in the low nibble of the last byte, 0xD for negative and 0xC otherwise, so
    // -123.45 ends in 0x5D.
    b[bytes - 1] = static_cast<char>(b[bytes - 1] | (negative ? 0xD : 0xC));
    Value v = fixed(10, b);
    // Precision sits in the high byte and scale in the low byte: p=5, s=2 gives 0x0502.
    v->db_prec = static_cast<int16_t>((p << 8) | s);
    return v;
}

// Fixes the float format to width 10, precision 3 and style 'f' for every test here, which is why
// 1.5 is expected as "     1.500", ten characters wide with three decimals.
class AsciiText : public StringTest {
protected:
    void SetUp() override
    {
        StringTest::SetUp();
        cb_.f4_width = 10, cb_.f8_width = 10, cb_.f4_prec = 3, cb_.f8_prec = 3;
        cb_.f4_style = 'f', cb_.f8_style = 'f';
    }
    // Result types 21 and 37 are read by their count, so trailing room in the area is ignored;
    // every other type is read as its whole area, blanks included.
    static std::string text(const Value &v)
    {
        const int16_t t = v.dv.db_datatype;
        if (t == 21 || t == 37) return v.counted();
        return v.all();
    }
};

TEST_F(AsciiText, TextOfEachSourceType)
{
    // Money text follows the session's money format.
    std::strcpy(cb_.money_symbol, "$");
    // Money values are held in cents, as the parser tests below show, so with precision 2 and the
    // symbol leading, 100.0 is expected as "$1.00".
    cb_.money_sign_pos = 0;
    cb_.money_prec = 2;
    struct Case {
        const char *what;
        Value v;
        int16_t result_type;
        int32_t result_length;
        std::string want;
        // The err_code the call must leave; 0 means success, and then the text is compared too.
        int32_t code;
    } cases[] = {
        {"4-byte integer", number<int32_t>(30, -42), 21, 20, "-42", 0},
        {"2-byte integer", number<int16_t>(30, 32767), 21, 20, "32767", 0},
        {"1-byte integer", number<int8_t>(30, -128), 21, 20, "-128", 0},
        {"8-byte integer", number<int64_t>(30, INT64_MIN), 21, 30, "-9223372036854775808", 0},
        {"integer into char", number<int32_t>(30, 7), 20, 3, "7  ", 0},
        {"boolean true", fixed(38, "\x01"), 20, 5, "TRUE ", 0},
        {"boolean false", fixed(38, "\0"s), 21, 7, "FALSE", 0},
        {"char keeps no trailing blanks", fixed(20, "ab        "), 21, 12, "ab", 0},
        {"c", fixed(32, "ab  "), 21, 12, "ab", 0},
        {"varchar", varying(21, "a b "), 37, 12, "a b ", 0},
        {"decimal", decimal("12345", true, 5, 2), 21, 20, "-123.45", 0},
        {"decimal of scale = precision", decimal("5", false, 1, 1), 21, 20, "0.5", 0},
        {"float", number<double>(31, 1.5), 21, 20, "     1.500", 0},
        {"nchar", fixed(26, utf16(u"ab")), 21, 10, "", 0x22090},
        {"nvarchar", nvarchar(u"ab"), 21, 10, "", 0x22090},
        {"money", number<double>(5, 100.0), 21, 20, "$1.00", 0},
        {"uuid", fixed(55, std::string(16, '\0')), 21, 40, "00000000-0000-0000-0000-000000000000",
         0},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh result area for each case, sized by the case, so text left by an earlier case
        // cannot show through.
        Value res = area(c.result_type, c.result_length);
        // Cleared before each call because the check reads err_code directly, and a code left by a
        // failing case would otherwise fail the next one.
        cb_.err_block.err_code = 0;
        const int32_t st = adu_ascii(&cb_, c.v.get(), res.get());
        EXPECT_EQ(cb_.err_block.err_code, c.code);
        // A failing case checks only that the status is nonzero; the result area is not compared.
        if (c.code != 0) {
            EXPECT_NE(st, 0);
            continue;
        }
        ASSERT_EQ(st, 0);
        EXPECT_EQ(text(res), c.want);
    }
}

// The session truncation option must be the same after every call, even a failing one, while the
// flag argument decides what a cut does: a true flag fails even under an ignore session, and a
// false flag counts one warning even under an error session.
TEST_F(AsciiText, LengthAndFlagFormsRestoreTheOption)
{
    Value v = varying(21, "abcdef"), len = number<int32_t>(30, 3);
    Value yes = fixed(38, "\x01"), no = fixed(38, "\0"s), notbool = number<int32_t>(30, 1);
    struct Case {
        const char *what;
        Value *flag;  // null: the two-argument form
        uint16_t session;
        int32_t code;
        uint64_t warnings;
    } cases[] = {
        {"two arguments cut silently", nullptr, ADF_TRUNC_ERROR, 0, 0},
        {"two arguments, warn session", nullptr, ADF_TRUNC_WARN, 0, 0},
        {"flag true fails", &yes, ADF_TRUNC_IGNORE, 0x21082, 0},
        {"flag false warns", &no, ADF_TRUNC_ERROR, 0, 1},
        {"flag not boolean", &notbool, ADF_TRUNC_WARN, 0x29999, 0},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case sets its own session option and clears the warning counter, so the counters
        // compared below belong to this call only.
        cb_.string_truncation = c.session;
        cb_.char_trunc_count = 0;
        cb_.err_block.err_code = 0;
        // Three bytes of room for the six-byte source with length 3, so every passing case is
        // expected to hold "abc".
        Value res = area(20, 3);
        const int32_t st = c.flag
                               ? adu_ascii_3arg(&cb_, v.get(), len.get(), c.flag->get(), res.get())
                               : adu_ascii_2arg(&cb_, v.get(), len.get(), res.get());
        EXPECT_EQ(cb_.err_block.err_code, c.code);
        // Checks that the option the call may change for its own use is put back.
        EXPECT_EQ(cb_.string_truncation, c.session);
        EXPECT_EQ(cb_.char_trunc_count, c.warnings);
        if (c.code == 0) {
            ASSERT_EQ(st, 0);
            EXPECT_EQ(res.all(), "abc");
        }
    }
    // A national value goes through the national coercion.
    Value nv = nvarchar(u"xyzw"), res = area(20, 3);
    cb_.string_truncation = ADF_TRUNC_ERROR;
    ASSERT_EQ(adu_ascii_2arg(&cb_, nv.get(), len.get(), res.get()), 0);
    EXPECT_EQ(res.all(), "xyz");
}

// adu_copascii fits its text to the result's declared length: an integer is right-justified into
// type 32, a float into type 21 loses its leading blanks ("1.500" against "     1.500" from
// adu_ascii), and text longer than the room fails instead of being cut.
TEST_F(AsciiText, CopyCoercionsHoldTheResultsRoom)
{
    struct Case {
        const char *what;
        Value v;
        int16_t result_type;
        int32_t result_length;
        std::string want;
        int32_t code;
    } cases[] = {
        {"integer right-justified", number<int32_t>(30, 42), 32, 5, "   42", 0},
        {"integer into varchar", number<int32_t>(30, -42), 21, 7, "-42", 0},
        {"integer that does not fit", number<int32_t>(30, 123456), 32, 3, "", 0x21030},
        {"integer that just fits", number<int32_t>(30, 123), 20, 3, "123", 0},
        {"float with leading blanks dropped", number<double>(31, 1.5), 21, 12, "1.500", 0},
        {"float that does not fit", number<double>(31, 12345.678), 32, 5, "", 0x21030},
        {"decimal", decimal("12345", false, 5, 2), 20, 8, "  123.45", 0},
        {"decimal that does not fit", decimal("12345", false, 5, 2), 21, 5, "", 0x21030},
        {"boolean refused", fixed(38, "\x01"), 20, 8, "", 0x25002},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        Value res = area(c.result_type, c.result_length);
        cb_.err_block.err_code = 0;
        const int32_t st = adu_copascii(&cb_, c.v.get(), res.get());
        EXPECT_EQ(cb_.err_block.err_code, c.code);
        if (c.code != 0) {
            EXPECT_NE(st, 0);
            continue;
        }
        ASSERT_EQ(st, 0);
        EXPECT_EQ(text(res), c.want);
    }
}

// Every test here starts with the symbol "$" and '.' given as the decimal character; the symbol
// cases overwrite the symbol per case.
class MoneyText : public StringTest {
protected:
    void SetUp() override
    {
        StringTest::SetUp();
        std::strcpy(cb_.money_symbol, "$");
        cb_.decimal_given = 1;
        cb_.decimal_char[0] = '.';
    }
    int32_t parse(Value v, bool strict, double *cents)
    {
        // -1 is a sentinel: a failing parse must leave it there, which the checks below rely on to
        // show that nothing was written.
        double out = -1;
        DataValue res{};
        // The result is a local eight-byte double of type 5 pointed at out, so the parsed cents
        // land directly in out.
        res.db_data = &out;
        res.db_length = 8;
        res.db_datatype = 5;
        cb_.err_block.err_code = 0;
        // Strict parsing passes option 0x101 and lenient parsing 0x100; the test uses no other
        // values.
        const int32_t st = adu_2strtomny_strict(&cb_, v.get(), &res, strict ? 0x101 : 0x100);
        *cents = out;
        return st;
    }
};

// The table fixes rounding, range and strictness: the third decimal rounds to the nearest cent
// (1.005 gives 101, 1.0049 gives 100), 999999999999.99 is the largest passing value while
// 1000000000000 fails with separate codes for each sign, and strict mode demands the symbol, so
// "12.34" and the empty text fail there but not in lenient mode.
TEST_F(MoneyText, TextsAndTheirCodes)
{
    struct Case {
        const char *text;
        bool strict;
        double cents;  // when code is 0
        int32_t code;
    } cases[] = {
        {"12.34", false, 1234, 0},
        {"12", false, 1200, 0},
        {".5", false, 50, 0},
        {"1.005", false, 101, 0},
        {"1.0049", false, 100, 0},
        {"-12.34", false, -1234, 0},
        {"$-12.34", false, -1234, 0},
        {"-$12.34", false, -1234, 0},
        {"12.34$", false, 1234, 0},
        {" $ 12.34 ", false, 1234, 0},
        {"   ", false, 0, 0},
        {"", false, 0, 0},
        {"999999999999.99", false, 99999999999999.0, 0},
        {"12-", false, 0, 0x25021},
        {"+-1", false, 0, 0x25021},
        {"1.2.3", false, 0, 0x25022},
        {"12 34", false, 0, 0x25020},
        {"$12$", false, 0, 0x25020},
        {"12abc", false, 0, 0x25020},
        {"abc", false, 0, 0x25020},
        {"1e3", false, 0, 0x25020},
        {"1000000000000", false, 0, 0x25031},
        {"-1000000000000", false, 0, 0x25032},
        {"12.34", true, 0, 0x25020},
        {"$12.34", true, 1234, 0},
        {"", true, 0, 0x25020},
        // The exponent form carries no symbol: strict parsing refuses it.
        {"1e+3", true, 0, 0x25020},
        // Lenient: the exponent form goes to the number-to-money routine
        // (1000 units, in cents).
        {"1e+3", false, 100000, 0},
    };
    for (const Case &c : cases) {
        // The trace shows the text in quotes, so empty and all-blank inputs can be told apart.
        SCOPED_TRACE(std::string("'") + c.text + "' strict " + std::to_string(c.strict));
        double cents = 0;
        const int32_t st = parse(varying(21, c.text), c.strict, &cents);
        EXPECT_EQ(cb_.err_block.err_code, c.code);
        if (c.code != 0) {
            EXPECT_NE(st, 0);
            EXPECT_EQ(cents, -1);  // nothing written
        } else {
            ASSERT_EQ(st, 0);
            EXPECT_EQ(cents, c.cents);
        }
    }
}

// The symbol may be multi-byte, is matched with letters case-folded and with its leading and inner
// blanks skipped, and may precede or follow the number; the input may be national text in either
// form.
TEST_F(MoneyText, SymbolsAndNationalText)
{
    struct Case {
        const char *symbol;
        Value text;
        double cents;
        int32_t code;
    } cases[] = {
        {"\xE2\x82\xAC", nvarchar(u"\u20AC12"), 1200, 0},  // '€12' is not cut to '€'
        {"\xE2\x82\xAC", fixed(26, utf16(u"12\u20AC")), 1200, 0},
        {"\xE2\x82\xAC", nvarchar(u"\u20AC12.5"), 1250, 0},
        {"US $", varying(21, "us$12"), 1200, 0},  // case folded, blanks of the symbol skipped
        {"  DM", varying(21, "12dm"), 1200, 0},   // leading blanks of the symbol ignored
        {"DM", varying(21, "12D"), 0, 0x25020},   // symbol cut short by the end
        {"\xC3\x89",
         varying(21, "\xC3\xA9"
                     "5"),
         500, 0},  // UTF-8 letters folded
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.symbol);
        // Set per case; the copy stays in cb_ until the next case replaces it.
        std::strcpy(cb_.money_symbol, c.symbol);
        double cents = 0;
        const int32_t st = parse(c.text, false, &cents);
        EXPECT_EQ(cb_.err_block.err_code, c.code);
        if (c.code == 0) {
            ASSERT_EQ(st, 0);
            EXPECT_EQ(cents, c.cents);
        }
    }
}

// Concatenates n copies of s; n of 0 or less gives the empty string.
std::string repeat(const std::string &s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// Swaps the host's tableinfo hook for the static recorder below and restores it in TearDown, so
// each test sees what adu_tableinfo hands the host and controls the answer and status it gets
// back.
class TableInfo : public StringTest {
protected:
    void SetUp() override
    {
        StringTest::SetUp();
        // Kept so TearDown can put the hook back, even after a test sets it to null.
        saved_ = Adf_globs->host_functions->tableinfo;
        Adf_globs->host_functions->tableinfo = &TableInfo::host;
        calls_ = 0;
        // Defaults for each test: a successful host status and the answer 12345.
        answer_ = 12345;
        status_ = 0;
    }
    void TearDown() override
    {
        Adf_globs->host_functions->tableinfo = saved_;
        StringTest::TearDown();
    }
    // Static because it is stored as a plain function pointer; it records each argument into the
    // static members, writes answer_, and returns status_.
    static int32_t host(int32_t *table, int32_t *index, int32_t kind, const char *request,
                        int64_t *answer)
    {
        ++calls_;
        table_ = *table;
        index_ = *index;
        kind_ = kind;
        request_ = request;
        *answer = answer_;
        return status_;
    }
    int32_t call(const std::string &request, Value table, Value index, Value *res)
    {
        Value req = varying(21, request);
        *res = varying(21, "", 30);
        cb_.err_block.err_code = 0;
        return adu_tableinfo(&cb_, req.get(), table.get(), index.get(), res->get());
    }
    ADF_HOST_TABLEINFO saved_ = nullptr;
    // Static inline so the static host function can write them without an object.
    static inline int32_t calls_, table_, index_, kind_, status_;
    static inline int64_t answer_;
    static inline std::string request_;
};

// The request reaches the host lowered to lower case, and the length limit applies to the request
// as given: 98 bytes pass, 99 fail, and 49 two-byte UTF-8 letters (98 bytes) still pass although
// lowering makes them 147 bytes. Table and index may be 1, 2, 4 or 8 bytes wide, but 8-byte values
// must fit in 32 bits.
TEST_F(TableInfo, AsksTheHostAndShowsTheAnswer)
{
    struct Case {
        const char *charset;
        std::string request;
        Value table, index;
        std::string reaches;  // the request as the host sees it
        int32_t table_seen, index_seen;
        int32_t code;
        const char *text;  // the 0x29998 parameter
    } cases[] = {
        {"ISO88591", "NUMBER_ROWS", number<int32_t>(30, 7), number<int16_t>(30, 2), "number_rows",
         7, 2, 0, nullptr},
        {"UTF8", std::string(98, 'A'), number<int8_t>(30, -1), number<int32_t>(30, 0),
         std::string(98, 'a'), -1, 0, 0, nullptr},
        // U+023A lowers to U+2C65: two bytes become three.
        {"UTF8", repeat("\xC8\xBA", 49), number<int32_t>(30, 1), number<int32_t>(30, 1),
         repeat("\xE2\xB1\xA5", 49), 1, 1, 0, nullptr},
        {"UTF8", "x", number<int64_t>(30, 2147483647), number<int64_t>(30, -2147483648LL), "x",
         2147483647, -2147483647 - 1, 0, nullptr},
        {"UTF8", "x", number<int64_t>(30, 2147483648LL), number<int32_t>(30, 0), "", 0, 0, 0x29998,
         "tableinfo reltid overflow"},
        {"UTF8", "x", number<int32_t>(30, 0), number<int64_t>(30, -2147483649LL), "", 0, 0, 0x29998,
         "tableinfo reltidx overflow"},
        {"UTF8", "x", fixed(30, "abc"), number<int32_t>(30, 0), "", 0, 0, 0x22106, nullptr},
        {"UTF8", std::string(99, 'a'), number<int32_t>(30, 0), number<int32_t>(30, 0), "", 0, 0,
         0x22106, nullptr},
    };
    // A message buffer is installed so the text of the overflow errors can be searched.
    char msg[256];
    cb_.err_block.msg_buffer = msg;
    cb_.err_block.msg_buffer_length = sizeof msg;
    for (Case &c : cases) {
        SCOPED_TRACE(std::string(c.charset) + " " + std::to_string(c.request.size()));
        charset(c.charset);
        calls_ = 0;
        // Cleared each case so a message left by an earlier case is never read as this one's.
        cb_.err_block.msg_length = 0;
        Value res;
        const int32_t st = call(c.request, c.table, c.index, &res);
        EXPECT_EQ(cb_.err_block.err_code, c.code);
        if (c.code != 0) {
            EXPECT_NE(st, 0);
            EXPECT_EQ(calls_, 0);  // refused before the host is asked
            if (c.text != nullptr) {
                const std::string m(msg, static_cast<size_t>(cb_.err_block.msg_length));
                EXPECT_NE(m.find(c.text), std::string::npos) << m;
            }
            continue;
        }
        ASSERT_EQ(st, 0);
        EXPECT_EQ(calls_, 1);
        EXPECT_EQ(request_, c.reaches);
        EXPECT_EQ(table_, c.table_seen);
        EXPECT_EQ(index_, c.index_seen);
        // Every call that reaches the host passes 6 as the kind.
        EXPECT_EQ(kind_, 6);
        EXPECT_EQ(res.counted(), "12345");
    }
}

TEST_F(TableInfo, HostFailureAndAbsence)
{
    Value res;
    // An answer beyond the 32-bit range is still shown in full, so the answer is carried as a
    // 64-bit value.
    answer_ = -9000000000LL;
    ASSERT_EQ(call("x", number<int32_t>(30, 1), number<int32_t>(30, 1), &res), 0);
    EXPECT_EQ(res.counted(), "-9000000000");
    // A nonzero host status fails the call, and a null hook fails it with the same code; TearDown
    // restores the saved hook afterwards.
    status_ = 1;
    EXPECT_NE(call("x", number<int32_t>(30, 1), number<int32_t>(30, 1), &res), 0);
    EXPECT_EQ(cb_.err_block.err_code, 0x22106);
    Adf_globs->host_functions->tableinfo = nullptr;
    EXPECT_NE(call("x", number<int32_t>(30, 1), number<int32_t>(30, 1), &res), 0);
    EXPECT_EQ(cb_.err_block.err_code, 0x22106);
}

}  // namespace
