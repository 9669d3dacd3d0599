// Results written over their own inputs, as an expression may ask when a
// result and an input share a place: the answer is that of the inputs as
// they were before the call (the display text of a value, and a routine
// called by the interpreter).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "adc.h"
#include "adf.h"
#include "ade.h"
#include "cx_run.h"
#include "string_fixture.h"

namespace {

class OverlappingResults : public adu_test::StringTest {};

TEST_F(OverlappingResults, OutputOverlappingTheValue)
{
    struct Case {
        const char *name;
        int32_t out_at;  // where the output starts inside the buffer
        int32_t out_len;
    } cases[] = {
        {"output over the whole value", 0, 18},
        {"output starting inside the value", 2, 16},
        {"output ending inside the value", 0, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // varchar(16) holding "Hello, world" (12 bytes).
        std::vector<unsigned char> buf(32, 0xEE);
        const uint16_t n = 12;
        std::memcpy(buf.data(), &n, 2);
        std::memcpy(buf.data() + 2, "Hello, world", 12);
        DataValue value{buf.data(), 18, 21, 0, 0, 0};
        DataValue out{buf.data() + c.out_at, c.out_len, 20, 0, 0, 0};
        int32_t written = -1;
        const int32_t status = adc_tmcvt(&cb_, &value, &out, &written);
        if (c.out_len >= 16) {
            // The text blank-padded to the display width of varchar(16).
            ASSERT_EQ(status, STATUS_OK);
            ASSERT_EQ(written, 16);
            EXPECT_EQ(std::string(reinterpret_cast<char *>(buf.data() + c.out_at), 16),
                      "Hello, world    ");
        } else {
            // Too little room: whatever the status, nothing past the output.
            EXPECT_EQ(buf[c.out_at + c.out_len], static_cast<unsigned char>('o'));
        }
    }
}

TEST_F(OverlappingResults, RoutineResultOverItsInput)
{
    constexpr int16_t kConcatVb = 449;  // varbyte + varbyte through its routine
    struct Case {
        const char *name;
        bool over_second;  // the result in the place of the second input, else the first
    } cases[] = {{"result over the first input", false}, {"result over the second input", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cx_run::Row row(5);
        cx_run::Expr e(cb_);
        e.bind(row);
        const ExprOperand a = row.var(24, "ab", 10), b = row.var(24, "cd", 10);
        const ExprOperand r = c.over_second ? b : a;
        ASSERT_EQ(e.add(kConcatVb, {r, a, b}), STATUS_OK);
        ASSERT_EQ(e.finish(), STATUS_OK);
        ASSERT_EQ(e.run(), STATUS_OK);
        uint16_t n;
        std::memcpy(&n, row.at(r), 2);
        ASSERT_EQ(n, 4);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(row.at(r)) + 2, 4), "abcd");
    }
}

}  // namespace
