// Arithmetic, mathematical and scalar instances performed inline: each
// overflow case played twice, with a handler that lets the step go on (the
// rule's value is stored, status 0) and with one that jumps (the step ends
// there, the result untouched).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "inline_step.h"
#include "string_fixture.h"

namespace {

using namespace inline_test;

// Checks the inline arithmetic, mathematical and scalar instances one instruction at a time
// through Instruction(...).arith(). Operands are built with int_op, f4_op, f8_op, dec_op,
// money_op, raw_op and counted_op, and read back with int_of, float_of and dec_text. Most tests
// send each row through both(), which plays the step on separate copies under the continuing and
// the jumping handler. The rest call arith() once with no handler argument and check status,
// err_code and the message text. SetUp gives the error block the fixture's msg_ buffer, and
// message() reads that buffer, so SetUp must have run before message() is used.
class InlineArithmetic : public adu_test::StringTest {
protected:
    void SetUp() override
    {
        StringTest::SetUp();
        // Errors a step raises write their text into msg_, limited by the length set next, and
        // message() reads it back from there.
        cb_.err_block.msg_buffer = msg_;
        cb_.err_block.msg_buffer_length = sizeof msg_;
    }
    // Takes exactly msg_length bytes, so the text needs no terminator in the buffer.
    std::string message() const { return std::string(msg_, cb_.err_block.msg_length); }
    // Plays the step with both handlers; the continuing run must answer 0
    // and raise exactly `raised`; the jumping run must jump exactly when
    // something is raised, leaving the result's bytes as they were.
    void both(int32_t id, std::vector<Operand> in, Operand &result,
              const std::vector<int32_t> &raised, const char *what)
    {
        // The jumping run gets its own result and inputs, so nothing the continuing run wrote can
        // make the jump run's result look untouched.
        Operand jump_result = result;
        std::vector<Operand> jump_in = in;
        // Each list puts the result first and the inputs after it, the order every Instruction
        // call in these tests uses.
        std::vector<Operand *> ops{&result}, jump_ops{&jump_result};
        for (auto &o : in) ops.push_back(&o);
        for (auto &o : jump_in) jump_ops.push_back(&o);
        // Only result is written here, so the caller's checks after both() read the continuing
        // run's value.
        const Outcome go = Instruction(&cb_, id, ops).arith(Handler::kContinue);
        EXPECT_EQ(go.handled, 1) << what;
        EXPECT_EQ(go.status, 0) << what;
        EXPECT_EQ(go.raised, raised) << what;
        // Snapshot taken just before the jumping run, so the comparison shows the step wrote
        // nothing when it left through the handler.
        const std::vector<unsigned char> before = jump_result.bytes;
        const Outcome stop = Instruction(&cb_, id, jump_ops).arith(Handler::kJump);
        EXPECT_EQ(stop.jumped, !raised.empty()) << what;
        if (stop.jumped) {
            EXPECT_EQ(jump_result.bytes, before) << what;
        }
    }
    // Its size goes to the error block through sizeof, so changing the length here also changes
    // the limit the error block is given.
    char msg_[512] = {};
};

// Exception numbers that the raised lists are compared with; only their names are used below.
constexpr int32_t kIntOvf = 0x10A64, kFltOvf = 0x10A61, kDivZero = 0x10A60, kDecOvf = 0x10A41;

TEST_F(InlineArithmetic, IntegerResultsAndTheirOverflow)
{
    // a and b have byte widths wa and wb, and the result has width wr; stored is what the
    // continuing run leaves in the result.
    struct Case {
        int32_t id;
        int32_t wa;
        int64_t a;
        int32_t wb;
        int64_t b;
        int32_t wr;
        int64_t stored;
        std::vector<int32_t> raised;
    } cases[] = {
        {50, 4, 2147483647, 4, 1, 4, INT32_MIN, {kIntOvf}},
        {50, 4, 2147483647, 4, 1, 8, 2147483648LL, {}},
        {57, 8, INT64_MIN, 8, 1, 8, INT64_MAX, {kIntOvf}},
        {60, 8, int64_t{1} << 62, 1, 4, 8, 0, {kIntOvf}},
        {60, 2, 300, 2, 300, 2, static_cast<int16_t>(90000 & 0xFFFF), {kIntOvf}},
        {60, 1, -12, 1, 10, 1, static_cast<int8_t>(-120), {}},
        {67, 2, -32768, 2, -1, 2, -32768, {kIntOvf}},
        {67, 8, INT64_MIN, 8, -1, 8, INT64_MIN, {kIntOvf}},
        {67, 4, 5, 4, 0, 4, 0, {kDivZero}},
        {67, 4, -7, 4, 2, 4, -3, {}},
        {169, 4, 7, 4, -2, 4, 1, {}},
        {169, 4, -7, 4, 2, 4, -1, {}},
        {169, 4, 5, 4, 0, 4, 0, {kDivZero}},
        {169, 8, INT64_MIN, 8, -1, 8, 0, {}},
    };
    // The result width decides overflow: 2147483647 and 1 into 4 bytes store INT32_MIN with
    // kIntOvf, but into 8 bytes they store 2147483648 and raise nothing. For id 67, INT64_MIN and
    // -1 raise kIntOvf, while id 169 on the same pair stores 0 quietly. A zero second operand
    // raises kDivZero and stores 0.
    for (const Case &c : cases) {
        // 0x55 is a marker, so each expected value, 0 included, can only come from the step
        // writing r.
        Operand r = int_op(c.wr, 0x55);
        both(c.id, {int_op(c.wa, c.a), int_op(c.wb, c.b)}, r, c.raised,
             (std::to_string(c.id) + " " + std::to_string(c.a)).c_str());
        EXPECT_EQ(int_of(r), c.stored) << c.id << " " << c.a << " " << c.b;
    }
}

TEST_F(InlineArithmetic, IntegerUnaryOperators)
{
    // w is the input width and wr the result width. For id 1312 they differ, and the result is -1,
    // 0 or 1 by the input's sign: -9 gives -1 and 100 gives 1.
    struct Case {
        int32_t id;
        int32_t w;
        int64_t v;
        int32_t wr;
        int64_t stored;
        std::vector<int32_t> raised;
    } cases[] = {
        {79, 1, -128, 1, -128, {kIntOvf}},
        {79, 4, 5, 4, -5, {}},
        {112, 1, -128, 1, -128, {kIntOvf}},
        {112, 2, -7, 2, 7, {}},
        {112, 8, INT64_MIN, 8, INT64_MIN, {kIntOvf}},
        {76, 2, -3, 2, -3, {}},
        {1312, 4, -9, 2, -1, {}},
        {1312, 8, 0, 1, 0, {}},
        {1312, 1, 100, 4, 1, {}},
    };
    // For ids 79 and 112, the smallest value of a width (-128 in one byte, INT64_MIN in eight) is
    // stored unchanged and raises kIntOvf.
    for (const Case &c : cases) {
        Operand r = int_op(c.wr, 0x55);
        both(c.id, {int_op(c.w, c.v)}, r, c.raised, std::to_string(c.id).c_str());
        EXPECT_EQ(int_of(r), c.stored) << c.id << " " << c.v;
    }
}

TEST_F(InlineArithmetic, FloatResultsAndTheirChecks)
{
    // f4 selects a 4-byte result. stored is compared exactly, so the rows use values exact in
    // binary, such as 3.75 and 0.75.
    struct Case {
        int32_t id;
        Operand a, b;
        bool f4;
        double stored;
        std::vector<int32_t> raised;
    } cases[] = {
        {49, f8_op(1.5), f8_op(2.25), false, 3.75, {}},
        {56, f4_op(1.5f), f8_op(2.0), true, -0.5, {}},
        {59, f4_op(3e38f), f4_op(10.0f), true, INFINITY, {kFltOvf}},
        {59, f8_op(1e308), f8_op(10.0), false, INFINITY, {kFltOvf}},
        {66, f8_op(1.0), f8_op(0.0), false, 0.0, {kDivZero}},
        {66, f8_op(0.0), f8_op(0.0), false, 0.0, {kDivZero}},
        {410, f8_op(2.5), int_op(2, 4), false, 10.0, {}},
        {412, f8_op(9.0), int_op(8, 0), false, 0.0, {kDivZero}},
        {411, int_op(4, 7), f4_op(0.5f), false, 3.5, {}},
        {413, int_op(4, 7), f8_op(2.0), false, 3.5, {}},
        {521, f8_op(0.5), dec_op(5, 2, "1.50"), false, 0.75, {}},
        {526, f8_op(3.0), dec_op(5, 2, "0.00"), false, 0.0, {kDivZero}},
        {522, dec_op(5, 2, "-1.25"), f8_op(4.0), false, -5.0, {}},
        {527, dec_op(5, 2, "3.00"), f8_op(0.5), false, 6.0, {}},
    };
    for (Case &c : cases) {
        // 7.0 is a marker, so the 0.0 in the kDivZero rows shows that the continuing run wrote the
        // rule's value.
        Operand r = c.f4 ? f4_op(7.0f) : f8_op(7.0);
        both(c.id, {c.a, c.b}, r, c.raised, std::to_string(c.id).c_str());
        // 3e38f with 10 and 1e308 with 10 give results outside the float and the double range.
        // Each stores INFINITY and raises kFltOvf.
        EXPECT_EQ(float_of(r), c.stored) << c.id;
    }
}

TEST_F(InlineArithmetic, FloatUnaryOperatorsKeepBits)
{
    // Raw bytes are compared because 0.0 == -0.0 holds numerically; only the bytes tell the two
    // signs apart.
    auto bits = [](const Operand &o) { return o.bytes; };
    struct Case {
        int32_t id;
        Operand v;
        Operand want;
    } cases[] = {
        {78, f8_op(0.0), f8_op(-0.0)},  {78, f4_op(2.0f), f4_op(-2.0f)},
        {111, f8_op(-0.0), f8_op(0.0)}, {111, f4_op(-2.5f), f4_op(2.5f)},
        {111, f8_op(3.0), f8_op(3.0)},  {75, f8_op(-1.0), f8_op(-1.0)},
    };
    for (Case &c : cases) {
        // The result width follows the input's opr_len, and 9.0 is a marker that none of the
        // wanted values share.
        Operand r = c.v.op.opr_len == 4 ? f4_op(9.0f) : f8_op(9.0);
        both(c.id, {c.v}, r, {}, std::to_string(c.id).c_str());
        EXPECT_EQ(bits(r), bits(c.want)) << c.id;
    }
    // NaN: abs gives the value itself, unary minus flips its sign bit.
    Operand nan = f8_op(std::nan("")), r = f8_op(0.0);
    // The bytes must match exactly, so the NaN keeps its sign and payload, not merely its
    // NaN-ness.
    both(111, {nan}, r, {}, "abs nan");
    EXPECT_EQ(bits(r), bits(nan));
}

TEST_F(InlineArithmetic, DecimalResults)
{
    // p and s are the result's precision and scale; stored is the text that dec_text gives for the
    // result.
    struct Case {
        int32_t id;
        Operand a, b;
        int32_t p, s;
        const char *stored;
        std::vector<int32_t> raised;
    } cases[] = {
        {518, dec_op(5, 2, "1.25"), dec_op(5, 2, "2.50"), 6, 2, "3.75", {}},
        {519, dec_op(5, 2, "1.25"), dec_op(5, 2, "2.50"), 6, 2, "-1.25", {}},
        {520, dec_op(5, 2, "1.50"), dec_op(5, 2, "-2.00"), 10, 4, "-3.0000", {}},
        {525, dec_op(5, 2, "2.00"), dec_op(5, 2, "3.00"), 10, 4, "0.6667", {}},
        {525, dec_op(5, 2, "-1.00"), dec_op(5, 2, "8.00"), 10, 2, "-0.13", {}},
        {518, dec_op(5, 2, "999.99"), dec_op(5, 2, "1.00"), 5, 2, "0.00", {kDecOvf}},
        {525, dec_op(5, 2, "1.00"), dec_op(5, 2, "0.00"), 10, 2, "0.00", {kDivZero}},
        // Mixed rows: the integer becomes a packed value of scale 0 and of
        // precision 5 (1 and 2 bytes), 11 (4 bytes) or 19 (8 bytes).
        {524, dec_op(5, 2, "1.25"), int_op(2, 3), 12, 2, "3.75", {}},
        {524, dec_op(5, 2, "1.00"), int_op(1, -99), 12, 2, "-99.00", {}},
        {523, int_op(4, 2147483647), dec_op(5, 2, "1.00"), 20, 2, "2147483647.00", {}},
        {523, int_op(8, INT64_MAX), dec_op(5, 2, "1.00"), 30, 2, "9223372036854775807.00", {}},
        {529, dec_op(5, 2, "7.50"), int_op(2, 2), 10, 3, "3.750", {}},
        {528, int_op(8, INT64_MIN), dec_op(5, 2, "-1.00"), 31, 0, "9223372036854775808", {}},
        {528, int_op(4, 10), dec_op(5, 2, "0.00"), 10, 2, "0.00", {kDivZero}},
    };
    for (Case &c : cases) {
        Operand r = dec_op(c.p, c.s, "0");
        // Filling the result with 0x11 means every expected text, including 0.00 in the kDecOvf
        // and kDivZero rows, comes from the continuing run's write.
        std::memset(r.bytes.data(), 0x11, r.bytes.size());
        both(c.id, {c.a, c.b}, r, c.raised, std::to_string(c.id).c_str());
        // Texts follow the result's scale: 2.00 and 3.00 give 0.6667 at scale 4, and -1.00 and
        // 8.00 give -0.13 at scale 2. For id 528, INT64_MIN and -1.00 store 9223372036854775808 at
        // precision 31 with nothing raised, while id 67 on the integer pair overflows.
        EXPECT_EQ(dec_text(r), c.stored) << c.id;
    }
}

TEST_F(InlineArithmetic, DecimalUnaryAndSign)
{
    struct Case {
        int32_t id;
        Operand v;
        int32_t p, s;
        const char *stored;
        std::vector<int32_t> raised;
    } cases[] = {
        {531, dec_op(5, 2, "1.25"), 5, 2, "-1.25", {}},
        {531, dec_op(5, 2, "0.00"), 5, 2, "0.00", {}},
        {538, dec_op(5, 2, "-1.25"), 5, 2, "1.25", {}},
        {530, dec_op(5, 2, "-4.50"), 5, 2, "-4.50", {}},
        {531, dec_op(5, 2, "-1.25"), 9, 3, "1.250", {}},
        {538, dec_op(7, 2, "-12345.67"), 5, 2, "0.00", {kDecOvf}},
    };
    // The result's own precision and scale govern the store. -1.25 into (9,3) stores 1.250, while
    // -12345.67 has more integer digits than (5,2) holds, so it raises kDecOvf and leaves 0.00.
    for (Case &c : cases) {
        Operand r = dec_op(c.p, c.s, "0");
        both(c.id, {c.v}, r, c.raised, std::to_string(c.id).c_str());
        EXPECT_EQ(dec_text(r), c.stored) << c.id;
    }
    const struct {
        const char *v;
        int64_t sign;
    } signs[] = {{"-0.01", -1}, {"0.00", 0}, {"12.5", 1}};
    for (const auto &c : signs) {
        // The preset 9 lies outside -1..1, so each expected sign can only be a write by id 1314.
        Operand r = int_op(2, 9);
        both(1314, {dec_op(5, 2, c.v)}, r, {}, c.v);
        EXPECT_EQ(int_of(r), c.sign) << c.v;
    }
}

TEST_F(InlineArithmetic, MathematicalFunctions)
{
    struct Case {
        int32_t id;
        std::vector<Operand> in;
        bool f4;
        double want;
    } cases[] = {
        {182, {f8_op(16.0)}, false, 4.0},
        {2213, {money_op(400.0)}, false, 2.0},
        {2211, {money_op(100.0)}, false, 0.0},
        {2212, {money_op(0.0)}, true, 1.0},
        {179, {int_op(4, 0)}, false, 0.0},
        {124, {f8_op(0.0)}, true, 1.0},
        {120, {f8_op(1.0)}, false, M_PI / 4},
        {1315, {f8_op(1.0), f8_op(1.0)}, false, M_PI / 4},
        {73, {f8_op(2.0), int_op(4, 10)}, false, 1024.0},
        {166, {dec_op(5, 2, "1.00")}, false, 0.0},
        {182, {f8_op(-1.0)}, false, std::nan("")},
        {1311, {}, true, static_cast<double>(3.1415927f)},
        {1311, {}, false, 3.141592653589793},
    };
    // EXPECT_DOUBLE_EQ allows a few ulps, so M_PI / 4 need not match bit for bit. The two 1311
    // rows take no inputs and give pi rounded to the 4- or 8-byte result.
    for (Case &c : cases) {
        Operand r = c.f4 ? f4_op(7.0f) : f8_op(7.0);
        both(c.id, c.in, r, {}, std::to_string(c.id).c_str());
        // NaN compares unequal to everything, itself included, so the row with -1.0 as input is
        // checked with isnan.
        if (std::isnan(c.want))
            EXPECT_TRUE(std::isnan(float_of(r))) << c.id;
        else
            EXPECT_DOUBLE_EQ(float_of(r), c.want) << c.id;
    }
    // Signs land in a 4-byte result preset to 9. For 1313, a NaN answers 1 and a 4-byte zero
    // answers 0.
    const struct {
        int32_t id;
        Operand v;
        int64_t sign;
    } signs[] = {{1313, f8_op(-0.5), -1},
                 {1313, f4_op(0.0f), 0},
                 {1313, f8_op(std::nan("")), 1},
                 {2210, money_op(-3.0), -1},
                 {2210, money_op(12.0), 1}};
    for (const auto &c : signs) {
        Operand r = int_op(4, 9);
        both(c.id, {c.v}, r, {}, "sign");
        EXPECT_EQ(int_of(r), c.sign) << c.id;
    }
}

TEST_F(InlineArithmetic, CacheCountersAreZero)
{
    // Each id from 202 through 209 takes no inputs and must overwrite the preset 77 with 0.
    for (int32_t id = 202; id <= 209; ++id) {
        Operand r = int_op(4, 77);
        both(id, {}, r, {}, "cache");
        EXPECT_EQ(int_of(r), 0) << id;
    }
}

TEST_F(InlineArithmetic, RowCounter)
{
    Operand r = int_op(4, -1), counter = int_op(2, -1), flag = int_op(1, 0);
    // With flag 0, each call adds one to counter and copies it into r, so -1 becomes 0, then 1,
    // then 2.
    for (int64_t want : {0, 1, 2}) {
        const Outcome o = Instruction(&cb_, 595, {&r, &counter, &flag}).arith();
        ASSERT_EQ(o.status, 0);
        EXPECT_EQ(int_of(r), want);
        EXPECT_EQ(int_of(counter), want);
    }
    // A nonzero flag resets: after this call, r and counter both read 0.
    flag = int_op(1, 1);
    Instruction(&cb_, 595, {&r, &counter, &flag}).arith();
    EXPECT_EQ(int_of(r), 0);
    EXPECT_EQ(int_of(counter), 0);

    // Each row breaks one operand: p1 or p2 holds a value outside the 32-bit range (2^31 or
    // -2^40), or an operand is raw type 30 with a refused length. text is what the message must
    // contain.
    struct Bad {
        Operand out0, p1, p2;
        const char *text;
    } bad[] = {
        {int_op(4, 0), int_op(8, int64_t{1} << 31), int_op(4, 0), "rowcount p1 overflow"},
        {int_op(4, 0), raw_op(30, "abc"), int_op(4, 0), "rowcount p1 length"},
        {int_op(4, 0), int_op(4, 0), int_op(8, -(int64_t{1} << 40)), "rowcount p2 overflow"},
        {int_op(4, 0), int_op(4, 0), raw_op(30, "abcdef"), "rowcount p2 length"},
        {raw_op(30, "abc"), int_op(4, 0), int_op(4, 0), "rowcount output0 length"},
    };
    for (Bad &b : bad) {
        const Outcome o = Instruction(&cb_, 595, {&b.out0, &b.p1, &b.p2}).arith();
        // Every broken operand gives status 9 with err_code 0x29998; only the message text
        // differs.
        EXPECT_EQ(o.status, 9) << b.text;
        EXPECT_EQ(cb_.err_block.err_code, 0x29998) << b.text;
        EXPECT_NE(message().find(b.text), std::string::npos) << message();
    }
}

TEST_F(InlineArithmetic, Assertion)
{
    const std::string t("\x01", 1), f("\x00", 1);
    struct Case {
        int32_t id;
        Operand cond, msg;
        int32_t status, code;
        const char *text;  // in the message, or null
    } cases[] = {
        {1477, raw_op(38, t), counted_op(21, "boom", 10), 0, 0, nullptr},
        {1477, raw_op(38, f), counted_op(21, "boom", 10), 5, 0x2106C, "boom"},
        {1476, raw_op(38, f), int_op(4, 0x21012), 5, 0x21012, nullptr},
        // Only user errors are raised as themselves.
        {1476, raw_op(38, f), int_op(4, 0), 5, 0x2106C, "0"},
        {1476, raw_op(38, f), int_op(8, 0x100020002LL), 5, 0x2106C, "131074"},
        {1476, raw_op(38, f), int_op(4, 0x29999), 5, 0x2106C, "170393"},
        {1476, raw_op(38, f), raw_op(20, "x"), 9, 0x29998, "ASSERT p2 dt"},
        {1477, raw_op(38, f, true), counted_op(21, "", 4), 5, 0x2106C, nullptr},
    };
    for (Case &c : cases) {
        // 7 is a marker that a passing check must overwrite with 1.
        Operand r = raw_op(38, std::string("\x07", 1));
        // Cleared for each row, so a row that expects code 0 cannot see the previous row's error.
        cb_.err_block.err_code = 0;
        const Outcome o = Instruction(&cb_, c.id, {&r, &c.cond, &c.msg}).arith();
        EXPECT_EQ(o.status, c.status) << c.code;
        EXPECT_EQ(cb_.err_block.err_code, c.code);
        if (c.status == 0) {
            EXPECT_EQ(r.bytes[0], 1);
        }
        // A number not raised as itself appears in decimal in the message: 0x29999 shows as
        // 170393, and the 8-byte 0x100020002 as 131074, its low 32 bits.
        if (c.text) {
            EXPECT_NE(message().find(c.text), std::string::npos) << message();
        }
    }
    // For id 1476, a NULL message operand is refused with status 9 instead of being raised as
    // 0x21012.
    Operand r = raw_op(38, "x"), cond = raw_op(38, f), msg = int_op(4, 0x21012, true);
    set_null(msg);
    EXPECT_EQ(Instruction(&cb_, 1476, {&r, &cond, &msg}).arith().status, 9);
    EXPECT_NE(message().find("ASSERT p2 NULL"), std::string::npos);
}

TEST_F(InlineArithmetic, ScalarSubqueryCheck)
{
    struct Case {
        Operand result, value;
        unsigned char null_byte;
        int32_t status, code;
        int64_t stored;
    } cases[] = {
        {int_op(4, 0), int_op(4, 42, true), 0, 0, 0, 42},
        {int_op(4, 0, true), int_op(4, 42, true), 1, 0, 0, 42},
        {int_op(4, 0), int_op(4, 42, true), 1, 5, 0x21012, 0},
        {int_op(4, 0, true), int_op(4, 42, true), 2, 5, 0x21028, 0},
        {int_op(4, 0), int_op(4, 42), 0, 9, 0x29998, 0},
    };
    for (Case &c : cases) {
        // Only values with a negative opr_dt get a null byte. The last row's value gets none and
        // must be refused with status 9.
        if (c.value.op.opr_dt < 0) set_null(c.value, c.null_byte);
        cb_.err_block.err_code = 0;
        const Outcome o = Instruction(&cb_, 1474, {&c.result, &c.value}).arith();
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(cb_.err_block.err_code, c.code);
        // Each success stores 42, and a nullable result takes the value's null byte (1 in the
        // second row). A null byte of 1 into a non-nullable result gives 0x21012, and 2 gives
        // 0x21028 even with a nullable result.
        if (c.status == 0) {
            EXPECT_EQ(int_of(c.result), c.stored);
            if (c.result.op.opr_dt < 0) {
                EXPECT_EQ(c.result.bytes.back(), c.null_byte);
            }
        }
    }
    // message() keeps the last text written, which comes from the final row, the only one with a
    // value that is not nullable.
    EXPECT_NE(message().find("singlechk p1 not nullable"), std::string::npos);
}

TEST_F(InlineArithmetic, TooFewOperands)
{
    Operand r = int_op(4, 0), a = int_op(4, 1);
    // Id 50 is still claimed with a single input, but it is refused with status 9 and the adex
    // nops text.
    const Outcome o = Instruction(&cb_, 50, {&r, &a}).arith();
    EXPECT_EQ(o.handled, 1);
    EXPECT_EQ(o.status, 9);
    EXPECT_NE(message().find("adex nops"), std::string::npos);
    // An id these steps do not perform is not claimed: handled is 0.
    EXPECT_EQ(Instruction(&cb_, 1, {&r}).arith().handled, 0);
}

}  // namespace
