// Result lengths: adi_0calclen's rules by family of codes, the indirect,
// cast and external rules, adi_calclen, and the refusals and clamps.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "adf.h"
#include "adferr.h"
#include "adilen.h"
#include "adires.h"
#include "cm.h"
#include "resolve_fixture.h"

namespace {

using resolve_test::RegistryTest;

// A value descriptor with optional bytes.
struct Val {
    // db_data stays null unless integer() or with_data() points it at bytes.
    DataValue dv{};
    std::vector<unsigned char> bytes;
    Val(int16_t type, int32_t length, int16_t prec = 0, int16_t coll = 0)
    {
        dv.db_datatype = type;
        dv.db_length = length;
        dv.db_prec = prec;
        dv.db_collation = coll;
    }
    // An integer value of the given width (type 30).
    static Val integer(int64_t v, int32_t width)
    {
        // memcpy takes the first width bytes of v, which on a little-endian host are its low-order
        // bytes, so a value that fits in width bytes keeps its value.
        Val x(30, width);
        x.bytes.resize(static_cast<size_t>(width));
        std::memcpy(x.bytes.data(), &v, static_cast<size_t>(width));
        x.dv.db_data = x.bytes.data();
        return x;
    }
    // A value with data (zero bytes) of its length.
    Val &with_data()
    {
        // At least one byte is kept so that db_data is non-null even for a length of zero or less.
        // The bytes are zero until a test writes them.
        bytes.assign(static_cast<size_t>(dv.db_length > 0 ? dv.db_length : 1), 0);
        dv.db_data = bytes.data();
        return *this;
    }
    // db_data must point at this copy's own buffer, or copies made for the case tables and the
    // range-for below would point into the source's storage. A descriptor without data keeps its
    // null pointer. Because this copy constructor is declared, Val has no implicit move, so moves
    // copy too.
    Val(const Val &o) : dv(o.dv), bytes(o.bytes)
    {
        if (o.dv.db_data != nullptr) dv.db_data = bytes.data();
    }
};

class CalclenTest : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        // The test settings below are what the expected numbers rest on. The bounds the cases
        // expect, such as 32002 and 16000, go with max_string_length 32000, and the print widths
        // go with the i*_width and f*_width values.
        cb_ = &sql_;
        sql_.max_string_length = 32000;
        sql_.max_decimal_precision = 31;
        sql_.normal_form = 1;
        sql_.i1_width = 6, sql_.i2_width = 6, sql_.i4_width = 13, sql_.i8_width = 20;
        sql_.f4_width = 10, sql_.f8_width = 10;
        sql_.string_truncation = ADF_TRUNC_IGNORE;
        // Refusal texts are written into msg_, and message() reads exactly msg_length bytes of it.
        sql_.err_block.msg_buffer = msg_;
        sql_.err_block.msg_buffer_length = sizeof msg_;
    }
    void TearDown() override
    {
        // Tests switch the character set with CMset_charset, so UTF8 is restored here for the next
        // test.
        CMset_charset("UTF8");
        RegistryTest::TearDown();
    }

    // Runs adi_0calclen over the values; the result descriptor is res.
    int32_t calc(int32_t code, int32_t S, int16_t RP, std::vector<Val *> ops, DataValue &res,
                 int16_t flag = 0)
    {
        LengthSpec spec{code, S, RP};
        std::vector<DataValue *> p;
        // A null entry is passed on as null, so a test can hand the rule an absent operand.
        for (Val *v : ops) p.push_back(v != nullptr ? &v->dv : nullptr);
        // The error state is cleared so that err() and message() describe only this call.
        sql_.err_block.err_code = 0;
        sql_.err_block.msg_length = 0;
        // The count is the vector's size. The tests rely on the rule never reading past that
        // count.
        return adi_0calclen(&sql_, &spec, static_cast<int32_t>(p.size()), p.data(), flag, &res);
    }
    std::string message() const
    {
        return std::string(msg_, static_cast<size_t>(sql_.err_block.msg_length));
    }
    int32_t err() const { return sql_.err_block.err_code; }

    AdfControlBlock *cb_ = nullptr;
    char msg_[200]{};
};

DataValue result_of(int16_t type, int16_t coll = 0)
{
    // The result starts at length -7, so a refused call can be shown to have left the descriptor
    // untouched.
    DataValue r{};
    r.db_datatype = type;
    r.db_collation = coll;
    r.db_length = -7;  // not read by the rules that compute a length
    return r;
}

// ---- general codes --------------------------------------------------------

TEST_F(CalclenTest, GeneralCodes)
{
    struct Case {
        const char *what;
        int32_t code, S;
        int16_t RP;
        std::vector<Val> ops;
        int16_t rtype;
        int32_t length;
        int16_t prec;
    } cases[] = {
        {"fixed timestamp, rl_prec -1", ADI_FIXED, 14, -1, {}, 9, 14, 6},
        {"fixed time, rl_prec -1", ADI_FIXED, 10, -1, {}, 6, 10, 0},
        {"fixed date, rl_prec -1", ADI_FIXED, 12, -1, {}, 3, 12, 0},
        {"fixed varchar keeps -1", ADI_FIXED, 10, -1, {}, 21, 10, -1},
        {"O1 of a nullable operand, nullable result", ADI_O1, 0, 0, {Val(-21, 11)}, -21, 11, 0},
        {"O1 keeps precision", ADI_O1, 0, 0, {Val(10, 4, 0x0703)}, 10, 4, 0x0703},
        {"O1 nvarchar into varchar", ADI_O1, 0, 0, {Val(27, 12)}, 21, 22, 0},
        {"O2", ADI_O2, 0, 0, {Val(20, 5), Val(-20, 9, 3)}, 20, 8, 3},
        {"TSUM of varchars 10 and 22", ADI_TSUM, 0, 0, {Val(21, 10), Val(21, 22)}, 21, 30, 0},
        {"SUMT", ADI_SUMT, 0, 0, {Val(21, 10), Val(21, 22)}, 21, 34, 0},
        {"CSUM", ADI_CSUM, 0, 0, {Val(20, 10), Val(20, 22)}, 20, 32, 0},
        {"CTSUM", ADI_CTSUM, 0, 0, {Val(21, 10), Val(21, 22)}, 21, 30, 0},
        {"O1CT", ADI_O1CT, 0, 0, {Val(20, 10)}, 21, 12, 0},
        {"O1TC", ADI_O1TC, 0, 0, {Val(21, 12)}, 20, 10, 0},
        {"O1TC of an empty varchar", ADI_O1TC, 0, 0, {Val(21, 2)}, 20, 1, 0},
        {"O1AES 16", ADI_O1AES, 0, 0, {Val(23, 16)}, 23, 18, 0},
        {"O1AES 17", ADI_O1AES, 0, 0, {Val(23, 17)}, 23, 34, 0},
        {"ENCRYPT_VC", ADI_ENCRYPT_VC, 0, 0, {Val(21, 10)}, 21, 27, 0},
        {"AES_ENCRYPT_IV", ADI_AES_ENCRYPT_IV, 0, 0, {Val(21, 10)}, 21, 42, 0},
        {"4ORLONGER short", ADI_4ORLONGER, 0, 0, {Val(30, 2)}, 30, 4, 0},
        {"4ORLONGER longer second", ADI_4ORLONGER, 0, 0, {Val(30, 2), Val(30, 8)}, 30, 8, 0},
        {"ADD1 into long nvarchar doubles", ADI_ADD1, 3, 0, {Val(21, 100)}, 28, 203, 0},
        {"ADD1 of NBR from a 3-d type", ADI_ADD1, 0, 0, {Val(72, 40)}, 64, 24, 0},
        {"SUB1", ADI_SUB1, 2, 0, {Val(21, 10)}, 21, 8, 0},
        {"MINADD1 below S", ADI_MINADD1, 10, 0, {Val(21, 4)}, 21, 11, 0},
        {"P2D2", ADI_P2D2, 0, 0, {Val(20, 9)}, 10, 5, 0},
        {"2XP2 in UTF-8 is bounded", ADI_2XP2, 0, 0, {Val(20, 30000)}, 21, 16002, 0},
        {"XHEX_LEN adds 3", ADI_XHEX_LEN, 0, 0, {Val(20, 8)}, 21, 21, 0},
        {"X2P2 of a varchar", ADI_X2P2, 0, 0, {Val(21, 12)}, 21, 7, 0},
        {"BIT2CHAR of bit varying", ADI_BIT2CHAR, 0, 0, {Val(15, 6, 3)}, 21, 13, 0},
        {"CHAR2BIT", ADI_CHAR2BIT, 0, 0, {Val(20, 11)}, 14, 2, 3},
        {"DATE2DATE keeps digits", ADI_DATE2DATE, 0, 0, {Val(9, 14, 3)}, 18, 14, 3},
        {"DATE2DATE to ansidate", ADI_DATE2DATE, 0, 0, {Val(9, 14, 3)}, 4, 4, 0},
        {"PATCOMP", ADI_PATCOMP, 0, 0, {Val(21, 10)}, 21, 78, 0},
        {"PATCOMP bounded", ADI_PATCOMP, 0, 0, {Val(21, 8000)}, 21, 32002, 0},
        {"RPT without a count", ADI_RPT, 0, 0, {Val(21, 10)}, 21, 16000, 0},
        {"CASING of a varchar in UTF-8", ADI_CASING, 0, 0, {Val(21, 11)}, 21, 16, 0},
        {"CASING of one character", ADI_CASING, 0, 0, {Val(20, 1)}, 20, 1, 0},
        {"UNORM of a varchar", ADI_O1UNORM, 0, 0, {Val(21, 10)}, 21, 34, 0},
        {"LONGER of two chars", ADI_LONGER, 0, 0, {Val(20, 5), Val(20, 9)}, 20, 9, 0},
        {"LONGER equal lengths: higher precision",
         ADI_LONGER,
         0,
         0,
         {Val(30, 4, 2), Val(30, 4, 1)},
         30,
         4,
         2},
        {"LONGER into varchar adds the count",
         ADI_LONGER,
         0,
         0,
         {Val(21, 12), Val(20, 5)},
         21,
         12,
         0},
        {"SHORTER equal lengths: operand 1",
         ADI_SHORTER,
         0,
         0,
         {Val(30, 4, 2), Val(30, 4, 1)},
         30,
         4,
         1},
        {"LONGER23RES of int and varchar into varchar",
         ADI_LONGER23RES,
         0,
         0,
         {Val(38, 1), Val(30, 4), Val(21, 10)},
         21,
         21,
         0},
        {"LONGER23RES of timestamps",
         ADI_LONGER23RES,
         0,
         0,
         {Val(38, 1), Val(9, 14, 3), Val(9, 14, 6)},
         9,
         14,
         6},
        {"LONGER23RES date operand into char",
         ADI_LONGER23RES,
         0,
         0,
         {Val(38, 1), Val(4, 4), Val(20, 5)},
         20,
         10,
         0},
        {"PREC12_FIXED from operand digits",
         ADI_PREC12_FIXED,
         14,
         -1,
         {Val(9, 14, 3), Val(7, 10, 5)},
         9,
         14,
         5},
        {"O1META of a varchar into varbyte",
         ADI_O1META,
         0,
         0,
         {Val(21, 12), Val(23, 24)},
         24,
         12,
         0},
        {"O1META of a byte into byte", ADI_O1META, 0, 0, {Val(23, 10), Val(23, 24)}, 23, 10, 0},
        {"PREC12_FIXED without date operands", ADI_PREC12_FIXED, 14, -1, {Val(30, 4)}, 18, 14, 6},
    };
    // Each case builds its own pointer list over its Val copies, and an ASSERT failure ends the
    // whole test at that case.
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Val *> ops;
        for (Val &v : c.ops) ops.push_back(&v);
        // The result type is part of each case because several rules read it. O1CT, O1TC and
        // O1META, for example, give different lengths into char and varchar.
        DataValue r = result_of(c.rtype);
        // TSUM of varchars 10 and 22 expecting 30 is consistent with two counts of 2 replaced by
        // one: 8 + 20 + 2. CSUM of chars 10 and 22 adds plainly to 32.
        ASSERT_EQ(calc(c.code, c.S, c.RP, ops, r), STATUS_OK) << message();
        EXPECT_EQ(r.db_length, c.length);
        EXPECT_EQ(r.db_prec, c.prec);
    }
}

TEST_F(CalclenTest, RulesThatChangeOrKeepTheResult)
{
    // to_date without a format: a date (a nullable result stays nullable).
    Val s(21, 10);
    // The 13 expected below is the 12 of the fixed date case plus one, because the result stays
    // nullable.
    DataValue any = result_of(-39);
    ASSERT_EQ(calc(ADI_TODATEFMT, 30, 0, {&s}, any), STATUS_OK);
    EXPECT_EQ(any.db_datatype, -3);
    EXPECT_EQ(any.db_length, 13);

    // charextract of an ascii value: one byte, ascii result.
    Val text(21, 10, 0, 8);
    text.with_data();
    Val pos = Val::integer(2, 4);
    DataValue ch = result_of(21, 0);
    ASSERT_EQ(calc(ADI_CHAREXTRACT, 4, 0, {&text, &pos}, ch), STATUS_OK);
    EXPECT_EQ(ch.db_length, 3);
    EXPECT_EQ(ch.db_collation, 8);
    // With collation 0 and a char result, the case expects S, 4.
    DataValue other = result_of(20, 0);
    Val plain(21, 10);
    ASSERT_EQ(calc(ADI_CHAREXTRACT, 4, 0, {&plain, &pos}, other), STATUS_OK);
    EXPECT_EQ(other.db_length, 4);

    // A caller's length within the bounds is kept; outside them O1 + 2.
    DataValue kept = result_of(21);
    kept.db_length = 300;
    // 300 lies within max_string_length and is kept. The 40000 below does not, so the rule falls
    // back to the operand's 10 plus 2, which is 12.
    ASSERT_EQ(calc(ADI_RSLNO1CT, 0, 0, {&s}, kept), STATUS_OK);
    EXPECT_EQ(kept.db_length, 300);
    kept.db_length = 40000;
    ASSERT_EQ(calc(ADI_RSLNO1CT, 0, 0, {&s}, kept), STATUS_OK);
    EXPECT_EQ(kept.db_length, 12);
}

TEST_F(CalclenTest, LongerOfDecimalsHoldsBothOperands)
{
    // (10,2) and (12,5): 8 integer digits and 5 fractional ones need 13.
    Val a(10, 6, 0x0A02), b(10, 7, 0x0C05);
    DataValue r = result_of(10);
    ASSERT_EQ(calc(ADI_LONGER, 0, 0, {&a, &b}, r), STATUS_OK);
    EXPECT_EQ(r.db_prec, 0x0D05);
    // The length 7 is 13 / 2 + 1, the same formula the decimal-arithmetic loop checks.
    EXPECT_EQ(r.db_length, 7);
}

TEST_F(CalclenTest, SubstringLengthIsCountedInCharacters)
{
    struct Case {
        const char *set;
        Val text;
        Val count;
        int32_t length;
    } cases[] = {
        {"UTF8", Val(21, 102), Val::integer(10, 4), 42},
        {"UTF8", Val(21, 102), Val::integer(50, 8), 102},  // bounded by the operand
        {"UTF8", Val(21, 102), Val::integer(-3, 2), 6},    // below 1 counts 1
        {"ISO88591", Val(21, 102), Val::integer(10, 4), 12},
        {"UTF8", Val(27, 42), Val::integer(10, 4), 22},  // UTF-16: 2 bytes a unit
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.set);
        ASSERT_EQ(CMset_charset(c.set), OK);
        // The block's map is saved and the default map for the chosen set is installed. It is
        // restored before the ASSERT below, so a failed call never leaves the block on another
        // map.
        void *saved = block_->charset_map;
        ASSERT_EQ(CM_setup_default_map(&block_->charset_map), OK);
        DataValue r = result_of(c.text.dv.db_datatype);
        // In UTF-8 a count of 10 expects 10 * 4 + 2 = 42. In ISO88591 it expects 10 + 2 = 12, and
        // for the UTF-16 operand 10 * 2 + 2 = 22.
        const int32_t st = calc(ADI_MIN_O1_OLASTLEN, 0, 0, {&c.text, &c.count}, r);
        block_->charset_map = saved;
        ASSERT_EQ(st, STATUS_OK) << message();
        EXPECT_EQ(r.db_length, c.length);
    }
}

TEST_F(CalclenTest, TranslateAndListagg)
{
    Val s(21, 12), from(21, 5), to(21, 7);
    DataValue r = result_of(21);
    ASSERT_EQ(calc(ADI_TRANSLATE, 0, 0, {&s}, r), STATUS_OK);
    EXPECT_EQ(r.db_length, 42);  // 10 characters of up to 4 bytes, and the count
    // The nullable operand of length 3 has its last byte as the null indicator, and setting it to
    // 1 marks the value NULL.
    Val null_egc(-21, 3);
    null_egc.with_data();
    null_egc.bytes[2] = 1;  // NULL
    // A varchar of length 2 holds only its count, so it is empty.
    Val none(21, 2);
    ASSERT_EQ(calc(ADI_TRANSLATE, 0, 0, {&s, &none, &from, &to, &null_egc}, r), STATUS_OK);
    EXPECT_EQ(r.db_length, 52);  // 10 characters times the longer list (5)

    Val sep(21, 4);
    sep.with_data();
    // The first bytes of the separator hold its count. The separator with no data below gives the
    // bound 32002 instead of a computed length.
    sep.bytes[0] = 2;  // count 2
    DataValue la = result_of(21);
    ASSERT_EQ(calc(ADI_LISTAGG, 0, 0, {&s, &sep}, la), STATUS_OK);
    EXPECT_EQ(la.db_length, 1202);
    Val sep_nodata(21, 4);
    ASSERT_EQ(calc(ADI_LISTAGG, 0, 0, {&s, &sep_nodata}, la), STATUS_OK);
    EXPECT_EQ(la.db_length, 32002);
}

TEST_F(CalclenTest, ByteFormOfAnUnknownType)
{
    // Neither an integer into type 24 nor a varchar into type 30 is a pair O1META handles. Both
    // end in the internal error, not in a length.
    Val i(30, 4), desc(23, 24), s(21, 12);
    DataValue r = result_of(24);
    EXPECT_EQ(calc(ADI_O1META, 0, 0, {&i, &desc}, r), STATUS_ERROR);
    EXPECT_EQ(err(), E_ADF9999_INTERNAL_ERROR);
    DataValue ri = result_of(30);
    EXPECT_EQ(calc(ADI_O1META, 0, 0, {&s, &desc}, ri), STATUS_ERROR);
    EXPECT_EQ(err(), E_ADF9999_INTERNAL_ERROR);
}

// ---- decimal, print and conversion codes ------------------------------------

TEST_F(CalclenTest, DecimalArithmeticInBothScaleModes)
{
    struct Case {
        const char *what;
        int32_t code;
        int32_t mode;
        Val a, b;
        int16_t prec;  // precision * 256 + scale
    } cases[] = {
        {"add fits", ADI_DECADD, 0, Val(10, 3, 0x0502), Val(10, 3, 0x0401), 0x0602},
        {"add (31,2)+(31,5), mode 0", ADI_DECADD, 0, Val(10, 16, 0x1F02), Val(10, 16, 0x1F05),
         0x1F05},
        {"add (31,2)+(31,5), mode 1", ADI_DECADD, 1, Val(10, 16, 0x1F02), Val(10, 16, 0x1F05),
         0x1F04},
        {"blend", ADI_DECBLEND, 0, Val(10, 3, 0x0502), Val(10, 3, 0x0401), 0x0502},
        {"mul (20,10)x(20,10), mode 0", ADI_DECMUL, 0, Val(10, 11, 0x140A), Val(10, 11, 0x140A),
         0x1F14},
        {"mul (20,10)x(20,10), mode 1", ADI_DECMUL, 1, Val(10, 11, 0x140A), Val(10, 11, 0x140A),
         0x1F0B},
        {"decimal x int4", ADI_DECIMUL, 0, Val(10, 3, 0x0502), Val(30, 4), 0x1002},
        {"int2 x decimal", ADI_IDECMUL, 0, Val(30, 2), Val(10, 3, 0x0502), 0x0A02},
        {"div (5,2)/(5,2), mode 1", ADI_DECDIV, 1, Val(10, 3, 0x0502), Val(10, 3, 0x0502), 0x0F0A},
        {"div (5,2)/(5,2), mode 0", ADI_DECDIV, 0, Val(10, 3, 0x0502), Val(10, 3, 0x0502), 0x1F1A},
        {"decimal / int4, mode 1", ADI_DECIDIV, 1, Val(10, 3, 0x0502), Val(30, 4), 0x110E},
        {"decimal / int4, mode 0", ADI_DECIDIV, 0, Val(10, 3, 0x0502), Val(30, 4), 0x1F1C},
        {"int4 / decimal, mode 1", ADI_IDECDIV, 1, Val(30, 4), Val(10, 3, 0x0502), 0x170A},
        {"int8 / decimal, mode 1, reduced", ADI_IDECDIV, 1, Val(30, 8), Val(10, 6, 0x0A03), 0x1F09},
        {"int8 / decimal, mode 0", ADI_IDECDIV, 0, Val(30, 8), Val(10, 3, 0x0502), 0x1F0A},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The scale mode changes only the results that would pass 31 digits. (31,2)+(31,5) keeps
        // scale 5 in mode 0 and scale 4 in mode 1.
        sql_.decimal_scale_mode = c.mode;
        DataValue r = result_of(10);
        ASSERT_EQ(calc(c.code, 0, 0, {&c.a, &c.b}, r), STATUS_OK) << message();
        EXPECT_EQ(r.db_prec, c.prec);
        // The byte length of a decimal is precision / 2 + 1, so 0x0602 gives 6 / 2 + 1 = 4 bytes.
        // The uint16_t cast keeps a precision byte of 0x80 or above from going negative.
        EXPECT_EQ(r.db_length, (static_cast<uint16_t>(c.prec) >> 8) / 2 + 1);
    }
}

TEST_F(CalclenTest, DecimalOfOneOperand)
{
    struct Case {
        int32_t code;
        Val a;
        int16_t flag;
        int16_t prec;
    } cases[] = {
        {ADI_DECAVG, Val(10, 3, 0x0502), 0, 0x1F03},
        {ADI_DECAVG, Val(10, 3, 0x0502), 1, 0x2603},  // 38 digits asked for
        {ADI_DECSUM, Val(10, 3, 0x0502), 0, 0x1F02},
        {ADI_DECINT, Val(30, 4), 0, 0x0B00},
        {ADI_DECROUND, Val(10, 3, 0x0502), 0, 0x0602},
        {ADI_DECCEILFL, Val(10, 3, 0x0502), 0, 0x0500},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.code);
        DataValue r = result_of(10);
        ASSERT_EQ(calc(c.code, 0, 0, {&c.a}, r, c.flag), STATUS_OK) << message();
        EXPECT_EQ(r.db_prec, c.prec);
    }
    // The second operand carries the wanted precision and scale as an integer: 0x0C04 is (12,4),
    // and 12 / 2 + 1 gives length 7.
    Val a(10, 3, 0x0502), enc = Val::integer(0x0C04, 2);
    DataValue r = result_of(10);
    ASSERT_EQ(calc(ADI_DECFUNC, 0, 0, {&a, &enc}, r), STATUS_OK);
    EXPECT_EQ(r.db_prec, 0x0C04);
    EXPECT_EQ(r.db_length, 7);
    // An operand without data gives the rule no encoded precision to read, so the call is refused
    // with BAD_DTLEN.
    Val no_data(30, 2);
    EXPECT_EQ(calc(ADI_DECFUNC, 0, 0, {&a, &no_data}, r), STATUS_ERROR);
    EXPECT_EQ(err(), E_ADF2005_BAD_DTLEN);
    // An integer of width 3 is refused here and under PRINT below. Integer operands in these cases
    // use widths 1, 2, 4 and 8.
    Val int3(30, 3);
    EXPECT_EQ(calc(ADI_DECIMUL, 0, 0, {&a, &int3}, r), STATUS_ERROR);
    EXPECT_EQ(err(), E_ADF2005_BAD_DTLEN);
}

TEST_F(CalclenTest, PrintWidths)
{
    struct Case {
        int32_t code;
        Val a;
        int32_t length;
    } cases[] = {
        {ADI_PRINT, Val(10, 3, 0x0500), 6}, {ADI_PRINT, Val(10, 3, 0x0502), 7},
        {ADI_PRINT, Val(10, 2, 0x0202), 5}, {ADI_PRINT, Val(30, 4), 13},
        {ADI_PRINT, Val(-30, 9), 20},       {ADI_TPRINT, Val(31, 8), 12},
        {ADI_NPRINT, Val(30, 2), 12},       {ADI_NTPRINT, Val(30, 1), 14},
    };
    for (auto &c : cases) {
        DataValue r = result_of(21);
        ASSERT_EQ(calc(c.code, 0, 0, {&c.a}, r), STATUS_OK) << message();
        EXPECT_EQ(r.db_length, c.length) << c.code;
    }
    // A char operand has a valid length but is not a type PRINT accepts, so its error code differs
    // from the width-3 integer's.
    Val int3(30, 3), chr(20, 4);
    DataValue r = result_of(20);
    EXPECT_EQ(calc(ADI_PRINT, 0, 0, {&int3}, r), STATUS_ERROR);
    EXPECT_EQ(err(), E_ADF2005_BAD_DTLEN);
    EXPECT_EQ(calc(ADI_PRINT, 0, 0, {&chr}, r), STATUS_ERROR);
    EXPECT_EQ(err(), E_ADF2021_BAD_DT_FOR_PRINT);
}

TEST_F(CalclenTest, CharacterSetConversions)
{
    struct Case {
        const char *set;
        int32_t code;
        Val a;
        int16_t rtype, rcoll;
        int16_t normal_form;
        int32_t length;
    } cases[] = {
        {"UTF8", ADI_UTOC, Val(26, 20), 20, 0, 1, 40},
        {"UTF8", ADI_UTOC, Val(26, 20), 20, 8, 1, 10},
        {"ISO88591", ADI_UTOC, Val(26, 20), 20, 0, 1, 10},
        {"GBK", ADI_UTOC, Val(26, 20), 20, 0, 1, 20},
        {"UTF8", ADI_UTOC, Val(26, 20000), 20, 0, 1, 16000},
        {"UTF8", ADI_UTOC_EXT, Val(26, 20000), 20, 0, 1, 40000},
        {"UTF8", ADI_UTOVARC, Val(26, 20), 21, 0, 1, 42},
        {"UTF8", ADI_VARUTOC, Val(27, 22), 20, 0, 1, 40},
        {"UTF8", ADI_VARUTOVARC, Val(27, 2), 21, 0, 1, 3},
        {"UTF8", ADI_CTOU, Val(20, 10), 26, 0, 1, 20},
        {"UTF8", ADI_CTOU, Val(20, 10), 26, 0, 0, 80},  // decomposition may grow 4 times
        {"UTF8", ADI_CTOU, Val(21, 12), 27, 0, 1, 22},
        {"UTF8", ADI_CTOU, Val(23, 1), 26, 0, 1, 2},
        {"UTF8", ADI_CTOVARU, Val(20, 10), 27, 0, 1, 22},
        {"UTF8", ADI_VARCTOU, Val(24, 12), 26, 0, 1, 10},
        {"UTF8", ADI_VARCTOVARU, Val(21, 2), 27, 0, 1, 4},
        {"UTF8", ADI_CTOVARC, Val(20, 10), 21, 0, 1, 42},
        {"UTF8", ADI_VARCTOC, Val(21, 12), 20, 8, 1, 10},
        {"UTF8", ADI_VARCTOVARC, Val(21, 12), 21, 0, 1, 42},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.set) + " " + dft_data2[c.code > 90 ? c.code - 907 : c.code]);
        ASSERT_EQ(CMset_charset(c.set), OK);
        // Each case sets normal_form. With 0 the CTOU case expects 80 rather than 20 (see that
        // case's comment).
        sql_.normal_form = c.normal_form;
        // A result with collation 8 is given one byte per character, so 20 units become 10 instead
        // of 40.
        DataValue r = result_of(c.rtype, c.rcoll);
        ASSERT_EQ(calc(c.code, 0, 0, {&c.a}, r), STATUS_OK) << message();
        EXPECT_EQ(r.db_length, c.length);
        EXPECT_EQ(r.db_prec, 0);
    }
}

// ---- refusals and clamps --------------------------------------------------

TEST_F(CalclenTest, CodesNotEvaluatedAreRefused)
{
    Val a(21, 10), b(21, 10);
    // Each of these codes, including 0 and -1, is refused with a message that names the code. The
    // result's length stays as it was.
    for (int32_t code : {0, 22, 57, 58, 77, 78, 91, 997, 1005, -1}) {
        DataValue r = result_of(21);
        EXPECT_EQ(calc(code, 0, 0, {&a, &b}, r), STATUS_ERROR) << code;
        EXPECT_EQ(err(), E_ADF2020_BAD_LENSPEC);
        EXPECT_EQ(message(), "length rule " + std::to_string(code) + " cannot be evaluated here");
        EXPECT_EQ(r.db_length, -7);  // untouched
    }
}

TEST_F(CalclenTest, OperandsPastTheGivenOnesAreNeverRead)
{
    // Each call passes one operand (an array of one pointer); the codes
    // read a second one.
    Val a(21, 10);
    for (int32_t code : {ADI_O2, ADI_TSUM, ADI_LONGER, ADI_DECADD, ADI_DECFUNC, ADI_LISTAGG}) {
        DataValue r = result_of(21);
        EXPECT_EQ(calc(code, 0, 0, {&a}, r), STATUS_ERROR) << code;
        EXPECT_EQ(err(), E_ADF2020_BAD_LENSPEC);
    }
    // No operand at all for a rule over operand 0.
    DataValue r = result_of(21);
    EXPECT_EQ(calc(ADI_O1, 0, 0, {}, r), STATUS_ERROR);
    EXPECT_EQ(err(), E_ADF2020_BAD_LENSPEC);
}

TEST_F(CalclenTest, UnknownOperandLength)
{
    // A length of -1 marks an operand whose length is unknown, and every rule here refuses it.
    Val absent(21, -1), a(21, 10);
    for (int32_t code : {ADI_O1, ADI_O1CT, ADI_UTOC, ADI_PRINT}) {
        DataValue r = result_of(21);
        EXPECT_EQ(calc(code, 0, 0, {&absent}, r), STATUS_ERROR) << code;
        EXPECT_EQ(err(), E_ADF2022_UNKNOWN_LENGTH);
    }
    DataValue r = result_of(21);
    EXPECT_EQ(calc(ADI_TSUM, 0, 0, {&a, &absent}, r), STATUS_ERROR);
    EXPECT_EQ(err(), E_ADF2022_UNKNOWN_LENGTH);
    // RESLEN keeps a length the caller already gave, together with its precision, and refuses a
    // caller's -1.
    DataValue keep = result_of(21);
    keep.db_length = -1;
    EXPECT_EQ(calc(ADI_RESLEN, 0, 0, {&a}, keep), STATUS_ERROR);
    EXPECT_EQ(err(), E_ADF2022_UNKNOWN_LENGTH);
    keep.db_length = 55;
    keep.db_prec = 3;
    EXPECT_EQ(calc(ADI_RESLEN, 0, 0, {&a}, keep), STATUS_OK);
    EXPECT_EQ(keep.db_length, 55);
    EXPECT_EQ(keep.db_prec, 3);
    // DATE2DATE from a varchar into char has no date operand to take a length from.
    DataValue bad = result_of(20);
    EXPECT_EQ(calc(ADI_DATE2DATE, 0, 0, {&a}, bad), STATUS_ERROR);
    EXPECT_EQ(err(), E_ADF2022_UNKNOWN_LENGTH);
}

TEST_F(CalclenTest, LargeOperandsNeverWrap)
{
    const int32_t big = INT32_MAX;
    struct Case {
        const char *what;
        int32_t code;
        int32_t la, lb;
        int32_t status;
        int32_t length;  // when OK
    } cases[] = {
        {"TSUM bounded", ADI_TSUM, big, big, STATUS_OK, 16002},
        {"SUMV bounded", ADI_SUMV, big, big, STATUS_OK, 16002},
        {"CSUM bounded", ADI_CSUM, big, big, STATUS_OK, 16000},
        {"CTSUM bounded", ADI_CTSUM, big, big, STATUS_OK, 16000},
        {"UTOC bounded", ADI_UTOC, big, 0, STATUS_OK, 16000},
        {"PATCOMP bounded", ADI_PATCOMP, big, 0, STATUS_OK, 32002},
        {"SUMT has no bound", ADI_SUMT, big, big, STATUS_ERROR, 0},
        {"BIT2CHAR has no bound", ADI_BIT2CHAR, big, 0, STATUS_ERROR, 0},
        {"UTOC_EXT has no bound", ADI_UTOC_EXT, big, 0, STATUS_ERROR, 0},
        {"DIFFERENCE below zero", ADI_DIFFERENCE, 5, 9, STATUS_ERROR, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The UTOC rules get a type-26 operand. All other cases get varchars.
        Val a(c.code == ADI_UTOC || c.code == ADI_UTOC_EXT ? 26 : 21, c.la), b(21, c.lb);
        std::vector<Val *> ops{&a};
        // An lb of 0 means the case passes a single operand.
        if (c.lb != 0) ops.push_back(&b);
        DataValue r = result_of(c.code == ADI_BIT2CHAR ? 20 : 21);
        ASSERT_EQ(calc(c.code, 0, 0, ops, r), c.status) << message();
        if (c.status == STATUS_OK)
            EXPECT_EQ(r.db_length, c.length);
        else
            EXPECT_EQ(err(), E_ADF2020_BAD_LENSPEC);
    }
    // A substring count of 8 bytes above the i32 range.
    Val text(21, 102), count = Val::integer(INT64_C(1) << 40, 8);
    DataValue r = result_of(21);
    ASSERT_EQ(calc(ADI_MIN_O1_OLASTLEN, 0, 0, {&text, &count}, r), STATUS_OK);
    EXPECT_EQ(r.db_length, 102);
}

TEST_F(CalclenTest, BoundsFollowTheUtf8TestOfTheOperand)
{
    struct Case {
        const char *set;
        int16_t coll;
        int32_t tsum;  // bound of a long sum
    } cases[] = {
        {"UTF8", 0, 16002},     {"UTF8", 8, 32002},
        {"UTF8", 7, 32002},     {"UTF8", 0x21, 16002},  // only the low five bits name the collation
        {"ISO88591", 0, 32002}, {"ISO88591", 1, 16002},
        {"GBK", 6, 16002},      {"GBK", 3, 32002},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.set) + " collation " + std::to_string(c.coll));
        ASSERT_EQ(CMset_charset(c.set), OK);
        // Only operand a varies its collation, so the bound follows the first operand. 16002 and
        // 32002 are the halved and full string limits plus the count.
        Val a(21, 30000, 0, c.coll), b(21, 30000);
        DataValue r = result_of(21);
        ASSERT_EQ(calc(ADI_TSUM, 0, 0, {&a, &b}, r), STATUS_OK);
        EXPECT_EQ(r.db_length, c.tsum);
    }
}

// ---- cast and indirect rules ----------------------------------------------

TEST_F(CalclenTest, CastTakesItsPrecisionOperand)
{
    Val ts(9, 14), p2 = Val::integer(6, 2), p4 = Val::integer(3, 4);
    DataValue r = result_of(9);
    ASSERT_EQ(calc(ADI_CAST, 14, 0, {&ts, &p2}, r), STATUS_OK);
    EXPECT_EQ(r.db_length, 14);
    EXPECT_EQ(r.db_prec, 6);
    ASSERT_EQ(calc(ADI_CAST, 14, 0, {&ts, &p4}, r), STATUS_OK);
    EXPECT_EQ(r.db_prec, 3);

    // A precision that does not fit 16 bits is refused with a code of its
    // own, never with a stale one.
    for (Val bad : {Val::integer(70000, 4), Val::integer(5, 1), Val::integer(5, 8)}) {
        // A stale error code is planted so the test can show the refusal writes its own code
        // rather than leaving this one.
        sql_.err_block.err_code = 0x12345;
        DataValue keep = result_of(9);
        LengthSpec spec{ADI_CAST, 14, 0};
        DataValue *ops[2] = {&ts.dv, &bad.dv};
        EXPECT_EQ(adi_0calclen(&sql_, &spec, 2, ops, 0, &keep), STATUS_ERROR);
        EXPECT_EQ(err(), E_ADF2020_BAD_LENSPEC);
        EXPECT_EQ(keep.db_length, -7);
    }
    // A char second operand is a severe internal error, not a plain refusal.
    Val not_int(20, 2);
    not_int.with_data();
    EXPECT_EQ(calc(ADI_CAST, 14, 0, {&ts, &not_int}, r), STATUS_SEVERE);
    EXPECT_EQ(err(), E_ADF9998_INTERNAL_ERROR);
    EXPECT_EQ(message(),
              "internal error in the datatype facility: 2nd arg must be integer for ADI_CAST");
}

class IndirectTest : public CalclenTest {
protected:
    // A session instance of the operator, named by an indirect rule.
    int32_t instance_of(int16_t opid, const char *name)
    {
        // Each operator gets a session instance whose fi_id is passed as S to ADI_LEN_INDIRECT, so
        // the rule picks its length by that instance's operator.
        OperationEntry *op = reg_.add_operation(opid, name);
        FunctionInstanceDescriptor *fi =
            reg_.add_instance(op, resolve_test::descriptor(0, opid, 0, {39}, 21));
        return fi->fi_id;
    }
    // The registry is bound to the fixture's control block sql_.
    resolve_test::SessionRegistry reg_{sql_};
};

TEST_F(IndirectTest, RuleByOperatorAndOperandType)
{
    const int32_t chr = instance_of(34, "char"), vch = instance_of(79, "varchar");
    const int32_t nch = instance_of(170, "nchar"), nvch = instance_of(171, "nvarchar");
    const int32_t byt = instance_of(114, "byte"), lpad = instance_of(202, "lpad");
    const int32_t lvch = instance_of(131, "long_varchar");
    struct Case {
        const char *what;
        int32_t fi;
        std::vector<Val> ops;
        int16_t rtype;
        int32_t length;
    } cases[] = {
        {"varchar of timestamp with tz(0)", vch, {Val(18, 14, 0)}, 21, 27},
        {"varchar of timestamp with tz(3)", vch, {Val(18, 14, 3)}, 21, 31},
        {"nchar of time(6)", nch, {Val(6, 10, 6)}, 26, 30},
        {"nvarchar of time(6)", nvch, {Val(6, 10, 6)}, 27, 32},
        {"char of a varchar", chr, {Val(21, 52)}, 20, 50},
        {"char of an integer", chr, {Val(30, 4)}, 20, 13},
        {"char of a date, long form", chr, {Val(3, 12)}, 20, 25},
        {"char of a geometry", chr, {Val(57, 100)}, 20, 16000},
        {"varchar of a geometry adds the count", vch, {Val(57, 100)}, 21, 16002},
        {"byte of an nvarchar", byt, {Val(27, 22)}, 23, 20},
        {"char(x, 10) of a varchar(50)", chr, {Val(21, 52), Val::integer(10, 4)}, 20, 10},
        {"char(x, 0)", chr, {Val(21, 52), Val::integer(0, 4)}, 20, 1},
        {"varchar(x, 100000)", vch, {Val(21, 52), Val::integer(100000, 4)}, 21, 32002},
        {"nchar(x, 10)", nch, {Val(20, 52), Val::integer(10, 2)}, 26, 20},
        {"lpad(s, 0)", lpad, {Val(21, 12), Val::integer(0, 4)}, 21, 2},
        {"lpad(s, 32001)", lpad, {Val(21, 12), Val::integer(32001, 4)}, 21, 2},
        {"lpad(s, 100)", lpad, {Val(21, 12), Val::integer(100, 2)}, 21, 102},
        {"lpad(s) without a count", lpad, {Val(21, 12)}, 21, 4002},
        {"long_varchar(x, 10) into varchar", lvch, {Val(21, 12), Val::integer(10, 4)}, 21, 42},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Val *> ops;
        for (Val &v : c.ops) ops.push_back(&v);
        DataValue r = result_of(c.rtype);
        ASSERT_EQ(calc(ADI_LEN_INDIRECT, c.fi, 0, ops, r), STATUS_OK) << message();
        EXPECT_EQ(r.db_length, c.length);
    }
    // With this session flag, the char-of-a-date case expects 57 in place of the 25 above.
    sql_.session_flags = 0x1;
    Val date(3, 12);
    DataValue r = result_of(20);
    ASSERT_EQ(calc(ADI_LEN_INDIRECT, chr, 0, {&date}, r), STATUS_OK);
    EXPECT_EQ(r.db_length, 57);
}

TEST_F(IndirectTest, XhexLengthShorterThanItsText)
{
    const int32_t xhex = instance_of(443, "xhex");
    Val text(20, 8), four = Val::integer(4, 4);  // 21 bytes of hexadecimal text
    DataValue r = result_of(21);
    ASSERT_EQ(calc(ADI_LEN_INDIRECT, xhex, 0, {&text}, r), STATUS_OK);
    EXPECT_EQ(r.db_length, 21);

    // In ERROR mode a requested length of 4, shorter than the 21-byte text, is refused, and the
    // result is left at -7.
    sql_.string_truncation = ADF_TRUNC_ERROR;
    r = result_of(21);
    EXPECT_EQ(calc(ADI_LEN_INDIRECT, xhex, 0, {&text, &four}, r), STATUS_ERROR);
    EXPECT_EQ(err(), E_ADF2005_BAD_DTLEN);
    EXPECT_EQ(r.db_length, -7);

    // With truncation ignored, the same call gives 4 + 2 = 6 and leaves no error code.
    sql_.string_truncation = ADF_TRUNC_IGNORE;
    ASSERT_EQ(calc(ADI_LEN_INDIRECT, xhex, 0, {&text, &four}, r), STATUS_OK);
    EXPECT_EQ(r.db_length, 6);
    EXPECT_EQ(err(), 0);
}

TEST_F(IndirectTest, InstancesWithoutARule)
{
    const int32_t abs_fi = instance_of(28, "abs"), rep = instance_of(305, "repeat");
    const int32_t nbr = instance_of(256, "nbr");
    Val s(21, 10), i(30, 4);
    struct Case {
        const char *what;
        int32_t fi;
        Val *op;
    } cases[] = {
        {"unknown instance", 2351, &s},
        {"operator without a rule", abs_fi, &s},
        {"repeat of an integer", rep, &i},
        {"nbr of a type without dimensions", nbr, &s},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        DataValue r = result_of(21);
        EXPECT_EQ(calc(ADI_LEN_INDIRECT, c.fi, 0, {c.op}, r), STATUS_ERROR);
        EXPECT_EQ(err(), E_ADF2020_BAD_LENSPEC);
        EXPECT_EQ(message(), "length rule " + std::to_string(c.fi) + " cannot be evaluated here");
    }
}

// ---- external length routines ---------------------------------------------

struct ExternCall {
    // These fields record the last call into a stub so tests can check what the rule passed.
    int32_t calls = 0;
    int32_t opid = 0, count = 0;
    DataValue *op0 = nullptr, *op1 = nullptr, *res = nullptr;
    std::vector<DataValue *> values;
};
// The stubs are plain function pointers with no context argument, so they report through this
// global. ExternTest::SetUp resets it.
ExternCall called;

int32_t extern_length(AdfControlBlock *, int32_t opid, DataValue *op0, DataValue *op1,
                      DataValue *res)
{
    ++called.calls;
    called.opid = opid, called.op0 = op0, called.op1 = op1, called.res = res;
    res->db_length = 77;
    return STATUS_OK;
}

int32_t countvec_length(AdfControlBlock *, int32_t opid, int32_t count, DataValue **values)
{
    ++called.calls;
    called.opid = opid, called.count = count;
    called.values.assign(values, values + count);
    // WARN is returned so the test can see the routine's status passed back to the caller
    // unchanged.
    return STATUS_WARN;
}

class ExternTest : public CalclenTest {
protected:
    static constexpr int32_t kNamed = 1347;  // "=" over any two values
    void SetUp() override
    {
        CalclenTest::SetUp();
        called = ExternCall{};
        // The lookup table is copied so set_routine can change one row without touching the shared
        // table. TearDown puts the original pointer back.
        saved_lookup_ = block_->fi_lookup;
        // fi_lookup_size is divided by the row size, so it counts bytes rather than rows.
        const size_t rows =
            static_cast<size_t>(block_->fi_lookup_size) / sizeof(FunctionInstanceLookup);
        lookup_.assign(saved_lookup_, saved_lookup_ + rows);
        block_->fi_lookup = lookup_.data();
    }
    void TearDown() override
    {
        block_->fi_lookup = saved_lookup_;
        CalclenTest::TearDown();
    }
    // The named instance's length routine is looked up in its row's fl_agg_begin.
    void set_routine(ADF_ROUTINE r) { lookup_[kNamed].fl_agg_begin = r; }
    const FunctionInstanceLookup *saved_lookup_ = nullptr;
    std::vector<FunctionInstanceLookup> lookup_;
};

TEST_F(ExternTest, TheNamedInstancesRoutineAnswers)
{
    Val a(21, 10), b(30, 4), c(30, 4);
    // The stub is cast through void (*)(void) to become an ADF_ROUTINE.
    set_routine(reinterpret_cast<ADF_ROUTINE>(reinterpret_cast<void (*)(void)>(&extern_length)));
    DataValue r = result_of(21);
    ASSERT_EQ(calc(ADI_LEN_EXTERN, kNamed, 0, {&a, &b, &c}, r), STATUS_OK);
    EXPECT_EQ(called.calls, 1);
    EXPECT_EQ(called.opid, 8);
    EXPECT_EQ(called.op0, &a.dv);
    EXPECT_EQ(called.op1, &b.dv);
    EXPECT_EQ(called.res, &r);
    EXPECT_EQ(r.db_length, 77);  // as the routine left it
    // With one operand, the routine is called with a null second operand.
    ASSERT_EQ(calc(ADI_LEN_EXTERN, kNamed, 0, {&a}, r), STATUS_OK);
    EXPECT_EQ(called.op1, nullptr);

    set_routine(reinterpret_cast<ADF_ROUTINE>(reinterpret_cast<void (*)(void)>(&countvec_length)));
    EXPECT_EQ(calc(ADI_LEN_EXTERN_COUNTVEC, kNamed, 0, {&a, &b}, r), STATUS_WARN);
    // COUNTVEC passes the result first, then the operands, so two operands make a count of 3.
    EXPECT_EQ(called.count, 3);
    EXPECT_EQ(called.values, (std::vector<DataValue *>{&r, &a.dv, &b.dv}));
}

TEST_F(ExternTest, NoRoutineOrNoInstance)
{
    Val a(21, 10);
    // kNamed has no routine in the copied table until set_routine is called. 2351 has no instance,
    // and -9 cannot index a row.
    for (int32_t fi : {kNamed, 2351, -9}) {
        DataValue r = result_of(21);
        EXPECT_EQ(calc(ADI_LEN_EXTERN, fi, 0, {&a}, r), STATUS_ERROR) << fi;
        EXPECT_EQ(err(), E_ADF2020_BAD_LENSPEC);
        EXPECT_EQ(message(), "length rule " + std::to_string(fi) + " cannot be evaluated here");
    }
}

// ---- neighbours not built yet --------------------------------------------

TEST_F(CalclenTest, NeighbourRoutinesThatAreNotBuiltYetNameThemselves)
{
    // Each case reaches a routine of a family that is not linked yet; the
    // call records the internal error with that routine's name.
    Val fmt(21, 6);
    fmt.with_data();
    Val s(21, 10);
    struct Case {
        int32_t code;
        std::vector<Val *> ops;
        int16_t rtype;
        const char *routine;
    } cases[] = {
        {ADI_TRANSLIT, {&fmt}, 24, "adu_translit_utf8_len"},
        {ADI_TRANSLIT, {&s, &fmt}, 24, "adu_lenaddr"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.routine);
        DataValue r = result_of(c.rtype);
        const int32_t st = calc(c.code, 20, 0, c.ops, r);
        // A routine that has since been linked and succeeds counts as a pass.
        if (st == STATUS_OK) {
            SUCCEED() << "built now";
            continue;
        }
        EXPECT_EQ(st, STATUS_SEVERE);
        EXPECT_EQ(err(), E_ADF9998_INTERNAL_ERROR);
        EXPECT_EQ(message(), std::string("internal error in the datatype facility: ") + c.routine);
    }
}

// ---- format models ------------------------------------------------------------

class DateFormatLength : public CalclenTest {
protected:
    static Val model(const std::string &text)
    {
        // The model is a varchar: a 2-byte count in host order followed by the text, so its length
        // is the text size plus 2.
        Val v(21, static_cast<int32_t>(text.size()) + 2);
        v.with_data();
        const uint16_t n = static_cast<uint16_t>(text.size());
        std::memcpy(v.bytes.data(), &n, 2);
        std::memcpy(v.bytes.data() + 2, text.data(), text.size());
        return v;
    }
};

TEST_F(DateFormatLength, LengthsAndTypesComeFromTheModel)
{
    Val s(21, 10);
    struct Case {
        int32_t code;
        const char *text;
        int16_t rtype;
        int16_t want_type;
        int32_t want_length;
    } cases[] = {
        {ADI_TOCHARFMT, "YYYY-MM-DD", 21, 21, 12},
        {ADI_TOCHARFMT, "Day", 21, 21, 11},
        {ADI_DATEFMT, "%Y-%m-%d", 21, 21, 12},
        {ADI_DATEFMT, "%W", 21, 21, 12},
        {ADI_TODATEFMT, "HH24:MI", 39, 6, 10},
        {ADI_TODATEFMT, "YYYY-MM-DD", 39, 4, 4},
        {ADI_TODATEFMT, "YYYY-MM-DD HH24:MI", 39, 9, 14},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Val fmt = model(c.text);
        DataValue r = result_of(c.rtype);
        ASSERT_EQ(calc(c.code, 20, 0, {&s, &fmt}, r), STATUS_OK) << message();
        EXPECT_EQ(r.db_datatype, c.want_type);
        EXPECT_EQ(r.db_length, c.want_length);
    }
}

// ---- the older evaluator ----------------------------------------------------

TEST_F(CalclenTest, OlderEvaluator)
{
    // Every run uses S 9, which is the length the ADI_FIXED case expects.
    auto run = [&](int32_t code, DataValue *a, DataValue *b, int32_t *len) {
        LengthSpec spec{code, 9, 0};
        sql_.err_block.err_code = 0;
        sql_.err_block.msg_length = 0;
        return adi_calclen(&sql_, &spec, a, b, len);
    };
    Val a(21, 10), n(-21, 11), d(10, 3, 0x0502), i(30, 4), g(72, 40);
    struct Case {
        int32_t code;
        DataValue *a, *b;
        int32_t length;
    } cases[] = {
        {ADI_O1, &a.dv, nullptr, 10},      {ADI_O1, &n.dv, nullptr, 11},
        {ADI_TSUM, &a.dv, &n.dv, 19},      {ADI_SUMT, &a.dv, &a.dv, 22},
        {ADI_FIXED, nullptr, nullptr, 9},  {ADI_PRINT, &d.dv, nullptr, 7},
        {ADI_NTPRINT, &i.dv, nullptr, 28}, {ADI_O1TC, &a.dv, nullptr, 8},
        {ADI_CTSUM, &a.dv, &a.dv, 18},     {ADI_NBR, &g.dv, nullptr, 24},
        {ADI_HILBERT, &g.dv, nullptr, 12}, {ADI_2XP2, &a.dv, nullptr, 18},
        {ADI_CSUM, &a.dv, &n.dv, 21},      {ADI_O1UNORM, &a.dv, nullptr, 34},
    };
    for (auto &c : cases) {
        // len starts at -5 so a rule that fails to write it is caught.
        int32_t len = -5;
        ASSERT_EQ(run(c.code, c.a, c.b, &len), STATUS_OK) << c.code << " " << message();
        EXPECT_EQ(len, c.length) << c.code;
    }
    // Refusals.
    int32_t len = 123;
    EXPECT_EQ(run(ADI_CHAREXTRACT, &a.dv, nullptr, &len), STATUS_ERROR);
    EXPECT_EQ(err(), E_ADF2020_BAD_LENSPEC);
    EXPECT_EQ(run(ADI_DECADD, &d.dv, &d.dv, &len), STATUS_ERROR);
    EXPECT_EQ(err(), E_ADF2020_BAD_LENSPEC);
    EXPECT_EQ(run(ADI_LONGER, &a.dv, nullptr, &len), STATUS_ERROR);
    EXPECT_EQ(err(), E_ADF2022_UNKNOWN_LENGTH);
    EXPECT_EQ(run(ADI_O1, nullptr, nullptr, &len), STATUS_ERROR);
    EXPECT_EQ(err(), E_ADF2022_UNKNOWN_LENGTH);
    EXPECT_EQ(run(ADI_NBR, &i.dv, nullptr, &len), STATUS_SEVERE);
    EXPECT_EQ(message(), "internal error in the datatype facility: ADI_NBR GEOM Dimension");
    EXPECT_EQ(run(ADI_HILBERT, &i.dv, nullptr, &len), STATUS_SEVERE);
    EXPECT_EQ(message(), "internal error in the datatype facility: ADI_HILBERT GEOM Dimension");
    // None of the refusals above changed len.
    EXPECT_EQ(len, 123);
    // Given lengths are kept as they are, without the null byte.
    len = 40;
    // Given lengths are kept for the nullable operand n as well.
    EXPECT_EQ(run(ADI_RESLEN, &n.dv, nullptr, &len), STATUS_OK);
    EXPECT_EQ(len, 40);
    EXPECT_EQ(run(ADI_RSLNO1CT, &n.dv, nullptr, &len), STATUS_OK);
    EXPECT_EQ(len, 40);
    // A given length of 1 is not kept by RSLNO1CT, and the result falls back to n's 11 plus 2,
    // which is 13.
    len = 1;
    EXPECT_EQ(run(ADI_RSLNO1CT, &n.dv, nullptr, &len), STATUS_OK);
    EXPECT_EQ(len, 13);
    // A given length of -1 is refused as unknown.
    len = -1;
    EXPECT_EQ(run(ADI_RESLEN, &a.dv, nullptr, &len), STATUS_ERROR);
    EXPECT_EQ(err(), E_ADF2022_UNKNOWN_LENGTH);
}

}  // namespace
