// Registry rows of the long-value string functions on long byte and long
// nvarchar, of position between two long values, of the conversions into
// the long types from the locator types, and of the sign of money and day
// of year: each is found by resolution with its routine, result type and
// work area, and the routine of its lookup row runs on real values.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adfint.h"
#include "adires.h"
#include "adudate.h"
#include "adulob.h"
#include "adulvstr.h"
#include "aduucol.h"
#include "cm.h"
#include "lob_host.h"
#include "string_fixture.h"

namespace {

using lob_host::Service;

// Converts any routine pointer to ADF_ROUTINE through a plain function-pointer type. Rows whose
// routines take different operand counts can then be compared by address with what resolution
// returns.
template <typename F> ADF_ROUTINE routine_of(F *f)
{
    return reinterpret_cast<ADF_ROUTINE>(reinterpret_cast<void (*)(void)>(f));
}

class Rows2LongRows : public adu_test::StringTest {
protected:
    void SetUp() override
    {
        StringTest::SetUp();
        // Saves the current collation directory so TearDown can put it back or remove it. The
        // table load below reads the directory from this variable, so it must be set first.
        const char *old = std::getenv("QX_COLLATION_DIR");
        had_ = old != nullptr;
        saved_dir_ = old ? old : "";
        setenv("QX_COLLATION_DIR", KPLOAD_COLLATION_BUILD_DIR, 1);
        // Loads the "ducet" collation table, which cb_ then carries for the routines; TearDown
        // frees it with aduucolterm.
        ASSERT_EQ(aduucolinit("ducet", &table_, nullptr), 0);
        cb_.unicode_collation = table_;
        // Error text goes into msg_, and msg() reads it back to explain a failing status.
        cb_.err_block.msg_buffer = msg_;
        cb_.err_block.msg_buffer_length = sizeof msg_;
        // The block's charset map is replaced for ISO88591 and restored in TearDown, so later
        // tests see the old map.
        saved_map_ = block_->charset_map;
        charset("ISO88591");
        ASSERT_EQ(CM_setup_default_map(&block_->charset_map), OK);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order, before the base fixture tears the block down.
        block_->charset_map = saved_map_;
        aduucolterm(&table_);
        if (had_)
            setenv("QX_COLLATION_DIR", saved_dir_.c_str(), 1);
        else
            unsetenv("QX_COLLATION_DIR");
        StringTest::TearDown();
    }
    std::string msg() const
    {
        // Only msg_length bytes are valid; msg_ is not read as a NUL-ended string.
        return std::string(msg_, static_cast<size_t>(cb_.err_block.msg_length));
    }

    UnicodeCollationTable *table_ = nullptr;
    void *saved_map_ = nullptr;
    bool had_ = false;
    std::string saved_dir_;
    char msg_[512] = {};
};

// One expected resolution. The operation name and operand types go in; the descriptor id, routine,
// result type and work area size come out.
struct Resolved {
    const char *name;
    std::vector<int16_t> args;
    int16_t fiid;
    ADF_ROUTINE routine;  // nullptr: performed by the expression executor
    int16_t result;
    int32_t ws;  // work area; 0: none
};

TEST_F(Rows2LongRows, EachFormResolvesToItsRow)
{
    const Resolved cases[] = {
        {"substring", {25, 30}, 616, routine_of(&adu_13lvch_substr), 25, 4648},
        {"substring", {25, 30, 30}, 617, routine_of(&adu_14lvch_substrlen), 25, 5280},
        {"substring", {28, 30}, 619, routine_of(&adu_13lvch_substr), 28, 4648},
        {"substring", {28, 30, 30}, 627, routine_of(&adu_14lvch_substrlen), 28, 5280},
        {"substr", {25, 30}, 628, routine_of(&adu_13lvch_osubstr), 25, 4648},
        {"substr", {25, 30, 30}, 629, routine_of(&adu_14lvch_osubstrlen), 25, 5280},
        {"substr", {28, 30}, 631, routine_of(&adu_13lvch_osubstr), 28, 4648},
        {"substr", {28, 30, 30}, 643, routine_of(&adu_14lvch_osubstrlen), 28, 5280},
        {"position", {27, 28}, 644, routine_of(&adu_15lvch_position), 30, 4648},
        {"position", {27, 28, 30}, 645, routine_of(&adu_16lvch_position), 30, 4648},
        {"position", {24, 25}, 647, routine_of(&adu_15lvch_position), 30, 4648},
        {"position", {24, 25, 30}, 649, routine_of(&adu_16lvch_position), 30, 4648},
        {"position", {22, 22}, 650, routine_of(&adu_17lvch_position), 30, 4648},
        {"position", {22, 22, 30}, 652, routine_of(&adu_18lvch_position), 30, 4648},
        {"position", {25, 25}, 653, routine_of(&adu_17lvch_position), 30, 4648},
        {"position", {25, 25, 30}, 654, routine_of(&adu_18lvch_position), 30, 4648},
        {"position", {28, 28}, 675, routine_of(&adu_17lvch_position), 30, 4648},
        {"position", {28, 28, 30}, 676, routine_of(&adu_18lvch_position), 30, 4648},
        {"long_nvarchar", {25}, 679, routine_of(&adu_long_coerce), 28, 6656},
        {"long_varchar", {28, 30}, 688, routine_of(&adu_2long_coerce), 22, 6656},
        {"long_varchar", {29}, 680, routine_of(&adu_long_coerce), 22, 6656},
        {"long_nvarchar", {36}, 685, routine_of(&adu_long_coerce), 28, 6656},
        {"long_nvarchar", {35}, 686, routine_of(&adu_long_coerce), 28, 6656},
        {"long_byte", {29}, 687, routine_of(&adu_long_coerce), 25, 6656},
        // The string forms keep their own rows next to the long ones.
        {"position", {21, 22}, 1849, routine_of(&adu_15lvch_position), 30, 4648},
        {"position", {27, 27}, 564, nullptr, 30, 0},
        {"sign", {5}, 2210, nullptr, 30, 0},
        {"sign", {31}, 1313, nullptr, 30, 0},
        {"dayofyear", {3}, 598, routine_of(&adu_dayofyr), 30, 0},
        {"doy", {3}, 598, routine_of(&adu_dayofyr), 30, 0},
    };
    // Each case resolves from scratch with a zeroed ResolveBlock, then checks the descriptor
    // against the global lookup row of its id.
    for (const Resolved &c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + std::to_string(c.args.size()) + "/" +
                     std::to_string(c.fiid));
        ResolveBlock rb{};
        ASSERT_EQ(adi_opid(&cb_, c.name, &rb.rb_opid), STATUS_OK);
        rb.rb_numargs = static_cast<int16_t>(c.args.size());
        // Operand types go into rb_dtargs in order, and the order matters: position takes the
        // pattern first and the text second.
        for (size_t i = 0; i < c.args.size(); ++i) rb.rb_dtargs[i] = c.args[i];
        ASSERT_EQ(adi_resolve(&cb_, &rb, 0), STATUS_OK) << std::hex << cb_.err_block.err_code;
        const FunctionInstanceDescriptor *fi = rb.rb_fidesc;
        ASSERT_NE(fi, nullptr);
        EXPECT_EQ(fi->fi_id, c.fiid);
        EXPECT_EQ(fi->fi_dtresult, c.result);
        // A long-value routine is called with a work area of its size.
        EXPECT_EQ((fi->fi_flags & FI_FLAG_WORKAREA) != 0, c.ws != 0);
        EXPECT_EQ(fi->fi_wslength, c.ws);
        // The lookup row indexed by fi_id must hold the very descriptor that resolution returned,
        // compared by address.
        const FunctionInstanceLookup &row = Adf_globs->fi_lookup[c.fiid];
        EXPECT_EQ(row.fl_desc, fi);
        // Rows without a routine are performed by the executor, so only their descriptor is
        // checked.
        if (c.routine != nullptr) {
            ADF_ROUTINE routine = nullptr;
            // adi_function and the lookup row must agree on the routine, because the later tests
            // call it through the row.
            ASSERT_EQ(adi_function(&cb_, fi, &routine), STATUS_OK);
            EXPECT_EQ(routine, c.routine);
            EXPECT_EQ(row.fl_routine, c.routine);
        }
    }
}

// A long-value result: a coupon.
struct Coupon {
    // The 32 zeroed, 8-aligned bytes receive the result coupon. dv points into them, so a Coupon
    // must not be copied or moved while its dv is in use.
    alignas(8) unsigned char bytes[32] = {};
    DataValue dv{};
    explicit Coupon(int16_t type)
    {
        dv.db_data = bytes;
        dv.db_length = 32;
        dv.db_datatype = type;
    }
    uint32_t length() const
    {
        // Reads the coupon header by memcpy rather than a cast, so the byte buffer need not match
        // PeripheralValue's alignment or type.
        PeripheralValue p;
        std::memcpy(&p, bytes, sizeof p);
        return p.length_low;
    }
};

struct Int {
    int32_t v;
    DataValue dv{};
    // dv points at v inside this object, so an Int must stay where it was built while dv is in
    // use.
    explicit Int(int32_t x) : v(x) { dv = DataValue{&v, 4, 30, 0, 0, 0}; }
};

// Calls the routine of an instance's lookup row as the executor does:
// (cb, operands..., work area, result).
int32_t call_row(AdfControlBlock *cb, int32_t fiid, std::vector<DataValue *> ops, DataValue *work,
                 DataValue *result)
{
    // The row's routine is cast back to a signature with one DataValue pointer per operand, then
    // the work area, then the result. Any other operand count returns -1 without a call.
    const auto r = reinterpret_cast<void (*)(void)>(Adf_globs->fi_lookup[fiid].fl_routine);
    using P = DataValue *;
    switch (ops.size()) {
        case 1:
            return reinterpret_cast<int32_t (*)(AdfControlBlock *, P, P, P)>(r)(cb, ops[0], work,
                                                                                result);
        case 2:
            return reinterpret_cast<int32_t (*)(AdfControlBlock *, P, P, P, P)>(r)(
                cb, ops[0], ops[1], work, result);
        case 3:
            return reinterpret_cast<int32_t (*)(AdfControlBlock *, P, P, P, P, P)>(r)(
                cb, ops[0], ops[1], ops[2], work, result);
        default: return -1;
    }
}

std::string units(std::u16string_view s) { return adu_test::utf16(s); }

// substring and substr of long byte and long nvarchar; four bytes a
// segment, so each result crosses segment boundaries.
TEST_F(Rows2LongRows, PiecesOfLongByteAndLongNvarchar)
{
    // ints holds the start and, when there are two, the length. From 0 for 3 yields "ab", so
    // position 0 uses up one unit of the length. substr takes a negative start from the end: -2 on
    // "abcdef" yields "ef", and -1 yields the last character.
    struct Case {
        int32_t fiid;
        int16_t type;
        std::string value;
        std::vector<int32_t> ints;
        std::string want;
        uint32_t length;  // bytes for long byte, units for long nvarchar
    } cases[] = {
        {616, 25, std::string("ab\0def", 6), {3}, std::string("\0def", 4), 4},
        {617, 25, "abcdef", {0, 3}, "ab", 2},  // from 0 for 3: two characters
        {619, 28, units(u"ab\u00E9def"), {3}, units(u"\u00E9def"), 4},
        {627, 28, units(u"abcdef"), {2, 3}, units(u"bcd"), 3},
        {628, 25, "abcdef", {-2}, "ef", 2},
        {629, 25, "abcdef", {2, 2}, "bc", 2},
        {631, 28, units(u"abcde\u20AC"), {-1}, units(u"\u20AC"), 1},
        {643, 28, units(u"abcdef"), {1, 4}, units(u"abcd"), 4},
    };
    // The area is sized for the largest substring row and held as uint64_t so it is 8-aligned.
    // Each case passes only its own row's fi_wslength of it.
    std::vector<uint64_t> area(5280 / 8);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fiid);
        // A fresh host per case holds the long values, with short segments so each value spans
        // several of them.
        Service host;
        host.segment_length = 6;
        DataValue value = host.add(c.type, c.value);
        // b is built even for the one-int form but is passed only when a length is given.
        Int a(c.ints[0]), b(c.ints.size() > 1 ? c.ints[1] : 0);
        std::vector<DataValue *> ops = {&value, &a.dv};
        if (c.ints.size() > 1) ops.push_back(&b.dv);
        const FunctionInstanceDescriptor *fi = Adf_globs->fi_lookup[c.fiid].fl_desc;
        ASSERT_NE(fi, nullptr);
        // Zeroed per case so nothing the previous routine left in the work area reaches the next
        // call.
        std::fill(area.begin(), area.end(), 0);
        DataValue work{area.data(), fi->fi_wslength, 0, 0, 0, 0};
        Coupon out(c.type);
        ASSERT_EQ(call_row(&cb_, c.fiid, ops, &work, &out.dv), STATUS_OK) << msg();
        // host.bytes reads the whole value back through the coupon, so the segmentation does not
        // affect the comparison.
        EXPECT_EQ(host.bytes(out.dv), c.want);
        EXPECT_EQ(out.length(), c.length);
    }
}

// position of a national or byte string in a long value, and of one long
// value in another of its type.
TEST_F(Rows2LongRows, PositionsThroughTheirRows)
{
    // Positions count from 1 and 0 means not found. "ab" in "abab" gives 3 from start 3 and 0 from
    // start 4. An empty pattern in "bab" from 3 gives 1. start also selects the form, so an
    // explicit start of 0 cannot be expressed.
    struct Case {
        int32_t fiid;
        int16_t type;
        adu_test::Value string;  // the pattern when it is not a long value
        std::string pattern;     // the pattern as a long value
        std::string text;
        int32_t start;  // 0: the form without a start
        int32_t want;
    } cases[] = {
        {644, 28, adu_test::nvarchar(u"cd"), "", units(u"abcdcd"), 0, 3},
        {645, 28, adu_test::nvarchar(u"cd"), "", units(u"abcdcd"), 4, 5},
        {647, 25, adu_test::varying(24, std::string("\0\1", 2)), "", std::string("\0\0\0\1", 4), 0,
         3},
        {649, 25, adu_test::varying(24, "ab"), "", "abxab", 2, 4},
        // A prefix that repeats, across a segment boundary.
        {650, 22, adu_test::Value(), "aab", "aaab", 0, 2},
        {652, 22, adu_test::Value(), "ab", "abab", 3, 3},
        {652, 22, adu_test::Value(), "ab", "abab", 4, 0},
        {653, 25, adu_test::Value(), std::string("\0\1", 2), std::string("\0\0\0\1", 4), 0, 3},
        {654, 25, adu_test::Value(), "b", "abab", 3, 4},
        {675, 28, adu_test::Value(), units(u"\u00E9b"), units(u"a\u00E9a\u00E9b"), 0, 4},
        {676, 28, adu_test::Value(), units(u"a"), units(u"bab"), 3, 0},
        {676, 28, adu_test::Value(), "", units(u"bab"), 3, 1},  // empty pattern
    };
    // Sized for the position rows and kept 8-aligned as above; each call passes its row's
    // fi_wslength.
    std::vector<uint64_t> area(4648 / 8);
    for (Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.fiid) + " from " + std::to_string(c.start));
        Service host;
        host.segment_length = 6;
        DataValue text = host.add(c.type, c.text);
        DataValue long_pattern{};
        DataValue *pattern = c.string.get();
        // A default-built Value has datatype 0, which marks the cases whose pattern is a long
        // value. That pattern is added to the same host as the text.
        if (c.string.dv.db_datatype == 0) {
            long_pattern = host.add(c.type, c.pattern);
            pattern = &long_pattern;
        }
        Int start(c.start);
        std::vector<DataValue *> ops = {pattern, &text};
        // The start operand is passed only to the three-operand rows.
        if (c.start != 0) ops.push_back(&start.dv);
        std::fill(area.begin(), area.end(), 0);
        DataValue work{area.data(), Adf_globs->fi_lookup[c.fiid].fl_desc->fi_wslength, 0, 0, 0, 0};
        // -7 is never a valid answer, so a routine that leaves the result unwritten fails the
        // check.
        int32_t r = -7;
        DataValue result{&r, 4, 30, 0, 0, 0};
        ASSERT_EQ(call_row(&cb_, c.fiid, ops, &work, &result), STATUS_OK) << msg();
        EXPECT_EQ(r, c.want);
    }
}

// long nvarchar of long byte, and the conversions from a locator: the
// locator is first turned into its value, then converted.
TEST_F(Rows2LongRows, ConversionsThroughTheirRows)
{
    struct Case {
        int32_t fiid;
        int16_t source_type;
        int16_t locator_type;  // 0: the source itself
        std::string source;
        int16_t result_type;
        std::string want;
        uint32_t length;
    } cases[] = {
        {679, 25, 0, std::string("A\0B\0", 4), 28, units(u"AB"), 2},
        {688, 28, 0, units(u"ab\u00E9"), 22, "ab\xE9", 3},  // the length is ignored
        {680, 28, 29, units(u"ab\u00E9"), 22, "ab\xE9", 3},
        {685, 22, 36, "ab\xE9", 28, units(u"ab\u00E9"), 3},
        {686, 25, 35, std::string("A\0B\0", 4), 28, units(u"AB"), 2},
        {687, 28, 29, units(u"AB"), 25, std::string("A\0B\0", 4), 4},
    };
    std::vector<uint64_t> area(6656 / 8);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fiid);
        Service host;
        host.segment_length = 6;
        DataValue value = host.add(c.source_type, c.source);
        // The locator is a 16-byte zeroed buffer typed with locator_type. adu_cpn_to_locator fills
        // it from the coupon held by host, and the row then gets the locator instead of the value.
        std::vector<unsigned char> loc(16, 0);
        DataValue locator{loc.data(), 16, c.locator_type, 0, 0, 0};
        DataValue *in = &value;
        if (c.locator_type != 0) {
            ASSERT_EQ(adu_cpn_to_locator(&cb_, &value, &locator), STATUS_OK) << msg();
            in = &locator;
        }
        std::fill(area.begin(), area.end(), 0);
        // Fixed at the 6656 bytes that the conversion rows resolve with, rather than read from the
        // descriptor.
        DataValue work{area.data(), 6656, 0, 0, 0, 0};
        Coupon out(c.result_type);
        // A length operand of 1 is given only to two-operand rows; row 688 still converts all
        // three characters.
        Int length(1);
        std::vector<DataValue *> ops = {in};
        if (Adf_globs->fi_lookup[c.fiid].fl_desc->fi_numargs == 2) ops.push_back(&length.dv);
        ASSERT_EQ(call_row(&cb_, c.fiid, ops, &work, &out.dv), STATUS_OK) << msg();
        EXPECT_EQ(host.bytes(out.dv), c.want);
        EXPECT_EQ(out.length(), c.length);
    }
}

}  // namespace
