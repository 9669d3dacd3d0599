// Error reporting: status and class of each kind of code, user error
// numbers, message formatting through the message lookup, the faulty-report
// rules, the UTF-16 forms and adu_pyx_error.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "adf.h"
#include "adferr.h"
#include "er.h"
#include "me.h"

namespace {

constexpr const char *kFile = "tests/error_test";

// A session control block with a message buffer of the given size.
struct Session {
    AdfControlBlock cb{};
    char buffer[256]{};
    explicit Session(int32_t buffer_length = 200)
    {
        cb.err_block.msg_buffer = buffer_length > 0 ? buffer : nullptr;
        cb.err_block.msg_buffer_length = buffer_length;
    }
    std::string message() const
    {
        return std::string(buffer, static_cast<size_t>(cb.err_block.msg_length));
    }
    std::string sqlstate() const { return std::string(cb.err_block.sqlstate, 5); }
};

// Adf_globs as a test left it is restored afterwards.
class ErrorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = Adf_globs;
        Adf_globs = nullptr;
    }
    void TearDown() override
    {
        Adf_globs = saved_;
        ERtest_fail_lookups(0);
        MEtest_fail_nth(0);
    }
    ServerControlBlock *saved_ = nullptr;
};

TEST_F(ErrorTest, StatusClassAndNumberOfEachKindOfCode)
{
    struct Case {
        int32_t code;
        int32_t status;
        int32_t err_code;  // as recorded
        int32_t err_class;
        int32_t user_error;   // -1: not written
        const char *message;  // "" = none
    } cases[] = {
        // caller-handled: class 1, never a message
        {0x20001, 0, 0x20001, 1, -1, ""},
        {0x22009, 5, 0x22009, 1, -1, ""},
        {0x25518, 5, 0x25518, 1, -1, ""},
        // more to come
        {0x20002, 2, 0x20002, 1, -1, "the value has further segments"},
        // facility class
        {0x20101, 4, 0x20101, 1, -1, "the datatype facility issued a warning"},
        {0x2100B, 5, 0x2100B, 1, -1, "the datatype facility found a value it cannot use"},
        {0x25510, 5, 0x25510, 1, -1, "an escape instruction needs a character operand"},
        {0x27015, 5, 0x27015, 1, -1, "a large object could not be read"},
        {0x29999, 9, 0x29999, 1, -1, "internal error in the datatype facility"},
        // user class, the code is the user error number
        {0x20126, 4, 0x20126, 2, 0x20126, "the datatype facility issued a warning"},
        {0x20607, 4, 0x20607, 2, 0x20607,
         "option ? is above its largest value ?: the largest was used"},
        {0x21012, 5, 0x21012, 2, 0x21012,
         "a NULL value cannot be stored in a result that does not allow NULL"},
        {0x2900C, 9, 0x2900C, 2, 0x2900C,
         "a ? made from bytes has non-zero bytes after its width, at byte ?"},
        // user class with a mapped number (ranges element by element)
        {0x20100, 4, 0x20100, 2, 4224, "a value was changed to fit its type"},
        {0x21084, 5, 0x21084, 2, 2095,
         "the column has no default mask, or its value could not be masked"},
        {0x22053, 5, 0x22053, 2, 9546, "reverse needs a result of the same type as its operand"},
        {0x2505D, 5, 0x2505D, 2, 4313, "an interval cannot be truncated to a date unit"},
        {0x2580B, 5, 0x2580B, 2, 0x580B, "the function's argument is not valid"},
        {0x27016, 5, 0x27016, 2, 4620, "a large object could not be read"},
        // in no list: reported as 0x21025 carrying the code
        {0x25063, 5, 0x21025, 1, -1, "unknown error code 0x25063 was reported"},
        {0x20110, 5, 0x21025, 1, -1, "unknown error code 0x20110 was reported"},
        {0x21000, 5, 0x21025, 1, -1, "unknown error code 0x21000 was reported"},
        {0x10A01, 5, 0x21025, 1, -1, "unknown error code 0x10A01 was reported"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "code 0x" << c.code);
        Session s;
        s.cb.err_block.user_error = -1;
        std::memcpy(s.cb.err_block.sqlstate, "xxxxx", 5);
        EXPECT_EQ(aduErrorFcn(&s.cb, c.code, kFile, 42, 0), c.status);
        const AdfErrorBlock &eb = s.cb.err_block;
        EXPECT_EQ(eb.err_code, c.err_code);
        EXPECT_EQ(eb.err_class, c.err_class);
        EXPECT_EQ(eb.user_error, c.user_error);
        EXPECT_EQ(s.message(), c.message);
        EXPECT_EQ(eb.source_file, kFile);
        EXPECT_EQ(eb.source_line, 42);
        EXPECT_EQ(eb.err_data, 0);
        if (c.message[0] == '\0') {
            EXPECT_EQ(s.sqlstate(), "5000B");
        } else {
            const int32_t looked_up = c.err_code != c.code ? c.err_code
                                      : c.err_class == 2   ? c.user_error
                                                           : c.code;
            EXPECT_EQ(eb.reported_code, looked_up);
            // The SQLSTATE is the one the message lookup gives the number.
            char text[256], state[5];
            int32_t length = 0, detail = 0;
            const int32_t code = c.code;
            ER_ARGUMENT unknown{4, &code};
            ASSERT_EQ(ERslookup(looked_up, nullptr, 1, state, text, sizeof text, 0, &length,
                                &detail, c.err_code != c.code ? 1 : 0, &unknown),
                      ER_OK);
            EXPECT_EQ(s.sqlstate(), std::string(state, 5));
            EXPECT_NE(s.sqlstate(), "xxxxx");
        }
    }
}

TEST_F(ErrorTest, NullControlBlockGivesTheStatusOfTheCode)
{
    struct Case {
        int32_t code;
        int32_t status;
    } cases[] = {{0, 0},       {0x20001, 0}, {0x20002, 0}, {0x200FF, 0}, {0x20100, 4}, {0x20FFF, 4},
                 {0x21000, 5}, {0x25063, 5}, {0x28FFF, 5}, {0x29000, 9}, {0x29999, 9}};
    for (const Case &c : cases)
        EXPECT_EQ(aduErrorFcn(nullptr, c.code, kFile, 1, 0), c.status) << std::hex << c.code;
    EXPECT_EQ(adu_errorNV(nullptr, 0x29998, 0), 9);
    EXPECT_EQ(adu_pyx_error(nullptr, 0x21012, "x"), 5);
}

TEST_F(ErrorTest, ParametersReachTheMessage)
{
    Session s;
    const int32_t h = 25, m = -12;
    const int16_t sec = 61;
    EXPECT_EQ(aduErrorFcn(&s.cb, 0x25056, kFile, 7, 6, 4, &h, 4, &m, 2, &sec), 5);
    EXPECT_EQ(s.message(),
              "time 25:-12:61 is out of range: hour 0..23, minute 0..59, second 0..59");
    // A user-class code is looked up by its user error number.
    EXPECT_EQ(s.cb.err_block.reported_code, 4306);

    // A text passed with its byte length is that many bytes.
    Session u;
    EXPECT_EQ(aduErrorFcn(&u.cb, 0x220C2, kFile, 7, 2, 3, "abcdef"), 5);
    EXPECT_EQ(u.message(), "translate: the pad 'abc' has more than one character");

    // Four parameters at most, each with its own size; pairs past the
    // fourth are not read.
    Session f;
    EXPECT_EQ(aduErrorFcn(&f.cb, 0x21031, kFile, 7, 8, 0, "a", 2, "bc", 0, "d", 1, "ef"), 5);
    EXPECT_EQ(f.message(),
              "the input does not match the format model: input 'a' then 'bc', model 'd' then "
              "'e'");
    Session g;
    EXPECT_EQ(aduErrorFcn(&g.cb, 0x21031, kFile, 7, 8, 0, "1", 0, "2", 0, "3", 0, "4", 0, "5"), 5);
    EXPECT_EQ(g.message(),
              "the input does not match the format model: input '1' then '2', model '3' then "
              "'4'");

    // The array worker: a null array counts as no parameter.
    Session w;
    EXPECT_EQ(aduErrorFcnErArgArr(&w.cb, 0x220C0, kFile, 7, 4, nullptr), 5);
    EXPECT_EQ(w.message(), "translate: the replacement '?' has more characters than '?'");
    const ErrorParameter p[] = {{0, "x"}, {0, "yz"}};
    EXPECT_EQ(aduErrorFcnErArgArr(&w.cb, 0x220C0, kFile, 7, 4, p), 5);
    EXPECT_EQ(w.message(), "translate: the replacement 'yz' has more characters than 'x'");
}

TEST_F(ErrorTest, FaultyItemCountsReport0x21021WithTheCodesStatus)
{
    struct Case {
        int32_t code;
        int32_t items;
        int32_t status;
    } cases[] = {
        {0x20126, 3, 4}, {0x21001, 1, 5}, {0x29999, 9, 9}, {0x21012, 10, 5}, {0x20100, -2, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << std::dec << " items " << c.items);
        Session s;
        // Whole pairs only are read: at most the first four of these.
        const int32_t status = aduErrorFcn(&s.cb, c.code, kFile, 9, c.items, 0, "p1", 0, "p2", 0,
                                           "p3", 0, "p4", 0, "p5");
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(s.cb.err_block.err_code, 0x21021);
        EXPECT_EQ(s.cb.err_block.err_class, 1);
        EXPECT_EQ(s.cb.err_block.reported_code, 0x21021);
        EXPECT_EQ(s.message(), "an error was reported with a faulty parameter list");
    }
    // Without a message buffer the count is not checked: the code is kept.
    Session quiet(0);
    EXPECT_EQ(aduErrorFcn(&quiet.cb, 0x20126, kFile, 9, 3, 0, "p1", 0), 4);
    EXPECT_EQ(quiet.cb.err_block.err_code, 0x20126);
    EXPECT_EQ(quiet.cb.err_block.msg_length, 0);
    EXPECT_EQ(quiet.sqlstate(), "5000B");
}

TEST_F(ErrorTest, FailedLookupReports0x21020WithStatus5)
{
    // The first lookup fails, the lookup of 0x21020 succeeds.
    Session s;
    ERtest_fail_lookups(1);
    EXPECT_EQ(aduErrorFcn(&s.cb, 0x20126, kFile, 3, 0), 5);
    EXPECT_EQ(s.cb.err_block.err_code, 0x21020);
    EXPECT_EQ(s.cb.err_block.err_class, 1);
    EXPECT_EQ(s.cb.err_block.reported_code, 0x20126);
    EXPECT_EQ(s.message(), "the text of message 0x20126 could not be found or formatted");

    // Both lookups fail (language not installed): no text at all.
    Session t;
    t.cb.message_language = 99;
    t.cb.err_block.msg_length = 77;
    EXPECT_EQ(aduErrorFcn(&t.cb, 0x20100, kFile, 3, 0), 5);
    EXPECT_EQ(t.cb.err_block.err_code, 0x21020);
    EXPECT_EQ(t.cb.err_block.msg_length, 0);
    EXPECT_EQ(t.cb.err_block.reported_code, 4224);
}

TEST_F(ErrorTest, TraceFlag8SuppressesTheMessage)
{
    ServerControlBlock scb{};
    scb.trace_flags.tf_bits[0] = 1u << ADF_TRACE_NO_MESSAGES;
    Adf_globs = &scb;
    Session s;
    std::memcpy(s.cb.err_block.sqlstate, "xxxxx", 5);
    s.cb.err_block.msg_length = 5;
    EXPECT_EQ(aduErrorFcn(&s.cb, 0x21012, kFile, 3, 0), 5);
    EXPECT_EQ(s.cb.err_block.err_code, 0x21012);
    EXPECT_EQ(s.cb.err_block.msg_length, 0);
    EXPECT_EQ(s.sqlstate(), "xxxxx");
}

TEST_F(ErrorTest, CodeZeroClearsCodeAndPositionOnly)
{
    Session s;
    ASSERT_EQ(aduErrorFcn(&s.cb, 0x20100, kFile, 11, 0), 4);
    const int32_t length = s.cb.err_block.msg_length;
    EXPECT_EQ(aduErrorFcn(&s.cb, 0, kFile, 12, 0), 0);
    const AdfErrorBlock &eb = s.cb.err_block;
    EXPECT_EQ(eb.err_code, 0);
    EXPECT_EQ(eb.reported_code, 0);
    EXPECT_EQ(eb.source_file, nullptr);
    EXPECT_EQ(eb.source_line, 0);
    EXPECT_EQ(eb.err_class, 2);
    EXPECT_EQ(eb.user_error, 4224);
    EXPECT_EQ(s.sqlstate(), "01000");
    EXPECT_EQ(eb.msg_length, length);
}

TEST_F(ErrorTest, OwnPositionForms)
{
    Session s;
    EXPECT_EQ(adu_errorNV(&s.cb, 0x29998, 2, 0, "bad step"), 9);
    EXPECT_STREQ(s.cb.err_block.source_file, ADU_ERROR_UNIT);
    EXPECT_GT(s.cb.err_block.source_line, 0);
    EXPECT_EQ(s.message(), "internal error in the datatype facility: bad step");
    // The low byte of the flag chooses the form; 0x100 is the 8-bit one.
    EXPECT_EQ(adu_error8_16NV(0x100, &s.cb, 0x220C2, 2, 0, "text"), 5);
    EXPECT_EQ(s.message(), "translate: the pad 'text' has more than one character");
    EXPECT_STREQ(s.cb.err_block.source_file, ADU_ERROR_UNIT);
}

TEST_F(ErrorTest, Utf16FormsReadWholePairsAndFailCleanly)
{
    const int64_t live = MEtest_live_blocks();
    // An odd count: the dangling third item is never read as a pair, so
    // only one buffer is asked for and the second request's failure is
    // never met.
    Session quiet(0);
    MEtest_fail_nth(2);
    EXPECT_EQ(aduErrorFcnUCS2(&quiet.cb, 0x21012, kFile, 5, 3, 0, u"", 0), 5);
    EXPECT_EQ(quiet.cb.err_block.err_code, 0x21012);
    MEtest_fail_nth(0);

    // An allocation that fails: 0x29999 at the unit's own position, nothing
    // kept allocated.
    Session s;
    MEtest_fail_nth(2);
    EXPECT_EQ(aduErrorFcnUCS2(&s.cb, 0x21012, kFile, 5, 4, 0, u"", 0, u""), 9);
    EXPECT_EQ(s.cb.err_block.err_code, 0x29999);
    EXPECT_STREQ(s.cb.err_block.source_file, ADU_ERROR_UNIT);
    EXPECT_EQ(MEtest_live_blocks(), live);
    MEtest_fail_nth(0);

    // Empty UTF-16 texts convert to empty texts.
    Session e;
    EXPECT_EQ(adu_errorUCS2NV(&e.cb, 0x220C2, 2, 0, u""), 5);
    EXPECT_EQ(e.message(), "translate: the pad '' has more than one character");
    EXPECT_EQ(MEtest_live_blocks(), live);
}

TEST_F(ErrorTest, PyxErrorKeepsTheUsersText)
{
    std::string text(300, 'x');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    Session s(100);
    s.cb.err_block.user_error = 77;
    s.cb.err_block.source_file = kFile;
    EXPECT_EQ(adu_pyx_error(&s.cb, 0x25600, text.c_str()), 0);
    const AdfErrorBlock &eb = s.cb.err_block;
    EXPECT_EQ(eb.msg_length, 100);
    EXPECT_EQ(s.message(), text.substr(0, 100));
    EXPECT_EQ(eb.err_code, 0x25600);
    EXPECT_EQ(eb.reported_code, 0x25600);
    EXPECT_EQ(eb.err_class, 2);
    EXPECT_EQ(eb.user_error, 77);
    EXPECT_EQ(eb.source_file, nullptr);
    EXPECT_EQ(s.sqlstate(), "5000B");

    Session shorter(100);
    EXPECT_EQ(adu_pyx_error(&shorter.cb, 0x25600, "short"), 0);
    EXPECT_EQ(shorter.message(), "short");
    EXPECT_EQ(adu_pyx_error(&shorter.cb, 0x25600, nullptr), 0);
    EXPECT_EQ(shorter.cb.err_block.msg_length, 0);

    Session none(0);
    none.cb.err_block.msg_length = 3;
    EXPECT_EQ(adu_pyx_error(&none.cb, 0x25600, "text"), 0);
    EXPECT_EQ(none.cb.err_block.msg_length, 3);
}

}  // namespace
