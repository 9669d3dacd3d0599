// Declared and stored lengths of the built-in types.
#include <gtest/gtest.h>

#include <cstdint>

#include "adc.h"
#include "adc_values.h"
#include "resolve_fixture.h"

namespace {

// max_string_length 4000 is the limit that makes 4000 pass and 4001 fail for the string types
// below.
class LengthTest : public resolve_test::RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        cb_ = adc_test::session();
        cb_.max_string_length = 4000;
    }
    AdfControlBlock cb_{};
};

constexpr int32_t D = 1;  // a declared length is checked
constexpr int32_t S = 0;  // a stored length is checked

// One call of adc_1lenchk_bsk. other is the converted length: stored from declared when is_user is
// D, declared from stored when it is S.
struct Case {
    int16_t type;
    int32_t is_user;
    int32_t length;
    int16_t prec;
    int32_t code;   // 0 when accepted
    int32_t other;  // the other length when accepted
    int16_t out_prec;
};

// Collation 5 is set on every input so that the collation rule is exercised. On success the output
// must keep the input's type; on failure only the status's low bit and the code are checked, so
// STATUS_ERROR and STATUS_SEVERE both pass.
void run(AdfControlBlock &cb, const Case &c)
{
    DataValue in{}, out{};
    in.db_datatype = c.type;
    in.db_length = c.length;
    in.db_prec = c.prec;
    in.db_collation = 5;
    const int32_t status = adc_1lenchk_bsk(&cb, c.is_user, &in, &out);
    const auto where = ::testing::Message()
                       << "type " << c.type << (c.is_user ? " declared " : " stored ") << c.length;
    if (c.code == 0) {
        ASSERT_EQ(status, STATUS_OK) << where << " code 0x" << std::hex << cb.err_block.err_code;
        EXPECT_EQ(out.db_length, c.other) << where;
        EXPECT_EQ(out.db_prec, c.out_prec) << where;
        EXPECT_EQ(out.db_datatype, c.type) << where;
    } else {
        EXPECT_NE(status & 1, 0) << where;
        EXPECT_EQ(cb.err_block.err_code, c.code) << where;
    }
}

// varchar adds a 2-byte count (10 to 12), so a stored 1 has no room for it. nchar doubles the
// length (100 to 200) and nvarchar doubles and adds 2 (202). byte varying stored 4002 declares
// 4000. Type 22 adds 32, type 25 stored 32 gives 0, and longtext adds 2. INT32_MAX - 1 is refused
// because adding 2 would overflow.
TEST_F(LengthTest, StringTypes)
{
    const Case cases[] = {
        {21, D, 10, 0, 0, 12, 0},
        {21, S, 12, 0, 0, 10, 0},
        {21, S, 2, 0, 0, 0, 0},
        {21, S, 1, 0, E_ADF2005_BAD_DTLEN, 0, 0},
        {20, D, 0, 0, E_ADF2008_ZERO_DECL_LEN, 0, 0},
        {20, D, 4001, 0, E_ADF2006_BAD_DTUSRLEN, 0, 0},
        {20, D, -3, 0, E_ADF2006_BAD_DTUSRLEN, 0, 0},
        {32, S, 4000, 0, 0, 4000, 0},
        {32, S, 4001, 0, E_ADF2005_BAD_DTLEN, 0, 0},
        {23, D, 4000, 0, 0, 4000, 0},
        {26, D, 100, 0, 0, 200, 0},
        {26, S, 201, 0, E_ADF2005_BAD_DTLEN, 0, 0},
        {27, D, 100, 0, 0, 202, 0},
        {27, S, 201, 0, E_ADF2005_BAD_DTLEN, 0, 0},
        {27, D, 4001, 0, E_ADF2006_BAD_DTUSRLEN, 0, 0},
        {24, S, 4002, 0, 0, 4000, 0},
        {24, S, 4003, 0, E_ADF2005_BAD_DTLEN, 0, 0},
        {22, D, 1000, 0, 0, 1032, 0},
        {22, D, 0, 0, 0, 32, 0},
        {22, S, 20, 0, E_ADF2005_BAD_DTLEN, 0, 0},
        {25, S, 32, 0, 0, 0, 0},
        {57, D, 100, 0, 0, 132, 0},  // a geometry type
        {41, D, 100000, 0, 0, 100002, 0},
        // longtext declared near 2^31: the stored length would overflow
        {41, D, INT32_MAX - 1, 0, E_ADF2006_BAD_DTUSRLEN, 0, 0},
        {41, S, 1, 0, E_ADF2005_BAD_DTLEN, 0, 0},
    };
    for (const auto &c : cases) run(cb_, c);
}

TEST_F(LengthTest, DoubledLimitOfTheSession)
{
    // With these settings the accepted declared length for types 20, 21 and 22 becomes 2000, while
    // 24 stays bound by 1001.
    cb_.max_string_length = 1001;
    cb_.session_flags = 0x2000;
    const Case cases[] = {
        {20, D, 2000, 0, 0, 2000, 0},
        {20, D, 2001, 0, E_ADF2006_BAD_DTUSRLEN, 0, 0},
        {21, S, 2002, 0, 0, 2000, 0},
        {24, D, 1002, 0, E_ADF2006_BAD_DTUSRLEN, 0, 0},  // byte varying keeps the plain limit
        {22, D, 2000, 0, 0, 2032, 0},
    };
    for (const auto &c : cases) run(cb_, c);
}

TEST_F(LengthTest, NumbersBitsAndFixedTypes)
{
    // Precision 5 and scale 2 packed as precision * 256 + scale, the same form expected back in
    // out_prec.
    const int16_t p52 = 5 * 256 + 2;
    // A decimal of 5 digits takes 3 bytes, so a stored 4 is a precision error. Float declared as
    // digits maps 20 to 4 bytes and 24 or 53 to 8, while 8 passes as a byte length. Bit declared
    // 12 gives 2 bytes with 4 bits in the last, kept in out_prec; bit varying adds a 4-byte count
    // (12 bits to 6 bytes).
    const Case cases[] = {
        {10, D, 3, p52, 0, 3, p52},
        {10, S, 4, p52, E_ADF200B_BAD_PREC, 0, 0},
        {10, S, 2, 3 * 256 + 4, E_ADF200C_BAD_SCALE, 0, 0},
        {10, S, 21, p52, E_ADF2005_BAD_DTLEN, 0, 0},
        {10, D, 0, p52, E_ADF2008_ZERO_DECL_LEN, 0, 0},
        {10, D, 21, p52, E_ADF2006_BAD_DTUSRLEN, 0, 0},
        {10, S, 20, 40 * 256, E_ADF200B_BAD_PREC, 0, 0},  // above the session's 39
        {30, D, 8, 0, 0, 8, 0},
        {30, D, 3, 0, E_ADF2006_BAD_DTUSRLEN, 0, 0},
        {30, D, 0, 0, E_ADF2008_ZERO_DECL_LEN, 0, 0},
        {30, S, 3, 0, E_ADF2005_BAD_DTLEN, 0, 0},
        {31, D, 20, 0, 0, 4, 0},
        {31, D, 24, 0, 0, 8, 0},
        {31, D, 8, 0, 0, 8, 0},
        {31, D, 53, 0, 0, 8, 0},
        {31, D, 54, 0, E_ADF2006_BAD_DTUSRLEN, 0, 0},
        {31, D, -1, 0, E_ADF2006_BAD_DTUSRLEN, 0, 0},
        {31, S, 6, 0, E_ADF2005_BAD_DTLEN, 0, 0},
        {14, D, 12, 0, 0, 2, 4},
        {14, D, 16, 0, 0, 2, 8},
        {15, D, 12, 0, 0, 6, 4},
        {14, S, 2, 4, 0, 12, 1},
        {15, S, 6, 0, 0, 16, 1},
        {14, D, 0, 0, E_ADF2008_ZERO_DECL_LEN, 0, 0},
        {14, D, 16065, 0, E_ADF2005_BAD_DTLEN, 0, 0},
        {15, D, 16033, 0, E_ADF2005_BAD_DTLEN, 0, 0},
        {14, S, 2009, 0, E_ADF2005_BAD_DTLEN, 0, 0},
        {15, S, 2, 0, E_ADF2005_BAD_DTLEN, 0, 0},  // no room for the bit count
        {3, D, 0, 0, 0, 12, 0},
        {3, D, 5, 0, E_ADF2007_DECL_LEN_GIVEN, 0, 0},
        {4, D, 5, 0, E_ADF2007_DECL_LEN_GIVEN, 0, 0},
        {4, S, 5, 0, E_ADF2005_BAD_DTLEN, 0, 0},
        {6, S, 8, 3, 0, 0, 3},
        {9, S, 13, 6, E_ADF2005_BAD_DTLEN, 0, 0},
        {34, S, 12, 9, 0, 0, 9},  // the fractional-second precision stays
        {38, D, 0, 0, 0, 1, 0},
        {67, S, 16, 0, 0, 0, 0},
        {36, S, 16, 0, 0, 0, 0},
    };
    for (const auto &c : cases) run(cb_, c);
}

TEST_F(LengthTest, TypesWithoutRulesAndSpecialTypes)
{
    // Types without length rules are an internal fault, STATUS_SEVERE, rather than a length error.
    for (int16_t id : {0, 2, 16, 40, 42, 96, 140}) {
        DataValue in{}, out{};
        in.db_datatype = id;
        in.db_length = 4;
        EXPECT_EQ(adc_1lenchk_bsk(&cb_, 1, &in, &out), STATUS_SEVERE) << id;
        EXPECT_EQ(cb_.err_block.err_code, E_ADF9999_INTERNAL);
    }
    DataValue in{}, out{};
    in.db_datatype = 139;
    in.db_length = -7;  // not looked at
    // Type 139 always gets 5272 whatever length it comes with; type 43 gets 0.
    ASSERT_EQ(adc_1lenchk_bsk(&cb_, 0, &in, &out), STATUS_OK);
    EXPECT_EQ(out.db_length, 5272);
    in.db_datatype = 43;
    ASSERT_EQ(adc_1lenchk_bsk(&cb_, 1, &in, &out), STATUS_OK);
    EXPECT_EQ(out.db_length, 0);
    // Collation is kept for string types only.
    in = DataValue{};
    in.db_datatype = 21;
    in.db_length = 5;
    in.db_collation = 7;
    // The collation survives for string type 21 and is cleared to 0 for integer 30.
    ASSERT_EQ(adc_1lenchk_bsk(&cb_, 1, &in, &out), STATUS_OK);
    EXPECT_EQ(out.db_collation, 7);
    in.db_datatype = 30;
    in.db_length = 4;
    ASSERT_EQ(adc_1lenchk_bsk(&cb_, 1, &in, &out), STATUS_OK);
    EXPECT_EQ(out.db_collation, 0);
}

// in and out are the same DataValue; the bit count is 2 bytes times 8 minus 4 unused bits, or 12,
// only if the precision is read before it is overwritten.
TEST_F(LengthTest, OutputInPlaceOfTheInput)
{
    // bit stored 2 with 4 bits in the last byte: 12 bits, read before the
    // output's precision is written over the input's.
    DataValue v{};
    v.db_datatype = 14;
    v.db_length = 2;
    v.db_prec = 4;
    ASSERT_EQ(adc_1lenchk_bsk(&cb_, 0, &v, &v), STATUS_OK);
    EXPECT_EQ(v.db_length, 12);
    DataValue d{};
    d.db_datatype = 10;
    d.db_length = 3;
    d.db_prec = 5 * 256 + 2;
    ASSERT_EQ(adc_1lenchk_bsk(&cb_, 1, &d, &d), STATUS_OK);
    EXPECT_EQ(d.db_prec, 5 * 256 + 2);
}

// With no output, float declared 20 is refused while 8 passes, and an odd nchar length of 201
// passes while nvarchar 201 fails.
TEST_F(LengthTest, WithoutAnOutput)
{
    struct NoOut {
        int16_t type;
        int32_t is_user, length;
        int32_t status;
    } cases[] = {
        {31, D, 20, STATUS_ERROR},  // only a byte length is a float length then
        {31, D, 8, STATUS_OK},      {31, S, 4, STATUS_OK},
        {26, S, 201, STATUS_OK},  // nchar evenness is not tested
        {27, S, 201, STATUS_ERROR}, {21, D, 0, STATUS_ERROR},
    };
    for (const auto &c : cases) {
        DataValue in{};
        in.db_datatype = c.type;
        in.db_length = c.length;
        EXPECT_EQ(adc_1lenchk_bsk(&cb_, c.is_user, &in, nullptr), c.status)
            << c.type << " " << c.length;
    }
}

// out is always type 38. A declared length is mapped to 1 unchecked, a stored 1 declares 0, a
// stored 2 is refused, and type 30 is an internal error.
TEST_F(LengthTest, BooleanOnlyVariant)
{
    struct BoolCase {
        int16_t type;
        int32_t is_user, length;
        int32_t code;
        int32_t other;
    } cases[] = {
        {38, D, 77, 0, 1},  // a declared length is not checked
        {38, S, 1, 0, 0},
        {38, S, 2, E_ADF2005_BAD_DTLEN, 0},
        {30, S, 1, E_ADF9999_INTERNAL, 0},
    };
    for (const auto &c : cases) {
        DataValue in{}, out{};
        in.db_datatype = c.type;
        in.db_length = c.length;
        const int32_t status = adc_2lenchk_bool(&cb_, c.is_user, &in, &out);
        EXPECT_EQ(out.db_datatype, 38);
        EXPECT_EQ(out.db_length, c.other);
        if (c.code == 0) {
            EXPECT_EQ(status, STATUS_OK);
        } else {
            EXPECT_NE(status & 1, 0);
            EXPECT_EQ(cb_.err_block.err_code, c.code);
        }
    }
}

}  // namespace
