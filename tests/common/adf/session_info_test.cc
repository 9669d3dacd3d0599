// dbmsinfo, the session user and owner names, session_priv, qxtblstat and
// the permit texts against a test host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "adferr.h"
#include "adilen.h"
#include "adusess.h"
#include "cm.h"
#include "session_host.h"
#include "string_fixture.h"

namespace {

using adu_test::area;
using adu_test::fixed;
using adu_test::Value;
using adu_test::varying;
using session_host::answers;
using session_host::HostTest;

// Copies the low width bytes of v, so width 2 with 300 gives bytes 0x2C 0x01, and width 3 gives
// the odd size the refusal cases need.
Value integer(int32_t width, int64_t v)
{
    Value r = area(30, width, 0);
    std::memcpy(r.bytes.data(), &v, static_cast<size_t>(width));  // little-endian
    return r;
}

class DbmsInfo : public HostTest {};

TEST_F(DbmsInfo, AnswersByNameInAnyCase)
{
    // Empty and unknown names must answer empty text, names match in any case, and a 64-character
    // name is accepted while 65 characters finds nothing.
    struct Case {
        std::string name;
        int32_t current_priv;
        std::string text;
    } cases[] = {
        {"", 0, ""},
        {"no_such_request", 0, ""},
        {"CURRENT_PRIV_MASK", 4096, "4096"},
        {"Current_Priv_Mask", 17, "17"},
        {"_BINTIM", 0, std::to_string(session_host::kBintim)},
        {std::string(64, 'N'), 0, "64"},
        {std::string(65, 'n'), 0, ""},
    };
    // Run under both a single-byte and a multi-byte charset, so case folding is checked in each.
    for (const char *cs : {"ISO88591", "UTF8"}) {
        ASSERT_EQ(CMset_charset(cs), OK);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name + " in " + cs);
            answers().current_priv = c.current_priv;
            Value name = varying(21, c.name);
            // Starts as "stale", so an empty answer proves the result was overwritten.
            Value result = varying(21, "stale", 100);
            ASSERT_EQ(adu_dbmsinfo(&cb_, name.get(), result.get()), STATUS_OK) << message();
            EXPECT_EQ(result.counted(), c.text);
        }
    }
}

TEST_F(DbmsInfo, LongRequestStaysWithinItsArea)
{
    // The request claims 40000 bytes; its routine fills whatever it is given.
    Value name = varying(21, "big_answer");
    Value result = varying(21, "", 32000);
    const int32_t st = adu_dbmsinfo(&cb_, name.get(), result.get());
    // The routine must be handed ADU_DBMSINFO_AREA_MAX, not the 40000 the request declares.
    EXPECT_EQ(answers().big_seen_length, ADU_DBMSINFO_AREA_MAX);
    EXPECT_TRUE(st == STATUS_OK || st == STATUS_WARN) << message();
    // Whatever count comes back, every counted byte must be an 'x' the routine wrote.
    EXPECT_EQ(result.counted(), std::string(result.count(), 'x'));
}

TEST_F(DbmsInfo, FailuresAreReported)
{
    Value result = varying(21, "keep", 20);
    Value failing = varying(21, "failing");
    EXPECT_EQ(adu_dbmsinfo(&cb_, failing.get(), result.get()), STATUS_ERROR);
    EXPECT_EQ(result.counted(), "keep");

    DbmsinfoRequest *r = session_host::request("failing");
    // With kind 3 the same failure becomes severe with an internal error. The shared table is put
    // back to 7 before any expectation, so later tests see the usual kind.
    r->request_kind = 3;
    const int32_t st = adu_dbmsinfo(&cb_, failing.get(), result.get());
    r->request_kind = 7;
    EXPECT_EQ(st, STATUS_SEVERE);
    EXPECT_EQ(err(), E_ADF9999_INTERNAL_ERROR);
}

TEST_F(DbmsInfo, SessionUserAndOwnerFillTheBuffer)
{
    char buffer[40];
    // Prefilled with '#', so EXPECT_STREQ also proves a terminator was written.
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_EQ(adu_session_user(32, buffer), STATUS_OK);
    EXPECT_STREQ(buffer, "alice");
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_EQ(adu_dba_user(16, buffer), STATUS_OK);
    EXPECT_STREQ(buffer, "dbo");
    // A buffer shorter than the request's result is refused and untouched.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(adu_session_user(8, buffer), STATUS_ERROR);
    EXPECT_EQ(buffer[0], '#');
}

TEST_F(DbmsInfo, ResultLengthFollowsTheRequest)
{
    struct Case {
        const char *name;
        int32_t length;
    } cases[] = {
        {"SESSION_USER", 66},   // c(32): at least 64, plus the count
        {"big_answer", 40000},  // varchar: its own length
        {"no_such_request", 66},
    };
    // The operand's name is looked up to size the result; an unknown name gets the same 66 as
    // session_user.
    const LengthSpec spec{ADI_DBMSINFO, 0, 0};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Value name = varying(21, c.name);
        DataValue *ops[1] = {name.get()};
        DataValue result{};
        result.db_datatype = 21;
        ASSERT_EQ(adi_0calclen(&cb_, &spec, 1, ops, 0, &result), STATUS_OK) << message();
        EXPECT_EQ(result.db_length, c.length);
    }
}

class Privileges : public HostTest {};

TEST_F(Privileges, SessionPrivAnswersYesRequestableOrNo)
{
    struct Case {
        Value name;
        int32_t current, max;
        char answer;
        bool asks;
    } cases[] = {
        {varying(21, "unmask"), 0x1000, 0, 'Y', true},
        {fixed(20, "CREATEDB"), 0, 0x1, 'R', true},
        {varying(37, "Trace"), 0x1000, 0x1000, 'N', true},
        {fixed(32, "security"), 0x8000, 0, 'Y', true},
        {varying(21, "no_such_privilege"), -1, -1, 'N', false},
        // A char name counts with its padding, so it names nothing.
        {fixed(20, "UNMASK  "), 0x1000, 0x1000, 'N', false},
    };
    for (const char *cs : {"ISO88591", "UTF8"}) {
        ASSERT_EQ(CMset_charset(cs), OK);
        for (Case &c : cases) {
            SCOPED_TRACE(std::string(cs) + " " + c.name.all());
            // Reset per case, so priv_calls counts only this call.
            answers() = {};
            answers().current_priv = c.current;
            answers().max_priv = c.max;
            Value result = area(20, 32);
            ASSERT_EQ(adu_sesspriv(&cb_, c.name.get(), result.get()), STATUS_OK) << message();
            EXPECT_EQ(result.all(), std::string(1, c.answer) + std::string(31, ' '));
            EXPECT_EQ(answers().priv_calls > 0, c.asks);
        }
    }
}

TEST_F(Privileges, SessionPrivErrors)
{
    Value name = varying(21, "unmask");
    Value result = area(20, 32);
    // Three failures: a name that is not a string, the host request failing, and an integer result
    // area; the last two share one code.
    Value number = integer(4, 1);
    EXPECT_EQ(adu_sesspriv(&cb_, number.get(), result.get()), STATUS_ERROR);
    EXPECT_EQ(err(), E_ADF1097_PRIV_NAME_TYPE);

    answers().priv_status = STATUS_ERROR;
    EXPECT_EQ(adu_sesspriv(&cb_, name.get(), result.get()), STATUS_ERROR);
    EXPECT_EQ(err(), E_ADF1096_PRIV_REQUEST);

    answers().priv_status = STATUS_OK;
    Value wrong = integer(4, 0);
    EXPECT_EQ(adu_sesspriv(&cb_, name.get(), wrong.get()), STATUS_ERROR);
    EXPECT_EQ(err(), E_ADF1096_PRIV_REQUEST);
}

TEST_F(Privileges, TableStatisticsGatesTheValue)
{
    struct Case {
        char setting;
        Value n;
        int32_t status;
        int32_t value;
        const char *text;
    } cases[] = {
        {'Y', integer(1, -5), STATUS_OK, -5, ""},
        {'Y', integer(2, 300), STATUS_OK, 300, ""},
        {'Y', integer(4, 70000), STATUS_OK, 70000, ""},
        {'Y', integer(8, -2147483648LL), STATUS_OK, INT32_MIN, ""},
        {'N', integer(4, 70000), STATUS_OK, 0, ""},
        {'N', integer(3, 1), STATUS_OK, 0, ""},
        {'Y', integer(8, 2147483648LL), STATUS_SEVERE, 0, "tblstat result overflow"},
        {'Y', integer(3, 1), STATUS_SEVERE, 0, "tblstat result length"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.n.bytes.size());
        answers().table_statistics = c.setting;
        // Starts at 99, so a 0 answer shows it was really written.
        Value result = integer(4, 99);
        // Cleared, so message() shows only this case's text.
        cb_.err_block.msg_length = 0;
        ASSERT_EQ(adu_qxtblstat(&cb_, c.n.get(), result.get()), c.status) << message();
        if (c.status == STATUS_OK) {
            int32_t v;
            std::memcpy(&v, result.bytes.data(), 4);
            EXPECT_EQ(v, c.value);
        } else {
            EXPECT_EQ(message(), std::string("internal error in the datatype facility: ") + c.text);
        }
    }
}

TEST_F(Privileges, PermitTexts)
{
    struct Case {
        int64_t bits, flag;
        int32_t language;
        std::string text;
    } cases[] = {
        {0x2001, 0, ADF_SQL, "SELECT WITH GRANT OPTION"},
        {0x2001, 0, ADF_QUEL, "RETRIEVE WITH GRANT OPTION"},
        {0x2000, 0, ADF_SQL, "UNKNOWN WITH GRANT OPTION"},
        {0x40000000, 0, ADF_SQL, "OTHER"},
        {0, 0, ADF_QUEL, "OTHER"},
        {0x41, 2, ADF_SQL, "2ND PARAMETER ERROR"},
        {0x41, 0, ADF_SQL, "SELECT, EXECUTE"},
        {0x4000000B, 0, ADF_QUEL, "RETRIEVE, REPLACE, APPEND, UNKNOWN"},
        // Flag 1 keeps select, update, delete, insert and references only.
        {0x400F | 0x40 | 0x2000, 1, ADF_SQL, "SELECT, UPDATE, INSERT, DELETE, REFERENCES"},
        {0x10040, 1, ADF_SQL, "OTHER"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        cb_.query_language = c.language;
        Value bits = integer(4, c.bits);
        Value flag = integer(2, c.flag);
        Value result = area(20, 49);
        ASSERT_EQ(adu_perm_type(&cb_, bits.get(), flag.get(), result.get()), STATUS_OK)
            << message();
        // The 49-byte result is the text blank-padded to its full length.
        EXPECT_EQ(result.all(), c.text + std::string(49 - c.text.size(), ' '));
    }
}

TEST_F(Privileges, PermitTextRefusals)
{
    struct Case {
        Value bits, flag, result;
        const char *text;
    } cases[] = {
        {integer(4, 1), integer(4, 0), area(20, 48), "perm_type arg type"},
        {integer(4, 1), varying(21, "0"), area(20, 49), "perm_type arg type"},
        {integer(8, 2147483648LL), integer(4, 0), area(20, 49), "perm_type i overflow"},
        {integer(4, 1), integer(3, 0), area(20, 49), "perm_type i length"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.text);
        cb_.err_block.msg_length = 0;
        ASSERT_EQ(adu_perm_type(&cb_, c.bits.get(), c.flag.get(), c.result.get()), STATUS_SEVERE);
        EXPECT_EQ(message(), std::string("internal error in the datatype facility: ") + c.text);
    }
}

TEST_F(Privileges, LongestPermitTextFitsItsBuffer)
{
    // Every word in QUEL, an unknown bit and the grant option at once.
    char text[ADU_PERM_TEXT_MAX];
    adu_perm_to_string(static_cast<int32_t>(0x7803E34F), text, ADF_QUEL);
    const std::string s = text;
    // rfind with position 0 tests for a prefix: the text must not start in the first word order,
    // and must start in the second.
    EXPECT_EQ(s.rfind("RETRIEVE, REPLACE, DELETE, APPEND", 0), std::string::npos);
    EXPECT_EQ(s.rfind("RETRIEVE, REPLACE, APPEND, DELETE, REFERENCES, COPY_FROM, COPY_INTO, ", 0),
              0u);
    EXPECT_NE(s.find("MODIFY, UNKNOWN WITH GRANT OPTION"), std::string::npos);
    // The text and its terminator must fit within ADU_PERM_TEXT_MAX.
    EXPECT_LT(s.size(), sizeof text);
}

}  // namespace
