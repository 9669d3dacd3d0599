// Long-value comparison through the test large-object service.
#include <gtest/gtest.h>

#include <string>

#include "adustr.h"
#include "lob_host.h"
#include "string_fixture.h"

namespace {

using namespace adu_test;
using lob_host::Failure;
using lob_host::Service;

int32_t sign(int32_t x) { return (x > 0) - (x < 0); }

class LongCompareTest : public StringTest {
protected:
    // Adds both values (first, then second) and compares them.
    std::string compare(Service &host, int16_t ta, const std::string &a, int16_t tb,
                        const std::string &b)
    {
        const DataValue x = host.add(ta, a);
        const DataValue y = host.add(tb, b);
        return compare(x, y);
    }
    std::string compare(DataValue a, DataValue b)
    {
        int32_t r = 77;
        cb_.err_block.err_code = 0;
        const int32_t status = adu_lvarcharcmp(&cb_, &a, &b, &r);
        if (status != STATUS_OK) {
            EXPECT_EQ(r, 77);
            char code[32];
            std::snprintf(code, sizeof code, "%d/0x%X", status, cb_.err_block.err_code);
            return code;
        }
        return std::to_string(sign(r));
    }
};

TEST_F(LongCompareTest, Streams)
{
    struct Case {
        int16_t type;
        std::string a, b;
        int32_t segment;  // segment db_length
        const char *expect;
        int32_t gets;  // PERIPH_GET calls
    } cases[] = {
        {25, "", "", 2000, "0", 0},                 // empty values: no get
        {25, "abc", "abd", 2000, "-1", 2},          // differ in the first segment
        {25, "abcdefgh", "abcdefgx", 6, "-1", 4},   // in the second
        {22, "abcdefgh", "abcdefgh  ", 6, "0", 5},  // equal up to trailing blanks
        {22, "abcd", "abcd  ", 6, "0", 3},          // one value ends first
        {22, "abcd", "abcd x", 6, "-1", 3},
        {22, "abcd ", "abcd\t", 6, "1", 4},
        {25, "abcd", "abcdef", 6, "-1", 3},  // the shorter long byte sorts first
        {25, "abcd", "", 6, "1", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        Service host;
        host.segment_length = c.segment;
        EXPECT_EQ(compare(host, c.type, c.a, c.type, c.b), c.expect);
        EXPECT_EQ(host.count(PERIPH_GET), c.gets);
        ASSERT_GE(host.log.size(), 2u);
        // Both sequences closed, first then second, and nothing after.
        const auto &last = host.log[host.log.size() - 1], &before = host.log[host.log.size() - 2];
        EXPECT_EQ(before.operation, PERIPH_CLOSE);
        EXPECT_EQ(before.value, 0);
        EXPECT_EQ(last.operation, PERIPH_CLOSE);
        EXPECT_EQ(last.value, 1);
        // Each get sequence starts with its first-call flag, then without.
        bool seen[2] = {false, false};
        for (const auto &call : host.log) {
            if (call.operation != PERIPH_GET) continue;
            EXPECT_EQ((call.seq_flags & PERIPH_SEQ_FIRST) != 0, !seen[call.value]);
            seen[call.value] = true;
        }
    }
}

TEST_F(LongCompareTest, Refusals)
{
    Service host;
    // Different long types: refused before any host call.
    EXPECT_EQ(compare(host, 22, "a", 28, std::string("a\0", 2)), "9/0x29999");
    EXPECT_TRUE(host.log.empty());
    // Types that are not long.
    Value v = varying(21, "a");
    EXPECT_EQ(compare(*v.get(), *v.get()), "9/0x29999");
    EXPECT_TRUE(host.log.empty());
}

TEST_F(LongCompareTest, SegmentsLargerThanTheBuffersAreRefused)
{
    Service host;
    host.segment_length = 4098;
    EXPECT_EQ(compare(host, 25, "abc", 25, "abd"), "9/0x29999");
    EXPECT_EQ(host.count(PERIPH_GET), 0);
    EXPECT_EQ(host.count(PERIPH_CLOSE), 2);
    host.log.clear();
    host.segment_length = 4096;
    EXPECT_EQ(compare(host, 25, "abc", 25, "abd"), "-1");
}

TEST_F(LongCompareTest, HostFailure)
{
    Service host;
    host.segment_length = 6;
    host.failures.push_back(Failure{PERIPH_GET, 3, 5, 0x27005});
    EXPECT_EQ(compare(host, 25, "abcdefgh", 25, "abcdefgh"), "5/0x27005");
    EXPECT_EQ(host.count(PERIPH_GET), 3);
    EXPECT_EQ(host.count(PERIPH_CLOSE), 2);
    // The last segment may come with answer 0 and code 0x27001.
    Service again;
    again.failures.push_back(Failure{PERIPH_GET, 1, 0, PERIPH_LAST_SEGMENT});
    again.failures.push_back(Failure{PERIPH_GET, 2, 0, PERIPH_LAST_SEGMENT});
    EXPECT_EQ(compare(again, 25, "ab", 25, "ab"), "0");
    EXPECT_EQ(again.count(PERIPH_GET), 2);
}

TEST_F(LongCompareTest, WholeValuesFromTheHost)
{
    Service host;
    host.info_answer = 0;
    EXPECT_EQ(compare(host, 22, "abc", 22, "abc  "), "0");
    EXPECT_EQ(compare(host, 25, "ab", 25, "abc"), "-1");
    EXPECT_EQ(host.count(PERIPH_GET), 0);
}

}  // namespace
