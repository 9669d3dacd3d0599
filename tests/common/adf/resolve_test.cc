// Operator resolution over the test registry and session operators.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "adf.h"
#include "adires.h"
#include "resolve_fixture.h"

namespace {

using resolve_test::descriptor;
using resolve_test::RegistryTest;
using resolve_test::SessionRegistry;

ResolveBlock request(int16_t opid, std::vector<int16_t> args)
{
    ResolveBlock rb{};
    rb.rb_opid = opid;
    rb.rb_numargs = static_cast<int16_t>(args.size());
    for (size_t i = 0; i < args.size(); ++i) rb.rb_dtargs[i] = args[i];
    return rb;
}

class ResolveTest : public RegistryTest {
protected:
    // Resolves and returns the chosen instance id, or -1000 - status.
    int32_t resolve(AdfControlBlock &cb, int16_t opid, std::vector<int16_t> args)
    {
        ResolveBlock rb = request(opid, args);
        const int32_t status = adi_resolve(&cb, &rb, 0);
        if (status != STATUS_OK) {
            EXPECT_EQ(rb.rb_fidesc, nullptr);
            return -1000 - status;
        }
        EXPECT_NE(rb.rb_fidesc, nullptr);
        return rb.rb_fidesc != nullptr ? rb.rb_fidesc->fi_id : -1;
    }
};

constexpr int32_t kFailed = -1000 - STATUS_ERROR;

TEST_F(ResolveTest, ArgumentCountIsCheckedBeforeAnyType)
{
    ResolveBlock rb = request(8, {});
    for (int16_t n : {int16_t(18), int16_t(-1), int16_t(32767), int16_t(-32768)}) {
        rb.rb_numargs = n;
        rb.rb_fidesc = reinterpret_cast<const FunctionInstanceDescriptor *>(&rb);
        EXPECT_EQ(adi_resolve(&sql_, &rb, 0), STATUS_ERROR) << n;
        EXPECT_EQ(sql_.err_block.err_code, E_ADF2060_BAD_NUMARGS) << n;
        EXPECT_EQ(rb.rb_fidesc, nullptr);
    }
    // 17 is a valid count: the arguments are read (and here refused).
    rb.rb_numargs = 17;
    for (auto &t : rb.rb_dtargs) t = 30;
    EXPECT_EQ(adi_resolve(&sql_, &rb, 0), STATUS_ERROR);
    EXPECT_EQ(sql_.err_block.err_code, E_ADF2061_BAD_OP_COUNT);
}

TEST_F(ResolveTest, UnknownTypesAndOperators)
{
    struct Case {
        int16_t opid;
        std::vector<int16_t> args;
        int32_t code;
    } cases[] = {
        {8, {30, 9999}, E_ADF2004_BAD_DTID},
        {8, {30, 8100}, E_ADF2004_BAD_DTID},  // ids between the ranges have no index
        {8, {0, 30}, E_ADF2004_BAD_DTID},
        {8, {30, 142}, E_ADF2004_BAD_DTID},
        {9999, {30}, E_ADF2002_BAD_OPID},
        {394, {30, 30}, E_ADF2062_NO_FUNC_FOUND},  // an operation without instances
        {436, {22}, E_ADF2062_NO_FUNC_FOUND},      // reverse refuses long types
    };
    for (const auto &c : cases) {
        EXPECT_EQ(resolve(sql_, c.opid, c.args), kFailed) << c.opid;
        EXPECT_EQ(sql_.err_block.err_code, c.code) << c.opid;
    }
}

TEST_F(ResolveTest, DateResolvesAmongAnsidateOrOrvanedate)
{
    EXPECT_EQ(resolve(sql_, 40, {21}), 1626);
    sql_.compat_flags = 0x2;
    EXPECT_EQ(resolve(sql_, 40, {21}), 1625);
    EXPECT_EQ(resolve(sql_, 40, {-21}), 1625);
}

TEST_F(ResolveTest, LongConcatenationIsFixedByTheTypes)
{
    struct Case {
        int16_t opid;
        int16_t a, b;
        int32_t id;
    } cases[] = {
        {3, 22, 22, 714},  {3, 22, 26, 929},  {35, 25, 21, 732}, {3, 21, 25, 729},
        {35, 22, 20, 713}, {35, 28, 20, 903}, {3, 20, -28, 929}, {35, 25, 27, 903},
    };
    for (const auto &c : cases)
        EXPECT_EQ(resolve(sql_, c.opid, {c.a, c.b}), c.id) << c.opid << ": " << c.a << "," << c.b;
}

TEST_F(ResolveTest, SqlComparisonOfNumberWithString)
{
    EXPECT_EQ(resolve(sql_, 8, {30, 21}), 1347);
    EXPECT_EQ(resolve(sql_, 8, {-20, 31}), 1347);
    EXPECT_EQ(resolve(sql_, 0, {10, 26}), 1348);
    EXPECT_NE(resolve(sql_, 8, {5, 21}), 1347);    // not for money
    EXPECT_NE(resolve(sql_, 8, {30, 22}), 1347);   // nor for long strings
    EXPECT_NE(resolve(quel_, 8, {30, 21}), 1347);  // hidden in QUEL
}

TEST_F(ResolveTest, NetworkAddressComparisons)
{
    EXPECT_EQ(resolve(sql_, 8, {66, 20}), 1622);
    EXPECT_EQ(resolve(sql_, 8, {21, 66}), 1622);
    EXPECT_EQ(resolve(sql_, 8, {67, 66}), 1623);
    EXPECT_EQ(resolve(sql_, 8, {66, 67}), 1623);
}

TEST_F(ResolveTest, ExactCandidateIsTakenAtOnce)
{
    EXPECT_EQ(resolve(sql_, 8, {30, 30}), 6);
    EXPECT_EQ(resolve(sql_, 8, {-21, 21}), 235);
    EXPECT_EQ(resolve(quel_, 8, {31, 31}), 3);
    // int = float: the (integer, float) comparison.
    EXPECT_EQ(resolve(sql_, 8, {30, 31}), 5);
}

TEST_F(ResolveTest, CoercionCountsDecide)
{
    // char = varchar under QUEL: both equal-type instances need one
    // coercion; the QUEL weights prefer char (10) to varchar (11).
    EXPECT_EQ(resolve(quel_, 8, {20, 21}), 234);
}

TEST_F(ResolveTest, DateFamilyArgumentsFindTheFamilyRoot)
{
    EXPECT_EQ(resolve(sql_, 3, {4, 33}), 48);
    EXPECT_EQ(resolve(sql_, 3, {9, 34}), 48);
    EXPECT_EQ(resolve(sql_, 8, {4, 9}), 1621);
}

TEST_F(ResolveTest, ExplicitCoercionRequestScansEqualParameterComparisons)
{
    ResolveBlock rb = request(ADI_RESOLVE_CAST, {30, 21});
    ASSERT_EQ(adi_resolve(&sql_, &rb, 0), STATUS_OK);
    ASSERT_NE(rb.rb_fidesc, nullptr);
    EXPECT_EQ(rb.rb_fidesc->fi_opid, 8);
    EXPECT_EQ(rb.rb_fidesc->fi_dtarg[0], rb.rb_fidesc->fi_dtarg[1]);
    EXPECT_NE(rb.rb_fidesc->fi_dtarg[0], ADI_ANY_TYPE);
    EXPECT_EQ(rb.rb_fidesc->fi_id, 235);  // varchar ranks before integer in SQL
    // A long source asks the coercion table directly: a pair without a
    // coercion fails, one with a coercion gets it.
    rb = request(ADI_RESOLVE_IMPLICIT_COERCION, {22, 30});
    EXPECT_EQ(adi_resolve(&sql_, &rb, 0), STATUS_ERROR);
    EXPECT_EQ(sql_.err_block.err_code, E_ADF2009_NOCOERCION);
    EXPECT_EQ(rb.rb_fidesc, nullptr);
    rb = request(ADI_RESOLVE_IMPLICIT_COERCION, {22, 21});
    ASSERT_EQ(adi_resolve(&sql_, &rb, 0), STATUS_OK);
    ASSERT_NE(rb.rb_fidesc, nullptr);
    EXPECT_EQ(rb.rb_fidesc->fi_type, ADI_COERCION);
    EXPECT_EQ(rb.rb_fidesc->fi_dtresult, 21);
}

TEST_F(ResolveTest, SessionFlagExcludesVarbyteToNumber)
{
    struct Case {
        int16_t opid;
        int32_t id;
    } cases[] = {{52, 552}, {50, 957}, {51, 958}, {174, 959}, {48, 960}, {49, 961}};
    for (const auto &c : cases) {
        sql_.session_flags = 0;
        EXPECT_EQ(resolve(sql_, c.opid, {24}), c.id) << c.opid;
        sql_.session_flags = ADF_SESSION_NO_VARBYTE_NUMBER;
        EXPECT_NE(resolve(sql_, c.opid, {24}), c.id) << c.opid;
    }
}

TEST_F(ResolveTest, MetaTypeArguments)
{
    // An array argument must be followed by its descriptor (byte).
    EXPECT_EQ(resolve(sql_, 8, {96, 30}), -1000 - E_ADF2066_META_ARGUMENT);
    EXPECT_EQ(resolve(sql_, 8, {30, 96}), -1000 - E_ADF2066_META_ARGUMENT);
    EXPECT_EQ(sql_.err_block.err_code, 0) << "nothing is recorded";
    // An operator over meta types needs the descriptor last.
    SessionRegistry reg(sql_);
    OperationEntry *vec = reg.add_operation(-6, "vec", ADI_NORMAL, 0x400);
    const FunctionInstanceDescriptor *fi =
        reg.add_instance(vec, descriptor(0, -6, 0, {96, 23, 30, 23}, 30));
    EXPECT_EQ(resolve(sql_, -6, {30}), -1000 - E_ADF2065_META_OPERATOR);
    EXPECT_EQ(resolve(sql_, -6, {30, 96, 23}), -1000 - E_ADF2065_META_OPERATOR);
    EXPECT_EQ(resolve(sql_, -6, {96, 30, 23}), -1000 - E_ADF2066_META_ARGUMENT);
    EXPECT_EQ(sql_.err_block.err_code, 0);
    EXPECT_EQ(resolve(sql_, -6, {96, 23}), -1000 - E_ADF2065_META_OPERATOR);
    EXPECT_EQ(resolve(sql_, -6, {96, 23, 30, 23}), fi->fi_id);
}

TEST_F(ResolveTest, NoCandidateExaminedOrMatched)
{
    // "=" has no five-argument instance: nothing examined.
    EXPECT_EQ(resolve(sql_, 8, {30, 30, 30, 30, 30}), kFailed);
    EXPECT_EQ(sql_.err_block.err_code, E_ADF2061_BAD_OP_COUNT);
    // Examined, none matched: an object key against an integer.
    EXPECT_EQ(resolve(sql_, 8, {11, 30}), kFailed);
    EXPECT_EQ(sql_.err_block.err_code, E_ADF2062_NO_FUNC_FOUND);
}

class SessionResolveTest : public ResolveTest {
protected:
    void SetUp() override
    {
        ResolveTest::SetUp();
        reg_ = std::make_unique<SessionRegistry>(sql_);
        op_ = reg_->add_operation(-6, "f");
    }
    // Instances are visited in the order they are added here.
    void add(FunctionInstanceDescriptor d) { pending_.push_back(d); }
    void install()
    {
        for (auto it = pending_.rbegin(); it != pending_.rend(); ++it)
            installed_.insert(installed_.begin(), reg_->add_instance(op_, *it));
    }
    int32_t ordinal(int32_t id) const
    {
        for (size_t i = 0; i < installed_.size(); ++i)
            if (installed_[i]->fi_id == id) return static_cast<int32_t>(i);
        return -1;
    }
    std::unique_ptr<SessionRegistry> reg_;
    OperationEntry *op_ = nullptr;
    std::vector<FunctionInstanceDescriptor> pending_;
    std::vector<const FunctionInstanceDescriptor *> installed_;
};

TEST_F(SessionResolveTest, Utf16ParametersNeedAUtf16Argument)
{
    add(descriptor(0, -6, 0, {26}, 26));
    install();
    EXPECT_EQ(resolve(sql_, -6, {20}), kFailed);
    EXPECT_EQ(sql_.err_block.err_code, E_ADF2062_NO_FUNC_FOUND);
    EXPECT_EQ(ordinal(resolve(sql_, -6, {26})), 0);
}

TEST_F(SessionResolveTest, FamilyMatchingInstanceIsNeverChosen)
{
    add(descriptor(0, -6, FI_FLAG_FAMILY_MATCH, {4}, 4));
    add(descriptor(0, -6, 0, {3}, 3));
    install();
    EXPECT_EQ(resolve(sql_, -6, {4}), kFailed);
    EXPECT_EQ(sql_.err_block.err_code, E_ADF2062_NO_FUNC_FOUND);
    EXPECT_EQ(ordinal(resolve(sql_, -6, {9})), 1);
}

TEST_F(SessionResolveTest, TieBreakKeepsTheLowerStorageClass)
{
    // Object key (no storage class) and long-byte locator (4): both byte
    // class, both weight 0, both one coercion away from a byte argument.
    uint8_t *map = block_->dt_index[23]->dt_coerce_sql;
    uint8_t saved[ADI_COERCE_MAP_BYTES];
    std::memcpy(saved, map, sizeof saved);
    struct Restore {
        uint8_t *map;
        const uint8_t *saved;
        ~Restore() { std::memcpy(map, saved, ADI_COERCE_MAP_BYTES); }
    } restore{map, saved};
    for (int ix : {11, 35}) map[ix / 8] = static_cast<uint8_t>(map[ix / 8] | (1u << (ix % 8)));
    for (bool locator_first : {true, false}) {
        pending_.clear();
        installed_.clear();
        reg_ = std::make_unique<SessionRegistry>(sql_);
        sql_.lowest_session_fiid = -4;
        op_ = reg_->add_operation(-6, "f");
        add(descriptor(0, -6, 0, {locator_first ? int16_t(35) : int16_t(11)}, 30));
        add(descriptor(0, -6, 0, {locator_first ? int16_t(11) : int16_t(35)}, 30));
        install();
        const int32_t id = resolve(sql_, -6, {23});
        ASSERT_GE(ordinal(id), 0) << id;
        EXPECT_EQ(installed_[ordinal(id)]->fi_dtarg[0], 11) << locator_first;
    }
}

TEST_F(SessionResolveTest, ArgumentCountsAndExactParameters)
{
    add(descriptor(0, -6, FI_FLAG_VARARGS, {55}, 30));
    add(descriptor(0, -6, FI_FLAG_EXACT_FIRST, {31, 31}, 31));
    add(descriptor(0, -6, 0, {21, 21}, 21));
    install();
    EXPECT_EQ(ordinal(resolve(sql_, -6, {55, 30, 21})), 0);  // more arguments accepted
    EXPECT_EQ(resolve(sql_, -6, {}), kFailed);
    EXPECT_EQ(sql_.err_block.err_code, E_ADF2061_BAD_OP_COUNT);
    // integer to float would do, but the first parameter must be exact;
    // the varchar instance takes two coercions instead.
    EXPECT_EQ(ordinal(resolve(sql_, -6, {30, 30})), 2);
    EXPECT_EQ(ordinal(resolve(sql_, -6, {31, 30})), 1);
}

TEST_F(SessionResolveTest, Utf16AffinityOutweighsRank)
{
    // nvarchar argument coercible to char and to long nvarchar.
    uint8_t *map = block_->dt_index[27]->dt_coerce_sql;
    uint8_t saved[ADI_COERCE_MAP_BYTES];
    std::memcpy(saved, map, sizeof saved);
    struct Restore {
        uint8_t *map;
        const uint8_t *saved;
        ~Restore() { std::memcpy(map, saved, ADI_COERCE_MAP_BYTES); }
    } restore{map, saved};
    for (int ix : {20, 28}) map[ix / 8] = static_cast<uint8_t>(map[ix / 8] | (1u << (ix % 8)));
    add(descriptor(0, -6, 0, {20}, 20));
    add(descriptor(0, -6, 0, {28}, 28));
    install();
    // char ranks better (6 against 17) but long nvarchar is UTF-16.
    EXPECT_EQ(ordinal(resolve(sql_, -6, {27})), 1);
}

TEST_F(SessionResolveTest, EqualCandidatesAreAmbiguous)
{
    // Two instances of the same parameters and rank: neither wins.
    add(descriptor(0, -6, 0, {30}, 30));
    add(descriptor(0, -6, 0, {30}, 30));
    install();
    EXPECT_EQ(resolve(sql_, -6, {21}), kFailed);
    EXPECT_EQ(sql_.err_block.err_code, E_ADF2063_FUNC_AMBIGUOUS);
}

TEST_F(SessionResolveTest, SessionInstancesBeforeBuiltinOnes)
{
    // A session instance of "=" over (30, 30) is found before the table's.
    OperationEntry *eq = reg_->add_operation(8, "=", ADI_COMPARISON);
    const FunctionInstanceDescriptor *mine =
        reg_->add_instance(eq, descriptor(0, 8, 0, {30, 30}, 38, ADI_COMPARISON));
    EXPECT_EQ(resolve(sql_, 8, {30, 30}), mine->fi_id);
    EXPECT_EQ(resolve(sql_, 8, {31, 31}), 3);  // the chain goes on into the table
}

// Operator-specific rules, each shown by the same two candidates resolved
// under the operator and under a session operator of no special meaning.
class OperatorRuleTest : public ResolveTest {
protected:
    // Coercion-map bits set for one test; the rows come back afterwards.
    void allow(int16_t from, int16_t to)
    {
        DatatypeEntry *row = block_->dt_index[from];
        bool kept = false;
        for (const auto &s : saved_) kept = kept || s.first == row;
        if (!kept) saved_.push_back({row, *row});
        row->dt_coerce_sql[to / 8] =
            static_cast<uint8_t>(row->dt_coerce_sql[to / 8] | (1u << (to % 8)));
    }
    void forbid(int16_t from, int16_t to)
    {
        DatatypeEntry *row = block_->dt_index[from];
        bool kept = false;
        for (const auto &s : saved_) kept = kept || s.first == row;
        if (!kept) saved_.push_back({row, *row});
        row->dt_coerce_sql[to / 8] =
            static_cast<uint8_t>(row->dt_coerce_sql[to / 8] & ~(1u << (to % 8)));
    }
    void TearDown() override
    {
        for (auto &[row, copy] : saved_) *row = copy;
        ResolveTest::TearDown();
    }
    // Registers the candidates as session instances of opid, visited in the
    // given order, and returns the index of the chosen one (-1 for none).
    int32_t chosen(int16_t opid, uint8_t kind, std::vector<int16_t> args,
                   const std::vector<FunctionInstanceDescriptor> &candidates)
    {
        AdfControlBlock cb = resolve_test::make_session(ADF_SQL);
        SessionRegistry reg(cb);
        OperationEntry *op = reg.add_operation(opid, "op", kind);
        std::vector<const FunctionInstanceDescriptor *> added;
        for (auto it = candidates.rbegin(); it != candidates.rend(); ++it)
            added.insert(added.begin(), reg.add_instance(op, *it));
        const int32_t id = resolve(cb, opid, args);
        for (size_t i = 0; i < added.size(); ++i)
            if (added[i]->fi_id == id) return static_cast<int32_t>(i);
        return -1;
    }
    std::vector<std::pair<DatatypeEntry *, DatatypeEntry>> saved_;
};

TEST_F(OperatorRuleTest, SqlPlusCountsNumberToStringCoercionsTwice)
{
    // integer + X: p = (X, X) coerces the integer to X; q = (integer,
    // boolean) coerces X to boolean.  Both one coercion and p ranks better,
    // but under "+" a number made into a byte, character, UTF-16 or network
    // value counts twice.  With an nchar X the UTF-16 preference would keep
    // p (visited second) were it not dropped by that coercion.
    struct Case {
        int16_t x;
        bool doubled;
    } cases[] = {{21, true}, {23, true}, {26, true}, {66, true}, {4, false}};
    for (const auto &c : cases) {
        allow(30, c.x);
        allow(c.x, 38);
        // The built-in integer, float, decimal and money sums stay out of
        // the contest.
        for (int16_t number : {30, 31, 10, 5}) forbid(c.x, number);
        const auto p = descriptor(0, 0, 0, {c.x, c.x}, c.x, ADI_OPERATOR);
        const auto q = descriptor(0, 0, 0, {30, 38}, 30, ADI_OPERATOR);
        const int32_t winner = c.doubled ? 1 : 0;
        EXPECT_EQ(chosen(3, ADI_OPERATOR, {30, c.x}, {p, q}), winner) << c.x;
        EXPECT_EQ(chosen(3, ADI_OPERATOR, {30, c.x}, {q, p}), 1 - winner) << c.x;
        EXPECT_EQ(chosen(-6, ADI_OPERATOR, {30, c.x}, {p, q}), 0) << c.x;
        EXPECT_EQ(chosen(-6, ADI_OPERATOR, {30, c.x}, {q, p}), 1) << c.x;
    }
}

TEST_F(OperatorRuleTest, SqlMinusCountsACoercionOfTheFirstOperandOfDateArithmetic)
{
    // Each case: p ranks better than q; under "-" a coercion of the first
    // operand for an instance with a date/time parameter counts twice.
    allow(21, 4);
    allow(30, 4);
    allow(30, 38);
    allow(21, 38);
    // The built-in money, integer, float and decimal differences stay out
    // of the contest.
    forbid(21, 5);
    forbid(30, 5);
    allow(21, 31);
    forbid(21, 30);
    forbid(21, 10);
    forbid(30, 31);
    struct Case {
        std::vector<int16_t> args;
        std::vector<int16_t> p, q;  // parameter types
        bool doubled;
    } cases[] = {
        // varchar made into the first (date) parameter
        {{21, 30}, {4, 30}, {21, 38}, true},
        // varchar made into a number next to a date parameter
        {{21, 30}, {31, 4}, {20, 38}, true},
        // only the second operand is coerced: counted once
        {{4, 21}, {4, 4}, {39, 38}, false},
    };
    for (const auto &c : cases) {
        const auto p = descriptor(0, 0, 0, c.p, c.p[0], ADI_OPERATOR);
        const auto q = descriptor(0, 0, 0, c.q, c.q.back(), ADI_OPERATOR);
        const int32_t winner = c.doubled ? 1 : 0;
        EXPECT_EQ(chosen(4, ADI_OPERATOR, c.args, {p, q}), winner) << c.p[0] << "," << c.p[1];
        EXPECT_EQ(chosen(4, ADI_OPERATOR, c.args, {q, p}), 1 - winner) << c.p[0] << "," << c.p[1];
        EXPECT_EQ(chosen(-6, ADI_OPERATOR, c.args, {p, q}), 0) << c.p[0] << "," << c.p[1];
        EXPECT_EQ(chosen(-6, ADI_OPERATOR, c.args, {q, p}), 1) << c.p[0] << "," << c.p[1];
    }
}

TEST_F(OperatorRuleTest, IfnullTakesTheFirstCandidateThatMatchesAnArgument)
{
    // varchar, integer: (integer, integer) and (varchar, varchar) each need
    // one coercion and varchar ranks better.  For ifnull a candidate whose
    // first parameter is one of the argument types is decisive: the first
    // such candidate that matches is the result.
    const auto by_int = descriptor(0, 0, 0, {30, 30}, 30);
    const auto by_vch = descriptor(0, 0, 0, {21, 21}, 21);
    EXPECT_EQ(chosen(83, ADI_NORMAL, {21, 30}, {by_int, by_vch}), 0);
    EXPECT_EQ(chosen(83, ADI_NORMAL, {21, 30}, {by_vch, by_int}), 0);
    EXPECT_EQ(chosen(-6, ADI_NORMAL, {21, 30}, {by_int, by_vch}), 1);
    EXPECT_EQ(chosen(-6, ADI_NORMAL, {21, 30}, {by_vch, by_int}), 0);

    // ansidate, varchar: the date-family root (date, date) is decisive for
    // a date-family argument.  The ansidate, whose attributes do not let it
    // be coerced in general, may be coerced for ifnull.
    allow(21, 3);
    allow(4, 21);
    const auto by_date = descriptor(0, 0, 0, {3, 3}, 3);
    EXPECT_EQ(chosen(83, ADI_NORMAL, {4, 21}, {by_date, by_vch}), 0);
    EXPECT_EQ(chosen(83, ADI_NORMAL, {4, 21}, {by_vch, by_date}), 0);
    // Elsewhere the ansidate is not coerced: only the root matches.
    EXPECT_EQ(chosen(-6, ADI_NORMAL, {4, 21}, {by_vch, by_date}), 1);
}

}  // namespace

namespace {

class RankTest : public resolve_test::RegistryTest {};

TEST_F(RankTest, CoercionMapsAndPrecedenceRanks)
{
    uint8_t map[ADI_COERCE_MAP_BYTES];
    ASSERT_EQ(adi_tycoerce(&sql_, -30, map), STATUS_OK);
    EXPECT_TRUE(map[31 / 8] & (1u << (31 % 8)));
    EXPECT_TRUE(map[30 / 8] & (1u << (30 % 8)));  // into another width
    EXPECT_FALSE(map[55 / 8] & (1u << (55 % 8)));
    std::memset(map, 0xAB, sizeof map);
    EXPECT_EQ(adi_tycoerce(&sql_, 9999, map), STATUS_ERROR);
    EXPECT_EQ(sql_.err_block.err_code, E_ADF2004_BAD_DTID);
    for (uint8_t byte : map) EXPECT_EQ(byte, 0);
    EXPECT_EQ(adi_tycoerce(&sql_, 40, map), STATUS_ERROR);  // row 0 is no type

    struct Case {
        int32_t fi_id;
        int32_t column;
        std::vector<int16_t> actual;
        int32_t rank;
    } cases[] = {
        // SQL: weights of parameters that differ from the argument, plus one
        // per parameter that differs from the result type.
        {6, 2, {30, 21}, 9 + 9 + 2},
        {235, 2, {30, 21}, 6 + 6 + 2},
        {0, 2, {32, 21}, 0},           // an exact c argument ranks 0 at once
        {1624, 2, {5, 5}, 0 + 0 + 2},  // exact money adds nothing
        {234, 0, {20, 21}, 10 + 10},   // QUEL: weights only
        {234, 1, {20, 21}, 11 + 11},
        {1347, 2, {30, 21}, 99 + 99 + 2},
        {951, 0, {24, 30}, 14 + 5 + 1},  // different parameters add one
        {213, 2, {30}, 9 + 1 + 1},
    };
    for (const auto &c : cases) {
        const FunctionInstanceDescriptor *d = resolve_test::instance(c.fi_id);
        ASSERT_NE(d, nullptr) << c.fi_id;
        int16_t actual[ADI_MAX_RESOLVE_ARGS] = {};
        for (size_t i = 0; i < c.actual.size(); ++i) actual[i] = c.actual[i];
        EXPECT_EQ(ad0_type_rank(d, c.column, actual), c.rank) << c.fi_id << " col " << c.column;
    }
}

}  // namespace
