// norm_date_hash: intervals of equal length and equal points in time are
// written in one normal form; NULL and the empty date pass through.
#include <cstdint>
#include <cstring>

#include "adusel.h"
#include "date_fixture.h"

namespace {

using date_test::orvanedate;
using date_test::Value;

class DateHash : public date_test::DateTest {};

TEST_F(DateHash, IntervalsBecomeWholeDays)
{
    struct Case {
        const char *what;
        Value v;
        int32_t day;
    } cases[] = {
        {"1 month", orvanedate(DATE_INTERVAL | DATE_MONTH, 0, 1, 0, 0), 30},
        {"1 year", orvanedate(DATE_INTERVAL | DATE_YEAR, 1, 0, 0, 0), 365},
        {"2 years 1 month", orvanedate(DATE_INTERVAL | DATE_YEAR | DATE_MONTH, 2, 1, 0, 0), 760},
    };
    for (auto &c : cases) {
        Value r(ADF_ORVANEDATE, ADF_ORVANEDATE_LEN);
        ASSERT_EQ(adu_norm_date_hash(&cb_, c.v.get(), r.get()), 0) << c.what;
        const DateWorkRecord rec = read(r);
        EXPECT_EQ(rec.day, c.day) << c.what;
        EXPECT_EQ(rec.year, 0) << c.what;
        EXPECT_EQ(rec.month, 0) << c.what;
        EXPECT_EQ(rec.kind_flags & (DATE_YEAR | DATE_MONTH | DATE_DAY), DATE_DAY) << c.what;
    }
}

TEST_F(DateHash, PassThroughForms)
{
    // the empty date and an interval of days only are copied as they are
    for (Value v :
         {orvanedate(0, 0, 0, 0, 0), orvanedate(DATE_INTERVAL | DATE_DAY, 0, 0, 45, 1000)}) {
        Value r(ADF_ORVANEDATE, ADF_ORVANEDATE_LEN);
        std::memset(r.bytes.data(), 0xEE, r.bytes.size());
        ASSERT_EQ(adu_norm_date_hash(&cb_, v.get(), r.get()), 0);
        EXPECT_EQ(std::memcmp(r.bytes.data(), v.bytes.data(), ADF_ORVANEDATE_LEN), 0);
    }
    // NULL gives NULL with zeroed data bytes
    Value n(-ADF_ORVANEDATE, ADF_ORVANEDATE_LEN + 1);
    std::memset(n.bytes.data(), 0x5A, ADF_ORVANEDATE_LEN);
    n.bytes[ADF_ORVANEDATE_LEN] = 1;
    Value r(-ADF_ORVANEDATE, ADF_ORVANEDATE_LEN + 1);
    std::memset(r.bytes.data(), 0xEE, r.bytes.size());
    ASSERT_EQ(adu_norm_date_hash(&cb_, n.get(), r.get()), 0);
    for (int i = 0; i < ADF_ORVANEDATE_LEN; ++i) EXPECT_EQ(r.bytes[i], 0) << i;
    EXPECT_EQ(r.bytes[ADF_ORVANEDATE_LEN], 1);

    // without data buffers: refused; without a control block: status 7
    Value v = orvanedate(0, 0, 0, 0, 0);
    DataValue none = *v.get();
    none.db_data = nullptr;
    EXPECT_NE(adu_norm_date_hash(&cb_, &none, r.get()), 0);
    EXPECT_EQ(cb_.err_block.err_code, 0x29999);
    EXPECT_EQ(adu_norm_date_hash(nullptr, v.get(), r.get()), 7);
}

TEST_F(DateHash, SameInstantInTwoZonesHashesAlike)
{
    // 2026-01-02 10:00 at +60 minutes and 09:00 at GMT are one instant
    Value a = date_test::timestamp(ADF_TIMESTAMP_W_TZ, 2026, 1, 2, 10 * 3600, 0, 60);
    Value b = date_test::timestamp(ADF_TIMESTAMP_W_TZ, 2026, 1, 2, 9 * 3600, 0, 0);
    cb_.session_flags |= ADF_SESS_DATE_HASH_NORM;
    Value ra(ADF_TIMESTAMP_W_TZ, ADF_TIMESTAMP_LEN, 9),
        rb(ADF_TIMESTAMP_W_TZ, ADF_TIMESTAMP_LEN, 9);
    ASSERT_EQ(adu_norm_date_hash(&cb_, a.get(), ra.get()), 0) << std::hex << cb_.err_block.err_code;
    ASSERT_EQ(adu_norm_date_hash(&cb_, b.get(), rb.get()), 0) << std::hex << cb_.err_block.err_code;
    EXPECT_EQ(std::memcmp(ra.bytes.data(), rb.bytes.data(), ADF_TIMESTAMP_LEN), 0);
    EXPECT_EQ(ra.bytes[12], 0x3C);
    EXPECT_EQ(ra.bytes[13], 0x00);
}

}  // namespace
