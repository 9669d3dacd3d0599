// The aggregate steps performed inline, played row by row on their
// accumulators the way segments 1 to 3 leave them.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "aduagg.h"
#include "date_fixture.h"
#include "inline_step.h"
#include "string_fixture.h"

namespace {

using namespace inline_test;

class InlineAggregates : public adu_test::StringTest {
protected:
    void SetUp() override
    {
        StringTest::SetUp();
        cb_.err_block.msg_buffer = msg_;
        cb_.err_block.msg_buffer_length = sizeof msg_;
    }
    std::string message() const { return std::string(msg_, cb_.err_block.msg_length); }
    Outcome step(int32_t id, std::vector<Operand *> ops, int32_t segment = 2,
                 Handler h = Handler::kContinue)
    {
        return Instruction(&cb_, id, std::move(ops), segment).agg(h);
    }
    char msg_[512] = {};
};

Operand from_date(const date_test::Value &v)
{
    return raw_op(v.dv.db_datatype,
                  std::string(reinterpret_cast<const char *>(v.bytes.data()), v.dv.db_length));
}

std::string text_of(const Operand &o, int unit = 1)
{
    uint16_t n;
    std::memcpy(&n, o.bytes.data(), 2);
    return std::string(reinterpret_cast<const char *>(o.bytes.data()) + 2, n * unit);
}

TEST_F(InlineAggregates, CountsGrowAndOverflowLikeIntegers)
{
    struct Case {
        int32_t id;
        int32_t width;
        int64_t start, stored;
        std::vector<int32_t> raised;
    } cases[] = {
        {90, 4, 2, 3, {}},
        {396, 4, INT32_MAX, INT32_MIN, {0x10A64}},
        {2486, 4, -1, 0, {}},
        {2184, 8, INT32_MAX, int64_t{INT32_MAX} + 1, {}},
        {2185, 8, INT64_MAX, INT64_MIN, {0x10A64}},
        {81, 2, 0, 1, {}},
    };
    for (const Case &c : cases) {
        Operand acc = int_op(c.width, c.start, true), row = int_op(4, 5);
        Outcome o = step(c.id, {&acc, &row});
        EXPECT_EQ(o.status, 0) << c.id;
        EXPECT_EQ(o.raised, c.raised) << c.id;
        EXPECT_EQ(int_of(acc), c.stored) << c.id;
        // A handler that jumps leaves the count as it was.
        Operand kept = int_op(c.width, c.start, true);
        o = step(c.id, {&kept, &row}, 2, Handler::kJump);
        EXPECT_EQ(o.jumped, !c.raised.empty()) << c.id;
        if (o.jumped) {
            EXPECT_EQ(int_of(kept), c.start) << c.id;
        }
    }
}

TEST_F(InlineAggregates, SumsAndAverages)
{
    // Integer sum through the checked 64-bit addition.
    Operand isum = int_op(8, INT64_MAX - 1, true);
    for (int64_t v : {1, 1}) {
        Operand row = int_op(2, v);
        step(109, {&isum, &row});
    }
    EXPECT_EQ(int_of(isum), INT64_MIN);

    // Float sum in the accumulator's width.
    Operand fsum = f4_op(0.5f);
    Operand f8 = f8_op(0.25);
    step(108, {&fsum, &f8});
    EXPECT_EQ(float_of(fsum), 0.75);

    // Money: the new sum is stored, then the range is checked.
    struct MoneyCase {
        double start, add;
        int32_t status, code;
    } money[] = {{1.0, 2.0, 0, 0},
                 {99999999999999.0, 1.0, 5, 0x25031},
                 {-99999999999999.0, -1.0, 5, 0x25032}};
    for (const MoneyCase &m : money) {
        Operand acc = money_op(m.start), row = money_op(m.add);
        cb_.err_block.err_code = 0;
        EXPECT_EQ(step(110, {&acc, &row}).status, m.status);
        EXPECT_EQ(cb_.err_block.err_code, m.code);
        EXPECT_EQ(float_of(acc), m.start + m.add);
    }

    // Averages count their rows in operand 2 before adding.
    struct AvgCase {
        int32_t id;
        Operand row;
        double sum;
    } avgs[] = {{88, int_op(1, -3), -3.0}, {87, f4_op(1.5f), 1.5}, {89, money_op(2.25), 2.25}};
    for (AvgCase &a : avgs) {
        Operand acc = f8_op(0.0), count = int_op(4, 0);
        for (int i = 0; i < 2; ++i) step(a.id, {&acc, &a.row, &count});
        EXPECT_EQ(float_of(acc), 2 * a.sum) << a.id;
        EXPECT_EQ(int_of(count), 2) << a.id;
    }

    // Decimal sum and average: the value added into the accumulator's own
    // precision and scale.
    Operand dsum = dec_op(9, 2, "1.10"), drow = dec_op(5, 3, "2.005"), dcount = int_op(4, 0);
    step(537, {&dsum, &drow});
    EXPECT_EQ(dec_text(dsum), "3.11");
    step(533, {&dsum, &drow, &dcount});
    EXPECT_EQ(dec_text(dsum), "5.12");
    EXPECT_EQ(int_of(dcount), 1);
}

TEST_F(InlineAggregates, MinimumAndMaximum)
{
    // Integers from a starting extreme.
    Operand imax = int_op(4, INT32_MIN, true);
    for (int64_t v : {-5, -7}) {
        Operand row = int_op(4, v);
        step(99, {&imax, &row});
    }
    EXPECT_EQ(int_of(imax), -5);

    // Floats: strict comparisons, a NaN never replaces nor is replaced.
    struct FloatCase {
        int32_t id;
        std::vector<double> rows;
        double start;
        bool nan;
        double want;
    } floats[] = {
        {104, {1.0, std::nan("")}, 9.0, false, 1.0},
        {98, {2.0}, std::nan(""), true, 0.0},
        {98, {-1.0, 3.0, 2.0}, -1e300, false, 3.0},
    };
    for (FloatCase &c : floats) {
        Operand acc = f8_op(c.start);
        for (double v : c.rows) {
            Operand row = f8_op(v);
            step(c.id, {&acc, &row});
        }
        if (c.nan)
            EXPECT_TRUE(std::isnan(float_of(acc)));
        else
            EXPECT_EQ(float_of(acc), c.want);
    }

    // Decimal: the value's bytes.
    Operand dmin = dec_op(5, 2, "999.99"), d1 = dec_op(5, 2, "-1.50"), d2 = dec_op(5, 2, "3.00");
    step(536, {&dmin, &d1});
    step(536, {&dmin, &d2});
    EXPECT_EQ(dec_text(dmin), "-1.50");

    // Strings: equal values are copied, so max of 'a' and 'a  ' keeps the
    // later one.
    Operand smax = counted_op(21, "", 8, true), a = counted_op(21, "a", 8),
            b = counted_op(21, "a  ", 8), c = counted_op(21, "b", 8);
    step(101, {&smax, &a});
    step(101, {&smax, &b});
    EXPECT_EQ(text_of(smax), "a  ");
    Operand smin = counted_op(21, "zzz", 8, true);
    step(107, {&smin, &c});
    step(107, {&smin, &a});
    EXPECT_EQ(text_of(smin), "a");

    // Addresses and identifiers: unsigned bytes, strict.
    Operand umax = raw_op(55, std::string(16, '\x10'), true),
            u1 = raw_op(55, std::string(16, '\x80')), u2 = raw_op(55, std::string(16, '\x7F'));
    step(2276, {&umax, &u1});
    step(2276, {&umax, &u2});
    EXPECT_EQ(umax.bytes[0], 0x80);
}

TEST_F(InlineAggregates, StatisticsBySegment)
{
    // Rows in segment 2; the result in segment 3 at n = 0, 1, 2.
    struct Case {
        int32_t id;
        std::vector<double> rows;
        bool null;
        double want;
    } cases[] = {
        {844, {}, true, 0},
        {845, {4.0}, true, 0},
        {846, {}, true, 0},
        {847, {4.0}, true, 0},
        {844, {4.0}, false, 0.0},
        {846, {1.0, 3.0}, false, 1.0},
        {847, {1.0, 3.0}, false, 2.0},
        {845, {1.0, 3.0}, false, std::sqrt(2.0)},
        {844, {1.0, 1.0, 1.0}, false, 0.0},
    };
    for (Case &c : cases) {
        Operand sum = f8_op(0.0), squares = f8_op(0.0), n = int_op(4, 0);
        for (double v : c.rows) {
            Operand row = f8_op(v);
            ASSERT_EQ(step(c.id, {&sum, &row, &squares, &n}).status, 0);
        }
        EXPECT_EQ(int_of(n), static_cast<int64_t>(c.rows.size()));
        Operand result = f8_op(-1.0);
        result.bytes.push_back(1);
        result.op.opr_len = 9;
        result.op.opr_dt = -31;
        EXPECT_EQ(step(c.id, {&result, &sum, &squares, &n}, 3).status, 0) << c.id;
        EXPECT_EQ(result.bytes.back(), c.null ? 1 : 0) << c.id;
        if (!c.null) {
            EXPECT_DOUBLE_EQ(float_of(result), c.want) << c.id;
        }
        // Not enough rows and a result that cannot be NULL.
        if (c.null) {
            Operand plain = f8_op(0.0);
            EXPECT_EQ(step(c.id, {&plain, &sum, &squares, &n}, 3).status, 5);
            EXPECT_EQ(cb_.err_block.err_code, 0x21012);
        }
    }
    // Rounding that leaves the difference just below zero: the variances
    // give 0, never a negative value; the deviations take its magnitude.
    Operand sum = f8_op(3.0), squares = f8_op(3.0 - 1e-12), n = int_op(4, 3);
    for (int32_t id : {846, 847}) {
        Operand r = f8_op(-1.0);
        step(id, {&r, &sum, &squares, &n}, 3);
        EXPECT_EQ(float_of(r), 0.0) << id;
    }
    Operand r = f8_op(-1.0);
    step(844, {&r, &sum, &squares, &n}, 3);
    EXPECT_DOUBLE_EQ(float_of(r), std::sqrt(std::fabs((3.0 - 1e-12) - 3.0) / 3));
    // Any other segment: the float sum.
    Operand acc = f4_op(1.0f), row = f8_op(2.0);
    step(846, {&acc, &row}, 1);
    EXPECT_EQ(float_of(acc), 3.0);
}

TEST_F(InlineAggregates, BitwiseOverCommonLength)
{
    struct Case {
        int32_t id;
        Operand acc, row;
        std::string want;  // bytes of the accumulator after, null byte left out
    } cases[] = {
        {2408, counted_op(24, "\xFF\x0F", 4, true), counted_op(24, "\x3C\x3C\x3C", 3),
         std::string("\x03\x00\x3C\x0C\x00\x00", 6)},
        {2409, raw_op(23, "\x01\x02\x03\x04", true), raw_op(23, "\x10\x20"), "\x11\x22\x03\x04"},
        {2410, raw_op(23, "\xFF\xFF", true), raw_op(23, "\x0F\xF0\xAA\xAA"), "\xF0\x0F"},
    };
    for (Case &c : cases) {
        step(c.id, {&c.acc, &c.row});
        EXPECT_EQ(std::string(c.acc.bytes.begin(), c.acc.bytes.end() - 1), c.want) << c.id;
    }
}

TEST_F(InlineAggregates, ListAggregation)
{
    // Byte forms: capacity L - 3.
    Operand acc = counted_op(21, "", 6, true), sep = counted_op(21, ", ", 4);
    for (const char *v : {"abc", "de"}) {
        Operand row = counted_op(21, v, 8);
        ASSERT_EQ(step(2107, {&acc, &row, &sep}).status, 0);
    }
    EXPECT_EQ(text_of(acc), "abc, d");
    EXPECT_EQ(acc.bytes.back(), 0);

    // Cuts fall on whole characters: UTF-8, double-byte, UTF-16 pairs.
    charset("UTF8");
    Operand u = counted_op(21, "a", 3, true), e = raw_op(20, "\xC3\xA9\xC3\xA9"),
            none = counted_op(21, "", 2);
    step(2425, {&u, &e, &none});
    EXPECT_EQ(text_of(u), "a\xC3\xA9");
    charset("GBK");
    Operand g = counted_op(21, "", 2, true), gv = counted_op(21, "x\xB0\xA1", 4);
    step(2107, {&g, &gv, &none});
    EXPECT_EQ(text_of(g), "x");
    charset("UTF8");
    const std::string pair("\x3D\xD8\x00\xDE", 4);  // U+1F600 as UTF-16LE
    Operand n = counted_op(27, std::string("A\0", 2), 4, true), nv = counted_op(27, pair, 4),
            nsep = counted_op(27, "", 2);
    step(2429, {&n, &nv, &nsep});
    EXPECT_EQ(text_of(n, 2), std::string("A\0", 2));

    // A count past its own room, and a value of another type.
    Operand broken = counted_op(21, "abc", 3);
    broken.bytes[0] = 9;
    Operand acc2 = counted_op(21, "", 6, true);
    EXPECT_EQ(step(2107, {&acc2, &broken, &sep}).status, 5);
    EXPECT_EQ(cb_.err_block.err_code, 0x21014);
    Operand i = int_op(4, 1);
    cb_.err_block.err_code = 0;
    EXPECT_EQ(step(2107, {&acc2, &i, &sep}).status, 5);
    EXPECT_EQ(cb_.err_block.err_code, 0);
}

TEST_F(InlineAggregates, DateSumAndAverage)
{
    using date_test::orvanedate;
    const uint8_t kInterval = 0x02, kTime = 0x20, kDay = 0x10, kAbs = 0x01;
    // 23:00:00.6 + 00:00:00.5 carries one second out of the fraction; an
    // absolute date is skipped and counted.
    Operand acc = from_date(orvanedate(0, 0, 0, 0, 0));
    acc.bytes.push_back(0);
    acc.op.opr_len += 1;
    acc.op.opr_dt = -3;
    const int32_t warnings = cb_.warning_count, skipped = cb_.absdate_skipped_count;
    struct Row {
        uint8_t status;
        int16_t y;
        int32_t d;
        int32_t ms;
    } rows[] = {{kInterval | kTime, 0, 0, 82800600},
                {kAbs | 0x04 | 0x08 | kDay, 2026, 5, 0},
                {kInterval | kTime, 0, 0, 500}};
    for (const Row &r : rows) {
        Operand row = from_date(orvanedate(r.status, r.y, r.status & kAbs ? 3 : 0, r.d, r.ms));
        ASSERT_EQ(step(465, {&acc, &row}).status, 0) << message();
    }
    EXPECT_EQ(cb_.warning_count, warnings + 1);
    EXPECT_EQ(cb_.absdate_skipped_count, skipped + 1);
    int32_t ms;
    std::memcpy(&ms, acc.bytes.data() + 8, 4);
    EXPECT_EQ(ms, 82801100);

    // A month total leaving its field.
    Operand big = from_date(orvanedate(kInterval | 0x04, 700, 0, 0, 0));
    Operand more = from_date(orvanedate(kInterval | 0x04, 700, 0, 0, 0));
    EXPECT_EQ(step(465, {&big, &more}).status, 5);
    EXPECT_EQ(cb_.err_block.err_code, 0x2505A);

    // The average's 32-bit month total, and an average month past the
    // year limit, are refused the same way; the accumulator keeps its bytes.
    unsigned char full[21] = {};
    const int32_t near_max = INT32_MAX - 5;
    std::memcpy(full + 16, &near_max, 4);
    Operand crowded = raw_op(3, std::string(reinterpret_cast<char *>(full), 21)), n = int_op(4, 1),
            year = from_date(orvanedate(kInterval | 0x04, 1, 0, 0, 0));
    const std::vector<unsigned char> before = crowded.bytes;
    EXPECT_EQ(step(464, {&crowded, &year, &n}).status, 5);
    EXPECT_EQ(cb_.err_block.err_code, 0x2505A);
    EXPECT_EQ(crowded.bytes, before);
    EXPECT_EQ(int_of(n), 1);
    date_test::Value out = orvanedate(0, 0, 0, 0, 0);
    EXPECT_EQ(ade_avg_date(&cb_, out.get(), crowded.bytes.data(), 1), 5);
    EXPECT_EQ(cb_.err_block.err_code, 0x2505A);

    // The average: rows counted, then divided in segment 3.
    unsigned char zero[21] = {};
    Operand avg = raw_op(3, std::string(reinterpret_cast<char *>(zero), 21)), count = int_op(4, 0);
    Row avg_rows[] = {{kInterval | kDay, 0, 1, 0},
                      {kInterval | kDay, 0, 2, 0},
                      {kAbs | 0x04 | 0x08 | kDay, 2026, 5, 0}};
    for (const Row &r : avg_rows) {
        Operand row = from_date(orvanedate(r.status, r.y, r.status & kAbs ? 3 : 0, r.d, r.ms));
        ASSERT_EQ(step(464, {&avg, &row, &count}).status, 0) << message();
    }
    EXPECT_EQ(int_of(count), 2);
    date_test::Value result = orvanedate(0, 0, 0, 0, 0);
    ASSERT_EQ(ade_avg_date(&cb_, result.get(), avg.bytes.data(), 2), 0) << message();
    // 1.5 days: one day and 12 hours.
    EXPECT_EQ(result.bytes[0] & (kDay | kTime), kDay | kTime);
    EXPECT_EQ(result.at<int32_t>(8), 12 * 3600 * 1000);
    // An empty value seen: the result stays as it was.
    Operand empty = from_date(orvanedate(0, 0, 0, 0, 0));
    step(464, {&avg, &empty, &count});
    date_test::Value kept = orvanedate(kInterval | kDay, 0, 0, 4, 0);
    ASSERT_EQ(ade_avg_date(&cb_, kept.get(), avg.bytes.data(), 2), 0);
    EXPECT_EQ(kept.bytes[0], kInterval | kDay);
}

TEST_F(InlineAggregates, JsonSingletonAndExtent)
{
    // More entries than a list holds.
    std::vector<unsigned char> list(8000, 0);
    Operand lst = raw_op(139, std::string(list.begin(), list.end()));
    Operand result = counted_op(21, "", 10), first = int_op(4, 1);
    std::vector<Operand> extra(101, int_op(4, 2));
    std::vector<Operand *> ops{&result, &first, &lst};
    for (auto &e : extra) ops.push_back(&e);
    EXPECT_EQ(step(2341, ops).status, 9);
    EXPECT_NE(message().find("adex jsonvallist"), std::string::npos);
    // Three operands: the list is marked as holding no entries.
    step(2343, {&result, &first, &lst});
    uint32_t flags;
    std::memcpy(&flags, lst.bytes.data(), 4);
    EXPECT_EQ(flags & 0x400000u, 0x400000u);

    // Singleton: first row moved in, a second marks the count.
    Operand single = int_op(4, 0, true), row = int_op(2, 7), count = int_op(4, 0);
    step(1463, {&single, &row, &count});
    EXPECT_EQ(int_of(count), 1);
    EXPECT_EQ(single.bytes[0], 7);
    EXPECT_EQ(single.bytes[2], 0);
    step(1463, {&single, &row, &count});
    EXPECT_EQ(int_of(count), 2);
    Operand plain = int_op(4, 0);
    EXPECT_EQ(step(1463, {&plain, &row, &count}).status, 9);
    EXPECT_NE(message().find("singleton not nullable"), std::string::npos);

    // Extent: the work value is released when a step fails and after the
    // end (sanitizer runs see any leak).
    AggregateState st{};
    Operand state = raw_op(1, std::string(reinterpret_cast<char *>(&st), sizeof st));
    Operand geom = raw_op(56, "geometry");
    const int32_t status = step(2070, {&state, &geom}).status;
    AggregateState after;
    std::memcpy(&after, state.bytes.data(), sizeof after);
    if (status != 0) {
        EXPECT_EQ(after.ag_work.db_data, nullptr);
    }
    Operand out = raw_op(56, std::string(16, '\0'));
    step(2070, {&out, &state}, 3);
    std::memcpy(&after, state.bytes.data(), sizeof after);
    EXPECT_EQ(after.ag_work.db_data, nullptr);
}

}  // namespace
