// mask_column: what a session with and without the unmask privilege sees.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "adferr.h"
#include "admeta.h"
#include "adusess.h"
#include "adustrfn.h"
#include "session_host.h"
#include "string_fixture.h"

namespace {

using adu_test::area;
using adu_test::Value;
using adu_test::varying;
using session_host::answers;
using session_host::HostTest;

// The privilege bit that current_priv must hold for a session to see values unmasked.
constexpr int32_t kUnmask = 0x1000;

Value integer(int32_t width, int64_t v)
{
    // Copies the first width bytes of v into an integer area of that width.
    Value r = area(30, width, 0);
    std::memcpy(r.bytes.data(), &v, static_cast<size_t>(width));
    return r;
}

// For type 10 the prec word holds precision times 256 plus scale, as the cases build it.
Value typed(int16_t type, int32_t length, int16_t prec = 0)
{
    Value v = area(type, length, 0);
    v->db_prec = prec;
    return v;
}

class ColumnMasks : public HostTest {
protected:
    // The text form of a value, for comparing numbers.
    std::string text(Value &v)
    {
        // Numbers are compared through their text, converted by adu_ascii into a 60-byte varying
        // value.
        Value t = varying(21, "", 60);
        EXPECT_EQ(adu_ascii(&cb_, v.get(), t.get()), STATUS_OK) << message();
        return t.counted();
    }
};

TEST_F(ColumnMasks, DefaultMasksByColumnType)
{
    // No privileges are held, so every case is masked.
    answers().current_priv = 0;
    // Masks keep the result's type. Strings fill with '*'. Integers show 123456, or fewer digits
    // for 2- and 1-byte widths. Decimals fill their places with the digits 1 to 6 in turn, integer
    // places first, then zeros. So decimal(8,3) shows 12345.600, and decimal(4,4) shows 0.1234.
    struct Case {
        const char *what;
        Value column, result;
        std::string shown;
    } cases[] = {
        {"varchar(5)", varying(21, "hello", 5), varying(21, "", 5), "*****"},
        {"char(5)", area(20, 5, 'a'), area(20, 5), "*****"},
        {"integer8", integer(8, 99), integer(8, 0), "123456"},
        {"integer4", integer(4, 99), integer(4, 0), "123456"},
        {"integer2", integer(2, 99), integer(2, 0), "12345"},
        {"integer1", integer(1, 9), integer(1, 0), "123"},
        {"decimal(10,2)", typed(10, 6, 10 << 8 | 2), typed(10, 6, 10 << 8 | 2), "123456.00"},
        {"decimal(8,3)", typed(10, 5, 8 << 8 | 3), typed(10, 5, 8 << 8 | 3), "12345.600"},
        {"decimal(5,2)", typed(10, 3, 5 << 8 | 2), typed(10, 3, 5 << 8 | 2), "123.45"},
        {"decimal(4,4)", typed(10, 3, 4 << 8 | 4), typed(10, 3, 4 << 8 | 4), "0.1234"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(adu_mask_default(&cb_, c.column.get(), c.result.get()), STATUS_OK) << message();
        // Fixed-length char results are compared whole, and varying ones by their counted text.
        if (c.result->db_datatype == 21 || c.result->db_datatype == 20)
            EXPECT_EQ(c.result->db_datatype == 21 ? c.result.counted() : c.result.all(), c.shown);
        else
            EXPECT_EQ(text(c.result), c.shown);
    }
}

TEST_F(ColumnMasks, MoneyMasksAs123456Units)
{
    answers().current_priv = 0;
    Value column = typed(5, 8);
    Value result = typed(5, 8);
    ASSERT_EQ(adu_mask_default(&cb_, column.get(), result.get()), STATUS_OK) << message();
    double cents;
    std::memcpy(&cents, result.bytes.data(), 8);
    // 123456 units are stored as 12345600, a hundred per unit.
    EXPECT_EQ(cents, 12345600.0);
}

TEST_F(ColumnMasks, PrivilegeRevealsAndNullStaysNull)
{
    // With the unmask bit held, the column's value is copied unchanged.
    answers().current_priv = kUnmask;
    Value column = varying(21, "hello", 5);
    Value result = varying(21, "", 5);
    ASSERT_EQ(adu_mask_default(&cb_, column.get(), result.get()), STATUS_OK) << message();
    EXPECT_EQ(result.counted(), "hello");

    // A NULL of a nullable column: NULL, or an error for a non-nullable result.
    Value null_column = area(-21, 8, 0);
    null_column.bytes[7] = ADF_NULL_BIT;
    Value nullable = area(-21, 8, 0xEE);
    ASSERT_EQ(adu_mask_default(&cb_, null_column.get(), nullable.get()), STATUS_OK);
    EXPECT_EQ(nullable.bytes[7], ADF_NULL_BIT);
    EXPECT_EQ(nullable.bytes[0], 0);
    Value plain = varying(21, "", 5);
    // A non-nullable result cannot hold NULL, so masking fails with E_ADF1012_MASK_NULL.
    EXPECT_EQ(adu_mask_default(&cb_, null_column.get(), plain.get()), STATUS_ERROR);
    EXPECT_EQ(err(), E_ADF1012_MASK_NULL);
}

TEST_F(ColumnMasks, DateNeedsAPattern)
{
    answers().current_priv = 0;
    Value date = typed(4, 4);
    Value result = typed(4, 4);
    // Type 4 has no default mask; only adu_mask_pattern with a readable pattern produces a value.
    EXPECT_EQ(adu_mask_default(&cb_, date.get(), result.get()), STATUS_ERROR);
    EXPECT_EQ(err(), E_ADF1084_NO_MASK);

    Value pattern = varying(21, "2000-01-01");
    ASSERT_EQ(adu_mask_pattern(&cb_, date.get(), pattern.get(), result.get()), STATUS_OK)
        << message();
    // The result holds the year in 2 bytes, then the month and the day in one byte each.
    uint16_t year;
    std::memcpy(&year, result.bytes.data(), 2);
    EXPECT_EQ(year, 2000);
    EXPECT_EQ(result.bytes[2], 1);
    EXPECT_EQ(result.bytes[3], 1);

    Value bad = varying(21, "not a date");
    EXPECT_EQ(adu_mask_pattern(&cb_, date.get(), bad.get(), result.get()), STATUS_ERROR);
    EXPECT_EQ(err(), E_ADF1084_NO_MASK);
}

TEST_F(ColumnMasks, DecisionIsCachedUntilTheHostClearsIt)
{
    // The steps run in order on the same cb_, so the cached decision carries from one step to the
    // next. calls is the running count of host requests.
    struct Step {
        int32_t priv, status;
        bool clear_flag;
        const char *shown;
        int32_t calls;
    } steps[] = {
        // A failing request masks and caches nothing.
        {kUnmask, STATUS_ERROR, false, "*****", 1},
        {kUnmask, STATUS_OK, false, "hello", 2},
        // Cached: the host is not asked again, whatever it would answer.
        {0, STATUS_OK, false, "hello", 2},
        // The host cleared the flag after a privilege change: asked again.
        {0, STATUS_OK, true, "*****", 3},
    };
    Value column = varying(21, "hello", 5);
    for (const Step &s : steps) {
        SCOPED_TRACE(s.calls);
        answers().current_priv = s.priv;
        answers().priv_status = s.status;
        // Clearing ADF_SFLAG_UNMASK_KNOWN is what makes adu_mask_default ask the host again.
        if (s.clear_flag) cb_.session_flags &= ~static_cast<uint32_t>(ADF_SFLAG_UNMASK_KNOWN);
        Value result = varying(21, "", 5);
        ASSERT_EQ(adu_mask_default(&cb_, column.get(), result.get()), STATUS_OK) << message();
        EXPECT_EQ(result.counted(), s.shown);
        EXPECT_EQ(answers().priv_calls, s.calls);
    }
}

TEST_F(ColumnMasks, UnusableRequestMasks)
{
    DbmsinfoRequest *r = session_host::request("current_priv_mask");
    // With the request's result length set to 8 instead of 4, adu_can_unmask fails without asking
    // the host (priv_calls stays 0). Masking then falls back to '*'.
    r->result_length = 8;
    answers().current_priv = kUnmask;
    EXPECT_EQ(adu_can_unmask(&cb_), STATUS_ERROR);
    Value column = varying(21, "hello", 5);
    Value result = varying(21, "", 5);
    const int32_t st = adu_mask_default(&cb_, column.get(), result.get());
    // Restored before the assertion, so a failure does not leave the changed request for later
    // tests.
    r->result_length = 4;
    ASSERT_EQ(st, STATUS_OK);
    EXPECT_EQ(result.counted(), "*****");
    EXPECT_EQ(answers().priv_calls, 0);
}

// A one-dimensional integer vector with its descriptor operand.
struct Vector {
    // One dimension, from lower bound 1 to the value count, with 4-byte elements.
    MetaDescriptor md{};
    std::vector<unsigned char> bytes;
    DataValue dv{}, desc{};
    Vector(int32_t prefix, std::vector<int32_t> values)
    {
        md.dimension_count = 1;
        md.size = ADF_META_HEADER_SIZE + ADF_META_ENTRY_SIZE;
        md.flags = prefix | ADF_META_VECTOR;
        md.element_length = 4;
        md.element_type = 30;
        md.entries[0].lower_bound = 1;
        md.entries[0].extent = static_cast<int64_t>(values.size());
        md.data_size = static_cast<int32_t>(values.size() * 4);
        // The prefix bytes of 0xAB come before the data; values() skips them.
        bytes.assign(static_cast<size_t>(prefix + md.data_size), 0xAB);
        std::memcpy(bytes.data() + prefix, values.data(), values.size() * 4);
        // dv and desc point into this object, so a Vector must not be copied or moved while they
        // are in use.
        dv = {bytes.data(), static_cast<int32_t>(bytes.size()), ADF_DT_ARRAY, 0, 0, 0};
        desc = {&md, md.size, 23, 0, 0, 0};
    }
    std::vector<int32_t> values(int32_t prefix) const
    {
        std::vector<int32_t> out((bytes.size() - static_cast<size_t>(prefix)) / 4);
        std::memcpy(out.data(), bytes.data() + prefix, out.size() * 4);
        return out;
    }
};

TEST_F(ColumnMasks, ArrayColumn)
{
    struct Case {
        int32_t priv;
        std::vector<int32_t> shown;
    } cases[] = {
        {kUnmask, {4, 5, 6}},
        {0, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.priv);
        answers().current_priv = c.priv;
        // Clears the cached unmask decision, so each case asks the host with its own privilege.
        cb_.session_flags = 0;
        Vector column(0, {4, 5, 6});
        // The result has an 8-byte prefix that the column lacks, and its values start as 7s. The
        // masked values must land past the prefix, or the check fails.
        Vector result(8, {7, 7, 7});
        ASSERT_EQ(adu_meta_mask_default(&cb_, &column.dv, &column.desc, &result.desc, &result.dv),
                  STATUS_OK)
            << message();
        EXPECT_EQ(result.values(8), c.shown);
    }
}

TEST_F(ColumnMasks, ResultLengthIsTheLongerOfColumnTextAndMask)
{
    // The length is the larger of the two sizes given plus 2: 20 + 2 = 22, 10 + 2 = 12, and a
    // 30-byte char column gives 32.
    struct Case {
        Value column, mask;
        uint32_t length;
    } cases[] = {
        {varying(21, "", 10), varying(21, "", 20), 22},
        {varying(21, "", 10), varying(21, "", 4), 12},
        {area(20, 30), varying(21, "", 4), 32},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.length);
        // Starts at 7, so a routine that leaves the length unwritten fails the check.
        uint32_t length = 7;
        ASSERT_EQ(adu_mask_column_calclen(&cb_, c.column.get(), c.mask.get(), &length), STATUS_OK)
            << message();
        EXPECT_EQ(length, c.length);
    }
}

}  // namespace
