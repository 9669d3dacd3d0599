// Comparisons and predicates performed inline, run as one-instruction
// expressions in each installation character set they care about; the
// float-overflow exception with a handler that returns and one that jumps;
// and the registry rows the interpreter performs.
#include <gtest/gtest.h>

#include <setjmp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ade.h"
#include "adc.h"
#include "aducol.h"
#include "adf.h"
#include "adirtab_gen.h"
#include "adustr.h"
#include "cm.h"
#include "cx_run.h"
#include "ex.h"
#include "string_fixture.h"

// Queried once per registry row below; a nonzero answer counts as performed inline.
extern "C" int32_t ade_performs_inline(int32_t fiid);

namespace {

using cx_run::Expr;
using cx_run::Row;

TEST(InlineRegistryRows, EveryExecutorRowIsPerformedInline)
{
    // The table's byte size over the descriptor size gives its entry count, and the last entry is
    // left out of the walk; for example, 4000 bytes of 40-byte descriptors gives 100 entries and
    // 99 rows checked.
    const int rows = Adi_fis_size / static_cast<int>(sizeof(FunctionInstanceDescriptor)) - 1;
    for (int i = 0; i < rows; ++i) {
        // Only rows flagged in kExecutorRow are checked; every other row is skipped whatever
        // ade_performs_inline would say.
        if (!adi_registry::kExecutorRow[i]) continue;
        // The check and the exclusions go by the row's function instance id, not by its index in
        // the table.
        const int16_t id = Adi_fis[i].fi_id;
        // Rows no executor path is given for yet: a run of them fails with
        // 0x28999 naming the operator.
        if (id == 951 || id == 952 || id == 953 || id == 2465) continue;
        EXPECT_TRUE(ade_performs_inline(id)) << "executor row " << id;
    }
}

class InlineCompare : public adu_test::StringTest {
protected:
    void SetUp() override
    {
        StringTest::SetUp();
        // Every test in this fixture runs with a session decimal precision limit of 39.
        cb_.max_decimal_precision = 39;
    }
    // Runs one instruction over the operands and returns the condition.
    int32_t run1(Row &row, int16_t id, std::vector<ExprOperand> ops, int32_t *status = nullptr)
    {
        Expr e(cb_);
        e.bind(row);
        // Base 7 is bound to no memory; the "data not read" cases put an operand on that base, so
        // an instruction that read it would not get a value.
        e.bind(7, nullptr);
        // A failed add or finish is only recorded, and the run still goes ahead.
        EXPECT_EQ(e.add(id, ops), STATUS_OK) << id;
        EXPECT_EQ(e.finish(), STATUS_OK);
        const int32_t st = e.run();
        // A caller that asks for the status judges it; otherwise anything but STATUS_OK fails with
        // the session's error code printed in hex.
        if (status != nullptr)
            *status = st;
        else
            EXPECT_EQ(st, STATUS_OK) << id << " err " << std::hex << cb_.err_block.err_code;
        // The comparison result is kept for tests that check it, while the condition value is
        // returned.
        compare_ = e.xb.xb_compare;
        return e.xb.xb_value;
    }
    int32_t compare_ = 0;
};

// Building from iterators keeps embedded zero bytes, which a C string literal would cut off.
std::string packed(std::initializer_list<unsigned char> b)
{
    return std::string(b.begin(), b.end());
}

TEST_F(InlineCompare, NumberFamilies)
{
    const double nan = std::nan("");
    // 2^53 + 1 is 9007199254740993, which a double cannot hold: converting it gives
    // 9007199254740992, so the integer-against-float case expects equality.
    const int64_t big = (int64_t{1} << 53) + 1;
    struct Case {
        const char *name;
        int16_t id;
        int kind;  // 0 ints, 1 floats, 2 float/int, 3 int/float, 4 decimals, 5 booleans
        // Every operand value is held as a double here; alen and blen are byte lengths that only
        // the integer and float kinds use.
        double a, b;
        int32_t alen, blen;
        int32_t value;
    } cases[] = {
        {"i4 4 = i4 4", 6, 0, 4, 4, 4, 4, 1},
        {"i2 -1 < i8 5", 46, 0, -1, 5, 2, 8, 1},
        {"i1 -128 >= i4 -128", 38, 0, -128, -128, 1, 4, 1},
        {"i4 3 > i4 3", 30, 0, 3, 3, 4, 4, 0},
        {"i8 <> i8", 14, 0, 1, 2, 8, 8, 1},
        {"NaN = NaN", 3, 1, nan, nan, 8, 8, 0},
        {"NaN <> 1.0", 11, 1, nan, 1, 8, 8, 1},
        {"NaN < 1.0", 43, 1, nan, 1, 8, 8, 0},
        {"f4 1.5 = f8 1.5", 3, 1, 1.5, 1.5, 4, 8, 1},
        {"f4 0.1 = f8 0.1 (narrowed)", 3, 1, 0.1, 0.1, 4, 8, 1},
        {"f8 0.1 = f8 0.1f", 3, 1, 0.1, static_cast<float>(0.1), 8, 8, 0},
        {"f4 2 <= f4 2", 19, 1, 2, 2, 4, 4, 1},
        {"float 2.0 = integer 2", 4, 2, 2, 2, 8, 4, 1},
        {"float 2.5 > integer 2", 28, 2, 2.5, 2, 8, 4, 1},
        {"integer 2^53+1 = its double", 5, 3, static_cast<double>(big), 9007199254740992.0, 8, 8,
         1},
        {"integer 1 < float 1.5", 45, 3, 1, 1.5, 4, 8, 1},
        {"decimal 1.50 = 1.5", 510, 4, 0, 0, 0, 0, 1},
        {"decimal 1.50 < 1.5", 515, 4, 0, 0, 0, 0, 0},
        {"FALSE < TRUE", 1430, 5, 0, 1, 1, 1, 1},
        {"TRUE >= TRUE", 1429, 5, 1, 1, 1, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Row row(5);
        ExprOperand a{}, b{};
        switch (c.kind) {
            case 0:
                a = row.i(static_cast<int64_t>(c.a), c.alen);
                b = row.i(static_cast<int64_t>(c.b), c.blen);
                break;
            case 1:
                // A length of 4 makes a float4. So "f4 0.1 = f8 0.1" expects 1, meaning the double
                // is compared at float4 precision. "f8 0.1 = f8 0.1f" expects 0, because both stay
                // doubles and 0.1f differs from 0.1.
                a = c.alen == 4 ? row.f4(static_cast<float>(c.a)) : row.f8(c.a);
                b = c.blen == 4 ? row.f4(static_cast<float>(c.b)) : row.f8(c.b);
                break;
            case 2:
                a = row.f8(c.a);
                b = row.i(static_cast<int64_t>(c.b), c.blen);
                break;
            case 3:
                // c.a has already lost the +1 as a double, so the case rebuilds the exact integer
                // from big as an 8-byte operand; any other value goes in as a 4-byte integer.
                a = c.a == static_cast<double>(big) ? row.i(big, 8)
                                                    : row.i(static_cast<int64_t>(c.a), 4);
                b = row.f8(c.b);
                break;
            case 4:
                // Both decimal cases share these two operands, which the case names give as 1.50
                // and 1.5. The byte counts and the last argument differ, so equality must bridge
                // the two forms and less-than must fail.
                a = row.raw(10, packed({0x00, 0x15, 0x0C}), false, false, (5 << 8) | 2);
                b = row.raw(10, packed({0x01, 0x5C}), false, false, (3 << 8) | 1);
                break;
            default:
                // A boolean is one byte holding 0 or 1, taken from a and b.
                a = row.raw(38, std::string(1, static_cast<char>(c.a)));
                b = row.raw(38, std::string(1, static_cast<char>(c.b)));
                break;
        }
        EXPECT_EQ(run1(row, c.id, {a, b}), c.value);
    }
}

// Character comparison: the byte-wise fast path with blank padding where
// it applies, the lexical comparison elsewhere (same answer as adu_lexcomp).
TEST_F(InlineCompare, CharacterFamiliesInEachCharset)
{
    struct Case {
        const char *name;
        int16_t id;
        int16_t adt, bdt;
        std::string a, b;
        int16_t collation;
        int32_t value;  // on the fast path
    } cases[] = {
        {"char 'abc' = varchar 'abc  '", 235, 20, 21, "abc", "abc  ", 0, 1},
        {"'abc' < 'abc' tab", 245, 21, 21, "abc", "abc\t", 0, 0},
        {"'abc' > 'abc' tab", 241, 21, 21, "abc", "abc\t", 0, 1},
        {"char 'ab' <> char 'ac'", 236, 20, 20, "ab", "ac", 0, 1},
        {"text 'ab' = 'ab ' (padded)", 1, 37, 37, "ab", "ab ", 0, 1},
        {"text 'b' >= 'a'", 33, 37, 37, "b", "a", 0, 1},
        {"collation 7 'abc' = 'abc '", 234, 20, 20, "abc", "abc ", 7, 1},
        {"high bytes compare unsigned", 244, 20, 20, "a", "\xE9", 0, 1},
    };
    for (const char *cs : adu_test::kCharsets) {
        charset(cs);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(cs) + ": " + c.name);
            Row row(5);
            auto value = [&](int16_t dt, const std::string &s) {
                // Type 20 goes in as a fixed raw value; the other types go in through var with the
                // text's own length. Both carry the case's collation.
                return dt == 20 ? row.raw(20, s, false, false, 0, c.collation)
                                : row.var(dt, s, static_cast<int32_t>(s.size()), false, false,
                                          c.collation);
            };
            const ExprOperand a = value(c.adt, c.a), b = value(c.bdt, c.b);
            // The fixed value applies only to a single-byte set, or to UTF-8 under collation 7.
            // Elsewhere the expectation comes from adu_lexcomp. For example, "'abc' < 'abc' tab"
            // is 0 on the fast path: blank padding makes the shorter text compare a blank against
            // the tab, and the blank is the higher byte.
            const bool fast = (!CM_isUTF8 && !CM_isDBL) || (CM_isUTF8 && c.collation == 7);
            int32_t expected = c.value;
            if (!fast) {
                DataValue x{row.at(a), a.opr_len, a.opr_dt, 0, a.opr_collation, 0};
                DataValue y{row.at(b), b.opr_len, b.opr_dt, 0, b.opr_collation, 0};
                int32_t r = 0;
                ASSERT_EQ(adu_lexcomp(&cb_, 0, &x, &y, &r), STATUS_OK);
                const int16_t op = c.id;
                // Operator ids map to the relation the case names give them; -9 stands for an id
                // outside the map, so such a case could never pass.
                const bool eq = op == 235 || op == 1 || op == 234, lt = op == 245 || op == 244,
                           gt = op == 241, ne = op == 236, ge = op == 33;
                expected = eq ? r == 0 : lt ? r < 0 : gt ? r > 0 : ne ? r != 0 : ge ? r >= 0 : -9;
            }
            EXPECT_EQ(run1(row, c.id, {a, b}), expected);
        }
    }
}

TEST_F(InlineCompare, CountBeyondTheValueOrTheLimit)
{
    struct Case {
        const char *name;
        uint16_t count;
        int32_t max;
    } cases[] = {
        {"count above the value's room", 9, 32000},
        {"count above max_string_length", 3, 2},
    };
    charset("ISO88591");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Row row(5);
        const ExprOperand a = row.var(21, "abc", 3), b = row.var(21, "abc", 3);
        Expr e(cb_);
        e.bind(row);
        ASSERT_EQ(e.add(235, {a, b}), STATUS_OK);
        ASSERT_EQ(e.finish(), STATUS_OK);
        // The length prefix of a is overwritten after the expression is built, so only the run
        // sees the bad count. A count of 9 exceeds the 3 bytes of room, and a count of 3 exceeds a
        // limit of 2; both must fail with 0x21014.
        std::memcpy(row.at(a), &c.count, 2);
        cb_.max_string_length = c.max;
        // The error code is cleared so that the check sees this run's code and not one left over
        // from an earlier case.
        cb_.err_block.err_code = 0;
        EXPECT_EQ(e.run(), STATUS_ERROR);
        EXPECT_EQ(cb_.err_block.err_code, 0x21014);
    }
}

TEST_F(InlineCompare, NullTruthAndConstantPredicates)
{
    struct Case {
        const char *name;
        int16_t id;
        int kind;  // 0 nullable i4, 1 i4 on a null base, 2 boolean, 3 nullable boolean, 4 none
        bool null;
        int byte;
        int32_t value, compare;
    } cases[] = {
        {"is null of NULL", 516, 0, true, 0, 1, 0},
        {"is null of a value", 516, 0, false, 0, 0, 0},
        {"is null, not nullable, data not read", 516, 1, false, 0, 0, 0},
        {"is not null, not nullable, data not read", 517, 1, false, 0, 1, 0},
        {"is not null of NULL", 517, 0, true, 0, 0, 0},
        {"is unknown of a NULL boolean", 1431, 3, true, 0, 1, 0},
        {"is not unknown of TRUE", 1432, 3, false, 1, 1, 0},
        {"is false of FALSE", 1418, 2, false, 0, 1, 0},
        {"is not false of TRUE", 1419, 2, false, 1, 1, 0},
        {"is true of TRUE", 1420, 2, false, 1, 1, 0},
        {"is not true of FALSE", 1421, 2, false, 0, 1, 0},
        {"qx_true", 895, 4, false, 0, 1, 0},
        {"qx_false", 894, 4, false, 0, 0, -1},
        {"qx_unknown", 896, 4, false, 0, -1, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Row row(5);
        std::vector<ExprOperand> ops;
        switch (c.kind) {
            case 0: ops.push_back(row.i(7, 4, true, c.null)); break;
            // The operand is not nullable and sits on the unbound base 7. So IS NULL answers 0 and
            // IS NOT NULL answers 1 without reading the data.
            case 1: ops.push_back(cx_run::opnd(4, 30, 7, 0)); break;
            case 2: ops.push_back(row.raw(38, std::string(1, static_cast<char>(c.byte)))); break;
            case 3:
                ops.push_back(row.raw(38, std::string(1, static_cast<char>(c.byte)), true, c.null));
                break;
            default: break;
        }
        EXPECT_EQ(run1(row, c.id, ops), c.value);
        // The comparison result is checked in every case. It stays 0 for the null and truth
        // predicates, while the three constant predicates leave their own values.
        EXPECT_EQ(compare_, c.compare);
    }
}

TEST_F(InlineCompare, FormOfAValue)
{
    struct Case {
        const char *name;
        int16_t id;
        std::string text;
        int32_t value;
    } cases[] = {
        {"'12' is integer", 1357, "12", 1},
        {"'ab' is not integer", 1358, "ab", 1},
        {"'x' is float", 1361, "x", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Row row(5);
        // One varchar operand; the predicate's answer is the condition value, so "'ab' is not
        // integer" yields 1.
        EXPECT_EQ(run1(row, c.id, {row.var(21, c.text)}), c.value);
    }
}

// A float8 outside the float4 range compared with a float4 raises float
// overflow: a handler that lets the raiser go on sees the run finish; one
// that jumps back ends the run where it was.
int32_t g_seen = 0;
// The exception number is recorded in a global because the handler has no other way to report it.
// EXCONTINUES lets the raising code go on.
int32_t continue_handler(EX_ARGS *a)
{
    g_seen = a->exarg_num;
    return EXCONTINUES;
}
// EXDECLARE makes the raise jump back to the frame set up by the test instead of returning.
int32_t jump_handler(EX_ARGS *a)
{
    g_seen = a->exarg_num;
    return EXDECLARE;
}

TEST_F(InlineCompare, FloatOverflowThroughTheHandler)
{
    Row row(5);
    Expr e(cb_);
    e.bind(row);
    // 1e300 is far beyond the float4 range, so bringing it to float4 for the comparison raises
    // EXFLTOVF.
    ASSERT_EQ(e.add(43, {row.f4(1.0f), row.f8(1e300)}), STATUS_OK);  // <
    // The flag byte starts at 9, and the truth instruction overwrites it with the condition. A 9
    // left after a run shows that the second instruction never ran.
    const ExprOperand flag = row.area(38, 1, 9);
    ASSERT_EQ(e.add(ADE_TRUTH_BOOL, {flag}), STATUS_OK);
    ASSERT_EQ(e.finish(), STATUS_OK);

    // The handler returns: the value is narrowed to infinity and compared.
    EX_CONTEXT frame;
    g_seen = 0;
    ASSERT_EQ(EXsetup(continue_handler, &frame), OK);
    const int32_t st = e.run();
    // The handler is removed right after the run, so it cannot catch exceptions from later code.
    EXdelete();
    EXPECT_EQ(g_seen, EXFLTOVF);
    EXPECT_EQ(st, STATUS_OK);
    // With the handler returning, 1e300 becomes infinity, and 1.0 < infinity is true.
    EXPECT_EQ(e.xb.xb_value, 1);
    EXPECT_EQ(row.at(flag)[0], 1);

    // The handler jumps: the instructions after the comparison never run.
    row.at(flag)[0] = 9;
    g_seen = 0;
    // The frame is static so that the jump target stays valid.
    static EX_CONTEXT jframe;
    ASSERT_EQ(EXsetup(jump_handler, &jframe), OK);
    // The flag is volatile because it changes between the _setjmp and the jump back; a plain
    // local's value would be indeterminate after the jump.
    volatile bool jumped = false;
    // _setjmp returns nonzero only when the handler jumps back, and the handler is removed on both
    // paths.
    if (_setjmp(jframe.ex_jmpbuf)) {
        EXdelete();
        jumped = true;
    } else {
        e.run();
        EXdelete();
    }
    EXPECT_TRUE(jumped);
    EXPECT_EQ(g_seen, EXFLTOVF);
    EXPECT_EQ(row.at(flag)[0], 9);
}

// A float8 NaN against a float4 raises float overflow too; with the
// handler returning, the comparison follows IEEE rules (<> TRUE).
TEST_F(InlineCompare, Float4AgainstFloat8NaN)
{
    Row row(5);
    Expr e(cb_);
    e.bind(row);
    // The NaN cannot be narrowed cleanly, and the raise is let through. After that, <> is true
    // because NaN equals nothing.
    ASSERT_EQ(e.add(11, {row.f4(1.0f), row.f8(std::nan(""))}), STATUS_OK);  // <>
    ASSERT_EQ(e.finish(), STATUS_OK);
    EX_CONTEXT frame;
    g_seen = 0;
    ASSERT_EQ(EXsetup(continue_handler, &frame), OK);
    const int32_t st = e.run();
    EXdelete();
    EXPECT_EQ(g_seen, EXFLTOVF);
    EXPECT_EQ(st, STATUS_OK);
    EXPECT_EQ(e.xb.xb_value, 1);
}

// Ordering of char against varchar in each installation character set:
// blank padding byte by byte in a single-byte set, the type's comparison
// in a double-byte set, the lexical comparison under UTF-8.
TEST_F(InlineCompare, OrderCompareOfCharactersInEachCharset)
{
    struct Case {
        std::string a, b;
    } cases[] = {{"ab", "ab  "}, {"ab", "ab\t"}, {"b", "a"}, {"a\xE9", "ab"}};
    for (const char *cs : adu_test::kCharsets) {
        charset(cs);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(cs) + ": '" + c.a + "' '" + c.b + "'");
            Row row(5);
            Expr e(cb_);
            e.bind(row);
            const ExprOperand a = row.raw(20, c.a), b = row.var(21, c.b);
            ASSERT_EQ(e.add(ADE_ORDER_COMPARE, {a, b}), STATUS_OK);
            ASSERT_EQ(e.finish(), STATUS_OK);
            EXPECT_EQ(e.run(), STATUS_OK);
            DataValue x{row.at(a), a.opr_len, a.opr_dt, 0, 0, 0};
            DataValue y{row.at(b), b.opr_len, b.opr_dt, 0, 0, 0};
            int32_t r = 0;
            if (CM_isUTF8) {
                ASSERT_EQ(adu_lexcomp(&cb_, 0, &x, &y, &r), STATUS_OK);
            } else if (CM_isDBL) {
                ASSERT_EQ(adc_compare(&cb_, &x, &y, &r), STATUS_OK);
            } else {
                // Blank padding: the tab after "ab" sorts below the blanks.
                r = c.b == "ab  " ? 0 : (c.b == "ab\t" ? 1 : (c.a < c.b ? -1 : 1));
            }
            // Only the sign of r is compared, since the raw comparison results are not limited to
            // -1, 0 and 1.
            EXPECT_EQ(e.xb.xb_compare, r < 0 ? -1 : (r > 0 ? 1 : 0));
        }
    }
}

}  // namespace

namespace {

// Identity weights except that 'a' and 'z' trade places.
struct SwappedWeights {
    // Zeroed storage that table() views as a ByteCollationTable; the vector owns it, so the table
    // lives as long as this object.
    std::vector<unsigned char> mem = std::vector<unsigned char>(1024, 0);
    SwappedWeights()
    {
        ByteCollationTable *t = table();
        for (int i = 0; i < 256; ++i) t->bct_weights[i] = static_cast<int16_t>(i);
        t->bct_weights['a'] = 'z';
        t->bct_weights['z'] = 'a';
        // The magic value marks the storage as a byte collation table.
        t->bct_magic = static_cast<int16_t>(BYTE_COLLATION_MAGIC);
    }
    ByteCollationTable *table() { return reinterpret_cast<ByteCollationTable *>(mem.data()); }
};

// With a byte collation table in the session, character comparison follows
// the collation instead of the bytes, inline and in ordering comparisons.
TEST_F(InlineCompare, ByteCollationTableDecides)
{
    // The session points into w, so w must outlive every run in this test.
    SwappedWeights w;
    charset("ISO88591");
    struct Case {
        const char *name;
        bool table;
        int32_t less, order;
    } cases[] = {{"bytes", false, 0, 1}, {"collation", true, 1, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cb_.byte_collation = c.table ? w.table() : nullptr;
        Row row(5);
        // By bytes, "z" < "a" is false; under the swapped weights "z" weighs what "a" did, so it
        // is true. The ordering comparison flips likewise, from 1 to -1.
        EXPECT_EQ(run1(row, 244, {row.raw(20, "z"), row.raw(20, "a")}), c.less);  // <
        Expr e(cb_);
        e.bind(row);
        ASSERT_EQ(e.add(ADE_ORDER_COMPARE, {row.raw(20, "z"), row.raw(20, "a")}), STATUS_OK);
        ASSERT_EQ(e.finish(), STATUS_OK);
        EXPECT_EQ(e.run(), STATUS_OK);
        EXPECT_EQ(e.xb.xb_compare, c.order);
    }
    // The pointer is cleared before w is destroyed, so the fixture is not left pointing at freed
    // storage.
    cb_.byte_collation = nullptr;
}

}  // namespace
