// The aggregate routines played as the expression executor calls them:
// begin; next for every row that is not NULL (a two-operand statistic gets
// every pair, on zeroed sums); end, with the row-count test where the
// executor makes it; status 4 kept, any other status ending the run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "aduagg.h"
#include "cv.h"
#include "date_fixture.h"
#include "ex.h"
#include "string_fixture.h"

namespace {

using adu_test::Value;

using NextFn = int32_t (*)(AdfControlBlock *, DataValue *, AggregateState *);
using EndFn = int32_t (*)(AdfControlBlock *, AggregateState *, DataValue *);
using BeginFn = int32_t (*)(AdfControlBlock *, AggregateState *);
using StatNextFn = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *, StatisticsSums *);
using StatEndFn = int32_t (*)(AdfControlBlock *, StatisticsSums *, DataValue *);

// A registry routine called with its own type.
template <typename F> F as(ADF_ROUTINE r)
{
    // Casts through a plain function pointer so the registry's generic routine can be called with
    // its real signature; F must match that signature.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(r));
}

// No bounds check here; callers keep fiid within the table.
const FunctionInstanceLookup &row_of(int fiid) { return Adf_globs->fi_lookup[fiid]; }

// Exceptions raised by the routines, taken by a handler that lets them go on.
thread_local std::vector<int32_t> raised;
int32_t take_exception(EX_ARGS *args)
{
    // Returning EXCONTINUES lets the raising routine carry on instead of unwinding, so tests can
    // inspect both raised and the state after.
    raised.push_back(args->exarg_num);
    return EXCONTINUES;
}
// Construction clears raised and installs take_exception on frame; destruction removes it, so a
// Catcher must outlive every call it watches.
struct Catcher {
    EX_CONTEXT frame{};
    Catcher()
    {
        raised.clear();
        EXsetup(take_exception, &frame);
    }
    ~Catcher() { EXdelete(); }
};

// One aggregate on one state, as the executor drives it.
struct Driver {
    AdfControlBlock *cb;
    // Value-initialised, so counts and areas start at zero before begin.
    AggregateState st{};
    // Backs st.ag_work; 48 bytes exceed every work length the tests pass.
    unsigned char work[48]{};
    int32_t kept = 0;  // status 4 carried to the end

    // Points the work value at work with the asked length, then calls the instance's begin
    // routine, which sets st.ag_next for rows.
    int32_t begin(int16_t fiid, int32_t work_length = 20)
    {
        st.ag_fi_id = fiid;
        st.ag_work.db_data = work;
        st.ag_work.db_length = work_length;
        const FunctionInstanceLookup &r =
            fiid >= 0 && fiid <= Adf_globs->max_builtin_fi_id ? row_of(fiid) : row_of(0);
        // Returns -1 without calling anything when the row has no begin routine.
        if (r.fl_agg_begin == nullptr) return -1;
        return as<BeginFn>(r.fl_agg_begin)(cb, &st);
    }
    // Rows; a null pointer is a NULL row, left out. The first status other
    // than 0 and 4 stops the run and is answered, with the row it came at.
    int32_t rows(std::vector<DataValue *> values, int *at = nullptr)
    {
        for (size_t i = 0; i < values.size(); ++i) {
            if (values[i] == nullptr) continue;
            // Calls through ag_next, so begin must come first on this state.
            const int32_t s = as<NextFn>(st.ag_next)(cb, values[i], &st);
            // A warning is remembered and answered at the end unless an error stops the run first.
            if (s == STATUS_WARN) kept = s;
            if (s != STATUS_OK && s != STATUS_WARN) {
                if (at) *at = static_cast<int>(i);
                return s;
            }
        }
        return kept;
    }
    int32_t end(DataValue *result)
    {
        // End is looked up from ag_fi_id, the id begin stored.
        return as<EndFn>(row_of(st.ag_fi_id).fl_agg_end)(cb, &st, result);
    }
};

// Wraps the native bytes of v, so the length is sizeof(T): num<int16_t>(30, 2) is a 2-byte value.
template <typename T> Value num(int16_t type, T v)
{
    Value x;
    x.bytes.resize(sizeof v);
    std::memcpy(x.bytes.data(), &v, sizeof v);
    x.dv.db_data = x.bytes.data();
    x.dv.db_length = sizeof v;
    x.dv.db_datatype = type;
    return x;
}

// A nullable value: the bytes and a null byte.
template <typename T> Value nullable(int16_t type, std::optional<T> v)
{
    // Negated type and T{} for NULL, then the null byte, 1 for NULL; the length is sizeof(T) + 1,
    // e.g. 9 for a double.
    Value x = num<T>(static_cast<int16_t>(-type), v.value_or(T{}));
    x.bytes.push_back(v ? 0 : 1);
    // Re-pointed because push_back may move the buffer.
    x.dv.db_data = x.bytes.data();
    x.dv.db_length = sizeof(T) + 1;
    return x;
}

Value result_of(int16_t type, int32_t length, int16_t prec = 0)
{
    // Negative types are nullable: their last byte is the null byte the tests read.
    Value x = adu_test::area(type, length, 0);
    x.dv.db_prec = prec;
    return x;
}

Value dec(const char *text, int p, int s)
{
    Value x;
    // p / 2 + 1 bytes hold p packed digits and the sign, e.g. p = 5 gives 3 bytes.
    x.bytes.assign(p / 2 + 1, 0);
    EXPECT_EQ(CVapk(text, '.', p, s, x.bytes.data()), OK) << text;
    x.dv.db_data = x.bytes.data();
    x.dv.db_length = p / 2 + 1;
    x.dv.db_datatype = 10;
    // Precision and scale are stored as p * 256 + s, e.g. dec(5,2) gives 1282.
    x.dv.db_prec = static_cast<int16_t>(p * 256 + s);
    return x;
}

std::string dec_text(const void *packed, int p, int s)
{
    char buf[96];
    int32_t n = 0;
    // "?" marks a failed conversion so the comparison fails visibly instead of reading buf.
    if (CVpka(packed, p, s, '.', 0, s, CV_PK_NOWIDTH, buf, &n) != OK) return "?";
    return std::string(buf, n);
}

std::vector<DataValue *> ptrs(std::vector<Value> &v)
{
    std::vector<DataValue *> out;
    // The pointers point into v, valid only while v is neither resized nor destroyed.
    for (auto &x : v) out.push_back(x.get());
    return out;
}

template <typename T> T read_as(const Value &v)
{
    T x;
    // Reads only the first sizeof(T) bytes, so a null byte after the value is ignored.
    std::memcpy(&x, v.bytes.data(), sizeof x);
    return x;
}

class Aggregates : public adu_test::StringTest {
protected:
    // Every Driver shares the fixture's control block, so an error code stays until a test resets
    // it.
    Driver driver() { return Driver{&cb_}; }
    int32_t code() const { return cb_.err_block.err_code; }
};

// ---- framework: begin, count and any ----

TEST_F(Aggregates, BeginRefusesWhatIsNoAggregateOrHasTooSmallAWorkValue)
{
    struct Case {
        const char *what;
        int16_t fiid;
        int32_t work_length;
        int32_t code;
    } cases[] = {
        {"a scalar instance", 1306, 20, 0x24002},
        {"an id of no instance", 576, 20, 0x22010},
        {"decimal sum with 10 work bytes", 537, 10, 0x24003},
        {"decimal avg with 10 work bytes", 533, 10, 0x24003},
        {"decimal sum with 20 work bytes", 537, 20, 0},
        {"string min is never checked", 264, 0, 0},
    };
    for (const Case &c : cases) {
        Driver d = driver();
        cb_.err_block.err_code = 0;
        d.st.ag_fi_id = c.fiid;
        d.st.ag_work.db_data = d.work;
        d.st.ag_work.db_length = c.work_length;
        // Ids 576 and 1306 go straight to the decimal begin routine so it sees the id itself
        // instead of being routed through a row.
        const int32_t status = c.fiid == 576 || c.fiid == 1306 ? adu_B0n_agg_dec(&cb_, &d.st)
                                                               : d.begin(c.fiid, c.work_length);
        // Only a failure is checked for its code; a success counts as code 0.
        EXPECT_EQ(status == 0 ? 0 : code(), c.code) << c.what;
    }
}

TEST_F(Aggregates, CountAndAnyWriteTheirCountIntoIntegersOfEveryWidth)
{
    Value a = num<int32_t>(30, 7), b = num<int32_t>(30, 8), c = num<int32_t>(30, 9);
    struct Case {
        int16_t fiid;
        int rows;
        int32_t length;
        int64_t expect;
        int32_t code;
    } cases[] = {
        {81, 3, 1, 1, 0},    // any over three rows
        {81, 0, 1, 0, 0},    // any over none
        {90, 3, 4, 3, 0},    // count
        {396, 3, 2, 3, 0},   // count(*)
        {2184, 3, 8, 3, 0},  // count_big
        {90, 3, 3, 0, 0x29999},
    };
    for (const Case &k : cases) {
        Driver d = driver();
        ASSERT_EQ(d.begin(k.fiid), 0) << k.fiid;
        std::vector<DataValue *> rows = {a.get(), b.get(), c.get()};
        // Truncates to k.rows, so the zero-row case passes no rows at all.
        rows.resize(k.rows);
        ASSERT_EQ(d.rows(rows), 0);
        Value r = result_of(30, k.length);
        const int32_t status = d.end(r.get());
        // Length 3 is no integer width: end sets 0x29999 and the value is not read.
        if (k.code != 0) {
            EXPECT_EQ(code(), k.code) << k.fiid;
            continue;
        }
        ASSERT_EQ(status, 0) << k.fiid;
        int64_t got = 0;
        if (k.length == 1) got = read_as<int8_t>(r);
        if (k.length == 2) got = read_as<int16_t>(r);
        if (k.length == 4) got = read_as<int32_t>(r);
        if (k.length == 8) got = read_as<int64_t>(r);
        EXPECT_EQ(got, k.expect) << k.fiid;
    }
}

TEST_F(Aggregates, CountIntoTwoBytesKeepsTheLowSixteenBits)
{
    Driver d = driver();
    ASSERT_EQ(d.begin(90), 0);
    Value v = num<int32_t>(30, 1);
    // 70000 calls made straight to the count routine, past the 16-bit range: end keeps 70000 -
    // 65536 = 4464.
    for (int i = 0; i < 70000; ++i) ASSERT_EQ(adu_N2a_count(&cb_, v.get(), &d.st), 0);
    Value r = result_of(30, 2);
    ASSERT_EQ(d.end(r.get()), 0);
    EXPECT_EQ(read_as<int16_t>(r), static_cast<int16_t>(70000 & 0xFFFF));
}

TEST_F(Aggregates, ASecondGroupStartsFromZero)
{
    Driver d = driver();
    Value a = num<int32_t>(30, 40), b = num<int32_t>(30, 2);
    ASSERT_EQ(d.begin(109), 0);
    ASSERT_EQ(d.rows({a.get(), b.get()}), 0);
    // A second begin on the same state must clear ag_count and ag_area, else the first group's 42
    // would carry into the sum.
    ASSERT_EQ(d.begin(109), 0);
    EXPECT_EQ(d.st.ag_count, 0);
    for (unsigned char byte : d.st.ag_area) EXPECT_EQ(byte, 0);
    ASSERT_EQ(d.rows({b.get()}), 0);
    // A nullable 8-byte result: the sum 2 in bytes 0 to 7 and byte 8 the null byte, 0 for not
    // NULL.
    Value r = result_of(-30, 9);
    ASSERT_EQ(d.end(r.get()), 0);
    EXPECT_EQ(read_as<int64_t>(r), 2);
    EXPECT_EQ(r.bytes[8], 0);
}

// ---- integers, floats, money ----

TEST_F(Aggregates, NumberFamiliesGiveTheirResults)
{
    struct Case {
        const char *what;
        int16_t fiid;
        std::vector<Value> rows;
        int16_t result_type;
        int32_t result_length;
        double expect;
    };
    // avg of integers is (1 + 2 + 4) / 3 = 7/3 as a double, from operands of three widths.
    std::vector<Case> cases = {
        {"avg of integers",
         88,
         {num<int32_t>(30, 1), num<int16_t>(30, 2), num<int64_t>(30, 4)},
         -31,
         9,
         2.3333333333333335},
        {"sum of integers",
         109,
         {num<int8_t>(30, -5), num<int64_t>(30, 1LL << 40)},
         -30,
         9,
         static_cast<double>((1LL << 40) - 5)},
        {"min of integers",
         105,
         {num<int32_t>(30, 5), num<int32_t>(30, -7), num<int32_t>(30, 3)},
         -30,
         5,
         -7},
        {"max of integers",
         99,
         {num<int32_t>(30, 5), num<int32_t>(30, -7), num<int32_t>(30, 3)},
         -30,
         5,
         5},
        {"avg of floats", 87, {num<float>(31, 1.5f), num<double>(31, 2.5)}, -31, 9, 2.0},
        {"sum of floats", 108, {num<double>(31, 0.25), num<float>(31, 0.5f)}, -31, 9, 0.75},
        {"min of floats, NaN never replaces",
         104,
         {num<double>(31, 2.0), num<double>(31, NAN), num<double>(31, 1.0)},
         -31,
         9,
         1.0},
        {"max of floats", 98, {num<double>(31, 2.0), num<double>(31, 9.0)}, -31, 5, 9.0},
        {"min of money", 106, {num<double>(5, 500.0), num<double>(5, -350.0)}, -5, 9, -350.0},
        // money sums and averages are rounded to whole cents at the end
        {"sum of money", 110, {num<double>(5, 1234.0), num<double>(5, 766.0)}, -5, 9, 2000.0},
        {"avg of money",
         89,
         {num<double>(5, 100.0), num<double>(5, 100.0), num<double>(5, 101.0)},
         -5,
         9,
         100.0},
    };
    for (Case &c : cases) {
        Driver d = driver();
        ASSERT_EQ(d.begin(c.fiid), 0) << c.what;
        ASSERT_EQ(d.rows(ptrs(c.rows)), 0) << c.what;
        Value r = result_of(c.result_type, c.result_length);
        ASSERT_EQ(d.end(r.get()), 0) << c.what;
        // n is the width before the null byte, e.g. 8 for a 9-byte result.
        const int32_t n = c.result_length - 1;
        double got = 0;
        // Integer results are read as 8 or 4 bytes, float and money results as 4 or 8.
        if (c.result_type == -30)
            got = n == 8 ? read_as<int64_t>(r) : read_as<int32_t>(r);
        else
            got = n == 4 ? read_as<float>(r) : read_as<double>(r);
        EXPECT_EQ(got, c.expect) << c.what;
        EXPECT_EQ(r.bytes[n], 0) << c.what;
    }
}

TEST_F(Aggregates, OverflowsAreRaisedWhereTheyHappen)
{
    Catcher catcher;
    // A float sum into 4 bytes passes 1e39 without a word at the rows.
    {
        Driver d = driver();
        ASSERT_EQ(d.begin(108), 0);
        // Ten rows of 1e38 sum to 1e39, past float range but within a double.
        std::vector<Value> rows(10, num<double>(31, 1e38));
        ASSERT_EQ(d.rows(ptrs(rows)), 0);
        EXPECT_TRUE(raised.empty());
        Value r = result_of(-31, 5);
        // The overflow appears only at end, when the sum is stored into 4 bytes; the status stays
        // 0 because the handler continues.
        EXPECT_EQ(d.end(r.get()), 0);
        EXPECT_EQ(raised, std::vector<int32_t>{EXFLTOVF});
    }
    // The same sum into 8 bytes is fine.
    {
        raised.clear();
        Driver d = driver();
        ASSERT_EQ(d.begin(108), 0);
        std::vector<Value> rows(10, num<double>(31, 1e38));
        ASSERT_EQ(d.rows(ptrs(rows)), 0);
        Value r = result_of(-31, 9);
        EXPECT_EQ(d.end(r.get()), 0);
        EXPECT_TRUE(raised.empty());
        EXPECT_DOUBLE_EQ(read_as<double>(r), 1e39);
    }
    // An integer sum past 64 bits.
    {
        raised.clear();
        Driver d = driver();
        ASSERT_EQ(d.begin(109), 0);
        Value big = num<int64_t>(30, INT64_MAX), one = num<int8_t>(30, 1);
        // INT64_MAX + 1 raises EXINTOVF during the rows, not at end; rows still answers 0 because
        // the handler lets it continue.
        ASSERT_EQ(d.rows({big.get(), one.get()}), 0);
        EXPECT_EQ(raised, std::vector<int32_t>{EXINTOVF});
    }
}

TEST_F(Aggregates, MoneySumFailsAtTheRowThatLeavesTheRange)
{
    struct Case {
        double first, second;
        int32_t code;
    } cases[] = {{9e13, 2e13, 0x25031}, {-9e13, -2e13, 0x25032}};
    for (const Case &c : cases) {
        Driver d = driver();
        ASSERT_EQ(d.begin(110), 0);
        Value a = num<double>(5, c.first), b = num<double>(5, c.second),
              back = num<double>(5, -c.second);
        int at = -1;
        // The second row fails, so the third, which would bring the sum back, is never reached.
        EXPECT_EQ(d.rows({a.get(), b.get(), back.get()}, &at), STATUS_ERROR);
        EXPECT_EQ(at, 1);
        EXPECT_EQ(code(), c.code);
    }
}

// ---- decimals ----

TEST_F(Aggregates, DecimalSumAndAvgKeepThirtyNineDigits)
{
    struct Case {
        const char *what;
        int16_t fiid;
        std::vector<const char *> rows;
        int16_t work_prec;
        int rp, rs;
        const char *expect;
    } cases[] = {
        {"avg of dec(5,2)", 533, {"1.00", "2.00", "4.00"}, 39 * 256 + 3, 39, 3, "2.333"},
        {"sum of dec(5,2)", 537, {"1.25", "-2.50", "100.05"}, 39 * 256 + 2, 39, 2, "98.80"},
        {"sum into precision 31", 537, {"1.25", "2.50"}, 39 * 256 + 2, 31, 2, "3.75"},
    };
    for (const Case &c : cases) {
        Driver d = driver();
        ASSERT_EQ(d.begin(c.fiid), 0) << c.what;
        std::vector<Value> rows;
        for (const char *t : c.rows) rows.push_back(dec(t, 5, 2));
        ASSERT_EQ(d.rows(ptrs(rows)), 0) << c.what;
        EXPECT_EQ(d.st.ag_work.db_prec, c.work_prec) << c.what;
        // A nullable result with a guard after it: nothing is written past it.
        const int32_t bytes = c.rp / 2 + 1;
        Value r = result_of(-10, bytes + 1, static_cast<int16_t>(c.rp * 256 + c.rs));
        // Eight 0xAB guard bytes after the null byte catch any write past the result.
        r.bytes.resize(bytes + 1 + 8, 0xAB);
        r.dv.db_data = r.bytes.data();
        ASSERT_EQ(d.end(r.get()), 0) << c.what;
        EXPECT_EQ(dec_text(r.bytes.data(), c.rp, c.rs), c.expect) << c.what;
        EXPECT_EQ(r.bytes[bytes], 0) << c.what;
        for (int i = bytes + 1; i < bytes + 9; ++i) EXPECT_EQ(r.bytes[i], 0xAB) << c.what;
    }
}

TEST_F(Aggregates, DecimalSumPastThirtyNineDigitsIsRaisedNeverWrapped)
{
    Catcher catcher;
    Driver d = driver();
    ASSERT_EQ(d.begin(537), 0);
    std::string nines(39, '9');
    // Two 39-digit nines sum past the 39 digits the work value holds.
    Value a = dec(nines.c_str(), 39, 0), b = dec(nines.c_str(), 39, 0);
    ASSERT_EQ(d.rows({a.get(), b.get()}), 0);
    EXPECT_EQ(raised, std::vector<int32_t>{EXDECOVF});
    // The sum before the row that overflowed is kept.
    EXPECT_EQ(dec_text(d.work, 39, 0), nines);
}

TEST_F(Aggregates, DecimalMinMaxAndEmptyGroups)
{
    struct Case {
        int16_t fiid;
        std::vector<const char *> rows;
        const char *expect;  // null: no row, the result is NULL
    } cases[] = {
        {536, {"3.50", "-1.25", "2.00"}, "-1.25"},
        {535, {"3.50", "-1.25", "2.00"}, "3.50"},
        {535, {}, nullptr},
        {537, {}, nullptr},
    };
    for (const Case &c : cases) {
        Driver d = driver();
        ASSERT_EQ(d.begin(c.fiid), 0);
        std::vector<Value> rows;
        for (const char *t : c.rows) rows.push_back(dec(t, 5, 2));
        ASSERT_EQ(d.rows(ptrs(rows)), 0);
        // A dec(5,2) result: 3 packed bytes, then the null byte at index 3.
        Value r = result_of(-10, 4, 5 * 256 + 2);
        ASSERT_EQ(d.end(r.get()), 0) << c.fiid;
        if (c.expect == nullptr) {
            EXPECT_EQ(r.bytes[3], 1) << c.fiid;
        } else {
            EXPECT_EQ(dec_text(r.bytes.data(), 5, 2), c.expect) << c.fiid;
            EXPECT_EQ(r.bytes[3], 0);
        }
        // End leaves the work length at the 20 begin was given.
        EXPECT_EQ(d.st.ag_work.db_length, 20);
    }
}

// ---- strings and logical keys ----

TEST_F(Aggregates, StringMinMaxKeepTheFirstOfEqualValues)
{
    struct Case {
        int16_t fiid;
        std::vector<std::string> rows;
        std::string expect;
    } cases[] = {
        {264, {"x  ", "x", "y"}, "x  "},  // min, char
        {262, {"b", "x  ", "x"}, "x"},    // max, char: the second x is shorter, kept is "x  "
        {264, {"b", "a", "c"}, "a"},
    };
    for (const Case &c : cases) {
        Driver d = driver();
        // A work length of 3 holds one value of the widest row.
        ASSERT_EQ(d.begin(c.fiid, 3), 0);
        std::vector<Value> rows;
        // Each row keeps its own length: "x  " is 3 bytes, "x" one.
        for (const std::string &t : c.rows) rows.push_back(adu_test::fixed(20, t));
        ASSERT_EQ(d.rows(ptrs(rows)), 0);
        Value r = result_of(20, 3);
        ASSERT_EQ(d.end(r.get()), 0);
        std::string want = c.expect;
        // The 3-byte result is compared with the expected value zero-filled to 3 bytes.
        want.resize(3, '\0');
        EXPECT_EQ(r.all(), want) << c.fiid;
    }
}

TEST_F(Aggregates, LogicalKeyWorkTakesTheOperandTypeAndTheFirstKey)
{
    struct Case {
        int16_t fiid, type;
    } cases[] = {{481, 11}, {501, 12}};
    for (const Case &c : cases) {
        Driver d = driver();
        ASSERT_EQ(d.begin(c.fiid, 8), 0);
        // Begin gives the work value the operand's type: 11 for 481, 12 for 501.
        EXPECT_EQ(d.st.ag_work.db_datatype, c.type);
        Value key = adu_test::fixed(c.type, "\x01\x02\x03\x04\x05\x06\x07\x08");
        ASSERT_EQ(d.rows({key.get()}), 0);
        Value r = result_of(static_cast<int16_t>(-c.type), 9);
        ASSERT_EQ(d.end(r.get()), 0);
        // Nine bytes: the 8-byte key and a zero null byte.
        EXPECT_EQ(r.all(), std::string("\x01\x02\x03\x04\x05\x06\x07\x08\0", 9));
    }
}

TEST_F(Aggregates, LogicalKeyMinAndMaxCompareTheKeys)
{
    // max (481 object_key, 500 table_key) and min (482, 501) over three keys
    struct Case {
        int16_t fiid, type;
        const char *want;
    } cases[] = {{481, 11, "\x03"}, {482, 11, "\x01"}, {500, 12, "\x03"}, {501, 12, "\x01"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fiid);
        Driver d = driver();
        ASSERT_EQ(d.begin(c.fiid, 8), 0);
        // The keys differ only in their first byte and share the rest, so the order rests on that
        // byte.
        Value k2 = adu_test::fixed(c.type, std::string("\x02\0\0\0\0\0\0\x09", 8));
        Value k1 = adu_test::fixed(c.type, std::string("\x01\0\0\0\0\0\0\x09", 8));
        Value k3 = adu_test::fixed(c.type, std::string("\x03\0\0\0\0\0\0\x09", 8));
        // On failure the error code is shown in hex.
        ASSERT_EQ(d.rows({k2.get(), k1.get(), k3.get()}), 0) << std::hex << cb_.err_block.err_code;
        Value r = result_of(static_cast<int16_t>(-c.type), 9);
        ASSERT_EQ(d.end(r.get()), 0);
        EXPECT_EQ(r.all(), std::string(c.want) + std::string("\0\0\0\0\0\0\x09\0", 8));
    }
}

// ---- statistics ----

struct Pair {
    std::optional<double> y, x;
};

class AggregateStatistics : public Aggregates {
protected:
    // The end's answer: a value, or nullopt for NULL.
    std::optional<double> run(int16_t fiid, const std::vector<Pair> &pairs)
    {
        // Zeroed sums, as the executor hands them to a two-operand statistic.
        StatisticsSums sums{};
        const FunctionInstanceLookup &r = row_of(fiid);
        // Both flag bits 0x14 must be set on the descriptor before the routine is driven as a pair
        // statistic.
        EXPECT_EQ(r.fl_desc->fi_flags & 0x14u, 0x14u);
        for (const Pair &p : pairs) {
            // Every pair is passed, NULLs included; the next routine itself must leave out a pair
            // with a NULL side.
            Value y = nullable<double>(31, p.y), x = nullable<double>(31, p.x);
            EXPECT_EQ(as<StatNextFn>(r.fl_routine)(&cb_, y.get(), x.get(), &sums), 0);
        }
        // Count (1829) writes a nullable 4-byte integer; every other end writes a nullable double.
        const bool count = fiid == 1829;
        Value out = result_of(count ? -30 : -31, count ? 5 : 9);
        EXPECT_EQ(as<StatEndFn>(r.fl_agg_end)(&cb_, &sums, out.get()), 0);
        // A set null byte yields nullopt, so cases can expect NULL directly.
        if (out.bytes[count ? 4 : 8] != 0) return std::nullopt;
        return count ? read_as<int32_t>(out) : read_as<double>(out);
    }
};

constexpr int16_t kCorr = 1824, kCovPop = 1825, kCovSamp = 1826, kAvgx = 1827, kCount = 1829,
                  kIntercept = 1830, kR2 = 1831, kSlope = 1832, kPearson = 1836;

TEST_F(AggregateStatistics, EndsGiveTheirValuesAndTheirNulls)
{
    const std::vector<Pair> rising = {{1, 1}, {2, 2}, {3, 3}};
    const std::vector<Pair> falling = {{3, 1}, {2, 2}, {1, 3}};
    const std::vector<Pair> one = {{5, 2}};
    const std::vector<Pair> same_x = {{1, 4}, {2, 4}, {3, 4}};
    const std::vector<Pair> same_y = {{7, 1}, {7, 2}, {7, 3}};
    const std::optional<double> null;
    struct Case {
        const char *what;
        int16_t fiid;
        const std::vector<Pair> *pairs;
        std::optional<double> expect;
    } cases[] = {
        {"corr rising", kCorr, &rising, 1.0},
        {"pearson rising", kPearson, &rising, 1.0},
        {"r2 rising", kR2, &rising, 1.0},
        {"pearson falling", kPearson, &falling, -1.0},
        {"corr falling", kCorr, &falling, 1.0},
        {"slope falling", kSlope, &falling, -1.0},
        {"intercept falling", kIntercept, &falling, 4.0},
        {"covar_samp falling", kCovSamp, &falling, -1.0},
        {"one pair covar_pop", kCovPop, &one, 0.0},
        {"one pair covar_samp", kCovSamp, &one, null},
        {"one pair corr", kCorr, &one, null},
        {"one pair pearson", kPearson, &one, null},
        {"one pair r2", kR2, &one, null},
        {"one pair slope", kSlope, &one, null},
        {"one pair intercept", kIntercept, &one, null},
        {"one pair avgx", kAvgx, &one, 2.0},
        {"same x slope", kSlope, &same_x, null},
        {"same x intercept", kIntercept, &same_x, null},
        {"same x r2", kR2, &same_x, null},
        {"same x corr", kCorr, &same_x, null},
        {"same y r2", kR2, &same_y, 1.0},
        {"same y corr", kCorr, &same_y, null},
        {"same y pearson", kPearson, &same_y, null},
    };
    for (const Case &c : cases) EXPECT_EQ(run(c.fiid, *c.pairs), c.expect) << c.what;
}

TEST_F(AggregateStatistics, APairWithANullChangesNothing)
{
    const std::vector<Pair> with_nulls = {
        {3, 1}, {std::nullopt, 9}, {2, 2}, {50, std::nullopt}, {1, 3}};
    // Without the two pairs holding a NULL the rest is the falling set, so Pearson and slope are
    // -1 and the count 3.
    EXPECT_EQ(run(kPearson, with_nulls), -1.0);
    EXPECT_EQ(run(kSlope, with_nulls), -1.0);
    EXPECT_EQ(run(kCount, with_nulls), 3.0);
    // With no pairs the count is 0 while correlation is NULL.
    EXPECT_EQ(run(kCount, {}), 0.0);
    EXPECT_EQ(run(kCorr, {}), std::nullopt);
}

TEST_F(AggregateStatistics, NoValueIntoANonNullableResultFails)
{
    StatisticsSums sums{};
    // A positive type has no null byte, so an empty group cannot be answered and the end fails
    // with 0x21012.
    Value out = result_of(31, 8);
    EXPECT_EQ(adu_E8a_cpop(&cb_, &sums, out.get()), STATUS_ERROR);
    EXPECT_EQ(code(), 0x21012);
}

TEST_F(AggregateStatistics, FourByteOperandsAreWidened)
{
    StatisticsSums sums{};
    for (float v : {1.5f, 2.5f}) {
        // 4-byte floats with null bytes; the average of 1.5 and 2.5 must come out as the double
        // 2.0.
        Value y = nullable<float>(31, v), x = nullable<float>(31, v);
        ASSERT_EQ(adu_N9a_ravgx(&cb_, y.get(), x.get(), &sums), 0);
    }
    Value out = result_of(-31, 9);
    ASSERT_EQ(adu_E10a_ravgx(&cb_, &sums, out.get()), 0);
    EXPECT_EQ(read_as<double>(out), 2.0);
}

// ---- dates and intervals ----

using date_test::orvanedate;

constexpr uint8_t kInt = DATE_INTERVAL;

class DateAggregates : public date_test::DateTest {
protected:
    struct Outcome {
        int32_t status;
        DateWorkRecord r;
    };
    // Begin, then each row through ag_next stopping at the first nonzero status, then end into a
    // date value; seed injects a month total after begin so limit cases need no long row lists.
    Outcome run(int16_t fiid, std::vector<date_test::Value> rows, AggregateState *seed = nullptr)
    {
        AggregateState st{};
        unsigned char work[16]{};
        st.ag_fi_id = fiid;
        st.ag_work.db_data = work;
        st.ag_work.db_length = ADF_ORVANEDATE_LEN;
        const FunctionInstanceLookup &row = row_of(fiid);
        EXPECT_EQ(as<BeginFn>(row.fl_agg_begin)(&cb_, &st), 0);
        // Set after begin so begin cannot overwrite it.
        if (seed) st.ag_months = seed->ag_months;
        for (auto &v : rows) {
            const int32_t s = as<NextFn>(st.ag_next)(&cb_, v.get(), &st);
            if (s != 0) return {s, {}};
        }
        date_test::Value out(ADF_ORVANEDATE, ADF_ORVANEDATE_LEN);
        const int32_t s = as<EndFn>(row.fl_agg_end)(&cb_, &st, out.get());
        if (s != 0) return {s, {}};
        return {0, read(out)};
    }
};

constexpr int16_t kDateSum = 465, kDateAvg = 464, kDateMin = 103, kDateMax = 97;

TEST_F(DateAggregates, IntervalSumsAndAverages)
{
    struct Case {
        const char *what;
        int16_t fiid;
        std::vector<date_test::Value> rows;
        int16_t year, month;
        int32_t day, seconds;
    };
    // 10 + 5 months carry into 1 year 3 months; 1.5 months spills into 15 days and 18873 seconds,
    // 1.5 days into 1 day and 43200 seconds.
    std::vector<Case> cases = {
        {"1 year + 3 months",
         kDateSum,
         {orvanedate(kInt | DATE_YEAR, 1, 0, 0, 0), orvanedate(kInt | DATE_MONTH, 0, 3, 0, 0)},
         1,
         3,
         0,
         0},
        {"10 months + 5 months",
         kDateSum,
         {orvanedate(kInt | DATE_MONTH, 0, 10, 0, 0), orvanedate(kInt | DATE_MONTH, 0, 5, 0, 0)},
         1,
         3,
         0,
         0},
        {"avg of 1 and 2 months",
         kDateAvg,
         {orvanedate(kInt | DATE_MONTH, 0, 1, 0, 0), orvanedate(kInt | DATE_MONTH, 0, 2, 0, 0)},
         0,
         1,
         15,
         5 * 3600 + 14 * 60 + 33},
        {"avg of 1 and 2 days",
         kDateAvg,
         {orvanedate(kInt | DATE_DAY, 0, 0, 1, 0), orvanedate(kInt | DATE_DAY, 0, 0, 2, 0)},
         0,
         0,
         1,
         12 * 3600},
    };
    for (Case &c : cases) {
        const Outcome o = run(c.fiid, c.rows);
        ASSERT_EQ(o.status, 0) << c.what;
        EXPECT_EQ(o.r.year, c.year) << c.what;
        EXPECT_EQ(o.r.month, c.month) << c.what;
        EXPECT_EQ(o.r.day, c.day) << c.what;
        EXPECT_EQ(o.r.seconds, c.seconds) << c.what;
    }
}

TEST_F(DateAggregates, AbsoluteDatesAreSkippedAndCounted)
{
    const int32_t skipped = cb_.absdate_skipped_count, warnings = cb_.warning_count;
    // The absolute date in the middle is skipped, leaving 2 + 3 = 5 months, and counted once as
    // skipped and once as a warning.
    const Outcome o = run(
        kDateSum, {orvanedate(kInt | DATE_MONTH, 0, 2, 0, 0),
                   orvanedate(DATE_ABSOLUTE | DATE_YEAR | DATE_MONTH | DATE_DAY, 2020, 5, 17, 0),
                   orvanedate(kInt | DATE_MONTH, 0, 3, 0, 0)});
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(o.r.month, 5);
    EXPECT_EQ(cb_.absdate_skipped_count, skipped + 1);
    EXPECT_EQ(cb_.warning_count, warnings + 1);
}

TEST_F(DateAggregates, TooManyYearsIsRefusedNeverWrapped)
{
    // 70 rows of 12 years each: 840 years in all.
    std::vector<date_test::Value> seventy(70, orvanedate(kInt | DATE_YEAR, 12, 0, 0, 0));
    // 65576 months: a 16-bit month field would make it 3 years 4 months.
    std::vector<date_test::Value> wrapping(7,
                                           orvanedate(kInt | DATE_YEAR | DATE_MONTH, 780, 8, 0, 0));
    AggregateState near_limit{};
    // INT32_MAX - 5 months plus one year's 12 passes 32 bits.
    near_limit.ag_months = INT32_MAX - 5;
    struct Case {
        const char *what;
        int16_t fiid;
        std::vector<date_test::Value> rows;
        AggregateState *seed;
    };
    std::vector<Case> cases = {
        {"sum of 70 x 12 years", kDateSum, seventy, nullptr},
        {"sum past the month field", kDateSum, wrapping, nullptr},
        {"avg, month total past 32 bits",
         kDateAvg,
         {orvanedate(kInt | DATE_YEAR, 1, 0, 0, 0)},
         &near_limit},
        {"month total past 32 bits",
         kDateSum,
         {orvanedate(kInt | DATE_YEAR, 1, 0, 0, 0)},
         &near_limit},
    };
    for (Case &c : cases) {
        cb_.err_block.err_code = 0;
        EXPECT_EQ(run(c.fiid, c.rows, c.seed).status, STATUS_ERROR) << c.what;
        // Every case fails with the same code, 0x2505A.
        EXPECT_EQ(cb_.err_block.err_code, 0x2505A) << c.what;
    }
}

TEST_F(DateAggregates, TheEmptyDateInEveryDateAggregate)
{
    // A date with no kind flags set.
    const auto empty = orvanedate(0, 0, 0, 0, 0);
    const auto early = orvanedate(DATE_ABSOLUTE | DATE_YEAR | DATE_MONTH | DATE_DAY, 2020, 1, 2, 0);
    const auto late = orvanedate(DATE_ABSOLUTE | DATE_YEAR | DATE_MONTH | DATE_DAY, 2021, 3, 4, 0);
    const auto month = orvanedate(kInt | DATE_MONTH, 0, 1, 0, 0);
    struct Case {
        const char *what;
        int16_t fiid;
        std::vector<date_test::Value> rows;
        bool empty;
        int16_t year;
    };
    // Sum, avg and min give the empty date when any row is empty; max passes over it and answers
    // the latest date.
    std::vector<Case> cases = {
        {"sum", kDateSum, {month, empty, month}, true, 0},
        {"avg", kDateAvg, {empty, month}, true, 0},
        {"min", kDateMin, {late, empty, early}, true, 0},
        {"max", kDateMax, {early, empty, late}, false, 2021},
        {"max, empty first", kDateMax, {empty, early}, false, 2020},
        {"min of dates", kDateMin, {late, early}, false, 2020},
    };
    for (Case &c : cases) {
        const Outcome o = run(c.fiid, c.rows);
        ASSERT_EQ(o.status, 0) << c.what;
        // kind_flags 0 marks the empty date in the result.
        EXPECT_EQ(o.r.kind_flags == 0, c.empty) << c.what;
        if (!c.empty) {
            EXPECT_EQ(o.r.year, c.year) << c.what;
        }
    }
}

}  // namespace
