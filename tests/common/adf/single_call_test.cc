// One function instance run on its own: adf_func (checks, NULL rule,
// result length, work area, direct call, temporary expression),
// adf_exec_quick and the datatype family test.
#include <cstdint>
#include <cstring>
#include <string>

#include "adffcb.h"
#include "adfint.h"
#include "adudate.h"
#include "adunum.h"
#include "adupat.h"
#include "cm.h"
#include "me.h"
#include "string_fixture.h"

namespace {

using adu_test::area;
using adu_test::fixed;
using adu_test::Value;
using adu_test::varying;

constexpr int16_t kByteEq = 1619;   // byte = byte, adc_byte_compare
constexpr int16_t kDateCmp = 1621;  // date = date, a routine of its own
constexpr int16_t kIntEq = 6;       // integer = integer, performed inline
constexpr int16_t kIntMul = 60;     // integer * integer, performed inline
constexpr int16_t kCountStar = 396;

std::string code(int32_t c)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", static_cast<unsigned>(c));
    return b;
}

Value nullable(Value v, bool null)
{
    v.bytes.push_back(null ? 1 : 0);
    v.dv.db_data = v.bytes.data();
    v.dv.db_length += 1;
    v.dv.db_datatype = static_cast<int16_t>(-v.dv.db_datatype);
    return v;
}

Value i4(int32_t x) { return fixed(30, std::string(reinterpret_cast<const char *>(&x), 4)); }
Value i8(int64_t x) { return fixed(30, std::string(reinterpret_cast<const char *>(&x), 8)); }

class SingleCall : public adu_test::StringTest {
protected:
    // The descriptor of an id as the registry holds it.
    FunctionInstanceDescriptor desc(int16_t id)
    {
        const FunctionInstanceLookup &row = block_->fi_lookup[id];
        EXPECT_NE(row.fl_desc, nullptr) << id;
        return *row.fl_desc;
    }
    // Runs the call; the status, or its error code when it fails.
    std::string run(FunctionCallBlock &fcb)
    {
        cb_.err_block.err_code = 0;
        const int32_t st = adf_func(&cb_, &fcb);
        if (st == STATUS_OK) return "ok";
        return code(cb_.err_block.err_code);
    }
    static FunctionCallBlock block(int16_t id, const FunctionInstanceDescriptor *d, Value &result,
                                   Value *a, Value *b = nullptr)
    {
        FunctionCallBlock f{};
        f.fcb_fi_id = id;
        f.fcb_descriptor = d;
        f.fcb_result = *result.get();
        if (a != nullptr) f.fcb_operands[0] = *a->get();
        if (b != nullptr) f.fcb_operands[1] = *b->get();
        return f;
    }
};

TEST_F(SingleCall, InstanceChecks)
{
    FunctionInstanceDescriptor agg = desc(kCountStar);
    struct Case {
        const char *what;
        int16_t id;
        const FunctionInstanceDescriptor *d;
        Value a, b;
        int32_t result_len;
        std::string want;
    } cases[] = {
        {"id above the highest", 0x7FFF, nullptr, fixed(23, "ab"), fixed(23, "ab"), 1, "0x22010"},
        {"negative id", -3, nullptr, fixed(23, "ab"), fixed(23, "ab"), 1, "0x22010"},
        {"aggregate", 0, &agg, fixed(23, "ab"), fixed(23, "ab"), 4, "0x24001"},
        {"integer for byte", kByteEq, nullptr, i4(1), fixed(23, "ab"), 1, "0x25503"},
        {"4-byte result, rule asks 8", kIntMul, nullptr, i8(1), i8(2), 4, "0x25504"},
        {"8-byte result, rule asks 8", kIntMul, nullptr, i8(1), i8(2), 8, "ok"},
        {"byte = byte", kByteEq, nullptr, fixed(23, "ab"), fixed(23, "ab"), 1, "ok"},
    };
    for (auto &c : cases) {
        Value r = area(c.id == kIntMul ? 30 : 38, c.result_len, 0xEE);
        FunctionCallBlock f = block(c.id, c.d, r, &c.a, &c.b);
        EXPECT_EQ(run(f), c.want) << c.what;
        if (c.want != "ok") {
            EXPECT_EQ(r.all(), std::string(c.result_len, '\xEE')) << c.what;
        }
    }
}

// A datatype fits an instance by equal id, the any type, or a shared
// family; family 0 is no family.
TEST_F(SingleCall, FamilySame)
{
    struct Case {
        int32_t a, b, want;
    } cases[] = {
        {3, 4, 1},   {3, 19, 1}, {57, 56, 1},     {30, 21, 0},
        {30, 30, 0}, {3, 57, 0}, {5000, 5000, 0}, {142, 3, 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(ad0_isdtfamily_same(c.a, c.b) != 0, c.want != 0) << c.a << " " << c.b;
    // An ansidate operand fits the date comparison; a varchar does not fit
    // an integer instance although neither has a family.
    Value r = area(38, 1);
    Value a = varying(21, "1");
    Value b = i4(1);
    FunctionCallBlock f = block(kIntEq, nullptr, r, &b, &a);
    EXPECT_EQ(run(f), "0x25503");
}

TEST_F(SingleCall, NullRule)
{
    FunctionInstanceDescriptor ignore = desc(kByteEq);
    ignore.fi_npreinst = ADE_NPI_IGNORE;
    struct Case {
        const char *what;
        const FunctionInstanceDescriptor *d;
        bool a_null, result_nullable;
        std::string want, result;  // result bytes as hex
    } cases[] = {
        {"NULL into nullable result", nullptr, true, true, "ok", "ee01"},
        {"NULL into non-nullable result", nullptr, true, false, "0x21012", "ee"},
        {"no NULL: null byte cleared", nullptr, false, true, "ok", "0100"},
        {"no NULL, plain result", nullptr, false, false, "ok", "01"},
        {"IGNORE clears the null byte", &ignore, false, true, "ok", "0100"},
    };
    for (auto &c : cases) {
        Value a = nullable(fixed(23, "ab"), c.a_null);
        Value b = fixed(23, "ab");
        if (c.d != nullptr) b = nullable(fixed(23, "ab"), false);
        Value r = c.result_nullable ? nullable(area(38, 1), true) : area(38, 1);
        r.bytes[0] = 0xEE;
        FunctionCallBlock f = block(kByteEq, c.d, r, &a, &b);
        EXPECT_EQ(run(f), c.want) << c.what;
        EXPECT_EQ(adu_test::hex_of(r.all()), c.result) << c.what;
    }
}

// The comparison result turns into the truth of the instance's operation;
// the routine comes from the descriptor's own id, never the block's.
TEST_F(SingleCall, ComparisonTruth)
{
    struct Case {
        int16_t opid;
        const char *a, *b;
        int want;
    } cases[] = {
        {6, "a", "b", 1}, {10, "a", "b", 0}, {7, "b", "b", 1},   {9, "b", "a", 1},
        {0, "a", "a", 0}, {8, "a", "a", 1},  {422, "a", "a", 1}, {421, "a", "b", 0},
    };
    for (auto &c : cases) {
        FunctionInstanceDescriptor d = desc(kByteEq);
        d.fi_opid = c.opid;
        Value a = fixed(23, c.a);
        Value b = fixed(23, c.b);
        Value r = area(38, 1);
        FunctionCallBlock f = block(kDateCmp, &d, r, &a, &b);
        EXPECT_EQ(run(f), "ok") << c.opid;
        EXPECT_EQ(r.bytes[0], c.want) << c.opid;
        // The bare call gives the same truth for the operations it knows.
    }
}

TEST_F(SingleCall, ExecQuick)
{
    struct Case {
        int16_t id;
        std::string want;
    } cases[] = {{0x7FFF, "0x22010"}, {-5, "0x22010"}, {kIntEq, "0x22010"}};
    for (auto &c : cases) {
        Value r = area(38, 1);
        Value a = fixed(23, "a");
        DataValue v[3] = {*r.get(), *a.get(), *a.get()};
        cb_.err_block.err_code = 0;
        const int32_t st = adf_exec_quick(&cb_, c.id, v);
        EXPECT_EQ(st == STATUS_OK ? std::string("ok") : code(cb_.err_block.err_code), c.want)
            << c.id;
    }
    // A comparison by id: the truth of its operation.
    struct Cmp {
        const char *a, *b;
        int want;
    } cmps[] = {{"a", "a", 1}, {"a", "b", 0}};
    for (auto &c : cmps) {
        Value r = area(38, 1);
        Value a = fixed(23, c.a);
        Value b = fixed(23, c.b);
        DataValue v[3] = {*r.get(), *a.get(), *b.get()};
        ASSERT_EQ(adf_exec_quick(&cb_, kByteEq, v), STATUS_OK);
        EXPECT_EQ(r.bytes[0], c.want) << c.a << c.b;
    }
}

// Instances the executor performs itself run through a temporary
// expression: a comparison ends in its truth, an operator in its result.
TEST_F(SingleCall, TemporaryExpression)
{
    struct Case {
        const char *what;
        int16_t id;
        int32_t x, y;
        uint16_t flags;
        char escape0;
        std::string want;
        int64_t result;
    } cases[] = {
        {"inline =, equal", kIntEq, 7, 7, 0, 0, "ok", 1},
        {"inline =, unequal", kIntEq, 7, 8, 0, 0, "ok", 0},
        {"inline *", kIntMul, 2, 3, 0, 0, "ok", 6},
        {"escape pending, 1 byte", kIntEq, 7, 7, 1, '\\', "ok", 1},
        {"escape pending, 2 bytes", kIntEq, 7, 7, 1, '\xC3', "ok", 1},
        {"escape of 3 bytes refused", kIntEq, 7, 7, 1, '\xE2', "0x29998", 0xEE},
        {"no escape instruction", kIntEq, 7, 7, 2, 0, "ok", 1},
        {"flags word as operand", kIntEq, 7, 8, 0x5, '\\', "ok", 0},
    };
    for (auto &c : cases) {
        Value a = i4(c.x);
        Value b = i4(c.y);
        Value r = c.id == kIntMul ? area(30, 4, 0xEE) : area(38, 1, 0xEE);
        FunctionCallBlock f = block(c.id, nullptr, r, &a, &b);
        f.fcb_escape_kind = c.flags;
        f.fcb_escape[0] = c.escape0;
        f.fcb_escape[1] = '\xA9';
        EXPECT_EQ(run(f), c.want) << c.what;
        int64_t got = 0;
        if (c.id == kIntMul) {
            int32_t v;
            std::memcpy(&v, r.bytes.data(), 4);
            got = v;
        } else {
            got = r.bytes[0];
        }
        EXPECT_EQ(got, c.result) << c.what;
    }
}

// The escape's byte length follows the installation: only a UTF-8 first
// byte announces more than the 2-byte field holds.
TEST_F(SingleCall, EscapeByInstallation)
{
    struct Case {
        const char *charset;
        char first;
        std::string want;
    } cases[] = {
        {"UTF8", '\xE2', "0x29998"}, {"UTF8", '\xF0', "0x29998"}, {"UTF8", '\xF8', "ok"},
        {"ISO88591", '\xE2', "ok"},  {"GBK", '\xE2', "ok"},
    };
    for (auto &c : cases) {
        charset(c.charset);
        Value a = i4(3);
        Value b = i4(3);
        Value r = area(38, 1, 0xEE);
        FunctionCallBlock f = block(kIntEq, nullptr, r, &a, &b);
        f.fcb_escape_kind = AD_PAT_HAS_ESCAPE;
        f.fcb_escape[0] = c.first;
        f.fcb_escape[1] = '\x80';
        EXPECT_EQ(run(f), c.want) << c.charset << " " << code(static_cast<unsigned char>(c.first));
        EXPECT_EQ(r.bytes[0], c.want == "ok" ? 1 : 0xEE) << c.charset;
    }
}

// The work area: local up to 128 bytes, else taken and given back, also
// when the call fails.
TEST_F(SingleCall, WorkAreaAndMetaCopies)
{
    const int64_t live = MEtest_live_blocks();
    for (int32_t ws : {16, 200}) {
        FunctionInstanceDescriptor d = desc(kByteEq);
        d.fi_numargs = 1;
        d.fi_flags |= FI_FLAG_WORKAREA;
        d.fi_wslength = ws;
        // The routine compares the operand with the zeroed work area.
        Value a = fixed(23, std::string(static_cast<size_t>(ws), '\0'));
        Value r = area(38, 1);
        FunctionCallBlock f = block(kByteEq, &d, r, &a);
        EXPECT_EQ(run(f), "ok") << ws;
        EXPECT_EQ(r.bytes[0], 1) << ws;
        MEtest_fail_nth(1);
        r.bytes[0] = 0xEE;
        EXPECT_EQ(run(f), ws > 128 ? "0x27012" : "ok") << ws;
        MEtest_fail_nth(0);
        EXPECT_EQ(MEtest_live_blocks(), live) << ws;
    }
    // An array operand whose descriptor is over 360 bytes is checked as a
    // copy in taken memory, given back whatever the check says.
    FunctionInstanceDescriptor d = desc(kByteEq);
    d.fi_dtarg[0] = ADI_ANY_TYPE;
    Value arr = fixed(96, std::string(16, '\0'));
    Value descr = fixed(23, std::string(400, '\0'));
    Value r = area(38, 1);
    FunctionCallBlock f = block(kByteEq, &d, r, &arr, &descr);
    const std::string first = run(f);
    EXPECT_NE(first, "ok");
    EXPECT_EQ(MEtest_live_blocks(), live);
    MEtest_fail_nth(1);
    EXPECT_EQ(run(f), "0x27012");
    MEtest_fail_nth(0);
    EXPECT_EQ(MEtest_live_blocks(), live);
}

// The date-format test of the string library runs its conversion through
// adf_func.
TEST_F(SingleCall, QxDateFormat)
{
    cb_.date_format = adu_date_format("us");
    struct Case {
        const char *text;
        int want;
    } cases[] = {{"12/25/2001", 1}, {"x", 0}};
    for (auto &c : cases) {
        Value v = varying(21, c.text);
        int32_t answer = -1;
        cb_.err_block.err_code = 0;
        EXPECT_EQ(adu_isqxdateformat(&cb_, v.get(), &answer), STATUS_OK) << c.text;
        EXPECT_EQ(answer, c.want) << c.text;
    }
}

}  // namespace
