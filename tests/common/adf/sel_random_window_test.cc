// The random-number functions and the row-at-a-time window functions.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "adusel.h"
#include "ex.h"
#include "string_fixture.h"

namespace {

using adu_test::area;
using adu_test::fixed;
using adu_test::Value;

template <typename T> std::string raw(T x)
{
    return std::string(reinterpret_cast<char *>(&x), sizeof x);
}
template <typename T> Value num(int16_t type, T x) { return fixed(type, raw(x)); }
Value i2(int16_t x) { return num(30, x); }
Value i4(int32_t x) { return num(30, x); }
Value i8(int64_t x) { return num(30, x); }
// A nullable 4-byte integer state or result starting at x.
Value state4(int32_t x) { return fixed(-30, raw(x) + '\1'); }
// Strips the trailing null byte from the length when the type is negative, so state4 (type -30,
// length 5) reads as width 4. Widths 1, 2 and 4 are read signed, and any other width is read as 8
// bytes.
int64_t read(const Value &v)
{
    const int w = v.dv.db_datatype < 0 ? v.dv.db_length - 1 : v.dv.db_length;
    switch (w) {
        case 1: return static_cast<int8_t>(v.bytes[0]);
        case 2: {
            int16_t x;
            std::memcpy(&x, v.bytes.data(), 2);
            return x;
        }
        case 4: {
            int32_t x;
            std::memcpy(&x, v.bytes.data(), 4);
            return x;
        }
        default: {
            int64_t x;
            std::memcpy(&x, v.bytes.data(), 8);
            return x;
        }
    }
}

// The random functions share the session flags in cb_, so each case sets them before drawing.
class RandomFns : public adu_test::StringTest {};

TEST_F(RandomFns, IntegerRangesStayInRange)
{
    // lo and hi go to both range functions, min and max bound every draw, and flags become the
    // session flags for that case. The case 10, 1 expects only 10.
    struct Case {
        int32_t lo, hi;
        int64_t min, max;
        uint32_t flags;
    } cases[] = {
        {5, 5, 5, 5, 0},
        {10, 1, 10, 10, 0},  // hi below lo becomes lo
        {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, 0},
        {-3, 3, -3, 3, ADF_SESS_RAND_24BIT},
        {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, ADF_SESS_RAND_24BIT},
    };
    // The flags are assigned, not or-ed, so the die loop below still runs with the last case's
    // flags, ADF_SESS_RAND_24BIT.
    for (auto &c : cases) {
        cb_.session_flags = c.flags;
        Value lo = i4(c.lo), hi = i4(c.hi);
        // 200 draws per case through both the integer and the float-based range function, each
        // checked against the same inclusive bounds.
        for (int i = 0; i < 200; ++i) {
            Value r = area(30, 4);
            ASSERT_EQ(adu_random_range(&cb_, lo.get(), hi.get(), r.get()), 0);
            EXPECT_GE(read(r), c.min);
            EXPECT_LE(read(r), c.max);
            Value rf = area(30, 4);
            ASSERT_EQ(adu_randomf_range(&cb_, lo.get(), hi.get(), rf.get()), 0);
            EXPECT_GE(read(rf), c.min);
            EXPECT_LE(read(rf), c.max);
        }
    }
    // randomf(1, 6) reaches every face and nothing else
    Value lo = i4(1), hi = i4(6);
    // seen is indexed directly by the drawn value. Slot 0 stays unused, and 600 draws must hit
    // every slot from 1 to 6 at least once.
    std::vector<int> seen(7, 0);
    for (int i = 0; i < 600; ++i) {
        Value r = area(30, 4);
        ASSERT_EQ(adu_randomf_range(&cb_, lo.get(), hi.get(), r.get()), 0);
        ASSERT_GE(read(r), 1);
        ASSERT_LE(read(r), 6);
        ++seen[read(r)];
    }
    for (int face = 1; face <= 6; ++face) EXPECT_GT(seen[face], 0) << face;
}

TEST_F(RandomFns, SeedRepeatsBothSequences)
{
    // Each draw takes one integer, one float and one float in [2, 3). It returns their bytes
    // joined, so one string comparison checks the whole sequence.
    auto draw = [&] {
        std::vector<std::string> out;
        Value r = area(30, 4), f = area(31, 8), g = area(31, 8);
        Value lo = num(31, 2.0), hi = num(31, 3.0);
        EXPECT_EQ(adu_random(&cb_, r.get()), 0);
        EXPECT_EQ(adu_randomf(&cb_, f.get()), 0);
        EXPECT_EQ(adu_randomf_rangef(&cb_, lo.get(), hi.get(), g.get()), 0);
        double x;
        std::memcpy(&x, g.bytes.data(), 8);
        EXPECT_GE(x, 2.0);
        EXPECT_LT(x, 3.0);
        return r.all() + f.all() + g.all();
    };
    // res starts filled with 0xAA, so an all-zero result shows that srand wrote both the four data
    // bytes and a cleared null byte.
    Value seed = i2(42), res = area(-30, 5, 0xAA);
    ASSERT_EQ(adu_srand(&cb_, seed.get(), res.get()), 0);
    EXPECT_EQ(res.all(), std::string(5, '\0')) << "srand answers 0, not NULL";
    // Two draws after seeding are recorded. Seeding again with the same value must repeat them
    // byte for byte.
    const std::string first = draw() + draw();
    ASSERT_EQ(adu_srand(&cb_, seed.get(), res.get()), 0);
    EXPECT_EQ(draw() + draw(), first);

    // rand(seed) seeds the same way and answers the first float drawn
    Value f1 = area(31, 8), f2 = area(31, 8);
    // srand_randomf seeds and draws in one call, and its float must equal srand followed by
    // randomf with the same seed.
    ASSERT_EQ(adu_srand_randomf(&cb_, seed.get(), f1.get()), 0);
    ASSERT_EQ(adu_srand(&cb_, seed.get(), res.get()), 0);
    ASSERT_EQ(adu_randomf(&cb_, f2.get()), 0);
    EXPECT_EQ(f1.all(), f2.all());

    // a result of another type is refused
    Value wrong = area(20, 4);
    EXPECT_NE(adu_random(&cb_, wrong.get()), 0);
    EXPECT_EQ(cb_.err_block.err_code, 0x29999);
}

class WindowFns : public adu_test::StringTest {
protected:
    // Runs the five functions over keys with partition flags, as the
    // caller of a window would.
    struct Row {
        int32_t diff, rank, dense, rownum;
    };
    // saved starts as "?", which differs from any key, so the first row's diff is 1. Each state
    // starts as a nullable 4-byte value with its null byte set and is carried from row to row. The
    // diff result of a row is passed as that row's key flag to rank and denserank. A parts
    // character '1' marks the start of a partition.
    std::vector<Row> run(const std::string &keys, const std::string &parts)
    {
        Value saved = fixed(20, "?"), counter = state4(0), rank = state4(0), dense = state4(0),
              rownum = state4(0);
        std::vector<Row> out;
        for (size_t i = 0; i < keys.size(); ++i) {
            Value key = fixed(20, keys.substr(i, 1));
            Value d = area(30, 4);
            EXPECT_EQ(adu_win_diff(&cb_, key.get(), saved.get(), d.get()), 0);
            Value part = i4(parts[i] == '1');
            Value keyflag = i4(static_cast<int32_t>(read(d)));
            EXPECT_EQ(adu_win_rank(&cb_, part.get(), keyflag.get(), counter.get(), rank.get()), 0);
            EXPECT_EQ(adu_win_denserank(&cb_, part.get(), keyflag.get(), dense.get()), 0);
            EXPECT_EQ(adu_win_rownum(&cb_, part.get(), rownum.get()), 0);
            // state4 sets the null byte to 1, so 0 here shows that rank cleared it when it wrote.
            EXPECT_EQ(rank.bytes[4], 0) << "not NULL once written";
            out.push_back({static_cast<int32_t>(read(d)), static_cast<int32_t>(read(rank)),
                           static_cast<int32_t>(read(dense)), static_cast<int32_t>(read(rownum))});
        }
        return out;
    }
};

// Keys "aabbc" give diff 1,0,1,0,1. Rank jumps from 1 to 3 after two equal keys, while dense rank
// only steps to 2. With a partition flag on row 4, that row restarts at 1 even though its key
// equals row 3's.
TEST_F(WindowFns, RankDenseRankRowNumberOverKeys)
{
    struct Case {
        const char *parts;
        std::vector<int32_t> diff, rank, dense, rownum;
    } cases[] = {
        {"00000", {1, 0, 1, 0, 1}, {1, 1, 3, 3, 5}, {1, 1, 2, 2, 3}, {1, 2, 3, 4, 5}},
        // a new partition on row 4 restarts the numbering there
        {"00010", {1, 0, 1, 0, 1}, {1, 1, 3, 1, 2}, {1, 1, 2, 1, 2}, {1, 2, 3, 1, 2}},
    };
    for (auto &c : cases) {
        auto rows = run("aabbc", c.parts);
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].diff, c.diff[i]) << c.parts << " row " << i + 1;
            EXPECT_EQ(rows[i].rank, c.rank[i]) << c.parts << " row " << i + 1;
            EXPECT_EQ(rows[i].dense, c.dense[i]) << c.parts << " row " << i + 1;
            EXPECT_EQ(rows[i].rownum, c.rownum[i]) << c.parts << " row " << i + 1;
        }
    }
}

// With flags 0, 0, 1 the rank reaches 3, because the counter advances on every row and the rank
// takes it when the flag is set.
TEST_F(WindowFns, FormsWithoutPartitionAndRediff)
{
    // sqlrank without partition: first row is 1 even with the key flag 0
    Value counter = state4(0), rank = state4(0), zero = i4(0), one = i4(1);
    ASSERT_EQ(adu_win_rank_no_par(&cb_, zero.get(), counter.get(), rank.get()), 0);
    EXPECT_EQ(read(rank), 1);
    ASSERT_EQ(adu_win_rank_no_par(&cb_, zero.get(), counter.get(), rank.get()), 0);
    ASSERT_EQ(adu_win_rank_no_par(&cb_, one.get(), counter.get(), rank.get()), 0);
    EXPECT_EQ(read(rank), 3);

    // a 2-byte dense rank is incremented
    Value dense = fixed(30, raw(int16_t{0}));
    // Dense rank works in place on a 2-byte non-nullable value starting at 0. The flags 0, 0, 1
    // are expected to leave it at 2.
    for (Value *k : {&zero, &zero, &one})
        ASSERT_EQ(adu_win_drank_no_par(&cb_, k->get(), dense.get()), 0);
    EXPECT_EQ(read(dense), 2);

    // rowid counts; the operand-less row number counts
    Value id = i8(0), rn = state4(0), any = fixed(20, "z");
    // Three calls each: the 8-byte rowid and the 4-byte row number both end at 3.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(adu_win_rowid(&cb_, any.get(), id.get()), 0);
        ASSERT_EQ(adu_win_rownum_no_oprd(&cb_, rn.get()), 0);
    }
    EXPECT_EQ(read(id), 3);
    EXPECT_EQ(read(rn), 3);

    // rediff: a set flag gives 1 and takes the key even when equal
    Value saved = fixed(20, "a"), key = fixed(20, "a"), r = area(30, 2);
    // The keys are equal, so flag 0 gives 0. Flag 1 forces 1 for the same keys.
    ASSERT_EQ(adu_win_rediff(&cb_, zero.get(), key.get(), saved.get(), r.get()), 0);
    EXPECT_EQ(read(r), 0);
    ASSERT_EQ(adu_win_rediff(&cb_, one.get(), key.get(), saved.get(), r.get()), 0);
    EXPECT_EQ(read(r), 1);
}

// Ten rows in three buckets split 4, 3, 3: the first bucket takes the remainder row. With fewer
// rows than buckets, each row gets its own bucket.
TEST_F(WindowFns, Ntile)
{
    struct Case {
        int64_t rows, buckets;
        std::vector<int32_t> want;
    } cases[] = {
        {10, 3, {1, 1, 1, 1, 2, 2, 2, 3, 3, 3}},
        {2, 3, {1, 2}},
        {6, 6, {1, 2, 3, 4, 5, 6}},
    };
    for (auto &c : cases) {
        for (int64_t row = 1; row <= c.rows; ++row) {
            // The operand widths are mixed on purpose: row is 8 bytes, rows is 4 and buckets is 2.
            Value rv = i8(row), rows = i4(static_cast<int32_t>(c.rows)),
                  b = i2(static_cast<int16_t>(c.buckets));
            // The result starts with its null byte set, and the check below expects it cleared.
            Value r = state4(0);
            ASSERT_EQ(adu_win_ntile(&cb_, rv.get(), rows.get(), b.get(), r.get()), 0);
            EXPECT_EQ(read(r), c.want[static_cast<size_t>(row - 1)])
                << c.rows << "/" << c.buckets << " row " << row;
            EXPECT_EQ(r.bytes[4], 0);
        }
    }
    // no bucket for these: refused, nothing written
    struct Bad {
        int32_t row, rows, buckets;
    } bad[] = {{1, 10, 0}, {3, 2, 3}, {0, 2, 1}, {1, 0, 1}, {1, 5, -2}};
    for (auto &b : bad) {
        Value rv = i4(b.row), rows = i4(b.rows), bk = i4(b.buckets), r = area(-30, 5);
        EXPECT_NE(adu_win_ntile(&cb_, rv.get(), rows.get(), bk.get(), r.get()), 0);
        EXPECT_EQ(cb_.err_block.err_code, 0x29998);
        EXPECT_EQ(r.all(), std::string(5, '\xEE'));
    }
    // the largest counts do not overflow
    Value rv = i8(INT64_MAX), rows = i8(INT64_MAX), bk = i8(2), r = area(30, 8);
    ASSERT_EQ(adu_win_ntile(&cb_, rv.get(), rows.get(), bk.get(), r.get()), 0);
    EXPECT_EQ(read(r), 2);
}

// The handler records the raised exception number and returns EXCONTINUES, so each call still
// returns normally after the raise.
int32_t g_raised = 0;
int32_t continue_handler(EX_ARGS *args)
{
    g_raised = args->exarg_num;
    return EXCONTINUES;
}

TEST_F(WindowFns, RefusalsAndOverflow)
{
    // rn2 is 2 bytes and rank1 is 1 byte, both widths the row-number and rank functions refuse. f
    // is a float flag, and c8 is an 8-byte counter paired with a 4-byte rank. key and saved differ
    // in length.
    Value rn2 = fixed(30, raw(int16_t{0})), f = num(31, 1.0), zero = i4(0), r4 = state4(0),
          c8 = i8(0);
    Value key = fixed(20, "ab"), saved = fixed(20, "a"), r = area(30, 4), rank1 = fixed(30, "\1");
    struct Case {
        const char *what;
        std::function<int32_t()> call;
        int32_t code;
    } cases[] = {
        {"2-byte operand-less row number", [&] { return adu_win_rownum_no_oprd(&cb_, rn2.get()); },
         0x22005},
        {"1-byte dense rank",
         [&] { return adu_win_denserank(&cb_, zero.get(), zero.get(), rank1.get()); }, 0x22005},
        {"float flag", [&] { return adu_win_denserank(&cb_, f.get(), zero.get(), r4.get()); },
         0x29999},
        {"counter and rank differ",
         [&] { return adu_win_rank(&cb_, zero.get(), zero.get(), c8.get(), r4.get()); }, 0x29999},
        {"keys of different lengths",
         [&] { return adu_win_diff(&cb_, key.get(), saved.get(), r.get()); }, 0x29999},
    };
    for (auto &c : cases) {
        // err_code is cleared first, so each case checks only the code from its own call.
        cb_.err_block.err_code = 0;
        EXPECT_NE(c.call(), 0) << c.what;
        EXPECT_EQ(cb_.err_block.err_code, c.code) << c.what;
    }

    // increments at the width's maximum raise the integer overflow and
    // leave the state as it was
    EX_CONTEXT frame;
    // The handler stays installed until EXdelete at the end of the test. Both calls must pair on
    // the same frame.
    ASSERT_EQ(EXsetup(continue_handler, &frame), 0);
    // Each state starts at its width's maximum, so the next increment must overflow instead of
    // wrapping.
    Value top = state4(INT32_MAX), counter = state4(INT32_MAX), one = i4(1), rn = i8(INT64_MAX);
    const std::string before = top.all();
    g_raised = 0;
    EXPECT_EQ(adu_win_drank_no_par(&cb_, one.get(), top.get()), 0);
    EXPECT_EQ(g_raised, 0x10A64);
    EXPECT_EQ(top.all(), before);
    g_raised = 0;
    EXPECT_EQ(adu_win_rank(&cb_, zero.get(), one.get(), counter.get(), top.get()), 0);
    EXPECT_EQ(g_raised, 0x10A64);
    g_raised = 0;
    EXPECT_EQ(adu_win_rownum(&cb_, zero.get(), rn.get()), 0);
    EXPECT_EQ(g_raised, 0x10A64);
    // Row number overflows like the others, and its state keeps its old value.
    EXPECT_EQ(read(rn), INT64_MAX);
    EXdelete();
}

}  // namespace
